/*
 * Checks Crc16 against the check string "123456789", whose CRC-16/XMODEM value is 0x31C3, and
 * against a bit-by-bit reference with polynomial 0x1021 and a zero start for every single byte,
 * and checks that Crc16Register32 keeps that CRC in its low 16 bits.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "protocol/codec/crc16.h"

using omt::codec::Crc16;
using omt::codec::Crc16Register32;

TEST(Crc16, checkStringGivesXmodemValue) {
  const char* s = "123456789";
  auto p = reinterpret_cast<const uint8_t*>(s);
  EXPECT_EQ(Crc16(p, 9), 0x31C3);
  EXPECT_EQ(Crc16Register32(p, 9), 0x869031C3u);
}

TEST(Crc16, emptyInputIsZeroAndSingleBytesMatchBitwiseDefinition) {
  EXPECT_EQ(Crc16(nullptr, 0), 0);
  for (unsigned v = 0; v < 256; ++v) {
    unsigned crc = v << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    uint8_t byte = static_cast<uint8_t>(v);
    EXPECT_EQ(Crc16(&byte, 1), crc & 0xFFFF) << v;
  }
}
