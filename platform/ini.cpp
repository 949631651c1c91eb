/*
 * Keeps an INI document as a vector of Line records, one per physical line, each holding its raw
 * bytes and, for headers and key lines, a UTF-8 name and value decoded from GBK. Parse fills the
 * vector. Reads find a section header, then scan its keys up to the next header. Writes either
 * rebuild one Line's raw bytes or insert new Lines, so Bytes reproduces every untouched line byte
 * for byte. Load and Save wrap Parse and Bytes around the file system, and the free functions
 * choose where the settings file lives and create its folders.
 */
#include "platform/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/regular_file.h"
#include "platform/text.h"

namespace omt::platform {
namespace {

// Not-found result of FindSection and FindKey.
constexpr size_t npos = static_cast<size_t>(-1);

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only the trailing end drops '\r', which removes the carriage return of a CRLF line.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// ASCII-only folding: names are compared in UTF-8, where no byte of a multi-byte character
// falls in the ASCII range (in GBK a trail byte may, which is why we never fold GBK bytes).
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "Port" and "PORT" match; "Port" and "Port " do not, because lengths must be equal.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// One pair is stripped only when both ends carry the same quote character: 'a' gives a, while a
// lone quote character stays because the size must be at least 2.
std::string Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v.remove_prefix(1);
    v.remove_suffix(1);
  }
  return std::string(v);
}

// The magnitude grows in a long long and stops past INT_MAX + 1, the magnitude of INT_MIN. The
// sign is applied afterwards, so "-2147483648" parses and "2147483648" fails the final check. On
// failure `out` is unchanged.
bool ParseInt(std::string_view s, int& out) {
  s = Trim(s);
  bool neg = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // At least one digit must follow the prefix; a bare "0x" stays base 10 and fails at the 'x'.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  long long v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * base + d;
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (neg) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  out = static_cast<int>(v);
  return true;
}

// "a/b/c" gives "a/b", "/c" gives "/", and a name with no slash gives ".".
std::string ParentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Position of the ASCII byte `c` in GBK text, stepping over two-byte characters (whose second
// byte may look like ']').
size_t FindInGbk(std::string_view t, char c) {
  // A byte of 0x81 or above starts a two-byte character, so its trail byte is skipped and never
  // compared with `c`.
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == c) return i;
    if (static_cast<unsigned char>(t[i]) >= 0x81) ++i;
  }
  return std::string_view::npos;
}

// A directory or a failed stat counts as absent.
bool FileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// The document is cleared first, so every failure leaves it empty. A file cut off at kMaxIniBytes
// is refused rather than parsed in part.
bool IniFile::Load(const std::string& path) {
  lines_.clear();
  loadError_.clear();
  auto read = ReadRegularFile(path, kMaxIniBytes);
  if (!read.ok) {
    if (read.missing) return true;
    loadError_ = read.error;
    return false;
  }
  if (!read.whole) {
    loadError_ = "larger than " + std::to_string(kMaxIniBytes) + " bytes";
    return false;
  }
  Parse(read.bytes);
  return true;
}

// Empty input gives an empty document that will write CRLF breaks.
void IniFile::Parse(std::string_view bytes) {
  lines_.clear();
  eol_ = "\r\n";
  endsWithBreak_ = true;
  if (bytes.empty()) return;
  // Keep the file's own line-break style for the lines we add.
  auto firstBreak = bytes.find('\n');
  // The first break decides the style for the whole output: "a=1\nb=2\r\n" is written back with
  // "\n" after both lines.
  if (firstBreak != std::string_view::npos && (firstBreak == 0 || bytes[firstBreak - 1] != '\r')) eol_ = "\n";
  // A missing final break is remembered, so "a=1" round-trips without a newline.
  endsWithBreak_ = bytes.back() == '\n';

  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view raw = bytes.substr(pos, end - pos);
    // The final break produces no extra empty Line: for "a=1\n", pos reaches the end after one
    // line.
    pos = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    Line line;
    line.raw = std::string(raw);
    std::string_view t = Trim(raw);
    if (t.empty() || t.front() == ';' || t.front() == '#') {
      // comment or blank line: kept as it is
    } else if (t.front() == '[') {
      // Text after the closing bracket is ignored; a '[' line with no ']' stays Kind::Other and is
      // written back as it is.
      auto close = FindInGbk(t, ']');
      if (close != std::string_view::npos) {
        line.kind = Kind::Section;
        line.name = GbkToUtf8(Trim(t.substr(1, close - 1)));
      }
    } else if (auto eq = t.find('='); eq != std::string_view::npos) {
      std::string_view key = Trim(t.substr(0, eq));
      // "=x" has an empty key and stays Kind::Other. Only the first '=' splits, so "a=b=c" has the
      // value "b=c".
      if (!key.empty()) {
        line.kind = Kind::Key;
        line.name = GbkToUtf8(key);
        line.value = GbkToUtf8(Unquote(Trim(t.substr(eq + 1))));
      }
    }
    lines_.push_back(std::move(line));
  }
}

std::string IniFile::Bytes() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].raw;
    if (i + 1 < lines_.size() || endsWithBreak_) out += eol_;
  }
  return out;
}

bool IniFile::Save(const std::string& path) const { return WriteFileAtomically(path, Bytes()).ok; }

// First match only: a later header with the same name is never read or written.
size_t IniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Kind::Section && SameName(lines_[i].name, section)) return i;
  return npos;
}

// Stops at the next header and returns the first matching key in that section.
size_t IniFile::FindKey(size_t s, std::string_view key) const {
  for (size_t i = s + 1; i < lines_.size() && lines_[i].kind != Kind::Section; ++i)
    if (lines_[i].kind == Kind::Key && SameName(lines_[i].name, key)) return i;
  return npos;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  size_t s = FindSection(section);
  if (s == npos) return std::string(def);
  size_t k = FindKey(s, key);
  return k == npos ? std::string(def) : lines_[k].value;
}

// A missing key and a value that does not parse, such as "true" or "12abc", both give `def`.
int IniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  size_t s = FindSection(section);
  if (s == npos) return def;
  size_t k = FindKey(s, key);
  int v;
  return k != npos && ParseInt(lines_[k].value, v) ? v : def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // `def` travels as 1 or 0; "2" and "-1" read as true.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

IniFile::Line IniFile::MakeKeyLine(std::string_view key, std::string_view value) {
  Line line;
  line.kind = Kind::Key;
  line.name = std::string(key);
  line.value = std::string(value);
  for (char& c : line.value)
    if (c == '\r' || c == '\n') c = ' ';
  // Blanks at either end, or a value that is itself quoted, would not read back as written.
  std::string stored = line.value;
  bool quote =
      !stored.empty() &&
      (IsBlank(stored.front()) || IsBlank(stored.back()) ||
       (stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') && stored.back() == stored.front()));
  // A value such as ' a' is written wrapped in double quotes; Parse trims outside them and Unquote
  // removes them, giving ' a' back. A value already in quotes gets one more pair, so Unquote
  // strips only the added one.
  if (quote) stored = '"' + stored + '"';
  line.raw = Utf8ToGbk(line.name) + "=" + Utf8ToGbk(stored);
  return line;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Line line = MakeKeyLine(key, value);
  size_t s = FindSection(section);
  if (s == npos) {
    // Windows programs put a blank line between sections; keep that look for new ones.
    if (!lines_.empty() && !Trim(lines_.back().raw).empty()) lines_.push_back(Line{});
    Line header;
    header.kind = Kind::Section;
    header.name = std::string(section);
    header.raw = "[" + Utf8ToGbk(section) + "]";
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(line));
    // The file now ends with a break after the appended key, whatever its original ending.
    endsWithBreak_ = true;
    return;
  }
  size_t k = FindKey(s, key);
  if (k != npos) {
    // Keep the key as the file spells it.
    line.name = lines_[k].name;
    // Puts the file's spelling in front of the new '=' and value: writing "port" over "Port=1"
    // keeps "Port=".
    line.raw = Utf8ToGbk(line.name) + line.raw.substr(line.raw.find('='));
    lines_[k] = std::move(line);
    return;
  }
  // After the section's last key, before any blank lines or comments that close it.
  size_t at = s + 1, last = s;
  for (; at < lines_.size() && lines_[at].kind != Kind::Section; ++at)
    if (lines_[at].kind == Kind::Key) last = at;
  // When the section has no key yet, `last` is still the header, so the key goes right after it.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1), std::move(line));
  // When the new line is the final one, the file is made to end with a break after it.
  if (last + 1 == lines_.size() - 1) endsWithBreak_ = true;
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  size_t s = FindSection(section);
  return s != npos && FindKey(s, key) != npos;
}

std::vector<std::string> IniFile::SectionNames() const {
  std::vector<std::string> out;
  for (auto& l : lines_)
    if (l.kind == Kind::Section) out.push_back(l.name);
  return out;
}

// Lists only the first section of that name, in file order, with a repeated key listed each time.
std::vector<std::string> IniFile::KeyNames(std::string_view section) const {
  std::vector<std::string> out;
  size_t s = FindSection(section);
  if (s == npos) return out;
  for (size_t i = s + 1; i < lines_.size() && lines_[i].kind != Kind::Section; ++i)
    if (lines_[i].kind == Kind::Key) out.push_back(lines_[i].name);
  return out;
}

// Example: "/opt/omt/bin/omt" gives beside "/opt/omt/bin/omt.INI". If that folder is read-only,
// configHome is empty and home is "/home/u", own is "/home/u/.config/omt/omt.INI".
SettingsLocation ChooseSettingsLocation(const std::string& exePath, bool exeDirWritable, const std::string& configHome,
                                        const std::string& home, bool (*exists)(const std::string&)) {
  std::string dir = ParentOf(exePath);
  // With no slash, npos + 1 wraps to 0 and the whole path is the file name.
  std::string file = exePath.substr(exePath.find_last_of('/') + 1);
  auto dot = file.find_last_of('.');
  // dot > 0 keeps ".omt" whole, which gives ".omt.INI", while "omt.bin" gives "omt.INI".
  if (dot != std::string::npos && dot > 0) file.resize(dot);
  file += ".INI";
  // A program in the root folder gives "/omt.INI", not a doubled slash.
  const std::string beside = (dir == "/" ? "" : dir) + "/" + file;
  if (exeDirWritable) return {beside, beside};

  std::string base = !configHome.empty() ? configHome : !home.empty() ? home + "/.config" : std::string(".");
  // writePath is always `own`. readPath is `own` when that file exists or when nothing lies beside
  // the program.
  const std::string own = base + "/omt/" + file;
  // A file installed beside the program still seeds the first run.
  return {exists(own) || !exists(beside) ? own : beside, own};
}

SettingsLocation SettingsLocationOf(const std::string& exe) {
  const std::string dir = ParentOf(exe);
  // Write permission alone is not enough; InstalledProgramFolder must also not claim the folder.
  const bool writable = ::access(dir.c_str(), W_OK) == 0 && !InstalledProgramFolder(dir);
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  return ChooseSettingsLocation(exe, writable, xdg ? xdg : "", home ? home : "", FileExists);
}

SettingsLocation DefaultSettingsLocation() { return SettingsLocationOf(SelfPath("./omt")); }

// Inserts "-demo" before the file name's extension, or appends it when the name has no dot or
// starts with its only dot: "/x/omt.INI" gives "/x/omt-demo.INI", and "/x/.omtrc" gives
// "/x/.omtrc-demo".
SettingsLocation DemoSettingsLocation(const SettingsLocation& real) {
  std::string path = real.writePath;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? dot : path.size();
  path.insert(at, "-demo");
  return {path, path};
}

// Creates each prefix of the parent with mode 0755: "/a/b/f" tries "/a", then "/a/b". An existing
// prefix is accepted, and the final stat rejects a parent that exists as a plain file.
bool CreateParentFolders(const std::string& path) {
  std::string dir = ParentOf(path);
  if (dir == "." || dir == "/") return true;
  std::string part;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    part = dir.substr(0, pos);
    if (part.empty()) continue;
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace omt::platform
