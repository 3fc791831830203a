/*
 * Builds a byte-string key from a record's sort fields and orders address-list entries by
 * comparing these keys segment by segment. PrepareSort parses the order text into key parts,
 * BuildSortKey appends one segment per part for the current record, and Sort and FindSortPosition
 * both end in sort_key::CompareKeys, so list order and binary search agree. PrepareSort has to run
 * first, and keys in one list must come from the same parts, because the part count limits the
 * comparison. Writer and comparer share the segment layout, so a new segment type needs a change
 * in both.
 */
#include "database/dataset/g_item_adr_list_sorter.h"

#include <cmath>
#include <cstring>

#include "database/dataset/g_data_set.h"
#include "database/table/field_types.h"
#include "database/table/item_class.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/text.h"

namespace {

// The object-identifier field type's own order over the 8 stored bytes, so
// that keys order identifiers as the identifier index does.
int CompareObjectIDs(const std::uint8_t* a, const std::uint8_t* b) {
  // Both lengths are fixed at 8, so the caller must have checked that 8 bytes remain at each
  // pointer, as CompareKeys does.
  static const TGdfObjectIDField comparer;
  return comparer.CompareData(a, 8, b, 8);
}

// Reduces a result to -1, 0 or 1, so that negating it for a descending segment cannot overflow, as
// it would for the smallest int.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// NaN equals NaN and sorts after every number: the keys stay a total order,
// which sorting and the binary search of a re-sorted entry rely on.
int CompareDoubles(double a, double b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  // (NaN, 3.0) gives 1, (3.0, NaN) gives -1 and (NaN, NaN) gives 0. Without this branch both tests
  // below would fail for NaN, and it would count as equal to every number.
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The data-set field class that shows an object identifier.
bool IsObjectIDField(const TField* field) { return component::DynamicCast<TGObjectIDField>(field) != nullptr; }

// The referenced record's field an object-identifier field shows ("" for the identifier itself).
std::string DisplayFieldOf(const TField* field) {
  const auto* id = component::DynamicCast<TGObjectIDField>(field);
  return id ? id->DisplayField() : std::string();
}

// The size of T sets the width of the segment. CompareKeys reads back exactly 4 or 8 bytes by type
// byte, so the value passed must have that width.
template <class T>
void Append(std::string& key, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // little-endian on every target we build for
  key.append(bytes, sizeof(T));
}

// The mode doubles as the segment's type byte: kOrdinal and kLocale have the same values, 1 and 2,
// as kTextOrdinal and kTextLocale.
void AppendText(std::string& key, std::uint8_t mode, const std::string& text) {
  key.push_back(static_cast<char>(mode));
  // A text ends at its first zero byte, as the zero-terminated segment does.
  key.append(text.c_str());
  key.push_back('\0');
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // The test includes pos == size, so a trailing dot yields an empty last part: "A.B" gives A and
  // B, "A." gives A and "". An empty path gives one empty part, so the result is never empty.
  while (pos <= path.size()) {
    const std::size_t end = std::min(path.find('.', pos), path.size());
    parts.emplace_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

}  // namespace

// ---------------------------------------------------------------- keys

int sort_key::CompareKeys(std::string_view a, std::string_view b, int segments) {
  // Each key has its own offset, because texts of different length make equal segments start at
  // different places.
  std::size_t ia = 0, ib = 0;
  const auto* pa = reinterpret_cast<const std::uint8_t*>(a.data());
  const auto* pb = reinterpret_cast<const std::uint8_t*>(b.data());
  // Without a segment count the closing byte 0 is read as one more null segment. Two complete keys
  // with equal segments then match there, and the end test answers 0 in the next round.
  for (int seg = 0; segments <= 0 || seg < segments; ++seg) {
    bool descending = false;
    if (ia < a.size() && pa[ia] == kDescending) {
      ++ia;
      descending = true;
    }
    if (ib < b.size() && pb[ib] == kDescending) {
      ++ib;
      descending = true;
    }
    if (ia >= a.size() || ib >= b.size()) {
      // A key that ends early (a shorter key) sorts first.
      if (ia >= a.size() && ib >= b.size()) return 0;
      const int r = ia >= a.size() ? -1 : 1;
      return descending ? -r : r;
    }
    const std::uint8_t ta = pa[ia++], tb = pb[ib++];
    // Different types order by type number, so null (0) comes before every value: null against an
    // integer (3) gives -3, or 3 in a descending segment, which puts nulls last.
    if (ta != tb) {
      const int r = static_cast<int>(ta) - static_cast<int>(tb);
      return descending ? -r : r;
    }
    int r = 0;
    switch (ta) {
      case kNull:
        break;  // equal nulls: the next segment decides
      case kTextOrdinal:
      case kTextLocale: {
        // A text without a closing zero byte runs to the end of its key. Otherwise the offset
        // moves past that byte to the next segment.
        const std::size_t ea = a.find('\0', ia), eb = b.find('\0', ib);
        const std::string_view sa = a.substr(ia, ea == std::string_view::npos ? std::string_view::npos : ea - ia);
        const std::string_view sb = b.substr(ib, eb == std::string_view::npos ? std::string_view::npos : eb - ib);
        r = ta == kTextOrdinal ? Sign(sa.compare(sb)) : Sign(text::AnsiCompareStr(sa, sb));
        ia = ea == std::string_view::npos ? a.size() : ea + 1;
        ib = eb == std::string_view::npos ? b.size() : eb + 1;
        break;
      }
      case kInteger: {
        if (ia + 4 > a.size() || ib + 4 > b.size()) return 0;  // cut off: no further order
        std::int32_t va, vb;
        // Copied byte by byte instead of read through a cast pointer, since a segment after a text
        // can start at any offset.
        std::memcpy(&va, pa + ia, 4);
        std::memcpy(&vb, pb + ib, 4);
        r = va < vb ? -1 : (va > vb ? 1 : 0);
        ia += 4;
        ib += 4;
        break;
      }
      case kDouble: {
        if (ia + 8 > a.size() || ib + 8 > b.size()) return 0;
        double va, vb;
        std::memcpy(&va, pa + ia, 8);
        std::memcpy(&vb, pb + ib, 8);
        r = CompareDoubles(va, vb);
        ia += 8;
        ib += 8;
        break;
      }
      case kObjectID: {
        if (ia + 8 > a.size() || ib + 8 > b.size()) return 0;
        r = Sign(CompareObjectIDs(pa + ia, pb + ib));
        ia += 8;
        ib += 8;
        break;
      }
      default:
        return 0;  // not a segment: no further order
    }
    if (descending) r = -r;
    if (r != 0) return r;
  }
  return 0;
}

// ---------------------------------------------------------------- TLinkField

TLinkField::TLinkField(TField* field, bool descending, TGdfItemClass* structure)
    : Descending(descending), RawObjectID(IsObjectIDField(field) && DisplayFieldOf(field).empty()),
      DataSetField(field) {
  // Without a structure this answers nullptr, which leaves Direct false in every branch below, so
  // values come from the data set's field.
  auto storedByName = [structure](std::string_view name) -> TGdfField* {
    return structure ? structure->FieldByName(name) : nullptr;
  };
  switch (field->FieldKind()) {
    case fkLookup: {
      // A lookup over an object-identifier key reads the result field in
      // the referenced record; any other lookup goes through the data set.
      TGdfField* key = storedByName(field->KeyFields());
      if (!key) break;  // not a stored key: everything stays off
      Path = field->LookupResultField();
      StoredField = key;
      // Only an identifier key can be followed into another record. For a key of another type
      // StoredField is set but Direct stays false, and BuildKeySegment reads DataSetField.
      Direct = dynamic_cast<TGdfObjectIDField*>(key) != nullptr;
      ViaReference = Direct;
      break;
    }
    case fkInternalCalc: {
      const std::string& name = field->FieldName();
      // The part before the first dot names the stored reference, the rest is the path behind it:
      // "A.B" gives A with Path "B", while "A.B.C" gives A with Path "B.C" and PathParts B and C.
      // A name without a dot leaves everything off.
      const std::size_t dot = name.find('.');
      if (dot == std::string::npos) break;
      Path = name.substr(dot + 1);
      StoredField = storedByName(std::string_view(name).substr(0, dot));
      Direct = dynamic_cast<TGdfObjectIDField*>(StoredField) != nullptr;
      ViaReference = Direct;
      MultiLevel = Direct && Path.find('.') != std::string::npos;
      if (MultiLevel) PathParts = SplitPath(Path);
      break;
    }
    case fkData: {
      StoredField = storedByName(field->FieldName());
      const std::string display = DisplayFieldOf(field);
      if (!display.empty()) {
        Path = display;
        Direct = dynamic_cast<TGdfObjectIDField*>(StoredField) != nullptr;
        ViaReference = Direct;
      } else {
        // A field the structure lacks has no stored value to read.
        Direct = StoredField != nullptr;
      }
      break;
    }
    default:
      break;  // calculated and other fields: through the data set
  }
}

// Any step that fails (no callback, no class, an unknown field, or an inner path part that is no
// identifier field) ends in nullptr, which BuildKeySegment writes as a null segment.
TGdfField* TLinkField::ResolveField(const TReferencedClassFunc& referencedClass) const {
  if (!ViaReference) return StoredField;
  auto* reference = dynamic_cast<TGdfObjectIDField*>(StoredField);
  if (!reference || !referencedClass) return nullptr;
  TGdfItemClass* cls = referencedClass(reference);
  if (!cls) return nullptr;
  if (!MultiLevel) return cls->FieldByName(Path);
  const std::vector<std::string>& parts = PathParts;
  // For parts B and C, the first class supplies B, which must be an identifier field. Its
  // referenced class then supplies C, returned because it is the last part.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    TGdfField* f = cls->FieldByName(parts[i]);
    if (!f) return nullptr;
    if (i + 1 == parts.size()) return f;
    auto* next = dynamic_cast<TGdfObjectIDField*>(f);
    if (!next) return nullptr;
    cls = referencedClass(next);
    if (!cls) return nullptr;
  }
  return nullptr;
}

// ---------------------------------------------------------------- TGItemAdrListSorter

TGItemAdrListSorter::TGItemAdrListSorter() = default;
TGItemAdrListSorter::~TGItemAdrListSorter() = default;

// Both lists hold plain pointers to the data set's fields, so they are dropped together; the
// fields themselves are not freed here.
void TGItemAdrListSorter::ClearSortFields() {
  keyParts_.clear();
  sortFields_.clear();
}

// The key parts are set up even when the answer is false. The direct_ flag is worked out just for
// a true answer and otherwise stays true.
bool TGItemAdrListSorter::PrepareSort(const TaItemAdrList* list, TDataSet* table, TGdfItemClass* structure,
                                      bool always, const std::string& order) {
  ClearSortFields();
  const std::size_t bar = order.find('|');
  const std::string fieldPart = order.substr(0, bar);
  // The semicolons around the list make names match as a whole: "NAME;ID|ID" gives ";ID;", which a
  // field D does not match. Upper case on both sides makes letter case irrelevant.
  const std::string descending =
      ";" + text::AnsiUpper(bar == std::string::npos ? std::string_view() : std::string_view(order).substr(bar + 1)) + ";";
  sortFields_ = table->GetFieldList(fieldPart);

  bool result = (always || list) && !sortFields_.empty();
  direct_ = true;
  for (TField* f : sortFields_) {
    const bool desc = descending.find(";" + text::AnsiUpper(f->FieldName()) + ";") != std::string::npos;
    keyParts_.push_back(std::make_unique<TLinkField>(f, desc, structure));
  }
  if (!result)
    for (TField* f : sortFields_)
      if (f->FieldKind() != fkData || IsObjectIDField(f)) result = true;
  // A single part that needs the data set makes the whole sorter indirect.
  if (result)
    for (const auto& part : keyParts_) direct_ = direct_ && part->Direct;
  return result;
}

// The type byte follows the value, not the field: one part can write kNull for one record and
// kInteger for the next, and CompareKeys orders such a pair by type.
void TGItemAdrListSorter::BuildKeySegment(const TLinkField& part, std::string& key) const {
  if (part.Descending) key.push_back(static_cast<char>(sort_key::kDescending));
  const auto mode = static_cast<std::uint8_t>(stringCompareMode_);
  if (part.Direct) {
    TGdfField* f = part.ResolveField(ReferencedClass);
    if (!f || f->IsNull()) {
      key.push_back(static_cast<char>(sort_key::kNull));
    } else if (auto* i = dynamic_cast<TGdfIntegerField*>(f)) {
      key.push_back(static_cast<char>(sort_key::kInteger));
      Append(key, i->GetValue());
    } else if (auto* d = dynamic_cast<TGdfFloatField*>(f)) {
      key.push_back(static_cast<char>(sort_key::kDouble));
      Append(key, d->GetValue());
    } else if (auto* o = dynamic_cast<TGdfObjectIDField*>(f)) {
      key.push_back(static_cast<char>(sort_key::kObjectID));
      Append(key, o->GetValue());
    } else {
      AppendText(key, mode, f->GetAsString());
    }
    return;
  }
  TField* f = part.DataSetField;
  if (!f || f->IsNull()) {
    key.push_back(static_cast<char>(sort_key::kNull));
    return;
  }
  switch (f->DataType()) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
      key.push_back(static_cast<char>(sort_key::kInteger));
      Append(key, static_cast<std::int32_t>(f->AsInteger()));
      break;
    case ftLargeint:  // wider than the integer segment: ordered as a double
    case ftFloat: case ftCurrency: case ftBCD:
      key.push_back(static_cast<char>(sort_key::kDouble));
      Append(key, f->AsFloat());
      break;
    case ftDate: case ftTime: case ftDateTime:
      key.push_back(static_cast<char>(sort_key::kDouble));
      Append(key, static_cast<double>(f->AsDateTime()));
      break;
    case ftReference:
      // A raw identifier sorts by its value, while one shown through a display field sorts by the
      // text it shows.
      if (part.RawObjectID) {
        key.push_back(static_cast<char>(sort_key::kObjectID));
        Append(key, f->AsLargeInt());
      } else {
        AppendText(key, mode, f->Text());
      }
      break;
    default:
      AppendText(key, mode, f->Text());
      break;
  }
}

void TGItemAdrListSorter::BuildSortKey(std::string& key) const {
  key.clear();
  for (const auto& part : keyParts_) BuildKeySegment(*part, key);
  // Written even without key parts, so a built key is never empty.
  key.push_back('\0');
}

int TGItemAdrListSorter::CompareSortKeys(const TItemAdrRec& a, const TItemAdrRec& b, void* userData) {
  // A missing link text counts as an empty key. It sorts before a key whose first segment ascends,
  // but after one whose first segment descends, since a marker in either key reverses the result.
  const std::string_view ka = a.Text ? std::string_view(*a.Text) : std::string_view();
  const std::string_view kb = b.Text ? std::string_view(*b.Text) : std::string_view();
  const auto* sorter = static_cast<const TGItemAdrListSorter*>(userData);
  return sort_key::CompareKeys(ka, kb, sorter ? sorter->KeyPartCount() : 0);
}

// The entries must already carry keys built with the current parts; nothing is built here.
void TGItemAdrListSorter::Sort(TaItemAdrList& list) { list.SortBy(&CompareSortKeys, this); }

int TGItemAdrListSorter::FindSortPosition(const TaItemAdrList& list, const std::string& key) const {
  int lo = 0, hi = list.Count();
  std::string entry;
  // For keys 10, 20, 20, 30 and a search for 20, mid is 2, then 1, then 0, and the answer is 1: an
  // equal entry lowers hi, so the search ends on the first of several equals. A key above all
  // entries gives Count().
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    list.GetLinkText(mid, entry);
    if (CompareKeys(entry, key) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}
