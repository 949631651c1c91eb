/*
 * Holds a 128 KB firmware image, checks that it fits a known chip, and then reads and writes
 * configuration items through the table the image carries. ValidateAndPrepare must run after the
 * bytes are read: it validates, moves the small chip's top blocks and copies the table into
 * `table`. Only then can FindItem and the item accessors find anything, since an empty table ends
 * at its first zero ID. An item's place is its record's offset from the first block copy, and the
 * second and third copies follow at steps of kBlockCopyLength.
 */
#include "loader/codec/firmware_image.h"

#include <algorithm>
#include <cstring>

#include "protocol/codec/crc16.h"

namespace omt::loader {

int FindChip(uint32_t partId) {
  for (size_t i = 0; i < kChips.size(); ++i)
    if (kChips[i].partId == partId) return static_cast<int>(i);
  return -1;
}

void FirmwareImage::Clear() {
  bytes.fill(0xFF);
  blockUsed.fill(false);
  chip = -1;
  table.fill(ConfigRecord{});
}

uint32_t FirmwareImage::Word(size_t offset) const {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

size_t FirmwareImage::UsedBlockCount() const {
  return static_cast<size_t>(std::count(blockUsed.begin(), blockUsed.end(), true));
}

int FirmwareImage::FindItem(uint16_t id) const {
  for (size_t i = 0; i < table.size(); ++i) {
    // A zero ID ends the search, so records that follow a zero are never found, even when their
    // IDs are nonzero.
    if (table[i].id == 0) return -1;
    if (table[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

uint8_t FirmwareImage::ItemByte(uint16_t id) const {
  int r = FindItem(id);
  return r < 0 ? 0 : bytes[ItemPlace(r)];
}

std::string FirmwareImage::ItemText(uint16_t id) const {
  int r = FindItem(id);
  size_t at = r < 0 ? kBlockCopyAt : ItemPlace(r);
  return std::string(reinterpret_cast<const char*>(&bytes[at]), kTextItemLength);
}

std::string FirmwareImage::ItemTextCut(uint16_t id) const {
  std::string t = ItemText(id);
  // find gives npos when there is no zero byte, so min keeps all 20 bytes.
  t.resize(std::min(t.find('\0'), t.size()));
  return t;
}

void FirmwareImage::SetItemAllCopies(uint16_t id, uint8_t value) {
  int r = FindItem(id);
  if (r < 0) return;
  // The copies lie kBlockCopyLength apart; for example, offset 0x10 writes 0x1010, 0x1565 and
  // 0x1ABA.
  for (size_t copy = 0; copy < 3; ++copy) bytes[ItemPlace(r) + copy * kBlockCopyLength] = value;
}

void FirmwareImage::SetItemFirstCopy(uint16_t id, uint8_t value) {
  int r = FindItem(id);
  if (r >= 0) bytes[ItemPlace(r)] = value;
}

void FirmwareImage::SetTextItem(uint16_t id, std::string_view gbk) {
  int r = FindItem(id);
  if (r < 0) return;
  uint8_t* at = &bytes[ItemPlace(r)];
  size_t n = std::min(gbk.size(), kTextItemLength);
  // Clearing first puts a zero byte after text shorter than 20 bytes, which is where ItemTextCut
  // stops.
  std::memset(at, 0, kTextItemLength);
  std::memcpy(at, gbk.data(), n);
}

void FirmwareImage::SetWordItem(uint16_t id, uint32_t value) {
  int r = FindItem(id);
  if (r < 0) return;
  for (size_t i = 0; i < 4; ++i) bytes[ItemPlace(r) + i] = static_cast<uint8_t>(value >> (8 * i));
}

void FirmwareImage::Seal() {
  // Only the first copy is sealed; the seal fills its last two bytes, since 0x553 + 2 equals the
  // copy length 0x555.
  uint16_t crc = codec::Crc16(&bytes[kBlockCopyAt], kSealedLength);
  bytes[kBlockCopyAt + kSealedLength] = static_cast<uint8_t>(crc);
  bytes[kBlockCopyAt + kSealedLength + 1] = static_cast<uint8_t>(crc >> 8);
}

uint16_t FirmwareImage::StoredSeal() const {
  return static_cast<uint16_t>(bytes[kBlockCopyAt + kSealedLength] | bytes[kBlockCopyAt + kSealedLength + 1] << 8);
}

Validation Validate(const FirmwareImage& image) {
  Validation v;
  int chip = FindChip(image.PartId());
  if (chip < 0) return v;
  if (image.bytes[kMarkerAt] != 0x00 || image.bytes[kMarkerAt + 1] != 0x00 || image.bytes[kMarkerAt + 2] != 0x5A)
    return v;
  uint32_t start = image.Word(kTableStartAt), end = image.Word(kTableEndAt);
  // 64-bit sum: a start near 4 GB must not wrap past the comparison.
  if (start % 4 != 0 || end % 4 != 0 || uint64_t{end} <= uint64_t{start} + kMinTableBytes || end > kMaxTableEnd)
    return v;
  v.chip = chip;
  v.table = {start, end};
  return v;
}

void MoveTopBlocksForSmallChip(FirmwareImage& image) {
  constexpr size_t kFrom = 0x1FD00, kTo = 0xFD00, kLength = 0x300;
  std::memmove(&image.bytes[kTo], &image.bytes[kFrom], kLength);
  // 0x300 / 256 = 3 blocks: the flags of blocks 509 to 511 move to blocks 253 to 255 and are
  // cleared at their old place, while the old bytes stay as they were.
  for (size_t b = 0; b < kLength / kBlockSize; ++b) {
    image.blockUsed[kTo / kBlockSize + b] = image.blockUsed[kFrom / kBlockSize + b];
    image.blockUsed[kFrom / kBlockSize + b] = false;
  }
}

void CopyTable(FirmwareImage& image, TableBounds bounds) {
  // Byte for byte, so a table that ends inside a record still gives that record's ID and offset.
  std::array<uint8_t, kTableBytes> raw{};
  // Bounds outside the image leave raw all zeros, so every record gets ID 0 and the table reads as
  // empty.
  if (bounds.start < bounds.end && bounds.end <= kImageSize)
    std::memcpy(raw.data(), &image.bytes[bounds.start], std::min<size_t>(bounds.end - bounds.start, kTableBytes));
  for (size_t i = 0; i < kMaxConfigRecords; ++i) {
    const uint8_t* src = &raw[i * kConfigRecordSize];
    ConfigRecord& r = image.table[i];
    r.id = static_cast<uint16_t>(src[0] | src[1] << 8);
    r.offset = static_cast<uint16_t>(src[2] | src[3] << 8);
    std::memcpy(r.unused.data(), src + 4, 4);
  }
}

bool ValidateAndPrepare(FirmwareImage& image) {
  // Reset first, so a failed validation leaves the image unusable even after an earlier success.
  image.chip = -1;
  Validation v = Validate(image);
  if (v.chip < 0) return false;
  // The move comes before the table copy, so a table that reaches into 0xFD00..0xFFFF is read from
  // the moved bytes.
  if (kChips[static_cast<size_t>(v.chip)].partId == kSmallChipPartId) MoveTopBlocksForSmallChip(image);
  CopyTable(image, v.table);
  image.chip = v.chip;
  return true;
}

}  // namespace omt::loader
