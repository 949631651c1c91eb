// The firmware page ("  ARM程序下载  "): its production-data groups. The download, the clock and
// the run-time buttons join here.
#include "console/console.h"

namespace omt::console {

void Console::WireLoaderPage() {
  auto& f = form_;
  f.RenewData.OnClick.Set([this] { RenewDataClick(); });
}

void Console::RenewDataClick() {
  const bool on = form_.RenewData.Checked();
  for (ui::Control* c :
       std::initializer_list<ui::Control*>{&form_.Bat_VolMax, &form_.GroupBox3, &form_.GroupBox5, &form_.ledt_OpCmps})
    c->SetVisible(on);
}

}  // namespace omt::console
