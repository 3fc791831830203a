#include "texttable/file_data.h"

#include <cmath>

#include "lists/field_escape.h"
#include "platform/data/field_defs.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

template <class T>
int CompareValues(const TxxField& a, const TxxField& b, T va, T vb) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  return va < vb ? -1 : (vb < va ? 1 : 0);
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Digits at [pos, pos + len) of text (1-based pos); false when not all digits.
bool DigitsAt(std::string_view text, std::size_t pos, std::size_t len, int& out) {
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

std::unique_ptr<TxxField> TxxField::Clone() const {
  auto dest = Create();
  AssignTo(*dest);
  return dest;
}

void TxxStringField::Clear() {
  TxxField::Clear();
  value_.clear();
}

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
  return ignoreCase ? Sign(text::AsciiCompareText(value_, o->value_)) : Sign(value_.compare(o->value_));
}

void TxxStringField::AssignTo(TxxField& dest) const {
  auto* d = dynamic_cast<TxxStringField*>(&dest);
  if (!d) return;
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
  if (!DigitsAt(text, 1, 4, y) || !DigitsAt(text, 6, 2, mo) || !DigitsAt(text, 9, 2, d) ||
      !DigitsAt(text, 12, 2, h) || !DigitsAt(text, 15, 2, mi) || !DigitsAt(text, 18, 2, s))
    throw EConvertError("'" + std::string(text) + "' ist kein g\xFCltiges Datum und Zeit");
  const TDateTime date = EncodeDate(y, mo, d);
  const TDateTime time = EncodeTime(h, mi, s, 0);
  value_ = date + time;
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

TFileData::TFileData(const TFieldDefs& defs, std::string_view line) {
  values_.reserve(static_cast<std::size_t>(defs.Count()));
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef& def = defs[i];
    auto value = MakeValue(def.DataType(), def.Size());
    value->SetAsText(TakeEscapedField(line));
    values_.push_back(std::move(value));
  }
}

void TFileData::ClearValues() {
  for (auto& v : values_) v->Clear();
}

std::unique_ptr<TFileData> TFileData::Clone() const {
  auto copy = std::make_unique<TFileData>();
  copy->values_.reserve(values_.size());
  for (const auto& v : values_) copy->values_.push_back(v->Clone());
  return copy;
}

void TFileData::AssignValues(TFileData& dest) const {
  if (dest.values_.size() != values_.size()) return;
  for (std::size_t i = 0; i < values_.size(); ++i) values_[i]->AssignTo(*dest.values_[i]);
}

std::string TFileData::ToLine() const {
  std::string line;
  AppendLine(line);
  return line;
}

void TFileData::AppendLine(std::string& out) const {
  for (const auto& v : values_) {
    // A lone LF is stored as a line break that reads back within the value.
    AppendEscapedField(out, v->GetAsText(), true);
    out += ',';
  }
}

TxxBlobStream::TxxBlobStream(TxxStringField* field, bool readOnly)
    : TStringStream(field && !field->IsNull() ? field->GetValue() : std::string()),
      field_(field),
      readOnly_(readOnly || !field) {}

TxxBlobStream::~TxxBlobStream() {
  if (readOnly_) return;
  const std::string all = DataString();
  const auto pos = static_cast<std::size_t>(std::max<std::int64_t>(0, Position()));
  field_->SetValue(std::string_view(all).substr(0, std::min(pos, all.size())));
}
