/*
 * Joins a repeater board and a boot loader simulation on one line. The board hands the line over
 * through a callback when a received line equals a banner, and from then on Feed and Tick go to
 * the loader. Once the loader is back in normal mode and the line has been quiet for kQuietUs,
 * GiveBack copies any renewed settings into the board, and TakeSuccessor then returns the board as
 * the line's device.
 */
#include "simulator/board_boot_loader.h"

#include <string>

#include "vocabulary/params.h"

namespace omt::sim {
namespace {

std::string WithoutLineEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

BootLoaderSim::Options Behind(BootLoaderSim::Options o) {
  // The board answers the normal-mode commands; the boot loader only wakes on its banner.
  o.answerInNormalMode = false;
  return o;
}

std::vector<uint8_t> Text20(const std::string& s) {
  std::vector<uint8_t> v(s.begin(), s.end());
  // resize both pads a shorter text with zeros and cuts a longer one to 20 bytes.
  v.resize(20, 0);
  return v;
}

}  // namespace

void ApplySettings(RepeaterBoard& board, const BoardSettings& s) {
  // Little-endian: station 0x0000ABCD is stored as CD AB 00 00.
  board.SetValue(param::Station, {static_cast<uint8_t>(s.station), static_cast<uint8_t>(s.station >> 8),
                                  static_cast<uint8_t>(s.station >> 16), static_cast<uint8_t>(s.station >> 24)});
  board.SetValue(param::Equipment, {s.equipment});
  board.SetValue(param::FactoryCode, {s.factoryCode});
  board.SetValue(param::Model, Text20(s.model));
  board.SetValue(param::SerialNumber, Text20(s.serial));
  board.SetValue(param::UplinkGain, {s.uplinkGain});
  board.SetValue(param::DownlinkGain, {s.downlinkGain});
}

BoardBootLoader::BoardBootLoader(RepeaterBoard& board, BootLoaderSim::Options options)
    : board_(board), loader_(Behind(std::move(options))) {
  std::array<std::string, 3> banners;
  const auto& given = loader_.Banners();
  for (size_t i = 0; i < banners.size(); ++i) banners[i] = WithoutLineEnd(given[i]);
  // Called on the shell's thread with the board's lock held: only the loader is touched here.
  board_.SetHandOver([this, banners](std::string_view line) -> Device* {
    for (const std::string& b : banners) {
      if (line != b) continue;
      // The loader acts only on complete lines, so the banner is fed again with a line feed; the
      // loader's OnText then switches it to boot mode at that banner's rate.
      const std::string text = b + "\n";
      loader_.Feed({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, DeviceClockUs());
      active_ = true;
      handBack_ = false;
      return this;
    }
    return nullptr;
  });
}

void BoardBootLoader::Feed(std::span<const uint8_t> bytes, int64_t nowUs) {
  lastByteUs_ = nowUs;
  loader_.Feed(bytes, nowUs);
}

void BoardBootLoader::Tick(int64_t nowUs) {
  loader_.Tick(nowUs);
  // Example: if the last byte arrived at 1,000,000 µs, the line goes back at the first Tick at or
  // after 1,400,000 µs.
  if (loader_.CurrentMode() == BootLoaderSim::Mode::Normal && active_ && !handBack_ && nowUs - lastByteUs_ >= kQuietUs)
    GiveBack();
}

void BoardBootLoader::GiveBack() {
  const int starts = loader_.FirmwareStarts();
  // Comparing with the count seen before applies each firmware start once; a leave command starts
  // no firmware, so it leaves the board unchanged.
  if (starts != startsSeen_) {
    startsSeen_ = starts;
    // A kept block leaves the board as it was; a refused one too.
    if (loader_.LastFinish() == loader::kFinishRenew && loader_.ConfigAccepted()) {
      ApplySettings(board_, loader_.Settings());
      ++taken_;
    }
  }
  handBack_ = true;
}

std::vector<Message> BoardBootLoader::TakeOutput() {
  std::vector<Message> out;
  Bytes bytes = loader_.TakeOutput();
  if (!bytes.empty()) out.push_back({std::move(bytes), 0, true});
  return out;
}

Device* BoardBootLoader::TakeSuccessor() {
  // Yields the board once per hand-back and clears both flags, so the handover callback can fire
  // again on the next banner.
  if (!handBack_) return nullptr;
  handBack_ = false;
  active_ = false;
  return &board_;
}

}  // namespace omt::sim
