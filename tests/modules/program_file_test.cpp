/*
 * Tests the program-file reader, which turns text in hex-record form into a fixed-size byte image.
 * ParseProgram fills the image and reports a status with the number of lines it accepted.
 * ProgramMessage turns that result into the console text placed after the file name.
 * LoadProgramFile opens a file from disk and applies the result to a ProgramImage. The helpers
 * below build records with correct checksums and pad each file with end-of-file records, so every
 * test controls exactly how many lines the reader sees.
 */
#include "modules/codec/program_file.h"

#include "console/texts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

using namespace omt::modules;

namespace {

// Builds one line: a colon, then the count, address high byte, address low byte, type and data as
// two uppercase hex digits each, then the byte that makes the sum of all bytes zero modulo 256.
// For example, an empty type-1 record sums to 1, its checksum is (0x100 - 1) & 0xFF = 0xFF, and
// the line is ":00000001FF", the same as kEnd.
std::string Record(unsigned address, const std::vector<uint8_t>& data, uint8_t type = 0) {
  std::vector<uint8_t> body{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                            static_cast<uint8_t>(address), type};
  body.insert(body.end(), data.begin(), data.end());
  unsigned sum = 0;
  std::string s = ":";
  char buf[3];
  for (uint8_t b : body) {
    sum += b;
    std::snprintf(buf, sizeof buf, "%.2X", b);
    s += buf;
  }
  // The outer & 0xFF turns a zero sum into 00 rather than 0x100, which would need three digits and
  // not fit in buf.
  std::snprintf(buf, sizeof buf, "%.2X", (0x100 - (sum & 0xFF)) & 0xFF);
  return s + buf + "\n";
}

const std::string kEnd = ":00000001FF\n";

// `lines` lines in all: the records given, then end-of-file records as filler.
std::string File(int lines, std::vector<std::string> records = {}) {
  std::string t;
  for (auto& r : records) t += r;
  for (int i = static_cast<int>(records.size()); i < lines; ++i) t += kEnd;
  return t;
}

// make_unique zero-fills the array, so any 0xFF the tests read back was written by ParseProgram
// itself. Keeping the array on the heap keeps a large image off the stack.
struct Image {
  std::unique_ptr<std::array<uint8_t, kProgramImageSize>> bytes =
      std::make_unique<std::array<uint8_t, kProgramImageSize>>();
  ProgramRead Parse(std::string_view text) { return ParseProgram(text, *bytes); }
  uint8_t operator[](size_t i) const { return (*bytes)[i]; }
};

// Gives each test process its own temporary folder, named with the pid so concurrent runs do not
// share it. The folder and everything in it are removed when Scratch is destroyed.
class Scratch {
 public:
  Scratch() {
    dir_ = std::filesystem::temp_directory_path() / ("omt_modules_pf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  ~Scratch() { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace

// A record that would run past the end of the image is dropped as a whole and is not an error:
// 0x3FF8 + 8 reaches 0x4000, and none of its bytes are written.
TEST(ProgramFile, recordsLandAtTheirAddressesAndTheRestStaysErased) {
  Image img;
  auto r = img.Parse(File(20, {Record(0x0000, {0x02, 0x10, 0x00}), Record(0x1234, {0xAB}, 0x04),
                               Record(0x3FF0, {1, 2, 3, 4, 5, 6, 7, 8}), Record(0x3FF8, {9, 9, 9, 9, 9, 9, 9, 9})}));
  EXPECT_EQ(r.status, ProgramStatus::Loaded);
  EXPECT_EQ(r.acceptedLines, 20);
  EXPECT_EQ(img[0], 0x02);
  EXPECT_EQ(img[2], 0x00);
  // Address 3 is the first byte after the three-byte record at 0, so it must still hold the erased
  // value.
  EXPECT_EQ(img[3], 0xFF);
  // The record at 0x1234 has type 4 but is stored like data.
  EXPECT_EQ(img[0x1234], 0xAB);  // the record type is not looked at
  EXPECT_EQ(img[0x3FF0], 1);
  EXPECT_EQ(img[0x3FF7], 8);
  // 0x3FF8 + 8 reaches 0x4000: skipped without error.
  for (size_t a = 0x3FF8; a < kProgramImageSize; ++a) EXPECT_EQ(img[a], 0xFF) << a;
}

// Fewer than 20 lines gives TooFewLines, with every line counted. 20 through 1999 gives Loaded. At
// 2000 lines reading stops, so 2500 lines still reports 2000 accepted.
TEST(ProgramFile, lineCountMustBeTwentyToNineteenNinetyNine) {
  struct Case {
    int lines;
    ProgramStatus status;
    int accepted;
  } cases[] = {{0, ProgramStatus::TooFewLines, 0},        {19, ProgramStatus::TooFewLines, 19},
               {20, ProgramStatus::Loaded, 20},           {1999, ProgramStatus::Loaded, 1999},
               {2000, ProgramStatus::TooManyLines, 2000}, {2500, ProgramStatus::TooManyLines, 2000}};
  for (auto& c : cases) {
    Image img;
    auto r = img.Parse(File(c.lines));
    EXPECT_EQ(r.status, c.status) << c.lines;
    EXPECT_EQ(r.acceptedLines, c.accepted) << c.lines;
  }
}

// The good record is ":020100001122CA", because 0x100 - (02+01+00+00+11+22) = 0xCA. In "more pairs
// than the count" the checksum covers all pairs (0x100 - 0x35 = 0xCB), so only the count mismatch
// is wrong. The 256-character case is 1 colon, 2 * (4 + 122 + 1) = 254 digits, and a newline.
TEST(ProgramFile, aBrokenLineStopsReadingWithTheCountBeforeIt) {
  const std::string good = Record(0x0100, {0x11, 0x22});
  struct Case {
    const char* what;
    std::string line;
  } cases[] = {
      {"no final newline", good.substr(0, good.size() - 1)},
      {"checksum", ":0201000011220B\n"},
      {"no colon", good.substr(1)},
      {"odd digit count", ":02010000112" + good.substr(13)},
      {"not hex", ":0201000011G2CA\n"},
      {"fewer than 11 characters", ":000001FF\n"},
      {"blank line", "\n"},
      {"count says more than is there", ":030100001122C9\n"},
      {"more pairs than the count", ":010100001122CB\n"},
      {"256 characters", Record(0x0200, std::vector<uint8_t>(122, 0x33))},
      {"a CR alone", ":00000001FF\r\r\n"},
  };
  for (auto& c : cases) {
    Image img;
    // Three good records plus four filler lines make 7 accepted lines. Then comes the broken line,
    // and the 30 lines after it must not be counted.
    auto r = img.Parse(File(7, {good, good, good}) + c.line + File(30));
    EXPECT_EQ(r.status, ProgramStatus::BadLine) << c.what;
    EXPECT_EQ(r.acceptedLines, 7) << c.what;
  }
  // Windows line ends are one newline; a line of up to 255 characters is fine.
  Image img;
  std::string crlf = good.substr(0, good.size() - 1) + "\r\n";
  // The CRLF line is both the first and the twentieth of 20 lines. A CR alone before the newline
  // is rejected (see "a CR alone"), but CR LF counts as one line end.
  EXPECT_EQ(img.Parse(File(19, {crlf}) + crlf).status, ProgramStatus::Loaded);
  EXPECT_EQ(img[0x0101], 0x22);
  // 1 colon + 2 * (4 + 121 + 1) = 252 digits + newline = 254 characters, which is under the limit.
  const std::string longest = Record(0x0200, std::vector<uint8_t>(121, 0x33));
  ASSERT_EQ(longest.size(), 254u);
  EXPECT_EQ(img.Parse(File(20, {longest})).status, ProgramStatus::Loaded);
  EXPECT_EQ(img[0x0200 + 120], 0x33);
}

// The status picks the wording. Only BadLine includes the line count, and only Loaded puts a space
// after the file name.
TEST(ProgramFile, messagesFollowTheFileName) {
  auto said = [](ProgramRead r) { return omt::console::Text(ProgramMessage("a.hex", r)); };
  EXPECT_EQ(said({ProgramStatus::Loaded, 25}), "a.hex 文件打开OK.");
  EXPECT_EQ(said({ProgramStatus::BadLine, 12}), "a.hex文件 12 行错误!");
  EXPECT_EQ(said({ProgramStatus::TooManyLines, 2000}), "a.hex文件行太多!");
  EXPECT_EQ(said({ProgramStatus::TooFewLines, 3}), "a.hex文件错误！");
  EXPECT_EQ(said({ProgramStatus::OpenFailed, 0}), "a.hex文件打开错误!");
}

// A file that cannot be opened, whether missing or a folder, leaves the earlier image loaded and
// unchanged. A file that opens but fails to parse clears loaded and leaves the bytes erased to
// 0xFF.
TEST(ProgramFile, aFileThatWillNotOpenKeepsTheImageOneThatFailsUnloadsIt) {
  Scratch s;
  ProgramImage image;
  auto ok = LoadProgramFile(s.Write("good.hex", File(20, {Record(0x10, {0x5A})})), image);
  EXPECT_EQ(ok.read.status, ProgramStatus::Loaded);
  EXPECT_TRUE(image.loaded);
  EXPECT_EQ(image.bytes[0x10], 0x5A);

  const std::string missing = s.Path("missing.hex");
  auto gone = LoadProgramFile(missing, image);
  EXPECT_EQ(omt::console::Text(gone.message), missing + "文件打开错误!");
  EXPECT_TRUE(image.loaded);
  EXPECT_EQ(image.bytes[0x10], 0x5A);

  // Path("") names the scratch folder itself, which cannot be read as a file.
  auto folder = LoadProgramFile(s.Path(""), image);
  EXPECT_EQ(folder.read.status, ProgramStatus::OpenFailed);
  EXPECT_TRUE(image.loaded);

  // Five good lines and then a bad sixth, so the message reports 5.
  const std::string bad = s.Write("bad.hex", File(5) + "junk\n");
  auto broken = LoadProgramFile(bad, image);
  EXPECT_EQ(omt::console::Text(broken.message), bad + "文件 5 行错误!");
  EXPECT_FALSE(image.loaded);
  EXPECT_EQ(image.bytes[0x10], 0xFF);
}
