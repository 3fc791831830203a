#include "texttable/file_data.h"

#include <gtest/gtest.h>

#include "platform/data/field_defs.h"
#include "platform/datetime.h"
#include "platform/exception.h"

namespace {

TEST(TxxValues, SetAsTextTable) {
  struct Case {
    std::unique_ptr<TxxField> value;
    const char* text;
    bool null;
    const char* asText;
  };
  Case cases[] = {
      {std::make_unique<TxxStringField>(5), "abcdefg", false, "abcde"},
      {std::make_unique<TxxStringField>(0), "abcdefg", false, "abcdefg"},
      {std::make_unique<TxxStringField>(5), "", true, ""},
      {std::make_unique<TxxIntegerField>(), "12x", true, ""},
      {std::make_unique<TxxIntegerField>(), "-42", false, "-42"},
      {std::make_unique<TxxBooleanField>(), "true", false, "T"},
      {std::make_unique<TxxBooleanField>(), "F", false, "F"},
      {std::make_unique<TxxBooleanField>(), "0", false, "F"},
      {std::make_unique<TxxBooleanField>(), "x", false, "F"},
      {std::make_unique<TxxBooleanField>(), "", true, ""},
      {std::make_unique<TxxFloatField>(), "2.5", false, "2.5"},
      {std::make_unique<TxxFloatField>(), "2,5", false, "2.5"},  // the locale's separator as fallback
      {std::make_unique<TxxFloatField>(), "abc", true, ""},
      {std::make_unique<TxxFloatField>(), "1E20", false, "1E20"},
      {std::make_unique<TxxFloatField>(), "0.25", false, "0.25"},
      {std::make_unique<TxxDateTimeField>(), "2024-02-29 13:05:09", false, "2024-02-29 13:05:09"},
      {std::make_unique<TxxDateTimeField>(), "2024/02/29T13.05.09", false, "2024-02-29 13:05:09"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.value->SetAsText(c.text);
    EXPECT_EQ(c.value->IsNull(), c.null);
    EXPECT_EQ(c.value->GetAsText(), c.asText);
  }
}

TEST(TxxValues, DateTimeErrorsAndZero) {
  TxxDateTimeField d;
  EXPECT_THROW(d.SetAsText("2023-02-29 00:00:00"), EConvertError);
  EXPECT_THROW(d.SetAsText("20x3-02-01 00:00:00"), EConvertError);
  d.SetAsText("2024-02-29 13:05:09");
  EXPECT_DOUBLE_EQ(d.GetValue(), EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 0));
  EXPECT_EQ(d.GetDisplayText(), "29.02.2024 13:05:09");
  d.SetValue(0);
  EXPECT_TRUE(d.IsNull());
  EXPECT_EQ(d.GetAsText(), "");
}

TEST(TxxValues, NullSortsFirstWhateverValueItHeld) {
  TxxIntegerField a, nul, b;
  a.SetValue(-5);
  nul.SetValue(99);
  nul.Clear();
  b.SetValue(3);
  EXPECT_LT(nul.Compare(a, false), 0);
  EXPECT_LT(a.Compare(b, false), 0);
  EXPECT_GT(b.Compare(nul, false), 0);
  EXPECT_EQ(nul.Compare(nul, false), 0);
  // Values of other classes compare equal.
  TxxFloatField f;
  f.SetValue(1);
  EXPECT_EQ(a.Compare(f, false), 0);
  TxxStringField s1, s2;
  s1.SetValue("abc");
  s2.SetValue("ABD");
  EXPECT_GT(s1.Compare(s2, false), 0);  // byte order: lower case after upper case
  EXPECT_LT(s1.Compare(s2, true), 0);
}

TEST(TFileData, LineRoundTripWithEscapes) {
  TFieldDefs defs(nullptr);
  defs.Add("S", ftString, 40);
  defs.Add("I", ftInteger);
  defs.Add("B", ftBoolean);
  TFileData rec(defs, "a\\,b,,T,");
  EXPECT_EQ(rec.Value(0).GetAsText(), "a,b");
  EXPECT_TRUE(rec.Value(1).IsNull());
  EXPECT_EQ(rec.Value(2).GetAsText(), "T");
  EXPECT_EQ(rec.ToLine(), "a\\,b,,T,");

  static_cast<TxxStringField&>(rec.Value(0)).SetValue("x\r\ny\rz\tw\\");
  EXPECT_EQ(rec.ToLine(), "x\\Ny\\Cz\\Tw\\\\,,T,");
  TFileData back(defs, rec.ToLine());
  EXPECT_EQ(back.Value(0).GetAsText(), "x\r\ny\rz\tw\\");
}

TEST(TFileData, LoneLineFeedCannotSplitTheRecord) {
  TFieldDefs defs(nullptr);
  defs.Add("Memo", ftMemo);
  defs.Add("N", ftInteger);
  TFileData rec(defs, "");
  static_cast<TxxStringField&>(rec.Value(0)).SetValue("eins\nzwei");
  static_cast<TxxIntegerField&>(rec.Value(1)).SetValue(7);
  const std::string line = rec.ToLine();
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  TFileData back(defs, line);
  EXPECT_EQ(back.Value(0).GetAsText(), "eins\r\nzwei");
  EXPECT_EQ(back.Value(1).GetAsText(), "7");
}

TEST(TFileData, MissingFieldsAreNullAndExtraOnesIgnored) {
  TFieldDefs defs(nullptr);
  defs.Add("A", ftString, 20);
  defs.Add("B", ftInteger);
  TFileData shortRec(defs, "x");
  EXPECT_EQ(shortRec.Value(0).GetAsText(), "x");
  EXPECT_TRUE(shortRec.Value(1).IsNull());
  TFileData longRec(defs, "x,1,2,3,");
  EXPECT_EQ(longRec.ToLine(), "x,1,");
  TFileData escaped(defs, "\\x,");
  EXPECT_EQ(escaped.Value(0).GetAsText(), "\\x");
}

TEST(TFileData, AssignValuesNeedsEqualCountsAndCloneCopies) {
  TFieldDefs two(nullptr), one(nullptr);
  two.Add("A", ftString, 20);
  two.Add("B", ftInteger);
  one.Add("A", ftString, 20);
  TFileData a(two, "x,1,"), b(one, "y,");
  a.AssignValues(b);
  EXPECT_EQ(b.Value(0).GetAsText(), "y");
  auto c = a.Clone();
  EXPECT_EQ(c->ToLine(), "x,1,");
  static_cast<TxxStringField&>(c->Value(0)).SetValue("z");
  EXPECT_EQ(a.ToLine(), "x,1,");
}

TEST(TxxBlobStream, WritingStoresReadingLeavesAlone) {
  TxxStringField s(0);
  s.SetValue("old");
  {
    TxxBlobStream w(&s, false);
    w.SetSize(0);
    w.WriteString("hello");
  }
  EXPECT_EQ(s.GetValue(), "hello");
  {
    TxxBlobStream r(&s, true);
    EXPECT_EQ(r.ReadString(5), "hello");
    r.SetPosition(0);
    r.WriteString("XX");
  }
  EXPECT_EQ(s.GetValue(), "hello");
  TxxStringField small(3);
  {
    TxxBlobStream w(&small, false);
    w.WriteString("abcdef");
  }
  EXPECT_EQ(small.GetValue(), "abc");
}

}  // namespace
