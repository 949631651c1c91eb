#pragma once
// The words the threads of the terminal share about the link: who reads the port and how,
// what a received report left to do, and which kind of line the traffic log writes.
#include <cstdint>

namespace omt {

// The receive thread's mode and its stop signal. LinkSms: the SMS link thread owns the port and
// no receive thread runs.
enum LinkMode : int { LinkStopped = 0, LinkFrames = 2, LinkLines = 3, LinkHex = 4, LinkSms = 6 };

// What a received report leaves for the console timer: a report type 2 to 5 as received, or an
// acknowledgement to send.
enum class ReportAction : int {
  None = 0,
  StationOpening = 2,  // starts the full automatic read
  Inspection = 3,
  Repair = 4,
  ConfigChange = 5,
  Acknowledge = 255,
};

// The prefix of a traffic-log line: none, "Rec :" or "Send:".
enum class TrafficKind { Plain = 0, Received = 1, Sent = 2 };

}  // namespace omt
