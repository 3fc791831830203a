#pragma once
// The records of a text table in memory: TFileData keeps its record line and
// hands out one typed, nullable value object per field; the value classes
// know their text form in the file, their order for sorting and seeking, and
// how to copy themselves.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/component/class_info.h"
#include "platform/component/stream.h"
#include "platform/data/db.h"
#include "platform/datetime.h"

class TFieldDefs;

class TxxField {
public:
  TxxField() = default;
  virtual ~TxxField() = default;
  TxxField(const TxxField&) = delete;
  TxxField& operator=(const TxxField&) = delete;

  bool IsNull() const { return isNull_; }
  // A fresh null value of the same class (the virtual constructor).
  virtual std::unique_ptr<TxxField> Create() const { return std::make_unique<TxxField>(); }
  virtual void Clear() { isNull_ = true; }
  // Values of another class compare equal (0).
  virtual int Compare(const TxxField& other, bool ignoreCase) const;
  virtual void AssignTo(TxxField& dest) const;
  std::unique_ptr<TxxField> Clone() const;
  virtual void SetAsText(std::string_view text);
  virtual std::string GetAsText() const { return {}; }
  virtual std::string GetDisplayText() const { return GetAsText(); }
  // The field type this class stores (ftUnknown for a plain TxxField).
  virtual TFieldType DataType() const { return ftUnknown; }

protected:
  void SetNull(bool v) { isNull_ = v; }

private:
  bool isNull_ = true;
};

class TxxStringField : public TxxField {
public:
  explicit TxxStringField(int size = 0) : size_(size) {}
  std::unique_ptr<TxxField> Create() const override { return std::make_unique<TxxStringField>(); }
  void Clear() override;
  int Compare(const TxxField& other, bool ignoreCase) const override;
  void AssignTo(TxxField& dest) const override;
  void SetAsText(std::string_view text) override { SetValue(text); }
  std::string GetAsText() const override { return value_; }
  TFieldType DataType() const override { return size_ > 0 ? ftString : ftMemo; }

  int Size() const { return size_; }
  const std::string& GetValue() const { return value_; }
  // Empty text is null; otherwise cut to Size characters when Size > 0.
  void SetValue(std::string_view v);

private:
  int size_;
  std::string value_;
};

class TxxIntegerField : public TxxField {
public:
  std::unique_ptr<TxxField> Create() const override { return std::make_unique<TxxIntegerField>(); }
  int Compare(const TxxField& other, bool ignoreCase) const override;
  void AssignTo(TxxField& dest) const override;
  void SetAsText(std::string_view text) override;
  std::string GetAsText() const override;
  TFieldType DataType() const override { return ftInteger; }
  std::int32_t GetValue() const { return IsNull() ? 0 : value_; }
  void SetValue(std::int32_t v) {
    value_ = v;
    SetNull(false);
  }

private:
  std::int32_t value_ = 0;
};

class TxxBooleanField : public TxxField {
public:
  std::unique_ptr<TxxField> Create() const override { return std::make_unique<TxxBooleanField>(); }
  int Compare(const TxxField& other, bool ignoreCase) const override;
  void AssignTo(TxxField& dest) const override;
  void SetAsText(std::string_view text) override;
  std::string GetAsText() const override;
  TFieldType DataType() const override { return ftBoolean; }
  bool GetValue() const { return !IsNull() && value_; }
  void SetValue(bool v) {
    value_ = v;
    SetNull(false);
  }

private:
  bool value_ = false;
};

class TxxFloatField : public TxxField {
public:
  std::unique_ptr<TxxField> Create() const override { return std::make_unique<TxxFloatField>(); }
  int Compare(const TxxField& other, bool ignoreCase) const override;
  void AssignTo(TxxField& dest) const override;
  // "." first, then the locale's decimal separator; neither: null.
  void SetAsText(std::string_view text) override;
  // General format, 15 significant digits, always "." (the file's form).
  std::string GetAsText() const override;
  TFieldType DataType() const override { return ftFloat; }
  double GetValue() const { return IsNull() ? 0.0 : value_; }
  void SetValue(double v) {
    value_ = v;
    SetNull(false);
  }

private:
  double value_ = 0.0;
};

class TxxDateTimeField : public TxxField {
public:
  std::unique_ptr<TxxField> Create() const override { return std::make_unique<TxxDateTimeField>(); }
  int Compare(const TxxField& other, bool ignoreCase) const override;
  void AssignTo(TxxField& dest) const override;
  // Digits at fixed positions of "yyyy-mm-dd hh:nn:ss"; EConvertError when
  // they do not make a valid date and time.
  void SetAsText(std::string_view text) override;
  std::string GetAsText() const override;
  std::string GetDisplayText() const override;  // "dd.mm.yyyy hh:nn:ss"
  TFieldType DataType() const override { return ftDateTime; }
  TDateTime GetValue() const { return IsNull() ? 0.0 : value_; }
  // 0 is null.
  void SetValue(TDateTime v) {
    value_ = v;
    SetNull(v == 0.0);
  }

private:
  TDateTime value_ = 0.0;
};

// What the records of one table share: the type and size of each field and
// the bytes of the record lines as they were read (one arena per table).
struct TRecordStore {
  struct Field {
    TFieldType type;
    int size;
    std::string name;  // for messages
  };
  struct FreeBytes {
    void operator()(char* p) const;
  };
  using Bytes = std::unique_ptr<char[], FreeBytes>;

  std::vector<Field> fields;
  Bytes bytes;
  std::size_t size = 0;

  std::string_view Text() const { return {bytes.get(), size}; }

  static std::shared_ptr<TRecordStore> FromDefs(const TFieldDefs& defs);
  // Uninitialised room for n bytes; a large table's text is asked to sit in
  // huge pages, which saves most of the page faults of reading it.
  static Bytes Allocate(std::size_t n);
};

// One record. A record read from a file keeps its line's bytes and decodes a
// field only when it is read; its value objects exist only once a caller
// asks for them, and it is written back from its bytes as long as no value
// was handed out for change and the bytes are exactly what the values would
// write.
class TFileData : public TObject {
public:
  TFileData() = default;  // no values: the edit buffer of a closed table
  // Parses a record line against the field definitions; an empty line gives
  // a record of nulls. A date-time text that does not convert raises
  // EConvertError here, as it does when a table is read.
  TFileData(const TFieldDefs& defs, std::string_view line);
  // The line at [offset, offset + length) of store's text.
  TFileData(std::shared_ptr<const TRecordStore> store, std::size_t offset, std::size_t length);
  TFileData(TFileData&&) noexcept = default;
  TFileData& operator=(TFileData&&) noexcept = default;

  int Count() const { return store_ ? static_cast<int>(store_->fields.size()) : 0; }
  // Write access to a value: the record is written from its values from now on.
  TxxField& Value(int index) { return *Values().at(static_cast<std::size_t>(index)); }
  const TxxField& Value(int index) const { return *Values().at(static_cast<std::size_t>(index)); }
  std::vector<std::unique_ptr<TxxField>>& Values();
  const std::vector<std::unique_ptr<TxxField>>& Values() const { return Decoded(); }

  // Calls f with the value of field index (0 <= index < Count()) without
  // creating the record's value objects: either the existing value object or
  // a temporary one decoded from the line.
  template <class F>
  decltype(auto) VisitValue(int index, F&& f) const;
  // Calls f(index, value) for every field in order, walking the line once
  // (reading all fields one by one with VisitValue walks it once per field).
  template <class F>
  void VisitValues(F&& f) const;

  void ClearValues();
  std::unique_ptr<TFileData> Clone() const;
  // Copies every value into dest when both have the same number of values.
  void AssignValues(TFileData& dest) const;
  // The record line without its line end: each value escaped, then ",". A
  // line feed that does not follow a carriage return is stored as CR LF, so
  // that it cannot split the record.
  std::string ToLine() const;
  // The same, appended to out (saving a whole table builds one string).
  void AppendLine(std::string& out) const;
  // True while the record is written back from the bytes it was read from.
  bool WritesOwnBytes() const { return canonical_; }

  // The value class for a field definition of the given type and size.
  static std::unique_ptr<TxxField> MakeValue(TFieldType type, int size);

private:
  std::string_view Line() const {
    return store_ ? std::string_view(store_->bytes.get() + offset_, length_) : std::string_view();
  }
  // The decoded text of field index; scratch holds it when it had escapes.
  std::string_view FieldText(int index, std::string& scratch) const;
  // The decoded text of the field that starts at pos (empty at or after the
  // end of the line); pos moves past the field's comma.
  std::string_view NextFieldText(std::size_t& pos, std::string& scratch) const;
  // Calls f with a temporary value of def's class read from text.
  template <class F>
  static decltype(auto) VisitText(const TRecordStore::Field& def, std::string_view text, F&& f);
  // Checks the date-time fields (raising EConvertError) and notes whether
  // the line is exactly what its values would write.
  void Scan();
  const std::vector<std::unique_ptr<TxxField>>& Decoded() const;

  std::shared_ptr<const TRecordStore> store_;
  std::size_t offset_ = 0;
  std::size_t length_ = 0;
  mutable std::unique_ptr<std::vector<std::unique_ptr<TxxField>>> values_;
  bool canonical_ = false;
};

template <class F>
decltype(auto) TFileData::VisitText(const TRecordStore::Field& def, std::string_view text, F&& f) {
  switch (def.type) {
    case ftString: {
      TxxStringField v(def.size);
      v.SetAsText(text);
      return f(static_cast<const TxxField&>(v));
    }
    case ftMemo: {
      TxxStringField v(0);
      v.SetAsText(text);
      return f(static_cast<const TxxField&>(v));
    }
    case ftInteger: {
      TxxIntegerField v;
      v.SetAsText(text);
      return f(static_cast<const TxxField&>(v));
    }
    case ftBoolean: {
      TxxBooleanField v;
      v.SetAsText(text);
      return f(static_cast<const TxxField&>(v));
    }
    case ftFloat: {
      TxxFloatField v;
      v.SetAsText(text);
      return f(static_cast<const TxxField&>(v));
    }
    case ftDateTime: {
      TxxDateTimeField v;
      v.SetAsText(text);
      return f(static_cast<const TxxField&>(v));
    }
    default: {
      TxxField v;
      return f(static_cast<const TxxField&>(v));
    }
  }
}

template <class F>
decltype(auto) TFileData::VisitValue(int index, F&& f) const {
  if (values_) return f(static_cast<const TxxField&>(*(*values_)[static_cast<std::size_t>(index)]));
  std::string scratch;
  const std::string_view text = FieldText(index, scratch);
  return VisitText(store_->fields[static_cast<std::size_t>(index)], text, std::forward<F>(f));
}

template <class F>
void TFileData::VisitValues(F&& f) const {
  const int n = Count();
  if (values_) {
    for (int i = 0; i < n; ++i) f(i, static_cast<const TxxField&>(*(*values_)[static_cast<std::size_t>(i)]));
    return;
  }
  std::size_t pos = 0;
  std::string scratch;
  for (int i = 0; i < n; ++i) {
    const std::string_view text = NextFieldText(pos, scratch);
    VisitText(store_->fields[static_cast<std::size_t>(i)], text, [&](const TxxField& v) { f(i, v); });
  }
}

// Memo access to a string value: starts with the value's text; when it was
// opened for writing, its text (up to the position) is stored back on
// destruction.
class TxxBlobStream : public TStringStream {
public:
  TxxBlobStream(TxxStringField* field, bool readOnly);
  ~TxxBlobStream() override;
  bool ReadOnly() const { return readOnly_; }

private:
  TxxStringField* field_;
  bool readOnly_;
};
