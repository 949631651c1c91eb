#pragma once
// Waiting on the simulated board's line for a definite event instead of a time.
#include "protocol/link.h"
#include "simulator/line_shell.h"
#include "tests/support/wait.h"

namespace omt::testing {

// Waits for the line to settle: two passes of the board's line after the call (whatever the
// terminal wrote before it has been answered or dropped) and every byte the line sent taken by
// the terminal's receiver. Past it, nothing more is on its way to the terminal.
inline bool LineSettled(const sim::LineShell& line, const protocol::Link& link, int ms = 10000) {
  const size_t since = line.Rounds();
  return WaitFor([&] { return line.Rounds() >= since + 2 && link.BytesTaken() >= line.BytesOut(); }, ms);
}

}  // namespace omt::testing
