#pragma once
// "读旧数据": before the board is switched into its boot loader, the running firmware is asked
// for the settings that the new image should carry over. A repeater-protocol query with fixed
// objects; the values come back at fixed places of the reply.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "loader/codec/firmware_image.h"

namespace omt::loader {

inline constexpr size_t kReadOldQueryLength = 107;  // start flag through end flag, unescaped
inline constexpr size_t kReadOldReplyMax = 200;     // one read of the reply
inline constexpr size_t kReadOldMinimumRead = 21;
inline constexpr size_t kLastValuePosition = 103;

// The one-byte settings the running board hands over, and where their values lie in the reply.
struct CarriedItem {
  uint16_t id;
  size_t position;
};
inline constexpr std::array<CarriedItem, 11> kCarriedBytes = {{
    {param::FactoryCode, 17},
    {0x0401, 67},
    {0x0440, 71},
    {0x0441, 75},
    {0x04B4, 79},
    {0x04B5, 83},
    {0x04F0, 87},
    {0x04F1, 91},
    {0x04FB, 95},
    {param::UplinkGain, 99},
    {param::DownlinkGain, 103},
}};
inline constexpr size_t kModelPosition = 21;   // 20 bytes
inline constexpr size_t kSerialPosition = 44;  // 20 bytes

// The query, unescaped: 0x7E, header, the 13 objects with zero values, CRC, 0x7E.
std::vector<uint8_t> ReadOldQuery(uint32_t station, uint8_t equipment);
// What goes on the wire: the query with 0x5E and 0x7E escaped between its flags.
std::vector<uint8_t> ReadOldQueryWire(uint32_t station, uint8_t equipment);

enum class ReadOldVerdict {
  Ok,
  TooFew,     // fewer than 21 bytes
  NoFlags,    // first or last byte read is not 0x7E
  BadEscape,  // 0x5E not followed by 0x5D or 0x7D, or a flag inside the frame
  BadCrc,
  TooShort,  // the frame ends before every value position (up to byte 103) is filled
};

struct ReadOldReply {
  ReadOldVerdict verdict = ReadOldVerdict::TooFew;
  std::vector<uint8_t> frame;  // unescaped, start flag through end flag, once Ok
};

// Judges the bytes of the one read. Only what arrived is looked at.
ReadOldReply JudgeReadOldReply(std::span<const uint8_t> read);

// Copies the values of an accepted reply into the first copy of the configuration block.
void ApplyReadOld(FirmwareImage& image, const ReadOldReply& reply);

}  // namespace omt::loader
