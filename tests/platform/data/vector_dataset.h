/*
 * Supplies the loading, field access and posting steps of a list data set over rows held in
 * memory. Loading copies the source rows into the list, so edits and deletes leave the source as
 * it was. Reads pick the edit row or a list row depending on the state. Writes to stored fields
 * change only the edit row, and posting then replaces the cursor's row or adds a new one. A memo
 * write stream stores into the same edit row when it is destroyed, so it has to be released before
 * Post.
 */
#pragma once
// A small vector-backed data set for the framework tests: each record is a
// row of Variants, one per field definition; edits go to an edit row that
// Post copies into the list (the way the text-table data set works).

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/component/stream.h"
#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/list_dataset.h"
#include "recording_link.h"

namespace datatest {

// The list holds its elements by a base type and this class casts them back without a check, so
// nothing but Row may be put into it.
struct Row : TObject {
  explicit Row(std::vector<Variant> v) : values(std::move(v)) {}
  std::vector<Variant> values;
};

// The order of the definitions must match the order of values in a row, since a field's number
// selects the value. A size of 0 means none is given.
struct ColumnDef {
  std::string name;
  TFieldType type;
  int size = 0;
};

class TVectorDataSet : public TListDataSet {
public:
  TVectorDataSet(TComponent* owner, std::vector<ColumnDef> columns, std::vector<std::vector<Variant>> rows = {})
      : TListDataSet(owner), columns_(std::move(columns)), source_(std::move(rows)) {}
  ~TVectorDataSet() override {
    // Closing here, while the object is still a TVectorDataSet, lets virtual calls made by Close
    // reach these overrides; from the base destructor they no longer would. Destroying comes first
    // so that Close already runs in that state.
    Destroying();
    GuardedCall([this] { Close(); });
  }

  // The rows as the list holds them now (after posts and deletes).
  std::vector<std::vector<Variant>> Snapshot() const {
    // Returns copies of the posted rows; an edit in progress is not included.
    std::vector<std::vector<Variant>> out;
    for (const auto& r : Records()) out.push_back(static_cast<const Row&>(*r).values);
    return out;
  }
  void SetSource(std::vector<std::vector<Variant>> rows) { source_ = std::move(rows); }
  void SetReadOnlyData(bool v) { readOnly_ = v; }
  // Columns whose definitions are internal-calculated: the data set stores
  // their values like any other column.
  void SetInternalCalcColumns(std::set<std::string> names) { internalCalc_ = std::move(names); }
  // Counts only posts that got past the forced failures.
  int Posts() const { return posts_; }
  // Fails the next n posts with a database error (for OnPostError).
  void FailPosts(int n) { failPosts_ = n; }

  void LoadRecords() override {
    // Without this, reopening would add to what is left: 4 kept records and 5 source rows would
    // make 9.
    Records().clear();
    for (const auto& r : source_) Records().push_back(std::make_unique<Row>(r));
  }

  // Returns false for a null value. An empty buffer asks only whether there is a value, and
  // nothing is copied.
  bool GetFieldData(TField* field, std::span<std::byte> buffer) override {
    if (!IsStored(field)) return ReadCalcField(field, buffer);
    const std::vector<Variant>* row = ActiveRow();
    if (!row) return false;
    // Field numbers start at 1, row indexes at 0.
    const auto col = static_cast<std::size_t>(field->FieldNo() - 1);
    if (col >= row->size() || (*row)[col].IsNullOrEmpty()) return false;
    if (!buffer.empty()) Encode((*row)[col], field, buffer);
    return true;
  }

  void SetFieldData(TField* field, std::span<const std::byte> buffer) override {
    switch (State()) {
      case dsEdit: case dsInsert: case dsSetKey: case dsCalcFields: case dsFilter: case dsNewValue:
      case dsInternalCalc: break;
      default: DatabaseError(data::msg::NotEditing, this);
    }
    if (IsStored(field)) {
      // Runs before the edit row is touched, so a validation that raises leaves the old value in
      // place.
      field->Validate(buffer);
      // The other permitted states have no edit row to fill: a stored field is validated there,
      // but nothing is written and no event is sent.
      if (State() != dsEdit && State() != dsInsert) return;
      const auto col = static_cast<std::size_t>(field->FieldNo() - 1);
      if (col >= editRow_.size()) return;
      // A buffer without a data pointer means the field is being set to null.
      editRow_[col] = buffer.data() ? Decode(field, buffer) : Variant::Null();
    } else {
      WriteCalcField(field, buffer);
    }
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) DataEvent(deFieldChange, field);
  }

  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;

  // Memo write-back from a blob stream.
  void StoreBlob(TField* field, std::string bytes) {
    // No state check here: CreateBlobStream made it when it handed out the stream.
    const auto col = static_cast<std::size_t>(field->FieldNo() - 1);
    if (col < editRow_.size()) editRow_[col] = Variant(std::move(bytes));
    DataEvent(deFieldChange, field);
  }

protected:
  void InternalInitFieldDefs() override {
    // Keeps a repeated call from defining every column twice.
    FieldDefs().Clear();
    for (const auto& c : columns_)
      FieldDefs().Add(c.name, c.type, c.size).SetInternalCalcField(internalCalc_.count(c.name) != 0);
  }
  bool GetCanModify() override { return !readOnly_; }
  // Works on a copy, so cancelling needs no undo in the list.
  void InternalEdit() override { editRow_ = CursorRow()->values; }
  // One null per column; the size matters because SetFieldData ignores columns beyond the end of
  // the edit row.
  void InternalInsert() override { editRow_.assign(columns_.size(), Variant::Null()); }
  void InternalPost() override {
    if (failPosts_ > 0) {
      // Counted down before raising, so after n failures the next post succeeds. A failed post
      // changes neither the list nor posts_.
      --failPosts_;
      DatabaseError("Schreibfehler", this);
    }
    ++posts_;
    if (State() == dsEdit) {
      CursorRow()->values = editRow_;
      return;
    }
    auto row = std::make_unique<Row>(editRow_);
    // This flag marks an appended record, which goes to the end whatever the cursor says.
    if (GetBookmarkFlag(ActiveBuffer()) == bfEOF) {
      Records().push_back(std::move(row));
      SetCursorRecNo(static_cast<int>(Records().size()));
    } else {
      // Inserts in front of the cursor's record: with the cursor on 3, at is 2, the new row
      // becomes record 3 and the old one record 4. In an empty list a cursor of 0 gives -1, which
      // is clamped to 0.
      const int at = std::clamp(CursorRecNo() - 1, 0, static_cast<int>(Records().size()));
      Records().insert(Records().begin() + at, std::move(row));
      SetCursorRecNo(at + 1);
    }
  }

private:
  static bool IsStored(const TField* field) {
    return field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc;
  }
  Row* CursorRow() {
    const int n = CursorRecNo();
    if (n < 1 || n > static_cast<int>(Records().size())) DatabaseError(data::msg::RecordNotFound, this);
    return static_cast<Row*>(Records()[static_cast<std::size_t>(n - 1)].get());
  }
  // Finds the row that field reads should use, or null when there is none. The pointer is into the
  // list or the edit row, so it must not be kept across a change to either.
  const std::vector<Variant>* ActiveRow() {
    // While editing, a set scan buffer means another record is being read, so the edit row must
    // not stand in for it.
    if (State() == dsInsert || (State() == dsEdit && ScanBuffer().empty())) return &editRow_;
    int n = 0;
    if (State() == dsFilter) {
      // The filter judges the record just fetched, so the cursor's number is used and not the
      // active buffer's.
      n = CursorRecNo();
    } else {
      TRecordBuffer b = GetActiveRecordBuffer();
      if (b.empty()) return nullptr;
      n = BufferRecNo(b);
    }
    if (n < 1 || n > static_cast<int>(Records().size())) return nullptr;
    return &static_cast<Row*>(Records()[static_cast<std::size_t>(n - 1)].get())->values;
  }

  static void Encode(const Variant& v, TField* field, std::span<std::byte> out) {
    auto put = [&](const auto& x) { std::memcpy(out.data(), &x, std::min(sizeof(x), out.size())); };
    switch (field->DataType()) {
      case ftString: {
        const std::string s = v.AsString();
        // Leaves room for the terminator: an 11-byte buffer takes at most 10 characters. The
        // buffer must not be empty, which GetFieldData has checked.
        const std::size_t n = std::min(s.size(), out.size() - 1);
        std::memcpy(out.data(), s.data(), n);
        out[n] = std::byte{0};
        break;
      }
      case ftSmallint: put(static_cast<std::int16_t>(v.AsInteger())); break;
      case ftWord: put(static_cast<std::uint16_t>(v.AsInteger())); break;
      case ftInteger: case ftAutoInc: put(static_cast<std::int32_t>(v.AsInteger())); break;
      case ftLargeint: put(v.AsInt64()); break;
      // True is stored as -1 in 16 bits; Decode accepts any nonzero value as true.
      case ftBoolean: put(static_cast<std::int16_t>(v.AsBoolean() ? -1 : 0)); break;
      case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime: put(v.AsDouble()); break;
      default: break;
    }
  }
  static Variant Decode(TField* field, std::span<const std::byte> in) {
    auto get = [&](auto x) {
      // x starts at zero, so an input shorter than the type leaves the remaining bytes zero.
      std::memcpy(&x, in.data(), std::min(sizeof(x), in.size()));
      return x;
    };
    switch (field->DataType()) {
      case ftString: {
        const char* p = reinterpret_cast<const char*>(in.data());
        // Stops at the terminator or at the end of the buffer, so text without a terminator is not
        // read past its end.
        return Variant(std::string(p, strnlen(p, in.size())));
      }
      case ftSmallint: return Variant(static_cast<int>(get(std::int16_t{})));
      case ftWord: return Variant(static_cast<int>(get(std::uint16_t{})));
      case ftInteger: case ftAutoInc: return Variant(static_cast<int>(get(std::int32_t{})));
      case ftLargeint: return Variant(get(std::int64_t{}));
      case ftBoolean: return Variant(get(std::int16_t{}) != 0);
      case ftDate: case ftTime: case ftDateTime: return Variant::FromDateTime(get(double{}));
      case ftFloat: case ftCurrency: return Variant(get(double{}));
      default: return Variant::Null();
    }
  }

  std::vector<ColumnDef> columns_;
  std::vector<std::vector<Variant>> source_;
  std::vector<Variant> editRow_;
  std::set<std::string> internalCalc_;
  bool readOnly_ = false;
  int posts_ = 0;
  int failPosts_ = 0;
};

// A memo stream that writes its content back when it is released.
class MemoWriteStream : public TMemoryStream {
public:
  MemoWriteStream(TVectorDataSet* ds, TField* field, std::string initial)
      : TMemoryStream(std::move(initial)), ds_(ds), field_(field) {}
  ~MemoWriteStream() override { GuardedCall([this] { ds_->StoreBlob(field_, DataString()); }); }

private:
  // Neither pointer is owned, and both are used in the destructor, so the data set and the field
  // must outlive the stream.
  TVectorDataSet* ds_;
  TField* field_;
};

inline std::unique_ptr<TStream> TVectorDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  const std::vector<Variant>* row = ActiveRow();
  const auto col = static_cast<std::size_t>(field->FieldNo() - 1);
  std::string content = row && col < row->size() && !(*row)[col].IsNullOrEmpty() ? (*row)[col].AsString() : "";
  // A read stream gets its own copy of the text and is allowed in any state; every other mode
  // needs edit or insert.
  if (mode == bmRead) return std::make_unique<TStringStream>(std::move(content));
  if (State() != dsEdit && State() != dsInsert) DatabaseError(data::msg::NotEditing, this);
  return std::make_unique<MemoWriteStream>(this, field, std::move(content));
}

}  // namespace datatest
