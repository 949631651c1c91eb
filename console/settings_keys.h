#pragma once
// Every key of the settings file, in the order start-up reads them and shut-down writes them,
// with what holds each value. Both directions walk this one table.
#include <string>
#include <string_view>
#include <vector>

#include "console/model/main_form.h"

namespace omt::console {

struct SettingKey {
  enum class Holds {
    Text,           // an edit's text
    Check,          // a check box
    Index,          // a combo box's selected item
    KeptIndex,      // the same, kept as read while the box offers nothing (its items come later)
    Folder,         // a remembered file's path (slot 0 module program, 1 main-board image)
    ActivePage,     // PageControl1's page
    InheritFlag,    // the download's inherit-equipment-number flag; written as true
    TestModeShown,  // whether TestMode is shown
    AssistHex,      // serial-assistant row `slot`: its HEX box
    AssistText,     // ... and its text
    ExtraPorts,     // ours: names offered besides the detected ports
    FastRead,       // ours: the next packet once the last is answered
    LogOn,          // ours: the session log is kept
    LogCapMb,       // ours: the log folder's cap in megabytes
    ModulePages,    // ours: the factory page with the three module tabs is shown
    SaveFile,       // ours: where the factory's image save writes
    BootAccess,     // ours: the boot loader's access field
    BootBanner,     // ours: the boot loader's entry banner `slot` (0, 1, 2 by ARM_Op)
    Language,       // ours: the window's language, "zh" or "en"
    PaneLanguage,   // ours: the pane's (and so the session log's) language
  };
  std::string section, key;
  Holds holds = Holds::Text;
  std::string def;  // as the file would hold it: text, a decimal number, or "1"/"0"
  ui::Edit ui::MainForm::*edit = nullptr;
  ui::CheckBox ui::MainForm::*check = nullptr;
  ui::ComboBox ui::MainForm::*combo = nullptr;
  int slot = 0;
};

const std::vector<SettingKey>& SettingKeys();

// A value with line breaks (an entry banner) kept on one line of the file: "\n", "\r", "\\".
std::string EscapeLineBreaks(std::string_view text);
std::string UnescapeLineBreaks(std::string_view text);

// Sections of our own: the ports and link keys of the table, and what the window leaves.
inline constexpr const char* kSectionPorts = "Ports";
inline constexpr const char* kSectionLink = "Link";
inline constexpr const char* kSectionSession = "Session";
inline constexpr const char* kSectionLog = "Log";
inline constexpr const char* kSectionModules = "Modules";
inline constexpr const char* kSectionBootLoader = "Boot Loader";

}  // namespace omt::console
