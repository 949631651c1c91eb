#pragma once
// The download worker wired to a board stand-in through the in-memory line: the hooks record
// what the page and the dialogs would show, and the pauses pass on the line's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/texts.h"
#include "loader/arm_download.h"
#include "loader/arm_page.h"
#include "simulator/boot_loader_sim.h"
#include "tests/loader/boot_wire.h"
#include "tests/loader/loader_test_util.h"

namespace omt::loader::test {

// Matches the chip name exactly; an unknown name falls back to the third entry of kStandInChips
// rather than failing.
inline const sim::StandInChip& StandInChip(const std::string& name) {
  for (const auto& c : sim::kStandInChips)
    if (name == c.name) return c;
  return sim::kStandInChips[2];
}

// A shipped sample image, opened as the page opens it.
inline std::unique_ptr<FirmwareImage> OpenSample(const std::string& file) {
  auto image = std::make_unique<FirmwareImage>();
  // A fixed opening time makes anything derived from it the same on every run.
  OpenImageFile(*image, Shipped(file).string(), platform::LocalTime{2026, 1, 2, 3, 4, 5, 0});
  return image;
}

// The boxes' words, as the operator has always read them.
inline constexpr const char* kReadOldFailed =
    "读旧参数错, 请检查\"当前站点号\"、\"设备编号\"是否正确。\n如果取消\"读旧数据\",下载后原有的设置参数将会被覆盖。";
inline constexpr const char* kStationError = "[StationID] error!";

// Everything the hooks report, in call order; progress holds (offset, percent) pairs and beeps
// (hz, ms) pairs, as the hooks receive them.
struct Recorded {
  std::vector<std::string> lines, boxes, asks, serials;
  std::vector<std::pair<int, int>> progress, beeps;
  std::vector<int> sleeps;
  int opens = 0, closes = 0;
};

struct DownloadRig {
  // board is declared before wire, so it is built first and the wire's reference is valid; the
  // page values are fixed test data that a test may overwrite before Run.
  explicit DownloadRig(sim::BootLoaderSim::Options options = {}) : board(std::move(options)), wire(board) {
    page.nNewST = "00C0FFEE";
    page.PrdctStyle = "测试机型";
    page.PrdctSN_1 = "TZ1SN-";
    page.PrdctSN_2 = "041";
    page.PrdctSN_3 = "-A";
    page.ledt_OpCmps = "-3";
    page.Eqip_ID = "5";
    page.nStation = "0000ABCD";
  }

  DownloadHooks Hooks() {
    DownloadHooks h;
    // Each open resets the wire to 9600 baud and the open time-outs, so a reopen after a rate
    // change starts from the same line state; openSucceeds lets a test make the open fail while it
    // is still counted.
    h.openPort = [this] {
      ++seen.opens;
      wire.SetBaud(9600);
      wire.SetTimeouts(kOpenTimeouts.intervalMs, kOpenTimeouts.totalMs);
      return openSucceeds;
    };
    h.closePort = [this] { ++seen.closes; };
    h.line = [this](const Message& m) { seen.lines.push_back(console::Text(m)); };
    h.messageBox = [this](const Message& m) { seen.boxes.push_back(console::Text(m)); };
    // Recorded as caption|text; every question gets the same answer, so a test sets answer before
    // Run to choose a branch.
    h.ask = [this](const Message& text, const Message& caption) {
      seen.asks.push_back(console::Text(caption) + "|" + console::Text(text));
      return answer;
    };
    // onProgress runs inside the download after each report, letting a test act mid-transfer, for
    // example by setting cancel.
    h.progress = [this](int offset, int percent) {
      seen.progress.emplace_back(offset, percent);
      if (onProgress) onProgress();
    };
    h.serialCounter = [this](const std::string& s) { seen.serials.push_back(s); };
    h.beep = [this](int hz, int ms) { seen.beeps.emplace_back(hz, ms); };
    // A pause is recorded and also passed on the wire's clock, so bytes due during it reach the
    // board or the receive queue before the download goes on.
    h.sleep = [this](int ms) {
      seen.sleeps.push_back(ms);
      wire.Sleep(ms);
    };
    h.now = [] { return platform::LocalTime{2026, 12, 7, 9, 5, 3, 1}; };
    // The download holds a pointer to the rig's flag, so the rig must outlive the run.
    h.cancel = &cancel;
    return h;
  }

  DownloadOutcome Run(FirmwareImage& image) {
    // The hooks are rebuilt on each run and capture this, so they act on this rig's wire and
    // records.
    const DownloadHooks h = Hooks();
    return RunDownload(image, wire, page, constants, h);
  }

  // Whole-line equality with a recorded line, not a substring search.
  bool HasLine(const std::string& s) const {
    for (const auto& l : seen.lines)
      if (l == s) return true;
    return false;
  }

  // Boot frames the board received with this command code.
  std::vector<sim::BootFrameSeen> FramesOf(uint8_t command) const {
    std::vector<sim::BootFrameSeen> out;
    for (auto& f : board.Frames())
      if (f.command == command) out.push_back(f);
    return out;
  }

  sim::BootLoaderSim board;
  BootWire wire;
  DownloadPage page;
  BootConstants constants;
  Recorded seen;
  bool answer = true;
  bool openSucceeds = true;
  std::atomic<bool> cancel{false};
  std::function<void()> onProgress;
};

// One fault at frame n, e.g. Fault(&Faults::silentFrom, 6).
inline sim::BootLoaderSim::Faults Fault(int sim::BootLoaderSim::Faults::*which, int n) {
  // Only the member named by the pointer gets n; every other fault keeps the value a default-built
  // Faults has.
  sim::BootLoaderSim::Faults f;
  f.*which = n;
  return f;
}

inline sim::BootLoaderSim::Options BoardFor(const std::string& chip) {
  sim::BootLoaderSim::Options o;
  o.chip = &StandInChip(chip);
  return o;
}

// Every flagged block of the image lies in the board's flash where the boot loader puts it.
inline ::testing::AssertionResult FlashHoldsImage(const sim::BootLoaderSim& board, const FirmwareImage& image) {
  // Block b is expected at UserStart + b × kBlockSize; a block that would run past the end of
  // flash counts as a mismatch.
  const std::vector<uint8_t> flash = board.Flash();
  size_t blocks = 0;
  for (size_t b = 0; b < kBlockCount; ++b) {
    if (!image.blockUsed[b]) continue;
    ++blocks;
    const size_t at = board.UserStart() + b * kBlockSize;
    if (at + kBlockSize > flash.size() ||
        !std::equal(image.bytes.begin() + static_cast<std::ptrdiff_t>(b * kBlockSize),
                    image.bytes.begin() + static_cast<std::ptrdiff_t>((b + 1) * kBlockSize),
                    flash.begin() + static_cast<std::ptrdiff_t>(at)))
      return ::testing::AssertionFailure() << "block " << b << " differs";
  }
  // An image with no flagged block fails rather than passing with nothing compared.
  if (blocks == 0) return ::testing::AssertionFailure() << "no flagged block";
  return ::testing::AssertionSuccess() << blocks << " blocks";
}

}  // namespace omt::loader::test
