#pragma once
// Profile (INI) files: "[Section]" headers and "Key=Value" lines. Sections and keys compare
// without regard to ASCII case; values are GBK on disk and UTF-8 in memory. Every line the
// program does not write keeps its bytes, so other programs' sections and comments survive.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace omt::platform {

class IniFile {
 public:
  // Reads `path`. A missing file is an empty document (true); a file that exists but cannot be
  // read is also empty but returns false.
  bool Load(const std::string& path);
  // Why the last Load returned false.
  const std::string& LoadError() const { return loadError_; }
  // A settings file is a few kilobytes; anything near this is not one.
  static constexpr size_t kMaxIniBytes = 16u << 20;
  // Takes the file's bytes as they are on disk.
  void Parse(std::string_view bytes);
  // The file's bytes as they would be written.
  std::string Bytes() const;
  // Writes a temporary file beside `path`, flushes it and renames it over `path`, so a crash
  // leaves either the old file or the new one. Returns false (old file untouched) on failure.
  bool Save(const std::string& path) const;

  // Missing section or key: `def`. Surrounding blanks, and one pair of matching quotes, are
  // not part of a value.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // Decimal (or 0x hexadecimal) with an optional sign; anything else, or a value outside int,
  // gives `def`.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  // True for any non-zero integer.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  // Replaces the key's value in place, or adds the key at the end of its section (the section
  // at the end of the file). Line breaks in `value` become blanks.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  bool HasKey(std::string_view section, std::string_view key) const;
  std::vector<std::string> SectionNames() const;
  std::vector<std::string> KeyNames(std::string_view section) const;

 private:
  enum class Kind { Other, Section, Key };
  struct Line {
    Kind kind = Kind::Other;
    std::string raw;    // bytes on disk, without the line break
    std::string name;   // section or key, UTF-8, trimmed
    std::string value;  // UTF-8, as read
  };
  // Index of the header of the first section called `section`, or npos.
  size_t FindSection(std::string_view section) const;
  // Index of the key line within the section starting at header `s`, or npos.
  size_t FindKey(size_t s, std::string_view key) const;
  static Line MakeKeyLine(std::string_view key, std::string_view value);

  std::vector<Line> lines_;
  std::string eol_ = "\r\n";
  bool endsWithBreak_ = true;
  std::string loadError_;
};

// Where the settings live: beside the program (its file name with the extension ".INI"), or,
// when that folder cannot be written, in the user's configuration folder. `readPath` is the
// file to read at start-up, `writePath` the one shut-down writes.
struct SettingsLocation {
  std::string readPath;
  std::string writePath;
};
// `exePath`: the program file. `configHome`: $XDG_CONFIG_HOME (may be empty), `home`: $HOME.
SettingsLocation ChooseSettingsLocation(const std::string& exePath, bool exeDirWritable, const std::string& configHome,
                                        const std::string& home, bool (*exists)(const std::string&));
// The same for the program at `exePath`, from the environment; the bin folder of an
// installation counts as read-only even where it can be written (as root).
SettingsLocation SettingsLocationOf(const std::string& exePath);
// The same for this process (/proc/self/exe).
SettingsLocation DefaultSettingsLocation();
// The demo's own file beside the real one ("omt.INI" gives "omt-demo.INI"), read and written
// there alone: a demo neither reads the real set-up nor leaves its ports and counters in it.
SettingsLocation DemoSettingsLocation(const SettingsLocation& real);

// Creates the folders above `path` that do not exist yet.
bool CreateParentFolders(const std::string& path);

}  // namespace omt::platform
