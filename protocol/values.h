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
#include "vocabulary/params.h"

namespace omt::protocol {

// What the value rules need to know of a parameter.
struct ValueDesc {
  uint16_t id = 0;
  TypeCode type = TypeCode::Uint1;
  uint8_t size = 0;  // value bytes of "string" and "number"
  bool hex = false;  // shown (and entered) in hexadecimal
  std::string unit;  // unit text as UTF-8; empty when the record has none
};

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

// The text to type into a new-setting cell for the value a grid (other than RT_Info) shows as
// `shown`: where the shown form and the typed form differ (a threshold shown "1.5" is typed "1.5"
// but a ratio with a VSWR unit is sent as typed tenths, hexadecimal shown "0x00ab" is typed "00ab",
// an address shown "10.20.0.8" is typed "010.020.000.008"), the typed form of the same value;
// otherwise `shown` as it is. A value file holds shown texts; this is what lets it set them back.
std::string EntryText(const ValueDesc& d, std::string_view shown);

// Value bytes for a new setting typed by the operator; nullopt when the text cannot be encoded.
// `now` is used for the date-and-time parameter 0x0150.
std::optional<std::vector<uint8_t>> EncodeSetting(const ValueDesc& d, std::string_view text,
                                                  const platform::LocalTime& now);

}  // namespace omt::protocol
