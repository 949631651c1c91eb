/*
 * Keeps a bounded, time-ordered history of readings per parameter ID and a log of alarm
 * transitions, and turns them into axis scales, CSV exports and watch lines. Each reading is
 * stored as a number and as a compact reference to its text: either the decimals that rebuild it
 * from the number, or an index into a per-parameter table of distinct texts. Times are
 * steady-clock milliseconds, mapped to wall time through anchors taken at construction. One mutex
 * guards rings, names and alarms, so readings may be added while others are read.
 */
#include "records/samples.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "records/file_io.h"
#include "records/snapshot.h"

namespace omt::records {

namespace {

// Bit 31 marks a text rebuilt from the value, so 0x80000002 means print with 2 decimals; table
// indexes stay below kMaxTexts and never reach this bit.
constexpr uint32_t kRebuilt = 0x80000000u;  // low bits: decimals to print the value with
constexpr uint32_t kNoText = 0xFFFFFFFFu;   // the parameter had too many distinct texts
constexpr size_t kMaxTexts = 1024;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Decimals of a plain decimal text ("-12.50" has 2), or -1 when it is not one.
int PlainDecimals(std::string_view s) {
  // One optional sign, then digits with at most one point, and at least one digit overall: "5."
  // has 0 decimals, ".5" has 1, while "1e3" and " 5" give -1.
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  int decimals = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++decimals, ++digits;
  }
  if (digits == 0 || i != s.size()) return -1;
  return decimals;
}

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

int64_t SteadyNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::chrono::milliseconds ClampPlotWindow(std::chrono::milliseconds span) {
  return std::clamp(span, kMinPlotWindow, kMaxPlotWindow);
}

AxisScale RoundScale(double lo, double hi, int maxSteps) {
  // Non-finite limits fall back to 0..1; equal limits widen by 5% of the value, at least 1 each
  // way, so 100..100 becomes 95..105.
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
  if (lo > hi) std::swap(lo, hi);
  if (hi == lo) {
    const double around = std::max(1.0, std::fabs(hi) * 0.05);
    lo -= around;
    hi += around;
  }
  maxSteps = std::max(1, maxSteps);
  // Starts from the power of ten just below the span per step and tries 1, 2 and 5 times it, then
  // the next power. For 0..7 in 5 steps: step 1 needs 7 steps, step 2 spans 0..8 in 4, so it wins
  // with 0 decimals.
  double power = std::pow(10.0, std::floor(std::log10((hi - lo) / maxSteps)));
  for (;; power *= 10) {
    for (const double m : {1.0, 2.0, 5.0}) {
      const double step = m * power;
      const double from = std::floor(lo / step + 1e-9) * step, to = std::ceil(hi / step - 1e-9) * step;
      if (std::llround((to - from) / step) > maxSteps) continue;
      AxisScale a;
      a.step = step;
      // Multiples computed as such, so a tick reads 0.3 and not 0.30000000000000004.
      a.min = std::round(from / step) * step;
      a.max = std::round(to / step) * step;
      a.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
      return a;
    }
  }
}

int64_t RoundTimeStepMs(int64_t spanMs, int maxSteps) {
  // Steps run from 1 s to a day, and the first that covers the span in maxSteps wins: 600000 ms in
  // 5 steps gets 120000, since 60000 covers only 300000. Longer spans still get a day.
  static constexpr int64_t kSteps[] = {1000,    2000,    5000,     10000,    15000,    30000,
                                       60000,   120000,  300000,   600000,   900000,   1800000,
                                       3600000, 7200000, 10800000, 21600000, 43200000, 86400000};
  maxSteps = std::max(1, maxSteps);
  for (const int64_t step : kSteps)
    if (spanMs <= step * maxSteps) return step;
  return kSteps[std::size(kSteps) - 1];
}

std::optional<double> NumberOf(std::string_view text) {
  const std::string_view s = Trim(text);
  // On and Off plot as 1 and 0; any other text, once trimmed of spaces, must be hexadecimal with
  // 0x or plain decimal.
  if (s == "On") return 1.0;
  if (s == "Off") return 0.0;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), v, 16);
    if (ec != std::errc() || end != s.data() + s.size() || s.size() > 18) return std::nullopt;
    return static_cast<double>(v);
  }
  if (PlainDecimals(s) < 0) return std::nullopt;
  // from_chars takes no leading plus, so it is stripped after PlainDecimals has accepted it.
  const std::string_view digits = s[0] == '+' ? s.substr(1) : s;
  double v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

SampleStore::SampleStore(SampleStoreOptions options) : opt_(std::move(options)) {
  // Both clocks are read once together; WallTimeOf adds the steady distance since then, so a
  // steady anchor of 1000 and a sample at 4000 give the wall anchor plus 3 s.
  steadyAnchor_ = opt_.steadyMs ? opt_.steadyMs() : SteadyNowMs();
  wallAnchor_ = opt_.wallClock ? opt_.wallClock() : WallClock::now();
}

int64_t SampleStore::NowMs() const { return opt_.steadyMs ? opt_.steadyMs() : SteadyNowMs(); }

WallClock::time_point SampleStore::WallTimeOf(int64_t ms) const {
  return wallAnchor_ + std::chrono::milliseconds(ms - steadyAnchor_);
}

void SampleStore::Name(uint16_t id, std::string name, std::string unit) {
  std::lock_guard lock(mu_);
  names_[id] = {std::move(name), std::move(unit)};
}

bool SampleStore::Add(uint16_t id, std::string_view text) { return AddAt(id, NowMs(), text); }

bool SampleStore::AddAt(uint16_t id, int64_t ms, std::string_view text) {
  // A text that is not a number is still stored, with NaN as its value.
  const auto number = NumberOf(text);
  const double value = number ? *number : kNaN;
  std::lock_guard lock(mu_);
  auto it = rings_.find(id);
  if (it == rings_.end()) {
    // A new ID is refused once maxParameters rings exist, or when capacity is zero; IDs that
    // already have a ring keep taking readings.
    if (rings_.size() >= opt_.maxParameters || opt_.capacity == 0) return false;
    it = rings_.emplace(id, Ring{}).first;
  }
  Ring& r = it->second;
  // A time earlier than the newest sample is raised to it, keeping the ring in time order for
  // LowerBound.
  if (r.Size() > 0) ms = std::max(ms, r.At(r.Size() - 1).ms);
  const Slot slot{ms, value, TextRef(r, text, value)};
  if (r.cells.size() < opt_.capacity) {
    r.cells.push_back(slot);
  } else {
    r.cells[r.start] = slot;
    r.start = (r.start + 1) % r.cells.size();
  }
  return true;
}

uint32_t SampleStore::TextRef(Ring& r, std::string_view text, double value) {
  // Texts the number reproduces are not stored: "12.50" reads 12.5 and Fixed(12.5, 2) gives
  // "12.50", so only the 2 is kept, while "+5" or "On" go to the table.
  const int decimals = PlainDecimals(text);
  if (decimals >= 0 && decimals < 10 && Fixed(value, decimals) == text)
    return kRebuilt | static_cast<uint32_t>(decimals);
  auto it = r.textIndex.find(std::string(text));
  if (it != r.textIndex.end()) return it->second;
  // A parameter gets at most kMaxTexts distinct texts; later new ones keep only the number and
  // read back with empty text. Table entries are not dropped when their slots are overwritten.
  if (r.texts.size() >= kMaxTexts) return kNoText;
  const auto index = static_cast<uint32_t>(r.texts.size());
  r.texts.emplace_back(text);
  r.textIndex.emplace(std::string(text), index);
  return index;
}

Reading SampleStore::Read(const Ring& r, const Slot& s) const {
  Reading out{s.ms, s.value, {}};
  // Checked before the rebuilt bit, which kNoText also has set.
  if (s.text == kNoText) return out;
  if (s.text & kRebuilt) {
    out.text = Fixed(s.value, static_cast<int>(s.text & ~kRebuilt));
  } else {
    out.text = r.texts[s.text];
  }
  return out;
}

// Binary search for the first sample at or after ms, relying on the time order AddAt keeps.
size_t SampleStore::Ring::LowerBound(int64_t ms) const {
  size_t lo = 0, hi = Size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (At(mid).ms < ms) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::vector<Reading> SampleStore::RangeLocked(uint16_t id, int64_t fromMs, int64_t toMs) const {
  std::vector<Reading> out;
  auto it = rings_.find(id);
  if (it == rings_.end() || fromMs > toMs) return out;
  const Ring& r = it->second;
  // Both ends are inclusive; a reversed range or an unknown ID gives nothing.
  for (size_t i = r.LowerBound(fromMs); i < r.Size() && r.At(i).ms <= toMs; ++i) out.push_back(Read(r, r.At(i)));
  return out;
}

std::vector<Reading> SampleStore::Between(uint16_t id, int64_t fromMs, int64_t toMs) const {
  std::lock_guard lock(mu_);
  return RangeLocked(id, fromMs, toMs);
}

std::vector<Reading> SampleStore::Window(uint16_t id, std::chrono::milliseconds span) const {
  const int64_t now = NowMs();
  return Between(id, now - ClampPlotWindow(span).count(), now);
}

std::vector<Reading> SampleStore::Since(uint16_t id, int64_t afterMs) const {
  // afterMs + 1 would overflow at the maximum, and no time can lie after it.
  if (afterMs == std::numeric_limits<int64_t>::max()) return {};
  return Between(id, afterMs + 1, std::numeric_limits<int64_t>::max());
}

std::optional<Reading> SampleStore::Latest(uint16_t id) const {
  std::lock_guard lock(mu_);
  auto it = rings_.find(id);
  if (it == rings_.end() || it->second.Size() == 0) return std::nullopt;
  return Read(it->second, it->second.At(it->second.Size() - 1));
}

void SampleStore::MarkAlarm(uint16_t id, bool raised) { MarkAlarmAt(id, NowMs(), raised); }

void SampleStore::MarkAlarmAt(uint16_t id, int64_t ms, bool raised) {
  std::lock_guard lock(mu_);
  // Only changes are logged: the first report of an ID logs a mark only when raised, and a first
  // cleared report just sets the state. The state is kept even when alarmCapacity is zero.
  auto [it, first] = alarmState_.emplace(id, raised);
  if (first ? !raised : it->second == raised) return;
  it->second = raised;
  if (opt_.alarmCapacity == 0) return;
  const AlarmMark mark{ms, id, raised};
  if (alarms_.size() < opt_.alarmCapacity) {
    alarms_.push_back(mark);
  } else {
    alarms_[alarmStart_] = mark;
    alarmStart_ = (alarmStart_ + 1) % alarms_.size();
  }
}

std::vector<AlarmMark> SampleStore::Alarms(int64_t fromMs, int64_t toMs) const {
  std::lock_guard lock(mu_);
  std::vector<AlarmMark> out;
  for (size_t i = 0; i < alarms_.size(); ++i) {
    // Walks from the oldest mark at alarmStart_, so marks come out in the order they were logged.
    const AlarmMark& m = alarms_[(alarmStart_ + i) % alarms_.size()];
    if (m.ms >= fromMs && m.ms <= toMs) out.push_back(m);
  }
  return out;
}

size_t SampleStore::Count(uint16_t id) const {
  std::lock_guard lock(mu_);
  auto it = rings_.find(id);
  return it == rings_.end() ? 0 : it->second.Size();
}

std::vector<uint16_t> SampleStore::Ids() const {
  std::lock_guard lock(mu_);
  std::vector<uint16_t> ids;
  for (auto& [id, ring] : rings_) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string SampleStore::NameOf(uint16_t id) const {
  std::lock_guard lock(mu_);
  auto it = names_.find(id);
  return it == names_.end() ? std::string() : it->second.first;
}

std::string SampleStore::UnitOf(uint16_t id) const {
  std::lock_guard lock(mu_);
  auto it = names_.find(id);
  return it == names_.end() ? std::string() : it->second.second;
}

void SampleStore::Clear() {
  std::lock_guard lock(mu_);
  rings_.clear();
  alarms_.clear();
  alarmStart_ = 0;
  alarmState_.clear();
}

std::string SampleStore::ExportCsv(std::span<const uint16_t> ids, int64_t fromMs, int64_t toMs) const {
  struct Cell {
    int64_t ms;
    size_t column;
    std::string text;
  };
  std::vector<Cell> cells;
  std::string out = "time";
  {
    // The lock is held only while titles and readings are copied; sorting and formatting run after
    // it is released.
    std::lock_guard lock(mu_);
    for (size_t k = 0; k < ids.size(); ++k) {
      auto n = names_.find(ids[k]);
      out += "," + CsvField(n == names_.end() ? ColumnTitle(ids[k], "", "")
                                              : ColumnTitle(ids[k], n->second.first, n->second.second));
      for (Reading& r : RangeLocked(ids[k], fromMs, toMs)) cells.push_back({r.ms, k, std::move(r.text)});
    }
  }
  out += "\n";
  std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.ms < b.ms; });

  std::vector<std::optional<std::string>> row(ids.size());
  int64_t rowMs = 0;
  bool open = false;
  auto emit = [&] {
    out += LocalDateTimeMs(WallTimeOf(rowMs));
    for (auto& v : row) {
      out += ",";
      if (v) out += CsvField(*v);
      v.reset();
    }
    out += "\n";
  };
  // Readings fill one row until a column would be filled twice, and the row takes the time of its
  // first reading: A at 1000, B at 1500 and A at 2000 give a row at 1000 with A and B, then a row
  // at 2000 with A alone.
  for (Cell& c : cells) {
    if (open && row[c.column]) emit(), open = false;
    if (!open) rowMs = c.ms, open = true;
    row[c.column] = std::move(c.text);
  }
  if (open) emit();
  return out;
}

std::string SampleStore::SaveCsv(const std::string& path, std::span<const uint16_t> ids, int64_t fromMs,
                                 int64_t toMs) const {
  return WriteFileAtomically(path, ExportCsv(ids, fromMs, toMs));
}

std::string ColumnTitle(uint16_t id, std::string_view name, std::string_view unit) {
  std::string t = IdText(id);
  if (!name.empty()) t.append(" ").append(name);
  if (!unit.empty()) t.append(" (").append(unit).append(")");
  return t;
}

// Quotes a field holding a comma, quote, CR or LF, or starting or ending with a space, and doubles
// each quote, so a"b becomes "a""b".
std::string CsvField(std::string_view s) {
  const bool quote =
      s.find_first_of(",\"\r\n") != std::string_view::npos || (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!quote) return std::string(s);
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

WatchFormatter::WatchFormatter(std::vector<WatchColumn> columns, Style style)
    : columns_(std::move(columns)), style_(style) {}

std::string WatchFormatter::Header() const {
  const bool csv = style_ == Style::Csv;
  std::string out = "time";
  for (const WatchColumn& c : columns_) {
    const std::string title = ColumnTitle(c.id, c.name, c.unit);
    out += csv ? "," + CsvField(title) : "\t" + title;
  }
  return out + "\n";
}

std::string WatchFormatter::Line(WallClock::time_point t, std::span<const std::optional<std::string>> values) const {
  const bool csv = style_ == Style::Csv;
  std::string out = LocalDateTimeMs(t);
  for (size_t k = 0; k < columns_.size(); ++k) {
    // Columns past the end of `values`, and empty values, print as an empty CSV field or as - in
    // tab style.
    const std::optional<std::string>* v = k < values.size() ? &values[k] : nullptr;
    if (csv) {
      out += ",";
      if (v && *v) out += CsvField(**v);
    } else {
      out += "\t";
      out += v && *v ? **v : std::string("-");
    }
  }
  return out + "\n";
}

}  // namespace omt::records
