// omtctl save, diff and apply: every listed value to a file, compared with one, and set from one.
// A file is read and judged before anything is sent.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/omtctl/cli.h"
#include "console/record_texts.h"
#include "console/texts.h"
#include "platform/regular_file.h"
#include "protocol/request.h"
#include "protocol/values.h"
#include "records/compare.h"
#include "records/snapshot.h"

namespace omt::ctl {
namespace {

constexpr int kDiffDiffers = 1;
constexpr int kDiffNoAnswer = 3;  // 1 already means "different"

bool Option(Options& o, const std::string& arg, const std::function<bool(std::string*)>&, bool*) {
  if (arg != "--include-identity") return false;
  o.own["include-identity"] = "1";
  return true;
}

// The file named by the one argument, judged whole; nullopt after telling why (exit 2).
std::optional<records::Snapshot> ReadFileArg(Cli& cli, const char* command) {
  if (cli.opt().args.size() != 1) {
    cli.UsageError(std::string(command) + " wants one FILE");
    return std::nullopt;
  }
  const std::string& path = cli.opt().args[0];
  auto read = records::ReadSnapshotFile(path);
  if (!read.snapshot) cli.Fail(kUsageError, path + ": " + console::SnapshotErrorText(read.error) + "; nothing sent");
  return std::move(read.snapshot);
}

std::string Fields(std::initializer_list<std::string> f) {
  std::string out;
  for (const auto& s : f) out += (out.empty() ? "" : "\t") + s;
  return out + "\n";
}

int Save(Cli& cli) {
  if (cli.opt().args.size() != 1) return cli.UsageError("save wants one FILE");
  const std::string& path = cli.opt().args[0];
  if (platform::ExistsButNotRegular(path)) return cli.Fail(kUsageError, path + ": not a regular file; nothing read");
  auto& recorder = cli.core().recorder;
  if (!cli.EnsureList()) return cli.ListFailure(kNoAnswer, "; nothing written");
  size_t values = 0;
  std::string why = cli.OnRunner([&] { return recorder.ReadAll(cli.Target(), &values); });
  if (!why.empty()) return cli.Fail(kNoAnswer, why + "; nothing written");
  why = recorder.WriteValues(path);
  if (!why.empty()) return cli.Fail(kNoAnswer, "cannot write " + path + ": " + why);
  std::printf("saved %zu values to %s\n", values, path.c_str());
  return kOk;
}

int Diff(Cli& cli) {
  auto file = ReadFileArg(cli, "diff");
  if (!file) return kUsageError;
  auto& recorder = cli.core().recorder;
  if (!cli.EnsureList()) return cli.ListFailure(kDiffNoAnswer);
  const std::string why = cli.OnRunner([&] { return recorder.ReadAll(cli.Target()); });
  if (!why.empty()) return cli.Fail(kDiffNoAnswer, why);
  std::vector<records::Row> rows;
  for (auto& l : recorder.Rows()) rows.push_back(std::move(l.row));
  const auto c = records::Compare(*file, rows);
  if (cli.opt().json) {
    std::printf("%s\n", records::ComparisonJson(c, rows, [](const Message& m) { return console::Text(m); }).c_str());
  } else {
    // One row each: what differs, what the file holds that this list places elsewhere or not at
    // all, and what the file lacks.
    for (const auto& ch : c.changed)
      std::printf("%s", Fields({records::IdText(ch.current.id), std::string(GridName(ch.current.grid)), ch.current.name,
                                ch.current.value, ch.file.value})
                            .c_str());
    for (const auto& u : c.unplaced) std::printf("unplaced\t%s\n", console::Text(records::Describe(u)).c_str());
    for (size_t i : c.missing) std::printf("missing\t%s\n", console::Text(records::DescribeMissing(rows[i])).c_str());
  }
  return c.Same() ? kOk : kDiffDiffers;
}

int Apply(Cli& cli) {
  if (!ReadFileArg(cli, "apply")) return kUsageError;
  auto& recorder = cli.core().recorder;
  auto& repeater = cli.core().repeater;
  if (!cli.EnsureList()) return cli.ListFailure(kNoAnswer, "; nothing set");
  // What differs is judged against the repeater's values now.
  const std::string why = cli.OnRunner([&] { return recorder.ReadAll(cli.Target()); });
  if (!why.empty()) return cli.Fail(kNoAnswer, why + "; nothing set");
  const auto applied = recorder.ApplyFrom(cli.opt().args[0], cli.opt().own.count("include-identity") > 0);
  if (!applied) return cli.Fail(kUsageError, "the file could not be read again; nothing set");
  // Rows the file holds that this repeater cannot be given were named in the pane lines; the
  // repeater does not hold the file then, whatever else goes well.
  std::vector<std::string> notSet;
  for (const auto& s : applied->plan.refused) notSet.push_back(records::IdText(s.file.id));
  if (!applied->plan.sets.empty()) {
    const auto listed = recorder.Rows();
    std::vector<Cli::Row> rows;
    for (const auto& s : applied->plan.sets)
      rows.push_back({listed[s.index].row.grid, listed[s.index].gridRow, listed[s.index].listIndex});
    cli.setRefused = false;
    const auto before = cli.Answers(rows);
    // One request per page, its rows in the page's order, each with the value the plan checked.
    for (Grid page : applied->pages) {
      protocol::SetRequest set;
      set.target = cli.Target();
      set.page = page;
      std::vector<std::pair<int, protocol::RowSetting>> onPage;
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].page == page)
          onPage.push_back({rows[i].row, {applied->plan.sets[i].current.id, applied->plan.sets[i].cell}});
      std::stable_sort(onPage.begin(), onPage.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto& r : onPage) set.rows.push_back(std::move(r.second));
      repeater.RunSet(std::move(set));
    }
    cli.Settle(rows, before);
    cli.Print(rows);
    // Each row counts as set when the repeater answered it with success.
    const auto after = cli.Answers(rows);
    const auto state = repeater.Snapshot();
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string memo = rows[i].index < state.params.size() ? state.params[rows[i].index].result : "";
      if (after[i] == before[i])
        notSet.push_back(records::IdText(applied->plan.sets[i].current.id) + " (no answer)");
      else if (memo != protocol::StatusText(0))
        notSet.push_back(records::IdText(applied->plan.sets[i].current.id) + " (" + memo + ")");
    }
    if (cli.setRefused) return cli.RefusedSet();
  }
  if (notSet.empty()) return kOk;
  std::string names;
  for (const auto& n : notSet) names += (names.empty() ? "" : ", ") + n;
  return cli.Fail(kNoAnswer, std::to_string(notSet.size()) + " of the file's rows were not set: " + names);
}

const CommandRegistration kSave{
    {"save", "  save FILE                     read every value, then write them to FILE\n", 52, &Save}};
const CommandRegistration kDiff{
    {"diff",
     "  diff FILE                     read every value and compare with FILE: exit 0 same,\n"
     "                                1 different (the rows on standard output), 2 a bad\n"
     "                                file (nothing sent), 3 no answer\n",
     53, &Diff}};
const CommandRegistration kApply{{"apply",
                                  "  apply FILE [--include-identity]\n"
                                  "                                set the rows whose values differ from FILE (the\n"
                                  "                                station and equipment numbers only when asked);\n"
                                  "                                exit 1 names each row that was refused or not set\n",
                                  54, &Apply, &Option}};

}  // namespace
}  // namespace omt::ctl
