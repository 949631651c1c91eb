#pragma once
// The SMS link against the modem stand-in on a virtual clock, with a board behind the
// repeater's number that answers every good packet.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/texts.h"
#include "modem/modem_link.h"
#include "protocol/codec/crc16.h"
#include "protocol/codec/frame.h"
#include "protocol/codec/send_slots.h"
#include "simulator/modem_sim.h"
#include "tests/modem/virtual_line.h"

namespace omt::modem::test {

using Bytes = std::vector<uint8_t>;

inline const std::string kPhone = "13800138000";
inline const std::vector<std::string> kSetUpCommands = {"ATE0",      "AT+CSMP=17,167,0,0", "AT+CPIN?",
                                                        "AT+CMGF=1", "AT+CNMI=2,2,0,1",    "AT&W"};

// A query packet as a worker leaves it in a slot: start flag, header, objects, CRC.
inline Bytes QueryPacket(uint16_t number, size_t objectBytes = 8) {
  Bytes p(codec::kHeaderSize);
  codec::Header h;
  h.linkProtocol = 0x02;
  h.station = 0x0000ABCD;
  h.equipment = 5;
  h.packetNumber = number;
  h.command = codec::kCmdQuery;
  codec::WriteHeader(p.data(), h);
  for (size_t i = 0; i < objectBytes; ++i) p.push_back(static_cast<uint8_t>(0xA0 + i));
  p.resize(p.size() + 2);
  codec::AppendCrc(p.data(), p.size() - 2);
  return p;
}

// The board's answer: the packet back with result 0 and a fresh CRC.
inline Bytes Answer(const Bytes& packet) {
  Bytes r(packet.begin(), packet.end() - 2);
  r[13] = 0x00;
  r.resize(r.size() + 2);
  codec::AppendCrc(r.data(), r.size() - 2);
  return r;
}

struct Rig {
  explicit Rig(sim::ModemSim::Options o = {})
      : modem(o), line(modem), link(line, slots, linkMode, maxPacketLength, Hooks()) {
    line.linkMode = &linkMode;
    modem.AddBoard(kPhone, [this](const Bytes& packet) -> std::vector<Bytes> {
      boardGot.push_back(packet);
      const size_t n = packet.size();
      if (n < codec::kHeaderSize + 2 || codec::Crc16(packet.data() + 1, n - 3) != (packet[n - 2] | packet[n - 1] << 8))
        return {};
      return {Answer(packet)};
    });
  }

  // The link's lines as the pane words them, its traffic also with its kind.
  void OnEvent(const protocol::Event& e) {
    std::string l;
    if (auto* n = std::get_if<protocol::Notice>(&e)) {
      l = console::Text(n->message);
    } else if (auto* t = std::get_if<protocol::Traffic>(&e)) {
      l = t->line;
      traffic.emplace_back(l, t->kind);
    } else {
      return;
    }
    pane.push_back(l);
    if (l == "短信Modem初始化结束") {
      line.stopAtMs = line.now + runAfterSetUpMs;
      if (afterSetUp) afterSetUp();
    }
  }

  LinkHooks Hooks() {
    LinkHooks h;
    h.events = &events;
    h.acceptFrame = [this](const uint8_t* f, size_t n) { frames.emplace_back(f, f + n); };
    h.reportButtons = [this](bool on) { reportButtons = on ? 1 : -1; };
    h.baudSelector = [this](bool on) { baudSelector = on ? 1 : -1; };
    h.sleep = [this](int ms) {
      if (onSleep) onSleep();
      line.Sleep(ms);
    };
    return h;
  }

  // Runs the link thread until it ends: by itself, or runAfterSetUpMs after a good set-up.
  void Run() {
    link.SetRequest({phone});
    ASSERT_TRUE(link.Start());
    link.Join();
  }

  size_t PaneCount(const std::string& text) const {
    size_t n = 0;
    for (auto& l : pane) n += l == text;
    return n;
  }
  size_t CommandCount(const std::string& prefix) const {
    size_t n = 0;
    for (auto& c : modem.Commands()) n += c.rfind(prefix, 0) == 0;
    return n;
  }

  sim::ModemSim modem;
  protocol::EventBus events;
  const int eventsSub = events.Subscribe([this](const protocol::Event& e) { OnEvent(e); });
  VirtualLine line;
  codec::SlotTable slots;
  std::atomic<LinkMode> linkMode{LinkStopped};
  std::atomic<uint16_t> maxPacketLength{220};
  std::vector<std::string> pane;
  std::vector<std::pair<std::string, TrafficKind>> traffic;  // the pane's traffic lines, with their kind
  std::vector<Bytes> frames;
  std::vector<Bytes> boardGot;
  int reportButtons = 0, baudSelector = 0;  // 1 enabled, -1 disabled, 0 untouched
  std::string phone = kPhone;
  long long runAfterSetUpMs = 60000;
  std::function<void()> afterSetUp;
  std::function<void()> onSleep;  // on the link thread, before each pause
  ModemLink link;
};

}  // namespace omt::modem::test
