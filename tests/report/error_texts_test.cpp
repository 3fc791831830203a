// The report engine's own error messages are engine text (Windows-1252), so
// that the conversion at the screen shows their umlauts as written.
#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/text.h"
#include "platform/component/typinfo.h"
#include "report/band_rep.h"
#include "report/br_graphic_controls.h"
#include "report/br_compress.h"
#include "report/br_stream.h"
#include "report/br_unit_values.h"
#include "report/page_list.h"
#include "platform/files.h"
#include "report_environment.h"
#include "tests/platform/component/text_form.h"

namespace {

// What a message box shows of the error the step raises.
QString ShownMessage(const std::function<void()>& step) {
  // Only the platform's Exception is turned into text. An exception of another type leaves this
  // function and fails the test.
  try {
    step();
  } catch (const Exception& e) {
    return QString::fromStdString(e.Text().Utf8());
  }
  // A step that raises nothing yields this marker. None of the expected texts is an ending of it,
  // so a missing error fails the comparison.
  return QStringLiteral("(no error)");
}

// The body stands inside the report object and needs a newline after its last line, because the
// closing "end" is appended directly.
void Load(const std::string& body) { componenttest::FromTextForm("object BandRep1: TBandRep\n" + body + "end\n"); }

TEST(ReportErrorTexts, ShowTheirUmlauts) {
  RegisterReportClasses();
  struct Case {
    const char* name;
    // Held as a function so that building the table raises nothing; the loop below runs each step
    // inside ShownMessage.
    std::function<void()> step;
    const char* shown;  // UTF-8: what the user reads
  };
  const Case cases[] = {
      {"paper number of an earlier file",
       [] { Load("  PageLayout = (\n    99\n    0\n    1\n    0\n    0\n    0\n    0\n    0\n    0\n    0)\n"); },
       "Ungültiger Eigenschaftswert"},
      {"alignment by number", [] { Load("  object L: TBRLabel\n    Alignment = 7\n  end\n"); },
       "Ungültiger Eigenschaftswert: 7"},
      {"system data by number", [] { Load("  object S: TBRSysData\n    Data = 42\n  end\n"); },
       "Ungültiger Eigenschaftswert: 42"},
      {"picture alignment by number",
       [] {
         auto image = component::MakeOwned<TBRDBImage>();
         // Set by property name, without the text form the cases above go through. The refused
         // number, 9, comes back in the message.
         SetOrdProp(image.get(), "Align", 9);
       },
       "Ungültiger Eigenschaftswert: 9"},
      {"too many measures",
       [] { TBRUnitValues(TBRUnitValues::kMaxValues + 1, [](std::span<double>) {}, [](std::span<const double>) {}); },
       "Zu viele Maße: 5"},
      {"too few measures",
       [] {
         // Three measures are declared and two are given. The message names the number given, 2.
         TBRUnitValues values(3, [](std::span<double>) {}, [](std::span<const double>) {});
         const std::vector<double> two{1, 2};
         values.Set(two);
       },
       "Zu wenige Maße: 2"},
      {"stored pages read past their end",
       [] {
         char head[4];
         // Nothing has been written to the new stream, so even four bytes are more than it can
         // deliver.
         TBRStream::ConstructInMemory(1000)->ReadBuffer(head, sizeof head);
       },
       "Stream-Lesefehler: die Daten enden vorzeitig"},
      {"packed page data ending early",
       [] {
         std::uint8_t byte = 0;
         // The byte source returns false at its first call, so Expand has no input at all.
         TBRCompress([](std::uint8_t&) { return false; }).Expand(byte);
       },
       "Die gepackten Seitendaten enden vorzeitig"},
      // A stored-page file's path (UTF-8 from the system) in the message.
      {"missing page file",
       [] { TBRPageList().LoadFromFile(reporttest::TempDir() + "/B\xC3\xBCro/fehlt.BRP"); },
       "/Büro/fehlt.BRP kann nicht geöffnet werden. Das System kann die angegebene Datei nicht finden."},
      {"damaged page file",
       [] {
         // The literal is split before "e" because a hex escape takes every hex digit that
         // follows: \x9Fe would be read as one number.
         const std::string file = reporttest::TempDir() + "/Gr\xC3\xBC\xC3\x9F" "e.BRP";
         // The length is given because the second byte is zero and would otherwise end the string.
         // Two bytes and the nine of "shortfile" make 11.
         platform::AtomicSave(file, std::string("\x03\x00shortfile", 11));
         TBRPageList().LoadFromFile(file);
       },
       "/Grüße.BRP“ ist beschädigt: sie ist kürzer als ihr Kopf. Öffnen Sie eine unbeschädigte Kopie der Datei, "
       "oder erstellen Sie den Report neu und speichern Sie ihn noch einmal."},
      // A page inside a whole file that is no page image, in a file named
      // beyond the stored code page: named as the system has it.
      {"damaged page in a page file",
       [] {
         const std::string file = reporttest::TempDir() + "/\xC5\x81\xC3\xB3" "d\xC5\xBA kaputt.BRP";
         // The file is built as a head of 120 bytes, two integers, 80 bytes of page data and one
         // closing integer.
         std::string bytes(120, '\0');
         bytes[0] = 3;
         bytes[2] = 40;
         bytes[5] = 1;  // one page, not coded
         const std::string data(80, 'x');
         // Appends the four bytes of the integer in the machine's own byte order.
         const auto i32 = [&bytes](std::int32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
         i32(1);
         // 120 + 8 + 80 + 4 = 212, the position just after this page and here also the size of the
         // file.
         i32(static_cast<std::int32_t>(120 + 8 + data.size() + 4));
         bytes += data;
         // The closing integer is the position where the page's block begins, right after the
         // head.
         i32(120);
         platform::AtomicSave(file, bytes);
         TBRPageList pages;
         pages.LoadFromFile(file);
         pages.GetPage(1);
       },
       "/Łódź kaputt.BRP“ ist beschädigt: Seite 1: Die Seitendaten sind kein Seitenbild. Öffnen Sie eine "
       "unbeschädigte Kopie der Datei, oder erstellen Sie den Report neu und speichern Sie ihn noch einmal."},
  };
  for (const Case& c : cases) {
    const QString shown = ShownMessage(c.step);
    // Only the end is compared, because the messages about files contain the temporary directory's
    // path before the part given here.
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8(c.shown))) << c.name << ": " << shown.toStdString();
  }
}

}  // namespace
