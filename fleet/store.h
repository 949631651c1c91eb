#pragma once
// Where a poller keeps what it learned. The same schema on SQLite and PostgreSQL, created and
// migrated on open; every statement takes its values as parameters, never spliced into the SQL.
//
// Schema version 1 (docs/fleet.md). Times are UTC: ISO 8601 text with milliseconds in SQLite,
// timestamps in PostgreSQL; param_id is text, "0x0501".
//   schema_version(version)                      one row
//   sites(name PK, port, phone, station, equipment, model, family, interval_s, params)
//   leases(site PK, holder, until_ms)            who polls a site now, and till when (ms, the database's clock)
//   polls(id PK, key UNIQUE, site, poller, started_at, ended_at, result, answered, asked)
//   readings(poll_id, site, param_id, at, value_num NULL, value_text, unit)
//   alarms(id PK, key, site, param_id, at, state 'raised'|'cleared', source 'poll'|'report', poll_id NULL)
//                                                 (key, param_id) unique: a batch is written once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fleet/site.h"

namespace omt::fleet {

using TimeMs = long long;
inline constexpr int kSchemaVersion = 1;

struct Reading {
  uint16_t id = 0;
  TimeMs at = 0;
  std::optional<double> number;  // where the value is a number
  std::string shown;             // the value as the terminal shows it
  std::string unit;
};

enum class AlarmSource { Poll, Report };

struct AlarmChange {
  uint16_t id = 0;
  bool raised = false;  // false: cleared
  TimeMs at = 0;
  AlarmSource source = AlarmSource::Poll;
};

// One poll of one site: written in one transaction with its readings and alarm changes.
struct PollRecord {
  std::string key;  // unique per poll: a queued poll written twice is kept once
  std::string site;
  std::string poller;  // the poller that ran it
  TimeMs start = 0;
  TimeMs end = 0;
  std::string result;  // "complete", "partial", "no_answer", "port_lost", "refused"
  int answered = 0;
  int asked = 0;
  std::vector<Reading> readings;
  std::vector<AlarmChange> alarms;
};

// Alarm changes a board reported on its own, between polls.
struct ReportRecord {
  std::string key;  // unique per report, as for polls
  std::string site;
  std::vector<AlarmChange> alarms;
};

struct SiteStatus {
  std::string site;
  std::optional<PollRecord> last;  // the last poll (without its readings), if any
  std::vector<uint16_t> openAlarms;
};

// Thrown by every Store call. `unavailable`: the database is away (refused, gone, disk full), so
// the caller queues and retries; otherwise the request itself was at fault.
class StoreError : public std::runtime_error {
 public:
  StoreError(const std::string& what, bool unavailable) : std::runtime_error(what), unavailable_(unavailable) {}
  bool unavailable() const { return unavailable_; }

 private:
  bool unavailable_;
};

class Store {
 public:
  virtual ~Store() = default;
  virtual int SchemaVersion() = 0;
  // Inserts or updates the sites by name.
  virtual void PutSites(const std::vector<Site>& sites) = 0;
  virtual void PutPoll(const PollRecord& poll) = 0;
  virtual void PutReport(const ReportRecord& report) = 0;
  // Takes or renews the lease on `site` for `seconds` by the database's clock: true when `poller`
  // holds it afterwards (it was free, expired, or already its own). Atomic across pollers.
  virtual bool TakeLease(const std::string& site, const std::string& poller, int seconds) = 0;
  virtual void ReleaseLease(const std::string& site, const std::string& poller) = 0;
  // When the site's last poll (by any poller) started, if ever.
  virtual std::optional<TimeMs> LastStart(const std::string& site) = 0;
  // When the site's last poll by a poller other than `poller` started, if ever.
  virtual std::optional<TimeMs> LastStartByOthers(const std::string& site, const std::string& poller) = 0;
  virtual std::vector<SiteStatus> Status() = 0;
  // Readings at or after `since`, of one site or all (`site` empty), oldest first.
  virtual void Readings(TimeMs since, const std::string& site,
                        const std::function<void(const std::string& site, const Reading&)>& each) = 0;
};

// "sqlite:PATH" or "postgresql://…" / "postgres://…" (libpq's own ways for credentials).
// Creates or migrates the schema. Throws StoreError.
std::unique_ptr<Store> OpenStore(const std::string& url);
std::unique_ptr<Store> OpenSqliteStore(const std::string& path);
std::unique_ptr<Store> OpenPostgresStore(const std::string& conninfo);

}  // namespace omt::fleet
