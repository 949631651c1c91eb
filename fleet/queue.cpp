/*
 * Stores polls and reports through an inner Store, keeping them as numbered files in a folder
 * while the database is away. Each put first sends any waiting records in sequence order and only
 * then the new one, so the database sees them in the order they happened; a record that cannot be
 * sent is encoded and written atomically as the next numbered file. The constructor takes an
 * exclusive flock on the folder and rebuilds the list of waiting entries and their byte total from
 * the files present. All queue state is guarded by `mu_`, and `retryAt_` spaces out attempts after
 * the database was found away. Records that cannot be read back, are refused, or are pushed out by
 * the limits are dropped, and each loss is counted and reported.
 */
#include "fleet/queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/regular_file.h"

namespace omt::fleet {

// `isPoll` picks which of the two members holds the record; the other stays default.
struct QueuedStore::Record {
  bool isPoll = true;
  PollRecord poll;
  ReportRecord report;
};

namespace {

// Decode rejects any file whose first five bytes differ from these.
constexpr char kMagic[] = {'O', 'M', 'T', 'Q', 1};
constexpr const char* kSuffix = ".rec";

// The record file: the magic, a kind byte, then the fields in order; numbers little-endian,
// text as a 32-bit length and its bytes.
class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void I64(int64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
  }
  // Despite the layout note above, the length goes out as an 8-byte I64, so an empty string costs
  // 8 bytes.
  void Text(const std::string& s) {
    I64(static_cast<int64_t>(s.size()));
    out_ += s;
  }
  // Each alarm takes 8+1+8+1 = 18 bytes, which is the minimum `Reader::Alarms` passes to Count.
  void Alarms(const std::vector<AlarmChange>& alarms) {
    I64(static_cast<int64_t>(alarms.size()));
    for (const auto& a : alarms) {
      I64(a.id);
      U8(a.raised ? 1 : 0);
      I64(a.at);
      U8(a.source == AlarmSource::Report ? 1 : 0);
    }
  }
  std::string& Bytes() { return out_; }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(const std::string& in) : in_(in) {}
  bool Ok() const { return ok_; }
  bool AtEnd() const { return at_ == in_.size(); }
  // Reading past the end marks the reader bad and yields 0, so later reads also yield 0 or empty
  // and Decode fails on `Ok()`.
  uint8_t U8() {
    if (at_ >= in_.size()) return Bad();
    return static_cast<uint8_t>(in_[at_++]);
  }
  int64_t I64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(U8()) << (8 * i);
    return static_cast<int64_t>(v);
  }
  std::string Text() {
    const int64_t n = I64();
    // A length larger than the bytes left, such as 100 with 10 remaining, fails here instead of
    // allocating.
    if (n < 0 || static_cast<size_t>(n) > in_.size() - at_) return Bad(), std::string();
    std::string s = in_.substr(at_, static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
    return s;
  }
  // A count of items of at least `minBytes` each, no more than what is left could hold.
  size_t Count(size_t minBytes) {
    const int64_t n = I64();
    // A bad count returns 0 through Bad, so the caller sizes its vector to nothing. With 40 bytes
    // left and 18-byte alarms, any count above 2 is refused.
    if (n < 0 || static_cast<size_t>(n) > (in_.size() - at_) / minBytes) return Bad();
    return static_cast<size_t>(n);
  }
  std::vector<AlarmChange> Alarms() {
    std::vector<AlarmChange> out(Count(18));
    for (auto& a : out) {
      a.id = static_cast<uint16_t>(I64());
      a.raised = U8() != 0;
      a.at = I64();
      a.source = U8() ? AlarmSource::Report : AlarmSource::Poll;
    }
    return out;
  }

 private:
  uint8_t Bad() {
    ok_ = false;
    at_ = in_.size();
    return 0;
  }
  const std::string& in_;
  size_t at_ = 0;
  bool ok_ = true;
};

std::string Encode(bool isPoll, const PollRecord& p, const ReportRecord& r) {
  Writer w;
  w.Bytes().assign(kMagic, sizeof kMagic);
  w.U8(isPoll ? 'P' : 'R');
  if (isPoll) {
    w.Text(p.key);
    w.Text(p.site);
    w.Text(p.poller);
    w.I64(p.start);
    w.I64(p.end);
    w.Text(p.result);
    w.I64(p.answered);
    w.I64(p.asked);
    w.I64(static_cast<int64_t>(p.readings.size()));
    for (const auto& x : p.readings) {
      w.I64(x.id);
      w.I64(x.at);
      w.U8(x.number ? 1 : 0);
      // Without a number, zero bits are still written, so every reading has the same fixed part.
      int64_t bits = 0;
      if (x.number) std::memcpy(&bits, &*x.number, sizeof bits);
      w.I64(bits);
      w.Text(x.shown);
      w.Text(x.unit);
    }
    w.Alarms(p.alarms);
  } else {
    w.Text(r.key);
    w.Text(r.site);
    w.Alarms(r.alarms);
  }
  return std::move(w.Bytes());
}

bool Decode(const std::string& bytes, bool* isPoll, PollRecord* p, ReportRecord* r) {
  // Five magic bytes plus the kind byte make 6, the least any record can hold.
  if (bytes.size() < sizeof kMagic + 1 || bytes.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) return false;
  Reader in(bytes);
  for (size_t i = 0; i < sizeof kMagic; ++i) in.U8();
  const uint8_t kind = in.U8();
  if (kind == 'P') {
    *isPoll = true;
    p->key = in.Text();
    p->site = in.Text();
    p->poller = in.Text();
    p->start = in.I64();
    p->end = in.I64();
    p->result = in.Text();
    p->answered = static_cast<int>(in.I64());
    p->asked = static_cast<int>(in.I64());
    // A reading's fixed part is id 8 + time 8 + flag 1 + bits 8 + two 8-byte text lengths, 41
    // bytes in all.
    p->readings.resize(in.Count(41));
    for (auto& x : p->readings) {
      x.id = static_cast<uint16_t>(in.I64());
      x.at = in.I64();
      const bool has = in.U8() != 0;
      const int64_t bits = in.I64();
      if (has) {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        x.number = d;
      }
      x.shown = in.Text();
      x.unit = in.Text();
    }
    p->alarms = in.Alarms();
  } else if (kind == 'R') {
    *isPoll = false;
    r->key = in.Text();
    r->site = in.Text();
    r->alarms = in.Alarms();
  } else {
    return false;
  }
  // Trailing bytes after a well-formed record also make it unreadable.
  return in.Ok() && in.AtEnd();
}

bool ReadRecordFile(const std::string& path, std::string* bytes) {
  // Only a file read whole, up to 1 GiB, counts; a partial read is treated as unreadable.
  auto r = platform::ReadRegularFile(path, size_t{1} << 30);
  if (!r.ok || !r.whole) return false;
  *bytes = std::move(r.bytes);
  return true;
}

}  // namespace

QueuedStore::QueuedStore(std::unique_ptr<Store> inner, QueueOptions options)
    : inner_(std::move(inner)), opt_(std::move(options)) {
  std::error_code ec;
  std::filesystem::create_directories(opt_.dir, ec);
  if (ec) throw StoreError("cannot make the queue folder " + opt_.dir + ": " + ec.message(), false);
  // Two pollers writing one folder would write each other's records and lose count.
  lockFd_ = ::open((opt_.dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    const std::string why = lockFd_ < 0 ? std::strerror(errno) : "another poller uses it";
    if (lockFd_ >= 0) ::close(lockFd_);
    throw StoreError("cannot use the queue folder " + opt_.dir + ": " + why, false);
  }
  DIR* d = ::opendir(opt_.dir.c_str());
  if (!d) throw StoreError("cannot read the queue folder " + opt_.dir + ": " + std::strerror(errno), false);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // What a save killed half-way left beside its record: never a record.
    if (name.size() > 1 && name[0] == '.' && name.find(kSuffix) != std::string::npos) {
      ::unlink((opt_.dir + "/" + name).c_str());
      continue;
    }
    // The hard-coded 4 is the length of ".rec"; names such as "x.rec" fall out at the digit check
    // below.
    if (name.size() <= std::strlen(kSuffix) || name.compare(name.size() - 4, 4, kSuffix) != 0) continue;
    const std::string digits = name.substr(0, name.size() - 4);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    struct stat st {};
    // The entry is looked up at its zero-padded name, so only files named as PathOf would name
    // them are taken.
    if (::stat(PathOf(std::stoull(digits)).c_str(), &st) != 0) continue;
    entries_.push_back({std::stoull(digits), static_cast<size_t>(st.st_size)});
  }
  ::closedir(d);
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.seq < b.seq; });
  for (const auto& e : entries_) bytes_ += e.bytes;
  // New records continue after the highest sequence found, so numbers are not reused after a
  // restart.
  if (!entries_.empty()) nextSeq_ = entries_.back().seq + 1;
}

QueuedStore::~QueuedStore() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::string QueuedStore::PathOf(unsigned long long seq) const {
  char name[32];
  // Zero-padded to 16 digits: seq 42 becomes "0000000000000042.rec", so names sort the same way as
  // the numbers.
  std::snprintf(name, sizeof name, "%016llu%s", seq, kSuffix);
  return opt_.dir + "/" + name;
}

size_t QueuedStore::Queued() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

QueueLoss QueuedStore::Lost() const {
  std::lock_guard lock(mu_);
  return total_;
}

bool QueuedStore::Flush() {
  std::lock_guard lock(mu_);
  // `force` ignores `retryAt_`, so an explicit flush always tries the database.
  return FlushLocked(true);
}

void QueuedStore::PutPoll(const PollRecord& poll) {
  Record r;
  r.poll = poll;
  Put(r);
}

void QueuedStore::PutReport(const ReportRecord& report) {
  Record r;
  r.isPoll = false;
  r.report = report;
  Put(r);
}

void QueuedStore::Put(const Record& record) {
  std::lock_guard lock(mu_);
  // Earlier records first, so the database sees them in the order they happened.
  if (FlushLocked(false)) {
    try {
      if (record.isPoll)
        inner_->PutPoll(record.poll);
      else
        inner_->PutReport(record.report);
      return;
    } catch (const StoreError& e) {
      // A refusal that is not about availability reaches the caller, and nothing is queued.
      if (!e.unavailable()) throw;
      retryAt_ = platform::MonotonicMs() + opt_.retryMs;
    }
  }
  Append(record);
}

bool QueuedStore::FlushLocked(bool force) {
  if (entries_.empty()) return true;
  if (!force && platform::MonotonicMs() < retryAt_) return false;
  while (!entries_.empty()) {
    const Entry e = entries_.front();
    const std::string path = PathOf(e.seq);
    std::string bytes;
    Record r;
    // Failure to read or decode does not stop the flush: that entry is dropped and the next one is
    // tried.
    if (!ReadRecordFile(path, &bytes) || !Decode(bytes, &r.isPoll, &r.poll, &r.report)) {
      Drop(e, "a waiting record could not be read back");
      continue;
    }
    try {
      if (r.isPoll)
        inner_->PutPoll(r.poll);
      else
        inner_->PutReport(r.report);
    } catch (const StoreError& err) {
      if (err.unavailable()) {
        retryAt_ = platform::MonotonicMs() + opt_.retryMs;
        // The entry stays at the front, so the next flush begins with the same record.
        return false;
      }
      Drop(e, std::string("the database refused a waiting record: ") + err.what());
      continue;
    }
    ::unlink(path.c_str());
    // `bytes_` is clamped at zero instead of wrapping if the sizes were counted short.
    bytes_ -= std::min(bytes_, e.bytes);
    entries_.pop_front();
  }
  return true;
}

void QueuedStore::Append(const Record& record) {
  const std::string bytes = Encode(record.isPoll, record.poll, record.report);
  // Room first: the oldest records go, and the loss is counted.
  while (!entries_.empty() && (entries_.size() + 1 > opt_.maxRecords || bytes_ + bytes.size() > opt_.maxBytes))
    Drop(entries_.front(), "the queue is full");
  // The number is used up even when the write fails, so a retry gets a fresh name.
  const unsigned long long seq = nextSeq_++;
  const auto written = platform::WriteFileAtomically(PathOf(seq), bytes);
  // Neither the database nor the disk takes it: the caller keeps it, if it can.
  if (!written) throw StoreError("cannot queue a record in " + opt_.dir + ": " + written.error, true);
  entries_.push_back({seq, bytes.size()});
  bytes_ += bytes.size();
}

void QueuedStore::Drop(const Entry& e, const std::string& why) {
  const std::string path = PathOf(e.seq);
  QueueLoss loss;
  loss.why = why;
  std::string bytes;
  Record r;
  if (ReadRecordFile(path, &bytes) && Decode(bytes, &r.isPoll, &r.poll, &r.report)) {
    if (r.isPoll) {
      loss.polls = 1;
      loss.readings = r.poll.readings.size();
      loss.alarms = r.poll.alarms.size();
    } else {
      loss.reports = 1;
      loss.alarms = r.report.alarms.size();
    }
  } else {
    // A record that cannot be decoded still counts as one loss, with no readings or alarms known.
    loss.polls = 1;  // unreadable: counted as the poll it most likely was
  }
  ::unlink(path.c_str());
  bytes_ -= std::min(bytes_, e.bytes);
  // The front is removed only when it is this entry; in every call shown here it is.
  if (!entries_.empty() && entries_.front().seq == e.seq) entries_.pop_front();
  total_.polls += loss.polls;
  total_.reports += loss.reports;
  total_.readings += loss.readings;
  total_.alarms += loss.alarms;
  // The total keeps only the most recent reason.
  total_.why = why;
  Report(loss);
}

void QueuedStore::Report(const QueueLoss& loss) {
  // With a callback set, nothing goes to standard error.
  if (opt_.lost) {
    opt_.lost(loss);
    return;
  }
  std::fprintf(stderr, "omt-fleet: %s: dropped %zu polls (%zu readings, %zu alarm changes) and %zu reports\n",
               loss.why.c_str(), loss.polls, loss.readings, loss.alarms, loss.reports);
}

}  // namespace omt::fleet
