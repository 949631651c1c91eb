// A simulated repeater board on a pseudo-terminal, for trying the terminal without hardware:
//   omt-sim [--menu EG_menu.txt] [--model 机型文件/光纤选频远机.txt] [--station HEX8] [--equipment N]
//           [--type N] [--alarm-every SECONDS] [--baud N] [--link PATH] [--boot-loader CHIP [--part-id HEX8]]
//   omt-sim --modules [--module TYPE:LINK:ADDR]... [--silent-module N] [--corrupt-answer N] [--short-answer N]
//           [--baud 19200]
// It prints the device to open ("port: /dev/pts/N") and runs until interrupted. With --boot-loader
// the board's boot loader (LPC2134, LPC2136 or LPC2366) takes the line on its entry banner, so a
// firmware download can be tried; --part-id makes it report another chip on connect. With --modules
// an RS-485 module bus takes the board's place and every frame it hears is printed. --link makes
// PATH a symbolic link to that device, so a script can keep one port name across runs, as an
// adapter that is unplugged and plugged back in keeps its device name. --listen tcp://HOST:PORT
// (or rfc2217://HOST:PORT, where the terminal also sets the line rate) serves the same line on a
// TCP port, one client at a time, as a serial server does; port 0 lets the system choose, and
// each address is printed ("listen: ADDRESS") once it is served.
//   omt-sim --boards N [--silent K] [--slow K] [--lose-page K] [--listen tcp://HOST:PORT] [board options]
// serves a fleet: N boards, each on a line of its own, station and equipment numbers counting up
// from --station and --equipment; one line per board ("board K port PATH station HEX8 equipment N
// fault KIND"), then "ready: N boards". Board K (from 0) can be silent, slow or lose a page.
#include <sys/resource.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/version.h"
#include "definitions/line_reader.h"
#include "definitions/menu_parser.h"
#include "platform/clock.h"
#include "platform/data_folder.h"
#include "platform/net_address.h"
#include "platform/serial_port.h"
#include "simulator/fleet_sim.h"
#include "simulator/menu_table.h"
#include "simulator/module_bus.h"
#include "simulator/net_server.h"
#include "simulator/repeater_sim.h"
#include "vocabulary/hex.h"

using namespace omt;

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Numbers on the command line are read one way only: digits and nothing else, within range.
std::optional<unsigned long> Decimal(const std::string& text, unsigned long max) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

// One to eight hexadecimal digits, nothing else.
std::optional<uint32_t> Hex8(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

[[noreturn]] void Refuse(const std::string& why) {
  std::fprintf(stderr, "omt-sim: %s\n", why.c_str());
  std::exit(2);
}

// Serves the line on every address asked for and prints where; nothing when one cannot be served.
bool Serve(sim::LineShell& line, const std::vector<std::string>& addresses,
           std::vector<std::unique_ptr<sim::NetServer>>& servers) {
  for (const auto& a : addresses) {
    auto server = std::make_unique<sim::NetServer>(line);
    std::string why;
    if (!server->Start(a, &why)) {
      std::fprintf(stderr, "omt-sim: cannot listen on %s: %s\n", a.c_str(), why.c_str());
      return false;
    }
    std::printf("listen: %s\n", server->Address().c_str());
    servers.push_back(std::move(server));
  }
  return true;
}

// The module bus in place of the board; the frames it hears go to standard output.
int RunModuleBus(sim::ModuleBus::Options o, int silent, int corrupt, int cut, const std::vector<std::string>& listen) {
  if (o.modules.empty()) o.modules = sim::DemoModules();
  sim::ModuleBusSim bus(o);
  if (silent >= 0) bus.Bus().SetSilent(static_cast<size_t>(silent), true);
  bus.Bus().corruptAnswer = corrupt;
  bus.Bus().shortAnswer = cut;
  if (!bus.Start()) {
    std::fprintf(stderr, "omt-sim: cannot create a pseudo-terminal\n");
    return 1;
  }
  std::printf("port: %s\n", bus.PortPath().c_str());
  std::vector<std::unique_ptr<sim::NetServer>> servers;
  if (!Serve(bus.Line(), listen, servers)) return 1;
  for (size_t i = 0; i < o.modules.size(); ++i) {
    const auto& m = o.modules[i];
    std::printf("module %zu: %s type 0x%.2x %s address %d boot model 0x%.2x\n", i, m.cdma ? "CDMA" : "485", m.type,
                m.up ? "up" : "down", m.address, m.model);
  }
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  size_t shown = 0;
  while (!g_stop) {
    platform::SleepMs(100);
    const auto frames = bus.Bus().Frames();
    for (; shown < frames.size(); ++shown) {
      const auto& f = frames[shown].bytes;
      std::printf("heard: %s\n", HexText(f.data(), f.size(), false, ' ').c_str());
    }
    std::fflush(stdout);
  }
  servers.clear();
  bus.Stop();
  return 0;
}

// Each board holds a few descriptors (its pseudo-terminal, a waker, a socket or two); a hundred
// boards pass the usual soft limit of 1024.
void RaiseDescriptorLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

int RunFleet(sim::FleetSim::Options fleet, const defs::ParaDefStore& store, const std::vector<uint16_t>& ids,
             uint8_t type, const std::vector<std::string>& listen) {
  RaiseDescriptorLimit();
  sim::FleetSim boards(fleet, [&](sim::RepeaterBoard& b, uint32_t station, uint8_t equipment) {
    sim::AddTableFromDefinitions(b, store, station, equipment, type, ids);
  });
  std::string why;
  if (!boards.Start(&why) || (!listen.empty() && !boards.Listen(listen.front(), &why))) {
    std::fprintf(stderr, "omt-sim: %s\n", why.c_str());
    return 1;
  }
  for (size_t k = 0; k < boards.Size(); ++k)
    std::printf("board %zu port %s station %08X equipment %u fault %s\n", k, boards.Port(k).c_str(), boards.Station(k),
                boards.Equipment(k), sim::BoardFaultName(boards.Fault(k)));
  std::printf("ready: %zu boards, %zu parameters each\n", boards.Size(),
              boards.Size() ? boards.Board(0).ParamCount() : 0);
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!g_stop) platform::SleepMs(100);
  boards.Stop();
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  // Unless given, the files come from the data folder the other programs use.
  const platform::DataFolders folders = platform::DefaultDataFolders();
  std::string menu, model;
  bool menuGiven = false, modelGiven = false;
  if (folders.Found()) {
    menu = folders.data + "/EG_menu.txt";
    model = folders.data + "/机型文件/光纤选频远机.txt";
  }
  sim::RepeaterSim::Options o;
  o.alarmEveryMs = 20000;
  int type = 13;
  bool moduleBus = false;
  sim::ModuleBus::Options bus;
  int silentModule = -1, corruptAnswer = 0, shortAnswer = 0;
  std::string link;
  std::vector<std::string> listen;
  std::optional<sim::BootLoaderSim::Options> boot;
  size_t boards = 0;
  std::vector<std::pair<unsigned long, sim::BoardFault>> faults;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "omt-sim: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    // Reads the option's value as a decimal number up to `max`; anything else ends the program.
    auto number = [&](unsigned long max) {
      const std::string text = next();
      const auto v = Decimal(text, max);
      if (!v) Refuse(a + " wants a whole number from 0 to " + std::to_string(max) + ", not \"" + text + "\"");
      return *v;
    };
    if (a == "--menu") {
      menu = next();
      menuGiven = true;
    } else if (a == "--model") {
      model = next();
      modelGiven = true;
    } else if (a == "--station") {
      const std::string text = next();
      const auto v = Hex8(text);
      if (!v) Refuse("--station wants one to eight hexadecimal digits, not \"" + text + "\"");
      o.station = *v;
    } else if (a == "--equipment")
      o.equipment = static_cast<uint8_t>(number(255));
    else if (a == "--type")
      type = static_cast<int>(number(255));
    else if (a == "--alarm-every")
      o.alarmEveryMs = static_cast<int>(number(24 * 3600)) * 1000;
    else if (a == "--baud") {
      const std::string text = next();
      const auto v = Decimal(text, 4000000);
      if (!v || !platform::SerialPort::IsSupportedBaud(static_cast<int>(*v)))
        Refuse("--baud wants a line rate the port supports, not \"" + text + "\"");
      o.baud = bus.baud = static_cast<int>(*v);
    } else if (a == "--link")
      link = next();
    else if (a == "--listen") {
      const std::string text = next();
      if (!platform::ParseNetAddress(text, true))
        Refuse("--listen wants tcp://HOST:PORT or rfc2217://HOST:PORT, not \"" + text + "\"");
      listen.push_back(text);
    } else if (a == "--boards") {
      boards = number(1000);
      if (boards == 0) Refuse("--boards wants 1 to 1000 boards");
    } else if (a == "--silent")
      faults.emplace_back(number(999), sim::BoardFault::Silent);
    else if (a == "--slow")
      faults.emplace_back(number(999), sim::BoardFault::Slow);
    else if (a == "--lose-page")
      faults.emplace_back(number(999), sim::BoardFault::LosePage);
    else if (a == "--modules")
      moduleBus = true;
    else if (a == "--module") {
      sim::SimModule m;
      const std::string text = next();
      if (!sim::ParseSimModule(text, &m)) {
        std::fprintf(stderr, "omt-sim: --module wants TYPE:up|down:ADDR[:MODEL] or cdma:TYPE:up|down:ADDR, not %s\n",
                     text.c_str());
        return 2;
      }
      bus.modules.push_back(m);
      moduleBus = true;
    } else if (a == "--silent-module")
      silentModule = static_cast<int>(number(1000));
    else if (a == "--corrupt-answer")
      corruptAnswer = static_cast<int>(number(1000000));
    else if (a == "--short-answer")
      shortAnswer = static_cast<int>(number(1000000));
    else if (a == "--boot-loader") {
      const std::string chip = next();
      if (!boot) boot.emplace();
      boot->chip = nullptr;
      for (const auto& c : sim::kStandInChips)
        if (chip == c.name) boot->chip = &c;
      if (!boot->chip) {
        std::fprintf(stderr, "omt-sim: --boot-loader takes LPC2134, LPC2136 or LPC2366, not %s\n", chip.c_str());
        return 2;
      }
    } else if (a == "--part-id") {
      const auto id = Hex8(next());
      if (!id) {
        std::fprintf(stderr, "omt-sim: --part-id wants up to eight hexadecimal digits\n");
        return 2;
      }
      if (!boot) boot.emplace();
      boot->partId = static_cast<uint32_t>(*id);
    } else if (a == "--version") {
      std::printf("omt-sim %s\n", app::VersionText().c_str());
      return 0;
    } else {
      const bool help = a == "--help" || a == "-h";
      std::fprintf(
          help ? stdout : stderr,
          "usage: omt-sim [--menu FILE] [--model FILE] [--station HEX8] [--equipment N] [--type N] "
          "[--alarm-every SECONDS] [--baud N] [--link PATH]\n"
          "               [--listen tcp://HOST:PORT | --listen rfc2217://HOST:PORT]...\n"
          "               [--boot-loader CHIP [--part-id HEX8]]\n"
          "       omt-sim --boards N [--silent K] [--slow K] [--lose-page K] [--listen ADDRESS] [--menu FILE]\n"
          "               [--model FILE] [--station HEX8] [--equipment N] [--type N] [--alarm-every SECONDS]\n"
          "               [--baud N]\n"
          "       omt-sim --modules [--module TYPE:up|down:ADDR[:MODEL] | --module cdma:TYPE:up|down:ADDR]...\n"
          "               [--silent-module N] [--corrupt-answer N] [--short-answer N] [--baud 19200]\n"
          "               [--listen ADDRESS]...\n"
          "       omt-sim --help | --version\n");
      return help ? 0 : 2;
    }
  }
  if (boards == 0 && !faults.empty()) Refuse("--silent, --slow and --lose-page choose boards of --boards N");
  if (boards > 0) {
    if (moduleBus || boot || !link.empty()) Refuse("--boards takes no --modules, --boot-loader or --link");
    if (listen.size() > 1) Refuse("--boards serves the fleet on one --listen address");
    for (const auto& [k, fault] : faults)
      if (k >= boards)
        Refuse("there is no board " + std::to_string(k) + " of " + std::to_string(boards) + " (they count from 0)");
  }
  if (moduleBus) {
    const size_t count = bus.modules.empty() ? sim::DemoModules().size() : bus.modules.size();
    if (silentModule >= 0 && static_cast<size_t>(silentModule) >= count)
      Refuse("--silent-module wants a module from 0 to " + std::to_string(count - 1) + ", not " +
             std::to_string(silentModule));
    return RunModuleBus(bus, silentModule, corruptAnswer, shortAnswer, listen);
  }
  if (menu.empty() || model.empty()) {
    std::fprintf(stderr, "omt-sim: %s\n", platform::NoDataFolderText(folders).c_str());
    return 1;
  }
  // A file named on the command line that cannot be used is the caller's mistake (2); one from
  // the data folder is the installation's (1).
  // The menu is parsed afresh every run, with no cache: a cache shared between runs could hand
  // one run the list of another's menu.
  auto reader = defs::LineReader::Open(menu);
  if (!reader) {
    std::fprintf(stderr, "omt-sim: cannot read %s\n", menu.c_str());
    return menuGiven ? 2 : 1;
  }
  defs::ParaDefStore store{};
  std::string listing;
  const auto parsed = defs::ParseMenu(*reader, store, listing);
  if (reader->LooksLikeUtf8())
    std::fprintf(stderr, "omt-sim: %s looks saved as UTF-8; its names are read as GBK and will come out garbled\n",
                 menu.c_str());
  if (!parsed.ok) {
    // The reasons' words are the window's catalog: the line and the values of the broken rule.
    std::string values;
    for (const auto& value : parsed.reason.args) values += " \"" + value + "\"";
    std::fprintf(stderr, "omt-sim: %s line %d: grammar error%s\n", menu.c_str(), parsed.line, values.c_str());
    return menuGiven ? 2 : 1;
  }
  // The default model goes with the default menu; over another menu it may not fit, and then
  // every definition of that menu is offered instead.
  std::string modelError;
  const auto ids = sim::ModelTableIds(model, store, &modelError);
  if (!modelError.empty() && modelGiven) {
    std::fprintf(stderr, "omt-sim: %s\n", modelError.c_str());
    return 2;
  }
  if (boards > 0) {
    sim::FleetSim::Options fleet;
    fleet.boards = boards;
    fleet.firstStation = o.station;
    fleet.firstEquipment = o.equipment;
    fleet.baud = o.baud;
    fleet.alarmEveryMs = o.alarmEveryMs;
    fleet.faults.assign(boards, sim::BoardFault::None);
    for (const auto& [k, fault] : faults) fleet.faults[k] = fault;
    return RunFleet(fleet, store, ids, static_cast<uint8_t>(type), listen);
  }
  sim::RepeaterSim board(o);
  sim::AddTableFromDefinitions(board, store, o.station, o.equipment, static_cast<uint8_t>(type), ids);
  if (boot) board.AddBootLoader(*boot);
  if (!board.Start()) {
    std::fprintf(stderr, "omt-sim: cannot create a pseudo-terminal\n");
    return 1;
  }
  if (!link.empty()) {
    // An older link is replaced; a file of another kind under that name is left alone.
    std::error_code lec;
    if (std::filesystem::is_symlink(link, lec)) std::filesystem::remove(link, lec);
    std::filesystem::create_symlink(board.PortPath(), link, lec);
    if (lec) {
      std::fprintf(stderr, "omt-sim: cannot make the link %s: %s\n", link.c_str(), lec.message().c_str());
      return 1;
    }
  }
  std::printf("port: %s\nstation: %08X  equipment: %u  parameters: %zu\n", board.PortPath().c_str(), o.station,
              o.equipment, board.ParamCount());
  std::vector<std::unique_ptr<sim::NetServer>> servers;
  if (!Serve(board.Line(), listen, servers)) return 1;
  if (boot)
    std::printf("boot loader: %s, part ID %08X\n", boot->chip->name,
                static_cast<unsigned>(boot->partId.value_or(boot->chip->partId)));
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!g_stop) platform::SleepMs(100);
  servers.clear();
  board.Stop();
  if (!link.empty()) {
    std::error_code lec;
    std::filesystem::remove(link, lec);
  }
  return 0;
}
