/*
 * Walks a whole storage and reports each inconsistency it meets as a line of text, counting them.
 * The checks go from raw pages to page lists, then to the identity index, the tables with their
 * indexes, and finally the blobs. Two maps carry results between steps: owners_ gives the list
 * that claimed a page, and heldBlobs_ gives the blobs named by records, so blobs can only be
 * judged after the tables. Exceptions are caught close to the part being read, so one damaged page
 * or record does not hide problems elsewhere.
 */
#include "database/table/store_check.h"

#include <algorithm>
#include <vector>

#include "database/schema/btree_list.h"
#include "database/schema/storage.h"
#include "database/store/file_format.h"
#include "database/store/gdf_exception.h"
#include "database/store/indirect_page_reader.h"
#include "database/store/packed_record.h"
#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "platform/exception.h"

using namespace database;

namespace {

// Copies the bytes, so the item can be used after the page lock is released.
std::string Entry(const GdfItem* item) {
  return std::string(reinterpret_cast<const char*>(item), ItemLength(item));
}
const GdfItem* AsItem(const std::string& bytes) { return reinterpret_cast<const GdfItem*>(bytes.data()); }
std::string PageText(std::uint32_t page) { return std::to_string(page); }

}  // namespace

TGdfStoreCheck::TGdfStoreCheck(TGdfStorage& storage, TReport report) : storage_(storage), report_(std::move(report)) {}

void TGdfStoreCheck::Report(const std::string& problem) {
  ++problems_;
  report_(problem);
}

int TGdfStoreCheck::Run() {
  // Count and maps are cleared, so the same object can run again; leftover page owners would make
  // each page look shared.
  problems_ = 0;
  owners_.clear();
  heldBlobs_.clear();
  CheckPages();
  // CheckChains visits only children, so the storage's own list and the spare list are checked
  // separately.
  CheckChain(storage_);
  if (TGdfDataListBase* spare = storage_.Spare()) CheckChain(*spare);
  CheckChains(&storage_);
  // However many entries dangle, they count as one problem. Passing false leaves them in the
  // index.
  if (const int dangling = storage_.VerifyIdIndex(false); dangling > 0)
    Report("$ID: " + std::to_string(dangling) + " entries without their record");
  for (int i = 0; i < storage_.ObjectsCount(); ++i) {
    auto* tmpl = dynamic_cast<TGdfTable*>(storage_.Child(i));
    if (!tmpl) continue;
    try {
      // The check works on its own instance, freed at the end of each pass, so moving its record
      // position disturbs no other user of the table.
      std::unique_ptr<TGdfPersistentObject> owned = storage_.ExtractOpened(storage_.OpenObject(tmpl->ObjectName()));
      CheckTable(*static_cast<TGdfTable*>(owned.get()));
    } catch (const Exception& e) {
      Report("Table " + tmpl->ObjectName() + ": " + e.what());
    }
  }
  CheckBlobs();
  return problems_;
}

// Every stored page version reads and expands. Page numbers are walked a
// page table at a time; a table page that is not stored (nor the one
// above it) means no page of its range is.
void TGdfStoreCheck::CheckPages() {
  // Only a reader that maps pages through page tables can be walked this way; with another kind
  // the step is skipped.
  auto* reader = dynamic_cast<TGdfIndirectPageReader*>(storage_.PageReader());
  if (!reader) return;
  const std::uint64_t end = reader->Root().NextPage;
  // The counter has 64 bits because adding kTableSlots near the top of the 32-bit page numbers
  // would wrap and never reach the end.
  for (std::uint64_t base = 0; base < end; base += kTableSlots) {
    const auto table = static_cast<std::uint32_t>(base);
    std::uint8_t* tablePage = nullptr;
    try {
      tablePage = reader->GetPage(table, kLoad);
      if (!tablePage && !IsRootEntryPage(table)) {
        const TEntryLocation above = LocateEntry(table);
        // The jump subtracts kTableSlots because the loop adds it again: with base + 2 inside the
        // first span, base becomes kLevel2Span - kTableSlots and the next pass starts at
        // kLevel2Span.
        if (above.RootIndex < 0 && !reader->GetPage(above.TablePage, kLoad)) {
          // Nothing of the level-2 table's range is stored: on past it.
          base = ((base + 2) / kLevel2Span + 1) * kLevel2Span - kTableSlots;
          continue;
        }
      }
    } catch (const Exception& e) {
      Report("Page table " + PageText(table) + ": " + e.what());
      continue;
    }
    if (!tablePage) continue;
    const std::uint64_t last = std::min<std::uint64_t>(base + kTableSlots, end);
    // The number at base is the table page itself, so its range starts one later.
    for (std::uint64_t n = base + 1; n < last; ++n) {
      const auto page = static_cast<std::uint32_t>(n);
      if (PageKind(page) != kDataPage) continue;
      try {
        // The result is ignored: a page that is not stored is no problem here, only one that fails
        // to load.
        reader->GetPage(page, kLoad);
      } catch (const Exception& e) {
        Report("Page " + PageText(page) + ": " + e.what());
      }
    }
  }
}

// Descends through the whole object tree, so lists nested at any depth, such as a table's indexes,
// are reached.
void TGdfStoreCheck::CheckChains(TGdfPersistentObject* object) {
  for (int i = 0; i < object->ObjectsCount(); ++i) {
    TGdfPersistentObject* child = object->Child(i);
    if (auto* list = dynamic_cast<TGdfPageList*>(child)) CheckChain(*list);
    CheckChains(child);
  }
}

// The chain from FirstPg: each page stored, owned by the list, linked back
// to the one before, in no other list, with a sound item block; the chain
// ends at LastPg and, with a tree's inner pages, makes CountPg.
void TGdfStoreCheck::CheckChain(TGdfPageList& list) {
  const std::string name = &list == &storage_ ? std::string("$ROOT") : list.FullName();
  auto* tree = dynamic_cast<TGdfBtreeList*>(&list);
  std::vector<std::uint32_t> inner;
  if (tree) {
    try {
      // If this throws, inner stays empty, so a tree that has inner pages is also reported below
      // for its page count.
      inner = tree->InnerPages();
    } catch (const Exception& e) {
      Report("List " + name + ": " + e.what());
    }
  }
  const std::int64_t counted = list.CountPg();
  std::int64_t pages = 0, items = 0;
  std::uint32_t prev = kNoPage;
  std::uint32_t page = list.FirstPg();
  bool whole = true;
  while (page != kNoPage) {
    // Bounds the walk when the links are damaged: with 3 pages counted, a fourth is still read and
    // the walk stops before a fifth.
    if (pages > counted) {
      Report("List " + name + ": its chain is longer than the " + std::to_string(counted) + " pages it counts");
      whole = false;
      break;
    }
    // Pages are entered in owners_ as the walk passes them, so a chain that loops back to itself
    // is caught here too, under its own name.
    if (auto it = owners_.find(page); it != owners_.end()) {
      Report("List " + name + ": page " + PageText(page) + " is also in " + it->second);
      whole = false;
      break;
    }
    std::uint8_t* p = nullptr;
    try {
      p = list.GetListPage(page, false);
    } catch (const Exception& e) {
      Report("List " + name + ": page " + PageText(page) + ": " + e.what());
      whole = false;
      break;
    }
    if (!p) {
      Report("List " + name + ": page " + PageText(page) + " is not stored");
      whole = false;
      break;
    }
    if (!list.OwnsPage(p)) {
      Report("List " + name + ": page " + PageText(page) + " belongs to another list");
      whole = false;
      break;
    }
    owners_[page] = name;
    // prev starts as kNoPage, so the first page must have no predecessor. A wrong back link does
    // not stop the walk, which follows only the forward links.
    if (GetU32(p + kListPrev) != prev)
      Report("List " + name + ": page " + PageText(page) + " links back to " + PageText(GetU32(p + kListPrev)) +
             " instead of " + PageText(prev));
    // Taken before the items are examined, so a damaged item block is reported and the walk still
    // goes on to the next page.
    const std::uint32_t next = GetU32(p + kListNext);
    try {
      GdfItemBlock* block = list.BlockOf(p, page);
      for (int s = 0; s < SlotCount(block); ++s)
        if (TGdfPageList::CheckedItem(block, s, page)) ++items;
    } catch (const Exception& e) {
      Report("List " + name + ": " + e.what());
    }
    ++pages;
    prev = page;
    page = next;
  }
  // After a broken walk the totals are incomplete, and comparing them would only report the same
  // damage again.
  if (!whole) return;
  if (prev != list.LastPg())
    Report("List " + name + ": its chain ends at page " + PageText(prev) + ", its header names " +
           PageText(list.LastPg()));
  for (std::uint32_t p : inner) {
    if (auto it = owners_.find(p); it != owners_.end())
      Report("List " + name + ": tree page " + PageText(p) + " is also in " + it->second);
    else
      owners_[p] = name;
  }
  // For a tree, 5 chained pages and 2 inner pages must give a header count of 7; for other lists
  // inner is empty.
  if (pages + static_cast<std::int64_t>(inner.size()) != counted)
    Report("List " + name + ": " + std::to_string(pages + static_cast<std::int64_t>(inner.size())) +
           " pages, its header counts " + std::to_string(counted));
  if (tree && items != tree->Hdr()->CountIt())
    Report("List " + name + ": " + std::to_string(items) + " entries, its header counts " +
           std::to_string(tree->Hdr()->CountIt()));
}

// Every record decodes by its class: its class exists in the table's tree,
// its packed values lie inside it, each field's value has a size its type
// writes and converts to text.
void TGdfStoreCheck::CheckTable(TGdfTable& table) {
  const std::string name = table.ObjectName();
  // Without an active index, the First and Next walk in CheckIndex does not depend on the index it
  // is checking.
  table.SetActiveIndex(nullptr);
  std::vector<GdfItemAddress> records;
  GdfItemAddress at;
  try {
    // Addresses are collected first and the records examined afterwards. If the walk fails midway,
    // those already found are still checked.
    for (GdfItem* r = table.FirstItem(at); r; r = table.NextItem(at)) records.push_back(at);
  } catch (const Exception& e) {
    Report("Table " + name + ": " + e.what() + " after record " + AddressToText(at));
  }
  if (static_cast<std::int64_t>(records.size()) != table.Count())
    Report("Table " + name + ": " + std::to_string(records.size()) + " records, its header counts " +
           std::to_string(table.Count()));
  for (const GdfItemAddress& a : records) {
    const std::string where = "Record " + AddressToText(a) + " of " + name;
    try {
      std::string item;
      {
        // The lock covers only the copying; the tests below work on the copy.
        TPageReaderLock lock(table.PageReader());
        const GdfItem* r = table.ItemAt(a);
        if (r) item = Entry(r);
      }
      // Has to come before the class address is read from inside the header.
      if (item.size() < static_cast<std::size_t>(kRecordHeader)) {
        Report(where + ": too short for a record");
        continue;
      }
      const GdfItemAddress classAt = GdfItemAddress::Load(reinterpret_cast<const std::uint8_t*>(item.data()) + 3);
      TGdfItemClass* cls = table.ResolveClass(classAt);
      if (!cls) {
        Report(where + ": no class of the table at " + AddressToText(classAt));
        continue;
      }
      // The packed values must fit the record before single fields are read from it.
      if (!PackedRecordFits(reinterpret_cast<const std::uint8_t*>(item.data()) + kRecordHeader,
                            item.size() - kRecordHeader)) {
        Report(where + ": its values do not decode");
        continue;
      }
      // The fields read from the provider's current record, so it must stand on this one before
      // the loop.
      table.Provider()->SetAddress(a);
      for (int i = 0; i < cls->FieldCount(); ++i) {
        TGdfField* f = cls->Field(i);
        const std::uint8_t* p;
        int n;
        // An absent or empty value is allowed and is not tested further.
        if (!f || !f->FieldData(p, n) || n <= 0) continue;
        if (!f->StoredSizeValid(n)) {
          Report(where + ": field " + f->ObjectName() + " holds " + std::to_string(n) + " bytes");
          continue;
        }
        // A blob field stores the identity of its blob. It is kept as decimal text, the same form
        // CheckBlobs uses for its keys, and emplace keeps the first record that names it.
        if (dynamic_cast<TGdfBlobField*>(f)) {
          heldBlobs_.emplace(std::to_string(static_cast<TGdfObjectIDField*>(f)->GetValue()), where);
          continue;
        }
        (void)f->GetAsString();
      }
    } catch (const Exception& e) {
      Report(where + ": " + e.what());
    }
  }
  for (int k = 0; k < table.IndexCount(); ++k) {
    TGdfIndex* index = table.GetIndex(k);
    try {
      CheckIndex(table, *index);
    } catch (const Exception& e) {
      Report("Index " + index->FullName() + ": " + e.what());
    }
  }
}

// Entries in order, each naming a record of the index's class that holds
// its key, each found by a positioned lookup of its key; every record of
// the class has its entry.
void TGdfStoreCheck::CheckIndex(TGdfTable& table, TGdfIndex& index) {
  const std::string name = "Index " + index.FullName();
  const bool duplicates = index.Hdr()->AllowDuplicates();
  std::int64_t entries = 0;
  std::string prev;
  GdfItemAddress at;
  std::string entry;
  for (bool more = true; more;) {
    {
      // The lock is taken for one step at a time; at keeps the position between steps and the
      // entry is copied out.
      TPageReaderLock lock(index.PageReader());
      const GdfItem* e = entries == 0 ? index.FirstItem(at) : index.NextItem(at);
      more = e != nullptr;
      if (more) entry = Entry(e);
    }
    if (!more) break;
    ++entries;
    const GdfItemAddress here = at;
    const std::string where = name + ": entry " + AddressToText(here);
    if (!prev.empty()) {
      // Keys 3, 5, 5 pass only if the index allows duplicates; 5, 3 is reported either way.
      const int c = index.KeyCompare(AsItem(prev), AsItem(entry));
      if (c > 0 || (c == 0 && !duplicates)) Report(where + " is out of order");
    }
    prev = entry;
    const GdfItemAddress record = index.EntryRecord(AsItem(entry));
    if (record.IsNil()) {
      Report(where + " names no record");
    } else {
      // Moves the table to the named record, from which CurrentClass and KeyFromTable below take
      // their answers. The key is computed only once the record is known to be of the covered
      // class.
      table.Provider()->SetAddress(record);
      TGdfItemClass* cls = table.CurrentClass();
      if (!cls) {
        Report(where + " names " + AddressToText(record) + ", where no record is");
      } else if (!index.CoveredClass() || !cls->InheritsFrom(index.CoveredClass())) {
        Report(where + " names " + AddressToText(record) + ", a record of another class");
      } else if (index.KeyCompare(AsItem(index.KeyFromTable()), AsItem(entry)) != 0) {
        Report(where + " holds another key than its record " + AddressToText(record));
      }
    }
    // Reachable through the tree: the lookup of its key meets it.
    bool found = false;
    {
      TPageReaderLock lock(index.PageReader());
      GdfItemAddress a;
      // Several entries may share a key, so the search goes on through equal keys until it meets
      // this very address.
      index.Find(AsItem(entry), a, true);
      for (const GdfItem* e = a.IsNil() ? nullptr : index.ItemAt(a); e && index.KeyCompare(e, AsItem(entry)) == 0;
           e = index.NextItem(a)) {
        if (a == here) {
          found = true;
          break;
        }
      }
    }
    if (!found) Report(where + " is not found by its key");
  }
  if (entries != index.Count())
    Report(name + ": " + std::to_string(entries) + " entries, its header counts " + std::to_string(index.Count()));
  std::int64_t records = 0;
  // The reverse direction: the loop above went from entries to records, this one makes sure that
  // no record of the covered class lacks an entry.
  for (table.First(); !table.Eof(); table.Next()) {
    if (!table.CurrentClass() || !index.CoveredClass() || !table.CurrentClass()->InheritsFrom(index.CoveredClass()))
      continue;
    ++records;
    if (!index.HoldsCurrentRecord()) Report(name + ": no entry for record " + AddressToText(table.CurrentAddress()));
  }
  // Catches what single lookups miss: 10 records that all have entries, one of them entered twice,
  // give 11 entries.
  if (records != entries)
    Report(name + ": " + std::to_string(entries) + " entries for " + std::to_string(records) + " records");
}

// Every blob's chunks from position 0 on without a gap, as many bytes as
// its first chunk's BlobSize, and a record that holds the blob.
void TGdfStoreCheck::CheckBlobs() {
  TGdfTable* blobs = storage_.BlobTable();
  if (!blobs) return;
  if (blobs->IndexCount() == 0) {
    Report("$BLOB: its position index is not open");
    return;
  }
  struct TBlob {
    // Declared stays at -1 until a chunk at position 0 with a BlobSize is seen; Expected is where
    // the next chunk must begin.
    std::int64_t Declared = -1, Stored = 0, Expected = 0;
    bool Gap = false;
  };
  std::map<std::string, TBlob> found;
  try {
    // This order brings the chunks of a blob together by rising position; in any other order the
    // gap test would report sound blobs.
    blobs->SetActiveIndex(blobs->GetIndex(0));
    for (blobs->First(); !blobs->Eof(); blobs->Next()) {
      TGdfItemClass* cls = blobs->CurrentClass();
      auto* id = dynamic_cast<TGdfObjectIDField*>(blobs->FieldByName("BlobID"));
      auto* position = dynamic_cast<TGdfIntegerField*>(blobs->FieldByName("Position"));
      auto* data = dynamic_cast<TGdfByteArrayField*>(blobs->FieldByName("Data"));
      if (!cls || !id || !position || !data) {
        Report("$BLOB: record " + AddressToText(blobs->CurrentAddress()) + " is no blob chunk");
        continue;
      }
      TBlob& b = found[std::to_string(id->GetValue())];
      const std::int64_t pos = position->GetValue();
      const auto len = static_cast<std::int64_t>(data->GetBytes().size());
      if (pos == 0 && cls->FieldByName("BlobSize"))
        b.Declared = static_cast<TGdfIntegerField*>(blobs->FieldByName("BlobSize"))->GetValue();
      // Chunks of 100 bytes at 0 and 50 at 100 move Expected to 100 and then 150. A second chunk
      // at 120 would leave a hole and one at 80 would overlap; both set Gap.
      if (pos != b.Expected) b.Gap = true;
      b.Expected = pos + len;
      b.Stored += len;
    }
  } catch (const Exception& e) {
    Report("$BLOB: " + std::string(e.what()));
  }
  // The blob table belongs to the storage and is not a private copy, so the active index is taken
  // off again, also after an exception.
  blobs->SetActiveIndex(nullptr);
  for (const auto& [id, b] : found) {
    // A blob without its first chunk has no declared size to compare, so it gets this report
    // instead of the size one.
    if (b.Declared < 0)
      Report("Blob " + id + ": no first chunk");
    else if (b.Gap || b.Declared != b.Stored)
      Report("Blob " + id + ": BlobSize " + std::to_string(b.Declared) + ", chunks hold " + std::to_string(b.Stored));
    if (!heldBlobs_.contains(id)) Report("Blob " + id + ": no record holds it");
  }
}
