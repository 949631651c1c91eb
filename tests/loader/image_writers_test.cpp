// Writing images: the shipped demo files are the generator's output, and every one of them goes
// out as binary and as HEX and comes back through the open to the same image; the factory save
// keeps its length rule and never leaves half a file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "console/texts.h"
#include "loader/arm_page.h"
#include "loader/data_src/sample_firmware.h"
#include "loader/image_writers.h"
#include "loader_test_util.h"
#include "protocol/codec/crc16.h"

using namespace omt;
using namespace omt::loader;
using namespace omt::loader::test;
namespace fs = std::filesystem;

namespace {

// Every OpenImageFile call gets this same local time, so an open does not depend on the clock of
// the run.
const platform::LocalTime kNow{2024, 5, 17, 9, 8, 7, 5};

// A failed open records a failure with the open's message but still returns the image, so the
// caller's later checks run and fail on their own.
std::unique_ptr<FirmwareImage> Open(const std::string& path) {
  auto image = std::make_unique<FirmwareImage>();
  OpenOutcome o = OpenImageFile(*image, path, kNow);
  EXPECT_TRUE(o.ok) << console::Text(o.message);
  return image;
}

// The table is compared as raw memory over sizeof a.table, so every byte of it must match, not
// only the records in use.
void ExpectSameImage(const FirmwareImage& a, const FirmwareImage& b, const std::string& what) {
  EXPECT_TRUE(a.bytes == b.bytes) << what;
  EXPECT_TRUE(a.blockUsed == b.blockUsed) << what;
  EXPECT_EQ(a.chip, b.chip) << what;
  EXPECT_EQ(std::memcmp(a.table.data(), b.table.data(), sizeof a.table), 0) << what;
}

// Temporary files of the writers start with a dot.
std::vector<std::string> TempLeftovers(const fs::path& folder) {
  // Only the folder's direct entries are scanned; files inside subfolders are not seen.
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().front() == '.') names.push_back(e.path().filename().string());
  return names;
}

}  // namespace

TEST(DemoImages, shippedFilesAreTheGeneratorsOutput) {
  // Six files: the three sample chips, each as .Hex and .Bin. Each must match the generator's
  // bytes both in the source data folder and in the copy under OMT_BIN_DIR.
  auto files = samples::MakeSampleFirmware();
  ASSERT_EQ(files.size(), 6u);
  for (auto& f : files) {
    EXPECT_TRUE(ReadFile(Shipped(f.name)) == f.bytes) << f.name << ": run loader/data_src/make_data.sh";
    // The build puts them beside the programs, where the tests run and a newcomer looks.
    EXPECT_TRUE(ReadFile(fs::path(OMT_BIN_DIR) / "firmware" / f.name) == f.bytes) << f.name << " beside the programs";
  }
}

TEST(DemoImages, hexAndBinaryFormOfEachChipOpenAlike) {
  for (const char* chip : kSampleChips) {
    auto hex = Open(Shipped(std::string("demo-") + chip + ".Hex").string());
    auto bin = Open(Shipped(std::string("demo-") + chip + ".Bin").string());
    ExpectSameImage(*hex, *bin, chip);
    // The stored seal must equal CRC16 over kSealedLength bytes starting at the first block copy.
    EXPECT_EQ(hex->StoredSeal(), codec::Crc16(&hex->bytes[kBlockCopyAt], kSealedLength)) << chip << ": sealed";
    EXPECT_GT(hex->UsedBlockCount(), 50u);
    EXPECT_LT(hex->UsedBlockCount(), 400u) << chip << ": some blocks are left empty";
    // Every listed item ID must be found in the opened image's table.
    for (uint16_t id : {0x0101, 0x0102, 0x0111, 0x0120, 0x01A0, 0x01A1, 0x0401, 0x0440, 0x0441, 0x04B4, 0x04B5, 0x04F0,
                        0x04F1, 0x04FB, 0x04FE, 0x04FF, 0x0AF1})
      EXPECT_GE(hex->FindItem(static_cast<uint16_t>(id)), 0) << chip << " item " << id;
  }
}

// omtctl image FILE --bin OUT / --hex OUT: each form reopens to the image it came from.
TEST(ImageWriters, everySampleRoundTripsThroughBothForms) {
  ScratchDir dir;
  for (const char* chip : kSampleChips) {
    for (const char* ext : {".Hex", ".Bin"}) {
      const std::string name = std::string("demo-") + chip + ext;
      auto original = Open(Shipped(name).string());
      // Both forms are written for each of the six shipped files and opened again; after the loop
      // no dot-named temporary file may remain in the scratch folder.
      const std::string bin = (dir / (name + ".out.bin")).string(), hex = (dir / (name + ".out.hex")).string();
      ASSERT_TRUE(WriteBinaryFile(*original, bin));
      ASSERT_TRUE(WriteHexFile(*original, hex));
      // 32-byte header plus the 131,072-byte image.
      EXPECT_EQ(fs::file_size(bin), 131104u);
      ExpectSameImage(*Open(bin), *original, name + " via binary");
      ExpectSameImage(*Open(hex), *original, name + " via HEX");
    }
  }
  EXPECT_TRUE(TempLeftovers(dir.path()).empty());
}

TEST(ImageWriters, hexFormHasSixteenBytesALineAndAddressRecords) {
  auto image = Open(Shipped("demo-LPC2366.Bin").string());
  std::istringstream text(EncodeHexFile(*image));
  std::string line, last;
  int data = 0, segments = 0;
  while (std::getline(text, line)) {
    // Every line must end in CR before the LF that getline removes, so the form written uses CR LF
    // line ends.
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    // Characters 7 and 8 hold the record type: "00" is data, "04" an address record.
    if (line.substr(7, 2) == "00") {
      EXPECT_EQ(line.size(), 43u) << line;
      ++data;
    } else if (line.substr(7, 2) == "04") {
      // The address records start ":02000004000", leaving a single value digit for the 64 KB
      // segment.
      EXPECT_EQ(line.substr(0, 12), ":02000004000") << line;
      ++segments;
    }
    last = line;
  }
  EXPECT_EQ(last, ":00000001FF");
  EXPECT_EQ(segments, 2) << "the image has data in both 64 KB segments";
  // Each used block gives 256 / 16 = 16 data lines, and empty blocks give none.
  EXPECT_EQ(static_cast<size_t>(data), image->UsedBlockCount() * 16);
}

// The 64 KB chip's top blocks go back to the top of the 128 KB, where the open expects them.
TEST(ImageWriters, smallChipHexKeepsTheFilesBlockPlaces) {
  auto image = Open(Shipped("demo-LPC2134.Hex").string());
  ASSERT_TRUE(image->blockUsed[253] && image->blockUsed[255]);
  ASSERT_FALSE(image->blockUsed[509] || image->blockUsed[511]);
  auto reread = std::make_unique<FirmwareImage>();
  ASSERT_TRUE(ReadHexText(EncodeHexFile(*image), *reread).ok());
  EXPECT_TRUE(reread->blockUsed[509] && reread->blockUsed[511]);
  EXPECT_FALSE(reread->blockUsed[253] || reread->blockUsed[255]);
  EXPECT_EQ(std::memcmp(&reread->bytes[0x1FD00], &image->bytes[0xFD00], 0x300), 0);
}

TEST(ImageWriters, binaryHeaderStartsWithTheCheckWord) {
  auto image = Open(Shipped("demo-LPC2136.Hex").string());
  image->SetTextItem(0x0004, "PATCHED");  // the file holds the image as it stands
  std::string file = EncodeBinaryFile(*image);
  uint32_t check = ImageCheck(image->bytes.data(), kImageSize);
  // The first four bytes are the check word of the image as patched, least significant byte first;
  // from byte 32 the file is the image itself.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<uint8_t>(file[static_cast<size_t>(i)]), uint8_t(check >> (8 * i)));
  EXPECT_EQ(file.substr(32), std::string(reinterpret_cast<const char*>(image->bytes.data()), kImageSize));
}

TEST(ImageWriters, writersRefuseAPlaceTheyCannotWrite) {
  ScratchDir dir;
  auto image = Open(Shipped("demo-LPC2136.Bin").string());
  fs::create_directories(dir / "taken" / "inner");
  // A folder already holding the target name makes the write fail, and the folder and its contents
  // are left in place.
  EXPECT_FALSE(WriteBinaryFile(*image, (dir / "taken").string())) << "a folder of that name";
  EXPECT_TRUE(fs::is_directory(dir / "taken" / "inner"));
  EXPECT_FALSE(WriteHexFile(*image, (dir / "no" / "such" / "folder.hex").string()));
  EXPECT_TRUE(TempLeftovers(dir.path()).empty());
}

TEST(SaveImage, lengthRuleAndNoHalfFiles) {
  ScratchDir dir;
  const std::string target = (dir / kDefaultSaveFile).string();
  FirmwareImage none;
  // With no image nothing is written, and no file appears at the target.
  EXPECT_EQ(SaveImage(none, target, "20000"), SaveStatus::NoImage);
  EXPECT_FALSE(fs::exists(target));

  auto image = Open(Shipped("demo-LPC2366.Hex").string());
  image->SetItemAllCopies(0x04FC, 99);  // a patch made before the save is in the file
  const std::string all(reinterpret_cast<const char*>(image->bytes.data()), kImageSize);

  struct Case {
    const char* length;
    SaveStatus status;
    // The cases run in order on one file, so each refusal expects the 0x1000 bytes left by the
    // "01000" save before it.
    size_t written;  // bytes in the file afterwards (the previous file stays on a refusal)
  } cases[] = {
      {"20000", SaveStatus::Saved, 0x20000},    {"01000", SaveStatus::Saved, 0x1000},
      {"20001", SaveStatus::TooLong, 0x1000},   {"99999", SaveStatus::TooLong, 0x1000},
      {"2000_", SaveStatus::BadLength, 0x1000}, {"", SaveStatus::BadLength, 0x1000},
      {"1A000", SaveStatus::BadLength, 0x1000}, {"200000", SaveStatus::BadLength, 0x1000},
      {"00000", SaveStatus::Saved, 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(SaveImage(*image, target, c.length), c.status) << c.length;
    EXPECT_EQ(ReadFile(target), all.substr(0, c.written)) << c.length;
  }
  EXPECT_TRUE(TempLeftovers(dir.path()).empty());
  // A target inside a missing folder gives WriteFailed.
  EXPECT_EQ(SaveImage(*image, (dir / "missing" / "RomFile.bin").string(), "20000"), SaveStatus::WriteFailed);
}

TEST(SaveImage, lengthDigitsAreReadAsHexadecimal) {
  // The digits are hexadecimal, so "20000" is 131,072, the whole image, and "12" is 18.
  EXPECT_EQ(SaveLength("20000"), 0x20000);
  EXPECT_EQ(SaveLength("10000"), 0x10000);
  EXPECT_EQ(SaveLength("00100"), 0x100);
  EXPECT_EQ(SaveLength("12"), 0x12);
  EXPECT_EQ(SaveLength("-1"), -1);
}
