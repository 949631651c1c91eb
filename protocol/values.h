#pragma once
// Parameter objects on the wire and the text of their values: pure functions of the
// parameter's description and its value bytes, so they can be checked without grids.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace omt::protocol {

// Data type codes of the definition records.
enum TypeCode : uint8_t {
  kBit = 0, kUint1 = 1, kUint1List = 2, kUint2 = 3, kSint1 = 4, kString = 5, kNumber = 6, kUint4 = 8, kSint2 = 9
};

// What the value rules need to know of a parameter.
struct ValueDesc {
  uint16_t id = 0;
  uint8_t type = kUint1;
  uint8_t size = 0;        // value bytes of "string" and "number"
  bool hex = false;        // shown (and entered) in hexadecimal
  std::string unit;        // unit text as UTF-8; empty when the record has none
};

// Value bytes of a type (0 for an unknown code).
size_t ValueWidth(uint8_t type, uint8_t size);
// Whole object length (value + 3); 0 for an unknown code.
size_t ObjectLength(uint8_t type, uint8_t size);
// Text for the error code carried in bits 12..15 of a reply's identifier.
const char* StatusText(unsigned code);

// Names of the equipment models by code 1..22 (UTF-8); nullptr outside.
const char* EquipmentModelName(int code);
// Communication mode (0x0140) and slot ratio (0x0610) names; nullptr when v has none.
const char* CommModeName(unsigned v);
const char* SlotRatioName(unsigned v);

struct ShownValue {
  std::string text;  // UTF-8, as the grid shows it
  int number = 0;    // the byte for one-byte types, the 16-bit value for two-byte types, else 0
};

// Text of a stored value. `value` holds the bytes at the parameter's place (least significant
// first); fewer bytes than the type needs read as zeros. `rtPage` is true for rows of RT_Info.
// Equipment type 0x0003 gets its model name appended here.
ShownValue ShowValue(const ValueDesc& d, const uint8_t* value, size_t count, bool rtPage);

// A hexadecimal number of at most `maxDigits` digits, with an optional "0x" and surrounding blanks.
std::optional<unsigned long long> ParseHexNumber(std::string_view text, size_t maxDigits);

// Value bytes for a new setting typed by the operator; nullopt when the text cannot be encoded.
// `now` is used for the date-and-time parameter 0x0150.
std::optional<std::vector<uint8_t>> EncodeSetting(const ValueDesc& d, std::string_view text,
                                                  const platform::LocalTime& now);

}  // namespace omt::protocol
