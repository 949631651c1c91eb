#pragma once
// Talking to one module: sending a frame, the exchange with its three reads, and the single
// request-and-reply of the test pages.
#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "modules/codec/frames.h"
#include "platform/byte_port.h"
#include "vocabulary/messages.h"

namespace omt::modules {

// One module on one line, with the pauses of its exchanges. `sleep` is real in the product;
// tests put a recorder in. A set `cancel` makes every further exchange fail at once.
struct ModuleLink {
  platform::BytePort& port;
  FrameAddress address;
  std::function<void(int ms)> sleep;
  const std::atomic<bool>* cancel = nullptr;
};
std::function<void(int)> RealSleep();

inline constexpr int kReadIntervalMs = 50;
inline constexpr int kShortWaitMs = 500;
inline constexpr int kLongWaitMs = 2000;
// The test pages read with the time-outs the port was opened with.
inline constexpr int kPagesReadTotalMs = 300;
inline constexpr size_t kPagesReplyMax = 100;
inline constexpr int kAcceptedPauseMs = 20;
inline constexpr int kShortReplyPauseMs = 200;

// Discards both directions of the line, then writes the frame.
bool SendFrame(platform::BytePort& port, std::span<const uint8_t> frame);

enum class Wait { Short, Long };

// Sends the request and reads up to `expected` bytes, at most three times. Returns the
// accepted reply (from its start byte through its CRC), or none.
std::optional<Bytes> Exchange(const ModuleLink& link, uint8_t command, std::span<const uint8_t> data, size_t expected,
                              Wait wait);

struct PageResult {
  // For the message pane: ModulePortError, or the request (ModuleSent) and its reply (ModuleAnswer).
  Message message;
  bool written = false;
  Bytes reply;  // empty when nothing came (or nothing was read)
};

// A request of the test or CDMA page: written, then, with `readReply`, one read of up to
// 100 bytes shown after a tab. The reply is not interpreted.
PageResult SendPageRequest(platform::BytePort& port, std::span<const uint8_t> request, bool readReply);

}  // namespace omt::modules
