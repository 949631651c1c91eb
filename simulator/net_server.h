#pragma once
// A simulated line served on a TCP port, the way a serial server serves a real one: one client at
// a time, its bytes carried to and from the line's pseudo-terminal. With rfc2217:// the client
// sets the line rate over telnet; bytes sent at a rate other than the one the device listens at
// are lost, as framing errors are on a real line, so a terminal that forgets a change of rate is
// not heard.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net_address.h"
#include "platform/waker.h"
#include "simulator/line_shell.h"

namespace omt::platform {
class TelnetCodec;
}

namespace omt::sim {

class NetServer {
 public:
  explicit NetServer(LineShell& line);
  ~NetServer();
  NetServer(const NetServer&) = delete;
  NetServer& operator=(const NetServer&) = delete;

  // `address` is tcp://HOST:PORT or rfc2217://HOST:PORT; port 0 lets the system choose.
  bool Start(const std::string& address, std::string* why);
  void Stop();
  // The address with the port in use.
  std::string Address() const;
  int Port() const { return address_.port; }

  // Pulls the client's connection, as a serial server that is switched off does.
  void Drop();
  bool Connected() const { return client_.load() >= 0; }
  size_t Connections() const { return connections_.load(); }
  // The rate the telnet client set; 0 before any (and always over raw TCP).
  int LineBaud() const { return lineBaud_.load(); }

 private:
  void Loop();
  void Accept();
  void Disconnect();
  bool FromClient();
  bool FromLine();
  bool SendClient(const uint8_t* data, size_t n);
  bool RateMatches() const;

  LineShell& line_;
  platform::NetAddress address_;
  platform::Waker wake_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> dropRequested_{false};
  int listen_ = -1;
  std::atomic<int> client_{-1};
  int slave_ = -1;
  std::atomic<int> lineBaud_{0};
  std::atomic<size_t> connections_{0};
  std::unique_ptr<platform::TelnetCodec> telnet_;
};

}  // namespace omt::sim
