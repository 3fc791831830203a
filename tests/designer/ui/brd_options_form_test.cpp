// The designer's options dialog: every control loads the designer's and
// the report's values and writes them back on OK only; units it does not
// list stay; the designer window's menu item opens it.
#include <QButtonGroup>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <functional>

#include "controls/mask_edit.h"
#include "designer/engine/designer_settings_file.h"
#include "designer/ui/brd_options_form.h"
#include "designer/ui/designer_ui.h"
#include "designer/ui/report_designer_form.h"
#include "designer/ui/up_down.h"
#include "platform/gui/rich_dialogs.h"
#include "property_dialog_fixture.h"
#include "ui_environment.h"

namespace propdlgtest {
namespace {

using ScopedColorDialogHook = gui::ScopedHook<gui::ColorDialogHook, &gui::SetColorDialogHook>;

// Reset puts the designer and the report into a known state that differs from what the editing
// cases write, so a check cannot pass on the starting values; the one exception is the keyboard
// step that must stay at 1. A case schedules its edits with WhenShown, opens the dialog and looks
// at the designer and the report after it has closed.
class OptionsDialog : public PropertyDialogTest {
protected:
  OptionsDialog() { Reset(); }
  // The settings every case starts from.
  void Reset() {
    designer->SetShowBandNames(true);
    designer->BandNameFontValue()->SetName("Liberation Sans");
    designer->BandNameFontValue()->SetSize(9);
    designer->BandNameFontValue()->SetStyle({});
    designer->ShowComponentFramesValue = true;
    designer->ComponentFrameStyleValue = TPenStyle::psDash;
    designer->ComponentFrameColorValue = clRed;
    // Four different numbers, so a control wired to the wrong property shows up in the loading
    // test.
    designer->SetGridSizeX(4);
    designer->SetGridSizeY(6);
    designer->SetKeyboardMoveX(1);
    designer->SetKeyboardMoveY(2);
    report->Page.Ruler = true;
    report->WriteUnits(TBRUnit::Inches);
  }
};

TEST_F(OptionsDialog, EveryControlShowsItsSetting) {
  TBRDOptionsForm form(nullptr, report, designer);
  // The form is neither shown nor run in this test, so loading has to be called by hand.
  form.LoadFrom();
  EXPECT_EQ(form.windowTitle(), "Optionen");
  EXPECT_EQ(form.property("HelpContext").toInt(), 90043);
  EXPECT_TRUE(form.ShowBandNamesBox->isChecked());
  EXPECT_EQ(form.FontButton->Font().Name(), "Liberation Sans");
  EXPECT_EQ(form.FontButton->Font().Size(), 9);
  EXPECT_NE(&form.FontButton->Font(), designer->BandNameFontValue());  // a copy
  EXPECT_TRUE(form.ShowFramesBox->isChecked());
  // Id 1 is the dashed style set in Reset; buttons 0 and 2 stand for solid and dotted, as the
  // cases below show.
  EXPECT_EQ(form.LineGroup->checkedId(), 1);
  EXPECT_EQ(form.ColorButton->Color(), clRed);
  // value(0) gives a null pointer when nothing is selected, so a missing selection fails the
  // comparison instead of crashing. Item 1 is "Inch".
  EXPECT_EQ(form.UnitsList->selectedItems().value(0), form.UnitsList->item(1));
  // Despite its name this box carries the report's Page.Ruler: Reset sets that flag, and unticking
  // the box clears it in the "ruler off" case.
  EXPECT_TRUE(form.ShowGridBox->isChecked());
  EXPECT_EQ(form.GridX.edit->Text(), "4");
  EXPECT_EQ(form.GridY.edit->Text(), "6");
  EXPECT_EQ(form.KeyboardX.edit->Text(), "1");
  EXPECT_EQ(form.KeyboardY.edit->Text(), "2");
  QStringList units;
  for (int i = 0; i < form.UnitsList->count(); ++i) units << form.UnitsList->item(i)->text();
  EXPECT_EQ(units, (QStringList{"Millimeter", "Inch", "Zeichen"}));
  EXPECT_EQ(form.LineButtons[2]->text(), "gepunkted");
  for (const TNumberEdit* n : {&form.GridX, &form.GridY, &form.KeyboardX, &form.KeyboardY}) {
    // The lower bound is what holds the keyboard step at 1 when its down button is clicked.
    EXPECT_EQ(n->upDown->Min(), 1);
    EXPECT_EQ(n->upDown->Max(), 32000);
  }
}

TEST_F(OptionsDialog, EachControlIsWrittenBackOnOk) {
  // Each entry pairs an edit made in the open dialog with a check that runs after the dialog has
  // been accepted and closed.
  const DialogCase<TBRDOptionsForm> cases[] = {
      {"band names off", [](TBRDOptionsForm& f) { f.ShowBandNamesBox->setChecked(false); },
       [this] { EXPECT_FALSE(designer->ShowBandNamesValue()); }},
      {"band name font",
       [](TBRDOptionsForm& f) {
         // The hook has to stay alive during the click below, which opens the font dialog and gets
         // its answer from here; it is removed when the lambda ends.
         gui::ScopedFontDialogHook font([](const gui::FontDialogRequest& r) {
           EXPECT_EQ(r.font.name, "Liberation Sans");
           // Starts from the requested font, so only name, size and bold differ from what the
           // dialog was given.
           gui::FontDialogResult result{true, r.font};
           result.font.name = "Liberation Serif";
           result.font.size = 14;
           result.font.bold = true;
           return result;
         });
         QTest::mouseClick(f.FontButton, Qt::LeftButton);
       },
       [this] {
         EXPECT_EQ(designer->BandNameFontValue()->Name(), "Liberation Serif");
         EXPECT_EQ(designer->BandNameFontValue()->Size(), 14);
         EXPECT_TRUE(designer->BandNameFontValue()->Style().Contains(TFontStyle::fsBold));
       }},
      {"frames off", [](TBRDOptionsForm& f) { f.ShowFramesBox->setChecked(false); },
       [this] { EXPECT_FALSE(designer->ShowComponentFramesValue); }},
      {"solid line", [](TBRDOptionsForm& f) { QTest::mouseClick(f.LineButtons[0], Qt::LeftButton); },
       [this] { EXPECT_EQ(designer->ComponentFrameStyleValue, TPenStyle::psSolid); }},
      {"dotted line", [](TBRDOptionsForm& f) { QTest::mouseClick(f.LineButtons[2], Qt::LeftButton); },
       [this] { EXPECT_EQ(designer->ComponentFrameStyleValue, TPenStyle::psDot); }},
      {"frame colour",
       [](TBRDOptionsForm& f) {
         ScopedColorDialogHook colour([](const gui::ColorDialogRequest& r) {
           // clRed from Reset arrives as 255, 0, 0, and the blue returned below is stored as
           // clBlue, so the conversion is checked in both directions.
           EXPECT_EQ(r.color, QColor(255, 0, 0));
           return gui::ColorDialogResult{true, QColor(0, 0, 255)};
         });
         QTest::mouseClick(f.ColorButton, Qt::LeftButton);
       },
       [this] { EXPECT_EQ(designer->ComponentFrameColorValue, clBlue); }},
      {"millimetres", [](TBRDOptionsForm& f) { f.UnitsList->setCurrentRow(0); },
       [this] { EXPECT_EQ(report->Units, TBRUnit::MM); }},
      {"characters", [](TBRDOptionsForm& f) { f.UnitsList->setCurrentRow(2); },
       [this] { EXPECT_EQ(report->Units, TBRUnit::Characters); }},
      {"ruler off", [](TBRDOptionsForm& f) { f.ShowGridBox->setChecked(false); },
       [this] { EXPECT_FALSE(report->Page.Ruler); }},
      {"grid x typed",
       [](TBRDOptionsForm& f) {
         // Emptied first so that the typed keys do not mix with the 4 from Reset.
         f.GridX.edit->SetText("");
         // The letter and the comma are rejected one by one, so "1a2," leaves "12".
         QTest::keyClicks(f.GridX.edit->Surface(), "1a2,");
       },
       [this] { EXPECT_EQ(designer->GridSizeX(), 12); }},
      {"grid y up", [](TBRDOptionsForm& f) { QTest::mouseClick(f.GridY.upDown->UpButton(), Qt::LeftButton); },
       [this] { EXPECT_EQ(designer->GridSizeY(), 7); }},
      {"keyboard x stays at 1",
       [](TBRDOptionsForm& f) { QTest::mouseClick(f.KeyboardX.upDown->DownButton(), Qt::LeftButton); },
       [this] { EXPECT_EQ(designer->KeyboardMoveX(), 1); }},
      {"keyboard y typed",
       [](TBRDOptionsForm& f) {
         f.KeyboardY.edit->SetText("");
         QTest::keyClicks(f.KeyboardY.edit->Surface(), "25");
       },
       [this] { EXPECT_EQ(designer->KeyboardMoveY(), 25); }},
  };
  for (const DialogCase<TBRDOptionsForm>& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before has written its change into the same designer and report, so each one starts
    // from the settings again.
    Reset();
    // Scheduled before the dialog is opened, because EditDesignerOptions returns only when the
    // dialog has ended.
    WhenShown<TBRDOptionsForm>([&c](TBRDOptionsForm& form) {
      c.edit(form);
      form.accept();
    });
    EditDesignerOptions(report, *designer);
    c.check();
  }
}

TEST_F(OptionsDialog, CancelChangesNothing) {
  // Taken before the dialog opens and compared as a whole afterwards; the two checks at the end
  // look at designer values directly.
  const std::string before = Saved();
  WhenShown<TBRDOptionsForm>([](TBRDOptionsForm& form) {
    form.ShowBandNamesBox->setChecked(false);
    form.UnitsList->setCurrentRow(0);
    form.ShowGridBox->setChecked(false);
    form.GridX.edit->SetText("9");
    // Controls for both the designer and the report have been changed by now, so the rejection has
    // something to discard on either side.
    form.reject();
  });
  EditDesignerOptions(report, *designer);
  EXPECT_EQ(Saved(), before);
  EXPECT_TRUE(designer->ShowBandNamesValue());
  EXPECT_EQ(designer->GridSizeX(), 4);
}

TEST_F(OptionsDialog, PixelUnitsAndAnUnlistedLineStyleShowNoChoiceAndStay) {
  // Neither unit has a row in the list, which offers millimetres, inches and characters only.
  for (const TBRUnit units : {TBRUnit::Pixels, TBRUnit::Native}) {
    report->WriteUnits(units);
    designer->ComponentFrameStyleValue = TPenStyle::psDashDot;
    // Without this flag the checks for unchanged values would also pass if the dialog had never
    // appeared.
    bool seen = false;
    WhenShown<TBRDOptionsForm>([&seen](TBRDOptionsForm& form) {
      EXPECT_TRUE(form.UnitsList->selectedItems().isEmpty());
      // -1 is what QButtonGroup reports when no button is checked; the dash-dot style has no
      // button here.
      EXPECT_EQ(form.LineGroup->checkedId(), -1);
      seen = true;
      // OK and not Cancel: the write-back has to run and leave alone whatever has no choice
      // selected.
      form.accept();
    });
    EditDesignerOptions(report, *designer);
    EXPECT_TRUE(seen);
    EXPECT_EQ(report->Units, units);
    EXPECT_EQ(designer->ComponentFrameStyleValue, TPenStyle::psDashDot);
  }
}

TEST_F(OptionsDialog, TheDesignerWindowsMenuItemOpensIt) {
  // Set before the window is created, so that its settings come from a name in the temporary
  // directory and not from a user's own file.
  SetDesignerSettingsFileName(designeruitest::TempDir() + "/NO_BRDESIGN.INI");
  InstallDesignerUi();
  // Declared before the window and so destroyed after it.
  const auto owner = component::MakeOwned<TForm>();
  owner->SetName("HostForm");
  TReportDesignerForm window(owner.get());
  // The window has an engine of its own; the fixture's designer plays no part in this test.
  TBRepDesigner& engine = *window.BRepDesigner1();
  engine.SetGridSizeX(4);
  WhenShown<TBRDOptionsForm>([](TBRDOptionsForm& form) {
    form.GridX.edit->SetText("16");
    form.findChild<QPushButton*>("OKButton")->click();
  });
  // The trigger comes back after the dialog has closed, so the new grid size can be read straight
  // away.
  window.Action("ViewOptions")->trigger();
  EXPECT_EQ(engine.GridSizeX(), 16);
}

TEST_F(OptionsDialog, Grab) {
  TBRDOptionsForm form(nullptr, report, designer);
  form.LoadFrom();
  // The form is never shown, so it has to be brought to its layout's size before the grab.
  form.adjustSize();
  // To look at it: $TELVANTO_GRAB_DIR.
  const char* dir = std::getenv("TELVANTO_GRAB_DIR");
  // Without the variable the picture goes to the temporary directory, so the test still exercises
  // painting and saving.
  const std::string png = (dir ? std::string(dir) : designeruitest::TempDir()) + "/options_form.png";
  EXPECT_TRUE(form.grab().save(QString::fromStdString(png)));
}

}  // namespace
}  // namespace propdlgtest
