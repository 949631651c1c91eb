// The line reader, tokenizer and ID field shared by menu files and command-index tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definitions/line_reader.h"
#include "defs_test_util.h"
#include "tests/support/fifo.h"

using namespace omt;
using namespace omt::defs;
using namespace omt::defs::test;

namespace {

// Drains the reader until Next stops returning Line. The status that stopped it goes to last, so a
// test can tell a clean EndOfFile from TooManyLines. The count is read after that final call, so
// it includes any physical lines that call consumed.
std::vector<std::string> AllLines(std::string_view text, LineReader::Status* last = nullptr, int* count = nullptr) {
  LineReader r(text);
  std::vector<std::string> out;
  std::string line;
  LineReader::Status s;
  while ((s = r.Next(line)) == LineReader::Status::Line) out.push_back(line);
  if (last) *last = s;
  if (count) *count = r.LineCount();
  return out;
}

// Collects tokens until Next returns anything other than Token, so a TooLong status ends the list
// just as end of input does. The error itself is only visible when the Tokenizer is driven
// directly.
std::vector<std::string> Tokens(std::string_view line) {
  Tokenizer t(line);
  std::vector<std::string> out;
  std::string_view tok;
  while (t.Next(tok) == Tokenizer::Status::Token) out.emplace_back(tok);
  return out;
}

}  // namespace

TEST(LineReader, blanksTabsAndCommentsAreFoldedAway) {
  int count = 0;
  // Leading blanks go, each run of tabs and blanks becomes one blank, and text from ';' onward is
  // cut, which leaves the blank that stood before it. The five physical lines are the data line,
  // the empty line, the blanks, the comment and END.
  auto lines = AllLines("  \t0x0401\t\t名称  uint1 ;注释\n\n   \n; only a comment\nEND", nullptr, &count);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "0x0401 名称 uint1 ");
  EXPECT_EQ(lines[1], "END");
  EXPECT_EQ(count, 5);  // blank and comment lines count as physical lines
}

TEST(LineReader, crLfIsOneNewlineAndALoneCrIsKept) {
  // A "\r\n" pair ends a line and the final one adds no empty line, but a "\r" on its own stays
  // inside the text.
  auto lines = AllLines("a\r\nb\rc\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], "b\rc");
}

TEST(LineReader, aZeroByteEndsTheLogicalLine) {
  // The explicit length keeps the embedded zero byte in the string. "cd" after it is dropped, yet
  // the newline still ends that physical line.
  auto lines = AllLines(std::string("ab\0cd\nef\n", 9));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ab");
  EXPECT_EQ(lines[1], "ef");
}

TEST(LineReader, aLongPhysicalLineComesBackInPiecesThatEachCount) {
  // 300 characters: a piece of 257, then the remaining 43 with the newline.
  std::string text(300, 'x');
  text += "\nEND\n";
  int count = 0;
  // The first piece consumes 257 bytes but keeps only kLogicalChars of them. The count of 3 is the
  // two pieces plus END.
  auto lines = AllLines(text, nullptr, &count);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), LineReader::kLogicalChars);  // a piece keeps at most 255 characters
  EXPECT_EQ(lines[1], std::string(300 - 257, 'x'));
  EXPECT_EQ(lines[2], "END");
  EXPECT_EQ(count, 3);
}

TEST(LineReader, exactly257CharactersLeaveTheNewlineAsAnEmptyPiece) {
  std::string text(257, 'y');
  text += "\nEND";
  int count = 0;
  // 257 'y' bytes fill one piece exactly, so the newline is read alone as an empty logical line
  // and folded away. Only two lines come back, but three are counted.
  auto lines = AllLines(text, nullptr, &count);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "END");
  EXPECT_EQ(count, 3);  // the lone newline is a physical line of its own
}

TEST(LineReader, the2000thPhysicalLineIsAnError) {
  std::string ok;
  // 1999 physical lines is the most a reader accepts.
  for (int i = 0; i < 1999; ++i) ok += "x\n";
  LineReader::Status last;
  int count = 0;
  EXPECT_EQ(AllLines(ok, &last, &count).size(), 1999u);
  EXPECT_EQ(last, LineReader::Status::EndOfFile);
  EXPECT_EQ(count, 1999);

  std::string over = ok + "\n";  // a blank 2000th line counts too
  // The count reaches 2000 even though the reader stops with TooManyLines.
  AllLines(over, &last, &count);
  EXPECT_EQ(last, LineReader::Status::TooManyLines);
  EXPECT_EQ(count, 2000);
}

TEST(LineReader, readsAFileAndReportsAMissingOne) {
  ScratchDir dir;
  // CRLF endings, a comment line, and a last line with no newline: all three count as physical
  // lines.
  WriteFile(dir / "t.txt", "one\r\n;c\r\ntwo");
  auto r = LineReader::Open(dir / "t.txt");
  ASSERT_TRUE(r.has_value());
  std::string line;
  ASSERT_EQ(r->Next(line), LineReader::Status::Line);
  EXPECT_EQ(line, "one");
  ASSERT_EQ(r->Next(line), LineReader::Status::Line);
  EXPECT_EQ(line, "two");
  EXPECT_EQ(r->Next(line), LineReader::Status::EndOfFile);
  EXPECT_EQ(r->LineCount(), 3);
  r->ResetLineCount();
  EXPECT_EQ(r->LineCount(), 0);
  EXPECT_FALSE(LineReader::Open(dir / "missing.txt").has_value());
}

TEST(Tokenizer, blankAndCommaSeparateAndEachConsumesOneDelimiter) {
  // A comma works like a blank, and a trailing comma adds no empty token. In "a, b" the comma ends
  // "a" and the blank then ends an empty token.
  EXPECT_EQ(Tokens("0x0401 名称 uint1"), (std::vector<std::string>{"0x0401", "名称", "uint1"}));
  EXPECT_EQ(Tokens("0x0401,名称,uint1,"), (std::vector<std::string>{"0x0401", "名称", "uint1"}));
  EXPECT_EQ(Tokens("a, b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(Tokens("").empty());
}

TEST(Tokenizer, aTokenOf200BytesIsAnError) {
  std::string_view tok;
  // 199 bytes is the longest token accepted. t200 has no delimiter, so it reaches 200 bytes and
  // Next reports TooLong.
  std::string t199 = std::string(199, 'a') + " x", t200(200, 'a');
  Tokenizer ok(t199);
  EXPECT_EQ(ok.Next(tok), Tokenizer::Status::Token);
  EXPECT_EQ(tok.size(), 199u);
  Tokenizer bad(t200);
  EXPECT_EQ(bad.Next(tok), Tokenizer::Status::TooLong);
}

TEST(IdField, sixOrThirteenCharactersWithHexDigitsInEitherCase) {
  auto one = ParseIdField("0x04aF");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->first, 0x04AF);
  EXPECT_FALSE(one->range);
  // The range form is 13 characters: two six-character IDs joined by '~'.
  auto range = ParseIdField("0x0501~0x0503");
  ASSERT_TRUE(range);
  EXPECT_TRUE(range->range);
  EXPECT_EQ(range->first, 0x0501);
  EXPECT_EQ(range->last, 0x0503);
  // The two characters before the digits are not checked, as in the original.
  ASSERT_TRUE(ParseIdField("ab0401"));
  EXPECT_EQ(ParseIdField("ab0401")->first, 0x0401);

  // These are rejected: five or seven characters, a non-hex digit, '-' in place of '~', a bad
  // digit in the second half of a range, and empty input.
  EXPECT_FALSE(ParseIdField("0x401"));
  EXPECT_FALSE(ParseIdField("0x04011"));
  EXPECT_FALSE(ParseIdField("0x04G1"));
  EXPECT_FALSE(ParseIdField("0x0501-0x0503"));
  EXPECT_FALSE(ParseIdField("0x0501~0x05z3"));
  EXPECT_FALSE(ParseIdField(""));
}

TEST(LineReader, aFileSavedAsUtf8IsToldFromGbkAndPlainAscii) {
  const std::string utf8 = "0x0002 厂商代码 uint1\n0x0101 站点编号 uint4\n";
  struct Case {
    const char* what;
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"UTF-8", utf8, true},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + utf8, true},
      {"GBK", G(utf8), false},
      {"ASCII only", "0x0002 Maker uint1\n", false},
      {"UTF-8 cut inside a character", utf8.substr(0, 9), false},
      {"a lone continuation byte", "0x0002 \x80 uint1\n", false},
  };
  // Every line is drained before LooksLikeUtf8 is asked. A byte order mark still counts as UTF-8,
  // while pure ASCII, a truncated sequence and a stray continuation byte all answer false.
  for (const auto& c : cases) {
    LineReader r(c.bytes);
    std::string line;
    while (r.Next(line) == LineReader::Status::Line) {
    }
    EXPECT_EQ(r.LooksLikeUtf8(), c.utf8) << c.what;
  }
}

TEST(LineReader, aFifoOrAFolderInPlaceOfAFileIsNotOpenedAndNeverWaitedOn) {
  ScratchDir dir;
  const std::string fifo = (dir / "EG_menu.txt").string();
  // A named pipe sits where the menu file would be. The scratch folder itself is the second path,
  // and both must be refused.
  ASSERT_TRUE(omt::testing::MakeFifo(fifo));
  for (const std::string& path : {fifo, dir.path().string()}) {
    bool opened = true;
    // Opening a FIFO for reading can block until a writer appears, so the helper checks that Open
    // returns with no other end present.
    EXPECT_TRUE(omt::testing::ReturnsWithoutTheOtherEnd(fifo, [&] { opened = LineReader::Open(path).has_value(); }))
        << path;
    EXPECT_FALSE(opened) << path;
  }
}
