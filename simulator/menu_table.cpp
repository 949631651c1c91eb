/*
 * Builds a simulated board's parameter table from a family's definition store, and reads the
 * ordered parameter IDs that a model table lists. AddTableFromDefinitions walks the requested IDs,
 * or every definition plus an alarm state after each alarm enable. It turns each definition into a
 * SimParam with a width from its type code, a read-only flag, a range and a starting value chosen
 * by type, unit and ID, makes real-time numeric values drift, and adds the result to the board.
 * Put and Bcd write integers little-endian and clock fields in BCD.
 */
#include "simulator/menu_table.h"

#include <algorithm>
#include <string>

#include "definitions/para_list.h"
#include "platform/clock.h"
#include "vocabulary/params.h"

namespace omt::sim {
namespace {

// Writes v little-endian into at most the first four bytes, cut to the value's width: 0x00012C00
// in a 2-byte value stores 00 2C, and -35 in one byte stores 0xDD.
void Put(SimParam& p, int64_t v) {
  for (size_t i = 0; i < p.value.size() && i < 4; ++i) p.value[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Packs the two lowest decimal digits as BCD: 2026 / 100 = 20 gives 0x20, and 7 gives 0x07.
uint8_t Bcd(int v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }

}  // namespace

std::vector<uint16_t> ModelTableIds(const std::string& path, const defs::ParaDefStore& store, std::string* error) {
  std::vector<uint16_t> ids;
  auto reader = defs::LineReader::Open(path);
  if (!reader) {
    if (error) *error = "cannot open " + path;
    return ids;
  }
  defs::ParaList list;
  const auto r = defs::LoadCommandIndex(*reader, store, list, defs::TableMode::Replace);
  if (!r.ok) {
    // The reader's line count at the point of failure places the error, and the returned list is
    // empty.
    if (error) *error = path + " line " + std::to_string(reader->LineCount()) + ": " + r.reason;
    return ids;
  }
  for (size_t i = 0; i < list.Count(); ++i) ids.push_back(list[i].id);
  return ids;
}

void AddTableFromDefinitions(RepeaterBoard& sim, const defs::ParaDefStore& store, uint32_t station, uint8_t equipment,
                             uint8_t equipmentType, const std::vector<uint16_t>& ids) {
  const auto now = platform::Now();
  std::vector<uint16_t> all = ids;
  // This runs only when no IDs are given: definitions go in store order, and each alarm enable is
  // followed at once by its alarm state.
  if (all.empty())
    for (int k = 0; k < store.Count(); ++k) {
      all.push_back(store.Get(k)->id);
      if (IsAlarmEnableId(all.back())) all.push_back(AlarmStateOf(all.back()));
    }
  for (uint16_t listed : all) {
    const int k = store.FindForParameter(listed);
    const defs::ParaDef* r = store.Get(k);
    // IDs for which the store yields no definition are skipped.
    if (!r) continue;
    if (IsAlarmStateId(listed)) {
      // Alarm states take nothing from the definition: a one-byte Bit starting at 0, range 0 to 1,
      // with fixed motion.
      sim.AddParam(SimParam{listed, TypeCode::Bit, 1, {0}, true, 0, 1, true, SimParam::Motion::Fixed});
      continue;
    }
    SimParam p;
    p.id = r->id;
    p.type = static_cast<TypeCode>(r->Code());
    p.size = static_cast<uint8_t>(ValueWidth(p.type, r->size));
    // A type with no width is left out of the table.
    if (p.size == 0) continue;
    p.value.assign(p.size, 0);
    // Real-time IDs are read-only whatever the definition says.
    p.readOnly = r->NoEdit() || IsRealtimeId(p.id);
    const std::string unit = store.UnitUtf8(k);
    const bool realTime = IsRealtimeId(p.id);
    p.ranged = true;
    switch (p.type) {
      case TypeCode::Bit:
        p.min = 0;
        p.max = 1;
        Put(p, 1);
        break;
      case TypeCode::Uint1:
      case TypeCode::Choice:
        p.min = 0;
        // For a Choice, the definition's size sets the top choice: size 4 gives 0 to 3, and size 0
        // clamps to 0.
        p.max = p.type == TypeCode::Choice ? std::max<int64_t>(0, r->size - 1) : 255;
        // Units are checked before IDs, so a VSWR, dB or ℃ unit sets the value and range even when
        // the ID matches one of the cases below.
        if (unit.rfind("VSWR", 0) == 0) {
          Put(p, 13);
          p.min = 10;
          p.max = 40;
        } else if (unit == "dB") {
          Put(p, 10);
          p.max = 30;  // the board's attenuators stop at 30 dB
        } else if (unit == "℃") {
          Put(p, 38);
          p.max = 90;
        } else if (p.id == param::FactoryCode) {
          Put(p, 0x21);
        } else if (p.id == param::EquipmentType) {
          Put(p, equipmentType);
        } else if (p.id == param::Equipment) {
          Put(p, equipment);
        } else if (p.id == param::CommMode) {
          Put(p, 2);
          p.min = 1;
          p.max = 3;
        } else if (p.id == param::SlotRatio) {
          Put(p, 3);
          p.max = 7;
        } else {
          // Any other one-byte value starts at 4, and a choice starts at its first entry, 0.
          Put(p, p.type == TypeCode::Choice ? 0 : 4);
        }
        break;
      case TypeCode::Uint2:
        p.min = 0;
        p.max = 65535;
        Put(p, p.id == 0x0131 ? 5001 : 60);
        break;
      case TypeCode::Sint1:
        p.min = -128;
        p.max = 127;
        if (unit == "dBm") {
          // A real-time dBm reading starts at -35 and a settable dBm value at 10, both inside -99
          // to 60.
          Put(p, realTime ? -35 : 10);
          p.min = -99;
          p.max = 60;
        } else if (unit == "℃") {
          Put(p, 41);
        } else {
          Put(p, 0);
        }
        break;
      case TypeCode::Sint2:
        p.min = -890;
        p.max = 600;
        Put(p, realTime ? -152 : 0);
        break;
      case TypeCode::Uint4:
        // IP address and time window hold raw bytes rather than a count, so they are left
        // unranged; the station is written little-endian like any other Uint4.
        p.ranged = p.id != param::IpAddress && p.id != param::TimeWindow;
        p.min = 0;
        p.max = 0xFFFFFFFFLL;
        if (p.id == param::Station)
          Put(p, station);
        else if (p.id == param::IpAddress)
          p.value = {10, 20, 0, 8};
        else if (p.id == param::TimeWindow)
          p.value = {0x88, 0x30, 0x17, 0x00};
        else
          Put(p, 0x00012C00);
        break;
      case TypeCode::String:
      case TypeCode::Number: {
        p.ranged = false;
        std::string text;
        // Date and clock parameters take the time platform::Now gives as seven BCD bytes, century
        // first, then are cut or zero-padded to the parameter's width.
        if (p.id == param::DateTime || p.id == param::DeviceClock) {
          p.value = {Bcd(now.year / 100), Bcd(now.year % 100), Bcd(now.month), Bcd(now.day),
                     Bcd(now.hour),       Bcd(now.minute),     Bcd(now.second)};
          p.value.resize(p.size);
          break;
        }
        if (p.type == TypeCode::Number)
          text = "20261213";
        else if (p.id == param::Model)
          text = "SIM-GSM-20W";
        else if (p.id == param::SerialNumber)
          text = "SN2026121300017";
        else if (p.id == param::SoftwareVersion)
          text = "V2.3.1";
        else
          text = "";
        // Text is copied with no terminator and is cut at the width; the rest of the value stays
        // zero.
        std::copy_n(text.begin(), std::min<size_t>(text.size(), p.size), p.value.begin());
        break;
      }
      default: break;
    }
    // Only numeric real-time values drift; strings and numbers keep the motion they were built
    // with.
    if (realTime && p.type != TypeCode::String && p.type != TypeCode::Number) p.motion = SimParam::Motion::Drift;
    sim.AddParam(p);
  }
}

}  // namespace omt::sim
