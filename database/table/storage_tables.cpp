/*
 * Supplies the storage members that need tables and indexes, which a storage reaches through a
 * single hooks object. A new store gets its built-in objects defined, stored and then opened; an
 * existing one only has them opened. Identity lookups go through the opened index idIndex_, with a
 * small cache in front that is valid only while the index's update count stands still. Tables are
 * found by the address of their header, either among the registered open ones or among the
 * storage's own definitions.
 */
#include "database/table/storage_tables.h"

#include <algorithm>
#include <cstring>

#include "database/schema/persistent_factory.h"
#include "database/store/byte_order.h"
#include "database/store/file_format.h"
#include "database/store/gdf_exception.h"
#include "database/store/packed_record.h"
#include "database/table/definition_language.h"
#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/item_class.h"
#include "database/table/table.h"
#include "platform/text.h"

using namespace database;

// What a storage calls of this layer.
class database::TTableStorageHooks final : public IGdfStorageHooks {
public:
  void CreateBuiltIns(TGdfStorage& storage) override { storage.CreateBuiltIns(); }
  void OpenBuiltIns(TGdfStorage& storage) override { storage.OpenBuiltIns(); }
  bool RunNextStatement(TGdfStorage& storage, std::string& text) override {
    const std::string statement = SplitStatement(text);
    return RunDefinitionStatement(storage, statement);
  }
};

IGdfStorageHooks& database::TableStorageHooks() {
  // One stateless object serves all storages; it is built on the first call, so callers do not
  // depend on the order of static initialisation.
  static TTableStorageHooks hooks;
  return hooks;
}

// The identity index and the blob table with its chunk classes, created in
// this order first thing in a new store.
void TGdfStorage::CreateBuiltIns() {
  auto* id = static_cast<TGdfIndex*>(DefineObject("TGdfIndex", "$ID", false));
  id->Hdr()->SetBalance(95);
  DefineObject("TGdfIndexObject", "IDX$Order", false);
  static_cast<TGdfField*>(DefineObject("TGdfObjectIDField", "ThisID", true))->Hdr()->SetixAscending(true);
  DefineObject("TGdfItemClass", "IDX$Structure", false);
  DefineObject("TGdfShortReferenceField", "REF$ThisID", true);
  CloseDefinitions(nullptr);
  // The declared chunk classes TBlobClassNode and TBlobClass.
  ExecuteDDL("create TGdfItemClass TBlobClassNode (TGdfObjectIDField BlobID;\r\nTGdfIntegerField Position;\r\n"
             "TGdfByteArrayField Data;\r\n)");
  // TBlobClass takes TBlobClassNode as parent and adds BlobSize, so a chunk of the plain node
  // class carries no total. The store check reads the total from the chunk at position 0.
  ExecuteDDL("Parent TBlobClassNode;create TGdfItemClass TBlobClass (TGdfIntegerField BlobSize;\r\n)");
  auto* blob = static_cast<TGdfTable*>(DefineObject("TGdfTable", "$BLOB", false));
  blob->Hdr()->SetBaseStructureName("TBlobClassNode");
  blob->Hdr()->SetReuseSlots(true);
  CloseDefinitions(nullptr);
  // CheckBlobs takes index 0 of this table as the order by blob and position, so this index has to
  // stay the first one.
  if (TGdfIndex* ix = blob->CreateIndex("IDX_POSITION", "BlobID, Position", true, nullptr, true, "TBlobClassNode"))
    ix->Hdr()->SetBalance(80);
  // The definitions are stored before OpenBuiltIns looks them up by name and opens working objects
  // from them.
  TouchSchema();
  StoreSchemaChanges();
  OpenBuiltIns();
}

void TGdfStorage::OpenBuiltIns() {
  DropBuiltIns();
  // A slot counts as valid when its update count equals the index's. After reopening, the counts
  // could agree by chance, so old slots must not survive.
  for (auto& e : idCache_) e = TIdCacheEntry{};
  if (auto* id = dynamic_cast<TGdfIndex*>(ChildByName("$ID"))) {
    // ExtractOpened hands ownership to idIndexObject_; idIndex_ is only a typed pointer into it
    // and must not outlive it.
    idIndexObject_ = ExtractOpened(OpenObject(id->ObjectName()));
    idIndex_ = static_cast<TGdfIndex*>(idIndexObject_.get());
    // A process that made identities faster than its clock ran ahead of it:
    // new identities here must still sort after every stored one.
    if (!ReadOnly()) {
      // The item and p point into page memory, so the lock is held until the eight bytes have been
      // copied into top.
      TPageReaderLock lock(reader_);
      GdfItemAddress last;
      const std::uint8_t* p;
      int n;
      // Key field 0 is the identity. An empty index, or a last key that is not 8 bytes long,
      // leaves the identity source as it was.
      if (const GdfItem* e = idIndex_->LastItem(last);
          e && CheckedPackedField(e + kEntryKey, ItemLength(e) - kEntryKey, 0, p, n) && n == 8) {
        GdfObjectID top;
        std::memcpy(top.data(), p, 8);
        PersistentObjectFactory().RaiseLastID(top);
      }
    }
  }
  if (auto* blob = dynamic_cast<TGdfTable*>(ChildByName("$BLOB"))) {
    blobTableObject_ = ExtractOpened(OpenObject(blob->ObjectName()));
    blobTable_ = static_cast<TGdfTable*>(blobTableObject_.get());
  }
}

TGdfItemClass* TGdfStorage::ItemClassByPath(const std::string& path) {
  // For "A.B.C" the dot is at 1: "A" is looked up in the storage and "B.C" is passed on to that
  // class. Without a dot the whole path names a child of the storage.
  const std::size_t dot = path.find('.');
  auto* first = dynamic_cast<TGdfItemClass*>(ChildByName(path.substr(0, dot)));
  if (!first || dot == std::string::npos) return first;
  return first->ClassByName(path.substr(dot + 1));
}

void TGdfStorage::RegisterTable(TGdfTable* table) {
  // Only opened tables whose definition lies directly in this storage are indexed. The key is the
  // definition's address, which is also what a page's owner field is matched against.
  if (!table || table->IsTemplate() || table->ClassObject()->Parent() != this) return;
  const GdfItemAddress header = table->ClassObject()->OwnAddress();
  // A second opening of the same table replaces the entry, so a header address occurs once and the
  // latest instance wins.
  for (auto& e : tableIndex_)
    if (e.Header == header) {
      e.Table = table;
      e.Object = table;
      return;
    }
  tableIndex_.push_back({header, table, table});
}

TGdfTable* TGdfStorage::OpenedTableByAddress(const GdfItemAddress& headerAddress) const {
  if (headerAddress.IsNil()) return nullptr;
  for (const auto& e : tableIndex_)
    if (e.Header == headerAddress) return e.Table;
  // With no opened table registered, the storage's own child is returned. That can be a template,
  // so callers test IsTemplate before using a provider.
  for (int i = 0; i < ObjectsCount(); ++i)
    if (auto* t = dynamic_cast<TGdfTable*>(PeekChild(i)); t && t->OwnAddress() == headerAddress)
      return static_cast<TGdfTable*>(Child(i));
  return nullptr;
}

TGdfTable* TGdfStorage::OpenedObjectByName(const std::string& dottedName) {
  auto* t = dynamic_cast<TGdfTable*>(FindByPath(dottedName));
  if (!t || t->Parent() != this) return nullptr;
  // A registered opened table is reused; a template or no match leads to opening a new one.
  TGdfTable* registered = OpenedTableByAddress(t->OwnAddress());
  if (registered && !registered->IsTemplate()) return registered;
  return static_cast<TGdfTable*>(OpenObject(t->ObjectName()));
}

TGdfTable* TGdfStorage::OpenedTableOfItem(const GdfItemAddress& address) {
  if (address.IsNil() || !reader_) return nullptr;
  TPageReaderLock lock(reader_);
  const std::uint8_t* page = reader_->GetPage(address.Page, kLoad);
  if (!page) return nullptr;
  // A page names the header of the list that owns it, which leads from a record address to its
  // table without searching the tables' contents.
  return OpenedTableByAddress(GdfItemAddress::Load(page + kListOwner));
}

TGdfItemClass* TGdfStorage::ItemClassAt(const GdfItemAddress& address) {
  TGdfTable* t = OpenedTableOfItem(address);
  if (!t) return nullptr;
  // This moves the provider of the opened table to the address, so a caller that relies on that
  // table's current record must set it again afterwards.
  if (!t->IsTemplate() && t->Provider()) {
    t->Provider()->SetAddress(address);
    return t->Provider()->ItemClass;
  }
  TPageReaderLock lock(reader_);
  const GdfItem* item = t->ItemAt(address);
  // The class address lies at offset 3 inside the record header, so an item shorter than the
  // header is refused before it is read.
  if (!item || ItemLength(item) < kRecordHeader) return nullptr;
  return t->ResolveClass(GdfItemAddress::Load(item + 3));
}

TGdfItemClass* TGdfStorage::ItemClassOfObjectID(const std::string& id) {
  GdfItemAddress at;
  return LookupObjectID(id, at) ? ItemClassAt(at) : nullptr;
}

void TGdfStorage::CacheTable(TGdfTable* table) {
  if (!table) return;
  // Ownership leaves the storage's opened objects here. If the storage does not own the table,
  // nothing is cached; otherwise owned keeps the pointer valid for the calls below.
  std::unique_ptr<TGdfPersistentObject> owned = ExtractOpened(table);
  if (!owned) return;
  table->Cancel();
  const std::string name = table->ObjectName();
  std::unique_ptr<TGdfPersistentObject> replaced;
  // tableCache_ is kept sorted by name under this same comparison; both the search and the
  // insertion point depend on it. A name occurs once, and a newer table displaces the older.
  auto it = std::lower_bound(tableCache_.begin(), tableCache_.end(), name, [](const auto& e, const std::string& n) {
    return text::AsciiCompareText(e.Name, n) < 0;
  });
  if (it != tableCache_.end() && text::AsciiCompareText(it->Name, name) == 0) {
    replaced = std::move(it->Table);
    it->Table = std::move(owned);
  } else {
    tableCache_.insert(it, TCachedTable{name, std::move(owned)});
  }
  // freed here, after the cache is consistent again
}

void TGdfStorage::RebuildIndex(TGdfPersistentObject* obj) {
  auto* index = dynamic_cast<TGdfIndex*>(obj);
  if (!index) return;
  if (!index->IsTemplate()) {
    index->Rebuild(true);
    return;
  }
  // A template has no entries to rebuild, so its table is opened privately, the index made from
  // this definition is rebuilt there, and the table is freed on return.
  auto* table = dynamic_cast<TGdfTable*>(index->Parent());
  if (!table || table->Parent() != this) return;
  std::unique_ptr<TGdfPersistentObject> opened = ExtractOpened(OpenObject(table->ObjectName()));
  auto* t = static_cast<TGdfTable*>(opened.get());
  for (int i = 0; i < t->IndexCount(); ++i)
    if (t->GetIndex(i)->ClassObject() == index) t->GetIndex(i)->Rebuild(true);
}

namespace {
// With an address, the key has two fields, identity and 6-byte reference, as the index stores
// them. Without one it holds the identity alone and serves for searching. The values are raw
// pointers into id and addr, which both live until MakeKey returns.
std::string IdKey(TGdfIndex* ix, const std::string& id, const GdfItemAddress* address) {
  std::string addr(6, '\0');
  if (address) address->Store(addr.data());
  std::vector<std::pair<const std::uint8_t*, int>> values = {
      {reinterpret_cast<const std::uint8_t*>(id.data()), static_cast<int>(id.size())}};
  if (address) values.emplace_back(reinterpret_cast<const std::uint8_t*>(addr.data()), 6);
  return ix->MakeKey(values);
}
const GdfItem* AsItem(const std::string& s) { return reinterpret_cast<const GdfItem*>(s.data()); }
bool ZeroID(const std::string& id) { return id.find_first_not_of('\0') == std::string::npos; }
}  // namespace

bool TGdfStorage::LookupObjectID(const std::string& id, GdfItemAddress& address) {
  // Set first, so that every return of false leaves a nil address behind.
  address = NilItemAddress;
  if (!idIndex_ || id.size() != 8 || ZeroID(id)) return false;
  const auto* b = reinterpret_cast<const std::uint8_t*>(id.data());
  // The low four bits pick one of 16 slots: a value of 35 gives slot 3. Identities that share a
  // slot overwrite each other, hence the comparison of the full identity below.
  TIdCacheEntry& slot = idCache_[GetU32(b + 4) & 15];
  // Registering and unregistering both raise this count, so a single change outdates all slots at
  // once without visiting them.
  const std::int32_t updates = idIndex_->Hdr()->UpdateCount();
  if (slot.ID == id && slot.UpdateCount == updates) {
    ++idCacheHits_;
    address = slot.Address;
    return true;
  }
  TPageReaderLock lock(reader_);
  const std::string key = IdKey(idIndex_, id, nullptr);
  GdfItemAddress at;
  if (!idIndex_->FindKey(AsItem(key), at)) return false;
  const GdfItem* e = idIndex_->ItemAt(at);
  const std::uint8_t* p = nullptr;
  int n = 0;
  Assert(e && CheckedPackedField(e + kEntryKey, ItemLength(e) - kEntryKey, 1, p, n) && n == 6,
         "identity entry without a 6-byte reference");
  address = GdfItemAddress::Load(p);
  slot = {id, updates, address};
  return true;
}

bool TGdfStorage::RegisterObjectID(const std::string& id, const GdfItemAddress& address) {
  // Without an identity index there is nothing to maintain, and that counts as success.
  if (!idIndex_) return true;
  TPageReaderLock lock(reader_);
  const std::string key = IdKey(idIndex_, id, &address);
  GdfItemAddress at;
  // A refused insertion returns before the count is raised, so cached answers stay valid.
  if (!idIndex_->InsertKey(AsItem(key), at)) return false;
  idIndex_->Hdr()->SetUpdateCount(idIndex_->Hdr()->UpdateCount() + 1);
  return true;
}

bool TGdfStorage::UnregisterObjectID(const std::string& id) {
  if (!idIndex_) return true;
  TPageReaderLock lock(reader_);
  const std::string key = IdKey(idIndex_, id, nullptr);
  GdfItemAddress at;
  if (!idIndex_->FindKey(AsItem(key), at)) return false;
  idIndex_->DeleteAt(at);
  idIndex_->Hdr()->SetUpdateCount(idIndex_->Hdr()->UpdateCount() + 1);
  return true;
}

// Walks all entries and returns how many lead to no record with their identity, whether or not
// they are then removed.
int TGdfStorage::VerifyIdIndex(bool removeDangling) {
  if (!idIndex_) return 0;
  TPageReaderLock lock(reader_);
  std::vector<std::string> dangling;
  GdfItemAddress at;
  for (const GdfItem* e = idIndex_->FirstItem(at); e; e = idIndex_->NextItem(at)) {
    const std::uint8_t *idp, *refp;
    int idn, refn;
    const std::size_t len = ItemLength(e) - kEntryKey;
    // An entry that does not decode, or whose reference is not 6 bytes long, is passed over and
    // not counted.
    if (!CheckedPackedField(e + kEntryKey, len, 0, idp, idn) || !CheckedPackedField(e + kEntryKey, len, 1, refp, refn) ||
        refn != 6) {
      continue;
    }
    const std::string id(reinterpret_cast<const char*>(idp), static_cast<std::size_t>(idn));
    const GdfItemAddress rec = GdfItemAddress::Load(refp);
    // The table whose page holds the record, by the page's owner field.
    bool ok = false;
    const std::uint8_t* page = rec.IsNil() ? nullptr : reader_->GetPage(rec.Page, kLoad);
    if (page) {
      const GdfItemAddress owner = GdfItemAddress::Load(page + kListOwner);
      for (int i = 0; i < ObjectsCount() && !ok; ++i) {
        auto* t = dynamic_cast<TGdfTable*>(PeekChild(i));
        if (!t || !(t->OwnAddress() == owner)) continue;
        t = static_cast<TGdfTable*>(Child(i));
        if (!t->BaseStructure()) continue;
        const GdfItem* r = t->ItemAt(rec);
        // The record must also carry the entry's identity. If its slot now holds a different
        // record, the address still resolves, but the entry is dangling.
        TGdfItemClass* cls = r ? t->ResolveClass(GdfItemAddress::Load(r + 3)) : nullptr;
        TGdfObjectIDField* f = cls ? cls->ThisIDField() : nullptr;
        const std::uint8_t* p;
        int n;
        ok = f && CheckedPackedField(r + kRecordHeader, ItemLength(r) - kRecordHeader, f->FieldIndex(), p, n) &&
             std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) == id;
      }
    }
    if (!ok) dangling.push_back(id);
  }
  // Deletion waits until the walk is over, since it would change the index under the position in
  // at.
  if (removeDangling)
    for (const std::string& id : dangling) UnregisterObjectID(id);
  return static_cast<int>(dangling.size());
}
