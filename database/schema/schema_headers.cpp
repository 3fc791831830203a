/*
 * Converts schema object headers between their in-memory fields and the stored item, and holds
 * setters and class descriptions for their published properties. WriteTo gives each class level
 * its own THeaderLevelWriter, lets the WriteLevels chain fill them base first, and packs the
 * results into one outer record. ReadFrom goes the other way, handing one THeaderLevelReader per
 * level to the ReadLevels chain. Stored values carry no names: each is found by level and
 * position, so ReadLevels must read in the order WriteLevels writes. Level numbers follow the
 * parent links set up in the StaticClass methods.
 */
#include "database/schema/schema_headers.h"

#include <cstring>

#include "database/schema/persistent_object.h"
#include "database/schema/storage.h"
#include "database/store/byte_order.h"
#include "database/store/gdf_exception.h"
#include "platform/component/class_builder.h"

using namespace database;

namespace database {

// The value takes exactly 4 bytes; the reader's Int32 accepts no other width, so changing it here
// would make stored values read as defaults.
void THeaderLevelWriter::Int32(std::int32_t v) {
  std::string s(4, '\0');
  PutU32(reinterpret_cast<std::uint8_t*>(s.data()), static_cast<std::uint32_t>(v));
  values_.push_back(std::move(s));
}
void THeaderLevelWriter::Int64(std::int64_t v) {
  std::string s(8, '\0');
  PutU64(reinterpret_cast<std::uint8_t*>(s.data()), static_cast<std::uint64_t>(v));
  values_.push_back(std::move(s));
}
// Even a zero is stored as a one-byte value, so it stays distinct from an absent one and does not
// fall back to the reader's default.
void THeaderLevelWriter::Byte(std::uint8_t v) { values_.emplace_back(1, static_cast<char>(v)); }
void THeaderLevelWriter::Address(const GdfItemAddress& a) {
  // Six bytes is the stored size of an address, and the reader checks for that same width.
  std::string s(6, '\0');
  a.Store(s.data());
  values_.push_back(std::move(s));
}
void THeaderLevelWriter::Text(const std::string& s) {
  // An empty text still takes a slot, as a value of no bytes, so the values after it keep their
  // positions. A non-empty text gains a zero byte: "ab" is stored in 3 bytes.
  if (s.empty())
    values_.emplace_back();
  else
    values_.push_back(s + '\0');
}
// Copies the bytes, so the caller's buffer may go away afterwards. length must not be negative,
// since it is cast to an unsigned size.
void THeaderLevelWriter::Raw(const void* data, int length) {
  values_.emplace_back(static_cast<const char*>(data), static_cast<std::size_t>(length));
}

// Layout: a 16-bit value count, one 16-bit end offset per value, then the values back to back.
// Offsets count from the start of the record. With an Int32 and a Byte, n is 2, the values begin
// at 2 + 2 * 2 = 6, the end offsets are 10 and 11, and the record is 11 bytes long.
std::string THeaderLevelWriter::Pack() const {
  const std::size_t n = values_.size();
  std::string out(2 + 2 * n, '\0');
  auto* b = reinterpret_cast<std::uint8_t*>(out.data());
  PutU16(b, static_cast<std::uint16_t>(n));
  std::size_t pos = out.size();
  for (const std::string& v : values_) pos += v.size();
  // The total is checked before any offset is written: the last offset equals the total, so once
  // it fits in 16 bits the casts below cannot truncate.
  if (pos > 0xFFFF) throw EGdfTooLarge("header too large: %d", static_cast<std::int64_t>(pos), 0xFFFF);
  // Back to the end of the offset table, to run through the sizes a second time and record where
  // each value ends.
  pos = 2 + 2 * n;
  for (std::size_t i = 0; i < n; ++i) {
    pos += values_[i].size();
    PutU16(b + 2 + 2 * i, static_cast<std::uint16_t>(pos));
  }
  for (const std::string& v : values_) out += v;
  return out;
}

// Keeps a pointer to the caller's bytes without copying them, so they must outlive the reader. If
// the record does not pass PackedRecordFits, data_ stays null and each read yields its default.
THeaderLevelReader::THeaderLevelReader(const std::uint8_t* data, int length) {
  if (data && length > 0 && PackedRecordFits(data, static_cast<std::size_t>(length))) {
    data_ = data;
    length_ = length;
  }
}

bool THeaderLevelReader::Next(const std::uint8_t*& data, int& length) {
  // The position advances even when the value turns out to be absent. A missing or unusable value
  // therefore costs only itself, and the next call still reads the value meant for it.
  const int i = index_++;
  return data_ && CheckedPackedField(data_, static_cast<std::size_t>(length_), i, data, length);
}

std::int32_t THeaderLevelReader::Int32(std::int32_t def) {
  const std::uint8_t* d;
  int n;
  // The order of the tests matters: d and n are set by Next, so the width is looked at only after
  // it succeeds. A value of another width is consumed but answered with def.
  return Next(d, n) && n == 4 ? static_cast<std::int32_t>(GetU32(d)) : def;
}
std::int64_t THeaderLevelReader::Int64(std::int64_t def) {
  const std::uint8_t* d;
  int n;
  return Next(d, n) && n == 8 ? static_cast<std::int64_t>(GetU64(d)) : def;
}
std::uint8_t THeaderLevelReader::Byte(std::uint8_t def) {
  const std::uint8_t* d;
  int n;
  return Next(d, n) && n == 1 ? d[0] : def;
}
GdfItemAddress THeaderLevelReader::Address(const GdfItemAddress& def) {
  const std::uint8_t* d;
  int n;
  return Next(d, n) && n == 6 ? GdfItemAddress::Load(d) : def;
}
// Unlike the fixed-width reads, any length is accepted. The 3 bytes stored for "ab" come back as 2
// characters; if no zero byte is found, all n bytes are taken.
std::string THeaderLevelReader::Text(const std::string& def) {
  const std::uint8_t* d;
  int n;
  if (!Next(d, n)) return def;
  // Stored with a terminating zero; text ends at the first zero byte.
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(d, 0, static_cast<std::size_t>(n)));
  return std::string(reinterpret_cast<const char*>(d), end ? static_cast<std::size_t>(end - d) : static_cast<std::size_t>(n));
}
// The pointer returned refers into the record itself, so it is valid only as long as the bytes the
// reader was built on.
bool THeaderLevelReader::Raw(const std::uint8_t*& data, int& length) {
  if (Next(data, length)) return true;
  data = nullptr;
  length = 0;
  return false;
}

}  // namespace database

// ---- TGHPersistentObject ----

TGHPersistentObject::TGHPersistentObject(TGdfPersistentObject* owner) : owner_(owner) {}

// Counts the parent steps from the object's actual class. A TGHTable passes TGHDataList,
// TGHDataListBase, TGHItemList and TGHPageList on its way up and so has level 5. The fixed indexes
// in the ReadLevels and WriteLevels methods rely on this count: inserting a class into the chain
// moves the level of all classes derived from it, and with it the stored layout.
int TGHPersistentObject::HeaderLevel() const {
  int level = 0;
  for (const TClassInfo* c = &ClassType(); c && c != &TGHPersistentObject::StaticClass(); c = c->Parent()) ++level;
  return level;
}

// Fields are assigned directly and not through the setters, so loading neither sets Dirty nor
// touches the storage's schema.
void TGHPersistentObject::ReadFrom(const std::uint8_t* item, std::size_t length) {
  const int count = HeaderLevel() + 1;
  // There is one reader for each level of this class, whatever the item holds, so the ReadLevels
  // methods can index levels without a bounds check. Readers left as constructed here deliver
  // defaults.
  std::vector<THeaderLevelReader> levels(static_cast<std::size_t>(count));
  // The item must be longer than its 13-byte header, or there is no packed record to look at.
  if (item && length > static_cast<std::size_t>(kRecordItemHeader)) {
    const std::uint8_t* record = item + kRecordItemHeader;
    const std::size_t avail = length - kRecordItemHeader;
    for (int i = 0; i < count; ++i) {
      const std::uint8_t* d;
      int n;
      // A level absent from the item is skipped and keeps its default reader. Levels stored beyond
      // this class's own count are never asked for.
      if (CheckedPackedField(record, avail, i, d, n)) levels[static_cast<std::size_t>(i)] = THeaderLevelReader(d, n);
    }
  }
  ReadLevels(levels);
}

// Does not clear Dirty; that is left to the caller. Throws EGdfTooLarge if a level, the outer
// record or the whole item exceeds 65535 bytes.
std::string TGHPersistentObject::WriteTo() const {
  const int count = HeaderLevel() + 1;
  std::vector<THeaderLevelWriter> levels(static_cast<std::size_t>(count));
  WriteLevels(levels);
  THeaderLevelWriter outer;
  // Levels without values are added too, as a packed record with a count of zero (2 bytes), so
  // each sub-record's position remains its class level.
  for (const auto& level : levels) {
    const std::string packed = level.Pack();
    outer.Raw(packed.data(), static_cast<int>(packed.size()));
  }
  std::string item(kRecordItemHeader, '\0');
  item += outer.Pack();
  // Pack has already limited the outer record to 65535 bytes, but the 13 header bytes come on top
  // and the item's length must also fit in 16 bits. The outer record can thus be at most 65522
  // bytes.
  if (item.size() > 0xFFFF)
    throw EGdfTooLarge("header too large: %d", static_cast<std::int64_t>(item.size()), 0xFFFF);
  auto* b = reinterpret_cast<std::uint8_t*>(item.data());
  // The header fields fill the 13 bytes exactly: length at 0 (2 bytes), flags at 2 (1), class
  // address at 3 (6) and stamp at 9 (4). Class address and stamp are written as nil and zero.
  PutU16(b, static_cast<std::uint16_t>(item.size()));
  b[2] = 0;
  NilItemAddress.Store(b + 3);
  PutU32(b + 9, 0);
  return item;
}

void TGHPersistentObject::ReadLevels(std::vector<THeaderLevelReader>& levels) {
  // Level 0 always exists, because count is HeaderLevel() + 1 and so at least 1.
  THeaderLevelReader& r = levels[0];
  parentAddress_ = r.Address(NilItemAddress);
  parentIndex_ = r.Int32(0);
  objectName_ = r.Text();
  objectClassName_ = r.Text();
  objectModulName_ = r.Text();
}

void TGHPersistentObject::WriteLevels(std::vector<THeaderLevelWriter>& levels) const {
  THeaderLevelWriter& w = levels[0];
  w.Address(parentAddress_);
  w.Int32(parentIndex_);
  w.Text(objectName_);
  // Stores the resolved name, not the field: when objectClassName_ is empty, the owner's class
  // name is written. After a reload the field holds that name itself and no longer follows the
  // owner.
  w.Text(ObjectClassName());
  w.Text(objectModulName_);
}

void TGHPersistentObject::SchemaChanged() {
  Dirty = true;
  // An object without an owner, or whose owner has no storage yet, is only marked Dirty.
  if (owner_ && owner_->Storage()) owner_->Storage()->TouchSchema();
}

// Marks the header Dirty even if the value is the same, but does not count as a schema change.
void TGHPersistentObject::SetParentIndex(std::int32_t v) {
  parentIndex_ = v;
  Changed();
}

void TGHPersistentObject::SetObjectName(const std::string& v) {
  if (v == objectName_) return;
  // The old name is copied before it is overwritten because NameChanged needs it. By the time the
  // owner is told, the new name is in place and the schema has been touched.
  const std::string old = objectName_;
  objectName_ = v;
  SchemaChanged();
  if (owner_) owner_->NameChanged(old);
}

// A name set or loaded explicitly wins over the owner's class name; with neither, the result is
// empty.
std::string TGHPersistentObject::ObjectClassName() const {
  if (!objectClassName_.empty()) return objectClassName_;
  return owner_ ? owner_->ClassName() : std::string();
}

void TGHPersistentObject::SetObjectClassName(const std::string& v) {
  // Compares with the stored field, not with what ObjectClassName() returns. Setting the owner's
  // own class name while the field is empty is therefore a change.
  if (v == objectClassName_) return;
  objectClassName_ = v;
  SchemaChanged();
}

void TGHPersistentObject::SetObjectModulName(const std::string& v) {
  if (v == objectModulName_) return;
  objectModulName_ = v;
  SchemaChanged();
}

void TGHPersistentObject::SetParentAddress(const GdfItemAddress& a) {
  if (a == parentAddress_) return;
  parentAddress_ = a;
  SchemaChanged();
}

// ---- page and item lists ----

void TGHPageList::ReadLevels(std::vector<THeaderLevelReader>& levels) {
  TGHPersistentObject::ReadLevels(levels);
  THeaderLevelReader& r = levels[1];
  // The defaults repeat the member initialisers, so a header without this level loads like a newly
  // made object.
  firstPg_ = r.UInt32(0xFFFFFFFF);
  lastPg_ = r.UInt32(0xFFFFFFFF);
  countPg_ = r.Int32(0);
}
void TGHPageList::WriteLevels(std::vector<THeaderLevelWriter>& levels) const {
  TGHPersistentObject::WriteLevels(levels);
  THeaderLevelWriter& w = levels[1];
  w.UInt32(firstPg_);
  w.UInt32(lastPg_);
  w.Int32(countPg_);
}

void TGHItemList::ReadLevels(std::vector<THeaderLevelReader>& levels) {
  TGHPageList::ReadLevels(levels);
  THeaderLevelReader& r = levels[2];
  countIt_ = r.Int64(0);
  updateCount_ = r.Int32(0);
}
void TGHItemList::WriteLevels(std::vector<THeaderLevelWriter>& levels) const {
  TGHPageList::WriteLevels(levels);
  levels[2].Int64(countIt_);
  levels[2].Int32(updateCount_);
}

// Uses Changed and not SchemaChanged: the chain heads are saved with the header but leave the
// schema count alone.
void TGHDataListBase::ResetFreeChains() {
  reserved_ = -1;
  freeChains_.fill(-1);
  Changed();
}
void TGHDataListBase::ReadLevels(std::vector<THeaderLevelReader>& levels) {
  TGHItemList::ReadLevels(levels);
  THeaderLevelReader& r = levels[3];
  // Without stored values, reserved_ becomes -1 and slot reuse is on.
  reserved_ = r.Int32(-1);
  reuseSlots_ = r.Byte(1);
  const std::uint8_t* d;
  int n;
  // The heads are taken all or none. The block must be exactly 4 * 7 = 28 bytes, with head i at
  // byte 4 * i; any other length resets all seven to -1, so no partly filled set can arise.
  if (r.Raw(d, n) && n == 4 * kFreeChainCount) {
    for (int i = 0; i < kFreeChainCount; ++i)
      freeChains_[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(GetU32(d + 4 * i));
  } else {
    freeChains_.fill(-1);
  }
}
void TGHDataListBase::WriteLevels(std::vector<THeaderLevelWriter>& levels) const {
  TGHItemList::WriteLevels(levels);
  THeaderLevelWriter& w = levels[3];
  w.Int32(reserved_);
  w.Byte(reuseSlots_);
  // kFreeChainCount fixes the size of this block. Changing it makes blocks already stored fail the
  // length test in ReadLevels, and their heads load as -1.
  std::uint8_t heads[4 * kFreeChainCount];
  for (int i = 0; i < kFreeChainCount; ++i)
    PutU32(heads + 4 * i, static_cast<std::uint32_t>(freeChains_[static_cast<std::size_t>(i)]));
  w.Raw(heads, sizeof heads);
}

void TGHDataList::SetSpareAddress(const GdfItemAddress& a) {
  if (a == spareAddress_) return;
  spareAddress_ = a;
  SchemaChanged();
}
void TGHDataList::ReadLevels(std::vector<THeaderLevelReader>& levels) {
  TGHDataListBase::ReadLevels(levels);
  // TGHDataListBase has already read level 3, so this class's single value sits alone in level 4.
  spareAddress_ = levels[4].Address(NilItemAddress);
}
void TGHDataList::WriteLevels(std::vector<THeaderLevelWriter>& levels) const {
  TGHDataListBase::WriteLevels(levels);
  levels[4].Address(spareAddress_);
}

void TGHBtreeList::ReadLevels(std::vector<THeaderLevelReader>& levels) {
  // TGHSortableList has no ReadLevels of its own, so this runs the one from TGHItemList. It still
  // counts as a class step, which leaves level 3 empty and puts these values in level 4.
  TGHSortableList::ReadLevels(levels);
  THeaderLevelReader& r = levels[4];
  rootPg_ = r.UInt32(0xFFFFFFFF);
  countUnused_ = r.Int32(0);
  balance_ = r.Int32(50);
  allowDuplicates_ = r.Byte(0) != 0;
}
void TGHBtreeList::WriteLevels(std::vector<THeaderLevelWriter>& levels) const {
  TGHSortableList::WriteLevels(levels);
  THeaderLevelWriter& w = levels[4];
  w.UInt32(rootPg_);
  w.Int32(countUnused_);
  w.Int32(balance_);
  w.Byte(allowDuplicates_ ? 1 : 0);
}

// ---- fields and classes ----

void TGHField::SetFieldIndex(std::int32_t v) {
  if (v == fieldIndex_) return;
  // Giving an index to a field that has none is not a schema change: going from -1 to 3 only marks
  // the header Dirty, while 3 to 4, or 3 back to -1, also touches the schema.
  const bool wasSet = fieldIndex_ >= 0;
  fieldIndex_ = v;
  if (wasSet)
    SchemaChanged();
  else
    Changed();
}
// There is no test for an equal value here, so each call touches the schema, even one that changes
// nothing.
void TGHField::SetixAscending(bool v) {
  ixAscending_ = v;
  SchemaChanged();
}
void TGHField::SetDefaultValue(const std::string& v) {
  if (v == defaultValue_) return;
  defaultValue_ = v;
  SchemaChanged();
}
void TGHField::ReadLevels(std::vector<THeaderLevelReader>& levels) {
  TGHPersistentObject::ReadLevels(levels);
  THeaderLevelReader& r = levels[1];
  // -1 means no index yet, which SetFieldIndex relies on; an absent sort direction reads as
  // ascending.
  fieldIndex_ = r.Int32(-1);
  ixAscending_ = r.Byte(1) != 0;
  defSize_ = r.Int32(0);
  userInfo_ = r.Int32(0);
  defaultValue_ = r.Text();
}
void TGHField::WriteLevels(std::vector<THeaderLevelWriter>& levels) const {
  TGHPersistentObject::WriteLevels(levels);
  THeaderLevelWriter& w = levels[1];
  w.Int32(fieldIndex_);
  w.Byte(ixAscending_ ? 1 : 0);
  w.Int32(defSize_);
  w.Int32(userInfo_);
  w.Text(defaultValue_);
}

void TGHItemClass::SetInterfaceAlias(const std::string& v) {
  if (v == interfaceAlias_) return;
  interfaceAlias_ = v;
  SchemaChanged();
}
void TGHItemClass::ReadLevels(std::vector<THeaderLevelReader>& levels) {
  TGHPersistentObject::ReadLevels(levels);
  interfaceAlias_ = levels[1].Text();
}
void TGHItemClass::WriteLevels(std::vector<THeaderLevelWriter>& levels) const {
  TGHPersistentObject::WriteLevels(levels);
  levels[1].Text(interfaceAlias_);
}

void TGHIndexObject::SetBaseObjectClass(const std::string& v) {
  if (v == baseObjectClass_) return;
  baseObjectClass_ = v;
  SchemaChanged();
}
void TGHIndexObject::SetFlags(std::int32_t v) {
  if (v == flags_) return;
  flags_ = v;
  SchemaChanged();
}
void TGHIndexObject::ReadLevels(std::vector<THeaderLevelReader>& levels) {
  TGHItemClass::ReadLevels(levels);
  // Both calls use the same reader, which steps from the text to the flags; swapping them would
  // fetch the wrong values.
  baseObjectClass_ = levels[2].Text();
  flags_ = levels[2].Int32(0);
}
void TGHIndexObject::WriteLevels(std::vector<THeaderLevelWriter>& levels) const {
  TGHItemClass::WriteLevels(levels);
  levels[2].Text(baseObjectClass_);
  levels[2].Int32(flags_);
}

void TGHStorage::ReadLevels(std::vector<THeaderLevelReader>& levels) {
  TGHDataList::ReadLevels(levels);
  schemaTAN_ = levels[5].UInt32(0);
  schemaVersion_ = levels[5].Int32(0);
}
void TGHStorage::WriteLevels(std::vector<THeaderLevelWriter>& levels) const {
  TGHDataList::WriteLevels(levels);
  // The schema count is stored with the storage's own header. Its setter uses Changed only, so
  // updating the count does not itself report another schema change.
  levels[5].UInt32(schemaTAN_);
  levels[5].Int32(schemaVersion_);
}

void TGHTable::SetBaseStructureName(const std::string& v) {
  if (v == baseStructureName_) return;
  baseStructureName_ = v;
  SchemaChanged();
}
void TGHTable::ReadLevels(std::vector<THeaderLevelReader>& levels) {
  TGHDataList::ReadLevels(levels);
  THeaderLevelReader& r = levels[5];
  baseStructureName_ = r.Text();
  maxFieldCount_ = r.Int32(0);
  // The count is stored twice and the second copy wins if present. With 8 and 9 stored the result
  // is 9; with 8 alone, the first value serves as the default and the result is 8.
  maxFieldCount_ = r.Int32(maxFieldCount_);
  // Not a stored value, so a load sets it back to zero and it has to be determined again.
  maxStructureSize_ = 0;
}
void TGHTable::WriteLevels(std::vector<THeaderLevelWriter>& levels) const {
  TGHDataList::WriteLevels(levels);
  THeaderLevelWriter& w = levels[5];
  w.Text(baseStructureName_);
  w.Int32(maxFieldCount_);
  // Fills the second position that ReadLevels prefers; leaving it out would still load, through
  // the first copy.
  w.Int32(maxFieldCount_);
}

void TGHResultSet::ReadLevels(std::vector<THeaderLevelReader>& levels) {
  TGHIndex::ReadLevels(levels);
  // TGHIndex adds a class step but no values, so level 5 stays empty and this text belongs to
  // level 6.
  orderBy_ = levels[6].Text();
}
void TGHResultSet::WriteLevels(std::vector<THeaderLevelWriter>& levels) const {
  TGHIndex::WriteLevels(levels);
  levels[6].Text(orderBy_);
}

// ---- published properties ----

using component::ClassBuilder;

// The description is built on the first call and kept for the life of the program. Asking for the
// parent's StaticClass inside the initialiser makes sure the parent exists first, regardless of
// initialisation order between source files. HeaderLevel compares the address of this object, so
// there must be just one. The parent address is stored in the header but not published here.
const TClassInfo& TGHPersistentObject::StaticClass() {
  static const TClassInfo info =
      ClassBuilder<TGHPersistentObject>("TGHPersistentObject", &TPersistent::StaticClass())
          .Int("ParentIndex", &TGHPersistentObject::ParentIndex, &TGHPersistentObject::SetParentIndex)
          .Str("ObjectName", &TGHPersistentObject::ObjectName, &TGHPersistentObject::SetObjectName)
          .Str("ObjectClassName", &TGHPersistentObject::ObjectClassName, &TGHPersistentObject::SetObjectClassName)
          .Str("ObjectModulName", &TGHPersistentObject::ObjectModulName, &TGHPersistentObject::SetObjectModulName)
          .Build();
  return info;
}
const TClassInfo& TGHPageList::StaticClass() {
  static const TClassInfo info = ClassBuilder<TGHPageList>("TGHPageList", &TGHPersistentObject::StaticClass())
                                     .Int("FirstPg", &TGHPageList::FirstPg, &TGHPageList::SetFirstPg)
                                     .Int("LastPg", &TGHPageList::LastPg, &TGHPageList::SetLastPg)
                                     .Int("CountPg", &TGHPageList::CountPg, &TGHPageList::SetCountPg)
                                     .Build();
  return info;
}
// SetCountIt also raises the update count, so code that restores both properties has to set
// UpdateCount last to keep its value.
const TClassInfo& TGHItemList::StaticClass() {
  static const TClassInfo info = ClassBuilder<TGHItemList>("TGHItemList", &TGHPageList::StaticClass())
                                     .Int64("CountIt", &TGHItemList::CountIt, &TGHItemList::SetCountIt)
                                     .Int("UpdateCount", &TGHItemList::UpdateCount, &TGHItemList::SetUpdateCount)
                                     .Build();
  return info;
}
// Only ReuseSlots is published; the chain heads and the reserved value travel through the stored
// header alone.
const TClassInfo& TGHDataListBase::StaticClass() {
  static const TClassInfo info =
      ClassBuilder<TGHDataListBase>("TGHDataListBase", &TGHItemList::StaticClass())
          .Bool("ReuseSlots", &TGHDataListBase::ReuseSlots, &TGHDataListBase::SetReuseSlots)
          .Build();
  return info;
}
const TClassInfo& TGHDataList::StaticClass() {
  static const TClassInfo info = ClassBuilder<TGHDataList>("TGHDataList", &TGHDataListBase::StaticClass()).Build();
  return info;
}
// The parent is TGHItemList, not TGHDataListBase: level 3 means different things in the two
// branches.
const TClassInfo& TGHSortableList::StaticClass() {
  static const TClassInfo info =
      ClassBuilder<TGHSortableList>("TGHSortableList", &TGHItemList::StaticClass()).Build();
  return info;
}
const TClassInfo& TGHBtreeList::StaticClass() {
  static const TClassInfo info =
      ClassBuilder<TGHBtreeList>("TGHBtreeList", &TGHSortableList::StaticClass())
          .Int("RootPg", &TGHBtreeList::RootPg, &TGHBtreeList::SetRootPg)
          .Int("CountUnused", &TGHBtreeList::CountUnused, &TGHBtreeList::SetCountUnused)
          .Int("Balance", &TGHBtreeList::Balance, &TGHBtreeList::SetBalance)
          .Bool("AllowDuplicates", &TGHBtreeList::AllowDuplicates, &TGHBtreeList::SetAllowDuplicates)
          .Build();
  return info;
}
const TClassInfo& TGHField::StaticClass() {
  static const TClassInfo info = ClassBuilder<TGHField>("TGHField", &TGHPersistentObject::StaticClass())
                                     .Int("FieldIndex", &TGHField::FieldIndex, &TGHField::SetFieldIndex)
                                     .Bool("ixAscending", &TGHField::ixAscending, &TGHField::SetixAscending)
                                     .Int("DefSize", &TGHField::DefSize, &TGHField::SetDefSize)
                                     .Int("UserInfo", &TGHField::UserInfo, &TGHField::SetUserInfo)
                                     .Str("DefaultValue", &TGHField::DefaultValue, &TGHField::SetDefaultValue)
                                     .Build();
  return info;
}
// The typed fields add no properties, but each is a class step of its own and so writes an empty
// level 2 after the TGHField values.
const TClassInfo& TGHIntegerField::StaticClass() {
  static const TClassInfo info = ClassBuilder<TGHIntegerField>("TGHIntegerField", &TGHField::StaticClass()).Build();
  return info;
}
const TClassInfo& TGHFloatField::StaticClass() {
  static const TClassInfo info = ClassBuilder<TGHFloatField>("TGHFloatField", &TGHField::StaticClass()).Build();
  return info;
}
const TClassInfo& TGHCharField::StaticClass() {
  static const TClassInfo info = ClassBuilder<TGHCharField>("TGHCharField", &TGHField::StaticClass()).Build();
  return info;
}
const TClassInfo& TGHItemClass::StaticClass() {
  static const TClassInfo info =
      ClassBuilder<TGHItemClass>("TGHItemClass", &TGHPersistentObject::StaticClass())
          .Str("InterfaceAlias", &TGHItemClass::InterfaceAlias, &TGHItemClass::SetInterfaceAlias)
          .Build();
  return info;
}
const TClassInfo& TGHIndexObject::StaticClass() {
  static const TClassInfo info =
      ClassBuilder<TGHIndexObject>("TGHIndexObject", &TGHItemClass::StaticClass())
          .Str("BaseObjectClass", &TGHIndexObject::BaseObjectClass, &TGHIndexObject::SetBaseObjectClass)
          .Int("Flags", &TGHIndexObject::Flags, &TGHIndexObject::SetFlags)
          .Build();
  return info;
}
const TClassInfo& TGHStorage::StaticClass() {
  static const TClassInfo info = ClassBuilder<TGHStorage>("TGHStorage", &TGHDataList::StaticClass())
                                     .Int("SchemaTAN", &TGHStorage::SchemaTAN, &TGHStorage::SetSchemaTAN)
                                     .Int("SchemaVersion", &TGHStorage::SchemaVersion, &TGHStorage::SetSchemaVersion)
                                     .Build();
  return info;
}
// MaxFieldCount is paired with a setter that does nothing, so writing the property has no effect;
// code uses SetMaxFieldCount instead. Setting MaxStructureSize does not mark the header Dirty, as
// it is not stored.
const TClassInfo& TGHTable::StaticClass() {
  static const TClassInfo info =
      ClassBuilder<TGHTable>("TGHTable", &TGHDataList::StaticClass())
          .Str("BaseStructureName", &TGHTable::BaseStructureName, &TGHTable::SetBaseStructureName)
          .Int("MaxFieldCount", &TGHTable::MaxFieldCount, &TGHTable::IgnoreMaxFieldCount)
          .Int("MaxStructureSize", &TGHTable::MaxStructureSize, &TGHTable::SetMaxStructureSize)
          .Build();
  return info;
}
// Has no properties of its own, yet its place between TGHBtreeList and TGHResultSet fixes the
// latter's level at 6.
const TClassInfo& TGHIndex::StaticClass() {
  static const TClassInfo info = ClassBuilder<TGHIndex>("TGHIndex", &TGHBtreeList::StaticClass()).Build();
  return info;
}
const TClassInfo& TGHResultSet::StaticClass() {
  static const TClassInfo info = ClassBuilder<TGHResultSet>("TGHResultSet", &TGHIndex::StaticClass())
                                     .Str("OrderBy", &TGHResultSet::OrderBy, &TGHResultSet::SetOrderBy)
                                     .Build();
  return info;
}
