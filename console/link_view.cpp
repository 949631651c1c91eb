/*
 * Binds the window to a protocol link: LinkView installs hooks through which the link reads the
 * chosen port name, shows the port opening or closing, and follows the watch baud rate on the
 * form, and its destructor replaces them with an empty set. FillPortList refills the port combo
 * from the link.
 */
#include "console/link_view.h"

#include "vocabulary/baud.h"

namespace omt::console {

LinkView::LinkView(ui::MainForm& form, protocol::Link& link) : link_(link), pane_(form.Memo1, link.Events()) {
  ui::MainForm* f = &form;
  protocol::LinkHooks h;
  // Typed text wins; an empty box falls back to the selected item.
  h.portName = [f] { return f->ComPort.Text().empty() ? f->ComPort.ItemText() : f->ComPort.Text(); };
  h.portState = [f](bool open) {
    if (open) {
      f->ComState.SetItemIndex(0);
      return;
    }
    f->ComState.SetItemIndex(1);
    for (ui::Button* b : {&f->Com1Watch, &f->C1BinWatch, &f->Com2Watch, &f->Com3Watch}) b->SetEnabled(true);
    f->StopComWatch.SetEnabled(false);
    f->Modify_BPS.SetEnabled(false);
    f->Modify_BPS.SetItemIndex(kDefaultBaudIndex);
    f->NoStopQry.SetChecked(false);
  };
  h.watchStarted = [f] { f->StopComWatch.SetEnabled(true); };
  h.watchBaud = [f] { return f->Modify_BPS.ItemIndex(); };
  h.showWatchBaud = [f](int index) { f->Modify_BPS.SetItemIndex(index); };
  h.enableWatchBaud = [f](bool on) { f->Modify_BPS.SetEnabled(on); };
  link_.SetHooks(std::move(h));
}

LinkView::~LinkView() { link_.SetHooks({}); }

void FillPortList(ui::MainForm& form, const protocol::Link& link) {
  if (link.PortOpen()) return;
  const auto names = link.ListPorts();
  form.ComPort.ClearItems();
  for (const auto& n : names) form.ComPort.AddItem(n);
  if (!names.empty()) form.ComPort.SetItemIndex(0);
}

}  // namespace omt::console
