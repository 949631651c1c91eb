#pragma once
// The demo firmware images shipped in data/firmware/: one per chip the loader knows, each as an
// Intel HEX file and as a binary image file. They carry a plausible start-up area, configuration
// table and configuration block, stretches of made-up code and some empty blocks.
#include <string>
#include <vector>

namespace omt::samples {

struct SampleFile {
  std::string name;   // file name inside data/firmware/
  std::string bytes;  // the whole file
};

// Always the same bytes: the shipped files are this function's output.
std::vector<SampleFile> MakeSampleFirmware();

}  // namespace omt::samples
