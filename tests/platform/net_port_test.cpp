// Network serial ports: the telnet decoder both ends use, the addresses, and the port itself over
// raw TCP and telnet against small loopback servers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/net_address.h"
#include "platform/port_list.h"
#include "platform/serial_port.h"
#include "platform/telnet.h"

using namespace omt::platform;
using Bytes = std::vector<uint8_t>;
namespace t = omt::platform::telnet;

namespace {

// Feed sorts the bytes of one read into data for the program and replies to send back to the peer.
struct Fed {
  Bytes data, replies;
};
Fed Feed(TelnetCodec& c, const Bytes& in) {
  Fed f;
  c.Feed(in, f.data, f.replies);
  return f;
}

// A listening socket on a free loopback port and its one accepted client.
struct Server {
  int listenFd = -1, client = -1, port = 0;
  // Port 0 lets the system pick a free port, and ListenTcp stores that port in port.
  Server() { listenFd = ListenTcp("127.0.0.1", 0, &port, nullptr); }
  ~Server() {
    if (client >= 0) ::close(client);
    if (listenFd >= 0) ::close(listenFd);
  }
  // Waits up to ms for a connection. Returns false on time-out or a failed accept.
  bool AcceptWithin(int ms) {
    pollfd p{listenFd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    client = ::accept(listenFd, nullptr, nullptr);
    return client >= 0;
  }
  // Collects bytes until the deadline passes or the peer closes. The time left is recomputed on
  // each pass, so the total wait never exceeds ms.
  Bytes ReadFor(int ms) {
    Bytes out;
    const long long end = MonotonicMs() + ms;
    uint8_t buf[256];
    for (long long left; (left = end - MonotonicMs()) > 0;) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t k = ::read(client, buf, sizeof buf);
      if (k <= 0) break;
      out.insert(out.end(), buf, buf + k);
    }
    return out;
  }
  void Send(const Bytes& b) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
    ASSERT_EQ(::send(client, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
  }
  std::string Address(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port); }
};

}  // namespace

// The client answers DO for an option it does not speak with WONT, and WILL with DONT. COM-PORT is
// refused from the server because only the client provides it. DO BINARY answers the client's own
// offer from Greeting, so it gets no reply. IAC 241 is the telnet no-operation. A lone IAC at the
// end of a read is held and not yet passed on.
TEST(Telnet, theClientAnswersOnlyTheOptionsItSpeaksAndPassesDataThrough) {
  struct Case {
    const char* what;
    Bytes in, data, replies;
  } cases[] = {
      {"plain data", {0x41, 0x00, 0x0D}, {0x41, 0x00, 0x0D}, {}},
      {"a doubled 0xFF is one data byte", {0x10, t::kIac, t::kIac, 0x20}, {0x10, 0xFF, 0x20}, {}},
      {"an option we do not speak is refused", {t::kIac, t::kDo, 1}, {}, {t::kIac, t::kWont, 1}},
      {"an offer we do not want is declined", {t::kIac, t::kWill, 5}, {}, {t::kIac, t::kDont, 5}},
      {"the server may not take the client's side",
       {t::kIac, t::kWill, t::kComPort},
       {},
       {t::kIac, t::kDont, t::kComPort}},
      {"an answer to our own offer is not answered again", {t::kIac, t::kDo, t::kBinary, 0x33}, {0x33}, {}},
      {"a refusal of something never on gets no reply", {t::kIac, t::kDont, 7, t::kIac, t::kWont, 7}, {}, {}},
      {"a no-operation carries nothing", {0x01, t::kIac, 241, 0x02}, {0x01, 0x02}, {}},
      {"a command split across reads", {t::kIac}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetCodec codec(TelnetCodec::Role::Client);
    // Greeting puts the client's own offers on record, which decides how the answers to them are
    // treated. Its bytes are not needed here.
    codec.Greeting();
    const Fed f = Feed(codec, c.in);
    EXPECT_EQ(f.data, c.data);
    EXPECT_EQ(f.replies, c.replies);
  }
  // The split command ends in the next read.
  TelnetCodec codec(TelnetCodec::Role::Client);
  Feed(codec, {0x01, t::kIac});
  // The held IAC plus the IAC that starts the next read make one escaped 0xFF data byte.
  EXPECT_EQ(Feed(codec, {t::kIac, 0x02}).data, (Bytes{0xFF, 0x02}));
}

// The handler's return value is what the server reports back. Here it always answers 19200 for a
// rate, so the client can be seen to record the answered rate rather than the one it asked for.
TEST(Telnet, serialPortControlIsAgreedThenCommandsAreCarriedOutAndAnswered) {
  TelnetCodec client(TelnetCodec::Role::Client), server(TelnetCodec::Role::Server);
  std::vector<TelnetCodec::ComPortCommand> seen;
  server.SetComPortHandler([&](const TelnetCodec::ComPortCommand& c) {
    seen.push_back(c);
    return c.command == t::kSetBaud ? 19200u : c.value;
  });
  // A command before the option is agreed is ignored.
  EXPECT_TRUE(Feed(server, client.Command(t::kSetBaud, 9600)).replies.empty());
  EXPECT_TRUE(seen.empty());
  // Each side's offers answered by the other, until both are quiet.
  Bytes toServer = client.Greeting(), toClient = server.Greeting();
  // Each round feeds each side what the other just produced. Four rounds must be enough for both
  // sides to have nothing left to send.
  for (int round = 0; round < 4 && !(toServer.empty() && toClient.empty()); ++round) {
    Bytes a = Feed(server, toServer).replies, b = Feed(client, toClient).replies;
    toServer = std::move(b);
    toClient = std::move(a);
  }
  EXPECT_TRUE(toServer.empty() && toClient.empty()) << "the negotiation does not settle";
  ASSERT_TRUE(client.ComPortAgreed());
  ASSERT_TRUE(server.ComPortAgreed());
  // A rate whose bytes include 0xFF crosses escaped; the server answers with the rate it took.
  const Fed f = Feed(server, client.Command(t::kSetBaud, 0x0001C2FF));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, t::kSetBaud);
  EXPECT_EQ(seen[0].value, 0x0001C2FFu);
  Feed(client, f.replies);
  EXPECT_EQ(client.AnsweredBaud(), 19200u);
  // A purge and its answer.
  Feed(client, Feed(server, client.Command(t::kPurgeData, t::kPurgeReceive)).replies);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].value, t::kPurgeReceive);
  EXPECT_EQ(client.CommandsAnswered(), 2u);
}

// A DONT COM-PORT marks the option refused. A subnegotiation longer than the codec allows is
// thrown away up to IAC SE without calling the handler, and the byte after it is still delivered.
TEST(Telnet, aRefusalIsSeenAndAnOverlongSubnegotiationIsDroppedWhole) {
  TelnetCodec client(TelnetCodec::Role::Client);
  client.Greeting();
  Feed(client, {t::kIac, t::kDont, t::kComPort});
  EXPECT_TRUE(client.ComPortRefused());
  EXPECT_FALSE(client.ComPortAgreed());

  TelnetCodec server(TelnetCodec::Role::Server);
  int calls = 0;
  server.SetComPortHandler([&](const TelnetCodec::ComPortCommand& c) {
    ++calls;
    return c.value;
  });
  server.Greeting();
  Feed(server, {t::kIac, t::kWill, t::kComPort});
  ASSERT_TRUE(server.ComPortAgreed());
  Bytes flood{t::kIac, t::kSb, t::kComPort, t::kSetBaud};
  flood.insert(flood.end(), 10000, 0x42);
  flood.insert(flood.end(), {t::kIac, t::kSe, 0x55});
  const Fed f = Feed(server, flood);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(f.replies.empty());
  EXPECT_EQ(f.data, Bytes{0x55});
}

// Only tcp and rfc2217 schemes are accepted, with a host and a port from 1 to 65535. An IPv6 host
// must be in brackets. Each accepted name formats back to the same text.
TEST(NetAddress, namesAreReadStrictly) {
  struct Case {
    const char* name;
    bool ok;
    NetAddress::Kind kind;
    const char* host;
    int port;
  } cases[] = {
      {"tcp://127.0.0.1:2000", true, NetAddress::Kind::Tcp, "127.0.0.1", 2000},
      {"rfc2217://localhost:7000", true, NetAddress::Kind::Rfc2217, "localhost", 7000},
      {"tcp://[::1]:65535", true, NetAddress::Kind::Tcp, "::1", 65535},
      {"tcp://127.0.0.1", false, {}, "", 0},
      {"tcp://:2000", false, {}, "", 0},
      {"tcp://127.0.0.1:0", false, {}, "", 0},
      {"tcp://127.0.0.1:65536", false, {}, "", 0},
      {"tcp://127.0.0.1:20a0", false, {}, "", 0},
      {"tcp://::1:2000", false, {}, "", 0},
      {"tcp://a b:2000", false, {}, "", 0},
      {"telnet://127.0.0.1:23", false, {}, "", 0},
      {"/dev/ttyUSB0", false, {}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = ParseNetAddress(c.name);
    ASSERT_EQ(a.has_value(), c.ok);
    if (!a) continue;
    EXPECT_EQ(a->kind, c.kind);
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
    EXPECT_EQ(FormatNetAddress(*a), c.name);
  }
  // The second argument permits port 0.
  EXPECT_TRUE(ParseNetAddress("tcp://127.0.0.1:0", true).has_value());
}

TEST(NetPort, aFailedConnectionSaysWhyWithinItsTimeOut) {
  SerialPort port;
  SerialPort::OpenError why = SerialPort::OpenError::None;

  EXPECT_FALSE(port.Open("tcp://127.0.0.1", &why));
  EXPECT_EQ(why, SerialPort::OpenError::BadAddress);

  // A port that was free a moment ago: nothing listens there.
  int freePort = 0;
  ::close(ListenTcp("127.0.0.1", 0, &freePort, nullptr));
  // Closing the listener frees a port that nothing listens on, so the connection is refused rather
  // than timed out.
  EXPECT_FALSE(port.Open("tcp://127.0.0.1:" + std::to_string(freePort), &why));
  EXPECT_EQ(why, SerialPort::OpenError::Refused);
  EXPECT_STREQ(SerialPort::OpenErrorText(why), "refused: nothing listens at that port");

  // A listener whose queue is full never completes the handshake: the time-out ends the wait.
  int fullPort = 0;
  const int full = ListenTcp("127.0.0.1", 0, &fullPort, nullptr);
  ASSERT_GE(full, 0);
  ::listen(full, 0);
  std::vector<int> waiting;
  NetError e = NetError::None;
  for (int i = 0; i < 8; ++i) {
    const int fd = ConnectTcp("127.0.0.1", fullPort, 200, &e);
    if (fd < 0) break;
    waiting.push_back(fd);
  }
  EXPECT_EQ(e, NetError::TimedOut) << "the queue never filled";
  if (e == NetError::TimedOut) {
    EXPECT_FALSE(port.Open("tcp://127.0.0.1:" + std::to_string(fullPort), &why, 300));
    EXPECT_EQ(why, SerialPort::OpenError::TimedOut);
  }
  for (int fd : waiting) ::close(fd);
  ::close(full);
}

// Open over rfc2217 needs the server to agree to COM-PORT. An explicit DONT gives NoPortControl,
// and silence until the 300 ms limit gives TimedOut.
TEST(NetPort, aTelnetServerThatWillNotControlThePortOrSaysNothingIsRefused) {
  {
    Server s;
    std::thread refuse([&] {
      if (!s.AcceptWithin(3000)) return;
      s.ReadFor(100);
      s.Send({t::kIac, t::kDont, t::kComPort});
      s.ReadFor(500);
    });
    SerialPort port;
    SerialPort::OpenError why = SerialPort::OpenError::None;
    EXPECT_FALSE(port.Open(s.Address("rfc2217"), &why, 2000));
    EXPECT_EQ(why, SerialPort::OpenError::NoPortControl);
    refuse.join();
  }
  {
    // A raw server behind a telnet name: it never agrees, and the open gives up in time.
    Server s;
    std::thread quiet([&] {
      if (s.AcceptWithin(3000)) s.ReadFor(800);
    });
    SerialPort port;
    SerialPort::OpenError why = SerialPort::OpenError::None;
    EXPECT_FALSE(port.Open(s.Address("rfc2217"), &why, 300));
    EXPECT_EQ(why, SerialPort::OpenError::TimedOut);
    quiet.join();
  }
}

// Over raw TCP, 0xFF passes through with no escaping. SetBaud succeeds and the port reports the
// new rate. After the peer closes, the port reports readable, Read returns -1, and Vanished
// becomes true.
TEST(NetPort, rawBytesCrossUntouchedAndAClosedConnectionIsAVanishedPort) {
  Server s;
  SerialPort port;
  std::thread accept([&] { s.AcceptWithin(3000); });
  ASSERT_TRUE(port.Open(s.Address("tcp")));
  accept.join();
  ASSERT_GE(s.client, 0);
  EXPECT_EQ(port.LineKind(), SerialPort::Kind::Tcp);
  EXPECT_TRUE(port.SetBaud(9600));
  EXPECT_EQ(port.Baud(), 9600);
  const uint8_t out[] = {0x7E, 0xFF, 0x00, 0xFF, 0x7E};
  ASSERT_EQ(port.Write(out, sizeof out), 5);
  EXPECT_EQ(s.ReadFor(200), Bytes(out, out + 5));
  s.Send({0xFF, 0x01, 0xFF});
  port.SetTimeouts(50, 1000);
  uint8_t in[16];
  ASSERT_EQ(port.Read(in, sizeof in), 3);
  EXPECT_EQ(Bytes(in, in + 3), (Bytes{0xFF, 0x01, 0xFF}));
  EXPECT_FALSE(port.Vanished());
  ::close(s.client);
  s.client = -1;
  EXPECT_EQ(port.WaitReadable(-1, 2000), SerialPort::Ready::Bytes);
  EXPECT_EQ(port.Read(in, sizeof in), -1);
  EXPECT_TRUE(port.Vanished());
}

TEST(NetPort, overTelnetTheLineSettingsReachTheServerAndDataIsEscapedBothWays) {
  Server s;
  TelnetCodec server(TelnetCodec::Role::Server);
  std::vector<TelnetCodec::ComPortCommand> seen;
  server.SetComPortHandler([&](const TelnetCodec::ComPortCommand& c) {
    seen.push_back(c);
    return c.value;
  });
  Bytes data;
  auto take = [&](int ms) {
    Bytes replies;
    server.Feed(s.ReadFor(ms), data, replies);
    if (!replies.empty()) s.Send(replies);
  };
  // The server greets, then answers the client's offers for one 200 ms read, which lets Open see
  // COM-PORT agreed.
  std::thread accept([&] {
    if (!s.AcceptWithin(3000)) return;
    s.Send(server.Greeting());
    take(200);
  });
  SerialPort port;
  SerialPort::OpenError why = SerialPort::OpenError::None;
  ASSERT_TRUE(port.Open(s.Address("rfc2217"), &why, 2000)) << SerialPort::OpenErrorText(why);
  accept.join();
  EXPECT_EQ(port.LineKind(), SerialPort::Kind::Rfc2217);
  ASSERT_TRUE(port.SetBaud(19200));
  port.RaiseDtrRts();
  port.Purge(true, true);
  const uint8_t out[] = {0x01, 0xFF, 0x02};
  ASSERT_EQ(port.Write(out, sizeof out), 3);
  take(200);
  EXPECT_EQ(data, (Bytes{0x01, 0xFF, 0x02}));
  // The settings arrive as separate commands. The first seven checked are rate, data size 8,
  // parity, stop size, DTR on, RTS on and then the purge.
  ASSERT_GE(seen.size(), 7u);
  EXPECT_EQ(seen[0].command, t::kSetBaud);
  EXPECT_EQ(seen[0].value, 19200u);
  EXPECT_EQ(seen[1].command, t::kSetDataSize);
  EXPECT_EQ(seen[1].value, 8u);
  EXPECT_EQ(seen[2].command, t::kSetParity);
  EXPECT_EQ(seen[3].command, t::kSetStopSize);
  EXPECT_EQ(seen[4].value, t::kControlDtrOn);
  EXPECT_EQ(seen[5].value, t::kControlRtsOn);
  EXPECT_EQ(seen[6].command, t::kPurgeData);
  EXPECT_EQ(port.Baud(), 19200);

  // The server's bytes with an escaped 0xFF and a command among them: only the data is read.
  Bytes wire;
  // Escape doubles the 0xFF. The IAC DO 1 in the stream is answered WONT by the port and is not
  // returned as data.
  TelnetCodec::Escape(Bytes{0xFF, 0x7E}, wire);
  wire.insert(wire.end(), {t::kIac, t::kDo, 1, 0x7F});
  s.Send(wire);
  port.SetTimeouts(50, 1000);
  uint8_t in[16];
  ASSERT_EQ(port.Read(in, sizeof in), 3);
  EXPECT_EQ(Bytes(in, in + 3), (Bytes{0xFF, 0x7E, 0x7F}));
  EXPECT_EQ(s.ReadFor(200), (Bytes{t::kIac, t::kWont, 1}));
}

// Well-formed extra addresses are appended to the end of the list and malformed ones are dropped.
// No connection may be made, which is shown by nothing being there to accept.
TEST(NetPort, extraAddressesAreListedWithoutConnectingAndMalformedOnesAreLeftOut) {
  Server s;  // a connection would show as a client waiting to be accepted
  const auto names = ListSerialPorts({s.Address("tcp"), "rfc2217://127.0.0.1:7000", "tcp://127.0.0.1", "tcp://:1"});
  // Takes the last two names, or fewer if the list is shorter, so the comparison never reads
  // before the start.
  const std::vector<std::string> net(names.end() - std::min<long>(2, static_cast<long>(names.size())), names.end());
  EXPECT_EQ(net, (std::vector<std::string>{s.Address("tcp"), "rfc2217://127.0.0.1:7000"}));
  EXPECT_FALSE(s.AcceptWithin(100));
}
