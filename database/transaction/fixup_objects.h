#pragma once
// Relocation records of one local store, kept in the process's shadow
// storage: the index alias + "$FIXUP" maps an item address that a replayed
// insert was logged under (OLD) to the address the record got (NEW), and
// the list alias + "$DOFIXUP" holds the reference fields that still point
// at logged addresses. After a replay each pending reference is redirected
// through the index.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/store/item_address.h"
#include "database/store/store_hooks.h"

class TGdfIndex;
class TGdfItemList;
class TGdfInTransStorage;

namespace database {

constexpr int kFixupDataSize = 24;
constexpr int kFixupItemSize = 2 + kFixupDataSize;

// The 24 bytes of a pending reference: the record holding the reference
// field, the address it refers to (as logged), the header address of the
// record's item class and the field's FieldIndex. The table is the owner of
// the record's page.
struct GdfReferenceFixup {
  GdfItemAddress Record = NilItemAddress;
  GdfItemAddress Referenced = NilItemAddress;
  GdfItemAddress ItemClass = NilItemAddress;
  std::uint16_t FieldIndex = 0;

  void Store(std::uint8_t* p) const noexcept;
  static GdfReferenceFixup Load(const std::uint8_t* p) noexcept;
};

}  // namespace database

class TGdfFixupObjects final : public database::IGdfFilerFixups {
public:
  // Takes the names for alias; the objects come with Create.
  TGdfFixupObjects(TGdfInTransStorage* shadow, std::string alias);
  // Closes the opened objects and drops them from the shadow schema, unless
  // they were never created or the shadow storage is already gone.
  ~TGdfFixupObjects() override;
  TGdfFixupObjects(const TGdfFixupObjects&) = delete;
  TGdfFixupObjects& operator=(const TGdfFixupObjects&) = delete;

  // Creates (or recreates, dropping leftovers of an earlier filer of the
  // alias) the index and the list in the shadow storage, once: only a
  // replay needs them, so a store that is only read never pays for them.
  // Nothing happens once the shadow storage is gone.
  void Create();
  // database::IGdfFilerFixups: Create, then the records.
  TGdfFixupObjects* Objects() override {
    Create();
    return this;
  }

  // Appends a 26-byte item holding data (24 bytes) to the list.
  void RecordFixup(const std::uint8_t* data);
  // Enters the pair into the index; false when oldAddress is already there.
  bool RecordRelocation(const GdfItemAddress& oldAddress, const GdfItemAddress& newAddress);
  // The address a record logged at oldAddress was stored under.
  bool FindRelocation(const GdfItemAddress& oldAddress, GdfItemAddress& newAddress);
  // The recorded fix-ups in list order.
  std::vector<database::GdfReferenceFixup> Fixups();
  // Empties both (after a replay, or when it failed).
  void Clear();

  const std::string& IndexName() const { return indexName_; }
  const std::string& ListName() const { return listName_; }
  TGdfIndex* FixupIndex() const { return index_; }
  TGdfItemList* FixupList() const { return list_; }
  bool Valid() const;

private:
  TGdfInTransStorage* shadow_;
  unsigned long generation_;
  std::string alias_;
  // alias + "$FIXUP" and alias + "$DOFIXUP"; a second live filer of the
  // same alias in one process (a server beside a client) gets a numbered
  // alias instead of taking the first one's objects.
  std::string indexName_, listName_;
  TGdfIndex* index_ = nullptr;
  TGdfItemList* list_ = nullptr;
  bool created_ = false;
};

namespace database {
// The fix-up objects for a new local filer of alias: none for the shadow
// store itself or while the shadow storage does not exist yet.
std::unique_ptr<TGdfFixupObjects> CreateFixupObjects(const std::string& alias);
}  // namespace database
