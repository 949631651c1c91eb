// The window under the fonts we ship: every caption measured against its control with the real
// font metrics, every control inside its parent, at the first size, at the smallest size the
// window allows and enlarged; grids and the message pane take the room they are given.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/grid_view.h"
#include "gui/grid.h"
#include "gui/translation.h"
#include "gui/window.h"
#include "platform/text.h"
#include "protocol/repeater.h"
#include "tests/support/core_rig.h"

using namespace omt;
namespace fs = std::filesystem;

namespace {

std::string Str(const QString& s) { return s.toUtf8().toStdString(); }

std::string Where(const QWidget* w) {
  return Str(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
}

void Need(std::vector<std::string>& out, const QWidget* w, const QString& text, int need, int have) {
  if (need > have)
    out.push_back(Where(w) + " \"" + Str(text) + "\": needs " + std::to_string(need) + " px, has " +
                  std::to_string(have));
}

// Captions that do not fit their controls, among the widgets that show now.
std::vector<std::string> CutCaptions(QWidget& window) {
  std::vector<std::string> out;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window)) continue;
    QStyle* style = w->style();
    const QFontMetrics fm = w->fontMetrics();
    // Buttons, check boxes and radio buttons: the text against the rectangle the style draws it in.
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      if (b->text().isEmpty()) continue;
      QStyleOptionButton o;
      o.initFrom(b);
      o.text = b->text();
      const QRect r = style->subElementRect(QStyle::SE_PushButtonContents, &o, b);
      const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
      Need(out, b, b->text(), fm.horizontalAdvance(b->text()) + margin, r.width());
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
      auto* b = static_cast<QAbstractButton*>(w);
      if (b->text().isEmpty()) continue;  // a bare box beside an edit has nothing to cut
      QStyleOptionButton o;
      o.initFrom(b);
      o.text = b->text();
      const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
      const QRect r =
          style->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &o, b);
      Need(out, b, b->text(), fm.horizontalAdvance(b->text()), r.width());
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      if (!g->title().isEmpty()) Need(out, g, g->title(), fm.horizontalAdvance(g->title()) + 12, g->width());
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->text().isEmpty() || l->inherits("QTipLabel") || !l->objectName().isEmpty() || !l->parentWidget() ||
          l->frameStyle() != QFrame::NoFrame)
        continue;  // model labels (named) are measured with their sizes below; status panels elide
      Need(out, l, l->text(), l->sizeHint().width(), l->width());
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabVisible(i)) continue;
        const QRect r = tabs->tabRect(i);
        Need(out, tabs, tabs->tabText(i), r.right() + 1, tabs->width());
        Need(out, tabs, tabs->tabText(i), fm.horizontalAdvance(tabs->tabText(i)), r.width());
      }
    } else if (auto* grid = dynamic_cast<gui::GridView*>(w)) {
      QHeaderView* h = grid->horizontalHeader();
      const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
      for (int c = 0; c < grid->model()->columnCount(); ++c) {
        const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
        Need(out, grid, title, h->fontMetrics().horizontalAdvance(title) + 2 * margin, h->sectionSize(c));
      }
    }
  }
  // Labels the model places: the text must fit, and a label made wider for it must not run
  // under the control beside it.
  for (QLabel* l : window.findChildren<QLabel*>()) {
    if (l->objectName().isEmpty() || !l->isVisibleTo(&window) || l->text().isEmpty()) continue;
    Need(out, l, l->text(), l->sizeHint().width(), l->width());
    for (QWidget* sibling : l->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (sibling != l && sibling->isVisibleTo(&window) && sibling->geometry().intersects(l->geometry()))
        out.push_back(Where(l) + " \"" + Str(l->text()) + "\" runs under " + Where(sibling));
  }
  return out;
}

// Widgets that reach past their parent (cut off or out of reach).
std::vector<std::string> CutWidgets(QWidget& window) {
  std::vector<std::string> out;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window) || w->isWindow() || !w->parentWidget()) continue;
    if (w->objectName().isEmpty() && !qobject_cast<QLabel*>(w)) continue;  // Qt's own parts
    const QRect inside = w->parentWidget()->rect();
    if (!inside.contains(w->geometry()))
      out.push_back(Where(w) + " at (" + std::to_string(w->x()) + "," + std::to_string(w->y()) + " " +
                    std::to_string(w->width()) + "x" + std::to_string(w->height()) + ") in " +
                    Where(w->parentWidget()) + " " + std::to_string(inside.width()) + "x" +
                    std::to_string(inside.height()));
  }
  return out;
}

class FittingWindow : public omt::testing::CoreRig {
 protected:
  FittingWindow() : CoreRig("omt_gui_fit", console::Folders{OMT_BIN_DIR, "", ""}) {}
  void SetUp() override {
    ASSERT_TRUE(con->FormCreate());
    // Every page filled, with the longest names the shipped tables have.
    form.UseIDTab.SetChecked(false);
    form.cb_EqStyle.SetItemIndex(8);  // "13 光纤选频远机"
    ASSERT_TRUE(con->cb_EqStyleChange());
    ASSERT_TRUE(QFontDatabase::families().contains("Noto Sans Mono CJK SC"))
        << "the shipped CJK font (fonts-noto-cjk) is not installed";
    Place();
    window = std::make_unique<gui::Window>(form.Main);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Settle();
  }
  // Where the window opens: where the form says unless a test moves it.
  virtual void Place() {}
  void TearDown() override {
    window.reset();
    CoreRig::TearDown();
  }
  void Settle() {
    for (int i = 0; i < 5; ++i) {
      window->FlushNow();
      QApplication::processEvents();
    }
  }
  void Resize(QSize s) {
    window->resize(s);
    Settle();
  }
  // Checks every page of the left page control, and the window around them.
  void ExpectNothingCut(const std::string& when) {
    for (int i = 0; i < form.PageControl1.PageCount(); ++i) {
      if (!form.PageControl1.Page(i)->TabVisible()) continue;
      form.PageControl1.SetActivePageIndex(i);
      Settle();
      const std::string page = when + ", page " + form.PageControl1.Page(i)->Caption();
      for (auto& c : CutCaptions(*window)) ADD_FAILURE() << page << ": caption cut: " << c;
      for (auto& c : CutWidgets(*window)) ADD_FAILURE() << page << ": control cut: " << c;
    }
    form.PageControl1.SetActivePageIndex(0);
    Settle();
  }
  QSize SizeOf(const ui::Control& c) { return window->WidgetOf(c)->size(); }

  std::unique_ptr<gui::Window> window;
};

}  // namespace

TEST_F(FittingWindow, nothingIsCutAtTheFirstSizeTheSmallestOrEnlarged) {
  EXPECT_EQ(window->size(), QSize(1136, 780));
  ExpectNothingCut("first size");

  // A laptop's 1366 x 768 screen with a panel and a title bar leaves 1366 x 700 at most.
  const QSize least = window->minimumSize();
  EXPECT_GT(least.width(), 0);
  EXPECT_LE(least.width(), 1136);
  EXPECT_LE(least.height(), 700);
  Resize(least);
  EXPECT_EQ(window->size(), least);
  ExpectNothingCut("smallest size");

  Resize(QSize(1600, 1100));
  ExpectNothingCut("enlarged");
}

// English captions are often longer than the Chinese ones: switched while the window runs, with
// the factory tools and their module pages shown, nothing is cut at the smallest size either.
TEST_F(FittingWindow, nothingIsCutInEnglishAtTheSmallestSizeOrTheFirst) {
  const std::vector<QString> folders{QStringLiteral(OMT_BIN_DIR "/translations")};
  ASSERT_TRUE(gui::UseLanguage(console::Language::English, folders));
  con->ShowModuleTabs(true);
  form.TabSheet9.SetTabVisible(true);
  window->Retranslate();
  Settle();
  ASSERT_EQ(Str(window->windowTitle()), "Repeater OMT-V01.17");
  ExpectNothingCut("English, first size");
  const QSize least = window->minimumSize();
  EXPECT_LE(least.width(), 1366);
  EXPECT_LE(least.height(), 700);
  Resize(least);
  ExpectNothingCut("English, smallest size");
  // The factory page's module tabs, each in turn.
  for (int i = 0; i < form.PageControl1.PageCount(); ++i)
    if (form.PageControl1.Page(i) == &form.TabSheet9) form.PageControl1.SetActivePageIndex(i);
  for (int t = 0; t < form.PageControl3.PageCount(); ++t) {
    form.PageControl3.SetActivePageIndex(t);
    Settle();
    const std::string page = "English, smallest size, factory tab " + form.PageControl3.Page(t)->Caption();
    for (auto& c : CutCaptions(*window)) ADD_FAILURE() << page << ": caption cut: " << c;
    for (auto& c : CutWidgets(*window)) ADD_FAILURE() << page << ": control cut: " << c;
  }
  gui::UseLanguage(console::Language::Chinese, folders);
}

TEST_F(FittingWindow, theSmallestSizeIsTheSameAfterARunThatClosedLarger) {
  const QSize least = window->minimumSize();
  Resize(QSize(1300, 900));
  form.Panel2.SetBounds({0, 53, 1000, 669});  // the splitter dragged right
  Settle();
  window.reset();
  ASSERT_TRUE(con->FormDestroy());

  // The next run restores 1300 x 900.
  const std::string ini = (dir / "omt.INI").string();
  omt::testing::CoreRun again(console::Folders{OMT_BIN_DIR, dir.string(), dir.string()},
                              console::SettingsPaths{ini, ini});
  ui::MainForm& next = again.form;
  ASSERT_TRUE(again.console.FormCreate());
  {
    gui::Window w(next.Main);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 5; ++i) {
      w.FlushNow();
      QApplication::processEvents();
    }
    EXPECT_EQ(w.size(), QSize(1300, 900));
    EXPECT_EQ(next.Panel2.GetBounds().width, 1000);
    EXPECT_EQ(w.minimumSize(), least);
    w.resize(least);
    QApplication::processEvents();
    EXPECT_EQ(w.size(), least);
  }
}

// The first size is the design's where the screen allows it; on a laptop's screen the window
// starts no larger than the screen, and the pages that need more room scroll.
class WindowOnALaptop : public FittingWindow {
 protected:
  void Place() override {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    laptop = screens[1]->availableGeometry();
    ASSERT_EQ(laptop.size(), QSize(1366, 768));
    form.Main.SetBounds({laptop.left() + 50, 104, 1136, 780});
  }
  QRect laptop;
};

TEST_F(WindowOnALaptop, startsInsideTheScreenAndNothingIsCut) {
  EXPECT_TRUE(laptop.contains(window->frameGeometry()))
      << window->frameGeometry().x() << "," << window->frameGeometry().y() << " " << window->frameGeometry().width()
      << "x" << window->frameGeometry().height();
  EXPECT_EQ(window->width(), 1136);
  EXPECT_LT(window->height(), 780);
  EXPECT_EQ(form.Main.GetBounds().height, window->height());  // what shut-down would write
  ExpectNothingCut("on a laptop's screen");
}

TEST_F(FittingWindow, gridsAndTheMessagePaneGrowWithTheWindow) {
  // A page lays out its grid once it shows.
  auto settingsGrid = [&] {
    form.PageControl1.SetActivePageIndex(2);
    Settle();
    const QSize s = SizeOf(form.SET_Info);
    form.PageControl1.SetActivePageIndex(0);
    Settle();
    return s;
  };
  const QSize grid = SizeOf(form.Eqip_Info), lower = SizeOf(form.WG_Info), pane = SizeOf(form.Memo1);
  const QSize settings = settingsGrid();
  const int left = SizeOf(form.Panel2).width();
  Resize(QSize(1600, 1100));
  EXPECT_GT(SizeOf(form.Panel2).width(), left);
  EXPECT_GT(SizeOf(form.Eqip_Info).width(), grid.width());
  EXPECT_GT(SizeOf(form.Eqip_Info).height(), grid.height());
  EXPECT_GT(SizeOf(form.WG_Info).height(), lower.height());
  EXPECT_GT(settingsGrid().height(), settings.height());
  EXPECT_GT(SizeOf(form.Memo1).width(), pane.width());
  EXPECT_GT(SizeOf(form.Memo1).height(), pane.height());
  // The buttons beside a grid keep their distance to the page's right edge.
  const QWidget* page = window->WidgetOf(form.Panel5);
  const QWidget* buttons = window->WidgetOf(form.EqInfo_GBox);
  EXPECT_EQ(page->width() - buttons->geometry().right(), 693 - (550 + 112) + 1);
  // Back to the first size: the design comes back.
  Resize(QSize(1136, 780));
  EXPECT_EQ(SizeOf(form.Panel2).width(), left);
  EXPECT_EQ(SizeOf(form.Eqip_Info), grid);
}

TEST_F(FittingWindow, thePanesMenuWrapsLongLinesAndUnwrapsThem) {
  auto* pane = static_cast<QPlainTextEdit*>(window->WidgetOf(form.Memo1));
  EXPECT_EQ(pane->lineWrapMode(), QPlainTextEdit::WidgetWidth);  // on until turned off
  QAction* wrap = nullptr;
  for (QAction* a : pane->actions())
    if (a->text() == "Wrap lines") wrap = a;
  ASSERT_NE(wrap, nullptr);
  EXPECT_TRUE(wrap->isCheckable());
  EXPECT_TRUE(wrap->isChecked());
  wrap->trigger();
  Settle();
  EXPECT_EQ(pane->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_FALSE(wrap->isChecked());
  wrap->trigger();
  Settle();
  EXPECT_EQ(pane->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_TRUE(wrap->isChecked());
}

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void AddCharacters(std::set<char32_t>& to, const std::string& utf8) {
  for (char32_t c : QString::fromStdString(utf8).toUcs4())
    if (c > 0x20 && c != 0x7f && c != 0x3000 && c != 0xa0 && c != 0xfeff) to.insert(c);
}

void AddTexts(std::set<char32_t>& to, const ui::Control& c) {
  AddCharacters(to, c.Caption());
  AddCharacters(to, c.Hint());
  const std::string_view kind = c.Kind();
  if (kind == "ComboBox" || kind == "RadioGroup")
    for (const auto& item : static_cast<const ui::ItemsControl&>(c).Items()) AddCharacters(to, item);
  if (kind == "StringGrid") {
    auto& g = static_cast<const ui::StringGrid&>(c);
    for (int r = 0; r < g.RowCount(); ++r)
      for (int col = 0; col < g.ColCount(); ++col) AddCharacters(to, g.Cell(col, r));
  }
  for (const ui::Control* child : c.Children()) AddTexts(to, *child);
}

// Dark pixels of one character drawn as the widgets draw it (with Qt's fallback fonts).
int Ink(const QFont& font, char32_t c) {
  QImage image(64, 64, QImage::Format_Grayscale8);
  image.fill(255);
  QPainter p(&image);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(image.rect(), Qt::AlignCenter, QString::fromUcs4(&c, 1));
  p.end();
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 160;
  return dark;
}

}  // namespace

// A font may claim a character and draw nothing for it (a unit that shows blank): every
// character of the shipped menus, model tables and the program's own texts must leave ink.
TEST_F(FittingWindow, everyCharacterOfTheDataAndTheTextsIsDrawn) {
  std::set<char32_t> chars;
  const fs::path data = fs::path(OMT_SOURCE_DIR) / "data";
  for (const auto& e : fs::recursive_directory_iterator(data))
    if (e.is_regular_file() && e.path().extension() == ".txt")
      AddCharacters(chars, platform::GbkToUtf8(ReadAll(e.path())));
  AddTexts(chars, form.Main);
  AddTexts(chars, form.PopupMenu1);
  for (const char* folder : {"console", "protocol", "definitions", "loader", "modules", "modem", "records", "gui"})
    for (const auto& e : fs::recursive_directory_iterator(fs::path(OMT_SOURCE_DIR) / folder))
      if (e.is_regular_file() && (e.path().extension() == ".cpp" || e.path().extension() == ".h"))
        AddCharacters(chars, ReadAll(e.path()));
  ASSERT_TRUE(chars.count(U'℃')) << "the temperature unit is among the shipped texts";
  ASSERT_TRUE(chars.count(U'直'));

  const QFont main = window->font(), pane = window->WidgetOf(form.Memo1)->font();
  for (const QFont& font : {main, pane}) {
    std::string blank;
    for (char32_t c : chars)
      if (Ink(font, c) == 0) blank += Str(QString::fromUcs4(&c, 1)) + " ";
    EXPECT_EQ(blank, "") << "drawn blank in " << Str(QFontInfo(font).family()) << " (" << chars.size()
                         << " characters checked)";
  }
}
