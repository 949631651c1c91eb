#pragma once
// The message pane as a view of the link's events: each event that has a pane line becomes that
// line through the catalog, and bytes that crossed a line keep their traffic kind.
#include <optional>
#include <string>

#include "console/model/controls.h"
#include "protocol/events.h"

namespace omt::console {

// The pane line of an event, byte for byte what the pane has always shown; nothing for an event
// the pane does not show (a row's result goes to its grid). Traffic lines are not events: they
// are shown with their kind by PaneView.
std::optional<std::string> PaneLine(const protocol::Event& e);

// Appends every event's pane line to `pane` while it lives.
class PaneView {
 public:
  PaneView(ui::Memo& pane, protocol::EventBus& bus);
  ~PaneView();
  PaneView(const PaneView&) = delete;
  PaneView& operator=(const PaneView&) = delete;

 private:
  ui::Memo& pane_;
  protocol::EventBus& bus_;
  int subscription_ = 0;
};

}  // namespace omt::console
