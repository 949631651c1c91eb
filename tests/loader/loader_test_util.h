#pragma once
// Helpers shared by the firmware tests: HEX records, a small valid image, the shipped samples.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "loader/codec/firmware_image.h"
#include "tests/definitions/defs_test_util.h"

namespace omt::loader::test {

using defs::test::ReadFile;
using defs::test::ScratchDir;
using defs::test::WriteFile;

// One HEX record without its line end, checksum computed here.
inline std::string Rec(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
  char buf[8];
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  std::snprintf(buf, sizeof buf, ":%02X", static_cast<unsigned>(data.size()));
  std::string r = buf;
  std::snprintf(buf, sizeof buf, "%04X", address);
  r += buf;
  std::snprintf(buf, sizeof buf, "%02X", type);
  r += buf;
  for (uint8_t b : data) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    r += buf;
    sum += b;
  }
  std::snprintf(buf, sizeof buf, "%02X", (0x100 - sum % 256) % 256);
  return r + buf;
}

inline std::string Data(uint16_t address, const std::vector<uint8_t>& data) { return Rec(0x00, address, data); }
inline std::string Segment(uint8_t value) { return Rec(0x04, 0, {0x00, value}); }
inline const std::string kEnd = ":00000001FF";

inline void PutWord(FirmwareImage& image, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) image.bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Items of the small image: ID and value offset in the block.
struct TestItem {
  uint16_t id, offset;
};
inline const std::vector<TestItem> kTestItems = {
    {0x0002, 0x00}, {0x0004, 0x01}, {0x0005, 0x15}, {0x000A, 0x29}, {0x0101, 0x3D},
    {0x04FC, 0x41}, {0x04FD, 0x42}, {0x0AF1, 0x43}, {0x0AFE, 0x44}, {0x0002, 0x45},  // a second 0x0002
    {0x0000, 0x00},                                                                  // ends the table
    {0x0120, 0x46},                                                                  // never found
    {0x0121, 0x47}, {0x0122, 0x48}, {0x0123, 0x49},
};
inline constexpr uint32_t kTestTableAt = 0x400;

// An image that passes validation for `partId`, with the table above (15 records, 120 bytes) and
// its block copies zeroed. Not yet validated: `chip` is -1 and `table` empty.
inline std::unique_ptr<FirmwareImage> SmallImage(uint32_t partId = 0x0002FF23) {
  auto image = std::make_unique<FirmwareImage>();
  PutWord(*image, kPartIdAt, partId);
  image->bytes[kMarkerAt] = 0x00;
  image->bytes[kMarkerAt + 1] = 0x00;
  image->bytes[kMarkerAt + 2] = 0x5A;
  PutWord(*image, kTableStartAt, kTestTableAt);
  PutWord(*image, kTableEndAt, kTestTableAt + 8 * static_cast<uint32_t>(kTestItems.size()));
  for (size_t i = 0; i < kTestItems.size(); ++i) {
    uint8_t* r = &image->bytes[kTestTableAt + 8 * i];
    r[0] = static_cast<uint8_t>(kTestItems[i].id);
    r[1] = static_cast<uint8_t>(kTestItems[i].id >> 8);
    r[2] = static_cast<uint8_t>(kTestItems[i].offset);
    r[3] = static_cast<uint8_t>(kTestItems[i].offset >> 8);
    r[4] = r[5] = r[6] = r[7] = 0;
  }
  std::fill(image->bytes.begin() + kBlockCopyAt, image->bytes.begin() + kBlockCopyAt + 3 * kBlockCopyLength, 0);
  return image;
}

inline defs::test::fs::path Shipped(const std::string& name) { return defs::test::Source("data/firmware/" + name); }

inline const char* const kSampleChips[] = {"LPC2134", "LPC2136", "LPC2366"};

}  // namespace omt::loader::test
