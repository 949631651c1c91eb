// The one writer of whole files: the final name holds the old bytes or the new ones, never part,
// and nothing of ours is left beside it.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace omt::platform;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("omt_atomic_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = dir / "PData.bin";
    std::ofstream(file, std::ios::binary) << "old";
    ::chmod(file.c_str(), 0640);
  }
  void TearDown() override { fs::remove_all(dir); }
  size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
  fs::path dir, file;
};

}  // namespace

TEST_F(AtomicFileTest, piecesCommittedReplaceTheFileKeepingItsMode) {
  AtomicFile f(file.string());
  ASSERT_TRUE(f.Ok()) << f.Error();
  EXPECT_TRUE(f.Append(std::string_view("new ")));
  const uint8_t tail[] = {'b', 'y', 't', 'e', 's'};
  EXPECT_TRUE(f.Append(std::span<const uint8_t>(tail)));
  EXPECT_EQ(Slurp(file), "old");  // nothing shows before the commit
  const WriteResult r = f.Commit();
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(Slurp(file), "new bytes");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(), 1u);
  EXPECT_FALSE(f.Commit());  // once only
}

TEST_F(AtomicFileTest, anAbandonedOrFailedWriteLeavesTheOldFileAndNoTemporary) {
  {
    AtomicFile f(file.string());
    f.Append(std::string_view("half a file"));
  }
  EXPECT_EQ(Slurp(file), "old");
  EXPECT_EQ(Entries(), 1u);

  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"no name", ""},
      {"a folder's name", dir.string() + "/"},
      {"missing folder", (dir / "no" / "such").string()},
  };
  for (const auto& c : cases) {
    const WriteResult r = WriteFileAtomically(c.path, "x");
    EXPECT_FALSE(r) << c.what;
    EXPECT_FALSE(r.error.empty()) << c.what;
  }
  // A folder standing where the file should go: the rename fails, the temporary goes.
  fs::create_directories(dir / "taken");
  const WriteResult r = WriteFileAtomically((dir / "taken").string(), "x");
  EXPECT_FALSE(r);
  EXPECT_NE(r.error.find("rename"), std::string::npos) << r.error;
  EXPECT_EQ(Entries(), 2u);
}
