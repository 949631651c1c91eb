// Every named file the programs read, and the log they append to, is a regular file: a FIFO, a
// device or a folder in its place is refused at once, never waited on and never read.
#include "platform/regular_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/ini.h"
#include "tests/support/fifo.h"

using namespace omt::platform;
namespace fs = std::filesystem;

namespace {

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("omt_regular_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    fifo = (dir / "fifo").string();
    ASSERT_TRUE(omt::testing::MakeFifo(fifo));
    fs::create_symlink("/dev/zero", dir / "device");  // endless bytes: read at all, it never ends
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  std::string fifo;
};

}  // namespace

TEST_F(RegularFileTest, aFifoADeviceOrAFolderIsRefusedByEveryReaderWithoutWaiting) {
  struct Reader {
    const char* name;
    std::function<std::string(const std::string&)> refusal;  // "" when it was not refused
  } readers[] = {
      {"ReadRegularFile",
       [](const std::string& p) {
         auto r = ReadRegularFile(p, 1 << 20);
         return r.ok ? std::string() : r.error;
       }},
      {"OpenForReading",
       [](const std::string& p) {
         auto f = RegularFile::OpenForReading(p);
         return f.Ok() ? std::string() : f.Error();
       }},
      {"OpenForAppending",
       [](const std::string& p) {
         auto f = RegularFile::OpenForAppending(p);
         return f.Ok() ? std::string() : f.Error();
       }},
      {"IniFile::Load",
       [](const std::string& p) {
         IniFile ini;
         return ini.Load(p) ? std::string() : ini.LoadError();
       }},
  };
  for (const auto& r : readers) {
    for (const std::string& path : {fifo, (dir / "device").string(), (dir / "folder").string()}) {
      std::string why;
      EXPECT_TRUE(omt::testing::ReturnsWithoutTheOtherEnd(fifo, [&] { why = r.refusal(path); }))
          << r.name << " waited on " << path;
      EXPECT_FALSE(why.empty()) << r.name << " took " << path;
      // A folder opened for writing is refused by the system itself ("Is a directory").
      if (r.name != std::string("OpenForAppending") || path != (dir / "folder").string()) {
        EXPECT_EQ(why, "not a regular file") << r.name << " " << path;
      }
    }
  }
  // The writer's side of a FIFO that has a reader is no file either.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(RegularFile::OpenForAppending(fifo).Error(), "not a regular file");
  ::close(reader);
}

TEST_F(RegularFileTest, aRegularFileOrALinkToOneIsReadUpToTheLimitAndAMissingOneIsToldApart) {
  std::ofstream(dir / "file", std::ios::binary) << "12345";
  fs::create_symlink("file", dir / "link");
  for (const char* name : {"file", "link"}) {
    const auto all = ReadRegularFile((dir / name).string(), 5);
    ASSERT_TRUE(all.ok) << all.error;
    EXPECT_TRUE(all.whole);
    EXPECT_EQ(all.bytes, "12345");
  }
  const auto part = ReadRegularFile((dir / "file").string(), 4);
  ASSERT_TRUE(part.ok);
  EXPECT_FALSE(part.whole);
  EXPECT_EQ(part.bytes, "1234");

  const auto missing = ReadRegularFile((dir / "absent").string(), 5);
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.missing);
  EXPECT_EQ(missing.error.rfind("cannot open: ", 0), 0u) << missing.error;
  IniFile ini;
  EXPECT_TRUE(ini.Load((dir / "absent").string()));  // no settings yet: the defaults, no fault

  // Appending creates a missing file and adds to an existing one.
  for (const char* text : {"ab", "cd"}) {
    auto f = RegularFile::OpenForAppending((dir / "log").string());
    ASSERT_TRUE(f.Ok()) << f.Error();
    ASSERT_EQ(::write(f.Fd(), text, 2), 2);
  }
  EXPECT_EQ(ReadRegularFile((dir / "log").string(), 10).bytes, "abcd");
  EXPECT_FALSE(ExistsButNotRegular((dir / "link").string()));
  EXPECT_FALSE(ExistsButNotRegular((dir / "absent").string()));
  EXPECT_TRUE(ExistsButNotRegular(fifo));
}
