// A simulated line served on a TCP port, raw and with telnet port control, as the terminal's own
// port reaches it.
#include "simulator/net_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/serial_port.h"
#include "tests/support/wait.h"

using namespace omt;
using namespace omt::sim;
using omt::testing::WaitFor;

namespace {

// Sends back every byte it hears, at the rate it is told to listen at.
class Echo : public Device {
 public:
  std::atomic<int> baud{0};
  std::atomic<size_t> heard{0};
  void Feed(std::span<const uint8_t> bytes, int64_t) override {
    std::lock_guard lock(mu_);
    heard += bytes.size();
    out_.push_back(Message{Bytes(bytes.begin(), bytes.end()), 0, true});
  }
  void Tick(int64_t) override {}
  std::vector<Message> TakeOutput() override {
    std::lock_guard lock(mu_);
    return std::exchange(out_, {});
  }
  int Baud() const override { return baud.load(); }

 private:
  std::mutex mu_;
  std::vector<Message> out_;
};

// What comes back within `ms` once `want` bytes came or the time passed.
std::vector<uint8_t> Exchange(platform::SerialPort& port, const std::vector<uint8_t>& out, size_t want, int ms = 3000) {
  port.Write(out.data(), out.size());
  std::vector<uint8_t> got;
  WaitFor(
      [&] {
        uint8_t buf[64];
        const int n = port.Read(buf, sizeof buf);
        if (n > 0) got.insert(got.end(), buf, buf + n);
        return got.size() >= want;
      },
      ms);
  return got;
}

struct Served : ::testing::Test {
  Echo echo;
  LineShell line{echo};
  NetServer server{line};
  void Serve(const char* scheme) {
    ASSERT_TRUE(line.Start());
    std::string why;
    ASSERT_TRUE(server.Start(std::string(scheme) + "://127.0.0.1:0", &why)) << why;
    ASSERT_GT(server.Port(), 0);
  }
};

}  // namespace

TEST_F(Served, rawBytesReachTheDeviceAndComeBackAndASecondClientIsTurnedAway) {
  ASSERT_NO_FATAL_FAILURE(Serve("tcp"));
  platform::SerialPort port;
  ASSERT_TRUE(port.Open(server.Address()));
  port.SetTimeouts(20, 50);
  const std::vector<uint8_t> frame{0x7E, 0xFF, 0xFF, 0x00, 0x7E};
  EXPECT_EQ(Exchange(port, frame, frame.size()), frame);

  platform::SerialPort second;
  ASSERT_TRUE(second.Open(server.Address()));
  second.SetTimeouts(20, 2000);
  uint8_t buf[8];
  EXPECT_EQ(second.Read(buf, sizeof buf), -1);
  EXPECT_TRUE(second.Vanished());
  EXPECT_EQ(server.Connections(), 1u);

  // The first keeps its line; pulled, it is a vanished port, and the server takes a new client.
  EXPECT_EQ(Exchange(port, {0x01}, 1), std::vector<uint8_t>{0x01});
  server.Drop();
  port.SetTimeouts(20, 2000);
  EXPECT_EQ(port.Read(buf, sizeof buf), -1);
  EXPECT_TRUE(port.Vanished());
  ASSERT_TRUE(port.Open(server.Address()));
  port.SetTimeouts(20, 50);
  EXPECT_EQ(Exchange(port, {0x02}, 1), std::vector<uint8_t>{0x02});
}

TEST_F(Served, overTelnetTheTerminalsRateDecidesWhetherTheDeviceHearsIt) {
  echo.baud = 9600;
  ASSERT_NO_FATAL_FAILURE(Serve("rfc2217"));
  platform::SerialPort port;
  platform::SerialPort::OpenError why{};
  ASSERT_TRUE(port.Open(server.Address(), &why)) << platform::SerialPort::OpenErrorText(why);
  port.SetTimeouts(20, 50);
  // At another rate than the device's, nothing gets through.
  ASSERT_TRUE(port.SetBaud(19200));
  ASSERT_TRUE(WaitFor([&] { return server.LineBaud() == 19200; }, 3000));
  EXPECT_TRUE(Exchange(port, {0x41, 0x42}, 2, 500).empty());
  EXPECT_EQ(echo.heard.load(), 0u);
  // At the device's rate, every byte, 0xFF among them, crosses both ways.
  ASSERT_TRUE(port.SetBaud(9600));
  ASSERT_TRUE(WaitFor([&] { return server.LineBaud() == 9600; }, 3000));
  const std::vector<uint8_t> frame{0xFF, 0x7E, 0xFF, 0xFF, 0x0D};
  EXPECT_EQ(Exchange(port, frame, frame.size()), frame);
  // The device moves on (a boot loader's faster rate): so must the terminal.
  echo.baud = 115200;
  EXPECT_TRUE(Exchange(port, {0x43}, 1, 500).empty());
  ASSERT_TRUE(port.SetBaud(115200));
  ASSERT_TRUE(WaitFor([&] { return server.LineBaud() == 115200; }, 3000));
  EXPECT_EQ(Exchange(port, {0x44}, 1), std::vector<uint8_t>{0x44});
}
