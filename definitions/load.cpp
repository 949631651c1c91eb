/*
 * Loads a repeater family's definitions into the caller's store and value image, from the cache
 * file when it can be used or else by parsing the menu file. Parsing also writes the listing and a
 * new cache to the work directory. Results are built in a separate store, so the caller's store
 * and image are replaced only on success. Any failure comes back in the LoadResult rather than as
 * an exception.
 */
#include "definitions/load.h"

#include <iterator>
#include <memory>
#include <vector>

#include "definitions/def_cache.h"
#include "definitions/line_reader.h"
#include "definitions/menu_parser.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace omt::defs {
namespace {

// The name's bytes are taken as UTF-8 text, so the path does not depend on the system's
// narrow-character encoding.
std::filesystem::path In(const std::filesystem::path& dir, std::string_view name) {
  return dir / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// At most the cache's size is read: a longer file only has bytes nobody looks at.
std::vector<uint8_t> ReadCacheBytes(const std::filesystem::path& path) {
  auto f = platform::ReadRegularFile(path.string(), kCacheFileSize);
  if (!f.ok) return {};
  return std::vector<uint8_t>(f.bytes.begin(), f.bytes.end());
}

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  return platform::WriteFileAtomically(path.string(), std::string_view(static_cast<const char*>(data), size)).ok;
}

// A cache beside its menu file is trusted as it is; one kept elsewhere must be at least as new.
bool CacheUsable(const std::filesystem::path& data, const std::filesystem::path& work, FamilyFiles files) {
  std::error_code ec;
  // When both are one directory, the timestamps are not compared. If either path is missing, ec is
  // set, the result is false and the times decide.
  if (std::filesystem::equivalent(data, work, ec)) return true;
  const auto cache = std::filesystem::last_write_time(In(work, files.cacheFile), ec);
  if (ec) return false;
  const auto menu = std::filesystem::last_write_time(In(data, files.menuFile), ec);
  // An unreadable cache time rejects the cache. An unreadable menu time accepts it, because there
  // is nothing to compare against.
  return ec || cache >= menu;
}

}  // namespace

LoadResult LoadDefinitions(const std::filesystem::path& directory, FamilyFiles files, ParaDefStore& store,
                           ValueImage& image) {
  return LoadDefinitions(directory, directory, files, store, image);
}

LoadResult LoadDefinitions(const std::filesystem::path& dataDirectory, const std::filesystem::path& workDirectory,
                           FamilyFiles files, ParaDefStore& store, ValueImage& image) {
  const auto& directory = workDirectory;
  LoadResult result;
  // All work goes into this heap store, so every early return leaves the caller's store and image
  // untouched.
  auto fresh = std::make_unique<ParaDefStore>();
  fresh->Clear();

  if (CacheUsable(dataDirectory, workDirectory, files) &&
      DecodeCache(ReadCacheBytes(In(directory, files.cacheFile)), *fresh)) {
    result.fromCache = true;
  } else {
    auto reader = LineReader::Open(In(dataDirectory, files.menuFile));
    if (!reader) {
      result.status = LoadStatus::OpenError;
      result.message = {Msg::OpenFileError, {}};
      result.detail = {Msg::DefsCannotOpen, {In(dataDirectory, files.menuFile).string()}};
      return result;
    }
    std::string listing;
    ParseResult parsed = ParseMenu(*reader, *fresh, listing);
    if (reader->LooksLikeUtf8()) result.warning = Utf8Warning(files.menuFile);
    std::error_code ec;
    // An error here is not reported on its own; it shows up as the listing write below failing.
    std::filesystem::create_directories(directory, ec);
    // The listing is written before the grammar check, so after a grammar error it still holds the
    // sections closed before it. A listing failure is reported in preference to that error.
    if (!WriteFile(In(directory, kListingFile), listing.data(), listing.size())) {
      result.status = LoadStatus::OpenError;
      result.message = {Msg::OpenFileError, {}};
      result.detail = {Msg::DefsCannotCreate, {In(directory, kListingFile).string()}};
      return result;
    }
    if (!parsed.ok) {
      result.status = LoadStatus::FileError;
      result.message = {Msg::FileError, {}};
      result.line = parsed.line;
      result.detail = {Msg::MenuFileLine, {std::string(files.menuFile), std::to_string(parsed.line)}};
      result.reason = std::move(parsed.reason);
      return result;
    }
    auto cache = EncodeCache(*fresh);
    // A failed cache write only leaves cacheWritten false; the load still succeeds.
    result.cacheWritten = WriteFile(In(directory, files.cacheFile), cache.data(), cache.size());
  }

  store = *fresh;
  image.Allocate(store);
  return result;
}

}  // namespace omt::defs
