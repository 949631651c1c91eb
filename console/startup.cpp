// Start-up and shut-down: the console over its link and repeater layer, the wiring of the form,
// the start-up sequence and the shut-down order.
#include "console/console.h"
#include "console/grid_view.h"
#include "console/link_view.h"
#include "console/texts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "definitions/load.h"
#include "definitions/para_list.h"
#include "modem/modem_link.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "protocol/repeater.h"

namespace omt::console {

namespace {

struct GridTitles {
  Grid grid;
  std::vector<std::string> titles;
};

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

Console::Console(ui::MainForm& form, protocol::Link& link, Folders folders, std::optional<SettingsPaths> settings)
    : form_(form), link_(link), logDir_(std::move(folders.log)) {
  SetDataFolders(std::move(folders.data), std::move(folders.work));
  if (settings) {
    settings_ = *settings;
  } else {
    auto where = platform::DefaultSettingsLocation();
    settings_ = {where.readPath, where.writePath};
  }
  hooks.startModemLink = [this] { StartModemLink(); };
  linkView_ = std::make_unique<LinkView>(form_, link_);
  Wire();
}

// The receive thread and workers run the switch handler when they close the port; they must be
// over before the handlers' object is. A stopped link ends a worker at its next wait.
Console::~Console() {
  if (testStateSub_) link_.Events().Unsubscribe(testStateSub_);
  link_.StopReceiver();
  modemLink_.reset();
  if (repeater_) repeater_->WaitWorker();
}

void Console::SetDataFolders(std::string data, std::string work) {
  dataDir_ = std::move(data);
  workDir_ = work.empty() ? dataDir_ : std::move(work);
  if (repeater_) repeater_->SetDataFolder(dataDir_);
}

void Console::AttachRepeater(protocol::Repeater& repeater) {
  protocol::Repeater* r = &repeater;
  r->SetDataFolder(dataDir_);
  hooks.loadDefinitions = [this, r](const std::string& menu, const std::string& cache) {
    defs::ParaDefStore store{};
    defs::ValueImage image;
    defs::LoadResult res = defs::LoadDefinitions(dataDir_, workDir_, {menu, cache}, store, image);
    if (res.warning.key != Msg::None) link_.Pane(res.warning);
    if (!res.ok()) {
      form_.prompts->Ask(LoadFailureText(res), form_.Main.Caption(), ui::Buttons::Ok, ui::Icon::Error);
      return false;
    }
    r->SetDefinitions(store);
    return true;
  };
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
  gridView_ =
      std::make_unique<GridView>(form_, repeater, link_.Events(), [this](Grid g, bool on) { EnablePage(g, on); });

  repeater_ = r;
  testStateSub_ = link_.Events().Subscribe([this](const protocol::Event& e) {
    auto* row = std::get_if<protocol::RowResult>(&e);
    if (row && row->id == param::TestState && row->grid == Grid::SetInfo && form_.bt_FTestMode.Visible())
      boardInTestMode_ = row->number == 2;
  });
  WirePageButtons();
  WireLinkStripButtons();
  WireToolButtons();
}

void Console::Wire() {
  form_.Main.OnResize.Set([this] { FormResize(); });
  WirePages();
  WireLinkStrip();
  WireTools();
  WireLoaderPage();
  WireModulePages();
}

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

bool Console::FormCreate() {
  platform::IniFile ini;
  ini.Load(settings_.read);  // what could not be read is said once the pane is there
  return FormCreate(ini);
}

bool Console::FormCreate(const platform::IniFile& settings) {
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
  for (Caption c : std::initializer_list<Caption>{{f.GroupBox2, "Communication Mode"},
                                                  {f.PC_Lnk, "PCLink"},
                                                  {f.Modem_Lnk, "Modem(SM)"},
                                                  {f.Label12, "COM"},
                                                  {f.GetComPort, "Refresh"},
                                                  {f.AutoGetStID, "AutoGet"},
                                                  {f.nStation, "StationID"},
                                                  {f.Eqip_ID, "Equip.ID"},
                                                  {f.Eq_Phone, "StationTel"},
                                                  {f.OMT_EqWG, "OMT-Management/Equip.Info"},
                                                  {f.AlrmInfo_TabSh, "OMT-Alarm"},
                                                  {f.SetInfo_TabSh, "OMT-Seting"},
                                                  {f.RTInfo_TabSh, "OMT-Status"},
                                                  {f.TabSheet4, "ComPortWatch"},
                                                  {f.UseIDTab, "Use CmdIndexTab"},
                                                  {f.Get0x0009, "CmdIndex + Para"},
                                                  {f.bt_0x0009T, "Get CmdIndex"},
                                                  {f.bt_GetAllD, "Get All Para"},
                                                  {f.AutoGetAll, "AutomaticGetAll"},
                                                  {f.sl_SelEqS, "Select EquipStyle:"},
                                                  {f.EqInfo_SelAll, "ALL"},
                                                  {f.WGInfo_SelAll, "ALL"},
                                                  {f.AlmInfo_SelAll, "ALL"},
                                                  {f.RAlmInfo_SelAll, "ALL"},
                                                  {f.SetInfo_SelAll, "ALL"},
                                                  {f.RTInfo_SelAll, "ALL"},
                                                  {f.EqInfo_SNoAll, "NONE"},
                                                  {f.WGInfo_SNoAll, "NONE"},
                                                  {f.AlmInfo_SNoAll, "NONE"},
                                                  {f.RAlmInfo_SNoAll, "NONE"},
                                                  {f.SetInfo_SNoAll, "NONE"},
                                                  {f.RTInfo_SNoAll, "NONE"},
                                                  {f.RdEqipInfo, "GET"},
                                                  {f.RdWGInfo, "GET"},
                                                  {f.RdAlmInfo, "GET"},
                                                  {f.RdRAlmInfo, "GET"},
                                                  {f.RdSETInfo, "GET"},
                                                  {f.RdRTInfo, "GET"},
                                                  {f.WrEqipInfo, "SET"},
                                                  {f.WrWGInfo, "SET"},
                                                  {f.SetAlmInfo, "SET"},
                                                  {f.WrSETInfo, "SET"},
                                                  {f.Alm_AllEn, "AllEnable"},
                                                  {f.Alm_AllDis, "AllDisable"},
                                                  {f.Alarm_ACK, "AlarmAutoReply"},
                                                  {f.bt_ClrAllAlrm, "ClearAllAlarm"},
                                                  {f.NoStopQry, "NoStopGet"},
                                                  {f.Label24, "Interval(s)"},
                                                  {f.TabSheet7, "Message"},
                                                  {f.Modify_BPS, "SerailComPort Bitrate"},
                                                  {f.StopComWatch, "StopComWatch"},
                                                  {f.Label25, "AlarmState:"},
                                                  {f.Label8, "--NoFault"},
                                                  {f.Label13, "--Fault"}})
    c.control.SetCaption(c.text);
  f.ComState.SetItems({"On", "Off"});
  f.Memo1.SetLines({PaneText(Msg::PaneWelcome), PaneText(Msg::PaneWelcomeHint)});

  f.Report_GroupB.SetVisible(false);
  f.rdg_GSMorCDMA.SetVisible(true);

  // The models as the definitions list them (the first two under their English names).
  const auto models = defs::ModelItems();
  f.cb_EqStyle.SetItems(std::vector<std::string>(models.begin(), models.end()));

  if (hooks.loadDefinitions && !hooks.loadDefinitions("EG_menu.txt", "ECmdIndex")) {
    f.Main.Close();
    return false;
  }

  if (hooks.fillModuleLists) hooks.fillModuleLists();
  f.SelCmd.SetItemIndex(0);
  f.CDMA_Style.SetItemIndex(0);
  f.CDMA_Cmd.SetItemIndex(0);

  // The assistant rows exist from the form's construction on.
  // A file that is missing gives the defaults; one that is there but unreadable (a FIFO, a
  // folder) is named, so the operator knows why the set-up is not the saved one.
  if (!settings.LoadError().empty()) link_.Pane({Msg::SettingsNotRead, {settings_.read, settings.LoadError()}});
  ReadSettings(settings);

  if (hooks.resetFirmwareImages) hooks.resetFirmwareImages();

  f.SelCmd.SetItemIndex(0);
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
  ShowModulePages();

  OfferPorts();
  FillPortList(form_, link_);

  RenewDataClick();

  link_.EndLease();
  link_.LinkMode = LinkStopped;
  if (hooks.clearPendingReport) hooks.clearPendingReport();

  StationCheck(f.nNewST);
  StationCheck(f.nStation);
  if (rememberSession_) RestoreSession();
  return true;
}

bool Console::FormDestroy() {
  // The receiver stops first, so a worker ends at its next step rather than at the end of its
  // read or list time-out, and the port is free at once. No worker may touch the form while
  // the settings are taken from it. A download stops at its next exchange.
  downloadCancel_ = true;
  link_.Shutdown();
  CancelModuleWorker();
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
  if (!ini.Load(settings_.write) || ini.SectionNames().empty()) ini.Load(settings_.read);
  WriteSettings(ini);
  platform::WriteResult written;
  if (platform::CreateParentFolders(settings_.write))
    written = platform::WriteFileAtomically(settings_.write, ini.Bytes());
  else
    written.error = Text(Msg::SettingsFolderNotMade);
  const bool saved = written.ok;
  if (!saved)
    form_.prompts->Tell(Text(Msg::SettingsNotSaved, {settings_.write, written.error}), Text(Msg::CaptionMessage));

  if (hooks.releaseValueImage) hooks.releaseValueImage();
  return saved;
}

}  // namespace omt::console
