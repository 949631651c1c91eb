#pragma once
// The string grid: a table view over the model grid. Row 0 (the fixed title row) is the
// header; data row r of the model is view row r - 1. Selecting a cell asks OnSelectCell first,
// and the in-place editor opens only while the grid's Editing() is on; every keystroke in it
// goes through OnSetEditText and the editor shows the handler's corrected text at once.
#include <QAbstractTableModel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <vector>

#include "console/model/controls.h"
#include "gui/mask.h"

namespace omt::gui {

class Window;

class GridModel : public QAbstractTableModel {
 public:
  explicit GridModel(ui::StringGrid& g, QObject* parent);
  // Takes the grid's shape anew; counts are kept here because views must not see them change
  // between their own calls while workers resize the model grid.
  void Reshape();
  void CellChanged(int col, int row);
  int Fixed() const { return fixed_; }
  ui::CellStyle Style(int col, int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  ui::StringGrid& grid_;
  int cols_ = 0, rows_ = 0, fixed_ = 1;
};

// Column widths as shown: each at least `least` (its title), taking back from columns with room
// to spare what that costs over the widths `base` add up to; then, unless the operator has sized
// the columns, the room the view has beyond that goes to the columns `stretch` marks, in
// proportion to their base widths.
std::vector<int> FitColumnWidths(const std::vector<int>& base, const std::vector<int>& least,
                                 const std::vector<bool>& stretch, int room, bool operatorSized);

class GridView : public QTableView {
 public:
  GridView(Window& w, ui::StringGrid& g, QWidget* parent);
  void Apply(const ui::Change& c);
  void SyncAll();
  GridModel* Model() const { return model_; }
  QLineEdit* Editor() const { return editor_; }
  // Typing selects nothing: a key either opens the editor or is ignored.
  void keyboardSearch(const QString& search) override;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  friend class GridDelegate;
  void TrySelect(const QModelIndex& index);
  void CloseEditor();
  void EditorTyped(QLineEdit* ed, const InputMask& mask, int col, int row);
  void ApplyWidths();
  void Rewidth();

  Window& window_;
  ui::StringGrid& grid_;
  GridModel* model_;
  QPointer<QLineEdit> editor_;
  // A click on the focused cell opens its editor once it is clearly not a double click.
  QTimer editDelay_;
  QPersistentModelIndex delayedEdit_;
  ulong lastPress_ = 0;
  QPoint lastPressAt_;
  bool lastPressCounts_ = false;
  bool applying_ = false;
  bool operatorSized_ = false;  // the operator dragged a column: widths are the model's
  bool rewidthPending_ = false;
  std::vector<int> shown_;  // widths as last applied
};

class GridDelegate : public QStyledItemDelegate {
 public:
  GridDelegate(GridView& view, ui::StringGrid& g);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  void setEditorData(QWidget* editor, const QModelIndex& i) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* m, const QModelIndex& i) const override;
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  // A cell too narrow for its text shows it elided; the tooltip shows it whole.
  bool helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& o, const QModelIndex& i) override;

 private:
  GridView& view_;
  ui::StringGrid& grid_;
};

}  // namespace omt::gui
