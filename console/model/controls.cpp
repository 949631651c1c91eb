/*
 * Models window controls in memory: each control keeps its properties behind its own mutex and, on
 * a change, sends a Change naming the property, and the row, column or index concerned, to every
 * subscribed listener. Listeners and event handlers run outside the locks on copies, so they may
 * call back into controls. Several setters that stand for an operator's action raise OnClick or
 * OnChange only on a reported change, while ComboBox::Choose and UpDown::Press raise theirs every
 * time. An UpDown follows its Edit through such a subscription, a Memo keeps a bounded log with
 * lasting line numbers, and HeldMaskText aligns masked text.
 */
#include "console/model/controls.h"

#include <algorithm>
#include <string_view>

namespace omt::ui {

Control::Control(std::string name, std::string caption) : name_(std::move(name)), caption_(std::move(caption)) {}
Control::~Control() = default;

std::string Control::Caption() const {
  std::lock_guard lock(mu_);
  return caption_;
}
void Control::SetCaption(std::string caption) { Assign(caption_, std::move(caption), Prop::Caption); }
bool Control::Visible() const {
  std::lock_guard lock(mu_);
  return visible_;
}
void Control::SetVisible(bool v) { Assign(visible_, v, Prop::Visible); }
bool Control::Enabled() const {
  std::lock_guard lock(mu_);
  return enabled_;
}
void Control::SetEnabled(bool v) { Assign(enabled_, v, Prop::Enabled); }
std::string Control::Hint() const {
  std::lock_guard lock(mu_);
  return hint_;
}
void Control::SetHint(std::string hint) { Assign(hint_, std::move(hint), Prop::Hint); }
Bounds Control::GetBounds() const {
  std::lock_guard lock(mu_);
  return bounds_;
}
void Control::SetBounds(Bounds b) {
  {
    std::lock_guard lock(mu_);
    bounds_ = b;
  }
  Notify({Prop::Bounds});
}

Align Control::GetAlign() const {
  std::lock_guard lock(mu_);
  return align_;
}
void Control::SetAlign(Align a) { Assign(align_, a, Prop::Bounds); }
unsigned Control::Anchors() const {
  std::lock_guard lock(mu_);
  return anchors_;
}
void Control::SetAnchors(unsigned a) { Assign(anchors_, a, Prop::Bounds); }

void Control::Add(Control& child) {
  // Add takes no lock, unlike the property setters.
  child.parent_ = this;
  children_.push_back(&child);
}

int Control::Subscribe(Listener l) {
  std::lock_guard lock(listenMu_);
  // Ids only count up, so an Unsubscribe with a stale id removes no other listener.
  int id = nextId_++;
  listeners_[id] = std::move(l);
  return id;
}

void Control::Unsubscribe(int id) {
  std::lock_guard lock(listenMu_);
  listeners_.erase(id);
}

void Control::Notify(Change c) const {
  // Listeners are copied under listenMu_ and called after it is released, so a listener may
  // subscribe, unsubscribe or set properties without deadlocking; one removed meanwhile still gets
  // this change.
  std::vector<Listener> copy;
  {
    std::lock_guard lock(listenMu_);
    copy.reserve(listeners_.size());
    for (auto& [id, l] : listeners_) copy.push_back(l);
  }
  for (auto& l : copy) l(c);
}

void Event::Set(std::function<void()> f) {
  std::lock_guard lock(mu_);
  f_ = std::move(f);
}
void Event::operator()() const {
  // The handler is copied out before it runs, so it may Set a new handler for this event; an unset
  // event does nothing.
  std::function<void()> f;
  {
    std::lock_guard lock(mu_);
    f = f_;
  }
  if (f) f();
}
Event::operator bool() const {
  std::lock_guard lock(mu_);
  return static_cast<bool>(f_);
}

int Form::ModalResult() const {
  std::lock_guard lock(mu_);
  return modalResult_;
}
void Form::SetModalResult(int r) {
  {
    std::lock_guard lock(mu_);
    modalResult_ = r;
  }
  // Any result other than None also closes the form, after the value is stored.
  if (r != None) Close();
}
FontSpec Form::Font() const {
  std::lock_guard lock(mu_);
  return font_;
}
void Form::SetFont(FontSpec f) { Assign(font_, std::move(f), Prop::Font); }
Form::Border Form::BorderStyle() const {
  std::lock_guard lock(mu_);
  return border_;
}
void Form::SetBorderStyle(Border b) { Assign(border_, b, Prop::Options); }

bool Button::IsDefault() const {
  std::lock_guard lock(mu_);
  return default_;
}
void Button::SetDefault(bool v) { Assign(default_, v, Prop::Options); }
bool Button::IsCancel() const {
  std::lock_guard lock(mu_);
  return cancel_;
}
void Button::SetCancel(bool v) { Assign(cancel_, v, Prop::Options); }

UpDown::~UpDown() {
  // The subscription on the edit captures this, so it is removed before the UpDown goes away.
  if (associate_ && listenId_) associate_->Unsubscribe(listenId_);
}
Edit* UpDown::Associate() const {
  std::lock_guard lock(mu_);
  return associate_;
}
void UpDown::SetAssociate(Edit* e) {
  Edit* old;
  int oldId;
  {
    std::lock_guard lock(mu_);
    // Setting the same edit again does nothing; otherwise the old edit is unsubscribed after the
    // lock is released.
    if (associate_ == e) return;
    old = associate_;
    oldId = listenId_;
    associate_ = e;
    listenId_ = 0;
  }
  if (old && oldId) old->Unsubscribe(oldId);
  if (e) {
    // Each text change of the new edit runs FollowAssociate, so typing can move the position.
    const int id = e->Subscribe([this](const Change& c) {
      if (c.prop == Prop::Text) FollowAssociate();
    });
    std::lock_guard lock(mu_);
    listenId_ = id;
  }
  Notify({Prop::Options});
}

bool Memo::WordWrap() const {
  std::lock_guard lock(mu_);
  return wordWrap_;
}
void Memo::SetWordWrap(bool v) { Assign(wordWrap_, v, Prop::Options); }
bool Memo::GbkColumns() const {
  std::lock_guard lock(mu_);
  return gbkColumns_;
}
void Memo::SetGbkColumns(bool v) { Assign(gbkColumns_, v, Prop::Options); }
Memo::Shown Memo::Showing() const {
  std::lock_guard lock(mu_);
  return shown_;
}
void Memo::SetShowing(Shown v) { Assign(shown_, v, Prop::Options); }
bool Memo::ShowTimes() const {
  std::lock_guard lock(mu_);
  return times_;
}
void Memo::SetShowTimes(bool v) { Assign(times_, v, Prop::Options); }

Rgb Image::Color() const {
  std::lock_guard lock(mu_);
  return color_;
}
void Image::SetColor(Rgb c) { Assign(color_, c, Prop::Color); }

std::string OpenDialog::Filter() const {
  std::lock_guard lock(mu_);
  return filter_;
}
void OpenDialog::SetFilter(std::string f) { Assign(filter_, std::move(f), Prop::Options); }

int StringGrid::DefaultRowHeight() const {
  std::lock_guard lock(mu_);
  return rowHeight_;
}
void StringGrid::SetDefaultRowHeight(int h) { Assign(rowHeight_, h, Prop::Grid); }

bool TabSheet::TabVisible() const {
  std::lock_guard lock(mu_);
  return tabVisible_;
}
void TabSheet::SetTabVisible(bool v) { Assign(tabVisible_, v, Prop::Visible); }

void PageControl::AddPage(TabSheet& page) {
  Add(page);
  std::lock_guard lock(mu_);
  pages_.push_back(&page);
}
int PageControl::PageCount() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(pages_.size());
}
TabSheet* PageControl::Page(int i) const {
  std::lock_guard lock(mu_);
  return i >= 0 && i < static_cast<int>(pages_.size()) ? pages_[i] : nullptr;
}
int PageControl::ActivePageIndex() const {
  std::lock_guard lock(mu_);
  return active_;
}
void PageControl::SetActivePageIndex(int i) {
  {
    std::lock_guard lock(mu_);
    // An index out of range or equal to the active one is ignored, with no notice and no OnChange.
    if (i < 0 || i >= static_cast<int>(pages_.size()) || i == active_) return;
    active_ = i;
  }
  Notify({Prop::ActivePage, i});
  OnChange();
}

bool CheckBox::Checked() const {
  std::lock_guard lock(mu_);
  return checked_;
}
void CheckBox::SetChecked(bool v) {
  if (StoreChecked(v)) OnClick();
}
bool CheckBox::StoreChecked(bool v) { return Assign(checked_, v, Prop::Checked); }

void RadioButton::SetChecked(bool v) {
  if (v && Parent()) {
    for (Control* c : Parent()->Children()) {
      // Other radio buttons of the same parent are cleared through StoreChecked, which raises no
      // OnClick for them; controls of other kinds are left alone.
      if (c != this && std::string_view(c->Kind()) == "RadioButton") static_cast<RadioButton*>(c)->StoreChecked(false);
    }
  }
  // Only a call setting true that StoreChecked reports as a change fires OnClick; unchecking never
  // does.
  if (StoreChecked(v) && v) OnClick();
}

MenuItem::MenuItem(std::string name, std::string caption, std::string shortcut)
    : Control(std::move(name), std::move(caption)), shortcut_(std::move(shortcut)) {}
std::string MenuItem::ShortCut() const {
  std::lock_guard lock(mu_);
  return shortcut_;
}
bool MenuItem::Checkable() const {
  std::lock_guard lock(mu_);
  return checkable_;
}
void MenuItem::SetCheckable(bool v) { Assign(checkable_, v, Prop::Options); }
bool MenuItem::Checked() const {
  std::lock_guard lock(mu_);
  return checked_;
}
void MenuItem::SetChecked(bool v) { Assign(checked_, v, Prop::Checked); }

void Memo::SetPopupMenu(PopupMenu* menu) {
  std::lock_guard lock(mu_);
  popup_ = menu;
}
PopupMenu* Memo::GetPopupMenu() const {
  std::lock_guard lock(mu_);
  return popup_;
}

std::string Edit::Text() const {
  std::lock_guard lock(mu_);
  return text_;
}
void Edit::SetText(std::string t) {
  const std::string mask = EditMask();
  if (!mask.empty()) t = HeldMaskText(mask, t);
  if (Assign(text_, std::move(t), Prop::Text)) OnChange();
}
int Edit::MaxLength() const {
  std::lock_guard lock(mu_);
  return maxLength_;
}
void Edit::SetMaxLength(int n) { Assign(maxLength_, n, Prop::Options); }
bool Edit::ReadOnly() const {
  std::lock_guard lock(mu_);
  return readOnly_;
}
void Edit::SetReadOnly(bool v) { Assign(readOnly_, v, Prop::ReadOnly); }
std::string Edit::EditMask() const {
  std::lock_guard lock(mu_);
  return mask_;
}
void Edit::SetEditMask(std::string m) { Assign(mask_, std::move(m), Prop::Options); }

int UpDown::Position() const {
  std::lock_guard lock(mu_);
  return pos_;
}
void UpDown::SetPosition(int p) {
  {
    std::lock_guard lock(mu_);
    // The position is clamped first, so range 1 to 12 turns 20 into 12; an unchanged position
    // returns with no notice and no rewrite of the edit.
    p = std::clamp(p, min_, max_);
    if (p == pos_) return;
    pos_ = p;
  }
  Notify({Prop::Position});
  // If the edit's change reaches the subscription, FollowAssociate reads back the same position
  // and returns, so the two do not loop.
  ShowPosition();
}

void UpDown::Press(int step) {
  // SetPosition shows the value only when it moved, so ShowPosition runs again for the clamped
  // case: at max 12, a press of +1 still rewrites the edit to 12.
  SetPosition(Position() + step);
  ShowPosition();
  OnClick();
}

void UpDown::ShowPosition() {
  if (Edit* e = Associate()) e->SetText(std::to_string(Position()));
}

// Typed text moves the position only when it reads as a whole number within the range; the
// edit is not written back, so the operator's typing stays as typed.
void UpDown::FollowAssociate() {
  Edit* e = Associate();
  if (!e) return;
  const std::string t = e->Text();
  // Spaces around the number are ignored and one sign may lead it; " +7 " reads as 7, while an
  // empty text, "-" or "7a" change nothing.
  size_t i = t.find_first_not_of(' ');
  size_t end = t.find_last_not_of(' ');
  if (i == std::string::npos) return;
  bool negative = false;
  if (t[i] == '-' || t[i] == '+') negative = t[i++] == '-';
  if (i > end) return;
  long v = 0;
  for (; i <= end; ++i) {
    if (t[i] < '0' || t[i] > '9') return;
    v = v * 10 + (t[i] - '0');
    // Reading stops past 1000000, which keeps v far from overflow; such text leaves the position
    // as it was.
    if (v > 1000000) return;
  }
  if (negative) v = -v;
  {
    std::lock_guard lock(mu_);
    // Unlike SetPosition, a value outside the range is not clamped: the typed text is simply not
    // followed.
    if (v < min_ || v > max_ || v == pos_) return;
    pos_ = static_cast<int>(v);
  }
  Notify({Prop::Position});
}
int UpDown::Min() const {
  std::lock_guard lock(mu_);
  return min_;
}
int UpDown::Max() const {
  std::lock_guard lock(mu_);
  return max_;
}
void UpDown::SetRange(int min, int max) {
  {
    std::lock_guard lock(mu_);
    min_ = min;
    // A max below min is raised to min, and the position is clamped into the new range without a
    // Position notice.
    max_ = std::max(min, max);
    pos_ = std::clamp(pos_, min_, max_);
  }
  Notify({Prop::Range});
}

std::vector<std::string> ItemsControl::Items() const {
  std::lock_guard lock(mu_);
  return items_;
}
void ItemsControl::SetItems(std::vector<std::string> items) {
  {
    std::lock_guard lock(mu_);
    items_ = std::move(items);
    // The chosen index survives new items unless it now points past their end, in which case
    // nothing is chosen.
    if (index_ >= static_cast<int>(items_.size())) index_ = -1;
  }
  Notify({Prop::Items});
}
void ItemsControl::AddItem(std::string item) {
  {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(item));
  }
  Notify({Prop::Items});
}
void ItemsControl::ClearItems() {
  {
    std::lock_guard lock(mu_);
    items_.clear();
    index_ = -1;
  }
  Notify({Prop::Items});
}
int ItemsControl::ItemCount() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(items_.size());
}
int ItemsControl::ItemIndex() const {
  std::lock_guard lock(mu_);
  return index_;
}
std::string ItemsControl::ItemText() const {
  std::lock_guard lock(mu_);
  return index_ >= 0 && index_ < static_cast<int>(items_.size()) ? items_[index_] : std::string();
}
bool ItemsControl::StoreIndex(int i) {
  {
    std::lock_guard lock(mu_);
    // Any index outside -1 to size - 1 becomes -1; the notice and true come only when the index
    // moved.
    if (i < -1 || i >= static_cast<int>(items_.size())) i = -1;
    if (i == index_) return false;
    index_ = i;
  }
  Notify({Prop::ItemIndex, i});
  return true;
}

void RadioGroup::SetItemIndex(int i) {
  if (StoreIndex(i)) OnClick();
}
int RadioGroup::Columns() const {
  std::lock_guard lock(mu_);
  return columns_;
}
void RadioGroup::SetColumns(int c) { Assign(columns_, c, Prop::Options); }

void ComboBox::SetItemIndex(int i) {
  // Unlike RadioGroup, this raises no event; the text takes the item's text even when the index
  // did not change, and is empty for -1.
  StoreIndex(i);
  std::string t = ItemText();
  Assign(text_, t, Prop::Text);
}
void ComboBox::Choose(int i) {
  SetItemIndex(i);
  OnChange();
}
std::string ComboBox::Text() const {
  std::lock_guard lock(mu_);
  return text_;
}
void ComboBox::SetText(std::string t) { Assign(text_, std::move(t), Prop::Text); }

void Memo::Append(std::string line) { Push({std::move(line), std::nullopt, std::chrono::system_clock::now()}); }
void Memo::Append(std::string line, TrafficKind traffic) {
  Push({std::move(line), traffic, std::chrono::system_clock::now()});
}
void Memo::Push(Entry e) {
  size_t index;
  {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(e));
    // Past kKeptLines the oldest line is dropped and counted in dropped_, so index stays a lasting
    // number: with the pane full, each append drops one line yet the number still rises by one.
    if (lines_.size() > kKeptLines) {
      lines_.pop_front();
      ++dropped_;
    }
    index = dropped_ + lines_.size() - 1;
  }
  // The number is capped to fit Change's int field; Clear, UndoClear and SetLines send -1 instead.
  Notify({Prop::Lines, static_cast<int>(std::min<size_t>(index, INT32_MAX))});
}
void Memo::Clear() {
  {
    std::lock_guard lock(mu_);
    // A clear of an empty pane keeps what an earlier clear left to undo.
    if (!lines_.empty()) cleared_ = std::move(lines_);
    lines_.clear();
    // Numbering starts over at 0 after a clear.
    dropped_ = 0;
  }
  Notify({Prop::Lines, -1});
}
bool Memo::UndoClear() {
  {
    std::lock_guard lock(mu_);
    if (cleared_.empty()) return false;
    // Lines written since the clear follow the restored ones, and the oldest are dropped to stay
    // within kKeptLines; numbering restarts at 0.
    for (Entry& e : lines_) cleared_.push_back(std::move(e));
    while (cleared_.size() > kKeptLines) cleared_.pop_front();
    lines_ = std::move(cleared_);
    cleared_.clear();
    dropped_ = 0;
  }
  Notify({Prop::Lines, -1});
  return true;
}
size_t Memo::ClearedCount() const {
  std::lock_guard lock(mu_);
  return cleared_.size();
}
std::vector<std::string> Memo::Lines() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const Entry& e : lines_) out.push_back(e.text);
  return out;
}
std::vector<Memo::Entry> Memo::EntriesFrom(size_t first, size_t* next) const {
  std::lock_guard lock(mu_);
  const size_t from = std::max(first, dropped_) - dropped_;
  // next is one past the last line but never below first, so a caller asking from 20 gets nothing
  // and keeps 20.
  if (next) *next = std::max(first, dropped_ + lines_.size());
  if (from >= lines_.size()) return {};
  return {lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end()};
}
std::vector<std::string> Memo::LinesFrom(size_t first, size_t* next) const {
  std::vector<std::string> out;
  for (Entry& e : EntriesFrom(first, next)) out.push_back(std::move(e.text));
  return out;
}
size_t Memo::LineCount() const {
  std::lock_guard lock(mu_);
  return dropped_ + lines_.size();
}
size_t Memo::FirstKept() const {
  std::lock_guard lock(mu_);
  return dropped_;
}
std::string Memo::Line(size_t i) const {
  std::lock_guard lock(mu_);
  return i >= dropped_ && i - dropped_ < lines_.size() ? lines_[i - dropped_].text : std::string();
}
void Memo::SetLines(std::vector<std::string> lines) {
  {
    std::lock_guard lock(mu_);
    // Only the last kKeptLines lines are kept; all share one timestamp and no traffic kind, and
    // numbering restarts.
    if (lines.size() > kKeptLines) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kKeptLines));
    const auto now = std::chrono::system_clock::now();
    lines_.clear();
    for (std::string& l : lines) lines_.push_back({std::move(l), std::nullopt, now});
    dropped_ = 0;
  }
  Notify({Prop::Lines, -1});
}
bool Memo::ReadOnly() const {
  std::lock_guard lock(mu_);
  return readOnly_;
}
void Memo::SetReadOnly(bool v) { Assign(readOnly_, v, Prop::ReadOnly); }

int ProgressBar::Position() const {
  std::lock_guard lock(mu_);
  return pos_;
}
void ProgressBar::SetPosition(int p) { Assign(pos_, p, Prop::Position); }
int ProgressBar::Max() const {
  std::lock_guard lock(mu_);
  return max_;
}
void ProgressBar::SetMax(int m) { Assign(max_, m, Prop::Range); }

std::vector<std::string> StatusBar::Panels() const {
  std::lock_guard lock(mu_);
  return panels_;
}
void StatusBar::SetPanels(std::vector<std::string> texts) { Assign(panels_, std::move(texts), Prop::Panels); }
void StatusBar::SetPanelText(size_t i, std::string text) {
  {
    std::lock_guard lock(mu_);
    // Setting a panel past the end grows the list with empty panels; the same text again sends no
    // notice.
    if (i >= panels_.size()) panels_.resize(i + 1);
    if (panels_[i] == text) return;
    panels_[i] = std::move(text);
  }
  Notify({Prop::Panels, static_cast<int>(i)});
}

std::vector<int> StatusBar::PanelWidths() const {
  std::lock_guard lock(mu_);
  return widths_;
}
void StatusBar::SetPanelWidths(std::vector<int> widths) { Assign(widths_, std::move(widths), Prop::Panels); }
void StatusBar::AddHistory(std::string line) {
  std::lock_guard lock(mu_);
  // History keeps the last kHistoryLines lines and sends no notice.
  if (history_.size() >= kHistoryLines) history_.erase(history_.begin());
  history_.push_back(std::move(line));
}
std::vector<std::string> StatusBar::History() const {
  std::lock_guard lock(mu_);
  return history_;
}

int StringGrid::ColCount() const {
  std::lock_guard lock(mu_);
  return cols_;
}
int StringGrid::RowCount() const {
  std::lock_guard lock(mu_);
  return rows_;
}
void StringGrid::Resize(int cols, int rows) {
  // The caller holds mu_; negative sizes become 0, cells are stored by column then row, and new
  // columns start 64 wide.
  cols = std::max(cols, 0);
  rows = std::max(rows, 0);
  cells_.resize(cols);
  for (auto& c : cells_) c.resize(rows);
  widths_.resize(cols, 64);
  cols_ = cols;
  rows_ = rows;
}
void StringGrid::SetSize(int cols, int rows) {
  {
    std::lock_guard lock(mu_);
    Resize(cols, rows);
  }
  Notify({Prop::Grid});
}
void StringGrid::SetRowCount(int rows) {
  {
    std::lock_guard lock(mu_);
    if (rows == rows_) return;
    Resize(cols_, rows);
  }
  Notify({Prop::Grid});
}
int StringGrid::FixedRows() const {
  std::lock_guard lock(mu_);
  return fixedRows_;
}
void StringGrid::SetFixedRows(int n) { Assign(fixedRows_, n, Prop::Grid); }
std::string StringGrid::Cell(int col, int row) const {
  std::lock_guard lock(mu_);
  // Outside the grid Cell returns an empty string, and SetCell below does nothing.
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return {};
  return cells_[col][row];
}
void StringGrid::SetCell(int col, int row, std::string text) {
  {
    std::lock_guard lock(mu_);
    if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return;
    if (cells_[col][row] == text) return;
    cells_[col][row] = std::move(text);
  }
  Notify({Prop::Cell, row, col});
}
std::vector<std::string> StringGrid::Row(int row) const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  if (row < 0 || row >= rows_) return out;
  for (int c = 0; c < cols_; ++c) out.push_back(cells_[c][row]);
  return out;
}
void StringGrid::ClearRows(int firstRow) {
  {
    std::lock_guard lock(mu_);
    for (auto& c : cells_)
      for (int r = std::max(firstRow, 0); r < rows_; ++r) c[r].clear();
  }
  Notify({Prop::Grid});
}
int StringGrid::ColWidth(int col) const {
  std::lock_guard lock(mu_);
  return col >= 0 && col < cols_ ? widths_[col] : 0;
}
void StringGrid::SetColWidth(int col, int width) {
  {
    std::lock_guard lock(mu_);
    if (col < 0 || col >= cols_) return;
    widths_[col] = width;
  }
  Notify({Prop::Grid});
}
std::vector<int> StringGrid::ColWidths() const {
  std::lock_guard lock(mu_);
  return widths_;
}
bool StringGrid::Editing() const {
  std::lock_guard lock(mu_);
  return editing_;
}
void StringGrid::SetEditing(bool v) { Assign(editing_, v, Prop::Options); }
int StringGrid::SelectedRow() const {
  std::lock_guard lock(mu_);
  return selRow_;
}
int StringGrid::SelectedCol() const {
  std::lock_guard lock(mu_);
  return selCol_;
}
void StringGrid::SetSelection(int col, int row) {
  {
    std::lock_guard lock(mu_);
    // The selection is stored without a range check and always notified.
    selCol_ = col;
    selRow_ = row;
  }
  Notify({Prop::Selection, row, col});
}

int Timer::Interval() const {
  std::lock_guard lock(mu_);
  return interval_;
}
void Timer::SetInterval(int ms) { Assign(interval_, ms, Prop::Options); }

std::string HeldMaskText(const std::string& mask, const std::string& text) {
  // The mask proper ends at the first ';' that is not escaped; a '0' after it means the text
  // leaves the literals out.
  bool leading = false, saveLiterals = true;
  std::vector<bool> slot;  // per shown position: an input slot, or a literal
  size_t i = 0;
  for (; i < mask.size() && mask[i] != ';'; ++i) {
    const char c = mask[i];
    // '!' turns alignment on, a backslash makes the next character a literal, and each of 0 9 # L
    // l A a C c is an input slot, any other character a literal.
    if (c == '!') {
      leading = true;
    } else if (c == '\\') {
      ++i;
      slot.push_back(false);
    } else if (c != '<' && c != '>') {  // case shifts take no position
      slot.push_back(std::string_view("09#LlAaCc").find(c) != std::string_view::npos);
    }
  }
  if (i + 1 < mask.size() && mask[i + 1] == '0') saveLiterals = false;
  // Without '!' the text is returned as given.
  if (!leading) return text;
  // Run number of each position of the text; -1 for a literal. A literal the text leaves out
  // still separates two runs.
  std::vector<int> run;
  int runs = 0;
  // A literal closes the run before it, so "!99/99" gives runs 0, 0, -1, 1, 1, and with ";0" after
  // it 0, 0, 1, 1.
  for (size_t p = 0; p < slot.size(); ++p) {
    if (slot[p]) {
      run.push_back(runs);
    } else {
      if (saveLiterals) run.push_back(-1);
      if (p > 0 && slot[p - 1]) ++runs;
    }
  }
  const size_t n = run.size();
  const bool literals = std::find(run.begin(), run.end(), -1) != run.end();
  // A single run with no literal in the text takes the trimmed text padded on the left: mask
  // "!0000" turns "12" into "  12".
  if (text.size() < n && !literals && runs == 0) {
    const size_t first = text.find_first_not_of(' ');
    std::string t;
    if (first != std::string::npos) t = text.substr(first, text.find_last_not_of(' ') - first + 1);
    return std::string(n - t.size(), ' ') + t;
  }
  // Text of any other length than the shown positions is returned unchanged.
  if (text.size() != n) return text;
  std::string out = text;
  for (size_t p = 0; p < n;) {
    if (run[p] < 0) {
      ++p;
      continue;
    }
    size_t end = p;
    std::string typed;
    // Each run keeps its non-space characters and moves them to its right end: with "!99/99", "1
    // /2 " becomes " 1/ 2".
    for (; end < n && run[end] == run[p]; ++end)
      if (text[end] != ' ') typed += text[end];
    out.replace(p, end - p, std::string(end - p - typed.size(), ' ') + typed);
    p = end;
  }
  return out;
}

}  // namespace omt::ui
