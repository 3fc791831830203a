// Blob fields: chunk layouts in "$BLOB", read back, rewrite, truncate, and
// the content going with its record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "tests/database/support/schema_fixture.h"

using database_test::TableFixture;

namespace {

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  // The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0, but byte 256 is (1792 + 1)
  // & 0xFF = 1. A chunk read back at the wrong offset therefore shows up as a mismatch.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

class BlobTest : public TableFixture {
protected:
  BlobTest() : TableFixture("create TGdfItemClass TDoc (TGdfCharField Title; TGdfBlobField Body); create table Docs on TDoc", "Docs") {}
  TGdfTable& Docs() { return Table(); }
  // Looked up on each call, because ReopenAll discards the table and a kept reference would
  // dangle.
  TGdfBlobField& Body() { return *static_cast<TGdfBlobField*>(Docs().FieldByName("Body")); }
  GdfItemAddress NewDoc(const std::string& content) {
    Docs().Insert(nullptr);
    Docs().FieldByName("Title")->SetAsString("t");
    Body().WriteBlob(content);
    Docs().Post();
    return Docs().CurrentAddress();
  }
  // (Position, Data length, BlobSize or -1) of every chunk in "$BLOB", in index order.
  std::vector<std::vector<int>> Layout() {
    std::vector<std::vector<int>> out;
    TGdfTable* bt = Storage().BlobTable();
    bt->SetActiveIndex(bt->GetIndex(0));
    for (bt->First(); !bt->Eof(); bt->Next()) {
      // Only the first chunk's record class has a BlobSize field, so the class of the current
      // record tells the two kinds of chunk apart.
      const bool first = bt->CurrentClass()->FieldByName("BlobSize") != nullptr;
      out.push_back({static_cast<TGdfIntegerField*>(bt->FieldByName("Position"))->GetValue(),
                     static_cast<int>(static_cast<TGdfByteArrayField*>(bt->FieldByName("Data"))->GetBytes().size()),
                     first ? static_cast<TGdfIntegerField*>(bt->FieldByName("BlobSize"))->GetValue() : -1});
    }
    bt->SetActiveIndex(nullptr);
    return out;
  }
};

}  // namespace

TEST_F(BlobTest, ChunkLayouts) {
  struct Case {
    std::size_t size;
    std::vector<std::vector<int>> layout;
  };
  // 4000 bytes still fit into one chunk, while larger contents are cut into pieces of 2000: 4500
  // gives 2000 + 2000 + 500.
  const std::vector<Case> cases = {
      {10000, {{0, 2000, 10000}, {2000, 2000, -1}, {4000, 2000, -1}, {6000, 2000, -1}, {8000, 2000, -1}}},
      {4500, {{0, 2000, 4500}, {2000, 2000, -1}, {4000, 500, -1}}},
      {4000, {{0, 4000, 4000}}},
      {300, {{0, 300, 300}}},
      {1, {{0, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const GdfItemAddress at = NewDoc(Pattern(c.size));
    EXPECT_EQ(Layout(), c.layout);
    Docs().Provider()->SetAddress(at);
    EXPECT_EQ(Body().BlobSize(), static_cast<std::int64_t>(c.size));
    EXPECT_EQ(Body().ReadBlob(), Pattern(c.size));
    Docs().DeleteCurrent(false);  // the content goes with the record
    // Also leaves "$BLOB" empty for the next case, whose layout is compared as a whole.
    EXPECT_TRUE(Layout().empty());
  }
}

TEST_F(BlobTest, RewriteTruncateAndReopen) {
  const GdfItemAddress at = NewDoc(Pattern(10000));
  TGdfTable* bt = Storage().BlobTable();
  bt->SetActiveIndex(bt->GetIndex(0));
  bt->First();
  // Remembered to show that shrinking from five chunks to one rewrites this record in place
  // instead of adding a new one.
  const GdfItemAddress firstChunk = bt->CurrentAddress();
  bt->SetActiveIndex(nullptr);
  Docs().Provider()->SetAddress(at);
  Docs().Edit();
  Body().WriteBlob(std::string(100, 'x'));
  Docs().Post();
  EXPECT_EQ(Layout(), (std::vector<std::vector<int>>{{0, 100, 100}}));
  bt->SetActiveIndex(bt->GetIndex(0));
  bt->First();
  EXPECT_EQ(bt->CurrentAddress(), firstChunk);  // the first chunk is kept
  bt->SetActiveIndex(nullptr);
  EXPECT_EQ(Body().ReadBlob(), std::string(100, 'x'));
  // Growing again reuses the first chunk's room (it is at least 512 bytes
  // once it is smaller than that).
  Docs().Edit();
  Body().WriteBlob(Pattern(5000));
  Docs().Post();
  EXPECT_EQ(Body().ReadBlob(), Pattern(5000));
  // Called without Edit and Post around it: the new size is visible at once and must also survive
  // the commit in ReopenAll.
  Body().Truncate(2500);
  EXPECT_EQ(Body().BlobSize(), 2500);
  EXPECT_EQ(Body().ReadBlob(), Pattern(2500));
  // The storage that bt points into goes here, so bt must not be used below.
  ReopenAll();
  Docs().First();
  EXPECT_EQ(Body().ReadBlob(), Pattern(2500));
  EXPECT_EQ(Body().GetAsString().size(), 2500u);
  Docs().Edit();
  // An empty string leaves no chunk at all, not one of length 0, and the field reads as null.
  Body().SetAsString("");
  Docs().Post();
  EXPECT_TRUE(Layout().empty());
  EXPECT_TRUE(Body().IsNull());
}
