/*
 * Keeps the entries of a paged list in key order and searches them through a B-tree stored in
 * pages of the same list. The leaves form a chain that holds the entries; inner nodes stand
 * outside it, keep their leftmost child in the next-page field and one separator with a child page
 * per slot. The first search or insert without a tree sorts the leaves if LeavesSorted is false
 * and builds the levels bottom up. Inserts split full nodes from the leaf towards the root,
 * deletes change only the leaf, and both run Compact when the average free room grows too large.
 */
#include "database/schema/btree_list.h"

#include <algorithm>
#include <cstring>
#include <queue>

#include "database/store/byte_order.h"
#include "database/store/file_format.h"
#include "database/store/gdf_exception.h"
#include "platform/component/class_builder.h"

using namespace database;

namespace database {
// The 16-bit length at the start counts the header too, so a 10-byte key gives kEntryKey + 10.
// With length 0 the entry is a bare header and key is not read.
std::string MakeEntry(const void* key, int length, std::uint32_t child) {
  std::string e(static_cast<std::size_t>(kEntryKey + length), '\0');
  auto* b = reinterpret_cast<std::uint8_t*>(e.data());
  PutU16(b, static_cast<std::uint16_t>(e.size()));
  PutU32(b + kEntryChild, child);
  if (length > 0) std::memcpy(b + kEntryKey, key, static_cast<std::size_t>(length));
  return e;
}
}  // namespace database

namespace {
// Upper limit for the entries held in memory per sort run, counted with 4 extra bytes per entry.
constexpr std::size_t kSortBuffer = 256 * 1024;
std::uint32_t EntryChild(const GdfItem* e) { return GetU32(e + kEntryChild); }
void SetChild(GdfItem* e, std::uint32_t c) { PutU32(e + kEntryChild, c); }
// Every bit of kInnerPageFlags must be set; a page with only some of them counts as a leaf.
bool IsInner(const std::uint8_t* page) { return (page[kPageFlagsOffset] & kInnerPageFlags) == kInnerPageFlags; }
// Copies the entry out of its page, so that it outlives a reload, change or release of that page.
std::string Bytes(const GdfItem* item) { return std::string(reinterpret_cast<const char*>(item), ItemLength(item)); }
// The result points into the string and is valid only until the string is changed or destroyed.
const GdfItem* AsItem(const std::string& s) { return reinterpret_cast<const GdfItem*>(s.data()); }
// Room of a freshly initialised page, measured on a scratch page. MaxKeySize and the split in
// InsertKey take it as the capacity of a node.
int EmptyRoom() {
  std::uint8_t page[kPageSize];
  InitListPage(page);
  return TotalRoom(page + kListBlock);
}
}  // namespace

// ---- TGdfSortableList ----

void TGdfSortableList::Sort() {
  if (!compare_) Assert(false, "list without comparison");
  TPageReaderLock lock(reader_);
  TGHItemList* h = Hdr();
  // With one page, or none, nothing has to move between pages: the slots are sorted in place and
  // the page keeps its number.
  if (h->FirstPg() == h->LastPg()) {
    std::uint32_t page = h->FirstPg();
    if (std::uint8_t* p = GetListPage(page, true)) {
      SortSlots(BlockOf(p, page), compare_);
      AdvanceChangeCounter();
    }
    return;
  }
  AdvanceChangeCounter();
  // Runs of up to 256 KB, each sorted and written to its own page chain.
  std::vector<TRun> runs;
  std::vector<std::string> buffer;
  std::size_t bytes = 0;
  std::int64_t count = 0;
  // Sorts the buffered entries and writes them to fresh pages, then empties the buffer for the
  // next run. An empty buffer adds no run, so each run has at least one page and one entry.
  auto writeRun = [&]() {
    if (buffer.empty()) return;
    // The sort is stable, and the merge prefers the lower run on a tie, so entries that compare
    // equal keep the order they had in the list.
    std::stable_sort(buffer.begin(), buffer.end(),
                     [&](const std::string& a, const std::string& b) { return compare_(AsItem(a), AsItem(b)) < 0; });
    TRun run;
    std::uint32_t page = kNoPage;
    std::uint8_t* p = nullptr;
    for (const std::string& e : buffer) {
      if (!p || TotalRoom(BlockOf(p, page)) < static_cast<int>(e.size())) {
        std::uint32_t fresh = kNoPage;
        std::uint8_t* np = reader_->NewPage(fresh);
        InitPage(np);
        // The page is fetched again for update through the list, and the links are then set in
        // both directions, because a single run becomes the list's chain as it stands.
        np = GetListPage(fresh, true);
        if (p) {
          PutU32(p + kListNext, fresh);
          PutU32(np + kListPrev, page);
        }
        page = fresh;
        p = np;
        run.push_back(page);
      }
      AddItem(BlockOf(p, page), AsItem(e), -1);
    }
    runs.push_back(std::move(run));
    buffer.clear();
    bytes = 0;
  };
  std::uint32_t page = h->FirstPg();
  int guard = 0;
  const int pages = h->CountPg();
  // The page count bounds the walk, so a chain that loops back on itself cannot keep it running
  // forever.
  while (page != kNoPage && guard++ <= pages) {
    std::uint8_t* p = GetListPage(page, false);
    if (!p || !OwnsPage(p)) break;
    GdfItemBlock* block = BlockOf(p, page);
    std::size_t pageBytes = 0;
    for (int s = 0; s < SlotCount(block); ++s)
      if (const GdfItem* e = CheckedItem(block, s, page)) pageBytes += ItemLength(e) + 4u;
    // The run is written before a page that would overflow the buffer is added, so the entries of
    // one page stay together in one run.
    if (bytes + pageBytes > kSortBuffer) writeRun();
    for (int s = 0; s < SlotCount(block); ++s)
      if (const GdfItem* e = CheckedItem(block, s, page)) {
        buffer.push_back(Bytes(e));
        ++count;
      }
    bytes += pageBytes;
    const std::uint32_t next = GetU32(p + kListNext);
    ReleaseStoredPage(page);  // through the reader: the chain is rebuilt below
    page = next;
  }
  writeRun();
  // The old pages are released by now. The header has to describe an empty list before the merge,
  // which appends its output pages to the list's chain.
  h->SetFirstPg(kNoPage);
  h->SetLastPg(kNoPage);
  h->SetCountPg(0);
  if (runs.size() == 1) {
    // The only run is the list.
    h->SetFirstPg(runs[0].front());
    h->SetLastPg(runs[0].back());
    h->SetCountPg(static_cast<std::int32_t>(runs[0].size()));
    h->SetCountIt(count);
    return;
  }
  std::int64_t written = 0;
  MergeRuns(runs, true, written);
  h->SetCountIt(written);
}

// Merges the runs into one sorted sequence and returns the pages of the result, which is empty
// when the output goes to the list. Groups are made of neighbouring runs, so a lower group number
// still means earlier entries and ties keep their order.
TGdfSortableList::TRun TGdfSortableList::MergeRuns(const std::vector<TRun>& runs, bool toList, std::int64_t& written) {
  // At most 16 runs are merged at a time: more are merged in groups first.
  constexpr std::size_t kWays = 16;
  if (runs.size() <= kWays) return KWayMerge(runs, toList, written);
  std::vector<TRun> groups;
  // The first extra groups take one run more than the others. For 35 runs base is 2 and extra is
  // 3: three groups of 3 and thirteen groups of 2. For 17 runs one group has 2 runs and fifteen
  // have a single run, which is passed on without copying.
  const std::size_t base = runs.size() / kWays;
  const std::size_t extra = runs.size() % kWays;
  std::size_t at = 0;
  for (std::size_t g = 0; g < kWays; ++g) {
    const std::size_t size = base + (g < extra ? 1 : 0);
    std::vector<TRun> group(runs.begin() + static_cast<std::ptrdiff_t>(at),
                            runs.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    // Group merges write entries that the final merge writes again; only the final one may count
    // them, or the list's item count would come out too high.
    std::int64_t ignored = 0;
    groups.push_back(group.size() == 1 ? group[0] : MergeRuns(group, false, ignored));
  }
  return KWayMerge(groups, toList, written);
}

TGdfSortableList::TRun TGdfSortableList::KWayMerge(const std::vector<TRun>& runs, bool toList, std::int64_t& written) {
  // One cursor per run, smallest entry first; consumed pages are freed
  // through the reader. The result goes to the list's chain (toList) or
  // into a run of pages of its own.
  struct TCursor {
    std::size_t Run;
    std::size_t PageIndex;
    int Slot;
  };
  // Looks the entry up through the page number each time instead of keeping a pointer, since
  // fetching other pages between two comparisons may replace the buffer.
  auto entryOf = [&](const TCursor& c) -> const GdfItem* {
    const std::uint32_t pg = runs[c.Run][c.PageIndex];
    std::uint8_t* p = GetListPage(pg, false);
    return CheckedItem(BlockOf(p, pg), c.Slot, pg);
  };
  // priority_queue puts the largest element on top, so the comparison is reversed to get the
  // smallest entry. Equal entries come from the lower run first.
  auto greater = [&](const TCursor& a, const TCursor& b) {
    const int c = compare_(entryOf(a), entryOf(b));
    return c != 0 ? c > 0 : a.Run > b.Run;
  };
  std::priority_queue<TCursor, std::vector<TCursor>, decltype(greater)> heap(greater);
  for (std::size_t r = 0; r < runs.size(); ++r)
    if (!runs[r].empty()) heap.push({r, 0, 0});
  TRun result;
  std::uint32_t out = kNoPage;
  std::uint8_t* op = nullptr;
  while (!heap.empty()) {
    TCursor c = heap.top();
    heap.pop();
    const GdfItem* e = entryOf(c);
    if (!e) Assert(false, "empty page in a sort run");
    // The entry is copied before an output page is allocated or fetched, as either may invalidate
    // the pointer into the source page.
    const std::string entry = Bytes(e);
    if (!op || TotalRoom(BlockOf(op, out)) < static_cast<int>(entry.size())) {
      if (toList) {
        op = AppendPageAfter(out);
      } else {
        std::uint32_t fresh = kNoPage;
        InitPage(reader_->NewPage(fresh));
        out = fresh;
        result.push_back(fresh);
        op = GetListPage(out, true);
      }
    }
    AddItem(BlockOf(op, out), AsItem(entry), -1);
    ++written;
    const std::uint32_t pg = runs[c.Run][c.PageIndex];
    std::uint8_t* p = GetListPage(pg, false);
    // Only now does the cursor move on: to the next slot, or to the first slot of the run's next
    // page. A run without further pages drops out of the heap.
    if (c.Slot + 1 < SlotCount(BlockOf(p, pg))) {
      ++c.Slot;
      heap.push(c);
    } else {
      ReleaseStoredPage(pg);  // consumed
      if (++c.PageIndex < runs[c.Run].size()) {
        c.Slot = 0;
        heap.push(c);
      }
    }
    // Releasing or reading source pages may have displaced the output page, so its pointer is
    // renewed before the next round tests its room.
    op = GetListPage(out, true);
  }
  return result;
}

// ---- TGdfBtreeList ----

int TGdfBtreeList::AverageFree() const {
  // Lists of up to 10 pages report 0 and therefore never trigger a compaction. With 20 pages and
  // 120000 unused bytes the result is 6000, above the limit of 5000 used by the callers.
  const int pages = Hdr()->CountPg();
  return pages > 10 ? Hdr()->CountUnused() / pages : 0;
}

int TGdfBtreeList::MaxKeySize() const {
  static const int room = EmptyRoom();
  // Two entries of this size, each with its 2-byte slot, fit into one empty page. InsertKey relies
  // on this limit to find a split point where both halves fit.
  return room / 2 - 2;
}

void TGdfBtreeList::AdjustUnused(int delta) { Hdr()->SetCountUnused(Hdr()->CountUnused() + delta); }

void TGdfBtreeList::Loaded() {
  TGdfSortableList::Loaded();
  // The sorted state is derived on loading: a tree can only stand on sorted leaves, and an empty
  // list is sorted trivially. Otherwise BuildTree has to sort first.
  LeavesSorted = HasTree() || Hdr()->CountIt() == 0;
}

// Fetches a page that the tree refers to. A page that is absent or belongs to another list means a
// damaged index and raises an exception, so callers can use the result without a test.
std::uint8_t* TGdfBtreeList::ReadNode(std::uint32_t page, bool update) {
  std::uint8_t* p = GetListPage(page, update);
  if (!p || !OwnsPage(p)) throw EGdfException("Damaged index page %u in list %s", kCodeOrdinary, page, ObjectName().c_str());
  return p;
}

// Returning false makes SearchNode call the comparison function directly instead of Probe.
bool TGdfBtreeList::PrepareProbe(const GdfItem*) const { return false; }

int TGdfBtreeList::Probe(const GdfItem* entry, const GdfItem* key, bool inner) const {
  return inner && OnCompareSeparator ? OnCompareSeparator(entry, key) : compare_(entry, key);
}

// Binary search in one node. Returns the slot of an equal entry, or else the last slot whose entry
// is smaller, -1 if there is none or the node is empty. In 10, 20, 20, 30 a search for 25 gives 2
// with found false; a search for 20 gives 1, and leftmostEqual guarantees that it is the first of
// the equals.
int TGdfBtreeList::SearchNode(const GdfItemBlock* block, const GdfItem* key, bool& found, bool leftmostEqual,
                              bool inner) const {
  if (!compare_) Assert(false, "list without comparison");
  const TCompare& compare = inner && OnCompareSeparator ? OnCompareSeparator : compare_;
  const bool probed = probed_ && PrepareProbe(key);
  found = false;
  int lo = 0;
  int hi = SlotCount(block) - 1;
  // A node is rarely in the processor's cache when a search starts: its
  // slot array is asked for at once, then the entries of the first three
  // rounds of probes, and each probe asks for the entries of both probes
  // that may follow, so that the misses overlap instead of coming one
  // after the other.
  const int slotBytes = kBlockHeaderSize + 2 * (hi + 1);
  for (int at = 0; at < slotBytes; at += 64) __builtin_prefetch(block + at);
  const auto prefetchEntry = [block](int lower, int upper) {
    if (lower > upper) return;
    const std::uint16_t slot = SlotValue(block, (lower + upper) / 2);
    if ((slot & kFreeSlotFlag) == 0) {
      __builtin_prefetch(block + slot);
      __builtin_prefetch(block + slot + 32);
    }
  };
  // A leaf is most often far from the processor: a search reads entries
  // all over it and an insert then moves its slots and adds an entry, so
  // all of its items are asked for at once (inner nodes, few and visited
  // by every search, mostly stay near).
  if (!inner)
    for (int at = LowestItem(block); at < BlockSize(block); at += 64) __builtin_prefetch(block + at);
  {
    // These are hints only: they cover the first three probe rounds and leave the result of the
    // search unchanged. Empty ranges are skipped by prefetchEntry, so small and empty nodes need
    // no special case.
    const int m = (lo + hi) / 2;
    prefetchEntry(lo, hi);
    prefetchEntry(lo, m - 1);
    prefetchEntry(m + 1, hi);
    const int l = (lo + m - 1) / 2, r = (m + 1 + hi) / 2;
    prefetchEntry(lo, l - 1);
    prefetchEntry(l + 1, m - 1);
    prefetchEntry(m + 1, r - 1);
    prefetchEntry(r + 1, hi);
  }
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    prefetchEntry(lo, mid - 1);
    prefetchEntry(mid + 1, hi);
    const GdfItem* e = ItemOfSlot(block, mid);
    // A slot without an entry counts as smaller than the key, which sends the search to the right.
    const int c = !e ? -1 : probed ? Probe(e, key, inner) : compare(e, key);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      // For the leftmost equal entry the search goes on to the left after a hit; lo then ends on
      // the first equal slot.
      if (c == 0) {
        found = true;
        if (!leftmostEqual) return mid;
      }
    }
  }
  return found ? lo : lo - 1;
}

// Allocates an inner node outside the leaf chain. It is counted in CountPg and its whole room in
// CountUnused; the caller still has to set the leftmost child in the next-page field.
std::uint32_t TGdfBtreeList::NewInnerPage(std::uint8_t*& buffer) {
  std::uint32_t page = kNoPage;
  buffer = reader_->NewPage(page);
  InitPage(buffer);
  buffer = GetListPage(page, true);
  buffer[kPageFlagsOffset] |= kInnerPageFlags;
  Hdr()->SetCountPg(Hdr()->CountPg() + 1);
  AdjustUnused(TotalRoom(BlockOf(buffer, page)));
  return page;
}

// Adds the entry and sets address to its place. Returns false only if the key exists and
// duplicates are not allowed; address then names the existing entry and the list is unchanged.
bool TGdfBtreeList::InsertKey(const GdfItem* keyItem, GdfItemAddress& address) {
  const int keyLength = ItemLength(keyItem);
  if (keyLength < kEntryKey || keyLength > MaxKeySize())
    throw EGdfException("Invalid Key Size: %d", kCodeOrdinary, keyLength);
  TPageReaderLock lock(reader_);
  // The key is copied first, because the page work below may displace the memory keyItem points
  // to.
  std::string& key = keyBuffer_;
  key.assign(reinterpret_cast<const char*>(keyItem), static_cast<std::size_t>(keyLength));
  const GdfItem* k = AsItem(key);
  if (!HasTree()) EnsureTree();
  // Still no tree means the list is empty: the new entry goes into a leaf, and that leaf becomes
  // the root.
  if (!HasTree()) {
    GdfItem* e = AllocateItem(keyLength, address);
    std::memcpy(e + 2, key.data() + 2, key.size() - 2);
    SetChild(e, kNoPage);
    std::uint32_t first = Hdr()->FirstPg();
    Hdr()->SetCountUnused(TotalRoom(BlockOf(GetListPage(first, false), first)));
    Hdr()->SetRootPg(first);
    LeavesSorted = true;
    return true;
  }
  // Compaction must come before the descent, since it moves entries and rebuilds the tree, which
  // would make the recorded path worthless.
  if (AverageFree() > 5000) Compact(address, 2048);
  // The descent path grows with the tree; its memory is kept between calls.
  std::vector<TStep>& path = path_;
  path.clear();
  std::uint32_t page = Hdr()->RootPg();
  bool found = false;
  int a = -1;
  const bool dup = Hdr()->AllowDuplicates();
  for (int depth = 0;; ++depth) {
    // No intact tree comes near this depth; the limit ends a descent through child links that form
    // a circle.
    if (depth > 64) throw EGdfException("Damaged index in list %s", kCodeOrdinary, ObjectName().c_str());
    std::uint8_t* p = ReadNode(page, false);
    GdfItemBlock* block = BlockOf(p, page);
    a = SearchNode(block, k, found, dup, IsInner(p));
    // a + 1 is where an entry would be inserted at this level. In the leaf that is the new entry,
    // in an inner node the separator of a child that was split. A duplicate goes right after the
    // first equal entry of its leaf: in 10, 20, 20, 30 another 20 gets slot 2.
    path.push_back({page, a + 1});
    if (!IsInner(p)) break;
    // A key below all separators belongs to the leftmost child, which has no slot and is linked by
    // the next-page field.
    page = a < 0 ? GetU32(p + kListNext) : EntryChild(ItemOfSlot(block, a));
  }
  if (found && !dup) {
    address = {path.back().Page, static_cast<std::uint16_t>(a)};
    return false;
  }
  AddCount(1);
  AdvanceChangeCounter();
  std::string& entry = entryBuffer_;
  entry = key;
  SetChild(reinterpret_cast<GdfItem*>(entry.data()), kNoPage);
  const int room = EmptyRoom();
  // Works upwards from the leaf. A node with room takes the entry and ends the insert; a full one
  // is split, and the separator of its new right half becomes the entry for the level above.
  for (int level = static_cast<int>(path.size()) - 1; level >= 0; --level) {
    const std::uint32_t pg = path[static_cast<std::size_t>(level)].Page;
    const int slot = path[static_cast<std::size_t>(level)].Slot;
    const bool leaf = level == static_cast<int>(path.size()) - 1;
    std::uint8_t* p = ReadNode(pg, true);
    GdfItemBlock* block = BlockOf(p, pg);
    const int len = static_cast<int>(entry.size());
    if (TotalRoom(block) >= len) {
      AddItem(block, AsItem(entry), slot);
      AdjustUnused(-(len + 2));
      if (leaf) address = {pg, static_cast<std::uint16_t>(slot)};
      return true;
    }
    // Split: where the list's balance says, moved as far as needed for
    // both halves (the new entry included) to fit.
    const int count = SlotCount(block);
    std::vector<int> sizes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) sizes[static_cast<std::size_t>(i)] = ItemLength(ItemOfSlot(block, i)) + 2;
    // Values outside 1 to 99 mean an even split by bytes. Any other value splits by entry count:
    // balance 90 with 41 entries gives first = 36, so 36 stay and 5 move.
    int balance = Hdr()->Balance();
    if (balance < 1 || balance > 99) balance = 50;
    int first;
    if (balance == 50) {
      int sum = 0;
      first = count;
      while (first > 0 && sum < room / 2) sum += sizes[static_cast<std::size_t>(--first)];
    } else {
      first = balance * (count - 1) / 100;
    }
    // Tests a split before entry f, with the new entry counted on the side where it will go: slot
    // <= f puts it on the left, the same rule as at the insertion below.
    auto fits = [&](int f) {
      if (f >= count && slot <= f) return false;  // the new page must get an entry
      int left = 0, right = 0;
      for (int i = 0; i < count; ++i) (i < f ? left : right) += sizes[static_cast<std::size_t>(i)];
      (slot <= f ? left : right) += len + 2;
      return left <= room && right <= room;
    };
    if (!fits(first)) {
      int best = -1;
      // Looks for the nearest workable split on both sides of the wanted one, the lower position
      // first at equal distance.
      for (int d = 1; d <= count && best < 0; ++d) {
        if (first - d >= 0 && fits(first - d)) best = first - d;
        else if (first + d <= count && fits(first + d)) best = first + d;
      }
      if (best < 0) Assert(false, "no split point");
      first = best;
    }
    std::uint32_t np;
    std::uint8_t* npb;
    if (leaf) {
      np = pg;
      // A new leaf is linked directly behind the old one, so the chain stays in key order. Inner
      // nodes are not chained.
      npb = AppendPageAfter(np);
      AdjustUnused(TotalRoom(BlockOf(npb, np)));
    } else {
      np = NewInnerPage(npb);
    }
    p = ReadNode(pg, true);
    block = BlockOf(p, pg);
    npb[kPageFlagsOffset] = p[kPageFlagsOffset];
    GdfItemBlock* nblock = BlockOf(npb, np);
    for (int i = first; i < count; ++i) AddItem(nblock, ItemOfSlot(block, i), -1);
    // Deleting from the end keeps the numbers of the slots still to be deleted valid.
    for (int i = count - 1; i >= first; --i) DeleteSlot(block, i);
    CompactBlock(block);
    std::uint32_t at;
    int atSlot;
    if (slot <= first) {
      AddItem(block, AsItem(entry), slot);
      at = pg;
      atSlot = slot;
    } else {
      AddItem(nblock, AsItem(entry), slot - first);
      at = np;
      atSlot = slot - first;
    }
    AdjustUnused(-(len + 2));
    std::string separator;
    if (!leaf) {
      // In an inner split the first entry of the right half moves up instead of being copied: its
      // child becomes the leftmost child of the new node and its key the separator for the parent.
      GdfItem* up = ItemOfSlot(nblock, 0);
      PutU32(npb + kListNext, EntryChild(up));
      separator = Bytes(up);
      DeleteSlot(nblock, 0);
      if (at == np) --atSlot;
    } else {
      separator = Bytes(ItemOfSlot(nblock, 0));
      // A leaf split keeps its entries and sends up a copy. A separator only has to tell the two
      // halves apart, so a shorter one from OnSeparator is taken if it still has a full entry
      // header, which lets more separators fit into an inner node.
      if (OnSeparator && SlotCount(block) > 0) {
        std::string shorter;
        if (OnSeparator(ItemOfSlot(block, SlotCount(block) - 1), ItemOfSlot(nblock, 0), shorter) &&
            shorter.size() < separator.size() && shorter.size() >= static_cast<std::size_t>(kEntryKey))
          separator = shorter;
      }
      address = {at, static_cast<std::uint16_t>(atSlot)};
    }
    SetChild(reinterpret_cast<GdfItem*>(separator.data()), np);
    entry = separator;
    // The root itself was split: a new root gets the old one as leftmost child and the separator
    // as its only entry. This is the only way an insert makes the tree deeper.
    if (level == 0) {
      std::uint8_t* rb;
      const std::uint32_t root = NewInnerPage(rb);
      PutU32(rb + kListNext, pg);
      AddItem(BlockOf(rb, root), AsItem(entry), -1);
      AdjustUnused(-static_cast<int>(entry.size() + 2));
      Hdr()->SetRootPg(root);
    }
  }
  return true;
}

// Returns whether an equal entry exists and sets address to it. Without one, address is the
// position just before where the key would stand, so that NextItem leads to the first greater
// entry; slot 0xFFFF is the place before slot 0 of a page. An empty list gives the nil address.
bool TGdfBtreeList::Find(const GdfItem* key, GdfItemAddress& address, bool leftmostEqual) {
  TPageReaderLock lock(reader_);
  if (!HasTree()) EnsureTree();
  if (!HasTree()) {
    address = NilItemAddress;
    return false;
  }
  std::uint32_t page = Hdr()->RootPg();
  bool found = false;
  for (int depth = 0;; ++depth) {
    if (depth > 64) throw EGdfException("Damaged index in list %s", kCodeOrdinary, ObjectName().c_str());
    std::uint8_t* p = ReadNode(page, false);
    GdfItemBlock* block = BlockOf(p, page);
    int c = SearchNode(block, key, found, leftmostEqual, IsInner(p));
    if (!IsInner(p)) {
      if (c < 0 && page == Hdr()->FirstPg())
        address = BeforeFirstAddress;
      else
        address = {page, static_cast<std::uint16_t>(c < 0 ? 0xFFFF : c)};
      if (leftmostEqual && !found && c == SlotCount(block) - 1) {
        // A separator equal to the key sent the search left, but no equal
        // key was there: the leftmost equal one, if any, opens the leaves
        // to the right.
        GdfItemAddress next = address;
        // Looking ahead must not change the end flag that the caller sees, so it is restored.
        const bool eof = EofFlag;
        const GdfItem* e = NextItem(next);
        EofFlag = eof;
        if (e && compare_(e, key) == 0) {
          address = next;
          found = true;
        }
      }
      return found;
    }
    // Equal entries may begin in the child left of an equal separator. With leaves 10, 15 and 20,
    // 20 and separator 20, the search goes to the first leaf, stops at 15, and the look-ahead
    // above then finds the first 20.
    if (leftmostEqual && found) --c;
    page = c < 0 ? GetU32(p + kListNext) : EntryChild(ItemOfSlot(block, c));
  }
}

bool TGdfBtreeList::FindKey(const GdfItem* key, GdfItemAddress& address) {
  // The leftmost entry is asked for only if the list can hold equal keys. On a miss the address
  // moves on to the first greater entry.
  const bool found = Find(key, address, Hdr()->AllowDuplicates());
  if (!found) NextItem(address);
  return found;
}

bool TGdfBtreeList::Locate(const GdfItem* key, GdfItemAddress& address, bool toNext) {
  TPageReaderLock lock(reader_);
  // Here the leftmost equal entry is asked for regardless of the duplicates setting, and toNext
  // decides whether a miss moves on to the next entry.
  const bool found = Find(key, address, true);
  if (toNext && !found) NextItem(address);
  return found;
}

// Removes a leaf entry and leaves address on its successor. Addresses that name no entry in a leaf
// of this list are ignored. Separators stay as they are, and a leaf that becomes empty remains in
// the chain until a compaction.
void TGdfBtreeList::DeleteAt(GdfItemAddress& address) {
  TPageReaderLock lock(reader_);
  std::uint8_t* p = address.IsNil() ? nullptr : GetListPage(address.Page, true);
  if (!p || !OwnsPage(p) || IsInner(p)) return;
  GdfItemBlock* block = BlockOf(p, address.Page);
  const GdfItem* e = CheckedItem(block, address.Slot, address.Page);
  if (!e) return;
  const int len = ItemLength(e);
  const GdfItemAddress at = address;
  // Later entries move down by one slot, so the same address already names the successor. Only the
  // last slot has none to follow it, and its successor must be found before the entry is gone.
  if (at.Slot == SlotCount(block) - 1) NextItem(address);
  p = GetListPage(at.Page, true);
  block = BlockOf(p, at.Page);
  DeleteSlot(block, at.Slot);
  AdvanceChangeCounter();
  AdjustUnused(len + 2);
  AddCount(-1);
  if (HasTree() && AverageFree() > 5000) Compact(address, 2048);
}

void TGdfBtreeList::EnsureTree() {
  if (HasTree()) return;
  if (Hdr()->CountIt() != 0) {
    GdfItemAddress scratch = NilItemAddress;
    // Without a tree Compact only repacks the leaves, so the tree is still built afterwards.
    if (AverageFree() > 5000) Compact(scratch, 2048);
    if (!HasTree()) BuildTree();
  }
}

void TGdfBtreeList::DropTree(bool keepSorted) {
  // The flag can only be lowered here: keepSorted false makes the next BuildTree sort again, while
  // true does not turn unsorted leaves into sorted ones.
  LeavesSorted = LeavesSorted && keepSorted;
  FreeTreePages();
}

void TGdfBtreeList::SortLeaves() {
  Sort();
  LeavesSorted = true;
}

// Collects the inner nodes from the root down. A root that is itself a leaf gives an empty result.
std::vector<std::uint32_t> TGdfBtreeList::InnerPages() {
  TPageReaderLock lock(reader_);
  std::vector<std::uint32_t> out;
  if (!HasTree()) return out;
  std::vector<std::uint32_t> stack{Hdr()->RootPg()};
  while (!stack.empty()) {
    const std::uint32_t page = stack.back();
    stack.pop_back();
    std::uint8_t* p = ReadNode(page, false);
    if (!IsInner(p)) continue;
    out.push_back(page);
    GdfItemBlock* block = BlockOf(p, page);
    // The children of a node are all on one level: look at the first only.
    const std::uint32_t leftmost = GetU32(p + kListNext);
    if (!IsInner(ReadNode(leftmost, false))) continue;
    stack.push_back(leftmost);
    for (int s = 0; s < SlotCount(block); ++s) stack.push_back(EntryChild(ItemOfSlot(block, s)));
  }
  return out;
}

void TGdfBtreeList::FreeTreePages() {
  TPageReaderLock lock(reader_);
  // The numbers are collected completely before the first release, because the walk has to read
  // the nodes. The leaves and their entries are kept.
  std::vector<std::uint32_t> pages = InnerPages();
  std::sort(pages.begin(), pages.end());
  for (std::uint32_t page : pages) {
    ReleaseStoredPage(page);
    Hdr()->SetCountPg(Hdr()->CountPg() - 1);
  }
  Hdr()->SetCountUnused(0);
  Hdr()->SetRootPg(kNoPage);
}

// Moves the entries behind the first page into pages that keep at least reserve bytes free, in
// chain order. An address on a moved entry follows it; one on the first page stays valid, as
// nothing there moves.
void TGdfBtreeList::Compact(GdfItemAddress& address, int reserve) {
  TPageReaderLock lock(reader_);
  const bool hadTree = HasTree();
  // The inner nodes go first, since they refer to leaves that are released below.
  FreeTreePages();
  TGHBtreeList* h = Hdr();
  std::uint32_t target = h->FirstPg();
  std::uint8_t* tp = GetListPage(target, true);
  if (!tp) return;
  std::uint32_t page = GetU32(tp + kListNext);
  PutU32(tp + kListNext, kNoPage);
  h->SetLastPg(target);
  AdvanceChangeCounter();
  int guard = h->CountPg() + 1;
  while (page != kNoPage && guard-- > 0) {
    std::uint8_t* p = GetListPage(page, false);
    if (!p || !OwnsPage(p)) break;
    GdfItemBlock* block = BlockOf(p, page);
    for (int s = 0; s < SlotCount(block); ++s) {
      const GdfItem* e = CheckedItem(block, s, page);
      if (!e) continue;
      // A copy is needed because the target page is fetched, and perhaps allocated, before the
      // entry is written.
      const std::string entry = Bytes(e);
      tp = GetListPage(target, true);
      if (TotalRoom(BlockOf(tp, target)) < static_cast<int>(entry.size()) + reserve) tp = AppendPageAfter(target);
      GdfItemBlock* tb = BlockOf(tp, target);
      AddItem(tb, AsItem(entry), -1);
      if (address.Page == page && address.Slot == s)
        address = {target, static_cast<std::uint16_t>(SlotCount(tb) - 1)};
      p = GetListPage(page, false);
      block = BlockOf(p, page);
    }
    if (address.Page == page) address = NilItemAddress;  // a before-slot-0 position: the entry was moved on
    const std::uint32_t next = GetU32(p + kListNext);
    ReleaseStoredPage(page);
    h->SetCountPg(h->CountPg() - 1);
    page = next;
  }
  if (hadTree) BuildTree();
}

void TGdfBtreeList::BuildTree() {
  TPageReaderLock lock(reader_);
  // The old tree is freed before sorting, because Sort replaces the leaves it refers to and sets
  // the page count for the chain alone.
  FreeTreePages();
  if (!LeavesSorted) SortLeaves();
  TGHBtreeList* h = Hdr();
  AdvanceChangeCounter();
  // The leaf level in chain order, with the key that leads to each page.
  std::vector<std::uint32_t> level;
  std::vector<std::string> lowKeys;
  std::int32_t pages = 0;
  std::int32_t unused = 0;
  std::string lastEntry;
  std::uint32_t page = h->FirstPg();
  int guard = h->CountPg() + 1;
  while (page != kNoPage && guard-- > 0) {
    std::uint8_t* p = GetListPage(page, false);
    if (!p || !OwnsPage(p)) break;
    GdfItemBlock* block = BlockOf(p, page);
    ++pages;
    unused += TotalRoom(block);
    // The first leaf is always taken, even when empty, as the tree's leftmost child. Its key stays
    // empty because a leftmost child has no separator.
    if (level.empty()) {
      level.push_back(page);
      lowKeys.emplace_back();
    } else if (SlotCount(block) > 0) {
      // Empty leaves are left out: their keys' range belongs to the page before.
      std::string sep = Bytes(ItemOfSlot(block, 0));
      if (OnSeparator && !lastEntry.empty()) {
        std::string shorter;
        if (OnSeparator(AsItem(lastEntry), ItemOfSlot(block, 0), shorter) && shorter.size() < sep.size() &&
            shorter.size() >= static_cast<std::size_t>(kEntryKey))
          sep = shorter;
      }
      level.push_back(page);
      lowKeys.push_back(sep);
    }
    if (SlotCount(block) > 0) lastEntry = Bytes(ItemOfSlot(block, SlotCount(block) - 1));
    page = GetU32(p + kListNext);
  }
  if (level.empty()) {
    h->SetCountPg(0);
    h->SetCountUnused(0);
    return;
  }
  // Each round builds the level above until one page is left, the root; a single leaf becomes the
  // root directly. If 200 separators fit into a node, it takes 201 children, so 500 leaves give
  // parents with 201, 201 and 98 children and then one root.
  while (level.size() > 1) {
    std::vector<std::uint32_t> parents;
    std::vector<std::string> parentKeys;
    std::uint8_t* pb = nullptr;
    std::uint32_t parent = NewInnerPage(pb);
    PutU32(pb + kListNext, level[0]);
    parents.push_back(parent);
    parentKeys.push_back(lowKeys[0]);
    for (std::size_t i = 1; i < level.size(); ++i) {
      std::string e = lowKeys[i];
      SetChild(reinterpret_cast<GdfItem*>(e.data()), level[i]);
      pb = GetListPage(parent, true);
      // A child that no longer fits opens a new parent as its leftmost child. Its key is not
      // stored there but passed up, to separate the new parent from the one before.
      if (TotalRoom(BlockOf(pb, parent)) < static_cast<int>(e.size())) {
        parent = NewInnerPage(pb);
        PutU32(pb + kListNext, level[i]);
        parents.push_back(parent);
        parentKeys.push_back(lowKeys[i]);
        continue;
      }
      AddItem(BlockOf(pb, parent), AsItem(e), -1);
    }
    for (std::uint32_t pp : parents) {
      std::uint8_t* q = GetListPage(pp, false);
      unused += TotalRoom(BlockOf(q, pp));
      ++pages;
    }
    level = std::move(parents);
    lowKeys = std::move(parentKeys);
  }
  h->SetRootPg(level[0]);
  // The totals counted here replace the running changes that NewInnerPage made to the header.
  h->SetCountPg(pages);
  h->SetCountUnused(unused);
  LeavesSorted = true;
}

void TGdfBtreeList::Clear() {
  TPageReaderLock lock(reader_);
  // Inner nodes are not in the leaf chain and can only be reached through the root, so they are
  // released while the root is still known.
  if (HasTree()) FreeTreePages();
  TGdfSortableList::Clear();
  Hdr()->SetCountUnused(0);
  Hdr()->SetRootPg(kNoPage);
  LeavesSorted = true;
}

const TClassInfo& TGdfSortableList::StaticClass() {
  // Built once, on the first call; asking for the parent's class info makes sure that it exists
  // first.
  static const TClassInfo info =
      component::ClassBuilder<TGdfSortableList>("TGdfSortableList", &TGdfItemList::StaticClass()).Build();
  return info;
}
const TClassInfo& TGdfBtreeList::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGdfBtreeList>("TGdfBtreeList", &TGdfSortableList::StaticClass()).Build();
  return info;
}
