#pragma once
// Fields of a data set: one TField per column, a subclass per data type.
// A field reads and writes its value through its data set's GetFieldData /
// SetFieldData hooks, in the native buffer format of its type:
//   string        zero-terminated bytes, DataSize = Size + 1
//   smallint/word 16 bits, integer/auto-inc 32 bits, large integer 64 bits
//   boolean       16 bits, -1 true, 0 false
//   float/currency, date, time, date-time: a 64-bit double (TDateTime)
//   blob/memo/graphic: no buffer (DataSize 0); content through CreateBlobStream
// A buffer span whose data() is null stands for "no value" (null); reading
// into an empty span only asks whether there is a value.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/component.h"
#include "platform/data/db.h"
#include "platform/variant.h"

class TDataSet;
class TField;
class TStream;

using TFieldNotifyEvent = TEvent<void(TField* sender)>;
using TFieldGetTextEvent = TEvent<void(TField* sender, std::string& text, bool displayText)>;
using TFieldSetTextEvent = TEvent<void(TField* sender, const std::string& text)>;

class TField : public TComponent {
  TV_CLASS(TField)
public:
  explicit TField(TComponent* owner);
  ~TField() override;

  // Identity and layout.
  TDataSet* DataSet() const { return dataSet_; }
  // Adds the field to dataSet's field list (removing it from the old one);
  // only while both data sets are closed.
  void SetDataSet(TDataSet* dataSet);
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const std::string& label);
  std::string DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const;
  void SetDisplayWidth(int width);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  // Position in the data set's field list; setting it reorders the list.
  int Index() const;
  void SetIndex(int index);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  const std::string& EditMask() const { return editMask_; }
  void SetEditMask(const std::string& mask) { editMask_ = mask; }
  const std::string& DefaultExpression() const { return defaultExpression_; }
  void SetDefaultExpression(const std::string& e) { defaultExpression_ = e; }

  // Kind and flags.
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return fieldKind_ == fkCalculated; }
  bool Lookup() const { return fieldKind_ == fkLookup; }
  TFieldType DataType() const { return dataType_; }
  int Size() const { return size_; }
  void SetSize(int size);
  // Bytes the value takes in a record buffer (native format above).
  virtual int DataSize() const { return 0; }
  // 1-based column of the data set for data fields; 0 or less for calculated ones.
  int FieldNo() const { return fieldNo_; }
  // Offset of a calculated or lookup field's slot within the calc area
  // (the not-null byte, then DataSize bytes).
  int Offset() const { return offset_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  virtual bool IsBlob() const { return false; }
  bool CanModify() const;

  // Lookup definition (FieldKind fkLookup).
  TDataSet* LookupDataSet() const { return lookupDataSet_; }
  void SetLookupDataSet(TDataSet* dataSet);
  const std::string& KeyFields() const { return keyFields_; }
  void SetKeyFields(const std::string& v) { keyFields_ = v; }
  const std::string& LookupKeyFields() const { return lookupKeyFields_; }
  void SetLookupKeyFields(const std::string& v) { lookupKeyFields_ = v; }
  const std::string& LookupResultField() const { return lookupResultField_; }
  void SetLookupResultField(const std::string& v) { lookupResultField_ = v; }

  // Values of the data set's current record.
  bool IsNull() const;
  void Clear();
  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual int AsInteger() const;
  virtual void SetAsInteger(int value);
  virtual std::int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(std::int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual double AsCurrency() const { return AsFloat(); }
  virtual void SetAsCurrency(double value) { SetAsFloat(value); }
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  // Null when the field has no value; otherwise a value of the field's type.
  virtual Variant AsVariant() const;
  virtual void SetAsVariant(const Variant& value);
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  // Edit text and display text (OnGetText when assigned).
  std::string Text() const;
  void SetText(const std::string& text);
  std::string DisplayText() const;
  // Characters a user may type into the field.
  virtual bool IsValidChar(char c) const;

  // Raw access in the native buffer format.
  bool GetData(std::span<std::byte> buffer) const;
  void SetData(std::span<const std::byte> buffer);
  // Runs OnValidate with buffer as the field's value seen by the handler.
  void Validate(std::span<const std::byte> buffer);
  // Asks the data-aware control showing this field to take the focus.
  void FocusControl();
  // In component streams a field is written inside its data set and joins
  // it again when read.
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* parent) override;

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

protected:
  void Notification(TComponent* component, TOperation operation) override;
  // A display property changed: a layout change or a redisplay for the links.
  void PropertyChanged(bool layoutAffected);
  void SetDataType(TFieldType type) { dataType_ = type; }
  // Text of the value; displayText selects DisplayFormat over EditFormat.
  virtual void GetText(std::string& text, bool displayText) const;
  virtual void SetTextValue(const std::string& text) { SetAsString(text); }
  [[noreturn]] void AccessError(const char* typeName) const;
  void CheckInactive() const;
  // Reads the native value into a fixed-size local; false when null.
  template <class T>
  bool ReadValue(T& value) const {
    return GetData(std::span<std::byte>(reinterpret_cast<std::byte*>(&value), sizeof(T)));
  }
  template <class T>
  void WriteValue(const T& value) {
    SetData(std::span<const std::byte>(reinterpret_cast<const std::byte*>(&value), sizeof(T)));
  }

private:
  friend class TDataSet;
  friend class TFields;
  void CalcLookupValue();
  void Change() { if (OnChange) OnChange(this); }

  TDataSet* dataSet_ = nullptr;
  std::string fieldName_;
  std::string displayLabel_;
  int displayWidth_ = -1;  // -1: derived from the size
  bool visible_ = true;
  TAlignment alignment_ = taLeftJustify;
  std::string editMask_;
  std::string defaultExpression_;
  TFieldKind fieldKind_ = fkData;
  TFieldType dataType_ = ftUnknown;
  int size_ = 0;
  int fieldNo_ = 0;
  int offset_ = 0;
  bool readOnly_ = false;
  bool required_ = false;
  TDataSet* lookupDataSet_ = nullptr;
  std::string keyFields_, lookupKeyFields_, lookupResultField_;
  // While OnValidate runs, reads see the value being written.
  const std::byte* validateBuffer_ = nullptr;
  std::size_t validateSize_ = 0;
  bool validating_ = false;
};

class TStringField : public TField {
  TV_CLASS(TStringField)
public:
  explicit TStringField(TComponent* owner);
  // The text and its terminating zero (a size at the int limit saturates).
  int DataSize() const override { return Size() < std::numeric_limits<int>::max() ? Size() + 1 : Size(); }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int AsInteger() const override;
  void SetAsInteger(int value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  Variant AsVariant() const override;
  bool Transliterate() const { return transliterate_; }
  void SetTransliterate(bool v) { transliterate_ = v; }
  // The value, or nothing when null.
  bool GetValue(std::string& value) const;

private:
  bool transliterate_ = true;
};

// Common base of the number fields: right-aligned, display and edit formats.
class TNumericField : public TField {
  TV_CLASS(TNumericField)
public:
  explicit TNumericField(TComponent* owner);
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const std::string& f);
  const std::string& EditFormat() const { return editFormat_; }
  void SetEditFormat(const std::string& f);

private:
  std::string displayFormat_, editFormat_;
};

// 32-bit integers; TSmallintField, TWordField and TAutoIncField share it with
// their own buffer width and range.
class TIntegerField : public TNumericField {
  TV_CLASS(TIntegerField)
public:
  explicit TIntegerField(TComponent* owner);
  int DataSize() const override;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int AsInteger() const override;
  void SetAsInteger(int value) override;
  std::int64_t AsLargeInt() const override { return AsInteger(); }
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override { return AsInteger(); }
  void SetAsFloat(double value) override;
  bool AsBoolean() const override { return AsInteger() != 0; }
  void SetAsBoolean(bool value) override { SetAsInteger(value ? 1 : 0); }
  Variant AsVariant() const override;
  bool IsValidChar(char c) const override;
  // 0 and 0: no limit beyond the type's own range.
  int MinValue() const { return minValue_; }
  void SetMinValue(int v) { minValue_ = v; }
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int v) { maxValue_ = v; }
  bool GetValue(int& value) const;

protected:
  void GetText(std::string& text, bool displayText) const override;
  void SetRange(std::int64_t minRange, std::int64_t maxRange) { minRange_ = minRange; maxRange_ = maxRange; }

private:
  void CheckRange(std::int64_t value) const;
  int minValue_ = 0, maxValue_ = 0;
  std::int64_t minRange_ = INT32_MIN, maxRange_ = INT32_MAX;
};

class TSmallintField : public TIntegerField {
  TV_CLASS(TSmallintField)
public:
  explicit TSmallintField(TComponent* owner);
};

class TWordField : public TIntegerField {
  TV_CLASS(TWordField)
public:
  explicit TWordField(TComponent* owner);
};

class TAutoIncField : public TIntegerField {
  TV_CLASS(TAutoIncField)
public:
  explicit TAutoIncField(TComponent* owner);
};

class TLargeintField : public TNumericField {
  TV_CLASS(TLargeintField)
public:
  explicit TLargeintField(TComponent* owner);
  int DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int AsInteger() const override;
  void SetAsInteger(int value) override { SetAsLargeInt(value); }
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  void SetAsFloat(double value) override;
  Variant AsVariant() const override;
  bool IsValidChar(char c) const override;
  bool GetValue(std::int64_t& value) const { return ReadValue(value); }

protected:
  void GetText(std::string& text, bool displayText) const override;
};

class TFloatField : public TNumericField {
  TV_CLASS(TFloatField)
public:
  explicit TFloatField(TComponent* owner);
  int DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int AsInteger() const override;
  void SetAsInteger(int value) override { SetAsFloat(value); }
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Variant AsVariant() const override;
  bool IsValidChar(char c) const override;
  bool Currency() const { return currency_; }
  void SetCurrency(bool v);
  int Precision() const { return precision_; }
  void SetPrecision(int v);
  // 0 and 0: no limit.
  double MinValue() const { return minValue_; }
  void SetMinValue(double v) { minValue_ = v; }
  double MaxValue() const { return maxValue_; }
  void SetMaxValue(double v) { maxValue_ = v; }

protected:
  void GetText(std::string& text, bool displayText) const override;

private:
  bool currency_ = false;
  int precision_ = 15;
  double minValue_ = 0, maxValue_ = 0;
};

class TCurrencyField : public TFloatField {
  TV_CLASS(TCurrencyField)
public:
  explicit TCurrencyField(TComponent* owner);
};

class TBooleanField : public TField {
  TV_CLASS(TBooleanField)
public:
  explicit TBooleanField(TComponent* owner);
  int DataSize() const override { return 2; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  int AsInteger() const override { return AsBoolean() ? 1 : 0; }
  void SetAsInteger(int value) override { SetAsBoolean(value != 0); }
  Variant AsVariant() const override;
  // "True;False": the texts of true and of false.
  const std::string& DisplayValues() const { return displayValues_; }
  void SetDisplayValues(const std::string& values);

protected:
  void GetText(std::string& text, bool displayText) const override;

private:
  std::string displayValues_ = "True;False";
  std::string trueText_ = "True", falseText_ = "False";
};

class TDateTimeField : public TField {
  TV_CLASS(TDateTimeField)
public:
  explicit TDateTimeField(TComponent* owner);
  int DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  Variant AsVariant() const override;
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const std::string& f);

protected:
  void GetText(std::string& text, bool displayText) const override;
  // The text of a value without a display format.
  virtual std::string DefaultText(TDateTime v) const;
  virtual TDateTime ParseText(const std::string& text) const;

private:
  std::string displayFormat_;
};

class TDateField : public TDateTimeField {
  TV_CLASS(TDateField)
public:
  explicit TDateField(TComponent* owner);

protected:
  std::string DefaultText(TDateTime v) const override;
  TDateTime ParseText(const std::string& text) const override;
};

class TTimeField : public TDateTimeField {
  TV_CLASS(TTimeField)
public:
  explicit TTimeField(TComponent* owner);

protected:
  std::string DefaultText(TDateTime v) const override;
  TDateTime ParseText(const std::string& text) const override;
};

// Binary large objects; the content goes through the data set's blob stream.
class TBlobField : public TField {
  TV_CLASS(TBlobField)
public:
  explicit TBlobField(TComponent* owner);
  bool IsBlob() const override { return true; }
  // The whole content (Windows-1252 text for memos, raw bytes otherwise).
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  std::int64_t BlobSize() const;
  // A blob field whose content is text.
  bool IsMemo() const { return DataType() == ftMemo || DataType() == ftFmtMemo; }

protected:
  void GetText(std::string& text, bool displayText) const override;
};

class TMemoField : public TBlobField {
  TV_CLASS(TMemoField)
public:
  explicit TMemoField(TComponent* owner);
  Variant AsVariant() const override;
};

class TGraphicField : public TBlobField {
  TV_CLASS(TGraphicField)
public:
  explicit TGraphicField(TComponent* owner);
};

// The ordered field list of a data set.
class TFields {
public:
  explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}
  int Count() const { return static_cast<int>(list_.size()); }
  TField* operator[](int index) const;  // EDatabaseError outside the range
  TField* Fields(int index) const { return (*this)[index]; }
  int IndexOf(const TField* field) const;
  TField* FindField(std::string_view name) const;  // case-insensitive
  TField* FieldByName(std::string_view name) const;  // EDatabaseError when missing
  TField* FieldByNumber(int fieldNo) const;
  TDataSet* DataSet() const { return dataSet_; }
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }

private:
  friend class TDataSet;
  friend class TField;
  void Add(TField* field);
  void Remove(TField* field);
  void SetFieldIndex(TField* field, int index);
  TDataSet* dataSet_;
  std::vector<TField*> list_;
};

namespace data {
// Creates the field class registered for a field type (owner: the data set
// for default fields). Null for a type without a field class.
using FieldFactory = std::function<TField*(TComponent* owner)>;
FieldFactory DefaultFieldClass(TFieldType type);
}  // namespace data
