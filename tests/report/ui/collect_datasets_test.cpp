// The data sets a builder offers: a form's own (recursing into windowed
// controls it owns), then those of the data modules; and the data-field page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <fstream>

#include "page_fixture.h"
#include "platform/component/control.h"
#include "report/ui/br_builder_logic.h"
#include "report/ui/br_expression_builder.h"
#include "texttable/txt_dataset.h"

using namespace reportuitest;

namespace {

// The folder and its table file are made by the first call only; the static keeps the path, so
// later calls return it without writing again.
std::string TableFolder() {
  static const std::string dir = [] {
    const std::string d = TempDir() + "/tables/";
    std::system(("mkdir -p '" + d + "'").c_str());
    // Two field lines, a "~" line that ends them, then one record. Binary mode keeps the \r\n as
    // written, and the temporary stream closes at the end of the statement, so the file is
    // complete before a table opens it.
    std::ofstream(d + "Orders.tlk", std::ios::binary)
        << "Name:C:20::\r\nAmount:N:0::\r\n~\r\nAnna,1234.5,\r\n";
    return d;
  }();
  return dir;
}

// The table is handed to its owner, so callers keep the pointer only for use and never delete it.
TtxtDataset* Table(TComponent* owner, const std::string& name) {
  auto* t = new TtxtDataset(owner);
  t->SetName(name);
  t->SetDatabaseName(TableFolder());
  t->SetTableName("Orders.tlk");
  t->Open();
  return t;
}

TEST(CollectDataSets, FormThenWindowedControlsThenDataModules) {
  TComponent form(nullptr);
  Table(&form, "Customers");
  // Created between Customers and Orders, so Inner must come out at the panel's place and not at
  // the end of the list.
  auto* panel = new TWinControl(&form);
  panel->SetName("Panel1");
  Table(panel, "Inner");
  Table(&form, "Orders");
  TDataModule module(nullptr);
  Table(&module, "Shared");
  std::vector<std::string> names;
  for (const auto& [name, ds] : CollectDataSets(&form, true)) {
    names.push_back(name);
    EXPECT_EQ(ds->Name(), name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Customers", "Inner", "Orders", "Shared"}));
  // Without the modules Shared drops out and 3 of the 4 remain; without a form only Shared is
  // left.
  EXPECT_EQ(CollectDataSets(&form, false).size(), 3u);
  EXPECT_EQ(CollectDataSets(nullptr, true).size(), 1u);
}

TEST(ExpressionBuilder, DatabaseFieldInsertsSetDotField) {
  TComponent form(nullptr);
  Table(&form, "Orders");
  // ExecuteExpressionBuilder returns only when its window closes, so the clicks are queued before
  // it is called.
  QTimer::singleShot(10, [] {
    auto* b = qobject_cast<TBRExpressionBuilder*>(QApplication::activeModalWidget());
    ASSERT_TRUE(b);
    QTimer::singleShot(10, [b] {
      EXPECT_EQ(b->List("DataSetList")->currentItem()->text(), "Orders");
      QListWidget* fields = b->List("FieldList");
      ASSERT_EQ(fields->count(), 2);
      EXPECT_EQ(fields->item(0)->text(), "Name");
      // Row 1 is the second field, Amount, which the result must name.
      fields->setCurrentRow(1);
      b->Button("FieldOKButton")->click();
      QTimer::singleShot(10, [b] { b->Button("OKButton")->click(); });
    });
    b->Button("DatabaseFieldButton")->click();
  });
  std::string expr;
  EXPECT_TRUE(ExecuteExpressionBuilder("", expr, &form, nullptr));
  EXPECT_EQ(expr, "Orders.Amount");
}

}  // namespace
