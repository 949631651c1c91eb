/*
 * Turns a snapshot file's refusal into window text, with its line when known.
 */
#include "console/record_texts.h"

#include "console/texts.h"

namespace omt::console {

std::string SnapshotErrorText(const records::SnapshotError& e) {
  if (e.line <= 0) return Text(e.message);
  return Text(Msg::SnapshotAtLine, {std::to_string(e.line), Text(e.message)});
}

}  // namespace omt::console
