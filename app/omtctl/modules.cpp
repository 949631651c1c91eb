// omtctl module and cdma: the RS-485 module tools from the command line. Each command builds the
// request a page would from its options, so a script sends exactly what the window would.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "app/omtctl/cli.h"
#include "app/omtctl/number.h"
#include "app/omtctl/output.h"
#include "modules/codec/requests.h"
#include "modules/codec/tables.h"
#include "modules/download.h"
#include "simulator/module_bus.h"
#include "vocabulary/hex.h"

namespace omt::ctl {
namespace {

// Options that take a value, and the flags.
constexpr const char* kValued[] = {"--type",     "--function", "--addr", "--cmd", "--att-up",
                                   "--att-down", "--wr-addr",  "--att",  "--alc"};

// Shared by module and cdma. --up and --down both write the "link" key, so the last one given
// wins; each valued option is stored under its name without the dashes, e.g. "--att-up 15" becomes
// own["att-up"] = "15". Returning false hands every other word back to main's shared options.
bool Option(Options& o, const std::string& arg, const std::function<bool(std::string*)>& value, bool* bad) {
  if (arg == "--up" || arg == "--down") {
    o.own["link"] = arg.substr(2);
    return true;
  }
  for (const char* name : kValued) {
    if (arg != name) continue;
    std::string s;
    *bad = !value(&s);
    // The key is stored even when its value is empty, which lets Number tell "--addr ''" from an
    // absent --addr.
    o.own[arg.substr(2)] = s;
    return true;
  }
  return false;
}

// Gives an empty string both for an absent key and for one given empty; callers that must tell
// them apart also check own.count.
std::string Own(const Cli& cli, const std::string& key) {
  auto it = cli.opt().own.find(key);
  return it == cli.opt().own.end() ? std::string() : it->second;
}

// Thrown by the option readers below and caught in Module and Cdma, where it becomes a usage error
// with exit 2 before anything is sent.
struct Refusal {
  std::string why;
};

// A whole decimal number inside a spinner's range, or the option's default when it is absent.
int Number(const Cli& cli, const std::string& key, modules::Range range, int def) {
  const std::string s = Own(cli, key);
  // Only a truly absent key takes the default; "--addr ''" goes on to ReadNumber, fails, and is
  // refused.
  if (s.empty() && !cli.opt().own.count(key)) return def;
  const auto v = ReadNumber(s, range.min, range.max);
  // A value outside the spinner's range is refused with the range in the message, e.g. "--att-up
  // wants a number from MIN to MAX, not "99"".
  if (!v)
    throw Refusal{"--" + key + " wants a number from " + std::to_string(range.min) + " to " +
                  std::to_string(range.max) + ", not \"" + s + "\""};
  return static_cast<int>(*v);
}

// No --type chooses the table's first entry; otherwise the text is read as a hexadecimal code and
// looked up in the table, and any miss is refused with every type's name and code listed.
int TypeIndex(const Cli& cli, std::span<const modules::ModuleType> table) {
  const std::string s = Own(cli, "type");
  if (s.empty()) return 0;
  const auto code = ParseHexNumber(s, 2);
  const auto index = code ? modules::TypeIndexForCode(table, static_cast<uint8_t>(*code)) : std::nullopt;
  if (index) return *index;
  std::string offered;
  for (auto& t : table) offered += "\n  " + modules::ItemText(t.name, t.code);
  throw Refusal{"no module type \"" + s + "\"; the types are:" + offered};
}

int CommandIndex(const Cli& cli, std::span<const modules::ModuleCommand> table, bool wantRead, bool cdma) {
  const std::string s = Own(cli, "cmd");
  std::optional<int> index;
  // A read without --cmd takes the table's first command; a set has no default and must name one.
  if (s.empty())
    index = wantRead ? std::optional<int>(0) : std::nullopt;
  else
    index = modules::CommandIndexFor(table, s);
  std::string offered;
  for (auto& c : table) offered += "\n  " + modules::ItemText(c.name, c.code);
  if (!index)
    throw Refusal{(s.empty() ? "set needs --cmd" : "no command \"" + s + "\"") + "; the commands are:" + offered};
  const auto cmd = modules::CommandAt(table, *index);
  // The CDMA page tells reads from sets by code alone.
  const bool isRead = cdma ? cmd->code == modules::kCmdStatus || cmd->code == modules::kCmdVersion
                           : cmd->kind == modules::CommandKind::Read;
  if (isRead != wantRead)
    throw Refusal{"\"" + s + "\" is a " + (isRead ? "read" : "set") + " command; use " + (isRead ? "read" : "set")};
  return *index;
}

// --demo: a module bus inside the program takes the place of the demo repeater on the port list.
std::unique_ptr<sim::ModuleBusSim> g_bus;

// Without --demo it does nothing and succeeds. With --demo it starts a simulated bus of the demo
// modules and makes its port the link's extra port and the only, selected item of the form's port
// list, so the page opens it. A false return means the simulator did not start.
bool OfferDemoBus(Cli& cli) {
  if (!cli.opt().demo) return true;
  sim::ModuleBus::Options o;
  o.modules = sim::DemoModules();
  g_bus = std::make_unique<sim::ModuleBusSim>(o);
  // g_bus keeps the simulator alive after this returns, for as long as the page talks to it.
  if (!g_bus->Start()) return false;
  cli.core().link.AddExtraPort(g_bus->PortPath());
  cli.form().ComPort.SetItems({g_bus->PortPath()});
  cli.form().ComPort.SetItemIndex(0);
  return true;
}

// The function address: --function, or the code of the module type.
uint8_t Function(const Cli& cli, uint8_t typeCode) {
  // Exactly two hexadecimal digits are taken, e.g. "1A" gives 0x1A (26); anything else is refused,
  // and no --function falls back to the module type's code.
  const std::string s = Own(cli, "function");
  if (s.empty()) return typeCode;
  if (s.size() != 2 || !AllHexDigits(s)) throw Refusal{"--function wants two hexadecimal digits, not \"" + s + "\""};
  return static_cast<uint8_t>(LeadingHexValue(s));
}

// Only --up gives true; --down and no link option both give false.
bool Up(const Cli& cli) { return Own(cli, "link") == "up"; }

// The page's result line on standard output; no reply is a failure, except for the reset,
// which reads none.
int Report(Cli& cli, bool readsReply) {
  // Judged in order: a port that did not open, a page that built no request (a note on standard
  // error and exit 0), a request that was not written, then the printed line, and last a missing
  // reply, which only readsReply makes a failure.
  const auto r = cli.core().console.LastModuleResult();
  if (!r.opened) return cli.DeviceFailure(kNoAnswer, "cannot open " + cli.core().link.PortName());
  if (r.request.empty()) {
    std::fprintf(stderr, "omtctl: this command sends nothing from the page\n");
    return kOk;
  }
  if (!r.written) return cli.Fail(kNoAnswer, "the request could not be written to " + cli.Peer());
  // The request and reply are printed as spaced hex even when the reply is empty, before the
  // failure for no answer is returned.
  if (cli.opt().json)
    std::printf("{\"request\": %s, \"reply\": %s}\n", JsonString(modules::HexSpaced(r.request)).c_str(),
                JsonString(modules::HexSpaced(r.reply)).c_str());
  else
    std::printf("%s\n", r.line.c_str());
  if (readsReply && r.reply.empty()) return cli.Fail(kNoAnswer, "no answer from " + cli.Peer());
  return kOk;
}

// Download progress on standard error, one line per ten percent, and how the work ended.
class Watch {
 public:
  // Subscribes on construction and unsubscribes on destruction. Progress events only touch last_,
  // so it needs no lock; ended_ is written by the callback and read by Ended from the calling
  // thread, so both go through mu_.
  explicit Watch(protocol::EventBus& events) : events_(events) {
    sub_ = events_.Subscribe([this](const protocol::Event& e) {
      if (auto* p = std::get_if<protocol::DownloadProgress>(&e)) {
        // One line per ten-percent band: last_ starts at -10, so 0% prints (band -1 against 0), 4%
        // is dropped (band 0 again) and 12% prints.
        if (p->percent / 10 == last_ / 10) return;
        last_ = p->percent;
        char line[64];
        std::snprintf(line, sizeof line, "%3d%%  %s", p->percent, modules::AddressText(p->offset).c_str());
        Chatter(line);
      } else if (auto* d = std::get_if<protocol::DownloadEnded>(&e)) {
        std::lock_guard lock(mu_);
        ended_ = d->outcome;
      }
    });
  }
  ~Watch() { events_.Unsubscribe(sub_); }
  std::optional<protocol::Outcome> Ended() {
    std::lock_guard lock(mu_);
    return ended_;
  }

 private:
  protocol::EventBus& events_;
  int sub_ = 0;
  int last_ = -10;  // the worker's thread only
  std::mutex mu_;
  std::optional<protocol::Outcome> ended_;
};

// Every option is read and checked before OfferDemoBus or any request, so a refused option starts
// no simulator and sends nothing.
int Module(Cli& cli) {
  auto& console = cli.core().console;
  const auto& args = cli.opt().args;
  const std::string what = args.empty() ? "" : args[0];
  try {
    if (what == "read" || what == "set" || what == "reset") {
      if (args.size() != 1) throw Refusal{"module " + what + " takes no arguments"};
      const int type = TypeIndex(cli, modules::ModuleTypes());
      const int address = Number(cli, "addr", modules::kModuleAddressRange, 0);
      // A reset sends command index 0 and does not read --cmd.
      const int cmd = what == "reset" ? 0 : CommandIndex(cli, modules::ModuleCommands(), what == "read", false);
      // Absent attenuations default to 20 and an absent --wr-addr to 0.
      const int attUp = Number(cli, "att-up", modules::kAttRange, 20);
      const int attDown = Number(cli, "att-down", modules::kAttRange, 20);
      const int wrAddr = Number(cli, "wr-addr", modules::kWrAddrRange, 0);
      modules::TestFields fields;
      fields.typeCode = modules::ModuleTypes()[static_cast<size_t>(type)].code;
      fields.function = Function(cli, fields.typeCode);
      fields.up = Up(cli);
      fields.address = address;
      fields.commandIndex = cmd;
      fields.attUp = attUp;
      fields.attDown = attDown;
      fields.wrAddr = wrAddr;
      using Op = modules::PageRequest::Op;
      const Op op = what == "read" ? Op::Read : what == "set" ? Op::Set : Op::Reset;
      if (!OfferDemoBus(cli)) return cli.Fail(kNoAnswer, "cannot create a pseudo-terminal");
      // The fields are handed to the page as a finished request, so the bytes built are the page's
      // own.
      console.RunModulePage(modules::PageRequest{op, fields});
      // A reset reads no reply, so only read and set fail when the reply is empty.
      return Report(cli, what != "reset");
    }
    if (what == "flash" || what == "readback") {
      // flash needs exactly one file after the word; readback takes none or one.
      if (what == "flash" ? args.size() != 2 : args.size() > 2)
        throw Refusal{what == "flash" ? "module flash takes one program file" : "module readback takes one file"};
      const int type = TypeIndex(cli, modules::ModuleTypes());
      const int address = Number(cli, "addr", modules::kModuleAddressRange, 0);
      const modules::FrameAddress frameAddress{Function(cli, modules::ModuleTypes()[static_cast<size_t>(type)].code),
                                               modules::LinkAddressByte(Up(cli), address)};
      if (what == "flash") {
        // The program file is loaded and judged before the demo bus starts or anything is sent; a
        // file that did not load exits with the usage code.
        const std::string why = console.LoadModuleProgram(args[1]);
        if (!console.ModuleProgramLoaded())
          return cli.Fail(kUsageError, args[1] + ": " + (why.empty() ? "the program file was not read" : why));
      }
      if (!OfferDemoBus(cli)) return cli.Fail(kNoAnswer, "cannot create a pseudo-terminal");
      // The watch subscribes before the work starts, so no progress or end event is missed.
      Watch watch(cli.core().link.Events());
      if (what == "flash")
        console.DownloadModuleProgram(frameAddress);
      else
        console.ReadModuleFlash(args.size() == 2 ? args[1] : "PData.bin", frameAddress);
      // Waits for the worker so the result and the end event are both in place before they are
      // read.
      cli.core().link.Workers().Wait();
      const auto r = console.LastModuleResult();
      if (!r.opened) return cli.DeviceFailure(kNoAnswer, "cannot open " + cli.core().link.PortName());
      const auto ended = watch.Ended();
      // Exit 0 only when an end event arrived and it reports done; no end event at all counts as
      // no answer.
      return ended && ended->done() ? kOk : kNoAnswer;
    }
    // Reached for any other first word, and for no arguments at all.
    throw Refusal{"module wants read, set, reset, flash FILE or readback [OUT]"};
  } catch (const Refusal& r) {
    return cli.UsageError(r.why);
  }
}

// Built like module read and set, with the CDMA tables and ranges; an absent --att defaults to 0
// and an absent --alc to 13, and every command, read or set, must bring a reply.
int Cdma(Cli& cli) {
  const auto& args = cli.opt().args;
  const std::string what = args.empty() ? "" : args[0];
  try {
    if ((what != "read" && what != "set") || args.size() != 1) throw Refusal{"cdma wants read or set"};
    const int type = TypeIndex(cli, modules::CdmaTypes());
    const int address = Number(cli, "addr", modules::kCdmaAddressRange, 0);
    const int cmd = CommandIndex(cli, modules::CdmaCommands(), what == "read", true);
    const int att = Number(cli, "att", modules::kCdmaAttRange, 0);
    const int alc = Number(cli, "alc", modules::kAlcRange, 13);
    modules::CdmaFields fields;
    fields.typeCode = modules::CdmaTypes()[static_cast<size_t>(type)].code;
    fields.up = Up(cli);
    fields.address = address;
    fields.commandIndex = cmd;
    fields.att = att;
    fields.alc = alc;
    if (!OfferDemoBus(cli)) return cli.Fail(kNoAnswer, "cannot create a pseudo-terminal");
    using Op = modules::PageRequest::Op;
    cli.core().console.RunModulePage(modules::PageRequest{what == "read" ? Op::Read : Op::Set, fields});
    return Report(cli, true);
  } catch (const Refusal& r) {
    return cli.UsageError(r.why);
  }
}

const CommandRegistration kModule{
    {"module",
     "  module read|set|reset [--type HEX | --function HEX2] [--up | --down] [--addr 0-7]\n"
     "         [--cmd NAME-or-CODE] [--att-up N] [--att-down N] [--wr-addr N]\n"
     "                                a module test-page command: request, a tab, the reply\n"
     "  module flash FILE [--type HEX | --function HEX2] [--up | --down] [--addr 0-7] [--yes]\n"
     "                                program a module through its boot loader\n"
     "  module readback [OUT]         read a module's flash into OUT (default PData.bin)\n",
     70, &Module, &Option}};

const CommandRegistration kCdma{
    {"cdma",
     "  cdma read|set [--type 04|08] [--up | --down] [--addr 0-4] [--cmd NAME-or-CODE]\n"
     "         [--att N] [--alc N]    a CDMA module command: request, a tab, the reply\n"
     "                                (module and cdma with --demo: a simulated module bus)\n",
     71, &Cdma, &Option}};

}  // namespace
}  // namespace omt::ctl
