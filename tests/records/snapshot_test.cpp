/*
 * Tests the snapshot text format. SaveSnapshotFile and FormatSnapshot turn a Snapshot, a header
 * plus rows of ID, grid, name, value and unit, into a tab-separated file. ReadSnapshotFile and
 * ParseSnapshot read one back into either a snapshot or an error with a line number and message.
 * Sample gives a snapshot whose values need escaping, and kGood is a hand-written valid file that
 * the read tests spoil one spot at a time with Replace. Error texts go through Text and
 * SnapshotErrorText and are compared word for word, and file tests check that a save leaves only
 * the target in the folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/record_texts.h"
#include "console/texts.h"
#include "records/snapshot.h"

namespace fs = std::filesystem;
using namespace omt::records;
using omt::console::SnapshotErrorText;
using omt::console::Text;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Six rows, so the written file has 7 header lines, 6 row lines and the end line; the row comments
// mark the values that stress the writer.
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
    // Named by process id and test name so runs and tests do not share files; remove_all clears
    // leftovers of an earlier run.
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

// Replaces only the first occurrence; a pattern that is not found records a test failure and
// returns the text unchanged, so a mistyped case cannot pass by parsing as the good file.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST_F(SnapshotFile, roundTripKeepsEveryFieldAndEachRowStaysOneLine) {
  const fs::path p = dir_ / "site.tsv";
  // The save reports success with a message whose text is empty.
  ASSERT_EQ(Text(SaveSnapshotFile(p.string(), Sample())), "");

  const std::string text = Slurp(p);
  // 7 header lines, one per row and the end line: 14 breaks, so no tab, newline or CR from a value
  // leaked into the file.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7 + 6 + 1);
  // The escaped EqipInfo value: tab, backslash, newline, CR and the 0x01 byte each become a
  // backslash sequence.
  EXPECT_NE(text.find("a\\tb\\\\c\\nd\\re\\x01"), std::string::npos);

  auto back = ReadSnapshotFile(p.string());
  ASSERT_TRUE(back.snapshot) << SnapshotErrorText(back.error);
  // Every field, including the value with each escape, must come back byte for byte.
  EXPECT_EQ(*back.snapshot, Sample());
  // Written beside and renamed: nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SnapshotFile, aSnapshotThatCouldNotBeReadBackIsNotWrittenAndTheOldFileStays) {
  const fs::path p = dir_ / "site.tsv";
  ASSERT_EQ(Text(SaveSnapshotFile(p.string(), Sample())), "");
  // Kept to prove that each refused save leaves the file as it was.
  const std::string before = Slurp(p);

  struct Case {
    const char* what;
    // A plain function pointer, so the capture-free lambdas below convert to it.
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
    // Each spoiled snapshot must be refused with a message, while the file on disk keeps its
    // earlier bytes.
    EXPECT_NE(Text(SaveSnapshotFile(p.string(), s)), "") << c.what;
    EXPECT_EQ(Slurp(p), before) << c.what;
  }
  // A target inside a folder that does not exist also fails.
  EXPECT_NE(Text(SaveSnapshotFile((dir_ / "no" / "such" / "folder.tsv").string(), Sample())), "");
  // Only site.tsv remains, so no refused save left a side file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST(SnapshotRead, malformedFilesAreRefusedWithTheLineNumber) {
  // kGood itself must parse, or every case below would fail for the wrong reason.
  ASSERT_TRUE(ParseSnapshot(kGood).snapshot) << SnapshotErrorText(ParseSnapshot(kGood).error);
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
  // Each case checks for no snapshot, the line number, a key phrase of the message, and the "line
  // N: " prefix.
  for (auto& c : cases) {
    auto r = ParseSnapshot(c.text);
    EXPECT_FALSE(r.snapshot) << c.says;
    EXPECT_EQ(r.error.line, c.line) << c.says << ": " << SnapshotErrorText(r.error);
    EXPECT_NE(Text(r.error.message).find(c.says), std::string::npos) << SnapshotErrorText(r.error);
    // rfind from position 0 can only match at the start, so this is a starts-with test.
    EXPECT_EQ(SnapshotErrorText(r.error).rfind("line " + std::to_string(c.line) + ": ", 0), 0u);
  }
}

TEST(SnapshotRead, aFileResavedWithWindowsLineBreaksAndAByteOrderMarkStillReads) {
  std::string crlf;
  // Every '\n' becomes "\r\n", the last one too.
  for (char c : kGood) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Prefixed with the UTF-8 byte order mark; the result must equal that of the plain file.
  auto r = ParseSnapshot("\xEF\xBB\xBF" + crlf);
  ASSERT_TRUE(r.snapshot) << SnapshotErrorText(r.error);
  EXPECT_EQ(*r.snapshot, *ParseSnapshot(kGood).snapshot);
  // The leading blanks of "    Off" survive, so only the CR and the mark are stripped.
  EXPECT_EQ(r.snapshot->rows[1].value, "    Off");
}

TEST(SnapshotRead, aMissingFileIsRefusedAsAWhole) {
  auto r = ReadSnapshotFile("/nonexistent/omt/site.tsv");
  EXPECT_FALSE(r.snapshot);
  EXPECT_EQ(r.error.line, 0);
  EXPECT_NE(SnapshotErrorText(r.error).find("cannot open"), std::string::npos);
}

// Each refusal word for word, as the pane, omtctl and the session log show it.
TEST(SnapshotRead, everyRefusalReadsWordForWord) {
  // An escape for the 0x01 byte followed by 70 x's, too long to show whole: the message shows the
  // control byte as '?' and cuts the value with "...".
  const std::string longValue = "\\x01" + std::string(70, 'x');
  // kGood without its end line, then one row for each other ID from 0x0000 to 0x0fff: 4093 more
  // rows, 4096 in all.
  std::string manyRows = Replace(kGood, "end\t3\n", "");
  for (int id = 0; id <= 0x0fff; ++id) {
    // These three IDs are already rows of kGood and would be duplicates.
    if (id == 0x0101 || id == 0x0201 || id == 0x0440) continue;
    char text[8];
    // "%.4x" gives at least four lowercase hex digits, as in 0x000a; "0x0fff" and its terminator
    // fit the 8-byte buffer.
    std::snprintf(text, sizeof text, "0x%.4x", id);
    manyRows += std::string(text) + "\tRT_Info\tx\t1\t\n";
  }
  struct Case {
    std::string text;
    const char* said;
  } cases[] = {
      {"", "line 1: the file ends where the snapshot marker should be"},
      {"x\n", "line 1: not a snapshot file"},
      {Replace(kGood, "OMT snapshot\t1", "OMT snapshot\tone"), "line 1: unreadable format version \"one\""},
      {Replace(kGood, "OMT snapshot\t1", "OMT snapshot\t12"),
       "line 1: format version 12 is newer than this program reads (1)"},
      {"OMT snapshot\t1\n", "line 2: the file ends where the \"station\" line should be"},
      {Replace(kGood, "family\tGSM", "familie\tGSM"), "line 4: expected the \"family\" line"},
      {Replace(kGood, "family\tGSM", "family\tGSM\tCDMA"), "line 4: expected one value after \"family\""},
      {Replace(kGood, "family\tGSM", "family\tG\\qSM"), "line 4: bad escape in \"G\\qSM\""},
      {Replace(kGood, "station\t0000ABCD", "station\t0000ABCDE"),
       "line 2: station number \"0000ABCDE\" is not up to 8 hex digits"},
      {Replace(kGood, "station\t0000ABCD", "station\t" + longValue),
       "line 2: station number \"?xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is not up to 8 hex "
       "digits"},
      {Replace(kGood, "equipment\t1", "equipment\t256"), "line 3: equipment number \"256\" is not 0 to 255"},
      {Replace(kGood, "2026-05-01 14:03:22", "2026-13-01 14:03:22"),
       "line 6: date \"2026-13-01 14:03:22\" is not YYYY-MM-DD HH:MM:SS"},
      {Replace(kGood, "ID\tGrid\tName\tValue\tUnit\n", ""),
       "line 7: expected the column titles ID, Grid, Name, Value, Unit"},
      {kGood.substr(0, kGood.find("ID\tGrid")), "line 7: the file ends where the column titles should be"},
      {Replace(kGood, "end\t3\n", ""), "line 11: the file ends where a row or the end line should be"},
      {Replace(kGood, "end\t3", "end"), "line 11: expected the row count after \"end\""},
      {Replace(kGood, "end\t3", "end\tthree"), "line 11: unreadable row count \"three\""},
      {Replace(kGood, "end\t3", "end\t2"), "line 11: the end line counts 2 rows, the file has 3"},
      {Replace(kGood, "\t    Off\t\n", "\t    Off\n"), "line 9: expected 5 tab-separated fields, found 4"},
      {manyRows + "0x0fff\tRT_Info\tx\t1\t\n", "line 4104: more than 4096 rows"},
      {Replace(kGood, "0x0101\tWG_Info", "0x1101\tWG_Info"), "line 8: parameter ID \"0x1101\" is not 0x0000 to 0x0fff"},
      {Replace(kGood, "\tWG_Info\t", "\tWG Info\t"), "line 8: unknown grid \"WG Info\""},
      {Replace(kGood, "\t    Off\t", "\t\\x41\t"), "line 9: bad escape"},
      {Replace(kGood, "\t站点编号\t", "\t\t"), "line 8: the name is empty"},
      {Replace(kGood, "0x0201\tAlarm_Info", "0x0101\tAlarm_Info"), "line 9: 0x0101 already on line 8"},
      {Replace(kGood, "end\t3\n", "end\t3\nmore\n"), "line 12: text after the end line"},
      {Replace(kGood, "\t30\t", "\t" + std::string(16400, '3') + "\t"), "line 10: line longer than 16384 bytes"},
      {Replace(kGood, "下行衰减", "\xCF\xC2\xD0\xD0"), "line 10: not UTF-8 text"},
      {Replace(kGood, "\t30\t", "\t3\x01\t"), "line 10: control character in the line"},
      {std::string(kMaxSnapshotBytes + 1, 'x'), "larger than 4194304 bytes"},
  };
  // The full text is compared, so any change of wording fails here.
  for (auto& c : cases) {
    auto r = ParseSnapshot(c.text);
    EXPECT_FALSE(r.snapshot) << c.said;
    EXPECT_EQ(SnapshotErrorText(r.error), c.said);
  }
}

TEST(SnapshotWrite, everyRefusalReadsWordForWord) {
  struct Case {
    void (*spoil)(Snapshot&);
    const char* said;
  } cases[] = {
      {[](Snapshot& s) { s.header.station = "12345G"; }, "station number \"12345G\" is not up to 8 hex digits"},
      {[](Snapshot& s) { s.header.equipment = "256"; }, "equipment number \"256\" is not 0 to 255"},
      {[](Snapshot& s) { s.header.saved = "01.05.2026 14:03"; },
       "date \"01.05.2026 14:03\" is not YYYY-MM-DD HH:MM:SS"},
      {[](Snapshot& s) { s.header.source = "\xC4\xE3"; }, "family or source is not UTF-8 text"},
      {[](Snapshot& s) { s.rows.resize(kMaxSnapshotRows + 1, s.rows[0]); }, "more than 4096 rows"},
      {[](Snapshot& s) { s.rows[3].id = 0x1101; }, "parameter ID 0x1101 is wider than 12 bits"},
      {[](Snapshot& s) { s.rows.push_back(s.rows[0]); }, "0x0101 is listed twice"},
      {[](Snapshot& s) { s.rows[1].name.clear(); }, "0x0110 has no name"},
      {[](Snapshot& s) { s.rows[1].grid = static_cast<Grid>(99); }, "0x0110 has no grid"},
      {[](Snapshot& s) { s.rows[2].value = "\xC4\xE3"; }, "0x0201 holds text that is not UTF-8"},
      {[](Snapshot& s) { s.rows[2].value = std::string(16400, ' '); }, "0x0201 is too long for one line"},
      {[](Snapshot& s) {
         // 400 rows of a 12000-byte value make about 4.8 MB, over the 4194304-byte limit, while
         // each row stays under the 16384-byte line limit.
         s.rows.clear();
         for (uint16_t id = 0; id < 400; ++id) s.rows.push_back({id, Grid::SetInfo, "n", std::string(12000, 'v'), ""});
       },
       "larger than 4194304 bytes"},
  };
  for (auto& c : cases) {
    Snapshot s = Sample();
    c.spoil(s);
    // FormatSnapshot puts the refusal into why, and its result tests false.
    omt::Message why;
    EXPECT_FALSE(FormatSnapshot(s, &why)) << c.said;
    EXPECT_EQ(Text(why), c.said);
  }
}

TEST_F(SnapshotFile, aFileThatCannotBeReadOrWrittenSaysWhyWordForWord) {
  // A missing file: no line prefix, and the system's error text follows "cannot open: ".
  EXPECT_EQ(SnapshotErrorText(ReadSnapshotFile((dir_ / "none.tsv").string()).error),
            "cannot open: No such file or directory");
  const fs::path big = dir_ / "big.tsv";
  // One byte past kMaxSnapshotBytes.
  std::ofstream(big, std::ios::binary) << std::string(kMaxSnapshotBytes + 1, 'x');
  EXPECT_EQ(SnapshotErrorText(ReadSnapshotFile(big.string()).error), "larger than 4194304 bytes");
  // The save first creates a side file in the target's folder, so a missing folder fails at that
  // step.
  EXPECT_EQ(Text(SaveSnapshotFile((dir_ / "no" / "folder.tsv").string(), Sample())),
            "cannot create a file beside it: No such file or directory");
}
