#include "console/core.h"

namespace omt::console {

Core::Core(ui::MainForm& f, Folders folders, std::optional<SettingsPaths> settings)
    : form(f),
      link(),
      repeater(link),
      console(f, link, std::move(folders), std::move(settings)),
      recorder(f, link, repeater, console) {
  console.AttachRepeater(repeater);
}

bool Core::Start() {
  if (!console.FormCreate()) return false;
  // The log lives beside the settings this run writes; a run that writes none keeps no log.
  const auto log = console.LogSetup();
  const std::string folder = Recorder::LogFolderBeside(console.Settings().write);
  if (log.on && !folder.empty()) {
    records::SessionLogOptions o;
    o.folder = folder;
    o.capBytes = static_cast<uint64_t>(log.capMb) * 1024 * 1024;
    recorder.StartLog(std::move(o));
  }
  return true;
}

bool Core::Shutdown() {
  const bool saved = console.FormDestroy();
  link.ClosePort();
  return saved;
}

}  // namespace omt::console
