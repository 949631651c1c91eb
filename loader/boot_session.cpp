/*
 * Runs one boot-loader exchange at a time over a byte port: SendFrame frames the payload with the
 * current sequence number and writes it, and WaitForReply reads, judges the reply against the
 * command and sequence, and on rejection pauses and writes a preamble byte and the stored frame
 * again. The sequence number advances only when a reply is accepted, so every resend repeats the
 * same number. frame_ keeps the last frame for those resends, and read_ keeps the last read for
 * LastRead.
 */
#include "loader/boot_session.h"

#include <cstring>

#include "platform/clock.h"

namespace omt::loader {

BootSession::BootSession(platform::BytePort& port, uint8_t address, bool viaBus, std::function<void(int)> sleep,
                         const std::atomic<bool>* cancel)
    : port_(port), address_(address), viaBus_(viaBus), sleep_(std::move(sleep)), cancel_(cancel) {}

void BootSession::Sleep(int ms) const {
  if (sleep_)
    sleep_(ms);
  else
    platform::SleepMs(ms);
}

bool BootSession::SendFrame(std::span<const uint8_t> payload) {
  frame_ = BuildBootFrame(address_, sequence_, payload);
  port_.Purge(true, true);
  return !frame_.empty() && port_.Write(frame_);
}

bool BootSession::Exchange(std::span<const uint8_t> payload, const ReplyWait& wait) {
  if (Cancelled() || payload.empty()) return false;
  const bool written = SendFrame(payload);
  // Only a data frame gives up when its first write fails; other commands still go on to read, and
  // there a failed resend write ends the wait.
  if (!written && payload[0] == kBootData) return false;
  return WaitForReply(payload[0], wait);
}

bool BootSession::WaitForReply(uint8_t command, const ReplyWait& wait) {
  if (wait.downloadTimeouts) port_.SetTimeouts(kDownloadTimeouts.intervalMs, kDownloadTimeouts.totalMs);
  const size_t want = wait.readMax < sizeof read_ ? wait.readMax : sizeof read_;
  for (int t = 0; t < wait.tries; ++t) {
    if (Cancelled()) return false;
    std::memset(read_, 0, sizeof read_);
    readCount_ = 0;
    if (viaBus_) {
      Sleep(kBusSettleMs);
      port_.Purge(false, true);
    }
    const int n = port_.Read(read_, want);
    readCount_ = n > 0 ? static_cast<size_t>(n) : 0;
    if (JudgeBootReply({read_, readCount_}, command, sequence_).verdict == ReplyVerdict::Ok) {
      if (viaBus_) Sleep(kBusAfterReplyMs);
      ++sequence_;
      return true;
    }
    // A line that is gone will not answer a resend; the write below would fail anyway, this
    // only spares the pause before it.
    if (port_.Lost()) return false;
    Sleep(kResendPauseMs);
    port_.Purge(true, true);
    const uint8_t wake = kBootPreamble;
    if (!port_.Write({&wake, 1}) || !port_.Write(frame_)) return false;
  }
  // Reached only after every try failed; the port is left on the shorter fallback time-outs rather
  // than the ones it had before.
  if (wait.downloadTimeouts) port_.SetTimeouts(kFallbackTimeouts.intervalMs, kFallbackTimeouts.totalMs);
  return false;
}

}  // namespace omt::loader
