// The three module pages of the factory tools ("  485程序下载  ", "  模块测试  ", "CDMA一体化"):
// their lists and switches, the test pages' requests, and the download and read-back workers.
#include <atomic>
#include <filesystem>
#include <mutex>

#include "console/console.h"
#include "console/module_controls.h"
#include "console/texts.h"
#include "modules/codec/program_file.h"
#include "modules/download.h"
#include "modules/exchange.h"

namespace omt::console {

// The state is held through a shared_ptr, and each worker captures its own copy of that pointer,
// so the state stays alive while the worker runs. `mu` guards `last`, which workers write from
// their own thread.
struct Console::ModuleState {
  mutable std::mutex mu;
  modules::ProgramImage image;  // GUI thread only; a worker gets a copy
  ModuleResult last;
  // Set by shut-down: a running download or read-back fails its next exchange at once.
  std::atomic<bool> cancel{false};
};

namespace {

// These three values are passed to each OpenLeased call on these pages, for page requests and for
// the download and read-back workers alike.
constexpr int kModuleBaud = 19200;
constexpr int kModuleInterval = 50;
constexpr int kModuleTotal = 300;
// The read-back file name is joined to logDir_ in RdPrgDataClick.
constexpr const char* kReadBackFile = "PData.bin";

}  // namespace

void Console::WireModulePages() {
  // The state must exist before any handler or accessor runs, because LastModuleResult and
  // ModuleProgramLoaded dereference modules_ without a check.
  modules_ = std::make_shared<ModuleState>();
  auto& f = form_;
  hooks.fillModuleLists = [this] { console::FillModuleLists(form_); };
  hooks.selCmdChange = [this] { SelCmdChange(); };
  f.SelCmd.OnChange.Set([this] { SelCmdChange(); });
  f.CDMA_Cmd.OnChange.Set([this] { CDMA_CmdChange(); });
  f.IsUserA.OnClick.Set([this] { IsUserAClick(); });
  f.IsUserA1.OnClick.Set([this] { IsUserA1Click(); });
  f.T485_CRd.OnClick.Set([this] { T485_CRdClick(); });
  // The test page's set button is named M485_Set and feeds T485_SetClick. SelCmdChange switches
  // this same button.
  f.M485_Set.OnClick.Set([this] { T485_SetClick(); });
  f.RstM485.OnClick.Set([this] { RstM485Click(); });
  f.CMDA_Rd.OnClick.Set([this] { CMDA_RdClick(); });
  f.CMDA_Set.OnClick.Set([this] { CMDA_SetClick(); });
  f.OpenF2.OnClick.Set([this] { OpenF2Click(); });
  f.M485_Dload.OnClick.Set([this] { M485_DloadClick(); });
  f.RdPrgData.OnClick.Set([this] { RdPrgDataClick(); });
}

// Start-up hides the module tabs; a factory set-up shows them again with the settings key.
void Console::ShowModulePages() {
  // Only re-shows the tabs when an earlier ShowModuleTabs(true) left modulePages_ set.
  if (modulePages_) ShowModuleTabs(true);
}

void Console::ShowModuleTabs(bool on) {
  modulePages_ = on;
  // TabSheet9 is only ever shown here, never hidden, while the other three tabs follow `on` both
  // ways.
  if (on) form_.TabSheet9.SetTabVisible(true);
  for (ui::TabSheet* t : {&form_.TabSheet2, &form_.TabSheet3, &form_.TabSheet5}) t->SetTabVisible(on);
}

void Console::SelCmdChange() { console::SelCmdChange(form_.SelCmd, form_.T485_CRd, form_.M485_Set); }
void Console::CDMA_CmdChange() { console::CDMA_CmdChange(form_.CDMA_Cmd, form_.CMDA_Rd, form_.CMDA_Set); }
void Console::IsUserAClick() { console::IsUserAClick(form_.IsUserA, form_.M485_Style); }
void Console::IsUserA1Click() { console::IsUserA1Click(form_.IsUserA1, form_.T485_Style); }

void Console::T485_CRdClick() { ModulePageRequest(false, modules::PageRequest::Op::Read); }
void Console::T485_SetClick() { ModulePageRequest(false, modules::PageRequest::Op::Set); }
void Console::RstM485Click() { ModulePageRequest(false, modules::PageRequest::Op::Reset); }
void Console::CMDA_RdClick() { ModulePageRequest(true, modules::PageRequest::Op::Read); }
void Console::CMDA_SetClick() { ModulePageRequest(true, modules::PageRequest::Op::Set); }

Console::ModuleResult Console::LastModuleResult() const {
  // A copy is taken under the lock, since a worker may be storing its result at the same moment.
  std::lock_guard lock(modules_->mu);
  return modules_->last;
}

bool Console::ModuleProgramLoaded() const { return modules_->image.loaded; }

void Console::CancelModuleWorker() {
  // The null check lets shut-down call this before WireModulePages has run.
  if (modules_) modules_->cancel = true;
}

// One request of the test or CDMA page on the caller's thread, as the board's text commands
// are: the port is opened first, so a command that sends nothing still opens and closes it.
void Console::ModulePageRequest(bool cdma, modules::PageRequest::Op op) {
  auto& f = form_;
  // The request stays empty when the page has no selection. RunModulePage then still opens and
  // closes the port and records the result.
  std::optional<modules::PageRequest> request;
  if (cdma) {
    console::CdmaPage page{f.CDMA_Style, f.CDMA_AUp, f.UpDown2, f.CDMA_Cmd, f.UpDown4, f.UpDown3};
    if (auto fields = console::ReadCdmaPage(page)) request = modules::PageRequest{op, *fields};
  } else {
    console::TestPage page{f.T485_Style, f.IsUserA1, f.UserAddr1, f.T485_AddrUp, f.T485_UpDn,
                           f.SelCmd,     f.UpDown1,  f.DnDown1,   f.T_WrAUpDn};
    if (auto fields = console::ReadTestPage(page)) request = modules::PageRequest{op, *fields};
  }
  RunModulePage(request);
}

void Console::RunModulePage(const std::optional<modules::PageRequest>& page) {
  // No frame is built when there is no request or FrameOf gives none. In that case the port is
  // only opened and closed.
  const auto frame = page ? modules::FrameOf(*page) : std::nullopt;
  const bool readReply = page && modules::ReadsReply(*page);
  ModuleResult r;
  const auto kind = protocol::WorkerKind::ModulePage;
  // Run executes the body on this thread, and the body fills `r` by reference before `r` is stored
  // below. When Run refuses, `r` keeps its defaults and still replaces the last result.
  const bool ran = link_.Workers().Run(kind, [&] {
    auto lease = link_.OpenLeased(kind, kModuleBaud, kModuleInterval, kModuleTotal);
    // With no lease, `opened` stays false and there is no port to close.
    if (!lease) return;
    r.opened = true;
    if (frame) {
      const auto sent = modules::SendPageRequest(lease->Direct(), *frame, readReply);
      r.written = sent.written;
      r.request = *frame;
      r.reply = sent.reply;
      r.line = Text(sent.message);
      link_.Pane(sent.message);
    }
    // The port is closed whether or not a frame was sent.
    link_.ClosePort();
  });
  if (!ran) Busy(Text(Msg::BusyModuleCommand));
  std::lock_guard lock(modules_->mu);
  modules_->last = std::move(r);
}

std::string Console::LoadModuleProgram(const std::string& path) {
  const auto load = modules::LoadProgramFile(path, modules_->image);
  // The whole chosen path is remembered and passed as the dialog's folder next time. This happens
  // only when the file loaded.
  if (load.read.status == modules::ProgramStatus::Loaded) m485Dir_ = path;
  link_.Pane(load.message);
  // The message has already gone to the pane, so OpenF2Click can ignore the returned error text.
  return load.error;
}

void Console::OpenF2Click() {
  // The dialog hands back a whole path, so the working directory is never changed.
  auto chosen = form_.prompts->OpenFile(form_.OpenF2.Caption(), form_.OpenDialog1.Filter(), m485Dir_);
  if (!chosen) return;
  LoadModuleProgram(*chosen);
}

// A worker on its own thread with the window disabled; it gives the window back at its end.
void Console::StartModuleWorker(protocol::WorkerKind kind, std::function<int(platform::BytePort&)> body) {
  // Busy reports the other work under this caption. The call then returns before the window is
  // disabled.
  if (Busy(Text(kind == protocol::WorkerKind::ModuleReadBack ? Msg::BusyModuleReadBack : Msg::BusyModuleDownload)))
    return;
  form_.Main.SetEnabled(false);
  auto state = modules_;
  // Clears any earlier cancel request, so only a shut-down during this run stops it.
  state->cancel = false;
  const bool started = link_.Workers().Start(kind, [this, kind, state, body = std::move(body)] {
    ModuleResult r;
    protocol::Outcome outcome;
    // The outcome stays PortLost unless a lease is obtained, so a port that will not open is
    // reported that way.
    outcome.kind = protocol::Outcome::Kind::PortLost;
    outcome.work = kind;
    if (auto lease = link_.OpenLeased(kind, kModuleBaud, kModuleInterval, kModuleTotal)) {
      r.opened = true;
      // The body returns its outcome enum as an int. The cast back below picks the enum type by
      // `kind`, so a body must return the type that matches its kind.
      r.outcome = body(lease->Direct());
      link_.ClosePort();
      // Read after the port is closed, so a cancel that arrives during the last exchange still
      // counts.
      const bool cancelled = state->cancel.load();
      outcome = kind == protocol::WorkerKind::ModuleDownload
                    ? modules::OutcomeOf(static_cast<modules::DownloadOutcome>(r.outcome), cancelled)
                    : modules::OutcomeOf(static_cast<modules::ReadBackOutcome>(r.outcome), cancelled);
    }
    {
      std::lock_guard lock(state->mu);
      state->last = std::move(r);
    }
    // The result is stored before the event is published, so a listener that reads
    // LastModuleResult sees this run.
    link_.Events().Publish(protocol::DownloadEnded{kind, std::move(outcome)});
    form_.Main.SetEnabled(true);
  });
  // A worker that never started cannot give the window back, so it is re-enabled here.
  if (!started) form_.Main.SetEnabled(true);
}

namespace {

// Lines and progress reach the pane and the bar as events (console/tool_view.h).
modules::ToolHooks PageHooks(ui::MainForm& f, protocol::EventBus& events, protocol::WorkerKind work,
                             const std::atomic<bool>& cancel) {
  // The hooks hold a pointer to the shared state's flag and capture the form by reference, so both
  // must outlive the worker.
  modules::ToolHooks h;
  h.cancel = &cancel;
  // The question is counted as agreed only when the answer is Yes. A closed or scripted non-Yes
  // answer counts as declined.
  h.ask = [&f](const Message& text, const Message& title) {
    return f.prompts->Ask(Text(text), Text(title), ui::Buttons::YesNo, ui::Icon::Question) == ui::Answer::Yes;
  };
  h.messageBox = [&f](const Message& text) {
    f.prompts->Ask(Text(text), f.Main.Caption(), ui::Buttons::Ok, ui::Icon::Warning);
  };
  return modules::Raising(events, work, std::move(h));
}

}  // namespace

// What stops a download before the page is read: no port, no program, other work.
bool Console::ModuleDownloadRefused() {
  auto& f = form_;
  // An empty port field refuses without a message. A missing program warns, and other work is
  // reported by Busy.
  if (f.ComPort.Text().empty()) return true;
  if (!modules_->image.loaded) {
    f.prompts->Ask(Text(Msg::NoFileOpened), f.Main.Caption(), ui::Buttons::Ok, ui::Icon::Warning);
    return true;
  }
  if (Busy(f.M485_Dload.Caption())) return true;
  // Continuous watching is stopped only once the download will go ahead.
  StopComWatchClick();
  return false;
}

void Console::M485_DloadClick() {
  auto& f = form_;
  // The refusal check comes first, so a refused download never reads the page. Reading it can
  // clear the custom-address box and reset its field.
  if (ModuleDownloadRefused()) return;
  console::DownloadPage page{f.M485_Style, f.IsUserA, f.UserAddr, f.M485_AddrUp, f.M485_UpDn};
  const auto address = console::ReadDownloadPage(page);
  if (!address) return;
  StartModuleDownload(*address);
}

void Console::DownloadModuleProgram(const modules::FrameAddress& address) {
  // Takes an address directly and skips the page, but applies the same refusals.
  if (!ModuleDownloadRefused()) StartModuleDownload(address);
}

void Console::StartModuleDownload(const modules::FrameAddress& address) {
  auto& f = form_;
  f.ProgressBar.SetPosition(0);
  // The image is captured by value. Loading another file during a download therefore does not
  // change what is sent.
  StartModuleWorker(protocol::WorkerKind::ModuleDownload,
                    [image = modules_->image, address,
                     hooks = PageHooks(f, link_.Events(), protocol::WorkerKind::ModuleDownload, modules_->cancel)](
                        platform::BytePort& port) {
                      return static_cast<int>(modules::DownloadProgram(port, address, image, hooks));
                    });
}

// The file goes into the log folder under a fixed name, replacing any earlier read-back there.
void Console::RdPrgDataClick() { ReadModuleFlash((std::filesystem::path(logDir_) / kReadBackFile).string()); }

void Console::ReadModuleFlash(const std::string& path) {
  auto& f = form_;
  // A read-back needs no loaded program and does not stop watching. Other work is caught by
  // StartModuleWorker's Busy check.
  if (f.ComPort.Text().empty()) return;
  console::DownloadPage page{f.M485_Style, f.IsUserA, f.UserAddr, f.M485_AddrUp, f.M485_UpDn};
  const auto address = console::ReadDownloadPage(page);
  if (!address) return;
  ReadModuleFlash(path, *address);
}

void Console::ReadModuleFlash(const std::string& path, const modules::FrameAddress& address) {
  auto& f = form_;
  // The check is repeated because this overload can also be called on its own, with an address
  // already known.
  if (f.ComPort.Text().empty()) return;
  f.ProgressBar.SetPosition(0);
  StartModuleWorker(
      protocol::WorkerKind::ModuleReadBack,
      [path, address, hooks = PageHooks(f, link_.Events(), protocol::WorkerKind::ModuleReadBack, modules_->cancel)](
          platform::BytePort& port) { return static_cast<int>(modules::ReadBackProgram(port, address, path, hooks)); });
}

}  // namespace omt::console
