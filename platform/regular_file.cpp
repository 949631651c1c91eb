#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace omt::platform {

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), missing_(other.missing_), error_(std::move(other.error_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    missing_ = other.missing_;
    error_ = std::move(other.error_);
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

int RegularFile::Release() { return std::exchange(fd_, -1); }

RegularFile RegularFile::Open(const std::string& path, int flags) {
  RegularFile f;
  // O_NONBLOCK: opening a FIFO would otherwise wait for its other end, a serial device for its
  // carrier. It changes nothing for a regular file, and is cleared once the file is known to be one.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    const int err = errno;
    f.missing_ = err == ENOENT;
    // A FIFO opened for writing with no reader answers ENXIO: it is still not a file.
    f.error_ = err == ENXIO ? "not a regular file" : std::string("cannot open: ") + std::strerror(err);
    return f;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    f.error_ = std::string("cannot open: ") + std::strerror(errno);
    ::close(fd);
    return f;
  }
  if (!S_ISREG(st.st_mode)) {
    f.error_ = "not a regular file";
    ::close(fd);
    return f;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  f.fd_ = fd;
  return f;
}

RegularFile RegularFile::OpenForReading(const std::string& path) { return Open(path, O_RDONLY); }

RegularFile RegularFile::OpenForAppending(const std::string& path) { return Open(path, O_WRONLY | O_APPEND | O_CREAT); }

FileRead ReadRegularFile(const std::string& path, size_t maxBytes) {
  FileRead r;
  RegularFile f = RegularFile::OpenForReading(path);
  if (!f.Ok()) {
    r.missing = f.Missing();
    r.error = f.Error();
    return r;
  }
  char buf[65536];
  for (;;) {
    // One byte past the limit tells a file of exactly `maxBytes` from a longer one.
    const size_t room = std::min(maxBytes - r.bytes.size(), sizeof buf - 1) + 1;
    const ssize_t n = ::read(f.Fd(), buf, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.bytes.clear();
      r.error = std::string("cannot read: ") + std::strerror(errno);
      return r;
    }
    if (n == 0) {
      r.whole = true;
      break;
    }
    r.bytes.append(buf, static_cast<size_t>(n));
    if (r.bytes.size() > maxBytes) {
      r.bytes.resize(maxBytes);
      break;
    }
  }
  r.ok = true;
  return r;
}

bool ExistsButNotRegular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace omt::platform
