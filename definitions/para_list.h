#pragma once
// The active parameter list: which parameters the pages show, in grid-row order after a rebuild,
// and the command-index tables ("[CMD INDEX]" model files, "TestMod.txt") that can fill it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "definitions/line_reader.h"
#include "definitions/para_def.h"
#include "vocabulary/grids.h"

namespace omt::defs {

struct ParaEntry {
  uint16_t id;   // as listed
  uint16_t def;  // ParaDef record index
};

class ParaList {
 public:
  static constexpr size_t kMax = 160;

  size_t Count() const { return count_; }
  bool Full() const { return count_ >= kMax; }
  const ParaEntry& operator[](size_t i) const { return entries_[i]; }
  void Clear() { count_ = 0; }

  // Model tables: the ID must be defined; an alarm enable brings its alarm-status twin
  // (ID + 0x0100, same record). A full list drops entries silently.
  bool Add(const ParaDefStore& store, uint16_t id);
  // Test-mode additions and single IDs merged from a table: nothing for an undefined or already
  // listed ID; false only when the list is full.
  bool AddUnique(const ParaDefStore& store, uint16_t id);
  // The repeater's own list, entry by entry.
  enum class Appended { Added, Skipped, Full };
  Appended AppendListed(const ParaDefStore& store, uint16_t id);

  // List index of an ID, -1 when absent.
  int IndexOf(uint16_t id) const;
  // Grid by grid in page order, by ID within a grid: real-time values 0x0501..0x05FF come after
  // everything else. Ties keep their order.
  void SortForPages();
  // Entries per page, and the list index of a page's first row (valid after SortForPages).
  std::array<size_t, kGridCount> PageCounts() const;
  size_t FirstIndexOf(Grid g) const;

 private:
  void Push(uint16_t id, uint16_t def) { entries_[count_++] = {id, def}; }
  std::array<ParaEntry, kMax> entries_{};
  size_t count_ = 0;
};

enum class TableMode { Replace, Merge };

struct TableResult {
  bool ok = false;
  std::string reason;  // UTF-8, empty when ok
};

// Reads a command-index table. Replace empties the list first and adds every ID with Add; Merge
// adds single IDs with AddUnique and ranges with Add. The reader's line counter tells where
// reading stopped.
TableResult LoadCommandIndex(LineReader& reader, const ParaDefStore& store, ParaList& list, TableMode mode);

// The default equipment number that choosing a model writes into the equipment field.
const char* DefaultEquipmentNumber(int modelCode);

// The equipment models as the model picker offers them once the window has started: a two-digit
// code, a blank, and the name of the model's table file.
std::span<const std::string_view> ModelItems();
// The item whose code is `code` ("13"), or none.
std::optional<std::string_view> ModelItemOfCode(std::string_view code);
// The file of an item's table, relative to the data folder ("机型文件/" + name + ".txt").
std::string ModelFile(std::string_view item);

}  // namespace omt::defs
