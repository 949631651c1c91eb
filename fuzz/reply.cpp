// Any frame that passes the CRC check, taken apart by the pure decoding step alone: no form, no
// definitions, no files. Whatever it finds stays inside the frame.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/codec/frame.h"
#include "protocol/codec/reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;  // the CRC covers the bytes after the start flag
  std::vector<uint8_t> frame(data, data + std::min<size_t>(size, 300));
  frame.resize(frame.size() + 3);
  omt::codec::AppendCrc(frame.data(), frame.size() - 3);
  frame.back() = 0x7E;
  const auto r = omt::codec::DecodeReply(frame);
  size_t carried = 0;
  for (const auto& o : r.objects) {
    if (o.id > 0x0FFF || o.code > 15 || o.value.empty() || o.value.size() > 21) std::abort();
    carried += o.value.size() + 3;
  }
  if (carried + r.listIds.size() * 2 > frame.size()) std::abort();
  if (r.kind != omt::codec::Reply::Kind::ListPage && !r.listIds.empty()) std::abort();
  return 0;
}
