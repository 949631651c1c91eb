// Writes the demo firmware images into the folder given (data/firmware/ in the source tree).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "loader/data_src/sample_firmware.h"

int main(int argc, char** argv) {
  // Takes exactly one argument, the output folder. A usage error exits with 2 and a failed write
  // exits with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  for (const auto& f : omt::samples::MakeSampleFirmware()) {
    // Binary mode keeps the generated bytes as they are, including the CR LF line ends of the HEX
    // files. trunc replaces any file left from an earlier run.
    std::ofstream out(folder / f.name, std::ios::binary | std::ios::trunc);
    out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
    // A file that could not be opened also leaves the stream failed, so the same check catches it.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (folder / f.name).c_str());
      return 1;
    }
    std::printf("wrote %s (%zu bytes)\n", (folder / f.name).c_str(), f.bytes.size());
  }
  return 0;
}
