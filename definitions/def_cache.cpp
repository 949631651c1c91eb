/*
 * Turns a parameter-definition store into the fixed-size cache file and back. EncodeCache writes
 * every record field by field in little-endian order, then the text pool and the five summary
 * values, leaves the working area as zeros, and finally puts the block length and the block's
 * check value in front. DecodeCache checks the size, the length word, the check value and the
 * record count before it writes anything, so a rejected file leaves the store as it was.
 */
#include "definitions/def_cache.h"

#include <cstring>

#include "platform/crc16.h"

namespace omt::defs {
namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }

// The header's layout gives 3200 bytes for 400 records, eight per record, which are exactly the
// eight bytes written per record below; the text pool follows the records and the summary follows
// the pool.
constexpr size_t kRecordsBytes = kMaxRecords * sizeof(ParaDef);
constexpr size_t kSummaryAt = kRecordsBytes + kTextPoolSize;

}  // namespace

uint32_t CacheCheckValue(std::span<const uint8_t> block) {
  return platform::Crc16Register32(block.data(), block.size());
}

std::vector<uint8_t> EncodeCache(const ParaDefStore& store) {
  std::vector<uint8_t> file(kCacheFileSize, 0);
  // The first eight bytes stay free for the length and check value, which are filled last because
  // the check value covers the finished block.
  uint8_t* b = file.data() + 8;
  for (size_t k = 0; k < kMaxRecords; ++k) {
    const ParaDef& d = store.records[k];
    uint8_t* p = b + k * sizeof(ParaDef);
    Put16(p, d.id);
    Put16(p + 2, d.dataOffset);
    Put16(p + 4, d.textField);
    p[6] = d.typeFlags;
    p[7] = d.size;
  }
  std::memcpy(b + kRecordsBytes, store.text.data(), kTextPoolSize);
  const SectionSummary& s = store.summary;
  uint16_t fields[5] = {s.paraCount, s.ramStart, s.ramSize, s.alarmSize, s.alarmSpan};
  for (size_t i = 0; i < 5; ++i) Put16(b + kSummaryAt + 2 * i, fields[i]);
  Put32(file.data(), kCacheBlockLength);
  // The check value covers only the 7872-byte block, never the eight header bytes themselves.
  Put32(file.data() + 4, CacheCheckValue({b, kCacheBlockLength}));
  return file;
}

bool DecodeCache(std::span<const uint8_t> file, ParaDefStore& store) {
  if (file.size() < kCacheFileSize) return false;
  if (Get32(file.data()) != kCacheBlockLength) return false;
  const uint8_t* b = file.data() + 8;
  if (Get32(file.data() + 4) != CacheCheckValue({b, kCacheBlockLength})) return false;
  // The record count is read from the summary and checked before any record is copied, so an
  // impossible count also leaves the store unchanged.
  if (Get16(b + kSummaryAt) > kMaxRecords) return false;
  for (size_t k = 0; k < kMaxRecords; ++k) {
    const uint8_t* p = b + k * sizeof(ParaDef);
    store.records[k] = ParaDef{Get16(p), Get16(p + 2), Get16(p + 4), p[6], p[7]};
  }
  std::memcpy(store.text.data(), b + kRecordsBytes, kTextPoolSize);
  SectionSummary& s = store.summary;
  s.paraCount = Get16(b + kSummaryAt);
  s.ramStart = Get16(b + kSummaryAt + 2);
  s.ramSize = Get16(b + kSummaryAt + 4);
  s.alarmSize = Get16(b + kSummaryAt + 6);
  s.alarmSpan = Get16(b + kSummaryAt + 8);
  return true;
}

}  // namespace omt::defs
