// The choice of an element's property dialog, the registry of extra element
// kinds, and the band dialogs driven by keys and clicks.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "controls/mask_edit.h"
#include "designer/ui/band_property_forms.h"
#include "designer/ui/element_property_forms.h"
#include "designer/ui/extra_element_types.h"
#include "designer/ui/property_dialogs.h"
#include "designer/ui/property_controls.h"
#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/text.h"
#include "property_dialog_fixture.h"
#include "report/br_frame.h"
#include "ui_environment.h"

namespace propdlgtest {

// A kind a host could add, and a class derived from it.
class TTestGauge : public TBRLabel {
  TV_CLASS(TTestGauge)
public:
  using TBRLabel::TBRLabel;
};
// Derives from the class that gets registered, so that the dispatch test can tell a match on the
// exact class from a match on any descendant.
class TTestGaugeChild : public TTestGauge {
  TV_CLASS(TTestGaugeChild)
public:
  using TTestGauge::TTestGauge;
};

}  // namespace propdlgtest

// The class record is a function-local static, built on the first call. Building it calls the
// parent's StaticClass(), so the parent's record exists first, whatever order the program's other
// statics are set up in.
const TClassInfo& propdlgtest::TTestGauge::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TTestGauge>("TTestGauge", &TBRLabel::StaticClass()).Creatable().Build();
  return info;
}
// Closes the chain TTestGaugeChild, TTestGauge, TBRLabel: the first call here also builds the
// record of TTestGauge if nothing has asked for it yet.
const TClassInfo& propdlgtest::TTestGaugeChild::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TTestGaugeChild>("TTestGaugeChild", &TTestGauge::StaticClass()).Creatable().Build();
  return info;
}

namespace propdlgtest {
namespace {

using Dispatch = PropertyDialogTest;

// One way to end a dialog. The name goes into the failure trace, and end gets the modal dialog
// that is open at that moment.
struct EndKind {
  const char* name;
  std::function<void(QDialog&)> end;
};
// Three ways out that must all count as a cancel. The second finds its button by the object name
// "CancelButton", so each dialog in the table below needs a child button of exactly that name.
const std::vector<EndKind> kCancels{
    {"escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    {"cancel button", [](QDialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("CancelButton"), Qt::LeftButton); }},
    {"close button", [](QDialog& d) { d.close(); }},
};

// Opens 14 elements with 3 ways to cancel, 42 dialogs in all, and compares the saved report after
// each one. A dialog that writes to its element before it is accepted therefore fails with its own
// class and way of closing in the trace.
TEST_F(Dispatch, EveryElementOpensItsOwnDialogAndCancellingChangesNothing) {
  TBRDesignBand* detail = Band("Detail1");
  auto* loop = Add<TBRDesignLoopband>(report, "Loop1");
  auto* strings = Add<TBRDesignStringsband>(report, "Strings1");
  auto* group = Add<TBRDesignGroup>(report, "Group1");
  auto* sub = Add<TBRDesignSubdetail>(report, "Sub1");
  auto* child = Add<TBRDesignChildBand>(report, "Child1");
  // The caption is a fixed text for the elements placed on a band, while the band, child, group
  // and subdetail dialogs carry the name of the element they edit.
  struct Row {
    TControl* element;
    const char* formClass;
    QString caption;
  };
  const std::vector<Row> rows{
      {Add<TBRDesignDBText>(detail, "DBText1"), "TDBTextPropertyForm", "Datenfeld"},
      {Add<TBRDesignShape>(detail, "Shape1"), "TShapePropertyForm", "Form"},
      {Add<TBRDesignExpr>(detail, "Expr1"), "TExpressionPropertyForm", "Berechneter Ausdruck"},
      {child, "TChildPropertyForm", "Child1"},
      {group, "TGroupPropertyForm", "Group1"},
      {sub, "TSubdetailPropertyForm", "Sub1"},
      {Add<TBRDesignSysdata>(detail, "Sys1"), "TSysDataPropertyForm", "Systemdaten"},
      {Add<TBRDesignImage>(detail, "Image1"), "TImagePropertyForm", "&Grafik"},
      {Add<TBRDesignDBImage>(detail, "DBImage1"), "TDBImagePropertyForm", "Grafik aus "},
      {Add<TBRDesignLabel>(detail, "Label1"), "TLabelPropertyForm", "Textfeld"},
      {Add<TBRDesignMemo>(detail, "Memo1"), "TMemoPropertyForm", "Memo"},
      {detail, "TBandPropertyForm", "Detail1"},
      {loop, "TBandPropertyForm", "Loop1"},
      {strings, "TBandPropertyForm", "Strings1"},
  };
  // Taken after the table has added its elements, because creating them changes the saved text
  // too. It is not renewed in the loop, so a change made by one dialog would also show in the
  // passes after it.
  const std::string before = Saved();
  for (const Row& row : rows)
    for (const EndKind& end : kCancels) {
      SCOPED_TRACE(std::string(row.formClass) + " " + end.name);
      std::string shownClass;
      QString shownCaption;
      // Queued before the dialog opens, since OpenPropertyDialog returns only when the dialog has
      // closed. The zero timer fires inside the dialog's own event loop, where the dialog is the
      // active modal widget.
      QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        shownClass = modal->metaObject()->className();
        shownCaption = modal->windowTitle();
        end.end(*static_cast<QDialog*>(modal));
      });
      // OpenPropertyDialog takes the element by reference and may put another object in its place,
      // as it does when a band changes its type. The copy keeps the row's pointer for the
      // comparison below.
      TControl* element = row.element;
      // Starts as true, so that the false expected below must have been written by the call.
      bool changed = true;
      OpenPropertyDialog(*designer, element, changed);
      EXPECT_EQ(shownClass, row.formClass);
      EXPECT_EQ(shownCaption, row.caption);
      EXPECT_FALSE(changed);
      EXPECT_EQ(element, row.element);
      EXPECT_EQ(Saved(), before);
    }
  EXPECT_FALSE(designer->Modified());
}

// A TBRLabel is not a TBRDesignLabel and has no dialog. Both start values are tried because a
// single one could not tell "left alone" from "set to that value".
TEST_F(Dispatch, APlainEngineLabelOpensNothingAndKeepsChanged) {
  TBRDesignBand* detail = Band("Detail1");
  TControl* label = Add<TBRLabel>(detail, "Plain1");
  for (bool start : {true, false}) {
    bool changed = start;
    OpenPropertyDialog(*designer, label, changed);
    // Gives queued events a turn, so that a dialog opened with a delay would be seen by the check
    // below.
    QCoreApplication::processEvents();
    EXPECT_EQ(changed, start);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// Unlike the plain label above, this element does get an answer: the true set here comes back as
// false. No callback waits to close a dialog, because none may open.
TEST_F(Dispatch, ARichTextFieldWithoutDataSetOpensNothingAndAnswersFalse) {
  TControl* element = Add<TBRDesignDBRichtext>(Band("Detail1"), "Rich1");
  bool changed = true;
  OpenPropertyDialog(*designer, element, changed);
  EXPECT_FALSE(changed);
}

TEST_F(Dispatch, TheReportOpensTheReportSettingsThroughTheEngine) {
  int calls = 0;
  // A copy of the current slots with one of them replaced, so the other dialogs stay as they were
  // installed. The callback returns nothing, and the report's route answers false even though the
  // settings were opened.
  TDesignerDialogs d = DesignerDialogs();
  d.ReportSettings = [&](TBRepDesigner& which) {
    EXPECT_EQ(&which, designer);
    ++calls;
  };
  SetDesignerDialogs(d);
  TControl* element = report;
  bool changed = true;
  OpenPropertyDialog(*designer, element, changed);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(changed);
}

// Follows one registered kind from its entry through creation, editing and the tool button. Its
// key 16 is accepted while 15 is refused, since the lower keys tried here belong to the engine's
// own add modes.
TEST_F(Dispatch, ARegisteredKindUsesItsOwnRoutineButNotForASubclass) {
  EXPECT_TRUE(ExtraElementTypes().empty());
  EXPECT_EQ(CreateExtraElement(16, root.get()), nullptr);
  int edits = 0;
  auto entry = std::make_unique<TExtraElementType>();
  entry->Key = 16;
  entry->ElementClass = &TTestGauge::StaticClass();
  entry->EditRoutine = [&](TBRepDesigner&, TControl*, bool& changed) {
    ++edits;
    changed = true;
  };
  entry->Hint = "Messuhr";
  RegisterExtraElementType(std::move(entry));
  // Takes the entry out again on every way out of the test, a failed ASSERT included; otherwise
  // the empty registry expected at the start would not hold for a repeated run. It is declared
  // after edits and so destroyed before it, which matters because the entry's routine refers to
  // that local counter.
  struct Unregister {
    ~Unregister() { UnregisterExtraElementType(16); }
  } unregister;

  // Refused: a taken key and the engine's own add modes.
  for (int key : {16, 0, 3, 15}) {
    auto again = std::make_unique<TExtraElementType>();
    again->Key = key;
    again->ElementClass = &TTestGauge::StaticClass();
    EXPECT_THROW(RegisterExtraElementType(std::move(again)), EComponentError) << key;
  }
  // The four refused entries left nothing behind: the registry still holds just the first one.
  EXPECT_EQ(ExtraElementTypes().size(), 1u);

  TBRDesignBand* detail = Band("Detail1");
  TComponent* made = CreateExtraElement(16, root.get());
  ASSERT_NE(made, nullptr);
  // Compares the addresses of the class records, which holds for the exact class and not for a
  // descendant.
  EXPECT_EQ(&made->ClassType(), &TTestGauge::StaticClass());
  auto* gauge = static_cast<TControl*>(made);
  gauge->SetParent(detail);
  TControl* element = gauge;
  bool changed = false;
  OpenPropertyDialog(*designer, element, changed);
  EXPECT_EQ(edits, 1);
  EXPECT_TRUE(changed);

  // The subclass is an ordinary label of the engine: no dialog at all.
  TControl* sub = Add<TTestGaugeChild>(detail, "Sub1");
  EXPECT_FALSE(IsExtraElement(sub));
  // Set to true again because an element without a dialog leaves the flag alone. A false here, or
  // a second count in edits, would mean that the subclass was taken for the registered kind.
  changed = true;
  OpenPropertyDialog(*designer, sub, changed);
  EXPECT_EQ(edits, 1);
  EXPECT_TRUE(changed);

  // The tool button sets the engine's add mode to its tag.
  auto* button = new TComponent(root.get());
  button->SetTag(16);
  // The sender need not be a real button: a plain component with a tag is enough, and the tag 16
  // becomes the add mode.
  ExtraElementButtonClick(*ExtraElementTypes().front(), button);
  EXPECT_EQ(designer->AddMode(), 16);
}

// Reaches the label dialog by two routes: first by calling the installed slot directly, then
// through the engine's EditElementProperties, which needs the handler attached to this designer.
// Each callback is handed over before the call that opens its dialog, because that call blocks
// until the dialog closes.
TEST_F(Dispatch, TheEngineSlotsOpenTheDialogs) {
  InstallPropertyDialogs();
  auto* label = Add<TBRDesignLabel>(Band("Detail1"), "Label1");
  WhenShown<TLabelPropertyForm>([](TLabelPropertyForm& form) {
    form.CaptionEdit->setText("Slot");
    form.accept();
  });
  TControl* element = label;
  bool changed = false;
  ASSERT_TRUE(DesignerDialogs().PropertyDialog);
  DesignerDialogs().PropertyDialog(*designer, element, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(label->Caption(), "Slot");
  WhenShown<TFramePropertyForm>([](TFramePropertyForm& form) { form.reject(); });
  DesignerDialogs().FrameDialog(*designer);
  // The engine's own property request goes through the attached handler.
  AttachPropertyDialogs(*designer);
  WhenShown<TLabelPropertyForm>([](TLabelPropertyForm& form) {
    form.CaptionEdit->setText("Engine");
    form.accept();
  });
  TComponent* asked = label;
  EXPECT_TRUE(designer->EditElementProperties(asked));
  EXPECT_EQ(label->Caption(), "Engine");
  EXPECT_TRUE(designer->Modified());
}

// --- band dialog ---------------------------------------------------------------------------

using BandDialog = PropertyDialogTest;

TEST_F(BandDialog, TheTypeListEnablesThePrintBoxesOfEachPosition) {
  TBRDesignBand* band = Band("Detail1");
  TBRCustomBand* ref = band;
  // The form is never shown or accepted here. LoadFrom fills its controls from the band, and the
  // band itself stays as it is because StoreTo is not called.
  TBandPropertyForm form(nullptr, *designer, ref);
  form.LoadFrom();
  // Each flag stands for a group of boxes that change together: newPage for the new page and new
  // column boxes, firstPages for the first, odd and even page boxes.
  struct Case {
    int position;
    bool newPage, firstPages, lastPage, bottom;
    const char* page;
  };
  // Position 7 is the odd one out: it alone offers NotOnLastPage and it alone takes AlignToBottom
  // away. Positions 8 and 9 have the same boxes as 4 to 6 but bring their own page to the front.
  const std::vector<Case> cases{
      {0, false, false, false, true, "BandPage"},  {1, false, true, false, true, "BandPage"},
      {2, false, true, false, true, "BandPage"},   {3, true, false, false, true, "BandPage"},
      {4, true, true, false, true, "BandPage"},    {5, true, true, false, true, "BandPage"},
      {6, true, true, false, true, "BandPage"},    {7, false, true, true, false, "BandPage"},
      {8, true, true, false, true, "LoopPage"},    {9, true, true, false, true, "StringsPage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // Every box is ticked before the type changes, also those the previous position disabled. A
    // box found unticked afterwards was therefore cleared by the change, which is how a disabled
    // option is kept from being stored.
    for (QCheckBox* box : {form.ForceNewPage, form.ForceNewColumn, form.NotOnFirstPage, form.OddPages, form.EvenPages,
                           form.NotOnLastPage, form.AlignToBottom})
      box->setChecked(true);
    form.TypeCombo->setCurrentIndex(c.position);
    EXPECT_EQ(form.ForceNewPage->isEnabled(), c.newPage);
    EXPECT_EQ(form.ForceNewColumn->isEnabled(), c.newPage);
    EXPECT_EQ(form.ForceNewPage->isChecked(), c.newPage);
    EXPECT_EQ(form.NotOnFirstPage->isEnabled(), c.firstPages);
    EXPECT_EQ(form.OddPages->isEnabled(), c.firstPages);
    EXPECT_EQ(form.EvenPages->isChecked(), c.firstPages);
    EXPECT_EQ(form.NotOnLastPage->isEnabled(), c.lastPage);
    EXPECT_EQ(form.NotOnLastPage->isChecked(), c.lastPage);
    EXPECT_EQ(form.AlignToBottom->isEnabled(), c.bottom);
    EXPECT_EQ(form.AlignToBottom->isChecked(), c.bottom);
    EXPECT_EQ(form.Pages->currentWidget()->objectName(), c.page);
  }
}

TEST_F(BandDialog, ThePageFilterLoadsAndStoresBothWays) {
  struct Load {
    int start, step;
    bool odd, even;
  };
  // With a step of 2, a start of 0 or 1 ticks the odd box and a start of 2 the even one. Other
  // pairs tick neither: 3/2 is loaded with both boxes empty.
  for (const Load& c : std::vector<Load>{{0, 2, true, false}, {1, 2, true, false}, {2, 2, false, true},
                                         {0, 0, false, false}, {3, 2, false, false}}) {
    TBRDesignBand* band = Band("Header" + std::to_string(c.start) + std::to_string(c.step), TBRBandType::rbPageHeader);
    band->StartPageNum = c.start;
    band->PageStep = c.step;
    TBRCustomBand* ref = band;
    TBandPropertyForm form(nullptr, *designer, ref);
    form.LoadFrom();
    EXPECT_EQ(form.OddPages->isChecked(), c.odd) << c.start << "/" << c.step;
    EXPECT_EQ(form.EvenPages->isChecked(), c.even) << c.start << "/" << c.step;
  }
  struct Store {
    bool odd, even;
    int start, step;
  };
  // Both boxes ticked store 1/2, the same as odd alone, so that choice reads back as odd only. No
  // box ticked stores 0/0.
  for (const Store& c : std::vector<Store>{{true, false, 1, 2}, {false, true, 2, 2}, {true, true, 1, 2},
                                           {false, false, 0, 0}}) {
    TBRDesignBand* band = Band("Store" + std::to_string(c.odd) + std::to_string(c.even), TBRBandType::rbPageHeader);
    // 7 and 9 appear in none of the expected results, so a field that StoreTo skipped would be
    // noticed.
    band->StartPageNum = 7;
    band->PageStep = 9;
    TBRCustomBand* ref = band;
    TBandPropertyForm form(nullptr, *designer, ref);
    form.LoadFrom();
    form.OddPages->setChecked(c.odd);
    form.EvenPages->setChecked(c.even);
    form.StoreTo();
    EXPECT_EQ(band->StartPageNum, c.start);
    EXPECT_EQ(band->PageStep, c.step);
  }
}

// Changing the type replaces the band by an object of another class. The test gives the old band a
// font, a frame, locks, children, a dependent child band, a link and the selection, and then
// checks what the new object takes over.
TEST_F(BandDialog, ADetailBandBecomesALoopBandWithEverythingItHad) {
  TBRDesignBand* detail = Band("Detail1", TBRBandType::rbDetail, 60);
  TFont font;
  font.SetName("Arial");
  font.SetSize(14);
  detail->SetFont(&font);
  detail->Frame()->SetDrawTop(true);
  detail->Frame()->SetWidth(3);
  detail->Frame()->SetStyle(TPenStyle::psDash);
  // Two locks are set and BlockDelete is left out, so the checks below show that the locks are
  // carried over one by one and not as a whole.
  Lock(detail, "BlockMove");
  Lock(detail, "BlockResize");
  Add<TBRDesignLabel>(detail, "Back");
  Add<TBRDesignLabel>(detail, "Middle");
  Add<TBRDesignShape>(detail, "Front");
  auto* child = Add<TBRDesignChildBand>(report, "Child1");
  child->SetParentBand(detail);
  TBRDesignBand* other = Band("Other", TBRBandType::rbSummary);
  other->SetLinkBand(detail);
  designer->SelectComponent(detail);
  // Read before the dialog opens, because detail is replaced by it. After the call the band is
  // reached through element.
  const int pixelHeight = detail->Height();

  WhenShown<TBandPropertyForm>([](TBandPropertyForm& form) {
    form.TypeCombo->setCurrentIndex(TBandPropertyForm::kLoop);
    form.PrintCountEdit->SetText("");
    // The count is emptied first and then typed as real keys. The "x" is not taken by the field,
    // so "5x" ends as a print count of 5.
    QTest::keyClicks(form.PrintCountEdit->Surface(), "5x");
    form.accept();
  });
  TControl* element = detail;
  bool changed = false;
  OpenPropertyDialog(*designer, element, changed);
  ASSERT_TRUE(changed);
  auto* loop = component::DynamicCast<TBRDesignLoopband>(element);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->Name(), "Detail1");
  EXPECT_EQ(loop->PrintCount(), 5);
  EXPECT_EQ(loop->Height(), pixelHeight);
  EXPECT_EQ(loop->Font()->Size(), 14);
  EXPECT_TRUE(loop->Frame()->DrawTop());
  EXPECT_EQ(loop->Frame()->Width(), 3);
  EXPECT_EQ(loop->Frame()->Style(), TPenStyle::psDash);
  EXPECT_TRUE(designer->Addons()->GetBoolValue(loop, "BlockMove"));
  EXPECT_TRUE(designer->Addons()->GetBoolValue(loop, "BlockResize"));
  EXPECT_FALSE(designer->Addons()->GetBoolValue(loop, "BlockDelete"));
  EXPECT_EQ(Names(loop), (std::vector<std::string>{"Back", "Middle", "Front"}));
  // The two references to the old band fare differently: the child band's parent moves on to the
  // new loop band, while the link from the other band is dropped.
  EXPECT_EQ(child->ParentBand(), loop);
  EXPECT_EQ(other->LinkBand(), nullptr);
  ASSERT_EQ(designer->SelectedCount(), 1);
  EXPECT_EQ(designer->SelectedItem(0), loop);
  EXPECT_EQ(root->FindComponent("Detail1"), loop);

  // The saved definition reads back as the same loop band.
  const std::string saved = Saved();
  // Loading builds the report anew, so the band and its child are looked up by name again instead
  // of through the earlier pointers.
  TMemoryStream stream(saved);
  designer->LoadReportStream(stream);
  auto* reread = component::DynamicCast<TBRDesignLoopband>(root->FindComponent("Detail1"));
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->PrintCount(), 5);
  EXPECT_EQ(Names(reread), (std::vector<std::string>{"Back", "Middle", "Front"}));
  EXPECT_EQ(static_cast<TBRDesignChildBand*>(root->FindComponent("Child1"))->ParentBand(), reread);
  EXPECT_TRUE(designer->Addons()->GetBoolValue(reread, "BlockMove"));
}

// Two changes of type in a row through the same ref: each successful call leaves it pointing at
// the new band, and the second call starts from there.
TEST_F(BandDialog, ALoopBandBecomesAPageHeaderAndAPlainBandAStringsBand) {
  auto* loop = Add<TBRDesignLoopband>(report, "Loop1");
  TBRCustomBand* ref = loop;
  WhenShown<TBandPropertyForm>([](TBandPropertyForm& form) {
    form.TypeCombo->setCurrentIndex(TBandPropertyForm::kPageHeader);
    form.accept();
  });
  ASSERT_TRUE(EditBandProperties(*designer, nullptr, ref));
  auto* plain = component::DynamicCast<TBRDesignBand>(ref);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->BandType(), TBRBandType::rbPageHeader);
  EXPECT_EQ(plain->Name(), "Loop1");

  WhenShown<TBandPropertyForm>([](TBandPropertyForm& form) {
    form.TypeCombo->setCurrentIndex(TBandPropertyForm::kStrings);
    // Handed over inside the outer dialog's callback and before the click, because the click opens
    // the items dialog on top and comes back only after it has closed.
    WhenShown<TStringbandItemsForm>([](TStringbandItemsForm& items) {
      items.Memo()->setPlainText("Nord\nSüd");
      items.accept();
    });
    QTest::mouseClick(form.StringsButton, Qt::LeftButton);
    form.accept();
  });
  ASSERT_TRUE(EditBandProperties(*designer, nullptr, ref));
  auto* strings = component::DynamicCast<TBRDesignStringsband>(ref);
  ASSERT_NE(strings, nullptr);
  ASSERT_EQ(strings->Items().Count(), 2);
  EXPECT_EQ(strings->Items().Strings(0), "Nord");
  // The engine keeps its strings in cp1252, while this source text is UTF-8: the "ü" is two bytes
  // here and one byte in the stored item.
  EXPECT_EQ(strings->Items().Strings(1), text::Utf8ToCp1252("Süd"));
}

// The button creates its band at once, not on accept. With Footer1 present the next one is
// Footer2; it survives the cancel and marks the report as modified, but the group is not tied to
// it. The subdetail then gets Header1 and Footer3, and accepting does tie them.
TEST_F(BandDialog, TheFooterButtonMakesTheNextFreeFooterKeptAfterCancel) {
  auto* group = Add<TBRDesignGroup>(report, "Group1");
  Band("Footer1", TBRBandType::rbGroupFooter);
  ASSERT_FALSE(designer->Modified());
  WhenShown<TGroupPropertyForm>([](TGroupPropertyForm& form) {
    QTest::mouseClick(form.NewFooterButton, Qt::LeftButton);
    EXPECT_EQ(form.FooterCombo->currentText(), "Footer2");
    form.reject();
  });
  EXPECT_FALSE(EditGroupProperties(*designer, nullptr, group));
  auto* footer = component::DynamicCast<TBRCustomBand>(root->FindComponent("Footer2"));
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->Parent(), report);
  EXPECT_EQ(footer->BandType(), TBRBandType::rbGroupFooter);
  EXPECT_EQ(group->FooterBand(), nullptr);
  EXPECT_TRUE(designer->Modified());

  auto* sub = Add<TBRDesignSubdetail>(report, "Sub1");
  WhenShown<TSubdetailPropertyForm>([](TSubdetailPropertyForm& form) {
    QTest::mouseClick(form.NewHeaderButton, Qt::LeftButton);
    QTest::mouseClick(form.NewFooterButton, Qt::LeftButton);
    form.accept();
  });
  EXPECT_TRUE(EditSubDetailProperties(*designer, nullptr, sub));
  ASSERT_NE(sub->HeaderBand(), nullptr);
  EXPECT_EQ(sub->HeaderBand()->Name(), "Header1");
  EXPECT_EQ(sub->FooterBand()->Name(), "Footer3");
}

// LoopA already has LoopB as its master and X is already linked to LoopB, so choosing LoopA as
// master and X as link for LoopB would close two circles. The dialog still answers true, but both
// choices are dropped.
TEST_F(BandDialog, CircularMastersAndLinksChangeNothing) {
  auto* a = Add<TBRDesignLoopband>(report, "LoopA");
  auto* b = Add<TBRDesignLoopband>(report, "LoopB");
  a->SetMaster(b);
  TBRCustomBand* ref = b;
  // The callback runs when the dialog shows, and by then the band X created below is in the report
  // and in the link list.
  WhenShown<TBandPropertyForm>([](TBandPropertyForm& form) {
    form.LoopMasterCombo->setCurrentIndex(form.LoopMasterCombo->findText("LoopA"));
    form.LinkCombo->setCurrentIndex(form.LinkCombo->findText("X"));
    form.accept();
  });
  TBRDesignBand* x = Band("X", TBRBandType::rbSummary);
  x->SetLinkBand(b);
  EXPECT_TRUE(EditBandProperties(*designer, nullptr, ref));
  EXPECT_EQ(b->Master(), report);
  EXPECT_EQ(b->LinkBand(), nullptr);
  EXPECT_EQ(a->Master(), b);
}

TEST_F(BandDialog, ChildDialogSetsParentAndPageFilterAndIsGrabbed) {
  TBRDesignBand* detail = Band("Detail1");
  auto* child = Add<TBRDesignChildBand>(report, "Child1");
  WhenShown<TChildPropertyForm>([](TChildPropertyForm& form) {
    form.ParentCombo->setCurrentIndex(form.ParentCombo->findText("Detail1"));
    form.EvenPages->setChecked(true);
    form.Frame->Bottom->setChecked(true);
    form.ConditionEdit->setText("PAGE > 1");
    form.accept();
  });
  EXPECT_TRUE(EditChildBandProperties(*designer, nullptr, child));
  EXPECT_EQ(child->ParentBand(), detail);
  // The even box alone is stored as start 2 and step 2, the same pair the band dialog uses.
  EXPECT_EQ(child->StartPageNum, 2);
  EXPECT_EQ(child->PageStep, 2);
  EXPECT_TRUE(child->Frame()->DrawBottom());
  EXPECT_EQ(child->Expression, "PAGE > 1");

  TBRCustomBand* ref = detail;
  // Draws the band dialog into a picture in the test's temporary folder, with a second copy if
  // TELVANTO_GRAB_DIR names a folder to keep it in. The dialog is then rejected, so the band is
  // not changed by it.
  WhenShown<TBandPropertyForm>([](TBandPropertyForm& form) {
    const QImage image = form.grab().toImage();
    EXPECT_TRUE(image.save(QString::fromStdString(designeruitest::TempDir() + "/band_dialog.png")));
    if (const char* keep = std::getenv("TELVANTO_GRAB_DIR"))
      image.save(QString::fromUtf8(keep) + "/band_dialog.png");
    form.reject();
  });
  EditBandProperties(*designer, nullptr, ref);
}

}  // namespace
}  // namespace propdlgtest
