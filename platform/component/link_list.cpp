/*
 * Keeps linked components in order in items_ and, for longer lists, finds them through a hash
 * table of slots. Add builds the table when the list outgrows kIndexFrom, and Compact drops it
 * once few entries remain. While the table exists, removal empties a slot instead of closing the
 * gap, because moving items would make the stored slots wrong.
 */
#include "platform/component/link_list.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
static_assert(sizeof(std::uintptr_t) == 8, "the index hashes 64-bit addresses");
}

std::size_t TLinkList::Home(const TComponent* component) const {
  // Fibonacci hashing: the high bits of the product spread aligned addresses.
  return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(component) * 0x9E3779B97F4A7C15ull) >>
                                  indexShift_);
}

// Needs an existing index. The search ends only because the table is at most half full and so has
// an empty entry to meet.
std::size_t TLinkList::IndexAt(const TComponent* component) const {
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = Home(component);; i = (i + 1) & mask) {
    if (index_[i].Component == component) return i;
    if (!index_[i].Component) return index_.size();
  }
}

void TLinkList::IndexAdd(const TComponent* component, std::size_t slot) {
  const std::size_t mask = index_.size() - 1;
  std::size_t i = Home(component);
  while (index_[i].Component) i = (i + 1) & mask;
  index_[i] = {component, slot};
}

void TLinkList::IndexErase(std::size_t at) {
  // Entries after the gap that would not be found past it move into it.
  const std::size_t mask = index_.size() - 1;
  // Example: homes 3, 3 and 4 occupy entries 3, 4 and 5. Erasing entry 3 moves the other two down
  // by one and clears entry 5; clearing entry 3 alone would hide both from IndexAt.
  std::size_t gap = at;
  for (std::size_t i = (at + 1) & mask; index_[i].Component; i = (i + 1) & mask) {
    const std::size_t home = Home(index_[i].Component);
    // Stays when its home lies cyclically in (gap, i].
    const bool stays = gap <= i ? (home > gap && home <= i) : (home > gap || home <= i);
    if (stays) continue;
    index_[gap] = index_[i];
    gap = i;
  }
  index_[gap] = {};
}

void TLinkList::Reindex(std::size_t capacity) {
  index_.assign(capacity, {});
  // A capacity of 32 gives a shift of 59, leaving five bits, the range 0 to 31.
  indexShift_ = static_cast<unsigned>(64 - std::countr_zero(capacity));
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i]) IndexAdd(items_[i], i);
}

std::size_t TLinkList::Find(const TComponent* component) const {
  if (!component) return kNone;
  if (Indexed()) {
    const std::size_t at = IndexAt(component);
    return at == index_.size() ? kNone : index_[at].Slot;
  }
  // Searched from the end: the last linked is the one most often unlinked.
  const auto it = std::find(items_.rbegin(), items_.rend(), component);
  return it == items_.rend() ? kNone : static_cast<std::size_t>(items_.rend() - it) - 1;
}

bool TLinkList::Contains(const TComponent* component) const { return Find(component) != kNone; }

bool TLinkList::Add(TComponent* component) {
  if (!component || Contains(component)) return false;
  items_.push_back(component);
  ++count_;
  if (Indexed()) {
    // count_ already includes the new component: the 17th in a table of 32 doubles it to 64.
    // Reindex enters the new item as well.
    if (2 * count_ > index_.size())
      Reindex(2 * index_.size());
    else
      IndexAdd(component, items_.size() - 1);
  } else if (items_.size() > kIndexFrom) {
    Compact();
  }
  return true;
}

bool TLinkList::Remove(const TComponent* component) {
  if (!component) return false;
  if (!Indexed()) {
    const std::size_t at = Find(component);
    if (at == kNone) return false;
    --count_;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
  }
  const std::size_t entry = IndexAt(component);
  if (entry == index_.size()) return false;
  --count_;
  items_[index_[entry].Slot] = nullptr;
  IndexErase(entry);
  // Keeps the last slot filled, which PopBack relies on when it takes items_.back().
  TrimBack();
  // Compacted once the empty slots outnumber the entries: each removal
  // pays for a constant share of it.
  if (items_.size() > 2 * count_) Compact();
  return true;
}

TComponent* TLinkList::PopBack() {
  if (count_ == 0) return nullptr;
  TComponent* last = items_.back();
  items_.pop_back();
  --count_;
  if (Indexed()) {
    IndexErase(IndexAt(last));
    TrimBack();
    if (items_.size() > 2 * count_) Compact();
  }
  return last;
}

std::vector<TComponent*> TLinkList::Items() const {
  std::vector<TComponent*> items;
  items.reserve(count_);
  for (TComponent* c : items_)
    if (c) items.push_back(c);
  return items;
}

void TLinkList::TrimBack() {
  while (!items_.empty() && !items_.back()) items_.pop_back();
}

void TLinkList::Compact() {
  std::erase(items_, nullptr);
  // Nine slots with four components left compact to four, and the list is searched directly again.
  if (items_.size() <= kIndexFrom) {
    index_ = {};
    return;
  }
  // At most half full, and shrunk with the list.
  Reindex(std::bit_ceil(std::max<std::size_t>(2 * items_.size(), 32)));
}
