#pragma once
// The one serial port of the terminal, its receive thread, the traffic log and the packet
// send/receive path shared by every transaction.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/model/main_form.h"
#include "platform/serial_port.h"
#include "platform/waker.h"
#include "protocol/codec/frame.h"
#include "vocabulary/link_state.h"

namespace omt::protocol {

std::string NowText();

struct SmsSlot {
  std::atomic<uint16_t> inUse{0};  // 0 free, 0xFFFF holds a packet for the SMS link
  uint8_t length = 0;
  uint8_t data[140] = {};
};

class Link {
 public:
  explicit Link(ui::MainForm& form);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // --- Port and receive thread ---
  bool OpenPort(int baud, int readIntervalMs, int readTotalMs);
  void SetPortTimeouts(int readIntervalMs, int readTotalMs);
  void ClosePort();
  void EnumeratePorts();
  void StartReceiver(omt::LinkMode mode);
  void StopReceiver();
  // Shut-down: stops the receive thread for good. A worker that still runs finds the link
  // stopped at its next step, and can neither start the receiver again nor open the port.
  void Shutdown();
  bool StartPortWatch(omt::LinkMode mode, int channel);
  void LogTraffic(const uint8_t* bytes, size_t count, bool spaced, TrafficKind kind);
  void FlushTick();
  bool PortOpen() const { return port_.IsOpen(); }
  // True once the receive thread has purged the line and is reading.
  bool ReceiverReady() const { return receiverReady_.load(); }
  // Direct port access for exchanges that read their own replies (maintenance commands).
  platform::SerialPort& Port() { return port_; }
  // Names offered besides the detected devices (pseudo-terminals, socat links).
  void SetExtraPorts(std::vector<std::string> names);
  void AddExtraPort(const std::string& name);

  // --- Packets ---
  void BuildHeader(uint8_t command, uint32_t station, uint8_t equipment);
  uint8_t* SendBuffer() { return send_.data(); }
  size_t SendLength() const { return sendLength_; }
  void SetSendLength(size_t n) { sendLength_ = n; }
  bool SendPacket();
  // SendPacket, then the pause that lets the repeater answer. -1: the link was stopped.
  int SendAndWait();
  void FeedByte(uint8_t b);
  void AcceptFrame(const uint8_t* frame, size_t length);
  uint16_t PacketNumber() const { return packetNumber_.load(); }
  void SetPacketNumber(uint16_t n);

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
  std::atomic<bool> WorkerBusy{false};
  std::atomic<uint16_t> MaxPacketLength{220};
  std::array<SmsSlot, 20> SmsSlots;

 private:
  void ReceiveLoop(int channel);
  void ApplyWatchBaud(int& appliedIndex);
  void Flush(omt::LinkMode mode);
  void SplitLines(const uint8_t* bytes, size_t n);
  void PortLost();
  void JoinReceiver();

  ui::MainForm& form_;
  platform::SerialPort port_;
  std::vector<std::string> extraPorts_;
  std::mutex extraMu_;

  // Wakes the receive thread out of its wait on the port: to stop, to flush, to take a new mode.
  platform::Waker wake_;
  std::thread receiver_;
  std::mutex receiverMu_;
  std::atomic<std::thread::id> receiverId_{};
  std::atomic<bool> receiverReady_{false};
  std::atomic<bool> shutDown_{false};

  // Receive-thread buffers; the console timer only asks for a flush.
  std::atomic<int> flushCountdown_{0};
  std::atomic<bool> flushRequested_{false};
  uint8_t rawEcho_[258] = {};
  std::atomic<size_t> rawCount_{0};
  codec::FrameAssembler assembler_;
  std::string line_;
  std::vector<uint8_t> capture_;

  std::array<uint8_t, codec::kSendBufferSize> send_{};
  size_t sendLength_ = 0;
  std::atomic<uint16_t> packetNumber_{0};
  std::atomic<int> sendWaitMs_{1000};
  std::atomic<bool> fast_{false};
  // The packet number of the last decoded reply, and a count of decoded frames, for fast reads.
  std::atomic<int> lastAnswered_{-1};
  std::atomic<uint64_t> decoded_{0};
  std::mutex decodedMu_;
  std::condition_variable decodedCv_;

  std::mutex hookMu_;
  std::function<void(const uint8_t*, size_t)> decoder_;
  std::function<void()> onStopped_;
};

}  // namespace omt::protocol
