/*
 * Simulates a bus of modules that answer frames written by the terminal. Feed appends the bytes,
 * works out when a paced line would have carried them, and calls Take. Take cuts whole frames off
 * the front of the input, records them, finds the module by type and link address, and builds the
 * answer with AnswerModule or AnswerCdma. Send applies the chosen faults and queues the answer,
 * due when the request has crossed the line. All public methods hold mu_; Take and the methods it
 * calls run under the lock taken by Feed.
 */
#include "simulator/module_bus.h"

#include <algorithm>
#include <cstring>

#include "modules/codec/boot_commands.h"
#include "modules/codec/frames.h"
#include "protocol/codec/crc16.h"
#include "vocabulary/hex.h"

namespace omt::sim {

namespace {

using modules::JudgeCdmaFrame;
using modules::JudgeModuleFrame;
using modules::Verdict;

// A frame whose rest never comes is dropped once the line has been quiet this long.
constexpr int64_t kStaleUs = 100'000;
// Beyond this many recorded frames, the oldest one is dropped for each new one.
constexpr size_t kMaxFramesKept = 20'000;

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Writes the float's bit pattern low byte first.
void PutFloat(Bytes& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Returns byte i of the last 0x20 set, clamped to its last byte, or 20 when nothing was set: after
// a set of {10}, both Att(…, 0) and Att(…, 1) give 10.
uint8_t Att(const std::map<uint8_t, Bytes>& set, size_t i) {
  auto it = set.find(0x20);
  if (it == set.end() || it->second.empty()) return 20;
  return it->second[std::min(i, it->second.size() - 1)];
}

}  // namespace

ModuleBus::ModuleBus(Options options) : baud_(options.baud) {
  for (auto& m : options.modules) {
    State s;
    s.m = m;
    modules_.push_back(std::move(s));
  }
}

void ModuleBus::SetSilent(size_t module, bool silent) {
  std::lock_guard lock(mu_);
  // An index out of range is ignored without notice, here and in the other per-module calls.
  if (module < modules_.size()) modules_[module].m.silent = silent;
}

void ModuleBus::SetModel(size_t module, uint8_t model) {
  std::lock_guard lock(mu_);
  if (module < modules_.size()) modules_[module].m.model = model;
}

std::vector<ModuleBus::Received> ModuleBus::Frames() const {
  std::lock_guard lock(mu_);
  return frames_;
}

std::vector<uint8_t> ModuleBus::Flash(size_t module) const {
  std::lock_guard lock(mu_);
  return module < modules_.size() ? modules_[module].flash : std::vector<uint8_t>{};
}

void ModuleBus::SetFlash(size_t module, std::vector<uint8_t> flash) {
  std::lock_guard lock(mu_);
  // The image is padded with 0xFF or cut to kFlashSize before it is stored.
  flash.resize(kFlashSize, 0xFF);
  if (module < modules_.size()) modules_[module].flash = std::move(flash);
}

std::vector<uint8_t> ModuleBus::LastSet(size_t module, uint8_t command) const {
  std::lock_guard lock(mu_);
  if (module >= modules_.size()) return {};
  auto it = modules_[module].set.find(command);
  return it == modules_[module].set.end() ? Bytes{} : it->second;
}

size_t ModuleBus::Restarts(size_t module) const {
  std::lock_guard lock(mu_);
  return module < modules_.size() ? modules_[module].restarts : 0;
}

size_t ModuleBus::Answers() const {
  std::lock_guard lock(mu_);
  return answers_;
}

void ModuleBus::Feed(std::span<const uint8_t> bytes, int64_t nowUs) {
  std::lock_guard lock(mu_);
  in_.insert(in_.end(), bytes.begin(), bytes.end());
  lastInUs_ = nowUs;
  // On a paced line the last byte is in only once all of them have crossed it.
  if (baud_ > 0) lineFreeUs_ = std::max(lineFreeUs_, nowUs) + static_cast<int64_t>(bytes.size()) * 10'000'000 / baud_;
  Take(nowUs);
}

void ModuleBus::Tick(int64_t nowUs) {
  std::lock_guard lock(mu_);
  // Quiet time is measured from the later of the last feed and the end of the line's transfer;
  // after that, a partial frame is thrown away whole.
  if (!in_.empty() && nowUs - std::max(lastInUs_, lineFreeUs_) > kStaleUs) in_.clear();
}

std::vector<Message> ModuleBus::TakeOutput() {
  std::lock_guard lock(mu_);
  std::vector<Message> out;
  out.swap(out_);
  return out;
}

// Frames are taken from the front of what came in; bytes that start none are skipped.
void ModuleBus::Take(int64_t nowUs) {
  while (!in_.empty()) {
    const bool cdma = in_[0] == modules::kCdmaStart;
    if (!cdma && in_[0] != modules::kModuleStart) {
      in_.erase(in_.begin());
      continue;
    }
    const auto j = cdma ? JudgeCdmaFrame(in_) : JudgeModuleFrame(in_);
    // An incomplete frame stays in the input for the next Feed, or until Tick finds it stale.
    if (j.verdict == Verdict::NeedMore) return;
    if (j.verdict != Verdict::Ok) {
      // After a bad frame, only its start byte is dropped, so a real frame that starts inside it
      // is still found.
      in_.erase(in_.begin());
      continue;
    }
    size_t used = j.length;
    // An end byte that directly follows a module frame is removed from the input but is not part
    // of the recorded frame.
    if (!cdma && used < in_.size() && in_[used] == modules::kModuleEnd) ++used;
    Bytes frame(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(j.length));
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(used));
    if (frames_.size() >= kMaxFramesKept) frames_.erase(frames_.begin());
    frames_.push_back({nowUs, frame, cdma});

    // Every frame is recorded, even one that no module answers; bytes 1, 2 and 3 are read as the
    // type, the link address and the command.
    State* s = Find(frame[1], frame[2], cdma);
    if (!s || s->m.silent) continue;
    const auto data = modules::FrameData(frame);
    Bytes reply = cdma ? AnswerCdma(*s, frame[3], data) : AnswerModule(*s, frame[3], data);
    // On a paced line the answer is due only once the request's last byte has crossed the line.
    if (!reply.empty()) Send(std::move(reply), cdma, baud_ > 0 ? std::max(lineFreeUs_, nowUs) : nowUs);
  }
}

ModuleBus::State* ModuleBus::Find(uint8_t type, uint8_t linkAddress, bool cdma) {
  for (auto& s : modules_) {
    // The link address is 0x08 for the up link plus the low three bits of the address: up at 1
    // gives 0x09.
    const uint8_t la = static_cast<uint8_t>((s.m.up ? 0x08 : 0) | (s.m.address & 0x07));
    if (s.m.cdma == cdma && s.m.type == type && la == linkAddress) return &s;
  }
  return nullptr;
}

Bytes ModuleBus::AnswerModule(State& s, uint8_t command, std::span<const uint8_t> d) {
  using namespace modules;
  auto reply = [&](std::span<const uint8_t> data) {
    return BuildModuleFrame(s.m.type, static_cast<uint8_t>((s.m.up ? 0x08 : 0) | s.m.address), command, data);
  };
  const auto area = AreaForModel(s.m.model);
  switch (command) {
    // The boot loader.
    case kCmdHandshake: {
      // Any data other than kHandshake gets no answer.
      if (std::string_view(reinterpret_cast<const char*>(d.data()), d.size()) != kHandshake) return {};
      Bytes data = Text("MODULE BOOT 1.0");
      // The reply text is padded with zeros to the handshake reply's data length, and the model
      // code is placed at its fixed index.
      data.resize(kHandshakeReply - kModuleOverhead, 0);
      data[kModelCodeIndex] = s.m.model;
      return reply(data);
    }
    case kCmdWriteBlock: {
      // Only blocks of the program area; the boot loader and what lies beyond are not writable.
      if (d.size() != 1 + static_cast<size_t>(kBlockSize) || !area) return {};
      // The data is a block number followed by one block; only blocks from area base / kBlockSize
      // through the block that ends the area can be written, and a model with no area accepts
      // none.
      const int first = area->base / kBlockSize, last = (area->base + area->size) / kBlockSize - 1;
      if (d[0] < first || d[0] > last) return {};
      std::copy(d.begin() + 1, d.end(), s.flash.begin() + d[0] * kBlockSize);
      return reply({});
    }
    case kCmdVerify: {
      if (d.size() != 4) return {};
      // Start and length are little-endian. A CRC is computed for each whole page only, so a
      // partial last page is left out, and the CRCs may not exceed kMaxData bytes.
      const size_t start = d[0] | d[1] << 8, length = d[2] | d[3] << 8;
      if (start + length > s.flash.size() || length / kPageSize * 2 > kMaxData) return {};
      Bytes crcs;
      for (size_t p = 0; p < length / kPageSize; ++p) {
        const uint16_t crc = codec::Crc16(s.flash.data() + start + p * kPageSize, kPageSize);
        crcs.push_back(static_cast<uint8_t>(crc & 0xFF));
        crcs.push_back(static_cast<uint8_t>(crc >> 8));
      }
      return reply(crcs);
    }
    case kCmdReadBlock: {
      if (d.size() != 3) return {};
      // A two-byte little-endian address and a one-byte count; the reply repeats the address and
      // then the bytes.
      const size_t at = d[0] | d[1] << 8, count = d[2];
      if (at + count > s.flash.size()) return {};
      Bytes data{d[0], d[1]};
      data.insert(data.end(), s.flash.begin() + static_cast<std::ptrdiff_t>(at),
                  s.flash.begin() + static_cast<std::ptrdiff_t>(at + count));
      return reply(data);
    }
    // A restart is counted and gets no answer.
    case kCmdRestart: ++s.restarts; return {};
    // The test page's reads.
    case 0x11: {
      const bool twoWay = s.m.type == 0x0C || s.m.type == 0x0E;
      // A 0x0C or 0x0E module reports two values from the 0x20 set; the last byte is the first
      // byte of the last 0x22 set, or 1.
      Bytes data{0x00, 25, Att(s.set, 0)};
      if (twoWay) data.push_back(Att(s.set, 1));
      auto rf = s.set.find(0x22);
      data.push_back(rf == s.set.end() || rf->second.empty() ? 1 : rf->second[0]);
      return reply(data);
    }
    case 0x12: return reply(Text("V2.13"));
    case 0xEA: {
      char sn[24];
      // Type 0x02 at address 3 gives "SN0231203".
      std::snprintf(sn, sizeof sn, "SN%.2X%d%.4d", s.m.type, s.m.address, 1200 + s.m.address);
      return reply(Text(sn));
    }
    case 0x52: return reply(Bytes{0x01, 0x00, 0x05, 0x02, 0x00, 0x3C});
    case 0x33: {
      Bytes data{d.empty() ? uint8_t{0} : d[0]};
      // The float is 935 plus 0.2 times the first data byte: 5 gives 936.0.
      PutFloat(data, 935.0f + 0.2f * static_cast<float>(data[0]));
      return reply(data);
    }
    case 0x55: s.set[command] = {}; return reply({});
    // The sets keep what they carried and say it back.
    case 0x10:
    case 0x20:
    case 0x21:
    case 0x22:
    case 0xE0: s.set[command] = Bytes(d.begin(), d.end()); return reply(d);
    default: return {};
  }
}

Bytes ModuleBus::AnswerCdma(State& s, uint8_t command, std::span<const uint8_t> d) {
  auto reply = [&](std::span<const uint8_t> data) {
    return modules::BuildCdmaFrame(s.m.type, static_cast<uint8_t>((s.m.up ? 0x08 : 0) | s.m.address), command, data);
  };
  switch (command) {
    case 0x11: {
      auto alc = s.set.find(0x23);
      auto rf = s.set.find(0x22);
      return reply(Bytes{0x00, Att(s.set, 0), alc == s.set.end() || alc->second.empty() ? uint8_t{13} : alc->second[0],
                         rf == s.set.end() || rf->second.empty() ? uint8_t{1} : rf->second[0]});
    }
    case 0x12: return reply(Text("C1.05"));
    // Unlike the module restart, this one is answered.
    case 0x88: ++s.restarts; return reply({});
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23: s.set[command] = Bytes(d.begin(), d.end()); return reply(d);
    default: return {};
  }
}

void ModuleBus::Send(Bytes reply, bool cdma, int64_t dueUs) {
  ++answers_;
  // The countdown is shared by all modules: with 2, the next answer passes unspoiled and the one
  // after is spoiled. answers_ counts every answer, spoiled or not.
  const int corrupt = corruptAnswer.load();
  if (corrupt > 0) {
    // The CRC's low byte, or the sum, no longer matches.
    if (corrupt == 1) reply[reply.size() - (cdma ? 2 : 3)] ^= 0x01;
    corruptAnswer = corrupt - 1;
  }
  const int cut = shortAnswer.load();
  if (cut > 0) {
    if (cut == 1) reply.resize(reply.size() / 2);
    shortAnswer = cut - 1;
  }
  out_.push_back(Message{std::move(reply), dueUs, true});
}

std::vector<SimModule> DemoModules() {
  // The fields are in order: type, up, address, cdma, model, silent.
  return {
      {0x02, false, 3, false, 0x1E, false}, {0x0C, true, 1, false, 0x24, false}, {0x14, false, 0, false, 0x1E, false},
      {0x04, false, 0, true, 0x1E, false},  {0x08, false, 0, true, 0x1E, false},
  };
}

bool ParseSimModule(const std::string& text, SimModule* out) {
  std::vector<std::string> parts;
  size_t from = 0;
  // Splitting on ':' keeps empty fields, so "02::3" has three parts and then fails on its link.
  for (;;) {
    const size_t at = text.find(':', from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  SimModule m;
  if (!parts.empty() && parts[0] == "cdma") {
    m.cdma = true;
    parts.erase(parts.begin());
  }
  // After the optional "cdma", three or four parts are accepted; a fourth part is read as the
  // model on either bus.
  if (parts.size() < 3 || parts.size() > 4) return false;
  auto byte = [](const std::string& s) { return ParseHexNumber(s, 2); };
  const auto type = byte(parts[0]);
  if (!type || (parts[1] != "up" && parts[1] != "down")) return false;
  // The address is a single digit, at most 7, or at most 4 for CDMA; out is written only once
  // every part reads, as in "0C:up:1:24".
  if (parts[2].size() != 1 || parts[2][0] < '0' || parts[2][0] > (m.cdma ? '4' : '7')) return false;
  m.type = static_cast<uint8_t>(*type);
  m.up = parts[1] == "up";
  m.address = parts[2][0] - '0';
  if (parts.size() == 4) {
    const auto model = byte(parts[3]);
    if (!model) return false;
    m.model = static_cast<uint8_t>(*model);
  }
  *out = m;
  return true;
}

}  // namespace omt::sim
