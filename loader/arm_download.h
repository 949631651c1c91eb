#pragma once
// The firmware download of the "  ARM程序下载  " page: read the running board's settings, switch
// it into its boot loader, connect, patch and seal the configuration block, ask for the go-ahead,
// program every flagged block, compare the board's checksums with the image, start the new
// firmware and write the summary. It runs on the worker thread over a platform::BytePort; the page, the
// dialogs, the speaker and the clock are reached through hooks, so the window and the command
// line drive the same code.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader/boot_session.h"
#include "loader/codec/firmware_image.h"
#include "platform/byte_port.h"
#include "platform/clock.h"
#include "vocabulary/messages.h"

namespace omt::loader {

// The page's controls and the console values the download reads, as the window holds them
// (UTF-8 texts, check states, selected indices).
struct DownloadPage {
  int ARM_Op = 0;  // 0 local, 1 fibre remote unit, 2 remote unit over RS-485
  bool RdOldData = false;
  bool RdOldDataEnabled = true;
  bool CheckPartID = true;
  bool RenewData = true;

  std::string nNewST;  // hexadecimal
  std::string RepPhone, ValidPhone1;
  std::string PrdctStyle;
  std::string PrdctSN_1, PrdctSN_2, PrdctSN_3;  // PrdctSN_2 is the three-digit counter
  std::string ledt_FactoryID, ledt_ULGain, ledt_DLGain, ledt_OpCmps;
  std::string RepairPhone1, RepairPhone2;
  int Bat_VolMax = 0;  // 0 "默认值", 1 "7.3V", 2 "8.5V"
  bool Lght_Door = true;
  bool NewLcd = true;
  bool Set_PrdctFlg = false;
  bool CheckBox1 = false;  // factory code
  bool CheckBox2 = false;  // RepairPhone1
  bool CheckBox3 = false;  // RepairPhone2
  bool CheckBox4 = false;  // gains

  std::string Eqip_ID;   // the console's equipment number (decimal)
  std::string nStation;  // the console's station number (hexadecimal), for the read-old query
  bool AlwInherit_EID = true;
};

struct DownloadHooks {
  // OpenPort at 9600 baud with the open time-outs, then WorkerBusy. Unset: the port is open.
  std::function<bool()> openPort;
  // ClosePort; called once on every path after a successful open.
  std::function<void()> closePort;
  std::function<void(const Message&)> line;        // Memo1
  std::function<void(const Message&)> messageBox;  // modal, caption CaptionNotice
  // The go-ahead; true only for Yes. Unset: No.
  std::function<bool(const Message& text, const Message& caption)> ask;
  // After each accepted data frame: image offset reached and ProgressBar percentage.
  std::function<void(int offset, int percent)> progress;
  // The next PrdctSN_2 text, after a successful download.
  std::function<void(const std::string&)> serialCounter;
  std::function<void(int hz, int ms)> beep;
  std::function<void(int ms)> sleep;
  std::function<platform::LocalTime()> now;
  // Once set, every further exchange fails at once and the worker goes to its end.
  const std::atomic<bool>* cancel = nullptr;
};

// Waits the worker keeps between its steps.
inline constexpr int kBannerPauseMs = 100;
inline constexpr int kAfterC0PauseMs = 200;
inline constexpr int kLeavePauseMs = 200;
inline constexpr int kFinishPauseMs = 50;
inline constexpr int kRestartPauseMs = 2000;
inline constexpr int kReadOldTries = 3;

enum class DownloadResult {
  PortNotOpened,
  ReadOldFailed,
  ConnectFailed,
  WrongPart,
  Declined,
  Failed,
  Done,
};

struct DownloadOutcome {
  DownloadResult result = DownloadResult::PortNotOpened;
  bool portLost = false;     // the line went away on the way
  uint32_t boardPartId = 0;  // from the connect reply
  uint8_t boardEquipment = 0;
  std::string nextSerial;        // the new PrdctSN_2 text after success; empty otherwise
  std::vector<Message> summary;  // the summary lines after success, as the pane got them
};

// The whole worker, steps 1 to 18. `image` must be usable; it keeps the patched, sealed block
// whatever the outcome.
DownloadOutcome RunDownload(FirmwareImage& image, platform::BytePort& port, const DownloadPage& page,
                            const BootConstants& constants, const DownloadHooks& hooks);

// The frame address byte: 0xFF for the local board, else the equipment number when it reads as
// a number other than 0 (its low 8 bits), else 0xFF.
uint8_t BootAddress(const DownloadPage& page);

// One attempt at reading the running board's settings into the first copy of the block.
bool ReadOldAttempt(platform::BytePort& port, const DownloadPage& page, FirmwareImage& image,
                    const DownloadHooks& hooks);

// Writes the page's values into the configuration block, in the page's order; the board's
// equipment number comes from the connect reply. Does not seal.
void PatchConfiguration(FirmwareImage& image, const DownloadPage& page, uint8_t boardEquipment);

// One program command's worth of flagged blocks.
struct FlashChunk {
  size_t firstBlock;
  uint8_t blocks;  // 1, 2, 4 or 16
  uint8_t sector;
  uint16_t offsetInSector;
  uint32_t address;
  size_t bytes() const { return size_t{blocks} * kBlockSize; }
};
// The chunks in the order they are written: runs of flagged blocks, cut at 16 blocks and at
// every 32 KB boundary, each sent as the largest chunk that fits.
std::vector<FlashChunk> PlanFlashWrites(const FirmwareImage& image);

// Sends every chunk as data frames of at most 200 bytes, each followed by its program command.
bool WriteFlash(BootSession& session, const FirmwareImage& image, const std::function<void(int, int)>& progress);

// The 64 checksums of a checksum report (reply bytes 7 to 134 of the read; bytes that did not
// arrive count as zero) against the image's 1 KB pieces of that half.
bool ChecksumsMatch(std::span<const uint8_t> read, const FirmwareImage& image, uint8_t half);

// "0x%.5x", as Dsp_DlAddr shows the offset reached.
std::string AddressText(int offset);

// The four summary lines after a successful download.
std::vector<Message> DownloadSummary(const FirmwareImage& image, const DownloadPage& page,
                                     const platform::LocalTime& now);

// The counter's next text: three digits read as a number, plus one, 1000 back to 0, "%.3d".
std::string NextSerialNumber(std::string_view counter);

}  // namespace omt::loader
