// Any bytes as a sites file: every site kept is usable (a name, a port, a known family, an
// interval in range, IDs within 12 bits), names are unique, each row is kept or refused with a
// line of the file, never both, and the same bytes read the same way twice.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "fleet/sites.h"

using namespace omt::fleet;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const SitesFile r = ParseSites(text);
  size_t lines = 1;
  for (char c : text) lines += c == '\n' || c == '\r';
  Check(!r.unusable || r.sites.empty());
  std::set<std::string> names;
  std::set<int> used;
  for (const Site& s : r.sites) {
    Check(!s.name.empty() && !s.port.empty());
    Check(names.insert(s.name).second);
    Check(s.family == "GSM" || s.family == "CDMA");
    Check(s.intervalSeconds >= 10 && s.intervalSeconds <= 604800);
    Check(!s.model.empty() && s.model.find('/') == std::string::npos);
    Check(s.which != Site::Which::Ids || !s.ids.empty());
    for (uint16_t id : s.ids) Check(id <= 0x0FFF);
    Check(s.line >= 2 && static_cast<size_t>(s.line) <= lines);
    Check(used.insert(s.line).second);
  }
  for (const SiteError& e : r.errors) {
    Check(!e.reason.empty());
    Check(e.line >= 0 && static_cast<size_t>(e.line) <= lines);
    if (!r.unusable && e.line > 0) Check(used.insert(e.line).second);
  }
  const SitesFile again = ParseSites(text);
  Check(again.sites.size() == r.sites.size() && again.errors.size() == r.errors.size());
  return 0;
}
