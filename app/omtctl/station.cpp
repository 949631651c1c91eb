// omtctl station: the board's station and equipment numbers ("AT*+QRID").
#include <cstdio>

#include "app/omtctl/cli.h"

namespace omt::ctl {
namespace {

// Clears stationRead and notes how many bytes the link has read, then runs the page's station
// query. A failure tells silence from a board that spoke but gave no station number, by whether
// the byte count moved; success prints the station and equipment numbers tab-separated or as JSON.
int Station(Cli& cli) {
  cli.stationRead = false;
  const uint64_t heard = cli.core().link.BytesRead();
  cli.core().console.AutoGetStIDClick();
  const auto read = cli.core().repeater.Snapshot().station;
  if (!cli.stationRead || !read)
    return cli.DeviceFailure(kNoAnswer, cli.core().link.BytesRead() == heard
                                            ? "no answer from " + cli.Peer()
                                            : "the board on " + cli.Peer() + " did not tell its station number");
  const std::string equipment = std::to_string(read->equipment);
  if (cli.opt().json)
    std::printf("{\"station\": %s, \"equipment\": %s}\n", JsonString(read->station).c_str(), equipment.c_str());
  else
    std::printf("%s\t%s\n", read->station.c_str(), equipment.c_str());
  return kOk;
}

const CommandRegistration kStation{
    {"station", "  station                       read the board's station and equipment numbers\n", 20, &Station}};

}  // namespace
}  // namespace omt::ctl
