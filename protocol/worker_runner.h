#pragma once
// The one runner of long operations. A worker runs on a thread of its own (or, for the board's
// short text commands, on the caller's thread) and at most one runs at a time; a second is
// refused, not queued. The SMS link thread has a lane of its own: it runs beside the workers,
// which then leave their packets in the send slots instead of using the port.
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace omt::protocol {

enum class WorkerKind {
  None,
  List,  // the repeater's list, query and set transactions
  Query,
  Set,
  Station,  // the board's text commands
  RunTime,
  Clock,
  BoardDownload,   // firmware through the board's boot loader
  ModuleDownload,  // the RS-485 module tools
  ModuleReadBack,
  ModulePage,
  SmsLink,  // the SMS link thread (its own lane)
};

class WorkerRunner {
 public:
  enum class Lane { Worker, Link };

  WorkerRunner() = default;
  ~WorkerRunner();
  WorkerRunner(const WorkerRunner&) = delete;
  WorkerRunner& operator=(const WorkerRunner&) = delete;

  // Starts `body` on a thread of its own; false when the lane is taken (nothing runs then). A
  // thread that has finished is joined first.
  bool Start(WorkerKind kind, std::function<void()> body, Lane lane = Lane::Worker);
  // Runs `body` on the calling thread as the worker; false when a worker runs.
  bool Run(WorkerKind kind, const std::function<void()>& body);

  bool Running(Lane lane = Lane::Worker) const { return slot(lane).running.load(); }
  WorkerKind Current(Lane lane = Lane::Worker) const { return slot(lane).kind.load(); }
  bool OnLane(Lane lane) const { return slot(lane).id.load() == std::this_thread::get_id(); }
  // Waits until the lane's worker has ended; returns at once when called from that worker.
  void Wait(Lane lane = Lane::Worker);

 private:
  struct Slot {
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<WorkerKind> kind{WorkerKind::None};
    std::atomic<std::thread::id> id{};
  };
  Slot& slot(Lane lane) { return slots_[static_cast<size_t>(lane)]; }
  const Slot& slot(Lane lane) const { return slots_[static_cast<size_t>(lane)]; }

  std::mutex mu_;  // Start, Run and Wait from several threads at once
  std::array<Slot, 2> slots_;
};

}  // namespace omt::protocol
