#pragma once
// The Qt window of a form model: one widget per control of the control tree, bound both ways.
// Operator actions call the model's setters and events on the GUI thread; model changes, made
// on any thread, reach the widgets through a change queue that the GUI thread drains every
// 25 ms. No widget is touched off the GUI thread.
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "console/model/controls.h"

namespace omt::gui {

class Binding;
class ChangeQueue;

class Window : public QWidget {
 public:
  explicit Window(ui::Form& form, QWidget* parent = nullptr);
  ~Window() override;

  ui::Form& form() const { return form_; }
  // Applies the model changes waiting for the window now, as the timer would.
  void FlushNow();
  // The widget showing `c`; null for controls without one (timers, menus).
  QWidget* WidgetOf(const ui::Control& c) const;

  // Runs an operator action against the model. An error escaping a handler is shown in a
  // message box and the window goes on.
  void RunAction(const std::function<void()>& action);

  // Shows every control's texts in the window's language once it has been switched.
  void Retranslate();

  // Drives a timer that is not in the control tree (the form's console timer).
  void BindTimer(ui::Timer& t);
  // Called once the window has been closed.
  std::function<void()> onClosed;
  // Takes the errors that escape handlers instead of a message box (for runs nobody watches).
  std::function<void(const QString& text)> onError;

  // Used by the bindings.
  QObject* Context() const { return context_; }  // receiver of every operator-action connection
  Binding& Adopt(std::unique_ptr<Binding> b);
  Binding* BindingOf(const ui::Control& c) const;
  void Place(Binding& b);  // the bounds of `b`, or its parent's docking
  void LayoutChildren(Binding& container);
  // Where a control that is not docked goes: its bounds, moved or stretched by its anchors as
  // its parent's area differs from the parent's design size.
  QRect Anchored(const Binding& b) const;
  // The smallest size of a container's area at which none of its children is cut.
  QSize MinimumArea(const Binding& container) const;
  // The smallest size `b` can take: its design size unless it stretches.
  QSize MinimumOf(const Binding& b) const;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Build(ui::Control& c, Binding* parent);
  void Flush();
  bool SyncPageBounds();
  void ScheduleResizeHandler();
  void UpdateMinimumSize();
  void FitOnScreen();

  ui::Form& form_;
  std::shared_ptr<ChangeQueue> queue_;
  std::vector<std::unique_ptr<Binding>> bindings_;
  std::unordered_map<const ui::Control*, Binding*> byControl_;
  std::unordered_map<const QObject*, Binding*> byArea_;  // container areas whose resize lays out children
  std::vector<std::pair<ui::Control*, int>> subscriptions_;
  Binding* root_ = nullptr;
  QObject* context_;
  QTimer flushTimer_;
  bool flushing_ = false;
  bool resizePending_ = false;
  bool showingError_ = false;
  bool closing_ = false;
  bool minimumDirty_ = true;
};

// Shows a dialog form modally over `owner` and returns once it is closed, with the form's
// modal result set (Cancel when the operator closed the window). Called off the GUI thread, it
// waits there until the dialog has been answered.
void ShowModalForm(ui::Form& dialog, QWidget* owner);

// The form's font where it is installed, else a CJK font that is, so Chinese text always shows;
// 13 pixels high unless the form says otherwise.
QFont WindowFont(const ui::FontSpec& wanted);
// `base` in a monospaced Chinese font, for text laid out in columns (the memo then spaces its
// Chinese characters to two Latin ones).
QFont GbkColumnFont(const QFont& base);

// Where a window goes: `wanted` is its frame's top-left corner and its client size; the result
// is no larger than `available` less the `frame`, and moved so that the frame lies inside it.
QRect FitToScreen(const QRect& wanted, const QRect& available, const QMargins& frame);

// Application-wide style with the tight margins the form's controls were sized for.
void InstallStyle();

}  // namespace omt::gui
