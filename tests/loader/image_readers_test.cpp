// The HEX and binary readers on small inputs: every way a file is taken or refused, with the line
// the refusal names and the bytes and flags a success leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/texts.h"
#include "loader/image_readers.h"
#include "loader_test_util.h"

using namespace omt::loader;
using namespace omt::loader::test;

namespace {

// Each line gets `end` after it, the last one included, so Lines({"a", "b"}, "\r\n") gives
// "a\r\nb\r\n" and a text built here always closes its final line.
std::string Lines(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string t;
  for (auto& l : lines) t += l + end;
  return t;
}

// Each char goes through unsigned char before std::tolower, because passing a negative char value
// to tolower is undefined.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Counts up from `first` and wraps modulo 256, so Bytes(3, 0xFE) gives FE FF 00; Bytes(16, 0)
// gives 00 through 0F.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// One row of the HEX table. On a refusal only `status` and `line` are checked; on a success only
// `at` and `blocks` are.
struct HexCase {
  const char* what;
  std::string text;
  ReadStatus status;
  int line;                                    // for LineError and TooManyLines
  std::vector<std::pair<size_t, uint8_t>> at;  // image bytes after a success
  std::set<size_t> blocks;                     // exactly the flagged blocks after a success
};

// Both HEX tests read this one table, so the whole-text read and the byte-by-byte feed see the
// same inputs.
std::vector<HexCase> HexCases() {
  // The length is colon 1 + count 2 + address 4 + type 2 + data 32 + checksum 2 = 43; with its
  // line feed the line is 44 characters, the longest the cases below accept.
  const std::string d16 = Data(0x0100, Bytes(16, 0xA0));  // 43 characters
  return {
      {"end record alone", kEnd + "\n", ReadStatus::Ok, 0, {{0, 0xFF}, {0x1FFFF, 0xFF}}, {}},
      {"end record with trailing text; later lines unread",
       Lines({Data(0, {1}), kEnd + "this is not a record", ":zz", "garbage"}),
       ReadStatus::Ok,
       0,
       {{0, 1}},
       {0}},
      {"end record with trailing text past 44 characters",
       Lines({kEnd + std::string(33, 'x')}),
       ReadStatus::LineError,
       1,
       {},
       {}},
      {"end record in lower case", Lines({Data(0, {1}), ":00000001ff"}), ReadStatus::Ok, 0, {{0, 1}}, {0}},
      {"end record at the end of the file without a line feed",
       Data(0, {1}) + "\n" + kEnd,
       ReadStatus::Ok,
       0,
       {{0, 1}},
       {0}},
      {"empty lines are skipped but counted",
       Lines({"", Data(0, {1}), "", "", "nonsense"}),
       ReadStatus::LineError,
       5,
       {},
       {}},
      {"CR LF line ends", Lines({"", Data(0x10, {7}), "", kEnd}, "\r\n"), ReadStatus::Ok, 0, {{0x10, 7}}, {0}},
      {"a lone CR stays in the line", Lines({Data(0, {1}) + "\r\r"}, "\n"), ReadStatus::LineError, 1, {}, {}},
      {"44 characters: 16 data bytes", Lines({d16, kEnd}), ReadStatus::Ok, 0, {{0x100, 0xA0}, {0x10F, 0xAF}}, {1}},
      {"45 characters with a good record in them", Lines({d16 + " ", kEnd}), ReadStatus::LineError, 1, {}, {}},
      {"17 data bytes", Lines({Data(0x0100, Bytes(17, 0)), kEnd}), ReadStatus::LineError, 1, {}, {}},
      {"an endless line", std::string(100000, 'A'), ReadStatus::LineError, 1, {}, {}},
      {"address value 1",
       Lines({Segment(1), Data(0x0000, {5, 6}), kEnd}),
       ReadStatus::Ok,
       0,
       {{0x10000, 5}, {0x10001, 6}, {0x0000, 0xFF}},
       {256}},
      {"address value 3 is taken as 1",
       Lines({Segment(3), Data(0xFFFF, {9}), kEnd}),
       ReadStatus::Ok,
       0,
       {{0x1FFFF, 9}},
       {511}},
      {"address value 0 after 1",
       Lines({Segment(1), Segment(0), Data(0x0000, {5}), kEnd}),
       ReadStatus::Ok,
       0,
       {{0x0000, 5}},
       {0}},
      {"address value 2, then a data byte",
       Lines({Segment(2), Data(0x0000, {5}), kEnd}),
       ReadStatus::LineError,
       2,
       {},
       {}},
      {"address value 2, then an empty data record",
       Lines({Segment(2), Data(0x0000, {}), kEnd}),
       ReadStatus::Ok,
       0,
       {},
       {}},
      {"address value 4", Lines({Segment(4), kEnd}), ReadStatus::LineError, 1, {}, {}},
      {"address value above 0x000F", Lines({Rec(0x04, 0, {0x00, 0x10}), kEnd}), ReadStatus::LineError, 1, {}, {}},
      {"address record with a high first byte",
       Lines({Rec(0x04, 0, {0x01, 0x00}), kEnd}),
       ReadStatus::LineError,
       1,
       {},
       {}},
      {"last byte at 0x1FFFF",
       Lines({Segment(1), Data(0xFFF0, Bytes(16, 0)), kEnd}),
       ReadStatus::Ok,
       0,
       {{0x1FFFF, 15}},
       {511}},
      {"data beyond 0x1FFFF", Lines({Segment(1), Data(0xFFF1, Bytes(16, 0)), kEnd}), ReadStatus::LineError, 2, {}, {}},
      {"data across a block boundary",
       Lines({Data(0x01FE, {1, 2, 3}), kEnd}),
       ReadStatus::Ok,
       0,
       {{0x1FE, 1}, {0x200, 3}},
       {1, 2}},
      {"missing end record", Lines({Data(0, {1}), Data(1, {2})}), ReadStatus::LineError, 2, {}, {}},
      {"missing end record after empty lines", Lines({Data(0, {1}), "", ""}), ReadStatus::LineError, 3, {}, {}},
      {"empty file", "", ReadStatus::LineError, 0, {}, {}},
      {"bad checksum", Lines({Data(0, {1}).substr(0, 11) + "FF", kEnd}), ReadStatus::LineError, 1, {}, {}},
      {"lower-case digits",
       Lines({Lower(Data(0x0010, {0x01, 0xAB, 0xCD, 0xEF})), kEnd}),
       ReadStatus::Ok,
       0,
       {{0x10, 0x01}, {0x13, 0xEF}},
       {0}},
      {"not a hexadecimal digit", Lines({":0100000G01FE", kEnd}), ReadStatus::LineError, 1, {}, {}},
      {"an odd number of digits", Lines({":01000000010FE", kEnd}), ReadStatus::LineError, 1, {}, {}},
      {"a stray digit at the end", Lines({Data(0, {1}) + "0", kEnd}), ReadStatus::LineError, 1, {}, {}},
      {"shorter than 11 characters", Lines({":00000001", kEnd}), ReadStatus::LineError, 1, {}, {}},
      {"no colon", Lines({" " + Data(0, {1}).substr(1), kEnd}), ReadStatus::LineError, 1, {}, {}},
      {"byte count larger than the data", Lines({":0200000001FD", kEnd}), ReadStatus::LineError, 1, {}, {}},
      {"byte count smaller than the data", Lines({":010000000102FC", kEnd}), ReadStatus::LineError, 1, {}, {}},
      {"start address records are skipped",
       Lines({Rec(0x05, 0, {0, 0, 1, 0}), Rec(0x03, 0, {0, 0, 1, 0}), Data(0, {1}), kEnd}),
       ReadStatus::Ok,
       0,
       {{0, 1}},
       {0}},
      {"segment address record", Lines({Rec(0x02, 0, {0x10, 0x00}), kEnd}), ReadStatus::LineError, 1, {}, {}},
      {"unknown record type", Lines({Rec(0x06, 0, {1}), kEnd}), ReadStatus::LineError, 1, {}, {}},
      {"another end record form",
       Lines({Data(0, {1}), Rec(0x01, 0x0010, {}), "garbage"}),
       ReadStatus::Ok,
       0,
       {{0, 1}},
       {0}},
  };
}

}  // namespace

// The cases imply 256-byte blocks: 0x0100 lands in block 1, 0x01FE in block 1 and 0x0200 in block
// 2, 0x10000 in block 256, and 0x1FFFF in block 511.
TEST(HexReader, smallTextsAreTakenOrRefusedWithTheirLine) {
  for (const HexCase& c : HexCases()) {
    // A fresh image for every case, so flags or bytes from one case cannot leak into the next.
    auto image = std::make_unique<FirmwareImage>();
    ReadResult r = ReadHexText(c.text, *image);
    EXPECT_EQ(r.status, c.status) << c.what;
    // A refused text is judged only by its status and the line it names; whatever bytes it wrote
    // before the refusal are not checked here.
    if (c.status != ReadStatus::Ok) {
      EXPECT_EQ(r.line, c.line) << c.what;
      continue;
    }
    // Only the listed offsets are checked. "end record alone" expects 0xFF at 0 and at 0x1FFFF, so
    // an image that no record touches reads 0xFF.
    for (auto [offset, value] : c.at) EXPECT_EQ(image->bytes[offset], value) << c.what << " at " << offset;
    // The flagged set is compared whole, so a block flagged by mistake fails the case just as a
    // missing flag does.
    std::set<size_t> flagged;
    for (size_t b = 0; b < kBlockCount; ++b)
      if (image->blockUsed[b]) flagged.insert(b);
    EXPECT_EQ(flagged, c.blocks) << c.what;
  }
}

// The reader gives the same verdict however the file arrives, even one byte at a time with CR LF
// pairs split between pieces.
TEST(HexReader, piecesGiveTheSameResultAsTheWhole) {
  for (const HexCase& c : HexCases()) {
    std::string text = c.text;
    // A "\r" goes in before every line feed, and p then steps past the new CR LF pair. A text that
    // already used CR LF becomes CR CR LF; that is harmless, because the expected verdict comes
    // from reading this same changed text whole, not from c.status.
    for (size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p += 2) text.insert(p, "\r");
    auto whole = std::make_unique<FirmwareImage>();
    auto pieces = std::make_unique<FirmwareImage>();
    ReadResult w = ReadHexText(text, *whole);
    HexReader reader(*pieces);
    // One byte per Feed call. Feeding stops at the first status other than NeedMore, because that
    // verdict is final.
    for (char ch : text)
      if (reader.Feed(std::string_view(&ch, 1)) != HexReader::Status::NeedMore) break;
    // Finish is called even when feeding stopped early. The checks below compare the state it
    // leaves with the whole-text result.
    reader.Finish();
    EXPECT_EQ(reader.status() == HexReader::Status::Done, w.ok()) << c.what;
    EXPECT_EQ(reader.status() == HexReader::Status::TooManyLines, w.status == ReadStatus::TooManyLines) << c.what;
    if (!w.ok()) {
      // The fed reader's line count must name the same line as the whole read, but only when the
      // whole read refused the text.
      EXPECT_EQ(reader.LineCount(), w.line) << c.what;
    }
    // Images and flags are compared for refusals too, so both readers must write the same bytes
    // before the refusing line.
    EXPECT_TRUE(whole->bytes == pieces->bytes && whole->blockUsed == pieces->blockUsed) << c.what;
  }
}

TEST(HexReader, lineLimitIsTwentyThousand) {
  auto image = std::make_unique<FirmwareImage>();
  const std::string line = Data(0, {1}) + "\n";
  std::string text;
  // Every copy writes the same byte at address 0, so only the line count grows.
  for (int i = 0; i < 19999; ++i) text += line;
  EXPECT_TRUE(ReadHexText(text + kEnd + "\n", *image).ok()) << "19,999 records and the end record";

  // The image from the first read is reused; only the status and the line are checked.
  ReadResult r = ReadHexText(text + line + kEnd + "\n", *image);
  EXPECT_EQ(r.status, ReadStatus::TooManyLines);
  EXPECT_EQ(r.line, 20000);
  // The message for TooManyLines is the path followed by a fixed text, with no line number in it.
  EXPECT_EQ(omt::console::Text(FailureMessage("/d/a.Hex", r)), "/d/a.Hex 文件行太多");

  // Empty lines count towards the limit too, so a file of nothing but line feeds ends early.
  r = ReadHexText(std::string(50000, '\n'), *image);
  EXPECT_EQ(r.status, ReadStatus::TooManyLines);
  EXPECT_EQ(r.line, 20000);
}

// The verdict on a file that never ends a line, or never ends, comes from its first piece.
TEST(HexReader, endlessInputIsRefusedFromItsFirstPiece) {
  auto image = std::make_unique<FirmwareImage>();
  HexReader endless(*image);
  EXPECT_EQ(endless.Feed(std::string(4096, '0')), HexReader::Status::LineError);
  EXPECT_EQ(endless.LineCount(), 1);

  HexReader blank(*image);
  HexReader::Status s = HexReader::Status::NeedMore;
  int pieces = 0;
  while (s == HexReader::Status::NeedMore && pieces < 1000) s = blank.Feed(std::string(4096, '\n')), ++pieces;
  EXPECT_EQ(s, HexReader::Status::TooManyLines);
  EXPECT_EQ(pieces, 5);
}

TEST(HexReader, hugeFileIsRefusedAfterItsFirstLines) {
  ScratchDir dir;
  auto path = (dir / "big.Hex").string();
  WriteFile(path, Lines({Data(0, {1}), Data(1, {2})}));
  ASSERT_EQ(::truncate(path.c_str(), 200L * 1024 * 1024), 0);  // zeros from line 3 on
  auto image = std::make_unique<FirmwareImage>();
  ReadResult r = ReadHexFile(path, *image);
  EXPECT_EQ(r.status, ReadStatus::LineError);
  EXPECT_EQ(r.line, 3);
}

// A missing path, a folder and a FIFO with no writer all give CannotOpen, for the HEX reader and,
// for the FIFO, also for the binary reader.
TEST(HexReader, filesThatCannotBeRead) {
  ScratchDir dir;
  auto image = std::make_unique<FirmwareImage>();
  EXPECT_EQ(ReadHexFile((dir / "missing.Hex").string(), *image).status, ReadStatus::CannotOpen);
  EXPECT_EQ(ReadHexFile(dir.path().string(), *image).status, ReadStatus::CannotOpen) << "a folder";
  auto fifo = (dir / "fifo.Hex").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadHexFile(fifo, *image).status, ReadStatus::CannotOpen) << "a FIFO neither blocks nor is read";
  EXPECT_EQ(ReadBinaryFile(fifo, *image).status, ReadStatus::CannotOpen);
}

namespace {

// A 32-byte header of 0x55 whose first four bytes are `check`, least significant byte first, then
// the image. For example, check 0x00012345 gives header bytes 45 23 01 00 55 …; with a full image
// the file is 32 + 131,072 = 131,104 bytes.
std::string BinaryFileOf(const std::vector<uint8_t>& image, uint32_t check) {
  std::string f(32, '\x55');
  for (int i = 0; i < 4; ++i) f[static_cast<size_t>(i)] = static_cast<char>(check >> (8 * i));
  f.append(image.begin(), image.end());
  return f;
}

}  // namespace

TEST(BinaryReader, lengthCheckWordAndFlags) {
  std::vector<uint8_t> bytes(kImageSize, 0xFF);
  bytes[0] = 0x12;
  // Apart from these three bytes the image is all 0xFF. The checks below expect exactly blocks 0,
  // 1 and 511 to be flagged, and the all-0xFF image of the huge-file test expects none.
  bytes[0x1FF] = 0xFE;  // block 1
  bytes[0x1FFFF] = 0;   // block 511
  const uint32_t check = ImageCheck(bytes.data(), bytes.size());
  // A check word above 0xFFFF makes the 16-bit-masked case below a different word from the real
  // one; otherwise that case would pass as good.
  ASSERT_GT(check, 0xFFFFu) << "the fixture should need all 32 bits";
  const std::string good = BinaryFileOf(bytes, check);
  ASSERT_EQ(good.size(), 131104u);

  ScratchDir dir;
  struct Case {
    const char* what;
    std::string file;
    ReadStatus status;
  } cases[] = {
      {"header and image", good, ReadStatus::Ok},
      {"one byte short", good.substr(0, 131103), ReadStatus::WrongLength},
      {"header only", good.substr(0, 32), ReadStatus::WrongLength},
      {"shorter than the header", good.substr(0, 10), ReadStatus::WrongLength},
      {"extra bytes after the image", good + std::string(5000, '\0'), ReadStatus::Ok},
      {"check word masked to 16 bits", BinaryFileOf(bytes, check & 0xFFFF), ReadStatus::FileError},
      {"image byte changed", BinaryFileOf(bytes, check ^ 1), ReadStatus::FileError},
  };
  // Every case overwrites the same path. The file reader and the in-memory reader must give the
  // same status, and on success the same flags.
  for (auto& c : cases) {
    auto path = (dir / "image.bin").string();
    WriteFile(path, c.file);
    auto fromFile = std::make_unique<FirmwareImage>();
    auto fromBytes = std::make_unique<FirmwareImage>();
    EXPECT_EQ(ReadBinaryFile(path, *fromFile).status, c.status) << c.what;
    EXPECT_EQ(ReadBinaryBytes(c.file, *fromBytes).status, c.status) << c.what;
    if (c.status != ReadStatus::Ok) continue;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), fromFile->bytes.begin())) << c.what;
    EXPECT_EQ(fromFile->UsedBlockCount(), 3u) << c.what;
    EXPECT_TRUE(fromFile->blockUsed[0] && fromFile->blockUsed[1] && fromFile->blockUsed[511]) << c.what;
    EXPECT_TRUE(fromBytes->blockUsed == fromFile->blockUsed) << c.what;
  }
}

// The file is grown to 200 MiB after a valid header and an all-0xFF image. It is still taken, and
// with every byte 0xFF no block is flagged.
TEST(BinaryReader, hugeFileReadsOnlyHeaderAndImage) {
  std::vector<uint8_t> bytes(kImageSize, 0xFF);
  ScratchDir dir;
  auto path = (dir / "big.bin").string();
  WriteFile(path, BinaryFileOf(bytes, ImageCheck(bytes.data(), bytes.size())));
  ASSERT_EQ(::truncate(path.c_str(), 200L * 1024 * 1024), 0);
  auto image = std::make_unique<FirmwareImage>();
  EXPECT_EQ(ReadBinaryFile(path, *image).status, ReadStatus::Ok);
  EXPECT_EQ(image->UsedBlockCount(), 0u);
}

// Only the LineError text carries a number, the line the refusal names. The other statuses give
// the path followed by a fixed text.
TEST(FailureLines, eachFailureHasItsText) {
  const std::string p = "/home/op/固件/a.Hex";
  auto line = [&p](ReadResult r) { return omt::console::Text(FailureMessage(p, r)); };
  EXPECT_EQ(line({ReadStatus::CannotOpen}), p + " 打开错误!");
  EXPECT_EQ(line({ReadStatus::LineError, 17}), p + " 文件 17 行错误!");
  EXPECT_EQ(line({ReadStatus::TooManyLines, 20000}), p + " 文件行太多");
  EXPECT_EQ(line({ReadStatus::WrongLength}), p + " 文件长度不正确");
  EXPECT_EQ(line({ReadStatus::FileError}), p + " 文件错误");
}
