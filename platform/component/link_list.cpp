#include "platform/component/link_list.h"

#include <algorithm>

namespace {
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
}

std::size_t TLinkList::Find(const TComponent* component) const {
  if (!component) return kNone;
  if (Indexed()) {
    const auto it = slots_.find(component);
    return it == slots_.end() ? kNone : it->second;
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
  if (Indexed())
    slots_.emplace(component, items_.size() - 1);
  else if (items_.size() > kIndexFrom)
    Compact();
  return true;
}

bool TLinkList::Remove(const TComponent* component) {
  const std::size_t at = Find(component);
  if (at == kNone) return false;
  --count_;
  if (!Indexed()) {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
  }
  slots_.erase(component);
  items_[at] = nullptr;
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
    slots_.erase(last);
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
  if (items_.size() <= kIndexFrom) {
    slots_.clear();
    return;
  }
  if (!Indexed()) {
    slots_.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) slots_.emplace(items_[i], i);
    return;
  }
  // The entries keep their nodes; only their slots move.
  for (std::size_t i = 0; i < items_.size(); ++i) slots_.find(items_[i])->second = i;
}
