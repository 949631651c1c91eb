#include "loader/board_download.h"

#include <optional>
#include <utility>

namespace omt::loader {
namespace {

// The worker's line: nothing until the lease opens the port, then the leased port itself.
class LeasedLine : public platform::BytePort {
 public:
  void Open(std::optional<protocol::Link::Lease> lease) {
    lease_ = std::move(lease);
    port_ = lease_ ? &lease_->Direct() : nullptr;
  }
  bool Opened() const { return port_ != nullptr; }
  // The worker asks whether the line went away after its last exchange, when the port may be
  // closed already: the answer is kept from before.
  void Closing() {
    lost_ = port_ && port_->Lost();
    port_ = nullptr;
  }

  bool Write(std::span<const uint8_t> b) override { return port_ && port_->Write(b); }
  int Read(uint8_t* to, size_t max) override { return port_ ? port_->Read(to, max) : -1; }
  void SetTimeouts(int interval, int total) override {
    if (port_) port_->SetTimeouts(interval, total);
  }
  void Purge(bool transmit, bool receive) override {
    if (port_) port_->Purge(transmit, receive);
  }
  bool SetBaud(int baud) override { return port_ && port_->SetBaud(baud); }
  void RaiseDtrRts() override {
    if (port_) port_->RaiseDtrRts();
  }
  bool Lost() const override { return port_ ? port_->Lost() : lost_; }

 private:
  std::optional<protocol::Link::Lease> lease_;
  platform::BytePort* port_ = nullptr;
  bool lost_ = false;
};

Message Why(Msg key) { return {key, {}}; }

}  // namespace

protocol::Outcome OutcomeOf(const DownloadOutcome& o, bool cancelled) {
  using Kind = protocol::Outcome::Kind;
  protocol::Outcome out;
  out.work = protocol::WorkerKind::BoardDownload;
  out.asked = 1;
  out.answered = o.result == DownloadResult::Done ? 1 : 0;
  switch (o.result) {
    case DownloadResult::Done: out.kind = Kind::Complete; break;
    case DownloadResult::PortNotOpened: out.kind = Kind::PortLost; break;
    case DownloadResult::Declined:
      out.kind = Kind::Cancelled;
      out.why = Why(Msg::DownloadCancelled);
      break;
    case DownloadResult::WrongPart:
      out.kind = Kind::Refused;
      out.why = Why(Msg::DownloadWrongPart);
      break;
    case DownloadResult::ReadOldFailed:
      out.kind = Kind::NoAnswer;
      out.why = Why(Msg::DownloadReadOldFailed);
      break;
    case DownloadResult::ConnectFailed:
      out.kind = Kind::NoAnswer;
      out.why = Why(Msg::DownloadConnectFailed);
      break;
    case DownloadResult::Failed:
      out.kind = Kind::NoAnswer;
      out.why = Why(Msg::DownloadFailed);
      break;
  }
  // A pulled adapter or a stop says more than the step that failed after it.
  if (o.result != DownloadResult::Done && o.portLost) out.kind = Kind::PortLost;
  if (o.result != DownloadResult::Done && cancelled) out.kind = Kind::Cancelled;
  return out;
}

DownloadOutcome DownloadOverLink(protocol::Link& link, FirmwareImage& image, const DownloadPage& page,
                                 const BootConstants& constants, DownloadHooks hooks) {
  auto& events = link.Events();
  LeasedLine line;
  hooks.openPort = [&] {
    line.Open(link.OpenLeased(protocol::WorkerKind::BoardDownload, kNormalBaud, kOpenTimeouts.intervalMs,
                              kOpenTimeouts.totalMs));
    return line.Opened();
  };
  hooks.closePort = [&] {
    line.Closing();
    link.ClosePort();
  };
  if (!hooks.line) hooks.line = [&events](const Message& m) { events.Publish(protocol::Notice{m}); };
  hooks.progress = [&events, given = std::move(hooks.progress)](int offset, int percent) {
    events.Publish(protocol::DownloadProgress{protocol::WorkerKind::BoardDownload, offset, percent});
    if (given) given(offset, percent);
  };
  const auto outcome = RunDownload(image, line, page, constants, hooks);
  // The receive thread that would have noticed is stopped while the worker reads for itself.
  if (outcome.portLost) events.Publish(protocol::PortLost{link.PortPath()});
  const bool cancelled = hooks.cancel && hooks.cancel->load();
  events.Publish(protocol::DownloadEnded{protocol::WorkerKind::BoardDownload, OutcomeOf(outcome, cancelled)});
  return outcome;
}

}  // namespace omt::loader
