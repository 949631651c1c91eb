// Any bytes as the settings file the console starts from: start-up must go through, and what it
// brings back of the last session must be within reason (a window that can be seen, columns
// that can be grabbed), whatever the file says.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/console.h"
#include "platform/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  // The settings reach start-up from memory, as the file's bytes would; no file per input.
  omt::platform::IniFile settings;
  settings.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  omt::ui::MainForm form;
  omt::protocol::Link link;
  omt::console::Console console(form, link, omt::console::Folders{".", ".", "."}, omt::console::SettingsPaths{"", ""});
  if (!console.FormCreate(settings)) std::abort();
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
