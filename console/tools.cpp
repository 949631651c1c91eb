// The tools page and the message pane: the serial watch, the assistant rows, the checksum and the
// packet number, the pane's menu.
#include "console/console.h"
#include "console/texts.h"

#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/atomic_file.h"
#include "platform/text.h"
#include "protocol/codec/crc16.h"
#include "protocol/repeater.h"
#include "vocabulary/hex.h"

namespace omt::console {

// Only the pane's menu items and the stop button are wired here, with plain OnClick handlers; the
// watch, send, checksum and packet-number buttons are wired in WireToolButtons.
void Console::WireTools() {
  auto& f = form_;
  f.StopComWatch.OnClick.Set([this] { StopComWatchClick(); });
  f.Memo1.OnDblClick.Set([this] { Memo1DblClick(); });
  f.N1.OnClick.Set([this] { N1Click(); });
  f.N2.OnClick.Set([this] { N2Click(); });
  f.N3.OnClick.Set([this] { N3Click(); });
  f.N4.OnClick.Set([this] { N4Click(); });
  f.WrapLines.OnClick.Set([this] { WrapLinesClick(); });
  f.PaneAll.OnClick.Set([this] { PaneShowClick(ui::Memo::Shown::All); });
  f.PaneEvents.OnClick.Set([this] { PaneShowClick(ui::Memo::Shown::Events); });
  f.PaneTraffic.OnClick.Set([this] { PaneShowClick(ui::Memo::Shown::Traffic); });
  f.PaneTimes.OnClick.Set([this] { PaneTimesClick(); });
  f.UndoClear.OnClick.Set([this] { UndoClearClick(); });
}

void Console::WireToolButtons() {
  auto& f = form_;
  UnlessBusy(f.Com1Watch, [this] { Com1WatchClick(); });
  UnlessBusy(f.C1BinWatch, [this] { C1BinWatchClick(); });
  UnlessBusy(f.Com2Watch, [this] { Com2WatchClick(); });
  UnlessBusy(f.Com3Watch, [this] { Com3WatchClick(); });
  // `i` is captured by value, so each row's Send button hands its own row index to
  // AssistSendClick.
  for (int i = 0; i < ui::MainForm::kAssistRows; ++i)
    WhenFree(f.AssistRows[i]->Send, [this, i] { AssistSendClick(i); });
  f.Button1.OnClick.Set([this] { Button1Click(); });
  f.bt_RsetPkID.OnClick.Set([this] { bt_RsetPkIDClick(); });
}

// Runs on whichever thread closed the port (through ComStateClick).
void Console::StopComWatchClick() {
  // The port is closed first. The four watch buttons are then enabled only while PC_Lnk is
  // checked, and every Send button is enabled again, undoing what WatchClick disabled.
  link_.ClosePort();
  const bool pc = form_.PC_Lnk.Checked();
  for (ui::Button* b : {&form_.Com1Watch, &form_.C1BinWatch, &form_.Com2Watch, &form_.Com3Watch}) b->SetEnabled(pc);
  for (auto& row : form_.AssistRows) row->Send.SetEnabled(true);
}

void Console::WrapLinesClick() {
  // The new state comes from the pane itself rather than from the menu item's check mark, and the
  // check mark is then brought in line with it.
  const bool wrap = !form_.Memo1.WordWrap();
  form_.Memo1.SetWordWrap(wrap);
  form_.WrapLines.SetChecked(wrap);
}

void Console::PaneShowClick(ui::Memo::Shown shown) {
  // Exactly one of the three filter items ends up checked: the one that matches `shown`.
  form_.Memo1.SetShowing(shown);
  form_.PaneAll.SetChecked(shown == ui::Memo::Shown::All);
  form_.PaneEvents.SetChecked(shown == ui::Memo::Shown::Events);
  form_.PaneTraffic.SetChecked(shown == ui::Memo::Shown::Traffic);
}

void Console::PaneTimesClick() {
  const bool times = !form_.Memo1.ShowTimes();
  form_.Memo1.SetShowTimes(times);
  form_.PaneTimes.SetChecked(times);
}

// A double-click clears everything at once, so the lines can be brought back once.
void Console::Memo1DblClick() {
  // ClearedCount is read after Clear so the caption names what an undo would restore, e.g. 1 gives
  // "Undo clear (1 line)" and 12 gives "Undo clear (12 lines)"; with nothing cleared the item
  // stays disabled.
  form_.Memo1.Clear();
  const size_t n = form_.Memo1.ClearedCount();
  form_.UndoClear.SetCaption("Undo clear (" + std::to_string(n) + (n == 1 ? " line)" : " lines)"));
  form_.UndoClear.SetEnabled(n > 0);
}

void Console::UndoClearClick() {
  // After one undo the item is disabled and its plain caption restored, so another undo needs a
  // fresh clear.
  form_.Memo1.UndoClear();
  form_.UndoClear.SetCaption("Undo clear");
  form_.UndoClear.SetEnabled(false);
}

void Console::N1Click() { form_.Memo1.SelectAll(); }
void Console::N2Click() { form_.Memo1.CopySelection(); }
// The menu's clear item behaves exactly like a double-click, including the undo caption.
void Console::N4Click() { Memo1DblClick(); }

void Console::N3Click() {
  std::string bytes;
  // Each pane line is converted from UTF-8 to GBK and ended with CR LF, and the whole text is
  // written as log.txt in the log directory in one atomic write; a failed write is reported in a
  // message box.
  for (auto& line : form_.Memo1.Lines()) bytes += platform::Utf8ToGbk(line) + "\r\n";
  if (!platform::WriteFileAtomically((std::filesystem::path(logDir_) / "log.txt").string(), bytes))
    form_.prompts->Tell(Text(Msg::CannotWriteLog), Text(Msg::CaptionMessage));
}

void Console::EnableSendButtons(bool on) {
  for (auto& row : form_.AssistRows) row->Send.SetEnabled(on);
}

void Console::WatchClick(int which) {
  struct Watch {
    LinkMode mode;
    int channel;
  };
  // Indexed by `which`, which must be 0 to 3: 0 is Com1Watch in line mode on channel 1, 1 is
  // C1BinWatch in hex on channel 1, and 2 and 3 are Com2Watch and Com3Watch in hex on channels 2
  // and 3.
  static const Watch kWatch[4] = {{LinkLines, 1}, {LinkHex, 1}, {LinkHex, 2}, {LinkHex, 3}};
  // If the watch cannot start, no button changes; otherwise the other three watch buttons are
  // disabled and the Send buttons stay usable only for the line-mode watch.
  if (!link_.StartPortWatch(kWatch[which].mode, kWatch[which].channel)) return;
  ui::Button* buttons[4] = {&form_.Com1Watch, &form_.C1BinWatch, &form_.Com2Watch, &form_.Com3Watch};
  for (int i = 0; i < 4; ++i)
    if (i != which) buttons[i]->SetEnabled(false);
  EnableSendButtons(which == 0);
}

void Console::AssistSendClick(int row) {
  // An out-of-range row or empty text does nothing, and neither does a port that cannot be opened.
  if (row < 0 || row >= ui::MainForm::kAssistRows) return;
  auto& r = *form_.AssistRows[row];
  const std::string text = r.Text.Text();
  if (text.empty()) return;
  if (!link_.OpenPort(9600, 50, 300)) return;
  std::vector<uint8_t> bytes;
  // In hex mode the text must parse to at least one byte; otherwise a format error goes to the
  // pane and nothing is written, though the typed text is still shown as sent traffic.
  if (r.Hex.Checked()) {
    link_.StartReceiver(LinkHex);
    auto parsed = ParseHexBytes(text);
    if (!parsed || parsed->empty()) {
      link_.Pane({Msg::AssistFormatError, {}});
    } else {
      bytes = std::move(*parsed);
    }
  } else {
    link_.StartReceiver(LinkLines);
    // Plain text goes out as GBK with CR LF appended, e.g. "AT" becomes the four bytes 'A', 'T',
    // CR, LF.
    std::string gbk = platform::Utf8ToGbk(text) + "\r\n";
    bytes.assign(gbk.begin(), gbk.end());
  }
  if (!bytes.empty()) link_.WriteRaw(bytes);
  link_.Pane(text, TrafficKind::Sent);
}

void Console::Button1Click() {
  std::string text = form_.CRCEdit.Text();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  form_.CRCEdit.SetText(text);
  if (text.empty()) return;
  auto bytes = ParseHexBytes(text);
  if (!bytes || bytes->empty()) {
    link_.Pane({Msg::CrcFormatError, {}});
    return;
  }
  // The calculator's own result: an event, though it reads like traffic.
  link_.Pane({Msg::CrcBytes, {protocol::Link::TrafficLine(bytes->data(), bytes->size(), false, TrafficKind::Plain)}});
  // The CRC is printed low byte first: 0x1234 shows as "3412". The buffer holds those four
  // characters and the terminating zero.
  uint16_t crc = codec::Crc16(bytes->data(), bytes->size());
  char buf[8];
  std::snprintf(buf, sizeof buf, "%.2X%.2X", crc & 0xFF, crc >> 8);
  link_.Pane({Msg::CrcResult, {buf}});
}

void Console::bt_RsetPkIDClick() {
  const std::string t = form_.edt_RsetPkID.Text();
  // The field must be exactly four characters that ScanHex reads as a value below 0x8000, e.g.
  // "7FFF"; any other text, such as "12" or "8000", resets the field to "0000" and leaves the
  // packet number unchanged.
  const auto v = t.size() == 4 ? ScanHex(t) : std::nullopt;
  if (!v || *v >= 0x8000) {
    form_.edt_RsetPkID.SetText("0000");
    return;
  }
  link_.SetPacketNumber(static_cast<uint16_t>(*v));
}

}  // namespace omt::console
