/*
 * Tests the block that packs items of varying length into a page. A slot table grows from the
 * front while items are placed from the end downwards, and callers know an item by its slot
 * number, so items may move but slots must keep their content. Freed bytes become holes until
 * compaction, and freed slots form a chain for reuse. The tests follow this through adding,
 * freeing, resizing, splitting and sorting, then check it with random operations against a model,
 * and end with page layouts and damaged blocks.
 */
#include "database/store/item_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "database/store/byte_order.h"
#include "database/store/item_address.h"
#include "platform/exception.h"

using database::GetU16;
using database::PutU16;

namespace {

// A block of 8168 bytes, as in a list page.
struct Block {
  std::vector<std::uint8_t> bytes;
  // 8168 is a page of 8192 bytes less the 24 that stand before the block in a list page.
  explicit Block(int size = 8168) : bytes(static_cast<std::size_t>(size), 0) {
    InitBlockInPage(bytes.data(), nullptr, size);
  }
  GdfItemBlock* get() { return bytes.data(); }
};

// An item starts with two bytes that its length includes, so the content begins at 2 and is two
// bytes shorter. A null item stands for a free slot.
std::string ContentOf(const GdfItem* item) {
  if (!item) return "<free>";
  return std::string(reinterpret_cast<const char*>(item) + 2, ItemLength(item) - 2u);
}

// Slot -1 appends a new slot, while a given slot is inserted and moves the later ones up. The item
// comes back without content, which has to be copied in afterwards.
GdfItem* Add(GdfItemBlock* block, const std::string& content, int slot = -1) {
  GdfItem* item = AddItem(block, static_cast<int>(content.size()) + 2, slot);
  std::memcpy(item + 2, content.data(), content.size());
  return item;
}

TEST(ItemBlock, FreeingTheLowestItemReturnsItsBytesAtOnce) {
  Block b;
  Add(b.get(), "first");
  Add(b.get(), "second");
  const int low = LowestItem(b.get());
  FreeItem(b.get(), 1);  // the lowest
  // "second" takes 6 + 2 = 8 bytes. As the lowest item it borders on the free room, so the
  // boundary just moves up and no hole remains.
  EXPECT_EQ(LowestItem(b.get()), low + 8);
  EXPECT_EQ(FreedBytes(b.get()), 0);
  // Appends slot 2 although slot 1 is free: only AddItemReuseSlot takes from the free chain.
  Add(b.get(), "third");
  FreeItem(b.get(), 0);  // not the lowest: a hole
  EXPECT_EQ(FreedBytes(b.get()), 7);
  CompactBlock(b.get());
  EXPECT_EQ(FreedBytes(b.get()), 0);
  EXPECT_EQ(ContentOf(ItemOfSlot(b.get(), 2)), "third");
  EXPECT_EQ(ItemOfSlot(b.get(), 0), nullptr);
}

TEST(ItemBlock, FreeSlotsAreReusedLastFreedFirst) {
  Block b;
  for (int i = 0; i < 7; ++i) Add(b.get(), "item" + std::to_string(i));
  FreeItem(b.get(), 2);
  FreeItem(b.get(), 5);
  // The chain must hold a slot only once; linked again, 5 could be handed out to two items.
  FreeItem(b.get(), 5);  // already free: ignored
  int index = -1;
  AddItemReuseSlot(b.get(), 4, index);
  EXPECT_EQ(index, 5);
  AddItemReuseSlot(b.get(), 4, index);
  EXPECT_EQ(index, 2);
  AddItemReuseSlot(b.get(), 4, index);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(FreeSlotHead(b.get()), database::kNoFreeSlot);
}

TEST(ItemBlock, FreeItemAndTrimDropsTrailingFreeSlots) {
  Block b;
  for (int i = 0; i < 6; ++i) Add(b.get(), "x" + std::to_string(i));
  FreeItem(b.get(), 1);
  FreeItem(b.get(), 3);
  FreeItem(b.get(), 4);
  // Slots 5, 4 and 3 are now free at the end and are cut off, leaving 0 to 2. Slots 3 and 4 must
  // also leave the free chain, or a later reuse would take a slot beyond the table.
  FreeItemAndTrim(b.get(), 5);
  EXPECT_EQ(SlotCount(b.get()), 3);
  // Only slot 1 is left free, and it is the head of the chain.
  EXPECT_EQ(FreeSlotHead(b.get()), database::kFreeSlotFlag | 1);
  int index = -1;
  AddItemReuseSlot(b.get(), 4, index);
  EXPECT_EQ(index, 1);
  AddItemReuseSlot(b.get(), 4, index);
  EXPECT_EQ(index, 3);
}

TEST(ItemBlock, DeleteSlotRenumbers) {
  Block b;
  Add(b.get(), "a");
  Add(b.get(), "b");
  Add(b.get(), "c");
  // Unlike FreeItem, this removes the slot itself, so the later items change their numbers: "b"
  // goes from slot 1 to 0.
  EXPECT_TRUE(DeleteSlot(b.get(), 0));
  EXPECT_EQ(SlotCount(b.get()), 2);
  EXPECT_EQ(ContentOf(ItemOfSlot(b.get(), 0)), "b");
  EXPECT_EQ(ContentOf(ItemOfSlot(b.get(), 1)), "c");
  EXPECT_FALSE(DeleteSlot(b.get(), 2));
  EXPECT_TRUE(DeleteSlot(b.get(), 1));
  EXPECT_TRUE(DeleteSlot(b.get(), 0));
  EXPECT_EQ(LowestItem(b.get()), BlockSize(b.get()));  // re-initialised
  EXPECT_EQ(FreedBytes(b.get()), 0);
}

TEST(ItemBlock, InsertedSlotKeepsTheFreeChainValid) {
  Block b;
  for (int i = 0; i < 4; ++i) Add(b.get(), std::to_string(i));
  FreeItem(b.get(), 2);
  // The chain names slots by number, so its head must follow the shift. Left at 2, the next reuse
  // would overwrite the item "1", which has moved there.
  Add(b.get(), "new", 1);  // the free slot moves from 2 to 3
  EXPECT_EQ(ContentOf(ItemOfSlot(b.get(), 1)), "new");
  EXPECT_EQ(ItemOfSlot(b.get(), 3), nullptr);
  int index = -1;
  AddItemReuseSlot(b.get(), 4, index);
  EXPECT_EQ(index, 3);
}

TEST(ItemBlock, ResizeKeepsContentAndSlot) {
  Block b;
  Add(b.get(), "aaaa");
  Add(b.get(), "bbbb");
  Add(b.get(), "cccc");
  // Shrink and grow the lowest item and one in the middle.
  GdfItem* item = ResizeItem(b.get(), 2, 4);
  EXPECT_EQ(ContentOf(item), "cc");
  item = ResizeItem(b.get(), 2, 12);
  EXPECT_EQ(ContentOf(item).substr(0, 2), "cc");
  item = ResizeItem(b.get(), 0, 40);
  EXPECT_EQ(ContentOf(item).substr(0, 4), "aaaa");
  EXPECT_EQ(ContentOf(ItemOfSlot(b.get(), 1)), "bbbb");
  EXPECT_EQ(ResizeItem(b.get(), 7, 10), nullptr);
}

TEST(ItemBlock, GrowingTheOnlyItemOfAFullBlockFails) {
  Block b(256);
  Add(b.get(), std::string(200, 'z'));
  // A refused resize must leave the block untouched to the byte, so the whole buffer is compared.
  const std::vector<std::uint8_t> before = b.bytes;
  EXPECT_EQ(ResizeItem(b.get(), 0, 260), nullptr);
  EXPECT_EQ(b.bytes, before);
  // Growing by compaction when holes are enough.
  Block c(256);
  Add(c.get(), std::string(100, 'a'));
  Add(c.get(), std::string(60, 'b'));
  FreeItem(c.get(), 0);
  // The 10-byte header, two slots and items of 102 and 62 bytes leave 78 bytes in one piece. Even
  // with the item's own 62 that is 140, less than 150, so the hole of 102 has to be used as well.
  GdfItem* grown = ResizeItem(c.get(), 1, 150);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(ContentOf(grown).substr(0, 60), std::string(60, 'b'));
}

TEST(ItemBlock, SplitKeepsTheLowerSlotsInPlace) {
  struct Case {
    int percent;
    int itemSize;
    int expectedFirst;  // -1: about half of the room
  } cases[] = {{0, 20, 1}, {100, 20, 1}, {50, 20, 1}, {25, 20, 24}, {75, 20, 74}, {50, 300, -1}};
  for (const auto& c : cases) {
    Block b;
    const int count = c.itemSize == 300 ? 25 : 100;
    for (int i = 0; i < count; ++i) Add(b.get(), std::string(static_cast<std::size_t>(c.itemSize - 2), static_cast<char>('A' + i % 26)));
    Block fresh;
    const int first = SplitBlock(b.get(), fresh.get(), c.percent);
    if (c.expectedFirst >= 0) EXPECT_EQ(first, c.expectedFirst) << c.percent;
    else EXPECT_NEAR(UsedBytes(fresh.get()), 8168 / 2, 400);
    EXPECT_EQ(SlotCount(b.get()), first);
    EXPECT_EQ(SlotCount(fresh.get()), count - first);
    for (int i = 0; i < first; ++i) EXPECT_EQ(ContentOf(ItemOfSlot(b.get(), i))[0], 'A' + i % 26);
    // Moved slots are numbered from 0 again: old slot i is found at i - first. The letter made
    // from i shows which item it was.
    for (int i = first; i < count; ++i) EXPECT_EQ(ContentOf(ItemOfSlot(fresh.get(), i - first))[0], 'A' + i % 26);
    EXPECT_EQ(FreedBytes(b.get()), 0);
  }
}

TEST(ItemBlock, SortSlotsOrdersByContent) {
  Block b;
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) Add(b.get(), std::to_string(rng() % 1000));
  const TItemCompare byText = [](const GdfItem* x, const GdfItem* y) { return ContentOf(x).compare(ContentOf(y)); };
  SortSlots(b.get(), byText);
  for (int i = 1; i < 300; ++i) EXPECT_LE(ContentOf(ItemOfSlot(b.get(), i - 1)), ContentOf(ItemOfSlot(b.get(), i)));
  // An inconsistent order must still end, inside the block.
  std::mt19937 coin(5);
  // The comparison answers -1, 0 or 1 at random, so no order can be expected, only that the sort
  // stops and loses no slot.
  SortSlots(b.get(), [&](const GdfItem*, const GdfItem*) { return static_cast<int>(coin() % 3) - 1; });
  EXPECT_EQ(SlotCount(b.get()), 300);
  FreeItem(b.get(), 3);
  // Sorting needs every slot occupied, as a free one has no item to compare.
  EXPECT_THROW(SortSlots(b.get(), byText), EAssertionFailed);
}

TEST(ItemBlock, ItemBufferCollectsSortsAndRedistributes) {
  Block one, two;
  for (int i = 0; i < 200; ++i) Add(one.get(), "k" + std::to_string(1000 + (i * 7919) % 400));
  for (int i = 0; i < 200; ++i) Add(two.get(), "k" + std::to_string(1000 + (i * 104729) % 400));
  TPackedItemBuffer buffer;
  buffer.Allocate(4 + 32768);
  InitItemBuffer(buffer.Buffer(), 32768);
  EXPECT_EQ(AppendBlockToBuffer(buffer.Buffer(), one.get()), 200);
  // The return value is the total in the buffer, not the number just added.
  EXPECT_EQ(AppendBlockToBuffer(buffer.Buffer(), two.get()), 400);
  SortBuffer(buffer.Buffer(), [](const GdfItem* x, const GdfItem* y) { return ContentOf(x).compare(ContentOf(y)); });
  for (int i = 1; i < 400; ++i)
    ASSERT_LE(ContentOf(BufferItem(buffer.Buffer(), i - 1)), ContentOf(BufferItem(buffer.Buffer(), i)));
  Block small(1024);
  // Fills the block from item 0 and returns the index of the first item that no longer fits. Each
  // item needs 5 + 2 bytes and a 2-byte slot, so 1024 bytes take fewer than 114 of the 400. The
  // buffer keeps its items, which the last comparison reads.
  const int next = MoveBufferToBlock(buffer.Buffer(), small.get(), 0);
  EXPECT_GT(next, 10);
  EXPECT_LT(next, 400);
  EXPECT_EQ(SlotCount(small.get()), next);
  EXPECT_EQ(ContentOf(ItemOfSlot(small.get(), 0)), ContentOf(BufferItem(buffer.Buffer(), 0)));
}

// Random operations against a model: every live slot keeps its content
// (and with it its address) through frees, resizes, compactions and reuse.
TEST(ItemBlock, SlotsKeepTheirItemsUnderRandomOperations) {
  std::mt19937 rng(99);
  Block b;
  std::map<int, std::string> model;
  for (int step = 0; step < 20000; ++step) {
    // 0 to 3 add, 4 to 6 free, 7 and 8 resize, and 9 compacts. While the model is empty, 4 to 8
    // compact as well.
    const int op = static_cast<int>(rng() % 10);
    if (op < 4) {
      std::string content(1 + rng() % 60, static_cast<char>('a' + rng() % 26));
      // Four bytes beyond the content: two for the item's length and two for a new slot. Without
      // this check a full block would raise an assertion instead of skipping the step.
      if (TotalRoom(b.get()) < static_cast<int>(content.size()) + 4) continue;
      int index = -1;
      GdfItem* item = AddItemReuseSlot(b.get(), static_cast<int>(content.size()) + 2, index);
      std::memcpy(item + 2, content.data(), content.size());
      // A slot handed out must not belong to a live item.
      ASSERT_EQ(model.count(index), 0u);
      model[index] = content;
    } else if (op < 7 && !model.empty()) {
      auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
      FreeItem(b.get(), it->first);
      model.erase(it);
    } else if (op < 9 && !model.empty()) {
      auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
      const int newSize = 3 + static_cast<int>(rng() % 80);
      GdfItem* item = ResizeItem(b.get(), it->first, newSize);
      // Null means there was no room. The model stays as it is, so later checks prove that the
      // item survived the refusal.
      if (!item) continue;
      const std::size_t keep = std::min<std::size_t>(it->second.size(), static_cast<std::size_t>(newSize - 2));
      std::string content = it->second.substr(0, keep);
      // Bytes gained by growing have no defined content, so they are filled with '#' in the model
      // and the block alike.
      content.resize(static_cast<std::size_t>(newSize - 2), '#');
      std::memcpy(item + 2, content.data(), content.size());
      it->second = content;
    } else {
      CompactBlock(b.get());
      ASSERT_EQ(FreedBytes(b.get()), 0);
    }
    ASSERT_GE(ContiguousRoom(b.get()), -2);
    if (step % 97 == 0) {
      for (const auto& [slot, content] : model) ASSERT_EQ(ContentOf(ItemOfSlot(b.get(), slot)), content) << step;
      int used = 0;
      // Counts the occupied slots too, since comparing the model's entries alone would not show an
      // item that the model does not know.
      for (int i = 0; i < SlotCount(b.get()); ++i) used += ItemOfSlot(b.get(), i) != nullptr;
      ASSERT_EQ(used, static_cast<int>(model.size()));
    }
  }
}

TEST(ItemBlock, ListPagesPlaceTheirBlocks) {
  // The 0xAB filling makes sure that the fields checked are written and are not right merely
  // because the memory was zero.
  std::vector<std::uint8_t> page(8192, 0xAB);
  InitListPage(page.data());
  EXPECT_EQ(GetU16(page.data()), 8192);
  EXPECT_EQ(GetU16(page.data() + 16), 24);
  EXPECT_EQ(BlockSize(page.data() + 24), 8192 - 24);
  EXPECT_EQ(LowestItem(page.data() + 24), 8192 - 24);
  InitDataListPage(page.data());
  EXPECT_EQ(GetU16(page.data() + 16), 30);
  // A data list page puts a 6-byte address at 24, a 4-byte page and a 2-byte slot, so its block
  // starts at 30. A new page has all bits of it set.
  EXPECT_EQ(GdfItemAddress::Load(page.data() + 24), (GdfItemAddress{0xFFFFFFFF, 0xFFFF}));
  EXPECT_EQ(BlockSize(page.data() + 30), 8192 - 30);
  EXPECT_EQ(SlotCount(page.data() + 30), 0);
}

TEST(ItemBlock, DamagedBlockRaisesTheAssertion) {
  Block b;
  Add(b.get(), "abc");
  PutU16(b.get() + 10, 4);  // slot 0 points into the header
  EXPECT_THROW(CompactBlock(b.get()), EAssertionFailed);
  // The throw was shown above, so no failure is needed for the case that nothing is raised; this
  // second call only checks the text.
  try {
    CompactBlock(b.get());
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion fehlges");
  }
  Block c(64);
  // Allocating more than the block can hold raises an assertion, whereas ResizeItem answers with
  // null.
  EXPECT_THROW(AllocItem(c.get(), 100), EAssertionFailed);
}

}  // namespace
