#pragma once
// Real message boxes and file dialogs for the console's questions. A worker thread that asks
// waits until the operator has answered on the GUI thread.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>

#include "console/model/prompts.h"

namespace omt::gui {

class GuiPrompts : public ui::Prompts {
 public:
  // Create on the GUI thread; `owner` parents the dialogs (may be null).
  explicit GuiPrompts(QWidget* owner = nullptr);
  ~GuiPrompts() override;
  void SetOwner(QWidget* owner) { owner_ = owner; }
  // From now on every question is answered at once with Cancel (or no file) and no dialog
  // shows: for shut-down, while the GUI thread waits for a worker that may still ask. A lone
  // message the GUI thread itself gives still shows, and goes to standard error too.
  void Close() { closed_ = true; }

  ui::Answer Ask(const std::string& text, const std::string& title, ui::Buttons buttons, ui::Icon icon) override;
  std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                      const std::string& folder) override;
  std::optional<std::string> SaveFile(const std::string& title, const std::string& filter, const std::string& folder,
                                      const std::string& name) override;

 private:
  // Runs `f` on the GUI thread: directly there, else queued and waited for. A question still
  // waiting when the prompts go away is answered with the value `f` left untouched.
  template <class F>
  void OnGuiThread(F f);

  QObject* context_;
  QPointer<QWidget> owner_;
  std::atomic<bool> closed_{false};
};

// "Hex File(*.Hex),Bin File(*.Bin)|*.Hex;*.Bin" as a Qt name filter list; patterns match in any
// letter case, since Linux file names keep theirs.
QString QtFileFilter(const std::string& filter);

}  // namespace omt::gui
