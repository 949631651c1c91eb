#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "records/snapshot.h"

namespace fs = std::filesystem;
using namespace omt::records;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Snapshot Sample() {
  Snapshot s;
  s.header = {"0000ABCD", "1", "GSM", "13 光纤选频远机", "2026-05-01 14:03:22"};
  s.rows = {
      {0x0101, Grid::WgInfo, "站点编号", "0000ABCD", ""},
      {0x0110, Grid::WgInfo, "短信服务中心号码", "", ""},        // never read: empty value
      {0x0201, Grid::AlarmInfo, "电源掉电告警", "    Off", ""},  // blanks that matter
      {0x0440, Grid::SetInfo, "下行衰减", "30", "dB"},
      {0x0010, Grid::EqipInfo, "设备安装位置", "a\tb\\c\nd\re\x01", ""},  // everything that needs escaping
      {0x0501, Grid::RtInfo, "下行输入功率", "-12.5", "dBm"},
  };
  return s;
}

class SnapshotFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("omt_snap_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// A valid file to break line by line: lines 1-7 header, rows on 8-10, end on 11.
const std::string kGood =
    "OMT snapshot\t1\n"
    "station\t0000ABCD\n"
    "equipment\t1\n"
    "family\tGSM\n"
    "source\tlist read from the repeater\n"
    "saved\t2026-05-01 14:03:22\n"
    "ID\tGrid\tName\tValue\tUnit\n"
    "0x0101\tWG_Info\t站点编号\t0000ABCD\t\n"
    "0x0201\tAlarm_Info\t电源掉电告警\t    Off\t\n"
    "0x0440\tSET_Info\t下行衰减\t30\tdB\n"
    "end\t3\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST_F(SnapshotFile, roundTripKeepsEveryFieldAndEachRowStaysOneLine) {
  const fs::path p = dir_ / "site.tsv";
  ASSERT_EQ(SaveSnapshotFile(p.string(), Sample()), "");

  const std::string text = Slurp(p);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7 + 6 + 1);
  EXPECT_NE(text.find("a\\tb\\\\c\\nd\\re\\x01"), std::string::npos);

  auto back = ReadSnapshotFile(p.string());
  ASSERT_TRUE(back.snapshot) << ErrorText(back.error);
  EXPECT_EQ(*back.snapshot, Sample());
  // Written beside and renamed: nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SnapshotFile, aSnapshotThatCouldNotBeReadBackIsNotWrittenAndTheOldFileStays) {
  const fs::path p = dir_ / "site.tsv";
  ASSERT_EQ(SaveSnapshotFile(p.string(), Sample()), "");
  const std::string before = Slurp(p);

  struct Case {
    const char* what;
    void (*spoil)(Snapshot&);
  } cases[] = {
      {"repeated ID", [](Snapshot& s) { s.rows.push_back(s.rows[0]); }},
      {"empty name", [](Snapshot& s) { s.rows[1].name.clear(); }},
      {"not UTF-8", [](Snapshot& s) { s.rows[2].value = "\xC4\xE3"; }},  // GBK bytes that slipped through
      {"ID wider than 12 bits", [](Snapshot& s) { s.rows[3].id = 0x1101; }},
      {"station not hex", [](Snapshot& s) { s.header.station = "12345G"; }},
      {"equipment over 255", [](Snapshot& s) { s.header.equipment = "256"; }},
      {"date in another form", [](Snapshot& s) { s.header.saved = "01.05.2026 14:03"; }},
  };
  for (auto& c : cases) {
    Snapshot s = Sample();
    c.spoil(s);
    EXPECT_NE(SaveSnapshotFile(p.string(), s), "") << c.what;
    EXPECT_EQ(Slurp(p), before) << c.what;
  }
  EXPECT_NE(SaveSnapshotFile((dir_ / "no" / "such" / "folder.tsv").string(), Sample()), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST(SnapshotRead, malformedFilesAreRefusedWithTheLineNumber) {
  ASSERT_TRUE(ParseSnapshot(kGood).snapshot) << ErrorText(ParseSnapshot(kGood).error);
  struct Case {
    std::string text;
    int line;
    const char* says;
  } cases[] = {
      {"", 1, "snapshot marker"},
      {Replace(kGood, "OMT snapshot\t1", "ID\tName"), 1, "not a snapshot file"},
      {Replace(kGood, "OMT snapshot\t1", "OMT snapshot\t2"), 1, "newer"},
      {Replace(kGood, "station\t0000ABCD\nequipment\t1\n", "equipment\t1\nstation\t0000ABCD\n"), 2, "station"},
      {Replace(kGood, "station\t0000ABCD", "station\t0000ABCDE"), 2, "station number"},
      {Replace(kGood, "equipment\t1", "equipment\t256"), 3, "equipment number"},
      {Replace(kGood, "family\tGSM", "family\tGSM\tCDMA"), 4, "one value"},
      {Replace(kGood, "2026-05-01 14:03:22", "2026-13-01 14:03:22"), 6, "date"},
      {Replace(kGood, "ID\tGrid\tName\tValue\tUnit\n", ""), 7, "column titles"},
      {Replace(kGood, "0x0101\tWG_Info", "0x1101\tWG_Info"), 8, "parameter ID"},
      {Replace(kGood, "0x0101\tWG_Info", "257\tWG_Info"), 8, "parameter ID"},
      {Replace(kGood, "\tWG_Info\t", "\tWG Info\t"), 8, "unknown grid"},
      {Replace(kGood, "\t站点编号\t", "\t\t"), 8, "name is empty"},
      {Replace(kGood, "0000ABCD\t\n0x0201", "0000\\qABCD\t\n0x0201"), 8, "bad escape"},
      {Replace(kGood, "\t    Off\t", "\t\\x41\t"), 9, "bad escape"},  // \x is for control characters only
      {Replace(kGood, "\t    Off\t\n", "\t    Off\n"), 9, "expected 5"},
      {Replace(kGood, "0x0201\tAlarm_Info", "0x0101\tAlarm_Info"), 9, "already on line 8"},
      {Replace(kGood, "下行衰减", "\xCF\xC2\xD0\xD0"), 10, "not UTF-8"},  // the GBK bytes of a name
      {Replace(kGood, "30\tdB",
               "3\x01"
               "0\tdB"),
       10, "control character"},
      {Replace(kGood, "0x0440\tSET_Info", "\n0x0440\tSET_Info"), 10, "expected 5"},  // a blank line
      {Replace(kGood, "end\t3", "end\t2"), 11, "counts 2 rows"},
      {Replace(kGood, "end\t3\n", ""), 11, "end line"},  // cut off after the last row
      {Replace(kGood, "end\t3\n", "end\t3\nmore\n"), 12, "after the end line"},
      {kGood.substr(0, kGood.find("0x0201") + 10), 9, "expected 5"},  // cut inside a row
  };
  for (auto& c : cases) {
    auto r = ParseSnapshot(c.text);
    EXPECT_FALSE(r.snapshot) << c.says;
    EXPECT_EQ(r.error.line, c.line) << c.says << ": " << ErrorText(r.error);
    EXPECT_NE(r.error.message.find(c.says), std::string::npos) << ErrorText(r.error);
    EXPECT_EQ(ErrorText(r.error).rfind("line " + std::to_string(c.line) + ": ", 0), 0u);
  }
}

TEST(SnapshotRead, aFileResavedWithWindowsLineBreaksAndAByteOrderMarkStillReads) {
  std::string crlf;
  for (char c : kGood) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto r = ParseSnapshot("\xEF\xBB\xBF" + crlf);
  ASSERT_TRUE(r.snapshot) << ErrorText(r.error);
  EXPECT_EQ(*r.snapshot, *ParseSnapshot(kGood).snapshot);
  EXPECT_EQ(r.snapshot->rows[1].value, "    Off");
}

TEST(SnapshotRead, aMissingFileIsRefusedAsAWhole) {
  auto r = ReadSnapshotFile("/nonexistent/omt/site.tsv");
  EXPECT_FALSE(r.snapshot);
  EXPECT_EQ(r.error.line, 0);
  EXPECT_NE(ErrorText(r.error).find("cannot open"), std::string::npos);
}
