// omtctl: the options every command shares; the commands themselves register from their files.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/omtctl/cli.h"
#include "app/omtctl/number.h"
#include "app/version.h"
#include "platform/net_address.h"
#include "vocabulary/hex.h"

using namespace omt;
using namespace omt::ctl;

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    bool ok = true;
    std::string why;  // what the option wants, when it has a value of the wrong form
    const Command* command = o.command.empty() ? nullptr : FindCommand(o.command);
    bool bad = false;
    if (command && command->option && command->option(o, a, value, &bad)) {
      ok = !bad;
    } else if (a == "--port") {
      // Every --port counts, wherever it stands; only flash takes more than one.
      std::string port;
      ok = value(&port) && !port.empty();
      o.ports.push_back(port);
    } else if (a == "--demo") {
      o.demo = true;
    } else if (a == "--station") {
      ok = value(&o.station);
      if (ok && !(o.station.size() == 8 && AllHexDigits(o.station))) {
        ok = false;
        why = "--station wants eight hexadecimal digits";
      }
    } else if (a == "--equipment") {
      ok = value(&o.equipment);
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
      o.demoAlarms = static_cast<int>(seconds.value_or(0));
    } else if (a == "--log") {
      ok = value(&o.log) && !o.log.empty();
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--yes") {
      o.yes = true;
    } else if (a == "--help" || a == "-h") {
      std::printf("%s", Usage().c_str());
      return kOk;
    } else if (a == "--version") {
      std::printf("omtctl %s\n", app::VersionText().c_str());
      return kOk;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      ok = false;
    } else if (o.command.empty()) {
      o.command = a;
    } else {
      o.args.push_back(a);
    }
    if (!ok) {
      if (!why.empty()) {
        std::fprintf(stderr, "omtctl: %s, not \"%s\"\n", why.c_str(), argv[i]);
        return kUsageError;
      }
      std::fprintf(stderr, "omtctl: bad option %s\n%s", a.c_str(), Usage().c_str());
      return kUsageError;
    }
  }
  if (o.command.empty()) {
    std::fprintf(stderr, "%s", Usage().c_str());
    return kUsageError;
  }
  if (!o.ports.empty() && o.demo) {
    std::fprintf(stderr, "omtctl: --port and --demo exclude each other\n");
    return kUsageError;
  }
  if (o.ports.size() > 1 && o.command != "flash") {
    std::fprintf(stderr, "omtctl: --port given %zu times; only flash works on several ports\n", o.ports.size());
    return kUsageError;
  }
  for (size_t i = 0; i < o.ports.size(); ++i)
    for (size_t k = 0; k < i; ++k)
      if (o.ports[i] == o.ports[k]) {
        std::fprintf(stderr, "omtctl: --port %s given twice\n", o.ports[i].c_str());
        return kUsageError;
      }
  for (const auto& p : o.ports)
    if (platform::IsNetworkPortName(p) && !platform::ParseNetAddress(p)) {
      std::fprintf(stderr, "omtctl: --port %s: %s\n", p.c_str(),
                   platform::NetErrorText(platform::NetError::BadAddress));
      return kUsageError;
    }
  platform::DataFolders folders = platform::DefaultDataFolders();
  if (!folders.Found()) {
    std::fprintf(stderr, "omtctl: %s\n", platform::NoDataFolderText(folders).c_str());
    return kNoAnswer;
  }
  Cli cli(std::move(o), std::move(folders));
  return cli.Run();
}
