#pragma once
// The module pages' controls: the lists filled at start-up, the handlers that only switch
// controls, and reading a page's controls into the values a request is built from (the module
// tools take those values, never the controls). The controls are passed by reference so the
// handlers work on whichever form holds them.
#include <optional>

#include "console/model/main_form.h"
#include "modules/codec/frames.h"
#include "modules/codec/requests.h"

namespace omt::console {

using modules::CdmaFields;
using modules::FrameAddress;
using modules::TestFields;

// Start-up: M485_Style and T485_Style from the module type table, SelCmd, CDMA_Style and
// CDMA_Cmd from theirs, then item 0 of the last three selected.
void FillModuleLists(ui::MainForm& f);

// A read command enables the page's "读取" button and disables "设置"; a set command the
// opposite. An index outside the table changes nothing.
void SelCmdChange(const ui::ComboBox& SelCmd, ui::Button& T485_CRd, ui::Button& M485_Set);
void CDMA_CmdChange(const ui::ComboBox& CDMA_Cmd, ui::Button& CMDA_Rd, ui::Button& CMDA_Set);

// A checked custom-address box takes the module-type list out of use.
void IsUserAClick(const ui::CheckBox& IsUserA, ui::ComboBox& M485_Style);
void IsUserA1Click(const ui::CheckBox& IsUserA1, ui::ComboBox& T485_Style);

// The function address of a page: the custom address when its box is checked and its field
// holds two hexadecimal digits; otherwise the box is cleared, the field reset to "00", the
// list enabled again and the selected type's code used. None when no type is selected.
std::optional<uint8_t> PageFunctionAddress(ui::CheckBox& custom, ui::Edit& field, ui::ComboBox& style);

struct TestPage {
  ui::ComboBox& T485_Style;
  ui::CheckBox& IsUserA1;
  ui::Edit& UserAddr1;
  ui::RadioButton& T485_AddrUp;
  ui::UpDown& T485_UpDn;
  ui::ComboBox& SelCmd;
  ui::UpDown& UpDown1;
  ui::UpDown& DnDown1;
  ui::UpDown& T_WrAUpDn;
};

struct DownloadPage {
  ui::ComboBox& M485_Style;
  ui::CheckBox& IsUserA;
  ui::Edit& UserAddr;
  ui::RadioButton& M485_AddrUp;
  ui::UpDown& M485_UpDn;
};

struct CdmaPage {
  ui::ComboBox& CDMA_Style;
  ui::RadioButton& CDMA_AUp;
  ui::UpDown& UpDown2;
  ui::ComboBox& CDMA_Cmd;
  ui::UpDown& UpDown4;
  ui::UpDown& UpDown3;
};

// None when a list has no selection (nothing is sent then).
std::optional<TestFields> ReadTestPage(TestPage& p);
std::optional<FrameAddress> ReadDownloadPage(DownloadPage& p);
std::optional<CdmaFields> ReadCdmaPage(CdmaPage& p);

}  // namespace omt::console
