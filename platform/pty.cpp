/*
 * Wraps a pseudo-terminal whose slave path the terminal opens as a serial device. The constructor
 * makes both sides raw and keeps one slave descriptor open. Read, ReadExactly and Write work the
 * non-blocking master within time limits, SlaveBaud reads the speed through the held slave, and
 * CloseMaster releases both.
 */
#include "platform/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/line_rates.h"

namespace omt::platform {

Pty::Pty() {
  int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return;
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0) {
    ::close(m);
    return;
  }
  char name[128];
  if (::ptsname_r(m, name, sizeof name) != 0) {
    ::close(m);
    return;
  }
  termios tio{};
  if (::tcgetattr(m, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(m, TCSANOW, &tio);
  }
  ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
  slavePath_ = name;
  // Raw on the slave side too, until the terminal sets its own line settings.
  keepSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keepSlave_ >= 0 && ::tcgetattr(keepSlave_, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(keepSlave_, TCSANOW, &tio);
  }
  // master_ is set last, so Ok() is false whenever an earlier step failed; a failure to open the
  // slave does not stop it.
  master_ = m;
}

Pty::~Pty() { CloseMaster(); }

void Pty::CloseMaster() {
  // Both descriptors go back to -1, so a later call, such as the destructor's, closes nothing.
  if (keepSlave_ >= 0) ::close(keepSlave_);
  keepSlave_ = -1;
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

std::vector<uint8_t> Pty::Read(int timeoutMs, size_t max) {
  std::vector<uint8_t> out;
  if (master_ < 0) return out;
  pollfd p{master_, POLLIN, 0};
  // A timeout, a poll error or a failed read all give an empty vector.
  if (::poll(&p, 1, timeoutMs) <= 0) return out;
  out.resize(max);
  ssize_t n = ::read(master_, out.data(), max);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Returns fewer than `count` bytes when time runs out.
std::vector<uint8_t> Pty::ReadExactly(size_t count, int timeoutMs) {
  std::vector<uint8_t> out;
  long long end = MonotonicMs() + timeoutMs;
  while (out.size() < count) {
    long long left = end - MonotonicMs();
    if (left <= 0) break;
    auto part = Read(static_cast<int>(left), count - out.size());
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

bool Pty::Write(const uint8_t* data, size_t n) {
  size_t done = 0;
  // While the master's buffer is full, each EAGAIN waits up to 20 ms for room, giving up after
  // about two seconds; any other error or a zero-byte write fails.
  long long end = MonotonicMs() + 2000;
  while (done < n && master_ >= 0) {
    ssize_t k = ::write(master_, data + done, n - done);
    if (k > 0) {
      done += static_cast<size_t>(k);
    } else if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (MonotonicMs() > end) return false;
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 20);
    } else {
      return false;
    }
  }
  return done == n;
}

int Pty::SlaveBaud() const {
  if (keepSlave_ < 0) return 0;
  termios tio{};
  if (::tcgetattr(keepSlave_, &tio) != 0) return 0;
  // 0 when no slave is held or its speed is not a listed rate.
  return BaudFor(cfgetospeed(&tio));
}

}  // namespace omt::platform
