#pragma once
// Port names that are network addresses: tcp://HOST:PORT (a raw byte stream) and
// rfc2217://HOST:PORT (telnet with serial-port control), and the sockets behind them.
#include <optional>
#include <string>

namespace omt::platform {

struct NetAddress {
  enum class Kind { Tcp, Rfc2217 };
  Kind kind = Kind::Tcp;
  std::string host;  // without the brackets of an IPv6 address
  int port = 0;
};

// True for a name written as one of the network schemes, well formed or not.
bool IsNetworkPortName(const std::string& name);
// The address in a network port name; nothing when the name is malformed. Port 0 is taken only
// when `anyPort` (a server that lets the system choose).
std::optional<NetAddress> ParseNetAddress(const std::string& name, bool anyPort = false);
std::string FormatNetAddress(const NetAddress& address);

enum class NetError { None, BadAddress, Unresolved, Refused, Unreachable, TimedOut, Other };
const char* NetErrorText(NetError error);

// A connected, non-blocking TCP socket with Nagle off, or -1 with *error set. Never takes longer
// than `timeoutMs`, name lookup included.
int ConnectTcp(const std::string& host, int port, int timeoutMs, NetError* error);
// A listening socket; *boundPort tells the port the system gave. -1 with *why on failure.
int ListenTcp(const std::string& host, int port, int* boundPort, std::string* why);

}  // namespace omt::platform
