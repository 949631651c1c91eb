#pragma once
// Named files that the programs read (value files, program files, settings, menu and model
// files, firmware images) and the session log they append to. A FIFO, a device or a folder given
// in place of a file is refused at once: opening never waits for a writer or a line, and nothing
// but a regular file is read or appended to.
#include <cstddef>
#include <string>

namespace omt::platform {

// An open descriptor of a regular file, closed when the object goes.
class RegularFile {
 public:
  // For reading.
  static RegularFile OpenForReading(const std::string& path);
  // For appending; created (0666 less the umask) when missing.
  static RegularFile OpenForAppending(const std::string& path);

  RegularFile() = default;
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  bool Ok() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // The descriptor is the caller's from now on.
  int Release();
  // Nothing exists under the name.
  bool Missing() const { return missing_; }
  // Why not, when !Ok(): "not a regular file", or "cannot open: " and the system's reason.
  const std::string& Error() const { return error_; }

 private:
  static RegularFile Open(const std::string& path, int flags);
  int fd_ = -1;
  bool missing_ = false;
  std::string error_;
};

struct FileRead {
  bool ok = false;
  bool missing = false;  // nothing exists under the name
  bool whole = false;    // the end of the file was reached within the limit
  std::string bytes;
  std::string error;  // when !ok
};
// Reads at most `maxBytes` of a regular file; `whole` says whether that was all of it.
FileRead ReadRegularFile(const std::string& path, size_t maxBytes);

// True when `path` names something that exists and is not a regular file (a link counts as
// what it points to), so a caller can refuse it before anything else is done.
bool ExistsButNotRegular(const std::string& path);

}  // namespace omt::platform
