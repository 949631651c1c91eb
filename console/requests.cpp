/*
 * Builds protocol requests from the main form: the target repeater from the station, equipment and
 * link fields, and list, query and set requests from the ticked rows of the grids. Rows are found
 * through the repeater's list with RowOf and Entry, so only listed entries that have a grid row
 * are sent. TargetForWork first normalises the form, turning an empty equipment field into 255 and
 * trimming the phone in SMS mode, and every request builder goes through it.
 */
#include "console/requests.h"

#include "vocabulary/hex.h"

namespace omt::console {
namespace {

// Leading spaces are skipped; " 12" gives 12, while "12a" or "1 2" give 0 because every remaining
// character must be a digit.
unsigned ReadUnsigned(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  unsigned v = 0;
  size_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<unsigned>(c - '0');
    ++n;
  }
  // Anything but a plain number reads as 0, as the field's conversion would.
  return n == s.size() ? v : 0;
}

bool Ticked(const ui::MainForm& form, Grid g, int row) {
  return !form.GridOf(g).Cell(ColumnsOf(g).select, row).empty();
}

// The list entries shown on a page, with their rows.
template <class F>
void ForRows(const protocol::Repeater& repeater, Grid page, F&& f) {
  for (size_t i = 0, n = repeater.ListCount(); i < n; ++i) {
    const auto where = repeater.RowOf(i);
    const auto entry = repeater.Entry(i);
    if (where && entry && where->first == page) f(where->second, entry->id);
  }
}

}  // namespace

protocol::RepeaterRequest TargetFromForm(const ui::MainForm& form, const protocol::Link& link) {
  protocol::RepeaterRequest t;
  // The station is set only when ParseHexNumber accepts the field; otherwise it stays unset.
  if (auto v = omt::ParseHexNumber(form.nStation.Text(), 8)) t.station = static_cast<uint32_t>(*v);
  const std::string equipment = form.Eqip_ID.Text();
  // An empty field means 255; the number is cast to 8 bits, so 300 becomes 44.
  t.equipment = static_cast<uint8_t>(equipment.empty() ? 255 : ReadUnsigned(equipment));
  t.phone = form.Eq_Phone.Text();
  t.link = form.Modem_Lnk.Checked() ? protocol::LinkKind::Modem : protocol::LinkKind::Serial;
  t.alarmAck = form.Alarm_ACK.Checked();
  t.fastRead = link.FastRead();
  t.testMode = form.TestMode.Checked();
  t.useIdTable = form.UseIDTab.Checked();
  t.modelIndex = form.cb_EqStyle.ItemIndex();
  return t;
}

protocol::RepeaterRequest TargetForWork(ui::MainForm& form, const protocol::Link& link) {
  // Written back to the form, so the 255 also shows in the field.
  if (form.Eqip_ID.Text().empty()) form.Eqip_ID.SetText("255");
  if (link.LinkMode.load() == LinkSms) {
    std::string phone = form.Eq_Phone.Text();
    // Characters at or below space, control characters included, are trimmed from both ends.
    auto junk = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!phone.empty() && junk(phone.front())) phone.erase(phone.begin());
    while (!phone.empty() && junk(phone.back())) phone.pop_back();
    form.Eq_Phone.SetText(phone);
  }
  return TargetFromForm(form, link);
}

protocol::ListRequest ListFromForm(ui::MainForm& form, const protocol::Link& link, const protocol::Repeater& repeater,
                                   protocol::ListKind kind) {
  protocol::ListRequest r;
  r.target = TargetForWork(form, link);
  r.kind = kind;
  // A values-only read asks only for the rows ticked on any grid.
  if (kind == protocol::ListKind::ValuesOnly) {
    std::vector<uint16_t> ticked;
    for (Grid g : kGrids)
      ForRows(repeater, g, [&](int row, uint16_t id) {
        if (Ticked(form, g, row)) ticked.push_back(id);
      });
    r.only = std::move(ticked);
  }
  return r;
}

protocol::QueryRequest QueryFromForm(ui::MainForm& form, const protocol::Link& link, const protocol::Repeater& repeater,
                                     Grid page) {
  protocol::QueryRequest q;
  q.target = TargetForWork(form, link);
  q.page = page;
  auto& grid = form.GridOf(page);
  bool any = false;
  // With no row ticked on the page and no modem link, every row from 1 is ticked so the page
  // queries all of them; on a modem link an unticked page sends no IDs.
  ForRows(repeater, page, [&](int row, uint16_t) { any = any || Ticked(form, page, row); });
  if (!any && !form.Modem_Lnk.Checked())
    for (int r = 1; r < grid.RowCount(); ++r) grid.SetCell(ColumnsOf(page).select, r, "√");
  ForRows(repeater, page, [&](int row, uint16_t id) {
    if (Ticked(form, page, row)) q.ids.push_back(id);
  });
  return q;
}

protocol::SetRequest SetFromForm(ui::MainForm& form, const protocol::Link& link, const protocol::Repeater& repeater,
                                 Grid page) {
  protocol::SetRequest s;
  s.target = TargetForWork(form, link);
  s.page = page;
  const auto cols = ColumnsOf(page);
  // A page without a new-setting column gives a set with no rows.
  if (cols.newSetting < 0) return s;
  ForRows(repeater, page, [&](int row, uint16_t id) {
    // Each ticked row sends its new-setting cell's current text.
    if (Ticked(form, page, row)) s.rows.push_back({id, form.GridOf(page).Cell(cols.newSetting, row)});
  });
  return s;
}

}  // namespace omt::console
