/*
 * Turns bus events into lines of the message pane. PaneView subscribes on construction and appends
 * Traffic lines with their own kind. Other events go through PaneLine, which passes a station's
 * answer through, maps the known event types to messages and drops the rest. The destructor
 * removes the subscription.
 */
#include "console/pane_view.h"

#include <cstdio>

#include "console/texts.h"

namespace omt::console {
namespace {

std::string Hex(unsigned value, int digits) {
  char buf[16];
  // The precision pads with zeros to at least `digits` places. For example, Hex(0x1A, 8) gives
  // "0000001A".
  std::snprintf(buf, sizeof buf, "%.*X", digits, value);
  return buf;
}

Message AlarmMessage(const protocol::AlarmChange& a) {
  std::string names;
  // Each name is followed by two spaces, including the last one.
  for (const auto& n : a.names) names += n + "  ";
  return {a.raised ? Msg::AlarmRaised : Msg::AlarmCleared, {Hex(a.station, 8), Hex(a.equipment, 2), a.time, names}};
}

std::optional<Message> MessageOf(const protocol::Event& e) {
  using namespace protocol;
  if (std::holds_alternative<DataError>(e)) return Message{Msg::DataError, {}};
  if (auto* r = std::get_if<SetRefused>(&e)) return Message{Msg::SetRefused, {std::to_string(r->code)}};
  if (auto* a = std::get_if<AlarmChange>(&e)) return AlarmMessage(*a);
  if (auto* r = std::get_if<ReportReceived>(&e)) {
    static constexpr Msg kReport[] = {Msg::ReportOpening, Msg::ReportInspection, Msg::ReportRepair, Msg::ReportConfig};
    // Only report types 2 to 5 give a line, mapped to kReport[type - 2]. For example, type 4 gives
    // ReportRepair. Other types produce no line.
    if (r->type < 2 || r->type > 5) return std::nullopt;
    return Message{kReport[r->type - 2], {r->time}};
  }
  if (std::holds_alternative<ListComplete>(e)) return Message{Msg::ListComplete, {}};
  if (auto* f = std::get_if<ListFailed>(&e)) return Message{f->sms ? Msg::ListFailedSms : Msg::ListFailed, {}};
  if (auto* p = std::get_if<PortLost>(&e)) return Message{Msg::PortLost, {p->port}};
  if (auto* n = std::get_if<Notice>(&e)) return n->message;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PaneLine(const protocol::Event& e) {
  // The board's own answer, as it came.
  if (auto* s = std::get_if<protocol::StationRead>(&e)) return PaneText(s->message);
  if (auto m = MessageOf(e)) return PaneText(*m);
  return std::nullopt;
}

PaneView::PaneView(ui::Memo& pane, protocol::EventBus& bus) : pane_(pane), bus_(bus) {
  subscription_ = bus_.Subscribe([this](const protocol::Event& e) {
    if (auto* t = std::get_if<protocol::Traffic>(&e)) {
      pane_.Append(t->line, t->kind);
      return;
    }
    if (auto line = PaneLine(e)) pane_.Append(std::move(*line));
  });
}

// Removes the subscription taken in the constructor, whose callback captures `this`.
PaneView::~PaneView() { bus_.Unsubscribe(subscription_); }

}  // namespace omt::console
