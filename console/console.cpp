/*
 * Binds the main form's controls to the console's handlers, sets the form up at start and saves
 * the settings when it goes. The constructor fixes the folders and settings paths, then Wire binds
 * every handler that needs no repeater. AttachRepeater installs the hooks (definition loading, row
 * lookup, pending-report reset), the page enabler, a test-state subscription and the query, set
 * and list buttons, all of which reach the repeater through the stored pointer. FormCreate fills
 * titles and captions, loads definitions through the hook and reads the settings; FormDestroy
 * stops the link, waits for the workers and writes the settings back. Grid edits go through free
 * functions such as ColumnsOf and EqipInfoEditText, whose results are written back into the cells.
 */
#include "console/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "definitions/load.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "protocol/repeater.h"

namespace omt::console {
namespace {

// One page's grid and the texts for its title row, one per column from column 0.
struct GridTitles {
  Grid grid;
  std::vector<std::string> titles;
};

// Built once, on the first call, as a function-local static; every later call returns the same
// vector.
const std::vector<GridTitles>& Titles() {
  static const std::vector<GridTitles> t = {
      {Grid::EqipInfo, {"ParaID", "EquimentInfo.", "CurrentSetting", "NewSetting", "Memo", "Select"}},
      {Grid::WgInfo, {"ParaID", "ManagementInfo.", "CurrentSetting", "NewSetting", "Memo", "Select"}},
      {Grid::AlarmInfo, {"ParaID", "AlarmEnabledInfo.", "CurrentSetting", "NewSetting", "Memo", "Select"}},
      {Grid::RtAlarm, {"ParaID", "Alarm Items", "Alarm Status", "Memo", "Select"}},
      {Grid::SetInfo, {"ParaID", "SettingInfo.", "CurrentSetting", "NewSetting", "Unit", "Memo", "Select"}},
      {Grid::RtInfo, {"ParaID", "StatusInfo.", "Value", "Unit", "Memo", "Select"}},
  };
  return t;
}

}  // namespace

// Without given paths, the platform's default location supplies both the read and the write path.
// Wire runs last, once folders and paths are in place.
Console::Console(ui::MainForm& form, protocol::Link& link, Folders folders, std::optional<SettingsPaths> settings)
    : form_(form), link_(link), logDir_(std::move(folders.log)) {
  SetDataFolders(std::move(folders.data), std::move(folders.work));
  if (settings) {
    settings_ = *settings;
  } else {
    auto where = platform::DefaultSettingsLocation();
    settings_ = {where.readPath, where.writePath};
  }
  Wire();
}

// The receive thread and workers run the switch handler when they close the port; they must be
// over before the handlers' object is. A stopped link ends a worker at its next wait.
Console::~Console() {
  // A subscription exists only if AttachRepeater ran. Removing it first keeps the test-state
  // handler from running while the object is going away.
  if (testStateSub_) link_.Events().Unsubscribe(testStateSub_);
  link_.StopReceiver();
  if (repeater_) repeater_->WaitWorker();
}

void Console::SetDataFolders(std::string data, std::string work) {
  dataDir_ = std::move(data);
  // An empty work folder falls back to the data folder, so both then name the same path.
  workDir_ = work.empty() ? dataDir_ : std::move(work);
  // A repeater already attached gets the new folder at once; one attached later gets it in
  // AttachRepeater.
  if (repeater_) repeater_->SetDataFolder(dataDir_);
}

void Console::AttachRepeater(protocol::Repeater& repeater) {
  protocol::Repeater* r = &repeater;
  r->SetDataFolder(dataDir_);
  // Each load fills fresh stores, so a failed load leaves the repeater's current definitions
  // untouched. The error text is shown in a dialog and false is returned; only a good load
  // replaces the repeater's definitions.
  hooks.loadDefinitions = [this, r](const std::string& menu, const std::string& cache) {
    defs::ParaDefStore store{};
    defs::ValueImage image;
    defs::LoadResult res = defs::LoadDefinitions(dataDir_, workDir_, {menu, cache}, store, image);
    if (!res.ok()) {
      form_.prompts->Ask(res.Text(), form_.Main.Caption(), ui::Buttons::Ok, ui::Icon::Error);
      return false;
    }
    r->SetDefinitions(store);
    return true;
  };
  // Finds the list entry whose grid row matches by scanning the whole list. A row that no entry
  // points to gives nullopt, which SetEditText turns into type -1.
  hooks.rowDef = [r](Grid g, int row) -> std::optional<RowDef> {
    const auto where = std::make_pair(g, row);
    for (size_t i = 0, n = r->ListCount(); i < n; ++i) {
      if (r->RowOf(i) != where) continue;
      const protocol::ValueDesc d = r->Describe(i);
      return RowDef{CodeOf(d.type), r->NoEdit(i), !d.unit.empty(), d.unit};
    }
    return std::nullopt;
  };
  hooks.clearPendingReport = [r] { r->PendingReportAction = ReportAction::None; };
  repeater.SetPageEnabler([this](Grid g, bool on) { EnablePage(g, on); });

  repeater_ = r;
  // Only a RowResult for param::TestState on the SetInfo grid counts, and only while the test-mode
  // button is visible. Value 2 sets the flag and any other value clears it; every other event
  // leaves it as it was.
  testStateSub_ = link_.Events().Subscribe([this](const protocol::Event& e) {
    auto* row = std::get_if<protocol::RowResult>(&e);
    if (row && row->id == param::TestState && row->grid == Grid::SetInfo && form_.bt_FTestMode.Visible())
      boardInTestMode_ = row->number == 2;
  });
  auto& f = form_;
  struct PageButtons {
    Grid grid;
    ui::Button& query;
    ui::Button* set;
  };
  // Six pages get a query button; the two real-time pages have no set button, so their pointer is
  // null and no set handler is bound.
  for (PageButtons b : {PageButtons{Grid::EqipInfo, f.RdEqipInfo, &f.WrEqipInfo},
                        PageButtons{Grid::WgInfo, f.RdWGInfo, &f.WrWGInfo},
                        PageButtons{Grid::AlarmInfo, f.RdAlmInfo, &f.SetAlmInfo},
                        PageButtons{Grid::RtAlarm, f.RdRAlmInfo, nullptr},
                        PageButtons{Grid::SetInfo, f.RdSETInfo, &f.WrSETInfo},
                        PageButtons{Grid::RtInfo, f.RdRTInfo, nullptr}}) {
    Grid g = b.grid;
    // A press while the port is held would be dropped without a word; the status bar says so.
    b.query.OnClick.Set([this, g, &q = b.query] {
      if (!Busy(q.Caption())) QueryClick(g);
    });
    if (b.set)
      b.set->OnClick.Set([this, g, s = b.set] {
        if (!Busy(s->Caption())) SetClick(g);
      });
  }
  // The three list buttons differ only in ListKind: list and values, list only, or values only.
  f.Get0x0009.OnClick.Set([this] {
    if (!Busy(form_.Get0x0009.Caption())) Get0x0009Click(protocol::ListKind::ListAndValues);
  });
  f.bt_0x0009T.OnClick.Set([this] {
    if (!Busy(form_.bt_0x0009T.Caption())) Get0x0009Click(protocol::ListKind::ListOnly);
  });
  f.bt_GetAllD.OnClick.Set([this] {
    if (!Busy(form_.bt_GetAllD.Caption())) Get0x0009Click(protocol::ListKind::ValuesOnly);
  });
  WireLinkHandlers();
}

void Console::QueryClick(Grid g) {
  if (repeater_) repeater_->StartQueryWorker(g);
}

void Console::SetClick(Grid g) {
  if (repeater_) repeater_->StartSetWorker(g);
}

void Console::Get0x0009Click(protocol::ListKind kind) {
  // Refused while a worker holds the link, and in modem mode when the equipment number is empty,
  // which gets a warning box.
  if (!repeater_ || link_.WorkerBusy()) return;
  if (form_.Modem_Lnk.Checked() && form_.Eqip_ID.Text().empty()) {
    form_.prompts->Ask("设备编号未填写！", "提示", ui::Buttons::Ok, ui::Icon::Warning);
    return;
  }
  repeater_->StartListWorker(kind);
}

// Binds only what works without a repeater; the query, set and list buttons are bound in
// AttachRepeater.
void Console::Wire() {
  auto& f = form_;
  f.Main.OnResize.Set([this] { FormResize(); });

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

  // Every grid answers cell selection. Only the three editable pages take typed text, and four
  // pages (all but the two real-time ones) react to a double click.
  for (Grid g : kGrids) {
    ui::StringGrid& grid = form_.GridOf(g);
    grid.OnSelectCell = [this, g](int col, int row) { return SelectCell(g, col, row); };
    if (g == Grid::EqipInfo || g == Grid::WgInfo || g == Grid::SetInfo)
      grid.OnSetEditText = [this, g](int col, int row, const std::string& t) { SetEditText(g, col, row, t); };
    if (g == Grid::EqipInfo || g == Grid::WgInfo || g == Grid::AlarmInfo || g == Grid::SetInfo)
      grid.OnDblClick = [this, g](int col, int row) { DblClick(g, col, row); };
  }
  f.WG_Info.OnGetEditMask = [this](int col, int row) { return WG_InfoGetEditMask(col, row); };
  f.RT_Alarm.OnDrawCell = [this](int col, int row) { return RT_AlarmDrawCell(col, row); };

  f.ComState.OnClick.Set([this] { ComStateClick(); });
  f.ComPort.OnChange.Set([this] { ComPortChange(); });
  f.GetComPort.OnClick.Set([this] { GetComPortClick(); });
  f.nStation.OnExit.Set([this] { nStationExit(); });
  // All seven edits share the same exit handler.
  for (ui::Edit* e : {&f.nNewST, &f.RepairPhone1, &f.RepairPhone2, &f.PrdctSN_1, &f.PrdctStyle, &f.RepPhone,
                      &f.ValidPhone1})
    e->OnExit.Set([this] { nNewSTExit(); });
  f.Eqip_ID.OnExit.Set([this] { Eqip_IDExit(); });
  f.NoStopQry.OnClick.Set([this] { NoStopQryClick(); });
  f.QryRTI_Interv.OnExit.Set([this] { QryRTI_IntervExit(); });

  f.StopComWatch.OnClick.Set([this] { StopComWatchClick(); });
  f.Memo1.OnDblClick.Set([this] { Memo1DblClick(); });
  f.N1.OnClick.Set([this] { N1Click(); });
  f.N2.OnClick.Set([this] { N2Click(); });
  f.N3.OnClick.Set([this] { N3Click(); });
  f.N4.OnClick.Set([this] { N4Click(); });
  f.WrapLines.OnClick.Set([this] { WrapLinesClick(); });
  f.RenewData.OnClick.Set([this] { RenewDataClick(); });
}

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

bool Console::FormCreate() {
  // The steps run in a fixed order: titles and captions, then definitions, then module lists,
  // saved settings, the firmware image reset, the port list and the remembered session. A failed
  // definition load closes the window and returns false before the settings are read.
  auto& f = form_;
  // Titles, English captions, the switch's items and the help text.
  for (auto& t : Titles()) {
    ui::StringGrid& g = form_.GridOf(t.grid);
    for (size_t c = 0; c < t.titles.size(); ++c) g.SetCell(static_cast<int>(c), 0, t.titles[c]);
  }
  struct Caption {
    ui::Control& control;
    const char* text;
  };
  for (Caption c : std::initializer_list<Caption>{
           {f.GroupBox2, "Communication Mode"}, {f.PC_Lnk, "PCLink"}, {f.Modem_Lnk, "Modem(SM)"},
           {f.Label12, "COM"}, {f.GetComPort, "Refresh"}, {f.AutoGetStID, "AutoGet"}, {f.nStation, "StationID"},
           {f.Eqip_ID, "Equip.ID"}, {f.Eq_Phone, "StationTel"}, {f.OMT_EqWG, "OMT-Management/Equip.Info"},
           {f.AlrmInfo_TabSh, "OMT-Alarm"}, {f.SetInfo_TabSh, "OMT-Seting"}, {f.RTInfo_TabSh, "OMT-Status"},
           {f.TabSheet4, "ComPortWatch"}, {f.UseIDTab, "Use CmdIndexTab"}, {f.Get0x0009, "CmdIndex + Para"},
           {f.bt_0x0009T, "Get CmdIndex"}, {f.bt_GetAllD, "Get All Para"}, {f.AutoGetAll, "AutomaticGetAll"},
           {f.sl_SelEqS, "Select EquipStyle:"}, {f.EqInfo_SelAll, "ALL"}, {f.WGInfo_SelAll, "ALL"},
           {f.AlmInfo_SelAll, "ALL"}, {f.RAlmInfo_SelAll, "ALL"}, {f.SetInfo_SelAll, "ALL"},
           {f.RTInfo_SelAll, "ALL"}, {f.EqInfo_SNoAll, "NONE"}, {f.WGInfo_SNoAll, "NONE"},
           {f.AlmInfo_SNoAll, "NONE"}, {f.RAlmInfo_SNoAll, "NONE"}, {f.SetInfo_SNoAll, "NONE"},
           {f.RTInfo_SNoAll, "NONE"}, {f.RdEqipInfo, "GET"}, {f.RdWGInfo, "GET"}, {f.RdAlmInfo, "GET"},
           {f.RdRAlmInfo, "GET"}, {f.RdSETInfo, "GET"}, {f.RdRTInfo, "GET"}, {f.WrEqipInfo, "SET"},
           {f.WrWGInfo, "SET"}, {f.SetAlmInfo, "SET"}, {f.WrSETInfo, "SET"}, {f.Alm_AllEn, "AllEnable"},
           {f.Alm_AllDis, "AllDisable"}, {f.Alarm_ACK, "AlarmAutoReply"}, {f.bt_ClrAllAlrm, "ClearAllAlarm"},
           {f.NoStopQry, "NoStopGet"}, {f.Label24, "Interval(s)"}, {f.TabSheet7, "Message"},
           {f.Modify_BPS, "SerailComPort Bitrate"}, {f.StopComWatch, "StopComWatch"},
           {f.Label25, "AlarmState:"}, {f.Label8, "--NoFault"}, {f.Label13, "--Fault"}})
    c.control.SetCaption(c.text);
  f.ComState.SetItems({"On", "Off"});
  f.Memo1.SetLines({"PCLink: Select correct serial communication port, then press [AutomaticGetAll].",
                    "Hint: Double clicking mouse or pressing right button will clear the text in [Message] window."});

  f.Report_GroupB.SetVisible(false);
  f.rdg_GSMorCDMA.SetVisible(true);

  // Only the first two style texts are replaced, and only when the list already holds at least two
  // items.
  auto styles = f.cb_EqStyle.Items();
  if (styles.size() >= 2) {
    styles[0] = "01 BroadbandRepeater";
    styles[1] = "02 SelectedFreq.Repeater";
    f.cb_EqStyle.SetItems(std::move(styles));
  }

  // With no hook set, loading is skipped and start-up goes on.
  if (hooks.loadDefinitions && !hooks.loadDefinitions("EG_menu.txt", "ECmdIndex")) {
    f.Main.Close();
    return false;
  }

  if (hooks.fillModuleLists) hooks.fillModuleLists();
  f.SelCmd.SetItemIndex(0);
  f.CDMA_Style.SetItemIndex(0);
  f.CDMA_Cmd.SetItemIndex(0);

  // The assistant rows exist from the form's construction on.
  platform::IniFile ini;
  // Settings are read after the assistant rows exist, so ReadSettings can fill them.
  ini.Load(settings_.read);  // a file that is missing or unreadable gives the defaults
  ReadSettings(ini);

  if (hooks.resetFirmwareImages) hooks.resetFirmwareImages();

  f.SelCmd.SetItemIndex(0);
  // Both spin positions start at 20, and the text fields show each position followed by a space,
  // e.g. "20 ".
  f.DnDown1.SetPosition(20);
  f.UpDown1.SetPosition(20);
  f.T485_ADn.SetText(std::to_string(f.DnDown1.Position()) + " ");
  f.T485_AUp.SetText(std::to_string(f.UpDown1.Position()) + " ");
  if (hooks.selCmdChange) hooks.selCmdChange();

  f.TabSheet9.SetTabVisible(false);
  f.PageControl1.SetActivePageIndex(0);
  f.Image3.SetVisible(false);
  f.gb_CalCRC.SetVisible(false);
  for (ui::TabSheet* t : {&f.TabSheet2, &f.TabSheet3, &f.TabSheet5}) t->SetTabVisible(false);
  f.SaveBFile.SetVisible(false);
  f.SaveLenth.SetVisible(false);

  // The extra ports are handed to the link before the port list is built.
  link_.SetExtraPorts(extraPorts_);
  link_.EnumeratePorts();

  // Applies the RenewData box's current state to the loader page's fields.
  RenewDataClick();

  // Start-up ends with no lease held, the link stopped and no report pending, whatever the steps
  // above did.
  link_.EndLease();
  link_.LinkMode = LinkStopped;
  if (hooks.clearPendingReport) hooks.clearPendingReport();

  // nNewST is checked before nStation. A bad nNewST copies lastStation_ into nStation, which the
  // second check then passes. Only a valid nStation updates lastStation_.
  StationCheck(f.nNewST);
  StationCheck(f.nStation);
  // The saved session is restored last, over everything set above.
  if (rememberSession_) RestoreSession();
  return true;
}

bool Console::FormDestroy() {
  // The receiver stops first, so a worker ends at its next step rather than at the end of its
  // read or list time-out, and the port is free at once. No worker may touch the form while
  // the settings are taken from it.
  link_.Shutdown();
  // Loops while any worker runs, giving the whileWorkerEnds hook each turn or else sleeping 10 ms.
  while (link_.Workers().Running()) {
    if (hooks.whileWorkerEnds)
      hooks.whileWorkerEnds();
    else
      platform::SleepMs(10);
  }
  link_.Workers().Wait();
  // A receive thread the worker started just before the stop has ended by now; wait for it
  // before its port goes.
  link_.CloseHandle();

  // A run that only borrowed the settings (a picture, a script) leaves them as they were.
  if (settings_.write.empty()) {
    if (hooks.releaseValueImage) hooks.releaseValueImage();
    return true;
  }
  // Keys of other programs, and ours that this run does not know, stay in the file.
  platform::IniFile ini;
  // Starts from the file being written, so its other keys survive; if it is missing or has no
  // sections, the read file gives the starting contents.
  if (!ini.Load(settings_.write) || ini.SectionNames().empty()) ini.Load(settings_.read);
  WriteSettings(ini);
  // Parent folders are created first. If that or the save fails, the path is reported and false
  // returned, but the value image is still released.
  bool saved = platform::CreateParentFolders(settings_.write) && ini.Save(settings_.write);
  if (!saved) form_.prompts->Tell("Settings not saved: cannot write " + settings_.write, "Message");

  if (hooks.releaseValueImage) hooks.releaseValueImage();
  return saved;
}

void Console::FormResize() {
  // Panel7 takes half the alarm page's height less two pixels; e.g. a 500-pixel page gives 248.
  const int client = form_.AlrmInfo_TabSh.GetBounds().height;
  ui::Bounds b = form_.Panel7.GetBounds();
  b.height = client / 2 - 2;
  form_.Panel7.SetBounds(b);
  KeepShares();
}

// Beyond the design size the window's room is shared out: the left pages keep their share of
// the width beside the message pane (the share the splitter last set), and the first page's
// upper grid its share of the page's height. Neither gets smaller than designed.
void Console::KeepShares() {
  auto& f = form_;
  const int width = f.Main.GetBounds().width;
  ui::Bounds left = f.Panel2.GetBounds();
  if (width > 0 && left.width > 0) {
    // A left width other than the one this function last set means the splitter moved, so that
    // width over the window width last seen becomes the share; e.g. 300 of 1000 gives 0.3.
    if (shareWidth_ > 0 && left.width != shareLeft_) leftShare_ = static_cast<double>(left.width) / shareWidth_;
    const int splitter = f.Splitter1.GetBounds().width;
    // Rounded to the nearest pixel: a share of 0.3 in a 1201-pixel window gives 360.3 + 0.5, so
    // 360.
    int want = static_cast<int>(leftShare_ * width + 0.5);
    // Never so wide that the message pane falls below kMinPaneWidth beside the splitter.
    want = std::min(want, width - splitter - kMinPaneWidth);
    // The lower bound is the smaller of the current and design widths, so a panel already narrower
    // than designed is not forced wider.
    want = std::max(want, std::min(left.width, kDesignLeftWidth));
    if (want != left.width) {
      left.width = want;
      f.Panel2.SetBounds(left);
    }
    shareWidth_ = width;
    shareLeft_ = want;
  }
  const int page = f.OMT_EqWG.GetBounds().height;
  ui::Bounds upper = f.Panel5.GetBounds();
  if (page > 0) {
    // The upper grid grows in proportion to the page against the design height, with integer
    // division rounding down, and never drops below the design height.
    const int want = std::max(kDesignUpperHeight, page * kDesignUpperHeight / kDesignPageHeight);
    if (want != upper.height) {
      upper.height = want;
      f.Panel5.SetBounds(upper);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Parameter grids

std::optional<RowDef> Console::DefOf(Grid g, int row) const {
  // With no repeater attached there is no rowDef hook, so every row counts as having no
  // definition.
  return hooks.rowDef ? hooks.rowDef(g, row) : std::nullopt;
}

// Runs on whichever thread rebuilds or resets the pages: only the form model is touched.
void Console::EnablePage(Grid g, bool on) {
  auto& f = form_;
  std::vector<ui::Control*> set;
  // Each case holds that page's select, query and set buttons; the alarm page also gets its
  // enable-all and disable-all buttons.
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
  // For RtInfo, continuous querying is also unticked and its interval controls refreshed. The
  // checkbox itself follows the enable state only in PC link mode.
  if (g == Grid::RtInfo) {
    f.NoStopQry.SetChecked(false);
    if (f.PC_Lnk.Checked()) f.NoStopQry.SetEnabled(on);
    NoStopQryClick();
  }
}

void Console::SelectAll(Grid g, bool tick) {
  ui::StringGrid& grid = form_.GridOf(g);
  const int col = ColumnsOf(g).select;
  // Row 0 holds the titles, so rows start at 1.
  for (int r = 1; r < grid.RowCount(); ++r) grid.SetCell(col, r, tick ? std::string(kTick) : std::string());
}

void Console::AlarmsAll(bool on) {
  ui::StringGrid& grid = form_.Alarm_Info;
  const GridColumns c = ColumnsOf(Grid::AlarmInfo);
  const std::string value(on ? kOn : kOff);
  for (int r = 1; r < grid.RowCount(); ++r) {
    grid.SetCell(c.newSetting, r, value);
    // A row is ticked only when the new value differs from the current one, so rows already in the
    // chosen state stay unticked.
    grid.SetCell(c.select, r, grid.Cell(c.current, r) != value ? std::string(kTick) : std::string());
    grid.SetCell(c.memo, r, "");
  }
}

bool Console::SelectCell(Grid g, int col, int row) {
  ui::StringGrid& grid = form_.GridOf(g);
  // Editing is switched off on every selection in the editable grids and back on only for a
  // new-setting cell that the row's definition allows.
  if (g == Grid::EqipInfo || g == Grid::WgInfo || g == Grid::SetInfo) grid.SetEditing(false);
  // The title row and rows out of range are accepted without change. The method returns true in
  // every case, so no selection is refused.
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
  // -1 stands for a row with no definition.
  const int type = def ? def->typeCode : -1;
  EditResult r;
  switch (g) {
    case Grid::EqipInfo: r = EqipInfoEditText(text, type, grid.Cell(c.current, row)); break;
    case Grid::WgInfo: r = WgInfoEditText(text, grid.Cell(c.id, row), type, grid.Cell(c.current, row)); break;
    case Grid::SetInfo: r = SetInfoEditText(text, grid.Cell(c.id, row), grid.Cell(c.unit, row)); break;
    // The other grids keep the text as typed and stop here.
    default: return;
  }
  grid.SetCell(col, row, r.cell);
  if (r.tick == EditResult::Ticked) grid.SetCell(c.select, row, std::string(kTick));
  if (r.tick == EditResult::Unticked) grid.SetCell(c.select, row, "");
  // A changed cell means the edit function refused or shortened the text; the note names the
  // field's rule when FieldRule gives one.
  if (r.cell != text) {
    // The cell was emptied or cut on the spot; say why, where the pane is left alone.
    const std::string rule =
        FieldRule(g, grid.Cell(c.id, row), type, c.unit >= 0 ? grid.Cell(c.unit, row) : std::string());
    // E.g. typing "123456" where the result is "1234" gives: "123456" cut to "1234".
    std::string note = r.cell.empty() ? "\"" + text + "\" refused" : "\"" + text + "\" cut to \"" + r.cell + "\"";
    if (!rule.empty()) note += ": this field takes " + rule;
    Note(note);
  }
}

std::string Console::WG_InfoGetEditMask(int col, int row) {
  return WgInfoEditMask(col, form_.WG_Info.Cell(0, row));
}

// Ticks the row only when the chosen new setting differs from the current value.
void Console::TickAfterChoice(ui::StringGrid& grid, Grid g, int row) {
  const GridColumns c = ColumnsOf(g);
  const bool differs = grid.Cell(c.newSetting, row) != grid.Cell(c.current, row);
  grid.SetCell(c.select, row, differs ? std::string(kTick) : std::string());
}

void Console::DblClick(Grid g, int col, int row) {
  ui::StringGrid& grid = form_.GridOf(g);
  const GridColumns c = ColumnsOf(g);
  // The action depends on the page, column, row range, parameter id and row definition, all judged
  // by DoubleClickAction.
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
    // Both dialog actions open the same dialog; CreateCmStyleSel picks its items by which grid
    // owns it.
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
  // The management grid gets the three link modes; every other grid gets the eight ratio items.
  if (&owner == &form.WG_Info)
    dlg->RadioGroup1.SetItems({"1----SM", "2----PCLink", "3----GPRS"});
  else
    dlg->RadioGroup1.SetItems({"0---下行常开", "1---1:5(U:D)", "2---2:4", "3---3:3", "4---4:2", "5---5:1", "6---6:0",
                               "7---上行常开"});
  ui::Tdl_CmStyleSel* d = dlg.get();
  // The handlers keep a raw pointer to the dialog, but they are stored on its own buttons, so they
  // go away with it.
  dlg->OKBtn.OnClick.Set([d] { OKBtnClick(*d); });
  dlg->CancelBtn.OnClick.Set([d] { CancelBtnClick(*d); });
  return dlg;
}

void Console::OKBtnClick(ui::Tdl_CmStyleSel& dlg) { dlg.Dialog.SetModalResult(ui::Form::Ok); }
void Console::CancelBtnClick(ui::Tdl_CmStyleSel& dlg) { dlg.Dialog.SetModalResult(ui::Form::Cancel); }

bool Console::ChooseCommandStyle(Grid g, int row) {
  ui::StringGrid& grid = form_.GridOf(g);
  const GridColumns c = ColumnsOf(g);
  auto dlg = CreateCmStyleSel(grid, form_, grid.Cell(c.name, row));
  // Starts on the first item, so pressing OK without choosing takes item 0's text.
  dlg->RadioGroup1.SetItemIndex(0);
  // No window to show it in: nobody can confirm, so nothing changes.
  if (form_.ShowModal) form_.ShowModal(dlg->Dialog);
  // Without ShowModal set, the result stays at whatever the new dialog holds; any result other
  // than Ok leaves the grid untouched.
  if (dlg->Dialog.ModalResult() != ui::Form::Ok) return false;
  // The chosen item's whole text, e.g. "2----PCLink", becomes the new setting.
  grid.SetCell(c.newSetting, row, dlg->RadioGroup1.ItemText());
  TickAfterChoice(grid, g, row);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Top strip

// Runs on whichever thread opened or closed the port.
void Console::ComStateClick() {
  const int item = form_.ComState.ItemIndex();
  // Item 1 is "Off" and item 0 "On", as FormCreate set the items.
  if (item == 1) {
    if (link_.LinkMode.load() == LinkSms) form_.Memo1.Append("短信Modem流程关闭");
    StopComWatchClick();
  } else if (item == 0) {
    // Opens at 9600 baud with 40 and 500 as the further arguments. Only in modem mode, and only
    // after a good open, are all SMS slots freed and the modem link hook started.
    if (link_.OpenPort(9600, 40, 500) && form_.Modem_Lnk.Checked()) {
      link_.SmsSlots().FreeAll();
      if (hooks.startModemLink) hooks.startModemLink();
    }
  }
}

// Choosing another port only sets the switch to "Off".
void Console::ComPortChange() { form_.ComState.SetItemIndex(1); }

void Console::GetComPortClick() {
  // The port is closed before the list is rebuilt.
  StopComWatchClick();
  link_.EnumeratePorts();
}

void Console::StationCheck(ui::Edit& edit) {
  if (IsEightHexDigits(edit.Text())) {
    if (&edit == &form_.nStation) lastStation_ = edit.Text();
    return;
  }
  // An invalid text in either edit restores nStation, not the edit that was checked, to the last
  // valid station.
  form_.nStation.SetText(lastStation_);
}

void Console::Eqip_IDExit() {
  // A number EquipmentNumberOk rejects is cleared rather than kept.
  if (!EquipmentNumberOk(form_.Eqip_ID.Text())) form_.Eqip_ID.SetText("");
}

void Console::NoStopQryClick() {
  // The interval controls work only when the box is both enabled and ticked, so a disabled box
  // turns them off even if it is still ticked.
  const bool on = form_.NoStopQry.Enabled() && form_.NoStopQry.Checked();
  form_.Label24.SetEnabled(on);
  form_.QryRTI_Interv.SetEnabled(on);
}

// Leaving the field, it shows the interval in use: text that did not read as one gives way.
void Console::QryRTI_IntervExit() { form_.UpDown5.ShowPosition(); }

// ---------------------------------------------------------------------------------------------
// Tools page and message pane

// Runs on whichever thread closed the port (through ComStateClick).
void Console::StopComWatchClick() {
  link_.ClosePort();
  const bool pc = form_.PC_Lnk.Checked();
  // The watch buttons follow the PC link choice; every assistant row's send button is enabled
  // again.
  for (ui::Button* b : {&form_.Com1Watch, &form_.C1BinWatch, &form_.Com2Watch, &form_.Com3Watch}) b->SetEnabled(pc);
  for (auto& row : form_.AssistRows) row->Send.SetEnabled(true);
}

void Console::WrapLinesClick() {
  const bool wrap = !form_.Memo1.WordWrap();
  form_.Memo1.SetWordWrap(wrap);
  form_.WrapLines.SetChecked(wrap);
}

void Console::Memo1DblClick() { form_.Memo1.Clear(); }
void Console::N1Click() { form_.Memo1.SelectAll(); }
void Console::N2Click() { form_.Memo1.CopySelection(); }
void Console::N4Click() { form_.Memo1.Clear(); }

void Console::N3Click() {
  // log.txt in the log folder is overwritten on each save, with lines converted to GBK and ended
  // by CR LF.
  std::ofstream out(std::filesystem::path(logDir_) / "log.txt", std::ios::binary | std::ios::trunc);
  for (auto& line : form_.Memo1.Lines()) out << platform::Utf8ToGbk(line) << "\r\n";
  out.flush();
  // Checked after the flush, so a failed open and a failed write both give the message.
  if (!out) form_.prompts->Tell("Cannot write log.txt", "Message");
}

// ---------------------------------------------------------------------------------------------
// Loader page

void Console::RenewDataClick() {
  const bool on = form_.RenewData.Checked();
  // The RenewData box shows or hides these four controls together.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&form_.Bat_VolMax, &form_.GroupBox3, &form_.GroupBox5,
                                                            &form_.ledt_OpCmps})
    c->SetVisible(on);
}

}  // namespace omt::console
