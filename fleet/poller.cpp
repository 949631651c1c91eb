#include "fleet/poller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "definitions/load.h"
#include "fleet/time_text.h"
#include "modem/modem_link.h"
#include "protocol/events.h"
#include "protocol/link.h"
#include "protocol/repeater.h"

namespace omt::fleet {
namespace {

// The words for the loader's keys are the window's catalog: name the file that failed, or the
// line and the values of the rule it broke.
std::string LoadFailureLine(const defs::LoadResult& r) {
  const auto& path = r.detail.args;
  if (r.detail.key == Msg::DefsCannotOpen && !path.empty()) return "cannot open " + path[0];
  if (r.detail.key == Msg::DefsCannotCreate && !path.empty()) return "cannot create " + path[0];
  std::string line = "grammar error at line " + std::to_string(r.line);
  for (const auto& value : r.reason.args) line += " \"" + value + "\"";
  return line;
}

}  // namespace

std::optional<std::string> ResultText(protocol::Outcome::Kind kind) {
  using K = protocol::Outcome::Kind;
  switch (kind) {
    case K::Complete: return "complete";
    case K::Partial: return "partial";
    case K::Refused: return "refused";
    case K::NoAnswer: return "no_answer";
    case K::PortLost: return "port_lost";
    case K::Cancelled: break;
  }
  return std::nullopt;
}

std::optional<double> NumberOf(const std::string& shown) {
  size_t first = shown.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  const std::string s = shown.substr(first, shown.find_last_not_of(' ') - first + 1);
  // Only plain decimals: no hexadecimal, no "inf" or "nan" that strtod would take.
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

Taken TakeFromSnapshot(const protocol::DeviceSnapshot& state, TimeMs since, std::map<uint16_t, bool>& known,
                       AlarmSource source) {
  Taken t;
  for (const auto& p : state.params) {
    if (p.answers == 0 || p.timeMs < since) continue;
    if (p.grid == Grid::RtAlarm) {
      const bool raised = p.value == "1";
      const auto it = known.find(p.id);
      // Never seen: only a raised alarm is news.
      if ((it == known.end() && raised) || (it != known.end() && it->second != raised))
        t.alarms.push_back({p.id, raised, p.timeMs, source});
      known[p.id] = raised;
    }
    if (source == AlarmSource::Report) continue;
    Reading r;
    r.id = p.id;
    r.at = p.timeMs;
    r.shown = p.shown.empty() ? p.value : p.shown;
    r.number = NumberOf(r.shown);
    r.unit = p.unit;
    t.readings.push_back(std::move(r));
  }
  return t;
}

protocol::Outcome Combined(const std::vector<protocol::Outcome>& parts, int notListed) {
  using K = protocol::Outcome::Kind;
  protocol::Outcome all;
  all.asked = static_cast<size_t>(notListed);
  bool any = false, refused = false, nothing = true;
  for (const auto& o : parts) {
    if (o.kind == K::Cancelled || o.kind == K::PortLost) return o;
    all.asked += o.asked;
    all.answered += o.answered;
    refused = refused || o.kind == K::Refused;
    nothing = nothing && o.kind == K::NoAnswer;
    any = true;
  }
  if (!any || refused)
    all.kind = K::Refused;  // nothing asked is listed, or the device refused rows
  else if (nothing)
    all.kind = K::NoAnswer;
  else
    all.kind = all.answered < all.asked ? K::Partial : K::Complete;
  return all;
}

// One port: its link and repeater, its sites taking turns, on a thread of its own.
class Poller::Port {
 public:
  Port(Poller& owner, std::vector<const Site*> sites) : owner_(owner), sites_(std::move(sites)), repeater_(link_) {
    link_.SetPortName(sites_.front()->port);
    repeater_.SetDataFolder(owner_.options_.dataDir);
    repeater_.SetAlarmAcknowledge(true);
    sub_ = link_.Events().Subscribe([this](const protocol::Event& e) {
      if (auto* a = std::get_if<protocol::AlarmChange>(&e)) {
        std::lock_guard lock(mu_);
        reportFrom_ = {a->station, a->equipment};
        wake_.notify_all();
      }
    });
  }

  ~Port() {
    Stop();
    if (thread_.joinable()) thread_.join();
    link_.Events().Unsubscribe(sub_);
    modem_.reset();
    repeater_.WaitWorker();
    link_.ClosePort();
  }

  void Start() {
    thread_ = std::thread([this] { Loop(); });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  void Stop() {
    // The link's stop ends a worker at its next step and keeps the port shut from then on.
    link_.Shutdown();
    std::lock_guard lock(mu_);
    wake_.notify_all();
  }

 private:
  struct Schedule {
    std::optional<TimeMs> last;  // the last start known, by any poller
    bool done = false;           // with `once`: polled or skipped
    std::map<uint16_t, bool> known;
  };

  void Loop() {
    for (const Site* s : sites_) {
      auto& sc = schedule_[s->name];
      // Read-only here: every port's thread looks at the one map.
      if (const auto open = owner_.openAtStart_.find(s->name); open != owner_.openAtStart_.end())
        sc.known = open->second;
      try {
        sc.last = owner_.store_.LastStart(s->name);
      } catch (const StoreError&) {
      }
    }
    while (!owner_.Stopping()) {
      const Site* next = nullptr;
      TimeMs due = 0;
      for (const Site* s : sites_) {
        auto& sc = schedule_[s->name];
        if (owner_.options_.once && sc.done) continue;
        const TimeMs d = owner_.options_.once || !sc.last ? 0 : *sc.last + s->intervalSeconds * 1000LL;
        if (!next || d < due) next = s, due = d;
      }
      if (!next) break;
      if (due > NowMs()) {
        Listen(due);
        continue;
      }
      auto& sc = schedule_[next->name];
      bool leased = true;
      try {
        leased = owner_.store_.TakeLease(next->name, owner_.options_.poller, owner_.options_.leaseSeconds);
      } catch (const StoreError& e) {
        // The database is away: polling goes on, its results wait in the queue.
        if (!e.unavailable()) owner_.Warn(next->name + ": lease: " + e.what());
      }
      // With the lease held, a poll another poller began since is seen: the site is not polled twice.
      std::optional<TimeMs> elsewhere;
      if (leased) {
        try {
          elsewhere = owner_.store_.LastStart(next->name);
        } catch (const StoreError&) {
        }
        if (elsewhere && (owner_.options_.once ? *elsewhere < owner_.runStart_ : sc.last && *elsewhere <= *sc.last))
          elsewhere.reset();
      }
      // Pollers run --once apart share one round: another poller's poll within the site's interval
      // counts for this one (a poller's own earlier runs do not, so running it again polls again).
      const bool shared = leased && owner_.options_.once && !elsewhere && PolledByAnotherWithin(*next);
      if (!leased || elsewhere || shared) {
        if (elsewhere || shared) Release(next->name);
        if (owner_.options_.once) {
          sc.done = true;
          if (owner_.options_.siteSkipped) owner_.options_.siteSkipped(*next);
        } else {
          // Looked at again when due after that poll, or after its interval when only leased.
          sc.last = elsewhere ? *elsewhere : NowMs();
        }
        continue;
      }
      sc.last = NowMs();
      sc.done = true;
      {
        LeaseKeeper keeper(*this, next->name);
        PollSite(*next, sc);
      }
      Release(next->name);
    }
  }

  bool PolledByAnotherWithin(const Site& site) {
    try {
      const auto other = owner_.store_.LastStartByOthers(site.name, owner_.options_.poller);
      return other && *other > owner_.runStart_ - site.intervalSeconds * 1000LL;
    } catch (const StoreError&) {
      return false;
    }
  }

  void Release(const std::string& site) {
    try {
      owner_.store_.ReleaseLease(site, owner_.options_.poller);
    } catch (const StoreError&) {
    }
  }

  // Renews a lease while a poll works.
  class LeaseKeeper {
   public:
    LeaseKeeper(Port& port, std::string site) : port_(port), site_(std::move(site)) {
      thread_ = std::thread([this] {
        std::unique_lock lock(mu_);
        while (!done_) {
          if (cv_.wait_for(lock, std::chrono::seconds(port_.owner_.options_.renewSeconds), [this] { return done_; }))
            break;
          lock.unlock();
          try {
            port_.owner_.store_.TakeLease(site_, port_.owner_.options_.poller, port_.owner_.options_.leaseSeconds);
          } catch (const StoreError&) {
          }
          lock.lock();
        }
      });
    }
    ~LeaseKeeper() {
      {
        std::lock_guard lock(mu_);
        done_ = true;
      }
      cv_.notify_all();
      thread_.join();
    }

   private:
    Port& port_;
    std::string site_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
  };

  protocol::RepeaterRequest TargetOf(const Site& s) const {
    protocol::RepeaterRequest t;
    t.station = s.station;
    t.equipment = s.equipment;
    t.alarmAck = true;
    t.useIdTable = s.model == "list";
    if (!s.phone.empty()) {
      t.link = protocol::LinkKind::Modem;
      t.phone = s.phone;
    } else {
      // Each packet goes once the previous one is answered.
      t.fastRead = true;
    }
    return t;
  }

  // The modem link runs for the sites behind a modem; false when it could not be set up.
  bool EnsureModem(const Site& s) {
    if (!modem_) {
      modem::LinkHooks h;
      h.acceptFrame = [this](const uint8_t* frame, size_t count) { link_.AcceptFrame(frame, count); };
      modem::Launcher launcher;
      auto& workers = link_.Workers();
      launcher.start = [&workers](std::function<void()> body) {
        return workers.Start(protocol::WorkerKind::SmsLink, std::move(body), protocol::WorkerRunner::Lane::Link);
      };
      launcher.wait = [&workers] { workers.Wait(protocol::WorkerRunner::Lane::Link); };
      modem_ = std::make_unique<modem::ModemLink>(link_.SmsPort(), link_.SmsSlots(), link_.LinkMode,
                                                  link_.MaxPacketLength, std::move(h), std::move(launcher));
    }
    modem_->SetRequest({s.phone});
    if (modem_->Active()) return true;
    if (!link_.OpenPort(9600, 50, 6000) || !modem_->Start()) return false;
    // The modem answers its set-up within a few seconds.
    for (int i = 0; i < 300 && !modem_->Ready() && modem_->Active() && !owner_.Stopping(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return modem_->Ready();
  }

  void PollSite(const Site& s, Schedule& sc) {
    const TimeMs start = NowMs();
    sc.last = start;  // the start this poll is written with: not taken for another poller's
    PollRecord rec;
    rec.site = s.name;
    rec.poller = owner_.options_.poller;
    rec.start = start;
    rec.key = rec.poller + "/" + s.name + "/" + std::to_string(start);
    const auto target = TargetOf(s);
    auto finish = [&](protocol::Outcome::Kind kind, int answered, int asked) {
      const auto result = ResultText(kind);
      if (!result || owner_.Stopping()) return;  // stopped under us: the site stays due
      rec.result = *result;
      rec.answered = answered;
      rec.asked = asked;
      rec.end = NowMs();
      auto taken = TakeFromSnapshot(repeater_.Snapshot(), start, sc.known, AlarmSource::Poll);
      rec.readings = std::move(taken.readings);
      rec.alarms = std::move(taken.alarms);
      checkedMs_ = NowMs();
      owner_.Write([rec](Store& st) { st.PutPoll(rec); });
      if (owner_.options_.siteDone) owner_.options_.siteDone(s, rec.result, rec.result == "complete");
    };
    if (family_ != s.family) {
      repeater_.SetDefinitions(owner_.families_.at(s.family));
      family_ = s.family;
      listFor_.clear();
    }
    if (!s.phone.empty() && !EnsureModem(s)) return finish(protocol::Outcome::Kind::PortLost, 0, 0);
    const std::string listKey = s.model == "list" ? "list:" + s.name : "model:" + s.model;
    if (listFor_ != listKey) {
      listFor_.clear();
      if (s.model != "list") {
        std::string why;
        int line = 0;
        const auto path = std::filesystem::path(owner_.options_.dataDir) / "机型文件" / (s.model + ".txt");
        if (!repeater_.LoadModelTable(path.string(), target, &why, &line)) {
          owner_.Warn(s.name + ": model table " + path.string() + (line ? ":" + std::to_string(line) : "") + ": " +
                      why);
          return finish(protocol::Outcome::Kind::Refused, 0, 0);
        }
      } else {
        protocol::ListRequest list{target, protocol::ListKind::ListOnly, std::nullopt};
        const auto r = repeater_.RunList(list);
        if (!r) return finish(protocol::Outcome::Kind::Refused, 0, 0);
        if (!r->whole()) return finish(r->outcome.kind, 0, 0);
      }
      listFor_ = listKey;
    }
    // What the row asks, of what the list holds; IDs it does not hold are asked and not answered.
    if (s.which == Site::Which::All) {
      const auto o = repeater_.RunList({target, protocol::ListKind::ValuesOnly, std::nullopt});
      if (!o) return finish(protocol::Outcome::Kind::Refused, 0, 0);
      if (!s.phone.empty()) return FinishSms(o->outcome, {}, start, 0, finish);
      return finish(o->outcome.kind, static_cast<int>(o->outcome.answered), static_cast<int>(o->outcome.asked));
    }
    const auto listed = repeater_.Snapshot();
    std::map<Grid, std::vector<uint16_t>> byGrid;
    int notListed = 0;
    for (const auto& p : listed.params)
      if (s.which == Site::Which::Grid && p.grid == s.grid) byGrid[p.grid].push_back(p.id);
    if (s.which == Site::Which::Ids) {
      for (uint16_t id : s.ids) {
        if (const auto* p = listed.Find(id))
          byGrid[p->grid].push_back(id);
        else
          ++notListed;
      }
    }
    std::vector<uint16_t> asked;
    for (const auto& [grid, ids] : byGrid) asked.insert(asked.end(), ids.begin(), ids.end());
    std::vector<protocol::Outcome> outcomes;
    for (auto& [grid, ids] : byGrid) {
      const auto o = repeater_.RunQuery({target, grid, std::move(ids)});
      if (!o) return finish(protocol::Outcome::Kind::Refused, 0, 0);
      outcomes.push_back(*o);
      if (o->kind == protocol::Outcome::Kind::Cancelled || o->kind == protocol::Outcome::Kind::PortLost) break;
    }
    const auto all = Combined(outcomes, notListed);
    if (!s.phone.empty()) return FinishSms(all, asked, start, notListed, finish);
    finish(all.kind, static_cast<int>(all.answered), static_cast<int>(all.asked));
  }

  // Over SMS a worker ends once its packets are queued: the answers come as messages later.
  // Waits while packets wait in the slots and for a network's time after the last, then counts
  // the parameters answered since the poll began (`ids` empty: every listed one).
  template <typename Finish>
  void FinishSms(const protocol::Outcome& sent, std::vector<uint16_t> ids, TimeMs start, int notListed,
                 Finish& finish) {
    using K = protocol::Outcome::Kind;
    if (sent.kind == K::Cancelled || sent.kind == K::PortLost) return finish(sent.kind, 0, 0);
    if (ids.empty())
      for (const auto& p : repeater_.Snapshot().params) ids.push_back(p.id);
    auto answered = [&] {
      const auto state = repeater_.Snapshot();
      int n = 0;
      for (uint16_t id : ids)
        if (const auto* p = state.Find(id); p && p->answers > 0 && p->timeMs >= start) ++n;
      return n;
    };
    constexpr TimeMs kSmsAnswerMs = 40000;
    TimeMs end = NowMs() + kSmsAnswerMs;
    while (answered() < static_cast<int>(ids.size()) && NowMs() < end && !owner_.Stopping() && modem_->Active()) {
      if (link_.SmsSlots().MarkedCount() > 0) end = NowMs() + kSmsAnswerMs;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int n = answered();
    const int asked = static_cast<int>(ids.size()) + notListed;
    K kind = n == 0 ? K::NoAnswer : n < asked ? K::Partial : K::Complete;
    if (sent.kind == K::Refused) kind = K::Refused;
    finish(kind, n, asked);
  }

  // Waits till `until` with the line open, acknowledging and storing the board's own reports.
  void Listen(TimeMs until) {
    long long retryAt = 0;
    while (!owner_.Stopping() && NowMs() < until) {
      const bool sms = modem_ && modem_->Active();
      if (!sms && (!link_.PortOpen() || link_.LinkMode.load() != LinkFrames) && NowMs() >= retryAt) {
        if (link_.OpenPort(9600, 50, 6000))
          link_.StartReceiver(LinkFrames);
        else
          retryAt = NowMs() + 5000;  // an unplugged adapter is looked for again now and then
      }
      std::optional<std::pair<uint32_t, uint8_t>> from;
      {
        std::unique_lock lock(mu_);
        const auto wait = std::min<TimeMs>(50, std::max<TimeMs>(1, until - NowMs()));
        wake_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return reportFrom_ || owner_.Stopping(); });
        from = reportFrom_;
        reportFrom_.reset();
      }
      repeater_.ServicePendingReport({});
      if (from) StoreReport(*from);
    }
  }

  void StoreReport(std::pair<uint32_t, uint8_t> from) {
    // The alarm states decoded belong to the list held: the site it was taken for.
    const Site* site = nullptr;
    for (const Site* s : sites_) {
      const std::string key = s->model == "list" ? "list:" + s->name : "model:" + s->model;
      if (key == listFor_ && s->station == from.first && (s->equipment == 255 || s->equipment == from.second)) site = s;
    }
    if (!site) return;
    auto taken = TakeFromSnapshot(repeater_.Snapshot(), checkedMs_, schedule_[site->name].known, AlarmSource::Report);
    checkedMs_ = NowMs();
    if (taken.alarms.empty()) return;
    ReportRecord rec;
    rec.site = site->name;
    rec.key = owner_.options_.poller + "/" + site->name + "/report/" + std::to_string(checkedMs_);
    rec.alarms = std::move(taken.alarms);
    owner_.Write([rec](Store& st) { st.PutReport(rec); });
  }

  Poller& owner_;
  std::vector<const Site*> sites_;
  protocol::Link link_;
  protocol::Repeater repeater_;
  std::unique_ptr<modem::ModemLink> modem_;
  int sub_ = 0;
  std::map<std::string, Schedule> schedule_;
  std::string family_;
  std::string listFor_;  // whose list the repeater holds: "list:SITE" or "model:NAME"
  TimeMs checkedMs_ = 0;
  std::mutex mu_;
  std::condition_variable wake_;
  std::optional<std::pair<uint32_t, uint8_t>> reportFrom_;
  std::thread thread_;
};

Poller::Poller(Store& store, std::vector<Site> sites, PollerOptions options)
    : store_(store), sites_(std::move(sites)), options_(std::move(options)) {
  try {
    store_.PutSites(sites_);
    for (const auto& s : store_.Status())
      for (uint16_t id : s.openAlarms) openAtStart_[s.site][id] = true;
  } catch (const StoreError& e) {
    if (!e.unavailable()) throw;
    Warn(std::string("the database is away; results wait in the queue: ") + e.what());
  }
}

Poller::~Poller() {
  Stop();
  std::lock_guard lock(portsMu_);
  ports_.clear();
}

bool Poller::LoadDefinitions(std::string* why) {
  for (const auto& s : sites_) {
    if (families_.count(s.family)) continue;
    defs::ParaDefStore store{};
    defs::ValueImage image;
    const auto files = s.family == "CDMA" ? defs::kCdmaFiles : defs::kGsmFiles;
    const auto r = defs::LoadDefinitions(options_.dataDir, options_.workDir, files, store, image);
    if (!r.ok()) {
      *why = std::string(files.menuFile) + ": " + LoadFailureLine(r);
      return false;
    }
    families_.emplace(s.family, std::move(store));
  }
  return true;
}

void Poller::Run() {
  runStart_ = NowMs();
  std::map<std::string, std::vector<const Site*>> byPort;
  for (const auto& s : sites_) byPort[s.port].push_back(&s);
  {
    // A stop may come while the ports are being set up.
    std::lock_guard lock(portsMu_);
    for (auto& [port, sites] : byPort) ports_.push_back(std::make_unique<Port>(*this, sites));
    for (auto& p : ports_) p->Start();
  }
  for (auto& p : ports_) p->Join();
  FlushQueue();
}

void Poller::Stop() {
  stopping_ = true;
  std::lock_guard lock(portsMu_);
  for (auto& p : ports_) p->Stop();
}

size_t Poller::Queued() const {
  std::lock_guard lock(queueMu_);
  return queue_.size();
}

void Poller::Warn(const std::string& line) {
  if (options_.warn) options_.warn(line);
}

void Poller::Write(std::function<void(Store&)> write) {
  FlushQueue();
  try {
    std::lock_guard lock(queueMu_);
    if (!queue_.empty()) throw StoreError("earlier results wait", true);
    write(store_);
  } catch (const StoreError& e) {
    if (!e.unavailable()) {
      Warn(std::string("not stored: ") + e.what());
      return;
    }
    std::lock_guard lock(queueMu_);
    if (queue_.size() >= options_.queueLimit) {
      queue_.pop_front();
      Warn("the queue is full: the oldest result waiting is dropped");
    }
    queue_.push_back(std::move(write));
  }
}

void Poller::FlushQueue() {
  std::lock_guard lock(queueMu_);
  while (!queue_.empty()) {
    try {
      queue_.front()(store_);
    } catch (const StoreError& e) {
      if (e.unavailable()) return;
      Warn(std::string("not stored: ") + e.what());
    }
    queue_.pop_front();
  }
}

}  // namespace omt::fleet
