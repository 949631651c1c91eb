#include "console/model/main_form.h"

namespace omt::ui {

MainForm::MainForm() : prompts(&defaultPrompts_) {
  ComState.SetItems({"连接", "断开"});
  ComState.SetItemIndex(1);
  Modify_BPS.SetItems({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"});
  Modify_BPS.SetItemIndex(3);
  Modify_BPS.SetEnabled(false);
  StopComWatch.SetEnabled(false);
  Memo1.SetReadOnly(false);
}

}  // namespace omt::ui
