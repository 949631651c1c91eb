/*
 * Writes and reads the snapshot text: a marker line with the format version, five header lines in
 * fixed order, a column line, one tab-separated row per parameter and an "end" line with the row
 * count. FormatSnapshot checks a snapshot against the rules the reader enforces, then escapes
 * backslashes, tabs, line breaks and other control characters so each row stays on one line with
 * five fields. Reader walks the text line by line and stops at the first problem with its line
 * number and a message. The file functions add the size limit, an atomic write and a whole-file
 * read around these two.
 */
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
// Expects a character IsHex accepted; 'a' gives 10 and 'F' gives 15.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return (c >= 'a' ? c - 'a' : c - 'A') + 10;
}
// Bytes from 0x80 up are not control here, so UTF-8 multibyte characters pass.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Reads an unsigned decimal of at most `maxDigits` digits; the whole text must be digits.
std::optional<int> Decimal(std::string_view s, size_t maxDigits) {
  // The digit limit keeps the int from overflowing: six digits reach at most 999999.
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Up to eight hex digits, and an empty station is allowed.
bool StationOk(std::string_view s) {
  if (s.size() > 8) return false;
  for (char c : s)
    if (!IsHex(c)) return false;
  return true;
}

// Empty, or a decimal from 0 to 255 in at most three digits, so "007" passes.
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
  // Each field is range-checked on its own: day 31 is accepted in any month, second 60 allows a
  // leap second, and any four-digit year passes.
  return year && month && day && hour && minute && second && *month >= 1 && *month <= 12 && *day >= 1 && *day <= 31 &&
         *hour <= 23 && *minute <= 59 && *second <= 60;
}

// A field for a message (the catalog quotes it): control characters shown as '?', long text
// cut between characters.
std::string Shown(std::string_view s) {
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    // The cut is made when 60 bytes are out and the next byte does not have the 10xxxxxx pattern
    // of a continuation byte, so it falls between UTF-8 characters.
    if (out.size() >= 60 && (b & 0xC0) != 0x80) {
      out += "...";
      break;
    }
    out += IsControl(b) ? '?' : c;
  }
  return out;
}

// Why a header value breaks its rule, Msg::None when it does not. `k` indexes kHeaderKeys.
Message HeaderFieldProblem(size_t k, const std::string& v) {
  // Family and source (indexes 2 and 3) have no rule here; their UTF-8 is checked by
  // FormatSnapshot on writing and by Next on reading.
  switch (k) {
    case 0: return StationOk(v) ? Message{} : Message{Msg::SnapshotBadStation, {Shown(v)}};
    case 1: return EquipmentOk(v) ? Message{} : Message{Msg::SnapshotBadEquipment, {Shown(v)}};
    case 4: return SavedOk(v) ? Message{} : Message{Msg::SnapshotBadDate, {Shown(v)}};
    default: return {};
  }
}

std::optional<uint16_t> ParseId(std::string_view s) {
  // Exactly "0x" or "0X" and four hex digits; "0x0501" gives 1281, and values above 0x0FFF are
  // refused.
  if (s.size() != 6 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return std::nullopt;
  int v = 0;
  for (char c : s.substr(2)) {
    if (!IsHex(c)) return std::nullopt;
    v = v * 16 + HexValue(c);
  }
  if (v > 0x0FFF) return std::nullopt;
  return static_cast<uint16_t>(v);
}

// Backslash is doubled so Unescape can tell it from an escape: "a\tb" with a real tab becomes
// "a\\tb". Other control characters become "\xHH" in capitals; all other bytes, UTF-8 included,
// pass unchanged.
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
    // A backslash as the last character has nothing to escape.
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'x': {
        // Two hex digits must follow the 'x': in "\x1F" the 'x' sits at index 1 and index 3 is
        // still inside the four characters.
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

// Always yields at least one field, so f[0] can be read without a size check: an empty line gives
// one empty field and "a\tb\t" gives "a", "b", "".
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

// Consumes the text once: rest_ shrinks by a line each Next, lineNo_ counts the lines taken, and
// the first failure is kept in error_.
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
  // Returns false so callers can write return Fail(...).
  bool Fail(int line, Message message) {
    error_ = {line, std::move(message)};
    return false;
  }

  // The next line without its break. False at the end of the text or on a line that is too
  // long, not UTF-8, or holds a raw control character.
  bool Next(std::string_view& line) {
    if (rest_.empty()) {
      // atEnd_ tells NeedLine that the text ran out rather than that a line was bad.
      atEnd_ = true;
      return false;
    }
    ++lineNo_;
    const size_t nl = rest_.find('\n');
    line = rest_.substr(0, nl);
    // A final line without a break is still returned; a text ending in "\n" leaves rest_ empty, so
    // no empty last line is read.
    rest_ = nl == std::string_view::npos ? std::string_view{} : rest_.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // saved on another system
    if (line.size() > kMaxLineBytes) return Fail(lineNo_, {Msg::SnapshotLineTooLong, {std::to_string(kMaxLineBytes)}});
    if (!IsValidUtf8(line)) return Fail(lineNo_, {Msg::SnapshotNotUtf8, {}});
    // Tab is allowed because it separates fields; other control characters must arrive escaped.
    for (char c : line)
      if (c != '\t' && IsControl(static_cast<unsigned char>(c))) return Fail(lineNo_, {Msg::SnapshotControlChar, {}});
    return true;
  }

  // `endsEarly`: what to say when the text ends before the line.
  bool NeedLine(std::string_view& line, Message endsEarly) {
    if (Next(line)) return true;
    if (atEnd_) return Fail(lineNo_ + 1, std::move(endsEarly));
    return false;
  }

  bool ReadHeader(SnapshotHeader& h) {
    std::string_view line;
    if (!NeedLine(line, {Msg::SnapshotEndsAtMarker, {}})) return false;
    auto f = SplitTabs(line);
    // The marker line must be exactly the marker and a version, which runs from 1 to
    // kSnapshotVersion.
    if (f.size() != 2 || f[0] != kMarker) return Fail(lineNo_, {Msg::SnapshotNotSnapshot, {}});
    auto version = Decimal(f[1], 6);
    if (!version || *version < 1) return Fail(lineNo_, {Msg::SnapshotBadVersion, {Shown(f[1])}});
    if (*version > kSnapshotVersion)
      return Fail(lineNo_, {Msg::SnapshotNewerVersion, {std::to_string(*version), std::to_string(kSnapshotVersion)}});

    std::string* fields[] = {&h.station, &h.equipment, &h.family, &h.source, &h.saved};
    for (size_t k = 0; k < kHeaderKeys.size(); ++k) {
      const std::string key(kHeaderKeys[k]);
      if (!NeedLine(line, {Msg::SnapshotEndsAtHeader, {key}})) return false;
      f = SplitTabs(line);
      // The key is checked before the field count, so a wrong key is named even when the line has
      // extra fields.
      if (f[0] != kHeaderKeys[k]) return Fail(lineNo_, {Msg::SnapshotExpectedHeader, {key}});
      if (f.size() != 2) return Fail(lineNo_, {Msg::SnapshotOneValue, {key}});
      auto v = Unescape(f[1]);
      if (!v) return Fail(lineNo_, {Msg::SnapshotBadEscapeIn, {Shown(f[1])}});
      *fields[k] = std::move(*v);
      // Header values are checked after unescaping, with the same rules FormatSnapshot applies
      // before writing.
      Message bad = HeaderFieldProblem(k, *fields[k]);
      if (bad.key != Msg::None) return Fail(lineNo_, std::move(bad));
    }

    if (!NeedLine(line, {Msg::SnapshotEndsAtColumns, {}})) return false;
    if (line != kColumns) return Fail(lineNo_, {Msg::SnapshotExpectedColumns, {}});
    return true;
  }

  bool ReadRows(std::vector<Row>& rows) {
    // Keeping the line of first appearance lets the repeat message name both lines.
    std::unordered_map<uint16_t, int> seen;  // ID -> line
    std::string_view line;
    for (;;) {
      if (!NeedLine(line, {Msg::SnapshotEndsAtRow, {}})) return false;
      auto f = SplitTabs(line);
      // Row IDs begin with "0x", so a first field of "end" cannot be a row.
      if (f[0] == kEnd) {
        if (f.size() != 2) return Fail(lineNo_, {Msg::SnapshotExpectedCount, {}});
        auto n = Decimal(f[1], 6);
        if (!n) return Fail(lineNo_, {Msg::SnapshotBadCount, {Shown(f[1])}});
        // "end\t3" after two rows fails, naming 3 and 2.
        if (static_cast<size_t>(*n) != rows.size())
          return Fail(lineNo_, {Msg::SnapshotCountDiffers, {std::to_string(*n), std::to_string(rows.size())}});
        break;
      }
      if (f.size() != 5) return Fail(lineNo_, {Msg::SnapshotFieldCount, {std::to_string(f.size())}});
      // Checked before the row is parsed, so at most kMaxSnapshotRows rows are kept.
      if (rows.size() >= kMaxSnapshotRows)
        return Fail(lineNo_, {Msg::SnapshotTooManyRows, {std::to_string(kMaxSnapshotRows)}});
      Row row;
      auto id = ParseId(f[0]);
      if (!id) return Fail(lineNo_, {Msg::SnapshotBadId, {Shown(f[0])}});
      row.id = *id;
      auto grid = GridFromName(f[1]);
      if (!grid) return Fail(lineNo_, {Msg::SnapshotUnknownGrid, {Shown(f[1])}});
      row.grid = *grid;
      auto name = Unescape(f[2]), value = Unescape(f[3]), unit = Unescape(f[4]);
      if (!name || !value || !unit) return Fail(lineNo_, {Msg::SnapshotBadEscape, {}});
      // Only the name must be non-empty; value and unit may be empty.
      if (name->empty()) return Fail(lineNo_, {Msg::SnapshotEmptyName, {}});
      row.name = std::move(*name);
      row.value = std::move(*value);
      row.unit = std::move(*unit);
      auto [at, fresh] = seen.emplace(row.id, lineNo_);
      if (!fresh) return Fail(lineNo_, {Msg::SnapshotRepeatedId, {IdText(row.id), std::to_string(at->second)}});
      rows.push_back(std::move(row));
    }
    // A final line break is normal; anything more is not ours.
    if (Next(line)) return Fail(lineNo_, {Msg::SnapshotTextAfterEnd, {}});
    // False here means Next found a bad line after "end" and error_ already holds why.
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
  // The precision pads to four lowercase hex digits: 5 gives "0x0005"; the buffer fits "0x", four
  // digits and the terminator.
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
    // Lead bytes C0, C1 and F5 up cannot start a valid sequence; n is how many continuation bytes
    // follow.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + n, which must be inside the text.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      // Six bits per continuation byte: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

std::optional<std::string> FormatSnapshot(const Snapshot& s, Message* why) {
  // Stores the reason only when the caller asked for it.
  auto refuse = [&](Message reason) -> std::optional<std::string> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  const SnapshotHeader& h = s.header;
  const std::string* values[] = {&h.station, &h.equipment, &h.family, &h.source, &h.saved};
  for (size_t k = 0; k < kHeaderKeys.size(); ++k) {
    Message bad = HeaderFieldProblem(k, *values[k]);
    if (bad.key != Msg::None) return refuse(std::move(bad));
  }
  // Station, equipment and saved pass only ASCII rules above, so only family and source need the
  // UTF-8 check.
  if (!IsValidUtf8(h.family) || !IsValidUtf8(h.source)) return refuse({Msg::SnapshotHeaderNotUtf8, {}});
  if (s.rows.size() > kMaxSnapshotRows) return refuse({Msg::SnapshotTooManyRows, {std::to_string(kMaxSnapshotRows)}});

  std::string out;
  out.reserve(128 + s.rows.size() * 64);
  out.append(kMarker).append("\t").append(std::to_string(kSnapshotVersion)).append("\n");
  for (size_t k = 0; k < kHeaderKeys.size(); ++k)
    out.append(kHeaderKeys[k]).append("\t").append(Escape(*values[k])).append("\n");
  out.append(kColumns).append("\n");

  std::unordered_map<uint16_t, bool> seen;
  for (const Row& r : s.rows) {
    const std::string id = IdText(r.id);
    // Matches ParseId's limit, so the reader accepts the IDs written here.
    if (r.id > 0x0FFF) return refuse({Msg::SnapshotIdTooWide, {id}});
    if (!seen.emplace(r.id, true).second) return refuse({Msg::SnapshotIdTwice, {id}});
    if (r.name.empty()) return refuse({Msg::SnapshotNoName, {id}});
    // GridName returns an empty name for a grid the reader's GridFromName could not turn back.
    if (GridName(r.grid).empty()) return refuse({Msg::SnapshotNoGrid, {id}});
    if (!IsValidUtf8(r.name) || !IsValidUtf8(r.value) || !IsValidUtf8(r.unit))
      return refuse({Msg::SnapshotRowNotUtf8, {id}});
    std::string line = id;
    line.append("\t").append(GridName(r.grid));
    line.append("\t").append(Escape(r.name));
    line.append("\t").append(Escape(r.value));
    line.append("\t").append(Escape(r.unit));
    // Measured after escaping, against the same line limit Next enforces.
    if (line.size() > kMaxLineBytes) return refuse({Msg::SnapshotRowTooLong, {id}});
    out.append(line).append("\n");
  }
  out.append(kEnd).append("\t").append(std::to_string(s.rows.size())).append("\n");
  // Checked on the finished text; ParseSnapshot refuses anything larger.
  if (out.size() > kMaxSnapshotBytes) return refuse({Msg::SnapshotTooLarge, {std::to_string(kMaxSnapshotBytes)}});
  return out;
}

SnapshotRead ParseSnapshot(std::string_view bytes) {
  if (bytes.size() > kMaxSnapshotBytes) {
    SnapshotRead r;
    r.error = {0, {Msg::SnapshotTooLarge, {std::to_string(kMaxSnapshotBytes)}}};
    return r;
  }
  return Reader(bytes).Run();
}

Message SaveSnapshotFile(const std::string& path, const Snapshot& s) {
  Message why;
  auto text = FormatSnapshot(s, &why);
  // A format problem is returned as FormatSnapshot gave it, and an empty Message means the file
  // was written.
  if (!text) return why;
  std::string failed = WriteFileAtomically(path, *text);
  if (failed.empty()) return {};
  return {Msg::SnapshotFileSays, {std::move(failed)}};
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
