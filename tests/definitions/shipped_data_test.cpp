// The data a fresh install runs on: both family menu files load, define every ID with a fixed role
// and use every feature of the grammar; each model the selector offers has its command-index table,
// and every ID a table names is defined.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "definitions/line_reader.h"
#include "definitions/load.h"
#include "definitions/menu_parser.h"
#include "defs_test_util.h"

using namespace omt;
using namespace omt::defs;
using namespace omt::defs::test;

namespace {

struct Family {
  const char* menu;
  std::unique_ptr<ParaDefStore> store = std::make_unique<ParaDefStore>();
  std::string listing;
  ParseResult result;
};

Family ParseShipped(const char* menu) {
  Family f;
  f.menu = menu;
  f.result = ParseMenuText(ReadFile(Source(std::string("data/") + menu)), *f.store, f.listing);
  return f;
}

// The selector's items (the codes the selector offers).
const char* const kModelItems[] = {
    "01 BroadbandRepeater",    "02 SelectedFreq.Repeater", "03 光纤直接耦合近机",     "04 光纤宽带远机",
    "05 干线放大器",           "06 移频选频远机",          "07 移频直接耦合宽带近机", "12 移频无线耦合宽带近机",
    "13 光纤选频远机",         "18 光纤无线耦合近机",      "19 移频宽带远机",         "20 移频直接耦合选频近机",
    "21 移频无线耦合选频近机",
};

// A tiny reading of a command-index table of our own: "[CMD INDEX]" first, then an ID or a range
// (2 to 31 IDs, start at most 0x0FFF) as the first token of each line, up to "END".
struct Table {
  bool ok = false;
  std::string error;
  std::vector<uint16_t> ids;
};

Table ReadTable(const std::string& bytes) {
  Table t;
  LineReader r(bytes);
  std::string line;
  if (r.Next(line) != LineReader::Status::Line || !HasPrefix(line, "[CMD INDEX]")) {
    t.error = "first line is not [CMD INDEX]";
    return t;
  }
  for (;;) {
    if (r.Next(line) != LineReader::Status::Line) {
      t.error = "no END";
      return t;
    }
    if (HasPrefix(line, "END")) break;
    std::string_view token;
    Tokenizer tok(line);
    tok.Next(token);
    auto field = ParseIdField(token);
    if (!field) {
      t.error = "bad ID field " + std::string(token);
      return t;
    }
    if (field->range && (field->first > 0x0FFF || field->last <= field->first || field->last > field->first + 30)) {
      t.error = "bad range " + std::string(token);
      return t;
    }
    for (uint32_t id = field->first; id <= field->last; ++id) t.ids.push_back(static_cast<uint16_t>(id));
  }
  t.ok = true;
  return t;
}

// How many list entries a table makes with its alarm-status twins (Add).
size_t EntriesWithTwins(const std::vector<uint16_t>& ids) {
  size_t n = 0;
  for (uint16_t id : ids) n += IsAlarmEnableId(id) ? 2 : 1;
  return n;
}

class ShippedMenu : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedMenu, parsesWithinTheLimits) {
  Family f = ParseShipped(GetParam());
  ASSERT_TRUE(f.result.ok) << f.menu << " line " << f.result.line << ": " << f.result.reason;
  EXPECT_GE(f.store->Count(), 100);
  EXPECT_LE(f.store->Count(), 400);
  EXPECT_LT(f.result.line, 1999);
  EXPECT_GT(f.store->summary.alarmSize, 0);
  EXPECT_GT(f.store->summary.ramSize, 0);
}

TEST_P(ShippedMenu, definesEveryIdWithAFixedRoleWithTheTypeItsRoleNeeds) {
  Family f = ParseShipped(GetParam());
  ASSERT_TRUE(f.result.ok) << f.result.reason;
  const ParaDefStore& s = *f.store;
  // ID, type code, size (string/number) or -1.
  const std::tuple<uint16_t, TypeCode, int> kRoles[] = {
      {0x0002, TypeCode::Uint1, -1},  {0x0003, TypeCode::Uint1, -1},  {0x0004, TypeCode::String, 20},
      {0x0005, TypeCode::String, 20}, {0x000A, TypeCode::String, 20}, {0x0101, TypeCode::Uint4, -1},
      {0x0102, TypeCode::Uint1, -1},  {0x0130, TypeCode::Uint4, -1},  {0x0140, TypeCode::Uint1, -1},
      {0x0141, TypeCode::Uint1, -1},  {0x0150, TypeCode::String, 7},  {0x01A0, TypeCode::String, 20},
      {0x01A1, TypeCode::String, 20}, {0x0450, TypeCode::Uint1, -1},  {0x0452, TypeCode::Uint2, -1},
      {0x04FC, TypeCode::Uint1, -1},  {0x04FD, TypeCode::Uint1, -1},  {0x04FF, TypeCode::Uint1, -1},
      {0x0601, TypeCode::String, 7},  {0x0610, TypeCode::Uint1, -1},  {0x0AF1, TypeCode::Sint1, -1},
      {0x0AFD, TypeCode::Uint4, -1},  {0x0AFE, TypeCode::Uint1, -1},
  };
  for (auto [id, code, size] : kRoles) {
    int k = s.Find(id);
    ASSERT_GE(k, 0) << std::hex << id;
    EXPECT_EQ(s.Code(k), static_cast<uint8_t>(code)) << std::hex << id;
    if (size >= 0) {
      EXPECT_EQ(s.records[k].size, size) << std::hex << id;
    }
  }
  // One byte each, as the firmware configuration block holds them.
  for (uint16_t id : {0x01A2, 0x01A3, 0x0401, 0x0440, 0x0441, 0x04A0, 0x04B4, 0x04B5, 0x04F0, 0x04F1, 0x04FB, 0x04FC,
                      0x04FD, 0x04FE, 0x04FF}) {
    int k = s.Find(id);
    ASSERT_GE(k, 0) << std::hex << id;
    if (id != 0x01A2 && id != 0x01A3) {
      EXPECT_EQ(s.Width(k), 1u) << std::hex << id;
    }
  }
  EXPECT_TRUE(s.IsVswr(s.Find(0x0450)));
  EXPECT_TRUE(s.records[s.Find(0x0452)].Hex());
}

TEST_P(ShippedMenu, usesEveryKindOfDefinition) {
  Family f = ParseShipped(GetParam());
  ASSERT_TRUE(f.result.ok) << f.result.reason;
  const ParaDefStore& s = *f.store;
  std::set<int> codes;
  std::set<std::string> units;
  bool hex = false, noEditNonText = false, noEditText = false, range = false;
  for (int k = 0; k < s.Count(); ++k) {
    const ParaDef& d = s.records[k];
    codes.insert(d.Code());
    if (d.HasUnit()) units.insert(s.UnitUtf8(k));
    hex |= d.Hex();
    noEditText |= d.NoEdit() && (d.Code() == 5 || d.Code() == 6);
    noEditNonText |= d.NoEdit() && d.Code() != 5 && d.Code() != 6;
    range |= k > 0 && d.id == s.records[k - 1].id + 1 && s.NameGbk(k).back() == '2';
  }
  EXPECT_EQ(codes, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 8, 9}));
  for (const char* u : {"dBm", "℃", "dB", "VSWR", "OnOff"}) EXPECT_TRUE(units.count(u)) << u;
  EXPECT_TRUE(hex && noEditText && noEditNonText && range);
  // Both spellings of the hexadecimal option and the sections' alarms and real-time values.
  std::string text = ReadFile(Source(std::string("data/") + GetParam()));
  EXPECT_NE(text.find(" HEX"), std::string::npos);
  EXPECT_NE(text.find(" NDISPSZ"), std::string::npos);
  int alarms = 0, realtime = 0;
  for (int k = 0; k < s.Count(); ++k) {
    alarms += IsAlarmEnableId(s.records[k].id);
    realtime += s.records[k].id > 0x0500 && s.records[k].id < 0x0600;
  }
  EXPECT_GE(alarms, 20);
  EXPECT_GE(realtime, 15);
}

TEST_P(ShippedMenu, formatListsCountTheSameWhetherReadBytewiseOrByCharacter) {
  // The original counted '\' bytewise; our lists avoid characters whose trail byte is 0x5C so that
  // both readings agree.
  Family f = ParseShipped(GetParam());
  ASSERT_TRUE(f.result.ok);
  for (int k = 0; k < f.store->Count(); ++k) {
    if (f.store->Code(k) != 2) continue;
    std::string_view list = f.store->SecondTextGbk(k);
    EXPECT_EQ(static_cast<size_t>(1 + std::count(list.begin(), list.end(), '\\')), f.store->records[k].size);
  }
}

TEST_P(ShippedMenu, loadsThroughTheCacheToTheSameStore) {
  ScratchDir dir;
  std::string name = GetParam();
  FamilyFiles files = name == "EG_menu.txt" ? kGsmFiles : kCdmaFiles;
  WriteFile(dir / name, ReadFile(Source("data/" + name)));
  auto a = std::make_unique<ParaDefStore>(), b = std::make_unique<ParaDefStore>();
  ValueImage ia, ib;
  ASSERT_TRUE(LoadDefinitions(dir.path(), files, *a, ia).ok());
  LoadResult again = LoadDefinitions(dir.path(), files, *b, ib);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again.fromCache);
  EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(ParaDefStore)), 0);
  EXPECT_EQ(ia.size(), ib.size());
}

INSTANTIATE_TEST_SUITE_P(Families, ShippedMenu, ::testing::Values("EG_menu.txt", "EC_menu.txt"));

TEST(ShippedModels, eachModelOfTheSelectorHasATableWhoseIdsTheMenuFilesDefine) {
  Family gsm = ParseShipped("EG_menu.txt"), cdma = ParseShipped("EC_menu.txt");
  ASSERT_TRUE(gsm.result.ok && cdma.result.ok);
  size_t files = 0;
  for (const char* item : kModelItems) {
    // The file name is the item text from its fourth character on.
    std::string name = std::string("data/机型文件/") + (item + 3) + ".txt";
    std::string bytes = ReadFile(Source(name));
    ASSERT_FALSE(bytes.empty()) << name;
    ++files;
    Table t = ReadTable(bytes);
    ASSERT_TRUE(t.ok) << name << ": " << t.error;
    EXPECT_GE(t.ids.size(), 40u) << name;
    // The list holds 160 entries; leave room for the test-mode additions.
    EXPECT_LE(EntriesWithTwins(t.ids) + 4 + 10, 160u) << name;
    for (uint16_t id : t.ids) {
      EXPECT_GE(gsm.store->Find(id), 0) << name << " names 0x" << std::hex << id << ", undefined in EG_menu.txt";
      EXPECT_GE(cdma.store->Find(id), 0) << name << " names 0x" << std::hex << id << ", undefined in EC_menu.txt";
      EXPECT_FALSE(IsAlarmStateId(id)) << name;
    }
  }
  EXPECT_EQ(files, 13u);
  // No table is left over that the selector does not offer.
  size_t onDisk = 0;
  for (auto& e : std::filesystem::directory_iterator(Source("data/机型文件"))) onDisk += e.is_regular_file();
  EXPECT_EQ(onDisk, files);
}

TEST(ShippedModels, theTestModeTableReadsAndNamesDefinedIds) {
  Family gsm = ParseShipped("EG_menu.txt");
  ASSERT_TRUE(gsm.result.ok);
  Table t = ReadTable(ReadFile(Source("data/TestMod.txt")));
  ASSERT_TRUE(t.ok) << t.error;
  EXPECT_FALSE(t.ids.empty());
  EXPECT_LE(t.ids.size(), 10u);
  for (uint16_t id : t.ids) EXPECT_GE(gsm.store->Find(id), 0) << std::hex << id;
  // The four IDs the program adds itself in test mode are defined too.
  for (uint16_t id : {0x01A2, 0x01A3, 0x04A0, 0x04FB, 0x04FF}) EXPECT_GE(gsm.store->Find(id), 0) << std::hex << id;
}

TEST(ShippedModels, theTableCheckRejectsBadTables) {
  EXPECT_FALSE(ReadTable("0x0002\nEND\n").ok);
  EXPECT_FALSE(ReadTable("[CMD INDEX]\n0x0002\n").ok);
  EXPECT_FALSE(ReadTable("[CMD INDEX]\n0x002\nEND\n").ok);
  EXPECT_FALSE(ReadTable("[CMD INDEX]\n0x0410~0x042F\nEND\n").ok);  // 32 IDs
  EXPECT_TRUE(ReadTable("[CMD INDEX]\n0x0410~0x042E\nEND\n").ok);   // 31 IDs
  EXPECT_FALSE(ReadTable("[CMD INDEX]\n0x0410~0x0410\nEND\n").ok);
  EXPECT_FALSE(ReadTable("[CMD INDEX]\n0x1000~0x1001\nEND\n").ok);
}

}  // namespace
