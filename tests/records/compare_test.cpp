/*
 * Checks that comparing a saved snapshot with the rows currently listed names the changed,
 * unplaced and missing rows, and that planning an apply sorts the file's rows into sets, refused
 * rows and identity rows through an edit-rules callback. The helpers build a small GSM list, wrap
 * rows in a Snapshot with a fixed header, find a row by id, and turn results into ids or into the
 * text lines the console shows. Each test copies the list, alters a few rows, and checks the
 * outcome row by row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "console/texts.h"
#include "records/compare.h"

using namespace omt::records;
using omt::console::Text;

namespace {

// A small GSM list as the grids show it after a full read.
std::vector<Row> GsmRows() {
  // Row order matters: tests erase by position (index 1 is 0x0010, index 10 is 0x0440) and expect
  // indexes into this list, such as 5 for 0x0142.
  return {
      {0x0002, Grid::EqipInfo, "厂商代码", "7", ""},
      {0x0010, Grid::EqipInfo, "设备安装位置", "3号楼顶", ""},
      {0x0101, Grid::WgInfo, "站点编号", "0000ABCD", ""},
      {0x0102, Grid::WgInfo, "设备编号", "1", ""},
      {0x0132, Grid::WgInfo, "GPRS接入点名称", "cmnet", ""},
      {0x0142, Grid::WgInfo, "心跳包间隔", "300", "秒"},
      {0x0150, Grid::WgInfo, "设备当前时间", "2026-05-01 14:03:22", ""},
      {0x0201, Grid::AlarmInfo, "电源掉电告警", "On", ""},
      {0x0207, Grid::AlarmInfo, "信源变化告警", "On", ""},
      {0x0301, Grid::RtAlarm, "电源掉电告警", "0", ""},
      {0x0440, Grid::SetInfo, "下行衰减", "30", "dB"},
      {0x0501, Grid::RtInfo, "下行输入功率", "-12.5", "dBm"},
  };
}

// Every test gets the same header; only the cross-family apply test changes its family afterwards.
Snapshot FileOf(std::vector<Row> rows) {
  Snapshot s;
  s.header = {"0000ABCD", "1", "GSM", "list read from the repeater", "2026-05-01 14:03:22"};
  s.rows = std::move(rows);
  return s;
}

// Callers must pass an id the vector holds, since the find_if result is dereferenced unchecked.
Row& RowOf(std::vector<Row>& rows, uint16_t id) {
  return *std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.id == id; });
}

// Takes the file-side id of each changed row, in the order Compare reports them.
std::vector<uint16_t> IdsOf(const std::vector<ChangedRow>& v) {
  std::vector<uint16_t> ids;
  for (auto& c : v) ids.push_back(c.file.id);
  return ids;
}

// Works for any result type that has a Describe overload, rendering each through Text as the pane
// would show it.
template <class T>
std::vector<std::string> Lines(const std::vector<T>& v) {
  std::vector<std::string> out;
  for (auto& x : v) out.push_back(Text(Describe(x)));
  return out;
}

// Accepts what the console's rules would keep: digits only for the attenuation, anything elsewhere.
EditVerdict DigitsForSettings(const Row& row, std::string_view value) {
  // 0x0002 can never be set. Any SetInfo value with a non-digit is refused with a reason.
  // Everything else is accepted with the value unchanged as its cell, including an empty value,
  // which passes the digit check.
  if (row.id == 0x0002) return {EditVerdict::Kind::NotEditable, "", ""};
  if (row.grid == Grid::SetInfo && value.find_first_not_of("0123456789") != std::string_view::npos)
    return {EditVerdict::Kind::Refused, "", "digits only"};
  return {EditVerdict::Kind::Accepted, std::string(value), ""};
}

}  // namespace

TEST(Compare, namesExactlyTheRowsThatDifferAndNothingWhenTheyAreTheSame) {
  const auto now = GsmRows();
  EXPECT_TRUE(Compare(FileOf(now), now).Same());

  auto saved = now;
  RowOf(saved, 0x0142).value = "600";
  // The comparison is on exact text: "On" against "    Off" differs, leading spaces included.
  RowOf(saved, 0x0201).value = "    Off";
  const Comparison c = Compare(FileOf(saved), now);
  EXPECT_FALSE(c.Same());
  EXPECT_EQ(IdsOf(c.changed), (std::vector<uint16_t>{0x0142, 0x0201}));
  EXPECT_TRUE(c.unplaced.empty());
  // index is the row's position in the current list: 0x0142 is the sixth row, so 5.
  EXPECT_EQ(c.changed[0].index, 5u);
  EXPECT_EQ(Text(Describe(c.changed[1])), "0x0201 电源掉电告警: \"On\" now, \"    Off\" in the file");
}

TEST(Compare, readingsAndClockRowsTakePartOnlyWhenAskedFor) {
  const auto now = GsmRows();
  auto saved = now;
  RowOf(saved, 0x0150).value = "2026-04-30 09:00:00";
  RowOf(saved, 0x0301).value = "1";
  RowOf(saved, 0x0501).value = "-13.0";
  // The clock row 0x0150 and the readings 0x0301 (RtAlarm) and 0x0501 (RtInfo) all differ here,
  // yet by default none of them counts.
  EXPECT_TRUE(Compare(FileOf(saved), now).Same());
  EXPECT_EQ(IdsOf(Compare(FileOf(saved), now, {.includeReadings = true}).changed),
            (std::vector<uint16_t>{0x0301, 0x0501}));
  EXPECT_EQ(IdsOf(Compare(FileOf(saved), now, {.includeClock = true}).changed), (std::vector<uint16_t>{0x0150}));
}

TEST(Compare, rowsOnlyOnOneSideAreListed) {
  auto now = GsmRows();
  auto saved = now;
  saved.erase(saved.begin() + 10);            // 0x0440 not in the file
  now.erase(now.begin() + 1);                 // 0x0010 not on the list
  // An id that is on the list, but in another grid, is unplaced; its reason names both grids.
  RowOf(saved, 0x0142).grid = Grid::SetInfo;  // edited by hand into the wrong grid
  const Comparison c = Compare(FileOf(saved), now);
  ASSERT_EQ(c.missing.size(), 1u);
  // missing holds indexes into the current list, not rows.
  EXPECT_EQ(now[c.missing[0]].id, 0x0440);
  EXPECT_EQ(Text(DescribeMissing(now[c.missing[0]])), "0x0440 下行衰减: not in the file");
  EXPECT_EQ(Lines(c.unplaced), (std::vector<std::string>{
                                   "0x0010 设备安装位置: not on this list",
                                   "0x0142 心跳包间隔: 0x0142 is on WG_Info on this list, not SET_Info",
                               }));
}

TEST(ApplyPlan, aCdmaFileOnAGsmListRefusesTheRowsItCannotPlaceByName) {
  const auto now = GsmRows();
  auto cdma = now;
  // Same id, different name: the file row is refused, and the reason quotes the name this list
  // uses.
  RowOf(cdma, 0x0132) = {0x0132, Grid::WgInfo, "1X接入号码", "#777", ""};
  RowOf(cdma, 0x0207) = {0x0207, Grid::AlarmInfo, "信源PN变化告警", "    Off", ""};
  cdma.push_back({0x0460, Grid::SetInfo, "PN码偏置", "12", ""});   // no such row here
  cdma.push_back({0x0441, Grid::RtInfo, "上行衰减", "20", "dB"});  // a reading this list lacks
  RowOf(cdma, 0x0142).value = "600";                               // same parameter: applied
  Snapshot file = FileOf(cdma);
  file.header.family = "CDMA";

  const ApplyPlan plan = PlanApply(file, now, DigitsForSettings);
  // Only 0x0142 is set. The 0x0441 reading appears neither in sets nor in refused.
  ASSERT_EQ(plan.sets.size(), 1u);
  EXPECT_EQ(plan.sets[0].current.id, 0x0142);
  EXPECT_EQ(plan.sets[0].cell, "600");
  EXPECT_EQ(Lines(plan.refused), (std::vector<std::string>{
                                     "0x0132 1X接入号码: 0x0132 is GPRS接入点名称 on this list",
                                     "0x0207 信源PN变化告警: 0x0207 is 信源变化告警 on this list",
                                     "0x0460 PN码偏置: not on this list",
                                 }));
  // The readings row is outside what apply looks at; the comparison with readings names it.
  const Comparison all = Compare(file, now, {.includeReadings = true});
  // back() is 0x0441, the row pushed last, once readings are included.
  EXPECT_EQ(Text(Describe(all.unplaced.back())), "0x0441 上行衰减: not on this list");
}

TEST(ApplyPlan, identityRowsAreLeftAloneUnlessIncludedAndEveryValuePassesTheRules) {
  const auto now = GsmRows();
  auto other = now;
  RowOf(other, 0x0101).value = "0000BEEF";
  RowOf(other, 0x0102).value = "2";
  RowOf(other, 0x0002).value = "9";      // not editable
  RowOf(other, 0x0440).value = "3O";     // letter O: the rules refuse it
  RowOf(other, 0x0501).value = "-20.0";  // a reading: never set
  RowOf(other, 0x0150).value = "2020-01-01 00:00:00";
  RowOf(other, 0x0010).value = "2号楼";
  // An empty value counts as not read, so it is refused before the rules see it. The clock row
  // 0x0150 and the reading 0x0501 end up in no list at all.
  RowOf(other, 0x0142).value = "";  // not read when the file was saved

  const ApplyPlan plan = PlanApply(FileOf(other), now, DigitsForSettings);
  ASSERT_EQ(plan.sets.size(), 1u);
  EXPECT_EQ(plan.sets[0].current.id, 0x0010);
  // The plan's index is the position in the current list: 0x0010 is the second row.
  EXPECT_EQ(plan.sets[0].index, 1u);
  EXPECT_EQ(Lines(plan.identity), (std::vector<std::string>{"0x0101 站点编号: identity row left as it is",
                                                            "0x0102 设备编号: identity row left as it is"}));
  // Refused rows come in list order, and the rules' reason is appended in parentheses.
  EXPECT_EQ(Lines(plan.refused), (std::vector<std::string>{
                                     "0x0002 厂商代码: cannot be set",
                                     "0x0142 心跳包间隔: no value in the file",
                                     "0x0440 下行衰减: \"3O\" refused by the edit rules (digits only)",
                                 }));

  // includeIdentity moves the identity rows into sets, kept in list order after 0x0010.
  const ApplyPlan asked = PlanApply(FileOf(other), now, DigitsForSettings, {.includeIdentity = true});
  std::vector<uint16_t> ids;
  for (auto& s : asked.sets) ids.push_back(s.current.id);
  EXPECT_EQ(ids, (std::vector<uint16_t>{0x0010, 0x0101, 0x0102}));
  EXPECT_TRUE(asked.identity.empty());
}

TEST(ApplyPlan, theCellIsWhatTheRulesMakeOfTheValue) {
  const auto now = GsmRows();
  auto other = now;
  RowOf(other, 0x0101).value = "0000beef";
  auto upper = [](const Row&, std::string_view v) {
    std::string cell(v);
    for (char& c : cell) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return EditVerdict{EditVerdict::Kind::Accepted, cell, ""};
  };
  const ApplyPlan plan = PlanApply(FileOf(other), now, upper, {.includeIdentity = true});
  ASSERT_EQ(plan.sets.size(), 1u);
  // The cell is the verdict's value, not the file's: "0000beef" becomes "0000BEEF".
  EXPECT_EQ(plan.sets[0].cell, "0000BEEF");
}

TEST(Compare, jsonEscapesTextAndListsEachKind) {
  auto now = GsmRows();
  auto saved = now;
  RowOf(saved, 0x0010).value = "say \"hi\"\n";
  saved.push_back({0x0460, Grid::SetInfo, "PN码偏置", "12", ""});
  const Comparison c = Compare(FileOf(saved), now);
  // The quotes and the newline in the file value are escaped. The reason text is made by the
  // callback. An empty missing list still appears as [].
  EXPECT_EQ(ComparisonJson(c, now, [](const omt::Message& m) { return Text(m); }),
            "{\"same\":false,\"changed\":[{\"id\":\"0x0010\",\"grid\":\"Eqip_Info\",\"name\":\"设备安装位置\","
            "\"current\":\"3号楼顶\",\"file\":\"say \\\"hi\\\"\\n\"}],\"unplaced\":[{\"id\":\"0x0460\","
            "\"grid\":\"SET_Info\",\"name\":\"PN码偏置\",\"file\":\"12\",\"reason\":\"0x0460 PN码偏置: not on "
            "this list\"}],\"missing\":[]}");
}

// The lines the pane and omtctl show, for each kind of row, word for word.
TEST(ApplyPlan, everySkippedRowReadsWordForWord) {
  const Row r{0x0440, Grid::SetInfo, "下行衰减", "3O", "dB"};
  const Row listed{0x0440, Grid::WgInfo, "心跳包间隔", "300", "秒"};
  // OtherName carries the listed row, whose name the line quotes.
  EXPECT_EQ(Text(Describe(UnplacedRow{r, UnplacedRow::Why::OtherName, listed})),
            "0x0440 下行衰减: 0x0440 is 心跳包间隔 on this list");
  struct Case {
    SkippedRow row;
    const char* said;
  } cases[] = {
      {{r, SkippedRow::Why::Unplaced, {}}, "0x0440 下行衰减: not on this list"},
      {{r, SkippedRow::Why::NoValue, {}}, "0x0440 下行衰减: no value in the file"},
      {{r, SkippedRow::Why::NotEditable, "ignored"}, "0x0440 下行衰减: cannot be set"},
      {{r, SkippedRow::Why::Identity, {}}, "0x0440 下行衰减: identity row left as it is"},
      {{r, SkippedRow::Why::Refused, {}}, "0x0440 下行衰减: \"3O\" refused by the edit rules"},
      {{r, SkippedRow::Why::Refused, "digits only"}, "0x0440 下行衰减: \"3O\" refused by the edit rules (digits only)"},
  };
  // A Refused line adds its detail in parentheses only when the detail is not empty. The
  // NotEditable line never shows its detail.
  for (auto& c : cases) EXPECT_EQ(Text(Describe(c.row)), c.said);
}
