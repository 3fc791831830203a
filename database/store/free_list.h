#pragma once
// What the local filer needs of the schema layer: the storage's item list
// "$FREE_LIST", in which the file's free space is kept, and the storage
// that opens it for the writing transaction. The list's pages live in the
// store itself and change with the writer's transaction, so a rollback or a
// crash takes the free-space changes back with everything else.

#include <cstddef>
#include <cstdint>

#include "database/store/item_address.h"

namespace database {

class IGdfFreeList {
public:
  virtual ~IGdfFreeList() = default;
  // Address of the list's first item, NilItemAddress when the list is empty.
  virtual GdfItemAddress FirstItem() = 0;
  // Copies the item at address (its length word included) into dest, which
  // holds size bytes; false when there is no item there or it is longer.
  virtual bool ReadItem(const GdfItemAddress& address, std::uint8_t* dest, std::size_t size) = 0;
  // Overwrites the item at address with item (same length).
  virtual void WriteItem(const GdfItemAddress& address, const std::uint8_t* item) = 0;
  // Adds a copy of item (its length word included); returns its address.
  virtual GdfItemAddress AddItem(const std::uint8_t* item) = 0;
  virtual void DeleteItem(const GdfItemAddress& address) = 0;
};

// The storage a page reader serves, as far as the filer is concerned.
class IGdfReaderStorage {
public:
  virtual ~IGdfReaderStorage() = default;
  // "$FREE_LIST" of the storage, opened on the reader that writes; nullptr
  // when it cannot be opened (the filer then keeps no free space).
  virtual IGdfFreeList* OpenFreeList() = 0;
  virtual void CloseFreeList(IGdfFreeList* list) = 0;
};

}  // namespace database
