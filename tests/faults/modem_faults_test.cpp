// The SMS link against the modem stand-in with a fault on the way out (a packet sent as a
// message) or on the way back (the board's reply as a message), on the link's virtual clock.
// Each row states what the link makes of it; every row checks that the slot is given back and
// that nothing but a whole, well-formed reply reaches the decoder.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/modem/rig.h"

using namespace omt;
using namespace omt::modem;
using namespace omt::modem::test;

namespace {

enum class Fault { None, Silence, DropOne, CorruptOne, Delay, Vanish };
enum class Outcome {
  Delivered,   // the message left once and its reply reached the decoder
  Resent,      // an attempt failed, the next one delivered it
  SendFailed,  // "短信发送失败！" after three attempts
  NoReply,     // the message left; no reply reached the decoder
  Ended,       // the port went: the link ended and said so
  Twice,       // the wait for the network ran out and the message went again; both arrived, so
               // the same reply (the same packet number) reached the decoder twice
};

struct Row {
  const char* name;
  Fault fault;
  bool onReply;  // the fault hits the board's reply rather than the send
  Outcome outcome;
  long long boundMs;  // virtual time from the queued packet to the slot given back
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// clang-format off
const Row kRows[] = {
    {"Send_None",          Fault::None,       false, Outcome::Delivered,  20000},
    {"Send_Silence",       Fault::Silence,    false, Outcome::SendFailed, 150000},
    {"Send_CorruptOne",    Fault::CorruptOne, false, Outcome::Resent,     45000},
    {"Send_Vanish",        Fault::Vanish,     false, Outcome::Ended,      1000},
    {"Send_Delay",         Fault::Delay,      false, Outcome::Twice,      70000},
    {"Receive_Delay",      Fault::Delay,      true,  Outcome::Delivered,  20000},
    {"Receive_Silence",    Fault::Silence,    true,  Outcome::NoReply,    20000},
    {"Receive_DropOne",    Fault::DropOne,    true,  Outcome::NoReply,    20000},
    {"Receive_CorruptOne", Fault::CorruptOne, true,  Outcome::NoReply,    20000},
};
// clang-format on

// The line a rig's link talks through, which can be pulled out like a USB adapter.
class Pullable : public platform::BytePort {
 public:
  explicit Pullable(VirtualLine& line) : line_(line) {}
  bool Write(std::span<const uint8_t> bytes) override { return !pulled && line_.Write(bytes); }
  int Read(uint8_t* buf, size_t max) override {
    if (pulled) {
      line_.Sleep(10);  // a failed read still takes its time-out
      return -1;
    }
    return line_.Read(buf, max);
  }
  void SetTimeouts(int intervalMs, int totalMs) override { line_.SetTimeouts(intervalMs, totalMs); }
  void Purge(bool transmit, bool receive) override {
    if (!pulled) line_.Purge(transmit, receive);
  }
  bool Lost() const override { return pulled; }
  bool pulled = false;

 private:
  VirtualLine& line_;
};

class ModemFaults : public ::testing::TestWithParam<Row> {};

TEST_P(ModemFaults, endsAsStatedAndGivesTheSlotBack) {
  const Row& row = GetParam();
  sim::ModemSim::Options options;
  // Late on the way out: the network takes a minute to accept the message; on the way back: the
  // board's answer comes a minute and a half after the message left.
  if (row.fault == Fault::Delay)
    (row.onReply ? options.networkDelayMs : options.submitDelayMs) = row.onReply ? 90000 : 60000;
  Rig rig(options);
  rig.runAfterSetUpMs = 200000;
  Pullable port(rig.line);
  int lost = 0;
  LinkHooks hooks = rig.Hooks();
  hooks.portLost = [&] { ++lost; };
  ModemLink link(port, rig.slots, rig.linkMode, rig.maxPacketLength, hooks);

  const Bytes packet = QueryPacket(7);
  long long queuedAt = -1, freedAt = -1;
  rig.afterSetUp = [&] {
    switch (row.fault) {
      case Fault::None: break;
      case Fault::Silence: rig.modem.faults.deaf = true; break;
      case Fault::DropOne: rig.modem.faults.loseFromBoard = 1; break;
      case Fault::CorruptOne:
        if (row.onReply)
          rig.modem.faults.garbleFromBoard = 1;
        else
          rig.modem.faults.refuseCmgs = 1;
        break;
      case Fault::Delay:
      case Fault::Vanish: break;
    }
    if (row.onReply && row.fault == Fault::Silence) {
      // The network takes the message; the board's answer never comes back.
      rig.modem.faults.deaf = false;
      rig.modem.faults.loseFromBoard = 1000;
    }
    ASSERT_TRUE(rig.slots.Queue(packet.data(), packet.size()));
    queuedAt = rig.line.now;
  };
  rig.line.onWrite = [&](const std::string& bytes) {
    if (row.fault == Fault::Vanish && bytes.rfind("AT+CMGS", 0) == 0) port.pulled = true;
  };
  rig.onSleep = [&] {
    if (queuedAt >= 0 && freedAt < 0 && rig.slots.MarkedCount() == 0) freedAt = rig.line.now;
  };
  link.SetRequest({rig.phone});
  ASSERT_TRUE(link.Start());
  link.Join();
  if (freedAt < 0 && rig.slots.MarkedCount() == 0) freedAt = rig.line.now;

  ASSERT_GE(queuedAt, 0) << "the modem was not set up";
  EXPECT_EQ(rig.slots.MarkedCount(), 0u);
  EXPECT_EQ(rig.linkMode.load(), LinkStopped);
  const size_t failures = rig.PaneCount("短信发送失败！");
  const size_t cmgs = rig.CommandCount("AT+CMGS");
  switch (row.outcome) {
    case Outcome::Delivered:
    case Outcome::Resent:
      EXPECT_EQ(failures, 0u);
      EXPECT_EQ(cmgs, row.outcome == Outcome::Resent ? 2u : 1u);
      ASSERT_EQ(rig.frames.size(), 1u);
      EXPECT_TRUE(codec::FrameCrcOk(rig.frames[0].data(), rig.frames[0].size()));
      break;
    case Outcome::Twice:
      EXPECT_EQ(failures, 0u);
      EXPECT_EQ(cmgs, 2u);
      ASSERT_EQ(rig.frames.size(), 2u);
      EXPECT_TRUE(codec::FrameCrcOk(rig.frames[0].data(), rig.frames[0].size()));
      EXPECT_EQ(rig.frames[0], rig.frames[1]);
      break;
    case Outcome::SendFailed:
      EXPECT_EQ(failures, 1u);
      EXPECT_TRUE(rig.frames.empty());
      break;
    case Outcome::NoReply:
      EXPECT_EQ(failures, 0u);
      EXPECT_EQ(rig.modem.Sent().size(), 1u);
      EXPECT_TRUE(rig.frames.empty());
      // A message that did come, spoiled, is still acknowledged.
      if (row.fault == Fault::CorruptOne) {
        EXPECT_EQ(rig.modem.Unacknowledged(), 0);
      }
      break;
    case Outcome::Ended:
      // Ended by the pull, long before the run's own stop, without further attempts.
      EXPECT_EQ(lost, 1);
      EXPECT_EQ(cmgs, 1u);
      EXPECT_EQ(failures, 0u);
      EXPECT_LT(rig.line.now - queuedAt, row.boundMs);
      break;
  }
  if (row.outcome != Outcome::Ended) {
    EXPECT_EQ(lost, 0);
  }
  EXPECT_GE(freedAt, queuedAt);
  EXPECT_LE(freedAt - queuedAt, row.boundMs) << "freed after " << freedAt - queuedAt << " ms";
}

INSTANTIATE_TEST_SUITE_P(Matrix, ModemFaults, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
