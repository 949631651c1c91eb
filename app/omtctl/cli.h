#pragma once
// omtctl: the terminal's console without a window, for scripts, factory lines and tests. Results
// go to standard output, message-pane lines to standard error. Each command lives in a file of its
// own and registers itself; this is what they share.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/core.h"
#include "console/model/main_form.h"
#include "platform/data_folder.h"
#include "platform/text.h"
#include "protocol/events.h"
#include "protocol/request.h"
#include "simulator/modem_device.h"
#include "simulator/repeater_sim.h"
#include "vocabulary/grids.h"

namespace omt::ctl {

enum Exit { kOk = 0, kNoAnswer = 1, kUsageError = 2 };

// How long an answer may take over the SMS link once the last packet has left its slot.
constexpr int kSmsAnswerMs = 40000;

struct Options {
  std::vector<std::string> ports;  // every --port given; more than one only for flash
  bool demo = false;
  std::string station, equipment, model;
  std::string sms;  // the repeater's phone number: packets go as short messages through the modem
  bool cdma = false, json = false, yes = false, fast = false;
  bool quiet = false, verbose = false;
  int demoAlarms = -1;
  std::string log;  // every message-pane line also goes to this file, stamped
  std::string command;
  std::vector<std::string> args;
  // Options of the command's own ("--seconds" of listen), as its option hook took them.
  std::map<std::string, std::string> own;
};

class Cli;

// One command: its name, its lines of the usage text and their place there, and what it does.
struct Command {
  const char* name;
  const char* usage;  // whole lines, each ending in a line feed
  int rank;
  int (*run)(Cli& cli);
  // Takes an option of the command's own (after the command word); false when `arg` is none
  // of its own. *bad is set when it is, but its value is not good.
  bool (*option)(Options& o, const std::string& arg, const std::function<bool(std::string*)>& value,
                 bool* bad) = nullptr;
  bool needsPort = true;      // a port (or the demo) must be there before it runs
  int demoAlarmsSeconds = 0;  // the demo board's alarm period unless --demo-alarms says otherwise
  bool overSms = false;       // runs through the modem with --sms
};

// Each command's file holds one, at namespace scope.
struct CommandRegistration {
  explicit CommandRegistration(const Command& c);
};
const Command* FindCommand(const std::string& name);
std::string Usage();
// The shared options' lines and the command's own.
std::string CommandUsage(const Command& c);

using platform::JsonString;
// "0x0101" or "0101": a parameter ID of up to four hexadecimal digits.
std::optional<uint16_t> ParseId(const std::string& s);

class Cli {
 public:
  Cli(Options o, platform::DataFolders folders);
  int Run();

  const Options& opt() const { return opt_; }
  ui::MainForm& form() { return form_; }
  console::Core& core() { return *core_; }
  int Fail(int code, const std::string& why);
  // A mistake in the command's arguments: the line and a pointer to the command's help; 2.
  int UsageError(const std::string& why);
  // The port as the messages name it: the modem's with the phone number over SMS.
  std::string Peer();
  // Why the port could not be opened, with its name; empty when the last open succeeded.
  std::string OpenFailure();
  // The device failed to do `what`: the port's own failure when it did not open, else `what`
  // said of the peer ("no answer from PORT"). Returns `code`.
  int DeviceFailure(int code, const std::string& what);
  // The repeater refused a set as a whole: the port and the device's code; 1.
  int RefusedSet();

  // Parameter rows as the grids hold them.
  struct Row {
    Grid page;
    int row;
    size_t index;
  };
  // The list is fetched unless a whole one is held (a model table fills it without the
  // repeater). False when there is no whole list: then nothing may act on the rows.
  bool EnsureList();
  // Tells why EnsureList failed; returns `code` (1, the line failed, for every command but diff).
  int ListFailure(int code = kNoAnswer, const std::string& then = "");
  std::optional<Row> RowOfId(uint16_t id);
  std::vector<Row> AllRows();
  void Print(const std::vector<Row>& rows);
  // Replies are decoded on the receive thread after the worker's last pause; give stragglers a
  // moment, and stop early once every row has had an answer since `before`.
  std::vector<unsigned> Answers(const std::vector<Row>& rows);
  bool Settle(const std::vector<Row>& rows, const std::vector<unsigned>& before);
  // Ticks exactly `rows`, queries their pages and waits for the answers; per row, whether it
  // answered.
  std::vector<bool> Query(const std::vector<Row>& rows);
  bool OverSms() const { return !opt_.sms.empty(); }
  // Runs `read` (a reading of every value) as the link's worker and waits for it; its answer, or
  // why it could not start.
  std::string OnRunner(const std::function<std::string()>& read);
  // The unit and options the command's requests go to.
  protocol::RepeaterRequest Target();
  // The ports this run offers: the one given, the demo's, or the system's list.
  std::vector<std::string> Ports() const;

  // What the core told while a command ran.
  std::atomic<bool> stationRead{false};
  std::atomic<bool> setRefused{false};
  std::atomic<int> setRefusedCode{0};  // the device's code for the refusal
  // Reports, alarms and recoveries go to standard output while this is set.
  std::atomic<bool> listening{false};

 private:
  int Setup(const Command* command);
  int StartModem();
  void OnEvent(const protocol::Event& e);
  // --verbose: the time from each request to its answer.
  void TimeExchange(const protocol::Traffic& t);
  static console::SettingsPaths SettingsBesideTheWindow();

  Options opt_;
  platform::DataFolders folders_;
  std::unique_ptr<ui::Prompts> prompts_;
  ui::MainForm form_;
  std::unique_ptr<console::Core> core_;
  std::unique_ptr<sim::RepeaterSim> board_;
  std::unique_ptr<sim::ModemSimLine> modem_;
  std::thread ticker_;
  std::atomic<bool> stop_{false};
  std::string listWhy_;
  std::vector<std::string> offered_;  // what --port or the demo modem put in the port list
  std::mutex timingMu_;
  long long sentAt_ = -1;  // under timingMu_: when the request waiting for its answer left
};

}  // namespace omt::ctl
