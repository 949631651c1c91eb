/*
 * Drives one serial line: a local tty device, or a TCP connection to a serial server that is
 * either raw or speaks telnet with serial-port control. Open picks the kind from the name and
 * stores the descriptor in fd_. Every other call loads fd_ under a shared lock on useMu_, while
 * Open and Close take that lock exclusively, so a descriptor is closed only once no call is using
 * it. On telnet lines, reads pass raw bytes through Decode, which feeds the TelnetCodec under
 * telnetMu_ and sends its answers through SendTelnet; data writes and those answers share
 * writeMu_, so their bytes never interleave. Failures that mean the line is gone set vanished_.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/line_rates.h"
#include "platform/net_address.h"
#include "platform/telnet.h"

namespace omt::platform {
namespace {

// Errors after which the line or connection cannot be used again. Read and WriteFd set vanished_
// on these; any other error only fails the call.
bool IsGoneErrno(int e) {
  return e == EIO || e == ENXIO || e == ENODEV || e == EBADF || e == ECONNRESET || e == EPIPE || e == ETIMEDOUT ||
         e == ENOTCONN || e == EHOSTUNREACH || e == ENETUNREACH;
}

// Network failures map one to one onto open errors. NetError::Other, and any value outside the
// listed ones, becomes OpenError::Other.
SerialPort::OpenError OpenErrorOf(NetError e) {
  switch (e) {
    case NetError::None: return SerialPort::OpenError::None;
    case NetError::BadAddress: return SerialPort::OpenError::BadAddress;
    case NetError::Unresolved: return SerialPort::OpenError::Unresolved;
    case NetError::Refused: return SerialPort::OpenError::Refused;
    case NetError::Unreachable: return SerialPort::OpenError::Unreachable;
    case NetError::TimedOut: return SerialPort::OpenError::TimedOut;
    case NetError::Other: break;
  }
  return SerialPort::OpenError::Other;
}

// A server that holds small writes back until the last is acknowledged (Nagle) would hold every
// reply that follows a telnet answer for the length of a delayed acknowledgement: the terminal
// acknowledges at once instead. The kernel leaves this mode on its own, so it is asked after
// every read.
void AckAtOnce(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

// A serial server holds what it received for the terminal; at most this much is kept while the
// options are agreed.
constexpr size_t kMaxEarly = 4096;

}  // namespace

SerialPort::SerialPort() = default;
SerialPort::~SerialPort() { Close(); }

// SpeedFor answers B0 for a rate it has no termios speed for, which is the same test SetBaud uses
// to refuse a rate.
bool SerialPort::IsSupportedBaud(int baud) { return SpeedFor(baud) != B0; }

bool SerialPort::Open(const std::string& path, OpenError* error, int connectMs) {
  // Each failure closes whatever descriptor was opened so far (-1 when none) and reports its
  // reason through error, which may be null.
  auto fail = [&](OpenError e, int fd) {
    if (fd >= 0) ::close(fd);
    if (error) *error = e;
    return false;
  };
  // Close runs before useMu_ is taken because Close takes the same lock exclusively itself, and
  // one thread cannot lock a std::shared_mutex twice.
  Close();
  if (IsNetworkPortName(path)) return OpenNetwork(path, error, connectMs);
  std::unique_lock use(useMu_);
  kind_ = Kind::Device;
  // O_NONBLOCK keeps open from waiting on the modem lines. The descriptor stays non-blocking
  // afterwards, so Read and WriteFd wait with poll and retry on EAGAIN.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENXIO || errno == ENODEV) return fail(OpenError::NotFound, -1);
    if (errno == EACCES || errno == EPERM) return fail(OpenError::NoAccess, -1);
    if (errno == EBUSY) return fail(OpenError::Busy, -1);
    return fail(OpenError::Other, -1);
  }
  termios tio{};
  // tcgetattr fails on anything that is not a terminal, so a path naming a regular file or a
  // socket is refused here.
  if (::tcgetattr(fd, &tio) != 0) return fail(OpenError::NotSerial, fd);
  // TIOCEXCL does not stop root, so an advisory lock keeps two programs (or two of our own
  // ports) from sharing one line.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(OpenError::Busy, fd);
  ::ioctl(fd, TIOCEXCL);
  // The object takes on the path and descriptor only now, with the line locked. A failed open
  // leaves fd_ at -1, as the Close above set it.
  path_ = path;
  vanished_ = false;
  fd_ = fd;
  if (error) *error = OpenError::None;
  return true;
}

bool SerialPort::OpenNetwork(const std::string& name, OpenError* error, int connectMs) {
  auto fail = [&](OpenError e, int fd) {
    if (fd >= 0) ::close(fd);
    if (error) *error = e;
    return false;
  };
  const auto address = ParseNetAddress(name);
  if (!address) return fail(OpenError::BadAddress, -1);
  // One deadline covers both the TCP connect and the telnet negotiation: a connect that took 1000
  // of 3000 ms leaves 2000 ms for the server to agree.
  const long long deadline = MonotonicMs() + connectMs;
  NetError netError = NetError::None;
  const int fd = ConnectTcp(address->host, address->port, connectMs, &netError);
  if (fd < 0) return fail(OpenErrorOf(netError), -1);
  std::unique_lock use(useMu_);
  // The kind is set under the exclusive lock, before fd_ makes the line visible to other calls.
  kind_ = address->kind == NetAddress::Kind::Tcp ? Kind::Tcp : Kind::Rfc2217;
  std::unique_ptr<TelnetCodec> codec;
  std::vector<uint8_t> early;
  if (address->kind == NetAddress::Kind::Rfc2217) {
    // The server must take serial-port control before the line can be set; what it sends
    // meanwhile is kept for the first read.
    codec = std::make_unique<TelnetCodec>(TelnetCodec::Role::Client);
    // The greeting offers binary mode, suppress-go-ahead and serial-port control; the loop below
    // then waits for the server's answer to the last of these.
    if (!SendTelnet(fd, codec->Greeting())) return fail(OpenError::Other, fd);
    std::vector<uint8_t> replies;
    uint8_t raw[512];
    while (!codec->ComPortAgreed()) {
      if (codec->ComPortRefused()) return fail(OpenError::NoPortControl, fd);
      const long long left = deadline - MonotonicMs();
      if (left <= 0) return fail(OpenError::TimedOut, fd);
      pollfd p{fd, POLLIN, 0};
      // The poll waits at most the time left. A zero return goes back to the deadline check, which
      // then fails with TimedOut.
      const int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;
      const ssize_t k = ::read(fd, raw, sizeof raw);
      if (k < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // A read of 0 means the server hung up during the greeting.
      if (k <= 0) return fail(OpenError::ClosedByServer, fd);
      std::vector<uint8_t> data;
      replies.clear();
      codec->Feed({raw, static_cast<size_t>(k)}, data, replies);
      if (!replies.empty() && !SendTelnet(fd, replies)) return fail(OpenError::Other, fd);
      // early never grows beyond kMaxEarly, so the subtraction cannot wrap: with 4000 bytes held
      // and 200 decoded, only 96 are kept and the rest are dropped.
      early.insert(early.end(), data.begin(), data.begin() + std::min(data.size(), kMaxEarly - early.size()));
    }
  }
  {
    // The codec and the early bytes are published under telnetMu_, the lock Read, Purge and Decode
    // take for them. For a Tcp line both are empty.
    std::lock_guard lock(telnetMu_);
    telnet_ = std::move(codec);
    early_ = std::move(early);
  }
  // A network line has no rate until SetBaud records one, so Baud reports 0 until then.
  netBaud_ = 0;
  path_ = name;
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
    case OpenError::BadAddress: return NetErrorText(NetError::BadAddress);
    case OpenError::Unresolved: return NetErrorText(NetError::Unresolved);
    case OpenError::Refused: return NetErrorText(NetError::Refused);
    case OpenError::Unreachable: return NetErrorText(NetError::Unreachable);
    case OpenError::TimedOut: return NetErrorText(NetError::TimedOut);
    case OpenError::NoPortControl: return "the server refuses serial-port control";
    case OpenError::ClosedByServer: return "the server closed the connection (serving another client?)";
    case OpenError::Other: break;
  }
  return "it cannot be opened";
}

void SerialPort::Close() {
  // Wake comes before the exclusive lock. A WaitReadable in progress holds useMu_ shared and
  // returns Closed once it sees closing_, so Close does not sit out its whole time-out. Drain then
  // runs under the lock, before any later wait can start.
  closing_.Wake();
  std::unique_lock use(useMu_);
  closing_.Drain();
  int fd = fd_.exchange(-1);
  if (fd >= 0) {
    if (kind_.load() == Kind::Device) {
      ::ioctl(fd, TIOCNXCL);
      ::flock(fd, LOCK_UN);
    }
    ::close(fd);
  }
  // The codec goes away with the descriptor, so a later network open negotiates from a fresh state
  // and never returns early bytes of the old connection.
  std::lock_guard lock(telnetMu_);
  telnet_.reset();
  early_.clear();
}

// settingsMu_ keeps SetBaud and Baud apart so that a reading never sees a half-applied change.
// useMu_ is only shared, so this runs alongside reads and writes.
bool SerialPort::SetBaud(int baud) {
  std::shared_lock use(useMu_);
  std::lock_guard lock(settingsMu_);
  int fd = fd_.load();
  speed_t speed = SpeedFor(baud);
  if (fd < 0 || speed == B0) return false;
  if (kind_.load() != Kind::Device) {
    // A raw stream runs at whatever rate the server was set to; only the telnet side can tell it.
    if (kind_.load() == Kind::Rfc2217) {
      std::vector<uint8_t> cmd;
      {
        std::lock_guard lock(telnetMu_);
        if (!telnet_) return false;
        // Four commands go out in one write: the remote rate plus 8N1 framing, matching what the
        // device branch sets below.
        for (auto [c, v] : {std::pair<uint8_t, uint32_t>{telnet::kSetBaud, static_cast<uint32_t>(baud)},
                            {telnet::kSetDataSize, 8},
                            {telnet::kSetParity, telnet::kParityNone},
                            {telnet::kSetStopSize, telnet::kStopOne}}) {
          const auto one = telnet_->Command(c, v);
          cmd.insert(cmd.end(), one.begin(), one.end());
        }
      }
      // netBaud_ changes only after the commands were written in full. A Tcp line records the rate
      // without sending anything.
      if (!SendTelnet(fd, cmd)) return false;
    }
    netBaud_ = baud;
    return true;
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return false;
  // All input processing is switched off: no break or parity marking, no CR/LF translation, no
  // software flow control and no stripping to 7 bits, so every byte arrives as sent.
  tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | INPCK);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  // CLOCAL ignores the modem status lines and CREAD turns the receiver on; hardware flow control
  // was cleared on the line above.
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  // VMIN 0 and VTIME 0 make read return at once with whatever is there, because Read does its own
  // waiting with poll.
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
  // A network line reports the rate last given to SetBaud, not one read back from the server.
  if (fd >= 0 && kind_.load() != Kind::Device) return netBaud_.load();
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
  if (kind_.load() != Kind::Device) {
    if (transmit) {
      // Until every byte has left this host, within the write's patience. Bytes sent and not yet
      // acknowledged do not count: the peer may hold its acknowledgement back for tens of ms.
      const long long start = MonotonicMs();
      // SIOCOUTQNSD counts bytes queued but not yet sent. The loop checks it every millisecond and
      // stops at 2000 ms even if some bytes remain.
      int unsent = 0;
      while (::ioctl(fd, SIOCOUTQNSD, &unsent) == 0 && unsent > 0 && MonotonicMs() - start < 2000) SleepMs(1);
    }
    if (receive) {
      if (kind_.load() == Kind::Rfc2217) {
        std::vector<uint8_t> cmd;
        {
          std::lock_guard lock(telnetMu_);
          // The server is asked to purge its receive buffer. With no codec, cmd stays empty and
          // SendTelnet returns true.
          if (telnet_) cmd = telnet_->Command(telnet::kPurgeData, telnet::kPurgeReceive);
        }
        ok = SendTelnet(fd, cmd);
      }
      // What has come so far is thrown away; the telnet commands among it are still answered.
      uint8_t raw[512], data[512];
      for (;;) {
        // MSG_DONTWAIT drains only what has already arrived; the loop ends at the first empty or
        // failed recv.
        const ssize_t k = ::recv(fd, raw, sizeof raw, MSG_DONTWAIT);
        if (k <= 0) break;
        AckAtOnce(fd);
        // Decode answers any telnet commands and writes the data into data, which is then dropped;
        // both buffers are 512 bytes, so the decoded data always fits.
        Decode(fd, raw, static_cast<size_t>(k), data);
      }
      std::lock_guard lock(telnetMu_);
      // Bytes kept from the negotiation are unread input too.
      early_.clear();
    }
    return ok;
  }
  if (transmit) {
    int r;
    do {
      // tcdrain returns once every written byte has been transmitted; it is retried when a signal
      // cuts it short.
      r = ::tcdrain(fd);
    } while (r != 0 && errno == EINTR);
    ok = r == 0;
  }
  // TCIFLUSH discards received input only. Both steps must succeed for the result to be true.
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
  // Bytes from the negotiation come first. When there were any, the gap timer starts from the call
  // itself.
  if (kind_.load() == Kind::Rfc2217) {
    std::lock_guard lock(telnetMu_);
    n = std::min(max, early_.size());
    std::copy(early_.begin(), early_.begin() + static_cast<long>(n), buf);
    early_.erase(early_.begin(), early_.begin() + static_cast<long>(n));
    if (n > 0) lastByte = start;
  }
  // With the defaults of 50 and 500 ms, the first byte may take up to 500 ms. After that, each
  // poll waits the smaller of 50 ms from the last byte and what is left of the 500, so a 50 ms gap
  // or the 500 ms mark ends the read. A zero turns that limit off.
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
    // A wait of -1 means no limit applies yet. The poll then lasts 1000 ms at a time, and the loop
    // keeps going round until bytes come.
    int r = ::poll(&p, 1, wait < 0 ? 1000 : wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return n > 0 ? static_cast<int>(n) : -1;
    }
    if (r == 0) continue;
    // POLLNVAL means fd is no longer an open descriptor, which counts as a vanished port.
    if (p.revents & POLLNVAL) {
      vanished_ = true;
      return n > 0 ? static_cast<int>(n) : -1;
    }
    ssize_t k;
    if (kind_.load() == Kind::Rfc2217) {
      uint8_t raw[512];
      // At most max - n raw bytes are read. Decoding only ever removes bytes, so the data fits in
      // what is left of buf.
      k = ::read(fd, raw, std::min(sizeof raw, max - n));
      if (k > 0) AckAtOnce(fd);
      // Telnet commands alone are no bytes of the line: the wait goes on.
      if (k > 0) {
        k = static_cast<ssize_t>(Decode(fd, raw, static_cast<size_t>(k), buf + n));
        if (k == 0) continue;
      }
    } else {
      k = ::read(fd, buf + n, max - n);
      if (k > 0 && kind_.load() == Kind::Tcp) AckAtOnce(fd);
    }
    if (k > 0) {
      n += static_cast<size_t>(k);
      // bytesRead_ counts data bytes after telnet decoding; neither Open nor Close resets it.
      bytesRead_ += static_cast<uint64_t>(k);
      lastByte = MonotonicMs();
      continue;
    }
    if (k < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // A read of 0 after poll said "ready", or EIO/ENXIO: the device or its other end is gone.
    if (k == 0 || IsGoneErrno(errno)) vanished_ = true;
    // Bytes already read are returned ahead of the failure; vanished_ stays set for the caller to
    // check.
    return n > 0 ? static_cast<int>(n) : -1;
  }
  return static_cast<int>(n);
}

SerialPort::Ready SerialPort::WaitReadable(int wakeFd, int timeoutMs) {
  std::shared_lock use(useMu_);
  int fd = fd_.load();
  if (fd < 0) return Ready::Closed;
  // Slot 1 is the closing waker and slot 2 the caller's. When wakeFd is negative, only the first
  // two slots are polled.
  pollfd p[3] = {{fd, POLLIN, 0}, {closing_.Fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  const nfds_t n = wakeFd >= 0 ? 3 : 2;
  int r;
  do {
    r = ::poll(p, n, timeoutMs < 0 ? -1 : timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return Ready::TimedOut;
  // A close is checked before the caller's wake and before the line, so it wins when several are
  // ready at once.
  if (p[1].revents) return Ready::Closed;
  if (n == 3 && p[2].revents) return Ready::Woken;
  if (p[0].revents & POLLNVAL) {
    vanished_ = true;
    return Ready::Closed;
  }
  // Any other event on the line, POLLERR and POLLHUP included, reports Bytes, so that Read meets
  // the failure itself.
  return Ready::Bytes;
}

int SerialPort::Write(const uint8_t* data, size_t count) {
  std::shared_lock use(useMu_);
  int fd = fd_.load();
  if (fd < 0) return -1;
  // Device writes skip writeMu_, since no telnet answers share a device's stream.
  if (kind_.load() == Kind::Device) return WriteFd(fd, data, count);
  std::lock_guard lock(writeMu_);
  if (kind_.load() == Kind::Tcp) return WriteFd(fd, data, count);
  std::vector<uint8_t> wire;
  wire.reserve(count + 8);
  // Every 0xFF byte is doubled, so the wire form can be longer than count; eight spare bytes cover
  // a few doublings without the vector regrowing.
  TelnetCodec::Escape({data, count}, wire);
  const int sent = WriteFd(fd, wire.data(), wire.size());
  if (sent == static_cast<int>(wire.size())) return static_cast<int>(count);
  // The data bytes whose whole encoding went out.
  size_t used = 0, whole = 0;
  // The result counts data bytes, not wire bytes. For data 41 FF 42 the wire is 41 FF FF 42; if
  // only 2 of those 4 went out, 41 is whole but FF is not, so 1 is returned.
  for (size_t i = 0; i < count; ++i) {
    used += data[i] == telnet::kIac ? 2 : 1;
    if (used > static_cast<size_t>(std::max(sent, 0))) break;
    whole = i + 1;
  }
  return static_cast<int>(whole);
}

// Empty answers succeed without touching the line. Anything else counts as sent only if every byte
// went out.
bool SerialPort::SendTelnet(int fd, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return true;
  std::lock_guard lock(writeMu_);
  return WriteFd(fd, bytes.data(), bytes.size()) == static_cast<int>(bytes.size());
}

// The codec runs under telnetMu_, but its answers are sent after that lock is released, because
// sending takes writeMu_ and may wait up to two seconds. out must have room for n bytes, since
// decoded data is never longer than the raw input.
size_t SerialPort::Decode(int fd, const uint8_t* raw, size_t n, uint8_t* out) {
  std::vector<uint8_t> data, replies;
  {
    std::lock_guard lock(telnetMu_);
    if (!telnet_) return 0;
    telnet_->Feed({raw, n}, data, replies);
  }
  SendTelnet(fd, replies);
  std::copy(data.begin(), data.end(), out);
  return data.size();
}

int SerialPort::WriteFd(int fd, const uint8_t* data, size_t count) {
  const bool isSocket = kind_.load() != Kind::Device;
  size_t done = 0;
  const long long start = MonotonicMs();
  while (done < count) {
    // A peer that hung up must not raise SIGPIPE in the terminal.
    ssize_t k = isSocket ? ::send(fd, data + done, count - done, MSG_NOSIGNAL) : ::write(fd, data + done, count - done);
    if (k > 0) {
      done += static_cast<size_t>(k);
      continue;
    }
    // A full send buffer is waited out in polls of at most 50 ms. Once 2000 ms have passed since
    // the start, the write stops and returns what went out.
    if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (MonotonicMs() - start > 2000) break;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 50);
      continue;
    }
    // An error that means the line is gone marks it vanished; any other error only ends the write.
    if (k < 0 && IsGoneErrno(errno)) vanished_ = true;
    break;
  }
  return static_cast<int>(done);
}

void SerialPort::RaiseDtrRts() {
  std::shared_lock use(useMu_);
  int fd = fd_.load();
  // A raw TCP stream has no way to reach the remote modem lines, so nothing is done.
  if (fd < 0 || kind_.load() == Kind::Tcp) return;
  if (kind_.load() == Kind::Rfc2217) {
    std::vector<uint8_t> cmd;
    {
      std::lock_guard lock(telnetMu_);
      if (!telnet_) return;
      // Both lines are raised in a single write to the server.
      cmd = telnet_->Command(telnet::kSetControl, telnet::kControlDtrOn);
      const auto rts = telnet_->Command(telnet::kSetControl, telnet::kControlRtsOn);
      cmd.insert(cmd.end(), rts.begin(), rts.end());
    }
    SendTelnet(fd, cmd);
    return;
  }
  // TIOCMBIS sets only the named modem bits and leaves the others as they are. Its result is
  // ignored.
  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  ::ioctl(fd, TIOCMBIS, &dtr);
  ::ioctl(fd, TIOCMBIS, &rts);
}

}  // namespace omt::platform
