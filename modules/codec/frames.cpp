/*
 * Builds and judges the two frame kinds of the module bus, which share a six-byte header with the
 * data length in byte 5. Builders append the data, a check value and an end byte. Judges take the
 * bytes received so far and answer NeedMore until the frame is complete, and FrameData then cuts
 * out its data.
 */
#include "modules/codec/frames.h"

#include <algorithm>
#include <cstdio>

#include "protocol/codec/crc16.h"

namespace omt::modules {

namespace {

// Yields just the six header bytes, with byte 4 always zero; the reserve leaves room for the data
// and trailer the caller appends.
Bytes Header(uint8_t start, uint8_t function, uint8_t linkAddress, uint8_t command, size_t n, size_t overhead) {
  Bytes f(kHeaderSize);
  f.reserve(n + overhead);
  f[0] = start;
  f[1] = function;
  f[2] = linkAddress;
  f[3] = command;
  f[4] = 0;
  f[5] = static_cast<uint8_t>(n);
  return f;
}

}  // namespace

// Example: up with address 5 gives 0x08 | 0x05 = 0x0D; address bits above bit 2 are dropped.
uint8_t LinkAddressByte(bool up, int address) { return static_cast<uint8_t>((up ? 0x08 : 0x00) | (address & 0x07)); }

Bytes BuildModuleFrame(uint8_t function, uint8_t linkAddress, uint8_t command, std::span<const uint8_t> data) {
  const size_t n = std::min(data.size(), kMaxData);
  Bytes f = Header(kModuleStart, function, linkAddress, command, n, kModuleOverhead);
  f.insert(f.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  // The CRC skips the start byte, covering bytes 1 to 5 and the data, and is sent low byte first.
  const uint16_t crc = codec::Crc16(f.data() + 1, f.size() - 1);
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  f.push_back(kModuleEnd);
  return f;
}

Bytes BuildCdmaFrame(uint8_t type, uint8_t linkAddress, uint8_t command, std::span<const uint8_t> data) {
  const size_t n = std::min(data.size(), kMaxData);
  Bytes f = Header(kCdmaStart, type, linkAddress, command, n, kCdmaOverhead);
  f.insert(f.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  unsigned sum = 0;
  for (uint8_t b : f) sum += b;
  f.push_back(static_cast<uint8_t>(sum & 0xFF));
  f.push_back(kCdmaEnd);
  return f;
}

Judgement JudgeModuleFrame(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  if (bytes[0] != kModuleStart) return {Verdict::BadStart, 0};
  if (bytes.size() < kHeaderSize) return {};
  const size_t n = bytes[5];
  // Example: two data bytes need 6 + 2 + 2 CRC bytes = 10, so the judge never waits for the end
  // byte.
  const size_t need = n + kModuleOverhead - 1;
  if (bytes.size() < need) return {};
  const uint16_t crc = codec::Crc16(bytes.data() + 1, kHeaderSize - 1 + n);
  const uint16_t got = static_cast<uint16_t>(bytes[kHeaderSize + n] | (bytes[kHeaderSize + n + 1] << 8));
  if (crc != got) return {Verdict::BadCheck, 0};
  return {Verdict::Ok, need};
}

Judgement JudgeCdmaFrame(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  if (bytes[0] != kCdmaStart) return {Verdict::BadStart, 0};
  if (bytes.size() < kHeaderSize) return {};
  const size_t n = bytes[5];
  const size_t need = n + kCdmaOverhead;
  if (bytes.size() < need) return {};
  unsigned sum = 0;
  // Sums the header and data from the start byte on, as BuildCdmaFrame does, and compares only the
  // low eight bits.
  for (size_t i = 0; i < kHeaderSize + n; ++i) sum += bytes[i];
  if (static_cast<uint8_t>(sum & 0xFF) != bytes[kHeaderSize + n]) return {Verdict::BadCheck, 0};
  if (bytes[kHeaderSize + n + 1] != kCdmaEnd) return {Verdict::BadEnd, 0};
  return {Verdict::Ok, need};
}

std::span<const uint8_t> FrameData(std::span<const uint8_t> frame) {
  if (frame.size() < kHeaderSize) return {};
  // Clamping to what is present keeps a length byte larger than the frame from reaching past its
  // end.
  const size_t n = std::min<size_t>(frame[5], frame.size() - kHeaderSize);
  return frame.subspan(kHeaderSize, n);
}

std::string HexSpaced(std::span<const uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size() * 3);
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%.2x ", b);
    s += buf;
  }
  return s;
}

}  // namespace omt::modules
