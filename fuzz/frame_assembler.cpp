// Any byte stream into the frame assembler: complete frames must stay within the buffer and the
// length bounds, whatever arrives.
#include <cstdint>
#include <cstdlib>

#include "protocol/codec/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  omt::codec::FrameAssembler a;
  for (size_t i = 0; i < size; ++i) {
    if (a.Feed(data[i]) == omt::codec::FrameAssembler::Verdict::Complete) {
      size_t n = a.FrameLength();
      if (n < omt::codec::kMinFrame + 1 || n > omt::codec::kMaxFrame + 1) std::abort();
      if (a.Frame()[0] != 0x7E || a.Frame()[n - 1] != 0x7E) std::abort();
      (void)omt::codec::FrameCrcOk(a.Frame(), n);
    }
    if (a.Count() > omt::codec::kMaxFrame) std::abort();
  }
  return 0;
}
