// The script editor: pages per element kind, a name for an unnamed
// element, and the sections rewritten on OK only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "designer/elements/design_bands.h"
#include "designer/elements/design_report.h"
#include "designer/engine/rep_designer.h"
#include "designer/ui/script_edit_form.h"
#include "platform/component/control.h"
#include "platform/component/stream.h"
#include "platform/text.h"

namespace {

// Opens the real modal script editor on a form with a band report, a designer engine and one band,
// then compares the report's script text. The script is the state the tests share: the fixture
// fills it, Run opens the editor for one element and closes it by a button click, and the
// assertions read the script afterwards. The reload test carries it through a saved definition
// into a second form. An edit must happen while the dialog is open, since the call that opens it
// returns when it has closed.
class ScriptEditor : public ::testing::Test {
protected:
  ScriptEditor() {
    RegisterDesignClasses();
    root = component::MakeOwned<TForm>();
    report = new TDesignBandReport(root.get());
    report->SetName("BandReport");
    designer = new TBRepDesigner(root.get());
    designer->SetParentControl(report);
    band = new TBRDesignBand(root.get());
    band->SetName("Band1");
    band->SetParent(report);
    // Two sections belong to Band1; no component is named Other, so its section shows what a
    // rewrite does to text that is not the element's own.
    report->Script().SetText(
        "[Band1.BeforePrint]\r\nx := 1\r\n[Band1.AfterPrint]\r\ny := 2\r\n[Other.BeforePrint]\r\nz := 3\r\n");
  }

  // Runs the editor for element; edit changes its memos, then OK or Cancel.
  void Run(TControl* element, const std::function<void(TScriptEditForm*)>& edit, bool ok) {
    // The timer must be started before the editor opens: EditElementScripts blocks in the dialog's
    // event loop, and the timer fires inside that loop.
    QTimer::singleShot(20, [&] {
      auto* form = qobject_cast<TScriptEditForm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      edit(form);
      form->findChild<QPushButton*>(ok ? "OKButton" : "CancelButton")->click();
    });
    EditElementScripts(element, *designer);
  }

  // The raw pointers below are components created with root as their owner.
  component::Owned<TForm> root;
  TDesignBandReport* report = nullptr;
  TBRepDesigner* designer = nullptr;
  TBRDesignBand* band = nullptr;
};

TEST_F(ScriptEditor, ElementPagesShowTheirSectionsAndOkRewritesThem) {
  QStringList tabs;
  Run(band, [&](TScriptEditForm* f) {
    // The captions are copied out here because the form is reachable only while the dialog runs.
    for (int i = 0; i < f->Pages()->count(); ++i) tabs << f->Pages()->tabText(i);
    EXPECT_EQ(f->Pages()->currentIndex(), 0);
    EXPECT_EQ(f->Memo("BeforePrint")->toPlainText(), "x := 1");
    EXPECT_EQ(f->Memo("AfterPrint")->toPlainText(), "y := 2");
    EXPECT_EQ(f->Memo("AfterPrint")->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(f->Memo("StartPage"), nullptr);
    f->Memo("BeforePrint")->setPlainText("a := 1\nb := 2");
    f->Memo("AfterPrint")->clear();
  }, true);
  EXPECT_EQ(tabs, (QStringList{"Before Print", "After Print"}));
  // Both Band1 sections leave their place and the new one goes to the end, behind Other. The
  // cleared AfterPrint memo writes no section, and the memo's \n becomes \r\n.
  EXPECT_EQ(report->Script().Text(), "[Other.BeforePrint]\r\nz := 3\r\n[Band1.BeforePrint]\r\na := 1\r\nb := 2\r\n");
  EXPECT_TRUE(designer->Modified());
}

TEST_F(ScriptEditor, TheReportHasFivePagesAndCancelChangesNothing) {
  const std::string before = report->Script().Text();
  int pages = 0;
  Run(report, [&](TScriptEditForm* f) {
    pages = f->Pages()->count();
    f->Memo("EndPage")->setPlainText("NEWPAGE");
  }, false);
  EXPECT_EQ(pages, 5);
  EXPECT_EQ(report->Script().Text(), before);
  Run(report, [&](TScriptEditForm* f) { f->Memo("EndPage")->setPlainText("w := 4"); }, true);
  // The report had no section before, so OK appends one and the text in front of it stays byte for
  // byte.
  EXPECT_EQ(report->Script().Text(), before + "[BandReport.EndPage]\r\nw := 4\r\n");
}

TEST_F(ScriptEditor, AnUnnamedElementBecomesTheFirstFreeBand) {
  auto* taken = new TBRDesignBand(root.get());
  taken->SetName("BAND2");  // "Band1" is taken too: names ignore case
  auto* unnamed = new TBRDesignBand(root.get());
  unnamed->SetParent(report);
  Run(unnamed, [](TScriptEditForm* f) { f->Memo("BeforePrint")->setPlainText("q := 5"); }, false);
  // The name stays although the editor was cancelled.
  EXPECT_EQ(unnamed->Name(), "BAND3");
  // The name given in the cancelled run is used again, so the section is filed under BAND3 and not
  // under a further free name.
  Run(unnamed, [](TScriptEditForm* f) { f->Memo("BeforePrint")->setPlainText("q := 5"); }, true);
  EXPECT_NE(report->Script().Text().find("[BAND3.BeforePrint]\r\nq := 5\r\n"), std::string::npos);
}

TEST_F(ScriptEditor, TheSavedDefinitionReloadsWithTheScript) {
  Run(band, [](TScriptEditForm* f) { f->Memo("AfterPrint")->setPlainText("y := 7\nz := y + 1"); }, true);
  TMemoryStream saved;
  ASSERT_TRUE(designer->WriteReportStream(saved));

  // A second engine reads the definition: the script comes back whole and
  // the element's editor shows what was written.
  auto root2 = component::MakeOwned<TForm>();
  auto* report2 = new TDesignBandReport(root2.get());
  report2->SetName("BandReport");
  auto* designer2 = new TBRepDesigner(root2.get());
  designer2->SetParentControl(report2);
  // The second stream is built from the saved bytes, so nothing but the definition itself passes
  // between the two forms.
  TMemoryStream stream(saved.DataString());
  designer2->LoadReportStream(stream);
  EXPECT_EQ(report2->Script().Text(), report->Script().Text());
  auto* band2 = component::DynamicCast<TBRDesignBand>(root2->FindComponent("Band1"));
  ASSERT_NE(band2, nullptr);
  QString before, after;
  // Run is not used here because it opens the editor with the fixture's designer, and this check
  // needs designer2.
  QTimer::singleShot(20, [&] {
    auto* form = qobject_cast<TScriptEditForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    before = form->Memo("BeforePrint")->toPlainText();
    after = form->Memo("AfterPrint")->toPlainText();
    form->findChild<QPushButton*>("CancelButton")->click();
  });
  EditElementScripts(band2, *designer2);
  // BeforePrint was not edited, yet OK rewrote it with the other page; it must come back
  // unchanged.
  EXPECT_EQ(before, "x := 1");
  EXPECT_EQ(after, "y := 7\nz := y + 1");
}

}  // namespace
