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
  link.Workers().Run(kind, [&] {
    if (stopReceiver) link.StopReceiver();
    auto lease = link.OpenLeased(kind, 9600, interval, total);
    if (!lease) return;
    opened = true;
    auto& port = lease->Direct();
    int n = 0;
    *answer = AskBoard(port, request, waitMs, readMax, &n);
    done(*answer);
    // An adapter pulled during the exchange is told as such, not as a board that said nothing.
    if (n < 0 && port.Lost()) link.Events().Publish(protocol::PortLost{link.PortPath()});
    link.ClosePort();
  });
  return opened;
}

}  // namespace

std::string AskBoard(platform::BytePort& port, std::string_view request, int waitMs, size_t readMax, int* status) {
  port.Purge(true, true);
  port.Write({reinterpret_cast<const uint8_t*>(request.data()), request.size()});
  platform::SleepMs(waitMs);
  std::string buf(readMax, '\0');
  const int n = port.Read(reinterpret_cast<uint8_t*>(buf.data()), readMax);
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  if (status) *status = n;
  return buf;
}

std::string ClockRequest(const platform::LocalTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "AT*+T 20%.2d-%.2d-%.2d %.2d:%.2d:%.2d\n", t.year % 100, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string RunTimeLine(std::string_view answer) {
  std::string line = "AT*+QTRT  ";
  if (answer.empty()) return line;
  const uint32_t ticks = ScanHex(answer).value_or(0);
  uint32_t s = ticks / 200;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%u天%u小时%u分%u秒", s / 86400, s / 3600 % 24, s / 60 % 60, s % 60);
  return line + AsText(answer) + "  运行时间: " + buf;
}

StationLine StationNumberLine(std::string_view answer) {
  StationLine out;
  out.line = "AT*+QRID  ";
  if (answer.size() < 12 || answer[8] != ' ') {
    out.line += AsText(answer);
    return out;
  }
  std::string station(answer.substr(0, 8));
  std::string equip(answer.substr(9, 2));
  out.line += station;
  auto hex = [](const std::string& s, unsigned* v) {
    *v = static_cast<unsigned>(LeadingHexValue(s));
    return !s.empty() && AllHexDigits(s);
  };
  unsigned st = 0, eq = 0;
  if (hex(station, &st) && hex(equip, &eq)) {
    out.numbers = true;
    out.station = station;
    out.equipment = eq;
    char buf[128];
    std::snprintf(buf, sizeof buf, "   当前站点号,16进制: %.8X %.2X  十进制: %u %d", st, eq, st, static_cast<int>(eq));
    out.line += buf;
  }
  return out;
}

bool SetBoardClock(protocol::Link& link, ui::MainForm& form) {
  std::string request = ClockRequest(platform::Now());
  std::string answer;
  return Exchange(link, protocol::WorkerKind::Clock, 50, 300, request, 100, 10, &answer, false,
                  [&](const std::string& got) {
                    std::string line = "校对时间 " + request.substr(6);
                    if (!got.empty()) line += "\t\t" + AsText(got);
                    form.Memo1.Append(line);
                  });
}

int QueryBoard(protocol::Link& link, ui::MainForm& form, int selector, bool fillFields) {
  std::string answer;
  const bool station = selector == 1;
  const auto kind = station ? protocol::WorkerKind::Station : protocol::WorkerKind::RunTime;
  const bool opened =
      Exchange(link, kind, 50, 500, station ? "AT*+QRID\r\n" : "AT*+QTRT\r\n", 10, 20, &answer, true,
               [&](const std::string& got) {
                 if (station) {
                   auto r = StationNumberLine(got);
                   if (r.numbers && fillFields) {
                     form.nStation.SetText(r.station);
                     form.Eqip_ID.SetText(std::to_string(r.equipment));
                   }
                   link.Events().Publish(protocol::StationRead{r.line, r.numbers, r.station, r.equipment});
                 } else {
                   form.Memo1.Append(RunTimeLine(got));
                 }
               });
  return opened ? 1 : 0;
}

}  // namespace omt::loader
