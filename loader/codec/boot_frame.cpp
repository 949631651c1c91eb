#include "loader/codec/boot_frame.h"

#include <algorithm>

#include "protocol/codec/crc16.h"

namespace omt::loader {
namespace {

void AppendField(Bytes& out, std::string_view text) {
  // Exactly 8 bytes are always appended: longer text is cut, and shorter text is padded with '0',
  // e.g. "abc" becomes abc00000.
  for (size_t i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(i < text.size() ? text[i] : '0'));
}

// Every command but data carries four parameter bytes.
Bytes Command(uint8_t code, uint8_t a, uint8_t b = 0, uint8_t c = 0, uint8_t d = 0) {
  return {code, kBootMarker, a, b, c, d};
}

}  // namespace

Bytes BuildBootFrame(uint8_t address, uint8_t sequence, std::span<const uint8_t> payload) {
  // LEN is a single byte, so a longer payload cannot be framed.
  if (payload.size() > 255) return {};
  Bytes f{kBootPreamble, kBootPreamble, kBootStart, address, 0x00, sequence, static_cast<uint8_t>(payload.size())};
  f.insert(f.end(), payload.begin(), payload.end());
  // The CRC starts at the address (offset 3) and covers address, zero, sequence, LEN and payload,
  // which is payload.size() + 4 bytes.
  const uint16_t crc = codec::Crc16(f.data() + 3, payload.size() + 4);
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

Bytes ConnectPayload(std::string_view access, std::string_view bannerTail) {
  Bytes p{kBootConnect, kBootMarker};
  AppendField(p, access);
  AppendField(p, bannerTail);
  return p;
}

Bytes PreparePayload() { return Command(kBootPrepare, 0); }

Bytes DataPayload(std::span<const uint8_t> bytes) {
  Bytes p{kBootData, kBootMarker};
  // Anything past 200 bytes is dropped, so callers must split larger data into several frames.
  p.insert(p.end(), bytes.begin(),
           bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), kMaxDataPerFrame)));
  return p;
}

Bytes ProgramPayload(uint8_t sector, uint8_t blocks, uint16_t offsetInSector) {
  return Command(kBootProgram, sector, blocks, static_cast<uint8_t>(offsetInSector),
                 static_cast<uint8_t>(offsetInSector >> 8));
}

Bytes ChecksumPayload(uint8_t half) { return Command(kBootChecksum, half); }

// Finish reuses the checksum command code; only the parameter byte tells the two apart.
Bytes FinishPayload(bool renewData) { return Command(kBootChecksum, renewData ? kFinishRenew : kFinishKeep); }

Bytes LeavePayload() { return Command(kBootLeave, 0); }

std::string_view BannerTail(std::string_view banner) {
  if (banner.size() <= 15) return {};
  return banner.substr(15, 8);
}

ReplyJudgement JudgeBootReply(std::span<const uint8_t> b, uint8_t command, uint8_t sequence) {
  ReplyJudgement j;
  auto bad = [&](ReplyFault f) {
    j.verdict = ReplyVerdict::Bad;
    j.fault = f;
    return j;
  };
  const size_t n = b.size();
  // Each check runs only once its byte has arrived, so a short prefix that breaks no rule stays
  // NeedMore, and the first broken rule decides the fault.
  if (n >= 1 && b[0] != kBootStart) return bad(ReplyFault::Start);
  if (n >= 4 && b[3] != sequence) return bad(ReplyFault::Sequence);
  // LEN counts command and status, so a value below 2 cannot belong to a well-formed reply.
  if (n >= 5 && b[4] < 2) return bad(ReplyFault::Length);
  if (n >= 6 && b[5] != command) return bad(ReplyFault::Command);
  if (n >= 7 && b[6] != 0x00) return bad(ReplyFault::Status);
  if (n < 5) return j;
  // LEN covers command, status and data; the 7 added bytes are start, two bytes, sequence, LEN and
  // the two CRC bytes. For example, LEN 2 gives 9, the minimum.
  const size_t length = static_cast<size_t>(b[4]) + 7;
  if (n < kBootReplyMinimum || n < length) return j;
  // The CRC runs over bytes 1 to length - 3, everything between the start byte and the CRC.
  const uint16_t crc = codec::Crc16(b.data() + 1, length - 3);
  if (b[length - 2] != static_cast<uint8_t>(crc) || b[length - 1] != static_cast<uint8_t>(crc >> 8))
    return bad(ReplyFault::Crc);
  j.verdict = ReplyVerdict::Ok;
  j.length = length;
  return j;
}

std::span<const uint8_t> BootReplyData(std::span<const uint8_t> reply) {
  if (reply.size() < kBootReplyMinimum) return {};
  const size_t len = reply[4];
  if (len < 2 || reply.size() < len + 7) return {};
  // Skips the 7 header bytes, and LEN - 2 leaves out command and status; for example, LEN 6 gives
  // 4 data bytes.
  return reply.subspan(7, len - 2);
}

uint32_t ConnectPartId(std::span<const uint8_t> read) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    if (11 + i < read.size()) v |= static_cast<uint32_t>(read[11 + i]) << (8 * i);
  return v;
}

uint8_t ConnectEquipment(std::span<const uint8_t> read) { return read.size() > 2 ? read[2] : 0; }

RequestJudgement JudgeBootRequest(std::span<const uint8_t> b) {
  RequestJudgement j;
  if (b.empty()) return j;
  // Before the full length has arrived, only the start byte and the zero after the address can be
  // checked.
  if (b[0] != kBootStart || (b.size() >= 3 && b[2] != 0x00)) {
    j.verdict = RequestVerdict::Bad;
    return j;
  }
  if (b.size() < 5) return j;
  const size_t length = static_cast<size_t>(b[4]) + 7;
  if (b.size() < length) return j;
  const uint16_t crc = codec::Crc16(b.data() + 1, length - 3);
  const bool good = b[length - 2] == static_cast<uint8_t>(crc) && b[length - 1] == static_cast<uint8_t>(crc >> 8);
  j.verdict = good ? RequestVerdict::Ok : RequestVerdict::Bad;
  j.length = good ? length : 0;
  return j;
}

Bytes BuildBootReply(uint8_t address, uint8_t equipment, uint8_t sequence, uint8_t command, uint8_t status,
                     std::span<const uint8_t> data) {
  Bytes r = {kBootStart, address, equipment, sequence, static_cast<uint8_t>(data.size() + 2), command, status};
  r.insert(r.end(), data.begin(), data.end());
  r.resize(r.size() + 2);
  SealBootReply(r);
  return r;
}

void SealBootReply(Bytes& r) {
  if (r.size() < 3) return;
  const uint16_t crc = codec::Crc16(r.data() + 1, r.size() - 3);
  r[r.size() - 2] = static_cast<uint8_t>(crc);
  r[r.size() - 1] = static_cast<uint8_t>(crc >> 8);
}

}  // namespace omt::loader
