#pragma once
// A design engine on a design report in a form named as the designer's
// window names its root; the form is the engine's database owner, editing
// is on and no dialog follows an insertion. Fixtures of the engine and of
// its dialogs derive from it.

#include <string>
#include <vector>

#include "designer/elements/design_report.h"
#include "designer/engine/rep_designer.h"
#include "platform/component/control.h"

namespace designertest {

struct DesignEngineSetup {
  DesignEngineSetup() {
    RegisterDesignClasses();
    root = component::MakeOwned<TForm>();
    root->SetName("ReportDesignerForm");
    report = new TDesignBandReport(root.get());
    report->SetName("BandReport");
    report->ShowProgressWindow = false;
    designer = new TBRepDesigner(root.get());
    designer->SetName("BRepDesigner1");
    designer->SetParentControl(report);
    designer->SetDatabaseOwner(root.get());
    designer->SetEditingEnabled(true);
    designer->AutoEditAfterInsert = false;
  }

  // The names of parent's controls in their order.
  std::vector<std::string> Names(const TWinControl* parent) const {
    std::vector<std::string> names;
    for (TControl* c : parent->ControlList()) names.push_back(c->Name());
    return names;
  }

  component::Owned<TForm> root;
  TDesignBandReport* report = nullptr;
  TBRepDesigner* designer = nullptr;
};

}  // namespace designertest
