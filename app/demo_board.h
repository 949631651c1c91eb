#pragma once
// The simulated repeater the demo runs against: started inside the program on a
// pseudo-terminal, with the parameters of model 13 from the family's menu file and an LPC2366
// boot loader behind the board.
#include <memory>
#include <string>
#include <vector>

#include "console/model/main_form.h"
#include "protocol/link.h"
#include "simulator/modem_device.h"
#include "simulator/module_bus.h"
#include "simulator/repeater_sim.h"

namespace omt::app {

// How the port list names the simulated devices.
inline constexpr const char* kDemoBoardPort = "demo board";
inline constexpr const char* kDemoModemPort = "demo modem";
inline constexpr const char* kDemoModuleBusPort = "demo module bus";

// Starts the board with the definitions of `menuFile` in `dataFolder`; nullptr with *error set
// when the menu file does not parse.
std::unique_ptr<sim::RepeaterSim> StartDemoBoard(const std::string& dataFolder, const std::string& menuFile,
                                                 int alarmEveryMs, std::string* error);

// Offers the board's port in ComPort (selected, and kept by every relisting of the ports) and
// addresses it in the station fields.
void OfferDemoBoard(ui::MainForm& form, protocol::Link& link, const sim::RepeaterSim& board);

// The shipped image the demo board's boot loader takes.
std::string DemoImage(const std::string& dataFolder);

// The shipped module program the demo's module-download page starts with.
std::string DemoModuleProgram(const std::string& dataFolder);

// The phone number of the demo board's modem.
inline constexpr const char* kDemoPhone = "13800138000";

// A modem stand-in on a pseudo-terminal of its own with the demo board behind kDemoPhone; its
// messages take `networkDelayMs` to reach the board and come back. nullptr when no
// pseudo-terminal could be made.
std::unique_ptr<sim::ModemSimLine> StartDemoModem(sim::RepeaterSim& board, int networkDelayMs);

// Offers the modem's port in ComPort beside the board's (the board's stays selected).
void OfferDemoModem(ui::MainForm& form, protocol::Link& link, const sim::ModemSimLine& modem);

// The RS-485 module bus with the demo's modules on a pseudo-terminal; nullptr when none could be made.
std::unique_ptr<sim::ModuleBusSim> StartDemoModuleBus();

// Offers the module bus in ComPort: first and selected with `first`, else last.
void OfferDemoModuleBus(ui::MainForm& form, protocol::Link& link, const sim::ModuleBusSim& bus, bool first);

// The pane's lines that tell the operator how to reach the demo board through the modem.
std::vector<std::string> DemoModemHint(const sim::ModemSimLine& modem);

}  // namespace omt::app
