// Any bytes as an Intel HEX file: the reader gives an image or a line error, the same however the
// bytes are split into pieces, and writes only into the blocks it flags. An image that passes
// validation goes through everything the page and the command line do with it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "firmware_checks.h"

using namespace omt::loader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto image = std::make_unique<FirmwareImage>();
  static auto pieces = std::make_unique<FirmwareImage>();
  std::string_view text(reinterpret_cast<const char*>(data), size);

  ReadResult r = ReadHexText(text, *image);
  if (r.status != ReadStatus::Ok && r.status != ReadStatus::LineError && r.status != ReadStatus::TooManyLines)
    std::abort();
  if (r.line < 0 || r.line > HexReader::kMaxLines) std::abort();
  if (r.status == ReadStatus::TooManyLines && r.line != HexReader::kMaxLines) std::abort();

  const size_t step = size == 0 ? 1 : data[0] % 61 + 1;
  HexReader reader(*pieces);
  for (size_t at = 0; at < size && reader.status() == HexReader::Status::NeedMore; at += step)
    reader.Feed(text.substr(at, step));
  reader.Finish();
  if ((reader.status() == HexReader::Status::Done) != r.ok() || pieces->bytes != image->bytes ||
      pieces->blockUsed != image->blockUsed || (!r.ok() && reader.LineCount() != r.line))
    std::abort();

  if (!r.ok()) return 0;
  for (size_t b = 0; b < kBlockCount; ++b)
    if (!image->blockUsed[b] && std::any_of(&image->bytes[b * kBlockSize], &image->bytes[b * kBlockSize] + kBlockSize,
                                            [](uint8_t v) { return v != 0xFF; }))
      std::abort();
  if (ValidateAndPrepare(*image)) omt::loader::fuzz::CheckOpenedImage(*image, false);
  return 0;
}
