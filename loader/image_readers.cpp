/*
 * Reads the two firmware file forms into a FirmwareImage. HEX text goes through HexReader, which
 * takes the file in pieces, builds each line in a fixed buffer and judges it as soon as it ends.
 * It stops at the end record, a bad line or the line limit. ReadHexFile feeds it 4 KB reads, and
 * ReadHexText feeds it one whole string. A binary file is read as a 32-byte header followed by the
 * image: the header's first word is compared with the check over the image, and the block flags
 * are then rebuilt from the bytes.
 */
#include "loader/image_readers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/regular_file.h"
#include "protocol/codec/crc16.h"
#include "vocabulary/hex.h"

namespace omt::loader {
namespace {

constexpr std::string_view kEndRecord = ":00000001FF";
constexpr std::string_view kExtendedLinearAddress = ":02000004000";

// The pattern must be upper case, because only the text is folded. The caller makes sure the text
// holds at least pattern.size() characters.
bool EqualIgnoringCase(const char* text, std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != pattern[i]) return false;
  }
  return true;
}

// A device or a folder never reaches the readers, and a FIFO never blocks the open.
int OpenRegularFile(const std::string& path) { return platform::RegularFile::OpenForReading(path).Release(); }

// Closes the descriptor when the scope ends, so every early return of the readers closes the file.
// Copying is deleted so the descriptor is closed only once.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `count` bytes; fewer only at the end of the file. -1 on a read error.
ssize_t ReadFully(int fd, uint8_t* into, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, into + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

Message FailureMessage(const std::string& path, const ReadResult& r) {
  switch (r.status) {
    case ReadStatus::Ok: return {};
    case ReadStatus::CannotOpen: return {Msg::ImageCannotOpen, {path}};
    case ReadStatus::LineError: return {Msg::ImageLineError, {path, std::to_string(r.line)}};
    case ReadStatus::TooManyLines: return {Msg::ImageTooManyLines, {path}};
    case ReadStatus::WrongLength: return {Msg::ImageWrongLength, {path}};
    // FileError leaves the switch and shares the final return, which also covers any value not
    // listed.
    case ReadStatus::FileError: break;
  }
  return {Msg::ImageFileError, {path}};
}

HexReader::HexReader(FirmwareImage& image) : image_(image) {
  // Bytes that no record writes stay 0xFF and their blocks stay unflagged.
  image_.bytes.fill(0xFF);
  image_.blockUsed.fill(false);
}

HexReader::Status HexReader::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (status_ != Status::NeedMore) break;
    // A CR that ended the previous piece waits here. This way a CR LF pair split across two Feed
    // calls still counts as one line end.
    if (pendingCr_) {
      pendingCr_ = false;
      if (c == '\n') {
        EndLine();
        continue;
      }
      // A lone CR stays in the line, as a text-mode read leaves it.
      if (!AddChar('\r')) break;
    }
    if (c == '\r') {
      pendingCr_ = true;
    } else if (c == '\n') {
      EndLine();
    } else if (!AddChar(c)) {
      break;
    }
  }
  return status_;
}

HexReader::Status HexReader::Finish() {
  if (status_ != Status::NeedMore) return status_;
  // A CR at the very end of the file has no LF after it, so it is kept as an ordinary character.
  if (pendingCr_) {
    pendingCr_ = false;
    if (!AddChar('\r')) return status_;
  }
  if (length_ > 0) EndLine();
  if (status_ == Status::NeedMore) status_ = Status::LineError;  // no end record
  return status_;
}

bool HexReader::AddChar(char c) {
  // A line that reaches 44 characters before its line feed is longer than 44 with it: it is a
  // line error whatever follows, so nothing more of it is read (an endless line costs 44 bytes).
  if (length_ + 1 >= kMaxLineLength) {
    // The overlong line is counted, so the reported line number points at it.
    ++lines_;
    status_ = Status::LineError;
    return false;
  }
  line_[length_++] = c;
  return true;
}

void HexReader::EndLine() {
  ++lines_;
  status_ = LineVerdict();
  length_ = 0;
}

HexReader::Status HexReader::LineVerdict() {
  const size_t withFeed = length_ + 1;
  // Empty lines count but carry nothing. The line limit applies to them as well, so a file of
  // nothing but line feeds is refused after 20,000 of them instead of being read to its end.
  if (withFeed < 2) return lines_ >= kMaxLines ? Status::TooManyLines : Status::NeedMore;
  // The shortest well-formed record, the end record, is 11 characters long.
  if (withFeed < 11 || line_[0] != ':') return Status::LineError;
  if (length_ >= kEndRecord.size() && EqualIgnoringCase(line_, kEndRecord)) return Status::Done;

  // Pairs from the second character up to the checksum pair.
  const size_t digits = length_ - 3;
  // Example: ":0400000001020304F2" has length 19, so there are 16 digits before the checksum,
  // which make 8 record bytes. The loop takes 9 pairs, and 04+01+02+03+04 plus 0xF2 comes to
  // 0x100.
  if (digits % 2 != 0) return Status::LineError;
  // length_ is at most 43, so at most 20 pairs come before the checksum, and they fit here.
  uint8_t rec[(kMaxLineLength - 4) / 2];
  unsigned sum = 0;
  for (size_t i = 0; i < digits / 2 + 1; ++i) {
    int hi = HexDigitValue(line_[1 + 2 * i]), lo = HexDigitValue(line_[2 + 2 * i]);
    if (hi < 0 || lo < 0) return Status::LineError;
    uint8_t b = static_cast<uint8_t>(hi << 4 | lo);
    if (i < digits / 2) rec[i] = b;
    sum += b;  // the checksum pair included: the total must be 0 modulo 256
  }
  if (sum % 256 != 0) return Status::LineError;

  // rec holds the count, two address bytes and the type before the data, so there are four fewer
  // data bytes than record bytes. In the example, 8 - 4 = 4 matches the count 04.
  const size_t count = rec[0], present = digits / 2 - 4;
  if (count != present) return Status::LineError;
  const uint8_t type = rec[3];
  // Only this exact prefix, in upper case, counts as an address record. Its sixth record byte, "0"
  // plus the next digit, picks the 64 KB segment, and values above 3 are refused.
  if (length_ >= kExtendedLinearAddress.size() &&
      std::string_view(line_, kExtendedLinearAddress.size()) == kExtendedLinearAddress) {
    uint32_t v = rec[5];
    if (v > 3) return Status::LineError;
    if (v == 3) v = 1;
    base_ = v * 0x10000;
  } else if (type == 0x00) {
    const uint32_t at = base_ + (static_cast<uint32_t>(rec[1]) << 8 | rec[2]);
    // The last byte written must lie inside the image. At 0x1FFF0 with 16 bytes the last byte is
    // 0x1FFFF and passes, while one more byte fails. A zero count writes nothing.
    if (count > 0 && at + count - 1 > kImageSize - 1) return Status::LineError;
    for (size_t i = 0; i < count; ++i) {
      image_.bytes[at + i] = rec[4 + i];
      image_.blockUsed[(at + i) / kBlockSize] = true;
    }
  } else if (type == 0x01) {
    return Status::Done;
  } else if (type != 0x03 && type != 0x05) {
    return Status::LineError;
  }
  // The limit is checked after every accepted line, so 20,000 lines without an end record stop the
  // read.
  return lines_ >= kMaxLines ? Status::TooManyLines : Status::NeedMore;
}

namespace {

ReadResult HexVerdict(HexReader::Status s, int lines) {
  switch (s) {
    case HexReader::Status::Done: return {};
    case HexReader::Status::TooManyLines: return {ReadStatus::TooManyLines, lines};
    default: return {ReadStatus::LineError, lines};
  }
}

}  // namespace

ReadResult ReadHexText(std::string_view text, FirmwareImage& image) {
  HexReader reader(image);
  // Feed ends with NeedMore only when the text left the verdict open. Finish then handles an
  // unterminated last line and a missing end record.
  if (reader.Feed(text) == HexReader::Status::NeedMore) reader.Finish();
  return HexVerdict(reader.status(), reader.LineCount());
}

ReadResult ReadHexFile(const std::string& path, FirmwareImage& image) {
  Fd fd(OpenRegularFile(path));
  if (fd.get() < 0) return {ReadStatus::CannotOpen};
  HexReader reader(image);
  char buf[4096];
  // Reading stops as soon as a verdict exists, so bytes after the end record or after a bad line
  // are never read.
  while (reader.status() == HexReader::Status::NeedMore) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {ReadStatus::CannotOpen};
    if (n == 0) {
      reader.Finish();
      break;
    }
    reader.Feed(std::string_view(buf, static_cast<size_t>(n)));
  }
  return HexVerdict(reader.status(), reader.LineCount());
}

uint32_t ImageCheck(const uint8_t* data, size_t count) { return codec::Crc16Register32(data, count); }

namespace {

ReadResult TakeBinary(const uint8_t* header, FirmwareImage& image) {
  uint32_t stored = static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
                    static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24;
  // Only the image bytes are checked. The header's other words take no part.
  if (ImageCheck(image.bytes.data(), kImageSize) != stored) return {ReadStatus::FileError};
  // A block counts as used when any of its bytes differs from 0xFF.
  for (size_t b = 0; b < kBlockCount; ++b) {
    const uint8_t* block = &image.bytes[b * kBlockSize];
    image.blockUsed[b] = false;
    for (size_t i = 0; i < kBlockSize; ++i)
      if (block[i] != 0xFF) {
        image.blockUsed[b] = true;
        break;
      }
  }
  return {};
}

}  // namespace

ReadResult ReadBinaryBytes(std::string_view file, FirmwareImage& image) {
  if (file.size() < kBinaryFileSize) return {ReadStatus::WrongLength};
  // The image bytes are replaced before the check, so a file that fails the check still leaves
  // them overwritten.
  std::memcpy(image.bytes.data(), file.data() + kBinaryHeaderSize, kImageSize);
  return TakeBinary(reinterpret_cast<const uint8_t*>(file.data()), image);
}

ReadResult ReadBinaryFile(const std::string& path, FirmwareImage& image) {
  Fd fd(OpenRegularFile(path));
  if (fd.get() < 0) return {ReadStatus::CannotOpen};
  uint8_t header[kBinaryHeaderSize];
  ssize_t n = ReadFully(fd.get(), header, sizeof header);
  if (n < 0) return {ReadStatus::CannotOpen};
  if (static_cast<size_t>(n) < sizeof header) return {ReadStatus::WrongLength};
  // Reads straight into the image after the header. Nothing past kBinaryFileSize is read.
  n = ReadFully(fd.get(), image.bytes.data(), kImageSize);
  if (n < 0) return {ReadStatus::CannotOpen};
  if (static_cast<size_t>(n) < kImageSize) return {ReadStatus::WrongLength};
  return TakeBinary(header, image);
}

}  // namespace omt::loader
