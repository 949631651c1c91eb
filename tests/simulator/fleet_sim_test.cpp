// A fleet of simulated boards, each on its own line, as a poller meets it: its own numbers, its
// own readings and alarms, and the faults a test chooses. Also omt-sim --boards as a script runs it.
#include "simulator/fleet_sim.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <set>

#include "platform/clock.h"
#include "platform/serial_port.h"
#include "protocol/codec/frame.h"
#include "vocabulary/params.h"

using namespace omt;
using namespace omt::sim;

namespace {

using Frame = std::vector<uint8_t>;

// One board's line as the terminal reads it: frames with a good checksum, in order.
class Line {
 public:
  bool Open(const std::string& name) {
    if (!port_.Open(name)) return false;
    // Short timeouts make each Read in Next return quickly, so the loop checks its deadline often.
    port_.SetTimeouts(10, 20);
    return true;
  }
  // The next frame, waiting up to `ms`.
  std::optional<Frame> Next(int ms) {
    // Reads until at least one frame is queued or the time runs out. One read can complete several
    // frames. The extras stay queued and later calls return them oldest first. Frames whose
    // checksum fails are dropped without a trace.
    const long long end = platform::MonotonicMs() + ms;
    while (frames_.empty() && platform::MonotonicMs() < end) {
      uint8_t buf[256];
      const int n = port_.Read(buf, sizeof buf);
      for (int i = 0; i < n; ++i)
        if (assembler_.Feed(buf[i]) == codec::FrameAssembler::Verdict::Complete &&
            codec::FrameCrcOk(assembler_.Frame(), assembler_.FrameLength()))
          frames_.emplace_back(assembler_.Frame(), assembler_.Frame() + assembler_.FrameLength());
    }
    if (frames_.empty()) return std::nullopt;
    Frame f = std::move(frames_.front());
    frames_.erase(frames_.begin());
    return f;
  }
  // Queries `ids` at station/equipment and waits for the answer.
  std::optional<Frame> Ask(uint32_t station, uint8_t equipment, const std::vector<uint16_t>& ids, int ms) {
    // The header is followed by one 4-byte object per ID: a length of 4, the ID's low byte, its
    // high byte and a zero. For example, 0x0501 becomes {4, 0x01, 0x05, 0}. Two bytes are then
    // reserved for the checksum over everything before them, and the whole packet is escaped.
    Frame p(codec::kHeaderSize);
    codec::Header h;
    h.station = station;
    h.equipment = equipment;
    h.command = codec::kCmdQuery;
    codec::WriteHeader(p.data(), h);
    for (uint16_t id : ids) p.insert(p.end(), {4, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0});
    p.resize(p.size() + 2);
    codec::AppendCrc(p.data(), p.size() - 2);
    const Frame wire = codec::EscapeFrame(p.data(), p.size());
    port_.Write(wire.data(), wire.size());
    // This returns whatever frame comes next, not a matched reply. Every test that uses Ask
    // therefore turns the periodic alarm reports off.
    return Next(ms);
  }

 private:
  platform::SerialPort port_;
  codec::FrameAssembler assembler_;
  std::vector<Frame> frames_;
};

// The per-board setup FleetSim calls for each board. It ignores the board's numbers, so every
// board gets the same default table.
void DefaultTable(RepeaterBoard& b, uint32_t, uint8_t) { b.AddDefaultTable(); }

}  // namespace

TEST(FleetSim, eachBoardAnswersAtItsOwnNumbersWithItsOwnReadings) {
  FleetSim::Options o;
  o.boards = 6;
  o.firstStation = 0x00AB0000;
  o.firstEquipment = 253;  // counts on past 254 without ever using 255
  // With no unasked reports, the next frame on a line can only be a reply.
  o.alarmEveryMs = 0;
  FleetSim fleet(o, DefaultTable);
  std::string why;
  ASSERT_TRUE(fleet.Start(&why)) << why;

  std::set<uint32_t> stations;
  std::set<std::string> ports;
  std::set<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> readings;
  for (size_t k = 0; k < fleet.Size(); ++k) {
    EXPECT_NE(fleet.Equipment(k), 255) << k;
    stations.insert(fleet.Station(k));
    ports.insert(fleet.Port(k));
    // Each board's pair of readings for 0x0501 and 0x0502. More than one distinct pair means the
    // boards do not all read the same.
    readings.insert({*fleet.Board(k).Value(0x0501), *fleet.Board(k).Value(0x0502)});
  }
  // A set keeps only distinct entries, so equal sizes mean no two boards share a station or a
  // port.
  EXPECT_EQ(stations.size(), fleet.Size());
  EXPECT_EQ(ports.size(), fleet.Size());
  EXPECT_GT(readings.size(), 1u) << "every board reads the same";

  Line line;
  ASSERT_TRUE(line.Open(fleet.Port(4)));
  // Board 4 does not answer at board 3's numbers, and answers at its own.
  EXPECT_FALSE(line.Ask(fleet.Station(3), fleet.Equipment(3), {param::Station}, 400));
  // The negative case waits only 400 ms to keep the test short. A real answer gets 3 s.
  const auto reply = line.Ask(fleet.Station(4), fleet.Equipment(4), {param::Station}, 3000);
  ASSERT_TRUE(reply);
  const auto h = codec::ReadHeader(reply->data());
  EXPECT_EQ(h.station, fleet.Station(4));
  EXPECT_EQ(h.equipment, fleet.Equipment(4));
}

TEST(FleetSim, faultsStayOnTheBoardsTheyWerePutOn) {
  FleetSim::Options o;
  o.boards = 4;
  o.alarmEveryMs = 0;
  // Faults go by index: board 0 is healthy, 1 is silent, 2 is slow by 400 ms and 3 is LosePage.
  o.slowMs = 400;
  o.faults = {BoardFault::None, BoardFault::Silent, BoardFault::Slow, BoardFault::LosePage};
  FleetSim fleet(o, DefaultTable);
  std::string why;
  ASSERT_TRUE(fleet.Start(&why)) << why;
  const uint16_t last = 0x0503;  // the default table's last parameter
  const std::vector<uint16_t> firstPage = {param::Station, 0x0501};

  struct Case {
    size_t board;
    std::vector<uint16_t> ids;
    bool answered;
    long long notBeforeMs;
  };
  // Board 3 answers the query for the first page but not the one ending at `last`. Board 2 must
  // not answer sooner than slowMs after the query.
  const Case cases[] = {
      {0, firstPage, true, 0},   {0, {0x0502, last}, true, 0}, {1, firstPage, false, 0},
      {2, firstPage, true, 400}, {3, firstPage, true, 0},      {3, {0x0502, last}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("board " + std::to_string(c.board) + " asked for " + std::to_string(c.ids.size()) + " ending 0x" +
                 std::to_string(c.ids.back()));
    // A fresh Line per case, so no frame left over from an earlier case is taken as this case's
    // answer.
    Line line;
    ASSERT_TRUE(line.Open(fleet.Port(c.board)));
    const long long start = platform::MonotonicMs();
    // A case that expects silence waits 1.5 s, which bounds what each silent board costs the test.
    const auto reply = line.Ask(fleet.Station(c.board), fleet.Equipment(c.board), c.ids, c.answered ? 3000 : 1500);
    EXPECT_EQ(reply.has_value(), c.answered);
    if (reply) {
      EXPECT_GE(platform::MonotonicMs() - start, c.notBeforeMs);
    }
  }
}

TEST(FleetSim, boardsRaiseAndClearAlarmsOnTheirOwn) {
  FleetSim::Options o;
  o.boards = 3;
  // Each board raises or clears one alarm every 600 ms, so two distinct reports should arrive well
  // inside the 5 s below.
  o.alarmEveryMs = 600;
  FleetSim fleet(o, DefaultTable);
  std::string why;
  ASSERT_TRUE(fleet.Start(&why)) << why;
  for (size_t k = 0; k < fleet.Size(); ++k) {
    Line line;
    ASSERT_TRUE(line.Open(fleet.Port(k)));
    // Unasked: two alarm reports from this board, one after the other (a report sent again
    // because nobody acknowledged it keeps its packet number and is skipped).
    std::vector<Frame> reports;
    // Packet numbers already seen. insert().second is false for a repeat, so a resent report is
    // not counted twice.
    std::set<uint16_t> numbers;
    const long long end = platform::MonotonicMs() + 5000;
    while (reports.size() < 2 && platform::MonotonicMs() < end)
      if (auto f = line.Next(200); f && codec::ReadHeader(f->data()).command == codec::kCmdReport &&
                                   numbers.insert(codec::ReadHeader(f->data()).packetNumber).second)
        reports.push_back(*f);
    ASSERT_EQ(reports.size(), 2u) << "board " << k;
    EXPECT_EQ(codec::ReadHeader(reports[0].data()).station, fleet.Station(k));
    // Between two reports one alarm was raised or cleared: the states they carry (after the
    // report type object) differ in one place.
    ASSERT_EQ(reports[0].size(), reports[1].size());
    int differ = 0;
    // The first four bytes after the header, and the last three bytes, are not compared. Each byte
    // that differs adds one, so exactly one byte must have changed.
    for (size_t i = codec::kHeaderSize + 4; i + 3 < reports[0].size(); ++i) differ += reports[0][i] != reports[1][i];
    EXPECT_EQ(differ, 1) << "board " << k;
  }
}

namespace {

// omt-sim in a process of its own with its standard output to read.
struct SimProgram {
  // The strings stay alive in `args`, so argv's pointers into them remain valid until execv. If
  // pipe fails, pid stays -1 and out stays null, so Line returns empty.
  explicit SimProgram(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"omt-sim"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    // The child writes its standard output into the pipe and exits with 127 if execv returns.
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::execv(OMT_BIN_DIR "/omt-sim", argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent closes the write end so that fgets sees end of file once the child is gone.
    out = ::fdopen(fds[0], "r");
  }
  // The child is stopped and reaped before the stream is closed.
  ~SimProgram() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (out) std::fclose(out);
  }
  std::string Line() {
    char line[512];
    // A line longer than 511 characters comes back in pieces over several calls. On end of file or
    // with no stream the result is empty.
    if (!out || !std::fgets(line, sizeof line, out)) return {};
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  pid_t pid = -1;
  FILE* out = nullptr;
};

}  // namespace

TEST(OmtSimBoards, printsOneLinePerBoardThatAScriptCanReadAndServesEachOnItsPort) {
  // Three boards from station 00120000, board 1 silent, no alarms, and port 0 so that the system
  // picks the listening port.
  SimProgram sim({"--boards", "3", "--station", "00120000", "--silent", "1", "--alarm-every", "0", "--listen",
                  "tcp://127.0.0.1:0"});
  const std::regex board(
      R"(board (\d+) port (tcp://127\.0\.0\.1:\d+) station ([0-9A-F]{8}) equipment (\d+) fault (\S+))");
  struct Seen {
    std::string port;
    uint32_t station;
    uint8_t equipment;
    std::string fault;
  };
  std::vector<Seen> seen;
  // The first three lines must be board lines numbered 0, 1, 2 in order.
  for (int k = 0; k < 3; ++k) {
    const std::string line = sim.Line();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, board)) << line;
    EXPECT_EQ(std::stoi(m[1]), k);
    seen.push_back(
        {m[2], static_cast<uint32_t>(std::stoul(m[3], nullptr, 16)), static_cast<uint8_t>(std::stoi(m[4])), m[5]});
  }
  // rfind at position 0 is 0 only when the line starts with the prefix.
  EXPECT_EQ(sim.Line().rfind("ready: 3 boards, ", 0), 0u);
  EXPECT_EQ(seen[0].station, 0x00120000u);
  // Stations count up from the first: board 2 is 0x00120000 + 2.
  EXPECT_EQ(seen[2].station, 0x00120002u);
  EXPECT_NE(seen[0].equipment, seen[1].equipment);
  EXPECT_NE(seen[0].port, seen[1].port);
  EXPECT_EQ(seen[0].fault, "none");
  EXPECT_EQ(seen[1].fault, "silent");

  for (size_t k : {size_t{2}, size_t{1}}) {
    Line line;
    ASSERT_TRUE(line.Open(seen[k].port)) << seen[k].port;
    // The silent board is given 1.5 s to stay quiet. The answering one gets 5 s.
    const auto reply = line.Ask(seen[k].station, seen[k].equipment, {param::Station}, k == 1 ? 1500 : 5000);
    ASSERT_EQ(reply.has_value(), k != 1) << "board " << k;
    if (reply) {
      EXPECT_EQ(codec::ReadHeader(reply->data()).station, seen[k].station);
    }
  }
}

TEST(OmtSimBoards, badFleetArgumentsAreRefused) {
  const char* bad[] = {
      "--boards 0",
      "--boards 1001",
      "--silent 0",
      "--boards 2 --slow 2",
      "--boards 2 --lose-page x",
      "--boards 2 --modules",
      "--boards 2 --link /tmp/omt-fleet-link",
      "--boards 2 --listen tcp://127.0.0.1:0 --listen tcp://127.0.0.1:0",
  };
  for (const char* args : bad) {
    // The arguments are unquoted, so the shell splits them into separate words. timeout ends a run
    // that never exits, and all three standard streams go to /dev/null.
    const std::string cmd = "timeout 20 '" OMT_BIN_DIR "/omt-sim' " + std::string(args) + " </dev/null >/dev/null 2>&1";
    const int st = std::system(cmd.c_str());
    // Only a normal exit with status 2 passes. A killed run, or timeout's own exit status, fails.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << args << ": status " << st;
  }
}
