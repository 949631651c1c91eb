#include "protocol/events.h"

#include <algorithm>
#include <cstdio>

namespace omt::protocol {
namespace {

std::string AlarmLine(const AlarmChange& a) {
  char head[96];
  std::snprintf(head, sizeof head, "%s----站点编号:%.8X, 设备编号:%.2X   时间:", a.raised ? "故障告警" : "故障恢复",
                a.station, a.equipment);
  std::string line = head + a.time + "  ";
  for (const auto& n : a.names) line += n + "  ";
  return line;
}

}  // namespace

std::optional<std::string> PaneText(const Event& e) {
  if (std::holds_alternative<DataError>(e)) return std::string("数据错误");
  if (auto* r = std::get_if<SetRefused>(&e)) return "设置数据失败, 错误代码:" + std::to_string(r->code);
  if (auto* a = std::get_if<AlarmChange>(&e)) return AlarmLine(*a);
  if (auto* r = std::get_if<ReportReceived>(&e)) {
    static const char* const kText[] = {"开站上报", "巡检上报", "设备修复上报", "设备配置变化上报"};
    if (r->type < 2 || r->type > 5) return std::nullopt;
    return std::string(kText[r->type - 2]) + ", 时间: " + r->time;
  }
  if (std::holds_alternative<ListComplete>(e)) return std::string("Getting command items index table OK.");
  if (auto* f = std::get_if<ListFailed>(&e))
    return std::string(f->sms ? "Please check the [StationID] or [EqipmenID] or [Station Tel.] is correct filled."
                              : "Please check the [StationID] or [EqipmenID] is correct filled.");
  if (auto* s = std::get_if<StationRead>(&e)) return s->line;
  if (auto* p = std::get_if<PortLost>(&e))
    return p->port +
           " Lost! The serial device stopped answering (adapter removed?); the port is closed. "
           "Press On when it is back.";
  return std::nullopt;
}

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
