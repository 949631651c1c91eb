// The status bar's texts for each way a transaction can go, from its progress alone.
#include <gtest/gtest.h>

#include "console/status.h"

using namespace omt;
using protocol::WorkerProgress;
using Kind = WorkerProgress::Kind;

namespace {

// Builds a finished transaction on /dev/ttyUSB0 with its port opened and a run from 1000 ms to
// 10200 ms, so every finished time reads 9.2 s; the caller picks the kind, the page and the three
// counts planned, sent and answered.
WorkerProgress Done(Kind kind, int page, size_t planned, size_t sent, size_t answered, uint64_t bytesIn) {
  WorkerProgress p;
  p.kind = kind;
  p.page = page;
  p.serial = 1;
  p.portOpened = true;
  p.planned = planned;
  p.sent = sent;
  p.answered = answered;
  p.bytesIn = bytesIn;
  p.startMs = 1000;
  p.endMs = 10200;
  p.port = "/dev/ttyUSB0";
  return p;
}

// A full read is a List transaction with page -1 and nothing planned yet; listPage and listPages
// say how far the parameter list got, which the incomplete-list text quotes as "page 2 of 4".
WorkerProgress FullRead(bool listComplete, uint64_t bytesIn, int listPage = 1, int listPages = 1) {
  WorkerProgress p = Done(Kind::List, -1, 0, 0, 0, bytesIn);
  p.listWanted = true;
  p.listComplete = listComplete;
  p.listPage = listPage;
  p.listPages = listPages;
  return p;
}

}  // namespace

TEST(StatusText, summariesSayWhatWasReadWhatDidNotAnswerAndWhy) {
  struct Case {
    const char* what;
    WorkerProgress p;
    std::string activity;
    std::string note;
    bool boardAnswered = false;
  };
  // 130 planned and sent, 127 answered: the summary counts the 3 missing as "did not answer".
  WorkerProgress fullRead = FullRead(true, 4000);
  fullRead.planned = fullRead.sent = 130;
  fullRead.answered = 127;
  // Five planned, four sent, three answered: the one sent without an answer is "did not answer",
  // and the one never sent is the row refused by its field's rules.
  WorkerProgress setPartly = Done(Kind::Set, 4, 5, 4, 3, 300);
  // Page 5 is worded "status values"; with the port never opened the summary is "not started" and
  // gives no counts.
  WorkerProgress notOpened = Done(Kind::Query, 5, 0, 0, 0, 0);
  notOpened.portOpened = false;
  // Stopped after 8 of 20 were sent and answered, so 20 − 8 = 12 are "not sent".
  WorkerProgress stopped = Done(Kind::Query, 0, 20, 8, 8, 100);
  stopped.stopped = true;
  const Case cases[] = {
      {"full read", fullRead, "Full read done: 127 read, 3 did not answer", ""},
      {"query, all answered", Done(Kind::Query, 4, 20, 20, 20, 900), "GET settings done: 20 read", ""},
      {"query on a silent line", Done(Kind::Query, 5, 12, 12, 0, 0),
       "GET status values done: 0 read, 12 did not answer",
       "Nothing came back on /dev/ttyUSB0: check the cable, the port, and that the board is powered"},
      {"set with a row its rules refused", setPartly,
       "SET settings done: 3 answered, 1 did not answer, 1 refused by the field's rules", ""},
      {"list on a silent line", FullRead(false, 0), "Full read: no answer on /dev/ttyUSB0",
       "Nothing came back on /dev/ttyUSB0: check the cable, the port, and that the board is powered"},
      {"list where the board gave its numbers", FullRead(false, 0), "Full read: no answer on /dev/ttyUSB0",
       "The board answered AT*+QRID but not the protocol request on /dev/ttyUSB0: check that it speaks the "
       "monitoring protocol on this line",
       true},
      {"list that stopped coming", FullRead(false, 600, 2, 4),
       "Full read: the parameter list did not complete (page 2 of 4 did not come)",
       "Replies came, but not the parameter list: check StationID and Equip.ID"},
      {"port did not open", notOpened, "GET status values: not started", ""},
      {"link stopped", stopped, "GET equipment info: stopped, 8 read, 12 not sent", ""},
  };
  // Both lines come from the same progress; boardAnswered only changes the note, as the two
  // silent-list cases with identical progress show.
  for (const Case& c : cases) {
    EXPECT_EQ(console::ActivityText(c.p, 130), c.activity) << c.what;
    EXPECT_EQ(console::OutcomeNote(c.p, c.boardAnswered), c.note) << c.what;
  }
  // A finished run ignores the time passed in (0) and shows endMs − startMs = 10200 − 1000 = 9.2
  // s, marked "took".
  EXPECT_EQ(console::TimeText(fullRead, 0), "/dev/ttyUSB0  took 9.2 s");
}

TEST(StatusText, whileRunningTheStepAndTheTimeSoFar) {
  WorkerProgress p = FullRead(false, 0, 2, 4);
  p.running = true;
  p.fetchingList = true;
  // While the list is still being fetched, the step is the list page, not a count of answers.
  EXPECT_EQ(console::ActivityText(p, 0), "Full read: parameter list, page 2 of 4");
  p.fetchingList = false;
  p.listComplete = true;
  p.planned = 130;
  p.sent = 51;
  p.answered = 40;
  EXPECT_EQ(console::ActivityText(p, 130), "Full read: 40 of 130 answered");
  // While running, the clock is the time passed in minus the start: 4500 − 1000 = 3.5 s, without
  // "took".
  EXPECT_EQ(console::TimeText(p, 4500), "/dev/ttyUSB0  3.5 s");
  EXPECT_EQ(console::OutcomeNote(p, false), "");  // no verdict before the end
  // Until the port is open, the activity is the opening step whatever the counts say.
  p.portOpened = false;
  EXPECT_EQ(console::ActivityText(p, 130), "Full read: opening /dev/ttyUSB0");
}

TEST(StatusText, answersStillToComeKeepTheSummaryBackAndTheClockRunning) {
  WorkerProgress p = Done(Kind::Query, 4, 20, 20, 7, 300);
  // The third argument is the number of answers still awaited, here 20 − 7 = 13; while it is above
  // zero the text waits instead of summarising.
  EXPECT_EQ(console::ActivityText(p, 130, 13), "GET settings: 7 answered, waiting for 13 answers");
  // The flag keeps the clock running: 241000 − 1000 = 240.0 s, not the 9.2 s the finished run
  // took.
  EXPECT_EQ(console::TimeText(p, 241000, true), "/dev/ttyUSB0  240.0 s");
  // Once nothing is awaited any more (all came, or the wait gave up), the summary.
  EXPECT_EQ(console::ActivityText(p, 130, 0), "GET settings done: 7 read, 13 did not answer");
  // With the flag off, the finished run's own time is shown again.
  EXPECT_EQ(console::TimeText(p, 241000, false), "/dev/ttyUSB0  took 9.2 s");
  // A stopped transaction is not waited for.
  p.stopped = true;
  // Stopped wins over waiting: the 13 awaited answers are reported as not answered.
  EXPECT_EQ(console::ActivityText(p, 130, 13), "GET settings: stopped, 7 read, 13 did not answer");
}

TEST(StatusText, aDownloadsEndSaysHowItEnded) {
  using protocol::Outcome;
  using protocol::WorkerKind;
  struct Case {
    WorkerKind work;
    Outcome::Kind kind;
    std::optional<Message> why;
    std::string text;
  };
  const Case cases[] = {
      {WorkerKind::BoardDownload, Outcome::Kind::Complete, std::nullopt, "Firmware download done"},
      {WorkerKind::ModuleDownload, Outcome::Kind::Cancelled, std::nullopt, "Module download: stopped"},
      {WorkerKind::ModuleReadBack, Outcome::Kind::PortLost, std::nullopt,
       "Module read-back failed: the port went away or did not open"},
      {WorkerKind::BoardDownload, Outcome::Kind::NoAnswer, std::nullopt,
       "Firmware download failed: the device did not answer"},
      {WorkerKind::BoardDownload, Outcome::Kind::Refused, Message{Msg::WhyPortLost, {}},
       "Firmware download failed: the port went away or did not open"},
  };
  // Each case sets only the work, the outcome kind and its optional reason; the text joins the
  // work's name with how it ended, and a Refused outcome carrying WhyPortLost reads like a lost
  // port.
  for (const Case& c : cases) {
    protocol::DownloadEnded d;
    d.work = c.work;
    d.outcome.kind = c.kind;
    d.outcome.why = c.why;
    EXPECT_EQ(console::DownloadText(d), c.text);
  }
}
