// The element editor beside the tool bars kept in step with the selection
// (caption, edit, combo), the combo's choice written back, the description
// of each kind of element, and the style and field combo routines.
#include <gtest/gtest.h>

#include "designer/engine/combo_routines.h"
#include "designer/engine/designer_bindings.h"
#include "designer/engine/sync_routines.h"
#include "designer/stream/property_access.h"
#include "designer/stream/property_addons.h"
#include "platform/component/class_builder.h"
#include "tests/designer/support/rep_designer_fixture.h"

using designertest::EngineFixture;

namespace {

// A host control without a window: the published properties the engine
// reads and writes by name.
class TFakeControl : public TComponent {
  // The macro declares the StaticClass defined below the class. The published names are what the
  // engine finds this control by, so it needs no window and no real control type.
  TV_CLASS(TFakeControl)
public:
  using TComponent::TComponent;
  std::string Caption, Text;
  bool Visible = true, Enabled = true, Down = false;
  TStringList Items;
  // -1 means no entry is chosen. The value is not clamped to the list, so a test can set an index
  // past the end to reach the fallbacks.
  int ItemIndex = -1;
  // Sorted has no flag of its own. It reads and sets the state of Items, so control and list
  // cannot disagree.
  bool Sorted() const { return Items.Sorted(); }
  void SetSorted(bool v) { Items.SetSorted(v); }
  // Hands out the live list, so entries added through the pointer land in this control. The cast
  // is needed because the getter is const. SetItemList goes through Assign, so Items stays the
  // same object and pointers to it stay valid.
  TStrings* ItemList() const { return const_cast<TStringList*>(&Items); }
  void SetItemList(TStrings* v) { Items.Assign(v); }
  // The text of the chosen entry, as a combo box shows it.
  std::string Shown() const { return ItemIndex >= 0 && ItemIndex < Items.Count() ? Items.Strings(ItemIndex) : ""; }
};

// The strings are the lookup keys: renaming one here cuts the engine off from the member even
// though the code still compiles. The last argument of the Bool and Int entries repeats the
// member's initial value, so change both together.
const TClassInfo& TFakeControl::StaticClass() {
  using C = TFakeControl;
  // Built once, on the first call, and kept to the end of the program, so the returned reference
  // stays valid.
  static const TClassInfo info = component::ClassBuilder<C>("TFakeControl", &TComponent::StaticClass())
                                     .Str("Caption", &C::Caption, &C::Caption)
                                     .Str("Text", &C::Text, &C::Text)
                                     .Bool("Visible", &C::Visible, &C::Visible, true)
                                     .Bool("Enabled", &C::Enabled, &C::Enabled, true)
                                     .Bool("Down", &C::Down, &C::Down, false)
                                     .Object<TStrings>("Items", &C::ItemList, &C::SetItemList)
                                     .Int("ItemIndex", &C::ItemIndex, &C::ItemIndex, -1)
                                     .Bool("Sorted", &C::Sorted, &C::SetSorted, false)
                                     .Build();
  return info;
}

class Sync : public ::testing::Test, public EngineFixture {
protected:
  // The base classes are constructed first, so root and designer can already be used here. The
  // three controls are handed to the designer before anything is selected, which is why a later
  // selection finds them.
  Sync() {
    edit = new TFakeControl(root.get());
    combo = new TFakeControl(root.get());
    type = new TFakeControl(root.get());
    designer->SetEditorEditControl(edit);
    designer->SetEditorCombobox(combo);
    designer->SetEditorTypeLabel(type);
    detail = Band("Detail", 100);
  }
  // The element is owned by root but sits on the detail band. Root therefore finds it by name,
  // while its position is relative to the band.
  template <class E>
  E* Element(const std::string& name, int left = 0, int top = 0) {
    auto* e = new E(root.get());
    e->SetName(name);
    e->SetParent(detail);
    e->SetLeft(left);
    e->SetTop(top);
    return e;
  }
  // SelectComponent adds to the selection, so the old one is cleared first. The explicit update
  // also covers a null control, where nothing is selected but the editor still has to be brought
  // up to date.
  void Select(TControl* c) {
    designer->ClearSelection();
    if (c) designer->SelectComponent(c);
    designer->UpdateSelectionControls();
  }
  TFakeControl* edit = nullptr;
  TFakeControl* combo = nullptr;
  TFakeControl* type = nullptr;
  TBRDesignBand* detail = nullptr;
};

// Goes through the kinds in turn on the same three controls, so each step also proves that what
// the previous kind showed or hid is undone.
TEST_F(Sync, CaptionEditAndComboPerKind) {
  auto* label = Element<TBRDesignLabel>("Reportlabel1");
  label->SetCaption("Hello");
  Select(label);
  EXPECT_EQ(type->Caption, "Text");
  EXPECT_TRUE(edit->Visible);
  EXPECT_EQ(edit->Text, "Hello");
  EXPECT_FALSE(combo->Visible);
  // Text typed in the edit becomes the caption.
  edit->Text = "World";
  // Setting Text on the fake control raises no event, so the handler is called by hand, as
  // ElementTypeChanged is for the combo below.
  designer->ElementTextChanged(edit);
  EXPECT_EQ(label->Caption(), "World");
  EXPECT_TRUE(designer->Modified());
  auto* expr = Element<TBRDesignExpr>("Expression1");
  expr->SetExpression("1+2");
  Select(expr);
  EXPECT_EQ(type->Caption, "Ausdruck");
  EXPECT_EQ(edit->Text, "1+2");
  edit->Text = "3*4";
  designer->ElementTextChanged(edit);
  EXPECT_EQ(expr->Expression(), "3*4");
  // Bands: the ten entries, the band type chosen; choosing writes it back.
  Select(detail);
  EXPECT_EQ(type->Caption, "Band");
  EXPECT_TRUE(combo->Visible);
  EXPECT_FALSE(edit->Visible);
  EXPECT_EQ(combo->Items.Count(), 10);
  EXPECT_EQ(combo->Shown(), "Detail");
  // The index is the position in the combo's ten entries. Entry 7 is the title band, and the
  // detail band shown before is entry 1.
  combo->ItemIndex = 7;
  designer->ElementTypeChanged(combo);
  EXPECT_EQ(detail->BandType(), TBRBandType::rbTitle);
  // Child bands: their own caption, falling back to the runtime text
  // the messages have ("Systemfield" and "BandChildband" are missing).
  auto* child = new TBRDesignChildBand(root.get());
  // A child band hangs on the report itself, so it is built by hand: Element would put it on the
  // detail band.
  child->SetParent(report);
  Select(child);
  EXPECT_EQ(type->Caption, "Kindband");
  EXPECT_FALSE(combo->Visible);
  auto* sys = Element<TBRDesignSysdata>("Sysdata1");
  sys->SetData(TBRSysDataType::brsPageNumber);
  Select(sys);
  EXPECT_EQ(type->Caption, "Systemdaten");
  // The combo has its own order: the page number is entry 5, and entry 0, written back below, is
  // the date.
  EXPECT_EQ(combo->ItemIndex, 5);
  EXPECT_EQ(combo->Shown(), "Seite");
  combo->ItemIndex = 0;
  designer->ElementTypeChanged(combo);
  EXPECT_EQ(sys->Data(), TBRSysDataType::brsDate);
  // A plain rectangle shows the rectangle entry and becomes a round one.
  auto* shape = Element<TBRDesignShape>("Shape1");
  Select(shape);
  EXPECT_EQ(combo->ItemIndex, 2);
  EXPECT_EQ(combo->Shown(), "Rechteck");
  // The index is still the 2 that the selection put there. Reading and writing are not mirror
  // images for this entry: a plain rectangle is shown as 2, but 2 is written back as brsRoundRect.
  designer->ElementTypeChanged(combo);
  EXPECT_EQ(shape->Shape(), TBRShapeType::brsRoundRect);
  combo->ItemIndex = 0;
  designer->ElementTypeChanged(combo);
  EXPECT_EQ(shape->Shape(), TBRShapeType::brsCircle);
  // A locked element disables edit and combo.
  designer->Addons()->SetBoolValue(label, "BlockChange", true);
  Select(label);
  EXPECT_FALSE(edit->Enabled);
  EXPECT_FALSE(combo->Enabled);
  // Nothing selected: "Report"; several: empty.
  Select(nullptr);
  EXPECT_EQ(type->Caption, "Bericht");
  EXPECT_FALSE(edit->Visible);
  EXPECT_FALSE(combo->Visible);
  designer->SelectComponent(label);
  // No UpdateSelectionControls here: SelectComponent refreshes the caption itself once the second
  // element joins the selection.
  designer->SelectComponent(expr);
  EXPECT_EQ(type->Caption, "");
}

// The combo shows display labels, which need not be unique. Here First and Second are both "Same",
// so the text alone cannot tell them apart and the later field, Second, is taken.
TEST_F(Sync, DataFieldComboTakesTheLastFieldOfALabel) {
  auto* t = Table("Names", "First:C:20::\r\nSecond:C:20::\r\n__Hidden:C:5::\r\n", {"a,b,c"});
  t->FieldByName("First")->SetDisplayLabel("Same");
  t->FieldByName("Second")->SetDisplayLabel("Same");
  auto* field = Element<TBRDesignDBText>("DBText1");
  field->SetDataSet(t);
  field->SetDataField("First");
  Select(field);
  EXPECT_EQ(type->Caption, "Datenfeld");
  EXPECT_EQ(combo->Items.Count(), 2);  // "__" fields are not shown
  EXPECT_TRUE(combo->Visible);
  // The text is set instead of the index, unlike for bands, shapes and system data.
  combo->Text = "Same";
  designer->ElementTypeChanged(combo);
  EXPECT_EQ(field->DataField(), "Second");
  EXPECT_EQ(field->Caption(), "Same");
}

// Entries 8 and 9 stand for bands with a class of their own, loop and strings. The other entries
// used here are types of a plain band. Moving between these groups needs a new object, which has
// to take over name, parent, height, elements and selection.
TEST_F(Sync, BandComboExchangesTheBandClassWhenTheEntryNeedsAnother) {
  enum class Kind { Plain, Loop, Strings };
  // Tells the bands apart by class, not by BandType. Whatever is neither a loop nor a strings band
  // counts as Plain.
  const auto kindOf = [](const TControl* c) {
    return c->Is<TBRDesignLoopband>() ? Kind::Loop : c->Is<TBRDesignStringsband>() ? Kind::Strings : Kind::Plain;
  };
  struct Row {
    Kind from;
    int entry;
    Kind to;
    TBRBandType type;  // of a plain band afterwards
  };
  // For example, the second row starts with a loop band and picks entry 7: a plain band of type
  // rbTitle must result. Where the target is Loop or Strings, the type column is only a filler and
  // is not compared. The last row stays plain, so only the type changes.
  const Row rows[] = {
      {Kind::Loop, 1, Kind::Plain, TBRBandType::rbDetail},
      {Kind::Loop, 7, Kind::Plain, TBRBandType::rbTitle},
      {Kind::Strings, 0, Kind::Plain, TBRBandType::rbColumnHeader},
      {Kind::Plain, 8, Kind::Loop, TBRBandType::rbDetail},
      {Kind::Plain, 9, Kind::Strings, TBRBandType::rbDetail},
      {Kind::Loop, 9, Kind::Strings, TBRBandType::rbDetail},
      {Kind::Strings, 8, Kind::Loop, TBRBandType::rbDetail},
      {Kind::Plain, 4, Kind::Plain, TBRBandType::rbPageHeader},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(row.from) << " entry " << row.entry);
    // The casts give the three branches one common type, which the conditional operator needs.
    TBRCustomBand* band = row.from == Kind::Loop      ? static_cast<TBRCustomBand*>(new TBRDesignLoopband(root.get()))
                          : row.from == Kind::Strings ? static_cast<TBRCustomBand*>(new TBRDesignStringsband(root.get()))
                                                      : static_cast<TBRCustomBand*>(new TBRDesignBand(root.get()));
    band->SetName("Chosen");
    band->SetParent(report);
    band->SetHeight(77);
    auto* label = new TBRDesignLabel(root.get());
    label->SetName("OnTheBand");
    label->SetParent(band);
    Select(band);
    combo->ItemIndex = row.entry;
    designer->ElementTypeChanged(combo);
    // The band is looked up by name because the old pointer may no longer be the control on the
    // report. Below this point only now is used.
    auto* now = component::DynamicCast<TControl>(root->FindComponent("Chosen"));
    // The checks after this one dereference now, so a null must end the test here.
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(kindOf(now), row.to);
    EXPECT_EQ(now->Parent(), report);
    EXPECT_EQ(now->Height(), 77);
    EXPECT_EQ(label->Parent(), now);  // the elements came along
    ASSERT_EQ(designer->SelectedCount(), 1);
    EXPECT_EQ(designer->SelectedItem(0), now);
    if (row.to == Kind::Plain) EXPECT_EQ(static_cast<TBRCustomBand*>(now)->BandType(), row.type);
    EXPECT_TRUE(designer->Modified());
    // The selection goes first so that the designer keeps no freed control, and the label goes
    // before the band it sits on. Freeing both also releases the names "Chosen" and "OnTheBand"
    // for the next row.
    designer->ClearSelection();
    label->Free();
    now->Free();
  }
}

// The buttons are registered under fixed names, and selecting an element presses the one that fits
// its alignment. The fake buttons do not release each other, so the last check proves that the
// engine itself clears the old one.
TEST_F(Sync, TextAlignmentButtonOfTheElement) {
  auto* left = new TFakeControl(root.get());
  auto* right = new TFakeControl(root.get());
  auto* center = new TFakeControl(root.get());
  designer->SpeedButtons()->SetControl("TextLeftAlign", left);
  designer->SpeedButtons()->SetControl("TextRightAlign", right);
  designer->SpeedButtons()->SetControl("TextCenter", center);
  auto* label = Element<TBRDesignLabel>("Reportlabel1");
  label->WriteAlignment(taCenter);
  Select(label);
  EXPECT_TRUE(center->Down);
  EXPECT_FALSE(left->Down);
  label->WriteAlignment(taRightJustify);
  Select(label);
  EXPECT_TRUE(right->Down);
  EXPECT_FALSE(center->Down);  // released before
}

// A description is the kind, the name, optional details and the position as left/top, so a label
// at 12 and 5 ends in "12/5". DBText1 shows that the details are dropped without a data set, and
// the band carries no position.
TEST_F(Sync, Descriptions) {
  auto* t = Table("People", "Name:C:20::\r\n", {"Ann"});
  t->FieldByName("Name")->SetDisplayLabel("Full name");
  auto* label = Element<TBRDesignLabel>("Reportlabel1", 12, 5);
  auto* memo = Element<TBRDesignMemo>("Memo1", 1, 2);
  auto* expr = Element<TBRDesignExpr>("Expression1", 3, 4);
  expr->SetExpression("1+1");
  auto* text = Element<TBRDesignDBText>("DBText1", 5, 6);
  auto* textWithData = Element<TBRDesignDBText>("DBText2", 7, 8);
  textWithData->SetDataSet(t);
  textWithData->SetDataField("Name");
  auto* shape = Element<TBRDesignShape>("Shape1", 0, 0);
  shape->SetShape(TBRShapeType::brsCircle);
  auto* sys = Element<TBRDesignSysdata>("Sysdata1", 0, 0);
  sys->SetData(TBRSysDataType::brsDate);
  auto* image = Element<TBRDesignImage>("Image1", 0, 0);
  image->Filename = "logo.bmp";
  auto* dbImage = Element<TBRDesignDBImage>("DBImage1", 0, 0);
  struct Row {
    TControl* element;
    const char* text;
  };
  const Row rows[] = {
      {label, "Label Reportlabel1  [Position: 12/5]"},
      {memo, "Memo Memo1  [Position: 1/2]"},
      {expr, "Expression Expression1 : 1+1  [Position: 3/4]"},
      {text, "Datafield DBText1  [Position: 5/6]"},
      {textWithData, "Datafield DBText2 (Field:Full name, Database:People)  [Position: 7/8]"},
      {shape, "Shape Shape1 (Kreis)  [Position: 0/0]"},
      {sys, "Systemdata Sysdata1 (Data:Datum)  [Position: 0/0]"},
      {image, "Image Image1 (Filename:logo.bmp)  [Position: 0/0]"},
      {dbImage, "Database image DBImage1  [Position: 0/0]"},
      {detail, "Band Detail (Bandtype:Detail)"},
  };
  for (const auto& r : rows) EXPECT_EQ(DescribeElement(designer, r.element), r.text);
  // The display label is used if the field is found. An unknown field or a null data set gives the
  // field name back unchanged, so callers need no check beforehand.
  EXPECT_EQ(DisplayLabelOfField(t, "Name"), "Full name");
  EXPECT_EQ(DisplayLabelOfField(t, "Missing"), "Missing");
  EXPECT_EQ(DisplayLabelOfField(nullptr, "Name"), "Name");
}

// Positions are shown in pixels and in the report's unit, at 96 pixels to the inch: 96 gives 25,40
// mm, 48 gives 12,70 mm, and after the change of unit 96 gives 1,00 inches.
TEST_F(Sync, InfoLine) {
  auto* panel = new TFakeControl(root.get());
  auto* x = new TFakeControl(root.get());
  auto* y = new TFakeControl(root.get());
  auto* divider = new TFakeControl(root.get());
  designer->SetInfoPanel(panel);
  designer->SetInfoXPosLabel(x);
  designer->SetInfoYPosLabel(y);
  designer->SetInfoPosLabelDivider(divider);
  std::vector<std::string> infos;
  // The text comes in by reference, so what the handler appends ends up in the panel. It also runs
  // with a null component when the selection is emptied, recorded here as "-".
  designer->OnShowInfo = [&](TComponent* c, std::string& info) {
    infos.push_back(c ? c->Name() : "-");
    if (c) info += "!";
  };
  auto* label = Element<TBRDesignLabel>("Reportlabel1", 96, 48);
  designer->SelectComponent(label);
  EXPECT_EQ(x->Caption, "96 (25,40 mm)");
  EXPECT_EQ(y->Caption, "48 (12,70 mm)");
  EXPECT_TRUE(divider->Visible);
  EXPECT_EQ(panel->Caption, "Label Reportlabel1  [Position: 96/48]!");
  report->WriteUnits(TBRUnit::Inches);
  // The labels are rewritten in the new unit by this call, without a new selection.
  designer->SelectionResized(nullptr);
  EXPECT_EQ(x->Caption, "96 (1,00 Inches)");
  designer->SelectComponent(detail);
  // The label was still selected when the band was added, so the selection is cleared to have the
  // band alone. A single band has no position to show, and the labels and the divider go blank.
  designer->ClearSelection();
  designer->SelectComponent(detail);
  EXPECT_EQ(x->Caption, "");
  EXPECT_FALSE(divider->Visible);
  designer->DeselectAll();
  EXPECT_EQ(panel->Caption, "");
  EXPECT_EQ(infos.back(), "-");
  // A freed control is forgotten.
  panel->Free();
  EXPECT_EQ(designer->InfoPanel(), nullptr);
  // With the panel gone, a selection must still get through the update of the info line.
  designer->SelectComponent(label);
}

// Each style goes to a combo entry and back again, which pins both directions to the same table.
// The same combo is filled over and over, so the fixed counts also prove that a fill replaces the
// old entries.
TEST_F(Sync, StyleCombos) {
  auto* c = new TFakeControl(root.get());
  TBrush brush;
  const std::pair<TBrushStyle, int> brushes[] = {
      {TBrushStyle::bsSolid, 1},   {TBrushStyle::bsClear, 0},     {TBrushStyle::bsHorizontal, 6},
      {TBrushStyle::bsVertical, 7}, {TBrushStyle::bsFDiagonal, 5}, {TBrushStyle::bsBDiagonal, 4},
      {TBrushStyle::bsCross, 2},   {TBrushStyle::bsDiagCross, 3}};
  for (const auto& [style, entry] : brushes) {
    brush.SetStyle(style);
    FillBrushStyleCombo(brush, c, designer);
    EXPECT_EQ(c->ItemIndex, entry);
    EXPECT_EQ(c->Items.Count(), 8);
    EXPECT_EQ(BrushStyleFromCombo(c), style);
  }
  // Without a usable choice the readers fall back to a fixed value: bsClear for a brush at -1,
  // pmCopy for index 16 (the sixteen modes end at 15) and psSolid for index 9.
  c->ItemIndex = -1;
  EXPECT_EQ(BrushStyleFromCombo(c), TBrushStyle::bsClear);
  TPen pen;
  const std::pair<TPenMode, int> modes[] = {{TPenMode::pmCopy, 0},    {TPenMode::pmBlack, 1},  {TPenMode::pmWhite, 2},
                                            {TPenMode::pmNop, 3},     {TPenMode::pmNot, 4},    {TPenMode::pmNotCopy, 5},
                                            {TPenMode::pmNotXor, 15}, {TPenMode::pmXor, 14}};
  for (const auto& [mode, entry] : modes) {
    pen.SetMode(mode);
    FillPenModeCombo(pen, c, designer);
    EXPECT_EQ(c->ItemIndex, entry);
    EXPECT_EQ(c->Items.Count(), 16);
    EXPECT_EQ(PenModeFromCombo(c), mode);
  }
  c->ItemIndex = 16;
  EXPECT_EQ(PenModeFromCombo(c), TPenMode::pmCopy);
  pen.SetStyle(TPenStyle::psDashDot);
  FillPenStyleCombo(pen, c, designer);
  EXPECT_EQ(c->ItemIndex, 3);
  EXPECT_EQ(PenStyleFromCombo(c), TPenStyle::psDashDot);
  c->ItemIndex = 9;
  EXPECT_EQ(PenStyleFromCombo(c), TPenStyle::psSolid);
}

TEST_F(Sync, NameAndFieldCombosAndNames) {
  auto* c = new TFakeControl(root.get());
  Element<TBRDesignLabel>("Reportlabel1");
  FillElementNameCombo(c, "");
  // The list holds the named report parts. The fake controls belong to root too, but have no name
  // and do not appear.
  EXPECT_EQ(c->Items.Text(), "BandReport\r\nDetail\r\nReportlabel1\r\n");
  // A given name replaces the whole list and is chosen at once.
  FillElementNameCombo(c, "Only");
  EXPECT_EQ(c->Items.Text(), "Only\r\n");
  EXPECT_EQ(c->ItemIndex, 0);
  auto* t = Table("Fields", "B:C:5::\r\nA:C:5::\r\n__C:C:5::\r\n", {"1,2,3"});
  // The entries keep the order of the table, the "__" field is left out, and "a" finds "A"
  // regardless of case.
  FillDataFieldList(designer, c, t, "a");
  EXPECT_EQ(c->Items.Text(), "B\r\nA\r\n");
  EXPECT_EQ(c->Shown(), "A");
  designer->DatafieldsSorted = true;
  // The refill keeps the chosen field, not the index: A was entry 1 in the unsorted list and is
  // entry 0 after sorting.
  RefillDataFieldList(designer, nullptr, c, t);
  EXPECT_EQ(c->Items.Text(), "A\r\nB\r\n");
  EXPECT_EQ(c->Shown(), "A");
  // A field that is not in the list leaves the first entry chosen, not -1.
  FillDataFieldList(designer, c, t, "missing");
  EXPECT_EQ(c->ItemIndex, 0);
  std::string name;
  // With false the given name is not kept even though this test gives it to no component:
  // "Label12" becomes "Label1". With true a free name stays as it is, and only a taken one gets a
  // number, as "Detail" does.
  MakeUniqueComponentName(root.get(), "Label12", false, name);
  EXPECT_EQ(name, "Label1");
  MakeUniqueComponentName(root.get(), "Detail", true, name);
  EXPECT_EQ(name, "Detail1");
  MakeUniqueComponentName(root.get(), "Free", true, name);
  EXPECT_EQ(name, "Free");
  // Answer is the reply the fixture gives to the next question, and Messages collects the texts
  // shown. A key without a text is shown in brackets, so the question still appears.
  Answer = mrCancel;
  EXPECT_FALSE(ConfirmRuntimeMessage(*designer->RuntimeMessages(), "Missing key"));
  EXPECT_EQ(Messages.back(), "[Missing key]");
  Answer = mrOk;
  EXPECT_TRUE(ConfirmRuntimeMessage(*designer->RuntimeMessages(), "Delete band"));
  EXPECT_EQ(Messages.back(), "Band loeschen?");
}

TEST_F(Sync, MasterListOffersTheReportAndTheOtherControllerBands) {
  // The template parameter keeps the concrete class in the return type, which the SetMaster calls
  // below need.
  auto band = [&]<class B>(B* b, const std::string& name) {
    b->SetName(name);
    b->SetParent(report);
    return b;
  };
  auto* sub = band(new TBRDesignSubdetail(root.get()), "Orders");
  auto* loop = band(new TBRDesignLoopband(root.get()), "Copies");
  auto* strings = band(new TBRDesignStringsband(root.get()), "Lines");
  auto* c = new TFakeControl(root.get());
  // The report without a data set is "Report"; the edited band is not offered.
  FillMasterList(designer, c, sub);
  EXPECT_EQ(c->Items.Text(), "Report\r\nCopies\r\nLines\r\n");
  EXPECT_EQ(c->ItemIndex, 0);
  // Each entry carries its control as object, so a choice can be resolved without the text, which
  // for the report changes with its data set.
  EXPECT_EQ(c->Items.Objects(0), report);
  EXPECT_EQ(c->Items.Objects(1), loop);
  EXPECT_EQ(c->Items.Objects(2), strings);
  // With a data set the report shows its name; the band's master is chosen.
  report->SetDataSet(Table("Customers", "Name:C:20::\r\n", {"Ann"}));
  sub->SetMaster(strings);
  FillMasterList(designer, c, sub);
  EXPECT_EQ(c->Items.Text(), "Customers\r\nCopies\r\nLines\r\n");
  EXPECT_EQ(c->Shown(), "Lines");
  // The master of sub goes back to the report first. Otherwise sub and strings would be each
  // other's master after the next line.
  sub->SetMaster(report);
  strings->SetMaster(sub);
  FillMasterList(designer, c, strings);
  EXPECT_EQ(c->Items.Text(), "Customers\r\nOrders\r\nCopies\r\n");
  EXPECT_EQ(c->Shown(), "Orders");
  // A plain band (no master of its own) gets every controller band, the report chosen.
  FillMasterList(designer, c, detail);
  EXPECT_EQ(c->Items.Text(), "Customers\r\nOrders\r\nCopies\r\nLines\r\n");
  EXPECT_EQ(c->ItemIndex, 0);
}

}  // namespace
