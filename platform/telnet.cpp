/*
 * Encodes and decodes the telnet stream of a serial-port connection, on either the client or the
 * server side. Feed is a byte-by-byte state machine whose state_ persists between calls, so a
 * command split across two reads is still decoded. It separates line data from replies, handing
 * option verbs to Negotiate and finished subnegotiations to Subnegotiation. Negotiation keeps
 * per-option flags for what each side has on and what this side has already offered or asked;
 * Greeting sets those flags, so a peer's agreement to it gets no echoed answer. Command and Escape
 * build the outgoing bytes.
 */
#include "platform/telnet.h"

namespace omt::platform {

using namespace telnet;

// These are the options this side will turn on for itself. The client offers serial-port control;
// the server only asks for it.
bool TelnetCodec::AcceptsLocal(uint8_t opt) const {
  return opt == kBinary || opt == kSuppressGoAhead || (opt == kComPort && role_ == Role::Client);
}

bool TelnetCodec::AcceptsRemote(uint8_t opt) const {
  return opt == kBinary || opt == kSuppressGoAhead || (opt == kComPort && role_ == Role::Server);
}

// Marking each option as offered or asked means the peer's agreeing DO or WILL gets no reply, so
// the two sides do not answer each other forever.
std::vector<uint8_t> TelnetCodec::Greeting() {
  std::vector<uint8_t> out;
  for (uint8_t opt : {kBinary, kSuppressGoAhead}) {
    offeredLocal_[opt] = askedRemote_[opt] = true;
    out.insert(out.end(), {kIac, kWill, opt, kIac, kDo, opt});
  }
  if (role_ == Role::Client) {
    offeredLocal_[kComPort] = true;
    out.insert(out.end(), {kIac, kWill, kComPort});
  } else {
    askedRemote_[kComPort] = true;
    out.insert(out.end(), {kIac, kDo, kComPort});
  }
  return out;
}

// The client holds control once the server has sent DO for its offer; the server holds it once the
// client has sent WILL.
bool TelnetCodec::ComPortAgreed() const { return role_ == Role::Client ? local_[kComPort] : remote_[kComPort]; }

void TelnetCodec::Negotiate(uint8_t verb, uint8_t opt, std::vector<uint8_t>& replies) {
  auto reply = [&](uint8_t v) { replies.insert(replies.end(), {kIac, v, opt}); };
  switch (verb) {
    case kWill:
      if (!AcceptsRemote(opt)) {
        reply(kDont);
      } else if (!remote_[opt]) {
        remote_[opt] = true;
        if (!askedRemote_[opt]) reply(kDo);
      }
      askedRemote_[opt] = false;
      break;
    case kWont:
      // Turning off an option that was on is acknowledged unless it answers our own request. For
      // the server, a client's WONT for serial-port control is a refusal.
      if (remote_[opt] && !askedRemote_[opt]) reply(kDont);
      if (opt == kComPort && role_ == Role::Server) comPortRefused_ = true;
      remote_[opt] = askedRemote_[opt] = false;
      break;
    case kDo:
      if (!AcceptsLocal(opt)) {
        reply(kWont);
      } else if (!local_[opt]) {
        local_[opt] = true;
        // After the client's Greeting, the server's DO for serial-port control sets local_ with no
        // WILL sent back, and ComPortAgreed becomes true.
        if (!offeredLocal_[opt]) reply(kWill);
      }
      offeredLocal_[opt] = false;
      break;
    case kDont:
      if (local_[opt] && !offeredLocal_[opt]) reply(kWont);
      if (opt == kComPort && role_ == Role::Client) comPortRefused_ = true;
      local_[opt] = offeredLocal_[opt] = false;
      break;
    default: break;
  }
}

void TelnetCodec::Subnegotiation(std::vector<uint8_t>& replies) {
  // Overflowed, short and non-serial-port subnegotiations are dropped whole.
  if (subOverflow_ || sub_.size() < 2 || sub_[0] != kComPort) return;
  uint8_t code = sub_[1];
  const bool answer = role_ == Role::Client;
  if (answer) {
    // The client takes only server codes, offset by kServerOffset, and handles them as plain
    // codes. The server takes only client codes, and only after agreement.
    if (code < kServerOffset) return;
    code = static_cast<uint8_t>(code - kServerOffset);
  } else if (code >= kServerOffset || !ComPortAgreed()) {
    return;
  }
  ComPortCommand c{code, 0};
  const size_t len = sub_.size() - 2;
  if (code == kSetBaud) {
    if (len != 4) return;
    // The rate is four bytes, most significant first: 00 00 25 80 gives 9600.
    c.value = uint32_t{sub_[2]} << 24 | uint32_t{sub_[3]} << 16 | uint32_t{sub_[4]} << 8 | sub_[5];
  } else if (len == 1) {
    c.value = sub_[2];
  } else if (code != 0) {  // the signature alone carries text
    return;
  }
  if (answer) {
    // Answers are counted and the server's reported rate is kept, so the client can check them.
    ++answers_;
    if (code == kSetBaud) answeredBaud_ = c.value;
    if (onComPort_) onComPort_(c);
    return;
  }
  if (code == 0) return;  // a signature needs no answer
  // The server answers with the value the callback reports as in use, or echoes the request when
  // no callback is set.
  const uint32_t inUse = onComPort_ ? onComPort_(c) : c.value;
  const auto ack = Command(code, inUse);
  replies.insert(replies.end(), ack.begin(), ack.end());
}

void TelnetCodec::Feed(std::span<const uint8_t> in, std::vector<uint8_t>& data, std::vector<uint8_t>& replies) {
  for (uint8_t b : in) {
    switch (state_) {
      case State::Data:
        if (b == kIac)
          state_ = State::Iac;
        else
          data.push_back(b);
        break;
      case State::Iac:
        if (b == kIac) {
          data.push_back(b);
          state_ = State::Data;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          state_ = State::Option;
        } else if (b == kSb) {
          sub_.clear();
          subOverflow_ = false;
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // NOP, go-ahead and the like carry nothing for a serial line
        }
        break;
      case State::Option:
        Negotiate(verb_, b, replies);
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == kIac) {
          state_ = State::SubIac;
        } else if (sub_.size() < kMaxSubnegotiation) {
          sub_.push_back(b);
        } else {
          subOverflow_ = true;
        }
        break;
      case State::SubIac:
        if (b == kSe) {
          Subnegotiation(replies);
          sub_.clear();
          state_ = State::Data;
        } else {
          // A doubled IAC is a 0xFF of the value; anything else is taken as the same byte.
          if (sub_.size() < kMaxSubnegotiation)
            sub_.push_back(b);
          else
            subOverflow_ = true;
          state_ = State::Sub;
        }
        break;
    }
  }
}

void TelnetCodec::Escape(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  for (uint8_t b : in) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
}

// Builds IAC SB, the serial-port option, the code (plus kServerOffset from a server), the value
// and IAC SE. The value is escaped, so a rate byte of 0xFF goes out doubled.
std::vector<uint8_t> TelnetCodec::Command(uint8_t command, uint32_t value) const {
  std::vector<uint8_t> out{kIac, kSb, kComPort,
                           static_cast<uint8_t>(role_ == Role::Server ? command + kServerOffset : command)};
  std::vector<uint8_t> v;
  if (command == kSetBaud)
    v = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
         static_cast<uint8_t>(value)};
  else
    v = {static_cast<uint8_t>(value)};
  Escape(v, out);
  out.insert(out.end(), {kIac, kSe});
  return out;
}

}  // namespace omt::platform
