/*
 * Decodes record lines of comma-terminated fields into typed, nullable values and writes them
 * back. Scan runs in the constructors, checks the date fields and decides whether the line already
 * is what its values would write. Decoded builds the value objects on first use; Values also gives
 * up the stored bytes, so that AppendLine then writes from the values. The canonical checks, the
 * text writers and the SetAsText methods have to agree on one text form, so a change to one needs
 * the others checked. Records can share the bytes of one store, which they keep alive.
 */
#include "texttable/file_data.h"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <new>
#include <cmath>

#include "lists/field_escape.h"
#include "platform/data/field_defs.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"
#include "texttable/byte_scan.h"

namespace {

// Null sorts before every value and two nulls are equal. Only < is used, so a NaN compares equal
// to any other value that is not null.
template <class T>
int CompareValues(const TxxField& a, const TxxField& b, T va, T vb) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  return va < vb ? -1 : (vb < va ? 1 : 0);
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Digits at [pos, pos + len) of text (1-based pos); false when not all digits.
bool DigitsAt(std::string_view text, std::size_t pos, std::size_t len, int& out) {
  // For the month of "2024-05-17", pos 6 and len 2 need 7 characters and read indexes 5 and 6. out
  // is set only on success.
  if (text.size() < pos - 1 + len) return false;
  int v = 0;
  for (std::size_t i = pos - 1; i < pos - 1 + len; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

int TxxField::Compare(const TxxField&, bool) const { return 0; }
void TxxField::AssignTo(TxxField&) const {}
void TxxField::SetAsText(std::string_view) { isNull_ = true; }

// Create gives the dynamic class and AssignTo fills in value and null flag; a new value class must
// override both, or the copy loses its value.
std::unique_ptr<TxxField> TxxField::Clone() const {
  auto dest = Create();
  AssignTo(*dest);
  return dest;
}

void TxxStringField::Clear() {
  TxxField::Clear();
  value_.clear();
}

// Keeps null and empty text one and the same state, on which Compare relies. With size 3, "Anna"
// is stored as "Ann"; with size 0 nothing is cut.
void TxxStringField::SetValue(std::string_view v) {
  if (v.empty()) {
    Clear();
    return;
  }
  value_ = size_ > 0 && v.size() > static_cast<std::size_t>(size_) ? v.substr(0, static_cast<std::size_t>(size_))
                                                                    : v;
  SetNull(false);
}

int TxxStringField::Compare(const TxxField& other, bool ignoreCase) const {
  const auto* o = dynamic_cast<const TxxStringField*>(&other);
  if (!o) return 0;
  // No null check is needed: a null holds empty text, which sorts first. The case-sensitive order
  // is by byte, so cp1252 accented letters come after "z".
  return ignoreCase ? Sign(text::AsciiCompareText(value_, o->value_)) : Sign(value_.compare(o->value_));
}

void TxxStringField::AssignTo(TxxField& dest) const {
  auto* d = dynamic_cast<TxxStringField*>(&dest);
  if (!d) return;
  // Create makes a string value without a size, so Clone depends on this line; dest cuts later
  // texts to this size.
  d->size_ = size_;
  d->value_ = value_;
  d->SetNull(IsNull());
}

int TxxIntegerField::Compare(const TxxField& other, bool) const {
  const auto* o = dynamic_cast<const TxxIntegerField*>(&other);
  return o ? CompareValues(*this, *o, value_, o->value_) : 0;
}

void TxxIntegerField::AssignTo(TxxField& dest) const {
  if (auto* d = dynamic_cast<TxxIntegerField*>(&dest)) {
    d->value_ = value_;
    d->SetNull(IsNull());
  }
}

// Text that is no integer gives null without an error, unlike a date-time field.
void TxxIntegerField::SetAsText(std::string_view text) {
  int v = 0;
  if (!text.empty() && TryStrToInt(text, v)) {
    SetValue(v);
  } else {
    Clear();
  }
}

std::string TxxIntegerField::GetAsText() const { return IsNull() ? std::string() : IntToStr(value_); }

int TxxBooleanField::Compare(const TxxField& other, bool) const {
  const auto* o = dynamic_cast<const TxxBooleanField*>(&other);
  return o ? CompareValues(*this, *o, value_, o->value_) : 0;
}

void TxxBooleanField::AssignTo(TxxField& dest) const {
  if (auto* d = dynamic_cast<TxxBooleanField*>(&dest)) {
    d->value_ = value_;
    d->SetNull(IsNull());
  }
}

void TxxBooleanField::SetAsText(std::string_view text) {
  if (text.empty()) {
    Clear();
    return;
  }
  // Only the first character counts: "true" reads as true, and "1" as false rather than null.
  SetValue(text[0] == 'T' || text[0] == 't');
}

std::string TxxBooleanField::GetAsText() const { return IsNull() ? std::string() : (value_ ? "T" : "F"); }

int TxxFloatField::Compare(const TxxField& other, bool) const {
  const auto* o = dynamic_cast<const TxxFloatField*>(&other);
  return o ? CompareValues(*this, *o, value_, o->value_) : 0;
}

void TxxFloatField::AssignTo(TxxField& dest) const {
  if (auto* d = dynamic_cast<TxxFloatField*>(&dest)) {
    d->value_ = value_;
    d->SetNull(IsNull());
  }
}

void TxxFloatField::SetAsText(std::string_view text) {
  double v = 0;
  if (!text.empty() &&
      (TryStrToFloat(text, v, NeutralFormatSettings()) || TryStrToFloat(text, v, DefaultFormatSettings()))) {
    SetValue(v);
  } else {
    Clear();
  }
}

std::string TxxFloatField::GetAsText() const {
  return IsNull() ? std::string() : FloatToStr(value_, NeutralFormatSettings());
}

int TxxDateTimeField::Compare(const TxxField& other, bool) const {
  const auto* o = dynamic_cast<const TxxDateTimeField*>(&other);
  return o ? CompareValues(*this, *o, value_, o->value_) : 0;
}

void TxxDateTimeField::AssignTo(TxxField& dest) const {
  if (auto* d = dynamic_cast<TxxDateTimeField*>(&dest)) {
    d->value_ = value_;
    d->SetNull(IsNull());
  }
}

void TxxDateTimeField::SetAsText(std::string_view text) {
  if (text.empty()) {
    Clear();
    return;
  }
  int y, mo, d, h, mi, s;
  // Positions count from 1. The separators and anything after position 19 are not looked at, so
  // "2024/05/17T08.30.00" is read as 08:30 on 17 May 2024.
  if (!DigitsAt(text, 1, 4, y) || !DigitsAt(text, 6, 2, mo) || !DigitsAt(text, 9, 2, d) ||
      !DigitsAt(text, 12, 2, h) || !DigitsAt(text, 15, 2, mi) || !DigitsAt(text, 18, 2, s))
    throw EConvertError("'" + std::string(text) + "' ist kein g\xFCltiges Datum und Zeit");
  // Before day 0 the time of day counts away from zero as well: a plain sum
  // would read 1899-12-29 06:00 as 1899-12-30 18:00.
  value_ = EncodeDateTime(y, mo, d, h, mi, s, 0);
  // SetValue would turn a result of 0.0 into null; a text that converts stays a value here.
  SetNull(false);
}

std::string TxxDateTimeField::GetAsText() const {
  return IsNull() ? std::string() : FormatDateTime("yyyy-mm-dd hh:nn:ss", value_);
}

std::string TxxDateTimeField::GetDisplayText() const {
  return IsNull() ? std::string() : FormatDateTime("dd/mm/yyyy hh:nn:ss", value_);
}

std::unique_ptr<TxxField> TFileData::MakeValue(TFieldType type, int size) {
  switch (type) {
    case ftString:
      return std::make_unique<TxxStringField>(size);
    case ftMemo:
      // Size 0 means no cutting and makes DataType report ftMemo.
      return std::make_unique<TxxStringField>(0);
    case ftInteger:
      return std::make_unique<TxxIntegerField>();
    case ftBoolean:
      return std::make_unique<TxxBooleanField>();
    case ftFloat:
      return std::make_unique<TxxFloatField>();
    case ftDateTime:
      return std::make_unique<TxxDateTimeField>();
    default:
      return std::make_unique<TxxField>();
  }
}

std::shared_ptr<TRecordStore> TRecordStore::FromDefs(const TFieldDefs& defs) {
  auto store = std::make_shared<TRecordStore>();
  store->fields.reserve(static_cast<std::size_t>(defs.Count()));
  for (int i = 0; i < defs.Count(); ++i) store->fields.push_back({defs[i].DataType(), defs[i].Size(), defs[i].Name()});
  return store;
}

void TRecordStore::FreeBytes::operator()(char* p) const { std::free(p); }

TRecordStore::Bytes TRecordStore::Allocate(std::size_t n) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (n >= 2 * kHuge) {
    // aligned_alloc wants a multiple of the alignment: 5 MiB is rounded up to 6 MiB. When it
    // fails, malloc below is tried.
    const std::size_t rounded = (n + kHuge - 1) / kHuge * kHuge;
    if (void* p = std::aligned_alloc(kHuge, rounded)) {
      ::madvise(p, rounded, MADV_HUGEPAGE);  // only a hint: failure changes nothing
      return Bytes(static_cast<char*>(p));
    }
  }
  // malloc(0) may return null, which would look like a failure here.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  return Bytes(static_cast<char*>(p));
}

namespace {

// FieldEnd and Scan use this list, and the decoding in Unescape must name the same letters, or
// fields would be split one way and decoded another.
bool IsEscapeLetter(char c) { return c == ',' || c == 'C' || c == 'N' || c == 'T' || c == '\\'; }

// The end of the field that starts at pos: the first comma that is not
// escaped, or the end of the line.
std::size_t FieldEnd(std::string_view line, std::size_t pos, bool& escaped) {
  // escaped is only ever set here, so the caller has to start it at false. A lone backslash sets
  // it too.
  const std::size_t n = line.size();
  for (;;) {
    pos = texttable::FindEither(line, pos, ',', '\\');
    if (pos >= n) return n;
    if (line[pos] == ',') return pos;
    escaped = true;
    // In "a\,b,c" the backslash at 1 jumps to 3 and the comma at 4 ends the field. In "a\x,b" only
    // the backslash is skipped and the comma still counts.
    pos += pos + 1 < n && IsEscapeLetter(line[pos + 1]) ? 2 : 1;
  }
}

// The value text of an escaped field without its comma, decoded as
// TakeEscapedField does, copying the runs between backslashes whole.
void Unescape(std::string_view raw, std::string& out) {
  // raw must not point into out, which is cleared first. No escape decodes to more than its own
  // two characters, so out never outgrows raw.
  out.clear();
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t bs = raw.find('\\', i);
    if (bs == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, bs - i));
    i = bs + 1;
    if (i < raw.size()) {
      const char e = raw[i];
      const char* decoded = e == ',' ? "," : e == 'C' ? "\r" : e == 'N' ? "\r\n" : e == 'T' ? "\t" : e == '\\' ? "\\" : nullptr;
      if (decoded) {
        out += decoded;
        ++i;
        continue;
      }
    }
    out += '\\';  // not an escape: the backslash stands for itself
  }
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// True when the integer text reads back to a value whose text is the same.
bool CanonicalInteger(std::string_view s) {
  const bool neg = !s.empty() && s[0] == '-';
  const std::string_view d = neg ? s.substr(1) : s;
  if (!AllDigits(d) || d.size() > 10) return false;
  // "007" and "-0" would be written as "7" and "0".
  if (d[0] == '0') return d.size() == 1 && !neg;
  if (d.size() < 10) return true;
  // Both sides have ten digits here, so text order is number order: "2147483648" fails without a
  // minus sign and passes with one.
  return d <= (neg ? std::string_view("2147483648") : std::string_view("2147483647"));
}

// The general format with 15 significant digits writes a number with at most
// 15 significant digits, at most 15 integer digits and at most three zeros
// after the point before the first digit in exactly this form: such a text
// reads back to a double whose text is the same.
bool CanonicalFloat(std::string_view s) {
  const bool neg = !s.empty() && s[0] == '-';
  if (neg) s.remove_prefix(1);
  const std::size_t dot = s.find('.');
  const std::string_view ip = s.substr(0, dot);
  const std::string_view fp = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if (!AllDigits(ip)) return false;
  if (dot != std::string_view::npos && (!AllDigits(fp) || fp.back() == '0')) return false;
  if (ip.size() > 1 && ip[0] == '0') return false;
  if (ip.size() > 15) return false;
  std::size_t significant = 0;
  if (ip == "0") {
    if (fp.empty()) return !neg;  // "-0" is written "0"
    const std::size_t lead = fp.find_first_not_of('0');
    // fp does not end in 0, so lead is a valid index. "0.00012" has lead 3 and two significant
    // digits; "0.00001" has lead 4 and would be written "1E-5".
    if (lead > 3) return false;
    significant = fp.size() - lead;
  } else {
    significant = ip.size() + fp.size();
    if (fp.empty()) significant = ip.find_last_not_of('0') + 1;
  }
  return significant <= 15;
}

void AppendPadded(std::string& out, int v, int width) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const int n = static_cast<int>(r.ptr - buf);
  if (n < width) out.append(static_cast<std::size_t>(width - n), '0');
  out.append(buf, r.ptr);
}

}  // namespace

// The text FormatDateTime("yyyy-mm-dd hh:nn:ss") gives, without parsing the
// format for every value.
void AppendDateTimeText(std::string& out, TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  // Scan compares with the same separator; if the form written here changes, its check has to
  // follow.
  const char ts = DefaultFormatSettings().TimeSeparator;
  AppendPadded(out, y, 4);
  out += '-';
  AppendPadded(out, mo, 2);
  out += '-';
  AppendPadded(out, d, 2);
  out += ' ';
  AppendPadded(out, h, 2);
  out += ts;
  AppendPadded(out, mi, 2);
  out += ts;
  AppendPadded(out, s, 2);
}

// The text FloatToStr(value, NeutralFormatSettings()) gives: the value with
// 17 digits after the first, rounded half away from zero to 15 significant
// digits, in fixed notation unless the exponent is above 15 or below -3.
void AppendFloatText(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += FloatToStr(value, NeutralFormatSettings());
    return;
  }
  // Takes -0.0 as well, so "-0" is never written.
  if (value == 0) {
    out += '0';
    return;
  }
  char buf[64];
  // fabs keeps the sign out of the digit handling; it is put back before the output. 1234.5 gives
  // "1.23450000000000000e+03".
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
  // "d.ddddddddddddddddde+XX"
  const std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = t.find('e');
  char digits[24];
  std::size_t nd = 0;
  digits[nd++] = t[0];
  for (std::size_t i = 2; i < e; ++i) digits[nd++] = t[i];
  int exp10 = 0;
  // from_chars rejects a leading "+", so it is skipped; a "-" is left in.
  std::from_chars(t.data() + e + (t[e + 1] == '+' ? 2 : 1), t.data() + t.size(), exp10);
  // From here on the value is 0.DIGITS times ten to the power of exponent: 1234.5 has the digits
  // 12345 and exponent 4.
  int exponent = exp10 + 1;
  while (nd > 0 && digits[nd - 1] == '0') --nd;
  constexpr std::size_t kPrecision = 15;
  if (nd > kPrecision) {
    const bool up = digits[kPrecision] >= '5';
    nd = kPrecision;
    if (up) {
      // The carry drops a run of nines and raises the digit before it. 0.3 arrives as a 2, fifteen
      // nines, an 8 and a 9, and ends as the single digit 3.
      std::size_t i = nd;
      while (i > 0 && digits[i - 1] == '9') --i;
      // All kept digits are nines: 999999999999999.875 becomes the digit 1 with exponent 16,
      // written "1E15".
      if (i == 0) {
        digits[0] = '1';
        nd = 1;
        ++exponent;
      } else {
        ++digits[i - 1];
        nd = i;
      }
    }
    while (nd > 0 && digits[nd - 1] == '0') --nd;
  }
  if (nd == 0) {
    out += '0';
    return;
  }
  if (value < 0) out += '-';
  if (exponent > static_cast<int>(kPrecision) || exponent < -3) {
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out.append(digits + 1, nd - 1);
    }
    out += 'E';
    // One less, as one digit stands before the point: 0.00001234 has exponent -4 and gives
    // "1.234E-5".
    const int shown = exponent - 1;
    if (shown < 0) out += '-';
    AppendPadded(out, shown < 0 ? -shown : shown, 0);
    return;
  }
  // 0.00012 has exponent -3 and gives "0.", "000" and "12"; 1200 is "12" filled up with two zeros;
  // 1234.5 gets its point after four digits.
  if (exponent <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent), '0');
    out.append(digits, nd);
  } else if (nd <= static_cast<std::size_t>(exponent)) {
    out.append(digits, nd);
    out.append(static_cast<std::size_t>(exponent) - nd, '0');
  } else {
    out.append(digits, static_cast<std::size_t>(exponent));
    out += '.';
    out.append(digits + exponent, nd - static_cast<std::size_t>(exponent));
  }
}

namespace {

// A value's text in a record line, with the number and date formatting done
// in place (the same text as GetAsText).
void AppendValueText(std::string& out, const TxxField& v) {
  if (v.IsNull()) {
    if (const auto* s = dynamic_cast<const TxxStringField*>(&v)) AppendEscapedField(out, s->GetValue(), true);
    return;
  }
  // The static casts trust DataType, so a class that reports one of these types must be the
  // matching value class or derive from it.
  switch (v.DataType()) {
    case ftInteger: {
      char buf[16];
      const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<const TxxIntegerField&>(v).GetValue());
      out.append(buf, r.ptr);
      return;
    }
    case ftBoolean:
      out += static_cast<const TxxBooleanField&>(v).GetValue() ? 'T' : 'F';
      return;
    case ftFloat:
      AppendFloatText(out, static_cast<const TxxFloatField&>(v).GetValue());
      return;
    case ftDateTime:
      AppendDateTimeText(out, static_cast<const TxxDateTimeField&>(v).GetValue());
      return;
    case ftString:
    case ftMemo:
      if (const auto* s = dynamic_cast<const TxxStringField*>(&v)) {
        AppendEscapedField(out, s->GetValue(), true);
        return;
      }
      break;
    default:
      break;
  }
  // A lone LF is stored as a line break that reads back within the value.
  AppendEscapedField(out, v.GetAsText(), true);
}

}  // namespace

TFileData::TFileData(const TFieldDefs& defs, std::string_view line) {
  auto store = TRecordStore::FromDefs(defs);
  store->bytes = TRecordStore::Allocate(line.size());
  std::copy(line.begin(), line.end(), store->bytes.get());
  store->size = line.size();
  length_ = line.size();
  // Scan reads the line through store_, offset_ and length_, so all of them must be set before it
  // runs.
  store_ = std::move(store);
  Scan();
}

// store must not be null and the range must lie inside its bytes. The line is not copied, so those
// bytes must not change while a record uses them.
TFileData::TFileData(std::shared_ptr<const TRecordStore> store, std::size_t offset, std::size_t length)
    : store_(std::move(store)), offset_(offset), length_(length) {
  Scan();
}

void TFileData::Scan() {
  const std::string_view line = Line();
  const auto& fields = store_->fields;
  // From here on canonical only goes from true to false, and the loop runs on after that because
  // later dates still need their check. An empty line reads as nulls but would be written with
  // commas.
  bool canonical = !line.empty();
  std::size_t pos = 0;
  const char ts = DefaultFormatSettings().TimeSeparator;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (pos > line.size()) {
      canonical = false;  // fields missing at the end read as null
      pos = line.size();
    }
    bool escaped = false;
    const std::size_t end = FieldEnd(line, pos, escaped);
    const std::string_view raw = line.substr(pos, end - pos);
    if (end == line.size()) canonical = false;  // the field lacks its comma
    // Gives size + 1 after a field without its comma, which the next round takes as a missing
    // field.
    pos = end + 1;
    const auto& def = fields[i];
    if (def.type == ftDateTime && !raw.empty()) {
      // The one conversion that fails the whole table: check it now.
      std::string scratch;
      std::string_view text = raw;
      if (escaped) {
        Unescape(raw, scratch);
        text = scratch;
      }
      TxxDateTimeField probe;
      try {
        probe.SetAsText(text);
      } catch (const EConvertError& e) {
        throw EConvertError("Feld '" + def.name + "': " + e.what());
      }
      // SetAsText ignores the separators, so they are compared here: "2024/05/17 08:30:00" is a
      // valid date but would be written with "-".
      if (canonical)
        canonical = !escaped && raw.size() == 19 && raw[4] == '-' && raw[7] == '-' && raw[10] == ' ' &&
                    raw[13] == ts && raw[16] == ts && !probe.IsNull();
      continue;
    }
    if (!canonical || raw.empty()) continue;
    switch (def.type) {
      case ftString:
      case ftMemo: {
        // Escapes must be the writer's own ("\x" reads as two characters and
        // would be written "\\x"), and a TAB is written escaped.
        std::size_t length = 0;
        for (std::size_t k = 0; k < raw.size(); ++k, ++length) {
          if (raw[k] == '\t') {
            canonical = false;
            break;
          }
          if (raw[k] == '\\') {
            if (k + 1 >= raw.size() || !IsEscapeLetter(raw[k + 1])) {
              canonical = false;
              break;
            }
            // "\N" stands for two characters, CR and LF: "a\Nb" counts 4.
            if (raw[k + 1] == 'N') ++length;
            ++k;
          }
        }
        // SetValue cuts a longer text, so the bytes would no longer match the value.
        if (def.type == ftString && def.size > 0 && length > static_cast<std::size_t>(def.size)) canonical = false;
        break;
      }
      case ftInteger:
        canonical = !escaped && CanonicalInteger(raw);
        break;
      case ftBoolean:
        // "t" and "true" read as true but are written "T".
        canonical = raw == "T" || raw == "F";
        break;
      case ftFloat:
        canonical = !escaped && CanonicalFloat(raw);
        break;
      default:
        canonical = false;  // a type the format does not store writes nothing
        break;
    }
  }
  // Text after the last field is dropped when the record is written.
  if (pos != line.size()) canonical = false;
  canonical_ = canonical;
}

// Walks from the start of the line on each call. The result points into the line or into scratch,
// so it lasts only while both stay unchanged. A missing field gives empty text, which reads as
// null.
std::string_view TFileData::FieldText(int index, std::string& scratch) const {
  const std::string_view line = Line();
  std::size_t pos = 0;
  bool escaped = false;
  for (int i = 0; i < index; ++i) {
    if (pos >= line.size()) return {};
    pos = FieldEnd(line, pos, escaped) + 1;
  }
  if (pos >= line.size()) return {};
  escaped = false;
  const std::size_t end = FieldEnd(line, pos, escaped);
  const std::string_view raw = line.substr(pos, end - pos);
  if (!escaped) return raw;
  Unescape(raw, scratch);
  return scratch;
}

std::string_view TFileData::NextFieldText(std::size_t& pos, std::string& scratch) const {
  const std::string_view line = Line();
  if (pos >= line.size()) return {};
  bool escaped = false;
  const std::size_t end = FieldEnd(line, pos, escaped);
  const std::string_view raw = line.substr(pos, end - pos);
  pos = end + 1;
  if (!escaped) return raw;
  Unescape(raw, scratch);
  return scratch;
}

// The first call fills values_ although the method is const, so threads that share a record need
// their own locking. The values are collected in a local vector first: a conversion that throws
// leaves the record undecoded.
const std::vector<std::unique_ptr<TxxField>>& TFileData::Decoded() const {
  if (!values_) {
    auto values = std::make_unique<std::vector<std::unique_ptr<TxxField>>>();
    const int n = Count();
    values->reserve(static_cast<std::size_t>(n));
    std::size_t pos = 0;
    std::string scratch;
    for (int i = 0; i < n; ++i) {
      const auto& def = store_->fields[static_cast<std::size_t>(i)];
      auto value = MakeValue(def.type, def.size);
      value->SetAsText(NextFieldText(pos, scratch));
      values->push_back(std::move(value));
    }
    values_ = std::move(values);
  }
  return *values_;
}

// A non-const record picks this overload even for reading; go through a const reference to keep
// the stored bytes in use. Nothing here turns canonical_ on again.
std::vector<std::unique_ptr<TxxField>>& TFileData::Values() {
  Decoded();
  // The caller may change any value: write the record from its values.
  canonical_ = false;
  return *values_;
}

void TFileData::ClearValues() {
  for (auto& v : Values()) v->Clear();
}

std::unique_ptr<TFileData> TFileData::Clone() const {
  auto copy = std::make_unique<TFileData>();
  copy->store_ = store_;
  copy->offset_ = offset_;
  copy->length_ = length_;
  copy->canonical_ = canonical_;
  // Otherwise no values need copying: the copy shares the store and decodes the same bytes itself
  // when asked.
  if (values_ && !canonical_) {
    // Changed values: the copy holds its own.
    copy->values_ = std::make_unique<std::vector<std::unique_ptr<TxxField>>>();
    copy->values_->reserve(values_->size());
    for (const auto& v : *values_) copy->values_->push_back(v->Clone());
  }
  return copy;
}

// A different count leaves dest as it is, and a value of another class is skipped by its AssignTo.
// Values makes dest give up its stored bytes.
void TFileData::AssignValues(TFileData& dest) const {
  if (dest.Count() != Count()) return;
  const auto& from = Decoded();
  auto& to = dest.Values();
  for (std::size_t i = 0; i < from.size(); ++i) from[i]->AssignTo(*to[i]);
}

std::string TFileData::ToLine() const {
  std::string line;
  AppendLine(line);
  return line;
}

// "7" read for two integer fields lacks its commas and is not canonical, so it is written from the
// values as "7,,".
void TFileData::AppendLine(std::string& out) const {
  if (canonical_) {
    out += Line();
    return;
  }
  for (const auto& v : Decoded()) {
    AppendValueText(out, *v);
    out += ',';
  }
}

// A null field forces read-only, on which the destructor relies. With a writable stream the field
// has to outlive the stream.
TxxBlobStream::TxxBlobStream(TxxStringField* field, bool readOnly)
    : TStringStream(field && !field->IsNull() ? field->GetValue() : std::string()),
      field_(field),
      readOnly_(readOnly || !field) {}

TxxBlobStream::~TxxBlobStream() {
  if (readOnly_) return;
  const std::string all = DataString();
  // Text behind the position is dropped: position 3 in "abcdef" stores "abc", and position 0 makes
  // the field null. SetValue still cuts to the field's size.
  const auto pos = static_cast<std::size_t>(std::max<std::int64_t>(0, Position()));
  field_->SetValue(std::string_view(all).substr(0, std::min(pos, all.size())));
}
