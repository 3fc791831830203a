#pragma once
// TListDataSet: a data set whose records are objects in an in-memory list.
// It supplies navigation by record number, bookmarks (the 1-based record
// number, 4 bytes), record buffers and filtering through OnFilterRecord; a
// descendant decides what a record object is, loads the list in LoadRecords
// and reads and writes field values (GetFieldData / SetFieldData).
//
// Record buffer: record number (32 bits), bookmark (32 bits), bookmark flag
// (one byte), then the calculated fields' area where each calculated or
// lookup field has a not-null byte followed by its data.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/data/dataset.h"

class TListDataSet : public TDataSet {
  TV_CLASS(TListDataSet)
public:
  explicit TListDataSet(TComponent* owner);
  // Closes the data set. A descendant with its own closing work closes in
  // its own destructor, while its overrides still exist.
  ~TListDataSet() override;

  // Fills the record list; called while the data set opens.
  virtual void LoadRecords() {}
  // Empties the record list (freeing the records) and the record buffers.
  virtual void ClearRecords();

  int RecordCount() override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;

  using RecordList = std::vector<std::unique_ptr<TObject>>;
  RecordList& Records() { return records_; }
  const RecordList& Records() const { return records_; }

protected:
  static constexpr std::size_t HeaderSize = 9;

  // The cursor: 1..Count a record, 0 before the first, Count + 1 behind the last.
  int CursorRecNo() const { return recNo_; }
  void SetCursorRecNo(int value) { recNo_ = value; }
  bool CursorOpen() const { return cursorOpen_; }
  // The record number a buffer holds (0 for none).
  static int BufferRecNo(TRecordBuffer buffer);
  // The filter check: OnFilterRecord in browse (and opening) state, else
  // accept; also accept during a search that runs without the filter.
  bool FilterRecord();
  // Calculated and lookup fields' values in the active record buffer's calc area.
  bool ReadCalcField(TField* field, std::span<std::byte> buffer);
  void WriteCalcField(TField* field, std::span<const std::byte> buffer);

  std::size_t GetRecordSize() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursorOpen_; }
  void InternalFirst() override { recNo_ = 0; }
  void InternalLast() override { recNo_ = static_cast<int>(records_.size()) + 1; }
  int GetRecNo() override;
  void SetRecNoImpl(int value) override;
  void GetBookmarkData(TRecordBuffer buffer, std::span<std::byte> data) override;
  void SetBookmarkData(TRecordBuffer buffer, std::span<const std::byte> data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalDelete() override;
  void ClearCalcFields(TRecordBuffer buffer) override;

private:
  RecordList records_;
  int recNo_ = 0;
  bool cursorOpen_ = false;
};
