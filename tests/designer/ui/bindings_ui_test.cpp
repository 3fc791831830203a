// The design engine's menu and button bindings on a real main window:
// actions and tool buttons behind host-control adapters, clicked with
// QTest; zoom steps, style toggles, element tools, band views, enabling by
// selection, paste on an empty clipboard, a deleted button forgotten.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <map>

#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/engine/designer_bindings.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/designer_hooks.h"
#include "designer/stream/property_access.h"
#include "designer/ui/host_controls.h"
#include "platform/text.h"

namespace {

// Puts a band report into a form and gives each command of the two Commands() tables a real
// QAction or QToolButton. An adapter stored in the designer property of the same name links the
// two. That property name is also the key of the maps below, so a test clicks a widget by name and
// then reads the effect on the designer, the adapter or the labels.
class Bindings : public ::testing::Test {
protected:
  Bindings() {
    RegisterDesignClasses();
    root = component::MakeOwned<TForm>();
    report = new TDesignBandReport(root.get());
    designer = new TBRepDesigner(root.get());
    designer->SetParentControl(report);
    designer->SetEditingEnabled(true);
    designer->AutoEditAfterInsert = false;
    band = new TBRDesignBand(root.get());
    band->SetName("Detail");
    band->SetParent(report);
    band->SetHeight(200);
    for (const char* name : {"L1", "L2", "L3"}) {
      auto* l = new TBRDesignLabel(root.get());
      l->SetName(name);
      l->SetParent(band);
      labels.push_back(l);
    }
    QMenu* menu = window.menuBar()->addMenu("Bearbeiten");
    for (const auto& c : TBRMenuItems::Commands()) {
      QAction* a = menu->addAction(c.Property);
      auto* adapter = new TBRActionControl(root.get(), a);
      // The adapter has to sit in its property before BindHostControls runs at the end of this
      // constructor. A control set later needs a further BindHostControls call, as the font combo
      // test makes.
      SetObjectPropByName(designer->MenuItems(), c.Property, adapter);
      actions[c.Property] = a;
    }
    QToolBar* bar = window.addToolBar("Werkzeuge");
    for (const auto& c : TBRSpeedButtons::Commands()) {
      auto* b = new QToolButton(bar);
      b->setText(c.Property);
      bar->addWidget(b);
      auto* adapter = new TBRButtonControl(root.get(), b);
      // The element tools are one group, as the designer window has them.
      if (std::string(c.Property).starts_with("New") || std::string(c.Property) == "NormalDesign")
        adapter->SetGroupIndex(1);
      SetObjectPropByName(designer->SpeedButtons(), c.Property, adapter);
      buttons[c.Property] = b;
      adapters[c.Property] = adapter;
    }
    window.resize(900, 300);
    window.show();
    // The clipboard is not part of the fixture, so text copied by one test would still be there
    // for the next. It is emptied before the enabling is worked out, because one test expects
    // paste to start disabled.
    designer::SetClipboardText("");
    designer->BindHostControls();
    designer->UpdateSelectionControls();
  }

  // at() throws on a name missing from the command tables. The operator[] used in the tests would
  // instead insert a null pointer and hand that back.
  void Trigger(const char* item) { actions.at(item)->trigger(); }
  void Click(const char* button) { QTest::mouseClick(buttons.at(button), Qt::LeftButton); }
  // The old selection is cleared first, so the listed controls are the whole selection afterwards.
  void Select(std::initializer_list<TControl*> controls) {
    designer->ClearSelection();
    for (TControl* c : controls) designer->SelectComponent(c);
  }

  // Members are destroyed in reverse order, so root goes before window. The form with the designer
  // is torn down while the menu and tool bar widgets still exist.
  QMainWindow window;
  component::Owned<TForm> root;
  TDesignBandReport* report = nullptr;
  TBRepDesigner* designer = nullptr;
  TBRDesignBand* band = nullptr;
  std::vector<TBRDesignLabel*> labels;
  std::map<std::string, QAction*> actions;
  std::map<std::string, QToolButton*> buttons;
  std::map<std::string, TBRButtonControl*> adapters;
};

TEST_F(Bindings, ZoomStepsRoundAndStopAtTheLimits) {
  struct Row {
    int from;
    const char* item;
    int to;
  };
  // Zooming out halves with integer division, so 25 gives 12, and 12 is the floor. Zooming in goes
  // from 100 to 200 and from 200 to 300, where it stops.
  const Row rows[] = {{100, "ZoomOut", 50}, {25, "ZoomOut", 12}, {12, "ZoomOut", 12}, {50, "ZoomOut", 25},
                      {200, "ZoomIn", 300}, {100, "ZoomIn", 200},  {300, "ZoomIn", 300}};
  for (const auto& r : rows) {
    designer->SetZoom(r.from);
    Trigger(r.item);
    EXPECT_EQ(designer->GetZoom(), r.to) << r.from << " " << r.item;
  }
}

TEST_F(Bindings, StyleButtonsToggleOnTheirOwn) {
  // The fixture gives a group index to the element tools only, so these three numbers come from
  // BindHostControls. Each style has a group to itself, which is why pressing one does not release
  // another.
  EXPECT_EQ(adapters["FontBold"]->GroupIndex(), 29998);
  EXPECT_EQ(adapters["FontItalic"]->GroupIndex(), 29999);
  EXPECT_EQ(adapters["FontUnderline"]->GroupIndex(), 29997);
  EXPECT_TRUE(adapters["FontBold"]->AllowAllUp);
  Select({labels[0], labels[1]});
  Click("FontBold");
  EXPECT_TRUE(adapters["FontBold"]->Down());
  EXPECT_TRUE(labels[0]->Font()->Style().Contains(TFontStyle::fsBold));
  EXPECT_TRUE(labels[1]->Font()->Style().Contains(TFontStyle::fsBold));
  Click("FontItalic");
  EXPECT_TRUE(adapters["FontBold"]->Down());  // other groups stay
  EXPECT_TRUE(labels[0]->Font()->Style().Contains(TFontStyle::fsItalic));
  // A second click on the pressed button takes bold away and nothing else: bold and italic become
  // italic alone. The button can come up only because AllowAllUp is set for its group.
  Click("FontBold");
  EXPECT_FALSE(adapters["FontBold"]->Down());
  EXPECT_FALSE(labels[0]->Font()->Style().Contains(TFontStyle::fsBold));
  EXPECT_TRUE(labels[0]->Font()->Style().Contains(TFontStyle::fsItalic));
  EXPECT_TRUE(designer->Modified());
  // A group index the host gave stays.
  auto extra = component::MakeOwned<TForm>();
  QToolButton own;
  auto* adapter = new TBRButtonControl(extra.get(), &own);
  // The index is set before the second binding, which must leave it at 7 and not replace it with
  // 29998.
  adapter->SetGroupIndex(7);
  designer->SpeedButtons()->SetControl("FontBold", adapter);
  designer->BindHostControls();
  EXPECT_EQ(adapter->GroupIndex(), 7);
  // The property is emptied while the local button and adapter still exist. Both end with this
  // test body, before the fixture's designer does.
  designer->SpeedButtons()->SetControl("FontBold", nullptr);
}

TEST_F(Bindings, ElementToolsPressTheirButtonAndSetTheMode) {
  const std::pair<const char*, int> tools[] = {
      {"NewBand", amBand},       {"NewChildBand", amChildBand}, {"NewSubdetail", amSubDetail}, {"NewGroup", amGroup},
      {"NewLabel", amLabel},     {"NewMemo", amMemo},           {"NewImage", amImage},         {"NewShape", amShape},
      {"NewSysData", amSysData}, {"NewDBText", amDBText},       {"NewDBImage", amDBImage},     {"NewExpression", amExpression},
      {"NewRichtext", amRichText}, {"NewDBRichtext", amDBRichText}, {"NewChart", amChart},    {"NewBarcode", amBarcode},
      {"NewDBBarcode", amDBBarcode}, {"NewCheckbox", amCheckBox}, {"NewGrid", amGrid}};
  // Nothing is reset between rounds, so each click also has to replace the tool chosen in the
  // round before.
  for (const auto& [name, mode] : tools) {
    Click(name);
    EXPECT_EQ(designer->AddMode(), mode) << name;
    EXPECT_TRUE(adapters[name]->Down()) << name;
    EXPECT_FALSE(adapters["NormalDesign"]->Down()) << name;
  }
  // An insertion ends the mode and presses the normal tool again.
  Click("NewLabel");
  bool handled = false;
  // The click is passed straight to the designer as a left click on the band at 10,10, with no
  // mouse event on a widget. In label mode it creates a new element, found below as Reportlabel1.
  designer->HandleCatcherClick(band, mbLeft, {}, 10, 10, handled);
  EXPECT_EQ(designer->AddMode(), amNormal);
  EXPECT_TRUE(adapters["NormalDesign"]->Down());
  EXPECT_FALSE(adapters["NewLabel"]->Down());
  EXPECT_NE(root->FindComponent("Reportlabel1"), nullptr);
  // The other way out of a tool: pressing the normal button ends the mode without an insertion.
  Click("NewShape");
  Click("NormalDesign");
  EXPECT_EQ(designer->AddMode(), amNormal);
}

TEST_F(Bindings, BandViews) {
  Trigger("RotateBands");
  Trigger("RotateBands");
  // Each trigger moves the rotation on by one, so two of them give 2. ResetBands later sets it to
  // 0 and also shows the bands again.
  EXPECT_EQ(report->BandRotation(), 2);
  Trigger("HideBands");
  EXPECT_TRUE(report->BandsHidden());
  EXPECT_TRUE(actions["HideBands"]->isChecked());
  Trigger("ResetBands");
  EXPECT_EQ(report->BandRotation(), 0);
  EXPECT_FALSE(report->BandsHidden());
  EXPECT_FALSE(actions["HideBands"]->isChecked());
  Trigger("ShowDatafieldsBox");
  EXPECT_TRUE(actions["ShowDatafieldsBox"]->isChecked());
  EXPECT_TRUE(designer->ShowDatafieldListbox());
  Trigger("ShowDatafieldsBox");
  EXPECT_FALSE(designer->ShowDatafieldListbox());
}

TEST_F(Bindings, EnablingFollowsTheSelectionAndTheClipboard) {
  EXPECT_FALSE(actions["PasteFromClipboard"]->isEnabled());
  EXPECT_FALSE(buttons["PasteFromClipboard"]->isEnabled());
  struct Row {
    const char* control;
    int needed;
  };
  // The number is the smallest selection that enables the command. AlignLeft with 2 is disabled at
  // counts 0 and 1 and enabled at 2 and 3.
  const Row menuRows[] = {{"CopyToClipboard", 1}, {"Delete", 1},     {"ParentCenterVertical", 1},
                          {"AlignLeft", 2},       {"CenterVertical", 2}, {"EqualSpaceHorizontal", 3}};
  const Row buttonRows[] = {{"TextCenter", 1}, {"BringToFront", 1}, {"AlignBottom", 2}, {"AlignEqualSpaceVertical", 3}};
  for (int count = 0; count <= 3; ++count) {
    designer->DeselectAll();
    for (int i = 0; i < count; ++i) designer->SelectComponent(labels[static_cast<std::size_t>(i)]);
    for (const auto& r : menuRows) EXPECT_EQ(actions[r.control]->isEnabled(), count >= r.needed) << r.control << count;
    for (const auto& r : buttonRows) EXPECT_EQ(buttons[r.control]->isEnabled(), count >= r.needed) << r.control << count;
  }
  // Copying enables paste; the paste runs the command.
  Select({labels[0]});
  Trigger("CopyToClipboard");
  EXPECT_TRUE(designer::ClipboardText().starts_with("object L1"));
  EXPECT_TRUE(actions["PasteFromClipboard"]->isEnabled());
  // The band already holds the fixture's labels, so the paste is checked as one more control, not
  // as a fixed count.
  const int before = band->ControlCount();
  Click("PasteFromClipboard");
  EXPECT_EQ(band->ControlCount(), before + 1);
  // Text alignment releases the other two buttons.
  Select({labels[0]});
  // The two buttons get different groups, so group behaviour alone would not release TextCenter.
  // The release has to come from the alignment command.
  adapters["TextCenter"]->SetGroupIndex(2);
  adapters["TextLeftAlign"]->SetGroupIndex(3);
  adapters["TextCenter"]->SetDown(true);
  Click("TextLeftAlign");
  EXPECT_FALSE(adapters["TextCenter"]->Down());
  EXPECT_EQ(labels[0]->Alignment(), taLeftJustify);
  Click("TextRightAlign");
  EXPECT_EQ(labels[0]->Alignment(), taRightJustify);
  // Delete and undo of the menu.
  designer->SetUndoEnabled(true);
  Select({labels[2]});
  Trigger("Delete");
  // The label is looked up by name because labels[2] must not be followed once the element is
  // deleted. Undo is switched on before the deletion so that there is a step to take back.
  EXPECT_EQ(root->FindComponent("L3"), nullptr);
  Trigger("Undo");
  EXPECT_NE(root->FindComponent("L3"), nullptr);
}

TEST_F(Bindings, ADeletedButtonLeavesItsProperty) {
  EXPECT_NE(designer->SpeedButtons()->Control("NewLabel"), nullptr);
  // The map entry dangles from here on and must not be used again in this test. The property must
  // read null both through Control() and through the access by property name.
  delete buttons["NewLabel"];
  EXPECT_EQ(designer->SpeedButtons()->Control("NewLabel"), nullptr);
  EXPECT_EQ(GetObjectPropByName(designer->SpeedButtons(), "NewLabel"), nullptr);
  // Binding and enabling skip the empty property.
  designer->BindHostControls();
  designer->UpdateSelectionControls();
  delete actions["ZoomIn"];
  EXPECT_EQ(designer->MenuItems()->Control("ZoomIn"), nullptr);
}

TEST_F(Bindings, FontCombosShowAndSetTheSelectionsFont) {
  QComboBox names, sizes;
  // Only an editable combo has a line edit. Without this, lineEdit() below would return null.
  sizes.setEditable(true);
  names.addItems({"Liberation Sans", "Liberation Serif"});
  auto* nameAdapter = new TBRComboControl(root.get(), &names);
  auto* sizeAdapter = new TBRComboControl(root.get(), &sizes);
  designer->SetFontComboBox(nameAdapter);
  designer->SetFontSizeComboBox(sizeAdapter);
  designer->BindHostControls();
  labels[0]->Font()->SetName("Liberation Serif");
  labels[0]->Font()->SetSize(14);
  Select({labels[0]});
  EXPECT_EQ(text::QStringToCp1252(names.currentText()), "Liberation Serif");
  EXPECT_EQ(text::QStringToCp1252(sizes.currentText()), "14");
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex. The signal is
  // therefore sent by hand after the index is set.
  names.setCurrentIndex(0);
  Q_EMIT names.activated(0);
  EXPECT_EQ(labels[0]->Font()->Name(), "Liberation Sans");
  sizes.setFocus();
  // With the old text selected, the typed 9 replaces "14" and does not add to it. The size is
  // applied on the key stroke, without Enter. The following x makes the text "9x", and the font
  // keeps 9.
  sizes.lineEdit()->selectAll();
  QTest::keyClicks(sizes.lineEdit(), "9");
  EXPECT_EQ(labels[0]->Font()->Size(), 9);
  QTest::keyClicks(sizes.lineEdit(), "x");
  EXPECT_EQ(labels[0]->Font()->Size(), 9);  // not a number: ignored
}

}  // namespace
