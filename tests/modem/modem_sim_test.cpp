// The modem stand-in on its own: what it answers, when, and what its faults do.
#include "simulator/modem_sim.h"

#include <gtest/gtest.h>

using omt::sim::ModemSim;

namespace {

const std::string kNumber = "13800138000";

struct Line {
  explicit Line(ModemSim::Options o = {}) : sim(o) {
    sim.AddBoard(kNumber, [this](const ModemSim::Bytes& p) {
      boardGot.push_back(p);
      return replies;
    });
  }
  // The terminal types s at time t; returns what the modem sent up to t + settle.
  std::string Type(const std::string& s, long long t, long long settle = 50) {
    // The time stamp t is when the modem sees the bytes; what it sends back is only collected by
    // the Read in Out.
    sim.Write(reinterpret_cast<const uint8_t*>(s.data()), s.size(), t);
    return Out(t + settle);
  }
  std::string Out(long long t) {
    // Read(t) hands over whatever the modem has due up to t, so a later t can hold answers that an
    // earlier read left out.
    auto b = sim.Read(t);
    return std::string(b.begin(), b.end());
  }
  // The set-up the link runs, answered; leaves the clock at 1000.
  void SetUp() {
    // All four commands go in at time 0, each read up to 50; the final Out(1000) drains anything
    // still due, so tests start with nothing pending.
    for (auto* c : {"ATE0\r\n", "AT+CSMP=17,167,0,0\r\n", "AT+CMGF=1\r\n", "AT+CNMI=2,2,0,1\r\n"}) Type(c, 0);
    Out(1000);
  }
  ModemSim sim;
  std::vector<ModemSim::Bytes> boardGot;
  std::vector<ModemSim::Bytes> replies;
};

TEST(ModemSim, echoesUntilAte0_andAnswersTheSetUpCommands) {
  Line l;
  // Before ATE0 the command comes back as echo with its carriage return, then the answer; the ATE0
  // line itself is still echoed.
  EXPECT_EQ(l.Type("AT\r\n", 0), "AT\r\r\nOK\r\n");
  EXPECT_EQ(l.Type("ATE0\r\n", 100), "ATE0\r\r\nOK\r\n");
  EXPECT_EQ(l.Type("AT+CPIN?\r\n", 200), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
  EXPECT_EQ(l.Type("AT+CSMP=17,167,0,0\r\n", 300), "\r\nOK\r\n");
  // AT+CMGS is refused until AT+CMGF=1 has been given.
  EXPECT_EQ(l.Type("AT+CMGS=\"1\"\r\n", 400), "\r\nERROR\r\n") << "still in PDU mode";
  EXPECT_EQ(l.Type("AT+CMGF=1\r\n", 500), "\r\nOK\r\n");
  EXPECT_EQ(l.Type("AT+CNMI=2,2,0,1\r\n", 600), "\r\nOK\r\n");
  EXPECT_EQ(l.Type("AT&W\r\n", 700), "\r\nOK\r\n");
  EXPECT_EQ(l.Type("AT+CNMA\r\n", 800), "\r\nERROR\r\n") << "nothing to acknowledge";
  EXPECT_EQ(l.Type("AT+XYZ\r\n", 900), "\r\nERROR\r\n");
  // Commands() keeps every line in order without its line end, refused ones included.
  EXPECT_EQ(l.sim.Commands(), (std::vector<std::string>{"AT", "ATE0", "AT+CPIN?", "AT+CSMP=17,167,0,0", "AT+CMGS=\"1\"",
                                                        "AT+CMGF=1", "AT+CNMI=2,2,0,1", "AT&W", "AT+CNMA", "AT+XYZ"}));
}

TEST(ModemSim, aMessageIsPromptedTakenUntilCtrlZ_answeredAfterTheSubmitDelay_andItsReplyComesAsCmt) {
  ModemSim::Options o;
  o.submitDelayMs = 200;
  o.networkDelayMs = 3000;
  Line l(o);
  // The board's reply; the modem shows it as text with the 0x7E start byte written as '!',
  // upper-case hex digits and a closing '!'.
  l.replies = {{0x7E, 0x02, 0xab, 0x10}};
  l.SetUp();
  EXPECT_EQ(l.Type("AT+CMGS=\"" + kNumber + "\"\r\n", 1000), "\r\n> ");
  // Ctrl-Z at 1100, read to 1200: with submitDelayMs 200 the "+CMGS:" answer is due only at 1300.
  EXPECT_EQ(l.Type("!0201FF!\x1A", 1100, 100), "") << "the network has not taken it yet";
  EXPECT_EQ(l.Out(1300), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
  ASSERT_EQ(l.boardGot.size(), 1u);
  // The message text becomes the board's packet: the leading '!' turns back into 0x7E and each
  // digit pair into a byte.
  EXPECT_EQ(l.boardGot[0], (ModemSim::Bytes{0x7E, 0x02, 0x01, 0xFF}));
  ASSERT_EQ(l.sim.Sent().size(), 1u);
  EXPECT_EQ(l.sim.Sent()[0].text, "!0201FF!");
  EXPECT_TRUE(l.sim.Sent()[0].reachedBoard);
  const std::string report = l.Out(2200);
  // The status report arrives by 2200 and must start with this "+CDS:" line; rfind at position 0
  // tests for the prefix.
  EXPECT_EQ(report.rfind("\r\n+CDS: 6,1,\"13800138000\",129,\"", 0), 0u) << report;
  EXPECT_EQ(l.Out(4200), "");
  // Taken at 1300, the reply travels networkDelayMs 3000 and is due at 4300, so the read at 4200
  // is empty and this one holds the "+CMT:".
  EXPECT_EQ(l.Out(4300), "\r\n+CMT: \"13800138000\",,\"24/05/01,00:00:04+32\"\r\n!02AB10!\r\n");
  // The acknowledgement is accepted now because a "+CMT:" is waiting for one, unlike the same
  // command in the first test.
  EXPECT_EQ(l.Type("AT+CNMA\r\n", 4400), "\r\nOK\r\n");
  EXPECT_EQ(l.sim.Acknowledged(), 1);
}

TEST(ModemSim, escCancelsTheMessage_andNoiseBeforeAtIsIgnored) {
  Line l;
  l.SetUp();
  EXPECT_EQ(l.Type("AT+CMGS=\"" + kNumber + "\"\r\n", 1000), "\r\n> ");
  // ESC in the middle of the message text cancels it: the modem answers OK and nothing is sent.
  EXPECT_EQ(l.Type("!0201\x1B", 1100), "\r\nOK\r\n");
  EXPECT_TRUE(l.sim.Sent().empty());
  // Text typed with no prompt open, then Ctrl-Z and a command on the same line.
  EXPECT_EQ(l.Type("!0201!\x1A\x1B"
                   "AT\r\n",
                   1200),
            "\r\nOK\r\n");
  // Junk before "AT" does not stop the command being answered, yet Commands() records the line as
  // typed.
  EXPECT_EQ(l.Type("xyAT&W\r\n", 1300), "\r\nOK\r\n");
  EXPECT_EQ(l.sim.Commands().back(), "xyAT&W");
}

// One row of the status report table: the strictness, the two set-up lines and whether a "+CDS:"
// must appear.
struct ReportCase {
  ModemSim::StatusReports mode;
  const char* csmp;
  const char* cnmi;
  bool report;
};

TEST(ModemSim, statusReportsFollowTheSetUpAndTheChosenStrictness) {
  using R = ModemSim::StatusReports;
  // WhenRouted reports whenever AT+CNMI's last field is 1. WhenRequested also needs AT+CSMP's
  // first field 49 instead of 17, two values that differ only in the 0x20 bit. Never gives no
  // report even with both.
  const ReportCase cases[] = {
      {R::WhenRouted, "AT+CSMP=17,167,0,0", "AT+CNMI=2,2,0,1", true},
      {R::WhenRouted, "AT+CSMP=17,167,0,0", "AT+CNMI=2,2,0,0", false},
      {R::WhenRequested, "AT+CSMP=17,167,0,0", "AT+CNMI=2,2,0,1", false},
      {R::WhenRequested, "AT+CSMP=49,167,0,0", "AT+CNMI=2,2,0,1", true},
      {R::Never, "AT+CSMP=49,167,0,0", "AT+CNMI=2,2,0,1", false},
  };
  for (auto& c : cases) {
    ModemSim::Options o;
    o.statusReports = c.mode;
    Line l(o);
    // Set-up without AT+CPIN? and AT&W, all at time 0.
    for (std::string cmd : {std::string("ATE0"), std::string("AT+CMGF=1"), std::string(c.csmp), std::string(c.cnmi)})
      l.Type(cmd + "\r\n", 0);
    l.Type("AT+CMGS=\"" + kNumber + "\"\r\n", 100);
    l.Type("!0201FF!\x1A", 200);
    // Reading to 60000 collects everything the run produces, so a missing "+CDS:" is really absent
    // and not just late.
    const std::string out = l.Out(60000);
    EXPECT_EQ(out.find("+CDS:") != std::string::npos, c.report) << c.csmp << " " << c.cnmi;
  }
}

TEST(ModemSim, theNextMessageWaitsForTheAcknowledgement_andUnsolicitedCodesWaitForThePrompt) {
  ModemSim::Options o;
  // An unacknowledged "+CMT:" counts as lost 5000 ms after it is shown.
  o.ackTimeoutMs = 5000;
  Line l(o);
  l.SetUp();
  l.sim.DeliverText(kNumber, "!01!", 1000);
  // Both messages are due at 1000, but only the first is shown; the second waits for AT+CNMA.
  l.sim.DeliverText(kNumber, "!02!", 1000);
  EXPECT_NE(l.Out(1000).find("!01!"), std::string::npos);
  EXPECT_EQ(l.Out(3000), "");
  // With settle 0 the read happens at 3000 itself; the second message follows within 10 ms of the
  // acknowledgement.
  EXPECT_EQ(l.Type("AT+CNMA\r\n", 3000, 0), "");
  EXPECT_NE(l.Out(3010).find("!02!"), std::string::npos);
  // Unacknowledged, the message counts as lost after the time-out.
  EXPECT_EQ(l.sim.Unacknowledged(), 0);
  l.Out(8010);
  // The second message, shown near 3010 and never acknowledged, is counted lost once the clock
  // passes its 5000 ms time-out.
  EXPECT_EQ(l.sim.Unacknowledged(), 1);
  // A message due while the prompt is open comes after the "+CMGS:" answer.
  l.Type("AT+CMGS=\"" + kNumber + "\"\r\n", 9000);
  // Due at 9100 while the "> " prompt opened at 9000 is still waiting for text, so it is held
  // back.
  l.sim.DeliverText(kNumber, "!03!", 9100);
  EXPECT_EQ(l.Out(9500), "");
  const std::string out = l.Type("!0201FF!\x1A", 9600, 1000);
  ASSERT_NE(out.find("+CMGS:"), std::string::npos);
  // The held message comes only after the "+CMGS:" answer to the text, not in the middle of it.
  EXPECT_LT(out.find("+CMGS:"), out.find("!03!"));
}

// One fault setting with the board calls and terminal texts it must lead to.
struct FaultCase {
  const char* name;
  ModemSim::Faults faults;
  size_t boardCalls;
  std::vector<std::string> texts;  // the texts that reach the terminal
};

TEST(ModemSim, faultsOnTheWayToAndFromTheBoard) {
  const std::string full = "!0211223344556677!";
  // Each case sets one fault to 1. loseToBoard means the board is never called; the faults on the
  // way back keep the one board call but change what the terminal sees.
  const FaultCase cases[] = {
      {"none", {}, 1, {full}},
      {"loseToBoard", {.loseToBoard = 1}, 0, {}},
      {"loseFromBoard", {.loseFromBoard = 1}, 1, {}},
      {"duplicate", {.duplicateFromBoard = 1}, 1, {full, full}},
      {"garble", {.garbleFromBoard = 1}, 1, {"!02112233G4556677!"}},
      {"shorten", {.shortenFromBoard = 1}, 1, {full.substr(0, 18)}},
      {"noText", {.cmtWithoutText = 1}, 1, {""}},
  };
  for (auto& c : cases) {
    Line l;
    // A nine-byte reply, shown as 16 hex digits between bangs.
    l.replies = {{0x7E, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
    l.sim.faults = c.faults;
    l.SetUp();
    l.Type("AT+CMGS=\"" + kNumber + "\"\r\n", 1000);
    // Reading to 2100 covers the send's answer, which must come whatever the fault.
    EXPECT_NE(l.Type("!0201FF!\x1A", 1100, 1000).find("+CMGS: 1"), std::string::npos) << c.name;
    EXPECT_EQ(l.boardGot.size(), c.boardCalls) << c.name;
    std::vector<std::string> texts;
    // Polls every 100 ms up to a minute and acknowledges each "+CMT:" so a duplicate can follow.
    for (long long t = 2100; t < 60000; t += 100) {
      const std::string out = l.Out(t);
      const size_t at = out.find("+CMT:");
      if (at == std::string::npos) continue;
      const size_t end = out.find("\r\n", at);
      const size_t textEnd = out.find("\r\n", end + 2);
      // The header line ends at end; the text runs from end + 2 to the next line end, and a
      // "+CMT:" with no such line is recorded as empty text.
      texts.push_back(textEnd == std::string::npos ? "" : out.substr(end + 2, textEnd - end - 2));
      l.Type("AT+CNMA\r\n", t);
    }
    EXPECT_EQ(texts, c.texts) << c.name;
  }
}

TEST(ModemSim, aLongNetworkDelayHoldsTheReplyBack) {
  ModemSim::Options o;
  // The reply is due 120000 ms after the network takes the message, so it is absent at 121000 and
  // present by 121400.
  o.networkDelayMs = 120000;
  Line l(o);
  l.replies = {{0x7E, 0x02, 0x11}};
  l.SetUp();
  l.Type("AT+CMGS=\"" + kNumber + "\"\r\n", 1000);
  l.Type("!0201FF!\x1A", 1100);
  EXPECT_EQ(l.Out(121000).find("+CMT:"), std::string::npos);
  EXPECT_NE(l.Out(121400).find("+CMT:"), std::string::npos);
}

}  // namespace
