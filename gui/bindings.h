#pragma once
// One binding per control: it owns the control's widget (or timer, or menu action), applies
// model changes to it and turns operator actions into model calls. GUI thread only.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "console/model/controls.h"

namespace omt::gui {

class Window;

class Binding {
 public:
  Binding(Window& w, ui::Control& c, QWidget* widget) : window(w), control(c), widget(widget) {}
  virtual ~Binding() = default;
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

  // Where the widgets of this control's children go; null for controls that hold none.
  virtual QWidget* ChildArea() const { return nullptr; }
  // Client rectangle of ChildArea() that docked children share.
  virtual QRect DockArea() const;
  // One change from the model; reads the model's current state, so stale changes are harmless.
  virtual void Apply(const ui::Change& c);
  // Every property, as at creation.
  virtual void Sync();
  // Moves the widget (and its companion label) to `r`, in the parent's coordinates.
  virtual void SetGeometry(const QRect& r);
  // Size a widget takes when the model gives it none.
  virtual QSize FallbackSize() const;
  // Sizes the child area to what its children need at least (pages that scroll).
  virtual void Fit() {}
  // Shows the control's texts again in the window's language, now chosen.
  virtual void Retranslate();

  Window& window;
  ui::Control& control;
  QPointer<QWidget> widget;
  Binding* parent = nullptr;
  std::vector<Binding*> children;
  // The control's size as designed, taken when the window is built: anchored children keep
  // their distance to this area's edges from it on, and the window's minimum size counts
  // docked panels at it.
  QSize design;

 protected:
  virtual void ApplyCaption() {}
};

// Creates the binding and widget for `c` inside `parent` (null for the form itself, which the
// window shows). Returns null for controls that another binding renders (menus are shown by
// their memo) or that have no place in a window (nested forms, dialogs' filters).
std::unique_ptr<Binding> MakeBinding(Window& w, ui::Control& c, Binding* parent);
// Drives a timer from the window's event loop.
std::unique_ptr<Binding> MakeTimerBinding(Window& w, ui::Timer& t);

QString ToQt(const std::string& s);
std::string FromQt(const QString& s);

}  // namespace omt::gui
