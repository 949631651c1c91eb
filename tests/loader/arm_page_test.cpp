// The page's side of an open: the sequence on a chosen path, the default-configuration listing,
// the summary for the command line, filling the fields and the checks when a field is left.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "console/texts.h"
#include "loader/arm_page.h"
#include "loader_test_util.h"

using namespace omt;
using namespace omt::loader;
using namespace omt::loader::test;

namespace {

// A fixed clock handed to every open in this file, so anything the open derives from the current
// time is the same on every run and can be compared with the fixture files.
const platform::LocalTime kNow{2024, 5, 17, 9, 8, 7, 5};

// Renders each message in the current console language and ends every line, the last one included,
// with a newline; an empty vector gives an empty string.
std::string Joined(const std::vector<Message>& lines) {
  std::string t;
  for (auto& l : lines) t += console::Text(l) + "\n";
  return t;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains the searched
  // text is not rescanned: replacing "@PATH@" with "/x/@PATH@" substitutes once and stops.
  for (size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size()) text.replace(p, from.size(), to);
  return text;
}

}  // namespace

// Each sample chip has one fixture listing shared by its .Hex and .Bin demo files. After @PATH@ is
// replaced with the real path, both formats must give exactly the same listing.
TEST(ArmPage, listingOfEachSampleMatchesItsExpectedFile) {
  for (const char* chip : kSampleChips) {
    std::string expected = ReadFile(defs::test::Source(std::string("tests/loader/fixtures/listing-") + chip + ".txt"));
    // An empty read means the fixture is missing or blank; stopping here avoids a confusing diff
    // against an empty expectation.
    ASSERT_FALSE(expected.empty()) << chip;
    for (const char* ext : {".Hex", ".Bin"}) {
      const std::string path = Shipped(std::string("demo-") + chip + ext).string();
      auto image = std::make_unique<FirmwareImage>();
      OpenOutcome o = OpenImageFile(*image, path, kNow);
      ASSERT_TRUE(o.ok) << console::Text(o.message);
      EXPECT_EQ(console::Text(o.message), "打开文件" + path + " OK.");
      EXPECT_EQ(o.kind, ext == std::string(".Hex") ? FileKind::Hex : FileKind::Binary);
      EXPECT_EQ(image->path, path);
      EXPECT_STREQ(image->Chip()->name, chip);
      EXPECT_EQ(Joined(o.listing), Replace(expected, "@PATH@", path)) << path;
    }
  }
}

TEST(ArmPage, jsonSummaryOfASample) {
  const std::string path = Shipped("demo-LPC2134.Hex").string();
  auto image = std::make_unique<FirmwareImage>();
  ASSERT_TRUE(OpenImageFile(*image, path, kNow).ok);
  // Numeric items appear as JSON numbers and text items as strings, keyed by the item number in
  // four hex digits.
  EXPECT_EQ(ImageJson(*image),
            "{\"path\": \"" + path +
                "\", \"chip\": \"LPC2134\", \"part_id\": \"0x0002ff12\", \"blocks\": 104, \"items\": {"
                "\"0x0002\": 33, \"0x0004\": \"光纤直放站-GSM\", \"0x0005\": \"YD2134-0001\", "
                "\"0x000a\": \"V1.17 LPC2134\", \"0x04fc\": 60, \"0x04fd\": 65, \"0x0afe\": 73}}");
}

TEST(ArmPage, jsonEscapesTextItems) {
  auto image = SmallImage();
  ASSERT_TRUE(ValidateAndPrepare(*image));
  image->path = "C:\\dir\\\"a\".bin";
  image->SetTextItem(0x0004, "a\"b\\c\x01");
  std::string json = ImageJson(*image);
  EXPECT_NE(json.find("\"path\": \"C:\\\\dir\\\\\\\"a\\\".bin\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"0x0004\": \"a\\\"b\\\\c\\u0001\""), std::string::npos) << json;
}

// Every failure names the full path and leaves no usable image, even after an earlier success.
TEST(ArmPage, failedOpensLeaveNoImage) {
  ScratchDir dir;
  // Declared after the scratch directory, so it is destroyed first and the old working directory
  // is back before the scratch directory goes away.
  KeepWorkingDirectory keep;
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  const std::string full = dir.path().string();
  WriteFile(dir / "only_end.HEX", kEnd + "\n");
  WriteFile(dir / "short.bin", std::string(131103, '\xFF'));
  WriteFile(dir / "bad_line.hex", "\n\n:0000\n");

  struct Case {
    std::string name, line;
  } cases[] = {
      {"missing.Hex", full + "/missing.Hex 打开错误!"},
      {"only_end.HEX", full + "/only_end.HEX 文件错误"},
      {"short.bin", full + "/short.bin 文件长度不正确"},
      {"bad_line.hex", full + "/bad_line.hex 文件 3 行错误!"},
      {".", full + "/. 打开错误!"},
  };
  // Every case opens this good file first, which shows that a failure also clears what an earlier
  // success had loaded.
  const std::string good = Shipped("demo-LPC2136.Bin").string();
  for (auto& c : cases) {
    auto image = std::make_unique<FirmwareImage>();
    ASSERT_TRUE(OpenImageFile(*image, good, kNow).ok);
    // The relative name resolves inside the scratch directory, yet the message quotes it joined to
    // the full directory path.
    OpenOutcome o = OpenImageFile(*image, c.name, kNow);  // relative: quoted in full
    EXPECT_FALSE(o.ok) << c.name;
    EXPECT_EQ(console::Text(o.message), c.line);
    EXPECT_TRUE(o.listing.empty()) << c.name;
    // A chip index of -1 means no chip is selected.
    EXPECT_EQ(image->chip, -1) << c.name;
    EXPECT_EQ(image->FindItem(0x0002), -1) << c.name << ": the old table is gone";
    EXPECT_EQ(image->path, good) << c.name << ": the last successful path is kept";
  }
}

// Only the last extension counts, compared without regard to case; anything other than .hex is
// Binary, including a bare name "HEX" that has no dot.
TEST(ArmPage, kindFollowsTheExtensionInAnyCase) {
  EXPECT_EQ(KindOfFile("/a/b.HEX"), FileKind::Hex);
  EXPECT_EQ(KindOfFile("/a/b.hex"), FileKind::Hex);
  EXPECT_EQ(KindOfFile("b.Hex"), FileKind::Hex);
  EXPECT_EQ(KindOfFile("/a/b.Bin"), FileKind::Binary);
  EXPECT_EQ(KindOfFile("/a/b.hex.bin"), FileKind::Binary);
  EXPECT_EQ(KindOfFile("/a/hex"), FileKind::Binary);
  EXPECT_EQ(KindOfFile("HEX"), FileKind::Binary);
}

TEST(ArmPage, batteryThresholdAsVolts) {
  struct Case {
    uint8_t tenths;
    const char* text;
  } cases[] = {{0, "0.0V"}, {5, "0.5V"}, {73, "7.3V"}, {85, "8.5V"}, {99, "9.9V"}, {100, "----"}, {255, "----"}};
  // Thresholds are held in tenths of a volt, so 73 shows as 7.3V; values of 100 and above show as
  // dashes, as checked at 100 and at the byte maximum 255.
  for (auto& c : cases) EXPECT_EQ(BatteryText(c.tenths), c.text) << int(c.tenths);
}

TEST(ArmPage, listingInTheEnglishWindowLinesUpItsEnglishLabels) {
  const std::string path = Shipped("demo-LPC2366.Hex").string();
  auto image = std::make_unique<FirmwareImage>();
  const OpenOutcome o = OpenImageFile(*image, path, kNow);
  ASSERT_GE(o.listing.size(), 5u);
  // Listing entries are messages rendered when displayed, so switching the language after the open
  // changes their text; Chinese is restored straight after rendering so later tests see it.
  console::SetLanguage(console::Language::English);
  const std::string open = console::Text(o.listing[1]), cpu = console::Text(o.listing[4]);
  console::SetLanguage(console::Language::Chinese);
  // English labels are padded to 20 columns: "Open file:" has 10 characters plus 10 spaces, and
  // "CPU" has 3 plus 17.
  EXPECT_EQ(open, "Open file:" + std::string(10, ' ') + path);
  EXPECT_EQ(cpu, "CPU" + std::string(17, ' ') + "LPC2366");
}

TEST(ArmPage, workingDirectoryComesBack) {
  ScratchDir dir;
  const auto before = std::filesystem::current_path();
  {
    KeepWorkingDirectory keep;
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    EXPECT_EQ(std::filesystem::current_path(), dir.path());
  }
  EXPECT_EQ(std::filesystem::current_path(), before);
}
