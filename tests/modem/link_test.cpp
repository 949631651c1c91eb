// The SMS link against the modem stand-in, on a virtual clock.
#include <gtest/gtest.h>

#include "modem/codec/sms_text.h"
#include "protocol/link.h"
#include "tests/modem/rig.h"

using namespace omt;
using namespace omt::modem;
using namespace omt::modem::test;

// This only compiles if both names are constant expressions; each comparison is of a value with
// itself.
static_assert(LinkStopped == LinkStopped && LinkSms == LinkSms);

namespace {

// Counts occurrences of part in s, overlaps included, because each search resumes one character
// past the last hit: Count("aaa", "aa") is 2. An empty part matches at every position, so it gives
// s.size() + 1.
size_t Count(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

// Upper-case hex of the bytes from index from to the end, so callers can skip a packet's start
// flag: {0x7E, 0x01, 0xAB} from 1 gives "01AB". A from at or past the end gives "".
std::string Hex(const Bytes& b, size_t from) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = from; i < b.size(); ++i) {
    // The high nibble first, then the low one, two digits per byte.
    s.push_back(kDigits[b[i] >> 4]);
    s.push_back(kDigits[b[i] & 15]);
  }
  return s;
}

// After a good set-up the link runs for 2000 ms of virtual time and ends stopped.
TEST(ModemSetUp, goodModem_commandsInOrderThenRunningUntilStopped) {
  Rig rig;
  rig.runAfterSetUpMs = 2000;
  rig.Run();

  EXPECT_EQ(rig.modem.Commands(), kSetUpCommands);
  // ESC first: it ends a message text a modem may still be waiting for, and is nothing otherwise.
  std::string wire = "\x1B";
  // The whole wire must be exactly one ESC and then each set-up command ended by CR LF, with
  // nothing else written between them.
  for (auto& c : kSetUpCommands) wire += c + "\r\n";
  EXPECT_EQ(rig.line.written, wire);
  ASSERT_FALSE(rig.pane.empty());
  EXPECT_EQ(rig.pane.front(), "短信Modem初始化");
  EXPECT_EQ(rig.PaneCount("短信Modem初始化结束"), 1u);
  // Echo is still on when ATE0 is written, so its own echo comes back once.
  EXPECT_EQ(rig.PaneCount("ATE0"), 2u) << "the command and its echo";
  EXPECT_GE(rig.PaneCount("OK"), 6u) << "every modem line reaches the pane";
  EXPECT_EQ(rig.PaneCount("+CPIN: READY"), 1u);
  // Commands go to the pane as sent traffic, the modem's lines as received; the link's own
  // words are events.
  ASSERT_FALSE(rig.traffic.empty());
  EXPECT_EQ(rig.traffic.front(), std::pair(std::string("ATE0"), TrafficKind::Sent));
  EXPECT_EQ(rig.traffic[1], std::pair(std::string("ATE0"), TrafficKind::Received)) << "the echo";
  // Every pane line except the opening and closing set-up lines is also recorded as traffic.
  EXPECT_EQ(rig.traffic.size(), rig.pane.size() - 2) << "all but the two set-up lines";
  // Echo off from here on: what starts with AT was written, the rest was read.
  for (size_t i = 2; i < rig.traffic.size(); ++i)
    EXPECT_EQ(rig.traffic[i].second == TrafficKind::Sent, rig.traffic[i].first.rfind("AT", 0) == 0)
        << rig.traffic[i].first;
  // A finished set-up shows the report buttons once, leaves the baud selector unset and limits
  // packets to the SMS length.
  EXPECT_EQ(rig.reportButtons, 1);
  EXPECT_EQ(rig.baudSelector, -1);
  EXPECT_EQ(rig.maxPacketLength.load(), kSmsMaxPacketLength);
  EXPECT_EQ(rig.linkMode.load(), LinkStopped);
  EXPECT_FALSE(rig.link.Active());
  EXPECT_TRUE(rig.modem.TextMode());
  EXPECT_FALSE(rig.modem.EchoOn());
  // Reads are 80 bytes at a time once the link polls.
  for (int n : rig.line.readSizes) EXPECT_EQ(n, 80);
}

// A modem (or a bridge in front of it) that answers the moment a command is written: the answer
// is not emptied away with what came before the command.
TEST(ModemSetUp, aModemThatAnswersAtOnce_isSetUp) {
  // With both delays at zero, the echo and answer arrive as soon as each command is written.
  sim::ModemSim::Options o;
  o.echoDelayMs = 0;
  o.answerDelayMs = 0;
  Rig rig(o);
  rig.runAfterSetUpMs = 2000;
  rig.Run();
  EXPECT_EQ(rig.modem.Commands(), kSetUpCommands);
  EXPECT_EQ(rig.PaneCount("短信Modem初始化结束"), 1u);
}

// unanswered is how many ATE0 commands the modem ignores, deaf makes it answer nothing at all, and
// setUp is the outcome expected.
struct Ate0Case {
  int unanswered;
  bool deaf;
  bool setUp;
};
void PrintTo(const Ate0Case& c, std::ostream* os) {
  *os << (c.deaf ? "deaf modem" : "unanswered " + std::to_string(c.unanswered));
}

class ModemSetUpAte0 : public ::testing::TestWithParam<Ate0Case> {};

// Each case runs one start. A failed set-up also leaves the link stopped.
TEST_P(ModemSetUpAte0, threeUnansweredAte0_failAndEndTheLink) {
  const auto c = GetParam();
  Rig rig;
  rig.modem.faults.ignoreAte0 = c.unanswered;
  rig.modem.faults.deaf = c.deaf;
  rig.runAfterSetUpMs = 1000;
  rig.Run();

  // One ATE0 per ignored attempt plus the one that is answered, capped at three: unanswered 2
  // gives 3 with success, while unanswered 3 gives 3 and a failure.
  EXPECT_EQ(rig.CommandCount("ATE0"), static_cast<size_t>(std::min(c.unanswered + 1, 3)));
  EXPECT_EQ(rig.PaneCount("短信Modem初始化失败!\r\n短信Modem流程关闭!"), c.setUp ? 0u : 1u);
  EXPECT_EQ(rig.PaneCount("短信Modem初始化结束"), c.setUp ? 1u : 0u);
  EXPECT_EQ(rig.reportButtons, c.setUp ? 1 : 0);
  // On success the two retried ATE0 commands come on top of the set-up list. On failure only the
  // three ATE0 commands are sent.
  EXPECT_EQ(rig.modem.Commands().size(), c.setUp ? kSetUpCommands.size() + 2 : 3u);
  EXPECT_EQ(rig.linkMode.load(), LinkStopped);
  // Three failed waits of at least 33 × 30 + 1000 ms put the clock past 5970 ms.
  if (!c.setUp) {
    // Each failed "ATE0" waits at least 33 silent polls of 30 ms and then 1 s.
    EXPECT_GT(rig.line.now, 3 * (33 * 30 + 1000));
  }
}

// The cases are named unanswered2, unanswered3 and deafModem.
INSTANTIATE_TEST_SUITE_P(Table, ModemSetUpAte0,
                         ::testing::Values(Ate0Case{2, false, true}, Ate0Case{3, false, false},
                                           Ate0Case{3, true, false}),
                         [](const auto& info) {
                           return (info.param.deaf ? std::string("deafModem")
                                                   : "unanswered" + std::to_string(info.param.unanswered));
                         });

// A case stops the link either after a number of commands or at the last OK. A stopAfterCommands
// of 0 turns the first trigger off.
struct StopCase {
  const char* name;
  size_t stopAfterCommands;  // stop once this many commands are on the wire
  bool stopAtLastOk;         // or as the "OK" to "AT&W" arrives
  const char* paneLine;      // the only closing line expected, or nothing
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ModemSetUpStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(ModemSetUpStop, stopDuringSetUp_endsQuietlyOrSaysTerminated) {
  const auto c = GetParam();
  Rig rig;
  rig.line.onWrite = [&](const std::string&) {
    // Each command ends in CR LF, so counting CR LF in what was written counts the commands on the
    // wire.
    if (c.stopAfterCommands && Count(rig.line.written, "\r\n") == c.stopAfterCommands) rig.linkMode = LinkStopped;
  };
  rig.line.onRead = [&](const std::string& bytes) {
    // A read holding OK while AT&W is the latest command is the answer to the last set-up command.
    if (c.stopAtLastOk && rig.modem.Commands().back() == "AT&W" && bytes.find("OK") != std::string::npos)
      rig.linkMode = LinkStopped;
  };
  rig.Run();

  // Stopping at the last OK means every set-up command went out. Otherwise only the count reached,
  // so duringCpin expects the first 3.
  const size_t sent = c.stopAtLastOk ? kSetUpCommands.size() : c.stopAfterCommands;
  EXPECT_EQ(rig.modem.Commands(), std::vector<std::string>(kSetUpCommands.begin(), kSetUpCommands.begin() + sent));
  EXPECT_EQ(rig.PaneCount("短信Modem初始化结束"), 0u);
  EXPECT_EQ(rig.PaneCount("短信Modem初始化失败!\r\n短信Modem流程关闭!"), 0u);
  // Only a stop after the final OK says the set-up was ended. Earlier stops add no closing line.
  EXPECT_EQ(rig.PaneCount("短信Modem初始化终止"), c.paneLine ? 1u : 0u);
  EXPECT_EQ(rig.reportButtons, 0);
  EXPECT_EQ(rig.linkMode.load(), LinkStopped);
}

INSTANTIATE_TEST_SUITE_P(Table, ModemSetUpStop,
                         ::testing::Values(StopCase{"duringAte0", 1, false, nullptr},
                                           StopCase{"duringCpin", 3, false, nullptr},
                                           StopCase{"duringAtW", 6, false, nullptr},
                                           StopCase{"afterLastOk", 0, true, "短信Modem初始化终止"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The operator stops the link while the modem's prompt is awaited: the modem is left taking a
// message's text. The next start still sets it up, and what it types is no message.
TEST(ModemSetUp, aModemLeftTakingMessageText_isSetUpByTheNextStart) {
  Rig rig;
  // Stopping as AT+CMGS is written leaves the modem waiting for the message text.
  rig.line.onWrite = [&](const std::string& bytes) {
    if (bytes.find("AT+CMGS") != std::string::npos) rig.linkMode = LinkStopped;
  };
  const Bytes packet = QueryPacket(3);
  rig.afterSetUp = [&] { ASSERT_TRUE(rig.slots.Queue(packet.data(), packet.size())); };
  rig.Run();
  ASSERT_EQ(rig.CommandCount("AT+CMGS"), 1u);
  // A second of virtual time passes, and the modem is still taking text.
  rig.line.Sleep(1000);
  ASSERT_TRUE(rig.modem.TakingText());

  // The hooks are cleared so the second start runs a plain set-up.
  rig.line.onWrite = nullptr;
  rig.afterSetUp = nullptr;
  rig.runAfterSetUpMs = 2000;
  rig.Run();
  EXPECT_EQ(rig.PaneCount("短信Modem初始化结束"), 2u);
  EXPECT_EQ(rig.PaneCount("短信Modem初始化失败!\r\n短信Modem流程关闭!"), 0u);
  EXPECT_FALSE(rig.modem.TakingText());
  // The streamed message is only evaluated when the check fails, which is when Sent() is
  // non-empty, so front() is valid there.
  EXPECT_TRUE(rig.modem.Sent().empty()) << rig.modem.Sent().front().text;
  // One ATE0 per start means the ESC at the start of set-up ended the text mode without a retry.
  EXPECT_EQ(rig.CommandCount("ATE0"), 2u);
}

TEST(ModemLinkStart, refusedWhileRunningOrWhileAnotherModeHoldsTheLink) {
  Rig rig;
  rig.linkMode = LinkFrames;
  // A start while another mode holds the link is refused and leaves that mode in place.
  EXPECT_FALSE(rig.link.Start());
  EXPECT_EQ(rig.linkMode.load(), LinkFrames);
  rig.linkMode = LinkStopped;
  bool again = true;
  // A start from within a running link's set-up hook must be refused too.
  rig.afterSetUp = [&] { again = rig.link.Start(); };
  rig.runAfterSetUpMs = 100;
  rig.Run();
  EXPECT_FALSE(again);
  // A stopped link starts again, with its slots freed.
  ASSERT_TRUE(rig.slots.Queue(QueryPacket(1).data(), QueryPacket(1).size()));
  // Every AT+CMGS would be refused, and none must even be written, because the packet queued
  // before the restart is gone.
  rig.modem.faults.refuseCmgs = 100;
  rig.afterSetUp = nullptr;
  rig.line.stopAtMs = 1LL << 40;
  rig.Run();
  EXPECT_EQ(rig.PaneCount("短信Modem初始化结束"), 2u);
  EXPECT_EQ(rig.CommandCount("AT+CMGS"), 0u);
}

std::string Lower(std::string s) {
  // The cast to unsigned char keeps bytes above 0x7F out of tolower's negative range.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The frame the hand-off gets for a packet: '!', the bytes after the start flag, '!'.
Bytes Framed(const Bytes& packet) {
  // The buffer is one byte longer than the packet and prefilled with '!'. Copying bytes 1..end to
  // position 1 leaves '!' at both ends: {0x7E, 0x0A, 0x0B} becomes {'!', 0x0A, 0x0B, '!'}. An
  // empty packet is not allowed.
  Bytes f(packet.size() + 1, '!');
  std::copy(packet.begin() + 1, packet.end(), f.begin() + 1);
  return f;
}

class ModemSendReply : public ::testing::TestWithParam<bool> {};

// The parameter makes the modem deliver the reply in lower-case hex; the frame handed on must be
// the same either way.
TEST_P(ModemSendReply, queuedPacket_leavesAsUpperHexMessage_andTheReplyReachesTheHandOff) {
  const bool lowerCaseReply = GetParam();
  sim::ModemSim::Options o;
  o.lowerCaseHex = lowerCaseReply;
  Rig rig(o);
  const Bytes packet = QueryPacket(7);
  rig.afterSetUp = [&] { ASSERT_TRUE(rig.slots.Queue(packet.data(), packet.size())); };
  rig.Run();

  const std::string text = "!" + Hex(packet, 1) + "!";
  // The command, its CR LF, the text and Ctrl-Z must appear once as one unbroken run on the wire.
  EXPECT_EQ(Count(rig.line.written, "AT+CMGS=\"13800138000\"\r\n" + text + "\x1A"), 1u);
  ASSERT_EQ(rig.modem.Sent().size(), 1u);
  EXPECT_EQ(rig.modem.Sent()[0].text, text);
  ASSERT_EQ(rig.boardGot.size(), 1u);
  EXPECT_EQ(rig.boardGot[0], packet);
  EXPECT_EQ(rig.PaneCount("AT+CMGS=\"13800138000\""), 1u);
  EXPECT_EQ(rig.PaneCount(text), 1u);
  const std::string replyText = "!" + Hex(Answer(packet), 1) + "!";
  // The pane shows the reply as it arrived, in the modem's letter case.
  EXPECT_EQ(rig.PaneCount(lowerCaseReply ? Lower(replyText) : replyText), 1u);

  ASSERT_EQ(rig.frames.size(), 1u);
  EXPECT_EQ(rig.frames[0], Framed(Answer(packet)));
  EXPECT_TRUE(codec::FrameCrcOk(rig.frames[0].data(), rig.frames[0].size()));
  EXPECT_EQ(rig.modem.Acknowledged(), 1);
  EXPECT_EQ(rig.modem.Unacknowledged(), 0);
  // The received reply is acknowledged with exactly one AT+CNMA, and the slot is freed afterwards.
  EXPECT_EQ(rig.CommandCount("AT+CNMA"), 1u);
  EXPECT_EQ(rig.slots.MarkedCount(), 0u);
  EXPECT_EQ(rig.PaneCount("短信发送失败！"), 0u);
}

// The cases are named lowerCaseReply and upperCaseReply.
INSTANTIATE_TEST_SUITE_P(Case, ModemSendReply, ::testing::Values(false, true), [](const auto& info) {
  return std::string(info.param ? "lowerCaseReply" : "upperCaseReply");
});

// Three slots queued at once go out as three messages in slot order, each with its reply handed
// on.
TEST(ModemSend, queuedSlots_goOutInSlotOrder_oneMessageEach) {
  Rig rig;
  rig.runAfterSetUpMs = 120000;
  rig.afterSetUp = [&] {
    for (uint16_t n = 1; n <= 3; ++n) ASSERT_TRUE(rig.slots.Queue(QueryPacket(n).data(), QueryPacket(n).size()));
  };
  rig.Run();

  ASSERT_EQ(rig.modem.Sent().size(), 3u);
  for (uint16_t n = 1; n <= 3; ++n) EXPECT_EQ(rig.modem.Sent()[n - 1].text, "!" + Hex(QueryPacket(n), 1) + "!");
  ASSERT_EQ(rig.frames.size(), 3u);
  EXPECT_EQ(rig.slots.MarkedCount(), 0u);
}

TEST(ModemSend, theScanGoesOnAfterTheSlotSent_soAPacketInAFreedSlotWaitsItsTurn) {
  Rig rig;
  rig.runAfterSetUpMs = 200000;
  rig.afterSetUp = [&] {
    for (uint16_t n = 1; n <= 3; ++n) ASSERT_TRUE(rig.slots.Queue(QueryPacket(n).data(), QueryPacket(n).size()));
  };
  bool queued = false;
  // The flag makes this hook queue only once, on the first sleep after slot 0's packet has gone
  // and its mark is cleared.
  rig.onSleep = [&] {
    // Slot 0 has just been sent and freed: the new packet lands in it.
    if (!queued && rig.modem.Sent().size() == 1 && rig.slots.Mark(0) == 0) {
      // The fourth packet takes the freed slot 0, yet must go after packets 2 and 3, because the
      // scan carries on past slot 0.
      queued = true;
      ASSERT_TRUE(rig.slots.Queue(QueryPacket(4).data(), QueryPacket(4).size()));
      EXPECT_NE(rig.slots.Mark(0), 0);
    }
  };
  rig.Run();

  ASSERT_TRUE(queued);
  std::vector<std::string> texts, expected;
  for (auto& m : rig.modem.Sent()) texts.push_back(m.text);
  for (uint16_t n : {1, 2, 3, 4}) expected.push_back("!" + Hex(QueryPacket(n), 1) + "!");
  EXPECT_EQ(texts, expected);
}

struct IncomingCase {
  const char* name;
  std::string from;
  std::string text;
  bool handedOn;
  bool stranger = false;  // not the repeater's number: one pane line says so
};
void PrintTo(const IncomingCase& c, std::ostream* os) { *os << c.name; }

// The text of the reply to query 9, with the given object size, written as "!hex!" without its
// start flag.
std::string GoodText(size_t objectBytes = 8) { return "!" + Hex(Answer(QueryPacket(9, objectBytes)), 1) + "!"; }

std::vector<IncomingCase> IncomingCases() {
  const std::string good = GoodText();
  std::string garbled = good;
  // The middle character becomes 'x', which is not a hex digit.
  garbled[garbled.size() / 2] = 'x';
  // Thirty hex digits are fifteen bytes and are handed on. The case with twenty-eight digits plus
  // a tail after the closing '!' is not.
  const std::string fifteen = "!" + std::string(30, 'A') + "!";
  return {
      {"wellFormed", kPhone, good, true},
      {"fifteenBytes", kPhone, fifteen, true},
      {"internationalSender", "+86" + kPhone, good, true},
      {"short", kPhone, "!0102!", false},
      {"garbled", kPhone, garbled, false},
      {"noClosingBang", kPhone, good.substr(0, good.size() - 1), false},
      {"oddDigits", kPhone, good.substr(0, good.size() - 2) + "!", false},
      {"fourteenBytesAndTail", kPhone, "!" + std::string(28, 'B') + "!ABC", false},
      {"noLeadingBang", kPhone, good.substr(1), false},
      {"otherSender", "13900000000", good, false, true},
      {"otherSenderNoPacket", "10086", "Your balance is low", false, true},
  };
}

class ModemIncoming : public ::testing::TestWithParam<IncomingCase> {};

TEST_P(ModemIncoming, everyMessageIsAcknowledged_onlyWellFormedOnesAreHandedOn) {
  const auto c = GetParam();
  Rig rig;
  rig.runAfterSetUpMs = 10000;
  rig.afterSetUp = [&] { rig.modem.DeliverText(c.from, c.text, rig.line.now + 500); };
  rig.Run();

  // Each case delivers one message, and it is acknowledged whether or not it is handed on.
  EXPECT_EQ(rig.modem.MessagesDelivered(), 1);
  EXPECT_EQ(rig.modem.Acknowledged(), 1);
  EXPECT_EQ(rig.PaneCount(c.text), 1u);
  // Only a stranger's message may add a line saying it was ignored.
  size_t ignored = 0;
  for (auto& l : rig.pane) ignored += l.find("已忽略") != std::string::npos;
  EXPECT_EQ(ignored, c.stranger ? 1u : 0u);
  if (c.stranger) {
    EXPECT_EQ(rig.PaneCount("短信来自 " + c.from + "，不是终端号码，已忽略"), 1u);
  }
  ASSERT_EQ(rig.frames.size(), c.handedOn ? 1u : 0u);
  if (c.handedOn) {
    // The expected packet is rebuilt as the start flag followed by each pair of hex digits between
    // the bangs: "!0A1B!" gives {0x7E, 0x0A, 0x1B}. Base-16 stoi also reads lower case.
    Bytes packet{0x7E};
    for (size_t i = 1; i + 1 < c.text.size(); i += 2)
      packet.push_back(static_cast<uint8_t>(std::stoi(c.text.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(rig.frames[0], Framed(packet));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ModemIncoming, ::testing::ValuesIn(IncomingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModemIncoming, announcementWithoutText_isAcknowledgedAfterFifteenPolls_andTheNextMessageStillComes) {
  Rig rig;
  rig.runAfterSetUpMs = 20000;
  // The first announcement arrives without its text, so only the second message yields a frame.
  rig.modem.faults.cmtWithoutText = 1;
  long long announced = -1;
  // This records the virtual time the first +CMT: announcement was read.
  rig.line.onRead = [&](const std::string& bytes) {
    if (announced < 0 && bytes.find("+CMT:") != std::string::npos) announced = rig.line.now;
  };
  rig.afterSetUp = [&] {
    rig.modem.DeliverText(kPhone, GoodText(), rig.line.now + 500);
    rig.modem.DeliverText(kPhone, GoodText(10), rig.line.now + 600);
  };
  rig.Run();

  EXPECT_EQ(rig.modem.MessagesDelivered(), 2);
  EXPECT_EQ(rig.modem.Acknowledged(), 2);
  ASSERT_EQ(rig.frames.size(), 1u);
  EXPECT_EQ(rig.frames[0], Framed(Answer(QueryPacket(9, 10))));
  // Fifteen silent polls of 20 ms pause and 10 ms read pass before the acknowledgement.
  const long long acked = rig.line.WhenWritten("AT+CNMA");
  ASSERT_GE(announced, 0);
  // Fifteen polls of 30 ms make 450 ms. The bounds of 420 and 480 ms allow one poll either way.
  EXPECT_GE(acked - announced, 14 * 30);
  EXPECT_LE(acked - announced, 16 * 30);
}

// A number that would end the AT command early is never written: the packet is dropped with
// the field's complaint, and the modem hears nothing but the set-up.
TEST(ModemSend, aNumberThatIsNoPhoneNumber_isNeverWritten_andItsPacketIsDropped) {
  // A quote and CR inside the number, an empty number, a plus in the middle and a 22-digit number
  // are each tried on a fresh rig.
  for (const std::string bad : {"138\"\rATD112;", "", "13800+138000", "1380013800013800138000"}) {
    Rig rig;
    rig.phone = bad;
    rig.runAfterSetUpMs = 20000;
    const Bytes packet = QueryPacket(5);
    rig.afterSetUp = [&] { ASSERT_TRUE(rig.slots.Queue(packet.data(), packet.size())); };
    rig.Run();

    // Only the set-up commands reach the modem. The complaint is not a send failure, and the slot
    // is still freed.
    EXPECT_EQ(rig.modem.Commands(), kSetUpCommands) << bad;
    EXPECT_EQ(rig.PaneCount("[Station Tel.] is incorrect！"), 1u) << bad;
    EXPECT_EQ(rig.PaneCount("短信发送失败！"), 0u) << bad;
    EXPECT_EQ(rig.slots.MarkedCount(), 0u) << bad;
  }
  // A leading plus and a short service number are accepted.
  EXPECT_TRUE(DialableNumber("+8613800138000"));
  EXPECT_TRUE(DialableNumber("10086"));
}

// refused is how many AT+CMGS commands the modem refuses, cmgs is how many are written, and
// failures is how many failure lines appear.
struct RefuseCase {
  int refused;
  size_t cmgs;
  size_t failures;
};
void PrintTo(const RefuseCase& c, std::ostream* os) { *os << "refused " + std::to_string(c.refused); }

class ModemSendFailure : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(ModemSendFailure, threeFailedAttempts_sayFailedAndFreeTheSlot_theNextPacketStillGoes) {
  const auto c = GetParam();
  Rig rig;
  rig.runAfterSetUpMs = 300000;
  rig.modem.faults.refuseCmgs = c.refused;
  const Bytes first = QueryPacket(1), second = QueryPacket(2);
  rig.afterSetUp = [&] {
    ASSERT_TRUE(rig.slots.Queue(first.data(), first.size()));
    ASSERT_TRUE(rig.slots.Queue(second.data(), second.size()));
  };
  rig.Run();

  EXPECT_EQ(rig.CommandCount("AT+CMGS"), c.cmgs);
  EXPECT_EQ(rig.PaneCount("短信发送失败！"), c.failures);
  // One ESC comes before the set-up, and one follows each refused attempt.
  EXPECT_EQ(Count(rig.line.written, "\x1B"), static_cast<size_t>(c.refused) + 1) << "one before the set-up";
  std::vector<std::string> texts;
  for (auto& m : rig.modem.Sent()) texts.push_back(m.text);
  std::vector<std::string> expected;
  if (!c.failures) expected.push_back("!" + Hex(first, 1) + "!");
  expected.push_back("!" + Hex(second, 1) + "!");
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(rig.slots.MarkedCount(), 0u);
}

// Refused 1: the first packet takes 2 attempts and the second 1, so 3. Refused 2: 3 + 1 = 4.
// Refused 3: three failed attempts give one failure line, and the second packet adds 1, so 4.
INSTANTIATE_TEST_SUITE_P(Table, ModemSendFailure,
                         ::testing::Values(RefuseCase{1, 3, 0}, RefuseCase{2, 4, 0}, RefuseCase{3, 4, 1}),
                         [](const auto& info) { return "refused" + std::to_string(info.param.refused); });

// stopOnWrite is the bytes whose write makes the operator stop the link.
struct SendStopCase {
  const char* name;
  const char* stopOnWrite;  // the write after which the operator stops the link
};
void PrintTo(const SendStopCase& c, std::ostream* os) { *os << c.name; }

class ModemSendStop : public ::testing::TestWithParam<SendStopCase> {};

TEST_P(ModemSendStop, stopWhileSending_endsAfterTheCurrentWait_withoutFurtherWrites) {
  const auto c = GetParam();
  sim::ModemSim::Options o;
  // The 20 s submit delay keeps the link waiting when the stop comes.
  o.submitDelayMs = 20000;
  Rig rig(o);
  rig.runAfterSetUpMs = 600000;
  long long stoppedAt = -1;
  size_t writesAtStop = 0;
  // The first matching write stops the link and records the time and the write count.
  rig.line.onWrite = [&](const std::string& bytes) {
    if (stoppedAt < 0 && bytes.find(c.stopOnWrite) != std::string::npos) {
      rig.linkMode = LinkStopped;
      stoppedAt = rig.line.now;
      writesAtStop = rig.line.writes.size();
    }
  };
  const Bytes packet = QueryPacket(3);
  rig.afterSetUp = [&] { ASSERT_TRUE(rig.slots.Queue(packet.data(), packet.size())); };
  rig.Run();

  ASSERT_GE(stoppedAt, 0);
  // No byte is written after the stop, and the link ends within 40 ms, one poll at most.
  EXPECT_EQ(rig.line.writes.size(), writesAtStop);
  EXPECT_LE(rig.line.now - stoppedAt, 40) << "one poll at most";
  EXPECT_EQ(rig.CommandCount("AT+CMGS"), 1u);
  // A stop while sending is not reported as a failed send.
  EXPECT_EQ(rig.PaneCount("短信发送失败！"), 0u);
  EXPECT_EQ(rig.linkMode.load(), LinkStopped);
}

// The cases are named waitingForPrompt and waitingForSubmit.
INSTANTIATE_TEST_SUITE_P(Table, ModemSendStop,
                         ::testing::Values(SendStopCase{"waitingForPrompt", "AT+CMGS"},
                                           SendStopCase{"waitingForSubmit", "\x1A"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
