#pragma once
// Many simulated boards at once, so a poller has a fleet to poll: each board on a line of its own
// (a pseudo-terminal, and a TCP port when asked), with its own station and equipment number, its
// own drifting readings and alarms, and a fault where a test puts one.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "simulator/line_shell.h"
#include "simulator/net_server.h"
#include "simulator/repeater_board.h"

namespace omt::sim {

enum class BoardFault { None, Silent, Slow, LosePage };

// "none", "silent", "slow", "lose-page".
const char* BoardFaultName(BoardFault fault);
bool ParseBoardFault(const std::string& text, BoardFault* fault);

class FleetSim {
 public:
  struct Options {
    size_t boards = 1;
    uint32_t firstStation = 0x0000ABCD;  // board k answers at firstStation + k
    uint8_t firstEquipment = 1;          // ... and equipment number firstEquipment + k, skipping 255
    int baud = 0;                        // replies paced at this rate; 0: as fast as the line goes
    int alarmEveryMs = 20000;            // each board raises or clears an alarm this often, at its own phase
    int slowMs = 800;                    // how long a slow board holds each reply
    std::vector<BoardFault> faults;      // by board index; missing entries: none
  };
  // Fills a board's table; called once per board before its line starts.
  using Fill = std::function<void(RepeaterBoard& board, uint32_t station, uint8_t equipment)>;

  FleetSim(Options options, const Fill& fill);
  ~FleetSim();
  FleetSim(const FleetSim&) = delete;
  FleetSim& operator=(const FleetSim&) = delete;

  // Starts every board's line; false with *why when one cannot.
  bool Start(std::string* why);
  // Serves every board on TCP as well: `address` with port 0 gives each a free port, port P gives
  // board k port P + k.
  bool Listen(const std::string& address, std::string* why);
  void Stop();

  size_t Size() const { return units_.size(); }
  RepeaterBoard& Board(size_t k) { return units_[k]->board; }
  LineShell& Line(size_t k) { return units_[k]->line; }
  uint32_t Station(size_t k) const { return units_[k]->board.Station(); }
  uint8_t Equipment(size_t k) const { return units_[k]->board.Equipment(); }
  BoardFault Fault(size_t k) const { return units_[k]->fault; }
  // Where a terminal reaches board k: its TCP address when served, else its pseudo-terminal.
  std::string Port(size_t k) const;

  static uint8_t EquipmentOf(uint8_t first, size_t k);

 private:
  struct Unit {
    Unit(const RepeaterBoard::Options& o, LineShell::Options l) : board(o), line(board, l) {}
    RepeaterBoard board;
    LineShell line;
    std::unique_ptr<NetServer> server;
    BoardFault fault = BoardFault::None;
  };
  std::vector<std::unique_ptr<Unit>> units_;
};

}  // namespace omt::sim
