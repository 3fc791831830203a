/*
 * Keeps two working objects for a filer in the shadow storage: an index that leads from a record's
 * old address to its new one, and a list of references still to be corrected. Neither exists until
 * the first RecordFixup or RecordRelocation; before that, lookups find nothing. Clear empties them
 * and the destructor drops them. The methods that use them first take one process-wide lock, then
 * check that the system and its shadow storage are still the ones the object was built with, and
 * only then lock the page reader.
 */
#include "database/transaction/fixup_objects.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "database/schema/btree_list.h"
#include "database/schema/schema_headers.h"
#include "database/store/byte_order.h"
#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/transaction/gdf_system.h"
#include "database/transaction/transaction.h"
#include "platform/no_destructor.h"
#include "platform/text.h"

using namespace database;

// The three addresses take bytes 0-17 and the field index bytes 18-19; Load reads the same
// offsets, so both must change together. The index is kept in 16 bits, so a value outside 0 to
// 65535 does not come back unchanged.
void GdfReferenceFixup::Store(std::uint8_t* p) const noexcept {
  std::memset(p, 0, kFixupDataSize);
  Record.Store(p);
  Referenced.Store(p + 6);
  ItemClass.Store(p + 12);
  PutU16(p + 18, FieldIndex);
}

GdfReferenceFixup GdfReferenceFixup::Load(const std::uint8_t* p) noexcept {
  GdfReferenceFixup f;
  f.Record = GdfItemAddress::Load(p);
  f.Referenced = GdfItemAddress::Load(p + 6);
  f.ItemClass = GdfItemAddress::Load(p + 12);
  f.FieldIndex = GetU16(p + 18);
  return f;
}

namespace {

// The shadow storage is shared by every thread of the process (the stand-in
// server replays on one thread per connection).
std::recursive_mutex& ShadowSchemaLock() {
  // Filers that end as the process exits still take it (and the list below).
  static platform::NoDestructor<std::recursive_mutex> lock;
  // The mutex is recursive because RecordFixup and RecordRelocation hold it while they call
  // Create, which locks it again.
  return *lock;
}

const GdfItem* AsItem(const std::string& s) { return reinterpret_cast<const GdfItem*>(s.data()); }

// With newAddress the key has both values, as stored by RecordRelocation. Without it the key has
// the old address alone, which is how FindRelocation searches when the new one is unknown.
std::string FixupKey(TGdfIndex* index, const GdfItemAddress& oldAddress, const GdfItemAddress* newAddress) {
  std::uint8_t o[6], n[6];
  oldAddress.Store(o);
  std::vector<std::pair<const std::uint8_t*, int>> values = {{o, 6}};
  if (newAddress) {
    newAddress->Store(n);
    values.emplace_back(n, 6);
  }
  return index->MakeKey(values);
}

// The fix-up objects alive in this process, so that two filers of one
// alias never share (or drop) each other's objects.
std::vector<TGdfFixupObjects*>& LiveFixups() {
  static platform::NoDestructor<std::vector<TGdfFixupObjects*>> live;
  return *live;
}

void DropChild(TGdfInTransStorage* shadow, const std::string& name) {
  if (TGdfPersistentObject* old = shadow->ChildByName(name)) old->DropObject();
}

}  // namespace

TGdfFixupObjects::TGdfFixupObjects(TGdfInTransStorage* shadow, std::string alias)
    : shadow_(shadow), generation_(SystemGeneration()), alias_(std::move(alias)) {
  std::lock_guard guard(ShadowSchemaLock());
  std::string base = alias_;
  for (int n = 2;; ++n) {
    // Names are compared without regard to ASCII case, and objects that are no longer valid do not
    // block theirs. For alias DB the bases tried are DB, DB#2, DB#3 and so on.
    const bool taken = std::any_of(LiveFixups().begin(), LiveFixups().end(), [&](TGdfFixupObjects* f) {
      return f->Valid() && text::AsciiSameText(f->IndexName(), base + "$FIXUP");
    });
    if (!taken) break;
    base = alias_ + "#" + std::to_string(n);
  }
  indexName_ = base + "$FIXUP";
  listName_ = base + "$DOFIXUP";
  // Joining the list under the same lock as the search keeps two threads from choosing the same
  // name.
  LiveFixups().push_back(this);
}

void TGdfFixupObjects::Create() {
  std::lock_guard guard(ShadowSchemaLock());
  if (created_ || !Valid()) return;
  TPageReaderLock lock(shadow_->Reader());
  // Objects of that name belong to no live filer: left over, never shared.
  DropChild(shadow_, indexName_);
  DropChild(shadow_, listName_);
  shadow_->CloseDefinitions(nullptr);
  shadow_->DefineObject("TGdfIndex", indexName_, false);
  shadow_->DefineObject("TGdfIndexObject", "IDX$Order", false);
  // OLD is defined before NEW, which makes it value 0 of an entry and NEW value 1. FixupKey and
  // FindRelocation depend on that order.
  static_cast<TGdfField*>(shadow_->DefineObject("TGdfShortReferenceField", "OLD", true))->Hdr()->SetixAscending(true);
  shadow_->DefineObject("TGdfItemClass", "IDX$Structure", false);
  shadow_->DefineObject("TGdfShortReferenceField", "NEW", true);
  shadow_->CloseDefinitions(nullptr);
  shadow_->DefineObject("TGdfItemList", listName_, true);
  index_ = static_cast<TGdfIndex*>(shadow_->OpenObject(indexName_));
  list_ = static_cast<TGdfItemList*>(shadow_->OpenObject(listName_));
  // Set last, so if a step above throws, the next call drops what was left and starts again.
  created_ = true;
}

TGdfFixupObjects::~TGdfFixupObjects() {
  std::lock_guard guard(ShadowSchemaLock());
  // Done before the early return, since the constructor lists every object, even one that never
  // created anything.
  std::erase(LiveFixups(), this);
  if (!created_ || !Valid()) return;  // none, or the shadow storage took them with it
  try {
    TPageReaderLock lock(shadow_->Reader());
    // Dropping the templates closes the opened instances too.
    DropChild(shadow_, indexName_);
    DropChild(shadow_, listName_);
    shadow_->StoreSchemaChanges();
  } catch (...) {
    // A filer going away never fails; the shadow file goes at exit.
  }
}

bool TGdfFixupObjects::Valid() const {
  // SystemExists is asked before the system is touched. The generation tells a later system apart
  // even if its shadow storage has the same address.
  return SystemExists() && SystemGeneration() == generation_ && GetSystem().ShadowStorage() == shadow_;
}

void TGdfFixupObjects::RecordFixup(const std::uint8_t* data) {
  std::lock_guard guard(ShadowSchemaLock());
  // Recording raises here because a lost fix-up would go unnoticed; the reading methods just
  // return nothing.
  if (!Valid()) throw EGdfException("Fixup list of %s is gone", kCodeOrdinary, alias_.c_str());
  Create();
  TPageReaderLock lock(shadow_->Reader());
  GdfItemAddress at;
  GdfItem* item = list_->AllocateItem(kFixupItemSize, at);
  // Data must supply kFixupDataSize bytes in the layout of GdfReferenceFixup::Store; they go
  // behind the item's length word.
  std::memcpy(item + 2, data, kFixupDataSize);
}

bool TGdfFixupObjects::RecordRelocation(const GdfItemAddress& oldAddress, const GdfItemAddress& newAddress) {
  std::lock_guard guard(ShadowSchemaLock());
  if (!Valid()) throw EGdfException("Fixup list of %s is gone", kCodeOrdinary, alias_.c_str());
  Create();
  TPageReaderLock lock(shadow_->Reader());
  const std::string key = FixupKey(index_, oldAddress, &newAddress);
  GdfItemAddress at;
  return index_->InsertKey(AsItem(key), at);
}

bool TGdfFixupObjects::FindRelocation(const GdfItemAddress& oldAddress, GdfItemAddress& newAddress) {
  // Set first, so every false result leaves a nil address.
  newAddress = NilItemAddress;
  std::lock_guard guard(ShadowSchemaLock());
  if (!Valid()) return false;
  if (!created_) return false;  // nothing recorded yet
  TPageReaderLock lock(shadow_->Reader());
  const std::string key = FixupKey(index_, oldAddress, nullptr);
  GdfItemAddress at;
  if (!index_->FindKey(AsItem(key), at)) return false;
  const GdfItem* e = index_->ItemAt(at);
  const std::uint8_t* p;
  int n;
  if (!e || !CheckedPackedField(e + kEntryKey, ItemLength(e) - kEntryKey, 1, p, n) || n != 6) return false;
  newAddress = GdfItemAddress::Load(p);
  return true;
}

std::vector<GdfReferenceFixup> TGdfFixupObjects::Fixups() {
  std::vector<GdfReferenceFixup> out;
  std::lock_guard guard(ShadowSchemaLock());
  if (!Valid()) return out;
  if (!created_) return out;  // nothing recorded yet
  TPageReaderLock lock(shadow_->Reader());
  GdfItemAddress at;
  // Items of another length than RecordFixup allocates are skipped.
  for (GdfItem* item = list_->FirstItem(at); item; item = list_->NextItem(at))
    if (ItemLength(item) == kFixupItemSize) out.push_back(GdfReferenceFixup::Load(item + 2));
  return out;
}

void TGdfFixupObjects::Clear() {
  std::lock_guard guard(ShadowSchemaLock());
  if (!Valid()) return;
  if (!created_) return;  // nothing recorded yet
  TPageReaderLock lock(shadow_->Reader());
  // The objects stay defined and created_ stays true, so recording can go on without another
  // Create.
  list_->Clear();
  index_->Clear();
}

std::unique_ptr<TGdfFixupObjects> database::CreateFixupObjects(const std::string& alias) {
  // The shadow storage gets no fix-up objects of its own. Callers must expect a null result here
  // and when there is no system or no shadow reader.
  if (text::AsciiSameText(alias, "$SHADOW") || !SystemExists()) return nullptr;
  TGdfInTransStorage* shadow = GetSystem().ShadowStorage();
  if (!shadow || !shadow->Reader()) return nullptr;
  return std::make_unique<TGdfFixupObjects>(shadow, alias);
}
