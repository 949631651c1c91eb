#pragma once
// A snapshot: every listed parameter of one repeater with the text of its value, kept as a
// UTF-8 tab-separated file that a person can read and a spreadsheet can open.
//
//   OMT snapshot<TAB>1
//   station<TAB>0000ABCD
//   equipment<TAB>1
//   family<TAB>GSM
//   source<TAB>13 光纤选频远机
//   saved<TAB>2026-05-01 14:03:22
//   ID<TAB>Grid<TAB>Name<TAB>Value<TAB>Unit
//   0x0101<TAB>WG_Info<TAB>站点编号<TAB>0000ABCD<TAB>
//   ...
//   end<TAB>42
//
// Inside a field a backslash, tab, line feed and carriage return are written \\ \t \n \r and any
// other control character \xHH, so every row stays one line. The end line carries the row count,
// so a cut-off file is refused rather than half applied.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/grids.h"
#include "vocabulary/messages.h"

namespace omt::records {

inline constexpr int kSnapshotVersion = 1;
inline constexpr size_t kMaxSnapshotBytes = 4u << 20;
inline constexpr size_t kMaxSnapshotRows = 4096;

struct SnapshotHeader {
  std::string station;    // 1 to 8 hexadecimal digits as in the station field, or "" when unknown
  std::string equipment;  // decimal 0 to 255, or "" when unknown
  std::string family;     // e.g. "GSM" or "CDMA"
  std::string source;     // the model, or where the list came from
  std::string saved;      // local "YYYY-MM-DD HH:MM:SS"
  bool operator==(const SnapshotHeader&) const = default;
};

// One parameter as a grid shows it. Used both for file rows and for the rows on screen now.
struct Row {
  uint16_t id = 0;  // 12-bit parameter ID
  Grid grid = Grid::EqipInfo;
  std::string name;
  std::string value;  // the current-setting text exactly as shown, blanks included
  std::string unit;
  bool operator==(const Row&) const = default;
};

struct Snapshot {
  SnapshotHeader header;
  std::vector<Row> rows;
  bool operator==(const Snapshot&) const = default;
};

// Where reading stopped. `line` 0 means the file as a whole (missing, too large).
struct SnapshotError {
  int line = 0;
  Message message;
};

struct SnapshotRead {
  std::optional<Snapshot> snapshot;  // set exactly when the whole file is valid
  SnapshotError error;
};

// The file's text, or nullopt with `why` when the snapshot could not be read back as it is
// (bad header field, empty name, ID outside 12 bits, a repeated ID, text that is not UTF-8).
std::optional<std::string> FormatSnapshot(const Snapshot& s, Message* why = nullptr);
SnapshotRead ParseSnapshot(std::string_view bytes);

// Crash-safe write (see WriteFileAtomically). Msg::None on success, otherwise why nothing was
// written.
Message SaveSnapshotFile(const std::string& path, const Snapshot& s);
SnapshotRead ReadSnapshotFile(const std::string& path);

bool IsValidUtf8(std::string_view s);
// "0x%.4x", as the ID column of the grids shows it.
std::string IdText(uint16_t id);

}  // namespace omt::records
