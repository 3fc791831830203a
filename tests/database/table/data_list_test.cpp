// Page lists, item lists and data lists: addresses, free chains, records
// that outgrow their page, size limits and damaged pages.

#include <gtest/gtest.h>

#include <cstring>

#include "database/schema/data_list.h"
#include "database/store/byte_order.h"
#include "database/store/file_format.h"
#include "database/store/gdf_exception.h"
#include "tests/database/support/schema_fixture.h"

using namespace database;
using namespace database_test;

namespace {

using ListTest = SchemaFixture;

// Record items: byte 2 holds the forwarding flags, the bytes after it are free.
void Fill(GdfItem* item, char c) {
  item[2] = 0;
  std::memset(item + 3, c, ItemLength(item) - 3u);
}
bool Filled(const GdfItem* item, char c) {
  for (int i = 3; i < ItemLength(item); ++i)
    if (item[i] != static_cast<std::uint8_t>(c)) return false;
  return true;
}

TEST_F(ListTest, ItemListDeletesShiftAddressesDataListDeletesKeepThem) {
  auto* items = Define<TGdfItemList>("TGdfItemList", "Items");
  auto* data = Define<TGdfDataList>("TGdfDataList", "Data");
  GdfItemAddress i[3], d[3];
  for (int k = 0; k < 3; ++k) {
    Fill(items->AllocateItem(20, i[k]), static_cast<char>('a' + k));
    Fill(data->AllocateItem(20, d[k]), static_cast<char>('a' + k));
  }
  items->DeleteItem(i[0]);
  data->DeleteItem(d[0]);
  EXPECT_TRUE(Filled(items->ItemAt(i[0]), 'b'));  // slot 0 now holds the next item
  EXPECT_TRUE(Filled(items->ItemAt(i[1]), 'c'));
  EXPECT_EQ(items->ItemAt(i[2]), nullptr);
  EXPECT_EQ(data->ItemAt(d[0]), nullptr);
  EXPECT_TRUE(Filled(data->ItemAt(d[1]), 'b'));
  EXPECT_TRUE(Filled(data->ItemAt(d[2]), 'c'));
  EXPECT_EQ(items->Count(), 2);
  EXPECT_EQ(data->Count(), 2);
  // The last item of an item-list page frees the page.
  items->DeleteItem(i[0]);
  items->DeleteItem(i[0]);
  EXPECT_EQ(items->CountPg(), 0);
  EXPECT_EQ(items->FirstPg(), kNoPage);
  GdfItemAddress a;
  EXPECT_EQ(items->FirstItem(a), nullptr);
  EXPECT_EQ(a, NilItemAddress);
  items->First();
  EXPECT_TRUE(items->EofFlag);
  a = BeforeFirstAddress;
  EXPECT_EQ(items->NextItem(a), nullptr);
}

TEST_F(ListTest, CursorWalksBothWaysAcrossPages) {
  auto* items = Define<TGdfItemList>("TGdfItemList", "Items");
  GdfItemAddress a;
  for (int k = 0; k < 30; ++k) Fill(items->AllocateItem(1000, a), static_cast<char>('A' + k));
  EXPECT_GE(items->CountPg(), 4);
  int n = 0;
  for (GdfItem* e = items->FirstItem(a); e; e = items->NextItem(a)) EXPECT_TRUE(Filled(e, static_cast<char>('A' + n++)));
  EXPECT_EQ(n, 30);
  EXPECT_TRUE(items->EofFlag);
  for (GdfItem* e = items->LastItem(a); e; e = items->PriorItem(a)) EXPECT_TRUE(Filled(e, static_cast<char>('A' + --n)));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(a, BeforeFirstAddress);
  EXPECT_TRUE(items->BofFlag);
}

// A walk keeps the page it stands on between steps; whatever changes that
// page or drops it from the cache must show in the next step.
TEST_F(ListTest, AWalkSeesChangesAndDroppedPagesUnderIt) {
  auto* items = Define<TGdfItemList>("TGdfItemList", "Items");
  auto* other = Define<TGdfItemList>("TGdfItemList", "Other");
  GdfItemAddress a;
  for (int k = 0; k < 5; ++k) Fill(items->AllocateItem(100, a), static_cast<char>('A' + k));
  for (int k = 0; k < 40; ++k) Fill(other->AllocateItem(1000, a), 'z');
  Reopen();
  items = Find<TGdfItemList>("Items");
  other = Find<TGdfItemList>("Other");
  ASSERT_TRUE(items && other);

  ASSERT_TRUE(Filled(items->FirstItem(a), 'A'));
  ASSERT_TRUE(Filled(items->NextItem(a), 'B'));
  // Every cached page dropped, then the freed buffers refilled with the
  // other list's pages: the next step reads its own page again.
  session->Reader().Flush(kFlushDropAll);
  GdfItemAddress o;
  for (GdfItem* e = other->FirstItem(o); e; e = other->NextItem(o)) ASSERT_TRUE(Filled(e, 'z'));
  GdfItem* e = items->NextItem(a);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(Filled(e, 'C'));

  // An item added to the page and one taken from it while the walk stands there.
  GdfItemAddress added;
  Fill(items->AllocateItem(100, added), 'F');
  GdfItemAddress next = a;
  ASSERT_NE(items->NextItem(next), nullptr);
  items->DeleteItem(next);  // 'D': the item list moves the later slots down
  std::string rest;
  for (e = items->NextItem(a); e; e = items->NextItem(a)) rest += static_cast<char>(e[3]);
  EXPECT_EQ(rest, "EF");

  // And back over the whole list.
  std::string back;
  for (e = items->LastItem(a); e; e = items->PriorItem(a)) back += static_cast<char>(e[3]);
  EXPECT_EQ(back, "FECBA");
}

TEST_F(ListTest, FreeChainWalkGivesUpAfterThirtyOnePages) {
  auto* list = Define<TGdfDataListBase>("TGdfDataListBase", "Free");
  std::vector<GdfItemAddress> items;
  for (int k = 0; k < 100; ++k) {
    GdfItemAddress a;
    list->AllocateItem(5000, a);  // one per page
    items.push_back(a);
  }
  ASSERT_EQ(list->CountPg(), 100);
  // Forty pages get between 4096 and 5999 bytes of room: class 6.
  for (int k = 0; k < 40; ++k) list->ResizeRecord(items[static_cast<std::size_t>(k)], 3100);
  std::uint32_t page;
  int inChain = 0;
  for (std::uint8_t* p = list->FirstPage(page); p; p = list->NextPage(page)) {
    const int room = TotalRoom(list->BlockOf(p, page));
    if (room >= 4096) {
      EXPECT_LT(room, 6000);
      ++inChain;
    }
  }
  ASSERT_EQ(inChain, 40);
  GdfItemAddress big;
  list->AllocateItem(6000, big);
  EXPECT_EQ(list->LastChainWalk(), 31);
  EXPECT_EQ(list->CountPg(), 101);
  EXPECT_EQ(big.Page, list->LastPg());
  EXPECT_EQ(FreeClass(63), -1);
  EXPECT_EQ(FreeClass(64), 0);
  EXPECT_EQ(FreeClass(127), 0);
  EXPECT_EQ(FreeClass(128), 1);
  EXPECT_EQ(FreeClass(4095), 5);
  EXPECT_EQ(FreeClass(4096), 6);
  EXPECT_EQ(FreeClass(8000), 6);
  // A small item finds a page with room through the chains.
  GdfItemAddress small;
  list->AllocateItem(100, small);
  EXPECT_EQ(list->CountPg(), 101);
}

TEST_F(ListTest, RecordGrownPastItsPageKeepsItsAddress) {
  auto* data = Define<TGdfDataList>("TGdfDataList", "Data");
  GdfItemAddress grown, other;
  Fill(data->AllocateItem(100, grown), 'g');
  grown = grown;
  Fill(data->AllocateItem(6000, other), 'o');
  ASSERT_EQ(grown.Page, other.Page);
  GdfItem* item = data->ResizeItem(4000, grown);
  ASSERT_NE(item, nullptr);
  std::memset(item + 100, 'h', 3900);
  const GdfItem* raw = data->RawItem(grown);
  EXPECT_EQ(ItemLength(raw), kStubLength);
  EXPECT_EQ(raw[2] & 3, 1);
  auto check = [&](TGdfDataList* d) {
    const GdfItem* whole = d->ItemAt(grown);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(ItemLength(whole), 4000);
    for (int k = 3; k < 100; ++k) ASSERT_EQ(whole[k], 'g');
    for (int k = 100; k < 4000; ++k) ASSERT_EQ(whole[k], 'h');
    EXPECT_TRUE(Filled(d->ItemAt(other), 'o'));
  };
  check(data);
  EXPECT_EQ(data->Spare()->Count(), 1);
  Reopen();
  data = Find<TGdfDataList>("Data");
  check(data);
  // Writing through the stub changes the bytes in "$SPARE" for good.
  std::memset(data->ItemForWrite(grown) + 3, 'w', 10);
  Reopen();
  data = Find<TGdfDataList>("Data");
  EXPECT_EQ(data->ItemAt(grown)[12], 'w');
  EXPECT_EQ(data->ItemAt(grown)[13], 'g');
  // Growing again inside "$SPARE" keeps the stub; deleting removes both items.
  item = data->ResizeItem(7000, grown);
  EXPECT_EQ(ItemLength(data->ItemAt(grown)), 7000);
  EXPECT_EQ(ItemLength(data->RawItem(grown)), kStubLength);
  data->DeleteItem(grown);
  EXPECT_EQ(data->Spare()->Count(), 0);
  EXPECT_EQ(data->ItemAt(grown), nullptr);
  EXPECT_EQ(data->Count(), 1);
}

TEST_F(ListTest, OversizedRecordsRaiseAndChangeNothing) {
  auto* data = Define<TGdfDataList>("TGdfDataList", "Data");
  auto* items = Define<TGdfItemList>("TGdfItemList", "Items");
  GdfItemAddress a;
  data->AllocateItem(100, a);
  const std::int64_t count = data->Count();
  const std::int32_t pages = data->CountPg();
  auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const EGdfException& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  GdfItemAddress b;
  EXPECT_EQ(message([&] { data->AllocateItem(kMaxDataListItem + 1, b); }), "Record too large: 8149");
  EXPECT_EQ(message([&] { items->AllocateItem(kMaxListItem + 1, b); }), "Record too large: 8155");
  EXPECT_EQ(message([&] { data->ResizeItem(9000, a); }), "Record too large: 9000");
  EXPECT_EQ(data->Count(), count);
  EXPECT_EQ(data->CountPg(), pages);
  EXPECT_EQ(items->CountPg(), 0);
  EXPECT_EQ(ItemLength(data->ItemAt(a)), 100);
  EXPECT_NO_THROW(data->AllocateItem(kMaxDataListItem, b));
  EXPECT_NO_THROW(items->AllocateItem(kMaxListItem, b));
}

TEST_F(ListTest, DamagedPagesAndForwardingsRaiseWithTheAddress) {
  auto* data = Define<TGdfDataList>("TGdfDataList", "Data");
  GdfItemAddress a, b;
  Fill(data->AllocateItem(100, a), 'x');
  Fill(data->AllocateItem(100, b), 'y');
  // A stub that forwards to a slot that does not exist.
  GdfItem* item = data->ItemForWrite(b);
  std::uint8_t stub[kStubLength] = {kStubLength, 0, 1};
  GdfItemAddress({data->Spare()->FirstPg(), 40}).Store(stub + 3);
  data->ResizeItem(kStubLength, b);
  item = data->RawItem(b);
  item = data->ItemForWrite(b);
  std::memcpy(data->RawItem(b), stub, kStubLength);
  try {
    data->ItemAt(b);
    FAIL() << "no error";
  } catch (const EGdfException& e) {
    EXPECT_NE(std::string(e.what()).find("Damaged forwarding"), std::string::npos) << e.what();
  }
  // A block header that does not describe a block.
  std::uint8_t* page = session->Reader().GetPage(a.Page, kLoad | kUpdate);
  PutU16(page + kDataListBlock, 1234);
  try {
    data->ItemAt(a);
    FAIL() << "no error";
  } catch (const EGdfException& e) {
    EXPECT_EQ(std::string(e.what()), "Damaged page " + std::to_string(a.Page) + " in list Data");
  }
  (void)item;
}

TEST_F(ListTest, ListNeverWritesIntoAPageItDoesNotOwn) {
  auto* items = Define<TGdfItemList>("TGdfItemList", "Items");
  auto* other = Define<TGdfItemList>("TGdfItemList", "Other");
  GdfItemAddress a;
  items->AllocateItem(100, a);
  other->AllocateItem(100, a);
  const std::uint32_t foreign = other->LastPg();
  const auto before = session->ReadPage(foreign);
  items->Hdr()->SetLastPg(foreign);  // a damaged header
  EXPECT_THROW(items->AllocateItem(100, a), EGdfException);
  std::uint32_t page = foreign;
  EXPECT_THROW(items->AppendPageAfter(page), EGdfException);
  EXPECT_EQ(session->ReadPage(foreign), before);
  EXPECT_EQ(other->Count(), 1);
}

}  // namespace
