#pragma once
// The simulated repeater as the demo and the tests start it: a repeater board on a line shell of
// its own, with the board's table and records and the line's faults in one place.
#include <atomic>
#include <memory>
#include <string>

#include "simulator/board_boot_loader.h"
#include "simulator/line_shell.h"
#include "simulator/repeater_board.h"

namespace omt::sim {

class RepeaterSim {
 public:
  using Options = RepeaterBoard::Options;

  explicit RepeaterSim(Options options) : board_(options), shell_(board_, LineShell::Options{options.baud, false}) {}
  RepeaterSim() : RepeaterSim(Options{}) {}
  RepeaterSim(const RepeaterSim&) = delete;
  RepeaterSim& operator=(const RepeaterSim&) = delete;

  RepeaterBoard& Board() { return board_; }
  LineShell& Line() { return shell_; }

  // Table set-up, before Start.
  void AddParam(SimParam p) { board_.AddParam(std::move(p)); }
  void AddDefaultTable() { board_.AddDefaultTable(); }
  size_t ParamCount() const { return board_.ParamCount(); }

  // Puts the board's boot loader behind it: an entry banner hands it the line (see
  // BoardBootLoader). Before Start.
  BoardBootLoader& AddBootLoader(BootLoaderSim::Options options) {
    bootLoader_ = std::make_unique<BoardBootLoader>(board_, std::move(options));
    return *bootLoader_;
  }
  BoardBootLoader* BootLoader() { return bootLoader_.get(); }

  bool Start() { return shell_.Start(); }
  void Stop() { shell_.Stop(); }
  void Vanish() { shell_.Vanish(); }
  const std::string& PortPath() const { return shell_.PortPath(); }
  uint32_t Station() const { return board_.Station(); }
  uint8_t Equipment() const { return board_.Equipment(); }

  // On demand; the line sends at once.
  void SetAlarm(uint16_t alarmStateId, bool active, bool report = true) {
    board_.SetAlarm(alarmStateId, active, report);
    shell_.Wake();
  }
  void SendReport(int type) {
    board_.SendReport(type);
    shell_.Wake();
  }
  std::optional<std::vector<uint8_t>> Value(uint16_t id) const { return board_.Value(id); }
  void SetValue(uint16_t id, std::vector<uint8_t> value) { board_.SetValue(id, std::move(value)); }

  // Faults: the line's, and the board's refusal of a set.
  std::atomic<bool>& silent = shell_.silent;
  std::atomic<int>& dropEvery = shell_.dropEvery;
  std::atomic<int>& corruptEvery = shell_.corruptEvery;
  std::atomic<int>& delayMs = shell_.delayMs;
  std::atomic<int>& refuseNextSet = board_.refuseNextSet;

  // What came in.
  std::vector<Received> Frames() const { return board_.Frames(); }
  std::vector<std::string> TextCommands() const { return board_.TextCommands(); }
  size_t AcksReceived() const { return board_.AcksReceived(); }
  size_t ReportsSent() const { return board_.ReportsSent(); }
  size_t ListRequests() const { return board_.ListRequests(); }
  // Bytes that crossed the line each way, as escaped on the wire.
  size_t BytesIn() const { return shell_.BytesIn(); }
  size_t BytesOut() const { return shell_.BytesOut(); }

 private:
  RepeaterBoard board_;
  std::unique_ptr<BoardBootLoader> bootLoader_;
  LineShell shell_;
};

}  // namespace omt::sim
