/*
 * Mirrors a tree of ui model controls onto Qt widgets, one Binding per control, and sends the
 * operator's input back into the model. MakeBinding picks a binding class by the control's Kind()
 * string and creates its widget inside the parent binding's ChildArea(). The window drives each
 * binding through Sync, which copies the whole model state, Apply, which handles one Change,
 * Retranslate, which refreshes texts, and SetGeometry, DockArea, Fit and FallbackSize, which
 * handle placement. Each input handler wraps its model call in window.RunAction and then reads the
 * model back, so the widget ends up showing what the model kept. Updates that come from the model
 * run under QSignalBlocker or an applying_ flag so they do not echo back as input.
 */
#include "gui/bindings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialog>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>
#include <utility>

#include "console/texts.h"
#include "gui/grid.h"
#include "gui/mask.h"
#include "gui/translation.h"
#include "gui/window.h"
#include "platform/text.h"

namespace omt::gui {

// Passes the explicit byte count, so the conversion does not stop at an embedded NUL and needs no
// terminator.
QString ToQt(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string FromQt(const QString& s) { return s.toUtf8().toStdString(); }

// The whole local rect of the child area is where docked children go; bindings whose ChildArea
// gives nothing get an empty rect.
QRect Binding::DockArea() const {
  QWidget* area = ChildArea();
  return area ? area->rect() : QRect();
}

// Handles only the properties every widget shares; subclasses deal with their own properties first
// and then fall through to here.
void Binding::Apply(const ui::Change& c) {
  if (!widget) return;
  switch (c.prop) {
    case ui::Prop::Caption: ApplyCaption(); break;
    case ui::Prop::Visible:
      widget->setVisible(control.Visible());
      // A docked control takes room from its siblings, so showing or hiding it makes the parent
      // lay out its children again; an unaligned control leaves the others where they are.
      if (parent && control.GetAlign() != ui::Align::None) window.LayoutChildren(*parent);
      break;
    case ui::Prop::Enabled: widget->setEnabled(control.Enabled()); break;
    case ui::Prop::Hint: widget->setToolTip(Shown(control.Hint())); break;
    // Bounds are not set on the widget directly; the window places the binding, so its own rules
    // apply.
    case ui::Prop::Bounds: window.Place(*this); break;
    default: break;
  }
}

// Copies the complete model state in one pass. The caption is applied before the widget check, and
// placement comes last so the size reflects the caption.
void Binding::Sync() {
  ApplyCaption();
  if (!widget) return;
  widget->setEnabled(control.Enabled());
  widget->setToolTip(Shown(control.Hint()));
  widget->setVisible(control.Visible());
  window.Place(*this);
}

void Binding::SetGeometry(const QRect& r) {
  if (widget) widget->setGeometry(r);
}

// Used when the window needs a size the model does not give; widget-less bindings give an empty
// size, and single-line controls below override the height.
QSize Binding::FallbackSize() const { return widget ? widget->sizeHint() : QSize(); }

// Only the texts that pass through Shown are refreshed; state and geometry stay as they are.
void Binding::Retranslate() {
  if (!widget) return;
  ApplyCaption();
  widget->setToolTip(Shown(control.Hint()));
}

namespace {

// Mirrors a checked state with the button's signals blocked, so setting it from the model does not
// fire toggled handlers that would write back into the model.
void Check(QAbstractButton* b, bool v) {
  QSignalBlocker block(b);
  b->setChecked(v);
}

// ---- Containers ----

class FormBinding : public Binding {
 public:
  // The window itself is the form's widget and the form's child area.
  FormBinding(Window& w, ui::Form& f) : Binding(w, f, &w) {}
  QWidget* ChildArea() const override { return widget; }
  void ApplyCaption() override { widget->setWindowTitle(Shown(control.Caption())); }
  void Apply(const ui::Change& c) override {
    // A close request from the model closes the Qt window; nothing else in that change is applied.
    if (c.prop == ui::Prop::Request && c.a == ui::Form::CloseRequest) {
      widget->close();
      return;
    }
    if (c.prop == ui::Prop::Visible) return;  // the program shows the window
    // A form font change applies to the window and so cascades to every child widget that has no
    // font of its own.
    if (c.prop == ui::Prop::Font) widget->setFont(WindowFont(static_cast<ui::Form&>(control).Font()));
    if (c.prop == ui::Prop::Options) window.Place(*this);  // the border style
    Binding::Apply(c);
  }
  // Leaves visibility and the hint alone, unlike the base Sync, because the program decides when
  // the window is shown.
  void Sync() override {
    ApplyCaption();
    widget->setEnabled(control.Enabled());
    window.Place(*this);
  }
  void SetGeometry(const QRect& r) override {
    widget->move(r.topLeft());
    // A dialog border gets a fixed size so the operator cannot resize it; other forms only take
    // the size and stay resizable.
    if (static_cast<ui::Form&>(control).BorderStyle() == ui::Form::Border::Dialog)
      widget->setFixedSize(r.size());
    else
      widget->resize(r.size());
  }
};

// Panels show their caption in the middle, under their children, as the original ones do.
class PanelFrame : public QFrame {
 public:
  using QFrame::QFrame;
  // Drawn centred over the contents after the frame, so children placed on top cover it.
  QString caption;
  // Set only by ImageBinding; when present it fills the whole rect before the frame is drawn.
  std::optional<QColor> fill;

 protected:
  // Painting order matters: the fill first, then the frame's bevel over it, then the caption last
  // so neither hides it.
  void paintEvent(QPaintEvent* e) override {
    if (fill) {
      QPainter p(this);
      p.fillRect(rect(), *fill);
    }
    QFrame::paintEvent(e);
    if (!caption.isEmpty()) {
      QPainter p(this);
      p.drawText(contentsRect(), Qt::AlignCenter, caption);
    }
  }
};

class PanelBinding : public Binding {
 public:
  PanelBinding(Window& w, ui::Control& c, QWidget* parent) : Binding(w, c, new PanelFrame(parent)) {
    frame()->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame()->setLineWidth(1);
  }
  QWidget* ChildArea() const override { return widget; }
  // The contents rect leaves out the frame width, so docked children do not cover the raised
  // bevel.
  QRect DockArea() const override { return frame()->contentsRect(); }
  void ApplyCaption() override {
    frame()->caption = Shown(control.Caption());
    frame()->update();
  }

 private:
  PanelFrame* frame() const { return static_cast<PanelFrame*>(widget.data()); }
};

class GroupBoxBinding : public Binding {
 public:
  GroupBoxBinding(Window& w, ui::Control& c, QWidget* parent) : Binding(w, c, new QGroupBox(parent)) {}
  QWidget* ChildArea() const override { return widget; }
  // Leaves the title's line height at the top plus a 2-pixel margin on every side. For example, a
  // 200x100 box whose font height is 13 docks children in x 2 to 197 and y 15 to 97.
  QRect DockArea() const override {
    const int title = widget->fontMetrics().height();
    return widget->rect().adjusted(2, title + 2, -2, -2);
  }
  void ApplyCaption() override { static_cast<QGroupBox*>(widget.data())->setTitle(Shown(control.Caption())); }
};

class PageControlBinding : public Binding {
 public:
  PageControlBinding(Window& w, ui::PageControl& pc, QWidget* parent)
      : Binding(w, pc, new QTabWidget(parent)), pc_(pc) {
    // Index changes that the binding makes itself happen under the applying_ guard and are ignored
    // here, as is -1, which the tab widget reports when it has no tabs. Only the operator's clicks
    // reach the model.
    QObject::connect(tabs(), &QTabWidget::currentChanged, window.Context(), [this](int i) {
      if (applying_ || i < 0) return;
      window.RunAction([&] { pc_.SetActivePageIndex(i); });
    });
  }
  QTabWidget* tabs() const { return static_cast<QTabWidget*>(widget.data()); }

  // The first page added becomes current and emits currentChanged, which the guard keeps from
  // reaching the model.
  int AddPage(QWidget* page, const QString& caption) {
    Guard g(*this);
    return tabs()->addTab(page, caption);
  }
  // Changing a tab's visibility can move the current tab, so the model's active page is chosen
  // again afterwards.
  void SetTab(QWidget* page, const QString& caption, bool visible) {
    Guard g(*this);
    const int i = tabs()->indexOf(page);
    if (i < 0) return;
    tabs()->setTabText(i, caption);
    tabs()->setTabVisible(i, visible);
    ShowActive();
  }
  // An active-page change from the model only selects the tab; it skips the base handling of the
  // change.
  void Apply(const ui::Change& c) override {
    if (c.prop == ui::Prop::ActivePage) {
      Guard g(*this);
      ShowActive();
      return;
    }
    Binding::Apply(c);
  }
  void Sync() override {
    Binding::Sync();
    Guard g(*this);
    ShowActive();
  }

 private:
  // Saves the previous flag and restores it on exit, so nested guards, such as SetTab inside Sync,
  // do not clear the flag too early.
  struct Guard {
    explicit Guard(PageControlBinding& b) : b(b), was(b.applying_) { b.applying_ = true; }
    ~Guard() { b.applying_ = was; }
    PageControlBinding& b;
    bool was;
  };
  // Hiding a tab makes the tab bar pick another page; the model's page wins where it is shown.
  void ShowActive() {
    // An index outside the tabs, or one whose tab is hidden, leaves whatever page the tab bar
    // chose.
    const int i = pc_.ActivePageIndex();
    if (i >= 0 && i < tabs()->count() && tabs()->isTabVisible(i)) tabs()->setCurrentIndex(i);
  }

  ui::PageControl& pc_;
  // True while the binding itself is changing the tabs.
  bool applying_ = false;
};

// A page scrolls when its page control is smaller than the page's controls need (a laptop's
// screen); the area its controls are placed in is never smaller than that.
class PageScroll : public QScrollArea {
 public:
  // Called after every resize of the scroll area, so the page area can be recomputed for the new
  // viewport.
  std::function<void()> onResize;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QScrollArea::resizeEvent(e);
    if (onResize) onResize();
  }
};

class TabSheetBinding : public Binding {
 public:
  // The page widget is a scroll area holding area_, and children are created in area_. Because
  // widgetResizable is off, only Fit sets area_'s size. The page registers with its page control
  // as soon as it is built.
  TabSheetBinding(Window& w, ui::TabSheet& t, PageControlBinding& pc)
      : Binding(w, t, new PageScroll), sheet_(t), pc_(pc), area_(new QWidget) {
    auto* scroll = static_cast<PageScroll*>(widget.data());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    scroll->setWidget(area_);
    scroll->onResize = [this] { Fit(); };
    pc_.AddPage(widget, Shown(t.Caption()));
  }
  QWidget* ChildArea() const override { return area_; }
  // The page's area: the room shown, or what its controls need where that is more.
  void Fit() override {
    auto* scroll = static_cast<QScrollArea*>(widget.data());
    // least is the size the page's controls need; full is the viewport with no scroll bars taking
    // room.
    const QSize least = window.MinimumArea(*this), full = scroll->maximumViewportSize();
    // A scroll bar one way takes room from the other.
    const int barW = scroll->verticalScrollBar()->sizeHint().width();
    const int barH = scroll->horizontalScrollBar()->sizeHint().height();
    // Example with 16-pixel bars and a 400x300 viewport: needing 390x310 turns on the vertical
    // bar, which leaves 384 across. Since 390 is more than 384 the horizontal bar appears too, and
    // the area becomes 390x310 inside a 384x284 room.
    bool down = least.height() > full.height();
    const bool across = least.width() > full.width() - (down ? barW : 0);
    down = down || (across && least.height() > full.height() - barH);
    const QSize room(full.width() - (down ? barW : 0), full.height() - (across ? barH : 0));
    const QSize size = room.expandedTo(least);
    // Resizes only on a real change, so a resize does not set off another Fit with the same
    // result.
    if (area_->size() != size) area_->resize(size);
  }
  // Text and tab visibility go together through the page control, which also keeps the model's
  // active page selected.
  void ApplyCaption() override { pc_.SetTab(widget, Shown(sheet_.Caption()), sheet_.TabVisible()); }
  // Visibility of a page means the visibility of its tab, and the page control owns the page's
  // geometry, so bounds changes are dropped.
  void Apply(const ui::Change& c) override {
    switch (c.prop) {
      case ui::Prop::Caption:
      case ui::Prop::Visible: ApplyCaption(); break;
      case ui::Prop::Enabled: widget->setEnabled(control.Enabled()); break;
      default: break;  // the page control places its pages
    }
  }
  void Sync() override {
    ApplyCaption();
    widget->setEnabled(control.Enabled());
  }

 private:
  ui::TabSheet& sheet_;
  PageControlBinding& pc_;
  QWidget* area_;
};

// ---- Simple controls ----

class LabelBinding : public Binding {
 public:
  // Without word wrap the size hint is the single-line text width, which SetGeometry relies on.
  LabelBinding(Window& w, ui::Control& c, QWidget* parent) : Binding(w, c, new QLabel(parent)) {
    label()->setWordWrap(false);
  }
  void ApplyCaption() override {
    label()->setText(Shown(control.Caption()));
    // A new text changes the size hint, so the label is placed again.
    window.Place(*this);
  }
  // Labels size themselves to their text, so a caption wider than its design never clips; a
  // font with a taller line than the design's grows the label about its middle, which keeps it
  // off the control below.
  void SetGeometry(const QRect& r) override {
    // Example: a design rect at (10,40) of 50x13 with a 70x17 hint gives height 17 and top
    // 40-2=38, so the label goes to (10,38) at 70x17. A rect at top 0 or above is never moved up.
    const QSize hint = label()->sizeHint();
    const int height = std::max(r.height(), hint.height());
    const int top = r.top() > 0 ? std::max(0, r.top() - (height - r.height()) / 2) : r.top();
    widget->setGeometry(QRect(QPoint(r.left(), top), QSize(std::max(r.width(), hint.width()), height)));
  }

 private:
  QLabel* label() const { return static_cast<QLabel*>(widget.data()); }
};

class ButtonBinding : public Binding {
 public:
  // Each click goes to the model inside RunAction; the button holds no state of its own to mirror
  // back.
  ButtonBinding(Window& w, ui::Button& b, QWidget* parent) : Binding(w, b, new QPushButton(parent)), button_(b) {
    QObject::connect(push(), &QPushButton::clicked, window.Context(),
                     [this] { window.RunAction([&] { button_.Click(); }); });
  }
  void ApplyCaption() override { push()->setText(Shown(control.Caption())); }
  void Sync() override {
    Binding::Sync();
    push()->setDefault(button_.IsDefault());
  }
  void Apply(const ui::Change& c) override {
    // The default-button flag travels in the Options change, so it is refreshed before the common
    // properties.
    if (c.prop == ui::Prop::Options) push()->setDefault(button_.IsDefault());
    Binding::Apply(c);
  }

 private:
  QPushButton* push() const { return static_cast<QPushButton*>(widget.data()); }
  ui::Button& button_;
};

class CheckBoxBinding : public Binding {
 public:
  CheckBoxBinding(Window& w, ui::CheckBox& c, QWidget* parent) : Binding(w, c, new QCheckBox(parent)), box_(c) {
    // The clicked signal carries the state Qt already toggled to; after the model acts, the box is
    // set to what the model holds, which undoes the click if the model refused it.
    QObject::connect(box(), &QCheckBox::clicked, window.Context(), [this](bool v) {
      window.RunAction([&] { box_.SetChecked(v); });
      Check(box(), box_.Checked());
    });
  }
  void ApplyCaption() override { box()->setText(Shown(control.Caption())); }
  void Apply(const ui::Change& c) override {
    if (c.prop == ui::Prop::Checked) Check(box(), box_.Checked());
    Binding::Apply(c);
  }
  void Sync() override {
    Binding::Sync();
    Check(box(), box_.Checked());
  }

 private:
  QCheckBox* box() const { return static_cast<QCheckBox*>(widget.data()); }
  ui::CheckBox& box_;
};

class RadioButtonBinding : public Binding {
 public:
  RadioButtonBinding(Window& w, ui::RadioButton& r, QWidget* parent)
      : Binding(w, r, new QRadioButton(parent)), radio_(r) {
    // The model turns the siblings off; the widgets only mirror it.
    radio()->setAutoExclusive(false);
    // A click always asks the model to check this button; the model unchecks the siblings, and
    // their bindings receive Checked changes.
    QObject::connect(radio(), &QRadioButton::clicked, window.Context(), [this] {
      window.RunAction([&] { radio_.SetChecked(true); });
      Check(radio(), radio_.Checked());
    });
  }
  void ApplyCaption() override { radio()->setText(Shown(control.Caption())); }
  void Apply(const ui::Change& c) override {
    if (c.prop == ui::Prop::Checked) Check(radio(), radio_.Checked());
    Binding::Apply(c);
  }
  void Sync() override {
    Binding::Sync();
    Check(radio(), radio_.Checked());
  }

 private:
  QRadioButton* radio() const { return static_cast<QRadioButton*>(widget.data()); }
  ui::RadioButton& radio_;
};

// Counts the length limit in bytes of the GBK form, as the model does.
class GbkLengthValidator : public QValidator {
 public:
  GbkLengthValidator(int max, QObject* parent) : QValidator(parent), max_(max) {}
  State validate(QString& input, int&) const override {
    // The UTF-8 text is measured in GBK bytes. For example, "ab中" is 4 bytes, so with a limit of 3
    // the keystroke that made it is refused, because Invalid rejects the edit.
    return platform::GbkLength(FromQt(input)) <= static_cast<size_t>(max_) ? Acceptable : Invalid;
  }

 private:
  int max_;
};

class LineEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  // Run when focus leaves for another control; see focusOutEvent.
  std::function<void()> onExit;

 protected:
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    // Leaving the field means focus moving to another control, not a menu or another window.
    if (e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason && onExit) onExit();
  }
};

class EditBinding : public Binding {
 public:
  // The caption label is a sibling in the same parent, not a child of the field, so it can sit
  // above or beside the field outside its rect.
  EditBinding(Window& w, ui::Edit& e, QWidget* parent) : Binding(w, e, new LineEdit(parent)), edit_(e) {
    label_ = new QLabel(parent);
    QObject::connect(line(), &QLineEdit::textEdited, window.Context(), [this] {
      // Typed text is read before the model runs; with a mask it is the masked form that the model
      // stores.
      const std::string typed = FromQt(Shown());
      window.RunAction([&] { edit_.SetText(typed); });
      // The model may change or refuse the text, so the field is brought back in line with it.
      ShowText();
    });
    line()->onExit = [this] {
      window.RunAction([&] { edit_.Exit(); });
      // Once the field has been left, a masked field shows the model's arrangement instead of the
      // characters as typed.
      ShowHeld();
    };
  }
  void ApplyCaption() override {
    label_->setText(gui::Shown(control.Caption()));
    label_->adjustSize();
    PlaceLabel();
  }
  void Apply(const ui::Change& c) override {
    switch (c.prop) {
      case ui::Prop::Text: ShowText(); break;
      case ui::Prop::Options: ApplyOptions(); break;
      case ui::Prop::ReadOnly: line()->setReadOnly(edit_.ReadOnly()); break;
      case ui::Prop::Visible:
      case ui::Prop::Enabled:
        // Visibility and enabled state also go to the caption label; the return stops the base
        // Apply from running twice.
        Binding::Apply(c);
        ApplyLabelState();
        return;
      default: break;
    }
    Binding::Apply(c);
  }
  // The mask and validator come first so the text is set under them; Binding::Sync then sets
  // visibility, which the label follows.
  void Sync() override {
    ApplyOptions();
    line()->setReadOnly(edit_.ReadOnly());
    ShowText();
    Binding::Sync();
    ApplyLabelState();
  }
  void SetGeometry(const QRect& r) override {
    widget->setGeometry(r);
    PlaceLabel();
  }
  // A single-line field is 21 pixels tall when the model gives no size.
  QSize FallbackSize() const override { return {widget->sizeHint().width(), 21}; }

 private:
  LineEdit* line() const { return static_cast<LineEdit*>(widget.data()); }
  // Without a mask this is the raw text; with one, MaskedText derives the model's form from what
  // is displayed.
  QString Shown() const { return mask_.qt.isEmpty() ? line()->text() : MaskedText(mask_, line()->displayText()); }
  // While the operator types, a masked field keeps the characters where they were typed even
  // when the model holds them placed otherwise; leaving the field shows the model's form.
  void ShowHeld() {
    const QString t = ToQt(edit_.Text());
    // Only masks that keep their literals can differ in arrangement from the model's text.
    if (!mask_.qt.isEmpty() && mask_.saveLiterals && line()->displayText() != t) {
      QSignalBlocker block(line());
      line()->setText(t);
    }
  }
  void ShowText() {
    const QString t = ToQt(edit_.Text());
    // When the field already shows the model's text nothing is touched, so typing keeps its cursor
    // and selection.
    if (Shown() == t) return;
    QSignalBlocker block(line());
    const int cursor = line()->cursorPosition();
    line()->setText(t);
    // setText moves the cursor to the end; a focused field gets its old position back, cut to the
    // new length.
    if (line()->hasFocus()) line()->setCursorPosition(std::min(cursor, static_cast<int>(line()->text().size())));
  }
  void ApplyOptions() {
    const std::string mask = edit_.EditMask();
    // setInputMask also replaces the text, so it runs only when the model's mask string has
    // changed, and with signals blocked.
    if (mask != maskSource_) {
      maskSource_ = mask;
      mask_ = ConvertMask(mask);
      QSignalBlocker block(line());
      line()->setInputMask(mask_.qt);
    }
    const int max = edit_.MaxLength();
    if (max != max_) {
      max_ = max;
      // The validator is a child of the field, so it is deleted here before the replacement is
      // made; a limit of 0 or less removes the limit.
      delete validator_;
      validator_ = max > 0 ? new GbkLengthValidator(max, line()) : nullptr;
      line()->setValidator(validator_);
    }
    ShowText();
  }
  // The caption of an edit is its label, above the field; beside it where there is no room.
  void PlaceLabel() {
    if (label_->text().isEmpty()) return;
    const QRect g = widget->geometry();
    const QSize s = label_->sizeHint();
    // Example: a field at top 30 with a 13-pixel label puts the label at y 14 (30-13-3). A field
    // at top 10 would need y -6, so the label goes 4 pixels to its left, centred on its height.
    if (g.top() - s.height() - 3 >= 0)
      label_->setGeometry(g.left(), g.top() - s.height() - 3, s.width(), s.height());
    else
      label_->setGeometry(g.left() - s.width() - 4, g.top() + (g.height() - s.height()) / 2, s.width(), s.height());
  }
  void ApplyLabelState() {
    // An empty caption never shows its label, even when the edit is visible.
    label_->setVisible(edit_.Visible() && !label_->text().isEmpty());
    label_->setEnabled(edit_.Enabled());
  }

  ui::Edit& edit_;
  QLabel* label_;
  InputMask mask_;
  std::string maskSource_;
  int max_ = 0;
  GbkLengthValidator* validator_ = nullptr;
};

class UpDownBinding : public Binding {
 public:
  // Two stacked arrow buttons press the model with +1 (up) or -1 (down); auto-repeat keeps
  // pressing while one is held.
  UpDownBinding(Window& w, ui::UpDown& u, QWidget* parent) : Binding(w, u, new QWidget(parent)), ud_(u) {
    auto* box = new QVBoxLayout(widget);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    for (int step : {1, -1}) {
      auto* b = new QToolButton(widget);
      b->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
      b->setAutoRepeat(true);
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
      box->addWidget(b);
      QObject::connect(b, &QToolButton::clicked, window.Context(),
                       [this, step] { window.RunAction([&] { ud_.Press(step); }); });
    }
  }
  // Without bounds of their own the arrows sit at the right of their edit.
  void SetGeometry(const QRect& r) override {
    ui::Edit* e = ud_.Associate();
    // A zero width means the arrows have no bounds of their own, so they take a 16-pixel strip at
    // the edit's right edge with the edit's top and height.
    if (e && ud_.GetBounds().width == 0) {
      const ui::Bounds b = e->GetBounds();
      widget->setGeometry(b.left + b.width, b.top, 16, b.height);
      return;
    }
    widget->setGeometry(r);
  }
  QSize FallbackSize() const override { return {16, 21}; }

 private:
  ui::UpDown& ud_;
};

class RadioGroupBinding : public Binding {
 public:
  // The button group is exclusive by default, and each button's id is its item index, so the
  // clicked id is the index given to the model.
  RadioGroupBinding(Window& w, ui::RadioGroup& g, QWidget* parent)
      : Binding(w, g, new QGroupBox(parent)), group_(g), buttons_(new QButtonGroup(widget)) {
    grid_ = new QGridLayout(widget);
    grid_->setContentsMargins(8, 2, 4, 2);
    grid_->setSpacing(0);
    QObject::connect(buttons_, &QButtonGroup::idClicked, window.Context(), [this](int id) {
      window.RunAction([&] { group_.SetItemIndex(id); });
      ShowIndex();
    });
  }
  void ApplyCaption() override { box()->setTitle(Shown(control.Caption())); }
  void Apply(const ui::Change& c) override {
    switch (c.prop) {
      case ui::Prop::Items:
      case ui::Prop::Options: Rebuild(); break;
      case ui::Prop::ItemIndex: ShowIndex(); break;
      default: break;
    }
    Binding::Apply(c);
  }
  void Sync() override {
    Rebuild();
    Binding::Sync();
  }
  // Translation changes the texts shown even when the model's items are equal, so the cached items
  // are cleared to force a rebuild.
  void Retranslate() override {
    shown_.clear();
    Rebuild();
    Binding::Retranslate();
  }

 private:
  QGroupBox* box() const { return static_cast<QGroupBox*>(widget.data()); }
  void Rebuild() {
    const std::vector<std::string> items = group_.Items();
    const int columns = std::max(group_.Columns(), 1);
    // Items and columns unchanged: only the checked button is brought up to date, and the buttons
    // are kept.
    if (items == shown_ && columns == columns_) {
      ShowIndex();
      return;
    }
    shown_ = items;
    columns_ = columns;
    // Removing from the group before deleting keeps the group from holding stale button pointers.
    for (QAbstractButton* b : buttons_->buttons()) {
      buttons_->removeButton(b);
      delete b;
    }
    // Items fill the columns top to bottom, one column after the other.
    const int n = static_cast<int>(items.size());
    // Example: 5 items in 2 columns gives 3 per column, so items 0 to 2 fill column 0 and items 3
    // and 4 go into rows 0 and 1 of column 1. No items still gives 1 per column and creates no
    // buttons.
    const int perColumn = std::max((n + columns - 1) / columns, 1);
    for (int i = 0; i < n; ++i) {
      auto* b = new QRadioButton(Shown(items[static_cast<size_t>(i)]), widget);
      buttons_->addButton(b, i);
      grid_->addWidget(b, i % perColumn, i / perColumn);
    }
    // Equal stretch gives each column the same share of the width.
    for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, 1);
    ShowIndex();
  }
  void ShowIndex() {
    const int i = group_.ItemIndex();
    // An index of -1 or past the buttons has no button, which means nothing is chosen.
    QAbstractButton* b = buttons_->button(i);
    if (b) {
      Check(b, true);
    } else if (QAbstractButton* on = buttons_->checkedButton()) {
      // An exclusive group never unchecks its last button by itself.
      buttons_->setExclusive(false);
      Check(on, false);
      buttons_->setExclusive(true);
    }
  }

  ui::RadioGroup& group_;
  QButtonGroup* buttons_;
  QGridLayout* grid_;
  std::vector<std::string> shown_;
  int columns_ = 0;
};

class ComboBoxBinding : public Binding {
 public:
  ComboBoxBinding(Window& w, ui::ComboBox& c, QWidget* parent) : Binding(w, c, new QComboBox(parent)), combo_(c) {
    // activated fires only for the operator's choice, not for setCurrentIndex, so the binding's
    // own updates do not reach the model.
    QObject::connect(box(), &QComboBox::activated, window.Context(), [this](int i) {
      window.RunAction([&] { combo_.Choose(i); });
      ShowIndex();
    });
    // The port box also takes a typed network address; the console remembers it in the list.
    if (c.Name() == "ComPort") {
      box()->setEditable(true);
      // The typed text is not added to the box's list; the list is rebuilt only from the model's
      // items.
      box()->setInsertPolicy(QComboBox::NoInsert);
      QObject::connect(box()->lineEdit(), &QLineEdit::returnPressed, window.Context(), [this] {
        // Surrounding spaces are removed before the text goes to the model.
        const std::string typed = box()->currentText().trimmed().toStdString();
        window.RunAction([&] {
          // The text is set first and then the change event runs, so handlers see the new text.
          combo_.SetText(typed);
          combo_.OnChange();
        });
        ShowIndex();
      });
    }
  }
  void Apply(const ui::Change& c) override {
    switch (c.prop) {
      case ui::Prop::Items: Rebuild(); break;
      case ui::Prop::ItemIndex:
      case ui::Prop::Text: ShowIndex(); break;
      default: break;
    }
    Binding::Apply(c);
  }
  void Sync() override {
    Rebuild();
    Binding::Sync();
  }
  QSize FallbackSize() const override { return {widget->sizeHint().width(), 21}; }
  void Retranslate() override {
    Rebuild();
    Binding::Retranslate();
  }

 private:
  QComboBox* box() const { return static_cast<QComboBox*>(widget.data()); }
  void Rebuild() {
    // clear and addItem move the current index, and blocking signals keeps those moves from
    // looking like choices.
    QSignalBlocker block(box());
    box()->clear();
    for (const std::string& s : combo_.Items()) box()->addItem(Shown(s));
    ShowIndex();
  }
  void ShowIndex() {
    QSignalBlocker block(box());
    const int i = combo_.ItemIndex();
    // An index past the items shows no selection instead of failing.
    box()->setCurrentIndex(i < box()->count() ? i : -1);
  }
  ui::ComboBox& combo_;
};

// ---- Memo and its menu ----

class MenuItemBinding : public Binding {
 public:
  // A menu item has no widget of its own; its QAction belongs to the owner widget and appears in
  // that widget's context menu.
  MenuItemBinding(Window& w, ui::MenuItem& m, QWidget* owner) : Binding(w, m, nullptr), item_(m) {
    action = new QAction(owner);
    if (!m.ShortCut().empty()) {
      action->setShortcut(QKeySequence(ToQt(m.ShortCut())));
      // A widget shortcut fires only while the owner has focus, so the same keys can mean other
      // things elsewhere in the window.
      action->setShortcutContext(Qt::WidgetShortcut);
    }
    owner->addAction(action);
    QObject::connect(action, &QAction::triggered, window.Context(),
                     [this] { window.RunAction([&] { item_.Click(); }); });
  }
  // Any change brings every property of the action up to date; there are few, and all are cheap.
  void Apply(const ui::Change&) override { Sync(); }
  void Retranslate() override { Sync(); }
  void Sync() override {
    action->setText(Shown(item_.Caption()));
    action->setEnabled(item_.Enabled());
    action->setVisible(item_.Visible());
    action->setCheckable(item_.Checkable());
    action->setChecked(item_.Checked());
  }
  // Public so the memo can list the action in its own context menu.
  QAction* action;

 private:
  ui::MenuItem& item_;
};

class MemoView : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;
  std::function<void()> onDblClick;
  std::vector<QAction*> menu;
  bool hasMenu = false;

 protected:
  // With a model menu the operator sees only its actions; otherwise Qt's standard edit menu
  // appears.
  void contextMenuEvent(QContextMenuEvent* e) override {
    if (!hasMenu) {
      QPlainTextEdit::contextMenuEvent(e);
      return;
    }
    QMenu m(this);
    for (QAction* a : menu) m.addAction(a);
    m.exec(e->globalPos());
  }
  // Only a left double-click goes to the model, and only when a handler is set; anything else
  // keeps the usual word selection.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (onDblClick && e->button() == Qt::LeftButton) {
      onDblClick();
      return;
    }
    QPlainTextEdit::mouseDoubleClickEvent(e);
  }
};

class MemoBinding : public Binding {
 public:
  MemoBinding(Window& w, ui::Memo& m, QWidget* parent) : Binding(w, m, new MemoView(parent)), memo_(m) {
    view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The document drops its oldest lines as the model does, so the pane stays the same size.
    view()->setMaximumBlockCount(static_cast<int>(ui::Memo::kKeptLines));
    // Lines go in through a cursor; the document's own undo would keep every one of them again.
    view()->setUndoRedoEnabled(false);
    view()->onDblClick = [this] {
      if (memo_.OnDblClick) window.RunAction([&] { memo_.OnDblClick(); });
    };
    // Only children of kind "MenuItem" become actions; the window adopts each binding, and Sync
    // fills in its text and state at once.
    if (ui::PopupMenu* menu = memo_.GetPopupMenu()) {
      view()->hasMenu = true;
      for (ui::Control* c : menu->Children()) {
        if (std::string_view(c->Kind()) != "MenuItem") continue;
        auto item = std::make_unique<MenuItemBinding>(w, static_cast<ui::MenuItem&>(*c), view());
        view()->menu.push_back(item->action);
        w.Adopt(std::move(item)).Sync();
      }
    }
  }
  void Apply(const ui::Change& c) override {
    switch (c.prop) {
      // A value of -1 asks for a full redraw; any other value means entries were added after those
      // already shown.
      case ui::Prop::Lines: c.a == -1 ? Reload() : AppendNew(); break;
      case ui::Prop::ReadOnly:
      case ui::Prop::Options: ApplyOptions(); break;
      case ui::Prop::Request:
        if (c.a == ui::Memo::SelectAllRequest) view()->selectAll();
        if (c.a == ui::Memo::CopyRequest) view()->copy();
        break;
      default: break;
    }
    Binding::Apply(c);
  }
  void Sync() override {
    ApplyOptions();
    Reload();
    Binding::Sync();
  }

 private:
  MemoView* view() const { return static_cast<MemoView*>(widget.data()); }
  void ApplyOptions() {
    view()->setReadOnly(memo_.ReadOnly());
    view()->setLineWrapMode(memo_.WordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    // GBK columns need the window's font adjusted so that SpaceColumns can even out the widths.
    if (memo_.GbkColumns()) view()->setFont(GbkColumnFont(window.font()));
    // A new filter or time column redraws the kept lines.
    if (std::pair(memo_.Showing(), memo_.ShowTimes()) != drawn_) {
      drawn_ = {memo_.Showing(), memo_.ShowTimes()};
      Reload();
    }
  }
  // With GBK columns, every character that GBK writes in two bytes is spaced to twice the width
  // of one that it writes in one, from block `first` on.
  void SpaceColumns(int first) {
    if (!memo_.GbkColumns()) return;
    const QFontMetricsF m(view()->font());
    const qreal narrow = m.horizontalAdvance(QLatin1Char('0')), wide = m.horizontalAdvance(QChar(0x4E2D));
    // Example: a 7-pixel digit and a 12-pixel CJK character give extra 2, so each wide character
    // gets 2 more pixels and spans 14. With 16-pixel wide characters, extra is -2, and each narrow
    // character instead gets 1 more pixel and spans 8, half of 16.
    const qreal extra = 2 * narrow - wide;
    if (extra == 0) return;
    QTextCharFormat format;
    format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    format.setFontLetterSpacing(extra > 0 ? extra : -extra / 2);
    QTextDocument* doc = view()->document();
    for (QTextBlock b = doc->findBlockByNumber(first); b.isValid(); b = b.next()) {
      const QString text = b.text();
      for (int i = 0; i < text.size();) {
        // Every code unit at 0x80 or above counts as two GBK bytes; equal runs get one format
        // change each instead of one per character.
        const bool twoBytes = text[i].unicode() >= 0x80;
        int j = i;
        while (j < text.size() && (text[j].unicode() >= 0x80) == twoBytes) ++j;
        if (twoBytes == (extra > 0)) {
          QTextCursor c(doc);
          c.setPosition(b.position() + i);
          c.setPosition(b.position() + j, QTextCursor::KeepAnchor);
          c.mergeCharFormat(format);
        }
        i = j;
      }
    }
  }
  static bool Passes(const ui::Memo::Entry& e, ui::Memo::Shown shown) {
    // All lets every entry through, Traffic only entries with a traffic direction, and the
    // remaining choice only entries without one.
    return shown == ui::Memo::Shown::All || (shown == ui::Memo::Shown::Traffic) == e.traffic.has_value();
  }
  // Sent bytes in blue, received ones in green, events in the palette's text colour; times grey.
  static QTextCharFormat FormatOf(const ui::Memo::Entry& e) {
    QTextCharFormat f;
    if (e.traffic)
      f.setForeground(*e.traffic == TrafficKind::Sent ? QColor(0x1a, 0x4f, 0xc4) : QColor(0x12, 0x7a, 0x3a));
    return f;
  }
  static QString TimeOf(std::chrono::system_clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    // Local time to the millisecond, with a trailing space that separates it from the text.
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz "));
  }
  // Writes the entries that the filter lets through after the last block; the number written.
  int Write(const std::vector<ui::Memo::Entry>& entries) {
    const ui::Memo::Shown shown = memo_.Showing();
    const bool times = memo_.ShowTimes();
    QTextCharFormat timeFormat;
    timeFormat.setForeground(QColor(0x80, 0x80, 0x80));
    QTextCursor c(view()->document());
    c.movePosition(QTextCursor::End);
    // The whole batch is one edit block, so the document lays out once per batch.
    c.beginEditBlock();
    int written = 0;
    for (const ui::Memo::Entry& e : entries) {
      if (!Passes(e, shown)) continue;
      // The first entry in an empty document goes into the existing block, so there is no leading
      // blank line.
      if (written > 0 || !view()->document()->isEmpty()) c.insertBlock();
      if (times) c.insertText(TimeOf(e.time), timeFormat);
      c.insertText(ToQt(e.text), FormatOf(e));
      ++written;
    }
    c.endEditBlock();
    return written;
  }
  void Reload() {
    size_t next = 0;
    // next is where the following AppendNew starts reading from the model.
    const std::vector<ui::Memo::Entry> entries = memo_.EntriesFrom(0, &next);
    view()->clear();
    Write(entries);
    SpaceColumns(0);
    shown_ = next;
    // What an empty pane means: a clear that can be taken back, or a filter that hides all.
    QString hint;
    // The placeholder shows only while the document is empty. The filter hint therefore appears
    // only when entries exist but Write let none of them through.
    if (const size_t cleared = memo_.ClearedCount(); entries.empty() && cleared > 0)
      hint = ToQt(console::Text(Msg::PaneCleared, {std::to_string(cleared)}));
    else if (!entries.empty() && memo_.Showing() != ui::Memo::Shown::All)
      hint = ToQt(console::Text(memo_.Showing() == ui::Memo::Shown::Events ? Msg::PaneNoEvents : Msg::PaneNoTraffic));
    view()->setPlaceholderText(hint);
    ScrollToEnd();
  }
  void AppendNew() {
    // A clear and new lines between two flushes arrive as a reload too; until it is applied
    // there may be fewer lines than shown.
    size_t next = shown_;
    // shown_ moves forward even when nothing passes the filter, so the same entries are not read
    // twice.
    const std::vector<ui::Memo::Entry> entries = memo_.EntriesFrom(shown_, &next);
    shown_ = next;
    if (entries.empty()) return;
    // The document keeps at most kKeptLines blocks, so no more new blocks than that can remain.
    const int added = std::min(Write(entries), static_cast<int>(ui::Memo::kKeptLines));
    if (added == 0) return;
    // The new lines are the last blocks, whatever the document dropped from its front.
    SpaceColumns(std::max(0, view()->document()->blockCount() - added));
    ScrollToEnd();
  }
  void ScrollToEnd() { view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum()); }

  ui::Memo& memo_;
  size_t shown_ = 0;
  std::pair<ui::Memo::Shown, bool> drawn_{ui::Memo::Shown::All, false};
};

// ---- Others ----

class ProgressBarBinding : public Binding {
 public:
  ProgressBarBinding(Window& w, ui::ProgressBar& p, QWidget* parent)
      : Binding(w, p, new QProgressBar(parent)), bar_(p) {
    // The bar shows only its fill, with no percentage text.
    bar()->setTextVisible(false);
  }
  void Apply(const ui::Change& c) override {
    if (c.prop == ui::Prop::Position || c.prop == ui::Prop::Range) Show();
    Binding::Apply(c);
  }
  void Sync() override {
    Show();
    Binding::Sync();
  }

 private:
  QProgressBar* bar() const { return static_cast<QProgressBar*>(widget.data()); }
  void Show() {
    // A negative maximum becomes a 0..0 range; the position is clamped, so 150 against a maximum
    // of 100 shows full.
    bar()->setRange(0, std::max(bar_.Max(), 0));
    bar()->setValue(std::clamp(bar_.Position(), 0, std::max(bar_.Max(), 0)));
  }
  ui::ProgressBar& bar_;
};

// A status panel: a text longer than the panel ends in "…" and shows whole in its tooltip.
class PanelLabel : public QLabel {
 public:
  using QLabel::QLabel;
  void SetFullText(const QString& t) {
    // Same text: no new eliding and no repaint.
    if (t == full_) return;
    full_ = t;
    Elide();
  }
  const QString& FullText() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    Elide();
  }
  // A minimum width of 0 lets the layout make the panel narrower than its text, which is then
  // elided.
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 private:
  void Elide() {
    // The room leaves out the margins on both sides and 2 more pixels.
    const int room = contentsRect().width() - 2 * margin() - 2;
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(room, 0));
    setText(shown);
    // The tooltip is only there when the text was cut, and then it carries the full text.
    setToolTip(shown == full_ ? QString() : full_);
  }
  QString full_;
};

// The bar's frame: a click anywhere on it opens the latest outcomes.
class StatusFrame : public QFrame {
 public:
  StatusFrame(ui::StatusBar& bar, QWidget* parent) : QFrame(parent), bar_(bar) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(ToQt(console::Text(Msg::HintOutcomes)));
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Other buttons keep QFrame's handling.
    if (e->button() != Qt::LeftButton) return QFrame::mousePressEvent(e);
    ShowHistory();
  }

 private:
  void ShowHistory() {
    // The dialog is made once and reused; the QPointer turns null if it is destroyed, which makes
    // it be built again here.
    if (!list_) {
      list_ = new QDialog(window());
      list_->setObjectName("OutcomeHistory");
      list_->setWindowTitle(ToQt(console::Text(Msg::CaptionOutcomes)));
      auto* box = new QVBoxLayout(list_);
      lines_ = new QListWidget(list_);
      lines_->setObjectName("OutcomeLines");
      lines_->setWordWrap(true);
      box->addWidget(lines_);
      list_->resize(640, 360);
    }
    // The list is filled again from the bar's history on every open, so it is always current.
    lines_->clear();
    const std::vector<std::string> history = bar_.History();
    // The newest first: it is what the operator clicked about.
    for (auto it = history.rbegin(); it != history.rend(); ++it) lines_->addItem(ToQt(*it));
    if (history.empty()) lines_->addItem(ToQt(console::Text(Msg::NoOutcomesYet)));
    list_->show();
    list_->raise();
    list_->activateWindow();
  }
  ui::StatusBar& bar_;
  QPointer<QDialog> list_;
  QListWidget* lines_ = nullptr;
};

class StatusBarBinding : public Binding {
 public:
  StatusBarBinding(Window& w, ui::StatusBar& s, QWidget* parent) : Binding(w, s, new StatusFrame(s, parent)), bar_(s) {
    row_ = new QHBoxLayout(widget);
    row_->setContentsMargins(0, 2, 0, 0);
    row_->setSpacing(2);
  }
  void Apply(const ui::Change& c) override {
    if (c.prop == ui::Prop::Panels) Show();
    Binding::Apply(c);
  }
  void Sync() override {
    Show();
    Binding::Sync();
  }
  QSize FallbackSize() const override { return {widget->sizeHint().width(), 24}; }

 private:
  void Show() {
    const std::vector<std::string> texts = bar_.Panels();
    const std::vector<int> widths = bar_.PanelWidths();
    // The model may give more texts than widths or the reverse; labels beyond the current count
    // stay hidden and are not deleted.
    const size_t n = std::max(texts.size(), widths.size());
    while (panels_.size() < n) {
      auto* l = new PanelLabel(widget);
      l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      panels_.push_back(l);
      row_->addWidget(l);
    }
    for (size_t i = 0; i < panels_.size(); ++i) {
      PanelLabel* l = panels_[i];
      l->setVisible(i < n);
      l->SetFullText(i < texts.size() ? ToQt(texts[i]) : QString());
      // The last panel takes what is left.
      const bool last = i + 1 == n;
      // Every panel but the last has a fixed width when one is given. The last one gets its width
      // as a minimum and stretch 1. Example: 3 texts and 2 widths fix panels 0 and 1, and panel 2
      // fills the rest.
      if (!last && i < widths.size()) {
        l->setFixedWidth(widths[i]);
      } else {
        l->setMinimumWidth(i < widths.size() ? widths[i] : 0);
        l->setMaximumWidth(QWIDGETSIZE_MAX);
      }
      row_->setStretch(static_cast<int>(i), last ? 1 : 0);
    }
  }
  ui::StatusBar& bar_;
  QHBoxLayout* row_;
  std::vector<PanelLabel*> panels_;
};

class GridBinding : public Binding {
 public:
  // The grid view does all grid-specific work; the binding adds only the common properties.
  GridBinding(Window& w, ui::StringGrid& g, QWidget* parent) : Binding(w, g, new GridView(w, g, parent)) {}
  void Apply(const ui::Change& c) override {
    static_cast<GridView*>(widget.data())->Apply(c);
    Binding::Apply(c);
  }
  void Sync() override {
    static_cast<GridView*>(widget.data())->SyncAll();
    Binding::Sync();
  }
};

class ImageBinding : public Binding {
 public:
  // An image is a plain fill: a PanelFrame with no caption, whose fill comes from the model's
  // colour.
  ImageBinding(Window& w, ui::Image& i, QWidget* parent) : Binding(w, i, new PanelFrame(parent)), image_(i) {}
  void Apply(const ui::Change& c) override {
    if (c.prop == ui::Prop::Color) Show();
    Binding::Apply(c);
  }
  void Sync() override {
    Show();
    Binding::Sync();
  }

 private:
  void Show() {
    const ui::Rgb c = image_.Color();
    static_cast<PanelFrame*>(widget.data())->fill = QColor(c.r, c.g, c.b);
    widget->update();
  }
  ui::Image& image_;
};

class BevelBinding : public Binding {
 public:
  BevelBinding(Window& w, ui::Control& c, QWidget* parent) : Binding(w, c, new QFrame(parent)) {
    static_cast<QFrame*>(widget.data())->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // Lowered so the sunken box sits behind the sibling controls it frames.
    widget->lower();
  }
};

// Dragging moves the edge of the docked control just before the splitter.
class SplitterHandle : public QFrame {
 public:
  SplitterHandle(Window& w, ui::Control& self, QWidget* parent) : QFrame(parent), window_(w), self_(self) {}

 protected:
  // The press only records the global position; each move then applies the change since the last
  // event.
  void mousePressEvent(QMouseEvent* e) override { last_ = e->globalPosition().toPoint(); }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPoint now = e->globalPosition().toPoint();
    const QPoint d = now - last_;
    last_ = now;
    ui::Control* before = Neighbour();
    if (!before) return;
    window_.RunAction([&] {
      ui::Bounds b = before->GetBounds();
      const ui::Align a = self_.GetAlign();
      // Left and Top neighbours grow as the handle is dragged right or down, Right and Bottom
      // neighbours shrink; a size never goes below 0.
      if (a == ui::Align::Left) b.width = std::max(b.width + d.x(), 0);
      if (a == ui::Align::Right) b.width = std::max(b.width - d.x(), 0);
      if (a == ui::Align::Top) b.height = std::max(b.height + d.y(), 0);
      if (a == ui::Align::Bottom) b.height = std::max(b.height - d.y(), 0);
      before->SetBounds(b);
    });
    // The change is applied at once, so the layout follows the mouse during the drag.
    window_.FlushNow();
  }

 private:
  // The neighbour is the last visible sibling with the same alignment before the splitter in the
  // parent's children; there is none when the splitter has no parent or is not found among them.
  ui::Control* Neighbour() const {
    ui::Control* p = self_.Parent();
    if (!p) return nullptr;
    ui::Control* found = nullptr;
    for (ui::Control* c : p->Children()) {
      if (c == &self_) return found;
      if (c->GetAlign() == self_.GetAlign() && c->Visible()) found = c;
    }
    return nullptr;
  }
  Window& window_;
  ui::Control& self_;
  QPoint last_;
};

class SplitterBinding : public Binding {
 public:
  SplitterBinding(Window& w, ui::Control& c, QWidget* parent) : Binding(w, c, new SplitterHandle(w, c, parent)) {}
  void Sync() override {
    const ui::Align a = control.GetAlign();
    widget->setCursor(a == ui::Align::Top || a == ui::Align::Bottom ? Qt::SplitVCursor : Qt::SplitHCursor);
    Binding::Sync();
  }
};

class TimerBinding : public Binding {
 public:
  // A timer has no widget; its QTimer is a member and fires into the model's OnTimer inside
  // RunAction.
  TimerBinding(Window& w, ui::Timer& t) : Binding(w, t, nullptr), timer_(t) {
    qt_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&qt_, &QTimer::timeout, window.Context(), [this] { window.RunAction([&] { timer_.OnTimer(); }); });
  }
  void Apply(const ui::Change&) override { Sync(); }
  void Sync() override {
    // An interval of 0 or less becomes 1 ms.
    const int ms = std::max(timer_.Interval(), 1);
    if (qt_.interval() != ms) qt_.setInterval(ms);
    // Starts only when the timer is not running, so a Sync that leaves it enabled does not restart
    // its countdown.
    if (timer_.Enabled() && !qt_.isActive()) qt_.start();
    if (!timer_.Enabled()) qt_.stop();
  }

 private:
  ui::Timer& timer_;
  QTimer qt_;
};

// Any other container kind: a plain area whose children show.
class AreaBinding : public Binding {
 public:
  // The fallback for unknown kinds: a plain widget whose children are created inside it.
  AreaBinding(Window& w, ui::Control& c, QWidget* parent) : Binding(w, c, new QWidget(parent)) {}
  QWidget* ChildArea() const override { return widget; }
};

}  // namespace

// Builds a timer binding directly, without needing a parent binding or a child area.
std::unique_ptr<Binding> MakeTimerBinding(Window& w, ui::Timer& t) { return std::make_unique<TimerBinding>(w, t); }

// Returns null when a control gets no binding: anything but a Form at the top, a TabSheet whose
// parent is not a page control, a parent with no child area, or a kind listed below. Timers need
// no area, and unknown kinds fall back to AreaBinding.
std::unique_ptr<Binding> MakeBinding(Window& w, ui::Control& c, Binding* parent) {
  const std::string_view kind = c.Kind();
  if (!parent) {
    if (kind != "Form") return nullptr;
    return std::make_unique<FormBinding>(w, static_cast<ui::Form&>(c));
  }
  if (kind == "Timer") return std::make_unique<TimerBinding>(w, static_cast<ui::Timer&>(c));
  if (kind == "TabSheet") {
    auto* pc = dynamic_cast<PageControlBinding*>(parent);
    return pc ? std::make_unique<TabSheetBinding>(w, static_cast<ui::TabSheet&>(c), *pc) : nullptr;
  }
  QWidget* area = parent->ChildArea();
  if (!area) return nullptr;
  if (kind == "Panel") return std::make_unique<PanelBinding>(w, c, area);
  if (kind == "GroupBox") return std::make_unique<GroupBoxBinding>(w, c, area);
  if (kind == "PageControl") return std::make_unique<PageControlBinding>(w, static_cast<ui::PageControl&>(c), area);
  if (kind == "Label") return std::make_unique<LabelBinding>(w, c, area);
  if (kind == "Button") return std::make_unique<ButtonBinding>(w, static_cast<ui::Button&>(c), area);
  if (kind == "RadioButton") return std::make_unique<RadioButtonBinding>(w, static_cast<ui::RadioButton&>(c), area);
  if (kind == "CheckBox") return std::make_unique<CheckBoxBinding>(w, static_cast<ui::CheckBox&>(c), area);
  if (kind == "Edit") return std::make_unique<EditBinding>(w, static_cast<ui::Edit&>(c), area);
  if (kind == "UpDown") return std::make_unique<UpDownBinding>(w, static_cast<ui::UpDown&>(c), area);
  if (kind == "RadioGroup") return std::make_unique<RadioGroupBinding>(w, static_cast<ui::RadioGroup&>(c), area);
  if (kind == "ComboBox") return std::make_unique<ComboBoxBinding>(w, static_cast<ui::ComboBox&>(c), area);
  if (kind == "Memo") return std::make_unique<MemoBinding>(w, static_cast<ui::Memo&>(c), area);
  if (kind == "ProgressBar") return std::make_unique<ProgressBarBinding>(w, static_cast<ui::ProgressBar&>(c), area);
  if (kind == "StatusBar") return std::make_unique<StatusBarBinding>(w, static_cast<ui::StatusBar&>(c), area);
  if (kind == "StringGrid") return std::make_unique<GridBinding>(w, static_cast<ui::StringGrid&>(c), area);
  if (kind == "Image") return std::make_unique<ImageBinding>(w, static_cast<ui::Image&>(c), area);
  if (kind == "Bevel") return std::make_unique<BevelBinding>(w, c, area);
  if (kind == "Splitter") return std::make_unique<SplitterBinding>(w, c, area);
  // Menus are shown by the control that owns them; dialog forms and dialogs are modal windows
  // of their own.
  if (kind == "PopupMenu" || kind == "MenuItem" || kind == "Form" || kind == "OpenDialog") return nullptr;
  return std::make_unique<AreaBinding>(w, c, area);
}

}  // namespace omt::gui
