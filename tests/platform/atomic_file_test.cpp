// The one writer of whole files: the final name holds the old bytes or the new ones, never part,
// and nothing of ours is left beside it.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace omt::platform;
namespace fs = std::filesystem;

namespace {

// Returns the file's bytes unchanged. A file that cannot be opened gives an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each run gets its own folder, named by pid and emptied first in case an earlier run left it
// behind. The file starts as "old" with mode 0640 so tests can see whether a write keeps the
// content and the mode.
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
  // Counts every entry, hidden ones included, so a leftover temporary shows up as one extra.
  size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
  fs::path dir, file;
};

}  // namespace

// Pieces appended as text and as bytes are joined. The target still holds its old bytes until
// Commit, which replaces it whole, keeps its 0640 mode and leaves no temporary beside it.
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

// Destroying an AtomicFile without committing must leave the old content and remove its temporary.
// Each bad path must fail with a non-empty error.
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
}

// Both links survive and only the final target, real.bin, is replaced, keeping its 0600 mode.
TEST_F(AtomicFileTest, aLinkIsWrittenThroughToItsTargetAndAFifoADeviceOrAFolderIsRefused) {
  // The target lives in another folder, reached through a relative link and then an absolute one.
  const fs::path other = dir / "other";
  fs::create_directories(other);
  const fs::path target = other / "real.bin";
  std::ofstream(target, std::ios::binary) << "old";
  ::chmod(target.c_str(), 0600);
  fs::create_symlink(target, other / "hop");
  fs::remove(file);
  fs::create_symlink("other/hop", file);
  const WriteResult r = WriteFileAtomically(file.string(), "through");
  ASSERT_TRUE(r) << r.error;
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_TRUE(fs::is_symlink(other / "hop"));
  EXPECT_EQ(Slurp(target), "through");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // dir holds PData.bin (now a link) and other. other holds real.bin and hop.
  EXPECT_EQ(Entries(), 2u);  // the link and the other folder, no temporary
  EXPECT_EQ(std::distance(fs::directory_iterator(other), {}), 2);

  // A link to nothing yet makes its target.
  fs::create_symlink("made.bin", dir / "dangling");
  ASSERT_TRUE(WriteFileAtomically((dir / "dangling").string(), "new"));
  EXPECT_EQ(Slurp(dir / "made.bin"), "new");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));

  // A FIFO, a link to a device, a folder and a self-referencing link are all refused. The loop's
  // error text is not checked.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir / "device");
  fs::create_directories(dir / "folder");
  fs::create_symlink("loop", dir / "loop");
  for (const char* name : {"fifo", "device", "folder", "loop"}) {
    const WriteResult refused = WriteFileAtomically((dir / name).string(), "x");
    EXPECT_FALSE(refused) << name;
    if (std::string(name) != "loop") {
      EXPECT_EQ(refused.error, "not a regular file") << name;
    }
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_symlink(dir / "device"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  // PData.bin, other, dangling, made.bin, fifo, device, folder and loop: 8 entries and no
  // temporary.
  EXPECT_EQ(Entries(), 8u);  // nothing of ours beside them
}

// Before writing, files named '.' + file name + '.' + six letters or digits are removed, unless
// another process holds an flock on one. Kept names differ in length (5 or 7), use other
// characters, have another base name, lack the leading dot or use another separator. A link with a
// matching name is kept too.
TEST_F(AtomicFileTest, temporariesAKilledSaveLeftAreRemovedAndNothingElse) {
  auto make = [&](const char* name) { std::ofstream(dir / name, std::ios::binary) << "left"; };
  make(".PData.bin.a1B2c3");  // a killed save's
  make(".PData.bin.Zz9Yy8");  // another killed save's
  make(".PData.bin.InUse1");  // a save under way, which holds its lock
  const int busy = ::open((dir / ".PData.bin.InUse1").c_str(), O_RDONLY);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX | LOCK_NB), 0);
  const char* kept[] = {".PData.bin.abc12",  ".PData.bin.abc1234", ".PData.bin.old~~~",
                        ".Other.bin.a1B2c3", "PData.bin.a1B2c3",   ".PData.binXa1B2c3"};
  for (const char* name : kept) make(name);
  fs::create_symlink(file, dir / ".PData.bin.Link12");

  ASSERT_TRUE(WriteFileAtomically(file.string(), "new"));
  EXPECT_EQ(Slurp(file), "new");
  EXPECT_FALSE(fs::exists(dir / ".PData.bin.a1B2c3"));
  EXPECT_FALSE(fs::exists(dir / ".PData.bin.Zz9Yy8"));
  EXPECT_TRUE(fs::exists(dir / ".PData.bin.InUse1"));
  EXPECT_TRUE(fs::is_symlink(dir / ".PData.bin.Link12"));
  for (const char* name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  ::close(busy);
}

// A folder at the target path is refused before any temporary is left: PData.bin and taken are the
// only entries.
TEST_F(AtomicFileTest, aFolderWhereTheFileShouldGoIsRefusedAndNothingIsLeft) {
  fs::create_directories(dir / "taken");
  const WriteResult r = WriteFileAtomically((dir / "taken").string(), "x");
  EXPECT_FALSE(r);
  EXPECT_EQ(r.error, "not a regular file");
  EXPECT_EQ(Entries(), 2u);
}
