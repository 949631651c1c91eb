// omtctl: the options every command shares; the commands themselves register from their files.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/omtctl/cli.h"
#include "app/omtctl/number.h"
#include "app/omtctl/output.h"
#include "app/version.h"
#include "platform/net_address.h"
#include "vocabulary/hex.h"

using namespace omt;
using namespace omt::ctl;

int main(int argc, char** argv) {
  Options o;
  // Failures found while reading the options are coloured too.
  Output().colourOut = ColourWanted(1);
  Output().colourErr = ColourWanted(2);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool lacking = false;  // the option's value is missing, not malformed
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // that value again as an option or command; at the end of argv it consumes nothing and sets
    // lacking, e.g. "omtctl get --log" gives "--log wants a value".
    auto value = [&](std::string* out) {
      lacking = i + 1 >= argc;
      if (lacking) return false;
      *out = argv[++i];
      return true;
    };
    bool ok = true;
    std::string why;  // what the option wants, when it has a value of the wrong form
    // Looked up on every pass because the command name is only known once its word has been read:
    // in "omtctl --up module read" the --up comes before "module", so the module handler never
    // sees it and it falls through to "unknown option --up".
    const Command* command = o.command.empty() ? nullptr : FindCommand(o.command);
    bool bad = false;
    bool own = false;  // the command's own option: its help tells more
    // The command's handler is tried before the shared names, so a command option with a shared
    // name would be taken by the command; `bad` tells a value that is missing from one that the
    // command accepted.
    if (command && command->option && command->option(o, a, value, &bad)) {
      ok = !bad;
      own = true;
    } else if (a == "--port") {
      // Every --port counts, wherever it stands; only flash takes more than one.
      std::string port;
      // An empty value is refused here, so every entry that reaches the checks after the loop is a
      // non-empty name.
      ok = value(&port) && !port.empty();
      o.ports.push_back(port);
    } else if (a == "--demo") {
      o.demo = true;
    } else if (a == "--station") {
      ok = value(&o.station);
      // "0012ABCD" passes; "12ABCD" (six digits) or "0012ABCG" is refused with the form it wants.
      if (ok && !(o.station.size() == 8 && AllHexDigits(o.station))) {
        ok = false;
        why = "--station wants eight hexadecimal digits";
      }
    } else if (a == "--equipment") {
      ok = value(&o.equipment);
      // ReadNumber takes plain decimal digits only, so "0x10", "+5" and "256" are all refused
      // here.
      if (ok && !ReadNumber(o.equipment, 0, 255)) {
        ok = false;
        why = "--equipment wants a whole number from 0 to 255";
      }
    } else if (a == "--sms") {
      ok = value(&o.sms);
    } else if (a == "--model") {
      ok = value(&o.model);
    } else if (a == "--cdma") {
      o.cdma = true;
    } else if (a == "--fast") {
      o.fast = true;
    } else if (a == "--demo-alarms") {
      std::string s;
      // In milliseconds the period must fit an int.
      const auto seconds = value(&s) ? ReadNumber(s, 0, 2147483) : std::nullopt;
      ok = seconds.has_value();
      // value_or(0) only fills the field on a refusal, and a refusal returns just below before the
      // field is used.
      o.demoAlarms = static_cast<int>(seconds.value_or(0));
    } else if (a == "--log") {
      ok = value(&o.log) && !o.log.empty();
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--yes") {
      o.yes = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--help" || a == "-h") {
      // With a command already named, as in "omtctl module --help", the help is that command's
      // own; before any command it is the general usage.
      std::printf("%s", (command ? CommandUsage(*command) : Usage()).c_str());
      return kOk;
    } else if (a == "--version") {
      std::printf("omtctl %s\n", app::VersionText().c_str());
      return kOk;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return UsageError("unknown option " + a);
    } else if (o.command.empty()) {
      // The first word that is not an option names the command; every later such word is one of
      // its arguments.
      if (!FindCommand(a)) return UsageError("unknown command \"" + a + "\"");
      o.command = a;
    } else {
      o.args.push_back(a);
    }
    if (!ok) {
      // The failure points at the command's own help only when the option that failed belonged to
      // the command.
      const std::string helpOf = own ? o.command : "";
      if (lacking) return UsageError(a + " wants a value", helpOf);
      // argv[i] is the value the option just consumed, because value() advanced i before ok was
      // judged.
      if (!why.empty()) return UsageError(why + ", not \"" + argv[i] + "\"", helpOf);
      return UsageError(a + " does not take \"" + argv[i] + "\"", helpOf);
    }
  }
  // These checks wait for the end of argv because --port, --demo and the command may come in any
  // order.
  if (o.command.empty()) return UsageError("no command given");
  if (!o.ports.empty() && o.demo) return UsageError("--port and --demo exclude each other");
  // Several ports are refused for any other command, e.g. two --port with get gives "--port given
  // 2 times".
  if (o.ports.size() > 1 && o.command != "flash")
    return UsageError("--port given " + std::to_string(o.ports.size()) + " times; only flash works on several ports");
  // Each port is compared with every port before it, so text given twice is refused even when
  // other ports lie between the two.
  for (size_t i = 0; i < o.ports.size(); ++i)
    for (size_t k = 0; k < i; ++k)
      if (o.ports[i] == o.ports[k]) return UsageError("--port " + o.ports[i] + " given twice");
  // A name that looks like a network port must also parse as an address, so a bad address is
  // refused before any command runs.
  for (const auto& p : o.ports)
    if (platform::IsNetworkPortName(p) && !platform::ParseNetAddress(p))
      return UsageError("--port " + p + ": " + platform::NetErrorText(platform::NetError::BadAddress));
  // Without a data folder nothing runs; the failure exits with kNoAnswer, not the usage code.
  platform::DataFolders folders = platform::DefaultDataFolders();
  if (!folders.Found()) {
    Failure(platform::NoDataFolderText(folders));
    return kNoAnswer;
  }
  // The quiet and verbose settings are stored only here, after every argument has been read and
  // before the Cli is built.
  Output().quiet = o.quiet;
  Output().verbose = o.verbose;
  // The options and folders are moved into the Cli; main uses neither afterwards.
  Cli cli(std::move(o), std::move(folders));
  return cli.Run();
}
