#pragma once
// The form model: plain control objects that the system's logic reads and writes by name from
// any thread. Every change notifies subscribers on the changing thread (the window queues them
// to its own thread); property changes that carry an event run the handler on the changing
// thread too, as the original form framework did.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vocabulary/link_state.h"

namespace omt::ui {

enum class Prop {
  Caption,
  Visible,
  Enabled,
  Hint,
  Bounds,
  Text,
  Items,
  ItemIndex,
  Checked,
  Lines,
  Cell,
  Grid,
  Selection,
  Position,
  Range,
  Pages,
  ActivePage,
  ReadOnly,
  Font,
  Color,
  Options,
  Panels,
  Request  // a one-off request to the window (Change::a says which); no property changed
};

// Docking inside the parent, applied in the order Top, Bottom, Left, Right, Client as the
// original framework did; None keeps the control at its bounds.
enum class Align { None, Top, Bottom, Left, Right, Client };

// Which edges of its parent a control that is not docked keeps its distance to, as the parent
// grows or shrinks from its design size: left and top by default; left and right (or top and
// bottom) stretch it, right (or bottom) alone moves it.
enum Anchor : unsigned { AnchorLeft = 1, AnchorTop = 2, AnchorRight = 4, AnchorBottom = 8 };
inline constexpr unsigned kAnchorsAll = AnchorLeft | AnchorTop | AnchorRight | AnchorBottom;
inline constexpr unsigned kAnchorsTopRight = AnchorTop | AnchorRight;

struct Change {
  Prop prop;
  int a = -1;  // row, line or item index, where one applies
  int b = -1;  // column
};

struct Bounds {
  int left = 0, top = 0, width = 0, height = 0;
};

class Control {
 public:
  using Listener = std::function<void(const Change&)>;

  Control(std::string name, std::string caption = {});
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& Name() const { return name_; }
  virtual const char* Kind() const = 0;

  std::string Caption() const;
  void SetCaption(std::string caption);
  bool Visible() const;
  void SetVisible(bool v);
  bool Enabled() const;
  void SetEnabled(bool v);
  std::string Hint() const;
  void SetHint(std::string hint);
  Bounds GetBounds() const;
  void SetBounds(Bounds b);
  // Raises Prop::Bounds: the window lays the parent out again.
  Align GetAlign() const;
  void SetAlign(Align a);
  unsigned Anchors() const;
  void SetAnchors(unsigned a);

  // Layout tree: the window mirrors it. Children are owned by the form, not by the parent.
  void Add(Control& child);
  Control* Parent() const { return parent_; }
  const std::vector<Control*>& Children() const { return children_; }

  int Subscribe(Listener l);
  void Unsubscribe(int id);

 protected:
  void Notify(Change c) const;
  template <class T>
  bool Assign(T& field, T value, Prop p) {
    {
      std::lock_guard lock(mu_);
      if (field == value) return false;
      field = std::move(value);
    }
    Notify({p});
    return true;
  }

  mutable std::mutex mu_;

 private:
  std::string name_;
  std::string caption_;
  std::string hint_;
  bool visible_ = true;
  bool enabled_ = true;
  Bounds bounds_;
  Align align_ = Align::None;
  unsigned anchors_ = AnchorLeft | AnchorTop;
  Control* parent_ = nullptr;
  std::vector<Control*> children_;
  mutable std::mutex listenMu_;
  std::map<int, Listener> listeners_;
  int nextId_ = 1;
};

// Event slots are set while wiring, before any thread starts; reads copy under the lock.
class Event {
 public:
  void Set(std::function<void()> f);
  void operator()() const;
  explicit operator bool() const;

 private:
  mutable std::mutex mu_;
  std::function<void()> f_;
};

class Container : public Control {
 public:
  using Control::Control;
};

struct FontSpec {
  std::string name;
  int height = 0;   // pixels
  int charset = 0;  // 134: GB2312
  bool operator==(const FontSpec&) const = default;
};

class Form : public Container {
 public:
  using Container::Container;
  const char* Kind() const override { return "Form"; }
  // How a modal form was closed; setting anything but None asks the window to close it
  // (Change{Prop::Request, CloseRequest}).
  enum Result { None = 0, Ok = 1, Cancel = 2 };
  enum Request { CloseRequest = 1 };
  int ModalResult() const;
  void SetModalResult(int r);
  // Asks the window to close the form (the main window: the program ends).
  void Close() const { Notify({Prop::Request, CloseRequest}); }
  FontSpec Font() const;
  void SetFont(FontSpec f);
  // A dialog border keeps the form at the size of its bounds; a sizeable one lets the operator
  // resize it.
  enum class Border { Sizeable, Dialog };
  Border BorderStyle() const;
  void SetBorderStyle(Border b);
  // Run by the window after it changed the form's size and wrote the new bounds of the docked
  // controls back into the model.
  Event OnResize;

 private:
  int modalResult_ = None;
  FontSpec font_;
  Border border_ = Border::Sizeable;
};

class Panel : public Container {
 public:
  using Container::Container;
  const char* Kind() const override { return "Panel"; }
};

class GroupBox : public Container {
 public:
  using Container::Container;
  const char* Kind() const override { return "GroupBox"; }
};

class TabSheet : public Container {
 public:
  using Container::Container;
  const char* Kind() const override { return "TabSheet"; }
  bool TabVisible() const;
  void SetTabVisible(bool v);

 private:
  bool tabVisible_ = true;
};

class PageControl : public Container {
 public:
  using Container::Container;
  const char* Kind() const override { return "PageControl"; }
  void AddPage(TabSheet& page);
  int PageCount() const;
  TabSheet* Page(int i) const;
  int ActivePageIndex() const;
  // Fires OnChange when the page actually changes.
  void SetActivePageIndex(int i);
  Event OnChange;

 private:
  std::vector<TabSheet*> pages_;
  int active_ = 0;
};

class Label : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "Label"; }
};

class Button : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "Button"; }
  // Dialog buttons: Enter presses the default one, Esc the cancel one.
  bool IsDefault() const;
  void SetDefault(bool v);
  bool IsCancel() const;
  void SetCancel(bool v);
  // What a press does; the window calls it only while the button is enabled.
  void Click() const { OnClick(); }
  Event OnClick;

 private:
  bool default_ = false, cancel_ = false;
};

class CheckBox : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "CheckBox"; }
  bool Checked() const;
  // A change of state runs OnClick, whoever made it.
  void SetChecked(bool v);
  Event OnClick;

 protected:
  bool StoreChecked(bool v);  // no event; returns whether the state changed

 private:
  bool checked_ = false;
};

class RadioButton : public CheckBox {
 public:
  using CheckBox::CheckBox;
  const char* Kind() const override { return "RadioButton"; }
  // Checking turns the sibling radio buttons of the same parent off, silently; only the button
  // that becomes checked runs OnClick, so a handler shared by the siblings runs once per switch.
  void SetChecked(bool v);
};

// A labelled edit shows its caption as the label above the field.
class Edit : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "Edit"; }
  std::string Text() const;
  // A change of text runs OnChange.
  void SetText(std::string t);
  int MaxLength() const;  // in bytes of the GBK form; 0 = no limit
  void SetMaxLength(int n);
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  std::string EditMask() const;
  void SetEditMask(std::string m);
  // The operator leaves the field.
  void Exit() const { OnExit(); }
  Event OnChange;
  Event OnExit;

 private:
  std::string text_;
  int maxLength_ = 0;
  bool readOnly_ = false;
  std::string mask_;
};

// Up-down arrows bound to an edit, the way the form's spinners work: a press moves the position
// one step within the range and writes it into the edit; text typed into the edit that reads as
// a whole number within the range moves the position, other text leaves it where it was.
class UpDown : public Control {
 public:
  using Control::Control;
  ~UpDown() override;
  const char* Kind() const override { return "UpDown"; }
  // The edit the arrows sit beside. It must outlive the up-down.
  Edit* Associate() const;
  void SetAssociate(Edit* e);
  int Position() const;
  // Kept within [Min, Max]; a new position is written into the edit.
  void SetPosition(int p);
  int Min() const;
  int Max() const;
  void SetRange(int min, int max);
  // The operator pressed an arrow: +1 up, -1 down. The edit then shows the position, even when
  // the range stopped it or the edit held text that did not read; then OnClick runs.
  void Press(int step);
  // Writes the position into the edit.
  void ShowPosition();
  Event OnClick;

 private:
  void FollowAssociate();

  Edit* associate_ = nullptr;
  int listenId_ = 0;
  int pos_ = 0, min_ = 0, max_ = 100;
};

// The text a masked edit holds for `text` under `mask` ("!09;1;_"). With '!' the characters of
// each run of input slots stand at the run's end, after leading blanks, so a single digit in
// "!09" is held as " 3"; a text shorter than a mask without literals is placed the same way.
// Masks without '!' keep the text as it is.
std::string HeldMaskText(const std::string& mask, const std::string& text);

class ItemsControl : public Control {
 public:
  using Control::Control;
  std::vector<std::string> Items() const;
  void SetItems(std::vector<std::string> items);
  void AddItem(std::string item);
  void ClearItems();
  int ItemCount() const;
  int ItemIndex() const;
  std::string ItemText() const;  // text of the selected item, empty when none

 protected:
  // Returns whether the index changed.
  bool StoreIndex(int i);
  std::vector<std::string> items_;
  int index_ = -1;
};

class RadioGroup : public ItemsControl {
 public:
  using ItemsControl::ItemsControl;
  const char* Kind() const override { return "RadioGroup"; }
  // A change of the selected item runs OnClick, whoever made it.
  void SetItemIndex(int i);
  int Columns() const;
  void SetColumns(int c);
  Event OnClick;

 private:
  int columns_ = 1;
};

class ComboBox : public ItemsControl {
 public:
  using ItemsControl::ItemsControl;
  const char* Kind() const override { return "ComboBox"; }
  // Selecting by code is silent; the operator's choice goes through Choose and runs OnChange.
  void SetItemIndex(int i);
  void Choose(int i);
  // Editable combo boxes: the typed text (equals the item text after a selection).
  std::string Text() const;
  void SetText(std::string t);
  Event OnChange;

 private:
  std::string text_;
};

// One entry of a pop-up menu. `shortcut` in the "Ctrl+A" form; empty for none.
class MenuItem : public Control {
 public:
  MenuItem(std::string name, std::string caption, std::string shortcut = {});
  const char* Kind() const override { return "MenuItem"; }
  std::string ShortCut() const;
  // A check mark beside the caption, for items that switch something on and off.
  bool Checkable() const;
  void SetCheckable(bool v);
  bool Checked() const;
  void SetChecked(bool v);
  void Click() const { OnClick(); }
  Event OnClick;

 private:
  std::string shortcut_;
  bool checkable_ = false, checked_ = false;
};

// The items are its children, in menu order.
class PopupMenu : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "PopupMenu"; }
  void AddItem(MenuItem& item) { Add(item); }
};

class Memo : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "Memo"; }
  // Requests to the window showing the memo (Change{Prop::Request, a}); the selection and the
  // clipboard belong to the window, so a headless front end ignores them.
  enum Request { SelectAllRequest = 1, CopyRequest = 2 };
  void SelectAll() const { Notify({Prop::Request, SelectAllRequest}); }
  void CopySelection() const { Notify({Prop::Request, CopyRequest}); }
  // Set while wiring; the window shows it on a right click.
  void SetPopupMenu(PopupMenu* menu);
  PopupMenu* GetPopupMenu() const;
  Event OnDblClick;
  // The pane keeps only its newest lines, so that hours of queries do not grow it without end
  // (the session log keeps every line). Positions count every line appended since the last
  // Clear or SetLines; the notice of an appended line carries its position, and a position
  // whose line was dropped reads as empty.
  static constexpr size_t kKeptLines = 10000;
  // A line is an event (the system's own words) unless it is given the traffic kind of the
  // bytes it shows; the window filters and colours by that kind and can show each line's time.
  struct Entry {
    std::string text;
    std::optional<TrafficKind> traffic;
    std::chrono::system_clock::time_point time;
  };
  void Append(std::string line);
  void Append(std::string line, TrafficKind traffic);
  // Empties the pane; the lines cleared stay until the next clear so that one undo can bring
  // them back.
  void Clear();
  // Puts the lines of the last clear back before those appended since; false when there is
  // nothing to bring back.
  bool UndoClear();
  size_t ClearedCount() const;
  std::vector<Entry> EntriesFrom(size_t first, size_t* next = nullptr) const;
  std::vector<std::string> Lines() const;  // the kept lines, oldest first
  // The kept lines from position `first` on (from the oldest kept when that one was dropped);
  // `next`, when given, becomes the position after the last line returned.
  std::vector<std::string> LinesFrom(size_t first, size_t* next = nullptr) const;
  size_t LineCount() const;  // the position after the newest line
  size_t FirstKept() const;  // the position of the oldest kept line
  std::string Line(size_t i) const;
  void SetLines(std::vector<std::string> lines);
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  bool WordWrap() const;
  void SetWordWrap(bool v);
  // Lines laid out in columns counted in GBK bytes: the window draws them so that a Chinese
  // character takes exactly the width of two Latin ones.
  bool GbkColumns() const;
  void SetGbkColumns(bool v);
  // Which lines the window shows; the model keeps all of them whatever is shown.
  enum class Shown { All, Events, Traffic };
  Shown Showing() const;
  void SetShowing(Shown v);
  // The window puts each line's local time in front of it.
  bool ShowTimes() const;
  void SetShowTimes(bool v);

 private:
  void Push(Entry e);
  std::deque<Entry> lines_;
  std::deque<Entry> cleared_;  // the lines of the last clear, for one undo
  Shown shown_ = Shown::All;
  bool times_ = false;
  size_t dropped_ = 0;  // lines dropped from the front since the last Clear or SetLines
  bool wordWrap_ = true;
  bool gbkColumns_ = false;
  bool readOnly_ = false;
  PopupMenu* popup_ = nullptr;
};

class ProgressBar : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "ProgressBar"; }
  int Position() const;
  void SetPosition(int p);
  int Max() const;
  void SetMax(int m);

 private:
  int pos_ = 0, max_ = 100;
};

class StatusBar : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "StatusBar"; }
  std::vector<std::string> Panels() const;
  void SetPanels(std::vector<std::string> texts);
  void SetPanelText(size_t i, std::string text);
  std::vector<int> PanelWidths() const;  // pixels; the last panel takes what is left
  void SetPanelWidths(std::vector<int> widths);
  // The latest outcomes, oldest first, each with its time; a click on the bar shows them.
  static constexpr size_t kHistoryLines = 50;
  void AddHistory(std::string line);
  std::vector<std::string> History() const;

 private:
  std::vector<std::string> panels_;
  std::vector<int> widths_;
  std::vector<std::string> history_;
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// How the window draws one grid cell; what is left unset is drawn the normal way.
struct CellStyle {
  std::optional<Rgb> background;
  std::optional<Rgb> foreground;
  std::optional<std::string> text;  // shown in place of the cell's text ("" shows none)
};

// A filled rectangle (colour swatches).
class Image : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "Image"; }
  Rgb Color() const;
  void SetColor(Rgb c);

 private:
  Rgb color_;
};

// Lets the operator drag the boundary between the docked controls on either side.
class Splitter : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "Splitter"; }
};

// A sunken frame, decoration only.
class Bevel : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "Bevel"; }
};

// Not part of the layout: the handlers pass its filter to Prompts::OpenFile.
class OpenDialog : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "OpenDialog"; }
  std::string Filter() const;
  void SetFilter(std::string f);

 private:
  std::string filter_;
};

// Column-major like the original grids: Cell(col, row). Row 0 is the fixed title row.
class StringGrid : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "StringGrid"; }

  int ColCount() const;
  int RowCount() const;
  void SetSize(int cols, int rows);  // keeps the texts that still fit
  void SetRowCount(int rows);
  int FixedRows() const;
  void SetFixedRows(int n);
  int DefaultRowHeight() const;
  void SetDefaultRowHeight(int h);
  std::string Cell(int col, int row) const;          // empty outside the grid
  void SetCell(int col, int row, std::string text);  // ignored outside the grid
  std::vector<std::string> Row(int row) const;
  void ClearRows(int firstRow);  // empties every cell from firstRow down
  int ColWidth(int col) const;
  void SetColWidth(int col, int width);
  std::vector<int> ColWidths() const;
  // The grid's editing option, switched on and off cell by cell by the handlers.
  bool Editing() const;
  void SetEditing(bool v);
  int SelectedRow() const;
  int SelectedCol() const;
  void SetSelection(int col, int row);

  // Events, in the window's order of a click into a cell and an edit.
  std::function<bool(int col, int row)> OnSelectCell;  // returns whether the selection may move
  std::function<void(int col, int row, const std::string& text)> OnSetEditText;
  std::function<std::string(int col, int row)> OnGetEditMask;
  std::function<void(int col, int row)> OnDblClick;
  // Owner drawing; called on the window's thread each time a cell is painted.
  std::function<CellStyle(int col, int row)> OnDrawCell;
  // Asks the window to paint every cell again (what OnDrawCell answers has changed).
  enum Request { RepaintRequest = 1 };
  void Repaint() const { Notify({Prop::Request, RepaintRequest}); }

 private:
  void Resize(int cols, int rows);
  int cols_ = 0, rows_ = 0, fixedRows_ = 1, rowHeight_ = 24;
  std::vector<std::vector<std::string>> cells_;  // [col][row]
  std::vector<int> widths_;
  bool editing_ = false;
  int selRow_ = -1, selCol_ = -1;
};

// Periodic tick; the window drives it from its event loop, the command line from a thread.
class Timer : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "Timer"; }
  int Interval() const;
  void SetInterval(int ms);
  Event OnTimer;

 private:
  int interval_ = 1000;
};

}  // namespace omt::ui
