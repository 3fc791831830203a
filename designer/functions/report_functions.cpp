// Registration of the designer's functions, the application's calculated
// variables and the lookups of components that a report run can see.

#include "designer/functions/report_functions.h"

#include <mutex>

#include "designer/elements/design_report.h"
#include "designer/elements/running_reports.h"
#include "designer/stream/runtime_loader.h"
#include "platform/component/control.h"
#include "platform/component/filer.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "report/br_printable.h"

#include "platform/component/class_builder.h"
#include "platform/text.h"

// --- registration -------------------------------------------------------------------------

void RegisterOrReplaceReportFunction(TBRFunctionClass functionClass, const std::string& name,
                                     const std::string& description, const std::string& argTypes,
                                     const std::string& vendor) {
  TBRFunctionLibrary& library = ReportFunctionLibrary();
  // Names are looked up here before anything is added, so registering the same name twice never
  // creates a second entry by this route. A null entry is taken to mean that the library lacks the
  // name.
  if (TBRLibraryEntry* entry = library.GetEntry(library.IndexOf(name))) {
    // The entry is changed in place, so its position in the library stays the same. The function
    // class is moved away here, which is why this branch must return before the registration below
    // could use it.
    entry->FunctionClass = std::move(functionClass);
    return;
  }
  RegisterReportFunction(std::move(functionClass), name, description, argTypes, vendor);
}

void UnregisterReportFunction(std::string_view name) {
  TBRFunctionLibrary& library = ReportFunctionLibrary();
  const int index = library.IndexOf(name);
  // The test keeps the negative index of an unknown name away from Delete.
  if (index >= 0) library.Delete(index);
}

// The spec table is a map sorted by name, so the order of registration has to come from this list.
// A name here needs a spec in the table, or the lookup in RegisterDesignerFunctions raises; a spec
// whose name is missing here is not registered by it.
const std::vector<std::string>& DesignerFunctionOrder() {
  static const std::vector<std::string> order = {
      "NEWPAGE",      "VERTPRINTPOS", "PAGENUMBER",  "PAGECOUNT",   "COUNTER",     "RESETEXPR",    "GROUPPRINTED",
      "CURRENCY",     "QUERYPARAM",   "STRTOINT",    "STRTONUM",    "GETCAPTION",  "RECORDCOUNT",  "READINI",
      "READREGISTRY", "DATEDIFF",     "PRINTDATE",   "REFORMATDATE", "CALCDATE",   "EXTRACTDAY",   "EXTRACTMONTH",
      "EXTRACTYEAR",  "DAYOFWEEK",    "WEEKOFYEAR",  "DAYSTRING",   "MONTHSTRING", "CALCTIME",     "TRIM",
      "STRLEN",       "STRETCHSTR",   "CHR",         "VAR",         "ISNULL",      "ISEMPTY",      "ABS",
      "FIELDLEN",     "MEMOLINE",     "EOF",         "PADLEFT",     "PADRIGHT",    "PADLEFTZERO",  "INSERTSTR",
      "SETVAR",       "GETVAR",       "VAREXISTS",   "DELETEVAR",   "ELEMENTEXISTS", "PROPEXISTS", "SETCOLOR",
      "PAGEPRINTS",   "SETBOOLPROP",  "SETINTPROP",  "SETFLOATPROP", "SETSTRPROP", "GETBOOLPROP",  "GETINTPROP",
      "GETFLOATPROP", "GETSTRPROP",   "OKBOX",       "OKCANCELBOX", "YESNOBOX",    "INPUTBOX",     "SETFONTCOLOR",
      "SETFONTSIZE",  "SETFONT",      "SETFONTSTYLE", "BLACK",      "MAROON",      "GREEN",        "OLIVE",
      "NAVY",         "PURPLE",       "TEAL",        "GRAY",        "SILVER",      "RED",          "LIME",
      "BLUE",         "FUCHSIA",      "AQUA",        "WHITE",       "YELLOW",      "RGBCOLOR",     "PIXELS"};
  return order;
}

void RegisterDesignerFunctions() {
  static std::once_flag once;
  // If the work raises, the flag stays unset and a later call runs it all again. That is harmless
  // for names already registered, since they only get their function class replaced.
  std::call_once(once, [] {
    TDesignerFunctionTable table;
    AddElementFunctions(table);
    AddDialogFunctions(table);
    AddValueFunctions(table);
    for (const std::string& name : DesignerFunctionOrder()) {
      // Uses at() rather than [] so that a listed name without a spec raises instead of
      // registering an empty function.
      TDesignerFunctionSpec& spec = table.at(name);
      // The class may be moved out of the spec because the table is local to this run and the list
      // holds each name once.
      RegisterOrReplaceReportFunction(std::move(spec.FunctionClass), name, spec.Description, spec.ArgTypes,
                                      kDesignerVendor);
    }
  });
}

// --- the application's calculated variables ----------------------------------------------

namespace {
TBRExprHandler* activeHandler = nullptr;
}  // namespace

const TClassInfo& TBRExprHandler::StaticClass() {
  // Built on the first call and kept, so the parent's class info is fetched when needed and does
  // not depend on the order in which source files initialise their statics.
  static const TClassInfo info = component::ClassBuilder<TBRExprHandler>("TBRExprHandler", &TComponent::StaticClass())
                                     .Creatable()
                                     .Event("OnCalcVar", &TBRExprHandler::OnCalcVar)
                                     .Build();
  return info;
}

// A virtual call in a constructor reaches only this class's version. The qualified name makes that
// plain: an override of Activate in a derived class does not run during construction.
TBRExprHandler::TBRExprHandler(TComponent* owner) : TComponent(owner) { TBRExprHandler::Activate(); }

TBRExprHandler::~TBRExprHandler() { activeHandler = nullptr; }

void TBRExprHandler::Activate() { activeHandler = this; }

// Null before the first handler exists and after a handler is destroyed, so callers must test the
// result.
TBRExprHandler* ActiveExprHandler() { return activeHandler; }

// --- lookups ------------------------------------------------------------------------------

namespace {

// The application's forms or data modules, first to last.
template <class T>
std::vector<TComponent*> Roots() {
  std::vector<TComponent*> roots;
  // The cast also accepts classes derived from T. The order of the global list is kept, and the
  // lookups below rely on it when they walk the result backwards.
  for (TComponent* c : component::GlobalComponents())
    if (dynamic_cast<T*>(c)) roots.push_back(c);
  return roots;
}

bool HoldsDesignReport(const TComponent* form) {
  for (TComponent* c : form->ComponentList())
    if (dynamic_cast<TDesignBandReport*>(c)) return true;
  return false;
}

// What a run may touch by name: elements and data components.
TComponent* ElementOrData(TComponent* c) {
  // A null argument fails each cast and comes back as null, so the result of FindComponent can be
  // passed in unchecked.
  if (dynamic_cast<TBRPrintable*>(c) || dynamic_cast<TBRBasePanel*>(c) || dynamic_cast<TDesignBandReport*>(c) ||
      dynamic_cast<TDataSet*>(c) || dynamic_cast<TDataSource*>(c))
    return c;
  return nullptr;
}

}  // namespace

TComponent* FindRunningReportComponent(std::string_view name, bool formsOnly) {
  const std::vector<TComponent*> forms = Roots<TForm>();
  // A component of the right name but the wrong kind does not end this search: a button called
  // Orders on the last form is passed over and a data set Orders on an earlier form is still
  // found. FindReportComponent behaves differently.
  for (auto it = forms.rbegin(); it != forms.rend(); ++it)
    if (HoldsDesignReport(*it))
      if (TComponent* c = ElementOrData((*it)->FindComponent(name))) return c;
  if (formsOnly) return nullptr;
  // Unlike forms, data modules need not hold a design report to be searched.
  const std::vector<TComponent*> modules = Roots<TDataModule>();
  for (auto it = modules.rbegin(); it != modules.rend(); ++it)
    if (TComponent* c = ElementOrData((*it)->FindComponent(name))) return c;
  return nullptr;
}

TComponent* FindReportComponent(std::string_view name, const TClassInfo& cls, std::string_view fieldName) {
  // Decides on the one component the search settles on: it must be of cls and, when a field is
  // named, a data set with that field. The field test therefore fails for anything that is not a
  // data set, whatever cls is.
  auto accept = [&](TComponent* c) -> TComponent* {
    if (!c->InheritsFrom(cls)) return nullptr;
    if (fieldName.empty()) return c;
    auto* ds = dynamic_cast<TDataSet*>(c);
    return ds && ds->FindField(fieldName) ? c : nullptr;
  };
  const std::vector<TCustomBandRep*> reports = RunningReports();
  for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
    TCustomBandRep* report = *it;
    std::vector<TComponent*> places = {report->Owner()};
    auto* design = dynamic_cast<TDesignBandReport*>(report);
    // Only a design report can have a loader; for other reports the owner is the only place
    // searched.
    if (TRuntimeComponentLoader* loader = design ? design->BoundLoader() : nullptr) {
      places.push_back(loader->DatamoduleAt(0));
      places.push_back(loader->DatabaseOwner());
    }
    // Places may be null and are skipped. The first component with the name ends the whole search,
    // even when accept refuses it: a label Orders on the report's owner hides a data set Orders in
    // a data module, and the result is null.
    for (TComponent* place : places)
      if (TComponent* c = place ? place->FindComponent(name) : nullptr) return accept(c);
  }
  // Reached only when no running report's places hold the name. Data modules come before forms
  // here, the reverse of FindRunningReportComponent.
  for (const auto& roots : {Roots<TDataModule>(), Roots<TForm>()})
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
      if (TComponent* c = (*it)->FindComponent(name)) return accept(c);
  return nullptr;
}

TDataSet* FindReportDataSet(std::string_view name, std::string_view fieldName) {
  // The unchecked cast holds because the lookup returns only components that inherit from the
  // class passed in, or null.
  return static_cast<TDataSet*>(FindReportComponent(name, TDataSet::StaticClass(), fieldName));
}

bool IsElementLocked(const TComponent* element, std::string_view flagName) {
  // The report is found by the fixed name BandReport, so the answer depends on the first component
  // of that name in the search order.
  auto* report = static_cast<TDesignBandReport*>(FindReportComponent("BandReport", TDesignBandReport::StaticClass()));
  TRuntimeComponentLoader* loader = report ? report->BoundLoader() : nullptr;
  return loader && loader->IsAddonFlagSet(element, flagName);
}
