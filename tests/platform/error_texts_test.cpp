// The platform's error messages are engine text: Windows-1252 bytes, so that
// the conversion at the screen shows their umlauts as written. A path in a
// message comes from the system in UTF-8 and is converted on the way in.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/registry.h"
#include "platform/variant.h"
#include "temp_dir.h"

using namespace platform;

namespace {

// Runs step and returns the text it raised. A step that raises nothing yields a marker that
// matches no expected message, so its row fails in the comparison. Only the platform's Exception
// is caught; any other kind escapes to the test framework and fails the test.
std::string MessageOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

class PlatformErrorTexts : public TempDirTest {};

// Each row pairs an action with the exact bytes of its message. The folder, the file and the
// registry setting are prepared first, because the steps run only in the loop at the end.
TEST_F(PlatformErrorTexts, AreWindows1252WithTheirPathsConverted) {
  // "Büro" and "Łódź" as the system spells them: UTF-8.
  const std::string office = Path("B\xC3\xBCro");
  // Never created, so opening a file in it fails as not found. In the message C5 81 becomes "?",
  // C3 B3 becomes F3 and C5 BA becomes "?". The literal is split before "d" because a hex escape
  // would otherwise take that letter as another digit.
  const std::string city = Path("\xC5\x81\xC3\xB3" "d\xC5\xBA");
  // The folder must exist: one row opens it as a file and expects the folder message, not the one
  // for a missing file.
  ASSERT_TRUE(ForceDirectories(office));
  // The same folder as messages show it, with the UTF-8 pair C3 BC turned into the single byte FC.
  const std::string officeShown = dir_ + "/B\xFCro";
  WriteFile("B\xC3\xBCro/Gr\xC3\xBC\xC3\x9F" "e.txt", "x");
  // Keeps the registry rows inside the temporary folder, and the variable is restored when the
  // test ends.
  ScopedEnv registry("TELVANTO_REGISTRY_DIR", dir_.c_str());
  struct Case {
    const char* name;
    std::function<void()> step;
    std::string expected;
  };
  // The lambdas capture the paths above by reference, which holds because they are called before
  // this function returns.
  const Case cases[] = {
      {"open a missing file", [&] { TFileHandle(office + "/fehlt.txt", FileMode::ReadOnly); },
       "Datei " + officeShown + "/fehlt.txt kann nicht ge\xF6" "ffnet werden. "
       "Das System kann die angegebene Datei nicht finden."},
      {"create in a missing folder", [&] { TFileHandle(office + "/neu/a.txt", FileMode::Create); },
       "Datei " + officeShown + "/neu/a.txt kann nicht erstellt werden. "
       "Das System kann die angegebene Datei nicht finden."},
      {"a folder opened as a file", [&] { TFileHandle(office, FileMode::ReadOnly); },
       "Datei " + officeShown + " kann nicht ge\xF6" "ffnet werden. Das ist ein Ordner, keine Datei."},
      {"a file held by a writer",
       [&] {
         // The writer must be a named object so that it stays open during the second attempt. That
         // attempt uses Create, yet the expected text speaks of opening, since the refusal is
         // about sharing and not about creating.
         TFileHandle writer(office + "/Gr\xC3\xBC\xC3\x9F" "e.txt", FileMode::ReadWrite);
         TFileHandle(office + "/Gr\xC3\xBC\xC3\x9F" "e.txt", FileMode::Create);
       },
       "Datei " + officeShown + "/Gr\xFC\xDF" "e.txt kann nicht ge\xF6" "ffnet werden. "
       "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet wird."},
      {"a save into a missing folder", [&] { AtomicSave(office + "/neu/a.txt", "x"); },
       "Datei " + officeShown + "/neu/a.txt kann nicht erstellt werden. "
       "Das System kann die angegebene Datei nicht finden."},
      {"a seek before the start",
       [&] {
         // The file exists and opens normally, so the error comes from the seek alone.
         TFileHandle f(office + "/Gr\xC3\xBC\xC3\x9F" "e.txt", FileMode::ReadOnly);
         f.Seek(-1, SEEK_SET);
       },
       "Ung\xFCltige Stream-Position in " + officeShown + "/Gr\xFC\xDF" "e.txt"},
      // A character cp1252 lacks becomes "?" in the message; the rest stays.
      {"a name beyond cp1252", [&] { TFileHandle(city + "/a.txt", FileMode::ReadOnly); },
       "Datei " + dir_ + "/?\xF3" "d?/a.txt kann nicht ge\xF6" "ffnet werden. "
       "Das System kann die angegebene Datei nicht finden."},
      {"a full disk's reason", [] { throw EFCreateError(SystemErrorReason(ENOSPC)); },
       "Auf dem Datentr\xE4ger ist nicht gen\xFCgend Speicherplatz vorhanden."},
      {"date-time value",
       [] {
         int y, m, d;
         DecodeDate(std::numeric_limits<double>::infinity(), y, m, d);
       },
       "Ung\xFCltiger Datums-/Zeitwert"},
      {"date encoding", [] { (void)EncodeDate(2024, 2, 30); }, "Ung\xFCltiges Argument f\xFCr Datumskodierung"},
      {"time encoding", [] { (void)EncodeTime(25, 0, 0, 0); }, "Ung\xFCltiges Argument f\xFCr Zeitkodierung"},
      {"integer text", [] { (void)StrToInt("zw\xF6lf"); }, "'zw\xF6lf' ist kein g\xFCltiger Integerwert"},
      {"float text", [] { (void)StrToFloat("x"); }, "'x' ist kein g\xFCltiger Gleitkommawert"},
      {"date text", [] { (void)StrToDate("31.02.2024"); }, "'31.02.2024' ist kein g\xFCltiges Datum"},
      {"time text", [] { (void)StrToTime("25:00"); }, "'25:00' ist keine g\xFCltige Zeit"},
      {"date-time text", [] { (void)StrToDateTime("gestern"); }, "'gestern' ist kein g\xFCltiges Datum und Zeit"},
      {"format", [] { (void)FormatMessage("%q", {"a"}); },
       "Format '%q' ung\xFCltig oder nicht kompatibel mit Argument"},
      {"registry write without a key",
       [] {
         // No key is opened here, and that is what makes the write fail.
         TRegistry reg;
         reg.WriteString("Gr\xF6\xDF" "e", "1");
       },
       "Fehler beim Setzen der Daten f\xFCr 'Gr\xF6\xDF" "e'"},
      {"registry integer of a text",
       [] {
         TRegistry reg;
         // A failed ASSERT leaves only this lambda, so the row would then also report "(no
         // error)".
         ASSERT_TRUE(reg.OpenKey("\\Software\\Test", true));
         // Stores text that is no number, so that reading the same name as an integer meets the
         // wrong type.
         reg.WriteString("Gr\xF6\xDF" "e", "gro\xDF");
         (void)reg.ReadInteger("Gr\xF6\xDF" "e");
       },
       "Ung\xFCltiger Datentyp f\xFCr 'Gr\xF6\xDF" "e'"},
      {"variant cast", [] { (void)Variant::FromArray({}).AsInteger(); }, "Ung\xFCltige Variant-Typumwandlung"},
      {"variant range", [] { (void)Variant(1e300).AsInt64(); }, "Fehler bei Bereichs\xFC" "berpr\xFC" "fung"},
      {"variant boolean", [] { (void)Variant("vielleicht").AsBoolean(); },
       "'vielleicht' ist kein g\xFCltiger Boolescher Wert"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the name tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.step), c.expected) << c.name;
}

}  // namespace
