#pragma once
// What a repeater transaction is asked to do, as values: the unit it addresses, how it is reached,
// its options and the rows it works on. The console builds them from the form, a program from
// its own arguments; the transactions read nothing else.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vocabulary/grids.h"

namespace omt::protocol {

// What a list worker fetches: the list and then every value, the list only, or every value.
enum class ListKind { ListAndValues = 0, ListOnly = 1, ValuesOnly = 2 };

// The link the operator chose: the serial line itself, or the GSM modem in front of it.
enum class LinkKind { Serial, Modem };

struct RepeaterRequest {
  std::optional<uint32_t> station;  // nothing: the station number did not read (eight hex digits)
  uint8_t equipment = 255;
  std::string phone;  // the station's telephone, needed over the modem
  LinkKind link = LinkKind::Serial;
  bool alarmAck = false;   // acknowledge alarm reports
  bool fastRead = false;   // a packet goes as soon as the previous one was answered
  bool testMode = false;   // the test-mode items join the list
  bool useIdTable = true;  // the list comes from the repeater, not from a model's table
  int modelIndex = -1;     // the chosen model (its third entry has a test-mode setting of its own)
};

// One row to set: the parameter and the value as typed into its new-setting cell.
struct RowSetting {
  uint16_t id = 0;
  std::string text;
};

struct ListRequest {
  RepeaterRequest target;
  ListKind kind = ListKind::ListAndValues;
  // Values only these parameters (in list order); nothing: every listed one.
  std::optional<std::vector<uint16_t>> only;
};

struct QueryRequest {
  RepeaterRequest target;
  Grid page = Grid::EqipInfo;
  std::vector<uint16_t> ids;  // empty over the modem: the operator is asked to choose
};

struct SetRequest {
  RepeaterRequest target;
  Grid page = Grid::EqipInfo;
  std::vector<RowSetting> rows;
};

}  // namespace omt::protocol
