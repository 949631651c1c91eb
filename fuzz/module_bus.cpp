// Any bytes sent to the module bus stand-in, cut into pieces by the input's first byte: every
// answer is a whole frame the terminal would accept, and each flash keeps its 16 KB.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "modules/codec/frames.h"
#include "simulator/module_bus.h"

using namespace omt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  sim::ModuleBus::Options o;
  o.modules = {
      {0x02, false, 3, false, 0x1E, false}, {0x0C, true, 1, false, 0x24, false}, {0x04, false, 0, true, 0x1E, false}};
  sim::ModuleBus bus(o);
  const size_t piece = 1 + data[0] % 32;
  int64_t now = 0;
  for (size_t at = 1; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    bus.Feed({data + at, n}, now);
    now += 1000;
    bus.Tick(now);
    for (const auto& m : bus.TakeOutput()) {
      const bool cdma = !m.bytes.empty() && m.bytes[0] == modules::kCdmaStart;
      const auto j = cdma ? modules::JudgeCdmaFrame(m.bytes) : modules::JudgeModuleFrame(m.bytes);
      if (j.verdict != modules::Verdict::Ok) std::abort();
    }
  }
  for (size_t i = 0; i < bus.ModuleCount(); ++i)
    if (bus.Flash(i).size() != sim::ModuleBus::kFlashSize) std::abort();
  return 0;
}
