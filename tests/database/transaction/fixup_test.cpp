// Relocation records of local stores in the process's shadow storage: the
// objects a local filer creates there, recording and looking up relocations
// and pending references, and their release with the filer.

#include <gtest/gtest.h>

#include <fstream>

#include "database/store/local_filer.h"
#include "database/table/index.h"
#include "database/table/item_class.h"
#include "database/table/update_list.h"
#include "database/transaction/fixup_objects.h"
#include "database/transaction/gdf_system.h"
#include "database/transaction/transaction.h"
#include "tests/database/support/store_session.h"
#include "tests/database/support/system_folder.h"

using namespace database;
using namespace database_test;

namespace {

// Exercises the two objects that each local filer with a running system keeps in the shadow
// storage: an index from a record's old address to its new one, and a list of references still to
// be corrected. Tests fill them directly through Fixups() or through the storage hooks, then read
// them back from the filer or look them up by name in the shadow storage. The objects belong to
// one filer and one system, so the later tests vary the order in which filers and systems end.
class FixupTest : public ::testing::Test {
protected:
  TGdfInTransStorage* Shadow() { return GetSystem().ShadowStorage(); }
  std::shared_ptr<TGdfLocalFiler> OpenMain(bool readOnly = false) {
    return std::dynamic_pointer_cast<TGdfLocalFiler>(
        GetSystem().OpenFileFiler(dir_.File("main.gdb"), "Main", readOnly));
  }

  TSystemFolder dir_;
};

// Shorthand for an address, page first, then the slot in that page.
GdfItemAddress A(std::uint32_t page, std::uint16_t slot) { return {page, slot}; }

TEST_F(FixupTest, LocalFilerCreatesItsIndexAndListInTheShadowStorage) {
  std::shared_ptr<TGdfLocalFiler> filer = OpenMain();
  ASSERT_NE(filer->Fixups(), nullptr);
  auto* index = dynamic_cast<TGdfIndex*>(Shadow()->ChildByName("Main$FIXUP"));
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(index->IsTemplate());
  // The nesting gives the index its meaning: OLD sits directly under the order and is the key
  // searched for, while NEW sits in the structure below it and is the value a lookup brings back.
  auto* order = dynamic_cast<TGdfIndexObject*>(index->ChildByName("IDX$Order"));
  ASSERT_NE(order, nullptr);
  auto* oldField = dynamic_cast<TGdfField*>(order->ChildByName("OLD"));
  ASSERT_NE(oldField, nullptr);
  EXPECT_EQ(oldField->Hdr()->ObjectClassName(), "TGdfShortReferenceField");
  EXPECT_TRUE(oldField->Hdr()->ixAscending());
  auto* structure = dynamic_cast<TGdfItemClass*>(order->ChildByName("IDX$Structure"));
  ASSERT_NE(structure, nullptr);
  // The cast above would also accept a derived class, so the stored class name is compared as
  // well.
  EXPECT_EQ(structure->Hdr()->ObjectClassName(), "TGdfItemClass");
  auto* newField = structure->ChildByName("NEW");
  ASSERT_NE(newField, nullptr);
  EXPECT_EQ(newField->Header()->ObjectClassName(), "TGdfShortReferenceField");
  TGdfPersistentObject* list = Shadow()->ChildByName("Main$DOFIXUP");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Header()->ObjectClassName(), "TGdfItemList");
  // The opened instances are the filer's.
  EXPECT_EQ(filer->Fixups()->FixupIndex()->ObjectName(), "Main$FIXUP");
  EXPECT_EQ(filer->Fixups()->FixupList()->ObjectName(), "Main$DOFIXUP");
  // The shadow store has none of its own.
  EXPECT_EQ(GetSystem().ShadowFiler()->Fixups(), nullptr);
  EXPECT_EQ(Shadow()->ChildByName("$SHADOW$FIXUP"), nullptr);
}

TEST_F(FixupTest, RelocationsAreFoundByTheirOldAddress) {
  std::shared_ptr<TGdfLocalFiler> filer = OpenMain();
  TGdfFixupObjects& f = *filer->Fixups();
  // Enough pairs to split the index's pages; entered in scrambled order.
  const int n = 3000;
  for (int i = 0; i < n; ++i) {
    // 7919 shares no factor with 3000, so k takes each value from 0 to 2999 once. For i = 1, k is
    // 1919: old address 138:19, new address 10919:1.
    const int k = (i * 7919) % n;
    ASSERT_TRUE(f.RecordRelocation(A(100 + k / 50, static_cast<std::uint16_t>(k % 50)),
                                   A(9000 + k, static_cast<std::uint16_t>(k % 7))));
  }
  // Both ends, and 49 and 50 on either side of a page change: 100:49 is followed by 101:0.
  for (int k : {0, 1, 49, 50, 1234, n - 1}) {
    GdfItemAddress now;
    ASSERT_TRUE(f.FindRelocation(A(100 + k / 50, static_cast<std::uint16_t>(k % 50)), now)) << k;
    EXPECT_EQ(now, A(9000 + k, static_cast<std::uint16_t>(k % 7))) << k;
  }
  // Starts as a real address, so the nil check shows that a failed lookup clears its result. Old
  // pages run from 100 to 159, which leaves 99 unused.
  GdfItemAddress now = A(1, 1);
  EXPECT_FALSE(f.FindRelocation(A(99, 0), now));
  EXPECT_TRUE(now.IsNil());
  // One record is stored once: a second relocation of it is refused.
  EXPECT_FALSE(f.RecordRelocation(A(100, 0), A(5, 5)));
  // The refused call must also leave the first entry as it was.
  ASSERT_TRUE(f.FindRelocation(A(100, 0), now));
  EXPECT_EQ(now, A(9000, 0));
  f.Clear();
  EXPECT_FALSE(f.FindRelocation(A(100, 0), now));
}

TEST_F(FixupTest, StorageHooksRecordFixupsOnlyForLocalStores) {
  TGdfTransaction* t = GetSystem().NewTransaction("T");
  TGdfInTransStorage* s = t->OpenStorage("Main", false, dir_.File("main.gdb"));
  t->Start(1);
  // As a replay reports it, with the class of the record...
  TGdfItemClass* cls = s->ItemClassByPath("TBlobClassNode");
  ASSERT_NE(cls, nullptr);
  // This form carries a pointer to the class; the list keeps the class's own address instead, as
  // the comparison with OwnAddress below shows.
  TGdfReferenceFixup reported;
  reported.Record = A(7, 3);
  reported.Referenced = A(12, 1);
  reported.FieldIndex = 4;
  reported.ItemClass = cls;
  s->NoteReferenceFixup(reported);
  // ... and as the 24 bytes.
  GdfReferenceFixup ref;
  ref.Record = A(7, 4);
  ref.Referenced = A(12, 1);
  ref.ItemClass = A(1, 9);
  // Needs both bytes of the field index, so a cut to one byte would show.
  ref.FieldIndex = 0x1234;
  std::uint8_t data[kFixupDataSize];
  ref.Store(data);
  s->RecordFixup(data);
  // A move goes to the relocation index, not to the list, which is why two fixups are expected
  // below and not three.
  s->NoteRecordMoved(A(12, 1), A(40, 2));

  auto* filer = dynamic_cast<TGdfLocalFiler*>(s->Filer().get());
  ASSERT_NE(filer, nullptr);
  const std::vector<GdfReferenceFixup> got = filer->Fixups()->Fixups();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Record, A(7, 3));
  EXPECT_EQ(got[0].Referenced, A(12, 1));
  EXPECT_EQ(got[0].ItemClass, cls->OwnAddress());
  EXPECT_EQ(got[0].FieldIndex, 4);
  EXPECT_EQ(got[1].Record, A(7, 4));
  EXPECT_EQ(got[1].ItemClass, A(1, 9));
  EXPECT_EQ(got[1].FieldIndex, 0x1234);
  // Each is one 26-byte item holding the 24 bytes.
  TGdfItemList* list = filer->Fixups()->FixupList();
  GdfItemAddress at;
  GdfItem* item = list->FirstItem(at);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(ItemLength(item), kFixupItemSize);
  // Two bytes precede the data, and Record fills its first six (four for the page, two for the
  // slot), so Referenced starts at item byte 8. Both numbers are stored low byte first.
  EXPECT_EQ(std::memcmp(item + 2 + 6, "\x0C\0\0\0\x01\0", 6), 0);  // referenced (12:1)
  GdfItemAddress now;
  ASSERT_TRUE(filer->Fixups()->FindRelocation(A(12, 1), now));
  EXPECT_EQ(now, A(40, 2));
  t->Commit(true);
  // Nothing is recorded for the shadow storage itself.
  Shadow()->NoteRecordMoved(A(1, 1), A(2, 2));
  EXPECT_EQ(GetSystem().ShadowFiler()->Fixups(), nullptr);
}

TEST_F(FixupTest, ReleasedFilerDropsItsObjectsAndAReopenStartsEmpty) {
  {
    std::shared_ptr<TGdfLocalFiler> filer = OpenMain();
    filer->Fixups()->RecordRelocation(A(1, 1), A(2, 2));
    // Ends the system's own hold on the filer; the local pointer is then the last one, and the end
    // of this block destroys the filer with its objects.
    GetSystem().CloseAlias("Main");
    // Still held: still there.
    EXPECT_NE(Shadow()->ChildByName("Main$FIXUP"), nullptr);
  }
  EXPECT_EQ(Shadow()->ChildByName("Main$FIXUP"), nullptr);
  EXPECT_EQ(Shadow()->ChildByName("Main$DOFIXUP"), nullptr);
  std::shared_ptr<TGdfLocalFiler> again = OpenMain();
  GdfItemAddress now;
  // The same file under the same alias, yet the relocation is gone: these records last no longer
  // than the filer.
  EXPECT_FALSE(again->Fixups()->FindRelocation(A(1, 1), now));
  EXPECT_TRUE(again->Fixups()->Fixups().empty());
}

TEST_F(FixupTest, FilerOutlivingItsSystemLeavesTheNextSystemAlone) {
  std::shared_ptr<TGdfLocalFiler> old = OpenMain(true);
  ShutdownSystem();  // takes the shadow storage and the objects in it
  // The filer outlives the objects it refers to, so it has to notice that they are gone and throw
  // instead of using them.
  EXPECT_FALSE(old->Fixups()->Valid());
  EXPECT_THROW(old->Fixups()->RecordRelocation(A(1, 1), A(2, 2)), EGdfException);
  GetSystem();
  std::shared_ptr<TGdfLocalFiler> fresh = OpenMain();
  // Both filers are alive here, so different pointers really mean different filers.
  ASSERT_NE(fresh.get(), old.get());
  fresh->Fixups()->RecordRelocation(A(3, 3), A(4, 4));
  old.reset();  // must not touch the new system's objects of the same alias
  GdfItemAddress now;
  ASSERT_TRUE(fresh->Fixups()->FindRelocation(A(3, 3), now));
  EXPECT_EQ(now, A(4, 4));
  EXPECT_NE(Shadow()->ChildByName("Main$FIXUP"), nullptr);
}

TEST_F(FixupTest, TwoLiveFilersOfOneAliasKeepTheirOwnObjects) {
  // A stand-in server beside a client in one process: both open "Main".
  std::shared_ptr<TGdfLocalFiler> client = OpenMain(true);
  auto server = std::make_unique<TGdfLocalFiler>(dir_.File("main.gdb"), true, "Main");
  EXPECT_EQ(client->Fixups()->IndexName(), "Main$FIXUP");
  EXPECT_EQ(server->Fixups()->IndexName(), "Main#2$FIXUP");
  EXPECT_EQ(server->Fixups()->ListName(), "Main#2$DOFIXUP");
  client->Fixups()->RecordRelocation(A(1, 1), A(2, 2));
  // The same old address with another target: in a shared index this second entry would be
  // refused, and the client's lookup could not tell the two filers apart.
  server->Fixups()->RecordRelocation(A(1, 1), A(3, 3));
  // Removes the objects with the #2 names only; the client's entry must survive.
  server.reset();
  EXPECT_EQ(Shadow()->ChildByName("Main#2$FIXUP"), nullptr);
  GdfItemAddress now;
  ASSERT_TRUE(client->Fixups()->FindRelocation(A(1, 1), now));
  EXPECT_EQ(now, A(2, 2));
}

TEST_F(FixupTest, FilerWithoutASystemHasNoFixups) {
  ShutdownSystem();
  TGdfLocalFiler filer(dir_.File("plain.gdb"), false, "Plain");
  EXPECT_EQ(filer.Fixups(), nullptr);
  // Creating a filer must not start a system as a side effect.
  EXPECT_FALSE(SystemExists());
}

}  // namespace
