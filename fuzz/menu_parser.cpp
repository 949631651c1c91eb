// Any bytes as a menu file: the parser gives a store or a grammar error, and a store it gives keeps
// every name, text and value place inside its bounds and survives the cache round trip. The same
// bytes, sealed with a valid check value, are also read as a cache block, whose accessors must stay
// in bounds whatever the block holds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "definitions/def_cache.h"
#include "definitions/menu_parser.h"
#include "definitions/para_def.h"

using namespace omt;
using namespace omt::defs;

namespace {

void Touch(const ParaDefStore& store, const ValueImage& image) {
  for (int k = 0; k < store.Count(); ++k) {
    const ParaDef* d = store.Get(k);
    if (!d) std::abort();
    std::string_view name = store.NameGbk(k), second = store.SecondTextGbk(k), unit = store.UnitGbk(k);
    for (std::string_view t : {name, second, unit})
      if (!t.empty() && (t.data() < store.text.data() || t.data() + t.size() > store.text.data() + kTextPoolSize))
        std::abort();
    (void)store.ChoicesUtf8(k);
    (void)store.IsOnOffSwitch(k);
    (void)store.UnitColumnUtf8(k);
    (void)image.Value(store, d->id, k);
    (void)image.Value(store, static_cast<uint16_t>(d->id + 0x0100), k);
    (void)ListingLine(store, k);
    (void)store.FindForParameter(d->id);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto store = std::make_unique<ParaDefStore>();
  static auto decoded = std::make_unique<ParaDefStore>();
  std::string listing;
  ParseResult r = ParseMenuText(std::string_view(reinterpret_cast<const char*>(data), size), *store, listing);
  if (r.ok != (r.reason.key == Msg::None)) std::abort();
  if (r.line < 0 || r.line > LineReader::kMaxPhysicalLines + 1) std::abort();
  if (r.ok) {
    if (store->Count() > static_cast<int>(kMaxRecords)) std::abort();
    ValueImage image;
    image.Allocate(*store);
    for (int k = 0; k < store->Count(); ++k) {
      const ParaDef& d = store->records[static_cast<size_t>(k)];
      if (image.Value(*store, d.id, k).size() != store->Width(k)) std::abort();
      if (IsAlarmEnableId(d.id) &&
          image.Value(*store, static_cast<uint16_t>(d.id + 0x0100), k).size() != store->Width(k))
        std::abort();
    }
    Touch(*store, image);
    auto cache = EncodeCache(*store);
    if (!DecodeCache(cache, *decoded) || std::memcmp(decoded.get(), store.get(), sizeof(ParaDefStore)) != 0)
      std::abort();
  }

  // The bytes as a cache block with a matching check value.
  std::vector<uint8_t> file(kCacheFileSize, 0);
  std::memcpy(file.data() + 8, data, std::min<size_t>(size, kCacheBlockLength));
  uint32_t len = kCacheBlockLength, check = CacheCheckValue({file.data() + 8, kCacheBlockLength});
  for (int i = 0; i < 4; ++i) {
    file[static_cast<size_t>(i)] = static_cast<uint8_t>(len >> (8 * i));
    file[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(check >> (8 * i));
  }
  if (DecodeCache(file, *decoded)) {
    ValueImage image;
    image.Allocate(*decoded);
    Touch(*decoded, image);
  }
  return 0;
}
