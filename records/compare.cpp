/*
 * Matches snapshot rows to the rows on screen by parameter ID. Each in-scope file row is sorted
 * into changed or unplaced, and each in-scope screen row the file lacks goes into missing.
 * PlanApply runs Compare with its default scope and turns changed rows into new-setting cell texts
 * through the caller's EditCheck, routing the rest into refused or identity lists. The Describe
 * overloads and ComparisonJson only read these results.
 */
#include "records/compare.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/text.h"

namespace omt::records {

namespace {

// A row's own grid and ID decide its scope: readings grids and clock IDs drop out unless the
// options ask for them, on the file side and the screen side alike.
bool InScope(const Row& r, const CompareOptions& o) {
  if (!o.includeReadings && HoldsReadings(r.grid)) return false;
  if (!o.includeClock && IsClock(r.id)) return false;
  return true;
}

// A row's line: its ID and name first, then what the key adds.
Message About(Msg key, const Row& r, std::vector<std::string> more = {}) {
  // Every message starts with the ID text and name of `r`; the extras follow in the order given.
  Message m{key, {IdText(r.id), r.name}};
  for (auto& v : more) m.args.push_back(std::move(v));
  return m;
}

std::string Json(std::string_view s) { return platform::JsonString(s); }

// Leaves the JSON object open: each caller appends its own fields and then the closing brace.
std::string JsonRow(const Row& r, std::string_view valueKey) {
  return "{\"id\":" + Json(IdText(r.id)) + ",\"grid\":" + Json(GridName(r.grid)) + ",\"name\":" + Json(r.name) + ",\"" +
         std::string(valueKey) + "\":" + Json(r.value);
}

}  // namespace

Comparison Compare(const Snapshot& file, std::span<const Row> current, const CompareOptions& options) {
  std::unordered_map<uint16_t, size_t> byId;
  // With duplicate IDs on screen, emplace keeps the first row's index, so later duplicates are
  // never matched.
  for (size_t i = 0; i < current.size(); ++i) byId.emplace(current[i].id, i);

  Comparison c;
  std::unordered_set<uint16_t> inFile;
  for (const Row& f : file.rows) {
    if (!InScope(f, options)) continue;
    inFile.insert(f.id);
    auto it = byId.find(f.id);
    if (it == byId.end()) {
      c.unplaced.push_back({f, UnplacedRow::Why::NotListed, {}});
      continue;
    }
    const Row& now = current[it->second];
    // Grid is checked before name and name before value, so a row that differs in several ways is
    // reported once, by the first difference.
    if (now.grid != f.grid) {
      c.unplaced.push_back({f, UnplacedRow::Why::OtherGrid, now});
    } else if (now.name != f.name) {
      c.unplaced.push_back({f, UnplacedRow::Why::OtherName, now});
    } else if (now.value != f.value) {
      c.changed.push_back({f, it->second, now});
    }
  }
  // Only in-scope file rows went into inFile, so a screen row is missing when no in-scope file row
  // has its ID.
  for (size_t i = 0; i < current.size(); ++i)
    if (InScope(current[i], options) && !inFile.contains(current[i].id)) c.missing.push_back(i);
  return c;
}

Message Describe(const ChangedRow& c) { return About(Msg::RowChanged, c.current, {c.current.value, c.file.value}); }

Message Describe(const UnplacedRow& u) {
  switch (u.why) {
    case UnplacedRow::Why::OtherName: return About(Msg::RowOtherName, u.file, {IdText(u.listed.id), u.listed.name});
    case UnplacedRow::Why::OtherGrid:
      return About(Msg::RowOtherGrid, u.file,
                   {IdText(u.listed.id), std::string(GridName(u.listed.grid)), std::string(GridName(u.file.grid))});
    case UnplacedRow::Why::NotListed: break;
  }
  return About(Msg::RowNotListed, u.file);
}

Message DescribeMissing(const Row& r) { return About(Msg::RowNotInFile, r); }

std::string ComparisonJson(const Comparison& c, std::span<const Row> current,
                           const std::function<std::string(const Message&)>& word) {
  std::string out = "{\"same\":";
  out += c.Same() ? "true" : "false";
  out += ",\"changed\":[";
  for (size_t i = 0; i < c.changed.size(); ++i) {
    if (i) out += ",";
    out += JsonRow(c.changed[i].current, "current") + ",\"file\":" + Json(c.changed[i].file.value) + "}";
  }
  out += "],\"unplaced\":[";
  for (size_t i = 0; i < c.unplaced.size(); ++i) {
    if (i) out += ",";
    out += JsonRow(c.unplaced[i].file, "file") + ",\"reason\":" + Json(word(Describe(c.unplaced[i]))) + "}";
  }
  out += "],\"missing\":[";
  bool first = true;
  for (size_t i : c.missing) {
    // Indexes that do not fit `current` are skipped rather than read.
    if (i >= current.size()) continue;
    if (!first) out += ",";
    first = false;
    out += JsonRow(current[i], "current") + "}";
  }
  return out + "]}";
}

ApplyPlan PlanApply(const Snapshot& file, std::span<const Row> current, const EditCheck& check,
                    const ApplyOptions& options) {
  // The comparison's default scope is exactly the settable grids without the clock rows.
  const Comparison c = Compare(file, current, CompareOptions{});
  // Every unplaced row is refused, with its Describe message kept so the operator hears why it has
  // no place.
  ApplyPlan plan;
  for (const UnplacedRow& u : c.unplaced) plan.refused.push_back({u.file, SkippedRow::Why::Unplaced, {}, Describe(u)});
  for (const ChangedRow& ch : c.changed) {
    // Changed rows of grids without a SET button are dropped with no record.
    if (!IsSettable(ch.current.grid)) continue;
    if (IsIdentity(ch.current.id) && !options.includeIdentity) {
      plan.identity.push_back({ch.file, SkippedRow::Why::Identity, {}});
      continue;
    }
    if (ch.file.value.empty()) {
      plan.refused.push_back({ch.file, SkippedRow::Why::NoValue, {}});
      continue;
    }
    EditVerdict v;
    // Without a check, the file's text goes into the cell unchanged.
    if (check) {
      v = check(ch.current, ch.file.value);
    } else {
      v = {EditVerdict::Kind::Accepted, ch.file.value, {}};
    }
    switch (v.kind) {
      case EditVerdict::Kind::Accepted: plan.sets.push_back({ch.index, ch.current, std::move(v.cell)}); break;
      case EditVerdict::Kind::NotEditable:
        plan.refused.push_back({ch.file, SkippedRow::Why::NotEditable, std::move(v.reason)});
        break;
      case EditVerdict::Kind::Refused:
        plan.refused.push_back({ch.file, SkippedRow::Why::Refused, std::move(v.reason)});
        break;
    }
  }
  return plan;
}

Message Describe(const SkippedRow& s) {
  switch (s.why) {
    // An Unplaced row built with a message keeps it; one built without falls back to the
    // not-listed wording.
    case SkippedRow::Why::Unplaced: return s.unplaced.key == Msg::None ? About(Msg::RowNotListed, s.file) : s.unplaced;
    case SkippedRow::Why::NoValue: return About(Msg::RowNoValue, s.file);
    case SkippedRow::Why::NotEditable: return About(Msg::RowNotSettable, s.file);
    case SkippedRow::Why::Identity: return About(Msg::RowIdentityKept, s.file);
    case SkippedRow::Why::Refused: break;
  }
  // A refusal names the file value, and adds the edit rules' detail when they gave one.
  if (s.detail.empty()) return About(Msg::RowRefused, s.file, {s.file.value});
  return About(Msg::RowRefusedWhy, s.file, {s.file.value, s.detail});
}

}  // namespace omt::records
