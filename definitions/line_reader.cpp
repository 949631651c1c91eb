/*
 * Reads bytes one at a time, from an opened file or from a view in memory, folds CR LF into LF,
 * and cuts physical lines into pieces of at most 257 characters; each piece becomes a compacted
 * logical line. While it reads, it tracks whether the bytes seen so far form well-formed UTF-8.
 * Tokenizer splits such a line at blanks and commas, and ParseIdField reads the hex digits of
 * single or ranged ID fields.
 */
#include "definitions/line_reader.h"

#include <stdio.h>

#include "platform/regular_file.h"

namespace omt::defs {

LineReader::LineReader(std::string_view bytes) : bytes_(bytes) {}

std::optional<LineReader> LineReader::Open(const std::filesystem::path& path) {
  auto file = platform::RegularFile::OpenForReading(path.string());
  if (!file.Ok()) return std::nullopt;
  // Release comes only after fdopen succeeds, so the descriptor has a single owner at each step:
  // the RegularFile until then and the FILE afterwards.
  std::FILE* f = ::fdopen(file.Fd(), "rb");
  if (!f) return std::nullopt;
  file.Release();
  LineReader r;
  r.file_.reset(f);
  return r;
}

int LineReader::RawChar() {
  int c;
  if (file_)
    c = std::getc(file_.get());
  else
    c = pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : -1;
  // Lead bytes C2 to DF, E0 to EF and F0 to F4 set how many continuation bytes of the form
  // 10xxxxxx must follow; e.g. E4 B8 AD sets the count to 2, then 1, then 0, which marks one
  // multi-byte character. Once broken, the state stays broken.
  if (c >= 0x80 && !utf8Broken_) {
    if (utf8Pending_ > 0) {
      if ((c & 0xC0) != 0x80)
        utf8Broken_ = true;
      else if (--utf8Pending_ == 0)
        utf8Multi_ = true;
    } else if (c >= 0xC2 && c <= 0xDF) {
      utf8Pending_ = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      utf8Pending_ = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      utf8Pending_ = 3;
    } else {
      utf8Broken_ = true;
    }
  } else if (c >= 0 && utf8Pending_ > 0) {
    utf8Broken_ = true;  // an ASCII byte where a continuation byte belongs
  }
  return c;
}

Message Utf8Warning(std::string_view fileName) { return {Msg::MenuFileUtf8, {std::string(fileName)}}; }

int LineReader::NextChar() {
  int c;
  if (pushedBack_ != -2) {
    c = pushedBack_;
    pushedBack_ = -2;
  } else {
    c = RawChar();
  }
  if (c != '\r') return c;
  // A CR not followed by LF is returned alone and the byte after it is held in pushedBack_. The
  // empty marker is -2 because -1 already means end of input, so a final lone CR is followed by
  // -1.
  int d = RawChar();
  if (d == '\n') return '\n';
  pushedBack_ = d;
  return c;
}

bool LineReader::ReadPiece(std::string& piece) {
  piece.clear();
  // A piece ends after its newline or at 257 characters, so a 300-character line gives a
  // 257-character piece and then a 43-character piece with its newline, each counted as a line.
  while (piece.size() < kPieceChars) {
    int c = NextChar();
    if (c < 0) break;
    piece.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !piece.empty();
}

LineReader::Status LineReader::Next(std::string& line) {
  if (tooMany_) return Status::TooManyLines;
  std::string piece;
  for (;;) {
    if (!ReadPiece(piece)) return Status::EndOfFile;
    // The 2000th piece sets tooMany_, and every later call returns TooManyLines without reading.
    if (++lines_ >= kMaxPhysicalLines + 1) {
      tooMany_ = true;
      return Status::TooManyLines;
    }
    line.clear();
    size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t')) ++i;
    // For example, "  SET   a<tab>b ; x" becomes "SET a b " with its trailing blank kept, and
    // characters past 255 are dropped.
    for (; i < piece.size() && line.size() < kLogicalChars; ++i) {
      char c = piece[i];
      if (c == ';' || c == '\n' || c == '\0') break;
      if (c == ' ' || c == '\t') {
        if (line.back() != ' ') line.push_back(' ');  // line is never empty here
      } else {
        line.push_back(c);
      }
    }
    // A line that compacts to nothing is skipped, but it has already been counted.
    if (!line.empty()) return Status::Line;
  }
}

Tokenizer::Status Tokenizer::Next(std::string_view& token) {
  if (rest_.empty()) return Status::None;
  size_t end = rest_.find_first_of(" ,");
  size_t len = end == std::string_view::npos ? rest_.size() : end;
  // The length is checked before consuming, so on TooLong the rest of the line is left unchanged.
  if (len > kMaxTokenBytes) return Status::TooLong;
  token = rest_.substr(0, len);
  // When no delimiter remains, the rest of the line is the token and the line is used up.
  rest_.remove_prefix(end == std::string_view::npos ? len : len + 1);
  return Status::Token;
}

namespace {

std::optional<uint16_t> FourHex(std::string_view s) {
  uint16_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    // Any character that is not a hex digit rejects the whole field, and case does not matter:
    // "1A2f" gives 0x1A2F.
    v = static_cast<uint16_t>(v * 16 + d);
  }
  return v;
}

}  // namespace

std::optional<IdField> ParseIdField(std::string_view token) {
  if (token.size() == 6) {
    auto id = FourHex(token.substr(2, 4));
    if (!id) return std::nullopt;
    return IdField{*id, *id, false};
  }
  // A range needs '~' at position 6 and digits at positions 2 to 5 and 9 to 12; e.g.
  // "0x0010~0x001F" gives first 0x10 and last 0x1F.
  if (token.size() == 13 && token[6] == '~') {
    auto a = FourHex(token.substr(2, 4));
    auto b = FourHex(token.substr(9, 4));
    if (!a || !b) return std::nullopt;
    return IdField{*a, *b, true};
  }
  return std::nullopt;
}

}  // namespace omt::defs
