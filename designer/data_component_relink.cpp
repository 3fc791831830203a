/*
 * Moves data sets and data sources from one owner to another while the components that refer to
 * them keep their references. RelinkDataComponents walks a snapshot of source backwards and hands
 * what source still owns to RelinkOne, which collects the references, closes a data set that looks
 * up in the moving one, moves the component and writes the references back. Closed data sets
 * gather in the shared reopen list and are opened after the whole walk, when the moves are over.
 */
#include "designer/data_component_relink.h"

#include <algorithm>
#include <string>
#include <vector>

#include "designer/design_elements.h"
#include "designer/designer_routines.h"
#include "designer/legacy_datasets.h"
#include "designer/runtime_datamodule.h"
#include "platform/component/typinfo.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace {

struct TReference {
  TComponent* Holder;
  const char* Property;
};

// Compares pointers and never looks into component, so a snapshot entry that has left owner in the
// meantime can still be asked about.
bool Owns(const TComponent* owner, const TComponent* component) {
  const auto& list = owner->ComponentList();
  return std::find(list.begin(), list.end(), component) != list.end();
}

// The components of source whose named object properties point at target.
std::vector<TReference> ReferencesTo(const TComponent* source, const TComponent* target,
                                     std::initializer_list<const char*> properties) {
  std::vector<TReference> refs;
  for (TComponent* c : source->ComponentList())
    for (const char* name : properties) {
      const TPropInfo* prop = GetPropInfo(c, name);
      if (!prop || prop->Kind != TTypeKind::tkClass) continue;
      try {
        if (GetObjectProp(c, name) == target) refs.push_back({c, name});
      } catch (const Exception&) {
        // A property that cannot be read refers to nothing.
      }
    }
  return refs;
}

void MoveTo(TComponent* component, TComponent* target) {
  // The name is made unique before the insertion, so target does not receive a second component of
  // the same name. An unnamed component cannot clash and goes in as it is.
  const std::string name = component->Name();
  if (!name.empty() && target->FindComponent(name)) component->SetName(UniqueComponentName(target, name, false));
  target->InsertComponent(component);
}

void RelinkOne(TComponent* source, TComponent* target, TComponent* c, bool legacyFixups,
               std::vector<TDataSet*>& reopen) {
  // Comes before the data component test below, because a design text is neither a data set nor a
  // data source and would already have returned there.
  if (legacyFixups) {
    if (auto* text = component::DynamicCast<TBRDesignDBText>(c)) {
      if (TDataSet* ds = text->DataSet())
        if (TField* field = ds->FindField(text->DataField())) text->SetCaption(field->DisplayLabel());
    }
  }
  auto* dataSet = component::DynamicCast<TDataSet>(c);
  auto* dataSource = component::DynamicCast<TDataSource>(c);
  if (!dataSet && !dataSource) return;
  std::vector<TReference> refs = dataSet ? ReferencesTo(source, c, {"Dataset", "LookupDataset"})
                                         : ReferencesTo(source, c, {"Datasource", "MasterSource"});
  bool lookupClosed = false;
  for (const TReference& ref : refs) {
    if (lookupClosed || std::string_view(ref.Property) != "LookupDataset") continue;
    if (auto* field = component::DynamicCast<TField>(ref.Holder))
      if (TDataSet* holderSet = field->DataSet()) {
        holderSet->Close();
        // One data set can hold lookup fields into several moved sets; listing it once has it
        // opened once at the end.
        if (std::find(reopen.begin(), reopen.end(), holderSet) == reopen.end()) reopen.push_back(holderSet);
        lookupClosed = true;
      }
  }
  MoveTo(c, target);
  // Runs over a copy of the field list, so that moving a field cannot disturb the loop. A field
  // with another owner than source stays with that owner.
  if (dataSet)
    for (TField* field : std::vector<TField*>(dataSet->Fields().begin(), dataSet->Fields().end()))
      if (field->Owner() == source) MoveTo(field, target);
  for (const TReference& ref : refs) SetObjectProp(ref.Holder, ref.Property, c);
  auto* module = component::DynamicCast<TRuntimeDatamodule>(target);
  if (!module) return;
  if (auto* designerQuery = component::DynamicCast<TBRDWQuery>(c); designerQuery && legacyFixups) {
    if (designerQuery->OriginalSQL().Count() > 0) {
      // Stored before the clearing, which would otherwise lose the text.
      module->StoreExpressionSQL(designerQuery, designerQuery->OriginalSQL());
      designerQuery->OriginalSQL().Clear();
    }
  }
  if (auto* query = component::DynamicCast<TQuery>(c))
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
  // A copy, because source's own list shrinks as components and their fields leave it.
  const std::vector<TComponent*> components = source->ComponentList();
  for (auto it = components.rbegin(); it != components.rend(); ++it) {
    // A field already went with its data set.
    if (!Owns(source, *it) || std::find(stay.begin(), stay.end(), *it) != stay.end()) continue;
    try {
      RelinkOne(source, target, *it, legacyFixups, reopen);
    } catch (const Exception&) {
      // This one stays where it is; the others move.
    }
  }
  for (TDataSet* dataSet : reopen) {
    try {
      dataSet->Open();
    } catch (const Exception&) {
      // It stays closed, as any data set that cannot be opened.
    }
  }
}
