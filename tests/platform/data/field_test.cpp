// Field classes: conversions between the value kinds, edit and display
// texts, formats, ranges, validation and the errors of bad input.

#include "test_support.h"

#include "platform/format.h"
#include "platform/text.h"

using namespace datatest;

namespace {

// Checks fields against a one-record data set that has a column for each field type under test,
// all null at first. It is opened and put into edit state before each test, so a test can write
// through a field at once and read the same record back as value, edit text or display text. The
// tests of field definitions and of string buffers need other columns and build their own data
// sets.
class FieldTest : public ::testing::Test {
protected:
  // The single row is made of eleven nulls, one for each column, so a new column needs that count
  // raised too. Text is declared with size 5, which the cutting tests rely on.
  component::Owned<TVectorDataSet> ds = component::MakeOwned<TVectorDataSet>(
      std::vector<ColumnDef>{{"Int", ftInteger}, {"Small", ftSmallint}, {"Word", ftWord}, {"Big", ftLargeint},
                             {"Float", ftFloat}, {"Money", ftCurrency}, {"Flag", ftBoolean}, {"When", ftDateTime},
                             {"Day", ftDate}, {"Clock", ftTime}, {"Text", ftString, 5}},
      std::vector<std::vector<Variant>>{std::vector<Variant>(11, Variant::Null())});
  // The name becomes the "T: " prefix in the expected messages. Edit comes after Open because a
  // closed data set has no record to edit.
  void SetUp() override {
    ds->SetName("T");
    ds->Open();
    ds->Edit();
  }
  TField* F(const char* name) { return ds->FieldByName(name); }
};

TEST_F(FieldTest, FieldClassesFollowTheType) {
  EXPECT_TRUE(F("Small")->Is<TIntegerField>());  // the platform's "or a descendant" tests
  EXPECT_TRUE(F("Small")->Is<TSmallintField>());
  EXPECT_TRUE(F("Word")->Is<TIntegerField>());
  // A 64-bit field is deliberately outside the integer class, so code that tests for TIntegerField
  // does not treat its values as 32-bit ones.
  EXPECT_FALSE(F("Big")->Is<TIntegerField>());
  EXPECT_TRUE(F("Money")->Is<TFloatField>());
  EXPECT_TRUE(F("Day")->Is<TDateTimeField>());
  EXPECT_TRUE(F("Clock")->Is<TDateTimeField>());
  EXPECT_EQ(F("Small")->DataSize(), 2);
  EXPECT_EQ(F("Int")->DataSize(), 4);
  EXPECT_EQ(F("Big")->DataSize(), 8);
  EXPECT_EQ(F("Flag")->DataSize(), 2);
  EXPECT_EQ(F("When")->DataSize(), 8);
  // One byte more than the declared size of 5.
  EXPECT_EQ(F("Text")->DataSize(), 6);
  EXPECT_EQ(F("Int")->Alignment(), taRightJustify);
  EXPECT_EQ(F("Text")->Alignment(), taLeftJustify);
  EXPECT_EQ(F("Text")->DisplayWidth(), 5);
  EXPECT_EQ(F("Money")->DataType(), ftCurrency);
  EXPECT_EQ(TField::StaticClass().Name(), "TField");
  EXPECT_EQ(F("Money")->ClassName(), "TCurrencyField");
}

TEST_F(FieldTest, NewRecordFieldsAreNull) {
  for (int i = 0; i < ds->FieldCount(); ++i) {
    TField* f = ds->Fields()[i];
    EXPECT_TRUE(f->IsNull()) << f->FieldName();
    EXPECT_TRUE(f->AsVariant().IsNull()) << f->FieldName();
    EXPECT_EQ(f->DisplayText(), "") << f->FieldName();
  }
}

TEST_F(FieldTest, TextRoundTripsPerType) {
  struct Case {
    const char* field;
    const char* input;
    const char* text;  // edit text read back
  } cases[] = {
      {"Int", "42", "42"},           {"Int", " -7 ", "-7"},          {"Small", "-32768", "-32768"},
      {"Word", "65535", "65535"},    {"Big", "9000000000", "9000000000"},
      {"Float", "1,5", "1,5"},       {"Float", "-0,25", "-0,25"},    {"Flag", "True", "True"},
      {"Flag", "f", "False"},        {"When", "24.12.2026 18:30:00", "24.12.2026 18:30:00"},
      {"Day", "01.02.2003", "01.02.2003"}, {"Clock", "12:30", "12:30:00"}, {"Text", "abcdefgh", "abcde"},
      {"Int", "", ""},
  };
  for (const Case& c : cases) {
    // What is read back is the normalised value, not the typed text: " -7 " loses its blanks, "f"
    // is enough for False, "12:30" gains its seconds and "abcdefgh" is cut to five characters.
    // Empty text makes the integer null, which reads as empty again.
    F(c.field)->SetText(c.input);
    EXPECT_EQ(F(c.field)->Text(), c.text) << c.field << " <- '" << c.input << "'";
  }
}

TEST_F(FieldTest, BadTextRaisesTheFieldErrorAndKeepsTheValue) {
  // These three fields get known values so that a failed write can be told from one that cleared
  // or overwrote them.
  F("Int")->SetAsInteger(5);
  F("Float")->SetAsFloat(2.5);
  F("Flag")->SetAsBoolean(true);
  struct Case {
    const char* field;
    const char* input;
    std::string message;
  } cases[] = {
      {"Int", "abc", "T: 'abc' ist kein g\xFCltiger Integerwert f\xFCr Feld 'Int'"},
      {"Int", "1,5", "T: '1,5' ist kein g\xFCltiger Integerwert f\xFCr Feld 'Int'"},
      {"Float", "1.5x", "T: '1.5x' ist kein g\xFCltiger Gleitkommawert f\xFCr Feld 'Float'"},
      {"Flag", "vielleicht", "T: 'vielleicht' ist kein g\xFCltiger boolescher Wert f\xFCr Feld 'Flag'"},
      {"Small", "40000", "T: 40000 ist kein g\xFCltiger Wert f\xFCr Feld 'Small'. Der erlaubte Bereich ist -32768 bis 32767"},
      {"Word", "-1", "T: -1 ist kein g\xFCltiger Wert f\xFCr Feld 'Word'. Der erlaubte Bereich ist 0 bis 65535"},
      {"Int", "3000000000", "T: 3000000000 ist kein g\xFCltiger Wert f\xFCr Feld 'Int'. Der erlaubte Bereich ist -2147483648 bis 2147483647"},
  };
  // Text is parsed first and checked against the range afterwards, which gives two kinds of
  // message. "abc" fails in parsing; "40000" is a number but lies above 32767. Even 3000000000,
  // too large for 32 bits, is reported as out of range and not as bad text.
  for (const Case& c : cases) EXPECT_EQ(DbError([&] { F(c.field)->SetAsString(c.input); }), c.message) << c.input;
  EXPECT_EQ(F("Int")->AsInteger(), 5);
  EXPECT_EQ(F("Float")->AsFloat(), 2.5);
  EXPECT_TRUE(F("Flag")->AsBoolean());
  EXPECT_TRUE(F("Small")->IsNull());
  // Date text fails with a conversion error, so this case cannot share the table of database error
  // messages. The field was null before and must stay so.
  EXPECT_THROW(F("When")->SetAsString("32.13.2026"), EConvertError);
  EXPECT_TRUE(F("When")->IsNull());
}

TEST_F(FieldTest, IntegerLimitsAndConversions) {
  auto* i = dynamic_cast<TIntegerField*>(F("Int"));
  // Both limits are inclusive: 10 is accepted below and 11 is refused.
  i->SetMinValue(1);
  i->SetMaxValue(10);
  EXPECT_THROW(i->SetAsInteger(11), EDatabaseError);
  i->SetAsInteger(10);
  EXPECT_EQ(i->AsFloat(), 10.0);
  EXPECT_TRUE(i->AsBoolean());
  i->SetAsFloat(2.5);  // rounds half to even
  EXPECT_EQ(i->AsInteger(), 2);
  i->SetAsFloat(3.5);
  EXPECT_EQ(i->AsInteger(), 4);
  EXPECT_EQ(i->AsVariant(), Variant(4));
  F("Big")->SetAsLargeInt(INT64_C(5000000000));
  EXPECT_EQ(F("Big")->AsVariant(), Variant(std::int64_t{5000000000}));
  // 5000000000 does not fit an int; reading it as one raises an error instead of returning a
  // truncated number.
  EXPECT_THROW(F("Big")->AsInteger(), ERangeError);
}

TEST_F(FieldTest, DisplayFormatsApplyToDisplayTextOnly) {
  auto* f = dynamic_cast<TFloatField*>(F("Float"));
  f->SetAsFloat(1234.5);
  EXPECT_EQ(f->DisplayText(), "1234,5");
  // The pattern is written with a comma for thousands and a point for decimals whatever the
  // locale; the output uses the German separators, so 1234.5 becomes "1.234,50".
  f->SetDisplayFormat("#,##0.00");
  EXPECT_EQ(f->DisplayText(), "1.234,50");
  // Without an edit format a float field ignores the display format when editing, unlike the
  // integer field further down.
  EXPECT_EQ(f->Text(), "1234,5");
  f->SetEditFormat("0.000");
  EXPECT_EQ(f->Text(), "1234,500");
  // AsString takes no notice of either format, so code that needs the bare value can rely on it.
  EXPECT_EQ(f->AsString(), "1234,5");

  auto* i = dynamic_cast<TIntegerField*>(F("Int"));
  i->SetAsInteger(1234567);
  i->SetDisplayFormat("#,##0");
  EXPECT_EQ(i->DisplayText(), "1.234.567");
  EXPECT_EQ(i->Text(), "1.234.567");  // the display format serves editing too without an edit format
  EXPECT_EQ(i->AsString(), "1234567");

  auto* m = dynamic_cast<TFloatField*>(F("Money"));
  m->SetAsFloat(3.5);
  // A currency field edits with two decimals although no format has been set on it.
  EXPECT_EQ(m->Text(), "3,50");
  // Only the digits are looked for, so the test does not depend on what the currency format puts
  // around them.
  EXPECT_NE(m->DisplayText().find("3,50"), std::string::npos);

  auto* d = dynamic_cast<TDateTimeField*>(F("When"));
  d->SetAsDateTime(EncodeDateTime(2026, 12, 24, 18, 30, 0, 0));
  // Minutes are "nn" here because "mm" stands for the month.
  d->SetDisplayFormat("yyyy-mm-dd hh:nn");
  EXPECT_EQ(d->DisplayText(), "2026-12-24 18:30");
  EXPECT_EQ(d->Text(), "24.12.2026 18:30:00");
  F("Day")->SetAsDateTime(EncodeDate(2026, 1, 2));
  EXPECT_EQ(F("Day")->DisplayText(), "02.01.2026");
}

TEST_F(FieldTest, BooleanDisplayValues) {
  auto* b = dynamic_cast<TBooleanField*>(F("Flag"));
  b->SetAsBoolean(true);
  EXPECT_EQ(b->DisplayText(), "True");
  // The text for true comes first, the text for false after the semicolon.
  b->SetDisplayValues("Ja;Nein");
  EXPECT_EQ(b->DisplayText(), "Ja");
  // Input is matched without regard to case, and a leading part is enough: "nein" means "Nein",
  // and "J" below means "Ja".
  b->SetAsString("nein");
  EXPECT_FALSE(b->AsBoolean());
  EXPECT_EQ(b->Text(), "Nein");
  b->SetAsString("J");
  EXPECT_TRUE(b->AsBoolean());
  EXPECT_EQ(b->AsInteger(), 1);
  // Neither display text is empty here, so empty input clears the field to null.
  b->SetAsString("");
  EXPECT_TRUE(b->IsNull());
  b->SetDisplayValues("X;");
  b->SetAsString("");  // an empty false text makes the empty text false
  EXPECT_FALSE(b->IsNull());
  EXPECT_FALSE(b->AsBoolean());
}

TEST_F(FieldTest, StringFieldConversions) {
  TField* s = F("Text");
  s->SetAsInteger(123);
  EXPECT_EQ(s->AsInteger(), 123);
  // The field stores text, so a number passes through the German decimal comma both ways: 2.5 is
  // kept as "2,5" and read back as 2.5.
  s->SetAsFloat(2.5);
  EXPECT_EQ(s->AsString(), "2,5");
  EXPECT_EQ(s->AsFloat(), 2.5);
  s->SetAsBoolean(true);
  EXPECT_EQ(s->AsString(), "T");
  EXPECT_TRUE(s->AsBoolean());
  s->SetAsString("x");
  // A string field accepts any text and complains only when it is read as a number, with the same
  // message a failed write to an integer field gives.
  EXPECT_EQ(DbError([&] { s->AsInteger(); }), "T: 'x' ist kein g\xFCltiger Integerwert f\xFCr Feld 'Text'");
  s->SetAsString("");
  EXPECT_FALSE(s->IsNull());  // an empty text is a value
  s->SetAsVariant(Variant::Null());
  EXPECT_TRUE(s->IsNull());
  s->SetAsString("\xE4\xF6\xFC\xDF!!");  // cp1252 bytes, cut to the size
  EXPECT_EQ(s->AsString(), "\xE4\xF6\xFC\xDF!");
}

TEST_F(FieldTest, VariantsInAndOut) {
  F("Int")->SetAsVariant(Variant(7));
  // A text variant is parsed like typed input, decimal comma included, and comes back as the
  // number 2.25.
  F("Float")->SetAsVariant(Variant("2,25"));
  F("Flag")->SetAsVariant(Variant(false));
  F("When")->SetAsVariant(Variant::FromDateTime(100.5));
  // A whole number turns into text without decimals: 3.0 is stored as "3".
  F("Text")->SetAsVariant(Variant(3.0));
  EXPECT_EQ(F("Int")->AsVariant(), Variant(7));
  EXPECT_EQ(F("Float")->AsVariant(), Variant(2.25));
  EXPECT_EQ(F("Flag")->AsVariant(), Variant(false));
  EXPECT_EQ(F("When")->AsVariant(), Variant::FromDateTime(100.5));
  EXPECT_EQ(F("Text")->AsVariant(), Variant("3"));
  EXPECT_EQ(F("Int")->Value(), Variant(7));
  // An array has no single value to store, so it is refused with a database error.
  EXPECT_THROW(F("Int")->SetAsVariant(VarArrayOf({1, 2})), EDatabaseError);
}

TEST_F(FieldTest, UnsupportedAccessRaisesTheAccessError) {
  // A conversion the field type does not offer is an error that names the field and the requested
  // type, on reading here and on writing below.
  EXPECT_EQ(DbError([&] { F("Flag")->AsDateTime(); }),
            "T: Zugriff auf Feld 'Flag' als Typ DateTime nicht m\xF6glich");
  EXPECT_EQ(DbError([&] { F("Flag")->SetAsFloat(1); }), "T: Zugriff auf Feld 'Flag' als Typ Float nicht m\xF6glich");
}

TEST_F(FieldTest, ValidCharactersPerType) {
  // Signs count as valid for both number types; the float field adds the decimal comma and the
  // exponent letter.
  const std::string digits = "0123456789+-";
  for (char c : digits) {
    EXPECT_TRUE(F("Int")->IsValidChar(c)) << c;
    EXPECT_TRUE(F("Float")->IsValidChar(c)) << c;
  }
  EXPECT_FALSE(F("Int")->IsValidChar(','));
  EXPECT_TRUE(F("Float")->IsValidChar(','));
  EXPECT_TRUE(F("Float")->IsValidChar('E'));
  EXPECT_FALSE(F("Float")->IsValidChar('x'));
  EXPECT_TRUE(F("Text")->IsValidChar('x'));
  // Text fields take printable characters but refuse control characters.
  EXPECT_FALSE(F("Text")->IsValidChar('\x01'));
}

TEST_F(FieldTest, TextEventsReplaceTheConversion) {
  TField* t = F("Text");
  // The flag tells DisplayText (true) from Text (false). The handler reads through AsString, which
  // does not call it again; reading Text or DisplayText here would recurse.
  t->OnGetText = [](TField* f, std::string& text, bool display) {
    text = (display ? "<" : "[") + f->AsString() + (display ? ">" : "]");
  };
  // For the same reason the handler stores with SetAsString and not with SetText, which is what
  // called it.
  t->OnSetText = [](TField* f, const std::string& value) { f->SetAsString(text::AsciiUpper(value)); };
  t->SetText("abc");
  EXPECT_EQ(t->AsString(), "ABC");
  EXPECT_EQ(t->Text(), "[ABC]");
  EXPECT_EQ(t->DisplayText(), "<ABC>");
}

TEST_F(FieldTest, ValidationSeesTheNewValueAndCanRefuseIt) {
  TField* i = F("Int");
  i->SetAsInteger(1);
  std::vector<int> seen;
  // While the handler runs, the field returns the value about to be written, not the stored one.
  // Throwing is how the handler refuses it.
  i->OnValidate = [&](TField* f) {
    seen.push_back(f->AsInteger());
    if (f->AsInteger() < 0) DatabaseError("negativ");
  };
  i->SetAsInteger(5);
  EXPECT_THROW(i->SetAsInteger(-1), EDatabaseError);
  // The first write of 1 is absent because it happened before the handler was set.
  EXPECT_EQ(seen, (std::vector<int>{5, -1}));
  EXPECT_EQ(i->AsInteger(), 5);  // refused value not stored
  i->SetAsInteger(6);            // validation state is reset after a refusal
  EXPECT_EQ(i->AsInteger(), 6);
}

TEST_F(FieldTest, ChangeEventFollowsAWrite) {
  int changes = 0;
  F("Int")->OnChange = [&](TField*) { ++changes; };
  F("Int")->SetAsInteger(1);
  // Clearing counts as a write and fires the event too, hence two changes.
  F("Int")->Clear();
  EXPECT_EQ(changes, 2);
}

TEST(FieldDefsTest, AddFindAndDuplicates) {
  auto ds = component::MakeOwned<TVectorDataSet>(std::vector<ColumnDef>{});
  TFieldDefs& defs = ds->FieldDefs();
  defs.Add("A", ftString, 10, true);
  defs.Add("B", ftInteger);
  EXPECT_EQ(defs.Count(), 2);
  EXPECT_EQ(defs.IndexOf("b"), 1);
  EXPECT_EQ(defs.Find("a")->Size(), 10);
  EXPECT_TRUE(defs.Find("a")->Required());
  // Field numbers start at 1 while the index starts at 0.
  EXPECT_EQ(defs[1].FieldNo(), 2);
  EXPECT_EQ(defs.Find("C"), nullptr);
  // Names are compared without regard to case, so "a" collides with "A".
  EXPECT_EQ(DbError([&] { defs.Add("a", ftInteger); }), FormatMessage(data::msg::DuplicateFieldName, {"a"}));
  EXPECT_THROW(defs[5], EDatabaseError);
  // Size and the required flag pass from the definition to the new field, which the data set can
  // find by name at once.
  TField* f = defs[0].CreateField(ds.get(), ds.get());
  EXPECT_TRUE(f->Is<TStringField>());
  EXPECT_EQ(f->Size(), 10);
  EXPECT_TRUE(f->Required());
  EXPECT_EQ(ds->FindField("A"), f);
  defs.Clear();
  EXPECT_EQ(defs.Count(), 0);
}

// A data set that notes the largest buffer a field read or wrote through.
class TBufferWatchingDataSet : public TVectorDataSet {
public:
  using TVectorDataSet::TVectorDataSet;
  bool GetFieldData(TField* field, std::span<std::byte> buffer) override {
    largest = std::max(largest, buffer.size());
    return TVectorDataSet::GetFieldData(field, buffer);
  }
  void SetFieldData(TField* field, std::span<const std::byte> buffer) override {
    largest = std::max(largest, buffer.size());
    TVectorDataSet::SetFieldData(field, buffer);
  }
  // Never reset, so it covers all accesses since the data set was created. The limit checked after
  // the write is never below the one checked after the read, so the running maximum can be used
  // for both.
  std::size_t largest = 0;
};

// A string field's buffer follows the value, not the declared size: a
// column declared two billion characters wide costs what its values hold,
// and long values still come back whole, across the growth steps.
TEST(StringFieldBufferTest, BufferFollowsTheValueNotTheDeclaredSize) {
  // One below the largest int, so that the size plus one byte still fits.
  constexpr int kHuge = 2147483646;
  // The values lie on both sides of 256 and 1024, where one more byte decides whether a buffer of
  // that size is enough.
  const std::size_t lengths[] = {0, 1, 254, 255, 256, 1023, 1024, 5000};
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(length);
    const std::string text(length, 'x');
    // Length 0 is stored as null, since an empty text would count as a value and IsNull would be
    // false.
    auto ds = component::MakeOwned<TBufferWatchingDataSet>(
        std::vector<ColumnDef>{{"Nummer", ftString, kHuge}},
        std::vector<std::vector<Variant>>{{length ? Variant(text) : Variant::Null()}});
    ds->Open();
    TField* f = ds->FieldByName("Nummer");
    EXPECT_EQ(f->AsString(), text);
    EXPECT_EQ(f->IsNull(), length == 0);
    // Up to 256 bytes are allowed for any value, beyond that four times its length plus one: 256
    // for length 1, 4100 for length 1024.
    EXPECT_LE(ds->largest, std::max<std::size_t>(256, 4 * (length + 1)));
    ds->Edit();
    f->SetAsString(text + "yz");
    EXPECT_EQ(f->AsString(), text + "yz");
    // The two added characters and one extra byte make length + 3.
    EXPECT_LE(ds->largest, std::max<std::size_t>(256, 4 * (length + 3)));
  }
}

// Ordinary sizes keep their cut: a value longer than the size reads and
// writes as its first Size characters; the declared size at the int limit
// does not wrap.
TEST(StringFieldBufferTest, SizeStillCutsAndDataSizeDoesNotWrap) {
  auto ds = component::MakeOwned<TVectorDataSet>(
      std::vector<ColumnDef>{{"Short", ftString, 5}, {"Wide", ftString, 300}, {"Max", ftString, 2147483647}},
      std::vector<std::vector<Variant>>{{Variant("abcdefgh"), Variant(std::string(400, 'w')), Variant("m")}});
  ds->Open();
  EXPECT_EQ(ds->FieldByName("Short")->AsString(), "abcde");
  EXPECT_EQ(ds->FieldByName("Short")->DataSize(), 6);
  EXPECT_EQ(ds->FieldByName("Wide")->AsString(), std::string(300, 'w'));
  // Size plus one would overflow here, so the result stays at the largest int.
  EXPECT_EQ(ds->FieldByName("Max")->DataSize(), 2147483647);
  EXPECT_EQ(ds->FieldByName("Max")->AsString(), "m");
  ds->Edit();
  ds->FieldByName("Short")->SetAsString("123456789");
  EXPECT_EQ(ds->FieldByName("Short")->AsString(), "12345");
  // One character over the size, in a column wider than 256, so the cut is also checked on a
  // longer value.
  ds->FieldByName("Wide")->SetAsString(std::string(301, 'v'));
  EXPECT_EQ(ds->FieldByName("Wide")->AsString(), std::string(300, 'v'));
}

}  // namespace
