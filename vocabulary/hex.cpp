/*
 * Reads and writes hexadecimal text. Every reader rests on HexDigitValue. ParseHexByte is the
 * two-digit unit that ParseHexPairs and ParseHexBytes repeat. ScanHex skips blanks, a sign and a
 * prefix, then hands the rest to LeadingHexValue. The optional-returning readers refuse the whole
 * text on any break, while LeadingHexValue and ScanHex simply stop at the first non-digit.
 */
#include "vocabulary/hex.h"

namespace omt {

bool AllHexDigits(std::string_view s) {
  for (char c : s)
    if (!IsHexDigit(c)) return false;
  return true;
}

std::optional<unsigned long long> ParseHexNumber(std::string_view s, size_t maxDigits) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  // The prefix is stripped only when text follows it, so "0x" alone stays whole and fails the
  // digit check below.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  if (s.empty() || s.size() > maxDigits || !AllHexDigits(s)) return std::nullopt;
  unsigned long long v = 0;
  for (char c : s) v = v * 16 + static_cast<unsigned>(HexDigitValue(c));
  return v;
}

std::optional<uint8_t> ParseHexByte(std::string_view text) {
  if (text.size() != 2 || !AllHexDigits(text)) return std::nullopt;
  return static_cast<uint8_t>(HexDigitValue(text[0]) << 4 | HexDigitValue(text[1]));
}

unsigned long long LeadingHexValue(std::string_view text, size_t* digits) {
  unsigned long long v = 0;
  size_t n = 0;
  while (n < text.size() && IsHexDigit(text[n])) v = v << 4 | static_cast<unsigned>(HexDigitValue(text[n++]));
  if (digits) *digits = n;
  return v;
}

std::optional<unsigned> ScanHex(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  // "0x" counts as a prefix only when a digit follows; otherwise the 0 is the number.
  if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && IsHexDigit(s[i + 2])) i += 2;
  size_t digits = 0;
  // The cast keeps only the low bits that fit in unsigned.
  const auto v = static_cast<unsigned>(LeadingHexValue(s.substr(i), &digits));
  if (digits == 0) return std::nullopt;
  // Negation wraps in unsigned arithmetic: "-1" gives 0u - 1, the all-ones value.
  return negative ? 0u - v : v;
}

std::optional<std::vector<uint8_t>> ParseHexPairs(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    auto b = ParseHexByte(text.substr(i, 2));
    if (!b) return std::nullopt;
    out.push_back(*b);
  }
  return out;
}

std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<uint8_t> out;
  size_t i = 0;
  for (;;) {
    // Only one blank is skipped here, so a second blank reaches ParseHexByte as the first
    // character of a pair and is refused.
    if (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) return out;
    // A lone digit at the end has no partner and refuses the whole text.
    auto b = i + 1 < text.size() ? ParseHexByte(text.substr(i, 2)) : std::nullopt;
    if (!b) return std::nullopt;
    out.push_back(*b);
    i += 2;
  }
}

std::string HexText(const uint8_t* bytes, size_t count, bool upperCase, char separator) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(count * (separator ? 3 : 2));
  for (size_t i = 0; i < count; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
    if (separator) out.push_back(separator);
  }
  return out;
}

}  // namespace omt
