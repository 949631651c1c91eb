// omtctl save, diff, apply, watch and --log as a script runs them, against omt-sim on a
// pseudo-terminal, so that what one run sets the next one finds.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "definitions/load.h"
#include "simulator/menu_table.h"
#include "simulator/repeater_sim.h"
#include "tests/cli/omtctl_run.h"
#include "tests/support/fifo.h"

namespace fs = std::filesystem;

namespace {

using Result = omt::cli_test::Run;
Result Ctl(const std::string& args) { return omt::cli_test::Omtctl(args); }

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// omt-sim in a process of its own, for the length of a test.
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> extra = {}, const std::string& tmpdir = "") {
    std::vector<std::string> args = {"omt-sim", "--alarm-every", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!tmpdir.empty()) ::setenv("TMPDIR", tmpdir.c_str(), 1);
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::execv(OMT_BIN_DIR "/omt-sim", argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
    char line[256];
    if (out_ && std::fgets(line, sizeof line, out_)) {
      std::string s = line;
      if (s.rfind("port: ", 0) == 0) port_ = s.substr(6, s.find('\n') - 6);
    }
  }
  ~SimProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }
  const std::string& port() const { return port_; }
  // The next line it printed after the port's.
  std::string NextLine() {
    char line[256];
    return out_ && std::fgets(line, sizeof line, out_) ? std::string(line) : std::string();
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string port_;
};

class Values : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("omt_ctl_values_" + std::to_string(::getpid()) +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string F(const char* name) { return "'" + (dir / name).string() + "'"; }
  fs::path dir;
};

}  // namespace

TEST_F(Values, saveChangeTwoDiffNamesThemApplyPutsThemBackAndTheSecondDiffIsEmpty) {
  SimProcess sim;
  ASSERT_FALSE(sim.port().empty());
  const std::string on = "--port " + sim.port() + " --station 0000ABCD --equipment 5 --fast ";

  const Result save = Ctl(on + "save " + F("site.tsv"));
  ASSERT_EQ(save.status, 0);
  EXPECT_NE(save.out.find("saved 130 values"), std::string::npos) << save.out;
  // The file names the board it was read from, not the settings' numbers.
  const std::string saved = Slurp(dir / "site.tsv");
  EXPECT_NE(saved.find("\nstation\t0000ABCD\nequipment\t5\n"), std::string::npos) << saved.substr(0, 120);
  ASSERT_EQ(Ctl(on + "diff " + F("site.tsv")).status, 0);

  ASSERT_EQ(Ctl(on + "set 0x0142=600 0x0410=75").status, 0);
  const Result diff = Ctl(on + "diff " + F("site.tsv"));
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out,
            "0x0142\tWG_Info\t心跳包间隔\t600\t60\n"
            "0x0410\tSET_Info\t工作信道号1\t75\t60\n");
  const Result json = Ctl(on + "--json diff " + F("site.tsv"));
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out.rfind("{\"same\":false,\"changed\":[{\"id\":\"0x0142\"", 0), 0u) << json.out;

  const Result apply = Ctl(on + "apply " + F("site.tsv"));
  EXPECT_EQ(apply.status, 0);
  EXPECT_EQ(apply.out,
            "0x0142\tWG_Info\t心跳包间隔\t60\t\tSetting OK.\n"
            "0x0410\tSET_Info\t工作信道号1\t60\t\tSetting OK.\n");
  const Result clean = Ctl(on + "diff " + F("site.tsv"));
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out, "");
}

// The file with the value of the row of `id` replaced.
std::string WithValue(std::string file, const std::string& id, const std::string& value) {
  const size_t row = file.find("\n" + id + "\t");
  if (row == std::string::npos) return file;
  size_t at = row + 1;
  for (int field = 0; field < 3; ++field) at = file.find('\t', at) + 1;
  file.replace(at, file.find('\t', at) - at, value);
  return file;
}

TEST_F(Values, applyPutsBackWhatSaveWroteAndExitsOneNamingEachRowNotSet) {
  SimProcess sim;
  ASSERT_FALSE(sim.port().empty());
  const std::string on = "--port " + sim.port() + " --station 0000ABCD --equipment 5 --fast ";
  ASSERT_EQ(Ctl(on + "save " + F("site.tsv")).status, 0);
  // An address whose groups are not three digits each, a threshold with a point.
  ASSERT_EQ(Ctl(on + "set 0x0130=192.168.001.010 0x0450=2.5").status, 0);
  const Result apply = Ctl(on + "apply " + F("site.tsv"));
  EXPECT_EQ(apply.status, 0) << apply.err;
  const Result diff = Ctl(on + "diff " + F("site.tsv"));
  EXPECT_EQ(diff.status, 0) << diff.out;

  // A value the field's rules refuse, and one the repeater answers "Out of range".
  std::string file = WithValue(Slurp(dir / "site.tsv"), "0x0440", "75");
  file = WithValue(file, "0x0441", "45");
  file = WithValue(file, "0x0142", "90");
  std::ofstream(dir / "other.tsv") << file;
  const Result partly = Ctl(on + "apply " + F("other.tsv"));
  EXPECT_EQ(partly.status, 1);
  EXPECT_NE(partly.err.find("2 of the file's rows were not set: 0x0440, 0x0441 (Out of range)"), std::string::npos)
      << partly.err;
  EXPECT_NE(partly.out.find("0x0142\tWG_Info\t心跳包间隔\t90\t"), std::string::npos) << partly.out;
}

TEST_F(Values, aMalformedFileIsRefusedWithItsLineAndNothingIsSent) {
  SimProcess sim;
  ASSERT_FALSE(sim.port().empty());
  const std::string on = "--port " + sim.port() + " --station 0000ABCD --equipment 5 --fast ";
  std::ofstream(dir / "bad.tsv") << "OMT snapshot\t1\nstation\t0000ABCD\nequipment\t5\nfamily\tGSM\nsource\tx\n"
                                    "saved\t2026-05-01 14:03:22\nID\tGrid\tName\tValue\tUnit\n"
                                    "0x0142\tWG_Info\t心跳包间隔\t60\n"
                                    "end\t1\n";
  for (const char* cmd : {"diff ", "apply "}) {
    const Result r = Ctl(on + "--log " + F("bad.log") + " " + cmd + F("bad.tsv"));
    EXPECT_EQ(r.status, 2) << cmd;
    EXPECT_NE(r.err.find("bad.tsv: line 8: expected 5 tab-separated fields, found 4; nothing sent"), std::string::npos)
        << r.err;
    EXPECT_EQ(Slurp(dir / "bad.log").find("Send:"), std::string::npos) << cmd;
  }
}

TEST_F(Values, theLogOptionWritesThePaneLinesWithMillisecondStamps) {
  const Result r = Ctl("--demo --fast --log " + F("run.log") + " get 0x0101");
  ASSERT_EQ(r.status, 0);
  const std::string log = Slurp(dir / "run.log");
  const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  Send:7e)", std::regex::multiline);
  EXPECT_TRUE(std::regex_search(log, stamped)) << log;
  EXPECT_NE(log.find("  Rec :7e"), std::string::npos);
}

TEST_F(Values, watchPrintsOneLinePerRoundAsCsv) {
  const Result r = Ctl("--demo --fast watch 0x0501 0x0502 --interval 1 --seconds 3 --csv");
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines;
  for (size_t a = 0, b; (b = r.out.find('\n', a)) != std::string::npos; a = b + 1)
    lines.push_back(r.out.substr(a, b - a));
  ASSERT_GE(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0].rfind("time,0x0501 ", 0), 0u) << lines[0];
  const std::regex row(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3},-?[0-9.]+,-?[0-9.]+$)");
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], row)) << lines[i];
}

// The demo's repeater in this process, where a test reaches its line's faults: its list goes in
// four pages.
std::unique_ptr<omt::sim::RepeaterSim> BoardWithModel13() {
  omt::defs::ParaDefStore store{};
  omt::defs::ValueImage image;
  if (!omt::defs::LoadDefinitions(OMT_BIN_DIR, omt::defs::kGsmFiles, store, image).ok()) return nullptr;
  omt::sim::RepeaterSim::Options o;
  o.driftEveryMs = 0;
  auto board = std::make_unique<omt::sim::RepeaterSim>(o);
  omt::sim::AddTableFromDefinitions(*board, store, o.station, o.equipment, 13,
                                    omt::sim::ModelTableIds(OMT_BIN_DIR "/机型文件/光纤选频远机.txt", store));
  if (!board->Start()) return nullptr;
  return board;
}

// Every second reply is lost, so each run gets the list's first page and loses its second. No
// command may take part of a list for the repeater's: the line failed (exit 1; diff's 3), the
// message says the list did not complete, nothing is written or sent, and no row is blamed.
TEST_F(Values, aListThatLosesAPageIsAFailureOfTheLineForEveryCommand) {
  {
    auto first = BoardWithModel13();
    ASSERT_TRUE(first);
    const Result good =
        Ctl("--port " + first->PortPath() + " --station 0000ABCD --equipment 5 --fast save " + F("site.tsv"));
    ASSERT_EQ(good.status, 0) << good.err;
  }
  const std::string saved = Slurp(dir / "site.tsv");
  // The same repeater on a line that loses every second reply from the first.
  auto board = BoardWithModel13();
  ASSERT_TRUE(board);
  board->Line().dropEvery = 2;
  const std::string on = "--port " + board->PortPath() + " --station 0000ABCD --equipment 5 --fast ";
  struct Case {
    std::string args;
    int status;
  } cases[] = {
      {"save " + F("site.tsv"), 1},
      {"list", 1},
      {"get 0x0101", 1},
      {"set 0x0142=600", 1},
      {"diff " + F("site.tsv"), 3},
      {"apply " + F("site.tsv"), 1},
      {"watch 0x0501 --seconds 1", 1},
  };
  for (const auto& c : cases) {
    const size_t framesBefore = board->Frames().size();
    const Result r = Ctl(on + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_NE(r.err.find("the parameter list did not complete (1 of 4 pages arrived)"), std::string::npos)
        << c.args << "\n"
        << r.err;
    EXPECT_EQ(r.err.find("not in the"), std::string::npos) << c.args;
    // Two list requests and nothing else: no value was queried or set.
    EXPECT_EQ(board->Frames().size() - framesBefore, 2u) << c.args;
  }
  EXPECT_EQ(Slurp(dir / "site.tsv"), saved);
  EXPECT_EQ(board->Value(0x0142), (std::vector<uint8_t>{60, 0}));
}

// The options a script combines: a fixed port name, a board with its boot loader. Each must be
// taken, not refused with the usage text.
TEST(SimOptions, aLinkedPortAndABootLoaderTogetherGiveABoardThatAnswersUnderTheLinkedName) {
  const fs::path link = fs::temp_directory_path() / ("omt_sim_link_" + std::to_string(::getpid()));
  fs::remove(link);
  {
    SimProcess sim({"--link", link.string(), "--boot-loader", "LPC2134"});
    ASSERT_FALSE(sim.port().empty());
    EXPECT_TRUE(fs::is_symlink(link));
    const Result r = Ctl("--port '" + link.string() + "' --model 13 station");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("0000ABCD", 0), 0u) << r.out;
  }
  fs::remove(link);
}

// A FIFO where a file is named is refused at once, by name, with the usage error: nothing waits
// for its other end, nothing replaces it.
TEST_F(Values, aFifoNamedAsAFileIsRefusedAtOnceWithItsName) {
  const std::string fifo = (dir / "fifo").string();
  ASSERT_TRUE(omt::testing::MakeFifo(fifo));
  const std::string q = "'" + fifo + "'";
  const std::string target = " --type 0C --up --addr 1";
  const struct {
    const char* what;
    std::string args;
  } cases[] = {
      {"diff", "--demo --fast diff " + q},
      {"apply", "--demo --fast apply " + q},
      {"save", "--demo --fast save " + q},
      {"--log", "--demo --fast --log " + q + " get 0x0101"},
      {"module flash", "--demo --yes module flash " + q + target},
  };
  for (const auto& c : cases) {
    Result r;
    EXPECT_TRUE(omt::testing::ReturnsWithoutTheOtherEnd(
        fifo, [&] { r = Ctl(c.args); }, std::chrono::seconds(60)))
        << c.what;
    EXPECT_EQ(r.status, 2) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(fifo + ": "), std::string::npos) << c.what << ": " << r.err;
    EXPECT_TRUE(fs::is_fifo(fifo)) << c.what;
  }
}

TEST(OmtSim, badArgumentsAreRefusedBeforeTheBoardStarts) {
  const std::string sim = OMT_BIN_DIR "/omt-sim";
  const char* bad[] = {
      "--station XYZ",      "--station 123456789", "--station ''",    "--equipment 300", "--equipment 0x5",
      "--equipment +5",     "--equipment '5 '",    "--equipment 1e3", "--type -1",       "--alarm-every 1e3",
      "--baud 12345",       "--model /missing",    "--menu /missing", "--part-id XYZ",   "--modules --silent-module 9",
      "--corrupt-answer x",
  };
  for (const char* args : bad) {
    const std::string cmd = "timeout 20 '" + sim + "' " + args + " </dev/null >/dev/null 2>&1";
    const int st = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << args << ": status " << st;
  }
}

// Two runs over two menus each see their own: nothing is kept between runs in a shared folder.
TEST_F(Values, omtSimReadsItsOwnMenuEachRunAndKeepsNothingInTheTemporaryFolder) {
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  auto parameters = [&](const std::string& menu) {
    SimProcess sim({"--menu", menu}, tmp.string());
    const std::string line = sim.NextLine();
    const auto at = line.find("parameters: ");
    return at == std::string::npos ? -1 : std::stoi(line.substr(at + 12));
  };
  const int shipped = parameters(OMT_SOURCE_DIR "/data/EG_menu.txt");
  const int small = parameters(OMT_SOURCE_DIR "/tests/definitions/fixtures/listing_menu.txt");
  EXPECT_GT(shipped, 0);
  EXPECT_GT(small, 0);
  EXPECT_LT(small, shipped);
  EXPECT_TRUE(fs::is_empty(tmp));
}
