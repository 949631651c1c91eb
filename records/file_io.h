#pragma once
// Whole-file reads and crash-safe writes for the record files. Paths come from the caller only.
#include <cstddef>
#include <string>
#include <string_view>

#include "vocabulary/messages.h"

namespace omt::records {

// Writes a temporary file beside `path`, syncs it, renames it over `path` and syncs the folder,
// so a crash leaves the old file or the new one, never half of one. Returns "" on success,
// otherwise why it failed (the old file, if any, is untouched and no temporary file is left).
std::string WriteFileAtomically(const std::string& path, std::string_view bytes);

struct FileBytes {
  bool ok = false;
  std::string bytes;
  Message error;  // when !ok
};
// Reads a whole regular file of at most `maxBytes`; a larger one is refused, not cut.
FileBytes ReadWholeFile(const std::string& path, size_t maxBytes);

}  // namespace omt::records
