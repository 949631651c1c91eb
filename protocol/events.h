#pragma once
// What the decoder and the workers tell the rest of the terminal, as typed events. The message
// pane, the grids and the command line each subscribe; nothing reads the pane's text to find out
// what happened.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "protocol/outcome.h"
#include "vocabulary/grids.h"
#include "vocabulary/link_state.h"
#include "vocabulary/messages.h"

namespace omt::protocol {

// A reply frame that is no good reply ("数据错误").
struct DataError {};
// A set refused as a whole.
struct SetRefused {
  int code = 0;
};
// One object of a reply applied to its row.
struct RowResult {
  enum class What { AlarmState, AlarmEnable, Reading, Value };
  What what = What::Value;
  Grid grid = Grid::EqipInfo;
  int row = 0;
  size_t listIndex = 0;
  uint16_t id = 0;
  unsigned code = 0;      // the object's error code
  bool setReply = false;  // the reply to a set: the result goes to the memo column
  std::string shown;      // the value as the grid shows it
  int number = 0;         // the value as a number (one- and two-byte types)
};
// The repeater's list arrived whole, or did not.
struct ListComplete {
  size_t count = 0;
};
struct ListFailed {
  bool sms = false;
  int pagesArrived = 0;    // pages taken before the fetch stopped
  int pagesAnnounced = 0;  // of the total the repeater announced (1 until its first page)
};
// Alarms that came on (raised) or went back to normal in one frame.
struct AlarmChange {
  bool raised = true;
  uint32_t station = 0;
  uint8_t equipment = 0;
  std::string time;  // NowText when the frame was decoded
  std::vector<std::string> names;
};
// A report of type 2 to 5 (station opening, inspection, repair, configuration change).
struct ReportReceived {
  int type = 0;
  std::string time;
};
// The board's answer to "AT*+QRID".
struct StationRead {
  Message message;       // StationAnswer or StationNumbers
  bool numbers = false;  // both numbers read
  std::string station;
  unsigned equipment = 0;
};
// The serial device went away under the receive thread.
struct PortLost {
  std::string port;
};

// A line for the operator: a message the console's catalog words, or bytes that crossed a line.
struct Notice {
  Message message;
};
struct Traffic {
  TrafficKind kind = TrafficKind::Plain;
  std::string line;  // as the pane shows it ("Send:..."/"Rec :...", or a watched text line)
};
// A piece of work ended; `outcome` says how.
struct WorkEnded {
  Outcome outcome;
};
// The board's text commands.
struct ClockSet {
  bool answered = false;
  std::string answer;
  std::string sent;  // the time as the request carried it ("20yy-mm-dd hh:mm:ss\n")
};
struct RunTimeRead {
  bool answered = false;
  std::string answer;  // the raw answer
  long long seconds = -1;
};
// A firmware image was opened and its defaults listed.
struct ImageListed {
  std::string path;
  std::vector<Message> lines;
};
// A download (board firmware or module program) on its way and at its end.
struct DownloadProgress {
  WorkerKind work = WorkerKind::None;
  int offset = 0;
  int percent = 0;
};
struct DownloadEnded {
  WorkerKind work = WorkerKind::None;
  Outcome outcome;
};

// A row went out in a transaction (or was dropped from it): the grids clear what will be answered.
struct RowSent {
  enum class How {
    Listed,          // to be read by the list worker
    Queried,         // to be read by the query worker: its value and result are cleared
    Set,             // a value to set: its result is cleared
    SetAlarm,        // an alarm enable to set: its new setting and result are cleared
    Dropped,         // a value that does not encode: the row is cleared and unticked
    DroppedStation,  // a station number that is not eight digits long
  };
  How how = How::Queried;
  Grid grid = Grid::EqipInfo;
  int row = 0;
  uint16_t id = 0;
};
// The pages were emptied (no list held), or built from the list now held.
struct PagesReset {};
struct PagesBuilt {
  size_t count = 0;
};

using Event = std::variant<DataError, SetRefused, RowResult, ListComplete, ListFailed, AlarmChange, ReportReceived,
                           StationRead, PortLost, Notice, Traffic, WorkEnded, ClockSet, RunTimeRead, ImageListed,
                           DownloadProgress, DownloadEnded, RowSent, PagesReset, PagesBuilt>;

// Handlers run on the thread that publishes, in the order they subscribed.
class EventBus {
 public:
  using Handler = std::function<void(const Event&)>;
  int Subscribe(Handler handler);
  // Once it returns, the handler is not running and will not run again (unless it is the caller).
  void Unsubscribe(int id);
  void Publish(const Event& e);

 private:
  struct Entry {
    int id;
    Handler handler;
    int calls = 0;  // under mu_
  };
  std::mutex mu_;
  std::condition_variable idle_;
  std::list<std::shared_ptr<Entry>> entries_;
  std::vector<std::thread::id> publishing_;
  int next_ = 1;
};

}  // namespace omt::protocol
