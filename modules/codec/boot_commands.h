#pragma once
// The module boot loader's commands and program areas, shared by the download and the
// module bus stand-in.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace omt::modules {

struct ProgramArea {
  uint8_t model;
  int size;  // bytes written, from image offset 0
  int base;  // module address of image offset 0
};
// The areas the boot loader's model code selects; none for a code we cannot program.
std::optional<ProgramArea> AreaForModel(uint8_t model);

inline constexpr const char* kHandshake = "MUS567HGG J97.18";
inline constexpr uint8_t kCmdHandshake = 0xA5;
inline constexpr uint8_t kCmdWriteBlock = 0xA0;
inline constexpr uint8_t kCmdVerify = 0xA1;
inline constexpr uint8_t kCmdReadBlock = 0x34;
inline constexpr uint8_t kCmdRestart = 0x88;
inline constexpr int kBlockSize = 128;
inline constexpr int kPageSize = 256;
inline constexpr int kReadBackSize = 8192;
inline constexpr size_t kHandshakeReply = 65;
inline constexpr size_t kModelCodeIndex = 20;  // in the handshake reply's data

}  // namespace omt::modules
