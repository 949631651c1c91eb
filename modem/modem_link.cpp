#include "modem/modem_link.h"

#include "modem/codec/sms_text.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace omt::modem {

namespace {

constexpr int kCmtTextPolls = 15;
constexpr int kAfterAckPolls = 35;
constexpr int kMessageRestart = 40;
constexpr int kAnswerPolls = 33;
constexpr int kSubmitPolls = 1000;
constexpr int kQuickSubmitPolls = 100;
constexpr int kAfterReportPolls = 166;
constexpr int kEscapePolls = 66;
constexpr int kScanEvery = 20;
constexpr int kScanAfterSend = 166;
constexpr int kAttempts = 3;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kEsc = 0x1B;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

ModemSession::ModemSession(platform::BytePort& port, codec::SendSlots& slots, std::atomic<LinkMode>& linkMode,
                           LinkHooks hooks)
    : port_(port),
      slots_(slots),
      linkMode_(linkMode),
      hooks_(std::move(hooks)),
      reader_(
          port, [this](int ms) { Sleep(ms); },
          [this](const std::string& line) { Traffic(platform::GbkToUtf8(line), TrafficKind::Received); }) {}

// A pulled adapter ends the link like a stop, at the next poll, instead of polling a dead port
// until the operator presses "Off".
bool ModemSession::Running() const { return linkMode_.load(std::memory_order_acquire) == LinkSms && !port_.Lost(); }

void ModemSession::Pane(Message m) const {
  if (hooks_.events) hooks_.events->Publish(protocol::Notice{std::move(m)});
}
void ModemSession::Traffic(const std::string& utf8, TrafficKind kind) const {
  if (hooks_.events) hooks_.events->Publish(protocol::Traffic{kind, utf8});
}

void ModemSession::SetRequest(SmsRequest request) {
  std::lock_guard lock(requestMu_);
  request_ = std::move(request);
}

std::string ModemSession::Phone() const {
  std::lock_guard lock(requestMu_);
  return request_.phone;
}

void ModemSession::Sleep(int ms) const {
  if (hooks_.sleep)
    hooks_.sleep(ms);
  else
    platform::SleepMs(ms);
}

void ModemSession::WriteText(std::string_view text) {
  port_.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

ModemSession::PollResult ModemSession::ReceivePoll() {
  auto line = reader_.Poll();
  if (!line) return {};
  if (line->size() < 6 || !StartsWith(*line, "+CMT:")) return {PollKind::Line, std::move(*line)};

  std::optional<std::string> text;
  for (int i = 0; i < kCmtTextPolls && Running() && !text; ++i) text = reader_.Poll();
  if (text && StartsWith(*text, "+CMT:")) {
    // The text of the first announcement never came; the second one gets its own turn.
    reader_.PutBack(std::move(*text));
    text.reset();
  }
  const std::string sender = CmtSender(*line);
  const bool fromRepeater = SameNumber(sender, Phone());
  if (!fromRepeater) Pane({Msg::SmsForeignSender, {platform::GbkToUtf8(sender)}});
  if (text && fromRepeater && text->size() >= kMinMessageText && (*text)[0] == '!') {
    std::vector<uint8_t> bytes;
    if (DecodeMessageText(*text, bytes) == TextVerdict::Ok && bytes.size() >= kMinMessagePacket && hooks_.acceptFrame) {
      std::vector<uint8_t> frame;
      frame.reserve(bytes.size() + 2);
      frame.push_back('!');
      frame.insert(frame.end(), bytes.begin(), bytes.end());
      frame.push_back('!');
      hooks_.acceptFrame(frame.data(), frame.size());
    }
  }
  // Nothing more goes to a modem whose link was stopped: the port may be someone else's.
  if (!Running()) return {PollKind::Message, {}};
  WriteText("AT+CNMA\r");
  for (int i = 0; i < kAfterAckPolls && Running(); ++i) {
    auto l = reader_.Poll();
    if (!l || l->size() < 3) continue;
    if (StartsWith(*l, "+CMT:")) reader_.PutBack(std::move(*l));
    break;
  }
  return {PollKind::Message, {}};
}

ModemSession::WaitResult ModemSession::WaitLine(int budget) {
  WaitResult w;
  while (Running()) {
    if (budget <= 0) {
      w.line = reader_.TakePartial();
      if (!w.line.empty()) Traffic(platform::GbkToUtf8(w.line), TrafficKind::Received);
      w.length = static_cast<int>(w.line.size());
      return w;
    }
    --budget;
    ++w.polls;
    auto r = ReceivePoll();
    if (r.kind == PollKind::Line) {
      w.line = std::move(r.line);
      w.length = static_cast<int>(w.line.size());
      return w;
    }
    if (r.kind == PollKind::Message) budget = kMessageRestart;
  }
  return w;
}

int ModemSession::SendAt(std::string_view command) {
  if (!Running()) return -1;
  Traffic(std::string(command), TrafficKind::Sent);
  std::string wire(command);
  wire += "\r\n";
  // Emptied before the command goes, never after: an answer may already be there.
  reader_.PurgeInput();
  WriteText(wire);
  for (int i = 0; i < 2; ++i) {
    const auto w = WaitLine(kAnswerPolls);
    if (StartsWith(w.line, "OK")) return 1;
    if (w.length >= 5 && StartsWith(w.line, "ERROR")) break;
  }
  for (int step = 0; step < 20; ++step) {
    if (!Running()) return -1;
    Sleep(50);
  }
  return Running() ? 0 : -1;
}

bool ModemSession::SetUp() {
  if (!Running()) return false;
  if (hooks_.baudSelector) hooks_.baudSelector(false);
  Pane({Msg::SmsSetUp, {}});
  // A modem the last run left taking a message's text (stopped while the prompt was awaited)
  // would take "ATE0" as more text: ESC drops that message, and is nothing in command mode.
  // Its answer comes within the pause and is emptied away before "ATE0".
  port_.Write(&kEsc, 1);
  Sleep(100);
  port_.SetTimeouts(5, 10);

  int r = 0;
  for (int i = 0; i < 3 && r != 1; ++i) {
    r = SendAt("ATE0");
    if (r < 0) return false;
  }
  if (r != 1) {
    Pane({Msg::SmsSetUpFailed, {}});
    return false;
  }
  for (const char* command : {"AT+CSMP=17,167,0,0", "AT+CPIN?", "AT+CMGF=1", "AT+CNMI=2,2,0,1", "AT&W"})
    if (SendAt(command) < 0) return false;
  if (!Running()) {
    Pane({Msg::SmsSetUpStopped, {}});
    return false;
  }
  Pane({Msg::SmsSetUpDone, {}});
  if (hooks_.reportButtons) hooks_.reportButtons(true);
  ready_ = true;
  return true;
}

bool ModemSession::SendOnce(const std::vector<uint8_t>& slot, const std::string& phone) {
  if (!Running()) return false;
  const std::string command = "AT+CMGS=\"" + phone + "\"";
  Traffic(command, TrafficKind::Sent);
  reader_.PurgeInput();
  WriteText(command + "\r\n");
  WaitLine(kAnswerPolls);
  if (!Running()) return false;

  const std::string text = EncodeSlotText(slot.data(), slot.size());
  Traffic(text, TrafficKind::Sent);
  WriteText(text);
  Sleep(50);
  port_.Write(&kCtrlZ, 1);

  const auto submitted = WaitLine(kSubmitPolls);
  if (!Running()) return submitted.length >= 6 && StartsWith(submitted.line, "+CMGS");
  if (submitted.length < 6 || !StartsWith(submitted.line, "+CMGS")) {
    port_.Write(&kEsc, 1);
    WaitLine(kEscapePolls);
    return false;
  }
  WaitLine(kAnswerPolls);
  if (submitted.polls > kQuickSubmitPolls) return true;
  // After a quick answer the status report is still to come; waiting for it here keeps it out
  // of the next message's exchange.
  int left = kSubmitPolls;
  while (left > 0 && Running()) {
    const auto w = WaitLine(left);
    left -= w.polls;
    if (StartsWith(w.line, "+CDS:")) {
      WaitLine(kAfterReportPolls);
      break;
    }
    if (w.polls == 0) break;
  }
  return true;
}

bool ModemSession::SendSlot(const std::vector<uint8_t>& slot) {
  // Read once: the operator may be typing in the field meanwhile.
  const std::string phone = Phone();
  if (!DialableNumber(phone)) {
    Pane({Msg::SmsBadPhone, {}});
    return false;
  }
  int attempts = 0;
  while (attempts < kAttempts && Running()) {
    ++attempts;
    if (SendOnce(slot, phone)) return true;
  }
  if (attempts == kAttempts && Running()) Pane({Msg::SmsSendFailed, {}});
  return false;
}

void ModemSession::MainLoop() {
  int scanTimer = kScanEvery;
  std::vector<uint8_t> packet;
  while (Running()) {
    ReceivePoll();
    slots_.CountDown();
    if (--scanTimer > 0) continue;
    scanTimer = kScanEvery;
    for (size_t k = 0; k < codec::kSlotCount; ++k) {
      const size_t i = (scanFrom_ + k) % codec::kSlotCount;
      if (!slots_.Read(i, packet)) continue;
      SendSlot(packet);
      slots_.Free(i);
      scanTimer = kScanAfterSend;
      // The next scan goes on after this slot, so a packet queued into a slot freed meanwhile
      // does not overtake older ones further round.
      scanFrom_ = (i + 1) % codec::kSlotCount;
      break;
    }
  }
}

void ModemSession::Run() {
  reader_.Reset();
  scanFrom_ = 0;
  if (SetUp()) MainLoop();
  ready_ = false;
  LinkMode expected = LinkSms;
  const bool ours = linkMode_.compare_exchange_strong(expected, LinkStopped);
  if (ours && port_.Lost() && hooks_.portLost) hooks_.portLost();
}

ModemLink::ModemLink(platform::BytePort& port, codec::SendSlots& slots, std::atomic<LinkMode>& linkMode,
                     std::atomic<uint16_t>& maxPacketLength, LinkHooks hooks, Launcher launcher)
    : session_(port, slots, linkMode, std::move(hooks)),
      slots_(slots),
      linkMode_(linkMode),
      maxPacketLength_(maxPacketLength),
      launcher_(std::move(launcher)) {}

ModemLink::~ModemLink() {
  Stop();
  Join();
}

bool ModemLink::Start() {
  if (linkThreadId_.load() == std::this_thread::get_id()) return false;
  // Another thread is starting the link or waiting for it to end.
  std::unique_lock lock(controlMu_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  if (active_.load() && linkMode_.load() == LinkSms) return false;
  // A thread told to stop ends at its next poll; two must never share the port.
  WaitForThread();
  if (active_.load() || linkMode_.load() != LinkStopped) return false;
  slots_.FreeAll();
  maxPacketLength_.store(kSmsMaxPacketLength);
  LinkMode expected = LinkStopped;
  if (!linkMode_.compare_exchange_strong(expected, LinkSms)) return false;
  active_ = true;
  auto body = [this] {
    linkThreadId_ = std::this_thread::get_id();
    session_.Run();
    linkThreadId_ = std::thread::id();
    active_ = false;
  };
  if (!launcher_.start) {
    thread_ = std::thread(body);
    return true;
  }
  if (launcher_.start(body)) return true;
  active_ = false;
  expected = LinkSms;
  linkMode_.compare_exchange_strong(expected, LinkStopped);
  return false;
}

void ModemLink::Stop() {
  LinkMode expected = LinkSms;
  linkMode_.compare_exchange_strong(expected, LinkStopped);
}

void ModemLink::Join() {
  if (linkThreadId_.load() == std::this_thread::get_id()) return;
  std::lock_guard lock(controlMu_);
  WaitForThread();
}

void ModemLink::WaitForThread() {
  if (thread_.joinable()) thread_.join();
  if (launcher_.wait) launcher_.wait();
}

}  // namespace omt::modem
