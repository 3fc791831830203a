#include "database/schema/storage.h"

#include <algorithm>
#include <cstring>

#include "database/store/byte_order.h"
#include "database/store/file_format.h"
#include "database/store/gdf_exception.h"
#include "database/table/item_class.h"
#include "database/table/table.h"
#include "database/schema/btree_list.h"
#include "database/store/packed_record.h"
#include "database/schema/page_list.h"
#include "database/schema/persistent_factory.h"
#include "platform/component/class_builder.h"
#include "platform/text.h"

using namespace database;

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
  bool ReadItem(const GdfItemAddress& address, std::uint8_t* dest, std::size_t size) override {
    TGdfDataListBase* list = List();
    TPageReaderLock lock(list->PageReader());
    const GdfItem* item = list->RawItem(address);
    if (!item || ItemLength(item) > size) return false;
    std::memcpy(dest, item, ItemLength(item));
    return true;
  }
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
    std::memcpy(stored + 2, item + 2, ItemLength(item) - 2u);
    return a;
  }
  void DeleteItem(const GdfItemAddress& address) override { List()->DeleteItem(address); }

private:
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

TGdfStorage::~TGdfStorage() {
  {
    auto cache = std::move(tableCache_);
    tableCache_.clear();
  }
  blobTable_.reset();
  idIndex_.reset();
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
  }
}

void TGdfStorage::CloseObject(TGdfPersistentObject* obj) {
  if (!obj || obj->IsTemplate()) return;
  std::erase_if(tableIndex_, [obj](const auto& e) { return e.second == obj; });
  for (auto& o : opened_) {
    if (o.get() == obj) {
      (void)o.release();  // it is on its way out already
      std::erase_if(opened_, [](const auto& p) { return p == nullptr; });
      return;
    }
  }
}

void TGdfStorage::AddOpened(std::unique_ptr<TGdfPersistentObject> obj) { opened_.push_back(std::move(obj)); }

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

bool TGdfStorage::Forget(TGdfPersistentObject* obj) {
  std::unique_ptr<TGdfPersistentObject> out = ExtractOpened(obj);
  if (!out) {
    for (auto it = tableCache_.begin(); it != tableCache_.end(); ++it) {
      if (it->second.get() != obj) continue;
      out = std::move(it->second);
      tableCache_.erase(it);
      break;
    }
  }
  return out != nullptr;  // freed here
}

void TGdfStorage::ForgetTemplate(TGdfPersistentObject* tmpl) {
  std::vector<TGdfPersistentObject*> victims;
  for (auto& o : opened_)
    if (o->ClassObject() == tmpl) victims.push_back(o.get());
  for (auto* v : victims) Forget(v);
}

TGdfDataListBase* TGdfStorage::FreeList() const {
  return dynamic_cast<TGdfDataListBase*>(ChildByName("$FREE_LIST"));
}

IGdfFreeList* TGdfStorage::OpenFreeList() {
  TGdfDataListBase* list = FreeList();
  if (!list || !reader_ || reader_->ReadOnly()) return nullptr;
  if (!freeListAdapter_) freeListAdapter_ = std::make_unique<TFreeListAdapter>(this);
  return freeListAdapter_.get();
}

void TGdfStorage::CloseFreeList(IGdfFreeList*) {}

void TGdfStorage::FetchHeaderItem(const GdfItemAddress& address, std::string& bytes) {
  bytes.clear();
  TPageReaderLock lock(reader_);
  const GdfItem* item = ItemAt(address);
  if (item) bytes.assign(reinterpret_cast<const char*>(item), ItemLength(item));
}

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

void TGdfStorage::TouchSchema() {
  if (reader_) Hdr()->SetSchemaTAN(reader_->GetStamp());
}

void TGdfStorage::StoreSchemaChanges() {
  if (ReadOnly() || ddlDepth_ > 0) return;
  const bool dataOnly = reader_->GetStamp() != Hdr()->SchemaTAN();
  if (spare_) spare_->StoreChanges(dataOnly);
  StoreChanges(dataOnly);
}

bool TGdfStorage::HasDirtyHeaders() {
  std::vector<TGdfPersistentObject*> stack{this};
  if (spare_) stack.push_back(spare_);
  while (!stack.empty()) {
    TGdfPersistentObject* o = stack.back();
    stack.pop_back();
    if (o->Header()->Dirty) return true;
    for (int i = 0; i < o->ObjectsCount(); ++i) stack.push_back(o->Child(i));
  }
  return false;
}

void TGdfStorage::Open(TGdfPageReader* reader) {
  SetPageReader(reader);
  const std::uint32_t root = reader->RootPage();
  // A file whose first transaction never committed has no root page yet.
  const bool empty = reader->IsEmpty() || reader->GetPage(root, kLoad) == nullptr;
  if (!empty) {
    Header()->OwnAddress = {root, 0};
    LoadHeader();
    Header()->Dirty = false;
    EnsureSpare();
    LoadSchema();
    if (TGdfDataListBase* fl = FreeList()) fl->SystemList = true;
    return;
  }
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
  definitions_.clear();
  CreateBuiltIns();
  DefineObject("TGdfServerUpdateList", "$UPDATE_LIST", true);
  auto* freeList = static_cast<TGdfDataListBase*>(DefineObject("TGdfDataListBase", "$FREE_LIST", true));
  freeList->SystemList = true;
  // Its first page exists from the start, so that the stored header never
  // misses the head of the chain the filer fills while pages are written.
  GdfItemAddress scratch;
  freeList->AllocateItem(2, scratch);
  freeList->DeleteItem(scratch);
  TouchSchema();
  StoreSchemaChanges();
}

void TGdfStorage::ResetSchema() {
  {
    auto cache = std::move(tableCache_);
    tableCache_.clear();
  }
  if (!opened_.empty()) throw EGdfException("Struktur kann nicht neu eingelesen werden", kCodeOrdinary);
  blobTable_.reset();
  idIndex_.reset();
  definitions_.clear();
  while (ObjectsCount() > 0) RemoveChild(Child(ObjectsCount() - 1), true);
  generatedIndex_.Clear();
  generated_.clear();
}

void TGdfStorage::LoadSchema() {
  ++schemaLoads_;
  ResetSchema();
  TPageReaderLock lock(reader_);
  std::vector<std::unique_ptr<TGdfPersistentObject>> loaded;
  const GdfItemAddress spareAddress = Hdr()->SpareAddress();
  GdfItemAddress at;
  std::string bytes;
  for (GdfItem* item = FirstItem(at); item; item = NextItem(at)) {
    if (at == OwnAddress() || at == spareAddress) continue;
    bytes.assign(reinterpret_cast<const char*>(item), ItemLength(item));
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::string className;
    const std::uint8_t* level0;
    int n;
    if (bytes.size() > static_cast<std::size_t>(kRecordItemHeader) &&
        CheckedPackedField(b + kRecordItemHeader, bytes.size() - kRecordItemHeader, 0, level0, n)) {
      THeaderLevelReader r(level0, n);
      r.Address(NilItemAddress);
      r.Int32(0);
      r.Text();
      className = r.Text();
    }
    std::unique_ptr<TGdfPersistentObject> obj = PersistentObjectFactory().CreatePersistent(className);
    if (!obj) throw EGdfException("Cannot create %s", kCodeOrdinary, className.c_str());
    obj->SetStorage(this);
    obj->SetPageReader(reader_);
    obj->Header()->OwnAddress = at;
    obj->Header()->ReadFrom(b, bytes.size());
    loaded.push_back(std::move(obj));
  }
  std::stable_sort(loaded.begin(), loaded.end(), [](const auto& x, const auto& y) {
    const GdfItemAddress& a = x->Header()->ParentAddress();
    const GdfItemAddress& c = y->Header()->ParentAddress();
    if (a.Page != c.Page) return a.Page < c.Page;
    if (a.Slot != c.Slot) return a.Slot < c.Slot;
    return x->Header()->ParentIndex() < y->Header()->ParentIndex();
  });
  std::vector<TGdfPersistentObject*> pending;
  for (auto& o : loaded) pending.push_back(o.release());
  // pending now owns the objects until they are linked.
  LinkTree(this, pending);
  for (TGdfPersistentObject* orphan : pending) {
    std::unique_ptr<TGdfPersistentObject> owned(orphan);
    if (!ReadOnly()) DeleteItem(orphan->OwnAddress());
  }
  OpenBuiltIns();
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
  ExecuteDDL("Parent TBlobClassNode;create TGdfItemClass TBlobClass (TGdfIntegerField BlobSize;\r\n)");
  auto* blob = static_cast<TGdfTable*>(DefineObject("TGdfTable", "$BLOB", false));
  blob->Hdr()->SetBaseStructureName("TBlobClassNode");
  blob->Hdr()->SetReuseSlots(true);
  CloseDefinitions(nullptr);
  if (TGdfIndex* ix = blob->CreateIndex("IDX_POSITION", "BlobID, Position", true, nullptr, true, "TBlobClassNode"))
    ix->Hdr()->SetBalance(80);
  TouchSchema();
  StoreSchemaChanges();
  OpenBuiltIns();
}

void TGdfStorage::OpenBuiltIns() {
  blobTable_.reset();
  idIndex_.reset();
  for (auto& e : idCache_) e = TIdCacheEntry{};
  if (auto* id = dynamic_cast<TGdfIndex*>(ChildByName("$ID"))) {
    std::unique_ptr<TGdfPersistentObject> opened = ExtractOpened(OpenObject(id->ObjectName()));
    idIndex_.reset(static_cast<TGdfIndex*>(opened.release()));
    // A process that made identities faster than its clock ran ahead of it:
    // new identities here must still sort after every stored one.
    if (!ReadOnly()) {
      TPageReaderLock lock(reader_);
      GdfItemAddress last;
      const std::uint8_t* p;
      int n;
      if (const GdfItem* e = idIndex_->LastItem(last);
          e && CheckedPackedField(e + kEntryKey, ItemLength(e) - kEntryKey, 0, p, n) && n == 8) {
        GdfObjectID top;
        std::memcpy(top.data(), p, 8);
        PersistentObjectFactory().RaiseLastID(top);
      }
    }
  }
  if (auto* blob = dynamic_cast<TGdfTable*>(ChildByName("$BLOB"))) {
    std::unique_ptr<TGdfPersistentObject> opened = ExtractOpened(OpenObject(blob->ObjectName()));
    blobTable_.reset(static_cast<TGdfTable*>(opened.release()));
  }
}

void TGdfStorage::LinkTree(TGdfPersistentObject* obj, std::vector<TGdfPersistentObject*>& pending) {
  std::vector<TGdfPersistentObject*> mine;
  const GdfItemAddress own = obj->OwnAddress();
  for (auto& p : pending) {
    if (p && p->Header()->ParentAddress() == own) {
      mine.push_back(p);
      p = nullptr;
    }
  }
  std::erase(pending, nullptr);
  for (TGdfPersistentObject* c : mine) {
    Adopt(std::unique_ptr<TGdfPersistentObject>(c), obj);
    if (c->IsSchemaObject()) LinkTree(c, pending);
  }
  for (TGdfPersistentObject* c : mine)
    if (!c->IsSchemaObject()) LinkTree(c, pending);
  if (obj != this) {
    obj->Loaded();
    obj->Header()->Dirty = false;
  } else {
    TGdfDataList::Loaded();
  }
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
    }
  }
  SetPageReader(nullptr);
}

TGdfPersistentObject* TGdfStorage::CurrentDefinition() const {
  return definitions_.empty() ? const_cast<TGdfStorage*>(this) : definitions_.back();
}

TGdfPersistentObject* TGdfStorage::DefineObject(const std::string& className, const std::string& name,
                                                bool closeNow) {
  TGdfPersistentObject* parent = CurrentDefinition();
  if (parent->ChildByName(name))
    throw EGdfException(name + " existiert bereits in " + parent->ObjectName(), kCodeOrdinary);
  std::unique_ptr<TGdfPersistentObject> obj = PersistentObjectFactory().CreatePersistent(className);
  if (!obj) throw EGdfException("Class: " + className + " kann nicht generiert werden", kCodeOrdinary);
  obj->SetStorage(this);
  obj->SetPageReader(reader_);
  obj->Header()->OwnAddress = NilItemAddress;
  obj->LoadHeader();
  obj->Header()->SetObjectName(name);
  TGdfPersistentObject* raw = Adopt(std::move(obj), parent);
  if (auto* cls = dynamic_cast<TGdfItemClass*>(raw)) {
    if (parent == this) {
      cls->BuildStructure(0);
    } else if (auto* pc = dynamic_cast<TGdfItemClass*>(parent)) {
      TGdfItemClass* root = pc;
      while (auto* up = dynamic_cast<TGdfItemClass*>(root->Parent())) root = up;
      root->BuildStructure(0);
    }
  }
  raw->StoreHeader();
  definitions_.push_back(raw);
  if (closeNow) CloseDefinition();
  return raw;
}

void TGdfStorage::CloseDefinition() {
  if (definitions_.empty()) return;
  TGdfPersistentObject* obj = definitions_.back();
  definitions_.pop_back();
  TouchSchema();
  if (definitions_.empty()) StoreSchemaChanges();
  obj->Loaded();
}

void TGdfStorage::CloseDefinitions(TGdfPersistentObject* upTo) {
  while (!definitions_.empty()) {
    TGdfPersistentObject* top = definitions_.back();
    CloseDefinition();
    if (top == upTo) break;
  }
}

void TGdfStorage::SetDefinitionParent(TGdfPersistentObject* obj) {
  CloseDefinitions(nullptr);
  if (obj) definitions_.push_back(obj->ClassObject());
}

TGdfItemClass* TGdfStorage::ItemClassByPath(const std::string& path) {
  const std::size_t dot = path.find('.');
  auto* first = dynamic_cast<TGdfItemClass*>(ChildByName(path.substr(0, dot)));
  if (!first || dot == std::string::npos) return first;
  return first->ClassByName(path.substr(dot + 1));
}

TGdfPersistentObject* TGdfStorage::OpenObject(const std::string& dottedName, TGdfPersistentObject* parent) {
  if (!parent) parent = this;
  TGdfPersistentObject* at = this;
  std::size_t pos = 0;
  while (true) {
    const std::size_t dot = dottedName.find('.', pos);
    const std::string step = dottedName.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    TGdfPersistentObject* next = at->ChildByName(step);
    if (!next)
      if (auto* cls = dynamic_cast<TGdfItemClass*>(at)) next = cls->ClassByName(step);
    if (!next) throw EGdfException("Objekt: " + dottedName + " existiert nicht.", kCodeOrdinary);
    at = next;
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  // A table kept in the cache is handed out again instead of a new copy.
  if (parent == this && at->Parent() == this && dynamic_cast<TGdfTable*>(at)) {
    for (auto it = tableCache_.begin(); it != tableCache_.end(); ++it) {
      if (it->second->ClassObject() != at) continue;
      std::unique_ptr<TGdfTable> t = std::move(it->second);
      tableCache_.erase(it);
      TGdfTable* raw = t.get();
      opened_.push_back(std::move(t));
      return raw;
    }
  }
  return at->Instantiate(parent, this, reader_);
}

void TGdfStorage::RegisterTable(TGdfTable* table) {
  if (!table || table->IsTemplate() || table->ClassObject()->Parent() != this) return;
  const GdfItemAddress header = table->ClassObject()->OwnAddress();
  for (auto& e : tableIndex_)
    if (e.first == header) {
      e.second = table;
      return;
    }
  tableIndex_.emplace_back(header, table);
}

TGdfTable* TGdfStorage::OpenedTableByAddress(const GdfItemAddress& headerAddress) const {
  if (headerAddress.IsNil()) return nullptr;
  for (const auto& e : tableIndex_)
    if (e.first == headerAddress) return e.second;
  for (int i = 0; i < ObjectsCount(); ++i)
    if (auto* t = dynamic_cast<TGdfTable*>(Child(i)); t && t->OwnAddress() == headerAddress) return t;
  return nullptr;
}

TGdfTable* TGdfStorage::OpenedObjectByName(const std::string& dottedName) {
  auto* t = dynamic_cast<TGdfTable*>(FindByPath(dottedName));
  if (!t || t->Parent() != this) return nullptr;
  TGdfTable* registered = OpenedTableByAddress(t->OwnAddress());
  if (registered && !registered->IsTemplate()) return registered;
  return static_cast<TGdfTable*>(OpenObject(t->ObjectName()));
}

TGdfTable* TGdfStorage::OpenedTableOfItem(const GdfItemAddress& address) {
  if (address.IsNil() || !reader_) return nullptr;
  TPageReaderLock lock(reader_);
  const std::uint8_t* page = reader_->GetPage(address.Page, kLoad);
  if (!page) return nullptr;
  return OpenedTableByAddress(GdfItemAddress::Load(page + kListOwner));
}

TGdfItemClass* TGdfStorage::ItemClassAt(const GdfItemAddress& address) {
  TGdfTable* t = OpenedTableOfItem(address);
  if (!t) return nullptr;
  if (!t->IsTemplate() && t->Provider()) {
    t->Provider()->SetAddress(address);
    return t->Provider()->ItemClass;
  }
  TPageReaderLock lock(reader_);
  const GdfItem* item = t->ItemAt(address);
  if (!item || ItemLength(item) < kRecordHeader) return nullptr;
  return t->ResolveClass(GdfItemAddress::Load(item + 3));
}

TGdfItemClass* TGdfStorage::ItemClassOfObjectID(const std::string& id) {
  GdfItemAddress at;
  return LookupObjectID(id, at) ? ItemClassAt(at) : nullptr;
}

void TGdfStorage::CacheTable(TGdfTable* table) {
  if (!table) return;
  std::unique_ptr<TGdfPersistentObject> owned = ExtractOpened(table);
  if (!owned) return;
  owned.release();
  std::unique_ptr<TGdfTable> t(table);
  t->Cancel();
  const std::string name = t->ObjectName();
  std::unique_ptr<TGdfTable> replaced;
  auto it = std::lower_bound(tableCache_.begin(), tableCache_.end(), name, [](const auto& e, const std::string& n) {
    return text::AsciiCompareText(e.first, n) < 0;
  });
  if (it != tableCache_.end() && text::AsciiCompareText(it->first, name) == 0) {
    replaced = std::move(it->second);
    it->second = std::move(t);
  } else {
    tableCache_.emplace(it, name, std::move(t));
  }
  // freed here, after the cache is consistent again
}

const TClassInfo* TGdfStorage::GeneratedClass(const std::string& name) const {
  auto* g = static_cast<TNewClassGenerator*>(generatedIndex_.GetData(name));
  return g ? &g->GetClass() : nullptr;
}

void TGdfStorage::RegisterGeneratedClass(std::unique_ptr<TNewClassGenerator> generator) {
  generatedIndex_.SetData(generator->Name(), generator.get());
  generated_.push_back(std::move(generator));
}

const TClassInfo& TGdfStorage::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGdfStorage>("TGdfStorage", &TGdfDataList::StaticClass()).Build();
  return info;
}

void TGdfStorage::RebuildIndex(TGdfPersistentObject* obj) {
  auto* index = dynamic_cast<TGdfIndex*>(obj);
  if (!index) return;
  if (!index->IsTemplate()) {
    index->Rebuild(true);
    return;
  }
  auto* table = dynamic_cast<TGdfTable*>(index->Parent());
  if (!table || table->Parent() != this) return;
  std::unique_ptr<TGdfPersistentObject> opened = ExtractOpened(OpenObject(table->ObjectName()));
  auto* t = static_cast<TGdfTable*>(opened.get());
  for (int i = 0; i < t->IndexCount(); ++i)
    if (t->GetIndex(i)->ClassObject() == index) t->GetIndex(i)->Rebuild(true);
}

namespace {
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
  address = NilItemAddress;
  if (!idIndex_ || id.size() != 8 || ZeroID(id)) return false;
  const auto* b = reinterpret_cast<const std::uint8_t*>(id.data());
  TIdCacheEntry& slot = idCache_[GetU32(b + 4) & 15];
  const std::int32_t updates = idIndex_->Hdr()->UpdateCount();
  if (slot.ID == id && slot.UpdateCount == updates) {
    ++idCacheHits_;
    address = slot.Address;
    return true;
  }
  TPageReaderLock lock(reader_);
  const std::string key = IdKey(idIndex_.get(), id, nullptr);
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
  if (!idIndex_) return true;
  TPageReaderLock lock(reader_);
  const std::string key = IdKey(idIndex_.get(), id, &address);
  GdfItemAddress at;
  if (!idIndex_->InsertKey(AsItem(key), at)) return false;
  idIndex_->Hdr()->SetUpdateCount(idIndex_->Hdr()->UpdateCount() + 1);
  return true;
}

bool TGdfStorage::UnregisterObjectID(const std::string& id) {
  if (!idIndex_) return true;
  TPageReaderLock lock(reader_);
  const std::string key = IdKey(idIndex_.get(), id, nullptr);
  GdfItemAddress at;
  if (!idIndex_->FindKey(AsItem(key), at)) return false;
  idIndex_->DeleteAt(at);
  idIndex_->Hdr()->SetUpdateCount(idIndex_->Hdr()->UpdateCount() + 1);
  return true;
}

int TGdfStorage::VerifyIdIndex(bool removeDangling) {
  if (!idIndex_) return 0;
  TPageReaderLock lock(reader_);
  std::vector<std::string> dangling;
  GdfItemAddress at;
  for (const GdfItem* e = idIndex_->FirstItem(at); e; e = idIndex_->NextItem(at)) {
    const std::uint8_t *idp, *refp;
    int idn, refn;
    const std::size_t len = ItemLength(e) - kEntryKey;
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
        auto* t = dynamic_cast<TGdfTable*>(Child(i));
        if (!t || !(t->OwnAddress() == owner) || !t->BaseStructure()) continue;
        const GdfItem* r = t->ItemAt(rec);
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
  if (removeDangling)
    for (const std::string& id : dangling) UnregisterObjectID(id);
  return static_cast<int>(dangling.size());
}
