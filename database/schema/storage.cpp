#include "database/schema/storage.h"

#include <algorithm>
#include <cstring>

#include "database/schema/page_list.h"
#include "database/schema/persistent_factory.h"
#include "database/store/byte_order.h"
#include "database/store/file_format.h"
#include "database/store/gdf_exception.h"
#include "database/store/packed_record.h"
#include "platform/component/class_builder.h"
#include "platform/text.h"

namespace {

// The parent address of an object as one sortable key.
std::uint64_t ParentKey(const TGdfPersistentObject* o) {
  const GdfItemAddress& a = o->Header()->ParentAddress();
  return (static_cast<std::uint64_t>(a.Page) << 16) | a.Slot;
}

std::uint64_t OwnKey(const TGdfPersistentObject* o) {
  const GdfItemAddress a = o->OwnAddress();
  return (static_cast<std::uint64_t>(a.Page) << 16) | a.Slot;
}

}  // namespace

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
  }
}

void TGdfStorage::CloseObject(TGdfPersistentObject* obj) {
  if (!obj || obj->IsTemplate()) return;
  std::erase_if(tableIndex_, [obj](const TTableEntry& e) { return e.Object == obj; });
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
      if (it->Table.get() != obj) continue;
      out = std::move(it->Table);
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
  if (database::IGdfStorageHooks* hooks = Hooks()) hooks->CreateBuiltIns(*this);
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
  DropBuiltIns();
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
  std::vector<std::uint64_t> parentKeys;
  parentKeys.reserve(pending.size());
  for (const TGdfPersistentObject* o : pending) parentKeys.push_back(ParentKey(o));
  LinkTree(this, pending, parentKeys);
  std::erase(pending, nullptr);
  for (TGdfPersistentObject* orphan : pending) {
    std::unique_ptr<TGdfPersistentObject> owned(orphan);
    if (!ReadOnly()) DeleteItem(orphan->OwnAddress());
  }
  if (database::IGdfStorageHooks* hooks = Hooks()) hooks->OpenBuiltIns(*this);
}

database::IGdfStorageHooks* TGdfStorage::Hooks() { return PersistentObjectFactory().StorageHooks(); }

void TGdfStorage::DropBuiltIns() {
  blobTable_ = nullptr;
  blobTableObject_.reset();
  idIndex_ = nullptr;
  idIndexObject_.reset();
}

void TGdfStorage::ExecuteDDL(const std::string& text) {
  database::IGdfStorageHooks* hooks = Hooks();
  if (!hooks) throw EGdfException("The definition language needs the table layer", kCodeOrdinary);
  definitions_.clear();
  ++ddlDepth_;
  try {
    std::string rest = text;
    while (hooks->RunNextStatement(*this, rest)) {
    }
  } catch (...) {
    // The failing statement's definitions are finished (Loaded runs), so
    // that no half-defined object stays behind.
    try {
      CloseDefinitions(nullptr);
    } catch (...) {
    }
    --ddlDepth_;
    definitions_.clear();
    throw;
  }
  TouchSchema();
  --ddlDepth_;
  definitions_.clear();
  StoreSchemaChanges();
}

void TGdfStorage::LinkTree(TGdfPersistentObject* obj, std::vector<TGdfPersistentObject*>& pending,
                           const std::vector<std::uint64_t>& parentKeys) {
  // pending is sorted by parent address: an object's children are one run
  // (found by halving, so a large schema links in n log n, not n squared).
  std::vector<TGdfPersistentObject*> mine;
  const auto [lo, hi] = std::equal_range(parentKeys.begin(), parentKeys.end(), OwnKey(obj));
  for (auto i = static_cast<std::size_t>(lo - parentKeys.begin()); i < static_cast<std::size_t>(hi - parentKeys.begin());
       ++i) {
    if (pending[i]) {
      mine.push_back(pending[i]);
      pending[i] = nullptr;
    }
  }
  for (TGdfPersistentObject* c : mine) {
    Adopt(std::unique_ptr<TGdfPersistentObject>(c), obj);
    if (c->IsSchemaObject()) LinkTree(c, pending, parentKeys);
  }
  for (TGdfPersistentObject* c : mine)
    if (!c->IsSchemaObject()) LinkTree(c, pending, parentKeys);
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
  raw->Defined();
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

TGdfPersistentObject* TGdfStorage::OpenObject(const std::string& dottedName, TGdfPersistentObject* parent) {
  if (!parent) parent = this;
  TGdfPersistentObject* at = this;
  std::size_t pos = 0;
  while (true) {
    const std::size_t dot = dottedName.find('.', pos);
    const std::string step = dottedName.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    TGdfPersistentObject* next = at->ChildByName(step);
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
      std::unique_ptr<TGdfPersistentObject> t = std::move(it->Table);
      tableCache_.erase(it);
      TGdfPersistentObject* raw = t.get();
      opened_.push_back(std::move(t));
      return raw;
    }
  }
  return at->Instantiate(parent, this, reader_);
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

