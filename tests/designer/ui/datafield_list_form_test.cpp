// The floating data-field list window of a design engine.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include "designer/data/datafield_tree.h"
#include "designer/elements/design_report.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/engine/rep_designer.h"
#include "designer/ui/brd_property_form.h"
#include "designer/ui/datafield_list_form.h"
#include "designer/ui/designer_ui.h"
#include "platform/component/control.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/list_dataset.h"

namespace {

TEST(DatafieldListform, ToolWindowWithADraggingTreeOfTheEngine) {
  RegisterDesignClasses();
  auto root = component::MakeOwned<TForm>();
  auto* designer = new TBRepDesigner(root.get());
  auto* ds = component::Create<TListDataSet>(root.get());
  ds->SetName("Kunden");
  TField* name = data::DefaultFieldClass(ftString)(ds);
  name->SetFieldName("Name");
  name->SetDataSet(ds);
  TField* city = data::DefaultFieldClass(ftString)(ds);
  city->SetFieldName("Ort");
  city->SetDataSet(ds);
  designer->DatafieldTree()->SetNodes({{"KUNDEN", nullptr, nullptr, {{"Name", nullptr, name, {}}, {"Ort", nullptr, city, {}}}}});

  // The designer's windows fill the engine's slot with this window.
  const TDesignerDialogs old = SetDesignerDialogs({});
  InstallDesignerUi();
  ASSERT_TRUE(static_cast<bool>(DesignerDialogs().DatafieldWindow));
  DesignerDialogs().DatafieldWindow(*designer, true);
  SetDesignerDialogs(old);
  TDatafieldListform* window = DatafieldListformOf(*designer);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->windowFlags() & Qt::Tool);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window->windowTitle(), "Datenfeld");
  QTreeWidget* tree = window->findChild<QTreeWidget*>("DatafieldListbox");
  ASSERT_EQ(tree, window->Tree());
  EXPECT_TRUE(tree->dragEnabled());
  EXPECT_EQ(tree->indentation(), 19);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* top = tree->topLevelItem(0);
  EXPECT_EQ(top->text(0), "KUNDEN");
  ASSERT_EQ(top->childCount(), 2);
  EXPECT_EQ(top->child(1)->text(0), "Ort");
  // Choosing a field node is the engine's selection, which a drop takes.
  tree->setCurrentItem(top->child(1));
  EXPECT_EQ(designer->DatafieldTree()->SelectedField(), city);
  tree->setCurrentItem(top);
  EXPECT_EQ(designer->DatafieldTree()->SelectedField(), nullptr);
  // The same window again, refilled; hidden on request.
  designer->DatafieldTree()->SelectField(name);
  ShowDatafieldWindow(*designer, true);
  EXPECT_EQ(DatafieldListformOf(*designer), window);
  EXPECT_EQ(tree->currentItem()->text(0), "Name");
  ShowDatafieldWindow(*designer, false);
  EXPECT_FALSE(window->isVisible());
  // The engine's end takes the window along.
  QPointer<TDatafieldListform> alive(window);
  root.reset();
  EXPECT_TRUE(alive.isNull());
}

TEST(DatafieldListform, TheEnginePlacesTheWindowAgainstItsDesignerWindow) {
  RegisterDesignClasses();
  auto root = component::MakeOwned<TForm>();
  auto* designer = new TBRepDesigner(root.get());
  const TDesignerDialogs old = SetDesignerDialogs({});
  InstallDesignerUi();
  ASSERT_TRUE(static_cast<bool>(DesignerDialogs().DatafieldWindowGeometry));
  ASSERT_TRUE(static_cast<bool>(DesignerDialogs().MoveDatafieldWindow));

  // Without a designer window the screen is what it is placed against.
  TDatafieldWindowGeometry g;
  ASSERT_TRUE(DesignerDialogs().DatafieldWindowGeometry(*designer, g));
  TDatafieldListform* window = DatafieldListformOf(*designer);
  EXPECT_FALSE(window->isVisible());  // made, hidden, when first asked for
  const int width = window->frameGeometry().width();
  EXPECT_EQ(g.Window.Width(), width);
  EXPECT_EQ(g.Window.Height(), window->frameGeometry().height());
  EXPECT_EQ(g.ScreenWidth, QGuiApplication::primaryScreen()->geometry().width());
  EXPECT_EQ(g.DesignerWidth, g.ScreenWidth);

  // With the window of the engine's form: 20 pixels from its right edge,
  // 60 down; a resize keeps 15 pixels of the list inside its client area.
  QWidget host;
  BindComponentWindow(&host, root.get());
  host.setGeometry(40, 30, 700, 500);
  host.show();
  ASSERT_TRUE(DesignerDialogs().DatafieldWindowGeometry(*designer, g));
  EXPECT_EQ(g.ClientWidth, 700);
  EXPECT_EQ(g.ClientHeight, 500);
  EXPECT_EQ(g.DesignerWidth, host.frameGeometry().width());
  EXPECT_FALSE(g.Maximised);
  designer->PlaceDatafieldList();
  EXPECT_EQ(window->frameGeometry().left(), host.frameGeometry().width() - width - 20);
  EXPECT_EQ(window->frameGeometry().top(), host.frameGeometry().top() + 60);
  DesignerDialogs().MoveDatafieldWindow(*designer, 2000, 1500);
  EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(2000, 1500));
  designer->KeepDatafieldListVisible();
  EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(700 - 15, 500 - 15));
  SetDesignerDialogs(old);
}

}  // namespace
