#pragma once
// A control board as the firmware download meets it: in normal mode it answers the settings
// query the download sends first and enters its boot loader on an entry banner; the boot loader
// keeps a flash of the chip's size, takes prepare / data / program, reports checksums of what it
// holds and on finish starts the new firmware, whose settings come from the programmed
// configuration block. The behaviour only: bytes in, bytes out, with their times. A line shell
// (pseudo-terminal and pacing) or an in-memory line carries the bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "loader/codec/boot_frame.h"
#include "protocol/codec/frame.h"

namespace omt::sim {

// The settings a running board shows and the download carries over.
struct BoardSettings {
  uint32_t station = 0x0000ABCD;
  uint8_t equipment = 5;
  uint8_t factoryCode = 0;
  std::string model;   // GBK, at most 20 bytes
  std::string serial;  // GBK, at most 20 bytes
  // 0x0401, 0x0440, 0x0441, 0x04B4, 0x04B5, 0x04F0, 0x04F1, 0x04FB
  std::array<uint8_t, 8> carried{};
  uint8_t uplinkGain = 0;
  uint8_t downlinkGain = 0;
  bool operator==(const BoardSettings&) const = default;
};

inline constexpr std::array<uint16_t, 8> kCarriedIds = {0x0401, 0x0440, 0x0441, 0x04B4, 0x04B5, 0x04F0, 0x04F1, 0x04FB};

// The value bytes of one setting (20 bytes for the texts, 4 for the station, 1 otherwise), or
// nothing for an ID the settings do not hold.
std::optional<std::vector<uint8_t>> SettingValue(const BoardSettings& s, uint16_t id);

// The board's answer to a repeater-protocol query (unescaped, start flag through CRC): the same
// objects with their values, ready for the wire (flags and escapes included). Objects the
// settings do not hold come back with error code 1 and zero value bytes. Empty when the frame is
// not a query for this board (bad CRC, another station, another unit).
std::vector<uint8_t> AnswerSettingsQuery(const BoardSettings& s, std::span<const uint8_t> frame);

// The settings in a firmware image's configuration block, found through the image's own table.
// `image` starts at image offset 0. Nothing when the markers, the table bounds or the seal of
// the first copy do not hold, as the firmware would then refuse the block.
std::optional<BoardSettings> SettingsFromImage(std::span<const uint8_t> image);

struct StandInChip {
  const char* name;
  uint32_t partId;
  uint32_t flashSize;
  uint32_t userStart;  // where the boot loader puts image offset 0
};
inline constexpr std::array<StandInChip, 3> kStandInChips = {{
    {"LPC2134", 0x0002FF12, 0x20000, 0x10000},
    {"LPC2136", 0x0002FF23, 0x40000, 0x20000},
    {"LPC2366", 0x1600F923, 0x40000, 0x20000},
}};
// Eight 4 KB sectors, then 32 KB sectors up to the end of flash.
uint32_t SectorBase(int sector);
uint32_t SectorSize(int sector);
int SectorCount(uint32_t flashSize);

// Status codes of refused boot commands; 0 is accepted.
enum BootStatus : uint8_t {
  kStatusOk = 0,
  kStatusRefused = 1,  // what a fault injects
  kStatusBadAccess = 2,
  kStatusNotPrepared = 3,
  kStatusBufferFull = 4,
  kStatusBadCount = 5,
  kStatusMoreThanReceived = 6,
  kStatusBadSector = 7,
  kStatusCrossesSector = 8,
  kStatusOutsideFlash = 9,
  kStatusUnknown = 10,
};

struct BootFrameSeen {
  std::vector<uint8_t> bytes;  // start byte 0x03 through CRC
  int64_t atUs = 0;
  uint8_t command = 0;
  uint8_t sequence = 0;
};

class BootLoaderSim {
 public:
  enum class Mode { Normal, BootLoader, Gone };

  struct Options {
    const StandInChip* chip = &kStandInChips[2];
    std::optional<uint32_t> partId;  // reported on connect; the chip's own when unset
    BoardSettings settings;          // what the running firmware shows before any download
    std::string access = loader::BootConstants{}.accessField;
    std::array<std::string, 3> banners = loader::BootConstants{}.banners;
    std::array<int, 3> bauds = loader::kBootBauds;
    int normalBaud = loader::kNormalBaud;
    // Off when a board behaviour on the same line answers the normal-mode commands itself (with
    // AnswerSettingsQuery for the query); the banners are watched either way.
    bool answerInNormalMode = true;
  };

  // Chosen by a test; frames are counted from 1 in the order they arrive, resends included.
  struct Faults {
    int dropReplyTo = 0;      // the reply to this frame is not sent
    int corruptReplyTo = 0;   // the reply to this frame carries a wrong CRC
    int refuseFrame = 0;      // this frame is answered with status 1 and not carried out
    int staleSequenceAt = 0;  // the reply to this frame carries the previous sequence number
    int silentFrom = 0;       // from this frame on the boot loader neither acts nor answers
    int vanishAt = 0;         // the line goes away when this frame arrives
  };

  explicit BootLoaderSim(Options options);
  BootLoaderSim() : BootLoaderSim(Options{}) {}

  // Bytes the terminal wrote, as they arrive at `nowUs` at the line rate Baud().
  void Feed(std::span<const uint8_t> bytes, int64_t nowUs);
  // Lets time pass: a frame whose bytes stopped coming is given up.
  void Tick(int64_t nowUs);
  // What the board has sent since the last call.
  std::vector<uint8_t> TakeOutput();

  int Baud() const;
  Mode CurrentMode() const;
  bool Gone() const { return CurrentMode() == Mode::Gone; }
  void Vanish();
  void SetFaults(const Faults& f);

  BoardSettings Settings() const;
  // The running firmware's settings changed on the board's side (a set command, say).
  void SetSettings(const BoardSettings& s);
  // How often a finish started new firmware; a board behaviour re-reads Settings() when it grows.
  int FirmwareStarts() const;
  std::vector<uint8_t> Flash() const;
  uint32_t UserStart() const { return opt_.chip->userStart; }
  const std::array<std::string, 3>& Banners() const { return opt_.banners; }
  const StandInChip& Chip() const { return *opt_.chip; }
  std::vector<BootFrameSeen> Frames() const;
  std::vector<std::string> TextLines() const;
  // The code of the last finish (0x55 renew, 0x5A keep), 0 before any.
  uint8_t LastFinish() const;
  // Whether the block the last finish found passed its checks.
  bool ConfigAccepted() const;

 private:
  void FeedNormal(uint8_t b);
  void FeedBoot(uint8_t b, int64_t nowUs);
  void OnText(const std::string& line);
  void OnBootFrame(const std::vector<uint8_t>& frame, int64_t nowUs);
  // Carries out one command; the reply data go to `data`. Returns the status.
  uint8_t Execute(uint8_t command, std::span<const uint8_t> params, std::vector<uint8_t>& data);
  void StartFirmware(bool renew);
  std::vector<uint8_t> Reply(uint8_t address, uint8_t sequence, uint8_t command, uint8_t status,
                             std::span<const uint8_t> data) const;
  void Send(std::span<const uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

  Options opt_;
  mutable std::mutex mu_;
  Mode mode_ = Mode::Normal;
  int baud_;
  BoardSettings settings_;
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> out_;
  Faults faults_;

  // Normal mode: text lines and repeater frames share the line.
  std::string text_;
  codec::FrameAssembler assembler_;
  std::vector<std::string> texts_;

  // Boot loader.
  int banner_ = 0;
  std::vector<uint8_t> pending_;
  int64_t lastByteUs_ = 0;
  std::vector<uint8_t> ram_;
  bool prepared_ = false;
  bool connected_ = false;
  bool haveLast_ = false;
  uint8_t lastSequence_ = 0, lastCommand_ = 0;
  std::vector<uint8_t> lastReply_;
  std::vector<BootFrameSeen> frames_;
  uint8_t lastFinish_ = 0;
  bool configAccepted_ = false;
  int starts_ = 0;
};

}  // namespace omt::sim
