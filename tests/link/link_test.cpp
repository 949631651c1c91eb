/*
 * Drives a Link over a pseudo-terminal: the tests write raw bytes into the master side and read
 * back what the link wrote, while a LinkView mirrors the link's log and state into a MainForm
 * whose memo, combo boxes and buttons the tests check. The fixture points the form's port list at
 * the pty's slave path and installs a decoder that collects each complete frame under a mutex,
 * because the receive thread calls it. Flushing never happens on its own here; tests call
 * FlushTick a counted number of times to show when buffered text or a stalled frame reaches the
 * memo. Leases stand for a worker holding the port, and OpenPort, TakeLease and InstallSink each
 * check them.
 */
#include "protocol/link.h"
#include "console/link_view.h"
#include "console/requests.h"

#include <gtest/gtest.h>

#include "tests/support/wait.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/pty.h"
#include "platform/serial_port.h"
#include "protocol/codec/frame.h"

using namespace omt;
using omt::testing::MemoHas;
using omt::testing::WaitFor;
using protocol::Link;

namespace {

// Only an exact match counts; a line that merely contains text does not.
bool HasLine(const ui::Memo& m, const std::string& text) {
  auto lines = m.Lines();
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// rfind with position 0 only looks at the start, so this is a starts-with test, used where the
// tail of a logged hex dump depends on the CRC.
bool HasLineStarting(const ui::Memo& m, const std::string& prefix) {
  for (auto& l : m.Lines())
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

// Builds an unescaped packet: a header with the given station and command and response 0, six
// fixed object bytes, then AppendCrc, whose returned length trims the buffer from kSendBufferSize
// down to the packet's real size.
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
    // If the pseudo-terminal could not be created the test stops here instead of failing later on
    // a missing port.
    ASSERT_TRUE(pty.Ok());
    form.ComPort.SetItems({pty.SlavePath()});
    form.ComPort.SetItemIndex(0);
    // The decoder runs on the receive thread, so frames is only touched under mu, here and in
    // FrameCount.
    link.SetDecoder([this](const uint8_t* f, size_t n) {
      std::lock_guard lock(mu);
      frames.emplace_back(f, f + n);
    });
  }
  // Every test ends with the port closed, whatever mode it left the link in.
  void TearDown() override { link.ClosePort(); }

  // A worker on another thread holding the port.
  std::optional<Link::Lease> LeaseOnAnotherThread() {
    // The thread is joined at once, so the lease is held by a thread other than the test's; the
    // optional stays empty if TakeLease refuses.
    std::optional<Link::Lease> lease;
    std::thread([&] { lease = link.TakeLease(protocol::WorkerKind::Query); }).join();
    return lease;
  }

  size_t FrameCount() {
    std::lock_guard lock(mu);
    return frames.size();
  }

  platform::Pty pty;
  ui::MainForm form;
  Link link;
  // Members are built in declaration order, so pty and form exist before link, and linkView, which
  // takes both form and link, comes last and is destroyed first.
  omt::console::LinkView linkView{form, link};
  std::mutex mu;
  std::vector<std::vector<uint8_t>> frames;
};

}  // namespace

TEST_F(LinkOverPty, framesInAreAssembledCheckedLoggedAndDecoded) {
  // On success the memo gets "<path> Setting OK." and ComState moves to item 0; a failed open sets
  // item 1 instead.
  ASSERT_TRUE(link.OpenPort(9600, 50, 6000));
  EXPECT_TRUE(HasLine(form.Memo1, pty.SlavePath() + " Setting OK."));
  EXPECT_EQ(form.ComState.ItemIndex(), 0);
  link.StartReceiver(LinkFrames);
  ASSERT_TRUE(WaitFor([&] { return link.ReceiverReady(); }));
  // The packet limit is read only after the receiver reports ready.
  EXPECT_EQ(link.MaxPacketLength.load(), 220);

  // The station's bytes include 0x7E and 0x5E, so the wire form needs escapes.
  auto p = Packet(0x02015E7E);  // station bytes need escapes
  auto wire = codec::EscapeFrame(p.data(), p.size());
  // An extra 0x7E ahead of the escaped frame must not produce an empty or split frame: exactly one
  // frame is expected.
  std::vector<uint8_t> withRepeat = {0x7E};
  withRepeat.insert(withRepeat.end(), wire.begin(), wire.end());
  ASSERT_TRUE(pty.Write(withRepeat));
  ASSERT_TRUE(WaitFor([&] { return FrameCount() == 1; }));
  {
    std::lock_guard lock(mu);
    auto expect = p;
    expect.push_back(0x7E);
    // The decoder gets the unescaped packet with a trailing 0x7E kept, hence the byte appended to
    // expect.
    EXPECT_EQ(frames[0], expect);
  }
  // Only the prefix is checked; it shows the station's bytes after unescaping, low byte first, and
  // the rest depends on the CRC.
  EXPECT_TRUE(HasLineStarting(form.Memo1, "Rec :7e01017e5e0102"));
  // In frame mode the baud group stays disabled; the watch tests show it enabled.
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
  // Text before the frame's first byte is kept as text rather than discarded.
  wire.insert(wire.begin(), text.begin(), text.end());
  ASSERT_TRUE(pty.Write(wire));
  // Waiting until every byte was taken makes the zero frame count a result rather than a race with
  // the receive thread.
  ASSERT_TRUE(WaitFor([&] { return link.BytesTaken() >= wire.size(); }));
  EXPECT_EQ(FrameCount(), 0u);
  size_t before = form.Memo1.LineCount();
  // Fourteen ticks leave the memo untouched; the fifteenth is the one that flushes.
  for (int i = 0; i < 14; ++i) link.FlushTick();
  EXPECT_EQ(form.Memo1.LineCount(), before);  // no flush is due yet
  link.FlushTick();
  ASSERT_TRUE(WaitFor([&] { return form.Memo1.LineCount() == before + 1; }));
  // The escaped frame begins with 0x7E, which is the ASCII character '~', so the rejected frame
  // shows up as text joined to ERR.
  EXPECT_EQ(form.Memo1.Line(before).substr(0, 4), "ERR~");
  // The text and the bad frame form one memo line, not two.
  EXPECT_EQ(form.Memo1.LineCount(), before + 1);
}

TEST_F(LinkOverPty, frameInterruptedPastTheFlushIsDropped) {
  ASSERT_TRUE(link.OpenPort(9600, 50, 6000));
  link.StartReceiver(LinkFrames);
  ASSERT_TRUE(WaitFor([&] { return link.ReceiverReady(); }));
  auto p = Packet(3);
  auto wire = codec::EscapeFrame(p.data(), p.size());
  std::vector<uint8_t> first(wire.begin(), wire.begin() + 10), rest(wire.begin() + 10, wire.end());
  ASSERT_TRUE(pty.Write(first));
  ASSERT_TRUE(WaitFor([&] { return link.BytesTaken() >= first.size(); }));
  const size_t lines = form.Memo1.LineCount();
  // Fifteen ticks reach the flush while only the first ten bytes have arrived.
  for (int i = 0; i < 15; ++i) link.FlushTick();
  // The flush shows the stalled bytes as text and gives up the frame.
  ASSERT_TRUE(WaitFor([&] { return form.Memo1.LineCount() == lines + 1; }));
  // The rest arrives after its start was given up, so it cannot complete a frame.
  ASSERT_TRUE(pty.Write(rest));
  ASSERT_TRUE(WaitFor([&] { return link.BytesTaken() >= wire.size(); }));
  EXPECT_EQ(FrameCount(), 0u);
  // A whole frame afterwards decodes once, showing the receiver recovered from the broken one.
  ASSERT_TRUE(pty.Write(wire));
  EXPECT_TRUE(WaitFor([&] { return FrameCount() == 1; }));
  // Waiting for the second copy's bytes to be taken before rechecking makes sure no extra frame
  // formed from the leftovers.
  EXPECT_TRUE(WaitFor([&] { return link.BytesTaken() >= 2 * wire.size(); }));
  EXPECT_EQ(FrameCount(), 1u);
}

TEST_F(LinkOverPty, sendPacketEscapesLogsAndAdvancesThePacketNumber) {
  ASSERT_TRUE(link.OpenPort(9600, 50, 6000));
  // 0x7FFF is the last number before the wrap: after the send the counter reads 0, not 0x8000.
  link.SetPacketNumber(0x7FFF);
  codec::Packet p = link.BuildHeader(codec::kCmdQuery, 0x5E7E0001, 3);
  // The header alone is 14 bytes before any object data is appended.
  EXPECT_EQ(p.Length(), 14u);
  const uint8_t object[] = {0x03, 0x01, 0x01, 0x00};
  ASSERT_TRUE(p.Append(object, 220));
  ASSERT_TRUE(link.SendPacket(p));
  EXPECT_EQ(link.PacketNumber(), 0);

  const std::vector<uint8_t> expectPacket = p.Sealed();
  // The sealed packet carries the number used for this send, 0x7FFF, low byte first at offsets 8
  // and 9; only the counter moves on.
  EXPECT_EQ(expectPacket[8], 0xFF);
  EXPECT_EQ(expectPacket[9], 0x7F);
  auto expectWire = codec::EscapeFrame(expectPacket.data(), expectPacket.size());
  auto got = pty.ReadExactly(expectWire.size(), 2000);
  EXPECT_EQ(got, expectWire);
  // The Send line is matched by its prefix only, as the remaining bytes depend on the CRC.
  EXPECT_TRUE(HasLineStarting(form.Memo1, "Send:7e010101005e7d5e5d"));
}

TEST_F(LinkOverPty, smsLinkPutsThePacketInAFreeSlotWithLinkByteTwo) {
  link.LinkMode = LinkSms;
  auto lease = LeaseOnAnotherThread();
  ASSERT_TRUE(lease);
  // The configured port does not exist, yet OpenPort succeeds because in SMS mode no device is
  // opened.
  form.ComPort.SetItems({"/dev/does-not-exist"});
  form.ComPort.SetItemIndex(0);
  EXPECT_TRUE(link.OpenPort(9600, 50, 6000));  // the SMS link owns the port
  EXPECT_FALSE(link.PortOpen());
  // A 20-byte entry starting with 0x7E and zeros after it takes the first slot so the packet must
  // go to another.
  const uint8_t other[20] = {0x7E};
  ASSERT_TRUE(link.SmsSlots().Queue(other, sizeof other));
  codec::Packet p = link.BuildHeader(codec::kCmdQuery, 1, 1);
  const uint8_t object[] = {0, 0, 0, 0};
  ASSERT_TRUE(p.Append(object, 68));
  ASSERT_TRUE(link.SendPacket(p));
  std::vector<uint8_t> slot;
  // The packet lands in slot 1, the first free one, marked as queued.
  ASSERT_TRUE(link.SmsSlots().Read(1, slot));
  EXPECT_EQ(link.SmsSlots().Mark(1), codec::kSlotQueued);
  // 20 bytes are the 14-byte header, 4 object bytes and the 2 CRC bytes; the slot holds no closing
  // 0x7E, so the check below appends one.
  ASSERT_EQ(slot.size(), 20u);
  EXPECT_EQ(slot[0], 0x7E);
  // Byte 1 is 0x02 on the SMS link, where the serial logs show 0x01 in that place.
  EXPECT_EQ(slot[1], 0x02);
  std::vector<uint8_t> frame = slot;
  frame.push_back(0x7E);
  EXPECT_TRUE(codec::FrameCrcOk(frame.data(), frame.size()));
  while (link.SmsSlots().MarkedCount() < codec::kSlotCount) ASSERT_TRUE(link.SmsSlots().Queue(other, sizeof other));
  EXPECT_FALSE(link.SendPacket(link.BuildHeader(codec::kCmdQuery, 1, 1)));
  // A packet that was never queued is not waited for.
  const long long start = platform::MonotonicMs();
  EXPECT_EQ(link.SendAndWait(link.BuildHeader(codec::kCmdQuery, 1, 1)), protocol::SendResult::NotSent);
  // The 500 ms bound shows SendAndWait returns NotSent without waiting for a reply to a packet
  // that never went out.
  EXPECT_LT(platform::MonotonicMs() - start, 500);
  link.LinkMode = LinkStopped;
}

TEST_F(LinkOverPty, textLineWatchSplitsLinesAndFlushesThePartialOne) {
  // The watch first sends the channel command, with the channel number 1 in it, before it listens.
  ASSERT_TRUE(link.StartPortWatch(LinkLines, 1));
  auto cmd = pty.ReadExactly(7, 2000);
  EXPECT_EQ(std::string(cmd.begin(), cmd.end()), "AT*+C1\r");
  EXPECT_TRUE(form.StopComWatch.Enabled());
  ASSERT_TRUE(WaitFor([&] { return form.Modify_BPS.Enabled(); }));
  // AB is followed by a line end, so it is logged at once; CD has none and waits for a flush.
  ASSERT_TRUE(pty.Write(std::string("AB\r\n\r\nCD")));
  ASSERT_TRUE(WaitFor([&] { return HasLine(form.Memo1, "AB"); }));
  // As with frames, the fifteenth tick is the one that flushes the partial line.
  for (int i = 0; i < 14; ++i) link.FlushTick();
  EXPECT_FALSE(HasLine(form.Memo1, "CD"));  // no flush is due yet
  link.FlushTick();
  EXPECT_TRUE(WaitFor([&] { return HasLine(form.Memo1, "CD"); }));

  // 203 bytes with no line end: the first 201 come out as their own line without any flush, and yz
  // is left as the partial line.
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
  ASSERT_TRUE(WaitFor([&] { return link.BytesTaken() >= 4; }));
  // Three ticks are enough to flush in hex mode, where text lines need fifteen.
  for (int i = 0; i < 3; ++i) link.FlushTick();
  // Each byte is two lowercase hex digits and a space, including after the last byte.
  EXPECT_TRUE(WaitFor([&] { return HasLine(form.Memo1, "01 ab 00 ff "); }));
  // Shown without a prefix, but traffic that came in.
  EXPECT_EQ(form.Memo1.EntriesFrom(form.Memo1.LineCount() - 1)[0].traffic, TrafficKind::Received);
}

TEST_F(LinkOverPty, watchOnChannelTwoMovesTheLineTo19200AndFollowsTheRadioGroup) {
  // Channel 2 changes the command to AT*+C2 and moves the line to 19200, with the baud group on
  // item 4.
  ASSERT_TRUE(link.StartPortWatch(LinkHex, 2));
  auto cmd = pty.ReadExactly(7, 2000);
  EXPECT_EQ(std::string(cmd.begin(), cmd.end()), "AT*+C2\r");
  ASSERT_TRUE(WaitFor([&] { return pty.SlaveBaud() == 19200; }));
  EXPECT_EQ(form.Modify_BPS.ItemIndex(), 4);
  // Picking item 7 in the group reconfigures the open line to 115200.
  form.Modify_BPS.SetItemIndex(7);
  EXPECT_TRUE(WaitFor([&] { return pty.SlaveBaud() == 115200; }));
  // Closing resets the group to item 3 and disables it and the stop button.
  link.ClosePort();
  EXPECT_EQ(form.Modify_BPS.ItemIndex(), 3);
  EXPECT_FALSE(form.Modify_BPS.Enabled());
  EXPECT_FALSE(form.StopComWatch.Enabled());
}

TEST_F(LinkOverPty, openingAnOpenPortKeepsItsBaud) {
  ASSERT_TRUE(link.OpenPort(19200, 50, 300));
  EXPECT_EQ(pty.SlaveBaud(), 19200);
  // A second OpenPort on a port that is already open leaves its line settings alone.
  ASSERT_TRUE(link.OpenPort(9600, 50, 6000));
  EXPECT_EQ(pty.SlaveBaud(), 19200);
}

TEST_F(LinkOverPty, openFailureSaysSettingFailureAndWhyAndLeavesThePortClosed) {
  platform::SerialPort other;
  // The slave is held through a second SerialPort, so the link's own open fails as busy.
  ASSERT_TRUE(other.Open(pty.SlavePath()));  // another program holds it
  form.NoStopQry.SetChecked(true);
  EXPECT_FALSE(link.OpenPort(9600, 50, 6000));
  // The failure line ends with the reason in parentheses, here busy and below missing.
  EXPECT_TRUE(HasLine(form.Memo1, pty.SlavePath() + " Setting Failure! (busy: another program holds it)"));
  EXPECT_FALSE(link.PortOpen());
  EXPECT_EQ(form.ComState.ItemIndex(), 1);
  // A failed open also clears the NoStopQry check box.
  EXPECT_FALSE(form.NoStopQry.Checked());
  other.Close();

  form.ComPort.SetItems({"/dev/omt-no-such-port"});
  form.ComPort.SetItemIndex(0);
  EXPECT_FALSE(link.OpenPort(9600, 50, 6000));
  EXPECT_TRUE(HasLine(form.Memo1, "/dev/omt-no-such-port Setting Failure! (missing: no such port)"));
}

TEST_F(LinkOverPty, aPortHeldByAWorkerRefusesOpenSilentlyUntilItLetsGo) {
  auto lease = LeaseOnAnotherThread();
  ASSERT_TRUE(lease);
  EXPECT_TRUE(link.WorkerBusy());
  // While one worker holds a lease any other kind is refused.
  EXPECT_FALSE(link.TakeLease(protocol::WorkerKind::Station));
  size_t lines = form.Memo1.LineCount();
  EXPECT_FALSE(link.OpenPort(9600, 50, 6000));
  // A refusal because of a worker writes nothing to the memo, unlike a failed open.
  EXPECT_EQ(form.Memo1.LineCount(), lines);
  lease->Release();
  EXPECT_FALSE(link.WorkerBusy());
  EXPECT_TRUE(link.OpenPort(9600, 50, 6000));
}

TEST_F(LinkOverPty, closingThePortEndsTheLeaseAndALaterHolderKeepsItsOwn) {
  auto first = link.OpenLeased(protocol::WorkerKind::Query, 9600, 50, 6000);
  ASSERT_TRUE(first);
  // direct is a reference into the first lease, kept to show what happens after the port is closed
  // under it.
  auto& direct = first->Direct();
  link.ClosePort();
  EXPECT_FALSE(first->Held());
  EXPECT_FALSE(link.WorkerBusy());
  // After ClosePort the old handle can no longer write and reports itself lost.
  EXPECT_FALSE(direct.Write(std::vector<uint8_t>{0x41}));  // the port is not the old holder's any more
  EXPECT_TRUE(direct.Lost());
  auto second = link.OpenLeased(protocol::WorkerKind::Set, 9600, 50, 6000);
  ASSERT_TRUE(second);
  // Destroying the first lease object releases nothing, because its lease already ended when the
  // port closed.
  first.reset();  // the old holder ending does not end the new lease
  EXPECT_TRUE(second->Held());
  EXPECT_EQ(link.PortHolder(), protocol::WorkerKind::Set);
  ASSERT_TRUE(second->Direct().Write(std::vector<uint8_t>{'A', 'B'}));
  EXPECT_EQ(pty.ReadExactly(2, 2000), (std::vector<uint8_t>{'A', 'B'}));
}

TEST_F(LinkOverPty, vanishedPortIsReportedOnceAndClosed) {
  std::atomic<int> switched{0};
  form.ComState.OnClick.Set([&] { ++switched; });
  ASSERT_TRUE(link.OpenPort(9600, 50, 6000));
  link.StartReceiver(LinkFrames);
  ASSERT_TRUE(WaitFor([&] { return link.ReceiverReady(); }));
  // Closing the master makes the slave vanish under the open port.
  pty.CloseMaster();
  ASSERT_TRUE(WaitFor([&] { return !link.PortOpen(); }, 3000));
  // The receive thread has ended: nothing more can report the loss.
  ASSERT_TRUE(WaitFor([&] { return !link.ReceiverReady(); }));
  int lost = 0;
  // Every memo line mentioning Lost! is counted; the loss must be reported exactly once.
  for (auto& l : form.Memo1.Lines()) lost += l.find("Lost!") != std::string::npos;
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(form.ComState.ItemIndex(), 1);
  // ComState's click handler runs twice, once when the port opened and once when the loss closed
  // it.
  EXPECT_EQ(switched.load(), 2);  // on, then off
  EXPECT_EQ(link.LinkMode.load(), LinkStopped);
}

TEST_F(LinkOverPty, portListOffersConfiguredPseudoTerminalsThatOpen) {
  // Extra ports are listed only if they open, so the missing one is left out.
  link.SetExtraPorts({pty.SlavePath(), "/dev/omt-no-such-port"});
  omt::console::FillPortList(form, link);
  auto items = form.ComPort.Items();
  EXPECT_NE(std::find(items.begin(), items.end(), pty.SlavePath()), items.end());
  EXPECT_EQ(std::find(items.begin(), items.end(), "/dev/omt-no-such-port"), items.end());
  EXPECT_EQ(form.ComPort.ItemIndex(), 0);
}

TEST_F(LinkOverPty, aPortAddedAtRunTimeSurvivesEveryRelisting) {
  // The demo's simulated board is offered this way; "Refresh" must not lose it.
  link.SetExtraPorts({});
  // Adding the same path twice still lists it once, and a second listing does not repeat it.
  link.AddExtraPort(pty.SlavePath());
  link.AddExtraPort(pty.SlavePath());
  for (int i = 0; i < 2; ++i) {
    omt::console::FillPortList(form, link);
    auto items = form.ComPort.Items();
    EXPECT_EQ(std::count(items.begin(), items.end(), pty.SlavePath()), 1);
  }
}

// The demo's simulated devices are listed by name; the name opens the device behind it.
TEST_F(LinkOverPty, aNamedPortIsListedByItsNameAndOpensItsDevice) {
  // The name is kept even though SetExtraPorts clears the list afterwards.
  link.SetExtraPorts({});
  link.AddNamedPort(pty.SlavePath(), "demo board");
  link.SetExtraPorts({});  // start-up's list from the settings keeps it
  omt::console::FillPortList(form, link);
  auto items = form.ComPort.Items();
  EXPECT_EQ(std::count(items.begin(), items.end(), "demo board"), 1);
  EXPECT_EQ(std::count(items.begin(), items.end(), pty.SlavePath()), 0);
  // Names map to their device path; a path that is not a name comes back unchanged.
  EXPECT_EQ(link.PortPathOf("demo board"), pty.SlavePath());
  EXPECT_EQ(link.PortPathOf("/dev/ttyUSB0"), "/dev/ttyUSB0");
  form.ComPort.SetItemIndex(static_cast<int>(std::find(items.begin(), items.end(), "demo board") - items.begin()));
  ASSERT_TRUE(link.OpenPort(9600, 50, 6000));
  EXPECT_EQ(link.PortPath(), pty.SlavePath());
  // The log uses the name chosen in the list, not the device path.
  EXPECT_TRUE(MemoHas(form.Memo1, "demo board Setting OK."));
  link.ClosePort();
}

// A worker that reads a stream of its own takes the receive thread's bytes while it holds the port.
TEST_F(LinkOverPty, anInstalledSinkTakesTheBytesUntilItIsRemovedOrThePortCloses) {
  struct Recorder : protocol::ByteSink {
    std::mutex mu;
    std::string bytes;
    std::atomic<int> flushes{0};
    void Take(const uint8_t* b, size_t n) override {
      std::lock_guard lock(mu);
      bytes.append(reinterpret_cast<const char*>(b), n);
    }
    void Flush() override { ++flushes; }
    // Two ticks per flush, so the two FlushTick calls below give exactly one Flush.
    int FlushTicks() const override { return 2; }
    std::string Got() {
      std::lock_guard lock(mu);
      return bytes;
    }
  } sink;
  auto lease = link.OpenLeased(protocol::WorkerKind::ModulePage, 9600, 50, 500);
  ASSERT_TRUE(lease);
  // Installing needs the lease, and the port must already be open under it.
  ASSERT_TRUE(link.InstallSink(*lease, sink));
  link.StartReceiver(LinkLines);
  ASSERT_TRUE(WaitFor([&] { return link.ReceiverReady(); }));
  const size_t lines = form.Memo1.LineCount();
  ASSERT_TRUE(pty.Write(std::string("+CSQ: 21\r\n")));
  // While the sink is installed, received bytes go to it whole, line ends included, and not to the
  // text-line watch.
  ASSERT_TRUE(WaitFor([&] { return sink.Got() == "+CSQ: 21\r\n"; }));
  link.FlushTick();
  link.FlushTick();
  EXPECT_TRUE(WaitFor([&] { return sink.flushes == 1; }));
  EXPECT_EQ(form.Memo1.LineCount(), lines);  // the text-line watch saw nothing

  // Once removed, the bytes go back to the line watch and the sink gets nothing more.
  link.RemoveSink(*lease);
  ASSERT_TRUE(pty.Write(std::string("AB\r\n")));
  EXPECT_TRUE(WaitFor([&] { return HasLine(form.Memo1, "AB"); }));
  EXPECT_EQ(sink.Got(), "+CSQ: 21\r\n");

  // Without the lease there is nothing to install into.
  link.ClosePort();
  // ClosePort ended the lease, so the sink can no longer be installed under it.
  EXPECT_FALSE(link.InstallSink(*lease, sink));
}

TEST(LinkText, logTrafficAndNowTextFormats) {
  ui::MainForm form;
  Link link;
  omt::console::LinkView linkView{form, link};
  form.Memo1.Clear();  // the form starts with its help text
  uint8_t bytes[] = {0x7E, 0x0A, 0xFF};
  // A Sent entry gets "Send:" and unspaced hex; true asks for spaced hex with no prefix; Received
  // gets "Rec :".
  link.LogTraffic(bytes, 3, false, TrafficKind::Sent);
  link.LogTraffic(bytes, 3, true, TrafficKind::Plain);
  link.LogTraffic(bytes, 3, false, TrafficKind::Received);
  EXPECT_EQ(form.Memo1.Line(0), "Send:7e0aff");
  EXPECT_EQ(form.Memo1.Line(1), "7e 0a ff ");
  EXPECT_EQ(form.Memo1.Line(2), "Rec :7e0aff");
  // The window tells traffic from events by the kind each line carries, not by its text.
  const auto entries = form.Memo1.EntriesFrom(0);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].traffic, TrafficKind::Sent);
  EXPECT_EQ(entries[1].traffic, TrafficKind::Plain);
  EXPECT_EQ(entries[2].traffic, TrafficKind::Received);
  auto t = protocol::NowText();
  // The positions of '-', ' ' and ':' fit a year-month-day hours:minutes:seconds layout of 19
  // characters.
  ASSERT_EQ(t.size(), 19u);
  EXPECT_EQ(t[4], '-');
  EXPECT_EQ(t[10], ' ');
  EXPECT_EQ(t[13], ':');
}
