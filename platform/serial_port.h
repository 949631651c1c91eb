#pragma once
// A serial port opened the way the terminal expects: exclusive, raw 8N1, and reads that end on a
// gap between bytes or on a total time-out (the model the protocol code was written for). Safe for
// one reader and one writer thread at a time; settings calls may come from any.
// The name picks the line: a device path, tcp://HOST:PORT (a serial server's raw byte stream) or
// rfc2217://HOST:PORT (telnet with serial-port control: line settings and purges reach the remote
// port). A dropped connection is a vanished port.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/waker.h"

namespace omt::platform {

class TelnetCodec;

class SerialPort {
 public:
  enum class OpenError {
    None,
    NotFound,
    Busy,
    NoAccess,
    NotSerial,
    Other,
    // Network addresses.
    BadAddress,
    Unresolved,
    Refused,
    Unreachable,
    TimedOut,
    NoPortControl,
    ClosedByServer,  // during the telnet greeting: a server busy with another client does this
  };
  enum class Kind { Device, Tcp, Rfc2217 };
  static constexpr int kDefaultConnectMs = 3000;

  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Exclusive open of a device, or a connection to a network address that gives up after
  // `connectMs`. Returns false and sets *error on failure.
  bool Open(const std::string& path, OpenError* error = nullptr, int connectMs = kDefaultConnectMs);
  // Why an open failed, in words for the operator ("busy: another program holds it").
  static const char* OpenErrorText(OpenError error);
  void Close();
  bool IsOpen() const { return fd_.load() >= 0; }
  const std::string& Path() const { return path_; }
  Kind LineKind() const { return kind_.load(); }

  // Raw mode, 8 data bits, no parity, one stop bit, NUL bytes kept. Unknown rates fail.
  bool SetBaud(int baud);
  int Baud() const;
  // `transmit` waits until what was written has left (nothing written is ever thrown away);
  // `receive` throws away what came in and was not read.
  bool Purge(bool transmit, bool receive);
  void SetTimeouts(int intervalMs, int totalMs);
  // Reads up to `max` bytes. Returns the count (0 when the time-out passed with nothing),
  // or -1 on failure. Vanished() tells whether the failure means the device is gone.
  int Read(uint8_t* buf, size_t max);
  // Waits until bytes can be read (or the line reports a failure Read will see), `wakeFd`
  // becomes readable, or `timeoutMs` passes (negative: no limit). Closing the port from another
  // thread ends the wait.
  enum class Ready { Bytes, Woken, TimedOut, Closed };
  Ready WaitReadable(int wakeFd, int timeoutMs);
  // Writes everything or gives up after a couple of seconds of a blocked line.
  int Write(const uint8_t* data, size_t count);
  // Pseudo-terminals refuse modem lines; that is not an error for the callers.
  void RaiseDtrRts();
  bool Vanished() const { return vanished_.load(); }
  // Every byte read from any device this object has opened: tells "nothing came back" apart.
  uint64_t BytesRead() const { return bytesRead_.load(); }

  static bool IsSupportedBaud(int baud);

 private:
  bool OpenNetwork(const std::string& name, OpenError* error, int connectMs);
  int WriteFd(int fd, const uint8_t* data, size_t count);
  bool SendTelnet(int fd, const std::vector<uint8_t>& bytes);
  // Network reads: raw bytes in, data out; telnet answers go back at once.
  size_t Decode(int fd, const uint8_t* raw, size_t n, uint8_t* out);

  std::atomic<int> fd_{-1};
  std::string path_;
  std::atomic<int> intervalMs_{50};
  std::atomic<int> totalMs_{500};
  std::atomic<bool> vanished_{false};
  std::atomic<uint64_t> bytesRead_{0};
  // Raised by Close so that a wait in progress lets go of the descriptor.
  Waker closing_;
  mutable std::mutex settingsMu_;
  // Open and Close wait for reads and writes in progress, so a descriptor is never reused
  // under a thread that is still using it.
  mutable std::shared_mutex useMu_;

  std::atomic<Kind> kind_{Kind::Device};
  std::atomic<int> netBaud_{0};
  // The telnet decoder and the order of whole writes on a network line.
  std::mutex telnetMu_;
  std::mutex writeMu_;
  std::unique_ptr<TelnetCodec> telnet_;
  std::vector<uint8_t> early_;  // data that came while the options were agreed
};

}  // namespace omt::platform
