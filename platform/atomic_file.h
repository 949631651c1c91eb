#pragma once
// Files that are replaced whole or not at all: the bytes go to a temporary file in the same
// folder, which is synced and then renamed over the final name, and the folder is synced so the
// rename survives a power cut. A crash at any moment leaves the old file or the new one; the
// temporaries a killed save left behind are removed by the next save of the same file.
// A symbolic link is written through: its target (followed to the end) gets the new bytes and the
// temporary goes beside the target. A FIFO, a device or a folder is refused, never replaced.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace omt::platform {

struct WriteResult {
  bool ok = false;
  std::string error;  // why not, when !ok
  explicit operator bool() const { return ok; }
};

// A file built up in pieces (a read-back that streams blocks) and put in place by Commit. Until
// then the final name keeps what it had; dropping the object uncommitted removes the temporary.
class AtomicFile {
 public:
  // The new file gets the mode of the file it replaces, or 0666 less the umask.
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // False once any step failed; Error() says which.
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  bool Append(std::string_view bytes);
  bool Append(std::span<const uint8_t> bytes) {
    return Append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // Syncs, closes and renames over the final name. Once only.
  WriteResult Commit();

 private:
  void Fail(const char* what, int err);
  std::string path_, tmp_;
  int fd_ = -1;
  std::string error_;
};

// The whole file in one call.
WriteResult WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace omt::platform
