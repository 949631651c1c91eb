#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "platform/clock.h"
#include "platform/data_folder.h"
#include "platform/pty.h"
#include "platform/serial_port.h"
#include "platform/text.h"
#include "platform/waker.h"

using namespace omt::platform;

TEST(Text, gbkRoundTripAndBadBytes) {
  const std::string utf8 = "直放站OMT-V01.17";
  std::string gbk = Utf8ToGbk(utf8);
  EXPECT_EQ(gbk, std::string("\xd6\xb1\xb7\xc5\xd5\xbe") + "OMT-V01.17");
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  EXPECT_EQ(GbkLength("℃"), 2u);
  // A lone lead byte at the end and an invalid pair are marked, the rest survives.
  EXPECT_EQ(GbkToUtf8("ab\xd6"), "ab?");
  EXPECT_EQ(GbkToUtf8(std::string("\xff\xff") + "x"), "??x");
  EXPECT_EQ(Utf8ToGbk("a\xc3(b"), "a?(b");
}

TEST(Text, prefixNeverSplitsATwoByteCharacter) {
  std::string gbk = Utf8ToGbk("a直放");  // 1 + 2 + 2 bytes
  EXPECT_EQ(GbkPrefixLength(gbk, 0), 0u);
  EXPECT_EQ(GbkPrefixLength(gbk, 1), 1u);
  EXPECT_EQ(GbkPrefixLength(gbk, 2), 1u);
  EXPECT_EQ(GbkPrefixLength(gbk, 3), 3u);
  EXPECT_EQ(GbkPrefixLength(gbk, 4), 3u);
  EXPECT_EQ(GbkPrefixLength(gbk, 99), 5u);
}

TEST(SerialPort, openIsExclusiveAndNonSerialFilesAreRefused) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  SerialPort a, b;
  SerialPort::OpenError err;
  ASSERT_TRUE(a.Open(pty.SlavePath(), &err));
  EXPECT_FALSE(b.Open(pty.SlavePath(), &err));
  EXPECT_EQ(err, SerialPort::OpenError::Busy);
  a.Close();
  EXPECT_TRUE(b.Open(pty.SlavePath(), &err));
  SerialPort c;
  EXPECT_FALSE(c.Open("/dev/null", &err));
  EXPECT_EQ(err, SerialPort::OpenError::NotSerial);
  EXPECT_FALSE(c.Open("/dev/omt-no-such-port", &err));
  EXPECT_EQ(err, SerialPort::OpenError::NotFound);
  EXPECT_FALSE(b.SetBaud(12345));
  EXPECT_TRUE(b.SetBaud(57600));
  EXPECT_EQ(b.Baud(), 57600);
}

TEST(SerialPort, readEndsOnTotalTimeoutOrOnAGapBetweenBytes) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.SlavePath()));
  ASSERT_TRUE(port.SetBaud(9600));
  uint8_t buf[64];

  port.SetTimeouts(50, 200);
  long long t0 = MonotonicMs();
  EXPECT_EQ(port.Read(buf, sizeof buf), 0);
  long long waited = MonotonicMs() - t0;
  EXPECT_GE(waited, 190);

  // With bytes waiting, the read returns after the gap, well before the total.
  port.SetTimeouts(30, 5000);
  ASSERT_TRUE(pty.Write(std::string("hello")));
  t0 = MonotonicMs();
  EXPECT_EQ(port.Read(buf, sizeof buf), 5);
  EXPECT_LT(MonotonicMs() - t0, 2000);

  // A full buffer returns at once.
  ASSERT_TRUE(pty.Write(std::string("0123456789")));
  EXPECT_EQ(port.Read(buf, 4), 4);
  EXPECT_FALSE(port.Vanished());

  pty.CloseMaster();
  EXPECT_EQ(port.Read(buf, sizeof buf) < 0 || port.Read(buf, sizeof buf) < 0, true);
  EXPECT_TRUE(port.Vanished());
}

// What the terminal wrote is never thrown away by a purge, however slowly the other end reads;
// only what came in and was not read goes.
TEST(SerialPort, aPurgeKeepsWhatWasWrittenAndDropsWhatCameIn) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.SlavePath()));
  ASSERT_TRUE(port.SetBaud(19200));
  ASSERT_TRUE(pty.Write(std::string("stale answer")));
  SleepMs(20);
  // Each frame is followed at once by a purge, while the line still holds it.
  std::string sent;
  for (auto [transmit, receive] : {std::pair{true, true}, std::pair{true, false}, std::pair{false, true}}) {
    const std::string frame = "frame " + std::to_string(sent.size());
    ASSERT_EQ(port.Write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()), static_cast<int>(frame.size()));
    EXPECT_TRUE(port.Purge(transmit, receive));
    sent += frame;
  }
  const auto got = pty.ReadExactly(sent.size(), 1000);
  EXPECT_EQ(std::string(got.begin(), got.end()), sent);
  uint8_t buf[32];
  port.SetTimeouts(20, 100);
  EXPECT_EQ(port.Read(buf, sizeof buf), 0);
}

TEST(DataFolders, workingDirectoryThenBesideTheProgramThenTheInstalledFolder) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("omt_data_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path cwd = root / "work", bin = root / "prefix" / "bin", share = root / "prefix" / "share" / "omt";
  for (const auto& d : {cwd, bin, share}) fs::create_directories(d);
  const std::string exe = (bin / "omt").string();
  auto choose = [&] { return ChooseDataFolders(cwd.string(), exe, "/cachehome", "/home/op"); };
  auto mark = [](const fs::path& d) { std::ofstream(d / kDataMarker) << "x"; };

  DataFolders none = choose();
  EXPECT_FALSE(none.Found());
  ASSERT_EQ(none.looked.size(), 3u);
  const std::string text = NoDataFolderText(none);
  for (const auto& d : {cwd, bin, share}) EXPECT_NE(text.find(d.string()), std::string::npos) << text;

  mark(share);
  EXPECT_EQ(choose().data, share.string());
  // An installed folder belongs to the package manager, even where it can be written (root):
  // what the programs derive goes to the user's cache.
  EXPECT_EQ(choose().work, "/cachehome/omt");
  EXPECT_TRUE(InstalledProgramFolder(bin.string()));
  mark(bin);
  EXPECT_EQ(choose().data, bin.string());
  EXPECT_FALSE(InstalledProgramFolder(bin.string()));  // a build tree: the data beside the program
  mark(cwd);
  DataFolders found = choose();
  EXPECT_EQ(found.data, cwd.string());
  EXPECT_EQ(found.work, cwd.string());  // writable: cache and listing stay beside the menu files

  // The program started in its own folder: one place, both reasons.
  DataFolders same = ChooseDataFolders(bin.string(), exe, "", "");
  EXPECT_EQ(same.looked.front().first, bin.string());
  EXPECT_NE(same.looked.front().second.find("beside the program"), std::string::npos);
  fs::remove_all(root);
}

TEST(SerialPort, aWaitForBytesEndsOnBytesOnAWakeAndOnClose) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.SlavePath()));
  ASSERT_TRUE(port.SetBaud(9600));
  Waker wake;
  EXPECT_EQ(port.WaitReadable(wake.Fd(), 0), SerialPort::Ready::TimedOut);
  pty.Write(std::string("x"));
  EXPECT_EQ(port.WaitReadable(wake.Fd(), 5000), SerialPort::Ready::Bytes);
  uint8_t b;
  EXPECT_EQ(port.Read(&b, 1), 1);

  // Waits without a limit, ended from another thread.
  auto waitFrom = [&](const std::function<void()>& end) {
    std::promise<SerialPort::Ready> result;
    std::thread t([&] { result.set_value(port.WaitReadable(wake.Fd(), -1)); });
    SleepMs(50);  // most likely inside poll() by now; either way the wait must end
    end();
    auto f = result.get_future();
    const bool ended = f.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!ended) port.Close();  // let the thread go before failing
    t.join();
    return ended ? f.get() : SerialPort::Ready::TimedOut;
  };
  EXPECT_EQ(waitFrom([&] { wake.Wake(); }), SerialPort::Ready::Woken);
  EXPECT_TRUE(wake.Drain());
  EXPECT_FALSE(wake.Drain());
  EXPECT_EQ(waitFrom([&] { port.Close(); }), SerialPort::Ready::Closed);
  EXPECT_FALSE(port.IsOpen());
}
