// The settings file: the form's keys through the one table, and what the window leaves in a
// section of our own.
#include <algorithm>
#include <cstdlib>

#include "console/console.h"
#include "console/settings_keys.h"
#include "console/texts.h"

namespace omt::console {
namespace {

// Reads a comma-separated list of decimal integers, all or nothing: any item that is empty, has
// trailing characters or lies outside ±100000 empties the whole result. So "10,-20,30" gives
// {10,-20,30}, while "10,,30", "10,x", a trailing comma and the empty string all give {}. strtol
// skips leading blanks, so " 5" passes but "5 " does not.
std::vector<int> Numbers(const std::string& list) {
  std::vector<int> out;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    const std::string item = list.substr(pos, comma - pos);
    char* end = nullptr;
    const long v = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || v < -100000 || v > 100000) return {};
    out.push_back(static_cast<int>(v));
    pos = comma + 1;
  }
  return out;
}

// The inverse of Numbers: commas with no blanks, and "" for an empty vector.
std::string JoinNumbers(const std::vector<int>& v) {
  std::string out;
  for (int n : v) out += (out.empty() ? "" : ",") + std::to_string(n);
  return out;
}

// Unlike Numbers, a bad item does not sink the list. Blanks and tabs around each name are trimmed,
// empty items are dropped and duplicates are kept, so "COM1, ,COM3," gives {"COM1","COM3"}.
std::vector<std::string> SplitPorts(const std::string& list) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    std::string name = list.substr(pos, comma - pos);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (!name.empty()) out.push_back(name);
    pos = comma + 1;
  }
  return out;
}

// Joins with bare commas, so SplitPorts reads back the same names as long as none holds a comma or
// edge blanks.
std::string JoinPorts(const std::vector<std::string>& names) {
  std::string out;
  for (auto& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

}  // namespace

// Walks the key table once. Each key's Holds chooses the destination: a form control reached
// through the key's member pointer, or a console field picked by slot. Defaults come from k.def as
// text: "1" means true, and numbers go through atoi. The Session section is read only when
// rememberSession_ is set.
void Console::ReadSettings(const platform::IniFile& ini) {
  auto& f = form_;
  lastStation_ = "FFFFFFFF";
  using H = SettingKey::Holds;
  for (const SettingKey& k : SettingKeys()) {
    const auto& s = k.section;
    switch (k.holds) {
      case H::Text: (f.*k.edit).SetText(ini.ReadString(s, k.key, k.def)); break;
      case H::Check: (f.*k.check).SetChecked(ini.ReadBool(s, k.key, k.def == "1")); break;
      // atoi gives 0 for a default that is not a number.
      case H::Index: (f.*k.combo).SetItemIndex(ini.ReadInteger(s, k.key, std::atoi(k.def.c_str()))); break;
      case H::KeptIndex: {
        // The index is kept as well as set, because the box may have no items yet; WriteSettings
        // falls back to this kept value.
        const int i = ini.ReadInteger(s, k.key, std::atoi(k.def.c_str()));
        (k.slot == 0 ? m485StyleRead_ : t485StyleRead_) = i;
        (f.*k.combo).SetItemIndex(i);
        break;
      }
      case H::Folder: (k.slot == 0 ? m485Dir_ : armDir_) = ini.ReadString(s, k.key, k.def); break;
      // This key always defaults to page 0, whatever k.def holds.
      case H::ActivePage: f.PageControl1.SetActivePageIndex(ini.ReadInteger(s, k.key, 0)); break;
      case H::InheritFlag: inheritEid_ = ini.ReadBool(s, k.key, k.def == "1"); break;
      case H::TestModeShown: f.TestMode.SetVisible(ini.ReadBool(s, k.key, k.def == "1")); break;
      case H::AssistHex: f.AssistRows[k.slot]->Hex.SetChecked(ini.ReadBool(s, k.key, k.def == "1")); break;
      case H::AssistText: f.AssistRows[k.slot]->Text.SetText(ini.ReadString(s, k.key, k.def)); break;
      case H::ExtraPorts: extraPorts_ = SplitPorts(ini.ReadString(s, k.key, k.def)); break;
      case H::FastRead: link_.SetFastRead(ini.ReadBool(s, k.key, k.def == "1")); break;
      case H::LogOn: logSetup_.on = ini.ReadBool(s, k.key, k.def == "1"); break;
      case H::LogCapMb:
        // A stored 0 becomes 1, and anything above kMaxLogCapMb becomes kMaxLogCapMb.
        logSetup_.capMb = std::clamp(ini.ReadInteger(s, k.key, std::atoi(k.def.c_str())), 1, kMaxLogCapMb);
        break;
      case H::ModulePages: modulePages_ = ini.ReadBool(s, k.key, k.def == "1"); break;
      case H::SaveFile: saveFile_ = ini.ReadString(s, k.key, k.def); break;
      case H::BootAccess: bootConstants_.accessField = ini.ReadString(s, k.key, k.def); break;
      case H::BootBanner:
        // Banners are stored escaped so a multi-line banner fits on one file line; slot picks
        // which of the banners.
        bootConstants_.banners[static_cast<size_t>(k.slot)] = UnescapeLineBreaks(ini.ReadString(s, k.key, k.def));
        break;
      // A value the file cannot mean leaves the system's own words.
      case H::Language: SetLanguage(ParseLanguage(ini.ReadString(s, k.key, k.def)).value_or(Language::Chinese)); break;
      case H::PaneLanguage:
        SetPaneLanguage(ParseLanguage(ini.ReadString(s, k.key, k.def)).value_or(Language::Chinese));
        break;
    }
  }
  // Session values are kept as raw strings here; RestoreSession checks them later, once the form
  // is built.
  if (rememberSession_) {
    session_.window = ini.ReadString(kSectionSession, "Window", "");
    session_.splitter = ini.ReadString(kSectionSession, "Splitter", "");
    session_.family = ini.ReadString(kSectionSession, "Family", "");
    session_.port = ini.ReadString(kSectionSession, "Port", "");
    recentPorts_ = SplitPorts(ini.ReadString(kSectionSession, "RecentPorts", ""));
    // Only the first kRecentPorts names are kept.
    if (recentPorts_.size() > kRecentPorts) recentPorts_.resize(kRecentPorts);
    session_.model = ini.ReadString(kSectionSession, "Model", "");
    session_.wrap = ini.ReadString(kSectionSession, "WrapLines", "");
    session_.paneShows = ini.ReadString(kSectionSession, "PaneShows", "");
    session_.paneTimes = ini.ReadString(kSectionSession, "PaneTimes", "");
    // Cleared first so that a second read does not append to the previous one.
    session_.columns.clear();
    // One entry per grid, in kGrids order; RestoreSession pairs them with the grids by this index.
    for (Grid g : kGrids) session_.columns.push_back(ini.ReadString(kSectionSession, GridName(g), ""));
  }
}

// The mirror of ReadSettings, over the same table in the same order.
void Console::WriteSettings(platform::IniFile& ini) const {
  const auto& f = form_;
  using H = SettingKey::Holds;
  for (const SettingKey& k : SettingKeys()) {
    const auto& s = k.section;
    switch (k.holds) {
      case H::Text: ini.WriteString(s, k.key, (f.*k.edit).Text()); break;
      case H::Check: ini.WriteBool(s, k.key, (f.*k.check).Checked()); break;
      case H::Index: ini.WriteInteger(s, k.key, (f.*k.combo).ItemIndex()); break;
      case H::KeptIndex: {
        // A box its layer never filled keeps the index start-up read, so the setting is not lost.
        const int i = (f.*k.combo).ItemIndex();
        ini.WriteInteger(s, k.key, i >= 0 ? i : k.slot == 0 ? m485StyleRead_ : t485StyleRead_);
        break;
      }
      case H::Folder: ini.WriteString(s, k.key, k.slot == 0 ? m485Dir_ : armDir_); break;
      case H::ActivePage: ini.WriteInteger(s, k.key, f.PageControl1.ActivePageIndex()); break;
      // The flag is always written as true, whatever was read into inheritEid_.
      case H::InheritFlag: ini.WriteBool(s, k.key, true); break;
      case H::TestModeShown: ini.WriteBool(s, k.key, f.TestMode.Visible()); break;
      case H::AssistHex: ini.WriteBool(s, k.key, f.AssistRows[k.slot]->Hex.Checked()); break;
      case H::AssistText: ini.WriteString(s, k.key, f.AssistRows[k.slot]->Text.Text()); break;
      case H::ExtraPorts: ini.WriteString(s, k.key, JoinPorts(extraPorts_)); break;
      case H::FastRead: ini.WriteBool(s, k.key, link_.FastRead()); break;
      case H::LogOn: ini.WriteBool(s, k.key, logSetup_.on); break;
      case H::LogCapMb: ini.WriteInteger(s, k.key, logSetup_.capMb); break;
      case H::ModulePages: ini.WriteBool(s, k.key, modulePages_); break;
      case H::SaveFile: ini.WriteString(s, k.key, saveFile_); break;
      case H::BootAccess: ini.WriteString(s, k.key, bootConstants_.accessField); break;
      case H::BootBanner:
        ini.WriteString(s, k.key, EscapeLineBreaks(bootConstants_.banners[static_cast<size_t>(k.slot)]));
        break;
      case H::Language: ini.WriteString(s, k.key, LanguageCode(CurrentLanguage())); break;
      case H::PaneLanguage: ini.WriteString(s, k.key, LanguageCode(PaneLanguage())); break;
    }
  }
  if (rememberSession_) WriteSession(ini);
}

// After the form's own start-up: each value that no longer fits (a port that is gone, a model
// without its table, sizes out of reason) is left out.
void Console::RestoreSession() {
  auto& f = form_;
  // Sizes beyond any screen are cut here; the window fits what is left to the screens it has.
  if (auto w = Numbers(session_.window); w.size() == 4 && w[2] >= 200 && w[3] >= 150)
    f.Main.SetBounds({std::clamp(w[0], -kMaxWindowPlace, kMaxWindowPlace),
                      std::clamp(w[1], -kMaxWindowPlace, kMaxWindowPlace), std::min(w[2], kMaxWindowSide),
                      std::min(w[3], kMaxWindowSide)});
  // Accepted only as a single number of at least 100 and capped at the window width. A 300-pixel
  // pane in a 1200-wide window gives a leftShare_ of 0.25; max(…,1) keeps a zero width from
  // dividing.
  if (auto s = Numbers(session_.splitter); s.size() == 1 && s[0] >= 100) {
    ui::Bounds b = f.Panel2.GetBounds();
    b.width = std::min(s[0], f.Main.GetBounds().width);
    f.Panel2.SetBounds(b);
    // The share of the width the operator gave the pages, kept as the window is resized.
    leftShare_ = static_cast<double>(s[0]) / std::max(f.Main.GetBounds().width, 1);
  }
  // A grid whose saved count differs from its ColCount, or that has any width outside 4..2000,
  // keeps its form widths entirely.
  for (size_t i = 0; i < kGrids.size() && i < session_.columns.size(); ++i) {
    ui::StringGrid& g = f.GridOf(kGrids[i]);
    const auto widths = Numbers(session_.columns[i]);
    if (static_cast<int>(widths.size()) != g.ColCount()) continue;
    bool sane = true;
    for (int w : widths) sane = sane && w >= 4 && w <= 2000;
    if (!sane) continue;
    for (size_t c = 0; c < widths.size(); ++c) g.SetColWidth(static_cast<int>(c), widths[c]);
  }
  // Only "0" turns wrapping off; any other value leaves the form's own setting.
  if (session_.wrap == "0") {
    f.Memo1.SetWordWrap(false);
    f.WrapLines.SetChecked(false);
  }
  // "all" or an unknown word leaves the pane as it is.
  if (session_.paneShows == "events") PaneShowClick(ui::Memo::Shown::Events);
  if (session_.paneShows == "traffic") PaneShowClick(ui::Memo::Shown::Traffic);
  // Called only while times are off, so a saved "1" ends with times shown.
  if (session_.paneTimes == "1" && !f.Memo1.ShowTimes()) PaneTimesClick();
  if (session_.family == "1" && f.rdg_GSMorCDMA.ItemIndex() != 1) f.rdg_GSMorCDMA.SetItemIndex(1);
  // Matched by exact item text. A name with no match leaves the current selection, and with
  // repeated names the last one wins.
  if (!session_.port.empty()) {
    const auto items = f.ComPort.Items();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == session_.port) f.ComPort.SetItemIndex(static_cast<int>(i));
  }
  // The saved model is the two-letter prefix WriteSession stores. The first item starting with
  // those letters and a blank is chosen, and UseIDTab is unticked before cb_EqStyleChange runs.
  if (session_.model.size() == 2) {
    const auto items = f.cb_EqStyle.Items();
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].rfind(session_.model + " ", 0) != 0) continue;
      f.UseIDTab.SetChecked(false);
      f.cb_EqStyle.SetItemIndex(static_cast<int>(i));
      cb_EqStyleChange();
      break;
    }
  }
}

// Writes what RestoreSession reads, with the window as "left,top,width,height".
void Console::WriteSession(platform::IniFile& ini) const {
  auto& f = form_;
  const ui::Bounds w = f.Main.GetBounds();
  ini.WriteString(kSectionSession, "Window", JoinNumbers({w.left, w.top, w.width, w.height}));
  ini.WriteInteger(kSectionSession, "Splitter", f.Panel2.GetBounds().width);
  for (Grid g : kGrids) ini.WriteString(kSectionSession, GridName(g), JoinNumbers(f.GridOf(g).ColWidths()));
  ini.WriteInteger(kSectionSession, "Family", f.rdg_GSMorCDMA.ItemIndex() == 1 ? 1 : 0);
  // Text typed into the box is preferred over the selected item's text.
  ini.WriteString(kSectionSession, "Port", f.ComPort.Text().empty() ? f.ComPort.ItemText() : f.ComPort.Text());
  // An empty list writes nothing, so a RecentPorts key already in the loaded file stays.
  if (!recentPorts_.empty()) ini.WriteString(kSectionSession, "RecentPorts", JoinPorts(recentPorts_));
  const std::string model = f.UseIDTab.Checked() ? std::string() : f.cb_EqStyle.ItemText();
  // An empty string here (UseIDTab ticked, or a name under two characters) is skipped on restore
  // because its size is not 2.
  ini.WriteString(kSectionSession, "Model", model.size() >= 2 ? model.substr(0, 2) : std::string());
  ini.WriteBool(kSectionSession, "WrapLines", f.Memo1.WordWrap());
  const ui::Memo::Shown shown = f.Memo1.Showing();
  // Any other pane state is saved as "all", which restore leaves alone.
  ini.WriteString(kSectionSession, "PaneShows",
                  shown == ui::Memo::Shown::Events    ? "events"
                  : shown == ui::Memo::Shown::Traffic ? "traffic"
                                                      : "all");
  ini.WriteBool(kSectionSession, "PaneTimes", f.Memo1.ShowTimes());
}

}  // namespace omt::console
