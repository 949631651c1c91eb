#pragma once
// The conversation with a repeater: the definitions and active list it is read through, the
// list, query and set workers, the reply decoder with reports and alarms, and the report buttons.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "definitions/para_def.h"
#include "definitions/para_list.h"
#include "protocol/codec/reply.h"
#include "protocol/device_state.h"
#include "protocol/events.h"
#include "protocol/link.h"
#include "protocol/outcome.h"
#include "protocol/request.h"
#include "protocol/values.h"

namespace omt::protocol {

// How a list worker's list step ended: with a whole list to work from, or not.
struct ListResult {
  enum class Kind {
    Whole,       // fetched now with every page, or already held whole (a model table, an earlier fetch)
    Incomplete,  // a page did not arrive (or was not taken): the pages stay reset and no list is held
    NoPort,      // the preamble failed: the port, the station number or the station telephone
    NoList,      // values only, and no whole list is held
    Stopped,     // the link stopped under the fetch
  };
  Kind kind = Kind::NoPort;
  int pagesArrived = 0;    // Incomplete: the pages taken before the fetch stopped
  int pagesAnnounced = 0;  // ... of the total the repeater announced (1 until its first page)
  // How the whole worker ended (the list and, after it, the values).
  Outcome outcome;
  bool whole() const { return kind == Kind::Whole; }
  // None when whole; otherwise the reason, for the operator.
  Message Why() const;
};

// What the latest worker did or is doing, for a status line. Counts are of parameter objects.
struct WorkerProgress {
  enum class Kind { None, List, Query, Set };
  Kind kind = Kind::None;
  ListKind listKind = ListKind::ListAndValues;
  int page = -1;        // Query, Set: the page number
  uint64_t serial = 0;  // one more for every worker begun; 0 before the first
  bool running = false;
  bool portOpened = false;    // the preamble got the port (and the numbers it needs)
  bool listWanted = false;    // the worker fetches the list
  bool listComplete = false;  // ... and it arrived
  bool fetchingList = false;
  int listPage = 0, listPages = 0;
  bool stopped = false;  // the link stopped under the worker
  size_t planned = 0;    // objects the worker means to send (ticked rows)
  size_t sent = 0;       // objects sent so far
  size_t answered = 0;   // of those, answered since they were sent
  uint64_t bytesIn = 0;  // bytes read from the port since the worker began
  long long startMs = 0, endMs = 0;
  std::string port;
};

class Repeater {
 public:
  explicit Repeater(Link& link);
  ~Repeater();
  Repeater(const Repeater&) = delete;
  Repeater& operator=(const Repeater&) = delete;

  // The folder "TestMod.txt" is read from; without one the test-mode table is not merged.
  void SetDataFolder(std::string folder);

  // Takes a freshly loaded store: the value image is sized for it and the list emptied.
  void SetDefinitions(const defs::ParaDefStore& store);

  // --- Pages (the views follow PagesReset and PagesBuilt) ---
  void ResetPages();
  // Builds the pages from the list held, with the test-mode items when `target` asks for them.
  void BuildPages(const RepeaterRequest& target);
  // Loads a command-index table in replace mode (resetting and rebuilding the pages); false with
  // *error and *line set when the table is rejected or cannot be opened (*line 0). *warning gets
  // a pane line when the file looks saved as UTF-8.
  bool LoadModelTable(const std::string& path, const RepeaterRequest& target, std::string* error, int* line,
                      Message* warning = nullptr);
  // Acknowledge alarm reports from now on (the request's option, for reports between workers).
  void SetAlarmAcknowledge(bool on) { alarmAck_ = on; }

  // --- Workers (each on the link's worker runner; one at a time, holding the port's lease) ---
  // Each worker ends with its outcome, published as WorkEnded. False: another worker runs.
  bool StartListWorker(ListRequest request);
  bool StartQueryWorker(QueryRequest request);
  bool StartSetWorker(SetRequest request);  // the four grids with a new-setting column
  // Runs a worker on the runner and waits for it: its outcome, or nothing when another runs.
  std::optional<ListResult> RunList(ListRequest request);
  std::optional<Outcome> RunQuery(QueryRequest request);
  std::optional<Outcome> RunSet(SetRequest request);
  void WaitWorker();  // waits for the runner's worker
  bool WorkerRunning() const;
  // The bodies, run on the caller's thread (the tests drive them so). Whatever the kind, values
  // are queried only from a whole list.
  ListResult ListWorker(const ListRequest& request);
  Outcome QueryWorker(const QueryRequest& request);
  Outcome SetWorker(const SetRequest& request);
  // Appends a query object for a list entry unless the packet would pass MaxPacketLength.
  bool AppendQueryObject(codec::Packet& packet, size_t listIndex);

  // The latest worker's progress (safe from any thread).
  WorkerProgress Progress() const;

  // --- Replies, reports ---
  // The link's decoder: the frame taken apart (codec::DecodeReply), then applied.
  void DecodeReply(const uint8_t* frame, size_t length);
  // Applies a decoded reply to the values, the list and the answers, and raises its events.
  void Apply(const codec::Reply& reply);
  // Called every 20 ms by the console timer. `autoGetAll` starts the full read.
  void ServicePendingReport(const std::function<void()>& autoGetAll);
  // Report_2..Report_5 (type 2..5) and bt_ClrAllAlrm (type 0); `remote` sends the trigger to the
  // unit `target` names instead of the text command to the board. False: the station number did
  // not read (the operator is told by the caller).
  bool ReportClick(int type, bool remote, const RepeaterRequest& target);

  // Shared flags.
  std::atomic<bool> ListFetching{false};
  std::atomic<int> ListPages{1};
  std::atomic<int> ListPage{1};
  std::atomic<ReportAction> PendingReportAction{ReportAction::None};

  // Snapshot access for front ends (row texts live in the grids).
  size_t ListCount() const;
  // The active list came whole: every page of a fetch, or a model table. A fetch that did not
  // complete leaves no list at all, so nothing acts on part of one.
  bool ListWhole() const { return listWhole_.load(); }
  std::optional<defs::ParaEntry> Entry(size_t listIndex) const;
  ValueDesc Describe(size_t listIndex) const;
  std::string NameOf(size_t listIndex) const;
  bool NoEdit(size_t listIndex) const;
  int ListIndexOf(uint16_t id) const;
  // Where a list entry is shown.
  std::optional<std::pair<omt::Grid, int>> RowOf(size_t listIndex) const;
  // How many reply objects have been applied to a list entry so far (for callers that wait for
  // answers without a window to watch).
  unsigned AnswerCount(size_t listIndex) const;
  // What the device said, as a copy.
  DeviceSnapshot Snapshot() const;
  // The definitions (read-only between loads).
  const defs::ParaDefStore& Store() const { return store_; }

 private:
  struct Session;
  std::optional<Session> Preamble(WorkerKind kind, bool startReceiver, const RepeaterRequest& target, Outcome* failed);
  SendResult SendObjects(const codec::Packet& packet, size_t objects);
  // The outcome of the objects sent so far (from sentLog_), published as WorkEnded.
  Outcome Finish(WorkerKind work, bool stopped, uint64_t refusedBefore);
  Outcome Ended(Outcome o);
  void Sent(RowSent::How how, size_t listIndex);
  void BuildParamsLocked();
  bool IsSmsActive() const { return link_.LinkMode.load() == LinkSms; }
  ValueDesc DescribeLocked(size_t listIndex) const;
  std::optional<std::pair<omt::Grid, int>> RowOfLocked(size_t listIndex) const;
  // List index of a page's first row, and its number of rows.
  std::pair<size_t, size_t> PageSpan(omt::Grid g) const;
  void TakeListPage(const codec::Reply& r);
  void ApplyObjects(const codec::Reply& r);
  void BuildPagesLocked(const RepeaterRequest& target);
  // Ends a fetch that did not complete: the pages taken are dropped. How many had been taken.
  int DropPartialList();

  Link& link_;

  // Definitions, values and the active list: written by the workers and the decoder.
  mutable std::mutex dataMu_;
  defs::ParaDefStore store_{};
  defs::ValueImage image_;
  defs::ParaList list_;
  uint8_t savedReport_[14] = {};
  std::string dataDir_;
  std::array<unsigned, defs::ParaList::kMax> answers_{};
  std::atomic<bool> listWhole_{false};
  std::atomic<bool> alarmAck_{false};
  std::atomic<uint64_t> setRefusals_{0};
  // The device state beside the list (params_ in list order once the pages are built).
  std::vector<ParamState> params_;
  std::optional<StationRead> station_;
  std::optional<ClockSet> clock_;
  std::optional<RunTimeRead> runTime_;
  std::optional<Outcome> lastOutcome_;

  // Progress of the latest worker: its flags under progressMu_, the objects it sent (with their
  // answer count at that moment) under dataMu_.
  class ProgressScope;
  void NoteSent(size_t listIndex);
  void ForgetSent(size_t count);
  void NotePlanned(size_t n);
  mutable std::mutex progressMu_;
  WorkerProgress progress_;
  uint64_t bytesAtStart_ = 0;
  std::vector<std::pair<size_t, unsigned>> sentLog_;

  int heard_ = 0;  // the subscription that keeps the board's text answers
};

}  // namespace omt::protocol
