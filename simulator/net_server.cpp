/*
 * Bridges one TCP client at a time to the simulated line's pseudo-terminal, all on one background
 * thread. Start parses the address, opens the listener and launches Loop, which polls the waker
 * and the listener and, once Accept has taken a client, also the client socket and the opened line
 * end. FromClient carries client bytes to the line and FromLine carries line bytes back; with an
 * rfc2217 address both go through the telnet codec, and both discard bytes while RateMatches
 * fails. Drop and Stop reach the loop only through atomic flags and the waker, and Disconnect
 * closes the client and the line end together.
 */
#include "simulator/net_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/line_rates.h"
#include "platform/telnet.h"

namespace omt::sim {

using platform::TelnetCodec;
namespace telnet = platform::telnet;

NetServer::NetServer(LineShell& line) : line_(line) {}
// Stop joins the loop thread before any member is destroyed.
NetServer::~NetServer() { Stop(); }

bool NetServer::Start(const std::string& address, std::string* why) {
  const auto parsed = platform::ParseNetAddress(address, true);
  if (!parsed) {
    if (why) *why = platform::NetErrorText(platform::NetError::BadAddress);
    return false;
  }
  address_ = *parsed;
  int port = 0;
  // The requested port may be 0; ListenTcp reports the port actually bound through `port`.
  listen_ = platform::ListenTcp(address_.host, address_.port, &port, why);
  if (listen_ < 0) return false;
  // The bound port is kept so that Address and Port report it, for example a chosen port in place
  // of a requested 0.
  address_.port = port;
  // This is set before the thread starts; otherwise Loop would see false and return at once.
  running_ = true;
  thread_ = std::thread(&NetServer::Loop, this);
  return true;
}

void NetServer::Stop() {
  // The order matters: clear the flag, wake the poll, then join. Only after that are the
  // descriptors closed, so the loop thread never polls or uses one that is being closed.
  running_ = false;
  wake_.Wake();
  if (thread_.joinable()) thread_.join();
  Disconnect();
  if (listen_ >= 0) ::close(listen_);
  listen_ = -1;
}

std::string NetServer::Address() const { return platform::FormatNetAddress(address_); }

void NetServer::Drop() {
  // The loop thread does the Disconnect itself at the top of its next pass, so descriptors are
  // closed only on that thread.
  dropRequested_ = true;
  wake_.Wake();
}

bool NetServer::RateMatches() const {
  const int device = line_.Current().Baud();
  const int client = lineBaud_.load();
  // A rate of zero or less on either side counts as a match. lineBaud_ stays 0 until a telnet
  // SetBaud arrives, so raw TCP always passes. With the device at 9600 and the client at 19200
  // this is false, and bytes in both directions are discarded.
  return device <= 0 || client <= 0 || device == client;
}

void NetServer::Accept() {
  // The connection is accepted even when a client is already present, so that the surplus one is
  // taken off the queue and closed.
  const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (client_.load() >= 0) {
    ::close(fd);  // one client at a time
    return;
  }
  // The line end the terminal would open, raw, so the bytes pass untouched.
  slave_ = ::open(line_.PortPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) {
    ::close(fd);
    return;
  }
  // Raw mode is set only when the current attributes can be read; otherwise the line end is used
  // as it is.
  termios tio{};
  if (::tcgetattr(slave_, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
  }
  // A client that stops reading must not hold the server for ever; a reply's pieces go at once,
  // as they leave a serial line, not held back to be joined.
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The rate and codec are reset for each connection, so nothing from the previous client carries
  // over.
  lineBaud_ = 0;
  telnet_.reset();
  if (address_.kind == platform::NetAddress::Kind::Rfc2217) {
    telnet_ = std::make_unique<TelnetCodec>(TelnetCodec::Role::Server);
    // The handler settles each com-port command. A rate change is applied to the line end, the
    // framing is fixed at 8N1, and other commands return their value unchanged.
    telnet_->SetComPortHandler([this](const TelnetCodec::ComPortCommand& c) -> uint32_t {
      switch (c.command) {
        case telnet::kSetBaud: {
          const int baud = static_cast<int>(c.value);
          const speed_t speed = platform::SpeedFor(baud);
          // A zero rate, or one that SpeedFor maps to B0, leaves the line as it is and returns the
          // rate in force (0 if none has been set).
          if (c.value == 0 || speed == B0) return static_cast<uint32_t>(lineBaud_.load());
          termios t{};
          if (::tcgetattr(slave_, &t) == 0) {
            ::cfsetispeed(&t, speed);
            ::cfsetospeed(&t, speed);
            ::tcsetattr(slave_, TCSANOW, &t);
          }
          // The rate is recorded even if the attributes could not be read, so RateMatches compares
          // against what the client asked for.
          lineBaud_ = baud;
          return c.value;
        }
        case telnet::kSetDataSize: return 8;
        case telnet::kSetParity: return telnet::kParityNone;
        case telnet::kSetStopSize: return telnet::kStopOne;
        case telnet::kPurgeData:
          // Only a receive or both-ways purge flushes the line end's input; a transmit purge is
          // only echoed.
          if (c.value == telnet::kPurgeReceive || c.value == telnet::kPurgeBoth) ::tcflush(slave_, TCIFLUSH);
          return c.value;
        default: return c.value;
      }
    });
    const auto hello = telnet_->Greeting();
    // client_ must be set before the greeting, because SendClient sends to whatever client_ holds.
    client_ = fd;
    SendClient(hello.data(), hello.size());
  } else {
    client_ = fd;
  }
  // Only connections that were actually taken on are counted.
  ++connections_;
}

void NetServer::Disconnect() {
  // The exchange makes Connected false as soon as the socket is taken, and lets only one caller
  // close it.
  const int fd = client_.exchange(-1);
  if (fd >= 0) ::close(fd);
  if (slave_ >= 0) ::close(slave_);
  slave_ = -1;
  telnet_.reset();
}

bool NetServer::SendClient(const uint8_t* data, size_t n) {
  const int fd = client_.load();
  size_t done = 0;
  while (done < n) {
    // MSG_NOSIGNAL turns a hung-up peer into an error return instead of SIGPIPE. The one-second
    // SO_SNDTIMEO set in Accept ends a blocked send with an error, and this returns false.
    const ssize_t k = ::send(fd, data + done, n - done, MSG_NOSIGNAL);
    if (k > 0) {
      done += static_cast<size_t>(k);
    } else if (k < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

bool NetServer::FromClient() {
  uint8_t raw[1024];
  const ssize_t k = ::recv(client_.load(), raw, sizeof raw, 0);
  // An interrupted or empty non-blocking read keeps the connection open; an orderly close (0) or
  // any other error ends it.
  if (k < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (k <= 0) return false;
  std::vector<uint8_t> data, replies;
  if (telnet_) {
    // The codec separates line data from negotiation. Its replies go back before the data is
    // written, and a failed reply ends the connection.
    telnet_->Feed({raw, static_cast<size_t>(k)}, data, replies);
    if (!replies.empty() && !SendClient(replies.data(), replies.size())) return false;
  } else {
    data.assign(raw, raw + k);
  }
  // At a mismatched rate the data is dropped, as a real line would garble it.
  if (data.empty() || !RateMatches()) return true;
  size_t done = 0;
  // The write is tried at most 200 times, waiting up to 10 ms each time the line end is full, so
  // about two seconds at most. After that, or on a hard write error, the rest is dropped but the
  // connection is kept.
  for (int tries = 0; done < data.size() && tries < 200; ++tries) {
    const ssize_t w = ::write(slave_, data.data() + done, data.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
      break;
    } else {
      pollfd p{slave_, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }
  return true;
}

bool NetServer::FromLine() {
  uint8_t raw[1024];
  const ssize_t k = ::read(slave_, raw, sizeof raw);
  if (k < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (k <= 0) return false;  // the line is gone: so is the connection
  if (!RateMatches()) return true;
  if (!telnet_) return SendClient(raw, static_cast<size_t>(k));
  std::vector<uint8_t> wire;
  // Line bytes are escaped for the telnet stream before they are sent.
  TelnetCodec::Escape({raw, static_cast<size_t>(k)}, wire);
  return SendClient(wire.data(), wire.size());
}

void NetServer::Loop() {
  while (running_) {
    if (dropRequested_.exchange(false)) Disconnect();
    const int client = client_.load();
    pollfd p[4] = {{wake_.Fd(), POLLIN, 0}, {listen_, POLLIN, 0}, {client, POLLIN, 0}, {slave_, POLLIN, 0}};
    // Without a client only the waker and the listener are polled; the last two entries are
    // ignored.
    const nfds_t n = client >= 0 ? 4 : 2;
    const int r = ::poll(p, n, -1);
    // A poll error other than EINTR ends the loop thread while running_ is still true.
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    // The waker is drained so that it does not keep poll returning.
    if (p[0].revents) wake_.Drain();
    // The client's goodbye first: a client that hung up just as a new one knocked must not
    // get the new one turned away as a second client.
    if (n == 4) {
      bool ok = true;
      if (p[2].revents & (POLLIN | POLLHUP | POLLERR)) ok = FromClient();
      // The line end is read only if the client side is still good.
      if (ok && (p[3].revents & (POLLIN | POLLHUP | POLLERR))) ok = FromLine();
      if (!ok) Disconnect();
    }
    // Accepting comes after the client's I/O, so a client that has just gone is disconnected
    // first.
    if (p[1].revents & POLLIN) Accept();
  }
}

}  // namespace omt::sim
