#pragma once
// A packet inside a short message: '!', two hexadecimal digits per packet byte, '!'.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace omt::modem {

// Shortest message text the link looks at, and fewest packet bytes it hands on.
constexpr size_t kMinMessageText = 32;
constexpr size_t kMinMessagePacket = 15;

// Text of a slot: its bytes from index 1 on, upper-case digits, between two '!'.
std::string EncodeSlotText(const uint8_t* slot, size_t length);

enum class TextVerdict { Ok, NotPacket, BadDigit, Unclosed };

// Reads the bytes of a "!HEX!" text (digits of either case) up to its closing '!'; whatever
// follows the closing '!' is ignored. The bytes are only complete when the verdict is Ok.
TextVerdict DecodeMessageText(std::string_view text, std::vector<uint8_t>& bytes);

// The originating number of a "+CMT:" line: its first quoted field; empty when there is none.
std::string CmtSender(std::string_view cmtLine);

// Whether an incoming message's number is the repeater's. Only the digits count, and a number
// in international form matches the same number typed in national form: the shorter must end
// the longer and hold at least 7 digits, or both must be the same.
bool SameNumber(std::string_view a, std::string_view b);

// A number that may go between the quotes of "AT+CMGS": digits, '*' and '#', and a '+' in
// front, at most 20 characters. Anything else (a quote, a carriage return) would end the
// command early and let the rest be read as one of its own.
bool DialableNumber(std::string_view number);

}  // namespace omt::modem
