#include "console/core.h"

namespace omt::console {

Core::Core(ui::MainForm& f, Folders folders, std::optional<SettingsPaths> settings)
    : form(f), link(f), repeater(f, link), console(f, link, std::move(folders), std::move(settings)) {
  console.AttachRepeater(repeater);
}

bool Core::Start() { return console.FormCreate(); }

bool Core::Shutdown() {
  const bool saved = console.FormDestroy();
  link.ClosePort();
  return saved;
}

}  // namespace omt::console
