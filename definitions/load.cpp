#include "definitions/load.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "definitions/def_cache.h"
#include "definitions/line_reader.h"
#include "definitions/menu_parser.h"

namespace omt::defs {
namespace {

std::filesystem::path In(const std::filesystem::path& dir, std::string_view name) {
  return dir / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// At most the cache's size is read: a longer file only has bytes nobody looks at.
std::vector<uint8_t> ReadCacheBytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  std::vector<uint8_t> bytes(kCacheFileSize);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(f.gcount()));
  return bytes;
}

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  f.close();
  return !f.fail();
}

}  // namespace

LoadResult LoadDefinitions(const std::filesystem::path& directory, FamilyFiles files, ParaDefStore& store,
                           ValueImage& image) {
  LoadResult result;
  auto fresh = std::make_unique<ParaDefStore>();
  fresh->Clear();

  if (DecodeCache(ReadCacheBytes(In(directory, files.cacheFile)), *fresh)) {
    result.fromCache = true;
  } else {
    auto reader = LineReader::Open(In(directory, files.menuFile));
    if (!reader) {
      result.status = LoadStatus::OpenError;
      result.message = kOpenFileErrorText;
      result.detail = "cannot open " + std::string(files.menuFile);
      return result;
    }
    std::ofstream listingFile(In(directory, kListingFile), std::ios::binary | std::ios::trunc);
    if (!listingFile) {
      result.status = LoadStatus::OpenError;
      result.message = kOpenFileErrorText;
      result.detail = "cannot create " + std::string(kListingFile);
      return result;
    }
    std::string listing;
    ParseResult parsed = ParseMenu(*reader, *fresh, listing);
    listingFile << listing;
    listingFile.close();
    if (!parsed.ok) {
      result.status = LoadStatus::FileError;
      result.message = kFileErrorText;
      result.line = parsed.line;
      result.detail = std::string(files.menuFile) + " line " + std::to_string(parsed.line) + ": " + parsed.reason;
      return result;
    }
    auto cache = EncodeCache(*fresh);
    result.cacheWritten = WriteFile(In(directory, files.cacheFile), cache.data(), cache.size());
  }

  store = *fresh;
  image.Allocate(store);
  return result;
}

}  // namespace omt::defs
