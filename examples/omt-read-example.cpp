// The core without a window: reads a repeater's station numbers, fetches its parameter list with
// every value, prints them, and sets one parameter. Only the protocol library and what it stands
// on are linked; no form, no Qt.
//
//   omt-read-example --port PATH [--set ID=VALUE]
//
// Standard output: "STATION<TAB>EQUIPMENT", then one "ID<TAB>value<TAB>unit" line per listed
// parameter, then, with --set, "ID<TAB>result". Exit 0 when everything was answered and taken,
// 1 when the device did not answer or refused, 2 for bad arguments.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "definitions/load.h"
#include "platform/clock.h"
#include "platform/data_folder.h"
#include "protocol/device_state.h"
#include "protocol/link.h"
#include "protocol/repeater.h"
#include "vocabulary/hex.h"

namespace {

using namespace omt;

// The program's own words for a list that did not come whole (the window's are in its catalog).
std::string ListWhy(const protocol::ListResult& r) {
  using K = protocol::ListResult::Kind;
  switch (r.kind) {
    case K::NoPort: return "the port did not open";
    case K::NoList: return "no parameter list is held";
    case K::Stopped: return "the link stopped while the parameter list was fetched";
    case K::Whole:
    case K::Incomplete: break;
  }
  return "the parameter list did not complete (" + std::to_string(r.pagesArrived) + " of " +
         std::to_string(r.pagesAnnounced) + " pages arrived)";
}

int Fail(int code, const std::string& why) {
  std::fprintf(stderr, "omt-read-example: %s\n", why.c_str());
  return code;
}

// "AT*+QRID" on the line as it is: the board answers "SSSSSSSS EE" (hexadecimal).
std::optional<protocol::RepeaterRequest> ReadStation(protocol::Link& link) {
  std::optional<protocol::RepeaterRequest> target;
  link.Workers().Run(protocol::WorkerKind::Station, [&] {
    auto lease = link.OpenLeased(protocol::WorkerKind::Station, 9600, 50, 500);
    if (!lease) return;
    auto& port = lease->Direct();
    port.Purge(true, true);
    const std::string ask = "AT*+QRID\r\n";
    if (!port.Write({reinterpret_cast<const uint8_t*>(ask.data()), ask.size()})) return;
    std::string answer;
    const long long end = platform::MonotonicMs() + 2000;
    while (answer.find('\n') == std::string::npos && platform::MonotonicMs() < end) {
      uint8_t buf[64];
      const int n = port.Read(buf, sizeof buf);
      if (n < 0) return;
      answer.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
    if (answer.size() < 11 || answer[8] != ' ') return;
    const auto station = ParseHexNumber(std::string_view(answer).substr(0, 8), 8);
    const std::string_view equipment = std::string_view(answer).substr(9, 2);
    if (!station || !AllHexDigits(equipment)) return;
    protocol::RepeaterRequest t;
    t.station = static_cast<uint32_t>(*station);
    t.equipment = static_cast<uint8_t>(LeadingHexValue(equipment));
    target = t;
  });
  link.ClosePort();
  return target;
}

}  // namespace

int main(int argc, char** argv) {
  std::string port, set;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--port" || a == "--set") && i + 1 < argc)
      (a == "--port" ? port : set) = argv[++i];
    else
      return Fail(2, "usage: omt-read-example --port PATH [--set ID=VALUE]");
  }
  if (port.empty()) return Fail(2, "--port PATH is needed");
  std::optional<uint16_t> setId;
  std::string setValue;
  if (!set.empty()) {
    const auto eq = set.find('=');
    std::string_view id = std::string_view(set).substr(0, eq);
    if (id.size() > 2 && id[0] == '0' && (id[1] == 'x' || id[1] == 'X')) id.remove_prefix(2);
    if (eq == std::string::npos || id.empty() || id.size() > 4 || !AllHexDigits(id))
      return Fail(2, "--set wants ID=VALUE, not \"" + set + "\"");
    setId = static_cast<uint16_t>(LeadingHexValue(id));
    setValue = set.substr(eq + 1);
  }

  const auto folders = platform::DefaultDataFolders();
  if (!folders.Found()) return Fail(1, "no data folder (EG_menu.txt) found");
  defs::ParaDefStore store{};
  defs::ValueImage image;
  const auto loaded = defs::LoadDefinitions(folders.data, folders.work, defs::kGsmFiles, store, image);
  // The words of why are the window's catalog; a program on the core alone names the place.
  if (!loaded.ok())
    return Fail(1, std::string(defs::kGsmFiles.menuFile) + " in " + folders.data + " did not load" +
                       (loaded.line ? " (line " + std::to_string(loaded.line) + ")" : std::string()));

  protocol::Link link;
  link.SetPortName(port);
  // What the link would have shown in a window goes to standard error.
  link.Events().Subscribe([](const protocol::Event& e) {
    if (auto* t = std::get_if<protocol::Traffic>(&e)) std::fprintf(stderr, "%s\n", t->line.c_str());
  });
  protocol::Repeater repeater(link);
  repeater.SetDefinitions(store);

  auto target = ReadStation(link);
  if (!target) return Fail(1, "the board on " + port + " did not tell its station number");
  std::printf("%.8X\t%u\n", static_cast<unsigned>(*target->station), static_cast<unsigned>(target->equipment));
  // Each packet waits for its answer rather than a fixed pause.
  target->fastRead = true;

  protocol::ListRequest list;
  list.target = *target;
  list.kind = protocol::ListKind::ListAndValues;
  const auto listed = repeater.RunList(list);
  if (!listed) return Fail(1, "the port is busy");
  if (!listed->whole()) return Fail(1, ListWhy(*listed));
  const auto state = repeater.Snapshot();
  for (const auto& p : state.params) std::printf("0x%.4x\t%s\t%s\n", p.id, p.value.c_str(), p.unit.c_str());
  int rc = listed->outcome.done() ? 0 : Fail(1, "not every parameter answered");

  if (setId) {
    const auto* p = state.Find(*setId);
    if (!p) return Fail(2, set + ": not in the repeater's parameter list");
    const unsigned answersBefore = p->answers;
    const auto done = repeater.RunSet({*target, p->grid, {{*setId, setValue}}});
    const auto now = repeater.Snapshot();
    const auto* after = now.Find(*setId);
    // The row's own result, or the refusal of the whole set.
    std::string said = "no answer";
    if (done && done->kind == protocol::Outcome::Kind::Refused && done->refused.empty())
      said = "refused";
    else if (after && after->answers > answersBefore)
      said = after->result;
    std::printf("0x%.4x\t%s\n", *setId, said.c_str());
    if (!done || !done->done()) rc = Fail(1, "the set was not taken");
  }
  std::fflush(stdout);
  link.ClosePort();
  return rc;
}
