/*
 * Implements an ordered list that owns its items and reports changes through one overridable hook.
 * Items know their collection, find their own position by searching it, and pass their changes up
 * to it. Changes to the list end in Changed, which calls Update unless an update block is open;
 * closing the outermost block reports once for the whole list.
 */
#include "platform/component/collection.h"

#include "platform/component/class_builder.h"

#include <algorithm>

using component::DynamicCast;

const TClassInfo& TCollectionItem::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TCollectionItem>("TCollectionItem", &TPersistent::StaticClass()).Build();
  return info;
}

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  auto& items = collection_->items_;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == this) return static_cast<int>(i);
  return -1;
}

// The index is the final position, since the item is taken out first: in A B C D, moving A to 2
// gives B C A D. Values out of range are clamped, and an item without a collection stays as it is.
void TCollectionItem::SetIndex(int index) {
  int cur = Index();
  if (cur < 0) return;
  auto& items = collection_->items_;
  index = std::clamp(index, 0, static_cast<int>(items.size()) - 1);
  if (index == cur) return;
  auto self = std::move(items[static_cast<std::size_t>(cur)]);
  items.erase(items.begin() + cur);
  items.insert(items.begin() + index, std::move(self));
  Changed(true);
}

std::string TCollectionItem::GetNamePath() const {
  if (!collection_) return ClassName();
  return collection_->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

TPersistent* TCollectionItem::GetOwner() const { return collection_; }

void TCollectionItem::Changed(bool allItems) {
  if (collection_) collection_->Changed(allItems ? nullptr : this);
}

const TClassInfo& TCollection::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TCollection>("TCollection", &TPersistent::StaticClass()).Build();
  return info;
}

TCollection::TCollection(const TClassInfo& itemClass, TPersistent* owner) : itemClass_(&itemClass), owner_(owner) {}

TCollection::~TCollection() {
  updateCount_ = 1;  // no change notifications while dying
  items_.clear();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(index) + ")");
  return items_[static_cast<std::size_t>(index)].get();
}

std::unique_ptr<TCollectionItem> TCollection::CreateItem() {
  auto item = itemClass_->CreateUnowned<TCollectionItem>();
  if (!item) throw EComponentError("Klasse " + itemClass_->Name() + " kann nicht erzeugt werden");
  return item;
}

TCollectionItem* TCollection::Add() { return Insert(Count()); }

TCollectionItem* TCollection::Insert(int index) {
  // Created before the list is touched, so a failure here leaves the items and the id counter
  // unchanged.
  auto item = CreateItem();
  item->collection_ = this;
  // Ids count up and are not reused: after 0, 1 and 2, deleting 1 still makes the next one 3.
  item->id_ = nextId_++;
  index = std::clamp(index, 0, Count());
  TCollectionItem* raw = item.get();
  items_.insert(items_.begin() + index, std::move(item));
  Changed(nullptr);
  return raw;
}

void TCollection::Delete(int index) {
  if (index < 0 || index >= Count())
    throw EListError("Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(index) + ")");
  items_.erase(items_.begin() + index);
  Changed(nullptr);
}

void TCollection::Clear() {
  if (items_.empty()) return;
  items_.clear();
  Changed(nullptr);
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (const auto& i : items_)
    if (i->id_ == id) return i.get();
  return nullptr;
}

void TCollection::EndUpdate() {
  // Blocks nest: two BeginUpdate calls need two EndUpdate calls, and a surplus EndUpdate does
  // nothing.
  if (updateCount_ > 0 && --updateCount_ == 0) Update(nullptr);
}

void TCollection::Changed(TCollectionItem* item) {
  if (updateCount_ == 0) Update(item);
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Assign(const TPersistent* source) {
  auto* other = DynamicCast<TCollection>(source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    for (const auto& item : other->items_) Add()->Assign(item.get());
  } catch (...) {
    // Balances BeginUpdate when an item cannot be copied; the items added so far stay.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TCollection::GetNamePath() const {
  // An owner path of "Grid1" gives "Grid1.Items", and the third item then answers
  // "Grid1.Items[2]".
  if (owner_) return owner_->GetNamePath() + ".Items";
  return ClassName();
}
