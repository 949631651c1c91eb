#pragma once
// A store in front of another that loses nothing while the database is away: a poll or report
// the database cannot take now (StoreError::unavailable) is kept in a folder on disk, one file a
// record written whole or not at all, and written in order, each once, when the database answers
// again. Every file is removed only after its write, so a poller killed in between writes that
// record again at its next start; the record's key keeps it once in the database.
//
// The folder is bounded: when a record would pass the limits, the oldest waiting records are
// dropped and the loss is reported with its counts, never silently. Reads and leases go straight
// to the database (and throw when it is away).
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "fleet/store.h"

namespace omt::fleet {

// What the queue had to give up: the oldest records when it was full, or a record the database
// refused as wrong (not merely away) or a file that could not be read back.
struct QueueLoss {
  size_t polls = 0;
  size_t reports = 0;
  size_t readings = 0;
  size_t alarms = 0;
  std::string why;
};

struct QueueOptions {
  std::string dir;            // created when missing; one poller at a time (locked)
  size_t maxRecords = 10000;  // polls and reports waiting
  size_t maxBytes = 64u << 20;
  int retryMs = 5000;  // after the database was away, writes queue without trying it for this long
  // Called (under the queue's lock) for every loss; without it a line goes to standard error.
  std::function<void(const QueueLoss&)> lost;
};

class QueuedStore final : public Store {
 public:
  // Takes what an earlier run left in the folder. Throws StoreError when the folder cannot be used.
  QueuedStore(std::unique_ptr<Store> inner, QueueOptions options);
  ~QueuedStore() override;

  // Writes what waits, oldest first; false when the database is still away.
  bool Flush();
  size_t Queued() const;
  // Everything given up since the start.
  QueueLoss Lost() const;

  int SchemaVersion() override { return inner_->SchemaVersion(); }
  void PutSites(const std::vector<Site>& sites) override { inner_->PutSites(sites); }
  void PutPoll(const PollRecord& poll) override;
  void PutReport(const ReportRecord& report) override;
  bool TakeLease(const std::string& site, const std::string& poller, int seconds) override {
    return inner_->TakeLease(site, poller, seconds);
  }
  void ReleaseLease(const std::string& site, const std::string& poller) override { inner_->ReleaseLease(site, poller); }
  std::optional<TimeMs> LastStart(const std::string& site) override { return inner_->LastStart(site); }
  std::optional<TimeMs> LastStartByOthers(const std::string& site, const std::string& poller) override {
    return inner_->LastStartByOthers(site, poller);
  }
  std::vector<SiteStatus> Status() override { return inner_->Status(); }
  void Readings(TimeMs since, const std::string& site,
                const std::function<void(const std::string& site, const Reading&)>& each) override {
    inner_->Readings(since, site, each);
  }

 private:
  struct Entry {
    unsigned long long seq = 0;
    size_t bytes = 0;
  };
  // A record as it waits: a poll or a report.
  struct Record;

  void Put(const Record& record);
  bool FlushLocked(bool force);
  void Append(const Record& record);
  void Drop(const Entry& e, const std::string& why);
  std::string PathOf(unsigned long long seq) const;
  void Report(const QueueLoss& loss);

  std::unique_ptr<Store> inner_;
  QueueOptions opt_;
  int lockFd_ = -1;
  mutable std::mutex mu_;
  std::deque<Entry> entries_;
  size_t bytes_ = 0;
  unsigned long long nextSeq_ = 1;
  long long retryAt_ = 0;  // monotonic ms before which the database is not tried
  QueueLoss total_;
};

}  // namespace omt::fleet
