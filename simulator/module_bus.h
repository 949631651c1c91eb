#pragma once
// An RS-485 module bus behind the terminal's adapter: several modules, each known by its type
// code (the function address it answers to), link and address, answering the test page's reads
// and sets and keeping what was set; a module boot loader with a flash of its own; CDMA modules
// speaking the 'S' ... 'T' frame. Frames addressed to nobody get no answer. Faults a test can
// choose: a silent module, a corrupt CRC or a cut reply at the n-th answer.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "simulator/device.h"
#include "simulator/line_shell.h"

namespace omt::sim {

struct SimModule {
  uint8_t type = 0x02;   // function address (module frame) or CDMA type code
  bool up = false;       // link: "上行"
  int address = 0;       // 0 to 7 (0 to 4 on the CDMA bus)
  bool cdma = false;     // speaks the 'S' ... 'T' frame
  uint8_t model = 0x1E;  // what its boot loader names in the handshake reply
  bool silent = false;   // hears everything, answers nothing
};

class ModuleBus : public Device {
 public:
  static constexpr size_t kFlashSize = 0x4000;

  struct Options {
    int baud = 0;  // 19200: bytes take their time both ways, as on the real line
    std::vector<SimModule> modules;
  };
  explicit ModuleBus(Options options);

  // A frame as it arrived, and at what time on the device clock it was complete.
  struct Received {
    int64_t atUs = 0;
    Bytes bytes;
    bool cdma = false;
  };

  void Feed(std::span<const uint8_t> bytes, int64_t nowUs) override;
  void Tick(int64_t nowUs) override;
  std::vector<Message> TakeOutput() override;
  int Baud() const override { return baud_; }

  // Faults: the n-th answer from now on (1 = the next) has its CRC or sum spoiled, or is cut
  // to half its length. 0: none.
  std::atomic<int> corruptAnswer{0};
  std::atomic<int> shortAnswer{0};
  void SetSilent(size_t module, bool silent);
  void SetModel(size_t module, uint8_t model);

  std::vector<Received> Frames() const;
  // A module's flash (16 KB) and what its last set of each command held.
  std::vector<uint8_t> Flash(size_t module) const;
  void SetFlash(size_t module, std::vector<uint8_t> flash);
  std::vector<uint8_t> LastSet(size_t module, uint8_t command) const;
  size_t Restarts(size_t module) const;
  size_t Answers() const;
  size_t ModuleCount() const { return modules_.size(); }

 private:
  struct State {
    SimModule m;
    std::vector<uint8_t> flash = std::vector<uint8_t>(kFlashSize, 0xFF);
    std::map<uint8_t, Bytes> set;
    size_t restarts = 0;
  };
  void Take(int64_t nowUs);
  State* Find(uint8_t type, uint8_t linkAddress, bool cdma);
  Bytes AnswerModule(State& s, uint8_t command, std::span<const uint8_t> data);
  Bytes AnswerCdma(State& s, uint8_t command, std::span<const uint8_t> data);
  void Send(Bytes reply, bool cdma, int64_t dueUs);

  const int baud_;
  mutable std::mutex mu_;
  std::vector<State> modules_;
  Bytes in_;
  int64_t lastInUs_ = 0;
  int64_t lineFreeUs_ = 0;  // when the bytes fed so far have crossed a paced line
  std::vector<Received> frames_;
  std::vector<Message> out_;
  size_t answers_ = 0;
};

// The bus on a line shell of its own, as omt-sim and the tests start it.
class ModuleBusSim {
 public:
  explicit ModuleBusSim(ModuleBus::Options options, bool record = false)
      : bus_(options), shell_(bus_, LineShell::Options{options.baud, record}) {}
  bool Start() { return shell_.Start(); }
  void Stop() { shell_.Stop(); }
  const std::string& PortPath() const { return shell_.PortPath(); }
  ModuleBus& Bus() { return bus_; }
  LineShell& Line() { return shell_; }

 private:
  ModuleBus bus_;
  LineShell shell_;
};

// The modules a demo bus holds: an ATT module 0x02 down-link at 3 (boot model 0x1E), a two-way
// ATT 0x0C up-link at 1 (boot model 0x24), a traffic analyser 0x14 at 0, and the two CDMA
// modules at 0.
std::vector<SimModule> DemoModules();

// "TYPE:LINK:ADDR[:MODEL]" with TYPE and MODEL hexadecimal, LINK "up" or "down", or
// "cdma:TYPE:LINK:ADDR". False when it does not read.
bool ParseSimModule(const std::string& text, SimModule* out);

}  // namespace omt::sim
