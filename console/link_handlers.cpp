// Handlers of the top strip's link controls, the automatic read, the console timer, the test
// mode, the equipment models, the report buttons and the tools page's serial watch.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "console/console.h"
#include "definitions/para_list.h"
#include "loader/maintenance.h"
#include "protocol/codec/crc16.h"
#include "platform/text.h"
#include "protocol/repeater.h"
#include "vocabulary/hex.h"

namespace omt::console {

// Connects each top-strip and tools-page control to its handler; every button that uses the port
// goes through unlessBusy.
void Console::WireLinkHandlers() {
  auto& f = form_;
  // Both radio buttons share the handler; it runs once, for the one that became selected.
  f.PC_Lnk.OnClick.Set([this] {
    if (form_.PC_Lnk.Checked()) PC_LnkClick();
  });
  f.Modem_Lnk.OnClick.Set([this] {
    if (form_.Modem_Lnk.Checked()) PC_LnkClick();
  });
  // Buttons that need the port say "busy" when a worker or an exchange holds it.
  auto unlessBusy = [this](ui::Button& b, std::function<void()> f) {
    // The button is captured by reference, so Busy receives its caption as it stands at click
    // time.
    b.OnClick.Set([this, &b, f = std::move(f)] {
      if (!Busy(b.Caption())) f();
    });
  };
  unlessBusy(f.AutoGetStID, [this] { AutoGetStIDClick(); });
  unlessBusy(f.AutoGetAll, [this] { AutoGetAllClick(); });
  f.STimer.OnTimer.Set([this] { STimerTimer(); });
  f.TestMode.OnClick.Set([this] { TestModeClick(); });
  f.bt_FTestMode.OnClick.Set([this] { bt_FTestModeClick(); });
  f.cb_EqStyle.OnChange.Set([this] { cb_EqStyleChange(); });
  f.UseIDTab.OnClick.Set([this] { UseIDTabClick(); });
  f.rdg_GSMorCDMA.OnClick.Set([this] { rdg_GSMorCDMAClick(); });
  unlessBusy(f.Report_2, [this] { ReportClick(2); });
  unlessBusy(f.Report_3, [this] { ReportClick(3); });
  unlessBusy(f.Report_4, [this] { ReportClick(4); });
  unlessBusy(f.Report_5, [this] { ReportClick(5); });
  unlessBusy(f.bt_ClrAllAlrm, [this] { ReportClick(0); });
  unlessBusy(f.Com1Watch, [this] { Com1WatchClick(); });
  unlessBusy(f.C1BinWatch, [this] { C1BinWatchClick(); });
  unlessBusy(f.Com2Watch, [this] { Com2WatchClick(); });
  unlessBusy(f.Com3Watch, [this] { Com3WatchClick(); });
  // The row index is captured by value, so each Send button sends its own row.
  for (int i = 0; i < ui::MainForm::kAssistRows; ++i) unlessBusy(f.AssistRows[i]->Send, [this, i] { AssistSendClick(i); });
  f.Button1.OnClick.Set([this] { Button1Click(); });
  f.bt_RsetPkID.OnClick.Set([this] { bt_RsetPkIDClick(); });
}

// Stops any serial watch. The board-query and report buttons are enabled only for the PC link. On
// the modem link the tools tab is hidden, continuous querying is disabled, and the pages are
// emptied.
void Console::PC_LnkClick() {
  auto& f = form_;
  StopComWatchClick();
  const bool pc = f.PC_Lnk.Checked();
  for (ui::Control* c : std::initializer_list<ui::Control*>{&f.AutoGetStID, &f.AutoGetAll, &f.Report_2, &f.Report_3,
                                                            &f.Report_4, &f.Report_5, &f.bt_ClrAllAlrm})
    c->SetEnabled(pc);
  f.cb_RemoteReport.SetEnabled(pc);
  if (f.Modem_Lnk.Checked()) {
    f.TabSheet9.SetTabVisible(false);
    f.NoStopQry.SetEnabled(false);
    f.Label24.SetEnabled(false);
    f.QryRTI_Interv.SetEnabled(false);
    if (repeater_) repeater_->ResetPages();
  }
}

void Console::AutoGetStIDClick() {
  // The last argument is true only when the first ARM_Op item is selected.
  loader::QueryBoard(link_, form_, 1, form_.ARM_Op.ItemIndex() == 0);
}

void Console::AutoGetAllClick() {
  // Starts no list run without a repeater or while the link's worker is busy.
  if (!repeater_ || link_.WorkerBusy()) return;
  // Whether the board answers its station-number request tells a silent line from a board
  // that does not take our packets; the status bar says which.
  const uint64_t before = link_.BytesRead();
  // In SMS mode no station request is sent, so the flag below compares two reads with nothing sent
  // between them.
  if (link_.LinkMode.load() != LinkSms) AutoGetStIDClick();
  {
    std::lock_guard lock(statusMu_);
    // The number of the run about to start and the answered flag are recorded together under
    // statusMu_.
    autoSerial_ = repeater_->Progress().serial + 1;
    autoBoardAnswered_ = link_.BytesRead() > before;
  }
  repeater_->StartListWorker(protocol::ListKind::ListAndValues);
}

// Each tick flushes the link and services any pending report, and the status refreshes every fifth
// tick. With continuous query on, RtInfo is queried every Position × 50 ticks, so a position of 3
// gives 150 ticks. Otherwise the countdown restarts at 20 and the check repeats.
void Console::STimerTimer() {
  link_.FlushTick();
  if (repeater_) repeater_->ServicePendingReport([this] { AutoGetAllClick(); });
  if (--statusCountdown_ <= 0) {
    statusCountdown_ = 5;
    ShowStatus();
  }
  if (--queryCountdown_ > 0) return;
  if (form_.NoStopQry.Enabled() && form_.NoStopQry.Checked()) {
    // The up-down holds the interval in use: typed text moves it only when it reads as 1 to 12.
    queryCountdown_ = form_.UpDown5.Position() * 50;
    QueryClick(Grid::RtInfo);
  } else {
    queryCountdown_ = 20;
  }
}

void Console::TestModeClick() {
  auto& f = form_;
  // Does nothing on the modem link.
  if (f.Modem_Lnk.Checked()) return;
  if (f.TestMode.Checked()) {
    f.bt_FTestMode.SetVisible(true);
    f.bt_FTestMode.SetEnabled(false);
  } else {
    f.bt_FTestMode.SetVisible(false);
  }
  // Without the ID table, a loaded model is applied again and the read runs only when the list has
  // entries; with the ID table the read always starts.
  if (!f.UseIDTab.Checked()) {
    if (repeater_ && repeater_->ListCount() > 0) cb_EqStyleChange();
    if (!repeater_ || repeater_->ListCount() == 0) return;
  }
  AutoGetAllClick();
}

void Console::bt_FTestModeClick() {
  auto& g = form_.SET_Info;
  // Row 0 is the header. The first row whose ID cell is the test-state parameter gets its new
  // value and a tick, and the set goes out at once.
  for (int r = 1; r < g.RowCount(); ++r) {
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
  // Refuses an empty item, an item that does not start with a digit, or a missing repeater.
  if (item.empty() || !std::isdigit(static_cast<unsigned char>(item[0])) || !repeater_) return false;
  // The model's file is named after the item without its two-digit code and the blank.
  const std::string file = "机型文件/" + (item.size() > 3 ? item.substr(3) : std::string()) + ".txt";
  std::string error;
  int line = 0;
  if (repeater_->LoadModelTable(dataDir_ + "/" + file, &error, &line)) {
    f.AutoGetAll.SetEnabled(f.PC_Lnk.Checked());
    // atoi reads the leading code, 12 for that item, which chooses the default equipment number.
    f.Eqip_ID.SetText(defs::DefaultEquipmentNumber(std::atoi(item.c_str())));
    return true;
  }
  f.Memo1.Append("打开菜单文件 \"" + file + "\" 错误");
  // The line number is added only when the loader reported a positive one.
  if (line > 0) f.Memo1.Append("错误行：" + std::to_string(line));
  return false;
}

void Console::UseIDTabClick() {
  auto& f = form_;
  // The pages are emptied in both cases. Checking the box enables the ID-query controls and clears
  // the model choice; unchecking it gives back the model list and disables the read buttons.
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
    f.AutoGetAll.SetEnabled(false);
    f.sl_SelEqS.SetEnabled(true);
    f.cb_EqStyle.SetEnabled(true);
  }
}

void Console::rdg_GSMorCDMAClick() {
  const bool cdma = form_.rdg_GSMorCDMA.ItemIndex() == 1;
  // Item 1 loads the EC files and any other item the EG files; a failed load closes the main
  // window. Without a loadDefinitions hook, no definitions are loaded.
  if (hooks.loadDefinitions &&
      !hooks.loadDefinitions(cdma ? "EC_menu.txt" : "EG_menu.txt", cdma ? "ECCmdIndex" : "ECmdIndex")) {
    form_.Main.Close();
    return;
  }
  UseIDTabClick();
  form_.cb_EqStyle.SetItemIndex(-1);
}

void Console::ReportClick(int type) {
  if (repeater_) repeater_->ReportClick(type);
}

void Console::EnableSendButtons(bool on) {
  for (auto& row : form_.AssistRows) row->Send.SetEnabled(on);
}

void Console::WatchClick(int which) {
  struct Watch {
    LinkMode mode;
    int channel;
  };
  // `which` indexes both tables and has to be 0 to 3. The watch must start before the other three
  // buttons are disabled.
  static const Watch kWatch[4] = {{LinkLines, 1}, {LinkHex, 1}, {LinkHex, 2}, {LinkHex, 3}};
  if (!link_.StartPortWatch(kWatch[which].mode, kWatch[which].channel)) return;
  ui::Button* buttons[4] = {&form_.Com1Watch, &form_.C1BinWatch, &form_.Com2Watch, &form_.Com3Watch};
  for (int i = 0; i < 4; ++i)
    if (i != which) buttons[i]->SetEnabled(false);
  // The assist Send buttons stay enabled only for the line-mode watch on channel 1.
  EnableSendButtons(which == 0);
}

void Console::AssistSendClick(int row) {
  if (row < 0 || row >= ui::MainForm::kAssistRows) return;
  auto& r = *form_.AssistRows[row];
  const std::string text = r.Text.Text();
  if (text.empty()) return;
  // The port is opened at 9600 for every send; if that fails, nothing is written or echoed.
  if (!link_.OpenPort(9600, 50, 300)) return;
  std::vector<uint8_t> bytes;
  // Hex rows receive in hex mode and send the parsed bytes; text rows are sent as GBK with CR LF
  // and received as lines. After a hex parse failure nothing is sent, but the typed text is still
  // echoed to Memo1.
  if (r.Hex.Checked()) {
    link_.StartReceiver(LinkHex);
    auto parsed = ParseHexBytes(text);
    if (!parsed || parsed->empty()) {
      form_.Memo1.Append("Data format error!");
    } else {
      bytes = std::move(*parsed);
    }
  } else {
    link_.StartReceiver(LinkLines);
    std::string gbk = platform::Utf8ToGbk(text) + "\r\n";
    bytes.assign(gbk.begin(), gbk.end());
  }
  if (!bytes.empty()) link_.WriteRaw(bytes);
  form_.Memo1.Append(text);
}

// Trims spaces at both ends, writes the trimmed text back, parses it as hex bytes, logs them, and
// shows their CRC16.
void Console::Button1Click() {
  std::string text = form_.CRCEdit.Text();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  form_.CRCEdit.SetText(text);
  if (text.empty()) return;
  auto bytes = ParseHexBytes(text);
  if (!bytes || bytes->empty()) {
    form_.Memo1.Append("数据格式错误");
    return;
  }
  link_.LogTraffic(bytes->data(), bytes->size(), false, TrafficKind::Plain);
  uint16_t crc = codec::Crc16(bytes->data(), bytes->size());
  char buf[16];
  // The low byte is printed first: a crc of 0x1234 prints "CRC: 3412".
  std::snprintf(buf, sizeof buf, "CRC: %.2X%.2X", crc & 0xFF, crc >> 8);
  form_.Memo1.Append(buf);
}

void Console::bt_RsetPkIDClick() {
  const std::string t = form_.edt_RsetPkID.Text();
  // Needs exactly four characters read as hex below 0x8000, such as "7FFF". Anything else,
  // including "8000", resets the box to "0000" and leaves the packet number unchanged.
  const auto v = t.size() == 4 ? ScanHex(t) : std::nullopt;
  if (!v || *v >= 0x8000) {
    form_.edt_RsetPkID.SetText("0000");
    return;
  }
  link_.SetPacketNumber(static_cast<uint16_t>(*v));
}

}  // namespace omt::console
