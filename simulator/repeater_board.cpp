/*
 * Simulates a repeater board that speaks a framed binary protocol and a few AT-style text commands
 * over one byte stream. OnBytes splits incoming bytes into unescaped frames for OnFrame and text
 * lines for OnText. OnFrame checks the CRC and the address, then dispatches queries, sets, report
 * triggers and report acknowledgements. Every answer passes through Reply, which appends the CRC
 * and either queues an escaped message for TakeOutput or, during AnswerPacket on the same thread,
 * captures it. The parameter table, options, counters and pending acknowledgements share mu_, the
 * report tap has its own tapMu_, and TickMs drives drift, report resends and scheduled alarms from
 * the clock.
 */
#include "simulator/repeater_board.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/clock.h"
#include "protocol/codec/crc16.h"
#include "protocol/codec/frame.h"

namespace omt::sim {
namespace {

// The answers of a packet handed in by AnswerPacket go here instead of onto the line; one per
// thread, so the line's own thread keeps sending its answers meanwhile.
constexpr uint8_t kThroughModem = 0x02;
// This is the most ids a list page carries when its reply goes back through a modem.
constexpr int kIdsPerMessage = 20;
// The most packet bytes a message carries: its text stays within a modem's 201-character line.
constexpr size_t kMessagePacketBytes = 100;

// Capture needs both pointers to match, so a Reply from another board on the same thread still
// goes to that board's own output.
thread_local std::vector<Bytes>* t_captured = nullptr;
thread_local const RepeaterBoard* t_capturing = nullptr;

// Decodes little-endian, reading missing bytes as zero. For example, Sint2 {0xFE, 0xFF} gives -2.
// Uint1, Bit, String and any other type yield just the first byte.
int64_t NumericValue(TypeCode type, const uint8_t* v, size_t n) {
  auto u = [&](size_t k) { return k < n ? static_cast<uint32_t>(v[k]) : 0u; };
  switch (type) {
    case TypeCode::Sint1: return static_cast<int8_t>(u(0));
    case TypeCode::Uint2: return static_cast<int64_t>(u(0) | u(1) << 8);
    case TypeCode::Sint2: return static_cast<int16_t>(u(0) | u(1) << 8);
    case TypeCode::Uint4: return static_cast<int64_t>(u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24);
    default: return u(0);
  }
}

// Stores little-endian into at most the first four value bytes; for example, -3 in a one-byte
// value becomes 0xFD.
void StoreNumeric(SimParam& p, int64_t v) {
  for (size_t i = 0; i < p.value.size() && i < 4; ++i) p.value[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

RepeaterBoard::RepeaterBoard(Options options) : opt_(options), rng_(options.seed) {
  startMs_ = platform::MonotonicMs();
  lastDrift_ = lastWatch_ = startMs_;
  // lastAlarm_ is back-dated by the phase, clamped to [0, alarmEveryMs]. With an interval of 60000
  // and a phase of 45000, the first scheduled alarm comes 15 s after start.
  lastAlarm_ = startMs_ - std::clamp(options.alarmPhaseMs, 0, std::max(options.alarmEveryMs, 0));
}

void RepeaterBoard::AddParam(SimParam p) {
  // The value is padded with zeros or cut to the declared size before it is stored.
  p.value.resize(p.size);
  std::lock_guard lock(mu_);
  params_.push_back(std::move(p));
}

size_t RepeaterBoard::ParamCount() const {
  std::lock_guard lock(mu_);
  return params_.size();
}

void RepeaterBoard::AddDefaultTable() {
  // Text parameters are unranged and hold the string cut to their size; numeric ones are ranged
  // and may drift.
  auto text = [](uint16_t id, TypeCode type, uint8_t size, const std::string& s) {
    SimParam p{id, type, size, std::vector<uint8_t>(size), false, 0, 0, false, SimParam::Motion::Fixed};
    std::copy_n(s.begin(), std::min<size_t>(s.size(), size), p.value.begin());
    return p;
  };
  auto num = [](uint16_t id, TypeCode type, uint8_t size, int64_t v, int64_t lo, int64_t hi, bool drift = false) {
    SimParam p{id,
               type,
               size,
               std::vector<uint8_t>(size),
               true,
               lo,
               hi,
               false,
               drift ? SimParam::Motion::Drift : SimParam::Motion::Fixed};
    StoreNumeric(p, v);
    return p;
  };
  SimParam factory = text(param::FactoryCode, TypeCode::String, 20, "SIM-WORKS");
  factory.readOnly = true;
  AddParam(factory);
  SimParam type = num(param::EquipmentType, TypeCode::Uint1, 1, opt_.equipmentType, 0, 255);
  type.readOnly = true;
  AddParam(type);
  AddParam(text(param::SerialNumber, TypeCode::String, 20, "SN20261213-0001"));
  AddParam(num(param::Station, TypeCode::Uint4, 4, opt_.station, 0, 0xFFFFFFFFLL));
  AddParam(num(param::Equipment, TypeCode::Uint1, 1, opt_.equipment, 0, 255));
  // The address bytes are stored as given and are unranged, so a set checks only their length.
  AddParam(
      SimParam{param::IpAddress, TypeCode::Uint4, 4, {192, 168, 1, 10}, false, 0, 0, false, SimParam::Motion::Fixed});
  AddParam(num(param::CommMode, TypeCode::Uint1, 1, 2, 1, 3));
  AddParam(SimParam{param::DateTime,
                    TypeCode::String,
                    7,
                    {0x20, 0x26, 0x12, 0x13, 0x08, 0x00, 0x00},
                    false,
                    0,
                    0,
                    false,
                    SimParam::Motion::Fixed});
  // Five Bit parameters, 0x0201 to 0x0205, are added at 1, each paired with its AlarmStateOf state
  // at 0.
  for (uint16_t k = 1; k <= 5; ++k) {
    AddParam(num(static_cast<uint16_t>(0x0200 + k), TypeCode::Bit, 1, 1, 0, 1));
    AddParam(num(AlarmStateOf(static_cast<uint16_t>(0x0200 + k)), TypeCode::Bit, 1, 0, 0, 1));
  }
  AddParam(num(0x0401, TypeCode::Bit, 1, 1, 0, 1));
  AddParam(num(0x0440, TypeCode::Sint1, 1, 30, 0, 45));
  AddParam(num(0x0441, TypeCode::Sint1, 1, 30, 0, 45));
  // These three are the drifting parameters that TickMs and ScatterDrifting move.
  AddParam(num(0x0501, TypeCode::Sint1, 1, 33, -128, 127, true));
  AddParam(num(0x0502, TypeCode::Sint1, 1, 41, -128, 127, true));
  AddParam(num(0x0503, TypeCode::Uint1, 1, 13, 10, 40, true));
}

void RepeaterBoard::SetHandOver(std::function<Device*(std::string_view line)> f) {
  std::lock_guard lock(mu_);
  handOver_ = std::move(f);
}

// The caller's timestamps are ignored; the board keeps its own monotonic clock.
void RepeaterBoard::Feed(std::span<const uint8_t> bytes, int64_t) { OnBytes(bytes.data(), bytes.size()); }

void RepeaterBoard::Tick(int64_t) { TickMs(platform::MonotonicMs()); }

// Swapping empties out_ under the lock, so each message is handed out once.
std::vector<Message> RepeaterBoard::TakeOutput() {
  std::lock_guard lock(mu_);
  std::vector<Message> out;
  out.swap(out_);
  return out;
}

Device* RepeaterBoard::TakeSuccessor() {
  std::lock_guard lock(mu_);
  // The successor is handed out once; later calls return null until OnText sets another.
  return std::exchange(successor_, nullptr);
}

void RepeaterBoard::OnBytes(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    // Outside a frame, bytes collect as text until CR or LF, capped at 256 characters. A flag
    // starts a frame and discards any partial text.
    if (!inFrame_) {
      if (b == codec::kFlag) {
        inFrame_ = true;
        escape_ = false;
        frameBuf_.assign(1, b);
        text_.clear();
      } else if (b == '\r' || b == '\n') {
        if (!text_.empty()) OnText(text_);
        text_.clear();
      } else if (text_.size() < 256) {
        text_.push_back(static_cast<char>(b));
      }
      continue;
    }
    if (b == codec::kFlag) {
      // frameBuf_ holds the opening flag but not the closing one. A flag right after the opening
      // flag does not end the frame, so back-to-back flags act as one opening flag.
      if (frameBuf_.size() > 1) {
        std::vector<uint8_t> f;
        f.swap(frameBuf_);
        inFrame_ = false;
        OnFrame(f.data(), f.size());
      }
      continue;
    }
    if (b == codec::kEscape) {
      escape_ = true;
      continue;
    }
    if (escape_) {
      // After an escape byte, 0x5D restores the escape byte, 0x7D restores the flag, and any other
      // byte passes unchanged.
      b = b == 0x5D ? codec::kEscape : b == 0x7D ? codec::kFlag : b;
      escape_ = false;
    }
    frameBuf_.push_back(b);
    // A frame past 600 bytes is abandoned, and the bytes that follow count as text until the next
    // flag.
    if (frameBuf_.size() > 600) {
      inFrame_ = false;
      frameBuf_.clear();
    }
  }
}

void RepeaterBoard::OnFrame(const uint8_t* f, size_t len) {
  {
    std::lock_guard lock(mu_);
    if (opt_.keepTraffic) frames_.push_back({std::vector<uint8_t>(f, f + len), platform::MonotonicMs()});
    // Any frame, even one that fails the checks below, stops the watch stream started by AT*+C.
    watchChannel_ = 0;
  }
  if (len < codec::kHeaderSize + 2) return;
  uint16_t want = static_cast<uint16_t>(f[len - 2] | f[len - 1] << 8);
  // The CRC covers every byte after the opening flag up to the two trailing CRC bytes, which are
  // read little-endian.
  if (codec::Crc16(f + 1, len - 3) != want) return;
  auto h = codec::ReadHeader(f);
  // An equipment number of 0xFF is accepted as well as the board's own.
  if (h.station != opt_.station || (h.equipment != opt_.equipment && h.equipment != 0xFF)) return;
  const size_t dataEnd = len - 2;
  switch (h.command) {
    case codec::kCmdReport:
      // A report with no data past the header is an acknowledgement; the first pending report with
      // the same packet number is removed and counted.
      if (dataEnd == codec::kHeaderSize) {
        std::lock_guard lock(mu_);
        auto it = std::find_if(pendingAcks_.begin(), pendingAcks_.end(),
                               [&](const PendingAck& a) { return a.number == h.packetNumber; });
        if (it != pendingAcks_.end()) {
          pendingAcks_.erase(it);
          ++acks_;
        }
      }
      break;
    case codec::kCmdQuery:
      // A ParameterList query takes its page number from byte 18. Short pages are used when the
      // link protocol byte marks the modem.
      if (dataEnd >= 19 && IdOf(f[15] | f[16] << 8) == param::ParameterList)
        AnswerListPage(f[18], h.packetNumber, h.linkProtocol == kThroughModem);
      else
        AnswerQuery(f, dataEnd, h.packetNumber);
      break;
    case codec::kCmdSet: AnswerSet(f, dataEnd, h.packetNumber); break;
    case codec::kCmdReportTrigger:
      // The trigger object must be four bytes long and carry ReportTrigger; byte 17 gives the
      // report type.
      if (dataEnd >= 18 && f[14] == 4 && (f[15] | f[16] << 8) == param::ReportTrigger) SendReport(f[17]);
      break;
    default: break;
  }
}

std::vector<uint8_t> RepeaterBoard::Header(uint8_t command, uint8_t response, uint16_t packetNumber) const {
  std::vector<uint8_t> p(codec::kHeaderSize);
  codec::Header h;
  h.station = opt_.station;
  h.equipment = opt_.equipment;
  h.packetNumber = packetNumber;
  h.command = command;
  h.response = response;
  codec::WriteHeader(p.data(), h);
  return p;
}

// Linear search returning the first match; callers hold mu_.
SimParam* RepeaterBoard::Find(uint16_t id) {
  for (auto& p : params_)
    if (p.id == id) return &p;
  return nullptr;
}

const SimParam* RepeaterBoard::Find(uint16_t id) const {
  for (auto& p : params_)
    if (p.id == id) return &p;
  return nullptr;
}

// Callers hold mu_. The list itself is left out of the ids it lists.
std::vector<uint16_t> RepeaterBoard::ListedIds() const {
  std::vector<uint16_t> ids;
  for (auto& p : params_)
    if (p.id != param::ParameterList) ids.push_back(p.id);
  return ids;
}

void RepeaterBoard::AnswerListPage(uint8_t page, uint16_t packetNumber, bool shortPages) {
  std::vector<uint8_t> packet;
  {
    std::lock_guard lock(mu_);
    ++listRequests_;
    auto ids = ListedIds();
    // A page that goes back as a short message fits one: its text stays within a modem's line.
    const size_t per = static_cast<size_t>(std::clamp(opt_.idsPerPage, 1, shortPages ? kIdsPerMessage : 118));
    size_t total = std::clamp<size_t>((ids.size() + per - 1) / per, 1, 15);
    // A page out of range gets no reply at all.
    if (page < 1 || page > total) return;
    size_t first = (page - 1) * per;
    size_t count = std::min(per, ids.size() > first ? ids.size() - first : 0);
    packet = Header(codec::kCmdQuery, 0x00, packetNumber);
    // The object length is the length byte, two id bytes, the total and the page (5) plus two
    // bytes per id, so 7 ids give 19.
    packet.push_back(static_cast<uint8_t>(5 + 2 * count));
    packet.push_back(static_cast<uint8_t>(param::ParameterList));
    packet.push_back(static_cast<uint8_t>(param::ParameterList >> 8));
    packet.push_back(static_cast<uint8_t>(total));
    packet.push_back(page);
    for (size_t i = 0; i < count; ++i) {
      packet.push_back(static_cast<uint8_t>(ids[first + i]));
      packet.push_back(static_cast<uint8_t>(ids[first + i] >> 8));
    }
  }
  Reply(std::move(packet));
}

void RepeaterBoard::AnswerQuery(const uint8_t* f, size_t dataEnd, uint16_t packetNumber) {
  std::vector<uint8_t> packet = Header(codec::kCmdQuery, 0x00, packetNumber);
  {
    std::lock_guard lock(mu_);
    // With loseLastPage set, a query naming the last listed id is left unanswered.
    if (loseLastPage.load()) {
      const auto ids = ListedIds();
      for (size_t i = codec::kHeaderSize; !ids.empty() && i + 3 <= dataEnd && f[i] >= 3; i += f[i])
        if (IdOf(f[i + 1] | f[i + 2] << 8) == ids.back()) return;
    }
    for (size_t i = codec::kHeaderSize; i + 3 <= dataEnd;) {
      uint8_t len = f[i];
      // A malformed object stops the parse; the objects answered so far are still sent.
      if (len < 3 || i + len > dataEnd) break;
      uint16_t id = IdOf(f[i + 1] | f[i + 2] << 8);
      const SimParam* p = Find(id);
      std::vector<uint8_t> obj;
      if (p) {
        obj.push_back(static_cast<uint8_t>(p->size + 3));
        obj.push_back(static_cast<uint8_t>(id));
        obj.push_back(static_cast<uint8_t>(id >> 8));
        obj.insert(obj.end(), p->value.begin(), p->value.end());
      } else {
        obj.assign(f + i, f + i + len);
        obj[2] = static_cast<uint8_t>((obj[2] & 0x0F) | 0x10);  // no such parameter
      }
      // Objects stop being added once the reply plus its CRC would pass kMaxFrame; the rest go
      // unanswered.
      if (packet.size() + obj.size() + 2 > codec::kMaxFrame) break;
      packet.insert(packet.end(), obj.begin(), obj.end());
      i += len;
    }
  }
  Reply(std::move(packet));
}

void RepeaterBoard::AnswerSet(const uint8_t* f, size_t dataEnd, uint16_t packetNumber) {
  // A pending refusal is used up by one set request. The whole request is echoed with that code as
  // the response byte, and nothing is changed.
  int refuse = refuseNextSet.exchange(0);
  if (refuse != 0) {
    std::vector<uint8_t> packet = Header(codec::kCmdSet, static_cast<uint8_t>(refuse), packetNumber);
    packet.insert(packet.end(), f + codec::kHeaderSize, f + dataEnd);
    Reply(std::move(packet));
    return;
  }
  std::vector<uint8_t> packet = Header(codec::kCmdSet, 0x00, packetNumber);
  {
    std::lock_guard lock(mu_);
    for (size_t i = codec::kHeaderSize; i + 3 <= dataEnd;) {
      uint8_t len = f[i];
      if (len < 3 || i + len > dataEnd) break;
      uint16_t id = IdOf(f[i + 1] | f[i + 2] << 8);
      const uint8_t* v = f + i + 3;
      size_t vn = len - 3u;
      SimParam* p = Find(id);
      // The status codes are 1 for unknown, 3 for read-only, 4 for wrong length and 2 for out of
      // range, checked in that order.
      uint8_t code = 0;
      if (!p) {
        code = 1;
      } else if (p->readOnly) {
        code = 3;
      } else if (vn != p->size) {
        code = 4;
      } else if (p->ranged) {
        // The range check decodes by type: Sint1 0x0440 has range 0..45, so a byte 0x32 (50) is
        // refused with code 2.
        int64_t x = NumericValue(p->type, v, vn);
        if (x < p->min || x > p->max) code = 2;
      }
      if (code == 0) {
        p->value.assign(v, v + vn);
        // A new station or equipment number takes effect for the following packets.
        if (id == param::Station) opt_.station = static_cast<uint32_t>(NumericValue(TypeCode::Uint4, v, vn));
        if (id == param::Equipment) opt_.equipment = v[0];
      }
      std::vector<uint8_t> obj;
      // A known parameter with the right length echoes its stored value (the new one on success)
      // with the code in the high nibble of the id's second byte. Anything else echoes the request
      // object.
      if (p && code != 4) {
        obj.push_back(static_cast<uint8_t>(p->size + 3));
        obj.push_back(static_cast<uint8_t>(id));
        obj.push_back(static_cast<uint8_t>((id >> 8) | code << 4));
        obj.insert(obj.end(), p->value.begin(), p->value.end());
      } else {
        obj.assign(f + i, f + i + len);
        obj[2] = static_cast<uint8_t>((obj[2] & 0x0F) | code << 4);
      }
      if (packet.size() + obj.size() + 2 > codec::kMaxFrame) break;
      packet.insert(packet.end(), obj.begin(), obj.end());
      i += len;
    }
  }
  Reply(std::move(packet));
}

// Runs one unescaped packet through OnFrame on the calling thread and returns its replies instead
// of queuing them. The packet must start with the flag.
std::vector<Bytes> RepeaterBoard::AnswerPacket(const Bytes& packet) {
  std::vector<Bytes> answers;
  if (packet.empty() || packet[0] != codec::kFlag) return answers;
  t_captured = &answers;
  t_capturing = this;
  OnFrame(packet.data(), packet.size());
  t_captured = nullptr;
  t_capturing = nullptr;
  // Answered the way the request came (0x02: through a modem).
  for (Bytes& a : answers) {
    if (a.size() < codec::kHeaderSize + 2 || packet.size() < 2) continue;
    a[1] = packet[1];
    // The copied byte lies inside the CRC span, so the CRC is computed again.
    codec::AppendCrc(a.data(), a.size() - 2);
  }
  return answers;
}

void RepeaterBoard::Reply(std::vector<uint8_t> packet) {
  const size_t len = packet.size();
  packet.resize(len + 2);
  // The CRC is written into the two bytes just appended, over every byte before them.
  codec::AppendCrc(packet.data(), len);
  if (t_capturing == this && t_captured) {
    t_captured->push_back(std::move(packet));
    return;
  }
  Message m{codec::EscapeFrame(packet.data(), packet.size())};
  {
    std::lock_guard lock(mu_);
    out_.push_back(std::move(m));
  }
  // Byte 12 holds the command. Report packets, with their CRC and unescaped, also go to the tap
  // after they are queued.
  if (packet.size() > 12 && packet[12] == codec::kCmdReport) {
    std::lock_guard lock(tapMu_);
    if (reportTap_) reportTap_(packet);
  }
}

void RepeaterBoard::SetReportTap(std::function<void(const Bytes& packet)> tap) {
  std::lock_guard lock(tapMu_);
  reportTap_ = std::move(tap);
}

void RepeaterBoard::SendText(const std::string& text, int delayMs) {
  Message m{Bytes(text.begin(), text.end()), DeviceClockUs() + delayMs * 1000LL, false};
  std::lock_guard lock(mu_);
  out_.push_back(std::move(m));
}

void RepeaterBoard::OnText(const std::string& raw) {
  std::string line = raw;
  {
    std::lock_guard lock(mu_);
    if (opt_.keepTraffic) texts_.push_back(line);
    // If the hand-over callback returns a device, the line belongs to it and is not handled here;
    // TakeSuccessor collects that device.
    if (handOver_) {
      if (Device* next = handOver_(line)) {
        successor_ = next;
        return;
      }
    }
  }
  auto starts = [&](const char* p) { return line.rfind(p, 0) == 0; };
  // A board answers its text commands after a short while.
  auto answer = [&](const std::string& s) { SendText(s, opt_.textReplyDelayMs); };
  char buf[64];
  // The checks use prefix matching.
  if (starts("AT*+QRID")) {
    // The station is written as 8 hex digits and the equipment as 2; station 0x1234 with equipment
    // 1 gives "00001234 01".
    std::snprintf(buf, sizeof buf, "%08X %02X\r\n", opt_.station, opt_.equipment);
    answer(buf);
  } else if (starts("AT*+QTRT")) {
    // Five-millisecond ticks since power-up; the board pretends it has run for a day already.
    unsigned long long ticks = 86400ULL * 200 + static_cast<unsigned long long>(platform::MonotonicMs() - startMs_) / 5;
    std::snprintf(buf, sizeof buf, "%llX\r\n", ticks);
    answer(buf);
  } else if (starts("AT*+T ")) {
    answer("OK\r\n");
  } else if (starts("AT*+RALM")) {
    answer("OK\r\n");
    std::vector<uint16_t> cleared;
    {
      std::lock_guard lock(mu_);
      for (auto& p : params_)
        if (IsAlarmStateId(p.id) && !p.value.empty() && p.value[0] != 0) {
          p.value[0] = 0;
          cleared.push_back(p.id);
        }
    }
    // Only the states actually cleared are named as changed in the report.
    if (!cleared.empty()) SendAlarmReport(cleared);
  } else if (starts("AT*+RA") && line.size() >= 7) {
    answer("OK\r\n");
    // Byte 6 gives the report type, so "AT*+RA3" asks for type 3; a non-digit gives a value
    // SendReport ignores.
    SendReport(line[6] - '0');
  } else if (starts("AT*+C") && line.size() >= 6) {
    answer("OK\r\n");
    std::lock_guard lock(mu_);
    // A channel of 0 stops the watch stream; any other value starts it in TickMs.
    watchChannel_ = line[5] - '0';
  }
}

// Type 1 is the alarm report. Types 2 to 5 send a bare report with only the type object and no
// acknowledgement tracking.
void RepeaterBoard::SendReport(int type) {
  if (type == 1) {
    SendAlarmReport({});
    return;
  }
  if (type < 1 || type > 5) return;
  std::vector<uint8_t> packet;
  {
    std::lock_guard lock(mu_);
    packet = Header(codec::kCmdReport, 0xFF, reportNumber_++);
    ++reportsSent_;
  }
  for (uint8_t b : {uint8_t{0x04}, static_cast<uint8_t>(param::ReportType),
                    static_cast<uint8_t>(param::ReportType >> 8), static_cast<uint8_t>(type)})
    packet.push_back(b);
  Reply(std::move(packet));
}

void RepeaterBoard::SendAlarmReport(const std::vector<uint16_t>& changed) {
  bool viaModem;
  {
    std::lock_guard lock(tapMu_);
    // Whether a tap is set decides whether the report also has to fit a short message.
    viaModem = static_cast<bool>(reportTap_);
  }
  // A report that also goes as a short message fits one: the changed states first, then as many
  // others as there is room for.
  const size_t limit = viaModem ? kMessagePacketBytes : codec::kMaxFrame;
  std::vector<uint8_t> packet;
  {
    std::lock_guard lock(mu_);
    uint16_t number = reportNumber_++;
    packet = Header(codec::kCmdReport, 0xFF, number);
    for (uint8_t b : {uint8_t{0x04}, static_cast<uint8_t>(param::ReportType),
                      static_cast<uint8_t>(param::ReportType >> 8), uint8_t{0x01}})
      packet.push_back(b);
    auto add = [&](const SimParam& p) {
      // Each alarm object takes 4 bytes. One that, with the CRC, would pass the limit is skipped,
      // so with a 100-byte limit only the first few states fit.
      if (packet.size() + 4 + 2 > limit) return;
      packet.push_back(4);
      packet.push_back(static_cast<uint8_t>(p.id));
      packet.push_back(static_cast<uint8_t>(p.id >> 8));
      packet.push_back(p.value.empty() ? 0 : p.value[0]);
    };
    auto isChanged = [&](uint16_t id) { return std::find(changed.begin(), changed.end(), id) != changed.end(); };
    if (viaModem)
      for (auto& p : params_)
        if (IsAlarmStateId(p.id) && isChanged(p.id)) add(p);
    // Every alarm state goes with the report, so the terminal sees recoveries as well.
    for (auto& p : params_)
      if (IsAlarmStateId(p.id) && !(viaModem && isChanged(p.id))) add(p);
    // The packet is stored without a CRC. A resend passes through Reply again, which appends a
    // fresh one.
    pendingAcks_.push_back({packet, number, platform::MonotonicMs(), 0});
    ++reportsSent_;
  }
  Reply(std::move(packet));
}

// An alarm state that does not exist yet is created as a ranged Bit at 0. A report goes out only
// when the state actually changes.
void RepeaterBoard::SetAlarm(uint16_t alarmStateId, bool active, bool report) {
  bool changed = false;
  {
    std::lock_guard lock(mu_);
    SimParam* p = Find(alarmStateId);
    if (!p) {
      SimParam np{alarmStateId, TypeCode::Bit, 1, {0}, true, 0, 1, false, SimParam::Motion::Fixed};
      params_.push_back(np);
      p = &params_.back();
    }
    changed = (p->value[0] != 0) != active;
    p->value[0] = active ? 1 : 0;
  }
  if (report && changed) SendAlarmReport({alarmStateId});
}

std::optional<std::vector<uint8_t>> RepeaterBoard::Value(uint16_t id) const {
  std::lock_guard lock(mu_);
  // The value is returned as a copy taken under the lock.
  if (const SimParam* p = Find(id)) return p->value;
  return std::nullopt;
}

uint32_t RepeaterBoard::Station() const {
  std::lock_guard lock(mu_);
  return opt_.station;
}

uint8_t RepeaterBoard::Equipment() const {
  std::lock_guard lock(mu_);
  return opt_.equipment;
}

void RepeaterBoard::SetValue(uint16_t id, std::vector<uint8_t> value) {
  std::lock_guard lock(mu_);
  // The board answers at its station and unit number, as after a set of them.
  if (id == param::Station && value.size() >= 4)
    opt_.station = static_cast<uint32_t>(value[0] | value[1] << 8 | value[2] << 16 | uint32_t{value[3]} << 24);
  if (id == param::Equipment && !value.empty()) opt_.equipment = value[0];
  if (SimParam* p = Find(id)) {
    value.resize(p->size);
    p->value = std::move(value);
  }
}

void RepeaterBoard::ScatterDrifting(int spread) {
  if (spread <= 0) return;
  std::lock_guard lock(mu_);
  for (auto& p : params_) {
    if (p.motion != SimParam::Motion::Drift || p.value.empty()) continue;
    int64_t v = NumericValue(p.type, p.value.data(), p.value.size());
    // The offset is uniform in [-spread, spread], so a spread of 3 gives 7 possible steps; ranged
    // values are then clamped.
    v += static_cast<int64_t>(rng_() % static_cast<unsigned>(2 * spread + 1)) - spread;
    if (p.ranged) v = std::clamp(v, p.min, p.max);
    StoreNumeric(p, v);
  }
}

void RepeaterBoard::TickMs(long long now) {
  std::vector<std::vector<uint8_t>> resend;
  bool alarmDue = false;
  std::string watchOut;
  {
    std::lock_guard lock(mu_);
    if (opt_.driftEveryMs > 0 && now - lastDrift_ >= opt_.driftEveryMs) {
      lastDrift_ = now;
      for (auto& p : params_) {
        if (p.motion != SimParam::Motion::Drift || p.value.empty()) continue;
        int64_t v = NumericValue(p.type, p.value.data(), p.value.size());
        // Each drift step is -1, 0 or +1, clamped for ranged values; for example, 0x0503 stays
        // within 10..40.
        v += static_cast<int64_t>(rng_() % 3) - 1;
        if (p.ranged) v = std::clamp(v, p.min, p.max);
        StoreNumeric(p, v);
      }
    }
    // A report that is still unacknowledged after ackTimeoutMs is resent, up to ackRetries times,
    // and then dropped without notice. With 2 retries it goes out three times in all.
    for (auto it = pendingAcks_.begin(); it != pendingAcks_.end();) {
      if (now - it->sentAt < opt_.ackTimeoutMs) {
        ++it;
        continue;
      }
      if (it->retries >= opt_.ackRetries) {
        it = pendingAcks_.erase(it);
        continue;
      }
      ++it->retries;
      it->sentAt = now;
      resend.push_back(it->packet);
      ++it;
    }
    if (opt_.alarmEveryMs > 0 && now - lastAlarm_ >= opt_.alarmEveryMs) {
      lastAlarm_ = now;
      alarmDue = true;
    }
    // While a watch channel is set, output is sent every 500 ms: channel 1 gives a signal reply,
    // and any other channel a bus frame ending in the channel number.
    if (watchChannel_ != 0 && now - lastWatch_ >= 500) {
      lastWatch_ = now;
      if (watchChannel_ == 1) {
        watchOut = "+CSQ: 21,0\r\n";
      } else {
        // Module bus traffic on the inner and outer RS-485 lines.
        watchOut = std::string("\x55\xAA\x01\x03\x10\x00", 6);
        watchOut.push_back(static_cast<char>(watchChannel_));
      }
    }
  }
  // Resends and alarms run after mu_ is released, because Reply and SetAlarm take it themselves.
  for (auto& r : resend) Reply(std::move(r));
  if (!watchOut.empty()) SendText(watchOut, 0);
  if (alarmDue) {
    // Scheduled alarms come and go in pairs: one is raised, the next tick clears it again.
    uint16_t id = scheduledAlarm_;
    if (id == 0) {
      std::vector<uint16_t> states;
      {
        std::lock_guard lock(mu_);
        for (auto& p : params_)
          if (IsAlarmStateId(p.id)) states.push_back(p.id);
      }
      if (!states.empty()) {
        // A random alarm state is raised, using SetAlarm's default for reporting.
        id = states[rng_() % states.size()];
        scheduledAlarm_ = id;
        SetAlarm(id, true);
      }
    } else {
      scheduledAlarm_ = 0;
      SetAlarm(id, false);
    }
  }
}

std::vector<Received> RepeaterBoard::Frames() const {
  // The recorded traffic and counters are returned as copies taken under the lock.
  std::lock_guard lock(mu_);
  return frames_;
}

std::vector<std::string> RepeaterBoard::TextCommands() const {
  std::lock_guard lock(mu_);
  return texts_;
}

size_t RepeaterBoard::AcksReceived() const {
  std::lock_guard lock(mu_);
  return acks_;
}

size_t RepeaterBoard::ReportsSent() const {
  std::lock_guard lock(mu_);
  return reportsSent_;
}

size_t RepeaterBoard::ListRequests() const {
  std::lock_guard lock(mu_);
  return listRequests_;
}

}  // namespace omt::sim
