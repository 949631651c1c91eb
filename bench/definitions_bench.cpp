// Start-up cost of the definitions: parsing the shipped GSM menu file (with its listing) against
// loading the same store from its cache, which is what every start after the first does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "definitions/load.h"
#include "definitions/menu_parser.h"

namespace {

namespace fs = std::filesystem;
using namespace omt::defs;

std::string ShippedGsmMenu() {
  std::ifstream f(fs::path(OMT_SOURCE_DIR) / "data" / "EG_menu.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void BM_ParseGsmMenu(benchmark::State& state) {
  std::string text = ShippedGsmMenu();
  auto store = std::make_unique<ParaDefStore>();
  std::string listing;
  for (auto _ : state) {
    listing.clear();
    ParseResult r = ParseMenuText(text, *store, listing);
    if (!r.ok) state.SkipWithError("the shipped menu file does not parse");
    benchmark::DoNotOptimize(store->summary);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["records"] = store->Count();
}
BENCHMARK(BM_ParseGsmMenu);

// Both through the files of a scratch folder: the first load parses and writes the cache, each
// measured load reads it back (open, check value over 7872 bytes, decode, image allocation).
void BM_LoadGsmFromCache(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("omt_defs_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "EG_menu.txt", std::ios::binary) << ShippedGsmMenu();
  auto store = std::make_unique<ParaDefStore>();
  ValueImage image;
  if (!LoadDefinitions(dir, kGsmFiles, *store, image).ok()) state.SkipWithError("first load failed");
  for (auto _ : state) {
    LoadResult r = LoadDefinitions(dir, kGsmFiles, *store, image);
    if (!r.fromCache) state.SkipWithError("cache not used");
    benchmark::DoNotOptimize(image.data());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_LoadGsmFromCache);

// The same load when the menu file must be parsed: no cache, so listing and cache are written too.
void BM_LoadGsmWithoutCache(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("omt_defs_bench_nc_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "EG_menu.txt", std::ios::binary) << ShippedGsmMenu();
  auto store = std::make_unique<ParaDefStore>();
  ValueImage image;
  for (auto _ : state) {
    fs::remove(dir / "ECmdIndex");
    LoadResult r = LoadDefinitions(dir, kGsmFiles, *store, image);
    if (!r.ok() || r.fromCache) state.SkipWithError("parse load failed");
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_LoadGsmWithoutCache);

}  // namespace
