// The real console's start-up shown in the window: what the operator sees when it opens.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

#include "console/console.h"
#include "console/grid_view.h"
#include "gui/grid.h"
#include "gui/prompts.h"
#include "gui/window.h"
#include "protocol/repeater.h"
#include "tests/support/core_rig.h"

using namespace omt;
namespace fs = std::filesystem;

namespace {

class StartedWindow : public omt::testing::CoreRig {
 protected:
  // Start-up reads the definitions from the working directory and writes their cache there.
  StartedWindow() : CoreRig("omt_gui_startup", console::Folders{".", ".", "."}) {}
  // Copies the menu definitions from the source tree into the rig's directory before any test
  // runs, because FormCreate reads them from the working directory and fails without them.
  void SetUp() override {
    EnterDir();
    fs::copy_file(fs::path(OMT_SOURCE_DIR) / "data" / "EG_menu.txt", dir / "EG_menu.txt");
    // The prompts object is a fixture member, so this pointer stays valid for the whole test body
    // that uses the form.
    form.prompts = &windowPrompts;
  }

  gui::GuiPrompts windowPrompts;
};

}  // namespace

TEST_F(StartedWindow, showsTheEnglishCaptionsHelpTextAndOnlyTheOperatorsPages) {
  // The window is built over form.Main only after FormCreate succeeds; the ASSERT stops the test
  // instead of rendering a half-built model.
  ASSERT_TRUE(con->FormCreate());
  gui::Window w(form.Main);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // Exposure is awaited first, then FlushNow applies the model changes queued during start-up, so
  // the widgets read below show what the operator would see.
  w.FlushNow();
  EXPECT_EQ(static_cast<QGroupBox*>(w.WidgetOf(form.GroupBox2))->title(), "Communication Mode");
  EXPECT_EQ(static_cast<QPushButton*>(w.WidgetOf(form.GetComPort))->text(), "Refresh");
  auto* pages = static_cast<QTabWidget*>(w.WidgetOf(form.PageControl1));
  const QStringList expected = {"OMT-Management/Equip.Info", "OMT-Alarm", "OMT-Seting", "OMT-Status", "ComPortWatch"};
  QStringList shown;
  for (int i = 0; i < pages->count(); ++i)
    if (pages->isTabVisible(i)) shown << pages->tabText(i);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(pages->currentIndex(), 0);
  // isVisibleTo(&w) judges visibility relative to the window, so the check does not depend on the
  // window being on screen.
  EXPECT_FALSE(w.WidgetOf(form.Report_GroupB)->isVisibleTo(&w));
  EXPECT_TRUE(static_cast<QPlainTextEdit*>(w.WidgetOf(form.Memo1))
                  ->toPlainText()
                  .startsWith("PCLink: Select correct serial communication port"));
  // dynamic_cast yields nullptr for a widget of another type, so the ASSERT stops the test rather
  // than letting it dereference a wrong pointer.
  auto* grid = dynamic_cast<gui::GridView*>(w.WidgetOf(form.Eqip_Info));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "EquimentInfo.");
}

// The double-click that empties the pane is taken back from the keyboard.
TEST_F(StartedWindow, aDoubleClickedPaneComesBackWithCtrlZ) {
  ASSERT_TRUE(con->FormCreate());
  gui::Window w(form.Main);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.FlushNow();
  auto* pane = static_cast<QPlainTextEdit*>(w.WidgetOf(form.Memo1));
  const QString before = pane->toPlainText();
  // The pane must hold text before the double click, or its emptying and the restored text would
  // prove nothing.
  ASSERT_FALSE(before.isEmpty());
  // A QPlainTextEdit takes mouse input through its viewport, so the double click is sent there and
  // not to the pane itself.
  QTest::mouseDClick(pane->viewport(), Qt::LeftButton);
  w.FlushNow();
  EXPECT_TRUE(pane->toPlainText().isEmpty());
  // The pane gets the focus so that Ctrl+Z arrives the way an operator's keystroke would.
  pane->setFocus();
  QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
  w.FlushNow();
  EXPECT_EQ(pane->toPlainText(), before);
}
