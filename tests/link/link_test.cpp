#include "protocol/link.h"

#include <gtest/gtest.h>

#include "tests/support/wait.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "platform/clock.h"
#include "platform/pty.h"
#include "platform/serial_port.h"
#include "protocol/codec/frame.h"

using namespace omt;
using omt::testing::WaitFor;
using protocol::Link;

namespace {


bool HasLine(const ui::Memo& m, const std::string& text) {
  auto lines = m.Lines();
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

bool HasLineStarting(const ui::Memo& m, const std::string& prefix) {
  for (auto& l : m.Lines())
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

std::vector<uint8_t> Packet(uint32_t station, uint8_t command = codec::kCmdQuery) {
  std::vector<uint8_t> p(codec::kSendBufferSize);
  codec::Header h;
  h.station = station;
  h.command = command;
  h.response = 0x00;
  codec::WriteHeader(p.data(), h);
  size_t len = codec::kHeaderSize;
  for (uint8_t b : {0x03, 0x01, 0x01, 0x05, 0x00, 0x00}) p[len++] = b;
  p.resize(codec::AppendCrc(p.data(), len));
  return p;
}

class LinkOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok());
    form.ComPort.SetItems({pty.SlavePath()});
    form.ComPort.SetItemIndex(0);
    link.SetDecoder([this](const uint8_t* f, size_t n) {
      std::lock_guard lock(mu);
      frames.emplace_back(f, f + n);
    });
  }
  void TearDown() override { link.ClosePort(); }

  size_t FrameCount() {
    std::lock_guard lock(mu);
    return frames.size();
  }

  platform::Pty pty;
  ui::MainForm form;
  Link link{form};
  std::mutex mu;
  std::vector<std::vector<uint8_t>> frames;
};

}  // namespace

TEST_F(LinkOverPty, framesInAreAssembledCheckedLoggedAndDecoded) {
  ASSERT_TRUE(link.OpenPort(9600, 50, 6000));
  EXPECT_TRUE(HasLine(form.Memo1, pty.SlavePath() + " Setting OK."));
  EXPECT_EQ(form.ComState.ItemIndex(), 0);
  link.StartReceiver(LinkFrames);
  ASSERT_TRUE(WaitFor([&] { return link.ReceiverReady(); }));
  EXPECT_EQ(link.MaxPacketLength.load(), 220);

  auto p = Packet(0x02015E7E);  // station bytes need escapes
  auto wire = codec::EscapeFrame(p.data(), p.size());
  std::vector<uint8_t> withRepeat = {0x7E};
  withRepeat.insert(withRepeat.end(), wire.begin(), wire.end());
  ASSERT_TRUE(pty.Write(withRepeat));
  ASSERT_TRUE(WaitFor([&] { return FrameCount() == 1; }));
  {
    std::lock_guard lock(mu);
    auto expect = p;
    expect.push_back(0x7E);
    EXPECT_EQ(frames[0], expect);
  }
  EXPECT_TRUE(HasLineStarting(form.Memo1, "Rec :7e01017e5e0102"));
  EXPECT_FALSE(form.Modify_BPS.Enabled());
}

TEST_F(LinkOverPty, badCrcAndTextRepliesReachThePaneAtTheFlush) {
  ASSERT_TRUE(link.OpenPort(9600, 50, 6000));
  link.StartReceiver(LinkFrames);
  ASSERT_TRUE(WaitFor([&] { return link.ReceiverReady(); }));
  auto p = Packet(1);
  p[20] ^= 1;  // CRC no longer matches
  auto wire = codec::EscapeFrame(p.data(), p.size());
  std::string text = "ERR";
  wire.insert(wire.begin(), text.begin(), text.end());
  ASSERT_TRUE(pty.Write(wire));
  platform::SleepMs(150);
  EXPECT_EQ(FrameCount(), 0u);
  size_t before = form.Memo1.LineCount();
  for (int i = 0; i < 14; ++i) link.FlushTick();
  platform::SleepMs(80);
  EXPECT_EQ(form.Memo1.LineCount(), before);
  link.FlushTick();
  ASSERT_TRUE(WaitFor([&] { return form.Memo1.LineCount() == before + 1; }));
  EXPECT_EQ(form.Memo1.Line(before).substr(0, 4), "ERR~");
}

TEST_F(LinkOverPty, frameInterruptedPastTheFlushIsDropped) {
  ASSERT_TRUE(link.OpenPort(9600, 50, 6000));
  link.StartReceiver(LinkFrames);
  ASSERT_TRUE(WaitFor([&] { return link.ReceiverReady(); }));
  auto p = Packet(3);
  auto wire = codec::EscapeFrame(p.data(), p.size());
  std::vector<uint8_t> first(wire.begin(), wire.begin() + 10), rest(wire.begin() + 10, wire.end());
  ASSERT_TRUE(pty.Write(first));
  platform::SleepMs(100);
  for (int i = 0; i < 15; ++i) link.FlushTick();
  platform::SleepMs(100);
  ASSERT_TRUE(pty.Write(rest));
  platform::SleepMs(150);
  EXPECT_EQ(FrameCount(), 0u);
  ASSERT_TRUE(pty.Write(wire));
  EXPECT_TRUE(WaitFor([&] { return FrameCount() == 1; }));
}

TEST_F(LinkOverPty, sendPacketEscapesLogsAndAdvancesThePacketNumber) {
  ASSERT_TRUE(link.OpenPort(9600, 50, 6000));
  link.SetPacketNumber(0x7FFF);
  link.BuildHeader(codec::kCmdQuery, 0x5E7E0001, 3);
  EXPECT_EQ(link.SendLength(), 14u);
  uint8_t* b = link.SendBuffer();
  size_t n = link.SendLength();
  for (uint8_t x : {0x03, 0x01, 0x01, 0x00}) b[n++] = x;
  link.SetSendLength(n);
  ASSERT_TRUE(link.SendPacket());
  EXPECT_EQ(link.PacketNumber(), 0);

  std::vector<uint8_t> expectPacket(b, b + link.SendLength());
  EXPECT_EQ(expectPacket[8], 0xFF);
  EXPECT_EQ(expectPacket[9], 0x7F);
  auto expectWire = codec::EscapeFrame(expectPacket.data(), expectPacket.size());
  auto got = pty.ReadExactly(expectWire.size(), 2000);
  EXPECT_EQ(got, expectWire);
  EXPECT_TRUE(HasLineStarting(form.Memo1, "Send:7e010101005e7d5e5d"));
}

TEST_F(LinkOverPty, smsLinkPutsThePacketInAFreeSlotWithLinkByteTwo) {
  link.LinkMode = LinkSms;
  link.WorkerBusy = true;
  form.ComPort.SetItems({"/dev/does-not-exist"});
  form.ComPort.SetItemIndex(0);
  EXPECT_TRUE(link.OpenPort(9600, 50, 6000));  // the SMS link owns the port
  EXPECT_FALSE(link.PortOpen());
  link.SmsSlots[0].inUse = 0xFFFF;
  link.BuildHeader(codec::kCmdQuery, 1, 1);
  link.SetSendLength(18);
  ASSERT_TRUE(link.SendPacket());
  auto& slot = link.SmsSlots[1];
  EXPECT_EQ(slot.inUse.load(), 0xFFFF);
  ASSERT_EQ(slot.length, 20);
  EXPECT_EQ(slot.data[0], 0x7E);
  EXPECT_EQ(slot.data[1], 0x02);
  std::vector<uint8_t> frame(slot.data, slot.data + slot.length);
  frame.push_back(0x7E);
  EXPECT_TRUE(codec::FrameCrcOk(frame.data(), frame.size()));
  for (auto& s : link.SmsSlots) s.inUse = 0xFFFF;
  link.BuildHeader(codec::kCmdQuery, 1, 1);
  EXPECT_FALSE(link.SendPacket());
  link.LinkMode = LinkStopped;
  link.WorkerBusy = false;
}

TEST_F(LinkOverPty, textLineWatchSplitsLinesAndFlushesThePartialOne) {
  ASSERT_TRUE(link.StartPortWatch(LinkLines, 1));
  auto cmd = pty.ReadExactly(7, 2000);
  EXPECT_EQ(std::string(cmd.begin(), cmd.end()), "AT*+C1\r");
  EXPECT_TRUE(form.StopComWatch.Enabled());
  ASSERT_TRUE(WaitFor([&] { return form.Modify_BPS.Enabled(); }));
  ASSERT_TRUE(pty.Write(std::string("AB\r\n\r\nCD")));
  ASSERT_TRUE(WaitFor([&] { return HasLine(form.Memo1, "AB"); }));
  for (int i = 0; i < 14; ++i) link.FlushTick();
  platform::SleepMs(80);
  EXPECT_FALSE(HasLine(form.Memo1, "CD"));
  link.FlushTick();
  EXPECT_TRUE(WaitFor([&] { return HasLine(form.Memo1, "CD"); }));

  ASSERT_TRUE(pty.Write(std::string(201, 'x') + "yz"));
  EXPECT_TRUE(WaitFor([&] { return HasLine(form.Memo1, std::string(201, 'x')); }));
  for (int i = 0; i < 15; ++i) link.FlushTick();
  EXPECT_TRUE(WaitFor([&] { return HasLine(form.Memo1, "yz"); }));
}

TEST_F(LinkOverPty, hexWatchCapturesBytesAndLogsThemSpaced) {
  ASSERT_TRUE(link.StartPortWatch(LinkHex, 1));
  pty.ReadExactly(7, 2000);
  ASSERT_TRUE(WaitFor([&] { return form.Modify_BPS.Enabled(); }));
  ASSERT_TRUE(pty.Write(std::vector<uint8_t>{0x01, 0xAB, 0x00, 0xFF}));
  platform::SleepMs(120);
  for (int i = 0; i < 3; ++i) link.FlushTick();
  EXPECT_TRUE(WaitFor([&] { return HasLine(form.Memo1, "01 ab 00 ff "); }));
}

TEST_F(LinkOverPty, watchOnChannelTwoMovesTheLineTo19200AndFollowsTheRadioGroup) {
  ASSERT_TRUE(link.StartPortWatch(LinkHex, 2));
  auto cmd = pty.ReadExactly(7, 2000);
  EXPECT_EQ(std::string(cmd.begin(), cmd.end()), "AT*+C2\r");
  ASSERT_TRUE(WaitFor([&] { return pty.SlaveBaud() == 19200; }));
  EXPECT_EQ(form.Modify_BPS.ItemIndex(), 4);
  form.Modify_BPS.SetItemIndex(7);
  EXPECT_TRUE(WaitFor([&] { return pty.SlaveBaud() == 115200; }));
  link.ClosePort();
  EXPECT_EQ(form.Modify_BPS.ItemIndex(), 3);
  EXPECT_FALSE(form.Modify_BPS.Enabled());
  EXPECT_FALSE(form.StopComWatch.Enabled());
}

TEST_F(LinkOverPty, openingAnOpenPortKeepsItsBaud) {
  ASSERT_TRUE(link.OpenPort(19200, 50, 300));
  EXPECT_EQ(pty.SlaveBaud(), 19200);
  ASSERT_TRUE(link.OpenPort(9600, 50, 6000));
  EXPECT_EQ(pty.SlaveBaud(), 19200);
}

TEST_F(LinkOverPty, openFailureSaysSettingFailureAndLeavesThePortClosed) {
  platform::SerialPort other;
  ASSERT_TRUE(other.Open(pty.SlavePath()));  // another program holds it
  form.NoStopQry.SetChecked(true);
  EXPECT_FALSE(link.OpenPort(9600, 50, 6000));
  EXPECT_TRUE(HasLine(form.Memo1, pty.SlavePath() + " Setting Failure!"));
  EXPECT_FALSE(link.PortOpen());
  EXPECT_EQ(form.ComState.ItemIndex(), 1);
  EXPECT_FALSE(form.NoStopQry.Checked());
  other.Close();

  form.ComPort.SetItems({"/dev/omt-no-such-port"});
  form.ComPort.SetItemIndex(0);
  EXPECT_FALSE(link.OpenPort(9600, 50, 6000));
  EXPECT_TRUE(HasLine(form.Memo1, "/dev/omt-no-such-port Setting Failure!"));
}

TEST_F(LinkOverPty, workerBusyRefusesOpenSilently) {
  link.WorkerBusy = true;
  size_t lines = form.Memo1.LineCount();
  EXPECT_FALSE(link.OpenPort(9600, 50, 6000));
  EXPECT_EQ(form.Memo1.LineCount(), lines);
  link.WorkerBusy = false;
}

TEST_F(LinkOverPty, vanishedPortIsReportedOnceAndClosed) {
  std::atomic<int> switched{0};
  form.ComState.OnClick.Set([&] { ++switched; });
  ASSERT_TRUE(link.OpenPort(9600, 50, 6000));
  link.StartReceiver(LinkFrames);
  ASSERT_TRUE(WaitFor([&] { return link.ReceiverReady(); }));
  platform::SleepMs(60);
  pty.CloseMaster();
  ASSERT_TRUE(WaitFor([&] { return !link.PortOpen(); }, 3000));
  platform::SleepMs(100);
  int lost = 0;
  for (auto& l : form.Memo1.Lines()) lost += l.find("Lost!") != std::string::npos;
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(form.ComState.ItemIndex(), 1);
  EXPECT_EQ(switched.load(), 2);  // on, then off
  EXPECT_EQ(link.LinkMode.load(), LinkStopped);
}

TEST_F(LinkOverPty, portListOffersConfiguredPseudoTerminalsThatOpen) {
  link.SetExtraPorts({pty.SlavePath(), "/dev/omt-no-such-port"});
  link.EnumeratePorts();
  auto items = form.ComPort.Items();
  EXPECT_NE(std::find(items.begin(), items.end(), pty.SlavePath()), items.end());
  EXPECT_EQ(std::find(items.begin(), items.end(), "/dev/omt-no-such-port"), items.end());
  EXPECT_EQ(form.ComPort.ItemIndex(), 0);
}

TEST_F(LinkOverPty, aPortAddedAtRunTimeSurvivesEveryRelisting) {
  // The demo's simulated board is offered this way; "Refresh" must not lose it.
  link.SetExtraPorts({});
  link.AddExtraPort(pty.SlavePath());
  link.AddExtraPort(pty.SlavePath());
  for (int i = 0; i < 2; ++i) {
    link.EnumeratePorts();
    auto items = form.ComPort.Items();
    EXPECT_EQ(std::count(items.begin(), items.end(), pty.SlavePath()), 1);
  }
}

TEST(LinkText, logTrafficAndNowTextFormats) {
  ui::MainForm form;
  Link link(form);
  form.Memo1.Clear();  // the form starts with its help text
  uint8_t bytes[] = {0x7E, 0x0A, 0xFF};
  link.LogTraffic(bytes, 3, false, TrafficKind::Sent);
  link.LogTraffic(bytes, 3, true, TrafficKind::Plain);
  link.LogTraffic(bytes, 3, false, TrafficKind::Received);
  EXPECT_EQ(form.Memo1.Line(0), "Send:7e0aff");
  EXPECT_EQ(form.Memo1.Line(1), "7e 0a ff ");
  EXPECT_EQ(form.Memo1.Line(2), "Rec :7e0aff");
  auto t = protocol::NowText();
  ASSERT_EQ(t.size(), 19u);
  EXPECT_EQ(t[4], '-');
  EXPECT_EQ(t[10], ' ');
  EXPECT_EQ(t[13], ':');
}
