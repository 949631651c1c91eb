#pragma once
// What the core tells the operator, as a key and its values rather than a sentence: the console's
// catalog (console/texts.h) turns a message into the words of the chosen language.
#include <cstdint>
#include <string>
#include <vector>

namespace omt {

// One key per operator text. Each part of the terminal keeps its keys in its own block.
enum class Msg : uint16_t {
  None = 0,

  // --- the repeater protocol: link, lists, replies, reports (protocol/) ---
  DataError,         // "数据错误"
  SetRefused,        // %1: the error code
  AlarmRaised,       // %1 station (8 hex digits), %2 equipment (2 hex digits), %3 time, %4 names
  AlarmCleared,      // as AlarmRaised
  ReportOpening,     // %1: time
  ReportInspection,  // %1: time
  ReportRepair,      // %1: time
  ReportConfig,      // %1: time
  ListComplete,
  ListFailed,
  ListFailedSms,
  PortLost,  // %1: the port

  // --- the board's text commands, firmware, modules, the modem (loader/, modules/, modem/) ---
  ClockSet,          // %1: the time sent, as the request carries it (its line feed included)
  ClockSetAnswered,  // %1: as ClockSet, %2: the board's answer
  RunTimeNone,       // the run-time request went unanswered
  RunTime,           // %1 the answer as received, %2 days, %3 hours, %4 minutes, %5 seconds
  StationAnswer,     // %1: what the board answered (or its station field when it is not hexadecimal)
  StationNumbers,    // %1 station (as received), %2 station (8 hex digits), %3 equipment (2), %4 %5 decimal
  ToolLine,          // %1: a line a download, a module tool or the modem worded itself
  SmsSetUp,
  SmsSetUpFailed,
  SmsSetUpStopped,
  SmsSetUpDone,
  SmsBadPhone,
  SmsSendFailed,
  SmsForeignSender,  // %1: the sender's number

  // --- the console and the window (console/, gui/) ---
};

struct Message {
  Msg key = Msg::None;
  std::vector<std::string> args;  // %1, %2, ... of the key's text, already formatted
};

}  // namespace omt
