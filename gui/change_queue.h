#pragma once
// Carries the form model's notifications from any thread to the window's thread. Repeats of
// the same change coalesce until the window takes them (its timer polls every 25 ms), so a worker
// filling a grid costs one repaint per cell and flush, and the model never waits for the window.
// Nothing here posts to the window's thread, so a window going away races with no notifier.
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "console/model/controls.h"

namespace omt::gui {

class ChangeQueue {
 public:
  struct Entry {
    const void* target;
    ui::Change change;
  };

  void Push(const void* target, ui::Change c);
  // Everything pending, in arrival order.
  std::vector<Entry> Take();
  // Later pushes are dropped: the window is going away while workers may still notify.
  void Close();

 private:
  using Key = std::tuple<const void*, int, int, int>;
  std::mutex mu_;
  std::vector<Entry> pending_;
  std::set<Key> keys_;
  bool closed_ = false;
};

}  // namespace omt::gui
