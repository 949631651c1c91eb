#pragma once
// The SMS link: a thread that sets the GSM modem up with AT commands in text mode, sends the
// packets the writers leave in the send slots as short messages to the repeater's number,
// and hands the packets of incoming messages on. It owns the port while LinkMode reads
// LinkSms and ends at its next poll once it reads anything else.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "modem/line_reader.h"
#include "platform/byte_port.h"
#include "protocol/codec/send_slots.h"
#include "protocol/events.h"
#include "vocabulary/link_state.h"

namespace omt::modem {

// Largest packet a worker may build while the SMS link runs.
constexpr uint16_t kSmsMaxPacketLength = 68;

// What the link is asked to do: the repeater's number its packets go to and its answers come from.
struct SmsRequest {
  std::string phone;  // UTF-8, as the operator typed it
};

struct LinkHooks {
  // Where the link's lines go: Notice for its own words, Traffic for a command or text written
  // and a line read (UTF-8). None: nowhere.
  protocol::EventBus* events = nullptr;
  // A packet taken out of a message from the repeater's number: '!', the packet bytes, '!';
  // count is the bytes + 2. Messages from any other number are acknowledged and dropped.
  std::function<void(const uint8_t* frame, size_t count)> acceptFrame;
  // Report_2 .. Report_5, enabled once the modem is set up.
  std::function<void(bool enabled)> reportButtons;
  // Modify_BPS, disabled while the link runs.
  std::function<void(bool enabled)> baudSelector;
  // Every pause of the link; platform::SleepMs when empty.
  std::function<void(int ms)> sleep;
  // The port went away under the link (an unplugged adapter); the link has ended. Once.
  std::function<void()> portLost;
};

// The link thread's work. Everything here runs on one thread.
class ModemSession {
 public:
  ModemSession(platform::BytePort& port, codec::SendSlots& slots, std::atomic<LinkMode>& linkMode, LinkHooks hooks);

  bool Running() const;
  // The number may change while the link runs; each message reads it once.
  void SetRequest(SmsRequest request);
  // The modem answered its set-up and the main loop runs.
  bool Ready() const { return ready_.load(); }

  // The whole thread: set-up, then the main loop while the link runs; LinkMode goes back to
  // LinkStopped at the end unless someone already gave the port to another mode.
  void Run();
  // Returns true when the modem is set up and the main loop may start.
  bool SetUp();
  void MainLoop();

  enum class PollKind { Nothing, Line, Message };
  struct PollResult {
    PollKind kind = PollKind::Nothing;
    std::string line;
  };
  // One receive poll: a line, nothing, or an incoming message handled and acknowledged.
  PollResult ReceivePoll();

  struct WaitResult {
    int length = 0;    // of the line, or of the partial line shown when the budget ran out
    std::string line;  // the modem's bytes
    int polls = 0;     // receive polls spent
  };
  WaitResult WaitLine(int budget);

  // 1: the modem said "OK"; 0: it did not; -1: the link was stopped.
  int SendAt(std::string_view command);
  // Sends one slot as a message with up to three attempts; true when the modem took it.
  bool SendSlot(const std::vector<uint8_t>& slot);

 private:
  bool SendOnce(const std::vector<uint8_t>& slot, const std::string& phone);
  void Pane(Message m) const;
  void Traffic(const std::string& utf8, TrafficKind kind) const;
  std::string Phone() const;
  void Sleep(int ms) const;
  void WriteText(std::string_view text);

  platform::BytePort& port_;
  codec::SendSlots& slots_;
  std::atomic<LinkMode>& linkMode_;
  LinkHooks hooks_;
  LineReader reader_;
  size_t scanFrom_ = 0;
  std::atomic<bool> ready_{false};
  mutable std::mutex requestMu_;
  SmsRequest request_;
};

// Where the link thread runs: by default a thread of the link's own; the terminal runs it on the
// worker runner's link lane.
struct Launcher {
  // Runs the body on another thread; false when it could not be started.
  std::function<bool(std::function<void()> body)> start;
  // Returns once the body has ended.
  std::function<void()> wait;
};

// Owns the link thread. Start, Stop and Join may come from any thread; from the link's own
// hooks Start is refused and Join returns at once.
class ModemLink {
 public:
  ModemLink(platform::BytePort& port, codec::SendSlots& slots, std::atomic<LinkMode>& linkMode,
            std::atomic<uint16_t>& maxPacketLength, LinkHooks hooks, Launcher launcher = {});
  ~ModemLink();
  ModemLink(const ModemLink&) = delete;
  ModemLink& operator=(const ModemLink&) = delete;

  // Frees the slots, sets MaxPacketLength to 68 and LinkMode to LinkSms, and starts the
  // thread. A link thread that was stopped is waited for first. Refused (false) while the link
  // runs or LinkMode belongs to another mode.
  bool Start();
  // LinkMode back to LinkStopped if the link holds it; the thread ends at its next poll.
  void Stop();
  // Waits for the thread to end.
  void Join();
  // True from Start until the thread has ended.
  bool Active() const { return active_.load(); }
  // Set up and running: packets in the slots leave as messages.
  bool Ready() const { return session_.Ready(); }
  // The number to use from the next message on; set it before Start.
  void SetRequest(SmsRequest request) { session_.SetRequest(std::move(request)); }

 private:
  void WaitForThread();

  ModemSession session_;
  codec::SendSlots& slots_;
  std::atomic<LinkMode>& linkMode_;
  std::atomic<uint16_t>& maxPacketLength_;
  Launcher launcher_;
  std::mutex controlMu_;  // Start and Join from two threads at once
  std::thread thread_;
  std::atomic<std::thread::id> linkThreadId_{};
  std::atomic<bool> active_{false};
};

}  // namespace omt::modem
