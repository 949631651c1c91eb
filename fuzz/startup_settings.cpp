// Any bytes as the settings file the console starts from: start-up must go through, and what it
// brings back of the last session must be within reason (a window that can be seen, columns
// that can be grabbed), whatever the file says.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  static const std::string path = "/tmp/omt_fuzz_settings_" + std::to_string(::getpid()) + ".INI";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  omt::ui::MainForm form;
  omt::protocol::Link link{form};
  omt::console::Console console(form, link, omt::console::Folders{".", ".", "."},
                                omt::console::SettingsPaths{path, ""});
  if (!console.FormCreate()) std::abort();
  const auto window = form.Main.GetBounds();
  if (window.width < 200 || window.height < 150) std::abort();
  if (form.Panel2.GetBounds().width < 100) std::abort();
  for (const omt::ui::StringGrid* g :
       {&form.Eqip_Info, &form.WG_Info, &form.Alarm_Info, &form.RT_Alarm, &form.SET_Info, &form.RT_Info})
    for (int w : g->ColWidths())
      if (w < 4 || w > 2000) std::abort();
  if (!console.FormDestroy()) std::abort();  // nothing to write: the file is only borrowed
  return 0;
}
