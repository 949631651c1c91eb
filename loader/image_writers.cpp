/*
 * Turns a FirmwareImage into files: a raw save of the image's first bytes, the binary form with
 * its check header, and Intel HEX of the flagged blocks. The encoders only build the bytes. Every
 * file is written through platform::WriteFileAtomically, and the caller gets only a yes or no
 * back.
 */
#include "loader/image_writers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "loader/image_readers.h"
#include "platform/atomic_file.h"

namespace omt::loader {
namespace {

void AppendByte(std::string& out, unsigned b) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[(b >> 4) & 0xF];
  out += kDigits[b & 0xF];
}

void AppendRecord(std::string& out, uint8_t count, uint16_t address, uint8_t type, const uint8_t* data) {
  // The checksum is the two's complement of the byte sum. For example, count 2, type 4 and data 00
  // 01 add up to 7, which gives F9, as in ":020000040001F9".
  unsigned sum = count + (address >> 8) + (address & 0xFF) + type;
  out += ':';
  AppendByte(out, count);
  AppendByte(out, address >> 8);
  AppendByte(out, address & 0xFF);
  AppendByte(out, type);
  for (size_t i = 0; i < count; ++i) {
    AppendByte(out, data[i]);
    sum += data[i];
  }
  AppendByte(out, (0x100 - sum % 256) % 256);
  out += "\r\n";
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  return platform::WriteFileAtomically(path, bytes).ok;
}

long SaveLength(std::string_view lengthText) {
  if (lengthText.empty() || lengthText.size() > 5) return -1;
  long n = 0;
  for (char c : lengthText) {
    if (c < '0' || c > '9') return -1;
    // Each decimal digit is taken as a hexadecimal one. So "20000" gives 0x20000, and "99999"
    // gives 0x99999, which SaveImage then refuses as too long.
    n = n * 16 + (c - '0');
  }
  return n;
}

SaveStatus SaveImage(const FirmwareImage& image, const std::string& path, std::string_view lengthText) {
  if (!image.Usable()) return SaveStatus::NoImage;
  long length = SaveLength(lengthText);
  if (length < 0) return SaveStatus::BadLength;
  // A length of zero passes this check and writes an empty file.
  if (static_cast<size_t>(length) > kImageSize) return SaveStatus::TooLong;
  std::string_view data(reinterpret_cast<const char*>(image.bytes.data()), static_cast<size_t>(length));
  return WriteFileAtomically(path, data) ? SaveStatus::Saved : SaveStatus::WriteFailed;
}

std::string EncodeBinaryFile(const FirmwareImage& image) {
  std::string out(kBinaryFileSize, '\0');
  // The words are stored little-endian at offsets 0, 4 and 8. Bytes 12 to 31 keep the zeros from
  // the initial string.
  uint32_t header[3] = {ImageCheck(image.bytes.data(), kImageSize), static_cast<uint32_t>(kImageSize), image.PartId()};
  for (size_t w = 0; w < 3; ++w)
    for (size_t i = 0; i < 4; ++i) out[4 * w + i] = static_cast<char>(header[w] >> (8 * i));
  std::copy(image.bytes.begin(), image.bytes.end(), out.begin() + kBinaryHeaderSize);
  return out;
}

std::string EncodeHexFile(const FirmwareImage& image) {
  constexpr size_t kTopBlocks = 3;
  constexpr size_t kSmallLast = 0x10000 / kBlockSize - kTopBlocks;  // 253: where the open moved them
  constexpr size_t kFileLast = kBlockCount - kTopBlocks;            // 509: where the file had them
  // Chip() is consulted only once Usable() holds.
  const bool small = image.Usable() && image.Chip()->partId == kSmallChipPartId;

  // Which image block goes to each block of the file (-1: none).
  std::vector<int> source(kBlockCount, -1);
  for (size_t b = 0; b < kBlockCount; ++b)
    if (image.blockUsed[b]) source[b] = static_cast<int>(b);
  // For the small chip, blocks 253 to 255 are written at 509 to 511 instead of at their own place.
  // An unflagged source leaves the matching top block out.
  if (small) {
    for (size_t k = 0; k < kTopBlocks; ++k) {
      source[kFileLast + k] = image.blockUsed[kSmallLast + k] ? static_cast<int>(kSmallLast + k) : -1;
      source[kSmallLast + k] = -1;
    }
  }

  std::string out;
  // Starting at -1 makes sure even segment 0 gets its address record before its first block.
  long segment = -1;
  for (size_t b = 0; b < kBlockCount; ++b) {
    if (source[b] < 0) continue;
    const size_t at = b * kBlockSize;
    if (static_cast<long>(at >> 16) != segment) {
      segment = static_cast<long>(at >> 16);
      const uint8_t value[2] = {0, static_cast<uint8_t>(segment)};
      AppendRecord(out, 2, 0, 0x04, value);
    }
    const uint8_t* data = &image.bytes[static_cast<size_t>(source[b]) * kBlockSize];
    // Whole blocks are written, one 16-byte record at a time, so every byte of a flagged block
    // appears, including bytes still at 0xFF.
    for (size_t i = 0; i < kBlockSize; i += 16)
      AppendRecord(out, 16, static_cast<uint16_t>((at + i) & 0xFFFF), 0x00, data + i);
  }
  out += ":00000001FF\r\n";
  return out;
}

bool WriteBinaryFile(const FirmwareImage& image, const std::string& path) {
  return WriteFileAtomically(path, EncodeBinaryFile(image));
}

bool WriteHexFile(const FirmwareImage& image, const std::string& path) {
  return WriteFileAtomically(path, EncodeHexFile(image));
}

}  // namespace omt::loader
