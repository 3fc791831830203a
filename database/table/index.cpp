/*
 * Maintains a B-tree of packed key entries over the records of a table and offers moving, seeking
 * and range limits in key order. Loading reads the key definition into an ordered field list;
 * binding then links each entry value to a table field and hooks the table's post and delete
 * events. From there keys are built from field values, and one comparison routine serves searches,
 * page separators and ranges. Cursor moves set the index position first and then push the record
 * address it refers to into the table. Entries can also be edited directly through the index's own
 * provider, where the list states 1, 2 and 3 stand for browsing, editing and inserting.
 */
#include "database/table/index.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "database/expression/expression_node.h"
#include "database/schema/storage.h"
#include "database/store/byte_order.h"
#include "database/store/gdf_exception.h"
#include "database/store/packed_record.h"
#include "database/table/field_types.h"
#include "database/table/index_filter.h"
#include "database/table/table.h"
#include "platform/component/class_builder.h"
#include "platform/exception.h"
#include "platform/text.h"

using namespace database;

namespace {
const GdfItem* AsEntry(const std::string& s) { return reinterpret_cast<const GdfItem*>(s.data()); }

// An entry's packed values, read once for several fields.
struct TEntryValues {
  // Points into the entry itself, so the entry must stay in place while this object or a value
  // read from it is in use.
  const std::uint8_t* Record = nullptr;
  std::size_t Avail = 0;
  int Count = 0;
  explicit TEntryValues(const GdfItem* entry) {
    const int len = ItemLength(entry);
    // An entry no longer than its head has no packed part: Record stays null and every lookup
    // reports a missing value.
    if (len > kEntryKey) {
      Record = entry + kEntryKey;
      Avail = static_cast<std::size_t>(len - kEntryKey);
    }
    Count = len >= kEntryKey + 2 ? GetU16(entry + kEntryKey) : 0;
  }
  // Value index; false when absent, empty or outside the entry.
  bool Value(int index, const std::uint8_t*& p, int& n) const {
    // A value of length zero counts as missing, so callers need no separate test for an empty one.
    return Record && CheckedPackedField(Record, Avail, index, p, n) && n > 0;
  }
};

bool EntryValue(const GdfItem* entry, int index, const std::uint8_t*& p, int& n) {
  return TEntryValues(entry).Value(index, p, n);
}

int EntryValueCount(const GdfItem* entry) { return TEntryValues(entry).Count; }

enum TValueKind : std::uint8_t { vkField, vkText, vkBytes };

TValueKind ValueKind(const TGdfField* field) {
  // The exact type is tested, not the inheritance: a class derived from TGdfCharField falls to
  // vkField and keeps its own CompareData. The pointer must not be null, since typeid on a
  // dereferenced null pointer throws.
  const std::type_info& type = typeid(*field);
  if (type == typeid(TGdfCharField)) return vkText;
  if (type == typeid(TGdfShortReferenceField)) return vkBytes;
  return vkField;
}

// One value of two entries in the field's order, before its direction: a
// missing value sorts first.
int CompareValueBytes(const TGdfField* field, TValueKind kind, bool ha, const std::uint8_t* pa, int na, bool hb,
                      const std::uint8_t* pb, int nb) {
  // Two missing values are equal; with one missing, the side that has a value is the greater.
  if (!ha || !hb) return ha == hb ? 0 : (ha ? 1 : -1);
  switch (kind) {
    case vkText:
      return CompareStoredText(pa, na, pb, nb);
    case vkBytes:
      return CompareStoredBytes(pa, na, pb, nb);
    default:
      return field->CompareData(pa, na, pb, nb);
  }
}

int CompareValues(const TGdfField* field, TValueKind kind, int v, const TEntryValues& a, const TEntryValues& b) {
  const std::uint8_t *pa = nullptr, *pb = nullptr;
  int na = 0, nb = 0;
  const bool ha = a.Value(v, pa, na), hb = b.Value(v, pb, nb);
  return CompareValueBytes(field, kind, ha, pa, na, hb, pb, nb);
}

// The right side of a key comparison read through its entry.
struct TEntryKey {
  // A reference, so the TEntryValues object must outlive this one; KeyCompare keeps it in a named
  // local for that reason.
  const TEntryValues& Values;
  int Count() const { return Values.Count; }
  // Looks the value up by its field index and ignores the key position; TProbeKey does the
  // reverse, and CompareWithKey passes both so that either type fits.
  bool KeyValue(std::size_t, int field, const std::uint8_t*& p, int& n) const { return Values.Value(field, p, n); }
};
}  // namespace

// The right side of a key comparison taken apart once: its value count and
// its values in key order.
struct TGdfIndex::TProbeKey {
  struct TValue {
    const std::uint8_t* Data = nullptr;
    int Length = 0;
    bool Has = false;
  };
  int ValueCount = 0;
  // One element per key field, indexed by position in the key order and not by field index. The
  // data pointers refer to the bytes of the probed key.
  std::vector<TValue> Values;
  // The first key field compared inline (a text or plain bytes, with the
  // key holding a value for it): its entry field, kind and direction.
  bool FirstInline = false;
  int FirstField = 0;
  TValueKind FirstKind = vkField;
  bool FirstAscending = true;
  int Count() const { return ValueCount; }
  bool KeyValue(std::size_t i, int, const std::uint8_t*& p, int& n) const {
    const TValue& v = Values[i];
    p = v.Data;
    n = v.Length;
    return v.Has;
  }
};

template <class TKey>
int TGdfIndex::CompareWithKey(const GdfItem* a, const TKey& b) const {
  const TEntryValues va(a);
  const int ca = va.Count, cb = b.Count();
  const int keys = static_cast<int>(keyOrder_.size());
  // A key may hold fewer values than there are key fields, so the loop stops at the shorter side.
  // That is how a prefix ties with every entry it begins.
  const int n = std::min({ca, cb, keys});
  // With no value on one side there is nothing to order by, so the comparison aborts and does not
  // report a tie.
  if (n <= 0) throw EAbort("");
  for (int i = 0; i < n; ++i) {
    const TGdfField* f = keyOrder_[static_cast<std::size_t>(i)];
    const int field = f->FieldIndex();
    const std::uint8_t *pa = nullptr, *pb = nullptr;
    int na = 0, nb = 0;
    const bool ha = va.Value(field, pa, na);
    const bool hb = b.KeyValue(static_cast<std::size_t>(i), field, pb, nb);
    const int r = CompareValueBytes(f, static_cast<TValueKind>(keyKinds_[static_cast<std::size_t>(i)]), ha, pa, na,
                                    hb, pb, nb);
    // The direction matters only where the keys differ.
    if (r != 0) return (r > 0) == f->Hdr()->ixAscending() ? i + 1 : -(i + 1);
  }
  // Equal on every compared value: with PartialKeyTail a key that stops
  // before the last key field sorts before the keys it is a prefix of.
  if (keyStructure_ && keyStructure_->PartialKeyTail && n < keys && ca != cb) return ca < cb ? -(n + 1) : n + 1;
  return 0;
}

// Turns an evaluated expression value into the bytes a key stores. An empty result means that
// there is no key value, and SetFilterKey ends the key there.
std::string KeyValueBytes(const NodeValue& v) {
  std::string out;
  const auto putDouble = [&out](double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    out.resize(8);
    PutU64(out.data(), bits);
  };
  switch (v.Kind) {
    case nkInteger:
      out.resize(4);
      PutU32(out.data(), static_cast<std::uint32_t>(v.I));
      break;
    case nkBoolean:
      out.assign(1, v.B ? '\1' : '\0');
      break;
    case nkChar:
      out.assign(1, v.C);
      break;
    case nkExtended:
      putDouble(static_cast<double>(v.X));
      break;
    case nkDouble:
      putDouble(v.D);
      break;
    case nkCurrency:
      // The currency value is an integer scaled by 10000: 12500 becomes 1.25 and is stored as a
      // double.
      putDouble(static_cast<double>(v.I64) / 10000.0);
      break;
    case nkString:
      if (!v.S.empty()) {
        out = v.S;
        // The terminating zero is part of the stored text, so a three-letter string gives four
        // bytes; an empty string gives none.
        out.push_back('\0');
      }
      break;
    case nkObject:
      if (const auto* f = static_cast<const TGdfField*>(v.P)) {
        const std::uint8_t* p;
        int n;
        if (f->GetData(p, n) && n > 0) out.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
      }
      break;
    case nkObjectID:
      // An object id of zero yields no bytes and so counts as a missing value.
      if (v.I64 != 0) {
        out.resize(8);
        PutU64(out.data(), static_cast<std::uint64_t>(v.I64));
      }
      break;
    case nkItemAddress:
      out.resize(6);
      PutU32(out.data(), v.Adr.Page);
      PutU16(out.data() + 4, v.Adr.Slot);
      break;
    default:
      break;
  }
  return out;
}

// Clears PartialKeyTail of the key structure for the scope: the key used
// is a prefix.
class TGdfIndex::TPrefixScope {
public:
  explicit TPrefixScope(TGdfIndexObject* keys) : keys_(keys), saved_(keys && keys->PartialKeyTail) {
    if (keys_) keys_->PartialKeyTail = false;
  }
  ~TPrefixScope() {
    if (keys_) keys_->PartialKeyTail = saved_;
  }
  TPrefixScope(const TPrefixScope&) = delete;
  TPrefixScope& operator=(const TPrefixScope&) = delete;

private:
  TGdfIndexObject* keys_;
  bool saved_;
};

TGdfIndex::TGdfIndex(TGdfPersistentObject* classObject) : TGdfBtreeList(classObject) {
  if (classObject) {
    // The provider is created only for an index with a class object; the other methods therefore
    // test provider_ before they use it.
    ownProvider_ = std::make_unique<TGdfItemProvider>(this, 0, kEntryKey);
    SetProvider(ownProvider_.get());
  }
}

TGdfIndex::~TGdfIndex() { Unbind(); }

void TGdfIndex::Loaded() {
  TGdfBtreeList::Loaded();
  // Without the key definition nothing can be ordered: the item class is cleared, the list state
  // stays 0, and Insert and Edit refuse to start.
  keyStructure_ = dynamic_cast<TGdfIndexObject*>(ChildByName("IDX$Order"));
  keyOrder_.clear();
  structure_ = nullptr;
  if (!keyStructure_) {
    SetItemClass(nullptr);
    ListState = 0;
    return;
  }
  auto* sub = dynamic_cast<TGdfItemClass*>(keyStructure_->ChildByName("IDX$Structure"));
  // If there is no separate entry structure, the key fields themselves describe the entry.
  structure_ = sub ? sub : keyStructure_;
  keyKinds_.clear();
  for (int i = 0; i < keyStructure_->FieldCount(); ++i)
    if (TGdfField* f = keyStructure_->Field(i)) {
      keyOrder_.push_back(f);
      // keyKinds_ runs parallel to keyOrder_: both grow together, and null fields are skipped in
      // both, so one position serves the two.
      keyKinds_.push_back(ValueKind(f));
    }
  keyStructure_->SetKeyOrder(keyOrder_);
  SetItemClass(structure_);
  if (provider_) {
    keyStructure_->BindProvider(provider_);
    provider_->ItemClass = structure_;
  }
  // The callbacks capture this index and read keyOrder_ and structure_, so they are installed once
  // both are complete.
  SetProbedCompare([this](const GdfItem* a, const GdfItem* b) { return KeyCompare(a, b); });
  OnSeparator = [this](const GdfItem* last, const GdfItem* first, std::string& out) {
    return KeySeparator(last, first, out);
  };
  OnCompareSeparator = [this](const GdfItem* separator, const GdfItem* key) { return SeparatorCompare(separator, key); };
  ListState = 1;
}

void TGdfIndex::Unload() {
  OnSeparator = nullptr;
  OnCompareSeparator = nullptr;
  // The provider has to be detached while keyStructure_ is still set; the pointers are cleared
  // further down.
  if (keyStructure_ && provider_) keyStructure_->BindProvider(nullptr);
  Unbind();
  keyStructure_ = nullptr;
  structure_ = nullptr;
  keyOrder_.clear();
  keyKinds_.clear();
  TGdfBtreeList::Unload();
}

// Compares on one field alone. Unlike KeyCompare, the result is the raw comparison with the
// field's direction applied and holds no key position.
int TGdfIndex::CompareOnField(const TGdfField* field, const GdfItem* a, const GdfItem* b) {
  const int r = CompareValues(field, ValueKind(field), field->FieldIndex(), TEntryValues(a), TEntryValues(b));
  return field->Hdr()->ixAscending() ? r : -r;
}

int TGdfIndex::KeyCompare(const GdfItem* a, const GdfItem* b) const {
  const TEntryValues vb(b);
  return CompareWithKey(a, TEntryKey{vb});
}

int TGdfIndex::SeparatorCompare(const GdfItem* separator, const GdfItem* key) const {
  return SeparatorTie(KeyCompare(separator, key), separator, key);
}

// Breaks a tie between a separator and a key. With two fields in the structure, a separator cut to
// one value and a key holding two, the tie becomes -1: the separator sorts lower and the search
// goes right. A complete separator keeps its 0.
int TGdfIndex::SeparatorTie(int c, const GdfItem* separator, const GdfItem* key) const {
  if (c != 0 || !structure_) return c;
  // A separator with fewer values than an entry was cut behind the value in
  // which the leaves it divides differ, and that value lies above the left
  // leaf's: a key that has every value of it belongs to its right.
  const int values = EntryValueCount(separator);
  return values < structure_->FieldCount() && values <= EntryValueCount(key) ? -1 : 0;
}

// Takes the search key apart once so that the many calls of Probe need not unpack it again. The
// stored values point into key, which must stay alive and unchanged until the last Probe for it.
// Returns false when no key order is loaded.
bool TGdfIndex::PrepareProbe(const GdfItem* key) const {
  if (!keyStructure_ || keyOrder_.empty()) return false;
  // The probe object is kept between searches and refilled here, so two searches on the same index
  // cannot interleave their probes.
  if (!probeKey_) probeKey_ = std::make_unique<TProbeKey>();
  const TEntryValues vk(key);
  probeKey_->ValueCount = vk.Count;
  probeKey_->Values.resize(keyOrder_.size());
  for (std::size_t i = 0; i < keyOrder_.size(); ++i) {
    TProbeKey::TValue& v = probeKey_->Values[i];
    v.Has = vk.Value(keyOrder_[i]->FieldIndex(), v.Data, v.Length);
  }
  const TGdfField* first = keyOrder_.front();
  probeKey_->FirstKind = static_cast<TValueKind>(keyKinds_.front());
  probeKey_->FirstInline = vk.Count > 0 && probeKey_->FirstKind != vkField;
  probeKey_->FirstField = first->FieldIndex();
  probeKey_->FirstAscending = first->Hdr()->ixAscending();
  return true;
}

// PrepareProbe must have succeeded for the same key before. The short path returns a bare 1 or -1
// and the full one a key position, so callers may rely on the sign alone.
int TGdfIndex::Probe(const GdfItem* entry, const GdfItem* key, bool inner) const {
  const TProbeKey& k = *probeKey_;
  // Most probes are decided on the first key field: that one is compared
  // here, as CompareWithKey would, and only a tie goes the whole way.
  if (k.FirstInline) {
    const TEntryValues va(entry);
    // An entry without values is left to CompareWithKey, which aborts on it.
    if (va.Count > 0) {
      const std::uint8_t* pa = nullptr;
      int na = 0;
      const bool ha = va.Value(k.FirstField, pa, na);
      const TProbeKey::TValue& kv = k.Values.front();
      const int r = CompareValueBytes(keyOrder_.front(), k.FirstKind, ha, pa, na, kv.Has, kv.Data, kv.Length);
      if (r != 0) return (r > 0) == k.FirstAscending ? 1 : -1;
    }
  }
  const int c = CompareWithKey(entry, k);
  // For inner pages the entry is a separator, and a tie needs the same decision as in
  // SeparatorCompare.
  return inner ? SeparatorTie(c, entry, key) : c;
}

int TGdfIndex::ComparePrefix(const GdfItem* a, const GdfItem* b) const {
  TPrefixScope prefix(keyStructure_);
  return KeyCompare(a, b);
}

// Builds a short entry that divides two neighbouring leaves: greater than the last left entry and
// not above the first right one. It keeps the right entry's values up to the first differing key
// field and drops the rest. Returns false when no shorter entry can be made.
bool TGdfIndex::KeySeparator(const GdfItem* lastLeft, const GdfItem* firstRight, std::string& separator) const {
  if (!keyStructure_ || keyOrder_.empty()) return false;
  const int c = KeyCompare(lastLeft, firstRight);
  // The left entry must not sort above the right one; going on would place a separator that sends
  // searches to the wrong leaf.
  if (c > 0) throw EGdfException("Index out of order", kCodeOrdinary);
  const std::vector<int>& positions = keyStructure_->KeyPositions();
  // Tells whether entry position j belongs to a key field; KeyPositions holds -1 for the others.
  auto isKey = [&](int j) {
    return j >= 0 && static_cast<std::size_t>(j) < positions.size() && positions[static_cast<std::size_t>(j)] >= 0;
  };
  int m;
  int v = -1;
  std::string shortened;
  if (c < 0) {
    // Undoes the encoding of CompareWithKey: -1 gives key position 0, -3 gives position 2.
    const int p = -c - 1;
    TGdfField* f = keyOrder_[static_cast<std::size_t>(p)];
    v = f->FieldIndex();
    if (v >= keyStructure_->FieldCount()) return false;
    const std::uint8_t *pl = nullptr, *pr = nullptr;
    int nl = 0, nr = 0;
    const bool hl = EntryValue(lastLeft, v, pl, nl);
    const bool hr = EntryValue(firstRight, v, pr, nr);
    // In a descending field the right value may be the missing one, since a missing value sorts
    // first before the direction is applied. It is then carried as an empty value.
    if (!hr) nr = 0;
    // Shortening is tried for ascending fields with a value on both sides; otherwise the right
    // entry's value is taken whole.
    if (f->Hdr()->ixAscending() && hl && hr)
      shortened = f->MakeSeparator(pl, nl, pr, nr);
    else
      shortened.assign(reinterpret_cast<const char*>(pr), static_cast<std::size_t>(nr));
    const bool lastPosition = p == static_cast<int>(keyOrder_.size()) - 1;
    // If the value did not get shorter and the last key field is the one that differs, cutting
    // behind it would gain nothing in the key.
    if (static_cast<int>(shortened.size()) >= nr && !keyStructure_->Reordered && lastPosition) return false;
    m = v;
    if (keyStructure_->Reordered)
      for (int i = 0; i <= p; ++i) m = std::max(m, keyOrder_[static_cast<std::size_t>(i)]->FieldIndex());
  } else {
    // The entries tie on the whole key, so the separator keeps the right entry's values up to the
    // first key field. If that field is at position 0, no separator is made.
    m = keyOrder_.front()->FieldIndex();
    if (m < 1) return false;
  }
  std::vector<std::string> values(static_cast<std::size_t>(m + 1));
  for (int j = 0; j <= m; ++j) {
    // Values outside the key take no part in comparisons and stay empty, which keeps the separator
    // short but holds the later values at their positions.
    if (!isKey(j)) continue;
    if (j == v) {
      values[static_cast<std::size_t>(j)] = shortened;
    } else {
      const std::uint8_t* p;
      int n;
      if (EntryValue(firstRight, j, p, n)) values[static_cast<std::size_t>(j)].assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    }
  }
  std::vector<std::pair<const std::uint8_t*, int>> parts;
  // The parts point into the strings of values, which therefore must not change until MakeKey has
  // copied them.
  for (const std::string& value : values)
    parts.emplace_back(reinterpret_cast<const std::uint8_t*>(value.data()), static_cast<int>(value.size()));
  separator = MakeKey(parts);
  // The separator keeps the right entry's head (its child page).
  std::memcpy(separator.data() + kEntryChild, firstRight + kEntryChild, kEntryKey - kEntryChild);
  return separator.size() < ItemLength(firstRight);
}

// Lists the key fields with commas, leaving out record references. With descending set, the text
// describes the reverse walk: an ascending field gets DESC and a descending one does not.
void TGdfIndex::KeyText(bool descending, std::string& text) {
  text.clear();
  for (TGdfField* f : keyOrder_) {
    if (refIndex_ >= 0 && f->FieldIndex() == refIndex_) continue;
    if (dynamic_cast<TGdfShortReferenceField*>(f) && text::AsciiSameText(f->ObjectName().substr(0, 4), "REF$"))
      continue;
    if (!text.empty()) text += ",";
    const bool desc = f->Hdr()->ixAscending() == descending;
    if (desc) text += "DESC ";
    text += f->ObjectName();
  }
}

// Splits a direction word off a key: "DESC Name" gives "Name" with ascending false. A word with
// nothing behind it, or a key without one, is returned unchanged and untrimmed with ascending
// true.
std::string TGdfIndex::CutKeyDirection(std::string_view key, bool& ascending) {
  ascending = true;
  if (key.size() > 4 && text::AsciiSameText(key.substr(0, 4), "ASC ")) return text::Trim(key.substr(4));
  if (key.size() > 5 && text::AsciiSameText(key.substr(0, 5), "DESC ")) {
    ascending = false;
    return text::Trim(key.substr(5));
  }
  return std::string(key);
}

bool TGdfIndex::Bind(TGdfTable* table, TGdfItemClass* coveredClass) {
  // An earlier binding is dropped first, so a call that returns false leaves the index unbound.
  // The links are collected in a local and taken over once every field has passed.
  Unbind();
  if (!structure_ || !coveredClass || !table) return false;
  // Indexed by the field's position in the entry; a null link marks a position that no table field
  // fills.
  std::vector<TGdfField*> linked(static_cast<std::size_t>(structure_->FieldCount()), nullptr);
  int ref = -1;
  for (int i = 0; i < structure_->FieldCount(); ++i) {
    TGdfField* f = structure_->Field(i);
    if (!f) continue;
    if (TGdfField* tf = coveredClass->FieldByName(f->ObjectName())) {
      linked[static_cast<std::size_t>(i)] = tf;
    } else if (dynamic_cast<TGdfShortReferenceField*>(f)) {
      // The first short reference field without a counterpart in the class becomes the place of
      // the record address. Another such field stays unlinked and its value empty, whereas any
      // other unmatched field makes the binding fail.
      if (ref < 0) ref = i;
    } else {
      return false;
    }
  }
  linked_ = std::move(linked);
  refIndex_ = ref;
  table_ = table;
  covered_ = coveredClass;
  if (!Hdr()->AllowDuplicates() && Unique())
    for (TGdfField* tf : linked_)
      if (tf) tf->IndexKeyField = true;
  // The listener is registered under this index and its callbacks capture it, so Unbind must
  // remove it before the index goes away; the destructor takes care of that.
  TGdfEventListner* l = table->GetEvents()->ListenerFor(this);
  l->BeforePost = [this](TGdfPersistentObject*, TGdfItemClass* cls) { OnBeforePost(cls); };
  l->AfterPost = [this](TGdfPersistentObject*, TGdfItemClass* cls) { OnAfterPost(cls); };
  l->PostFailed = [this](TGdfPersistentObject*, TGdfItemClass*) { OnPostFailed(); };
  l->BeforeDelete = [this](TGdfPersistentObject*, TGdfItemClass* cls) { OnBeforeDelete(cls); };
  return true;
}

void TGdfIndex::Unbind() {
  if (table_) table_->GetEvents()->RemoveListener(this);
  table_ = nullptr;
  covered_ = nullptr;
  linked_.clear();
  // A key prepared for a post that has not finished is dropped with the table it belonged to.
  pending_ = false;
}

bool TGdfIndex::ClassFits(TGdfItemClass* cls) const { return cls && covered_ && cls->InheritsFrom(covered_); }

std::string TGdfIndex::MakeKey(const std::vector<std::pair<const std::uint8_t*, int>>& values) const {
  std::string e;
  MakeKeyInto(values, e);
  return e;
}

// Packs the values into an entry: the head, a 16-bit count, one 16-bit end offset per value, then
// the data. Two values of 3 and 6 bytes give a packed header of 6, end offsets 9 and 15, and 15
// bytes behind the head. The values are copied, so the source pointers are free afterwards.
void TGdfIndex::MakeKeyInto(const std::vector<std::pair<const std::uint8_t*, int>>& values, std::string& e) const {
  const int n = static_cast<int>(values.size());
  std::size_t sum = 0;
  for (int i = 0; i < n; ++i) {
    const int len = values[static_cast<std::size_t>(i)].second;
    if (len > kMaxKeyValue) throw EGdfException("Invalid Key Size: %d for Field N0: %d", kCodeOrdinary, len, i);
    sum += static_cast<std::size_t>(std::max(len, 0));
  }
  const std::size_t total = kEntryKey + 2 + 2 * static_cast<std::size_t>(n) + sum;
  // The limit applies to the packed part without the head. Checking it before anything is written
  // also comes ahead of the narrowing to 16 bits below.
  if (total - kEntryKey > static_cast<std::size_t>(kMaxKeyLength))
    throw EGdfException("Invalid Key Size: %d", kCodeOrdinary, static_cast<int>(total - kEntryKey));
  e.assign(total, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(e.data());
  PutU16(out, static_cast<std::uint16_t>(total));
  // A new entry has no child page; KeySeparator overwrites this part of the head with the right
  // entry's.
  PutU32(out + kEntryChild, 0xFFFFFFFFu);
  std::uint8_t* packed = out + kEntryKey;
  PutU16(packed, static_cast<std::uint16_t>(n));
  std::size_t pos = 2 + 2 * static_cast<std::size_t>(n);
  for (int i = 0; i < n; ++i) {
    const auto& [p, len] = values[static_cast<std::size_t>(i)];
    if (len > 0) std::memcpy(packed + pos, p, static_cast<std::size_t>(len));
    pos += static_cast<std::size_t>(std::max(len, 0));
    // The offset counts from the start of the packed part and marks the end of the value; an empty
    // value repeats the previous offset.
    PutU16(packed + 2 + 2 * i, static_cast<std::uint16_t>(pos));
  }
}

void TGdfIndex::CheckKeySize(const std::string& entry) const {
  // Unlike the limits in MakeKeyInto, this one depends on the index and counts the whole entry
  // including its head.
  if (static_cast<int>(entry.size()) > MaxKeySize())
    throw EGdfException("Invalid Key Size: %d", kCodeOrdinary, static_cast<int>(entry.size()));
}

std::string TGdfIndex::KeyFromTable() const {
  std::string key;
  KeyFromTableInto(key);
  return key;
}

// Every post builds keys: the value list is the index's own, kept between calls.
void TGdfIndex::KeyFromTableInto(std::string& key) const {
  std::vector<std::pair<const std::uint8_t*, int>>& values = keyValues_;
  values.assign(linked_.size(), {nullptr, 0});
  std::string addr(6, '\0');
  table_->CurrentAddress().Store(addr.data());
  for (std::size_t i = 0; i < linked_.size(); ++i) {
    if (linked_[i]) {
      const std::uint8_t* p;
      int n;
      if (linked_[i]->FieldData(p, n) && n > 0) values[i] = {p, n};
    } else if (static_cast<int>(i) == refIndex_) {
      values[i] = {reinterpret_cast<const std::uint8_t*>(addr.data()), 6};
    }
  }
  MakeKeyInto(values, key);
}

std::string TGdfIndex::KeyFromValues(const GdfItemAddress& ref, bool trimNullTail) const {
  std::string key;
  KeyFromValuesInto(ref, trimNullTail, key);
  return key;
}

// Differs from KeyFromTableInto in taking the values through GetData and the record address from
// the caller. With trimNullTail the reference is left out and the key becomes a search prefix.
void TGdfIndex::KeyFromValuesInto(const GdfItemAddress& ref, bool trimNullTail, std::string& key) const {
  std::vector<std::pair<const std::uint8_t*, int>>& values = keyValues_;
  values.assign(linked_.size(), {nullptr, 0});
  std::string addr(6, '\0');
  ref.Store(addr.data());
  for (std::size_t i = 0; i < linked_.size(); ++i) {
    if (linked_[i]) {
      const std::uint8_t* p;
      int n;
      if (linked_[i]->GetData(p, n) && n > 0) values[i] = {p, n};
    } else if (static_cast<int>(i) == refIndex_ && !trimNullTail) {
      values[i] = {reinterpret_cast<const std::uint8_t*>(addr.data()), 6};
    }
  }
  if (trimNullTail) {
    // Only the leading key fields with values: a prefix.
    std::size_t keep = 0;
    for (TGdfField* f : keyOrder_) {
      const auto v = static_cast<std::size_t>(f->FieldIndex());
      // The first key field without a value ends the prefix, even if later ones have values. With
      // key fields at positions 0, 1 and 2 and values in 0 and 2, keep is 1. If the first key
      // field is empty, the key holds no value at all.
      if (v >= values.size() || values[v].second <= 0) break;
      // keep is an entry position and not a count of key fields: a first key field at position 2
      // already needs three values, the skipped ones staying empty.
      keep = std::max(keep, v + 1);
    }
    values.resize(keep);
  }
  MakeKeyInto(values, key);
}

std::string TGdfIndex::KeyValueText() const {
  std::string text;
  try {
    bool first = true;
    for (TGdfField* f : keyOrder_) {
      const auto v = static_cast<std::size_t>(f->FieldIndex());
      if (v >= linked_.size() || !linked_[v]) continue;
      if (!first) text += ",";
      first = false;
      text += linked_[v]->GetAsString();
    }
  } catch (const Exception&) {
    return "Invalid Key-Value";
  }
  return text;
}

bool TGdfIndex::HasModifiedKeyField() const {
  for (TGdfField* f : linked_)
    if (f && f->Modified()) return true;
  return false;
}

bool TGdfIndex::HoldsCurrentRecord() {
  if (!table_) return false;
  TPageReaderLock lock(reader_);
  const std::string key = KeyFromTable();
  GdfItemAddress a;
  Find(AsEntry(key), a, true);
  // Several entries may share the key, so the walk covers the equal ones until one refers to the
  // table's record.
  for (const GdfItem* e = a.IsNil() ? nullptr : ItemAt(a); e && KeyCompare(e, AsEntry(key)) == 0; e = NextItem(a))
    if (RefOf(e) == table_->CurrentAddress()) return true;
  return false;
}

GdfItemAddress TGdfIndex::RefOf(const GdfItem* entry) const {
  const std::uint8_t* p;
  int n;
  // An address takes six bytes, four for the page and two for the slot; a shorter value is not
  // read.
  if (refIndex_ >= 0 && entry && EntryValue(entry, refIndex_, p, n) && n >= 6) return GdfItemAddress::Load(p);
  return NilItemAddress;
}

// The new key is built and checked before the table writes anything, so a
// refused key or a duplicate leaves the table and every index unchanged.
void TGdfIndex::OnBeforePost(TGdfItemClass* cls) {
  // Cleared first and set as the last step, so an early return or an exception leaves OnAfterPost
  // with nothing to do.
  pending_ = false;
  if (!table_ || !ClassFits(cls)) return;
  const bool inserting = table_->ListState == 3;
  // An edit that touches none of the linked fields leaves the entry as it is, and the index does
  // no work for it.
  if (!inserting && !HasModifiedKeyField()) return;
  TPageReaderLock lock(reader_);
  pendingEdit_ = !inserting;
  if (pendingEdit_) {
    // The old key must be taken now, because after the write the table no longer shows the old
    // values.
    oldKey_ = KeyFromTable();
    GdfItemAddress a;
    if (!FindKey(AsEntry(oldKey_), a)) throw EGdfException("Index out of order", kCodeOrdinary);
  }
  std::string& key = postKey_;
  // A new record has no address yet, so its reference is the nil address here; the final key is
  // built again in OnAfterPost.
  KeyFromValuesInto(inserting ? NilItemAddress : table_->CurrentAddress(), false, key);
  CheckKeySize(key);
  if (!Hdr()->AllowDuplicates() && Unique()) {
    GdfItemAddress a;
    if (Find(AsEntry(key), a, true)) {
      const GdfItemAddress owner = RefOf(ItemAt(a));
      // During an edit the equal entry may be the record's own, which is not a duplicate; for an
      // insert any equal entry is one.
      if (inserting || !(owner == table_->CurrentAddress()))
        throw EGdfException("Duplicate Key in Index: %s Value: %s", kCodeOrdinary, ObjectName().c_str(),
                            KeyValueText().c_str());
    }
  }
  pending_ = true;
}

void TGdfIndex::OnAfterPost(TGdfItemClass*) {
  if (!pending_) return;
  pending_ = false;
  TPageReaderLock lock(reader_);
  if (pendingEdit_) {
    GdfItemAddress a;
    // The old entry goes before the new one is entered, so the two never stand in the tree
    // together.
    if (FindKey(AsEntry(oldKey_), a)) DeleteAt(a);
  }
  // The table now shows the written record: its stored values are the key.
  std::string& key = postKey_;
  KeyFromTableInto(key);
  GdfItemAddress a;
  if (!InsertKey(AsEntry(key), a)) throw EGdfException("Key Violation", kCodeOrdinary);
  at_ = a;
}

void TGdfIndex::OnPostFailed() {
  // Nothing was entered before the write: the old key is still in place.
  pending_ = false;
}

void TGdfIndex::OnBeforeDelete(TGdfItemClass* cls) {
  if (!table_ || !ClassFits(cls)) return;
  TPageReaderLock lock(reader_);
  const std::string key = KeyFromTable();
  GdfItemAddress a;
  // The entry must refer to the very record being deleted; otherwise the exception comes before
  // anything is removed.
  if (!FindKey(AsEntry(key), a) || !(RefOf(ItemAt(a)) == table_->CurrentAddress()))
    throw EGdfException("Index %s out of order", kCodeOrdinary, ObjectName().c_str());
  DeleteAt(a);
  at_ = a;
}

GdfItemAddress TGdfIndex::RecordAddress() {
  TPageReaderLock lock(reader_);
  const GdfItem* e = at_.IsNil() ? nullptr : ItemAt(at_);
  return e ? RefOf(e) : NilItemAddress;
}

// Carries the index position over to the index's provider and then to the table. Call it after at_
// is set, since the table follows at_ and not the other way round.
void TGdfIndex::SyncTables() {
  // The index's own cursor (the entry that Edit and Delete work on).
  if (provider_ && ListState == 1) provider_->SetAddress(at_);
  if (!table_) return;
  const GdfItemAddress rec = RecordAddress();
  // A table still in edit or insert is cancelled before its cursor moves to another record.
  if (table_->ListState != 1) table_->Cancel();
  // Without a record the two ends stay distinct: a position before the first entry is passed on as
  // such, any other becomes the nil address.
  table_->Provider()->SetAddress(rec.IsNil() ? (at_ == BeforeFirstAddress ? BeforeFirstAddress : NilItemAddress) : rec);
}

// The reverse of SyncTables: if the table was moved by other means, the index looks up the entry
// of its current record. Next and Prior call it first so that they step from where the table
// stands.
void TGdfIndex::Activate() {
  if (!table_) return;
  const GdfItemAddress tableAt = table_->CurrentAddress();
  if (RecordAddress() == tableAt) return;
  // No record key is built for an address with this page number; the position is taken over
  // unchanged.
  if (tableAt.Page == 0xFFFFFFFF) {
    at_ = tableAt;
    return;
  }
  TPageReaderLock lock(reader_);
  const std::string key = KeyFromTable();
  GdfItemAddress a;
  FindKey(AsEntry(key), a);
  at_ = a;
}

// Returns 0 inside the range or when none is set, -1 below it, 1 above it and -2 for no entry. The
// bounds are prefixes, so an entry that merely begins with a bound counts as inside.
int TGdfIndex::CheckRange(const GdfItem* entry) const {
  if (low_.empty() && high_.empty()) return 0;
  if (!entry) return -2;
  if (!low_.empty() && ComparePrefix(entry, AsEntry(low_)) < 0) return -1;
  if (!high_.empty() && ComparePrefix(entry, AsEntry(high_)) > 0) return 1;
  return 0;
}

void TGdfIndex::First() {
  TPageReaderLock lock(reader_);
  GdfItemAddress a;
  if (!low_.empty()) {
    Locate(AsEntry(low_), a, true);
    const GdfItem* e = a.IsNil() ? nullptr : ItemAt(a);
    // The first entry at or above the lower bound may already lie past the upper one; the range is
    // then empty.
    if (!e || CheckRange(e) != 0) a = BeforeFirstAddress;
  } else {
    FirstItem(a);
  }
  if (a.IsNil() && !(a == BeforeFirstAddress) && !low_.empty()) a = BeforeFirstAddress;
  at_ = a;
  SyncTables();
}

void TGdfIndex::Last() {
  TPageReaderLock lock(reader_);
  GdfItemAddress a;
  if (!high_.empty()) {
    // Past every entry not above the range, then one back.
    {
      TPrefixScope prefix(keyStructure_);
      Locate(AsEntry(high_), a, true);
    }
    // The bound is a prefix that many entries may share, so the walk goes on to the first entry
    // above it. With keys 10, 20, 20, 30 and a bound of 20 it stops at 30 and steps back to the
    // second 20.
    while (!a.IsNil()) {
      const GdfItem* e = ItemAt(a);
      if (!e || CheckRange(e) > 0) break;
      NextItem(a);
    }
    if (a.IsNil()) LastItem(a);
    else PriorItem(a);
    const GdfItem* e = a.IsNil() ? nullptr : ItemAt(a);
    // The entry reached by stepping back may lie below the lower bound, which means an empty
    // range.
    if (!e || CheckRange(e) != 0) a = NilItemAddress;
  } else {
    LastItem(a);
  }
  at_ = a;
  SyncTables();
}

void TGdfIndex::Next() {
  Activate();
  TPageReaderLock lock(reader_);
  GdfItemAddress a = at_;
  const GdfItem* e = NextItem(a);
  // Leaving the range forward ends at the nil address, leaving it backward in Prior at the
  // position before the first entry, so the table learns which end was passed.
  if (e && CheckRange(e) != 0) a = NilItemAddress;
  at_ = a;
  SyncTables();
}

void TGdfIndex::Prior() {
  Activate();
  TPageReaderLock lock(reader_);
  GdfItemAddress a = at_;
  const GdfItem* e = PriorItem(a);
  if (e && CheckRange(e) != 0) a = BeforeFirstAddress;
  at_ = a;
  SyncTables();
}

// Takes the field values as a prefix. Equal bounds select the entries that begin with it; without
// bothBounds the upper bound is emptied, which also removes an earlier one.
void TGdfIndex::SetRange(bool bothBounds) {
  low_ = KeyFromValues(NilItemAddress, true);
  high_ = bothBounds ? low_ : std::string();
}

void TGdfIndex::ClearRange() {
  low_.clear();
  high_.clear();
}

// A key left by SetFilterKey is used for one seek and then forgotten; the next seek takes the
// field values again.
std::string TGdfIndex::SeekKey() {
  if (filterKey_.empty()) return KeyFromValues(NilItemAddress, true);
  std::string key = std::move(filterKey_);
  // A moved-from string has an unspecified content, so it is cleared to make the emptiness test
  // above reliable.
  filterKey_.clear();
  return key;
}

// Prepares the key for the next seek from the comparisons of a filter and returns how many leading
// key fields it covers. A negative count sets no limit of its own.
int TGdfIndex::SetFilterKey(TvNode* filter, int count) {
  const auto* f = dynamic_cast<const IGdfIndexFilter*>(filter);
  if (!f) throw EGdfException("Invalid Filter Type", kCodeOrdinary);
  int b = f->KeyCompareCount();
  if (count >= 0 && count < b) b = count;
  b = std::min(b, static_cast<int>(keyOrder_.size()));
  // The key is a prefix of the key fields: it ends at the first comparison
  // that gives no key value, since the index holds nothing for null values.
  std::vector<std::string> bytes;
  for (int i = 0; i < b; ++i) {
    TvNode* v = f->KeyValueNode(i);
    if (!v) break;
    NeedValue(v);
    std::string value = KeyValueBytes(v->Value);
    if (value.empty()) break;
    bytes.push_back(std::move(value));
  }
  filterKey_ = PrefixKey(bytes);
  return static_cast<int>(bytes.size());
}

// bytes follows the key order while the entry follows field positions. Two values for key fields
// at positions 2 and 0 give three slots with slot 1 empty. There must not be more values than key
// fields.
std::string TGdfIndex::PrefixKey(const std::vector<std::string>& bytes) const {
  int last = -1;
  for (std::size_t i = 0; i < bytes.size(); ++i) last = std::max(last, keyOrder_[i]->FieldIndex());
  std::vector<std::pair<const std::uint8_t*, int>> values(static_cast<std::size_t>(last + 1), {nullptr, 0});
  for (std::size_t i = 0; i < bytes.size(); ++i)
    values[static_cast<std::size_t>(keyOrder_[i]->FieldIndex())] = {
        reinterpret_cast<const std::uint8_t*>(bytes[i].data()), static_cast<int>(bytes[i].size())};
  return MakeKey(values);
}

bool TGdfIndex::SeekPast(bool backward) {
  TPageReaderLock lock(reader_);
  const std::string key = SeekKey();
  GdfItemAddress a;
  // In force for the rest of the method, so the search and the walk below both treat key as a
  // prefix of the entries.
  TPrefixScope prefix(keyStructure_);
  const bool found = Find(AsEntry(key), a, true);
  if (!found) {
    Locate(AsEntry(key), a, true);
  } else {
    // Passes every entry that begins with the key. With keys 10, 20, 20, 30 and key 20 the
    // position ends on 30, or on the second 20 when backward.
    while (!a.IsNil()) {
      const GdfItem* e = ItemAt(a);
      if (!e || KeyCompare(e, AsEntry(key)) != 0) break;
      NextItem(a);
    }
  }
  if (backward) {
    if (a.IsNil()) LastItem(a);
    else PriorItem(a);
  }
  at_ = a;
  SyncTables();
  return found;
}

bool TGdfIndex::SeekPrefix(bool toNext) {
  TPageReaderLock lock(reader_);
  const std::string key = SeekKey();
  GdfItemAddress a;
  Locate(AsEntry(key), a, true);
  const GdfItem* e = a.IsNil() ? nullptr : ItemAt(a);
  bool result = e && ComparePrefix(e, AsEntry(key)) == 0;
  // Without toNext the position moves to the entry before the match, and the result is false if
  // there is none.
  if (result && !toNext) result = PriorItem(a) != nullptr;
  at_ = a;
  SyncTables();
  return result;
}

bool TGdfIndex::FindKeyFromFields() {
  TPageReaderLock lock(reader_);
  const std::string key = SeekKey();
  GdfItemAddress a;
  // An exact match is not required: it is enough that the entry at the located position begins
  // with the key.
  const bool found = Locate(AsEntry(key), a, true) || (!a.IsNil() && ItemAt(a) && ComparePrefix(ItemAt(a), AsEntry(key)) == 0);
  at_ = a;
  SyncTables();
  return found;
}

// Discards the entries, collects a key for each fitting record, then adds them unsorted and orders
// them in one go. Returns -1 before touching anything if there is no table or no place for a
// record reference.
int TGdfIndex::Rebuild(bool fromStorageOrder) {
  if (!table_) return -1;
  if (refIndex_ < 0) return -1;
  TPageReaderLock lock(reader_);
  const GdfItemAddress remembered = table_->CurrentAddress();
  Clear();
  LeavesSorted = false;
  std::vector<std::string> keys;
  if (fromStorageOrder) {
    GdfItemAddress a;
    for (GdfItem* item = table_->FirstItem(a); item; item = table_->NextItem(a)) {
      // KeyFromTable and CurrentClass work on the table's cursor, so it has to follow the walk
      // over the storage.
      table_->Provider()->SetAddress(a);
      if (ClassFits(table_->CurrentClass())) keys.push_back(KeyFromTable());
    }
  } else {
    // Through the table's cursor, in its own order.
    TGdfIndex* active = table_->ActiveIndex();
    for (table_->First(); !table_->Eof(); table_->Next()) {
      if (active == this) break;
      if (ClassFits(table_->CurrentClass())) keys.push_back(KeyFromTable());
    }
  }
  for (const std::string& k : keys) {
    GdfItemAddress a;
    AddRecord(AsEntry(k), a);
  }
  if (!keys.empty()) {
    SortLeaves();
    BuildTree();
  } else {
    // An empty index counts as sorted, so a later insert goes by key order and not through
    // AddRecord.
    LeavesSorted = true;
  }
  // Collecting the keys moved the table's cursor; it returns to the record it stood on.
  table_->Provider()->SetAddress(remembered);
  at_ = NilItemAddress;
  return 0;
}

void TGdfIndex::Clear() {
  TGdfItemProvider* cursor = provider_;
  provider_ = nullptr;  // without a cursor the list releases its pages
  try {
    TGdfBtreeList::Clear();
  } catch (...) {
    // The provider must come back even when clearing fails, or the index would be left without its
    // cursor.
    provider_ = cursor;
    throw;
  }
  provider_ = cursor;
  at_ = NilItemAddress;
}

// ---- Key order ----

void TGdfIndexObject::SetKeyOrder(const std::vector<TGdfField*>& fields) {
  keyOrder_ = fields;
  keyPositions_.assign(static_cast<std::size_t>(std::max(FieldCount(), 0)), -1);
  Reordered = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const int v = fields[i]->FieldIndex();
    // A key field's index may lie beyond the field count of this class; the map grows to hold it.
    if (v >= 0 && static_cast<std::size_t>(v) >= keyPositions_.size()) keyPositions_.resize(static_cast<std::size_t>(v) + 1, -1);
    if (v >= 0) keyPositions_[static_cast<std::size_t>(v)] = static_cast<int>(i);
    if (v != static_cast<int>(i)) Reordered = true;
  }
}

// ---- Editing entries directly ----

void TGdfIndex::ClearKey() {
  if (!provider_ || !structure_) return;
  // State 2 marks field values that are being edited; BuildKeyFromEdit refuses any other state and
  // sets it back to 1.
  provider_->ProviderState = 2;
  for (int i = 0; i < structure_->FieldCount(); ++i)
    if (TGdfField* f = structure_->Field(i)) {
      f->LoadValue(nullptr, 0);
      f->SetModified(false);
    }
}

TGdfItemClass* TGdfIndex::Insert(TGdfItemClass*) {
  if (ListState != 1 || !provider_ || !structure_) return nullptr;
  // The cursor leaves the current entry before the fields are emptied, so the new key starts
  // without values.
  provider_->SetAddress(NilItemAddress);
  ClearKey();
  ListState = 3;
  return structure_;
}

void TGdfIndex::Edit() {
  if (ListState != 1 || !provider_ || !structure_) return;
  TPageReaderLock lock(reader_);
  at_ = provider_->Address();
  provider_->SetAddress(at_);
  if (!provider_->RecordPointer()) throw EGdfException("Cannot edit EOF: " + AddressToText(at_), kCodeOrdinary);
  // The fields are filled from the entry before the provider switches to state 2, which marks
  // their contents as being edited.
  structure_->LoadFieldValues();
  provider_->ProviderState = 2;
  ListState = 2;
}

std::string TGdfIndex::BuildKeyFromEdit(bool trimNullTail) {
  if (!structure_ || !provider_ || provider_->ProviderState != 2) return {};
  std::vector<std::pair<const std::uint8_t*, int>> values(static_cast<std::size_t>(structure_->FieldCount()),
                                                          {nullptr, 0});
  for (int i = 0; i < structure_->FieldCount(); ++i) {
    const std::uint8_t* p;
    int n;
    if (TGdfField* f = structure_->Field(i); f && f->GetData(p, n) && n > 0) values[static_cast<std::size_t>(i)] = {p, n};
  }
  if (trimNullTail)
    while (!values.empty() && values.back().second <= 0) values.pop_back();
  // The values still point to the fields' own data; they are copied before the provider leaves the
  // edit state.
  std::string key = MakeKey(values);
  provider_->ProviderState = 1;
  return key;
}

void TGdfIndex::Post() {
  if ((ListState != 2 && ListState != 3) || !provider_) return;
  TPageReaderLock lock(reader_);
  const bool inserting = ListState == 3;
  std::string key;
  try {
    key = BuildKeyFromEdit(false);
    CheckKeySize(key);
  } catch (...) {
    Cancel();
    throw;
  }
  // Ends the edit and always throws, so the code behind each call can rely on the condition it
  // tested.
  auto violation = [&] {
    Cancel();
    throw EAbort("Key Violation");
  };
  GdfItemAddress a;
  if (inserting) {
    // While the leaves are unsorted the entry is added without looking for its place or for
    // duplicates.
    if (!LeavesSorted) {
      AddRecord(AsEntry(key), a);
    } else if (!InsertKey(AsEntry(key), a)) {
      violation();
    }
  } else {
    const GdfItem* old = ItemAt(at_);
    if (!old) violation();
    // A different length cannot be overwritten in place, and a different key may belong elsewhere;
    // both go through delete and insert.
    const bool changed = ItemLength(old) != key.size() || (LeavesSorted && KeyCompare(AsEntry(key), old) != 0);
    if (changed) {
      GdfItemAddress same;
      // The entry itself is no rival.
      if (!Hdr()->AllowDuplicates() && Find(AsEntry(key), same, true) && !(same == at_)) violation();
      // The old entry is copied because its page bytes are no longer reliable once DeleteAt has
      // run.
      const std::string previous(reinterpret_cast<const char*>(old), ItemLength(old));
      GdfItemAddress gone = at_;
      DeleteAt(gone);
      if (!InsertKey(AsEntry(key), a)) {
        InsertKey(AsEntry(previous), a);  // the old entry comes back
        at_ = a;
        violation();
      }
    } else {
      GdfItem* e = ItemForWrite(at_);
      // Both entries have the same length, so the length word at the front is left alone and the
      // rest is overwritten.
      std::memcpy(e + 2, key.data() + 2, key.size() - 2);
      a = at_;
    }
  }
  for (int i = 0; i < structure_->FieldCount(); ++i)
    if (TGdfField* f = structure_->Field(i)) f->SetModified(false);
  at_ = a;
  ListState = 1;
  provider_->ProviderState = 1;
  provider_->SetAddress(a);
}

void TGdfIndex::Delete() {
  if (!provider_) return;
  // A pending edit or insert is dropped; the deletion works on the entry under the provider's
  // cursor.
  if (ListState != 1) Cancel();
  TPageReaderLock lock(reader_);
  at_ = provider_->Address();
  if (at_.IsNil() || !ItemAt(at_)) return;
  GdfItemAddress a = at_;
  DeleteAt(a);
  // Takes over the address that DeleteAt leaves in its argument, so the index and its provider
  // agree on the position.
  at_ = a;
  provider_->SetAddress(a);
}

const TClassInfo& TGdfIndex::StaticClass() {
  // Built on the first call and shared by later ones; the base class information is obtained in
  // the same step.
  static const TClassInfo info =
      component::ClassBuilder<TGdfIndex>("TGdfIndex", &TGdfBtreeList::StaticClass()).Build();
  return info;
}
