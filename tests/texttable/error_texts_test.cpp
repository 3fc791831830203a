// The text tables' messages are engine text: Windows-1252 bytes, so that
// the conversion at the screen shows them as written, and a path (which
// the system gives in UTF-8) appears converted.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/data/field.h"
#include "platform/exception.h"
#include "private_session_bus.h"
#include "texttable/file_data.h"
#include "texttable/scrambler.h"
#include "texttable/txt_dataset.h"

namespace {

// Gives the message's bytes unchanged. A step that does not throw answers "(no error)", which
// matches no expected text, so its case fails. Only Exception is caught; another type leaves the
// function and fails the test as a whole.
std::string MessageOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(TextTableErrorTexts, AreWindows1252) {
  const std::string dir = testsupport::MakeTempDir("tv-txt-errors-") + "/";
  // "Büro" as the system names it, and as the messages do.
  const std::string folder = dir + "B\xC3\xBCro/";
  // Only folder is used to reach the files; shown is what the messages are compared with, the two
  // bytes C3 BC having become the single byte FC.
  const std::string shown = dir + "B\xFCro/";
  std::filesystem::create_directories(folder);
  // The empty date is accepted, so this table opens and can serve the cases below.
  std::ofstream(folder + "Liste.tlk", std::ios::binary) << "Name:C:20::\r\nZeit:D:0::\r\n~\r\nAnna,,\r\n";
  std::ofstream(folder + "Kaputt.tlk", std::ios::binary) << "Name:C:20::\r\nZeit:D:0::\r\n~\r\nAnna,heute,\r\n";
  TtxtDataset list(nullptr);
  list.SetDatabaseName(folder);
  list.SetTableName("Liste.tlk");
  // The table stays open and is never put into edit mode, which the case that sets a field relies
  // on.
  list.Open();
  TDynamicByteArray out;

  struct Case {
    const char* what;
    std::function<void()> step;
    std::string expected;
  };
  // The steps capture by reference and run only in the loop below, so folder, list and out have to
  // live until then. In the last two cases the alphabets have 17 letters: one repeats A at its
  // end, in the other Q has the value 16, and "QQ" in base 17 is 16 * 17 + 16 = 288, more than the
  // 255 a byte holds.
  const Case cases[] = {
      {"missing table",
       [&] {
         TtxtDataset t(nullptr);
         t.SetDatabaseName(folder);
         t.SetTableName("Fehlt.tlk");
         t.Open();
       },
       "Cannot Open " + shown + "Fehlt.tlk"},
      {"record that cannot be read",
       [&] {
         TtxtDataset t(nullptr);
         t.SetDatabaseName(folder);
         t.SetTableName("Kaputt.tlk");
         t.Open();
       },
       shown + "Kaputt.tlk: Zeile 4, Feld 'Zeit': 'heute' ist kein g\xFCltiges Datum und Zeit"},
      {"field set while browsing", [&] { list.FieldByName("Name")->SetAsString("Bernd"); },
       "Datenmenge weder im Editier- noch im Einf\xFCgemodus"},
      {"date value", [] { TxxDateTimeField().SetAsText("morgen"); },
       "'morgen' ist kein g\xFCltiges Datum und Zeit"},
      {"empty key", [] { ScrambleBytes("", TDynamicByteArray{1}); }, "Der Schl\xFCssel ist leer"},
      {"scrambled value cut short", [&] { UnscrambleBytes("k", TDynamicByteArray(10), out); },
       "Verschl\xFCsselter Wert ist besch\xE4" "digt (Pr\xFC" "fsumme)"},
      {"alphabet with a letter twice", [] { BytesToRadixText(TDynamicByteArray{1}, "ABCDEFGHIJKLMNOPA"); },
       "Das Alphabet enth\xE4lt ein Zeichen doppelt"},
      {"pair beyond a byte", [] { RadixTextToBytes("QQ", "ABCDEFGHIJKLMNOPQ"); },
       "Ung\xFCltiger Text: Zeichenpaar au\xDF" "erhalb eines Bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // EXPECT rather than ASSERT: after a mismatch the remaining cases still run, and so does the
    // removal of the folder.
    EXPECT_EQ(MessageOf(c.step), c.expected);
  }
  list.Close();
  testsupport::RemoveTree(dir);
}

}  // namespace
