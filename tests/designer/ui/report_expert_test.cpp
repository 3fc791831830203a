// The report wizard: page sequences for every report kind (the navigation
// rules by table, then the same through the buttons), the button states,
// captions that end before their edits, field lists across a change of data
// set, number entry and up-downs, new data sets through a provider, fonts
// through the font hook, and the designer's new-report command with its
// host event and preset data set; the rules of a wizard's list in the
// preview at every zoom.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "designer/data/dataset_interface.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_report.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/engine/rep_designer.h"
#include "designer/engine/report_creator.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/brd_listbox.h"
#include "designer/ui/designer_ui.h"
#include "designer/ui/report_expert.h"
#include "platform/component/class_builder.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/format.h"
#include "platform/text.h"
#include "report/br_error.h"
#include "report/br_printer.h"
#include "report/ui/br_preview.h"
#include "tests/designer/support/design_doubles.h"
#include "texttable/txt_dataset.h"
#include "ui_environment.h"

namespace {

using K = TExpertReportKind;

// --- the navigation rules ---------------------------------------------------------------

std::vector<int> Walk(K kind, bool none, bool preset, int direction) {
  std::vector<int> pages = {direction > 0 ? 0 : 9};
  for (int guard = 0; guard < 12; ++guard) {
    const int next = NextExpertPage(pages.back(), direction, kind, none, preset);
    if (next == pages.back()) break;
    pages.push_back(next);
    if (next == 0 || next == 9) break;
  }
  return pages;
}

TEST(ExpertNavigation, PageSequencesForEveryKind) {
  struct Row {
    K kind;
    bool none, preset;
    std::vector<int> forward;
  };
  const Row rows[] = {
      {K::List, false, false, {0, 1, 2, 3, 7, 8, 9}},
      {K::Tabular, false, false, {0, 1, 2, 3, 7, 8, 9}},
      {K::Forms, false, false, {0, 1, 2, 3, 7, 8, 9}},
      {K::SingleForm, false, false, {0, 1, 2, 7, 8, 9}},
      {K::Labels, false, false, {0, 1, 2, 4, 5, 6, 8, 9}},
      // Without a data set: no fields page and no fonts-and-lines page.
      {K::Labels, true, false, {0, 1, 4, 5, 6, 9}},
      {K::List, true, false, {0, 1, 3, 7, 9}},
      {K::SingleForm, true, false, {0, 1, 7, 9}},
      // A preset data set skips the data-set page both ways.
      {K::List, false, true, {0, 2, 3, 7, 8, 9}},
      {K::Labels, false, true, {0, 2, 4, 5, 6, 8, 9}},
      {K::SingleForm, false, true, {0, 2, 7, 8, 9}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(r.kind) << " none " << r.none << " preset " << r.preset);
    EXPECT_EQ(Walk(r.kind, r.none, r.preset, 1), r.forward);
    std::vector<int> back(r.forward.rbegin(), r.forward.rend());
    EXPECT_EQ(Walk(r.kind, r.none, r.preset, -1), back);
  }
}

TEST(ExpertNavigation, SkippedPagesAndBounds) {
  EXPECT_TRUE(ExpertPageSkipped(epDatafields, K::List, true));
  EXPECT_FALSE(ExpertPageSkipped(epDatafields, K::List, false));
  EXPECT_TRUE(ExpertPageSkipped(epBands, K::SingleForm, false));
  EXPECT_TRUE(ExpertPageSkipped(epSpecialOptions, K::Labels, false));
  EXPECT_TRUE(ExpertPageSkipped(epFontsAndLines, K::Tabular, true));
  for (int p : {epLabelSelect, epPaperSize, epLabelFormat}) {
    EXPECT_TRUE(ExpertPageSkipped(p, K::Forms, false));
    EXPECT_FALSE(ExpertPageSkipped(p, K::Labels, true));
  }
  // The first and the last page are never left out.
  for (K k : {K::List, K::Labels, K::SingleForm}) {
    EXPECT_FALSE(ExpertPageSkipped(epReportType, k, true));
    EXPECT_FALSE(ExpertPageSkipped(epFinish, k, true));
  }
  EXPECT_EQ(NextExpertPage(9, 1, K::List, false, false), 9);
  EXPECT_EQ(NextExpertPage(0, -1, K::List, false, false), 0);
}

// --- the wizard on a design engine --------------------------------------------------------

// A provider of text tables whose edit dialog is answered by the test.
class TTextTableProvider : public TbrbaseTableInterface {
  TV_CLASS(TTextTableProvider)
public:
  explicit TTextTableProvider(TComponent* owner) : TbrbaseTableInterface(owner) {
    SetMenuTitle("Textdatei");
    RegisterDatasetInterface(this);
  }
  std::function<bool(TDataSet*, bool readOnly)> Dialog;
  bool ExecuteEditDialog(TComponent*, TDataSet* dataSet, bool readOnly) override {
    return Dialog ? Dialog(dataSet, readOnly) : false;
  }
  const TClassInfo& DatasetClass() const override { return TtxtDataset::StaticClass(); }
  std::string SuggestDatasetName(const TDataSet*) override { return "Calls"; }
};

const TClassInfo& TTextTableProvider::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TTextTableProvider>("TTextTableProvider", &TbrbaseTableInterface::StaticClass()).Build();
  return info;
}

std::string WriteTable(const std::string& name, const std::string& header, const std::vector<std::string>& rows) {
  const std::string dir = designeruitest::TempDir() + "/";
  std::ofstream out(dir + name + ".tlk", std::ios::binary);
  out << header << "~\r\n";
  for (const auto& r : rows) out << r << "\r\n";
  return dir;
}

template <class W>
W* Child(QWidget* parent, const char* name) {
  W* w = parent->findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

std::vector<std::string> Items(const QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

class Wizard : public ::testing::Test {
protected:
  static void SetUpTestSuite() { InstallDesignerUi(); }

  Wizard() {
    RegisterDesignClasses();
    designertest::RegisterDesignDoubles();
    root = component::MakeOwned<TForm>();
    root->SetName("WizardForm");
    report = component::Create<TDesignBandReport>(root.get());
    report->SetName("BandReport");
    report->ShowProgressWindow = false;
    designer = component::Create<TBRepDesigner>(root.get());
    designer->SetName("BRepDesigner1");
    designer->SetParentControl(report);
    designer->SetDatabaseOwner(root.get());
    designer->SetEditingEnabled(true);
    designer->AutoEditAfterInsert = false;
    calls = Table("Calls", "Caller:C:20::\r\nNumber:C:15::\r\nMinutes:C:4::\r\n", {"Anna,0301,12"});
    calls->FieldByName("Caller")->SetDisplayLabel("Anrufer");
    users = Table("Users", "Name:C:20::\r\nNumber:C:15::\r\n", {"Bert,0409"});
  }

  TtxtDataset* Table(const std::string& name, const std::string& header, const std::vector<std::string>& rows) {
    auto* t = component::Create<TtxtDataset>(root.get());
    t->SetName(name);
    t->SetDatabaseName(WriteTable(name, header, rows));
    t->SetTableName(name + ".tlk");
    t->Open();
    auto* source = component::Create<TDataSource>(root.get());
    source->SetName(name + "Source");
    source->SetDataSet(t);
    return t;
  }

  // A wizard set up as the new-report command sets it up.
  std::unique_ptr<TBRDesignReportExpert> MakeWizard() {
    auto w = std::make_unique<TBRDesignReportExpert>(designer);
    creator.Report = report;
    creator.Designer = designer;
    w->SetupForReport(report, &creator);
    w->show();
    return w;
  }

  static void Click(QWidget* w, const char* name) {
    auto* b = Child<QAbstractButton>(w, name);
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  static int Page(const TBRExpertBaseForm& w) { return w.Pages()->currentIndex(); }
  static std::string PageName(const TBRExpertBaseForm& w) {
    return w.Pages()->currentWidget()->objectName().toStdString();
  }

  // The report becomes a list of table made by the wizard with "horizontale
  // Linien" and nothing else that crosses the page.
  void BuildRuledList(TtxtDataset* table) {
    auto w = MakeWizard();
    QTest::mouseClick(Child<QRadioButton>(w.get(), "ListReport"), Qt::LeftButton);
    Click(w.get(), "NextButton");
    const QList<QListWidgetItem*> items =
        w->DatasourceList()->findItems(QString::fromStdString(table->Name()), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    w->DatasourceList()->setCurrentItem(items.front());
    Click(w.get(), "NextButton");
    Click(w.get(), "AddAllFields");
    for (int i = 0; i < 8 && PageName(*w) != "Fonts and lines"; ++i) Click(w.get(), "NextButton");
    ASSERT_EQ(PageName(*w), "Fonts and lines");
    Child<QCheckBox>(w.get(), "HLinesCheck")->setChecked(true);
    for (const char* off : {"VLinesCheck", "BoxCheck"}) Child<QCheckBox>(w.get(), off)->setChecked(false);
    Click(w.get(), "NextButton");
    ASSERT_EQ(PageName(*w), "Finish");
    Click(w.get(), "FinishButton");
    ASSERT_EQ(report->DataSet(), table);
  }

  component::Owned<TForm> root;
  TDesignBandReport* report = nullptr;
  TBRepDesigner* designer = nullptr;
  TtxtDataset* calls = nullptr;
  TtxtDataset* users = nullptr;
  TBRDReportCreator creator{nullptr};
};

TEST_F(Wizard, FormPagesAndListBoxes) {
  auto w = MakeWizard();
  EXPECT_EQ(w->windowTitle(), "Neuer Report");
  EXPECT_EQ(w->size(), QSize(435, 280));
  EXPECT_EQ(w->property("HelpContext").toInt(), 90014);
  std::vector<std::string> names;
  for (int i = 0; i < w->Pages()->count(); ++i) names.push_back(w->Pages()->widget(i)->objectName().toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"Reporttype", "DatasetSelection", "Datafields", "Bands", "Labelselect",
                                             "Paper size", "Label format", "Special options", "Fonts and lines",
                                             "Finish"}));
  EXPECT_EQ(w->LabelFormatList()->geometry(), QRect(8, 40, 201, 153));
  EXPECT_EQ(w->AvailableFields()->geometry(), QRect(16, 56, 166, 161));
  EXPECT_EQ(w->ReportFields()->geometry(), QRect(221, 56, 164, 161));
  EXPECT_TRUE(Child<QRadioButton>(w.get(), "NewEmptyReport")->isChecked());
  EXPECT_EQ(Items(w->DatasourceList()), (std::vector<std::string>{"Keine", "Calls", "Users"}));
  EXPECT_EQ(w->DatasourceList()->currentRow(), 0);
  // The fields lists show 13-pixel rows.
  w->AvailableFields()->AddItem("A");
  w->Pages()->setCurrentIndex(epDatafields);
  EXPECT_EQ(w->AvailableFields()->visualItemRect(w->AvailableFields()->item(0)).height(), 13);
  // The sheet from the report: margins 10 mm, A4, the unit beside the edits.
  EXPECT_EQ(Child<QLineEdit>(w.get(), "TopMargin")->text(), "10");
  EXPECT_EQ(Child<QLineEdit>(w.get(), "PaperWidth")->text(), "210");
  EXPECT_EQ(Child<QComboBox>(w.get(), "PaperSizeCombo")->currentText().toStdString(), PaperSizeName(TBRPaperSize::A4));
  EXPECT_EQ(Child<QLabel>(w.get(), "TopMarginUnit")->text(), "mm");
  EXPECT_EQ(Child<QLineEdit>(w.get(), "ColumnSpacing")->text(), "0,00");
  // Both fonts: the report's at size 10, the heading bold.
  EXPECT_EQ(w->HeadFont().Size(), 10);
  EXPECT_TRUE(w->HeadFont().Style().Contains(TFontStyle::fsBold));
  EXPECT_FALSE(w->DataFont().Style().Contains(TFontStyle::fsBold));
  EXPECT_EQ(Child<QLabel>(w.get(), "HeadFontSample")->text(), "Beispiel");
  EXPECT_TRUE(Child<QLabel>(w.get(), "HeadFontSample")->font().bold());
}

TEST_F(Wizard, CaptionsEndBeforeTheirEdits) {
  auto w = MakeWizard();
  // Each caption's text, in the font it is drawn in, ends inside its label,
  // and the label ends before the edit beside it.
  auto fits = [&](const char* captionName, const char* editName) {
    SCOPED_TRACE(captionName);
    auto* caption = Child<QLabel>(w.get(), captionName);
    auto* edit = Child<QLineEdit>(w.get(), editName);
    EXPECT_EQ(caption->parentWidget(), edit->parentWidget());
    EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->width());
    EXPECT_LT(caption->geometry().right(), edit->geometry().left() - 1);
  };
  const std::pair<const char*, const char*> rows[] = {
      {"LabelWidthLabel", "LabelWidth"},   {"LabelHeightLabel", "LabelHeight"}, {"ColumnCountLabel", "ColumnCount"},
      {"RowCountLabel", "RowCount"},       {"ColumnSpaceLabel", "ColumnSpace"}, {"RowSpaceLabel", "RowSpace"},
      {"TopMarginLabel", "TopMargin"},     {"PaperWidthLabel", "PaperWidth"},   {"ColumnSpacingLabel", "ColumnSpacing"},
      {"ColumnsPerPageLabel", "ColumnsPerPage"}};
  for (const auto& [caption, edit] : rows) fits(caption, edit);
  // The label size rows stay one column, and everything stays inside its group.
  auto* group = Child<QWidget>(w.get(), "LabelSizeGroup");
  for (const char* name : {"LabelHeight", "ColumnCount", "RowCount", "ColumnSpace", "RowSpace"})
    EXPECT_EQ(Child<QLineEdit>(w.get(), name)->x(), Child<QLineEdit>(w.get(), "LabelWidth")->x()) << name;
  for (QWidget* c : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EXPECT_TRUE(group->contentsRect().contains(c->geometry())) << c->objectName().toStdString();
  for (int page : {epLabelFormat, epSpecialOptions}) {
    w->Pages()->setCurrentIndex(page);
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
      w->grab().save(QString(keep) + "/wizard-" + PageName(*w).c_str() + ".png");
  }
}

TEST_F(Wizard, ListReportThroughTheButtons) {
  auto w = MakeWizard();
  EXPECT_FALSE(Child<QPushButton>(w.get(), "BackButton")->isVisible());
  QTest::mouseClick(Child<QRadioButton>(w.get(), "ListReport"), Qt::LeftButton);
  Click(w.get(), "NextButton");
  EXPECT_EQ(PageName(*w), "DatasetSelection");
  EXPECT_TRUE(Child<QPushButton>(w.get(), "BackButton")->isVisible());
  // "(Keine)" cannot be passed for a list.
  EXPECT_EQ(w->DatasourceList()->item(0)->text(), "(Keine)");
  EXPECT_FALSE(Child<QPushButton>(w.get(), "NextButton")->isEnabled());
  w->DatasourceList()->setCurrentRow(1);
  Click(w.get(), "NextButton");
  EXPECT_EQ(PageName(*w), "Datafields");
  EXPECT_EQ(Items(w->AvailableFields()), (std::vector<std::string>{"Anrufer", "Number", "Minutes"}));
  Click(w.get(), "AddAllFields");
  EXPECT_TRUE(Items(w->AvailableFields()).empty());
  w->ReportFields()->SetSelected(2, true);
  Click(w.get(), "RemoveField");
  EXPECT_EQ(w->ChosenFields(), (std::vector<std::string>{"Anrufer", "Number"}));
  std::vector<std::string> seen;
  for (int i = 0; i < 8 && Child<QPushButton>(w.get(), "NextButton")->isVisible(); ++i) {
    seen.push_back(PageName(*w));
    Click(w.get(), "NextButton");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Datafields", "Bands", "Special options", "Fonts and lines"}));
  EXPECT_EQ(PageName(*w), "Finish");
  EXPECT_TRUE(Child<QPushButton>(w.get(), "FinishButton")->isVisible());
  EXPECT_TRUE(Child<QPushButton>(w.get(), "FinishButton")->isEnabled());
  // Reaching the last page built the report.
  auto* detail = dynamic_cast<TBRCustomBand*>(root->FindComponent("Detailband"));
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(report->DataSet(), calls);
  EXPECT_NE(root->FindComponent("Columnheader"), nullptr);
  EXPECT_NE(root->FindComponent("Pageheader"), nullptr);
  EXPECT_NE(root->FindComponent("Titleband"), nullptr);
  EXPECT_EQ(GetStrPropByName(root->FindComponent("BRLabel3"), "Caption"), "Report");
  EXPECT_EQ(GetStrPropByName(root->FindComponent("BRDBText1"), "DataField"), "Caller");
  // Back and forward again builds anew.
  Click(w.get(), "BackButton");
  EXPECT_EQ(PageName(*w), "Fonts and lines");
  EXPECT_FALSE(Child<QPushButton>(w.get(), "FinishButton")->isVisible());
  QTest::mouseClick(Child<QCheckBox>(w.get(), "HLinesCheck"), Qt::LeftButton);
  Click(w.get(), "NextButton");
  EXPECT_NE(root->FindComponent("BRShape1"), nullptr);
  EXPECT_EQ(root->FindComponent("BRDBText3"), nullptr);
  Click(w.get(), "FinishButton");
  EXPECT_EQ(w->result(), QDialog::Accepted);
}

TEST_F(Wizard, LabelReportWithoutDataSet) {
  auto w = MakeWizard();
  w->SetReportKind(K::Labels);
  Click(w.get(), "NextButton");
  EXPECT_EQ(w->DatasourceList()->item(0)->text(), "Keine");
  EXPECT_TRUE(Child<QPushButton>(w.get(), "NextButton")->isEnabled());
  // The column settings of page 7 are for other reports.
  EXPECT_FALSE(Child<QLineEdit>(w.get(), "ColumnsPerPage")->isEnabled());
  std::vector<int> pages = {Page(*w)};
  while (Child<QPushButton>(w.get(), "NextButton")->isVisible()) {
    Click(w.get(), "NextButton");
    pages.push_back(Page(*w));
  }
  EXPECT_EQ(pages, (std::vector<int>{1, 4, 5, 6, 9}));
  auto* loop = dynamic_cast<TBRLoopBand*>(root->FindComponent("LabelBand"));
  ASSERT_NE(loop, nullptr);
  // 3 columns of 10 rows, 20 mm high, a 5 mm row space.
  EXPECT_EQ(loop->PrintCount(), 30);
  EXPECT_EQ(report->LabelSettings().LabelCount, 30);
  EXPECT_DOUBLE_EQ(loop->BandSize().Height, 200);
  EXPECT_NE(root->FindComponent("RowSpace"), nullptr);
  EXPECT_DOUBLE_EQ(report->Page.BottomMargin, 70);
  // Back through the same pages.
  std::vector<int> back = {Page(*w)};
  while (Child<QPushButton>(w.get(), "BackButton")->isVisible()) {
    Click(w.get(), "BackButton");
    back.push_back(Page(*w));
  }
  EXPECT_EQ(back, (std::vector<int>{9, 6, 5, 4, 1, 0}));
}

TEST_F(Wizard, CustomPaperAndLenientMeasures) {
  auto w = MakeWizard();
  w->SetReportKind(K::Labels);
  auto* paper = Child<QComboBox>(w.get(), "PaperSizeCombo");
  EXPECT_TRUE(Child<QWidget>(w.get(), "CustomPaperPanel")->isHidden());
  paper->setCurrentText(QString::fromStdString(PaperSizeName(TBRPaperSize::Custom)));
  EXPECT_FALSE(Child<QWidget>(w.get(), "CustomPaperPanel")->isHidden());
  EXPECT_EQ(paper->width(), 105);
  Child<QLineEdit>(w.get(), "PaperWidth")->setText("");
  Child<QLineEdit>(w.get(), "PaperLength")->setText(" - ");
  Child<QLineEdit>(w.get(), "RowSpace")->setText(".");
  Child<QLineEdit>(w.get(), "LabelHeight")->setText("12,5");
  w->BuildReport();
  EXPECT_EQ(report->Page.PaperSize(), TBRPaperSize::Custom);
  EXPECT_DOUBLE_EQ(report->Page.Width(), 0);
  EXPECT_DOUBLE_EQ(report->Page.Length(), 0);
  EXPECT_EQ(root->FindComponent("RowSpace"), nullptr);
  EXPECT_DOUBLE_EQ(static_cast<TBRCustomBand*>(root->FindComponent("LabelBand"))->BandSize().Height, 125);
  paper->setCurrentText(QString::fromStdString(PaperSizeName(TBRPaperSize::A4)));
  EXPECT_EQ(paper->width(), 359);
  EXPECT_TRUE(Child<QWidget>(w.get(), "CustomPaperPanel")->isHidden());
}

TEST_F(Wizard, FieldListsSurviveAChangeOfDataSet) {
  auto w = MakeWizard();
  w->SetReportKind(K::Tabular);
  Click(w.get(), "NextButton");
  w->DatasourceList()->setCurrentRow(1);
  Click(w.get(), "NextButton");
  // Minutes, then Number: the chosen order.
  w->AvailableFields()->SetSelected(2, true);
  Click(w.get(), "AddField");
  // A double click moves the entry across.
  Q_EMIT w->AvailableFields()->itemDoubleClicked(w->AvailableFields()->item(1));
  EXPECT_EQ(w->ChosenFields(), (std::vector<std::string>{"Minutes", "Number"}));
  Click(w.get(), "BackButton");
  w->DatasourceList()->setCurrentRow(2);
  Click(w.get(), "NextButton");
  // "Number" exists in the user table too and keeps its place.
  EXPECT_EQ(w->ChosenFields(), (std::vector<std::string>{"Number"}));
  EXPECT_EQ(Items(w->AvailableFields()), (std::vector<std::string>{"Name"}));
  // The arrows move the chosen entries.
  Click(w.get(), "AddAllFields");
  w->ReportFields()->clearSelection();
  w->ReportFields()->SetSelected(1, true);
  w->ReportFields()->setCurrentRow(1, QItemSelectionModel::Current);
  Click(w.get(), "FieldUp");
  EXPECT_EQ(w->ChosenFields(), (std::vector<std::string>{"Name", "Number"}));
  Click(w.get(), "RemoveAllFields");
  EXPECT_TRUE(w->ChosenFields().empty());
  EXPECT_EQ(Items(w->AvailableFields()), (std::vector<std::string>{"Name", "Number"}));
}

TEST_F(Wizard, FieldsDropWhereTheyAreDropped) {
  auto w = MakeWizard();
  w->SetReportKind(K::List);
  Click(w.get(), "NextButton");
  w->DatasourceList()->setCurrentRow(1);
  Click(w.get(), "NextButton");
  TbrdListbox* left = w->AvailableFields();
  TbrdListbox* right = w->ReportFields();
  auto centre = [](TbrdListbox* l, int row) { return l->visualItemRect(l->item(row)).center(); };
  // Below the last entry: at the end.
  left->SetSelected(1, true);
  w->DropFields(right, left, QPoint(5, 150));
  EXPECT_EQ(w->ChosenFields(), (std::vector<std::string>{"Number"}));
  // On an entry: before it.
  left->clearSelection();
  left->SetSelected(1, true);
  w->DropFields(right, left, centre(right, 0));
  EXPECT_EQ(w->ChosenFields(), (std::vector<std::string>{"Minutes", "Number"}));
  EXPECT_EQ(Items(left), (std::vector<std::string>{"Anrufer"}));
  // Within the chosen fields: moved to the drop position.
  right->clearSelection();
  right->SetSelected(1, true);
  w->DropFields(right, right, centre(right, 0));
  EXPECT_EQ(w->ChosenFields(), (std::vector<std::string>{"Number", "Minutes"}));
  // Back into the left list; the left list does not reorder itself.
  right->clearSelection();
  right->SetSelected(1, true);
  w->DropFields(left, right, centre(left, 0));
  EXPECT_EQ(Items(left), (std::vector<std::string>{"Minutes", "Anrufer"}));
  left->SetSelected(0, true);
  w->DropFields(left, left, QPoint(5, 150));
  EXPECT_EQ(Items(left), (std::vector<std::string>{"Minutes", "Anrufer"}));
}

TEST_F(Wizard, LabelFormatFilesFillTheSheetPages) {
  const std::string dir = designeruitest::TempDir() + "/blf/";
  QDir().mkpath(QString::fromStdString(dir));
  {
    std::ofstream out(dir + "Avery.BLF", std::ios::binary);
    out << "Avery Zweckform\r\nAdress_Etikett;1,5;0,7;6,5;3,3;3;8;0;0;A4;\r\nKaputt;1.5;0;1;1;1;1;0;0;A4;\r\n";
  }
  auto w = MakeWizard();
  w->LabelFormatFolder = dir;
  w->ReadLabelFormatFiles();
  auto* files = Child<QComboBox>(w.get(), "LabelFormatFiles");
  ASSERT_EQ(files->count(), 2);
  EXPECT_EQ(files->itemText(0), "Benutzerdefiniert");
  EXPECT_EQ(files->itemText(1), "Avery Zweckform");
  files->setCurrentIndex(1);
  // The line with a "." does not convert and is left out.
  EXPECT_EQ(Items(w->LabelFormatList()), (std::vector<std::string>{"Adress Etikett (65 x 33)"}));
  w->LabelFormatList()->setCurrentRow(0);
  auto text = [&](const char* name) { return Child<QLineEdit>(w.get(), name)->text().toStdString(); };
  EXPECT_EQ(text("TopMargin"), "15");
  EXPECT_EQ(text("LeftMargin"), "7");
  EXPECT_EQ(text("LabelWidth"), "65");
  EXPECT_EQ(text("LabelHeight"), "33");
  EXPECT_EQ(text("ColumnCount"), "3");
  EXPECT_EQ(text("RowCount"), "8");
  // 297 - 15 - 8 x 33 and 210 - 7 - 3 x 65.
  EXPECT_EQ(text("BottomMargin"), "18");
  EXPECT_EQ(text("RightMargin"), "8");
  EXPECT_EQ(text("ColumnSpace"), "0");
  EXPECT_EQ(text("RowSpace"), "0");
  // The preview shows the sheet: silver around a white page.
  const QImage preview = Child<QLabel>(w.get(), "LabelSelectPreview")->pixmap().toImage();
  EXPECT_EQ(preview.pixelColor(preview.width() - 2, preview.height() - 2), QColor(192, 192, 192));
  EXPECT_EQ(preview.pixelColor(2, 2), QColor(Qt::white));
  // Back to "Benutzerdefiniert": an empty list.
  files->setCurrentIndex(0);
  EXPECT_EQ(w->LabelFormatList()->count(), 0);
}

TEST_F(Wizard, NewDataSetsWithoutAHostDialog) {
  EXPECT_TRUE(NewDatasetsAllowed(*designer));
  component::Create<TTextTableProvider>(root.get());
  auto w = MakeWizard();
  EXPECT_TRUE(Child<QPushButton>(w.get(), "NewDatasetButton")->isEnabled());
  w->AllowNewDatasets = false;
  w->SetupForReport(report, &creator);
  EXPECT_FALSE(Child<QPushButton>(w.get(), "NewDatasetButton")->isEnabled());
}

TEST_F(Wizard, NumberEditsDropKeysAndUpDownsStep) {
  auto w = MakeWizard();
  auto* top = Child<QLineEdit>(w.get(), "TopMargin");
  top->clear();
  QTest::keyClicks(top, "1a2.5x");
  EXPECT_EQ(top->text(), "12,5");
  QTest::keyClick(top, Qt::Key_Backspace);
  QTest::keyClicks(top, "7");
  EXPECT_EQ(top->text(), "12,7");
  auto upDown = [&](const char* name, bool up) {
    auto* ud = Child<QWidget>(w.get(), name);
    QTest::mouseClick(Child<QToolButton>(ud, up ? "Up" : "Down"), Qt::LeftButton);
  };
  upDown("TopMarginUpDown", true);
  EXPECT_EQ(top->text(), "13,7");
  top->setText("0,5");
  upDown("TopMarginUpDown", false);
  EXPECT_EQ(top->text(), "0");
  upDown("TopMarginUpDown", false);
  EXPECT_EQ(top->text(), "0");
  top->setText("abc");
  upDown("TopMarginUpDown", true);
  EXPECT_EQ(top->text(), "abc");
  // The same handler serves every measure edit by its name.
  auto* spacing = Child<QLineEdit>(w.get(), "ColumnSpacing");
  upDown("ColumnSpacingUpDown", true);
  EXPECT_EQ(spacing->text(), "1");
  // Counts: whole numbers from 1, up to 100.
  auto* rows = Child<QLineEdit>(w.get(), "RowCount");
  upDown("RowCountUpDown", true);
  EXPECT_EQ(rows->text(), "11");
  rows->setText("1");
  upDown("RowCountUpDown", false);
  EXPECT_EQ(rows->text(), "1");
  rows->setText("100");
  upDown("RowCountUpDown", true);
  EXPECT_EQ(rows->text(), "100");
  rows->clear();
  QTest::keyClicks(rows, "1x2");
  EXPECT_EQ(rows->text(), "12");
  // Columns per page: one digit from 1 to 9.
  auto* columns = Child<QLineEdit>(w.get(), "ColumnsPerPage");
  columns->clear();
  QTest::keyClicks(columns, "0,7");
  EXPECT_EQ(columns->text(), "7");
  upDown("ColumnsPerPageUpDown", true);
  EXPECT_EQ(columns->text(), "8");
}

TEST_F(Wizard, ColumnsPerPageTakeOneTypedDigitAndCountOnByUpDown) {
  auto w = MakeWizard();
  QTest::mouseClick(Child<QRadioButton>(w.get(), "ListReport"), Qt::LeftButton);
  Click(w.get(), "NextButton");
  w->DatasourceList()->setCurrentRow(1);
  Click(w.get(), "NextButton");
  Click(w.get(), "AddAllFields");
  for (int i = 0; i < 8 && PageName(*w) != "Special options"; ++i) Click(w.get(), "NextButton");
  ASSERT_EQ(PageName(*w), "Special options");
  auto* columns = Child<QLineEdit>(w.get(), "ColumnsPerPage");
  auto up = [&](bool upwards) {
    QTest::mouseClick(Child<QToolButton>(Child<QWidget>(w.get(), "ColumnsPerPageUpDown"), upwards ? "Up" : "Down"),
                      Qt::LeftButton);
  };
  // Typing: one digit, a second one is refused.
  columns->clear();
  QTest::keyClicks(columns, "93");
  EXPECT_EQ(columns->text(), "9");
  // The up-down counts past one digit and back.
  up(true);
  EXPECT_EQ(columns->text(), "10");
  up(true);
  EXPECT_EQ(columns->text(), "11");
  up(false);
  EXPECT_EQ(columns->text(), "10");
  columns->setText("32000");
  up(true);
  EXPECT_EQ(columns->text(), "32000");
  columns->setText("12");
  // Typing is still held to one character.
  columns->setCursorPosition(2);
  QTest::keyClicks(columns, "5");
  EXPECT_EQ(columns->text(), "12");
  // The report gets the whole number.
  Click(w.get(), "NextButton");
  Click(w.get(), "NextButton");
  ASSERT_EQ(PageName(*w), "Finish");
  EXPECT_EQ(report->Page.Columns(), 12);
}

// A typed or pasted number on the page it is typed on; "Weiter >>" either
// refuses it, naming the field, or takes it into the report.
TEST_F(Wizard, WeiterRefusesNumbersOutsideTheirUpDownNamingTheField) {
  struct Case {
    const char* edit;
    const char* text;
    bool typed;           // keys into the emptied edit, else set as a whole (pasted)
    const char* refusal;  // UTF-8; empty: taken
    int built;            // taken: the labels per sheet, or the report's columns per page
  };
  const Case cases[] = {
      {"RowCount", "12", true, "", 36},
      {"RowCount", "100", true, "", 300},
      {"RowCount", "0", true, "0 ist kein gültiger Wert für Feld 'Zeilenanzahl'. Der erlaubte Bereich ist 1 bis 100", 0},
      {"RowCount", "-3", false, "-3 ist kein gültiger Wert für Feld 'Zeilenanzahl'. Der erlaubte Bereich ist 1 bis 100",
       0},
      {"RowCount", "999999999", true,
       "999999999 ist kein gültiger Wert für Feld 'Zeilenanzahl'. Der erlaubte Bereich ist 1 bis 100", 0},
      {"RowCount", "1234567890", true,
       "1234567890 ist kein gültiger Wert für Feld 'Zeilenanzahl'. Der erlaubte Bereich ist 1 bis 100", 0},
      {"RowCount", "", true, "Feld 'Zeilenanzahl' muß einen Wert haben. Der erlaubte Bereich ist 1 bis 100", 0},
      {"ColumnCount", "999999999", true,
       "999999999 ist kein gültiger Wert für Feld 'Spaltenanzahl'. Der erlaubte Bereich ist 1 bis 100", 0},
      {"ColumnCount", "2,5", false,
       "'2,5' ist kein gültiger Integerwert für Feld 'Spaltenanzahl'. Der erlaubte Bereich ist 1 bis 100", 0},
      {"ColumnCount", "100", true, "", 1000},
      {"LabelHeight", "-5", false, "-5 ist kein gültiger Wert für Feld 'Höhe'. Der erlaubte Bereich ist 0 bis 100000 mm", 0},
      {"LabelWidth", "INF", false, "INF ist kein gültiger Wert für Feld 'Breite'. Der erlaubte Bereich ist 0 bis 100000 mm", 0},
      {"LabelHeight", "", true, "", 30},  // read as 0
      {"TopMargin", "-1", false, "-1 ist kein gültiger Wert für Feld 'Oben'. Der erlaubte Bereich ist 0 bis 297 mm", 0},
      {"TopMargin", "1e308", false, "1e308 ist kein gültiger Wert für Feld 'Oben'. Der erlaubte Bereich ist 0 bis 297 mm", 0},
      {"BottomMargin", "99999999999999999999", false,
       "99999999999999999999 ist kein gültiger Wert für Feld 'Unten'. Der erlaubte Bereich ist 0 bis 297 mm", 0},
      {"LeftMargin", "NAN", false, "NAN ist kein gültiger Wert für Feld 'Links'. Der erlaubte Bereich ist 0 bis 210 mm", 0},
      {"RightMargin", "211", false, "211 ist kein gültiger Wert für Feld 'Rechts'. Der erlaubte Bereich ist 0 bis 210 mm", 0},
      {"TopMargin", "abc", false, "", 30},  // read as 0
      {"ColumnsPerPage", "0", false,
       "0 ist kein gültiger Wert für Feld 'Spalten pro Seite'. Der erlaubte Bereich ist 1 bis 32000", 0},
      {"ColumnsPerPage", "40000", false,
       "40000 ist kein gültiger Wert für Feld 'Spalten pro Seite'. Der erlaubte Bereich ist 1 bis 32000", 0},
      {"ColumnsPerPage", "", true, "", 1},  // one column
      {"ColumnsPerPage", "7", true, "", 7},
      {"ColumnSpacing", "-2", false,
       "-2 ist kein gültiger Wert für Feld 'Spaltenabstand'. Der erlaubte Bereich ist 0 bis 210 mm", 0},
      {"ColumnSpacing", "1e308", false,
       "1e308 ist kein gültiger Wert für Feld 'Spaltenabstand'. Der erlaubte Bereich ist 0 bis 210 mm", 0},
      {"ColumnSpacing", "INF", false,
       "INF ist kein gültiger Wert für Feld 'Spaltenabstand'. Der erlaubte Bereich ist 0 bis 210 mm", 0},
  };
  std::vector<std::string> messages;
  ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
    messages.push_back(text.Cp1252());
    return static_cast<int>(mrOk);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " \"" + c.text + "\"");
    messages.clear();
    auto w = MakeWizard();
    creator.ClearReport();  // what the case before built
    auto* edit = Child<QLineEdit>(w.get(), c.edit);
    int page = 0;
    while (page < w->Pages()->count() && !w->Pages()->widget(page)->isAncestorOf(edit)) ++page;
    const bool labels = page != epSpecialOptions;
    w->SetReportKind(labels ? K::Labels : K::List);
    Click(w.get(), "NextButton");
    if (!labels) w->DatasourceList()->setCurrentRow(1);
    for (int i = 0; i < 8 && Page(*w) != page; ++i) {
      Click(w.get(), "NextButton");
      if (Page(*w) == epDatafields) Click(w.get(), "AddAllFields");
    }
    ASSERT_EQ(Page(*w), page);
    edit->clear();
    if (c.typed)
      QTest::keyClicks(edit, c.text);
    else
      edit->setText(QString::fromUtf8(c.text));
    EXPECT_EQ(edit->text().toStdString(), c.text);
    Click(w.get(), "NextButton");
    if (*c.refusal) {
      EXPECT_EQ(Page(*w), page);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], text::Utf8ToCp1252(c.refusal));
      EXPECT_EQ(w->focusWidget(), edit);
      EXPECT_EQ(edit->selectedText(), edit->text());
      EXPECT_EQ(report->ControlCount(), 0);  // nothing built
      continue;
    }
    EXPECT_TRUE(messages.empty());
    for (int i = 0; i < 8 && Page(*w) != epFinish; ++i) Click(w.get(), "NextButton");
    ASSERT_EQ(Page(*w), epFinish);
    if (labels) {
      auto* loop = dynamic_cast<TBRLoopBand*>(root->FindComponent("LabelBand"));
      ASSERT_NE(loop, nullptr);
      EXPECT_EQ(loop->PrintCount(), c.built);
    } else {
      EXPECT_EQ(report->Page.Columns(), c.built);
    }
  }
}

// The label sheet's paper and margins by one rule: a paper of its own only
// when it prints on that paper (the limit said with its unit), margins in
// pairs that leave a printable area, the refusal naming both fields and
// putting the focus on the first. What is taken builds the sheet.
TEST_F(Wizard, TheLabelSheetTakesOnlyPaperThatPrintsAndMarginsThatLeaveRoom) {
  struct Case {
    const char* width;  // a paper of its own; null: A4
    const char* length;
    const char* top;
    const char* bottom;
    const char* left;
    const char* right;
    const char* refusal;  // UTF-8; empty: taken
    const char* focus;    // the edit the refusal names first
  };
  const Case cases[] = {
      {nullptr, nullptr, "290", "290", "200", "200",
       "Die Ränder 'Oben' (290 mm) und 'Unten' (290 mm) lassen zusammen keinen Druckbereich: Auf dem Papier von "
       "297 mm Länge müssen sie zusammen kleiner als 297 mm sein. Verkleinern Sie einen der beiden Ränder.",
       "TopMargin"},
      {nullptr, nullptr, "5", "290", "200", "200",
       "Die Ränder 'Links' (200 mm) und 'Rechts' (200 mm) lassen zusammen keinen Druckbereich: Auf dem Papier von "
       "210 mm Breite müssen sie zusammen kleiner als 210 mm sein. Verkleinern Sie einen der beiden Ränder.",
       "LeftMargin"},
      {nullptr, nullptr, "5", "290", "5", "200", "", nullptr},
      {"6000", "297", "10", "10", "10", "10",
       "6000 ist kein gültiger Wert für Feld 'Breite'. Der erlaubte Bereich ist 1 bis 3276,7 mm", "PaperWidth"},
      {"100000", "100000", "10", "10", "10", "10",
       "100000 ist kein gültiger Wert für Feld 'Breite'. Der erlaubte Bereich ist 1 bis 3276,7 mm", "PaperWidth"},
      {"100", "50", "25", "25", "10", "10",
       "Die Ränder 'Oben' (25 mm) und 'Unten' (25 mm) lassen zusammen keinen Druckbereich: Auf dem Papier von "
       "50 mm Länge müssen sie zusammen kleiner als 50 mm sein. Verkleinern Sie einen der beiden Ränder.",
       "TopMargin"},
      {"3276,7", "3276,7", "1000", "2000", "10", "10", "", nullptr},
  };
  std::vector<std::string> messages;
  ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
    messages.push_back(text.Cp1252());
    return static_cast<int>(mrOk);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width ? c.width : "A4") + " " + c.top + "/" + c.bottom + "/" + c.left + "/" + c.right);
    messages.clear();
    creator.ClearReport();
    auto w = MakeWizard();
    w->SetReportKind(K::Labels);
    for (int i = 0; i < 8 && Page(*w) != epPaperSize; ++i) Click(w.get(), "NextButton");
    ASSERT_EQ(Page(*w), epPaperSize);
    auto* paper = Child<QComboBox>(w.get(), "PaperSizeCombo");
    paper->setCurrentText(QString::fromStdString(PaperSizeName(c.width ? TBRPaperSize::Custom : TBRPaperSize::A4)));
    if (c.width) {
      Child<QLineEdit>(w.get(), "PaperWidth")->setText(c.width);
      Child<QLineEdit>(w.get(), "PaperLength")->setText(c.length);
    }
    for (auto [name, value] : {std::pair{"TopMargin", c.top}, std::pair{"BottomMargin", c.bottom},
                               std::pair{"LeftMargin", c.left}, std::pair{"RightMargin", c.right}})
      Child<QLineEdit>(w.get(), name)->setText(value);
    Click(w.get(), "NextButton");
    if (*c.refusal) {
      EXPECT_EQ(Page(*w), epPaperSize);
      EXPECT_EQ(messages, std::vector<std::string>{text::Utf8ToCp1252(c.refusal)});
      EXPECT_EQ(w->focusWidget(), Child<QLineEdit>(w.get(), c.focus));
      EXPECT_EQ(report->ControlCount(), 0);  // nothing built
      continue;
    }
    EXPECT_TRUE(messages.empty()) << messages[0];
    for (int i = 0; i < 8 && Page(*w) != epFinish; ++i) Click(w.get(), "NextButton");
    ASSERT_EQ(Page(*w), epFinish);
    const TBRPage& page = report->Page;
    EXPECT_EQ(page.PaperSize(), c.width ? TBRPaperSize::Custom : TBRPaperSize::A4);
    if (c.width) EXPECT_DOUBLE_EQ(page.Width(), StrToFloat(c.width) * 10);
    EXPECT_DOUBLE_EQ(page.TopMargin, StrToFloat(c.top) * 10);
    EXPECT_DOUBLE_EQ(page.LeftMargin, StrToFloat(c.left) * 10);
    EXPECT_DOUBLE_EQ(page.RightMargin, StrToFloat(c.right) * 10);
    EXPECT_LE(page.BottomMargin, StrToFloat(c.bottom) * 10);
    EXPECT_GT(page.Length() - page.TopMargin - page.BottomMargin, 0);
    EXPECT_GT(page.Width() - page.LeftMargin - page.RightMargin, 0);
  }
}

// BuildReport called directly hands a count past the int range on whole;
// the creator refuses it instead of multiplying it.
TEST_F(Wizard, BuildReportPassesHugeCountsToTheCreatorUncut) {
  auto w = MakeWizard();
  w->SetReportKind(K::Labels);
  Child<QLineEdit>(w.get(), "RowCount")->setText("99999999999");
  try {
    w->BuildReport();
    ADD_FAILURE() << "not refused";
  } catch (const EBRError& e) {
    EXPECT_EQ(e.Message(), text::Utf8ToCp1252("3 Spalten x 2147483647 Zeilen ergeben 6442450941 Etiketten je Blatt; "
                                              "erlaubt sind höchstens 32000. Bitte Spalten- oder Zeilenanzahl "
                                              "verringern."));
  }
  EXPECT_EQ(report->ControlCount(), 0);
}

TEST_F(Wizard, EmptyReportEndsAtOnce) {
  auto w = MakeWizard();
  Click(w.get(), "NextButton");
  EXPECT_EQ(w->result(), QDialog::Accepted);
  EXPECT_FALSE(w->isVisible());
}

TEST_F(Wizard, NewDataSetsThroughAProvider) {
  auto* provider = component::Create<TTextTableProvider>(root.get());
  // The new-report command tells every provider the designer.
  provider->SetRuntimeEditor(designer);
  const std::string dir = WriteTable("Log", "Zeit:C:10::\r\nNummer:C:15::\r\n", {"10:00,0301"});
  int dialogs = 0;
  provider->Dialog = [&](TDataSet* ds, bool readOnly) {
    ++dialogs;
    EXPECT_FALSE(readOnly);
    auto* t = static_cast<TtxtDataset*>(ds);
    t->SetDatabaseName(dir);
    t->SetTableName("Log.tlk");
    t->Open();
    return true;
  };
  auto w = MakeWizard();
  w->SetReportKind(K::List);
  Click(w.get(), "NextButton");
  ASSERT_EQ(w->DatasetMenu()->actions().size(), 1);
  EXPECT_EQ(w->DatasetMenu()->actions()[0]->text(), "Textdatei");
  Click(w.get(), "NewDatasetButton");
  EXPECT_TRUE(w->DatasetMenu()->isVisible());
  w->DatasetMenu()->actions()[0]->trigger();
  w->DatasetMenu()->hide();
  EXPECT_EQ(dialogs, 1);
  // "Calls" is taken: the first free numbered name.
  auto* made = dynamic_cast<TtxtDataset*>(root->FindComponent("Calls1"));
  ASSERT_NE(made, nullptr);
  auto* source = dynamic_cast<TDataSource*>(root->FindComponent("Calls1Datasource1"));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->DataSet(), made);
  EXPECT_EQ(source->Tag(), kWizardDatasourceTag);
  EXPECT_EQ(w->DatasourceList()->currentRow(), 3);
  EXPECT_TRUE(Child<QPushButton>(w.get(), "PropertiesButton")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>(w.get(), "DeleteButton")->isEnabled());
  Click(w.get(), "NextButton");
  EXPECT_EQ(Items(w->AvailableFields()), (std::vector<std::string>{"Zeit", "Nummer"}));
  Click(w.get(), "BackButton");
  // Only the wizard's own data sources can be edited and deleted.
  w->DatasourceList()->setCurrentRow(1);
  EXPECT_FALSE(Child<QPushButton>(w.get(), "DeleteButton")->isEnabled());
  w->DatasourceList()->setCurrentRow(3);
  Click(w.get(), "DeleteButton");
  EXPECT_EQ(root->FindComponent("Calls1"), nullptr);
  EXPECT_EQ(root->FindComponent("Calls1Datasource1"), nullptr);
  EXPECT_EQ(w->DatasourceList()->count(), 3);
  EXPECT_EQ(w->DatasourceList()->currentRow(), 0);
  // A cancelled dialog frees both again.
  provider->Dialog = [](TDataSet*, bool) { return false; };
  const int before = root->ComponentCount();
  w->NewDataset(0);
  EXPECT_EQ(root->ComponentCount(), before);
  EXPECT_EQ(w->DatasourceList()->count(), 3);
}

TEST_F(Wizard, FontsComeFromTheFontDialog) {
  auto w = MakeWizard();
  gui::FontDialogRequest asked;
  auto old = gui::SetFontDialogHook([&](const gui::FontDialogRequest& r) {
    asked = r;
    gui::FontDialogResult result;
    result.ok = true;
    result.font.name = "DejaVu Serif";
    result.font.size = 14;
    result.font.italic = true;
    return result;
  });
  w->Pages()->setCurrentIndex(epFontsAndLines);
  QTest::mouseClick(Child<QPushButton>(w.get(), "DataFontButton"), Qt::LeftButton);
  EXPECT_EQ(asked.font.size, 10);
  EXPECT_FALSE(asked.font.bold);
  EXPECT_EQ(w->DataFont().Name(), "DejaVu Serif");
  EXPECT_EQ(w->DataFont().Size(), 14);
  EXPECT_TRUE(w->DataFont().Style().Contains(TFontStyle::fsItalic));
  EXPECT_EQ(Child<QLabel>(w.get(), "DataFontSample")->text(), "DejaVu Serif");
  // A cancelled dialog keeps the font.
  gui::SetFontDialogHook([](const gui::FontDialogRequest&) { return gui::FontDialogResult{}; });
  QTest::mouseClick(Child<QPushButton>(w.get(), "HeadFontButton"), Qt::LeftButton);
  EXPECT_TRUE(w->HeadFont().Style().Contains(TFontStyle::fsBold));
  EXPECT_EQ(w->HeadFont().Size(), 10);
  gui::SetFontDialogHook(old);
}

// --- the new-report command ---------------------------------------------------------------

// Runs step on the wizard once it is shown modally.
void OnWizard(std::function<void(TBRDesignReportExpert&)> step) {
  QTimer::singleShot(0, [step = std::move(step)] {
    auto* w = dynamic_cast<TBRDesignReportExpert*>(QApplication::activeModalWidget());
    if (!w) {
      ADD_FAILURE() << "no wizard";
      return;
    }
    step(*w);
    if (w->isVisible()) w->reject();
  });
}

TEST_F(Wizard, NewReportCommandEmptyReport) {
  component::Create<TBRDesignBand>(root.get())->SetParent(report);
  report->ReportTitle = "Alt";
  OnWizard([](TBRDesignReportExpert& w) {
    EXPECT_EQ(w.Pages()->currentIndex(), 0);
    QTest::mouseClick(w.findChild<QPushButton*>("NextButton"), Qt::LeftButton);
  });
  EXPECT_TRUE(NewReportWithWizard(*designer));
  EXPECT_EQ(report->ControlCount(), 0);
  EXPECT_EQ(report->ReportTitle, "");
  EXPECT_TRUE(designer->Modified());
}

TEST_F(Wizard, NewReportCommandThroughTheSlotAndCancel) {
  ASSERT_TRUE(DesignerDialogs().NewReportWithWizard);
  OnWizard([](TBRDesignReportExpert& w) {
    w.SetReportKind(K::Labels);
    QTest::mouseClick(w.findChild<QPushButton*>("NextButton"), Qt::LeftButton);
    QTest::mouseClick(w.findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
  });
  EXPECT_FALSE(DesignerDialogs().NewReportWithWizard(*designer));
  EXPECT_FALSE(designer->Modified());
}

TEST_F(Wizard, HostCanRefuseTheWizard) {
  component::Create<TBRDesignBand>(root.get())->SetParent(report);
  designer->MarkModified(true);
  int asked = 0;
  designer->OnNewReport = [&](TComponent* form, TRuntimeComponentLoader* brd, bool& show, TDataSet*& preset) {
    ++asked;
    EXPECT_EQ(form, root.get());
    EXPECT_EQ(brd, designer);
    EXPECT_TRUE(show);
    EXPECT_EQ(preset, nullptr);
    show = false;
  };
  // No wizard opens: a modal one would wait here.
  EXPECT_FALSE(NewReportWithWizard(*designer));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(report->ControlCount(), 0);
  EXPECT_FALSE(designer->Modified());
}

TEST_F(Wizard, PresetDataSetSkipsTheDataSetPage) {
  designer->OnNewReport = [&](TComponent*, TRuntimeComponentLoader*, bool&, TDataSet*& preset) { preset = users; };
  std::vector<std::string> pages;
  std::string chosen;
  OnWizard([&](TBRDesignReportExpert& w) {
    pages.push_back(w.Pages()->currentWidget()->objectName().toStdString());
    chosen = w.DatasourceList()->currentItem()->text().toStdString();
    w.SetReportKind(K::List);
    QTest::mouseClick(w.findChild<QPushButton*>("NextButton"), Qt::LeftButton);
    pages.push_back(w.Pages()->currentWidget()->objectName().toStdString());
    EXPECT_EQ(Items(w.AvailableFields()), (std::vector<std::string>{"Name", "Number"}));
    QTest::mouseClick(w.findChild<QPushButton*>("BackButton"), Qt::LeftButton);
    pages.push_back(w.Pages()->currentWidget()->objectName().toStdString());
  });
  EXPECT_FALSE(NewReportWithWizard(*designer));
  EXPECT_EQ(chosen, "Users");
  EXPECT_EQ(pages, (std::vector<std::string>{"Reporttype", "Datafields", "Reporttype"}));
}

// --- the rules of a wizard's list in the preview ------------------------------------------

// Runs of rows that are dark from one end of [from, to] to the other, among
// the rows [top, bottom]: the horizontal rules drawn across that stretch.
int CountRules(const QImage& image, int from, int to, int top, int bottom) {
  int rules = 0;
  bool inRule = false;
  for (int y = std::max(0, top); y <= std::min(image.height() - 1, bottom); ++y) {
    bool dark = true;
    for (int x = from; x <= to && dark; ++x) dark = qGray(image.pixel(x, y)) < 128;
    if (dark && !inRule) ++rules;
    inRule = dark;
  }
  return rules;
}

// "horizontale Linien" put a line shape just above the bottom of the detail
// band, reaching into the next row's band, and one under the column
// headings. The PDF shows every one; so must the preview, at whatever zoom
// it offers, in a small and in a wide window, and the page rendered as
// pixels at 96 and at 300 dpi: the next row's background must not cover a
// rule.
TEST_F(Wizard, EveryRuleOfAWizardListShowsAtEveryZoom) {
  std::vector<std::string> rows;
  for (int i = 1; i <= 30; ++i) rows.push_back("Anrufer " + std::to_string(i) + ",030" + std::to_string(1000 + i) + ",5");
  TtxtDataset* many = Table("ManyCalls", "Caller:C:20::\r\nNumber:C:15::\r\nMinutes:C:4::\r\n", rows);
  ASSERT_NO_FATAL_FAILURE(BuildRuledList(many));

  // The printed page: the PDF as pixels at its own 600 dpi (a viewer at a
  // coarser resolution loses what it loses; the page holds every rule).
  report->ReportTitle = "Regeln";
  const std::string pdf = designeruitest::PdfDir() + "/Regeln.pdf";
  std::remove(pdf.c_str());
  report->PrintReport();
  // A4 at 600 dpi is 4960 pixels wide; the stretch from 60 to 80 % of it.
  const std::string png = designeruitest::TempDir() + "/regeln";
  ASSERT_EQ(std::system(("pdftoppm -r 600 -gray -singlefile -x 2976 -y 0 -W 992 -H 7016 '" + pdf + "' '" + png + "'")
                            .c_str()),
            0);
  const QImage printed(QString::fromStdString(png + ".pgm"));
  ASSERT_FALSE(printed.isNull());
  const char* keep = std::getenv("TELVANTO_SHOT_DIR");
  if (keep) printed.save(QString(keep) + "/wizard-rules-pdf.png");

  report->PrepareReport();
  TBRPrinter& sink = *report->PageSink();
  ASSERT_EQ(sink.PageCount(), 1);
  auto page = sink.GetPage(1);
  ASSERT_TRUE(page);
  // One rule under each of the 30 rows and one under the column headings.
  const int expected = static_cast<int>(rows.size()) + 1;
  // The stretch right of the fields, where only the rules are (as a share
  // of the page's width).
  const double from = 0.6, to = 0.8;
  EXPECT_EQ(CountRules(printed, 0, printed.width() - 1, 0, printed.height() - 1), expected) << "PDF";

  for (const int dpi : {96, 300}) {
    const QImage image = page->Render(dpi);
    if (keep) image.save(QString(keep) + "/wizard-rules-" + QString::number(dpi) + "dpi.png");
    EXPECT_EQ(CountRules(image, static_cast<int>(image.width() * from), static_cast<int>(image.width() * to), 0,
                         image.height() - 1),
              expected)
        << dpi << " dpi";
  }

  struct Zoom {
    const char* name;
    std::function<void(TBRPreview&)> set;
  };
  const std::vector<Zoom> zooms = {
      {"fit", [](TBRPreview& p) { p.ZoomToFit(); }},     {"width", [](TBRPreview& p) { p.ZoomToWidth(); }},
      {"100", [](TBRPreview& p) { p.SetZoom(100); }},    {"25", [](TBRPreview& p) { p.SetZoom(25); }},
      {"50", [](TBRPreview& p) { p.SetZoom(50); }},      {"75", [](TBRPreview& p) { p.SetZoom(75); }},
      {"150", [](TBRPreview& p) { p.SetZoom(150); }},    {"200", [](TBRPreview& p) { p.SetZoom(200); }},
      {"400", [](TBRPreview& p) { p.SetZoom(400); }},    {"800", [](TBRPreview& p) { p.SetZoom(800); }}};
  for (const QSize window : {QSize(700, 560), QSize(1320, 900)}) {
    TBRPreview preview;
    preview.resize(window);
    preview.AttachPrinter(&sink);
    preview.show();
    for (const Zoom& z : zooms) {
      z.set(preview);
      TBRPreviewImage* image = preview.Image();
      // The paper without its border and shadow, across the stretch.
      const int x0 = static_cast<int>(image->width() * from), x1 = static_cast<int>(image->width() * to);
      const QImage shown =
          image->grab(QRect(x0, 0, x1 - x0 + 1, image->height())).toImage().convertToFormat(QImage::Format_RGB32);
      const QString name = QString("%1x%2-%3").arg(window.width()).arg(window.height()).arg(z.name);
      if (keep) shown.save(QString(keep) + "/wizard-rules-" + name + ".png");
      EXPECT_EQ(CountRules(shown, 0, shown.width() - 1, 2, shown.height() - 6), expected)
          << name.toStdString() << ", zoom " << preview.Zoom();
    }
  }
}

// The PDF's page rendered by poppler as a viewer shows it (its default
// antialiasing), in shades of grey.
QImage PdfPage(const std::string& pdf, int dpi) {
  const std::string base = designeruitest::TempDir() + "/pdf-page";
  const std::string command =
      "pdftoppm -r " + std::to_string(dpi) + " -gray -singlefile '" + pdf + "' '" + base + "'";
  if (std::system(command.c_str()) != 0) return {};
  // A whole page at 600 dpi is more than Qt reads by default.
  const int limit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(512);
  const QImage page(QString::fromStdString(base + ".pgm"));
  QImageReader::setAllocationLimit(limit);
  return page;
}

// The rules of a wizard's list lie half a design pixel above the next row,
// whose fields' backgrounds are painted after them. On paper they all show;
// so must they in the PDF seen on a screen from 36 dpi on, across the
// fields too, where those backgrounds cover the pixel row a rule falls in
// unless the rule is drawn over them: printed straight from the report and
// printed from its stored pages.
TEST_F(Wizard, EveryRuleOfAWizardListShowsInThePdfOnAScreen) {
  std::vector<std::string> rows;
  for (int i = 1; i <= 41; ++i) rows.push_back("Anrufer " + std::to_string(i) + ",0171" + std::to_string(1000 + i).substr(1) + ",5");
  TtxtDataset* table = Table("RuledCalls", "Caller:C:20::\r\nNumber:C:15::\r\nMinutes:C:4::\r\n", rows);
  ASSERT_NO_FATAL_FAILURE(BuildRuledList(table));
  // One rule under each row and one under the column headings.
  const int expected = static_cast<int>(rows.size()) + 1;

  report->ReportTitle = "Liste direkt";
  const std::string direct = designeruitest::PdfDir() + "/Liste direkt.pdf";
  std::remove(direct.c_str());
  report->PrintReport();
  report->PrepareReport();
  TBRPrinter& sink = *report->PageSink();
  ASSERT_EQ(sink.PageCount(), 1);
  sink.Title = "Liste gespeichert";
  sink.Settings().PrintMetaFile = true;
  const std::string stored = designeruitest::PdfDir() + "/Liste gespeichert.pdf";
  std::remove(stored.c_str());
  sink.Print();

  const char* keep = std::getenv("TELVANTO_SHOT_DIR");
  for (const auto& [name, pdf] : {std::pair{"direct", direct}, std::pair{"stored pages", stored}}) {
    for (const int dpi : {36, 48, 50, 60, 72, 96, 110, 120, 150, 300, 600}) {
      const QImage page = PdfPage(pdf, dpi);
      ASSERT_FALSE(page.isNull()) << name << ", " << dpi << " dpi";
      if (keep) page.save(QString("%1/wizard-list-pdf-%2-%3dpi.png").arg(keep, QString(name).replace(' ', '-')).arg(dpi));
      // Across the fields and on right of them, as far as the rules reach.
      EXPECT_EQ(CountRules(page, page.width() / 10, page.width() * 9 / 10, 0, page.height() - 1), expected)
          << name << ", " << dpi << " dpi";
    }
  }
}

}  // namespace
