#pragma once
// The components one component is linked with for free notification, in the
// order they were linked. Membership and removal take constant time however
// long the list grows, so a component that thousands of others watch (a data
// set under the texts of a report) costs no scan when one of them goes.

#include <cstddef>
#include <cstdint>
#include <vector>

class TComponent;

class TLinkList {
public:
  bool Empty() const { return count_ == 0; }
  std::size_t Size() const { return count_; }
  bool Contains(const TComponent* component) const;
  // False when the component is already in the list.
  bool Add(TComponent* component);
  // False when the component is not in the list.
  bool Remove(const TComponent* component);
  // Takes the last linked component off the list; null when it is empty.
  TComponent* PopBack();
  // The linked components in their order.
  std::vector<TComponent*> Items() const;

private:
  // A short list is searched; a longer one keeps an index of the slots,
  // and a removed entry leaves an empty slot until the list is compacted.
  static constexpr std::size_t kIndexFrom = 8;
  bool Indexed() const { return !index_.empty(); }
  std::size_t Find(const TComponent* component) const;
  void TrimBack();
  void Compact();

  // The index: component -> slot in items_, kept in one block (open
  // addressing, at most half full) so that a lookup touches one place
  // and a link costs no allocation of its own.
  struct TIndexEntry {
    const TComponent* Component = nullptr;
    std::size_t Slot = 0;
  };
  std::size_t Home(const TComponent* component) const;
  std::size_t IndexAt(const TComponent* component) const;  // its entry in index_, or index_.size()
  void IndexAdd(const TComponent* component, std::size_t slot);
  void IndexErase(std::size_t at);
  void Reindex(std::size_t capacity);

  std::vector<TComponent*> items_;
  std::vector<TIndexEntry> index_;  // empty, or a power of two long
  unsigned indexShift_ = 0;
  std::size_t count_ = 0;
};
