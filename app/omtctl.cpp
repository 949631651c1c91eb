// Command-line console: the terminal's core without a window.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/model/main_form.h"
#include "platform/clock.h"
#include "platform/pty.h"
#include "protocol/codec/frame.h"
#include "protocol/link.h"

using namespace omt;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: omtctl [--port DEV] COMMAND\n"
               "  ports       the serial ports the port list offers\n"
               "  open        open --port DEV (or the first listed port) and report the result\n"
               "  linkdemo    send a query and receive a reply over a pseudo-terminal\n");
  return 2;
}

// Every pane line goes to standard error as it is appended.
void EchoPane(ui::MainForm& form) {
  form.Memo1.Subscribe([&form](const ui::Change& c) {
    if (c.prop == ui::Prop::Lines && c.a >= 0) std::fprintf(stderr, "%s\n", form.Memo1.Line(c.a).c_str());
  });
}

int LinkDemo(ui::MainForm& form, protocol::Link& link) {
  platform::Pty peer;
  if (!peer.Ok()) {
    std::fprintf(stderr, "cannot create a pseudo-terminal\n");
    return 1;
  }
  form.ComPort.SetItems({peer.SlavePath()});
  form.ComPort.SetItemIndex(0);
  int decoded = 0;
  link.SetDecoder([&](const uint8_t* f, size_t n) {
    auto h = codec::ReadHeader(f);
    std::printf("reply: station %08X equipment %u packet %u command %02X result %02X, %zu bytes\n", h.station,
                h.equipment, h.packetNumber, h.command, h.response, n);
    ++decoded;
  });
  link.SetSendWaitMs(200);
  if (!link.OpenPort(9600, 50, 6000)) return 1;
  link.StartReceiver(protocol::LinkFrames);
  link.BuildHeader(codec::kCmdQuery, 0x12345678, 1);
  uint8_t* b = link.SendBuffer();
  size_t n = link.SendLength();
  for (uint8_t x : {0x04, 0x01, 0x00, 0x00}) b[n++] = x;  // query object for ID 0x0001
  link.SetSendLength(n);
  link.SendPacket();
  // Stand-in board: take the query off the line and answer it with result 0 and a value.
  codec::FrameAssembler rx;
  for (auto byte : peer.Read(1000))
    if (rx.Feed(byte) == codec::FrameAssembler::Verdict::Complete) {
      const size_t body = rx.FrameLength() - 3;  // without CRC and end flag
      std::vector<uint8_t> reply(codec::kSendBufferSize);
      std::copy(rx.Frame(), rx.Frame() + body, reply.begin());
      reply[13] = 0x00;
      reply[body - 1] = 0x05;
      size_t len = codec::AppendCrc(reply.data(), body);
      peer.Write(codec::EscapeFrame(reply.data(), len));
    }
  for (int i = 0; i < 100 && decoded == 0; ++i) platform::SleepMs(10);
  link.ClosePort();
  return decoded == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string port;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--port") && i + 1 < argc)
      port = argv[++i];
    else if (argv[i][0] == '-')
      return Usage();
    else
      args.push_back(argv[i]);
  }
  if (args.empty()) return Usage();
  ui::MainForm form;
  protocol::Link link(form);
  EchoPane(form);
  if (!port.empty()) link.SetExtraPorts({port});
  if (args[0] == "ports") {
    link.EnumeratePorts();
    for (auto& p : form.ComPort.Items()) std::printf("%s\n", p.c_str());
    return 0;
  }
  if (args[0] == "open") {
    if (port.empty()) {
      link.EnumeratePorts();
      port = form.ComPort.ItemText();
    }
    form.ComPort.SetItems({port});
    form.ComPort.SetItemIndex(0);
    bool ok = link.OpenPort(9600, 50, 500);
    link.ClosePort();
    return ok ? 0 : 1;
  }
  if (args[0] == "linkdemo") return LinkDemo(form, link);
  return Usage();
}
