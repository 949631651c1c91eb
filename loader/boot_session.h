#pragma once
// One conversation with the board's boot loader: the sequence number, sending a frame, and the
// wait for its reply with the resend (a 0xFF byte, then the same frame) after every reply that
// is not accepted.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "loader/codec/boot_frame.h"
#include "platform/byte_port.h"

namespace omt::loader {

struct Timeouts {
  int intervalMs, totalMs;
};
// The port's read time-outs during a download.
inline constexpr Timeouts kOpenTimeouts{50, 3000};
inline constexpr Timeouts kEntryTimeouts{50, 300};
inline constexpr Timeouts kDownloadTimeouts{40, 1500};
inline constexpr Timeouts kFallbackTimeouts{40, 500};  // after an exchange used up its tries

struct ReplyWait {
  int tries;
  size_t readMax;         // bytes asked of each read
  bool downloadTimeouts;  // set kDownloadTimeouts first; otherwise the port's stay
};
inline constexpr ReplyWait kConnectExchange{10, 100, false};
inline constexpr ReplyWait kPrepareExchange{5, 20, true};
inline constexpr ReplyWait kDataExchange{5, 9, true};
inline constexpr ReplyWait kProgramExchange{5, 9, true};
inline constexpr ReplyWait kChecksumExchange{5, 137, true};

inline constexpr int kResendPauseMs = 50;
// Through the RS-485 path the line needs a moment around each read.
inline constexpr int kBusSettleMs = 5;
inline constexpr int kBusAfterReplyMs = 10;

class BootSession {
 public:
  // `address` goes into every frame; `viaBus` adds the pauses of the RS-485 path. `sleep` is the
  // real one in the product. A set `cancel` makes every further exchange fail at once.
  BootSession(platform::BytePort& port, uint8_t address, bool viaBus, std::function<void(int)> sleep,
              const std::atomic<bool>* cancel = nullptr);

  void SetSequence(uint8_t s) { sequence_ = s; }
  uint8_t Sequence() const { return sequence_; }
  uint8_t Address() const { return address_; }

  // Builds the frame with the current sequence number, discards pending input and output and
  // writes it. No reply is awaited and the sequence number stays.
  bool SendFrame(std::span<const uint8_t> payload);

  // Sends, then waits for the reply. A data frame whose first write fails fails at once; for the
  // others the resends of the wait have their chance.
  bool Exchange(std::span<const uint8_t> payload, const ReplyWait& wait);

  // The bytes of the read that held the accepted reply (further bytes included).
  std::span<const uint8_t> LastRead() const { return {read_, readCount_}; }
  bool Cancelled() const { return cancel_ && cancel_->load(); }

 private:
  bool WaitForReply(uint8_t command, const ReplyWait& wait);
  void Sleep(int ms) const;

  platform::BytePort& port_;
  uint8_t address_;
  bool viaBus_;
  std::function<void(int)> sleep_;
  const std::atomic<bool>* cancel_;
  uint8_t sequence_ = kFirstSequence;
  Bytes frame_;
  uint8_t read_[260] = {};
  size_t readCount_ = 0;
};

}  // namespace omt::loader
