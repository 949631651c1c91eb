#include "records/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/atomic_file.h"

namespace omt::records {

namespace {

std::string Why(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

}  // namespace

std::string WriteFileAtomically(const std::string& path, std::string_view bytes) {
  return platform::WriteFileAtomically(path, bytes).error;
}

FileBytes ReadWholeFile(const std::string& path, size_t maxBytes) {
  FileBytes r;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.error = Why("cannot open", errno);
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    r.error = "not a regular file";
    return r;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.error = Why("cannot read", errno);
      ::close(fd);
      return r;
    }
    if (n == 0) break;
    if (r.bytes.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      r.bytes.clear();
      r.error = "larger than " + std::to_string(maxBytes) + " bytes";
      return r;
    }
    r.bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  r.ok = true;
  return r;
}

}  // namespace omt::records
