/*
 * Builds the single table of settings keys that both reading and writing walk, and the escaping
 * that keeps multi-line values on one line. Small helpers fill a SettingKey with its section, key,
 * default in file form, and either a form member pointer or a slot. Build lists the keys in a
 * fixed order, adding rows for each serial-assistant row and each boot banner. SettingKeys builds
 * the table once, on first use, and hands out the same vector afterwards.
 */
#include "console/settings_keys.h"

#include "loader/codec/boot_frame.h"
#include "loader/image_writers.h"

namespace omt::console {
namespace {

using H = SettingKey::Holds;
using F = ui::MainForm;

// Boolean defaults are stored as "1" or "0", which is how ReadSettings compares them.
SettingKey Text(const char* s, const char* k, const char* def, ui::Edit F::*e) {
  SettingKey key{s, k, H::Text, def};
  key.edit = e;
  return key;
}
SettingKey Check(const char* s, const char* k, bool def, ui::CheckBox F::*c) {
  SettingKey key{s, k, H::Check, def ? "1" : "0"};
  key.check = c;
  return key;
}
// The default index is always "0". Holds and slot let the same helper make KeptIndex keys.
SettingKey Index(const char* s, const char* k, ui::ComboBox F::*c, H holds = H::Index, int slot = 0) {
  SettingKey key{s, k, holds, "0"};
  key.combo = c;
  key.slot = slot;
  return key;
}
// For values held in console fields rather than form controls, so no member pointer is set.
SettingKey Of(const char* s, const char* k, H holds, const char* def, int slot = 0) {
  SettingKey key{s, k, holds, def};
  key.slot = slot;
  return key;
}

// ReadSettings and WriteSettings follow this order.
std::vector<SettingKey> Build() {
  std::vector<SettingKey> t = {
      Of("File Directory", "M485_Dir", H::Folder, "", 0),
      Of("File Directory", "Arm_Dir_YD", H::Folder, "", 1),
      Of("Form", "TabIndex", H::ActivePage, "0"),
      Index("Para", "M485_Style", &F::M485_Style, H::KeptIndex, 0),
      Index("Para", "T485_Style", &F::T485_Style, H::KeptIndex, 1),
      Text("User FuncID", "ID1", "00", &F::UserAddr),
      Text("User FuncID", "ID2", "00", &F::UserAddr1),
      Text("StationID", "Current", "FFFFFFFF", &F::nStation),
      Text("StationID", "NewSID", "FFFFFFFF", &F::nNewST),
      Text("Phone", "Report", "", &F::RepPhone),
      Text("Phone", "Valid1", "", &F::ValidPhone1),
      Text("Phone", "RepairPh1", "", &F::RepairPhone1),
      Text("Phone", "RepairPh2", "", &F::RepairPhone2),
      Text("Phone", "Eq_Phone", "", &F::Eq_Phone),
      Text("Product SN", "SN_1", "TZ1SN-", &F::PrdctSN_1),
      Text("Product SN", "SN_2", "000", &F::PrdctSN_2),
      Text("Product SN", "SN_3", "", &F::PrdctSN_3),
      Text("Product SN", "Prdct_S", "", &F::PrdctStyle),
      Check("Product SN", "RenewData", true, &F::RenewData),
      Check("Product SN", "Set_PrdctFlg", false, &F::Set_PrdctFlg),
      Check("Product SN", "RdOldData", false, &F::RdOldData),
      Check("Product SN", "LightSensitive", true, &F::Lght_Door),
      Index("Para", "Bat_VolMax", &F::Bat_VolMax),
      Text("Para", "Pkg_ID", "0000", &F::edt_RsetPkID),
      Of("Product SN", "AlwInherit_EID", H::InheritFlag, "1"),
      Of("Product SN", "Test__Mode", H::TestModeShown, "0"),
  };
  // The serial-assistant rows go as one block, row by row.
  for (int n = 0; n < ui::MainForm::kAssistRows; ++n) {
    const std::string row = std::to_string(n);
    // The row number is the key, in section "232" for the HEX box and "232S" for the text, with
    // slot n.
    t.push_back(SettingKey{"232", row, H::AssistHex, "0", nullptr, nullptr, nullptr, n});
    t.push_back(SettingKey{"232S", row, H::AssistText, "", nullptr, nullptr, nullptr, n});
  }
  t.push_back(Of(kSectionPorts, "Extra", H::ExtraPorts, ""));
  t.push_back(Of(kSectionLink, "FastRead", H::FastRead, "0"));
  t.push_back(Of(kSectionLog, "Enabled", H::LogOn, "1"));
  t.push_back(Of(kSectionLog, "CapMB", H::LogCapMb, "50"));
  t.push_back(Of(kSectionModules, "ShowPages", H::ModulePages, "0"));
  t.push_back(Of("File Directory", "SaveBFile", H::SaveFile, loader::kDefaultSaveFile));
  // Another board generation may want other words; the defaults are what the boards expect.
  const loader::BootConstants boot;
  t.push_back(Of(kSectionBootLoader, "Access", H::BootAccess, boot.accessField.c_str()));
  // Three banners, keys Banner0 to Banner2, with slots 0 to 2.
  for (int n = 0; n < 3; ++n)
    t.push_back(Of(kSectionBootLoader, ("Banner" + std::to_string(n)).c_str(), H::BootBanner,
                   EscapeLineBreaks(boot.banners[static_cast<size_t>(n)]).c_str(), n));
  t.push_back(Of(kSectionSession, "Language", H::Language, "zh"));
  t.push_back(Of(kSectionSession, "PaneLanguage", H::PaneLanguage, "zh"));
  return t;
}

}  // namespace

// Backslashes are doubled as well, so a literal backslash followed by n is not read back as a line
// break.
std::string EscapeLineBreaks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// A backslash followed by any other character yields that character, so "\\x" gives "x". A lone
// backslash at the end is kept as it is.
std::string UnescapeLineBreaks(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const char n = text[++i];
    out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
  }
  return out;
}

// A function-local static, built once on the first call even with several threads; the returned
// reference stays valid for the rest of the program.
const std::vector<SettingKey>& SettingKeys() {
  static const std::vector<SettingKey> keys = Build();
  return keys;
}

}  // namespace omt::console
