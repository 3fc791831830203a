/*
 * Implements the record cursor of a table on top of a chained data list, plus the writing, logging
 * and replaying of its records. ListState drives it: 1 is browsing, 2 an edit, 3 an insert. Insert
 * and Edit load the fields, and Post packs them into a record image, stores it and returns to
 * browsing. Event listeners run around these steps and keep record identities in line with the
 * storage. When the storage has an update list, Post and DeleteCurrent also make log entries, and
 * ApplyUpdate replays such entries on a table.
 */
#include "database/table/table.h"

#include <algorithm>
#include <cstring>

#include "database/schema/persistent_factory.h"
#include "database/schema/schema_headers.h"
#include "database/schema/storage.h"
#include "database/store/byte_order.h"
#include "database/store/gdf_exception.h"
#include "database/store/packed_record.h"
#include "database/table/field_types.h"
#include "database/table/update_list.h"
#include "platform/component/class_builder.h"
#include "platform/exception.h"
#include "platform/text.h"

using namespace database;

// ---- TGdfTable ----

namespace {
// Set while Post writes, so that fetching the new record does not cancel.
struct TPostingFlag {
  // The destructor clears the flag on exceptions too, so a failed post cannot leave FetchItem
  // believing that a post is still running. It sets false instead of restoring the former value,
  // so two of these must not be nested on one flag.
  explicit TPostingFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~TPostingFlag() { flag_ = false; }
  bool& flag_;
};
}  // namespace

// A table made for a class object gets its own provider, which is the cursor. Without one, no
// provider is created here, and the cursor methods return early while provider_ is null.
TGdfTable::TGdfTable(TGdfPersistentObject* classObject) : TGdfDataList(classObject) {
  if (classObject) {
    ownProvider_ = std::make_unique<TGdfItemProvider>(this, 0, kRecordHeader);
    SetProvider(ownProvider_.get());
  }
}

TGdfTable::~TGdfTable() {
  // Indexes and the item class hold ties to this table and its provider, so both are detached
  // before the members are destroyed.
  for (TGdfIndex* i : indexes_) i->Unbind();
  if (ownStructure_) baseStructure_->BindProvider(nullptr);
}

// Connects the table to its item classes, then to the identity listener, then to its child
// indexes. A template borrows the class tree of the storage; an opened table owns a private
// instance, since the fields are bound to its cursor and carry that cursor's values. It may run
// again: the former structure, listener and index bindings are dropped first.
void TGdfTable::Loaded() {
  TGdfDataList::Loaded();
  if (!storage_) return;
  const std::string& name = Hdr()->BaseStructureName();
  if (IsTemplate()) {
    baseStructure_ = name.empty() ? nullptr : storage_->ItemClassByPath(name);
  } else {
    if (ownStructure_) baseStructure_->BindProvider(nullptr);
    ownStructure_.reset();
    baseStructure_ = nullptr;
    if (!name.empty() && storage_->ItemClassByPath(name)) {
      TGdfPersistentObject* opened = storage_->OpenObject(name);
      ownStructure_ = storage_->ExtractOpened(opened);
      baseStructure_ = dynamic_cast<TGdfItemClass*>(opened);
    }
  }
  SetItemClass(baseStructure_);
  if (!IsTemplate()) storage_->RegisterTable(this);
  if (baseStructure_) {
    // The header holds the largest field count found in the tree. With 4 fields in the base class
    // and 6 and 9 in two derived classes, it becomes 9.
    int maxFields = 0;
    for (int i = 0; i < baseStructure_->ClassCount(); ++i)
      maxFields = std::max(maxFields, baseStructure_->ClassByIndex(i)->FieldCount());
    maxFields = std::max(maxFields, baseStructure_->FieldCount());
    if (Hdr()->MaxFieldCount() != maxFields) {
      // Computed, not a schema change: the header stays clean.
      const bool dirty = Hdr()->Dirty;
      Hdr()->SetMaxFieldCount(maxFields);
      Hdr()->Dirty = dirty;
    }
    if (provider_) {
      baseStructure_->BindProvider(provider_);
      // The class pointer may belong to the structure just replaced. With null here,
      // ResolveFetched looks the class up in the new tree instead of using its remembered one.
      provider_->ItemClass = nullptr;
    }
  }
  for (TGdfIndex* i : indexes_) i->Unbind();
  indexes_.clear();
  activeIndex_ = nullptr;
  SubscribeIdentity();
  if (provider_ && baseStructure_)
    for (int i = 0; i < ObjectsCount(); ++i)
      if (auto* index = dynamic_cast<TGdfIndex*>(Child(i))) AttachIndex(index);
  ListState = 1;
}

namespace {
// Gives the eight raw identity bytes, or an empty string when there is no class, no ThisID field,
// a null value or another length. The listeners below take empty as "no identity to register or
// remove".
std::string StoredID(TGdfItemClass* cls) {
  TGdfObjectIDField* f = cls ? cls->ThisIDField() : nullptr;
  const std::uint8_t* p;
  int n;
  return f && f->GetData(p, n) && n == 8 ? std::string(reinterpret_cast<const char*>(p), 8) : std::string();
}
}  // namespace

// Records with a "ThisID" field get a new identity on insert, registered
// in "$ID" after the write and removed before a delete.
void TGdfTable::SubscribeIdentity() {
  // Removing the old listener first keeps a second load from handling identities twice. Tables in
  // which neither the base class nor a derived class has a ThisID field get no listener.
  GetEvents()->RemoveListener(this);
  if (!provider_ || !baseStructure_) return;
  bool any = baseStructure_->ThisIDField() != nullptr;
  for (int i = 0; i < baseStructure_->ClassCount() && !any; ++i)
    any = baseStructure_->ClassByIndex(i)->ThisIDField() != nullptr;
  if (!any) return;
  TGdfEventListner* l = GetEvents()->ListenerFor(this);
  l->AfterInsert = [](TGdfPersistentObject*, TGdfItemClass* cls) {
    if (TGdfObjectIDField* f = cls ? cls->ThisIDField() : nullptr) {
      const GdfObjectID id = PersistentObjectFactory().NewObjectID();
      f->SetIDBytes(std::string(reinterpret_cast<const char*>(id.data()), id.size()));
    }
  };
  l->BeforePost = [this](TGdfPersistentObject*, TGdfItemClass* cls) {
    // idInsert_ carries the decision from BeforePost to AfterPost. AfterPost cannot work it out
    // from ListState, because that is already back to 1 when it is fired.
    idInsert_ = false;
    TGdfObjectIDField* f = cls ? cls->ThisIDField() : nullptr;
    if (!f) return;
    // State 3 covers both a normal insert and one replayed by ApplyUpdate. In other states the
    // record exists already and its identity is registered under the old value, so a changed
    // ThisID is refused.
    if (ListState != 3) {
      if (f->Modified()) throw EGdfException("ThisID may not be modified", kCodeOrdinary);
      return;
    }
    // Checked before the write, so that a taken identity writes nothing.
    const std::string id = StoredID(cls);
    GdfItemAddress there;
    if (!id.empty() && storage_->LookupObjectID(id, there))
      throw EGdfException("Key Violation on ThisID: %lld", kCodeOrdinary, static_cast<long long>(f->GetValue()));
    idInsert_ = !id.empty();
  };
  l->AfterPost = [this](TGdfPersistentObject*, TGdfItemClass* cls) {
    if (!idInsert_) return;
    idInsert_ = false;
    const std::string id = StoredID(cls);
    // The address of a new record is known only after the write, which is why registration waits
    // for AfterPost. The cursor already stands on the new record then, so CurrentAddress gives the
    // right value.
    if (!storage_->RegisterObjectID(id, CurrentAddress()))
      throw EGdfException("Key Violation on ThisID: %lld", kCodeOrdinary,
                          static_cast<long long>(cls->ThisIDField()->GetValue()));
  };
  l->PostFailed = [this](TGdfPersistentObject*, TGdfItemClass*) { idInsert_ = false; };
  l->BeforeDelete = [this](TGdfPersistentObject*, TGdfItemClass* cls) {
    const std::string id = StoredID(cls);
    if (id.empty()) return;
    // This runs before DeleteItem, so raising here leaves the record in place.
    if (!storage_->UnregisterObjectID(id)) throw EGdfException("ID index out of order", kCodeOrdinary);
  };
}

// Finds the class that the index covers: the base class when none is named, otherwise the named
// class of the tree. An index whose parent is another object can be bound and give true, yet it is
// not entered in indexes_ and so is not counted or returned by GetIndex.
bool TGdfTable::AttachIndex(TGdfIndex* index) {
  if (!index || !baseStructure_ || !index->KeyStructure()) return false;
  const std::string& name = index->KeyStructure()->Hdr()->BaseObjectClass();
  TGdfItemClass* covered = name.empty() || text::AsciiSameText(name, baseStructure_->ObjectName())
                               ? baseStructure_
                               : baseStructure_->ClassByName(name);
  if (!covered || !index->Bind(this, covered)) return false;
  if (index->Parent() == this) indexes_.push_back(index);
  return true;
}

TGdfIndex* TGdfTable::GetIndex(int i) {
  return i >= 0 && i < IndexCount() ? indexes_[static_cast<std::size_t>(i)] : nullptr;
}

// With null the cursor goes back to chain order. Setting the index that is already active does
// nothing, not even a new Activate.
void TGdfTable::SetActiveIndex(TGdfIndex* index) {
  if (index == activeIndex_) return;
  activeIndex_ = index;
  if (activeIndex_) activeIndex_->Activate();
}

void TGdfTable::KeyText(bool descending, std::string& text) {
  text.clear();
  if (activeIndex_) activeIndex_->KeyText(descending, text);
}

// Builds the definition text for a new index, or returns an empty string and names the culprit in
// unknown; unknownClass tells a missing class from a missing field. The keys "Name,DESC Age" give
// two field entries, the first with ixAscending=True and the second with ixAscending=False.
std::string TGdfTable::IndexDefinition(const std::string& name, const std::string& keys, bool rebuild,
                                       bool withStructure, const std::string& structureName, std::string& unknown,
                                       bool& unknownClass) {
  TGdfItemClass* base = IsTemplate() ? baseStructure_ : storage_->ItemClassByPath(Hdr()->BaseStructureName());
  TGdfItemClass* cls = base;
  if (base && !structureName.empty() && !text::AsciiSameText(structureName, base->ObjectName()))
    cls = base->ClassByName(structureName);
  unknownClass = cls == nullptr;
  if (!cls) {
    unknown = structureName.empty() ? Hdr()->BaseStructureName() : structureName;
    return {};
  }
  std::string fields;
  std::size_t pos = 0;
  // The comparison includes the end position, so an empty key list or a trailing comma yields one
  // more, empty piece that goes through the field lookup like the others.
  while (pos <= keys.size()) {
    std::size_t comma = keys.find(',', pos);
    if (comma == std::string::npos) comma = keys.size();
    bool ascending = true;
    const std::string key =
        TGdfIndex::CutKeyDirection(text::Trim(std::string_view(keys).substr(pos, comma - pos)), ascending);
    pos = comma + 1;
    TGdfField* f = cls->FieldByName(key);
    if (!f) {
      unknown = key;
      return {};
    }
    fields += f->ClassName() + " " + f->ObjectName() + " [ixAscending=" + (ascending ? "True" : "False") + "];";
  }
  const std::string path = FullName() + "." + name;
  std::string text = "parent " + FullName() + ";";
  text += "create TGdfIndex " + name + " (TGdfIndexObject IDX$Order [BaseObjectClass=" + cls->ObjectName() + "] (" +
          fields;
  if (withStructure) text += "TGdfItemClass IDX$Structure (";
  text += "TGdfShortReferenceField REF$" + ObjectName() + " )";
  if (withStructure) text += ")";
  text += ");";
  if (rebuild) text += "rebuild " + path + ";";
  return text;
}

TGdfIndex* TGdfTable::CreateIndexChecked(const std::string& name, const std::string& keys, bool rebuild,
                                         TGdfPersistentObject* parent, bool withStructure,
                                         const std::string& structureName) {
  if ((!parent || parent == storage_) && ClassObject()->ChildByName(name))
    throw EGdfException(name + " already exists in " + ObjectName(), kCodeOrdinary);
  std::string unknown;
  bool unknownClass = false;
  const std::string text = IndexDefinition(name, keys, rebuild, withStructure, structureName, unknown, unknownClass);
  if (text.empty()) {
    if (unknownClass) throw EGdfException("Unknown Class %s", kCodeOrdinary, unknown.c_str());
    throw EGdfException("Unknown Field %s", kCodeOrdinary, unknown.c_str());
  }
  // A server store runs the definition between two transactions, and the
  // new schema closes (frees) this table: nothing of it is used after that.
  TGdfStorage* storage = storage_;
  const std::string path = FullName() + "." + name;
  // A changed load counter after ExecuteDDL means the schema was reloaded and this object may be
  // gone. From there on the code may use locals only, hence the copies of the storage pointer and
  // the path.
  const std::uint32_t loads = storage->SchemaLoads();
  storage->ExecuteDDL(text);
  auto* index = dynamic_cast<TGdfIndex*>(storage->FindByPath(path));
  if (storage->SchemaLoads() != loads) return index;
  // An opened table takes its new index at once.
  if (index && !IsTemplate()) {
    // The definition created the index in the schema; this table needs its own opened instance.
    // The result is therefore that instance for an opened table, but the schema's object for a
    // template or after a reload.
    TGdfPersistentObject* opened = index->Instantiate(this, storage_, reader_);
    auto* openedIndex = static_cast<TGdfIndex*>(opened);
    if (AttachIndex(openedIndex) && rebuild) openedIndex->Rebuild(true);
    return openedIndex;
  }
  return index;
}

TGdfIndex* TGdfTable::CreateIndex(const std::string& name, const std::string& keys, bool rebuild,
                                  TGdfPersistentObject* parent, bool withStructure, const std::string& structureName) {
  try {
    return CreateIndexChecked(name, keys, rebuild, parent, withStructure, structureName);
  } catch (const EGdfException& e) {
    const std::string m = e.what();
    // The two cases are recognised by the start of the message, so these prefixes must stay equal
    // to the texts raised in CreateIndexChecked. Other errors, such as a name that exists already,
    // go on to the caller.
    if (m.rfind("Unknown Field ", 0) == 0 || m.rfind("Unknown Class ", 0) == 0) return nullptr;
    throw;
  }
}

// Maps a class address, as stored in bytes 3-8 of a record, to this table's own instance of the
// class. The result is null when the address is not in the tree.
TGdfItemClass* TGdfTable::ResolveClass(const GdfItemAddress& classAddress) const {
  if (!baseStructure_) return nullptr;
  if (classAddress == baseStructure_->OwnAddress()) return baseStructure_;
  return baseStructure_->ClassByAddress(classAddress);
}

GdfItemAddress TGdfTable::CurrentAddress() const { return provider_ ? provider_->Address() : NilItemAddress; }

TGdfItemClass* TGdfTable::CurrentClass() const { return provider_ ? provider_->ItemClass : nullptr; }

// The current record's class comes first because it may be a derived class with fields that the
// base class lacks.
TGdfField* TGdfTable::FieldByName(std::string_view name) const {
  if (TGdfItemClass* c = CurrentClass())
    if (TGdfField* f = c->FieldByName(name)) return f;
  return baseStructure_ ? baseStructure_->FieldByName(name) : nullptr;
}

void TGdfTable::FetchItem(TGdfItemProvider* provider, bool force) {
  // Moving the cursor abandons an edit.
  if (!force && !posting_ && ListState != 1) Cancel();
  // The lock covers both finding the item and reading its header, since the item pointer leads
  // into a page.
  TPageReaderLock lock(reader_);
  ResolveFetched(provider, ItemAt(provider->Address()));
}

void TGdfTable::ResolveFetched(TGdfItemProvider* provider, GdfItem* item) {
  // An item shorter than the 13-byte header is treated like a missing one, which keeps the reads
  // of the class address and stamp inside the item.
  if (item && ItemLength(item) >= kRecordHeader) {
    provider->Resolved(item, ItemLength(item), ChangeCounter());
    // Records of the class met last need no header read: its address bytes are kept.
    TGdfItemClass*& current = provider->ItemClass;
    // The remembered class is used only if the provider still points to it and the six address
    // bytes match. A record of an unknown class leaves ItemClass null; it still counts as a
    // record, but Edit and Post refuse it.
    if (!current || current != fetchedClass_ || std::memcmp(item + 3, fetchedClassAddress_, 6) != 0) {
      const GdfItemAddress cls = GdfItemAddress::Load(item + 3);
      if (!current || !(current->OwnAddress() == cls)) current = ResolveClass(cls);
      fetchedClass_ = current;
      if (current) current->OwnAddress().Store(fetchedClassAddress_);
    }
    EofFlag = BofFlag = false;
  } else {
    provider->Resolved(nullptr, 0, ChangeCounter());
    provider->ItemClass = nullptr;
    // Eof is set for a position before the first record as well; Bof tells the two ends apart.
    EofFlag = true;
    BofFlag = provider->Address() == BeforeFirstAddress;
  }
}

void TGdfTable::ClearModified(TGdfItemClass* cls) {
  if (!cls) return;
  for (int i = 0; i < cls->FieldCount(); ++i)
    if (TGdfField* f = cls->Field(i)) f->SetModified(false);
}

void TGdfTable::CancelIfEditing() {
  if (ListState != 1) Cancel();
}

void TGdfTable::Cancel() {
  if (!provider_) return;
  ClearModified(provider_->ItemClass);
  // The state must be 1 before the address is set below: FetchItem cancels in other states, so a
  // fetch would lead back into this method.
  ListState = 1;
  provider_->ProviderState = 1;
  // After a cancelled insert the address is nil and there is no record to return to, so the table
  // reports Eof. In the other case, setting the same address again brings the stored record back
  // into view.
  if (provider_->Address().IsNil() && !(provider_->Address() == BeforeFirstAddress)) {
    provider_->ItemClass = nullptr;
    EofFlag = true;
  } else {
    provider_->SetAddress(provider_->Address());
  }
}

// Prepares an empty record in memory; nothing is written before Post. The given class is looked up
// again by its address, because the caller may hold the schema's instance while the cursor needs
// the one from this table's tree.
TGdfItemClass* TGdfTable::Insert(TGdfItemClass* itemClass) {
  if (!provider_) return nullptr;
  CancelIfEditing();
  // The address is set before the class, since resolving an address without a record resets
  // ItemClass to null.
  provider_->SetAddress(NilItemAddress);
  TGdfItemClass* cls = itemClass ? ResolveClass(itemClass->OwnAddress()) : baseStructure_;
  if (!cls) throw EGdfException("Try to append unknown class", kCodeOrdinary);
  provider_->ItemClass = cls;
  for (int i = 0; i < cls->FieldCount(); ++i)
    if (TGdfField* f = cls->Field(i)) {
      f->LoadValue(nullptr, 0);
      f->SetModified(false);
    }
  provider_->ProviderState = 2;
  ListState = 3;
  // Fired last, so that values set by listeners, such as a new ThisID, are not wiped by the loop
  // that empties the fields.
  if (TGdfEvents* ev = GetEvents()) ev->FireAfterInsert(this, cls);
  return cls;
}

// Copies the current record into its fields and enters state 2; the stored record stays untouched
// until Post. It raises when an edit or insert is already open, at a position without a record,
// and for a record whose class is not in the tree.
void TGdfTable::Edit() {
  if (!provider_) return;
  if (ListState != 1) throw EGdfException("Already in Edit-Mode", kCodeOrdinary);
  const GdfItemAddress at = provider_->Address();
  TPageReaderLock lock(reader_);
  const std::uint8_t* record = provider_->RecordPointer();
  if (!record) throw EGdfException("Cannot edit EOF: " + AddressToText(at), kCodeOrdinary);
  TGdfItemClass* cls = provider_->ItemClass;
  if (!cls)
    throw EGdfException("Item at: " + AddressToText(at) + " try to edit Unknown class: " +
                            AddressToText(GdfItemAddress::Load(record + 3)),
                        kCodeOrdinary);
  cls->LoadFieldValues();
  provider_->ProviderState = 2;
  ListState = 2;
}

// Writes the open edit or insert, and does nothing while browsing. The order is: class hook and
// BeforePost listeners, gathering and measuring the values, building the image, making room in the
// list or the log, copying, and finally AfterPost with the cursor on the record.
void TGdfTable::Post() {
  if (!provider_ || (ListState != 2 && ListState != 3)) return;
  TPageReaderLock lock(reader_);
  TPostingFlag posting(posting_);
  const bool inserting = ListState == 3;
  GdfItemAddress at = provider_->Address();
  TGdfItemClass* cls = provider_->ItemClass;
  if (!cls) throw EGdfException("Try to post Unknown class", kCodeOrdinary);
  TGdfEvents* events = GetEvents();
  // A refused post leaves nothing written, the table browsing and no field
  // marked as modified.
  auto failed = [&] {
    events->FirePostFailed(this, cls);
    ClearModified(cls);
    ListState = 1;
    provider_->ProviderState = 1;
    provider_->SetAddress(at);
  };
  try {
    if (cls->OnBeforePost) cls->OnBeforePost(this, cls);
    events->FireBeforePost(this, cls);
  } catch (...) {
    failed();
    throw;
  }
  // Gather the values and check the size before anything is written, so
  // that a refused record leaves the table and its listeners as they were.
  const int n = cls->FieldCount();
  std::vector<std::pair<const std::uint8_t*, int>>& values = postValues_;
  values.assign(static_cast<std::size_t>(n), {nullptr, 0});
  bool anyModified = false;
  const bool logged = storage_ && storage_->UpdateList();
  // One bit per field, rounded up to whole bytes: 10 fields need (10 + 7) / 8 = 2 bytes, and field
  // 9 is bit 1 of byte 1. ApplyUpdate reads the same layout when it replays the entry.
  std::string changedBits(logged ? static_cast<std::size_t>((n + 7) / 8) : 0u, '\0');
  bool keyChanged = false;
  std::size_t sum = 0;
  for (int i = 0; i < n; ++i) {
    TGdfField* f = cls->Field(i);
    if (!f) continue;
    anyModified = anyModified || f->Modified();
    if (logged && f->Modified()) {
      changedBits[static_cast<std::size_t>(i / 8)] |= static_cast<char>(1u << (i % 8));
      keyChanged = keyChanged || f->IndexKeyField;
    }
    const std::uint8_t* p;
    int len;
    if (f->GetData(p, len) && len > 0) {
      values[static_cast<std::size_t>(i)] = {p, len};
      sum += static_cast<std::size_t>(len);
    }
  }
  // Header, field count, one u16 offset per field, then the values. Three fields with 4, 0 and 6
  // bytes take 13 + 2 + 6 + 10 = 31 bytes.
  const std::size_t size = kRecordHeader + 2 + 2 * static_cast<std::size_t>(n) + sum;
  // An insert is written even without a modified field: the record exists
  // with null or default values. An unchanged edit writes nothing.
  const bool write = inserting || anyModified;
  // The second limit comes from the u16 length at the start of the record.
  if (write && (size > static_cast<std::size_t>(MaxItemSize()) || size > 0xFFFF)) {
    failed();
    throw EGdfTooLarge("Record too large: %d", static_cast<std::int64_t>(size),
                       std::min<std::int64_t>(MaxItemSize(), 0xFFFF));
  }
  if (write) {
    // Values may point into the page that is about to change.
    std::string& image = postImage_;
    image.assign(size, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(image.data());
    PutU16(out, static_cast<std::uint16_t>(size));
    cls->OwnAddress().Store(out + 3);
    PutU32(out + 9, reader_ ? reader_->GetStamp() : 0);
    std::uint8_t* packed = out + kRecordHeader;
    PutU16(packed, static_cast<std::uint16_t>(n));
    // Each offset marks where a value ends, counted from the start of the packed part. For lengths
    // 4, 0 and 6 the values begin at 8 and the offsets are 12, 12 and 18; a null field repeats the
    // end of the one before it.
    std::size_t pos = 2 + 2 * static_cast<std::size_t>(n);
    for (int i = 0; i < n; ++i) {
      const auto& [p, len] = values[static_cast<std::size_t>(i)];
      if (len > 0) std::memcpy(packed + pos, p, static_cast<std::size_t>(len));
      pos += static_cast<std::size_t>(len);
      PutU16(packed + 2 + 2 * i, static_cast<std::uint16_t>(pos));
    }
    GdfItem* item;
    try {
      if (logged)
        item = LogPost(inserting, at, static_cast<int>(size), changedBits, keyChanged);
      else
        item = inserting ? AllocateItem(static_cast<int>(size), at) : ResizeItem(static_cast<int>(size), at);
    } catch (...) {
      failed();
      throw;
    }
    if (logged) {
      // The image keeps the stamp LogUpdate gave it (the record's stamp
      // from before the transaction, 0 for an insert, or "no check").
      Assert(item && ItemLength(item) == size, "record image of the logged size");
      item[2] = 0;
      std::memcpy(item + 3, image.data() + 3, 6);
      std::memcpy(item + kRecordHeader, image.data() + kRecordHeader, size - kRecordHeader);
      AdvanceChangeCounter();
    } else {
      // The copy starts at byte 2 and leaves alone the length, which belongs to the item as it was
      // allocated or resized.
      std::memcpy(item + 2, image.data() + 2, size - 2);
    }
  }
  ClearModified(cls);
  provider_->ProviderState = 1;
  ListState = 1;
  provider_->ItemClass = cls;
  provider_->SetAddress(at);
  // An edit that changed nothing fires no AfterPost, although its BeforePost listeners did run.
  if (write) events->FireAfterPost(this, cls);
}

// Deletes the record under the cursor and drops an open edit without posting it. With moveNext the
// cursor ends on the following record, otherwise it keeps the address of the deleted one.
void TGdfTable::DeleteCurrent(bool moveNext) {
  if (!provider_) return;
  TPageReaderLock lock(reader_);
  ClearModified(provider_->ItemClass);
  ListState = 1;
  provider_->ProviderState = 1;
  const GdfItemAddress at = provider_->Address();
  provider_->SetAddress(at);
  if (!provider_->RecordPointer()) throw EGdfException("Cannot delete EOF: " + AddressToText(at), kCodeOrdinary);
  TGdfItemClass* cls = provider_->ItemClass;
  if (cls && cls->OnBeforeDelete) {
    // Only EAbort counts as a quiet veto; another exception from the class hook reaches the
    // caller. In both cases nothing has been deleted yet.
    try {
      cls->OnBeforeDelete(this, cls);
    } catch (const EAbort&) {
      return;  // the class vetoed the delete silently
    }
  }
  // The next record in the cursor's order (the active index's, if any).
  GdfItemAddress next = at;
  if (moveNext) {
    // The successor has to be found while the record still exists, because its place in the chain
    // or the index is lost with it. The cursor then returns to the record, since the BeforeDelete
    // listeners read its fields.
    Next();
    next = provider_->Address();
    provider_->SetAddress(at);
    if (activeIndex_) activeIndex_->Activate();
  }
  GetEvents()->FireBeforeDelete(this, cls);
  if (TGdfDataListBase* list = storage_ ? storage_->UpdateList() : nullptr) {
    const GdfItem* record = ItemAt(at);
    // The stamp and a possible log marker are read from the record, so the log entry is made
    // before DeleteItem. If logging raises, the record is still there.
    const std::uint32_t stamp = record && ItemLength(record) >= kRecordHeader ? GetU32(record + 9) : 0;
    std::uint8_t header[kLoggedRecordLength] = {};
    if (const GdfItem* end = ChainEnd(at); end && ItemLength(end) >= kLoggedRecordLength)
      std::memcpy(header, end, kLoggedRecordLength);
    LogUpdate(list, this, at, stamp, header, 0, {}, kLogDelete);
  }
  DeleteItem(at);
  provider_->ItemClass = nullptr;
  provider_->SetAddress(moveNext ? next : at);
  if (moveNext && activeIndex_) activeIndex_->Activate();
}

void TGdfTable::Delete() {
  if (!provider_) return;
  CancelIfEditing();
  DeleteCurrent(true);
}

void TGdfTable::SetProviderAt(const GdfItemAddress& address, GdfItem* item) {
  // The step found the item under the lock: no second page lookup for it.
  if (provider_->List() == this)
    provider_->SetFetchedAddress(address, item);
  else
    provider_->SetAddress(address);
}

// The four navigation methods share one pattern: drop an open edit, let the active index move if
// there is one, otherwise step along the chain and hand the found item to the provider while the
// lock is held.
void TGdfTable::First() {
  if (!provider_) return;
  CancelIfEditing();
  if (activeIndex_) return activeIndex_->First();
  GdfItemAddress a;
  TPageReaderLock lock(reader_);
  GdfItem* item = FirstItem(a);
  SetProviderAt(a, item);
}

void TGdfTable::Last() {
  if (!provider_) return;
  CancelIfEditing();
  if (activeIndex_) return activeIndex_->Last();
  GdfItemAddress a;
  TPageReaderLock lock(reader_);
  GdfItem* item = LastItem(a);
  SetProviderAt(a, item);
}

void TGdfTable::Next() {
  if (!provider_) return;
  CancelIfEditing();
  if (activeIndex_) return activeIndex_->Next();
  GdfItemAddress a = provider_->Address();
  TPageReaderLock lock(reader_);
  GdfItem* item = NextItem(a);
  SetProviderAt(a, item);
}

void TGdfTable::Prior() {
  if (!provider_) return;
  CancelIfEditing();
  if (activeIndex_) return activeIndex_->Prior();
  GdfItemAddress a = provider_->Address();
  TPageReaderLock lock(reader_);
  GdfItem* item = PriorItem(a);
  SetProviderAt(a, item);
}

// The count follows the order in use: an active index counts for itself, otherwise the list header
// answers.
std::int64_t TGdfTable::Count() { return activeIndex_ ? activeIndex_->Count() : Hdr()->CountIt(); }

// ---- Logged mode ----

GdfItem* TGdfTable::LogPost(bool inserting, GdfItemAddress& at, int size, const std::string& changedBits,
                            bool keyChanged) {
  // In logged mode the list keeps a short marker in place of the record, while the image lives in
  // an entry of the update list. LogUpdate fills header, which becomes the marker at the end, and
  // the caller then writes its values into the item returned here.
  TGdfDataListBase* list = storage_->UpdateList();
  std::uint8_t header[kLoggedRecordLength] = {};
  if (inserting) {
    AllocateItem(kLoggedRecordLength, at);  // zeroed: flags 0, no entry yet
    try {
      LogUpdate(list, this, at, 0, header, size, changedBits, kLogInsert);
    } catch (...) {
      DeleteItem(at);  // no marker without its entry
      throw;
    }
  } else {
    const GdfItem* current = ItemAt(at);
    Assert(current && ItemLength(current) >= kRecordHeader, "logged edit without a record");
    std::uint32_t stamp = GetU32(current + 9);
    // Zero means that this record has no entry yet, so its full form is still in the list and is
    // cut down to a marker after logging.
    const int loggedAs = ReferencedLogMode(this, at);
    if (loggedAs == 0) {
      // The entry first: a refused one leaves the record as it was.
      LogUpdate(list, this, at, stamp, header, size, changedBits, kLogUpdate);
      ResizeItem(kLoggedRecordLength, at);
    } else if (keyChanged && loggedAs == kLogUpdate) {
      // A key of a record that existed before changes again: a new entry
      // whose replay does not check the stamp, so that the server applies
      // both updates in order.
      GdfItem* end = ChainEnd(at, true);
      // The marker is blanked except for its length, so that it no longer refers to the earlier
      // entry. The saved copy puts that reference back if the new entry is refused.
      std::uint8_t saved[kLoggedRecordLength];
      std::memcpy(saved, end, kLoggedRecordLength);
      std::memset(end + 2, 0, kLoggedRecordLength - 2);
      try {
        LogUpdate(list, this, at, kSkipStampCheck, header, size, changedBits, kLogUpdate);
      } catch (...) {
        std::memcpy(ChainEnd(at, true), saved, kLoggedRecordLength);
        throw;
      }
    } else {
      // The remaining case covers records inserted under the log and repeated edits without a key
      // change. The existing marker is passed along, so LogUpdate knows the entry made before.
      std::memcpy(header, ChainEnd(at), kLoggedRecordLength);
      LogUpdate(list, this, at, stamp, header, size, changedBits, kLogUpdate);
    }
  }
  // Written only after LogUpdate has succeeded. The place is looked up again because the resize
  // above may have changed it.
  std::memcpy(ChainEnd(at, true), header, kLoggedRecordLength);
  return ItemForWrite(at);
}

// Derives the lengths that the raw pointers lack: 4 bytes for a delete, else the length stored in
// the image, with (fields + 7) / 8 bytes of change bits. A null record becomes an empty view,
// which the other overload rejects.
void TGdfTable::ApplyUpdate(const GdfItemAddress& address, int mode, const std::uint8_t* record,
                            const std::uint8_t* changedBits) {
  if (mode == kLogDelete) {
    return ApplyUpdate(address, mode,
                       record ? std::string_view(reinterpret_cast<const char*>(record), 4) : std::string_view(), {});
  }
  const int length = record ? ItemLength(record) : 0;
  const int bits = length >= kRecordHeader + 2 ? (PackedFieldCount(record + kRecordHeader) + 7) / 8 : 0;
  ApplyUpdate(address, mode, std::string_view(reinterpret_cast<const char*>(record), static_cast<std::size_t>(length)),
              changedBits ? std::string_view(reinterpret_cast<const char*>(changedBits), static_cast<std::size_t>(bits))
                          : std::string_view());
}

void TGdfTable::ApplyUpdate(const GdfItemAddress& address, int mode, std::string_view record,
                            std::string_view changedBits) {
  if (!provider_) return;
  TPageReaderLock lock(reader_);
  CancelIfEditing();
  const auto* image = reinterpret_cast<const std::uint8_t*>(record.data());
  // These checks come before the image is read. A delete carries just the 4-byte stamp; other
  // modes need at least 13 + 2 bytes, a stored length equal to the size received, and packed
  // offsets that fit in it.
  const bool wellFormed = mode == kLogDelete
                              ? record.size() == 4
                              : record.size() >= static_cast<std::size_t>(kRecordHeader + 2) &&
                                    ItemLength(image) == record.size() &&
                                    PackedRecordFits(image + kRecordHeader, record.size() - kRecordHeader);
  if (!wellFormed || mode < kLogInsert || mode > kLogDelete)
    throw EGdfException("Invalid update of %s at %s", kCodeOrdinary, ObjectName().c_str(),
                        AddressToText(address).c_str());
  auto conflict = [&] {
    return EGdfException(ObjectName() + "- Record: " + AddressToText(address) + " updated by another transaction",
                         kCodeOrdinary);
  };
  if (mode == kLogInsert || mode == kLogInsertReported) {
    TGdfItemClass* cls = ResolveClass(GdfItemAddress::Load(image + 3));
    if (!cls) throw EGdfException("Try to append unknown class", kCodeOrdinary);
    GdfItemAddress at;
    {
      TPostingFlag posting(posting_);
      // Unlike Post, a replayed insert writes the record first and fires BeforePost afterwards, so
      // listeners find the values in the stored record. State 3 makes the identity listener treat
      // it as an insert.
      ListState = 3;
      provider_->SetAddress(NilItemAddress);
      GdfItem* item;
      try {
        item = AllocateItem(static_cast<int>(record.size()), at);
      } catch (...) {
        ListState = 1;
        throw;
      }
      std::memcpy(item + 2, image + 2, record.size() - 2);
      // The image's flags and old stamp are not kept: the record gets cleared flags and the stamp
      // of the transaction that replays it.
      item[2] = 0;
      PutU32(item + 9, reader_ ? reader_->GetStamp() : 0);
      provider_->ProviderState = 1;
      provider_->ItemClass = cls;
      provider_->SetAddress(at);
      TGdfEvents* events = GetEvents();
      try {
        events->FireBeforePost(this, cls);
      } catch (...) {
        // Nothing of the refused record stays behind.
        events->FirePostFailed(this, cls);
        DeleteItem(at);
        ListState = 1;
        provider_->SetAddress(NilItemAddress);
        throw;
      }
      ListState = 1;
      events->FireAfterPost(this, cls);
    }
    // The record gets a new address on replay. In this mode the storage is told both, the logged
    // address and the new one.
    if (mode == kLogInsertReported) storage_->NoteRecordMoved(address, at);
    provider_->SetAddress(at);
    FixupReferences(cls);
    return;
  }
  provider_->SetAddress(address);
  const GdfItem* stored = provider_->RecordPointer();
  if (mode == kLogDelete) {
    if (!stored) return;  // gone already: nothing to do
    // A stored stamp above the logged one means that a later transaction wrote the record. With
    // 100 logged, a stored 100 passes and a stored 120 is a conflict.
    if (GetU32(stored + 9) > GetU32(image)) throw conflict();
    DeleteCurrent(false);
    return;
  }
  if (!stored) throw EGdfException("Updating deleted Record: " + ObjectName() + " " + AddressToText(address), kCodeOrdinary);
  if (GetU32(stored + 9) > GetU32(image + 9)) throw conflict();
  Edit();
  TGdfItemClass* cls = provider_->ItemClass;
  TGdfItemClass* imageClass = ResolveClass(GdfItemAddress::Load(image + 3));
  // The record's class must be the image's class or derived from it, since the image's values are
  // matched to fields by position.
  if (!imageClass || !cls || !cls->InheritsFrom(imageClass)) {
    Cancel();
    throw EGdfException(ObjectName() + "- incompatible Classes", kCodeOrdinary);
  }
  const GdfPackedRecord* values = image + kRecordHeader;
  const int count = std::min<int>(PackedFieldCount(values), cls->FieldCount());
  // Only fields marked as changed are taken over, so the others keep what Edit loaded from the
  // stored record. A bit byte of 0x05 selects fields 0 and 2; fields beyond the end of changedBits
  // count as unchanged.
  for (int i = 0; i < count; ++i) {
    const auto byte = static_cast<std::size_t>(i / 8);
    if (byte >= changedBits.size() || !(static_cast<std::uint8_t>(changedBits[byte]) & (1u << (i % 8)))) continue;
    TGdfField* f = cls->Field(i);
    if (!f) continue;
    const std::uint8_t* p;
    int n;
    if (CheckedPackedField(values, record.size() - kRecordHeader, i, p, n))
      f->LoadValue(p, n);
    else
      f->LoadValue(nullptr, 0);
    // Post writes an edit only if a field is marked as modified, so loading the value alone would
    // have no effect.
    f->SetModified(true);
  }
  Post();
  FixupReferences(cls);
}

// Reports each reference field that is still pending to the storage, together with the record,
// field and class needed to find it again. SetReference takes such a description and stores the
// final address.
void TGdfTable::FixupReferences(TGdfItemClass* cls) {
  if (!cls || !storage_) return;
  for (int i = 0; i < cls->FieldCount(); ++i) {
    auto* f = dynamic_cast<TGdfReferenceField*>(cls->Field(i));
    if (!f || f->PendingFlag() == 0) continue;
    storage_->NoteReferenceFixup(
        {this, ClassObject()->OwnAddress(), CurrentAddress(), f->GetAddress(), f->FieldIndex(), cls, cls->OwnAddress()});
  }
}

void TGdfTable::SetReference(const void* refInfo, const GdfItemAddress& address) {
  const auto* info = static_cast<const TGdfReferenceFixup*>(refInfo);
  if (!info || !provider_) return;
  CancelIfEditing();
  provider_->SetAddress(info->Record);
  Edit();
  TGdfItemClass* cls = provider_->ItemClass;
  // A field index has meaning only within its class, so the class address is compared first. If
  // the record has another class by now, no field is modified and the Post below writes nothing.
  if (cls && cls->OwnAddress() == info->ItemClassAddress && info->FieldIndex >= 0 &&
      info->FieldIndex < cls->FieldCount())
    if (auto* f = dynamic_cast<TGdfReferenceField*>(cls->Field(info->FieldIndex))) f->SetReference(address);
  Post();
}

const TClassInfo& TGdfTable::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGdfTable>("TGdfTable", &TGdfDataList::StaticClass()).Build();
  return info;
}
