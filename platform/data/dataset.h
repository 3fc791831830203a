#pragma once
// TDataSet: the record-buffer data set. A descendant supplies the records
// through the protected hooks (GetRecord, InternalOpen, GetFieldData, ...);
// the framework keeps a window of record buffers (BufferCount of them, the
// active one at ActiveRecord), the state machine, navigation with the
// platform's Bof/Eof semantics, editing, bookmarks, calculated and lookup
// fields, and tells its data sources (and through them the data links of
// grids and edits) about every change.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/component.h"
#include "platform/data/db.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/variant.h"

class TDataSource;
class TDataLink;
class TStream;

using TDataSetNotifyEvent = TEvent<void(TDataSet* dataSet)>;
using TFilterRecordEvent = TEvent<void(TDataSet* dataSet, bool& accept)>;
using TDataSetErrorEvent = TEvent<void(TDataSet* dataSet, EDatabaseError& error, TDataAction& action)>;

// The names of a "A; B;C" list, trimmed, empty ones dropped.
std::vector<std::string> SplitFieldNames(std::string_view names);

class TDataSet : public TComponent {
  TV_CLASS(TDataSet)
public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  // Lifecycle.
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  void CheckActive() const;
  void CheckInactive() const;
  // Raises while one of the data set's own record handlers runs (filter,
  // calculated fields, ...): moving the cursor, editing or closing there
  // would rebuild the buffer window in the middle of a fetch.
  void CheckNotInHandler() const;
  void Loaded() override;
  // Persistent fields owned by root are written inside the data set.
  void GetChildren(const TGetChildProc& proc, TComponent* root) override;

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by distance records; returns the distance actually moved.
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return activeRecord_ >= recordCount_; }
  virtual int RecordCount();
  int RecNo() { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoImpl(value); }
  virtual bool IsSequenced() { return true; }
  void Refresh();
  void Resync(TResyncMode mode);
  void UpdateCursorPos();
  void CursorPosChanged() { currentRecord_ = -1; }

  // Editing.
  bool CanModify() { return GetCanModify(); }
  bool Modified() const { return modified_; }
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  void CheckBrowseMode();
  void UpdateRecord();
  // Appends / inserts a record with the given values in one step.
  void AppendRecord(const std::vector<Variant>& values);
  void InsertRecord(const std::vector<Variant>& values);

  // Bookmarks.
  TBookmark GetBookmark();
  TBookmark Bookmark() { return GetBookmark(); }
  void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }
  void GotoBookmark(const TBookmark& bookmark);
  void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // -1, 0, 1, or BookmarkEqualKey; an empty bookmark sorts first.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);
  int BookmarkSize() const { return bookmarkSize_; }

  // Searching. keyFields is "A;B"; keyValues one value or an array of one per field.
  virtual bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
  // The values of resultFields (one value or an array) at the first record
  // matching the keys, or Null; the cursor does not move.
  virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                         const std::string& resultFields);

  // Filtering (a descendant decides how it applies them).
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool value) { SetFilteredImpl(value); }
  const std::string& Filter() const { return filterText_; }
  void SetFilter(const std::string& text) { SetFilterText(text); }

  // Controls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ != 0; }

  // Fields.
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FindField(std::string_view name) const { return fields_.FindField(name); }
  TField* FieldByName(std::string_view name) const { return fields_.FieldByName(name); }
  TField* FieldByNumber(int fieldNo) const { return fields_.FieldByNumber(fieldNo); }
  // The fields named in "A;B", in that order; EDatabaseError for a missing one.
  std::vector<TField*> GetFieldList(std::string_view names) const;
  Variant FieldValues(std::string_view names) const;
  // The values of fields: one field's value, or an array of one per field.
  static Variant FieldValues(const std::vector<TField*>& fields);
  void SetFieldValues(std::string_view names, const Variant& values);
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  // True while the fields were created at open because none were persistent.
  bool DefaultFields() const { return defaultFields_; }
  int CalcFieldsSize() const { return calcFieldsSize_; }
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool v) { autoCalcFields_ = v; }
  // Whether structured fields are shown as one field with children (true)
  // or flattened; only while closed. This framework has no structured field
  // types, so it changes no field list yet; descendants publish it with
  // their own default.
  bool ObjectView() const { return objectView_; }
  void SetObjectView(bool value);
  // Fills the data set's index definitions (TIndexDefs::Update calls it);
  // a data set without indexes has nothing to fill.
  virtual void UpdateIndexDefs() {}
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  // Field data of the active record; the descendant decides which buffer that is.
  virtual bool GetFieldData(TField* field, std::span<std::byte> buffer);
  virtual void SetFieldData(TField* field, std::span<const std::byte> buffer);

  // The record-buffer window, read by data links.
  int BufferCount() const { return bufferCount_; }
  int ActiveRecord() const { return activeRecord_; }
  // Records held in the window (at most BufferCount).
  int BufferRecordCount() const { return recordCount_; }
  // Master source of a detail data set; none here.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // The fields that link a detail data set to its master; none here.
  virtual void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
  }
  bool IsLinkedTo(const TDataSource* source) const;

  // Data events to every data source (and their links).
  void DataEvent(TDataEvent event) { DataEvent(event, nullptr, 0); }
  void DataEvent(TDataEvent event, TField* field) { DataEvent(event, field, 0); }
  void DataEvent(TDataEvent event, int distance) { DataEvent(event, nullptr, distance); }

  // Events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TFilterRecordEvent OnFilterRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;

protected:
  // Record buffers.
  virtual std::size_t GetRecordSize() { return 0; }
  virtual std::vector<std::byte> AllocRecordBuffer();
  virtual void InternalInitRecord(TRecordBuffer buffer);
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  TRecordBuffer ActiveBuffer() {
    if (bufList_.empty()) return {};
    return bufList_[Slot(activeRecord_)];
  }
  TRecordBuffer CalcBuffer() { return calcBuffer_; }
  TRecordBuffer TempBuffer();
  TRecordBuffer Buffers(int index) {
    if (index < 0 || index >= static_cast<int>(bufList_.size())) return {};
    return bufList_[Slot(index)];
  }
  // The buffer field access reads: by state (browse: the active buffer or
  // none when empty; edit/insert: the active buffer; calc states: the calc
  // buffer; others: none), the scan buffer while Locate/Lookup run.
  virtual TRecordBuffer GetActiveRecordBuffer();
  TRecordBuffer ScanBuffer() const { return scanBuffer_; }
  // True while a Locate/Lookup started from one of the data set's own
  // handlers (filter, calculated fields) runs: such a search sees every
  // record, so a filter handler that searches its own data set does not
  // start itself again without end. A descendant's filter check accepts
  // every record while this holds.
  bool FilterSuspended() const { return filterSuspended_; }
  // Locate's and Lookup's key values, one per key field (keyValues is one
  // value or an array); raises when the counts differ.
  std::vector<Variant> SearchValues(const std::vector<TField*>& keys, const Variant& keyValues) const;

  // Cursor. OpenCursor(true) only reads the field definitions (an
  // information query: the data set does not open); OpenCursor(false)
  // opens in the opening state. A descendant that needs a connection
  // first overrides both and calls the framework's.
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() {}
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalRefresh() {}
  virtual void InternalHandleException(const std::exception& e);
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNoImpl(int) {}
  virtual void SetFilteredImpl(bool value);
  virtual void SetFilterText(const std::string& text);

  // Bookmarks.
  virtual void GetBookmarkData(TRecordBuffer buffer, std::span<std::byte> data);
  virtual void SetBookmarkData(TRecordBuffer buffer, std::span<const std::byte> data);
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer);
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag);
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  void SetBookmarkSize(int size) { bookmarkSize_ = size; }

  // Editing.
  virtual bool GetCanModify() { return true; }
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalPost() {}
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append);
  void SetModified(bool value) { modified_ = value; }
  void CheckCanModify();

  // Calculated fields.
  virtual void ClearCalcFields(TRecordBuffer) {}
  virtual void CalculateFields(TRecordBuffer buffer);
  void GetCalcFields(TRecordBuffer buffer);

  // Fields.
  void CreateFields();
  void DestroyFields();
  // Binds data and internal-calculated fields to their definitions (an
  // internal-calculated field is stored by the descendant, not in the
  // framework's calculated area) and lays out the calculated area.
  virtual void BindFields(bool binding);
  // Raises when a persistent field does not fit its definition; a string
  // field whose size differs from its definition's raises the size
  // mismatch. A descendant may adjust the definition instead.
  virtual void CheckFieldCompatibility(TField* field, TFieldDef& fieldDef);
  virtual data::FieldFactory GetFieldClass(TFieldType type);
  void InitFieldDefs();

  // State.
  void SetState(TDataSetState value);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);

  // Buffers.
  void ClearBuffers();
  void SetBufListSize(int value);
  void UpdateBufferCount();
  // Counts the links, through every source, that are told of a browse check
  // in browse state (TDataLink::SetChecksBrowseMode).
  void UpdateBrowseChecks();

  void DoBeforeScroll() { if (BeforeScroll) BeforeScroll(this); }
  void DoAfterScroll() { if (AfterScroll) AfterScroll(this); }
  void DoOnNewRecord() { if (OnNewRecord) OnNewRecord(this); }

private:
  friend class TField;
  friend class TFields;
  friend class TDataSource;
  friend class TDataLink;
  friend class TFieldDefs;
  friend class TFieldDef;

  void SetBufferCount(int value);
  void MoveBuffer(int curIndex, int newIndex);
  void ActivateBuffers();
  void SetCurrentRecord(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void BeginInsertAppend();
  void EndInsertAppend();
  void InitRecord(TRecordBuffer buffer);
  template <class Op>
  void CheckOperation(Op op, TDataSetErrorEvent& errorEvent);
  void UpdateCalcFields();
  // Every step of a walk sends events: without data sources only those
  // that change the data set's own state need the full handling.
  void DataEvent(TDataEvent event, TField* field, int info) {
    if (dataSources_.empty() && event != deFieldChange && event != deLayoutChange && event != deUpdateState) return;
    DataEventImpl(event, field, info);
  }
  void DataEventImpl(TDataEvent event, TField* field, int info);
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void AddField(TField* field);
  void RemoveField(TField* field);
  void LayoutCalcFields();
  bool ScanFor(const std::vector<TField*>& keys, const Variant& keyValues, TLocateOptions options,
               TBookmark* found, const std::vector<TField*>* results, Variant* result);
  void Notify(TDataSetNotifyEvent& event) { if (event) event(this); }
  bool calculating_ = false;
  bool filterSuspended_ = false;

  TDataSetState state_ = dsInactive;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;
  int disableCount_ = 0;
  bool bof_ = true, eof_ = true;
  bool modified_ = false;
  bool filtered_ = false;
  std::string filterText_;
  bool defaultFields_ = false;
  bool autoCalcFields_ = true;
  bool objectView_ = false;
  bool streamedActive_ = false;
  bool internalOpenComplete_ = false;
  int calcFieldsSize_ = 0;
  int bookmarkSize_ = 0;

  // The buffer window: bufList_ holds bufferCount_ + 1 buffers (the last one
  // receives the record being fetched); recordCount_ of them hold records.
  // It is a ring starting at bufFirst_, so that a scroll by one row, which
  // moves the first buffer to the end, costs the same for any window size.
  std::vector<std::vector<std::byte>> bufList_;
  std::size_t bufFirst_ = 0;
  std::size_t Slot(int index) const {
    const std::size_t slot = bufFirst_ + static_cast<std::size_t>(index);
    return slot < bufList_.size() ? slot : slot - bufList_.size();
  }
  // Puts the ring's first buffer at the front of the list.
  void UnwrapBuffers();
  std::vector<std::byte> tempBuffer_;
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  TRecordBuffer calcBuffer_;
  TRecordBuffer scanBuffer_;

  TFields fields_;
  TFieldDefs fieldDefs_;
  std::vector<TDataSource*> dataSources_;
  int browseCheckLinks_ = 0;
};
