// The controls' messages and questions are engine text (Windows-1252), so
// that what the user reads after the conversion at the screen is the German
// text as written; a path in a message comes from the system in UTF-8.
#include <QToolButton>

#include <cerrno>
#include <functional>

#include "controls/calendar_dates.h"
#include "controls/db_navigator.h"
#include "grid_fixture.h"
#include "platform/files.h"
#include "platform/gui/rich_edit.h"
#include "platform/text.h"

namespace gridtest {
namespace {

class ControlsErrorTexts : public GridFixture {};

TEST_F(ControlsErrorTexts, ShowTheirUmlauts) {
  Open(4);
  auto* nav = new TDBNavigator(form_.get());
  nav->SetDataSource(source_.get());
  // What a message box shows: its caption and its text.
  QString shown;
  gui::ScopedMessageBoxHook boxes([&](const gui::MessageBoxRequest& r) {
    shown = text::Cp1252ToQString(r.caption + ": " + r.text.Cp1252());
    return gui::IDCANCEL;
  });
  const auto error = [](const std::function<void()>& step) {
    try {
      step();
    } catch (const Exception& e) {
      return text::Cp1252ToQString(e.Message());
    }
    return QStringLiteral("(no error)");
  };
  const std::string folder = platform::IncludeTrailingPathDelimiter(folder_);
  const std::string office = folder + "B\xC3\xBCro";  // "Büro" as the system spells it
  ASSERT_TRUE(platform::ForceDirectories(office));
  const QString officeShown = QString::fromUtf8(folder.c_str()) + QString::fromUtf8("Büro");
  struct Case {
    const char* name;
    std::function<QString()> shown;
    QString expected;
  };
  const Case cases[] = {
      {"grid delete question",
       [&] {
         table_->Last();
         Key(Qt::Key_Delete, Qt::ControlModifier);
         return shown;
       },
       QString::fromUtf8("Bestätigen: Datensatz löschen?")},
      {"navigator delete question",
       [&] {
         nav->BtnClick(nbDelete);
         return shown;
       },
       QString::fromUtf8("Bestätigen: Datensatz löschen?")},
      {"navigator hint", [&] { return nav->Button(nbPost)->toolTip(); }, QString::fromUtf8("Änderungen bestätigen")},
      {"date above the maximum", [&] { return error([] { dc::RaiseAboveMax(EncodeDate(2030, 12, 31)); }); },
       QString::fromUtf8("Das Datum überschreitet das Maximum von 31.12.2030")},
      {"rich text line index", [&] { return error([] { (void)TCustomRichEdit().Lines().Strings(5); }); },
       QString::fromUtf8("Listenindex überschreitet das Maximum (5)")},
      {"rich text file that is missing",
       [&] { return error([&] { TCustomRichEdit().LoadFromFile(office + "/Gr\xC3\xBC\xC3\x9F" "e.txt"); }); },
       "Datei " + officeShown + QString::fromUtf8("/Grüße.txt kann nicht geöffnet werden. ") +
           text::Cp1252ToQString(platform::SystemErrorReason(ENOENT))},
      {"rich text file that is a folder", [&] { return error([&] { TCustomRichEdit().LoadFromFile(office); }); },
       "Datei " + officeShown +
           QString::fromUtf8(" kann nicht gelesen werden. Der Pfad bezeichnet einen Ordner, keine Datei.")},
  };
  for (const Case& c : cases) {
    shown.clear();
    EXPECT_EQ(c.shown(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace gridtest
