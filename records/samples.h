#pragma once
// Readings kept for plotting: a bounded ring of samples per parameter, stamped from a steady
// clock, and the alarm-state changes to mark on the time axis. The decoder thread adds, the
// window reads; every member is safe from any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/time_text.h"

namespace omt::records {

inline constexpr std::chrono::milliseconds kMinPlotWindow = std::chrono::minutes(10);
inline constexpr std::chrono::milliseconds kMaxPlotWindow = std::chrono::hours(24);
// 24 hours of rounds at the quickest query interval (1 s), with an hour to spare for rounds that
// come a little early.
inline constexpr size_t kDefaultSampleCapacity = 25 * 3600;

std::chrono::milliseconds ClampPlotWindow(std::chrono::milliseconds span);

// A value axis people read: ticks every `step` (1, 2 or 5 times a power of ten), both ends on a
// tick, at most `maxSteps` steps, lo..hi inside; labels need `decimals` digits after the point.
struct AxisScale {
  double min = 0, max = 1, step = 1;
  int decimals = 0;
};
AxisScale RoundScale(double lo, double hi, int maxSteps = 6);
// The tick step of a time axis over `spanMs`: seconds, minutes or hours a clock shows round
// (10 s, 30 s, 1 min, 2 min, 5 min, ... 6 h), the smallest giving at most `maxSteps` steps.
int64_t RoundTimeStepMs(int64_t spanMs, int maxSteps = 8);

// The number a value text stands for: decimal ("-1.5", "33"), "0x1f", "On" 1 and "Off" 0
// (blanks around are ignored); anything else is not a number.
std::optional<double> NumberOf(std::string_view text);

struct Reading {
  int64_t ms = 0;    // steady clock
  double value = 0;  // NaN when the text is not a number
  std::string text;  // as the grid showed it
};

struct AlarmMark {
  int64_t ms = 0;
  uint16_t id = 0;  // the alarm-state parameter
  bool raised = false;
};

struct SampleStoreOptions {
  size_t capacity = kDefaultSampleCapacity;  // samples per parameter
  size_t maxParameters = 160;                // as many as a parameter list holds
  size_t alarmCapacity = 4096;
  std::function<int64_t()> steadyMs{};                 // tests drive time
  std::function<WallClock::time_point()> wallClock{};  // to print steady stamps as local time
};

class SampleStore {
 public:
  explicit SampleStore(SampleStoreOptions options = {});

  // Name and unit of a parameter, for column titles and the axis.
  void Name(uint16_t id, std::string name, std::string unit);
  // Stamps the sample now. False when a new parameter would pass maxParameters.
  bool Add(uint16_t id, std::string_view text);
  // A stamp earlier than the parameter's last one is taken as that one, so time never runs back.
  bool AddAt(uint16_t id, int64_t ms, std::string_view text);
  // Records a mark only when the state differs from the last one seen for that alarm; the first
  // report of an alarm counts as a change when it is raised.
  void MarkAlarm(uint16_t id, bool raised);
  void MarkAlarmAt(uint16_t id, int64_t ms, bool raised);

  int64_t NowMs() const;
  // Samples from now minus the window (clamped to 10 minutes .. 24 hours) up to now.
  std::vector<Reading> Window(uint16_t id, std::chrono::milliseconds span) const;
  // Samples with fromMs <= ms <= toMs, oldest first.
  std::vector<Reading> Between(uint16_t id, int64_t fromMs, int64_t toMs) const;
  // Samples after `afterMs`: what a plot that already has everything up to then must add.
  std::vector<Reading> Since(uint16_t id, int64_t afterMs) const;
  std::optional<Reading> Latest(uint16_t id) const;
  std::vector<AlarmMark> Alarms(int64_t fromMs, int64_t toMs) const;
  size_t Count(uint16_t id) const;
  std::vector<uint16_t> Ids() const;
  std::string NameOf(uint16_t id) const;
  std::string UnitOf(uint16_t id) const;
  void Clear();

  // One row per query round, as the rounds came: a row ends when a parameter shows up again.
  // Columns: local time, then one per ID titled "0x0501 name (unit)".
  std::string ExportCsv(std::span<const uint16_t> ids, int64_t fromMs, int64_t toMs) const;
  // Written crash-safe; "" on success, otherwise why not.
  std::string SaveCsv(const std::string& path, std::span<const uint16_t> ids, int64_t fromMs, int64_t toMs) const;
  WallClock::time_point WallTimeOf(int64_t ms) const;

 private:
  // 24 bytes a sample: the text is rebuilt from the value when that gives it back exactly, and
  // otherwise kept once per distinct text.
  struct Slot {
    int64_t ms;
    double value;
    uint32_t text;
  };
  struct Ring {
    std::vector<Slot> cells;
    size_t start = 0;  // oldest, once the ring is full
    std::vector<std::string> texts;
    std::unordered_map<std::string, uint32_t> textIndex;
    size_t Size() const { return cells.size(); }
    const Slot& At(size_t i) const { return cells[(start + i) % cells.size()]; }
    size_t LowerBound(int64_t ms) const;
  };

  uint32_t TextRef(Ring& r, std::string_view text, double value);
  Reading Read(const Ring& r, const Slot& s) const;
  std::vector<Reading> RangeLocked(uint16_t id, int64_t fromMs, int64_t toMs) const;

  const SampleStoreOptions opt_;
  int64_t steadyAnchor_;
  WallClock::time_point wallAnchor_;

  mutable std::mutex mu_;
  std::unordered_map<uint16_t, Ring> rings_;
  std::map<uint16_t, std::pair<std::string, std::string>> names_;
  std::vector<AlarmMark> alarms_;  // ring
  size_t alarmStart_ = 0;
  std::unordered_map<uint16_t, bool> alarmState_;
};

// Column title of a parameter: "0x0501 下行输出功率 (dBm)", without the unit part when it has none.
std::string ColumnTitle(uint16_t id, std::string_view name, std::string_view unit);
// A CSV field, quoted when it holds a comma, quote, line break or blank at either end.
std::string CsvField(std::string_view s);

// Lines for a command-line watch: one per query round, the time stamp then the values.
struct WatchColumn {
  uint16_t id = 0;
  std::string name;
  std::string unit;
};

class WatchFormatter {
 public:
  enum class Style { Text, Csv };
  WatchFormatter(std::vector<WatchColumn> columns, Style style);
  std::string Header() const;  // ends with a line break
  // `values` in column order; a missing one (no answer this round) prints as "-" or an empty field.
  std::string Line(WallClock::time_point t, std::span<const std::optional<std::string>> values) const;

 private:
  std::vector<WatchColumn> columns_;
  Style style_;
};

}  // namespace omt::records
