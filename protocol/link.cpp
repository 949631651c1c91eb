#include "protocol/link.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "platform/port_list.h"
#include "platform/text.h"
#include "vocabulary/baud.h"

namespace omt::protocol {

std::string NowText() {
  auto t = platform::Now();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

Link::Link(ui::MainForm& form) : form_(form) {}

Link::~Link() {
  StopReceiver();
  JoinReceiver();
  port_.Close();
}

void Link::SetExtraPorts(std::vector<std::string> names) {
  std::lock_guard lock(extraMu_);
  extraPorts_ = std::move(names);
}

void Link::AddExtraPort(const std::string& name) {
  std::lock_guard lock(extraMu_);
  if (std::find(extraPorts_.begin(), extraPorts_.end(), name) == extraPorts_.end()) extraPorts_.push_back(name);
}

void Link::SetDecoder(std::function<void(const uint8_t*, size_t)> decoder) {
  std::lock_guard lock(hookMu_);
  decoder_ = std::move(decoder);
}

void Link::SetOnReceiverStopped(std::function<void()> f) {
  std::lock_guard lock(hookMu_);
  onStopped_ = std::move(f);
}

bool Link::OpenPort(int baud, int readIntervalMs, int readTotalMs) {
  if (shutDown_.load()) return false;
  if (LinkMode.load() == LinkSms) return true;
  if (WorkerBusy.load()) return false;
  StopReceiver();
  if (!port_.IsOpen()) {
    std::string name = form_.ComPort.Text();
    if (name.empty()) name = form_.ComPort.ItemText();
    if (!port_.Open(name) || !port_.SetBaud(baud)) {
      form_.Memo1.Append(name + " Setting Failure!");
      ClosePort();
      return false;
    }
    form_.Memo1.Append(name + " Setting OK.");
  }
  port_.Purge(true, true);
  SetPortTimeouts(readIntervalMs, readTotalMs);
  port_.RaiseDtrRts();
  form_.ComState.SetItemIndex(0);
  return true;
}

void Link::SetPortTimeouts(int readIntervalMs, int readTotalMs) { port_.SetTimeouts(readIntervalMs, readTotalMs); }

void Link::ClosePort() {
  StopReceiver();
  port_.Close();
  form_.ComState.SetItemIndex(1);
  WorkerBusy = false;
  for (ui::Button* b : {&form_.Com1Watch, &form_.C1BinWatch, &form_.Com2Watch, &form_.Com3Watch}) b->SetEnabled(true);
  form_.StopComWatch.SetEnabled(false);
  form_.Modify_BPS.SetEnabled(false);
  form_.Modify_BPS.SetItemIndex(3);
  form_.NoStopQry.SetChecked(false);
}

void Link::EnumeratePorts() {
  if (port_.IsOpen()) return;
  std::vector<std::string> extra;
  {
    std::lock_guard lock(extraMu_);
    extra = extraPorts_;
  }
  auto names = platform::ListSerialPorts(extra);
  form_.ComPort.ClearItems();
  for (auto& n : names) form_.ComPort.AddItem(n);
  if (!names.empty()) form_.ComPort.SetItemIndex(0);
}

void Link::JoinReceiver() {
  std::lock_guard lock(receiverMu_);
  if (receiver_.joinable() && receiver_.get_id() != std::this_thread::get_id()) receiver_.join();
}

void Link::StartReceiver(omt::LinkMode mode) {
  if (LinkMode.load() == LinkSms || shutDown_.load()) return;
  const omt::LinkMode prev = LinkMode.exchange(mode);
  // Shut-down may have stopped the link between the check and the exchange.
  if (shutDown_.load()) {
    LinkMode = LinkStopped;
    return;
  }
  wake_.Wake();  // a running thread takes the new mode at once
  if (prev == LinkStopped) {
    MaxPacketLength = 220;
    JoinReceiver();
    {
      std::lock_guard lock(receiverMu_);
      receiver_ = std::thread(&Link::ReceiveLoop, this, 255);
    }
    // The thread purges the line when it starts: a packet sent before that could lose its reply.
    for (int i = 0; i < 100 && !receiverReady_.load() && LinkMode.load() != LinkStopped; ++i) platform::SleepMs(2);
  }
}

void Link::StopReceiver() {
  if (LinkMode.load() != LinkStopped) {
    LinkMode = LinkStopped;
    wake_.Wake();
    {
      // A worker waiting for a reply ends its wait now.
      std::lock_guard lock(decodedMu_);
    }
    decodedCv_.notify_all();
    std::function<void()> f;
    {
      std::lock_guard lock(hookMu_);
      f = onStopped_;
    }
    if (f) f();
  }
  // Waiting for the thread itself rather than a fixed 100 ms: the port must not close under a
  // read in progress.
  bool self = receiverId_.load() == std::this_thread::get_id();
  if (!self) JoinReceiver();
}

void Link::Shutdown() {
  shutDown_ = true;
  StopReceiver();
}

bool Link::StartPortWatch(omt::LinkMode mode, int channel) {
  if (!OpenPort(9600, 50, 500)) return false;
  platform::SleepMs(10);
  form_.StopComWatch.SetEnabled(true);
  if (LinkMode.load() == LinkStopped) {
    LinkMode = mode;
    JoinReceiver();
    std::lock_guard lock(receiverMu_);
    receiver_ = std::thread(&Link::ReceiveLoop, this, channel);
  } else {
    LinkMode = mode;
    wake_.Wake();
  }
  return true;
}

void Link::LogTraffic(const uint8_t* bytes, size_t count, bool spaced, TrafficKind kind) {
  std::string line = kind == TrafficKind::Received ? "Rec :" : kind == TrafficKind::Sent ? "Send:" : "";
  line.reserve(line.size() + count * 3);
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    line.push_back(kHex[bytes[i] >> 4]);
    line.push_back(kHex[bytes[i] & 15]);
    if (spaced) line.push_back(' ');
  }
  form_.Memo1.Append(std::move(line));
}

void Link::FlushTick() {
  int v = flushCountdown_.load();
  while (v > 0 && !flushCountdown_.compare_exchange_weak(v, v - 1)) {
  }
  if (v == 1) {
    flushRequested_ = true;
    wake_.Wake();
  }
}

void Link::Flush(omt::LinkMode mode) {
  if (mode == LinkFrames) {
    size_t n = rawCount_.exchange(0);
    if (n > 0) {
      size_t len = 0;
      while (len < n && rawEcho_[len] != 0) ++len;
      form_.Memo1.Append(platform::GbkToUtf8(std::string_view(reinterpret_cast<const char*>(rawEcho_), len)));
    }
  } else if (mode == LinkHex) {
    if (!capture_.empty()) LogTraffic(capture_.data(), capture_.size(), true, TrafficKind::Plain);
  } else if (mode == LinkLines) {
    if (!line_.empty()) form_.Memo1.Append(platform::GbkToUtf8(line_));
  }
  assembler_.Reset();
  line_.clear();
  capture_.clear();
}

void Link::SplitLines(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char c = static_cast<char>(bytes[i]);
    if (c == '\r' || c == '\n') {
      if (!line_.empty()) {
        form_.Memo1.Append(platform::GbkToUtf8(line_));
        line_.clear();
      }
      continue;
    }
    line_.push_back(c);
    if (line_.size() > 200) {
      form_.Memo1.Append(platform::GbkToUtf8(line_));
      line_.clear();
    }
  }
}

void Link::ApplyWatchBaud(int& appliedIndex) {
  int index = form_.Modify_BPS.ItemIndex();
  if (index == appliedIndex) return;
  port_.SetBaud(BaudForIndex(index));
  appliedIndex = index;
}

void Link::PortLost() {
  form_.Memo1.Append(port_.Path() +
                     " Lost! The serial device stopped answering (adapter removed?); the port is closed. "
                     "Press On when it is back.");
  ClosePort();
}

void Link::ReceiveLoop(int channel) {
  receiverId_ = std::this_thread::get_id();
  port_.Purge(false, true);
  int applied = 3;
  if (channel < 255) {
    uint8_t cmd[7] = {'A', 'T', '*', '+', 'C', static_cast<uint8_t>('0' + channel % 10), '\r'};
    port_.Write(cmd, sizeof cmd);
    uint8_t reply[10];
    int n = port_.Read(reply, sizeof reply);
    if (n > 0) form_.Memo1.Append(platform::GbkToUtf8(std::string_view(reinterpret_cast<char*>(reply), n)));
    form_.Modify_BPS.SetItemIndex(channel == 1 ? 3 : 4);
  }
  assembler_.Reset();
  line_.clear();
  capture_.clear();
  flushCountdown_ = 0;
  flushRequested_ = false;
  SetPortTimeouts(5, 10);
  form_.Modify_BPS.SetEnabled(LinkMode.load() != LinkFrames);
  wake_.Drain();
  receiverReady_ = true;

  // The thread sleeps until bytes come, a flush is due or it is told to stop; only the watch
  // modes also look at the baud-rate choice every 20 ms.
  uint8_t chunk[80];
  int idle = 0;
  for (;;) {
    omt::LinkMode mode = LinkMode.load();
    if (mode == LinkStopped) break;
    if (flushRequested_.exchange(false)) Flush(mode);
    const auto ready = port_.WaitReadable(wake_.Fd(), mode == LinkFrames ? -1 : 20);
    if (ready == platform::SerialPort::Ready::Woken) wake_.Drain();
    mode = LinkMode.load();
    if (mode == LinkStopped) break;
    int n = 0;
    if (ready == platform::SerialPort::Ready::Bytes) {
      n = port_.Read(chunk, sizeof chunk);
      // A line that keeps saying "ready" with nothing to read must not spin.
      idle = n == 0 ? idle + 1 : 0;
      if (idle > 3) platform::SleepMs(20);
    } else if (ready == platform::SerialPort::Ready::Closed) {
      n = -1;
    }
    if (n < 0) {
      if (port_.Vanished() && LinkMode.load() != LinkStopped) {
        PortLost();
        break;
      }
      // The port is closed or being closed: let the closing thread have it.
      platform::SleepMs(20);
      continue;
    }
    if (mode == LinkFrames) {
      if (n == 0) continue;
      flushCountdown_ = 15;
      for (int i = 0; i < n; ++i) {
        size_t c = rawCount_.load();
        if (c < sizeof rawEcho_) {
          rawEcho_[c] = chunk[i];
          rawCount_ = c + 1;
        }
        FeedByte(chunk[i]);
      }
      continue;
    }
    ApplyWatchBaud(applied);
    if (n == 0) continue;
    if (mode == LinkLines) {
      flushCountdown_ = 15;
      SplitLines(chunk, static_cast<size_t>(n));
    } else {
      flushCountdown_ = 3;
      for (int i = 0; i < n && capture_.size() < 200; ++i) capture_.push_back(chunk[i]);
    }
  }
  receiverReady_ = false;
  receiverId_ = std::thread::id();
}

void Link::BuildHeader(uint8_t command, uint32_t station, uint8_t equipment) {
  codec::Header h;
  h.station = station;
  h.equipment = equipment;
  h.packetNumber = packetNumber_.load();
  h.command = command;
  send_.fill(0);
  codec::WriteHeader(send_.data(), h);
  sendLength_ = codec::kHeaderSize;
}

void Link::SetPacketNumber(uint16_t n) { packetNumber_ = n & 0x7FFF; }

bool Link::SendPacket() {
  uint16_t n = packetNumber_.load();
  packetNumber_ = static_cast<uint16_t>((n + 1) & 0x7FFF);
  const bool sms = LinkMode.load() == LinkSms;
  if (sms) send_[1] = 0x02;
  if (sendLength_ < codec::kHeaderSize || sendLength_ + 2 > send_.size()) return false;
  sendLength_ = codec::AppendCrc(send_.data(), sendLength_);
  if (sms) {
    if (sendLength_ > sizeof(SmsSlot::data)) return false;
    for (auto& slot : SmsSlots) {
      if (slot.inUse.load(std::memory_order_acquire) != 0) continue;
      slot.length = static_cast<uint8_t>(sendLength_);
      std::copy(send_.begin(), send_.begin() + static_cast<std::ptrdiff_t>(sendLength_), slot.data);
      slot.inUse.store(0xFFFF, std::memory_order_release);
      return true;
    }
    return false;
  }
  auto wire = codec::EscapeFrame(send_.data(), sendLength_);
  LogTraffic(wire.data(), wire.size(), false, TrafficKind::Sent);
  port_.Write(wire.data(), wire.size());
  return true;
}

int Link::SendAndWait() {
  const int number = packetNumber_.load();
  lastAnswered_ = -1;  // a reply to an earlier packet of the same number does not count
  SendPacket();
  if (fast_.load()) {
    // The reply carries the packet's number; the pause is only its time-out.
    const long long end = platform::MonotonicMs() + sendWaitMs_.load();
    std::unique_lock lock(decodedMu_);
    for (;;) {
      if (LinkMode.load() == LinkStopped) return -1;
      if (lastAnswered_.load() == number) return 0;
      const long long left = end - platform::MonotonicMs();
      if (left <= 0) return 0;
      decodedCv_.wait_for(lock, std::chrono::milliseconds(left));
    }
  }
  const int step = std::max(1, sendWaitMs_.load() / 20);
  for (int i = 0; i < 20; ++i) {
    platform::SleepMs(step);
    if (LinkMode.load() == LinkStopped) return -1;
  }
  return 0;
}

void Link::WaitDecoded(uint64_t seen, int ms) {
  const long long end = platform::MonotonicMs() + ms;
  std::unique_lock lock(decodedMu_);
  for (;;) {
    if (decoded_.load() != seen || LinkMode.load() == LinkStopped) return;
    const long long left = end - platform::MonotonicMs();
    if (left <= 0) return;
    decodedCv_.wait_for(lock, std::chrono::milliseconds(left));
  }
}

void Link::FeedByte(uint8_t b) {
  if (assembler_.Feed(b) == codec::FrameAssembler::Verdict::Complete)
    AcceptFrame(assembler_.Frame(), assembler_.FrameLength());
}

void Link::AcceptFrame(const uint8_t* frame, size_t length) {
  if (!codec::FrameCrcOk(frame, length)) return;
  rawCount_ = 0;
  if (frame[0] != '!') LogTraffic(frame, length, false, TrafficKind::Received);
  std::function<void(const uint8_t*, size_t)> d;
  {
    std::lock_guard lock(hookMu_);
    d = decoder_;
  }
  if (d) d(frame, length);
  {
    std::lock_guard lock(decodedMu_);
    lastAnswered_ = frame[8] | frame[9] << 8;
    ++decoded_;
  }
  decodedCv_.notify_all();
}

}  // namespace omt::protocol
