#pragma once
// What both firmware fuzz targets do with an image that opened: every reading and writing the
// page and the command line do, and the round trips through the writers, which must give the
// image back exactly.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "loader/arm_page.h"
#include "loader/codec/firmware_image.h"
#include "loader/image_readers.h"
#include "loader/image_writers.h"
#include "protocol/codec/crc16.h"

namespace omt::loader::fuzz {

inline void CheckOpenedImage(FirmwareImage& image, bool fromBinary) {
  static auto copy = std::make_unique<FirmwareImage>();
  if (!image.Usable()) std::abort();

  (void)DefaultConfigListing(image, {2024, 1, 2, 3, 4, 5, 0});
  (void)ImageJson(image);
  (void)FieldValuesOf(image, fromBinary ? FileKind::Binary : FileKind::Hex);
  for (auto field : {CheckedField::FactoryID, CheckedField::ULGain, CheckedField::DLGain, CheckedField::OpCmps}) {
    if (FieldKeeps(field, "?") || FieldText(image, field).empty()) std::abort();
  }

  // The HEX form gives back bytes and flags; the binary form the bytes (its flags follow content).
  if (!ReadHexText(EncodeHexFile(image), *copy).ok() || !ValidateAndPrepare(*copy) || copy->chip != image.chip ||
      copy->bytes != image.bytes || copy->blockUsed != image.blockUsed ||
      std::memcmp(copy->table.data(), image.table.data(), sizeof image.table) != 0)
    std::abort();
  if (!ReadBinaryBytes(EncodeBinaryFile(image), *copy).ok() || !ValidateAndPrepare(*copy) ||
      copy->bytes != image.bytes || (fromBinary && copy->blockUsed != image.blockUsed))
    std::abort();

  // Item writes stay inside the bytes, whatever offsets the table gives.
  const auto flags = image.blockUsed;
  for (const ConfigRecord& r : image.table) {
    if (r.id == 0) break;
    image.SetItemAllCopies(r.id, 0xA5);
    image.SetItemFirstCopy(r.id, 0x5A);
    image.SetTextItem(r.id, "0123456789ABCDEFGHIJKLMNOP");
    image.SetWordItem(r.id, 0x12345678);
    if (image.ItemText(r.id).size() != kTextItemLength) std::abort();
  }
  image.Seal();
  if (image.blockUsed != flags || image.StoredSeal() != codec::Crc16(&image.bytes[kBlockCopyAt], kSealedLength))
    std::abort();
}

}  // namespace omt::loader::fuzz
