#pragma once
// The link and the modem stand-in on one virtual clock: the link's pauses and read time-outs
// move the clock instead of waiting, so minutes of polling take milliseconds.
#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_port.h"
#include "simulator/modem_sim.h"

namespace omt::modem::test {

class VirtualLine : public platform::BytePort {
 public:
  explicit VirtualLine(sim::ModemSim& modem) : modem_(modem) {}

  long long now = 0;
  // Everything the terminal wrote, and each write with its time.
  std::string written;
  std::vector<std::pair<long long, std::string>> writes;
  std::vector<int> readSizes;
  int purges = 0;
  // Called after each write and after each read that got bytes (tests stop the link there).
  std::function<void(const std::string&bytes)> onWrite, onRead;
  // Sets this LinkMode to 0 once the clock reaches stopAtMs; a run that nobody stops ends too.
  std::atomic<LinkMode>* linkMode = nullptr;
  long long stopAtMs = 4LL * 3600 * 1000;

  void Sleep(int ms) {
    for (int i = 0; i < ms; ++i) Step();
  }

  void SetTimeouts(int intervalMs, int totalMs) override {
    interval_ = intervalMs;
    total_ = totalMs;
  }

  int Read(uint8_t* buf, size_t max) override {
    readSizes.push_back(static_cast<int>(max));
    const long long start = now;
    long long last = now;
    size_t got = 0;
    for (;;) {
      Collect();
      while (got < max && !inbox_.empty()) {
        buf[got++] = inbox_.front();
        inbox_.pop_front();
        last = now;
      }
      if (got == max || (got > 0 && now - last >= interval_) || now - start >= total_) break;
      Step();
    }
    if (got > 0 && onRead) onRead(std::string(buf, buf + got));
    return static_cast<int>(got);
  }

  bool Write(std::span<const uint8_t> bytes) override {
    std::string s(bytes.begin(), bytes.end());
    written += s;
    writes.emplace_back(now, s);
    modem_.Write(bytes.data(), bytes.size(), now);
    if (onWrite) onWrite(s);
    return true;
  }

  void Purge(bool, bool receive) override {
    if (!receive) return;
    Collect();
    inbox_.clear();
    ++purges;
  }

  // Whether the terminal wrote this, and when it first did (-1 when never).
  long long WhenWritten(const std::string& part) const {
    std::string so_far;
    for (auto& [t, s] : writes) {
      so_far += s;
      if (so_far.find(part) != std::string::npos) return t;
    }
    return -1;
  }

 private:
  void Step() {
    ++now;
    if (linkMode && now >= stopAtMs) linkMode->store(LinkStopped);
  }
  void Collect() {
    auto b = modem_.Read(now);
    inbox_.insert(inbox_.end(), b.begin(), b.end());
  }

  sim::ModemSim& modem_;
  std::deque<uint8_t> inbox_;
  int interval_ = 50, total_ = 500;
};

}  // namespace omt::modem::test
