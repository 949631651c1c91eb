// The command-index table reader and the active list it fills: alarm twins, ranges, rejections with
// the line the operator is told, merge mode, the full list, and the model defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models_test_util.h"

using namespace omt;
using namespace omt::defs;
using namespace omt::defs::models_test;
using IdList = std::vector<uint16_t>;

TEST(CommandIndex, anAlarmEnableBringsItsStatusTwinButAStatusIdCannotBeNamed) {
  const ParaDefStore& store = MenuStore();
  ParaList list;
  ASSERT_TRUE(LoadText("[CMD INDEX]\n0x0205\n0x0201~0x0202\nEND\n", store, list).ok);
  EXPECT_EQ(Ids(list), (IdList{0x0205, 0x0305, 0x0201, 0x0301, 0x0202, 0x0302}));
  EXPECT_EQ(list[1].def, list[0].def);
  EXPECT_EQ(list[1].def, store.Find(0x0205));
  EXPECT_EQ(list[5].def, store.Find(0x0202));

  Loaded r = LoadText("[CMD INDEX]\n0x0002\n0x0305\nEND\n", store, list);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.line, 3);
  EXPECT_EQ(Ids(list), IdList{0x0002});  // replace mode emptied the list first
}

TEST(CommandIndex, rangesNameTwoToThirtyOneIdsAndABadRangeAddsNothing) {
  struct Case {
    const char* range;
    bool ok;
    size_t added;
  };
  const Case cases[] = {
      {"0x0410~0x0411", true, 2},  {"0x0410~0x042E", true, 31},  // end = start + 30
      {"0x0410~0x042F", false, 0}, {"0x0410~0x0410", false, 0},  // start + 31; start == end
      {"0x0411~0x0410", false, 0}, {"0x0410-0x0411", false, 0},  // end below start; no '~'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    ParaList list;
    Loaded r = LoadText("[CMD INDEX]\n0x0002\n" + std::string(c.range) + " ; channels\nEND\n", MenuStore(), list);
    EXPECT_EQ(r.ok, c.ok) << r.reason;
    ASSERT_EQ(list.Count(), 1 + c.added);
    for (size_t i = 0; i < c.added; ++i) EXPECT_EQ(list[1 + i].id, 0x0410 + i);
    if (!c.ok) {
      EXPECT_EQ(r.line, 3);
    }
  }
}

TEST(CommandIndex, aRangeStartingAbove0x0FFFIsRejectedBeforeAnyLookup) {
  // A store that does define 0x1000 and 0x1001, so only the bound can reject the range.
  auto store = std::make_unique<ParaDefStore>(MenuStore());
  store->records[static_cast<size_t>(store->Find(0x0700))].id = 0x1000;
  store->records[static_cast<size_t>(store->Find(0x0701))].id = 0x1001;
  ParaList list;
  Loaded r = LoadText("[CMD INDEX]\n0x1000~0x1001\nEND\n", *store, list);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.line, 2);
  EXPECT_EQ(list.Count(), 0u);
  // A single ID has no such bound.
  EXPECT_TRUE(LoadText("[CMD INDEX]\n0x1000\nEND\n", *store, list).ok);
  EXPECT_EQ(Ids(list), IdList{0x1000});
}

TEST(CommandIndex, rejectedTablesTellThePhysicalLineWhereReadingStopped) {
  struct Case {
    const char* what;
    std::string text;
    int line;
  };
  std::string tooLong = "[CMD INDEX]\n";
  for (int i = 0; i < 1998; ++i) tooLong += "0x0002\n";
  tooLong += "END\n";  // physical line 2000
  const Case cases[] = {
      {"empty file", "", 0},
      {"first line not the header", "; model\n\nCMD INDEX\n0x0002\nEND\n", 3},
      {"header after an ID", "0x0002\n[CMD INDEX]\nEND\n", 1},
      {"no END", "[CMD INDEX]\n0x0002\n; the end is missing\n", 3},
      {"no END, no newline", "[CMD INDEX]\r\n0x0002", 2},
      {"five digits", "[CMD INDEX]\n\n0x00020\nEND\n", 3},
      {"three digits", "[CMD INDEX]\n0x002\nEND\n", 2},
      {"not hexadecimal", "[CMD INDEX]\n0x00G2\nEND\n", 2},
      {"empty first token", "[CMD INDEX]\n,0x0002\nEND\n", 2},
      {"lower-case end", "[CMD INDEX]\n0x0002\nend\n", 3},
      {"undefined ID", "[CMD INDEX]\n0x0002\n0x0004 ; not in the menu\nEND\n", 3},
      {"2000 physical lines", tooLong, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParaList list;
    Loaded r = LoadText(c.text, MenuStore(), list);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.reason.empty());
    EXPECT_EQ(r.line, c.line);
    EXPECT_LE(list.Count(), ParaList::kMax);
  }
}

TEST(CommandIndex, readingStopsAtEndAndAnIdListedTwiceIsListedTwice) {
  ParaList list;
  Loaded r = LoadText(
      "  [CMD INDEX] model 13\n0x0003,0x0004 ignored\n0x0002\t; comment\n0x0002\nEND of table\n0x9999 never read\n",
      MenuStore(), list);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.line, 5);
  EXPECT_EQ(Ids(list), (IdList{0x0003, 0x0002, 0x0002}));
}

TEST(CommandIndex, mergeAddsSingleIdsOnceWithoutTwinsAndRangesInFull) {
  const ParaDefStore& store = MenuStore();
  ParaList list;
  ASSERT_TRUE(LoadText("[CMD INDEX]\n0x0002\n0x0201\nEND\n", store, list).ok);
  Loaded r = LoadText(
      "[CMD INDEX]\n"
      "0x0002\n"         // already listed: nothing
      "0x0205\n"         // no twin
      "0x0004\n"         // undefined: skipped, not an error
      "0x0201~0x0202\n"  // ranges go through Add: twins and repeats
      "END\n",
      store, list, TableMode::Merge);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(Ids(list), (IdList{0x0002, 0x0201, 0x0301, 0x0205, 0x0201, 0x0301, 0x0202, 0x0302}));

  // An undefined ID inside a range still fails a merge, keeping what came before it.
  r = LoadText("[CMD INDEX]\n0x0600\n0x0003~0x0004\nEND\n", store, list, TableMode::Merge);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.line, 3);
  EXPECT_EQ(list.Count(), 10u);
  EXPECT_EQ(list[8].id, 0x0600);
  EXPECT_EQ(list[9].id, 0x0003);
}

namespace {

// 160 distinct defined IDs: 0x0700..0x0762 and 0x0800..0x083C.
void Fill(const ParaDefStore& store, ParaList& list, size_t n) {
  for (uint16_t id = 0x0700; list.Count() < n; ++id) {
    if (id == 0x0763) id = 0x0800;
    ASSERT_TRUE(list.Add(store, id));
  }
}

}  // namespace

TEST(CommandIndex, aFullListDropsAddsAndRefusesNewUniqueIds) {
  const ParaDefStore& store = MenuStore();
  ParaList list;
  Fill(store, list, ParaList::kMax - 1);
  EXPECT_TRUE(list.Add(store, 0x0205));  // the enable takes the last place, its twin is dropped
  ASSERT_EQ(list.Count(), ParaList::kMax);
  EXPECT_EQ(list[ParaList::kMax - 1].id, 0x0205);
  EXPECT_TRUE(list.Full());

  EXPECT_TRUE(list.Add(store, 0x0002));         // the 161st entry: dropped without an error
  EXPECT_FALSE(list.Add(store, 0x0004));        // undefined: an error even when full
  EXPECT_FALSE(list.AddUnique(store, 0x0002));  // defined and new: failure
  EXPECT_TRUE(list.AddUnique(store, 0x0700));   // already listed
  EXPECT_TRUE(list.AddUnique(store, 0x0004));   // undefined
  EXPECT_EQ(list.AppendListed(store, 0x0002), ParaList::Appended::Full);
  EXPECT_EQ(list.AppendListed(store, 0x0004), ParaList::Appended::Skipped);
  EXPECT_EQ(list.Count(), ParaList::kMax);
  EXPECT_EQ(list.IndexOf(0x0002), -1);

  // A merge into the full list: a range is dropped silently, a new single ID fails the table.
  EXPECT_TRUE(LoadText("[CMD INDEX]\n0x0002~0x0003\n0x0700\nEND\n", store, list, TableMode::Merge).ok);
  Loaded r = LoadText("[CMD INDEX]\n0x0600\nEND\n", store, list, TableMode::Merge);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.line, 2);
  EXPECT_NE(r.reason.find("full"), std::string::npos) << r.reason;
  EXPECT_EQ(list.Count(), ParaList::kMax);
}

TEST(CommandIndex, aModelTableLongerThanTheListLoadsItsFirst160Entries) {
  std::string text = "[CMD INDEX]\n0x0002\n";
  for (uint16_t start = 0x0700; start + 30 <= 0x0762; start += 31)
    text += IdText(start) + "~" + IdText(static_cast<uint16_t>(start + 30)) + "\n";  // 93 IDs
  text += "0x0800~0x081E\n0x081F~0x083D\n0x083E~0x085C\nEND\n";                      // 93 more
  ParaList list;
  Loaded r = LoadText(text, MenuStore(), list);
  ASSERT_TRUE(r.ok) << r.reason;
  ASSERT_EQ(list.Count(), ParaList::kMax);
  EXPECT_EQ(list[0].id, 0x0002);
  EXPECT_EQ(list[ParaList::kMax - 1].id, 0x0800 + (ParaList::kMax - 1 - 94));
}

TEST(ParaPages, eachIdBelongsToItsGrid) {
  struct Case {
    uint16_t id;
    Grid page;
  };
  const Case cases[] = {
      {0x0000, Grid::EqipInfo},  {0x00FF, Grid::EqipInfo},  {0x0100, Grid::WgInfo},  {0x01FF, Grid::WgInfo},
      {0x0200, Grid::AlarmInfo}, {0x02FF, Grid::AlarmInfo}, {0x0300, Grid::RtAlarm}, {0x03FF, Grid::RtAlarm},
      {0x0400, Grid::SetInfo},   {0x0500, Grid::SetInfo},   {0x0501, Grid::RtInfo},  {0x05FF, Grid::RtInfo},
      {0x0600, Grid::SetInfo},   {0x0FFF, Grid::SetInfo},   {0x1501, Grid::RtInfo},  // error-code bits ignored
  };
  for (const Case& c : cases) EXPECT_EQ(GridOfId(c.id), c.page) << IdText(c.id);
}

TEST(ParaPages, sortingPutsRealTimeValuesLastAndKeepsRepeatsInOrder) {
  const ParaDefStore& store = MenuStore();
  ParaList list;
  for (uint16_t id : {0x0600, 0x0501, 0x05FF, 0x0500, 0x0002, 0x0205, 0x0101, 0x0401, 0x0002, 0x0FFE})
    ASSERT_TRUE(list.Add(store, id));
  list.SortForPages();
  EXPECT_EQ(Ids(list),
            (IdList{0x0002, 0x0002, 0x0101, 0x0205, 0x0305, 0x0401, 0x0500, 0x0600, 0x0FFE, 0x0501, 0x05FF}));
  auto counts = list.PageCounts();
  EXPECT_EQ(counts, (std::array<size_t, kGridCount>{2, 1, 1, 1, 4, 2}));
  EXPECT_EQ(list.FirstIndexOf(Grid::SetInfo), 5u);
  EXPECT_EQ(list.FirstIndexOf(Grid::RtInfo), 9u);
}

TEST(Models, defaultEquipmentNumberOfEachModel) {
  for (int code = 1; code <= 22; ++code) {
    const std::string expected = code == 3 ? "0" : code == 4 || code == 13 ? "1" : "255";
    EXPECT_EQ(DefaultEquipmentNumber(code), expected) << "model " << code;
  }
}
