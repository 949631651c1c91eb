#pragma once
// A repeater board with its boot loader on the same line: an entry banner hands the line from
// the board to the boot loader, which takes the download at the banner's rate; once it starts
// the new firmware (or is left) and the line has been quiet a moment, the board takes the line
// back, answering with the settings of the programmed configuration block after a renewing
// finish.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "simulator/boot_loader_sim.h"
#include "simulator/device.h"
#include "simulator/repeater_board.h"

namespace omt::sim {

class BoardBootLoader : public Device {
 public:
  // Hands `board` over on the banners of `options`; `board` must outlive this.
  BoardBootLoader(RepeaterBoard& board, BootLoaderSim::Options options);
  BoardBootLoader(const BoardBootLoader&) = delete;
  BoardBootLoader& operator=(const BoardBootLoader&) = delete;

  BootLoaderSim& Loader() { return loader_; }
  const BootLoaderSim& Loader() const { return loader_; }
  // The boot loader holds the line (from its banner until the board takes it back).
  bool Active() const { return active_.load(); }
  // Times the board took the line back with new settings.
  int SettingsTaken() const { return taken_.load(); }

  void Feed(std::span<const uint8_t> bytes, int64_t nowUs) override;
  void Tick(int64_t nowUs) override;
  std::vector<Message> TakeOutput() override;
  int Baud() const override { return loader_.Baud(); }
  Device* TakeSuccessor() override;

  // How long the line stays quiet after the firmware starts before the board answers again: the
  // second finish (or leave) frame still belongs to the boot loader.
  static constexpr int64_t kQuietUs = 400'000;

 private:
  void GiveBack();

  RepeaterBoard& board_;
  BootLoaderSim loader_;
  std::atomic<bool> active_{false};
  std::atomic<int> taken_{0};
  // The shell's thread only.
  int startsSeen_ = 0;
  int64_t lastByteUs_ = 0;
  bool handBack_ = false;
};

// The settings a board shows, as its table holds them (0x0002, 0x0004, 0x0005, 0x0101, 0x0102,
// 0x04FC, 0x04FD): what a newly started firmware writes into the board.
void ApplySettings(RepeaterBoard& board, const BoardSettings& s);

}  // namespace omt::sim
