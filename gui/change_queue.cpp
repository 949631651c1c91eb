#include "gui/change_queue.h"

namespace omt::gui {

void ChangeQueue::Push(const void* target, ui::Change c) {
  // Appended memo lines are all shown by one update, whatever their index.
  if (c.prop == ui::Prop::Lines && c.a >= 0) c.a = -2;
  std::lock_guard lock(mu_);
  if (closed_) return;
  // Requests are actions, not states: each one counts, in order.
  if (c.prop != ui::Prop::Request && !keys_.insert({target, static_cast<int>(c.prop), c.a, c.b}).second) return;
  pending_.push_back({target, c});
}

std::vector<ChangeQueue::Entry> ChangeQueue::Take() {
  std::lock_guard lock(mu_);
  std::vector<Entry> out;
  out.swap(pending_);
  keys_.clear();
  return out;
}

void ChangeQueue::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  pending_.clear();
  keys_.clear();
}

}  // namespace omt::gui
