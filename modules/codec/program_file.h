#pragma once
// The module program file: Intel HEX text read into a 16 KB image, line by line, with the
// messages the download page shows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vocabulary/messages.h"

namespace omt::modules {

inline constexpr size_t kProgramImageSize = 0x4000;
inline constexpr size_t kMaxProgramLine = 255;  // characters, newline included
inline constexpr int kMinProgramLines = 20;
inline constexpr int kTooManyProgramLines = 2000;

struct ProgramImage {
  std::array<uint8_t, kProgramImageSize> bytes{};
  bool loaded = false;
};

enum class ProgramStatus { Loaded, BadLine, TooManyLines, TooFewLines, OpenFailed };

struct ProgramRead {
  ProgramStatus status = ProgramStatus::TooFewLines;
  int acceptedLines = 0;
};

// Fills `bytes` with 0xFF and stores the records of `text` into it. Every line needs ':',
// an even run of hexadecimal pairs whose count agrees with the record's byte count, the
// checksum, and a newline (CR LF counts as one). A record that would reach 0x4000 is skipped.
ProgramRead ParseProgram(std::string_view text, std::array<uint8_t, kProgramImageSize>& bytes);

// Pane line for an outcome, with the file name as its first value.
Message ProgramMessage(const std::string& fileName, const ProgramRead& r);

struct ProgramLoad {
  ProgramRead read;
  Message message;    // for the message pane
  std::string error;  // why it could not be read (OpenFailed)
};

// Reads the file into `image`. A file that cannot be opened leaves the image as it was; one
// that opens replaces the image and sets `loaded` by the outcome.
ProgramLoad LoadProgramFile(const std::string& path, ProgramImage& image);

}  // namespace omt::modules
