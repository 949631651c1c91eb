#pragma once
// The session log: every message-pane line, stamped with the date and the millisecond, goes to
// a daily file in a log folder. The caller only queues the line; a writer thread does the disk
// work, so a slow or full disk never holds up the thread that received the line.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "records/time_text.h"
#include "vocabulary/messages.h"

namespace omt::records {

inline constexpr uint64_t kDefaultLogCapBytes = 50ull * 1024 * 1024;

struct SessionLogOptions {
  // Daily files "omt-YYYY-MM-DD.log" (then "omt-YYYY-MM-DD_0002.log" and on, each time a day's
  // file reaches a quarter of the cap) in this folder, created if missing. Only files named so
  // are counted or removed.
  std::string folder{};
  // Instead of the folder: every line appended to this one file, never capped.
  std::string file{};
  uint64_t capBytes = kDefaultLogCapBytes;
  bool enabled = true;
  // Called once, from the writer thread, with why the log stops for good (folder or file
  // cannot be written, disk full). The caller's appends go on being accepted.
  std::function<void(const Message&)> onStopped{};
  // Words the log's own line about lines it could not keep; without it that line is left out.
  std::function<std::string(const Message&)> word{};
  // Lines waiting for the disk beyond this many bytes are dropped and counted, not queued.
  size_t maxQueuedBytes = 8u << 20;
  std::function<WallClock::time_point()> clock{};  // tests set the day
};

// "2026-05-01 14:03:22.047  text": line breaks inside the text become blanks.
std::string FormatLogLine(WallClock::time_point t, std::string_view text);

class SessionLog {
 public:
  explicit SessionLog(SessionLogOptions options);
  // Writes every line queued so far, then ends the writer.
  ~SessionLog();
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  // Stamps the line now and queues it. Never waits for the disk. Any thread.
  void Append(std::string_view line);
  // Lines appended while disabled are not kept.
  void SetEnabled(bool on);
  bool Enabled() const;
  bool Stopped() const;
  // Returns once every line appended before the call is on its way to the disk (written to the
  // file, or dropped because the log stopped, after the stop notice).
  void Flush();

 private:
  struct Entry {
    WallClock::time_point when;
    std::string text;
  };
  // (day, part) of a log file; names sort in the order they were written.
  using FileKey = std::pair<std::string, int>;

  void Run();
  void WriteBatch(std::deque<Entry>& batch, uint64_t dropped);
  bool OpenFor(const std::string& day);
  bool WriteBytes(const std::string& bytes);
  bool KeepCap();
  void ScanFolder();
  std::string PathOf(const FileKey& k) const;
  void Stop(const Message& why);

  const SessionLogOptions opt_;

  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::deque<Entry> queue_;
  size_t queuedBytes_ = 0;
  uint64_t dropped_ = 0;
  uint64_t appended_ = 0;  // sequence of the last accepted line
  uint64_t done_ = 0;      // sequence of the last line written or dropped
  bool enabled_;
  bool stopped_ = false;
  bool noticed_ = false;  // the stop notice has been given
  bool quit_ = false;

  // Writer thread only.
  int fd_ = -1;
  FileKey current_;
  uint64_t currentSize_ = 0;
  std::map<FileKey, uint64_t> files_;  // our files in the folder and their sizes
  uint64_t total_ = 0;

  std::thread writer_;  // last: starts once everything above exists
};

}  // namespace omt::records
