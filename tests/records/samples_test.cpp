/*
 * Checks a store that keeps timestamped readings in a bounded ring per id. Window spans are held
 * between ten minutes and a day. Shown texts are parsed into numbers, and alarm marks are kept
 * only for state changes. The store also exports CSV grouped by round and takes concurrent adds
 * and reads. A watch-line formatter and plot-axis rounding are checked as well. Clocked injects a
 * steady millisecond clock the test moves and a fixed wall clock, so every stamp is predictable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "records/samples.h"

using namespace omt::records;
using namespace std::chrono_literals;

namespace {

// One hour in milliseconds, the unit of the steady clock.
constexpr int64_t kHour = 3600 * 1000;

// A store whose steady clock the test moves.
struct Clocked {
  // now is atomic because the store's clock callback reads it.
  std::atomic<int64_t> now{1'000'000};
  WallClock::time_point wall = WallClock::from_time_t(1'780'000'000);
  SampleStore store;
  // store is declared after now and wall, so both exist before the store is built and before its
  // callbacks can run.
  explicit Clocked(SampleStoreOptions o = {})
      : store([&] {
          // The lambdas capture this, so moving c.now moves the store's clock.
          o.steadyMs = [this] { return now.load(); };
          o.wallClock = [this] { return wall; };
          return o;
        }()) {}
};

std::vector<int64_t> Stamps(const std::vector<Reading>& v) {
  std::vector<int64_t> out;
  for (auto& r : v) out.push_back(r.ms);
  return out;
}

}  // namespace

TEST(SampleStore, theRingStaysBoundedOverALongRunAndKeepsTheNewestDay) {
  Clocked c;
  // Three days of rounds every second for two readings.
  const int64_t start = c.now;
  // Each second adds one sample for each of the two ids: 259200 rounds per id, far more than the
  // ring holds.
  for (int64_t s = 0; s < 3 * 24 * 3600; ++s) {
    c.now = start + s * 1000;
    c.store.Add(0x0501, std::to_string(s % 50 - 25));
    c.store.Add(0x0503, "13");
  }
  EXPECT_EQ(c.store.Count(0x0501), kDefaultSampleCapacity);
  EXPECT_EQ(c.store.Count(0x0503), kDefaultSampleCapacity);

  const auto day = c.store.Window(0x0501, 24h);
  // The window's two ends are both inside: 86400 seconds give 86401 samples.
  ASSERT_EQ(day.size(), 24u * 3600 + 1);  // both ends of the window count
  EXPECT_EQ(day.front().ms, c.now - 24 * kHour);
  EXPECT_EQ(day.back().ms, c.now);
  // The last round is s = 3*24*3600 - 1.
  EXPECT_EQ(day.back().text, std::to_string((3 * 24 * 3600 - 1) % 50 - 25));
  // The oldest sample kept is exactly `capacity` rounds back.
  EXPECT_EQ(c.store.Between(0x0501, 0, c.now).front().ms, c.now - int64_t(kDefaultSampleCapacity - 1) * 1000);
}

TEST(SampleStore, windowQueriesReturnTheSamplesInsideAndClampTheSpan) {
  // 100000 is above the 1801 samples added, so none is dropped.
  Clocked c({.capacity = 100000});
  // One sample a minute for 30 hours.
  const int64_t start = c.now;
  for (int m = 0; m <= 30 * 60; ++m) c.store.AddAt(0x0501, start + m * 60'000, std::to_string(m));
  c.now = start + 30 * kHour;

  // Thirty minutes of one-a-minute samples, both ends counted: 31.
  EXPECT_EQ(c.store.Window(0x0501, 30min).size(), 31u);
  EXPECT_EQ(c.store.Window(0x0501, 1min).size(), 11u);          // raised to ten minutes
  // 48 hours is cut to 24: 1440 minutes plus one.
  EXPECT_EQ(c.store.Window(0x0501, 48h).size(), 24u * 60 + 1);  // cut to a day
  EXPECT_EQ(Stamps(c.store.Between(0x0501, start + 60'000, start + 180'000)),
            (std::vector<int64_t>{start + 60'000, start + 120'000, start + 180'000}));
  // Since leaves out its starting stamp (now-120000), while Between includes both of its ends.
  EXPECT_EQ(Stamps(c.store.Since(0x0501, start + 30 * kHour - 120'000)),
            (std::vector<int64_t>{start + 30 * kHour - 60'000, start + 30 * kHour}));
  EXPECT_TRUE(c.store.Window(0x0999, 1h).empty());
  // A stamp from the past is taken as the last one, so queries stay ordered.
  c.store.AddAt(0x0501, start, "late");
  EXPECT_EQ(c.store.Latest(0x0501)->ms, start + 30 * kHour);
  EXPECT_EQ(c.store.Latest(0x0501)->text, "late");
}

TEST(SampleStore, textsComeBackAsShownAndNumbersAreReadFromThem) {
  Clocked c;
  struct Case {
    const char* text;
    double value;  // NaN: not a number
  } cases[] = {
      {"-12.5", -12.5}, {"33", 33},   {"-0.5", -0.5}, {"1.50", 1.5}, {"007", 7},
      {"0x1f", 31},     {"On", 1},    {"    Off", 0}, {"－－", NAN}, {"关闭 08:30~17:00", NAN},
      {"", NAN},        {"1e5", NAN}, {"inf", NAN},   {"+4", 4},
  };
  // c.now is never moved here, so every sample shares one stamp; Between returns them in the order
  // they were added.
  for (auto& k : cases) c.store.Add(0x0501, k.text);
  const auto got = c.store.Between(0x0501, 0, c.now);
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].text, cases[i].text);
    if (std::isnan(cases[i].value)) {
      EXPECT_TRUE(std::isnan(got[i].value)) << cases[i].text;
    } else {
      EXPECT_EQ(got[i].value, cases[i].value) << cases[i].text;
    }
  }
}

TEST(SampleStore, alarmChangesAreMarkedOnlyWhenTheStateChanges) {
  Clocked c;
  const int64_t t = c.now;
  // Only changes are kept: false on first sight and a repeated true leave no mark, but true on
  // first sight is marked.
  c.store.MarkAlarmAt(0x0301, t + 1, false);  // first seen, not raised: nothing to mark
  c.store.MarkAlarmAt(0x0301, t + 2, true);
  c.store.MarkAlarmAt(0x0301, t + 3, true);
  c.store.MarkAlarmAt(0x0306, t + 4, true);  // first seen raised
  c.store.MarkAlarmAt(0x0301, t + 5, false);
  std::vector<std::tuple<int64_t, uint16_t, bool>> marks;
  for (auto& m : c.store.Alarms(t, t + 10)) marks.emplace_back(m.ms, m.id, m.raised);
  EXPECT_EQ(marks, (std::vector<std::tuple<int64_t, uint16_t, bool>>{
                       {t + 2, 0x0301, true}, {t + 4, 0x0306, true}, {t + 5, 0x0301, false}}));
  // Both bounds count: only the t+4 mark falls in t+3..t+4.
  EXPECT_EQ(c.store.Alarms(t + 3, t + 4).size(), 1u);
}

TEST(SampleStore, csvExportHasOneRowPerRoundWithNamesAndUnitsInTheHeader) {
  Clocked c;
  c.store.Name(0x0501, "下行输入功率", "dBm");
  c.store.Name(0x0503, "驻波比, 下行", "");  // a comma: the title is quoted
  const int64_t t = c.now;
  c.store.AddAt(0x0501, t + 10, "-12.5");
  c.store.AddAt(0x0503, t + 40, "1.5");
  // The 0x0503 sample 30 ms after 0x0501 shares its row, stamped with the first sample's time. A
  // round without 0x0503 leaves that cell empty.
  c.store.AddAt(0x0501, t + 1010, "－－");  // the second round lost 0x0503
  c.store.AddAt(0x0501, t + 2010, "-12.0");
  c.store.AddAt(0x0503, t + 2040, "1.4");
  const std::vector<uint16_t> ids = {0x0501, 0x0503};
  // Turns a steady stamp into wall time by its offset from the starting steady value 1'000'000.
  auto at = [&](int64_t ms) { return LocalDateTimeMs(c.wall + std::chrono::milliseconds(ms - 1'000'000)); };
  EXPECT_EQ(c.store.ExportCsv(ids, t, t + 3000), "time,0x0501 下行输入功率 (dBm),\"0x0503 驻波比, 下行\"\n" +
                                                     at(t + 10) + ",-12.5,1.5\n" + at(t + 1010) + ",－－,\n" +
                                                     at(t + 2010) + ",-12.0,1.4\n");
  EXPECT_EQ(c.store.ExportCsv(ids, t + 1000, t + 1500),
            "time,0x0501 下行输入功率 (dBm),\"0x0503 驻波比, 下行\"\n" + at(t + 1010) + ",－－,\n");
}

TEST(SampleStore, theDecoderAddsWhileTheWindowReads) {
  // No injected clocks here: the store uses its own.
  SampleStore store({.capacity = 500});
  std::atomic<bool> done{false};
  std::thread decoder([&] {
    for (int i = 0; i < 20000; ++i) store.Add(static_cast<uint16_t>(0x0501 + i % 3), std::to_string(i));
    done = true;
  });
  size_t reads = 0;
  // Reads at least once, even if the decoder finishes first.
  while (!done || reads == 0) {
    for (uint16_t id = 0x0501; id <= 0x0503; ++id) {
      const auto w = store.Window(id, 10min);
      EXPECT_LE(w.size(), 500u);
      // Stamps must stay ordered while another thread adds.
      for (size_t i = 1; i < w.size(); ++i) ASSERT_LE(w[i - 1].ms, w[i].ms);
    }
    ++reads;
  }
  decoder.join();
  EXPECT_EQ(store.Count(0x0501), 500u);
  EXPECT_EQ(store.Latest(0x0502)->text, "19999");  // the last i with i % 3 == 1
}

TEST(WatchFormatter, printsOneLinePerRoundAsTextOrCsv) {
  const std::vector<WatchColumn> cols = {{0x0501, "下行输入功率", "dBm"}, {0x0201, "电源掉电告警", ""}};
  const WallClock::time_point t = WallClock::from_time_t(1'780'000'000) + 47ms;
  const std::vector<std::optional<std::string>> round = {"-12.5", "    Off"};
  const std::vector<std::optional<std::string>> lost = {std::nullopt, "On"};

  const WatchFormatter text(cols, WatchFormatter::Style::Text);
  // The unit shows in parentheses only when it is not empty.
  EXPECT_EQ(text.Header(), "time\t0x0501 下行输入功率 (dBm)\t0x0201 电源掉电告警\n");
  EXPECT_EQ(text.Line(t, round), LocalDateTimeMs(t) + "\t-12.5\t    Off\n");
  // A lost value prints as "-" in text and as an empty cell in CSV.
  EXPECT_EQ(text.Line(t, lost), LocalDateTimeMs(t) + "\t-\tOn\n");

  const WatchFormatter csv(cols, WatchFormatter::Style::Csv);
  EXPECT_EQ(csv.Header(), "time,0x0501 下行输入功率 (dBm),0x0201 电源掉电告警\n");
  // In CSV, "    Off" is quoted for its spaces; "-12.5" and "On" are not.
  EXPECT_EQ(csv.Line(t, round), LocalDateTimeMs(t) + ",-12.5,\"    Off\"\n");
  EXPECT_EQ(csv.Line(t, lost), LocalDateTimeMs(t) + ",,On\n");
  // The 19-character date-time is followed by the milliseconds.
  EXPECT_EQ(LocalDateTimeMs(t).substr(19), ".047");
}

// Axes people read: round steps, ends on a tick, the data inside, no more steps than asked.
TEST(PlotScale, valueAxesTickAtRoundValuesAroundTheData) {
  // lo and hi are the data; min, max, step and decimals are the expected axis.
  struct Case {
    double lo, hi;
    double min, max, step;
    int decimals;
  } cases[] = {
      {-63.4, -41.7, -65, -40, 5, 0},  // dBm
      {23.1, 23.9, 23, 24, 0.2, 1},    // ℃ that hardly moves
      {0, 100, 0, 100, 20, 0},
      {0.013, 0.047, 0.01, 0.05, 0.01, 2},
      {7, 7, 6, 8, 0.5, 1},  // one value: a band around it
      {1234, 98765, 0, 100000, 20000, 0},
  };
  for (const auto& c : cases) {
    const AxisScale a = RoundScale(c.lo, c.hi, 6);
    EXPECT_DOUBLE_EQ(a.min, c.min) << c.lo << ".." << c.hi;
    EXPECT_DOUBLE_EQ(a.max, c.max) << c.lo << ".." << c.hi;
    EXPECT_DOUBLE_EQ(a.step, c.step) << c.lo << ".." << c.hi;
    EXPECT_EQ(a.decimals, c.decimals) << c.lo << ".." << c.hi;
    EXPECT_LE(a.min, c.lo);
    EXPECT_GE(a.max, c.hi);
    // At most six intervals from min to max, as asked.
    EXPECT_LE(std::llround((a.max - a.min) / a.step), 6);
  }
}

TEST(PlotScale, timeAxesTickAtRoundClockTimes) {
  // Each pair is a span and its expected step in milliseconds, with at most eight ticks: 24 hours
  // at 3 hours a step gives exactly 8.
  const std::tuple<int64_t, int64_t> cases[] = {
      {60000, 10000},    {600000, 120000},       {1800000, 300000},
      {3600000, 600000}, {6 * 3600000, 3600000}, {24 * 3600000, 10800000},
  };
  for (const auto& [span, step] : cases) EXPECT_EQ(RoundTimeStepMs(span, 8), step) << span;
}
