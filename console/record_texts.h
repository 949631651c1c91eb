#pragma once
// The words for what records/ reports as message keys: a snapshot file's refusal, with the
// line it was found on.
#include <string>

#include "records/snapshot.h"

namespace omt::console {

// "line 7: ..." or the reason alone (a file refused as a whole), in the window's language.
std::string SnapshotErrorText(const records::SnapshotError& e);

}  // namespace omt::console
