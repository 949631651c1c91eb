#pragma once
// A FIFO standing where a program expects a file, and a guard that keeps a test from hanging
// when the code under test waits on it: past the limit the FIFO's other end is opened and
// drained until the call returns, so a faulty reader or writer fails the test instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace omt::testing {

// Makes a FIFO at `path`; false when it cannot.
inline bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Runs `call` on a thread; true when it returned within `limit` with nobody at the FIFO's
// other end.
inline bool ReturnsWithoutTheOtherEnd(const std::string& fifo, const std::function<void()>& call,
                                      std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    call();
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool inTime = done;
  // Released: a reader gets a writer that leaves at once (so it reads the end), a writer gets
  // a reader that stays until it is done (so it never meets a closed pipe).
  int reader = -1;
  while (!done) {
    if (reader < 0) reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    char buf[4096];
    while (reader >= 0 && ::read(reader, buf, sizeof buf) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  t.join();
  if (reader >= 0) ::close(reader);
  return inTime;
}

}  // namespace omt::testing
