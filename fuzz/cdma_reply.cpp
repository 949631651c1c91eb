// Any bytes as a CDMA module reply, judged as they arrive: one final verdict, an accepted
// frame ends with its sum and 'T', and no prefix is read past its end.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "modules/codec/frames.h"

using namespace omt::modules;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t limit = size < 300 ? size : 300;
  Judgement settled;
  bool done = false;
  for (size_t n = 0; n <= limit; ++n) {
    const std::vector<uint8_t> prefix(data, data + n);
    const Judgement j = JudgeCdmaFrame(prefix);
    if (done) {
      if (j.verdict != settled.verdict || j.length != settled.length) std::abort();
      continue;
    }
    if (j.verdict == Verdict::NeedMore) continue;
    if (j.verdict == Verdict::Ok) {
      if (j.length != n || n != static_cast<size_t>(prefix[5]) + 8 || prefix[n - 1] != 'T') std::abort();
      unsigned sum = 0;
      for (size_t i = 0; i + 2 < n; ++i) sum += prefix[i];
      if (prefix[n - 2] != (sum & 0xFF)) std::abort();
    }
    settled = j;
    done = true;
  }
  return 0;
}
