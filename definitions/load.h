#pragma once
// Loading the definitions of a repeater family, with the cache:
//  1. a cache file whose block length is 7872 and whose check value matches is used as it is,
//     without opening the menu file;
//  2. otherwise the menu file is parsed and the listing "MenuD.txt" written;
//  3. then the cache is written anew (a failure to write it is ignored);
//  4. the ValueImage is allocated and zeroed.
// All files are taken from and written to `directory` (the working directory in the product).
//
// A load never ends the program, exits or throws: it returns what the window shows. On failure
// the store and the image are left as they were; the console then shows `message` (with `detail`
// and `reason`) in a message box and closes the main window.
#include <filesystem>
#include <string>
#include <string_view>

#include "definitions/para_def.h"
#include "vocabulary/messages.h"

namespace omt::defs {

struct FamilyFiles {
  std::string_view menuFile;
  std::string_view cacheFile;
};
// rdg_GSMorCDMA item 0 and item 1.
inline constexpr FamilyFiles kGsmFiles{"EG_menu.txt", "ECmdIndex"};
inline constexpr FamilyFiles kCdmaFiles{"EC_menu.txt", "ECCmdIndex"};
inline constexpr std::string_view kListingFile = "MenuD.txt";

enum class LoadStatus {
  Ok,
  OpenError,  // the menu file cannot be opened or the listing cannot be created (Msg::OpenFileError)
  FileError,  // a grammar error in the menu file (Msg::FileError)
};

struct LoadResult {
  LoadStatus status = LoadStatus::Ok;
  Message message;            // the message box's first line; none when ok
  Message detail;             // which file (DefsCannotOpen, DefsCannotCreate) or MenuFileLine
  Message reason;             // FileError: the rule the line broke, MenuFileLine's %3
  int line = 0;               // physical line where parsing stopped (FileError)
  bool fromCache = false;     // the cache was valid and used
  bool cacheWritten = false;  // the menu file was parsed and the cache rewritten
  Message warning;            // the pane line when the menu file looks saved as UTF-8 (Utf8Warning)

  bool ok() const { return status == LoadStatus::Ok; }
};

LoadResult LoadDefinitions(const std::filesystem::path& directory, FamilyFiles files, ParaDefStore& store,
                           ValueImage& image);
// The menu file from `dataDirectory`; cache and listing in `workDirectory` (created when missing).
// A cache kept apart from its menu file is used only when it is not older than the menu file,
// so that an updated installation is not shadowed by a user's old cache.
LoadResult LoadDefinitions(const std::filesystem::path& dataDirectory, const std::filesystem::path& workDirectory,
                           FamilyFiles files, ParaDefStore& store, ValueImage& image);

}  // namespace omt::defs
