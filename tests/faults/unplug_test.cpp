// An adapter pulled while the terminal works and plugged back in: the pseudo-terminal behind a
// fixed device path goes away during each kind of exchange, the exchange ends with the port-loss
// line and the port free, and once the same path is back, "On" and the same button work again
// without a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "console/console.h"
#include "console/requests.h"
#include "definitions/load.h"
#include "loader/maintenance.h"
#include "protocol/repeater.h"
#include "simulator/menu_table.h"
#include "simulator/repeater_sim.h"
#include "tests/support/core_rig.h"
#include "tests/support/wait.h"

using namespace omt;
using omt::testing::MemoHas;
using omt::testing::WaitFor;
namespace fs = std::filesystem;

namespace {

const char kMenu[] =
    "version:T\r\n[FLASH]\r\n0x0002 factory uint1\r\n[FLASH]\r\n"
    "0x0101 station uint4\r\n[FLASH ALARM]\r\n0x0201 alarm bit\r\n[FLASH]\r\n"
    "0x0601 gain uint1\r\n[RAM]\r\n0x0501 rt uint1\r\nEND\r\n";

class Unplugged : public omt::testing::CoreRig {
 protected:
  Unplugged() : CoreRig("omt_unplug") {}
  void SetUp() override {
    std::ofstream(dir / "EG_menu.txt", std::ios::binary) << kMenu;
    std::ofstream(dir / "table.txt", std::ios::binary) << "[CMD INDEX]\n0x0002\n0x0101\n0x0601\nEND\n";
    store = LoadStore(dir);
    device = (dir / "ttyUSB0").string();
    ASSERT_TRUE(con->FormCreate());
    link.SetSendWaitMs(60);
    ASSERT_TRUE(repeater.LoadModelTable((dir / "table.txt").string(), omt::console::TargetFromForm(form, link), nullptr,
                                        nullptr));
    form.nStation.SetText("0000ABCD");
    form.Eqip_ID.SetText("5");
    form.ComPort.SetItems({device});
    form.ComPort.SetItemIndex(0);
  }
  // A board behind the device path, as when the adapter is plugged in.
  void PlugIn() {
    if (board) board->Stop();
    board = std::make_unique<sim::RepeaterSim>(Quiet());
    sim::AddTableFromDefinitions(*board, store, Quiet().station, Quiet().equipment, 13);
    board->SetValue(0x0002, {42});
    ASSERT_TRUE(board->Start());
    fs::remove(device);
    fs::create_symlink(board->PortPath(), device);
  }

  std::string device;
  defs::ParaDefStore store{};
};

}  // namespace

TEST_F(Unplugged, eachExchangeEndsWithThePortLossLineAndWorksAgainOnceTheSamePathIsBack) {
  struct Case {
    const char* what;
    std::function<void()> press;  // the operator's button, run until its exchange ends
    std::function<bool()> worked;
  };
  auto waitWorker = [&] { EXPECT_TRUE(WaitFor([&] { return !link.Workers().Running(); }, 10000)); };
  auto& eq = form.GridOf(Grid::EqipInfo);
  auto& set = form.GridOf(Grid::SetInfo);
  const Case cases[] = {
      {"query",
       [&] {
         eq.SetCell(2, 1, "");
         form.RdEqipInfo.Click();
         waitWorker();
       },
       [&] { return WaitFor([&] { return eq.Cell(2, 1) == "42"; }, 3000); }},
      {"set",
       [&] {
         set.SetCell(3, 1, "9");
         set.SetCell(6, 1, "√");
         form.WrSETInfo.Click();
         waitWorker();
       },
       [&] { return WaitFor([&] { return board->Value(0x0601) == std::vector<uint8_t>{9}; }, 3000); }},
      {"list",
       [&] {
         form.UseIDTab.SetChecked(true);
         form.bt_0x0009T.Click();
         waitWorker();
       },
       [&] { return repeater.ListCount() == 6 && MemoHas(form.Memo1, "Getting command items index table OK."); }},
      {"station",
       [&] {
         form.nStation.SetText("11111111");
         form.AutoGetStID.Click();
       },
       [&] { return form.nStation.Text() == "0000ABCD"; }},
      {"run time", [&] { form.TotalRTime.Click(); }, [&] { return MemoHas(form.Memo1, "  运行时间: 1天"); }},
      {"clock", [&] { form.AdjTime.Click(); }, [&] { return MemoHas(form.Memo1, "\t\tOK"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(PlugIn());
    form.Memo1.Clear();
    form.ComState.SetItemIndex(0);  // "On"
    ASSERT_TRUE(link.PortOpen());
    board->Line().vanishOnRequest = true;  // pulled as the request goes out
    c.press();
    EXPECT_TRUE(WaitFor([&] { return MemoHas(form.Memo1, device + " Lost! "); }, 3000));
    EXPECT_TRUE(WaitFor([&] { return !link.PortOpen(); }, 3000));
    EXPECT_FALSE(link.WorkerBusy());
    EXPECT_EQ(form.ComState.ItemIndex(), 1);

    // Plugged back in: the same path, a new device behind it.
    ASSERT_NO_FATAL_FAILURE(PlugIn());
    form.ComState.SetItemIndex(0);
    ASSERT_TRUE(link.PortOpen());
    EXPECT_TRUE(MemoHas(form.Memo1, device + " Setting OK."));
    c.press();
    EXPECT_TRUE(c.worked());
    EXPECT_FALSE(link.WorkerBusy());
    link.ClosePort();
  }
}
