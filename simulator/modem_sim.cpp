/*
 * Simulates the modem's serial dialogue against a millisecond clock that its owner passes in.
 * Write splits the terminal's bytes into command lines, which Execute answers, or into message
 * text, which Submit hands to the board behind the number when Ctrl-Z arrives. Every byte to be
 * sent goes through Send into out_ with a due time. Board replies and status reports wait in
 * incoming_, sorted by arrival time. Read first calls Release, which turns the due entries into
 * "+CDS:" or "+CMT:" codes, and then hands out the bytes that are due.
 */
#include "simulator/modem_sim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "modem/codec/sms_text.h"
#include "vocabulary/hex.h"

namespace omt::sim {

namespace {

constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kEsc = 0x1B;
// Both the command line and the message text stop growing at this length; further characters are
// dropped rather than ending the line.
constexpr size_t kMaxLine = 1024;

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// With a start position of 0, rfind can only match at the very beginning, so this is a prefix
// test.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The numbers after '=' of "AT+XXXX=a,b,c"; an empty field reads as 0.
std::vector<int> Arguments(const std::string& command) {
  std::vector<int> v;
  size_t at = command.find('=');
  if (at == std::string::npos) return v;
  int value = 0;
  for (size_t i = at + 1; i <= command.size(); ++i) {
    if (i == command.size() || command[i] == ',') {
      v.push_back(value);
      value = 0;
    } else if (command[i] >= '0' && command[i] <= '9') {
      // Non-digit characters are skipped and the value is capped so a long run of digits cannot
      // overflow int; the loop also visits i == size to flush the last field, so "AT+CSMP=49,,0"
      // gives {49, 0, 0}.
      value = std::min(value * 10 + (command[i] - '0'), 1000000);
    }
  }
  return v;
}

// Numbers are compared by their digits only, so "+49 170" and "49170" name the same board.
std::string Digits(const std::string& s) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9') d.push_back(c);
  return d;
}

}  // namespace

ModemSim::ModemSim(Options options) : opt_(options), textMode_(options.textModeAtStart) {}

void ModemSim::AddBoard(const std::string& number, Board board) { boards_.emplace_back(number, std::move(board)); }

const ModemSim::Board* ModemSim::FindBoard(const std::string& number) const {
  const std::string want = Digits(number);
  for (auto& [n, b] : boards_)
    if (!want.empty() && Digits(n) == want) return &b;
  return nullptr;
}

std::string ModemSim::PacketText(const Bytes& packet, bool lowerCase) {
  if (!lowerCase) return modem::EncodeSlotText(packet.data(), packet.size());
  // The packet's first byte is left out; a packet of one byte or none gives "!!".
  return "!" + (packet.size() > 1 ? HexText(packet.data() + 1, packet.size() - 1, false) : std::string()) + "!";
}

ModemSim::Bytes ModemSim::TextPacket(const std::string& text) {
  Bytes body;
  // Text that does not decode, or decodes to nothing, yields an empty packet, which Submit takes
  // as "nothing to hand to the board".
  if (modem::DecodeMessageText(text, body) != modem::TextVerdict::Ok || body.empty()) return {};
  body.insert(body.begin(), 0x7E);
  return body;
}

std::string ModemSim::TimeStamp(long long atMs) const {
  using namespace std::chrono;
  // Whole seconds only: atMs 2500 adds 2 seconds to clockStartS.
  const sys_seconds t{seconds{opt_.clockStartS + atMs / 1000}};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  char s[80];
  // The year is printed with two digits, and the zone suffix "+32" is fixed.
  std::snprintf(s, sizeof s, "%02d/%02u/%02u,%02lld:%02lld:%02lld+32", static_cast<int>(ymd.year()) % 100,
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long long>(hms.hours().count()), static_cast<long long>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()));
  return s;
}

void ModemSim::Send(const std::string& s, long long atMs) {
  if (faults.deaf || s.empty()) return;
  // Due times never go backwards, so out_ stays sorted and Read can pop from its front; an echo
  // due at now+1 queued after an answer due at now+5 goes out at now+5.
  lastDue_ = std::max(atMs, lastDue_);
  out_.emplace_back(lastDue_, Bytes(s.begin(), s.end()));
}

void ModemSim::Write(const uint8_t* data, size_t count, long long nowMs) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = data[i];
    const char c = static_cast<char>(b);
    // The line feed after a command's carriage return is part of its end, and not echoed.
    if (echo_ && (c != '\n' || mode_ == Mode::TextEntry)) Send(std::string(1, c), nowMs + opt_.echoDelayMs);
    if (mode_ == Mode::TextEntry) {
      // In text entry, Ctrl-Z submits the message, ESC abandons it with "OK", and a carriage
      // return keeps a newline in the text and prompts again.
      if (b == kCtrlZ) {
        mode_ = Mode::Command;
        Submit(nowMs);
      } else if (b == kEsc) {
        mode_ = Mode::Command;
        Send("\r\nOK\r\n", nowMs + opt_.answerDelayMs);
        // Holds unsolicited codes until the "OK" has gone out, so a "+CMT:" cannot land before it.
        holdUntil_ = lastDue_;
      } else if (c == '\r') {
        entryText_.push_back('\n');
        Send("\r\n> ", nowMs + opt_.answerDelayMs);
      } else if (c != '\n' && entryText_.size() < kMaxLine) {
        entryText_.push_back(c);
      }
      continue;
    }
    if (c == '\r') {
      // Leading blanks are trimmed and an empty line executes nothing; Ctrl-Z or ESC outside text
      // entry throws away the half-typed line.
      const size_t first = line_.find_first_not_of(" \t");
      if (first != std::string::npos) Execute(line_.substr(first), nowMs);
      line_.clear();
    } else if (b == kCtrlZ || b == kEsc) {
      line_.clear();
    } else if (c != '\n' && line_.size() < kMaxLine) {
      line_.push_back(c);
    }
  }
}

void ModemSim::Execute(const std::string& line, long long nowMs) {
  // Every line is recorded before any check, including lines with no "AT" in them.
  commands_.push_back(line);
  const std::string upper = Upper(line);
  // Whatever came before "AT" on the line (a text sent while no prompt was open) is noise.
  const size_t at = upper.find("AT");
  if (at == std::string::npos) return;
  const std::string cmd = upper.substr(at);
  // All result codes of one command share this due time, and Send keeps them in the order they
  // were queued.
  const long long when = nowMs + opt_.answerDelayMs;
  auto answer = [&](const std::string& text) { Send("\r\n" + text + "\r\n", when); };

  if (cmd == "AT" || cmd == "AT&W") {
    answer("OK");
  } else if (cmd == "ATE0") {
    // With this fault, echo stays on and no answer is given at all, so the terminal has to retry.
    if (faults.ignoreAte0 > 0) {
      --faults.ignoreAte0;
      return;
    }
    echo_ = false;
    answer("OK");
  } else if (cmd == "ATE1" || cmd == "ATE") {
    echo_ = true;
    answer("OK");
  } else if (StartsWith(cmd, "AT+CSMP=")) {
    auto a = Arguments(cmd);
    // Only the first value is kept; Submit tests its bit 0x20 when status reports are
    // WhenRequested.
    if (!a.empty()) firstOctet_ = a[0];
    answer("OK");
  } else if (cmd == "AT+CPIN?") {
    answer("+CPIN: READY");
    answer("OK");
  } else if (cmd == "AT+CMGF=1" || cmd == "AT+CMGF=0") {
    // Only exactly "=0" or "=1" is accepted; any other value falls through to "ERROR".
    textMode_ = cmd.back() == '1';
    answer("OK");
  } else if (StartsWith(cmd, "AT+CNMI=")) {
    auto a = Arguments(cmd);
    // The second field is <mt> and the fourth is <ds>; a field that is missing counts as 0, which
    // stops routing.
    routeMessages_ = a.size() > 1 ? a[1] : 0;
    routeReports_ = a.size() > 3 ? a[3] : 0;
    answer("OK");
  } else if (cmd == "AT+CNMA") {
    if (!awaitingAck_) {
      answer("ERROR");
      return;
    }
    awaitingAck_ = false;
    ++acknowledged_;
    answer("OK");
  } else if (StartsWith(cmd, "AT+CMGS=")) {
    // The number is cut from the line as typed, not from the upper-cased copy, and lies between
    // the first two quotes.
    const std::string original = line.substr(at);
    const size_t open = original.find('"');
    const size_t close = open == std::string::npos ? open : original.find('"', open + 1);
    if (!textMode_ || close == std::string::npos || faults.refuseCmgs > 0) {
      // A pending refusal is used up even when text mode or the quotes would have refused anyway.
      if (faults.refuseCmgs > 0) --faults.refuseCmgs;
      answer("ERROR");
      return;
    }
    entryNumber_ = original.substr(open + 1, close - open - 1);
    entryText_.clear();
    mode_ = Mode::TextEntry;
    Send("\r\n> ", when);
  } else {
    answer("ERROR");
  }
}

void ModemSim::Submit(long long nowMs) {
  // References run 1 to 255 and wrap around: 255 % 255 + 1 = 1.
  reference_ = reference_ % 255 + 1;
  SentMessage m{entryNumber_, entryText_, reference_, false};
  Send("\r\n+CMGS: " + std::to_string(reference_) + "\r\n\r\nOK\r\n", nowMs + opt_.submitDelayMs);
  // Incoming codes wait until "+CMGS:" and "OK" have gone out.
  holdUntil_ = lastDue_;

  const Board* board = FindBoard(m.number);
  bool lost = false;
  // A lost message is still answered with "+CMGS:" and recorded, but it never reaches the board
  // and gets no status report.
  if (faults.loseToBoard > 0) {
    --faults.loseToBoard;
    lost = true;
  }
  if (board && !lost) {
    m.reachedBoard = true;
    const Bytes packet = TextPacket(m.text);
    // The board's replies arrive submitDelayMs + networkDelayMs after Ctrl-Z; text that is no
    // packet asks the board nothing, yet can still earn a status report.
    if (!packet.empty())
      for (auto& reply : (*board)(packet))
        ReplyFromBoard(m.number, reply, nowMs + opt_.submitDelayMs + opt_.networkDelayMs);
    // With the default first octet 17, bit 0x20 is clear, so WhenRequested sends no report until,
    // for example, "AT+CSMP=49,…" (0x31).
    const bool wanted =
        opt_.statusReports == StatusReports::WhenRouted
            ? routeReports_ == 1
            : opt_.statusReports == StatusReports::WhenRequested && routeReports_ == 1 && (firstOctet_ & 0x20) != 0;
    if (wanted) Queue({nowMs + opt_.statusReportDelayMs, true, m.number, {}, m.reference, false});
  }
  sent_.push_back(std::move(m));
}

void ModemSim::ReplyFromBoard(const std::string& number, const Bytes& packet, long long atMs) {
  // Faults are applied in a fixed order (lose, garble, shorten, duplicate), so a duplicate carries
  // the same spoiled text as the first copy.
  if (faults.loseFromBoard > 0) {
    --faults.loseFromBoard;
    return;
  }
  std::string text = PacketText(packet, opt_.lowerCaseHex);
  // The character in the middle becomes 'G'; texts of two characters or fewer are left alone and
  // the fault is not used up.
  if (faults.garbleFromBoard > 0 && text.size() > 2) {
    --faults.garbleFromBoard;
    text[text.size() / 2] = 'G';
  }
  if (faults.shortenFromBoard > 0) {
    --faults.shortenFromBoard;
    text.resize(std::min<size_t>(text.size(), 20));
  }
  Queue({atMs, false, number, text, 0, false});
  if (faults.duplicateFromBoard > 0) {
    --faults.duplicateFromBoard;
    Queue({atMs + opt_.duplicateAfterMs, false, number, text, 0, false});
  }
}

void ModemSim::BoardSends(const std::string& number, const Bytes& packet, long long nowMs) {
  // Unlike DeliverText, this goes through the reply faults and takes networkDelayMs to arrive.
  ReplyFromBoard(number, packet, nowMs + opt_.networkDelayMs);
}

void ModemSim::DeliverText(const std::string& number, const std::string& text, long long atMs) {
  Queue({atMs, false, number, text, 0, false});
}

void ModemSim::Queue(Incoming in) {
  // Kept in order of arrival time; equal times keep their order.
  auto pos = std::upper_bound(incoming_.begin(), incoming_.end(), in.dueMs,
                              [](long long t, const Incoming& x) { return t < x.dueMs; });
  incoming_.insert(pos, std::move(in));
}

void ModemSim::Release(long long nowMs) {
  // The timeout is checked first, so a message that was waiting behind an expired "+CMT:" can go
  // out in this same call.
  if (awaitingAck_ && nowMs - ackSince_ >= opt_.ackTimeoutMs) {
    awaitingAck_ = false;
    ++unacknowledged_;
  }
  // Unsolicited codes never cut into a prompt or the answer to a message being sent.
  if (mode_ != Mode::Command || nowMs < holdUntil_) return;
  // Because incoming_ is sorted, the first entry that is not yet due ends the pass.
  for (auto it = incoming_.begin(); it != incoming_.end() && it->dueMs <= nowMs;) {
    if (it->statusReport) {
      // The first time stamp is the submit time, recovered by taking away the report delay.
      Send("\r\n+CDS: 6," + std::to_string(it->reference) + ",\"" + it->number + "\",129,\"" +
               TimeStamp(it->dueMs - opt_.statusReportDelayMs) + "\",\"" + TimeStamp(it->dueMs) + "\",0\r\n",
           nowMs);
      it = incoming_.erase(it);
      continue;
    }
    // A message waits while messages are not routed to the terminal or the last one is not
    // acknowledged yet; later ones wait behind it.
    if (routeMessages_ != 2 || awaitingAck_) break;
    std::string out = "\r\n+CMT: \"" + it->number + "\",,\"" + TimeStamp(it->dueMs) + "\"\r\n";
    if (faults.cmtWithoutText > 0)
      --faults.cmtWithoutText;
    else
      out += it->text + "\r\n";
    Send(out, nowMs);
    // A deaf modem's "+CMT:" is dropped by Send, and the entry is still removed, so that message
    // is gone without counting as delivered.
    if (!faults.deaf) {
      awaitingAck_ = true;
      ackSince_ = nowMs;
      ++delivered_;
    }
    it = incoming_.erase(it);
  }
}

ModemSim::Bytes ModemSim::Read(long long nowMs) {
  // Release runs first, so codes that fall due at nowMs can be read in this same call.
  Release(nowMs);
  Bytes bytes;
  while (!out_.empty() && out_.front().first <= nowMs) {
    bytes.insert(bytes.end(), out_.front().second.begin(), out_.front().second.end());
    out_.pop_front();
  }
  return bytes;
}

long long ModemSim::NextDueMs() const {
  long long next = -1;
  auto consider = [&](long long t) {
    if (next < 0 || t < next) next = t;
  };
  if (!out_.empty()) consider(out_.front().first);
  // A queued code cannot go out before holdUntil_, so the owner is not woken earlier: out_ due at
  // 120 and incoming due at 100 but held until 150 gives 120.
  if (!incoming_.empty()) consider(std::max(incoming_.front().dueMs, holdUntil_));
  if (awaitingAck_) consider(ackSince_ + opt_.ackTimeoutMs);
  return next;
}

}  // namespace omt::sim
