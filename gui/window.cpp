#include "gui/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>

#include "console/texts.h"
#include "gui/bindings.h"
#include "gui/change_queue.h"

namespace omt::gui {

namespace {
// Room left between a control and the edge of its parent at the smallest size.
constexpr int kEdgeMargin = 2;
// Below this a page scrolls rather than make the window larger (a laptop's screen).
constexpr QSize kScrollingPage(320, 200);
}  // namespace

QFont WindowFont(const ui::FontSpec& wanted) {
  QFont f;
  QStringList families;
  if (!wanted.name.empty()) families << ToQt(wanted.name);
  // The form was laid out for a font whose Latin letters are half as wide as its Chinese ones;
  // a monospaced CJK font keeps captions and blank-padded texts where the layout expects them.
  // Noto comes before WenQuanYi, which claims signs such as ℃ and draws nothing for them.
  families << QStringLiteral("NSimSun") << QStringLiteral("Noto Sans Mono CJK SC") << QStringLiteral("Noto Sans CJK SC")
           << QStringLiteral("WenQuanYi Micro Hei Mono") << QStringLiteral("WenQuanYi Micro Hei")
           << QStringLiteral("AR PL UMing CN") << QStringLiteral("Droid Sans Fallback");
  f.setFamilies(families);
  f.setPixelSize(wanted.height > 0 ? wanted.height : 13);
  // The stand-ins draw Latin letters wider than the half em the layout counts on.
  if (!QFontInfo(f).family().contains(QStringLiteral("SimSun"), Qt::CaseInsensitive) &&
      !QFontInfo(f).family().contains(QStringLiteral("宋体"))) {
    const qreal half = f.pixelSize() / 2.0 + 0.5;
    const qreal latin = QFontMetricsF(f).horizontalAdvance(QLatin1Char('0'));
    if (latin > half) f.setStretch(std::max(75, static_cast<int>(100 * half / latin)));
  }
  return f;
}

QFont GbkColumnFont(const QFont& base) {
  QFont f = base;
  f.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("WenQuanYi Micro Hei Mono"),
                 QStringLiteral("NSimSun"), QStringLiteral("Droid Sans Fallback")});
  f.setStyleHint(QFont::Monospace);
  f.setStretch(QFont::Unstretched);
  return f;
}

namespace {

// The form's controls were sized for tighter margins than today's styles draw; with the usual
// ones their captions would be cut.
class CompactStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric m, const QStyleOption* o, const QWidget* w) const override {
    switch (m) {
      case PM_ButtonMargin: return 2;
      case PM_RadioButtonLabelSpacing:
      case PM_CheckBoxLabelSpacing: return 3;
      default: return QProxyStyle::pixelMetric(m, o, w);
    }
  }
};

}  // namespace

void InstallStyle() { QApplication::setStyle(new CompactStyle); }

Window::Window(ui::Form& form, QWidget* parent)
    : QWidget(parent), form_(form), queue_(std::make_shared<ChangeQueue>()), context_(new QObject(this)) {
  setFont(WindowFont(form.Font()));
  Build(form, nullptr);
  // Parents first: a container's area exists before its children are placed.
  for (size_t i = 0; i < bindings_.size(); ++i) bindings_[i]->Sync();
  for (size_t i = 0; i < bindings_.size(); ++i)
    if (bindings_[i]->ChildArea()) LayoutChildren(*bindings_[i]);
  // Before the window exists on the display, so that it is never made at a size no screen has.
  if (!parent && form.BorderStyle() != ui::Form::Border::Dialog) FitOnScreen();
  connect(&flushTimer_, &QTimer::timeout, context_, [this] { Flush(); });
  flushTimer_.start(25);
}

Window::~Window() {
  closing_ = true;
  flushTimer_.stop();
  queue_->Close();
  for (auto& [c, id] : subscriptions_) c->Unsubscribe(id);
  // Cut every operator-action connection, then let the widgets go while the bindings that
  // their callbacks name still exist.
  delete context_;
  context_ = nullptr;
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  bindings_.clear();
}

void Window::Build(ui::Control& c, Binding* parent) {
  std::unique_ptr<Binding> made = MakeBinding(*this, c, parent);
  if (!made) return;
  Binding& b = Adopt(std::move(made));
  b.parent = parent;
  if (parent)
    parent->children.push_back(&b);
  else
    root_ = &b;
  if (b.widget && b.widget != this) b.widget->setObjectName(ToQt(c.Name()));
  if (QWidget* area = b.ChildArea()) {
    byArea_[area] = &b;
    if (area != this) area->installEventFilter(this);
  }
  const ui::Bounds design = c.GetBounds();
  if (design.width > 0 && design.height > 0) b.design = QSize(design.width, design.height);
  for (ui::Control* child : c.Children()) Build(*child, &b);
}

Binding& Window::Adopt(std::unique_ptr<Binding> b) {
  Binding* p = b.get();
  bindings_.push_back(std::move(b));
  byControl_[&p->control] = p;
  // The queue outlives the window for a notifier that copied this listener just before the
  // window unsubscribed it.
  const int id = p->control.Subscribe([q = queue_, p](const ui::Change& c) { q->Push(p, c); });
  subscriptions_.emplace_back(&p->control, id);
  return *p;
}

void Window::BindTimer(ui::Timer& t) {
  if (byControl_.count(&t)) return;
  Adopt(MakeTimerBinding(*this, t)).Sync();
}

Binding* Window::BindingOf(const ui::Control& c) const {
  auto it = byControl_.find(&c);
  return it == byControl_.end() ? nullptr : it->second;
}

QWidget* Window::WidgetOf(const ui::Control& c) const {
  Binding* b = BindingOf(c);
  return b ? b->widget.data() : nullptr;
}

void Window::RunAction(const std::function<void()>& action) {
  if (closing_) return;
  QString error;
  try {
    action();
    return;
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  } catch (...) {
    error = QString::fromStdString(console::Text(Msg::UnknownError));
  }
  if (onError) {
    onError(error);
    return;
  }
  // A timer handler that keeps failing would open box over box while the first one waits.
  if (showingError_) {
    std::fprintf(stderr, "omt: %s\n", error.toLocal8Bit().constData());
    return;
  }
  showingError_ = true;
  QMessageBox::critical(this, windowTitle(), error);
  showingError_ = false;
}

void Window::FlushNow() { Flush(); }

void Window::Retranslate() {
  for (auto& b : bindings_) b->Retranslate();
  // Captions of another length may need another least size; labels and edits placed themselves.
  minimumDirty_ = true;
  if (isVisible()) UpdateMinimumSize();
  for (auto& b : bindings_)
    if (b->ChildArea()) LayoutChildren(*b);
}

void Window::Flush() {
  if (flushing_ || closing_) return;
  flushing_ = true;
  for (const ChangeQueue::Entry& e : queue_->Take()) {
    static_cast<Binding*>(const_cast<void*>(e.target))->Apply(e.change);
    if (e.change.prop == ui::Prop::Visible || e.change.prop == ui::Prop::Caption) minimumDirty_ = true;
  }
  flushing_ = false;
  if (minimumDirty_ && isVisible()) UpdateMinimumSize();
}

QRect Window::Anchored(const Binding& b) const {
  const ui::Bounds r = b.control.GetBounds();
  const QSize fallback = r.width <= 0 || r.height <= 0 ? b.FallbackSize() : QSize();
  QRect g(r.left, r.top, r.width > 0 ? r.width : fallback.width(), r.height > 0 ? r.height : fallback.height());
  const unsigned a = b.control.Anchors();
  QWidget* area = b.parent ? b.parent->ChildArea() : nullptr;
  if (!area || !b.parent->design.isValid() || a == (ui::AnchorLeft | ui::AnchorTop)) return g;
  const int dw = area->width() - b.parent->design.width(), dh = area->height() - b.parent->design.height();
  if (a & ui::AnchorRight) {
    if (a & ui::AnchorLeft)
      g.setWidth(std::max(g.width() + dw, 0));
    else
      g.moveLeft(g.left() + dw);
  }
  if (a & ui::AnchorBottom) {
    if (a & ui::AnchorTop)
      g.setHeight(std::max(g.height() + dh, 0));
    else
      g.moveTop(g.top() + dh);
  }
  return g;
}

QSize Window::MinimumOf(const Binding& b) const {
  const std::string_view kind = b.control.Kind();
  if (b.ChildArea() && kind != "PageControl") return MinimumArea(b);
  if (kind == "PageControl") {
    // The largest page whose tab shows, and the tab bar and frame around it.
    auto* tabs = static_cast<QTabWidget*>(b.widget.data());
    QSize inner;
    // Pages scroll where they need more than that.
    for (const Binding* page : b.children)
      if (static_cast<const ui::TabSheet&>(page->control).TabVisible())
        inner = inner.expandedTo(MinimumArea(*page).boundedTo(kScrollingPage));
    const QWidget* current = tabs->currentWidget();
    QSize frame(4, tabs->tabBar()->sizeHint().height() + 4);
    if (current && current->width() > 0 && current->height() > 0)
      frame = QSize(tabs->width() - current->width(), tabs->height() - current->height()).expandedTo(frame);
    return inner + frame;
  }
  const ui::Bounds r = b.control.GetBounds();
  QSize own(r.width, r.height);
  const bool stretches =
      (b.control.Anchors() & (ui::AnchorLeft | ui::AnchorRight)) == (ui::AnchorLeft | ui::AnchorRight);
  // Grids and the pane scroll; below a few rows and columns they would be of no use.
  if (kind == "StringGrid") return stretches ? QSize(240, 110) : own;
  if (kind == "Memo") return QSize(160, 100);
  if (kind == "Label" && b.widget) own = own.expandedTo(b.widget->sizeHint());
  return own;
}

QSize Window::MinimumArea(const Binding& c) const {
  int width = 0, height = 0;
  // Docked children: the top and bottom ones span the width, the left and right ones keep their
  // designed width, and the one that takes the rest needs its own minimum inside what is left.
  int reservedW = 0, reservedH = 0, sideH = 0;
  QSize client;
  for (const Binding* child : c.children) {
    if (!child->widget || !child->control.Visible()) continue;
    const ui::Align align = child->control.GetAlign();
    if (align == ui::Align::None) continue;
    const QSize design = child->design.isValid() ? child->design : MinimumOf(*child);
    QSize least = MinimumOf(*child);
    // A docked control that holds no others takes the length of its side from the docking (its
    // bounds follow it, so they are no minimum); only its depth is its own.
    const std::string_view kind = child->control.Kind();
    if (!child->ChildArea() && kind != "PageControl" && kind != "StringGrid" && kind != "Memo")
      least = QSize(align == ui::Align::Left || align == ui::Align::Right ? design.width() : 0,
                    align == ui::Align::Top || align == ui::Align::Bottom ? design.height() : 0);
    switch (align) {
      case ui::Align::Top:
      case ui::Align::Bottom:
        reservedH += std::max(design.height(), least.height());
        width = std::max(width, least.width());
        break;
      case ui::Align::Left:
      case ui::Align::Right:
        // A side panel's width is the operator's (the splitter, remembered from the last run);
        // the resize handler narrows it again, so only what it holds counts.
        reservedW += child->ChildArea() ? least.width() : std::max(design.width(), least.width());
        sideH = std::max(sideH, least.height());
        break;
      default: client = client.expandedTo(least); break;
    }
  }
  width = std::max(width, reservedW + client.width());
  height = std::max(height, reservedH + std::max(sideH, client.height()));

  // Placed children: those that stretch may shrink to their minimum, those that move with the
  // right or bottom edge must not be pushed past the left or top one.
  for (const Binding* child : c.children) {
    if (!child->widget || !child->control.Visible() || child->control.GetAlign() != ui::Align::None) continue;
    if (std::string_view(child->control.Kind()) == "TabSheet") continue;
    const ui::Bounds r = child->control.GetBounds();
    const QSize least = MinimumOf(*child);
    const unsigned a = child->control.Anchors();
    const QSize design = c.design.isValid() ? c.design : QSize(r.left + r.width, r.top + r.height);
    int w, h;
    if ((a & ui::AnchorRight) && (a & ui::AnchorLeft))
      w = r.left + least.width() + (design.width() - r.left - r.width);
    else if (a & ui::AnchorRight)
      w = design.width() - r.left;
    else
      w = r.left + std::max(r.width, least.width()) + kEdgeMargin;
    if ((a & ui::AnchorBottom) && (a & ui::AnchorTop))
      h = r.top + least.height() + (design.height() - r.top - r.height);
    else if (a & ui::AnchorBottom)
      h = design.height() - r.top;
    else
      h = r.top + std::max(r.height, least.height()) + kEdgeMargin;
    width = std::max(width, w);
    height = std::max(height, h);
  }
  return {width, height};
}

void Window::UpdateMinimumSize() {
  minimumDirty_ = false;
  if (!root_) return;
  for (auto& b : bindings_) b->Fit();
  // Dialogs keep the size their form gives them.
  if (windowType() == Qt::Dialog) return;
  setMinimumSize(MinimumArea(*root_));
}

void Window::Place(Binding& b) {
  if (!b.widget) return;
  if (b.parent && b.control.GetAlign() != ui::Align::None) {
    LayoutChildren(*b.parent);
    return;
  }
  b.SetGeometry(Anchored(b));
}

void Window::LayoutChildren(Binding& container) {
  QRect area = container.DockArea();
  for (ui::Align align : {ui::Align::Top, ui::Align::Bottom, ui::Align::Left, ui::Align::Right, ui::Align::Client}) {
    std::vector<Binding*> docked;
    for (Binding* c : container.children)
      if (c->widget && c->control.GetAlign() == align && c->control.Visible()) docked.push_back(c);
    // Controls docked to the same side stack in the order of their positions.
    std::stable_sort(docked.begin(), docked.end(), [align](Binding* x, Binding* y) {
      const ui::Bounds a = x->control.GetBounds(), b = y->control.GetBounds();
      switch (align) {
        case ui::Align::Top: return a.top < b.top;
        case ui::Align::Bottom: return a.top > b.top;
        case ui::Align::Left: return a.left < b.left;
        case ui::Align::Right: return a.left > b.left;
        default: return false;
      }
    });
    for (Binding* c : docked) {
      const ui::Bounds b = c->control.GetBounds();
      // A docked control keeps its own height or width even where the parent is too small
      // for it (as before the window first gets its size); only the rest of the area shrinks.
      QRect g;
      switch (align) {
        case ui::Align::Top:
          g = QRect(area.left(), area.top(), area.width(), b.height);
          area.setTop(area.top() + b.height);
          break;
        case ui::Align::Bottom:
          g = QRect(area.left(), area.bottom() + 1 - b.height, area.width(), b.height);
          area.setBottom(area.bottom() - b.height);
          break;
        case ui::Align::Left:
          g = QRect(area.left(), area.top(), b.width, area.height());
          area.setLeft(area.left() + b.width);
          break;
        case ui::Align::Right:
          g = QRect(area.right() + 1 - b.width, area.top(), b.width, area.height());
          area.setRight(area.right() - b.width);
          break;
        default: g = area; break;
      }
      g.setWidth(std::max(g.width(), 0));
      g.setHeight(std::max(g.height(), 0));
      c->SetGeometry(g);
      // Handlers read the sizes the docking gave (the form's resize handler splits a page).
      const ui::Bounds now{g.x(), g.y(), g.width(), g.height()};
      if (now.left != b.left || now.top != b.top || now.width != b.width || now.height != b.height)
        c->control.SetBounds(now);
    }
  }
  // Controls anchored to the right or bottom follow the area's new size.
  for (Binding* c : container.children)
    if (c->widget && c->control.GetAlign() == ui::Align::None &&
        c->control.Anchors() != (ui::AnchorLeft | ui::AnchorTop) && std::string_view(c->control.Kind()) != "TabSheet")
      c->SetGeometry(Anchored(*c));
}

// The form's place is kept in its bounds, so that shut-down can remember it.
void Window::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  if (!root_ || !isVisible()) return;
  ui::Bounds b = form_.GetBounds();
  if (b.left != x() || b.top != y()) {
    b.left = x();
    b.top = y();
    form_.SetBounds(b);
  }
}

void Window::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  UpdateMinimumSize();
  // Not when it comes back from being minimised: where the operator put it is left alone.
  if (windowType() != Qt::Dialog && !e->spontaneous()) FitOnScreen();
}

QRect FitToScreen(const QRect& wanted, const QRect& available, const QMargins& frame) {
  const QSize room(available.width() - frame.left() - frame.right(), available.height() - frame.top() - frame.bottom());
  const QSize size = wanted.size().boundedTo(room).expandedTo(QSize(1, 1));
  const int outerW = size.width() + frame.left() + frame.right();
  const int outerH = size.height() + frame.top() + frame.bottom();
  const int x = std::max(available.left(), std::min(wanted.x(), available.left() + available.width() - outerW));
  const int y = std::max(available.top(), std::min(wanted.y(), available.top() + available.height() - outerH));
  return {QPoint(x, y), size};
}

// A remembered place and size are the operator's, but only as far as today's screens reach: a
// window larger than its screen cannot be used (and a huge one costs its area in memory).
void Window::FitOnScreen() {
  if (!isWindow() || parentWidget()) return;
  QRect wanted(pos(), size());
  const QScreen* screen = QGuiApplication::screenAt(QRect(pos(), frameGeometry().size()).center());
  if (!screen) {
    // On a screen that is no longer attached: the primary one's corner.
    screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    wanted.moveTopLeft(screen->availableGeometry().topLeft());
  }
  // Until the window manager has framed the window its frame is a guess of a usual title bar.
  QMargins frame(4, 32, 4, 4);
  if (const QWindow* handle = windowHandle(); handle && isVisible() && !handle->frameMargins().isNull())
    frame = handle->frameMargins();
  const QRect fitted = FitToScreen(wanted, screen->availableGeometry(), frame);
  if (fitted.size() != size()) resize(fitted.size());
  if (fitted.topLeft() != pos()) move(fitted.topLeft());
  // Shut-down writes back where the window is, not where it was asked to be.
  const ui::Bounds was = form_.GetBounds();
  const ui::Bounds now{x(), y(), width(), height()};
  if (now.left != was.left || now.top != was.top || now.width != was.width || now.height != was.height)
    form_.SetBounds(now);
}

void Window::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (!root_) return;
  LayoutChildren(*root_);
  ui::Bounds b = form_.GetBounds();
  if (b.width != width() || b.height != height()) {
    b.width = width();
    b.height = height();
    form_.SetBounds(b);
  }
  SyncPageBounds();
  RunAction([&] { form_.OnResize(); });
}

// Tab pages are sized by their page control, not by the model; handlers that split a page
// (the alarm page's two grids) read the page's size from its bounds.
bool Window::SyncPageBounds() {
  bool changed = false;
  for (auto& b : bindings_) {
    if (!b->widget || !b->parent || !b->parent->widget || std::string_view(b->control.Kind()) != "TabSheet") continue;
    const QPoint at = b->widget->mapTo(b->parent->widget, QPoint(0, 0));
    const QWidget* area = b->ChildArea();
    const ui::Bounds now{at.x(), at.y(), area->width(), area->height()};
    const ui::Bounds was = b->control.GetBounds();
    if (now.left != was.left || now.top != was.top || now.width != was.width || now.height != was.height) {
      b->control.SetBounds(now);
      changed = true;
    }
  }
  return changed;
}

// Pages settle after the window's own resize event when the window is first shown; the form's
// resize handler runs again once they have.
void Window::ScheduleResizeHandler() {
  if (resizePending_ || closing_) return;
  resizePending_ = true;
  QTimer::singleShot(0, context_, [this] {
    resizePending_ = false;
    SyncPageBounds();
    RunAction([&] { form_.OnResize(); });
  });
}

void Window::closeEvent(QCloseEvent* e) {
  QWidget::closeEvent(e);
  if (e->isAccepted() && onClosed) onClosed();
}

// Enter presses a form's default button and Esc its cancel button, as in dialogs.
void Window::keyPressEvent(QKeyEvent* e) {
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  const bool esc = e->key() == Qt::Key_Escape;
  if (enter || esc) {
    for (auto& b : bindings_) {
      if (std::string_view(b->control.Kind()) != "Button" || !b->widget || !b->widget->isVisible() ||
          !b->widget->isEnabled())
        continue;
      auto& button = static_cast<ui::Button&>(b->control);
      if ((enter && button.IsDefault()) || (esc && button.IsCancel())) {
        static_cast<QPushButton*>(b->widget.data())->click();
        return;
      }
    }
  }
  QWidget::keyPressEvent(e);
}

bool Window::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::Resize) {
    auto it = byArea_.find(watched);
    if (it != byArea_.end()) {
      LayoutChildren(*it->second);
      if (std::string_view(it->second->control.Kind()) == "TabSheet" && SyncPageBounds()) ScheduleResizeHandler();
    }
  }
  return QWidget::eventFilter(watched, e);
}

void ShowModalForm(ui::Form& dialog, QWidget* owner) {
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ShowModalForm(dialog, owner); }, Qt::BlockingQueuedConnection);
    return;
  }
  dialog.SetModalResult(ui::Form::None);
  Window w(dialog, owner);
  w.setWindowFlag(Qt::Dialog);
  w.setWindowModality(Qt::ApplicationModal);
  // The form's own bounds give its size; it opens in the middle of its owner or the screen.
  const QRect frame = owner ? owner->window()->geometry()
                            : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                : QRect(0, 0, 1024, 768));
  w.move(frame.center() - QPoint(w.width() / 2, w.height() / 2));
  QEventLoop loop;
  w.onClosed = [&loop] { loop.quit(); };
  w.show();
  loop.exec();
  if (dialog.ModalResult() == ui::Form::None) dialog.SetModalResult(ui::Form::Cancel);
}

}  // namespace omt::gui
