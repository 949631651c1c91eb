#pragma once
// The board's text maintenance commands: set its clock, read its total run time, read its
// station and equipment numbers. One request line, one read of the answer, one pane line.
#include <string>
#include <string_view>

#include "console/model/main_form.h"
#include "platform/byte_port.h"
#include "platform/clock.h"
#include "protocol/link.h"

namespace omt::loader {

// "AT*+T 20yy-mm-dd hh:mm:ss\n".
std::string ClockRequest(const platform::LocalTime& t);

// The pane line for a run-time answer (raw bytes as received; empty when nothing came).
std::string RunTimeLine(std::string_view answer);

struct StationLine {
  std::string line;      // the pane line
  bool numbers = false;  // both numbers read: the fields may be filled
  std::string station;   // the eight characters as received
  unsigned equipment = 0;
};
StationLine StationNumberLine(std::string_view answer);

// One request and one read of its answer on a line: the buffers are emptied before the request
// goes, never after, so an answer that comes at once is kept. `waitMs` passes before the read.
// The answer's bytes; *status is the read's count, or -1 when the line failed.
std::string AskBoard(platform::BytePort& port, std::string_view request, int waitMs, size_t readMax,
                     int* status = nullptr);

// Set clock. Returns false when the port could not be opened.
bool SetBoardClock(protocol::Link& link, ui::MainForm& form);
// 0: run time, 1: station number. Returns 1 when the port could be opened, 0 otherwise.
// `fillFields` lets a station answer fill nStation and Eqip_ID (the loader page's local mode).
int QueryBoard(protocol::Link& link, ui::MainForm& form, int selector, bool fillFields);

}  // namespace omt::loader
