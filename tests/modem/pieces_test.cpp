// The link's pieces on their own: the line reader, the message text, the send slots.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "modem/codec/sms_text.h"
#include "modem/line_reader.h"
#include "protocol/codec/send_slots.h"

using namespace omt;
using namespace omt::modem;

namespace {

// Hands out one scripted chunk per read, then nothing.
class ScriptPort : public platform::BytePort {
 public:
  // Each Read hands out at most one chunk; a chunk longer than the asked size is split and its
  // rest put back in front.
  std::deque<std::string> chunks;
  // The size asked for by each Read, scripted or not.
  std::vector<size_t> readSizes;
  // Counts only purges of the receive side.
  int purges = 0;
  void SetTimeouts(int, int) override {}
  int Read(uint8_t* buf, size_t max) override {
    readSizes.push_back(max);
    if (chunks.empty()) return 0;
    std::string c = chunks.front();
    chunks.pop_front();
    if (c.size() > max) {
      chunks.push_front(c.substr(max));
      c.resize(max);
    }
    std::copy(c.begin(), c.end(), buf);
    return static_cast<int>(c.size());
  }
  bool Write(std::span<const uint8_t>) override { return true; }
  void Purge(bool, bool receive) override { purges += receive ? 1 : 0; }
};

// A LineReader on the scripted port that records each pause it asks for and each line it passes to
// the pane.
struct Reader {
  ScriptPort port;
  std::vector<int> sleeps;
  std::vector<std::string> pane;
  LineReader reader{port, [this](int ms) { sleeps.push_back(ms); },
                    [this](const std::string& l) { pane.push_back(l); }};
  // Polls n times and gives the lines that came.
  std::vector<std::string> Poll(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i)
      if (auto l = reader.Poll()) lines.push_back(*l);
    return lines;
  }
};

TEST(LineReader, linesEndAtCrOrLf_emptyLinesAreSkipped_andEveryLineGoesToThePane) {
  Reader r;
  // "AB" ends at CR and the following line ends give empty lines that are skipped. "C" waits for
  // "D\n", "E" ends at the CR of the last chunk, and "F" never gets a line end. Polls that
  // complete no line give nothing, so six polls yield three lines.
  r.port.chunks = {"AB\r\n\r\nC", "D\nE", "\rF"};
  EXPECT_EQ(r.Poll(6), (std::vector<std::string>{"AB", "CD", "E"}));
  EXPECT_EQ(r.pane, (std::vector<std::string>{"AB", "CD", "E"}));
  // TakePartial gives the unfinished text and clears it, so the second call is empty.
  EXPECT_EQ(r.reader.TakePartial(), "F");
  EXPECT_EQ(r.reader.TakePartial(), "");
}

TEST(LineReader, aLineIsCutAfterIts201stCharacter) {
  Reader r;
  // 250 characters cut after the 201st: 201, then the remaining 49 at the line end.
  r.port.chunks = {std::string(250, 'x') + "\r\n"};
  const auto lines = r.Poll(10);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(201, 'x'));
  EXPECT_EQ(lines[1], std::string(49, 'x'));
}

TEST(LineReader, readsEightyBytesAfterAPause_andUsesLeftoverLinesWithoutReading) {
  Reader r;
  r.port.chunks = {"OK\r\n+CMGS: 5\r\n"};
  // A poll pauses 20 ms, then asks for 80 bytes; both lines come in that one read.
  EXPECT_EQ(r.Poll(1), std::vector<std::string>{"OK"});
  // The second line is left over from the first read and comes without a pause or read.
  EXPECT_EQ(r.Poll(1), std::vector<std::string>{"+CMGS: 5"});
  EXPECT_EQ(r.port.readSizes, std::vector<size_t>{80});
  EXPECT_EQ(r.sleeps, std::vector<int>{20});
  // With no line left the reader pauses and reads again, and gets nothing.
  EXPECT_TRUE(r.Poll(1).empty());
  EXPECT_EQ(r.port.readSizes.size(), 2u);
  EXPECT_EQ(r.sleeps, (std::vector<int>{20, 20}));
}

TEST(LineReader, aLinePutBackComesFirst_andPurgeKeepsWhatWasAlreadyRead) {
  Reader r;
  r.port.chunks = {"A\r\nB\r\n"};
  EXPECT_EQ(r.Poll(1), std::vector<std::string>{"A"});
  r.reader.PutBack("+CMT: x");
  // PurgeInput purges the port, but "B", already read into the reader, is kept.
  r.reader.PurgeInput();
  EXPECT_EQ(r.port.purges, 1);
  // A put-back line comes before anything the reader already holds.
  EXPECT_EQ(r.Poll(2), (std::vector<std::string>{"+CMT: x", "B"}));
}

TEST(MessageText, aTenByteSlotIsSentAsEighteenUpperCaseDigitsBetweenBangs) {
  const uint8_t slot[10] = {0x7E, 0xAB, 0xcd, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0x0f};
  // The first byte (the 0x7E start flag) becomes the opening bang; the other nine bytes give 18
  // digits. With length 1 only the bangs remain.
  EXPECT_EQ(EncodeSlotText(slot, 10), "!ABCDEF01234567890F!");
  EXPECT_EQ(EncodeSlotText(slot, 1), "!!");
}

struct DecodeCase {
  const char* text;
  TextVerdict verdict;
  std::vector<uint8_t> bytes;
};

TEST(MessageText, decodesEitherCase_andRefusesWhatIsNotAClosedPairOfDigits) {
  // Text after the closing bang is ignored. A missing close is Unclosed even with an odd digit
  // count, while a closed odd count, a non-hex digit or a space is BadDigit. Text that does not
  // start with '!' is NotPacket.
  const DecodeCase cases[] = {
      {"!0aFf!", TextVerdict::Ok, {0x0A, 0xFF}},
      {"!0AfF!tail", TextVerdict::Ok, {0x0A, 0xFF}},
      {"!!", TextVerdict::Ok, {}},
      {"!0A", TextVerdict::Unclosed, {}},
      {"!0A0", TextVerdict::Unclosed, {}},
      {"!0A0!", TextVerdict::BadDigit, {}},
      {"!0G!", TextVerdict::BadDigit, {}},
      {"!0 1!", TextVerdict::BadDigit, {}},
      {"0A!", TextVerdict::NotPacket, {}},
      {"", TextVerdict::NotPacket, {}},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(DecodeMessageText(c.text, bytes), c.verdict) << c.text;
    if (c.verdict == TextVerdict::Ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

TEST(MessageText, senderNumbers) {
  // The sender is the first quoted field; without quotes it is empty.
  EXPECT_EQ(CmtSender("+CMT: \"+8613800138000\",,\"24/05/01,00:00:05+32\""), "+8613800138000");
  EXPECT_EQ(CmtSender("+CMT: 13800138000"), "");
  struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"13800138000", "13800138000", true},
      {"+8613800138000", "13800138000", true},
      {"008613800138000", "+86 138-0013-8000", true},
      {"13800138001", "13800138000", false},
      {"8000", "13800138000", false},
      {"", "", false},
      {"1234", "1234", true},
      {"13800138000", "", false},
  };
  for (auto& c : cases) EXPECT_EQ(SameNumber(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(SendSlots, twentyQueuedPackets_refuseTheTwentyFirst_aFreedSlotIsTakenFirst) {
  codec::SlotTable t;
  const uint8_t p[3] = {0x7E, 1, 2};
  // Twenty slots, each taking a packet; the 21st is refused.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(t.Queue(p, 3)) << i;
  EXPECT_FALSE(t.Queue(p, 3));
  EXPECT_EQ(t.MarkedCount(), 20u);
  t.Free(7);
  const uint8_t q[2] = {0x7E, 9};
  // Slot 7 is the only free one, so the new packet must land there.
  EXPECT_TRUE(t.Queue(q, 2));
  std::vector<uint8_t> got;
  ASSERT_TRUE(t.Read(7, got));
  EXPECT_EQ(got, (std::vector<uint8_t>{0x7E, 9}));
  t.FreeAll();
  EXPECT_EQ(t.MarkedCount(), 0u);
  // FreeAll empties every slot, so a read of 7 finds nothing.
  EXPECT_FALSE(t.Read(7, got));
}

TEST(SendSlots, onlyPacketsThatFitASlotAreTaken) {
  codec::SlotTable t;
  std::vector<uint8_t> p(141, 0x11);
  // Lengths from 1 to 140 are taken; 141 and 0 are refused.
  EXPECT_FALSE(t.Queue(p.data(), 141));
  EXPECT_FALSE(t.Queue(p.data(), 0));
  EXPECT_TRUE(t.Queue(p.data(), 140));
  std::vector<uint8_t> got;
  ASSERT_TRUE(t.Read(0, got));
  EXPECT_EQ(got.size(), 140u);
}

TEST(SendSlots, aPacketNotSentWithin65535PollsIsDropped) {
  codec::SlotTable t;
  const uint8_t p[2] = {0x7E, 1};
  ASSERT_TRUE(t.Queue(p, 2));
  // After 65534 count-downs the packet is still marked; the 65535th drops it.
  for (int i = 0; i < 65534; ++i) t.CountDown();
  EXPECT_EQ(t.Mark(0), 1);
  t.CountDown();
  EXPECT_EQ(t.MarkedCount(), 0u);
  t.CountDown();
  // Further count-downs leave a freed slot at 0.
  EXPECT_EQ(t.Mark(0), 0);
}

// Writers on two threads, the link's side on a third: every packet arrives whole and once.
TEST(SendSlots, packetsPublishedOnOtherThreadsArriveWholeAndOnce) {
  codec::SlotTable t;
  constexpr int kPerWriter = 2000;
  std::atomic<bool> writing{true};
  auto writer = [&](uint8_t tag) {
    for (int i = 0; i < kPerWriter; ++i) {
      uint8_t p[40];
      p[0] = 0x7E;
      p[1] = tag;
      p[2] = static_cast<uint8_t>(i);
      p[3] = static_cast<uint8_t>(i >> 8);
      // Every byte after the four-byte header is derived from tag, index and position, so the
      // reader can check each one.
      for (size_t k = 4; k < sizeof p; ++k) p[k] = static_cast<uint8_t>(tag + i + k);
      while (!t.Queue(p, 4 + static_cast<size_t>(i % 36))) std::this_thread::yield();
    }
  };
  // How often each writer's packet index was seen; every entry must end at exactly 1.
  std::vector<int> seen[2] = {std::vector<int>(kPerWriter), std::vector<int>(kPerWriter)};
  bool intact = true;
  std::thread link([&] {
    std::vector<uint8_t> got;
    size_t i = 0;
    // Keeps sweeping until the writers are done and every slot is free, so nothing queued is left
    // unread.
    while (writing || t.MarkedCount() > 0) {
      if (t.Read(i, got)) {
        // Byte 1 is the writer's tag; bytes 2 and 3 hold the index low byte first.
        const int tag = got[1], n = got[2] | got[3] << 8;
        // The length must be 4 + n % 36, as the writer chose.
        if (tag > 1 || n >= kPerWriter || got.size() != 4 + static_cast<size_t>(n % 36)) {
          intact = false;
        } else {
          ++seen[tag][n];
          for (size_t k = 4; k < got.size(); ++k) intact &= got[k] == static_cast<uint8_t>(tag + n + k);
        }
        // Freeing the slot lets the waiting writers go on.
        t.Free(i);
      }
      // Visits the slots round-robin over all kSlotCount.
      i = (i + 1) % codec::kSlotCount;
    }
  });
  std::thread a(writer, 0), b(writer, 1);
  a.join();
  b.join();
  // Cleared only after both writers have joined, so the link's last sweeps still see their final
  // packets.
  writing = false;
  link.join();
  EXPECT_TRUE(intact);
  for (auto& s : seen)
    for (int n = 0; n < kPerWriter; ++n) ASSERT_EQ(s[n], 1) << n;
}

}  // namespace
