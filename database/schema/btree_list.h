#pragma once
// Sorted lists and B-trees of variable-length entries in list pages. An
// entry is an item: u16 length, i32 child page (-1 in leaves), the key.
// Leaves are the list's page chain; inner pages (flags & 3 = 3) sit outside
// it and hold the leftmost child in their next-page field. The tree is built
// lazily: bulk loads append unsorted leaves, which are sorted and given
// inner levels on the first keyed operation.

#include <functional>
#include <string>
#include <vector>

#include "database/schema/page_list.h"

namespace database {
constexpr int kEntryChild = 2;
constexpr int kEntryKey = 6;
constexpr std::uint8_t kInnerPageFlags = 3;
// An entry built from its key bytes (child -1).
std::string MakeEntry(const void* key, int length, std::uint32_t child = 0xFFFFFFFF);
}  // namespace database

class TGdfSortableList : public TGdfItemList {
  TV_PERSISTENT(TGdfSortableList, TGHSortableList)
public:
  using TGdfItemList::TGdfItemList;
  // Orders two entries (whole items).
  using TCompare = std::function<int(const GdfItem* a, const GdfItem* b)>;
  void SetCompare(TCompare compare) {
    compare_ = std::move(compare);
    probed_ = false;
  }
  const TCompare& Compare() const { return compare_; }
  // External merge sort of the page chain.
  virtual void Sort();

protected:
  // A sorted run: its pages in order (not linked into the list's chain).
  using TRun = std::vector<std::uint32_t>;
  TRun MergeRuns(const std::vector<TRun>& runs, bool toList, std::int64_t& written);
  TRun KWayMerge(const std::vector<TRun>& runs, bool toList, std::int64_t& written);
  // A comparison the list's own probes answer for as well (see
  // TGdfBtreeList::PrepareProbe); SetCompare with another one ends that.
  void SetProbedCompare(TCompare compare) {
    compare_ = std::move(compare);
    probed_ = true;
  }
  TCompare compare_;
  bool probed_ = false;
};

class TGdfBtreeList : public TGdfSortableList {
  TV_PERSISTENT(TGdfBtreeList, TGHBtreeList)
public:
  using TGdfSortableList::TGdfSortableList;
  // A shorter key between the last entry of a leaf and the first of the
  // next one (the separator entry is written to out); false keeps the
  // first entry.
  using TSeparator = std::function<bool(const GdfItem* last, const GdfItem* first, std::string& out)>;

  // key is a whole entry. False (nothing inserted, address at the equal
  // entry) when the key exists and duplicates are not allowed.
  bool InsertKey(const GdfItem* key, GdfItemAddress& address);
  bool Find(const GdfItem* key, GdfItemAddress& address, bool leftmostEqual);
  bool FindKey(const GdfItem* key, GdfItemAddress& address);
  bool Locate(const GdfItem* key, GdfItemAddress& address, bool toNext);
  void DeleteAt(GdfItemAddress& address);

  bool HasTree() const { return Hdr()->RootPg() != 0xFFFFFFFF; }
  void EnsureTree();
  void BuildTree();
  void DropTree(bool keepSorted);
  void SortLeaves();
  void Compact(GdfItemAddress& address, int reserve);
  void Clear() override;
  void Loaded() override;

  bool LeavesSorted = true;
  TSeparator OnSeparator;
  // Compares an inner node's entry (a separator, maybe shortened by
  // OnSeparator) with a search key; the list's comparison when unset.
  TCompare OnCompareSeparator;
  int AverageFree() const;
  // Largest entry a node takes twice.
  int MaxKeySize() const;

  // Inner pages of the tree (for checks), root first.
  std::vector<std::uint32_t> InnerPages();

protected:
  // A node search compares many of its entries with one key. A list whose
  // comparison was set with SetProbedCompare may take the key apart once
  // per node in PrepareProbe (false: not for this key); Probe then answers
  // as the comparison of entry with that key does, in inner nodes as
  // OnCompareSeparator does.
  virtual bool PrepareProbe(const GdfItem* key) const;
  virtual int Probe(const GdfItem* entry, const GdfItem* key, bool inner) const;

private:
  struct TStep {
    std::uint32_t Page;
    int Slot;
  };
  std::vector<TStep> path_;
  std::string keyBuffer_;
  std::string entryBuffer_;
  int SearchNode(const GdfItemBlock* block, const GdfItem* key, bool& found, bool leftmostEqual, bool inner) const;
  std::uint8_t* ReadNode(std::uint32_t page, bool update);
  std::uint32_t NewInnerPage(std::uint8_t*& buffer);
  void FreeTreePages();
  void AdjustUnused(int delta);
};
