// omtctl through network serial ports: the simulator's own TCP service and, where it is
// installed, ser2net bridging the simulator's pseudo-terminals, each raw and with telnet port
// control. Every address is on the loopback.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/net_address.h"
#include "simulator/modem_device.h"
#include "simulator/module_bus.h"
#include "simulator/net_server.h"
#include "simulator/repeater_sim.h"
#include "tests/cli/omtctl_run.h"
#include "tests/support/wait.h"

namespace fs = std::filesystem;
using namespace omt;
using omt::cli_test::Omtctl;
using omt::testing::WaitFor;

namespace {

enum class Via { SimRaw, SimTelnet, Ser2netRaw, Ser2netTelnet };

// Each of the two predicates splits Via along one axis: IsTelnet picks the rfc2217 scheme and
// ser2net's telnet accepter, and IsSer2net picks a ser2net child process over the simulator's own
// NetServer.
bool IsTelnet(Via v) { return v == Via::SimTelnet || v == Via::Ser2netTelnet; }
bool IsSer2net(Via v) { return v == Via::Ser2netRaw || v == Via::Ser2netTelnet; }

// Reads the file as raw bytes. A file that cannot be opened yields an empty string, so the WaitFor
// polls on out.txt and err.txt simply keep waiting until omtctl has written something.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shell's command -v exits 0 only when ser2net is found on PATH, and SetUp skips the ser2net
// parameters otherwise.
bool HaveSer2net() { return std::system("command -v ser2net >/dev/null 2>&1") == 0; }

// A free loopback port: bound by the system, read back, let go.
int FreePort() {
  // Port 0 lets the system choose; ListenTcp reports the chosen port here. If listening fails, the
  // result stays 0.
  int port = 0;
  const int fd = platform::ListenTcp("127.0.0.1", 0, &port, nullptr);
  // Closing releases the port, so nothing listens there until ser2net binds it or, in the
  // unreachable-address test, ever.
  if (fd >= 0) ::close(fd);
  return port;
}

// One simulated line reachable at a TCP address, and the means to pull and restore it.
class Bridge {
 public:
  // line_ is held by reference and must outlive the Bridge; StartBoard and TearDown both destroy
  // the bridges before the simulators they serve.
  Bridge(Via via, sim::LineShell& line, const fs::path& dir, const std::string& name)
      : via_(via), line_(line), dir_(dir), name_(name) {}
  // Pulling on destruction makes sure no ser2net child outlives its test.
  ~Bridge() { Pull(); }

  // Simulator modes let NetServer bind port 0 and report its own address. ser2net modes pick a
  // port first, write a config naming it, and launch ser2net through Restore.
  bool Start() {
    const char* scheme = IsTelnet(via_) ? "rfc2217" : "tcp";
    if (!IsSer2net(via_)) {
      server_ = std::make_unique<sim::NetServer>(line_);
      std::string why;
      // The failure reason in why is dropped; the caller only sees false and fails its
      // ASSERT_TRUE.
      if (!server_->Start(std::string(scheme) + "://127.0.0.1:0", &why)) return false;
      address_ = server_->Address();
      return true;
    }
    // The port must be known before ser2net runs, because both its config and address_ name it.
    port_ = FreePort();
    address_ = std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    std::ofstream(Config()) << "%YAML 1.1\n---\nconnection: &" << name_ << "\n  accepter: "
                            << (IsTelnet(via_) ? "telnet(rfc2217),tcp,127.0.0.1," : "tcp,127.0.0.1,") << port_
                            << "\n  connector: serialdev," << fs::canonical(line_.PortPath()).string()
                            << ",9600n81,local\n";
    return Restore();
  }
  // Ends the connection as a server that goes away does.
  void Pull() {
    // Drop ends only the current client; server_ stays alive, which is why Restore has nothing to
    // do in simulator modes.
    if (server_) server_->Drop();
    // SIGKILL gives ser2net no clean shutdown, so omtctl sees the peer vanish. waitpid reaps the
    // child, and resetting pid_ to -1 makes a second Pull from the destructor a no-op.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  // The server is back (only ser2net was taken away: the simulator's server takes a new client).
  bool Restore() {
    if (!IsSer2net(via_)) return true;
    // The child appends its output to name.log, so the logs of every restart of the same bridge
    // collect in one file.
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string log = (dir_ / (name_ + ".log")).string();
      std::freopen(log.c_str(), "a", stdout);
      std::freopen(log.c_str(), "a", stderr);
      ::execlp("ser2net", "ser2net", "-n", "-u", "-c", Config().c_str(), "-P", (dir_ / (name_ + ".pid")).c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Listening once a connection is taken; the probe goes at once, leaving the port free.
    return WaitFor(
        [&] {
          // Each try connects with a 200 ms limit and closes at once, for up to 5000 ms in all. If
          // exec failed, the child has exited 127 and the probe times out, so Restore returns
          // false.
          const int fd = platform::ConnectTcp("127.0.0.1", port_, 200, nullptr);
          if (fd >= 0) ::close(fd);
          return fd >= 0;
        },
        5000);
  }
  const std::string& Address() const { return address_; }

 private:
  std::string Config() const { return (dir_ / (name_ + ".yaml")).string(); }
  Via via_;
  sim::LineShell& line_;
  fs::path dir_;
  std::string name_;
  std::string address_;
  // Set only in simulator modes; port_ and pid_ are used only in ser2net modes, and pid_ is -1
  // while no child runs.
  std::unique_ptr<sim::NetServer> server_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Runs each test once per Via. It owns the simulators, their bridges, and at most one background
// omtctl at a time in pid.
class OverNetwork : public ::testing::TestWithParam<Via> {
 protected:
  void SetUp() override {
    if (IsSer2net(GetParam()) && !HaveSer2net())
      GTEST_SKIP() << "ser2net is not installed (scripts/setup.sh installs it)";
    // The folder is unique per process, parameter and test. It is removed first so files from an
    // earlier run with the same pid cannot satisfy a poll.
    dir = fs::temp_directory_path() /
          ("omt_net_" + std::to_string(::getpid()) + "_" + std::to_string(static_cast<int>(GetParam())) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The background omtctl is killed first, then the bridges, which hold references to the
    // simulators' lines, and only then are the simulators stopped.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    boardBridge.reset();
    busBridge.reset();
    modemBridge.reset();
    if (modem) modem->Stop();
    if (board) board->Stop();
    if (bus) bus->Stop();
    fs::remove_all(dir);
  }
  void StartBoard(int alarmEveryMs = 0) {
    sim::RepeaterSim::Options o;
    o.driftEveryMs = 0;
    // 0 is the default; the reconnect test passes 300 so that listen keeps receiving output.
    o.alarmEveryMs = alarmEveryMs;
    // The old bridge serves the old board's line: it goes first.
    boardBridge.reset();
    // ASSERT in a void helper only returns from the helper, which is why every caller wraps
    // StartBoard in ASSERT_NO_FATAL_FAILURE.
    board = std::make_unique<sim::RepeaterSim>(o);
    board->AddDefaultTable();
    board->AddBootLoader({});
    ASSERT_TRUE(board->Start());
    boardBridge = std::make_unique<Bridge>(GetParam(), board->Line(), dir, "board");
    ASSERT_TRUE(boardBridge->Start());
  }
  // The trailing space lets callers append a command directly.
  std::string On() const { return "--port " + boardBridge->Address() + " --station 0000ABCD --equipment 5 "; }
  // omtctl in the background, its output in files of the test's folder.
  void Background(const std::string& args) {
    // The cd makes relative paths such as firmware/ resolve. exec makes the shell replace itself
    // with omtctl, so pid is omtctl itself and the SIGTERM in the reconnect test reaches it.
    const std::string cmd = "cd '" + std::string(OMT_BIN_DIR) + "' && exec ./omtctl " + args + " >'" +
                            (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  int ExitWithin(int ms) {
    int status = 0;
    // Polls without blocking. It returns -1 on timeout or when the child died by a signal. pid is
    // cleared only once reaped; after a timeout it stays set, so TearDown kills the still-running
    // child.
    if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, ms)) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Out() const { return Slurp(dir / "out.txt"); }
  std::string Err() const { return Slurp(dir / "err.txt"); }

  fs::path dir;
  std::unique_ptr<sim::RepeaterSim> board;
  std::unique_ptr<sim::ModuleBusSim> bus;
  std::unique_ptr<sim::ModemSimLine> modem;
  std::unique_ptr<Bridge> boardBridge, busBridge, modemBridge;
  pid_t pid = -1;
};

// These names become the parameter suffix of each test's name.
std::string ViaName(const ::testing::TestParamInfo<Via>& info) {
  switch (info.param) {
    case Via::SimRaw: return "simulatorRaw";
    case Via::SimTelnet: return "simulatorTelnet";
    case Via::Ser2netRaw: return "ser2netRaw";
    case Via::Ser2netTelnet: return "ser2netTelnet";
  }
  // Reached only for a value outside the four enumerators.
  return "unknown";
}

}  // namespace

TEST_P(OverNetwork, aFullReadASetAndAListenWithAReport) {
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  // The same read over the pseudo-terminal is the reference.
  const auto direct = Omtctl("--port " + board->PortPath() + " --station 0000ABCD --equipment 5 --fast get");
  ASSERT_EQ(direct.status, 0) << direct.err;
  const auto read = Omtctl(On() + "--fast get");
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, direct.out);
  // The success message on stderr is prefixed with the address exactly as given.
  EXPECT_NE(read.err.find(boardBridge->Address() + " Setting OK."), std::string::npos) << read.err;

  const auto set = Omtctl(On() + "set 0x0440=40");
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(board->Value(0x0440), std::vector<uint8_t>{40});

  ASSERT_NO_FATAL_FAILURE(Background(On() + "listen --seconds 20"));
  // "Setting OK." on stderr shows listen has connected before any alarm is raised.
  ASSERT_TRUE(WaitFor([&] { return Err().find("Setting OK.") != std::string::npos; }, 10000)) << Err();
  platform::SleepMs(300);
  // Taking the count before raising the alarm means the wait below is satisfied only by an
  // acknowledgement sent after it.
  const size_t acks = board->AcksReceived();
  board->SetAlarm(0x0301, true);
  EXPECT_TRUE(WaitFor([&] { return board->AcksReceived() > acks; }, 10000)) << Err();
  EXPECT_TRUE(WaitFor([&] { return Out().find("故障") != std::string::npos; }, 5000)) << Out() << Err();
}

TEST_P(OverNetwork, aFirmwareDownloadAndAModuleRead) {
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  const auto flash =
      Omtctl("--port " + boardBridge->Address() + " flash firmware/demo-LPC2366.Hex --yes --field nNewST=00C0FFEE");
  EXPECT_EQ(flash.status, 0) << flash.err;
  EXPECT_TRUE(WaitFor([&] { return board->Station() == 0x00C0FFEE; }, 5000));

  sim::ModuleBus::Options modules;
  modules.modules = sim::DemoModules();
  modules.baud = 19200;
  bus = std::make_unique<sim::ModuleBusSim>(modules);
  ASSERT_TRUE(bus->Start());
  busBridge = std::make_unique<Bridge>(GetParam(), bus->Line(), dir, "bus");
  ASSERT_TRUE(busBridge->Start());
  const auto module = Omtctl("--port " + busBridge->Address() + " module read --type 02 --addr 3");
  EXPECT_EQ(module.status, 0) << module.err;
  const auto direct = Omtctl("--port " + bus->PortPath() + " module read --type 02 --addr 3");
  // As with the board, the pseudo-terminal read is the reference for the bridged one.
  EXPECT_EQ(module.out, direct.out);
}

TEST_P(OverNetwork, aQueryThroughTheSmsModem) {
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  sim::ModemSim::Options o;
  o.networkDelayMs = 200;
  modem = std::make_unique<sim::ModemSimLine>(o);
  // Messages to this number reach the board's own state.
  modem->AddBoard("13800138000", board->Board());
  ASSERT_TRUE(modem->Start());
  modemBridge = std::make_unique<Bridge>(GetParam(), modem->Line(), dir, "modem");
  ASSERT_TRUE(modemBridge->Start());
  const auto r = Omtctl("--port " + modemBridge->Address() +
                        " --sms 13800138000 --station 0000ABCD --model 13 --equipment 5 get 0x0101");
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind at position 0 returning 0 is a starts-with test: the first cell is the id followed by a
  // tab.
  EXPECT_EQ(r.out.rfind("0x0101\t", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("0000ABCD"), std::string::npos) << r.out;
}

TEST_P(OverNetwork, aConnectionPulledMidDownloadIsALostPortAndListenComesBack) {
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  ASSERT_NO_FATAL_FAILURE(Background("--port " + boardBridge->Address() + " flash firmware/demo-LPC2366.Hex --yes"));
  // More than ten boot loader frames means the download is under way when the connection is
  // pulled.
  ASSERT_TRUE(WaitFor([&] { return board->BootLoader()->Loader().Frames().size() > 10; }, 20000)) << Err();
  boardBridge->Pull();
  // Exit 1 marks a lost port, as opposed to 2 for a usage error; Err must name the address with
  // "Lost!".
  EXPECT_EQ(ExitWithin(15000), 1) << Err();
  EXPECT_NE(Err().find(boardBridge->Address() + " Lost!"), std::string::npos) << Err();

  // Let the board finish with its boot loader before it answers again.
  board->Stop();
  ASSERT_NO_FATAL_FAILURE(StartBoard(300));
  ASSERT_NO_FATAL_FAILURE(Background(On() + "listen --reconnect --seconds 60"));
  ASSERT_TRUE(WaitFor([&] { return Out().find("故障") != std::string::npos; }, 20000)) << Err();
  // A second pull, this time while --reconnect is listening.
  boardBridge->Pull();
  ASSERT_TRUE(WaitFor([&] { return Err().find("was lost; waiting for it to come back") != std::string::npos; }, 5000))
      << Err();
  // In simulator modes this returns true at once, and the still-running server accepts the
  // reconnecting client.
  ASSERT_TRUE(boardBridge->Restore());
  ASSERT_TRUE(WaitFor([&] { return Err().find("is back; listening again") != std::string::npos; }, 10000)) << Err();
  const size_t before = Out().size();
  // Output growing after the "is back" message shows that alarms are delivered again.
  EXPECT_TRUE(WaitFor([&] { return Out().size() > before; }, 5000)) << Err();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(ExitWithin(5000), 0) << Err();
}

// The parameter list fixes the four variants each TEST_P runs under.
INSTANTIATE_TEST_SUITE_P(Bridges, OverNetwork,
                         ::testing::Values(Via::SimRaw, Via::SimTelnet, Via::Ser2netRaw, Via::Ser2netTelnet), ViaName);

TEST(OmtctlNetwork, anAddressThatCannotBeReachedIsNamedWithTheReason) {
  // The port has just been released, so nothing listens there and the connection is refused.
  const std::string address = "tcp://127.0.0.1:" + std::to_string(FreePort());
  const auto r = Omtctl("--port " + address + " --station 0000ABCD --equipment 5 get");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(address + " Setting Failure! (refused: nothing listens at that port)"), std::string::npos)
      << r.err;
  // An address with no port is a usage error, exit 2, not a connection failure.
  const auto bad = Omtctl("--port tcp://127.0.0.1 get");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("not an address"), std::string::npos) << bad.err;
}
