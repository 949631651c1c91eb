#pragma once
// The two firmware file readers: Intel HEX text and the binary image (a 32-byte header whose first
// word is the unmasked 32-bit check, then the 128 KB image). Both fill a FirmwareImage's bytes and
// block flags; neither validates the image. Neither reads more of a file than it needs, so a huge
// file or one endless line costs at most a few hundred kilobytes of reading.
#include <cstdint>
#include <string>
#include <string_view>

#include "loader/codec/firmware_image.h"
#include "vocabulary/messages.h"

namespace omt::loader {

enum class ReadStatus {
  Ok,
  CannotOpen,    // missing, unreadable, or not a regular file
  LineError,     // `line` says which
  TooManyLines,  // 20,000 HEX lines without the end record
  WrongLength,   // a binary file shorter than header + image
  FileError,     // binary check mismatch, or (from the open) validation failed
};

struct ReadResult {
  ReadStatus status = ReadStatus::Ok;
  int line = 0;  // 1-based, for LineError
  bool ok() const { return status == ReadStatus::Ok; }
};

// The message-pane line for a failure, with the path as its first value.
Message FailureMessage(const std::string& path, const ReadResult& r);

// Reads HEX text in pieces of any size. Lines are counted as a Windows text-mode read would see
// them: a CR LF pair is one line feed; a lone CR is an ordinary character.
//
// Record handling beyond the end record, type 00 and the extended linear address 0..3:
//  - the byte count must equal the number of data bytes on the line, and the line must hold an
//    even number of hexadecimal digits;
//  - types 03 and 05 (start addresses) carry no data and are skipped once their checksum holds;
//  - any other type 01 record ends the file like ":00000001FF" (which is matched in either case);
//  - type 02 and every other type, and a type 04 record other than ":02000004000V", are line
//    errors: they would move data somewhere the image cannot follow.
class HexReader {
 public:
  static constexpr int kMaxLines = 20000;
  static constexpr size_t kMaxLineLength = 44;  // including the line feed: 16 data bytes

  enum class Status { NeedMore, Done, LineError, TooManyLines };

  // Fills the image with 0xFF and clears its flags.
  explicit HexReader(FirmwareImage& image);

  // Takes the next bytes of the file. Once the verdict is not NeedMore, further bytes are ignored.
  Status Feed(std::string_view bytes);
  // The file ended: a last line without a line feed is read as if it had one; no end record by
  // then is a line error at the last line read.
  Status Finish();

  Status status() const { return status_; }
  int LineCount() const { return lines_; }

 private:
  bool AddChar(char c);  // false once the line is too long
  void EndLine();
  Status LineVerdict();  // one complete line in line_

  FirmwareImage& image_;
  Status status_ = Status::NeedMore;
  int lines_ = 0;
  uint32_t base_ = 0;
  char line_[kMaxLineLength]{};  // without its line feed
  size_t length_ = 0;
  bool pendingCr_ = false;
};

ReadResult ReadHexText(std::string_view text, FirmwareImage& image);
ReadResult ReadHexFile(const std::string& path, FirmwareImage& image);

inline constexpr size_t kBinaryHeaderSize = 32;
inline constexpr size_t kBinaryFileSize = kBinaryHeaderSize + kImageSize;

// The check word of a binary file: the CRC-16/XMODEM register kept in 32 bits, never masked.
uint32_t ImageCheck(const uint8_t* data, size_t count);

// Bytes past header + image are ignored; the header's other 28 bytes are not examined.
ReadResult ReadBinaryBytes(std::string_view file, FirmwareImage& image);
ReadResult ReadBinaryFile(const std::string& path, FirmwareImage& image);

}  // namespace omt::loader
