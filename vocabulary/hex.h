#pragma once
// Hexadecimal text, read the one way every field, file and line of the terminal reads it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace omt {

// 0 to 15, or -1 for anything but a hexadecimal digit (either case).
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }
// True for a text of hexadecimal digits only (the empty text included).
bool AllHexDigits(std::string_view s);

// A number of 1 to `maxDigits` digits, with an optional "0x" and blanks around it.
std::optional<unsigned long long> ParseHexNumber(std::string_view text, size_t maxDigits);
// Exactly two digits.
std::optional<uint8_t> ParseHexByte(std::string_view text);
// The leading digits of a text, as far as they go; 0 when it starts with none. A longer run keeps
// the value of its last 16 digits.
unsigned long long LeadingHexValue(std::string_view text, size_t* digits = nullptr);
// A number read the way a scanf "%x" conversion reads one: blanks, an optional sign, an
// optional "0x", then digits; what follows is ignored. Nothing when no digit comes.
std::optional<unsigned> ScanHex(std::string_view text);
// Pairs of digits back to back ("7E0101"); nothing for an odd count or a non-digit.
std::optional<std::vector<uint8_t>> ParseHexPairs(std::string_view text);
// Bytes as an operator types them: pairs of digits, each pair may be preceded by one blank
// ("7e 01a5"); nothing when the text breaks that rule.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text);

// Two digits per byte, upper or lower case, with `separator` after each byte when non-zero.
std::string HexText(const uint8_t* bytes, size_t count, bool upperCase, char separator = 0);

}  // namespace omt
