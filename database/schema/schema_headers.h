#pragma once
// Headers of the persistent schema objects: the small records of published
// properties that each object keeps as one item of "$ROOT". A stored header
// is a record item (13 bytes: length, flags, class address, stamp) followed
// by a packed record with one sub-record per class level, so that a header
// written by a class with fewer levels or values still loads with defaults.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "database/store/byte_order.h"
#include "database/store/item_address.h"
#include "database/store/packed_record.h"
#include "platform/component/component.h"

class TGdfPersistentObject;

namespace database {
// Bytes before the packed record of a stored header (and of every record item).
constexpr int kRecordItemHeader = 13;
constexpr int kFreeChainCount = 7;

// One sub-record being written: values in order, empty ones absent.
class THeaderLevelWriter {
public:
  void Int32(std::int32_t v);
  void UInt32(std::uint32_t v) { Int32(static_cast<std::int32_t>(v)); }
  void Int64(std::int64_t v);
  void Byte(std::uint8_t v);
  void Address(const GdfItemAddress& a);
  void Text(const std::string& s);  // empty: absent
  void Raw(const void* data, int length);
  // The sub-record's packed bytes.
  std::string Pack() const;

private:
  std::vector<std::string> values_;
};

// Reads the values of one sub-record; a value that is absent or of the
// wrong width reads as its default.
class THeaderLevelReader {
public:
  THeaderLevelReader() = default;
  // data may be null (no sub-record): every value reads as its default.
  THeaderLevelReader(const std::uint8_t* data, int length);
  std::int32_t Int32(std::int32_t def);
  std::uint32_t UInt32(std::uint32_t def) { return static_cast<std::uint32_t>(Int32(static_cast<std::int32_t>(def))); }
  std::int64_t Int64(std::int64_t def);
  std::uint8_t Byte(std::uint8_t def);
  GdfItemAddress Address(const GdfItemAddress& def);
  std::string Text(const std::string& def = {});
  // The next value's bytes (nullptr and 0 when absent).
  bool Raw(const std::uint8_t*& data, int& length);

private:
  bool Next(const std::uint8_t*& data, int& length);
  const std::uint8_t* data_ = nullptr;
  int length_ = 0;
  int index_ = 0;
};

}  // namespace database

// Header of every persistent object (level 0).
class TGHPersistentObject : public TPersistent {
  TV_CLASS(TGHPersistentObject)
public:
  explicit TGHPersistentObject(TGdfPersistentObject* owner = nullptr);
  ~TGHPersistentObject() override = default;

  // Number of class steps up to TGHPersistentObject.
  int HeaderLevel() const;
  // Puts every property to its stored value; item null (or an item of
  // length 0) puts them to their defaults. item covers length bytes.
  void ReadFrom(const std::uint8_t* item, std::size_t length);
  // The stored item: record item header and the packed levels.
  std::string WriteTo() const;

  std::int32_t ParentIndex() const { return parentIndex_; }
  void SetParentIndex(std::int32_t v);
  const std::string& ObjectName() const { return objectName_; }
  void SetObjectName(const std::string& v);
  std::string ObjectClassName() const;
  void SetObjectClassName(const std::string& v);
  const std::string& ObjectModulName() const { return objectModulName_; }
  void SetObjectModulName(const std::string& v);
  const GdfItemAddress& ParentAddress() const { return parentAddress_; }
  void SetParentAddress(const GdfItemAddress& a);

  GdfItemAddress OwnAddress = NilItemAddress;
  bool Dirty = false;
  TGdfPersistentObject* Owner() const { return owner_; }
  void SetOwner(TGdfPersistentObject* owner) { owner_ = owner; }

protected:
  // Each class reads and writes the values of its own level after its base.
  virtual void ReadLevels(std::vector<database::THeaderLevelReader>& levels);
  virtual void WriteLevels(std::vector<database::THeaderLevelWriter>& levels) const;
  // A property that changes the schema: Dirty and the storage's SchemaTAN.
  void SchemaChanged();
  void Changed() { Dirty = true; }

private:
  TGdfPersistentObject* owner_;
  std::int32_t parentIndex_ = 0;
  std::string objectName_;
  std::string objectClassName_;
  std::string objectModulName_;
  GdfItemAddress parentAddress_ = NilItemAddress;
};

class TGHPageList : public TGHPersistentObject {
  TV_CLASS(TGHPageList)
public:
  using TGHPersistentObject::TGHPersistentObject;
  std::uint32_t FirstPg() const { return firstPg_; }
  void SetFirstPg(std::uint32_t v) { firstPg_ = v, Changed(); }
  std::uint32_t LastPg() const { return lastPg_; }
  void SetLastPg(std::uint32_t v) { lastPg_ = v, Changed(); }
  std::int32_t CountPg() const { return countPg_; }
  void SetCountPg(std::int32_t v) { countPg_ = v, Changed(); }

protected:
  void ReadLevels(std::vector<database::THeaderLevelReader>& levels) override;
  void WriteLevels(std::vector<database::THeaderLevelWriter>& levels) const override;

private:
  std::uint32_t firstPg_ = 0xFFFFFFFF;
  std::uint32_t lastPg_ = 0xFFFFFFFF;
  std::int32_t countPg_ = 0;
};

class TGHItemList : public TGHPageList {
  TV_CLASS(TGHItemList)
public:
  using TGHPageList::TGHPageList;
  std::int64_t CountIt() const { return countIt_; }
  // Every change of the count is an update.
  void SetCountIt(std::int64_t v) { countIt_ = v, ++updateCount_, Changed(); }
  std::int32_t UpdateCount() const { return updateCount_; }
  void SetUpdateCount(std::int32_t v) { updateCount_ = v, Changed(); }

protected:
  void ReadLevels(std::vector<database::THeaderLevelReader>& levels) override;
  void WriteLevels(std::vector<database::THeaderLevelWriter>& levels) const override;

private:
  std::int64_t countIt_ = 0;
  std::int32_t updateCount_ = 0;
};

class TGHDataListBase : public TGHItemList {
  TV_CLASS(TGHDataListBase)
public:
  using TGHItemList::TGHItemList;
  bool ReuseSlots() const { return reuseSlots_ != 0; }
  void SetReuseSlots(bool v) { reuseSlots_ = v ? 1 : 0, Changed(); }
  std::int32_t FreeChain(int cls) const { return freeChains_[static_cast<std::size_t>(cls)]; }
  void SetFreeChain(int cls, std::int32_t page) { freeChains_[static_cast<std::size_t>(cls)] = page, Changed(); }
  std::int32_t Reserved() const { return reserved_; }
  // Clears every head and the reserved value.
  void ResetFreeChains();

protected:
  void ReadLevels(std::vector<database::THeaderLevelReader>& levels) override;
  void WriteLevels(std::vector<database::THeaderLevelWriter>& levels) const override;

private:
  std::int32_t reserved_ = -1;
  std::uint8_t reuseSlots_ = 1;
  std::array<std::int32_t, database::kFreeChainCount> freeChains_{-1, -1, -1, -1, -1, -1, -1};
};

class TGHDataList : public TGHDataListBase {
  TV_CLASS(TGHDataList)
public:
  using TGHDataListBase::TGHDataListBase;
  const GdfItemAddress& SpareAddress() const { return spareAddress_; }
  void SetSpareAddress(const GdfItemAddress& a);

protected:
  void ReadLevels(std::vector<database::THeaderLevelReader>& levels) override;
  void WriteLevels(std::vector<database::THeaderLevelWriter>& levels) const override;

private:
  GdfItemAddress spareAddress_ = NilItemAddress;
};

class TGHSortableList : public TGHItemList {
  TV_CLASS(TGHSortableList)
public:
  using TGHItemList::TGHItemList;
};

class TGHBtreeList : public TGHSortableList {
  TV_CLASS(TGHBtreeList)
public:
  using TGHSortableList::TGHSortableList;
  std::uint32_t RootPg() const { return rootPg_; }
  void SetRootPg(std::uint32_t v) { rootPg_ = v, Changed(); }
  std::int32_t CountUnused() const { return countUnused_; }
  void SetCountUnused(std::int32_t v) { countUnused_ = v, Changed(); }
  std::int32_t Balance() const { return balance_; }
  void SetBalance(std::int32_t v) { balance_ = v, Changed(); }
  bool AllowDuplicates() const { return allowDuplicates_; }
  void SetAllowDuplicates(bool v) { allowDuplicates_ = v, Changed(); }

protected:
  void ReadLevels(std::vector<database::THeaderLevelReader>& levels) override;
  void WriteLevels(std::vector<database::THeaderLevelWriter>& levels) const override;

private:
  std::uint32_t rootPg_ = 0xFFFFFFFF;
  std::int32_t countUnused_ = 0;
  std::int32_t balance_ = 50;
  bool allowDuplicates_ = false;
};

class TGHField : public TGHPersistentObject {
  TV_CLASS(TGHField)
public:
  using TGHPersistentObject::TGHPersistentObject;
  std::int32_t FieldIndex() const { return fieldIndex_; }
  void SetFieldIndex(std::int32_t v);
  bool ixAscending() const { return ixAscending_; }
  void SetixAscending(bool v);
  std::int32_t DefSize() const { return defSize_; }
  void SetDefSize(std::int32_t v) { defSize_ = v, Changed(); }
  std::int32_t UserInfo() const { return userInfo_; }
  void SetUserInfo(std::int32_t v) { userInfo_ = v, Changed(); }
  const std::string& DefaultValue() const { return defaultValue_; }
  void SetDefaultValue(const std::string& v);

protected:
  void ReadLevels(std::vector<database::THeaderLevelReader>& levels) override;
  void WriteLevels(std::vector<database::THeaderLevelWriter>& levels) const override;

private:
  std::int32_t fieldIndex_ = -1;
  bool ixAscending_ = true;
  std::int32_t defSize_ = 0;
  std::int32_t userInfo_ = 0;
  std::string defaultValue_;
};

class TGHIntegerField : public TGHField {
  TV_CLASS(TGHIntegerField)
public:
  using TGHField::TGHField;
};
class TGHFloatField : public TGHField {
  TV_CLASS(TGHFloatField)
public:
  using TGHField::TGHField;
};
class TGHCharField : public TGHField {
  TV_CLASS(TGHCharField)
public:
  using TGHField::TGHField;
};

class TGHItemClass : public TGHPersistentObject {
  TV_CLASS(TGHItemClass)
public:
  using TGHPersistentObject::TGHPersistentObject;
  const std::string& InterfaceAlias() const { return interfaceAlias_; }
  void SetInterfaceAlias(const std::string& v);

protected:
  void ReadLevels(std::vector<database::THeaderLevelReader>& levels) override;
  void WriteLevels(std::vector<database::THeaderLevelWriter>& levels) const override;

private:
  std::string interfaceAlias_;
};

class TGHIndexObject : public TGHItemClass {
  TV_CLASS(TGHIndexObject)
public:
  using TGHItemClass::TGHItemClass;
  const std::string& BaseObjectClass() const { return baseObjectClass_; }
  void SetBaseObjectClass(const std::string& v);
  std::int32_t Flags() const { return flags_; }
  void SetFlags(std::int32_t v);

protected:
  void ReadLevels(std::vector<database::THeaderLevelReader>& levels) override;
  void WriteLevels(std::vector<database::THeaderLevelWriter>& levels) const override;

private:
  std::string baseObjectClass_;
  std::int32_t flags_ = 0;
};

class TGHStorage : public TGHDataList {
  TV_CLASS(TGHStorage)
public:
  using TGHDataList::TGHDataList;
  std::uint32_t SchemaTAN() const { return schemaTAN_; }
  // Set by the storage's TouchSchema.
  void SetSchemaTAN(std::uint32_t v) { schemaTAN_ = v, Changed(); }
  std::int32_t SchemaVersion() const { return schemaVersion_; }
  void SetSchemaVersion(std::int32_t v) { schemaVersion_ = v, Changed(); }

protected:
  void ReadLevels(std::vector<database::THeaderLevelReader>& levels) override;
  void WriteLevels(std::vector<database::THeaderLevelWriter>& levels) const override;

private:
  std::uint32_t schemaTAN_ = 0;
  std::int32_t schemaVersion_ = 0;
};

class TGHTable : public TGHDataList {
  TV_CLASS(TGHTable)
public:
  using TGHDataList::TGHDataList;
  const std::string& BaseStructureName() const { return baseStructureName_; }
  void SetBaseStructureName(const std::string& v);
  std::int32_t MaxFieldCount() const { return maxFieldCount_; }
  void SetMaxFieldCount(std::int32_t v) { maxFieldCount_ = v, Changed(); }
  // Published, but not part of the stored header.
  std::int32_t MaxStructureSize() const { return maxStructureSize_; }
  void SetMaxStructureSize(std::int32_t v) { maxStructureSize_ = v; }
  // MaxFieldCount is read-only to property texts: the table computes it.
  void IgnoreMaxFieldCount(std::int32_t) {}

protected:
  void ReadLevels(std::vector<database::THeaderLevelReader>& levels) override;
  void WriteLevels(std::vector<database::THeaderLevelWriter>& levels) const override;

private:
  std::string baseStructureName_;
  std::int32_t maxFieldCount_ = 0;
  std::int32_t maxStructureSize_ = 0;
};

class TGHIndex : public TGHBtreeList {
  TV_CLASS(TGHIndex)
public:
  using TGHBtreeList::TGHBtreeList;
};

class TGHResultSet : public TGHIndex {
  TV_CLASS(TGHResultSet)
public:
  using TGHIndex::TGHIndex;
  const std::string& OrderBy() const { return orderBy_; }
  void SetOrderBy(const std::string& v) { orderBy_ = v, Changed(); }

protected:
  void ReadLevels(std::vector<database::THeaderLevelReader>& levels) override;
  void WriteLevels(std::vector<database::THeaderLevelWriter>& levels) const override;

private:
  std::string orderBy_;
};
