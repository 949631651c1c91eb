#include "protocol/link.h"

#include <algorithm>
#include <cstdio>
#include <utility>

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

// ---------------------------------------------------------------------------------------------
// The receive thread's own sinks

// The repeater's frames: every byte also goes to the raw echo, which shows as a text line at the
// flush unless a valid frame cleared it (text from the board, a frame with a bad CRC).
class Link::FrameSink : public ByteSink {
 public:
  explicit FrameSink(Link& link) : link_(link) {}
  void Take(const uint8_t* bytes, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      const size_t c = rawCount_.load();
      if (c < sizeof raw_) {
        raw_[c] = bytes[i];
        rawCount_ = c + 1;
      }
      if (assembler_.Feed(bytes[i]) == codec::FrameAssembler::Verdict::Complete)
        link_.AcceptFrame(assembler_.Frame(), assembler_.FrameLength());
    }
  }
  void Flush() override {
    const size_t n = rawCount_.exchange(0);
    if (n > 0) {
      size_t len = 0;
      while (len < n && raw_[len] != 0) ++len;
      link_.Pane(platform::GbkToUtf8(std::string_view(reinterpret_cast<const char*>(raw_), len)),
                 TrafficKind::Received);
    }
    assembler_.Reset();
  }
  int FlushTicks() const override { return 15; }
  void Reset() override { assembler_.Reset(); }
  // A valid frame was accepted (here or from the SMS link).
  void ClearEcho() { rawCount_ = 0; }

 private:
  Link& link_;
  uint8_t raw_[258] = {};
  std::atomic<size_t> rawCount_{0};
  codec::FrameAssembler assembler_;
};

// The text-line watch: CR and LF end a non-empty line, a line also ends after 200 characters.
class Link::LineSink : public ByteSink {
 public:
  explicit LineSink(Link& link) : link_(link) {}
  void Take(const uint8_t* bytes, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      const char c = static_cast<char>(bytes[i]);
      if (c == '\r' || c == '\n') {
        if (!line_.empty()) Show();
        continue;
      }
      line_.push_back(c);
      if (line_.size() > 200) Show();
    }
  }
  void Flush() override {
    if (!line_.empty()) Show();
  }
  int FlushTicks() const override { return 15; }
  bool FollowsBaudChoice() const override { return true; }
  void Reset() override { line_.clear(); }

 private:
  void Show() {
    link_.Pane(platform::GbkToUtf8(line_), TrafficKind::Received);
    line_.clear();
  }
  Link& link_;
  std::string line_;
};

// The hex-byte watch: up to 200 bytes, logged spaced at the flush.
class Link::HexSink : public ByteSink {
 public:
  explicit HexSink(Link& link) : link_(link) {}
  void Take(const uint8_t* bytes, size_t count) override {
    for (size_t i = 0; i < count && capture_.size() < 200; ++i) capture_.push_back(bytes[i]);
  }
  void Flush() override {
    // Shown without a prefix, as the watch always showed it, but it came in over the wire.
    if (!capture_.empty())
      link_.Pane(TrafficLine(capture_.data(), capture_.size(), true, TrafficKind::Plain), TrafficKind::Received);
    capture_.clear();
  }
  int FlushTicks() const override { return 3; }
  bool FollowsBaudChoice() const override { return true; }
  void Reset() override { capture_.clear(); }

 private:
  Link& link_;
  std::vector<uint8_t> capture_;
};

// ---------------------------------------------------------------------------------------------
// The lease

// The port as a lease holder reads and writes it directly.
class Link::LeasedPort : public platform::BytePort {
 public:
  LeasedPort(Link& link, uint64_t token) : link_(link), token_(token) {}
  bool Write(std::span<const uint8_t> bytes) override {
    std::lock_guard lock(link_.sendMu_);
    return link_.LeaseHeld(token_) && link_.WriteLocked(bytes.data(), bytes.size());
  }
  int Read(uint8_t* buf, size_t max) override { return link_.LeaseHeld(token_) ? link_.port_.Read(buf, max) : -1; }
  void SetTimeouts(int intervalMs, int totalMs) override {
    if (link_.LeaseHeld(token_)) link_.port_.SetTimeouts(intervalMs, totalMs);
  }
  void Purge(bool transmit, bool receive) override {
    if (link_.LeaseHeld(token_)) link_.port_.Purge(transmit, receive);
  }
  bool SetBaud(int baud) override { return link_.LeaseHeld(token_) && link_.port_.SetBaud(baud); }
  void RaiseDtrRts() override {
    if (link_.LeaseHeld(token_)) link_.port_.RaiseDtrRts();
  }
  bool Lost() const override { return !link_.LeaseHeld(token_) || link_.port_.Vanished() || !link_.port_.IsOpen(); }
  using BytePort::Write;

 private:
  Link& link_;
  uint64_t token_;
};

// The port while the SMS link owns it.
class Link::SmsPortView : public platform::BytePort {
 public:
  explicit SmsPortView(Link& link) : link_(link) {}
  bool Write(std::span<const uint8_t> bytes) override {
    std::lock_guard lock(link_.sendMu_);
    return Owned() && link_.WriteLocked(bytes.data(), bytes.size());
  }
  int Read(uint8_t* buf, size_t max) override { return Owned() ? link_.port_.Read(buf, max) : -1; }
  void SetTimeouts(int intervalMs, int totalMs) override {
    if (Owned()) link_.port_.SetTimeouts(intervalMs, totalMs);
  }
  void Purge(bool transmit, bool receive) override {
    if (Owned()) link_.port_.Purge(transmit, receive);
  }
  bool Lost() const override { return !Owned() || link_.port_.Vanished() || !link_.port_.IsOpen(); }
  using BytePort::Write;

 private:
  bool Owned() const { return link_.LinkMode.load() == LinkSms; }
  Link& link_;
};

platform::BytePort& Link::SmsPort() { return *smsPort_; }

Link::Lease::Lease(Link& link, uint64_t token, WorkerKind kind) : link_(&link), token_(token), kind_(kind) {}

Link::Lease::Lease(Lease&& o) noexcept
    : link_(o.link_), token_(std::exchange(o.token_, 0)), kind_(o.kind_), port_(std::move(o.port_)) {}

Link::Lease& Link::Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    Release();
    link_ = o.link_;
    token_ = std::exchange(o.token_, 0);
    kind_ = o.kind_;
    port_ = std::move(o.port_);
  }
  return *this;
}

Link::Lease::~Lease() { Release(); }

bool Link::Lease::Held() const { return link_->LeaseHeld(token_); }

platform::BytePort& Link::Lease::Direct() {
  if (!port_) {
    // Its replies are the holder's to read: the receive thread lets go of the port.
    link_->StopReceiver();
    port_ = std::make_unique<LeasedPort>(*link_, token_);
  }
  return *port_;
}

void Link::Lease::Release() {
  if (token_ == 0) return;
  link_->Release(token_);
  token_ = 0;
}

std::optional<Link::Lease> Link::TakeLease(WorkerKind who) {
  if (shutDown_.load()) return std::nullopt;
  const uint64_t token = nextToken_.fetch_add(1);
  uint64_t free = 0;
  if (!leaseToken_.compare_exchange_strong(free, token)) return std::nullopt;
  leaseKind_ = who;
  leaseThread_ = std::this_thread::get_id();
  return Lease(*this, token, who);
}

std::optional<Link::Lease> Link::OpenLeased(WorkerKind who, int baud, int readIntervalMs, int readTotalMs) {
  auto lease = TakeLease(who);
  // The open flips the connect switch, whose handler opens the port again on this thread with its
  // own time-outs, as the form's handlers always did; that open belongs to the same lease.
  if (!lease || !OpenPortNow(baud, readIntervalMs, readTotalMs) || !lease->Held()) return std::nullopt;
  return lease;
}

void Link::Release(uint64_t token) {
  {
    std::lock_guard lock(sinkMu_);
    if (installedBy_ == token) {
      installed_ = nullptr;
      installedBy_ = 0;
    }
  }
  uint64_t held = token;
  if (leaseToken_.compare_exchange_strong(held, 0)) {
    leaseKind_ = WorkerKind::None;
    leaseThread_ = std::thread::id();
  }
}

void Link::EndLease() {
  const uint64_t held = leaseToken_.load();
  if (held != 0) Release(held);
}

bool Link::InstallSink(const Lease& lease, ByteSink& sink) {
  std::lock_guard lock(sinkMu_);
  if (!LeaseHeld(lease.token_)) return false;
  sink.Reset();
  installed_ = &sink;
  installedBy_ = lease.token_;
  return true;
}

void Link::RemoveSink(const Lease& lease) {
  std::lock_guard lock(sinkMu_);
  if (installedBy_ != lease.token_) return;
  installed_ = nullptr;
  installedBy_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Port and receive thread

Link::Link()
    : frames_(std::make_unique<FrameSink>(*this)),
      lines_(std::make_unique<LineSink>(*this)),
      hex_(std::make_unique<HexSink>(*this)),
      smsPort_(std::make_unique<SmsPortView>(*this)) {}

Link::~Link() {
  StopReceiver();
  JoinReceiver();
  workers_.Wait(WorkerRunner::Lane::Worker);
  workers_.Wait(WorkerRunner::Lane::Link);
  port_.Close();
}

void Link::Pane(Message message) { events_.Publish(Notice{std::move(message)}); }
void Link::Pane(std::string line, TrafficKind traffic) { events_.Publish(Traffic{traffic, std::move(line)}); }

void Link::SetHooks(LinkHooks hooks) {
  std::lock_guard lock(hookMu_);
  hooks_ = std::move(hooks);
}

LinkHooks Link::Hooks() const {
  std::lock_guard lock(hookMu_);
  return hooks_;
}

void Link::SetPortName(std::string name) {
  std::lock_guard lock(hookMu_);
  portName_ = std::move(name);
}

std::string Link::PortName() const {
  std::function<std::string()> f;
  {
    std::lock_guard lock(hookMu_);
    if (!hooks_.portName) return portName_;
    f = hooks_.portName;
  }
  return f();
}

void Link::SetExtraPorts(std::vector<std::string> names) {
  std::lock_guard lock(extraMu_);
  extraPorts_ = std::move(names);
  // A named device stays offered: it was added by the program, not read from the settings.
  for (const auto& labelled : portLabels_)
    if (std::find(extraPorts_.begin(), extraPorts_.end(), labelled.first) == extraPorts_.end())
      extraPorts_.push_back(labelled.first);
}

void Link::AddExtraPort(const std::string& name) {
  std::lock_guard lock(extraMu_);
  if (std::find(extraPorts_.begin(), extraPorts_.end(), name) == extraPorts_.end()) extraPorts_.push_back(name);
}

void Link::AddNamedPort(const std::string& path, const std::string& label) {
  AddExtraPort(path);
  std::lock_guard lock(extraMu_);
  portLabels_.emplace_back(path, label);
}

std::string Link::PortPathOf(const std::string& entry) const {
  std::lock_guard lock(extraMu_);
  for (const auto& [path, label] : portLabels_)
    if (label == entry) return path;
  return entry;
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
  // The lease holder's own thread may open again (the connect switch's handler does).
  if (WorkerBusy() && leaseThread_.load() != std::this_thread::get_id()) return false;
  return OpenPortNow(baud, readIntervalMs, readTotalMs);
}

bool Link::OpenPortNow(int baud, int readIntervalMs, int readTotalMs) {
  if (shutDown_.load()) return false;
  if (LinkMode.load() == LinkSms) return true;
  StopReceiver();
  if (!port_.IsOpen()) {
    const std::string name = PortName();
    platform::SerialPort::OpenError error = platform::SerialPort::OpenError::None;
    // A network address gets the caller's time-out to connect, never less than a second.
    const bool opened = port_.Open(PortPathOf(name), &error, std::max(readTotalMs, 1000));
    if (!opened || !port_.SetBaud(baud)) {
      // The operator's next step depends on why: close the other program, plug in, get access.
      const std::string why = opened ? "the line settings were refused" : platform::SerialPort::OpenErrorText(error);
      lastOpenError_ = opened ? platform::SerialPort::OpenError::NotSerial : error;
      Pane(Message{Msg::PortSettingFailure, {name, why}});
      ClosePort();
      return false;
    }
    lastOpenError_ = platform::SerialPort::OpenError::None;
    Pane(Message{Msg::PortSettingOk, {name}});
  }
  port_.Purge(true, true);
  SetPortTimeouts(readIntervalMs, readTotalMs);
  port_.RaiseDtrRts();
  if (auto h = Hooks(); h.portState) h.portState(true);
  return true;
}

void Link::SetPortTimeouts(int readIntervalMs, int readTotalMs) { port_.SetTimeouts(readIntervalMs, readTotalMs); }

void Link::ClosePort() {
  StopReceiver();
  // The SMS link thread lets go of the port at its next poll.
  if (!workers_.OnLane(WorkerRunner::Lane::Link)) workers_.Wait(WorkerRunner::Lane::Link);
  port_.Close();
  EndLease();
  if (auto h = Hooks(); h.portState) h.portState(false);
}

void Link::CloseHandle() {
  StopReceiver();
  if (!workers_.OnLane(WorkerRunner::Lane::Link)) workers_.Wait(WorkerRunner::Lane::Link);
  port_.Close();
}

std::vector<std::string> Link::ListPorts() const {
  std::vector<std::string> extra;
  std::vector<std::pair<std::string, std::string>> labels;
  {
    std::lock_guard lock(extraMu_);
    extra = extraPorts_;
    labels = portLabels_;
  }
  auto names = platform::ListSerialPorts(extra);
  for (auto& n : names)
    for (const auto& [path, label] : labels)
      if (n == path) n = label;
  return names;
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
  if (auto h = Hooks(); h.watchStarted) h.watchStarted();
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

std::string Link::TrafficLine(const uint8_t* bytes, size_t count, bool spaced, TrafficKind kind) {
  std::string line = kind == TrafficKind::Received ? "Rec :" : kind == TrafficKind::Sent ? "Send:" : "";
  line.reserve(line.size() + count * 3);
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    line.push_back(kHex[bytes[i] >> 4]);
    line.push_back(kHex[bytes[i] & 15]);
    if (spaced) line.push_back(' ');
  }
  return line;
}

void Link::LogTraffic(const uint8_t* bytes, size_t count, bool spaced, TrafficKind kind) {
  Pane(TrafficLine(bytes, count, spaced, kind), kind);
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

ByteSink& Link::SinkFor(omt::LinkMode mode) {
  if (mode == LinkFrames) return *frames_;
  if (mode == LinkLines) return *lines_;
  return *hex_;
}

void Link::ApplyWatchBaud(int& appliedIndex) {
  const auto h = Hooks();
  const int index = h.watchBaud ? h.watchBaud() : kDefaultBaudIndex;
  if (index == appliedIndex) return;
  port_.SetBaud(BaudForIndex(index));
  appliedIndex = index;
}

void Link::PortLost() {
  events_.Publish(protocol::PortLost{port_.Path()});
  ClosePort();
}

void Link::ReceiveLoop(int channel) {
  receiverId_ = std::this_thread::get_id();
  port_.Purge(false, true);
  int applied = kDefaultBaudIndex;
  if (channel < 255) {
    uint8_t cmd[7] = {'A', 'T', '*', '+', 'C', static_cast<uint8_t>('0' + channel % 10), '\r'};
    WriteRaw(cmd);
    uint8_t reply[10];
    int n = port_.Read(reply, sizeof reply);
    if (n > 0) Pane(platform::GbkToUtf8(std::string_view(reinterpret_cast<char*>(reply), n)), TrafficKind::Received);
    if (auto h = Hooks(); h.showWatchBaud) h.showWatchBaud(channel == 1 ? 3 : 4);
  }
  for (ByteSink* s : std::initializer_list<ByteSink*>{frames_.get(), lines_.get(), hex_.get()}) s->Reset();
  flushCountdown_ = 0;
  flushRequested_ = false;
  SetPortTimeouts(5, 10);
  if (auto h = Hooks(); h.enableWatchBaud) h.enableWatchBaud(LinkMode.load() != LinkFrames);
  wake_.Drain();
  receiverReady_ = true;

  // The thread sleeps until bytes come, a flush is due or it is told to stop; only a sink that
  // follows the baud choice has it looked at every 20 ms.
  uint8_t chunk[80];
  int idle = 0;
  for (;;) {
    omt::LinkMode mode = LinkMode.load();
    if (mode == LinkStopped) break;
    bool watch;
    {
      std::lock_guard lock(sinkMu_);
      ByteSink& sink = installed_ ? *installed_ : SinkFor(mode);
      if (flushRequested_.exchange(false)) sink.Flush();
      watch = sink.FollowsBaudChoice();
    }
    const auto ready = port_.WaitReadable(wake_.Fd(), watch ? 20 : -1);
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
    std::lock_guard lock(sinkMu_);
    ByteSink& sink = installed_ ? *installed_ : SinkFor(mode);
    if (sink.FollowsBaudChoice()) ApplyWatchBaud(applied);
    if (n == 0) continue;
    flushCountdown_ = sink.FlushTicks();
    sink.Take(chunk, static_cast<size_t>(n));
    bytesTaken_ += static_cast<uint64_t>(n);
  }
  receiverReady_ = false;
  receiverId_ = std::thread::id();
}

// ---------------------------------------------------------------------------------------------
// Send path

codec::Packet Link::BuildHeader(uint8_t command, uint32_t station, uint8_t equipment) const {
  codec::Header h;
  h.station = station;
  h.equipment = equipment;
  h.packetNumber = PacketNumber();
  h.command = command;
  return codec::Packet(h);
}

void Link::SetPacketNumber(uint16_t n) { packetCounter_ = n & 0x7FFF; }

bool Link::WriteLocked(const uint8_t* bytes, size_t count) {
  return port_.Write(bytes, count) == static_cast<int>(count);
}

bool Link::WriteRaw(std::span<const uint8_t> bytes) {
  std::lock_guard lock(sendMu_);
  return WriteLocked(bytes.data(), bytes.size());
}

bool Link::SendLocked(codec::Packet packet, bool stamp, uint16_t* sentNumber) {
  // One atomic step: two senders never get the same number, and the counter runs 0..0x7FFF.
  const auto number = static_cast<uint16_t>(packetCounter_.fetch_add(1) & 0x7FFF);
  if (stamp) packet.SetPacketNumber(number);
  if (sentNumber) *sentNumber = packet.ReadHeader().packetNumber;
  if (packet.Length() < codec::kHeaderSize) return false;
  if (LinkMode.load() == LinkSms) {
    packet.SetLinkProtocol(0x02);
    const auto sealed = packet.Sealed();
    return smsSlots_.Queue(sealed.data(), sealed.size());
  }
  const auto wire = packet.Wire();
  LogTraffic(wire.data(), wire.size(), false, TrafficKind::Sent);
  return WriteLocked(wire.data(), wire.size());
}

bool Link::SendPacket(const codec::Packet& packet, uint16_t* sentNumber) {
  std::lock_guard lock(sendMu_);
  return SendLocked(packet, true, sentNumber);
}

bool Link::SendSaved(const codec::Packet& packet) {
  std::lock_guard lock(sendMu_);
  return SendLocked(packet, false, nullptr);
}

SendResult Link::SendAndWait(const codec::Packet& packet) {
  lastAnswered_ = -1;  // a reply to an earlier packet of the same number does not count
  uint16_t number = 0;
  if (!SendPacket(packet, &number)) return LinkMode.load() == LinkStopped ? SendResult::Stopped : SendResult::NotSent;
  if (fast_.load()) {
    // The reply carries the packet's number; the pause is only its time-out.
    const long long end = platform::MonotonicMs() + sendWaitMs_.load();
    std::unique_lock lock(decodedMu_);
    for (;;) {
      if (LinkMode.load() == LinkStopped) return SendResult::Stopped;
      if (lastAnswered_.load() == number) return SendResult::Sent;
      const long long left = end - platform::MonotonicMs();
      if (left <= 0) return SendResult::Sent;
      decodedCv_.wait_for(lock, std::chrono::milliseconds(left));
    }
  }
  const int step = std::max(1, sendWaitMs_.load() / 20);
  for (int i = 0; i < 20; ++i) {
    platform::SleepMs(step);
    if (LinkMode.load() == LinkStopped) return SendResult::Stopped;
  }
  return SendResult::Sent;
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

void Link::FeedByte(uint8_t b) { frames_->Take(&b, 1); }

void Link::AcceptFrame(const uint8_t* frame, size_t length) {
  if (!codec::FrameCrcOk(frame, length)) return;
  frames_->ClearEcho();
  if (frame[0] != '!') LogTraffic(frame, length, false, TrafficKind::Received);
  std::function<void(const uint8_t*, size_t)> d;
  {
    std::lock_guard lock(hookMu_);
    d = decoder_;
  }
  if (d) d(frame, length);
  {
    std::lock_guard lock(decodedMu_);
    // A frame too short for a packet number (the SMS link hands on any that pass the CRC) answers
    // no packet.
    lastAnswered_ = length > 9 ? frame[8] | frame[9] << 8 : -1;
    ++decoded_;
  }
  decodedCv_.notify_all();
}

}  // namespace omt::protocol
