/*
 * Simulates a control board during a firmware download. Feed routes each byte by mode: in normal
 * mode bytes become text lines or repeater frames, and a line equal to a banner switches to boot
 * mode at that banner's rate. In boot mode bytes gather into boot frames; OnBootFrame logs each
 * one, filters it by address and marker, and either answers it through Execute and a one-reply
 * cache or turns it into a leave or a firmware start. Public methods take the mutex and the
 * private helpers run under it. StartFirmware reads the new settings back out of the flashed
 * image.
 */
#include "simulator/boot_loader_sim.h"

#include <algorithm>

#include "loader/codec/firmware_image.h"
#include "protocol/codec/crc16.h"

namespace omt::sim {
namespace {

using namespace loader;  // the boot frame's constants and codec
constexpr uint8_t kAnyUnit = kLocalAddress;
constexpr size_t kRamSize = 4096;
// A checksum reply covers one 64 KB half of the user area in 1024-byte pieces, so it carries 64
// CRCs, 128 bytes in all.
constexpr size_t kPiece = 1024;
constexpr size_t kHalf = 0x10000;
// A frame arrives in one go; bytes after a pause this long start afresh.
constexpr int64_t kStallUs = 20000;
// A longer text line keeps its first 256 bytes; the rest up to the line end is dropped.
constexpr size_t kMaxTextLine = 256;
// The boot loader's own version, sent before the part ID in the connect reply.
constexpr uint8_t kLoaderVersion[4] = {'B', 'L', '2', '0'};

// Where the firmware keeps its configuration: the image's own layout.
constexpr size_t kBlockAt = kBlockCopyAt;
constexpr size_t kMaxRecords = kMaxConfigRecords;
constexpr size_t kTextLength = kTextItemLength;

// Little-endian: bytes 78 56 34 12 give 0x12345678.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

std::vector<uint8_t> Text20(const std::string& s) {
  // At most kTextLength bytes are copied and the rest is zero-filled, so the value always has
  // exactly that length.
  std::vector<uint8_t> v(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(s.size(), kTextLength)));
  v.resize(kTextLength, 0);
  return v;
}

}  // namespace

std::optional<std::vector<uint8_t>> SettingValue(const BoardSettings& s, uint16_t id) {
  switch (id) {
    case param::FactoryCode: return std::vector<uint8_t>{s.factoryCode};
    case param::Model: return Text20(s.model);
    case param::SerialNumber: return Text20(s.serial);
    case param::Station:
      return std::vector<uint8_t>{static_cast<uint8_t>(s.station), static_cast<uint8_t>(s.station >> 8),
                                  static_cast<uint8_t>(s.station >> 16), static_cast<uint8_t>(s.station >> 24)};
    case param::Equipment: return std::vector<uint8_t>{s.equipment};
    case param::UplinkGain: return std::vector<uint8_t>{s.uplinkGain};
    case param::DownlinkGain: return std::vector<uint8_t>{s.downlinkGain};
    default: break;
  }
  // Any other ID is looked up in kCarriedIds, and its position picks the matching byte of carried.
  for (size_t i = 0; i < kCarriedIds.size(); ++i)
    if (kCarriedIds[i] == id) return std::vector<uint8_t>{s.carried[i]};
  return std::nullopt;
}

std::vector<uint8_t> AnswerSettingsQuery(const BoardSettings& s, std::span<const uint8_t> f) {
  if (f.size() < codec::kHeaderSize + 2 || f[0] != codec::kFlag) return {};
  const size_t crcAt = f.size() - 2;
  // The CRC covers everything after the start flag up to the CRC itself, which is stored low byte
  // first.
  if (codec::Crc16(f.data() + 1, crcAt - 1) != static_cast<uint16_t>(f[crcAt] | f[crcAt + 1] << 8)) return {};
  const codec::Header h = codec::ReadHeader(f.data());
  // The query must name this station and either this unit or kAnyUnit; the reply always names the
  // board's own equipment number.
  if (h.command != codec::kCmdQuery || h.station != s.station ||
      (h.equipment != s.equipment && h.equipment != kAnyUnit))
    return {};
  std::vector<uint8_t> p(codec::kHeaderSize);
  codec::Header r = h;
  r.equipment = s.equipment;
  r.response = 0x00;
  codec::WriteHeader(p.data(), r);
  // Objects keep the query's layout: the download reads the values at fixed places.
  for (size_t at = codec::kHeaderSize; at + 3 <= crcAt;) {
    // Each object is a length byte that counts itself and the two ID bytes, followed by the value.
    // Example: an object of length 5 leaves 2 value bytes, so a 4-byte setting is cut to its first
    // 2 bytes and a 1-byte setting is padded with one zero.
    const size_t len = f[at];
    if (len < 3 || at + len > crcAt) break;
    const uint16_t id = static_cast<uint16_t>(f[at + 1] | f[at + 2] << 8);
    std::vector<uint8_t> value(len - 3, 0);
    uint16_t idOut = id;
    if (auto v = SettingValue(s, id)) {
      std::copy_n(v->begin(), std::min(v->size(), value.size()), value.begin());
    } else {
      // An ID the settings do not hold goes back with 1 in the top four bits, the error code, and
      // its value bytes left zero.
      idOut = static_cast<uint16_t>(IdOf(id) | 0x1000);
    }
    p.push_back(static_cast<uint8_t>(len));
    p.push_back(static_cast<uint8_t>(idOut));
    p.push_back(static_cast<uint8_t>(idOut >> 8));
    p.insert(p.end(), value.begin(), value.end());
    at += len;
  }
  const size_t n = p.size();
  // The two reserved bytes take the CRC of the first n bytes, and the escaped frame then covers
  // all n + 2.
  p.resize(n + 2);
  codec::AppendCrc(p.data(), n);
  return codec::EscapeFrame(p.data(), n + 2);
}

std::optional<BoardSettings> SettingsFromImage(std::span<const uint8_t> image) {
  if (image.size() < kBlockAt + 3 * 0x555) return std::nullopt;
  const uint8_t* b = image.data();
  if (b[kMarkerAt] != 0x00 || b[kMarkerAt + 1] != 0x00 || b[kMarkerAt + 2] != 0x5A) return std::nullopt;
  const uint32_t start = Le32(b + kTableStartAt), end = Le32(b + kTableEndAt);
  // Both bounds must be multiples of 4 and form a non-empty range inside kMaxTableEnd and the
  // image; start 0x100 with end 0x100 is refused as empty.
  if (start % 4 || end % 4 || end <= start || end > kMaxTableEnd || end > image.size()) return std::nullopt;
  // The seal is a CRC over the first copy's kSealedLength bytes, stored low byte first right after
  // them.
  const uint16_t seal = codec::Crc16(b + kBlockAt, kSealedLength);
  if (b[kBlockAt + kSealedLength] != static_cast<uint8_t>(seal) ||
      b[kBlockAt + kSealedLength + 1] != static_cast<uint8_t>(seal >> 8))
    return std::nullopt;

  // The place of an item's value in the first copy, when the table has it and it fits.
  auto place = [&](uint16_t id, size_t width) -> const uint8_t* {
    // Records are 8 bytes: a little-endian ID in bytes 0-1 and the value's offset from kBlockAt in
    // bytes 2-3. An ID of 0 ends the table.
    for (size_t r = 0; r < kMaxRecords && start + 8 * (r + 1) <= end; ++r) {
      const uint8_t* rec = b + start + 8 * r;
      const uint16_t rid = static_cast<uint16_t>(rec[0] | rec[1] << 8);
      if (rid == 0) return nullptr;
      if (rid != id) continue;
      const size_t at = kBlockAt + static_cast<size_t>(rec[2] | rec[3] << 8);
      return at + width <= image.size() ? b + at : nullptr;
    }
    return nullptr;
  };
  // Items the table lacks keep BoardSettings' defaults; an image with no station entry yields
  // station 0x0000ABCD.
  BoardSettings s;
  auto byte = [&](uint16_t id, uint8_t& to) {
    if (const uint8_t* p = place(id, 1)) to = *p;
  };
  auto text = [&](uint16_t id, std::string& to) {
    if (const uint8_t* p = place(id, kTextLength)) {
      to.assign(reinterpret_cast<const char*>(p), kTextLength);
      // The text ends at its first zero byte; when there is none, find gives npos and min keeps
      // all kTextLength bytes.
      to.resize(std::min(to.find('\0'), to.size()));
    }
  };
  if (const uint8_t* p = place(param::Station, 4)) s.station = Le32(p);
  byte(param::Equipment, s.equipment);
  byte(param::FactoryCode, s.factoryCode);
  text(param::Model, s.model);
  text(param::SerialNumber, s.serial);
  for (size_t i = 0; i < kCarriedIds.size(); ++i) byte(kCarriedIds[i], s.carried[i]);
  byte(param::UplinkGain, s.uplinkGain);
  byte(param::DownlinkGain, s.downlinkGain);
  return s;
}

uint32_t SectorBase(int sector) {
  // Example: sector 7 starts at 0x7000, sector 8 at 0x8000 and sector 9 at 0x10000.
  return sector < 8 ? static_cast<uint32_t>(sector) * 0x1000 : 0x8000 + static_cast<uint32_t>(sector - 8) * 0x8000;
}
uint32_t SectorSize(int sector) { return sector < 8 ? 0x1000 : 0x8000; }
int SectorCount(uint32_t flashSize) {
  // A 0x40000 flash has 8 + 0x38000 / 0x8000 = 15 sectors; a 0x20000 flash has 8 + 3 = 11.
  return flashSize <= 0x8000 ? static_cast<int>(flashSize / 0x1000)
                             : 8 + static_cast<int>((flashSize - 0x8000) / 0x8000);
}

BootLoaderSim::BootLoaderSim(Options options)
    : opt_(std::move(options)), baud_(opt_.normalBaud), settings_(opt_.settings), flash_(opt_.chip->flashSize, 0xFF) {}

void BootLoaderSim::Feed(std::span<const uint8_t> bytes, int64_t nowUs) {
  std::lock_guard lock(mu_);
  for (uint8_t b : bytes) {
    // A vanish partway through a chunk drops the bytes after it; after a mode change, later bytes
    // of the same chunk go to the new mode's handler.
    if (mode_ == Mode::Gone) return;
    if (mode_ == Mode::Normal)
      FeedNormal(b);
    else
      FeedBoot(b, nowUs);
  }
}

void BootLoaderSim::Tick(int64_t nowUs) {
  std::lock_guard lock(mu_);
  // A stalled partial frame is dropped here even when no further byte arrives to trigger the same
  // check in FeedBoot.
  if (mode_ == Mode::BootLoader && !pending_.empty() && nowUs - lastByteUs_ > kStallUs) pending_.clear();
}

std::vector<uint8_t> BootLoaderSim::TakeOutput() {
  std::lock_guard lock(mu_);
  std::vector<uint8_t> out;
  out.swap(out_);
  return out;
}

int BootLoaderSim::Baud() const {
  std::lock_guard lock(mu_);
  return baud_;
}

BootLoaderSim::Mode BootLoaderSim::CurrentMode() const {
  std::lock_guard lock(mu_);
  return mode_;
}

void BootLoaderSim::Vanish() {
  std::lock_guard lock(mu_);
  mode_ = Mode::Gone;
  out_.clear();
}

void BootLoaderSim::SetFaults(const Faults& f) {
  std::lock_guard lock(mu_);
  faults_ = f;
}

BoardSettings BootLoaderSim::Settings() const {
  std::lock_guard lock(mu_);
  return settings_;
}

void BootLoaderSim::SetSettings(const BoardSettings& s) {
  std::lock_guard lock(mu_);
  settings_ = s;
}

int BootLoaderSim::FirmwareStarts() const {
  std::lock_guard lock(mu_);
  return starts_;
}

std::vector<uint8_t> BootLoaderSim::Flash() const {
  std::lock_guard lock(mu_);
  return flash_;
}

std::vector<BootFrameSeen> BootLoaderSim::Frames() const {
  std::lock_guard lock(mu_);
  return frames_;
}

std::vector<std::string> BootLoaderSim::TextLines() const {
  std::lock_guard lock(mu_);
  return texts_;
}

uint8_t BootLoaderSim::LastFinish() const {
  std::lock_guard lock(mu_);
  return lastFinish_;
}

bool BootLoaderSim::ConfigAccepted() const {
  std::lock_guard lock(mu_);
  return configAccepted_;
}

void BootLoaderSim::FeedNormal(uint8_t b) {
  // Once a flag byte starts a frame, every byte goes to the assembler until the frame ends, so
  // line feeds inside a frame never split text.
  if (assembler_.Count() > 0 || b == codec::kFlag) {
    if (assembler_.Feed(b) == codec::FrameAssembler::Verdict::Complete && opt_.answerInNormalMode) {
      // Leaving out the end flag gives start flag through CRC, the form AnswerSettingsQuery
      // expects.
      const std::span<const uint8_t> f(assembler_.Frame(), assembler_.FrameLength() - 1);  // without the end flag
      Send(AnswerSettingsQuery(settings_, f));
    }
    return;
  }
  if (b == '\n' || b == '\r') {
    // A CR LF pair yields one line, because the empty text after the CR is not reported.
    if (!text_.empty()) OnText(text_);
    text_.clear();
  } else if (text_.size() < kMaxTextLine) {
    text_.push_back(static_cast<char>(b));
  }
}

void BootLoaderSim::OnText(const std::string& line) {
  texts_.push_back(line);
  for (size_t i = 0; i < opt_.banners.size(); ++i) {
    std::string_view banner = opt_.banners[i];
    while (!banner.empty() && (banner.back() == '\n' || banner.back() == '\r')) banner.remove_suffix(1);
    if (line == banner) {
      // The boot loader starts at once and listens at its own rate from the next byte on.
      mode_ = Mode::BootLoader;
      baud_ = opt_.bauds[i];
      banner_ = static_cast<int>(i);
      pending_.clear();
      ram_.clear();
      // Entering boot mode forgets any earlier connect, prepare and cached reply, so the download
      // must connect again.
      prepared_ = connected_ = haveLast_ = false;
      return;
    }
  }
  // rfind at position 0 is a prefix test; these command lines get a bare OK only when this
  // simulation answers normal mode itself.
  if (opt_.answerInNormalMode && (line.rfind("AT*+C", 0) == 0 || line.rfind("AT*+RALM", 0) == 0)) {
    static const uint8_t kOk[] = {'O', 'K', '\r', '\n'};
    Send(kOk);
  }
}

void BootLoaderSim::FeedBoot(uint8_t b, int64_t nowUs) {
  if (!pending_.empty() && nowUs - lastByteUs_ > kStallUs) pending_.clear();
  lastByteUs_ = nowUs;
  pending_.push_back(b);
  // The loop stops as soon as a frame changes the mode, so bytes after a leave or finish are not
  // read as boot frames.
  while (!pending_.empty() && mode_ == Mode::BootLoader) {
    // Preamble bytes, the wake-up byte of a resend and line noise before a start byte.
    if (pending_[0] != kBootStart) {
      pending_.erase(pending_.begin());
      continue;
    }
    const auto j = JudgeBootRequest(pending_);
    if (j.verdict == RequestVerdict::NeedMore) return;
    // Only the start byte of a bad frame is dropped, so a real start byte inside it can still
    // begin the next frame.
    if (j.verdict == RequestVerdict::Bad) {
      pending_.erase(pending_.begin());
      continue;
    }
    std::vector<uint8_t> frame(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(j.length));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(j.length));
    OnBootFrame(frame, nowUs);
  }
}

void BootLoaderSim::OnBootFrame(const std::vector<uint8_t>& f, int64_t nowUs) {
  // The payload begins at byte 5 with the command, then the marker, then the parameters.
  const uint8_t address = f[1], sequence = f[3], len = f[4];
  const std::span<const uint8_t> payload(f.data() + 5, len);
  const uint8_t command = len > 0 ? payload[0] : 0;
  // Frames are logged and counted before any check, so Faults numbers follow arrival order, frames
  // for other units included.
  frames_.push_back({f, nowUs, command, sequence});
  const int n = static_cast<int>(frames_.size());
  if (faults_.vanishAt == n) {
    mode_ = Mode::Gone;
    out_.clear();
    return;
  }
  if (faults_.silentFrom > 0 && n >= faults_.silentFrom) return;
  // A remote unit answers only to its own number; the local board also to 0xFF.
  if (address != kAnyUnit && address != settings_.equipment) return;
  if (len < 2 || payload[1] != kBootMarker) return;
  const std::span<const uint8_t> params = payload.subspan(2);

  if (command == kBootLeave) {
    mode_ = Mode::Normal;
    baud_ = opt_.normalBaud;
    text_.clear();
    assembler_.Reset();
    return;
  }
  if (command == kBootChecksum && !params.empty() && (params[0] == kFinishRenew || params[0] == kFinishKeep)) {
    StartFirmware(params[0] == kFinishRenew);
    return;
  }

  std::vector<uint8_t> reply;
  uint8_t status = kStatusOk;
  // A connect is never a resend; only a repeat of the sequence and command of the last accepted
  // command is.
  if (command != kBootConnect && haveLast_ && sequence == lastSequence_ && command == lastCommand_) {
    // A resend of what was carried out: its reply went astray, so it is sent again, not redone.
    reply = lastReply_;
  } else if (faults_.refuseFrame == n) {
    status = kStatusRefused;
    reply = Reply(address, sequence, command, status, {});
  } else {
    std::vector<uint8_t> data;
    status = Execute(command, params, data);
    reply = Reply(address, sequence, command, status, data);
    // Only accepted commands are cached, so a refused command sent again with the same sequence is
    // carried out afresh.
    if (status == kStatusOk) {
      haveLast_ = true;
      lastSequence_ = sequence;
      lastCommand_ = command;
      lastReply_ = reply;
    }
  }
  if (faults_.staleSequenceAt == n) {
    // Resealing keeps the CRC valid, so only the sequence number is off.
    reply[3] = static_cast<uint8_t>(sequence - 1);
    SealBootReply(reply);
  }
  if (faults_.corruptReplyTo == n) reply[reply.size() - 1] ^= 0x5A;
  if (faults_.dropReplyTo == n) return;
  Send(reply);
}

uint8_t BootLoaderSim::Execute(uint8_t command, std::span<const uint8_t> p, std::vector<uint8_t>& data) {
  const uint32_t start = opt_.chip->userStart;
  switch (command) {
    case kBootConnect: {
      // The parameters are 8 bytes of access field and 8 bytes that must equal characters 15 to 22
      // of the banner that opened boot mode; a banner shorter than 23 characters refuses every
      // connect.
      if (p.size() != 16) return kStatusBadAccess;
      const std::string access(p.begin(), p.begin() + 8), tail(p.begin() + 8, p.end());
      const std::string& banner = opt_.banners[static_cast<size_t>(banner_)];
      if (access != opt_.access || banner.size() < 23 || tail != banner.substr(15, 8)) return kStatusBadAccess;
      connected_ = true;
      prepared_ = false;
      ram_.clear();
      const uint32_t part = opt_.partId.value_or(opt_.chip->partId);
      data.assign(std::begin(kLoaderVersion), std::end(kLoaderVersion));
      // The reply data are the 4 version bytes followed by the part ID low byte first, 8 bytes in
      // all.
      for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(part >> (8 * i)));
      return kStatusOk;
    }
    case kBootPrepare:
      if (!connected_) return kStatusNotPrepared;
      // The user area is erased in one go; the boot loader's own sectors stay.
      std::fill(flash_.begin() + start, flash_.end(), 0xFF);
      ram_.clear();
      prepared_ = true;
      return kStatusOk;
    case kBootData:
      if (!connected_) return kStatusNotPrepared;
      // The buffer holds at most 4096 bytes, one 16-block program; further data is refused until a
      // program empties it.
      if (ram_.size() + p.size() > kRamSize) return kStatusBufferFull;
      ram_.insert(ram_.end(), p.begin(), p.end());
      return kStatusOk;
    case kBootProgram: {
      if (p.size() != 4) return kStatusBadCount;
      const int sector = p[0];
      const size_t blocks = p[1];
      const uint32_t offset = static_cast<uint32_t>(p[2] | p[3] << 8);
      const size_t size = blocks * 256;
      if (blocks != 1 && blocks != 2 && blocks != 4 && blocks != 16) return kStatusBadCount;
      if (size > ram_.size()) return kStatusMoreThanReceived;
      // A bad count, short buffer or bad sector is reported ahead of a missing prepare. Example:
      // sector 9, 4 blocks (1024 bytes) at offset 0x7C00 ends exactly at 0x8000 and passes; at
      // offset 0x7E00 it crosses the sector.
      if (sector >= SectorCount(opt_.chip->flashSize) || SectorBase(sector) < start || offset >= SectorSize(sector))
        return kStatusBadSector;
      if (offset + size > SectorSize(sector)) return kStatusCrossesSector;
      if (!prepared_) return kStatusNotPrepared;
      const uint32_t at = SectorBase(sector) + offset;
      // Flash bits only go from 1 to 0 without an erase.
      for (size_t i = 0; i < size; ++i) flash_[at + i] &= ram_[i];
      // A program empties the whole buffer, even the bytes it did not use.
      ram_.clear();
      return kStatusOk;
    }
    case kBootChecksum: {
      if (p.empty() || (p[0] != kChecksumLow && p[0] != kChecksumHigh)) return kStatusUnknown;
      // On a 0x20000 flash with the user area at 0x10000, the high half would end at 0x30000 and
      // is refused as outside the flash.
      const size_t from = start + (p[0] == kChecksumHigh ? kHalf : 0);
      if (from + kHalf > flash_.size()) return kStatusOutsideFlash;
      for (size_t k = 0; k < kHalf / kPiece; ++k) {
        const uint16_t c = codec::Crc16(flash_.data() + from + k * kPiece, kPiece);
        data.push_back(static_cast<uint8_t>(c));
        data.push_back(static_cast<uint8_t>(c >> 8));
      }
      return kStatusOk;
    }
    default: return kStatusUnknown;
  }
}

void BootLoaderSim::StartFirmware(bool renew) {
  // The start count and finish code change even when the block is refused; ConfigAccepted tells
  // the two cases apart.
  lastFinish_ = renew ? kFinishRenew : kFinishKeep;
  ++starts_;
  // Slicing at userStart puts image offset 0 at the base that SettingsFromImage's offsets assume.
  const std::span<const uint8_t> image(flash_.data() + opt_.chip->userStart, flash_.size() - opt_.chip->userStart);
  const auto block = SettingsFromImage(image);
  configAccepted_ = block.has_value();
  // Without renewal the new firmware keeps the settings the board had.
  if (renew && block) settings_ = *block;
  mode_ = Mode::Normal;
  baud_ = opt_.normalBaud;
  text_.clear();
  assembler_.Reset();
  pending_.clear();
  // The new firmware listens at the normal rate with empty buffers and no boot session, so a later
  // download starts again from its banner.
  connected_ = prepared_ = haveLast_ = false;
}

std::vector<uint8_t> BootLoaderSim::Reply(uint8_t address, uint8_t sequence, uint8_t command, uint8_t status,
                                          std::span<const uint8_t> data) const {
  return BuildBootReply(address, settings_.equipment, sequence, command, status, data);
}

}  // namespace omt::sim
