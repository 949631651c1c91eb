/*
 * Turns the raw bytes of repeater parameters into the texts shown in the grids, and turns typed
 * cell texts back into the bytes of a set. ShowValue picks the form from the descriptor's type
 * code, then from its id or unit (VSWR ratios, communication mode, slot ratio, IP address, time
 * window, clocks, model names). EntryText rewrites a shown text into the form a new-setting cell
 * is typed in. EncodeSetting parses that cell text into little-endian, BCD or GBK bytes. The local
 * parsers return nothing rather than guess when the text does not fit their layout.
 */
#include "protocol/values.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/text.h"
#include "vocabulary/hex.h"

namespace omt::protocol {
namespace {

// Shown instead of a reading: for 255 in a one-byte value on the real-time page, and for -128 in a
// signed byte.
const char kNoValue[] = "－－";

// Indexed directly by the equipment type code. Slot 0 is empty so that codes 1..22 need no offset;
// EquipmentModelName keeps lookups inside that range.
const char* const kModelNames[23] = {
    nullptr,
    "Broadband Repeater",
    "Selected Freq. Repeater",
    "光纤直接耦合近机",
    "光纤宽带远机",
    "干线放大器",
    "移频选频远机",
    "移频直接耦合宽带近机",
    "双频光纤远机",
    "双频光纤直接耦合近机",
    "双向宽带塔放",
    "双向选频塔放",
    "移频无线耦合宽带近机",
    "光纤选频远机",
    "光纤载波池宽带基站端机",
    "光纤载波池选频基站端机",
    "光纤载波池宽带远机",
    "光纤载波池选频远机",
    "光纤无线耦合近机",
    "移频宽带远机",
    "移频直接耦合选频近机",
    "移频无线耦合选频近机",
    "基站放大器",
};

// Formats into a 64-byte buffer, so a longer result is cut to 63 characters.
std::string Format(const char* fmt, auto... args) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A decimal number at the start of the text, read like "%d": blanks, an optional sign, digits;
// what follows is ignored, so a list item such as "2----PCLink" reads as 2.
std::optional<long long> ParseDecimal(std::string_view s, bool allowSign) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  bool neg = false;
  if (allowSign && !s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  long long v = 0;
  size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
    // Only the first 18 digits are added, which keeps v within long long. A longer run still
    // counts as a number, made of its first 18 digits.
    if (digits < 18) v = v * 10 + (s[digits] - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return neg ? -v : v;
}

// Packs the last two decimal digits into the two nibbles, so 45 gives 0x45 and 123 gives 0x23.
uint8_t Bcd(int v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }

// Lowest byte first: 0x1234 with n = 2 gives {0x34, 0x12}.
std::vector<uint8_t> LittleEndian(unsigned long long v, size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
  return out;
}

// "HH:MM~HH:MM", shown as BCD digits of the four bytes.
std::optional<std::vector<uint8_t>> ParseTimeWindow(std::string_view t) {
  // Digits are read as hex, so "08:30" gives the bytes 0x08 and 0x30, the BCD form ShowValue
  // prints with %.2x. The high bit of the first byte marks the window as on, and the kOff prefix
  // leaves it clear. For example, "08:00~17:30" gives {0x88, 0x00, 0x17, 0x30}.
  t = Trim(t);
  bool off = false;
  const std::string_view kOff = "关闭";
  if (t.substr(0, kOff.size()) == kOff) {
    off = true;
    t = Trim(t.substr(kOff.size()));
  }
  if (t.size() != 11 || t[2] != ':' || t[5] != '~' || t[8] != ':') return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t pos : {0u, 3u, 6u, 9u}) {
    auto v = ParseHexNumber(t.substr(pos, 2), 2);
    if (!v) return std::nullopt;
    out.push_back(static_cast<uint8_t>(*v));
  }
  // An hour byte that already has the high bit set would clash with the on flag, so it is
  // rejected.
  if (out[0] & 0x80) return std::nullopt;
  if (!off) out[0] |= 0x80;
  return out;
}

}  // namespace

// Only the low nibble counts; codes 7 to 15 all read as the last text.
const char* StatusText(unsigned code) {
  switch (code & 0x0F) {
    case 0: return "Setting OK.";
    case 1: return "No parameter";
    case 2: return "Out of range";
    case 3: return "Setting error";
    case 4: return "Length error";
    case 5: return "Too low or can't detecte";
    case 6: return "Too high";
    default: return "Can't detecte";
  }
}

const char* EquipmentModelName(int code) { return code >= 1 && code <= 22 ? kModelNames[code] : nullptr; }

// Returns null outside 1..3, so ShowValue falls back to the plain number.
const char* CommModeName(unsigned v) {
  static const char* const k[] = {"1----SM", "2----PCLink", "3----GPRS"};
  return v >= 1 && v <= 3 ? k[v - 1] : nullptr;
}

const char* SlotRatioName(unsigned v) {
  static const char* const k[] = {"0---下行常开", "1---1:5(U:D)", "2---2:4", "3---3:3",
                                  "4---4:2",      "5---5:1",      "6---6:0", "7---上行常开"};
  return v <= 7 ? k[v] : nullptr;
}

// Bytes past `count` read as 0. `rtPage` selects the real-time page's forms, which use the
// no-value mark and one decimal place for signed two-byte values.
ShownValue ShowValue(const ValueDesc& d, const uint8_t* value, size_t count, bool rtPage) {
  auto b = [&](size_t i) -> unsigned { return i < count ? value[i] : 0u; };
  ShownValue out;
  switch (d.type) {
    case TypeCode::Bit: out.text = b(0) ? "On" : "    Off"; break;
    case TypeCode::Uint1:
    case TypeCode::Choice: {
      unsigned v = b(0);
      out.number = static_cast<int>(v);
      // The checks run in this order: the no-value mark first, then a unit beginning with "VSWR"
      // shown in tenths (15 becomes "1.5"), then the named choices, and finally hex or decimal.
      if (rtPage && v == 255)
        out.text = kNoValue;
      else if (d.unit.rfind("VSWR", 0) == 0)
        out.text = Format("%u.%u", v / 10, v % 10);
      else if (d.id == param::CommMode && CommModeName(v))
        out.text = CommModeName(v);
      else if (d.id == param::SlotRatio && SlotRatioName(v))
        out.text = SlotRatioName(v);
      else
        out.text = d.hex ? Format("0x%.2x", v) : Format("%u", v);
      break;
    }
    case TypeCode::Uint2: {
      // Little-endian: the bytes 0x34, 0x12 give 0x1234, shown as 4660.
      unsigned v = b(0) | b(1) << 8;
      out.number = static_cast<int>(v);
      out.text = d.hex ? Format("0x%.4x", v) : Format("%u", v);
      break;
    }
    case TypeCode::Sint1: {
      // For a signed byte, out.number is left unset.
      int v = static_cast<int8_t>(b(0));
      out.text = v == -128 ? std::string(kNoValue) : Format("%d", v);
      break;
    }
    case TypeCode::Uint4:
      if (d.id == param::IpAddress) {
        out.text = Format("%u.%u.%u.%u", b(0), b(1), b(2), b(3));
      } else if (d.id == param::TimeWindow) {
        // The high bit on means active and is masked off for display; without it the kOff prefix
        // leads the text. So {0x88, 0x00, 0x17, 0x30} shows as "08:00~17:30".
        out.text = b(0) & 0x80 ? Format("%.2x:%.2x~%.2x:%.2x", b(0) & 0x7F, b(1), b(2), b(3))
                               : "关闭 " + Format("%.2x:%.2x~%.2x:%.2x", b(0), b(1), b(2), b(3));
      } else {
        // The most significant byte comes first, so the bytes 78 56 34 12 show as "12345678", the
        // form EncodeSetting reads back.
        out.text = Format("%.2X%.2X%.2X%.2X", b(3), b(2), b(1), b(0));
      }
      break;
    // Tenths of a unit. The raw value 0xFFF1 is -15 and shows as "-1.5" on the real-time page.
    // Elsewhere, division truncating toward zero gives "-1". out.number keeps the unsigned raw
    // value, here 65521.
    case TypeCode::Sint2: {
      unsigned raw = b(0) | b(1) << 8;
      int v = static_cast<int16_t>(raw);
      out.number = static_cast<int>(raw);
      if (rtPage) {
        int a = v < 0 ? -v : v;
        out.text = Format("%s%d.%d", v < 0 ? "-" : "", a / 10, a % 10);
      } else {
        out.text = Format("%d", v / 10);
      }
      break;
    }
    case TypeCode::String:
    case TypeCode::Number:
      // Seven BCD bytes for century, year, month, day, hour, minute and second, the same order
      // EncodeSetting builds with Bcd.
      if (d.id == param::DateTime || d.id == param::DeviceClock) {
        out.text = Format("%.2x%.2x-%.2x-%.2x %.2x:%.2x:%.2x", b(0), b(1), b(2), b(3), b(4), b(5), b(6));
      } else {
        size_t n = 0;
        // The text stops at the first zero byte, or at the lesser of the descriptor size and the
        // bytes received. It is then converted from GBK to UTF-8.
        size_t limit = d.size < count ? d.size : count;
        while (n < limit && value[n] != 0) ++n;
        out.text = platform::GbkToUtf8(std::string_view(reinterpret_cast<const char*>(value), n));
      }
      break;
    default: break;
  }
  // Reads out.number, so a model name is added only when the type set that number and it falls in
  // 1..22.
  if (d.id == param::EquipmentType && EquipmentModelName(out.number))
    out.text += std::string(" ") + EquipmentModelName(out.number);
  return out;
}

namespace {

// Digits only, as many as there are, up to `most`.
std::optional<unsigned> Digits(std::string_view s, unsigned most) {
  // At most five characters, so v cannot overflow before it is checked against `most`.
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > most) return std::nullopt;
  return v;
}

// "1.5" as 15: the one-decimal form ShowValue gives a VSWR ratio.
std::optional<unsigned> Tenths(std::string_view s) {
  // Exactly one digit may follow the point. "1.5" gives 15, while "25.6" gives 256 and is
  // rejected.
  const size_t point = s.find('.');
  if (point == std::string_view::npos || point + 2 != s.size()) return std::nullopt;
  auto whole = Digits(s.substr(0, point), 25), tenth = Digits(s.substr(point + 1), 9);
  if (!whole || !tenth || *whole * 10 + *tenth > 255) return std::nullopt;
  return *whole * 10 + *tenth;
}

// "0x%.2x" or "0x%.4x" as its number.
std::optional<unsigned> HexShown(std::string_view s, size_t digits) {
  // Needs the lowercase "0x" prefix and exactly `digits` hex digits.
  if (s.size() != 2 + digits || s[0] != '0' || s[1] != 'x') return std::nullopt;
  auto v = ParseHexNumber(s.substr(2), digits);
  if (!v) return std::nullopt;
  return static_cast<unsigned>(*v);
}

}  // namespace

// Any text it cannot read comes back unchanged. "1.5" for a VSWR unit becomes "15", hex "0x1f"
// becomes "31", and 35 for the threshold id becomes "3.5".
std::string EntryText(const ValueDesc& d, std::string_view shown) {
  const std::string same(shown);
  const bool vswr = d.unit.rfind("VSWR", 0) == 0;
  switch (d.type) {
    case TypeCode::Uint1:
    case TypeCode::Choice: {
      std::optional<unsigned> v;
      if (vswr)
        v = Tenths(shown);
      else if (d.hex)
        v = HexShown(shown, 2);
      else if (d.id == param::Tenths)
        v = Digits(shown, 255);
      if (!v) return same;
      // The threshold is typed as a digit, a point and a digit: 9.9 at most.
      if (d.id == param::Tenths) return *v < 100 ? Format("%u.%u", *v / 10, *v % 10) : same;
      return Format("%u", *v);
    }
    case TypeCode::Uint2:
      // Dropping "0x" leaves the four hex digits that EncodeSetting parses.
      if (d.hex && HexShown(shown, 4)) return same.substr(2);
      return same;
    case TypeCode::Uint4: {
      if (d.id != param::IpAddress) return same;
      // The cell's mask holds three digits in each of its four groups.
      unsigned b[4];
      size_t pos = 0;
      for (int i = 0; i < 4; ++i) {
        size_t end = i < 3 ? shown.find('.', pos) : shown.size();
        if (end == std::string_view::npos) return same;
        auto v = Digits(shown.substr(pos, end - pos), 255);
        if (!v) return same;
        b[i] = *v;
        pos = end + 1;
      }
      return Format("%.3u.%.3u.%.3u.%.3u", b[0], b[1], b[2], b[3]);
    }
    default: return same;
  }
}

// Returns nothing when the text does not parse. `now` is used only for the date-time parameter.
std::optional<std::vector<uint8_t>> EncodeSetting(const ValueDesc& d, std::string_view text,
                                                  const platform::LocalTime& now) {
  switch (d.type) {
    case TypeCode::Bit:
      // The byte is 1 only when the unit begins with "OnOff" and the text is exactly "On"; every
      // other case gives 0.
      return std::vector<uint8_t>{static_cast<uint8_t>(d.unit.rfind("OnOff", 0) == 0 && text == "On" ? 1 : 0)};
    case TypeCode::Uint1:
    case TypeCode::Choice:
      if (d.id == param::Tenths) {
        // One decimal place, sent in tenths: "3", "3." or "3.5".
        bool ok = (text.size() == 1 && std::isdigit(static_cast<unsigned char>(text[0]))) ||
                  (text.size() == 2 && std::isdigit(static_cast<unsigned char>(text[0])) && text[1] == '.') ||
                  (text.size() == 3 && std::isdigit(static_cast<unsigned char>(text[0])) && text[1] == '.' &&
                   std::isdigit(static_cast<unsigned char>(text[2])));
        if (!ok) return std::nullopt;
        // "3.5" gives 35, while "3" and "3." both give 30.
        int v = (text[0] - '0') * 10 + (text.size() == 3 ? text[2] - '0' : 0);
        return std::vector<uint8_t>{static_cast<uint8_t>(v)};
      } else {
        // Text after the leading digits is ignored, so the list item "2----PCLink" sends 2. The
        // cast keeps only the low byte of larger numbers.
        auto v = ParseDecimal(text, false);
        if (!v) return std::nullopt;
        return std::vector<uint8_t>{static_cast<uint8_t>(*v)};
      }
    case TypeCode::Sint1: {
      // A negative value goes as its two's-complement byte: -5 is sent as 0xFB.
      auto v = ParseDecimal(text, true);
      if (!v) return std::nullopt;
      return std::vector<uint8_t>{static_cast<uint8_t>(*v)};
    }
    case TypeCode::Uint2: {
      if (d.hex) {
        auto v = ParseHexNumber(text, 4);
        if (!v) return std::nullopt;
        return LittleEndian(*v, 2);
      }
      auto v = ParseDecimal(text, false);
      if (!v) return std::nullopt;
      return LittleEndian(static_cast<unsigned long long>(*v), 2);
    }
    case TypeCode::Sint2: {
      auto v = ParseDecimal(text, true);
      // Whole units from -89 to 60 are accepted and sent in tenths: -5 becomes -50, sent as 0xCE,
      // 0xFF.
      if (!v || *v < -89 || *v > 60) return std::nullopt;
      return LittleEndian(static_cast<unsigned long long>(*v * 10), 2);
    }
    case TypeCode::Uint4:
      if (d.id == param::Station) {
        // The station number must be exactly eight hex digits.
        if (text.size() != 8) return std::nullopt;
        auto v = ParseHexNumber(text, 8);
        if (!v) return std::nullopt;
        return LittleEndian(*v, 4);
      } else if (d.id == param::IpAddress) {
        // Reads three characters at each offset 0, 4, 8 and 12, the padded form EntryText
        // produces.
        if (text.size() < 15) return std::nullopt;
        std::vector<uint8_t> out;
        for (size_t pos : {0u, 4u, 8u, 12u}) {
          auto v = ParseDecimal(text.substr(pos, 3), false);
          if (!v || *v > 255) return std::nullopt;
          out.push_back(static_cast<uint8_t>(*v));
        }
        return out;
      } else if (d.id == param::TimeWindow) {
        return ParseTimeWindow(text);
      } else {
        // The shown form: eight hex digits of the value.
        auto v = ParseHexNumber(text, 8);
        if (!v) return std::nullopt;
        return LittleEndian(*v, 4);
      }
    case TypeCode::String:
    case TypeCode::Number: {
      if (d.id == param::DateTime) {
        // The typed text is ignored; the device gets the local clock as BCD, with the century and
        // the year within it as separate bytes.
        return std::vector<uint8_t>{Bcd(now.year / 100), Bcd(now.year % 100), Bcd(now.month), Bcd(now.day),
                                    Bcd(now.hour),       Bcd(now.minute),     Bcd(now.second)};
      }
      // Converted to GBK, cut to the prefix length GbkPrefixLength gives for d.size, then padded
      // with zeros to exactly d.size bytes.
      std::string gbk = platform::Utf8ToGbk(text);
      gbk.resize(platform::GbkPrefixLength(gbk, d.size));
      std::vector<uint8_t> out(gbk.begin(), gbk.end());
      out.resize(d.size, 0);
      return out;
    }
    default: return std::nullopt;
  }
}

}  // namespace omt::protocol
