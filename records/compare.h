#pragma once
// Comparing a snapshot with the rows on screen, and planning which of its values go into the
// new-setting cells. Pure functions: the console collects the rows, marks and ticks; omtctl
// prints.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/snapshot.h"
#include "vocabulary/messages.h"

namespace omt::records {

struct CompareOptions {
  bool includeReadings = false;  // alarm states and real-time values: they move by themselves
  bool includeClock = false;     // date and time rows differ at every read
};

// A file row matches a row on screen with the same ID, grid and name. A file of another family
// may use an ID for another parameter; such a row is not placed rather than compared.
struct UnplacedRow {
  enum class Why { NotListed, OtherName, OtherGrid };
  Row file;
  Why why = Why::NotListed;
  Row listed;  // the row on screen with that ID (OtherName, OtherGrid)
};

struct ChangedRow {
  Row file;
  size_t index = 0;  // into the current rows
  Row current;
};

struct Comparison {
  std::vector<ChangedRow> changed;
  std::vector<UnplacedRow> unplaced;
  std::vector<size_t> missing;  // current rows (indexes) the file does not have
  bool Same() const { return changed.empty() && unplaced.empty() && missing.empty(); }
};

// Rows outside the options' scope are skipped on both sides.
Comparison Compare(const Snapshot& file, std::span<const Row> current, const CompareOptions& options = {});

// One line each, for the message pane and omtctl, as the catalog words them.
Message Describe(const ChangedRow& c);
Message Describe(const UnplacedRow& u);
Message DescribeMissing(const Row& r);
// {"same":false,"changed":[...],"unplaced":[...],"missing":[...]}; `word` gives each unplaced
// row's reason its words.
std::string ComparisonJson(const Comparison& c, std::span<const Row> current,
                           const std::function<std::string(const Message&)>& word);

// What the grid's edit rules make of a value typed into a row's new-setting cell.
struct EditVerdict {
  enum class Kind { Accepted, Refused, NotEditable };
  Kind kind = Kind::Refused;
  std::string cell;    // Accepted: the text the new-setting cell takes
  std::string reason;  // Refused: optional detail for the operator
};
using EditCheck = std::function<EditVerdict(const Row& current, std::string_view value)>;

struct ApplyOptions {
  bool includeIdentity = false;  // station and equipment number
};

struct PlannedSet {
  size_t index = 0;  // into the current rows
  Row current;
  std::string cell;  // for the new-setting cell; the row is then ticked
};

struct SkippedRow {
  enum class Why { Unplaced, NoValue, NotEditable, Refused, Identity };
  Row file;
  Why why = Why::Refused;
  std::string detail;  // NotEditable, Refused: what the edit rules said
  Message unplaced{};  // Unplaced: why the row has no place on this list
};

struct ApplyPlan {
  std::vector<PlannedSet> sets;
  std::vector<SkippedRow> refused;   // the operator must hear of these
  std::vector<SkippedRow> identity;  // differing identity rows left alone
};

// Only rows of settable grids that differ take part; clock rows never do, nor rows the file
// holds no value for (they were not read when it was saved). Each value goes through `check`
// (without one, values are taken as they are).
ApplyPlan PlanApply(const Snapshot& file, std::span<const Row> current, const EditCheck& check,
                    const ApplyOptions& options = {});
Message Describe(const SkippedRow& s);

}  // namespace omt::records
