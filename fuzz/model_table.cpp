// Any bytes as a command-index table, read into a list that held entries before (replace) and merged
// into lists that already hold some or nearly all 160 (merge): the list never passes 160 entries,
// every entry names a record of the store (an alarm status the record of the enable right before
// it), a merge keeps what was there, and the list sorted for the pages keeps each grid's rows together.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "definitions/line_reader.h"
#include "definitions/menu_parser.h"
#include "definitions/para_def.h"
#include "definitions/para_list.h"

using namespace omt;
using namespace omt::defs;

namespace {

// Every page has parameters, and ranges long enough to fill the list.
constexpr std::string_view kMenu =
    "version:fuzz\n"
    "[FLASH]\n"
    "0x0001~0x0010 Info uint1\n"
    "[FLASH]\n"
    "0x0101~0x0110 Net string 20\n"
    "0x01A2 Phone string 20\n"
    "[FLASH ALARM]\n"
    "0x0201~0x0230 Alarm bit\n"
    "[FLASH]\n"
    "0x0401~0x0463 Set uint1 sufix(dB)\n"
    "0x04A0 Test bit sufix(OnOff)\n"
    "0x04FB Near uint1\n"
    "0x04FF State uint1\n"
    "0x0500 Edge uint1\n"
    "0x0600~0x0620 Clock uint2\n"
    "0x0FFE Last uint2\n"
    "[RAM]\n"
    "0x0501~0x0540 Value sint1 sufix(dBm)\n"
    "END\n";

const ParaDefStore& Store() {
  static const std::unique_ptr<ParaDefStore> store = [] {
    auto s = std::make_unique<ParaDefStore>();
    std::string listing;
    if (!ParseMenuText(kMenu, *s, listing).ok) std::abort();
    return s;
  }();
  return *store;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// Entries [from, Count()) are sound.
void CheckEntries(const ParaList& list, size_t from) {
  const ParaDefStore& store = Store();
  Check(list.Count() <= ParaList::kMax);
  for (size_t i = from; i < list.Count(); ++i) {
    const ParaEntry& e = list[i];
    const ParaDef* d = store.Get(e.def);
    Check(d != nullptr);
    if (IsAlarmStateId(e.id)) {
      Check(i > 0 && list[i - 1].id + 0x0100 == e.id && list[i - 1].def == e.def);
    } else {
      Check(d->id == e.id);
    }
  }
}

void CheckResult(const TableResult& r, const LineReader& reader) {
  Check(r.ok == r.reason.empty());
  Check(reader.LineCount() >= 0 && reader.LineCount() <= LineReader::kMaxPhysicalLines + 1);
}

// After sorting, the grids' entries follow one another in page order.
void CheckSorted(ParaList list) {
  list.SortForPages();
  auto counts = list.PageCounts();
  size_t total = 0;
  for (size_t n : counts) total += n;
  Check(total == list.Count());
  for (int p = 0; p < kGridCount; ++p) {
    size_t first = list.FirstIndexOf(static_cast<Grid>(p));
    for (size_t i = first; i < first + counts[static_cast<size_t>(p)]; ++i)
      Check(GridOfId(list[i].id) == static_cast<Grid>(p));
  }
}

void Merge(std::string_view bytes, size_t prefill) {
  ParaList list;
  for (int k = 0; k < Store().Count() && list.Count() < prefill; ++k) Check(list.Add(Store(), Store().Get(k)->id));
  Check(list.Count() >= prefill);
  ParaList before = list;
  LineReader reader(bytes);
  TableResult r = LoadCommandIndex(reader, Store(), list, TableMode::Merge);
  CheckResult(r, reader);
  Check(list.Count() >= before.Count());
  for (size_t i = 0; i < before.Count(); ++i) Check(list[i].id == before[i].id && list[i].def == before[i].def);
  CheckEntries(list, before.Count());
  CheckSorted(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Replace into an empty list and into one that held entries: the same result either way.
  ParaList fresh, used;
  for (uint16_t id : {0x0002, 0x0205, 0x0501}) Check(used.Add(Store(), id));
  LineReader a(bytes), b(bytes);
  TableResult r = LoadCommandIndex(a, Store(), fresh, TableMode::Replace);
  TableResult s = LoadCommandIndex(b, Store(), used, TableMode::Replace);
  CheckResult(r, a);
  Check(r.ok == s.ok && a.LineCount() == b.LineCount() && fresh.Count() == used.Count());
  for (size_t i = 0; i < fresh.Count(); ++i) Check(fresh[i].id == used[i].id && fresh[i].def == used[i].def);
  CheckEntries(fresh, 0);
  CheckSorted(fresh);

  Merge(bytes, 3);
  Merge(bytes, ParaList::kMax - 1);
  return 0;
}
