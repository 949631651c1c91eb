#pragma once
// Cuts the modem's output into lines: reads of 80 bytes with a 20 ms pause before each, lines
// ended by CR or LF, empty lines skipped, a line cut after its 201st character. Every line
// goes to the message pane as it completes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/byte_port.h"

namespace omt::modem {

constexpr size_t kReadChunk = 80;
constexpr size_t kMaxLine = 201;
constexpr int kReadPauseMs = 20;

class LineReader {
 public:
  using Sleep = std::function<void(int ms)>;
  using Pane = std::function<void(const std::string& line)>;  // the modem's bytes, as they came

  LineReader(platform::BytePort& port, Sleep sleep, Pane pane);

  // One poll: the next complete line. Bytes left over from an earlier read are used first, and
  // the port is read (after the pause) only when they hold no complete line.
  std::optional<std::string> Poll();
  // The partial line gathered so far; the reader starts a fresh line.
  std::string TakePartial();
  // Drops what waits in the port. Bytes already read stay: they may hold a message.
  void PurgeInput() { port_.Purge(false, true); }
  // Hands this line out again at the next poll, before anything else.
  void PutBack(std::string line);
  // Forgets everything gathered (a new run of the link).
  void Reset();

 private:
  std::optional<std::string> Cut();

  platform::BytePort& port_;
  Sleep sleep_;
  Pane pane_;
  uint8_t chunk_[kReadChunk] = {};
  size_t chunkLen_ = 0, chunkPos_ = 0;
  std::string line_;
  std::optional<std::string> putBack_;
};

}  // namespace omt::modem
