/*
 * Runs one omtctl command against a repeater without the window: it builds a console Core around a
 * headless form and drives it the way the window would. Commands register themselves through
 * static CommandRegistration objects into a registry kept in rank order, which FindCommand and
 * Usage read. Run checks the log path, builds the core, subscribes OnEvent to link events, and
 * starts a 20 ms ticker thread that stands in for the window's timer. It then runs Setup,
 * StartModem when over SMS, and the command, and afterwards stops the ticker, core, modem, log and
 * demo board. Commands use EnsureList, Query, Settle and Print to load the parameter list, query
 * rows page by page and wait for their answer counts to move.
 */
#include "app/omtctl/cli.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <variant>

#include "app/demo_board.h"
#include "app/omtctl/output.h"
#include "console/grid_rules.h"
#include "console/pane_view.h"
#include "console/requests.h"
#include "console/texts.h"
#include "definitions/para_list.h"
#include "modem/codec/sms_text.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/regular_file.h"
#include "platform/serial_port.h"
#include "protocol/values.h"
#include "vocabulary/hex.h"

namespace omt::ctl {
namespace {

// Message boxes become lines on standard error; questions take --yes as their answer.
class CliPrompts : public ui::Prompts {
 public:
  explicit CliPrompts(bool yes) : yes_(yes) {}
  // An Ok-only box is always answered Ok; OkCancel gets Ok with --yes, else Cancel; any other
  // button set gets Yes or No the same way. The icon is ignored.
  ui::Answer Ask(const std::string& text, const std::string& title, ui::Buttons buttons, ui::Icon) override {
    std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
    if (buttons == ui::Buttons::Ok) return ui::Answer::Ok;
    if (buttons == ui::Buttons::OkCancel) return yes_ ? ui::Answer::Ok : ui::Answer::Cancel;
    return yes_ ? ui::Answer::Yes : ui::Answer::No;
  }
  // No file dialog exists in a script, so any caller asking for a file gets no path.
  std::optional<std::string> OpenFile(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }

 private:
  bool yes_;
};

// A function-local static is built on first use, so a CommandRegistration in another file can
// insert into it during static initialisation whatever the order in which files initialise.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

// This heads both the full usage text and each single command's usage.
const char kSynopsis[] =
    "usage: omtctl [--port DEV | --demo] [--sms PHONE] [--station HEX8] [--equipment N] [--cdma]\n"
    "              [--model NN] [--fast] [--json] [--yes] [--log FILE] [--quiet] [--verbose]\n"
    "              COMMAND [ARGS]\n"
    "       omtctl [COMMAND] --help | --version\n";

// Asks about the device's group only of someone outside it: inside it, the mode is the reason.
std::string GroupHint(const std::string& path) {
  struct stat st {};
  // When the device cannot be stat'ed there is nothing to suggest, so no hint is given.
  if (::stat(path.c_str(), &st) != 0) return "";
  if (st.st_gid == ::getegid()) return "";
  // getgroups(0, nullptr) returns the count of supplementary groups; std::max turns an error (-1)
  // into an empty list.
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  if (!groups.empty())
    groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) return "";
  // getgrgid may find no name; then the number is used, e.g. gid 20 with no entry gives " (are you
  // in the 20 group?)".
  const group* g = ::getgrgid(st.st_gid);
  return " (are you in the " + (g ? std::string(g->gr_name) : std::to_string(st.st_gid)) + " group?)";
}

}  // namespace

// upper_bound by rank inserts after any equal rank, so the registry stays sorted and ties keep
// registration order; clock (74) is listed before runtime (76).
CommandRegistration::CommandRegistration(const Command& c) {
  auto& r = Registry();
  r.insert(std::upper_bound(r.begin(), r.end(), c, [](const Command& a, const Command& b) { return a.rank < b.rank; }),
           c);
}

// Exact match on the name; null for an unknown name, which Run turns into a usage error.
const Command* FindCommand(const std::string& name) {
  for (const Command& c : Registry())
    if (name == c.name) return &c;
  return nullptr;
}

// The synopsis, then each command's usage line in rank order, then the notes on options and exit
// status.
std::string Usage() {
  std::string u = kSynopsis;
  for (const Command& c : Registry()) u += c.usage;
  u += "--demo runs against a simulated repeater inside the program; --demo-alarms SECONDS sets how\n"
       "often its alarms come and go (default 6 while listening, never otherwise).\n"
       "--log FILE appends every message line (as standard error shows them) to FILE with the date\n"
       "and a millisecond time stamp.\n"
       "--sms PHONE sends the packets as short messages to PHONE through the GSM modem on the port\n"
       "(with --demo, a simulated modem in front of the simulated repeater); the modem's lines go to\n"
       "standard error. list, get, set and listen go that way; station cannot.\n"
       "Numbers are decimal digits only; --port may be given more than once only for flash.\n"
       "--port takes a device, tcp://HOST:PORT (a serial server's raw port) or rfc2217://HOST:PORT\n"
       "(a serial server with telnet port control, which also sets the line rate).\n"
       "--fast sends each packet as soon as the previous one has been answered (or its time-out\n"
       "passed) instead of after a fixed pause of one second.\n"
       "The data files are read from the working directory when it holds them, else from beside the\n"
       "program, else from the installed data folder.\n"
       "--quiet keeps the frames and message lines off standard error (a failure still prints its\n"
       "line, and --log still gets them); --verbose adds how long each answer and the run took.\n"
       "Colour (failures red, refused rows yellow) only on a terminal, never with NO_COLOR set.\n"
       "Exit status: 0 done, 1 the port could not be opened, the device did not answer or refused,\n"
       "2 a usage error or a refused value (nothing sent); diff has its own.\n";
  return u;
}

std::string CommandUsage(const Command& c) { return kSynopsis + std::string(c.usage); }

// Takes an optional 0x or 0X prefix and then one to four hex digits: "0x01A" gives 26. "0x" alone
// is not stripped, fails the digit test and gives nothing, as does "12345".
std::optional<uint16_t> ParseId(const std::string& s) {
  std::string_view t = s;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
  if (t.empty() || t.size() > 4 || !AllHexDigits(t)) return std::nullopt;
  return static_cast<uint16_t>(LeadingHexValue(t));
}

Cli::Cli(Options o, platform::DataFolders folders)
    : opt_(std::move(o)), folders_(std::move(folders)), prompts_(std::make_unique<CliPrompts>(opt_.yes)) {}

// The window's settings file, read but never written: a script does not change the operator's set-up.
console::SettingsPaths Cli::SettingsBesideTheWindow() {
  // The window's program, "omt", is looked for in the same folder as this one; only its read path
  // is taken.
  const std::string self = platform::SelfPath("./omtctl");
  const std::string window = std::filesystem::path(self).parent_path() / "omt";
  return {platform::SettingsLocationOf(window).readPath, ""};
}

int Cli::Run() {
  // Start time for the "took" line that --verbose prints at the end.
  const long long started = platform::MonotonicMs();
  // A log path naming a directory or device is refused before any set-up, as a usage error.
  if (platform::ExistsButNotRegular(opt_.log)) return Fail(kUsageError, opt_.log + ": not a regular file");
  // Set before the core is built, so every message box from then on goes to CliPrompts.
  form_.prompts = prompts_.get();
  std::error_code cwdError;
  // The error_code form does not throw; when the working directory cannot be read the path is
  // empty.
  const std::string cwd = std::filesystem::current_path(cwdError).string();
  core_ = std::make_unique<console::Core>(form_, console::Folders{folders_.data, folders_.work, cwd},
                                          SettingsBesideTheWindow());
  // Subscribed before Start so the events of starting up also reach the pane lines and timing.
  core_->link.Events().Subscribe([this](const protocol::Event& e) { OnEvent(e); });
  if (!opt_.log.empty()) {
    records::SessionLogOptions log;
    log.file = opt_.log;
    core_->recorder.StartLog(std::move(log));
  }
  // A script starts from the command line, not from the window's last state.
  core_->console.SetRememberSession(false);
  // Nothing has been started yet that would need stopping, so this returns at once.
  if (!core_->Start()) return kNoAnswer;
  if (opt_.fast) core_->link.SetFastRead(true);
  // The console's timer is ticked every 20 ms on this thread until stop_ is set.
  ticker_ = std::thread([this] {
    while (!stop_) {
      platform::SleepMs(20);
      core_->console.STimerTimer();
    }
  });
  const Command* command = FindCommand(opt_.command);
  // Setup, the modem and the command each run only when the step before returned kOk; the first
  // failure's code is the exit status.
  int rc = Setup(command);
  if (rc == kOk && OverSms()) rc = StartModem();
  if (rc == kOk) rc = command ? command->run(*this) : ctl::UsageError("unknown command \"" + opt_.command + "\"");
  {
    // The last request was left waiting when the command ended.
    std::lock_guard lock(timingMu_);
    // sentAt_ is shared with TimeExchange, which runs on events, hence the lock.
    if (sentAt_ >= 0) Timing("no answer in " + Seconds(platform::MonotonicMs() - sentAt_, 3) + " s");
    sentAt_ = -1;
  }
  // The ticker is stopped and joined before Shutdown so STimerTimer never runs on a core being
  // shut down.
  stop_ = true;
  ticker_.join();
  core_->Shutdown();
  if (modem_) modem_->Stop();
  core_->recorder.StopLog();  // every line written before the program ends
  if (board_) board_->Stop();
  Timing("took " + Seconds(platform::MonotonicMs() - started) + " s");
  return rc;
}

int Cli::Fail(int code, const std::string& why) {
  Failure(why);
  return code;
}

int Cli::UsageError(const std::string& why) { return ctl::UsageError(why, opt_.command); }

// Over SMS the peer is the phone number and the modem's port, as failure lines name it.
std::string Cli::Peer() {
  const std::string port = core_->link.PortName();
  return OverSms() ? opt_.sms + " through the modem on " + port : port;
}

// E::None gives an empty string, which tells callers to use their own message instead.
std::string Cli::OpenFailure() {
  using E = platform::SerialPort::OpenError;
  const E error = core_->link.LastOpenError();
  const std::string port = core_->link.PortName();
  switch (error) {
    case E::None: return "";
    case E::NotFound: return "cannot open " + port + ": no such device";
    case E::Busy: return "cannot open " + port + ": busy, another program holds it";
    // Only a refused permission gets the group hint, worked out from the device's path.
    case E::NoAccess: return "cannot open " + port + ": permission denied" + GroupHint(core_->link.PortPathOf(port));
    default: break;
  }
  return "cannot open " + port + ": " + platform::SerialPort::OpenErrorText(error);
}

// setRefusedCode is the last code OnEvent recorded from a SetRefused event.
int Cli::RefusedSet() {
  return Fail(kNoAnswer,
              "the repeater on " + Peer() + " refused the set (code " + std::to_string(setRefusedCode) + ")");
}

// A port that never opened explains the missing answer better than the command's own text, so that
// wins.
int Cli::DeviceFailure(int code, const std::string& what) {
  const std::string open = OpenFailure();
  return Fail(code, open.empty() ? what : open);
}

int Cli::Setup(const Command* command) {
  auto& link = core_->link;
  if (OverSms()) {
    // A command that cannot go over SMS is refused before anything is opened; an unknown command
    // passes here and fails in Run.
    if (command && !command->overSms)
      return ctl::UsageError(std::string(command->name) + " does not go through the SMS link");
    if (!modem::DialableNumber(opt_.sms))
      return ctl::UsageError("--sms wants a phone number (digits, a '+' in front), not \"" + opt_.sms + "\"");
  }
  // Item 1 of the GSM-or-CDMA choice selects CDMA.
  if (opt_.cdma) form_.rdg_GSMorCDMA.SetItemIndex(1);
  // Chosen before a model's table loads: choosing the link empties the pages.
  if (OverSms()) {
    form_.Modem_Lnk.SetChecked(true);
    form_.Eq_Phone.SetText(opt_.sms);
  }
  if (opt_.demo) {
    std::string error;
    // --demo-alarms wins, else the command's default, else 0 (no alarms) for an unknown command.
    int alarms = opt_.demoAlarms >= 0 ? opt_.demoAlarms : command ? command->demoAlarmsSeconds : 0;
    // A message and its acknowledgement take their ten seconds: alarms come less often.
    if (OverSms() && opt_.demoAlarms < 0 && alarms > 0) alarms = std::max(alarms, 30);
    // The menu file follows --cdma; the alarm period is passed in milliseconds.
    board_ = app::StartDemoBoard(folders_.data, opt_.cdma ? "EC_menu.txt" : "EG_menu.txt", alarms * 1000, &error);
    if (!board_) return Fail(kNoAnswer, "demo board: " + error);
    app::OfferDemoBoard(form_, link, *board_);
    if (OverSms()) {
      // The simulated modem stands in front of the board: its port is the one to open.
      modem_ = app::StartDemoModem(*board_, 2000);
      if (!modem_) return Fail(kNoAnswer, "demo modem: cannot create a pseudo-terminal");
      app::OfferDemoModem(form_, link, *modem_);
      offered_ = {modem_->PortPath()};
    }
  }
  // A single --port replaces any offered demo port; with several ports offered_ is left as it was.
  if (opt_.ports.size() == 1) offered_ = {opt_.ports[0]};
  // The port the console opens is the one offered first.
  if (!offered_.empty()) {
    form_.ComPort.SetItems(offered_);
    form_.ComPort.SetItemIndex(0);
  }
  // The station and equipment numbers go into each request (Target), not into the fields.
  if (!opt_.station.empty() && !console::IsEightHexDigits(opt_.station))
    return ctl::UsageError("--station wants eight hexadecimal digits, not \"" + opt_.station + "\"");
  if (!opt_.model.empty()) {
    const auto item = defs::ModelItemOfCode(opt_.model);
    if (!item) {
      std::string offered;
      for (auto i : defs::ModelItems()) offered += "\n  " + std::string(i);
      return Fail(kUsageError, "no model " + opt_.model + "; the models are:" + offered);
    }
    // Both a failed load and a table with no parameters count as not loaded.
    if (!core_->console.ChooseModel(*item) || core_->repeater.ListCount() == 0)
      return Fail(kNoAnswer, "the model's table did not load");
  }
  if (!opt_.equipment.empty() && !console::EquipmentNumberOk(opt_.equipment))
    return ctl::UsageError("--equipment wants a number from 0 to 255, not \"" + opt_.equipment + "\"");
  // With no command found a port is still required, so a missing port is reported first.
  if (Ports().empty() && (!command || command->needsPort))
    return Fail(kNoAnswer, "no serial port: give one with --port DEV, or try --demo");
  return kOk;
}

// "On" with the SMS link chosen: the modem is set up before any packet is queued.
int Cli::StartModem() {
  // Item 0 of the state choice turns the link on, which starts the modem's set-up.
  form_.ComState.SetItemIndex(0);
  auto& con = core_->console;
  // Set-up takes a few seconds on a modem that answers, about ten on one that does not.
  const long long end = platform::MonotonicMs() + 60000;
  while (con.ModemLinkActive() && !con.ModemLinkReady() && platform::MonotonicMs() < end) platform::SleepMs(20);
  if (!con.ModemLinkReady())
    return DeviceFailure(kNoAnswer, "the modem on " + core_->link.PortName() + " was not set up");
  return kOk;
}

void Cli::OnEvent(const protocol::Event& e) {
  // The pane's lines, worded from the events as the window's pane words them.
  if (auto* t = std::get_if<protocol::Traffic>(&e))
    Chatter(t->line);
  else if (const auto line = console::PaneLine(e))
    Chatter(*line);
  // Sticky: once any StationRead carries numbers, stationRead stays true.
  if (auto* s = std::get_if<protocol::StationRead>(&e)) stationRead = stationRead || s->numbers;
  if (auto* r = std::get_if<protocol::SetRefused>(&e)) {
    setRefusedCode = r->code;
    setRefused = true;
  }
  if (auto* t = std::get_if<protocol::Traffic>(&e)) TimeExchange(*t);
  const bool report =
      std::holds_alternative<protocol::AlarmChange>(e) || std::holds_alternative<protocol::ReportReceived>(e);
  // Alarm changes and reports go to standard output only while a command is listening; other
  // events end here.
  if (!report || !listening) return;
  const auto line = console::PaneLine(e);
  if (!line) return;
  if (opt_.json)
    std::printf("{\"line\": %s}\n", JsonString(*line).c_str());
  else
    std::printf("%s\n", line->c_str());
  // Flushed per line so a pipe or a script reading the output sees each report at once.
  std::fflush(stdout);
}

void Cli::TimeExchange(const protocol::Traffic& t) {
  // Timing is kept only with --verbose; plain pane lines are neither a send nor an answer.
  if (!opt_.verbose || t.kind == TrafficKind::Plain) return;
  const long long now = platform::MonotonicMs();
  std::lock_guard lock(timingMu_);
  // A new send while one is still waiting reports the earlier one as unanswered, then times the
  // new one.
  if (t.kind == TrafficKind::Sent) {
    if (sentAt_ >= 0) Timing("no answer in " + Seconds(now - sentAt_, 3) + " s");
    sentAt_ = now;
  } else if (sentAt_ >= 0) {
    // Example: sent at 1000 ms and answered at 1350 ms reports 350 ms, and clears the wait.
    Timing("answer in " + Seconds(now - sentAt_, 3) + " s");
    sentAt_ = -1;
  }
}

bool Cli::EnsureList() {
  auto& repeater = core_->repeater;
  // A list already loaded whole is not asked for again.
  if (repeater.ListCount() > 0 && repeater.ListWhole()) return true;
  protocol::ListRequest request;
  request.target = Target();
  request.kind = protocol::ListKind::ListOnly;
  const auto r = repeater.RunList(std::move(request));
  // No result means the work could not start because another was running.
  if (!r) {
    listWhy_ = "another piece of work is running";
    return false;
  }
  // listWhy_ doubles as the result: empty means the whole list arrived.
  listWhy_ = r->whole() ? std::string() : console::Text(r->Why());
  if (!r->whole() && r->kind == protocol::ListResult::Kind::Incomplete)
    listWhy_ = (r->pagesArrived == 0 ? "no answer from " : "") + Peer() + ": " + listWhy_;
  // A whole list with no rows still counts as a failure.
  if (r->whole() && repeater.ListCount() == 0) listWhy_ = "the repeater listed no parameters";
  return listWhy_.empty();
}

std::string Cli::OnRunner(const std::function<std::string()>& read) {
  std::string why;
  auto& workers = core_->link.Workers();
  // read runs on the List worker and writes why by reference; Wait keeps why alive until it has
  // finished.
  if (!workers.Start(protocol::WorkerKind::List, [&] { why = read(); })) return "another piece of work is running";
  workers.Wait();
  return why;
}

protocol::RepeaterRequest Cli::Target() {
  // What the options do not say, the console's set-up (the settings read at start) does.
  auto t = console::TargetForWork(form_, core_->link);
  // A model's default equipment number gives way to --equipment, as it did in the field.
  if (!opt_.station.empty()) t.station = static_cast<uint32_t>(LeadingHexValue(opt_.station));
  // Setup has already checked the station's eight hex digits and the equipment's 0 to 255 range,
  // so these conversions cannot fail.
  if (!opt_.equipment.empty()) t.equipment = static_cast<uint8_t>(std::stoul(opt_.equipment));
  if (OverSms()) {
    // Over SMS each request goes to the modem link with the phone number.
    t.link = protocol::LinkKind::Modem;
    t.phone = opt_.sms;
  }
  return t;
}

std::vector<std::string> Cli::Ports() const {
  // Ports already chosen in Setup win over the ports the link finds.
  if (!offered_.empty()) return offered_;
  auto names = core_->link.ListPorts();
  if (opt_.demo) {
    // The demo board comes first, as the window offers it.
    std::erase(names, std::string(app::kDemoBoardPort));
    names.insert(names.begin(), app::kDemoBoardPort);
  }
  return names;
}

// then is appended to whichever reason wins: the open failure, then listWhy_, then a general line.
int Cli::ListFailure(int code, const std::string& then) {
  const std::string open = OpenFailure();
  const std::string why = listWhy_.empty() ? std::string("the parameter list did not complete") : listWhy_;
  return Fail(code, (open.empty() ? why : open) + then);
}

std::optional<Cli::Row> Cli::RowOfId(uint16_t id) {
  auto& repeater = core_->repeater;
  int index = repeater.ListIndexOf(id);
  if (index < 0) return std::nullopt;
  // An id can be in the list and still have no page position; such an id gives no row.
  auto where = repeater.RowOf(static_cast<size_t>(index));
  if (!where) return std::nullopt;
  return Row{where->first, where->second, static_cast<size_t>(index)};
}

std::vector<Cli::Row> Cli::AllRows() {
  std::vector<Row> rows;
  for (size_t i = 0, n = core_->repeater.ListCount(); i < n; ++i)
    if (auto w = core_->repeater.RowOf(i)) rows.push_back({w->first, w->second, i});
  return rows;
}

void Cli::Print(const std::vector<Row>& rows) {
  // One snapshot serves every row, so the printed values are consistent with each other.
  const auto state = core_->repeater.Snapshot();
  if (opt_.json) std::printf("[");
  bool first = true;
  for (const Row& r : rows) {
    const protocol::ParamState none;
    // An index past the snapshot prints an empty state rather than reading out of range.
    const auto& p = r.index < state.params.size() ? state.params[r.index] : none;
    char idText[8];
    // Eight bytes hold "0x", four digits and the end: id 26 prints as "0x001a".
    std::snprintf(idText, sizeof idText, "0x%.4x", p.id);
    const std::string id = idText, name = p.name, value = p.shown, unit = p.unit, memo = p.result;
    const std::string grid(GridName(r.page));
    if (opt_.json) {
      // Each row after the first is preceded by a comma, giving a JSON array; no rows print as
      // "[]".
      std::printf("%s\n  {\"id\": %s, \"grid\": %s, \"name\": %s, \"value\": %s, \"unit\": %s, \"memo\": %s}",
                  first ? "" : ",", JsonString(id).c_str(), JsonString(grid).c_str(), JsonString(name).c_str(),
                  JsonString(value).c_str(), JsonString(unit).c_str(), JsonString(memo).c_str());
    } else {
      // A row the device refused (its memo is neither empty nor success) stands out.
      const bool refused = !memo.empty() && memo != protocol::StatusText(0);
      DataLine(id + "\t" + grid + "\t" + name + "\t" + value + "\t" + unit + "\t" + memo, refused);
    }
    first = false;
  }
  if (opt_.json) std::printf("%s]\n", rows.empty() ? "" : "\n");
}

// Per-row answer counts, taken before and after a query to see which rows were answered.
std::vector<unsigned> Cli::Answers(const std::vector<Row>& rows) {
  std::vector<unsigned> n;
  for (const Row& r : rows) n.push_back(core_->repeater.AnswerCount(r.index));
  return n;
}

// A row counts as answered once its count differs from before; all rows must have moved.
bool Cli::Settle(const std::vector<Row>& rows, const std::vector<unsigned>& before) {
  auto answered = [&] {
    auto now = Answers(rows);
    for (size_t i = 0; i < rows.size(); ++i)
      if (now[i] == before[i]) return false;
    return true;
  };
  // First waits up to 150 × 20 ms, about three seconds.
  for (int i = 0; i < 150 && !answered(); ++i) platform::SleepMs(20);
  if (OverSms()) {
    // Each packet waits its turn in the send slots, then travels as a message and its answer
    // comes back as one: give the last one the time a network takes.
    auto& link = core_->link;
    long long end = platform::MonotonicMs() + kSmsAnswerMs;
    while (!answered() && platform::MonotonicMs() < end && core_->console.ModemLinkActive()) {
      // While packets still hold send slots the deadline keeps moving out, so only the last one
      // gets the fixed wait.
      if (link.SmsSlots().MarkedCount() > 0) end = platform::MonotonicMs() + kSmsAnswerMs;
      platform::SleepMs(50);
    }
  }
  return answered();
}

std::vector<bool> Cli::Query(const std::vector<Row>& rows) {
  const auto state = core_->repeater.Snapshot();
  // One query per grid page, so the rows go out as one request per page.
  std::vector<protocol::QueryRequest> pages(kGridCount);
  for (const auto& r : rows)
    if (r.index < state.params.size())
      pages[static_cast<size_t>(GridIndex(r.page))].ids.push_back(state.params[r.index].id);
  // Counts are taken before sending so an answer that comes back at once is still seen as new.
  const auto before = Answers(rows);
  for (Grid p : kGrids) {
    auto& q = pages[static_cast<size_t>(GridIndex(p))];
    if (q.ids.empty()) continue;
    q.target = Target();
    q.page = p;
    core_->repeater.RunQuery(std::move(q));
  }
  Settle(rows, before);
  const auto after = Answers(rows);
  std::vector<bool> answered;
  // True where the row's answer count changed, in the order the rows were given.
  for (size_t i = 0; i < rows.size(); ++i) answered.push_back(after[i] != before[i]);
  return answered;
}

}  // namespace omt::ctl
