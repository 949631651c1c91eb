#pragma once
// Shared by the model-table tests: a small menu of our own, reading a table from memory, a scratch
// folder that can also serve as the working directory.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/texts.h"
#include "definitions/line_reader.h"
#include "definitions/menu_parser.h"
#include "definitions/para_def.h"
#include "definitions/para_list.h"
#include "platform/text.h"
#include "tests/definitions/defs_test_util.h"

namespace omt::defs::models_test {

namespace fs = std::filesystem;

// Every page has parameters; 0x0500 and 0x0600 sit in the settings section; 0x01A3 is left
// undefined on purpose; 0x0700.. and 0x0800.. are there to fill the list.
inline constexpr std::string_view kMenuUtf8 =
    "version:models\n"
    "[FLASH]\n"
    "0x0002 厂商代码 uint1 NEDIT\n"
    "0x0003 设备类别 uint1\n"
    "[FLASH]\n"
    "0x0101 站点编号 uint4\n"
    "0x01A2 工厂调试号码 string 20\n"
    "[FLASH ALARM]\n"
    "0x0201 电源掉电告警 bit\n"
    "0x0202 电源故障告警 bit\n"
    "0x0205 位置告警 bit\n"
    "[FLASH]\n"
    "0x0401 射频信号开关 bit sufix(OnOff)\n"
    "0x0410~0x042F 信道 uint1\n"
    "0x0450 驻波比门限 uint1 sufix(VSWR)\n"
    "0x0460 功率门限 sint1 sufix(dBm)\n"
    "0x04A0 功放测试开关 bit sufix(OnOff)\n"
    "0x04FB 近端机测试模式 uint1\n"
    "0x04FF 工厂测试状态 uint1\n"
    "0x0500 边界参数 uint1 sufix(dB)\n"
    "0x0600 设备时钟 uint1\n"
    "0x0700~0x0762 填充甲 uint1\n"
    "0x0800~0x0862 填充乙 uint1\n"
    "0x0FFE 末设置 uint2\n"
    "[RAM]\n"
    "0x0501 设备温度 sint1 sufix(℃)\n"
    "0x0505 下行驻波比 uint1 sufix(VSWR)\n"
    "0x05FF 末采样 uint2 sufix(dB)\n"
    "END\n";

// The store of kMenuUtf8, parsed once.
inline const ParaDefStore& MenuStore() {
  static const std::unique_ptr<ParaDefStore> store = [] {
    auto s = std::make_unique<ParaDefStore>();
    std::string listing;
    ParseResult r = ParseMenuText(platform::Utf8ToGbk(kMenuUtf8), *s, listing);
    if (!r.ok) {
      std::fprintf(stderr, "test menu rejected at line %d: %s\n", r.line, console::Text(r.reason).c_str());
      std::abort();
    }
    return s;
  }();
  return *store;
}

struct Loaded {
  bool ok;
  int line;  // the reader's line counter, what "错误行：" quotes
  std::string reason;
};

inline Loaded LoadText(std::string_view text, const ParaDefStore& store, ParaList& list,
                       TableMode mode = TableMode::Replace) {
  LineReader reader(text);
  TableResult r = LoadCommandIndex(reader, store, list, mode);
  return {r.ok, reader.LineCount(), r.reason};
}

inline std::vector<uint16_t> Ids(const ParaList& list) {
  std::vector<uint16_t> ids;
  for (size_t i = 0; i < list.Count(); ++i) ids.push_back(list[i].id);
  return ids;
}

inline std::string IdText(uint16_t id) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%.4x", id);
  return b;
}

// Files and scratch folders as the definition tests make them.
using omt::defs::test::ScratchDir;
using omt::defs::test::WriteFile;

}  // namespace omt::defs::models_test
