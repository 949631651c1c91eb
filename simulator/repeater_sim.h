#pragma once
// A stand-in repeater control board on a pseudo-terminal: answers list, query and set packets
// from its parameter table, the board's text commands, and sends reports and alarm reports.
// Everything it receives is recorded so tests can assert on the wire.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/pty.h"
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

class RepeaterSim {
 public:
  struct Options {
    uint32_t station = 0x0000ABCD;
    uint8_t equipment = 5;
    uint8_t equipmentType = 1;
    int idsPerPage = 40;        // parameter IDs per list page
    int baud = 0;               // pace replies at this line rate; 0 = as fast as the pty goes
    int alarmEveryMs = 0;       // raise or clear an alarm on this schedule; 0 = only on demand
    int ackTimeoutMs = 5000;    // resend an unacknowledged alarm report after this long
    int ackRetries = 2;
    int driftEveryMs = 1000;    // how often moving values move
    int textReplyDelayMs = 15;  // a board answers its text commands after a short while
    unsigned seed = 1;
  };

  explicit RepeaterSim(Options options);
  RepeaterSim() : RepeaterSim(Options{}) {}
  ~RepeaterSim();
  RepeaterSim(const RepeaterSim&) = delete;
  RepeaterSim& operator=(const RepeaterSim&) = delete;

  // Table set-up, before Start.
  void AddParam(SimParam p);
  // A small built-in table (identity, management, a few alarms, settings and readings) for tests
  // and for running without a menu file.
  void AddDefaultTable();
  size_t ParamCount() const;

  bool Start();
  void Stop();
  const std::string& PortPath() const { return pty_.SlavePath(); }
  uint32_t Station() const { return opt_.station; }
  uint8_t Equipment() const { return opt_.equipment; }

  // On demand.
  void SetAlarm(uint16_t alarmStateId, bool active, bool report = true);
  void SendReport(int type);
  std::optional<std::vector<uint8_t>> Value(uint16_t id) const;
  void SetValue(uint16_t id, std::vector<uint8_t> value);

  // Faults.
  std::atomic<bool> silent{false};        // answer nothing
  std::atomic<int> dropEvery{0};          // drop every n-th reply
  std::atomic<int> corruptEvery{0};       // flip a byte in every n-th reply
  std::atomic<int> delayMs{0};            // hold each reply this long
  std::atomic<int> refuseNextSet{0};      // answer the next set as a whole with this result code
  void Vanish();                          // close the line, like a pulled adapter

  // What came in.
  std::vector<Received> Frames() const;
  std::vector<std::string> TextCommands() const;
  size_t AcksReceived() const;
  size_t ReportsSent() const;
  size_t ListRequests() const;
  // Bytes that crossed the line each way, as escaped on the wire.
  size_t BytesIn() const { return bytesIn_.load(); }
  size_t BytesOut() const { return bytesOut_.load(); }

 private:
  void Loop();
  void OnBytes(const uint8_t* p, size_t n);
  void OnFrame(const uint8_t* f, size_t len);
  void OnText(const std::string& line);
  void Reply(std::vector<uint8_t> packet);  // header..objects; CRC added here
  void SendRaw(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> Header(uint8_t command, uint8_t response, uint16_t packetNumber) const;
  void AnswerQuery(const uint8_t* f, size_t dataEnd, uint16_t packetNumber);
  void AnswerSet(const uint8_t* f, size_t dataEnd, uint16_t packetNumber);
  void AnswerListPage(uint8_t page, uint16_t packetNumber);
  void SendAlarmReport(const std::vector<uint16_t>& changed);
  void Tick(long long now);
  SimParam* Find(uint16_t id);
  const SimParam* Find(uint16_t id) const;
  std::vector<uint16_t> ListedIds() const;

  Options opt_;
  platform::Pty pty_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<size_t> bytesIn_{0}, bytesOut_{0};
  mutable std::mutex mu_;
  std::vector<SimParam> params_;
  std::mt19937 rng_;

  // Incoming stream: frames and text lines share the line.
  std::vector<uint8_t> frameBuf_;
  bool inFrame_ = false;
  bool escape_ = false;
  std::string text_;

  std::vector<Received> frames_;
  std::vector<std::string> texts_;
  size_t acks_ = 0, reportsSent_ = 0, listRequests_ = 0, replies_ = 0;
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
