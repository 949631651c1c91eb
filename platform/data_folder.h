#pragma once
// Where the programs find the files a fresh install needs (menu files, model tables, the
// test-mode table), and where they write what they derive from them (cache, listing). The
// programs decide this once at start and hand both folders to the console.
#include <string>
#include <vector>

namespace omt::platform {

struct DataFolders {
  std::string data;  // holds the menu files; empty when no candidate does
  // cache and listing: `data` when it can be written and is not the installed folder, else the
  // user's cache folder
  std::string work;
  // Every folder tried, in order, with why it was a candidate ("working directory", ...).
  std::vector<std::pair<std::string, std::string>> looked;
  bool Found() const { return !data.empty(); }
};

// The file whose presence marks a data folder.
inline constexpr const char* kDataMarker = "EG_menu.txt";

// Candidates in order: the working directory, the folder of the program, and the installed
// data folder <prefix>/share/omt for a program in <prefix>/bin. The first that holds the menu
// file wins. `cacheHome`: $XDG_CACHE_HOME (may be empty); `home`: $HOME.
DataFolders ChooseDataFolders(const std::string& cwd, const std::string& exePath, const std::string& cacheHome,
                              const std::string& home);
// The same for this process.
DataFolders DefaultDataFolders();

// Whether `binDir` is the bin folder of an installation: the data is not beside it but in
// ../share/omt. Its files belong to whoever installed it, so the programs write nothing there.
bool InstalledProgramFolder(const std::string& binDir);

// What to tell the operator when no folder holds the files: every place looked, one a line.
std::string NoDataFolderText(const DataFolders& f);

// The program file of this process (from /proc/self/exe), or `fallback`.
std::string SelfPath(const std::string& fallback);

}  // namespace omt::platform
