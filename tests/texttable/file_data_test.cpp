/*
 * Checks the typed field values and the record line they are read from and written to. A record
 * splits a comma-separated, backslash-escaped line by its field definitions, and ToLine joins the
 * fields into a line again. Many checks depend on how a field is reached: a const record or a
 * visit leaves the line's own bytes in use, while Value or Values on a non-const record hands
 * fields out for change and makes ToLine encode the values. Generated inputs come from fixed
 * seeds, so a failing round can be repeated.
 */
#include "texttable/file_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lists/field_escape.h"
#include "platform/format.h"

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
  // Width 5 cuts "abcdefg" to "abcde", while width 0 sets no limit. Text that is no number gives
  // null for integers and floats, but an unknown boolean text such as "x" gives F; only the empty
  // text makes a boolean null here.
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
  // 2023 is no leap year, so 29 February fails although day and month are each in range. The next
  // text fails on a letter inside the year.
  EXPECT_THROW(d.SetAsText("2023-02-29 00:00:00"), EConvertError);
  EXPECT_THROW(d.SetAsText("20x3-02-01 00:00:00"), EConvertError);
  d.SetAsText("2024-02-29 13:05:09");
  // A date-time is the day number plus the fraction of the day: 13:05:09 is 47109 of 86400
  // seconds, about 0.5452.
  EXPECT_DOUBLE_EQ(d.GetValue(), EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 0));
  EXPECT_EQ(d.GetDisplayText(), "29.02.2024 13:05:09");
  // The value 0 counts as null, so midnight of 30 December 1899 cannot be told from an empty
  // field. The round-trip table below uses 12:00 for that day.
  d.SetValue(0);
  EXPECT_TRUE(d.IsNull());
  EXPECT_EQ(d.GetAsText(), "");
}

// A date before 30 December 1899 keeps its time of day when it is written
// and read again: the day counts back from day 0, the time runs forward.
TEST(TxxValues, DateTimeTextRoundTripsOnBothSidesOfDayZero) {
  struct Case {
    int y, mo, d, h, mi, s;
    const char* text;
  };
  // 29 December 1899 06:00 is -1.25: day -1, with the quarter day added away from zero. Plain
  // addition would give -0.75, which stands for 18:00 on day 0.
  const Case cases[] = {
      {1899, 12, 29, 6, 0, 0, "1899-12-29 06:00:00"},
      {1898, 1, 29, 18, 0, 0, "1898-01-29 18:00:00"},
      {1, 1, 1, 23, 59, 59, "0001-01-01 23:59:59"},
      {1899, 12, 30, 12, 0, 0, "1899-12-30 12:00:00"},
      {1899, 12, 31, 0, 0, 1, "1899-12-31 00:00:01"},
      {2024, 2, 29, 13, 5, 9, "2024-02-29 13:05:09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TDateTime when = EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, 0);
    TxxDateTimeField read;
    read.SetAsText(c.text);
    // The doubles are compared exactly: reading the text must give the very value EncodeDateTime
    // gives, not one within rounding.
    EXPECT_EQ(read.GetValue(), when);
    EXPECT_EQ(read.GetAsText(), c.text);
    TxxDateTimeField written;
    written.SetValue(when);
    EXPECT_EQ(written.GetAsText(), c.text);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(read.GetValue(), y, mo, d, h, mi, s, ms);
    EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}), std::vector<int>({c.y, c.mo, c.d, c.h, c.mi, c.s}));
  }
}

TEST(TxxValues, NullSortsFirstWhateverValueItHeld) {
  TxxIntegerField a, nul, b;
  a.SetValue(-5);
  // 99 is greater than both -5 and 3, so a Compare that looked at a number left behind by Clear
  // would sort this field last instead of first.
  nul.SetValue(99);
  nul.Clear();
  b.SetValue(3);
  EXPECT_LT(nul.Compare(a, false), 0);
  EXPECT_LT(a.Compare(b, false), 0);
  EXPECT_GT(b.Compare(nul, false), 0);
  EXPECT_EQ(nul.Compare(nul, false), 0);
  // Values of other classes compare equal.
  TxxFloatField f;
  // -5 and 1 differ, so the 0 expected below comes from the differing classes and not from equal
  // numbers.
  f.SetValue(1);
  EXPECT_EQ(a.Compare(f, false), 0);
  TxxStringField s1, s2;
  s1.SetValue("abc");
  s2.SetValue("ABD");
  EXPECT_GT(s1.Compare(s2, false), 0);  // byte order: lower case after upper case
  // With case ignored the third letters decide, and c comes before D. By bytes the first letters
  // already decide: 'a' is 97, 'A' is 65.
  EXPECT_LT(s1.Compare(s2, true), 0);
}

TEST(TFileData, LineRoundTripWithEscapes) {
  TFieldDefs defs(nullptr);
  defs.Add("S", ftString, 40);
  defs.Add("I", ftInteger);
  defs.Add("B", ftBoolean);
  // Each field ends with a comma, the last one too. The escaped comma belongs to the first text,
  // and the two adjacent commas leave the integer empty, which reads as null.
  TFileData rec(defs, "a\\,b,,T,");
  EXPECT_EQ(rec.Value(0).GetAsText(), "a,b");
  EXPECT_TRUE(rec.Value(1).IsNull());
  EXPECT_EQ(rec.Value(2).GetAsText(), "T");
  // Value on this non-const record has handed fields out, so the line is encoded from the values
  // here and not copied from the input.
  EXPECT_EQ(rec.ToLine(), "a\\,b,,T,");

  // CR LF becomes \N, a lone CR \C, a TAB \T, and a backslash is doubled. CR LF has to be matched
  // as a pair, or it would come out as two escapes.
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
  // A lone line feed does not survive unchanged: the nine characters written here come back as
  // ten, with CR LF in the middle. What matters is that no raw line feed gets into the line, where
  // it would end the record early.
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
  // The definitions have two fields, so the texts 2 and 3 belong to none and are gone once the
  // record is written.
  TFileData longRec(defs, "x,1,2,3,");
  EXPECT_EQ(longRec.ToLine(), "x,1,");
  // A backslash before a character that forms no escape is kept, so this field reads as two
  // characters.
  TFileData escaped(defs, "\\x,");
  EXPECT_EQ(escaped.Value(0).GetAsText(), "\\x");
}

TEST(TFileData, AssignValuesNeedsEqualCountsAndCloneCopies) {
  TFieldDefs two(nullptr), one(nullptr);
  two.Add("A", ftString, 20);
  two.Add("B", ftInteger);
  one.Add("A", ftString, 20);
  TFileData a(two, "x,1,"), b(one, "y,");
  // The counts differ, two fields against one, so nothing may be assigned and nothing thrown. The
  // clone's text below shows that a is unchanged.
  a.AssignValues(b);
  EXPECT_EQ(b.Value(0).GetAsText(), "y");
  auto c = a.Clone();
  EXPECT_EQ(c->ToLine(), "x,1,");
  // The clone owns its values: a change made through it must not reach the record it was taken
  // from.
  static_cast<TxxStringField&>(c->Value(0)).SetValue("z");
  EXPECT_EQ(a.ToLine(), "x,1,");
}

TEST(TxxBlobStream, WritingStoresReadingLeavesAlone) {
  TxxStringField s(0);
  s.SetValue("old");
  {
    // The block destroys the stream before the field is checked, so the test does not depend on
    // the text reaching the field any earlier.
    TxxBlobStream w(&s, false);
    w.SetSize(0);
    w.WriteString("hello");
  }
  EXPECT_EQ(s.GetValue(), "hello");
  {
    TxxBlobStream r(&s, true);
    EXPECT_EQ(r.ReadString(5), "hello");
    // Back at the start, "XX" would replace "he" if a stream opened for reading could store
    // anything.
    r.SetPosition(0);
    r.WriteString("XX");
  }
  EXPECT_EQ(s.GetValue(), "hello");
  // The field's width of 3 holds for text written through a stream as well.
  TxxStringField small(3);
  {
    TxxBlobStream w(&small, false);
    w.WriteString("abcdef");
  }
  EXPECT_EQ(small.GetValue(), "abc");
}

// A record that was read and not handed out for change writes the bytes it
// was read from only when they are exactly what its values write; every
// other line is written from its values, as a changed record is.
TEST(TFileData, WritesItsOwnBytesOnlyWhenTheValuesWriteTheSame) {
  TFieldDefs defs(nullptr);
  defs.Add("S", ftString, 5);
  defs.Add("I", ftInteger);
  defs.Add("B", ftBoolean);
  defs.Add("N", ftFloat);
  defs.Add("D", ftDateTime);
  defs.Add("M", ftMemo);
  struct Case {
    const char* line;
    bool ownBytes;
  };
  // One field in another form is enough to have the whole line written from its values: 007 reads
  // as 7 and is written as 7. False does not have to mean that the text differs, since 1E20 is
  // written as 1E20 again.
  const Case cases[] = {
      {"abc,12,T,0.5,2024-02-29 13:05:09,x\\Ny\\,z\\\\,", true},
      {",,,,,,", true},
      {"abcde,-2147483648,F,-123456789012345,1999-12-31 23:59:59,,", true},
      {"a,0,T,0.0001,2024-01-01 00:00:00,,", true},
      {"a,1,T,0.00001,,,", false},             // written 1E-5
      {"a,1,T,1E20,,,", false},                // exponent forms are left to the formatter
      {"a,1,T,1.50,,,", false},                // trailing zero
      {"a,1,T,1234567890123456,,,", false},     // 16 integer digits
      {"a,1,T,0.1234567890123456,,,", false},   // 16 significant digits
      {"a,1,T,-0,,,", false},
      {"a,007,T,,,,", false},
      {"a,+5,T,,,,", false},
      {"a,-0,T,,,,", false},
      {"a,2147483648,T,,,,", false},          // out of range: null
      {"a,1,t,,,,", false},
      {"a,1,true,,,,", false},
      {"abcdef,,,,,,", false},                // cut to five characters
      {"ab\\Nc,,,,,,", true},                  // CR LF counts two characters
      {"ab\\Ncd,,,,,,", false},
      {"\\x,,,,,,", false},                   // read as "\x", written "\\x"
      {"a\tb,,,,,,", false},                  // a TAB is written escaped
      {",,,,2024/02/29 13.05.09,,", false},   // other separators read the same
      {",,,,,", false},                       // a field short
      {",,,,,,x", false},                     // text after the last field
      {",,,,,,,", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TFileData rec(defs, c.line);
    EXPECT_EQ(rec.WritesOwnBytes(), c.ownBytes);
    // The text of today's writer: every value encoded again.
    TFileData encoded(defs, c.line);
    // Asking a non-const record for its values forces encoding, so this second record gives the
    // expected text whichever way rec takes.
    encoded.Values();
    EXPECT_FALSE(encoded.WritesOwnBytes());
    EXPECT_EQ(rec.ToLine(), encoded.ToLine());
    if (c.ownBytes) {
      EXPECT_EQ(rec.ToLine(), c.line);
    }
  }
}

TEST(TFileData, ReadingKeepsTheBytesChangingWritesTheValues) {
  TFieldDefs defs(nullptr);
  defs.Add("S", ftString, 20);
  defs.Add("I", ftInteger);
  TFileData rec(defs, "Anna,42,");
  // The const reference picks the reading overload of Value. Calling Value on rec itself would
  // hand the field out and end the use of the line's bytes, as the change further down does.
  const TFileData& view = rec;
  EXPECT_EQ(view.VisitValue(1, [](const TxxField& v) { return v.GetAsText(); }), "42");
  EXPECT_EQ(view.Value(0).GetAsText(), "Anna");
  EXPECT_TRUE(rec.WritesOwnBytes());
  // Cloned before the change, the copy keeps the original bytes and must still write 42 after rec
  // has been set to -1.
  auto copy = rec.Clone();
  EXPECT_TRUE(copy->WritesOwnBytes());
  EXPECT_EQ(copy->ToLine(), "Anna,42,");
  static_cast<TxxIntegerField&>(rec.Value(1)).SetValue(-1);
  EXPECT_FALSE(rec.WritesOwnBytes());
  EXPECT_EQ(rec.VisitValue(1, [](const TxxField& v) { return v.GetAsText(); }), "-1");
  // A walk over all fields sees the changed value, typed, not the line's.
  std::string walked;
  rec.VisitValues([&](int i, const TxxField& v) {
    walked += std::to_string(i) + ":" + v.GetAsText() + ";";
    if (i == 1) {
      EXPECT_EQ(v.DataType(), ftInteger);
    }
  });
  EXPECT_EQ(walked, "0:Anna;1:-1;");
  EXPECT_EQ(rec.ToLine(), "Anna,-1,");
  EXPECT_EQ(copy->ToLine(), "Anna,42,");
  auto changedCopy = rec.Clone();
  EXPECT_EQ(changedCopy->ToLine(), "Anna,-1,");
  // A date that does not convert fails the record as it always did.
  TFieldDefs dates(nullptr);
  dates.Add("D", ftDateTime);
  // The exception comes from the constructor, before any field is asked for, so a record with an
  // impossible date never exists.
  EXPECT_THROW(TFileData(dates, "2023-02-29 00:00:00,"), EConvertError);
}

// The record line formats numbers and dates in place; the text must be the
// general format's and the date format's, value for value.
TEST(TFileData, FormattingInPlaceGivesTheFormattersText) {
  TFieldDefs defs(nullptr);
  defs.Add("N", ftFloat);
  defs.Add("D", ftDateTime);
  // Only inputs are listed, as the expected text comes from FloatToStr. They sit at the edges of
  // the format: around 15 and 16 digits, around 0.0001, below which exponents begin, and at the
  // smallest and largest double.
  std::vector<double> floats = {0.1 + 0.2, 1e15, 1e16, 999999999999999.5, 123456789012345678.0, 1e-4, 1e-3,
                                0.00012345, 0.000099999999999999999, -2.5, 1.0 / 3, 2.0 / 3, 5e-324,
                                1.7976931348623157e308, 0.9999999999999999, 9.9999999999999995e-5, 100, 1234.5,
                                -0.0, 0.045, 0.015};
  std::mt19937_64 rng(1234);
  std::uniform_real_distribution<double> mant(-10, 10);
  std::uniform_int_distribution<int> exp10(-8, 20);
  for (int i = 0; i < 20000; ++i) floats.push_back(mant(rng) * std::pow(10.0, exp10(rng)));
  // Rounding to a whole number and dividing by 1000 gives amounts of up to about 10000 with at
  // most three decimals.
  for (int i = 0; i < 2000; ++i) floats.push_back(std::round(mant(rng) * 1e6) / 1000.0);  // prices
  std::uniform_real_distribution<double> days(1.0, 80000.0);
  for (std::size_t i = 0; i < floats.size(); ++i) {
    TFileData rec(defs, "");
    static_cast<TxxFloatField&>(rec.Value(0)).SetValue(floats[i]);
    // Every third date lies on a whole second, the others anywhere within one. The smallest
    // possible value is 1 - 1 + 0.5 = 0.5, so the date never becomes 0, which would be null and
    // written empty.
    const double when = i % 3 == 0 ? std::floor(days(rng)) + std::floor(mant(rng) * 8640) / 86400.0 + 0.5
                                   : days(rng);
    static_cast<TxxDateTimeField&>(rec.Value(1)).SetValue(when);
    ASSERT_EQ(rec.ToLine(), FloatToStr(floats[i], NeutralFormatSettings()) + "," +
                                FormatDateTime("yyyy-mm-dd hh:nn:ss", when) + ",")
        << floats[i] << " " << when;
  }
}

// Field texts read from a line, with every mix of escapes, commas and
// backslashes, are those TakeEscapedField takes from the same line.
TEST(TFileData, FieldsReadAsTakeEscapedFieldTakesThem) {
  TFieldDefs defs(nullptr);
  for (int i = 0; i < 4; ++i) defs.Add("M" + std::to_string(i), ftMemo);
  std::mt19937 rng(3);
  // Backslashes fill three of the twelve places and commas two, so escapes, doubled backslashes
  // and field ends meet often. C, N and T complete an escape, while x and a do not. There is no
  // terminating zero, so sizeof gives exactly the number of characters.
  const char alphabet[] = {'a', ',', '\\', 'C', 'N', 'T', 'x', '\t', ' ', '\\', '\\', ','};
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    const int length = static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) line += alphabet[rng() % sizeof alphabet];
    SCOPED_TRACE(line);
    const TFileData viewed(defs, line);
    TFileData decoded(defs, line);
    // Each call takes one field off the front of rest, so the fields must be asked for in order.
    // The view points into line, which has to stay unchanged meanwhile.
    std::string_view rest = line;
    for (int i = 0; i < 4; ++i) {
      const std::string expected = TakeEscapedField(rest);
      ASSERT_EQ(viewed.VisitValue(i, [](const TxxField& v) { return v.GetAsText(); }), expected) << "field " << i;
      ASSERT_EQ(decoded.Value(i).GetAsText(), expected) << "field " << i;
    }
    // One walk along the line reads the same texts, in field order.
    std::vector<std::string> walked;
    viewed.VisitValues([&](int i, const TxxField& v) {
      // The index must equal the number of texts collected so far, which proves ascending order
      // without gaps.
      EXPECT_EQ(i, static_cast<int>(walked.size()));
      walked.push_back(v.GetAsText());
    });
    // The walk must visit all four fields even when the line is short or empty. Asserting the
    // count first keeps the loop below from reading past the end of walked.
    ASSERT_EQ(walked.size(), 4u);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(walked[static_cast<std::size_t>(i)], decoded.Value(i).GetAsText()) << i;
  }
}

}  // namespace
