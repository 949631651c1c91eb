#pragma once
// A stand-in repeater control board, as a device behind a line shell: answers list, query and set
// packets from its parameter table, the board's text commands, and sends reports and alarm
// reports. Everything it receives is recorded so tests can assert on the wire.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/device.h"
#include "vocabulary/params.h"

namespace omt::sim {

struct SimParam {
  enum class Motion { Fixed, Drift };
  uint16_t id = 0;
  TypeCode type = TypeCode::Uint1;
  uint8_t size = 1;  // value bytes
  std::vector<uint8_t> value;
  bool ranged = false;  // numeric set values outside [min, max] are refused with "out of range"
  int64_t min = 0, max = 0;
  bool readOnly = false;
  Motion motion = Motion::Fixed;
};

struct Received {
  std::vector<uint8_t> frame;  // unescaped, start flag through CRC
  long long atMs = 0;
};

class RepeaterBoard : public Device {
 public:
  struct Options {
    uint32_t station = 0x0000ABCD;
    uint8_t equipment = 5;
    uint8_t equipmentType = 1;
    int idsPerPage = 40;      // parameter IDs per list page
    int baud = 0;             // the line shell paces replies at this rate; 0 = as fast as the pty goes
    int alarmEveryMs = 0;     // raise or clear an alarm on this schedule; 0 = only on demand
    int ackTimeoutMs = 5000;  // resend an unacknowledged alarm report after this long
    int ackRetries = 2;
    int driftEveryMs = 1000;    // how often moving values move
    int textReplyDelayMs = 15;  // a board answers its text commands after a short while
    unsigned seed = 1;
    int alarmPhaseMs = 0;     // the first scheduled alarm comes this much sooner (boards of a fleet differ)
    bool keepTraffic = true;  // keep every frame and text line heard (tests); a long-running fleet keeps none
  };

  explicit RepeaterBoard(Options options);
  RepeaterBoard() : RepeaterBoard(Options{}) {}
  RepeaterBoard(const RepeaterBoard&) = delete;
  RepeaterBoard& operator=(const RepeaterBoard&) = delete;

  // Table set-up, before Start.
  void AddParam(SimParam p);
  // A small built-in table (identity, management, a few alarms, settings and readings) for tests
  // and for running without a menu file.
  void AddDefaultTable();
  size_t ParamCount() const;

  uint32_t Station() const;
  uint8_t Equipment() const;

  // On demand.
  void SetAlarm(uint16_t alarmStateId, bool active, bool report = true);
  void SendReport(int type);
  std::optional<std::vector<uint8_t>> Value(uint16_t id) const;
  void SetValue(uint16_t id, std::vector<uint8_t> value);

  // Answer the next set as a whole with this result code (the line's faults are the shell's).
  std::atomic<int> refuseNextSet{0};
  // A page of values is lost on every full read: a query that asks for the board's last listed
  // parameter goes unanswered, the rest are answered.
  std::atomic<bool> loseLastPage{false};
  // Moves every drifting value by a random step of at most `spread`, within its range, so that
  // boards built from one table do not all read the same.
  void ScatterDrifting(int spread);
  // A text line that makes the board hand the line to another device (its boot loader, say):
  // the hook names the device, or nothing to stay.
  void SetHandOver(std::function<Device*(std::string_view line)> f);

  // A packet that came another way than the board's line (inside a short message): answered at
  // once, the answers handed back instead of sent on the line. Packets unescaped, start flag
  // through CRC. Safe beside the line's own thread.
  std::vector<Bytes> AnswerPacket(const Bytes& packet);
  // The reports the board sends on its own go here as well (a modem in front of the board sends
  // them on as messages); nullptr ends it, once no call is in flight. Packets as above.
  void SetReportTap(std::function<void(const Bytes& packet)> tap);

  // The device.
  void Feed(std::span<const uint8_t> bytes, int64_t nowUs) override;
  void Tick(int64_t nowUs) override;
  std::vector<Message> TakeOutput() override;
  Device* TakeSuccessor() override;

  // What came in.
  std::vector<Received> Frames() const;
  std::vector<std::string> TextCommands() const;
  size_t AcksReceived() const;
  size_t ReportsSent() const;
  size_t ListRequests() const;

 private:
  void OnBytes(const uint8_t* p, size_t n);
  void OnFrame(const uint8_t* f, size_t len);
  void OnText(const std::string& line);
  void Reply(std::vector<uint8_t> packet);  // header..objects; CRC added here
  // Text that goes out as it is: not a reply the line's faults touch.
  void SendText(const std::string& text, int delayMs);
  std::vector<uint8_t> Header(uint8_t command, uint8_t response, uint16_t packetNumber) const;
  void AnswerQuery(const uint8_t* f, size_t dataEnd, uint16_t packetNumber);
  void AnswerSet(const uint8_t* f, size_t dataEnd, uint16_t packetNumber);
  void AnswerListPage(uint8_t page, uint16_t packetNumber, bool shortPages);
  void SendAlarmReport(const std::vector<uint16_t>& changed);
  void TickMs(long long now);
  SimParam* Find(uint16_t id);
  const SimParam* Find(uint16_t id) const;
  std::vector<uint16_t> ListedIds() const;

  Options opt_;
  mutable std::mutex mu_;
  std::vector<SimParam> params_;
  std::mt19937 rng_;

  // Incoming stream: frames and text lines share the line.
  std::vector<uint8_t> frameBuf_;
  bool inFrame_ = false;
  bool escape_ = false;
  std::string text_;

  std::vector<Message> out_;
  std::function<Device*(std::string_view)> handOver_;
  std::mutex tapMu_;  // held while the tap runs, so it can be ended safely
  std::function<void(const Bytes&)> reportTap_;
  Device* successor_ = nullptr;

  std::vector<Received> frames_;
  std::vector<std::string> texts_;
  size_t acks_ = 0, reportsSent_ = 0, listRequests_ = 0;
  uint16_t reportNumber_ = 0x8000;
  struct PendingAck {
    std::vector<uint8_t> packet;
    uint16_t number = 0;
    long long sentAt = 0;
    int retries = 0;
  };
  std::vector<PendingAck> pendingAcks_;
  int watchChannel_ = 0;
  uint16_t scheduledAlarm_ = 0;  // raised by the schedule, cleared at its next tick
  long long lastDrift_ = 0, lastAlarm_ = 0, lastWatch_ = 0, startMs_ = 0;
};

}  // namespace omt::sim
