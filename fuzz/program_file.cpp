// Any bytes as a module program file: the reader stores into the 16 KB image and nowhere
// else, and its outcome keeps to the line limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "modules/codec/program_file.h"

using namespace omt::modules;

namespace {
struct Guarded {
  uint8_t before[64];
  std::array<uint8_t, kProgramImageSize> image;
  uint8_t after[64];
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto g = std::make_unique<Guarded>();
  std::memset(g->before, 0xA5, sizeof g->before);
  std::memset(g->after, 0x5A, sizeof g->after);
  const ProgramRead r = ParseProgram(std::string_view(reinterpret_cast<const char*>(data), size), g->image);
  for (uint8_t b : g->before)
    if (b != 0xA5) std::abort();
  for (uint8_t b : g->after)
    if (b != 0x5A) std::abort();
  if (r.acceptedLines < 0 || r.acceptedLines > kTooManyProgramLines) std::abort();
  if (r.status == ProgramStatus::Loaded && r.acceptedLines < kMinProgramLines) std::abort();
  if (r.status == ProgramStatus::TooManyLines && r.acceptedLines != kTooManyProgramLines) std::abort();
  if (r.status == ProgramStatus::OpenFailed) std::abort();
  // Every record starts with ':', so input without one leaves the image erased.
  if (std::memchr(data, ':', size) == nullptr)
    for (uint8_t b : g->image)
      if (b != 0xFF) std::abort();
  return 0;
}
