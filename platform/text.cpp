/*
 * Converts between GBK and UTF-8 through iconv, returning pure-ASCII input unchanged, and measures
 * and escapes text. Convert pushes the input through a 256-byte buffer and turns each undecodable
 * sequence into one '?' before going on. GbkLength converts only to count bytes, and JsonString
 * works on raw bytes without decoding them.
 */
#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace omt::platform {
namespace {

// A failed iconv_open hands the input back unconverted. The reserve allows for two GBK bytes
// becoming three UTF-8 bytes: 10 input bytes reserve 23.
std::string Convert(const char* to, const char* from, std::string_view in, size_t badWidth) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.reserve(in.size() * 3 / 2 + 8);
  char buf[256];
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, dst - buf);
    if (r == static_cast<size_t>(-1)) {
      // E2BIG only means the buffer filled; what fit was appended above, so the loop resumes where
      // iconv stopped.
      if (errno == E2BIG) continue;
      // Invalid or truncated sequence: mark it and step over the offending bytes.
      out.push_back('?');
      size_t skip = badWidth;
      if (from[0] == 'U') {
        // UTF-8: skip the whole malformed lead and its continuation bytes.
        skip = 1;
        while (skip < left && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) ++skip;
      } else {
        // GBK: a valid lead byte with a valid trail byte is one unknown character, else one byte.
        auto lead = static_cast<unsigned char>(src[0]);
        auto trail = left > 1 ? static_cast<unsigned char>(src[1]) : 0;
        bool pair = lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
        skip = pair ? 2 : 1;
      }
      // A lead at the very end, whose trail reads as 0, is clamped to the bytes left. The reset
      // call afterwards clears iconv's shift state so the next byte starts clean.
      if (skip > left) skip = left;
      src += skip;
      left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  return Convert("UTF-8", "GBK", gbk, 2);
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Convert("GBK", "UTF-8", utf8, 1);
}

size_t GbkPrefixLength(std::string_view gbk, size_t maxBytes) {
  size_t i = 0;
  while (i < gbk.size()) {
    // A byte from 0x81 up counts as a two-byte lead unless it is the last byte. Example: "a",
    // 0x81, 0x40 with maxBytes 2 stops after "a" and returns 1.
    size_t w = static_cast<unsigned char>(gbk[i]) >= 0x81 && i + 1 < gbk.size() ? 2 : 1;
    if (i + w > maxBytes) break;
    i += w;
  }
  return i;
}

size_t GbkLength(std::string_view utf8) { return Utf8ToGbk(utf8).size(); }

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace omt::platform
