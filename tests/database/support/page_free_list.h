#pragma once
// Test double of the schema layer's "$FREE_LIST": an item list kept in list
// pages of the store itself (head page 1, the storage's root page), read and
// changed through the writer's page reader, so that its changes commit,
// roll back and survive crashes together with the pages it describes.

#include <cstdint>
#include <memory>

#include "database/free_list.h"
#include "database/indirect_page_reader.h"

namespace database_test {

class TPageFreeList final : public database::IGdfFreeList {
public:
  explicit TPageFreeList(TGdfIndirectPageReader& reader);
  GdfItemAddress FirstItem() override;
  bool ReadItem(const GdfItemAddress& address, std::uint8_t* dest, std::size_t size) override;
  void WriteItem(const GdfItemAddress& address, const std::uint8_t* item) override;
  GdfItemAddress AddItem(const std::uint8_t* item) override;
  void DeleteItem(const GdfItemAddress& address) override;

  // Pages of the list and items in it (for tests).
  int PageCount();
  int ItemCount();

private:
  std::uint8_t* Page(std::uint32_t page, bool update);
  TGdfIndirectPageReader& reader_;
  std::uint32_t hint_ = 1;
};

// The storage as far as the filer sees it: it opens the free list on the
// writer's reader.
class TTestStorage final : public database::IGdfReaderStorage {
public:
  void Attach(TGdfIndirectPageReader* reader) { reader_ = reader; }
  database::IGdfFreeList* OpenFreeList() override;
  void CloseFreeList(database::IGdfFreeList* list) override;
  int OpenCount() const { return openCount_; }

private:
  TGdfIndirectPageReader* reader_ = nullptr;
  std::unique_ptr<TPageFreeList> list_;
  int openCount_ = 0;
};

// Creates an empty list page of the free list (never compressed, no neighbours).
void InitFreeListPage(std::uint8_t* page);

}  // namespace database_test
