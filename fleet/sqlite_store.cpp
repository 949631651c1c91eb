// The store on one SQLite file: WAL, one connection behind a lock, statements prepared once with
// bound parameters, and writes in transactions that take the write lock at once (BEGIN IMMEDIATE),
// so a lease or a poll is decided by one writer at a time across processes.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "fleet/sites.h"
#include "fleet/store.h"
#include "fleet/time_text.h"

namespace omt::fleet {

namespace {

// The database's clock, in milliseconds since the epoch.
constexpr const char* kNowMs = "CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)";

// Run in order, once, on a file without a schema_version table. The UNIQUE keys on polls.key and
// on alarms(key, param_id) let a record sent twice land once; readings carry the id of their poll.
constexpr const char* kSchema[] = {
    "CREATE TABLE schema_version(version INTEGER NOT NULL)",
    "CREATE TABLE sites(name TEXT PRIMARY KEY, port TEXT NOT NULL, phone TEXT NOT NULL, station INTEGER NOT NULL,"
    " equipment INTEGER NOT NULL, model TEXT NOT NULL, family TEXT NOT NULL, interval_s INTEGER NOT NULL,"
    " params TEXT NOT NULL)",
    "CREATE TABLE leases(site TEXT PRIMARY KEY, holder TEXT NOT NULL, until_ms INTEGER NOT NULL)",
    "CREATE TABLE polls(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, site TEXT NOT NULL, poller TEXT NOT NULL,"
    " started_at TEXT NOT NULL, ended_at TEXT NOT NULL, result TEXT NOT NULL, answered INTEGER NOT NULL,"
    " asked INTEGER NOT NULL)",
    "CREATE INDEX polls_site_started ON polls(site, started_at)",
    "CREATE TABLE readings(poll_id INTEGER NOT NULL REFERENCES polls(id), site TEXT NOT NULL, param_id TEXT NOT NULL,"
    " at TEXT NOT NULL, value_num REAL, value_text TEXT NOT NULL, unit TEXT NOT NULL)",
    "CREATE INDEX readings_site_at ON readings(site, at)",
    "CREATE INDEX readings_at ON readings(at)",
    "CREATE TABLE alarms(id INTEGER PRIMARY KEY, key TEXT NOT NULL, site TEXT NOT NULL, param_id TEXT NOT NULL,"
    " at TEXT NOT NULL, state TEXT NOT NULL CHECK(state IN ('raised','cleared')),"
    " source TEXT NOT NULL CHECK(source IN ('poll','report')), poll_id INTEGER, UNIQUE(key, param_id))",
    "CREATE INDEX alarms_site_param_at ON alarms(site, param_id, at)",
};

// 0x501 becomes "0x0501": "0x" and four lower-case digits, seven characters plus the terminator in
// buf.
std::string IdText(uint16_t id) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%.4x", id);
  return buf;
}

// Text not starting with "0x" leaves v at 0, so such a row reads as ID 0.
uint16_t IdOfText(const std::string& text) {
  unsigned v = 0;
  std::sscanf(text.c_str(), "0x%x", &v);
  return static_cast<uint16_t>(v);
}

// rc & 0xFF reduces an extended code to its primary one, so SQLITE_BUSY_SNAPSHOT counts as busy.
// True marks the StoreError as the database being away, which the queue answers by keeping the
// record rather than giving it up.
bool Unavailable(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL: return true;
    default: return false;
  }
}

class SqliteStore final : public Store {
 public:
  // sqlite3_open_v2 can hand back a handle even when it fails. The message is taken from that
  // handle when present, and the handle is closed before throwing.
  explicit SqliteStore(const std::string& path) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw StoreError("cannot open " + path + ": " + why, Unavailable(rc));
    }
    // A constructor that throws runs no destructor: the file is let go here.
    try {
      SetUp();
    } catch (...) {
      Close();
      throw;
    }
  }

  ~SqliteStore() override { Close(); }

  int SchemaVersion() override {
    std::lock_guard lock(mu_);
    return ReadVersion();
  }

 private:
  // Waits, journal and schema of an open file.
  void SetUp() {
    // Another poller or a reader may hold the write lock for a moment.
    sqlite3_busy_timeout(db_, 5000);
    // Switching a new file to WAL does not wait on the busy handler: a second poller opening the
    // same file at that moment is told "locked" at once, so it tries again for as long.
    for (int tries = 0;; ++tries) {
      // Up to 501 attempts 10 ms apart, about the five seconds of the busy timeout; any other
      // error fails at once.
      const int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) break;
      if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || tries == 500) Fail(rc, "PRAGMA");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Exec("PRAGMA synchronous=NORMAL");
    Migrate();
  }

  void Close() {
    // Every cached statement is finalized first, since SQLite will not close a connection that
    // still has statements open.
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    cache_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
  }

 public:
  // Adds or updates sites by name in one transaction. A site absent from the list stays in the
  // table, and a failing row rolls back all earlier ones.
  void PutSites(const std::vector<Site>& sites) override {
    std::lock_guard lock(mu_);
    Transaction t(*this);
    for (const auto& s : sites) {
      auto* st = Prepare(
          "INSERT INTO sites(name, port, phone, station, equipment, model, family, interval_s, params)"
          " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(name) DO UPDATE SET port = excluded.port,"
          " phone = excluded.phone, station = excluded.station, equipment = excluded.equipment,"
          " model = excluded.model, family = excluded.family, interval_s = excluded.interval_s,"
          " params = excluded.params");
      Bind(st, 1, s.name);
      Bind(st, 2, s.port);
      Bind(st, 3, s.phone);
      // The station is bound as 64-bit, so values above 2^31 keep their sign.
      sqlite3_bind_int64(st, 4, s.station);
      sqlite3_bind_int(st, 5, s.equipment);
      Bind(st, 6, s.model);
      Bind(st, 7, s.family);
      sqlite3_bind_int(st, 8, s.intervalSeconds);
      Bind(st, 9, ParamsText(s));
      Done(st);
    }
    t.Commit();
  }

  void PutPoll(const PollRecord& poll) override {
    std::lock_guard lock(mu_);
    Transaction t(*this);
    auto* st = Prepare(
        "INSERT INTO polls(key, site, poller, started_at, ended_at, result, answered, asked)"
        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(key) DO NOTHING");
    Bind(st, 1, poll.key);
    Bind(st, 2, poll.site);
    Bind(st, 3, poll.poller);
    Bind(st, 4, TimeText(poll.start));
    Bind(st, 5, TimeText(poll.end));
    Bind(st, 6, poll.result);
    sqlite3_bind_int(st, 7, poll.answered);
    sqlite3_bind_int(st, 8, poll.asked);
    Done(st);
    // Written before (a queued poll sent again): kept once.
    if (sqlite3_changes(db_) == 0) return t.Commit();
    // The new poll's row id is taken before any other insert changes it; it ties the poll's
    // readings and alarms to it.
    const sqlite3_int64 pollId = sqlite3_last_insert_rowid(db_);
    for (const auto& r : poll.readings) {
      auto* ins = Prepare(
          "INSERT INTO readings(poll_id, site, param_id, at, value_num, value_text, unit)"
          " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      sqlite3_bind_int64(ins, 1, pollId);
      Bind(ins, 2, poll.site);
      Bind(ins, 3, IdText(r.id));
      Bind(ins, 4, TimeText(r.at));
      // A reading without a number stores NULL, which Readings turns back into an empty optional.
      if (r.number)
        sqlite3_bind_double(ins, 5, *r.number);
      else
        sqlite3_bind_null(ins, 5);
      Bind(ins, 6, r.shown);
      Bind(ins, 7, r.unit);
      Done(ins);
    }
    PutAlarms(poll.key, poll.site, poll.alarms, &pollId);
    t.Commit();
  }

  // Report alarms carry no poll id; an alarm whose key and parameter are already stored is
  // skipped.
  void PutReport(const ReportRecord& report) override {
    std::lock_guard lock(mu_);
    Transaction t(*this);
    PutAlarms(report.key, report.site, report.alarms, nullptr);
    t.Commit();
  }

  // The upsert inserts a lease for a free site. It replaces a held one only when the asker already
  // holds it or the lease has run out, by the database's clock, so the pollers' own clocks do not
  // matter. The SELECT then tells who holds it, inside the same write-locked transaction. Example:
  // A holds until now + 30 s, so B's call leaves the row alone and returns false; after those 30
  // s, B's call takes it.
  bool TakeLease(const std::string& site, const std::string& poller, int seconds) override {
    std::lock_guard lock(mu_);
    Transaction t(*this);
    auto* st = Prepare(std::string("INSERT INTO leases(site, holder, until_ms) VALUES(?1, ?2, ") + kNowMs +
                       " + ?3 * 1000) ON CONFLICT(site) DO UPDATE SET holder = excluded.holder,"
                       " until_ms = excluded.until_ms WHERE leases.holder = excluded.holder OR leases.until_ms < " +
                       kNowMs);
    Bind(st, 1, site);
    Bind(st, 2, poller);
    sqlite3_bind_int(st, 3, seconds);
    Done(st);
    auto* who = Prepare("SELECT holder FROM leases WHERE site = ?1");
    Bind(who, 1, site);
    const bool mine = Row(who) && Text(who, 0) == poller;
    sqlite3_reset(who);
    t.Commit();
    return mine;
  }

  void ReleaseLease(const std::string& site, const std::string& poller) override {
    std::lock_guard lock(mu_);
    // Only the holder's row is removed; the single statement commits on its own.
    auto* st = Prepare("DELETE FROM leases WHERE site = ?1 AND holder = ?2");
    Bind(st, 1, site);
    Bind(st, 2, poller);
    Done(st);
  }

  // max compares the started_at text; with no polls it is NULL, giving no value.
  std::optional<TimeMs> LastStart(const std::string& site) override {
    std::lock_guard lock(mu_);
    auto* st = Prepare("SELECT max(started_at) FROM polls WHERE site = ?1");
    Bind(st, 1, site);
    std::optional<TimeMs> at;
    if (Row(st) && sqlite3_column_type(st, 0) != SQLITE_NULL) at = ParseTimeText(Text(st, 0));
    sqlite3_reset(st);
    return at;
  }

  std::optional<TimeMs> LastStartByOthers(const std::string& site, const std::string& poller) override {
    std::lock_guard lock(mu_);
    // Leaves out this poller's own polls.
    auto* st = Prepare("SELECT max(started_at) FROM polls WHERE site = ?1 AND poller <> ?2");
    Bind(st, 1, site);
    Bind(st, 2, poller);
    std::optional<TimeMs> at;
    if (Row(st) && sqlite3_column_type(st, 0) != SQLITE_NULL) at = ParseTimeText(Text(st, 0));
    sqlite3_reset(st);
    return at;
  }

  // Site names are collected and their statement reset first. Then, per site, come the latest
  // poll, with ties on started_at going to the larger id, and the open alarms. A site with no
  // polls keeps last empty.
  std::vector<SiteStatus> Status() override {
    std::lock_guard lock(mu_);
    std::vector<SiteStatus> out;
    auto* names = Prepare("SELECT name FROM sites ORDER BY name");
    while (Row(names)) out.push_back({Text(names, 0), std::nullopt, {}});
    sqlite3_reset(names);
    for (auto& s : out) {
      auto* last = Prepare(
          "SELECT key, poller, started_at, ended_at, result, answered, asked FROM polls WHERE site = ?1"
          " ORDER BY started_at DESC, id DESC LIMIT 1");
      Bind(last, 1, s.site);
      if (Row(last)) {
        PollRecord p;
        p.site = s.site;
        p.key = Text(last, 0);
        p.poller = Text(last, 1);
        p.start = ParseTimeText(Text(last, 2)).value_or(0);
        p.end = ParseTimeText(Text(last, 3)).value_or(0);
        p.result = Text(last, 4);
        p.answered = sqlite3_column_int(last, 5);
        p.asked = sqlite3_column_int(last, 6);
        s.last = std::move(p);
      }
      sqlite3_reset(last);
      // An alarm is open when its latest change raised it.
      auto* open = Prepare(
          "SELECT param_id FROM alarms a WHERE site = ?1 AND state = 'raised' AND NOT EXISTS (SELECT 1 FROM alarms b"
          " WHERE b.site = a.site AND b.param_id = a.param_id AND (b.at > a.at OR (b.at = a.at AND b.id > a.id)))"
          " ORDER BY param_id");
      // Example: raised at 10:00 as id 5 and cleared at 10:05, so a later row exists and the
      // parameter is not open. On equal times the larger id counts as later.
      Bind(open, 1, s.site);
      while (Row(open)) s.openAlarms.push_back(IdOfText(Text(open, 0)));
      sqlite3_reset(open);
    }
    return out;
  }

  void Readings(TimeMs since, const std::string& site,
                const std::function<void(const std::string& site, const Reading&)>& each) override {
    // An empty site means every site; rows come in time order, then in insertion order.
    std::lock_guard lock(mu_);
    auto* st = Prepare(
        "SELECT site, param_id, at, value_num, value_text, unit FROM readings WHERE at >= ?1"
        " AND (?2 = '' OR site = ?2) ORDER BY at, rowid");
    Bind(st, 1, TimeText(since));
    Bind(st, 2, site);
    // Resets the statement however the loop ends, including when each throws, so the cached
    // statement is not left mid-scan.
    struct Reset {
      sqlite3_stmt* st;
      ~Reset() { sqlite3_reset(st); }
    } reset{st};
    while (Row(st)) {
      Reading r;
      r.id = IdOfText(Text(st, 1));
      r.at = ParseTimeText(Text(st, 2)).value_or(0);
      if (sqlite3_column_type(st, 3) != SQLITE_NULL) r.number = sqlite3_column_double(st, 3);
      r.shown = Text(st, 4);
      r.unit = Text(st, 5);
      each(Text(st, 0), r);
    }
  }

 private:
  // Rolls back unless committed, so a throw leaves nothing half-written.
  class Transaction {
   public:
    // BEGIN IMMEDIATE waits through the busy timeout for the write lock and throws through Exec
    // when the lock stays taken.
    explicit Transaction(SqliteStore& s) : s_(s) { s_.Exec("BEGIN IMMEDIATE"); }
    ~Transaction() {
      // The rollback's result is ignored, since a destructor must not throw.
      if (!done_) sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
      // done_ is set only after COMMIT succeeds, so a failed commit still rolls back.
      s_.Exec("COMMIT");
      done_ = true;
    }

   private:
    SqliteStore& s_;
    bool done_ = false;
  };

  void PutAlarms(const std::string& key, const std::string& site, const std::vector<AlarmChange>& alarms,
                 const sqlite3_int64* pollId) {
    for (const auto& a : alarms) {
      auto* st = Prepare(
          "INSERT INTO alarms(key, site, param_id, at, state, source, poll_id) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"
          " ON CONFLICT(key, param_id) DO NOTHING");
      Bind(st, 1, key);
      Bind(st, 2, site);
      Bind(st, 3, IdText(a.id));
      Bind(st, 4, TimeText(a.at));
      Bind(st, 5, a.raised ? "raised" : "cleared");
      Bind(st, 6, a.source == AlarmSource::Poll ? "poll" : "report");
      if (pollId)
        sqlite3_bind_int64(st, 7, *pollId);
      else
        sqlite3_bind_null(st, 7);
      Done(st);
    }
  }

  // Runs inside a write transaction, so a fresh file gets all tables and its version row together
  // or none of them. Any other version throws with unavailable false, since trying again would not
  // help.
  void Migrate() {
    std::lock_guard lock(mu_);
    Transaction t(*this);
    auto* exists = Prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
    const bool fresh = Row(exists) && sqlite3_column_int(exists, 0) == 0;
    sqlite3_reset(exists);
    if (fresh) {
      for (const char* sql : kSchema) Exec(sql);
      auto* st = Prepare("INSERT INTO schema_version(version) VALUES(?1)");
      sqlite3_bind_int(st, 1, kSchemaVersion);
      Done(st);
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
    auto* st = Prepare("SELECT max(version) FROM schema_version");
    // An empty table gives NULL, which reads as 0.
    const int v = Row(st) ? sqlite3_column_int(st, 0) : 0;
    sqlite3_reset(st);
    return v;
  }

  [[noreturn]] void Fail(int rc, const std::string& what) const {
    throw StoreError("SQLite: " + what + ": " + sqlite3_errmsg(db_), Unavailable(rc));
  }

  void Exec(const std::string& sql) {
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(rc, sql.substr(0, sql.find(' ')));
  }

  // Statements are cached by their SQL text and reset with their bindings cleared on each reuse,
  // so no earlier value carries over. A caller must be done with a statement before asking for the
  // same text again, since that resets it.
  sqlite3_stmt* Prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
      sqlite3_reset(it->second);
      sqlite3_clear_bindings(it->second);
      return it->second;
    }
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) Fail(rc, "prepare");
    cache_.emplace(sql, st);
    return st;
  }

  static void Bind(sqlite3_stmt* st, int i, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as TimeText(...) may go
    // away after the call.
    sqlite3_bind_text(st, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }

  // One step that yields no row.
  void Done(sqlite3_stmt* st) {
    // Reset comes before the check, so the cached statement is ready for reuse even when Fail
    // throws.
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) Fail(rc, "write");
  }

  // Returns true while rows come. At the end the statement is left done for the caller to reset;
  // an error resets it before throwing.
  bool Row(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
      sqlite3_reset(st);
      Fail(rc, "read");
    }
    return false;
  }

  static std::string Text(sqlite3_stmt* st, int col) {
    // A NULL column reads as empty text; its length is taken after the text call, as SQLite
    // requires.
    const auto* p = sqlite3_column_text(st, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, col)))
             : std::string();
  }

  sqlite3* db_ = nullptr;
  // Taken by every public method, so one thread at a time uses the connection and the statement
  // cache.
  std::recursive_mutex mu_;
  std::map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace

// Throws StoreError when the file cannot be opened or set up, or its schema is of another version.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path) { return std::make_unique<SqliteStore>(path); }

}  // namespace omt::fleet
