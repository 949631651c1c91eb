#pragma once
// What the fleet tests share: a file's bytes, a query's rows from SQLite or PostgreSQL (each row's
// columns joined by '|', NULL for a null), a sample poll, and a suite over a throw-away server.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fleet/store.h"
#include "tests/support/pg_cluster.h"

namespace omt::testing {

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `sql` on the SQLite file at `path`; `readOnly` for a look that must not write. No rows when the
// file or its tables are not there yet (tests poll for them).
inline std::vector<std::string> SqliteRows(const std::string& path, const std::string& sql, bool readOnly = false) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int n, char** values, char**) {
          std::string row;
          for (int i = 0; i < n; ++i) row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
          static_cast<std::vector<std::string>*>(out)->push_back(row);
          return 0;
        },
        &rows, nullptr);
  }
  sqlite3_close(db);
  return rows;
}

// `sql` on the PostgreSQL database at `url`.
inline std::vector<std::string> PgRows(const std::string& url, const std::string& sql) {
  std::vector<std::string> rows;
  PGconn* c = PQconnectdb(url.c_str());
  PGresult* r = PQexec(c, sql.c_str());
  EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(c);
  for (int i = 0; i < PQntuples(r); ++i) {
    std::string row;
    for (int j = 0; j < PQnfields(r); ++j)
      row += (j ? "|" : "") + std::string(PQgetisnull(r, i, j) ? "NULL" : PQgetvalue(r, i, j));
    rows.push_back(row);
  }
  PQclear(r);
  PQfinish(c);
  return rows;
}

// A poll of site "north" by poller "p1" that took 1.5 s, 2 of 3 values answered, with `readings`
// and alarm 0x0301 raised 200 ms in.
inline fleet::PollRecord SamplePoll(const std::string& key, fleet::TimeMs start, std::vector<fleet::Reading> readings) {
  fleet::PollRecord p;
  p.key = key;
  p.site = "north";
  p.poller = "p1";
  p.start = start;
  p.end = start + 1500;
  p.result = "partial";
  p.answered = 2;
  p.asked = 3;
  p.readings = std::move(readings);
  p.alarms = {{0x0301, true, start + 200, fleet::AlarmSource::Poll}};
  return p;
}

// One throw-away PostgreSQL server for the suite and a fresh database for each test (`url`).
class PgSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cluster = new PgCluster;
    cluster->Start();
  }
  static void TearDownTestSuite() {
    delete cluster;
    cluster = nullptr;
  }
  void SetUp() override {
    OMT_NEED_PG(*cluster);
    static int made = 0;
    number = ++made;
    const std::string name = "fleet_test_" + std::to_string(number);
    ASSERT_TRUE(cluster->CreateDatabase(name)) << cluster->Why();
    url = cluster->Url(name);
  }

  std::vector<std::string> Rows(const std::string& sql) { return PgRows(url, sql); }

  static inline PgCluster* cluster = nullptr;
  int number = 0;  // of the test's database
  std::string url;
};

}  // namespace omt::testing
