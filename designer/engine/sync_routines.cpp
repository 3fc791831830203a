/*
 * Keeps the designer's inline editor in step with the selected element and writes a choice made
 * there back to it. SyncInlineEditor shows a text box for labels and expressions, a combo for
 * plain, loop and strings bands, shapes, system data and data fields, and at most a caption for
 * the rest. ApplyInlineCombo takes the combo's entry back to the first selected element, so the
 * entry tables must keep the order in which SyncInlineEditor fills the combo. Data fields are
 * matched by display label instead of by position. DescribeElement stands apart and builds a
 * one-line description of any element it knows.
 */
#include "designer/engine/sync_routines.h"

#include <array>

#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/shared_routines.h"
#include "designer/engine/combo_routines.h"
#include "designer/engine/designer_bindings.h"
#include "designer/engine/rep_designer.h"
#include "designer/engine/replace_band_class.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_messages.h"
#include "platform/component/strings.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/text.h"

namespace {

// Keys by the property's value.
constexpr std::array<const char*, 11> kBandTypeKeys = {
    "BandTitle",       "BandPageheader",  "BandDetail",    "BandPagefooter",   "BandSummary", "BandGroupheader",
    "BandGroupfooter", "BandSubDetail",   "BandColumnheader", "BandOverlay",   "BandChildband"};
// Indexed by the numeric value of the shape type, unlike kShapeEntries below, which is indexed by
// combo position. Mixing the two up would name the wrong shape.
constexpr std::array<const char*, 6> kShapeKeys = {"ShapeRectangle",     "ShapeCircle",         "ShapeVerticalLine",
                                                   "ShapeHorizontalLine", "ShapeTopBottomLines", "ShapeLeftRightLines"};
constexpr std::array<const char*, 7> kSysDataKeys = {"SysdataTime",       "SysdataDate",         "SysdataDateTime",
                                                     "SysdataPagenumber", "SysdataReporttitle", "SysdataDetailcounter",
                                                     "SysdataDetailnumber"};

// Combo entries and their values; the band combo's last two entries are
// the loop and the strings band.
constexpr int kLoopEntry = 8;
// Both numbers lie just past the end of kBandEntries, whose positions run from 0 to 7. A new plain
// band type added to that table therefore moves these two as well.
constexpr int kStringsEntry = 9;
// Position for position the same order as the band keys SyncInlineEditor passes to FillCombo:
// position 1 is rbDetail here and "BandDetail" there. A change to one list needs the same change
// in the other.
constexpr std::array<TBRBandType, 8> kBandEntries = {
    TBRBandType::rbColumnHeader, TBRBandType::rbDetail,     TBRBandType::rbGroupFooter, TBRBandType::rbGroupHeader,
    TBRBandType::rbPageHeader,   TBRBandType::rbPageFooter, TBRBandType::rbSummary,     TBRBandType::rbTitle};
// brsRectangle has no place here; SyncInlineEditor turns it into brsRoundRect before it looks up
// the position, and the combo's rectangle entry, position 2, writes brsRoundRect.
constexpr std::array<TBRShapeType, 6> kShapeEntries = {TBRShapeType::brsCircle,       TBRShapeType::brsHorLine,
                                                       TBRShapeType::brsRoundRect,    TBRShapeType::brsRightAndLeft,
                                                       TBRShapeType::brsTopAndBottom, TBRShapeType::brsVertLine};
constexpr std::array<TBRSysDataType, 7> kSysDataEntries = {
    TBRSysDataType::brsDate,        TBRSysDataType::brsTime,       TBRSysDataType::brsDateTime,
    TBRSysDataType::brsDetailCount, TBRSysDataType::brsDetailNo,   TBRSysDataType::brsPageNumber,
    TBRSysDataType::brsReportTitle};

const TStrings& Messages(TBRepDesigner* designer) { return *designer->RuntimeMessages(); }

// The text of key; the sync keys the runtime texts lack fall back to the
// ones they have.
std::string Text(TBRepDesigner* designer, const std::string& key) {
  const TStrings& m = Messages(designer);
  // Looks for the key itself and not for a non-empty value, so a key that is present with an empty
  // text gives that empty text and no fallback.
  if (m.IndexOfName(key) >= 0) return m.Values(key);
  if (key == "Systemfield" && m.IndexOfName("Sysdata") >= 0) return m.Values("Sysdata");
  if (key == "BandChildband" && m.IndexOfName("Childband") >= 0) return m.Values("Childband");
  return {};
}

// Gives null when the combo's Items is not a string list, so each caller tests the result before
// using it.
TStrings* Items(TComponent* combo) { return component::DynamicCast<TStrings>(GetObjectPropByName(combo, "Items")); }

// Appends to whatever the combo already holds, so the caller must clear it first. The index is set
// last, when the entry it points to exists; a chosen of -1 leaves no entry selected.
void FillCombo(TBRepDesigner* designer, TComponent* combo, std::initializer_list<const char*> keys, int chosen) {
  if (TStrings* items = Items(combo))
    for (const char* key : keys) items->Add(Text(designer, key));
  SetIntPropByName(combo, "ItemIndex", chosen);
}

// Either flag alone is enough to lock the element; both editors are then shown disabled.
bool Locked(TBRepDesigner* designer, const TComponent* element) {
  return designer->IsAddonFlagSet(element, "BlockChange") || designer->IsAddonFlagSet(element, "BlockEdit");
}

// Reads the data set through the property name, so one function serves the text, image and rich
// text elements without knowing their classes.
TDataSet* DataSetOf(const TControl* element) {
  return component::DynamicCast<TDataSet>(GetObjectPropByName(element, "Dataset"));
}

// The position found doubles as the combo's ItemIndex: rbPageHeader in kBandEntries gives 4. A
// value that is not in the table gives -1, which means no selection.
template <class A, class V>
int IndexIn(const A& entries, V value) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == value) return static_cast<int>(i);
  return -1;
}

}  // namespace

// Falls back to the field name itself when there is no data set or the data set has no such field,
// so the caller still has something to show.
std::string DisplayLabelOfField(TDataSet* dataSet, const std::string& fieldName) {
  if (!dataSet) return fieldName;
  TField* field = dataSet->FindField(fieldName);
  return field ? field->DisplayLabel() : fieldName;
}

// Sorting is harmless here, since ApplyInlineCombo finds a field by its text and not by its
// position. Without a data set nothing is added, and the combo stays as the caller left it.
void FillElementFieldCombo(TBRepDesigner* designer, TComponent* combo, TControl* element, TDataSet* dataSet) {
  SetBoolPropByName(combo, "Sorted", true);
  if (dataSet) FillDataFieldList(designer, combo, dataSet, GetStrPropByName(element, "Datafield"));
  TStrings* items = Items(combo);
  // When no entry is selected after filling, the first one is shown. This changes the combo only;
  // the element keeps its field until ApplyInlineCombo runs.
  if (GetIntPropByName(combo, "ItemIndex") < 0 && items && items->Count() > 0) SetIntPropByName(combo, "ItemIndex", 0);
  SetBoolPropByName(combo, "Enabled", !Locked(designer, element));
}

void SyncInlineEditor(TComponent* edit, TComponent* combo, TComponent* typeLabel, TBRepDesigner* designer) {
  if (!edit || !combo || !typeLabel || !designer) return;
  const int count = designer->SelectedCount();
  // The editors serve exactly one element. With none selected the caption names the report, and
  // with several it is empty.
  if (count != 1) {
    SetBoolPropByName(edit, "Visible", false);
    SetBoolPropByName(combo, "Visible", false);
    SetStrPropByName(typeLabel, "Caption", count == 0 ? Text(designer, "Report") : std::string());
    // The runtime texts may have no "Report" entry, in which case Text gives an empty string and
    // the plain word is used.
    if (count == 0 && GetStrPropByName(typeLabel, "Caption").empty()) SetStrPropByName(typeLabel, "Caption", "Report");
    return;
  }
  TControl* element = designer->SelectedItem(0);
  TBRSpeedButtons* buttons = designer->SpeedButtons();
  // Elements without an alignment leave the three buttons as they were. Any alignment other than
  // centred or right-justified counts as left.
  if (HasPublishedProp(element, "Alignment")) {
    const auto alignment = GetIntPropByName(element, "Alignment");
    const char* button = alignment == static_cast<int>(TAlignment::taCenter)           ? "TextCenter"
                         : alignment == static_cast<int>(TAlignment::taRightJustify) ? "TextRightAlign"
                                                                                       : "TextLeftAlign";
    SetControlDown(buttons->Control(button), true);
  }
  const bool enabled = !Locked(designer, element);
  SetBoolPropByName(edit, "Enabled", enabled);
  SetBoolPropByName(combo, "Enabled", enabled);
  const auto caption = [&](const std::string& key) { SetStrPropByName(typeLabel, "Caption", Text(designer, key)); };
  const auto showEdit = [&](const std::string& value) {
    SetBoolPropByName(edit, "Visible", true);
    SetStrPropByName(edit, "Text", value);
    SetBoolPropByName(combo, "Visible", false);
  };
  // Labels and expressions are edited as free text, so both branches return before the combo is
  // cleared and refilled.
  if (element->Is<TBRDesignLabel>()) {
    caption("Label");
    showEdit(GetStrPropByName(element, "Caption"));
    return;
  }
  if (auto* expr = component::DynamicCast<TBRDesignExpr>(element)) {
    caption("Expression");
    showEdit(expr->Expression());
    return;
  }
  // FillCombo only appends, so without this the entries of the element selected before would stay
  // in front and shift every position.
  if (TStrings* items = Items(combo)) items->Clear();
  SetBoolPropByName(combo, "Visible", true);
  // FillElementFieldCombo may have left sorting on for the element before. The fixed lists need it
  // off, because a sorted list would no longer match the entry tables by position.
  SetBoolPropByName(combo, "Sorted", false);
  SetBoolPropByName(edit, "Visible", false);
  const auto hide = [&] { SetBoolPropByName(combo, "Visible", false); };
  // Child, subdetail and group bands get a caption only. They are tested ahead of the plain band,
  // so that one which also counts as a plain band is not offered the list of band types.
  if (element->Is<TBRDesignChildBand>()) {
    caption("Childband");
    hide();
  } else if (element->Is<TBRDesignSubdetail>()) {
    caption("Subdetailband");
    hide();
  } else if (element->Is<TBRDesignGroup>()) {
    caption("Groupband");
    hide();
  } else if (element->Is<TBRDesignBand>() || element->Is<TBRDesignLoopband>() || element->Is<TBRDesignStringsband>()) {
    // The loop and strings bands are recognised by their class and the others by their band type,
    // since only the latter have a place in kBandEntries.
    caption("Band");
    int chosen = -1;
    if (element->Is<TBRDesignLoopband>())
      chosen = 8;
    else if (element->Is<TBRDesignStringsband>())
      chosen = 9;
    else
      chosen = IndexIn(kBandEntries, static_cast<TBRCustomBand*>(element)->BandType());
    FillCombo(designer, combo,
              {"BandColumnheader", "BandDetail", "BandGroupfooter", "BandGroupheader", "BandPageheader", "BandPagefooter",
               "BandSummary", "BandTitle", "BandLoopband", "BandStringsband"},
              chosen);
  } else if (element->Is<TBRDesignDBText>()) {
    FillElementFieldCombo(designer, combo, element, DataSetOf(element));
    caption("Datafield");
  } else if (element->Is<TBRDesignMemo>()) {
    caption("Memo");
    hide();
  } else if (element->Is<TBRDesignDBImage>()) {
    FillElementFieldCombo(designer, combo, element, DataSetOf(element));
    caption("Image datafield");
  } else if (element->Is<TBRDesignImage>()) {
    caption("Image");
    hide();
  } else if (auto* shape = component::DynamicCast<TBRDesignShape>(element)) {
    caption("Shape");
    TBRShapeType type = shape->Shape();
    // The list has a single rectangle entry, which stands for both kinds. Without this step a
    // plain rectangle would not be found in kShapeEntries and the combo would show no selection.
    if (type == TBRShapeType::brsRectangle) type = TBRShapeType::brsRoundRect;
    FillCombo(designer, combo,
              {"ShapeCircle", "ShapeHorizontalLine", "ShapeRectangle", "ShapeLeftRightLines", "ShapeTopBottomLines",
               "ShapeVerticalLine"},
              IndexIn(kShapeEntries, type));
  } else if (auto* sys = component::DynamicCast<TBRDesignSysdata>(element)) {
    caption("Systemfield");
    FillCombo(designer, combo,
              {"SysdataDate", "SysdataTime", "SysdataDateTime", "SysdataDetailcounter", "SysdataDetailnumber",
               "SysdataPagenumber", "SysdataReporttitle"},
              IndexIn(kSysDataEntries, sys->Data()));
  } else if (element->Is<TBRDesignRichtext>()) {
    hide();
    caption("Richtext");
  } else if (element->Is<TBRDesignDBRichtext>()) {
    FillElementFieldCombo(designer, combo, element, DataSetOf(element));
    caption("Richtext datafield");
  } else {
    // Any element not known above gets neither editor nor caption, which also removes what the
    // previous selection left there.
    hide();
    SetStrPropByName(typeLabel, "Caption", "");
  }
}

// Applies to the first selected element only. Text and position are both read before anything
// changes: fields use the text, and bands, shapes and system data use the position. A position of
// -1 fails every range test and so changes no type.
void ApplyInlineCombo(TBRepDesigner* designer, TComponent* combo) {
  if (!designer || !combo || designer->SelectedCount() == 0) return;
  TControl* element = designer->SelectedItem(0);
  const std::string text = GetStrPropByName(combo, "Text");
  const int entry = static_cast<int>(GetIntPropByName(combo, "ItemIndex"));
  // Turns the chosen display label back into its field. It gives null without a data set or when
  // no label matches, and the element then keeps its field.
  const auto fieldOfLabel = [&]() -> TField* {
    TDataSet* dataSet = DataSetOf(element);
    TField* found = nullptr;
    if (dataSet)
      for (int i = 0; i < dataSet->Fields().Count(); ++i)
        if (dataSet->Fields()[i]->DisplayLabel() == text) found = dataSet->Fields()[i];  // the last one wins
    return found;
  };
  if (element->Is<TBRDesignDBText>()) {
    if (TField* field = fieldOfLabel()) {
      SetStrPropByName(element, "Datafield", field->FieldName());
      // The caption follows the field, so that the element shows the new field's label on the
      // design surface.
      SetStrPropByName(element, "Caption", field->DisplayLabel());
    }
  } else if (element->Is<TBRDesignBand>() || element->Is<TBRDesignLoopband>() || element->Is<TBRDesignStringsband>()) {
    auto* band = static_cast<TBRCustomBand*>(element);
    // A new band belongs to the designer's owner, or to the old band's owner when the designer has
    // none.
    TComponent* owner = designer->Owner() ? designer->Owner() : band->Owner();
    TBRCustomBand* newBand = nullptr;
    // A new band is made only if the entry calls for another class. Choosing the loop entry on a
    // loop band creates nothing, while entry 1 on a loop band calls for a TBRDesignBand.
    if (entry == kLoopEntry) {
      if (!band->Is<TBRDesignLoopband>()) newBand = component::Create<TBRDesignLoopband>(owner);
    } else if (entry == kStringsEntry) {
      if (!band->Is<TBRDesignStringsband>()) newBand = component::Create<TBRDesignStringsband>(owner);
    } else if (entry >= 0 && entry < static_cast<int>(kBandEntries.size()) && !band->Is<TBRDesignBand>()) {
      newBand = component::Create<TBRDesignBand>(owner);
    }
    if (newBand) ReplaceBandClass(*designer, band, newBand);
    element = band;
    // Only a plain band takes its type from the table. Entries 8 and 9 fail the range test, as
    // their class alone says what they are.
    if (auto* plain = component::DynamicCast<TBRDesignBand>(band);
        plain && entry >= 0 && entry < static_cast<int>(kBandEntries.size()))
      plain->SetBandType(kBandEntries[entry]);
  } else if (element->Is<TBRDesignDBImage>() || element->Is<TBRDesignDBRichtext>()) {
    if (TField* field = fieldOfLabel()) SetStrPropByName(element, "DataField", field->FieldName());
  } else if (auto* shape = component::DynamicCast<TBRDesignShape>(element)) {
    if (entry >= 0 && entry < static_cast<int>(kShapeEntries.size())) shape->SetShape(kShapeEntries[entry]);
  } else if (auto* sys = component::DynamicCast<TBRDesignSysdata>(element)) {
    if (entry >= 0 && entry < static_cast<int>(kSysDataEntries.size())) sys->SetData(kSysDataEntries[entry]);
  }
  // Runs for each kind of element, even when no branch changed anything, so the surface is redrawn
  // in either case.
  element->Invalidate();
}

// Tests the classes in turn and the first match decides the wording, so a narrower class must stay
// ahead of a broader one. A null or unknown element gives an empty string.
std::string DescribeElement(TBRepDesigner* designer, TControl* element) {
  if (!element) return {};
  const std::string& name = element->Name();
  std::string s;
  // With a data set, a text element Text1 reads "Datafield Text1 (Field:City,
  // Database:Customers)", with the display label in place of the field name. Without one, only
  // "Datafield Text1" is left.
  const auto fieldPart = [&](const char* kind, TDataSet* dataSet, const std::string& field) {
    if (!dataSet) return std::string(kind) + name;
    return std::string(kind) + name + " (Field:" + DisplayLabelOfField(dataSet, field) + ", Database:" + dataSet->Name() +
           ")";
  };
  if (element->Is<TBRMemo>()) {
    s = "Memo " + name;
  } else if (auto* dbImage = component::DynamicCast<TBRDesignDBImage>(element)) {
    s = fieldPart("Database image ", dbImage->DataSet(), dbImage->DataField);
  } else if (auto* image = component::DynamicCast<TBRDesignImage>(element)) {
    s = "Image " + name + " (Filename:" + text::Utf8ToCp1252(text::StoredPathToUtf8(image->Filename)) + ")";
  } else if (auto* shape = component::DynamicCast<TBRShape>(element)) {
    const auto value = static_cast<std::size_t>(shape->Shape());
    // The round rectangle has no key of its own: it draws a rectangle.
    const char* key = value < kShapeKeys.size() ? kShapeKeys[value] : kShapeKeys[0];
    s = "Shape " + name + " (" + Text(designer, key) + ")";
  } else if (auto* sys = component::DynamicCast<TBRSysData>(element)) {
    // The unsigned value is checked against the table before use, so a type beyond its seven keys
    // gives an empty text after "Data:" instead of a read past the end.
    const auto value = static_cast<std::size_t>(sys->Data());
    s = "Systemdata " + name + " (Data:" + (value < kSysDataKeys.size() ? Text(designer, kSysDataKeys[value]) : "") + ")";
  } else if (auto* band = component::DynamicCast<TBRCustomBand>(element)) {
    const auto value = static_cast<std::size_t>(band->BandType());
    // Bands return at once and so carry no position, unlike the other elements.
    return "Band " + name + " (Bandtype:" + (value < kBandTypeKeys.size() ? Text(designer, kBandTypeKeys[value]) : "") + ")";
  } else if (auto* dbText = component::DynamicCast<TBRDBText>(element)) {
    s = fieldPart("Datafield ", dbText->DataSet(), dbText->DataField());
  } else if (auto* expr = component::DynamicCast<TBRExpr>(element)) {
    s = "Expression " + name + " : " + expr->Expression();
  } else if (element->Is<TBRCustomLabel>()) {
    s = "Label " + name;
  } else {
    return {};
  }
  // Left comes first, then top: an element at left 10 and top 20 ends in "[Position: 10/20]".
  return s + "  [Position: " + std::to_string(element->Left()) + "/" + std::to_string(element->Top()) + "]";
}
