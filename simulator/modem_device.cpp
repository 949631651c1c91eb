#include "simulator/modem_device.h"

namespace omt::sim {

namespace {
constexpr size_t kMaxWaiting = 20;
}

ModemDevice::ModemDevice(ModemSim::Options options) : modem_(options), startUs_(DeviceClockUs()) {}

ModemDevice::~ModemDevice() {
  for (RepeaterBoard* b : boards_) b->SetReportTap(nullptr);
}

void ModemDevice::AddBoard(const std::string& number, RepeaterBoard& board) {
  {
    std::lock_guard lock(mu_);
    modem_.AddBoard(number, [&board](const Bytes& packet) { return board.AnswerPacket(packet); });
    boards_.push_back(&board);
  }
  board.SetReportTap([this, number](const Bytes& packet) {
    std::lock_guard lock(mu_);
    // Like a full SIM card, a modem nobody reads takes no more (the demo's board keeps
    // reporting while the terminal uses the direct line).
    if (modem_.Waiting() < kMaxWaiting) modem_.BoardSends(number, packet, Ms(DeviceClockUs()));
  });
}

std::vector<std::string> ModemDevice::Commands() {
  std::lock_guard lock(mu_);
  return modem_.Commands();
}

void ModemDevice::Feed(std::span<const uint8_t> bytes, int64_t nowUs) {
  std::lock_guard lock(mu_);
  lastUs_ = nowUs;
  modem_.Write(bytes.data(), bytes.size(), Ms(nowUs));
}

void ModemDevice::Tick(int64_t nowUs) {
  std::lock_guard lock(mu_);
  lastUs_ = nowUs;
}

std::vector<Message> ModemDevice::TakeOutput() {
  std::lock_guard lock(mu_);
  Bytes bytes = modem_.Read(Ms(lastUs_));
  if (bytes.empty()) return {};
  // The modem's own faults are chosen on the modem; the line's reply faults stay off it.
  std::vector<Message> out;
  out.push_back(Message{std::move(bytes), 0, false});
  return out;
}

}  // namespace omt::sim
