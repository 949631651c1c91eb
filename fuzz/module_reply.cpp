// Any bytes as a module reply, judged as they arrive: the verdict may only move from "need
// more" to one final answer, an accepted frame must carry the CRC of its own bytes, and no
// prefix is read past its end.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "modules/codec/frames.h"
#include "protocol/codec/crc16.h"

using namespace omt::modules;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No frame is longer than 264 bytes; past that the verdict cannot change.
  const size_t limit = size < 300 ? size : 300;
  Judgement settled;
  bool done = false;
  for (size_t n = 0; n <= limit; ++n) {
    const std::vector<uint8_t> prefix(data, data + n);  // exact size, so over-reads show
    const Judgement j = JudgeModuleFrame(prefix);
    if (done) {
      if (j.verdict != settled.verdict || j.length != settled.length) std::abort();
      continue;
    }
    if (j.verdict == Verdict::NeedMore) continue;
    if (j.verdict == Verdict::BadEnd) std::abort();  // module frames ignore their end byte
    if (j.verdict == Verdict::Ok) {
      if (j.length != n || n != static_cast<size_t>(prefix[5]) + 8) std::abort();
      auto payload = FrameData(prefix);
      if (payload.size() != prefix[5]) std::abort();
      const uint16_t crc = omt::codec::Crc16(prefix.data() + 1, 5 + payload.size());
      if (prefix[n - 2] != (crc & 0xFF) || prefix[n - 1] != (crc >> 8)) std::abort();
    }
    settled = j;
    done = true;
  }
  return 0;
}
