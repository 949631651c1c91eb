#pragma once
// The two frames of the RS-485 module bus: the module frame (0x7E ... CRC ... 0x7F) and the
// CDMA module frame ('S' ... sum ... 'T'). Pure functions: building a request and judging
// bytes that came back, never reading past what arrived.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace omt::modules {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kModuleStart = 0x7E;
inline constexpr uint8_t kModuleEnd = 0x7F;
inline constexpr uint8_t kCdmaStart = 'S';
inline constexpr uint8_t kCdmaEnd = 'T';
// Header (start, function, link/address, command, 0, length) before the data.
inline constexpr size_t kHeaderSize = 6;
// A module frame is its data plus 9 bytes, a CDMA frame its data plus 8.
inline constexpr size_t kModuleOverhead = 9;
inline constexpr size_t kCdmaOverhead = 8;
inline constexpr size_t kMaxData = 255;  // the length field is one byte

// Where a module frame goes: bytes 1 and 2.
struct FrameAddress {
  uint8_t function = 0;
  uint8_t linkAddress = 0;
};

// Bit 3 carries the link (1 up, 0 down), bits 0 to 2 the module address.
uint8_t LinkAddressByte(bool up, int address);

// Data longer than kMaxData is cut to it; callers build far shorter frames.
Bytes BuildModuleFrame(uint8_t function, uint8_t linkAddress, uint8_t command, std::span<const uint8_t> data);
Bytes BuildCdmaFrame(uint8_t type, uint8_t linkAddress, uint8_t command, std::span<const uint8_t> data);

enum class Verdict {
  NeedMore,  // a prefix of what could still become a good frame
  Ok,
  BadStart,  // wrong first byte
  BadCheck,  // CRC or sum does not match
  BadEnd,    // CDMA frame without its closing 'T'
};

struct Judgement {
  Verdict verdict = Verdict::NeedMore;
  size_t length = 0;  // bytes the frame occupies once Ok (module: data + 8, end byte not counted)
};

// A module frame is accepted on its start byte, data length and CRC; the end byte is not
// looked at. Feed the bytes received so far: NeedMore until enough of them arrived.
Judgement JudgeModuleFrame(std::span<const uint8_t> bytes);
// The CDMA frame needs its sum and the closing 'T'.
Judgement JudgeCdmaFrame(std::span<const uint8_t> bytes);

// The data of a frame the judge accepted (byte 5 gives its length).
std::span<const uint8_t> FrameData(std::span<const uint8_t> frame);

// Bytes as "%.2x " each, as the result lines show them.
std::string HexSpaced(std::span<const uint8_t> bytes);

}  // namespace omt::modules
