// Reading firmware files: a HEX file that fills the whole 128 KB image (8,192 data records) and a
// binary image file, each from disk as the open does; and how soon a 200 MB file is refused.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "loader/image_readers.h"
#include "loader/image_writers.h"

namespace {

namespace fs = std::filesystem;
using namespace omt::loader;

// A scratch file for the length of one benchmark.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& bytes)
      : path_(fs::temp_directory_path() / ("omt_fw_bench_" + std::to_string(::getpid()) + "_" + name)) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

std::unique_ptr<FirmwareImage> FullImage() {
  auto image = std::make_unique<FirmwareImage>();
  std::mt19937 rng(7);
  for (auto& b : image->bytes) b = static_cast<uint8_t>(rng());
  image->blockUsed.fill(true);
  return image;
}

void BM_ReadFullHexFile(benchmark::State& state) {
  TempFile file("full.hex", EncodeHexFile(*FullImage()));
  auto image = std::make_unique<FirmwareImage>();
  for (auto _ : state) {
    ReadResult r = ReadHexFile(file.path(), *image);
    if (!r.ok()) state.SkipWithError("the HEX file did not read");
    benchmark::DoNotOptimize(image->bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file.path())));
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(file.path()));
}
BENCHMARK(BM_ReadFullHexFile)->Unit(benchmark::kMillisecond);

void BM_ReadBinaryFile(benchmark::State& state) {
  TempFile file("full.bin", EncodeBinaryFile(*FullImage()));
  auto image = std::make_unique<FirmwareImage>();
  for (auto _ : state) {
    ReadResult r = ReadBinaryFile(file.path(), *image);
    if (!r.ok()) state.SkipWithError("the binary file did not read");
    benchmark::DoNotOptimize(image->bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBinaryFileSize));
}
BENCHMARK(BM_ReadBinaryFile)->Unit(benchmark::kMillisecond);

// A 200 MB file is refused without being read to its end: one endless line (of zero bytes) after
// 45 bytes; valid records (1 MB of them, then zeros) after the first 20,000 lines.
void BM_RefuseHugeHexFile(benchmark::State& state) {
  const bool records = state.range(0) == 1;
  std::string head;
  if (records)
    while (head.size() < 1024 * 1024) head += ":10000000000102030405060708090A0B0C0D0E0F78\r\n";
  TempFile file(records ? "huge_records.hex" : "huge_line.hex", head);
  if (::truncate(file.path().c_str(), 200L * 1024 * 1024) != 0) state.SkipWithError("cannot size the file");
  auto image = std::make_unique<FirmwareImage>();
  for (auto _ : state) {
    ReadResult r = ReadHexFile(file.path(), *image);
    if (r.ok()) state.SkipWithError("a 200 MB file was taken");
    benchmark::DoNotOptimize(r);
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file.path())) / (1024.0 * 1024.0);
}
BENCHMARK(BM_RefuseHugeHexFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
