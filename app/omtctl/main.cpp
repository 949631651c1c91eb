// omtctl: the options every command shares; the commands themselves register from their files.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/omtctl/cli.h"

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
    const Command* command = o.command.empty() ? nullptr : FindCommand(o.command);
    bool bad = false;
    if (command && command->option && command->option(o, a, value, &bad)) {
      ok = !bad;
    } else if (a == "--port") {
      ok = value(&o.port);
    } else if (a == "--demo") {
      o.demo = true;
    } else if (a == "--station") {
      ok = value(&o.station);
    } else if (a == "--equipment") {
      ok = value(&o.equipment);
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
      ok = value(&s) && !s.empty() && std::isdigit(static_cast<unsigned char>(s[0]));
      o.demoAlarms = std::atoi(s.c_str());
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
      std::printf("omtctl %s\n", OMT_VERSION);
      return kOk;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      ok = false;
    } else if (o.command.empty()) {
      o.command = a;
    } else {
      o.args.push_back(a);
    }
    if (!ok) {
      std::fprintf(stderr, "omtctl: bad option %s\n%s", a.c_str(), Usage().c_str());
      return kUsageError;
    }
  }
  if (o.command.empty()) {
    std::fprintf(stderr, "%s", Usage().c_str());
    return kUsageError;
  }
  if (!o.port.empty() && o.demo) {
    std::fprintf(stderr, "omtctl: --port and --demo exclude each other\n");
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
