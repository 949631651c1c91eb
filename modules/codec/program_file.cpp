#include "modules/codec/program_file.h"

#include <algorithm>
#include <memory>

#include "modules/codec/frames.h"
#include "platform/regular_file.h"
#include "vocabulary/hex.h"

namespace omt::modules {

namespace {

// One line without its newline; false when it breaks a rule.
bool StoreLine(std::string_view line, std::array<uint8_t, kProgramImageSize>& bytes) {
  const size_t withNewline = line.size() + 1;
  if (withNewline < 11 || withNewline > kMaxProgramLine) return false;
  if (line[0] != ':') return false;
  std::string_view digits = line.substr(1);
  if (digits.size() % 2 != 0) return false;
  uint8_t pairs[kMaxProgramLine / 2];
  const size_t count = digits.size() / 2;
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const int hi = HexDigitValue(digits[2 * i]), lo = HexDigitValue(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    pairs[i] = static_cast<uint8_t>(hi * 16 + lo);
    sum += pairs[i];
  }
  // The body bytes and the checksum pair add up to zero.
  if ((sum & 0xFF) != 0) return false;
  const size_t dataCount = pairs[0];
  // A byte count that disagrees with the pairs present would store bytes that are not in the
  // record, so such a line is malformed.
  if (count != 4 + dataCount + 1) return false;
  const size_t address = static_cast<size_t>(pairs[1]) << 8 | pairs[2];
  if (address + dataCount < kProgramImageSize) std::copy_n(pairs + 4, dataCount, bytes.begin() + address);
  return true;
}

}  // namespace

ProgramRead ParseProgram(std::string_view text, std::array<uint8_t, kProgramImageSize>& bytes) {
  bytes.fill(0xFF);
  ProgramRead r;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) return {ProgramStatus::BadLine, r.acceptedLines};
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!StoreLine(line, bytes)) return {ProgramStatus::BadLine, r.acceptedLines};
    if (++r.acceptedLines == kTooManyProgramLines) return {ProgramStatus::TooManyLines, r.acceptedLines};
  }
  r.status = r.acceptedLines < kMinProgramLines ? ProgramStatus::TooFewLines : ProgramStatus::Loaded;
  return r;
}

Message ProgramMessage(const std::string& fileName, const ProgramRead& r) {
  switch (r.status) {
    case ProgramStatus::Loaded: return {Msg::ProgramLoaded, {fileName}};
    case ProgramStatus::BadLine: return {Msg::ProgramLineError, {fileName, std::to_string(r.acceptedLines)}};
    case ProgramStatus::TooManyLines: return {Msg::ProgramTooManyLines, {fileName}};
    case ProgramStatus::TooFewLines: return {Msg::ProgramFileError, {fileName}};
    case ProgramStatus::OpenFailed: break;
  }
  return {Msg::ProgramCannotOpen, {fileName}};
}

ProgramLoad LoadProgramFile(const std::string& path, ProgramImage& image) {
  // 2000 lines of at most 255 characters (plus a CR each) decide every outcome, so a larger
  // file is read only that far.
  constexpr size_t kEnough = kTooManyProgramLines * (kMaxProgramLine + 1) + 1;
  auto file = platform::ReadRegularFile(path, kEnough);
  if (!file.ok) {
    ProgramRead r{ProgramStatus::OpenFailed, 0};
    return {r, ProgramMessage(path, r), file.error};
  }
  auto bytes = std::make_unique<std::array<uint8_t, kProgramImageSize>>();
  ProgramRead r = ParseProgram(file.bytes, *bytes);
  image.bytes = *bytes;
  image.loaded = r.status == ProgramStatus::Loaded;
  return {r, ProgramMessage(path, r), {}};
}

}  // namespace omt::modules
