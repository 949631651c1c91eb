/*
 * Tests IniFile, which parses INI text with case-insensitive section and key lookup, reads
 * strings, integers and booleans with fallbacks, and writes changes while keeping each untouched
 * line byte for byte. Text is GBK on disk and UTF-8 in memory. Load and Save work on paths, and
 * Save replaces the file by writing beside it and renaming. The settings-location helpers choose
 * which paths the program and the demo read and write. Fixture tests get a fresh temporary folder
 * each.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ini.h"

using omt::platform::ChooseSettingsLocation;
using omt::platform::IniFile;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Spit(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named by process id and test name so runs and tests do not share files.
    dir_ = fs::temp_directory_path() / ("omt_ini_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

}  // namespace

TEST(Ini, readsSectionsAndKeysWithoutRegardToCaseAndTrimsValues) {
  IniFile f;
  // CRLF breaks, a padded value and a quoted one: blanks around an unquoted value are trimmed, and
  // quotes are removed but keep the blanks inside.
  f.Parse("[Form]\r\nTabIndex = 2 \r\n[STATIONID]\r\ncurrent=  1234ABCD\r\n[Quoted]\r\nA=\" x \"\r\n");
  EXPECT_EQ(f.ReadInteger("form", "tabindex", 0), 2);
  EXPECT_EQ(f.ReadString("StationID", "Current", "FFFFFFFF"), "1234ABCD");
  EXPECT_EQ(f.ReadString("quoted", "a", ""), " x ");
  EXPECT_EQ(f.ReadString("Form", "Missing", "dflt"), "dflt");
  EXPECT_EQ(f.ReadString("Nowhere", "TabIndex", "dflt"), "dflt");
}

TEST(Ini, integersAndBooleansFallBackToTheDefaultWhenUnreadable) {
  struct Case {
    const char* value;
    int asInt;    // read with default 7
    bool asBool;  // read with default true
  } cases[] = {
      {"12", 12, true},
      {"-3", -3, true},
      {"0", 0, false},
      {"0x1F", 31, true},
      {"", 7, true},
      {"12abc", 7, true},
      {"abc", 7, true},
      {"1.5", 7, true},
      {"99999999999", 7, true},
      {"-2147483648", -2147483648, true},
      {" 1 ", 1, true},
      {"+4", 4, true},
  };
  // Each value is parsed alone. Integers accept a sign, a 0x hex form and surrounding blanks, and
  // -2147483648 still fits. Anything else, such as "1.5" or the out-of-range 99999999999, gives
  // the default 7; among these values the boolean reads false only for "0".
  for (auto& c : cases) {
    IniFile f;
    f.Parse(std::string("[S]\nK=") + c.value + "\n");
    EXPECT_EQ(f.ReadInteger("S", "K", 7), c.asInt) << '"' << c.value << '"';
    EXPECT_EQ(f.ReadBool("S", "K", true), c.asBool) << '"' << c.value << '"';
  }
  // With nothing parsed, the default comes back either way.
  IniFile none;
  EXPECT_FALSE(none.ReadBool("S", "K", false));
  EXPECT_TRUE(none.ReadBool("S", "K", true));
}

TEST(Ini, firstOfDuplicateSectionsAndKeysWinsAndKeysBeforeAnySectionAreIgnored) {
  IniFile f;
  // "K=stray" comes before any section and is never found; [S] and [s] name the same section, and
  // the first K of the first one wins.
  f.Parse("K=stray\n[S]\nK=first\nK=second\n[s]\nK=other\n");
  EXPECT_EQ(f.ReadString("S", "K", ""), "first");
  // The write replaces that first K in place; the stray line, the second K and the [s] section
  // stay as they were.
  f.WriteString("S", "K", "new");
  EXPECT_EQ(f.Bytes(), "K=stray\n[S]\nK=new\nK=second\n[s]\nK=other\n");
}

TEST(Ini, gbkOnDiskIsUtf8InMemoryBothWays) {
  IniFile f;
  // "新宋体" in GBK; the section name's second character ends in 0x5D (']').
  const std::string gbkValue = "\xD0\xC2\xCB\xCE\xCC\xE5";
  const std::string gbkSection = "\xB2\xE2\xB5\x5D";  // a name whose trail byte looks like ']'
  f.Parse("[" + gbkSection + "]\r\nName=" + gbkValue + "\r\n");
  // Looking up some other UTF-8 name must find nothing.
  EXPECT_EQ(f.ReadString("\xE6\xB5\x8B\xE5\x8C\x9D", "Name", ""), "");  // no false match
  ASSERT_EQ(f.SectionNames().size(), 1u);
  // The section name is taken as the parser converted it, then used to read the value back as
  // UTF-8.
  const std::string section = f.SectionNames()[0];
  EXPECT_EQ(f.ReadString(section, "Name", ""), "新宋体");
  f.WriteString("Phone", "Report", "终端号码");
  // Written in UTF-8, stored as GBK with the file's CRLF break.
  EXPECT_NE(f.Bytes().find("Report=\xD6\xD5\xB6\xCB\xBA\xC5\xC2\xEB\r\n"), std::string::npos);
}

TEST(Ini, writingKeepsEveryOtherLineByteForByte) {
  const std::string original =
      "; written by hand\r\n"
      "[Other Tool]\r\n"
      "Colour = blue ; not ours\r\n"
      "\r\n"
      "[form]\r\n"
      "TABINDEX=1\r\n"
      "Extra=kept\r\n"
      "\r\n"
      "[Tail]\r\n"
      "Z=1\r\n";
  IniFile f;
  f.Parse(original);
  f.WriteInteger("Form", "TabIndex", 4);         // replaced in place, spelled as in the file
  f.WriteString("Form", "NewKey", "v");          // after the section's last key, before its blank line
  f.WriteBool("Product SN", "RenewData", true);  // new section at the end
  // The new section gets a blank line before it; comments, other sections and spacing around '='
  // are untouched.
  EXPECT_EQ(f.Bytes(),
            "; written by hand\r\n"
            "[Other Tool]\r\n"
            "Colour = blue ; not ours\r\n"
            "\r\n"
            "[form]\r\n"
            "TABINDEX=4\r\n"
            "Extra=kept\r\n"
            "NewKey=v\r\n"
            "\r\n"
            "[Tail]\r\n"
            "Z=1\r\n"
            "\r\n"
            "[Product SN]\r\n"
            "RenewData=1\r\n");
}

TEST(Ini, valuesReadBackExactlyAsWritten) {
  // Edge blanks, quotes, '=', ';' and non-ASCII text: whatever the writer stores must survive the
  // reader's trimming and quote removal.
  const char* values[] = {"", " 3", "20 ", "  ", "\"quoted\"", "'x'", "a\"b", "7E 01 02", "=x=", "中文 ", ";semi"};
  IniFile f;
  // The first pass creates the key; the second loop overwrites that same key and parses each
  // result afresh.
  for (const char* v : values) f.WriteString("232S", "0", v);
  for (const char* v : values) {
    f.WriteString("232S", "0", v);
    IniFile g;
    g.Parse(f.Bytes());
    EXPECT_EQ(g.ReadString("232S", "0", "?"), v) << '"' << v << '"';
  }
  // A CR LF inside a value comes back as two spaces, keeping the entry on one line.
  f.WriteString("232S", "1", "two\r\nlines");
  IniFile g;
  g.Parse(f.Bytes());
  EXPECT_EQ(g.ReadString("232S", "1", ""), "two  lines");
  // The section is found though spelled in lower case here.
  EXPECT_EQ(g.KeyNames("232s"), (std::vector<std::string>{"0", "1"}));
}

TEST(Ini, fileWithoutFinalLineBreakOrWithUnixBreaksKeepsItsStyle) {
  IniFile f;
  f.Parse("[A]\nx=1");
  f.WriteString("A", "y", "2");
  // The new line takes the file's LF style, and the last line, which had no break, gets one first.
  EXPECT_EQ(f.Bytes(), "[A]\nx=1\ny=2\n");
  f.Parse("[A]\nx=1");
  // Parse replaces the earlier content; untouched text comes back byte for byte, still without a
  // final break.
  EXPECT_EQ(f.Bytes(), "[A]\nx=1");
}

TEST_F(IniFileTest, missingFileLoadsEmptyAndAFolderDoesNotLoad) {
  IniFile f;
  // An absent file loads as empty and counts as success, while a folder at the path makes Load
  // fail.
  EXPECT_TRUE(f.Load((dir_ / "absent.INI").string()));
  EXPECT_TRUE(f.SectionNames().empty());
  EXPECT_FALSE(f.Load(dir_.string()));
}

TEST_F(IniFileTest, saveReplacesTheFileByRenameAndLeavesNoTemporaryFile) {
  const fs::path p = dir_ / "omt.INI";
  Spit(p, "[Form]\r\nTabIndex=0\r\n");
  ::chmod(p.c_str(), 0640);
  struct stat before;
  ASSERT_EQ(::stat(p.c_str(), &before), 0);

  IniFile f;
  ASSERT_TRUE(f.Load(p.string()));
  f.WriteInteger("Form", "TabIndex", 5);
  ASSERT_TRUE(f.Save(p.string()));

  struct stat after;
  ASSERT_EQ(::stat(p.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the name: written beside, renamed
  EXPECT_EQ(after.st_mode & 0777, 0640u);
  EXPECT_EQ(Slurp(p), "[Form]\r\nTabIndex=5\r\n");
  // Only the target is left, so no temporary file remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, saveIntoAMissingFolderFailsAndCreateParentFoldersMakesIt) {
  const fs::path p = dir_ / "a" / "b" / "omt.INI";
  IniFile f;
  f.WriteString("S", "K", "v");
  // Save creates no folders; CreateParentFolders makes a/b first.
  EXPECT_FALSE(f.Save(p.string()));
  ASSERT_TRUE(omt::platform::CreateParentFolders(p.string()));
  EXPECT_TRUE(f.Save(p.string()));
  // A file created from nothing uses CRLF breaks.
  EXPECT_EQ(Slurp(p), "[S]\r\nK=v\r\n");
}

// A process killed halfway through writing (here by the file-size limit) leaves the old file.
TEST_F(IniFileTest, crashWhileWritingLeavesTheOldFileWhole) {
  const fs::path p = dir_ / "omt.INI";
  const std::string old = "[StationID]\r\nCurrent=12345678\r\n";
  Spit(p, old);
  IniFile f;
  ASSERT_TRUE(f.Load(p.string()));
  // 200 keys of 40 bytes push the text past 4096 bytes, twice the 2048-byte limit below, so the
  // write cannot finish.
  for (int i = 0; i < 200; ++i) f.WriteString("232S", std::to_string(i), std::string(40, 'x'));
  ASSERT_GT(f.Bytes().size(), 4096u);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto killedMidway = [&] {
    // With SIGXFSZ at its default action, the child is killed when the write passes 2048 bytes.
    rlimit lim{2048, 2048};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    f.Save(p.string());
    std::_Exit(0);
  };
  EXPECT_EXIT(killedMidway(), ::testing::KilledBySignal(SIGXFSZ), "");
  // The killed save must leave the original bytes under the name.
  EXPECT_EQ(Slurp(p), old);

  // With the signal ignored the write fails instead: reported, old file kept, temporary removed.
  auto failedWrite = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{2048, 2048};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    bool saved = f.Save(p.string());
    auto files = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
    // Exit 0 only when Save reported failure and the folder holds at most two entries.
    std::_Exit(!saved && files <= 2 ? 0 : 1);
  };
  EXPECT_EXIT(failedWrite(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Slurp(p), old);
}

// The demo's file sits where the real one is written and is the only one it reads or writes.
TEST(SettingsLocation, theDemoHasAFileOfItsOwnBesideTheRealOne) {
  // "-demo" goes before the extension of the write path, or at the end when there is none; in
  // "/x.y/omt" the dot in the folder name is not taken as an extension, and the read path plays no
  // part.
  struct Case {
    omt::platform::SettingsLocation real;
    std::string demo;
  } cases[] = {
      {{"/home/u/omt/omt.INI", "/home/u/omt/omt.INI"}, "/home/u/omt/omt-demo.INI"},
      {{"/opt/omt/omt.INI", "/home/u/.config/omt/omt.INI"}, "/home/u/.config/omt/omt-demo.INI"},
      {{"/x.y/omt", "/x.y/omt"}, "/x.y/omt-demo"},
  };
  for (const auto& c : cases) {
    const auto demo = omt::platform::DemoSettingsLocation(c.real);
    EXPECT_EQ(demo.readPath, c.demo);
    EXPECT_EQ(demo.writePath, c.demo);
  }
}

TEST(SettingsLocation, besideTheProgramUnlessItsFolderIsReadOnly) {
  auto none = [](const std::string&) { return false; };
  auto besideOnly = [](const std::string& p) { return p == "/opt/omt/omt.INI"; };
  auto both = [](const std::string&) { return true; };

  // With the flag true the file sits beside the program, its name the program path with the
  // extension swapped for .INI: /x/omt.exe gives /x/omt.INI.
  auto l = ChooseSettingsLocation("/home/u/omt/omt", true, "", "/home/u", none);
  EXPECT_EQ(l.readPath, "/home/u/omt/omt.INI");
  EXPECT_EQ(l.writePath, "/home/u/omt/omt.INI");
  EXPECT_EQ(ChooseSettingsLocation("/x/omt.exe", true, "", "", none).writePath, "/x/omt.INI");
  EXPECT_EQ(ChooseSettingsLocation("/omtctl", true, "", "", none).writePath, "/omtctl.INI");

  // With the flag false and a base folder given, both paths go under base/omt/.
  l = ChooseSettingsLocation("/opt/omt/omt", false, "/cfg", "/home/u", none);
  EXPECT_EQ(l.readPath, "/cfg/omt/omt.INI");
  EXPECT_EQ(l.writePath, "/cfg/omt/omt.INI");
  // With no base, the write path is under the home's .config/omt; the predicate accepting the file
  // beside the program makes that the read path.
  l = ChooseSettingsLocation("/opt/omt/omt", false, "", "/home/u", besideOnly);
  EXPECT_EQ(l.readPath, "/opt/omt/omt.INI");  // an installed file seeds the first run
  EXPECT_EQ(l.writePath, "/home/u/.config/omt/omt.INI");
  l = ChooseSettingsLocation("/opt/omt/omt", false, "", "/home/u", both);
  // When the predicate accepts both candidates, the home file is read.
  EXPECT_EQ(l.readPath, "/home/u/.config/omt/omt.INI");
}
