// The English window: every text the window shows from the form model has English in the built
// translation, the menu switches both ways while the window runs, and Chinese shows the model's
// own bytes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/model/main_form.h"
#include "console/texts.h"
#include "gui/translation.h"
#include "gui/window.h"
#include "tests/support/core_rig.h"

using namespace omt;

namespace {

const std::vector<QString> kFolders{QStringLiteral(OMT_BIN_DIR "/translations")};

// Chinese characters, their punctuation and full-width forms.
bool Chinese(const QString& s) {
  for (QChar c : s) {
    const char16_t u = c.unicode();
    if ((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF) || u == 0x221A || u == 0x00D7) return true;
  }
  return false;
}

// Every caption, hint and item of `c` and its children that the window shows in Chinese.
void Untranslated(const ui::Control& c, std::vector<std::string>& out) {
  std::vector<std::string> texts{c.Caption(), c.Hint()};
  const std::string_view kind = c.Kind();
  if (kind == "ComboBox" || kind == "RadioGroup")
    for (const auto& item : static_cast<const ui::ItemsControl&>(c).Items()) texts.push_back(item);
  for (const auto& t : texts)
    if (Chinese(gui::Shown(t)))
      out.push_back(c.Name() + ": \"" + t + "\" shows as \"" + gui::Shown(t).toStdString() + "\"");
  for (const ui::Control* child : c.Children()) Untranslated(*child, out);
}

class EnglishWindow : public omt::testing::CoreRig {
 protected:
  EnglishWindow() : CoreRig("omt_gui_language", console::Folders{OMT_BIN_DIR, "", ""}) {}
  void SetUp() override { ASSERT_TRUE(con->FormCreate()); }
  void TearDown() override {
    gui::UseLanguage(console::Language::Chinese, kFolders);
    CoreRig::TearDown();
  }
};

}  // namespace

TEST_F(EnglishWindow, everyTextOfTheWindowAndItsDialogHasEnglish) {
  // The module pages and the factory tools filled as the demo shows them.
  con->ShowModuleTabs(true);
  ASSERT_TRUE(gui::UseLanguage(console::Language::English, kFolders));
  std::vector<std::string> missing;
  Untranslated(form.Main, missing);
  Untranslated(form.PopupMenu1, missing);
  ui::Tdl_CmStyleSel dialog;
  Untranslated(dialog.Dialog, missing);
  for (const auto& m : missing) ADD_FAILURE() << m;
  // Some of what was checked, in the words an operator reads.
  EXPECT_EQ(gui::Shown(ui::kMainTitle), "Repeater OMT-V01.17");
  EXPECT_EQ(gui::Shown(form.TabSheet9.Caption()), "Factory tools");
  EXPECT_EQ(gui::Shown("ATT模块 0x02"), "ATT module 0x02");  // a table's item with its code
  EXPECT_EQ(gui::Shown("GET"), "GET");                       // the system's English stays
}

TEST_F(EnglishWindow, theMenuSwitchesTheWindowBothWaysWithoutTouchingTheModel) {
  gui::Window window(form.Main);
  form.TabSheet9.SetTabVisible(true);
  window.FlushNow();
  auto* tabs = qobject_cast<QTabWidget*>(window.WidgetOf(form.PageControl2));
  ASSERT_NE(tabs, nullptr);
  int switched = 0;
  gui::AddLanguageMenu(tabs, kFolders, [&] {
    window.Retranslate();
    ++switched;
  });
  auto* button = tabs->findChild<QToolButton*>(QStringLiteral("LanguageMenu"));
  ASSERT_NE(button, nullptr);
  ASSERT_EQ(tabs->cornerWidget(Qt::TopRightCorner), button);
  auto action = [&](const char* name) { return button->menu()->findChild<QAction*>(QString::fromLatin1(name)); };
  ASSERT_NE(action("Language_en"), nullptr);
  EXPECT_TRUE(action("Language_zh")->isChecked());

  auto* factory = qobject_cast<QTabWidget*>(window.WidgetOf(form.PageControl1));
  const int factoryTab = factory->indexOf(window.WidgetOf(form.TabSheet9));
  auto* refresh = qobject_cast<QPushButton*>(window.WidgetOf(form.WrEqipInfo));
  auto* open = qobject_cast<QPushButton*>(window.WidgetOf(form.OpenF));
  const std::string before = form.OpenF.Caption();

  action("Language_en")->trigger();
  EXPECT_EQ(switched, 1);
  EXPECT_EQ(console::CurrentLanguage(), console::Language::English);
  EXPECT_EQ(console::Text(Msg::CaptionNotice), "Notice");
  EXPECT_EQ(window.windowTitle(), "Repeater OMT-V01.17");
  EXPECT_EQ(factory->tabText(factoryTab), "Factory tools");
  EXPECT_EQ(open->text(), "Open file");
  EXPECT_EQ(refresh->text(), "SET");
  EXPECT_EQ(form.OpenF.Caption(), before);  // handlers and settings read the model's own text

  action("Language_zh")->trigger();
  EXPECT_EQ(switched, 2);
  EXPECT_EQ(console::CurrentLanguage(), console::Language::Chinese);
  EXPECT_EQ(window.windowTitle().toStdString(), ui::kMainTitle);
  EXPECT_EQ(factory->tabText(factoryTab).toStdString(), form.TabSheet9.Caption());
  EXPECT_EQ(open->text().toStdString(), before);
  EXPECT_EQ(console::Text(Msg::CaptionNotice), "提示");
}

TEST_F(EnglishWindow, aMissingTranslationLeavesTheSystemsWords) {
  EXPECT_FALSE(gui::UseLanguage(console::Language::English, {QStringLiteral("/nonexistent")}));
  EXPECT_EQ(console::CurrentLanguage(), console::Language::Chinese);
  EXPECT_EQ(gui::Shown(form.OpenF.Caption()).toStdString(), form.OpenF.Caption());
}
