// The settings file survives a process killed at any moment of saving it: a child saves two
// versions in turn while the parent kills it with SIGKILL at random moments; afterwards the file
// is always one version or the other, whole, and the program starts with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "console/console.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "tests/support/core_rig.h"

using namespace omt;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program over a settings file; its definitions from the built programs' folder, its cache
// and listing in `work`, away from the folder the kills are judged by.
struct Program : omt::testing::CoreRun {
  Program(const fs::path& settings, const fs::path& work)
      : CoreRun(console::Folders{OMT_BIN_DIR, work.string(), work.string()},
                console::SettingsPaths{settings.string(), settings.string()}) {}
};

// One shut-down's worth of settings, as the program writes them, with the station it leaves.
std::string SettingsLeaving(const fs::path& dir, const fs::path& work, const std::string& station,
                            const std::string& rowText) {
  const fs::path file = dir / ("seed-" + station + ".INI");
  {
    Program p(file, work);
    EXPECT_TRUE(p.console.FormCreate());
    p.form.nStation.SetText(station);
    // Long rows make a file of several pages, so a torn write would show.
    for (auto& row : p.form.AssistRows) row->Text.SetText(rowText);
    EXPECT_TRUE(p.console.FormDestroy());
  }
  std::string bytes = Slurp(file);
  fs::remove(file);
  return bytes;
}

class KilledWhileSaving : public ::testing::Test {
 protected:
  void SetUp() override {
    // A kill lands between system calls, so what it can tear is the same on any file system;
    // memory-backed /dev/shm keeps a thousand rounds of fsync from taking a minute on a busy disk.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
    dir = base / ("omt_kill_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    fs::remove_all(work);
  }
  fs::path dir;
  const fs::path work = omt::testing::ScratchFolder("omt_kill_work");
};

}  // namespace

TEST_F(KilledWhileSaving, theFileIsAlwaysTheOldOrTheNewOneAndTheProgramStartsWithIt) {
  const std::string a = SettingsLeaving(dir, work, "0000AAAA", std::string(300, 'a'));
  const std::string b = SettingsLeaving(dir, work, "0000BBBB", std::string(500, 'b'));
  ASSERT_GT(a.size(), 4096u);
  ASSERT_NE(a, b);
  const fs::path file = dir / "omt.INI";
  ASSERT_TRUE(platform::WriteFileAtomically(file.string(), a));

  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> delayUs(0, 1500);
  int interrupted = 0;  // kills that left a temporary file: the save was under way
  for (int kill = 0; kill < 1000; ++kill) {
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child saves as shut-down does: the document parsed, written through IniFile::Save.
      platform::IniFile docs[2];
      docs[0].Parse(a);
      docs[1].Parse(b);
      // The kill's moment counts from here: a child that is still starting (slow under the
      // sanitizers) would otherwise be killed before its first save.
      const char go = 1;
      if (::write(started[1], &go, 1) != 1) ::_exit(1);
      for (unsigned i = 0;; ++i) docs[i % 2].Save(file.string());
    }
    ::close(started[1]);
    char go = 0;
    ASSERT_EQ(::read(started[0], &go, 1), 1);
    ::close(started[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const std::string now = Slurp(file);
    ASSERT_TRUE(now == a || now == b) << "kill " << kill << ": " << now.size() << " bytes";
    platform::IniFile ini;
    ASSERT_TRUE(ini.Load(file.string()));
    const std::string station = ini.ReadString("StationID", "Current", "?");
    ASSERT_EQ(station, now == a ? "0000AAAA" : "0000BBBB") << "kill " << kill;

    for (auto& e : fs::directory_iterator(dir))
      if (e.path() != file) {
        ++interrupted;
        fs::remove(e.path());
      }
    // Starting the whole program is slow next to a kill; every fiftieth shows it starts.
    if (kill % 50 == 0) {
      Program p(file, work);
      ASSERT_TRUE(p.console.FormCreate());
      EXPECT_EQ(p.form.nStation.Text(), station);
      EXPECT_EQ(p.form.AssistRows[0]->Text.Text(), std::string(now == a ? 300 : 500, now == a ? 'a' : 'b'));
    }
  }
  // The kills did land inside saves, not only between them.
  EXPECT_GT(interrupted, 0);
}
