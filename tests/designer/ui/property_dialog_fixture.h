#pragma once
// A design engine on a design report in a form for the property dialog
// tests, and a helper that plays the user of the next modal dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <string>

#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/stream/property_addons.h"
#include "designer/engine/rep_designer.h"
#include "platform/component/control.h"
#include "platform/component/stream.h"
#include "tests/designer/support/design_engine_setup.h"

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

class PropertyDialogTest : public ::testing::Test, public designertest::DesignEngineSetup {
protected:
  PropertyDialogTest() { oldDialogs_ = SetDesignerDialogs({}); }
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
  void Lock(TComponent* element, const char* flag) { designer->Addons()->SetBoolValue(element, flag, true); }

private:
  TDesignerDialogs oldDialogs_;
};

}  // namespace propdlgtest
