// Patching the configuration block from the page before a download, and the summary after it.
#include <gtest/gtest.h>

#include "loader/arm_download.h"
#include "platform/text.h"
#include "protocol/codec/crc16.h"
#include "tests/loader/download_rig.h"

using namespace omt;
using namespace omt::loader;
using namespace omt::loader::test;

namespace {

// The item's value offset in the first block copy. If the item is missing, a failure is recorded
// and record 0 is used instead, so the index stays in range.
size_t Place(const FirmwareImage& image, uint16_t id) {
  const int r = image.FindItem(id);
  EXPECT_GE(r, 0) << std::hex << id;
  return kBlockCopyAt + image.table[static_cast<size_t>(r < 0 ? 0 : r)].offset;
}

std::array<uint8_t, 3> Copies(const FirmwareImage& image, uint16_t id) {
  const size_t at = Place(image, id);
  // The three block copies are kBlockCopyLength apart, so one item has a byte at the same offset
  // in each.
  return {image.bytes[at], image.bytes[at + kBlockCopyLength], image.bytes[at + 2 * kBlockCopyLength]};
}

// A fully filled page. Each test changes only the fields it exercises, so the flags it does not
// set stay at their defaults.
DownloadPage Page() {
  DownloadPage p;
  p.nNewST = "00C0FFEE";
  p.RepPhone = "13800000001";
  p.ValidPhone1 = "13800000002";
  p.PrdctStyle = "测试机型";
  p.PrdctSN_1 = "TZ1SN-";
  p.PrdctSN_2 = "041";
  p.PrdctSN_3 = "-A";
  p.ledt_FactoryID = "200";
  p.ledt_ULGain = "70";
  p.ledt_DLGain = "71";
  p.ledt_OpCmps = "-3";
  p.RepairPhone1 = "13800000003";
  p.RepairPhone2 = "13800000004";
  return p;
}

TEST(Patch, PageValues_GoToTheirItemsAndCopies) {
  auto image = OpenSample("demo-LPC2136.Bin");
  // A full copy of the image from before the patch, for the "unchanged" comparisons.
  const auto before = *image;
  DownloadPage p = Page();
  p.NewLcd = false;
  p.Set_PrdctFlg = true;
  p.CheckBox1 = p.CheckBox2 = p.CheckBox4 = true;
  // The last argument, 9, is the running board's equipment number; only the remote-unit test
  // expects it in the image.
  PatchConfiguration(*image, p, 9);

  EXPECT_EQ(image->Word(Place(*image, param::Station)), 0x00C0FFEEu);
  EXPECT_EQ(image->ItemTextCut(param::ReportPhone), "13800000001");
  EXPECT_EQ(image->ItemTextCut(param::AuthPhone1), "13800000002");
  EXPECT_EQ(platform::GbkToUtf8(image->ItemTextCut(param::Model)), "测试机型");
  // The three serial-number parts are joined: "TZ1SN-" + "041" + "-A".
  EXPECT_EQ(image->ItemTextCut(param::SerialNumber), "TZ1SN-041-A");
  EXPECT_EQ(image->ItemTextCut(param::RepairPhone1), "13800000003");
  EXPECT_EQ(image->ItemText(param::RepairPhone2), before.ItemText(param::RepairPhone2));  // CheckBox3 off
  // With NewLcd off, all three copies of the LCD module item hold 0x0F.
  EXPECT_EQ(Copies(*image, param::LcdModule), (std::array<uint8_t, 3>{0x0F, 0x0F, 0x0F}));
  EXPECT_EQ(Copies(*image, param::TestState)[0], 0);
  EXPECT_EQ(Copies(*image, param::TestState)[1], Copies(before, param::TestState)[1]);  // first copy only
  EXPECT_EQ(Copies(*image, param::FactoryCode), (std::array<uint8_t, 3>{200, 200, 200}));
  EXPECT_EQ(Copies(*image, param::UplinkGain), (std::array<uint8_t, 3>{70, 70, 70}));
  EXPECT_EQ(Copies(*image, param::DownlinkGain), (std::array<uint8_t, 3>{71, 71, 71}));
  // The page's "-3" is stored as the byte 0xFD, -3 in two's complement.
  EXPECT_EQ(Copies(*image, param::OpticalCompensation), (std::array<uint8_t, 3>{0xFD, 0xFD, 0xFD}));
  // The local board keeps the image's equipment number; the hardware options are the LPC2366's.
  EXPECT_EQ(Copies(*image, param::Equipment), Copies(before, param::Equipment));
  EXPECT_EQ(image->bytes[kHardwareOptionsAt], before.bytes[kHardwareOptionsAt]);
}

TEST(Patch, FieldsThatDoNotReadOrAreOff_LeaveTheirItems) {
  auto image = OpenSample("demo-LPC2136.Bin");
  const auto before = *image;
  DownloadPage p = Page();
  // A station that is not hex, gains that are not numbers ("abc") or empty, and RdOldData set must
  // each leave their items as they were.
  p.nNewST = "not hex";
  p.RdOldData = true;  // the running board's model and serial stay
  p.CheckBox4 = true;
  p.ledt_ULGain = "abc";
  p.ledt_DLGain = "";
  PatchConfiguration(*image, p, 9);
  EXPECT_EQ(image->Word(Place(*image, param::Station)), before.Word(Place(before, param::Station)));
  EXPECT_EQ(image->ItemText(param::Model), before.ItemText(param::Model));
  EXPECT_EQ(image->ItemText(param::SerialNumber), before.ItemText(param::SerialNumber));
  EXPECT_EQ(Copies(*image, param::UplinkGain), Copies(before, param::UplinkGain));
  EXPECT_EQ(Copies(*image, param::DownlinkGain), Copies(before, param::DownlinkGain));
  EXPECT_EQ(Copies(*image, param::FactoryCode), Copies(before, param::FactoryCode));  // CheckBox1 off
}

TEST(Patch, RemoteUnit_TakesTheBoardsEquipmentNumberUnlessInheritingIsOff) {
  for (bool inherit : {true, false}) {
    auto image = OpenSample("demo-LPC2136.Bin");
    const auto before = *image;
    DownloadPage p = Page();
    // ARM_Op 1 makes the board a remote unit. Its equipment copies become 9, 9, 9 only while
    // AlwInherit_EID is on.
    p.ARM_Op = 1;
    p.AlwInherit_EID = inherit;
    PatchConfiguration(*image, p, 9);
    const std::array<uint8_t, 3> inherited = {9, 9, 9};
    EXPECT_EQ(Copies(*image, param::Equipment), inherit ? inherited : Copies(before, param::Equipment));
  }
}

TEST(Patch, BatteryThresholdAndDoorSwitch_OnlyOnAnLpc2366Image) {
  struct Case {
    const char* file;
    int battery;
    uint8_t expected;  // 0: unchanged
  } cases[] = {
      {"demo-LPC2366.Bin", 1, 73}, {"demo-LPC2366.Bin", 2, 85}, {"demo-LPC2366.Bin", 0, 0},
      {"demo-LPC2136.Bin", 1, 0},  {"demo-LPC2134.Hex", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.battery));
    auto image = OpenSample(c.file);
    const auto before = *image;
    DownloadPage p = Page();
    p.Bat_VolMax = c.battery;
    p.Lght_Door = false;
    PatchConfiguration(*image, p, 9);
    image->Seal();
    const std::array<uint8_t, 3> patched = {c.expected, c.expected, c.expected};
    const auto want = c.expected ? patched : Copies(before, param::BatteryThreshold);
    EXPECT_EQ(Copies(*image, param::BatteryThreshold), want);
    const bool lpc2366 = std::string(c.file) == "demo-LPC2366.Bin";
    // On the LPC2366 image, turning Lght_Door off clears bit 0 of the hardware options byte; on
    // the other chips the byte stays as it was.
    EXPECT_EQ(image->bytes[kHardwareOptionsAt],
              lpc2366 ? (before.bytes[kHardwareOptionsAt] & 0xFE) : before.bytes[kHardwareOptionsAt]);
    // The seal covers the first copy; the places of a seal in the other copies keep their bytes.
    EXPECT_EQ(image->StoredSeal(), codec::Crc16(&image->bytes[kBlockCopyAt], kSealedLength));
    for (size_t copy = 1; copy < 3; ++copy) {
      // The seal's place in copy 1 or 2 is that copy's start plus kSealedLength. Both of its bytes
      // must keep their old values.
      const size_t at = kBlockCopyAt + copy * kBlockCopyLength + kSealedLength;
      EXPECT_EQ(image->bytes[at], before.bytes[at]);
      EXPECT_EQ(image->bytes[at + 1], before.bytes[at + 1]);
    }
  }
}

TEST(Patch, LongTexts_AreCutAt20BytesWithoutSplittingACharacter) {
  auto image = OpenSample("demo-LPC2136.Bin");
  DownloadPage p = Page();
  // Three bytes plus nine characters of two bytes each is 21 bytes. "ABC" and eight characters
  // make 19 bytes; the ninth character would need bytes 19 and 20, so it is dropped whole and byte
  // 19 stays zero.
  p.PrdctStyle = "ABC一二三四五六七八九";  // 3 + 18 bytes in GBK
  PatchConfiguration(*image, p, 9);
  const std::string model = image->ItemText(param::Model);
  EXPECT_EQ(platform::GbkToUtf8(image->ItemTextCut(param::Model)), "ABC一二三四五六七八");
  EXPECT_EQ(model[19], '\0');
}

TEST(Summary, ColumnsOf30And20_CountedInGbkBytes) {
  auto image = OpenSample("demo-LPC2366.Bin");
  DownloadPage p = Page();
  p.Bat_VolMax = 1;
  PatchConfiguration(*image, p, 9);
  std::vector<std::string> lines;
  for (const Message& m : DownloadSummary(*image, p, {2026, 12, 7, 9, 5, 3, 1})) lines.push_back(console::Text(m));
  ASSERT_EQ(lines.size(), 4u);
  // Columns are counted in GBK bytes: "型号:测试机型" is 4 + 1 + 8 = 13 bytes, and 17 spaces fill it to
  // 30.
  EXPECT_EQ(lines[0], "型号:测试机型" + std::string(17, ' ') + "序列号:TZ1SN-041-A");
  EXPECT_EQ(lines[1], "厂商代码:17" + std::string(9, ' ') + "上行增益:30" + std::string(9, ' ') + "下行增益:35");
  // "门禁:光敏" is 4 + 1 + 4 = 9 bytes plus 11 spaces = 20, and "电池充电门限:7.3V" is 12 + 1 + 4 = 17 bytes
  // plus 3 spaces = 20.
  EXPECT_EQ(lines[2], "门禁:光敏" + std::string(11, ' ') + "电池充电门限:7.3V" + std::string(3, ' ') + "光补:-3");
  EXPECT_EQ(lines[3], "-----程序下载成功-----2026-12-07 09:05:03");

  p.Lght_Door = false;
  // The image is not patched again, yet the third line follows the page: the door reads 磁性, and
  // battery 2 reads 8.5V even though the image still holds 73.
  for (int battery : {0, 2}) {
    p.Bat_VolMax = battery;
    const std::string third = console::Text(DownloadSummary(*image, p, {2026, 12, 7, 9, 5, 3, 1})[2]);
    EXPECT_EQ(third, "门禁:磁性" + std::string(11, ' ') + "电池充电门限:" + (battery ? "8.5V" : "默认") +
                         std::string(3, ' ') + "光补:-3");
  }
}

}  // namespace
