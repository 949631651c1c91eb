/*
 * Turns protocol events into changes on the main form's grids and buttons. GridView subscribes to
 * the event bus when it is built and routes each event: row results go to ShowRow, sent rows to
 * Sent, page resets and builds to Reset and Build, and two worker outcome reasons to a message
 * box. It also keeps the repeater's alarm-acknowledge option equal to the Alarm_ACK box, once at
 * construction and again on each change of its checked state. Both subscriptions are dropped in
 * the destructor, so the form and the bus referenced here have to outlive the view.
 */
#include "console/grid_view.h"

#include <array>

#include "console/texts.h"
#include "protocol/device_state.h"
#include "protocol/values.h"
#include "vocabulary/params.h"
#include "vocabulary/window_text.h"

namespace omt::console {

// Alarm rows and readings are handled completely inside the switch; only Value results reach the
// per-grid branches below. Status text is looked up for every result but written to the memo only
// for set replies or failed readings.
void ShowRow(ui::MainForm& form, const protocol::RowResult& r) {
  using protocol::RowResult;
  auto& g = form.GridOf(r.grid);
  const auto cols = ColumnsOf(r.grid);
  const char* status = protocol::StatusText(r.code);
  switch (r.what) {
    case RowResult::What::AlarmState:
      g.SetCell(cols.current, r.row, r.shown);
      g.SetCell(cols.select, r.row, "");
      return;
    case RowResult::What::AlarmEnable:
      if (r.setReply) g.SetCell(cols.memo, r.row, status);
      g.SetCell(cols.current, r.row, r.shown);
      g.SetCell(cols.select, r.row, "");
      return;
    case RowResult::What::Reading:
      g.SetCell(cols.select, r.row, "");
      g.SetCell(cols.current, r.row, r.shown);
      if (r.code != 0) {
        g.SetCell(cols.memo, r.row, status);
        // When ShownText gives something other than r.shown, the current cell is written a second
        // time with that text.
        if (const std::string shown = protocol::ShownText(r); shown != r.shown) g.SetCell(cols.current, r.row, shown);
      }
      return;
    case RowResult::What::Value: break;
  }
  // A Value result for any grid other than these three changes nothing.
  if (r.grid == Grid::EqipInfo) {
    if (r.setReply) {
      g.SetCell(cols.newSetting, r.row, "");
      g.SetCell(cols.memo, r.row, status);
    }
    g.SetCell(cols.current, r.row, r.shown);
    g.SetCell(cols.select, r.row, "");
  } else if (r.grid == Grid::WgInfo) {
    g.SetCell(cols.current, r.row, r.shown);
    g.SetCell(cols.select, r.row, "");
    if (r.setReply) {
      g.SetCell(cols.newSetting, r.row, "");
      g.SetCell(cols.memo, r.row, status);
      // A set reply for the station or equipment row also updates the matching edit box in the top
      // strip.
      if (r.id == param::Station) form.nStation.SetText(r.shown);
      if (r.id == param::Equipment) form.Eqip_ID.SetText(r.shown);
    }
  } else if (r.grid == Grid::SetInfo) {
    if (r.setReply) {
      g.SetCell(cols.newSetting, r.row, "");
      g.SetCell(cols.memo, r.row, status);
    }
    g.SetCell(cols.current, r.row, r.shown);
    g.SetCell(cols.select, r.row, "");
    // This applies only while the test-mode button is visible: a reply for the test-state row
    // enables it, and a value of 2 switches its caption to the other text.
    if (r.id == param::TestState && form.bt_FTestMode.Visible()) {
      form.bt_FTestMode.SetEnabled(true);
      form.bt_FTestMode.SetCaption(r.number == 2 ? OMT_TR("退出测试状态") : OMT_TR("进入测试状态"));
    }
  }
}

GridView::GridView(ui::MainForm& form, protocol::Repeater& repeater, protocol::EventBus& bus,
                   std::function<void(Grid, bool)> enablePage)
    : form_(form), repeater_(repeater), bus_(bus), enablePage_(std::move(enablePage)) {
  subscription_ = bus_.Subscribe([this](const protocol::Event& e) { On(e); });
  repeater_.SetAlarmAcknowledge(form_.Alarm_ACK.Checked());
  ackSubscription_ = form_.Alarm_ACK.Subscribe([this](const ui::Change& c) {
    // Only Checked changes are passed on; other property changes of the box are ignored.
    if (c.prop == ui::Prop::Checked) repeater_.SetAlarmAcknowledge(form_.Alarm_ACK.Checked());
  });
}

GridView::~GridView() {
  form_.Alarm_ACK.Unsubscribe(ackSubscription_);
  bus_.Unsubscribe(subscription_);
}

void GridView::On(const protocol::Event& e) {
  // Each event is handled by the first branch that matches; any other event kind does nothing.
  if (auto* r = std::get_if<protocol::RowResult>(&e)) return ShowRow(form_, *r);
  if (auto* s = std::get_if<protocol::RowSent>(&e)) return Sent(*s);
  if (std::holds_alternative<protocol::PagesReset>(e)) return Reset();
  if (std::holds_alternative<protocol::PagesBuilt>(e)) return Build();
  if (auto* w = std::get_if<protocol::WorkEnded>(&e); w && w->outcome.why) {
    // The worker's reasons that were always message boxes.
    const Msg key = w->outcome.why->key;
    // Only these two keys raise a box, the first as an error and the second as a warning; every
    // other reason is ignored here.
    if (key == Msg::StationIdError)
      form_.prompts->Ask(Text(key), "Message", ui::Buttons::Ok, ui::Icon::Error);
    else if (key == Msg::SelectOperatedItems)
      form_.prompts->Ask(Text(key), "Message", ui::Buttons::Ok, ui::Icon::Warning);
  }
}

// Shrinks each grid to its header row and disables it and its page, then disables bt_GetAllD,
// unticks NoStopQry and disables Alarm_ACK.
void GridView::Reset() {
  form_.bt_GetAllD.SetEnabled(false);
  for (Grid g : kGrids) {
    form_.GridOf(g).SetRowCount(1);
    form_.GridOf(g).SetEnabled(false);
    if (enablePage_) enablePage_(g, false);
  }
  form_.NoStopQry.SetChecked(false);
  form_.Alarm_ACK.SetEnabled(false);
}

void GridView::Build() {
  const auto state = repeater_.Snapshot();
  std::array<int, kGridCount> counts{};
  // Counts the parameters of each grid from one snapshot, so every grid gets one row per parameter
  // after its header row.
  for (const auto& p : state.params) ++counts[static_cast<size_t>(GridIndex(p.grid))];
  for (Grid g : kGrids) {
    auto& grid = form_.GridOf(g);
    grid.SetRowCount(1);
    grid.SetRowCount(1 + counts[static_cast<size_t>(GridIndex(g))]);
  }
  char idText[8];
  for (const auto& p : state.params) {
    auto& grid = form_.GridOf(p.grid);
    const auto cols = ColumnsOf(p.grid);
    // Uses the same "0x%.4x" form that CellIs compares against, so the grid rules recognise these
    // rows.
    std::snprintf(idText, sizeof idText, "0x%.4x", p.id);
    grid.SetCell(cols.id, p.row, idText);
    grid.SetCell(cols.name, p.row, p.name);
    // A negative unit column means the grid has none; an empty unit leaves the cell untouched.
    if (cols.unit >= 0 && !p.unit.empty()) grid.SetCell(cols.unit, p.row, p.unit);
  }
  form_.bt_GetAllD.SetEnabled(true);
  for (Grid g : kGrids) {
    // A grid without parameters is not enabled, its header row is not made fixed, and its page is
    // not switched on.
    if (counts[static_cast<size_t>(GridIndex(g))] == 0) continue;
    form_.GridOf(g).SetFixedRows(1);
    form_.GridOf(g).SetEnabled(true);
    if (enablePage_) enablePage_(g, true);
  }
  form_.Alarm_ACK.SetEnabled(true);
}

// Clears cells in step with what was sent. Listed ticks the row; Queried clears the old value and
// memo; Set clears the memo; SetAlarm also clears the new setting. The two Dropped kinds clear the
// new setting and explain in the memo.
void GridView::Sent(const protocol::RowSent& s) {
  using How = protocol::RowSent::How;
  auto& g = form_.GridOf(s.grid);
  const auto cols = ColumnsOf(s.grid);
  switch (s.how) {
    case How::Listed: g.SetCell(cols.select, s.row, "√"); return;
    case How::Queried:
      g.SetCell(cols.current, s.row, "");
      g.SetCell(cols.memo, s.row, "");
      return;
    case How::Set: g.SetCell(cols.memo, s.row, ""); return;
    case How::SetAlarm:
      g.SetCell(cols.newSetting, s.row, "");
      g.SetCell(cols.memo, s.row, "");
      return;
    // A row left out of the set says why in its memo, or it would leave without a word.
    case How::Dropped:
      g.SetCell(cols.newSetting, s.row, "");
      g.SetCell(cols.memo, s.row, Text(Msg::MemoNotSent));
      g.SetCell(cols.select, s.row, "");
      return;
    case How::DroppedStation:
      g.SetCell(cols.newSetting, s.row, "");
      g.SetCell(cols.memo, s.row, Text(Msg::MemoNotSentStation));
      return;
  }
}

}  // namespace omt::console
