// The layer's error messages are engine text: Windows-1252 bytes, so that
// the conversion at the screen shows them as written.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <string>

#include "platform/component/class_builder.h"
#include "platform/component/collection.h"
#include "platform/component/component.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "platform/component/graphics.h"
#include "platform/component/picture.h"
#include "platform/component/stream.h"
#include "platform/component/strings.h"
#include "platform/component/typinfo.h"
#include "test_model.h"

namespace {

// A step that finishes without throwing yields "(no error)", so a check that has gone missing
// shows up as a text mismatch. An exception not derived from Exception passes through and fails
// the whole test.
std::string MessageOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(ComponentErrorTexts, AreWindows1252) {
  testmodel::RegisterTestClasses();
  // The step is stored as a callable so that it throws inside MessageOf and not while the table is
  // being built.
  struct Case {
    const char* name;
    std::function<void()> step;
    std::string expected;
  };
  // Some literals are split after a hex escape because the escape swallows every hex digit that
  // follows: "\xFC" "berschreitet" would otherwise read on into "be". Before a letter such as l or
  // r no split is needed.
  const Case cases[] = {
      {"binary form without signature",
       [] {
         // The length is passed explicitly because the data holds NUL bytes, at which the plain
         // constructor would stop. Only the fourth byte differs from the signature TPF0.
         TMemoryStream s(std::string("TPFX\0\0\0\0", 8));
         component::ReadComponentFromStream(s, nullptr);
       },
       "Ung\xFCltiges Stream-Format"},
      {"resource header", [] {
         TMemoryStream s(std::string("\x01\x0A\x00", 3));
         ReadResHeader(s);
       },
       "Ung\xFCltiges Stream-Format"},
      {"hex digits of a binary value",
       [] { component::TextToBinary("object F: TTestForm\n  Blob = {0G}\nend\n"); },
       "Ung\xFCltiger Bin\xE4rwert in Zeile 2"},
      {"integer out of range",
       [] { component::TextToBinary("object F: TTestForm\n  Left = 99999999999999999999\nend\n"); },
       "Ung\xFCltige Zahl 99999999999999999999 in Zeile 2"},
      {"string list index",
       [] {
         // The number in the message is the index asked for, not the count: the list is empty and
         // the text still says 3.
         TStringList l;
         (void)l.Strings(3);
       },
       "Listenindex \xFC" "berschreitet das Maximum (3)"},
      {"component index",
       [] {
         auto c = component::MakeOwned<TComponent>();
         (void)c->Components(0);
       },
       "Listenindex \xFC" "berschreitet das Maximum (0)"},
      {"component name",
       [] {
         auto c = component::MakeOwned<TComponent>();
         // A leading digit makes the name invalid.
         c->SetName("1a");
       },
       "'1a' ist kein g\xFCltiger Komponentenname"},
      {"stream position",
       [] {
         TMemoryStream s;
         // Seeking to -1 from the beginning would put the position before the first byte.
         s.Seek(-1, soBeginning);
       },
       "Ung\xFCltige Stream-Position"},
      {"stream size",
       [] {
         TMemoryStream s;
         s.SetSize(-1);
       },
       "Ung\xFCltige Stream-Gr\xF6\xDF" "e"},
      {"missing file",
       [] { TFileStream f("/nonexistent/datei.txt", fmOpenRead); },
       "Datei /nonexistent/datei.txt kann nicht ge\xF6" "ffnet werden. Das System kann die angegebene Datei nicht finden."},
      // The name comes from the system in UTF-8.
      {"missing file with an umlaut",
       [] { TFileStream f("/nonexistent/Gr\xC3\xBC\xC3\x9F" "e.txt", fmOpenRead); },
       "Datei /nonexistent/Gr\xFC\xDF" "e.txt kann nicht ge\xF6" "ffnet werden. Das System kann die angegebene Datei nicht finden."},
      {"file not creatable",
       [] { TFileStream f("/nonexistent/B\xC3\xBCro/neu.txt", fmCreate); },
       "Datei /nonexistent/B\xFCro/neu.txt kann nicht erstellt werden. Das System kann die angegebene Datei nicht finden."},
      {"picture of an unknown kind",
       [] {
         TPicture p;
         // The file does not exist either, yet the extension is what gets reported. The path is
         // given in UTF-8, so its C3 BC C3 9F must appear as FC DF in the message.
         p.LoadFromFile("/nonexistent/Bild.gr\xC3\xBC\xC3\x9F");
       },
       "Unbekannte Bilddatei-Erweiterung (.gr\xFC\xDF)"},
      {"colour text", [] { (void)StringToColor("blau"); }, "'blau' ist kein g\xFCltiger Integerwert"},
      {"metafile picture", [] { TMetafile().SetImage(QImage(1, 1, QImage::Format_RGB32)); },
       "Metadateien werden auf dieser Plattform nicht unterst\xFCtzt"},
      {"enumeration value",
       [] {
         auto l = component::MakeOwned<testmodel::TTestLabel>();
         // The text names no value of the enumeration, and the message quotes it unchanged.
         SetEnumProp(l.get(), "Alignment", "nirgends");
       },
       "Ung\xFCltiger Eigenschaftswert: nirgends"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the name tells
  // which one failed.
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.step), c.expected) << c.name;
}

}  // namespace
