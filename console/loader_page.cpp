// The firmware page ("  ARM程序下载  "): opening an image, the checked fields, saving the image,
// the download worker, the board's clock and run time, and the production-data groups.
#include "console/arm_fields.h"
#include "console/console.h"
#include "console/texts.h"
#include "console/tool_view.h"
#include "loader/arm_download.h"
#include "loader/arm_page.h"
#include "loader/board_download.h"
#include "loader/image_writers.h"
#include "loader/maintenance.h"
#include "vocabulary/window_text.h"

namespace omt::console {
namespace {

constexpr const char* kImageFilter = "Hex File(*.Hex),Bin File(*.Bin)|*.Hex;*.Bin";

}  // namespace

void Console::WireLoaderPage() {
  auto& f = form_;
  toolView_ = std::make_shared<ToolView>(form_, link_.Events());
  f.RenewData.OnClick.Set([this] { RenewDataClick(); });
  f.OpenF.OnClick.Set([this] { OpenFClick(); });
  f.SaveBFile.OnClick.Set([this] { SaveBFileClick(); });
  f.StDload.OnClick.Set([this] { StDloadClick(); });
  f.ProcQuit.OnClick.Set([this] { ProcQuitClick(); });
  f.AdjTime.OnClick.Set([this] { AdjTimeClick(); });
  f.TotalRTime.OnClick.Set([this] { TotalRTimeClick(); });
  // Each checked field leaves through CheckedFieldExit with its own CheckedField tag.
  f.ledt_FactoryID.OnExit.Set([this] { CheckedFieldExit(loader::CheckedField::FactoryID); });
  f.ledt_ULGain.OnExit.Set([this] { CheckedFieldExit(loader::CheckedField::ULGain); });
  f.ledt_DLGain.OnExit.Set([this] { CheckedFieldExit(loader::CheckedField::DLGain); });
  f.ledt_OpCmps.OnExit.Set([this] { CheckedFieldExit(loader::CheckedField::OpCmps); });
}

void Console::RenewDataClick() {
  // The battery choice, two group boxes and the OpCmps field show only while RenewData is checked.
  const bool on = form_.RenewData.Checked();
  for (ui::Control* c : std::initializer_list<ui::Control*>{&form_.Bat_VolMax, &form_.Label_BatVolMax, &form_.GroupBox3,
                                                            &form_.GroupBox5, &form_.ledt_OpCmps})
    c->SetVisible(on);
}

void Console::OpenFClick() {
  auto& f = form_;
  // Whatever the dialog does to the working directory, the rest of the program keeps its own.
  loader::KeepWorkingDirectory keep;
  f.OpenDialog1.SetFilter(kImageFilter);
  // The dialog starts at the open image's path, or at armDir_ when none is open; a cancelled
  // dialog changes nothing.
  const std::string start = armImage_->path.empty() ? armDir_ : armImage_->path;
  const auto chosen = f.prompts->OpenFile(OMT_TR("打开"), f.OpenDialog1.Filter(), start);
  if (!chosen) return;
  OpenImage(*chosen);
}

bool Console::OpenImage(const std::string& path) {
  auto& f = form_;
  // The program memo is emptied before opening, so a failed open leaves it blank; the outcome
  // message reaches the pane either way.
  f.mm_ArmPrgrm.Clear();
  const auto outcome = loader::OpenImageFile(*armImage_, path, platform::Now());
  link_.Pane(outcome.message);
  if (!outcome.ok) return false;
  // Only a successful open moves armDir_ to the image path and publishes the listing and fields.
  armDir_ = armImage_->path;
  link_.Events().Publish(protocol::ImageListed{armImage_->path, outcome.listing});
  FillPageFields(*armImage_, outcome.kind,
                 {f.ledt_FactoryID, f.PrdctStyle, f.PrdctSN_1, f.ledt_ULGain, f.ledt_DLGain, f.ledt_OpCmps});
  return true;
}

void Console::CheckedFieldExit(loader::CheckedField field) {
  auto& f = form_;
  ui::Edit* edit = nullptr;
  switch (field) {
    case loader::CheckedField::FactoryID: edit = &f.ledt_FactoryID; break;
    case loader::CheckedField::ULGain: edit = &f.ledt_ULGain; break;
    case loader::CheckedField::DLGain: edit = &f.ledt_DLGain; break;
    case loader::CheckedField::OpCmps: edit = &f.ledt_OpCmps; break;
  }
  CheckFieldOnExit(*armImage_, field, *edit);
}

void Console::SaveBFileClick() {
  // Only NoImage and WriteFailed bring the notice; any other status returns silently.
  const auto status = loader::SaveImage(*armImage_, saveFile_, form_.SaveLenth.Text());
  if (status == loader::SaveStatus::NoImage || status == loader::SaveStatus::WriteFailed)
    form_.prompts->Tell(Text(Msg::NoFileOpened), Text(Msg::CaptionNotice));
}

loader::DownloadPage Console::DownloadPageValues() const {
  const auto& f = form_;
  // The form is read here on the calling thread, so the worker uses this snapshot rather than the
  // live form; inheritEid_ is read from its atomic at the same moment.
  loader::DownloadPage p;
  p.ARM_Op = f.ARM_Op.ItemIndex();
  p.RdOldData = f.RdOldData.Checked();
  p.RdOldDataEnabled = f.RdOldData.Enabled();
  p.CheckPartID = f.CheckPartID.Checked();
  p.RenewData = f.RenewData.Checked();
  p.nNewST = f.nNewST.Text();
  p.RepPhone = f.RepPhone.Text();
  p.ValidPhone1 = f.ValidPhone1.Text();
  p.PrdctStyle = f.PrdctStyle.Text();
  p.PrdctSN_1 = f.PrdctSN_1.Text();
  p.PrdctSN_2 = f.PrdctSN_2.Text();
  p.PrdctSN_3 = f.PrdctSN_3.Text();
  p.ledt_FactoryID = f.ledt_FactoryID.Text();
  p.ledt_ULGain = f.ledt_ULGain.Text();
  p.ledt_DLGain = f.ledt_DLGain.Text();
  p.ledt_OpCmps = f.ledt_OpCmps.Text();
  p.RepairPhone1 = f.RepairPhone1.Text();
  p.RepairPhone2 = f.RepairPhone2.Text();
  p.Bat_VolMax = f.Bat_VolMax.ItemIndex();
  p.Lght_Door = f.Lght_Door.Checked();
  p.NewLcd = f.NewLcd.Checked();
  p.Set_PrdctFlg = f.Set_PrdctFlg.Checked();
  p.CheckBox1 = f.CheckBox1.Checked();
  p.CheckBox2 = f.CheckBox2.Checked();
  p.CheckBox3 = f.CheckBox3.Checked();
  p.CheckBox4 = f.CheckBox4.Checked();
  p.Eqip_ID = f.Eqip_ID.Text();
  p.nStation = f.nStation.Text();
  p.AlwInherit_EID = inheritEid_.load();
  return p;
}

loader::DownloadHooks Console::DownloadHooksForWindow() {
  auto& f = form_;
  loader::DownloadHooks h;
  // Lines and progress reach the pane and the bar as events (console/tool_view.h).
  h.messageBox = [&f](const Message& m) { f.prompts->Tell(Text(m), Text(Msg::CaptionNotice)); };
  h.ask = [&f](const Message& text, const Message& caption) {
    return f.prompts->Ask(Text(text), Text(caption), ui::Buttons::YesNo, ui::Icon::Question) == ui::Answer::Yes;
  };
  // Each serial the download moves on to is written into PrdctSN_2.
  h.serialCounter = [&f](const std::string& next) { f.PrdctSN_2.SetText(next); };
  return h;
}

void Console::StDloadClick() {
  auto& f = form_;
  // A download needs a selected port, an opened image (chip not below 0) and no busy task; each
  // failed check returns before the window changes.
  if (f.ComPort.ItemIndex() < 0) return;
  if (armImage_->chip < 0) {
    f.prompts->Tell(Text(Msg::NoFileOpened), Text(Msg::CaptionNotice));
    return;
  }
  if (Busy(Text(Msg::BusyDownload))) return;
  StopComWatchClick();
  f.Dsp_DlAddr.SetText(loader::AddressText(0));
  f.ProgressBar.SetPosition(0);
  // The worker reads a copy of the page; the window stays disabled while it runs anyway.
  auto page = std::make_shared<const loader::DownloadPage>(DownloadPageValues());
  // The window is disabled before the worker starts and re-enabled by it when done; if Start
  // refuses, it is re-enabled here so it does not stay locked.
  f.Main.SetEnabled(false);
  const bool started = link_.Workers().Start(protocol::WorkerKind::BoardDownload, [this, page] {
    DownloadWorker(*page);
    form_.Main.SetEnabled(true);
  });
  if (!started) f.Main.SetEnabled(true);
}

loader::DownloadOutcome Console::DownloadWorker(const loader::DownloadPage& page,
                                                std::optional<loader::DownloadHooks> given) {
  // Hooks passed in replace the window's prompts in full.
  loader::DownloadHooks hooks = given ? std::move(*given) : DownloadHooksForWindow();
  // The cancel flag points at downloadCancel_ even in hooks supplied by the caller.
  hooks.cancel = &downloadCancel_;
  return loader::DownloadOverLink(link_, *armImage_, page, bootConstants_, std::move(hooks));
}

void Console::ProcQuitClick() { form_.Main.Close(); }

// The board is set to the PC clock as read at the press.
loader::ClockResult Console::AdjTimeClick() { return loader::SetBoardClock(link_, platform::Now()); }

loader::RunTimeResult Console::TotalRTimeClick() { return loader::ReadRunTime(link_); }

}  // namespace omt::console
