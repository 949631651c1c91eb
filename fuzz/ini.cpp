// Any bytes as a settings file: reading must not fail, a rewrite must read back the same
// values, and writing one of our keys must leave every other value as it was.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "platform/ini.h"

namespace {

using Values = std::map<std::pair<std::string, std::string>, std::string>;

Values Snapshot(const omt::platform::IniFile& f) {
  Values v;
  for (auto& s : f.SectionNames())
    for (auto& k : f.KeyNames(s)) {
      v.emplace(std::make_pair(s, k), f.ReadString(s, k, "\x01"));
      (void)f.ReadInteger(s, k, 0);
      (void)f.ReadBool(s, k, false);
    }
  return v;
}

bool SameName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  omt::platform::IniFile f;
  f.Parse(bytes);
  const Values before = Snapshot(f);

  omt::platform::IniFile again;
  again.Parse(f.Bytes());
  if (Snapshot(again) != before) std::abort();

  // A printable value taken from the input, as a typed edit text would be.
  std::string value;
  for (size_t i = 0; i < size && value.size() < 40; ++i)
    if (data[i] >= 0x20 && data[i] < 0x7F) value.push_back(static_cast<char>(data[i]));
  f.WriteString("Form", "TabIndex", value);
  omt::platform::IniFile after;
  after.Parse(f.Bytes());
  if (after.ReadString("form", "tabindex", "\x01") != value) std::abort();
  const Values rest = Snapshot(after);
  for (auto& [where, v] : before) {
    auto it = rest.find(where);
    if (it == rest.end()) std::abort();
    if (SameName(where.first, "Form") && SameName(where.second, "TabIndex")) continue;
    if (it->second != v) std::abort();
  }
  return 0;
}
