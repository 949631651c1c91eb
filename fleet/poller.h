#pragma once
// Polls sites on their schedule: one thread per port (sites on one port take turns on one link,
// ports run in parallel), each poll under a lease in the store, and between polls the line is
// listened to for the board's own alarm reports, which are acknowledged and stored at once.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "definitions/para_def.h"
#include "fleet/site.h"
#include "fleet/store.h"
#include "protocol/device_state.h"
#include "protocol/outcome.h"

namespace omt::fleet {

// The result text of an outcome; nothing for one stopped by the poller itself (not written).
std::optional<std::string> ResultText(protocol::Outcome::Kind kind);

// The outcome of several queries (one per grid) and of IDs the list does not hold.
protocol::Outcome Combined(const std::vector<protocol::Outcome>& parts, int notListed);

// A reading's number where its shown text is one ("12.5", "-3", " 7 "), else nothing.
std::optional<double> NumberOf(const std::string& shown);

// What a poll read and which alarms changed, from the device state after it. Only parameters
// answered at or after `since` count; `known` (the alarm states last seen) is brought up to date.
struct Taken {
  std::vector<Reading> readings;
  std::vector<AlarmChange> alarms;
};
Taken TakeFromSnapshot(const protocol::DeviceSnapshot& state, TimeMs since, std::map<uint16_t, bool>& known,
                       AlarmSource source);

struct PollerOptions {
  std::string poller;  // this poller's name in leases and polls
  std::string dataDir;
  std::string workDir;
  bool once = false;  // each site once, now, then the run ends
  int leaseSeconds = 120;
  int renewSeconds = 30;
  size_t queueLimit = 10000;  // polls and reports held while the store is away
  // A site's poll ended (on its port's thread). `answered`: the result is "complete".
  std::function<void(const Site& site, const std::string& result, bool answered)> siteDone;
  // A site skipped: another poller holds its lease.
  std::function<void(const Site& site)> siteSkipped;
  // Something an operator should read (standard error).
  std::function<void(const std::string& line)> warn;
};

class Poller {
 public:
  // Throws StoreError when the store cannot take the sites.
  Poller(Store& store, std::vector<Site> sites, PollerOptions options);
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // Loads each family's definitions the sites name; false with *why when one does not load.
  bool LoadDefinitions(std::string* why);
  // Runs until Stop(), or with `once` until every site was polled once. Blocks.
  void Run();
  // Any thread: the exchange under way ends, nothing more is started.
  void Stop();
  bool Stopping() const { return stopping_.load(); }

  // Polls and reports not written yet (the store was away).
  size_t Queued() const;

 private:
  class Port;
  void Warn(const std::string& line);
  void Write(std::function<void(Store&)> write);
  void FlushQueue();

  Store& store_;
  std::vector<Site> sites_;
  PollerOptions options_;
  std::map<std::string, defs::ParaDefStore> families_;
  std::map<std::string, std::map<uint16_t, bool>> openAtStart_;
  std::mutex portsMu_;
  std::vector<std::unique_ptr<Port>> ports_;
  std::atomic<bool> stopping_{false};
  TimeMs runStart_ = 0;
  mutable std::mutex queueMu_;
  std::deque<std::function<void(Store&)>> queue_;
};

}  // namespace omt::fleet
