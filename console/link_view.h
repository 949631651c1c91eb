#pragma once
// The link as the window shows it: the port list and the connect switch, the watch buttons and
// the line rate a watch follows, and the message pane (through PaneView).
#include <memory>

#include "console/model/main_form.h"
#include "console/pane_view.h"
#include "protocol/link.h"

namespace omt::console {

class LinkView {
 public:
  LinkView(ui::MainForm& form, protocol::Link& link);
  ~LinkView();
  LinkView(const LinkView&) = delete;
  LinkView& operator=(const LinkView&) = delete;

 private:
  protocol::Link& link_;
  PaneView pane_;
};

// The port list offered in ComPort, unless a port is open.
void FillPortList(ui::MainForm& form, const protocol::Link& link);

}  // namespace omt::console
