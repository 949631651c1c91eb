#pragma once
// The line reader and tokenizer shared by the menu files and the command-index
// tables, plus the "0xHHHH" / "0xHHHH~0xHHHH" ID field both grammars use.
//
// Everything here works on raw bytes (GBK in practice) and never converts text; no call throws.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vocabulary/messages.h"

namespace omt::defs {

// Reads logical lines from a text file or from bytes in memory:
//  - a physical line is at most 257 characters; a longer one comes back in pieces, and each piece
//    counts as a line (the C library's fgets with a 258-byte buffer);
//  - every physical line read adds one to LineCount(); the 2000th one is an error
//    (Status::TooManyLines), so a file has at most 1999 physical lines before its end marker;
//  - the logical line drops leading blanks and tabs, turns each run of blanks and tabs into one
//    blank, stops at ';' (a comment), at the newline and at a zero byte, and keeps at most 255
//    characters;
//  - blank and comment-only lines are skipped (they still count).
// Files are read as text: a CR LF pair counts as one newline, as on the Windows original.
class LineReader {
 public:
  static constexpr int kMaxPhysicalLines = 1999;
  static constexpr size_t kPieceChars = 257;
  static constexpr size_t kLogicalChars = 255;

  enum class Status {
    Line,          // `line` holds the next logical line (never empty)
    EndOfFile,     // no more lines
    TooManyLines,  // the 2000th physical line was reached; LineCount() is 2000
  };

  // Reads from `bytes`, which must outlive the reader.
  explicit LineReader(std::string_view bytes);

  // Opens a file for reading; nullopt when it cannot be opened.
  static std::optional<LineReader> Open(const std::filesystem::path& path);

  LineReader(LineReader&&) noexcept = default;
  LineReader& operator=(LineReader&&) noexcept = default;

  Status Next(std::string& line);

  // The bytes read so far hold at least one character of several bytes and every byte from 0x80
  // up belongs to a well-formed UTF-8 sequence: the file was most likely saved as UTF-8, while
  // its names are read as GBK (GBK text of any length is almost never well-formed UTF-8).
  bool LooksLikeUtf8() const { return utf8Multi_ && !utf8Broken_ && utf8Pending_ == 0; }

  // Physical lines read so far, the number the error messages quote ("错误行：").
  int LineCount() const { return lines_; }
  void ResetLineCount() { lines_ = 0; }

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  LineReader() = default;
  int RawChar();
  int NextChar();  // translates CR LF to LF; -1 at the end
  bool ReadPiece(std::string& piece);

  std::unique_ptr<std::FILE, FileCloser> file_;
  std::string_view bytes_;
  size_t pos_ = 0;
  int pushedBack_ = -2;  // -2: none
  int lines_ = 0;
  bool tooMany_ = false;
  int utf8Pending_ = 0;  // continuation bytes still expected
  bool utf8Multi_ = false, utf8Broken_ = false;
};

// The one pane line for a definition or model file that looks saved as UTF-8.
Message Utf8Warning(std::string_view fileName);

// Splits a logical line into tokens: a token is the text up to the next blank, comma or the end
// of the line, and that one delimiter is consumed. Two delimiters in a row therefore give an
// empty token (", " yields ""), which the grammars reject where they need a token.
class Tokenizer {
 public:
  static constexpr size_t kMaxTokenBytes = 199;  // a token of 200 bytes or more is an error

  enum class Status { Token, None, TooLong };

  explicit Tokenizer(std::string_view line) : rest_(line) {}

  // Status::None when the line is used up; Status::TooLong (token not consumed) for 200+ bytes.
  Status Next(std::string_view& token);

  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// True when `text` begins with `prefix` (the grammars match keywords by their leading characters).
constexpr bool HasPrefix(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// An ID field: six characters "0xHHHH" (one ID) or thirteen "0xHHHH~0xHHHH" (a range). The four
// digits are read in either case; the two characters before them are not checked, as in the
// original. Bounds and the relation of start and end are the caller's rules.
struct IdField {
  uint16_t first = 0;
  uint16_t last = 0;  // equals `first` for a single ID
  bool range = false;
};
std::optional<IdField> ParseIdField(std::string_view token);

}  // namespace omt::defs
