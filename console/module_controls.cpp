/*
 * Fills the module pages' lists from the codec tables and turns the pages' controls into plain
 * field structs for the request builders. Items renders any table whose entries carry a name and a
 * code into list texts. The command handlers look up the selected command and switch a read and a
 * set button by its kind. The Read*Page functions resolve the function address and list
 * selections, copy the up-down positions, and return none when a needed selection is missing.
 */
#include "console/module_controls.h"

#include <string>
#include <vector>

#include "modules/codec/tables.h"
#include "vocabulary/hex.h"

namespace omt::console {

using namespace modules;

namespace {

// Works for any table type whose entries have `name` and `code` members, so each type and command
// table is rendered the same way by ItemText.
template <class T>
std::vector<std::string> Items(std::span<const T> table) {
  std::vector<std::string> items;
  items.reserve(table.size());
  for (const T& e : table) items.push_back(ItemText(e.name, e.code));
  return items;
}

// A selection outside the table gives no command, and then both buttons keep whatever state they
// had.
void EnableForKind(std::optional<ModuleCommand> cmd, ui::Button& read, ui::Button& set) {
  if (!cmd) return;
  const bool isRead = cmd->kind == CommandKind::Read;
  read.SetEnabled(isRead);
  set.SetEnabled(!isRead);
}

}  // namespace

void FillModuleLists(ui::MainForm& f) {
  f.M485_Style.SetItems(Items(ModuleTypes()));
  f.T485_Style.SetItems(Items(ModuleTypes()));
  f.SelCmd.SetItems(Items(ModuleCommands()));
  f.CDMA_Style.SetItems(Items(CdmaTypes()));
  f.CDMA_Cmd.SetItems(Items(CdmaCommands()));
  // M485_Style and T485_Style are left without a selected item here, so the pages that read them
  // return none until the user picks a type.
  f.SelCmd.SetItemIndex(0);
  f.CDMA_Style.SetItemIndex(0);
  f.CDMA_Cmd.SetItemIndex(0);
}

void SelCmdChange(const ui::ComboBox& SelCmd, ui::Button& T485_CRd, ui::Button& M485_Set) {
  EnableForKind(CommandAt(ModuleCommands(), SelCmd.ItemIndex()), T485_CRd, M485_Set);
}

void CDMA_CmdChange(const ui::ComboBox& CDMA_Cmd, ui::Button& CMDA_Rd, ui::Button& CMDA_Set) {
  EnableForKind(CommandAt(CdmaCommands(), CDMA_Cmd.ItemIndex()), CMDA_Rd, CMDA_Set);
}

void IsUserAClick(const ui::CheckBox& IsUserA, ui::ComboBox& M485_Style) { M485_Style.SetEnabled(!IsUserA.Checked()); }

void IsUserA1Click(const ui::CheckBox& IsUserA1, ui::ComboBox& T485_Style) {
  T485_Style.SetEnabled(!IsUserA1.Checked());
}

// When the box is checked but the field is not one hex byte, this falls through and resets the
// controls. For example, "G1" clears the box, sets the field to "00" and re-enables the list,
// whose type code is then used. An unchecked box also rewrites the field to "00" on each call.
std::optional<uint8_t> PageFunctionAddress(ui::CheckBox& custom, ui::Edit& field, ui::ComboBox& style) {
  if (custom.Checked()) {
    if (auto v = ParseHexByte(field.Text())) return v;
  }
  custom.SetChecked(false);
  field.SetText("00");
  style.SetEnabled(true);
  auto type = TypeAt(ModuleTypes(), style.ItemIndex());
  if (!type) return std::nullopt;
  return type->code;
}

std::optional<TestFields> ReadTestPage(TestPage& p) {
  // The type is looked up separately from the function address. So with a valid custom address but
  // no type selected, the page still gives none.
  auto type = TypeAt(ModuleTypes(), p.T485_Style.ItemIndex());
  auto function = PageFunctionAddress(p.IsUserA1, p.UserAddr1, p.T485_Style);
  if (!type || !function) return std::nullopt;
  TestFields f;
  f.function = *function;
  f.typeCode = type->code;
  f.up = p.T485_AddrUp.Checked();
  f.address = p.T485_UpDn.Position();
  f.commandIndex = p.SelCmd.ItemIndex();
  f.attUp = p.UpDown1.Position();
  f.attDown = p.DnDown1.Position();
  f.wrAddr = p.T_WrAUpDn.Position();
  return f;
}

std::optional<FrameAddress> ReadDownloadPage(DownloadPage& p) {
  auto function = PageFunctionAddress(p.IsUserA, p.UserAddr, p.M485_Style);
  if (!function) return std::nullopt;
  // Unlike the test page, no separate type lookup is made, so a valid custom address is enough
  // even with nothing selected in M485_Style.
  return FrameAddress{*function, LinkAddressByte(p.M485_AddrUp.Checked(), p.M485_UpDn.Position())};
}

std::optional<CdmaFields> ReadCdmaPage(CdmaPage& p) {
  // Only the type list is checked. The command index is copied as it stands, even when CDMA_Cmd
  // has no selection.
  auto type = TypeAt(CdmaTypes(), p.CDMA_Style.ItemIndex());
  if (!type) return std::nullopt;
  CdmaFields f;
  f.typeCode = type->code;
  f.up = p.CDMA_AUp.Checked();
  f.address = p.UpDown2.Position();
  f.commandIndex = p.CDMA_Cmd.ItemIndex();
  f.att = p.UpDown4.Position();
  f.alc = p.UpDown3.Position();
  return f;
}

}  // namespace omt::console
