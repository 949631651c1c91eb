/*
 * Turns send-slot bytes into the "!HEX!" message text and back, and vets numbers: CmtSender pulls
 * the sender out of a "+CMT:" line, SameNumber compares it with the repeater's number by digits
 * alone, and DialableNumber screens a number before it goes into a command.
 */
#include "modem/codec/sms_text.h"

#include "vocabulary/hex.h"

namespace omt::modem {

namespace {

std::string Digits(std::string_view s) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9') d.push_back(c);
  return d;
}

}  // namespace

std::string EncodeSlotText(const uint8_t* slot, size_t length) {
  // Byte 0 of the slot never goes out, and a slot of length 0 or 1 gives just "!!".
  return "!" + (length > 1 ? HexText(slot + 1, length - 1, true) : std::string()) + "!";
}

TextVerdict DecodeMessageText(std::string_view text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (text.empty() || text[0] != '!') return TextVerdict::NotPacket;
  size_t i = 1;
  while (i < text.size()) {
    if (text[i] == '!') return TextVerdict::Ok;
    const int hi = HexDigitValue(text[i]);
    if (hi < 0) return TextVerdict::BadDigit;
    // A first digit with nothing after it, as in "!0", ends here as Unclosed rather than BadDigit.
    if (i + 1 >= text.size()) return TextVerdict::Unclosed;
    const int lo = HexDigitValue(text[i + 1]);
    if (lo < 0) return TextVerdict::BadDigit;
    bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    i += 2;
  }
  return TextVerdict::Unclosed;
}

std::string CmtSender(std::string_view line) {
  const size_t open = line.find('"');
  if (open == std::string_view::npos) return {};
  const size_t close = line.find('"', open + 1);
  if (close == std::string_view::npos) return {};
  return std::string(line.substr(open + 1, close - open - 1));
}

bool SameNumber(std::string_view a, std::string_view b) {
  std::string da = Digits(a), db = Digits(b);
  if (da.empty() || db.empty()) return false;
  if (da.size() > db.size()) std::swap(da, db);
  if (da.size() == db.size()) return da == db;
  // Example: "+4912345678" and "12345678" give 10 and 8 digits; 8 is at least 7 and the longer
  // ends in the shorter, so they match.
  return da.size() >= 7 && db.compare(db.size() - da.size(), da.size(), da) == 0;
}

bool DialableNumber(std::string_view number) {
  if (number.empty() || number.size() > 20) return false;
  bool digit = false;
  for (size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    if (c >= '0' && c <= '9')
      digit = true;
    else if (!(c == '*' || c == '#' || (c == '+' && i == 0)))
      return false;
  }
  // A number made only of '*', '#' or '+' holds no digit and is refused.
  return digit;
}

}  // namespace omt::modem
