#pragma once
// Telnet with the serial-port control option (RFC 2217): the decoder both ends of a network
// serial port use. Data bytes come out with 0xFF unescaped; option negotiation is answered only
// for the options spoken here (binary, suppress-go-ahead, serial-port control) and refused for
// every other; a subnegotiation is kept up to a small bound and the rest of it thrown away.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace omt::platform {

namespace telnet {
inline constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
inline constexpr uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
// Serial-port control commands as a client sends them; the server answers with 100 added.
inline constexpr uint8_t kSetBaud = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5,
                         kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;
inline constexpr uint8_t kParityNone = 1, kStopOne = 1, kControlNoFlow = 1, kControlDtrOn = 8, kControlRtsOn = 11;
inline constexpr uint8_t kPurgeReceive = 1, kPurgeTransmit = 2, kPurgeBoth = 3;
}  // namespace telnet

class TelnetCodec {
 public:
  enum class Role { Client, Server };
  // A serial-port control command (at the server) or its answer (at the client), with its value
  // (a baud rate is four bytes, the others one).
  struct ComPortCommand {
    uint8_t command = 0;  // as the client numbers it, whoever sent it
    uint32_t value = 0;
  };
  // At the server: carries out a command and returns the value now in use, which is answered.
  using ComPortHandler = std::function<uint32_t(const ComPortCommand&)>;

  static constexpr size_t kMaxSubnegotiation = 64;

  explicit TelnetCodec(Role role) : role_(role) {}

  // The offers that open a session.
  std::vector<uint8_t> Greeting();
  // Takes bytes from the peer: their data goes to `data`, what this end owes the peer to
  // `replies`. Neither grows by more than a few bytes per byte taken.
  void Feed(std::span<const uint8_t> in, std::vector<uint8_t>& data, std::vector<uint8_t>& replies);
  void SetComPortHandler(ComPortHandler handler) { onComPort_ = std::move(handler); }

  // Both sides agreed to serial-port control; refused when the peer said no.
  bool ComPortAgreed() const;
  bool ComPortRefused() const { return comPortRefused_; }
  // The last answers of the server (client role): 0 until one came.
  uint32_t AnsweredBaud() const { return answeredBaud_; }
  uint32_t CommandsAnswered() const { return answers_; }

  // Data bytes as they go on the wire: every 0xFF doubled.
  static void Escape(std::span<const uint8_t> in, std::vector<uint8_t>& out);
  // One serial-port control command (client) or answer (server) with a one-byte or baud value.
  std::vector<uint8_t> Command(uint8_t command, uint32_t value) const;

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  bool AcceptsLocal(uint8_t opt) const;
  bool AcceptsRemote(uint8_t opt) const;
  void Negotiate(uint8_t verb, uint8_t opt, std::vector<uint8_t>& replies);
  void Subnegotiation(std::vector<uint8_t>& replies);

  Role role_;
  State state_ = State::Data;
  uint8_t verb_ = 0;
  std::vector<uint8_t> sub_;
  bool subOverflow_ = false;
  // Per option: enabled on our side (we WILL), on theirs (they WILL), and offers not yet answered.
  bool local_[256] = {};
  bool remote_[256] = {};
  bool offeredLocal_[256] = {};
  bool askedRemote_[256] = {};
  bool comPortRefused_ = false;
  uint32_t answeredBaud_ = 0;
  uint32_t answers_ = 0;
  ComPortHandler onComPort_;
};

}  // namespace omt::platform
