#include "console/tool_view.h"

#include "console/status.h"
#include "console/texts.h"
#include "loader/arm_download.h"
#include "modules/download.h"

namespace omt::console {

ToolView::ToolView(ui::MainForm& form, protocol::EventBus& bus) : form_(form), bus_(bus) {
  sub_ = bus_.Subscribe([this](const protocol::Event& e) { On(e); });
}

ToolView::~ToolView() { bus_.Unsubscribe(sub_); }

void ToolView::On(const protocol::Event& e) {
  // Notices and traffic reach the pane through the pane view.
  if (auto* p = std::get_if<protocol::DownloadProgress>(&e)) {
    // The firmware page shows the image offset as five digits, the module pages as four.
    form_.Dsp_DlAddr.SetText(p->work == protocol::WorkerKind::BoardDownload ? loader::AddressText(p->offset)
                                                                            : modules::AddressText(p->offset));
    form_.ProgressBar.SetPosition(p->percent);
  } else if (auto* d = std::get_if<protocol::DownloadEnded>(&e)) {
    // The pane scrolls on; the bar and its history keep how the download ended.
    const std::string text = DownloadText(*d);
    form_.StatusBar1.SetPanelText(2, text);
    form_.StatusBar1.AddHistory(HistoryLine(text));
  } else if (auto* i = std::get_if<protocol::ImageListed>(&e)) {
    std::vector<std::string> lines;
    for (const Message& m : i->lines) lines.push_back(Text(m));
    form_.mm_ArmPrgrm.SetLines(lines);
  }
}

}  // namespace omt::console
