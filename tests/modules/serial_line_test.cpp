#include "platform/byte_port.h"
#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <thread>

#include "modules/download.h"
#include "modules/exchange.h"
#include "platform/clock.h"
#include "platform/pty.h"

using namespace omt;
using namespace omt::modules;

// A module line: the terminal's serial port on one side of a pseudo-terminal, the test on the other.
class SerialLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok());
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    ASSERT_TRUE(port.SetBaud(19200));
  }
  platform::Pty pty;
  platform::SerialPort port;
  platform::SerialBytePort transport{port};
};

TEST_F(SerialLine, moduleExchangeOverAPseudoTerminalTakesTheModulesReply) {
  const FrameAddress addr{0x02, 0x03};
  Bytes request;
  // The module answers in two pieces with a short gap, as a slow line delivers it.
  std::thread module([&] {
    request = pty.ReadExactly(9 + 16, 2000);
    Bytes data(56, 0);
    data[kModelCodeIndex] = 0x24;
    Bytes reply = BuildModuleFrame(addr.function, addr.linkAddress, kCmdHandshake, data);
    pty.Write(Bytes(reply.begin(), reply.begin() + 30));
    platform::SleepMs(10);
    pty.Write(Bytes(reply.begin() + 30, reply.end()));
  });
  std::vector<int> sleeps;
  ModuleLink link{transport, addr, [&](int ms) { sleeps.push_back(ms); }};
  const std::string_view hs(kHandshake);
  auto reply = Exchange(link, kCmdHandshake, std::span(reinterpret_cast<const uint8_t*>(hs.data()), hs.size()),
                        kHandshakeReply, Wait::Short);
  module.join();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->size(), 64u);  // through the CRC
  EXPECT_EQ(FrameData(*reply)[kModelCodeIndex], 0x24);
  EXPECT_EQ(request.size(), 25u);
  EXPECT_EQ(sleeps, std::vector<int>{kAcceptedPauseMs});

  // Nobody answers: the read gives up after its total time-out with nothing.
  uint8_t buf[9];
  const long long start = platform::MonotonicMs();
  EXPECT_EQ(platform::ReadWithin(transport, buf, sizeof buf, 50, 120), 0u);
  EXPECT_GE(platform::MonotonicMs() - start, 100);
}

// The end of a download: restart 55 AA twice, then 00 00 twice. A line that has not carried a
// frame away yet when the next is sent still delivers every one, whole and in order.
TEST_F(SerialLine, restartsNotYetCarriedAwayAllReachTheModule) {
  const FrameAddress addr{0x02, 0x03};
  auto noPause = [](int) {};
  SendRestart(transport, addr, 0x55, 0xAA, noPause);
  SendRestart(transport, addr, 0x00, 0x00, noPause);

  const uint8_t good[2] = {0x55, 0xAA}, none[2] = {0x00, 0x00};
  const Bytes go = BuildModuleFrame(addr.function, addr.linkAddress, kCmdRestart, good);
  const Bytes stay = BuildModuleFrame(addr.function, addr.linkAddress, kCmdRestart, none);
  Bytes expected;
  for (const Bytes* f : {&go, &go, &stay, &stay}) expected.insert(expected.end(), f->begin(), f->end());
  EXPECT_EQ(pty.ReadExactly(expected.size(), 1000), expected);
}
