#pragma once
// The one serial port of the terminal: who may use it (one lease at a time), the receive thread
// and the byte sink it feeds, the send path every packet and every written byte takes, and the
// traffic log.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/byte_port.h"
#include "platform/serial_port.h"
#include "platform/waker.h"
#include "protocol/codec/frame.h"
#include "protocol/codec/packet.h"
#include "protocol/codec/send_slots.h"
#include "protocol/events.h"
#include "protocol/worker_runner.h"
#include "vocabulary/link_state.h"

namespace omt::protocol {

std::string NowText();

// Where the receive thread's bytes go. The link has one for the repeater's frames and one for each
// watch mode; a worker that reads a stream of its own installs another while it holds the port.
// Every call comes from the receive thread.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Bytes as they were read.
  virtual void Take(const uint8_t* bytes, size_t count) = 0;
  // The bytes stopped coming for FlushTicks() ticks of the console timer.
  virtual void Flush() = 0;
  virtual int FlushTicks() const = 0;
  // The line rate follows the Modify_BPS radio group (the watch modes).
  virtual bool FollowsBaudChoice() const { return false; }
  // The receive thread starts afresh.
  virtual void Reset() {}
};

// What the link tells whoever shows it (the window's link strip), besides its events. Each may be
// empty; they run on the thread that opened, closed or watched the port.
struct LinkHooks {
  // The port entry to open; without it, the name given to SetPortName.
  std::function<std::string()> portName;
  // The port was opened (true) or closed (false).
  std::function<void(bool open)> portState;
  // A watch mode started on the port.
  std::function<void()> watchStarted;
  // The line rate a watch mode follows, as an index of the rate list; and that index set, or its
  // choice enabled, by the receive thread.
  std::function<int()> watchBaud;
  std::function<void(int index)> showWatchBaud;
  std::function<void(bool enabled)> enableWatchBaud;
};

// What became of a packet handed to the link.
enum class SendResult {
  Sent,     // written to the port, or queued for the SMS link
  NotSent,  // the port refused it or no SMS slot was free: the packet is lost
  Stopped,  // the link stopped while waiting: abandon the transaction
};

class Link {
 public:
  class Lease;

  Link();
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // --- Port and receive thread ---
  // Refused while another thread holds the lease (not while the SMS link owns the port).
  bool OpenPort(int baud, int readIntervalMs, int readTotalMs);
  void SetPortTimeouts(int readIntervalMs, int readTotalMs);
  // Stops the receive thread, closes the port and ends any lease.
  void ClosePort();
  // Shut-down: the handle goes without the switch and watch buttons being set up again.
  void CloseHandle();
  // The ports to offer (extra ones included, a labelled one by its label).
  std::vector<std::string> ListPorts() const;
  // The port entry opened when no hook names one.
  void SetPortName(std::string name);
  // The entry that will be opened (or is open) now.
  std::string PortName() const;
  void SetHooks(LinkHooks hooks);
  void StartReceiver(omt::LinkMode mode);
  void StopReceiver();
  // Shut-down: stops the receive thread for good. A worker that still runs finds the link
  // stopped at its next step, and can neither start the receiver again nor open the port.
  void Shutdown();
  bool StartPortWatch(omt::LinkMode mode, int channel);
  // One pane line of traffic, tagged with its kind so that the window can tell it from events.
  void LogTraffic(const uint8_t* bytes, size_t count, bool spaced, TrafficKind kind);
  // The text of a traffic line: the kind's prefix, then two lower-case hex digits per byte.
  static std::string TrafficLine(const uint8_t* bytes, size_t count, bool spaced, TrafficKind kind);
  void FlushTick();
  bool PortOpen() const { return port_.IsOpen(); }
  // Why the last attempt to open the port failed; None once one succeeded. A line whose settings
  // are refused counts as no serial port.
  platform::SerialPort::OpenError LastOpenError() const { return lastOpenError_.load(); }
  std::string PortPath() const { return port_.Path(); }
  // Every byte read from the port so far: tells "nothing came back" apart.
  uint64_t BytesRead() const { return port_.BytesRead(); }
  // Bytes the receive thread has handed to its sink, whichever it was.
  uint64_t BytesTaken() const { return bytesTaken_.load(); }
  // True once the receive thread has purged the line and is reading.
  bool ReceiverReady() const { return receiverReady_.load(); }
  // Names offered besides the detected devices (pseudo-terminals, socat links).
  void SetExtraPorts(std::vector<std::string> names);
  void AddExtraPort(const std::string& name);
  // An extra port listed under `label` (a simulated device's name) instead of its path; the
  // label opens the path.
  void AddNamedPort(const std::string& path, const std::string& label);
  // The device a port list entry opens: the path behind a label, else the entry itself.
  std::string PortPathOf(const std::string& entry) const;

  // --- Who holds the port ---
  // Takes the lease (one compare-and-swap) and opens the port for it; nothing when another holds
  // it or the port does not open. The lease ends with the Lease object or with ClosePort.
  std::optional<Lease> OpenLeased(WorkerKind who, int baud, int readIntervalMs, int readTotalMs);
  // The lease alone, for an exchange on the port as it is; nothing when another holds it.
  std::optional<Lease> TakeLease(WorkerKind who);
  // A lease is held ("WorkerBusy").
  bool WorkerBusy() const { return leaseToken_.load() != 0; }
  WorkerKind PortHolder() const { return leaseKind_.load(); }
  // Start-up: whatever held the port lets go.
  void EndLease();
  // The runner every long operation goes through.
  WorkerRunner& Workers() { return workers_; }
  // What the decoder and the workers tell; the views subscribe.
  EventBus& Events() { return events_; }
  // A line for the operator: a Notice for the catalog to word, or bytes that crossed a line.
  void Pane(Message message);
  void Pane(std::string line, TrafficKind traffic);

  // --- Packets ---
  // A packet with the header filled in (packet number: the counter as it stands).
  codec::Packet BuildHeader(uint8_t command, uint32_t station, uint8_t equipment) const;
  // Claims the next packet number (one atomic step), writes it into the packet, adds the CRC and
  // writes the escaped frame to the port with its traffic-log line, or queues the packet for
  // the SMS link, all under the link's send lock. False: the packet did not leave.
  bool SendPacket(const codec::Packet& packet, uint16_t* sentNumber = nullptr);
  // The same for a saved header (the acknowledgement of a report): its own packet number stays.
  bool SendSaved(const codec::Packet& packet);
  // SendPacket, then the pause that lets the repeater answer (or, with FastRead, the wait for the
  // reply). A packet that did not leave is not waited for.
  SendResult SendAndWait(const codec::Packet& packet);
  // Bytes that are no repeater packet (text commands, a report trigger), under the send lock.
  bool WriteRaw(std::span<const uint8_t> bytes);
  void FeedByte(uint8_t b);
  void AcceptFrame(const uint8_t* frame, size_t length);
  uint16_t PacketNumber() const { return static_cast<uint16_t>(packetCounter_.load() & 0x7FFF); }
  void SetPacketNumber(uint16_t n);
  // The slots the SMS link thread sends from.
  codec::SlotTable& SmsSlots() { return smsSlots_; }
  // The port as the SMS link thread has it while LinkMode reads LinkSms: its reads are the
  // thread's own, its writes take the send path, and every call fails once the mode is another.
  platform::BytePort& SmsPort();

  // The reply decoder; runs on the thread that accepted the frame.
  void SetDecoder(std::function<void(const uint8_t*, size_t)> decoder);
  // Called by StopReceiver so that a pending report action does not outlive its link.
  void SetOnReceiverStopped(std::function<void()> f);
  // Length of the pause after each packet; real links keep the default.
  void SetSendWaitMs(int ms) { sendWaitMs_ = ms; }
  // Fast read: SendAndWait ends as soon as the reply to its packet has been decoded, the pause
  // becoming its time-out. Off by default.
  void SetFastRead(bool on) { fast_ = on; }
  bool FastRead() const { return fast_.load(); }
  // Frames decoded so far; WaitDecoded returns once the count differs from `seen`, the link
  // stops, or `ms` passed. For workers that watch the decoder's progress.
  uint64_t DecodedFrames() const { return decoded_.load(); }
  void WaitDecoded(uint64_t seen, int ms);

  std::atomic<omt::LinkMode> LinkMode{LinkStopped};
  std::atomic<uint16_t> MaxPacketLength{220};

 private:
  friend class Lease;
  class LeasedPort;
  class SmsPortView;
  class FrameSink;
  class LineSink;
  class HexSink;

  bool OpenPortNow(int baud, int readIntervalMs, int readTotalMs);
  bool LeaseHeld(uint64_t token) const { return token != 0 && leaseToken_.load() == token; }
  void Release(uint64_t token);
  bool WriteLocked(const uint8_t* bytes, size_t count);
  bool SendLocked(codec::Packet packet, bool stamp, uint16_t* sentNumber);
  void ReceiveLoop(int channel);
  void ApplyWatchBaud(int& appliedIndex);
  ByteSink& SinkFor(omt::LinkMode mode);
  void PortLost();
  void JoinReceiver();
  LinkHooks Hooks() const;

  std::string portName_;
  platform::SerialPort port_;
  std::atomic<platform::SerialPort::OpenError> lastOpenError_{platform::SerialPort::OpenError::None};
  std::vector<std::string> extraPorts_;
  std::vector<std::pair<std::string, std::string>> portLabels_;  // path, label
  mutable std::mutex extraMu_;

  // The lease: 0 when free, else the holder's token.
  std::atomic<uint64_t> leaseToken_{0};
  std::atomic<uint64_t> nextToken_{1};
  std::atomic<WorkerKind> leaseKind_{WorkerKind::None};
  std::atomic<std::thread::id> leaseThread_{};
  EventBus events_;
  WorkerRunner workers_;

  // Wakes the receive thread out of its wait on the port: to stop, to flush, to take a new mode.
  platform::Waker wake_;
  std::thread receiver_;
  std::mutex receiverMu_;
  std::atomic<std::thread::id> receiverId_{};
  std::atomic<bool> receiverReady_{false};
  std::atomic<bool> shutDown_{false};

  // The receive thread's sinks; the console timer only asks for a flush.
  std::atomic<int> flushCountdown_{0};
  std::atomic<uint64_t> bytesTaken_{0};
  std::atomic<bool> flushRequested_{false};
  std::unique_ptr<FrameSink> frames_;
  std::unique_ptr<LineSink> lines_;
  std::unique_ptr<HexSink> hex_;
  // A sink a lease holder installed; the receive thread holds sinkMu_ while it uses one.
  std::recursive_mutex sinkMu_;
  ByteSink* installed_ = nullptr;
  uint64_t installedBy_ = 0;

  // The send path: packet number, SMS slots and every write to the port.
  std::mutex sendMu_;
  std::atomic<uint32_t> packetCounter_{0};
  codec::SlotTable smsSlots_;
  std::unique_ptr<SmsPortView> smsPort_;
  std::atomic<int> sendWaitMs_{1000};
  std::atomic<bool> fast_{false};
  // The packet number of the last decoded reply, and a count of decoded frames, for fast reads.
  std::atomic<int> lastAnswered_{-1};
  std::atomic<uint64_t> decoded_{0};
  std::mutex decodedMu_;
  std::condition_variable decodedCv_;

  mutable std::mutex hookMu_;
  LinkHooks hooks_;
  std::function<void(const uint8_t*, size_t)> decoder_;
  std::function<void()> onStopped_;

 public:
  // Lets a lease holder's own sink take the receive thread's bytes until it is removed; the
  // receive thread must be running in a mode of the holder's choice. False without the lease.
  bool InstallSink(const Lease& lease, ByteSink& sink);
  void RemoveSink(const Lease& lease);
};

// The port for one worker or exchange. Ends with this object, with Release or with ClosePort,
// whichever comes first.
class Link::Lease {
 public:
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&& other) noexcept;
  Lease(const Lease&) = delete;
  ~Lease();

  // ClosePort has not taken the port away.
  bool Held() const;
  WorkerKind Kind() const { return kind_; }
  // The port for a worker that reads its own replies with time-outs of its own: the receive
  // thread is stopped, writes take the link's send path, and everything fails once the lease
  // has ended.
  platform::BytePort& Direct();
  void Release();

 private:
  friend class Link;
  Lease(Link& link, uint64_t token, WorkerKind kind);
  Link* link_;
  uint64_t token_;
  WorkerKind kind_;
  std::unique_ptr<LeasedPort> port_;
};

}  // namespace omt::protocol
