#pragma once
// Lists of 8192-byte pages owned by one schema object: the doubly linked
// page chain (TGdfPageList) and the items kept in the pages' item blocks
// with a cursor (TGdfItemList). A page belongs to a list when its owner
// field (bytes 18-23) holds the list header's OwnAddress.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "database/schema/persistent_object.h"
#include "database/store/change_counter.h"
#include "database/store/file_format.h"
#include "database/store/item_block.h"
#include "database/store/page_reader.h"

class TGdfItemClass;
class TGdfItemProvider;
class TGdfIndex;


// Keeps the reader from evicting pages while the scope holds pointers.
class TPageReaderLock {
public:
  explicit TPageReaderLock(TGdfPageReader* reader) : reader_(reader) {
    if (reader_) reader_->Lock();
  }
  ~TPageReaderLock() {
    if (reader_) reader_->Unlock();
  }
  TPageReaderLock(const TPageReaderLock&) = delete;
  TPageReaderLock& operator=(const TPageReaderLock&) = delete;

private:
  TGdfPageReader* reader_;
};

class TPageReaderFreeze {
public:
  explicit TPageReaderFreeze(TGdfPageReader* reader) : reader_(reader) { reader_->Freeze(); }
  ~TPageReaderFreeze() noexcept(false) {
    // An exception already on its way wins over a mismatch report.
    if (std::uncaught_exceptions() > 0) {
      try {
        reader_->UnFreeze();
      } catch (...) {
        // The exception on its way is what the caller is told.
      }
    } else {
      reader_->UnFreeze();
    }
  }
  TPageReaderFreeze(const TPageReaderFreeze&) = delete;
  TPageReaderFreeze& operator=(const TPageReaderFreeze&) = delete;

private:
  TGdfPageReader* reader_;
};

namespace database {
constexpr int kListNext = 4;
constexpr int kListPrev = 8;
constexpr int kListOwner = 18;
constexpr int kListBlock = 24;
constexpr int kDataListBlock = 30;
constexpr std::uint8_t kPageNotInChain = 1;
// Largest item an empty page of the kind takes.
constexpr int kMaxListItem = 8192 - kListBlock - 14;
constexpr int kMaxDataListItem = 8192 - kDataListBlock - 14;
}  // namespace database

class TGdfPageList : public TGdfPersistentObject {
  TV_PERSISTENT(TGdfPageList, TGHPageList)
public:
  using TGdfPersistentObject::TGdfPersistentObject;

  virtual void Clear();
  virtual void FreePage(std::uint32_t& page);
  virtual void InitPage(std::uint8_t* page);
  void Unload() override { Clear(); }

  bool SystemList = false;

  // Pages of the chain (nullptr and kNoPage at the end).
  std::uint8_t* FirstPage(std::uint32_t& page);
  std::uint8_t* LastPage(std::uint32_t& page);
  std::uint8_t* NextPage(std::uint32_t& page);
  std::uint8_t* PriorPage(std::uint32_t& page);
  // A new initialised page linked after page (kNoPage: the only page);
  // page becomes its number.
  std::uint8_t* AppendPageAfter(std::uint32_t& page);

  // The page, or nullptr when it has no stored version.
  std::uint8_t* GetListPage(std::uint32_t page, bool update);
  bool OwnsPage(const std::uint8_t* page) const;
  // The page's item block; raises for a page whose block header is damaged.
  GdfItemBlock* BlockOf(std::uint8_t* page, std::uint32_t pageNo) const;
  // Item of a slot, checked against its block; nullptr for a free slot.
  // Inline: scans call it for every slot they pass.
  static GdfItem* CheckedItem(GdfItemBlock* block, int slot, std::uint32_t pageNo) {
    if (slot < 0 || slot >= SlotCount(block)) return nullptr;
    const std::uint16_t value = SlotValue(block, slot);
    if (value & database::kFreeSlotFlag) return nullptr;
    const int size = BlockSize(block);
    if (value < LowestItem(block) || value + 2 > size || ItemLength(block + value) < 2 ||
        value + ItemLength(block + value) > size)
      RaiseDamagedItem(pageNo, slot);
    return block + value;
  }
  // Room of an empty page of this list.
  virtual int MaxItemSize() const { return database::kMaxListItem; }
  // Pages the list has allocated and not freed.
  std::int32_t CountPg() const { return Hdr()->CountPg(); }
  std::uint32_t FirstPg() const { return Hdr()->FirstPg(); }
  std::uint32_t LastPg() const { return Hdr()->LastPg(); }

protected:
  [[noreturn]] void RaiseDamaged(std::uint32_t page, int slot = -1) const;
  [[noreturn, gnu::cold]] static void RaiseDamagedItem(std::uint32_t pageNo, int slot);
  // Returns a page to the reader without touching the chain.
  void ReleaseStoredPage(std::uint32_t page);
};

class TvNode;
class TScriptParam;
namespace database {
struct NameLess;
// The named parameters of a compiled query (arithmetic_vocabulary.h).
using TScriptParams = std::map<std::string, std::shared_ptr<TScriptParam>, NameLess>;
}  // namespace database

class TGdfItemList : public TGdfPageList {
  TV_PERSISTENT(TGdfItemList, TGHItemList)
public:
  using TGdfPageList::TGdfPageList;
  ~TGdfItemList() override;

  virtual TGdfIndex* GetIndex(int) { return nullptr; }
  virtual int IndexCount() { return 0; }
  virtual TGdfIndex* ActiveIndex() { return nullptr; }
  virtual void SetActiveIndex(TGdfIndex*) {}
  virtual void DeleteItem(const GdfItemAddress& address);
  virtual void FetchItem(TGdfItemProvider* provider, bool force);
  // What FetchItem does once it has the item at provider's address: a step
  // that found the item under the page reader's lock hands it over here
  // instead of looking the page up a second time.
  virtual void ResolveFetched(TGdfItemProvider* provider, GdfItem* item);
  // The item that holds the bytes of item (forwarding followed).
  virtual GdfItem* ResolveItem(GdfItem* item);
  // The same, with the page that holds the bytes fetched for update.
  virtual GdfItem* ResolveItemForUpdate(GdfItem* item) { return ResolveItem(item); }
  virtual TGdfItemClass* Insert(TGdfItemClass*) { return nullptr; }
  virtual void ApplyUpdate(const GdfItemAddress&, int, const std::uint8_t*, const std::uint8_t*) {}
  virtual void Cancel();
  virtual void Delete();
  virtual void Edit() {}
  virtual void First();
  virtual void KeyText(bool, std::string& text) { text.clear(); }
  virtual void Last() {}
  virtual void Next();
  virtual void Prior() {}
  virtual void Post() {}
  virtual GdfItem* AddRecord(const GdfItem* record, GdfItemAddress& address);
  virtual GdfItem* AllocateItem(int size, GdfItemAddress& address);
  virtual std::int64_t Count() { return Hdr()->CountIt(); }
  virtual void SetReference(const void*, const GdfItemAddress&) {}
  void Clear() override;

  GdfItem* FirstItem(GdfItemAddress& address);
  GdfItem* LastItem(GdfItemAddress& address);
  GdfItem* NextItem(GdfItemAddress& address);
  GdfItem* PriorItem(GdfItemAddress& address);
  GdfItem* ItemAt(const GdfItemAddress& address);
  // The item stored at address, forwarding not followed.
  GdfItem* RawItem(const GdfItemAddress& address);
  GdfItem* ItemForWrite(const GdfItemAddress& address);
  void DeleteAndNext(const GdfItemAddress& address, GdfItemAddress& next);
  TGdfItemClass* CurrentItemClass();
  // Compile a text through the process-wide query script with itemClass
  // (default: the list's item class) as context; the script is unbound
  // again also when the compile fails. The text's parameters go to params
  // when given. Both are the query layer's, defined with the script
  // (database/query/query_script.cpp); nothing in this layer calls them.
  std::unique_ptr<TvNode> CompileExpression(std::string_view text, TGdfItemClass* itemClass = nullptr,
                                            std::uint16_t resultType = 0, database::TScriptParams* params = nullptr);
  // The same for a condition: the result is a Boolean node ("Boolean
  // expression expected" otherwise).
  std::unique_ptr<TvNode> CompileFilter(std::string_view text, TGdfItemClass* itemClass = nullptr,
                                        database::TScriptParams* params = nullptr);

  TGdfItemProvider* Provider() const { return provider_; }
  // The list uses provider (not owned) for its cursor.
  void SetProvider(TGdfItemProvider* provider) { provider_ = provider; }
  TGdfItemClass* ItemClass() const { return itemClass_; }
  void SetItemClass(TGdfItemClass* c) { itemClass_ = c; }
  // The page's item block when the page belongs to the list's chain, else
  // nullptr; buffer receives the page. The page a walk stands on is kept
  // while the change counter has not moved (every structural change and
  // every dropped page moves it): a step inside it needs no page lookup
  // and no second block check.
  GdfItemBlock* WalkBlock(std::uint32_t page, std::uint8_t*& buffer) {
    // Read before the lookup: a page the lookup drops moves the counter past it.
    const std::uint64_t stamp = ChangeCounter();
    if (page == walk_.Page && stamp == walk_.Stamp && reader_ == walk_.Reader)
      buffer = walk_.Buffer;
    else if (!LoadWalkPage(page, stamp, buffer))
      return nullptr;
    return (buffer[database::kPageFlagsOffset] & database::kPageNotInChain) ? nullptr : walk_.Block;
  }
  bool EofFlag = false;
  bool BofFlag = false;
  int ListState = 1;

protected:
  // Count changes go through the header (which also counts the update).
  void AddCount(std::int64_t delta) { Hdr()->SetCountIt(Hdr()->CountIt() + delta); }
  // Raises "Record too large" for a size no page of the list can take.
  void CheckItemSize(int size) const;
  TGdfItemProvider* provider_ = nullptr;
  TGdfItemClass* itemClass_ = nullptr;
  GdfItemAddress workAddress_ = NilItemAddress;

private:
  // The page a walk stands on (WalkBlock).
  struct TWalkPage {
    std::uint32_t Page = database::kNoPage;
    const TGdfPageReader* Reader = nullptr;
    std::uint8_t* Buffer = nullptr;
    GdfItemBlock* Block = nullptr;
    std::uint64_t Stamp = 0;
  };
  // Looks the page up and keeps it as the walk's page; false when the list
  // does not own it.
  bool LoadWalkPage(std::uint32_t page, std::uint64_t stamp, std::uint8_t*& buffer);
  TWalkPage walk_;
};
