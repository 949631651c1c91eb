// omtctl image, flash, clock and runtime: the real program on the shipped sample images, against
// its built-in simulated repeater or against simulated boards of this test on pseudo-terminals.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simulator/repeater_sim.h"
#include "tests/cli/omtctl_run.h"

namespace fs = std::filesystem;
using namespace omt;
using omt::cli_test::Omtctl;

namespace {

// Splits text at each newline with getline, so a final newline adds no empty last line: "a\nb\n"
// gives two lines, while a blank line inside the text stays as an empty element.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The three chips with shipped sample images, each as firmware/demo-<chip>.Hex and .Bin; the image
// tests run once for each chip and each form.
const char* const kChips[] = {"LPC2134", "LPC2136", "LPC2366"};

}  // namespace

TEST(OmtctlImage, eachSampleListsItsDefaultsAndRoundTripsThroughBothForms) {
  // The scratch folder carries the process ID so concurrent runs do not share x.Bin and x.Hex; it
  // is removed first in case an earlier run left it behind.
  const fs::path dir = fs::temp_directory_path() / ("omtctl_image_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* chip : kChips) {
    for (const char* ext : {".Hex", ".Bin"}) {
      const std::string file = std::string("firmware/demo-") + chip + ext;
      SCOPED_TRACE(file);
      auto listing = Omtctl("image " + file);
      ASSERT_EQ(listing.status, 0) << listing.err;
      const auto lines = Lines(listing.out);
      // The listing has exactly 14 lines: a heading at index 3, then the CPU line, where "CPU" is
      // padded with spaces to 20 characters before the chip name.
      ASSERT_EQ(lines.size(), 14u);
      EXPECT_EQ(lines[3], "请注意核对下载配置项目! 程序原始默认配置:");
      EXPECT_EQ(lines[4], std::string("CPU                 ") + chip);

      auto json = Omtctl("--json image " + file);
      ASSERT_EQ(json.status, 0);
      EXPECT_NE(json.out.find(std::string("\"chip\": \"") + chip + "\""), std::string::npos) << json.out;
      EXPECT_NE(json.out.find("\"items\": {\"0x0002\": "), std::string::npos) << json.out;

      // Binary form, then HEX form of that: the same image and flags as the original.
      const std::string bin = (dir / "x.Bin").string(), hex = (dir / "x.Hex").string();
      ASSERT_EQ(Omtctl("image " + file + " --bin " + bin).status, 0);
      ASSERT_EQ(Omtctl("image " + bin + " --hex " + hex).status, 0);
      auto again = Omtctl("--json image " + hex);
      ASSERT_EQ(again.status, 0);
      // The JSON is compared from its "chip" key onward, because what comes before it holds the
      // file path, which differs between the sample and x.Hex.
      auto without = [](std::string j) { return j.substr(j.find("\"chip\"")); };  // the path differs
      EXPECT_EQ(without(again.out), without(json.out));
    }
  }
  fs::remove_all(dir);
}

// A failure here gives exit status 2 and nothing on standard output; a missing file argument and a
// --bin with no path after it are also refused with 2.
TEST(OmtctlImage, aFileThatFailsGivesItsLineOnStandardErrorAndExitsTwo) {
  auto missing = Omtctl("image firmware/none.Hex");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("firmware/none.Hex 打开错误!"), std::string::npos) << missing.err;
  EXPECT_EQ(Omtctl("image").status, 2);
  EXPECT_EQ(Omtctl("image firmware/demo-LPC2134.Hex --bin").status, 2);
}

// CheckBox4=1 is given after ledt_ULGain=50, so field order does not matter; the serial 999 is
// reported as next 000, since three digits wrap from 999 to 000.
TEST(OmtctlFlash, demoBoardTakesTheSampleAndEachRefusalHasItsExitCode) {
  // A field may come before the check box that puts it into the image.
  auto ok = Omtctl(
      "--demo flash firmware/demo-LPC2366.Hex --yes --field PrdctSN_2=999 --field nNewST=00C0FFEE "
      "--field ledt_ULGain=50 --field CheckBox4=1");
  ASSERT_EQ(ok.status, 0) << ok.err;
  const auto summary = Lines(ok.out);
  ASSERT_EQ(summary.size(), 4u) << ok.out;
  EXPECT_EQ(summary[0].rfind("型号:", 0), 0u);
  EXPECT_NE(summary[0].find("序列号:"), std::string::npos);
  EXPECT_EQ(summary[3].rfind("-----程序下载成功-----", 0), 0u);
  EXPECT_NE(ok.err.find("next PrdctSN_2: 000"), std::string::npos) << ok.err;

  // Each case names the exit status and a text expected on standard error, with standard output
  // empty: 1 for a declined or failed run, 2 for arguments refused before any port is used.
  struct Case {
    const char* args;
    int status;
    const char* line;  // on standard error
  } cases[] = {
      {"--demo flash firmware/demo-LPC2366.Hex", 1, "下载取消"},  // no --yes, no terminal: declined
      {"--demo flash firmware/demo-LPC2134.Hex --yes", 1, "器件ID不正确！"},
      {"--demo flash firmware/demo-LPC2366.Hex --yes --field ledt_ULGain=121", 2, "ledt_ULGain"},
      {"--demo flash firmware/demo-LPC2366.Hex --yes --field ledt_OpCmps=-8", 2, "ledt_OpCmps"},
      {"--demo flash firmware/demo-LPC2366.Hex --yes --field PrdctSN_2=12", 2, "PrdctSN_2"},
      // A gain is a byte from 0 to 120, used only with its check box on.
      {"--demo flash firmware/demo-LPC2366.Hex --yes --field CheckBox4=1 --field ledt_ULGain=-5", 2, "ledt_ULGain"},
      {"--demo flash firmware/demo-LPC2366.Hex --yes --field CheckBox4=1 --field ledt_DLGain=+5", 2, "ledt_DLGain"},
      {"--demo flash firmware/demo-LPC2366.Hex --yes --field ledt_ULGain=50", 2, "CheckBox4"},
      {"--demo flash firmware/demo-LPC2366.Hex --yes --field RepairPhone2=12345", 2, "CheckBox3"},
      {"--demo flash firmware/demo-LPC2366.Hex --yes --read-old --field PrdctStyle=X1", 2, "--read-old"},
      {"--demo flash firmware/demo-LPC2366.Hex --yes --field CheckBox5=1", 2, "CheckBox5"},
      {"--demo flash firmware/demo-LPC2366.Hex --yes --op 3", 2, "--op does not take \"3\""},
      {"--demo flash firmware/none.Hex --yes", 2, "打开错误!"},
      {"flash firmware/demo-LPC2366.Hex --yes", 2, "--port"},
      {"--port /dev/omt-no-such-port flash firmware/demo-LPC2366.Hex --yes", 1,
       "/dev/omt-no-such-port Setting Failure! (missing: no such port)"},
  };
  for (const Case& c : cases) {
    auto r = Omtctl(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

// Each board gets a boot loader before Start, as RepeaterSim requires, so the flash command has a
// loader to hand the line to.
TEST(OmtctlFlash, batchProgramsBoardsAtOnceWithConsecutiveSerialNumbersAndATable) {
  std::vector<std::unique_ptr<sim::RepeaterSim>> boards;
  // Every --port counts, including the one after the command word, so this run covers three ports:
  // the two boards and a path that does not exist.
  std::string ports;  // each given before the command word: every one counts
  for (uint32_t st : {0x0000AB01u, 0x0000AB02u}) {
    sim::RepeaterSim::Options o;
    o.station = st;
    o.driftEveryMs = 0;
    boards.push_back(std::make_unique<sim::RepeaterSim>(o));
    boards.back()->AddDefaultTable();
    boards.back()->AddBootLoader({});
    ASSERT_TRUE(boards.back()->Start());
    ports += " --port " + boards.back()->PortPath();
  }
  // The serial is PrdctSN_1 + PrdctSN_2 + PrdctSN_3 for each board in turn: SN- + 041 + -X gives
  // SN-041-X, the next board gets 042, and 043 is reported as next.
  auto r = Omtctl(ports +
                  " flash firmware/demo-LPC2366.Hex --yes --field PrdctSN_1=SN- --field PrdctSN_3=-X "
                  "--field PrdctSN_2=041 --field nNewST=00C0FFEE --port /dev/omt-no-such-port");
  // The nonexistent port makes the overall status 1, even though both boards succeed.
  EXPECT_EQ(r.status, 1) << r.err;  // one board failed; the others were programmed all the same
  const auto rows = Lines(r.out);
  ASSERT_EQ(rows.size(), 4u) << r.out;
  EXPECT_EQ(rows[0], "port\tresult\tserial\tseconds");
  EXPECT_EQ(rows[1].rfind(boards[0]->PortPath() + "\tok\tSN-041-X\t", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind(boards[1]->PortPath() + "\tok\tSN-042-X\t", 0), 0u) << rows[2];
  // The failed row leaves both the serial and seconds columns empty.
  EXPECT_EQ(rows[3].rfind("/dev/omt-no-such-port\tport not opened\t\t", 0), 0u) << rows[3];
  EXPECT_NE(r.err.find("next PrdctSN_2: 043"), std::string::npos) << r.err;
  // The port that did not open says why, as its link told it, under its own name.
  EXPECT_NE(r.err.find("/dev/omt-no-such-port: /dev/omt-no-such-port Setting Failure! (missing: no such port)"),
            std::string::npos)
      << r.err;
  // Progress on standard error is prefixed with each board's own port, and each board must reach
  // 100%.
  for (auto& b : boards) EXPECT_NE(r.err.find(b->PortPath() + ": 100%"), std::string::npos) << r.err;
  for (auto& b : boards) {
    // Each board runs the new firmware with the new station number.
    bool moved = false;
    // Polls up to 200 times at 10 ms each, about two seconds, for the station number given by
    // nNewST to show on the board.
    for (int i = 0; i < 200 && !moved; ++i, usleep(10000)) moved = b->Station() == 0x00C0FFEE;
    EXPECT_TRUE(moved);
    b->Stop();
  }
}

// Both commands run against the demo board: clock prints a line starting with the year's "20", and
// runtime prints the AT*+QTRT line with a day count.
TEST(OmtctlBoard, clockAndRunTimePrintTheirLines) {
  auto clock = Omtctl("--demo clock");
  ASSERT_EQ(clock.status, 0) << clock.err;
  EXPECT_EQ(clock.out.rfind("校对时间 20", 0), 0u) << clock.out;
  auto run = Omtctl("--demo runtime");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("AT*+QTRT  ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("运行时间: 1天"), std::string::npos) << run.out;
  // With /dev/ptmx as the port, runtime exits 1, a run failure, not the usage status 2.
  EXPECT_EQ(Omtctl("--port /dev/ptmx runtime").status, 1);
}
