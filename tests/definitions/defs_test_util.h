#pragma once
// Helpers shared by the definitions tests: GBK text from UTF-8 literals, a scratch folder, files.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "tests/support/message_print.h"

namespace omt::defs::test {

namespace fs = std::filesystem;

// The tests are written in UTF-8; the files they stand for are GBK.
inline std::string G(std::string_view utf8) { return platform::Utf8ToGbk(utf8); }

// A menu file from the lines of its five sections (UTF-8, one definition per entry).
inline std::string Menu(std::string_view s1, std::string_view s2, std::string_view s3, std::string_view s4,
                        std::string_view s5) {
  std::string t = "version:test\n[FLASH]\n";
  t += s1;
  t += "[FLASH]\n";
  t += s2;
  t += "[FLASH ALARM]\n";
  t += s3;
  t += "[FLASH]\n";
  t += s4;
  t += "[RAM]\n";
  t += s5;
  t += "END\n";
  return G(t);
}

inline fs::path Source(std::string_view relative) {
  return fs::path(OMT_SOURCE_DIR) / fs::path(std::u8string(relative.begin(), relative.end()));
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system's temporary directory, removed with its contents at the end.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> serial{0};
    path_ = fs::temp_directory_path() / ("omt_defs_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / fs::path(std::u8string(name.begin(), name.end())); }

 private:
  fs::path path_;
};

}  // namespace omt::defs::test
