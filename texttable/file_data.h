#pragma once
// The records of a text table in memory: TFileData holds one typed, nullable
// value object per field; the value classes know their text form in the
// file, their order for sorting and seeking, and how to copy themselves.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

// One record: a value object per field definition, in definition order.
class TFileData : public TObject {
public:
  TFileData() = default;  // no values: the edit buffer of a closed table
  // Parses a record line against the field definitions; an empty line gives
  // a record of nulls.
  TFileData(const TFieldDefs& defs, std::string_view line);

  int Count() const { return static_cast<int>(values_.size()); }
  TxxField& Value(int index) { return *values_.at(static_cast<std::size_t>(index)); }
  const TxxField& Value(int index) const { return *values_.at(static_cast<std::size_t>(index)); }
  std::vector<std::unique_ptr<TxxField>>& Values() { return values_; }
  const std::vector<std::unique_ptr<TxxField>>& Values() const { return values_; }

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

  // The value class for a field definition of the given type and size.
  static std::unique_ptr<TxxField> MakeValue(TFieldType type, int size);

private:
  std::vector<std::unique_ptr<TxxField>> values_;
};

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
