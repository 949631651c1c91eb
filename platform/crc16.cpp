/*
 * Table-driven CRC-16: each table entry is one byte's remainder after eight shift steps, and both
 * entry points run the same register.
 */
#include "platform/crc16.h"

#include <array>

namespace omt::platform {
namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    t[i] = static_cast<uint16_t>(crc);
  }
  return t;
}

constexpr auto kTable = MakeTable();

}  // namespace

// The index reads only bits 8 to 15 and shifts move bits upward, so the low 16 bits never depend
// on higher ones.
uint16_t Crc16(const uint8_t* data, size_t count) { return static_cast<uint16_t>(Crc16Register32(data, count)); }

uint32_t Crc16Register32(const uint8_t* data, size_t count) {
  uint32_t crc = 0;
  for (size_t i = 0; i < count; ++i) crc = (crc << 8) ^ kTable[((crc >> 8) ^ data[i]) & 0xFF];
  return crc;
}

}  // namespace omt::platform
