#pragma once
// The board's text maintenance commands: set its clock, read its total run time, read its
// station and equipment numbers. One request line, one read of the answer; the result is returned
// and raised on the link's events, with the pane line as a message for the console to word.
#include <string>
#include <string_view>

#include "platform/byte_port.h"
#include "platform/clock.h"
#include "protocol/link.h"
#include "vocabulary/messages.h"

namespace omt::loader {

// "AT*+T 20yy-mm-dd hh:mm:ss\n".
std::string ClockRequest(const platform::LocalTime& t);

// The pane line of a clock set: the time sent (the request after "AT*+T ") and the answer.
Message ClockMessage(std::string_view sent, std::string_view answer);

// The board's run time in seconds from its answer (hexadecimal ticks of 5 ms; 0 when unreadable).
long long RunTimeSeconds(std::string_view answer);
// The pane line for a run-time answer (raw bytes as received; empty when nothing came).
Message RunTimeMessage(std::string_view answer);

struct StationLine {
  Message message;       // the pane line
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

// What a command got: whether the port could be opened, and the board's raw answer.
struct BoardAnswer {
  bool opened = false;
  std::string answer;  // as received (GBK); empty when nothing came
  bool answered() const { return !answer.empty(); }
};
struct ClockResult : BoardAnswer {
  std::string sent;  // the time as the request carried it
};
struct RunTimeResult : BoardAnswer {
  long long seconds = -1;  // -1 without an answer
};
struct StationResult : BoardAnswer {
  StationLine reading;
};

// Sets the board's clock to `time`; raises ClockSet and its Notice.
ClockResult SetBoardClock(protocol::Link& link, const platform::LocalTime& time);
// Reads the total run time; raises RunTimeRead and its Notice.
RunTimeResult ReadRunTime(protocol::Link& link);
// Reads the station and equipment numbers; raises StationRead.
StationResult ReadStation(protocol::Link& link);

}  // namespace omt::loader
