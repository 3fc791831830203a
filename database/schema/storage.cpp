/*
 * Keeps a store's schema in memory as a tree of templates read from the header items of the
 * storage's own list, and writes changes back to it. Open either builds a new store or runs
 * LoadSchema, which copies the stored headers into storedBytes_, sorts them by parent and makes
 * objects only for the top level; ResolveChild makes the levels below on demand from those copies.
 * Definitions go through the definitions_ stack, TouchSchema and StoreSchemaChanges, and ddlDepth_
 * holds the storing back while statements run. Opened instances live in opened_ or tableCache_,
 * and have to be gone before the schema is read again.
 */
#include "database/schema/storage.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "database/schema/page_list.h"
#include "database/schema/persistent_factory.h"
#include "database/store/byte_order.h"
#include "database/store/file_format.h"
#include "database/store/gdf_exception.h"
#include "database/store/layer_registry.h"
#include "database/store/packed_record.h"
#include "platform/component/class_builder.h"
#include "platform/text.h"

using namespace database;

namespace {

// An item address as one sortable key.
std::uint64_t AddressKey(const GdfItemAddress& a) { return (static_cast<std::uint64_t>(a.Page) << 16) | a.Slot; }

// Where a stored header sits and its class, read as the header itself reads
// them (database::THeaderLevelReader): damaged values read as defaults.
struct THeaderPlace {
  GdfItemAddress Parent = NilItemAddress;
  std::int32_t ParentIndex = 0;
  std::string_view ClassName;
};
// The returned ClassName points into item and is valid only as long as those bytes are. An item no
// longer than its record header, or without the packed field, yields the defaults: nil parent,
// index 0, empty name.
THeaderPlace ReadPlace(const std::uint8_t* item, std::size_t length) {
  THeaderPlace place;
  const std::uint8_t* level0;
  int n;
  // The length is tested first because the subtraction in the second operand is unsigned and would
  // wrap for a shorter item.
  if (length <= static_cast<std::size_t>(kRecordItemHeader) ||
      !CheckedPackedField(item + kRecordItemHeader, length - kRecordItemHeader, 0, level0, n))
    return place;
  // The level's fields have to be read in their stored order: parent address, parent index, object
  // name, class name. The object name is read only to get past it.
  THeaderLevelReader r(level0, n);
  place.Parent = r.Address(NilItemAddress);
  place.ParentIndex = r.Int32(0);
  const std::uint8_t* d;
  int dn;
  r.Raw(d, dn);  // the object's name
  if (r.Raw(d, dn)) {
    // A text ends at its first zero byte.
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(d, 0, static_cast<std::size_t>(dn)));
    place.ClassName = {reinterpret_cast<const char*>(d), end ? static_cast<std::size_t>(end - d) : static_cast<std::size_t>(dn)};
  }
  return place;
}

// A stored class this program cannot make. When a layer that adds classes
// to the factory was never registered, the message names it: the class is
// most likely one of that layer's.
EGdfException UnknownClass(std::string_view className) {
  std::string message = database::FormatMessage("Cannot create %s", std::string(className).c_str());
  // At most one layer is named: the loop ends at the first unregistered one, so a missing Table
  // layer hides a missing Query layer.
  for (database::TGdfLayer layer : {database::TGdfLayer::Table, database::TGdfLayer::Query})
    if (!database::LayerRegistered(layer)) {
      message += " (" + database::MissingLayerMessage(layer) + ")";
      break;
    }
  return EGdfException(std::move(message), kCodeOrdinary);
}

}  // namespace

// "$FREE_LIST" as the filer sees it: items copied in and out whole. The
// filer keeps the adapter while the writer stays registered, across schema
// reloads, so the list is looked up on every call.
class TGdfStorage::TFreeListAdapter final : public IGdfFreeList {
public:
  explicit TFreeListAdapter(TGdfStorage* storage) : storage_(storage) {}
  GdfItemAddress FirstItem() override {
    TGdfDataListBase* list = List();
    TPageReaderLock lock(list->PageReader());
    GdfItemAddress a;
    return list->FirstItem(a) ? a : NilItemAddress;
  }
  // False, with dest untouched, both for a missing item and for one that does not fit into size
  // bytes.
  bool ReadItem(const GdfItemAddress& address, std::uint8_t* dest, std::size_t size) override {
    TGdfDataListBase* list = List();
    TPageReaderLock lock(list->PageReader());
    const GdfItem* item = list->RawItem(address);
    if (!item || ItemLength(item) > size) return false;
    std::memcpy(dest, item, ItemLength(item));
    return true;
  }
  // Overwrites in place, including the leading bytes, so the new item must have exactly the stored
  // length.
  void WriteItem(const GdfItemAddress& address, const std::uint8_t* item) override {
    TGdfDataListBase* list = List();
    TPageReaderLock lock(list->PageReader());
    GdfItem* stored = list->ItemForWrite(address);
    Assert(stored && ItemLength(stored) == ItemLength(item), "free list item changed its length");
    std::memcpy(stored, item, ItemLength(item));
  }
  GdfItemAddress AddItem(const std::uint8_t* item) override {
    TGdfDataListBase* list = List();
    TPageReaderLock lock(list->PageReader());
    GdfItemAddress a;
    GdfItem* stored = list->AllocateItem(ItemLength(item), a);
    // The first two bytes stay as AllocateItem left them; only what follows is copied.
    std::memcpy(stored + 2, item + 2, ItemLength(item) - 2u);
    return a;
  }
  void DeleteItem(const GdfItemAddress& address) override { List()->DeleteItem(address); }

private:
  // Throws when the schema has no free list or the list has no page reader, so the callers use the
  // result unchecked.
  TGdfDataListBase* List() {
    TGdfDataListBase* list = storage_->FreeList();
    if (!list || !list->PageReader()) throw EGdfException("$FREE_LIST is not open", kCodeOrdinary);
    return list;
  }
  TGdfStorage* storage_;
};

TGdfStorage::TGdfStorage(TGdfPersistentObject* classObject)
    : TGdfDataList(classObject), generatedIndex_(CaseInsensitiveTraits(), 101) {
  storage_ = this;
}

// The order matters: cached tables, built-ins and opened objects go while the storage is still
// whole, and the reader is detached last.
TGdfStorage::~TGdfStorage() {
  {
    // Moved into a local so that tableCache_ is already empty while the tables' destructors run.
    auto cache = std::move(tableCache_);
    tableCache_.clear();
  }
  DropBuiltIns();
  // Freed outside the list: each one's destructor looks itself up there.
  std::vector<std::unique_ptr<TGdfPersistentObject>> opened = std::move(opened_);
  opened_.clear();
  opened.clear();
  definitions_.clear();
  freeListAdapter_.reset();
  generatedIndex_.Clear();
  try {
    DetachReader();
  } catch (...) {
    // Being freed: detaching writes nothing (see DetachReader).
  }
}

// Called for an object that is being destroyed: its table entry goes and ownership is given up
// without a delete. Templates are ignored, since opened_ does not own them.
void TGdfStorage::CloseObject(TGdfPersistentObject* obj) {
  if (!obj || obj->IsTemplate()) return;
  std::erase_if(tableIndex_, [obj](const TTableEntry& e) { return e.Object == obj; });
  for (auto& o : opened_) {
    if (o.get() == obj) {
      (void)o.release();  // it is on its way out already
      // The release left a null entry behind. Erasing invalidates the loop's iterators, hence the
      // return straight after.
      std::erase_if(opened_, [](const auto& p) { return p == nullptr; });
      return;
    }
  }
}

void TGdfStorage::AddOpened(std::unique_ptr<TGdfPersistentObject> obj) { opened_.push_back(std::move(obj)); }

// Hands ownership to the caller; nullptr when obj is not in opened_, which leaves the list
// unchanged.
std::unique_ptr<TGdfPersistentObject> TGdfStorage::ExtractOpened(TGdfPersistentObject* obj) {
  for (auto it = opened_.begin(); it != opened_.end(); ++it) {
    if (it->get() == obj) {
      std::unique_ptr<TGdfPersistentObject> out = std::move(*it);
      opened_.erase(it);
      return out;
    }
  }
  return nullptr;
}

// Frees a cached table as well, when opened_ does not hold obj. The object is out of its list
// before it is destroyed, so a CloseObject from its destructor finds nothing to release.
bool TGdfStorage::Forget(TGdfPersistentObject* obj) {
  std::unique_ptr<TGdfPersistentObject> out = ExtractOpened(obj);
  if (!out) {
    for (auto it = tableCache_.begin(); it != tableCache_.end(); ++it) {
      if (it->Table.get() != obj) continue;
      out = std::move(it->Table);
      tableCache_.erase(it);
      break;
    }
  }
  return out != nullptr;  // freed here
}

void TGdfStorage::ForgetTemplate(TGdfPersistentObject* tmpl) {
  // Collected first, because Forget erases from opened_ and would break a loop running over it.
  std::vector<TGdfPersistentObject*> victims;
  for (auto& o : opened_)
    if (o->ClassObject() == tmpl) victims.push_back(o.get());
  for (auto* v : victims) Forget(v);
}

TGdfDataListBase* TGdfStorage::FreeList() const {
  return dynamic_cast<TGdfDataListBase*>(ChildByName("$FREE_LIST"));
}

// Nullptr when there is no list, no reader or a read-only one. Repeated calls return the same
// adapter.
IGdfFreeList* TGdfStorage::OpenFreeList() {
  TGdfDataListBase* list = FreeList();
  if (!list || !reader_ || reader_->ReadOnly()) return nullptr;
  if (!freeListAdapter_) freeListAdapter_ = std::make_unique<TFreeListAdapter>(this);
  return freeListAdapter_.get();
}

// Nothing to do: the adapter stays owned by freeListAdapter_ until the storage is destroyed.
void TGdfStorage::CloseFreeList(IGdfFreeList*) {}

// Leaves bytes empty when there is no item at address; ReloadStored relies on that to keep its
// older copy.
void TGdfStorage::FetchHeaderItem(const GdfItemAddress& address, std::string& bytes) {
  bytes.clear();
  TPageReaderLock lock(reader_);
  const GdfItem* item = ItemAt(address);
  if (item) bytes.assign(reinterpret_cast<const char*>(item), ItemLength(item));
}

// Callers have to go on with the returned address. The item must include its two leading bytes,
// which are skipped here because WriteHeaderItem has set up those of the stored item.
GdfItemAddress TGdfStorage::StoreHeaderItem(GdfItemAddress address, const std::string& item) {
  TPageReaderLock lock(reader_);
  const int size = static_cast<int>(item.size());
  GdfItem* stored = WriteHeaderItem(size, address);
  Assert(stored && ItemLength(stored) == size, "header item not written");
  std::memcpy(stored + 2, item.data() + 2, item.size() - 2);
  return address;
}

void TGdfStorage::DeleteHeaderItem(const GdfItemAddress& address) {
  if (address.IsNil()) return;
  DeleteItem(address);
}

// Sets the schema stamp equal to the reader's current stamp, which is how StoreSchemaChanges
// recognizes a schema change.
void TGdfStorage::TouchSchema() {
  if (reader_) Hdr()->SetSchemaTAN(reader_->GetStamp());
}

void TGdfStorage::StoreSchemaChanges() {
  if (ReadOnly() || ddlDepth_ > 0) return;
  // With reader stamp 7 and schema stamp 5 only data changes are stored; after TouchSchema both
  // are 7, dataOnly is false and the schema is stored too.
  const bool dataOnly = reader_->GetStamp() != Hdr()->SchemaTAN();
  if (spare_) spare_->StoreChanges(dataOnly);
  StoreChanges(dataOnly);
}

bool TGdfStorage::HasDirtyHeaders() {
  std::vector<TGdfPersistentObject*> stack{this};
  // The spare list is not among the children (SpareIsChild is false), so it has to be added by
  // hand.
  if (spare_) stack.push_back(spare_);
  while (!stack.empty()) {
    TGdfPersistentObject* o = stack.back();
    stack.pop_back();
    if (o->Header()->Dirty) return true;
    // Headers not read yet are not dirty: nothing is loaded for the walk.
    for (int i = 0; i < o->ObjectsCount(); ++i) stack.push_back(o->PeekChild(i));
  }
  return false;
}

int TGdfStorage::UnresolvedCount() const {
  int n = 0;
  for (int i = 0; i < ObjectsCount(); ++i)
    if (!PeekChild(i)->Resolved()) ++n;
  return n;
}

// Takes one of three ways: an existing store is loaded, an empty read-only one gets an empty
// schema, and an empty writable one is created with its built-in lists.
void TGdfStorage::Open(TGdfPageReader* reader) {
  SetPageReader(reader);
  const std::uint32_t root = reader->RootPage();
  // A file whose first transaction never committed has no root page yet.
  const bool empty = reader->IsEmpty() || reader->GetPage(root, kLoad) == nullptr;
  if (!empty) {
    // The storage's own header is at slot 0 of the root page, and the address must be set before
    // LoadHeader can read it.
    Header()->OwnAddress = {root, 0};
    LoadHeader();
    Header()->Dirty = false;
    EnsureSpare();
    LoadSchema();
    if (TGdfDataListBase* fl = FreeList()) fl->SystemList = true;
    return;
  }
  // Must be tested before the creation below, which allocates and stores items.
  if (reader->ReadOnly()) {
    // Nothing to read and nothing may be written: an empty schema.
    ResetSchema();
    Header()->OwnAddress = NilItemAddress;
    LoadHeader();
    return;
  }
  SystemList = true;
  Header()->OwnAddress = NilItemAddress;
  LoadHeader();
  Header()->SetObjectName("$ROOT");
  // The owner field of the first page must already name the root's header.
  Header()->OwnAddress = {root, 0};
  GdfItemAddress first;
  AllocateItem(17, first);
  Assert(first == GdfItemAddress({root, 0}), "the root header must be the store's first item");
  StoreHeader();
  Header()->Dirty = false;
  SchemaCreated();
  // With an empty stack the storage itself is the parent of what is defined next.
  definitions_.clear();
  // Without the table layer's hooks the new store simply has no identity index and no blob table.
  if (database::IGdfStorageHooks* hooks = Hooks()) hooks->CreateBuiltIns(*this);
  DefineObject("TGdfServerUpdateList", "$UPDATE_LIST", true);
  auto* freeList = static_cast<TGdfDataListBase*>(DefineObject("TGdfDataListBase", "$FREE_LIST", true));
  freeList->SystemList = true;
  // Its first page exists from the start, so that the stored header never
  // misses the head of the chain the filer fills while pages are written.
  GdfItemAddress scratch;
  freeList->AllocateItem(2, scratch);
  freeList->DeleteItem(scratch);
  // Touched first, so that the store that follows covers the schema and not just data.
  TouchSchema();
  StoreSchemaChanges();
}

// Refuses to run while opened objects exist, since they depend on the templates that are removed
// here. The table cache is emptied before that test, so cached tables do not count as opened.
void TGdfStorage::ResetSchema() {
  {
    auto cache = std::move(tableCache_);
    tableCache_.clear();
  }
  if (!opened_.empty()) throw EGdfException("Struktur kann nicht neu eingelesen werden", kCodeOrdinary);
  DropBuiltIns();
  // The stack holds plain pointers into the tree and has to be emptied before the children are
  // removed.
  definitions_.clear();
  while (ObjectsCount() > 0) RemoveChild(PeekChild(ObjectsCount() - 1), true);
  storedHeaders_.clear();
  storedBytes_.clear();
  storedWaste_ = 0;
  // The index holds plain pointers to the generators, so it is cleared before generated_ frees
  // them.
  generatedIndex_.Clear();
  generated_.clear();
}

// Works in four steps: copy the header items, sort them by parent, keep those reachable from the
// storage, and make objects for its direct children. An unknown class anywhere in the list throws,
// even for a header that would turn out to be an orphan.
void TGdfStorage::LoadSchema() {
  ++schemaLoads_;
  ResetSchema();
  // Held through the whole load, as the loop reads items directly from their pages.
  TPageReaderLock lock(reader_);
  const TGdfPersistentObjectFactory& factory = PersistentObjectFactory();
  const GdfItemAddress spareAddress = Hdr()->SpareAddress();
  std::vector<TStoredHeader> headers;
  // The stored count may be damaged, so a negative value is taken as 0.
  headers.reserve(static_cast<std::size_t>(std::max<std::int64_t>(Hdr()->CountIt(), 0)));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::max(Hdr()->CountPg(), 1)) * kPageSize);
  // The few class names of a schema, each looked up once.
  struct TKnownClass {
    std::string Name;
    const TClassInfo* Class;
    bool Schema;
  };
  std::vector<TKnownClass> known;
  GdfItemAddress at;
  for (GdfItem* item = FirstItem(at); item; item = NextItem(at)) {
    // The storage's own header and the spare list's are kept in the same list but are not schema
    // children.
    if (at == OwnAddress() || at == spareAddress) continue;
    const std::size_t length = ItemLength(item);
    const auto* b = reinterpret_cast<const std::uint8_t*>(item);
    const THeaderPlace place = ReadPlace(b, length);
    const std::string_view className = place.ClassName;
    auto k = std::find_if(known.begin(), known.end(), [&](const TKnownClass& c) { return c.Name == className; });
    if (k == known.end()) {
      // A header of an unknown class fails the load, as if its object was made now.
      const TClassInfo* cls = factory.PersistentClass(className);
      if (!cls) throw UnknownClass(className);
      k = known.insert(known.end(),
                       {std::string(className), cls, cls->InheritsFrom(TGdfSchemaObject::StaticClass())});
    }
    // The offset is taken before the bytes are appended: after a first header of 40 bytes at
    // offset 0, the second gets offset 40. Offsets are kept instead of pointers because bytes may
    // reallocate.
    headers.push_back({AddressKey(place.Parent), place.ParentIndex, at, static_cast<std::uint32_t>(bytes.size()),
                       static_cast<std::uint32_t>(length), k->Schema});
    bytes.append(reinterpret_cast<const char*>(item), length);
  }
  // Puts the children of one parent side by side for the binary searches below. A parent at page
  // 3, slot 2 has the key 3 * 65536 + 2 = 196610. Equal indexes keep the scan order, as the sort
  // is stable.
  std::stable_sort(headers.begin(), headers.end(), [](const TStoredHeader& x, const TStoredHeader& y) {
    return x.ParentKey != y.ParentKey ? x.ParentKey < y.ParentKey : x.ParentIndex < y.ParentIndex;
  });
  // The tree is what the storage reaches through parent addresses; the
  // rest are orphans, dropped from a writable store.
  std::vector<char> reached(headers.size(), 0);
  std::vector<std::uint64_t> todo{AddressKey(OwnAddress())};
  const auto byParent = [](const TStoredHeader& h, std::uint64_t key) { return h.ParentKey < key; };
  while (!todo.empty()) {
    const std::uint64_t key = todo.back();
    todo.pop_back();
    for (auto it = std::lower_bound(headers.begin(), headers.end(), key, byParent);
         it != headers.end() && it->ParentKey == key; ++it) {
      char& r = reached[static_cast<std::size_t>(it - headers.begin())];
      // Each header is queued at most once, so damaged parent addresses cannot keep the walk
      // going.
      if (r) continue;
      r = 1;
      todo.push_back(AddressKey(it->At));
    }
  }
  std::vector<GdfItemAddress> orphans;
  // Copying in order keeps storedHeaders_ sorted, which StoredChildren needs.
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (reached[i])
      storedHeaders_.push_back(headers[i]);
    else
      orphans.push_back(headers[i].At);
  }
  storedBytes_ = std::move(bytes);
  const auto [lo, hi] = StoredChildren(OwnAddress());
  for (std::size_t i = lo; i < hi; ++i) {
    TGdfPersistentObject* child = Adopt(CreateStored(storedHeaders_[i]), this);
    child->Header()->Dirty = false;
    // Marks the child as lacking its descendants; ResolveChild adds them and runs its Loaded.
    child->unresolved_.store(true, std::memory_order_relaxed);
  }
  // Qualified to run the base class's Loaded, not an override.
  TGdfDataList::Loaded();
  // Deleted only now, after the scan of the list has ended. A read-only store keeps its orphans
  // and just leaves them out of the tree.
  if (!ReadOnly())
    for (const GdfItemAddress& orphan : orphans) DeleteItem(orphan);
  if (database::IGdfStorageHooks* hooks = Hooks()) hooks->OpenBuiltIns(*this);
}

// The new object belongs to no parent yet; the callers pass it to Adopt. Its header is read from
// the copy in storedBytes_, not from the page.
std::unique_ptr<TGdfPersistentObject> TGdfStorage::CreateStored(const TStoredHeader& header) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(storedBytes_.data()) + header.Offset;
  const std::string className(ReadPlace(b, header.Length).ClassName);
  std::unique_ptr<TGdfPersistentObject> obj = PersistentObjectFactory().CreatePersistent(className);
  if (!obj) throw UnknownClass(className);
  obj->SetStorage(this);
  obj->SetPageReader(reader_);
  obj->Header()->OwnAddress = header.At;
  obj->Header()->ReadFrom(header.Length ? b : nullptr, header.Length);
  return obj;
}

// Returns a half-open index range, with both ends equal when there are no children. With parent
// keys 65536, 65536, 131072, the address page 1, slot 0 (key 65536) gives 0 and 2.
std::pair<std::size_t, std::size_t> TGdfStorage::StoredChildren(const GdfItemAddress& address) const {
  const std::uint64_t key = AddressKey(address);
  const auto lo = std::lower_bound(storedHeaders_.begin(), storedHeaders_.end(), key,
                                   [](const TStoredHeader& h, std::uint64_t k) { return h.ParentKey < k; });
  auto hi = lo;
  while (hi != storedHeaders_.end() && hi->ParentKey == key) ++hi;
  return {static_cast<std::size_t>(lo - storedHeaders_.begin()), static_cast<std::size_t>(hi - storedHeaders_.begin())};
}

// Schema children are finished as soon as they are made, the others only when all siblings exist.
// For a schema child A, a plain B and a schema child C the order is: make A, finish A, make B,
// make C, finish C, finish B.
void TGdfStorage::LinkStored(TGdfPersistentObject* obj) {
  if (obj->OwnAddress().IsNil()) return;
  const auto [lo, hi] = StoredChildren(obj->OwnAddress());
  std::vector<TGdfPersistentObject*> mine;
  mine.reserve(hi - lo);
  const auto finish = [this](TGdfPersistentObject* c) {
    LinkStored(c);
    c->Loaded();
    c->Header()->Dirty = false;
  };
  for (std::size_t i = lo; i < hi; ++i) {
    TGdfPersistentObject* c = Adopt(CreateStored(storedHeaders_[i]), obj);
    mine.push_back(c);
    if (c->IsSchemaObject()) finish(c);
  }
  for (TGdfPersistentObject* c : mine)
    if (!c->IsSchemaObject()) finish(c);
}

void TGdfStorage::ResolveChild(TGdfPersistentObject* obj) {
  // The page view's lock first, as the load takes it: one order for both.
  TPageReaderLock lock(reader_);
  // The mutex is recursive because Loaded may ask for a child on the same thread.
  std::lock_guard guard(resolveLock_);
  // Asked for again while its own Loaded runs: it is handed out as it is.
  if (!obj->unresolved_.load(std::memory_order_relaxed) || obj->resolving_) return;
  obj->resolving_ = true;
  try {
    // Descendants first, so that they are in place when the object's own Loaded runs.
    LinkStored(obj);
    // A change made to the header before (a new ParentIndex) stays to be stored.
    const bool dirty = obj->Header()->Dirty;
    obj->Loaded();
    obj->Header()->Dirty = dirty;
  } catch (...) {
    while (obj->ObjectsCount() > 0) obj->RemoveChild(obj->PeekChild(obj->ObjectsCount() - 1), true);
    // unresolved_ is still true here, as it is cleared only after success.
    obj->resolving_ = false;
    throw;
  }
  obj->resolving_ = false;
  // Cleared last and with release order, so that a thread that sees false through an acquire load
  // also sees the finished children.
  obj->unresolved_.store(false, std::memory_order_release);
}

void TGdfStorage::ReloadUnresolved(TGdfPersistentObject* obj, bool dataOnly) {
  if (obj->OwnAddress().IsNil()) return;
  ReloadStored(obj->OwnAddress(), dataOnly);
  // Replaced bytes are dropped once they outweigh the live ones.
  if (storedWaste_ > storedBytes_.size() / 2 && storedWaste_ > 4096) {
    std::string live;
    live.reserve(storedBytes_.size() - storedWaste_);
    // Only headers in storedHeaders_ are copied, so the bytes of orphans from the load disappear
    // here as well.
    for (TStoredHeader& h : storedHeaders_) {
      const std::uint32_t offset = static_cast<std::uint32_t>(live.size());
      live.append(storedBytes_, h.Offset, h.Length);
      h.Offset = offset;
    }
    storedBytes_ = std::move(live);
    storedWaste_ = 0;
  }
}

// Refreshes bytes, offsets and lengths only. Parent keys and order stay as LoadSchema set them, so
// the range stays valid through the recursion.
void TGdfStorage::ReloadStored(const GdfItemAddress& parent, bool dataOnly) {
  const auto [lo, hi] = StoredChildren(parent);
  std::string bytes;
  for (std::size_t i = lo; i < hi; ++i) {
    TStoredHeader& h = storedHeaders_[i];
    // Skips the whole branch: the descendants of a schema header are not refreshed either.
    if (dataOnly && h.Schema) continue;
    FetchHeaderItem(h.At, bytes);
    // A header gone from this view although the schema is the same: the
    // one read at the load stands.
    if (!bytes.empty()) {
      if (bytes.size() <= h.Length) {
        // Written over the old bytes, so other headers keep their offsets: a header going from 60
        // to 50 bytes leaves 10 wasted.
        storedWaste_ += h.Length - bytes.size();
        storedBytes_.replace(h.Offset, bytes.size(), bytes);
      } else {
        // A longer header goes to the end and its old place is wasted whole: growing from 60 to 80
        // bytes adds 60 to the waste.
        storedWaste_ += h.Length;
        h.Offset = static_cast<std::uint32_t>(storedBytes_.size());
        storedBytes_ += bytes;
      }
      h.Length = static_cast<std::uint32_t>(bytes.size());
    }
    ReloadStored(h.At, dataOnly);
  }
}

database::IGdfStorageHooks* TGdfStorage::Hooks() { return PersistentObjectFactory().StorageHooks(); }

void TGdfStorage::DropBuiltIns() {
  // The plain pointers are cleared before their owners free the objects, so nothing that runs
  // during the destruction can reach a dying built-in through them.
  blobTable_ = nullptr;
  blobTableObject_.reset();
  idIndex_ = nullptr;
  idIndexObject_.reset();
}

// Runs the statements with storing held back and stores the schema once at the end. A failure
// raises the statement's error without storing; what earlier statements defined stays in memory.
void TGdfStorage::ExecuteDDL(const std::string& text) {
  // The definition language belongs to the table layer.
  database::RequireLayer(database::TGdfLayer::Table);
  database::IGdfStorageHooks* hooks = Hooks();
  if (!hooks) throw EGdfException(database::MissingLayerMessage(database::TGdfLayer::Table), kCodeOrdinary);
  definitions_.clear();
  // While this is above 0, StoreSchemaChanges returns at once, also when CloseDefinition calls it.
  ++ddlDepth_;
  try {
    std::string rest = text;
    // Each call takes one statement off the front of rest, until none is left.
    while (hooks->RunNextStatement(*this, rest)) {
    }
  } catch (...) {
    // The failing statement's definitions are finished (Loaded runs), so
    // that no half-defined object stays behind.
    try {
      // Runs while ddlDepth_ is still raised, so closing the definitions stores nothing.
      CloseDefinitions(nullptr);
    } catch (...) {
      // The failing statement's error is what is raised (below).
    }
    --ddlDepth_;
    definitions_.clear();
    throw;
  }
  TouchSchema();
  // Has to come before StoreSchemaChanges, which would otherwise do nothing. In a nested call the
  // depth is still above 0, and the outermost call stores.
  --ddlDepth_;
  definitions_.clear();
  StoreSchemaChanges();
}

void TGdfStorage::ReloadAll(bool dataOnly) {
  if (spare_) spare_->Reload(dataOnly);
  Reload(dataOnly);
}

void TGdfStorage::DetachReader() {
  if (reader_) {
    try {
      reader_->Flush(0);
    } catch (...) {
      // Without a commit or drop flag the flush writes nothing: it only lets
      // the pages go, and the reader is released next either way.
    }
  }
  SetPageReader(nullptr);
}

// The innermost open definition, or the storage itself when none is open.
TGdfPersistentObject* TGdfStorage::CurrentDefinition() const {
  return definitions_.empty() ? const_cast<TGdfStorage*>(this) : definitions_.back();
}

// Makes the object under the current definition, whose children must not yet have that name. The
// parent owns the result. Unless closeNow is set, the object stays on the stack and becomes the
// parent of the next definition.
TGdfPersistentObject* TGdfStorage::DefineObject(const std::string& className, const std::string& name,
                                                bool closeNow) {
  TGdfPersistentObject* parent = CurrentDefinition();
  if (parent->ChildByName(name))
    throw EGdfException(name + " existiert bereits in " + parent->ObjectName(), kCodeOrdinary);
  std::unique_ptr<TGdfPersistentObject> obj = PersistentObjectFactory().CreatePersistent(className);
  if (!obj) throw EGdfException("Class: " + className + " kann nicht generiert werden", kCodeOrdinary);
  obj->SetStorage(this);
  obj->SetPageReader(reader_);
  // A nil address marks an object with no stored header yet; StoreHeader comes further down.
  obj->Header()->OwnAddress = NilItemAddress;
  obj->LoadHeader();
  obj->Header()->SetObjectName(name);
  TGdfPersistentObject* raw = Adopt(std::move(obj), parent);
  // Runs before StoreHeader, so that header changes made in Defined are part of what is stored.
  raw->Defined();
  raw->StoreHeader();
  definitions_.push_back(raw);
  if (closeNow) CloseDefinition();
  return raw;
}

// Only closing the outermost definition stores the schema. With a table and a field of it open,
// closing the field leaves the table on the stack and stores nothing; closing the table empties
// the stack and stores both.
void TGdfStorage::CloseDefinition() {
  if (definitions_.empty()) return;
  TGdfPersistentObject* obj = definitions_.back();
  definitions_.pop_back();
  TouchSchema();
  if (definitions_.empty()) StoreSchemaChanges();
  obj->Loaded();
}

// Closes from the innermost outwards, upTo included. With nullptr, or an object that is not on the
// stack, all are closed.
void TGdfStorage::CloseDefinitions(TGdfPersistentObject* upTo) {
  while (!definitions_.empty()) {
    TGdfPersistentObject* top = definitions_.back();
    CloseDefinition();
    if (top == upTo) break;
  }
}

// The template behind obj becomes the parent, not obj itself. With nullptr the stack stays empty
// and definitions go directly under the storage.
void TGdfStorage::SetDefinitionParent(TGdfPersistentObject* obj) {
  CloseDefinitions(nullptr);
  if (obj) definitions_.push_back(obj->ClassObject());
}

// The path always starts at the storage; parent only decides where the new instance belongs.
TGdfPersistentObject* TGdfStorage::OpenObject(const std::string& dottedName, TGdfPersistentObject* parent) {
  if (!parent) parent = this;
  TGdfPersistentObject* at = this;
  std::size_t pos = 0;
  while (true) {
    const std::size_t dot = dottedName.find('.', pos);
    // "A.B" gives "A" (pos 0, dot 1) and then, with pos 2 and no further dot, "B".
    const std::string step = dottedName.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    TGdfPersistentObject* next = at->ChildByName(step);
    // Children come first; nested objects are tried only when no child has the name.
    if (!next) next = at->NestedByName(step);
    if (!next) throw EGdfException("Objekt: " + dottedName + " existiert nicht.", kCodeOrdinary);
    at = next;
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  // A table kept in the cache is handed out again instead of a new copy.
  if (parent == this && at->Parent() == this) {
    for (auto it = tableCache_.begin(); it != tableCache_.end(); ++it) {
      if (it->Table->ClassObject() != at) continue;
      // The table moves from the cache back to opened_, so it is never owned by both and a second
      // open makes a new instance.
      std::unique_ptr<TGdfPersistentObject> t = std::move(it->Table);
      tableCache_.erase(it);
      TGdfPersistentObject* raw = t.get();
      opened_.push_back(std::move(t));
      return raw;
    }
  }
  return at->Instantiate(parent, this, reader_);
}

// Nullptr when no class of that name was registered.
const TClassInfo* TGdfStorage::GeneratedClass(const std::string& name) const {
  auto* g = static_cast<TNewClassGenerator*>(generatedIndex_.GetData(name));
  return g ? &g->GetClass() : nullptr;
}

void TGdfStorage::RegisterGeneratedClass(std::unique_ptr<TNewClassGenerator> generator) {
  // The index gets a plain pointer and generated_ the ownership. The pointer is taken before the
  // move and stays valid, since moving a unique_ptr does not move the object.
  generatedIndex_.SetData(generator->Name(), generator.get());
  generated_.push_back(std::move(generator));
}

const TClassInfo& TGdfStorage::StaticClass() {
  // Built once, on the first call; the base class's info is fetched first, as an argument of the
  // builder.
  static const TClassInfo info =
      component::ClassBuilder<TGdfStorage>("TGdfStorage", &TGdfDataList::StaticClass()).Build();
  return info;
}

