/*
 * Builds and runs a fleet of simulated repeater boards, one Unit per board holding the board, the
 * line shell that carries it and, once Listen runs, a TCP server on that line. The constructor
 * gives board k its station, equipment number, alarm phase and seed, fills its table through the
 * caller's Fill, then applies its fault to the line or to the board. Start opens each line's
 * pseudo-terminal, Listen optionally serves each line on TCP, and Port reports whichever endpoint
 * a board is reached at.
 */
#include "simulator/fleet_sim.h"

#include "platform/net_address.h"

namespace omt::sim {

const char* BoardFaultName(BoardFault fault) {
  switch (fault) {
    case BoardFault::None: return "none";
    case BoardFault::Silent: return "silent";
    case BoardFault::Slow: return "slow";
    case BoardFault::LosePage: return "lose-page";
  }
  return "none";
}

// Compares the text exactly against each fault's name; with no match *fault is left untouched and
// false comes back.
bool ParseBoardFault(const std::string& text, BoardFault* fault) {
  for (BoardFault f : {BoardFault::None, BoardFault::Silent, BoardFault::Slow, BoardFault::LosePage})
    if (text == BoardFaultName(f)) {
      *fault = f;
      return true;
    }
  return false;
}

// The sum is taken modulo 255, so numbers wrap from 254 to 0 and never reach 255: first 250 and k
// 7 give 257 % 255 = 2.
uint8_t FleetSim::EquipmentOf(uint8_t first, size_t k) {
  // 255 addresses whatever unit is on the line, so no board answers at it.
  return static_cast<uint8_t>((first + k) % 255);
}

FleetSim::FleetSim(Options options, const Fill& fill) {
  units_.reserve(options.boards);
  for (size_t k = 0; k < options.boards; ++k) {
    RepeaterBoard::Options o;
    o.station = options.firstStation + static_cast<uint32_t>(k);
    o.equipment = EquipmentOf(options.firstEquipment, k);
    o.baud = options.baud;
    o.alarmEveryMs = options.alarmEveryMs;
    // Spread over the period, so the boards do not all report in the same second.
    if (options.alarmEveryMs > 0 && options.boards > 0)
      o.alarmPhaseMs = static_cast<int>(static_cast<long long>(options.alarmEveryMs) * static_cast<long long>(k) /
                                        static_cast<long long>(options.boards));
    o.seed = static_cast<unsigned>(k + 1);
    o.keepTraffic = false;
    // A fleet runs for hours: 100 threads waking every 10 ms would be most of its cost.
    auto unit = std::make_unique<Unit>(o, LineShell::Options{options.baud, false, 50});
    if (fill) fill(unit->board, o.station, o.equipment);
    unit->board.ScatterDrifting(5);
    unit->fault = k < options.faults.size() ? options.faults[k] : BoardFault::None;
    switch (unit->fault) {
      case BoardFault::Silent: unit->line.silent = true; break;
      case BoardFault::Slow: unit->line.delayMs = options.slowMs; break;
      case BoardFault::LosePage: unit->board.loseLastPage = true; break;
      case BoardFault::None: break;
    }
    units_.push_back(std::move(unit));
  }
}

FleetSim::~FleetSim() { Stop(); }

bool FleetSim::Start(std::string* why) {
  for (size_t k = 0; k < units_.size(); ++k)
    if (!units_[k]->line.Start()) {
      if (why) *why = "cannot create a pseudo-terminal for board " + std::to_string(k);
      return false;
    }
  return true;
}

bool FleetSim::Listen(const std::string& address, std::string* why) {
  const auto parsed = platform::ParseNetAddress(address, true);
  if (!parsed) {
    if (why) *why = "not an address: " + address;
    return false;
  }
  for (size_t k = 0; k < units_.size(); ++k) {
    platform::NetAddress a = *parsed;
    // Port 5000 with three boards gives 5000, 5001 and 5002; port 0 stays 0 for every board.
    if (a.port != 0) a.port += static_cast<int>(k);
    if (a.port > 65535) {
      if (why) *why = "no port left for board " + std::to_string(k);
      return false;
    }
    auto server = std::make_unique<NetServer>(units_[k]->line);
    std::string reason;
    // On failure, earlier boards keep the servers they were given, and this server is discarded
    // because it was never stored in its unit.
    if (!server->Start(platform::FormatNetAddress(a), &reason)) {
      if (why) *why = platform::FormatNetAddress(a) + ": " + reason;
      return false;
    }
    units_[k]->server = std::move(server);
  }
  return true;
}

void FleetSim::Stop() {
  for (auto& u : units_) {
    if (u->server) u->server->Stop();
    u->line.Stop();
  }
}

std::string FleetSim::Port(size_t k) const {
  const Unit& u = *units_[k];
  // Once Listen has given the unit a server, its address wins over the pseudo-terminal path.
  return u.server ? u.server->Address() : u.line.PortPath();
}

}  // namespace omt::sim
