// Throughput of building, escaping and reassembling frames: the work every packet costs.
#include <benchmark/benchmark.h>

#include <vector>

#include "protocol/codec/crc16.h"
#include "protocol/codec/frame.h"

using namespace omt::codec;

namespace {

// After the header, groups of 0x04, a position byte, 0x7E and 0x5E are added while the body stays
// within 220 bytes. The buffer then shrinks to the length AppendCrc returns.
std::vector<uint8_t> FullPacket() {
  std::vector<uint8_t> p(kSendBufferSize);
  Header h;
  h.station = 0x5E7E1234;
  h.command = kCmdQuery;
  WriteHeader(p.data(), h);
  size_t len = kHeaderSize;
  while (len + 4 <= 220) {
    p[len++] = 0x04;
    p[len] = static_cast<uint8_t>(len);
    ++len;
    p[len++] = 0x7E;  // worst case for escaping
    p[len++] = 0x5E;
  }
  p.resize(AppendCrc(p.data(), len));
  return p;
}

void BM_BuildAndEscape(benchmark::State& state) {
  auto p = FullPacket();
  // Leaves out the two CRC bytes, so each iteration works out the CRC over the same body again and
  // writes it over the old one.
  size_t len = p.size() - 2;
  for (auto _ : state) {
    size_t n = AppendCrc(p.data(), len);
    auto wire = EscapeFrame(p.data(), n);
    benchmark::DoNotOptimize(wire.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.size()));
}
BENCHMARK(BM_BuildAndEscape);

void BM_Assemble(benchmark::State& state) {
  auto p = FullPacket();
  // The same escaped frame is fed again and again; frames counts only the completed frames whose
  // CRC checks.
  auto wire = EscapeFrame(p.data(), p.size());
  FrameAssembler a;
  size_t frames = 0;
  for (auto _ : state) {
    for (uint8_t b : wire)
      if (a.Feed(b) == FrameAssembler::Verdict::Complete) frames += FrameCrcOk(a.Frame(), a.FrameLength());
  }
  benchmark::DoNotOptimize(frames);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_Assemble);

void BM_Crc16(benchmark::State& state) {
  // Run with 256 bytes and with 128 KB of 0xA5.
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0xA5);
  for (auto _ : state) benchmark::DoNotOptimize(Crc16(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Crc16)->Arg(256)->Arg(128 * 1024);

}  // namespace
