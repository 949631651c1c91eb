#pragma once
// The line a simulated device sits on: a pseudo-terminal the terminal opens like any serial port,
// a thread that moves the bytes, pacing at a baud rate, faults a test chooses, and a recording of
// the traffic. The device behind it can change while the line stays (Switch, or a device's own
// hand-over).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pty.h"
#include "platform/waker.h"
#include "simulator/device.h"

namespace omt::sim {

class LineShell {
 public:
  struct Options {
    int baud = 0;         // pace what the device sends at this rate when it names none; 0: as fast as the pty goes
    bool record = false;  // keep every chunk each way (tests); a long demo keeps nothing
    int idleMs = 10;      // the device's clock moves on at least this often; a fleet of boards wakes less
  };
  struct Chunk {
    bool fromTerminal = false;
    int64_t atUs = 0;
    Bytes bytes;
  };

  LineShell(Device& device, Options options);
  explicit LineShell(Device& device) : LineShell(device, Options{}) {}
  ~LineShell();
  LineShell(const LineShell&) = delete;
  LineShell& operator=(const LineShell&) = delete;

  bool Start();
  void Stop();
  // Closes the line, like a pulled adapter.
  void Vanish();
  bool Ok() const { return pty_.Ok(); }
  const std::string& PortPath() const { return pty_.SlavePath(); }

  // Puts another behaviour on the same line; it takes the next byte.
  void Switch(Device& next);
  Device& Current() const;
  // The device's owner made it speak from another thread: send without waiting for the next poll.
  void Wake() { wake_.Wake(); }

  // Faults of the replies (messages marked faultable).
  std::atomic<bool> silent{false};           // nothing is sent at all
  std::atomic<int> dropEvery{0};             // every n-th reply is lost
  std::atomic<int> corruptEvery{0};          // every n-th reply has a bit flipped in its middle
  std::atomic<int> delayMs{0};               // each reply is held this long
  std::atomic<int> dropAt{0};                // only the n-th reply is lost
  std::atomic<int> corruptAt{0};             // only the n-th reply has a bit flipped
  std::atomic<int> garbage{0};               // this many noise bytes go out before each reply
  std::atomic<bool> faultText{false};        // the faults above apply to text answers too
  std::atomic<bool> vanishOnRequest{false};  // the line goes away when the terminal next writes

  // Bytes that crossed the line each way.
  size_t BytesIn() const { return bytesIn_.load(); }
  size_t BytesOut() const { return bytesOut_.load(); }
  std::vector<Chunk> Recording() const;
  // Passes the shell's thread has completed; what a device was fed before one began has been
  // answered (or dropped) by the end of it.
  size_t Rounds() const { return rounds_.load(); }

  // Microseconds on the shell's clock (the devices' clock).
  static int64_t NowUs();

 private:
  void Loop();
  void Deliver(Message m);
  void Write(const Bytes& bytes, int baud);
  void Record(bool fromTerminal, const Bytes& bytes);

  platform::Pty pty_;
  platform::Waker wake_;
  Options opt_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<size_t> bytesIn_{0}, bytesOut_{0};
  std::atomic<size_t> rounds_{0};
  mutable std::mutex mu_;  // the device pointer, the held replies and the recording
  Device* device_;
  std::vector<Message> held_;
  size_t replies_ = 0;
  std::vector<Chunk> recording_;
};

}  // namespace omt::sim
