#pragma once
// Slotted item block of a list page: items packed from the block's end
// toward its header, found through a slot array that grows from the front,
// so that an item keeps its slot index while it moves inside the block.
//
// 16-bit words: 0 BlockSize, 1 LowestItem, 2 FreedBytes, 3 SlotCount,
// 4 FreeSlotHead (0xFFFF none, else 0x8000 | index), 5 + i slot i (an
// offset below 0x8000, or 0x8000 | next free index, 0xFFFF ending the chain).
// An item starts with its u16 length, the length word included.
//
// Broken invariants raise EAssertionFailed ("Assertion fehlges"): the block
// is then to be considered damaged.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "database/store/byte_order.h"

using GdfItemBlock = std::uint8_t;
using GdfItem = std::uint8_t;
// Negative, zero or positive as a sorts before, with or after b.
using TItemCompare = std::function<int(const GdfItem* a, const GdfItem* b)>;

namespace database {
constexpr std::uint16_t kNoFreeSlot = 0xFFFF;
constexpr std::uint16_t kFreeSlotFlag = 0x8000;
constexpr int kBlockHeaderSize = 10;
}  // namespace database

// Header fields (inline: every step of a scan reads them).
inline std::uint16_t BlockSize(const GdfItemBlock* block) { return database::GetU16(block); }
inline std::uint16_t LowestItem(const GdfItemBlock* block) { return database::GetU16(block + 2); }
inline std::uint16_t FreedBytes(const GdfItemBlock* block) { return database::GetU16(block + 4); }
inline std::uint16_t SlotCount(const GdfItemBlock* block) { return database::GetU16(block + 6); }
inline std::uint16_t FreeSlotHead(const GdfItemBlock* block) { return database::GetU16(block + 8); }
inline std::uint16_t SlotValue(const GdfItemBlock* block, int index) { return database::GetU16(block + 10 + 2 * index); }
inline std::uint16_t ItemLength(const GdfItem* item) { return database::GetU16(item); }
// Room between the slot array and the items, keeping a reserve.
int ContiguousRoom(const GdfItemBlock* block);
// What compaction can make available.
int TotalRoom(const GdfItemBlock* block);
int UsedBytes(const GdfItemBlock* block);

void InitItemBlock(GdfItemBlock* block);
// With a page: the page's BlockOffset (u16 at 16) := block - page and
// BlockSize := pageSize - BlockOffset; without: BlockSize := pageSize.
void InitBlockInPage(GdfItemBlock* block, std::uint8_t* page, int pageSize);
// List pages: Size 8192 and the block at 24; data-list pages: the link
// address (0xFFFFFFFF, 0xFFFF) at 24 and the block at 30.
void InitListPage(std::uint8_t* page);
void InitDataListPage(std::uint8_t* page);
// The item of slot index; nullptr for a free slot or one past the end
// (inline: every probe of a search asks for one).
inline GdfItem* ItemOfSlot(GdfItemBlock* block, int index) {
  if (index < 0 || index >= SlotCount(block)) return nullptr;
  const std::uint16_t slot = SlotValue(block, index);
  return (slot & database::kFreeSlotFlag) != 0 ? nullptr : block + slot;
}
inline const GdfItem* ItemOfSlot(const GdfItemBlock* block, int index) {
  return ItemOfSlot(const_cast<GdfItemBlock*>(block), index);
}
GdfItem* AllocItem(GdfItemBlock* block, int size);
GdfItem* PlaceItem(GdfItemBlock* block, const GdfItem* item);
void CopyItem(GdfItem* dest, const GdfItem* item);
void CopyItemResized(GdfItem* dest, const GdfItem* item, int newLength);
// slotIndex < 0 appends a slot, else a slot is inserted there.
GdfItem* AddItem(GdfItemBlock* block, int size, int slotIndex);
GdfItem* AddItem(GdfItemBlock* block, const GdfItem* item, int slotIndex);
GdfItem* AddItemReuseSlot(GdfItemBlock* block, int size, int& index);
void FreeItem(GdfItemBlock* block, int index);
void FreeItemAndTrim(GdfItemBlock* block, int index);
bool DeleteSlot(GdfItemBlock* block, int index);
GdfItem* ResizeItem(GdfItemBlock* block, int index, int newSize);
void CompactBlock(GdfItemBlock* block);
// Moves the upper slots into the empty newBlock (whose BlockSize is set);
// returns the index of the first slot moved.
int SplitBlock(GdfItemBlock* block, GdfItemBlock* newBlock, int percent);
void SortSlots(GdfItemBlock* block, const TItemCompare& compare);

// Item buffer: 32-bit words; word 0 reserved, 1 Size (bytes of the data
// area, which starts at byte 4), 2 Low, 3 Count, 4 + i offset of item i
// counted from byte 4. The buffer's memory is 4 + Size bytes.
using GdfItemBuffer = std::uint8_t;
std::uint32_t BufferSize(const GdfItemBuffer* buffer);
std::uint32_t BufferLow(const GdfItemBuffer* buffer);
std::uint32_t BufferCount(const GdfItemBuffer* buffer);
int BufferRoom(const GdfItemBuffer* buffer);
GdfItem* BufferItem(GdfItemBuffer* buffer, int index);
void InitItemBuffer(GdfItemBuffer* buffer, std::uint32_t size);
int AppendBlockToBuffer(GdfItemBuffer* buffer, const GdfItemBlock* block);
int MoveBufferToBlock(GdfItemBuffer* buffer, GdfItemBlock* block, int from);
void SortBuffer(GdfItemBuffer* buffer, const TItemCompare& compare);

// Owner of an item buffer's memory.
class TPackedItemBuffer {
public:
  TPackedItemBuffer() = default;
  virtual ~TPackedItemBuffer() { Release(); }
  TPackedItemBuffer(const TPackedItemBuffer&) = delete;
  TPackedItemBuffer& operator=(const TPackedItemBuffer&) = delete;
  // Uses a buffer owned by somebody else.
  virtual void SetBuffer(GdfItemBuffer* buffer);
  // Allocates size bytes (4 + the data area) and owns them.
  void Allocate(std::size_t size);
  void Release();
  GdfItemBuffer* Buffer() const noexcept { return buffer_; }
  bool Owned() const noexcept { return owned_ != nullptr; }

private:
  GdfItemBuffer* buffer_ = nullptr;
  std::unique_ptr<std::uint8_t[]> owned_;
};
