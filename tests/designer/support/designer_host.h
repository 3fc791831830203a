#pragma once
// A designer host as the design engine makes one: a form (a global
// component, so that other roots find its elements by "Form.Element") with
// the report as the editor's root control, and the editor, both owned by
// the form.

#include <string>

#include "designer/surface/runtime_editor.h"
#include "platform/component/control.h"
#include "report/band_rep.h"
#include "tests/designer/support/design_doubles.h"

namespace designertest {

class THost {
public:
  explicit THost(const std::string& name = "ReportDesignerForm") {
    RegisterDesignDoubles();
    form = component::MakeOwned<TForm>();
    form->SetName(name);
    report = component::Create<TBandRep>(form.get());
    report->SetName("DesignReport");
    report->ShowProgressWindow = false;
    report->SetParent(form.get());
    editor = component::Create<TRuntimeComponentEditor>(form.get());
    editor->SetName("Editor");
    editor->SetParentControl(report);
    editor->SetEditingEnabled(true);
  }

  // A band of the report, owned by the form.
  template <class B>
  B* Band(const std::string& name, double height = 100) {
    auto* band = component::Create<B>(form.get());
    band->SetName(name);
    band->SetParent(report);
    band->SetBandHeight(height);
    band->SetBandWidth(1800);
    return band;
  }
  template <class C>
  C* Element(TWinControl* band, const std::string& name, double left, double top, double width = 300,
             double height = 50) {
    auto* c = component::Create<C>(form.get());
    c->SetName(name);
    c->SetParent(band);
    c->SetSize(left, top, width, height);
    return c;
  }

  // The three parts of a definition as the design engine saves them.
  std::string Save() {
    TMemoryStream s;
    editor->SaveHeaderStream(s);
    editor->SaveDatamoduleStream(s);
    editor->SaveFormStream(s);
    return s.DataString();
  }
  void Load(const std::string& bytes) {
    TMemoryStream s(bytes);
    editor->LoadReportStream(s);
  }

  component::Owned<TForm> form;
  TBandRep* report = nullptr;
  TRuntimeComponentEditor* editor = nullptr;
};

}  // namespace designertest
