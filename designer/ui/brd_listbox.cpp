/*
 * Keeps each entry's object in the item's user data and reorders entries by taking items out and
 * inserting them again. The Qt list owns the items, while the objects are only pointed to and are
 * not deleted here. Mouse and key events end in Clicked, which calls Change when the current row
 * differs from the last one reported.
 */
#include "designer/ui/brd_listbox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/text.h"

namespace {
constexpr int kObjectRole = Qt::UserRole;
}  // namespace

TbrdListbox::TbrdListbox(QWidget* parent) : QListWidget(parent) {}

void TbrdListbox::AddItem(const std::string& text, TObject* object) {
  auto* item = new QListWidgetItem(text::Cp1252ToQString(text));  // owned by the list
  // Stored as void* made from a TObject*, so ItemObject must cast back to exactly that type.
  item->setData(kObjectRole, QVariant::fromValue(static_cast<void*>(object)));
  addItem(item);
}

std::string TbrdListbox::ItemText(int index) const {
  const QListWidgetItem* i = item(index);
  return i ? text::QStringToCp1252(i->text()) : std::string();
}

TObject* TbrdListbox::ItemObject(int index) const {
  const QListWidgetItem* i = item(index);
  return i ? static_cast<TObject*>(i->data(kObjectRole).value<void*>()) : nullptr;
}

void TbrdListbox::SetItemIndex(int index) {
  if (index < 0 || index >= count()) index = -1;
  // NoUpdate moves the current row and leaves the selected rows as they are.
  if (MultiSelect())
    setCurrentRow(index, QItemSelectionModel::NoUpdate);
  else
    setCurrentRow(index);
}

void TbrdListbox::SetMultiSelect(bool value) {
  setSelectionMode(value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool TbrdListbox::IsSelectedRow(int row) const {
  const QListWidgetItem* i = item(row);
  return i && i->isSelected();
}

bool TbrdListbox::Selected(int index) const { return IsSelectedRow(index); }

void TbrdListbox::SetSelected(int index, bool value) {
  if (QListWidgetItem* i = item(index)) i->setSelected(value);
}

void TbrdListbox::Change() {
  lastIndex_ = ItemIndex();
  if (OnChange) OnChange(this);
}

void TbrdListbox::Clicked() {
  if (ItemIndex() != lastIndex_) Change();
}

void TbrdListbox::mouseReleaseEvent(QMouseEvent* event) {
  QListWidget::mouseReleaseEvent(event);
  Clicked();
}

void TbrdListbox::keyPressEvent(QKeyEvent* event) {
  // The base handler runs first, so Clicked sees the row the key led to.
  QListWidget::keyPressEvent(event);
  Clicked();
}

void TbrdListbox::SelectAll() {
  for (int i = 0; i < count(); ++i) item(i)->setSelected(true);
}

void TbrdListbox::MoveRow(int from, int to) {
  // Read before takeItem, because an item outside the list has no selection state. The target
  // counts without the taken row: in A B C D, moving 1 to 3 leaves A C D and then gives A C D B.
  const bool selected = IsSelectedRow(from);
  QListWidgetItem* moved = takeItem(from);
  insertItem(to, moved);
  moved->setSelected(selected);
}

void TbrdListbox::MoveSelectionBy(int delta) {
  const int old = ItemIndex();
  if (!MultiSelect()) {
    if (old >= 0 && old + delta >= 0 && old + delta < count()) MoveRow(old, old + delta);
  } else if (delta < 0) {
    // Upward moves start at the top so that selected neighbours keep their order: with rows 1 and
    // 2 and delta -1, 1 goes to 0, then 2 to 1.
    for (int i = 0; i < count(); ++i) {
      if (!IsSelectedRow(i)) continue;
      if (i + delta < 0) break;
      MoveRow(i, i + delta);
    }
  } else if (delta > 0) {
    for (int i = count() - 1; i >= 0; --i) {
      if (!IsSelectedRow(i)) continue;
      if (i + delta >= count()) break;
      MoveRow(i, i + delta);
    }
  }
  SetItemIndex(old + delta);
}

void TbrdListbox::MoveSelectionTo(int index) {
  if (!MultiSelect()) {
    const int old = ItemIndex();
    if (old < 0 || count() == 0) return;
    const int to = std::clamp(index, 0, count() - 1);
    MoveRow(old, to);
    SetItemIndex(to);
    return;
  }
  std::vector<QListWidgetItem*> taken;
  // Taking from the bottom keeps the indexes still to be visited valid; inserting at the front
  // restores the list order.
  for (int i = count() - 1; i >= 0; --i)
    if (IsSelectedRow(i)) taken.insert(taken.begin(), takeItem(i));
  // The index counts in the shortened list: with A and C selected in A B C D, index 1 gives B A C
  // D.
  int at = std::clamp(index, 0, count());
  for (QListWidgetItem* i : taken) {
    insertItem(at++, i);
    i->setSelected(true);
  }
}

void TbrdListbox::CopySelectionFrom(TbrdListbox* source, int index) {
  if (!source || source == this) return;
  int at = index < 0 || index > count() ? count() : index;
  for (int i = 0; i < source->count(); ++i) {
    if (!source->IsSelectedRow(i)) continue;
    auto* copy = new QListWidgetItem(source->item(i)->text());  // owned by the list
    copy->setData(kObjectRole, source->item(i)->data(kObjectRole));
    insertItem(at++, copy);
  }
}

void TbrdListbox::TakeSelectionFrom(TbrdListbox* source, int index) {
  if (!source || source == this) return;
  CopySelectionFrom(source, index);
  // Backwards, since each removal shifts the rows after it. takeItem hands over ownership, so the
  // item is deleted here.
  for (int i = source->count() - 1; i >= 0; --i)
    if (source->IsSelectedRow(i)) std::unique_ptr<QListWidgetItem>(source->takeItem(i)).reset();
}
