// The top strip: the link choice, the port and its switch, the station and equipment fields, the
// automatic read, the console timer with the continuous query, the test mode and the models.
#include "console/console.h"
#include "console/texts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>

#include "console/link_view.h"
#include "console/requests.h"
#include "console/texts.h"
#include "definitions/para_list.h"
#include "loader/maintenance.h"
#include "platform/net_address.h"
#include "protocol/repeater.h"

namespace omt::console {

// Each of the seven edits in this list leaves through the same nNewSTExit handler, so changing
// that handler changes the exit check for all of them.
void Console::WireLinkStrip() {
  auto& f = form_;
  f.ComState.OnClick.Set([this] { ComStateClick(); });
  f.ComPort.OnChange.Set([this] { ComPortChange(); });
  f.GetComPort.OnClick.Set([this] { GetComPortClick(); });
  f.nStation.OnExit.Set([this] { nStationExit(); });
  for (ui::Edit* e :
       {&f.nNewST, &f.RepairPhone1, &f.RepairPhone2, &f.PrdctSN_1, &f.PrdctStyle, &f.RepPhone, &f.ValidPhone1})
    e->OnExit.Set([this] { nNewSTExit(); });
  f.Eqip_ID.OnExit.Set([this] { Eqip_IDExit(); });
  f.NoStopQry.OnClick.Set([this] { NoStopQryClick(); });
  f.QryRTI_Interv.OnExit.Set([this] { QryRTI_IntervExit(); });
}

void Console::WireLinkStripButtons() {
  auto& f = form_;
  // Both radio buttons share the handler; it runs once, for the one that became selected.
  f.PC_Lnk.OnClick.Set([this] {
    if (form_.PC_Lnk.Checked()) PC_LnkClick();
  });
  f.Modem_Lnk.OnClick.Set([this] {
    if (form_.Modem_Lnk.Checked()) PC_LnkClick();
  });
  UnlessBusy(f.AutoGetStID, [this] { AutoGetStIDClick(); });
  UnlessBusy(f.AutoGetAll, [this] { AutoGetAllClick(); });
  f.STimer.OnTimer.Set([this] { STimerTimer(); });
  f.TestMode.OnClick.Set([this] { TestModeClick(); });
  f.bt_FTestMode.OnClick.Set([this] { bt_FTestModeClick(); });
  f.cb_EqStyle.OnChange.Set([this] { cb_EqStyleChange(); });
  f.UseIDTab.OnClick.Set([this] { UseIDTabClick(); });
  f.rdg_GSMorCDMA.OnClick.Set([this] { rdg_GSMorCDMAClick(); });
  UnlessBusy(f.Report_2, [this] { ReportClick(2); });
  UnlessBusy(f.Report_3, [this] { ReportClick(3); });
  UnlessBusy(f.Report_4, [this] { ReportClick(4); });
  UnlessBusy(f.Report_5, [this] { ReportClick(5); });
  UnlessBusy(f.bt_ClrAllAlrm, [this] { ReportClick(0); });
}

// Runs on whichever thread opened or closed the port.
void Console::ComStateClick() {
  // Item 0 opens the port and item 1 stops the watch; any other index, such as -1 with nothing
  // chosen, does nothing.
  const int item = form_.ComState.ItemIndex();
  if (item == 1) {
    // The SMS notice goes out first, then StopComWatchClick runs in every link mode.
    if (link_.LinkMode.load() == LinkSms) link_.Pane({Msg::SmsLinkClosed, {}});
    StopComWatchClick();
  } else if (item == 0) {
    // SMS slots are freed and the modem hook runs only when OpenPort succeeded and the modem link
    // is chosen; an unset hook is skipped.
    if (link_.OpenPort(9600, 40, 500) && form_.Modem_Lnk.Checked()) {
      link_.SmsSlots().FreeAll();
      if (hooks.startModemLink) hooks.startModemLink();
    }
  }
}

void Console::ComPortChange() {
  // Picking another port first moves the switch to item 1, the item LinkView's portState also
  // shows for a closed port.
  form_.ComState.SetItemIndex(1);
  RememberPort(form_.ComPort.Text());
}

void Console::OfferPorts() {
  // Extra ports come first in their own order, then recent names not already offered: extra {A, B}
  // with recent {B, C} offers {A, B, C}.
  std::vector<std::string> offered = extraPorts_;
  for (const auto& r : recentPorts_)
    if (std::find(offered.begin(), offered.end(), r) == offered.end()) offered.push_back(r);
  link_.SetExtraPorts(std::move(offered));
}

void Console::RememberPort(const std::string& name) {
  // Only names that ParseNetAddress accepts go further; anything else leaves the recent list and
  // the combo untouched.
  if (!platform::ParseNetAddress(name)) return;
  // Erasing then inserting at the front moves a repeated name to the top instead of listing it
  // twice; the list is then cut to kRecentPorts, losing the oldest.
  recentPorts_.erase(std::remove(recentPorts_.begin(), recentPorts_.end(), name), recentPorts_.end());
  recentPorts_.insert(recentPorts_.begin(), name);
  if (recentPorts_.size() > kRecentPorts) recentPorts_.resize(kRecentPorts);
  OfferPorts();
  auto items = form_.ComPort.Items();
  auto at = std::find(items.begin(), items.end(), name);
  if (at == items.end()) {
    form_.ComPort.AddItem(name);
    // Items() returns a copy, so it is read again after AddItem to find the new name's index.
    items = form_.ComPort.Items();
    at = std::find(items.begin(), items.end(), name);
  }
  form_.ComPort.SetItemIndex(static_cast<int>(at - items.begin()));
}

void Console::GetComPortClick() {
  StopComWatchClick();
  FillPortList(form_, link_);
}

void Console::StationCheck(ui::Edit& edit) {
  // Only text taken from nStation is stored in lastStation_, the value a failed check writes back
  // into nStation.
  if (IsEightHexDigits(edit.Text())) {
    if (&edit == &form_.nStation) lastStation_ = edit.Text();
    return;
  }
  form_.nStation.SetText(lastStation_);
}

void Console::Eqip_IDExit() {
  // A number that EquipmentNumberOk rejects empties the field.
  if (!EquipmentNumberOk(form_.Eqip_ID.Text())) form_.Eqip_ID.SetText("");
}

void Console::NoStopQryClick() {
  // A box that is checked but disabled also greys out the label and the interval.
  const bool on = form_.NoStopQry.Enabled() && form_.NoStopQry.Checked();
  form_.Label24.SetEnabled(on);
  form_.QryRTI_Interv.SetEnabled(on);
}

// Leaving the field, it shows the interval in use: text that did not read as one gives way.
void Console::QryRTI_IntervExit() { form_.UpDown5.ShowPosition(); }

void Console::PC_LnkClick() {
  auto& f = form_;
  StopComWatchClick();
  const bool pc = f.PC_Lnk.Checked();
  // The automatic reads and report buttons work only on the PC link.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&f.AutoGetStID, &f.AutoGetAll, &f.Report_2, &f.Report_3,
                                                            &f.Report_4, &f.Report_5, &f.bt_ClrAllAlrm})
    c->SetEnabled(pc);
  f.cb_RemoteReport.SetEnabled(pc);
  if (f.Modem_Lnk.Checked()) {
    f.TabSheet9.SetTabVisible(false);
    f.NoStopQry.SetEnabled(false);
    f.Label24.SetEnabled(false);
    f.QryRTI_Interv.SetEnabled(false);
    // Each grid counts RowCount() - 1, leaving out row 0 as bt_FTestModeClick also does: six grids
    // of 4, 1, 1, 1, 1, 1 rows give 3.
    int rows = 0;
    for (Grid g : {Grid::EqipInfo, Grid::WgInfo, Grid::AlarmInfo, Grid::RtAlarm, Grid::SetInfo, Grid::RtInfo})
      rows += f.GridOf(g).RowCount() - 1;
    // Pages reset whenever a repeater exists, but the notice goes out only when some rows were
    // counted.
    if (repeater_) repeater_->ResetPages();
    // Emptying pages the operator was reading is said, not done behind their back.
    if (repeater_ && rows > 0) {
      const Message said{Msg::SmsPagesEmptied, {std::to_string(rows)}};
      link_.Pane(said);
      Note(Text(said));
    }
  }
}

void Console::AutoGetStIDClick() {
  const auto r = loader::ReadStation(link_);
  // Only the local board's numbers are the console's own.
  if (r.reading.numbers && form_.ARM_Op.ItemIndex() == 0) {
    form_.nStation.SetText(r.reading.station);
    form_.Eqip_ID.SetText(std::to_string(r.reading.equipment));
  }
}

void Console::AutoGetAllClick() {
  // Without a repeater, or while a link worker runs, the press does nothing, not even the station
  // read.
  if (!repeater_ || link_.WorkerBusy()) return;
  // Whether the board answers its station-number request tells a silent line from a board
  // that does not take our packets; the status bar says which.
  const uint64_t before = link_.BytesRead();
  // On an SMS link the station read is skipped, so autoBoardAnswered_ turns true only if bytes
  // arrive between the two BytesRead calls.
  if (link_.LinkMode.load() != LinkSms) AutoGetStIDClick();
  {
    std::lock_guard lock(statusMu_);
    // The serial one past the current progress and the answered flag are written together under
    // statusMu_, before the list worker starts.
    autoSerial_ = repeater_->Progress().serial + 1;
    autoBoardAnswered_ = link_.BytesRead() > before;
  }
  repeater_->StartListWorker(ListFromForm(form_, link_, *repeater_, protocol::ListKind::ListAndValues));
}

void Console::STimerTimer() {
  link_.FlushTick();
  // A pending report may start AutoGetAllClick from inside this tick.
  if (repeater_) repeater_->ServicePendingReport([this] { AutoGetAllClick(); });
  // The status shows every fifth tick: the countdown runs 5 to 1, and reaching 0 shows it and sets
  // 5 again.
  if (--statusCountdown_ <= 0) {
    statusCountdown_ = 5;
    ShowStatus();
  }
  // A press that waited for a round of continuous query goes before the next round.
  if (RunWaitingPress()) return;
  // A tick spent on a waiting press returns above, so the query countdown does not fall on that
  // tick.
  if (--queryCountdown_ > 0) return;
  // With the query on, the next round waits Position() × 50 ticks, so position 3 gives 150; with
  // it off the check comes back every 20 ticks.
  if (form_.NoStopQry.Enabled() && form_.NoStopQry.Checked()) {
    // The up-down holds the interval in use: typed text moves it only when it reads as 1 to 12.
    queryCountdown_ = form_.UpDown5.Position() * 50;
    if (repeater_) {
      std::lock_guard lock(statusMu_);
      roundSerial_ = repeater_->Progress().serial + 1;
    }
    QueryClick(Grid::RtInfo);
  } else {
    queryCountdown_ = 20;
  }
}

void Console::TestModeClick() {
  auto& f = form_;
  // Test mode is ignored on the modem link.
  if (f.Modem_Lnk.Checked()) return;
  if (f.TestMode.Checked()) {
    f.bt_FTestMode.SetVisible(true);
    f.bt_FTestMode.SetEnabled(false);
  } else {
    f.bt_FTestMode.SetVisible(false);
  }
  // Without the ID table a model list must exist: the model is reloaded when it does, and nothing
  // else runs when it is empty; with the ID table the automatic read always follows.
  if (!f.UseIDTab.Checked()) {
    if (repeater_ && repeater_->ListCount() > 0) cb_EqStyleChange();
    if (!repeater_ || repeater_->ListCount() == 0) return;
  }
  AutoGetAllClick();
}

void Console::bt_FTestModeClick() {
  auto& g = form_.SET_Info;
  for (int r = 1; r < g.RowCount(); ++r) {
    // Only the first data row from row 1 whose id cell is TestState is written and sent through
    // SetClick; with no such row the press does nothing.
    if (!CellIs(g.Cell(ColumnsOf(Grid::SetInfo).id, r), param::TestState)) continue;
    // The button offers to enter test mode unless the board said it is in it.
    g.SetCell(3, r, boardInTestMode_.load() ? "1" : "2");
    g.SetCell(6, r, "√");
    SetClick(Grid::SetInfo);
    return;
  }
}

bool Console::cb_EqStyleChange() {
  auto& f = form_;
  const std::string item = f.cb_EqStyle.ItemText();
  // Only an item whose text starts with a digit is loaded as a model; with none chosen or no
  // repeater the call returns false.
  if (item.empty() || !std::isdigit(static_cast<unsigned char>(item[0])) || !repeater_) return false;
  const std::string file = defs::ModelFile(item);
  std::string error;
  Message warning;
  int line = 0;
  const bool loaded =
      repeater_->LoadModelTable(dataDir_ + "/" + file, TargetFromForm(form_, link_), &error, &line, &warning);
  // A loader warning reaches the pane whether or not the table loaded.
  if (warning.key != Msg::None) link_.Pane(warning);
  if (loaded) {
    f.AutoGetAll.SetEnabled(f.PC_Lnk.Checked());
    const std::string before = f.Eqip_ID.Text();
    // std::atoi reads the item's leading digits, so an item "12 x" asks for the default of model
    // 12.
    const std::string number = defs::DefaultEquipmentNumber(std::atoi(item.c_str()));
    f.Eqip_ID.SetText(number);
    // The model's default replaces what was typed: the operator hears of it.
    if (before != number) {
      const Message said = before.empty() ? Message{Msg::EquipIdDefault, {number, item}}
                                          : Message{Msg::EquipIdDefaultWas, {number, item, before}};
      link_.Pane(said);
      Note(Text(said));
    }
    return true;
  }
  link_.Pane({Msg::MenuFileOpenFailed, {file}});
  // The failing line is added only when the loader set one above 0.
  if (line > 0) link_.Pane({Msg::MenuFileErrorLine, {std::to_string(line)}});
  return false;
}

bool Console::ChooseModel(std::string_view item) {
  const auto items = form_.cb_EqStyle.Items();
  const auto at = std::find(items.begin(), items.end(), item);
  // Text that is not exactly one of the items returns false with the form untouched.
  if (at == items.end()) return false;
  // UseIDTab is cleared first because UseIDTabClick enables cb_EqStyle only when the ID table is
  // off.
  form_.UseIDTab.SetChecked(false);
  form_.cb_EqStyle.SetItemIndex(static_cast<int>(at - items.begin()));
  return cb_EqStyleChange();
}

void Console::UseIDTabClick() {
  auto& f = form_;
  if (repeater_) repeater_->ResetPages();
  if (f.UseIDTab.Checked()) {
    f.Get0x0009.SetEnabled(true);
    f.bt_0x0009T.SetEnabled(true);
    f.sl_SelEqS.SetEnabled(false);
    f.cb_EqStyle.SetEnabled(false);
    f.cb_EqStyle.SetItemIndex(-1);
    f.AutoGetAll.SetEnabled(f.PC_Lnk.Checked());
  } else {
    f.Get0x0009.SetEnabled(false);
    f.bt_0x0009T.SetEnabled(false);
    f.bt_GetAllD.SetEnabled(false);
    // Automatic read stays off until cb_EqStyleChange loads a model and enables it again.
    f.AutoGetAll.SetEnabled(false);
    f.sl_SelEqS.SetEnabled(true);
    f.cb_EqStyle.SetEnabled(true);
  }
}

void Console::rdg_GSMorCDMAClick() {
  // Index 1 picks the CDMA pair of definition files; any other index picks the GSM pair.
  const bool cdma = form_.rdg_GSMorCDMA.ItemIndex() == 1;
  if (hooks.loadDefinitions &&
      !hooks.loadDefinitions(cdma ? "EC_menu.txt" : "EG_menu.txt", cdma ? "ECCmdIndex" : "ECmdIndex")) {
    // When the definitions fail to load the main window closes and nothing else runs; with no hook
    // the step is skipped.
    form_.Main.Close();
    return;
  }
  UseIDTabClick();
  form_.cb_EqStyle.SetItemIndex(-1);
}

void Console::ReportClick(int type) {
  // Type 0 comes from the clear-all-alarms button and 2 to 5 from the report buttons; only a
  // refusal from the repeater brings the prompt, and with no repeater nothing happens.
  if (repeater_ && !repeater_->ReportClick(type, form_.cb_RemoteReport.Checked(), TargetForWork(form_, link_)))
    form_.prompts->Ask(Text(Msg::StationIdError), "Message", ui::Buttons::Ok, ui::Icon::Error);
}

}  // namespace omt::console
