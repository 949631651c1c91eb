/*
 * Turns the text of a sites file into Site values and per-line errors. ParseSites picks comma or
 * tab from the header, and SplitRows cuts the text into rows of raw fields. The header row maps
 * each known column name to its position, and FillSite then turns every later row into a Site or a
 * reason. A row whose name is already taken is refused, keeping the first. ReadSitesFile feeds it
 * a bounded file, and ParamsText writes the params choice back in the forms FillSite reads.
 */
#include "fleet/sites.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "platform/regular_file.h"
#include "vocabulary/hex.h"

namespace omt::fleet {

namespace {

// The largest file ReadSitesFile accepts: 16 MiB, the "16 MB" of its error text.
constexpr size_t kMostBytes = 16 * 1024 * 1024;

// A row keeps the line it starts on, so an error points there even when a quoted field runs over
// several lines.
struct Row {
  int line = 0;  // where the row starts
  std::vector<std::string> fields;
};

// Splits the text into rows of fields; a quoted field may hold the separator, quotes (doubled)
// and line breaks. Blank rows and rows starting with '#' are dropped.
std::vector<Row> SplitRows(std::string_view text, char sep) {
  std::vector<Row> rows;
  Row row;
  std::string field;
  // quoted means inside quotes. fieldStarted means the field holds a quote or a non-space
  // character, so a quote after only spaces still opens quoting while one later in the field is
  // kept as text. any means the row holds content or a separator, so ",," is no blank row.
  bool quoted = false, fieldStarted = false, any = false;
  int line = 1;
  row.line = 1;
  auto endField = [&] {
    row.fields.push_back(field);
    field.clear();
    fieldStarted = false;
  };
  auto endRow = [&] {
    endField();
    // A comment needs '#' as the very first character, because leading spaces stay in the field: "
    // #x" is an ordinary row.
    const bool blank = !any;
    const bool comment = !row.fields.empty() && !row.fields[0].empty() && row.fields[0][0] == '#';
    if (!blank && !comment) rows.push_back(std::move(row));
    row = Row{};
    any = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote gives one: "a""b" yields a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        // Line breaks inside quotes stay in the field but still count, so later rows keep their
        // true line.
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    // After the closing quote fieldStarted stays true and further characters are appended: "ab"c
    // yields abc.
    if (c == '"' && !fieldStarted) {
      quoted = fieldStarted = any = true;
    } else if (c == sep) {
      any = true;
      endField();
    } else if (c == '\n' || c == '\r') {
      // CR LF ends one row and counts one line; a lone CR also ends a row.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      endRow();
      row.line = ++line;
    } else {
      field += c;
      if (c != ' ') fieldStarted = any = true;
    }
  }
  // The last row need not end in a line break; an unclosed quote takes the rest of the text into
  // its field.
  if (any || !field.empty()) endRow();
  return rows;
}

std::string Trim(std::string s) {
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t first = 0;
  while (first < s.size() && blank(static_cast<unsigned char>(s[first]))) ++first;
  return s.substr(first);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Plain digits only, with no sign or spaces. At most nine are allowed, so v cannot overflow before
// the range check: "0300" with 10..604800 gives 300.
bool Decimal(const std::string& s, long long lo, long long hi, long long* out) {
  if (s.empty() || s.size() > 9) return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

std::string_view NoHexPrefix(std::string_view s) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  return s;
}

// A reason when the text is no parameter ID (bits 0 to 11 carry it).
std::string ParseId(std::string_view token, uint16_t* id) {
  const auto digits = NoHexPrefix(token);
  const auto v = ParseHexNumber(digits, 4);
  // An empty return means *id was set; the 0x prefix is optional, and a value above 0x0fff is
  // refused.
  if (!v || digits.empty() || !AllHexDigits(digits))
    return "parameter \"" + std::string(token) + "\" is no hexadecimal ID such as 0x0501";
  if (*v > 0x0FFF) return "parameter \"" + std::string(token) + "\" is above 0x0fff";
  *id = static_cast<uint16_t>(*v);
  return "";
}

const char* const kColumns[] = {"name",  "port",   "phone",    "station", "equipment",
                                "model", "family", "interval", "params"};

// A reason when the row cannot be used.
std::string FillSite(const std::map<std::string, size_t>& column, const Row& row, Site* site) {
  // A column missing from the header, or past the end of a short row, reads as empty; values are
  // trimmed of spaces and tabs.
  auto get = [&](const char* name) {
    const auto it = column.find(name);
    if (it == column.end() || it->second >= row.fields.size()) return std::string();
    return Trim(row.fields[it->second]);
  };
  site->line = row.line;
  site->name = get("name");
  if (site->name.empty()) return "no name";
  site->port = get("port");
  if (site->port.empty()) return "no port";
  site->phone = get("phone");
  // Empty is allowed; otherwise only digits, with '+' allowed as the first character, so "+12 34"
  // fails on the space.
  for (size_t i = 0; i < site->phone.size(); ++i) {
    const char c = site->phone[i];
    if (!(std::isdigit(static_cast<unsigned char>(c)) || (c == '+' && i == 0)))
      return "phone \"" + site->phone + "\" is not a telephone number";
  }
  const std::string station = get("station");
  const auto digits = NoHexPrefix(station);
  const auto st = ParseHexNumber(digits, 8);
  if (!st || digits.empty() || !AllHexDigits(digits))
    return "station \"" + station + "\" is not one to eight hexadecimal digits";
  site->station = static_cast<uint32_t>(*st);
  const std::string equipment = get("equipment");
  long long n = 255;
  if (!equipment.empty() && !Decimal(equipment, 0, 255, &n))
    return "equipment \"" + equipment + "\" is not a number from 0 to 255";
  site->equipment = static_cast<uint8_t>(n);
  site->model = get("model");
  // model is never empty after this line, so front() below is defined.
  if (site->model.empty() || Lower(site->model) == "list") site->model = "list";
  if (site->model.find('/') != std::string::npos || site->model.find('\\') != std::string::npos ||
      site->model.front() == '.')
    return "model \"" + site->model + "\" is no model name";
  site->family = get("family");
  // Family defaults to GSM and is stored in upper case, whatever case the file used.
  if (site->family.empty()) site->family = "GSM";
  const std::string family = Lower(site->family);
  if (family != "gsm" && family != "cdma") return "family \"" + site->family + "\" is neither GSM nor CDMA";
  site->family = family == "gsm" ? "GSM" : "CDMA";
  const std::string interval = get("interval");
  // An empty interval keeps 300; otherwise 10 to 604800 seconds, which is seven days.
  n = 300;
  if (!interval.empty() && !Decimal(interval, 10, 604800, &n))
    return "interval \"" + interval + "\" is not a number of seconds from 10 to 604800";
  site->intervalSeconds = static_cast<int>(n);
  const std::string params = get("params");
  site->which = Site::Which::All;
  site->ids.clear();
  if (params.empty() || Lower(params) == "all") return "";
  for (Grid g : kGrids) {
    if (Lower(std::string(GridName(g))) == Lower(params)) {
      site->which = Site::Which::Grid;
      site->grid = g;
      return "";
    }
  }
  // Otherwise the text is a list of IDs separated by spaces, tabs, line breaks or ';', and the
  // appended space ends the last token. Repeats are kept once, in first-seen order: "0x0501;0x0502
  // 0x0501" gives 0x0501, 0x0502.
  site->which = Site::Which::Ids;
  std::string token;
  const std::string spaced = params + " ";
  for (char c : spaced) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';') {
      if (token.empty()) continue;
      uint16_t id = 0;
      if (auto why = ParseId(token, &id); !why.empty()) return why;
      if (std::find(site->ids.begin(), site->ids.end(), id) == site->ids.end()) site->ids.push_back(id);
      token.clear();
    } else {
      token += c;
    }
  }
  return "";
}

}  // namespace

SitesFile ParseSites(std::string_view text) {
  SitesFile out;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The header row decides the separator: whichever of the two it holds more of.
  const std::string_view head = text.substr(0, text.find('\n'));
  // A tie, including a header with neither character, chooses comma; with no line break the whole
  // text is the header.
  const char sep = std::count(head.begin(), head.end(), '\t') > std::count(head.begin(), head.end(), ',') ? '\t' : ',';
  const auto rows = SplitRows(text, sep);
  if (rows.empty()) {
    out.unusable = true;
    out.errors.push_back({0, "no header row"});
    return out;
  }
  std::map<std::string, size_t> column;
  for (size_t i = 0; i < rows[0].fields.size(); ++i) {
    const std::string name = Lower(Trim(rows[0].fields[i]));
    if (std::find(std::begin(kColumns), std::end(kColumns), name) == std::end(kColumns)) continue;
    // A known column named twice makes the file unusable, but the loop goes on so every duplicate
    // is reported.
    if (!column.emplace(name, i).second) {
      out.unusable = true;
      out.errors.push_back({rows[0].line, "column \"" + name + "\" is named twice"});
    }
  }
  for (const char* needed : {"name", "port", "station"}) {
    if (column.count(needed)) continue;
    out.unusable = true;
    out.errors.push_back({rows[0].line, std::string("no \"") + needed + "\" column in the header"});
  }
  if (out.unusable) return out;
  std::set<std::string> names;
  for (size_t r = 1; r < rows.size(); ++r) {
    Site site;
    if (auto why = FillSite(column, rows[r], &site); !why.empty()) {
      out.errors.push_back({rows[r].line, why});
      continue;
    }
    if (!names.insert(site.name).second) {
      out.errors.push_back({rows[r].line, "name \"" + site.name + "\" is taken by an earlier row"});
      continue;
    }
    out.sites.push_back(std::move(site));
  }
  return out;
}

SitesFile ReadSitesFile(const std::string& path) {
  const auto read = platform::ReadRegularFile(path, kMostBytes);
  if (!read.ok || !read.whole) {
    SitesFile out;
    out.unusable = true;
    out.errors.push_back({0, read.ok ? "larger than 16 MB" : read.error});
    return out;
  }
  return ParseSites(read.bytes);
}

// IDs come out as "0x" and four lower-case hex digits, separated by spaces, e.g. "0x0501 0x0fff".
std::string ParamsText(const Site& site) {
  switch (site.which) {
    case Site::Which::All: return "all";
    case Site::Which::Grid: return std::string(GridName(site.grid));
    case Site::Which::Ids: break;
  }
  std::string s;
  for (uint16_t id : site.ids) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%.4x", id);
    if (!s.empty()) s += ' ';
    s += buf;
  }
  return s;
}

}  // namespace omt::fleet
