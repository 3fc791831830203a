/*
 * Fills combo boxes through their published properties and reads the choice back from ItemIndex.
 * Brush styles, pen modes and pen styles each have a fixed mapping between enumeration value and
 * entry number, and the fill and read functions of a pair must agree on it. Font, field, element
 * and master lists are rebuilt from what exists at the moment of the call. Entries go in before
 * ItemIndex is set, because the index refers to an entry that must already be there.
 */
#include "designer/engine/combo_routines.h"

#include <QFontDatabase>
#include <array>

#include "designer/elements/design_report.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/designer_routines.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_messages.h"
#include "platform/component/control.h"
#include "platform/component/strings.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/text.h"
#include "report/band_rep.h"
#include "report/br_bands.h"
#include "report/br_printable.h"

namespace {

// Null when the property holds something other than a string list; callers test for that before
// they touch the list.
TStrings* Items(const TComponent* combo) {
  return component::DynamicCast<TStrings>(GetObjectPropByName(combo, "Items"));
}

int ItemIndex(const TComponent* combo) { return static_cast<int>(GetIntPropByName(combo, "ItemIndex")); }

// Fills combo with the runtime texts of keys and chooses entry.
void FillByKeys(TComponent* combo, TBRepDesigner* designer, const char* const* keys, std::size_t count, int entry) {
  TStrings* items = Items(combo);
  if (!items) return;
  // Without a designer there are no runtime texts, and the keys themselves become the entries.
  items->Clear();
  for (std::size_t i = 0; i < count; ++i)
    items->Add(designer ? RuntimeMessageText(*designer->RuntimeMessages(), keys[i]) : std::string(keys[i]));
  SetIntPropByName(combo, "ItemIndex", entry);
}

// The order here is the order of the entries. The table below must stay a permutation of 0 to 7,
// or the way back from entry to style becomes ambiguous: ordinal 2 gets entry 6, BrushHorLines,
// and entry 6 leads back to ordinal 2.
constexpr std::array<const char*, 8> kBrushKeys = {"BrushEmpty",       "BrushSolid",       "BrushCross",   "BrushDiagCross",
                                                   "BrushDiagLinesBT", "BrushDiagLinesTB", "BrushHorLines", "BrushVertLines"};
// Entry of each brush style, by the style's ordinal.
constexpr std::array<int, 8> kBrushEntryOfStyle = {1, 0, 6, 7, 5, 4, 2, 3};
// Unlike the brushes, a pen style's ordinal is its entry number, so these keys must stay in the
// order of TPenStyle.
constexpr std::array<const char*, 7> kPenStyleKeys = {"PenStyleSolid",   "PenStyleDashed",     "PenStyleDot",
                                                      "PenStyleDashDot", "PenStyleDashDotDot", "PenStyleHiddenMark",
                                                      "PenStyleInsideFrame"};

// Puts pmCopy first and four modes behind it; the rest use their ordinal as entry. Entries stay
// distinct only while these five modes hold the ordinals 0 to 4 among themselves.
int PenModeEntry(TPenMode mode) {
  switch (mode) {
    case TPenMode::pmCopy: return 0;
    case TPenMode::pmBlack: return 1;
    case TPenMode::pmWhite: return 2;
    case TPenMode::pmNop: return 3;
    case TPenMode::pmNot: return 4;
    default: return static_cast<int>(mode);
  }
}

}  // namespace

void MakeUniqueComponentName(const TComponent* owner, std::string_view baseName, bool keepIfFree, std::string& name) {
  name = UniqueComponentName(owner, baseName, keepIfFree);
}

bool ConfirmRuntimeMessage(const TStrings& messages, std::string_view key) {
  // The presence test keeps a key with an empty text apart from a missing one: only the missing
  // one shows in brackets.
  const std::string text = messages.IndexOfName(key) >= 0 ? messages.Values(key) : "[" + std::string(key) + "]";
  const TMsgDlgButtons buttons{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel};
  const int answer = ShowDesignerMessage(text, TMsgDlgType::mtConfirmation, buttons);
  return answer == mrOk;
}

TDataSource* FirstDataSource(TBRepDesigner* designer) {
  // Without a designer there are no message texts either, so this case answers null silently.
  if (!designer) return nullptr;
  std::vector<TDataSource*> sources;
  designer->ListDataSources(sources);
  if (!sources.empty()) return sources.front();
  ShowRuntimeMessage(*designer->RuntimeMessages(), "No Databases Available");
  return nullptr;
}

void FillFontCombo(TComponent* combo) {
  TStrings* items = Items(combo);
  if (!items) return;
  items->Clear();
  TStringList fonts;
  if (DesignerDialogs().ListFonts) {
    DesignerDialogs().ListFonts(fonts);
  } else {
    for (const QString& family : QFontDatabase::families()) fonts.Add(text::QStringToCp1252(family));
  }
  for (int i = 0; i < fonts.Count(); ++i)
    if (items->IndexOf(fonts.Strings(i)) < 0) items->Add(fonts.Strings(i));
}

void AddDataFieldsToList(TBRepDesigner* designer, TStrings& list, TDataSet* dataSet, const std::string& prefix,
                         bool withFields) {
  if (!dataSet) return;
  for (int i = 0; i < dataSet->Fields().Count(); ++i) {
    TField* field = dataSet->Fields()[i];
    // The designer decides which fields show; without one, invisible fields and names starting
    // with two underscores are left out.
    if (designer ? !designer->IsFieldShown(field) : (!field->Visible() || field->FieldName().starts_with("__"))) continue;
    if (withFields)
      list.AddObject(prefix + field->DisplayLabel(), field);
    else
      list.Add(prefix + field->DisplayLabel());
  }
}

void FillDataFieldList(TBRepDesigner* designer, TComponent* combo, TDataSet* dataSet, const std::string& wanted) {
  try {
    // Sorting is settled before entries go in, so an entry's position may differ from the field's
    // position in the data set.
    SetBoolPropByName(combo, "Sorted", designer && designer->DatafieldsSorted);
    TStrings* items = Items(combo);
    if (!items) return;
    items->Clear();
    TStringList fields;
    AddDataFieldsToList(designer, fields, dataSet, "", true);
    std::string chosen;
    for (int i = 0; i < fields.Count(); ++i) {
      // The cast relies on the call above passing true for withFields, which stores the field
      // beside its label.
      auto* field = static_cast<TField*>(fields.Objects(i));
      items->Add(fields.Strings(i));
      if (text::AnsiSameText(field->FieldName(), wanted) || text::AnsiSameText(field->DisplayLabel(), wanted))
        chosen = field->DisplayLabel();
    }
    // The choice is looked up by label because sorting can move it: with fields Name and City,
    // Name wanted and sorting on, Name was read first but has index 1. Without a match the first
    // entry is chosen, or -1 in an empty list.
    const int index = chosen.empty() ? (items->Count() > 0 ? 0 : -1) : items->IndexOf(chosen);
    SetIntPropByName(combo, "ItemIndex", index);
  } catch (const Exception&) {
    // A field list that cannot be read leaves the combo as far as it got.
  }
}

void RefillDataFieldList(TBRepDesigner* designer, TComponent*, TComponent* fieldCombo, TDataSet* dataSet) {
  const TStrings* items = Items(fieldCombo);
  const int index = ItemIndex(fieldCombo);
  // The current entry has to be read before the refill clears the list; an index outside the list
  // gives an empty name.
  const std::string wanted = items && index >= 0 && index < items->Count() ? items->Strings(index) : std::string();
  FillDataFieldList(designer, fieldCombo, dataSet, wanted);
}

void FillBrushStyleCombo(const TBrush& brush, TComponent* combo, TBRepDesigner* designer) {
  FillByKeys(combo, designer, kBrushKeys.data(), kBrushKeys.size(),
             kBrushEntryOfStyle[static_cast<std::size_t>(brush.Style())]);
}

TBrushStyle BrushStyleFromCombo(const TComponent* combo) {
  const int entry = ItemIndex(combo);
  // Runs the table backwards; no selection (-1) matches nothing and ends at bsClear.
  for (std::size_t style = 0; style < kBrushEntryOfStyle.size(); ++style)
    if (kBrushEntryOfStyle[style] == entry) return static_cast<TBrushStyle>(style);
  return TBrushStyle::bsClear;
}

void FillPenModeCombo(const TPen& pen, TComponent* combo, TBRepDesigner* designer) {
  // The strings are static, so the character pointers taken from them below stay valid. They run
  // from PenMode1 to PenMode16; pmCopy, at entry 0, shows under PenMode1.
  static const std::array<std::string, 16> keys = [] {
    std::array<std::string, 16> k;
    for (int i = 0; i < 16; ++i) k[static_cast<std::size_t>(i)] = "PenMode" + std::to_string(i + 1);
    return k;
  }();
  std::array<const char*, 16> raw{};
  for (std::size_t i = 0; i < keys.size(); ++i) raw[i] = keys[i].c_str();
  FillByKeys(combo, designer, raw.data(), raw.size(), PenModeEntry(pen.Mode()));
}

TPenMode PenModeFromCombo(const TComponent* combo) {
  const int entry = ItemIndex(combo);
  // Asks PenModeEntry about the 16 modes instead of keeping a reverse table, so a change there
  // holds for both directions.
  for (int mode = 0; mode < 16; ++mode)
    if (PenModeEntry(static_cast<TPenMode>(mode)) == entry) return static_cast<TPenMode>(mode);
  return TPenMode::pmCopy;
}

void FillPenStyleCombo(const TPen& pen, TComponent* combo, TBRepDesigner* designer) {
  FillByKeys(combo, designer, kPenStyleKeys.data(), kPenStyleKeys.size(), static_cast<int>(pen.Style()));
}

TPenStyle PenStyleFromCombo(const TComponent* combo) {
  const int entry = ItemIndex(combo);
  if (entry < 0 || entry >= static_cast<int>(kPenStyleKeys.size())) return TPenStyle::psSolid;
  return static_cast<TPenStyle>(entry);
}

void FillElementNameCombo(TComponent* combo, const std::string& name) {
  TStrings* items = Items(combo);
  if (!items) return;
  items->Clear();
  if (!name.empty()) {
    items->Add(name);
    SetIntPropByName(combo, "ItemIndex", 0);
    return;
  }
  // No entry is selected on this path, and the list of a combo without an owner stays empty.
  if (!combo->Owner()) return;
  for (TComponent* c : combo->Owner()->ComponentList())
    if (!c->Name().empty() && (c->Is<TBRPrintable>() || c->Is<TBRBasePanel>())) items->Add(c->Name());
}

void FillMasterList(TBRepDesigner* designer, TComponent* combo, TComponent* band) {
  TStrings* items = Items(combo);
  if (!items) return;
  items->Clear();
  TCustomBandRep* report = designer ? designer->BReport() : nullptr;
  if (!report) return;
  const TDataSet* reportData = report->DataSet();
  items->AddObject(reportData && !reportData->Name().empty() ? reportData->Name() : "Report", report);
  TComponent* master = nullptr;
  if (band && HasPublishedProp(band, "Master")) master = component::DynamicCast<TComponent>(GetObjectPropByName(band, "Master"));
  int selected = 0;
  for (TBRCustomBand* b : report->Bands()) {
    // The band itself is left out, so it cannot be chosen as its own master.
    if (b == band || !b->Is<TBRControllerBand>()) continue;
    // Count before the add is the index this band is about to get: with the report and one band
    // listed it is 2.
    if (b == master) selected = items->Count();
    items->AddObject(b->Name(), b);
  }
  SetIntPropByName(combo, "ItemIndex", selected);
}
