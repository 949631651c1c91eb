#include "definitions/line_reader.h"

namespace omt::defs {

LineReader::LineReader(std::string_view bytes) : bytes_(bytes) {}

std::optional<LineReader> LineReader::Open(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  LineReader r;
  r.file_.reset(f);
  return r;
}

int LineReader::RawChar() {
  if (file_) return std::getc(file_.get());
  if (pos_ >= bytes_.size()) return -1;
  return static_cast<unsigned char>(bytes_[pos_++]);
}

int LineReader::NextChar() {
  int c;
  if (pushedBack_ != -2) {
    c = pushedBack_;
    pushedBack_ = -2;
  } else {
    c = RawChar();
  }
  if (c != '\r') return c;
  int d = RawChar();
  if (d == '\n') return '\n';
  pushedBack_ = d;
  return c;
}

bool LineReader::ReadPiece(std::string& piece) {
  piece.clear();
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
    if (++lines_ >= kMaxPhysicalLines + 1) {
      tooMany_ = true;
      return Status::TooManyLines;
    }
    line.clear();
    size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t')) ++i;
    for (; i < piece.size() && line.size() < kLogicalChars; ++i) {
      char c = piece[i];
      if (c == ';' || c == '\n' || c == '\0') break;
      if (c == ' ' || c == '\t') {
        if (line.back() != ' ') line.push_back(' ');  // line is never empty here
      } else {
        line.push_back(c);
      }
    }
    if (!line.empty()) return Status::Line;
  }
}

Tokenizer::Status Tokenizer::Next(std::string_view& token) {
  if (rest_.empty()) return Status::None;
  size_t end = rest_.find_first_of(" ,");
  size_t len = end == std::string_view::npos ? rest_.size() : end;
  if (len > kMaxTokenBytes) return Status::TooLong;
  token = rest_.substr(0, len);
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
  if (token.size() == 13 && token[6] == '~') {
    auto a = FourHex(token.substr(2, 4));
    auto b = FourHex(token.substr(9, 4));
    if (!a || !b) return std::nullopt;
    return IdField{*a, *b, true};
  }
  return std::nullopt;
}

}  // namespace omt::defs
