// TdcIntl: defaults, the picture-error report, copying into the global
// instance and a destroyed global.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>

#include "controls/intl.h"
#include "platform/component/typinfo.h"
#include "platform/exception.h"
#include "platform/gui/beep.h"
#include "qt_app.h"

namespace {

// A global instance for the test's lifetime (restores "no global" after).
struct GlobalIntl {
  // The destructor's body runs before this member is destroyed, so the global pointer is cleared
  // while the instance still exists.
  component::Owned<TdcIntl> intl = component::MakeOwned<TdcIntl>();
  GlobalIntl() { TdcIntl::SetGlobal(intl.get()); }
  ~GlobalIntl() { TdcIntl::SetGlobal(nullptr); }
};

TEST(TdcIntl, DefaultsAreTheLibraryTexts) {
  GlobalIntl g;
  const TdcIntl& i = Intl();
  // Intl() returns the global instance itself, not a copy, so later changes through g.intl are
  // seen through i.
  EXPECT_EQ(&i, g.intl.get());
  EXPECT_EQ(i.BtnOKCaption(), "&OK");
  EXPECT_EQ(i.BtnCancelCaption(), "Cancel");
  EXPECT_TRUE(i.OKCancelBitmapped());
  EXPECT_EQ(i.CheckBoxInGridStyle(), cbStyleAuto);
  EXPECT_EQ(i.VersionDataCtrls(), "2000.17");
  EXPECT_EQ(i.FilterMemoSize(), 65536);
  EXPECT_EQ(i.IniFileName(), "");
  EXPECT_TRUE(i.UseLocateMethodForSearch());
  EXPECT_TRUE(i.DialogFontStyle().Empty());
  EXPECT_EQ(i.DefaultEpochYear(), 1950);
  EXPECT_FALSE(i.Connected());
  EXPECT_TRUE(i.ADO().UseLocateWhenFindingValue);
  EXPECT_EQ(i.UserMessages().MemoChangesWarning, "Changes have been made!  Are you sure you wish to cancel?");
  EXPECT_EQ(i.UserMessages().PictureValidateError, "Invalid characters. Field : ");
  EXPECT_EQ(i.MonthCalendar().PopupYearLabel, "Edit Year");
  EXPECT_EQ(i.MonthCalendar().EnterYearPrompt, "Enter Valid Year");
  EXPECT_EQ(i.Navigator().Hints.PriorPageHint, "Move backward %d records");
  EXPECT_EQ(i.RichEdit().UnderlineButtonHint,
            "Underline | Formats the selection with a continuous underline (toggle)");
  EXPECT_EQ(i.RichEdit().MenuLabels.RedoCaption, "");
  EXPECT_EQ(i.RichEdit().MenuLabels.SelectallCaption, "Select A&ll");
  EXPECT_EQ(i.RichEdit().PopupMenuLabels.InsertObjectCaption, "Insert &Object...");
  EXPECT_EQ(i.RichEdit().ParagraphDialog.SpacingSingle, "");
  EXPECT_EQ(i.RichEdit().ParagraphDialog.HelpContext, 0);
  EXPECT_EQ(i.RichEdit().TabDialog.TabGroupBoxCaption, "&Tab Stop Position");
  EXPECT_EQ(i.FilterDialog().SummaryCaption, "");
  EXPECT_EQ(i.FilterDialog().MatchAnyLabel, "Partial Match Any&where");
  EXPECT_EQ(i.LocateDialog().MatchAnyLabel, "Partial Match &Anywhere");
  // The literal is split after \xFC because a hex escape takes in all hex digits that follow, and
  // the c of the next letters is one.
  EXPECT_EQ(std::string(kInvalidInputValueMessage),
            "Ung\xFCltiger Eingabewert. Mit der Taste ESC machen Sie die \xC4nderungen r\xFC"
            "ckg\xE4ngig.");
  // The version cannot be set.
  g.intl->SetVersionDataCtrls("1.0");
  EXPECT_EQ(i.VersionDataCtrls(), "2000.17");
}

TEST(TdcIntl, ReportPictureErrorBeepsAndRaisesTheGermanMessage) {
  GlobalIntl g;
  // The beep count is shared by the whole program, so it is reset before it is compared.
  gui::ResetMessageBeepCount();
  try {
    Intl().ReportPictureError(nullptr, nullptr);
    // FAIL records the failure and returns; it does not throw, so the handler below cannot swallow
    // it.
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), kInvalidInputValueMessage);
  }
  EXPECT_EQ(gui::MessageBeepCount(), 1);
}

TEST(TdcIntl, HandlerSuppressesOrRewritesTheReport) {
  GlobalIntl g;
  gui::ResetMessageBeepCount();
  std::string seenMsg;
  // The handler gets the message already filled with the default text. Setting doDefault to false
  // stops both the beep and the exception.
  g.intl->OnValidationErrorUsingMask = [&](TObject*, TField*, std::string& msg, bool& doDefault) {
    seenMsg = msg;
    doDefault = false;
  };
  EXPECT_NO_THROW(Intl().ReportPictureError(nullptr, nullptr));
  EXPECT_EQ(seenMsg, kInvalidInputValueMessage);
  EXPECT_EQ(gui::MessageBeepCount(), 0);

  // This handler leaves doDefault alone, so the report goes on with the replaced text. The count
  // of 1 below belongs to this call alone, as the first one did not beep.
  g.intl->OnValidationErrorUsingMask = [](TObject*, TField*, std::string& msg, bool&) { msg = "Nur Ziffern"; };
  try {
    Intl().ReportPictureError(nullptr, nullptr);
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "Nur Ziffern");
  }
  EXPECT_EQ(gui::MessageBeepCount(), 1);
}

TEST(TdcIntl, ConnectedInstanceCopiesIntoTheGlobal) {
  GlobalIntl g;
  auto local = component::MakeOwned<TdcIntl>();
  local->SetBtnOKCaption("&Ja");
  local->UserMessages().MemoChangesWarning = "Verwerfen?";
  local->RichEdit().TabDialog.HelpContext = 7;
  local->SetDefaultEpochYear(1930);
  local->SetIniFileName("grid");
  local->SetOKCancelBitmapped(false);
  // The settings are made on the local instance first; connecting copies them into the global one
  // in one go. The ini name gets its ending on the way, so "grid" arrives as "grid.ini".
  local->SetConnected(true);
  EXPECT_EQ(Intl().BtnOKCaption(), "&Ja");
  EXPECT_EQ(Intl().UserMessages().MemoChangesWarning, "Verwerfen?");
  EXPECT_EQ(Intl().RichEdit().TabDialog.HelpContext, 7);
  EXPECT_EQ(Intl().DefaultEpochYear(), 1930);
  EXPECT_FALSE(Intl().OKCancelBitmapped());
  EXPECT_EQ(Intl().IniFileName(), "grid.ini");
  // Connected: the grid check-box style follows at once.
  local->SetCheckBoxInGridStyle(cbStyleXmark);
  EXPECT_EQ(Intl().CheckBoxInGridStyle(), cbStyleXmark);
  // The global instance copying into itself changes nothing.
  g.intl->SetConnected(true);
  EXPECT_EQ(Intl().IniFileName(), "grid.ini");
}

TEST(TdcIntl, IniFileNameGetsOneIniEnding) {
  GlobalIntl g;
  struct Case {
    const char* local;
    const char* global;
  };
  // An ending counts in upper or lower case and is kept as written. Another one is not replaced,
  // so "layout.cfg" becomes "layout.cfg.ini". A name that is empty or only the ending gives an
  // empty name.
  const Case cases[] = {{"grid", "grid.ini"},      {"grid.ini", "grid.ini"}, {"Grid.INI", "Grid.INI"},
                        {"layout.cfg", "layout.cfg.ini"}, {".ini", ""},     {"", ""},
                        {".INI", ""}};
  for (const auto& c : cases) {
    // A known old name is set each time, so an expected empty name shows that the copy overwrote
    // it.
    g.intl->SetIniFileName("old.ini");
    auto local = component::MakeOwned<TdcIntl>();
    local->SetIniFileName(c.local);
    local->CopyToGlobal();
    EXPECT_EQ(Intl().IniFileName(), c.global) << c.local;
  }
}

TEST(TdcIntl, SettingsArePublishedByName) {
  GlobalIntl g;
  auto local = component::MakeOwned<TdcIntl>();
  EXPECT_EQ(GetStrProp(local.get(), "BtnOKCaption"), "&OK");
  EXPECT_EQ(GetOrdProp(local.get(), "DefaultEpochYear"), 1950);
  EXPECT_EQ(GetEnumProp(local.get(), "CheckBoxInGridStyle"), "cbStyleAuto");
  SetStrProp(local.get(), "IniFileName", "layout");
  // Setting Connected by name runs the same copy as SetConnected, which is why the ini name set
  // just before reaches the global instance.
  SetOrdProp(local.get(), "Connected", 1);
  EXPECT_EQ(Intl().IniFileName(), "layout.ini");
  // Writing the version by name is accepted without an error, but the value stays as it was.
  SetStrProp(local.get(), "VersionDataCtrls", "9.9");
  EXPECT_EQ(GetStrProp(local.get(), "VersionDataCtrls"), "2000.17");
}

TEST(TdcIntl, DestroyedGlobalFallsBackToDefaults) {
  auto intl = component::MakeOwned<TdcIntl>();
  TdcIntl::SetGlobal(intl.get());
  intl->SetBtnCancelCaption("Abbruch");
  EXPECT_EQ(Intl().BtnCancelCaption(), "Abbruch");
  // The instance is destroyed while it is still the global one. Global() must then be null rather
  // than dangling, and Intl() has to go on returning usable defaults.
  intl.reset();
  EXPECT_EQ(TdcIntl::Global(), nullptr);
  EXPECT_EQ(Intl().BtnCancelCaption(), "Cancel");
  // Copying has no global to go to.
  auto other = component::MakeOwned<TdcIntl>();
  other->SetBtnOKCaption("x");
  // Without a global instance connecting must neither throw nor change the defaults that Intl()
  // returns.
  EXPECT_NO_THROW(other->SetConnected(true));
  EXPECT_EQ(Intl().BtnOKCaption(), "&OK");
}

TEST(TdcIntl, DialogButtonsTakeTheirCaptions) {
  controlstest::App();
  QDialog dialog;
  QAbstractButton* ok = CreateDialogButton(&dialog, dbkOK);
  QAbstractButton* cancel = CreateDialogButton(&dialog, dbkCancel);
  EXPECT_EQ(ok->text(), QStringLiteral("&OK"));
  EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
  // The dialog is not shown yet, so isVisible would be false in either case. isVisibleTo tells
  // that the button itself starts hidden.
  EXPECT_FALSE(ok->isVisibleTo(&dialog));
  // The width is 77 at 96 dpi and scales with integer division: at 120 dpi it is 77 * 120 / 96 =
  // 96.
  EXPECT_EQ(ok->width(), 77 * dialog.logicalDpiY() / 96);
  // open() returns at once, unlike exec(), so the clicks can follow in line. Each click closes the
  // dialog, so it is opened again for the second button.
  dialog.open();
  cancel->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  dialog.open();
  ok->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
