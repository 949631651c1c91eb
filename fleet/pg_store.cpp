// The store on PostgreSQL through libpq: one connection behind a lock, every value sent as a
// parameter, each write in one transaction. A connection that is refused or lost makes every call
// throw StoreError(unavailable) until the next call connects again. Credentials reach libpq only
// through its own ways (the URL, PGPASSWORD, ~/.pgpass, a service file), and no message carries
// the password.
#include <libpq-fe.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "fleet/sites.h"
#include "fleet/store.h"

namespace omt::fleet {

namespace {

// Serialises the schema's creation between pollers that start at once.
constexpr const char* kSchemaLockKey = "7236281365716935028";

constexpr const char* kSchema[] = {
    "CREATE TABLE schema_version(version integer NOT NULL)",
    "CREATE TABLE sites(name text PRIMARY KEY, port text NOT NULL, phone text NOT NULL, station bigint NOT NULL,"
    " equipment integer NOT NULL, model text NOT NULL, family text NOT NULL, interval_s integer NOT NULL,"
    " params text NOT NULL)",
    "CREATE TABLE leases(site text PRIMARY KEY, holder text NOT NULL, until_ms bigint NOT NULL)",
    "CREATE TABLE polls(id bigserial PRIMARY KEY, key text NOT NULL UNIQUE, site text NOT NULL, poller text NOT NULL,"
    " started_at timestamptz NOT NULL, ended_at timestamptz NOT NULL, result text NOT NULL,"
    " answered integer NOT NULL, asked integer NOT NULL)",
    "CREATE INDEX polls_site_started ON polls(site, started_at)",
    "CREATE TABLE readings(poll_id bigint NOT NULL REFERENCES polls(id), site text NOT NULL, param_id text NOT NULL,"
    " at timestamptz NOT NULL, value_num double precision, value_text text NOT NULL, unit text NOT NULL)",
    "CREATE INDEX readings_site_at ON readings(site, at)",
    "CREATE INDEX readings_at ON readings(at)",
    "CREATE TABLE alarms(id bigserial PRIMARY KEY, key text NOT NULL, site text NOT NULL, param_id text NOT NULL,"
    " at timestamptz NOT NULL, state text NOT NULL CHECK(state IN ('raised','cleared')),"
    " source text NOT NULL CHECK(source IN ('poll','report')), poll_id bigint, UNIQUE(key, param_id))",
    "CREATE INDEX alarms_site_param_at ON alarms(site, param_id, at)",
};

// Milliseconds since the epoch and timestamps, both ways, exactly (no floating point).
#define OMT_TS(p) "(timestamptz 'epoch' + " p "::bigint * interval '1 millisecond')"
#define OMT_MS(c) "round(extract(epoch from " c ") * 1000)::bigint"
constexpr const char* kNowMs = OMT_MS("clock_timestamp()");

std::string IdText(uint16_t id) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%.4x", id);
  return buf;
}

uint16_t IdOfText(const char* text) {
  unsigned v = 0;
  std::sscanf(text, "0x%x", &v);
  return static_cast<uint16_t>(v);
}

std::string NumberText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() + 0 && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The passwords a connection string carries, as written and as libpq reads them, so that a
// message quoting any part of it can be scrubbed.
std::vector<std::string> Secrets(const std::string& url) {
  std::vector<std::string> out;
  const auto scheme = url.find("://");
  if (scheme != std::string::npos) {
    const auto start = scheme + 3;
    const auto at = url.find('@', start);
    const auto slash = url.find('/', start);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      const auto colon = url.find(':', start);
      if (colon != std::string::npos && colon < at) out.push_back(url.substr(colon + 1, at - colon - 1));
    }
  }
  for (size_t p = url.find("password="); p != std::string::npos; p = url.find("password=", p + 1)) {
    const auto end = url.find_first_of("& ", p);
    out.push_back(url.substr(p + 9, (end == std::string::npos ? url.size() : end) - p - 9));
  }
  const size_t written = out.size();
  for (size_t i = 0; i < written; ++i) out.push_back(PercentDecoded(out[i]));
  std::erase_if(out, [](const std::string& s) { return s.empty(); });
  return out;
}

std::string Scrubbed(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& s : secrets)
    for (size_t p = text.find(s); p != std::string::npos; p = text.find(s, p + 3)) text.replace(p, s.size(), "***");
  return text;
}

// Classes of SQLSTATE that say the server is away or cannot take the write now, rather than that
// the request is wrong: connection (08), resources such as a full disk (53), operator action
// (57, a shutdown), system errors (58), and a transaction that lost a race (40).
bool UnavailableState(const char* state) {
  if (!state || std::strlen(state) < 2) return false;
  for (const char* c : {"08", "53", "57", "58", "40"})
    if (std::strncmp(state, c, 2) == 0) return true;
  return false;
}

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class PgStore final : public Store {
 public:
  explicit PgStore(std::string conninfo) : conninfo_(std::move(conninfo)), secrets_(Secrets(conninfo_)) {
    std::lock_guard lock(mu_);
    // A constructor that throws runs no destructor: the connection is let go here.
    try {
      Connect();
      Migrate();
    } catch (...) {
      if (conn_) PQfinish(conn_);
      conn_ = nullptr;
      throw;
    }
  }

  ~PgStore() override {
    if (conn_) PQfinish(conn_);
  }

  int SchemaVersion() override {
    std::lock_guard lock(mu_);
    Connect();
    return ReadVersion();
  }

  void PutSites(const std::vector<Site>& sites) override {
    std::lock_guard lock(mu_);
    Transaction t(*this);
    for (const auto& s : sites)
      Exec(
          "INSERT INTO sites(name, port, phone, station, equipment, model, family, interval_s, params)"
          " VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT(name) DO UPDATE SET port = excluded.port,"
          " phone = excluded.phone, station = excluded.station, equipment = excluded.equipment,"
          " model = excluded.model, family = excluded.family, interval_s = excluded.interval_s,"
          " params = excluded.params",
          {s.name, s.port, s.phone, std::to_string(s.station), std::to_string(s.equipment), s.model, s.family,
           std::to_string(s.intervalSeconds), ParamsText(s)});
    t.Commit();
  }

  void PutPoll(const PollRecord& poll) override {
    std::lock_guard lock(mu_);
    Transaction t(*this);
    Result r = Exec("INSERT INTO polls(key, site, poller, started_at, ended_at, result, answered, asked)"
                    " VALUES($1, $2, $3, " OMT_TS("$4") ", " OMT_TS("$5") ", $6, $7, $8)"
                    " ON CONFLICT(key) DO NOTHING RETURNING id",
                    {poll.key, poll.site, poll.poller, std::to_string(poll.start), std::to_string(poll.end),
                     poll.result, std::to_string(poll.answered), std::to_string(poll.asked)});
    // Written before (a queued poll sent again): kept once.
    if (PQntuples(r.get()) == 0) return t.Commit();
    const std::string pollId = PQgetvalue(r.get(), 0, 0);
    PutReadings(pollId, poll.site, poll.readings);
    PutAlarms(poll.key, poll.site, poll.alarms, &pollId);
    t.Commit();
  }

  void PutReport(const ReportRecord& report) override {
    std::lock_guard lock(mu_);
    Transaction t(*this);
    PutAlarms(report.key, report.site, report.alarms, nullptr);
    t.Commit();
  }

  bool TakeLease(const std::string& site, const std::string& poller, int seconds) override {
    std::lock_guard lock(mu_);
    // One statement: of two pollers that race, the row lock lets one update and the other see
    // the winner's lease, which is neither expired nor its own.
    Result r = Exec(std::string("INSERT INTO leases(site, holder, until_ms) VALUES($1, $2, ") + kNowMs +
                        " + $3::bigint * 1000) ON CONFLICT(site) DO UPDATE SET holder = excluded.holder,"
                        " until_ms = excluded.until_ms WHERE leases.holder = excluded.holder OR leases.until_ms < " +
                        kNowMs + " RETURNING holder",
                    {site, poller, std::to_string(seconds)});
    return PQntuples(r.get()) == 1;
  }

  void ReleaseLease(const std::string& site, const std::string& poller) override {
    std::lock_guard lock(mu_);
    Exec("DELETE FROM leases WHERE site = $1 AND holder = $2", {site, poller});
  }

  std::optional<TimeMs> LastStart(const std::string& site) override {
    std::lock_guard lock(mu_);
    Result r = Exec("SELECT " OMT_MS("max(started_at)") " FROM polls WHERE site = $1", {site});
    if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0)) return std::nullopt;
    return std::stoll(PQgetvalue(r.get(), 0, 0));
  }

  std::optional<TimeMs> LastStartByOthers(const std::string& site, const std::string& poller) override {
    std::lock_guard lock(mu_);
    Result r = Exec("SELECT " OMT_MS("max(started_at)") " FROM polls WHERE site = $1 AND poller <> $2", {site, poller});
    if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0)) return std::nullopt;
    return std::stoll(PQgetvalue(r.get(), 0, 0));
  }

  std::vector<SiteStatus> Status() override {
    std::lock_guard lock(mu_);
    std::vector<SiteStatus> out;
    Result last = Exec(
        "SELECT s.name, p.key, p.poller, " OMT_MS("p.started_at") ", " OMT_MS("p.ended_at") ", p.result,"
        " p.answered, p.asked FROM sites s LEFT JOIN LATERAL (SELECT * FROM polls WHERE polls.site = s.name"
        " ORDER BY started_at DESC, id DESC LIMIT 1) p ON true ORDER BY s.name",
        {});
    for (int i = 0; i < PQntuples(last.get()); ++i) {
      SiteStatus s;
      s.site = PQgetvalue(last.get(), i, 0);
      if (!PQgetisnull(last.get(), i, 1)) {
        PollRecord p;
        p.site = s.site;
        p.key = PQgetvalue(last.get(), i, 1);
        p.poller = PQgetvalue(last.get(), i, 2);
        p.start = std::stoll(PQgetvalue(last.get(), i, 3));
        p.end = std::stoll(PQgetvalue(last.get(), i, 4));
        p.result = PQgetvalue(last.get(), i, 5);
        p.answered = std::stoi(PQgetvalue(last.get(), i, 6));
        p.asked = std::stoi(PQgetvalue(last.get(), i, 7));
        s.last = std::move(p);
      }
      out.push_back(std::move(s));
    }
    // An alarm is open when its latest change raised it.
    Result open = Exec(
        "SELECT site, param_id FROM (SELECT DISTINCT ON (site, param_id) site, param_id, state FROM alarms"
        " ORDER BY site, param_id, at DESC, id DESC) latest WHERE state = 'raised' ORDER BY site, param_id",
        {});
    size_t k = 0;
    for (int i = 0; i < PQntuples(open.get()); ++i) {
      const std::string site = PQgetvalue(open.get(), i, 0);
      while (k < out.size() && out[k].site < site) ++k;
      if (k < out.size() && out[k].site == site) out[k].openAlarms.push_back(IdOfText(PQgetvalue(open.get(), i, 1)));
    }
    return out;
  }

  void Readings(TimeMs since, const std::string& site,
                const std::function<void(const std::string& site, const Reading&)>& each) override {
    std::lock_guard lock(mu_);
    Connect();
    const std::string sinceText = std::to_string(since);
    const char* values[] = {sinceText.c_str(), site.c_str()};
    // Row by row, so an export of months does not sit in memory at once.
    if (!PQsendQueryParams(
            conn_,
            "SELECT site, param_id, " OMT_MS(
                "at") ", value_num, value_text, unit FROM readings"
                      " WHERE at >= " OMT_TS("$1") " AND ($2 = '' OR site = $2) ORDER BY at, poll_id, param_id",
            2, nullptr, values, nullptr, nullptr, 0) ||
        !PQsetSingleRowMode(conn_))
      Fail(nullptr, "read");
    std::optional<StoreError> failed;
    while (Result r{PQgetResult(conn_)}) {
      const auto status = PQresultStatus(r.get());
      if (status == PGRES_SINGLE_TUPLE) {
        if (failed) continue;
        Reading reading;
        reading.id = IdOfText(PQgetvalue(r.get(), 0, 1));
        reading.at = std::stoll(PQgetvalue(r.get(), 0, 2));
        if (!PQgetisnull(r.get(), 0, 3)) reading.number = std::stod(PQgetvalue(r.get(), 0, 3));
        reading.shown = PQgetvalue(r.get(), 0, 4);
        reading.unit = PQgetvalue(r.get(), 0, 5);
        try {
          each(PQgetvalue(r.get(), 0, 0), reading);
        } catch (...) {
          // The rest of the rows are drained before the connection is used again.
          PQrequestCancel(conn_);
          while (Result rest{PQgetResult(conn_)}) {
          }
          throw;
        }
      } else if (status != PGRES_TUPLES_OK && !failed) {
        failed = Error(r.get(), "read");
      }
    }
    if (failed) throw *failed;
  }

 private:
  // Rolls back unless committed, so a throw leaves nothing half-written.
  class Transaction {
   public:
    explicit Transaction(PgStore& s) : s_(s) {
      s_.Exec("BEGIN", {});
      s_.inTransaction_ = true;
    }
    ~Transaction() {
      s_.inTransaction_ = false;
      if (!done_ && s_.conn_ && PQstatus(s_.conn_) == CONNECTION_OK) PQclear(PQexec(s_.conn_, "ROLLBACK"));
    }
    void Commit() {
      s_.Exec("COMMIT", {});
      done_ = true;
    }

   private:
    PgStore& s_;
    bool done_ = false;
  };

  // A closed or broken connection is made again; when that fails the call is unavailable.
  void Connect() {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return;
    // A new connection in the middle of a transaction would write the rest outside it.
    if (inTransaction_) throw StoreError("PostgreSQL: the connection was lost in a transaction", true);
    if (conn_) PQfinish(conn_);
    // The URL's own connect_timeout, when it has one, comes later and wins.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "omt-fleet", conninfo_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) {
      // The server's notices (a shutdown under way, ...) are not the poller's output; what matters
      // comes back as an error.
      PQsetNoticeProcessor(
          conn_, [](void*, const char*) {}, nullptr);
      return;
    }
    const std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
    // A password asked for and missing is the operator's to fix, not a server that is away.
    const bool unavailable = !(conn_ && PQconnectionNeedsPassword(conn_)) && why.find("invalid") == std::string::npos;
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    throw StoreError(Scrubbed("cannot connect to PostgreSQL: " + Trimmed(why), secrets_), unavailable);
  }

  static std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (auto& c : s)
      if (c == '\n') c = ' ';
    return s;
  }

  Result Exec(const std::string& sql, const std::vector<std::string>& params) {
    Connect();
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p.c_str());
    Result r{
        PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0)};
    const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(r.get(), sql.substr(0, sql.find(' ')));
    return r;
  }

  StoreError Error(const PGresult* r, const std::string& what) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const bool lost = !conn_ || PQstatus(conn_) != CONNECTION_OK;
    const std::string why = r && *PQresultErrorMessage(r) ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
    if (lost && conn_) {
      // Made again on the next call.
      PQfinish(conn_);
      conn_ = nullptr;
    }
    return StoreError(Scrubbed("PostgreSQL: " + what + ": " + Trimmed(why), secrets_), lost || UnavailableState(state));
  }

  [[noreturn]] void Fail(const PGresult* r, const std::string& what) { throw Error(r, what); }

  void PutReadings(const std::string& pollId, const std::string& site, const std::vector<Reading>& readings) {
    // Many rows a statement, each value still a parameter.
    constexpr size_t kRows = 500;
    for (size_t first = 0; first < readings.size(); first += kRows) {
      const size_t n = std::min(kRows, readings.size() - first);
      std::string sql = "INSERT INTO readings(poll_id, site, param_id, at, value_num, value_text, unit) VALUES";
      std::vector<std::string> params = {pollId, site};
      params.reserve(2 + n * 5);
      std::vector<bool> isNull;
      for (size_t i = 0; i < n; ++i) {
        const Reading& r = readings[first + i];
        const size_t b = params.size() + 1;
        char row[256];
        std::snprintf(row, sizeof row,
                      "%s($1::bigint, $2, $%zu, " OMT_TS("$%zu") ", $%zu::double precision, $%zu, $%zu)", i ? "," : " ",
                      b, b + 1, b + 2, b + 3, b + 4);
        sql += row;
        params.push_back(IdText(r.id));
        params.push_back(std::to_string(r.at));
        // Not a finite number is kept as no number, as SQLite keeps it.
        params.push_back(r.number && std::isfinite(*r.number) ? NumberText(*r.number) : std::string());
        params.push_back(r.shown);
        params.push_back(r.unit);
      }
      ExecWithNulls(sql, params, [&](size_t k) { return k >= 2 && (k - 2) % 5 == 2 && params[k].empty(); });
    }
  }

  // Exec, with the parameters `isNull` names sent as NULL.
  void ExecWithNulls(const std::string& sql, const std::vector<std::string>& params,
                     const std::function<bool(size_t)>& isNull) {
    Connect();
    std::vector<const char*> values;
    values.reserve(params.size());
    for (size_t k = 0; k < params.size(); ++k) values.push_back(isNull(k) ? nullptr : params[k].c_str());
    Result r{
        PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0)};
    const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(r.get(), "INSERT");
  }

  void PutAlarms(const std::string& key, const std::string& site, const std::vector<AlarmChange>& alarms,
                 const std::string* pollId) {
    for (const auto& a : alarms)
      ExecWithNulls(
          "INSERT INTO alarms(key, site, param_id, at, state, source, poll_id)"
          " VALUES($1, $2, $3, " OMT_TS("$4") ", $5, $6, $7::bigint) ON CONFLICT(key, param_id) DO NOTHING",
          {key, site, IdText(a.id), std::to_string(a.at), a.raised ? "raised" : "cleared",
           a.source == AlarmSource::Poll ? "poll" : "report", pollId ? *pollId : std::string()},
          [&](size_t k) { return k == 6 && !pollId; });
  }

  void Migrate() {
    Transaction t(*this);
    // Held to the end of the transaction: a second poller waits here and then finds the schema.
    Exec(std::string("SELECT pg_advisory_xact_lock(") + kSchemaLockKey + ")", {});
    Result exists = Exec("SELECT to_regclass('schema_version') IS NULL", {});
    if (std::strcmp(PQgetvalue(exists.get(), 0, 0), "t") == 0) {
      for (const char* sql : kSchema) Exec(sql, {});
      Exec("INSERT INTO schema_version(version) VALUES($1)", {std::to_string(kSchemaVersion)});
    }
    const int v = ReadVersion();
    // Version 1 is the first: later versions add their steps here, each from the one before.
    if (v != kSchemaVersion)
      throw StoreError("the database's schema is version " + std::to_string(v) + "; this program knows version " +
                           std::to_string(kSchemaVersion),
                       false);
    t.Commit();
  }

  int ReadVersion() {
    Result r = Exec("SELECT max(version) FROM schema_version", {});
    return PQgetisnull(r.get(), 0, 0) ? 0 : std::stoi(PQgetvalue(r.get(), 0, 0));
  }

  const std::string conninfo_;
  const std::vector<std::string> secrets_;
  std::recursive_mutex mu_;
  PGconn* conn_ = nullptr;
  bool inTransaction_ = false;
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& conninfo) { return std::make_unique<PgStore>(conninfo); }

}  // namespace omt::fleet
