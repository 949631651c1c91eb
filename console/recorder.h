#pragma once
// What the terminal keeps beside the conversation: value files (save, compare, apply), the session
// log of the message pane, and the readings for the plots. The logic is in records/; this puts it
// on the form: the rows on screen, the grids' edit rules, the pane and the page buttons.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/model/main_form.h"
#include "protocol/request.h"
#include "records/compare.h"
#include "records/samples.h"
#include "records/session_log.h"
#include "records/snapshot.h"
#include "vocabulary/messages.h"

namespace omt::protocol {
class Link;
class Repeater;
}  // namespace omt::protocol

namespace omt::console {

class Console;

// A listed parameter where the grids show it.
struct ListedRow {
  records::Row row;
  int gridRow = 0;
  size_t listIndex = 0;
};

// Rows of settable grids take values from a file, readings are compared only on request.
inline constexpr const char* kValueFileFilter = "Value file (*.tsv)|*.tsv|All files (*)|*";

class Recorder {
 public:
  Recorder(ui::MainForm& form, protocol::Link& link, protocol::Repeater& repeater, Console& console);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // --- Value files ---
  // Every listed parameter with the text its grid shows now.
  std::vector<ListedRow> Rows() const;
  records::SnapshotHeader HeaderNow() const;
  // "0000ABCD-2026-05-01-1403.tsv"
  std::string SuggestedName() const;

  // The buttons: a dialog, then the work; every outcome is told in the pane.
  void SaveValuesClick();
  void CompareFileClick();
  void ApplyFileClick();
  // Reads every value (the list first unless a whole one is held) on the worker, then writes
  // `path`; nothing is written when the list did not complete or a value did not answer.
  // False when the worker could not start (the port is held).
  bool SaveValues(const std::string& path);
  // Reads every value (the list first unless a whole one is held) on the caller's thread, holding
  // the port; "" when every one answered, otherwise why not. `values`: how many answered.
  std::string ReadAll(size_t* values = nullptr);
  // The same for a program: every listed value of `target`, whatever the form says.
  std::string ReadAll(const protocol::RepeaterRequest& target, size_t* values = nullptr);
  // Writes what the grids show now, without reading, headed by the board last read whole (the
  // form's numbers before any read); "" or why not.
  std::string WriteValues(const std::string& path) const;
  // Marks the rows that differ and lists them in the pane. nullopt when the file was refused.
  std::optional<records::Comparison> CompareWith(const std::string& path);
  // Puts the file's differing values into the new-setting cells and ticks them; SET is left to
  // the operator. Identity rows go in only with `includeIdentity`, or when the operator says so.
  // nullopt when the file was refused; otherwise the pages that got values.
  struct Applied {
    records::ApplyPlan plan;
    std::vector<Grid> pages;
  };
  std::optional<Applied> ApplyFrom(const std::string& path, std::optional<bool> includeIdentity = std::nullopt);
  // What typing `value` into the row's new-setting cell does under the grid's rules. Accepted:
  // the cell holds the text (not ticked); otherwise the cell is as it was.
  records::EditVerdict EnterSetting(Grid g, int gridRow, size_t listIndex, const std::string& value);

  // Rows the last comparison marked, with the file's value.
  std::map<std::pair<Grid, int>, std::string> Marks() const;
  void ClearMarks();
  ui::CellStyle MarkStyle(Grid g, int col, int row) const;

  // --- Session log ---
  // Every pane line from now on also goes to `options`' folder or file. Replaces a running log.
  void StartLog(records::SessionLogOptions options);
  void StopLog();
  records::SessionLog* Log() { return log_.get(); }
  // The folder beside the settings file ("" without one).
  static std::string LogFolderBeside(const std::string& settingsFile);

  // --- Readings ---
  records::SampleStore& Samples() { return samples_; }
  // Set by the window: opens the plot panel. Without it the button says there is none.
  std::function<void()> showPlot;

 private:
  std::string ReadWith(const protocol::ListRequest& request, size_t* values);
  void OnRow(Grid grid, int row, uint16_t id, const std::string& shown);
  void TellPane(const Message& said);
  void SetMarks(std::map<std::pair<Grid, int>, std::string> marks);
  std::string FolderForFiles() const;
  // The value file at `path`, or nullopt after the pane has been told why (`what` begins the line).
  std::optional<records::Snapshot> ReadFile(const std::string& path, const std::string& what);

  ui::MainForm& form_;
  protocol::Link& link_;
  protocol::Repeater& repeater_;
  Console& console_;

  mutable std::mutex mu_;
  std::map<std::pair<Grid, int>, std::string> marks_;
  std::map<uint16_t, std::string> compared_;  // ID -> the compared file's value, while marks show
  std::string lastFolder_;
  // The board the last whole read was of: a file names it, whatever the form says now.
  std::optional<protocol::RepeaterRequest> readFrom_;

  records::SampleStore samples_;
  std::mutex logMu_;
  std::unique_ptr<records::SessionLog> log_;
  int eventsSub_ = 0;
  int logSub_ = 0;
};

}  // namespace omt::console
