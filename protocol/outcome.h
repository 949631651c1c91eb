#pragma once
// How a piece of work ended, said exactly: "done" only when all of it was done.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "protocol/worker_runner.h"
#include "vocabulary/messages.h"

namespace omt::protocol {

struct Outcome {
  enum class Kind {
    Complete,   // every row asked was answered and accepted
    Partial,    // some rows were not answered (`missing`)
    Refused,    // the device refused rows (`refused`, with its codes) or the whole request
    NoAnswer,   // nothing came back
    PortLost,   // the port went away or could not be opened
    Cancelled,  // stopped by the operator or the link
  };
  Kind kind = Kind::Complete;
  WorkerKind work = WorkerKind::None;
  size_t asked = 0;                                    // rows (or steps) the work meant to do
  size_t answered = 0;                                 // ... of which were answered
  std::vector<uint16_t> missing;                       // parameter IDs not answered
  std::vector<std::pair<uint16_t, unsigned>> refused;  // parameter IDs refused, with the device's code
  std::optional<Message> why;                          // the reason, when there is one to tell

  bool done() const { return kind == Kind::Complete; }
};

}  // namespace omt::protocol
