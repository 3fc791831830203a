#pragma once
// TaTemplateList: the one generic list of the system. A growable array of
// items of one type with an optional compare function, two sorted flags, a
// duplicates mode and an optional dispose procedure that sees every item the
// list drops. TaStringList, TaObjectList and the object database's address
// list derive from instances of it.
//
// Invariant: the slots from Count up to the capacity always hold the empty
// (value-initialised) item, so a slot past the end never keeps a string or
// an object alive.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/exception.h"

TELVANTO_EXCEPTION(EAListError, Exception);

namespace lists {

// Messages of the lists (cp1252).
inline constexpr std::string_view kListIndexError = "Listenindex \xFC" "berschreitet das Maximum (%d)";
inline constexpr std::string_view kDuplicateError = "In der Stringliste sind Duplikate nicht erlaubt";

// Duplicates modes.
inline constexpr std::uint8_t dupIgnore = 0;  // keep the existing item
inline constexpr std::uint8_t dupAccept = 1;  // the default
inline constexpr std::uint8_t dupError = 2;   // raise EAListError
inline constexpr std::uint8_t dupReplace = 3; // 3 and above replace

// Formats "%d" in fmt with index (the only argument the list messages take).
std::string FormatListMessage(std::string_view fmt, int index);

// The pending-range stack of QuickSort. The sort always continues with the
// smaller part, so the stack depth is bounded by log2(Count) < 32.
inline constexpr int kQuickSortStackSize = 150;

}  // namespace lists

template <class Item>
class TaTemplateList {
public:
  // Negative when a sorts before b, zero when equal, positive after.
  using TCompare = int (*)(const Item& a, const Item& b, void* userData);
  // Called with the slot of an item the list drops.
  using TDisposeProc = void (*)(Item& slot);

  TaTemplateList(TDisposeProc disposeProc, void* userData, TCompare compare)
      : compare_(compare), userData_(userData) {
    TaTemplateList::SetDisposeProc(disposeProc);
    dupMode_ = lists::dupAccept;
    TaTemplateList::Sort(compare, userData);
  }
  TaTemplateList(const TaTemplateList&) = delete;
  TaTemplateList& operator=(const TaTemplateList&) = delete;
  // A subclass that overrides Clear calls its own Clear in its destructor.
  virtual ~TaTemplateList() { TaTemplateList::Clear(); }

  // --- state ---
  int Count() const { return count_; }
  int Capacity() const { return static_cast<int>(items_.size()); }
  TCompare Compare() const { return compare_; }
  void* UserData() const { return userData_; }
  bool SortedForInsert() const { return sortedForInsert_; }
  bool SortedForSearch() const { return sortedForSearch_; }
  std::uint8_t DupMode() const { return dupMode_; }
  void SetDupMode(std::uint8_t mode) { dupMode_ = mode; }
  TDisposeProc DisposeProc() const { return disposeProc_; }

  // --- virtual operations ---
  virtual void Grow() {
    const int l = Capacity();
    int n;
    if (l > 64)
      n = l + l / 4;
    else if (l < 9)
      n = l + 4;
    else
      n = l + 16;
    items_.resize(static_cast<std::size_t>(n));  // keeps the old array on failure
  }

  virtual void SetDisposeProc(TDisposeProc proc) { disposeProc_ = proc; }

  // Raises EAListError with fmt formatted with index; an override must raise
  // too (the callers rely on it not returning).
  [[noreturn]] virtual void Error(std::string_view fmt, int index) {
    throw EAListError(lists::FormatListMessage(fmt, index));
  }

  virtual void Clear() {
    if (disposeProc_) {
      for (int i = count_ - 1; i >= 0; --i) Delete(i);
    }
    std::vector<Item>().swap(items_);
    count_ = 0;
    Sort(compare_, userData_);
  }

  virtual void Sort(TCompare compare, void* userData) {
    compare_ = compare;
    userData_ = userData;
    sortedForInsert_ = compare != nullptr;
    sortedForSearch_ = compare != nullptr;
    if (compare) QuickSort(compare, userData);
  }

  // --- operations ---
  int Add(const Item& item) {
    if (sortedForInsert_) {
      const int r = BinarySearch(item, compare_, userData_);
      if (dupMode_ == lists::dupAccept || r <= 0) {
        const int at = r < 0 ? -r : r;
        // A present equal item gets the new one directly after its first
        // equal; Insert must not apply the duplicates mode a second time.
        DupModeHold hold(*this, lists::dupAccept);
        Insert(at, item, true);
        return at;
      }
      return HandleDuplicate(r - 1, item);
    }
    if (dupMode_ != lists::dupAccept) {
      const int i = IndexOf(item, true);
      if (i >= 0) return HandleDuplicate(i, item);
    }
    if (count_ >= Capacity() - 1) Grow();
    items_[static_cast<std::size_t>(count_)] = item;
    return count_++;
  }

  void Insert(int index, const Item& item, bool keepSorted) {
    if (index < 0 || index > count_) Error(lists::kListIndexError, index);
    if (dupMode_ != lists::dupAccept) {
      const int i = IndexOf(item, true);
      if (i >= 0) {
        HandleDuplicate(i, item);
        return;
      }
    }
    if (count_ == Capacity()) Grow();
    for (int i = count_; i > index; --i)
      items_[static_cast<std::size_t>(i)] = std::move(items_[static_cast<std::size_t>(i - 1)]);
    items_[static_cast<std::size_t>(index)] = item;
    sortedForInsert_ = sortedForInsert_ && keepSorted;
    sortedForSearch_ = sortedForSearch_ && keepSorted;
    ++count_;
  }

  void Delete(int index) {
    CheckIndex(index);
    Item taken = TakeOut(index);
    // The list is consistent before the dispose procedure runs: the item
    // sits in the first free slot.
    Item& slot = items_[static_cast<std::size_t>(count_)];
    slot = std::move(taken);
    if (disposeProc_) disposeProc_(slot);
    slot = Item{};
  }

  const Item& GetItem(int index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)];
  }
  void GetItem(int index, Item& out) const { out = GetItem(index); }

  int IndexOf(const Item& item, bool useSorted) const {
    if (useSorted && sortedForSearch_ && compare_) {
      const int r = BinarySearch(item, compare_, userData_);
      return r > 0 ? r - 1 : -1;
    }
    for (int i = 0; i < count_; ++i)
      if (SameItem(items_[static_cast<std::size_t>(i)], item)) return i;
    return -1;
  }

  // > 0: found, first equal item at result - 1; <= 0: absent, insert
  // position -result.
  int BinarySearch(const Item& key, TCompare compare, void* userData) const {
    int lo = 0, hi = count_ - 1;
    bool found = false;
    while (hi >= lo) {
      const int mid = lo + (hi - lo) / 2;
      const int r = compare(items_[static_cast<std::size_t>(mid)], key, userData);
      if (r < 0) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
        if (r == 0) found = true;
      }
    }
    return found ? lo + 1 : -lo;
  }

  void QuickSort(TCompare compare, void* userData);

  void SetSorted(bool value) {
    if (value) {
      Sort(compare_, userData_);
    } else {
      sortedForInsert_ = false;
      sortedForSearch_ = false;
    }
  }

  // Disposes the old item (when a dispose procedure is set), then stores item.
  void ReplaceAt(int index, const Item& item) {
    CheckIndex(index);
    Item& slot = items_[static_cast<std::size_t>(index)];
    if (disposeProc_) disposeProc_(slot);
    slot = item;
  }

  [[noreturn]] void DuplicateError() { throw EAListError(std::string(lists::kDuplicateError)); }

protected:
  // The instance's equality test for unsorted lists.
  virtual bool SameItem(const Item& a, const Item& b) const {
    if constexpr (std::equality_comparable<Item>)
      return a == b;
    else
      return false;
  }

  void CheckIndex(int index) const {
    if (index < 0 || index >= count_)
      const_cast<TaTemplateList*>(this)->Error(lists::kListIndexError, index);
  }

  // Removes the item at index (checked by the caller) and returns it; the
  // vacated slot past the end holds the empty item.
  Item TakeOut(int index) {
    Item taken = std::move(items_[static_cast<std::size_t>(index)]);
    for (int i = index; i < count_ - 1; ++i)
      items_[static_cast<std::size_t>(i)] = std::move(items_[static_cast<std::size_t>(i + 1)]);
    --count_;
    items_[static_cast<std::size_t>(count_)] = Item{};
    return taken;
  }

  Item& ItemAt(int index) { return items_[static_cast<std::size_t>(index)]; }
  const Item& ItemAt(int index) const { return items_[static_cast<std::size_t>(index)]; }

  // Capacity := count (TaObjectList.Pack).
  void ShrinkToCount() {
    items_.resize(static_cast<std::size_t>(count_));
    items_.shrink_to_fit();
  }

private:
  struct DupModeHold {
    DupModeHold(TaTemplateList& l, std::uint8_t m) : list(l), saved(l.dupMode_) { l.dupMode_ = m; }
    ~DupModeHold() { list.dupMode_ = saved; }
    TaTemplateList& list;
    std::uint8_t saved;
  };

  // An equal item sits at index: the duplicates mode decides.
  int HandleDuplicate(int index, const Item& item) {
    if (dupMode_ == lists::dupError) DuplicateError();
    if (dupMode_ != lists::dupIgnore) ReplaceAt(index, item);
    return index;
  }

  void InsertionSort(int lo, int hi, TCompare compare, void* userData) {
    for (int i = lo + 1; i <= hi; ++i)
      for (int j = i; j > lo && compare(items_[static_cast<std::size_t>(j - 1)],
                                        items_[static_cast<std::size_t>(j)], userData) > 0;
           --j)
        std::swap(items_[static_cast<std::size_t>(j - 1)], items_[static_cast<std::size_t>(j)]);
  }

  std::vector<Item> items_;
  int count_ = 0;
  TCompare compare_ = nullptr;
  void* userData_ = nullptr;
  bool sortedForInsert_ = false;
  std::uint8_t dupMode_ = lists::dupAccept;
  bool sortedForSearch_ = false;
  TDisposeProc disposeProc_ = nullptr;
};

template <class Item>
void TaTemplateList<Item>::QuickSort(TCompare compare, void* userData) {
  if (!compare) return;
  struct Range {
    int lo, hi;
  };
  Range stack[lists::kQuickSortStackSize];
  int sp = 0;
  int lo = 0, hi = count_ - 1;
  auto at = [this](int i) -> Item& { return items_[static_cast<std::size_t>(i)]; };
  for (;;) {
    if (hi - lo <= 4) {
      if (hi > lo) InsertionSort(lo, hi, compare, userData);
    } else {
      // Median of three; the pivot is the item at m itself and is tracked
      // through the swaps.
      int m = lo + (hi - lo + 1) / 2;
      if (compare(at(lo), at(hi), userData) > 0) std::swap(at(lo), at(hi));
      if (compare(at(m), at(hi), userData) > 0) std::swap(at(m), at(hi));
      if (compare(at(lo), at(m), userData) > 0) std::swap(at(lo), at(m));
      int i = lo, j = hi;
      while (j > i) {
        // The bounds guard against a compare function that is not a
        // consistent order; a consistent one stops at the pivot anyway.
        while (i < hi && compare(at(i), at(m), userData) < 0) ++i;
        while (j > lo && compare(at(j), at(m), userData) > 0) --j;
        if (j > i) {
          std::swap(at(i), at(j));
          if (m == i)
            m = j;
          else if (m == j)
            m = i;
          ++i;
          --j;
        }
      }
      if (j == i) {
        if (compare(at(i), at(m), userData) > 0)
          --j;
        else
          ++i;
      }
      // Parts lo..i-1 and i..hi.
      const int leftHi = i - 1, rightLo = i;
      if (leftHi >= hi || rightLo <= lo) {
        // No progress (only an inconsistent compare function gets here).
        InsertionSort(lo, hi, compare, userData);
      } else {
        const bool leftBig = leftHi > lo, rightBig = hi > rightLo;
        if (leftBig && rightBig) {
          // Continue with the smaller part, keep the larger one pending.
          if (leftHi - lo < hi - rightLo) {
            stack[sp++] = {rightLo, hi};
            hi = leftHi;
          } else {
            stack[sp++] = {lo, leftHi};
            lo = rightLo;
          }
          continue;
        }
        if (leftBig) {
          hi = leftHi;
          continue;
        }
        if (rightBig) {
          lo = rightLo;
          continue;
        }
      }
    }
    if (sp == 0) break;
    --sp;
    lo = stack[sp].lo;
    hi = stack[sp].hi;
  }
}
