// How the window's room is shared when it is resized.
#include "console/console.h"

#include <algorithm>

namespace omt::console {

void Console::FormResize() {
  const int client = form_.AlrmInfo_TabSh.GetBounds().height;
  ui::Bounds b = form_.Panel7.GetBounds();
  b.height = client / 2 - 2;
  form_.Panel7.SetBounds(b);
  KeepShares();
}

// Beyond the design size the window's room is shared out: the left pages keep their share of
// the width beside the message pane (the share the splitter last set), and the first page's
// upper grid its share of the page's height. Neither gets smaller than designed.
void Console::KeepShares() {
  auto& f = form_;
  const int width = f.Main.GetBounds().width;
  ui::Bounds left = f.Panel2.GetBounds();
  if (width > 0 && left.width > 0) {
    if (shareWidth_ > 0 && left.width != shareLeft_) leftShare_ = static_cast<double>(left.width) / shareWidth_;
    const int splitter = f.Splitter1.GetBounds().width;
    int want = static_cast<int>(leftShare_ * width + 0.5);
    want = std::min(want, width - splitter - kMinPaneWidth);
    want = std::max(want, std::min(left.width, kDesignLeftWidth));
    if (want != left.width) {
      left.width = want;
      f.Panel2.SetBounds(left);
    }
    shareWidth_ = width;
    shareLeft_ = want;
  }
  const int page = f.OMT_EqWG.GetBounds().height;
  ui::Bounds upper = f.Panel5.GetBounds();
  if (page > 0) {
    const int want = std::max(kDesignUpperHeight, page * kDesignUpperHeight / kDesignPageHeight);
    if (want != upper.height) {
      upper.height = want;
      f.Panel5.SetBounds(upper);
    }
  }
}

}  // namespace omt::console
