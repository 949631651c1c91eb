#include "records/snapshot.h"

#include <array>
#include <cstdio>
#include <unordered_map>

#include "records/file_io.h"

namespace omt::records {

namespace {

constexpr std::string_view kMarker = "OMT snapshot";
constexpr std::string_view kColumns = "ID\tGrid\tName\tValue\tUnit";
constexpr std::string_view kEnd = "end";
constexpr std::array<std::string_view, 5> kHeaderKeys = {"station", "equipment", "family", "source", "saved"};
constexpr size_t kMaxLineBytes = 16384;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return (c >= 'a' ? c - 'a' : c - 'A') + 10;
}
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Reads an unsigned decimal of at most `maxDigits` digits; the whole text must be digits.
std::optional<int> Decimal(std::string_view s, size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool StationOk(std::string_view s) {
  if (s.size() > 8) return false;
  for (char c : s)
    if (!IsHex(c)) return false;
  return true;
}

bool EquipmentOk(std::string_view s) {
  if (s.empty()) return true;
  auto v = Decimal(s, 3);
  return v && *v <= 255;
}

bool SavedOk(std::string_view s) {
  // YYYY-MM-DD HH:MM:SS
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return false;
  auto year = Decimal(s.substr(0, 4), 4);
  auto month = Decimal(s.substr(5, 2), 2), day = Decimal(s.substr(8, 2), 2);
  auto hour = Decimal(s.substr(11, 2), 2), minute = Decimal(s.substr(14, 2), 2), second = Decimal(s.substr(17, 2), 2);
  return year && month && day && hour && minute && second && *month >= 1 && *month <= 12 && *day >= 1 && *day <= 31 &&
         *hour <= 23 && *minute <= 59 && *second <= 60;
}

// A field for a message: control characters shown as '?', long text cut between characters.
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (out.size() > 60 && (b & 0xC0) != 0x80) {
      out += "...";
      break;
    }
    out += IsControl(b) ? '?' : c;
  }
  return out + "\"";
}

// Why a header value breaks its rule, "" when it does not. `k` indexes kHeaderKeys.
std::string HeaderFieldProblem(size_t k, const std::string& v) {
  switch (k) {
    case 0: return StationOk(v) ? "" : "station number " + Quoted(v) + " is not up to 8 hex digits";
    case 1: return EquipmentOk(v) ? "" : "equipment number " + Quoted(v) + " is not 0 to 255";
    case 4: return SavedOk(v) ? "" : "date " + Quoted(v) + " is not YYYY-MM-DD HH:MM:SS";
    default: return "";
  }
}

std::optional<uint16_t> ParseId(std::string_view s) {
  if (s.size() != 6 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return std::nullopt;
  int v = 0;
  for (char c : s.substr(2)) {
    if (!IsHex(c)) return std::nullopt;
    v = v * 16 + HexValue(c);
  }
  if (v > 0x0FFF) return std::nullopt;
  return static_cast<uint16_t>(v);
}

std::string Escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (IsControl(static_cast<unsigned char>(c))) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// nullopt on a backslash that does not start one of the escapes Escape writes.
std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'x': {
        if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return std::nullopt;
        const auto b = static_cast<unsigned char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
        // Only control characters travel as \xHH; anything else would let a file smuggle in
        // bytes that are not UTF-8.
        if (!IsControl(b)) return std::nullopt;
        out += static_cast<char>(b);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> f;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      f.push_back(line.substr(start));
      return f;
    }
    f.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {
    if (rest_.substr(0, 3) == "\xEF\xBB\xBF") rest_.remove_prefix(3);  // a BOM some editors add
  }

  SnapshotRead Run() {
    SnapshotRead r;
    Snapshot s;
    if (!ReadHeader(s.header) || !ReadRows(s.rows)) {
      r.error = error_;
      return r;
    }
    r.snapshot = std::move(s);
    return r;
  }

 private:
  bool Fail(int line, std::string message) {
    error_ = {line, std::move(message)};
    return false;
  }

  // The next line without its break. False at the end of the text or on a line that is too
  // long, not UTF-8, or holds a raw control character.
  bool Next(std::string_view& line) {
    if (rest_.empty()) {
      atEnd_ = true;
      return false;
    }
    ++lineNo_;
    const size_t nl = rest_.find('\n');
    line = rest_.substr(0, nl);
    rest_ = nl == std::string_view::npos ? std::string_view{} : rest_.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // saved on another system
    if (line.size() > kMaxLineBytes)
      return Fail(lineNo_, "line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    if (!IsValidUtf8(line)) return Fail(lineNo_, "not UTF-8 text");
    for (char c : line)
      if (c != '\t' && IsControl(static_cast<unsigned char>(c))) return Fail(lineNo_, "control character in the line");
    return true;
  }

  bool NeedLine(std::string_view& line, std::string_view what) {
    if (Next(line)) return true;
    if (atEnd_) return Fail(lineNo_ + 1, "the file ends where " + std::string(what) + " should be");
    return false;
  }

  bool ReadHeader(SnapshotHeader& h) {
    std::string_view line;
    if (!NeedLine(line, "the snapshot marker")) return false;
    auto f = SplitTabs(line);
    if (f.size() != 2 || f[0] != kMarker) return Fail(lineNo_, "not a snapshot file");
    auto version = Decimal(f[1], 6);
    if (!version || *version < 1) return Fail(lineNo_, "unreadable format version " + Quoted(f[1]));
    if (*version > kSnapshotVersion)
      return Fail(lineNo_, "format version " + std::to_string(*version) + " is newer than this program reads (" +
                               std::to_string(kSnapshotVersion) + ")");

    std::string* fields[] = {&h.station, &h.equipment, &h.family, &h.source, &h.saved};
    for (size_t k = 0; k < kHeaderKeys.size(); ++k) {
      const std::string what = "the \"" + std::string(kHeaderKeys[k]) + "\" line";
      if (!NeedLine(line, what)) return false;
      f = SplitTabs(line);
      if (f[0] != kHeaderKeys[k]) return Fail(lineNo_, "expected " + what);
      if (f.size() != 2) return Fail(lineNo_, "expected one value after \"" + std::string(kHeaderKeys[k]) + "\"");
      auto v = Unescape(f[1]);
      if (!v) return Fail(lineNo_, "bad escape in " + Quoted(f[1]));
      *fields[k] = std::move(*v);
      std::string bad = HeaderFieldProblem(k, *fields[k]);
      if (!bad.empty()) return Fail(lineNo_, bad);
    }

    if (!NeedLine(line, "the column titles")) return false;
    if (line != kColumns) return Fail(lineNo_, "expected the column titles ID, Grid, Name, Value, Unit");
    return true;
  }

  bool ReadRows(std::vector<Row>& rows) {
    std::unordered_map<uint16_t, int> seen;  // ID -> line
    std::string_view line;
    for (;;) {
      if (!NeedLine(line, "a row or the end line")) return false;
      auto f = SplitTabs(line);
      if (f[0] == kEnd) {
        if (f.size() != 2) return Fail(lineNo_, "expected the row count after \"end\"");
        auto n = Decimal(f[1], 6);
        if (!n) return Fail(lineNo_, "unreadable row count " + Quoted(f[1]));
        if (static_cast<size_t>(*n) != rows.size())
          return Fail(lineNo_, "the end line counts " + std::to_string(*n) + " rows, the file has " +
                                   std::to_string(rows.size()));
        break;
      }
      if (f.size() != 5) return Fail(lineNo_, "expected 5 tab-separated fields, found " + std::to_string(f.size()));
      if (rows.size() >= kMaxSnapshotRows)
        return Fail(lineNo_, "more than " + std::to_string(kMaxSnapshotRows) + " rows");
      Row row;
      auto id = ParseId(f[0]);
      if (!id) return Fail(lineNo_, "parameter ID " + Quoted(f[0]) + " is not 0x0000 to 0x0fff");
      row.id = *id;
      auto grid = GridFromName(f[1]);
      if (!grid) return Fail(lineNo_, "unknown grid " + Quoted(f[1]));
      row.grid = *grid;
      auto name = Unescape(f[2]), value = Unescape(f[3]), unit = Unescape(f[4]);
      if (!name || !value || !unit) return Fail(lineNo_, "bad escape");
      if (name->empty()) return Fail(lineNo_, "the name is empty");
      row.name = std::move(*name);
      row.value = std::move(*value);
      row.unit = std::move(*unit);
      auto [at, fresh] = seen.emplace(row.id, lineNo_);
      if (!fresh) return Fail(lineNo_, IdText(row.id) + " already on line " + std::to_string(at->second));
      rows.push_back(std::move(row));
    }
    // A final line break is normal; anything more is not ours.
    if (Next(line)) return Fail(lineNo_, "text after the end line");
    return atEnd_;
  }

  std::string_view rest_;
  int lineNo_ = 0;
  bool atEnd_ = false;
  SnapshotError error_;
};

}  // namespace

std::string IdText(uint16_t id) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%.4x", id);
  return buf;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

std::string ErrorText(const SnapshotError& e) {
  if (e.line <= 0) return e.message;
  return "line " + std::to_string(e.line) + ": " + e.message;
}

std::optional<std::string> FormatSnapshot(const Snapshot& s, std::string* why) {
  auto refuse = [&](std::string reason) -> std::optional<std::string> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  const SnapshotHeader& h = s.header;
  const std::string* values[] = {&h.station, &h.equipment, &h.family, &h.source, &h.saved};
  for (size_t k = 0; k < kHeaderKeys.size(); ++k) {
    std::string bad = HeaderFieldProblem(k, *values[k]);
    if (!bad.empty()) return refuse(bad);
  }
  if (!IsValidUtf8(h.family) || !IsValidUtf8(h.source)) return refuse("family or source is not UTF-8 text");
  if (s.rows.size() > kMaxSnapshotRows) return refuse("more than " + std::to_string(kMaxSnapshotRows) + " rows");

  std::string out;
  out.reserve(128 + s.rows.size() * 64);
  out.append(kMarker).append("\t").append(std::to_string(kSnapshotVersion)).append("\n");
  for (size_t k = 0; k < kHeaderKeys.size(); ++k)
    out.append(kHeaderKeys[k]).append("\t").append(Escape(*values[k])).append("\n");
  out.append(kColumns).append("\n");

  std::unordered_map<uint16_t, bool> seen;
  for (const Row& r : s.rows) {
    const std::string id = IdText(r.id);
    if (r.id > 0x0FFF) return refuse("parameter ID " + id + " is wider than 12 bits");
    if (!seen.emplace(r.id, true).second) return refuse(id + " is listed twice");
    if (r.name.empty()) return refuse(id + " has no name");
    if (GridName(r.grid).empty()) return refuse(id + " has no grid");
    if (!IsValidUtf8(r.name) || !IsValidUtf8(r.value) || !IsValidUtf8(r.unit))
      return refuse(id + " holds text that is not UTF-8");
    std::string line = id;
    line.append("\t").append(GridName(r.grid));
    line.append("\t").append(Escape(r.name));
    line.append("\t").append(Escape(r.value));
    line.append("\t").append(Escape(r.unit));
    if (line.size() > kMaxLineBytes) return refuse(id + " is too long for one line");
    out.append(line).append("\n");
  }
  out.append(kEnd).append("\t").append(std::to_string(s.rows.size())).append("\n");
  if (out.size() > kMaxSnapshotBytes) return refuse("larger than " + std::to_string(kMaxSnapshotBytes) + " bytes");
  return out;
}

SnapshotRead ParseSnapshot(std::string_view bytes) {
  if (bytes.size() > kMaxSnapshotBytes) {
    SnapshotRead r;
    r.error = {0, "larger than " + std::to_string(kMaxSnapshotBytes) + " bytes"};
    return r;
  }
  return Reader(bytes).Run();
}

std::string SaveSnapshotFile(const std::string& path, const Snapshot& s) {
  std::string why;
  auto text = FormatSnapshot(s, &why);
  if (!text) return why;
  return WriteFileAtomically(path, *text);
}

SnapshotRead ReadSnapshotFile(const std::string& path) {
  auto file = ReadWholeFile(path, kMaxSnapshotBytes);
  if (!file.ok) {
    SnapshotRead r;
    r.error = {0, file.error};
    return r;
  }
  return ParseSnapshot(file.bytes);
}

}  // namespace omt::records
