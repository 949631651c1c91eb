#include "gui/grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

#include "gui/bindings.h"
#include "gui/window.h"

namespace omt::gui {

namespace {

// The model's mask of a cell editor, kept on the editor.
constexpr char kMaskProperty[] = "omtMask";

QColor ToColor(const ui::Rgb& c) { return QColor(c.r, c.g, c.b); }

}  // namespace

std::vector<int> FitColumnWidths(const std::vector<int>& base, const std::vector<int>& least,
                                 const std::vector<bool>& stretch, int room, bool operatorSized) {
  const size_t n = base.size();
  auto atLeast = [&](size_t c) { return c < least.size() ? least[c] : 0; };
  auto shares = [&](size_t c) { return c < stretch.size() && stretch[c]; };
  std::vector<int> w(n);
  long long sum = 0;
  for (size_t c = 0; c < n; ++c) {
    w[c] = std::max(base[c], atLeast(c));
    sum += w[c];
  }
  if (operatorSized || room <= 0) return w;
  if (sum > room) {
    // Titles wider than their columns, or a view narrower than the design: the columns that
    // share out room give it up down to their titles, in proportion to what they have above
    // them, the widest paying what the rounding leaves.
    std::vector<size_t> payers;
    long long spare = 0;
    for (size_t c = 0; c < n; ++c)
      if (shares(c) && w[c] > atLeast(c)) {
        payers.push_back(c);
        spare += w[c] - atLeast(c);
      }
    if (spare == 0) return w;
    const long long take = std::min(sum - room, spare);
    std::stable_sort(payers.begin(), payers.end(),
                     [&](size_t a, size_t b) { return w[a] - atLeast(a) > w[b] - atLeast(b); });
    long long taken = 0;
    for (size_t c : payers) {
      const long long t = take * (w[c] - atLeast(c)) / spare;
      w[c] -= static_cast<int>(t);
      taken += t;
    }
    for (size_t i = 0; taken < take; i = (i + 1) % payers.size())
      if (w[payers[i]] > atLeast(payers[i])) {
        --w[payers[i]];
        ++taken;
      }
    return w;
  }
  // More room than the columns take: it goes to the same columns, in proportion to their widths.
  long long weight = 0;
  for (size_t c = 0; c < n; ++c)
    if (shares(c)) weight += base[c];
  if (weight <= 0) return w;
  const long long extra = room - sum;
  long long given = 0;
  size_t last = n;
  for (size_t c = 0; c < n; ++c) {
    if (!shares(c)) continue;
    const long long add = extra * base[c] / weight;
    w[c] += static_cast<int>(add);
    given += add;
    last = c;
  }
  if (last < n) w[last] += static_cast<int>(extra - given);
  return w;
}

GridModel::GridModel(ui::StringGrid& g, QObject* parent) : QAbstractTableModel(parent), grid_(g) { Reshape(); }

void GridModel::Reshape() {
  const int fixed = std::max(grid_.FixedRows(), 0);
  const int cols = grid_.ColCount();
  const int rows = std::max(grid_.RowCount() - fixed, 0);
  if (cols == cols_ && rows == rows_ && fixed == fixed_) {
    // Same shape: texts may have changed (a cleared grid); keeping the model keeps the scroll
    // position and an open editor.
    if (rows_ > 0 && cols_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
    if (cols_ > 0) emit headerDataChanged(Qt::Horizontal, 0, cols_ - 1);
    return;
  }
  beginResetModel();
  cols_ = cols;
  rows_ = rows;
  fixed_ = fixed;
  endResetModel();
}

void GridModel::CellChanged(int col, int row) {
  if (col < 0 || col >= cols_) return;
  if (row < fixed_) {
    if (row == 0) emit headerDataChanged(Qt::Horizontal, col, col);
    return;
  }
  const int v = row - fixed_;
  if (v < rows_) emit dataChanged(index(v, col), index(v, col));
}

ui::CellStyle GridModel::Style(int col, int row) const {
  if (!grid_.OnDrawCell) return {};
  // Painting cannot show an error box; a failing handler draws the cell the normal way.
  try {
    return grid_.OnDrawCell(col, row);
  } catch (...) {
    return {};
  }
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int col = index.column(), row = index.row() + fixed_;
  switch (role) {
    case Qt::DisplayRole: {
      ui::CellStyle s = Style(col, row);
      return ToQt(s.text ? *s.text : grid_.Cell(col, row));
    }
    case Qt::EditRole: return ToQt(grid_.Cell(col, row));
    case Qt::BackgroundRole: {
      ui::CellStyle s = Style(col, row);
      if (s.background) return QBrush(ToColor(*s.background));
      return {};
    }
    case Qt::ForegroundRole: {
      ui::CellStyle s = Style(col, row);
      if (s.foreground) return QBrush(ToColor(*s.foreground));
      return {};
    }
    default: return {};
  }
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || fixed_ < 1) return {};
  if (role == Qt::DisplayRole) return ToQt(grid_.Cell(section, 0));
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (grid_.Editing()) f |= Qt::ItemIsEditable;
  return f;
}

GridView::GridView(Window& w, ui::StringGrid& g, QWidget* parent)
    : QTableView(parent), window_(w), grid_(g), model_(new GridModel(g, this)) {
  setModel(model_);
  setItemDelegate(new GridDelegate(*this, g));
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(4);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setMinimumSectionSize(4);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
  editDelay_.setSingleShot(true);
  connect(&editDelay_, &QTimer::timeout, w.Context(), [this] {
    if (delayedEdit_.isValid() && delayedEdit_ == currentIndex()) edit(delayedEdit_, EditKeyPressed, nullptr);
  });
  setTabKeyNavigation(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  // The operator sizes columns; the model keeps the widths, and from then on the columns stay as
  // the operator left them.
  connect(horizontalHeader(), &QHeaderView::sectionResized, w.Context(), [this](int i, int, int width) {
    if (applying_) return;
    operatorSized_ = true;
    window_.RunAction([&] { grid_.SetColWidth(i, width); });
  });
  // Rows that come or go bring the vertical scroll bar, which takes room from the columns.
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, w.Context(), [this] { Rewidth(); });
}

void GridView::Rewidth() {
  if (!applying_) ApplyWidths();
}

void GridView::resizeEvent(QResizeEvent* e) {
  QTableView::resizeEvent(e);
  ApplyWidths();
}

void GridView::ApplyWidths() {
  applying_ = true;
  const std::vector<int> model = grid_.ColWidths();
  const int n = std::min(model_->columnCount(), static_cast<int>(model.size()));
  std::vector<int> base(model.begin(), model.begin() + n), least(static_cast<size_t>(n));
  std::vector<bool> stretch(static_cast<size_t>(n));
  const QFontMetrics fm = horizontalHeader()->fontMetrics();
  const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
  const QFontMetrics cellFm = fontMetrics();
  const int cellMargin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 1;
  for (int c = 0; c < n; ++c) {
    const QString title = model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    int atLeast = title.isEmpty() ? 0 : fm.horizontalAdvance(title) + 2 * margin + 1;
    // The ID and tick columns keep their width, wide enough for what they hold; names, values
    // and memos share what is left.
    const bool shares = c > 0 && c < n - 1;
    stretch[static_cast<size_t>(c)] = shares;
    if (!shares)
      for (int r = 0; r < model_->rowCount(); ++r)
        atLeast = std::max(atLeast, cellFm.horizontalAdvance(model_->index(r, c).data().toString()) + cellMargin);
    least[static_cast<size_t>(c)] = atLeast;
  }
  // The room inside the frame, less a vertical scroll bar when the rows need one.
  int rowsHeight = 0;
  for (int r = 0; r < model_->rowCount(); ++r) rowsHeight += rowHeight(r);
  const int header = horizontalHeader()->isVisible() ? horizontalHeader()->height() : 0;
  int room = contentsRect().width();
  if (rowsHeight > contentsRect().height() - header)
    room -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
  shown_ = FitColumnWidths(base, least, stretch, room, operatorSized_);
  for (int c = 0; c < n; ++c)
    if (horizontalHeader()->sectionSize(c) != shown_[static_cast<size_t>(c)])
      horizontalHeader()->resizeSection(c, shown_[static_cast<size_t>(c)]);
  const int h = grid_.DefaultRowHeight();
  if (h > 0) {
    verticalHeader()->setDefaultSectionSize(h);
    horizontalHeader()->setFixedHeight(h + 1);
  }
  horizontalHeader()->setVisible(model_->Fixed() > 0);
  applying_ = false;
}

void GridView::SyncAll() {
  model_->Reshape();
  ApplyWidths();
  Apply({ui::Prop::Selection});
}

void GridView::Apply(const ui::Change& c) {
  switch (c.prop) {
    case ui::Prop::Grid:
      model_->Reshape();
      ApplyWidths();
      break;
    case ui::Prop::Cell:
      model_->CellChanged(c.b, c.a);
      // A title, an ID or a tick: its column may need more room. Once for many such changes.
      if ((c.a == 0 || c.b == 0 || c.b == model_->columnCount() - 1) && !rewidthPending_) {
        rewidthPending_ = true;
        QTimer::singleShot(0, window_.Context(), [this] {
          rewidthPending_ = false;
          Rewidth();
        });
      }
      break;
    case ui::Prop::Request:
      if (c.a == ui::StringGrid::RepaintRequest) viewport()->update();
      break;
    case ui::Prop::Options:
      if (!grid_.Editing()) CloseEditor();
      ApplyWidths();
      break;
    case ui::Prop::Selection: {
      const int col = grid_.SelectedCol(), row = grid_.SelectedRow() - model_->Fixed();
      const QModelIndex idx = model_->index(row, col);
      if (!idx.isValid()) {
        if (currentIndex().isValid()) selectionModel()->clearCurrentIndex();
      } else if (idx != currentIndex()) {
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
      }
      break;
    }
    default: break;
  }
}

void GridView::CloseEditor() {
  if (!editor_) return;
  QLineEdit* ed = editor_;
  commitData(ed);
  closeEditor(ed, QAbstractItemDelegate::NoHint);
}

// However the editor closes (Enter, focus loss, the model), it is no longer ours to close.
void GridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  if (editor == editor_) editor_ = nullptr;
  QTableView::closeEditor(editor, hint);
}

void GridView::TrySelect(const QModelIndex& index) {
  const int col = index.column(), row = index.row() + model_->Fixed();
  bool allowed = true;
  window_.RunAction([&] {
    if (grid_.OnSelectCell) allowed = grid_.OnSelectCell(col, row);
  });
  if (!allowed) return;
  grid_.SetSelection(col, row);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
}

void GridView::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  const QModelIndex idx = indexAt(e->position().toPoint());
  if (e->button() != Qt::LeftButton || !idx.isValid()) return;
  // The second press of a double click only announces the double click that follows; it
  // selects nothing, so a double click on the select column ticks the row once, not twice.
  const QPoint at = e->position().toPoint();
  const bool second = lastPressCounts_ && e->timestamp() - lastPress_ <= ulong(QApplication::doubleClickInterval()) &&
                      (at - lastPressAt_).manhattanLength() <= QApplication::startDragDistance();
  lastPressCounts_ = !second;
  lastPress_ = e->timestamp();
  lastPressAt_ = at;
  if (second) return;
  CloseEditor();
  const bool wasCurrent = idx == currentIndex();
  TrySelect(idx);
  // A click on the cell that already has the focus opens its editor, where editing is on.
  if (wasCurrent && idx == currentIndex() && grid_.Editing()) {
    delayedEdit_ = idx;
    editDelay_.start(QApplication::doubleClickInterval());
  }
}

// Selection follows presses and keys only, each through OnSelectCell; dragging selects nothing.
void GridView::mouseMoveEvent(QMouseEvent* e) { e->accept(); }
void GridView::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }

void GridView::mouseDoubleClickEvent(QMouseEvent* e) {
  editDelay_.stop();
  const QModelIndex idx = indexAt(e->position().toPoint());
  if (e->button() != Qt::LeftButton || !idx.isValid() || !grid_.OnDblClick) return;
  const int col = idx.column(), row = idx.row() + model_->Fixed();
  window_.RunAction([&] { grid_.OnDblClick(col, row); });
}

void GridView::keyPressEvent(QKeyEvent* e) {
  CursorAction action;
  switch (e->key()) {
    case Qt::Key_Up: action = MoveUp; break;
    case Qt::Key_Down: action = MoveDown; break;
    case Qt::Key_Left: action = MoveLeft; break;
    case Qt::Key_Right: action = MoveRight; break;
    case Qt::Key_Home: action = MoveHome; break;
    case Qt::Key_End: action = MoveEnd; break;
    case Qt::Key_PageUp: action = MovePageUp; break;
    case Qt::Key_PageDown: action = MovePageDown; break;
    default: QTableView::keyPressEvent(e); return;
  }
  const QModelIndex target = moveCursor(action, e->modifiers());
  if (target.isValid() && target != currentIndex()) TrySelect(target);
  e->accept();
}

void GridView::keyboardSearch(const QString&) {}

bool GridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (!grid_.Editing()) return false;
  return QTableView::edit(index, trigger, event);
}

void GridView::EditorTyped(QLineEdit* ed, const InputMask& mask, int col, int row) {
  const QString shown = mask.qt.isEmpty() ? ed->text() : MaskedText(mask, ed->displayText());
  const std::string typed = FromQt(shown);
  window_.RunAction([&] {
    grid_.SetCell(col, row, typed);
    if (grid_.OnSetEditText) grid_.OnSetEditText(col, row, typed);
  });
  const std::string now = grid_.Cell(col, row);
  if (now != typed) {
    // The handler cut or emptied the cell: the editor shows the corrected text on the spot.
    const int cursor = ed->cursorPosition();
    QSignalBlocker block(ed);
    ed->setText(ToQt(now));
    ed->setCursorPosition(std::min(cursor, static_cast<int>(ed->text().size())));
  }
  model_->CellChanged(col, row);
}

GridDelegate::GridDelegate(GridView& view, ui::StringGrid& g) : QStyledItemDelegate(&view), view_(view), grid_(g) {}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& i) const {
  auto* ed = new QLineEdit(parent);
  ed->setFrame(false);
  const int col = i.column(), row = i.row() + view_.Model()->Fixed();
  std::string mask;
  view_.window_.RunAction([&] {
    if (grid_.OnGetEditMask) mask = grid_.OnGetEditMask(col, row);
  });
  const InputMask m = ConvertMask(mask);
  if (!m.qt.isEmpty()) ed->setInputMask(m.qt);
  ed->setProperty(kMaskProperty, QString::fromStdString(mask));
  GridView* view = &view_;
  QObject::connect(ed, &QLineEdit::textEdited, ed, [view, ed, m, col, row] { view->EditorTyped(ed, m, col, row); });
  view_.editor_ = ed;
  return ed;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& i) const {
  auto* ed = static_cast<QLineEdit*>(editor);
  const QString text = ToQt(grid_.Cell(i.column(), i.row() + view_.Model()->Fixed()));
  // A cell that holds what the editor shows, placed by the mask, leaves the typing alone.
  const InputMask m = ConvertMask(ed->property(kMaskProperty).toString().toStdString());
  const QString shown = m.qt.isEmpty() ? ed->text() : MaskedText(m, ed->displayText());
  if (shown != text) ed->setText(text);
}

// The cell already holds every keystroke (see EditorTyped); closing the editor adds nothing.
void GridDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

bool GridDelegate::helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& o,
                             const QModelIndex& i) {
  if (e->type() != QEvent::ToolTip || !i.isValid()) return QStyledItemDelegate::helpEvent(e, view, o, i);
  const QString text = i.data(Qt::DisplayRole).toString();
  QStyleOptionViewItem opt = o;
  initStyleOption(&opt, i);
  const QStyle* style = view->style();
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  if (!text.isEmpty() && opt.fontMetrics.horizontalAdvance(text) > textRect.width() - 2 * margin) {
    QToolTip::showText(e->globalPos(), text, view);
    return true;
  }
  // The grid's own hint, if it has one, shows instead.
  e->ignore();
  return false;
}

void GridDelegate::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  const ui::CellStyle s = view_.Model()->Style(i.column(), i.row() + view_.Model()->Fixed());
  if (!s.background) {
    QStyledItemDelegate::paint(p, o, i);
    return;
  }
  // Owner-drawn cells show their own colour even when selected.
  p->save();
  p->fillRect(o.rect, ToColor(*s.background));
  const QString text = i.data(Qt::DisplayRole).toString();
  if (!text.isEmpty()) {
    p->setPen(s.foreground ? ToColor(*s.foreground) : o.palette.color(QPalette::Text));
    p->drawText(o.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
  }
  p->restore();
}

}  // namespace omt::gui
