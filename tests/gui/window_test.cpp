// The window over a small form model and over the real main form: captions, places, hidden
// tabs, changes from other threads, grid editing through the handlers, owner drawing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "console/model/main_form.h"
#include "gui/grid.h"
#include "gui/window.h"

using namespace omt;

namespace {

template <class W>
W* Find(gui::Window& w, const ui::Control& c) {
  // dynamic_cast gives nullptr both when WidgetOf has no widget and when the widget is of another
  // type, so callers test the result before using it.
  return dynamic_cast<W*>(w.WidgetOf(c));
}

// A form with one of each kind the tests drive.
struct SmallForm {
  ui::Form main{"Main", "Small form"};
  ui::Panel top{"Top"};
  ui::Button get{"Get", "GET"};
  ui::CheckBox autoGet{"AutoGet", "AutoGet"};
  ui::Edit station{"Station", "StationID"};
  // Has no caption; the tests use it as somewhere for the focus to go so that station loses it.
  ui::Edit other{"Other"};
  // The two radio buttons share the top panel, which makes them siblings that turn each other off.
  ui::RadioButton pc{"PC", "PCLink"};
  ui::RadioButton modem{"Modem", "Modem(SM)"};
  ui::PageControl pages{"Pages"};
  ui::TabSheet first{"First", "OMT-Alarm"};
  // Starts as a hidden tab and holds the upper panel that the resize test sizes from this page's
  // bounds.
  ui::TabSheet hidden{"Hidden", "Factory"};
  ui::StringGrid grid{"Grid"};
  ui::Panel upper{"Upper"};
  ui::Memo memo{"Memo"};
  ui::PopupMenu menu{"Menu"};
  ui::MenuItem clearAll{"N4", "内容全部清除"};
  ui::MenuItem selectAll{"N1", "全选", "Ctrl+A"};
  ui::MenuItem copy{"N2", "复制", "Ctrl+C"};

  // Each control is added to its parent before its bounds and settings are given.
  SmallForm() {
    main.SetBounds({0, 0, 640, 420});
    main.Add(top);
    top.SetAlign(ui::Align::Top);
    top.SetBounds({0, 0, 640, 60});
    top.Add(get);
    get.SetBounds({8, 16, 97, 25});
    get.SetHint("强烈建议：设置参数不要使用全选");
    top.Add(autoGet);
    autoGet.SetBounds({110, 20, 90, 17});
    top.Add(station);
    station.SetBounds({210, 28, 90, 21});
    // The limit counts GBK bytes, as the edit test shows: two Chinese characters fill it.
    station.SetMaxLength(4);
    top.Add(other);
    other.SetBounds({310, 28, 90, 21});
    top.Add(pc);
    pc.SetBounds({410, 8, 80, 17});
    top.Add(modem);
    modem.SetBounds({410, 30, 90, 17});
    pc.SetChecked(true);
    main.Add(pages);
    pages.SetAlign(ui::Align::Client);
    pages.AddPage(first);
    pages.AddPage(hidden);
    hidden.SetTabVisible(false);
    hidden.Add(upper);
    upper.SetAlign(ui::Align::Top);
    // Starts 10 high; the resize test waits for a height above 10 as the sign that its handler
    // ran.
    upper.SetBounds({0, 0, 100, 10});
    first.Add(grid);
    grid.SetBounds({0, 0, 400, 200});
    // Five columns and four rows, row 0 holding the titles, so the view shows three data rows.
    grid.SetSize(5, 4);
    const char* titles[] = {"ParaID", "Alarm Items", "Alarm Status", "NewSetting", "Select"};
    for (int c = 0; c < 5; ++c) {
      grid.SetCell(c, 0, titles[c]);
      grid.SetColWidth(c, 70);
    }
    grid.SetDefaultRowHeight(20);
    first.Add(memo);
    memo.SetBounds({410, 0, 200, 200});
    menu.AddItem(clearAll);
    menu.AddItem(selectAll);
    menu.AddItem(copy);
    memo.SetPopupMenu(&menu);
  }
};

class WindowTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for every test, so each test starts from an untouched SmallForm.
  SmallForm f;
};

}  // namespace

TEST_F(WindowTest, showsCaptionsPlacesAndHidesTheHiddenTab) {
  gui::Window w(f.main);
  w.show();
  EXPECT_EQ(w.windowTitle(), "Small form");
  auto* get = Find<QPushButton>(w, f.get);
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get->text(), "GET");
  // The button sits where the model placed it, relative to its parent panel.
  EXPECT_EQ(get->geometry(), QRect(8, 16, 97, 25));
  EXPECT_EQ(get->toolTip(), "强烈建议：设置参数不要使用全选");
  auto* tabs = Find<QTabWidget>(w, f.pages);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->tabText(0), "OMT-Alarm");
  EXPECT_TRUE(tabs->isTabVisible(0));
  EXPECT_FALSE(tabs->isTabVisible(1));
  // The labelled edit shows its caption as a label above the field.
  auto* station = Find<QLineEdit>(w, f.station);
  bool labelled = false;
  for (QLabel* l : w.findChildren<QLabel*>())
    if (l->text() == "StationID" && l->isVisible() && l->geometry().bottom() < station->geometry().top())
      labelled = true;
  EXPECT_TRUE(labelled);
  // Grid titles are the fixed row 0 and never scroll away.
  auto* grid = Find<gui::GridView>(w, f.grid);
  ASSERT_NE(grid, nullptr);
  // Four model rows less the fixed title row 0 leaves three view rows.
  EXPECT_EQ(grid->model()->rowCount(), 3);
  EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), "Alarm Status");
  // Columns show at least the model's widths; the room the grid has beyond them is shared out.
  EXPECT_GE(grid->columnWidth(1), 70);
  EXPECT_EQ(f.grid.ColWidth(1), 70);
  int shown = 0;
  for (int c = 0; c < 5; ++c) shown += grid->columnWidth(c);
  EXPECT_EQ(shown, grid->viewport()->width());
}

TEST_F(WindowTest, aPlaceOnAScreenThatIsGoneComesBackOntoTheScreen) {
  // 40000,30000 lies on neither of the two screens.
  f.main.SetBounds({40000, 30000, 640, 420});  // remembered beside a monitor since unplugged
  gui::Window w(f.main);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  // The window is moved to the top-left of the primary screen's available area, and its size is
  // kept.
  EXPECT_EQ(w.pos(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
  EXPECT_EQ(w.size(), QSize(640, 420));
  w.FlushNow();
  // FlushNow writes the window's new position back into the model's bounds.
  EXPECT_EQ(f.main.GetBounds().left, w.x());  // and the model knows the new place
}

TEST_F(WindowTest, aWindowLargerThanTheScreenShowsWithinItAndTheModelKeepsTheSizeItGot) {
  f.main.SetBounds({100, 50, 30000, 30000});  // as a damaged settings file may hold
  gui::Window w(f.main);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.FlushNow();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The whole frame, not only the client area, has to lie inside the available area.
  EXPECT_TRUE(screen.contains(w.frameGeometry())) << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
                                                  << w.frameGeometry().width() << "x" << w.frameGeometry().height();
  EXPECT_LE(w.width(), screen.width());
  // The model takes the size the window actually got, not the 30000 it asked for.
  EXPECT_EQ(f.main.GetBounds().width, w.width());
  EXPECT_EQ(f.main.GetBounds().height, w.height());
}

TEST(FitToScreen, theFrameEndsInsideTheAvailableAreaAndOnlySizesBeyondItShrink) {
  // The area runs from x 1920 to 3285 and from y 0 to 699; the frame adds 2 pixels of width and 23
  // of height.
  const QRect laptop(1920, 0, 1366, 700);  // beside a desktop screen, above a panel
  const QMargins frame(1, 22, 1, 1);
  // The position is the frame's top-left and the size is the client size. Case three: 640+2 = 642
  // wide and 420+23 = 443 high, so x = 3286-642 = 2644 and y = 700-443 = 257 put the frame flush
  // with the right and bottom edges. Case one: 700-23 = 677 high at y 0.
  struct Case {
    QRect wanted, fitted;
  } cases[] = {
      {{1970, 104, 1136, 780}, {1970, 0, 1136, 677}},              // too tall: as tall as there is room
      {{1920, 0, 30000, 30000}, {1920, 0, 1364, 677}},             // far too large
      {{3000, 500, 640, 420}, {3286 - 642, 700 - 443, 640, 420}},  // past the corner: moved back
      {{1900, -50, 640, 420}, {1920, 0, 640, 420}},                // partly on the screen beside it
      {{2000, 100, 640, 420}, {2000, 100, 640, 420}},              // fits: left alone
  };
  for (const Case& c : cases) EXPECT_EQ(gui::FitToScreen(c.wanted, laptop, frame), c.fitted) << c.wanted.x();
}

TEST_F(WindowTest, aCellTooNarrowForItsTextElidesItAndShowsItWholeInATooltip) {
  gui::Window w(f.main);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // The long text goes into model row 1, view row 0; the short one into model row 2, view row 1.
  const std::string longText = "监控中心IP地址和端口号以及备用的第二个地址";
  f.grid.SetCell(1, 1, longText);
  f.grid.SetCell(1, 2, "短");
  w.FlushNow();
  auto* grid = Find<gui::GridView>(w, f.grid);
  EXPECT_EQ(grid->textElideMode(), Qt::ElideRight);
  auto tipAt = [&](int row) {
    // Any tip left from an earlier call is hidden first, so a stale tip is never read as the
    // answer.
    QToolTip::hideText();
    const QPoint at = grid->visualRect(grid->model()->index(row, 1)).center();
    // A synthetic ToolTip help event at the cell's centre drives the same path a hovering mouse
    // would.
    QHelpEvent e(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &e);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(tipAt(1), QString());
  EXPECT_EQ(tipAt(0), QString::fromStdString(longText));
  // Over a cell whose text fits, the grid's own hint shows.
  f.grid.SetHint("双击【新设置使能】栏改变设置");
  w.FlushNow();
  EXPECT_EQ(tipAt(1), QString::fromUtf8("双击【新设置使能】栏改变设置"));
}

TEST(ColumnWidths, titlesGetTheirRoomFromColumnsWithSomeToSpareAndExtraRoomIsShared) {
  struct Case {
    const char* what;
    std::vector<int> base, least;
    int room;
    bool operatorSized;
    std::vector<int> shown;
  };
  // Only columns 1 and 2 give or take spare room.
  const std::vector<bool> stretch = {false, true, true, false};
  // Case two: column 3 needs 46-30 = 16 more, taken 8 each from the stretch columns (100-8 = 92).
  // Case three: 380-280 = 100 extra split into 50 each. Case five: 40 less room costs each stretch
  // column 20. Case six: the stretch columns stop at their least width 60, even though 200 is more
  // than the room of 100. With operatorSized the base widths stay, except where a title needs
  // more.
  const Case cases[] = {
      {"design widths in a view of their size", {50, 100, 100, 30}, {40, 60, 60, 20}, 280, false, {50, 100, 100, 30}},
      {"a title wider than its column", {50, 100, 100, 30}, {40, 60, 60, 46}, 280, false, {50, 92, 92, 46}},
      {"more room: names and values take it", {50, 100, 100, 30}, {40, 60, 60, 20}, 380, false, {50, 150, 150, 30}},
      {"the operator's widths stay", {50, 100, 100, 30}, {40, 60, 60, 46}, 380, true, {50, 100, 100, 46}},
      {"less room than designed: names and values give it up",
       {50, 100, 100, 30},
       {40, 60, 60, 20},
       240,
       false,
       {50, 80, 80, 30}},
      {"not even room for the titles", {50, 100, 100, 30}, {40, 60, 60, 20}, 100, false, {50, 60, 60, 30}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gui::FitColumnWidths(c.base, c.least, stretch, c.room, c.operatorSized), c.shown) << c.what;
}

TEST_F(WindowTest, dockedControlsFollowTheWindowAndTheResizeHandlerSeesTheirNewBounds) {
  ui::Bounds pagesSeen;
  // The handler records the pages' bounds as the model holds them while the handler runs.
  f.main.OnResize.Set([&] { pagesSeen = f.pages.GetBounds(); });
  gui::Window w(f.main);
  w.show();
  w.resize(800, 500);
  QApplication::processEvents();
  // The top panel keeps its designed height of 60, and the client-aligned pages take the remaining
  // 440.
  EXPECT_EQ(Find<QWidget>(w, f.top)->geometry(), QRect(0, 0, 800, 60));
  EXPECT_EQ(Find<QWidget>(w, f.pages)->geometry(), QRect(0, 60, 800, 440));
  // The model bounds are already updated when OnResize runs, so the handler sees the new size.
  EXPECT_EQ(pagesSeen.top, 60);
  EXPECT_EQ(pagesSeen.width, 800);
  EXPECT_EQ(pagesSeen.height, 440);
  EXPECT_EQ(f.main.GetBounds().width, 800);
  // The handler can split a tab page by the page's size, as the alarm page is split, even for a
  // page that is not showing.
  f.main.OnResize.Set([&] {
    const ui::Bounds page = f.hidden.GetBounds();
    f.upper.SetBounds({0, 0, page.width, page.height / 2 - 2});
  });
  w.resize(820, 560);
  // Waited for, because the handler's bounds reach the widget only after a flush.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Find<QWidget>(w, f.upper)->height() > 10; }, 2000));
  const QWidget* hiddenPage = Find<QWidget>(w, f.hidden);
  // (560 window height less the top panel and tab bar) gives the hidden page's height, and upper
  // becomes half of it minus 2 even though the page is not showing.
  EXPECT_EQ(Find<QWidget>(w, f.upper)->height(), hiddenPage->height() / 2 - 2);
  EXPECT_EQ(f.hidden.GetBounds().height, hiddenPage->height());
  w.resize(800, 500);
  QApplication::processEvents();
  // A docked control's own height comes from the model.
  f.top.SetBounds({0, 0, 800, 90});
  w.FlushNow();
  EXPECT_EQ(Find<QWidget>(w, f.pages)->geometry(), QRect(0, 90, 800, 410));
}

TEST_F(WindowTest, changesMadeOnAnotherThreadReachTheWidgets) {
  gui::Window w(f.main);
  w.show();
  std::thread worker([&] {
    f.get.SetCaption("SET");
    f.get.SetEnabled(false);
    f.autoGet.SetChecked(true);
    f.grid.SetCell(2, 1, "Fault");
    f.hidden.SetTabVisible(true);
    f.first.SetTabVisible(false);
    for (int i = 0; i < 500; ++i) f.memo.Append("line " + std::to_string(i));
  });
  worker.join();
  auto* get = Find<QPushButton>(w, f.get);
  auto* memo = Find<QPlainTextEdit>(w, f.memo);
  auto* tabs = Find<QTabWidget>(w, f.pages);
  auto* grid = Find<gui::GridView>(w, f.grid);
  // Nothing is touched until the GUI thread takes the changes.
  EXPECT_EQ(get->text(), "GET");
  ASSERT_TRUE(QTest::qWaitFor([&] { return get->text() == "SET"; }, 2000));
  EXPECT_FALSE(get->isEnabled());
  EXPECT_TRUE(Find<QCheckBox>(w, f.autoGet)->isChecked());
  // Model cell (2,1) is view row 0, column 2.
  EXPECT_EQ(grid->model()->index(0, 2).data().toString(), "Fault");
  EXPECT_TRUE(tabs->isTabVisible(1));
  EXPECT_FALSE(tabs->isTabVisible(0));
  ASSERT_EQ(memo->blockCount(), 500);
  EXPECT_EQ(memo->document()->findBlockByNumber(499).text(), "line 499");
  // A clear followed by new lines within one flush shows only the new lines.
  std::thread([&] {
    // Clear and Append made in a row reach the pane together, and the pane must end up holding
    // only the appended line.
    f.memo.Clear();
    f.memo.Append("after clear");
  }).join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return memo->toPlainText() == "after clear"; }, 2000));
}

TEST_F(WindowTest, memoPaneHoldsAtMostTheLinesTheModelKeeps) {
  gui::Window w(f.main);
  w.show();
  auto* memo = Find<QPlainTextEdit>(w, f.memo);
  // The model appends 300 more lines than it keeps.
  const size_t total = ui::Memo::kKeptLines + 300;
  // Two flushes, the second after the model has dropped lines the pane still shows.
  for (size_t i = 0; i < ui::Memo::kKeptLines - 100; ++i) f.memo.Append("line " + std::to_string(i));
  w.FlushNow();
  for (size_t i = ui::Memo::kKeptLines - 100; i < total; ++i) f.memo.Append("line " + std::to_string(i));
  w.FlushNow();
  ASSERT_EQ(memo->blockCount(), static_cast<int>(ui::Memo::kKeptLines));
  EXPECT_EQ(memo->document()->firstBlock().text(), "line 300");
  EXPECT_EQ(memo->document()->lastBlock().text(), QString("line %1").arg(total - 1));
}

// The pane as a log: a filter over one set of lines, sent and received in colours of their own,
// times in front when asked, and a cleared pane that says how to get its lines back.
TEST_F(WindowTest, memoFiltersTrafficFromEventsColoursItAndShowsTimes) {
  // Lines appended before the window exists must still show when it is built.
  f.memo.Append("Getting command items index table...");
  f.memo.Append("Send:7e01", TrafficKind::Sent);
  f.memo.Append("Rec :7e02", TrafficKind::Received);
  gui::Window w(f.main);
  w.show();
  auto* memo = Find<QPlainTextEdit>(w, f.memo);
  auto colourOf = [&](int block) {
    // Reads the foreground colour of a line's first text fragment.
    return memo->document()->findBlockByNumber(block).begin().fragment().charFormat().foreground().color();
  };
  ASSERT_EQ(memo->toPlainText(), "Getting command items index table...\nSend:7e01\nRec :7e02");
  const QColor event = colourOf(0), sent = colourOf(1), received = colourOf(2);
  EXPECT_NE(sent, received);
  EXPECT_NE(sent, event);
  EXPECT_NE(received, event);
  const struct {
    ui::Memo::Shown shown;
    const char* text;
  } cases[] = {
      {ui::Memo::Shown::Events, "Getting command items index table...\nlater event"},
      {ui::Memo::Shown::Traffic, "Send:7e01\nRec :7e02\nRec :7e03"},
      {ui::Memo::Shown::All, "Getting command items index table...\nSend:7e01\nRec :7e02\nlater event\nRec :7e03"}};
  // These two lines come after the window is built, so the filter applies to old and new lines
  // alike.
  f.memo.Append("later event");
  f.memo.Append("Rec :7e03", TrafficKind::Received);
  // Each filter setting is applied and flushed in turn over the same five lines: Events keeps the
  // plain lines, Traffic the sent and received ones, and All keeps every line in the order it was
  // appended.
  for (const auto& c : cases) {
    f.memo.SetShowing(c.shown);
    w.FlushNow();
    EXPECT_EQ(memo->toPlainText().toStdString(), c.text);
  }
  // Lines appended while filtered go through the same filter.
  f.memo.SetShowing(ui::Memo::Shown::Traffic);
  w.FlushNow();
  f.memo.Append("an event");
  f.memo.Append("Send:7e04", TrafficKind::Sent);
  w.FlushNow();
  EXPECT_EQ(memo->document()->lastBlock().text(), "Send:7e04");
  // Three traffic lines plus the newly sent one make four; the new event line is filtered out.
  EXPECT_EQ(memo->document()->blockCount(), 4);
  EXPECT_EQ(colourOf(3), sent);
  f.memo.SetShowing(ui::Memo::Shown::All);
  f.memo.SetShowTimes(true);
  w.FlushNow();
  // With times on, each shown line starts with hh:mm:ss.mmm and a space.
  const QRegularExpression timed("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} Send:7e01$");
  EXPECT_TRUE(timed.match(memo->document()->findBlockByNumber(1).text()).hasMatch())
      << memo->document()->findBlockByNumber(1).text().toStdString();
  EXPECT_EQ(f.memo.Line(1), "Send:7e01");  // the model's line (and the saved log) keeps no time
  f.memo.Clear();
  w.FlushNow();
  EXPECT_TRUE(memo->toPlainText().isEmpty());
  // Seven lines were cleared: the three first appended, the two added after the window was built,
  // and the two added while filtered.
  EXPECT_TRUE(memo->placeholderText().contains("7 line(s) cleared")) << memo->placeholderText().toStdString();
  ASSERT_TRUE(f.memo.UndoClear());
  w.FlushNow();
  EXPECT_EQ(memo->document()->blockCount(), 7);
}

TEST_F(WindowTest, typedGridTextGoesThroughTheHandlerAndTheCorrectionShowsAtOnce) {
  std::vector<std::pair<int, int>> selected;
  std::vector<std::string> edited;
  f.grid.OnSelectCell = [&](int col, int row) {
    selected.emplace_back(col, row);
    // Only column 3 can be edited; the other columns refuse typing.
    f.grid.SetEditing(col == 3);
    return true;
  };
  // Keeps at most three characters, as the equipment grid does with its one-byte numbers.
  f.grid.OnSetEditText = [&](int col, int row, const std::string& t) {
    edited.push_back(t);
    // Text longer than three characters is cut back in the model, and the editor must show the
    // shorter text at once.
    if (t.size() > 3) f.grid.SetCell(col, row, t.substr(0, 3));
  };
  gui::Window w(f.main);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto* grid = Find<gui::GridView>(w, f.grid);
  // The view leaves out the title row, so model row r is view row r-1.
  auto cell = [&](int col, int row) { return grid->visualRect(grid->model()->index(row - 1, col)).center(); };

  // A cell whose handler leaves editing off takes no typing.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell(1, 1));
  // With editing off, typing opens no editor and leaves the cell unchanged.
  QTest::keyClick(grid, 'x');
  EXPECT_EQ(grid->Editor(), nullptr);
  EXPECT_EQ(f.grid.Cell(1, 1), "");

  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell(3, 2));
  ASSERT_EQ(selected.size(), 2u);
  // The second entry, because the first click was recorded as entry 0.
  EXPECT_EQ(selected[1], std::make_pair(3, 2));
  EXPECT_EQ(f.grid.SelectedRow(), 2);
  // A key typed on the grid opens the editor and puts that key in it.
  QTest::keyClick(grid, 'a');
  QLineEdit* ed = grid->Editor();
  ASSERT_NE(ed, nullptr);
  QTest::keyClicks(ed, "bcd");
  EXPECT_EQ(ed->text(), "abc");
  // "abce" reaches the handler and is cut back to "abc", so the editor keeps "abc".
  QTest::keyClicks(ed, "e");
  EXPECT_EQ(ed->text(), "abc");
  // The handler sees every text typed, including the over-long "abcd" and "abce", before each is
  // corrected.
  EXPECT_EQ(edited, (std::vector<std::string>{"a", "ab", "abc", "abcd", "abce"}));
  EXPECT_EQ(f.grid.Cell(3, 2), "abc");
  QTest::keyClick(ed, Qt::Key_Return);
  EXPECT_EQ(grid->model()->index(1, 3).data().toString(), "abc");

  // The model switching editing off closes an open editor.
  // A click on the selected cell opens its editor once it is not a double click.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell(3, 2));
  // The editor opens only after the double-click interval has passed, so the test waits for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor() != nullptr; }, 2000));
  EXPECT_EQ(grid->Editor()->text(), "abc");
  // The model turning editing off from another thread has to close the open editor once the change
  // is taken.
  std::thread([&] { f.grid.SetEditing(false); }).join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor() == nullptr; }, 2000));
}

TEST_F(WindowTest, arrowKeysSelectThroughTheHandlerAndMaskedCellsKeepTheirBlanks) {
  std::vector<std::pair<int, int>> selected;
  std::vector<std::string> edited;
  f.grid.OnSelectCell = [&](int col, int row) {
    selected.emplace_back(col, row);
    f.grid.SetEditing(col == 3);
    return true;
  };
  // Column 3 gets the dotted four-group mask; an empty string leaves the other columns without a
  // mask.
  f.grid.OnGetEditMask = [](int col, int) { return col == 3 ? std::string("!000\\.000\\.000\\.000") : std::string(); };
  f.grid.OnSetEditText = [&](int, int, const std::string& t) { edited.push_back(t); };
  gui::Window w(f.main);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto* grid = Find<gui::GridView>(w, f.grid);
  // View row 0, column 2 is model cell (2,1): it is selected first, then Right moves to (3,1) and
  // Down to (3,2).
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 2)).center());
  QTest::keyClick(grid, Qt::Key_Right);
  QTest::keyClick(grid, Qt::Key_Down);
  ASSERT_EQ(selected.size(), 3u);
  EXPECT_EQ(selected[1], std::make_pair(3, 1));
  EXPECT_EQ(selected[2], std::make_pair(3, 2));
  QTest::keyClick(grid, '1');
  ASSERT_NE(grid->Editor(), nullptr);
  QTest::keyClicks(grid->Editor(), "92");
  ASSERT_FALSE(edited.empty());
  // The handler gets the masked text, blanks included, after "192" is typed.
  EXPECT_EQ(edited.back(), "192.   .   .   ");
  // A group typed short is held with leading blanks; the editor keeps the typing where it is.
  grid->Editor()->setCursorPosition(4);
  QTest::keyClicks(grid->Editor(), "1");
  EXPECT_EQ(edited.back(), "192.  1.   .   ");
  QTest::keyClicks(grid->Editor(), "0");
  // The handler gets " 10" held right-aligned in its group, while the editor shows "10 " where it
  // was typed.
  EXPECT_EQ(edited.back(), "192. 10.   .   ");
  EXPECT_EQ(grid->Editor()->displayText(), "192.10 .   .   ");
}

TEST_F(WindowTest, doubleClickReportsTheCellSelectsOnceAndOpensNoEditor) {
  std::vector<std::pair<int, int>> clicked;
  int selections = 0;
  f.grid.OnSelectCell = [&](int col, int) {
    ++selections;
    f.grid.SetEditing(col == 3);
    return true;
  };
  f.grid.OnDblClick = [&](int col, int row) { clicked.emplace_back(col, row); };
  gui::Window w(f.main);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto* grid = Find<gui::GridView>(w, f.grid);
  const QPoint at = grid->visualRect(grid->model()->index(2, 3)).center();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
  ASSERT_EQ(selections, 1);
  // What a screen delivers for a double click: press, release, press, double click, release.
  ulong ts = 1'000'000;
  auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
    QMouseEvent e(type, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton, held, {});
    e.setTimestamp(ts += 50);
    QApplication::sendEvent(grid->viewport(), &e);
  };
  send(QEvent::MouseButtonPress, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  send(QEvent::MouseButtonPress, Qt::LeftButton);
  send(QEvent::MouseButtonDblClick, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  // Only the first press selects; the second press and the double click do not select again.
  EXPECT_EQ(selections, 2);  // the first press of the double click only
  ASSERT_EQ(clicked.size(), 1u);
  // View row 2 is model row 3.
  EXPECT_EQ(clicked[0], std::make_pair(3, 3));
  // A click on the selected cell opens the editor only after the double-click interval, so the
  // test waits beyond it to see that none opens.
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  EXPECT_EQ(grid->Editor(), nullptr);
}

TEST_F(WindowTest, ownerDrawnCellsShowTheHandlersColourAndNoText) {
  f.grid.OnDrawCell = [&](int col, int row) {
    ui::CellStyle s;
    if (col == 2 && row > 0) {
      const std::string t = f.grid.Cell(col, row);
      // Empty or "0" is green and any other text is red; the empty text keeps any text from being
      // drawn.
      s.background = t.empty() || t == "0" ? ui::Rgb{0, 128, 0} : ui::Rgb{255, 0, 0};
      s.text = "";
    }
    return s;
  };
  f.grid.SetCell(2, 1, "1");
  f.grid.SetCell(2, 2, "0");
  gui::Window w(f.main);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto* grid = Find<gui::GridView>(w, f.grid);
  const QImage shot = grid->viewport()->grab().toImage();
  auto uniform = [&](int viewRow) {
    // The rectangle is shrunk by 3 pixels so the grid lines are not sampled.
    const QRect r = grid->visualRect(grid->model()->index(viewRow, 2)).adjusted(3, 3, -3, -3);
    const QColor first = shot.pixelColor(r.topLeft());
    for (int y = r.top(); y <= r.bottom(); y += 2)
      for (int x = r.left(); x <= r.right(); x += 2)
        if (shot.pixelColor(x, y) != first) return QColor();
    return first;
  };
  // View row 0 holds model (2,1) = "1", which is red.
  EXPECT_EQ(uniform(0), QColor(255, 0, 0));
  EXPECT_EQ(uniform(1), QColor(0, 128, 0));
  EXPECT_EQ(uniform(2), QColor(0, 128, 0));  // empty text counts as no fault
}

TEST_F(WindowTest, radioClickTurnsTheSiblingOffAndRunsTheSharedHandlerOnce) {
  int clicks = 0;
  // Both buttons count into the same counter, so a click that ran both handlers would show as 2.
  f.pc.OnClick.Set([&] { ++clicks; });
  f.modem.OnClick.Set([&] { ++clicks; });
  gui::Window w(f.main);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto* modem = Find<QRadioButton>(w, f.modem);
  auto* pc = Find<QRadioButton>(w, f.pc);
  QTest::mouseClick(modem, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  // The model is updated during the click itself, before any flush.
  EXPECT_TRUE(f.modem.Checked());
  EXPECT_FALSE(f.pc.Checked());
  w.FlushNow();
  EXPECT_TRUE(modem->isChecked());
  EXPECT_FALSE(pc->isChecked());
  // Clicking a button that is already checked changes nothing and runs no handler.
  QTest::mouseClick(modem, Qt::LeftButton);  // already checked: nothing happens
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(modem->isChecked());
}

TEST_F(WindowTest, editCountsItsLimitInGbkBytesAndLeavingItRunsExit) {
  int exits = 0;
  f.station.OnExit.Set([&] { ++exits; });
  gui::Window w(f.main);
  w.show();
  // Focus changes take effect only in the active window, so the window is activated before the
  // focus is moved.
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  auto* station = Find<QLineEdit>(w, f.station);
  station->setFocus();
  for (const char* c : {"中", "文", "字"})
    QTest::sendKeyEvent(QTest::Click, station, Qt::Key_unknown, QString::fromUtf8(c), {});
  // Each Chinese character is two GBK bytes: after two of them the four-byte limit is full and the
  // third is refused.
  EXPECT_EQ(f.station.Text(), "中文");  // two bytes each: the third does not fit in four
  QTest::keyClicks(station, "x");
  // One more byte would make five, so the 'x' is refused too.
  EXPECT_EQ(f.station.Text(), "中文");
  EXPECT_EQ(exits, 0);
  // Moving the focus to the other edit is what runs OnExit.
  Find<QLineEdit>(w, f.other)->setFocus();
  EXPECT_EQ(exits, 1);
  // The model's text shows in the field.
  f.station.SetText("FFFF");
  w.FlushNow();
  EXPECT_EQ(station->text(), "FFFF");
}

TEST_F(WindowTest, memoMenuRunsItsItemsAndTheModelSelectsAndCopies) {
  int cleared = 0, dbl = 0;
  f.clearAll.OnClick.Set([&] { ++cleared; });
  f.selectAll.OnClick.Set([&] { f.memo.SelectAll(); });
  f.copy.OnClick.Set([&] { f.memo.CopySelection(); });
  f.memo.OnDblClick.Set([&] { ++dbl; });
  f.memo.SetLines({"PCLink: Select correct serial communication port.", "second line"});
  gui::Window w(f.main);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto* memo = Find<QPlainTextEdit>(w, f.memo);
  const QList<QAction*> actions = memo->actions();
  // One action per menu item, in the order the items were added to the menu.
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), "内容全部清除");
  EXPECT_EQ(actions[1]->shortcut(), QKeySequence("Ctrl+A"));
  actions[0]->trigger();
  EXPECT_EQ(cleared, 1);
  actions[1]->trigger();
  actions[2]->trigger();
  w.FlushNow();
  EXPECT_EQ(memo->textCursor().selectedText(),
            QString("PCLink: Select correct serial communication port.") + QChar::ParagraphSeparator + "second line");
  EXPECT_EQ(QApplication::clipboard()->text(), "PCLink: Select correct serial communication port.\nsecond line");
  f.clearAll.SetEnabled(false);
  w.FlushNow();
  EXPECT_FALSE(actions[0]->isEnabled());
  QTest::mouseDClick(memo->viewport(), Qt::LeftButton);
  EXPECT_EQ(dbl, 1);
}

TEST_F(WindowTest, timerTicksOnTheGuiThreadWhileEnabled) {
  ui::Timer timer{"STimer"};
  // Interval 5 is small enough for several ticks within the wait.
  timer.SetInterval(5);
  std::atomic<int> ticks{0};
  std::atomic<bool> offThread{false};
  const auto gui = std::this_thread::get_id();
  timer.OnTimer.Set([&] {
    if (std::this_thread::get_id() != gui) offThread = true;
    ++ticks;
  });
  gui::Window w(f.main);
  // The timer is bound without the window being shown.
  w.BindTimer(timer);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 2000));
  // The timer is disabled from another thread, and FlushNow applies that on the GUI thread.
  std::thread([&] { timer.SetEnabled(false); }).join();
  w.FlushNow();
  const int stopped = ticks;
  // 50 ms would hold several ticks at an interval of 5, so an unchanged count shows the timer
  // stopped.
  QTest::qWait(50);
  EXPECT_EQ(ticks, stopped);
  EXPECT_FALSE(offThread);
}

TEST_F(WindowTest, anErrorEscapingAHandlerIsShownOnceAndTheWindowGoesOn) {
  int runs = 0;
  f.get.OnClick.Set([&] {
    ++runs;
    throw std::runtime_error("port busy");
  });
  // A failing timer handler keeps failing while the first box is open.
  ui::Timer timer{"T"};
  timer.SetInterval(5);
  std::atomic<int> ticks{0};
  timer.OnTimer.Set([&] {
    if (++ticks > 1) throw std::runtime_error("tick failed");
  });
  gui::Window w(f.main);
  w.show();
  QString shown;
  int boxes = 0;
  // click() below blocks while the message box is open, so this zero-delay callback runs inside
  // the box's own event loop and can inspect and close it.
  QTimer::singleShot(0, [&] {
    (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 2000);
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      w.BindTimer(timer);
      (void)QTest::qWaitFor([&] { return ticks > 5; }, 2000);
      // Counts the message boxes showing while the timer keeps throwing; the test expects exactly
      // one.
      for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(top) && top->isVisible()) ++boxes;
      // The timer is stopped and the change flushed before the box is accepted, so no further tick
      // fails after the box closes.
      timer.SetEnabled(false);
      w.FlushNow();
      box->accept();
    }
  });
  Find<QPushButton>(w, f.get)->click();
  EXPECT_EQ(shown, "port busy");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(boxes, 1);
  // After the box is gone, the window still takes model changes.
  f.get.SetCaption("again");
  w.FlushNow();
  EXPECT_EQ(Find<QPushButton>(w, f.get)->text(), "again");
}

TEST(MainWindow, rendersTheRealMainFormWithItsPagesGridsAndHiddenControls) {
  ui::MainForm form;
  gui::Window w(form.Main);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.windowTitle(), "直放站OMT-V01.17");
  EXPECT_EQ(w.size(), QSize(1136, 780));
  auto* pages = Find<QTabWidget>(w, form.PageControl1);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->count(), form.PageControl1.PageCount());
  EXPECT_EQ(pages->tabText(0).toStdString(), form.OMT_EqWG.Caption());
  // Every control of the tree has its widget, named after it.
  for (const ui::Control* c : {static_cast<ui::Control*>(&form.Eqip_Info), static_cast<ui::Control*>(&form.RT_Alarm),
                               static_cast<ui::Control*>(&form.ComState), static_cast<ui::Control*>(&form.Memo1),
                               static_cast<ui::Control*>(&form.StatusBar1), static_cast<ui::Control*>(&form.Image1)}) {
    QWidget* widget = w.WidgetOf(*c);
    ASSERT_NE(widget, nullptr) << c->Name();
    EXPECT_EQ(widget->objectName().toStdString(), c->Name());
  }
  auto* grid = Find<gui::GridView>(w, form.Eqip_Info);
  EXPECT_EQ(grid->model()->columnCount(), form.Eqip_Info.ColCount());
  EXPECT_EQ(grid->columnWidth(0), form.Eqip_Info.ColWidth(0));
  EXPECT_FALSE(grid->isEnabled());
  EXPECT_FALSE(Find<QWidget>(w, form.TestMode)->isVisibleTo(&w));
  auto* state = Find<QGroupBox>(w, form.ComState);
  const auto items = state->findChildren<QRadioButton*>();
  ASSERT_EQ(items.size(), 2);
  EXPECT_TRUE(items[1]->isChecked());
  // The console hides tabs from its own threads too.
  std::thread([&] { form.TabSheet9.SetTabVisible(false); }).join();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !pages->isTabVisible(pages->indexOf(Find<QWidget>(w, form.TabSheet9))); }, 2000));
  // The message pane fills its page beside the parameter pages without overlapping them.
  const QRect memo(Find<QWidget>(w, form.Memo1)->mapTo(&w, QPoint()), Find<QWidget>(w, form.Memo1)->size());
  const QRect left(Find<QWidget>(w, form.Panel2)->mapTo(&w, QPoint()), Find<QWidget>(w, form.Panel2)->size());
  EXPECT_FALSE(memo.intersects(left));
  EXPECT_GT(memo.width(), 300);
}

TEST(MainWindow, intervalArrowsChangeTheFieldAndATypedDigitIsHeldWithALeadingBlank) {
  ui::MainForm form;
  form.QryRTI_Interv.SetEnabled(true);
  // Page 3 is made active before the window is built, so the window opens on it.
  form.PageControl1.SetActivePageIndex(3);  // the real-time page
  gui::Window w(form.Main);
  w.show();
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  auto* field = Find<QLineEdit>(w, form.QryRTI_Interv);
  ASSERT_NE(field, nullptr);
  // A single digit is held with a leading blank in the two-character field.
  EXPECT_EQ(field->displayText(), " 3");
  const auto arrows = Find<QWidget>(w, form.UpDown5)->findChildren<QToolButton*>();
  ASSERT_EQ(arrows.size(), 2);
  QTest::mouseClick(arrows[0], Qt::LeftButton);
  // The up arrow changes the model's text during the click; the field shows it after the flush.
  EXPECT_EQ(form.QryRTI_Interv.Text(), " 4");
  w.FlushNow();
  EXPECT_EQ(field->displayText(), " 4");
  for (int i = 0; i < 5; ++i) QTest::mouseClick(arrows[1], Qt::LeftButton);
  // Five clicks down from 4 stop at 1.
  EXPECT_EQ(form.UpDown5.Position(), 1);
  w.FlushNow();
  EXPECT_EQ(field->displayText(), " 1");

  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, "5");
  EXPECT_EQ(form.QryRTI_Interv.Text(), " 5");
  EXPECT_EQ(form.UpDown5.Position(), 5);
  w.FlushNow();
  // The digit stays where it was typed while the field has the focus, so a second one follows it.
  EXPECT_EQ(field->displayText(), "5 ");
  QTest::keyClicks(field, "1");
  EXPECT_EQ(form.QryRTI_Interv.Text(), "51");
  // 51 lies past the range, so the position keeps its last value 5 while the text becomes "51".
  EXPECT_EQ(form.UpDown5.Position(), 5);  // 51 is past the range
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(form.QryRTI_Interv.Text(), " 5");
  Find<QLineEdit>(w, form.nStation)->setFocus();
  // Once the focus leaves, the field shows the model's " 5" with its leading blank.
  EXPECT_EQ(field->displayText(), " 5");
}

// The serial-number counter and the save length are digit fields: a letter typed is refused.
TEST(MainWindow, serialNumberAndSaveLengthTakeDigitsOnly) {
  ui::MainForm form;
  form.PageControl1.SetActivePageIndex(5);  // factory tools
  form.PageControl3.SetActivePageIndex(0);  // firmware download
  // Made visible so the field can take the focus and the typing.
  form.SaveLenth.SetVisible(true);
  form.PrdctSN_2.SetText("041");
  gui::Window w(form.Main);
  w.show();
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  struct Case {
    ui::Edit* edit;
    const char* qtMask;
    const char* typed;
    const char* text;
  } cases[] = {{&form.PrdctSN_2, "000", "7x42", "742"}, {&form.SaveLenth, "00000", "1a0000", "10000"}};
  for (const Case& c : cases) {
    auto* field = Find<QLineEdit>(w, *c.edit);
    ASSERT_NE(field, nullptr) << c.edit->Name();
    EXPECT_EQ(field->inputMask().toStdString(), c.qtMask) << c.edit->Name();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, c.typed);
    EXPECT_EQ(c.edit->Text(), c.text) << c.edit->Name();
  }
}

TEST(ModalForm, dialogReturnsTheResultItsButtonsSetOrCancelWhenClosed) {
  ui::Form dialog{"Dialog", "Select"};
  ui::Button ok{"OKBtn", "确认"}, cancel{"CancelBtn", "取消"};
  dialog.SetBounds({0, 0, 314, 251});
  dialog.Add(ok);
  ok.SetBounds({55, 216, 75, 25});
  ok.SetDefault(true);
  dialog.Add(cancel);
  cancel.SetBounds({195, 216, 75, 25});
  cancel.SetCancel(true);
  ok.OnClick.Set([&] { dialog.SetModalResult(ui::Form::Ok); });
  cancel.OnClick.Set([&] { dialog.SetModalResult(ui::Form::Cancel); });
  struct Case {
    const char* how;
    int expected;
  } cases[] = {{"enter", ui::Form::Ok}, {"escape", ui::Form::Cancel}, {"close", ui::Form::Cancel}};
  for (const Case& c : cases) {
    // ShowModalForm blocks in the dialog's loop, so this zero-delay callback runs inside it and
    // acts on the shown dialog; c is still in scope when it runs.
    QTimer::singleShot(0, [&] {
      (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 2000);
      QWidget* shown = QApplication::activeModalWidget();
      if (!shown) return;
      const std::string how = c.how;
      // Return presses the default OK button, Escape the cancel button, and closing the window
      // sets Cancel as well.
      if (how == "enter") QTest::keyClick(shown, Qt::Key_Return);
      if (how == "escape") QTest::keyClick(shown, Qt::Key_Escape);
      if (how == "close") shown->close();
    });
    gui::ShowModalForm(dialog, nullptr);
    EXPECT_EQ(dialog.ModalResult(), c.expected) << c.how;
  }
}

TEST(ModalForm, commandStyleDialogKeepsItsDesignedSize) {
  ui::Tdl_CmStyleSel dlg;
  QSize fixedMin, fixedMax, afterResize;
  // The callback runs inside the modal loop, records the fixed sizes and then tries a resize.
  QTimer::singleShot(0, [&] {
    (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 2000);
    QWidget* shown = QApplication::activeModalWidget();
    if (!shown) return;
    fixedMin = shown->minimumSize();
    fixedMax = shown->maximumSize();
    shown->resize(600, 400);
    afterResize = shown->size();
    shown->close();
  });
  gui::ShowModalForm(dlg.Dialog, nullptr);
  EXPECT_EQ(fixedMin, QSize(314, 251));
  EXPECT_EQ(fixedMax, QSize(314, 251));
  // Minimum and maximum are both the designed size, so the resize cannot change it.
  EXPECT_EQ(afterResize, QSize(314, 251));
  // Closing the dialog without a button leaves the result at Cancel.
  EXPECT_EQ(dlg.Dialog.ModalResult(), ui::Form::Cancel);
}
