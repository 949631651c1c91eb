#include "protocol/worker_runner.h"

#include <chrono>

namespace omt::protocol {

WorkerRunner::~WorkerRunner() {
  Wait(Lane::Worker);
  Wait(Lane::Link);
}

bool WorkerRunner::Start(WorkerKind kind, std::function<void()> body, Lane lane) {
  std::lock_guard lock(mu_);
  Slot& s = slot(lane);
  if (s.running.load()) return false;
  // The previous worker has let go; its thread is at most finishing its last line.
  if (s.thread.joinable()) s.thread.join();
  s.kind = kind;
  s.running = true;
  s.thread = std::thread([&s, body = std::move(body)] {
    s.id = std::this_thread::get_id();
    body();
    s.id = std::thread::id();
    s.kind = WorkerKind::None;
    s.running = false;
  });
  return true;
}

bool WorkerRunner::Run(WorkerKind kind, const std::function<void()>& body) {
  Slot& s = slot(Lane::Worker);
  {
    std::lock_guard lock(mu_);
    if (s.running.load()) return false;
    if (s.thread.joinable()) s.thread.join();
    s.kind = kind;
    s.id = std::this_thread::get_id();
    s.running = true;
  }
  body();
  s.id = std::thread::id();
  s.kind = WorkerKind::None;
  s.running = false;
  return true;
}

void WorkerRunner::Wait(Lane lane) {
  Slot& s = slot(lane);
  if (s.id.load() == std::this_thread::get_id()) return;
  std::thread t;
  {
    std::lock_guard lock(mu_);
    t = std::move(s.thread);
  }
  if (t.joinable()) t.join();
  // A worker run on another caller's thread has no thread to join.
  while (s.running.load() && s.id.load() != std::this_thread::get_id())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace omt::protocol
