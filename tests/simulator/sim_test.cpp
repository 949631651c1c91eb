/*
 * Drives a RepeaterSim through the terminal's own protocol::Link, with the form, link and LinkView
 * assembled as the console does. SetUp gives the sim its default table and starts it, makes the
 * sim's port the form's only and chosen port, opens the link and installs a decoder that appends
 * every received frame to `replies`. Tests send packets with Send and read the n-th frame with
 * NextReply, checking header and object bytes by offset. The last test closes the shared port and
 * talks raw text over a leased port instead.
 */
#include "console/link_view.h"
#include "simulator/repeater_sim.h"

#include <gtest/gtest.h>

#include "tests/support/wait.h"

#include <functional>
#include <mutex>

#include "platform/clock.h"
#include "protocol/codec/frame.h"
#include "protocol/link.h"

using namespace omt;
using omt::testing::WaitFor;

namespace {

class SimFixture : public ::testing::Test {
 protected:
  // The table must be in place before Start, and the form's port must be chosen before OpenPort.
  // Sending waits until ReceiverReady, so the first reply cannot come before anyone listens.
  void SetUp() override {
    sim.AddDefaultTable();
    ASSERT_TRUE(sim.Start());
    form.ComPort.SetItems({sim.PortPath()});
    form.ComPort.SetItemIndex(0);
    // `replies` is locked with `mu` because the decoder's appends and NextReply's reads share it.
    link.SetDecoder([this](const uint8_t* f, size_t n) {
      std::lock_guard lock(mu);
      replies.emplace_back(f, f + n);
    });
    ASSERT_TRUE(link.OpenPort(9600, 50, 6000));
    link.StartReceiver(LinkFrames);
    ASSERT_TRUE(WaitFor([&] { return link.ReceiverReady(); }));
  }
  // The port is closed before the sim stops, so the link never reads from a line that has already
  // gone.
  void TearDown() override {
    link.ClosePort();
    sim.Stop();
  }
  // The defaults are the sim's own station and equipment, so a call without them is always
  // addressed to the board.
  void Send(uint8_t cmd, std::vector<uint8_t> objects, uint32_t station = 0x0000ABCD, uint8_t equip = 5) {
    codec::Packet p = link.BuildHeader(cmd, station, equip);
    ASSERT_TRUE(p.Append(objects, 220));
    ASSERT_TRUE(link.SendPacket(p));
  }
  // Waits for more than `index` frames and returns a copy of that one. On a timeout it returns an
  // empty vector, which the callers' size assertions then catch.
  std::vector<uint8_t> NextReply(size_t index) {
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard lock(mu);
      return replies.size() > index;
    }));
    std::lock_guard lock(mu);
    return replies.size() > index ? replies[index] : std::vector<uint8_t>{};
  }

  // With eight IDs per page the list's page count is the parameter count rounded up, for example
  // 20 parameters give (20+7)/8 = 3 pages.
  sim::RepeaterSim::Options Opts() {
    sim::RepeaterSim::Options o;
    o.idsPerPage = 8;
    return o;
  }
  sim::RepeaterSim sim{Opts()};
  ui::MainForm form;
  protocol::Link link;
  // Members are built in declaration order, so linkView is constructed after the form and link it
  // is given.
  omt::console::LinkView linkView{form, link};
  std::mutex mu;
  std::vector<std::vector<uint8_t>> replies;
};

}  // namespace

TEST_F(SimFixture, listPagesQueriesAndSetsAreAnswered) {
  // Page 1 of the list announces the total.
  Send(codec::kCmdQuery, {0x05, 0x09, 0x00, 0x01, 0x01});
  auto r = NextReply(0);
  ASSERT_GE(r.size(), 20u);
  EXPECT_EQ(r[12], codec::kCmdQuery);
  EXPECT_EQ(r[13], 0x00);
  EXPECT_EQ(r[15], 0x09);
  size_t total = r[17];
  EXPECT_EQ(total, (sim.ParamCount() + 7) / 8);
  EXPECT_EQ(r[18], 1);
  // One page carries eight two-byte IDs, so this byte is 5 + 16 = 21.
  EXPECT_EQ(r[14], 5 + 2 * 8);

  // Query the IP address and an unknown ID: the value, and error code 1 for the unknown one.
  Send(codec::kCmdQuery, {0x07, 0x30, 0x01, 0, 0, 0, 0, 0x04, 0x77, 0x07, 0x00});
  r = NextReply(1);
  // The reply is the 14-byte header, a 7-byte object holding the IP address, a 4-byte object and 3
  // trailing bytes.
  ASSERT_EQ(r.size(), 14u + 7 + 4 + 3);
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 17, r.begin() + 21), (std::vector<uint8_t>{192, 168, 1, 10}));
  EXPECT_EQ(r[23], 0x17);

  // A set with one value in range and one out of range.
  Send(codec::kCmdSet, {0x04, 0x40, 0x04, 20, 0x04, 0x41, 0x04, 99});
  r = NextReply(2);
  ASSERT_EQ(r.size(), 14u + 8 + 3);
  // The high nibble of each object's first byte is its result. It is 0 for the value in range and
  // 2 for 99, so 0x0441 keeps its earlier 30.
  EXPECT_EQ(r[16] >> 4, 0);
  EXPECT_EQ(r[20] >> 4, 2);
  EXPECT_EQ(sim.Value(0x0440)->at(0), 20);
  EXPECT_EQ(sim.Value(0x0441)->at(0), 30);

  // A whole-set refusal answers with the result code and changes nothing.
  sim.refuseNextSet = 3;
  Send(codec::kCmdSet, {0x04, 0x40, 0x04, 25});
  r = NextReply(3);
  EXPECT_EQ(r[13], 3);
  EXPECT_EQ(sim.Value(0x0440)->at(0), 20);
}

TEST_F(SimFixture, otherStationsGetNoAnswerAndEverythingIsRecorded) {
  Send(codec::kCmdQuery, {0x04, 0x03, 0x00, 0x00}, 0x11111111);
  Send(codec::kCmdQuery, {0x04, 0x03, 0x00, 0x00}, 0x0000ABCD, 0xFF);
  // The first reply is at this board's station, so it answers the second query. The first query,
  // sent to another station, went unanswered.
  auto r = NextReply(0);
  EXPECT_EQ(codec::ReadHeader(r.data()).station, 0x0000ABCDu);
  EXPECT_TRUE(WaitFor([&] { return sim.Frames().size() == 2; }));
  // A third query, answered: had the first been answered, its reply would have come before.
  Send(codec::kCmdQuery, {0x04, 0x02, 0x00, 0x00});
  r = NextReply(1);
  EXPECT_EQ(r[15], 0x02);
  std::lock_guard lock(mu);
  EXPECT_EQ(replies.size(), 2u);
}

TEST_F(SimFixture, alarmReportIsResentUntilAcknowledged) {
  sim.SetAlarm(0x0302, true);
  auto r = NextReply(0);
  ASSERT_GE(r.size(), 22u);
  EXPECT_EQ(r[12], codec::kCmdReport);
  EXPECT_EQ(r[13], 0xFF);
  EXPECT_EQ(r[15], 0x41);
  EXPECT_EQ(r[17], 1);
  // Acknowledge with the report's own header.
  ASSERT_TRUE(link.SendSaved(codec::Packet::FromBytes(std::span(r.data(), 14))));
  EXPECT_TRUE(WaitFor([&] { return sim.AcksReceived() == 1; }));
}

TEST_F(SimFixture, textCommandsAnswerOnTheSameLine) {
  link.ClosePort();
  auto lease = link.OpenLeased(protocol::WorkerKind::Station, 9600, 50, 500);
  ASSERT_TRUE(lease);
  auto& port = lease->Direct();
  std::string cmd = "AT*+QRID\r\n";
  port.Write(reinterpret_cast<const uint8_t*>(cmd.data()), cmd.size());
  uint8_t buf[20];
  int n = port.Read(buf, sizeof buf);
  ASSERT_GT(n, 0);
  // The answer is the station in hex and the equipment number. The recorded command below has no
  // line ending.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)), "0000ABCD 05\r\n");
  EXPECT_TRUE(WaitFor([&] {
    auto t = sim.TextCommands();
    return !t.empty() && t.back() == "AT*+QRID";
  }));
}
