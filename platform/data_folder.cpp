/*
 * Picks the data folder as the first of three candidates that holds the marker file, then a work
 * folder that is the data folder only when it can be written and is not installed, else the user's
 * cache. Candidates that normalise to the same path share one entry in `looked`, so the operator's
 * message names each folder once.
 */
#include "platform/data_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace omt::platform {
namespace fs = std::filesystem;

namespace {

bool Holds(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / kDataMarker, ec);
}

std::string Clean(const fs::path& p) {
  // Trailing slashes are dropped so "/opt/x/" and "/opt/x" match when duplicates are merged; a
  // lone "/" is kept.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

DataFolders ChooseDataFolders(const std::string& cwd, const std::string& exePath, const std::string& cacheHome,
                              const std::string& home) {
  DataFolders out;
  const fs::path bin = fs::path(exePath).parent_path();
  const std::pair<fs::path, const char*> candidates[] = {
      {fs::path(cwd), "working directory"},
      {bin, "beside the program"},
      {bin.parent_path() / "share" / "omt", "installed data"},
  };
  bool installed = false;
  for (const auto& [dir, why] : candidates) {
    const std::string d = Clean(dir);
    bool seen = false;
    // A folder reached twice, such as a program run from its own folder, keeps one entry with both
    // reasons and is not tested again.
    for (auto& l : out.looked)
      if (l.first == d) {
        l.second += std::string(", ") + why;
        seen = true;
      }
    if (seen) continue;
    out.looked.emplace_back(d, why);
    // Later candidates are still listed, but only the first holder is taken.
    if (!out.Found() && Holds(dir)) {
      out.data = d;
      installed = std::string_view(why) == "installed data";
    }
  }
  if (!out.Found()) return out;
  // An installed folder is the package manager's, even where it can be written (as root): files
  // left there would outlive the package.
  if (!installed && ::access(out.data.c_str(), W_OK) == 0) {
    out.work = out.data;
  } else {
    // Fallback order: $XDG_CACHE_HOME, then $HOME/.cache, then /tmp, each with /omt appended.
    const std::string base = !cacheHome.empty() ? cacheHome : !home.empty() ? home + "/.cache" : std::string("/tmp");
    out.work = base + "/omt";
  }
  return out;
}

bool InstalledProgramFolder(const std::string& binDir) {
  const fs::path bin(binDir);
  // A bin folder that holds the marker itself is not counted as an installation.
  return !Holds(bin) && Holds(bin.parent_path() / "share" / "omt");
}

std::string SelfPath(const std::string& fallback) {
  char buf[4096];
  // readlink writes no terminator, so n is used as the length; on failure the fallback is
  // returned.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : fallback;
}

DataFolders DefaultDataFolders() {
  std::error_code ec;
  const std::string cwd = fs::current_path(ec).string();
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // When the working directory cannot be read, "." is used.
  return ChooseDataFolders(ec ? std::string(".") : cwd, SelfPath("./omt"), cache ? cache : "", home ? home : "");
}

std::string NoDataFolderText(const DataFolders& f) {
  std::string text = std::string("The data files (") + kDataMarker + ", 机型文件/...) are in none of these folders:";
  for (auto& [dir, why] : f.looked) text += "\n  " + dir + "  (" + why + ")";
  text += "\nStart the program in the folder that holds them, or install it with cmake --install.";
  return text;
}

}  // namespace omt::platform
