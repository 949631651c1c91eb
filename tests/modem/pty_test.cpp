// The link on its own thread over a real serial port: a pseudo-terminal whose other end a
// small pump feeds to the modem stand-in on the wall clock.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/pty.h"
#include "platform/serial_port.h"
#include "tests/modem/rig.h"

using namespace omt;
using namespace omt::modem;
using namespace omt::modem::test;

namespace {

// Checks pred every 5 ms until ms have passed, then once more at the deadline.
bool WaitUntil(const std::function<bool()>& pred, int ms) {
  const long long end = platform::MonotonicMs() + ms;
  while (platform::MonotonicMs() < end) {
    if (pred()) return true;
    platform::SleepMs(5);
  }
  return pred();
}

TEST(ModemOverPty, setUpThenAPacketQueuedFromAnotherThreadGoesOutAndItsReplyComesBack) {
  platform::Pty pty;
  ASSERT_TRUE(pty.Ok());
  sim::ModemSim::Options o;
  o.submitDelayMs = 20;
  o.statusReportDelayMs = 50;
  o.networkDelayMs = 100;
  sim::ModemSim modem(o);
  modem.AddBoard(kPhone, [](const Bytes& p) { return std::vector<Bytes>{Answer(p)}; });

  std::atomic<bool> pumping{true};
  std::thread pump([&] {
    const long long start = platform::MonotonicMs();
    while (pumping) {
      auto in = pty.Read(1);
      const long long now = platform::MonotonicMs() - start;
      if (!in.empty()) modem.Write(in.data(), in.size(), now);
      auto out = modem.Read(now);
      if (!out.empty()) pty.Write(out);
    }
  });

  platform::SerialPort port;
  ASSERT_TRUE(port.Open(pty.SlavePath()));
  ASSERT_TRUE(port.SetBaud(9600));
  // Interval and total read time-outs for the link's reads.
  port.SetTimeouts(40, 500);
  platform::SerialBytePort line(port);
  codec::SlotTable slots;
  std::atomic<LinkMode> linkMode{LinkStopped};
  // Starts at 220; the link sets it to kSmsMaxPacketLength once the set-up is done.
  std::atomic<uint16_t> maxPacketLength{220};
  std::mutex mu;
  std::vector<std::string> pane;
  std::vector<Bytes> frames;
  protocol::EventBus events;
  // Events come from the link thread, so pane is filled under mu.
  const int sub = events.Subscribe([&](const protocol::Event& e) {
    std::lock_guard lock(mu);
    if (auto* n = std::get_if<protocol::Notice>(&e)) pane.push_back(console::Text(n->message));
    if (auto* t = std::get_if<protocol::Traffic>(&e)) pane.push_back(t->line);
  });
  LinkHooks hooks;
  hooks.events = &events;
  hooks.acceptFrame = [&](const uint8_t* f, size_t n) {
    std::lock_guard lock(mu);
    frames.emplace_back(f, f + n);
  };
  // Short pauses keep the test quick; the read time-outs stay real.
  hooks.sleep = [](int) { platform::SleepMs(1); };
  ModemLink link(line, slots, linkMode, maxPacketLength, hooks);
  link.SetRequest({kPhone});

  ASSERT_TRUE(link.Start());
  // Waits for the notice the link shows when its set-up has finished.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::lock_guard lock(mu);
        return std::find(pane.begin(), pane.end(), "短信Modem初始化结束") != pane.end();
      },
      15000));
  EXPECT_EQ(maxPacketLength.load(), kSmsMaxPacketLength);
  const Bytes packet = QueryPacket(42, 40);
  // Queued from the test thread while the link runs on its own.
  ASSERT_TRUE(slots.Queue(packet.data(), packet.size()));
  const bool replied = WaitUntil(
      [&] {
        std::lock_guard lock(mu);
        return !frames.empty();
      },
      15000);
  // The link is stopped and joined before the pump, so its last exchanges can still be answered.
  link.Stop();
  link.Join();
  events.Unsubscribe(sub);
  EXPECT_EQ(linkMode.load(), LinkStopped);
  EXPECT_FALSE(link.Active());
  pumping = false;
  pump.join();

  ASSERT_TRUE(replied);
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(frames.size(), 1u);
    Bytes expected(Answer(packet));
    // The frame the link hands on is the message text's bytes: '!' in place of 0x7E and a closing
    // '!'.
    expected[0] = '!';
    expected.push_back('!');
    EXPECT_EQ(frames[0], expected);
  }
  // Set-up, one send and one acknowledgement for the reply, in that order.
  std::vector<std::string> commands = kSetUpCommands;
  commands.push_back("AT+CMGS=\"" + kPhone + "\"");
  commands.push_back("AT+CNMA");
  EXPECT_EQ(modem.Commands(), commands);
  ASSERT_EQ(modem.Sent().size(), 1u);
  EXPECT_EQ(sim::ModemSim::TextPacket(modem.Sent()[0].text), packet);
  // The slot is freed once its packet has gone out.
  EXPECT_EQ(slots.MarkedCount(), 0u);
}

}  // namespace
