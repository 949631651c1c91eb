#pragma once
// The status bar's texts: what the latest transaction is doing or did, how long it has taken,
// and notes for the operator (a button pressed while the port is busy, a refused value, a line
// where nothing answers). Pure functions of the progress, so they can be checked without a link.
#include <string>

#include "protocol/events.h"
#include "protocol/repeater.h"

namespace omt::console {

// "Full read", "GET settings", "SET alarm enables", ...
std::string OperationName(const protocol::WorkerProgress& p);

// Panel 0: the step under way while running, the summary once done. `awaiting`: answers still
// to come after the worker ended (the SMS link); the summary waits for them.
std::string ActivityText(const protocol::WorkerProgress& p, size_t listCount, size_t awaiting = 0);
// Panel 1: the port and the time taken so far, or in all; `waiting` keeps the clock running.
std::string TimeText(const protocol::WorkerProgress& p, long long nowMs, bool waiting = false);
// Panel 2 once a transaction ends: a hint where the summary alone would mislead, else "".
// `boardAnswered`: the board answered its station-number request just before (AutomaticGetAll).
std::string OutcomeNote(const protocol::WorkerProgress& p, bool boardAnswered);

// A download's end as the status bar says it.
std::string DownloadText(const protocol::DownloadEnded& d);
// A line of the outcome history: the time of day, then the text.
std::string HistoryLine(const std::string& text);

}  // namespace omt::console
