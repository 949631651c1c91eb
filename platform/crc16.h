#pragma once
// The frame checksum shared by the repeater, boot-loader and module frames and by the definition
// cache: kept below every codec so each layer reaches it downward.
#include <cstddef>
#include <cstdint>

namespace omt::platform {

// CRC-16/XMODEM: polynomial 0x1021, initial 0, MSB first, no reflection, no final inversion.
uint16_t Crc16(const uint8_t* data, size_t count);

// The same table-driven register kept in 32 bits and never masked, as the definition cache and
// binary firmware files store it. Its low 16 bits equal Crc16.
uint32_t Crc16Register32(const uint8_t* data, size_t count);

}  // namespace omt::platform
