#pragma once
// The main window's handlers over the form model: start-up and shut-down with the settings
// file, the parameter grids' rules and buttons, the connect switch and number fields, the
// message pane and the command-style dialog. Everything runs on the GUI thread except where a
// handler says otherwise.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/grid_rules.h"
#include "console/model/main_form.h"
#include "loader/arm_download.h"
#include "loader/arm_page.h"
#include "loader/image_writers.h"
#include "loader/maintenance.h"
#include "modules/codec/frames.h"
#include "modules/codec/requests.h"
#include "platform/ini.h"
#include "protocol/link.h"

namespace omt::modem {
class ModemLink;
}

namespace omt::protocol {
class Repeater;
enum class ListKind;
}  // namespace omt::protocol

namespace omt::console {

class LinkView;
class GridView;
class ToolView;

// Parts of start-up and shut-down that other layers provide once they exist. Each is optional;
// a missing one is skipped.
struct Hooks {
  // Loads the definitions of a repeater family. False: they could not be loaded, the loader has
  // told the operator why, and the program must end.
  std::function<bool(const std::string& menuFile, const std::string& cacheFile)> loadDefinitions;
  std::function<void()> fillModuleLists;      // module and command combo boxes
  std::function<void()> resetFirmwareImages;  // both loaders back to "no image loaded"
  std::function<void()> selCmdChange;         // the module command box's change handler
  std::function<void()> releaseValueImage;    // at shut-down
  // The definition of the parameter shown in a grid row, once rows are built from the list.
  std::function<std::optional<RowDef>(Grid grid, int row)> rowDef;
  // Connecting with the SMS link selected: the modem thread takes the port.
  std::function<void()> startModemLink;
  // Cleared at start-up together with the link's flags.
  std::function<void()> clearPendingReport;
  // Run again and again while shut-down waits for a worker to end (the window keeps taking
  // the questions a worker may still ask); without it shut-down sleeps between looks.
  std::function<void()> whileWorkerEnds;
};

// The settings file start-up reads and the one shut-down writes (the same unless the program's
// folder cannot be written).
struct SettingsPaths {
  std::string read;
  std::string write;
};

// Where the console's files are. The programs decide once at start (see platform/data_folder.h)
// and hand them in; nothing is taken from the working directory unless a caller passes it.
struct Folders {
  std::string data;  // menu files, model tables, the test-mode table
  std::string work;  // the definition cache and listing; the data folder when empty
  std::string log;   // where the pane's menu saves "log.txt"
};

// Handlers run on worker and receive threads too (the connect switch), so the console must
// outlive any worker it starts; its destructor stops the receive thread.
class Console {
 public:
  // `settings` empty: beside the program, or in the user's configuration folder.
  Console(ui::MainForm& form, protocol::Link& link, Folders folders,
          std::optional<SettingsPaths> settings = std::nullopt);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Hooks hooks;

  // Whether start-up brings back what the operator left last time (window size and place,
  // splitter, column widths, family, port, model, line wrap) and shut-down keeps it. On unless
  // cleared before FormCreate; a front end that only borrows the window's settings clears it.
  void SetRememberSession(bool on) { rememberSession_ = on; }

  // Changes the data and work folders (see Folders); takes effect at the next load.
  void SetDataFolders(std::string data, std::string work);
  const std::string& DataFolder() const { return dataDir_; }

  // Takes definitions, the active list and the pending report from the repeater layer: loads
  // the definitions into it at start-up, enables the pages it fills, and reads the rows'
  // definitions from its list. Hooks set afterwards still take precedence.
  void AttachRepeater(protocol::Repeater& repeater);

  // --- Start-up and shut-down ---
  // Runs the start-up sequence. False: the definitions could not be loaded; the main window
  // has been asked to close and the program ends.
  bool FormCreate();
  // The same from settings already read (FormCreate reads the file and comes here).
  bool FormCreate(const platform::IniFile& settings);
  // Shut-down: stops the receive thread, waits for a running worker (which the stop ends at its
  // next step), closes the port, then writes the settings. False when the settings file could
  // not be written (the operator was told).
  bool FormDestroy();
  void FormResize();

  // --- Parameter grids ---
  void EnablePage(Grid g, bool on);
  void SelectAll(Grid g, bool tick);
  void EqInfo_SelAllClick() { SelectAll(Grid::EqipInfo, true); }
  void EqInfo_SNoAllClick() { SelectAll(Grid::EqipInfo, false); }
  void WGInfo_SelAllClick() { SelectAll(Grid::WgInfo, true); }
  void WGInfo_SNoAllClick() { SelectAll(Grid::WgInfo, false); }
  void AlmInfo_SelAllClick() { SelectAll(Grid::AlarmInfo, true); }
  void AlmInfo_SNoAllClick() { SelectAll(Grid::AlarmInfo, false); }
  void RAlmInfo_SelAllClick() { SelectAll(Grid::RtAlarm, true); }
  void RAlmInfo_SNoAllClick() { SelectAll(Grid::RtAlarm, false); }
  void SetInfo_SelAllClick() { SelectAll(Grid::SetInfo, true); }
  void SetInfo_SNoAllClick() { SelectAll(Grid::SetInfo, false); }
  void RTInfo_SelAllClick() { SelectAll(Grid::RtInfo, true); }
  void RTInfo_SNoAllClick() { SelectAll(Grid::RtInfo, false); }
  void Alm_AllEnClick() { AlarmsAll(true); }
  void Alm_AllDisClick() { AlarmsAll(false); }

  // Cell selection: returns whether the selection may move (always).
  bool SelectCell(Grid g, int col, int row);
  void SetEditText(Grid g, int col, int row, const std::string& text);
  std::string WG_InfoGetEditMask(int col, int row);
  void DblClick(Grid g, int col, int row);
  ui::CellStyle RT_AlarmDrawCell(int col, int row);

  // --- Page buttons (with a repeater attached) ---
  void QueryClick(Grid g);  // RdEqipInfoClick ... RdRTInfoClick
  void SetClick(Grid g);    // WrEqipInfoClick, WrWGInfoClick, SetAlmInfoClick, WrSETInfoClick
  // Get0x0009, bt_0x0009T, bt_GetAllD.
  void Get0x0009Click(protocol::ListKind kind);

  // --- Link, station, automatic read, timer, test mode, models (with a repeater attached) ---
  void PC_LnkClick();
  void AutoGetStIDClick();
  void AutoGetAllClick();
  void STimerTimer();
  void TestModeClick();
  void bt_FTestModeClick();
  // True when the chosen model's table loaded (false also when nothing is chosen).
  bool cb_EqStyleChange();
  // Ours: the parameter list from a model's table instead of the repeater, as an operator picks
  // it (the picker's item `item` of defs::ModelItems); false when the table did not load.
  bool ChooseModel(std::string_view item);
  void UseIDTabClick();
  void rdg_GSMorCDMAClick();
  // Report_2..Report_5 (2..5) and bt_ClrAllAlrm (0).
  void ReportClick(int type);

  // --- Serial watch, assistant rows, checksum, packet number ---
  void Com1WatchClick() { WatchClick(0); }
  void C1BinWatchClick() { WatchClick(1); }
  void Com2WatchClick() { WatchClick(2); }
  void Com3WatchClick() { WatchClick(3); }
  void AssistSendClick(int row);
  void Button1Click();
  void bt_RsetPkIDClick();
  // Bytes of a hexadecimal text ("7e 01 a5"); nullopt when it breaks the rule.
  static std::optional<std::vector<uint8_t>> HexBytes(const std::string& text);

  // --- Command-style dialog ---
  // Opens the dialog for the new-setting cell of `row` (WG_Info: communication mode, SET_Info:
  // slot ratio). True when the operator confirmed.
  bool ChooseCommandStyle(Grid g, int row);
  static std::unique_ptr<ui::Tdl_CmStyleSel> CreateCmStyleSel(const ui::StringGrid& owner, const ui::MainForm& form,
                                                              const std::string& title);
  // The item the dialog opens on for a cell's value: the one with the same leading number; the
  // first when none has it.
  static int ChoiceOfValue(const std::vector<std::string>& items, const std::string& value);
  static void OKBtnClick(ui::Tdl_CmStyleSel& dlg);
  static void CancelBtnClick(ui::Tdl_CmStyleSel& dlg);

  // --- Top strip ---
  void ComStateClick();
  void ComPortChange();
  void GetComPortClick();
  // Typed network addresses, the last used first, stay in the port list across refreshes and runs.
  void RememberPort(const std::string& name);
  void OfferPorts();
  static constexpr size_t kRecentPorts = 4;
  void nStationExit() { StationCheck(form_.nStation); }
  void nNewSTExit() { StationCheck(form_.nNewST); }
  void Eqip_IDExit();
  void NoStopQryClick();
  void QryRTI_IntervExit();
  void StationCheck(ui::Edit& edit);
  std::string LastStation() const { return lastStation_; }

  // --- SMS link ---
  // Starts the modem thread ("On" with Modem_Lnk chosen); refused while it runs.
  void StartModemLink();
  // The modem thread runs (setting the modem up, or sending and receiving).
  bool ModemLinkActive() const;
  // The modem answered its set-up: packets now leave as short messages.
  bool ModemLinkReady() const;

  // --- Tools page and message pane ---
  void StopComWatchClick();
  void Memo1DblClick();
  void N1Click();
  void N2Click();
  void N3Click();
  void N4Click();
  void WrapLinesClick();  // ours: the pane's lines wrap, or run on as the form has them
  // Ours: which lines the pane shows, their times, and taking back the last clear.
  void PaneShowClick(ui::Memo::Shown shown);
  void PaneTimesClick();
  void UndoClearClick();

  // --- Loader page ---
  void RenewDataClick();
  void OpenFClick();
  // The open sequence once a file is chosen (the dialog's part done): the pane line, the listing
  // in mm_ArmPrgrm, the fields. False when the file gave no usable image.
  bool OpenImage(const std::string& path);
  void CheckedFieldExit(loader::CheckedField field);  // ledt_FactoryIDExit ... ledt_OpCmpsExit
  void SaveBFileClick();
  void StDloadClick();
  void ProcQuitClick();
  loader::ClockResult AdjTimeClick();
  loader::RunTimeResult TotalRTimeClick();
  // The page's values as the download reads them.
  loader::DownloadPage DownloadPageValues() const;
  // The download on the calling thread over the selected port, with the window's hooks unless
  // others are given (the port's and the cancel flag are always the console's).
  loader::DownloadOutcome DownloadWorker(const loader::DownloadPage& page,
                                         std::optional<loader::DownloadHooks> hooks = std::nullopt);
  loader::FirmwareImage& ArmImage() { return *armImage_; }
  const loader::BootConstants& BootLoaderConstants() const { return bootConstants_; }
  const std::string& SaveFile() const { return saveFile_; }
  bool InheritEquipmentNumber() const { return inheritEid_.load(); }
  std::string M485Dir() const { return m485Dir_; }
  std::string ArmDir() const { return armDir_; }

  // --- Module pages (console/modules_page.cpp) ---
  void SelCmdChange();
  void CDMA_CmdChange();
  void IsUserAClick();
  void IsUserA1Click();
  void T485_CRdClick();  // "读取" on the test page
  void T485_SetClick();  // "设置" (M485_Set)
  void RstM485Click();   // "复位"
  void CMDA_RdClick();
  void CMDA_SetClick();
  void OpenF2Click();
  void M485_DloadClick();
  void RdPrgDataClick();
  // Reads a program file into the download page's image, with the pane line of its outcome.
  // Returns why the file could not be read ("not a regular file"), empty once it was read.
  std::string LoadModuleProgram(const std::string& path);
  bool ModuleProgramLoaded() const;
  // The tools as a program drives them, with a request built from its arguments instead of a
  // page: one request of the test or CDMA page (none: the page had nothing to send, and the port
  // is only opened and closed), the program download, and the read-back writing to `path`.
  void RunModulePage(const std::optional<modules::PageRequest>& request);
  void DownloadModuleProgram(const modules::FrameAddress& address);
  void ReadModuleFlash(const std::string& path, const modules::FrameAddress& address);
  // The read-back worker writing to `path` ("PData.bin" in the work folder from the page).
  void ReadModuleFlash(const std::string& path);
  // What the last module operation did, for omtctl; a worker's once it has ended.
  struct ModuleResult {
    bool opened = false;   // the port was taken and opened
    bool written = false;  // the request went out
    std::vector<uint8_t> request, reply;
    std::string line;  // the pane's result line, empty when none was shown
    int outcome = -1;  // download or read-back: modules::DownloadOutcome / ReadBackOutcome
  };
  ModuleResult LastModuleResult() const;
  bool ModulePagesShown() const { return modulePages_; }
  // Shows the factory page with the module tabs (or hides them again), as the settings key does
  // at start-up; shut-down keeps the choice.
  void ShowModuleTabs(bool on);

  const SettingsPaths& Settings() const { return settings_; }
  // The session log's settings as start-up read them (ours).
  struct LogSettings {
    bool on = true;
    int capMb = 50;
  };
  static constexpr int kMaxLogCapMb = 100000;
  LogSettings LogSetup() const { return logSetup_; }

  // --- Status bar (ours: the form leaves it empty) ---
  // Brings the status bar up to date with the latest transaction; the console timer calls it.
  void ShowStatus();
  // The window's language was switched: the status bar is worded again at the next tick.
  void LanguageChanged();
  // A note in the last panel (busy buttons, refused values, where nothing answers).
  void Note(const std::string& text);
  // True, with a note, when a worker or an exchange holds the port: `what` was not started.
  bool Busy(const std::string& what);
  // Wires a button that needs the port: a press while it is held says "busy" instead.
  void UnlessBusy(ui::Button& b, std::function<void()> f);
  // An outcome of the operator's (a file saved, compared, applied, a download): the note panel
  // and the history a click on the bar shows.
  void Report(const std::string& text);
  // Runs `f` now when the port is free; while a round of continuous query holds it, after that
  // round (the bar says it waits); while other work holds it, not at all ("Busy").
  void WhenFree(const std::string& what, std::function<void()> f);
  void WhenFree(ui::Button& b, std::function<void()> f);
  // True, with the "Busy" note, when work a press cannot wait for holds the port.
  bool Refuses(const std::string& what);
  // Presses waiting for the port; the console timer runs the first once the port is free.
  size_t WaitingPresses() const;
  bool RunWaitingPress();

 private:
  // Each page or concern wires its own controls; those that need the repeater layer once it is
  // attached.
  void Wire();
  void WirePages();
  void WireLinkStrip();
  void WireTools();
  void WireLoaderPage();
  void WireModulePages();
  void ShowModulePages();
  void ModulePageRequest(bool cdma, modules::PageRequest::Op op);
  bool ModuleDownloadRefused();
  void StartModuleDownload(const modules::FrameAddress& address);
  void StartModuleWorker(protocol::WorkerKind kind, std::function<int(platform::BytePort&)> body);
  void CancelModuleWorker();
  void WirePageButtons();
  void WireLinkStripButtons();
  void WireToolButtons();
  void WatchClick(int which);
  void EnableSendButtons(bool on);
  void AlarmsAll(bool on);
  std::optional<RowDef> DefOf(Grid g, int row) const;
  void TickAfterChoice(ui::StringGrid& grid, Grid g, int row);
  void ReadSettings(const platform::IniFile& ini);
  void WriteSettings(platform::IniFile& ini) const;
  void KeepShares();
  void RestoreSession();
  void WriteSession(platform::IniFile& ini) const;

  ui::MainForm& form_;
  protocol::Link& link_;
  protocol::Repeater* repeater_ = nullptr;
  SettingsPaths settings_;
  std::string dataDir_, workDir_, logDir_;
  bool rememberSession_ = true;
  // What start-up read of the last session, applied once start-up is through.
  struct Session {
    std::string window, splitter, family, port, model, wrap, paneShows, paneTimes;
    std::vector<std::string> columns;
  } session_;

  // GUI-thread state.
  std::string lastStation_ = "FFFFFFFF";
  int queryCountdown_ = 100;  // ticks until the next continuous-query check
  int statusCountdown_ = 5;   // ticks until the status bar is brought up to date
  // How the window's width is shared (see KeepShares); starts with the design's split.
  static constexpr int kDesignLeftWidth = 701, kMinPaneWidth = 160;
  static constexpr int kDesignUpperHeight = 325, kDesignPageHeight = 641;
  // The largest window side taken back from the settings (an 8K screen's width), and the
  // farthest place (the display's coordinates are 16-bit).
  static constexpr int kMaxWindowSide = 7680, kMaxWindowPlace = 32767;
  double leftShare_ = 701.0 / 1136.0;
  int shareWidth_ = 0, shareLeft_ = 0;
  // Status bar state; the timer and the handlers may run on different threads (omtctl).
  std::mutex statusMu_;
  uint64_t shownSerial_ = 0, settledSerial_ = 0, recordedSerial_ = 0;
  size_t shownAnswered_ = 0;
  long long lastChangeMs_ = 0, lastAnswerMs_ = 0;  // when the counts (or the SMS queue) last moved
  // Presses made while a round of continuous query held the port, oldest first.
  mutable std::mutex waitMu_;
  std::vector<std::pair<std::string, std::function<void()>>> waiting_;
  uint64_t autoSerial_ = 0;         // the list worker an AutomaticGetAll started
  uint64_t roundSerial_ = 0;        // the latest round of continuous query
  bool autoBoardAnswered_ = false;  // ... after the board answered its station-number request
  std::string m485Dir_, armDir_;
  // The firmware page's image; the download worker patches it while the window is disabled.
  std::unique_ptr<loader::FirmwareImage> armImage_ = std::make_unique<loader::FirmwareImage>();
  loader::BootConstants bootConstants_;
  std::string saveFile_ = loader::kDefaultSaveFile;
  std::atomic<bool> downloadCancel_{false};
  loader::DownloadHooks DownloadHooksForWindow();
  std::vector<std::string> extraPorts_;
  std::vector<std::string> recentPorts_;
  LogSettings logSetup_;
  int m485StyleRead_ = 0, t485StyleRead_ = 0;
  // Read by the firmware download worker.
  std::atomic<bool> inheritEid_{true};
  // The factory test state the board last reported while the test button showed (2: in test).
  std::atomic<bool> boardInTestMode_{false};
  int testStateSub_ = 0;
  // Module pages: whether their tabs are shown (ours), the program image read last, and what
  // the last operation did.
  bool modulePages_ = false;
  struct ModuleState;
  std::shared_ptr<ModuleState> modules_;
  // Made at the first "On" with the SMS link chosen.
  std::unique_ptr<modem::ModemLink> modemLink_;
  // The views of the link (pane, port strip) and of the repeater's pages; they go first.
  std::unique_ptr<LinkView> linkView_;
  std::unique_ptr<GridView> gridView_;
  // Shows what the loader, module tools and modem raise; shared so this header needs no definition.
  std::shared_ptr<ToolView> toolView_;
  std::shared_ptr<void> phoneWatch_;  // the SMS link's number follows Eq_Phone
};

}  // namespace omt::console
