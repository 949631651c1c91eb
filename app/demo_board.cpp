/*
 * Builds the demo's simulated devices and puts their ports in front of the operator.
 * StartDemoBoard parses the menu file into a definitions store, builds a simulated repeater from
 * it and starts it on a pseudo-terminal. StartDemoModem and StartDemoModuleBus start their own
 * simulators, with the modem reaching the board under kDemoPhone. Each Offer function registers a
 * started simulator's port path on the link under a display name and inserts that name into
 * ComPort's items, so each Offer call needs a device that started successfully.
 */
#include "app/demo_board.h"

#include <cstdio>

#include "console/texts.h"
#include "definitions/line_reader.h"
#include "definitions/menu_parser.h"
#include "simulator/menu_table.h"

namespace omt::app {

std::unique_ptr<sim::RepeaterSim> StartDemoBoard(const std::string& dataFolder, const std::string& menuFile,
                                                 int alarmEveryMs, std::string* error) {
  const std::string menuPath = dataFolder + "/" + menuFile;
  auto reader = defs::LineReader::Open(menuPath);
  if (!reader) {
    *error = "cannot open " + menuPath;
    return nullptr;
  }
  defs::ParaDefStore store{};
  std::string listing;
  auto parsed = defs::ParseMenu(*reader, store, listing);
  if (!parsed.ok) {
    *error = menuFile + " line " + std::to_string(parsed.line) + ": " + console::Text(parsed.reason);
    return nullptr;
  }
  // The options' station and equipment go into the table below, and OfferDemoBoard reads them back
  // through Station() and Equipment().
  sim::RepeaterSim::Options o;
  o.alarmEveryMs = alarmEveryMs;
  auto board = std::make_unique<sim::RepeaterSim>(o);
  // Its boot loader takes the shipped LPC2366 sample, so the firmware page can be tried too.
  board->AddBootLoader({});
  sim::AddTableFromDefinitions(*board, store, o.station, o.equipment, 13,
                               sim::ModelTableIds(dataFolder + "/机型文件/光纤选频远机.txt", store));
  // Start comes after the boot loader and table are added; its failure is reported as a
  // pseudo-terminal that could not be made.
  if (!board->Start()) {
    *error = "cannot create a pseudo-terminal";
    return nullptr;
  }
  return board;
}

void OfferDemoBoard(ui::MainForm& form, protocol::Link& link, const sim::RepeaterSim& board) {
  // The link maps the display name to the pseudo-terminal path, so choosing "demo board" in
  // ComPort opens the simulator.
  link.AddNamedPort(board.PortPath(), kDemoBoardPort);
  auto items = form.ComPort.Items();
  items.insert(items.begin(), kDemoBoardPort);
  form.ComPort.SetItems(items);
  form.ComPort.SetItemIndex(0);
  char station[16];
  // "%.8X" gives eight zero-padded upper-case hex digits, so station 0x1A2B shows as "00001A2B";
  // Exit() then runs as it would when the operator leaves the field.
  std::snprintf(station, sizeof station, "%.8X", board.Station());
  form.nStation.SetText(station);
  form.nStation.Exit();
  form.Eqip_ID.SetText(std::to_string(board.Equipment()));
}

std::string DemoImage(const std::string& dataFolder) { return dataFolder + "/firmware/demo-LPC2366.Hex"; }

std::string DemoModuleProgram(const std::string& dataFolder) { return dataFolder + "/modules/demo-module.hex"; }

std::unique_ptr<sim::ModemSimLine> StartDemoModem(sim::RepeaterSim& board, int networkDelayMs) {
  sim::ModemSim::Options o;
  o.networkDelayMs = networkDelayMs;
  auto modem = std::make_unique<sim::ModemSimLine>(o);
  modem->AddBoard(kDemoPhone, board.Board());
  // On a failed Start the modem is destroyed here and the caller gets nullptr.
  if (!modem->Start()) return nullptr;
  return modem;
}

void OfferDemoModem(ui::MainForm& form, protocol::Link& link, const sim::ModemSimLine& modem) {
  link.AddNamedPort(modem.PortPath(), kDemoModemPort);
  auto items = form.ComPort.Items();
  const int selected = form.ComPort.ItemIndex();
  // When the list is not empty the modem goes to index 1, behind the board at index 0; the index
  // read before the insert is set again, with -1 (nothing selected) becoming 0.
  items.insert(items.begin() + (items.empty() ? 0 : 1), kDemoModemPort);
  form.ComPort.SetItems(items);
  form.ComPort.SetItemIndex(selected < 0 ? 0 : selected);
}

std::unique_ptr<sim::ModuleBusSim> StartDemoModuleBus() {
  sim::ModuleBus::Options buses;
  buses.modules = sim::DemoModules();
  auto bus = std::make_unique<sim::ModuleBusSim>(buses);
  if (!bus->Start()) return nullptr;
  return bus;
}

void OfferDemoModuleBus(ui::MainForm& form, protocol::Link& link, const sim::ModuleBusSim& bus, bool first) {
  link.AddNamedPort(bus.PortPath(), kDemoModuleBusPort);
  auto items = form.ComPort.Items();
  const int selected = form.ComPort.ItemIndex();
  // An appended name leaves earlier indices unchanged, so the old selection is set again; with
  // `first` the bus goes to the front and index 0 is selected.
  items.insert(first ? items.begin() : items.end(), kDemoModuleBusPort);
  form.ComPort.SetItems(items);
  form.ComPort.SetItemIndex(first || selected < 0 ? 0 : selected);
}

std::vector<std::string> DemoModemHint(const sim::ModemSimLine& modem) {
  return {"Demo: a simulated GSM modem answers on \"" + std::string(kDemoModemPort) + "\" (" + modem.PortPath() +
              ") for the same repeater.",
          "SMS: choose \"Modem(SM)\" and \"" + std::string(kDemoModemPort) + "\", type " + std::string(kDemoPhone) +
              " in \"StationTel\", then \"On\"."};
}

}  // namespace omt::app
