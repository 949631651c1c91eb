#pragma once
// The version all three programs print: the window title's own version beside the build's, which
// CMake's project version sets (OMT_VERSION), so the title, --version and the package agree.
#include <string>
#include <string_view>

#include "console/model/main_form.h"

#ifndef OMT_VERSION
#error "OMT_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace omt::app {

inline std::string VersionText() {
  const std::string_view title = ui::kMainTitle;
  const size_t at = title.rfind("OMT-");
  return std::string(title.substr(at == title.npos ? 0 : at + 4)) + " (build " + OMT_VERSION + ")";
}

}  // namespace omt::app
