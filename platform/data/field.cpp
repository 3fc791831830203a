/*
 * Converts between the raw bytes a data set keeps for a column and the typed values, texts and
 * variants that callers use. Typed setters check and convert, then reach TField::SetData, which
 * tests the state and hands the bytes to the data set; typed getters come back through
 * TField::GetData, where a false result means null. Blob contents take another path, through
 * streams the data set creates. While OnValidate runs, GetData answers from the pending bytes
 * instead of the data set. TFields keeps the ordered field list, and DefaultFieldClass picks a
 * class for a data type.
 */
#include "platform/data/field.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/component/stream.h"
#include "platform/data/dataset.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

// States in which a field may be written. TField::SetData and TBlobField::SetAsString both ask
// here, so a state added to the list opens both paths; a state not listed is refused with
// NotEditing.
bool InWriteMode(TDataSetState s) {
  switch (s) {
    case dsEdit: case dsInsert: case dsSetKey: case dsCalcFields: case dsFilter:
    case dsNewValue: case dsInternalCalc:
      return true;
    default:
      return false;
  }
}

// Restores a flag on scope exit (the handler may raise).
struct ValidateScope {
  bool& flag;
  explicit ValidateScope(bool& f) : flag(f) { flag = true; }
  ~ValidateScope() { flag = false; }
};

}  // namespace

// ---------------------------------------------------------------- TField

TField::TField(TComponent* owner) : TComponent(owner) {}

// The data set's list holds plain pointers, so the field has to leave it before its memory goes.
TField::~TField() {
  if (dataSet_) dataSet_->RemoveField(this);
  dataSet_ = nullptr;
}

// Answers the FreeNotification request made in SetLookupDataSet: when the lookup data set is
// destroyed first, the pointer is dropped and CalcLookupValue then does nothing.
void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == lookupDataSet_) lookupDataSet_ = nullptr;
}

// A field without a data set passes, which lets constructors and detached fields change size and
// kind freely.
void TField::CheckInactive() const {
  if (dataSet_) dataSet_->CheckInactive();
}

TComponent* TField::GetParentComponent() const { return dataSet_; }

// A parent that is not a data set is ignored, and the field stays where it was.
void TField::SetParentComponent(TComponent* parent) {
  if (auto* ds = component::DynamicCast<TDataSet>(parent)) SetDataSet(ds);
}

// Moves the field between data sets; null detaches it. Both sets must be inactive and the name
// must be free in the new one. These tests come before RemoveField, so when one of them raises,
// the field is still in its old set.
void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) dataSet_->CheckInactive();
  if (dataSet) {
    dataSet->CheckInactive();
    if (dataSet->FindField(fieldName_)) DatabaseErrorFmt(data::msg::DuplicateFieldName, {fieldName_}, dataSet);
  }
  if (dataSet_) dataSet_->RemoveField(this);
  if (dataSet) dataSet->AddField(this);
}

// The name must be unique within the data set, but finding this same field is no conflict, so a
// change of letter case such as "id" to "ID" passes. A detached field is not tested here;
// SetDataSet tests it on joining.
void TField::SetFieldName(const std::string& name) {
  if (name == fieldName_) return;
  if (dataSet_) {
    TField* other = dataSet_->FindField(name);
    if (other && other != this) DatabaseErrorFmt(data::msg::DuplicateFieldName, {name}, dataSet_);
  }
  fieldName_ = name;
  // A label equal to the name is kept as empty, the same rule SetDisplayLabel follows.
  if (displayLabel_ == name) displayLabel_.clear();
}

// Tells an active data set that its views are out of date. Pass true when widths, order, labels or
// visibility change, false when only the drawn text or its alignment does. Without an active data
// set there is nobody to tell.
void TField::PropertyChanged(bool layoutAffected) {
  if (dataSet_ && dataSet_->Active())
    dataSet_->DataEvent(layoutAffected ? deLayoutChange : deDataSetChange);
}

void TField::SetDisplayLabel(const std::string& label) {
  // Equality with the field name is stored as an empty string, so the label does not stay behind
  // as a fixed text when the field is renamed later.
  const std::string v = label == fieldName_ ? std::string() : label;
  if (v == displayLabel_) return;
  displayLabel_ = v;
  PropertyChanged(true);
}

// A width of zero or more was set explicitly and wins; a negative one means the width follows the
// data type. A string field of size 20 thus reports 20 until SetDisplayWidth is called.
int TField::DisplayWidth() const {
  if (displayWidth_ >= 0) return displayWidth_;
  switch (dataType_) {
    case ftString: case ftFixedChar: case ftWideString: return size_;
    case ftSmallint: return 6;
    case ftWord: return 5;
    case ftInteger: case ftAutoInc: return 11;
    case ftLargeint: return 15;
    case ftBoolean: return 5;
    case ftFloat: case ftCurrency: case ftBCD: return 10;
    case ftDate: return 10;
    case ftTime: return 8;
    case ftDateTime: return 18;
    default: return 10;
  }
}

void TField::SetDisplayWidth(int width) {
  if (width == displayWidth_) return;
  displayWidth_ = width;
  PropertyChanged(true);
}

void TField::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  PropertyChanged(true);
}

int TField::Index() const { return dataSet_ ? dataSet_->Fields().IndexOf(this) : -1; }

// The position is clamped by SetFieldIndex, so a too large index moves the field to the end. A
// field without a data set has no position and the call does nothing.
void TField::SetIndex(int index) {
  if (!dataSet_) return;
  dataSet_->fields_.SetFieldIndex(this, index);
  PropertyChanged(true);
}

void TField::SetAlignment(TAlignment alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  PropertyChanged(false);
}

void TField::SetFieldKind(TFieldKind kind) {
  if (kind == fieldKind_) return;
  CheckInactive();
  fieldKind_ = kind;
}

// Size is part of the record layout, so it may change only while the data set is inactive. An
// equal size returns before that test and is accepted even on an active set.
void TField::SetSize(int size) {
  if (size == size_) return;
  CheckInactive();
  if (size < 0) DatabaseErrorFmt(data::msg::FieldAccessError, {DisplayName(), "Size"}, dataSet_);
  size_ = size;
}

// The notification request has to follow the pointer: it is withdrawn from the old set and placed
// with the new one, so that Notification hears of the destruction of the set in use.
void TField::SetLookupDataSet(TDataSet* dataSet) {
  if (dataSet == lookupDataSet_) return;
  CheckInactive();
  if (lookupDataSet_) lookupDataSet_->RemoveFreeNotification(this);
  lookupDataSet_ = dataSet;
  if (dataSet) dataSet->FreeNotification(this);
}

// Calculated and lookup fields are not editable by the user even when the data set is; only stored
// and internally calculated ones are.
bool TField::CanModify() const {
  return !readOnly_ && (fieldKind_ == fkData || fieldKind_ == fkInternalCalc) && dataSet_ && dataSet_->CanModify();
}

// Copies the value into the buffer and returns false for null. An empty buffer asks only whether
// there is a value, which is how IsNull uses it.
bool TField::GetData(std::span<std::byte> buffer) const {
  if (!dataSet_) DatabaseErrorFmt(data::msg::DataSetMissing, {DisplayName()});
  if (validating_) {
    // Clear passes an empty span whose data pointer is null, so a null pointer here means the
    // pending value is null.
    if (!validateBuffer_) return false;
    const std::size_t n = std::min(buffer.size(), validateSize_);
    // With an empty buffer its pointer may be null, which memcpy does not allow even for zero
    // bytes.
    if (n) std::memcpy(buffer.data(), validateBuffer_, n);
    return true;
  }
  return dataSet_->GetFieldData(const_cast<TField*>(this), buffer);
}

// Common exit of the typed setters; an empty span stores null. The state is tested before the
// read-only flag, so a write outside an edit reports NotEditing even on a read-only field.
void TField::SetData(std::span<const std::byte> buffer) {
  if (!dataSet_) DatabaseErrorFmt(data::msg::DataSetMissing, {DisplayName()});
  const TDataSetState s = dataSet_->State();
  if (!InWriteMode(s)) DatabaseError(data::msg::NotEditing, dataSet_);
  // After the state test above, the exceptions leave dsEdit and dsInsert as the states where a
  // read-only field refuses a value. Keys, filters and calculations may still fill it, and fields
  // of other kinds skip the test.
  if (readOnly_ && (fieldKind_ == fkData || fieldKind_ == fkInternalCalc) && s != dsSetKey && s != dsFilter && s != dsCalcFields &&
      s != dsInternalCalc && s != dsNewValue)
    DatabaseErrorFmt(data::msg::FieldReadOnly, {DisplayName()}, dataSet_);
  dataSet_->SetFieldData(this, buffer);
}

// Runs OnValidate on a value not yet stored. The buffer is borrowed, not copied: it must outlive
// the call, and the kept pointer means something only while validating_ is set. The handler sees
// the new value by reading the field in the usual way, and refuses it by raising.
void TField::Validate(std::span<const std::byte> buffer) {
  if (!OnValidate) return;
  validateBuffer_ = buffer.data();
  validateSize_ = buffer.size();
  ValidateScope scope(validating_);
  OnValidate(this);
}

void TField::FocusControl() {
  if (dataSet_ && dataSet_->Active()) dataSet_->DataEvent(deFocusControl, this);
}

bool TField::IsNull() const { return !GetData({}); }

void TField::Clear() { SetData({}); }

// The accessors below raise through this for each type they are not overridden for. A field class
// supports a type by overriding its accessor; the others keep reporting the field and the type
// asked for.
void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt(data::msg::FieldAccessError, {DisplayName(), typeName}, dataSet_);
}

std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
int TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int) { AccessError("Integer"); }
// Widens AsInteger, so a class with 32-bit values need override only that. The setter below
// narrows through Variant's conversion instead of a plain cast.
std::int64_t TField::AsLargeInt() const { return AsInteger(); }
void TField::SetAsLargeInt(std::int64_t value) { SetAsInteger(Variant(value).AsInteger()); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
Variant TField::AsVariant() const { AccessError("Variant"); }

// Sends the value to the setter matching the variant's own type, so the field class decides
// whether it can convert: an integer given to a string field is stored as its digits. Empty and
// Null both clear the field.
void TField::SetAsVariant(const Variant& value) {
  switch (value.Type()) {
    case VarType::Empty:
    case VarType::Null: Clear(); break;
    case VarType::Boolean: SetAsBoolean(value.AsBoolean()); break;
    case VarType::Integer: SetAsInteger(value.AsInteger()); break;
    case VarType::Int64: SetAsLargeInt(value.AsInt64()); break;
    case VarType::Double:
    case VarType::Currency: SetAsFloat(value.AsDouble()); break;
    case VarType::DateTime: SetAsDateTime(value.AsDateTime()); break;
    case VarType::String:
    case VarType::Bytes: SetAsString(value.Bytes()); break;
    case VarType::Array: AccessError("Array"); break;
  }
}

// By default the text is AsString. TBooleanField and TDateTimeField do the reverse and build
// AsString on GetText, so a class doing that must override GetText or the two would call each
// other without end.
void TField::GetText(std::string& text, bool) const { text = AsString(); }

// Text for editing, as opposed to DisplayText. A handler in OnGetText replaces GetText altogether:
// it starts from an empty string and has to supply the whole text.
std::string TField::Text() const {
  std::string t;
  if (OnGetText)
    OnGetText(const_cast<TField*>(this), t, false);
  else
    GetText(t, false);
  return t;
}

std::string TField::DisplayText() const {
  std::string t;
  if (OnGetText)
    OnGetText(const_cast<TField*>(this), t, true);
  else
    GetText(t, true);
  return t;
}

void TField::SetText(const std::string& text) {
  if (OnSetText)
    OnSetText(this, text);
  else
    SetTextValue(text);
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there and fail the
// comparison, which would bar accented and multibyte text.
bool TField::IsValidChar(char c) const { return static_cast<unsigned char>(c) >= 0x20 || c == '\t'; }

// The field must be in a data set, as its key values are read from there. Without an active lookup
// set the current value is left alone; a lookup that yields null clears it.
void TField::CalcLookupValue() {
  if (lookupDataSet_ && lookupDataSet_->Active())
    SetAsVariant(lookupDataSet_->Lookup(lookupKeyFields_, dataSet_->FieldValues(keyFields_), lookupResultField_));
}

// ---------------------------------------------------------------- TStringField

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  SetSize(20);
}

// Returns false for null and leaves value untouched. A read relies on GetData putting the leading
// part of a longer value into a short buffer.
bool TStringField::GetValue(std::string& value) const {
  // The buffer follows the value read, not the declared size: it starts
  // small and grows only while the value fills it, so a field declared
  // wide costs what its values hold.
  constexpr std::size_t kFirstRead = 256;
  // At least one byte, because an empty buffer would only ask for null and fetch no text.
  const auto full = static_cast<std::size_t>(std::max(DataSize(), 1));
  const auto size = static_cast<std::size_t>(std::max(Size(), 0));
  std::size_t room = std::min(full, kFirstRead);
  std::vector<std::byte> buf;
  for (;;) {
    buf.assign(room, std::byte{0});
    if (!GetData(buf)) return false;
    const char* p = reinterpret_cast<const char*>(buf.data());
    const std::size_t n = strnlen(p, room);
    // A text of room - 1 bytes may have been cut, so it counts as complete only when shorter than
    // that or when the buffer already has its full size. The first zero byte ends the text.
    if (n + 1 < room || room == full) {
      value.assign(p, std::min(n, size));
      return true;
    }
    // With a DataSize() of 4001 the reads use 256, 1024 and then 4001 bytes: 1024 exceeds 4001 / 4
    // = 1000, so the next step goes straight to the full size. Landing exactly on it is what ends
    // the loop.
    room = room > full / 4 ? full : room * 4;
  }
}

// Null reads as an empty string here; AsVariant and IsNull tell the two apart.
std::string TStringField::AsString() const {
  std::string v;
  GetValue(v);
  return v;
}

void TStringField::SetAsString(const std::string& value) {
  // The text cut to the size and its terminating zero, not the declared size.
  const std::size_t n = std::min(value.size(), static_cast<std::size_t>(std::max(Size(), 0)));
  // The extra byte keeps an empty string apart from null: it sends a single zero, whereas Clear
  // sends an empty span. Text beyond Size() is cut without an error.
  std::vector<std::byte> buf(n + 1, std::byte{0});
  std::memcpy(buf.data(), value.data(), n);
  SetData(buf);
}

// Null gives 0, but text that is not a number raises with the untrimmed text in the message.
// Surrounding blanks are allowed, so " 42 " gives 42.
int TStringField::AsInteger() const {
  std::string v;
  if (!GetValue(v)) return 0;
  int r = 0;
  if (!TryStrToInt(text::Trim(v), r)) DatabaseErrorFmt(data::msg::InvalidIntegerValue, {v, DisplayName()}, DataSet());
  return r;
}

void TStringField::SetAsInteger(int value) { SetAsString(IntToStr(value)); }

std::int64_t TStringField::AsLargeInt() const {
  std::string v;
  if (!GetValue(v)) return 0;
  std::int64_t r = 0;
  if (!TryStrToInt64(text::Trim(v), r)) DatabaseErrorFmt(data::msg::InvalidIntegerValue, {v, DisplayName()}, DataSet());
  return r;
}

void TStringField::SetAsLargeInt(std::int64_t value) { SetAsString(IntToStr(value)); }

double TStringField::AsFloat() const {
  std::string v;
  if (!GetValue(v)) return 0;
  double r = 0;
  if (!TryStrToFloat(v, r)) DatabaseErrorFmt(data::msg::InvalidFloatValue, {v, DisplayName()}, DataSet());
  return r;
}

void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }

// Only the first character counts: "Yes" and "true" are true, while "1", null, an empty text and
// one with a leading blank are false.
bool TStringField::AsBoolean() const {
  const std::string v = AsString();
  return !v.empty() && (v[0] == 'T' || v[0] == 't' || v[0] == 'Y' || v[0] == 'y');
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }

TDateTime TStringField::AsDateTime() const {
  std::string v;
  if (!GetValue(v)) return 0;
  return StrToDateTime(v);
}

void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value)); }

Variant TStringField::AsVariant() const {
  std::string v;
  if (!GetValue(v)) return Variant::Null();
  return Variant(std::move(v));
}

// ---------------------------------------------------------------- numbers

TNumericField::TNumericField(TComponent* owner) : TField(owner) { SetAlignment(taRightJustify); }

void TNumericField::SetDisplayFormat(const std::string& f) {
  if (f == displayFormat_) return;
  displayFormat_ = f;
  PropertyChanged(false);
}

void TNumericField::SetEditFormat(const std::string& f) {
  if (f == editFormat_) return;
  editFormat_ = f;
  PropertyChanged(false);
}

TIntegerField::TIntegerField(TComponent* owner) : TNumericField(owner) { SetDataType(ftInteger); }

// Must agree with the variable widths that GetValue and SetAsInteger choose for the same data
// types.
int TIntegerField::DataSize() const { return DataType() == ftSmallint || DataType() == ftWord ? 2 : 4; }

// Reads with the width and sign of the stored type, then widens to int. The bytes FF FF are -1 in
// an ftSmallint field and 65535 in an ftWord field. On null value keeps what the caller put there,
// which is why callers start it at 0.
bool TIntegerField::GetValue(int& value) const {
  switch (DataType()) {
    case ftSmallint: {
      std::int16_t v = 0;
      if (!ReadValue(v)) return false;
      value = v;
      return true;
    }
    case ftWord: {
      std::uint16_t v = 0;
      if (!ReadValue(v)) return false;
      value = v;
      return true;
    }
    default: {
      std::int32_t v = 0;
      if (!ReadValue(v)) return false;
      value = v;
      return true;
    }
  }
}

int TIntegerField::AsInteger() const {
  int v = 0;
  GetValue(v);
  return v;
}

// Combines the range of the storage type with the user's limits, taking the narrower on each side.
// Both limits at 0 mean none were set. On a smallint field, limits 0 and 100000 allow 0 to 32767,
// because the type's upper end is lower.
void TIntegerField::CheckRange(std::int64_t value) const {
  std::int64_t lo = minRange_, hi = maxRange_;
  if (minValue_ != 0 || maxValue_ != 0) {
    lo = std::max<std::int64_t>(lo, minValue_);
    hi = std::min<std::int64_t>(hi, maxValue_);
  }
  if (value < lo || value > hi)
    DatabaseErrorFmt(data::msg::FieldRangeError, {IntToStr(value), DisplayName(), IntToStr(lo), IntToStr(hi)},
                     DataSet());
}

void TIntegerField::SetAsInteger(int value) {
  CheckRange(value);
  switch (DataType()) {
    case ftSmallint: WriteValue(static_cast<std::int16_t>(value)); break;
    case ftWord: WriteValue(static_cast<std::uint16_t>(value)); break;
    default: WriteValue(static_cast<std::int32_t>(value)); break;
  }
}

// The test has to come before the cast, which would turn 4294967297 into 1 and let it pass as a
// valid value.
void TIntegerField::SetAsLargeInt(std::int64_t value) {
  CheckRange(value);
  SetAsInteger(static_cast<int>(value));
}

void TIntegerField::SetAsFloat(double value) {
  const double r = std::nearbyint(value);
  // Written as a negated test so that NaN, for which both comparisons are false, is refused too.
  // The later cast would be undefined for such values.
  if (!(r >= INT32_MIN && r <= INT32_MAX))
    DatabaseErrorFmt(data::msg::InvalidIntegerValue, {FloatToStr(value), DisplayName()}, DataSet());
  SetAsLargeInt(static_cast<std::int64_t>(r));
}

std::string TIntegerField::AsString() const {
  int v = 0;
  return GetValue(v) ? IntToStr(v) : std::string();
}

// Blank text clears the field. Parsing in 64 bits lets a number too big for int reach CheckRange:
// "5000000000" in a word field reports the allowed range instead of an invalid integer.
void TIntegerField::SetAsString(const std::string& value) {
  const std::string t = text::Trim(value);
  if (t.empty()) {
    Clear();
    return;
  }
  std::int64_t v = 0;
  if (!TryStrToInt64(t, v)) DatabaseErrorFmt(data::msg::InvalidIntegerValue, {value, DisplayName()}, DataSet());
  SetAsLargeInt(v);
}

void TIntegerField::GetText(std::string& text, bool displayText) const {
  int v = 0;
  if (!GetValue(v)) {
    text.clear();
    return;
  }
  // The edit format is used only for edit text and only when set; otherwise both texts use the
  // display format. TFloatField differs and does not fall back this way.
  const std::string& fmt = displayText || EditFormat().empty() ? DisplayFormat() : EditFormat();
  text = fmt.empty() ? IntToStr(v) : FormatFloat(fmt, v);
}

Variant TIntegerField::AsVariant() const {
  int v = 0;
  return GetValue(v) ? Variant(v) : Variant::Null();
}

bool TIntegerField::IsValidChar(char c) const { return c == '+' || c == '-' || (c >= '0' && c <= '9'); }

// The storage range goes to CheckRange, which keeps the narrowing cast in SetAsInteger from
// changing a value.
TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftSmallint);
  SetRange(INT16_MIN, INT16_MAX);
}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftWord);
  SetRange(0, UINT16_MAX);
}

TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) { SetDataType(ftAutoInc); }

TLargeintField::TLargeintField(TComponent* owner) : TNumericField(owner) { SetDataType(ftLargeint); }

std::int64_t TLargeintField::AsLargeInt() const {
  std::int64_t v = 0;
  GetValue(v);
  return v;
}

// Narrows through Variant's conversion, as the value may not fit an int.
int TLargeintField::AsInteger() const { return Variant(AsLargeInt()).AsInteger(); }

void TLargeintField::SetAsLargeInt(std::int64_t value) { WriteValue(value); }

void TLargeintField::SetAsFloat(double value) {
  const double r = std::nearbyint(value);
  // The bound lies a little inside the 64-bit limit of about 9.22e18, so the cast below is defined
  // for whatever passes. NaN fails the test as well.
  if (!(r >= -9.2e18 && r <= 9.2e18))
    DatabaseErrorFmt(data::msg::InvalidIntegerValue, {FloatToStr(value), DisplayName()}, DataSet());
  SetAsLargeInt(static_cast<std::int64_t>(r));
}

std::string TLargeintField::AsString() const {
  std::int64_t v = 0;
  return GetValue(v) ? IntToStr(v) : std::string();
}

void TLargeintField::SetAsString(const std::string& value) {
  const std::string t = text::Trim(value);
  if (t.empty()) {
    Clear();
    return;
  }
  std::int64_t v = 0;
  if (!TryStrToInt64(t, v)) DatabaseErrorFmt(data::msg::InvalidIntegerValue, {value, DisplayName()}, DataSet());
  SetAsLargeInt(v);
}

void TLargeintField::GetText(std::string& text, bool displayText) const {
  std::int64_t v = 0;
  if (!GetValue(v)) {
    text.clear();
    return;
  }
  const std::string& fmt = displayText || EditFormat().empty() ? DisplayFormat() : EditFormat();
  // Without a format the digits come from the integer itself and stay exact; a format takes the
  // value through double, which holds whole numbers exactly up to 2^53.
  text = fmt.empty() ? IntToStr(v) : FormatFloat(fmt, static_cast<double>(v));
}

Variant TLargeintField::AsVariant() const {
  std::int64_t v = 0;
  return GetValue(v) ? Variant(v) : Variant::Null();
}

bool TLargeintField::IsValidChar(char c) const { return c == '+' || c == '-' || (c >= '0' && c <= '9'); }

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) { SetDataType(ftFloat); }

void TFloatField::SetCurrency(bool v) {
  if (v == currency_) return;
  currency_ = v;
  PropertyChanged(false);
}

void TFloatField::SetPrecision(int v) {
  // Clamped before the comparison, so asking for 20 when the precision is already 15 changes
  // nothing and sends no event. Fifteen decimal digits are what a double holds reliably.
  v = std::clamp(v, 2, 15);
  if (v == precision_) return;
  precision_ = v;
  PropertyChanged(false);
}

double TFloatField::AsFloat() const {
  double v = 0;
  ReadValue(v);
  return v;
}

void TFloatField::SetAsFloat(double value) {
  // As with integer fields, both limits at 0 mean no limits. Once either is set both apply, so 0
  // and 100 refuse -1.
  if ((minValue_ != 0 || maxValue_ != 0) && (value < minValue_ || value > maxValue_))
    DatabaseErrorFmt(data::msg::FieldRangeError,
                     {FloatToStr(value), DisplayName(), FloatToStr(minValue_), FloatToStr(maxValue_)}, DataSet());
  WriteValue(value);
}

int TFloatField::AsInteger() const { return Variant(AsFloat()).AsInteger(); }
std::int64_t TFloatField::AsLargeInt() const { return Variant(AsFloat()).AsInt64(); }

std::string TFloatField::AsString() const {
  double v = 0;
  return ReadValue(v) ? FloatToStr(v) : std::string();
}

void TFloatField::SetAsString(const std::string& value) {
  const std::string t = text::Trim(value);
  if (t.empty()) {
    Clear();
    return;
  }
  double v = 0;
  if (!TryStrToFloat(t, v)) DatabaseErrorFmt(data::msg::InvalidFloatValue, {value, DisplayName()}, DataSet());
  SetAsFloat(v);
}

// An explicit format for the requested kind of text comes first. Without one, a currency field
// shows the currency form but edits in fixed form with two decimals, so the edit text keeps to
// characters IsValidChar accepts. Other fields use the general form with precision_ digits.
void TFloatField::GetText(std::string& text, bool displayText) const {
  double v = 0;
  if (!ReadValue(v)) {
    text.clear();
    return;
  }
  if (displayText && !DisplayFormat().empty())
    text = FormatFloat(DisplayFormat(), v);
  else if (!displayText && !EditFormat().empty())
    text = FormatFloat(EditFormat(), v);
  else if (currency_)
    text = FloatToStrF(v, displayText ? TFloatFormat::ffCurrency : TFloatFormat::ffFixed, precision_, 2);
  else
    text = FloatToStrF(v, TFloatFormat::ffGeneral, precision_, 0);
}

Variant TFloatField::AsVariant() const {
  double v = 0;
  return ReadValue(v) ? Variant(v) : Variant::Null();
}

// Judges single characters, not their order: "1-2" passes here and is refused later by
// SetAsString. The decimal separator comes from the format settings that are current at the call.
bool TFloatField::IsValidChar(char c) const {
  return c == '+' || c == '-' || (c >= '0' && c <= '9') || c == 'E' || c == 'e' ||
         c == DefaultFormatSettings().DecimalSeparator;
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) {
  SetDataType(ftCurrency);
  SetCurrency(true);
}

// ---------------------------------------------------------------- TBooleanField

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

// A stored boolean takes 16 bits and any nonzero value is true; SetAsBoolean writes -1, all bits
// set. Null reads as false.
bool TBooleanField::AsBoolean() const {
  std::int16_t v = 0;
  ReadValue(v);
  return v != 0;
}

void TBooleanField::SetAsBoolean(bool value) { WriteValue(static_cast<std::int16_t>(value ? -1 : 0)); }

// Splits at the first semicolon: "Yes;No" gives Yes for true and No for false. Without a semicolon
// the whole string is the true text and the false text is empty.
void TBooleanField::SetDisplayValues(const std::string& values) {
  const auto p = values.find(';');
  trueText_ = values.substr(0, p);
  falseText_ = p == std::string::npos ? std::string() : values.substr(p + 1);
  displayValues_ = values;
  PropertyChanged(false);
}

void TBooleanField::GetText(std::string& text, bool) const {
  std::int16_t v = 0;
  if (!ReadValue(v))
    text.clear();
  else
    text = v != 0 ? trueText_ : falseText_;
}

std::string TBooleanField::AsString() const {
  std::string t;
  GetText(t, false);
  return t;
}

// Reverses GetText. An empty input matches whichever text is itself empty, false being tried
// first; if neither is, it clears the field.
void TBooleanField::SetAsString(const std::string& value) {
  if (value.empty()) {
    if (falseText_.empty())
      SetAsBoolean(false);
    else if (trueText_.empty())
      SetAsBoolean(true);
    else
      Clear();
    return;
  }
  // A prefix of either text is enough ("T", "Fa").
  const auto matches = [&](const std::string& t) {
    // The text is cut to the input's length before comparing. An input longer than the text cannot
    // match, because substr then returns the whole shorter text.
    return text::AnsiSameText(value, std::string_view(t).substr(0, value.size()));
  };
  // The false text is tried first, so an ambiguous prefix means false: with "On;Off" the input "O"
  // stores false.
  if (matches(falseText_))
    SetAsBoolean(false);
  else if (matches(trueText_))
    SetAsBoolean(true);
  else
    DatabaseErrorFmt(data::msg::InvalidBoolValue, {value, DisplayName()}, DataSet());
}

Variant TBooleanField::AsVariant() const {
  std::int16_t v = 0;
  return ReadValue(v) ? Variant(v != 0) : Variant::Null();
}

// ---------------------------------------------------------------- date and time

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) { SetDataType(ftDateTime); }

// The value is kept as a double, and null reads as 0; use AsVariant or IsNull where that date must
// not be mistaken for null.
TDateTime TDateTimeField::AsDateTime() const {
  double v = 0;
  ReadValue(v);
  return v;
}

void TDateTimeField::SetAsDateTime(TDateTime value) { WriteValue(value); }

void TDateTimeField::SetDisplayFormat(const std::string& f) {
  if (f == displayFormat_) return;
  displayFormat_ = f;
  PropertyChanged(false);
}

// These two are the hooks by which TDateField and TTimeField change the text form. Override them
// as a pair, since SetAsString must be able to parse what AsString produced.
std::string TDateTimeField::DefaultText(TDateTime v) const { return DateTimeToStr(v); }
TDateTime TDateTimeField::ParseText(const std::string& text) const { return StrToDateTime(text); }

// The display format affects display text only. Edit text stays in the default form, whatever the
// display format leaves out, because ParseText has to read it back.
void TDateTimeField::GetText(std::string& text, bool displayText) const {
  double v = 0;
  if (!ReadValue(v))
    text.clear();
  else if (displayText && !displayFormat_.empty())
    text = FormatDateTime(displayFormat_, v);
  else
    text = DefaultText(v);
}

std::string TDateTimeField::AsString() const {
  std::string t;
  GetText(t, false);
  return t;
}

void TDateTimeField::SetAsString(const std::string& value) {
  const std::string t = text::Trim(value);
  if (t.empty())
    Clear();
  else
    SetAsDateTime(ParseText(t));
}

Variant TDateTimeField::AsVariant() const {
  double v = 0;
  return ReadValue(v) ? Variant::FromDateTime(v) : Variant::Null();
}

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftDate); }
std::string TDateField::DefaultText(TDateTime v) const { return DateToStr(v); }
TDateTime TDateField::ParseText(const std::string& text) const { return StrToDate(text); }

TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftTime); }
std::string TTimeField::DefaultText(TDateTime v) const { return TimeToStr(v); }
TDateTime TTimeField::ParseText(const std::string& text) const { return StrToTime(text); }

// ---------------------------------------------------------------- blobs

TBlobField::TBlobField(TComponent* owner) : TField(owner) { SetDataType(ftBlob); }

// Reads the contents through a stream and not through GetData. A data set that supplies no stream
// gives an empty string.
std::string TBlobField::AsString() const {
  if (!DataSet()) DatabaseErrorFmt(data::msg::DataSetMissing, {DisplayName()});
  auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  if (!stream) return {};
  stream->SetPosition(0);
  return stream->ReadString(stream->Size());
}

// Repeats the state and read-only tests because the stream bypasses SetData. The read-only test is
// stricter here: it applies in each write state, without the exceptions SetData makes for keys,
// filters and calculations.
void TBlobField::SetAsString(const std::string& value) {
  if (!DataSet()) DatabaseErrorFmt(data::msg::DataSetMissing, {DisplayName()});
  if (!InWriteMode(DataSet()->State())) DatabaseError(data::msg::NotEditing, DataSet());
  if (ReadOnly()) DatabaseErrorFmt(data::msg::FieldReadOnly, {DisplayName()}, DataSet());
  auto stream = DataSet()->CreateBlobStream(this, bmWrite);
  if (!stream) return;
  // Drops the old contents first; otherwise a shorter value would leave the tail of the longer one
  // behind it.
  stream->SetSize(0);
  stream->WriteString(value);
}

// Returns raw bytes, where TMemoField returns a string. The null test comes first because AsString
// alone cannot tell null from an empty blob.
Variant TBlobField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant::FromBytes(AsString());
}

// Overrides the dispatch by type: strings and bytes are stored as they are, and other values are
// stored as their text.
void TBlobField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty())
    Clear();
  else if (value.Type() == VarType::String || value.Type() == VarType::Bytes)
    SetAsString(value.Bytes());
  else
    SetAsString(value.AsString());
}

// Takes the whole source stream from its start, wherever its position was, and leaves the checks
// to SetAsString.
void TBlobField::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  SetAsString(stream.ReadString(stream.Size()));
}

void TBlobField::SaveToStream(TStream& stream) const { stream.WriteString(AsString()); }

// Unlike AsString, a field without a data set reports 0 here and does not raise.
std::int64_t TBlobField::BlobSize() const {
  auto stream = DataSet() ? DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead) : nullptr;
  return stream ? stream->Size() : 0;
}

// Only the edit text of a memo is the real contents; otherwise a short tag stands in for them, so
// showing a grid does not load each blob.
void TBlobField::GetText(std::string& text, bool displayText) const {
  if (!displayText && IsMemo()) {
    text = AsString();
    return;
  }
  std::string tag = DataType() == ftMemo || DataType() == ftFmtMemo ? "(MEMO)"
                    : DataType() == ftGraphic                       ? "(GRAPHIC)"
                                                                    : "(BLOB)";
  // Upper case marks a field that holds a value.
  text = IsNull() ? std::string(1, tag[0]) + tag[1] + text::AsciiLower(tag.substr(2)) : tag;
}

TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) { SetDataType(ftMemo); }

Variant TMemoField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner) { SetDataType(ftGraphic); }

// ---------------------------------------------------------------- TFields

TField* TFields::operator[](int index) const {
  if (index < 0 || index >= Count()) DatabaseError(data::msg::FieldIndexError, dataSet_);
  return list_[static_cast<std::size_t>(index)];
}

int TFields::IndexOf(const TField* field) const {
  const auto it = std::find(list_.begin(), list_.end(), field);
  return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

// Compares without regard to letter case and returns the first match in list order, or null. The
// search is linear, so keep the pointer when reading many records.
TField* TFields::FindField(std::string_view name) const {
  for (TField* f : list_)
    if (text::AnsiSameText(f->FieldName(), name)) return f;
  return nullptr;
}

// For callers that need the field to exist: a missing name raises, so the result needs no null
// test.
TField* TFields::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (!f) DatabaseErrorFmt(data::msg::FieldNotFound, {name}, dataSet_);
  return f;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  for (TField* f : list_)
    if (f->FieldNo() == fieldNo) return f;
  return nullptr;
}

// Takes the pointer without testing for duplicates; TField::SetDataSet tests the name beforehand.
// Remove only takes the pointer out of the list and does not free the field.
void TFields::Add(TField* field) { list_.push_back(field); }

void TFields::Remove(TField* field) {
  const auto it = std::find(list_.begin(), list_.end(), field);
  if (it != list_.end()) list_.erase(it);
}

// The index is the final position. In A B C D, moving A to 2 erases it, giving B C D, and inserts
// it at 2, giving B C A D. The clamp to Count() - 1 uses the count before erasing, so the largest
// index is exactly the end of the shortened list.
void TFields::SetFieldIndex(TField* field, int index) {
  const int cur = IndexOf(field);
  if (cur < 0) return;
  index = std::clamp(index, 0, Count() - 1);
  if (index == cur) return;
  list_.erase(list_.begin() + cur);
  list_.insert(list_.begin() + index, field);
}

// ---------------------------------------------------------------- classes by type

namespace data {

// Maps a data type to a function that creates the matching field; nothing is created until that
// function is called. Types without an entry, such as ftBCD or ftGuid, give null, so test the
// result before calling it.
FieldFactory DefaultFieldClass(TFieldType type) {
  // The tag object only carries the class as a type. The inner lambda captures nothing, as T is
  // known when it is compiled.
  auto make = [](auto tag) -> FieldFactory {
    using T = typename decltype(tag)::type;
    return [](TComponent* owner) -> TField* { return new T(owner); };  // the owner frees it
  };
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: return make(std::type_identity<TStringField>{});
    case ftSmallint: return make(std::type_identity<TSmallintField>{});
    case ftInteger: return make(std::type_identity<TIntegerField>{});
    case ftWord: return make(std::type_identity<TWordField>{});
    case ftAutoInc: return make(std::type_identity<TAutoIncField>{});
    case ftLargeint: return make(std::type_identity<TLargeintField>{});
    case ftBoolean: return make(std::type_identity<TBooleanField>{});
    case ftFloat: return make(std::type_identity<TFloatField>{});
    case ftCurrency: return make(std::type_identity<TCurrencyField>{});
    case ftDate: return make(std::type_identity<TDateField>{});
    case ftTime: return make(std::type_identity<TTimeField>{});
    case ftDateTime: return make(std::type_identity<TDateTimeField>{});
    case ftBlob: case ftTypedBinary: return make(std::type_identity<TBlobField>{});
    case ftMemo: case ftFmtMemo: return make(std::type_identity<TMemoField>{});
    case ftGraphic: return make(std::type_identity<TGraphicField>{});
    default: return nullptr;
  }
}

}  // namespace data
