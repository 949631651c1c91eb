// omtctl watch: query readings round after round and print one line per round.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/omtctl/cli.h"
#include "app/omtctl/number.h"
#include "app/omtctl/output.h"
#include "platform/clock.h"
#include "records/samples.h"

namespace omt::ctl {
namespace {

// Set from the SIGINT and SIGTERM handlers; the round loop and its 50 ms waits both test it, so an
// interrupt ends the run after the current round and Watch still returns its normal result.
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

// Returns true when it consumed the argument. --csv is kept only as the presence of the "csv" key.
// --interval and --seconds take a value that must read as a number from 1 to kMostSeconds, and
// *bad reports a missing or out-of-range value.
bool Option(Options& o, const std::string& arg, const std::function<bool(std::string*)>& value, bool* bad) {
  if (arg == "--csv") {
    o.own.insert_or_assign("csv", std::string(1, '1'));
    return true;
  }
  if (arg != "--interval" && arg != "--seconds") return false;
  std::string s;
  *bad = !value(&s) || !ReadNumber(s, 1, kMostSeconds);
  o.own[arg == "--interval" ? "interval" : "seconds"] = s;
  return true;
}

int Watch(Cli& cli) {
  if (!cli.EnsureList()) return cli.ListFailure();
  std::vector<Cli::Row> rows;
  // With no IDs given, every row on the RtInfo page is watched, in list order.
  if (cli.opt().args.empty()) {
    for (const auto& r : cli.AllRows())
      if (r.page == Grid::RtInfo) rows.push_back(r);
    if (rows.empty()) return cli.Fail(kUsageError, "the repeater lists no readings");
  } else {
    for (const auto& a : cli.opt().args) {
      auto id = ParseId(a);
      if (!id) return cli.UsageError("\"" + a + "\" is not a parameter ID (0x0000 to 0x0FFF)");
      auto r = cli.RowOfId(*id);
      if (!r) return cli.Fail(kUsageError, a + " is not in the repeater's parameter list");
      rows.push_back(*r);
    }
  }
  std::vector<records::WatchColumn> columns;
  const auto listed = cli.core().repeater.Snapshot();
  for (const auto& r : rows) {
    // Names and units come from the listing snapshot taken once, before any round; each round
    // reads only the shown values.
    const auto& p = listed.params.at(r.index);
    columns.push_back({p.id, p.name, p.unit});
  }
  const auto& own = cli.opt().own;
  // Reads a stored option back as whole seconds, or 0 when it was not given; the dereference
  // relies on Option having checked the value.
  auto seconds = [&](const char* key) { return own.count(key) ? *ReadNumber(own.at(key), 1, kMostSeconds) : 0; };
  // For example, --interval 5 gives 5000 ms; with no --interval, rounds start 3000 ms apart.
  const long long intervalMs = own.count("interval") ? seconds("interval") * 1000 : 3000;
  // A limit of 0 means no --seconds was given; both limit checks below skip it, so the run lasts
  // until a signal.
  const long long limitMs = seconds("seconds") * 1000;
  const records::WatchFormatter out(
      columns, own.count("csv") ? records::WatchFormatter::Style::Csv : records::WatchFormatter::Style::Text);
  std::printf("%s", out.Header().c_str());
  std::fflush(stdout);

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const long long start = platform::MonotonicMs();
  bool anyAnswer = false;
  for (int round = 1; !g_stop; ++round) {
    const long long roundStart = platform::MonotonicMs();
    const auto answered = cli.Query(rows);
    const auto state = cli.core().repeater.Snapshot();
    std::vector<std::optional<std::string>> values;
    for (size_t i = 0; i < rows.size(); ++i) {
      // A reading that got no answer becomes an empty column in this line; anyAnswer stays true
      // once any reading in any round has answered.
      if (!answered[i]) {
        values.push_back(std::nullopt);
        continue;
      }
      anyAnswer = true;
      values.push_back(state.params.at(rows[i].index).shown);
    }
    std::printf("%s", out.Line(records::WallClock::now(), values).c_str());
    std::fflush(stdout);
    const long long now = platform::MonotonicMs();
    Timing("round " + std::to_string(round) + " took " + Seconds(now - roundStart) + " s");
    // The limit is tested after the round and again after the wait. With --seconds 10 and the
    // default interval, rounds start at 0, 3, 6 and 9 s; after the wait to 12 s the second test
    // ends the run.
    if (limitMs > 0 && now - start >= limitMs) break;
    // The next round starts an interval after this one did, or at once when this one ran long.
    for (long long wake = roundStart + intervalMs; !g_stop && platform::MonotonicMs() < wake;) platform::SleepMs(50);
    if (limitMs > 0 && platform::MonotonicMs() - start >= limitMs) break;
  }
  // The run fails only when no reading answered in any round.
  return anyAnswer ? kOk : cli.DeviceFailure(kNoAnswer, "no answer from " + cli.Peer() + " to any reading");
}

const CommandRegistration kWatch{{"watch",
                                  "  watch [ID ...] [--interval S] [--seconds N] [--csv]\n"
                                  "                                query the readings (or the given IDs) every S\n"
                                  "                                seconds (3) for N seconds (until interrupted): one\n"
                                  "                                line per round, the time then the values\n",
                                  65, &Watch, &Option}};

}  // namespace
}  // namespace omt::ctl
