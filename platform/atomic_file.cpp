#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name the bytes finally go to: symbolic links are followed, so the link stays a link and
// its target gets the new bytes. Anything but a regular file (or no file yet) is refused: a
// FIFO, a device or a folder would otherwise be replaced by a file.
bool ResolveTarget(std::string path, std::string& target, std::string& error) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        target = path;
        return true;
      }
      error = std::string("cannot look at it: ") + std::strerror(errno);
      return false;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return false;
      }
      target = path;
      return true;
    }
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0 || static_cast<size_t>(n) >= buf.size()) {
      error = std::string("cannot read the link: ") + std::strerror(n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    std::string next(buf.data(), static_cast<size_t>(n));
    if (next.empty()) {
      error = "cannot read the link: empty";
      return false;
    }
    // A relative link counts from the folder that holds it.
    const auto slash = path.find_last_of('/');
    if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = std::move(next);
  }
  error = std::strerror(ELOOP);
  return false;
}

// Our temporary names: "." + the file's name + "." + the six letters or digits mkostemp adds.
bool IsOurTemporaryName(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + 8 || name[0] != '.' || name.substr(1, base.size()) != base ||
      name[base.size() + 1] != '.')
    return false;
  for (char c : name.substr(base.size() + 2))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Removes the temporaries a save of the same file left when it was killed. A save under way
// holds a lock on its temporary, so only abandoned ones are taken; nothing else is touched.
void RemoveLeftovers(const std::string& folder, const std::string& base) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    if (!IsOurTemporaryName(e->d_name, base)) continue;
    const std::string path = folder + "/" + e->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) stale.push_back(path);
    ::close(fd);
  }
  ::closedir(d);
  for (const auto& path : stale) ::unlink(path.c_str());
}

mode_t ModeFor(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

AtomicFile::AtomicFile(std::string path) {
  if (path.empty() || path.back() == '/') {
    error_ = "no file name";
    return;
  }
  if (!ResolveTarget(std::move(path), path_, error_)) return;
  // A hidden name of our own beside the target: same file system, so the rename is atomic.
  const std::string folder = FolderOf(path_);
  const std::string base = BaseOf(path_);
  RemoveLeftovers(folder, base);
  const bool bare = path_.find('/') == std::string::npos;
  const std::string pattern = (bare ? std::string() : folder + "/") + "." + base + ".XXXXXX";
  // The lock marks the temporary as in use, so another save's clean-up leaves it; the rare
  // temporary that such a clean-up opened first is given up for a new one.
  for (int tries = 0; tries < 3 && fd_ < 0; ++tries) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      Fail("cannot create a file beside it", errno);
      return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    tmp_ = name.data();
  }
  if (fd_ < 0) {
    Fail("cannot create a file beside it", EAGAIN);
    return;
  }
  if (::fchmod(fd_, ModeFor(path_)) != 0) Fail("cannot set its mode", errno);
}

AtomicFile::~AtomicFile() {
  // Removed while still locked, so no clean-up of another save can meet it half gone.
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  if (fd_ >= 0) ::close(fd_);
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
  // Renamed while still open and locked: another save's clean-up never takes it meanwhile.
  if (Ok() && ::rename(tmp_.c_str(), path_.c_str()) != 0) Fail("cannot rename", errno);
  if (Ok()) tmp_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!Ok()) {
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
    tmp_.clear();
    return {false, error_};
  }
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
