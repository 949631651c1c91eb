// The terminal's console without a window, for scripts, factory lines and tests.
// Results go to standard output, message-pane lines to standard error.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/demo_board.h"
#include "console/console.h"
#include "console/model/main_form.h"
#include "platform/clock.h"
#include "platform/data_folder.h"
#include "platform/ini.h"
#include "protocol/events.h"
#include "protocol/link.h"
#include "protocol/repeater.h"
#include "protocol/values.h"
#include "vocabulary/hex.h"

using namespace omt;

namespace {

// Printed to standard output for --help, to standard error after a bad option or a missing
// command, and appended to the message for an unknown command.
const char kUsage[] =
    "usage: omtctl [--port DEV | --demo] [--station HEX8] [--equipment N] [--cdma] [--model NN]\n"
    "              [--fast] [--json] [--yes] COMMAND [ARGS]\n"
    "       omtctl --help | --version\n"
    "  ports                         the serial ports the port list offers\n"
    "  station                       read the board's station and equipment numbers\n"
    "  list                          fetch the repeater's parameter list (or load --model NN's table)\n"
    "  get [ID ...]                  query the given IDs, or every listed one\n"
    "  set ID=VALUE [ID=VALUE ...]   set parameters, VALUE as typed into the new-setting cell\n"
    "  listen [--seconds N] [--no-ack]\n"
    "                                stay connected and print reports, alarms and recoveries\n"
    "--demo runs against a simulated repeater inside the program; --demo-alarms SECONDS sets how\n"
    "often its alarms come and go (default 6 while listening, never otherwise).\n"
    "--fast sends each packet as soon as the previous one has been answered (or its time-out\n"
    "passed) instead of after a fixed pause of one second.\n"
    "The data files are read from the working directory when it holds them, else from beside the\n"
    "program, else from the installed data folder.\n";

// Process exit codes: kUsageError is for mistakes on the command line or values a field refuses,
// kNoAnswer for everything else that stops a run (no data folder, no port, a table that did not
// load, a silent board, no signal pipe).
enum Exit { kOk = 0, kNoAnswer = 1, kUsageError = 2 };

// Quotes and escapes text for JSON output. Each byte is handled as an unsigned char, so bytes from
// 0x80 up compare as large rather than negative and are copied untouched, which keeps multi-byte
// text whole.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// Message boxes become lines on standard error; questions take --yes as their answer.
class CliPrompts : public ui::Prompts {
 public:
  explicit CliPrompts(bool yes) : yes_(yes) {}
  // Every box is shown on standard error as "[title] text". An Ok-only box always answers Ok;
  // OkCancel gives Ok with --yes, else Cancel; any other set of buttons is answered Yes with
  // --yes, else No. The icon is ignored.
  ui::Answer Ask(const std::string& text, const std::string& title, ui::Buttons buttons, ui::Icon) override {
    std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
    if (buttons == ui::Buttons::Ok) return ui::Answer::Ok;
    if (buttons == ui::Buttons::OkCancel) return yes_ ? ui::Answer::Ok : ui::Answer::Cancel;
    return yes_ ? ui::Answer::Yes : ui::Answer::No;
  }
  // No file can be chosen without a window, so every file question gets no answer.
  std::optional<std::string> OpenFile(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }

 private:
  bool yes_;
};

// Station, equipment and model stay as text here; Setup checks them through the form's own fields.
// A seconds value of 0 means listen until interrupted, and demoAlarms of -1 lets Setup choose by
// command.
struct Options {
  std::string port;
  bool demo = false;
  std::string station, equipment, model;
  bool cdma = false, json = false, yes = false, fast = false;
  std::string command;
  std::vector<std::string> args;
  int seconds = 0;
  int demoAlarms = -1;
  bool noAck = false;
};

// The signal handler writes to a pipe the listening thread sleeps on, so that waiting for
// reports costs no wake-ups of its own.
std::atomic<bool> g_interrupted{false};
// Created only in Listen, and the handlers are installed only after pipe2 succeeds, so the write
// end is open whenever OnSignal runs.
int g_signalPipe[2] = {-1, -1};
// The flag is set before the byte is written, so the poll loop sees it as soon as it wakes. The
// pipe is non-blocking, so the handler cannot stall on a full pipe, and the write's result is
// ignored.
void OnSignal(int) {
  g_interrupted = true;
  const char c = 0;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Takes an optional 0x or 0X prefix, stripped only when something follows it, then one to four hex
// digits. "0x1a" gives 0x001A, and "12345" is refused for length.
std::optional<uint16_t> ParseId(const std::string& s) {
  std::string_view t = s;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
  if (t.empty() || t.size() > 4 || !AllHexDigits(t)) return std::nullopt;
  return static_cast<uint16_t>(LeadingHexValue(t));
}

// Drives the console's form, link and repeater as the window would, but from one command chosen on
// the command line.
class Cli {
 public:
  // prompts_ may read opt_.yes here because opt_ is declared, and so constructed, before prompts_.
  Cli(Options o, platform::DataFolders folders) : opt_(std::move(o)), folders_(std::move(folders)), prompts_(opt_.yes) {}

  // The prompts are set before FormCreate so that any box raised during creation already goes to
  // standard error. Link events are subscribed before the console is built, so that no event is
  // missed.
  int Run() {
    form_.prompts = &prompts_;
    // Each line added to the message pane is echoed to standard error; a change with a negative
    // index names no line and is skipped.
    form_.Memo1.Subscribe([this](const ui::Change& c) {
      if (c.prop != ui::Prop::Lines || c.a < 0) return;
      std::string line = form_.Memo1.Line(static_cast<size_t>(c.a));
      std::fprintf(stderr, "%s\n", line.c_str());
    });
    link_.Events().Subscribe([this](const protocol::Event& e) { OnEvent(e); });
    std::error_code cwdError;
    const std::string cwd = std::filesystem::current_path(cwdError).string();
    con_ = std::make_unique<console::Console>(form_, link_, console::Folders{folders_.data, folders_.work, cwd},
                                              SettingsBesideTheWindow());
    con_->SetRememberSession(false);  // a script starts from the command line, not from the window's last state
    con_->AttachRepeater(repeater_);
    // A failed start ends the run with kNoAnswer before the ticker thread exists.
    if (!con_->FormCreate()) return kNoAnswer;
    if (opt_.fast) link_.SetFastRead(true);
    // Stands in for the window's timer, calling STimerTimer every 20 ms until Shutdown sets stop_.
    // Commands themselves run on the main thread.
    ticker_ = std::thread([this] {
      while (!stop_) {
        platform::SleepMs(20);
        con_->STimerTimer();
      }
    });
    int rc = Command();
    Shutdown();
    return rc;
  }

 private:
  // The window's settings file, read but never written: a script does not change the operator's set-up.
  static console::SettingsPaths SettingsBesideTheWindow() {
    // Looks for the window program "omt" in this program's own folder and lets
    // ChooseSettingsLocation pick between it and the XDG_CONFIG_HOME or HOME folders, each passed
    // as empty when unset. Only the read path is kept; the empty second path is why nothing is
    // written.
    const std::string self = platform::SelfPath("./omtctl");
    std::string window = std::filesystem::path(self).parent_path() / "omt";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    auto where = platform::ChooseSettingsLocation(
        window, true, xdg ? xdg : "", home ? home : "",
        [](const std::string& p) { return std::filesystem::exists(p); });
    return {where.readPath, ""};
  }

  // The ticker is joined first so the console is no longer driven. The port is closed only after
  // the repeater's worker has returned, and the demo board is stopped after the port that talks to
  // it.
  void Shutdown() {
    stop_ = true;
    if (ticker_.joinable()) ticker_.join();
    repeater_.WaitWorker();
    link_.ClosePort();
    if (board_) board_->Stop();
  }

  // Returns the code it is given, so that callers can write "return Fail(...)".
  int Fail(int code, const std::string& why) {
    std::fprintf(stderr, "omtctl: %s\n", why.c_str());
    return code;
  }

  int Setup() {
    if (opt_.cdma) form_.rdg_GSMorCDMA.SetItemIndex(1);
    if (opt_.demo) {
      std::string error;
      // An explicit --demo-alarms wins. Otherwise listen gets 6 seconds and every other command 0,
      // so "listen --demo" makes the board alarm every 6000 ms.
      const int alarms = opt_.demoAlarms >= 0 ? opt_.demoAlarms : opt_.command == "listen" ? 6 : 0;
      board_ = app::StartDemoBoard(folders_.data, opt_.cdma ? "EC_menu.txt" : "EG_menu.txt", alarms * 1000, &error);
      if (!board_) return Fail(kNoAnswer, "demo board: " + error);
      app::OfferDemoBoard(form_, link_, *board_);
    }
    // A given port becomes the only item of the port list.
    if (!opt_.port.empty()) {
      form_.ComPort.SetItems({opt_.port});
      form_.ComPort.SetItemIndex(0);
    }
    if (!opt_.station.empty()) {
      // Exit runs the field's own check. Any change it makes to the text, even normalising it,
      // counts as a refusal, so the value must already be in the form the field keeps.
      form_.nStation.SetText(opt_.station);
      form_.nStation.Exit();
      if (form_.nStation.Text() != opt_.station)
        return Fail(kUsageError, "--station wants eight hexadecimal digits, not \"" + opt_.station + "\"");
    }
    if (!opt_.equipment.empty()) {
      form_.Eqip_ID.SetText(opt_.equipment);
      form_.Eqip_ID.Exit();
      // For equipment, a refusal shows only as an emptied field.
      if (form_.Eqip_ID.Text().empty())
        return Fail(kUsageError, "--equipment wants a number from 0 to 255, not \"" + opt_.equipment + "\"");
    }
    if (!opt_.model.empty()) {
      // Items are matched by prefix, so "--model 07" picks an item that begins "07 ". With no
      // break, the last match wins. The table must then load and leave at least one row.
      form_.UseIDTab.SetChecked(false);
      auto items = form_.cb_EqStyle.Items();
      int found = -1;
      for (size_t i = 0; i < items.size(); ++i)
        if (items[i].rfind(opt_.model + " ", 0) == 0) found = static_cast<int>(i);
      if (found < 0) {
        std::string offered;
        for (auto& i : items) offered += "\n  " + i;
        return Fail(kUsageError, "no model " + opt_.model + "; the models are:" + offered);
      }
      form_.cb_EqStyle.SetItemIndex(found);
      if (!con_->cb_EqStyleChange() || repeater_.ListCount() == 0)
        return Fail(kNoAnswer, "the model's table did not load");
    }
    // ports needs no port at all, and list checks for itself, since a model table can fill the
    // list without one.
    if (form_.ComPort.ItemCount() == 0 && opt_.command != "ports" && opt_.command != "list")
      return Fail(kNoAnswer, "no serial port: give one with --port DEV, or try --demo");
    return kOk;
  }

  int Command() {
    int rc = Setup();
    if (rc != kOk) return rc;
    const std::string& c = opt_.command;
    if (c == "ports") return Ports();
    if (c == "station") return Station();
    if (c == "list") return List();
    if (c == "get") return Get();
    if (c == "set") return Set();
    if (c == "listen") return Listen();
    return Fail(kUsageError, "unknown command \"" + c + "\"\n" + kUsage);
  }

  int Ports() {
    // Both branches use the same format. With --json each name is a JSON string on its own line,
    // not an array.
    for (auto& p : form_.ComPort.Items()) std::printf(opt_.json ? "%s\n" : "%s\n", opt_.json ? JsonString(p).c_str() : p.c_str());
    return kOk;
  }

  int Station() {
    // The click is checked right after it returns. This relies on the StationRead event, which
    // OnEvent latches, having come in by then. In JSON, the equipment number is printed unquoted,
    // as a number.
    stationRead_ = false;
    con_->AutoGetStIDClick();
    if (!stationRead_) return Fail(kNoAnswer, "the board did not tell its station number");
    if (opt_.json)
      std::printf("{\"station\": %s, \"equipment\": %s}\n", JsonString(form_.nStation.Text()).c_str(),
                  form_.Eqip_ID.Text().c_str());
    else
      std::printf("%s\t%s\n", form_.nStation.Text().c_str(), form_.Eqip_ID.Text().c_str());
    return kOk;
  }

  // The list is fetched when it is empty (a model table fills it without the repeater).
  bool EnsureList() {
    // ListWorker runs to completion on this thread. Success needs rows and no fetch still in
    // progress.
    if (repeater_.ListCount() > 0) return true;
    repeater_.ListWorker(protocol::ListKind::ListOnly);
    return repeater_.ListCount() > 0 && !repeater_.ListFetching.load();
  }

  // page is the grid, row is the grid row, and index is the entry's position in the repeater's
  // list.
  struct Row {
    Grid page;
    int row;
    size_t index;
  };

  // Empty when the ID is not listed or its entry has no grid row.
  std::optional<Row> RowOfId(uint16_t id) {
    int index = repeater_.ListIndexOf(id);
    if (index < 0) return std::nullopt;
    auto where = repeater_.RowOf(static_cast<size_t>(index));
    if (!where) return std::nullopt;
    return Row{where->first, where->second, static_cast<size_t>(index)};
  }

  std::vector<Row> AllRows() {
    std::vector<Row> rows;
    for (size_t i = 0, n = repeater_.ListCount(); i < n; ++i)
      if (auto w = repeater_.RowOf(i)) rows.push_back({w->first, w->second, i});
    return rows;
  }

  // The unit column may be absent (a negative index), and then the unit prints empty. JSON output
  // is one array with one object per line; a comma goes before every object but the first, and no
  // rows give "[]".
  void Print(const std::vector<Row>& rows) {
    if (opt_.json) std::printf("[");
    bool first = true;
    for (const Row& r : rows) {
      auto& g = form_.GridOf(r.page);
      const auto cols = ColumnsOf(r.page);
      std::string id = g.Cell(cols.id, r.row), name = g.Cell(cols.name, r.row), value = g.Cell(cols.current, r.row);
      std::string unit = cols.unit >= 0 ? g.Cell(cols.unit, r.row) : "", memo = g.Cell(cols.memo, r.row);
      const std::string gridName(GridName(r.page));
      const char* grid = gridName.c_str();
      if (opt_.json) {
        std::printf("%s\n  {\"id\": %s, \"grid\": %s, \"name\": %s, \"value\": %s, \"unit\": %s, \"memo\": %s}",
                    first ? "" : ",", JsonString(id).c_str(), JsonString(grid).c_str(), JsonString(name).c_str(),
                    JsonString(value).c_str(), JsonString(unit).c_str(), JsonString(memo).c_str());
      } else {
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", id.c_str(), grid, name.c_str(), value.c_str(), unit.c_str(),
                    memo.c_str());
      }
      first = false;
    }
    if (opt_.json) std::printf("%s]\n", rows.empty() ? "" : "\n");
  }

  int List() {
    // With --model the table is already loaded, so no port is needed.
    if (opt_.model.empty() && form_.ComPort.ItemCount() == 0)
      return Fail(kNoAnswer, "no serial port: give one with --port DEV, or try --demo");
    if (!EnsureList()) return Fail(kNoAnswer, "the parameter list did not complete");
    Print(AllRows());
    return kOk;
  }

  // Replies are decoded on the receive thread after the worker's last pause; give stragglers a
  // moment, and stop early once every row has had an answer since `before`.
  std::vector<unsigned> Answers(const std::vector<Row>& rows) {
    // Per-row snapshot of the repeater's answer counts, compared later by Settle.
    std::vector<unsigned> n;
    for (const Row& r : rows) n.push_back(repeater_.AnswerCount(r.index));
    return n;
  }
  // Polls every 20 ms up to 150 times, so about three seconds. A row counts as answered once its
  // count differs from the snapshot, however many answers came.
  bool Settle(const std::vector<Row>& rows, const std::vector<unsigned>& before) {
    auto answered = [&] {
      auto now = Answers(rows);
      for (size_t i = 0; i < rows.size(); ++i)
        if (now[i] == before[i]) return false;
      return true;
    };
    for (int i = 0; i < 150 && !answered(); ++i) platform::SleepMs(20);
    return answered();
  }

  void ClearTicks() {
    // Row 0 is skipped. Clearing every grid's select column leaves only the rows this command
    // ticks to be sent.
    for (Grid p : kGrids) {
      auto& g = form_.GridOf(p);
      const int col = ColumnsOf(p).select;
      for (int r = 1; r < g.RowCount(); ++r) g.SetCell(col, r, "");
    }
  }

  int Get() {
    std::vector<uint16_t> ids;
    // All IDs are checked before the list is fetched, so a bad argument fails before any traffic.
    for (auto& a : opt_.args) {
      auto id = ParseId(a);
      if (!id) return Fail(kUsageError, "\"" + a + "\" is not a parameter ID (0x0000 to 0x0FFF)");
      ids.push_back(*id);
    }
    if (!EnsureList()) return Fail(kNoAnswer, "the parameter list did not complete");
    std::vector<Row> rows;
    if (ids.empty()) {
      rows = AllRows();
    } else {
      for (uint16_t id : ids) {
        auto r = RowOfId(id);
        char buf[8];
        // "0x" plus four digits plus the terminator is seven bytes, within the buffer.
        std::snprintf(buf, sizeof buf, "0x%.4x", id);
        if (!r) return Fail(kUsageError, std::string(buf) + " is not in the repeater's parameter list");
        rows.push_back(*r);
      }
    }
    ClearTicks();
    bool pages[kGridCount] = {};
    for (const Row& r : rows) {
      form_.GridOf(r.page).SetCell(ColumnsOf(r.page).select, r.row, "√");
      pages[GridIndex(r.page)] = true;
    }
    // The counts are taken before any worker starts, so an answer that comes during the query
    // still counts.
    const auto before = Answers(rows);
    for (Grid p : kGrids)
      if (pages[GridIndex(p)]) repeater_.QueryWorker(p);
    bool all = Settle(rows, before);
    // Rows are printed even when some did not answer; the exit code then tells it.
    Print(rows);
    return all ? kOk : Fail(kNoAnswer, "the device did not answer for every parameter");
  }

  // Puts an operator's value into a row's new-setting cell through the grid's own rules.
  std::optional<std::string> Enter(const Row& r, uint16_t id, const std::string& value) {
    // Gives back the text the new-setting cell would keep, or nothing if the grid's rules refuse
    // it. On/off rows accept "On", "Off" or the padded form, and store Off with four leading
    // spaces. CommMode and SlotRatio values must equal one of the names for 0 to 7. DateTime
    // ignores the value and stores a fixed placeholder.
    auto& g = form_.GridOf(r.page);
    const auto desc = repeater_.Describe(r.index);
    const Grid grid = r.page;
    const bool onOff = r.page == Grid::AlarmInfo ||
                       (r.page == Grid::SetInfo && desc.type == TypeCode::Bit && desc.unit.rfind("OnOff", 0) == 0);
    if (onOff) {
      if (value == "On") return std::string("On");
      if (value == "Off" || value == "    Off") return std::string("    Off");
      return std::nullopt;
    }
    if (id == param::CommMode || id == param::SlotRatio) {
      // Chosen from a list in the window: the value must be one of its items.
      for (unsigned v = 0; v <= 7; ++v) {
        const char* item = id == param::CommMode ? protocol::CommModeName(v) : protocol::SlotRatioName(v);
        if (item && value == item) return value;
      }
      return std::nullopt;
    }
    if (id == param::DateTime) return std::string("...(当前时间)");
    // Other values go through the same edit path as a typed cell. The cell must open for editing,
    // and if the grid keeps anything other than the typed text, the value is refused.
    con_->SelectCell(grid, 3, r.row);
    if (!g.Editing()) return std::nullopt;
    g.SetCell(3, r.row, value);
    con_->SetEditText(grid, 3, r.row, value);
    g.SetEditing(false);
    std::string kept = g.Cell(3, r.row);
    if (kept != value) return std::nullopt;
    return kept;
  }

  int Set() {
    // Every pair is parsed, and each value checked against its row, before SetWorker runs, so one
    // bad pair means nothing is sent.
    if (opt_.args.empty()) return Fail(kUsageError, "set wants ID=VALUE");
    struct Wanted {
      uint16_t id;
      std::string value;
    };
    std::vector<Wanted> wanted;
    for (auto& a : opt_.args) {
      auto eq = a.find('=');
      auto id = eq == std::string::npos ? std::nullopt : ParseId(a.substr(0, eq));
      if (!id) return Fail(kUsageError, "\"" + a + "\" is not ID=VALUE");
      wanted.push_back({*id, a.substr(eq + 1)});
    }
    if (!EnsureList()) return Fail(kNoAnswer, "the parameter list did not complete");
    ClearTicks();
    std::vector<Row> rows;
    bool pages[kGridCount] = {};
    // One time stamp serves every trial encoding in this run.
    const auto now = platform::Now();
    for (auto& w : wanted) {
      char idText[8];
      std::snprintf(idText, sizeof idText, "0x%.4x", w.id);
      auto r = RowOfId(w.id);
      if (!r) return Fail(kUsageError, std::string(idText) + " is not in the repeater's parameter list");
      if (r->page == Grid::RtAlarm || r->page == Grid::RtInfo)
        return Fail(kUsageError, std::string(idText) + " is a reading and cannot be set");
      if (repeater_.NoEdit(r->index)) return Fail(kUsageError, std::string(idText) + " may not be set");
      auto text = Enter(*r, w.id, w.value);
      if (!text) return Fail(kUsageError, std::string(idText) + ": \"" + w.value + "\" is refused by the field's rules");
      // Alarm-info rows skip the trial encoding, and every other row must encode as its
      // parameter's type.
      if (r->page != Grid::AlarmInfo && !protocol::EncodeSetting(repeater_.Describe(r->index), *text, now))
        return Fail(kUsageError, std::string(idText) + ": \"" + w.value + "\" cannot be sent as this parameter's type");
      auto& g = form_.GridOf(r->page);
      const auto cols = ColumnsOf(r->page);
      g.SetCell(3, r->row, *text);
      g.SetCell(cols.memo, r->row, "");
      g.SetCell(cols.select, r->row, "√");
      pages[GridIndex(r->page)] = true;
      rows.push_back(*r);
    }
    // Reset before sending. A refusal is reported ahead of missing answers.
    setRefused_ = false;
    const auto before = Answers(rows);
    for (Grid p : kGrids)
      if (pages[GridIndex(p)]) repeater_.SetWorker(p);
    bool all = Settle(rows, before);
    Print(rows);
    if (setRefused_) return Fail(kNoAnswer, "the repeater refused the set");
    return all ? kOk : Fail(kNoAnswer, "the device did not answer for every parameter");
  }

  // What the core tells: the board's answers, refusals, and while listening the reports, alarms
  // and recoveries, which go to standard output as the pane shows them.
  void OnEvent(const protocol::Event& e) {
    // May run on another thread than the command, hence the atomic flags. stationRead_ is latched
    // true once any StationRead carries numbers. Reports and alarm changes print only while
    // listening, only when PaneText gives a line, and each is flushed so a script reading a pipe
    // sees it at once.
    if (auto* s = std::get_if<protocol::StationRead>(&e)) stationRead_ = stationRead_ || s->numbers;
    if (std::holds_alternative<protocol::SetRefused>(e)) setRefused_ = true;
    const bool report = std::holds_alternative<protocol::AlarmChange>(e) ||
                        std::holds_alternative<protocol::ReportReceived>(e);
    if (!report || !listening_) return;
    const auto line = protocol::PaneText(e);
    if (!line) return;
    if (opt_.json)
      std::printf("{\"line\": %s}\n", JsonString(*line).c_str());
    else
      std::printf("%s\n", line->c_str());
    std::fflush(stdout);
  }

  int Listen() {
    if (!EnsureList()) return Fail(kNoAnswer, "the parameter list did not complete");
    form_.Alarm_ACK.SetChecked(!opt_.noAck);
    // A list from a model table has not opened the port yet.
    if (!link_.OpenPort(9600, 50, 6000)) return Fail(kNoAnswer, "cannot open " + form_.ComPort.Text());
    link_.StartReceiver(LinkFrames);
    listening_ = true;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return Fail(kNoAnswer, "no pipe for signals");
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // An end of 0 means no time limit, so "--seconds 5" ends about 5000 ms after this point.
    const long long end = opt_.seconds > 0 ? platform::MonotonicMs() + opt_.seconds * 1000LL : 0;
    while (!g_interrupted) {
      const long long left = end == 0 ? -1 : end - platform::MonotonicMs();
      if (end != 0 && left <= 0) break;
      // Sleeps until a signal writes to the pipe or the time runs out. The timeout is capped so
      // the cast to int stays in range, and the loop checks the clock again after each wake.
      pollfd p{g_signalPipe[0], POLLIN, 0};
      ::poll(&p, 1, left < 0 ? -1 : static_cast<int>(std::min(left, 1000000LL)));
    }
    listening_ = false;
    return kOk;
  }

  Options opt_;
  platform::DataFolders folders_;
  CliPrompts prompts_;
  ui::MainForm form_;
  // These are declared in construction order: link_ and repeater_ take references to the members
  // above them.
  protocol::Link link_{form_};
  protocol::Repeater repeater_{form_, link_};
  std::unique_ptr<console::Console> con_;
  std::unique_ptr<sim::RepeaterSim> board_;
  std::thread ticker_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> listening_{false};
  std::atomic<bool> stationRead_{false};
  std::atomic<bool> setRefused_{false};
};

}  // namespace

// Anything starting with "--" that is not known is refused. --seconds and --no-ack count only
// after the word listen. The first other word is the command, and the rest are its arguments.
int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--port") ok = value(&o.port);
    else if (a == "--demo") o.demo = true;
    else if (a == "--station") ok = value(&o.station);
    else if (a == "--equipment") ok = value(&o.equipment);
    else if (a == "--model") ok = value(&o.model);
    else if (a == "--cdma") o.cdma = true;
    else if (a == "--fast") o.fast = true;
    else if (a == "--demo-alarms") {
      std::string s;
      // A leading digit is required, then atoi reads the leading digits, so "6x" gives 6.
      ok = value(&s) && !s.empty() && std::isdigit(static_cast<unsigned char>(s[0]));
      o.demoAlarms = std::atoi(s.c_str());
    }
    else if (a == "--json") o.json = true;
    else if (a == "--yes") o.yes = true;
    else if (a == "--help" || a == "-h") {
      std::printf("%s", kUsage);
      return kOk;
    } else if (a == "--version") {
      std::printf("omtctl %s\n", OMT_VERSION);
      return kOk;
    } else if (!o.command.empty() && o.command == "listen" && a == "--seconds") {
      std::string s;
      ok = value(&s);
      // atoi gives 0 for text without digits, and the check that follows refuses 0.
      o.seconds = std::atoi(s.c_str());
      ok = ok && o.seconds > 0;
    } else if (!o.command.empty() && o.command == "listen" && a == "--no-ack") {
      o.noAck = true;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      ok = false;
    } else if (o.command.empty()) {
      o.command = a;
    } else {
      o.args.push_back(a);
    }
    if (!ok) {
      std::fprintf(stderr, "omtctl: bad option %s\n%s", a.c_str(), kUsage);
      return kUsageError;
    }
  }
  if (o.command.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return kUsageError;
  }
  if (!o.port.empty() && o.demo) {
    std::fprintf(stderr, "omtctl: --port and --demo exclude each other\n");
    return kUsageError;
  }
  // The data folders are required before any command runs, ports included.
  platform::DataFolders folders = platform::DefaultDataFolders();
  if (!folders.Found()) {
    std::fprintf(stderr, "omtctl: %s\n", platform::NoDataFolderText(folders).c_str());
    return kNoAnswer;
  }
  Cli cli(std::move(o), std::move(folders));
  return cli.Run();
}
