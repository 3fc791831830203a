/*
 * Leads a request to edit an element to the dialog for its type and reports whether anything
 * changed. InstallPropertyDialogs hooks this into the dialogs shared by the designers,
 * AttachPropertyDialogs into the edit event of one designer, and both end in OpenPropertyDialog.
 * The rich-text editor is not called by name but held in a replaceable function, which has to be
 * set before rich-text elements can be edited.
 */
#include "designer/ui/property_dialogs.h"

#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/engine/rep_designer.h"
#include "designer/ui/band_property_forms.h"
#include "designer/ui/brd_property_form.h"
#include "designer/ui/element_property_forms.h"
#include "designer/ui/extra_element_types.h"

namespace {

TRichTextPropertyEditor& RichTextEditor() {
  static TRichTextPropertyEditor editor;
  return editor;
}

template <class T>
T* As(TControl* element) {
  return component::DynamicCast<T>(element);
}

}  // namespace

// Hands back the editor installed before, so that a caller can restore it.
TRichTextPropertyEditor SetRichTextPropertyEditor(TRichTextPropertyEditor editor) {
  TRichTextPropertyEditor old = std::move(RichTextEditor());
  RichTextEditor() = std::move(editor);
  return old;
}

// The first matching test wins, so the general TBRCustomBand must stay behind the band types with
// dialogs of their own. With a null element, or one that no test matches, changed keeps the value
// the caller gave it.
void OpenPropertyDialog(TBRepDesigner& designer, TControl*& element, bool& changed) {
  if (!element) return;
  QWidget* owner = ComponentWindow(designer.Owner());
  if (IsExtraElement(element)) {
    changed = EditExtraElement(designer, element);
  } else if (element->Is<TDesignBandReport>()) {
    designer.EditReportOptions();
    changed = false;  // the report settings mark the definition themselves
  } else if (auto* dbText = As<TBRDesignDBText>(element)) {
    changed = EditDBTextProperties(designer, owner, dbText);
  } else if (auto* shape = As<TBRDesignShape>(element)) {
    changed = EditShapeProperties(designer, owner, shape);
  } else if (auto* expr = As<TBRDesignExpr>(element)) {
    changed = EditExpressionProperties(designer, owner, expr);
  } else if (auto* child = As<TBRDesignChildBand>(element)) {
    changed = EditChildBandProperties(designer, owner, child);
  } else if (auto* group = As<TBRDesignGroup>(element)) {
    changed = EditGroupProperties(designer, owner, group);
  } else if (auto* subDetail = As<TBRDesignSubdetail>(element)) {
    changed = EditSubDetailProperties(designer, owner, subDetail);
  } else if (auto* richText = As<TBRDesignRichtext>(element)) {
    // Without an installed editor nothing opens and changed is false; calling the empty function
    // would throw.
    changed = RichTextEditor() && RichTextEditor()(designer, owner, richText);
  } else if (auto* dbRichText = As<TBRDesignDBRichtext>(element)) {
    changed = EditDBRichTextProperties(designer, owner, dbRichText);
  } else if (auto* sysData = As<TBRDesignSysdata>(element)) {
    changed = EditSysDataProperties(designer, owner, sysData);
  } else if (auto* image = As<TBRDesignImage>(element)) {
    changed = EditImageProperties(designer, owner, image);
  } else if (auto* dbImage = As<TBRDesignDBImage>(element)) {
    changed = EditDBImageProperties(designer, owner, dbImage);
  } else if (auto* label = As<TBRDesignLabel>(element)) {
    changed = EditLabelProperties(designer, owner, label);
  } else if (auto* memo = As<TBRDesignMemo>(element)) {
    changed = EditMemoProperties(designer, owner, memo);
  } else if (auto* band = As<TBRCustomBand>(element)) {
    changed = EditBandProperties(designer, owner, band);
    // element is a reference, so the caller goes on with the band as the dialog left it.
    element = band;
  }
}

void InstallPropertyDialogs() {
  // Starts from the dialogs already installed, so that only the three set here are replaced.
  TDesignerDialogs d = DesignerDialogs();
  d.SeveralElementsDialog = [](TBRepDesigner& designer) {
    // The null element stands for the several selected ones.
    EditDBTextProperties(designer, ComponentWindow(designer.Owner()), nullptr);
  };
  d.PropertyDialog = [](TBRepDesigner& designer, TControl*& element, bool& changed) {
    OpenPropertyDialog(designer, element, changed);
  };
  d.FrameDialog = [](TBRepDesigner& designer) { EditFrameProperties(designer, ComponentWindow(designer.Owner())); };
  SetDesignerDialogs(std::move(d));
}

void AttachPropertyDialogs(TBRepDesigner& designer) {
  // The handler is kept by the designer it refers to. A component that is no control leaves both
  // component and result unchanged.
  designer.OnEditProperties = [&designer](TRuntimeComponentLoader*, TComponent*& component, bool& result) {
    TControl* element = component::DynamicCast<TControl>(component);
    if (!element) return;
    OpenPropertyDialog(designer, element, result);
    // Passes on the element OpenPropertyDialog may have exchanged.
    component = element;
  };
}
