/*
 * Converts field values between their stored bytes, numbers, text and variants. Most reads go
 * through GetData, which takes the pending value in edit state and the record's bytes otherwise,
 * then falls back to the header's default. Setters turn their input into stored bytes and end in
 * SetPending, or in Clear when the input is null or does not convert; both throw outside edit
 * state. LoadValue fills the same pending value with neither that check nor a change to modified_.
 * Derived classes replace the conversions, the key order and the separators, and rely on the base
 * for state and defaults.
 */
#include "database/table/field_types.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "database/schema/storage.h"
#include "database/schema/xml_persistence.h"
#include "database/store/byte_order.h"
#include "database/store/gdf_exception.h"
#include "database/store/object_id.h"
#include "database/table/table.h"
#include "database/table/update_list.h"
#include "platform/format.h"
#include "platform/text.h"
#include "platform/variant.h"

using namespace database;

namespace {
// A null pointer or a length of 0 or less gives an empty string.
std::string Bytes(const std::uint8_t* p, int n) {
  return n > 0 && p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}
// Points into s, so the result holds only until s changes or ends.
const std::uint8_t* U8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }
int Len(const std::string& s) { return static_cast<int>(s.size()); }

std::string Int32Bytes(std::int32_t v) {
  std::string s(4, '\0');
  PutU32(reinterpret_cast<std::uint8_t*>(s.data()), static_cast<std::uint32_t>(v));
  return s;
}
// Lowest byte first, by shifts, so the stored form does not depend on the machine's byte order:
// 1.0 becomes six zero bytes, then F0 3F.
std::string DoubleBytes(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return s;
}
// Undoes DoubleBytes, starting from the highest byte at p[7]. It reads 8 bytes unchecked, so
// callers test the length first.
double ReadDouble(const std::uint8_t* p) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}
std::int64_t ReadInt64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<std::int64_t>(v);
}
// Same byte order as DoubleBytes: 258 becomes 02 01 and six zero bytes.
std::string Int64Bytes(std::int64_t v) {
  std::string s(8, '\0');
  const auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return s;
}
}  // namespace

// ---- TGdfField ----

bool TGdfField::InEditState() const { return provider_ && provider_->ProviderState == 2; }

// A field without a provider is never in edit state, so it is refused too.
void TGdfField::RequireEdit() const {
  if (!InEditState()) throw EGdfException("Cannot edit", kCodeOrdinary);
}

// In edit state the pending value alone decides: a cleared field is null even if the record still
// holds bytes. An empty pending value that is not null returns true with length 0.
bool TGdfField::ValueData(const std::uint8_t*& ptr, int& length) const {
  if (InEditState()) {
    if (null_) {
      ptr = nullptr;
      length = 0;
      return false;
    }
    // Points into pending_, so the next SetPending, Clear or LoadValue ends its use.
    ptr = U8(pending_);
    length = Len(pending_);
    return true;
  }
  return FieldData(ptr, length) && ptr != nullptr;
}

// Converts the default once and keeps the bytes until the header's text changes. A failed
// conversion is remembered as well, so a bad default is not parsed again on each read.
bool TGdfField::DefaultData(const std::uint8_t*& ptr, int& length) const {
  const std::string& text = Hdr()->DefaultValue();
  if (!defaultKnown_ || text != defaultText_) {
    defaultText_ = text;
    defaultBytes_.clear();
    // An empty text means no default and never reaches ConvertDefault, so overrides may look at
    // text[0].
    hasDefault_ = !text.empty() && ConvertDefault(text, defaultBytes_);
    defaultKnown_ = true;
  }
  ptr = hasDefault_ ? U8(defaultBytes_) : nullptr;
  length = hasDefault_ ? Len(defaultBytes_) : 0;
  return hasDefault_;
}

bool TGdfField::GetData(const std::uint8_t*& ptr, int& length) const {
  if (ValueData(ptr, length)) return true;
  return DefaultData(ptr, length);
}

// Null means neither a value nor a usable default: an integer field with default "5" is not null
// after Clear and reads as 5.
bool TGdfField::IsNull() const {
  const std::uint8_t* p;
  int n;
  return !GetData(p, n);
}

// Leaves the same null state as LoadValue(nullptr, 0), but needs edit state and marks the field
// modified.
void TGdfField::Clear() {
  if (!InEditState()) throw EGdfException("Dataset not in Edit Mode", kCodeOrdinary);
  pending_.clear();
  null_ = true;
  modified_ = true;
}

// A null ptr means a null value; a non-null ptr with length 0 gives an empty value that is not
// null.
void TGdfField::LoadValue(const std::uint8_t* ptr, int length) {
  if (!ptr) {
    pending_.clear();
    null_ = true;
    return;
  }
  pending_ = Bytes(ptr, length);
  null_ = false;
}

// The check comes before any assignment, so a refused write leaves the field as it was.
void TGdfField::SetPending(std::string bytes) {
  RequireEdit();
  pending_ = std::move(bytes);
  null_ = false;
  modified_ = true;
}

bool TGdfField::ConvertDefault(const std::string& text, std::string& out) const {
  out = text;
  return true;
}

int TGdfField::CompareData(const std::uint8_t* a, int alen, const std::uint8_t* b, int blen) const {
  return CompareStoredBytes(a, alen, b, blen);
}

// Finds a short key that sorts above low and not above high. Low "abcd" and high "abxyz" give
// "abx"; low "ab" and high "abcd" give "abc". It expects low to sort before high, since a position
// where high has the smaller byte is passed over.
std::string TGdfField::MakeSeparator(const std::uint8_t* low, int llen, const std::uint8_t* high, int hlen) const {
  // Up to and including the first byte greater than low's byte there.
  for (int i = 0; i < hlen; ++i)
    if (i >= llen || high[i] > low[i]) return Bytes(high, i + 1);
  // No position of high exceeds low, so nothing can be cut off.
  return Bytes(high, hlen);
}

std::string TGdfField::GetAsString() const {
  const std::uint8_t* p;
  int n;
  return GetData(p, n) ? Bytes(p, n) : std::string();
}

void TGdfField::SetAsString(const std::string& text) { SetPending(text); }

Variant TGdfField::GetAsVariant() const {
  const std::uint8_t* p;
  int n;
  return GetData(p, n) ? Variant::FromBytes(Bytes(p, n)) : Variant::Null();
}

void TGdfField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) return Clear();
  try {
    SetAsString(value.Type() == VarType::Bytes ? value.Bytes() : value.AsString());
  } catch (const EGdfException&) {
    // A refusal such as "Cannot edit" must reach the caller; the handler below takes other
    // exceptions as a value that does not convert and makes the field null.
    throw;
  } catch (const Exception&) {
    Clear();
  }
}

void TGdfField::Assign(const TGdfField& source) {
  // IsNull counts the source's default as a value, so a source that reads as its default has that
  // default copied here as a real value.
  if (source.IsNull()) return Clear();
  SetAsString(source.GetAsString());
}

// ---- Integer ----

std::int32_t TGdfIntegerField::GetValue() const {
  const std::uint8_t* p;
  int n;
  // Null and values under 4 bytes read as 0; IsNull tells a null from a stored 0.
  return GetData(p, n) && n >= 4 ? static_cast<std::int32_t>(GetU32(p)) : 0;
}

void TGdfIntegerField::SetValue(std::int32_t v) { SetPending(Int32Bytes(v)); }

void TGdfIntegerField::LoadValue(const std::uint8_t* ptr, int length) {
  Assert(!ptr || length == 4, "integer field value is not 4 bytes long");
  TGdfField::LoadValue(ptr, length);
}

// Compares as signed numbers, because by bytes -1 (FF FF FF FF) would sort after 1. Values too
// short to be numbers are ordered by length alone.
int TGdfIntegerField::CompareData(const std::uint8_t* a, int alen, const std::uint8_t* b, int blen) const {
  if (alen >= 4 && blen >= 4) {
    const auto x = static_cast<std::int32_t>(GetU32(a));
    const auto y = static_cast<std::int32_t>(GetU32(b));
    if (x != y) return x < y ? -1 : 1;
  }
  return LengthTie(alen, blen);
}

// Keeps the whole key: a shortened one would no longer compare as a number, only by its length.
std::string TGdfIntegerField::MakeSeparator(const std::uint8_t*, int, const std::uint8_t* high, int hlen) const {
  return Bytes(high, hlen);
}

std::string TGdfIntegerField::GetAsString() const {
  const std::uint8_t* p;
  int n;
  // Asks ValueData, not GetData, so a null field shows the default as the header spells it, even
  // one that does not convert: with default "abc" the text is "abc" while GetValue gives 0.
  if (!ValueData(p, n)) return Hdr()->DefaultValue();
  return n >= 4 ? std::to_string(static_cast<std::int32_t>(GetU32(p))) : std::string();
}

void TGdfIntegerField::SetAsString(const std::string& text) {
  int v;
  // Text that is not an integer makes the field null instead of raising an error.
  if (TryStrToInt(text, v))
    SetValue(v);
  else
    Clear();
}

Variant TGdfIntegerField::GetAsVariant() const { return IsNull() ? Variant::Null() : Variant(GetValue()); }

void TGdfIntegerField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) return Clear();
  std::int32_t v;
  try {
    v = value.AsInteger();
  } catch (const Exception&) {
    return Clear();
  }
  // Outside the try block, so an error from storing the value is not taken for a failed
  // conversion.
  SetValue(v);
}

void TGdfIntegerField::Assign(const TGdfField& source) {
  if (source.IsNull()) return Clear();
  if (auto* i = dynamic_cast<const TGdfIntegerField*>(&source)) return SetValue(i->GetValue());
  if (auto* f = dynamic_cast<const TGdfFloatField*>(&source)) {
    // Truncates toward zero before the range test: -2.9 gives -2, and 2147483647.5 still fits as
    // 2147483647. NaN and values out of range make the field null, since casting them to an
    // integer is undefined. Date fields derive from the float field and take this path too.
    const double d = std::trunc(f->GetValue());
    if (std::isnan(d) || d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max())
      return Clear();
    return SetValue(static_cast<std::int32_t>(d));
  }
  TGdfField::Assign(source);
}

bool TGdfIntegerField::ConvertDefault(const std::string& text, std::string& out) const {
  int v;
  // A default that is not an integer counts as no default.
  if (!TryStrToInt(text, v)) return false;
  out = Int32Bytes(v);
  return true;
}

// ---- Float ----

double TGdfFloatField::GetValue() const {
  const std::uint8_t* p;
  int n;
  return GetData(p, n) && n >= 8 ? ReadDouble(p) : 0.0;
}

void TGdfFloatField::SetValue(double v) { SetPending(DoubleBytes(v)); }

void TGdfFloatField::LoadValue(const std::uint8_t* ptr, int length) {
  Assert(!ptr || length == 8, "float field value is not 8 bytes long");
  TGdfField::LoadValue(ptr, length);
}

int TGdfFloatField::CompareData(const std::uint8_t* a, int alen, const std::uint8_t* b, int blen) const {
  if (alen >= 8 && blen >= 8) {
    const double x = ReadDouble(a);
    const double y = ReadDouble(b);
    // Plain comparisons find NaN neither above nor below any number, so it would tie with both 1.0
    // and 2.0 and the keys would have no consistent order.
    const bool xn = std::isnan(x), yn = std::isnan(y);
    if (xn != yn) return xn ? 1 : -1;
    // 0.0 and -0.0 differ in their bytes but tie here, as do two NaNs of different bit patterns.
    if (!xn) {
      if (x > y) return 1;
      if (x < y) return -1;
    }
  }
  return LengthTie(alen, blen);
}

// Whole for the same reason as the integer key: fewer than 8 bytes do not compare as a number.
std::string TGdfFloatField::MakeSeparator(const std::uint8_t*, int, const std::uint8_t* high, int hlen) const {
  return Bytes(high, hlen);
}

std::string TGdfFloatField::GetAsString() const {
  const std::uint8_t* p;
  int n;
  if (!ValueData(p, n)) return Hdr()->DefaultValue();
  return n >= 8 ? FloatToStr(ReadDouble(p)) : std::string();
}

void TGdfFloatField::SetAsString(const std::string& text) {
  double v;
  if (TryStrToFloat(text, v))
    SetValue(v);
  else
    Clear();
}

Variant TGdfFloatField::GetAsVariant() const { return IsNull() ? Variant::Null() : Variant(GetValue()); }

void TGdfFloatField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) return Clear();
  double v;
  try {
    v = value.AsDouble();
  } catch (const Exception&) {
    return Clear();
  }
  SetValue(v);
}

void TGdfFloatField::Assign(const TGdfField& source) {
  if (source.IsNull()) return Clear();
  if (auto* f = dynamic_cast<const TGdfFloatField*>(&source)) return SetValue(f->GetValue());
  // Each 32-bit integer has an exact double, so nothing is rounded.
  if (auto* i = dynamic_cast<const TGdfIntegerField*>(&source)) return SetValue(i->GetValue());
  TGdfField::Assign(source);
}

bool TGdfFloatField::ConvertDefault(const std::string& text, std::string& out) const {
  // Tested before the number parser and stored as one fixed pattern: the low four bytes zero, the
  // high word 0xFFF80000, which is a quiet NaN.
  if (text::AsciiSameText(text, "NAN")) {
    std::string s(8, '\0');
    PutU32(reinterpret_cast<std::uint8_t*>(s.data()) + 4, 0xFFF80000u);
    out = s;
    return true;
  }
  double v;
  if (!TryStrToFloat(text, v)) return false;
  out = DoubleBytes(v);
  return true;
}

// ---- DateTime ----

std::string TGdfDateTimeField::GetAsString() const {
  const std::uint8_t* p;
  int n;
  // Uses GetData, so a default is formatted like any other value instead of being shown as the
  // header spells it, as the plain float field does.
  if (!GetData(p, n) || n < 8) return std::string();
  return DateTimeToStr(ReadDouble(p));
}

void TGdfDateTimeField::SetAsString(const std::string& text) {
  TDateTime v;
  if (TryStrToDateTime(text, v))
    SetValue(v);
  else
    Clear();
}

Variant TGdfDateTimeField::GetAsVariant() const {
  return IsNull() ? Variant::Null() : Variant::FromDateTime(GetValue());
}

void TGdfDateTimeField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) return Clear();
  TDateTime v;
  try {
    v = value.AsDateTime();
  } catch (const Exception&) {
    return Clear();
  }
  SetValue(v);
}

bool TGdfDateTimeField::ConvertDefault(const std::string& text, std::string& out) const {
  TDateTime v;
  // Defaults are parsed with an explicit neutral format, while SetAsString passes none, so the two
  // may accept different spellings of a date.
  if (!TryStrToDateTime(text, v, NeutralStoredFormat())) return false;
  out = DoubleBytes(v);
  return true;
}

// ---- Boolean ----

bool TGdfBooleanField::GetValue() const {
  const std::uint8_t* p;
  int n;
  return GetData(p, n) && n >= 1 && p[0] != 0;
}

void TGdfBooleanField::SetValue(bool v) { SetPending(std::string(1, v ? '\1' : '\0')); }

// Accepts one or two bytes but keeps a single 0 or 1, so equal truth values have equal bytes for
// the inherited byte compare. The two bytes 00 01 become 01, and a single 05 becomes 01 as well.
void TGdfBooleanField::LoadValue(const std::uint8_t* ptr, int length) {
  if (!ptr) return TGdfField::LoadValue(nullptr, 0);
  std::uint8_t v;
  if (length == 1)
    v = ptr[0] != 0;
  else if (length == 2)
    v = GetU16(ptr) != 0;
  else
    throw EGdfException("Invalid Field Size", kCodeOrdinary);
  // The base copies the byte into pending_, so pointing at the local v is enough.
  TGdfField::LoadValue(&v, 1);
}

std::string TGdfBooleanField::GetAsString() const {
  const std::uint8_t* p;
  int n;
  if (!ValueData(p, n)) return Hdr()->DefaultValue();
  return n >= 1 && p[0] != 0 ? "True" : "False";
}

void TGdfBooleanField::SetAsString(const std::string& text) {
  // Upper-casing first makes the accepted words independent of case; other text makes the field
  // null.
  const std::string u = text::AnsiUpper(text);
  if (u == "TRUE" || u == "1" || u == "YES")
    SetValue(true);
  else if (u == "FALSE" || u == "0" || u == "NO")
    SetValue(false);
  else
    Clear();
}

Variant TGdfBooleanField::GetAsVariant() const { return IsNull() ? Variant::Null() : Variant(GetValue()); }

void TGdfBooleanField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) return Clear();
  bool v;
  try {
    v = value.AsBoolean();
  } catch (const Exception&) {
    return Clear();
  }
  SetValue(v);
}

bool TGdfBooleanField::ConvertDefault(const std::string& text, std::string& out) const {
  // Only the first letter decides: T or t gives true, anything else false.
  out = std::string(1, text[0] == 'T' || text[0] == 't' ? '\1' : '\0');
  return true;
}

// ---- Char ----

std::string TGdfCharField::GetText() const {
  const std::uint8_t* p;
  int n;
  if (!GetData(p, n)) return std::string();
  // The stored form ends with a zero; the text stops at the first one.
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(n)));
  // Without a zero byte all n bytes are the text; otherwise 61 62 00 reads as "ab".
  return Bytes(p, end ? static_cast<int>(end - p) : n);
}

void TGdfCharField::SetText(const std::string& text) {
  if (text.empty()) return Clear();
  std::string s = text;
  // The zero belongs to the stored value and counts in its length: "ab" is kept as three bytes.
  s.push_back('\0');
  SetPending(std::move(s));
}

// The length includes the final zero, and the last byte is replaced by one whatever it was, so a
// loaded value always ends with a zero. A length below 1 loads as null.
void TGdfCharField::LoadValue(const std::uint8_t* ptr, int length) {
  if (!ptr || length < 1) return TGdfField::LoadValue(nullptr, 0);
  std::string s = Bytes(ptr, length - 1);
  s.push_back('\0');
  TGdfField::LoadValue(U8(s), Len(s));
}

int TGdfCharField::CompareData(const std::uint8_t* a, int alen, const std::uint8_t* b, int blen) const {
  return CompareStoredText(a, alen, b, blen);
}

// Works like the base separator but stays a stored text: low "abc" and high "abxyz" give "abx"
// with its own final zero. Positions past the end of low count as zero.
std::string TGdfCharField::MakeSeparator(const std::uint8_t* low, int llen, const std::uint8_t* high, int hlen) const {
  for (int i = 0; i < hlen; ++i) {
    // The text of high ended with no byte above low's, so the whole of high is returned.
    if (high[i] == 0) break;
    const std::uint8_t l = i < llen ? low[i] : 0;
    if (high[i] > l) {
      std::string s = Bytes(high, i + 1);
      s.push_back('\0');
      return s;
    }
  }
  return Bytes(high, hlen);
}

// A null field without a default gives an empty text here, not a Null variant.
Variant TGdfCharField::GetAsVariant() const { return Variant(GetText()); }

void TGdfCharField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) return Clear();
  std::string v;
  try {
    v = value.AsString();
  } catch (const Exception&) {
    return Clear();
  }
  SetText(v);
}

bool TGdfCharField::ConvertDefault(const std::string& text, std::string& out) const {
  out = text;
  // Ends the default like SetText does, so both have the same stored form.
  out.push_back('\0');
  return true;
}

// ---- ByteArray ----

std::string TGdfByteArrayField::GetBytes() const { return TGdfField::GetAsString(); }

std::uint8_t* TGdfByteArrayField::SetSize(int n) {
  RequireEdit();
  if (n <= 0) {
    Clear();
    return nullptr;
  }
  // Copies the old bytes so that resize can keep or cut them: three bytes sized to 5 keep their
  // content and gain two zeros, sized to 2 they lose the last.
  std::string s = null_ ? std::string() : pending_;
  s.resize(static_cast<std::size_t>(n), '\0');
  SetPending(std::move(s));
  // The field is already marked modified, so the caller can write through this pointer without
  // another call, until the pending value is next changed.
  return reinterpret_cast<std::uint8_t*>(pending_.data());
}

void TGdfByteArrayField::SetBytes(const std::string& bytes) {
  if (bytes.empty()) {
    // Gives the same "Cannot edit" error as for non-empty bytes; Clear alone would throw a
    // different message.
    RequireEdit();
    return Clear();
  }
  SetPending(bytes);
}

// An empty value loads as null, matching SetBytes.
void TGdfByteArrayField::LoadValue(const std::uint8_t* ptr, int length) {
  TGdfField::LoadValue(length > 0 ? ptr : nullptr, length);
}

// ---- ObjectID ----

std::int64_t TGdfObjectIDField::GetValue() const {
  const std::uint8_t* p;
  int n;
  // Null reads as 0, the value SetValue turns back into null.
  return GetData(p, n) && n >= 8 ? ReadInt64(p) : 0;
}

void TGdfObjectIDField::SetValue(std::int64_t v) {
  if (v == 0) {
    RequireEdit();
    return Clear();
  }
  SetPending(Int64Bytes(v));
}

void TGdfObjectIDField::LoadValue(const std::uint8_t* ptr, int length) {
  Assert(!ptr || length == 8, "object identifier is not 8 bytes long");
  TGdfField::LoadValue(ptr, length);
}

std::string TGdfObjectIDField::GetAsString() const {
  const std::int64_t v = GetValue();
  return IsNull() ? std::string() : std::to_string(v);
}

void TGdfObjectIDField::SetAsString(const std::string& text) {
  std::int64_t v;
  // The text "0" parses but still ends as null, through SetValue.
  if (TryStrToInt64(text, v))
    SetValue(v);
  else
    Clear();
}

Variant TGdfObjectIDField::GetAsVariant() const { return ObjectIDToVariant(GetValue()); }

void TGdfObjectIDField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) return Clear();
  SetValue(ObjectIDFromVariant(value));
}

// ---- References ----

GdfItemAddress TGdfReferenceField::GetAddress() const {
  const std::uint8_t* p;
  int n;
  // An address takes 6 bytes; anything shorter reads as the nil address.
  return GetData(p, n) && n >= 6 ? GdfItemAddress::Load(p) : NilItemAddress;
}

// The flag is the optional seventh byte, and its absence means 0.
std::uint8_t TGdfReferenceField::PendingFlag() const {
  const std::uint8_t* p;
  int n;
  return HasFlag() && GetData(p, n) && n >= 7 ? p[6] : 0;
}

void TGdfReferenceField::StoreAddress(const GdfItemAddress& address, std::uint8_t flag) {
  std::string s(6, '\0');
  address.Store(s.data());
  // A zero flag is not written, so an unflagged reference is always 6 bytes here, and a flagged
  // one is 7.
  if (HasFlag() && flag != 0) s.push_back(static_cast<char>(flag));
  SetPending(std::move(s));
}

void TGdfReferenceField::SetAddress(const GdfItemAddress& address) {
  RequireEdit();
  // Keeps the flag already there, unlike SetReference, which works out bit 0 anew. null_ is tested
  // first because PendingFlag falls back to the default and could return the default's flag.
  StoreAddress(address, null_ ? 0 : PendingFlag());
}

void TGdfReferenceField::SetReference(const GdfItemAddress& address) {
  RequireEdit();
  std::uint8_t flag = null_ ? 0 : PendingFlag();
  // A target inserted in the running logged transaction gets a new address
  // on replay: the flag asks for a fixup, and its entry for the report.
  TGdfStorage* s = Storage();
  // Only a storage with an update list and an opened table for this address can give a log mode;
  // otherwise mode stays 0.
  auto* target = s && s->UpdateList() ? s->OpenedTableOfItem(address) : nullptr;
  const int mode = target ? database::ReferencedLogMode(target, address) : 0;
  if (mode == database::kLogInsert || mode == database::kLogInsertReported) {
    // Changes bit 0 alone: a flag of 2 becomes 3 here and goes back to 2 in the other branch.
    flag = static_cast<std::uint8_t>(flag | 1u);
    // Needed once per insert: a target in the mode kLogInsertReported is not marked again.
    if (mode == database::kLogInsert) database::MarkInsertReported(target, address);
  } else {
    flag = static_cast<std::uint8_t>(flag & ~1u);
  }
  StoreAddress(address, flag);
}

void TGdfReferenceField::LoadValue(const std::uint8_t* ptr, int length) {
  if (!ptr || length < 6) return TGdfField::LoadValue(nullptr, 0);
  // Drops a seventh byte that is zero or that the class does not use, giving the same form
  // StoreAddress writes.
  const int n = HasFlag() && length >= 7 && ptr[6] != 0 ? 7 : 6;
  TGdfField::LoadValue(ptr, n);
}

// Leaves out the flag byte, so a flagged and an unflagged reference to the same item are equal as
// keys.
int TGdfReferenceField::CompareData(const std::uint8_t* a, int alen, const std::uint8_t* b, int blen) const {
  return CompareStoredBytes(a, std::min(alen, 6), b, std::min(blen, 6));
}

// Keeps the full address, since GetAddress cannot load one from fewer than 6 bytes.
std::string TGdfReferenceField::MakeSeparator(const std::uint8_t*, int, const std::uint8_t* high, int hlen) const {
  return Bytes(high, hlen);
}

std::string TGdfReferenceField::GetAsString() const {
  return IsNull() ? std::string() : AddressToText(GetAddress());
}

void TGdfReferenceField::SetAsString(const std::string& text) {
  GdfItemAddress a;
  if (TextToAddress(text, a))
    SetAddress(a);
  else
    Clear();
}

Variant TGdfReferenceField::GetAsVariant() const {
  // The null test comes first because GetAddress returns the nil address for null, which would
  // otherwise be turned into text.
  return IsNull() ? Variant::Null() : Variant(AddressToText(GetAddress()));
}

void TGdfReferenceField::SetAsVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) return Clear();
  std::string text;
  try {
    text = value.AsString();
  } catch (const Exception&) {
    return Clear();
  }
  SetAsString(text);
}

// Has no flag byte to leave out, so the full lengths are compared.
int TGdfShortReferenceField::CompareData(const std::uint8_t* a, int alen, const std::uint8_t* b, int blen) const {
  return CompareStoredBytes(a, alen, b, blen);
}

// The value becomes six zero bytes, not null and marked modified, for the caller to fill in place.
// The pointer lasts until the pending value is next changed.
std::uint8_t* TGdfShortReferenceField::AllocateBuffer() {
  SetPending(std::string(6, '\0'));
  return reinterpret_cast<std::uint8_t*>(pending_.data());
}

// ---- Blob ----

int TGdfBlobField::TypeId() const { return static_cast<std::uint16_t>(0x40 | (Hdr()->UserInfo() + 17)); }
