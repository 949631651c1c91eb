#pragma once
// Writing images out: the factory's raw save, and the binary and HEX forms of a loaded image that
// the readers take back. Every file is written beside its final name and renamed over it only once
// all its bytes are on disk, so a failed write never leaves half a file.
#include <string>
#include <string_view>

#include "loader/codec/firmware_image.h"

namespace omt::loader {

inline constexpr const char* kDefaultSaveFile = "RomFile.bin";

// Writes `bytes` to `path` through a temporary file in the same folder, fsync and rename.
// False when any step fails; the temporary file is removed and `path` is untouched then.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

enum class SaveStatus {
  Saved,
  NoImage,      // no usable image is loaded
  BadLength,    // the length text is not one to five decimal digits
  TooLong,      // the length is above 0x20000: nothing is written
  WriteFailed,  // the file could not be written
};

// The length field's digits read as a hexadecimal number ("20000" is 0x20000); -1 when the text
// is not one to five decimal digits.
long SaveLength(std::string_view lengthText);

// Writes the first SaveLength(lengthText) bytes of the image as it stands (patches included), no
// header. The console shows "未打开文件" for NoImage and WriteFailed.
SaveStatus SaveImage(const FirmwareImage& image, const std::string& path, std::string_view lengthText);

// The binary file form: 32-byte header (check word, then the image length and the part ID, then
// zeros), then the 131,072 bytes.
std::string EncodeBinaryFile(const FirmwareImage& image);

// The flagged blocks as Intel HEX: 16 data bytes a line, an extended linear address record before
// each 64 KB segment, the end record; CR LF line ends. A 64 KB chip's image is written the way its
// files hold it, the last three blocks at the top of the 128 KB, so that reading it back and
// opening it gives the same bytes and flags.
std::string EncodeHexFile(const FirmwareImage& image);

bool WriteBinaryFile(const FirmwareImage& image, const std::string& path);
bool WriteHexFile(const FirmwareImage& image, const std::string& path);

}  // namespace omt::loader
