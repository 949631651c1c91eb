#include <gtest/gtest.h>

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
