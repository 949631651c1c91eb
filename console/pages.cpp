// The six parameter pages: their grids' rules, their buttons and the command-style dialog.
#include "console/console.h"
#include "console/texts.h"

#include "console/requests.h"
#include "protocol/repeater.h"
#include "vocabulary/window_text.h"

namespace omt::console {

// Each pair of buttons is tied to its grid. The grid is copied into the lambdas, since `b` only
// lives for one loop pass.
void Console::WirePages() {
  auto& f = form_;
  struct Buttons {
    ui::Button& selAll;
    ui::Button& noneAll;
    Grid grid;
  };
  for (Buttons b : {Buttons{f.EqInfo_SelAll, f.EqInfo_SNoAll, Grid::EqipInfo},
                    Buttons{f.WGInfo_SelAll, f.WGInfo_SNoAll, Grid::WgInfo},
                    Buttons{f.AlmInfo_SelAll, f.AlmInfo_SNoAll, Grid::AlarmInfo},
                    Buttons{f.RAlmInfo_SelAll, f.RAlmInfo_SNoAll, Grid::RtAlarm},
                    Buttons{f.SetInfo_SelAll, f.SetInfo_SNoAll, Grid::SetInfo},
                    Buttons{f.RTInfo_SelAll, f.RTInfo_SNoAll, Grid::RtInfo}}) {
    Grid g = b.grid;
    b.selAll.OnClick.Set([this, g] { SelectAll(g, true); });
    b.noneAll.OnClick.Set([this, g] { SelectAll(g, false); });
  }
  f.Alm_AllEn.OnClick.Set([this] { Alm_AllEnClick(); });
  f.Alm_AllDis.OnClick.Set([this] { Alm_AllDisClick(); });

  // Every grid gets cell selection. Only EqipInfo, WgInfo and SetInfo take typed text. AlarmInfo
  // joins those three for double-click.
  for (Grid g : kGrids) {
    ui::StringGrid& grid = form_.GridOf(g);
    grid.OnSelectCell = [this, g](int col, int row) { return SelectCell(g, col, row); };
    if (g == Grid::EqipInfo || g == Grid::WgInfo || g == Grid::SetInfo)
      grid.OnSetEditText = [this, g](int col, int row, const std::string& t) { SetEditText(g, col, row, t); };
    if (g == Grid::EqipInfo || g == Grid::WgInfo || g == Grid::AlarmInfo || g == Grid::SetInfo)
      grid.OnDblClick = [this, g](int col, int row) { DblClick(g, col, row); };
  }
  // Only WG_Info asks for an edit mask, and only RT_Alarm draws its own cells.
  f.WG_Info.OnGetEditMask = [this](int col, int row) { return WG_InfoGetEditMask(col, row); };
  f.RT_Alarm.OnDrawCell = [this](int col, int row) { return RT_AlarmDrawCell(col, row); };
}

void Console::WirePageButtons() {
  auto& f = form_;
  struct PageButtons {
    Grid grid;
    ui::Button& query;
    // A null `set` marks a read-only page. RtAlarm and RtInfo have no set button.
    ui::Button* set;
  };
  for (PageButtons b :
       {PageButtons{Grid::EqipInfo, f.RdEqipInfo, &f.WrEqipInfo}, PageButtons{Grid::WgInfo, f.RdWGInfo, &f.WrWGInfo},
        PageButtons{Grid::AlarmInfo, f.RdAlmInfo, &f.SetAlmInfo}, PageButtons{Grid::RtAlarm, f.RdRAlmInfo, nullptr},
        PageButtons{Grid::SetInfo, f.RdSETInfo, &f.WrSETInfo}, PageButtons{Grid::RtInfo, f.RdRTInfo, nullptr}}) {
    Grid g = b.grid;
    // A press while the port is held would be dropped without a word; the status bar says so.
    // During continuous query it waits for the round to end instead.
    WhenFree(b.query, [this, g] { QueryClick(g); });
    if (b.set) WhenFree(*b.set, [this, g] { SetClick(g); });
  }
  f.Get0x0009.OnClick.Set([this] {
    // The three list buttons share one handler and differ only in the list kind. Each first
    // reports other work under its own caption.
    if (!Busy(form_.Get0x0009.Caption())) Get0x0009Click(protocol::ListKind::ListAndValues);
  });
  f.bt_0x0009T.OnClick.Set([this] {
    if (!Busy(form_.bt_0x0009T.Caption())) Get0x0009Click(protocol::ListKind::ListOnly);
  });
  f.bt_GetAllD.OnClick.Set([this] {
    if (!Busy(form_.bt_GetAllD.Caption())) Get0x0009Click(protocol::ListKind::ValuesOnly);
  });
}

void Console::QueryClick(Grid g) {
  // Nothing happens without a repeater or while a worker runs, and the press gives no feedback
  // here.
  if (repeater_ && !link_.Workers().Running()) repeater_->StartQueryWorker(QueryFromForm(form_, link_, *repeater_, g));
}

void Console::SetClick(Grid g) {
  if (repeater_ && !link_.Workers().Running()) repeater_->StartSetWorker(SetFromForm(form_, link_, *repeater_, g));
}

void Console::Get0x0009Click(protocol::ListKind kind) {
  if (!repeater_ || link_.WorkerBusy()) return;
  // Over a modem link the equipment ID must be filled in. Without it, a notice is shown and no
  // list worker starts.
  if (form_.Modem_Lnk.Checked() && form_.Eqip_ID.Text().empty()) {
    form_.prompts->Ask(Text(Msg::NoEquipmentId), Text(Msg::CaptionNotice), ui::Buttons::Ok, ui::Icon::Warning);
    return;
  }
  repeater_->StartListWorker(ListFromForm(form_, link_, *repeater_, kind));
}

// ---------------------------------------------------------------------------------------------
// Parameter grids

std::optional<RowDef> Console::DefOf(Grid g, int row) const {
  // With no rowDef hook every row has no definition, and later steps treat the type as -1.
  return hooks.rowDef ? hooks.rowDef(g, row) : std::nullopt;
}

// Runs on whichever thread rebuilds or resets the pages: only the form model is touched.
void Console::EnablePage(Grid g, bool on) {
  auto& f = form_;
  std::vector<ui::Control*> set;
  switch (g) {
    case Grid::EqipInfo: set = {&f.EqInfo_SelAll, &f.EqInfo_SNoAll, &f.RdEqipInfo, &f.WrEqipInfo}; break;
    case Grid::WgInfo: set = {&f.WGInfo_SelAll, &f.WGInfo_SNoAll, &f.RdWGInfo, &f.WrWGInfo}; break;
    case Grid::AlarmInfo:
      set = {&f.AlmInfo_SelAll, &f.AlmInfo_SNoAll, &f.RdAlmInfo, &f.SetAlmInfo, &f.Alm_AllEn, &f.Alm_AllDis};
      break;
    case Grid::RtAlarm: set = {&f.RAlmInfo_SelAll, &f.RAlmInfo_SNoAll, &f.RdRAlmInfo}; break;
    case Grid::SetInfo: set = {&f.SetInfo_SelAll, &f.SetInfo_SNoAll, &f.RdSETInfo, &f.WrSETInfo}; break;
    case Grid::RtInfo: set = {&f.RTInfo_SelAll, &f.RTInfo_SNoAll, &f.RdRTInfo}; break;
  }
  for (ui::Control* c : set) c->SetEnabled(on);
  // The RtInfo page also unticks continuous query and re-applies that state through
  // NoStopQryClick. The box's enabled state changes only under a PC link.
  if (g == Grid::RtInfo) {
    f.NoStopQry.SetChecked(false);
    if (f.PC_Lnk.Checked()) f.NoStopQry.SetEnabled(on);
    NoStopQryClick();
  }
}

void Console::SelectAll(Grid g, bool tick) {
  ui::StringGrid& grid = form_.GridOf(g);
  const int col = ColumnsOf(g).select;
  // Row 0 is the header, so ticking starts at row 1.
  for (int r = 1; r < grid.RowCount(); ++r) grid.SetCell(col, r, tick ? std::string(kTick) : std::string());
}

void Console::AlarmsAll(bool on) {
  ui::StringGrid& grid = form_.Alarm_Info;
  const GridColumns c = ColumnsOf(Grid::AlarmInfo);
  const std::string value(on ? kOn : kOff);
  for (int r = 1; r < grid.RowCount(); ++r) {
    grid.SetCell(c.newSetting, r, value);
    // A row is ticked only where its current value differs from the value being set everywhere.
    // For example, a row already showing kOn is left unticked by AlarmsAll(true).
    grid.SetCell(c.select, r, grid.Cell(c.current, r) != value ? std::string(kTick) : std::string());
    grid.SetCell(c.memo, r, "");
  }
}

bool Console::SelectCell(Grid g, int col, int row) {
  ui::StringGrid& grid = form_.GridOf(g);
  // Editing is switched off on each selection in the editable grids. It is switched back on only
  // for an editable new-setting cell.
  if (g == Grid::EqipInfo || g == Grid::WgInfo || g == Grid::SetInfo) grid.SetEditing(false);
  // Header and out-of-range rows are accepted without any change. The function returns true in
  // every case.
  if (row < 1 || row >= grid.RowCount()) return true;
  const GridColumns c = ColumnsOf(g);
  if (col == c.select) {
    grid.SetCell(col, row, ToggledTick(grid.Cell(col, row)));
  } else if (col == c.newSetting && NewSettingEditable(g, grid.Cell(c.id, row), DefOf(g, row))) {
    grid.SetEditing(true);
  }
  return true;
}

void Console::SetEditText(Grid g, int col, int row, const std::string& text) {
  ui::StringGrid& grid = form_.GridOf(g);
  if (row < 1 || row >= grid.RowCount()) return;
  // The editor's text is the cell's text, as the grid itself would store it.
  grid.SetCell(col, row, text);
  const GridColumns c = ColumnsOf(g);
  if (col != c.newSetting) return;
  const auto def = DefOf(g, row);
  // A row without a definition passes type -1 to the edit rules.
  const int type = def ? def->typeCode : -1;
  EditResult r;
  switch (g) {
    case Grid::EqipInfo: r = EqipInfoEditText(text, type, grid.Cell(c.current, row)); break;
    case Grid::WgInfo: r = WgInfoEditText(text, grid.Cell(c.id, row), type, grid.Cell(c.current, row)); break;
    case Grid::SetInfo: r = SetInfoEditText(text, grid.Cell(c.id, row), grid.Cell(c.unit, row)); break;
    default: return;
  }
  // The rule's result replaces the typed text. The tick is set, cleared or left alone as the rule
  // decides.
  grid.SetCell(col, row, r.cell);
  if (r.tick == EditResult::Ticked) grid.SetCell(c.select, row, std::string(kTick));
  if (r.tick == EditResult::Unticked) grid.SetCell(c.select, row, "");
  if (r.cell != text) {
    // The cell was emptied or cut on the spot; say why, where the pane is left alone.
    const std::string rule =
        FieldRule(g, grid.Cell(c.id, row), type, c.unit >= 0 ? grid.Cell(c.unit, row) : std::string());
    // An emptied cell gives the refused note with the typed text. A shortened cell gives the cut
    // note with both texts. The field's rule is appended when there is one.
    std::string note = r.cell.empty() ? Text(Msg::CellRefused, {text}) : Text(Msg::CellCut, {text, r.cell});
    if (!rule.empty()) note = Text(Msg::FieldTakes, {note, rule});
    Note(note);
  }
}

// The mask depends on the column and on the row's column 0 text.
std::string Console::WG_InfoGetEditMask(int col, int row) { return WgInfoEditMask(col, form_.WG_Info.Cell(0, row)); }

void Console::TickAfterChoice(ui::StringGrid& grid, Grid g, int row) {
  const GridColumns c = ColumnsOf(g);
  const bool differs = grid.Cell(c.newSetting, row) != grid.Cell(c.current, row);
  // A chosen value equal to the current one clears the tick, so unchanged rows are not sent.
  grid.SetCell(c.select, row, differs ? std::string(kTick) : std::string());
}

void Console::DblClick(Grid g, int col, int row) {
  ui::StringGrid& grid = form_.GridOf(g);
  const GridColumns c = ColumnsOf(g);
  switch (DoubleClickAction(g, col, row, grid.RowCount(), grid.Cell(c.id, row), DefOf(g, row))) {
    case DblClickAction::None: break;
    case DblClickAction::CopyCurrent:
      grid.SetCell(c.newSetting, row, grid.Cell(c.current, row));
      grid.SetCell(c.select, row, std::string(kTick));
      break;
    case DblClickAction::CurrentTime:
      grid.SetCell(c.newSetting, row, std::string(kCurrentTime));
      grid.SetCell(c.select, row, std::string(kTick));
      break;
    case DblClickAction::CommModeDialog:
    // Both dialog actions open the same chooser. CreateCmStyleSel picks the item list by which
    // grid owns the row.
    case DblClickAction::SlotRatioDialog: ChooseCommandStyle(g, row); break;
    case DblClickAction::ToggleOnOff:
      grid.SetCell(c.newSetting, row, ToggledOnOff(grid.Cell(c.newSetting, row)));
      TickAfterChoice(grid, g, row);
      break;
  }
}

ui::CellStyle Console::RT_AlarmDrawCell(int col, int row) {
  return AlarmStatusStyle(col, row, form_.RT_Alarm.Cell(col, row));
}

// ---------------------------------------------------------------------------------------------
// Command-style dialog

std::unique_ptr<ui::Tdl_CmStyleSel> Console::CreateCmStyleSel(const ui::StringGrid& owner, const ui::MainForm& form,
                                                              const std::string& title) {
  auto dlg = std::make_unique<ui::Tdl_CmStyleSel>();
  dlg->Dialog.SetCaption(title);
  dlg->RadioGroup1.SetCaption(title);
  dlg->RadioGroup1.ClearItems();
  // WG_Info gets the three link modes. Any other grid gets the eight slot ratios, numbered 0 to 7.
  if (&owner == &form.WG_Info)
    dlg->RadioGroup1.SetItems({"1----SM", "2----PCLink", "3----GPRS"});
  else
    dlg->RadioGroup1.SetItems({OMT_TR("0---下行常开"), "1---1:5(U:D)", "2---2:4", "3---3:3", "4---4:2", "5---5:1",
                               "6---6:0", OMT_TR("7---上行常开")});
  ui::Tdl_CmStyleSel* d = dlg.get();
  // The raw pointer stays valid because the buttons belong to the dialog that `dlg` owns.
  dlg->OKBtn.OnClick.Set([d] { OKBtnClick(*d); });
  dlg->CancelBtn.OnClick.Set([d] { CancelBtnClick(*d); });
  return dlg;
}

int Console::ChoiceOfValue(const std::vector<std::string>& items, const std::string& value) {
  // Items read "1----SM": the value matches by its leading number ("1", "1----SM", " 1").
  const auto number = [](const std::string& s) -> std::optional<int> {
    size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    int n = 0;
    // Digits stop being added once the number reaches 1000. For example, "12345" reads 1, 12, 123,
    // 1234 and then stops at 1234.
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && n < 1000; ++i) n = n * 10 + (s[i] - '0');
    return n;
  };
  const auto wanted = number(value);
  // Text with no leading number, or a number no item carries, selects item 0. For example, "3" on
  // the slot list matches "3---3:3" at index 3.
  if (!wanted) return 0;
  for (size_t i = 0; i < items.size(); ++i)
    if (number(items[i]) == wanted) return static_cast<int>(i);
  return 0;
}

void Console::OKBtnClick(ui::Tdl_CmStyleSel& dlg) { dlg.Dialog.SetModalResult(ui::Form::Ok); }
void Console::CancelBtnClick(ui::Tdl_CmStyleSel& dlg) { dlg.Dialog.SetModalResult(ui::Form::Cancel); }

bool Console::ChooseCommandStyle(Grid g, int row) {
  ui::StringGrid& grid = form_.GridOf(g);
  const GridColumns c = ColumnsOf(g);
  auto dlg = CreateCmStyleSel(grid, form_, grid.Cell(c.name, row));
  // It opens on the value the row holds: the new one typed, else the board's.
  const std::string now =
      grid.Cell(c.newSetting, row).empty() ? grid.Cell(c.current, row) : grid.Cell(c.newSetting, row);
  dlg->RadioGroup1.SetItemIndex(ChoiceOfValue(dlg->RadioGroup1.Items(), now));
  // No window to show it in: nobody can confirm, so nothing changes.
  if (form_.ShowModal) form_.ShowModal(dlg->Dialog);
  if (dlg->Dialog.ModalResult() != ui::Form::Ok) return false;
  // The whole item text, such as "2----PCLink", becomes the new setting. ChoiceOfValue reads it
  // back by its leading number next time.
  grid.SetCell(c.newSetting, row, dlg->RadioGroup1.ItemText());
  TickAfterChoice(grid, g, row);
  return true;
}

}  // namespace omt::console
