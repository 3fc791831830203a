// The report settings dialog: units, paper list and custom size, the step
// rule of the length edits, key filters, the label settings and their ask
// states, the undo snapshot before the label settings, and a report set
// through the dialog printed on the virtual PDF printer.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/mask_edit.h"
#include "designer/engine/designer_settings_file.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_datamodule.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/designer_ui.h"
#include "designer/ui/property_dialogs.h"
#include "designer/ui/report_designer_form.h"
#include "designer/ui/report_property_form.h"
#include "designer/ui/report_printer_dialog.h"
#include "designer/ui/up_down.h"
#include "platform/component/class_registry.h"
#include "platform/data/data_source.h"
#include "platform/gui/dialogs.h"
#include "platform/printing/canvas.h"
#include "platform/printing/page_image.h"
#include "platform/format.h"
#include "platform/text.h"
#include "dialog_print_support.h"
#include "property_dialog_fixture.h"
#include "report/br_bands.h"
#include "report/br_printer.h"
#include "report/printer_settings.h"
#include "texttable/txt_dataset.h"
#include "ui_environment.h"

namespace propdlgtest {
namespace {

// Plays the user on the report settings dialog and checks the report, the saved definition or the
// printed page afterwards. The modal dialog blocks its caller, so a callback is registered first;
// it edits the controls and presses OK or cancels once the dialog is shown. Cases that only look
// at the controls build the form directly and call LoadFrom. The page stores tenths of a
// millimetre while the edits show the report's units, so 125 appears as 12,5. Texts are stored in
// cp1252 and converted for comparison.
QString Paper(TBRPaperSize size) { return text::Cp1252ToQString(PaperSizeName(size)); }

// Adds a known starting report and the helpers for running the dialog to the shared property
// dialog fixture.
class ReportSettings : public PropertyDialogTest {
protected:
  ReportSettings() { Reset(); }
  // The settings every case starts from.
  void Reset() {
    // The margins are in tenths of a millimetre: 100 is shown as 10. Only the two texts and the
    // page are set back, so label settings, units and bands changed by a case stay as that case
    // left them.
    report->ReportTitle = "Abrechnung";
    report->Description.SetText("Erste Zeile\r\nZweite Zeile\r\n");
    report->Page.SetOrientation(TBROrientation::poPortrait);
    report->Page.SetPaperSize(TBRPaperSize::A4);
    report->Page.SetColumns(1);
    report->Page.TopMargin = 100;
    report->Page.BottomMargin = 125;
    report->Page.LeftMargin = 200;
    report->Page.RightMargin = 50;
    // Deliberately finer than the two decimals on display, so a test can tell the stored value
    // from a rounded one written back.
    report->Page.ColumnSpace = 33.333;
    // The margins above are plain fields, so the page is told about them once, after the last one
    // is set.
    report->Page.Changed();
  }
  // Reads through the published property, which answers in the report's units. The field TopMargin
  // of 100 comes back as 10.
  double Measure(const char* name) { return GetFloatPropByName(&report->Page, name); }
  // The band whose print count the dialog offers as the label count. The undo test looks it up
  // again by this name.
  TBRDesignLoopband* AddLabelBand(int printCount) {
    auto* band = Add<TBRDesignLoopband>(report, "LabelBand");
    band->SetPrintCount(printCount);
    return band;
  }
  // Runs the dialog: edit plays the user, then OK.
  bool RunOk(const std::function<void(TReportPropertyForm&)>& edit) {
    // Registered before the dialog opens, because the call below returns only after it has closed.
    // edit is copied into the callback, which runs later.
    WhenShown<TReportPropertyForm>([edit](TReportPropertyForm& form) {
      edit(form);
      form.findChild<QPushButton*>("OKButton")->click();
    });
    return EditReportProperties(*designer, report);
  }
};

// Fills the form without running it and compares each control with the values from Reset.
TEST_F(ReportSettings, TheControlsShowTheReport) {
  TReportPropertyForm form(nullptr, designer, report);
  form.LoadFrom();
  EXPECT_EQ(form.windowTitle(), "Reporteinstellungen");
  EXPECT_EQ(form.property("HelpContext").toInt(), 90044);
  EXPECT_EQ(form.Pages->tabText(0), "Seite");
  EXPECT_EQ(form.Pages->tabText(1), "&Report");
  EXPECT_EQ(form.TitleEdit->text(), "Abrechnung");
  EXPECT_EQ(form.DescriptionMemo->toPlainText(), "Erste Zeile\nZweite Zeile");
  EXPECT_TRUE(form.Portrait->isChecked());
  // The entries are sorted by name without regard to case, so a position in the list says nothing
  // about the paper size. That is why the tests select papers by their text.
  ASSERT_EQ(form.PaperList->count(), 70);
  for (int i = 1; i < form.PaperList->count(); ++i)
    EXPECT_LE(form.PaperList->itemText(i - 1).compare(form.PaperList->itemText(i), Qt::CaseInsensitive), 0);
  EXPECT_EQ(form.PaperList->currentText(), "A4 210 x 297 mm");
  EXPECT_TRUE(form.CustomPanel->isHidden());
  // The list has this width while the panel for a custom size is hidden. With the panel showing it
  // shrinks to 110.
  EXPECT_EQ(form.PaperList->maximumWidth(), 417);
  // Measures in the report's units, rounded to two decimals, German separator.
  EXPECT_EQ(form.WidthEdit->Text(), "210");
  EXPECT_EQ(form.LengthEdit->Text(), "297");
  EXPECT_EQ(form.TopEdit->Text(), "10");
  EXPECT_EQ(form.BottomEdit->Text(), "12,5");
  EXPECT_EQ(form.LeftEdit->Text(), "20");
  EXPECT_EQ(form.RightEdit->Text(), "5");
  // The stored 33.333 is 3.3333 mm and is cut to two decimals for display only.
  EXPECT_EQ(form.ColumnSpaceEdit->Text(), "3,33");
  EXPECT_EQ(form.ColumnsEdit->Text(), "1");
  for (QLabel* unit : form.UnitLabels) EXPECT_EQ(unit->text(), "mm");
}

// Goes through the units and checks the label beside the length edits. Native units have no name,
// so the label stays empty.
TEST_F(ReportSettings, UnitLabelsFollowTheReportsUnits) {
  const std::pair<TBRUnit, const char*> rows[] = {{TBRUnit::MM, "mm"},
                                                  {TBRUnit::Inches, "Inches"},
                                                  {TBRUnit::Pixels, "Pixels"},
                                                  {TBRUnit::Characters, "Chars"},
                                                  {TBRUnit::Native, ""}};
  for (const auto& [units, shown] : rows) {
    report->WriteUnits(units);
    TReportPropertyForm form(nullptr, designer, report);
    form.LoadFrom();
    for (QLabel* unit : form.UnitLabels) EXPECT_EQ(unit->text(), shown) << static_cast<int>(units);
  }
  // The same page in inches: 210 / 25.4 is 8.27 for the width, and the top margin of 10 mm becomes
  // 0.39.
  report->WriteUnits(TBRUnit::Inches);
  TReportPropertyForm form(nullptr, designer, report);
  form.LoadFrom();
  EXPECT_EQ(form.WidthEdit->Text(), "8,27");
  EXPECT_EQ(form.TopEdit->Text(), "0,39");
}

// Each entry is a name, an edit and a check. The edits run one at a time from the same starting
// page, so a control written to the wrong property shows up in its own case.
TEST_F(ReportSettings, EachControlIsWrittenBackOnOk) {
  const DialogCase<TReportPropertyForm> cases[] = {
      {"title", [](TReportPropertyForm& f) { f.TitleEdit->setText(QString::fromUtf8("Gebühren")); },
       [this] { EXPECT_EQ(report->ReportTitle, text::Utf8ToCp1252("Gebühren")); }},
      {"description", [](TReportPropertyForm& f) { f.DescriptionMemo->setPlainText("eins\nzwei\ndrei"); },
       [this] { EXPECT_EQ(report->Description.Text(), "eins\r\nzwei\r\ndrei\r\n"); }},
      {"landscape", [](TReportPropertyForm& f) { f.Landscape->setChecked(true); },
       [this] {
         EXPECT_EQ(report->Page.Orientation(), TBROrientation::poLandscape);
         // Turning A4 swaps its sides, so the width reads 297 without a size having been typed.
         EXPECT_DOUBLE_EQ(Measure("Width"), 297);
       }},
      {"named paper, width not written",
       [](TReportPropertyForm& f) {
         // A named paper brings its own size. The 99 put into the length afterwards must be
         // ignored, and A5 stays 148 x 210.
         f.PaperList->setCurrentIndex(f.PaperList->findText(Paper(TBRPaperSize::A5)));
         f.LengthEdit->SetText("99");
       },
       [this] {
         EXPECT_EQ(report->Page.PaperSize(), TBRPaperSize::A5);
         EXPECT_DOUBLE_EQ(Measure("Width"), 148);
         EXPECT_DOUBLE_EQ(Measure("Length"), 210);
       }},
      {"custom size",
       [](TReportPropertyForm& f) {
         // Typing into the width is enough to switch to the custom paper; the list is not touched
         // here. The point typed by key and the comma set in the length must both end up as the
         // decimal separator.
         f.WidthEdit->SetText("");
         QTest::keyClicks(f.WidthEdit->Surface(), "100.5");
         f.LengthEdit->SetText("150,25");
       },
       [this] {
         EXPECT_EQ(report->Page.PaperSize(), TBRPaperSize::Custom);
         EXPECT_DOUBLE_EQ(Measure("Width"), 100.5);
         EXPECT_DOUBLE_EQ(Measure("Length"), 150.25);
       }},
      {"top", [](TReportPropertyForm& f) { f.TopEdit->SetText("30"); },
       [this] { EXPECT_DOUBLE_EQ(Measure("TopMargin"), 30); }},
      {"bottom", [](TReportPropertyForm& f) { f.BottomEdit->SetText("7,5"); },
       [this] { EXPECT_DOUBLE_EQ(Measure("BottomMargin"), 7.5); }},
      {"left", [](TReportPropertyForm& f) { f.LeftEdit->SetText("0"); },
       [this] { EXPECT_DOUBLE_EQ(Measure("LeftMargin"), 0); }},
      {"right", [](TReportPropertyForm& f) { f.RightEdit->SetText("11"); },
       [this] { EXPECT_DOUBLE_EQ(Measure("RightMargin"), 11); }},
      {"column space", [](TReportPropertyForm& f) { f.ColumnSpaceEdit->SetText("4"); },
       [this] { EXPECT_DOUBLE_EQ(Measure("ColumnSpace"), 4); }},
      {"columns", [](TReportPropertyForm& f) { QTest::mouseClick(f.ColumnsUpDown->UpButton(), Qt::LeftButton); },
       [this] { EXPECT_EQ(report->Page.Columns(), 2); }},
      {"no numbers leave the values",
       [](TReportPropertyForm& f) {
         // A lone comma is not a number, so OK must leave each of these values as it was.
         for (TdcCustomMaskEdit* e : {f.TopEdit, f.BottomEdit, f.LeftEdit, f.RightEdit, f.ColumnSpaceEdit, f.ColumnsEdit})
           e->SetText(",");
       },
       [this] {
         EXPECT_DOUBLE_EQ(Measure("TopMargin"), 10);
         EXPECT_DOUBLE_EQ(Measure("BottomMargin"), 12.5);
         EXPECT_DOUBLE_EQ(Measure("LeftMargin"), 20);
         EXPECT_DOUBLE_EQ(Measure("RightMargin"), 5);
         // The narrow tolerance tells the untouched 3.3333 from the displayed 3,33, which would
         // come back if the edit's text had been written.
         EXPECT_NEAR(Measure("ColumnSpace"), 3.3333, 1e-9);
         EXPECT_EQ(report->Page.Columns(), 1);
       }},
  };
  for (const DialogCase<TReportPropertyForm>& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    // Cleared before each run, so the flag checked below comes from this OK. It is expected even
    // in the case where no value changes.
    designer->MarkModified(false);
    ASSERT_TRUE(RunOk(c.edit));
    c.check();
    EXPECT_TRUE(designer->Modified());
  }
}

// Compares the whole saved definition from before and after, so a change to a property that the
// test does not name would be noticed too.
TEST_F(ReportSettings, CancelChangesNothing) {
  const std::string before = Saved();
  WhenShown<TReportPropertyForm>([](TReportPropertyForm& form) {
    form.TitleEdit->setText("anders");
    form.TopEdit->SetText("44");
    form.Landscape->setChecked(true);
    form.reject();
  });
  EXPECT_FALSE(EditReportProperties(*designer, report));
  EXPECT_EQ(Saved(), before);
  EXPECT_FALSE(designer->Modified());
}

// Paper list and size edits depend on each other: touching the width selects the custom paper, and
// choosing a named paper hides the size panel again.
TEST_F(ReportSettings, TheWidthChoosesTheCustomPaperAndTheListShowsOrHidesItsPanel) {
  TReportPropertyForm form(nullptr, designer, report);
  form.LoadFrom();
  // A single key is enough to count as a change of the width.
  QTest::keyClicks(form.WidthEdit->Surface(), "1");
  EXPECT_EQ(form.PaperList->currentText(), Paper(TBRPaperSize::Custom));
  EXPECT_FALSE(form.CustomPanel->isHidden());
  EXPECT_EQ(form.PaperList->maximumWidth(), 110);
  form.PaperList->setCurrentIndex(form.PaperList->findText(Paper(TBRPaperSize::Letter)));
  EXPECT_TRUE(form.CustomPanel->isHidden());
  EXPECT_EQ(form.PaperList->maximumWidth(), 417);
  // The width's up-down is a change of the width too.
  QTest::mouseClick(form.findChild<TUpDown*>("WidthEditUpDown")->UpButton(), Qt::LeftButton);
  EXPECT_EQ(form.PaperList->currentText(), Paper(TBRPaperSize::Custom));

  // A report that already has a custom size must open with the panel visible, without any action
  // by the user.
  report->Page.SetPaperSize(TBRPaperSize::Custom);
  TReportPropertyForm custom(nullptr, designer, report);
  custom.LoadFrom();
  EXPECT_FALSE(custom.CustomPanel->isHidden());
  EXPECT_EQ(custom.PaperList->maximumWidth(), 110);
}

// An up-down is named after its edit plus "UpDown", and the shared step rule finds the edit that
// way. Renaming one of the two would break the link.
TEST_F(ReportSettings, TheStepRuleFindsItsEditByName) {
  TReportPropertyForm form(nullptr, designer, report);
  form.LoadFrom();
  struct Step {
    const char* upDown;
    TdcCustomMaskEdit* edit;
    const char* before;
    bool up;
    const char* after;
  };
  // A click moves the value by one unit and keeps the decimals: 12,5 down gives 11,5. A step that
  // would fall below zero is not made, so 0,5 stays, while 1 may reach 0.
  const Step steps[] = {
      {"TopEditUpDown", form.TopEdit, "10", true, "11"},
      {"BottomEditUpDown", form.BottomEdit, "12,5", false, "11,5"},
      {"LeftEditUpDown", form.LeftEdit, "0,5", false, "0,5"},  // not below 0
      {"RightEditUpDown", form.RightEdit, "1", false, "0"},
      {"ColumnSpaceEditUpDown", form.ColumnSpaceEdit, "abc", true, "abc"},  // no number: stays
      {"LengthEditUpDown", form.LengthEdit, "297", true, "298"},
      {"WidthEditUpDown", form.WidthEdit, "210", false, "209"},
  };
  for (const Step& s : steps) {
    auto* upDown = form.findChild<TUpDown*>(s.upDown);
    ASSERT_NE(upDown, nullptr) << s.upDown;
    s.edit->SetText(s.before);
    QTest::mouseClick(s.up ? upDown->UpButton() : upDown->DownButton(), Qt::LeftButton);
    EXPECT_EQ(s.edit->Text(), s.after) << s.upDown;
  }
}

// Types through the inner surface of the edits, since the filters act on key presses. SetText
// passes them by, which is how "abc" gets into an edit in the step test.
TEST_F(ReportSettings, KeyFiltersOfTheLengthLabelAndColumnEdits) {
  // With a first label of 0 the edit would be greyed and would take no keys.
  report->LabelSettings().FirstLabel = 2;
  TReportPropertyForm form(nullptr, designer, report);
  form.LoadFrom();
  struct Typing {
    TdcCustomMaskEdit* edit;
    const char* keys;
    const char* text;
  };
  // In lengths a point turns into a comma and letters are dropped: "1.5x" gives "1,5". The first
  // label drops the minus. The column count refuses the digit 0 at any place, so "0102" leaves
  // "12". The last row leaves a 9 for the backspace check.
  const Typing rows[] = {{form.TopEdit, "1.5x", "1,5"},      {form.ColumnSpaceEdit, "a2,25", "2,25"},
                         {form.FirstLabelEdit, "3-.", "3,"}, {form.ColumnsEdit, "0102", "12"},
                         {form.ColumnsEdit, "9", "9"}};
  for (const Typing& t : rows) {
    t.edit->SetText("");
    QTest::keyClicks(t.edit->Surface(), t.keys);
    EXPECT_EQ(t.edit->Text(), t.text) << t.keys;
  }
  // Backspace passes the length edits, not the column count.
  QTest::keyClick(form.TopEdit->Surface(), Qt::Key_End);
  QTest::keyClick(form.TopEdit->Surface(), Qt::Key_Backspace);
  EXPECT_EQ(form.TopEdit->Text(), "1,");
  QTest::keyClick(form.ColumnsEdit->Surface(), Qt::Key_End);
  QTest::keyClick(form.ColumnsEdit->Surface(), Qt::Key_Backspace);
  // The 9 survives the backspace, which shows that the column filter refuses that key as well.
  EXPECT_EQ(form.ColumnsEdit->Text(), "9");
  // The count's up-down goes past two digits.
  form.ColumnsEdit->SetText("999");
  QTest::mouseClick(form.ColumnsUpDown->UpButton(), Qt::LeftButton);
  EXPECT_EQ(form.ColumnsEdit->Text(), "1000");
  // The second click changes nothing: 1000 is the upper end of the range.
  QTest::mouseClick(form.ColumnsUpDown->UpButton(), Qt::LeftButton);
  EXPECT_EQ(form.ColumnsEdit->Text(), "1000");
}

// A first label of 0 means that the report has no label settings. The edits then show a neutral 1,
// not the band's print count of 5, and what they hold is dropped on OK.
TEST_F(ReportSettings, WithoutLabelSettingsTheLabelBoxIsGreyedAndNotWritten) {
  TBRDesignLoopband* band = AddLabelBand(5);
  // Proves that the callback ran; without it the checks inside could be skipped unnoticed.
  bool seen = false;
  ASSERT_TRUE(RunOk([&seen](TReportPropertyForm& f) {
    seen = true;
    for (QWidget* w : {static_cast<QWidget*>(f.FirstLabelEdit), static_cast<QWidget*>(f.LabelCountEdit),
                       static_cast<QWidget*>(f.FirstLabelUpDown), static_cast<QWidget*>(f.LabelCountUpDown),
                       static_cast<QWidget*>(f.FirstLabelCaption)})
      EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(f.FirstLabelEdit->Text(), "1");
    EXPECT_EQ(f.LabelCountEdit->Text(), "1");
    // Set by code, which a greyed edit allows. The 0 found in the report afterwards shows that OK
    // skips the box as a whole.
    f.FirstLabelEdit->SetText("4");
  }));
  EXPECT_TRUE(seen);
  EXPECT_EQ(report->LabelSettings().FirstLabel, 0);
  EXPECT_EQ(band->PrintCount(), 5);
}

// A first label of -1 and a print count of 0 are the states in which the value is asked for. The
// dialog cannot edit them, so it has to carry them through OK unchanged.
TEST_F(ReportSettings, LabelAskStatesSurviveOk) {
  TBRDesignLoopband* band = AddLabelBand(0);
  report->LabelSettings().FirstLabel = -1;
  report->LabelSettings().LabelCount = 8;
  ASSERT_TRUE(RunOk([](TReportPropertyForm& f) {
    // The boxes hold the state although they are hidden and disabled, and OK can tell from them
    // that the 1 in the edits is not a real value.
    for (QCheckBox* ask : {f.FirstLabelAsk, f.LabelCountAsk}) {
      EXPECT_TRUE(ask->isChecked());
      EXPECT_TRUE(ask->isHidden());
      EXPECT_FALSE(ask->isEnabled());
    }
    EXPECT_EQ(f.FirstLabelEdit->Text(), "1");
    EXPECT_EQ(f.LabelCountEdit->Text(), "1");
    EXPECT_FALSE(f.FirstLabelEdit->isEnabled());
    EXPECT_FALSE(f.LabelCountUpDown->isEnabled());
    // Greying is also done by colour: the edit takes the button face as its background and the
    // caption the colour of an inactive title.
    EXPECT_EQ(f.FirstLabelEdit->palette().color(QPalette::Disabled, QPalette::Base), printing::ToQColor(clBtnFace));
    EXPECT_EQ(f.LabelCountCaption->palette().color(QPalette::WindowText), printing::ToQColor(clInactiveCaption));
  }));
  EXPECT_EQ(report->LabelSettings().FirstLabel, -1);
  EXPECT_EQ(band->PrintCount(), 0);
  // The stored count of 8 differs from both the 1 on display and the band's 0, so a write from
  // either would be caught.
  EXPECT_EQ(report->LabelSettings().LabelCount, 8);
}

// With both values set the edits are live. The count has two places in the report, the band and
// the label settings, and OK must bring both to the same number.
TEST_F(ReportSettings, LabelValuesAreWrittenAndZeroBecomesOne) {
  TBRDesignLoopband* band = AddLabelBand(5);
  report->LabelSettings().FirstLabel = 3;
  ASSERT_TRUE(RunOk([](TReportPropertyForm& f) {
    EXPECT_EQ(f.FirstLabelEdit->Text(), "3");
    EXPECT_EQ(f.LabelCountEdit->Text(), "5");
    EXPECT_TRUE(f.FirstLabelEdit->isEnabled());
    EXPECT_FALSE(f.FirstLabelAsk->isChecked());
    // Labels count from 1, so a typed 0 is raised to 1 on OK.
    f.FirstLabelEdit->SetText("0");
    QTest::mouseClick(f.LabelCountUpDown->UpButton(), Qt::LeftButton);
  }));
  EXPECT_EQ(report->LabelSettings().FirstLabel, 1);
  EXPECT_EQ(band->PrintCount(), 6);
  EXPECT_EQ(report->LabelSettings().LabelCount, 6);
  // A second run for the count, because the first one used its up-down and so could not show what
  // happens to 0.
  ASSERT_TRUE(RunOk([](TReportPropertyForm& f) { f.LabelCountEdit->SetText("0"); }));
  EXPECT_EQ(band->PrintCount(), 1);
  EXPECT_EQ(report->LabelSettings().LabelCount, 1);
}

// Without a label band there is nowhere to put a print count, so only the first label can be
// edited and the stored count of 4 must outlast OK.
TEST_F(ReportSettings, WithoutALabelBandTheCountIsGreyedAndOnlyTheFirstLabelIsWritten) {
  report->LabelSettings().FirstLabel = 2;
  report->LabelSettings().LabelCount = 4;
  ASSERT_TRUE(RunOk([](TReportPropertyForm& f) {
    EXPECT_TRUE(f.FirstLabelEdit->isEnabled());
    EXPECT_FALSE(f.LabelCountEdit->isEnabled());
    EXPECT_FALSE(f.LabelCountUpDown->isEnabled());
    EXPECT_EQ(f.LabelCountEdit->Text(), "1");
    f.FirstLabelEdit->SetText("7");
  }));
  EXPECT_EQ(report->LabelSettings().FirstLabel, 7);
  EXPECT_EQ(report->LabelSettings().LabelCount, 4);
}

// A single undo must take back the margin, the label settings and the band's count together. That
// works only if the snapshot is made before the first of them is written.
TEST_F(ReportSettings, UndoTakesBackTheLabelSettingsWithTheRest) {
  AddLabelBand(5);
  report->LabelSettings().FirstLabel = 3;
  report->LabelSettings().LabelCount = 5;
  // Switched on before the dialog runs, as otherwise there would be no snapshot to return to.
  designer->SetUndoEnabled(true);
  ASSERT_TRUE(RunOk([](TReportPropertyForm& f) {
    f.FirstLabelEdit->SetText("9");
    f.LabelCountEdit->SetText("12");
    f.TopEdit->SetText("40");
  }));
  ASSERT_EQ(report->LabelSettings().FirstLabel, 9);
  ASSERT_DOUBLE_EQ(Measure("TopMargin"), 40);
  designer->Undo();
  EXPECT_EQ(report->LabelSettings().FirstLabel, 3);
  EXPECT_EQ(report->LabelSettings().LabelCount, 5);
  // Looked up by name rather than kept from AddLabelBand, so the check is about the band that
  // belongs to the form after the undo.
  auto* band = component::DynamicCast<TBRLoopBand>(root->FindComponent("LabelBand"));
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->PrintCount(), 5);
  EXPECT_DOUBLE_EQ(Measure("TopMargin"), 10);
}

// Opens the dialog by the two routes a user has: the window's action and the property dispatch for
// an element.
TEST_F(ReportSettings, TheDesignerWindowAndThePropertyDispatchOpenIt) {
  SetDesignerSettingsFileName(designeruitest::TempDir() + "/NO_BRDESIGN.INI");
  InstallDesignerUi();
  const auto owner = component::MakeOwned<TForm>();
  owner->SetName("HostForm");
  TReportDesignerForm window(owner.get());
  TBRepDesigner& engine = *window.BRepDesigner1();
  // Each callback serves one dialog, so another one is registered before the second route is
  // taken.
  WhenShown<TReportPropertyForm>([](TReportPropertyForm& form) {
    form.TitleEdit->setText("aus dem Menü");
    form.accept();
  });
  window.Action("ReportOptions")->trigger();
  // The control takes Unicode while the report keeps cp1252, so the umlaut has to be converted
  // before comparing.
  EXPECT_EQ(engine.BReport()->ReportTitle, text::Utf8ToCp1252("aus dem Menü"));

  WhenShown<TReportPropertyForm>([](TReportPropertyForm& form) {
    form.TitleEdit->setText("per Doppelklick");
    form.accept();
  });
  TControl* element = engine.BReport();
  bool changed = true;
  OpenPropertyDialog(engine, element, changed);
  EXPECT_EQ(engine.BReport()->ReportTitle, "per Doppelklick");
}

// PDF points per millimetre, about 2.835. 150 mm are therefore about 425.2 points.
constexpr double kPt = 72.0 / 25.4;

// Takes a page set up wholly in the dialog through saving, loading and printing, and measures
// where the rows land on the paper.
TEST_F(ReportSettings, ACustomLandscapePageInTwoColumnsPrintsWhereTheDialogSaid) {
  TtxtDataset* table = OpenTextTable(*designer, "Rows", "Kind:C:5::\r\n~\r\nR1\r\nR2\r\nR3\r\nR4\r\nR5\r\n");
  report->SetDataSet(table);
  report->ReportTitle = "Spaltenseite";
  report->Font()->SetName("Liberation Sans");
  TBRDesignBand* detail = Band("Detail", TBRBandType::rbDetail);
  detail->SetBandHeight(180);  // 18 mm: three rows in the 60 mm between the margins
  auto* text = Add<TBRDesignDBText>(detail, "KindText");
  text->SetDataSet(table);
  text->SetDataField("Kind");
  text->SetSize(50, 20, 300, 60);  // 5 mm right of the column, 2 mm down

  // Paper and orientation are chosen before the sizes are typed, so the typed values are the last
  // word. 150 x 100 is already the landscape page as it is meant to come out.
  ASSERT_TRUE(RunOk([](TReportPropertyForm& f) {
    f.PaperList->setCurrentIndex(f.PaperList->findText(Paper(TBRPaperSize::Custom)));
    QTest::mouseClick(f.Landscape, Qt::LeftButton);
    for (auto [edit, value] : {std::pair{f.WidthEdit, "150"}, std::pair{f.LengthEdit, "100"},
                               std::pair{f.TopEdit, "30"}, std::pair{f.BottomEdit, "10"},
                               std::pair{f.LeftEdit, "15"}, std::pair{f.RightEdit, "15"},
                               std::pair{f.ColumnSpaceEdit, "10"}, std::pair{f.ColumnsEdit, "2"}}) {
      // The edits are emptied and then typed into key by key, so the values pass the same filters
      // as a user's input.
      edit->SetText("");
      QTest::keyClicks(edit->Surface(), value);
    }
  }));
  ASSERT_EQ(report->Page.PaperSize(), TBRPaperSize::Custom);
  ASSERT_EQ(report->Page.Orientation(), TBROrientation::poLandscape);
  ASSERT_EQ(report->Page.Columns(), 2);

  std::string shown;
  // An empty path means that printing failed; shown then holds the messages for the test's output.
  const std::string pdf = PrintSavedDefinition(*designer, "Spaltenseite", shown);
  ASSERT_FALSE(pdf.empty()) << shown;

  // 150 x 100 mm.
  std::string info;
  double width = 0, height = 0;
  ASSERT_TRUE(PdfPageSize(pdf, width, height, info)) << info << shown;
  EXPECT_NEAR(width, 150 * kPt, 1.0) << info;
  EXPECT_NEAR(height, 100 * kPt, 1.0) << info;
  const auto pages = info.find("Pages:");
  int pageCount = 0;
  ASSERT_NE(pages, std::string::npos) << info;
  ASSERT_EQ(std::sscanf(info.c_str() + pages, "Pages: %d", &pageCount), 1);
  // One page only: five rows do not fit into one column of three, so the rest must go to the
  // second column and not to a new page.
  EXPECT_EQ(pageCount, 1) << info;

  // To look at the page: $TELVANTO_GRAB_DIR.
  if (const char* keep = std::getenv("TELVANTO_GRAB_DIR")) {
    EXPECT_EQ(std::system(("pdftoppm -r 60 -png '" + pdf + "' '" + keep + "/columns'").c_str()), 0);
  }

  // Rows 1 to 3 in the first column, 4 and 5 in the second, 10 mm apart:
  // columns of (150 - 15 - 15 - 10) / 2 = 55 mm start at 15 and 80 mm.
  const std::string bbox = CommandOutput("pdftotext -bbox '" + pdf + "' -");
  // Expected places in millimetres. R3 has left 15 + 5 = 20 and top 30 + 36 + 2 = 68. R4 is the
  // first in the second column, with left 80 + 5 = 85 and top 30 + 0 + 2 = 32.
  for (int row = 0; row < 5; ++row) {
    const std::string name = "R" + std::to_string(row + 1);
    WordBox w;
    ASSERT_TRUE(FindWordBox(bbox, name, w)) << name << "\n" << bbox;
    const double left = (row < 3 ? 15 : 80) + 5;
    const double top = 30 + 18 * (row % 3) + 2;
    // The word boxes are in points and are divided back to millimetres. The tolerance leaves room
    // for the distance between a text's frame and its glyphs.
    EXPECT_NEAR(w.xMin / kPt, left, 1.5) << name;
    EXPECT_NEAR(w.yMin / kPt, top, 2.0) << name;
  }
}

// What the dialog says when OK is pressed after edit: the refusals shown
// (cp1252), and whether it closed.
struct OkAnswer {
  std::vector<std::string> refusals;
  bool closed = false;
  bool focused = false;  // on the edit the answer names
};
// Runs the dialog once and reports how it took the OK. focusOn is optional and names the edit that
// should hold the focus after a refusal.
OkAnswer PressOk(TBRepDesigner& designer, TDesignBandReport* report,
                 const std::function<void(TReportPropertyForm&)>& edit,
                 const std::function<TdcCustomMaskEdit*(TReportPropertyForm&)>& focusOn = {}) {
  OkAnswer answer;
  // Takes the place of the message box: notes the text and answers at once, so that no box waits
  // for a user. It lasts until this function returns.
  ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
    answer.refusals.push_back(text.Cp1252());
    return static_cast<int>(mrOk);
  });
  // Captures by reference, which is sound because the dialog opens and closes inside the call
  // below, while the locals are alive.
  WhenShown<TReportPropertyForm>([&](TReportPropertyForm& form) {
    edit(form);
    form.findChild<QPushButton*>("OKButton")->click();
    // A closed form means that OK was accepted. After a refusal the dialog is still open, so it
    // has to be rejected here or the modal call would never return.
    if (!form.isVisible()) return;
    // The mask edit has an inner widget that receives the keys, so the focus is looked for there
    // and not on the edit itself.
    if (focusOn) answer.focused = form.focusWidget() == focusOn(form)->Surface();
    form.reject();
  });
  answer.closed = EditReportProperties(designer, report);
  return answer;
}

// Emptied first, so the text changes even when the new value equals the one already shown, such as
// 210 on A4.
void TypeInto(TdcCustomMaskEdit* edit, const char* value) {
  edit->SetText("");
  edit->SetText(value);
}

// Selects the custom entry before the sizes go in, which keeps them from being ignored as they
// would be for a named paper.
void ChooseCustomPaper(TReportPropertyForm& f, const char* width, const char* length) {
  f.PaperList->setCurrentIndex(f.PaperList->findText(Paper(TBRPaperSize::Custom)));
  TypeInto(f.WidthEdit, width);
  TypeInto(f.LengthEdit, length);
}

// A paper of its own is taken only when it prints on that paper and
// previews: beyond 3276,7 mm a printer's settings cannot hold its side. The
// refusal says the limit with its unit, and the page keeps its paper. The
// largest paper the dialog takes prints on itself and previews.
TEST_F(ReportSettings, APaperOfItsOwnIsTakenOnlyWhenItPrintsOnItselfAndPreviews) {
  // A size to type and the exact refusal expected for it.
  struct Case {
    const char* width;
    const char* length;
    const char* refusal;  // UTF-8
  };
  // The limit is 32767 tenths of a millimetre, the largest signed 16-bit number, so 3276,8 is just
  // too much. With both sides too large only the width is reported. An empty width gets a wording
  // of its own.
  const Case refused[] = {
      {"6000", "297", "6000 ist kein gültiger Wert für Feld 'Breite'. Der erlaubte Bereich ist 1 bis 3276,7 mm"},
      {"100000", "100000", "100000 ist kein gültiger Wert für Feld 'Breite'. Der erlaubte Bereich ist 1 bis 3276,7 mm"},
      {"210", "3276,8", "3276,8 ist kein gültiger Wert für Feld 'Länge'. Der erlaubte Bereich ist 1 bis 3276,7 mm"},
      {"0", "297", "0 ist kein gültiger Wert für Feld 'Breite'. Der erlaubte Bereich ist 1 bis 3276,7 mm"},
      {"", "297", "Feld 'Breite' muß einen Wert haben. Der erlaubte Bereich ist 1 bis 3276,7 mm"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.width) + " x " + c.length);
    const OkAnswer answer = PressOk(*designer, report, [&](TReportPropertyForm& f) { ChooseCustomPaper(f, c.width, c.length); });
    EXPECT_FALSE(answer.closed);
    // Compares the whole list, so a second message for the same OK would fail as well.
    EXPECT_EQ(answer.refusals, std::vector<std::string>{text::Utf8ToCp1252(c.refusal)});
    if (answer.closed) Reset();  // the next case starts from A4
    EXPECT_EQ(report->Page.PaperSize(), TBRPaperSize::A4);
    // The stored width is still that of A4, 2100 tenths of a millimetre, so the refusal came
    // before anything was written.
    EXPECT_DOUBLE_EQ(report->Page.Width(), 2100);
  }

  TtxtDataset* table = OpenTextTable(*designer, "Riesen", "Kind:C:5::\r\n~\r\nR1\r\n");
  report->SetDataSet(table);
  report->ReportTitle = "Riesenpapier";
  TBRDesignBand* detail = Band("Detail", TBRBandType::rbDetail);
  detail->SetBandHeight(100);
  auto* text = Add<TBRDesignDBText>(detail, "KindText");
  text->SetDataSet(table);
  text->SetDataField("Kind");
  text->SetSize(0, 0, 300, 60);
  // Exactly the limit on both sides is still accepted and is stored as 32767 x 32767.
  const OkAnswer taken = PressOk(*designer, report, [](TReportPropertyForm& f) { ChooseCustomPaper(f, "3276,7", "3276,7"); });
  ASSERT_TRUE(taken.closed) << (taken.refusals.empty() ? "" : taken.refusals[0]);
  EXPECT_EQ(report->Page.PaperSize(), TBRPaperSize::Custom);
  EXPECT_DOUBLE_EQ(report->Page.Width(), 32767);
  EXPECT_DOUBLE_EQ(report->Page.Length(), 32767);

  // Printed on that paper...
  std::string shown;
  const std::string pdf = PrintSavedDefinition(*designer, "Riesenpapier", shown);
  ASSERT_FALSE(pdf.empty()) << shown;
  std::string info;
  double width = 0, height = 0;
  ASSERT_TRUE(PdfPageSize(pdf, width, height, info)) << info << shown;
  EXPECT_NEAR(width, 3276.7 * kPt, 1.0) << info;
  EXPECT_NEAR(height, 3276.7 * kPt, 1.0) << info;
  EXPECT_NE(CommandOutput("pdftotext '" + pdf + "' -").find("R1"), std::string::npos);
  // To look at the page: the whole sheet small, its corner at 96 and 600 dpi.
  if (const char* keep = std::getenv("TELVANTO_GRAB_DIR")) {
    const std::string to = std::string(keep) + "/giant_paper";
    EXPECT_EQ(std::system(("pdftoppm -r 4 -png '" + pdf + "' '" + to + "_whole'").c_str()), 0);
    EXPECT_EQ(std::system(("pdftoppm -r 96 -W 300 -H 150 -png '" + pdf + "' '" + to + "_96'").c_str()), 0);
    EXPECT_EQ(std::system(("pdftoppm -r 600 -W 1800 -H 900 -png '" + pdf + "' '" + to + "_600'").c_str()), 0);
  }
  // ... and its pages read back for the preview at their size.
  report->PrepareReport();
  // After preparing, the pages are held by the sink, which the preview reads them from, counting
  // from 1.
  TBRPrinter* sink = report->PageSink();
  ASSERT_NE(sink, nullptr);
  ASSERT_EQ(sink->PageCount(), 1);
  std::unique_ptr<printing::TPageImage> page;
  ASSERT_NO_THROW(page = sink->GetPage(1));
  ASSERT_NE(page, nullptr);
  // The page image must have the paper's full size: millimetres to inches, times the image's
  // resolution.
  EXPECT_NEAR(page->Width(), 3276.7 / 25.4 * printing::TPageImage::kDpi, 1.0);
  EXPECT_NEAR(page->Height(), 3276.7 / 25.4 * printing::TPageImage::kDpi, 1.0);
}

// Margins are judged in pairs on the paper the dialog chose: two that
// together leave no printable area are refused naming both fields and the
// limit with its unit; the focus goes to the first, and the page keeps its
// margins. Pairs that leave any room are taken.
TEST_F(ReportSettings, MarginsThatLeaveNoPrintableAreaAreRefusedTogether) {
  // One set of four margins on one paper. An empty refusal means that OK must succeed.
  struct Case {
    const char* what;
    std::function<void(TReportPropertyForm&)> paper;  // null: A4 portrait
    const char* top;
    const char* bottom;
    const char* left;
    const char* right;
    const char* refusal;  // UTF-8; empty: taken
    bool leftPair;        // the refusal names left and right
  };
  const auto landscape = [](TReportPropertyForm& f) { f.Landscape->setChecked(true); };
  const auto small = [](TReportPropertyForm& f) { ChooseCustomPaper(f, "100", "50"); };
  // The sum has to be smaller than the side. 148,5 + 148,5 is exactly 297 and is refused, 148 +
  // 148 = 296 passes, and so does 104,9 + 105 = 209,9 on 210. On turned A4, 150 + 100 fits into
  // 297 although it would not fit into the upright width.
  const Case cases[] = {
      {"top and bottom on A4", nullptr, "200", "200", "10", "10",
       "Die Ränder 'Oben' (200 mm) und 'Unten' (200 mm) lassen zusammen keinen Druckbereich: Auf dem Papier von "
       "297 mm Länge müssen sie zusammen kleiner als 297 mm sein. Verkleinern Sie einen der beiden Ränder.",
       false},
      {"left and right on A4", nullptr, "10", "10", "150", "100",
       "Die Ränder 'Links' (150 mm) und 'Rechts' (100 mm) lassen zusammen keinen Druckbereich: Auf dem Papier von "
       "210 mm Breite müssen sie zusammen kleiner als 210 mm sein. Verkleinern Sie einen der beiden Ränder.",
       true},
      {"exactly the length", nullptr, "148,5", "148,5", "10", "10",
       "Die Ränder 'Oben' (148,5 mm) und 'Unten' (148,5 mm) lassen zusammen keinen Druckbereich: Auf dem Papier von "
       "297 mm Länge müssen sie zusammen kleiner als 297 mm sein. Verkleinern Sie einen der beiden Ränder.",
       false},
      {"a small paper of its own", small, "25", "25", "10", "10",
       "Die Ränder 'Oben' (25 mm) und 'Unten' (25 mm) lassen zusammen keinen Druckbereich: Auf dem Papier von "
       "50 mm Länge müssen sie zusammen kleiner als 50 mm sein. Verkleinern Sie einen der beiden Ränder.",
       false},
      {"just room on A4", nullptr, "148", "148", "104,9", "105", "", false},
      {"A4 turned", landscape, "100", "100", "150", "100", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    double before[TBRPage::kValueCount];
    // Takes a copy of the page's stored values, to prove after a refusal that none of them moved.
    report->Page.StoredValues(before);
    const OkAnswer answer = PressOk(
        *designer, report,
        [&](TReportPropertyForm& f) {
          // The paper is set before the margins, because they are judged against the paper in the
          // dialog and not the one still in the report.
          if (c.paper) c.paper(f);
          TypeInto(f.TopEdit, c.top);
          TypeInto(f.BottomEdit, c.bottom);
          TypeInto(f.LeftEdit, c.left);
          TypeInto(f.RightEdit, c.right);
        },
        [&](TReportPropertyForm& f) { return c.leftPair ? f.LeftEdit : f.TopEdit; });
    if (*c.refusal) {
      EXPECT_FALSE(answer.closed);
      EXPECT_EQ(answer.refusals, std::vector<std::string>{text::Utf8ToCp1252(c.refusal)});
      EXPECT_TRUE(answer.focused);
      double now[TBRPage::kValueCount];
      report->Page.StoredValues(now);
      // Exact comparison on purpose: after a refusal nothing may have been written, so not even a
      // rounding difference is acceptable.
      for (int i = 0; i < TBRPage::kValueCount; ++i) EXPECT_EQ(now[i], before[i]) << TBRPage::kValueNames[i];
      continue;
    }
    EXPECT_TRUE(answer.closed);
    EXPECT_TRUE(answer.refusals.empty()) << answer.refusals[0];
    // Reads the margins back in millimetres and compares them with the typed text, whose decimal
    // comma StrToFloat understands.
    for (auto [name, typed] : {std::pair{"TopMargin", c.top}, std::pair{"BottomMargin", c.bottom},
                               std::pair{"LeftMargin", c.left}, std::pair{"RightMargin", c.right}})
      EXPECT_DOUBLE_EQ(Measure(name), StrToFloat(typed)) << name;
  }
}

// The pictures go to $TELVANTO_GRAB_DIR when set (to look at them).
QString GrabPath(const char* name) {
  // Falls back to the temporary directory, so the pictures are written, and the saving is checked,
  // in an ordinary run too.
  const char* dir = std::getenv("TELVANTO_GRAB_DIR");
  return QString::fromStdString((dir ? std::string(dir) : designeruitest::TempDir()) + "/" + name);
}

// Saves pictures of the dialog in its main states for a person to look at. The checks cover only
// that the files can be written and that the refusals come up in a message box.
TEST_F(ReportSettings, Grab) {
  // Print count 0 and first label -1 put both label fields into their ask state, and the custom
  // paper opens the size panel, so the first picture shows the less usual layout.
  AddLabelBand(0);
  report->LabelSettings().FirstLabel = -1;
  report->Page.SetPaperSize(TBRPaperSize::Custom);
  TReportPropertyForm form(nullptr, designer, report);
  form.LoadFrom();
  // The form is never shown in this part, so its layout has to be given a size before it is
  // grabbed.
  form.adjustSize();
  EXPECT_TRUE(form.grab().save(GrabPath("report_property_form.png")));
  form.PaperList->setCurrentIndex(form.PaperList->findText(Paper(TBRPaperSize::A4)));
  EXPECT_TRUE(form.grab().save(GrabPath("report_property_form_a4.png")));
  form.Pages->setCurrentIndex(1);
  EXPECT_TRUE(form.grab().save(GrabPath("report_property_form_report.png")));

  // Two margins refused together, as the user meets the refusal: the
  // program's own message box over the dialog.
  report->Page.SetPaperSize(TBRPaperSize::A4);
  bool boxShown = false;
  // Unlike the hook in PressOk, this one lets the real message box appear, because the box itself
  // is to be pictured.
  ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
    // Queued before the box opens and run by the box's own event loop. The references stay valid
    // because the hook is still waiting in MessageBox at that moment.
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      // The settings dialog is modal as well. Finding it here would mean that the box did not
      // open, and then nothing is grabbed or closed.
      boxShown = box && !dynamic_cast<TReportPropertyForm*>(box);
      if (!boxShown) return;
      // Only the margin refusal mentions 'Oben', so the text decides which of the two file names
      // is used.
      EXPECT_TRUE(box->grab().save(GrabPath(text.Cp1252().find("'Oben'") != std::string::npos
                                                ? "report_property_form_margins_refused.png"
                                                : "report_property_form_paper_refused.png")));
      // Ends the box's event loop, so MessageBox returns and the click on OK can finish.
      box->close();
    });
    return gui::MessageBox(text, "Fehler", gui::MB_OK | gui::MB_ICONERROR, QApplication::activeModalWidget());
  });
  WhenShown<TReportPropertyForm>([](TReportPropertyForm& f) {
    TypeInto(f.TopEdit, "200");
    TypeInto(f.BottomEdit, "200");
    f.findChild<QPushButton*>("OKButton")->click();
    // The click returns after the box has closed, so this picture shows the dialog still open with
    // the refused values.
    EXPECT_TRUE(f.grab().save(GrabPath("report_property_form_margins.png")));
    f.reject();
  });
  EXPECT_FALSE(EditReportProperties(*designer, report));
  EXPECT_TRUE(boxShown);
  // And a paper no printer takes.
  boxShown = false;
  // Cleared above and run again with a paper that is too wide, so the flag must be set by this
  // second box.
  WhenShown<TReportPropertyForm>([](TReportPropertyForm& f) {
    ChooseCustomPaper(f, "6000", "297");
    f.findChild<QPushButton*>("OKButton")->click();
    EXPECT_TRUE(f.grab().save(GrabPath("report_property_form_paper.png")));
    f.reject();
  });
  EXPECT_FALSE(EditReportProperties(*designer, report));
  EXPECT_TRUE(boxShown);
}

}  // namespace
}  // namespace propdlgtest
