// Report expressions: one table of expressions with the kind and the exact
// text or message of their value (German number format), the function
// library, environments, and aggregates over a text table.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "platform/component/filer.h"
#include "platform/component/stream.h"
#include "platform/exception.h"
#include "platform/text.h"
#include "private_session_bus.h"
#include "report/core_functions.h"
#include "report/evaluator.h"
#include "report/function_library.h"
#include "report_environment.h"
#include "texttable/txt_dataset.h"

namespace {

// A text table "Orders" with every field kind the evaluator tells apart.
class OrdersFixture : public ::testing::Test {
protected:
  // The lines before "~" define the fields, those after it are the records. Notiz has the type
  // letter of Name but the size 0, and the expression table expects it to be refused as a field of
  // unknown type. Carl's record leaves its last two fields empty.
  void SetUp() override {
    // The slash at the end lets file names be appended directly.
    dir_ = testsupport::MakeTempDir("tv-expr-") + "/";
    // Binary mode keeps the \r\n as written on every platform. The stream is a temporary, so the
    // file is closed and complete before the table is opened.
    std::ofstream(dir_ + "Orders.tlk", std::ios::binary)
        << "Name:C:20::\r\nAmount:N:0::\r\nQty:I:0::\r\nAktiv:B:0::\r\nNotiz:C:0::\r\nOrder Date:D:0::\r\n~\r\n"
           "Anna,10.5,3,T,memo,2024-02-29 13:05:09,\r\n"
           "Bernd,20.25,-7,F,,2024-03-01 00:00:00,\r\n"
           "Carl,4,2,T,,,\r\n";
    orders_ = std::make_unique<TtxtDataset>(nullptr);
    orders_->SetName("Orders");
    orders_->SetDatabaseName(dir_);
    orders_->SetTableName("Orders.tlk");
    orders_->Open();
    // The list holds a plain pointer; orders_ stays the owner.
    dataSets_.push_back(orders_.get());
  }
  void TearDown() override {
    // The data set goes first, so that the table is no longer open when its directory is removed.
    orders_.reset();
    testsupport::RemoveTree(dir_);
  }
  std::string dir_;
  std::unique_ptr<TtxtDataset> orders_;
  TBRDataSetList dataSets_;
};

// One expression with its expected value. An error is a value too, of kind evkError with its
// message as the text.
struct Row {
  const char* expression;
  TBREvValueKind kind;
  const char* text;  // value text, or the error message
};

std::string Text(const TBREvValue& v) { return ValueToText(v); }

const Row kRows[] = {
    // Arithmetic, precedence and the split quirks.
    {"", evkString, " "},
    {"   ", evkError, "Error in expression :  "},
    {"1+2*3", evkInteger, "7"},
    {"(1+2)*3", evkInteger, "9"},
    {"10-4-3", evkInteger, "3"},
    {"2-3+4", evkInteger, "3"},
    {"10-(4-3)", evkInteger, "9"},
    {"100/10/5", evkFloat, "2"},
    {"8/4*2", evkFloat, "4"},
    {"7/2", evkFloat, "3,5"},
    {"1/3", evkFloat, "0,333333333333333"},
    {"2.5 + 1", evkFloat, "3,5"},
    {"3.25", evkFloat, "3,25"},
    {"+5", evkInteger, "5"},
    {"2*(-3)", evkInteger, "-6"},
    {"-2*3", evkInteger, "-6"},
    {"2*-3", evkError, "Illegal character in numeric contant \"2*\""},
    {"1E5", evkFloat, "100000"},
    {"1E-5", evkError, "Illegal character in numeric contant \"1E\""},
    {"99999999999", evkFloat, "99999999999"},
    {"12abc", evkError, "Illegal character in numeric contant \"12abc\""},
    {"1,5", evkError, "Illegal character in numeric contant \"1,5\""},
    {"2147483647+1", evkInteger, "-2147483648"},
    {"65536*65536", evkInteger, "0"},
    {"0-2147483647-2", evkInteger, "2147483647"},
    // Conversions between kinds.
    {"2+'a'", evkString, "2a"},
    {"'x' + 1.5", evkString, "x1,5"},
    {"TRUE + 1", evkString, "True1"},
    {"1=1.0", evkBoolean, "True"},
    {"'B'>'a'", evkBoolean, "False"},
    {"'abc' < 'abd'", evkBoolean, "True"},
    {"'ab' < 'abc'", evkBoolean, "True"},
    {"'a' = 'A'", evkBoolean, "False"},
    {"'a' + 'b' = 'ab'", evkBoolean, "True"},
    {"1 <= 1", evkBoolean, "True"},
    {"2 >= 3", evkBoolean, "False"},
    {"1 <> 2", evkBoolean, "True"},
    {"TRUE = TRUE", evkBoolean, "True"},
    {"TRUE <> FALSE", evkBoolean, "True"},
    // Logical operators.
    {"(1=1) or (2=3)", evkBoolean, "True"},
    {"1=1 or 2=3", evkError, "Illegal character in numeric contant \"2=3\""},
    {"TRUE and FALSE", evkBoolean, "False"},
    {"TRUE AND TRUE", evkBoolean, "True"},
    {"6 and 3", evkInteger, "2"},
    {"6 Or 3", evkInteger, "7"},
    {"NOT (1=2)", evkBoolean, "True"},
    {"not TRUE", evkBoolean, "False"},
    {"NOT 5", evkError, "Invalid use of NOT"},
    {"Notiz", evkError, "Invalid use of NOT"},
    // Operator errors.
    {"'a' - 'b'", evkError, "Cannot subtract string expressions"},
    {"TRUE - FALSE", evkError, "Cannot subtract boolean expressions"},
    {"TRUE + FALSE", evkError, "Cannot add boolean expressions"},
    {"'a' * 2", evkError, "Cannot multiply string expressions"},
    {"TRUE * TRUE", evkError, "Cannot multiply boolean expressions"},
    {"'a'/'b'", evkError, "Cannot divide string expressions"},
    {"TRUE/TRUE", evkError, "Cannot divide boolean expressions"},
    {"1/0", evkError, "Cannot divide by 0"},
    {"1.5/0", evkError, "Cannot divide by 0"},
    {"TRUE < FALSE", evkError, "Operator < is not compatible with boolean expressions"},
    {"TRUE >= FALSE", evkError, "Operator >= is not compatible with boolean expressions"},
    {"1.5 or 2", evkError, "Operator OR is not compatible with numeric expressions"},
    {"'a' and 'b'", evkError, "Operator AND is not compatible with string expressions"},
    {"(1/0) + (2/0)", evkError, "Cannot divide by 0"},
    {"1 + UPPER(1)", evkError, "Wrong arguments for UPPER"},
    // Strings and syntax errors.
    {"'it''s'", evkString, "it''s"},
    {"'", evkString, ""},
    {"'abc", evkError, "Missing '"},
    {"(1+2", evkError, "Missing )"},
    {"[abc", evkError, "Missing ]"},
    {"@", evkError, "Error in expression : @"},
    {"ABC (1)", evkError, "Unknown function : ABC "},
    {"FOO(1)", evkError, "Unknown function : FOO"},
    {"foo", evkError, "Unknown function : FOO"},
    {"[foo]", evkError, "Unknown function : foo"},
    {"1 = b = c", evkError, "Unknown function : B = C"},
    {"UPPER([a,b])", evkError, "Missing argument for UPPER"},
    // Fields of the data set.
    {"[Name]", evkString, "Anna"},
    {"Name + '!'", evkString, "Anna!"},
    {"[Amount]*2", evkFloat, "21"},
    {"Orders.Amount", evkFloat, "10,5"},
    {"orders.qty + 1", evkInteger, "4"},
    {"Orders.Nothing", evkError, "Unknown function : ORDERS.NOTHING"},
    {"Other.Qty", evkError, "Unknown function : OTHER.QTY"},
    {"[Aktiv]", evkBoolean, "True"},
    {"[Order Date]", evkString, "29.02.2024 13:05:09"},
    {"[Notiz]", evkError, "Field Notiz is of unknown type"},
    // The core functions.
    {"IF(1=1, 'a', 1/0)", evkString, "a"},
    {"IF(1=2, 'a', 'b')", evkString, "b"},
    {"IF(1, 2, 3)", evkError, "Wrong arguments for IF"},
    {"IF(TRUE, 2)", evkError, "Wrong arguments for IF"},
    {"STR('a')", evkError, "Conversion error"},
    {"STR(TRUE)", evkString, "True"},
    {"STR(2.5)", evkString, "2,5"},
    {"STR(-3)", evkString, "-3"},
    {"STR(1, 2)", evkError, "Conversion error"},
    {"UPPER('abc')", evkString, "ABC"},
    {"UPPER(1)", evkError, "Wrong arguments for UPPER"},
    {"UPPER(1/0)", evkError, "Cannot divide by 0"},
    {"UPPER()", evkError, "Missing argument for UPPER"},
    {"LOWER('AbC')", evkString, "abc"},
    {"LOWER(1, 2)", evkError, "Missing argument for LOWER"},
    {"PRETTY('hELLO wORLD')", evkString, "Hello world"},
    {"PRETTY('')", evkString, ""},
    {"PRETTY(2)", evkError, "Wrong arguments for PRETTY"},
    {"TIME", evkString, "15:30:45"},
    {"DATE", evkString, "12.12.2026"},
    {"TIME(1)", evkError, ""},
    {"DATE(1)", evkError, ""},
    {"COPY('abcdef', 0, 3)", evkString, "abc"},
    {"COPY('abcdef', 5, 10)", evkString, "ef"},
    {"COPY('abc', 2.0, 1)", evkError, ""},
    {"COPY('abc', 4, 1)", evkString, ""},
    {"COPY('abc', 2,-1)", evkString, ""},
    // An argument " -1" is a binary minus with a blank left side.
    {"COPY('abc', 2, -1)", evkError, ""},
    {"STR( -1)", evkError, "Conversion error"},
    {"TYPEOF( -1)", evkString, "ERROR"},
    {"COPY('abc', 2)", evkError, ""},
    {"SUM(2)", evkInteger, "0"},
    {"COUNT", evkInteger, "0"},
    {"COUNT(1)", evkError, "COUNT - Too many arguments"},
    {"MAX(1)", evkInteger, "0"},
    {"AVERAGE(1)", evkInteger, "0"},
    {"TRUE", evkBoolean, "True"},
    {"FALSE", evkBoolean, "False"},
    {"TRUE(1)", evkError, "Too many arguments"},
    {"FALSE(1)", evkError, "Too many arguments"},
    {"INT(-2.7)", evkInteger, "-2"},
    {"INT(5)", evkInteger, "5"},
    {"INT('x')", evkError, "Wrong arguments for INT"},
    {"INT(4294967298.5)", evkInteger, "2"},
    {"FRAC(-2.5)", evkFloat, "-0,5"},
    {"FRAC(3)", evkFloat, "0"},
    {"FRAC('a')", evkError, ""},
    {"SQRT(16)", evkFloat, "4"},
    {"SQRT(2.25)", evkFloat, "1,5"},
    {"SQRT(-1)", evkError, "Invalid argument to SQRT function"},
    {"SQRT('a')", evkError, "Invalid argument to SQRT function"},
    {"DIV(7.5, 2)", evkInteger, "4"},
    {"DIV(6.5, 1)", evkInteger, "6"},
    {"DIV(-7, 2)", evkInteger, "-3"},
    {"DIV(1, 0.4)", evkError, "Division by Zero"},
    {"DIV(0-2147483647-1, 0-1)", evkInteger, "-2147483648"},
    {"DIV('a', 1)", evkError, "Wrong arguments for DIV"},
    {"TYPEOF(1/2)", evkString, "FLOAT"},
    {"TYPEOF(UPPER(1))", evkString, "ERROR"},
    {"TYPEOF(1)", evkString, "INTEGER"},
    {"TYPEOF('a')", evkString, "STRING"},
    {"TYPEOF(TRUE)", evkString, "BOOLEAN"},
    {"TYPEOF(1, 2)", evkError, "Wrong arguments for TypeOf"},
    {"FORMATNUMERIC('0.00', 3.14159)", evkString, "3,14"},
    {"FORMATNUMERIC('#,##0', 1234567)", evkString, "1.234.567"},
    {"FORMATNUMERIC(1, 2)", evkError, ""},
    {"typeof(sqrt(4))", evkString, "FLOAT"},
    // The global environment.
    {"AppStartDate", evkString, "12.12.2026"},
    {"AppStartTime", evkString, "15:30:45"},
    {"AppName", evkString, "test_report"},
    {"[appname] + '!'", evkString, "test_report!"},
};

}  // namespace

// The rows for the time, the date and the start of the application expect fixed texts, so they
// hold only while the test environment supplies a fixed clock and the name test_report.
TEST_F(OrdersFixture, ExpressionTable) {
  // The field rows read the first record, Anna: [Amount]*2 is 21 and orders.qty + 1 is 4.
  orders_->First();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.expression);
    // A new evaluator for each row, so that an error in one cannot affect the next.
    TBREvaluator e;
    // Must come before the evaluation, as names of fields are looked up in this list.
    e.AssignDataSets(&dataSets_);
    TBREvValue v;
    e.EvaluateOnce(row.expression, v);
    // Compares the names of the kinds, so that a failure prints a word instead of a number. The
    // std::string makes it a comparison of text, not of pointers.
    EXPECT_EQ(KindName(v.Kind), std::string(KindName(row.kind)));
    EXPECT_EQ(Text(v), row.text);
  }
}

TEST(ExpressionTest, StringsAreCutTo255Bytes) {
  TBREvaluator e;
  const std::string long300(300, 'x');
  TBREvValue v;
  e.EvaluateOnce("'" + long300 + "'", v);
  EXPECT_EQ(v.AsString().size(), 255u);
  e.EvaluateOnce("'" + std::string(200, 'a') + "' + '" + std::string(200, 'b') + "'", v);
  ASSERT_EQ(v.Kind, evkString);
  // The joined text is what is cut: 200 a and the first 55 b make 255 bytes.
  EXPECT_EQ(v.AsString(), std::string(200, 'a') + std::string(55, 'b'));
  // Case conversion follows cp1252.
  e.EvaluateOnce(text::Utf8ToCp1252("UPPER('\xC3\xA4\xC3\xB6')"), v);
  // The expected text is converted too, as a value holds one cp1252 byte for each umlaut where
  // UTF-8 has two.
  EXPECT_EQ(v.AsString(), text::Utf8ToCp1252("\xC3\x84\xC3\x96"));
  // Equal values are equal byte for byte (group bands compare them so).
  TBREvValue a, b;
  // The same text is reached in two ways, once by joining and once as a constant.
  e.EvaluateOnce("'ab' + 'c'", a);
  // Leaves a longer text in b first. When "abc" follows, the bytes of "def" must not remain behind
  // it.
  e.EvaluateOnce("'abcdef'", b);
  e.EvaluateOnce("'abc'", b);
  // memcmp sees the whole object, including the bytes behind the text, so leftovers that == might
  // overlook fail here.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(ExpressionTest, ValueBeforePrepareRaises) {
  TBREvaluator e;
  try {
    e.Value();
    // Reached only if Value returned. FAIL ends the test here, so a missing exception cannot pass
    // unnoticed.
    FAIL() << "no exception";
  } catch (const Exception& ex) {
    EXPECT_STREQ(ex.what(), "Evaluator not prepared");
  }
  e.Prepare("1");
  EXPECT_EQ(e.Value().AsInteger(), 1);
  // Brings the evaluator back to its state before Prepare: reading and stepping both raise again.
  e.Unprepare();
  EXPECT_THROW(e.Value(), Exception);
  EXPECT_THROW(e.DoAggregate(), Exception);
}

// Position matters here as well as content, since each entry is fetched by its index.
TEST(ExpressionTest, LibraryHoldsTheCoreFunctionsInOrder) {
  struct Entry { const char* name; const char* args; const char* description; };
  // The letters after the digit are as many as the arguments: COPY has three in "7SNN", COUNT none
  // in "3". In the description a "|" parts the call from its explanation.
  const Entry expected[] = {
      {"IF", "5BVV", "IF(<Exp>, <X>, <Y>)|Returns <X> or <Y> depending on the boolean expression <Exp>"},
      {"STR", "7N", "STR(<X>)|Convert a numeric <X> to a string"},
      {"UPPER", "7S", "UPPER(<X>)|Converts a string to upper case letters"},
      {"LOWER", "7S", "LOWER(<X>)|Converts a string to lower case letters"},
      {"PRETTY", "7S", "PRETTY(<X>)|Makes the first character upper case and the rest lower case"},
      {"TIME", "1", "TIME|Return current time as a string"},
      {"DATE", "1", "DATE|Return current date as a string"},
      {"COPY", "7SNN", "COPY(<X>, <St>,<Len>)|Returns a substring of string X"},
      {"SUM", "3N", "SUM(<X>)|Sums the numeric <X>"},
      {"COUNT", "3", "COUNT|Increments for each iteration"},
      {"MAX", "3V", "MAX(<X>)|Returns the highest <X>"},
      {"MIN", "3V", "MIN(<X>)|Returns the lowest <X>"},
      {"AVERAGE", "3N", "AVERAGE(<X>)|Returns the average of numeric <X>"},
      {"TRUE", "5", "TRUE|boolean value"},
      {"FALSE", "5", "FALSE|boolean value"},
      {"INT", "2N", "INT(<X>)|Returns the integer part of <X>"},
      {"FRAC", "2N", "FRAC(<X>)|Returns the fractional part of <X>"},
      {"SQRT", "2N", "SQRT(<X>)|Returns square root of <X>"},
      {"DIV", "2NN", "DIV(<X>, <Y>) | Integer division of <X> by <Y>"},
      {"TYPEOF", "6N", "TYPEOF(<Exp>)|Returns the data type of <Exp>"},
      {"FORMATNUMERIC", "7SN", "FORMATNUMERIC(<F>,<N>)|Formats numeric <N> using the mask in <F>"},
  };
  TBRFunctionLibrary& lib = ReportFunctionLibrary();
  // At least, not exactly: the library is shared by the whole program and further functions may
  // follow the core ones.
  ASSERT_GE(lib.Count(), 21);
  for (int i = 0; i < 21; ++i) {
    SCOPED_TRACE(i);
    const TBRLibraryEntry* e = lib.GetEntry(i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Name, expected[i].name);
    EXPECT_EQ(e->ArgTypes, expected[i].args);
    EXPECT_EQ(e->Description, expected[i].description);
    EXPECT_EQ(e->Vendor, "Quendal");
  }
  // An index just past the end or below zero gives null and raises nothing.
  EXPECT_EQ(lib.GetEntry(lib.Count()), nullptr);
  EXPECT_EQ(lib.GetEntry(-1), nullptr);
  // An unknown name still gives an element, one that carries the error. The message repeats the
  // name as it was passed.
  auto unknown = lib.CreateElement("nope");
  auto* err = dynamic_cast<TBREvElementError*>(unknown.get());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Message, "Unknown function : nope");
  // The lookup ignores case. The created element itself tells whether it is an aggregate.
  auto sum = lib.CreateElement("sum");
  EXPECT_TRUE(sum->IsAggregate);
  EXPECT_FALSE(lib.CreateElement("IF")->IsAggregate);
}

namespace {
// A designer-style function: overrides Compute, registered and removed again.
class TwiceFunction : public TBREvElementFunction {
public:
  void Compute(TBREvValue& v) override {
    // Set to an error beforehand because ArgumentValue leaves its target alone when the argument
    // does not exist. TWICE() therefore answers "no argument".
    TBREvValue a = TBREvValue::Error("no argument");
    ArgumentValue(0, a);
    ArgumentValue(5, a);  // out of range: left alone
    // The result is a float even for an integer argument. A value that is not a number, such as an
    // error from the argument, is passed on unchanged.
    v = a.IsNumber() ? TBREvValue::Float(a.NumberValue() * 2) : a;
  }
};
}  // namespace

TEST(ExpressionTest, FunctionsCanBeAddedReplacedAndRemoved) {
  TBRFunctionLibrary& lib = ReportFunctionLibrary();
  // The library outlives this test, so its count is noted here and compared after the added
  // entries are deleted.
  const int before = lib.Count();
  RegisterReportFunction(FunctionClassOf<TwiceFunction>(), "TWICE", "TWICE(<X>)|Doubles", "2N", "Test");
  ASSERT_EQ(lib.Count(), before + 1);
  TBREvaluator e;
  TBREvValue v;
  // Found in lower case as well, and without any preparation beyond the registration.
  e.EvaluateOnce("twice(21)", v);
  EXPECT_EQ(ValueToText(v), "42");
  e.EvaluateOnce("TWICE()", v);
  EXPECT_EQ(ValueToText(v), "no argument");
  // A second entry of the same name is found after the first.
  RegisterReportFunction(FunctionClassOf<TBREvSumFunction>(), "TWICE", "", "3N", "Test");
  // Still 42, so the first entry answers. The sum function would give 0, as no aggregate step has
  // been taken.
  e.EvaluateOnce("TWICE(21)", v);
  EXPECT_EQ(ValueToText(v), "42");
  // Replacing the first entry's class takes effect at the next preparation.
  lib.GetEntry(lib.IndexOf("TWICE"))->FunctionClass = FunctionClassOf<TBREvCountFunction>();
  // The first entry now creates the count function, which takes no argument and gives an integer
  // where the doubling gave a float.
  e.EvaluateOnce("TWICE", v);
  EXPECT_EQ(v.Kind, evkInteger);
  // Deleted twice because two entries bear the name; IndexOf finds the remaining one at the second
  // call.
  lib.Delete(lib.IndexOf("TWICE"));
  lib.Delete(lib.IndexOf("TWICE"));
  EXPECT_EQ(lib.Count(), before);
  // With both entries gone the name is unknown again, so nothing of the earlier preparations is
  // still in use.
  e.EvaluateOnce("TWICE(1)", v);
  EXPECT_EQ(ValueToText(v), "Unknown function : TWICE");
}

namespace {
// JOINALL: the texts of all its arguments, each also read through
// ArgumentValue, joined with "/".
class JoinAllFunction : public TBREvElementFunction {
public:
  void Compute(TBREvValue& v) override {
    std::string joined;
    for (int i = 0; i < ArgumentCount(); ++i) {
      TBREvValue copy;
      // Reads the argument a second time, as a copy, to compare with the one read in place by
      // Argument.
      ArgumentValue(i, copy);
      // Ends with an error in place of the joined text, so a difference shows up in the test's
      // comparison.
      if (!(copy == Argument(i))) return v.SetError("copy differs");
      // The separator goes before every argument but the first.
      joined += (i ? "/" : "") + ValueToText(Argument(i));
    }
    v.SetString(joined);
  }
};
}  // namespace

// Constant and string arguments are read where they stand, the others are
// computed: all keep their values as the argument list first grows, and in
// every evaluation after.
TEST(ExpressionTest, ComputedAndConstantArgumentsKeepTheirValues) {
  // Registered for this test alone and deleted at its end.
  RegisterReportFunction(FunctionClassOf<JoinAllFunction>(), "JOINALL", "JOINALL|test", "2", "Test");
  TBREvaluator e;
  // Constants and computed arguments alternate, so both kinds stand before and after each other in
  // the list. The inner JOINALL gives "9/e/4" as a single argument, which merges into the outer
  // text.
  e.Prepare("JOINALL(1+1, 'a', 2*3, 'b'+'c', 7, STR(8), 'd', JOINALL(9, 'e', 5-1), 2.5)");
  // One preparation serves all rounds: values left over from an earlier round must not show in the
  // next.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(ValueToText(e.Value()), "2/a/6/bc/7/8/d/9/e/4/2,5");
  }
  // The evaluator gives up its elements before the function they came from leaves the library.
  e.Unprepare();
  TBRFunctionLibrary& lib = ReportFunctionLibrary();
  lib.Delete(lib.IndexOf("JOINALL"));
}

TEST(EnvironmentTest, NamedExpressionsConstantsAndRecursion) {
  TBREvEnvironment env;
  env.AddFunction("PageNumber", "0");
  env.AddFunction("ReportTitle", "''");
  // Refers to itself directly, while A and B below refer to each other. Adding them is allowed;
  // the recursion shows only at evaluation.
  env.AddFunction("Self", "Self + 1");
  env.AddFunction("A", "B + 1");
  env.AddFunction("B", "A * 2");
  env.AddFunction("pagenumber", "99");  // an existing name keeps its expression
  // Six calls but five entries, as names that differ only in case are the same name.
  ASSERT_EQ(env.Count(), 5);
  // Names are kept in upper case and in the order they were added.
  EXPECT_EQ(env.Strings(0), "PAGENUMBER");
  EXPECT_EQ(env.Entry("PAGENUMBER")->Expression, "0");
  EXPECT_EQ(env.GetConstant("PAGENUMBER"), nullptr);  // not prepared yet

  TBREvaluator e;
  e.SetEnvironment(&env);
  // Preparing succeeds although the environment is not prepared; the error comes only when the
  // value is read.
  e.Prepare("PageNumber + 1");
  // The entry exists but its evaluator is not prepared.
  try {
    e.Value();
    FAIL() << "no exception";
  } catch (const Exception& ex) {
    EXPECT_STREQ(ex.what(), "Evaluator not prepared");
  }
  env.PrepareAll();
  EXPECT_TRUE(env.IsPrepared());
  // The evaluator prepared before PrepareAll works now without a new Prepare, so the entry is
  // consulted at each evaluation.
  EXPECT_EQ(ValueToText(e.Value()), "1");
  // Changes the constant inside the entry's prepared expression. The evaluator already prepared
  // reads it at once: 5 + 1 = 6.
  TBREvEnvironment::SetIntegerValue(env.GetConstant("PAGENUMBER"), 5);
  EXPECT_EQ(ValueToText(e.Value()), "6");
  TBREvEnvironment::SetStringValue(env.GetConstant("REPORTTITLE"), "Umsatz");
  // PageNumber must still be 5 after this, which the next evaluation shows.
  TBREvEnvironment::SetStringValue(env.GetConstant("PAGENUMBER"), "ignored");  // not a string element
  TBREvValue v;
  e.EvaluateOnce("ReportTitle + ' ' + STR(PageNumber)", v);
  EXPECT_EQ(ValueToText(v), "Umsatz 5");
  // The constant may change its kind: an integer becomes the float 1.5. A string element accepts
  // no number.
  TBREvEnvironment::SetValue(env.GetConstant("PAGENUMBER"), TBREvValue::Float(1.5));
  TBREvEnvironment::SetValue(env.GetConstant("REPORTTITLE"), TBREvValue::Integer(3));  // ignored
  e.EvaluateOnce("ReportTitle + STR(PageNumber)", v);
  EXPECT_EQ(ValueToText(v), "Umsatz1,5");

  // An entry that is reached again while it is being evaluated gives an error value and does not
  // recurse until the stack is used up.
  e.EvaluateOnce("Self", v);
  EXPECT_EQ(ValueToText(v), "Recursive calls not allowed");
  e.EvaluateOnce("A", v);
  EXPECT_EQ(ValueToText(v), "Recursive calls not allowed");
  // The mark must be cleared on the error path too, or the next harmless use of A would be taken
  // for a recursion.
  EXPECT_FALSE(env.Entry("A")->Evaluating);

  // Added while prepared: usable at once.
  env.AddFunction("Later", "PageNumber * 2");
  // PageNumber still holds 1.5 from above, so the result is 3.
  e.EvaluateOnce("Later", v);
  EXPECT_EQ(ValueToText(v), "3");
  // A local name hides nothing of the global one it does not have.
  e.EvaluateOnce("AppStartDate", v);
  EXPECT_EQ(ValueToText(v), "12.12.2026");

  // Deleting ignores case, and an unknown name, as in the next line, is passed over.
  env.DeleteFunction("later");
  env.DeleteFunction("nothing");
  EXPECT_EQ(env.Entry("LATER"), nullptr);
  // In brackets the name keeps its spelling, so the message says "Later"; a bare name would appear
  // in upper case.
  e.EvaluateOnce("[Later]", v);
  EXPECT_EQ(ValueToText(v), "Unknown function : Later");
  // Matches the one PrepareAll above. With the prepared expressions gone, there are no constants
  // to fetch either.
  env.UnprepareAll();
  EXPECT_FALSE(env.IsPrepared());
  EXPECT_EQ(env.GetConstant("PAGENUMBER"), nullptr);
  // Nested preparation needs as many unprepares.
  env.PrepareAll();
  env.PrepareAll();
  env.UnprepareAll();
  EXPECT_TRUE(env.IsPrepared());
  env.UnprepareAll();
  EXPECT_FALSE(env.IsPrepared());
  env.UnprepareAll();  // one too many does no harm
  // The surplus call leaves the count at 0 and not below it, otherwise the next PrepareAll would
  // not prepare.
  EXPECT_EQ(env.PrepareCount(), 0);
  env.Clear();
  EXPECT_EQ(env.Count(), 0);
}

// Three steps are taken in each case: SUM(2) is 6, and COUNT + SUM(1) is 3 + 3. With a wrong
// number of arguments the steps add nothing and the value stays at its starting 0.
TEST(AggregateTest, StepsOnlyThroughDoAggregate) {
  struct Case { const char* expression; const char* kind; const char* text; };
  const Case cases[] = {
      {"SUM(2)", "INTEGER", "6"},
      {"AVERAGE(2)", "FLOAT", "2"},
      {"COUNT", "INTEGER", "3"},
      {"SUM(1.5)", "FLOAT", "4,5"},
      {"SUM('a')", "ERROR", ""},
      {"SUM(TRUE)", "ERROR", ""},
      {"SUM(1, 2)", "INTEGER", "0"},
      {"MAX(1, 2)", "INTEGER", "0"},
      {"MAX('b')", "STRING", "b"},
      {"COUNT + SUM(1)", "INTEGER", "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    TBREvaluator e;
    e.Prepare(c.expression);
    EXPECT_TRUE(e.IsAggregate());
    // Starts the totals anew. Every run over records begins this way, as the steps only ever add
    // to what is there.
    e.ResetAggregates();
    for (int i = 0; i < 3; ++i) e.DoAggregate();
    const TBREvValue v = e.Value();
    EXPECT_EQ(KindName(v.Kind), std::string(c.kind));
    EXPECT_EQ(ValueToText(v), c.text);
    // Reading takes no step.
    EXPECT_EQ(e.Value(), v);
    // After a reset the value is 0 whatever it was, so neither a string nor an error survives from
    // the run before.
    e.ResetAggregates();
    EXPECT_EQ(ValueToText(e.Value()), "0");
  }
  TBREvaluator plain;
  plain.Prepare("1 + 2");
  EXPECT_FALSE(plain.IsAggregate());
}

TEST(AggregateTest, ExtremesOverChangingValues) {
  TBREvEnvironment env;
  // X starts as a number and takes a value of any kind through SetValue. S starts as a string and
  // accepts only strings, so the string cases use it.
  env.AddFunction("X", "0");
  env.AddFunction("S", "'-'");
  env.PrepareAll();
  // Evaluates one aggregate over a list of values, as a report does over its records. The
  // environment is shared between calls, but both constants are set before each step, so a value
  // left by an earlier call is not counted.
  auto run = [&](const char* expression, const std::vector<TBREvValue>& values) {
    TBREvaluator e;
    e.SetEnvironment(&env);
    e.Prepare(expression);
    e.ResetAggregates();
    for (const TBREvValue& v : values) {
      TBREvEnvironment::SetValue(env.GetConstant("X"), v);
      TBREvEnvironment::SetValue(env.GetConstant("S"), v);
      e.DoAggregate();
    }
    return e.Value();
  };
  const auto T = TBREvValue::Boolean(true), F = TBREvValue::Boolean(false);
  // False counts as lower than True.
  EXPECT_EQ(ValueToText(run("MIN(X)", {T, F, T})), "False");
  EXPECT_EQ(ValueToText(run("MAX(X)", {T, F, T})), "True");
  const auto b = TBREvValue::String("b"), B = TBREvValue::String("B"), a = TBREvValue::String("a");
  // Strings compare by their character codes: B is 66, a is 97 and b is 98. Neither case nor the
  // alphabet decides.
  EXPECT_EQ(ValueToText(run("MAX(S)", {b, B, a})), "b");
  EXPECT_EQ(ValueToText(run("MIN(S)", {b, B, a})), "B");
  // Integers meeting floats promote to float.
  const TBREvValue mixedMax = run("MAX(X)", {TBREvValue::Integer(3), TBREvValue::Float(2.5)});
  // The largest value is the integer 3, yet the result is a float because a float was among the
  // values.
  EXPECT_EQ(mixedMax.Kind, evkFloat);
  EXPECT_EQ(ValueToText(mixedMax), "3");
  const TBREvValue mixedSum = run("SUM(X)", {TBREvValue::Integer(1), TBREvValue::Float(2.5), TBREvValue::Integer(1)});
  EXPECT_EQ(mixedSum.Kind, evkFloat);
  EXPECT_EQ(ValueToText(mixedSum), "4,5");
  // One string among the numbers turns the sum into an error with an empty message, and the number
  // after it does not bring the sum back.
  EXPECT_EQ(ValueToText(run("SUM(X)", {TBREvValue::Integer(1), TBREvValue::String("x"), TBREvValue::Integer(1)})), "");
  // Sums wrap like the + operator. The lowest integer is written as a difference because
  // 2147483648 does not fit an int.
  EXPECT_EQ(run("SUM(X)", {TBREvValue::Integer(2147483647), TBREvValue::Integer(1)}).AsInteger(), -2147483647 - 1);
  EXPECT_EQ(ValueToText(run("AVERAGE(X)", {TBREvValue::Integer(1), TBREvValue::Integer(2)})), "1,5");
  env.UnprepareAll();
}

// An average divides by the number of steps: -2 / 3 and 34.75 / 3. In the last case only SUM goes
// over the records, while IF reads the current one.
TEST_F(OrdersFixture, AggregatesOverTheRecordsEqualHandTotals) {
  struct Case { const char* expression; const char* text; };
  const Case cases[] = {
      {"SUM([Amount])", "34,75"},       // 10.5 + 20.25 + 4
      {"SUM(Qty)", "-2"},               // 3 - 7 + 2
      {"COUNT", "3"},
      {"MAX(Name)", "Carl"},
      {"MIN([Amount])", "4"},
      {"MAX(Orders.Qty)", "3"},
      {"AVERAGE([Qty])", "-0,666666666666667"},
      {"AVERAGE(Amount)", "11,5833333333333"},
      {"MIN(Aktiv)", "False"},
      {"SUM([Amount] * Qty)", "-102,25"},  // 31.5 - 141.75 + 8
      {"IF(Aktiv, 'x', 'y') + STR(SUM(Qty))", "x-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    TBREvaluator e;
    e.AssignDataSets(&dataSets_);
    e.Prepare(c.expression);
    e.ResetAggregates();
    // One step for each record. The evaluator does not move the data set itself; the caller does.
    for (orders_->First(); !orders_->Eof(); orders_->Next()) e.DoAggregate();
    // The loop leaves the data set at its end. Going back gives the parts outside an aggregate a
    // definite record, Anna, for whom Aktiv is true.
    orders_->First();
    EXPECT_EQ(ValueToText(e.Value()), c.text);
  }
}

TEST_F(OrdersFixture, FieldsAreFetchedAgainAfterTheDataSetReopens) {
  TBREvaluator e;
  e.AssignDataSets(&dataSets_);
  // Prepared once, for both openings of the table.
  e.Prepare("[Amount] + Qty");
  orders_->First();
  // Anna: 10.5 + 3 = 13.5.
  EXPECT_EQ(ValueToText(e.Value()), "13,5");
  // Default fields are made anew at each open; the old ones are gone.
  orders_->Close();
  orders_->Open();
  // Opening stands on the first record, so this moves to Bernd: 20.25 - 7 = 13.25. The result
  // differs from the first, so a value kept from before the reopening would be noticed.
  orders_->Next();
  EXPECT_EQ(ValueToText(e.Value()), "13,25");
}

TEST(ExpressionTest, DataSetListOwnership) {
  TBREvaluator e;
  EXPECT_FALSE(e.HasDataSets());
  // Asking for the list creates an empty one of the evaluator's own, and the next call returns the
  // same one.
  TBRDataSetList& own = e.DataSetList();
  EXPECT_TRUE(own.empty());
  EXPECT_EQ(&e.DataSetList(), &own);
  TBRDataSetList mine;
  // The caller's list takes the place of the evaluator's own, by address and not as a copy. The
  // reference own is not used after this.
  e.AssignDataSets(&mine);
  EXPECT_EQ(&e.DataSetList(), &mine);
  // With an empty list a bare name still falls through to the variables.
  TBREvValue v;
  e.EvaluateOnce("AppStartTime", v);
  EXPECT_EQ(ValueToText(v), "15:30:45");
}

namespace {
// Collects the defined properties of an object, in order.
class CapturingFiler : public TFiler {
public:
  explicit CapturingFiler(TStream& s) : TFiler(s) {}
  void DefineProperty(std::string_view name, TReaderProc read, TWriterProc write, bool hasData) override {
    names.emplace_back(name);
    reads.push_back(std::move(read));
    writes.push_back(std::move(write));
    has.push_back(hasData);
  }
  // Binary properties are left out; the comparison of the names below would show if Strings or
  // DATA were defined that way.
  void DefineBinaryProperty(std::string_view, TStreamProc, TStreamProc, bool) override {}
  std::vector<std::string> names;
  std::vector<TReaderProc> reads;
  std::vector<TWriterProc> writes;
  std::vector<bool> has;
};
}  // namespace

TEST(EnvironmentTest, StoresNamesAndDataAndReadsThemBack) {
  TBREvEnvironment source;
  source.AddFunction("Net", "[Amount] * 2");
  source.AddFunction("Title", "'Umsatz'");
  TMemoryStream stream;
  CapturingFiler out(stream);
  source.DefineProperties(out);
  // The order matters: the procedures write one after another into a single stream without names,
  // so reading has to follow the same order.
  ASSERT_EQ(out.names, (std::vector<std::string>{"Strings", "DATA"}));
  EXPECT_TRUE(out.has[1]);  // always written
  {
    // The writer's life ends with this block, before the stream is rewound, so nothing it might
    // still hold back is missing when reading starts.
    TWriter writer(stream);
    for (auto& write : out.writes) write(writer);
  }
  stream.SetPosition(0);

  TBREvEnvironment target;
  target.AddFunction("Old", "1");  // reading the names empties the environment first
  CapturingFiler in(stream);
  target.DefineProperties(in);
  {
    TReader reader(stream);
    // Runs in the order of definition: first the names, which create the entries, then the data
    // with their expressions.
    for (auto& read : in.reads) read(reader);
  }
  // Two entries and not three: Old was removed when the names were read.
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(target.Strings(0), "NET");
  EXPECT_EQ(target.Entry("NET")->Expression, "[Amount] * 2");
  EXPECT_EQ(target.Entry("Title")->Expression, "'Umsatz'");
  EXPECT_EQ(target.Entry("OLD"), nullptr);
  target.PrepareAll();
  TBREvaluator e;
  e.SetEnvironment(&target);
  TBREvValue v;
  // The entry read back is evaluated as well, which shows that its expression arrived in a form
  // that can be prepared.
  e.EvaluateOnce("Title", v);
  EXPECT_EQ(ValueToText(v), "Umsatz");
  target.UnprepareAll();
}
