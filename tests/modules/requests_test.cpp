/*
 * Tests how request frames are built from the fields of the module test page and the CDMA page,
 * along with the range checks and the name/code tables. Frames are checked by byte position. Byte
 * 1 is the function address, byte 3 the command code, byte 5 the data length, and the data starts
 * at byte 6. Module frames have three bytes after the data and CDMA frames have two. Commands are
 * found by their table names, so the tests do not depend on table order. Which data a set or read
 * sends depends on both the command and the module type code.
 */
#include "modules/codec/requests.h"

#include <gtest/gtest.h>

#include "modules/codec/tables.h"
#include "platform/text.h"

using namespace omt::modules;

namespace {

// The name must be in the table, because the optional is dereferenced without a check.
int Cmd(const char* name) { return *CommandIndexFor(ModuleCommands(), name); }
int CdmaCmd(const char* name) { return *CommandIndexFor(CdmaCommands(), name); }

// Fills the page with distinct values (ATT up 5, ATT down 9, write address 17) so each one can be
// recognised in a frame's data. Function and type code are set equal, as the page has them unless
// a custom function is entered.
TestFields Page(uint8_t type, const char* command, bool up = false) {
  TestFields f;
  f.function = type;
  f.typeCode = type;
  f.up = up;
  f.address = 1;
  f.commandIndex = Cmd(command);
  f.attUp = 5;
  f.attDown = 9;
  f.wrAddr = 17;
  return f;
}

// Removes the 6 header bytes and the 3 trailing bytes of a module frame. For the 9-byte reset
// frame this leaves nothing.
Bytes DataOf(const Bytes& frame) { return Bytes(frame.begin() + 6, frame.end() - 3); }

}  // namespace

// The data for each case comes from a per-command table chosen by type. Types 0x0C and 0x0E send
// both ATT values with the up-link value first. Type 0x02 sends only the one for the selected
// link. The RF and address commands send one flag byte.
TEST(TestPage, setCommandsCarryTheDataOfTheirTable) {
  struct Case {
    uint8_t type;
    const char* command;
    bool up;
    Bytes data;
  } cases[] = {
      {0x0C, "设置ATT", false, {5, 9}},  // two-way types: up-link first
      {0x0E, "设置ATT", true, {5, 9}},
      {0x02, "设置ATT", false, {9}},  // one byte, chosen by the link
      {0x02, "设置ATT", true, {5}},
      {0x02, "关闭射频", false, {0}},
      {0x02, "打开射频", false, {1}},
      {0x02, "KVB模块写地址码", true, {1}},
      {0x02, "KVB模块写地址码", false, {0}},
      {0x08, "BV模块写地址", false, {0x08, 17}},
      {0x14, "清话务统计", false, {}},
      {0x02, "查询模块状态", false, {}},  // a read command under "设置" keeps the read rule
      {0x14, "查询模块状态", false, {17}},
  };
  for (auto& c : cases) {
    auto frame = TestSetRequest(Page(c.type, c.command, c.up));
    ASSERT_TRUE(frame) << c.command;
    EXPECT_EQ((*frame)[3], ModuleCommands()[static_cast<size_t>(Cmd(c.command))].code) << c.command;
    EXPECT_EQ((*frame)[5], c.data.size()) << c.command;
    EXPECT_EQ(DataOf(*frame), c.data) << c.command << " type " << int(c.type);
  }
  // Both RF commands share code 0x22, and only their data byte (0 or 1) tells them apart.
  EXPECT_EQ((*TestSetRequest(Page(0x02, "关闭射频")))[3], 0x22);
  EXPECT_EQ((*TestSetRequest(Page(0x02, "打开射频")))[3], 0x22);
}

// Index 12 is one past the last of the 12 module commands, so both builders refuse it and do not
// read outside the table.
TEST(TestPage, frequencyIsNotSentFromThisPage) {
  EXPECT_FALSE(TestSetRequest(Page(0x02, "设置频率")));
  TestFields bad = Page(0x02, "设置ATT");
  bad.commandIndex = 12;
  EXPECT_FALSE(TestSetRequest(bad));
  EXPECT_FALSE(TestReadRequest(bad));
}

// Reads send no data, except the write address when the type is 0x14 or the command is 读频率信息. A
// set command sent through the read path carries nothing.
TEST(TestPage, readsSendTheWriteAddressOnlyForTheTrafficAnalyserOrFrequencyInfo) {
  struct Case {
    uint8_t type;
    const char* command;
    Bytes data;
  } cases[] = {
      {0x02, "查询模块状态", {}},   {0x02, "读模块序列号", {}},
      {0x14, "读模块序列号", {17}}, {0x14, "查询模块软件版本号", {17}},
      {0x02, "读频率信息", {17}},   {0x02, "设置ATT", {}},  // "读取" never adds the set data
  };
  for (auto& c : cases) EXPECT_EQ(DataOf(*TestReadRequest(Page(c.type, c.command))), c.data) << c.command;
}

// A custom function value replaces byte 1 only. The data is still chosen from typeCode 0x0C, so
// both ATT bytes appear.
TEST(TestPage, customFunctionAddressGoesInByteOneWhileTheTypeStillPicksTheData) {
  TestFields f = Page(0x0C, "设置ATT");
  f.function = 0x1F;
  Bytes frame = *TestSetRequest(f);
  EXPECT_EQ(frame[1], 0x1F);
  EXPECT_EQ(DataOf(frame), (Bytes{5, 9}));
}

// 9 bytes is 6 header bytes, no data and 3 trailing bytes. Bytes 1 and 2 come from the page's
// function and type, which are both 0x09 here.
TEST(TestPage, resetIsCommand88WithoutData) {
  Bytes r = TestResetRequest(Page(0x09, "查询模块状态", true));
  EXPECT_EQ(r.size(), 9u);
  EXPECT_EQ(r[1], 0x09);
  EXPECT_EQ(r[2], 0x09);
  EXPECT_EQ(r[3], 0x88);
  EXPECT_EQ(r[5], 0);
}

TEST(CdmaPage, frequencyDataAtAddressesZeroAndTwo) {
  EXPECT_EQ(CdmaFrequencyData(0), (Bytes{0x02, 0x00, 0x00, 0x4E, 0x44, 0x00, 0xC0, 0x50, 0x44}));
  EXPECT_EQ(CdmaFrequencyData(2), (Bytes{0x02, 0x00, 0x40, 0x53, 0x44, 0x00, 0xA0, 0x53, 0x44}));
}

// An empty optional means the type has no entry for that command, so no frame is built. Each frame
// is 8 bytes longer than its data (6 before, 2 after), and each one passes JudgeCdmaFrame.
TEST(CdmaPage, setSendsWhatTheTableGivesForTheType) {
  struct Case {
    uint8_t type;
    const char* command;
    std::optional<Bytes> data;  // none: nothing is sent
  } cases[] = {
      {0x04, "设置频率", CdmaFrequencyData(0)},
      {0x08, "设置频率", std::nullopt},
      {0x08, "设置ATT", Bytes{21}},
      {0x04, "设置ATT", std::nullopt},
      {0x04, "设置ALC", Bytes{30}},
      {0x08, "关闭射频", Bytes{0}},
      {0x08, "打开射频", Bytes{1}},
      {0x04, "模块复位", Bytes{}},
      {0x04, "查询模块状态", Bytes{}},
  };
  for (auto& c : cases) {
    CdmaFields f;
    f.typeCode = c.type;
    f.address = 0;
    f.commandIndex = CdmaCmd(c.command);
    f.att = 21;
    f.alc = 30;
    auto frame = CdmaSetRequest(f);
    ASSERT_EQ(frame.has_value(), c.data.has_value()) << c.command << " type " << int(c.type);
    if (!frame) continue;
    EXPECT_EQ(frame->size(), c.data->size() + 8) << c.command;
    EXPECT_EQ(Bytes(frame->begin() + 6, frame->end() - 2), *c.data) << c.command;
    EXPECT_EQ(JudgeCdmaFrame(*frame).verdict, Verdict::Ok);
  }
}

TEST(CdmaPage, resetGoesWithLengthZeroAndReadsCarryNoData) {
  CdmaFields f;
  f.typeCode = 0x08;
  f.up = true;
  f.address = 4;
  f.commandIndex = CdmaCmd("模块复位");
  Bytes reset = *CdmaSetRequest(f);
  // Byte 6 is the low byte of the sum of the bytes before it (the zero length and data add
  // nothing), and 'T' ends the frame.
  EXPECT_EQ(reset, (Bytes{'S', 0x08, 0x0C, 0x88, 0x00, 0x00, static_cast<uint8_t>('S' + 0x08 + 0x0C + 0x88), 'T'}));
  f.commandIndex = CdmaCmd("查询模块软件版本号");
  Bytes read = *CdmaReadRequest(f);
  EXPECT_EQ(read[3], 0x12);
  EXPECT_EQ(read[5], 0);
}

// OutOfRange names the field that lies outside its spinner's limits, or returns nothing when all
// fields fit. The pairs 33/32, -1/0 and 12/33 sit on either side of a limit. Each out-of-range
// value is put back before the next one is tried, so only one is wrong at a time.
TEST(Ranges, firstValueOutsideItsSpinnerIsNamed) {
  TestFields t = Page(0x02, "设置ATT");
  EXPECT_FALSE(OutOfRange(t));
  t.wrAddr = 33;
  EXPECT_EQ(OutOfRange(t), "wr-addr");
  t.wrAddr = 32;
  t.attDown = -1;
  EXPECT_EQ(OutOfRange(t), "att-down");
  t.attDown = 0;
  t.address = 8;
  EXPECT_EQ(OutOfRange(t), "address");
  CdmaFields c;
  EXPECT_FALSE(OutOfRange(c));
  c.alc = 12;
  EXPECT_EQ(OutOfRange(c), "alc");
  c.alc = 33;
  c.address = 5;
  EXPECT_EQ(OutOfRange(c), "address");
}

// ItemText shows the name, a space, and the code as 0x with two lowercase digits. Every name must
// be under 24 bytes when encoded in GBK.
TEST(Tables, itemsShowNameAndCodeAndNamesFitTheirField) {
  ASSERT_EQ(ModuleTypes().size(), 18u);
  ASSERT_EQ(ModuleCommands().size(), 12u);
  ASSERT_EQ(CdmaTypes().size(), 2u);
  ASSERT_EQ(CdmaCommands().size(), 8u);
  EXPECT_EQ(ItemText(ModuleTypes()[0].name, ModuleTypes()[0].code), "ATT模块 0x02");
  EXPECT_EQ(ItemText(ModuleTypes()[16].name, ModuleTypes()[16].code), "信号源 0xfe");
  for (auto tables : {ModuleTypes(), CdmaTypes()})
    for (auto& t : tables) EXPECT_LT(omt::platform::GbkLength(t.name), 24u) << t.name;
  for (auto tables : {ModuleCommands(), CdmaCommands()})
    for (auto& c : tables) EXPECT_LT(omt::platform::GbkLength(c.name), 24u) << c.name;
}

// A lookup by code accepts hex with or without 0x. A code held by two entries, such as 22 for both
// RF commands, finds nothing, as do codes absent from the table and malformed input.
TEST(Tables, commandsAreFoundByNameOrByACodeNoOtherEntryShares) {
  EXPECT_EQ(CommandIndexFor(ModuleCommands(), "关闭射频"), 4);
  EXPECT_EQ(CommandIndexFor(ModuleCommands(), "打开射频"), 5);
  EXPECT_EQ(CommandIndexFor(ModuleCommands(), "22"), std::nullopt);  // both RF commands
  EXPECT_EQ(CommandIndexFor(ModuleCommands(), "0xEA"), 7);
  EXPECT_EQ(CommandIndexFor(ModuleCommands(), "33"), 11);
  EXPECT_EQ(CommandIndexFor(ModuleCommands(), "0x88"), std::nullopt);  // not on this page
  EXPECT_EQ(CommandIndexFor(CdmaCommands(), "88"), 7);
  EXPECT_EQ(CommandIndexFor(ModuleCommands(), "0x"), std::nullopt);
  EXPECT_EQ(CommandIndexFor(ModuleCommands(), "zz"), std::nullopt);
  EXPECT_EQ(TypeIndexForCode(ModuleTypes(), 0x14), 13);
  EXPECT_EQ(TypeIndexForCode(ModuleTypes(), 0x99), std::nullopt);
}
