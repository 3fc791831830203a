/*
 * Holds Variant's conversions, comparisons and array access to tables of inputs and expected
 * outcomes. The two conversion tables send numeric and boolean accessors through run, which turns
 * a raised Exception into data, so a row can expect a failure just as it expects a value. Expected
 * texts such as "1,5" and "29.02.2024" rely on German default settings. The tests share no state
 * and can run in any order.
 */
#include "platform/variant.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "platform/exception.h"
#include "platform/format.h"

namespace {

// Result of a conversion: a value, or the exception class name.
template <class T>
struct Outcome {
  // run fills one of the two: value stays empty when the call raised, and error stays empty when
  // it returned.
  std::optional<T> value;
  std::string error;
};

// T has to be named by the caller, as in run<int>(...), because only F can be deduced. An
// exception that does not derive from Exception passes through and fails the test.
template <class T, class F>
Outcome<T> run(F&& f) {
  try {
    return {f(), {}};
  } catch (const Exception& e) {
    return {std::nullopt, e.ClassName()};
  }
}

}  // namespace

TEST(Variant, ToIntegerTable) {
  struct Case { Variant v; std::optional<int> value; const char* error; };
  // Currency counts ten-thousandths, so FromCurrency(25000) is 2.5 and follows the same
  // half-to-even rule as a double. The shifted value is 2^40, far above the int limit of
  // 2147483647, and must raise instead of wrapping. True is -1, both as a boolean and as text, and
  // "$" marks hexadecimal, so " $10" is 16.
  const Case cases[] = {
      {Variant(), 0, ""},
      {Variant::Null(), std::nullopt, "EVariantError"},
      {Variant(true), -1, ""},
      {Variant(false), 0, ""},
      {Variant(42), 42, ""},
      {Variant(std::int64_t{1} << 40), std::nullopt, "ERangeError"},
      {Variant(2.5), 2, ""},      // halves to even
      {Variant(3.5), 4, ""},
      {Variant(-2.5), -2, ""},
      {Variant(2.4999), 2, ""},
      {Variant(1e10), std::nullopt, "ERangeError"},
      {Variant(std::numeric_limits<double>::quiet_NaN()), std::nullopt, "ERangeError"},
      {Variant::FromCurrency(25000), 2, ""},   // 2.5 -> 2
      {Variant::FromCurrency(35000), 4, ""},
      {Variant::FromCurrency(-25000), -2, ""},
      {Variant::FromDateTime(45351.75), 45352, ""},
      {Variant("17"), 17, ""},
      {Variant(" $10"), 16, ""},
      {Variant("2,5"), 2, ""},
      {Variant("True"), -1, ""},
      {Variant("1.5"), std::nullopt, "EConvertError"},  // "." is not the German decimal separator
      {Variant("abc"), std::nullopt, "EConvertError"},
      {Variant(""), std::nullopt, "EConvertError"},
      {Variant::FromBytes("\x01\x02"), std::nullopt, "EVariantError"},
      {VarArrayOf({Variant(1)}), std::nullopt, "EVariantError"},
  };
  // The cases carry no names; the zero-based row number is what leads from a failure back to its
  // line in the table.
  int row = 0;
  for (const auto& c : cases) {
    const auto r = run<int>([&] { return c.v.AsInteger(); });
    // Value and class name are checked separately, so a row that fails with the wrong exception
    // class is still caught.
    EXPECT_EQ(r.value, c.value) << "row " << row;
    EXPECT_EQ(r.error, c.error) << "row " << row;
    ++row;
  }
}

TEST(Variant, ToDoubleBooleanStringTable) {
  // An empty d or b means that the conversion raises; unlike the integer table, this one does not
  // check which class was raised.
  struct Case {
    Variant v;
    std::optional<double> d;
    std::optional<bool> b;
    std::string s;
  };
  // Null raises as a double, yet reads as false and as empty text. Day 45351 is 29.02.2024: a
  // whole number prints the date alone, and the fraction .5 adds 12:00:00. Text keeps its own
  // spelling, so "FALSE" stays "FALSE" although a boolean prints as "True".
  const Case cases[] = {
      {Variant(), 0.0, false, ""},
      {Variant::Null(), std::nullopt, false, ""},
      {Variant(true), -1.0, true, "True"},
      {Variant(0), 0.0, false, "0"},
      {Variant(-7), -7.0, true, "-7"},
      {Variant(std::int64_t{-5000000000}), -5e9, true, "-5000000000"},
      {Variant(1.5), 1.5, true, "1,5"},
      {Variant(0.0), 0.0, false, "0"},
      {Variant::FromCurrency(12345), 1.2345, true, "1,2345"},
      {Variant::FromDateTime(45351.5), 45351.5, true, "29.02.2024 12:00:00"},
      {Variant::FromDateTime(45351), 45351.0, true, "29.02.2024"},
      {Variant("2,5"), 2.5, true, "2,5"},
      {Variant("0"), 0.0, false, "0"},
      {Variant("FALSE"), 0.0, false, "FALSE"},
      {Variant("true"), -1.0, true, "true"},
      {Variant("x"), std::nullopt, std::nullopt, "x"},
  };
  int row = 0;
  for (const auto& c : cases) {
    const auto d = run<double>([&] { return c.v.AsDouble(); });
    EXPECT_EQ(d.value, c.d) << "row " << row;
    const auto b = run<bool>([&] { return c.v.AsBoolean(); });
    EXPECT_EQ(b.value, c.b) << "row " << row;
    // AsString runs outside run because each row must have a text; an exception here fails the
    // whole test.
    EXPECT_EQ(c.v.AsString(), c.s) << "row " << row;
    EXPECT_EQ(VarToStr(c.v), c.s) << "row " << row;
    ++row;
  }
  // Settings passed explicitly replace the German defaults for that call, both for the decimal
  // sign and for the date layout.
  EXPECT_EQ(Variant(1.5).AsString(NeutralFormatSettings()), "1.5");
  EXPECT_EQ(Variant::FromDateTime(45351.5).AsString(NeutralFormatSettings()), "2024-02-29 12:00:00");
}

TEST(Variant, NullConversionsRaiseThePlatformMessage) {
  try {
    (void)Variant::Null().AsDouble();
    FAIL();
  } catch (const EVariantError& e) {
    // The message is compared as Windows-1252 bytes, in which \xFC is the u umlaut.
    EXPECT_EQ(e.Message(), "Ung\xFCltige Variant-Typumwandlung");
  }
  try {
    (void)Variant("1.5").AsDouble();
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'1.5' ist kein g\xFCltiger Gleitkommawert");
  }
}

TEST(Variant, CurrencyAndDateTime) {
  // 1.23456 * 10000 is 12345.6, which rounds to 12346.
  EXPECT_EQ(Variant(1.23456).AsCurrency(), 12346);
  EXPECT_EQ(Variant(3).AsCurrency(), 30000);
  EXPECT_EQ(Variant("2,5").AsCurrency(), 25000);
  // Scaling by 10000 would overflow 64 bits, so the range has to be checked.
  EXPECT_THROW((void)Variant(std::numeric_limits<std::int64_t>::max()).AsCurrency(), ERangeError);
  EXPECT_DOUBLE_EQ(Variant("29.02.2024 12:00").AsDateTime(), 45351.5);
  // Text that is no date is still accepted as a day number with a decimal comma.
  EXPECT_DOUBLE_EQ(Variant("45351,5").AsDateTime(), 45351.5);
  EXPECT_THROW((void)Variant("gestern").AsDateTime(), EConvertError);
  EXPECT_DOUBLE_EQ(Variant(7).AsDateTime(), 7.0);
}

TEST(Variant, StringsAreBinarySafe) {
  // The length must be given: without it the string would end at the first zero byte and hold one
  // byte instead of nine.
  const std::string oid("\x01\x00\x00\x00\xFF\x00\x10\x20\x30", 9);
  const Variant v(oid);
  EXPECT_EQ(v.Bytes(), oid);
  EXPECT_EQ(v.AsString(), oid);
  const Variant copy = v;
  EXPECT_EQ(copy, v);
  const Variant bytes = Variant::FromBytes(oid);
  EXPECT_EQ(bytes.Type(), VarType::Bytes);
  EXPECT_EQ(bytes.Bytes(), oid);
  EXPECT_FALSE(bytes == v);  // same payload, different type
  EXPECT_THROW((void)Variant(5).Bytes(), EVariantError);
}

TEST(Variant, ExactEquality) {
  EXPECT_EQ(Variant(1), Variant(1));
  // Equality compares the held type as well as the value, so an int and a 64-bit 1 differ;
  // VarCompareValue is the looser comparison.
  EXPECT_FALSE(Variant(1) == Variant(std::int64_t{1}));
  EXPECT_FALSE(Variant(1.0) == Variant::FromDateTime(1.0));
  EXPECT_EQ(Variant::Null(), Variant::Null());
  EXPECT_FALSE(Variant::Null() == Variant());
  EXPECT_EQ(VarArrayOf({Variant(1), Variant("a")}), VarArrayOf({Variant(1), Variant("a")}));
  EXPECT_FALSE(VarArrayOf({Variant(1)}) == VarArrayOf({Variant(2)}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Unlike the == of double, a NaN variant equals another NaN variant.
  EXPECT_EQ(Variant(nan), Variant(nan));
}

TEST(Variant, CompareValueTable) {
  using R = TVariantRelationship;
  struct Case { Variant a, b; bool ci, nullLowest; R expected; };
  // Text against a number is compared as a number: 10 beats "9,5", although "10" would sort first
  // as text. Null against a value is merely unequal unless nullLowest is set, which ranks it below
  // everything it is compared with here. Arrays compare element by element, and the case flag
  // reaches the elements, so "x" matches "X".
  const Case cases[] = {
      {Variant(1), Variant(2), false, false, R::vrLessThan},
      {Variant(2), Variant(1.5), false, false, R::vrGreaterThan},
      {Variant(std::int64_t{9007199254740993}), Variant(std::int64_t{9007199254740992}), false, false,
       R::vrGreaterThan},  // compared as integers, not rounded through double
      {Variant("abc"), Variant("abd"), false, false, R::vrLessThan},
      {Variant("ABC"), Variant("abc"), false, false, R::vrLessThan},
      {Variant("ABC"), Variant("abc"), true, false, R::vrEqual},
      {Variant("\xC4rger"), Variant("\xE4rger"), true, false, R::vrEqual},
      {Variant(10), Variant("10"), false, false, R::vrEqual},
      {Variant(10), Variant("9,5"), false, false, R::vrGreaterThan},
      {Variant::Null(), Variant::Null(), false, false, R::vrEqual},
      {Variant::Null(), Variant(1), false, false, R::vrNotEqual},
      {Variant::Null(), Variant(1), false, true, R::vrLessThan},
      {Variant("a"), Variant::Null(), false, true, R::vrGreaterThan},
      {Variant(), Variant(0), false, false, R::vrEqual},
      {Variant(), Variant(""), false, false, R::vrEqual},
      {Variant(false), Variant(true), false, false, R::vrLessThan},
      {Variant::FromDateTime(45351.5), Variant("29.02.2024"), false, false, R::vrGreaterThan},
      {Variant::FromCurrency(15000), Variant(1.5), false, false, R::vrEqual},
      {VarArrayOf({Variant(1), Variant("x")}), VarArrayOf({Variant(1.0), Variant("X")}), true, false, R::vrEqual},
      {VarArrayOf({Variant(1)}), Variant(1), false, false, R::vrNotEqual},
      {Variant(std::numeric_limits<double>::quiet_NaN()), Variant(1.0), false, false, R::vrNotEqual},
  };
  int row = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(VarCompareValue(c.a, c.b, c.ci, c.nullLowest), c.expected) << "row " << row;
    ++row;
  }
  // Text that cannot become a number raises here; it does not yield vrNotEqual.
  EXPECT_THROW(VarCompareValue(Variant(1), Variant("abc")), EConvertError);
}

TEST(Variant, TypeNamesAndArrays) {
  EXPECT_STREQ(Variant::TypeName(VarType::Null), "Null");
  EXPECT_STREQ(Variant::TypeName(VarType::String), "String");
  const Variant a = VarArrayOf({Variant(1), Variant::Null(), Variant("x")});
  ASSERT_TRUE(VarIsArray(a));
  EXPECT_EQ(a.AsArray().size(), 3u);
  EXPECT_TRUE(VarIsNull(a.AsArray()[1]));
  EXPECT_THROW((void)a.AsString(), EVariantError);
  EXPECT_THROW((void)Variant(1).AsArray(), EVariantError);
  EXPECT_TRUE(Variant(1.5).IsNumeric());
  // IsNumeric looks at the held type, not at whether the text could be converted.
  EXPECT_FALSE(Variant("1").IsNumeric());
}
