// The life cycle of the designer's property dialogs: language texts before
// loading, write-back only after OK once the modal loop has ended, the form
// freed on every path (also when the write-back fails).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "designer/stream/language_ini_file.h"
#include "designer/ui/brd_property_form.h"
#include "platform/component/component.h"
#include "private_session_bus.h"

namespace {

// What one run of the form saw.
struct Trace {
  std::vector<std::string> steps;
  // Kept outside the form so that it can still be read after the form is gone.
  bool destroyed = false;
  // Starts as true, so a write-back that never ran cannot be mistaken for one that ran with the
  // form hidden.
  bool visibleAtStore = true;
  std::string captionAtLoad;
};

// Records each call into a Trace owned by the test, and can be told to fail in the write-back.
class ProbeForm : public TBRDPropertyForm {
public:
  ProbeForm(QWidget* owner, Trace& trace, bool failStore) : TBRDPropertyForm(owner), trace_(trace), fail_(failStore) {
    setWindowTitle("Probe");
    label_ = new QLabel("Text", this);
    // The language file addresses the label by this object name, as in "LabelText.Caption".
    label_->setObjectName("LabelText");
  }
  ~ProbeForm() override { trace_.destroyed = true; }
  void LoadFrom() override {
    trace_.steps.push_back("load");
    trace_.captionAtLoad = windowTitle().toStdString() + "|" + label_->text().toStdString();
  }
  void StoreTo() override {
    trace_.steps.push_back("store");
    trace_.visibleAtStore = isVisible();
    // Thrown after the step is recorded, so the trace still shows that the write-back was reached.
    if (fail_) throw std::runtime_error("Bild fehlt");
  }

private:
  // Only a reference: the Trace has to outlive the form, whose destructor still writes to it.
  Trace& trace_;
  bool fail_;
  QLabel* label_;
};

// Plays the user once the form is shown modally.
void WhenShown(std::function<void(QDialog&)> action) {
  // A zero timer fires only once an event loop runs, which here is the form's modal loop. The
  // action is copied because the parameter is gone by then.
  QTimer::singleShot(0, [action] {
    auto* form = dynamic_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    action(*form);
  });
}

// ok is the expected answer and also decides whether a "store" step must follow "load".
struct EndCase {
  const char* name;
  std::function<void(QDialog&)> end;
  bool ok;
};

TEST(PropertyForm, WritesBackOnlyAfterOkAndFreesTheFormOnEveryEnd) {
  const std::vector<EndCase> cases{
      {"accept", [](QDialog& d) { d.accept(); }, true},
      {"reject", [](QDialog& d) { d.reject(); }, false},
      {"escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
      {"close button", [](QDialog& d) { d.close(); }, false},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    Trace trace;
    WhenShown(c.end);
    const bool ok = ExecutePropertyForm<ProbeForm>(nullptr, "ProbeForm", trace, false);
    EXPECT_EQ(ok, c.ok);
    EXPECT_TRUE(trace.destroyed);
    const std::vector<std::string> expected = c.ok ? std::vector<std::string>{"load", "store"}
                                                   : std::vector<std::string>{"load"};
    EXPECT_EQ(trace.steps, expected);
    if (c.ok) {
      EXPECT_FALSE(trace.visibleAtStore) << "the modal loop had not ended";
    }
  }
}

TEST(PropertyForm, AWriteBackErrorLeavesAfterTheFormIsFreed) {
  Trace trace;
  WhenShown([](QDialog& d) { d.accept(); });
  bool freedBeforeCaught = false;
  try {
    ExecutePropertyForm<ProbeForm>(nullptr, "ProbeForm", trace, true);
    ADD_FAILURE() << "the error was swallowed";
  } catch (const std::runtime_error& e) {
    // Read inside the handler: the form must already have been freed while the exception was on
    // its way out.
    freedBeforeCaught = trace.destroyed;
    EXPECT_STREQ(e.what(), "Bild fehlt");
  }
  EXPECT_TRUE(freedBeforeCaught);
}

TEST(PropertyForm, OpensOverItsOwnerWithTheLanguageSectionAppliedBeforeLoading) {
  const std::string dir = testsupport::MakeTempDir("tv-propform-") + "/";
  LanguageFileName = dir + "english.lng";
  // The section carries the name handed to ExecutePropertyForm below, which also becomes the
  // form's object name.
  std::ofstream(LanguageFileName, std::ios::binary) << "[ProbeForm]\r\n"
                                                       "ProbeForm.Caption=Probe EN\r\n"
                                                       "LabelText.Caption=Text EN\r\n";
  QWidget owner;
  Trace trace;
  QWidget* parentSeen = nullptr;
  QString nameSeen;
  WhenShown([&](QDialog& d) {
    parentSeen = d.parentWidget();
    nameSeen = d.objectName();
    // Rejecting is enough, as the texts of interest were recorded when the form loaded.
    d.reject();
  });
  ExecutePropertyForm<ProbeForm>(&owner, "ProbeForm", trace, false);
  // The file name is global and the file's contents are cached; both are reset so that later tests
  // do not pick up these texts.
  LanguageFileName.clear();
  FreeLanguageIniCache();
  testsupport::RemoveTree(dir);
  EXPECT_EQ(parentSeen, &owner);
  EXPECT_EQ(nameSeen, "ProbeForm");
  EXPECT_EQ(trace.captionAtLoad, "Probe EN|Text EN");
}

TEST(PropertyForm, AComponentFindsTheWindowBoundToItOrToAnOwner) {
  TComponent root(nullptr);
  TComponent child(&root);
  QWidget window;
  // Checked before the binding, so the match further down can only come from it.
  EXPECT_NE(ComponentWindow(&child), &window);
  BindComponentWindow(&window, &root);
  // The child has no window of its own and finds this one through its owner, root.
  EXPECT_EQ(ComponentWindow(&child), &window);
  EXPECT_EQ(ComponentWindow(&root), &window);
}

}  // namespace
