#pragma once
// The repeater's six pages as a view of the core: the grids follow the pages being emptied and
// built, the rows sent and the rows answered; the alarm-acknowledgement box keeps the decoder's
// option in step; an outcome the operator must act on is put to them in a message box.
#include <functional>

#include "console/model/main_form.h"
#include "protocol/events.h"
#include "protocol/repeater.h"

namespace omt::console {

// A row's result in its grid, as the decoder always wrote it.
void ShowRow(ui::MainForm& form, const protocol::RowResult& r);

class GridView {
 public:
  // `enablePage` enables or disables the control set of one page (the console's); may be empty.
  GridView(ui::MainForm& form, protocol::Repeater& repeater, protocol::EventBus& bus,
           std::function<void(Grid, bool)> enablePage = {});
  ~GridView();
  GridView(const GridView&) = delete;
  GridView& operator=(const GridView&) = delete;

 private:
  void On(const protocol::Event& e);
  void Reset();
  void Build();
  void Sent(const protocol::RowSent& s);

  ui::MainForm& form_;
  protocol::Repeater& repeater_;
  protocol::EventBus& bus_;
  std::function<void(Grid, bool)> enablePage_;
  int subscription_ = 0;
  int ackSubscription_ = 0;
};

}  // namespace omt::console
