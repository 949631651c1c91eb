// omtctl ports: the names the port list offers.
#include <cstdio>

#include "app/omtctl/cli.h"

namespace omt::ctl {
namespace {

int Ports(Cli& cli) {
  for (auto& p : cli.Ports()) std::printf("%s\n", cli.opt().json ? JsonString(p).c_str() : p.c_str());
  return kOk;
}

const CommandRegistration kPorts{
    {"ports", "  ports                         the serial ports the port list offers\n", 10, &Ports, nullptr, false}};

}  // namespace
}  // namespace omt::ctl
