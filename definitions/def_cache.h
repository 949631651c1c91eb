#pragma once
// The definition cache ("ECmdIndex" for GSM, "ECCmdIndex" for CDMA), little-endian:
//   offset 0  4 bytes  block length, always 7872
//   offset 4  4 bytes  check value of the block: the CRC-16/XMODEM register kept unmasked in 32 bits
//                      (omt::platform::Crc16Register32)
//   offset 8  7872     records (3200), text pool (4000), section summary (10), working area (662)
// The working area (the active parameter list and run-time state) is written as zeros and
// ignored on reading.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "definitions/para_def.h"

namespace omt::defs {

inline constexpr uint32_t kCacheBlockLength = 7872;
inline constexpr size_t kCacheWorkingArea = 662;
inline constexpr size_t kCacheFileSize = 8 + kCacheBlockLength;
static_assert(kMaxRecords * sizeof(ParaDef) + kTextPoolSize + sizeof(SectionSummary) + kCacheWorkingArea ==
              kCacheBlockLength);

// The check value of a block.
uint32_t CacheCheckValue(std::span<const uint8_t> block);

// The whole cache file for `store`.
std::vector<uint8_t> EncodeCache(const ParaDefStore& store);

// Reads a cache file's bytes into `store`. False, leaving `store` untouched, when the file is
// shorter than 7880 bytes, its block length is not 7872, its check value does not match, or its
// record count exceeds 400 (a store the parser could not have made). Bytes after the block are
// ignored.
bool DecodeCache(std::span<const uint8_t> file, ParaDefStore& store);

}  // namespace omt::defs
