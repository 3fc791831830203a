#pragma once
// TGDataSet: a data set of the framework over an item list of the object
// database (a table, a result set). Stored values are read straight from
// the records through the list's item provider; edited values wait in edit
// buffers of the data set until Post writes them through the list. An
// optional address list replaces the list's own order.
//
// Record buffer: a 26-byte header (item address, the bookmark = the same
// 6-byte address, its flag, the record number twice, the edit stamp of the
// row, the calculated-fields flag), then the calculated fields' area (a
// null-flag byte before each value), then 32 spare bytes.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/dataset/g_data_base.h"
#include "database/schema/page_list.h"
#include "database/store/item_address.h"
#include "database/store/item_adr_list.h"
#include "database/table/field_types.h"
#include "platform/data/dataset.h"
#include "platform/data/index_defs.h"

class TGdfStorage;
class TGdfTable;
class TvNode;
class TGDataBase;
class TGdfIndex;
class TGDataSet;

// A string field whose size follows the stored value: a text stored longer
// than the declared size is shown in full, never cut.
class TGStringField : public TStringField {
  TV_CLASS(TGStringField)
public:
  explicit TGStringField(TComponent* owner);
  int DataSize() const override;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;

private:
  friend class TGDataSet;
  // Length of the string being assigned, -1 outside an assignment.
  int assigning_ = -1;
  // The data set while the field is bound to one.
  TGDataSet* owner_ = nullptr;
};

// The 64-bit object identifier of a record (native buffer: 8 bytes).
class TGObjectIDField : public TField {
  TV_CLASS(TGObjectIDField)
public:
  explicit TGObjectIDField(TComponent* owner);
  int DataSize() const override { return 8; }
  // 0 for null.
  std::int64_t AsID() const;
  void SetAsID(std::int64_t value);
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  std::int64_t AsLargeInt() const override { return AsID(); }
  void SetAsLargeInt(std::int64_t value) override { SetAsID(value); }
  const std::string& DisplayField() const { return displayField_; }
  void SetDisplayField(const std::string& v) { displayField_ = v; }
  int FieldSize() const { return Size(); }
  void SetFieldSize(int v) { SetSize(v); }

protected:
  void GetText(std::string& text, bool displayText) const override;

private:
  std::string displayField_;
};

using TGDataSetNotifyEvent = TEvent<void(TGDataSet* sender)>;

class TGDataSet : public TDataSet, public TGDataBaseClient {
  TV_CLASS(TGDataSet)
public:
  static constexpr int kHeaderSize = 26;
  static constexpr int kBookmarkSize = 6;
  // Beyond this count the data set does not report itself sequenced.
  static constexpr std::int64_t kSequencedLimit = 200000;

  explicit TGDataSet(TComponent* owner);
  ~TGDataSet() override;

  // Published.
  TGDataBase* Database() const { return database_; }
  void SetDatabase(TGDataBase* database);
  // The database's DatabaseName, "" without one.
  std::string DatabaseName() const;
  const std::string& TableName() const { return tableName_; }
  // The write accessor of TableName (descendants check the list).
  virtual void SetTableName(const std::string& name);
  void SetTableNameProp(const std::string& name) { SetTableName(name); }
  const std::string& StructureName() const { return structureName_; }
  void SetStructureName(const std::string& name);
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& name);
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const std::string& names);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  const std::string& BooleanDispValues() const { return booleanDispValues_; }
  void SetBooleanDispValues(const std::string& values);
  bool AutoCalcDotedFields() const { return autoCalcDotedFields_; }
  void SetAutoCalcDotedFields(bool v) { autoCalcDotedFields_ = v; }
  bool EnableDynaFields() const { return enableDynaFields_; }
  void SetEnableDynaFields(bool v);
  // Index definitions: rebuilt from the list's indexes at open; streamed
  // only with StoreDefs.
  TIndexDefs* IndexDefs() const { return indexDefs_.get(); }
  void SetIndexDefs(TIndexDefs* defs);
  bool StoreDefs() const { return storeDefs_; }
  void SetStoreDefs(bool v) { storeDefs_ = v; }
  bool IndexDefsStored() const { return storeDefs_ && indexDefs_->Count() > 0; }
  // The field definitions as a published collection (stored with StoreDefs).
  TFieldDefs* FieldDefsObject() const { return &const_cast<TGDataSet*>(this)->FieldDefs(); }
  bool FieldDefsStored() const { return storeDefs_ && FieldDefsObject()->Count() > 0; }
  void UpdateIndexDefs() override;
  TGDataSetNotifyEvent OnDynaFieldsCreated;
  TGDataSetNotifyEvent OnNeedToUpdateData;

  // The text after the filter's ";" (empty when none).
  const std::string& FilterSuffix() const { return filterSuffix_; }
  // The opened list, its item class shown and the index ordering the cursor.
  TGdfItemList* List() const { return list_; }
  TGdfItemClass* Structure() const { return structure_; }
  TGdfIndex* Index() const { return index_; }
  // The storage the list comes from (nullptr while none is reachable).
  TGdfStorage* Storage();
  // The cursor's item address.
  const GdfItemAddress& CursorAddress() const { return cursor_; }
  // The address of the active row, else the cursor's.
  GdfItemAddress CurrentAddress();
  // The stored field behind a data-set field (nullptr for calculated ones).
  TGdfField* StoredField(const TField* field) const {
    if (!field || field->FieldKind() != fkData) return nullptr;
    const int no = field->FieldNo();
    if (no < 1 || no > static_cast<int>(fieldByNo_.size())) return nullptr;
    return fieldByNo_[static_cast<std::size_t>(no - 1)];
  }
  // The text of a stored field's current value; false for null.
  bool ReadText(const TField* field, std::string& text);
  // Stored length of a field's current value (0 for null).
  int StoredLength(const TField* field);

  // An address list (not owned) that replaces the list's order; nullptr
  // returns to the list's order. While closed it is only remembered.
  void SetAddressList(TaItemAdrList* list);
  TaItemAdrList* AddressList() const { return addrList_; }
  // Drops the address list without refreshing the rows.
  TaItemAdrList* TakeAddressList();

  // Moves the cursor to a record; true when it stands there afterwards.
  bool GotoRecord(const GdfItemAddress& address);

  // The indexes of the opened list that suit the structure.
  virtual void CollectIndexes(std::vector<TGdfIndex*>& list);
  // "A;B": the key fields of an index without its record reference.
  static std::string IndexFields(TGdfIndex* index);
  // The class names of the table's tree that inherit from its base class.
  void GetStructureNames(std::vector<std::string>& names);

  int RecordCount() override;
  bool IsSequenced() override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) override;
  Variant Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields) override;
  bool GetFieldData(TField* field, std::span<std::byte> buffer) override;
  void SetFieldData(TField* field, std::span<const std::byte> buffer) override;

  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  // Whether the data set was active when a reconnection closed it.
  bool WasActive() const { return wasActive_; }

  // Storage events relayed by the database.
  void StorageReloading() override { CloseForReconnect(); }
  void StorageRetained() override;
  void StorageObjectClosed(TGdfPersistentObject* object) override;
  void DatabaseFreed(TGDataBase* database) override;

  static GdfItemAddress BookmarkAddress(const TBookmark& bookmark);
  static TBookmark AddressBookmark(const GdfItemAddress& address);

protected:
  // New virtual operations.
  virtual void CloseForReconnect();
  virtual void DoDynaFieldsCreated() { if (OnDynaFieldsCreated) OnDynaFieldsCreated(this); }
  virtual void GetFieldDefType(TGdfField* field, TFieldType& type, int& size);
  virtual bool RecordInStructure() { return true; }
  virtual void ApplyFilterSuffix() {}
  virtual void OpenData();
  virtual void SetIndex(TGdfIndex* index);
  virtual void DataChanged();
  virtual void ClearRecordBuffers();
  // Where the data set finds its storage, connecting the database (and
  // activating its transaction) when needed; working without a database,
  // the system's temporary storage.
  virtual TGdfStorage* ResolveStorage();
  // The storage reachable now without connecting (nullptr when none).
  virtual TGdfStorage* AvailableStorage();
  void Notification(TComponent* component, TOperation operation) override;
  // The record passes the structure check, the filter and OnFilterRecord.
  virtual bool AcceptRecord(const GdfItemAddress& address);
  // A list of the given name was opened; false refuses it (it is freed,
  // then ListRefused runs).
  virtual bool AcceptList(TGdfItemList* list);
  virtual void ListRefused() {}
  bool RecordExists(const GdfItemAddress& address);

  // Framework hooks.
  std::size_t GetRecordSize() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  TRecordBuffer GetActiveRecordBuffer() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursorOpen_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalRefresh() override {}
  int GetRecNo() override;
  void SetRecNoImpl(int value) override;
  void SetFilteredImpl(bool value) override;
  void SetFilterText(const std::string& text) override;
  void GetBookmarkData(TRecordBuffer buffer, std::span<std::byte> data) override;
  void SetBookmarkData(TRecordBuffer buffer, std::span<const std::byte> data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  bool GetCanModify() override { return !readOnly_ && list_ != nullptr; }
  void InternalEdit() override;
  void InternalInsert() override {}
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  data::FieldFactory GetFieldClass(TFieldType type) override;
  void BindFields(bool binding) override;
  // A string field larger than its definition enlarges the definition:
  // stored strings are never cut.
  void CheckFieldCompatibility(TField* field, TFieldDef& fieldDef) override;

  // Whether acceptance checks the structure (RestrictToStructure).
  void SetCheckStructure(bool v) { checkStructure_ = v; }
  bool CheckStructure() const { return checkStructure_; }
  // Frees the opened list (and forgets the index that belongs to it).
  virtual void FreeList();
  // Opens the list named TableName from the storage (nothing without one).
  void OpenList();
  // The record number of the cursor.
  int CursorRecNo() const { return recNo_; }
  void SetCursor(const GdfItemAddress& address, int recNo) {
    cursor_ = address;
    recNo_ = recNo;
  }
  // Marks the position unknown (record number not sequenced).
  void PositionUnknown() { sequenced_ = false; }
  // The buffer's address.
  // The row's item address (the buffer header starts with it); read for
  // every field of every row browsed, hence inline.
  static GdfItemAddress BufferAddress(TRecordBuffer buffer) {
    if (buffer.size() < kHeaderSize) return NilItemAddress;
    return GdfItemAddress::Load(buffer.data());
  }
  static int BufferRecNo(TRecordBuffer buffer);
  // The list's update counter, as seen last.
  void SyncUpdateCount();
  std::int32_t ListUpdateCount() const;
  // Points field reads at a spare row holding address (nesting counted);
  // ReleaseTempRow returns to the active row.
  void AcquireTempRow(const GdfItemAddress& address);
  void ReleaseTempRow();
  bool IsStreaming() const { return ComponentState().Contains(csReading) || IsLoading(); }
  // Scans the list in storage order for the first record matching the keys
  // that the data set accepts; NilItemAddress when none.
  GdfItemAddress ScanKeys(const std::vector<TField*>& keys, const Variant& keyValues, TLocateOptions options);
  // Whether the cursor moves through the list's own First/Next/Prior/Last
  // (an index order, a lazily filled result set) rather than its pages.
  virtual bool NavigatesByList() const { return index_ != nullptr; }
  // Whether a record the cursor is put on (bookmark, Resync) is shown.
  virtual bool CurrentVisible(const GdfItemAddress&) { return true; }
  // Extra condition of a descendant on a located record.
  virtual bool LocateAccepts(const GdfItemAddress&) { return true; }
  void Loaded() override;

private:
  friend class TGStringField;
  friend class TGObjectIDField;
  friend class TGTableQuery;
  bool MoveCursor(bool forward);
  void ApplyStructureName(const std::string& name);
  bool FilterAccepts(const GdfItemAddress& address);
  bool FillRow(TRecordBuffer buffer);
  bool ReadStored(int fieldIndex, TRecordBuffer row, const std::uint8_t*& ptr, int& len);
  bool RowUsesEditBuffers(TRecordBuffer row) const;
  // The stored bytes of a field in the active row while browsing.
  bool ReadBrowsed(TGdfField* stored, const std::uint8_t*& ptr, int& len);
  // The stored bytes of a field's current value in the row field access reads.
  bool ReadCurrent(const TField* field, const std::uint8_t*& ptr, int& len);
  // A field's stored bytes as its buffer value; false when null or not fitting its type.
  bool DecodeStored(const TField* field, const std::uint8_t* p, int n, std::span<std::byte> buffer) const;
  int NewStamp() { return ++stampCounter_ & 0x7FFFFFFF; }
  void ApplyBooleanDispValues(const std::string& old);
  void DisplayTextOf(const TGObjectIDField& field, std::int64_t id, std::string& text);
  friend class TGBlobWriteStream;
  // A blob stream opened for writing hands its content over when it closes.
  void BlobWritten(int fieldIndex, std::string content);
  // The table (an opened copy kept by the data set) and the address of the
  // record with the identifier; false when the storage has none.
  bool FindObject(std::int64_t id, TGdfTable*& table, GdfItemAddress& address);
  // The value at a dotted path ("Ref.Name", "Ref.Boss.Name") whose first
  // part names an object-identifier field of the data set; Null when the
  // path leads nowhere.
  Variant ResolvePath(const std::string& path);

  std::string tableName_;
  std::string structureName_;
  std::string indexName_;
  std::string indexFieldNames_;
  std::string booleanDispValues_;
  bool readOnly_ = false;
  bool autoCalcDotedFields_ = false;
  bool enableDynaFields_ = false;
  bool storeDefs_ = false;
  std::unique_ptr<TIndexDefs> indexDefs_;

  std::unique_ptr<TGdfPersistentObject> ownedList_;
  TGdfItemList* list_ = nullptr;  // ownedList_, typed
  TGdfItemClass* structure_ = nullptr;
  TGdfIndex* index_ = nullptr;
  GdfItemAddress cursor_ = BeforeFirstAddress;
  int recNo_ = 0;
  bool sequenced_ = false;
  bool cursorOpen_ = false;
  bool checkStructure_ = false;
  TaItemAdrList* addrList_ = nullptr;
  // Per field number - 1: the stored field, its edit buffer and flag.
  std::vector<TGdfField*> fieldByNo_;
  std::vector<std::optional<std::string>> editBuf_;
  // Blob contents written while editing, by field index; written with Post.
  std::map<int, std::string> blobPending_;
  std::vector<bool> editModified_;
  int editStamp_ = -1;
  int stampCounter_ = 0;
  std::int32_t updateCount_ = 0;
  // A row a handler or Lookup reads instead of the active one.
  std::vector<std::vector<std::byte>> tempRows_;
  // Internal-calculated fields: their place in the row's internal area
  // (a flag byte, bit 0 value present, bit 1 computed, then the value).
  struct TInternalCalc {
    std::string name;
    int offset;
    int size;
  };
  std::vector<TInternalCalc> internalCalc_;
  int internalSize_ = 0;
  int InternalCalcIndex(const TField* field) const;
  bool ReadInternalCalc(TField* field, TRecordBuffer row, std::span<std::byte> buffer);
  void WriteInternalCalc(TField* field, TRecordBuffer row, std::span<const std::byte> buffer);
  // Calculated fields named by a dotted path (AutoCalcDotedFields).
  std::vector<TField*> dottedFields_;
  // Opened copies of the storage's tables, for records reached by identifier.
  std::vector<std::unique_ptr<TGdfPersistentObject>> refTables_;
  std::unique_ptr<TvNode> filterNode_;
  std::string filterSuffix_;

protected:
  bool worksWithoutDatabase_ = false;
  bool wasActive_ = false;
  // Set while DataChanged runs inside a fetch: the rows must not be
  // rebuilt then, so address lists and positions are only recorded.
  bool quiet_ = false;
  TGDataBase* database_ = nullptr;
  TGdfStorage* storage_ = nullptr;
};

// Registers the data-set components with the class registry (once).
void RegisterGdfDataSetClasses();
