#include "designer/data/relink_data_components.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "designer/data/legacy_datasets.h"
#include "designer/elements/design_elements.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_datamodule.h"
#include "platform/component/strings.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace {

// The designer's query class and the property that keeps its text from
// before the in-line expressions were replaced.
constexpr std::string_view kDesignerQueryClass = "TBRDWQuery";

bool IsDesignerQuery(const TComponent* c) {
  for (const TClassInfo* cls = &c->ClassType(); cls; cls = cls->Parent())
    if (component::SameText(cls->Name(), kDesignerQueryClass)) return true;
  return false;
}

struct TReference {
  TComponent* Holder;
  std::string_view Property;
};

// The references source's components hold to moving (by the properties
// that can refer to its kind).
std::vector<TReference> ReferencesTo(const TComponent& source, TComponent* moving, bool dataSet) {
  static constexpr std::array<std::string_view, 2> kDataSetProps{"Dataset", "LookupDataset"};
  static constexpr std::array<std::string_view, 2> kSourceProps{"Datasource", "MasterSource"};
  std::vector<TReference> refs;
  for (TComponent* c : source.ComponentList()) {
    if (c == moving) continue;
    for (std::string_view prop : dataSet ? kDataSetProps : kSourceProps)
      if (HasPublishedProp(c, prop) && GetObjectPropByName(c, prop) == moving) refs.push_back({c, prop});
  }
  return refs;
}

void CaptionFromField(TBRDesignDBText& text) {
  TDataSet* dataSet = text.DataSet();
  if (!dataSet) return;
  if (TField* field = dataSet->FindField(text.DataField())) text.SetCaption(field->DisplayLabel());
}

void HandOverOriginalSql(TComponent& query, TComponent* target) {
  auto* module = component::DynamicCast<TRuntimeDatamodule>(target);
  if (!module || !IsDesignerQuery(&query) || !HasPublishedProp(&query, "OriginalSQL")) return;
  auto* original = component::DynamicCast<TStrings>(GetObjectPropByName(&query, "OriginalSQL"));
  if (!original || original->Count() == 0) return;
  module->StoreExpressionSQL(&query, *original);
  original->Clear();
}

// Bound parameters without a value are asked for when the report runs.
void HandOverParamPrompts(TComponent& c, TComponent* target) {
  auto* module = component::DynamicCast<TRuntimeDatamodule>(target);
  auto* query = component::DynamicCast<TQuery>(&c);
  if (!module || !query) return;
  for (int i = 0; i < query->Params().Count(); ++i) {
    auto* param = static_cast<TParam*>(query->Params().Items(i));
    if (param->Bound && param->Value.empty()) module->AddParamPrompt(query, param->Name);
  }
}

}  // namespace

void RelinkDataComponents(TComponent* source, TComponent* target, bool legacyFixups,
                          const std::vector<TComponent*>& stay) {
  if (!source || !target || source == target) return;
  std::vector<TDataSet*> reopen;
  for (int i = source->ComponentCount(); i-- > 0;) {
    // A moved data set takes its fields along: the list may have shrunk.
    if (i >= source->ComponentCount()) continue;
    TComponent* c = source->Components(i);
    if (std::find(stay.begin(), stay.end(), c) != stay.end()) continue;
    try {
      if (legacyFixups)
        if (auto* text = component::DynamicCast<TBRDesignDBText>(c)) CaptionFromField(*text);
      auto* dataSet = component::DynamicCast<TDataSet>(c);
      if (!dataSet && !component::DynamicCast<TDataSource>(c)) continue;
      const std::vector<TReference> refs = ReferencesTo(*source, c, dataSet != nullptr);
      // A lookup field's data set cannot keep reading while its lookup
      // source moves.
      for (const TReference& r : refs) {
        if (!component::SameText(r.Property, "LookupDataset")) continue;
        if (auto* field = component::DynamicCast<TField>(r.Holder); field && field->DataSet()) {
          field->DataSet()->Close();
          if (std::find(reopen.begin(), reopen.end(), field->DataSet()) == reopen.end())
            reopen.push_back(field->DataSet());
        }
        break;
      }
      target->InsertComponent(c);
      if (dataSet)
        for (int f = 0; f < dataSet->Fields().Count(); ++f)
          if (TField* field = dataSet->Fields()[f]; field->Owner() == source) target->InsertComponent(field);
      for (const TReference& r : refs) SetObjectPropByName(r.Holder, r.Property, c);
      if (legacyFixups && dataSet) {
        HandOverOriginalSql(*c, target);
        HandOverParamPrompts(*c, target);
      }
    } catch (const std::exception&) {
      // This component stays behind; the others still move.
    }
  }
  for (TDataSet* dataSet : reopen) {
    try {
      dataSet->Open();
    } catch (const std::exception&) {
      // Stays closed, as a data set that will not open does after loading.
    }
  }
}
