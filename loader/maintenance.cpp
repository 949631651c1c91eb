/*
 * Talks to a board over the serial link with short text commands: setting its clock, reading its
 * run time, and reading its station and equipment numbers. Each command is one Exchange run
 * through the link's workers. The Exchange opens the port at 9600 baud under a lease, purges it,
 * writes the request and waits a fixed time. It then takes a single read, hands the answer to a
 * callback that publishes events, and closes the port. The helpers that build requests and turn
 * answers into messages need no port.
 */
#include "loader/maintenance.h"

#include <cctype>
#include <cstdio>
#include <functional>

#include "platform/text.h"
#include "vocabulary/hex.h"

namespace omt::loader {
namespace {

std::string AsText(std::string_view bytes) { return platform::GbkToUtf8(bytes); }

// Runs one exchange as the worker, on the caller's thread: take the port, ask, close. False when
// the port was held or did not open.
bool Exchange(protocol::Link& link, protocol::WorkerKind kind, int interval, int total, const std::string& request,
              int waitMs, size_t readMax, std::string* answer, bool stopReceiver,
              const std::function<void(const std::string&)>& done) {
  bool opened = false;
  // opened stays false when no lease is granted, and that is how a held or failed port is
  // reported.
  link.Workers().Run(kind, [&] {
    if (stopReceiver) link.StopReceiver();
    auto lease = link.OpenLeased(kind, 9600, interval, total);
    if (!lease) return;
    opened = true;
    auto& port = lease->Direct();
    int n = 0;
    *answer = AskBoard(port, request, waitMs, readMax, &n);
    // done runs while the port is still open, before ClosePort, with the answer already stored.
    done(*answer);
    // An adapter pulled during the exchange is told as such, not as a board that said nothing.
    if (n < 0 && port.Lost()) link.Events().Publish(protocol::PortLost{link.PortPath()});
    link.ClosePort();
  });
  return opened;
}

}  // namespace

std::string AskBoard(platform::BytePort& port, std::string_view request, int waitMs, size_t readMax, int* status) {
  // Both directions are purged first so that stale bytes do not end up in the answer.
  port.Purge(true, true);
  port.Write({reinterpret_cast<const uint8_t*>(request.data()), request.size()});
  platform::SleepMs(waitMs);
  std::string buf(readMax, '\0');
  // There is only one read, after a fixed wait, so reply bytes arriving later are not included. A
  // negative count gives an empty answer, while status keeps the raw value.
  const int n = port.Read(reinterpret_cast<uint8_t*>(buf.data()), readMax);
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  if (status) *status = n;
  return buf;
}

std::string ClockRequest(const platform::LocalTime& t) {
  char buf[40];
  // Only the last two digits of the year are printed, after a fixed "20".
  std::snprintf(buf, sizeof buf, "AT*+T 20%.2d-%.2d-%.2d %.2d:%.2d:%.2d\n", t.year % 100, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

Message ClockMessage(std::string_view sent, std::string_view answer) {
  if (answer.empty()) return {Msg::ClockSet, {std::string(sent)}};
  return {Msg::ClockSetAnswered, {std::string(sent), AsText(answer)}};
}

long long RunTimeSeconds(std::string_view answer) {
  if (answer.empty()) return -1;
  // The answer is read as a hexadecimal count and divided by 200. For example, "3E8" is 1000,
  // which gives 5. An unreadable answer gives 0 and an empty one gives -1.
  return ScanHex(answer).value_or(0) / 200;
}

Message RunTimeMessage(std::string_view answer) {
  if (answer.empty()) return {Msg::RunTimeNone, {}};
  const auto s = static_cast<uint32_t>(RunTimeSeconds(answer));
  // Example: 90061 seconds lists as 1 day, 1 hour, 1 minute and 1 second.
  return {Msg::RunTime,
          {AsText(answer), std::to_string(s / 86400), std::to_string(s / 3600 % 24), std::to_string(s / 60 % 60),
           std::to_string(s % 60)}};
}

StationLine StationNumberLine(std::string_view answer) {
  StationLine out;
  // Expects eight station characters, a space, and then two equipment characters. Anything shorter
  // or shaped otherwise is shown as plain text.
  if (answer.size() < 12 || answer[8] != ' ') {
    out.message = {Msg::StationAnswer, {AsText(answer)}};
    return out;
  }
  std::string station(answer.substr(0, 8));
  std::string equip(answer.substr(9, 2));
  out.message = {Msg::StationAnswer, {station}};
  auto hex = [](const std::string& s, unsigned* v) {
    *v = static_cast<unsigned>(LeadingHexValue(s));
    return !s.empty() && AllHexDigits(s);
  };
  unsigned st = 0, eq = 0;
  // Both fields must be wholly hexadecimal. Otherwise the message holds only the station text and
  // numbers stays false.
  if (hex(station, &st) && hex(equip, &eq)) {
    out.numbers = true;
    out.station = station;
    out.equipment = eq;
    char hexStation[16], hexEquip[8];
    std::snprintf(hexStation, sizeof hexStation, "%.8X", st);
    std::snprintf(hexEquip, sizeof hexEquip, "%.2X", eq);
    out.message = {Msg::StationNumbers,
                   {station, hexStation, hexEquip, std::to_string(st), std::to_string(static_cast<int>(eq))}};
  }
  return out;
}

ClockResult SetBoardClock(protocol::Link& link, const platform::LocalTime& time) {
  const std::string request = ClockRequest(time);
  ClockResult r;
  // Drops the six-character "AT*+T " prefix, keeping the date, the time and the line feed.
  r.sent = request.substr(6);
  r.opened = Exchange(link, protocol::WorkerKind::Clock, 50, 300, request, 100, 10, &r.answer, false,
                      [&](const std::string& got) {
                        link.Events().Publish(protocol::ClockSet{!got.empty(), got, r.sent});
                        link.Events().Publish(protocol::Notice{ClockMessage(r.sent, got)});
                      });
  return r;
}

RunTimeResult ReadRunTime(protocol::Link& link) {
  RunTimeResult r;
  // The two reads stop the receiver before taking the port, while the clock exchange does not.
  r.opened = Exchange(link, protocol::WorkerKind::RunTime, 50, 500, "AT*+QTRT\r\n", 10, 20, &r.answer, true,
                      [&](const std::string& got) {
                        r.seconds = RunTimeSeconds(got);
                        link.Events().Publish(protocol::RunTimeRead{!got.empty(), got, r.seconds});
                        link.Events().Publish(protocol::Notice{RunTimeMessage(got)});
                      });
  return r;
}

StationResult ReadStation(protocol::Link& link) {
  StationResult r;
  r.opened = Exchange(link, protocol::WorkerKind::Station, 50, 500, "AT*+QRID\r\n", 10, 20, &r.answer, true,
                      [&](const std::string& got) {
                        r.reading = StationNumberLine(got);
                        const auto& s = r.reading;
                        link.Events().Publish(protocol::StationRead{s.message, s.numbers, s.station, s.equipment});
                      });
  return r;
}

}  // namespace omt::loader
