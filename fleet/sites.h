#pragma once
// The sites file: one row a site, a header row naming the columns (docs/fleet.md). Comma- or
// tab-separated, as the header row shows; fields may be quoted. A bad row is refused with its
// line and reason and the others are kept.
#include <string>
#include <string_view>
#include <vector>

#include "fleet/site.h"

namespace omt::fleet {

struct SiteError {
  int line = 0;  // 0: the file as a whole
  std::string reason;
};

struct SitesFile {
  std::vector<Site> sites;
  std::vector<SiteError> errors;
  // The file cannot be used at all: no header, a needed column missing.
  bool unusable = false;
};

SitesFile ParseSites(std::string_view text);
// Reads a regular file; an unreadable one is unusable with the reason.
SitesFile ReadSitesFile(const std::string& path);

// The `params` column as the store keeps it: "all", a grid name, or the IDs.
std::string ParamsText(const Site& site);

}  // namespace omt::fleet
