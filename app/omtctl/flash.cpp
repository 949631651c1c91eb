// omtctl flash: the firmware page's download without the window, on one board or, for factory
// lines, on several at once (one worker and one serial number per port).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/omtctl/cli.h"
#include "app/omtctl/number.h"
#include "app/omtctl/output.h"
#include "console/texts.h"
#include "loader/arm_download.h"
#include "loader/arm_page.h"
#include "loader/board_download.h"
#include "platform/serial_port.h"
#include "protocol/link.h"

namespace omt::ctl {
namespace {

std::mutex g_err;  // lines of several boards on standard error, one at a time

void Err(const std::string& prefix, const std::string& line) {
  std::lock_guard lock(g_err);
  std::fprintf(stderr, "%s%s\n", prefix.c_str(), line.c_str());
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find('\n', pos);
    if (end == std::string::npos) end = list.size();
    out.push_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

bool Digits(const std::string& s, size_t n) {
  return s.size() == n &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

struct NumericField {
  const char* name;
  long long lowest, highest;
};
constexpr NumericField kNumericFields[] = {
    {"ledt_FactoryID", 0, 255}, {"ledt_ULGain", 0, 120}, {"ledt_DLGain", 0, 120}, {"ledt_OpCmps", -7, 2}};

// Fields the download uses only while a check box is on (or, for the serial number's parts, while
// the old data is not read back in their place).
struct GatedField {
  const char* name;
  const char* gate;  // the check box; "RdOldData" gates the other way: these are used when it is off
};
constexpr GatedField kGatedFields[] = {
    {"ledt_FactoryID", "CheckBox1"}, {"ledt_ULGain", "CheckBox4"},  {"ledt_DLGain", "CheckBox4"},
    {"RepairPhone1", "CheckBox2"},   {"RepairPhone2", "CheckBox3"}, {"PrdctStyle", "RdOldData"},
    {"PrdctSN_1", "RdOldData"},      {"PrdctSN_2", "RdOldData"},    {"PrdctSN_3", "RdOldData"}};

// Why a field given on the command line would not reach the image; nullopt when it would.
std::optional<std::string> UnusedField(ui::MainForm& f, const std::string& name) {
  for (const auto& g : kGatedFields) {
    if (name != g.name) continue;
    if (std::string_view(g.gate) == "RdOldData") {
      if (f.RdOldData.Checked()) return name + " is not used with --read-old: the board's own values are kept";
      return std::nullopt;
    }
    ui::CheckBox* boxes[] = {&f.CheckBox1, &f.CheckBox2, &f.CheckBox3, &f.CheckBox4};
    for (ui::CheckBox* b : boxes)
      if (b->Name() == g.gate && !b->Checked())
        return name + " is not used while " + g.gate + " is off (add --field " + g.gate + "=1)";
  }
  return std::nullopt;
}

// Puts VALUE into the page's control NAME as the operator would, leaving the field as the window
// does; the reason when the page would not keep it.
std::optional<std::string> SetField(ui::MainForm& f, const std::string& name, const std::string& value) {
  ui::Edit* edits[] = {&f.nNewST,      &f.RepPhone,    &f.ValidPhone1,  &f.PrdctStyle,   &f.PrdctSN_1,
                       &f.PrdctSN_2,   &f.PrdctSN_3,   &f.RepairPhone1, &f.RepairPhone2, &f.ledt_FactoryID,
                       &f.ledt_ULGain, &f.ledt_DLGain, &f.ledt_OpCmps};
  ui::CheckBox* checks[] = {&f.Lght_Door, &f.NewLcd,    &f.Set_PrdctFlg, &f.CheckBox1,
                            &f.CheckBox2, &f.CheckBox3, &f.CheckBox4};
  for (ui::Edit* e : edits) {
    if (e->Name() != name) continue;
    if (e == &f.nNewST && !(value.size() == 8 && std::all_of(value.begin(), value.end(), [](char c) {
                              return std::isxdigit(static_cast<unsigned char>(c));
                            })))
      return "nNewST takes eight hexadecimal digits";
    if (e == &f.PrdctSN_2 && !Digits(value, 3)) return "PrdctSN_2 takes three digits";
    // The numeric fields hold one byte each: a value outside the field's range is refused, never
    // cut to its low byte.
    for (const auto& n : kNumericFields)
      if (name == n.name && !ReadNumber(value, n.lowest, n.highest))
        return name + " takes a whole number from " + std::to_string(n.lowest) + " to " + std::to_string(n.highest);
    e->SetText(value);
    e->Exit();
    if (!SameIgnoringCase(e->Text(), value)) return name + " does not take \"" + value + "\"";
    return std::nullopt;
  }
  for (ui::CheckBox* c : checks) {
    if (c->Name() != name) continue;
    if (value != "0" && value != "1") return name + " takes 0 or 1";
    c->SetChecked(value == "1");
    return std::nullopt;
  }
  if (name == "Bat_VolMax") {
    if (value.size() != 1 || value[0] < '0' || value[0] > '2') return "Bat_VolMax takes 0, 1 or 2";
    f.Bat_VolMax.SetItemIndex(value[0] - '0');
    return std::nullopt;
  }
  return "no field " + name;
}

// The go-ahead: --yes, or a "y" typed on a terminal; anything else declines.
bool GoAhead(bool yes, const std::string& prefix, const std::string& text) {
  if (yes) return true;
  std::lock_guard lock(g_err);
  if (!::isatty(0) || !::isatty(2)) {
    std::fprintf(stderr, "%s%s no (give --yes to go ahead)\n", prefix.c_str(), text.c_str());
    return false;
  }
  std::fprintf(stderr, "%s%s y/N ", prefix.c_str(), text.c_str());
  std::string answer;
  std::getline(std::cin, answer);
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// Where the last flagged block the chip receives ends: what the progress counts towards.
int BytesToWrite(const loader::FirmwareImage& image) {
  const size_t blocks = image.PartId() == loader::kSmallChipPartId ? loader::kBlockCount / 2 : loader::kBlockCount;
  for (size_t b = blocks; b > 0; --b)
    if (image.blockUsed[b - 1]) return static_cast<int>(b * loader::kBlockSize);
  return 0;
}

// The progress of one board: redrawn in place on a terminal, a line every tenth otherwise.
class Progress {
 public:
  Progress(std::string prefix, int total, bool inPlace)
      : prefix_(std::move(prefix)), total_(total), inPlace_(inPlace) {}
  void Show(int offset, int percent) {
    if (Output().quiet) return;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = s > 0 ? offset / s : 0;
    const double left = rate > 0 ? std::max(0, total_ - offset) / rate : 0;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s%3d%%  %d/%d bytes  %.0f bytes/s  %.0f s left", prefix_.c_str(), percent, offset,
                  total_, rate, left);
    std::lock_guard lock(g_err);
    if (inPlace_) {
      std::fprintf(stderr, "\r%s\033[K", buf);
      drawn_ = true;
    } else if (percent / 10 != lastTenth_) {
      lastTenth_ = percent / 10;
      std::fprintf(stderr, "%s\n", buf);
    }
  }
  // A line of text ends the line being redrawn first.
  void Break() {
    std::lock_guard lock(g_err);
    if (drawn_) std::fprintf(stderr, "\n");
    drawn_ = false;
  }

 private:
  std::string prefix_;
  int total_;
  bool inPlace_;
  bool drawn_ = false;
  int lastTenth_ = -1;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

std::string FailureText(const loader::DownloadOutcome& o) {
  switch (o.result) {
    case loader::DownloadResult::Done: return "ok";
    case loader::DownloadResult::PortNotOpened: return "port not opened";
    case loader::DownloadResult::ReadOldFailed: return "读旧参数错";
    case loader::DownloadResult::ConnectFailed: return console::Text(Msg::DownloadConnectFailed);
    case loader::DownloadResult::WrongPart: return console::Text(Msg::DownloadWrongPart);
    case loader::DownloadResult::Declined: return console::Text(Msg::DownloadCancelled);
    case loader::DownloadResult::Failed: break;
  }
  return console::Text(Msg::DownloadFailed);
}

// One board of a batch, on a link of its own: the same download path as a single board.
struct Board {
  std::string port;
  loader::DownloadPage page;
  std::unique_ptr<loader::FirmwareImage> image;
  loader::DownloadOutcome outcome;
  double seconds = 0;
  std::string serial;
};

void RunBoard(Board& b, const loader::BootConstants& constants, bool yes) {
  const std::string prefix = b.port + ": ";
  protocol::Link link;
  link.SetPortName(b.port);
  Progress progress(prefix, BytesToWrite(*b.image), false);
  // The link's pane lines (the port's failure among them) and the download's progress.
  const int sub = link.Events().Subscribe([&](const protocol::Event& e) {
    if (auto* p = std::get_if<protocol::DownloadProgress>(&e)) {
      if (p->work == protocol::WorkerKind::BoardDownload) progress.Show(p->offset, p->percent);
    } else if (auto* n = std::get_if<protocol::Notice>(&e)) {
      if (!Output().quiet) Err(prefix, console::Text(n->message));
    }
  });
  loader::DownloadHooks h;
  h.messageBox = [&](const Message& m) { Err(prefix, console::Text(m)); };
  h.ask = [&](const Message& text, const Message&) { return GoAhead(yes, prefix, console::Text(text)); };
  h.beep = [](int, int) {};
  const auto start = std::chrono::steady_clock::now();
  const bool ran = link.Workers().Run(protocol::WorkerKind::BoardDownload, [&] {
    b.outcome = loader::DownloadOverLink(link, *b.image, b.page, constants, std::move(h));
  });
  if (!ran) b.outcome.result = loader::DownloadResult::PortNotOpened;
  b.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  link.Events().Unsubscribe(sub);
  b.serial = platform::GbkToUtf8(b.image->ItemTextCut(param::SerialNumber));
}

int Batch(Cli& cli, const std::vector<std::string>& ports) {
  auto& console = cli.core().console;
  const loader::DownloadPage page = console.DownloadPageValues();
  const int first = std::atoi(page.PrdctSN_2.c_str());
  std::vector<Board> boards(ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    boards[i].port = ports[i];
    boards[i].page = page;
    // Consecutive numbers in port order.
    char sn[8];
    std::snprintf(sn, sizeof sn, "%.3d", static_cast<int>((first + i) % 1000));
    boards[i].page.PrdctSN_2 = sn;
    boards[i].image = std::make_unique<loader::FirmwareImage>(console.ArmImage());
  }
  std::vector<std::thread> workers;
  for (Board& b : boards)
    workers.emplace_back([&b, &console, &cli] { RunBoard(b, console.BootLoaderConstants(), cli.opt().yes); });
  for (auto& w : workers) w.join();

  int highest = -1;
  bool all = true;
  std::printf("port\tresult\tserial\tseconds\n");
  for (size_t i = 0; i < boards.size(); ++i) {
    const Board& b = boards[i];
    const bool ok = b.outcome.result == loader::DownloadResult::Done;
    all = all && ok;
    if (ok) highest = static_cast<int>(i);
    std::printf("%s\t%s\t%s\t%.1f\n", b.port.c_str(), FailureText(b.outcome).c_str(), ok ? b.serial.c_str() : "",
                b.seconds);
  }
  // The counter moves past every number a programmed board took, so none is handed out twice.
  if (highest >= 0) {
    char next[8];
    std::snprintf(next, sizeof next, "%.3d", (first + highest + 1) % 1000);
    cli.form().PrdctSN_2.SetText(next);
    Err("", std::string("next PrdctSN_2: ") + next);
  }
  return all ? kOk : kNoAnswer;
}

int Single(Cli& cli) {
  auto& console = cli.core().console;
  auto& link = cli.core().link;
  auto& events = link.Events();
  auto& f = cli.form();
  const std::string port = f.ComPort.Text().empty() ? f.ComPort.ItemText() : f.ComPort.Text();
  Progress progress("", BytesToWrite(console.ArmImage()), ::isatty(2) != 0);
  const int sub = events.Subscribe([&progress](const protocol::Event& e) {
    auto* p = std::get_if<protocol::DownloadProgress>(&e);
    if (p && p->work == protocol::WorkerKind::BoardDownload) progress.Show(p->offset, p->percent);
  });
  loader::DownloadHooks h;
  h.line = [&](const Message& m) {
    progress.Break();
    events.Publish(protocol::Notice{m});
  };
  h.messageBox = [&](const Message& m) {
    progress.Break();
    Err("", console::Text(m));
  };
  h.ask = [&](const Message& text, const Message&) { return GoAhead(cli.opt().yes, "", console::Text(text)); };
  h.serialCounter = [&f](const std::string& next) { f.PrdctSN_2.SetText(next); };
  h.beep = [](int, int) {};
  const loader::DownloadPage page = console.DownloadPageValues();
  loader::DownloadOutcome outcome;
  link.Workers().Run(protocol::WorkerKind::BoardDownload, [&] { outcome = console.DownloadWorker(page, h); });
  events.Unsubscribe(sub);
  progress.Break();
  for (const Message& line : outcome.summary) std::printf("%s\n", console::Text(line).c_str());
  if (outcome.result == loader::DownloadResult::PortNotOpened)
    return cli.DeviceFailure(kNoAnswer, "cannot open " + port);
  if (outcome.result != loader::DownloadResult::Done) return kNoAnswer;
  Err("", "next PrdctSN_2: " + outcome.nextSerial + " (" + port + ")");
  return kOk;
}

int Flash(Cli& cli) {
  const auto& o = cli.opt();
  auto& f = cli.form();
  if (o.args.size() != 1) return cli.UsageError("flash wants one firmware file");
  const std::vector<std::string>& ports = o.ports;
  if (o.demo && !ports.empty()) return cli.UsageError("--port and --demo exclude each other");
  if (!o.demo && ports.empty()) return cli.UsageError("flash wants --port DEV (several for a batch) or --demo");
  // The form of every field before the image is read.
  if (auto fields = o.own.find("field"); fields != o.own.end())
    for (const std::string& nv : Split(fields->second))
      if (nv.find('=') == std::string::npos) return cli.UsageError("--field wants NAME=VALUE, not \"" + nv + "\"");

  // The page as the settings left it, then what the command line says; nothing is refused later.
  if (auto op = o.own.find("op"); op != o.own.end()) f.ARM_Op.SetItemIndex(op->second[0] - '0');
  if (o.own.count("read-old")) f.RdOldData.SetChecked(true);
  if (o.own.count("no-part-check")) f.CheckPartID.SetChecked(false);
  if (o.own.count("no-renew")) f.RenewData.SetChecked(false);
  auto& console = cli.core().console;
  console.RenewDataClick();
  if (!console.OpenImage(o.args[0])) return kUsageError;
  if (auto fields = o.own.find("field"); fields != o.own.end()) {
    std::vector<std::string> given;
    for (const std::string& nv : Split(fields->second)) {
      const size_t eq = nv.find('=');
      if (auto why = SetField(f, nv.substr(0, eq), nv.substr(eq + 1))) return cli.Fail(kUsageError, *why);
      given.push_back(nv.substr(0, eq));
    }
    // Judged once every field is in: a check box may come after the field it enables.
    for (const std::string& name : given)
      if (auto why = UnusedField(f, name)) return cli.Fail(kUsageError, *why);
  }
  if (ports.size() > 1) return Batch(cli, ports);
  if (ports.size() == 1) {
    f.ComPort.SetItems({ports[0]});
    f.ComPort.SetItemIndex(0);
  }
  return Single(cli);
}

bool FlashOption(Options& o, const std::string& arg, const std::function<bool(std::string*)>& value, bool* bad) {
  auto add = [&](const char* key) {
    std::string v;
    *bad = !value(&v) || v.empty();
    std::string& list = o.own[key];
    list += (list.empty() ? "" : "\n") + v;
  };
  if (arg == "--field") {
    add("field");
  } else if (arg == "--op") {
    std::string v;
    *bad = !value(&v) || !ReadNumber(v, 0, 2);
    o.own["op"] = v;
  } else if (arg == "--read-old" || arg == "--no-part-check" || arg == "--no-renew") {
    o.own[arg.substr(2)] = "1";
  } else {
    return false;
  }
  return true;
}

const CommandRegistration kFlash{
    {"flash",
     "  flash FILE [--op 0|1|2] [--read-old] [--no-part-check] [--no-renew] [--field NAME=VALUE ...]\n"
     "                                program the control board through its boot loader; --port\n"
     "                                given more than once programs the boards at once, a serial\n"
     "                                number each, and ends with a table\n",
     72, &Flash, &FlashOption, false}};

}  // namespace
}  // namespace omt::ctl
