#pragma once
// A serial line as the exchanges that read their own replies use it: the boot-loader download,
// the module tools, the SMS link, the board's text commands. The terminal's port (through the
// link's lease), the in-memory lines of the tests and the simulator's lines implement it.
#include <cstddef>
#include <cstdint>
#include <span>

namespace omt::platform {

class SerialPort;

class BytePort {
 public:
  virtual ~BytePort() = default;
  // True once every byte was handed to the line.
  virtual bool Write(std::span<const uint8_t> bytes) = 0;
  // Up to `max` bytes with the time-outs last set: returns once `max` arrived, once the interval
  // passed after a byte, or once the total passed since the call. 0 when nothing came, -1 when
  // the line failed.
  virtual int Read(uint8_t* buf, size_t max) = 0;
  virtual void SetTimeouts(int intervalMs, int totalMs) = 0;
  // `transmit`: waits until what was written has left the line; it is never thrown away, since a
  // frame not yet answered is still owed to the other end. `receive`: throws away what was
  // received and not yet read.
  virtual void Purge(bool transmit, bool receive) = 0;
  // Changes only the line rate; false when the line refused it.
  virtual bool SetBaud(int) { return true; }
  virtual void RaiseDtrRts() {}
  // The device behind the line is gone (an unplugged adapter), or the line was taken away.
  virtual bool Lost() const { return false; }

  bool Write(const uint8_t* data, size_t count) { return Write(std::span<const uint8_t>(data, count)); }
};

// One read with time-outs of its own (they stay set afterwards); 0 when nothing came or the line
// failed.
size_t ReadWithin(BytePort& port, uint8_t* buf, size_t max, int intervalMs, int totalMs);

// An open serial port. Opening and closing stay with its owner.
class SerialBytePort : public BytePort {
 public:
  explicit SerialBytePort(SerialPort& port) : port_(port) {}
  bool Write(std::span<const uint8_t> bytes) override;
  int Read(uint8_t* buf, size_t max) override;
  void SetTimeouts(int intervalMs, int totalMs) override;
  void Purge(bool transmit, bool receive) override;
  bool SetBaud(int baud) override;
  void RaiseDtrRts() override;
  bool Lost() const override;
  using BytePort::Write;

 private:
  SerialPort& port_;
};

}  // namespace omt::platform
