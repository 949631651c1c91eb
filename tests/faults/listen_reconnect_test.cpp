// omtctl listen as a script runs it, with the adapter pulled: without --reconnect it ends with
// exit 1 as soon as the port is lost; with it, it waits for the same device path to come back,
// says so on both counts, and goes on printing the board's alarms.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "console/texts.h"
#include "definitions/load.h"
#include "simulator/menu_table.h"
#include "simulator/repeater_sim.h"
#include "tests/support/wait.h"

using namespace omt;
using omt::testing::WaitFor;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ListenUnplugged : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("omt_listen_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "defs");
    fs::copy_file(fs::path(OMT_BIN_DIR) / "EG_menu.txt", dir / "defs" / "EG_menu.txt");
    defs::ValueImage image;
    const auto loaded = defs::LoadDefinitions(dir / "defs", defs::kGsmFiles, store, image);
    ASSERT_TRUE(loaded.ok()) << console::LoadFailureText(loaded);
    device = (dir / "ttyUSB0").string();
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (board) board->Stop();
    fs::remove_all(dir);
  }
  void PlugIn() {
    if (board) board->Stop();
    sim::RepeaterSim::Options o;
    o.driftEveryMs = 0;
    o.alarmEveryMs = 300;  // something to print all the time
    board = std::make_unique<sim::RepeaterSim>(o);
    sim::AddTableFromDefinitions(*board, store, o.station, o.equipment, 13,
                                 sim::ModelTableIds(std::string(OMT_BIN_DIR) + "/机型文件/光纤选频远机.txt", store));
    ASSERT_TRUE(board->Start());
    fs::remove(device);
    fs::create_symlink(board->PortPath(), device);
  }
  void Listen(const std::string& options) {
    const std::string cmd = "cd '" + std::string(OMT_BIN_DIR) + "' && exec ./omtctl --port '" + device +
                            "' --station 0000ABCD --equipment 5 listen " + options + " >'" + Out().string() + "' 2>'" +
                            Err().string() + "'";
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // The exit status once the program has ended within `ms`, else -1.
  int ExitWithin(int ms) {
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, ms);
    if (!ended) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path Out() const { return dir / "out.txt"; }
  fs::path Err() const { return dir / "err.txt"; }
  bool OutHas(const std::string& part, size_t times = 1) const { return Count(Slurp(Out()), part) >= times; }
  bool ErrHas(const std::string& part, size_t times = 1) const { return Count(Slurp(Err()), part) >= times; }

  fs::path dir;
  std::string device;
  defs::ParaDefStore store{};
  std::unique_ptr<sim::RepeaterSim> board;
  pid_t pid = -1;
};

}  // namespace

TEST_F(ListenUnplugged, withoutReconnectALostPortEndsItWithExitOne) {
  ASSERT_NO_FATAL_FAILURE(PlugIn());
  ASSERT_NO_FATAL_FAILURE(Listen("--seconds 60"));
  ASSERT_TRUE(WaitFor([&] { return OutHas("故障"); }, 20000)) << Slurp(Err());
  board->Vanish();
  EXPECT_EQ(ExitWithin(5000), 1) << Slurp(Err());
  EXPECT_TRUE(ErrHas(device + " Lost! "));
  EXPECT_TRUE(ErrHas("omtctl: " + device + " was lost"));
}

TEST_F(ListenUnplugged, withReconnectItWaitsForTheSamePathAndGoesOnListening) {
  ASSERT_NO_FATAL_FAILURE(PlugIn());
  ASSERT_NO_FATAL_FAILURE(Listen("--reconnect --seconds 60"));
  ASSERT_TRUE(WaitFor([&] { return OutHas("故障"); }, 20000)) << Slurp(Err());
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // Pulled: the device node goes with the adapter (else a pseudo-terminal that another program
    // opens meanwhile could take the old number and look like ours).
    board->Vanish();
    fs::remove(device);
    ASSERT_TRUE(WaitFor([&] { return ErrHas(device + " was lost; waiting for it to come back", round); }, 5000))
        << Slurp(Err());
    // A node that is there but is no serial line (the wrong adapter): it looks, fails to open it,
    // and keeps waiting. Two failed opens show it has looked twice since the loss.
    std::ofstream(device) << "not a serial line";
    ASSERT_TRUE(WaitFor([&] { return ErrHas(device + " Setting Failure!", 2 * static_cast<size_t>(round)); }, 5000))
        << Slurp(Err());
    EXPECT_EQ(ExitWithin(0), -1);
    EXPECT_FALSE(ErrHas(device + " is back", round));
    ASSERT_NO_FATAL_FAILURE(PlugIn());
    ASSERT_TRUE(WaitFor([&] { return ErrHas(device + " is back; listening again", round); }, 5000)) << Slurp(Err());
    const size_t before = Count(Slurp(Out()), "故障");
    EXPECT_TRUE(WaitFor([&] { return Count(Slurp(Out()), "故障") > before; }, 5000)) << Slurp(Err());
  }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(ExitWithin(5000), 0) << Slurp(Err());
}
