#pragma once
// One repeater an operator polls: how to reach it, who it is, how often and what to read.
#include <cstdint>
#include <string>
#include <vector>

#include "vocabulary/grids.h"

namespace omt::fleet {

struct Site {
  std::string name;           // unique in the sites file
  std::string port;           // device path, tcp://HOST:PORT, rfc2217://HOST:PORT, or the modem's port
  std::string phone;          // the repeater's number when `port` is a modem; empty on a direct line
  uint32_t station = 0;       // station number
  uint8_t equipment = 255;    // equipment number (255: the one on the line)
  std::string model;          // a model name from the shipped tables, or "list": fetch the board's list
  std::string family;         // the parameter family (menu files), e.g. "GSM"
  int intervalSeconds = 300;  // time between the starts of two polls
  enum class Which { All, Grid, Ids };
  Which which = Which::All;   // what to read
  Grid grid{};                // with Which::Grid
  std::vector<uint16_t> ids;  // with Which::Ids
  int line = 0;               // line of the sites file it came from (1 is the header)
};

}  // namespace omt::fleet
