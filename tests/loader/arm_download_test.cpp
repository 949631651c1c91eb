// The download worker from the page's values to the board's flash, against the boot-loader
// stand-in over the in-memory line: the shipped images on each chip, the page's options, the
// replies that are resent, every failure with its line and a clean end, and a second try.
#include "loader/arm_download.h"

#include <gtest/gtest.h>

#include <thread>

#include "loader/image_writers.h"
#include "platform/text.h"
#include "protocol/codec/crc16.h"
#include "tests/loader/download_rig.h"

using namespace omt;
using namespace omt::loader;
using namespace omt::loader::test;
using Faults = sim::BootLoaderSim::Faults;

namespace {

// Each name is "demo-" followed by a seven-character chip name and the image format, two formats
// for each of three chips.
constexpr const char* kSamples[] = {"demo-LPC2134.Hex", "demo-LPC2134.Bin", "demo-LPC2136.Hex",
                                    "demo-LPC2136.Bin", "demo-LPC2366.Hex", "demo-LPC2366.Bin"};

// Skips the five characters of "demo-" and takes the seven that name the chip, so each sample maps
// to the board options for its chip.
std::string ChipOf(const std::string& file) { return file.substr(5, 7); }

bool SealHolds(const FirmwareImage& image) {
  // The seal is a CRC16 over kSealedLength bytes of the block copy at kBlockCopyAt, compared with
  // the value the image stores.
  return image.StoredSeal() == codec::Crc16(&image.bytes[kBlockCopyAt], kSealedLength);
}

// Frames the board received as written, to follow resends byte for byte.
std::vector<std::vector<uint8_t>> BootWrites(const BootWire& wire) {
  std::vector<std::vector<uint8_t>> out;
  for (auto& w : wire.writes)
    if (w.size() == 1 || (w.size() >= 9 && w[0] == 0xFF && w[2] == 0x03)) out.push_back(w);
  return out;
}

// Boot frames with this command code as the download wrote them (some never reach a board that
// has already changed its line rate).
size_t Written(const BootWire& wire, uint8_t command) {
  size_t n = 0;
  for (auto& w : BootWrites(wire))
    if (w.size() > 7 && w[7] == command) ++n;
  return n;
}

TEST(Download, EachShippedImage_EndsInTheBoardsFlashAndTheBoardRunsTheNewSettings) {
  for (const char* file : kSamples) {
    SCOPED_TRACE(file);
    auto image = OpenSample(file);
    ASSERT_TRUE(image->Usable());
    // Each chip gets a fresh rig and board, so nothing carries over from the previous sample.
    DownloadRig rig(BoardFor(ChipOf(file)));
    const DownloadOutcome out = rig.Run(*image);
    ASSERT_EQ(out.result, DownloadResult::Done);
    EXPECT_FALSE(out.portLost);
    // One open and one close per run, even when it succeeds.
    EXPECT_EQ(rig.seen.opens, 1);
    EXPECT_EQ(rig.seen.closes, 1);
    EXPECT_TRUE(SealHolds(*image));
    EXPECT_TRUE(FlashHoldsImage(rig.board, *image));
    EXPECT_EQ(rig.board.CurrentMode(), sim::BootLoaderSim::Mode::Normal);
    EXPECT_EQ(rig.board.Baud(), 9600);
    EXPECT_TRUE(rig.board.ConfigAccepted());
    const sim::BoardSettings now = rig.board.Settings();
    EXPECT_EQ(now.station, 0x00C0FFEEu);
    EXPECT_EQ(platform::GbkToUtf8(now.model), "测试机型");
    EXPECT_EQ(now.serial, "TZ1SN-041-A");
    // The uplink gain comes from the image's own parameter, not from the page.
    EXPECT_EQ(now.uplinkGain, image->ItemByte(param::UplinkGain));
    // The 64 KB chip reports only its first half; then the first finish starts the firmware.
    EXPECT_EQ(rig.FramesOf(kBootChecksum).size(), ChipOf(file) == "LPC2134" ? 2u : 3u);
    EXPECT_EQ(rig.board.LastFinish(), kFinishRenew);
    EXPECT_EQ(rig.board.FirmwareStarts(), 1);
    // The board gets serial 041 while the counter handed back moves to 042; the next number is
    // reported only after a successful download.
    EXPECT_EQ(out.nextSerial, "042");
    EXPECT_EQ(rig.seen.serials, std::vector<std::string>{"042"});
    EXPECT_TRUE(rig.HasLine("-----程序下载成功-----2026-12-07 09:05:03"));
    // Two beeps at the same pitch, the second longer.
    EXPECT_EQ(rig.seen.beeps, (std::vector<std::pair<int, int>>{{600, 100}, {600, 300}}));
    EXPECT_EQ(rig.seen.asks, std::vector<std::string>{"提示|连接成功开始下载(Y/N)？"});
    EXPECT_EQ(rig.seen.lines.front(), image->path);
  }
}

TEST(Download, GoodPath_SendsTheStepsInOrderWithTheirPauses) {
  auto image = OpenSample("demo-LPC2366.Bin");
  DownloadRig rig(BoardFor("LPC2366"));
  ASSERT_EQ(rig.Run(*image).result, DownloadResult::Done);
  // The banner twice at 9600 (the second reaches a boot loader already listening at 57600).
  EXPECT_EQ(rig.board.TextLines(), std::vector<std::string>{"AT*+P 0 KVB 2130HJT A2.0"});
  EXPECT_EQ(rig.wire.droppedToBoard, 25u);
  EXPECT_EQ(rig.wire.modemLineRaises, 1);
  // These four pauses are the whole sleep list of a good run; the variants with other options add
  // to it.
  EXPECT_EQ(rig.seen.sleeps, (std::vector<int>{100, 100, 50, 50}));
  const auto frames = rig.board.Frames();
  ASSERT_GE(frames.size(), 3u);
  // The connect frame starts the sequence at 0x80 and the prepare frame follows with 0x81.
  EXPECT_EQ(frames[0].command, kBootConnect);
  EXPECT_EQ(frames[0].sequence, 0x80);
  EXPECT_EQ(frames[1].command, kBootPrepare);
  EXPECT_EQ(frames[1].sequence, 0x81);
  // Every accepted reply advances the sequence number once; the finish reuses the next one.
  for (size_t i = 1; i < frames.size(); ++i) {
    // A checksum frame whose byte 7 is neither the low nor the high half request is the finish,
    // which carries kFinishRenew instead of a counted sequence number.
    if (frames[i].command == kBootChecksum && frames[i].bytes[7] != kChecksumLow && frames[i].bytes[7] != kChecksumHigh)
      EXPECT_EQ(frames[i].bytes[7], kFinishRenew);
    else
      EXPECT_EQ(frames[i].sequence, static_cast<uint8_t>(0x80 + i));
  }
  // Byte 1 is the equipment address, 0xFF for the default local operation.
  for (const auto& f : frames) EXPECT_EQ(f.bytes[1], 0xFF);
  // Finish goes twice with the same sequence number; the board already runs at 9600 for the second.
  const auto writes = BootWrites(rig.wire);
  ASSERT_GE(writes.size(), 2u);
  // The finish is written twice byte for byte, with the same sequence number as the last frame the
  // board saw.
  EXPECT_EQ(writes.back(), writes[writes.size() - 2]);
  EXPECT_EQ(writes.back()[7], kBootChecksum);
  EXPECT_EQ(writes.back()[9], kFinishRenew);
  EXPECT_EQ(writes.back()[5], frames.back().sequence);
}

TEST(Download, RejectedReply_IsFollowedBy0xFFAndTheSameFrame) {
  struct Case {
    const char* name;
    Faults faults;
  } cases[] = {
      {"status 1", Fault(&Faults::refuseFrame, 5)},
      {"stale sequence number", Fault(&Faults::staleSequenceAt, 5)},
      {"corrupted reply", Fault(&Faults::corruptReplyTo, 5)},
      {"lost reply", Fault(&Faults::dropReplyTo, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = OpenSample("demo-LPC2136.Bin");
    DownloadRig rig(BoardFor("LPC2136"));
    rig.board.SetFaults(c.faults);
    ASSERT_EQ(rig.Run(*image).result, DownloadResult::Done);
    const auto frames = rig.board.Frames();
    ASSERT_GT(frames.size(), 6u);
    // The board saw the same frame twice, sequence number included, so a resend never counts as a
    // new step.
    EXPECT_EQ(frames[5].bytes, frames[4].bytes);  // same sequence number, same data
    const auto writes = BootWrites(rig.wire);
    // After a rejected or missing reply the download writes a lone 0xFF, then the same frame
    // again, and only then moves to a new one.
    EXPECT_EQ(writes[5], std::vector<uint8_t>{0xFF});
    EXPECT_EQ(writes[6], writes[4]);
    EXPECT_NE(writes[7], writes[4]);
    // Carried out once: the flash is right and nothing was programmed twice.
    EXPECT_TRUE(FlashHoldsImage(rig.board, *image));
  }
}

TEST(Download, Failures_EachGiveTheirLineAndACleanEnd) {
  struct Case {
    const char* name;
    Faults faults;
    DownloadResult result;
    const char* line;
    bool portLost;
    sim::BootLoaderSim::Mode boardAfter;
  } cases[] = {
      {"silent from connect", Fault(&Faults::silentFrom, 1), DownloadResult::ConnectFailed, "连接失败！", false,
       sim::BootLoaderSim::Mode::BootLoader},
      {"silent from a data frame", Fault(&Faults::silentFrom, 6), DownloadResult::Failed, "下载失败！", false,
       sim::BootLoaderSim::Mode::BootLoader},
      {"vanished while writing", Fault(&Faults::vanishAt, 6), DownloadResult::Failed, "下载失败！", true,
       sim::BootLoaderSim::Mode::Gone},
      {"vanished at connect", Fault(&Faults::vanishAt, 1), DownloadResult::ConnectFailed, "连接失败！", true,
       sim::BootLoaderSim::Mode::Gone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = OpenSample("demo-LPC2366.Bin");
    DownloadRig rig(BoardFor("LPC2366"));
    rig.board.SetFaults(c.faults);
    const DownloadOutcome out = rig.Run(*image);
    EXPECT_EQ(out.result, c.result);
    EXPECT_TRUE(rig.HasLine(c.line));
    EXPECT_EQ(out.portLost, c.portLost);
    // Even failed runs close the port exactly once.
    EXPECT_EQ(rig.seen.closes, 1);
    // A failed run hands back no next serial, so the counter stays where it was.
    EXPECT_TRUE(rig.seen.serials.empty());
    EXPECT_TRUE(out.nextSerial.empty());
    EXPECT_EQ(Written(rig.wire, kBootLeave), 0u);  // a failed write leaves the board where it is
    EXPECT_EQ(rig.board.CurrentMode(), c.boardAfter);
  }
}

TEST(Download, ChecksumThatDiffers_IsAFailedDownload) {
  auto image = OpenSample("demo-LPC2136.Bin");
  // Data in a block without its flag is never sent, so the board's report cannot match it.
  ASSERT_TRUE(image->blockUsed[0x40]);
  // Clearing the flag keeps this block from being sent although its data is still in the image.
  image->blockUsed[0x40] = false;
  DownloadRig rig(BoardFor("LPC2136"));
  const DownloadOutcome out = rig.Run(*image);
  EXPECT_EQ(out.result, DownloadResult::Failed);
  EXPECT_TRUE(rig.HasLine("下载失败！"));
  // The board's report for the first half already differs, so the second half is never asked for.
  EXPECT_EQ(rig.FramesOf(kBootChecksum).size(), 1u);  // the first half already differs
  EXPECT_EQ(Written(rig.wire, kBootLeave), 0u);
}

TEST(Download, ConnectThatNeverAnswers_IsTriedTenTimes) {
  auto image = OpenSample("demo-LPC2366.Bin");
  DownloadRig rig(BoardFor("LPC2366"));
  rig.board.SetFaults(Fault(&Faults::silentFrom, 1));
  ASSERT_EQ(rig.Run(*image).result, DownloadResult::ConnectFailed);
  // The first frame and the resend after each of the ten reads; the last is still on its way.
  EXPECT_EQ(Written(rig.wire, kBootConnect), 11u);
  EXPECT_EQ(rig.FramesOf(kBootConnect).size(), 10u);
  // Resends keep sequence 0x80, since no reply was ever accepted.
  for (const auto& f : rig.FramesOf(kBootConnect)) EXPECT_EQ(f.sequence, 0x80);
}

TEST(Download, BoardLeftInItsBootLoader_IsProgrammedBySimplyStartingOver) {
  auto image = OpenSample("demo-LPC2366.Hex");
  DownloadRig rig(BoardFor("LPC2366"));
  // Going silent from frame 40 fails the run mid-write, leaving the board in its boot loader and
  // the line at 57600.
  rig.board.SetFaults(Fault(&Faults::silentFrom, 40));
  ASSERT_EQ(rig.Run(*image).result, DownloadResult::Failed);
  ASSERT_EQ(rig.board.CurrentMode(), sim::BootLoaderSim::Mode::BootLoader);
  EXPECT_EQ(rig.wire.Baud(), 57600);

  // Clearing the faults lets the same image and board be reused for the second try.
  rig.board.SetFaults({});
  // A new run starts at 9600 as a freshly opened port does.
  const DownloadOutcome again = rig.Run(*image);
  // The second run needs no special handling for the board still being in its boot loader.
  EXPECT_EQ(again.result, DownloadResult::Done);
  EXPECT_TRUE(FlashHoldsImage(rig.board, *image));
  EXPECT_EQ(rig.board.Settings().station, 0x00C0FFEEu);
  EXPECT_EQ(rig.seen.serials, std::vector<std::string>{"042"});
}

TEST(Download, ReadOldData_CarriesTheRunningBoardsSettingsIntoTheBlock) {
  sim::BootLoaderSim::Options o = BoardFor("LPC2136");
  o.settings.station = 0x1234ABCD;
  o.settings.equipment = 3;
  o.settings.factoryCode = 77;
  o.settings.model = platform::Utf8ToGbk("旧机型");
  o.settings.serial = "OLD-SN-0007";
  o.settings.carried = {9, 8, 7, 6, 5, 4, 3, 2};
  o.settings.uplinkGain = 40;
  o.settings.downlinkGain = 41;
  DownloadRig rig(o);
  // Read-old-data asks the running board for its settings first, addressed by the page's station
  // and equipment number.
  rig.page.RdOldData = true;
  rig.page.nStation = "1234ABCD";
  rig.page.Eqip_ID = "3";
  auto image = OpenSample("demo-LPC2136.Bin");
  ASSERT_EQ(rig.Run(*image).result, DownloadResult::Done);

  const sim::BoardSettings now = rig.board.Settings();
  // Model, serial, factory code, carried bytes and both gains come from the board, not from the
  // page.
  EXPECT_EQ(now.model, o.settings.model);  // not PrdctStyle
  EXPECT_EQ(now.serial, "OLD-SN-0007");
  EXPECT_EQ(now.factoryCode, 77);
  EXPECT_EQ(now.carried, o.settings.carried);
  EXPECT_EQ(now.uplinkGain, 40);
  EXPECT_EQ(now.downlinkGain, 41);
  // The station is the one setting that still comes from the page.
  EXPECT_EQ(now.station, 0x00C0FFEEu);  // nNewST still sets the new station
  // The query went out and the reply came back into the pane.
  ASSERT_GE(rig.seen.lines.size(), 3u);
  // The query carries the page's station 1234ABCD as cd ab 34 12, low byte first.
  EXPECT_EQ(rig.seen.lines[1].rfind("Send:7e0101cdab3412030001800102ff", 0), 0u) << rig.seen.lines[1];
  // The reply shows in the pane as bare hex, with no Send prefix.
  EXPECT_EQ(rig.seen.lines[2].rfind("7e0101cdab3412030001800102", 0), 0u) << rig.seen.lines[2];
}

TEST(Download, ReadOldDataWithoutAnswer_ShowsItsBoxAfterThreeTriesAndNeverEntersTheBootLoader) {
  DownloadRig rig(BoardFor("LPC2136"));
  rig.page.RdOldData = true;
  // A station that does not match makes the board ignore every query.
  rig.page.nStation = "0000ABCE";  // not this board
  auto image = OpenSample("demo-LPC2136.Bin");
  const auto before = image->bytes;
  const DownloadOutcome out = rig.Run(*image);
  EXPECT_EQ(out.result, DownloadResult::ReadOldFailed);
  EXPECT_EQ(rig.seen.boxes, std::vector<std::string>{kReadOldFailed});
  // Three AT*+C0 lines mean three tries; no boot banner goes out, so the board stays in normal
  // mode.
  EXPECT_EQ(rig.board.TextLines(), (std::vector<std::string>{"AT*+C0", "AT*+C0", "AT*+C0"}));
  EXPECT_EQ(rig.board.CurrentMode(), sim::BootLoaderSim::Mode::Normal);
  // The image is left unpatched, because reading the old data comes before the patch.
  EXPECT_TRUE(image->bytes == before);
  EXPECT_EQ(rig.seen.closes, 1);
}

TEST(Download, UnreadableStation_FailsEachReadOldAttemptWithItsBox) {
  DownloadRig rig(BoardFor("LPC2136"));
  rig.page.RdOldData = true;
  rig.page.nStation = "XYZ";
  auto image = OpenSample("demo-LPC2136.Bin");
  EXPECT_EQ(rig.Run(*image).result, DownloadResult::ReadOldFailed);
  // Each of the three tries fails on the station text with its own box, then the final box
  // follows.
  EXPECT_EQ(rig.seen.boxes, (std::vector<std::string>{kStationError, kStationError, kStationError, kReadOldFailed}));
}

TEST(Download, PartIdCheck_RefusesAnotherChipUnlessSwitchedOff) {
  for (bool check : {true, false}) {
    SCOPED_TRACE(check);
    sim::BootLoaderSim::Options o = BoardFor("LPC2366");
    // The board reports a part id that does not belong to the image's chip.
    o.partId = 0x0002FF23;  // the board says LPC2136
    DownloadRig rig(o);
    rig.page.CheckPartID = check;
    auto image = OpenSample("demo-LPC2366.Bin");
    const auto before = image->bytes;
    const DownloadOutcome out = rig.Run(*image);
    EXPECT_EQ(out.boardPartId, 0x0002FF23u);
    if (check) {
      EXPECT_EQ(out.result, DownloadResult::WrongPart);
      EXPECT_TRUE(rig.HasLine("器件ID不正确！"));
      // Refusing sends the leave frame twice; only the first reaches the board, and a 200 ms pause
      // is the last sleep.
      EXPECT_EQ(Written(rig.wire, kBootLeave), 2u);
      EXPECT_EQ(rig.FramesOf(kBootLeave).size(), 1u);  // the second finds the board back at 9600
      EXPECT_EQ(rig.seen.sleeps.back(), 200);
      // The check happens before the image is patched, so its bytes are unchanged.
      EXPECT_TRUE(image->bytes == before);  // refused before the patch
      EXPECT_EQ(rig.board.CurrentMode(), sim::BootLoaderSim::Mode::Normal);
    } else {
      EXPECT_EQ(out.result, DownloadResult::Done);
      EXPECT_TRUE(FlashHoldsImage(rig.board, *image));
    }
    EXPECT_EQ(rig.seen.closes, 1);
  }
}

TEST(Download, DecliningTheGoAhead_LeavesTheImagePatchedAndSealed) {
  DownloadRig rig(BoardFor("LPC2366"));
  // rig.answer false declines the go-ahead question.
  rig.answer = false;
  auto image = OpenSample("demo-LPC2366.Bin");
  const DownloadOutcome out = rig.Run(*image);
  EXPECT_EQ(out.result, DownloadResult::Declined);
  EXPECT_TRUE(rig.HasLine("下载取消"));
  // Declining leaves the boot loader with two leave frames and never prepares the flash.
  EXPECT_EQ(Written(rig.wire, kBootLeave), 2u);
  EXPECT_TRUE(rig.FramesOf(kBootPrepare).empty());
  EXPECT_EQ(rig.board.CurrentMode(), sim::BootLoaderSim::Mode::Normal);
  EXPECT_EQ(rig.board.Settings(), sim::BoardSettings{});  // leave changes nothing on the board
  // The image was already patched with the new station and resealed before the question was asked.
  EXPECT_EQ(image->Word(kBlockCopyAt + image->table[static_cast<size_t>(image->FindItem(param::Station))].offset),
            0x00C0FFEEu);
  EXPECT_TRUE(SealHolds(*image));
  EXPECT_TRUE(rig.seen.serials.empty());

  // Saving now writes the patched block.
  ScratchDir dir;
  const std::string path = (dir.path() / "RomFile.bin").string();
  // The saved file is kImageSize bytes, equal to the patched image byte for byte.
  ASSERT_EQ(SaveImage(*image, path, "20000"), SaveStatus::Saved);
  const std::string saved = ReadFile(path);
  ASSERT_EQ(saved.size(), kImageSize);
  EXPECT_TRUE(std::equal(saved.begin(), saved.end(), image->bytes.begin(),
                         [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
}

TEST(Download, EquipmentAddress_IsFFLocallyAndTheUnitsNumberRemotely) {
  struct Case {
    int op;
    const char* eqip;
    uint8_t address;
    int baud;
  } cases[] = {
      {0, "5", 0xFF, 57600}, {1, "5", 5, 19200}, {2, "5", 5, 19200}, {1, "", 0xFF, 19200}, {1, "0", 0xFF, 19200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " " + c.eqip);
    DownloadRig rig(BoardFor("LPC2136"));
    rig.page.ARM_Op = c.op;
    rig.page.Eqip_ID = c.eqip;
    EXPECT_EQ(BootAddress(rig.page), c.address);
    auto image = OpenSample("demo-LPC2136.Bin");
    ASSERT_EQ(rig.Run(*image).result, DownloadResult::Done);
    // The operation number goes into the first banner text.
    EXPECT_EQ(rig.board.TextLines().front(), "AT*+P " + std::to_string(c.op) + " KVB 2130HJT A2.0");
    for (const auto& f : rig.board.Frames()) ASSERT_EQ(f.bytes[1], c.address);
    EXPECT_EQ(rig.wire.Baud(), c.baud);
    // Remote units take the equipment number the board reported into every copy.
    const int rec = image->FindItem(param::Equipment);
    ASSERT_GE(rec, 0);
    const size_t at = kBlockCopyAt + image->table[static_cast<size_t>(rec)].offset;
    const uint8_t want = c.op == 0 ? 1 : 5;  // the sample's own number, or the board's
    // The equipment byte sits at the same offset in each of three block copies spaced
    // kBlockCopyLength apart.
    for (size_t copy = 0; copy < 3; ++copy) EXPECT_EQ(image->bytes[at + copy * kBlockCopyLength], want);
    // Through the RS-485 path each read is preceded by a pause and each accepted reply followed by one.
    const auto fives = std::count(rig.seen.sleeps.begin(), rig.seen.sleeps.end(), 5);
    // Pauses of 5 appear only for operation 2.
    EXPECT_EQ(fives > 0, c.op == 2);
  }
}

TEST(Download, RemoteUnitWithAnotherNumber_DoesNotAnswer) {
  DownloadRig rig(BoardFor("LPC2136"));
  rig.page.ARM_Op = 1;
  // The board answers to 5, so a frame addressed to 6 is never answered and the connect fails.
  rig.page.Eqip_ID = "6";
  auto image = OpenSample("demo-LPC2136.Bin");
  EXPECT_EQ(rig.Run(*image).result, DownloadResult::ConnectFailed);
}

TEST(Download, ConstantsFromTheSettings_ReachTheBoard) {
  sim::BootLoaderSim::Options o = BoardFor("LPC2136");
  o.access = "11112222";
  o.banners[0] = "AT*+P 0 KVB 2140XYZ B3.1\n";
  DownloadRig rig(o);
  auto image = OpenSample("demo-LPC2136.Bin");
  // The board expects other access and banner text than the rig's default constants, so the
  // connect is not answered.
  ASSERT_EQ(rig.Run(*image).result, DownloadResult::ConnectFailed);  // the defaults do not fit this board

  DownloadRig rig2(o);
  rig2.constants.accessField = "11112222";
  rig2.constants.banners[0] = "AT*+P 0 KVB 2140XYZ B3.1\n";
  ASSERT_EQ(rig2.Run(*image).result, DownloadResult::Done);
  const auto connect = rig2.FramesOf(kBootConnect).front().bytes;
  // Bytes 7 to 22 of the connect frame are the access field followed by eight characters taken
  // from the banner, starting at the digit before XYZ.
  EXPECT_EQ(std::string(connect.begin() + 7, connect.begin() + 23), "111122220XYZ B3.");
}

TEST(Download, WithoutRenewData_TheBoardKeepsItsSettingsAndItsAlarmsAreCleared) {
  sim::BootLoaderSim::Options o = BoardFor("LPC2366");
  o.settings.station = 0x00000042;
  DownloadRig rig(o);
  // Without RenewData the finish keeps the board's settings, and a 2000 ms pause is added after
  // the usual four.
  rig.page.RenewData = false;
  auto image = OpenSample("demo-LPC2366.Bin");
  ASSERT_EQ(rig.Run(*image).result, DownloadResult::Done);
  EXPECT_EQ(rig.board.LastFinish(), kFinishKeep);
  EXPECT_EQ(rig.board.Settings().station, 0x00000042u);
  EXPECT_EQ(rig.seen.sleeps, (std::vector<int>{100, 100, 50, 50, 2000}));
  const auto texts = rig.board.TextLines();
  // The alarm clear text is sent twice and the line ends back at 9600.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "AT*+RALM"), 2);
  EXPECT_EQ(rig.wire.Baud(), 9600);
}

TEST(Download, CancelWhileWriting_EndsAtOnceAsAFailedDownload) {
  DownloadRig rig(BoardFor("LPC2366"));
  // Cancelling from the first progress report stops after the first data frame.
  rig.onProgress = [&] { rig.cancel = true; };
  auto image = OpenSample("demo-LPC2366.Bin");
  const DownloadOutcome out = rig.Run(*image);
  EXPECT_EQ(out.result, DownloadResult::Failed);
  EXPECT_TRUE(rig.HasLine("下载失败！"));
  EXPECT_EQ(rig.FramesOf(kBootData).size(), 1u);
  EXPECT_EQ(rig.seen.closes, 1);
}

TEST(Download, OnAWorkerThread_TheBoardCanBeWatchedAndTheRunCancelled) {
  // The window reads the board's state and may ask the worker to stop while it runs.
  DownloadRig rig(BoardFor("LPC2366"));
  auto image = OpenSample("demo-LPC2366.Bin");
  DownloadOutcome out;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    out = rig.Run(*image);
    done = true;
  });
  size_t seen = 0;
  while (!done) {
    const size_t n = rig.board.Frames().size();
    // The frame list may only grow while the worker runs.
    EXPECT_GE(n, seen);
    seen = n;
    (void)rig.board.Settings();
    // Cancelling past a hundred frames, if the run gets that far.
    if (n > 100) rig.cancel = true;
    std::this_thread::yield();
  }
  worker.join();
  // Either it finished before the watcher saw a hundred frames, or it stopped as a failed download.
  EXPECT_TRUE(out.result == DownloadResult::Done || out.result == DownloadResult::Failed);
  EXPECT_EQ(rig.seen.closes, 1);
}

TEST(Download, PortThatDoesNotOpen_EndsWithoutClosingSomeoneElsesPort) {
  DownloadRig rig(BoardFor("LPC2366"));
  // When the open fails the run must not close the port, since the download never owned it.
  rig.openSucceeds = false;
  auto image = OpenSample("demo-LPC2366.Bin");
  EXPECT_EQ(rig.Run(*image).result, DownloadResult::PortNotOpened);
  EXPECT_EQ(rig.seen.closes, 0);
  // Nothing is written to the line either.
  EXPECT_TRUE(rig.wire.writes.empty());
}

TEST(Download, SerialCounter_999BecomesOOO_AndAFailureLeavesIt) {
  EXPECT_EQ(NextSerialNumber("041"), "042");
  // The counter keeps three digits: 999 wraps to 000 and 009 becomes 010.
  EXPECT_EQ(NextSerialNumber("999"), "000");
  EXPECT_EQ(NextSerialNumber("000"), "001");
  EXPECT_EQ(NextSerialNumber("009"), "010");

  DownloadRig rig(BoardFor("LPC2366"));
  rig.page.PrdctSN_2 = "999";
  auto image = OpenSample("demo-LPC2366.Bin");
  ASSERT_EQ(rig.Run(*image).result, DownloadResult::Done);
  EXPECT_EQ(rig.seen.serials, std::vector<std::string>{"000"});
  // The board gets 999 in its serial while the next number handed back is 000.
  EXPECT_EQ(rig.board.Settings().serial, "TZ1SN-999-A");

  DownloadRig failing(BoardFor("LPC2366"));
  failing.page.PrdctSN_2 = "999";
  // Failing from frame 3 on ends the run before any serial is handed back.
  failing.board.SetFaults(Fault(&Faults::silentFrom, 3));
  EXPECT_EQ(failing.Run(*image).result, DownloadResult::Failed);
  EXPECT_TRUE(failing.seen.serials.empty());
}

}  // namespace
