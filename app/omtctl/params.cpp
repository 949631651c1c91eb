// omtctl list, get and set: the repeater's parameters through the console's own list, query and
// set transactions, printed as the grids show them.
#include <algorithm>
#include <cstdio>

#include "app/omtctl/cli.h"
#include "platform/clock.h"
#include "protocol/values.h"
#include "vocabulary/params.h"

namespace omt::ctl {
namespace {

// Refused without a model table or any port to ask; otherwise the list is fetched or loaded once
// and every row is printed.
int List(Cli& cli) {
  if (cli.opt().model.empty() && cli.Ports().empty())
    return cli.Fail(kNoAnswer, "no serial port: give one with --port DEV, or try --demo");
  if (!cli.EnsureList()) return cli.ListFailure();
  cli.Print(cli.AllRows());
  return kOk;
}

// Four lowercase hex digits after "0x", e.g. 161 gives "0x00a1"; the buffer holds those six
// characters and the terminator.
std::string IdText(uint16_t id) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%.4x", id);
  return buf;
}

// 0 when every row answered, else the failure naming the port and how many did not.
int Unanswered(Cli& cli, const std::vector<bool>& answered) {
  // E.g. 3 of 5 rows unanswered gives "no answer from PEER for 3 of 5 parameters"; when none
  // answered the count is left off, and an empty list gives 0.
  const auto missing = static_cast<size_t>(std::count(answered.begin(), answered.end(), false));
  if (missing == 0) return kOk;
  const std::string how = missing == answered.size() ? ""
                                                     : " for " + std::to_string(missing) + " of " +
                                                           std::to_string(answered.size()) + " parameters";
  return cli.DeviceFailure(kNoAnswer, "no answer from " + cli.Peer() + how);
}

// Every ID is parsed before the device is touched, and an ID missing from the list fails before
// any query; with no IDs every listed row is queried.
int Get(Cli& cli) {
  std::vector<uint16_t> ids;
  for (auto& a : cli.opt().args) {
    auto id = ParseId(a);
    if (!id) return cli.UsageError("\"" + a + "\" is not a parameter ID (0x0000 to 0x0FFF)");
    ids.push_back(*id);
  }
  if (!cli.EnsureList()) return cli.ListFailure();
  std::vector<Cli::Row> rows;
  if (ids.empty()) {
    rows = cli.AllRows();
  } else {
    for (uint16_t id : ids) {
      auto r = cli.RowOfId(id);
      if (!r) return cli.Fail(kUsageError, IdText(id) + " is not in the repeater's parameter list");
      rows.push_back(*r);
    }
  }
  const auto answered = cli.Query(rows);
  cli.Print(rows);
  return Unanswered(cli, answered);
}

// In three passes: parse each ID=VALUE, judge each value by its grid's rules, then send one
// request per grid. Any refusal returns before anything is sent.
int Set(Cli& cli) {
  if (cli.opt().args.empty()) return cli.UsageError("set wants ID=VALUE");
  struct Wanted {
    uint16_t id;
    std::string value;
  };
  std::vector<Wanted> wanted;
  for (auto& a : cli.opt().args) {
    auto eq = a.find('=');
    // Split at the first '=', so the value may itself hold '='; a word without '=' is refused.
    auto id = eq == std::string::npos ? std::nullopt : ParseId(a.substr(0, eq));
    if (!id) return cli.UsageError("\"" + a + "\" is not ID=VALUE");
    wanted.push_back({*id, a.substr(eq + 1)});
  }
  if (!cli.EnsureList()) return cli.ListFailure();
  auto& repeater = cli.core().repeater;
  std::vector<Cli::Row> rows;
  std::vector<protocol::SetRequest> pages(kGridCount);
  for (auto& w : wanted) {
    const std::string idText = IdText(w.id);
    auto r = cli.RowOfId(w.id);
    if (!r) return cli.Fail(kUsageError, idText + " is not in the repeater's parameter list");
    // Rows on the alarm and information grids are readings, refused before their values are
    // judged.
    if (r->page == Grid::RtAlarm || r->page == Grid::RtInfo)
      return cli.Fail(kUsageError, idText + " is a reading and cannot be set");
    // Through the grid's own rules, as if typed into the new-setting cell.
    const auto v = cli.core().recorder.EnterSetting(r->page, r->row, r->index, w.value);
    if (v.kind == records::EditVerdict::Kind::NotEditable) return cli.Fail(kUsageError, idText + " may not be set");
    if (v.kind == records::EditVerdict::Kind::Refused)
      return cli.Fail(kUsageError, idText + ": \"" + w.value + "\" is refused by the field's rules" +
                                       (v.reason.empty() ? "" : " (" + v.reason + ")"));
    pages[static_cast<size_t>(GridIndex(r->page))].rows.push_back({w.id, v.cell});
    rows.push_back(*r);
  }
  // Cleared before sending so that only these requests can raise it; the answers taken before let
  // each row be counted as answered when its answer has changed.
  cli.setRefused = false;
  const auto before = cli.Answers(rows);
  // Requests go out in the order of kGrids, one per grid that has rows.
  for (Grid p : kGrids) {
    auto& s = pages[static_cast<size_t>(GridIndex(p))];
    if (s.rows.empty()) continue;
    s.target = cli.Target();
    s.page = p;
    repeater.RunSet(std::move(s));
  }
  cli.Settle(rows, before);
  const auto after = cli.Answers(rows);
  cli.Print(rows);
  // A refused set is reported ahead of rows that went unanswered.
  if (cli.setRefused) return cli.RefusedSet();
  std::vector<bool> answered;
  for (size_t i = 0; i < rows.size(); ++i) answered.push_back(after[i] != before[i]);
  return Unanswered(cli, answered);
}

const CommandRegistration kList{
    {"list", "  list                          fetch the repeater's parameter list (or load --model NN's table)\n", 30,
     &List, nullptr, false, 0, true}};
const CommandRegistration kGet{{"get", "  get [ID ...]                  query the given IDs, or every listed one\n", 40,
                                &Get, nullptr, true, 0, true}};
const CommandRegistration kSet{
    {"set", "  set ID=VALUE [ID=VALUE ...]   set parameters, VALUE as typed into the new-setting cell\n", 50, &Set,
     nullptr, true, 0, true}};

}  // namespace
}  // namespace omt::ctl
