#pragma once
// Reprogramming a module through its boot loader and reading its flash back. Both run on the
// worker after the port was opened; the caller closes it and gives the window back after.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "modules/codec/boot_commands.h"
#include "modules/codec/program_file.h"
#include "modules/exchange.h"
#include "protocol/events.h"

namespace omt::modules {

// Where the page, the dialogs and the speaker are. Unset members are skipped, except `beep`
// and `sleep` which default to the real ones.
struct ToolHooks {
  std::function<void(const Message&)> line;  // message pane
  // After each block: the next image offset or module address ("%.4x" in Dsp_DlAddr) and the
  // percentage for ProgressBar.
  std::function<void(int next, int percent)> progress;
  // Yes/no question; true only for yes. Unset: the answer is no.
  std::function<bool(const Message& text, const Message& title)> ask;
  std::function<void(const Message& text)> messageBox;
  std::function<void(int hz, int ms)> beep;
  std::function<void(int ms)> sleep;
  const std::atomic<bool>* cancel = nullptr;
};

// "%.4x", as Dsp_DlAddr shows an offset or address.
std::string AddressText(int value);

enum class DownloadOutcome { NoConnection, Declined, UnknownModel, Failed, Done };

// Handshake twice, the go-ahead question, the model's program area written block by block,
// verify, restart and the beeps. Writes the message lines as it goes.
DownloadOutcome DownloadProgram(platform::BytePort& port, FrameAddress address, const ProgramImage& image,
                                const ToolHooks& hooks);

enum class ReadBackOutcome { FileError, Complete, Incomplete };

// Reads module addresses 0 to 8191 into `outPath` ("PData.bin" on the page). The file is
// written beside its final name and renamed over it only once all of it was read; after a
// failed block the final name keeps what it had, and a pane line says so.
ReadBackOutcome ReadBackProgram(platform::BytePort& port, FrameAddress address, const std::string& outPath,
                                const ToolHooks& hooks);

// How a tool's result reads as an outcome; `cancelled` when shut-down stopped it.
protocol::Outcome OutcomeOf(DownloadOutcome o, bool cancelled);
protocol::Outcome OutcomeOf(ReadBackOutcome o, bool cancelled);

// The hooks with the tool's lines raised as Notice and its progress as DownloadProgress of
// `work` on `events` (then passed to the given hooks).
ToolHooks Raising(protocol::EventBus& events, protocol::WorkerKind work, ToolHooks hooks);

// Restart with the two data bytes, sent twice 100 ms apart; no reply is read.
void SendRestart(platform::BytePort& port, FrameAddress address, uint8_t a, uint8_t b,
                 const std::function<void(int)>& sleep);

}  // namespace omt::modules
