/*
 * Writes queued log lines to disk from one writer thread. Append stamps each line and queues it
 * under mu_. Run swaps out the whole queue, writes it through WriteBatch without holding the lock,
 * then raises done_ so Flush callers wake. In daily mode OpenFor picks the day's part file after
 * rescanning the folder, and KeepCap removes the oldest named files until the total fits the cap;
 * with a fixed file every line is appended there with no sizes kept. A write, open or remove
 * failure goes through Stop, which ends writing, empties the queue and gives the notice once
 * before Flush callers are released.
 */
#include "records/session_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/regular_file.h"

namespace omt::records {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "omt-";
constexpr std::string_view kSuffix = ".log";
constexpr int kMaxParts = 9999;  // the last part of a day then grows past a quarter of the cap

// Checks shape only, digits in the YYYY-MM-DD places, so "2026-13-99" passes.
bool IsDay(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "omt-2026-05-01.log" is part 1 of that day, "omt-2026-05-01_0003.log" part 3: names sort in
// the order the files were written.
std::optional<std::pair<std::string, int>> ParseName(std::string_view name) {
  // The length check leaves at least ten characters between prefix and suffix, so the day
  // substring below is complete; "omt-2026-05-01_0003.log" leaves "_0003" as rest and gives part
  // 3.
  if (name.size() < kPrefix.size() + 10 + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix)
    return std::nullopt;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  const std::string_view day = name.substr(0, 10);
  if (!IsDay(day)) return std::nullopt;
  std::string_view rest = name.substr(10);
  if (rest.empty()) return std::make_pair(std::string(day), 1);
  if (rest.size() != 5 || rest[0] != '_') return std::nullopt;
  int part = 0;
  for (char c : rest.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    part = part * 10 + (c - '0');
  }
  // Part 1 is spelled without a suffix, so "_0001" and "_0000" are refused and each key has
  // exactly one file name.
  if (part < 2) return std::nullopt;
  return std::make_pair(std::string(day), part);
}

}  // namespace

std::string FormatLogLine(WallClock::time_point t, std::string_view text) {
  std::string line = LocalDateTimeMs(t);
  line += "  ";
  const size_t start = line.size();
  line.append(text);
  // Only the text after the stamp is scanned, so each entry stays one physical line in the file.
  std::replace_if(
      line.begin() + static_cast<std::ptrdiff_t>(start), line.end(), [](char c) { return c == '\n' || c == '\r'; },
      ' ');
  line += '\n';
  return line;
}

SessionLog::SessionLog(SessionLogOptions options)
    : opt_(std::move(options)), enabled_(opt_.enabled), writer_(&SessionLog::Run, this) {}

// Run empties the queue before it honours quit_, so lines queued before destruction are still
// written unless the log has stopped; Run closes the file after the loop.
SessionLog::~SessionLog() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

void SessionLog::Append(std::string_view line) {
  {
    std::lock_guard lock(mu_);
    if (!enabled_ || stopped_) return;
    // A line over the queue budget gets no sequence number, so Flush does not wait for it; with 8
    // MiB minus 10 bytes queued, a 20-byte line is counted in dropped_ and lost.
    if (queuedBytes_ + line.size() > opt_.maxQueuedBytes) {
      ++dropped_;
      return;
    }
    // Stamped under the lock, so the order in the file is the order of the stamps.
    queue_.push_back({opt_.clock ? opt_.clock() : WallClock::now(), std::string(line)});
    queuedBytes_ += line.size();
    ++appended_;
  }
  wake_.notify_one();
}

void SessionLog::SetEnabled(bool on) {
  std::lock_guard lock(mu_);
  enabled_ = on;
}

bool SessionLog::Enabled() const {
  std::lock_guard lock(mu_);
  return enabled_;
}

bool SessionLog::Stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

void SessionLog::Flush() {
  // The writer could never raise done_ while it waits here, so a call from its own thread, as from
  // onStopped, returns at once.
  if (std::this_thread::get_id() == writer_.get_id()) return;  // from the stop notice: nothing to wait for
  std::unique_lock lock(mu_);
  // Only lines accepted before this call are waited for; later appends raise appended_ but not the
  // target.
  const uint64_t target = appended_;
  written_.wait(lock, [&] { return done_ >= target || noticed_; });
}

void SessionLog::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || !queue_.empty(); });
    if (queue_.empty()) break;  // quitting with nothing left
    // The whole queue is taken under the lock so appends go on while the batch is on disk; upto,
    // read at the same moment, covers every line in the batch.
    std::deque<Entry> batch;
    batch.swap(queue_);
    queuedBytes_ = 0;
    const uint64_t dropped = std::exchange(dropped_, 0);
    const uint64_t upto = appended_;
    // Once stopped, batches are discarded yet still counted as done, so Flush returns.
    const bool dead = stopped_;
    lock.unlock();
    if (!dead) WriteBatch(batch, dropped);
    lock.lock();
    done_ = std::max(done_, upto);
    written_.notify_all();
  }
  lock.unlock();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SessionLog::WriteBatch(std::deque<Entry>& batch, uint64_t dropped) {
  if (dropped > 0 && opt_.word)
    batch.push_front({batch.front().when, opt_.word({Msg::LogLinesDropped, {std::to_string(dropped)}})});
  const bool daily = opt_.file.empty();
  // With the default 50 MiB cap a part holds about 12.5 MiB; the max keeps a cap below 4 from
  // giving a limit of zero.
  const uint64_t partLimit = std::max<uint64_t>(opt_.capBytes / 4, 1);
  std::string pending;
  for (const Entry& e : batch) {
    const std::string line = FormatLogLine(e.when, e.text);
    if (daily) {
      const std::string day = LocalDate(e.when);
      // Pending bytes belong to the open file, so they are written before OpenFor closes it; on
      // the first line pending is empty and WriteBytes writes nothing. currentSize_ already counts
      // pending bytes, and a part can pass the limit by one line.
      if (fd_ < 0 || day != current_.first || currentSize_ >= partLimit) {
        if (!WriteBytes(pending) || !OpenFor(day)) return;
        pending.clear();
      }
    } else if (fd_ < 0) {
      auto f = platform::RegularFile::OpenForAppending(opt_.file);
      if (!f.Ok()) return Stop({Msg::LogFileError, {opt_.file, f.Error()}});
      fd_ = f.Release();
    }
    pending += line;
    currentSize_ += line.size();
  }
  // The cap is enforced once per batch, after its bytes are on disk.
  if (WriteBytes(pending) && daily) KeepCap();
}

bool SessionLog::WriteBytes(const std::string& bytes) {
  std::string_view rest = bytes;
  // Loops because write may take only part of the buffer; EINTR is retried.
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      Stop({Msg::LogCannotWrite, {opt_.file.empty() ? PathOf(current_) : opt_.file, std::strerror(err)}});
      return false;
    }
    rest.remove_prefix(static_cast<size_t>(n));
    // Sizes are kept only in daily mode, so KeepCap can work without rescanning after every write.
    if (opt_.file.empty()) {
      files_[current_] += static_cast<uint64_t>(n);
      total_ += static_cast<uint64_t>(n);
    }
  }
  return true;
}

bool SessionLog::OpenFor(const std::string& day) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (opt_.folder.empty()) {
    Stop({Msg::LogNoFolder, {}});
    return false;
  }
  std::error_code ec;
  fs::create_directories(opt_.folder, ec);
  if (ec) {
    Stop({Msg::LogFolderNotMade, {opt_.folder, ec.message()}});
    return false;
  }
  // Look again each time: the operator may have removed files meanwhile.
  ScanFolder();
  const uint64_t partLimit = std::max<uint64_t>(opt_.capBytes / 4, 1);
  FileKey key{day, 1};
  for (auto& [k, size] : files_)
    if (k.first == day) key = size >= partLimit && k.second < kMaxParts ? FileKey{day, k.second + 1} : k;
  const std::string path = PathOf(key);
  auto f = platform::RegularFile::OpenForAppending(path);
  if (!f.Ok()) {
    Stop({Msg::LogFileError, {path, f.Error()}});
    return false;
  }
  fd_ = f.Release();
  current_ = key;
  // The subscript also enters a new file into files_, so WriteBytes can add to it and KeepCap
  // treats it as current.
  currentSize_ = files_[key];  // 0 for a new file
  return true;
}

void SessionLog::ScanFolder() {
  files_.clear();
  total_ = 0;
  std::error_code ec;
  // An error on one entry skips it; an iteration error ends the scan with what was found.
  for (auto it = fs::directory_iterator(opt_.folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto key = ParseName(it->path().filename().string());
    if (!key) continue;
    std::error_code sec;
    if (!it->is_regular_file(sec)) continue;
    const uint64_t size = it->file_size(sec);
    if (sec) continue;
    files_[*key] = size;
    total_ += size;
  }
}

bool SessionLog::KeepCap() {
  while (total_ > opt_.capBytes) {
    auto oldest = files_.begin();
    // Keys sort oldest day and lowest part first; reaching the open file ends the removal.
    if (oldest == files_.end() || oldest->first == current_) break;  // only today's part is left
    const std::string path = PathOf(oldest->first);
    // A file already gone counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      Stop({Msg::LogCannotRemove, {path, std::strerror(errno)}});
      return false;
    }
    total_ -= oldest->second;
    files_.erase(oldest);
  }
  return true;
}

std::string SessionLog::PathOf(const FileKey& k) const {
  std::string name = std::string(kPrefix) + k.first;
  if (k.second > 1) {
    char part[16];
    // Part 3 becomes "_0003"; part 1 has no suffix.
    std::snprintf(part, sizeof part, "_%04d", k.second);
    name += part;
  }
  name += kSuffix;
  return (fs::path(opt_.folder) / name).string();
}

void SessionLog::Stop(const Message& why) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  {
    std::lock_guard lock(mu_);
    // The check makes the notice happen at most once.
    if (stopped_) return;
    stopped_ = true;  // from here on appends are dropped, also those the notice itself makes
    queue_.clear();
    queuedBytes_ = 0;
  }
  // Called outside the lock so the callback may Append without deadlock; those appends are dropped
  // because stopped_ is set.
  if (opt_.onStopped) opt_.onStopped(why);
  {
    // Only now may Flush return, so whoever flushed has had the notice.
    std::lock_guard lock(mu_);
    noticed_ = true;
    done_ = appended_;
  }
  written_.notify_all();
}

}  // namespace omt::records
