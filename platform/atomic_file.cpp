#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace omt::platform {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t ModeFor(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  if (path_.empty() || path_.back() == '/') {
    error_ = "no file name";
    return;
  }
  // A hidden name of our own beside the target: same file system, so the rename is atomic.
  const std::string folder = FolderOf(path_);
  const auto slash = path_.find_last_of('/');
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string pattern = (slash == std::string::npos ? std::string() : folder + "/") + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    Fail("cannot create a file beside it", errno);
    return;
  }
  tmp_ = name.data();
  if (::fchmod(fd_, ModeFor(path_)) != 0) Fail("cannot set its mode", errno);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

void AtomicFile::Fail(const char* what, int err) {
  if (error_.empty()) error_ = std::string(what) + ": " + std::strerror(err);
}

bool AtomicFile::Append(std::string_view bytes) {
  while (Ok() && !bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail("cannot write", n < 0 ? errno : ENOSPC);
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

WriteResult AtomicFile::Commit() {
  if (fd_ < 0 && Ok()) Fail("already committed", EINVAL);
  if (Ok() && ::fsync(fd_) != 0) Fail("cannot sync", errno);
  if (fd_ >= 0 && ::close(fd_) != 0) Fail("cannot close", errno);
  fd_ = -1;
  if (Ok() && ::rename(tmp_.c_str(), path_.c_str()) != 0) Fail("cannot rename", errno);
  if (!Ok()) return {false, error_};
  tmp_.clear();
  // The rename is done; syncing the folder makes it outlast a power cut, and a folder that
  // refuses to be synced (some file systems) does not undo it.
  const int dfd = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {true, {}};
}

WriteResult WriteFileAtomically(const std::string& path, std::string_view bytes) {
  AtomicFile f(path);
  f.Append(bytes);
  return f.Commit();
}

}  // namespace omt::platform
