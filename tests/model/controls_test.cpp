#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include "console/model/main_form.h"

using namespace omt::ui;

TEST(Controls, radioGroupRunsItsHandlerOnlyWhenTheItemChanges) {
  RadioGroup g{"g"};
  g.SetItems({"On", "Off"});
  int clicks = 0;
  g.OnClick.Set([&] { ++clicks; });
  g.SetItemIndex(1);
  g.SetItemIndex(1);
  g.SetItemIndex(0);
  g.SetItemIndex(5);  // out of range: nothing selected
  EXPECT_EQ(clicks, 3);
  EXPECT_EQ(g.ItemIndex(), -1);
}

TEST(Controls, comboBoxSelectsSilentlyByCodeAndLoudlyByChoice) {
  ComboBox c{"c"};
  c.SetItems({"/dev/ttyS0", "/dev/ttyUSB0"});
  int changes = 0;
  c.OnChange.Set([&] { ++changes; });
  c.SetItemIndex(1);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(c.Text(), "/dev/ttyUSB0");
  c.Choose(0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(c.Text(), "/dev/ttyS0");
  c.ClearItems();
  EXPECT_EQ(c.ItemIndex(), -1);
}

TEST(Controls, checkBoxAndEditEventsFollowStateChanges) {
  CheckBox b{"b"};
  Edit e{"e"};
  int clicks = 0, changes = 0;
  b.OnClick.Set([&] { ++clicks; });
  e.OnChange.Set([&] { ++changes; });
  b.SetChecked(true);
  b.SetChecked(true);
  b.SetChecked(false);
  e.SetText("FFFFFFFF");
  e.SetText("FFFFFFFF");
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(changes, 1);
}

TEST(Controls, gridIgnoresCellsOutsideAndNotifiesChangedCells) {
  StringGrid g{"g"};
  g.SetSize(4, 3);
  std::vector<Change> seen;
  g.Subscribe([&](const Change& c) { seen.push_back(c); });
  g.SetCell(2, 1, "On");
  g.SetCell(2, 1, "On");
  g.SetCell(9, 9, "x");
  g.SetCell(-1, 0, "x");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].prop, Prop::Cell);
  EXPECT_EQ(seen[0].a, 1);
  EXPECT_EQ(seen[0].b, 2);
  EXPECT_EQ(g.Cell(2, 1), "On");
  EXPECT_EQ(g.Cell(9, 9), "");
  g.SetRowCount(2);
  EXPECT_EQ(g.Cell(2, 1), "On");
  g.SetRowCount(1);
  EXPECT_EQ(g.Cell(2, 1), "");
}

TEST(Controls, memoTakesLinesFromManyThreads) {
  Memo m{"m"};
  size_t notified = 0;
  std::mutex mu;
  m.Subscribe([&](const Change&) {
    std::lock_guard lock(mu);
    ++notified;
  });
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&m, t] {
      for (int i = 0; i < 250; ++i) m.Append(std::to_string(t) + ":" + std::to_string(i));
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(m.LineCount(), 1000u);
  EXPECT_EQ(notified, 1000u);
  EXPECT_EQ(m.LinesFrom(998).size(), 2u);
}

TEST(Controls, memoKeepsItsNewestLinesAndPositionsRunOn) {
  Memo m{"m"};
  std::vector<int> notices;
  m.Subscribe([&](const Change& c) { notices.push_back(c.a); });
  const size_t total = Memo::kKeptLines + 5;
  for (size_t i = 0; i < total; ++i) m.Append(std::to_string(i));
  EXPECT_EQ(m.Lines().size(), Memo::kKeptLines);
  EXPECT_EQ(m.Lines().front(), "5");
  EXPECT_EQ(m.Lines().back(), std::to_string(total - 1));
  // Positions keep counting, so a listener reads the line its notice names.
  EXPECT_EQ(m.LineCount(), total);
  EXPECT_EQ(m.FirstKept(), 5u);
  EXPECT_EQ(notices.back(), static_cast<int>(total - 1));
  EXPECT_EQ(m.Line(total - 1), std::to_string(total - 1));
  EXPECT_EQ(m.Line(5), "5");
  EXPECT_EQ(m.Line(4), "");
  // A reader behind the dropped lines resumes at the oldest kept one.
  size_t next = 0;
  const auto behind = m.LinesFrom(2, &next);
  ASSERT_EQ(behind.size(), Memo::kKeptLines);
  EXPECT_EQ(behind.front(), "5");
  EXPECT_EQ(next, total);
  EXPECT_EQ(m.LinesFrom(total - 2), (std::vector<std::string>{std::to_string(total - 2), std::to_string(total - 1)}));
  m.Clear();
  m.Append("again");
  EXPECT_EQ(m.LineCount(), 1u);
  EXPECT_EQ(m.Line(0), "again");
  // Lines set at once are bounded too, the newest kept.
  m.SetLines(std::vector<std::string>(Memo::kKeptLines + 1, "x"));
  EXPECT_EQ(m.Lines().size(), Memo::kKeptLines);
  // An undone clear keeps the bound: the newest lines win, those that came after the clear last.
  m.Clear();
  m.Append("after 1", omt::TrafficKind::Sent);
  m.Append("after 2");
  ASSERT_TRUE(m.UndoClear());
  EXPECT_EQ(m.LineCount(), Memo::kKeptLines);
  EXPECT_EQ(m.Line(Memo::kKeptLines - 2), "after 1");
  EXPECT_EQ(m.EntriesFrom(Memo::kKeptLines - 2)[0].traffic, omt::TrafficKind::Sent);
  EXPECT_EQ(m.Line(Memo::kKeptLines - 1), "after 2");
  EXPECT_EQ(m.ClearedCount(), 0u);
  EXPECT_FALSE(m.UndoClear());
}

TEST(Controls, mainFormStartsWithTheLinkOffAndWatchStopDisabled) {
  MainForm f;
  EXPECT_EQ(f.ComState.ItemIndex(), 1);
  EXPECT_EQ(f.Modify_BPS.ItemIndex(), 3);
  EXPECT_EQ(f.Modify_BPS.ItemCount(), 8);
  EXPECT_FALSE(f.StopComWatch.Enabled());
  EXPECT_EQ(f.Main.Caption(), "直放站OMT-V01.17");
  ASSERT_NE(f.prompts, nullptr);
  EXPECT_EQ(f.prompts->Ask("q", "t", Buttons::YesNo, Icon::Question), Answer::Yes);
}

TEST(EditMask, bangMaskHoldsTypedCharactersAtTheEndOfEachRunOfSlots) {
  struct Case {
    const char* mask;
    const char* text;
    const char* held;
  } cases[] = {
      {"!09;1;_", "5 ", " 5"},  // typed from the left, as an editor gives it
      {"!09;1;_", "5", " 5"},   // a number written by code
      {"!09;1;_", " 3", " 3"},
      {"!09;1;_", "12", "12"},
      {"!09;1;_", "  ", "  "},
      {"!09;1;_", "", "  "},
      {"!000\\.000\\.000\\.000", "192.1  .1 0.   ", "192.  1. 10.   "},
      {"!000\\.000\\.000\\.000", "   .   .   .   ", "   .   .   .   "},
      {"!000\\.000\\.000\\.000", "1.2", "1.2"},  // not the mask's shape: left alone
      {"!99/99;0;_", "1 2 ", " 1 2"},            // literals left out of the text
      {"00000;1;_", "2    ", "2    "},           // no '!': kept as typed
      {"000;1;_", "7", "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(HeldMaskText(c.mask, c.text), c.held) << c.mask << " [" << c.text << "]";

  Edit interval{"interval"};
  interval.SetEditMask("!09;1;_");
  interval.SetText("5 ");
  EXPECT_EQ(interval.Text(), " 5");
}

TEST(Controls, upDownArrowsWriteTheEditAndTypedNumbersMoveTheArrows) {
  Edit e{"e"};
  e.SetEditMask("!09;1;_");
  UpDown u{"u"};
  u.SetRange(1, 12);
  u.SetPosition(3);
  u.SetAssociate(&e);
  int clicks = 0;
  u.OnClick.Set([&] { ++clicks; });

  u.Press(+1);
  EXPECT_EQ(u.Position(), 4);
  EXPECT_EQ(e.Text(), " 4");
  for (int i = 0; i < 5; ++i) u.Press(-1);
  EXPECT_EQ(u.Position(), 1);  // the range stops it
  EXPECT_EQ(e.Text(), " 1");
  EXPECT_EQ(clicks, 6);

  // Typed text that reads as a number in the range moves the arrows and stays as typed.
  struct Typed {
    const char* text;
    int position;
  } typed[] = {{"7 ", 7}, {"12", 12}, {"0 ", 12}, {"13", 12}, {"  ", 12}, {"x1", 12}, {"09", 9}};
  for (const Typed& t : typed) {
    e.SetText(t.text);
    EXPECT_EQ(u.Position(), t.position) << t.text;
  }
  EXPECT_EQ(e.Text(), "09");
  // Text that did not read gives way to the position at the next press, even at the range's end.
  e.SetText("0 ");
  u.Press(-1);
  EXPECT_EQ(e.Text(), " 8");
  u.SetPosition(12);
  e.SetText("13");
  u.Press(+1);
  EXPECT_EQ(e.Text(), "12");
  // Setting the position by code shows it too.
  u.SetPosition(6);
  EXPECT_EQ(e.Text(), " 6");
}

// Every spinner of the main form drives its edit, and its edit drives it, within its range.
TEST(Controls, everyUpDownOfTheMainFormIsBoundToItsEdit) {
  MainForm f;
  std::vector<UpDown*> spinners;
  std::function<void(Control&)> walk = [&](Control& c) {
    if (auto* u = dynamic_cast<UpDown*>(&c)) spinners.push_back(u);
    for (Control* child : c.Children()) walk(*child);
  };
  walk(f.Main);
  std::set<std::string> names;
  for (UpDown* u : spinners) names.insert(u->Name());
  for (const char* n :
       {"UpDown5", "UpDown1", "DnDown1", "T485_UpDn", "T_WrAUpDn", "M485_UpDn", "UpDown2", "UpDown3", "UpDown4"})
    EXPECT_TRUE(names.count(n)) << n;
  auto reads = [](const Edit& e) {
    const std::string t = e.Text();
    return std::atoi(t.c_str());
  };
  for (UpDown* u : spinners) {
    Edit* e = u->Associate();
    ASSERT_NE(e, nullptr) << u->Name();
    u->SetPosition(u->Min());
    u->Press(-1);
    EXPECT_EQ(u->Position(), u->Min()) << u->Name();
    EXPECT_EQ(reads(*e), u->Min()) << u->Name();
    u->Press(+1);
    EXPECT_EQ(reads(*e), u->Min() + 1) << u->Name();
    e->SetText(std::to_string(u->Max()));
    EXPECT_EQ(u->Position(), u->Max()) << u->Name();
    e->SetText(std::to_string(u->Max() + 1));
    EXPECT_EQ(u->Position(), u->Max()) << u->Name();
  }
  // The ranges and starting positions the pages are designed with.
  EXPECT_EQ(std::make_pair(f.UpDown5.Min(), f.UpDown5.Max()), std::make_pair(1, 12));
  EXPECT_EQ(std::make_pair(f.T_WrAUpDn.Min(), f.T_WrAUpDn.Max()), std::make_pair(0, 32));
  EXPECT_EQ(std::make_pair(f.UpDown3.Min(), f.UpDown3.Max()), std::make_pair(13, 33));
  EXPECT_EQ(MainForm().MaskEdit1.Text(), "13");
  EXPECT_EQ(MainForm().QryRTI_Interv.Text(), " 3");
}
