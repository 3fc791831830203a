/*
 * Runs a data-bound edit with a button and a drop-down list that never holds the keyboard focus.
 * Keys arrive at the edit: KeyDown handles opening, closing and row movement, then KeyPress does
 * text completion and feeds the list's search. OpenList rebuilds the rows from items_ and starts
 * the outside-click watcher; CloseList writes the selected row back and stops it. Each row carries
 * its index in items_, because sorting can change the row order. While the list is down, ItemIndex
 * reads the selected row; otherwise it returns itemIndex_. Field values come in through DataChange
 * and SetComboValue, and go out through GetStoredText.
 */
#include "controls/combo_box.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include "controls/data_routines.h"
#include "controls/string_routines.h"
#include "platform/clock.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/gui/keys.h"
#include "platform/text.h"

namespace {

// Posted to a combo whose list is down when a press lands outside it.
const QEvent::Type kCancelModeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

std::string DisplayPart(const std::string& item) {
  int pos = 1;
  return dc::GetToken(item, "\t", pos);
}

// An item without a tab has no stored part and yields an empty string; "Ja<TAB>J" yields "J". The
// first GetToken call only moves pos past the display part.
std::string StoredPart(const std::string& item) {
  if (item.find('\t') == std::string::npos) return {};
  int pos = 1;
  dc::GetToken(item, "\t", pos);
  return dc::GetToken(item, "\t", pos);
}

// The length test comes first, so a prefix longer than the text fails instead of being compared
// with a shortened piece.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text::AnsiSameText(std::string_view(text).substr(0, prefix.size()), prefix);
}

}  // namespace

// --- button ---------------------------------------------------------------

TdcComboDlgButton::TdcComboDlgButton(QWidget* parent) : QToolButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setObjectName(QStringLiteral("TdcComboDlgButton"));
}

void TdcComboDlgButton::paintEvent(QPaintEvent* event) {
  if (style == cbsCustom) {
    QToolButton::paintEvent(event);
    return;
  }
  QPainter painter(this);
  if (style == cbsDownArrow)
    dc::DrawDropDownArrow(painter, rect().adjusted(0, 0, -1, -1), isEnabled(), isDown());
  else
    dc::DrawEllipsisButton(painter, rect().adjusted(0, 0, -1, -1), isDown(), autoRaise());
}

// --- popup list ---------------------------------------------------------------

namespace {

// Items drawn by the combo's OnDrawItem handler when it has one.
class DrawItemDelegate : public QStyledItemDelegate {
public:
  DrawItemDelegate(TdcDBCustomComboBox* combo, QObject* parent) : QStyledItemDelegate(parent), combo_(combo) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!combo_->OnDrawItem) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // The handler gets the index in items_, not the row number; the two differ once the list is
    // sorted.
    combo_->OnDrawItem(combo_, index.data(Qt::UserRole).toInt(), *painter, option.rect, selected);
  }

private:
  TdcDBCustomComboBox* combo_;
};

}  // namespace

TdcPopupListbox::TdcPopupListbox(TdcDBCustomComboBox* combo)
    : QListWidget(nullptr), combo_(combo) {
  setItemDelegate(new DrawItemDelegate(combo, this));
  // These flags, with the two focus settings below, let the list appear without activating its
  // window. The edit must keep the focus, since it is the edit that receives the keys and passes
  // them on.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::Box);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUniformItemSizes(true);
  hide();
}

void TdcPopupListbox::SearchKey(char ch) {
  if (ch == '\b' || ch == 27) {
    search_.clear();
    return;
  }
  if (static_cast<unsigned char>(ch) < 32) return;
  const std::uint64_t now = Clock::Current().TickMs();
  const bool ownerDrawn = combo_->Style() == csOwnerDrawFixed || combo_->Style() == csOwnerDrawVariable;
  // Owner-drawn styles show no editable text, so a pause of more than 1500 ms starts a new search.
  // The other styles continue from the text already in the edit when the search is empty.
  if (ownerDrawn) {
    if (now - lastKeyTick_ > 1500) search_.clear();
  } else if (search_.empty()) {
    search_ = combo_->Text();
  }
  lastKeyTick_ = now;
  if (search_.size() >= 32) return;
  search_.push_back(ch);
  for (int i = 0; i < count(); ++i) {
    if (StartsWithNoCase(text::QStringToCp1252(item(i)->text()), search_)) {
      setCurrentRow(i);
      return;
    }
  }
  // Reached only when no row matches. Without match text the selection is dropped, so a later
  // accept does not pick a row the typed text has left behind.
  if (!combo_->ShowMatchText()) clearSelection();
}

void TdcPopupListbox::mouseReleaseEvent(QMouseEvent* event) {
  // The base class handles the release first, so the row is settled before CloseList reads it. A
  // release outside the list, after dragging off it, leaves the list open. CloseList only hides
  // the list, so it is still valid when this handler returns.
  QListWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) combo_->CloseList(true);
}

// --- edit with a button -----------------------------------------------------

TdcDBCustomCombo::TdcDBCustomCombo(QWidget* parent)
    : TdcDBCustomEdit(parent),
      buttonContainer_(new QWidget(this)),
      button_(new TdcComboDlgButton(buttonContainer_)),
      effects_(this, button_) {
  buttonContainer_->setObjectName(QStringLiteral("TBtnWinControl"));
  // The button's own default is the down arrow while buttonStyle_ starts as the ellipsis; copying
  // it here makes the two agree.
  button_->style = buttonStyle_;
  connect(button_, &QToolButton::clicked, this, [this] { ButtonClicked(); });
  LayoutButton();
  SetEditRect();
}

void TdcDBCustomCombo::SetButtonStyle(TdcComboButtonStyle v) {
  buttonStyle_ = v;
  button_->style = v;
  button_->update();
}

void TdcDBCustomCombo::SetButtonWidth(int v) {
  buttonWidth_ = v;
  LayoutButton();
  SetEditRect();
}

void TdcDBCustomCombo::SetShowButton(bool v) {
  showButton_ = v;
  buttonContainer_->setVisible(v);
  LayoutButton();
  SetEditRect();
  update();
}

// Width the edit must leave free: the button plus four pixels, so a 17 pixel button takes 21.
// Without a button a margin of 2 remains.
int TdcDBCustomCombo::ButtonSpace() const {
  if (!showButton_) return 2;
  const int w = buttonWidth_ > 0 ? buttonWidth_ : std::max(15, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  return w + 2 + 2;
}

QRect TdcDBCustomCombo::GetTextRect() const {
  QRect r = rect();
  if (showButton_) r.setRight(buttonContainer_->geometry().left() - 1);
  return r;
}

// Places the button inside the border at the right edge. With a single border, a control of 120 by
// 24 and a 17 pixel button, the container starts at x 101, y 2 and is 20 high. It must run again
// whenever size, button width or visibility changes.
void TdcDBCustomCombo::LayoutButton() {
  const int w = buttonWidth_ > 0 ? buttonWidth_ : std::max(15, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  const int inset = BorderStyle() == bsSingle ? 2 : 0;
  buttonContainer_->setGeometry(width() - w - inset, inset, w, std::max(0, height() - 2 * inset));
  button_->setGeometry(0, 0, w, buttonContainer_->height());
  buttonContainer_->setVisible(showButton_);
  buttonContainer_->raise();
}

void TdcDBCustomCombo::resizeEvent(QResizeEvent* event) {
  TdcDBCustomEdit::resizeEvent(event);
  LayoutButton();
}

void TdcDBCustomCombo::changeEvent(QEvent* event) {
  TdcDBCustomEdit::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) button_->setEnabled(isEnabled());
}

void TdcDBCustomCombo::ButtonClicked() {
  if (ListIsDown()) {
    CloseList(true);
    return;
  }
  if (Surface()->isEnabled() && Surface()->isVisible()) Surface()->setFocus(Qt::MouseFocusReason);
  // Setting the focus can fail or be undone by what it triggers, so the list opens only if the
  // edit really holds the focus now.
  if (Surface()->hasFocus()) OpenList();
}

bool TdcDBCustomCombo::OwnsWidget(const QWidget* w) const {
  return TdcDBCustomEdit::OwnsWidget(w) || (popup_ && (w == popup_ || popup_->isAncestorOf(w)));
}

// Forwards application events to the combo. It keeps a plain pointer, so the combo owns the filter
// and removes it before going away.
class TdcDBCustomCombo::OutsideClickFilter : public QObject {
public:
  explicit OutsideClickFilter(TdcDBCustomCombo* combo) : combo_(combo) {}
  bool eventFilter(QObject* watched, QEvent* event) override { return combo_->OutsidePress(watched, event); }

private:
  TdcDBCustomCombo* combo_;
};

TdcDBCustomCombo::~TdcDBCustomCombo() { StopWatchingOutsideClicks(); }

void TdcDBCustomCombo::WatchOutsideClicks(QWidget* popup) {
  popup_ = popup;
  // A second call while watching only swaps the popup; installing another filter would report each
  // press twice.
  if (outsideFilter_) return;
  outsideFilter_ = std::make_unique<OutsideClickFilter>(this);
  qApp->installEventFilter(outsideFilter_.get());
}

void TdcDBCustomCombo::StopWatchingOutsideClicks() {
  // Only this control's own watcher: another control's dropped list keeps its own.
  if (outsideFilter_ && qApp) qApp->removeEventFilter(outsideFilter_.get());
  outsideFilter_.reset();
  popup_ = nullptr;
}

// Looks at presses anywhere in the application but returns false in every case, so the press still
// reaches its target. A press on the control itself is left out: otherwise pressing the button
// would close the list and the following click would open it again.
bool TdcDBCustomCombo::OutsidePress(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::NonClientAreaMouseButtonPress)
    return false;
  if (!ListIsDown() || !watched->isWidgetType()) return false;
  const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
  // The popup is a top-level window, so its geometry is already in screen coordinates; the
  // control's rectangle has to be mapped first.
  const bool inPopup = popup_ && popup_->isVisible() && popup_->geometry().contains(global);
  const bool inControl = QRect(mapToGlobal(QPoint(0, 0)), size()).contains(global);
  if (!inPopup && !inControl && Surface()->hasFocus())
    QCoreApplication::postEvent(this, new QEvent(kCancelModeEvent));
  return false;
}

bool TdcDBCustomCombo::event(QEvent* e) {
  if (e->type() == kCancelModeEvent) {
    // The event was posted, so the list may have been closed by other means before it arrives;
    // hence the second check.
    if (ListIsDown()) CloseList(true);
    return true;
  }
  return TdcDBCustomEdit::event(e);
}

// --- combo box ----------------------------------------------------------------

TdcDBCustomComboBox::TdcDBCustomComboBox(QWidget* parent) : TdcDBCustomCombo(parent) {}

// The list is a member of this class and is destroyed before the base destructor runs. Stopping
// here keeps the filter from using a deleted popup; the second call in the base destructor then
// finds nothing to remove.
TdcDBCustomComboBox::~TdcDBCustomComboBox() { StopWatchingOutsideClicks(); }

// With a bound field the value is looked up again in the new items. Otherwise an index past the
// new end is reset to -1, while the text stays as it is.
void TdcDBCustomComboBox::SetItems(const std::vector<std::string>& items) {
  items_ = items;
  if (DataSource() && Field())
    DataChange();
  else if (itemIndex_ >= static_cast<int>(items_.size()))
    itemIndex_ = -1;
}

void TdcDBCustomComboBox::SetMapList(bool v) {
  mapList_ = v;
  if (DataSource() && Field()) DataChange();
}

void TdcDBCustomComboBox::SetStyle(TdcComboStyle v) {
  const TdcComboStyle old = style_;
  style_ = v;
  if (v == csSimple) SetShowButton(false);
  else if (old == csSimple) SetShowButton(true);
}

int TdcDBCustomComboBox::ItemIndex() const {
  if (droppedDown_ && list_) {
    QListWidgetItem* it = list_->currentItem();
    return it && it->isSelected() ? it->data(Qt::UserRole).toInt() : -1;
  }
  return itemIndex_;
}

// Rows are searched by their stored index because sorting may have moved them. An index of -1
// empties the text; one past the end leaves the text alone.
void TdcDBCustomComboBox::SetItemIndex(int index) {
  itemIndex_ = index;
  if (list_) {
    for (int r = 0; r < list_->count(); ++r)
      if (list_->item(r)->data(Qt::UserRole).toInt() == index) list_->setCurrentRow(r);
  }
  if (index >= 0 && index < static_cast<int>(items_.size()))
    SetText(DisplayPart(items_[static_cast<std::size_t>(index)]));
  else if (index == -1)
    SetText("");
}

std::string TdcDBCustomComboBox::DisplayOfStored(const std::string& stored) const {
  if (!mapList_) return stored;
  for (const auto& item : items_)
    if (StoredPart(item) == stored) return DisplayPart(item);
  return {};
}

std::string TdcDBCustomComboBox::StoredOfDisplay(const std::string& display) const {
  if (!mapList_) return display;
  for (const auto& item : items_)
    if (DisplayPart(item) == display) return StoredPart(item);
  return {};
}

// An empty text in the csDropDown style stays empty. In the other styles it is mapped too, so an
// item with an empty display part can supply a stored value.
void TdcDBCustomComboBox::GetStoredText(std::string& t) const {
  if (t.empty() && style_ == csDropDown) return;
  t = StoredOfDisplay(t);
}

std::string TdcDBCustomComboBox::Value() const {
  std::string t = Text();
  GetStoredText(t);
  return t;
}

bool TdcDBCustomComboBox::MapStoredText(const std::string& stored, std::string& display) const {
  if (!mapList_) return false;
  display = DisplayOfStored(stored);
  return true;
}

void TdcDBCustomComboBox::SetComboValue(const std::string& value) {
  // With MapList, Value() is also empty when the shown text matches no item. Equality then does
  // not prove that the edit is blank, so an empty value goes on and is looked up.
  if (value == Value() && !(value.empty() && mapList_)) return;
  // Free text is allowed here: a value that is not in the list is still shown, with itemIndex_ at
  // -1. The remaining styles show only values found in items_ and blank the edit otherwise.
  if (style_ == csDropDown && !mapList_) {
    SetText(value);
    itemIndex_ = -1;
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (items_[i] == value) itemIndex_ = static_cast<int>(i);
    return;
  }
  int index = -1;
  if (value.empty() && !mapList_) {
    index = -1;
  } else if (mapList_) {
    for (std::size_t i = 0; i < items_.size() && index < 0; ++i)
      if (StoredPart(items_[i]) == value) index = static_cast<int>(i);
  } else {
    for (std::size_t i = 0; i < items_.size() && index < 0; ++i)
      if (items_[i] == value) index = static_cast<int>(i);
  }
  SetItemIndex(index);
  if (index < 0) SetText("");
}

void TdcDBCustomComboBox::DataChange() {
  // CloseList sets this flag while it writes the chosen text; reloading the field's old value at
  // that moment would overwrite the choice.
  if (closingWithSelection_) return;
  TField* f = Field();
  if (mapList_) {
    // MapList looks items up by their stored part, so it needs the raw field value. The unmapped
    // case below compares with the formatted text.
    SetComboValue(f ? f->AsString() : std::string());
    return;
  }
  SetComboValue(f ? f->DisplayText() : std::string());
  TdcDBCustomCombo::DataChange();
}

bool TdcDBCustomComboBox::IsTextEditable() const {
  if (style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable) return false;
  if (style_ == csDropDownList) return droppedDown_ || showMatchText_;
  return true;
}

bool TdcDBCustomComboBox::MouseClicksEdit() const {
  return style_ != csOwnerDrawFixed && style_ != csOwnerDrawVariable && style_ != csDropDownList;
}

int TdcDBCustomComboBox::ListItemHeight() const {
  return itemHeight_ > 0 ? itemHeight_ : QFontMetrics(font()).boundingRect(QStringLiteral("A")).height() + 2;
}

void TdcDBCustomComboBox::FillList() {
  list_->clear();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto* it = new QListWidgetItem(text::Cp1252ToQString(DisplayPart(items_[i])), list_.get());
    // Remembers the position in items_ before sorting. ItemIndex, SetItemIndex, CloseList and the
    // draw handler all rely on this number.
    it->setData(Qt::UserRole, static_cast<int>(i));
    it->setSizeHint(QSize(-1, ListItemHeight()));
  }
  if (sorted_) list_->sortItems();
}

void TdcDBCustomComboBox::OpenList() {
  if (droppedDown_ || style_ == csSimple) return;
  update();
  if (!list_) list_ = std::make_unique<TdcPopupListbox>(this);
  FillList();
  // The handler may change the items, so the rows are built again afterwards. Position and height
  // are computed after that, from the final items.
  if (OnDropDown) {
    OnDropDown(this);
    FillList();
  }
  list_->setFont(font());
  list_->setPalette(palette());
  const int ih = ListItemHeight();
  const int rows = std::min(static_cast<int>(items_.size()), dropDownCount_);
  // Height follows the smaller of item count and DropDownCount: 5 items of 16 pixels give 84, and
  // 20 items with a count of 8 give 132.
  const int h = rows * ih + 4;
  const int w = dropDownWidth_ > 0 ? dropDownWidth_ : width();
  // The current value is the selected row.
  list_->clearSelection();
  list_->setCurrentRow(-1);
  const std::string current = Text();
  if (!current.empty()) {
    for (int r = 0; r < list_->count(); ++r)
      if (text::QStringToCp1252(list_->item(r)->text()) == current) {
        list_->setCurrentRow(r);
        break;
      }
  }
  QPoint at = mapToGlobal(QPoint(0, height() - 1));
  const QRect screen = dc::DesktopWorkArea(this);
  // Without room below, the list moves above the control; if it would pass the right screen edge,
  // its right side is lined up with the control's.
  if (at.y() + h > screen.bottom()) at.setY(mapToGlobal(QPoint(0, 0)).y() - h);
  if (at.x() + w > screen.right()) at.setX(mapToGlobal(QPoint(width(), 0)).x() - w);
  list_->setGeometry(at.x(), at.y(), w, h);
  list_->show();
  list_->raise();
  droppedDown_ = true;
  firstKeyAfterDrop_ = true;
  // When typing opened the list, the caret must stay where it is; selecting everything would make
  // the pending character replace the text.
  if (!dropFromTyping_) SelectAll();
  WatchOutsideClicks(list_.get());
  update();
}

// With accept, the selected row becomes the text, unless the control is read-only. If no row
// counts, csDropDown keeps what was typed, while csDropDownList ends up empty. Without accept the
// list only closes and the text stays. OnCloseUp runs in both cases, after droppedDown_ is
// cleared.
void TdcDBCustomComboBox::CloseList(bool accept) {
  if (!droppedDown_) return;
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  std::string chosen;
  int chosenIndex = -1;
  QListWidgetItem* row = list_->currentItem();
  if (accept && !ReadOnly() && row && row->isSelected() && list_->count() > 0) {
    chosen = text::QStringToCp1252(row->text());
    chosenIndex = row->data(Qt::UserRole).toInt();
  } else if (style_ == csDropDown) {
    chosen = Text();
    chosenIndex = itemIndex_;
  }
  list_->hide();
  droppedDown_ = false;
  if (accept) {
    closingWithSelection_ = true;
    // Clears the flag on every way out, including an exception from edit mode; left set, it would
    // block all later DataChange calls.
    struct Done {
      bool& f;
      ~Done() { f = false; }
    } done{closingWithSelection_};
    // An unchanged text is not written, so closing without a new choice neither enters edit mode
    // nor marks the control modified.
    if (chosen != Text() && EnterEditMode()) {
      if (!chosen.empty() || style_ == csDropDownList || mapList_) SetTextInternal(chosen);
      itemIndex_ = chosenIndex;
      SetModified(true);
    }
  }
  update();
  if (IsTextEditable()) SelectAll();
  if (OnCloseUp) OnCloseUp(this, accept);
  StopWatchingOutsideClicks();
}

bool TdcDBCustomComboBox::DoExit() {
  // The list closes before the base class handles leaving, so the selected row is already in the
  // text by then.
  if (droppedDown_) CloseList(true);
  return TdcDBCustomCombo::DoExit();
}

bool TdcDBCustomComboBox::OwnsWidget(const QWidget* w) const {
  // The list stays allocated between drops, whereas popup_ is set only while clicks are watched;
  // so list_ is tested as well.
  return TdcDBCustomCombo::OwnsWidget(w) || (list_ && (w == list_.get() || list_->isAncestorOf(w)));
}

bool TdcDBCustomComboBox::SurfaceMousePress(QMouseEvent*) {
  if (MouseClicksEdit()) return false;
  if (droppedDown_) {
    CloseList(true);
  } else {
    if (!ParentIsLibraryGrid(this)) Surface()->setFocus(Qt::MouseFocusReason);
    OpenList();
  }
  return true;
}

bool TdcDBCustomComboBox::EditModeForSelection() {
  TField* f = Field();
  // A calculated field that cannot be modified is refused before edit mode is requested.
  if (f && f->Calculated() && !f->CanModify()) return false;
  return EnterEditMode();
}

void TdcDBCustomComboBox::ChooseIndex(int index) {
  if (!EditModeForSelection()) return;
  SetItemIndex(index);
  SetModified(true);
  SelectAll();
}

void TdcDBCustomComboBox::SelectNextStartingWith(char ch) {
  const int n = static_cast<int>(items_.size());
  for (int step = 1; step <= n; ++step) {
    // Starts after the current item, wraps, and tries the current one last: with 5 items and index
    // 3 the order is 4, 0, 1, 2, 3. With no current item it starts at 0.
    const int i = ((itemIndex_ < 0 ? -1 : itemIndex_) + step) % n;
    if (StartsWithNoCase(DisplayPart(items_[static_cast<std::size_t>(i)]), std::string(1, ch))) {
      ChooseIndex(i);
      return;
    }
  }
}

void TdcDBCustomComboBox::StepItem(int delta) {
  const int n = static_cast<int>(items_.size());
  if (n == 0) return;
  // Stops at both ends instead of wrapping. With no current item, either direction lands on item
  // 0.
  const int i = std::clamp(itemIndex_ + delta, 0, n - 1);
  if (i != itemIndex_) ChooseIndex(i);
}

void TdcDBCustomComboBox::ClearValue() {
  EnterEditMode();
  SetText("");
  itemIndex_ = -1;
  if (list_) list_->setCurrentRow(-1);
  SetModified(true);
}

// Tests run from special to general, and a handled key is set to 0 so that later handling skips
// it. The list may open in the first step, so the following tests already see droppedDown_ as
// true.
void TdcDBCustomComboBox::KeyDown(int& key, Qt::KeyboardModifiers shift) {
  using namespace gui;
  const bool alt = shift & Qt::AltModifier;
  const bool ctrl = shift & Qt::ControlModifier;
  const bool typing = IsTypingKey(key);
  if (!droppedDown_ && autoDropDown_ && typing && key != VK_BACK && key != VK_DELETE && !alt) {
    dropFromTyping_ = true;
    OpenList();
    dropFromTyping_ = false;
  }
  if (showMatchText_ && style_ == csDropDownList && (key == VK_DELETE || key == VK_BACK || (key == 'X' && ctrl))) {
    const int len = static_cast<int>(Text().size());
    if (allowClearKey_ && SelLength() == len) {
      ClearValue();
    } else {
      // Deleting moves the start of the completed part one character left: "Berlin" with "lin"
      // selected becomes "Be" plus selected "rlin". The whole text is removed only when it is
      // fully selected and AllowClearKey is set.
      const int start = std::max(0, SelStart() - 1);
      SetSelection(start, len - start);
    }
    key = 0;
    return;
  }
  // The first character typed after the drop replaces the old value, so matching starts from an
  // empty text. The key is not consumed and still arrives as a character.
  if (droppedDown_ && firstKeyAfterDrop_ && typing && key != VK_BACK && key != VK_DELETE &&
      (style_ == csDropDownList || autoDropDown_)) {
    firstKeyAfterDrop_ = false;
    SetTextInternal("");
  } else if (typing) {
    firstKeyAfterDrop_ = false;
  }
  if (!droppedDown_ && !showMatchText_ && !IsTextEditable()) {
    if (typing && !alt && key != VK_BACK && key != VK_DELETE && key != VK_SPACE) {
      char ch = 0;
      if ((key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A)) ch = static_cast<char>(key);
      else if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) ch = static_cast<char>('0' + key - VK_NUMPAD0);
      if (ch) {
        SelectNextStartingWith(ch);
        key = 0;
        return;
      }
    }
    // Inside a grid the arrows are left alone here, so they go on to the base handling.
    if ((key == VK_UP || key == VK_DOWN) && !alt && !ParentIsGrid(this)) {
      StepItem(key == VK_UP ? -1 : 1);
      key = 0;
      return;
    }
  }
  if (alt && (key == VK_UP || key == VK_DOWN)) {
    if (droppedDown_)
      CloseList(true);
    else
      OpenList();
    key = 0;
    return;
  }
  if (droppedDown_) {
    if (key == VK_RETURN || key == VK_ESCAPE) {
      CloseList(key == VK_RETURN);
      key = 0;
      return;
    }
    if (key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT) {
      const int rows = list_->count();
      if (rows > 0) {
        int r = list_->currentRow();
        // A page is one row less than the visible count, so one row stays in view. With 20 rows
        // and 8 visible, Page Down from row 15 aims at 22 and is clamped to 19.
        const int page = std::max(1, std::min(rows, dropDownCount_) - 1);
        if (key == VK_UP) r = r < 0 ? 0 : r - 1;
        else if (key == VK_DOWN) r = r + 1;
        else if (key == VK_PRIOR) r -= page;
        else r += page;
        list_->setCurrentRow(std::clamp(r, 0, rows - 1));
      }
      key = 0;
      return;
    }
  }
  TdcDBCustomCombo::KeyDown(key, shift);
}

void TdcDBCustomComboBox::KeyPress(char& key, Qt::KeyboardModifiers shift) {
  const auto uc = static_cast<unsigned char>(key);
  // The dropped list follows what is typed (its own search text).
  if (droppedDown_ && !showMatchText_ && list_ && (uc >= 32 || key == '\b' || key == 27)) list_->SearchKey(key);
  if (showMatchText_ && uc >= 32) {
    const std::string old = Text();
    const int selStart = SelStart(), selLen = SelLength();
    // The text as it would be after this key, with the selection replaced. Completion runs only if
    // the caret would then stand at its end, not for typing in the middle.
    const std::string newText = old.substr(0, static_cast<std::size_t>(selStart)) + key +
                                old.substr(std::min(old.size(), static_cast<std::size_t>(selStart + selLen)));
    if (newText != old && selStart + 1 == static_cast<int>(newText.size())) {
      const int n = static_cast<int>(items_.size());
      // Begins with the current item itself, so a further matching letter keeps it instead of
      // jumping to the next one.
      const int from = std::max(0, ItemIndex());
      for (int step = 0; step < n; ++step) {
        const int i = (from + step) % n;
        const std::string display = DisplayPart(items_[static_cast<std::size_t>(i)]);
        if (StartsWithNoCase(display, newText)) {
          if (EditModeForSelection()) {
            SetItemIndex(i);
            SetModified(true);
            const int typed = static_cast<int>(newText.size());
            // Selects the part that was not typed, so the next character replaces it: typing "Ber"
            // for "Berlin" leaves "lin" selected.
            SetSelection(typed, static_cast<int>(display.size()) - typed);
          }
          key = 0;
          return;
        }
      }
      // No item matches, so the character is discarded; only an undropped combo of another style
      // accepts it as free text.
      if (style_ == csDropDownList || droppedDown_) {
        key = 0;
        return;
      }
    }
  }
  // Backspace and Ctrl+X were already handled in KeyDown; their characters must not edit the text
  // a second time.
  if (showMatchText_ && style_ == csDropDownList && (key == '\b' || key == 24)) {
    key = 0;
    return;
  }
  const bool fill = AutoFillDate();
  // Date filling is off only for the base call and only with MapList, where the text is an item's
  // display part; the previous setting is restored afterwards.
  if (mapList_) SetAutoFillDate(false);
  TdcDBCustomCombo::KeyPress(key, shift);
  SetAutoFillDate(fill);
  if (key == '\r') key = 0;
}

void TdcDBCustomComboBox::KeyUp(int& key, Qt::KeyboardModifiers shift) {
  TdcDBCustomCombo::KeyUp(key, shift);
  // The base class has processed the key by now. With the list down, the index is reset only if
  // the text is really empty; a closed csDropDownList without match text is cleared at once.
  if (!allowClearKey_ || (key != gui::VK_DELETE && key != gui::VK_BACK)) return;
  if (droppedDown_) {
    if (Text().empty()) SetItemIndex(-1);
  } else if (style_ == csDropDownList && !showMatchText_) {
    ClearValue();
  }
}

void TdcDBCustomComboBox::CutToClipboard() {
  // Cutting removes text, which this style permits only when AllowClearKey is set.
  if (style_ == csDropDownList && showMatchText_ && !allowClearKey_) return;
  TdcDBCustomCombo::CutToClipboard();
}

// Replaces the ellipsis that the base class starts with.
TdcDBComboBox::TdcDBComboBox(QWidget* parent) : TdcDBCustomComboBox(parent) { SetButtonStyle(cbsDownArrow); }
