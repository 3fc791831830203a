#pragma once
// TtxtDataset: the table component of both programs. A list data set whose
// records are TFileData objects loaded from one text-table file when it
// opens and written back when it closes after a change; sorted by its index
// fields, searched by binary search, appended to without loading, and
// usable without a file as a memory-only table.
//
// The file is held open (with its share lock) only while it is read, saved
// or appended to. Saving writes a complete new file and renames it over the
// old one, so a failed or interrupted save leaves the old table whole.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/list_dataset.h"
#include "texttable/file_data.h"

// The widest string column a table may declare. A wider declaration is a
// damaged header: no table of the system comes near it, and a field's
// buffers must stay small enough to allocate.
inline constexpr int kMaxStringFieldSize = 8192;

class TtxtDataset : public TListDataSet {
  TV_CLASS(TtxtDataset)
public:
  explicit TtxtDataset(TComponent* owner);
  ~TtxtDataset() override;

  // The folder, always with a trailing "/" ("\" is accepted and mapped).
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& value);
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& value) { SetFullTableName(value); }
  std::string FullTableName() const { return databaseName_ + tableName_; }
  void SetFullTableName(const std::string& value);
  // ";"-separated names of the fields that order the records.
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const std::string& value);
  const std::string& IndexName() const { return indexFieldNames_; }
  void SetIndexName(const std::string& value) { SetIndexFieldNames(value); }
  // Offered index field lists: sorted, duplicates ignored.
  const std::vector<std::string>& IndexNameList() const { return indexNameList_; }
  void SetIndexNameList(const std::vector<std::string>& value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // True when the records differ from the file.
  bool Changed() const { return changed_; }
  const std::string& SortField() const { return sortField_; }

  // Closing saves a changed table first; when that save fails the table
  // stays open with its changes and the error is raised.
  void Close();

  // Writes the whole table to its file; a pending edit is posted first.
  void SaveTable();
  // Writes the whole table to a stream (truncated first); Changed stays.
  void SaveToStream(TStream& stream);
  // Appends data's record line to the end of the file (creating the file
  // with its header when the field definitions are known); an open table
  // also gets a copy of the record. Whole lines or nothing: a write that
  // fails (disk full, read-only) is cut back to the old length, the line is
  // kept and written before the next appended one, and the error is raised.
  using TDataSet::AppendRecord;
  void AppendRecord(const TFileData& data);
  // Lines kept from failed appends, written with the next append.
  std::size_t PendingAppends() const { return pendingLines_.size(); }
  // Those lines, without their line ends, oldest first.
  std::vector<std::string> PendingLines() const;
  // Writes the kept lines now, as an append without a new record would;
  // a failure keeps them and is raised.
  void WritePendingAppends();
  // Moves to the first record whose index-field values are at or after the
  // key values (one per index field, in order); unconvertible keys or more
  // keys than index fields leave the cursor where it is.
  void SeekNearest(const std::vector<Variant>& keyValues);
  int ListCount() const { return static_cast<int>(Records().size()); }
  // The record at list position index; with grow, records of nulls are
  // appended until it exists.
  TFileData* RecordAt(int index, bool grow);
  // Re-sorts the table by keyFields when they are not the index, seeks the
  // key and returns resultFields of the record found; Null when no record
  // has exactly these key values.
  Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                 const std::string& resultFields) override;
  void SortByFields(const std::vector<TField*>& fields);
  // The list position of the first record at or after the keys.
  int FindKeyIndex(const std::vector<std::unique_ptr<TxxField>>& keys) const;
  // The text form of the whole table (header, "~", records).
  std::string TableText() const;
  // The next opening reads the first size bytes of text as the table's file
  // instead of reading the file (a copy its caller took as of one moment);
  // the records keep their lines in it, so it is taken over, not copied. The
  // name still names the table in messages and finds its field information.
  void SetSnapshot(TRecordStore::Bytes text, std::size_t size) {
    snapshot_ = std::move(text);
    snapshotSize_ = size;
    hasSnapshot_ = true;
  }

protected:
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void LoadRecords() override;
  bool GetCanModify() override { return true; }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalDelete() override;
  bool GetFieldData(TField* field, std::span<std::byte> buffer) override;
  void SetFieldData(TField* field, std::span<const std::byte> buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;

private:
  enum class KeyKind { Integer, Float, String, Variant };
  struct SeekKey {
    KeyKind kind;
    Variant value;
  };
  void SeekKeys(const std::vector<SeekKey>& keys);
  std::unique_ptr<TxxField> MakeKey(const TField& indexField, const SeekKey& key) const;
  void ReadHeader(std::string_view text, std::size_t& pos);
  // The whole table's text, handed to sink in pieces.
  void WriteTable(const std::function<void(std::string_view)>& sink) const;
  // Writes the whole table to its file (a new file renamed over the old one).
  void WriteTableFile() const;
  static bool ReadFieldValue(TField* field, const TxxField& value, std::span<std::byte> buffer);
  void ApplyFieldInfo();
  void SortRecords();
  int SortedInsertPosition(const TFileData& record) const;
  int CompareRecords(const TFileData& a, const TFileData& b) const;
  TFileData* ActiveFileData();
  bool SaveOnClose() const { return changed_ && !tableName_.empty(); }

  std::string databaseName_;
  std::string tableName_;
  std::string indexFieldNames_;
  std::vector<TField*> indexFields_;
  std::vector<std::string> indexNameList_;
  std::string sortField_;
  bool sorted_ = false;
  bool readOnly_ = false;
  bool changed_ = false;
  TFileData editBuffer_;
  int editRecNo_ = 0;
  // The file's text while the table opens (read once, parsed in LoadRecords).
  TRecordStore::Bytes fileText_;
  std::size_t fileSize_ = 0;
  std::size_t recordsStart_ = 0;
  bool fileLoaded_ = false;
  // Appends the kept lines and then line (none when empty) to the file.
  void AppendLines(const std::string& line);
  std::vector<std::string> pendingLines_;
  TRecordStore::Bytes snapshot_;
  std::size_t snapshotSize_ = 0;
  bool hasSnapshot_ = false;
};
