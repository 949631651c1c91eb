#pragma once
// A serial line in memory between the download and the board stand-in, with a clock of its own.
// Every byte takes ten bit times at the rate its sender uses; a byte sent at a rate the other end
// is not listening at does not arrive. Reads follow the Windows time-outs (interval after a
// byte, total from the call) on this clock, so a test runs at once while the download sees the
// timing of a real line. With `realTime` the clock is also held to the wall clock.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <thread>
#include <vector>

#include "platform/byte_port.h"
#include "simulator/boot_loader_sim.h"

namespace omt::loader::test {

class BootWire : public platform::BytePort {
 public:
  explicit BootWire(sim::BootLoaderSim& board, bool realTime = false)
      : board_(board), realTime_(realTime), wallStart_(std::chrono::steady_clock::now()) {}

  bool Write(std::span<const uint8_t> bytes) override {
    if (board_.Gone()) return false;
    writes.emplace_back(bytes.begin(), bytes.end());
    for (uint8_t b : bytes) {
      const int64_t at = std::max(now_, txFree_) + ByteNs(baud_);
      toBoard_.push_back({at, b, baud_});
      txFree_ = at;
      lineNs += ByteNs(baud_);
      ++bytesToBoard;
    }
    return true;
  }

  int Read(uint8_t* buf, size_t max) override {
    if (board_.Gone()) return -1;
    constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    const int64_t start = now_;
    const int64_t deadline = totalMs_ > 0 ? start + Ms(totalMs_) : kNever;
    size_t got = 0;
    int64_t last = start;
    for (;;) {
      while (got < max && !rx_.empty()) {
        buf[got++] = rx_.front().byte;
        last = std::max(rx_.front().at, start);
        rx_.pop_front();
      }
      if (got == max) return static_cast<int>(got);
      if (board_.Gone()) return got > 0 ? static_cast<int>(got) : -1;
      if (intervalMs_ == 0 && totalMs_ == 0) return static_cast<int>(got);
      int64_t limit = deadline;
      if (got > 0 && intervalMs_ > 0) limit = std::min(limit, last + Ms(intervalMs_));
      const int64_t next = NextEvent();
      if (next <= limit && next != kNever) {
        AdvanceTo(next);
        continue;
      }
      if (limit == kNever) return static_cast<int>(got);
      idleReadNs += limit - now_;
      AdvanceTo(limit);
      return static_cast<int>(got);
    }
  }

  void SetTimeouts(int intervalMs, int totalMs) override {
    intervalMs_ = intervalMs;
    totalMs_ = totalMs;
  }

  void Purge(bool transmit, bool receive) override {
    // As the serial port does: what was written is waited for, never thrown away.
    if (transmit && txFree_ > now_) AdvanceTo(txFree_);
    if (receive) rx_.clear();
  }

  bool SetBaud(int baud) override {
    baud_ = baud;
    return true;
  }
  void RaiseDtrRts() override { ++modemLineRaises; }
  bool Lost() const override { return board_.Gone(); }

  // The download's pauses pass on this clock.
  void Sleep(int ms) {
    sleptNs += Ms(ms);
    AdvanceTo(now_ + Ms(ms));
  }
  int64_t NowNs() const { return now_; }
  int Baud() const { return baud_; }

  std::vector<std::vector<uint8_t>> writes;  // every Write, in order
  int64_t lineNs = 0;                        // line time of every byte sent either way
  int64_t sleptNs = 0;                       // pauses the download asked for
  int64_t idleReadNs = 0;                    // reads waiting out a time-out after the last byte
  size_t bytesToBoard = 0, bytesFromBoard = 0;
  size_t droppedToBoard = 0, droppedFromBoard = 0;  // sent at a rate the other end did not use
  int modemLineRaises = 0;

 private:
  struct InFlight {
    int64_t at;
    uint8_t byte;
    int baud;
  };
  static int64_t Ms(int ms) { return int64_t{ms} * 1'000'000; }
  static int64_t ByteNs(int baud) { return baud > 0 ? 10'000'000'000LL / baud : 0; }

  int64_t NextEvent() const {
    int64_t n = std::numeric_limits<int64_t>::max();
    if (!toBoard_.empty()) n = std::min(n, toBoard_.front().at);
    if (!fromBoard_.empty()) n = std::min(n, fromBoard_.front().at);
    return n;
  }

  void AdvanceTo(int64_t t) {
    for (int64_t next = NextEvent(); next <= t; next = NextEvent()) {
      now_ = next;
      if (!toBoard_.empty() && toBoard_.front().at == next) {
        const InFlight f = toBoard_.front();
        toBoard_.pop_front();
        if (f.baud == board_.Baud() && !board_.Gone()) {
          board_.Feed({&f.byte, 1}, now_ / 1000);
          TakeFromBoard();
        } else {
          ++droppedToBoard;
        }
        continue;
      }
      const InFlight f = fromBoard_.front();
      fromBoard_.pop_front();
      if (f.baud == baud_)
        rx_.push_back(f);
      else
        ++droppedFromBoard;
    }
    now_ = std::max(now_, t);
    board_.Tick(now_ / 1000);
    if (realTime_) std::this_thread::sleep_until(wallStart_ + std::chrono::nanoseconds(now_));
  }

  void TakeFromBoard() {
    const int rate = board_.Baud();
    for (uint8_t b : board_.TakeOutput()) {
      const int64_t at = std::max(now_, rxFree_) + ByteNs(rate);
      fromBoard_.push_back({at, b, rate});
      rxFree_ = at;
      lineNs += ByteNs(rate);
      ++bytesFromBoard;
    }
  }

  sim::BootLoaderSim& board_;
  bool realTime_;
  std::chrono::steady_clock::time_point wallStart_;
  int64_t now_ = 0;
  int baud_ = 9600;
  int intervalMs_ = 50, totalMs_ = 3000;
  int64_t txFree_ = 0, rxFree_ = 0;
  std::deque<InFlight> toBoard_, fromBoard_, rx_;
};

}  // namespace omt::loader::test
