#pragma once
// The window's side of what the loader, the module tools and the modem raise: their operator
// lines through the catalog into the pane, their traffic into the pane with its kind, a
// download's progress on the bar and its address field, an opened image's listing.
#include "console/model/main_form.h"
#include "protocol/events.h"

namespace omt::console {

class ToolView {
 public:
  ToolView(ui::MainForm& form, protocol::EventBus& bus);
  ~ToolView();
  ToolView(const ToolView&) = delete;
  ToolView& operator=(const ToolView&) = delete;

 private:
  void On(const protocol::Event& e);

  ui::MainForm& form_;
  protocol::EventBus& bus_;
  int sub_ = 0;
};

}  // namespace omt::console
