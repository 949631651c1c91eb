// omtctl list, get and set: the repeater's parameters through the console's own list, query and
// set transactions, printed as the grids show them.
#include <cstdio>

#include "app/omtctl/cli.h"
#include "platform/clock.h"
#include "protocol/values.h"
#include "vocabulary/params.h"

namespace omt::ctl {
namespace {

int List(Cli& cli) {
  if (cli.opt().model.empty() && cli.form().ComPort.ItemCount() == 0)
    return cli.Fail(kNoAnswer, "no serial port: give one with --port DEV, or try --demo");
  if (!cli.EnsureList()) return cli.Fail(kNoAnswer, "the parameter list did not complete");
  cli.Print(cli.AllRows());
  return kOk;
}

std::string IdText(uint16_t id) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%.4x", id);
  return buf;
}

int Get(Cli& cli) {
  std::vector<uint16_t> ids;
  for (auto& a : cli.opt().args) {
    auto id = ParseId(a);
    if (!id) return cli.Fail(kUsageError, "\"" + a + "\" is not a parameter ID (0x0000 to 0x0FFF)");
    ids.push_back(*id);
  }
  if (!cli.EnsureList()) return cli.Fail(kNoAnswer, "the parameter list did not complete");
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
  cli.ClearTicks();
  bool pages[kGridCount] = {};
  for (const auto& r : rows) {
    cli.form().GridOf(r.page).SetCell(ColumnsOf(r.page).select, r.row, "√");
    pages[GridIndex(r.page)] = true;
  }
  const auto before = cli.Answers(rows);
  for (Grid p : kGrids)
    if (pages[GridIndex(p)]) cli.core().repeater.QueryWorker(p);
  bool all = cli.Settle(rows, before);
  cli.Print(rows);
  return all ? kOk : cli.Fail(kNoAnswer, "the device did not answer for every parameter");
}

// Puts an operator's value into a row's new-setting cell through the grid's own rules.
std::optional<std::string> Enter(Cli& cli, const Cli::Row& r, uint16_t id, const std::string& value) {
  auto& g = cli.form().GridOf(r.page);
  auto& con = cli.core().console;
  const auto desc = cli.core().repeater.Describe(r.index);
  const bool onOff = r.page == Grid::AlarmInfo ||
                     (r.page == Grid::SetInfo && desc.type == TypeCode::Bit && desc.unit.rfind("OnOff", 0) == 0);
  if (onOff) {
    if (value == "On") return std::string("On");
    if (value == "Off" || value == "    Off") return std::string("    Off");
    return std::nullopt;
  }
  if (id == param::CommMode || id == param::SlotRatio) {
    // Chosen from a list in the window: the value must be one of its items.
    for (unsigned v = 0; v <= 7; ++v) {
      const char* item = id == param::CommMode ? protocol::CommModeName(v) : protocol::SlotRatioName(v);
      if (item && value == item) return value;
    }
    return std::nullopt;
  }
  if (id == param::DateTime) return std::string("...(当前时间)");
  con.SelectCell(r.page, 3, r.row);
  if (!g.Editing()) return std::nullopt;
  g.SetCell(3, r.row, value);
  con.SetEditText(r.page, 3, r.row, value);
  g.SetEditing(false);
  std::string kept = g.Cell(3, r.row);
  if (kept != value) return std::nullopt;
  return kept;
}

int Set(Cli& cli) {
  if (cli.opt().args.empty()) return cli.Fail(kUsageError, "set wants ID=VALUE");
  struct Wanted {
    uint16_t id;
    std::string value;
  };
  std::vector<Wanted> wanted;
  for (auto& a : cli.opt().args) {
    auto eq = a.find('=');
    auto id = eq == std::string::npos ? std::nullopt : ParseId(a.substr(0, eq));
    if (!id) return cli.Fail(kUsageError, "\"" + a + "\" is not ID=VALUE");
    wanted.push_back({*id, a.substr(eq + 1)});
  }
  if (!cli.EnsureList()) return cli.Fail(kNoAnswer, "the parameter list did not complete");
  cli.ClearTicks();
  auto& repeater = cli.core().repeater;
  std::vector<Cli::Row> rows;
  bool pages[kGridCount] = {};
  const auto now = platform::Now();
  for (auto& w : wanted) {
    const std::string idText = IdText(w.id);
    auto r = cli.RowOfId(w.id);
    if (!r) return cli.Fail(kUsageError, idText + " is not in the repeater's parameter list");
    if (r->page == Grid::RtAlarm || r->page == Grid::RtInfo)
      return cli.Fail(kUsageError, idText + " is a reading and cannot be set");
    if (repeater.NoEdit(r->index)) return cli.Fail(kUsageError, idText + " may not be set");
    auto text = Enter(cli, *r, w.id, w.value);
    if (!text) return cli.Fail(kUsageError, idText + ": \"" + w.value + "\" is refused by the field's rules");
    if (r->page != Grid::AlarmInfo && !protocol::EncodeSetting(repeater.Describe(r->index), *text, now))
      return cli.Fail(kUsageError, idText + ": \"" + w.value + "\" cannot be sent as this parameter's type");
    auto& g = cli.form().GridOf(r->page);
    const auto cols = ColumnsOf(r->page);
    g.SetCell(3, r->row, *text);
    g.SetCell(cols.memo, r->row, "");
    g.SetCell(cols.select, r->row, "√");
    pages[GridIndex(r->page)] = true;
    rows.push_back(*r);
  }
  cli.setRefused = false;
  const auto before = cli.Answers(rows);
  for (Grid p : kGrids)
    if (pages[GridIndex(p)]) repeater.SetWorker(p);
  bool all = cli.Settle(rows, before);
  cli.Print(rows);
  if (cli.setRefused) return cli.Fail(kNoAnswer, "the repeater refused the set");
  return all ? kOk : cli.Fail(kNoAnswer, "the device did not answer for every parameter");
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
