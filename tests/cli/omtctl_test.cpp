// omtctl end to end: the real program against its built-in simulated repeater.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/omtctl/number.h"
#include "simulator/repeater_sim.h"
#include "tests/cli/omtctl_run.h"

namespace {

using omt::cli_test::Omtctl;

// Splits output into lines and each line into tab-separated cells. For example, "a\tb\nc\n" gives
// {{"a","b"},{"c"}}. A final newline adds no empty row, because pos then equals size().
std::vector<std::vector<std::string>> Rows(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::vector<std::string> cells;
    size_t a = pos;
    while (true) {
      size_t t = out.find('\t', a);
      // A tab beyond end belongs to a later line, so the rest of this line is its last cell.
      if (t == std::string::npos || t > end) {
        cells.push_back(out.substr(a, end - a));
        break;
      }
      cells.push_back(out.substr(a, t - a));
      a = t + 1;
    }
    rows.push_back(cells);
    pos = end + 1;
  }
  return rows;
}

}  // namespace

TEST(Omtctl, listAndGetEverythingFromTheDemoRepeater) {
  auto list = Omtctl("--demo list");
  ASSERT_EQ(list.status, 0);
  auto rows = Rows(list.out);
  ASSERT_GT(rows.size(), 50u);
  // Every listed row must have six cells; the first cell names the id in the failure message.
  for (auto& r : rows) ASSERT_EQ(r.size(), 6u) << r[0];
  EXPECT_EQ(rows.front()[0], "0x0002");
  EXPECT_EQ(rows.back()[1], "RT_Info");

  for (const char* how : {"--demo get", "--demo --fast get"}) {
    auto all = Omtctl(how);
    ASSERT_EQ(all.status, 0) << how;
    auto values = Rows(all.out);
    // A full get returns one row per listed id, both with and without --fast.
    EXPECT_EQ(values.size(), rows.size()) << how;
    bool station = false;
    for (auto& r : values)
      if (r[0] == "0x0101") station = r[3] == "0000ABCD";
    EXPECT_TRUE(station) << how;
  }
}

TEST(Omtctl, getTwoIdsAsJson) {
  auto r = Omtctl("--demo --json get 0x0130 0x0003");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("{\"id\": \"0x0130\", \"grid\": \"WG_Info\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"value\": \"10.20.0.8\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"value\": \"13 光纤选频远机\""), std::string::npos) << r.out;
  // With --json, the whole output is one array.
  EXPECT_EQ(r.out.front(), '[');
}

TEST(Omtctl, setGoodAndOutOfRangeValues) {
  // One good value and one out of range: the command still exits 0, and the refusal shows only in
  // that row's last cell.
  auto r = Omtctl("--demo set 0x0440=12 0x0441=45");
  ASSERT_EQ(r.status, 0);
  auto rows = Rows(r.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][3], "12");
  EXPECT_EQ(rows[0][5], "Setting OK.");
  EXPECT_EQ(rows[1][5], "Out of range");
}

TEST(Omtctl, refusedValuesUnknownIdsAndBadUsageExitWithTwo) {
  struct Case {
    const char* args;
  } cases[] = {
      {"--demo set 0x0440=1x"},       // the grid's rule for this field
      {"--demo set 0x0101=000ABCD"},  // seven digits for a station number
      {"--demo set 0x0501=3"},        // a reading
      {"--demo get 0x0777"},          // not listed
      {"--demo set 0x0440"},          // no value
      {"--demo --station XYZ get"},   // bad station
      {"--bogus list"},
      {"nosuchcommand"},
      {"--demo --sms 13800138000 station"},  // no station reading over SMS
      {"--demo --sms '138\"' get"},          // no phone number
  };
  // Every case must exit 2 and print nothing on stdout.
  for (auto& c : cases) {
    auto r = Omtctl(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

// Only plain decimal digits with an optional leading '-' are read, with inclusive bounds. "-0" and
// full-width digits are refused. Too-large values are refused rather than wrapped: 4294967297 is
// 2^32+1, which would wrap to 1, and 18446744073709551621 is 2^64+5, which would wrap to 5.
TEST(OmtctlNumbers, oneReaderTakesDecimalDigitsWithinTheRangeAndNothingElse) {
  using omt::ctl::ReadNumber;
  struct Case {
    const char* text;
    long long min, max;
    std::optional<long long> want;
  } cases[] = {
      {"5", 0, 255, 5},
      {"0", 0, 255, 0},
      {"255", 0, 255, 255},
      {"005", 0, 255, 5},
      {"256", 0, 255, std::nullopt},
      {"0x5", 0, 255, std::nullopt},
      {"1e3", 0, 255, std::nullopt},
      {"+5", 0, 255, std::nullopt},
      {"5 ", 0, 255, std::nullopt},
      {" 5", 0, 255, std::nullopt},
      {"", 0, 255, std::nullopt},
      {"-1", 0, 255, std::nullopt},
      {"-0", 0, 255, std::nullopt},
      {"5.0", 0, 255, std::nullopt},
      {"５", 0, 255, std::nullopt},
      {"-7", -7, 2, -7},
      {"-8", -7, 2, std::nullopt},
      {"-", -7, 2, std::nullopt},
      {"--1", -7, 2, std::nullopt},
      {"2147483647", 1, omt::ctl::kMostSeconds, 2147483647},
      {"4294967297", 1, omt::ctl::kMostSeconds, std::nullopt},
      {"18446744073709551621", 1, omt::ctl::kMostSeconds, std::nullopt},
      {"99999999999999999999999999", 0, std::numeric_limits<long long>::max(), std::nullopt},
  };
  // Quoting the text makes the leading and trailing space cases visible in a failure.
  for (const auto& c : cases) EXPECT_EQ(ReadNumber(c.text, c.min, c.max), c.want) << "\"" << c.text << "\"";
}

// Every numeric option, a station, ports: what does not read strictly exits 2 and nothing
// reaches the board.
TEST(OmtctlNumbers, aNumberOrPortThatDoesNotReadExitsTwoBeforeTheLineIsUsed) {
  // A real simulated board on a pseudo-terminal, so the test can prove that no refused command
  // reached it.
  omt::sim::RepeaterSim board;
  board.AddDefaultTable();
  ASSERT_TRUE(board.Start());
  const std::string on = "--port " + board.PortPath() + " ";
  const std::string unit = on + "--station 0000ABCD ";
  const std::string cases[] = {
      unit + "--equipment 0x5 set 0x0401=On",
      unit + "--equipment 1e3 set 0x0401=On",
      unit + "--equipment +5 set 0x0401=On",
      unit + "--equipment '5 ' set 0x0401=On",
      unit + "--equipment '' set 0x0401=On",
      unit + "--equipment 256 get",
      unit + "--equipment -1 get",
      on + "--station 0000ABC --equipment 5 get",
      on + "--station 0x00ABCD --equipment 5 get",
      unit + "--equipment 5 listen --seconds 4294967297",
      unit + "--equipment 5 listen --seconds 0",
      unit + "--equipment 5 listen --seconds +5",
      unit + "--equipment 5 watch 0x0501 --interval 1.5",
      unit + "--equipment 5 watch 0x0501 --seconds 0x10",
      unit + "--equipment 5 --demo-alarms 1e3 get",
      on + "module read --type 02 --addr +1",
      on + "module read --type 02 --addr ' 1'",
      on + "cdma read --type 04 --att 0x1",
      on + "flash firmware/demo-LPC2366.Hex --yes --op +1",
      "--port '' --station 0000ABCD --equipment 5 get",
      on + "--port /dev/null --station 0000ABCD --equipment 5 get",
      on + "--port " + board.PortPath() + " flash firmware/demo-LPC2366.Hex --yes",
  };
  for (const auto& args : cases) {
    const auto r = Omtctl(args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << args;
  }
  // Zero bytes in and no frames show each refusal happened before the line was written.
  EXPECT_EQ(board.BytesIn(), 0u);
  EXPECT_TRUE(board.Frames().empty());
}

TEST(Omtctl, aSilentPortIsNoAnswer) {
  // A pseudo-terminal nobody answers on: the list cannot complete.
  auto r = Omtctl("--port /dev/ptmx list");
  // 1 means no answer, as opposed to 2 for a refused command.
  EXPECT_EQ(r.status, 1);
}

TEST(Omtctl, getThroughTheSimulatedModem) {
  // The demo's modem in front of its board; the model's table saves fetching the list by message,
  // and --equipment stands over the model's own number.
  auto r = Omtctl("--demo --sms 13800138000 --model 13 --equipment 5 get 0x0101");
  ASSERT_EQ(r.status, 0);
  auto rows = Rows(r.out);
  // Exactly one row: the single requested id.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "0x0101");
  EXPECT_EQ(rows[0][3], "0000ABCD");
}

TEST(Omtctl, aModelTableThatFailsToLoadIsAFailure) {
  // The working directory holds the data files, with one model table broken on its third line.
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("omtctl_model_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // omtctl runs in this folder and finds the data files relative to it.
  fs::create_directories(dir / "机型文件");
  fs::copy_file(fs::path(OMT_BIN_DIR) / "EG_menu.txt", dir / "EG_menu.txt");
  // "0x00zz" is not a hex number, which is what breaks the table.
  std::ofstream(dir / "机型文件" / "干线放大器.txt") << "[CMD INDEX]\n0x0002\n0x00zz\nEND\n";
  auto broken = Omtctl("--model 05 list", dir.string());
  // A broken table is a failure (exit 1), not a usage error.
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.out, "");
  // The same command with the shipped table, found beside the program from this folder.
  fs::remove_all(dir / "机型文件");
  fs::remove(dir / "EG_menu.txt");
  auto shipped = Omtctl("--model 05 list", dir.string());
  EXPECT_EQ(shipped.status, 0);
  EXPECT_GT(Rows(shipped.out).size(), 10u);
  // A code no model has: the models are named.
  auto unknown = Omtctl("--model 99 list", dir.string());
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("13 光纤选频远机"), std::string::npos) << unknown.err;
  fs::remove_all(dir);
}

TEST(Omtctl, listenCatchesAnAlarmAndItsRecovery) {
  // --demo-alarms 1 over four seconds gives time for an alarm and its recovery; both must appear
  // as JSON lines.
  auto r = Omtctl("--demo --demo-alarms 1 --json listen --seconds 4");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("{\"line\": \"故障告警----站点编号:0000ABCD, 设备编号:05"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"line\": \"故障恢复----站点编号:0000ABCD, 设备编号:05"), std::string::npos) << r.out;
}

// The module pages' commands against the module bus --demo starts.
TEST(OmtctlModules, readPrintsRequestTabReplyAndSilenceExitsOne) {
  const auto ok = Omtctl("--demo module read --type 02 --addr 3");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out.rfind("7e 02 03 11 00 00 0c ab 7f \t7e 02 03 11 00 ", 0), 0u) << ok.out;

  const auto nobody = Omtctl("--demo module read --type 02 --addr 3 --up");
  EXPECT_EQ(nobody.status, 1);
  EXPECT_EQ(nobody.out, "7e 02 0b 11 00 00 cf 2e 7f \t\n");

  // A custom function address stands in the frame where the type's code would.
  const auto custom = Omtctl("--demo module read --type 0C --function 02 --addr 3");
  EXPECT_EQ(custom.status, 0);
  // Function 02 in place of type 0C's code gives the same frame as type 02.
  EXPECT_EQ(custom.out.rfind("7e 02 03 11 00 00 0c ab 7f \t7e 02 03 11 00 ", 0), 0u) << custom.out;

  const auto cdma = Omtctl("--demo cdma read --type 08");
  EXPECT_EQ(cdma.status, 0);
  EXPECT_EQ(cdma.out.rfind("53 08 00 11 00 00 6c 54 \t53 08 00 11 ", 0), 0u) << cdma.out;
}

TEST(OmtctlModules, valuesOutsideTheirRangeAreRefusedBeforeTheLineIsUsed) {
  for (const char* args :
       {"module set --cmd 设置ATT --att-up 32", "module read --addr 8", "module set --wr-addr -1 --cmd 10",
        "cdma set --cmd 设置ALC --alc 12", "cdma read --addr 5", "module read --type 77", "module read --cmd 设置ATT",
        "module set --cmd 22", "module read --function 1G"}) {
    SCOPED_TRACE(args);
    const auto r = Omtctl(std::string("--demo ") + args);
    // Exit 2 and empty stdout: refused before the module bus is used.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
  }
}

TEST(OmtctlModules, flashNeedsTheGoAheadAndReadbackWritesTheWholeFlash) {
  const std::string dir = ::testing::TempDir() + "omtctl_modules_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  {
    std::ofstream hex(dir + "/m.hex");
    // Twenty records of sixteen bytes cover addresses 0 to 319. The checksum is the two's
    // complement of count plus address bytes: at 0x0130 that is 16+1+48=65, written BF.
    for (int at = 0; at < 320; at += 16) {
      char line[64];
      // Record type 0 and sixteen zero bytes.
      std::snprintf(line, sizeof line, ":10%.4X%s%.2X\n", at, std::string(34, '0').c_str(),
                    (0x100 - ((16 + (at >> 8) + (at & 0xFF)) & 0xFF)) & 0xFF);
      hex << line;
    }
    // The end-of-file record.
    hex << ":00000001FF\n";
  }
  const std::string target = " --type 0C --up --addr 1";
  // Without --yes there is no go-ahead, and the flash exits 1.
  EXPECT_EQ(Omtctl("--demo module flash " + dir + "/m.hex" + target).status, 1);  // no go-ahead
  EXPECT_EQ(Omtctl("--demo --yes module flash " + dir + "/m.hex" + target).status, 0);
  // A program file that cannot be read is the caller's mistake, as for flash and image.
  const auto missing = Omtctl("--demo --yes module flash " + dir + "/missing.hex" + target);
  // An unreadable program file exits 2 and names the file.
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("missing.hex"), std::string::npos) << missing.err;

  EXPECT_EQ(Omtctl("--demo module readback " + dir + "/flash.bin" + target).status, 0);
  // Read-back writes the whole 8192-byte flash, not just the 320 bytes flashed.
  EXPECT_EQ(std::filesystem::file_size(dir + "/flash.bin"), 8192u);
  // Nobody at address 5: the read-back fails and the file read before stays whole.
  std::ifstream before(dir + "/flash.bin", std::ios::binary);
  // The earlier good read-back is kept to compare after the failing one.
  const std::string good{std::istreambuf_iterator<char>(before), std::istreambuf_iterator<char>()};
  const auto silent = Omtctl("--demo module readback " + dir + "/flash.bin --type 0C --up --addr 5");
  EXPECT_EQ(silent.status, 1);
  EXPECT_NE(silent.err.find("flash.bin 未改动，保留原文件"), std::string::npos) << silent.err;
  std::ifstream after(dir + "/flash.bin", std::ios::binary);
  // The failed read-back leaves the file byte for byte as it was.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>()), good);
  std::filesystem::remove_all(dir);
}
