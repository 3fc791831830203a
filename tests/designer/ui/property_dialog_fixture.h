#pragma once
// A design engine on a design report in a form for the property dialog
// tests, and a helper that plays the user of the next modal dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <string>

#include "designer/design_bands.h"
#include "designer/design_elements.h"
#include "designer/design_report.h"
#include "designer/designer_dialogs.h"
#include "designer/property_addons.h"
#include "designer/rep_designer.h"
#include "platform/component/control.h"
#include "platform/component/stream.h"

namespace propdlgtest {

// Runs action on the modal dialog once it is shown (Form: its class).
template <class Form>
void WhenShown(std::function<void(Form&)> action) {
  QTimer::singleShot(0, [action] {
    auto* form = dynamic_cast<Form*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr) << "no dialog of the expected class";
    action(*form);
  });
}

// One row of a dialog's case table: what the user does in the form, and
// what the edited objects hold after OK.
template <class Form>
struct DialogCase {
  const char* what;
  std::function<void(Form&)> edit;
  std::function<void()> check;
};

class PropertyDialogTest : public ::testing::Test {
protected:
  PropertyDialogTest() {
    RegisterDesignClasses();
    oldDialogs_ = SetDesignerDialogs({});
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
  ~PropertyDialogTest() override { SetDesignerDialogs(oldDialogs_); }

  template <class T>
  T* Add(TWinControl* parent, const std::string& name) {
    auto* c = new T(root.get());
    c->SetName(name);
    c->SetParent(parent);
    return c;
  }
  TBRDesignBand* Band(const std::string& name, TBRBandType type = TBRBandType::rbDetail, int height = 40) {
    auto* b = Add<TBRDesignBand>(report, name);
    b->SetBandType(type);
    b->SetHeight(height);
    return b;
  }
  // The definition as the designer saves it.
  std::string Saved() {
    TMemoryStream stream;
    EXPECT_TRUE(designer->WriteReportStream(stream));
    return stream.DataString();
  }
  std::vector<std::string> Names(const TWinControl* parent) const {
    std::vector<std::string> names;
    for (TControl* c : parent->ControlList()) names.push_back(c->Name());
    return names;
  }
  void Lock(TComponent* element, const char* flag) { designer->Addons()->SetBoolValue(element, flag, true); }

  component::Owned<TForm> root;
  TDesignBandReport* report = nullptr;
  TBRepDesigner* designer = nullptr;

private:
  TDesignerDialogs oldDialogs_;
};

}  // namespace propdlgtest
