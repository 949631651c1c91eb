/*
 * Adapts the platform file helpers to record results: an atomic write passes its error text
 * through, and a read becomes either bytes or a catalog message.
 */
#include "records/file_io.h"

#include <utility>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace omt::records {

std::string WriteFileAtomically(const std::string& path, std::string_view bytes) {
  return platform::WriteFileAtomically(path, bytes).error;
}

FileBytes ReadWholeFile(const std::string& path, size_t maxBytes) {
  FileBytes r;
  auto read = platform::ReadRegularFile(path, maxBytes);
  if (!read.ok) {
    r.error = {Msg::SnapshotFileSays, {std::move(read.error)}};
  } else if (!read.whole) {
    r.error = {Msg::SnapshotTooLarge, {std::to_string(maxBytes)}};
  } else {
    r.bytes = std::move(read.bytes);
    r.ok = true;
  }
  return r;
}

}  // namespace omt::records
