#include "texttable/txt_dataset.h"

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <utility>

#include "platform/component/class_builder.h"
#include "platform/data/field.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "texttable/byte_scan.h"
#include "texttable/table_files.h"

namespace {

const char* const kFieldInfoTable = texttable::kFieldInfoLookupFile;

std::vector<std::string> SplitSemicolons(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    const std::size_t end = s.find(';', start);
    out.emplace_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// The first CR or LF at or after pos (the end of text when there is none).
std::size_t LineEnd(std::string_view text, std::size_t pos) { return texttable::FindEither(text, pos, '\r', '\n'); }

// The next line of text from pos: CR LF, a lone CR and a lone LF end a line.
// False at the end of the text with nothing read.
bool NextLine(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  const std::size_t end = LineEnd(text, pos);
  if (end == text.size()) {
    line = text.substr(pos);
    pos = text.size();
    return true;
  }
  line = text.substr(pos, end - pos);
  pos = end + 1;
  if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  return true;
}

// Whether a size part that TryStrToInt refused is a decimal number above
// the range of int (blanks before it, an optional "+", digits): a width no
// column can have. Anything else that does not convert counts as 0.
bool SizeAboveInt(std::string_view part) {
  std::size_t i = 0;
  while (i < part.size() && (part[i] == ' ' || part[i] == '\t')) ++i;
  if (i < part.size() && part[i] == '+') ++i;
  if (i == part.size()) return false;
  for (; i < part.size(); ++i)
    if (part[i] < '0' || part[i] > '9') return false;
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string TypePart(const TFieldDef& def) {
  switch (def.DataType()) {
    case ftString:
      return def.Size() > 0 ? "C:" + std::to_string(def.Size()) + ":" : "C:0:";
    case ftMemo:
      return "C:0:";
    case ftInteger:
      return "I:0:";
    case ftBoolean:
      return "B:0:";
    case ftFloat:
      return "N:0:";
    case ftDateTime:
      return "D:0:";
    default:
      return {};  // a type the format cannot store: "Name::"
  }
}

// Messages that name the table's file are made in UTF-8, so that the user
// reads its path as the system spells it; their engine text holds the path
// in the stored code page. rest is engine text.
TMessageText FileOpenMessage(const std::string& path) { return TMessageText::FromUtf8("Cannot Open " + path); }
TMessageText TableMessage(const std::string& fullTableName, const std::string& rest) {
  return TMessageText::FromUtf8(platform::ResolvePath(fullTableName) + text::Cp1252ToUtf8(rest));
}

}  // namespace

const TClassInfo& TtxtDataset::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TtxtDataset>("TtxtDataset", &TListDataSet::StaticClass())
                                     .Creatable()
                                     .Str("DatabaseName", &TtxtDataset::DatabaseName, &TtxtDataset::SetDatabaseName)
                                     .Str("TableName", &TtxtDataset::TableName, &TtxtDataset::SetTableName)
                                     .Str("IndexName", &TtxtDataset::IndexName, &TtxtDataset::SetIndexName)
                                     .Bool("ReadOnly", &TtxtDataset::ReadOnly, &TtxtDataset::SetReadOnly, false)
                                     .Build();
  return info;
}

TtxtDataset::TtxtDataset(TComponent* owner) : TListDataSet(owner) {}

TtxtDataset::~TtxtDataset() {
  Destroying();
  // Closing writes a changed table; a destructor must not throw, so a failed
  // save goes to the exception hook and the old file stays as it was.
  GuardedCall([this] { TDataSet::Close(); });
}

// ---------------------------------------------------------------- properties

void TtxtDataset::SetDatabaseName(const std::string& value) {
  Close();
  std::string v = value;
  std::replace(v.begin(), v.end(), '\\', '/');
  databaseName_ = v.empty() ? std::string() : platform::IncludeTrailingPathDelimiter(v);
}

void TtxtDataset::SetFullTableName(const std::string& value) {
  std::string v = value;
  std::replace(v.begin(), v.end(), '\\', '/');
  const std::size_t slash = v.rfind('/');
  if (slash != std::string::npos) {
    SetDatabaseName(v.substr(0, slash + 1));
    tableName_ = v.substr(slash + 1);
  } else {
    if (databaseName_.empty()) databaseName_ = "/";
    tableName_ = v;
  }
}

void TtxtDataset::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  const bool wasOpen = Active();
  Close();
  readOnly_ = value;
  if (wasOpen) Open();
}

void TtxtDataset::SetIndexFieldNames(const std::string& value) {
  if (!Active() || FieldCount() == 0) {
    indexFieldNames_ = value;
    sorted_ = false;
    return;
  }
  if (value == indexFieldNames_ && sorted_) return;
  std::vector<TField*> fields;
  for (const std::string& name : SplitSemicolons(value)) fields.push_back(FindField(name));
  SortByFields(fields);
}

void TtxtDataset::SetIndexNameList(const std::vector<std::string>& value) {
  indexNameList_.clear();
  for (const std::string& entry : value) {
    if (Active()) {
      const auto names = SplitSemicolons(entry);
      if (names.empty() || names[0].empty()) continue;
      if (!std::all_of(names.begin(), names.end(), [this](const std::string& n) { return FindField(n) != nullptr; }))
        continue;
    }
    auto it = std::lower_bound(indexNameList_.begin(), indexNameList_.end(), entry);
    if (it == indexNameList_.end() || *it != entry) indexNameList_.insert(it, entry);
  }
}

// ---------------------------------------------------------------- open and close

void TtxtDataset::InternalInitFieldDefs() {
  fileLoaded_ = false;
  fileText_.reset();
  fileSize_ = 0;
  recordsStart_ = 0;
  // A memory-only table keeps the definitions its owner gave.
  if (tableName_.empty() && FieldDefs().Count() > 0) {
    editBuffer_ = TFileData(FieldDefs(), {});
    return;
  }
  const std::string path = platform::ResolvePath(FullTableName());
  if (hasSnapshot_) {
    hasSnapshot_ = false;
    fileText_ = std::move(snapshot_);
    fileSize_ = std::exchange(snapshotSize_, 0);
  } else {
    if (!platform::FileExists(path)) throw EFOpenError(FileOpenMessage(FullTableName()));
    // Others may not write while we read (unless we only read ourselves).
    platform::TFileHandle file(path, readOnly_ ? platform::FileMode::ReadOnly : platform::FileMode::ReadWrite);
    const std::int64_t size = file.Size();
    // Read straight into the buffer that becomes the records' arena.
    const auto want = static_cast<std::size_t>(std::max<std::int64_t>(0, size));
    fileText_ = TRecordStore::Allocate(want);
    std::size_t got = 0;
    while (got < want) {
      const std::size_t n = file.Read(fileText_.get() + got, want - got);
      if (n == 0) break;
      got += n;
    }
    fileSize_ = got;
  }
  changed_ = false;
  std::size_t pos = 0;
  ReadHeader(std::string_view(fileText_.get(), fileSize_), pos);
  recordsStart_ = pos;
  fileLoaded_ = true;
}

void TtxtDataset::ReadHeader(std::string_view text, std::size_t& pos) {
  FieldDefs().Clear();
  sortField_.clear();
  std::string_view line;
  int lineNo = 0;
  // A damaged header is reported with the table and the line, before a
  // field made from it fails without saying where.
  const auto damaged = [&](const std::string& what) {
    throw EDatabaseError(TableMessage(FullTableName(), ": Kopfzeile " + std::to_string(lineNo) + ": " + what));
  };
  while (NextLine(text, pos, line)) {
    ++lineNo;
    if (line == "~") break;
    std::string_view parts[4];
    std::size_t start = 0;
    for (int i = 0; i < 4 && start <= line.size(); ++i) {
      const std::size_t colon = line.find(':', start);
      parts[i] = line.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
      if (colon == std::string_view::npos) {
        start = line.size() + 1;
      } else {
        start = colon + 1;
      }
    }
    int size = 0;
    bool aboveInt = false;  // a width too large for an int
    if (!TryStrToInt(parts[2], size)) {
      size = 0;
      aboveInt = SizeAboveInt(parts[2]);
    }
    TFieldType type = ftUnknown;
    if (!parts[1].empty()) {
      switch (parts[1][0]) {
        case 'C':
          type = size > 0 ? ftString : ftMemo;
          break;
        case 'I':
          type = ftInteger;
          break;
        case 'B':
          type = ftBoolean;
          break;
        case 'N':
          type = ftFloat;
          break;
        case 'D':
          type = ftDateTime;
          break;
        default:
          break;
      }
    }
    const std::string name(parts[0]);
    if (name.empty()) damaged("Feldname fehlt");
    if (type == ftUnknown) damaged(FormatMessage(data::msg::UnknownFieldType, {name}));
    // A string column declares its width: 0 or less (or no number) makes a
    // memo of unlimited text; a width above kMaxStringFieldSize, even one
    // beyond every integer, is damage, never a memo.
    if ((type == ftString || type == ftMemo) && (size > kMaxStringFieldSize || aboveInt))
      damaged("Feld '" + name + "': die Gr\xF6\xDF" "e " + std::string(TrimBlanks(parts[2])) + " ist gr\xF6\xDF" "er als " +
              std::to_string(kMaxStringFieldSize));
    if (FieldDefs().IndexOf(name) >= 0) damaged(FormatMessage(data::msg::DuplicateFieldName, {name}));
    FieldDefs().Add(name, type, type == ftString ? size : 0, false);
    if (parts[3] == "Sort") sortField_ = name;
  }
  editBuffer_ = TFileData(FieldDefs(), {});
}

void TtxtDataset::LoadRecords() {
  Records().clear();
  sorted_ = false;
  if (!fileLoaded_) return;
  // The records keep their lines in the file's text: one arena for the table.
  auto store = TRecordStore::FromDefs(FieldDefs());
  store->bytes = std::move(fileText_);
  store->size = fileSize_;
  fileSize_ = 0;
  fileLoaded_ = false;
  std::shared_ptr<const TRecordStore> shared = store;
  const std::string_view text = shared->Text();
  std::size_t pos = recordsStart_;
  std::string_view line;
  while (NextLine(text, pos, line)) {
    if (line.empty()) continue;
    try {
      Records().push_back(
          std::make_unique<TFileData>(shared, static_cast<std::size_t>(line.data() - text.data()), line.size()));
    } catch (const EConvertError& e) {
      // Which table and which line (counted from the file's first line).
      const auto lineNo = 1 + std::count(text.data(), line.data(), '\n');
      throw EConvertError(TableMessage(FullTableName(), ": Zeile " + std::to_string(lineNo) + ", " + e.Message()));
    }
  }
}

void TtxtDataset::InternalOpen() {
  const std::string remembered = indexFieldNames_;
  indexFields_.clear();
  TListDataSet::InternalOpen();
  ApplyFieldInfo();
  sorted_ = false;
  indexFieldNames_.clear();
  const std::string order = !remembered.empty() ? remembered : sortField_;
  if (!order.empty()) {
    std::vector<TField*> fields;
    for (const std::string& name : SplitSemicolons(order)) fields.push_back(FindField(name));
    SortByFields(fields);
  }
}

void TtxtDataset::Close() {
  if (Active() && SaveOnClose()) {
    // The pending edit is dropped as on every close: write the records only.
    WriteTableFile();
    changed_ = false;
  }
  TDataSet::Close();
}

void TtxtDataset::InternalClose() {
  // Reached when the framework closes the data set directly; a save that
  // fails here is reported and the old file stays whole.
  if (SaveOnClose()) {
    GuardedCall([this] {
      WriteTableFile();
      changed_ = false;
    });
  }
  indexFields_.clear();
  TListDataSet::InternalClose();
}

// ---------------------------------------------------------------- field information

void TtxtDataset::ApplyFieldInfo() {
  if (text::AnsiSameText(tableName_, kFieldInfoTable)) return;
  if (!platform::FileExists(platform::ResolvePath(databaseName_ + kFieldInfoTable))) return;
  try {
    TtxtDataset info(Owner());
    info.SetReadOnly(true);
    info.SetDatabaseName(databaseName_);
    info.SetTableName(kFieldInfoTable);
    info.Open();
    TField* name = info.FieldByName("FieldName");
    TField* label = info.FieldByName("DisplayLabel");
    TField* visible = info.FieldByName("Visible");
    TField* width = info.FieldByName("DisplayWidth");
    TField* index = info.FieldByName("Index");
    info.SetIndexFieldNames("FieldName");
    for (int i = 0; i < FieldCount(); ++i) {
      TField* field = Fields()[i];
      info.SeekNearest({Variant(field->FieldName())});
      if (info.IsEmpty() || name->AsString() != field->FieldName()) continue;
      if (const std::string l = label->AsString(); !l.empty()) field->SetDisplayLabel(l);
      if (!visible->IsNull()) field->SetVisible(visible->AsInteger() != 0);
      if (!width->IsNull()) field->SetDisplayWidth(width->AsInteger());
      if (!index->IsNull()) field->SetIndex(index->AsInteger());
    }
  } catch (...) {
    // A broken field-information table only stops applying it; the table
    // itself still opens.
  }
}

// ---------------------------------------------------------------- sorting and seeking

int TtxtDataset::CompareRecords(const TFileData& a, const TFileData& b) const {
  for (TField* f : indexFields_) {
    const int i = f->FieldNo() - 1;
    if (i < 0 || i >= a.Count() || i >= b.Count()) continue;
    const int r = a.VisitValue(
        i, [&](const TxxField& va) { return b.VisitValue(i, [&](const TxxField& vb) { return va.Compare(vb, false); }); });
    if (r != 0) return r;
  }
  return 0;
}

void TtxtDataset::SortRecords() {
  auto& list = Records();
  const std::size_t n = list.size();
  const std::size_t k = indexFields_.size();
  if (n < 2 || k == 0) return;
  // Decode each record's index values once instead of in every comparison.
  std::vector<std::unique_ptr<TxxField>> keys(n * k);
  for (std::size_t r = 0; r < n; ++r) {
    const auto& rec = static_cast<const TFileData&>(*list[r]);
    for (std::size_t j = 0; j < k; ++j) {
      const int i = indexFields_[j]->FieldNo() - 1;
      if (i < 0 || i >= rec.Count()) continue;
      keys[r * k + j] = rec.VisitValue(i, [](const TxxField& v) { return v.Clone(); });
    }
  }
  std::vector<std::size_t> order(n);
  for (std::size_t r = 0; r < n; ++r) order[r] = r;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (std::size_t j = 0; j < k; ++j) {
      const TxxField* ka = keys[a * k + j].get();
      const TxxField* kb = keys[b * k + j].get();
      if (!ka || !kb) continue;
      if (const int c = ka->Compare(*kb, false); c != 0) return c < 0;
    }
    return false;
  });
  keys.clear();
  TListDataSet::RecordList sorted;
  sorted.reserve(n);
  for (const std::size_t r : order) sorted.push_back(std::move(list[r]));
  list = std::move(sorted);
}

void TtxtDataset::SortByFields(const std::vector<TField*>& fields) {
  sorted_ = false;
  if (fields.empty()) return;
  indexFields_.clear();
  for (TField* f : fields) {
    if (!f) break;
    indexFields_.push_back(f);
  }
  indexFieldNames_.clear();
  for (std::size_t i = 0; i < indexFields_.size(); ++i) {
    if (i) indexFieldNames_ += ';';
    indexFieldNames_ += indexFields_[i]->FieldName();
  }
  if (indexFields_.empty()) return;
  // While the table opens there are no buffers yet: the open fetches them
  // after the sort.
  const bool open = Active() && State() != dsOpening;
  if (open) {
    CheckBrowseMode();
    DoBeforeScroll();
  }
  SortRecords();
  if (open && !ControlsDisabled()) {
    Resync({});
    DoAfterScroll();
  } else if (open) {
    Resync({});
  }
  sorted_ = true;
}

int TtxtDataset::SortedInsertPosition(const TFileData& record) const {
  const auto& list = Records();
  if (indexFields_.empty()) return static_cast<int>(list.size());
  // Behind the records equal to it, as a sorted insert with duplicates.
  auto it = std::upper_bound(list.begin(), list.end(), &record, [this](const TFileData* r, const auto& item) {
    return CompareRecords(*r, static_cast<const TFileData&>(*item)) < 0;
  });
  return static_cast<int>(it - list.begin());
}

int TtxtDataset::FindKeyIndex(const std::vector<std::unique_ptr<TxxField>>& keys) const {
  const auto& list = Records();
  int lo = 0, hi = static_cast<int>(list.size()) - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const auto& rec = static_cast<const TFileData&>(*list[static_cast<std::size_t>(mid)]);
    int r = 0;
    for (std::size_t k = 0; k < keys.size() && k < indexFields_.size() && r == 0; ++k) {
      const int i = indexFields_[k]->FieldNo() - 1;
      if (i >= 0 && i < rec.Count())
        r = rec.VisitValue(i, [&](const TxxField& v) { return v.Compare(*keys[k], false); });
    }
    if (r < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return lo;
}

std::unique_ptr<TxxField> TtxtDataset::MakeKey(const TField& indexField, const SeekKey& key) const {
  const Variant& v = key.value;
  switch (indexField.DataType()) {
    case ftString:
    case ftMemo: {
      auto k = std::make_unique<TxxStringField>(300);
      switch (key.kind) {
        case KeyKind::Integer:
          k->SetValue(IntToStr(v.AsInt64()));
          break;
        case KeyKind::Float:
          k->SetValue(FloatToStr(v.AsDouble()));
          break;
        case KeyKind::String:
        case KeyKind::Variant:
          k->SetValue(VarToStr(v));
          break;
      }
      return k;
    }
    case ftInteger: {
      auto k = std::make_unique<TxxIntegerField>();
      switch (key.kind) {
        case KeyKind::Integer:
          k->SetValue(v.AsInteger());
          break;
        case KeyKind::Float: {
          const double r = std::nearbyint(v.AsDouble());
          // Above every integer (or not a number) no record is at or after
          // the key; below every integer each non-null one is.
          if (!(r <= std::numeric_limits<std::int32_t>::max())) return nullptr;
          k->SetValue(r < std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::min()
                                                                    : static_cast<std::int32_t>(r));
          break;
        }
        case KeyKind::String: {
          int n = 0;
          if (TryStrToInt(v.AsString(), n)) k->SetValue(n);
          break;
        }
        case KeyKind::Variant:
          if (!v.IsNull()) k->SetValue(v.AsInteger());
          break;
      }
      return k;
    }
    case ftBoolean: {
      auto k = std::make_unique<TxxBooleanField>();
      switch (key.kind) {
        case KeyKind::Integer:
        case KeyKind::Float:
          k->SetValue(v.AsDouble() != 0);
          break;
        case KeyKind::String: {
          const std::string s = v.AsString();
          k->SetValue(!s.empty() && (s[0] == 'T' || s[0] == 't'));
          break;
        }
        case KeyKind::Variant:
          if (!v.IsNull()) k->SetValue(v.AsBoolean());
          break;
      }
      return k;
    }
    case ftFloat: {
      auto k = std::make_unique<TxxFloatField>();
      switch (key.kind) {
        case KeyKind::Integer:
        case KeyKind::Float:
          k->SetValue(v.AsDouble());
          break;
        case KeyKind::String:
          k->SetValue(StrToFloatDef(v.AsString(), 0.0));
          break;
        case KeyKind::Variant:
          if (!v.IsNull()) k->SetValue(v.AsDouble());
          break;
      }
      return k;
    }
    case ftDateTime: {
      auto k = std::make_unique<TxxDateTimeField>();
      switch (key.kind) {
        case KeyKind::Float:
          k->SetValue(v.AsDouble());
          break;
        case KeyKind::String: {
          TDateTime dt = 0;
          if (TryStrToDateTime(v.AsString(), dt)) k->SetValue(dt);
          break;
        }
        case KeyKind::Variant:
          if (!v.IsNull()) k->SetValue(v.AsDouble());
          break;
        case KeyKind::Integer:
          break;
      }
      return k;
    }
    default:
      return nullptr;
  }
}

void TtxtDataset::SeekKeys(const std::vector<SeekKey>& keys) {
  std::vector<std::unique_ptr<TxxField>> objects;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i >= indexFields_.size()) return;
    auto k = MakeKey(*indexFields_[i], keys[i]);
    if (!k) return;
    objects.push_back(std::move(k));
  }
  SetRecNo(FindKeyIndex(objects) + 1);
}

void TtxtDataset::SeekNearest(const std::vector<Variant>& keyValues) {
  std::vector<SeekKey> keys;
  for (const Variant& v : keyValues) {
    KeyKind kind = KeyKind::Variant;
    switch (v.Type()) {
      case VarType::Integer:
      case VarType::Int64:
        kind = KeyKind::Integer;
        break;
      case VarType::Double:
        kind = KeyKind::Float;
        break;
      case VarType::String:
        kind = KeyKind::String;
        break;
      default:
        break;
    }
    keys.push_back({kind, v});
  }
  SeekKeys(keys);
}

Variant TtxtDataset::Lookup(const std::string& keyFields, const Variant& keyValues,
                            const std::string& resultFields) {
  CheckActive();
  if (!text::AnsiSameText(keyFields, indexFieldNames_)) SetIndexFieldNames(keyFields);
  std::vector<Variant> values = keyValues.IsArray() ? keyValues.AsArray() : std::vector<Variant>{keyValues};
  std::vector<SeekKey> keys;
  for (const Variant& v : values)
    keys.push_back({v.Type() == VarType::Integer ? KeyKind::Integer : KeyKind::Variant, v});
  // A key beyond the index fields names a field the table lacks: no record
  // can be shown to have it.
  if (keys.size() > indexFields_.size()) return Variant::Null();
  SeekKeys(keys);
  if (IsEmpty() || Eof()) return Variant::Null();
  // Only a record that has these key values answers; the nearest one would
  // show a wrong value in a lookup field.
  const TFileData* rec = ActiveFileData();
  if (!rec) return Variant::Null();
  for (std::size_t i = 0; i < keys.size() && i < indexFields_.size(); ++i) {
    auto k = MakeKey(*indexFields_[i], keys[i]);
    const int pos = indexFields_[i]->FieldNo() - 1;
    if (!k || pos < 0 || pos >= rec->Count()) return Variant::Null();
    const bool same = rec->VisitValue(
        pos, [&](const TxxField& v) { return v.Compare(*k, false) == 0 && v.IsNull() == k->IsNull(); });
    if (!same) return Variant::Null();
  }
  return FieldValues(resultFields);
}

TFileData* TtxtDataset::RecordAt(int index, bool grow) {
  if (index < 0) return nullptr;
  auto& list = Records();
  if (static_cast<std::size_t>(index) >= list.size()) {
    if (!grow) return nullptr;
    while (list.size() <= static_cast<std::size_t>(index))
      list.push_back(std::make_unique<TFileData>(FieldDefs(), std::string_view()));
  }
  return static_cast<TFileData*>(list[static_cast<std::size_t>(index)].get());
}

// ---------------------------------------------------------------- saving and appending

std::string TtxtDataset::TableText() const {
  std::string out;
  WriteTable([&out](std::string_view bytes) { out += bytes; });
  return out;
}

void TtxtDataset::WriteTable(const std::function<void(std::string_view)>& sink) const {
  std::string out;
  const std::string sortName = indexFields_.empty() ? std::string() : indexFields_.front()->FieldName();
  for (const auto& def : const_cast<TtxtDataset*>(this)->FieldDefs()) {
    out += def->Name();
    out += ':';
    out += TypePart(*def);
    out += !sortName.empty() && text::AsciiSameText(def->Name(), sortName) ? "Sort:" : ":";
    out += "\r\n";
  }
  out += "~\r\n";
  // Handed on in pieces of about 256 KiB: a large table is never held twice.
  constexpr std::size_t kChunk = 256 * 1024;
  out.reserve(kChunk + 4096);
  for (const auto& rec : Records()) {
    static_cast<const TFileData&>(*rec).AppendLine(out);
    out += "\r\n";
    if (out.size() >= kChunk) {
      sink(out);
      out.clear();
    }
  }
  if (!out.empty()) sink(out);
}

void TtxtDataset::WriteTableFile() const {
  platform::TAtomicFile file(platform::ResolvePath(FullTableName()));
  WriteTable([&file](std::string_view bytes) { file.Write(bytes); });
  file.Commit();
}

void TtxtDataset::SaveTable() {
  if (State() == dsEdit || State() == dsInsert) Post();
  WriteTableFile();
  changed_ = false;
}

void TtxtDataset::SaveToStream(TStream& stream) {
  if (State() == dsEdit || State() == dsInsert) Post();
  stream.SetSize(0);
  stream.SetPosition(0);
  WriteTable([&stream](std::string_view bytes) {
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  });
}

std::vector<std::string> TtxtDataset::PendingLines() const {
  std::vector<std::string> lines;
  for (const std::string& line : pendingLines_) lines.push_back(line.substr(0, line.size() - 2));
  return lines;
}

void TtxtDataset::WritePendingAppends() {
  if (!pendingLines_.empty()) AppendLines({});
}

void TtxtDataset::AppendRecord(const TFileData& data) {
  AppendLines(data.ToLine() + "\r\n");
  if (!Active()) return;
  for (const auto& rec : Records())
    if (rec.get() == &data) return;
  auto copy = data.Clone();
  const int pos = SortedInsertPosition(*copy);
  Records().insert(Records().begin() + pos, std::move(copy));
  Resync({});
}

void TtxtDataset::AppendLines(const std::string& line) {
  const std::string path = platform::ResolvePath(FullTableName());
  // Lines of earlier failed appends go first, in their order.
  std::string lines;
  for (const std::string& kept : pendingLines_) lines += kept;
  lines += line;
  try {
    const auto header = [this] {
      std::string text = TableText();
      text.resize(text.find("~\r\n") + 3);
      return text;
    };
    std::string bytes;
    const bool exists = platform::FileExists(path);
    if (!exists) {
      // A new file gets its header, so that it is a table and not a stray line.
      if (FieldDefs().Count() == 0) throw EFOpenError(FileOpenMessage(FullTableName()));
      bytes = header();
    }
    bytes += lines;
    platform::TFileHandle file(path, exists ? platform::FileMode::ReadWrite : platform::FileMode::Create);
    const std::int64_t size = file.Seek(0, SEEK_END);
    if (size > 0) {
      // Never glue the record onto a last line that has no line end.
      char last = 0;
      file.ReadAt(size - 1, &last, 1);
      if (last != '\n' && last != '\r') bytes.insert(0, "\r\n");
    } else if (exists && FieldDefs().Count() > 0) {
      // An empty file has no header either: the record would become its
      // first header line and the table could no longer be opened.
      bytes.insert(0, header());
    }
    try {
      file.Write(bytes);
    } catch (...) {
      // A fragment would later read as a bogus record: back to the old end.
      try {
        file.Truncate(size);
      } catch (...) {
        // Shrinking a file held open for writing fails only on an I/O
        // error, which the write's own error (rethrown below) reports; the
        // next append starts on a line of its own, so the fragment stays
        // one unreadable line and the records around it are kept.
      }
      file.Close();
      if (!exists) std::remove(path.c_str());
      throw;
    }
  } catch (...) {
    if (!line.empty()) pendingLines_.push_back(line);
    throw;
  }
  pendingLines_.clear();
}

// ---------------------------------------------------------------- editing

TFileData* TtxtDataset::ActiveFileData() {
  const TDataSetState st = State();
  if (st == dsInsert) {
    // Only the inserted row reads the edit buffer; a grid reads the others too.
    TRecordBuffer buf = GetActiveRecordBuffer();
    if (buf.empty() || GetBookmarkFlag(buf) != bfCurrent) return &editBuffer_;
    const int n = BufferRecNo(buf);
    return n >= 1 && n <= ListCount() ? static_cast<TFileData*>(Records()[static_cast<std::size_t>(n - 1)].get())
                                      : nullptr;
  }
  if (st == dsFilter) {
    const int n = CursorRecNo();
    return n >= 1 && n <= ListCount() ? static_cast<TFileData*>(Records()[static_cast<std::size_t>(n - 1)].get())
                                      : nullptr;
  }
  TRecordBuffer buf = GetActiveRecordBuffer();
  if (buf.empty()) return nullptr;
  const int n = BufferRecNo(buf);
  if (st == dsEdit && n == editRecNo_) return &editBuffer_;
  return n >= 1 && n <= ListCount() ? static_cast<TFileData*>(Records()[static_cast<std::size_t>(n - 1)].get())
                                    : nullptr;
}

void TtxtDataset::InternalInitRecord(TRecordBuffer buffer) {
  TListDataSet::InternalInitRecord(buffer);
  editBuffer_.ClearValues();
}

void TtxtDataset::InternalEdit() {
  const int n = CursorRecNo();
  if (n < 1 || n > ListCount()) return;
  static_cast<TFileData&>(*Records()[static_cast<std::size_t>(n - 1)]).AssignValues(editBuffer_);
  editRecNo_ = n;
}

void TtxtDataset::InternalInsert() {
  CursorPosChanged();
  editRecNo_ = 0;
}

void TtxtDataset::InternalPost() {
  auto& list = Records();
  if (State() == dsEdit) {
    const int n = editRecNo_;
    if (n < 1 || n > ListCount()) return;
    auto& rec = static_cast<TFileData&>(*list[static_cast<std::size_t>(n - 1)]);
    editBuffer_.AssignValues(rec);
    if (!indexFields_.empty()) {
      // Take the record out and put it back at its sorted place; the cursor follows.
      auto owned = std::move(list[static_cast<std::size_t>(n - 1)]);
      list.erase(list.begin() + (n - 1));
      const int pos = SortedInsertPosition(static_cast<const TFileData&>(*owned));
      list.insert(list.begin() + pos, std::move(owned));
      SetCursorRecNo(pos + 1);
    } else {
      SetCursorRecNo(n);
    }
  } else {
    auto copy = editBuffer_.Clone();
    const int pos = indexFields_.empty() ? ListCount() : SortedInsertPosition(*copy);
    list.insert(list.begin() + pos, std::move(copy));
    SetCursorRecNo(pos + 1);
  }
  editRecNo_ = 0;
  changed_ = true;
}

void TtxtDataset::InternalDelete() {
  TListDataSet::InternalDelete();
  changed_ = true;
}

// ---------------------------------------------------------------- field access

bool TtxtDataset::GetFieldData(TField* field, std::span<std::byte> buffer) {
  if (field->FieldKind() != fkData) return ReadCalcField(field, buffer);
  const TFileData* rec = ActiveFileData();
  const int i = field->FieldNo() - 1;
  if (!rec || i < 0 || i >= rec->Count()) return false;
  // Read from the record's line; no value objects are made for reading.
  return rec->VisitValue(i, [&](const TxxField& value) { return ReadFieldValue(field, value, buffer); });
}

bool TtxtDataset::ReadFieldValue(TField* field, const TxxField& value, std::span<std::byte> buffer) {
  if (value.IsNull()) return false;
  if (buffer.empty()) return true;
  switch (field->DataType()) {
    case ftString: {
      const auto* s = dynamic_cast<const TxxStringField*>(&value);
      if (!s) return false;
      const std::string& text = s->GetValue();
      const std::size_t n = std::min(text.size(), buffer.size() - 1);
      std::memcpy(buffer.data(), text.data(), n);
      buffer[n] = std::byte{0};
      return true;
    }
    case ftInteger: {
      const auto* v = dynamic_cast<const TxxIntegerField*>(&value);
      if (!v || buffer.size() < 4) return false;
      const std::int32_t x = v->GetValue();
      std::memcpy(buffer.data(), &x, 4);
      return true;
    }
    case ftBoolean: {
      const auto* v = dynamic_cast<const TxxBooleanField*>(&value);
      if (!v || buffer.size() < 2) return false;
      const std::int16_t x = v->GetValue() ? -1 : 0;
      std::memcpy(buffer.data(), &x, 2);
      return true;
    }
    case ftFloat: {
      const auto* v = dynamic_cast<const TxxFloatField*>(&value);
      if (!v || buffer.size() < 8) return false;
      const double x = v->GetValue();
      std::memcpy(buffer.data(), &x, 8);
      return true;
    }
    case ftDateTime: {
      const auto* v = dynamic_cast<const TxxDateTimeField*>(&value);
      if (!v || buffer.size() < 8) return false;
      const double x = v->GetValue();
      std::memcpy(buffer.data(), &x, 8);
      return true;
    }
    default:
      return true;  // a memo reports only that it has a value
  }
}

void TtxtDataset::SetFieldData(TField* field, std::span<const std::byte> buffer) {
  const TDataSetState st = State();
  switch (st) {
    case dsEdit: case dsInsert: case dsSetKey: case dsCalcFields: case dsFilter: case dsNewValue:
    case dsInternalCalc:
      break;
    default:
      throw EDatabaseError("Datenmenge weder im Editier- noch im Einf\xFCgemodus");
  }
  changed_ = true;
  SetModified(true);
  if (field->FieldKind() != fkData) {
    WriteCalcField(field, buffer);
  } else {
    field->Validate(buffer);
    TFileData* rec = ActiveFileData();
    const int i = field->FieldNo() - 1;
    if (rec && i >= 0 && i < rec->Count()) {
      TxxField& value = rec->Value(i);
      if (buffer.data() == nullptr) {
        value.Clear();
      } else if (auto* s = dynamic_cast<TxxStringField*>(&value)) {
        const auto* p = reinterpret_cast<const char*>(buffer.data());
        s->SetValue(std::string_view(p, strnlen(p, buffer.size())));
      } else if (auto* n = dynamic_cast<TxxIntegerField*>(&value); n && buffer.size() >= 4) {
        std::int32_t x;
        std::memcpy(&x, buffer.data(), 4);
        n->SetValue(x);
      } else if (auto* b = dynamic_cast<TxxBooleanField*>(&value); b && buffer.size() >= 2) {
        std::int16_t x;
        std::memcpy(&x, buffer.data(), 2);
        b->SetValue(x != 0);
      } else if (auto* f = dynamic_cast<TxxFloatField*>(&value); f && buffer.size() >= 8) {
        double x;
        std::memcpy(&x, buffer.data(), 8);
        f->SetValue(x);
      } else if (auto* d = dynamic_cast<TxxDateTimeField*>(&value); d && buffer.size() >= 8) {
        double x;
        std::memcpy(&x, buffer.data(), 8);
        d->SetValue(x);
      }
    }
  }
  if (st != dsCalcFields && st != dsFilter && st != dsNewValue) DataEvent(deFieldChange, field);
}

std::unique_ptr<TStream> TtxtDataset::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  TFileData* rec = ActiveFileData();
  const int i = field->FieldNo() - 1;
  TxxStringField* value = nullptr;
  if (rec && i >= 0 && i < rec->Count()) {
    // Reading leaves the record written from its own bytes.
    value = mode == bmRead ? const_cast<TxxStringField*>(
                                 dynamic_cast<const TxxStringField*>(&std::as_const(*rec).Value(i)))
                           : dynamic_cast<TxxStringField*>(&rec->Value(i));
  }
  if (mode != bmRead) SetModified(true);
  return std::make_unique<TxxBlobStream>(value, mode == bmRead);
}
