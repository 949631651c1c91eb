// omt and omtctl as an operator starts them: without a display, from folders without the data
// files, and installed under a prefix.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "console/model/main_form.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string out;  // standard output and standard error
};

// Runs a shell command line in `folder`, with a time limit so a program that waits forever fails.
Outcome Shell(const std::string& command, const fs::path& folder) {
  const std::string line = "cd '" + folder.string() + "' && timeout 60 " + command + " 2>&1";
  Outcome r;
  FILE* p = popen(line.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

const std::string kNoDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("omt_app_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "empty");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  const std::string omt = std::string("'") + OMT_BIN_DIR + "/omt'";
};

}  // namespace

// Width and height from a PNG file's header; zeros when it is not one.
static std::pair<unsigned, unsigned> PngSize(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char h[24] = {};
  if (!in.read(reinterpret_cast<char*>(h), sizeof h) || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
  auto be = [&](int at) {
    return unsigned(h[at]) << 24 | unsigned(h[at + 1]) << 16 | unsigned(h[at + 2]) << 8 | h[at + 3];
  };
  return {be(16), be(20)};
}

TEST_F(Programs, helpAndVersionNeedNoDisplayAndTheWindowSaysWhenThereIsNone) {
  for (const char* option : {"-h", "--help"}) {
    Outcome r = Shell(kNoDisplay + omt + " " + option, dir);
    EXPECT_EQ(r.status, 0) << option << r.out;
    EXPECT_EQ(r.out.rfind("usage: omt", 0), 0u) << r.out;
  }
  // The version is the one the window's title shows.
  Outcome v = Shell(kNoDisplay + omt + " --version", dir);
  EXPECT_EQ(v.status, 0);
  const std::string title = omt::ui::kMainTitle;
  EXPECT_EQ(v.out.rfind("omt " + title.substr(title.rfind("OMT-") + 4) + " ", 0), 0u) << v.out;
  // A bad argument is a usage error whether or not there is a display; Qt's own options pass.
  for (const char* bad :
       {"--bogus", "--screenshot", "--size 0x0 --screenshot x.png", "-platform", "--lang de --screenshot x.png"}) {
    Outcome r = Shell(kNoDisplay + omt + " " + bad, dir);
    EXPECT_EQ(r.status, 2) << bad << "\n" << r.out;
    EXPECT_NE(r.out.find("usage: omt"), std::string::npos) << bad << "\n" << r.out;
  }
  Outcome qt = Shell(kNoDisplay + omt + " -style fusion --reverse", dir);
  EXPECT_EQ(qt.status, 1) << qt.out;
  EXPECT_NE(qt.out.find("no display"), std::string::npos) << qt.out;
  Outcome none = Shell(kNoDisplay + omt + " --demo", dir);
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("no display"), std::string::npos) << none.out;
}

TEST_F(Programs, aScreenshotWhereNoFolderHoldsTheDataEndsAtOnceNamingEveryPlaceLooked) {
  // The program alone in a folder of its own, started from an empty one: no dialog may wait.
  fs::create_directories(dir / "lone" / "bin");
  fs::copy_file(fs::path(OMT_BIN_DIR) / "omt", dir / "lone" / "bin" / "omt");
  Outcome r =
      Shell(kNoDisplay + "'" + (dir / "lone" / "bin" / "omt").string() + "' --screenshot shot.png", dir / "empty");
  EXPECT_EQ(r.status, 1) << r.out;
  for (const fs::path& looked : {dir / "empty", dir / "lone" / "bin", dir / "lone" / "share" / "omt"})
    EXPECT_NE(r.out.find(looked.string()), std::string::npos) << looked << "\n" << r.out;
  EXPECT_FALSE(fs::exists(dir / "empty" / "shot.png"));

  // A menu file that does not parse: the loader's box is answered, its text goes to standard
  // error, and the status says so.
  std::ofstream(dir / "empty" / "EG_menu.txt") << "version:x\n[FLASH]\n0x0002 broken\n";
  Outcome broken = Shell(kNoDisplay + omt + " --screenshot shot.png", dir / "empty");
  EXPECT_EQ(broken.status, 1) << broken.out;
  EXPECT_NE(broken.out.find("文件错误"), std::string::npos) << broken.out;
  // The command line's language words it: the settings are not read before the definitions.
  Outcome english = Shell(kNoDisplay + omt + " --lang en --screenshot shot.png", dir / "empty");
  EXPECT_EQ(english.status, 1) << english.out;
  EXPECT_NE(english.out.find("] File error\nEG_menu.txt line 3: "), std::string::npos) << english.out;
}

TEST_F(Programs, aScreenshotFromAnotherFolderFindsTheDataBesideTheProgram) {
  // In English, at a size larger than Qt's off-screen display, with the translation beside it.
  Outcome r = Shell(kNoDisplay + omt + " --lang en --size 1366x700 --screenshot shot.png", dir / "empty");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("no translation"), std::string::npos) << r.out;
  EXPECT_EQ(PngSize(dir / "empty" / "shot.png"), std::make_pair(1366u, 700u)) << r.out;
  // Nothing of the data, its cache or the settings is written where it was started.
  fs::remove(dir / "empty" / "shot.png");
  EXPECT_TRUE(fs::is_empty(dir / "empty"));
}

TEST_F(Programs, theInstalledProgramsFindTheirDataFromAnyFolder) {
  const fs::path prefix = dir / "prefix";
  Outcome install = Shell(
      std::string("'") + OMT_CMAKE + "' --install '" + OMT_BUILD_DIR + "' --prefix '" + prefix.string() + "'", dir);
  ASSERT_EQ(install.status, 0) << install.out;
  EXPECT_TRUE(fs::exists(prefix / "bin" / "omt"));
  EXPECT_TRUE(fs::exists(prefix / "share" / "omt" / "EG_menu.txt"));
  EXPECT_TRUE(fs::exists(prefix / "share" / "omt" / "机型文件" / "光纤选频远机.txt"));
  EXPECT_TRUE(fs::exists(prefix / "share" / "applications" / "omt.desktop"));
  EXPECT_TRUE(fs::exists(prefix / "share" / "icons" / "hicolor" / "scalable" / "apps" / "omt.svg"));
  EXPECT_TRUE(fs::exists(prefix / "share" / "man" / "man1" / "omtctl.1.gz"));
  EXPECT_TRUE(fs::exists(prefix / "share" / "bash-completion" / "completions" / "omtctl"));
  EXPECT_TRUE(fs::exists(prefix / "share" / "omt" / "translations" / "omt_en.qm"));
  Outcome list = Shell("env XDG_CACHE_HOME='" + (dir / "cache").string() + "' '" +
                           (prefix / "bin" / "omtctl").string() + "' --demo --model 13 list",
                       dir / "empty");
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_NE(list.out.find("0x0002\tEqip_Info"), std::string::npos) << list.out;
  // The installed folder, though writable here, is left as installed; the cache is the user's.
  EXPECT_FALSE(fs::exists(prefix / "share" / "omt" / "ECmdIndex"));
  EXPECT_TRUE(fs::exists(dir / "cache" / "omt" / "ECmdIndex"));
}
