/*
 * Implements the store's read accessors and the value image's bounds-checked views. Each accessor
 * goes through Get, which validates the index. Texts are read from the pool by PoolText, which
 * stops at a zero byte or at the pool's end. Name, second text and unit lie one after another,
 * each found by skipping the previous text's terminating zero. SlotFor turns a record into an
 * offset and width, and ValueImage checks that slot against its buffer.
 */
#include "definitions/para_def.h"

#include <algorithm>
#include <cstring>

#include "definitions/line_reader.h"
#include "platform/text.h"

namespace omt::defs {

void ParaDefStore::Clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

const ParaDef* ParaDefStore::Get(int k) const {
  // paraCount is a 16-bit field and can exceed kMaxRecords, so the index is also checked against
  // the array itself; Find clamps the same way.
  if (k < 0 || k >= Count() || static_cast<size_t>(k) >= kMaxRecords) return nullptr;
  return &records[static_cast<size_t>(k)];
}

int ParaDefStore::Find(uint16_t id) const {
  int n = std::min<int>(Count(), static_cast<int>(kMaxRecords));
  for (int k = 0; k < n; ++k)
    if (records[static_cast<size_t>(k)].id == id) return k;
  return -1;
}

int ParaDefStore::FindForParameter(uint16_t id) const { return Find(IsAlarmStateId(id) ? AlarmEnableOf(id) : id); }

namespace {

// The zero-terminated text at `offset`, bounded by the pool (a cache could hold anything).
std::string_view PoolText(const std::array<char, kTextPoolSize>& pool, size_t offset) {
  if (offset >= pool.size()) return {};
  const char* begin = pool.data() + offset;
  const char* end = static_cast<const char*>(std::memchr(begin, 0, pool.size() - offset));
  // Without a zero byte the text runs to the pool's end; an offset at or past the end gives an
  // empty view.
  return std::string_view(begin, end ? static_cast<size_t>(end - begin) : pool.size() - offset);
}

}  // namespace

std::string_view ParaDefStore::NameGbk(int k) const {
  const ParaDef* d = Get(k);
  return d ? PoolText(text, d->TextOffset()) : std::string_view{};
}

std::string ParaDefStore::NameUtf8(int k) const { return platform::GbkToUtf8(NameGbk(k)); }

std::string_view ParaDefStore::SecondTextGbk(int k) const {
  const ParaDef* d = Get(k);
  if (!d || !d->HasSecondText()) return {};
  // The second text begins one byte past the name's zero: TextOffset + name length + 1.
  return PoolText(text, d->TextOffset() + NameGbk(k).size() + 1);
}

std::string ParaDefStore::SecondTextUtf8(int k) const { return platform::GbkToUtf8(SecondTextGbk(k)); }

std::string_view ParaDefStore::UnitGbk(int k) const {
  const ParaDef* d = Get(k);
  if (!d || !d->HasUnit()) return {};
  std::string_view second = SecondTextGbk(k);
  if (d->Code() != CodeOf(TypeCode::Choice)) return second;
  // A choice list with a unit given after it: the unit follows the list.
  return PoolText(text, d->TextOffset() + NameGbk(k).size() + 1 + second.size() + 1);
}

std::string ParaDefStore::UnitUtf8(int k) const { return platform::GbkToUtf8(UnitGbk(k)); }

bool ParaDefStore::IsVswr(int k) const { return HasPrefix(UnitGbk(k), "VSWR"); }

bool ParaDefStore::IsOnOffSwitch(int k) const {
  return Code(k) == CodeOf(TypeCode::Bit) && HasPrefix(UnitGbk(k), "OnOff");
}

std::string ParaDefStore::UnitColumnUtf8(int k) const { return IsVswr(k) ? std::string() : UnitUtf8(k); }

std::vector<std::string> ParaDefStore::ChoicesUtf8(int k) const {
  std::vector<std::string> out;
  if (Code(k) != CodeOf(TypeCode::Choice)) return out;
  for (auto entry : SplitChoiceList(SecondTextGbk(k))) out.push_back(platform::GbkToUtf8(entry));
  return out;
}

uint8_t ParaDefStore::Code(int k) const {
  const ParaDef* d = Get(k);
  return d ? d->Code() : 0xFF;
}

size_t ParaDefStore::Width(int k) const {
  const ParaDef* d = Get(k);
  return d ? ValueWidth(d->Code(), d->size) : 0;
}

// With ramStart 300, ramSize 40 and alarmSize 20 the image is 360 bytes. Alarm enables at 100 to
// 119, moved by an alarmSpan of 240, occupy the last 20 bytes.
size_t ParaDefStore::ValueImageSize() const { return size_t{summary.ramStart} + summary.ramSize + summary.alarmSize; }

std::optional<ValueSlot> ParaDefStore::SlotFor(uint16_t listedId, int k) const {
  const ParaDef* d = Get(k);
  if (!d) return std::nullopt;
  size_t offset = d->dataOffset;
  // An alarm status shares its alarm-enable record but has its own value alarmSpan bytes further
  // on: dataOffset 105 with alarmSpan 240 gives 345.
  if (IsAlarmStateId(listedId)) offset += summary.alarmSpan;
  return ValueSlot{offset, ValueWidth(d->Code(), d->size)};
}

std::vector<std::string_view> SplitChoiceList(std::string_view gbk) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i < gbk.size(); ++i) {
    auto c = static_cast<unsigned char>(gbk[i]);
    // A lead byte 0x81 to 0xFE swallows the next byte. In the last position it has no trail byte
    // and counts as an ordinary byte.
    if (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) {
      ++i;  // lead byte: its trail byte is never a separator
    } else if (c == '\\') {
      out.push_back(gbk.substr(start, i - start));
      start = i + 1;
    }
  }
  // The final piece is always pushed. "a\b" gives two entries, "a\" gives "a" and an empty entry,
  // and an empty list gives one empty entry.
  out.push_back(gbk.substr(start));
  return out;
}

std::span<uint8_t> ValueImage::At(ValueSlot slot) {
  // Checking offset <= size first lets width be compared with size - offset, so offset + width is
  // never formed and cannot overflow. A zero width gives an empty span.
  if (slot.width == 0 || slot.offset > bytes_.size() || slot.width > bytes_.size() - slot.offset) return {};
  return std::span<uint8_t>(bytes_.data() + slot.offset, slot.width);
}

std::span<const uint8_t> ValueImage::At(ValueSlot slot) const {
  if (slot.width == 0 || slot.offset > bytes_.size() || slot.width > bytes_.size() - slot.offset) return {};
  return std::span<const uint8_t>(bytes_.data() + slot.offset, slot.width);
}

std::span<uint8_t> ValueImage::Value(const ParaDefStore& store, uint16_t listedId, int k) {
  auto slot = store.SlotFor(listedId, k);
  return slot ? At(*slot) : std::span<uint8_t>{};
}

std::span<const uint8_t> ValueImage::Value(const ParaDefStore& store, uint16_t listedId, int k) const {
  auto slot = store.SlotFor(listedId, k);
  return slot ? At(*slot) : std::span<const uint8_t>{};
}

}  // namespace omt::defs
