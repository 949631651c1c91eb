#pragma once
// A message as a failed assertion shows it where the catalog is out of reach: its key's number and
// its values.
#include <ostream>

#include "vocabulary/messages.h"

namespace omt {

inline std::ostream& operator<<(std::ostream& os, const Message& m) {
  os << "key " << static_cast<int>(m.key);
  for (const auto& value : m.args) os << " \"" << value << "\"";
  return os;
}

}  // namespace omt
