/*
 * Keeps a fixed-capacity list of parameter IDs, each paired with its record index in a
 * ParaDefStore, and fills it from command-index tables. LoadCommandIndex checks a header line,
 * then reads one ID or ID range per line until END, sending single IDs to Add or AddUnique by mode
 * and ranges always to Add. SortForPages orders entries grid by grid, so PageCounts and
 * FirstIndexOf can find each page's block of rows. The model helpers map two-digit codes to picker
 * items, table files and default equipment numbers.
 */
#include "definitions/para_list.h"

#include <algorithm>

namespace omt::defs {

bool ParaList::Add(const ParaDefStore& store, uint16_t id) {
  int k = store.Find(id);
  if (k < 0) return false;
  if (!Full()) Push(id, static_cast<uint16_t>(k));
  // The twin shares record index k with the enable ID. If the list fills right after the enable,
  // the twin is dropped but Add still returns true.
  if (IsAlarmEnableId(id) && !Full()) Push(AlarmStateOf(id), static_cast<uint16_t>(k));
  return true;
}

bool ParaList::AddUnique(const ParaDefStore& store, uint16_t id) {
  int k = store.Find(id);
  // An undefined or already listed ID counts as success, so a Merge load skips it without failing.
  if (k < 0 || IndexOf(id) >= 0) return true;
  if (Full()) return false;
  Push(id, static_cast<uint16_t>(k));
  return true;
}

ParaList::Appended ParaList::AppendListed(const ParaDefStore& store, uint16_t id) {
  int k = store.FindForParameter(id);
  if (k < 0) return Appended::Skipped;
  if (Full()) return Appended::Full;
  Push(id, static_cast<uint16_t>(k));
  return Appended::Added;
}

int ParaList::IndexOf(uint16_t id) const {
  for (size_t i = 0; i < count_; ++i)
    if (entries_[i].id == id) return static_cast<int>(i);
  return -1;
}

void ParaList::SortForPages() {
  // Page first, then ID: for IDs up to 0x0FFF this is the ID order with 0x0501..0x05FF moved last,
  // and an ID with high bits (a store read from a foreign cache may define one) still lands among
  // the rows of the grid GridOfId gives it, so row and entry never part.
  auto key = [](uint16_t id) { return GridIndex(GridOfId(id)) << 16 | id; };
  // A stable sort keeps the listed order among equal keys, such as the same ID listed twice by a
  // range.
  std::stable_sort(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count_),
                   [&](const ParaEntry& a, const ParaEntry& b) { return key(a.id) < key(b.id); });
}

std::array<size_t, kGridCount> ParaList::PageCounts() const {
  std::array<size_t, kGridCount> n{};
  for (size_t i = 0; i < count_; ++i) ++n[static_cast<size_t>(GridIndex(GridOfId(entries_[i].id)))];
  return n;
}

size_t ParaList::FirstIndexOf(Grid g) const {
  auto n = PageCounts();
  size_t first = 0;
  // Sums the counts of the grids before g. For example, counts of 5 and 3 for the first two grids
  // put the third grid's first row at index 8. The result only matches the rows after
  // SortForPages.
  for (int i = 0; i < GridIndex(g); ++i) first += n[static_cast<size_t>(i)];
  return first;
}

TableResult LoadCommandIndex(LineReader& reader, const ParaDefStore& store, ParaList& list, TableMode mode) {
  if (mode == TableMode::Replace) list.Clear();
  std::string line;
  auto fail = [](std::string why) { return TableResult{false, std::move(why)}; };
  auto status = reader.Next(line);
  if (status != LineReader::Status::Line || !HasPrefix(line, "[CMD INDEX]"))
    return fail(status == LineReader::Status::TooManyLines ? "too many lines" : "first line is not [CMD INDEX]");
  for (;;) {
    status = reader.Next(line);
    if (status == LineReader::Status::EndOfFile) return fail("no END line");
    if (status == LineReader::Status::TooManyLines) return fail("too many lines");
    if (HasPrefix(line, "END")) return {true, {}};
    Tokenizer tok(line);
    std::string_view token;
    if (tok.Next(token) != Tokenizer::Status::Token) return fail("no parameter ID");
    // Takes a six-character ID, or a thirteen-character range with '~' at position 6.
    if (token.size() != 6 && !(token.size() == 13 && token[6] == '~')) return fail("bad ID field");
    auto field = ParseIdField(token);
    if (!field) return fail("bad ID field");
    if (!field->range) {
      if (mode == TableMode::Replace && !list.Add(store, field->first)) return fail("parameter without definition");
      // AddUnique fails only on a full list.
      if (mode == TableMode::Merge && !list.AddUnique(store, field->first)) return fail("parameter list full");
      continue;
    }
    if (field->first > 0x0FFF) return fail("range starts above 0x0FFF");
    // A range must ascend and span at most 31 IDs. For example, 0x0100 to 0x011E is accepted (30
    // apart), but 0x0100 to 0x011F is not.
    if (field->last <= field->first || field->last - field->first > 30) return fail("bad range");
    // Ranges use Add even in Merge mode, so an ID already listed is listed again.
    for (unsigned id = field->first; id <= field->last; ++id)
      if (!list.Add(store, static_cast<uint16_t>(id))) return fail("parameter without definition");
  }
}

std::span<const std::string_view> ModelItems() {
  // The first two are named in English by start-up, and so are their table files.
  static constexpr std::string_view kItems[] = {
      "01 BroadbandRepeater",   "02 SelectedFreq.Repeater", "03 光纤直接耦合近机",     "04 光纤宽带远机",
      "05 干线放大器",          "06 移频选频远机",          "07 移频直接耦合宽带近机", "12 移频无线耦合宽带近机",
      "13 光纤选频远机",        "18 光纤无线耦合近机",      "19 移频宽带远机",         "20 移频直接耦合选频近机",
      "21 移频无线耦合选频近机"};
  return kItems;
}

std::optional<std::string_view> ModelItemOfCode(std::string_view code) {
  for (std::string_view item : ModelItems())
    if (item.size() > code.size() && item.substr(0, code.size()) == code && item[code.size()] == ' ') return item;
  return std::nullopt;
}

std::string ModelFile(std::string_view item) {
  // Drops the code and its blank. An item of three characters or fewer gives an empty name before
  // ".txt".
  return "机型文件/" + std::string(item.size() > 3 ? item.substr(3) : std::string_view()) + ".txt";
}

const char* DefaultEquipmentNumber(int modelCode) {
  if (modelCode == 3) return "0";
  if (modelCode == 4 || modelCode == 13) return "1";
  // Every code other than 3, 4 and 13 gets "255".
  return "255";
}

}  // namespace omt::defs
