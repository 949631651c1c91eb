#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/line_rates.h"

namespace omt::platform {
namespace {

bool IsGoneErrno(int e) { return e == EIO || e == ENXIO || e == ENODEV || e == EBADF; }

}  // namespace

SerialPort::~SerialPort() { Close(); }

bool SerialPort::IsSupportedBaud(int baud) { return SpeedFor(baud) != B0; }

bool SerialPort::Open(const std::string& path, OpenError* error) {
  auto fail = [&](OpenError e, int fd) {
    if (fd >= 0) ::close(fd);
    if (error) *error = e;
    return false;
  };
  Close();
  std::unique_lock use(useMu_);
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENXIO || errno == ENODEV) return fail(OpenError::NotFound, -1);
    if (errno == EACCES || errno == EPERM) return fail(OpenError::NoAccess, -1);
    if (errno == EBUSY) return fail(OpenError::Busy, -1);
    return fail(OpenError::Other, -1);
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return fail(OpenError::NotSerial, fd);
  // TIOCEXCL does not stop root, so an advisory lock keeps two programs (or two of our own
  // ports) from sharing one line.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(OpenError::Busy, fd);
  ::ioctl(fd, TIOCEXCL);
  path_ = path;
  vanished_ = false;
  fd_ = fd;
  if (error) *error = OpenError::None;
  return true;
}

const char* SerialPort::OpenErrorText(OpenError error) {
  switch (error) {
    case OpenError::None: return "";
    case OpenError::NotFound: return "missing: no such port";
    case OpenError::Busy: return "busy: another program holds it";
    case OpenError::NoAccess: return "no permission to open it";
    case OpenError::NotSerial: return "not a serial port";
    case OpenError::Other: break;
  }
  return "it cannot be opened";
}

void SerialPort::Close() {
  closing_.Wake();
  std::unique_lock use(useMu_);
  closing_.Drain();
  int fd = fd_.exchange(-1);
  if (fd >= 0) {
    ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
}

bool SerialPort::SetBaud(int baud) {
  std::shared_lock use(useMu_);
  std::lock_guard lock(settingsMu_);
  int fd = fd_.load();
  speed_t speed = SpeedFor(baud);
  if (fd < 0 || speed == B0) return false;
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return false;
  tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | INPCK);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

int SerialPort::Baud() const {
  std::shared_lock use(useMu_);
  std::lock_guard lock(settingsMu_);
  termios tio{};
  int fd = fd_.load();
  if (fd < 0 || ::tcgetattr(fd, &tio) != 0) return 0;
  return BaudFor(cfgetospeed(&tio));
}

bool SerialPort::Purge(bool transmit, bool receive) {
  std::shared_lock use(useMu_);
  int fd = fd_.load();
  if (fd < 0) return false;
  // Output is never discarded: a frame written a moment ago (the first of two restarts) would be
  // cut or lost before it left. Waiting for it to leave is all a "purge" of output does.
  bool ok = true;
  if (transmit) {
    int r;
    do {
      r = ::tcdrain(fd);
    } while (r != 0 && errno == EINTR);
    ok = r == 0;
  }
  if (receive) ok = ::tcflush(fd, TCIFLUSH) == 0 && ok;
  return ok;
}

void SerialPort::SetTimeouts(int intervalMs, int totalMs) {
  intervalMs_ = intervalMs;
  totalMs_ = totalMs;
}

int SerialPort::Read(uint8_t* buf, size_t max) {
  std::shared_lock use(useMu_);
  int fd = fd_.load();
  if (fd < 0) return -1;
  const int interval = intervalMs_.load();
  const int total = totalMs_.load();
  const long long start = MonotonicMs();
  long long lastByte = 0;
  size_t n = 0;
  while (n < max) {
    long long now = MonotonicMs();
    int wait = -1;
    if (total > 0) {
      long long left = start + total - now;
      if (left <= 0) break;
      wait = static_cast<int>(left);
    }
    if (n > 0 && interval > 0) {
      long long left = lastByte + interval - now;
      if (left <= 0) break;
      if (wait < 0 || left < wait) wait = static_cast<int>(left);
    }
    if (wait < 0 && n > 0) break;  // no time-outs at all: return what has come
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, wait < 0 ? 1000 : wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return n > 0 ? static_cast<int>(n) : -1;
    }
    if (r == 0) continue;
    if (p.revents & POLLNVAL) {
      vanished_ = true;
      return n > 0 ? static_cast<int>(n) : -1;
    }
    ssize_t k = ::read(fd, buf + n, max - n);
    if (k > 0) {
      n += static_cast<size_t>(k);
      bytesRead_ += static_cast<uint64_t>(k);
      lastByte = MonotonicMs();
      continue;
    }
    if (k < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // A read of 0 after poll said "ready", or EIO/ENXIO: the device or its other end is gone.
    if (k == 0 || IsGoneErrno(errno)) vanished_ = true;
    return n > 0 ? static_cast<int>(n) : -1;
  }
  return static_cast<int>(n);
}

SerialPort::Ready SerialPort::WaitReadable(int wakeFd, int timeoutMs) {
  std::shared_lock use(useMu_);
  int fd = fd_.load();
  if (fd < 0) return Ready::Closed;
  pollfd p[3] = {{fd, POLLIN, 0}, {closing_.Fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  const nfds_t n = wakeFd >= 0 ? 3 : 2;
  int r;
  do {
    r = ::poll(p, n, timeoutMs < 0 ? -1 : timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return Ready::TimedOut;
  if (p[1].revents) return Ready::Closed;
  if (n == 3 && p[2].revents) return Ready::Woken;
  if (p[0].revents & POLLNVAL) {
    vanished_ = true;
    return Ready::Closed;
  }
  return Ready::Bytes;
}

int SerialPort::Write(const uint8_t* data, size_t count) {
  std::shared_lock use(useMu_);
  int fd = fd_.load();
  if (fd < 0) return -1;
  size_t done = 0;
  const long long start = MonotonicMs();
  while (done < count) {
    ssize_t k = ::write(fd, data + done, count - done);
    if (k > 0) {
      done += static_cast<size_t>(k);
      continue;
    }
    if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (MonotonicMs() - start > 2000) break;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 50);
      continue;
    }
    if (k < 0 && IsGoneErrno(errno)) vanished_ = true;
    break;
  }
  return static_cast<int>(done);
}

void SerialPort::RaiseDtrRts() {
  std::shared_lock use(useMu_);
  int fd = fd_.load();
  if (fd < 0) return;
  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  ::ioctl(fd, TIOCMBIS, &dtr);
  ::ioctl(fd, TIOCMBIS, &rts);
}

}  // namespace omt::platform
