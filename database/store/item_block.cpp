/*
 * Manages variable-length items inside fixed-size blocks, and larger buffers that gather the items
 * of several blocks for sorting. In a block the slot array grows upward behind a ten-byte header
 * while items are placed downward from the end; each item starts with a word holding its full
 * length. Freed slots form a chain through the slot array, and freed bytes below other items are
 * only counted until a compaction closes the gaps. Adding, growing, splitting or compacting can
 * move items, so callers must use the returned pointers or look items up by slot again. Blocks are
 * appended to a buffer, sorted there through their offsets and moved back into blocks.
 */
#include "database/store/item_block.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "database/store/byte_order.h"
#include "database/store/safe_sort.h"
#include "platform/exception.h"

using database::GetU16;
using database::GetU32;
using database::kFreeSlotFlag;
using database::kNoFreeSlot;
using database::PutU16;
using database::PutU32;

namespace {

// The header words are 0 block size, 1 offset of the lowest item, 2 freed bytes, 3 slot count and
// 4 head of the free-slot chain; slot 0 is word 5.
void SetWord(GdfItemBlock* block, int i, int value) { PutU16(block + 2 * i, static_cast<std::uint16_t>(value)); }
void SetSlot(GdfItemBlock* block, int index, int value) { SetWord(block, 5 + index, value); }
bool IsFree(std::uint16_t slot) { return (slot & kFreeSlotFlag) != 0; }

void Check(bool cond) { Assert(cond); }

// Links the free slots again, pushed in ascending order so that the head
// names the highest free slot.
void RebuildFreeChain(GdfItemBlock* block) {
  // With slots 1 and 4 free, slot 1 gets the end mark, slot 4 a link to 1, and the head names 4.
  // The end mark must carry the free flag as well, since the last slot of the chain still has to
  // read as free.
  int head = kNoFreeSlot;
  const int count = SlotCount(block);
  for (int i = 0; i < count; ++i) {
    if (IsFree(SlotValue(block, i))) {
      SetSlot(block, i, head);
      head = kFreeSlotFlag | i;
    }
  }
  SetWord(block, 4, head);
}

bool HasFreeSlots(const GdfItemBlock* block) {
  const int count = SlotCount(block);
  for (int i = 0; i < count; ++i)
    if (IsFree(SlotValue(block, i))) return true;
  return false;
}

// Releases the bytes of the item at offset.
void ReleaseItemBytes(GdfItemBlock* block, int offset) {
  const int length = ItemLength(block + offset);
  // Only the lowest item borders the gap behind the slots, so only its bytes become usable at
  // once; the others wait for a compaction. With items at 100 (20 bytes) and 120 (30 bytes),
  // freeing the second counts 30 freed bytes, and freeing the first then moves the lowest offset
  // to 120.
  if (offset == LowestItem(block))
    SetWord(block, 1, LowestItem(block) + length);
  else
    SetWord(block, 2, FreedBytes(block) + length);
}

void CheckItemAt(const GdfItemBlock* block, int offset) {
  const int size = BlockSize(block);
  // The offset is checked first because the length word can be read only if it lies inside the
  // block.
  Check(offset >= LowestItem(block) && offset + 2 <= size);
  const int length = GetU16(block + offset);
  Check(length >= 2 && offset + length <= size);
}

}  // namespace

// The 14 bytes are the ten-byte header, the slot a new item may need and 2 bytes more. An empty
// block of 8168 bytes therefore has room for 8154.
int ContiguousRoom(const GdfItemBlock* block) { return LowestItem(block) - 2 * SlotCount(block) - 14; }
int TotalRoom(const GdfItemBlock* block) {
  return LowestItem(block) + FreedBytes(block) - 2 * SlotCount(block) - 14;
}
// The counterpart of TotalRoom: the two add up to the block size, so an empty block already counts
// 14 used bytes.
int UsedBytes(const GdfItemBlock* block) {
  return BlockSize(block) + 2 * SlotCount(block) - LowestItem(block) - FreedBytes(block) + 14;
}

void InitItemBlock(GdfItemBlock* block) {
  SetWord(block, 1, BlockSize(block));
  SetWord(block, 2, 0);
  SetWord(block, 3, 0);
  SetWord(block, 4, kNoFreeSlot);
}

void InitBlockInPage(GdfItemBlock* block, std::uint8_t* page, int pageSize) {
  if (page) {
    // A block in a page reaches to the page's end, and the page records at byte 16 where it
    // starts: offset 24 in 8192 bytes gives a block of 8168. Without a page, pageSize is the size
    // of the block itself.
    const int offset = static_cast<int>(block - page);
    PutU16(page + 16, static_cast<std::uint16_t>(offset));
    SetWord(block, 0, pageSize - offset);
  } else {
    SetWord(block, 0, pageSize);
  }
  InitItemBlock(block);
}

void InitListPage(std::uint8_t* page) {
  PutU16(page, 8192);
  InitBlockInPage(page + 24, page, 8192);
}

void InitDataListPage(std::uint8_t* page) {
  PutU16(page, 8192);
  // Six bytes of ones lie ahead of the block here, so it starts at 30 and has 8162 bytes.
  database::PutU32(page + 24, 0xFFFFFFFF);
  PutU16(page + 28, 0xFFFF);
  InitBlockInPage(page + 30, page, 8192);
}

GdfItem* AllocItem(GdfItemBlock* block, int size) {
  const int low = LowestItem(block) - size;
  // Twelve bytes beyond the slots cover the header and one more slot, so the caller can still
  // enter the item. This function neither compacts nor sets a slot.
  Check(size >= 2 && low >= 2 * SlotCount(block) + 12 && low < BlockSize(block));
  SetWord(block, 1, low);
  PutU16(block + low, static_cast<std::uint16_t>(size));
  return block + low;
}

GdfItem* PlaceItem(GdfItemBlock* block, const GdfItem* item) {
  const int size = ItemLength(item);
  GdfItem* dest = AllocItem(block, size);
  std::memmove(dest, item, static_cast<std::size_t>(size));
  return dest;
}

void CopyItem(GdfItem* dest, const GdfItem* item) { std::memmove(dest, item, ItemLength(item)); }

void CopyItemResized(GdfItem* dest, const GdfItem* item, int newLength) {
  // The old length is read before the new one is written, so dest may be the item itself. When the
  // item grows, the added bytes keep whatever dest held.
  const int keep = std::min<int>(ItemLength(item), newLength) - 2;
  if (keep > 0) std::memmove(dest + 2, item + 2, static_cast<std::size_t>(keep));
  PutU16(dest, static_cast<std::uint16_t>(newLength));
}

namespace {

void InsertSlot(GdfItemBlock* block, int slotIndex, int offset) {
  const int count = SlotCount(block);
  // Appending moves no slot, so the free chain stays valid; a negative index means append.
  if (slotIndex < 0 || slotIndex == count) {
    SetSlot(block, count, offset);
    SetWord(block, 3, count + 1);
    return;
  }
  Check(slotIndex <= count);
  std::uint8_t* slots = block + 10;
  std::memmove(slots + 2 * (slotIndex + 1), slots + 2 * slotIndex, 2 * static_cast<std::size_t>(count - slotIndex));
  SetSlot(block, slotIndex, offset);
  SetWord(block, 3, count + 1);
  // Free slots above the insertion moved: their chain links are indexes.
  if (FreeSlotHead(block) != kNoFreeSlot) RebuildFreeChain(block);
}

}  // namespace

GdfItem* AddItem(GdfItemBlock* block, int size, int slotIndex) {
  Check(slotIndex <= SlotCount(block));
  // Compaction has to come before the allocation, as it moves items. If the room is still too
  // small afterwards, the check in AllocItem fails.
  if (ContiguousRoom(block) < size) CompactBlock(block);
  GdfItem* item = AllocItem(block, size);
  InsertSlot(block, slotIndex, static_cast<int>(item - block));
  return item;
}

GdfItem* AddItem(GdfItemBlock* block, const GdfItem* item, int slotIndex) {
  const int size = ItemLength(item);
  // An item inside this block would move with a compaction: copy it first.
  std::vector<std::uint8_t> copy;
  if (item >= block && item < block + BlockSize(block)) {
    copy.assign(item, item + size);
    item = copy.data();
  }
  GdfItem* dest = AddItem(block, size, slotIndex);
  std::memcpy(dest + 2, item + 2, static_cast<std::size_t>(size - 2));
  return dest;
}

GdfItem* AddItemReuseSlot(GdfItemBlock* block, int size, int& index) {
  if (ContiguousRoom(block) < size) CompactBlock(block);
  GdfItem* item = AllocItem(block, size);
  const int offset = static_cast<int>(item - block);
  const std::uint16_t head = FreeSlotHead(block);
  if (head != kNoFreeSlot) {
    index = head & ~kFreeSlotFlag;
    Check(index < SlotCount(block) && IsFree(SlotValue(block, index)));
    // The free slot holds the link to the next one, which must become the head before the offset
    // overwrites it. Reusing a slot leaves the indexes of all other items as they are.
    SetWord(block, 4, SlotValue(block, index));
    SetSlot(block, index, offset);
  } else {
    index = SlotCount(block);
    InsertSlot(block, -1, offset);
  }
  return item;
}

void FreeItem(GdfItemBlock* block, int index) {
  if (index < 0 || index >= SlotCount(block)) return;
  const std::uint16_t slot = SlotValue(block, index);
  if (IsFree(slot)) return;
  CheckItemAt(block, slot);
  ReleaseItemBytes(block, slot);
  // The slot stays in the array as the new chain head, so higher slots keep their indexes. Bad
  // indexes and slots already free were ignored above.
  SetSlot(block, index, FreeSlotHead(block));
  SetWord(block, 4, kFreeSlotFlag | index);
}

void FreeItemAndTrim(GdfItemBlock* block, int index) {
  FreeItem(block, index);
  const int count = SlotCount(block);
  if (index != count - 1) return;
  int last = count - 1;
  while (last >= 0 && IsFree(SlotValue(block, last))) --last;
  // Freeing slot 4 of five when slot 3 is already free leaves three slots. The chain may still
  // name slots cut off here, so it is built again.
  SetWord(block, 3, last + 1);
  RebuildFreeChain(block);
}

bool DeleteSlot(GdfItemBlock* block, int index) {
  const int count = SlotCount(block);
  if (index < 0 || index >= count) return false;
  const std::uint16_t slot = SlotValue(block, index);
  std::uint8_t* slots = block + 10;
  // Unlike FreeItem, this closes the gap in the array: every higher slot index drops by one.
  std::memmove(slots + 2 * index, slots + 2 * (index + 1), 2 * static_cast<std::size_t>(count - index - 1));
  SetWord(block, 3, count - 1);
  bool released = true;
  if (!IsFree(slot)) {
    // An offset below the lowest item has no item bytes to give back; the slot is removed all the
    // same and the result is false.
    if (slot < LowestItem(block)) {
      released = false;
    } else {
      CheckItemAt(block, slot);
      ReleaseItemBytes(block, slot);
    }
  }
  if (count == 1)
    InitItemBlock(block);
  else if (FreeSlotHead(block) != kNoFreeSlot)
    RebuildFreeChain(block);
  return released;
}

GdfItem* ResizeItem(GdfItemBlock* block, int index, int newSize) {
  // Returns null, with the block unchanged, when the slot has no item or the larger size does not
  // fit; otherwise the item keeps its slot index but may have moved.
  GdfItem* item = ItemOfSlot(block, index);
  if (!item) return nullptr;
  Check(newSize >= 2);
  const int offset = static_cast<int>(item - block);
  CheckItemAt(block, offset);
  const int old = ItemLength(item);
  const bool lowest = offset == LowestItem(block);
  if (newSize == old) return item;
  if (newSize < old) {
    if (lowest) {
      // The lowest item slides up so that the bytes it gives up join the contiguous room: 40 bytes
      // at 100 cut to 30 end up at 110.
      const int delta = old - newSize;
      std::memmove(block + offset + delta, item, static_cast<std::size_t>(newSize));
      SetWord(block, 1, LowestItem(block) + delta);
      SetSlot(block, index, offset + delta);
      item = block + offset + delta;
    } else {
      SetWord(block, 2, FreedBytes(block) + old - newSize);
    }
    PutU16(item, static_cast<std::uint16_t>(newSize));
    return item;
  }
  if (ContiguousRoom(block) >= newSize) {
    // The lowest item can grow downward into the gap and needs only the extra bytes, leaving no
    // hole behind.
    if (lowest) {
      const int delta = newSize - old;
      std::memmove(block + offset - delta, item, static_cast<std::size_t>(old));
      SetWord(block, 1, LowestItem(block) - delta);
      SetSlot(block, index, offset - delta);
      item = block + offset - delta;
      PutU16(item, static_cast<std::uint16_t>(newSize));
      return item;
    }
    // The old place becomes a hole, counted as freed, and the item is copied to a new place under
    // the same slot.
    SetWord(block, 2, FreedBytes(block) + old);
    GdfItem* moved = AllocItem(block, newSize);
    std::memcpy(moved + 2, item + 2, static_cast<std::size_t>(old - 2));
    SetSlot(block, index, static_cast<int>(moved - block));
    return moved;
  }
  if (old + TotalRoom(block) < newSize) return nullptr;
  // The compaction inside AddItemReuseSlot may overwrite the old bytes, so they are saved before
  // the item is freed.
  std::vector<std::uint8_t> saved(item, item + old);
  FreeItem(block, index);
  int reused = -1;
  GdfItem* moved = AddItemReuseSlot(block, newSize, reused);
  // FreeItem has just made this slot the head of the chain, so the allocation must hand the same
  // index back.
  Check(reused == index);
  std::memcpy(moved + 2, saved.data() + 2, static_cast<std::size_t>(old - 2));
  return moved;
}

void CompactBlock(GdfItemBlock* block) {
  const int size = BlockSize(block);
  const int count = SlotCount(block);
  Check(size >= 10 + 2 * count);
  const int oldLow = LowestItem(block);
  // Only the items move, and never onto the slots: a copy of the item bytes
  // is enough. The scratch space is kept, as pages are compacted often.
  thread_local std::vector<std::uint8_t> scratch;
  scratch.assign(block + std::min(oldLow, size), block + size);
  // Items are packed from the end in slot order: in a block of 100 bytes, lengths 10 and 20 in
  // slots 0 and 1 land at 90 and 70. Free slots keep their chain links.
  int low = size;
  for (int i = 0; i < count; ++i) {
    const std::uint16_t slot = SlotValue(block, i);  // slot i is read before it is set
    if (IsFree(slot)) continue;
    Check(slot >= oldLow && slot + 2 <= size);
    const std::uint8_t* from = scratch.data() + (slot - oldLow);
    const int length = GetU16(from);
    Check(length >= 2 && slot + length <= size);
    low -= length;
    Check(low >= 10 + 2 * count);
    std::memcpy(block + low, from, static_cast<std::size_t>(length));
    SetSlot(block, i, low);
  }
  SetWord(block, 1, low);
  SetWord(block, 2, 0);
}

int SplitBlock(GdfItemBlock* block, GdfItemBlock* newBlock, int percent) {
  InitItemBlock(newBlock);
  // Measured on the emptied new block, whose size word must have been set beforehand.
  const int half = TotalRoom(newBlock) / 2;
  if (percent < 1 || percent > 99) percent = 50;
  const int count = SlotCount(block);
  // For other percentages the split falls at a slot position, whatever the item sizes: 90 with 101
  // slots moves slots 90 to 100. At 50 the loop collects items from the end until they fill half
  // the new block; if they never do, everything from slot 1 on moves.
  const int target = percent == 50 ? 1 : percent * (count - 1) / 100;
  int first = -1;
  int sum = 0;
  for (int i = count - 1; i >= 0; --i) {
    const GdfItem* item = ItemOfSlot(block, i);
    sum += (item ? ItemLength(item) : 0) + 2;
    if ((percent == 50 && sum >= half) || (percent != 50 && i == target)) {
      first = i;
      break;
    }
  }
  if (first < 0) first = target;
  first = std::clamp(first, 0, count);
  for (int i = first; i < count; ++i) {
    const GdfItem* item = ItemOfSlot(block, i);
    // Free slots are not carried over, so an item's new index can be less than i - first.
    if (item) AddItem(newBlock, item, -1);
  }
  // Cutting the slot count drops the moved items without counting their bytes as freed; the
  // compaction below recovers that space.
  SetWord(block, 3, first);
  RebuildFreeChain(block);
  CompactBlock(block);
  return first;
}

void SortSlots(GdfItemBlock* block, const TItemCompare& compare) {
  const int count = SlotCount(block);
  // A free slot holds a chain link, not an offset, and cannot be compared as an item.
  Check(!HasFreeSlots(block));
  if (count < 2) return;
  std::vector<std::uint16_t> slots(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    slots[static_cast<std::size_t>(i)] = SlotValue(block, i);
    CheckItemAt(block, slots[static_cast<std::size_t>(i)]);
  }
  database::SafeQuickSort(slots.data(), count,
                          [&](std::uint16_t a, std::uint16_t b) { return compare(block + a, block + b); });
  // Only the offsets change places; the item bytes stay where they are, which keeps the pointers
  // given to compare valid during the sort.
  for (int i = 0; i < count; ++i) SetSlot(block, i, slots[static_cast<std::size_t>(i)]);
}

// Item buffer.

std::uint32_t BufferSize(const GdfItemBuffer* buffer) { return GetU32(buffer + 4); }
std::uint32_t BufferLow(const GdfItemBuffer* buffer) { return GetU32(buffer + 8); }
std::uint32_t BufferCount(const GdfItemBuffer* buffer) { return GetU32(buffer + 12); }
int BufferRoom(const GdfItemBuffer* buffer) {
  // Offsets count from byte 4 of the buffer, so the slot array begins at 12; the 20 bytes cover
  // that, one more slot and 4 spare bytes.
  return static_cast<int>(BufferLow(buffer)) - 4 * static_cast<int>(BufferCount(buffer)) - 20;
}

GdfItem* BufferItem(GdfItemBuffer* buffer, int index) {
  Check(index >= 0 && static_cast<std::uint32_t>(index) < BufferCount(buffer));
  return buffer + 4 + GetU32(buffer + 16 + 4 * index);
}

// The size leaves out the first four bytes, so the memory behind the buffer must hold size + 4.
void InitItemBuffer(GdfItemBuffer* buffer, std::uint32_t size) {
  PutU32(buffer, 0);
  PutU32(buffer + 4, size);
  PutU32(buffer + 8, size);
  PutU32(buffer + 12, 0);
}

int AppendBlockToBuffer(GdfItemBuffer* buffer, const GdfItemBlock* block) {
  Check(!HasFreeSlots(block));
  const int low = LowestItem(block);
  const int area = BlockSize(block) - low;
  Check(area >= 0 && area <= 8191);
  const int slots = SlotCount(block);
  const long newLow = static_cast<long>(BufferLow(buffer)) - area;
  const long count = BufferCount(buffer);
  Check(newLow - 4 * (count + slots) - 20 >= 0);
  // The item area is copied in one piece, holes included, and offsets are shifted to match. With
  // the buffer's low at 10000 and 168 bytes from block offset 8000, the new low is 9832 and an
  // item at 8100 gets offset 9932.
  std::memcpy(buffer + 4 + newLow, block + low, static_cast<std::size_t>(area));
  for (int i = 0; i < slots; ++i) {
    const int offset = SlotValue(block, i);
    Check(offset >= low);
    PutU32(buffer + 16 + 4 * (count + i), static_cast<std::uint32_t>(newLow + offset - low));
  }
  PutU32(buffer + 8, static_cast<std::uint32_t>(newLow));
  PutU32(buffer + 12, static_cast<std::uint32_t>(count + slots));
  return static_cast<int>(count + slots);
}

int MoveBufferToBlock(GdfItemBuffer* buffer, GdfItemBlock* block, int from) {
  const int count = static_cast<int>(BufferCount(buffer));
  for (int i = from; i < count; ++i) {
    const GdfItem* item = BufferItem(buffer, i);
    // Returns the first index not moved, so the caller can go on from there with another block;
    // count means all are done. An item exactly as long as the room is also left for the next
    // block.
    if (ItemLength(item) >= TotalRoom(block)) return i;
    AddItem(block, item, -1);
  }
  return count;
}

void SortBuffer(GdfItemBuffer* buffer, const TItemCompare& compare) {
  const int count = static_cast<int>(BufferCount(buffer));
  if (count < 2) return;
  std::vector<std::uint32_t> offsets(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) offsets[static_cast<std::size_t>(i)] = GetU32(buffer + 16 + 4 * i);
  database::SafeQuickSort(offsets.data(), count, [&](std::uint32_t a, std::uint32_t b) {
    return compare(buffer + 4 + a, buffer + 4 + b);
  });
  // As in SortSlots, only the offsets are rearranged, here four bytes each.
  for (int i = 0; i < count; ++i) PutU32(buffer + 16 + 4 * i, offsets[static_cast<std::size_t>(i)]);
}

void TPackedItemBuffer::SetBuffer(GdfItemBuffer* buffer) {
  // Passing the object's own buffer keeps it; any other replaces it and is only borrowed, so the
  // caller must keep that one alive.
  if (owned_ && owned_.get() != buffer) owned_.reset();
  buffer_ = buffer;
}

void TPackedItemBuffer::Allocate(std::size_t size) {
  // The old memory goes before the new is requested, so its contents are lost. The new memory is
  // zero-filled and needs InitItemBuffer before use.
  owned_.reset();
  owned_ = std::make_unique<std::uint8_t[]>(size);
  buffer_ = owned_.get();
}

void TPackedItemBuffer::Release() {
  owned_.reset();
  buffer_ = nullptr;
}
