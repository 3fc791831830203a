/*
 * Shows the items of one stored list as the rows of a TDataSet. A row buffer holds an item
 * address, a bookmark and calculated areas; stored values are read from the list's provider on
 * demand, or from editBuf_ while the row is edited. ResolveStorage and OpenList supply list_ and
 * structure_, MoveCursor and GetRecord walk the list with cursor_ and recNo_, and InternalPost
 * writes changed fields back. tempRows_ stacks scratch rows that stand in for the active row, and
 * updateCount_ shows GetRecord that the list has changed.
 */
#include "database/dataset/g_data_set.h"

#include <algorithm>
#include <cstring>

#include "database/dataset/g_result_set.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_transaction.h"
#include "database/query/query_script.h"
#include "database/schema/storage.h"
#include "database/store/byte_order.h"
#include "database/store/gdf_exception.h"
#include "database/store/object_id.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "database/transaction/gdf_system.h"
#include "database/transaction/transaction.h"
#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/component/stream.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

// Record buffer header offsets.
constexpr std::size_t kOffPage = 0;  // where BufferAddress (inline in the header) reads it
constexpr std::size_t kOffSlot = 4;
// The bookmark takes the 6 bytes from 6 to 11, and the flag follows at 12. That puts the 4-byte
// integers at the odd offsets 13, 17 and 21, which is why GetI32 and PutI32 copy with memcpy
// instead of casting a pointer.
constexpr std::size_t kOffBookmark = 6;
constexpr std::size_t kOffFlag = 12;
constexpr std::size_t kOffRecNo = 13;
constexpr std::size_t kOffRecNo2 = 17;
// Ties a row to the edit buffers: fetched rows carry -1, the row being edited carries the value of
// editStamp_.
constexpr std::size_t kOffStamp = 21;
// 0 until the row's calculated area has been filled, 1 afterwards; GetFieldData computes the area
// of a row that still has 0.
constexpr std::size_t kOffCalcDone = 25;
constexpr std::size_t kSpare = 32;

std::int32_t GetI32(TRecordBuffer b, std::size_t off) {
  std::int32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}
void PutI32(TRecordBuffer b, std::size_t off, std::int32_t v) { std::memcpy(b.data() + off, &v, 4); }

void PutAddress(TRecordBuffer b, std::size_t off, const GdfItemAddress& a) { a.Store(b.data() + off); }

// Identifiers pass through GetU64 when read and PutU64 when written, so this function and I64Bytes
// must change together.
std::int64_t LoadI64(const std::uint8_t* p) { return static_cast<std::int64_t>(database::GetU64(p)); }
std::string I64Bytes(std::int64_t v) {
  std::string s(8, '\0');
  database::PutU64(s.data(), static_cast<std::uint64_t>(v));
  return s;
}

// The length of a stored char value: up to its first zero byte.
std::size_t StoredTextLength(const std::uint8_t* p, int n) {
  if (!p || n <= 0) return 0;
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(n)));
  // Without a zero byte the whole value counts: four bytes A, B, C, D give 4, while A, B, 0, D
  // give 2.
  return end ? static_cast<std::size_t>(end - p) : static_cast<std::size_t>(n);
}
std::string StoredText(const std::uint8_t* p, int n) {
  if (!p || n <= 0) return {};
  return std::string(reinterpret_cast<const char*>(p), StoredTextLength(p, n));
}

// A stored value as a variant of the field's type; Null when the stored
// length does not fit the type.
Variant StoredVariant(TGdfField* gf, const std::uint8_t* p, int n) {
  if (!p || n <= 0) return Variant::Null();
  if (dynamic_cast<TGdfCharField*>(gf)) return Variant(StoredText(p, n));
  if (dynamic_cast<TGdfIntegerField*>(gf)) {
    // The length is checked before the copy, so that a value of another size never causes a read
    // past its end.
    if (n != 4) return Variant::Null();
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return Variant(static_cast<int>(v));
  }
  if (dynamic_cast<TGdfDateTimeField*>(gf) || dynamic_cast<TGdfFloatField*>(gf)) {
    if (n != 8) return Variant::Null();
    double v;
    std::memcpy(&v, p, 8);
    // Date-time is asked for first, so such a field keeps its type even if it would also pass as a
    // float field.
    return dynamic_cast<TGdfDateTimeField*>(gf) ? Variant::FromDateTime(v) : Variant(v);
  }
  if (dynamic_cast<TGdfBooleanField*>(gf)) return n == 1 ? Variant(p[0] != 0) : Variant::Null();
  // Blob contents are not decoded here, so a key comparison or a reference path that ends on a
  // blob field sees Null.
  if (dynamic_cast<TGdfBlobField*>(gf)) return Variant::Null();
  if (dynamic_cast<TGdfObjectIDField*>(gf)) return n == 8 ? ObjectIDToVariant(LoadI64(p)) : Variant::Null();
  return Variant::Null();
}

}  // namespace

// The content written to a blob field while editing, handed to the data set
// when the stream closes.
class TGBlobWriteStream : public TMemoryStream {
public:
  TGBlobWriteStream(TGDataSet* dataSet, int fieldIndex, const std::string& content)
      : TMemoryStream(content), dataSet_(dataSet), fieldIndex_(fieldIndex) {}
  // The content reaches the data set here and not while writing: the stream must be destroyed
  // before the post for its text to be saved, and the data set must outlive the stream.
  ~TGBlobWriteStream() override {
    try {
      dataSet_->BlobWritten(fieldIndex_, DataString());
    } catch (...) {
      // closing a stream must not fail
    }
  }

private:
  TGDataSet* dataSet_;
  int fieldIndex_;
};

// ---------------------------------------------------------------- TGStringField

TGStringField::TGStringField(TComponent* owner) : TStringField(owner) { SetTransliterate(false); }

// The buffer size a caller has to provide: the text plus one zero byte. During SetAsString it
// follows the new text. While the data set is active it grows with the stored text, so a stored
// text of 30 characters in a field of Size 20 gives 31 and is not cut.
int TGStringField::DataSize() const {
  int n = Size();
  if (assigning_ >= 0) {
    n = assigning_;
  } else if (owner_ && owner_ == DataSet() && owner_->Active() && FieldKind() == fkData && FieldNo() > 0) {
    n = std::max(n, owner_->StoredLength(this));
  }
  return n + 1;
}

std::string TGStringField::AsString() const {
  // Browsing reads the stored text directly (no validation can be running).
  if (owner_ && owner_ == DataSet() && owner_->State() == dsBrowse && FieldKind() == fkData && FieldNo() > 0) {
    // ReadBrowsed reads the active row, so it may be used only while no scratch row stands in for
    // that row; otherwise ReadText finds the right one.
    if (owner_->tempRows_.empty()) {
      TGdfField* gf = owner_->StoredField(this);
      const std::uint8_t* p;
      int n;
      return gf && owner_->ReadBrowsed(gf, p, n) ? StoredText(p, n) : std::string();
    }
    std::string t;
    owner_->ReadText(this, t);
    return t;
  }
  // In other states, and for calculated fields, the text goes through GetData. DataSize includes
  // the final zero, so at most one byte less than the buffer is text.
  std::vector<std::byte> buf(static_cast<std::size_t>(DataSize()));
  if (!GetData(buf)) return {};
  const char* p = reinterpret_cast<const char*>(buf.data());
  return std::string(p, strnlen(p, buf.size() - 1));
}

Variant TGStringField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

void TGStringField::SetAsString(const std::string& value) {
  // An empty text is stored as null, so the two cannot be told apart when read back.
  if (value.empty()) {
    Clear();
    return;
  }
  // assigning_ goes back to -1 even when SetData throws, for instance on a failed validation. Left
  // set, it would make DataSize keep reporting the length of this text.
  struct Reset {
    int& v;
    ~Reset() { v = -1; }
  } reset{assigning_};
  assigning_ = static_cast<int>(value.size());
  std::vector<std::byte> buf(value.size() + 1, std::byte{0});
  std::memcpy(buf.data(), value.data(), value.size());
  SetData(buf);
}

// ---------------------------------------------------------------- TGObjectIDField

TGObjectIDField::TGObjectIDField(TComponent* owner) : TField(owner) {
  SetDataType(ftReference);
  SetSize(0);
  SetDisplayWidth(10);
}

// Null reads as 0, which is why SetAsID treats 0 as clearing the field: the number 0 cannot be
// used as an identifier.
std::int64_t TGObjectIDField::AsID() const {
  std::int64_t v = 0;
  if (!ReadValue(v)) return 0;
  return v;
}

void TGObjectIDField::SetAsID(std::int64_t value) {
  if (value == 0) {
    Clear();
    return;
  }
  WriteValue(value);
}

std::string TGObjectIDField::AsString() const {
  const std::int64_t v = AsID();
  return v == 0 ? std::string() : IntToStr(v);
}

void TGObjectIDField::SetAsString(const std::string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  std::int64_t v = 0;
  if (!TryStrToInt64(text::Trim(value), v))
    DatabaseErrorFmt(data::msg::InvalidIntegerValue, {value, DisplayName()});
  SetAsID(v);
}

Variant TGObjectIDField::AsVariant() const { return ObjectIDToVariant(AsID()); }

void TGObjectIDField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) {
    Clear();
    return;
  }
  SetAsID(ObjectIDFromVariant(value));
}

void TGObjectIDField::GetText(std::string& text, bool displayText) const {
  const std::int64_t id = AsID();
  // The number is set first, and DisplayTextOf replaces it when it finds the object. An identifier
  // that leads nowhere is therefore shown as its number, and an editor gets the number in any
  // case.
  text = id == 0 ? std::string() : IntToStr(id);
  if (!displayText || id == 0) return;
  auto* ds = dynamic_cast<TGDataSet*>(DataSet());
  if (!ds) return;
  ds->DisplayTextOf(*this, id, text);
}

// ---------------------------------------------------------------- TGDataSet

TGDataSet::TGDataSet(TComponent* owner) : TDataSet(owner), indexDefs_(std::make_unique<TIndexDefs>(this)) {
  SetBookmarkSize(kBookmarkSize);
  SetObjectView(true);
}

void TGDataSet::SetIndexDefs(TIndexDefs* defs) {
  if (defs && defs != indexDefs_.get()) indexDefs_->Assign(defs);
}

void TGDataSet::UpdateIndexDefs() {
  indexDefs_->Clear();
  std::vector<TGdfIndex*> list;
  CollectIndexes(list);
  for (TGdfIndex* ix : list) {
    std::string fields, desc;
    bool reference = false;
    for (TGdfField* f : ix->KeyOrder()) {
      // A reference key whose name begins with REF$ stays out of the field list and marks the
      // definition as not unique. Keys REF$X and a descending NAME give fields "NAME", descending
      // "NAME" and no ixUnique; the same index without REF$X gets ixUnique.
      if (dynamic_cast<TGdfShortReferenceField*>(f) && text::AsciiSameText(f->ObjectName().substr(0, 4), "REF$")) {
        reference = true;
        continue;
      }
      if (!fields.empty()) fields += ';';
      fields += f->ObjectName();
      if (!f->Hdr()->ixAscending()) {
        if (!desc.empty()) desc += ';';
        desc += f->ObjectName();
      }
    }
    TIndexOptions options;
    if (!reference) options = TIndexOptions{ixUnique};
    // When two indexes share a name, the first one keeps the definition.
    if (indexDefs_->IndexOf(ix->ObjectName()) < 0) indexDefs_->Add(ix->ObjectName(), fields, options, desc);
  }
  indexDefs_->SetUpdated(true);
}

void TGDataSet::BindFields(bool binding) {
  TDataSet::BindFields(binding);
  dottedFields_.clear();
  // Collects calculated fields with a name like CUSTOMER.NAME whose first part is a reference
  // field of this data set. ClearCalcFields fills them by following the path.
  if (binding && autoCalcDotedFields_)
    for (TField* f : Fields()) {
      const std::size_t dot = f->FieldName().find('.');
      if (f->FieldKind() == fkCalculated && dot != std::string::npos &&
          dynamic_cast<TGObjectIDField*>(FindField(f->FieldName().substr(0, dot))))
        dottedFields_.push_back(f);
    }
  // owner_ gives string fields direct access to stored text and is set just while they are bound.
  // DataSize and AsString also compare it with DataSet() before they use it.
  for (TField* f : Fields())
    if (auto* s = dynamic_cast<TGStringField*>(f)) s->owner_ = binding ? this : nullptr;
}

void TGDataSet::CheckFieldCompatibility(TField* field, TFieldDef& fieldDef) {
  if (dynamic_cast<TGStringField*>(field)) {
    // The definition grows to the size of the field, so a field wider than the stored one is
    // accepted. String fields return before the base check.
    if (fieldDef.Size() < field->Size()) fieldDef.SetSize(field->Size());
    return;
  }
  TDataSet::CheckFieldCompatibility(field, fieldDef);
}

TGDataSet::~TGDataSet() {
  try {
    Close();
  } catch (...) {
    // closing while being freed: nothing to report to
  }
  // Runs after Close, which may still need the list; unregistering comes last.
  FreeList();
  if (database_) database_->UnRegisterClient(this);
}

void TGDataSet::Loaded() {
  // What the setters only stored while reading is applied now.
  SetStateFlag(csLoading, false);
  // The table comes before the index, because SetIndexName searches the indexes of the list that
  // SetTableName may just have opened.
  if (!tableName_.empty()) SetTableName(tableName_);
  if (!indexName_.empty()) SetIndexName(indexName_);
  TDataSet::Loaded();
}

// Gives a storage that can be used right now, without connecting: for a database its transaction
// must already be active, otherwise the result is nullptr. ResolveStorage is the counterpart that
// connects.
TGdfStorage* TGDataSet::AvailableStorage() {
  if (worksWithoutDatabase_) return GetSystem().ShadowStorage();
  if (database_) {
    TGdfStorage* s = database_->Storage();
    auto* ts = dynamic_cast<TGdfInTransStorage*>(s);
    return ts && ts->Transaction() && ts->Transaction()->Active() ? s : nullptr;
  }
  return storage_;
}

// Connects when needed and makes storage_ the storage open now. A list that came from another
// storage, or that was opened under another table or structure name, is freed on the way. Callers
// must therefore test list_ afterwards and call OpenList when it is null, as InternalOpen and
// GetStructureNames do.
TGdfStorage* TGDataSet::ResolveStorage() {
  if (worksWithoutDatabase_) {
    storage_ = GetSystem().ShadowStorage();
    return storage_;
  }
  if (!database_) DatabaseError("TGDataSet is not linked to a valid TGDatabase");
  database_->ConnectDatabase();
  TGdfStorage* s = database_->Storage();
  if (s != storage_) {
    FreeList();
    storage_ = s;
  }
  // A list opened under another name or structure is opened again.
  if (list_ && (!text::AnsiSameText(list_->ObjectName(), tableName_) ||
                (structure_ && !structureName_.empty() && !text::AnsiSameText(structure_->ObjectName(), structureName_))))
    FreeList();
  return storage_;
}

std::string TGDataSet::DatabaseName() const { return database_ ? database_->DatabaseName() : std::string(); }

void TGDataSet::SetDatabase(TGDataBase* database) {
  if (database == database_) return;
  // While reading nothing is open; closing would forget a stored "Active".
  if (!ComponentState().Contains(csReading) && !IsLoading()) Close();
  // The list belongs to the old database's storage, so it goes before the link to that database is
  // cut.
  FreeList();
  if (database_) {
    database_->UnRegisterClient(this);
    database_->RemoveFreeNotification(this);
  }
  database_ = database;
  storage_ = nullptr;
  if (database_) {
    worksWithoutDatabase_ = false;
    database_->FreeNotification(this);
    database_->RegisterClient(this, [this](TCustomConnection*, bool connecting) {
      if (!connecting) {
        // A storage event (commit, rollback) keeps the storage; a real
        // disconnect frees it, so the list opened on it goes first.
        if (database_ && database_->StorageEvent() == 0) {
          Close();
          FreeList();
          storage_ = nullptr;
        }
        return;
      }
      // wasActive_ was set by CloseForReconnect when the storage was reloaded or an object went
      // away. It is cleared before Open, so that one reload leads to one reopening.
      if (wasActive_ && !Active()) {
        wasActive_ = false;
        Open();
      }
    });
  }
  // The name does not change; the call opens its list in the new database if a storage is
  // available there already.
  SetTableName(tableName_);
}

void TGDataSet::DatabaseFreed(TGDataBase* database) {
  // Both the destructor of the database and Notification lead here. Whichever comes first clears
  // database_, and the other then does nothing.
  if (database != database_) return;
  Close();
  FreeList();
  storage_ = nullptr;
  database_ = nullptr;
}

void TGDataSet::Notification(TComponent* component, TOperation operation) {
  TDataSet::Notification(component, operation);
  if (operation == opRemove && component == database_) DatabaseFreed(database_);
}

void TGDataSet::StorageRetained() {
  if (!Active() || !list_) return;
  // An address list does not follow the list by itself: it is brought up to
  // date first. Any other order catches up inside the refresh below, once
  // the cursor stands on the row shown, so that a deleted row is replaced
  // by its neighbour in that order.
  if (addrList_ && ListUpdateCount() != updateCount_) DataChanged();
  if (State() == dsBrowse) {
    // Remembered because Refresh, or First after a failed refresh, may leave the cursor on another
    // row. The row is shown again at the end if its record still exists.
    const GdfItemAddress shown = CurrentAddress();
    try {
      Refresh();
    } catch (const EDatabaseError&) {
      First();
    }
    if (IsRecordAddress(shown) && RecordExists(shown)) GotoRecord(shown);
  }
}

void TGDataSet::StorageObjectClosed(TGdfPersistentObject* object) {
  if (!object || !list_) return;
  if (object == list_ || object == storage_) {
    // Remembers in wasActive_ whether the data set was open, so that the next connect event can
    // open it again.
    CloseForReconnect();
    FreeList();
    if (object == storage_) storage_ = nullptr;
  }
}

TGdfStorage* TGDataSet::Storage() { return storage_; }

GdfItemAddress TGDataSet::BookmarkAddress(const TBookmark& bookmark) {
  // A bookmark that is too short, an empty one included, yields the nil address instead of being
  // read past its end.
  if (bookmark.size() < kBookmarkSize) return NilItemAddress;
  return GdfItemAddress::Load(bookmark.data());
}

TBookmark TGDataSet::AddressBookmark(const GdfItemAddress& address) {
  TBookmark b(kBookmarkSize);
  address.Store(b.data());
  return b;
}

int TGDataSet::BufferRecNo(TRecordBuffer buffer) {
  if (buffer.size() < kHeaderSize) return 0;
  return GetI32(buffer, kOffRecNo);
}

std::int32_t TGDataSet::ListUpdateCount() const { return list_ ? list_->Hdr()->UpdateCount() : 0; }

void TGDataSet::SyncUpdateCount() { updateCount_ = ListUpdateCount(); }

// The active row takes precedence over cursor_. cursor_ is the position of the last fetch, and
// filling the row buffers can move it ahead of the row the user sees.
GdfItemAddress TGDataSet::CurrentAddress() {
  if (Active() && !IsEmpty()) {
    TRecordBuffer b = ActiveBuffer();
    if (!b.empty() && GetBookmarkFlag(b) == bfCurrent) return BufferAddress(b);
  }
  return cursor_;
}

// ---------------------------------------------------------------- list

void TGDataSet::FreeList() {
  // Drops the raw pointers into the list before ownedList_ destroys it. tableName_, structureName_
  // and addrList_ stay as they are, so the same list can be opened again.
  refTables_.clear();
  index_ = nullptr;
  structure_ = nullptr;
  list_ = nullptr;
  fieldByNo_.clear();
  editBuf_.clear();
  editModified_.clear();
  ownedList_.reset();
}

bool TGDataSet::AcceptList(TGdfItemList* list) { return list->Provider() && list->ItemClass(); }

void TGDataSet::OpenList() {
  TGdfStorage* storage = storage_;
  if (!storage || tableName_.empty() || IsStreaming()) return;
  // An unknown table name leaves list_ null without an error. InternalInitFieldDefs raises one
  // later if the data set is opened nevertheless.
  if (!storage->ChildByName(tableName_)) return;
  TGdfPersistentObject* opened = storage->OpenObject(tableName_);
  // The opened list is taken out of the storage and owned by this data set, which frees it in
  // FreeList. When the list is refused, it is destroyed before ListRefused is called.
  std::unique_ptr<TGdfPersistentObject> owned = storage->ExtractOpened(opened);
  if (!owned) return;
  auto* list = dynamic_cast<TGdfItemList*>(owned.get());
  if (!list || !AcceptList(list)) {
    owned.reset();
    ListRefused();
    return;
  }
  ownedList_ = std::move(owned);
  list_ = list;
  // Copied because structureName_ is cleared and then set by ApplyStructureName, which takes its
  // argument by reference. An empty or unknown name ends as the name of the list's own item class.
  const std::string structure = structureName_;
  structureName_.clear();
  ApplyStructureName(structure);
  if (!Filter().empty()) SetFilterText(Filter());
}

void TGDataSet::SetTableName(const std::string& name) {
  // An address list holds positions in the old table. Setting the same name again keeps it, which
  // SetDatabase relies on.
  if (name != tableName_) addrList_ = nullptr;
  if (IsStreaming()) {
    tableName_ = name;
    return;
  }
  Close();
  FreeList();
  tableName_ = name;
  if (TGdfStorage* s = AvailableStorage()) {
    // Opens the list at once when that needs no connecting, so indexes and structures can be
    // looked up before the data set is opened.
    storage_ = s;
    OpenList();
  }
}

void TGDataSet::SetStructureName(const std::string& name) {
  if (Active()) DatabaseError(data::msg::DataSetOpen, this);
  ApplyStructureName(name);
}

void TGDataSet::ApplyStructureName(const std::string& name) {
  // The edit buffers are laid out by the fields of the old structure; InternalInitFieldDefs sizes
  // them again for the new one.
  editBuf_.clear();
  editModified_.clear();
  if (!list_) {
    // Without a list the name cannot be checked. It is kept, and OpenList applies it later.
    structureName_ = name;
    return;
  }
  TGdfItemClass* base = list_->ItemClass();
  TGdfItemClass* cls = base;
  if (base && !name.empty()) {
    if (TGdfItemClass* c = base->ClassByName(name)) cls = c;
  }
  structure_ = cls;
  structureName_ = cls ? cls->ObjectName() : name;
}

void TGDataSet::GetStructureNames(std::vector<std::string>& names) {
  names.clear();
  // Connects for the call when needed and leaves the connection as it was.
  const bool wasConnected = !database_ || database_->Connected();
  if (!list_) {
    ResolveStorage();
    if (!list_) OpenList();
  }
  if (list_ && list_->ItemClass()) {
    TGdfItemClass* base = list_->ItemClass();
    // The list's own class comes first, followed by the classes that inherit from it.
    names.push_back(base->ObjectName());
    for (int i = 0; i < base->ClassCount(); ++i) {
      TGdfItemClass* c = base->ClassByIndex(i);
      if (c && c != base && c->InheritsFrom(base)) names.push_back(c->ObjectName());
    }
  }
  // Closes just a connection that this call has made, and not when the data set has become active
  // meanwhile.
  if (!wasConnected && database_ && !Active()) database_->Close();
}

// ---------------------------------------------------------------- indexes

std::string TGDataSet::IndexFields(TGdfIndex* index) {
  std::string out;
  if (!index) return out;
  for (TGdfField* f : index->KeyOrder()) {
    // Left out here as in UpdateIndexDefs, so SetIndexFieldNames compares the names a user sees
    // and not the hidden reference key.
    if (dynamic_cast<TGdfShortReferenceField*>(f) && text::AsciiSameText(f->ObjectName().substr(0, 4), "REF$")) continue;
    if (!out.empty()) out += ';';
    out += f->ObjectName();
  }
  return out;
}

void TGDataSet::CollectIndexes(std::vector<TGdfIndex*>& list) {
  list.clear();
  if (!list_) return;
  for (int i = 0; i < list_->IndexCount(); ++i) {
    TGdfIndex* ix = list_->GetIndex(i);
    if (!ix || ix == list_) continue;
    TGdfItemClass* covered = ix->CoveredClass();
    // An index over one class can serve this data set if structure_ inherits from that class. One
    // without a covered class fits any structure.
    if (!covered || (structure_ && structure_->InheritsFrom(covered))) list.push_back(ix);
  }
}

void TGDataSet::SetIndexName(const std::string& name) {
  // Kept even when there is no list yet: Loaded and OpenData apply the stored name once a list is
  // there.
  indexName_ = name;
  if (IsStreaming() || !list_) return;
  TGdfIndex* found = nullptr;
  if (!name.empty()) {
    const std::string upper = text::AnsiUpper(name);
    for (int i = 0; i < list_->IndexCount() && !found; ++i) {
      TGdfIndex* ix = list_->GetIndex(i);
      if (ix && text::AnsiUpper(ix->ObjectName()) == upper) found = ix;
    }
  }
  // An empty or unknown name arrives as nullptr, and SetIndex then clears indexName_ as well.
  SetIndex(found);
}

void TGDataSet::SetIndexFieldNames(const std::string& names) {
  if (!list_ || IsStreaming()) {
    indexFieldNames_ = names;
    return;
  }
  std::vector<std::string> wanted;
  {
    std::string rest = names;
    while (!rest.empty()) {
      const std::size_t p = rest.find(';');
      std::string part = text::Trim(rest.substr(0, p));
      // Names are trimmed, put in upper case and dropped when empty, so " name ;; city" becomes
      // NAME and CITY.
      if (!part.empty()) wanted.push_back(text::AnsiUpper(part));
      rest = p == std::string::npos ? std::string() : rest.substr(p + 1);
    }
  }
  std::vector<TGdfIndex*> candidates;
  CollectIndexes(candidates);
  TGdfIndex* found = nullptr;
  if (!wanted.empty()) {
    for (TGdfIndex* ix : candidates) {
      std::vector<std::string> keys;
      std::string rest = IndexFields(ix);
      while (!rest.empty()) {
        const std::size_t p = rest.find(';');
        keys.push_back(text::AnsiUpper(rest.substr(0, p)));
        rest = p == std::string::npos ? std::string() : rest.substr(p + 1);
      }
      // The wanted names must be the leading keys of the index: NAME finds an index over
      // NAME;CITY, while CITY alone does not. The first index that fits wins, even if a later one
      // matches exactly.
      if (keys.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), keys.begin())) {
        found = ix;
        break;
      }
    }
  }
  SetIndex(found);
}

void TGDataSet::SetIndex(TGdfIndex* index) {
  // A pending edit is finished before the order changes, because the list is about to get another
  // active index.
  if (State() == dsEdit || State() == dsInsert) CheckBrowseMode();
  index_ = index;
  if (list_) list_->SetActiveIndex(index);
  indexName_ = index ? index->ObjectName() : std::string();
  indexFieldNames_ = IndexFields(index);
  // Record numbers were counted in the old order and are unknown until the cursor starts from an
  // end again.
  sequenced_ = false;
  if (State() == dsBrowse && cursorOpen_) {
    // The record shown stays current, and the rows around it are fetched again in the new order.
    cursor_ = CurrentAddress();
    if (IsRecordAddress(cursor_))
      Resync({});
    else
      First();
  }
}

// ---------------------------------------------------------------- open / close

void TGDataSet::InternalInitFieldDefs() {
  if (!list_) {
    if (IsStreaming()) return;
    DatabaseErrorFmt("DataSet: %s not assigned to Table:%s", {Name(), tableName_});
  }
  FieldDefs().Clear();
  fieldByNo_.clear();
  if (!structure_) return;
  std::vector<TGdfField*> fields;
  for (int i = 0; i < structure_->FieldCount(); ++i)
    if (TGdfField* f = structure_->Field(i)) fields.push_back(f);
  // A definition is added even for a field of unknown type, because the definitions and fieldByNo_
  // must run in step: FieldNo() - 1 is the index into fieldByNo_, editBuf_ and editModified_.
  for (TGdfField* f : fields) {
    TFieldType type = ftUnknown;
    int size = 0;
    GetFieldDefType(f, type, size);
    FieldDefs().Add(f->ObjectName(), type, size, false);
    fieldByNo_.push_back(f);
  }
  editBuf_.assign(fieldByNo_.size(), std::nullopt);
  editModified_.assign(fieldByNo_.size(), false);
  // The data set's internal-calculated fields get definitions after the
  // stored ones and a place in the row's internal area.
  internalCalc_.clear();
  internalSize_ = 0;
  for (TField* f : Fields()) {
    // A field whose name already has a stored definition reads that one and gets no place in the
    // internal area.
    if (f->FieldKind() != fkInternalCalc || FieldDefs().Find(f->FieldName())) continue;
    TFieldDef& def = FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), false);
    def.SetInternalCalcField(true);
    const int size = std::max(f->DataSize(), 0);
    // Each value is preceded by one state byte. Fields of 4 and 21 bytes get offsets 0 and 5, and
    // internalSize_ becomes 27.
    internalCalc_.push_back({f->FieldName(), internalSize_, size});
    internalSize_ += size + 1;
  }
}

int TGDataSet::InternalCalcIndex(const TField* field) const {
  for (std::size_t i = 0; i < internalCalc_.size(); ++i)
    if (text::AnsiSameText(internalCalc_[i].name, field->FieldName())) return static_cast<int>(i);
  return -1;
}

bool TGDataSet::ReadInternalCalc(TField* field, TRecordBuffer row, std::span<std::byte> buffer) {
  const int i = InternalCalcIndex(field);
  if (i < 0) return false;
  const TInternalCalc& c = internalCalc_[static_cast<std::size_t>(i)];
  // A row is laid out as header, calculated area, internal area and spare bytes, so c.offset
  // counts from the end of the calculated area.
  const std::size_t off = kHeaderSize + static_cast<std::size_t>(CalcFieldsSize()) + static_cast<std::size_t>(c.offset);
  if (row.size() < off + 1 + static_cast<std::size_t>(c.size)) return false;
  // The state byte has two bits: 2 says the value has been computed, 1 says there is one. So 0 is
  // not computed yet, 2 is computed and null, and 3 is computed with a value.
  if ((static_cast<unsigned>(row[off]) & 2u) == 0 && field->FieldName().find('.') != std::string::npos) {
    // Not computed yet: a dotted name is a path read through references.
    const Variant v = ResolvePath(field->FieldName());
    std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(off), 1 + c.size, std::byte{0});
    // Set before the value is stored, so a path that gives null is not followed again on the next
    // read of this row.
    row[off] = std::byte{2};
    if (!v.IsNull()) {
      // The value in the field's native form, through a scratch row.
      tempRows_.emplace_back(row.begin(), row.end());
      // The scratch row is the active row while SetAsVariant runs, so the value is written there.
      // On leaving, this copies the state byte and the value back into the real row and then
      // removes the scratch row.
      struct Pop {
        TGDataSet* ds;
        TRecordBuffer target;
        std::size_t off;
        std::size_t len;
        ~Pop() {
          std::copy_n(ds->tempRows_.back().begin() + static_cast<std::ptrdiff_t>(off), len,
                      target.begin() + static_cast<std::ptrdiff_t>(off));
          ds->tempRows_.pop_back();
        }
      } pop{this, row, off, static_cast<std::size_t>(c.size) + 1};
      // In this state SetFieldData accepts the value without starting an edit and without
      // reporting a field change.
      const TDataSetState saved = SetTempState(dsInternalCalc);
      try {
        field->SetAsVariant(v);
      } catch (...) {
        RestoreState(saved);
        throw;
      }
      RestoreState(saved);
    }
  }
  if ((static_cast<unsigned>(row[off]) & 1u) == 0) return false;
  if (!buffer.empty() && buffer.data())
    std::memcpy(buffer.data(), row.data() + off + 1, std::min(buffer.size(), static_cast<std::size_t>(c.size)));
  return true;
}

void TGDataSet::WriteInternalCalc(TField* field, TRecordBuffer row, std::span<const std::byte> buffer) {
  const int i = InternalCalcIndex(field);
  if (i < 0) return;
  const TInternalCalc& c = internalCalc_[static_cast<std::size_t>(i)];
  const std::size_t off = kHeaderSize + static_cast<std::size_t>(CalcFieldsSize()) + static_cast<std::size_t>(c.offset);
  if (row.size() < off + 1 + static_cast<std::size_t>(c.size)) return;
  // Clears the old value completely, so that a shorter new one leaves no bytes of it behind. The
  // state byte then becomes 3 with a value or 2 for null, the codes ReadInternalCalc tests.
  std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(off), 1 + c.size, std::byte{0});
  if (buffer.data()) {
    row[off] = std::byte{3};
    std::memcpy(row.data() + off + 1, buffer.data(), std::min(buffer.size(), static_cast<std::size_t>(c.size)));
  } else {
    row[off] = std::byte{2};
  }
}

void TGDataSet::GetFieldDefType(TGdfField* field, TFieldType& type, int& size) {
  size = 0;
  if (dynamic_cast<TGdfBooleanField*>(field)) {
    type = ftBoolean;
  } else if (dynamic_cast<TGdfIntegerField*>(field)) {
    type = ftInteger;
  } else if (dynamic_cast<TGdfDateTimeField*>(field)) {
    type = ftDateTime;
  } else if (dynamic_cast<TGdfFloatField*>(field)) {
    type = ftFloat;
  } else if (dynamic_cast<TGdfCharField*>(field)) {
    type = ftString;
    size = field->Hdr()->DefSize();
    // A char field defined without a length still needs a usable field size.
    if (size <= 0) size = 20;
  } else if (dynamic_cast<TGdfBlobField*>(field)) {
    const int info = field->Hdr()->UserInfo();
    type = info == 1 ? ftMemo : info == 2 ? ftGraphic : ftBlob;
  } else if (dynamic_cast<TGdfObjectIDField*>(field)) {
    type = ftReference;
  } else {
    type = ftUnknown;
  }
}

data::FieldFactory TGDataSet::GetFieldClass(TFieldType type) {
  // Strings and references need the field classes of this file: one reads stored text at its real
  // length, the other keeps 64-bit identifiers. Other types use the standard classes.
  if (type == ftString) return [](TComponent* owner) -> TField* { return new TGStringField(owner); };
  if (type == ftReference) return [](TComponent* owner) -> TField* { return new TGObjectIDField(owner); };
  return TDataSet::GetFieldClass(type);
}

void TGDataSet::InternalOpen() {
  // The order matters: the storage gives the list, the list gives the field definitions, the
  // definitions give the fields, and BindFields needs all of them before the first row is read.
  ResolveStorage();
  if (!list_) OpenList();
  InitFieldDefs();
  UpdateIndexDefs();
  if (DefaultFields()) {
    CreateFields();
  } else if (enableDynaFields_) {
    // With fields of its own the data set gets extra ones for definitions that have none yet.
    // Unknown types and hidden definitions are passed over.
    bool any = false;
    for (const auto& def : FieldDefs()) {
      if (def->DataType() == ftUnknown || (def->Hidden() && !FieldDefs().HiddenFields())) continue;
      if (FindField(def->Name())) continue;
      def->CreateField(Owner() ? Owner() : this, this);
      any = true;
    }
    if (any) DoDynaFieldsCreated();
  }
  BindFields(true);
  SetBookmarkSize(kBookmarkSize);
  ApplyBooleanDispValues(std::string());
  editStamp_ = -1;
  // Set before OpenData, because SetFilterText compiles the filter only while the cursor is open.
  // A failure there must take it back.
  cursorOpen_ = true;
  try {
    OpenData();
  } catch (...) {
    cursorOpen_ = false;
    throw;
  }
}

void TGDataSet::OpenData() {
  InternalFirst();
  // Applies a name that was set before there was a list; an index that is already active is left
  // alone.
  if (!index_ && !indexName_.empty()) SetIndexName(indexName_);
  ClearRecordBuffers();
  if (!Filter().empty()) {
    // The filter text has not changed since it was set, and SetFilterText returns early for an
    // unchanged text that is already compiled. Dropping the node makes it compile against the list
    // just opened.
    filterNode_.reset();
    SetFilterText(Filter());
    InternalFirst();
  }
  // Taken last, so the first GetRecord does not mistake the state at opening for a change.
  SyncUpdateCount();
}

void TGDataSet::ClearRecordBuffers() { ClearBuffers(); }

void TGDataSet::InternalClose() {
  cursorOpen_ = false;
  editStamp_ = -1;
  tempRows_.clear();
  filterNode_.reset();
  // list_ stays open on purpose: the next Open uses it again unless ResolveStorage finds that the
  // storage or a name has changed.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

void TGDataSet::CloseForReconnect() {
  // Read before Close, after which Active() would be false.
  wasActive_ = Active();
  Close();
  // The schema objects the list came from are reloaded: it is opened again.
  FreeList();
}

void TGDataSet::DataChanged() {
  // The count is taken over before the handler runs, so rows the handler fetches do not report the
  // same change again.
  SyncUpdateCount();
  if (OnNeedToUpdateData) OnNeedToUpdateData(this);
}

void TGDataSet::SetEnableDynaFields(bool v) {
  if (Active()) DatabaseError(data::msg::DataSetOpen, this);
  enableDynaFields_ = v;
}

void TGDataSet::SetBooleanDispValues(const std::string& values) {
  const std::string old = booleanDispValues_;
  booleanDispValues_ = values;
  if (Active()) ApplyBooleanDispValues(old);
}

void TGDataSet::ApplyBooleanDispValues(const std::string& old) {
  if (booleanDispValues_.empty()) return;
  for (TField* f : Fields()) {
    auto* b = dynamic_cast<TBooleanField*>(f);
    if (!b) continue;
    // Replaces a field's texts only if they are empty, still those this data set gave it before,
    // or the default "True;False" with no earlier setting. Texts chosen for one field stay.
    if (b->DisplayValues().empty() || b->DisplayValues() == old || (old.empty() && b->DisplayValues() == "True;False"))
      b->SetDisplayValues(booleanDispValues_);
  }
}

// ---------------------------------------------------------------- record buffers

std::size_t TGDataSet::GetRecordSize() {
  return kHeaderSize + static_cast<std::size_t>(CalcFieldsSize()) + static_cast<std::size_t>(internalSize_) + kSpare;
}

void TGDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::fill(buffer.begin(), buffer.end(), std::byte{0});
  PutAddress(buffer, kOffPage, NilItemAddress);
  PutAddress(buffer, kOffBookmark, NilItemAddress);
  buffer[kOffFlag] = std::byte{0};
  PutI32(buffer, kOffRecNo, 0);
  PutI32(buffer, kOffRecNo2, 0);
  // The new stamp goes into this row and into editStamp_, so RowUsesEditBuffers recognises it.
  // With the edit buffers emptied below, the stored fields of a new row read as null.
  editStamp_ = NewStamp();
  PutI32(buffer, kOffStamp, editStamp_);
  blobPending_.clear();
  for (auto& b : editBuf_) b.reset();
  std::fill(editModified_.begin(), editModified_.end(), false);
}

void TGDataSet::ClearCalcFields(TRecordBuffer buffer) {
  if (buffer.size() < kHeaderSize) return;
  // The area is limited by the buffer as well, because a buffer may be shorter than header and
  // calculated fields together.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(CalcFieldsSize()), buffer.size() - kHeaderSize);
  std::fill_n(buffer.begin() + kHeaderSize, n, std::byte{0});
  buffer[kOffCalcDone] = std::byte{0};
  // Dotted fields are computed before OnCalcFields runs (not while editing).
  if (autoCalcDotedFields_ && State() == dsCalcFields && editStamp_ == -1) {
    for (TField* f : dottedFields_) {
      const Variant v = ResolvePath(f->FieldName());
      if (v.IsNull())
        f->Clear();
      else
        f->SetAsVariant(v);
    }
  }
}

bool TGDataSet::FillRow(TRecordBuffer buffer) {
  if (buffer.size() < kHeaderSize) return false;
  // The row records where it came from and not its values, so cursor_ must stand on an accepted
  // record when this runs.
  PutAddress(buffer, kOffPage, cursor_);
  PutAddress(buffer, kOffBookmark, cursor_);
  buffer[kOffFlag] = static_cast<std::byte>(bfCurrent);
  // 0 means the number is not known, which GetRecNo reports as -1. It is known after a start from
  // either end or with an address list.
  const int rec = sequenced_ || addrList_ ? recNo_ : 0;
  PutI32(buffer, kOffRecNo, rec);
  PutI32(buffer, kOffRecNo2, rec);
  // -1 marks a row without edit buffers: its fields are read from the list.
  PutI32(buffer, kOffStamp, -1);
  buffer[kOffCalcDone] = std::byte{0};
  // Zeroed state bytes make ReadInternalCalc compute the values anew; without this a reused buffer
  // would show those of its former record.
  if (internalSize_ > 0) {
    const std::size_t off = kHeaderSize + static_cast<std::size_t>(CalcFieldsSize());
    if (buffer.size() >= off + static_cast<std::size_t>(internalSize_))
      std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(off), internalSize_, std::byte{0});
  }
  if (CalcFieldsSize() > 0) {
    GetCalcFields(buffer);
    buffer[kOffCalcDone] = std::byte{1};
  }
  return true;
}

bool TGDataSet::RecordExists(const GdfItemAddress& address) {
  if (!list_ || !IsRecordAddress(address)) return false;
  TGdfItemProvider* p = list_->Provider();
  // Moves the list's provider as a side effect, so pointers obtained from it before this call must
  // not be used afterwards.
  p->MoveTo(address);
  return p->RecordPointer() != nullptr;
}

bool TGDataSet::AcceptRecord(const GdfItemAddress& address) {
  // The checks run from the structure test over the compiled filter to the event handler, and the
  // first refusal ends them. The handler thus sees just records that passed the others.
  if (checkStructure_ && !RecordInStructure()) return false;
  if (Filtered() && !FilterSuspended() && filterNode_ && !FilterAccepts(address)) return false;
  if (Filtered() && !FilterSuspended() && OnFilterRecord) {
    // The handler reads fields through the data set, so the candidate becomes the active row for
    // that time. Both the scratch row and the state are put back on the way out, also after an
    // exception.
    AcquireTempRow(address);
    const TDataSetState saved = SetTempState(dsFilter);
    bool accept = true;
    try {
      OnFilterRecord(this, accept);
    } catch (...) {
      RestoreState(saved);
      ReleaseTempRow();
      throw;
    }
    RestoreState(saved);
    ReleaseTempRow();
    if (!accept) return false;
  }
  return true;
}

bool TGDataSet::MoveCursor(bool forward) {
  if (!list_) return false;
  // With an address list the cursor moves by entry number, and the list's own order does not
  // matter.
  if (addrList_) {
    int n = addrList_->Count();
    int r = recNo_;
    for (;;) {
      r += forward ? 1 : -1;
      if (r < 1) {
        cursor_ = BeforeFirstAddress;
        recNo_ = 0;
        return false;
      }
      if (r > n) {
        cursor_ = NilItemAddress;
        recNo_ = n + 1;
        return false;
      }
      const GdfItemAddress a = addrList_->GetAddress(r - 1);
      if (!RecordExists(a)) {
        // Gone (deleted elsewhere): the entry goes too.
        addrList_->Delete(r - 1);
        // The following entries have moved up. Going forward from 1 in a list of 3 with the second
        // record gone, entry 2 is deleted, n becomes 2 and r goes back to 1; the next turn reads
        // entry 2, the former third. Going backward r needs no correction.
        --n;
        if (forward) --r;
        continue;
      }
      cursor_ = a;
      recNo_ = r;
      return true;
    }
  }
  TGdfItemProvider* p = list_->Provider();
  GdfItemAddress a = cursor_;
  if (NavigatesByList()) {
    // From an end the list's First/Last, which honour an index's range.
    if (forward && cursor_ == BeforeFirstAddress) {
      list_->First();
    } else if (!forward && !IsRecordAddress(cursor_) && !(cursor_ == BeforeFirstAddress)) {
      list_->Last();
    } else {
      // From a record the provider is placed on it first, since other reads may have moved it
      // since the last step.
      p->MoveTo(cursor_);
      if (forward)
        list_->Next();
      else
        list_->Prior();
    }
    a = p->Address();
  } else {
    // One lock for the step and the fetch of the record it reaches.
    TPageReaderLock lock(list_->PageReader());
    GdfItem* item = forward ? list_->NextItem(a) : list_->PriorItem(a);
    // When the provider serves this very list, it takes over the item just fetched instead of
    // looking the address up again.
    if (p->List() == list_)
      p->MoveToFetched(a, item);
    else
      p->MoveTo(a);
  }
  // The step ran off an end. Forward leaves the nil address and backward BeforeFirstAddress, so
  // the next step in the other direction begins at that end.
  if (!IsRecordAddress(a)) {
    if (forward) {
      cursor_ = NilItemAddress;
      if (sequenced_) recNo_ = static_cast<int>(list_->Count());
    } else {
      cursor_ = BeforeFirstAddress;
      recNo_ = 0;
    }
    return false;
  }
  cursor_ = a;
  if (forward)
    ++recNo_;
  else
    recNo_ = std::max(1, recNo_ - 1);
  return true;
}

TGetResult TGDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  if (!list_) return grEOF;
  // This is where changes to the list are noticed. Scratch rows and quiet_ hold the check back:
  // the handler behind DataChanged may fetch rows itself and would otherwise come back here again.
  if (ListUpdateCount() != updateCount_ && tempRows_.empty() && !quiet_) {
    struct Quiet {
      bool& q;
      ~Quiet() { q = false; }
    } quiet{quiet_};
    quiet_ = true;
    DataChanged();
  }
  switch (mode) {
    case gmCurrent:
      if (addrList_ && IsRecordAddress(cursor_)) {
        // With an address list only its records are shown.
        if (recNo_ < 1 || recNo_ > addrList_->Count() || !(addrList_->GetAddress(recNo_ - 1) == cursor_)) {
          const int i = addrList_->IndexOfAddress(cursor_);
          if (i < 0) return grEOF;
          recNo_ = i + 1;
        }
      }
      if (RecordExists(cursor_) && CurrentVisible(cursor_) && AcceptRecord(cursor_))
        return FillRow(buffer) ? grOK : grError;
      return cursor_ == BeforeFirstAddress ? grBOF : grEOF;
    case gmNext:
      // Records that AcceptRecord refuses are stepped over until one fits or the list ends.
      while (MoveCursor(true))
        if (AcceptRecord(cursor_)) return FillRow(buffer) ? grOK : grError;
      return grEOF;
    case gmPrior:
      while (MoveCursor(false))
        if (AcceptRecord(cursor_)) return FillRow(buffer) ? grOK : grError;
      return grBOF;
  }
  return grError;
}

TRecordBuffer TGDataSet::GetActiveRecordBuffer() {
  // A scratch row takes precedence, which lets filters, lookups and calculations read fields in
  // the usual way without moving the data set.
  if (!tempRows_.empty()) return tempRows_.back();
  return TDataSet::GetActiveRecordBuffer();
}

void TGDataSet::AcquireTempRow(const GdfItemAddress& address) {
  // The zeroed row has its calculated area marked as not computed, so GetFieldData fills it when a
  // calculated field is read. Each call needs a matching ReleaseTempRow.
  tempRows_.emplace_back(GetRecordSize(), std::byte{0});
  TRecordBuffer row = tempRows_.back();
  PutAddress(row, kOffPage, address);
  PutAddress(row, kOffBookmark, address);
  row[kOffFlag] = static_cast<std::byte>(bfCurrent);
  PutI32(row, kOffStamp, -1);
}

void TGDataSet::ReleaseTempRow() {
  if (!tempRows_.empty()) tempRows_.pop_back();
}

void TGDataSet::InternalFirst() {
  // The cursor stands before the first record with number 0, so the first accepted step forward
  // from here gives 1 in an unfiltered list.
  cursor_ = BeforeFirstAddress;
  recNo_ = 0;
  sequenced_ = true;
}

void TGDataSet::InternalLast() {
  cursor_ = NilItemAddress;
  recNo_ = addrList_ ? addrList_->Count() + 1 : (list_ ? static_cast<int>(list_->Count()) : 0);
  sequenced_ = true;
}

int TGDataSet::GetRecNo() {
  TRecordBuffer b = GetActiveRecordBuffer();
  // Without a known start the number in the row means nothing, and -1 is returned.
  if (b.empty() || (!sequenced_ && !addrList_)) return -1;
  const int r = BufferRecNo(b);
  return r > 0 ? r : -1;
}

void TGDataSet::SetRecNoImpl(int value) {
  CheckBrowseMode();
  if (addrList_) {
    // With an address list a number outside 1 to Count() is ignored.
    if (value < 1 || value > addrList_->Count()) return;
    GotoRecord(addrList_->GetAddress(value - 1));
    return;
  }
  const int now = GetRecNo();
  // Without an address list the move is relative: from record 3, value 10 moves by 7. If the
  // present number is unknown nothing happens.
  if (now > 0 && value != now) MoveBy(value - now);
}

int TGDataSet::RecordCount() {
  CheckActive();
  if (addrList_) return addrList_->Count();
  return list_ ? static_cast<int>(list_->Count()) : 0;
}

bool TGDataSet::IsSequenced() {
  if (!Active()) return false;
  // A filter rules this out because RecordCount counts the whole list, so numbers and count would
  // not fit together.
  return RecordCount() < kSequencedLimit && (sequenced_ || addrList_) && !Filtered();
}

namespace {
// Splits a filter at its first ";" outside quotes.
void SplitFilter(const std::string& text, std::string& expression, std::string& suffix) {
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes everything up to the same quote character is skipped. NAME = 'a;b'; X gives
    // the expression NAME = 'a;b' and the suffix X.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      expression = text.substr(0, i);
      suffix = text::Trim(std::string_view(text).substr(i + 1));
      return;
    }
  }
  expression = text;
  suffix.clear();
}
}  // namespace

void TGDataSet::SetFilterText(const std::string& text) {
  // An unchanged text is still processed while the cursor is open and no compiled filter exists;
  // OpenData depends on that.
  if (text == Filter() && (filterNode_ || text.empty() || !cursorOpen_)) return;
  TDataSet::SetFilterText(text);
  if (IsStreaming()) return;
  filterNode_.reset();
  filterSuffix_.clear();
  // While closed just the text is kept; there is no open cursor to filter, and OpenData compiles
  // it later.
  if (cursorOpen_ && list_ && !text.empty()) {
    std::string expression;
    SplitFilter(text, expression, filterSuffix_);
    std::unique_ptr<TvNode> node;
    if (!text::Trim(expression).empty()) {
      node = database::CompileQuery(structure_ ? structure_ : list_->ItemClass(), expression);
      // The expression has to yield a boolean. When it does not, the error leaves the new text in
      // place with no compiled filter.
      if (!node || node->ResultKind() != database::nkBoolean)
        throw EGdfException(text + " is not a valid Filter", database::kCodeOrdinary);
    }
    filterNode_ = std::move(node);
    if (!filterSuffix_.empty()) ApplyFilterSuffix();
  }
  // The current record may not pass the new filter, so the rows start again from the first.
  if (State() == dsBrowse && Filtered()) First();
}

bool TGDataSet::FilterAccepts(const GdfItemAddress& address) {
  if (!filterNode_) return true;
  // A filter that does not depend on the record is evaluated without moving the provider.
  if (filterNode_->IsConstant()) return database::EvaluateToBoolean(*filterNode_);
  list_->Provider()->MoveTo(address);
  try {
    return database::EvaluateToBoolean(*filterNode_);
  } catch (const std::exception&) {
    return false;  // a record the filter cannot evaluate is not shown
  }
}

void TGDataSet::SetFilteredImpl(bool value) {
  if (value == Filtered()) return;
  TDataSet::SetFilteredImpl(value);
  if (State() == dsBrowse) First();
}

// ---------------------------------------------------------------- bookmarks

void TGDataSet::GetBookmarkData(TRecordBuffer buffer, std::span<std::byte> data) {
  if (buffer.size() < kHeaderSize) return;
  std::memcpy(data.data(), buffer.data() + kOffBookmark, std::min<std::size_t>(data.size(), kBookmarkSize));
}

void TGDataSet::SetBookmarkData(TRecordBuffer buffer, std::span<const std::byte> data) {
  if (buffer.size() < kHeaderSize) return;
  std::memcpy(buffer.data() + kOffBookmark, data.data(), std::min<std::size_t>(data.size(), kBookmarkSize));
}

TBookmarkFlag TGDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  if (buffer.size() < kHeaderSize) return bfCurrent;
  return static_cast<TBookmarkFlag>(buffer[kOffFlag]);
}

void TGDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  if (buffer.size() < kHeaderSize) return;
  buffer[kOffFlag] = static_cast<std::byte>(flag);
}

void TGDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  cursor_ = BookmarkAddress(bookmark);
  if (addrList_) {
    // An address that is not in the list gives index -1 and so recNo_ 0; GetRecord then ends at
    // gmCurrent without a row.
    recNo_ = addrList_->IndexOfAddress(cursor_) + 1;
  } else {
    // A jump to an address does not tell how many records lie before it, so numbers are unknown
    // from here on.
    recNo_ = 0;
    sequenced_ = false;
  }
}

void TGDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  cursor_ = BufferAddress(buffer);
  recNo_ = BufferRecNo(buffer);
  // A row being inserted has no address of its own yet. Its bookmark holds the position it was
  // inserted at, and the cursor goes there.
  if (GetBookmarkFlag(buffer) == bfInserted) cursor_ = BookmarkAddress(TBookmark(buffer.begin() + kOffBookmark, buffer.begin() + kOffBookmark + kBookmarkSize));
}

bool TGDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (!list_ || bookmark.size() < kBookmarkSize) return false;
  const GdfItemAddress a = BookmarkAddress(bookmark);
  if (!IsRecordAddress(a)) return false;
  TPageReaderLock lock(list_->PageReader());
  // Looks the item up in the list without moving the provider, so the current position of other
  // readers stays.
  return list_->ItemAt(a) != nullptr;
}

int TGDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  const bool ma = a.size() < kBookmarkSize, mb = b.size() < kBookmarkSize;
  // A missing or short bookmark sorts before a complete one, and two such bookmarks are equal.
  if (ma || mb) return ma == mb ? 0 : (ma ? -1 : 1);
  const GdfItemAddress x = BookmarkAddress(a), y = BookmarkAddress(b);
  // Addresses are ordered by page and then by slot. This is the place in the file and not the row
  // order of an index.
  if (x.Page != y.Page) return x.Page < y.Page ? -1 : 1;
  if (x.Slot != y.Slot) return x.Slot < y.Slot ? -1 : 1;
  return 0;
}

// ---------------------------------------------------------------- positioning

bool TGDataSet::GotoRecord(const GdfItemAddress& address) {
  if (!Active()) return false;
  if (quiet_ || State() != dsBrowse) {
    // Inside a fetch (or while opening): the next fetch reads from here.
    cursor_ = address;
    recNo_ = addrList_ ? addrList_->IndexOfAddress(address) + 1 : 0;
    if (!addrList_) sequenced_ = false;
    return true;
  }
  if (address == BeforeFirstAddress) {
    First();
    return true;
  }
  if (!IsRecordAddress(address)) {
    Last();
    return true;
  }
  if (!RecordExists(address) || !CurrentVisible(address)) return false;
  if (addrList_ && addrList_->IndexOfAddress(address) < 0) return false;
  // The record is already the active row, so no scroll events are raised and nothing is fetched.
  if (!IsEmpty() && BufferAddress(ActiveBuffer()) == address && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
    return true;
  CheckBrowseMode();
  DoBeforeScroll();
  cursor_ = address;
  if (addrList_) {
    recNo_ = addrList_->IndexOfAddress(address) + 1;
  } else {
    recNo_ = 0;
    sequenced_ = false;
  }
  try {
    // rmExact demands this very record and raises an error when it cannot be shown, for example
    // because a filter refuses it.
    Resync({rmExact, rmCenter});
  } catch (const EDatabaseError&) {
    // Not shown (filtered out, outside the range): the rows stay as they were.
    Resync({});
    return false;
  }
  DoAfterScroll();
  return CurrentAddress() == address;
}

void TGDataSet::SetAddressList(TaItemAdrList* list) {
  if (!Active() || quiet_ || State() != dsBrowse) {
    // Closed, opening or inside a fetch: the rows come from the list later.
    if (list != addrList_ && State() != dsInactive && !quiet_) InternalFirst();
    addrList_ = list;
    return;
  }
  CheckBrowseMode();
  const GdfItemAddress shown = CurrentAddress();
  addrList_ = list;
  sequenced_ = false;
  if (addrList_) {
    // A record that is shown and also stands in the new list remains current; otherwise the rows
    // start from the first entry.
    const int i = IsRecordAddress(shown) ? addrList_->IndexOfAddress(shown) : -1;
    if (i >= 0) {
      cursor_ = shown;
      recNo_ = i + 1;
      Resync({});
      return;
    }
  } else if (IsRecordAddress(shown) && RecordExists(shown)) {
    cursor_ = shown;
    recNo_ = 0;
    Resync({});
    return;
  }
  First();
}

TaItemAdrList* TGDataSet::TakeAddressList() {
  TaItemAdrList* l = addrList_;
  // The data set forgets the list without deleting it, so the caller has to deal with it.
  addrList_ = nullptr;
  return l;
}

// ---------------------------------------------------------------- field data

bool TGDataSet::RowUsesEditBuffers(TRecordBuffer row) const {
  // dsCalcFields belongs here because calculated fields worked out during an edit must see the
  // edited values. The stamp then decides: other rows carry -1 or an older number and keep reading
  // from the list.
  const TDataSetState s = State();
  if (s != dsEdit && s != dsInsert && s != dsCalcFields) return false;
  return editStamp_ != -1 && row.size() >= kHeaderSize && GetI32(row, kOffStamp) == editStamp_;
}

// On success ptr points into editBuf_ or into a page of the provider. The bytes must be used or
// copied before the provider moves or the field is changed.
bool TGDataSet::ReadStored(int no, TRecordBuffer row, const std::uint8_t*& ptr, int& len) {
  ptr = nullptr;
  len = 0;
  if (no < 0 || no >= static_cast<int>(fieldByNo_.size())) return false;
  if (RowUsesEditBuffers(row)) {
    const auto& b = editBuf_[static_cast<std::size_t>(no)];
    // An absent or empty edit value is a null, both for a field never set in a new row and for one
    // that was cleared.
    if (!b || b->empty()) return false;
    ptr = reinterpret_cast<const std::uint8_t*>(b->data());
    len = static_cast<int>(b->size());
    return true;
  }
  const GdfItemAddress a = BufferAddress(row);
  if (!IsRecordAddress(a) || !list_) return false;
  TGdfItemProvider* p = list_->Provider();
  p->MoveTo(a);
  return p->FieldData(fieldByNo_[static_cast<std::size_t>(no)], ptr, len) && ptr && len > 0;
}

bool TGDataSet::ReadBrowsed(TGdfField* stored, const std::uint8_t*& ptr, int& len) {
  // Browsing shows stored rows only (no edit buffers, no scratch row), and
  // after a scroll the provider already sits on the active record.
  ptr = nullptr;
  len = 0;
  if (IsEmpty() || !list_) return false;
  const GdfItemAddress a = BufferAddress(ActiveBuffer());
  if (!IsRecordAddress(a)) return false;
  TGdfItemProvider* p = list_->Provider();
  // Moving is skipped when the provider stands on the record already, which is the usual case when
  // several fields of one row are read.
  if (!(p->Address() == a)) p->MoveTo(a);
  return p->FieldData(stored, ptr, len) && ptr && len > 0;
}

bool TGDataSet::ReadCurrent(const TField* field, const std::uint8_t*& p, int& n) {
  TGdfField* gf = StoredField(field);
  if (!gf) return false;
  if (State() == dsBrowse && tempRows_.empty()) return ReadBrowsed(gf, p, n);
  TRecordBuffer row = GetActiveRecordBuffer();
  return !row.empty() && ReadStored(field->FieldNo() - 1, row, p, n);
}

bool TGDataSet::ReadText(const TField* field, std::string& text) {
  const std::uint8_t* p;
  int n;
  if (!ReadCurrent(field, p, n)) return false;
  text = StoredText(p, n);
  return true;
}

int TGDataSet::StoredLength(const TField* field) {
  const std::uint8_t* p;
  int n;
  return ReadCurrent(field, p, n) ? static_cast<int>(StoredTextLength(p, n)) : 0;
}

// An empty buffer asks just whether the field has a value. The result false means null, and the
// buffer is then not to be used.
bool TGDataSet::GetFieldData(TField* field, std::span<std::byte> buffer) {
  if (!field) return false;
  const std::uint8_t* p;
  int n;
  // Browsing a stored field: straight from the active record.
  if (State() == dsBrowse && tempRows_.empty() && field->FieldKind() == fkData && field->FieldNo() >= 1) {
    TGdfField* gf = StoredField(field);
    if (!gf || !ReadBrowsed(gf, p, n)) return false;
    return DecodeStored(field, p, n, buffer);
  }
  // Browsing reads the active row (the common case, without the state walk).
  TRecordBuffer row = State() == dsBrowse && tempRows_.empty() ? (IsEmpty() ? TRecordBuffer{} : ActiveBuffer())
                                                                : GetActiveRecordBuffer();
  if (row.empty()) return false;
  if (field->FieldKind() == fkInternalCalc) return ReadInternalCalc(field, row, buffer);
  if (field->FieldKind() != fkData || field->FieldNo() < 1) {
    // Calculated and lookup fields: the row's calculated area, computed
    // first when the row has not had them yet (a scratch row, say).
    if (row[kOffCalcDone] == std::byte{0} && CalcFieldsSize() > 0 && State() != dsCalcFields &&
        IsRecordAddress(BufferAddress(row))) {
      // Marked before the calculation starts, so a handler that reads another calculated field of
      // this row does not start it a second time.
      row[kOffCalcDone] = std::byte{1};
      GetCalcFields(row);
    }
    // A calculated value is stored like an internal one: a byte that tells whether there is a
    // value, then the value itself.
    const std::size_t off = kHeaderSize + static_cast<std::size_t>(field->Offset());
    const auto size = static_cast<std::size_t>(field->DataSize());
    if (row.size() < off + 1 + size) return false;
    if (row[off] == std::byte{0}) return false;
    if (!buffer.empty() && buffer.data())
      std::memcpy(buffer.data(), row.data() + off + 1, std::min(size, buffer.size()));
    return true;
  }
  if (!StoredField(field)) return false;
  if (field->IsBlob() && RowUsesEditBuffers(row)) {
    // Content written in this edit but not posted decides whether the blob is null; the stored
    // value is asked only if nothing has been written.
    const auto pending = blobPending_.find(field->FieldNo() - 1);
    if (pending != blobPending_.end()) return !pending->second.empty();
  }
  if (!ReadStored(field->FieldNo() - 1, row, p, n)) return false;
  return DecodeStored(field, p, n, buffer);
}

bool TGDataSet::DecodeStored(const TField* field, const std::uint8_t* p, int n, std::span<std::byte> buffer) const {
  const bool want = !buffer.empty() && buffer.data();
  // A stored length that does not fit the type reads as null: the record's
  // bytes are never read beyond the value.
  switch (field->DataType()) {
    case ftBoolean: {
      if (n != 1) return false;
      if (want) {
        // True becomes -1 in 16 bits, the form boolean fields exchange, although one byte is
        // stored.
        const std::int16_t v = p[0] ? -1 : 0;
        std::memcpy(buffer.data(), &v, std::min<std::size_t>(2, buffer.size()));
      }
      return true;
    }
    case ftInteger:
    case ftSmallint:
    case ftWord:
    case ftAutoInc:
      if (n != 4) return false;
      if (want) std::memcpy(buffer.data(), p, std::min<std::size_t>(4, buffer.size()));
      return true;
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime:
      if (n != 8) return false;
      if (want) std::memcpy(buffer.data(), p, std::min<std::size_t>(8, buffer.size()));
      return true;
    case ftReference: {
      if (n != 8) return false;
      if (want) {
        // Identifiers are converted from their stored byte order to a native integer; the numeric
        // cases above copy their bytes unchanged.
        const std::int64_t v = LoadI64(p);
        std::memcpy(buffer.data(), &v, std::min<std::size_t>(8, buffer.size()));
      }
      return true;
    }
    case ftString:
    case ftFixedChar:
    case ftWideString: {
      if (want) {
        // One byte is kept for the final zero: a text of 30 characters in a buffer of 21 is cut to
        // 20. The test in want rules out an empty buffer, so the subtraction cannot wrap.
        const std::size_t k = std::min(StoredTextLength(p, n), buffer.size() - 1);
        std::memcpy(buffer.data(), p, k);
        buffer[k] = std::byte{0};
      }
      return true;
    }
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
      // For a blob just its presence is reported; CreateBlobStream delivers the content.
      return n > 0;
    default:
      return false;
  }
}

void TGDataSet::SetFieldData(TField* field, std::span<const std::byte> buffer) {
  const TDataSetState s = State();
  if (field->FieldKind() == fkData && field->FieldNo() >= 1) {
    if (s != dsEdit && s != dsInsert) DatabaseError(data::msg::NotEditing, this);
    // Validation comes before anything is stored, so an exception there leaves the old value in
    // the edit buffer.
    field->Validate(buffer);
    const int i = field->FieldNo() - 1;
    if (i >= static_cast<int>(editBuf_.size())) return;
    std::optional<std::string> v;
    // A null data pointer clears the field: v stays empty and is stored as such below.
    if (buffer.data()) {
      const auto* b = reinterpret_cast<const char*>(buffer.data());
      switch (field->DataType()) {
        case ftBoolean: {
          std::int16_t x = 0;
          std::memcpy(&x, b, std::min<std::size_t>(2, buffer.size()));
          v = std::string(1, x ? '\1' : '\0');
          break;
        }
        case ftInteger:
        case ftSmallint:
        case ftWord:
        case ftAutoInc: {
          std::int32_t x = 0;
          if (field->DataType() == ftSmallint) {
            // The 16-bit value is widened with its sign to the 4 bytes that integers occupy in the
            // list, so -2 stays -2.
            std::int16_t y = 0;
            std::memcpy(&y, b, std::min<std::size_t>(2, buffer.size()));
            x = y;
          } else {
            std::memcpy(&x, b, std::min<std::size_t>(4, buffer.size()));
          }
          v = std::string(reinterpret_cast<const char*>(&x), 4);
          break;
        }
        case ftFloat:
        case ftCurrency:
        case ftDate:
        case ftTime:
        case ftDateTime:
          v = std::string(b, std::min<std::size_t>(8, buffer.size()));
          // Fewer than 8 bytes are no valid number and are stored as null.
          if (v->size() != 8) v.reset();
          break;
        case ftReference: {
          std::int64_t x = 0;
          std::memcpy(&x, b, std::min<std::size_t>(8, buffer.size()));
          // An identifier of 0 means no reference and leaves the value null.
          if (x != 0) v = I64Bytes(x);
          break;
        }
        case ftString:
        case ftFixedChar:
        case ftWideString: {
          const std::size_t len = strnlen(b, buffer.size());
          // Text is stored with its final zero byte, so "AB" takes 3 bytes; an empty text becomes
          // null.
          if (len > 0) v = std::string(b, len) + '\0';
          break;
        }
        default:
          break;
      }
    }
    editBuf_[static_cast<std::size_t>(i)] = std::move(v);
    // Marked even when the value became null, because InternalPost writes just the marked fields.
    editModified_[static_cast<std::size_t>(i)] = true;
  } else if (field->FieldKind() == fkInternalCalc) {
    // Written outside an edit, the row is edited first.
    if (s != dsEdit && s != dsInsert && s != dsCalcFields && s != dsInternalCalc && s != dsFilter) Edit();
    WriteInternalCalc(field, GetActiveRecordBuffer(), buffer);
  } else {
    TRecordBuffer row = GetActiveRecordBuffer();
    const std::size_t off = kHeaderSize + static_cast<std::size_t>(field->Offset());
    const auto size = static_cast<std::size_t>(field->DataSize());
    if (row.size() < off + 1 + size) return;
    // The old value and its presence byte are cleared first. If no new value follows, the field is
    // null.
    std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(off), 1 + size, std::byte{0});
    if (buffer.data()) {
      row[off] = std::byte{1};
      std::memcpy(row.data() + off + 1, buffer.data(), std::min(size, buffer.size()));
    }
  }
  // Values set while a row is being calculated or filtered are not edits by the user, so no field
  // change is reported for them.
  if (s != dsCalcFields && s != dsFilter && s != dsInternalCalc) DataEvent(deFieldChange, field);
}

// ---------------------------------------------------------------- editing

void TGDataSet::InternalEdit() {
  TRecordBuffer row = ActiveBuffer();
  const GdfItemAddress a = BufferAddress(row);
  if (!RecordExists(a)) DatabaseError(data::msg::RecordNotFound, this);
  editStamp_ = NewStamp();
  // From here on reads of this row come from editBuf_, while other rows on the screen still read
  // from the list.
  PutI32(row, kOffStamp, editStamp_);
  blobPending_.clear();
  TGdfItemProvider* p = list_->Provider();
  p->MoveTo(a);
  // The values are copied as bytes, because the provider's pointers do not survive its next move.
  // Nothing is marked as modified yet, so a post without changes writes no field.
  for (std::size_t i = 0; i < fieldByNo_.size(); ++i) {
    const std::uint8_t* ptr;
    int n;
    if (p->FieldData(fieldByNo_[i], ptr, n) && ptr && n > 0)
      editBuf_[i] = std::string(reinterpret_cast<const char*>(ptr), static_cast<std::size_t>(n));
    else
      editBuf_[i].reset();
    editModified_[i] = false;
  }
}

void TGDataSet::InternalCancel() {
  // No row carries a matching stamp any more, so reads go back to the stored values and the edit
  // buffers are ignored.
  editStamp_ = -1;
  blobPending_.clear();
  if (list_ && list_->ListState != 1) list_->Cancel();
}

void TGDataSet::InternalPost() {
  if (!list_) DatabaseError(data::msg::DataSetClosed, this);
  TRecordBuffer row = ActiveBuffer();
  const bool inserting = State() == dsInsert;
  TGdfItemProvider* p = list_->Provider();
  try {
    TGdfItemClass* cls = nullptr;
    if (!inserting) {
      // Other reads may have moved the provider since the edit began, so it is put back on the
      // row's record before the list is told to edit it.
      p->SetAddress(BufferAddress(row));
      list_->Edit();
      cls = p->ItemClass;
    } else {
      cls = list_->Insert(structure_);
    }
    if (!cls) throw EDatabaseError("InternalPost Error");
    for (std::size_t i = 0; i < fieldByNo_.size(); ++i) {
      // Untouched fields are left out, so their stored contents are not replaced by the copy made
      // when the edit began.
      if (!editModified_[i]) continue;
      // Looked up by name, because the record's class need not be structure_, from which
      // fieldByNo_ was built. A field that this class does not have is skipped.
      TGdfField* f = cls->FieldByName(fieldByNo_[i]->ObjectName());
      if (!f) continue;
      const auto& b = editBuf_[i];
      if (b && !b->empty())
        f->LoadValue(reinterpret_cast<const std::uint8_t*>(b->data()), static_cast<int>(b->size()));
      else
        f->LoadValue(nullptr, 0);
      f->SetModified(true);
    }
    // Blob contents go to the store's blob table; the field keeps the
    // blob's identity.
    for (const auto& [index, content] : blobPending_) {
      // Has to follow the loop above: BlobWritten also marks the field as modified, so the loop
      // has just loaded the old stored value into it.
      auto* bf = dynamic_cast<TGdfBlobField*>(cls->FieldByName(fieldByNo_[static_cast<std::size_t>(index)]->ObjectName()));
      if (bf) bf->WriteBlob(content);
    }
    list_->Post();
  } catch (const std::exception& e) {
    try {
      if (list_->ListState != 1) list_->Cancel();
    } catch (...) {
      // The post's own failure is what is raised below; the next Post or
      // Cancel meets the list as it is.
    }
    // The text is copied into an EDatabaseError, the type the callers in this file catch, with a
    // general message for an empty one.
    const std::string m = e.what();
    throw EDatabaseError(m.empty() ? std::string("InternalPost Error") : m);
  }
  // The address is taken from the provider after the post, as a new record had none before and a
  // changed one may have moved.
  const GdfItemAddress posted = p->Address();
  cursor_ = posted;
  if (addrList_) {
    if (!inserting) {
      // The entry of the edited row gets the new address in its old place, so the row keeps its
      // position even if the record has moved.
      const int i = recNo_ - 1;
      if (i >= 0 && i < addrList_->Count())
        addrList_->SetAddress(i, posted);
      else if (addrList_->IndexOfAddress(posted) < 0)
        addrList_->AddAddress(posted);
      recNo_ = addrList_->IndexOfAddress(posted) + 1;
    } else {
      // A new row's bookmark names the record it was inserted before. If that is entry 3, at is 2,
      // the new entry is put there and recNo_ becomes 3. Without such an entry the record is added
      // at the end.
      const GdfItemAddress before = BookmarkAddress(
          TBookmark(row.begin() + kOffBookmark, row.begin() + kOffBookmark + kBookmarkSize));
      const int at = IsRecordAddress(before) ? addrList_->IndexOfAddress(before) : -1;
      if (at >= 0) {
        TItemAdrRec rec;
        rec.Address = posted;
        addrList_->Insert(at, rec, false);
        recNo_ = at + 1;
      } else {
        addrList_->AddAddress(posted);
        recNo_ = addrList_->Count();
      }
    }
  } else {
    sequenced_ = false;
  }
  editStamp_ = -1;
  blobPending_.clear();
  // Takes over the change made by this post, so GetRecord does not report it as one from outside.
  SyncUpdateCount();
}

void TGDataSet::InternalDelete() {
  if (!list_) DatabaseError(data::msg::DataSetClosed, this);
  const GdfItemAddress a = BufferAddress(ActiveBuffer());
  TGdfItemProvider* p = list_->Provider();
  try {
    p->SetAddress(a);
    list_->Delete();
  } catch (const EDatabaseError&) {
    // Errors of this type pass unchanged; others are turned into it below with their text in
    // cp1252.
    throw;
  } catch (const std::exception& e) {
    throw EDatabaseError(ExceptionTextCp1252(e));
  }
  if (addrList_) {
    const int i = addrList_->IndexOfAddress(a);
    if (i >= 0) addrList_->Delete(i);
    recNo_ = i >= 0 ? i + 1 : recNo_;
    // After the entry is removed its number belongs to the next one: deleting the second of three
    // leaves recNo_ 2 on the former third. Deleting the last leaves the nil address.
    cursor_ = recNo_ >= 1 && recNo_ <= addrList_->Count() ? addrList_->GetAddress(recNo_ - 1) : NilItemAddress;
  } else {
    // The row fetched next starts from where the provider stands after the deletion.
    cursor_ = p->Address();
    sequenced_ = false;
  }
  SyncUpdateCount();
}

// ---------------------------------------------------------------- locate

GdfItemAddress TGDataSet::ScanKeys(const std::vector<TField*>& keys, const Variant& keyValues,
                                   TLocateOptions options) {
  const std::vector<Variant> values = SearchValues(keys, keyValues);
  std::vector<TGdfField*> stored;
  for (TField* k : keys) {
    TGdfField* gf = StoredField(k);
    // The search compares stored bytes, so a key field without a stored counterpart cannot be
    // used.
    if (!gf) DatabaseErrorFmt("cannot create filter for %s", {k->FieldName()});
    stored.push_back(gf);
  }
  if (!list_) return NilItemAddress;
  const bool caseInsensitive = options.Contains(loCaseInsensitive);
  const bool partial = options.Contains(loPartialKey);
  // The key texts are prepared once and folded to upper case here, so that the loop over the
  // records has to fold just the stored text.
  std::vector<std::string> keyText(values.size());
  std::vector<bool> isText(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    isText[i] = dynamic_cast<TGdfCharField*>(stored[i]) != nullptr;
    if (isText[i] && !values[i].IsNullOrEmpty()) {
      keyText[i] = VarToStr(values[i]);
      if (caseInsensitive) keyText[i] = text::AnsiUpper(keyText[i]);
    }
  }
  auto matches = [&](TGdfItemProvider* p) {
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const std::uint8_t* ptr;
      int n;
      const bool has = p->FieldData(stored[i], ptr, n) && ptr && n > 0;
      const Variant& key = values[i];
      if (isText[i]) {
        std::string_view t(reinterpret_cast<const char*>(ptr), has ? StoredTextLength(ptr, n) : 0);
        if (key.IsNullOrEmpty()) {
          if (partial) continue;  // an empty partial key matches every record
          if (!t.empty()) return false;
          continue;
        }
        std::string folded;
        // folded owns the upper-case text that t then refers to, so it must live until the
        // comparison is done.
        if (caseInsensitive) t = folded = text::AnsiUpper(t);
        const std::string& k = keyText[i];
        // With loPartialKey the key AB fits ABC; without it the texts must be equal.
        if (partial ? !t.starts_with(k) : t != k) return false;
        continue;
      }
      const Variant v = has ? StoredVariant(stored[i], ptr, n) : Variant::Null();
      // An empty key finds records whose field is null, and a null field does not match any other
      // key.
      if (key.IsNullOrEmpty()) {
        if (!v.IsNull()) return false;
        continue;
      }
      if (v.IsNull()) return false;
      try {
        if (VarCompareValue(v, key) != TVariantRelationship::vrEqual) return false;
      } catch (const Exception&) {
        // Values that cannot be compared count as different, so a key of the wrong type finds
        // nothing instead of raising an error.
        return false;
      }
    }
    return true;
  };
  TGdfItemProvider* p = list_->Provider();
  const GdfItemAddress savedCursor = cursor_;
  // The search walks the list with NextItem from its beginning, whatever row is current and
  // whichever index is active, so its cost grows with the number of records.
  GdfItemAddress a = BeforeFirstAddress;
  for (;;) {
    {
      // The lock covers just the step to the next item; filters and their handlers run after it
      // has been released.
      TPageReaderLock lock(list_->PageReader());
      if (!list_->NextItem(a)) break;
    }
    p->SetAddress(a);
    if (!matches(p)) continue;
    if (addrList_ && addrList_->IndexOfAddress(a) < 0) continue;
    // cursor_ stands on the candidate while the filter and LocateAccepts judge it and is then put
    // back, so the search itself does not move the data set.
    cursor_ = a;
    const bool ok = AcceptRecord(a) && LocateAccepts(a);
    cursor_ = savedCursor;
    if (ok) return a;
  }
  return NilItemAddress;
}

bool TGDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  const std::vector<TField*> keys = GetFieldList(keyFields);
  for (TField* k : keys)
    if (k->FieldKind() != fkData) DatabaseErrorFmt("cannot create filter for %s", {k->FieldName()});
  // Filters were already applied in the search. GotoRecord can still refuse the record, and then
  // Locate returns false as well.
  const GdfItemAddress found = ScanKeys(keys, keyValues, options);
  if (!IsRecordAddress(found)) return false;
  return GotoRecord(found);
}

Variant TGDataSet::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields) {
  if (!list_ || !Active()) return Variant::Null();
  const std::vector<TField*> keys = GetFieldList(keyFields);
  for (TField* k : keys)
    if (k->FieldKind() != fkData) DatabaseErrorFmt("cannot create filter for %s", {k->FieldName()});
  const std::vector<TField*> results = GetFieldList(resultFields);
  const GdfItemAddress found = ScanKeys(keys, keyValues, {});
  if (!IsRecordAddress(found)) return Variant::Null();
  // The found record becomes a scratch row from which FieldValues reads, so a lookup leaves the
  // current row where it is. Release removes the row after the values have been collected, also on
  // an exception.
  AcquireTempRow(found);
  struct Release {
    TGDataSet* ds;
    ~Release() { ds->ReleaseTempRow(); }
  } release{this};
  return FieldValues(results);
}

// ---------------------------------------------------------------- object identifiers

bool TGDataSet::FindObject(std::int64_t id, TGdfTable*& table, GdfItemAddress& address) {
  table = nullptr;
  TGdfStorage* storage = storage_;
  // The lookup gives an address but not the table it belongs to; the tables are then asked one
  // after the other.
  if (!storage || id == 0 || !storage->LookupObjectID(I64Bytes(id), address)) return false;
  // The list whose pages hold the record: this data set's own first, then
  // the storage's other tables (opened once and kept).
  auto holds = [&](TGdfTable* t) {
    TPageReaderLock lock(t->PageReader());
    return t->ItemAt(address) != nullptr;
  };
  if (auto* own = dynamic_cast<TGdfTable*>(list_); own && holds(own)) {
    table = own;
    return true;
  }
  for (const auto& t : refTables_)
    if (auto* rt = static_cast<TGdfTable*>(t.get()); holds(rt)) {
      table = rt;
      return true;
    }
  for (int i = 0; i < storage->ObjectsCount(); ++i) {
    auto* tmpl = dynamic_cast<TGdfTable*>(storage->Child(i));
    if (!tmpl || tmpl->ObjectName().empty() || tmpl->ObjectName()[0] == '$') continue;
    bool known = false;
    // Each table is opened once: an entry whose class object is this one has been asked in the
    // loop above already.
    for (const auto& t : refTables_) known = known || t->ClassObject() == tmpl;
    if (known) continue;
    TGdfPersistentObject* opened = storage->OpenObject(tmpl->ObjectName());
    std::unique_ptr<TGdfPersistentObject> owned = storage->ExtractOpened(opened);
    auto* rt = dynamic_cast<TGdfTable*>(owned.get());
    if (!rt) continue;
    // Kept even when it does not hold the record, since a later identifier may lead to it.
    // FreeList closes these tables.
    refTables_.push_back(std::move(owned));
    if (holds(rt)) {
      table = rt;
      return true;
    }
  }
  return false;
}

// Follows a path through references. CUSTOMER.CITY.NAME takes the identifier in this data set's
// CUSTOMER field, reads CITY in the object found as the next identifier, and returns NAME of that
// object. An unknown field, a missing object or a null reference on the way gives Null.
Variant TGDataSet::ResolvePath(const std::string& path) {
  const std::size_t dot = path.find('.');
  if (dot == std::string::npos) return Variant::Null();
  auto* ref = dynamic_cast<TGObjectIDField*>(FindField(path.substr(0, dot)));
  if (!ref) return Variant::Null();
  std::int64_t id = ref->AsID();
  std::string rest = path.substr(dot + 1);
  for (;;) {
    TGdfTable* table = nullptr;
    GdfItemAddress at;
    if (!FindObject(id, table, at)) return Variant::Null();
    TGdfItemProvider* p = table->Provider();
    // The table can be this data set's own list, whose provider is shared with the rows shown, so
    // its position is remembered.
    const GdfItemAddress saved = p->Address();
    p->SetAddress(at);
    TGdfItemClass* cls = p->RecordPointer() ? p->ItemClass : nullptr;
    const std::size_t next = rest.find('.');
    const std::string part = rest.substr(0, next);
    TGdfField* f = cls ? cls->FieldByName(part) : nullptr;
    const std::uint8_t* ptr = nullptr;
    int n = 0;
    const bool has = f && p->FieldData(f, ptr, n) && ptr && n > 0;
    // The value and the next identifier are taken out before the provider is moved back, because
    // ptr points into the record it stands on now.
    Variant value = has ? StoredVariant(f, ptr, n) : Variant::Null();
    const bool isRef = dynamic_cast<TGdfObjectIDField*>(f) != nullptr;
    const std::int64_t nextId = has && isRef && n == 8 ? LoadI64(ptr) : 0;
    if (table == list_) p->SetAddress(saved);
    if (!f) return Variant::Null();
    if (next == std::string::npos) return value;
    // More parts follow, but this field does not refer to an object.
    if (!isRef) return Variant::Null();
    id = nextId;
    rest = rest.substr(next + 1);
  }
}

void TGDataSet::DisplayTextOf(const TGObjectIDField& field, std::int64_t id, std::string& text) {
  TGdfTable* table = nullptr;
  GdfItemAddress at;
  if (!FindObject(id, table, at)) return;  // not found: the number
  TGdfItemProvider* p = table->Provider();
  const GdfItemAddress saved = p->Address();
  p->SetAddress(at);
  TGdfItemClass* cls = p->RecordPointer() ? p->ItemClass : nullptr;
  // A record without a class gives [INVALID]. Without a DisplayField the class name stands in
  // brackets, an unknown DisplayField appears between question marks, and a null value gives an
  // empty text.
  if (!cls) {
    text = "[INVALID]";
  } else if (field.DisplayField().empty()) {
    text = "[" + cls->ObjectName() + "]";
  } else if (TGdfField* f = cls->FieldByName(field.DisplayField())) {
    const std::uint8_t* ptr;
    int n;
    text = p->FieldData(f, ptr, n) && ptr && n > 0 ? VarToStr(StoredVariant(f, ptr, n)) : std::string();
  } else {
    text = "?" + field.DisplayField() + "?";
  }
  // Puts the shared provider back when the object lies in this data set's own list.
  if (table == list_) p->SetAddress(saved);
}

// ---------------------------------------------------------------- blobs

std::unique_ptr<TStream> TGDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  auto* gf = dynamic_cast<TGdfBlobField*>(StoredField(field));
  if (!gf) return nullptr;
  const int index = field->FieldNo() - 1;
  TRecordBuffer row = GetActiveRecordBuffer();
  std::string content;
  const auto pending = blobPending_.find(index);
  // Content written earlier in this edit wins over the stored one, so a blob read again before the
  // post shows the new text.
  if (RowUsesEditBuffers(row) && pending != blobPending_.end()) {
    content = pending->second;
  } else {
    const GdfItemAddress a = BufferAddress(row);
    if (IsRecordAddress(a) && list_) {
      list_->Provider()->MoveTo(a);
      content = gf->ReadBlob();
    }
  }
  if (mode == bmRead) return std::make_unique<TStringStream>(content);
  if (State() != dsEdit && State() != dsInsert) DatabaseError(data::msg::NotEditing, this);
  // The row counts as changed as soon as the stream is created, even if nothing is written to it.
  SetModified(true);
  // The stream begins with the present content, so closing it without writing stores the same
  // content again.
  return std::make_unique<TGBlobWriteStream>(this, index, content);
}

void TGDataSet::BlobWritten(int fieldIndex, std::string content) {
  // The stream may be destroyed after the edit buffers were cleared, for example because the list
  // was freed; its content is then dropped.
  if (fieldIndex < 0 || fieldIndex >= static_cast<int>(editModified_.size())) return;
  blobPending_[fieldIndex] = std::move(content);
  editModified_[static_cast<std::size_t>(fieldIndex)] = true;
}

// ---------------------------------------------------------------- class information

const TClassInfo& TGStringField::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TGStringField>("TGStringField", &TStringField::StaticClass())
                                     .Creatable()
                                     .Bool("Transliterate", &TGStringField::Transliterate,
                                           &TGStringField::SetTransliterate, false)
                                     .Build();
  return info;
}

const TClassInfo& TGObjectIDField::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TGObjectIDField>("TGObjectIDField", &TField::StaticClass())
                                     .Creatable()
                                     .Str("DisplayField", &TGObjectIDField::DisplayField,
                                          &TGObjectIDField::SetDisplayField)
                                     .Int("Size", &TGObjectIDField::FieldSize, &TGObjectIDField::SetFieldSize, 0)
                                     .Build();
  return info;
}

const TClassInfo& TGDataSet::StaticClass() {
  // TGDataSet is described without Creatable, unlike the two field classes above: it supplies the
  // common properties for descendants such as TGTable. DatabaseName has a setter that does
  // nothing, and FieldDefs has none.
  static const TClassInfo info =
      component::ClassBuilder<TGDataSet>("TGDataSet", &TDataSet::StaticClass())
          .Object<TGDataBase>("Database", &TGDataSet::Database, &TGDataSet::SetDatabase)
          // The linked database's name, for whoever describes the data set by
          // name; it follows Database and is never stored.
          .Str("DatabaseName", &TGDataSet::DatabaseName, [](TGDataSet&, const std::string&) {})
          .Stored(false)
          .Str("TableName", &TGDataSet::TableName, &TGDataSet::SetTableNameProp)
          .Str("StructureName", &TGDataSet::StructureName, &TGDataSet::SetStructureName)
          .Str("IndexName", &TGDataSet::IndexName, &TGDataSet::SetIndexName)
          .Str("IndexFieldNames", &TGDataSet::IndexFieldNames, &TGDataSet::SetIndexFieldNames)
          .Object<TFieldDefs>("FieldDefs", &TGDataSet::FieldDefsObject, nullptr)
          .Stored(&TGDataSet::FieldDefsStored)
          .Object<TIndexDefs>("IndexDefs", &TGDataSet::IndexDefs, &TGDataSet::SetIndexDefs)
          .Stored(&TGDataSet::IndexDefsStored)
          .Bool("StoreDefs", &TGDataSet::StoreDefs, &TGDataSet::SetStoreDefs, false)
          .Bool("ReadOnly", &TGDataSet::ReadOnly, &TGDataSet::SetReadOnly, false)
          .Str("BooleanDispValues", &TGDataSet::BooleanDispValues, &TGDataSet::SetBooleanDispValues)
          .Bool("EnableDynaFields", &TGDataSet::EnableDynaFields, &TGDataSet::SetEnableDynaFields, false)
          .Bool("ObjectView", &TGDataSet::ObjectView, &TGDataSet::SetObjectView, true)
          .Bool("AutoCalcDotedFields", &TGDataSet::AutoCalcDotedFields, &TGDataSet::SetAutoCalcDotedFields, false)
          .Event("OnDynaFieldsCreated", &TGDataSet::OnDynaFieldsCreated)
          .Event("OnNeedToUpdateData", &TGDataSet::OnNeedToUpdateData)
          .Build();
  return info;
}

void RegisterGdfDataSetClasses() {
  try {
    // TGDataBase stands for the whole group: if it is registered, the others are taken to be as
    // well.
    if (GetClass("TGDataBase")) return;
    RegisterClass(TGTransaction::StaticClass());
    RegisterClass(TGDataBase::StaticClass());
    RegisterClass(TGResultSet::StaticClass());
    RegisterClass(TGTable::StaticClass());
    RegisterClass(TGStringField::StaticClass());
    RegisterClass(TGObjectIDField::StaticClass());
  } catch (const std::exception&) {
    // registering twice is harmless
  }
}
