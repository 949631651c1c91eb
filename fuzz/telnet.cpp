// Whatever a network peer sends, in pieces of any size, to either end of the telnet decoder:
// data never grows past what came in, answers stay a few bytes per byte, and a server carries out
// only well-formed serial-port commands after the option was agreed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/telnet.h"

using omt::platform::TelnetCodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto role = (data[0] & 1) ? TelnetCodec::Role::Server : TelnetCodec::Role::Client;
  const size_t piece = 1 + (data[0] >> 1) % 16;
  TelnetCodec codec(role);
  size_t commands = 0;
  codec.SetComPortHandler([&](const TelnetCodec::ComPortCommand& c) {
    if (role == TelnetCodec::Role::Server && !codec.ComPortAgreed()) std::abort();
    if (c.command >= 100) std::abort();
    ++commands;
    return c.value;
  });
  codec.Greeting();
  std::vector<uint8_t> out, replies;
  for (size_t at = 1; at < size; at += piece) {
    const size_t n = at + piece <= size ? piece : size - at;
    const size_t before = out.size();
    codec.Feed({data + at, n}, out, replies);
    if (out.size() - before > n) std::abort();
  }
  // Three bytes of answer for each negotiation, or one short command answer per command.
  if (replies.size() > 3 * size + 16 * commands) std::abort();
  // Escaping is undone by the decoder.
  std::vector<uint8_t> wire, back, none;
  TelnetCodec::Escape({data, size}, wire);
  TelnetCodec plain(TelnetCodec::Role::Client);
  plain.Feed(wire, back, none);
  if (back != std::vector<uint8_t>(data, data + size) || !none.empty()) std::abort();
  return 0;
}
