// Blob streams: a stream holds the current record's content; a writable one
// hands its content (cut at its position) to the field, which writes it
// when that record is posted and drops it when the record is deleted.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/table/blob_field.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "tests/database/support/schema_fixture.h"

using database_test::TableFixture;

namespace {

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 37 + 11) % 253);
  return s;
}

class BlobStreamTest : public TableFixture {
protected:
  BlobStreamTest() : TableFixture("create TGdfItemClass TDoc (TGdfCharField Title; TGdfBlobField Body); create table Docs on TDoc", "Docs") {}
  TGdfTable& Docs() { return Table(); }
  TGdfBlobField& Body() { return *static_cast<TGdfBlobField*>(Docs().FieldByName("Body")); }
  GdfItemAddress NewDoc(const std::string& title, const std::string& content) {
    Docs().Insert(nullptr);
    Docs().FieldByName("Title")->SetAsString(title);
    if (!content.empty()) Body().WriteBlob(content);
    Docs().Post();
    return Docs().CurrentAddress();
  }
  // Position and data length of every chunk in "$BLOB", in index order.
  std::vector<std::pair<int, int>> Chunks() {
    std::vector<std::pair<int, int>> out;
    TGdfTable* bt = Storage().BlobTable();
    bt->SetActiveIndex(bt->GetIndex(0));
    for (bt->First(); !bt->Eof(); bt->Next())
      out.emplace_back(static_cast<TGdfIntegerField*>(bt->FieldByName("Position"))->GetValue(),
                       static_cast<int>(static_cast<TGdfByteArrayField*>(bt->FieldByName("Data"))->GetBytes().size()));
    bt->SetActiveIndex(nullptr);
    return out;
  }
};

TEST_F(BlobStreamTest, WritableStreamIsWrittenWhenTheRecordIsPosted) {
  const GdfItemAddress a = NewDoc("a", Pattern(3000));
  Docs().Provider()->SetAddress(a);
  Docs().Edit();
  {
    TGdfBlobStream s(&Body(), false);
    EXPECT_EQ(s.Size(), 3000);
    EXPECT_EQ(s.DataString(), Pattern(3000));
    s.WriteString("HELLO");  // from position 0; the rest is cut off at the end
  }
  // Pending until the post: the record reads the new content, "$BLOB" still
  // holds the old one.
  EXPECT_TRUE(Body().HasPending());
  EXPECT_EQ(Body().ReadBlob(), "HELLO");
  EXPECT_EQ(Chunks(), (std::vector<std::pair<int, int>>{{0, 3000}}));
  Docs().Post();
  EXPECT_FALSE(Body().HasPending());
  EXPECT_EQ(Chunks(), (std::vector<std::pair<int, int>>{{0, 5}}));
  EXPECT_EQ(Body().BlobSize(), 5);
  ReopenAll();
  Docs().Provider()->SetAddress(a);
  EXPECT_EQ(Body().ReadBlob(), "HELLO");
}

TEST_F(BlobStreamTest, StreamOfAnInsertAndReadOnlyStreams) {
  Docs().Insert(nullptr);
  Docs().FieldByName("Title")->SetAsString("big");
  {
    TGdfBlobStream s(&Body(), false);
    EXPECT_EQ(s.Size(), 0);
    s.WriteString(Pattern(10000));
  }
  Docs().Post();
  const GdfItemAddress a = Docs().CurrentAddress();
  EXPECT_EQ(Chunks(), (std::vector<std::pair<int, int>>{{0, 2000}, {2000, 2000}, {4000, 2000}, {6000, 2000}, {8000, 2000}}));
  ReopenAll();
  Docs().Provider()->SetAddress(a);
  {
    TGdfBlobStream r(&Body(), true);
    EXPECT_TRUE(r.ReadOnly());
    EXPECT_EQ(r.DataString(), Pattern(10000));
    r.SetPosition(100);
    r.WriteString("changed");
  }
  // A read-only stream hands nothing over.
  EXPECT_FALSE(Body().HasPending());
  Docs().Edit();
  Docs().FieldByName("Title")->SetAsString("still big");
  Docs().Post();
  EXPECT_EQ(Body().ReadBlob(), Pattern(10000));
}

TEST_F(BlobStreamTest, PendingContentBelongsToItsRecordAndGoesWithADelete) {
  const GdfItemAddress a = NewDoc("a", "alpha");
  const GdfItemAddress b = NewDoc("b", "beta");
  Docs().Provider()->SetAddress(a);
  {
    TGdfBlobStream s(&Body(), false);
    s.SetPosition(s.Size());
    s.WriteString("-more");
  }
  EXPECT_EQ(Body().ReadBlob(), "alpha-more");
  // Posting another record leaves the pending content alone.
  Docs().Provider()->SetAddress(b);
  EXPECT_EQ(Body().ReadBlob(), "beta");
  Docs().Edit();
  Docs().FieldByName("Title")->SetAsString("B");
  Docs().Post();
  EXPECT_EQ(Body().ReadBlob(), "beta");
  EXPECT_TRUE(Body().HasPending());
  // Deleting its record drops the pending content and the stored one.
  Docs().Provider()->SetAddress(a);
  Docs().DeleteCurrent(false);
  EXPECT_FALSE(Body().HasPending());
  EXPECT_EQ(Chunks(), (std::vector<std::pair<int, int>>{{0, 4}}));
}

TEST_F(BlobStreamTest, StreamCutAtItsPositionCanEmptyTheBlob) {
  const GdfItemAddress a = NewDoc("a", Pattern(6000));
  Docs().Provider()->SetAddress(a);
  Docs().Edit();
  {
    TGdfBlobStream s(&Body(), false);
    s.SetPosition(2500);
  }
  Docs().Post();
  EXPECT_EQ(Body().ReadBlob(), Pattern(2500));
  EXPECT_EQ(Body().BlobSize(), 2500);
  Docs().Edit();
  { TGdfBlobStream s(&Body(), false); }  // position 0: empty content
  Docs().Post();
  EXPECT_EQ(Body().BlobSize(), 0);
  EXPECT_TRUE(Chunks().empty());
}

}  // namespace
