/*
 * Flashes a firmware image into an ARM board through the board's serial boot loader, then reports
 * what happened. RunDownload builds a Worker for one run, which follows a fixed order. It
 * optionally reads the board's old settings, sends the banner to enter the boot loader, and
 * connects. It then checks the part ID, patches the image's configuration items from the page,
 * seals the image and asks the operator. Finally it writes flash in the chunks PlanFlashWrites
 * chooses, verifies CRC16 checksums per 1 KiB piece and sends the finish frames. Hooks supply port
 * opening, progress, messages, sleeping, beeping, the clock and cancellation; sleep, beep and
 * clock fall back to platform calls when unset.
 */
#include "loader/arm_download.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <optional>

#include "loader/codec/read_old.h"
#include "platform/text.h"
#include "protocol/codec/crc16.h"
#include "vocabulary/hex.h"

namespace omt::loader {
namespace {

// Only images for this part get the door-sensor bit and the battery-threshold options in
// PatchConfiguration.
constexpr uint32_t kLpc2366PartId = 0x1600F923;
// A flash chunk never runs past a 32 KiB sector boundary; sector numbers and offsets inside a
// sector are taken from this size.
constexpr uint32_t kSectorSize = 0x8000;
constexpr size_t kChecksumPiece = 1024;
// 64 pieces of 1024 bytes make 0x10000 bytes, so one checksum reply covers exactly one kHalf.
constexpr size_t kChecksumCount = 64;
constexpr size_t kHalf = 0x10000;
constexpr const char* kClearAlarms = "AT*+RALM\n";
constexpr const char* kWatchOff = "AT*+C0\n";
constexpr size_t kClearAlarmsReplyMax = 100;

// A small chip has one half only: flash starts at 0x10000, progress is scaled to 0x10000, and only
// the low checksum is checked.
bool IsSmallChip(const FirmwareImage& image) { return image.PartId() == kSmallChipPartId; }

// Strips only spaces and tabs, not other whitespace.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A signed decimal number that fits an int, blanks around it allowed.
std::optional<long> ParseDecimal(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // At most 10 digits are read, so the long long sum cannot overflow before the int range check.
  // For example, "-2147483648" passes while "2147483648" is rejected.
  if (text.empty() || text.size() > 10) return std::nullopt;
  long long v = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < INT_MIN || v > INT_MAX) return std::nullopt;
  return static_cast<long>(v);
}

// A field's text as it goes into a 20-byte item: GBK, never ending inside a character.
std::string ItemGbk(std::string_view utf8) {
  std::string gbk = platform::Utf8ToGbk(utf8);
  gbk.resize(platform::GbkPrefixLength(gbk, kTextItemLength));
  return gbk;
}

// Two lowercase hex digits per byte with no separator: bytes 0x0A, 0xFF give "0aff". The 4-byte
// buffer holds two digits and the terminator.
std::string HexLine(std::span<const uint8_t> bytes) {
  std::string s;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%.2x", b);
    s += buf;
  }
  return s;
}

std::string TimeText(const platform::LocalTime& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

// Everything the worker does on its own thread, bound to one run.
class Worker {
 public:
  // armOp_ clamps ARM_Op to 0..2 because it indexes the banners and kBootBauds. session_ gets the
  // boot address, whether armOp_ is 2, a sleep routed through the hooks, and the cancel flag.
  Worker(FirmwareImage& image, platform::BytePort& port, const DownloadPage& page, const BootConstants& constants,
         const DownloadHooks& hooks)
      : image_(image),
        port_(port),
        page_(page),
        constants_(constants),
        hooks_(hooks),
        armOp_(page.ARM_Op >= 0 && page.ARM_Op <= 2 ? page.ARM_Op : 0),
        session_(
            port, BootAddress(page), armOp_ == 2, [this](int ms) { Sleep(ms); }, hooks.cancel) {}

  // If openPort fails, the default outcome is returned and closePort is not called. portLost is
  // sampled before the port is closed.
  DownloadOutcome Run() {
    Line({Msg::DownloadImage, {image_.path}});
    if (hooks_.openPort && !hooks_.openPort()) return out_;  // nothing of ours to close
    Steps();
    out_.portLost = port_.Lost();
    if (hooks_.closePort) hooks_.closePort();
    return out_;
  }

 private:
  // Patching waits until after the connect, because the inherited equipment number comes from the
  // board's connect reply. Sealing follows the patch, so the checksums verified later cover the
  // patched bytes. A missing ask hook counts as a refusal.
  void Steps() {
    // Read-old failure stops the run before the boot loader is entered, so nothing is written.
    if (page_.RdOldDataEnabled && page_.RdOldData && !ReadOld()) {
      Box({Msg::DownloadReadOldFailed, {}});
      out_.result = DownloadResult::ReadOldFailed;
      return;
    }
    EnterBootLoader();
    session_.SetSequence(kFirstSequence);
    const std::string& banner = constants_.banners[static_cast<size_t>(armOp_)];
    if (!session_.Exchange(ConnectPayload(constants_.accessField, BannerTail(banner)), kConnectExchange)) {
      Line({Msg::DownloadConnectFailed, {}});
      out_.result = DownloadResult::ConnectFailed;
      return;
    }
    out_.boardPartId = ConnectPartId(session_.LastRead());
    out_.boardEquipment = ConnectEquipment(session_.LastRead());
    Beep(600, 100);
    if (page_.CheckPartID && out_.boardPartId != image_.PartId()) {
      Line({Msg::DownloadWrongPart, {}});
      // After a part mismatch or a refusal, the board is told to leave the boot loader. A failed
      // Program sends no leave frames.
      LeaveTwice();
      out_.result = DownloadResult::WrongPart;
      return;
    }
    PatchConfiguration(image_, page_, out_.boardEquipment);
    image_.Seal();
    if (!hooks_.ask || !hooks_.ask({Msg::DownloadGoAhead, {}}, {Msg::CaptionNotice, {}})) {
      Line({Msg::DownloadCancelled, {}});
      LeaveTwice();
      out_.result = DownloadResult::Declined;
      return;
    }
    if (!Program()) {
      Line({Msg::DownloadFailed, {}});
      out_.result = DownloadResult::Failed;
      return;
    }
    // The bar's scale is the chip's whole span; a smaller image is still all there.
    if (hooks_.progress) hooks_.progress(reached_, 100);
    Sleep(kFinishPauseMs);
    session_.SendFrame(FinishPayload(page_.RenewData));
    Sleep(kFinishPauseMs);
    session_.SendFrame(FinishPayload(page_.RenewData));
    // The alarm clearing runs only when the old data was kept.
    if (!page_.RenewData) ClearAlarmsAfterRestart();
    out_.summary = DownloadSummary(image_, page_, Now());
    for (const Message& l : out_.summary) Line(l);
    out_.nextSerial = NextSerialNumber(page_.PrdctSN_2);
    if (hooks_.serialCounter) hooks_.serialCounter(out_.nextSerial);
    Beep(600, 300);
    out_.result = DownloadResult::Done;
  }

  // Tries up to kReadOldTries times, checking for cancellation before each attempt; a cancel
  // returns false like a failure.
  bool ReadOld() {
    for (int i = 0; i < kReadOldTries; ++i) {
      if (Cancelled()) return false;
      if (ReadOldAttempt(port_, page_, image_, hooks_)) return true;
    }
    return false;
  }

  // Short entry timeouts and raised DTR/RTS come first. The banner is sent twice, each after a
  // purge and followed by a pause. Only then does the port switch to the boot baud for this
  // ARM_Op.
  void EnterBootLoader() {
    port_.SetTimeouts(kEntryTimeouts.intervalMs, kEntryTimeouts.totalMs);
    port_.Purge(true, true);
    port_.RaiseDtrRts();
    const std::string& banner = constants_.banners[static_cast<size_t>(armOp_)];
    for (int i = 0; i < 2; ++i) {
      port_.Purge(true, true);
      port_.Write({reinterpret_cast<const uint8_t*>(banner.data()), banner.size()});
      Sleep(kBannerPauseMs);
    }
    port_.SetBaud(kBootBauds[static_cast<size_t>(armOp_)]);
  }

  // Two leave frames with a pause between them.
  void LeaveTwice() {
    session_.SendFrame(LeavePayload());
    Sleep(kLeavePauseMs);
    session_.SendFrame(LeavePayload());
  }

  // Prepare, write every chunk, then compare the low-half checksums. Big chips also compare the
  // high half. Any failed exchange ends the run with false.
  bool Program() {
    if (!session_.Exchange(PreparePayload(), kPrepareExchange)) return false;
    const auto progress = [this](int offset, int percent) {
      reached_ = offset;
      if (hooks_.progress) hooks_.progress(offset, percent);
    };
    if (!WriteFlash(session_, image_, progress)) return false;
    if (!session_.Exchange(ChecksumPayload(kChecksumLow), kChecksumExchange) ||
        !ChecksumsMatch(session_.LastRead(), image_, kChecksumLow))
      return false;
    if (IsSmallChip(image_)) return true;
    return session_.Exchange(ChecksumPayload(kChecksumHigh), kChecksumExchange) &&
           ChecksumsMatch(session_.LastRead(), image_, kChecksumHigh);
  }

  // Without "覆盖旧数据" the new firmware keeps the old settings; its alarms are cleared once it runs.
  void ClearAlarmsAfterRestart() {
    // The pause lets the board restart before the port drops back to the normal baud. Each reply
    // read is discarded.
    Sleep(kRestartPauseMs);
    port_.SetBaud(kNormalBaud);
    uint8_t reply[kClearAlarmsReplyMax];
    for (int i = 0; i < 2; ++i) {
      port_.Purge(true, true);
      port_.Write({reinterpret_cast<const uint8_t*>(kClearAlarms), std::char_traits<char>::length(kClearAlarms)});
      port_.Read(reply, sizeof reply);
    }
  }

  // A null cancel flag means the run can never be cancelled.
  bool Cancelled() const { return hooks_.cancel && hooks_.cancel->load(); }
  void Line(const Message& m) const {
    if (hooks_.line) hooks_.line(m);
  }
  void Box(const Message& s) const {
    if (hooks_.messageBox) hooks_.messageBox(s);
  }
  void Sleep(int ms) const {
    if (hooks_.sleep)
      hooks_.sleep(ms);
    else
      platform::SleepMs(ms);
  }
  void Beep(int hz, int ms) const {
    if (hooks_.beep)
      hooks_.beep(hz, ms);
    else
      platform::Beep(hz, ms);
  }
  platform::LocalTime Now() const { return hooks_.now ? hooks_.now() : platform::Now(); }

  FirmwareImage& image_;
  platform::BytePort& port_;
  const DownloadPage& page_;
  const BootConstants& constants_;
  const DownloadHooks& hooks_;
  // armOp_ is declared before session_, so it is set before session_'s initializer reads it.
  int armOp_;
  BootSession session_;
  DownloadOutcome out_;
  int reached_ = 0;  // the image offset the last data frame reached
};

}  // namespace

// The Worker lives only for this call; every argument must outlive the run.
DownloadOutcome RunDownload(FirmwareImage& image, platform::BytePort& port, const DownloadPage& page,
                            const BootConstants& constants, const DownloadHooks& hooks) {
  return Worker(image, port, page, constants, hooks).Run();
}

// Only ARM_Op 1 or 2 use the equipment ID as the address. An ID that is unreadable or zero gives
// kLocalAddress, and only the low byte of a larger number is kept.
uint8_t BootAddress(const DownloadPage& page) {
  if (page.ARM_Op < 1 || page.ARM_Op > 2) return kLocalAddress;
  auto n = ParseDecimal(page.Eqip_ID);
  if (!n || *n == 0) return kLocalAddress;
  return static_cast<uint8_t>(*n);
}

// The watch-off command goes first, followed by a pause. Any step that fails returns false, and
// ReadOld then retries, so a bad station shows its message box once per attempt.
bool ReadOldAttempt(platform::BytePort& port, const DownloadPage& page, FirmwareImage& image,
                    const DownloadHooks& hooks) {
  auto sleep = [&](int ms) {
    if (hooks.sleep)
      hooks.sleep(ms);
    else
      platform::SleepMs(ms);
  };
  auto line = [&](Msg key, std::string hex) {
    if (hooks.line) hooks.line({key, {std::move(hex)}});
  };
  port.Purge(true, true);
  port.Write({reinterpret_cast<const uint8_t*>(kWatchOff), std::char_traits<char>::length(kWatchOff)});
  sleep(kAfterC0PauseMs);
  // The station is read as a hex number of up to 8 digits.
  const auto station = ParseHexNumber(page.nStation, 8);
  if (!station) {
    if (hooks.messageBox) hooks.messageBox({Msg::StationIdError, {}});
    return false;
  }
  // An equipment field that is not a number asks every unit, as an empty one does.
  const auto equipment = ParseDecimal(page.Eqip_ID);
  const auto query =
      ReadOldQueryWire(static_cast<uint32_t>(*station), static_cast<uint8_t>(equipment ? *equipment : 255));
  port.Purge(true, true);
  line(Msg::DownloadSent, HexLine(query));
  port.Write(query);
  uint8_t buf[kReadOldReplyMax];
  const int n = port.Read(buf, sizeof buf);
  // A negative read count is treated as no reply.
  const std::span<const uint8_t> got(buf, n > 0 ? static_cast<size_t>(n) : 0);
  if (!got.empty()) line(Msg::DownloadReceived, HexLine(got));
  const ReadOldReply reply = JudgeReadOldReply(got);
  // Only an Ok verdict changes the image.
  if (reply.verdict != ReadOldVerdict::Ok) return false;
  ApplyReadOld(image, reply);
  return true;
}

// Items whose page field is off or unreadable keep the image's values. Inheriting the board's
// equipment number needs both the flag and a nonzero ARM_Op.
void PatchConfiguration(FirmwareImage& image, const DownloadPage& page, uint8_t boardEquipment) {
  if (auto st = ParseHexNumber(page.nNewST, 8)) image.SetWordItem(param::Station, static_cast<uint32_t>(*st));
  image.SetTextItem(param::ReportPhone, ItemGbk(page.RepPhone));
  image.SetTextItem(param::AuthPhone1, ItemGbk(page.ValidPhone1));
  if (page.AlwInherit_EID && page.ARM_Op != 0) image.SetItemAllCopies(param::Equipment, boardEquipment);
  if (image.PartId() == kLpc2366PartId) {
    if (!page.Lght_Door) image.bytes[kHardwareOptionsAt] &= static_cast<uint8_t>(~1u);
    // 1 and 2 pick thresholds 73 and 85, shown as 7.3V and 8.5V in DownloadSummary; any other
    // value leaves the item.
    if (page.Bat_VolMax == 1) image.SetItemAllCopies(param::BatteryThreshold, 73);
    if (page.Bat_VolMax == 2) image.SetItemAllCopies(param::BatteryThreshold, 85);
  }
  // Model and serial come from the page only when old data is not read. The serial is the three
  // parts joined.
  if (!page.RdOldData) {
    image.SetTextItem(param::Model, ItemGbk(page.PrdctStyle));
    image.SetTextItem(param::SerialNumber, ItemGbk(page.PrdctSN_1 + page.PrdctSN_2 + page.PrdctSN_3));
  }
  image.SetItemAllCopies(param::LcdModule, page.NewLcd ? 0x38 : 0x0F);
  image.SetItemFirstCopy(param::TestState, page.Set_PrdctFlg ? 0 : 2);
  // The numeric fields passed their exit checks; one that still does not read leaves its item.
  auto number = [](const std::string& text, uint16_t id, FirmwareImage& img) {
    // Only the low byte of the parsed number is stored.
    if (auto v = ParseDecimal(text)) img.SetItemAllCopies(id, static_cast<uint8_t>(*v));
  };
  if (page.CheckBox1) number(page.ledt_FactoryID, param::FactoryCode, image);
  if (page.CheckBox4) {
    number(page.ledt_ULGain, param::UplinkGain, image);
    number(page.ledt_DLGain, param::DownlinkGain, image);
  }
  if (page.CheckBox2) image.SetTextItem(param::RepairPhone1, ItemGbk(page.RepairPhone1));
  if (page.CheckBox3) image.SetTextItem(param::RepairPhone2, ItemGbk(page.RepairPhone2));
  number(page.ledt_OpCmps, param::OpticalCompensation, image);
}

// Groups runs of used blocks into chunks of 16, 4, 2 or 1 blocks, none crossing a sector boundary.
// Example: 7 used blocks inside one sector give chunks of 4, 2 and 1. Sector numbers count from
// firstSector at start, so a small chip's 0x10000 is sector 9.
std::vector<FlashChunk> PlanFlashWrites(const FirmwareImage& image) {
  const bool small = IsSmallChip(image);
  const uint32_t start = small ? 0x10000 : 0x20000;
  const uint32_t firstSector = small ? 9 : 11;
  std::vector<FlashChunk> chunks;
  for (size_t b = 0; b < kBlockCount;) {
    const uint32_t address = start + static_cast<uint32_t>(b * kBlockSize);
    if (!image.blockUsed[b]) {
      ++b;
      continue;
    }
    size_t n = 1;
    while (n < 16 && b + n < kBlockCount && image.blockUsed[b + n] && (address + n * kBlockSize) % kSectorSize != 0)
      ++n;
    const uint8_t blocks = n == 16 ? 16 : n >= 4 ? 4 : n >= 2 ? 2 : 1;
    chunks.push_back({b, blocks, static_cast<uint8_t>(firstSector + (address - start) / kSectorSize),
                      static_cast<uint16_t>(address % kSectorSize), address});
    b += blocks;
  }
  return chunks;
}

// Each chunk is sent in data frames of at most kMaxDataPerFrame bytes, then committed with one
// program exchange. Percent uses long long; offset 0x8000 on a big chip gives 32768*100/131072 =
// 25.
bool WriteFlash(BootSession& session, const FirmwareImage& image, const std::function<void(int, int)>& progress) {
  const int scale = IsSmallChip(image) ? 0x10000 : 0x20000;
  for (const FlashChunk& c : PlanFlashWrites(image)) {
    const size_t from = c.firstBlock * kBlockSize;
    for (size_t sent = 0; sent < c.bytes();) {
      const size_t n = std::min(kMaxDataPerFrame, c.bytes() - sent);
      if (!session.Exchange(DataPayload({&image.bytes[from + sent], n}), kDataExchange)) return false;
      sent += n;
      if (progress) {
        const int offset = static_cast<int>(from + sent);
        progress(offset, static_cast<int>(static_cast<long long>(offset) * 100 / scale));
      }
    }
    if (!session.Exchange(ProgramPayload(c.sector, c.blocks, c.offsetInSector), kProgramExchange)) return false;
  }
  return true;
}

// From reply byte 7 on, the reply holds 64 CRCs, low byte first. Piece k sits at bytes 7+2k and
// 8+2k and covers image bytes base+1024k to base+1024k+1023. Bytes missing from a short reply
// compare as 0.
bool ChecksumsMatch(std::span<const uint8_t> read, const FirmwareImage& image, uint8_t half) {
  const size_t base = half == kChecksumHigh ? kHalf : 0;
  for (size_t k = 0; k < kChecksumCount; ++k) {
    const uint16_t want = codec::Crc16(&image.bytes[base + k * kChecksumPiece], kChecksumPiece);
    const size_t at = 7 + 2 * k;
    const uint8_t lo = at < read.size() ? read[at] : 0;
    const uint8_t hi = at + 1 < read.size() ? read[at + 1] : 0;
    if (lo != static_cast<uint8_t>(want) || hi != static_cast<uint8_t>(want >> 8)) return false;
  }
  return true;
}

// Five zero-padded hex digits: 0x8000 gives "0x08000".
std::string AddressText(int offset) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%.5x", offset);
  return buf;
}

// Model, serial and gain values are read back from the patched image, not from the page, so they
// show what was written.
std::vector<Message> DownloadSummary(const FirmwareImage& image, const DownloadPage& page,
                                     const platform::LocalTime& now) {
  auto text = [&](uint16_t id) { return platform::GbkToUtf8(image.ItemTextCut(id)); };
  auto number = [&](uint16_t id) { return std::to_string(image.ItemByte(id)); };
  // The default threshold is a word of its own; the others are values.
  const bool byDefault = page.Bat_VolMax != 1 && page.Bat_VolMax != 2;
  Message third{page.Lght_Door ? Msg::SummaryLightDefault : Msg::SummaryMagneticDefault, {page.ledt_OpCmps}};
  if (!byDefault)
    third = {page.Lght_Door ? Msg::SummaryLight : Msg::SummaryMagnetic,
             {page.Bat_VolMax == 1 ? "7.3V" : "8.5V", page.ledt_OpCmps}};
  return {
      {Msg::SummaryModelSerial, {text(param::Model), text(param::SerialNumber)}},
      {Msg::SummaryGains, {number(param::FactoryCode), number(param::UplinkGain), number(param::DownlinkGain)}},
      third,
      {Msg::SummaryDone, {TimeText(now)}},
  };
}

// Reads leading digits only, stopping at a non-digit or once the value passes 1000000. 999 wraps
// to "000", "41" gives "042", and an empty or non-numeric counter gives "001".
std::string NextSerialNumber(std::string_view counter) {
  counter = Trim(counter);
  long v = 0;
  for (char c : counter) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    v = v * 10 + (c - '0');
    if (v > 1000000) break;
  }
  long next = v + 1;
  if (next == 1000) next = 0;
  char buf[24];
  std::snprintf(buf, sizeof buf, "%.3ld", next);
  return buf;
}

}  // namespace omt::loader
