// Any bytes as a snapshot file: the reader either refuses them with a line inside the text or
// returns a snapshot that writes and reads back the same; comparing and planning with it never
// fails.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/record_texts.h"
#include "console/texts.h"
#include "records/compare.h"
#include "records/snapshot.h"

namespace {

using namespace omt::records;
using omt::console::Text;

const std::vector<Row>& Current() {
  static const std::vector<Row> rows = {
      {0x0002, Grid::EqipInfo, "厂商代码", "7", ""},
      {0x0101, Grid::WgInfo, "站点编号", "0000ABCD", ""},
      {0x0102, Grid::WgInfo, "设备编号", "1", ""},
      {0x0142, Grid::WgInfo, "心跳包间隔", "300", "秒"},
      {0x0201, Grid::AlarmInfo, "电源掉电告警", "On", ""},
      {0x0440, Grid::SetInfo, "下行衰减", "30", "dB"},
      {0x0501, Grid::RtInfo, "下行输入功率", "-12.5", "dBm"},
  };
  return rows;
}

EditVerdict Rules(const Row& row, std::string_view value) {
  if (row.grid == Grid::SetInfo && value.size() > 2) return {EditVerdict::Kind::Refused, "", "too long"};
  return {EditVerdict::Kind::Accepted, std::string(value), ""};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const SnapshotRead r = ParseSnapshot(bytes);
  if (!r.snapshot) {
    // The error may point one past the last line: where the missing line should have been.
    const auto lines = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n')) +
                       (!bytes.empty() && bytes.back() != '\n' ? 1 : 0);
    if (r.error.line < 1 || r.error.line > lines + 1 || Text(r.error.message).empty()) std::abort();
    if (!IsValidUtf8(omt::console::SnapshotErrorText(r.error))) std::abort();
    return 0;
  }
  omt::Message why;
  const auto text = FormatSnapshot(*r.snapshot, &why);
  if (!text) std::abort();  // whatever reads must write
  const SnapshotRead again = ParseSnapshot(*text);
  if (!again.snapshot || !(*again.snapshot == *r.snapshot)) std::abort();
  if (*FormatSnapshot(*again.snapshot) != *text) std::abort();

  if (!Compare(*r.snapshot, r.snapshot->rows, {.includeReadings = true, .includeClock = true}).Same()) std::abort();
  const Comparison c = Compare(*r.snapshot, Current());
  for (auto& ch : c.changed) (void)Text(Describe(ch));
  for (auto& u : c.unplaced) (void)Text(Describe(u));
  (void)ComparisonJson(c, Current(), [](const omt::Message& m) { return Text(m); });
  const ApplyPlan plan = PlanApply(*r.snapshot, Current(), Rules, {.includeIdentity = (size & 1) != 0});
  for (auto& s : plan.sets)
    if (s.index >= Current().size() || !IsSettable(s.current.grid)) std::abort();
  for (auto& s : plan.refused) (void)Text(Describe(s));
  return 0;
}
