#include "simulator/menu_table.h"

#include <algorithm>
#include <string>

#include "definitions/para_list.h"
#include "platform/clock.h"

namespace omt::sim {
namespace {

void Put(SimParam& p, int64_t v) {
  for (size_t i = 0; i < p.value.size() && i < 4; ++i) p.value[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint8_t Bcd(int v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }

}  // namespace

std::vector<uint16_t> ModelTableIds(const std::string& path, const defs::ParaDefStore& store) {
  std::vector<uint16_t> ids;
  auto reader = defs::LineReader::Open(path);
  if (!reader) return ids;
  defs::ParaList list;
  if (!defs::LoadCommandIndex(*reader, store, list, defs::TableMode::Replace).ok) return ids;
  for (size_t i = 0; i < list.Count(); ++i) ids.push_back(list[i].id);
  return ids;
}

void AddTableFromDefinitions(RepeaterSim& sim, const defs::ParaDefStore& store, uint32_t station,
                             uint8_t equipment, uint8_t equipmentType, const std::vector<uint16_t>& ids) {
  const auto now = platform::Now();
  std::vector<uint16_t> all = ids;
  if (all.empty())
    for (int k = 0; k < store.Count(); ++k) {
      all.push_back(store.Get(k)->id);
      if (defs::IsAlarmEnableId(all.back())) all.push_back(static_cast<uint16_t>(all.back() + 0x0100));
    }
  for (uint16_t listed : all) {
    const int k = store.FindForParameter(listed);
    const defs::ParaDef* r = store.Get(k);
    if (!r) continue;
    if (defs::IsAlarmStatusId(listed)) {
      sim.AddParam(SimParam{listed, 0, 1, {0}, true, 0, 1, true, SimParam::Motion::Fixed});
      continue;
    }
    SimParam p;
    p.id = r->id;
    p.type = r->Code();
    p.size = static_cast<uint8_t>(defs::ValueWidth(p.type, r->size));
    if (p.size == 0) continue;
    p.value.assign(p.size, 0);
    p.readOnly = r->NoEdit() || (p.id >= 0x0501 && p.id <= 0x05FF);
    const std::string unit = store.UnitUtf8(k);
    const bool realTime = p.id >= 0x0501 && p.id <= 0x05FF;
    p.ranged = true;
    switch (p.type) {
      case 0:
        p.min = 0;
        p.max = 1;
        Put(p, 1);
        break;
      case 1:
      case 2:
        p.min = 0;
        p.max = p.type == 2 ? std::max<int64_t>(0, r->size - 1) : 255;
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
        } else if (p.id == 0x0002) {
          Put(p, 0x21);
        } else if (p.id == 0x0003) {
          Put(p, equipmentType);
        } else if (p.id == 0x0102) {
          Put(p, equipment);
        } else if (p.id == 0x0140) {
          Put(p, 2);
          p.min = 1;
          p.max = 3;
        } else if (p.id == 0x0610) {
          Put(p, 3);
          p.max = 7;
        } else {
          Put(p, p.type == 2 ? 0 : 4);
        }
        break;
      case 3:
        p.min = 0;
        p.max = 65535;
        Put(p, p.id == 0x0131 ? 5001 : 60);
        break;
      case 4:
        p.min = -128;
        p.max = 127;
        if (unit == "dBm") {
          Put(p, realTime ? -35 : 10);
          p.min = -99;
          p.max = 60;
        } else if (unit == "℃") {
          Put(p, 41);
        } else {
          Put(p, 0);
        }
        break;
      case 9:
        p.min = -890;
        p.max = 600;
        Put(p, realTime ? -152 : 0);
        break;
      case 8:
        p.ranged = p.id != 0x0130 && p.id != 0x0AFD;
        p.min = 0;
        p.max = 0xFFFFFFFFLL;
        if (p.id == 0x0101)
          Put(p, station);
        else if (p.id == 0x0130)
          p.value = {10, 20, 0, 8};
        else if (p.id == 0x0AFD)
          p.value = {0x88, 0x30, 0x17, 0x00};
        else
          Put(p, 0x00012C00);
        break;
      case 5:
      case 6: {
        p.ranged = false;
        std::string text;
        if (p.id == 0x0150 || p.id == 0x0601) {
          p.value = {Bcd(now.year / 100), Bcd(now.year % 100), Bcd(now.month), Bcd(now.day),
                     Bcd(now.hour),       Bcd(now.minute),     Bcd(now.second)};
          p.value.resize(p.size);
          break;
        }
        if (p.type == 6)
          text = "20261213";
        else if (p.id == 0x0004)
          text = "SIM-GSM-20W";
        else if (p.id == 0x0005)
          text = "SN2026121300017";
        else if (p.id == 0x000A)
          text = "V2.3.1";
        else
          text = "";
        std::copy_n(text.begin(), std::min<size_t>(text.size(), p.size), p.value.begin());
        break;
      }
      default:
        break;
    }
    if (realTime && p.type != 5 && p.type != 6) p.motion = SimParam::Motion::Drift;
    sim.AddParam(p);
  }
}

}  // namespace omt::sim
