#pragma once
// The definition store: one 8-byte `ParaDef` per parameter ID, the text pool of names,
// units and choice lists, the section summary, and the `ValueImage` of current values.
//
// Layouts are fixed (the cache file stores them byte for byte). Texts in the
// pool are GBK, kept byte-exact; the *Utf8 accessors convert for the form model.
//
// Nothing here is synchronised: the store is replaced as a whole by a load and read-only between
// loads; the `ValueImage` belongs to whoever decodes replies and shows values, who must guard it if
// more than one thread touches it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/params.h"

namespace omt::defs {

inline constexpr uint8_t kTypeMask = 0x0F;
inline constexpr uint8_t kHexFlag = 0x40;   // options "HEX" and "NDISPSZ"
inline constexpr uint8_t kUnitFlag = 0x80;  // option "sufix": a unit text follows the name
inline constexpr uint16_t kNoEditBit = 0x8000;
inline constexpr uint16_t kTextOffsetMask = 0x7FFF;

// One parameter definition, 8 bytes, fields in file order.
struct ParaDef {
  uint16_t id;
  uint16_t dataOffset;  // place of the value in the ValueImage
  uint16_t textField;   // low 15 bits: offset of the name in the pool; bit 15: noEdit ("NEDIT")
  uint8_t typeFlags;    // low 4 bits type code, 0x40 hex, 0x80 unit
  uint8_t size;         // string/number length, format entry count, 1 for "bit", else 0

  uint16_t TextOffset() const { return textField & kTextOffsetMask; }
  bool NoEdit() const { return (textField & kNoEditBit) != 0; }
  uint8_t Code() const { return typeFlags & kTypeMask; }
  bool Hex() const { return (typeFlags & kHexFlag) != 0; }
  bool HasUnit() const { return (typeFlags & kUnitFlag) != 0; }
  // A second text (unit or choice list) follows the name in the pool.
  bool HasSecondText() const { return HasUnit() || Code() == CodeOf(TypeCode::Choice); }
};
static_assert(sizeof(ParaDef) == 8);
static_assert(offsetof(ParaDef, id) == 0 && offsetof(ParaDef, dataOffset) == 2 && offsetof(ParaDef, textField) == 4 &&
              offsetof(ParaDef, typeFlags) == 6 && offsetof(ParaDef, size) == 7);

inline constexpr size_t kMaxRecords = 400;
inline constexpr size_t kTextPoolSize = 4000;

// The five 16-bit counters after the text pool.
struct SectionSummary {
  uint16_t paraCount;  // records defined
  uint16_t ramStart;   // running data offset at "[RAM]"
  uint16_t ramSize;    // value bytes of the "[RAM]" section (real-time values)
  uint16_t alarmSize;  // value bytes of the "[FLASH ALARM]" section (alarm enables)
  uint16_t alarmSpan;  // offset at "END" minus offset at "[FLASH ALARM]"
};
static_assert(sizeof(SectionSummary) == 10);

// Where a value lies in the ValueImage.
struct ValueSlot {
  size_t offset = 0;
  size_t width = 0;
};

// The definition store, laid out as the cache stores it: records, text pool, section summary.
// Record indexes are `int` so that Find's -1 can be passed back in; every accessor treats an
// index outside 0..Count()-1 as "no record" and returns an empty result.
struct ParaDefStore {
  std::array<ParaDef, kMaxRecords> records;
  std::array<char, kTextPoolSize> text;
  SectionSummary summary;

  // Zeroes everything (an empty store).
  void Clear();

  int Count() const { return summary.paraCount; }
  const ParaDef* Get(int k) const;

  // First record whose id equals `id`, or -1 (linear search).
  int Find(uint16_t id) const;
  // The record that describes a listed parameter: for an alarm status 0x0301..0x03FF the record of
  // the alarm enable 0x0100 lower, for any other ID Find(id).
  int FindForParameter(uint16_t id) const;

  // The name, byte-exact (GBK), without its terminating zero.
  std::string_view NameGbk(int k) const;
  std::string NameUtf8(int k) const;

  // The text after the name (unit or choice list), or empty when the record has none
  // (ParaDef::HasSecondText). It is found by the name's terminating zero whatever the name's
  // length, so names of 30 bytes or more keep their units.
  std::string_view SecondTextGbk(int k) const;
  std::string SecondTextUtf8(int k) const;

  // The unit ("sufix") text, empty when the record has no unit flag. For a choice list (type
  // code 2) with a unit, the unit is the text after the list.
  std::string_view UnitGbk(int k) const;
  std::string UnitUtf8(int k) const;
  // Unit beginning "VSWR": a uint1 held in tenths, never shown in a unit column.
  bool IsVswr(int k) const;
  // A "bit" record whose unit begins "OnOff": an on/off switch.
  bool IsOnOffSwitch(int k) const;
  // The unit to put in a unit column: the unit unless it begins "VSWR"; empty otherwise.
  std::string UnitColumnUtf8(int k) const;

  // The entries of a "format" choice list (type code 2), split at '\' (GBK-aware), as UTF-8.
  std::vector<std::string> ChoicesUtf8(int k) const;

  // Type code (TypeCode values; 0xFF for no record), and value width in bytes (0 for no record).
  uint8_t Code(int k) const;
  size_t Width(int k) const;

  // Size of the ValueImage: ramStart + ramSize + alarmSize.
  size_t ValueImageSize() const;

  // The place of a parameter's value: the record's dataOffset with its width; for an alarm status
  // (0x0301..0x03FF listed with the alarm-enable record k) dataOffset + alarmSpan.
  std::optional<ValueSlot> SlotFor(uint16_t listedId, int k) const;
};
static_assert(offsetof(ParaDefStore, records) == 0);
static_assert(offsetof(ParaDefStore, text) == kMaxRecords * sizeof(ParaDef));
static_assert(offsetof(ParaDefStore, summary) == kMaxRecords * sizeof(ParaDef) + kTextPoolSize);
static_assert(sizeof(ParaDefStore) == 7210);

// Splits a GBK choice list at its '\' separators without splitting a two-byte character whose
// trail byte happens to be 0x5C.
std::vector<std::string_view> SplitChoiceList(std::string_view gbk);

// The byte image of current values, zeroed at each load and at each rebuild of the active list.
class ValueImage {
 public:
  // Allocates ramStart + ramSize + alarmSize zero bytes for `store`.
  void Allocate(const ParaDefStore& store) { bytes_.assign(store.ValueImageSize(), 0); }
  void Clear() { std::fill(bytes_.begin(), bytes_.end(), uint8_t{0}); }

  size_t size() const { return bytes_.size(); }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }

  // The bytes of a slot; empty when the slot does not lie wholly inside the image.
  std::span<uint8_t> At(ValueSlot slot);
  std::span<const uint8_t> At(ValueSlot slot) const;

  // The value bytes of a listed parameter described by record k (see ParaDefStore::SlotFor).
  std::span<uint8_t> Value(const ParaDefStore& store, uint16_t listedId, int k);
  std::span<const uint8_t> Value(const ParaDefStore& store, uint16_t listedId, int k) const;

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace omt::defs
