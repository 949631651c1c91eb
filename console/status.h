#pragma once
// The status bar's texts: what the latest transaction is doing or did, how long it has taken,
// and notes for the operator (a button pressed while the port is busy, a refused value, a line
// where nothing answers). Pure functions of the progress, so they can be checked without a link.
#include <string>

#include "protocol/repeater.h"

namespace omt::console {

// "Full read", "GET settings", "SET alarm enables", ...
std::string OperationName(const protocol::WorkerProgress& p);

// Panel 0: the step under way while running, the summary once done.
std::string ActivityText(const protocol::WorkerProgress& p, size_t listCount);
// Panel 1: the port and the time taken so far, or in all.
std::string TimeText(const protocol::WorkerProgress& p, long long nowMs);
// Panel 2 once a transaction ends: a hint where the summary alone would mislead, else "".
// `boardAnswered`: the board answered its station-number request just before (AutomaticGetAll).
std::string OutcomeNote(const protocol::WorkerProgress& p, bool boardAnswered);

}  // namespace omt::console
