#pragma once
// The terminal's core as the programs assemble it, in a scratch folder of the test's own, with
// scripted prompts and, when a test asks for one, a simulated board on the form's port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/core.h"
#include "console/model/prompts.h"
#include "console/texts.h"
#include "definitions/load.h"
#include "simulator/menu_table.h"
#include "simulator/repeater_sim.h"
#include "tests/support/wait.h"

namespace omt::testing {

// An empty folder of the running test's own under the temporary folder, named by `prefix`.
inline std::filesystem::path ScratchFolder(const std::string& prefix) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (auto& c : name)
    if (c == '/') c = '_';  // a parameterised test's index
  const auto p = std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(::getpid()) + "_" + name);
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

// One run of the program as the programs assemble it, with a form and scripted prompts of its
// own: a test that starts the program several times over one settings file makes one per run.
struct CoreRun {
  CoreRun(console::Folders folders, console::SettingsPaths settings)
      : core(form, std::move(folders), std::move(settings)), link(core.link), console(core.console) {
    form.prompts = &prompts;
  }
  ui::MainForm form;
  ui::ScriptedPrompts prompts;
  console::Core core;
  protocol::Link& link;
  console::Console& console;
};

// `Base` is ::testing::Test, or ::testing::TestWithParam<Row> for a table of cases.
template <class Base>
class CoreRigOf : public Base {
 protected:
  // `prefix` names the scratch folder; the core's folders are those of `folders`, the scratch
  // folder where one is left empty (relative folders are taken from the working directory).
  explicit CoreRigOf(const std::string& prefix, const console::Folders& folders = {})
      : dir(ScratchFolder(prefix)),
        core(std::make_unique<console::Core>(
            form, console::Folders{Or(folders.data), Or(folders.work), Or(folders.log)},
            console::SettingsPaths{(dir / "omt.INI").string(), (dir / "omt.INI").string()})),
        link(core->link),
        repeater(core->repeater),
        con(&core->console) {
    form.prompts = &prompts;
  }

  // A fixture that must end the core before what it talks through resets `core` first.
  void TearDown() override {
    if (core) {
      repeater.WaitWorker();
      link.ClosePort();
    }
    if (board) board->Stop();
    core.reset();
    if (!cwd.empty()) std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
  }

  // The scratch folder becomes the working directory until the test ends.
  void EnterDir() {
    cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  // Copies files or folders of the built programs' folder into the scratch folder.
  void CopyFromBin(const std::vector<std::string>& names) {
    for (auto& n : names)
      std::filesystem::copy(std::filesystem::path(OMT_BIN_DIR) / n, dir / n, std::filesystem::copy_options::recursive);
  }
  // The family's definitions as the scratch folder holds them.
  static defs::ParaDefStore LoadStore(const std::filesystem::path& from) {
    defs::ParaDefStore store{};
    defs::ValueImage image;
    const auto loaded = defs::LoadDefinitions(from, defs::kGsmFiles, store, image);
    EXPECT_TRUE(loaded.ok()) << console::LoadFailureText(loaded);
    return store;
  }
  // A board of model 13 answering for `ids` (every definition when empty); its port is the
  // form's when `choosePort`.
  void StartBoard(const defs::ParaDefStore& store, const std::vector<uint16_t>& ids = {},
                  sim::RepeaterSim::Options o = Quiet(), bool choosePort = true) {
    if (board) board->Stop();
    board = std::make_unique<sim::RepeaterSim>(o);
    sim::AddTableFromDefinitions(*board, store, o.station, o.equipment, 13, ids);
    ASSERT_TRUE(board->Start());
    if (choosePort) {
      form.ComPort.SetItems({board->PortPath()});
      form.ComPort.SetItemIndex(0);
    }
  }
  // Values that hold still, so that a test reads what it set.
  static sim::RepeaterSim::Options Quiet() {
    sim::RepeaterSim::Options o;
    o.driftEveryMs = 0;
    return o;
  }

  std::filesystem::path dir, cwd;
  ui::MainForm form;
  ui::ScriptedPrompts prompts;
  std::unique_ptr<console::Core> core;
  protocol::Link& link;
  protocol::Repeater& repeater;
  console::Console* const con;
  std::unique_ptr<sim::RepeaterSim> board;

 private:
  std::string Or(const std::string& folder) const { return folder.empty() ? dir.string() : folder; }
};

class CoreRig : public CoreRigOf<::testing::Test> {
 protected:
  using CoreRigOf::CoreRigOf;
};

}  // namespace omt::testing
