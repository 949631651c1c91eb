/*
 * Publish copies the handler list under the lock and calls each handler with the lock released. It
 * counts calls in flight per entry so that Unsubscribe can wait for them to end. Entries are
 * shared pointers, so one removed during a publish stays alive until that publish is done with it.
 */
#include "protocol/events.h"

#include <algorithm>

namespace omt::protocol {
int EventBus::Subscribe(Handler handler) {
  std::lock_guard lock(mu_);
  const int id = next_++;
  entries_.push_back(std::make_shared<Entry>(Entry{id, std::move(handler)}));
  return id;
}

void EventBus::Unsubscribe(int id) {
  std::unique_lock lock(mu_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->id == id; });
  if (it == entries_.end()) return;
  auto entry = *it;
  entries_.erase(it);
  // A handler that unsubscribes itself must not wait for its own call to end.
  const auto self = std::this_thread::get_id();
  // The wait also ends when this thread is inside any Publish, so the thread never waits on
  // itself.
  idle_.wait(lock, [&] {
    return entry->calls == 0 || std::find(publishing_.begin(), publishing_.end(), self) != publishing_.end();
  });
}

void EventBus::Publish(const Event& e) {
  std::vector<std::shared_ptr<Entry>> now;
  {
    std::lock_guard lock(mu_);
    now.assign(entries_.begin(), entries_.end());
    for (auto& entry : now) ++entry->calls;
    publishing_.push_back(std::this_thread::get_id());
  }
  for (auto& entry : now) {
    bool live;
    {
      std::lock_guard lock(mu_);
      // A handler unsubscribed after the snapshot was taken is skipped.
      live = std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
    }
    if (live) entry->handler(e);
    {
      std::lock_guard lock(mu_);
      --entry->calls;
    }
    idle_.notify_all();
  }
  std::lock_guard lock(mu_);
  publishing_.erase(std::find(publishing_.begin(), publishing_.end(), std::this_thread::get_id()));
}

}  // namespace omt::protocol
