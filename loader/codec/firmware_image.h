#pragma once
// The 128 KB main-board firmware image: its bytes, which 256-byte blocks the file filled, the
// chip it is built for, and the configuration table and block every image carries. Items of the
// configuration block are found only through the image's own table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vocabulary/params.h"

namespace omt::loader {

inline constexpr size_t kImageSize = 0x20000;
inline constexpr size_t kBlockSize = 256;
inline constexpr size_t kBlockCount = kImageSize / kBlockSize;

// Fixed places in the image (little-endian values).
inline constexpr size_t kTableStartAt = 0x1E4;
inline constexpr size_t kTableEndAt = 0x1E8;
inline constexpr size_t kMarkerAt = 0x1ED;  // three bytes: 0x00 0x00 0x5A
inline constexpr size_t kHardwareOptionsAt = 0x1F0;
inline constexpr size_t kPartIdAt = 0x1F8;
inline constexpr uint32_t kMaxTableEnd = 0x18000;
inline constexpr uint32_t kMinTableBytes = 100;  // the end must lie further than this past the start

// The configuration block and its three copies.
inline constexpr size_t kBlockCopyAt = 0x1000;
inline constexpr size_t kBlockCopyLength = 0x555;
inline constexpr size_t kSealedLength = 0x553;  // the seal follows these bytes of the first copy
inline constexpr size_t kTextItemLength = 20;

inline constexpr size_t kMaxConfigRecords = 400;
inline constexpr size_t kConfigRecordSize = 8;
inline constexpr size_t kTableBytes = kMaxConfigRecords * kConfigRecordSize;

struct ChipInfo {
  uint32_t partId;
  const char* name;
  uint32_t startAddress;  // where image offset 0 is programmed
  int firstSector;
  size_t span;  // bytes of the image the chip receives
};

// Searched in this order.
inline constexpr std::array<ChipInfo, 3> kChips = {{
    {0x0002FF12, "LPC2134", 0x10000, 9, 0x10000},
    {0x0002FF23, "LPC2136", 0x20000, 11, 0x20000},
    {0x1600F923, "LPC2366", 0x20000, 11, 0x20000},
}};
inline constexpr uint32_t kSmallChipPartId = 0x0002FF12;  // the one chip that takes 64 KB

// Index into kChips, or -1.
int FindChip(uint32_t partId);

struct ConfigRecord {
  uint16_t id = 0;      // 0 ends the table
  uint16_t offset = 0;  // of the value, from the start of a block copy
  std::array<uint8_t, 4> unused{};
};

struct FirmwareImage {
  std::array<uint8_t, kImageSize> bytes;
  std::array<bool, kBlockCount> blockUsed;
  int chip = -1;  // index into kChips; -1 while no usable image is loaded
  std::array<ConfigRecord, kMaxConfigRecords> table;
  std::string path;  // the file last opened successfully

  FirmwareImage() { Clear(); }

  // Back to the state before any open: no usable image, bytes 0xFF, no flags, empty table.
  // `path` is kept: it is where the next open dialog starts.
  void Clear();

  bool Usable() const { return chip >= 0; }
  const ChipInfo* Chip() const { return Usable() ? &kChips[static_cast<size_t>(chip)] : nullptr; }
  uint32_t Word(size_t offset) const;  // little-endian; offset + 4 must lie inside the image
  uint32_t PartId() const { return Word(kPartIdAt); }
  size_t UsedBlockCount() const;

  // Record index of `id`, or -1. Stops at a record whose ID is 0 or after the last record.
  int FindItem(uint16_t id) const;
  // The byte at the item's place in the first copy; 0 for an ID not in the table.
  uint8_t ItemByte(uint16_t id) const;
  // The 20 raw bytes at the item's place in the first copy; for an ID not in the table, the first
  // 20 bytes of the first copy.
  std::string ItemText(uint16_t id) const;
  // ItemText cut at its first zero byte (still GBK).
  std::string ItemTextCut(uint16_t id) const;

  // The setters do nothing for an ID not in the table.
  void SetItemAllCopies(uint16_t id, uint8_t value);
  void SetItemFirstCopy(uint16_t id, uint8_t value);
  void SetTextItem(uint16_t id, std::string_view gbk);  // first 20 bytes, zero-filled
  void SetWordItem(uint16_t id, uint32_t value);

  // CRC-16 of the first copy's first 0x553 bytes, stored after them low byte first.
  void Seal();
  uint16_t StoredSeal() const;

 private:
  size_t ItemPlace(int record) const { return kBlockCopyAt + table[static_cast<size_t>(record)].offset; }
};

// Every place an item operation touches stays inside the image, whatever the table holds.
static_assert(kBlockCopyAt + 0xFFFF + 2 * kBlockCopyLength + kTextItemLength <= kImageSize);

struct TableBounds {
  uint32_t start = 0, end = 0;
};

// Checks the part ID, the markers and the table bounds. On success sets `chip`, applies the
// 64 KB chip's block move and copies the table; on failure leaves `chip` at -1 and the image as
// read. This is everything the open does after a successful read.
bool ValidateAndPrepare(FirmwareImage& image);

// The checks alone: the chip index and the table bounds, or chip -1.
struct Validation {
  int chip = -1;
  TableBounds table;
};
Validation Validate(const FirmwareImage& image);

// The 64 KB chip receives the first 64 KB of the image, so the file's last three blocks (where its
// tools put the top of flash) move to the last three blocks of those 64 KB, flags and all.
void MoveTopBlocksForSmallChip(FirmwareImage& image);

// Zeroes `table` and copies the records between the bounds; a longer table keeps its first 400.
void CopyTable(FirmwareImage& image, TableBounds bounds);

}  // namespace omt::loader
