// omtctl station: the board's station and equipment numbers ("AT*+QRID").
#include <cstdio>

#include "app/omtctl/cli.h"

namespace omt::ctl {
namespace {

int Station(Cli& cli) {
  cli.stationRead = false;
  cli.core().console.AutoGetStIDClick();
  if (!cli.stationRead) return cli.Fail(kNoAnswer, "the board did not tell its station number");
  auto& f = cli.form();
  if (cli.opt().json)
    std::printf("{\"station\": %s, \"equipment\": %s}\n", JsonString(f.nStation.Text()).c_str(),
                f.Eqip_ID.Text().c_str());
  else
    std::printf("%s\t%s\n", f.nStation.Text().c_str(), f.Eqip_ID.Text().c_str());
  return kOk;
}

const CommandRegistration kStation{
    {"station", "  station                       read the board's station and equipment numbers\n", 20, &Station}};

}  // namespace
}  // namespace omt::ctl
