// Logged mode: a storage given an update list keeps its record changes as
// entries (markers in the tables, images in the list); replaying the
// entries through ApplyUpdate into a copy of the store gives the same
// tables as making the changes there directly. Entry shapes, changed-bit
// unions, cancelled inserts and the conflict messages of a replay.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/schema/data_list.h"
#include "database/store/byte_order.h"
#include "database/store/gdf_exception.h"
#include "database/store/packed_record.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "database/table/update_list.h"
#include "tests/database/support/schema_fixture.h"

using namespace database;
using database_test::MessageOf;
using database_test::TStoreSession;
using database_test::TTempDir;

namespace {

// Remembers what a replay reports, as the database server does.
class TRecordingStorage : public TGdfStorage {
public:
  // Remembers where a replayed insert ended up: the key is the address the record had in the
  // logging store, the value its address in this one. The fixups collected below need that value,
  // so they are applied after the whole replay, when the insert they refer to has been reported.
  void NoteRecordMoved(const GdfItemAddress& from, const GdfItemAddress& to) override { Moved[AddressToText(from)] = to; }
  void NoteReferenceFixup(const TGdfReferenceFixup& fixup) override { Fixups.push_back(fixup); }
  std::map<std::string, GdfItemAddress> Moved;
  std::vector<TGdfReferenceFixup> Fixups;
};

// Gives repeatable binary content for blobs. Seed 1 starts with 7, 138, 18 (269 % 251), and seeds
// 2 and 3 start with 14 and 21, so the blobs differ. The bytes include zeros and values above 127,
// which a text-only path would damage.
std::string Pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 7) % 251);
  return s;
}

// Builds one store and copies it, so that all copies hold the same records at the same addresses.
// That is what lets entries logged in a.gdf be replayed in b.gdf: an entry names its record by
// address. c.gdf takes the same changes directly, and base.gdf stays as it was for tests that need
// a fresh b.gdf more than once. A test opens a session, calls StartLogging, changes the table,
// reads the entries, then calls StopLogging before it rolls back.
class LoggedModeTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto s = Open("a.gdf");
    s->Storage().ExecuteDDL(
        "create TGdfItemClass TPerson (TGdfObjectIDField ThisID; TGdfCharField Name; TGdfIntegerField Age;"
        " TGdfCharField City; TGdfBlobField Photo; TGdfReferenceField Boss);"
        "parent TPerson; create TGdfItemClass TEmployee (TGdfIntegerField Salary);"
        "create table People on TPerson;"
        "create unique index IX_NAME on People (Name);"
        "create index IX_AGE on People (Age, Name)");
    s->Commit();
    // The reset must come first. In a plain assignment the new Open would run while the old
    // session still held the file.
    s.reset();
    s = Open("a.gdf");
    TGdfTable& t = Table(*s);
    for (const auto& [name, age] : std::vector<std::pair<std::string, int>>{
             {"Anna", 31}, {"Bert", 45}, {"Cleo", 28}, {"Hans", 60}, {"Ida", 22}}) {
      t.Insert(nullptr);
      t.FieldByName("Name")->SetAsString(name);
      static_cast<TGdfIntegerField*>(t.FieldByName("Age"))->SetValue(age);
      t.FieldByName("City")->SetAsString("Bonn");
      // Ida alone gets a photo, so "$BLOB" starts out with the single chunk that a later test
      // counts.
      if (name == "Ida") static_cast<TGdfBlobField*>(t.FieldByName("Photo"))->WriteBlob(Pattern(3000, 1));
      t.Post();
    }
    s->Commit();
    s.reset();
    // The files are copied after the session is committed and closed, so the copies hold the
    // finished store.
    std::filesystem::copy_file(dir.File("a.gdf"), dir.File("b.gdf"));
    std::filesystem::copy_file(dir.File("a.gdf"), dir.File("c.gdf"));
    std::filesystem::copy_file(dir.File("a.gdf"), dir.File("base.gdf"));
  }

  // A test may hand in its own storage, which the session then owns. Without one a null pointer
  // goes to the session.
  std::unique_ptr<TStoreSession> Open(const std::string& file, std::unique_ptr<TGdfStorage> storage = nullptr) {
    auto s = std::make_unique<TStoreSession>(std::make_shared<TGdfLocalFiler>(dir.File(file), false, "LOGGED"),
                                             std::move(storage));
    s->Start(false);
    return s;
  }
  // The result is dereferenced unchecked, so "People" must exist in the store. The reference is
  // good only as long as the session.
  static TGdfTable& Table(TStoreSession& s) { return *s.Storage().OpenedObjectByName("People"); }

  // The session's storage logs into its "$UPDATE_LIST" from now on.
  TGdfDataListBase& StartLogging(TStoreSession& s) {
    // ExtractOpened hands the list over to the fixture, while the storage gets a plain pointer to
    // it. The fixture has room for one list, so one session at a time can log.
    updateList_ = s.Storage().ExtractOpened(s.Storage().OpenObject("$UPDATE_LIST"));
    auto* list = static_cast<TGdfDataListBase*>(updateList_.get());
    s.Storage().SetUpdateList(list);
    return *list;
  }
  void StopLogging(TStoreSession& s) {
    // Detach first, then free: the other order would leave the storage with a pointer to a
    // destroyed list.
    s.Storage().SetUpdateList(nullptr);
    updateList_.reset();
  }

  // Scans without an index and leaves the table on the record it finds, ready for Edit or
  // DeleteCurrent. After a miss the table is at its end. The active index is switched off as a
  // side effect, so callers that want one must set it again.
  static bool Seek(TGdfTable& t, const std::string& name) {
    t.SetActiveIndex(nullptr);
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName("Name")->GetAsString() == name) return true;
    return false;
  }
  // The cast is unchecked, so the field has to be an integer field. The table must already be in
  // Insert or Edit.
  static void SetInt(TGdfTable& t, const std::string& field, int v) {
    static_cast<TGdfIntegerField*>(t.FieldByName(field))->SetValue(v);
  }
  static std::uint32_t StampOf(TGdfTable& t) {
    // The lock is held while r is in use, because r points into a page. The stamp is the four
    // bytes at offset 9 of the record header; 0 stands for no record.
    TPageReaderLock lock(t.PageReader());
    const GdfItem* r = t.ItemAt(t.CurrentAddress());
    return r ? GetU32(r + 9) : 0;
  }
  static int FieldIndexOf(TGdfTable& t, const std::string& field) { return t.FieldByName(field)->FieldIndex(); }

  // Every change kind: repeated updates, inserts of both classes, an insert
  // cancelled by its delete, deletes, unique-key changes twice, a
  // reference to a record inserted in the same transaction, blobs.
  static void Changes(TGdfTable& t) {
    // A failed ASSERT in this helper ends the helper alone, not the test that called it.
    ASSERT_TRUE(Seek(t, "Anna"));
    t.Edit();
    SetInt(t, "Age", 32);
    t.Post();
    t.Edit();
    t.FieldByName("City")->SetAsString("Koeln");
    static_cast<TGdfBlobField*>(t.FieldByName("Photo"))->WriteBlob(Pattern(5000, 2));
    t.Post();
    // Anna was in the store before logging began, so a reference to this address stays right in
    // the other copies.
    const GdfItemAddress anna = t.CurrentAddress();

    t.Insert(t.BaseStructure()->ClassByName("TEmployee"));
    t.FieldByName("Name")->SetAsString("Dora");
    SetInt(t, "Age", 41);
    SetInt(t, "Salary", 4000);
    static_cast<TGdfReferenceField*>(t.FieldByName("Boss"))->SetReference(anna);
    t.Post();

    // Emil is inserted, edited and deleted within the transaction, so no trace of him may remain
    // in the log.
    t.Insert(nullptr);
    t.FieldByName("Name")->SetAsString("Emil");
    t.Post();
    t.Edit();
    SetInt(t, "Age", 70);
    t.Post();
    t.DeleteCurrent(false);

    ASSERT_TRUE(Seek(t, "Bert"));
    t.DeleteCurrent(false);

    // Name is the key of the unique index IX_NAME. Changing it twice makes a second entry, unlike
    // the two edits of Anna.
    ASSERT_TRUE(Seek(t, "Cleo"));
    t.Edit();
    t.FieldByName("Name")->SetAsString("Clea");
    t.Post();
    t.Edit();
    t.FieldByName("Name")->SetAsString("Cleo2");
    SetInt(t, "Age", 29);
    t.Post();

    t.Insert(nullptr);
    t.FieldByName("Name")->SetAsString("Fritz");
    SetInt(t, "Age", 50);
    t.Post();
    // This address belongs to the store that makes the change. A replay may put Fritz elsewhere,
    // so Gert's reference to it has to be corrected afterwards.
    const GdfItemAddress fritz = t.CurrentAddress();
    t.Insert(nullptr);
    t.FieldByName("Name")->SetAsString("Gert");
    static_cast<TGdfReferenceField*>(t.FieldByName("Boss"))->SetReference(fritz);
    static_cast<TGdfBlobField*>(t.FieldByName("Photo"))->WriteBlob(Pattern(700, 3));
    t.Post();

    // Dora was inserted above, so this edit has to end up in her insert entry.
    ASSERT_TRUE(Seek(t, "Dora"));
    t.Edit();
    SetInt(t, "Age", 42);
    t.Post();

    // An update followed by a delete must leave just the delete.
    ASSERT_TRUE(Seek(t, "Hans"));
    t.Edit();
    t.FieldByName("City")->SetAsString("Ulm");
    t.Post();
    t.DeleteCurrent(false);
  }

  // The table's records through both indexes, with their references by
  // name and their blobs, plus the count and the identity index's health.
  static std::vector<std::string> Dump(TStoreSession& s) {
    TGdfTable& t = Table(s);
    // References are written by name because the same record can have another address after a
    // replay. The names are gathered in a first pass, since a boss may come later in the index
    // than the record that refers to it.
    std::map<std::string, std::string> nameAt;
    t.SetActiveIndex(nullptr);
    for (t.First(); !t.Eof(); t.Next()) nameAt[AddressToText(t.CurrentAddress())] = t.FieldByName("Name")->GetAsString();
    std::vector<std::string> out;
    for (int i = 0; i < t.IndexCount(); ++i) {
      t.SetActiveIndex(t.GetIndex(i));
      out.push_back("index " + t.GetIndex(i)->ObjectName());
      for (t.First(); !t.Eof(); t.Next()) {
        auto* boss = static_cast<TGdfReferenceField*>(t.FieldByName("Boss"));
        const std::string photo = static_cast<TGdfBlobField*>(t.FieldByName("Photo"))->ReadBlob();
        // The field is looked up in the record's own class: a TPerson has no Salary, so the lookup
        // gives null and the line shows "-".
        TGdfField* salary = t.CurrentClass()->FieldByName("Salary");
        out.push_back(t.CurrentClass()->ObjectName() + " " + t.FieldByName("Name")->GetAsString() + " " +
                      t.FieldByName("Age")->GetAsString() + " " + t.FieldByName("City")->GetAsString() + " " +
                      (salary ? salary->GetAsString() : "-") + " boss=" +
                      (boss->IsNull() ? "-" : nameAt[AddressToText(boss->GetAddress())]) +
                      " photo=" + std::to_string(photo.size()) + ":" + std::to_string(std::hash<std::string>{}(photo)) +
                      " id=" + (t.FieldByName("ThisID")->IsNull() ? "none" : "set"));
      }
    }
    t.SetActiveIndex(nullptr);
    out.push_back("count " + std::to_string(t.Count()));
    // These totals catch leftovers that the record lines cannot show, such as chunks of a blob
    // whose record was deleted.
    out.push_back("dangling ids " + std::to_string(s.Storage().VerifyIdIndex(false)));
    out.push_back("blob chunks " + std::to_string(s.Storage().BlobTable()->Count()));
    return out;
  }

  TTempDir dir;
  std::unique_ptr<TGdfPersistentObject> updateList_;
};

TEST_F(LoggedModeTest, ReplayGivesTheSameTablesAsDirectChanges) {
  // The changes made directly (no update list) on one copy.
  std::vector<std::string> direct;
  {
    auto c = Open("c.gdf");
    // These records are the yardstick. The session is then closed and opened again, so the dump
    // shows what was really stored.
    Changes(Table(*c));
    c->Commit();
    c.reset();
    c = Open("c.gdf");
    direct = Dump(*c);
  }
  // The same changes logged on another copy: the logged view already shows
  // them, while the tables hold markers and the list the images.
  std::vector<TUpdateListEntry> entries;
  {
    auto a = Open("a.gdf");
    TGdfDataListBase& list = StartLogging(*a);
    Changes(Table(*a));
    EXPECT_EQ(Dump(*a), direct);
    // The entries are copies with their own strings, so they stay usable after the list is freed
    // and the session is rolled back.
    entries = EntriesOfUpdateList(list);
    // The pages as the stream carries them give the same entries.
    std::vector<TUpdateListEntry> fromPages;
    std::uint32_t page;
    // The lock covers the whole loop, since p points into the page being read.
    TPageReaderLock lock(list.PageReader());
    for (std::uint8_t* p = list.FirstPage(page); p; p = list.NextPage(page))
      ASSERT_TRUE(AppendUpdatePageEntries(std::string_view(reinterpret_cast<const char*>(p), kPageSize), fromPages));
    EXPECT_EQ(fromPages, entries);
    StopLogging(*a);
    a->Rollback();
  }
  ASSERT_FALSE(entries.empty());
  // Replayed into the untouched copy, with the server's fixups of references
  // to records inserted in the same transaction.
  {
    auto owned = std::make_unique<TRecordingStorage>();
    // The plain pointer is taken before ownership moves into the session. It stays good as long as
    // b does.
    TRecordingStorage* storage = owned.get();
    auto b = Open("b.gdf", std::move(owned));
    ReplayUpdateEntries(b->Storage(), entries);
    // Dora's reference needs no fixup, because Anna was already in the store when it was set.
    ASSERT_EQ(storage->Fixups.size(), 1u);  // Gert's boss Fritz
    for (TGdfReferenceFixup& f : storage->Fixups) {
      auto moved = storage->Moved.find(AddressToText(f.Referenced));
      ASSERT_NE(moved, storage->Moved.end());
      ApplyReferenceFixup(b->Storage(), f, moved->second);
    }
    b->Commit();
  }
  auto b = Open("b.gdf");
  EXPECT_EQ(Dump(*b), direct);
  // The fixed reference no longer asks for a fixup.
  TGdfTable& t = Table(*b);
  ASSERT_TRUE(Seek(t, "Gert"));
  EXPECT_EQ(static_cast<TGdfReferenceField*>(t.FieldByName("Boss"))->PendingFlag(), 0);
}

TEST_F(LoggedModeTest, RepeatedUpdatesMakeOneEntryWithTheUnionOfChangedBits) {
  auto a = Open("a.gdf");
  TGdfTable& t = Table(*a);
  TGdfDataListBase& list = StartLogging(*a);
  ASSERT_TRUE(Seek(t, "Anna"));
  const GdfItemAddress anna = t.CurrentAddress();
  // The stamp is read before the first edit. The single entry must keep this value, as a replay
  // compares it with the record it finds.
  const std::uint32_t stamp = StampOf(t);
  t.Edit();
  SetInt(t, "Age", 32);
  t.Post();
  t.Edit();
  t.FieldByName("City")->SetAsString("Koeln");
  t.Post();
  const std::vector<TUpdateListEntry> e = EntriesOfUpdateList(list);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].Mode, kLogUpdate);
  EXPECT_EQ(e[0].Address, anna);
  EXPECT_EQ(e[0].TableAddress, t.ClassObject()->OwnAddress());
  EXPECT_EQ(e[0].Stamp, stamp);
  // One bit per field, rounded up to whole bytes: six fields give (6 + 7) / 8 = 1 byte. With the
  // fields numbered as declared, Age is 2 and City is 3, so the byte is 4 + 8 = 0x0C.
  std::string bits(static_cast<std::size_t>((t.CurrentClass()->FieldCount() + 7) / 8), '\0');
  for (const char* f : {"Age", "City"}) bits[static_cast<std::size_t>(FieldIndexOf(t, f) / 8)] |= static_cast<char>(1 << (FieldIndexOf(t, f) % 8));
  EXPECT_EQ(e[0].ChangedBits, bits);
  // The image holds the latest values; the table holds a 13-byte marker.
  const auto* image = reinterpret_cast<const std::uint8_t*>(e[0].Image.data());
  EXPECT_EQ(PackedFieldText(image + kRecordHeader, FieldIndexOf(t, "City")), "Koeln");
  TPageReaderLock lock(t.PageReader());
  // RawItem shows what really lies in the table, whereas the field reads give the logged values.
  const GdfItem* marker = t.RawItem(anna);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(ItemLength(marker), 13);
  EXPECT_EQ(marker[2], 3);
  EXPECT_EQ(GetU16(marker + 9), 13);
  EXPECT_EQ(GetU16(marker + 11), 4);
  StopLogging(*a);
  a->Rollback();
}

TEST_F(LoggedModeTest, InsertThenDeleteLeavesNothing) {
  auto a = Open("a.gdf");
  TGdfTable& t = Table(*a);
  TGdfDataListBase& list = StartLogging(*a);
  const std::int64_t before = t.Count();
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("Emil");
  t.Post();
  ASSERT_EQ(EntriesOfUpdateList(list).size(), 1u);
  EXPECT_EQ(EntriesOfUpdateList(list)[0].Mode, kLogInsert);
  // A new record has no earlier version to compare with, so its stamp is 0.
  EXPECT_EQ(EntriesOfUpdateList(list)[0].Stamp, 0u);
  t.Edit();
  SetInt(t, "Age", 3);
  t.Post();
  ASSERT_EQ(EntriesOfUpdateList(list).size(), 1u);
  EXPECT_EQ(EntriesOfUpdateList(list)[0].Mode, kLogInsert);  // an insert stays an insert
  t.DeleteCurrent(false);
  // The record existed nowhere outside this transaction, so a replay has nothing to delete and the
  // entry is dropped instead of becoming a delete.
  EXPECT_TRUE(EntriesOfUpdateList(list).empty());
  EXPECT_EQ(t.Count(), before);
  EXPECT_FALSE(Seek(t, "Emil"));
  StopLogging(*a);
  a->Rollback();
}

TEST_F(LoggedModeTest, UpdateThenDeleteBecomesOneDeleteWithTheStampAsRead) {
  auto a = Open("a.gdf");
  TGdfTable& t = Table(*a);
  TGdfDataListBase& list = StartLogging(*a);
  ASSERT_TRUE(Seek(t, "Hans"));
  const GdfItemAddress hans = t.CurrentAddress();
  const std::uint32_t stamp = StampOf(t);
  t.Edit();
  SetInt(t, "Age", 61);
  t.Post();
  t.DeleteCurrent(false);
  const std::vector<TUpdateListEntry> e = EntriesOfUpdateList(list);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].Mode, kLogDelete);
  EXPECT_EQ(e[0].Address, hans);
  // The stamp comes from before the update. A stamp from the logged update would be unknown to the
  // store where the entry is replayed.
  EXPECT_EQ(e[0].Stamp, stamp);
  EXPECT_TRUE(e[0].Image.empty());
  StopLogging(*a);
  a->Rollback();
}

TEST_F(LoggedModeTest, SecondKeyChangeStartsAnEntryWithoutConflictCheck) {
  auto a = Open("a.gdf");
  TGdfTable& t = Table(*a);
  TGdfDataListBase& list = StartLogging(*a);
  ASSERT_TRUE(Seek(t, "Cleo"));
  const std::uint32_t stamp = StampOf(t);
  t.Edit();
  t.FieldByName("Name")->SetAsString("Clea");
  t.Post();
  t.Edit();
  t.FieldByName("Name")->SetAsString("Cleo2");
  t.Post();
  // A change of a field outside every unique key joins the latest entry.
  t.Edit();
  t.FieldByName("City")->SetAsString("Trier");
  t.Post();
  const std::vector<TUpdateListEntry> e = EntriesOfUpdateList(list);
  // The first entry carries the stamp as read and so does the conflict check. The second one meets
  // a record that the first has already rewritten, so it must go through without a check.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].Stamp, stamp);
  EXPECT_EQ(e[1].Stamp, kSkipStampCheck);
  const auto* image = reinterpret_cast<const std::uint8_t*>(e[1].Image.data());
  EXPECT_EQ(PackedFieldText(image + kRecordHeader, FieldIndexOf(t, "Name")), "Cleo2");
  EXPECT_EQ(PackedFieldText(image + kRecordHeader, FieldIndexOf(t, "City")), "Trier");
  StopLogging(*a);
  a->Rollback();
}

TEST_F(LoggedModeTest, ReferenceToARecordInsertedInTheTransactionAsksForItsNewAddress) {
  auto a = Open("a.gdf");
  TGdfTable& t = Table(*a);
  TGdfDataListBase& list = StartLogging(*a);
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("Fritz");
  t.Post();
  const GdfItemAddress fritz = t.CurrentAddress();
  ASSERT_TRUE(Seek(t, "Anna"));
  const GdfItemAddress anna = t.CurrentAddress();
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("Gert");
  auto* boss = static_cast<TGdfReferenceField*>(t.FieldByName("Boss"));
  // The reference is set twice on one unposted record, which shows that the flag follows the
  // latest target.
  boss->SetReference(anna);
  EXPECT_EQ(boss->PendingFlag(), 0);  // Anna existed before
  boss->SetReference(fritz);
  EXPECT_EQ(boss->PendingFlag(), 1);
  t.Post();
  const std::vector<TUpdateListEntry> e = EntriesOfUpdateList(list);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].Address, fritz);
  // Because Gert refers to Fritz, the mode of Fritz's insert differs from a plain insert. The
  // replay can then report the address at which he was placed.
  EXPECT_EQ(e[0].Mode, kLogInsertReported);
  EXPECT_EQ(e[1].Mode, kLogInsert);
  // The stored reference carries the flag byte (7 bytes).
  const auto* image = reinterpret_cast<const std::uint8_t*>(e[1].Image.data());
  const std::uint8_t* p;
  int n;
  ASSERT_TRUE(PackedField(image + kRecordHeader, boss->FieldIndex(), p, n));
  EXPECT_EQ(n, 7);
  // The first six bytes are the address and the seventh is the flag. The address is still the one
  // from the logging store.
  EXPECT_EQ(p[6], 1);
  EXPECT_EQ(GdfItemAddress::Load(p), fritz);
  StopLogging(*a);
  a->Rollback();
}

TEST_F(LoggedModeTest, EntriesStayInTheOrderOfTheChanges) {
  {
    auto s = Open("a.gdf");
    TGdfTable& t = Table(*s);
    // With 200 entries the update list needs a second page, which the check on CountPg below
    // confirms.
    for (int i = 0; i < 200; ++i) {
      t.Insert(nullptr);
      t.FieldByName("Name")->SetAsString("P" + std::to_string(1000 + i));
      SetInt(t, "Age", i);
      t.Post();
    }
    s->Commit();
  }
  auto a = Open("a.gdf");
  TGdfTable& t = Table(*a);
  TGdfDataListBase& list = StartLogging(*a);
  std::vector<GdfItemAddress> order;
  // Age is the first key of IX_AGE. Walking that index while changing Age would move records under
  // the scan, so the scan runs without an index.
  t.SetActiveIndex(nullptr);
  for (t.First(); !t.Eof(); t.Next()) {
    if (t.FieldByName("Name")->GetAsString().rfind("P", 0) != 0) continue;
    order.push_back(t.CurrentAddress());
    t.Edit();
    SetInt(t, "Age", 500);
    t.Post();
  }
  ASSERT_GE(list.CountPg(), 2);
  // Deletes shrink the first entries where they are, leaving room in the
  // first page; a later change still goes to the end of the list.
  for (int i = 0; i < 40; ++i) {
    // The first 40 updates turn into deletes but keep their place, so their addresses stay at the
    // front of the expected order.
    t.Provider()->SetAddress(order[static_cast<std::size_t>(i)]);
    t.DeleteCurrent(false);
  }
  // Anna's change is a new entry, so her address must come last even though the first page has
  // free room again.
  ASSERT_TRUE(Seek(t, "Anna"));
  order.push_back(t.CurrentAddress());
  t.Edit();
  SetInt(t, "Age", 99);
  t.Post();
  std::vector<GdfItemAddress> logged;
  for (const TUpdateListEntry& e : EntriesOfUpdateList(list)) logged.push_back(e.Address);
  EXPECT_EQ(logged, order);
  StopLogging(*a);
  a->Rollback();
}

TEST_F(LoggedModeTest, RecordBehindAForwardingStubAndAClearedTable) {
  GdfItemAddress hans;
  {
    auto s = Open("a.gdf");
    TGdfTable& t = Table(*s);
    // Hans comes last, so the table still stands on him when his address is read after the loop.
    // Two cities of 4000 bytes are enough to push his record out of its page.
    for (const char* name : {"Anna", "Hans"}) {
      ASSERT_TRUE(Seek(t, name));
      t.Edit();
      t.FieldByName("City")->SetAsString(std::string(4000, name[0]));
      t.Post();
    }
    hans = t.CurrentAddress();
    TPageReaderLock lock(t.PageReader());
    ASSERT_EQ(ItemLength(t.RawItem(hans)), kStubLength);  // moved to "$SPARE"
    s->Commit();
  }
  // The replay target must contain the same stub as a.gdf. The old file is removed first because
  // copy_file fails on an existing target.
  std::filesystem::remove(dir.File("b.gdf"));
  std::filesystem::copy_file(dir.File("a.gdf"), dir.File("b.gdf"));
  std::vector<TUpdateListEntry> entries;
  {
    auto a = Open("a.gdf");
    TGdfTable& t = Table(*a);
    TGdfDataListBase& list = StartLogging(*a);
    t.Provider()->SetAddress(hans);
    t.Edit();
    SetInt(t, "Age", 66);
    t.Post();
    {
      // The stub stays; the spare item became the marker.
      TPageReaderLock lock(t.PageReader());
      const GdfItem* stub = t.RawItem(hans);
      ASSERT_EQ(ItemLength(stub), kStubLength);
      // The stub holds the address of the spare item at byte 3. The address in the table itself
      // stays the same, so references and index keys for Hans still hold.
      const GdfItem* marker = t.Spare()->RawItem(GdfItemAddress::Load(stub + 3));
      ASSERT_NE(marker, nullptr);
      EXPECT_EQ(ItemLength(marker), 13);
      EXPECT_EQ(marker[2], 3);
    }
    ASSERT_TRUE(Seek(t, "Hans"));
    EXPECT_EQ(t.FieldByName("Age")->GetAsString(), "66");
    // City was not edited. It can be read in full only if the logged image holds the complete
    // record, not just the changed fields.
    EXPECT_EQ(t.FieldByName("City")->GetAsString(), std::string(4000, 'H'));
    // The entries are taken before Clear, so the replay below brings the update of Hans and none
    // of the deletes.
    entries = EntriesOfUpdateList(list);
    ASSERT_EQ(entries.size(), 1u);
    // Clearing the table in logged mode logs every record's delete; the
    // logged update becomes a delete.
    t.Clear();
    EXPECT_EQ(t.Count(), 0);
    // Five records, and the chunk of Ida's photo in "$BLOB".
    int people = 0, chunks = 0;
    for (const TUpdateListEntry& e : EntriesOfUpdateList(list)) {
      EXPECT_EQ(e.Mode, kLogDelete);
      // The list mixes entries of several tables, and the table address tells them apart.
      if (e.TableAddress == t.ClassObject()->OwnAddress()) ++people;
      if (e.TableAddress == a->Storage().BlobTable()->ClassObject()->OwnAddress()) ++chunks;
    }
    EXPECT_EQ(people, 5);
    EXPECT_EQ(chunks, 1);
    StopLogging(*a);
    a->Rollback();
  }
  {
    auto b = Open("b.gdf");
    ReplayUpdateEntries(b->Storage(), entries);
    b->Commit();
  }
  auto b = Open("b.gdf");
  TGdfTable& t = Table(*b);
  ASSERT_TRUE(Seek(t, "Hans"));
  EXPECT_EQ(t.FieldByName("Age")->GetAsString(), "66");
  EXPECT_EQ(t.FieldByName("City")->GetAsString(), std::string(4000, 'H'));
  EXPECT_EQ(b->Storage().VerifyIdIndex(false), 0);
}

TEST_F(LoggedModeTest, RefusedEntryLeavesTheRecordAsItWas) {
  auto a = Open("a.gdf");
  TGdfTable& t = Table(*a);
  TGdfDataListBase& list = StartLogging(*a);
  // A record that fits a table page but whose entry (image plus the entry's
  // own values) does not fit an update-list page.
  const std::string city(static_cast<std::size_t>(t.MaxItemSize() - 55), 'c');
  ASSERT_TRUE(Seek(t, "Hans"));
  t.Edit();
  t.FieldByName("City")->SetAsString(city);
  EXPECT_EQ(MessageOf([&] { t.Post(); }), "Cannot add item to Update-List");
  EXPECT_EQ(t.ListState, 1);
  // Seek leaves the refused edit and reads the record afresh, so the old city must come from the
  // store and not from the edit buffer.
  ASSERT_TRUE(Seek(t, "Hans"));
  EXPECT_EQ(t.FieldByName("City")->GetAsString(), "Bonn");
  const std::int64_t count = t.Count();
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("Huge");
  t.FieldByName("City")->SetAsString(city);
  EXPECT_EQ(MessageOf([&] { t.Post(); }), "Cannot add item to Update-List");
  // The insert fails after the record was filled in, so the count and the scan both have to show
  // that nothing of it stayed behind.
  EXPECT_EQ(t.Count(), count);
  EXPECT_FALSE(Seek(t, "Huge"));
  EXPECT_TRUE(EntriesOfUpdateList(list).empty());
  // A logged change that fits still works afterwards.
  ASSERT_TRUE(Seek(t, "Hans"));
  t.Edit();
  t.FieldByName("City")->SetAsString("Ulm");
  t.Post();
  ASSERT_TRUE(Seek(t, "Hans"));
  EXPECT_EQ(t.FieldByName("City")->GetAsString(), "Ulm");
  StopLogging(*a);
  a->Rollback();
}

TEST_F(LoggedModeTest, IndexRebuiltInLoggedModeKeepsEveryKey) {
  // The names are listed in key order. "Abel" is first although it is inserted last, and the names
  // starting with "Q" follow "Ida". Their numbers all have six digits, so text order equals the
  // order of insertion.
  std::vector<std::string> expected{"Abel", "Anna", "Bert", "Cleo", "Hans", "Ida"};
  {
    // Enough long names for inner pages in both indexes.
    auto s = Open("a.gdf");
    TGdfTable& t = Table(*s);
    for (int i = 0; i < 600; ++i) {
      std::string name = "Q" + std::to_string(100000 + i) + std::string(300, 'q');
      t.Insert(nullptr);
      t.FieldByName("Name")->SetAsString(name);
      t.Post();
      expected.push_back(name);
    }
    ASSERT_FALSE(t.GetIndex(0)->InnerPages().empty());
    s->Commit();
  }
  auto a = Open("a.gdf");
  TGdfTable& t = Table(*a);
  TGdfDataListBase& list = StartLogging(*a);
  // Abel exists only as a logged insert when the indexes are rebuilt. A rebuild that read the
  // table items without going through the update list would lose his key.
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("Abel");
  t.Post();
  for (int i = 0; i < t.IndexCount(); ++i) {
    TGdfIndex* ix = t.GetIndex(i);
    EXPECT_EQ(ix->Rebuild(true), 0);
    // Both sides come to 606: the five first records, the 600 long names and Abel.
    EXPECT_EQ(ix->Count(), t.Hdr()->CountIt());
  }
  std::vector<std::string> names;
  // Index 0 has to be IX_NAME here, since the expected list is in order of names.
  t.SetActiveIndex(t.GetIndex(0));
  for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("Name")->GetAsString());
  t.SetActiveIndex(nullptr);
  EXPECT_EQ(names, expected);
  // Only the record's insert is logged.
  EXPECT_EQ(EntriesOfUpdateList(list).size(), 1u);
  StopLogging(*a);
  a->Rollback();
}

// Logs one change of a record on copy a, makes a competing change on copy
// b, and replays the log there.
class LoggedConflictTest : public LoggedModeTest {
protected:
  // The rollback leaves a.gdf as it was, so several changes can be logged one after another, each
  // from the same starting point. The entries outlive the session because they are copies.
  std::vector<TUpdateListEntry> Log(const std::function<void(TGdfTable&)>& change) {
    auto a = Open("a.gdf");
    TGdfDataListBase& list = StartLogging(*a);
    change(Table(*a));
    std::vector<TUpdateListEntry> e = EntriesOfUpdateList(list);
    StopLogging(*a);
    a->Rollback();
    return e;
  }
  // Each replay starts from the store as it was before the logged change.
  std::string Replay(const std::vector<TUpdateListEntry>& entries, const std::function<void(TGdfTable&)>& competing) {
    std::filesystem::remove(dir.File("b.gdf"));
    std::filesystem::copy_file(dir.File("base.gdf"), dir.File("b.gdf"));
    auto b = Open("b.gdf");
    if (competing) {
      // The competing change is committed and the store opened again, so the replay meets it as
      // the finished work of another transaction.
      competing(Table(*b));
      b->Commit();
      b.reset();
      b = Open("b.gdf");
    }
    // MessageOf gives "<no exception>" when the replay goes through, so success and failure are
    // compared in the same way.
    const std::string m = MessageOf([&] { ReplayUpdateEntries(b->Storage(), entries); });
    b->Rollback();
    return m;
  }
  static void EditAge(TGdfTable& t, const std::string& name, int age) {
    ASSERT_TRUE(Seek(t, name));
    t.Edit();
    SetInt(t, "Age", age);
    t.Post();
  }
  static void Delete(TGdfTable& t, const std::string& name) {
    ASSERT_TRUE(Seek(t, name));
    t.DeleteCurrent(false);
  }
  std::string AddressOf(const std::string& name) {
    // Reads the address from b.gdf. It must match the address in the logged entries, which holds
    // because both files come from the same copy. An unknown name gives "?", which makes the
    // expected message fail to match.
    auto b = Open("b.gdf");
    TGdfTable& t = Table(*b);
    const std::string text = Seek(t, name) ? AddressToText(t.CurrentAddress()) : "?";
    b->Rollback();
    return text;
  }
};

TEST_F(LoggedConflictTest, MessagesOfAReplayThatMeetsAnotherTransaction) {
  const std::string anna = AddressOf("Anna");
  const auto update = Log([](TGdfTable& t) { EditAge(t, "Anna", 33); });
  const auto remove = Log([](TGdfTable& t) { Delete(t, "Anna"); });
  // The competing edit gave Anna a new stamp, so the stamp in the entry no longer matches. That
  // the same field was changed does not matter for the message.
  EXPECT_EQ(Replay(update, [](TGdfTable& t) { EditAge(t, "Anna", 34); }),
            "People- Record: " + anna + " updated by another transaction");
  EXPECT_EQ(Replay(update, [](TGdfTable& t) { Delete(t, "Anna"); }), "Updating deleted Record: People " + anna);
  EXPECT_EQ(Replay(remove, [](TGdfTable& t) { EditAge(t, "Anna", 34); }),
            "People- Record: " + anna + " updated by another transaction");
  // A delete of a record that is gone already is no conflict.
  EXPECT_EQ(Replay(remove, [](TGdfTable& t) { Delete(t, "Anna"); }), "<no exception>");
  EXPECT_EQ(Replay(update, nullptr), "<no exception>");
}

TEST_F(LoggedConflictTest, ImageWithoutStampCheckAndIncompatibleClass) {
  auto entries = Log([](TGdfTable& t) { EditAge(t, "Anna", 33); });
  ASSERT_EQ(entries.size(), 1u);
  // The stamp stands twice, at byte 9 of the image and in the entry, and both are set alike.
  PutU32(entries[0].Image.data() + 9, kSkipStampCheck);
  entries[0].Stamp = kSkipStampCheck;
  EXPECT_EQ(Replay(entries, [](TGdfTable& t) { EditAge(t, "Anna", 34); }), "<no exception>");

  // The image claims the sub-class TEmployee for a TPerson record.
  GdfItemAddress employee;
  {
    auto b = Open("b.gdf");
    employee = Table(*b).BaseStructure()->ClassByName("TEmployee")->OwnAddress();
    b->Rollback();
  }
  // Bytes 3 to 8 of the image hold the address of the record's class. TEmployee is a valid class
  // of this table, but a record cannot change its class through an update.
  employee.Store(entries[0].Image.data() + 3);
  EXPECT_EQ(Replay(entries, nullptr), "People- incompatible Classes");
}

TEST_F(LoggedConflictTest, ReplayedInsertRefusedByAnIndexLeavesNothingBehind) {
  const auto insert = Log([](TGdfTable& t) {
    t.Insert(nullptr);
    t.FieldByName("Name")->SetAsString("Zed");
    t.Post();
  });
  ASSERT_EQ(insert.size(), 1u);
  std::filesystem::remove(dir.File("b.gdf"));
  std::filesystem::copy_file(dir.File("base.gdf"), dir.File("b.gdf"));
  // The store is opened by hand instead of through Replay, because the checks below need the same
  // session after the refusal.
  auto b = Open("b.gdf");
  TGdfTable& t = Table(*b);
  t.Insert(nullptr);
  t.FieldByName("Name")->SetAsString("Zed");
  t.Post();
  const std::int64_t count = t.Count();
  EXPECT_EQ(MessageOf([&] { ReplayUpdateEntries(b->Storage(), insert); }), "Duplicate Key in Index: IX_NAME Value: Zed");
  EXPECT_EQ(t.Count(), count);
  EXPECT_EQ(t.ListState, 1);
  int zeds = 0;
  t.SetActiveIndex(nullptr);
  // The comparison counts as 0 or 1, so zeds is the number of records with that name. It must be
  // 1: the record inserted here, without the replayed one.
  for (t.First(); !t.Eof(); t.Next()) zeds += t.FieldByName("Name")->GetAsString() == "Zed";
  EXPECT_EQ(zeds, 1);
  EXPECT_EQ(b->Storage().VerifyIdIndex(false), 0);
  // Malformed images are refused before anything is read from them.
  ASSERT_TRUE(Seek(t, "Anna"));
  const GdfItemAddress anna = t.CurrentAddress();
  const std::string text = "Invalid update of People at " + AddressToText(anna);
  // The length is given explicitly because the literal contains zero bytes. Its length word claims
  // 5 bytes where there are 3.
  EXPECT_EQ(MessageOf([&] { t.ApplyUpdate(anna, kLogUpdate, std::string_view("\x05\x00\x00", 3), {}); }), text);
  std::string image = insert[0].Image;
  PutU16(image.data(), static_cast<std::uint16_t>(image.size() + 40));  // claims more than it has
  EXPECT_EQ(MessageOf([&] { t.ApplyUpdate(anna, kLogUpdate, image, insert[0].ChangedBits); }), text);
  // The image and bits are intact here, so it is the unknown mode alone that is refused. The next
  // call does the reverse, with a known mode and a one-byte image that a delete may not carry.
  EXPECT_EQ(MessageOf([&] { t.ApplyUpdate(anna, 7, insert[0].Image, insert[0].ChangedBits); }), text);
  EXPECT_EQ(MessageOf([&] { t.ApplyUpdate(anna, kLogDelete, std::string_view("\x01", 1), {}); }), text);
  b->Rollback();
}

TEST(UpdateListEntryTest, EncodeDecodeAndDamagedInput) {
  TUpdateListEntry u;
  u.Address = {7, 3};
  u.TableAddress = {2, 9};
  u.Mode = kLogUpdate;
  u.ChangedBits = std::string("\x05", 1);
  // The smallest image with one value: 13 header bytes, a two-byte count and one two-byte end
  // offset make 17. The value starts at 2 + 2 = 4 and ends at 4, so it is empty.
  u.Image = std::string(17, '\0');
  PutU16(u.Image.data(), 17);
  PutU32(u.Image.data() + 9, 42);
  PutU16(u.Image.data() + 13, 1);
  PutU16(u.Image.data() + 15, 4);  // one empty value
  u.Stamp = 42;
  const std::string bytes = u.Encode();
  TUpdateListEntry back;
  ASSERT_TRUE(TUpdateListEntry::Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), back));
  EXPECT_EQ(back, u);

  TUpdateListEntry d;
  d.Address = {7, 4};
  d.TableAddress = {2, 9};
  d.Mode = kLogDelete;
  d.Stamp = 0xDEADBEEF;
  const std::string del = d.Encode();
  ASSERT_TRUE(TUpdateListEntry::Decode(reinterpret_cast<const std::uint8_t*>(del.data()), del.size(), back));
  EXPECT_EQ(back, d);
  // The packed part begins after the 13-byte header. A delete has four values there, while an
  // insert or update has five, and Decode holds the mode against this count.
  EXPECT_EQ(PackedFieldCount(reinterpret_cast<const std::uint8_t*>(del.data()) + 13), 4);

  // Damaged entries are refused, never read past their end.
  auto refused = [&](std::string b) {
    TUpdateListEntry x;
    return !TUpdateListEntry::Decode(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), x);
  };
  EXPECT_TRUE(refused(bytes.substr(0, bytes.size() - 1)));  // length word disagrees
  // Overwrites the mode, which is value 2 of the entry. PackedField gives a pointer into the
  // string, and its distance from the start is the index to change. The length stays the same, so
  // Decode sees no other damage.
  auto withMode = [](std::string b, int mode) {
    const auto* rec = reinterpret_cast<const std::uint8_t*>(b.data()) + 13;
    const std::uint8_t* at;
    int n;
    if (PackedField(rec, 2, at, n))
      b[static_cast<std::size_t>(at - reinterpret_cast<const std::uint8_t*>(b.data()))] = static_cast<char>(mode);
    return b;
  };
  // Insert and update have the same shape, so exchanging these two modes still gives a valid
  // entry.
  EXPECT_FALSE(refused(withMode(bytes, kLogInsert)));
  EXPECT_TRUE(refused(withMode(bytes, 9)));
  EXPECT_TRUE(refused(withMode(bytes, kLogDelete)));  // a delete with 5 values
  EXPECT_TRUE(refused(withMode(del, kLogInsert)));    // an insert with 4 values
  std::string badImage = bytes;
  // The image is the last value and 17 bytes long, so its length word starts 17 bytes before the
  // end. It now claims 99 bytes.
  PutU16(badImage.data() + badImage.size() - 17, 99);  // image length word
  EXPECT_TRUE(refused(badImage));
  // Five bytes are fewer than the 13-byte header, so the size has to be checked before any field
  // is read.
  EXPECT_TRUE(refused(std::string(5, '\0')));

  // A page whose block header lies, or with one damaged entry, gives nothing.
  std::vector<TUpdateListEntry> out;
  // The input must be a whole page; 100 bytes are refused at once.
  EXPECT_FALSE(AppendUpdatePageEntries(std::string(100, '\0'), out));
  std::string page(kPageSize, '\0');
  PutU16(page.data() + 16, 30);
  EXPECT_FALSE(AppendUpdatePageEntries(page, out));
  // A refused page may not leave part of its entries in the caller's list.
  EXPECT_TRUE(out.empty());
}

}  // namespace
