#pragma once
// Reprogramming a module through its boot loader and reading its flash back. Both run on the
// worker after the port was opened; the caller closes it and gives the window back after.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "modules/codec/program_file.h"
#include "modules/exchange.h"

namespace omt::modules {

// Where the page, the dialogs and the speaker are. Unset members are skipped, except `beep`
// and `sleep` which default to the real ones.
struct ToolHooks {
  std::function<void(const std::string&)> line;  // message pane
  // After each block: the next image offset or module address ("%.4x" in Dsp_DlAddr) and the
  // percentage for ProgressBar.
  std::function<void(int next, int percent)> progress;
  // Yes/no question; true only for yes. Unset: the answer is no.
  std::function<bool(const std::string& text, const std::string& title)> ask;
  std::function<void(const std::string& text)> messageBox;
  std::function<void(int hz, int ms)> beep;
  std::function<void(int ms)> sleep;
  const std::atomic<bool>* cancel = nullptr;
};

// "%.4x", as Dsp_DlAddr shows an offset or address.
std::string AddressText(int value);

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

enum class DownloadOutcome { NoConnection, Declined, UnknownModel, Failed, Done };

// Handshake twice, the go-ahead question, the model's program area written block by block,
// verify, restart and the beeps. Writes the message lines as it goes.
DownloadOutcome DownloadProgram(platform::BytePort& port, FrameAddress address, const ProgramImage& image,
                                const ToolHooks& hooks);

enum class ReadBackOutcome { FileError, Complete, Incomplete };

// Reads module addresses 0 to 8191 into `outPath` ("PData.bin" on the page). The file is
// written beside its final name and renamed over it once closed; after a failed block it
// holds the blocks read so far.
ReadBackOutcome ReadBackProgram(platform::BytePort& port, FrameAddress address, const std::string& outPath,
                                const ToolHooks& hooks);

// Restart with the two data bytes, sent twice 100 ms apart; no reply is read.
void SendRestart(platform::BytePort& port, FrameAddress address, uint8_t a, uint8_t b,
                 const std::function<void(int)>& sleep);

}  // namespace omt::modules
