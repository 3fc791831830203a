// The data-set framework's messages are engine text (Windows-1252), so
// that what a message box shows after the conversion at the screen is the
// German text as written.
#include <QString>
#include <functional>

#include "platform/text.h"
#include "test_support.h"

using namespace datatest;

namespace {

// Triggers one error after another on a single data set and compares each message, converted from
// Windows-1252 to a QString, with a UTF-8 literal. The table rows run from top to bottom and build
// on one another: the first needs the data set still closed, the second opens it, and the first
// conversion row puts it into edit state for the field writes after it.
class DataErrorTexts : public DataSetFixture {};

TEST_F(DataErrorTexts, ShowTheirUmlauts) {
  AddPersistentFields(ds.get());
  ds->SetName("People");
  struct Case {
    const char* name;
    std::function<void()> step;
    const char* shown;  // UTF-8: what the user reads
  };
  const Case cases[] = {
      {"closed data set", [&] { ds->Next(); }, "People: Operation bei geschlossener Datenmenge nicht ausführbar"},
      {"write in browse",
       [&] {
         ds->Open();
         ds->FieldByName("Name")->SetAsString("X");
       },
       "People: Datenmenge weder im Editier- noch im Einfügemodus"},
      {"structure while open", [&] { ds->FieldByName("Name")->SetSize(3); },
       "People: Aktion kann bei geöffneter Datenmenge nicht durchgeführt werden"},
      {"integer text",
       [&] {
         // The edit state outlasts this row; without it the writes further down would stop at the
         // browse-state message instead of their own.
         ds->Edit();
         // Field text is Windows-1252, so the umlaut goes in as the single byte F6 and must come
         // out as the two-byte UTF-8 letter below.
         ds->FieldByName("ID")->SetAsString("zw\xF6lf");
       },
       "People: 'zwölf' ist kein gültiger Integerwert für Feld 'ID'"},
      {"float text", [&] { ds->FieldByName("Amount")->SetAsString("viel"); },
       "People: 'viel' ist kein gültiger Gleitkommawert für Feld 'Amount'"},
      {"boolean text", [&] { ds->FieldByName("Active")->SetAsString("vielleicht"); },
       "People: 'vielleicht' ist kein gültiger boolescher Wert für Feld 'Active'"},
      {"read-only field",
       [&] {
         ds->FieldByName("Name")->SetReadOnly(true);
         ds->FieldByName("Name")->SetAsString("X");
       },
       "People: Feld 'Name' kann nicht verändert werden"},
      {"field index", [&] { ds->Fields()[42]; }, "People: Feldindex außerhalb des gültigen Bereichs"},
  };
  for (const Case& c : cases) {
    const std::string message = DbError([&] { c.step(); });
    EXPECT_EQ(text::Cp1252ToQString(message), QString::fromUtf8(c.shown)) << c.name;
  }
}

}  // namespace
