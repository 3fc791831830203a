// The designer's 84 report functions, each run through the evaluator: kind,
// value and message per row, over a running design report, text tables in
// a data module, an ini file, the registry stand-in and a set clock; and
// their registration (order, signatures, descriptions, vendor).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "designer/functions/report_functions.h"
#include "platform/component/control.h"
#include "platform/data/field.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "report/core_functions.h"
#include "report/evaluator.h"
#include "tests/designer/functions/function_rows.h"
#include "tests/designer/support/designer_environment.h"
#include "texttable/txt_dataset.h"

namespace {

using designertest::Evaluate;
void Check(const std::vector<designertest::FunctionRow>& rows) { designertest::CheckRows(rows); }

// Text tables in a data module, an ini file, a registry folder of its own.
class ReportFunctions : public ::testing::Test {
protected:
  // Runs once before the first test, so the functions are registered and the registry folder is
  // named in the environment before a row is evaluated or a key opened.
  static void SetUpTestSuite() {
    RegisterDesignerFunctions();
    dir_ = designertest::TempDir() + "/functions/";
    std::filesystem::create_directories(dir_ + "registry");
    setenv("TELVANTO_REGISTRY_DIR", (dir_ + "registry").c_str(), 1);
  }

  // googletest builds a new fixture for each test, so edits and cursor moves do not carry over.
  // The table ends up open on its first record, Meier, with a three-line memo.
  ReportFunctions() {
    module_ = new TDataModule(nullptr);
    module_->SetName("Daten");
    // The unnamed stream closes at the end of this statement, so the file is complete before Open
    // reads it. Schulz has neither Notiz nor Betrag, which the null and empty checks rely on.
    std::ofstream(dir_ + "Kunden.tlk", std::ios::binary)
        << "Name:C:20::\r\nNotiz:C:0::\r\nBetrag:N:0::\r\n~\r\nMeier,,12.5\r\nSchulz,,\r\n";
    table_ = new TtxtDataset(module_);
    table_->SetName("Kunden");
    table_->SetDatabaseName(dir_);
    table_->SetTableName("Kunden.tlk");
    table_->Open();
    table_->Edit();
    table_->FieldByName("Notiz")->SetAsString("Zeile 1\r\nZeile 2\r\nZeile 3");
    table_->Post();
    table_->First();
  }
  // The module is freed first, and the table with it, so the file is no longer in use when it is
  // deleted.
  ~ReportFunctions() override {
    module_->Free();
    std::filesystem::remove(dir_ + "Kunden.tlk");
  }

  static std::string dir_;
  TDataModule* module_;
  TtxtDataset* table_;
};
std::string ReportFunctions::dir_;

// A day that the target month lacks runs over into the next one: 31.01.2004 plus one month is 31
// February, and as that February has 29 days the result is 02.03.2004. Clock times wrap at
// midnight: 12:00 less 750 minutes, or 12.5 hours, is 23:30. Malformed dates, a fractional day
// count and a result after year 9999 are errors.
TEST_F(ReportFunctions, DatesAndTimes) {
  // DATEDIFF counts from the first date to the second, so noon to the next midnight is 0,5.
  // Weekdays start with Sunday as 1. A week belongs to the year of its Thursday, as in ISO 8601:
  // Friday 01.01.2010 still lies in week 53 of 2009, while Wednesday 31.12.2008 is already in week
  // 1 of 2009.
  Check({
      {"PRINTDATE", evkString, "14.03.2026"},
      {"PRINTDATE(1)", evkError, ""},
      {"DATEDIFF('01.01.2000','11.01.2000')", evkFloat, "10"},
      {"DATEDIFF('01.01.2000 12:00','02.01.2000')", evkFloat, "0,5"},
      {"DATEDIFF('32.01.2000','11.01.2000')", evkError, ""},
      {"DATEDIFF('01.01.2000')", evkError, ""},
      {"REFORMATDATE('31.01.2004','yyyy-mm-dd')", evkString, "2004-01-31"},
      {"REFORMATDATE('31.01.2004 13:45','dddd, hh:nn')", evkString, "Samstag, 13:45"},
      {"REFORMATDATE('','yyyy')", evkError, ""},
      {"CALCDATE('31.01.2004',0,1,0)", evkString, "02.03.2004"},
      {"CALCDATE('15.01.2000',0,-12,0)", evkString, "15.01.1999"},
      {"CALCDATE('15.03.2000',-15,0,0)", evkString, "29.02.2000"},
      {"CALCDATE('15.03.2000',0,-3,1)", evkString, "15.12.2000"},
      // Past 6 June 2079, where a 16-bit day count would wrap.
      {"CALCDATE('01.06.2079',10,0,0)", evkString, "11.06.2079"},
      {"CALCDATE('01.01.2000',0,0,100)", evkString, "01.01.2100"},
      {"CALCDATE('01.01.2000',1.5,0,0)", evkError, ""},
      {"CALCDATE('01.01.9999',0,0,1)", evkError, ""},
      {"CALCTIME('10:59:30',0,0,30)", evkString, "11:00:00"},
      {"CALCTIME('23:30:00',1,0,0)", evkString, "00:30:00"},
      {"CALCTIME('00:00:10',0,0,-20)", evkString, "23:59:50"},
      {"CALCTIME('12:00:00',0,-750,0)", evkString, "23:30:00"},
      {"CALCTIME('25:00:00',0,0,0)", evkError, ""},
      {"EXTRACTDAY('31.01.2004')", evkInteger, "31"},
      {"EXTRACTMONTH('31.01.2004')", evkInteger, "1"},
      {"EXTRACTYEAR('31.01.2004')", evkInteger, "2004"},
      {"EXTRACTYEAR(2004)", evkError, ""},
      {"DAYOFWEEK('02.01.2000')", evkInteger, "1"},
      {"DAYOFWEEK('08.01.2000')", evkInteger, "7"},
      {"WEEKOFYEAR('01.01.2010')", evkInteger, "53"},
      {"WEEKOFYEAR('04.01.2010')", evkInteger, "1"},
      {"WEEKOFYEAR('31.12.2008')", evkInteger, "1"},
      {"WEEKOFYEAR('28.12.2020')", evkInteger, "53"},
      {"DAYSTRING(1)", evkString, "Sonntag"},
      {"DAYSTRING(7)", evkString, "Samstag"},
      {"DAYSTRING(8)", evkError, ""},
      {"MONTHSTRING(3)", evkString, "M\xE4rz"},
      {"MONTHSTRING(0)", evkError, ""},
  });
}

// With a gap of 126, 'abc' becomes 3 + 2 * 126 = 255 characters and just fits; 'abcd' would need 4
// + 3 * 126 = 382 and is cut after the c. CHR wraps at 256, so 321 - 256 = 65 gives A. PADLEFTZERO
// pads the number's text, which puts the zeros before the sign. The smallest 32-bit integer has no
// positive counterpart, so ABS returns it unchanged.
TEST_F(ReportFunctions, TextsAndNumbers) {
  const std::string padded(255, ' ');
  // STRTOINT wants a text, so the number 5 is an error. INSERTSTR fills a single %s, and %% gives
  // a percent sign; another letter, a second %s or a lone % at the end is an error.
  Check({
      {"CURRENCY", evkString, "\x80"},
      {"CURRENCY(1)", evkString, "\x80"},
      {"STRTOINT('42')", evkInteger, "42"},
      {"STRTOINT('1.5')", evkError, ""},
      {"STRTOINT(5)", evkError, ""},
      {"STRTONUM('1,5')", evkFloat, "1,5"},
      {"STRTONUM('')", evkFloat, "0"},
      {"STRTONUM('x')", evkError, ""},
      {"TRIM('  a b  ')", evkString, "a b"},
      {"STRLEN('abc')", evkInteger, "3"},
      {"STRLEN('')", evkInteger, "0"},
      {"STRETCHSTR('ab',1)", evkString, "a b"},
      {"STRETCHSTR('ab',0)", evkString, "ab"},
      {"STRETCHSTR('abc ',2)", evkString, "a  b  c"},
      {"STRETCHSTR('ab',-3)", evkString, "ab"},
      // The stretched text is trimmed first and only then cut to a value's
      // 255 characters, so a cut that ends in blanks keeps them.
      {"STRETCHSTR('ab',300)", evkString, "a" + std::string(254, ' ')},
      {"STRETCHSTR('ab',2000000000)", evkString, "a" + std::string(254, ' ')},
      {"STRETCHSTR('abc',126)", evkString, "a" + std::string(126, ' ') + "b" + std::string(126, ' ') + "c"},
      {"STRETCHSTR('abcd',126)", evkString, "a" + std::string(126, ' ') + "b" + std::string(126, ' ') + "c"},
      {"STRETCHSTR('ab','x')", evkError, ""},
      {"CHR(65)", evkString, "A"},
      {"CHR(321)", evkString, "A"},
      {"CHR('A')", evkError, ""},
      {"PADLEFT('abc',5)", evkString, "  abc"},
      {"PADLEFT('abc',2)", evkString, "abc"},
      {"PADRIGHT('ab',4)", evkString, "ab  "},
      {"PADLEFTZERO(-5,4)", evkString, "00-5"},
      {"PADLEFTZERO('7',3)", evkString, "007"},
      {"PADLEFT(7,3)", evkError, ""},
      {"PADRIGHT('',2147483647)", evkString, padded},
      {"INSERTSTR('Hello %s!','World')", evkString, "Hello World!"},
      {"INSERTSTR('100%% %s','x')", evkString, "100% x"},
      {"INSERTSTR('%d','x')", evkError, ""},
      {"INSERTSTR('%s und %s','x')", evkError, ""},
      {"INSERTSTR('50%','x')", evkError, ""},
      {"ABS(-2)", evkInteger, "2"},
      {"ABS(-2.5)", evkFloat, "2,5"},
      {"ABS(-2147483647-1)", evkInteger, "-2147483648"},
      {"ABS('x')", evkError, ""},
  });
}

// Data sets are found by component name, ignoring case, and read at their current record, here
// Meier. Memo lines count from 1; a number outside the memo, such as 0 or 4 of 3, yields an empty
// text, not an error. FIELDLEN's 20 comes from the definition Name:C:20, not from the stored
// value.
TEST_F(ReportFunctions, DataSetsOfTheReport) {
  Check({
      {"QUERYPARAM('Q','P')", evkError, "(Error in expression)"},
      {"RECORDCOUNT('Kunden')", evkInteger, "2"},
      {"RECORDCOUNT('kunden')", evkInteger, "2"},
      {"RECORDCOUNT('Keine')", evkError, ""},
      {"RECORDCOUNT('Daten')", evkError, ""},  // a module is no data set
      {"ISNULL('Kunden','Betrag')", evkBoolean, "False"},
      {"ISNULL('Kunden','Fehlt')", evkError, ""},
      {"ISEMPTY('Kunden','Name')", evkBoolean, "False"},
      {"FIELDLEN('Kunden','Name')", evkInteger, "20"},
      {"MEMOLINE('Kunden','Notiz',2)", evkString, "Zeile 2"},
      {"MEMOLINE('Kunden','Notiz',0)", evkString, ""},
      {"MEMOLINE('Kunden','Notiz',4)", evkString, ""},
      {"MEMOLINE('Kunden','Notiz','1')", evkError, ""},
      {"EOF('Kunden')", evkBoolean, "False"},
  });
  table_->Next();
  Check({
      {"ISNULL('Kunden','Betrag')", evkBoolean, "True"},
      {"ISEMPTY('Kunden','Notiz')", evkBoolean, "True"},
  });
  table_->Next();
  Check({{"EOF('Kunden')", evkBoolean, "True"}});
}

// A missing ini entry, registry value or registry key reads as an empty text, whereas a registry
// value of the wrong type is an error. Ini section and entry names and the root key name ignore
// case.
TEST_F(ReportFunctions, IniFilesAndTheRegistry) {
  std::ofstream(dir_ + "Einstellung.ini", std::ios::binary) << "[Druck]\r\nKopien=3\r\n";
  {
    // Both registry objects live in this block only, so they are gone before the rows read the
    // values back.
    platform::TRegistry registry(platform::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey("Software\\Firma", true));
    registry.WriteString("Pfad", "C:\\Daten");
    registry.WriteInteger("Zahl", 5);
    // The last two rows reach this value without naming a root key: their first and second
    // arguments are joined into one path, with the backslash at the start of the second or the end
    // of the first.
    platform::TRegistry user(platform::HKEY_CURRENT_USER);
    ASSERT_TRUE(user.OpenKey("Software\\Firma\\Liste", true));
    user.WriteString("Name", "Benutzer");
  }
  const std::string ini = dir_ + "Einstellung.ini";
  Check({
      {"READINI('" + ini + "','Druck','Kopien')", evkString, "3"},
      {"READINI('" + ini + "','druck','KOPIEN')", evkString, "3"},
      {"READINI('" + ini + "','Druck','Fehlt')", evkString, ""},
      {"READREGISTRY('HKEY_LOCAL_MACHINE','Software\\Firma','Pfad')", evkString, "C:\\Daten"},
      {"READREGISTRY('hkey_local_machine','Software\\Firma','Pfad')", evkString, "C:\\Daten"},
      {"READREGISTRY('HKEY_LOCAL_MACHINE','Software\\Firma','Fehlt')", evkString, ""},
      {"READREGISTRY('HKEY_LOCAL_MACHINE','Software\\Keine','Pfad')", evkString, ""},
      {"READREGISTRY('HKEY_LOCAL_MACHINE','Software\\Firma','Zahl')", evkError, ""},
      // Not a root key name: a path below HKEY_CURRENT_USER.
      {"READREGISTRY('Software\\Firma','\\Liste','Name')", evkString, "Benutzer"},
      {"READREGISTRY('Software\\Firma\\','Liste','Name')", evkString, "Benutzer"},
  });
  // A relative name is taken against the current folder.
  const std::filesystem::path before = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is changed just for this one evaluation
  // and put back before the result is compared.
  std::filesystem::current_path(dir_);
  const TBREvValue relative = Evaluate("READINI('Einstellung.ini','Druck','Kopien')");
  std::filesystem::current_path(before);
  EXPECT_EQ(ValueToText(relative), "3");
}

// The library also holds the core functions, so the designer's entries are picked out by vendor.
// That keeps their library order, which is then compared with the order list position by position.
TEST_F(ReportFunctions, AreRegisteredInOrderWithTheirSignatures) {
  TBRFunctionLibrary& library = ReportFunctionLibrary();
  RegisterDesignerFunctions();  // a second call registers nothing more
  std::vector<const TBRLibraryEntry*> ours;
  for (int i = 0; i < library.Count(); ++i)
    if (library.GetEntry(i)->Vendor == "Zorv") ours.push_back(library.GetEntry(i));
  ASSERT_EQ(ours.size(), 84u);
  const std::vector<std::string>& order = DesignerFunctionOrder();
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i]->Name, order[i]) << i;
  EXPECT_EQ(ours.front()->Name, "NEWPAGE");
  EXPECT_EQ(ours.back()->Name, "PIXELS");
  auto entry = [&](const char* name) { return library.GetEntry(library.IndexOf(name)); };
  // In these rows argTypes is a digit followed by one letter for each argument: CALCDATE's 1SNNN
  // takes a date text and three numbers, and CURRENCY, listed without arguments, has the digit
  // alone.
  struct Expect {
    const char* name;
    const char* argTypes;
    const char* description;
  };
  for (const Expect& e : std::vector<Expect>{
           {"VERTPRINTPOS", "7", "VERPRINTPOS|Returns current vertical printing position"},
           {"CURRENCY", "7", "CURRENCY|Returns Windows' default currency "},
           {"QUERYPARAM", "4SS",
            "QUERYPARAM(<Q>,<P>)|Gets parameter value from a query\rExample: QueryParam('CustQuery','MaxAmount')"},
           {"CALCDATE", "1SNNN", "CALCDATE( DT, D, M, Y )|Adds D days, M months and Y years to a given date DT"},
           {"GROUPPRINTED", "7S", "GROUPPRINTED(<band>)|Returns if group \"band\" has been printed"},
           {"SETFONTSTYLE", "7SBBBB",
            "SETFONTSTYLE(<Element>,<Bold>,<Italic>,<Underl>,<Strikeout>)|Sets an report element's font style "
            "according to boolean parameters <Bold> etc."},
           {"INSERTSTR", "7SS", "INSERTSTR(<Source>,<Insert>)|Insert string into Source at position %s"},
           {"BLACK", "8", "BLACK|Color constant for SETCOLOR and SETFONTCOLOR"},
           {"YELLOW", "8", "YELLOW|Color constant for SETCOLOR and SETFONTCOLOR"},
           {"RGBCOLOR", "7NNN",
            "RGBCOLOR(<RED>,<GREEN>,<BLUE>)|Converts RGB color values to a color for SETCOLOR and SETFONTCOLOR. "
            "Valid range for each color is 0..255."},
           {"READREGISTRY", "7SSS",
            "READREGISTRY(S1,S2,S3)|Reads entry S3 in section S2 from registry key S1\rExample: "
            "ReadRegistry('HKEY_USERS','Software\\Microsoft','Test')"},
           {"PIXELS", "7N", "PIXELS|Converts a given value in the current unit to its equivalent number of pixels"},
       }) {
    SCOPED_TRACE(e.name);
    const TBRLibraryEntry* found = entry(e.name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ArgTypes, e.argTypes);
    EXPECT_EQ(found->Description, e.description);
    EXPECT_EQ(found->Vendor, "Zorv");
  }
  // The core functions come first and keep their vendor.
  EXPECT_EQ(library.GetEntry(0)->Name, "IF");
  EXPECT_EQ(library.GetEntry(0)->Vendor, kCoreVendor);
}

// Changes the shared library, so within one process it has to run after the order test: it leaves
// PAGECOUNT as the last entry, where that test expects PIXELS. Names are matched without regard to
// case.
TEST_F(ReportFunctions, ReplacingKeepsTheEntryAndRemovingDropsIt) {
  TBRFunctionLibrary& library = ReportFunctionLibrary();
  const int index = library.IndexOf("PAGECOUNT");
  // Copied before the replacement, so the later comparison is against the old text.
  const std::string description = library.GetEntry(index)->Description;
  // The fixed 7 shows that the evaluator calls the new class and not the one registered before.
  struct TSeven : TBREvElementFunction {
    void Compute(TBREvValue& v) override { v.SetInteger(7); }
  };
  // For a name that is already there the class is exchanged, while position, description and
  // vendor stay as they were; the texts other and Other go unused.
  RegisterOrReplaceReportFunction(FunctionClassOf<TSeven>(), "pagecount", "other", "1", "Other");
  EXPECT_EQ(library.IndexOf("PAGECOUNT"), index);
  EXPECT_EQ(library.GetEntry(index)->Description, description);
  EXPECT_EQ(library.GetEntry(index)->Vendor, "Zorv");
  EXPECT_EQ(ValueToText(Evaluate("PAGECOUNT")), "7");
  const int count = library.Count();
  UnregisterReportFunction("PageCount");
  EXPECT_EQ(library.Count(), count - 1);
  EXPECT_EQ(library.IndexOf("PAGECOUNT"), -1);
  EXPECT_EQ(ValueToText(Evaluate("PAGECOUNT(1)")), "Unknown function : PAGECOUNT");
  UnregisterReportFunction("PAGECOUNT");  // nothing there: nothing happens
  EXPECT_EQ(library.Count(), count - 1);
  // A new name is appended with what it is given; the host puts PAGECOUNT back.
  RegisterOrReplaceReportFunction(FunctionClassOf<TBREvPageCountFunction>(), "PAGECOUNT",
                                  "PAGECOUNT|Returns the total number of pages", "7", "Zorv");
  EXPECT_EQ(library.IndexOf("PAGECOUNT"), library.Count() - 1);
}

}  // namespace
