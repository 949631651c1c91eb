// The line shell: one pseudo-terminal, a device behind it that can change, faults and recording.
#include "simulator/line_shell.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "platform/serial_port.h"
#include "simulator/repeater_board.h"
#include "tests/support/wait.h"

using namespace omt;
using namespace omt::sim;
using omt::testing::WaitFor;

namespace {

// Answers each chunk it gets with a reply ("R" and the chunk) and a text line ("T" and the
// chunk); the shell's reply faults touch only the first.
class Script : public Device {
 public:
  void Feed(std::span<const uint8_t> bytes, int64_t) override {
    const std::string got(bytes.begin(), bytes.end());
    std::lock_guard lock(mu_);
    out_.push_back(Message{Bytes{'R'}, 0, true});
    out_.back().bytes.insert(out_.back().bytes.end(), got.begin(), got.end());
    out_.push_back(Message{Bytes{'T'}, 0, false});
    out_.back().bytes.insert(out_.back().bytes.end(), got.begin(), got.end());
  }
  void Tick(int64_t) override {}
  std::vector<Message> TakeOutput() override {
    std::lock_guard lock(mu_);
    return std::exchange(out_, {});
  }

 private:
  std::mutex mu_;
  std::vector<Message> out_;
};

// The terminal's end of the line.
struct Terminal {
  platform::SerialPort port;
  std::string got;
  explicit Terminal(const std::string& path) {
    EXPECT_TRUE(port.Open(path));
    port.SetBaud(9600);
    port.SetTimeouts(20, 50);
  }
  void Send(const std::string& s) { port.Write(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  // Reads until `want` bytes have come in all.
  bool ReadUntil(size_t want) {
    return WaitFor([&] {
      uint8_t buf[64];
      const int n = port.Read(buf, sizeof buf);
      if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
      return got.size() >= want;
    });
  }
};

}  // namespace

TEST(LineShell, replyFaultsTouchOnlyRepliesAndTheRecordingKeepsBothDirections) {
  Script device;
  LineShell shell(device, LineShell::Options{0, true});
  ASSERT_TRUE(shell.Start());
  Terminal t(shell.PortPath());
  shell.dropEvery = 2;
  for (char c : std::string("abc")) {
    t.Send(std::string(1, c));
    // Each chunk's answers before the next chunk, so the device sees one byte at a time.
    ASSERT_TRUE(t.ReadUntil(t.got.size() + (c == 'b' ? 2 : 4)));
  }
  EXPECT_EQ(t.got, "RaTaTbRcTc");  // the second reply was lost, its text was not
  shell.dropEvery = 0;
  shell.silent = true;
  t.Send("d");
  t.Send("e");
  ASSERT_TRUE(WaitFor([&] { return shell.BytesIn() == 5; }));
  const size_t round = shell.Rounds();
  ASSERT_TRUE(WaitFor([&] { return shell.Rounds() > round + 1; }));  // answered into the silence
  shell.silent = false;
  t.Send("f");
  ASSERT_TRUE(t.ReadUntil(14));
  EXPECT_EQ(t.got.substr(10), "RfTf");
  const auto rec = shell.Recording();
  std::string in, out;
  for (const auto& c : rec) (c.fromTerminal ? in : out).append(c.bytes.begin(), c.bytes.end());
  EXPECT_EQ(in, "abcdef");
  EXPECT_EQ(out, "RaTaTbRcTcRfTf");
  EXPECT_EQ(shell.BytesOut(), out.size());
}

// A board that enters its boot loader hands the line to another device; the line stays.
TEST(LineShell, aBoardHandsTheLineToAnotherDeviceAndATestCanSwitchItBack) {
  RepeaterBoard::Options o;
  o.textReplyDelayMs = 0;
  RepeaterBoard board(o);
  board.AddDefaultTable();
  Script loader;
  board.SetHandOver(
      [&](std::string_view line) -> Device* { return line == "AT*+P 0 KVB 2130HJT A2.0" ? &loader : nullptr; });
  LineShell shell(board);
  ASSERT_TRUE(shell.Start());
  Terminal t(shell.PortPath());
  t.Send("AT*+QRID\r\n");
  ASSERT_TRUE(t.ReadUntil(13));
  EXPECT_EQ(t.got, "0000ABCD 05\r\n");
  t.Send("AT*+P 0 KVB 2130HJT A2.0\n");
  ASSERT_TRUE(WaitFor([&] { return &shell.Current() == &loader; }));
  t.got.clear();
  t.Send("x");
  ASSERT_TRUE(t.ReadUntil(4));
  EXPECT_EQ(t.got, "RxTx");
  shell.Switch(board);
  t.got.clear();
  t.Send("AT*+QRID\r\n");
  ASSERT_TRUE(t.ReadUntil(13));
  EXPECT_EQ(t.got, "0000ABCD 05\r\n");
}
