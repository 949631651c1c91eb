#pragma once
// The GSM modem stand-in as a device on a simulated line: the modem's dialogue from ModemSim,
// and behind each phone number a repeater board that answers the packets inside the messages
// sent to it. A board may sit on a line of its own at the same time (the demo's board answers
// both the direct link and the modem).
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "simulator/device.h"
#include "simulator/line_shell.h"
#include "simulator/modem_sim.h"
#include "simulator/repeater_board.h"

namespace omt::sim {

class ModemDevice : public Device {
 public:
  explicit ModemDevice(ModemSim::Options options);
  ~ModemDevice() override;
  ModemDevice(const ModemDevice&) = delete;
  ModemDevice& operator=(const ModemDevice&) = delete;

  // Messages to `number` go to `board`; its answers, and the reports it sends on its own, come
  // back as messages from the number. The board must outlive the device.
  void AddBoard(const std::string& number, RepeaterBoard& board);

  // The modem under its lock, for a test choosing faults or reading what came in.
  template <class F>
  auto With(F f) {
    std::lock_guard lock(mu_);
    return f(modem_);
  }
  std::vector<std::string> Commands();

  void Feed(std::span<const uint8_t> bytes, int64_t nowUs) override;
  void Tick(int64_t nowUs) override;
  std::vector<Message> TakeOutput() override;

 private:
  long long Ms(int64_t nowUs) const { return (nowUs - startUs_) / 1000; }

  std::mutex mu_;
  ModemSim modem_;
  int64_t startUs_;
  int64_t lastUs_ = 0;
  std::vector<RepeaterBoard*> boards_;
};

// A modem stand-in on a line of its own, as the demo and the tests start it.
class ModemSimLine {
 public:
  explicit ModemSimLine(ModemSim::Options options) : device_(options), shell_(device_) {}
  ModemSimLine(const ModemSimLine&) = delete;
  ModemSimLine& operator=(const ModemSimLine&) = delete;
  ~ModemSimLine() { shell_.Stop(); }

  ModemDevice& Modem() { return device_; }
  LineShell& Line() { return shell_; }
  void AddBoard(const std::string& number, RepeaterBoard& board) { device_.AddBoard(number, board); }
  bool Start() { return shell_.Start(); }
  void Stop() { shell_.Stop(); }
  const std::string& PortPath() const { return shell_.PortPath(); }

 private:
  ModemDevice device_;
  LineShell shell_;
};

}  // namespace omt::sim
