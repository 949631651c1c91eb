#pragma once
// GBK (code page 936) <-> UTF-8. Files and the wire carry GBK; the form model holds UTF-8.
#include <string>
#include <string_view>

namespace omt::platform {

// Bytes that do not convert become '?', so a bad file never loses the rest of its text.
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

// Length of the longest prefix of `gbk` that is at most `maxBytes` long and does not end
// inside a two-byte character.
size_t GbkPrefixLength(std::string_view gbk, size_t maxBytes);

// Byte count of the GBK form of a UTF-8 text.
size_t GbkLength(std::string_view utf8);

// A JSON string literal of UTF-8 text: quotes, backslashes and control characters escaped.
std::string JsonString(std::string_view utf8);

}  // namespace omt::platform
