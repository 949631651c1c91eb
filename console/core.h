#pragma once
// The terminal's core as the programs assemble it: one form, its link, the repeater layer and the
// console over them, started and shut down in the one order the window and the command line keep.
#include <optional>

#include "console/console.h"
#include "console/model/main_form.h"
#include "console/recorder.h"
#include "protocol/link.h"
#include "protocol/repeater.h"

namespace omt::console {

class Core {
 public:
  Core(ui::MainForm& form, Folders folders, std::optional<SettingsPaths> settings);
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Start-up. False: the definitions could not be loaded, the operator was told, the program ends.
  bool Start();
  // Shut-down: the receiver stops, a running worker ends at its next step, the port closes and
  // the settings are written where this run writes them; then the connect switch shows "Off".
  // False when the settings could not be written.
  bool Shutdown();

  ui::MainForm& form;
  protocol::Link link;
  protocol::Repeater repeater;
  Console console;
  // Value files, the session log (started by Start when the settings say so) and the readings.
  Recorder recorder;
};

}  // namespace omt::console
