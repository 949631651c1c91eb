#include "platform/net_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/clock.h"

namespace omt::platform {
namespace {

constexpr const char* kTcp = "tcp://";
constexpr const char* kRfc2217 = "rfc2217://";

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

struct AddrInfoFree {
  void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

// A name lookup may wait on the network for a long time; it runs on a thread of its own and is
// abandoned (left to finish alone) once the deadline passes.
AddrList Resolve(const std::string& host, int port, int flags, long long deadline, NetError* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  const std::string service = std::to_string(port);
  addrinfo* res = nullptr;
  hints.ai_flags |= AI_NUMERICHOST;
  // Numeric hosts are answered here without a thread. An empty host passes a null node, which
  // getaddrinfo answers with the wildcard address under AI_PASSIVE and loopback otherwise.
  if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &res) == 0) return AddrList(res);
  hints.ai_flags &= ~AI_NUMERICHOST;
  // The waiter and the lookup thread share this through shared_ptr, so an abandoned lookup still
  // writes into live memory. The last owner's destructor frees any result nobody took.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    addrinfo* res = nullptr;
    ~Shared() {
      if (res) ::freeaddrinfo(res);
    }
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, host, service, hints] {
    addrinfo* r = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &r);
    std::lock_guard lock(shared->mu);
    shared->rc = rc;
    shared->res = r;
    shared->done = true;
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->mu);
  const long long left = deadline - MonotonicMs();
  // A spent deadline still waits zero milliseconds, so a lookup that has already finished is
  // taken, not reported as timed out.
  if (!shared->cv.wait_for(lock, std::chrono::milliseconds(left > 0 ? left : 0), [&] { return shared->done; })) {
    *error = NetError::TimedOut;
    return nullptr;
  }
  if (shared->rc != 0 || !shared->res) {
    *error = NetError::Unresolved;
    return nullptr;
  }
  // exchange empties shared->res, so ~Shared does not free the list handed to the caller.
  return AddrList(std::exchange(shared->res, nullptr));
}

NetError ErrorOf(int e) {
  switch (e) {
    case ECONNREFUSED: return NetError::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETDOWN: return NetError::Unreachable;
    case ETIMEDOUT: return NetError::TimedOut;
    default: return NetError::Other;
  }
}

}  // namespace

bool IsNetworkPortName(const std::string& name) { return StartsWith(name, kTcp) || StartsWith(name, kRfc2217); }

std::optional<NetAddress> ParseNetAddress(const std::string& name, bool anyPort) {
  NetAddress a;
  std::string rest;
  if (StartsWith(name, kTcp)) {
    a.kind = NetAddress::Kind::Tcp;
    rest = name.substr(std::strlen(kTcp));
  } else if (StartsWith(name, kRfc2217)) {
    a.kind = NetAddress::Kind::Rfc2217;
    rest = name.substr(std::strlen(kRfc2217));
  } else {
    return std::nullopt;
  }
  size_t colon;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
    a.host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    a.host = rest.substr(0, colon);
    if (a.host.find(':') != std::string::npos) return std::nullopt;  // IPv6 wants brackets
  }
  // Hosts are 1 to 253 characters; spaces, control bytes, '/', '@', brackets and bytes from 0x7F
  // up are refused.
  if (a.host.empty() || a.host.size() > 253) return std::nullopt;
  for (char c : a.host)
    if (c <= ' ' || c == '/' || c == '@' || c == '[' || c == ']' || static_cast<unsigned char>(c) >= 0x7F)
      return std::nullopt;
  const std::string port = rest.substr(colon + 1);
  // Five digits at most keeps p within int before the range check: "99999" reaches 99999 and is
  // then refused.
  if (port.empty() || port.size() > 5) return std::nullopt;
  int p = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    p = p * 10 + (c - '0');
  }
  if (p > 65535 || (p == 0 && !anyPort)) return std::nullopt;
  a.port = p;
  return a;
}

std::string FormatNetAddress(const NetAddress& address) {
  // A host containing ':' is bracketed again, so the result parses back to the same address.
  std::string host = address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  return std::string(address.kind == NetAddress::Kind::Tcp ? kTcp : kRfc2217) + host + ":" +
         std::to_string(address.port);
}

const char* NetErrorText(NetError error) {
  switch (error) {
    case NetError::None: return "";
    case NetError::BadAddress: return "not an address: write tcp://HOST:PORT or rfc2217://HOST:PORT";
    case NetError::Unresolved: return "unknown host: the name does not resolve";
    case NetError::Refused: return "refused: nothing listens at that port";
    case NetError::Unreachable: return "unreachable: no route to that host";
    case NetError::TimedOut: return "timed out: no answer in time";
    case NetError::Other: break;
  }
  return "the connection failed";
}

int ConnectTcp(const std::string& host, int port, int timeoutMs, NetError* error) {
  NetError dummy = NetError::None;
  if (!error) error = &dummy;
  *error = NetError::None;
  // One deadline covers the lookup and every connect attempt; a zero or negative timeout makes it
  // now.
  const long long deadline = MonotonicMs() + (timeoutMs > 0 ? timeoutMs : 0);
  AddrList list = Resolve(host, port, 0, deadline, error);
  if (!list) return -1;
  // Stays Other when no socket could be created for any address.
  NetError last = NetError::Other;
  for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    int err = r == 0 ? 0 : errno;
    // On the non-blocking socket, connect normally returns EINPROGRESS. poll then waits for
    // writability with the time left, retries after EINTR, and SO_ERROR holds the outcome.
    if (r != 0 && err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      for (;;) {
        const long long left = deadline - MonotonicMs();
        if (left <= 0) {
          err = ETIMEDOUT;
          break;
        }
        const int k = ::poll(&p, 1, static_cast<int>(left));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
          err = ETIMEDOUT;
          break;
        }
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        break;
      }
    }
    if (err == 0) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    ::close(fd);
    last = ErrorOf(err);
    if (last == NetError::TimedOut) break;  // the deadline is spent
  }
  *error = last;
  return -1;
}

int ListenTcp(const std::string& host, int port, int* boundPort, std::string* why) {
  NetError error = NetError::None;
  // The lookup gets a fixed two-second budget.
  AddrList list = Resolve(host, port, AI_PASSIVE, MonotonicMs() + 2000, &error);
  if (!list) {
    if (why) *why = NetErrorText(error);
    return -1;
  }
  int lastErrno = 0;
  for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 4) == 0) {
      sockaddr_storage ss{};
      socklen_t len = sizeof ss;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
      // getsockname reports the port actually bound, which is how a request for port 0 learns the
      // one the system chose.
      if (boundPort)
        *boundPort = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                                    : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
      return fd;
    }
    lastErrno = errno;
    ::close(fd);
  }
  // lastErrno stays 0 when no socket could be created, hence the fixed message.
  if (why) *why = lastErrno ? std::strerror(lastErrno) : "no address to listen on";
  return -1;
}

}  // namespace omt::platform
