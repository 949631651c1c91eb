// omt-fleet: polls the repeaters of a sites file on their schedule into a database, and reads
// back their status and readings (docs/fleet.md). The core and fleet/ alone; no console.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fleet/poller.h"
#include "fleet/queue.h"
#include "fleet/sites.h"
#include "fleet/store.h"
#include "fleet/time_text.h"
#include "platform/data_folder.h"

#ifndef OMT_VERSION
#error "OMT_VERSION comes from the project version in CMakeLists.txt"
#endif

using namespace omt;
using namespace omt::fleet;

namespace {

// kNotAnswered is returned when a --once run has an unanswered site or no finished round, and when
// a status or export query throws; kBadInput covers arguments, site files, missing data and
// failures to open the store.
constexpr int kOk = 0, kNotAnswered = 1, kBadInput = 2;

constexpr const char* kUsage =
    "usage: omt-fleet run SITES [--db URL] [--once] [--json] [--poller NAME] [--queue DIR]\n"
    "       omt-fleet status [--db URL] [--json]\n"
    "       omt-fleet export --since TIME [--db URL] [--site NAME] [--csv | --json]\n"
    "       omt-fleet --help | --version\n"
    "URL: sqlite:PATH (default sqlite:fleet.db) or postgresql://...\n";

// Returns `code` so that callers can end with `return Fail(...)`.
int Fail(int code, const std::string& why) {
  std::fprintf(stderr, "omt-fleet: %s\n", why.c_str());
  return code;
}

// The URL as it may be shown: a password in it becomes "***".
std::string Masked(std::string url) {
  const auto scheme = url.find("://");
  if (scheme != std::string::npos) {
    const auto start = scheme + 3;
    const auto at = url.find('@', start);
    const auto slash = url.find('/', start);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      const auto colon = url.find(':', start);
      if (colon != std::string::npos && colon < at) url.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // Second pass: every "password=" value, up to the next '&' or space or the end, becomes "***".
  // For example "host=h password=pw dbname=d" → "host=h password=*** dbname=d". The search resumes
  // one past the key it just masked.
  for (size_t p = url.find("password="); p != std::string::npos; p = url.find("password=", p + 1)) {
    const auto end = url.find_first_of("& ", p);
    url.replace(p + 9, (end == std::string::npos ? url.size() : end) - p - 9, "***");
  }
  return url;
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%.4x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Quotes a field only when it holds a comma, quote, CR or LF, and doubles the quotes inside it:
// a"b becomes "a""b".
std::string Csv(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Four zero-padded lower-case hex digits: id 5 gives "0x0005".
std::string IdText(uint16_t id) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%.4x", id);
  return buf;
}

struct Args {
  std::string command, sites, db = "sqlite:fleet.db", poller, since, site, queue;
  bool once = false, json = false, csv = false;
};

// Opens the store; a SQLite file must exist unless `create`.
std::unique_ptr<Store> Open(const Args& a, bool create, int* rc) {
  // Only sqlite: URLs are checked here; substr(7) drops the "sqlite:" prefix. status and export
  // pass create=false and so stop with "no database at PATH" when the file is absent.
  if (!create && a.db.rfind("sqlite:", 0) == 0) {
    struct stat st {};
    if (::stat(a.db.substr(7).c_str(), &st) != 0) {
      *rc = Fail(kBadInput, "no database at " + a.db.substr(7));
      return nullptr;
    }
  }
  // The URL and the error text are both masked, because the error may repeat the URL.
  try {
    return OpenStore(a.db);
  } catch (const StoreError& e) {
    *rc = Fail(kBadInput, Masked(a.db) + ": " + Masked(e.what()));
    return nullptr;
  }
}

std::atomic<bool> g_signalled{false};
int g_pipe[2] = {-1, -1};
// Only sets an atomic flag and writes one byte to the pipe, both usable inside a signal handler.
// The byte wakes the watcher thread in Run, which calls Stop.
void OnSignal(int) {
  g_signalled = true;
  const char c = 0;
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &c, 1);
}

// Counts sites done per round and tells about it: a line rewritten on a terminal, one line per
// round otherwise.
class Rounds {
 public:
  Rounds(size_t sites, bool json) : sites_(sites), json_(json), tty_(::isatty(STDOUT_FILENO) == 1) {}

  void Done(const std::string& site, bool answered, bool skipped) {
    std::lock_guard lock(mu_);
    // A site counts once per round; a second report before EndRound clears the set is ignored.
    if (!done_.insert(site).second) return;
    if (skipped)
      ++skipped_;
    else if (answered)
      ++answered_;
    else
      ++not_;
    // notTotal_ is never reset, so one unanswered site in any round makes AllAnswered false for
    // the whole run.
    if (!answered && !skipped) ++notTotal_;
    if (tty_ && !json_) {
      std::printf("\rround %d: %zu of %zu sites", round_, done_.size(), sites_);
      std::fflush(stdout);
    }
    // The round ends on the last site's report. With 3 sites, the third Done prints the summary
    // and starts round 2.
    if (done_.size() == sites_) EndRound();
  }

  // With --once: every site had its turn, or the run was stopped.
  bool AllAnswered() const {
    std::lock_guard lock(mu_);
    // round_ > 1 requires at least one finished round, so a run stopped before its first round
    // ends counts as not answered.
    return notTotal_ == 0 && round_ > 1;
  }

 private:
  void EndRound() {
    const double secs = static_cast<double>(NowMs() - started_) / 1000.0;
    if (json_) {
      std::printf("{\"round\":%d,\"sites\":%zu,\"answered\":%d,\"not\":%d,\"skipped\":%d,\"seconds\":%.1f}\n", round_,
                  sites_, answered_, not_, skipped_, secs);
    } else {
      // On a terminal, "\r\033[K" returns to the start of the progress line and clears it before
      // the summary, for example "round 1: 3 sites, 2 answered, 1 not, 4.2 s".
      std::printf("%sround %d: %zu site%s, %d answered, %d not", tty_ ? "\r\033[K" : "", round_, sites_,
                  sites_ == 1 ? "" : "s", answered_, not_);
      if (skipped_) std::printf(", %d polled elsewhere", skipped_);
      std::printf(", %.1f s\n", secs);
    }
    std::fflush(stdout);
    // The counters and the done set are reset, and the next round's clock starts here.
    ++round_;
    done_.clear();
    answered_ = not_ = skipped_ = 0;
    started_ = NowMs();
  }

  // The mutex is mutable so that the const AllAnswered can lock it.
  mutable std::mutex mu_;
  size_t sites_;
  bool json_, tty_;
  int round_ = 1;
  std::set<std::string> done_;
  int answered_ = 0, not_ = 0, skipped_ = 0, notTotal_ = 0;
  TimeMs started_ = NowMs();
};

int Run(const Args& a) {
  const auto file = ReadSitesFile(a.sites);
  // Each problem is printed as "FILE:LINE: reason", or "FILE: reason" when its line is 0. Only an
  // unusable file stops the run.
  for (const auto& e : file.errors)
    std::fprintf(stderr, "omt-fleet: %s%s: %s\n", a.sites.c_str(), e.line ? (":" + std::to_string(e.line)).c_str() : "",
                 e.reason.c_str());
  if (file.unusable) return kBadInput;
  const auto folders = platform::DefaultDataFolders();
  if (!folders.Found()) return Fail(kBadInput, "no data folder (EG_menu.txt) found");
  std::vector<Site> sites;
  for (const auto& s : file.sites) {
    const auto table = folders.data + "/机型文件/" + s.model + ".txt";
    struct stat st {};
    // A site whose model has no table file in the data folder is skipped with a warning. The model
    // "list" is exempt from this check.
    if (s.model != "list" && ::stat(table.c_str(), &st) != 0) {
      std::fprintf(stderr, "omt-fleet: %s:%d: model \"%s\" has no table in %s/机型文件\n", a.sites.c_str(), s.line,
                   s.model.c_str(), folders.data.c_str());
      continue;
    }
    sites.push_back(s);
  }
  if (sites.empty()) return Fail(kBadInput, a.sites + ": no site to poll");

  int rc = kOk;
  auto db = Open(a, true, &rc);
  if (!db) return rc;
  // The buffer is zero-filled past "poller", and gethostname gets one byte less than its size, so
  // the name stays terminated even when truncated.
  char host[256] = "poller";
  ::gethostname(host, sizeof host - 1);
  // The host's name by default: a poller restarted after a crash takes its own leases back at once.
  const std::string pollerName = a.poller.empty() ? std::string(host) : a.poller;
  // Results the database cannot take now wait on disk: beside a SQLite file, else in the working
  // folder; a folder of each poller's own, since one poller at a time may use one.
  QueueOptions q;
  q.dir = a.queue;
  // Characters other than letters, digits, '.', '-' and '_' become '_'. With --db sqlite:/srv/f.db
  // and poller "a b/1", the queue folder is "/srv/f.db.queue/a_b_1".
  if (q.dir.empty()) {
    std::string own = pollerName;
    for (char& c : own)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    q.dir = (a.db.rfind("sqlite:", 0) == 0 ? a.db.substr(7) + ".queue" : std::string("fleet-queue")) + "/" + own;
  }
  q.lost = [](const QueueLoss& l) {
    std::fprintf(stderr, "omt-fleet: lost %zu polls (%zu readings, %zu alarm changes) and %zu reports: %s\n", l.polls,
                 l.readings, l.alarms, l.reports, l.why.c_str());
  };
  std::unique_ptr<QueuedStore> store;
  try {
    // QueuedStore takes ownership of the opened store; a StoreError while setting up the queue
    // folder ends the run.
    store = std::make_unique<QueuedStore>(std::move(db), q);
  } catch (const StoreError& e) {
    return Fail(kBadInput, "queue " + q.dir + ": " + Masked(e.what()));
  }

  Rounds rounds(sites.size(), a.json);
  PollerOptions o;
  o.poller = pollerName;
  o.dataDir = folders.data;
  o.workDir = folders.work;
  o.once = a.once;
  // Only unanswered sites print their result; answered, unanswered and skipped sites all feed
  // Rounds.
  o.siteDone = [&rounds](const Site& s, const std::string& result, bool answered) {
    if (!answered) std::fprintf(stderr, "omt-fleet: %s: %s\n", s.name.c_str(), result.c_str());
    rounds.Done(s.name, answered, false);
  };
  o.siteSkipped = [&rounds](const Site& s) { rounds.Done(s.name, false, true); };
  o.warn = [](const std::string& line) { std::fprintf(stderr, "omt-fleet: %s\n", line.c_str()); };
  std::unique_ptr<Poller> poller;
  try {
    poller = std::make_unique<Poller>(*store, sites, o);
  } catch (const StoreError& e) {
    return Fail(kBadInput, Masked(e.what()));
  }
  std::string why;
  if (!poller->LoadDefinitions(&why)) return Fail(kBadInput, why);

  // O_NONBLOCK lets the drain loop stop once the pipe is empty, and the pipe exists before the
  // handlers that write to it are installed.
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return Fail(kBadInput, "no pipe for signals");
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::atomic<bool> finished{false};
  // The watcher blocks in poll until a signal's byte or the final byte arrives, drains every byte,
  // and stops the poller only if a signal was seen.
  std::thread watcher([&] {
    while (!finished) {
      pollfd p{g_pipe[0], POLLIN, 0};
      if (::poll(&p, 1, -1) > 0) {
        char drain[16];
        while (::read(g_pipe[0], drain, sizeof drain) > 0) {
        }
      }
      if (g_signalled) poller->Stop();
    }
  });
  // Run blocks until the poller ends on its own with --once or through Stop.
  poller->Run();
  finished = true;
  const char c = 0;
  // This byte wakes the watcher from poll so that it sees `finished` and join can return.
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &c, 1);
  watcher.join();
  // The count comes after Flush, so it reports what is still waiting in the queue folder for a
  // later run.
  store->Flush();
  if (const size_t left = poller->Queued() + store->Queued())
    std::fprintf(stderr, "omt-fleet: %zu results wait in %s for the database; the next run writes them\n", left,
                 q.dir.c_str());
  return a.once && !rounds.AllAnswered() ? kNotAnswered : kOk;
}

int Status(const Args& a) {
  int rc = kOk;
  auto store = Open(a, false, &rc);
  if (!store) return rc;
  try {
    const TimeMs now = NowMs();
    for (const auto& s : store->Status()) {
      std::string alarms;
      for (uint16_t id : s.openAlarms) {
        if (a.json)
          alarms += (alarms.empty() ? "" : ",") + Json(IdText(id));
        else
          alarms += (alarms.empty() ? "" : " ") + IdText(id);
      }
      // The age is whole seconds since the last poll started; with no poll it is printed as null
      // or "-".
      const long long age = s.last ? (now - s.last->start) / 1000 : -1;
      if (a.json)
        std::printf("{\"site\":%s,\"result\":%s,\"age_s\":%s,\"open_alarms\":[%s]}\n", Json(s.site).c_str(),
                    s.last ? Json(s.last->result).c_str() : "null", s.last ? std::to_string(age).c_str() : "null",
                    alarms.c_str());
      else
        std::printf("%s\t%s\t%s\t%s\n", s.site.c_str(), s.last ? s.last->result.c_str() : "-",
                    s.last ? (std::to_string(age) + " s").c_str() : "-", alarms.empty() ? "-" : alarms.c_str());
    }
  } catch (const StoreError& e) {
    return Fail(kNotAnswered, Masked(e.what()));
  }
  return kOk;
}

int Export(const Args& a) {
  // ParseTimeText yields an empty optional for text it cannot read.
  const auto since = ParseTimeText(a.since);
  if (!since)
    return Fail(kBadInput, "--since wants an ISO 8601 time such as 2026-12-13T08:00:00Z, not \"" + a.since + "\"");
  int rc = kOk;
  auto store = Open(a, false, &rc);
  if (!store) return rc;
  // The CSV header is printed before the query, so an export with no readings still has its
  // header.
  if (a.csv) std::printf("site,param,time,value,unit\n");
  try {
    store->Readings(*since, a.site, [&](const std::string& site, const Reading& r) {
      const std::string at = TimeText(r.at);
      if (a.csv) {
        std::printf("%s,%s,%s,%s,%s\n", Csv(site).c_str(), IdText(r.id).c_str(), at.c_str(), Csv(r.shown).c_str(),
                    Csv(r.unit).c_str());
      } else if (a.json) {
        // "value" is the shown text and "number" the parsed value, or null; %.17g keeps every
        // digit of a double.
        char number[40] = "null";
        if (r.number) std::snprintf(number, sizeof number, "%.17g", *r.number);
        std::printf("{\"site\":%s,\"param\":\"%s\",\"time\":\"%s\",\"value\":%s,\"number\":%s,\"unit\":%s}\n",
                    Json(site).c_str(), IdText(r.id).c_str(), at.c_str(), Json(r.shown).c_str(), number,
                    Json(r.unit).c_str());
      } else {
        std::printf("%s\t%s\t%s\t%s\t%s\n", site.c_str(), IdText(r.id).c_str(), at.c_str(), r.shown.c_str(),
                    r.unit.c_str());
      }
    });
  } catch (const StoreError& e) {
    return Fail(kNotAnswered, Masked(e.what()));
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    // Takes the next argument as the option's value, and returns false when there is none.
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    // --help and --version act as soon as they are seen, even after other arguments.
    if (s == "--help" || s == "-h") {
      std::fputs(kUsage, stdout);
      return kOk;
    }
    if (s == "--version") {
      std::printf("omt-fleet (build %s)\n", OMT_VERSION);
      return kOk;
    }
    bool ok = true;
    if (s == "--db")
      ok = value(&a.db);
    else if (s == "--poller")
      ok = value(&a.poller);
    else if (s == "--since")
      ok = value(&a.since);
    else if (s == "--site")
      ok = value(&a.site);
    else if (s == "--queue")
      ok = value(&a.queue);
    else if (s == "--once")
      a.once = true;
    else if (s == "--json")
      a.json = true;
    else if (s == "--csv")
      a.csv = true;
    else if (s.rfind("--", 0) == 0)
      return Fail(kBadInput, "unknown option " + s + "\n" + kUsage);
    else
      rest.push_back(s);
    if (!ok) return Fail(kBadInput, s + " wants a value\n" + kUsage);
  }
  if (rest.empty()) return Fail(kBadInput, std::string("no command\n") + kUsage);
  a.command = rest[0];
  // run takes exactly one sites file, while status and export take no positional argument.
  if (a.command == "run" && rest.size() == 2) {
    a.sites = rest[1];
    return Run(a);
  }
  if (a.command == "status" && rest.size() == 1) return Status(a);
  if (a.command == "export" && rest.size() == 1) {
    if (a.since.empty()) return Fail(kBadInput, "export wants --since TIME");
    if (a.csv && a.json) return Fail(kBadInput, "--csv or --json, not both");
    return Export(a);
  }
  return Fail(kBadInput, std::string("bad arguments\n") + kUsage);
}
