// Any bytes as a binary image file, read as they are (length and check word), and the same bytes
// as the image of a file whose check word matches, so that validation, the table and the item
// operations see every layout the fuzzer can make. A short input is padded with erased flash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "firmware_checks.h"

using namespace omt::loader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto image = std::make_unique<FirmwareImage>();
  std::string raw(reinterpret_cast<const char*>(data), size);

  ReadResult r = ReadBinaryBytes(raw, *image);
  if ((size < kBinaryFileSize) != (r.status == ReadStatus::WrongLength)) std::abort();
  if (r.status != ReadStatus::Ok && r.status != ReadStatus::WrongLength && r.status != ReadStatus::FileError)
    std::abort();

  const size_t given = std::min(size, kImageSize);
  std::string content = raw.substr(0, given);
  content.resize(kImageSize, '\xFF');
  uint32_t check = ImageCheck(reinterpret_cast<const uint8_t*>(content.data()), kImageSize);
  std::string file(kBinaryHeaderSize, '\0');
  for (size_t i = 0; i < 4; ++i) file[i] = static_cast<char>(check >> (8 * i));
  file += content;
  if (!ReadBinaryBytes(file, *image).ok()) std::abort();
  // Blocks of the erased padding must stay unflagged; the others are flagged when not all 0xFF.
  for (size_t b = 0; b < kBlockCount; ++b) {
    bool used = false;
    if (b * kBlockSize < given) {
      auto block = content.begin() + static_cast<std::ptrdiff_t>(b * kBlockSize);
      used = std::any_of(block, block + kBlockSize, [](char v) { return v != '\xFF'; });
    }
    if (image->blockUsed[b] != used) std::abort();
  }
  if (ValidateAndPrepare(*image)) omt::loader::fuzz::CheckOpenedImage(*image, true);
  return 0;
}
