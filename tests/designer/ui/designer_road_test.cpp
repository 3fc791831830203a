// A person's road through the designer, offscreen, on the real windows: the
// host dialog opens the designer window on a new report with the wizard;
// the wizard makes a list of three fields of the phone log (a table of the
// object database made through its provider and table dialog, or a text
// table of an application data module), with title and footer; the report
// is saved under a new name and the window closes without a question; the
// saved file then prints and previews the log's numbers in order.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_transaction.h"
#include "designer/data/gdf_table_interface.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/engine/designer_settings_file.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/designer_ui.h"
#include "designer/ui/report_designer_dialog.h"
#include "designer/ui/report_designer_form.h"
#include "designer/ui/report_expert.h"
#include "platform/data/data_source.h"
#include "platform/gui/dialogs.h"
#include "report/ui/br_preview.h"
#include "tests/database/dataset/support/tlk_import.h"
#include "tests/database/support/system_folder.h"
#include "texttable/txt_dataset.h"
#include "ui_environment.h"

namespace {

namespace fs = std::filesystem;

template <class W>
W* Child(QWidget* parent, const char* name) {
  W* w = parent ? parent->findChild<W*>(name) : nullptr;
  EXPECT_NE(w, nullptr) << name;
  return w;
}

void Click(QWidget* parent, const char* name) {
  auto* b = Child<QAbstractButton>(parent, name);
  if (!b) return;
  EXPECT_TRUE(b->isVisible() && b->isEnabled()) << name;
  QTest::mouseClick(b, Qt::LeftButton);
}

// Runs the steps one after the other, each on the modal window of its
// name once that is up (polled from the event loop, no sleeping).
class TScript : public QObject {
public:
  struct TStep {
    QString Window;
    std::function<void(QWidget*)> Run;
  };
  explicit TScript(std::vector<TStep> steps) : steps_(std::move(steps)) {
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(5);
  }
  bool Done() const { return next_ == steps_.size(); }

private:
  void Poll() {
    if (Done()) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->objectName() != steps_[next_].Window || !modal->isVisible()) return;
    // Run from a timer of its own: a step may open a nested modal window,
    // and this poll must keep running meanwhile (a timer does not fire
    // again while its own slot still runs).
    QTimer::singleShot(0, this, [step = steps_[next_++].Run, modal = QPointer<QWidget>(modal)] {
      if (modal) step(modal);
    });
  }
  std::vector<TStep> steps_;
  std::size_t next_ = 0;
  QTimer timer_;
};

std::string PdfText(const std::string& pdf) {
  const std::string txt = pdf + ".txt";
  if (std::system(("pdftotext -layout '" + pdf + "' '" + txt + "'").c_str()) != 0) return {};
  std::ifstream in(txt);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class DesignerRoad : public ::testing::Test {
protected:
  static void SetUpTestSuite() { InstallDesignerUi(); }

  void SetUp() override {
    SetDesignerSettingsFileName(designeruitest::TempDir() + "/ROAD_BRDESIGN.INI");
    saved_ = DesignerDialogs();
    DesignerDialogs().FileDialog = [this](TDesignerFileDialog& d) {
      fileDialogs.push_back(d.Save ? "save" : "open");
      d.FileName = reportFile;
      return !reportFile.empty();
    };
    owner = component::MakeOwned<TForm>();
    owner->SetName("ReportWindow");
  }
  void TearDown() override {
    owner.reset();
    SetDesignerDialogs(saved_);
  }

  // The wizard's pages: "Listenform", the data set chosen by choose, three
  // fields, title and footer, the title text, finish.
  std::vector<TScript::TStep> WizardSteps(std::function<void(QWidget*)> choose, const std::string& title,
                                          const std::vector<QString>& fields) {
    return {
        {"BRExpertBaseForm",
         [=](QWidget* w) {
           Click(w, "ListReport");
           Click(w, "NextButton");
           EXPECT_EQ(static_cast<TBRExpertBaseForm*>(w)->PageIndex(), 1);
           choose(w);
         }},
        {"BRExpertBaseForm",
         [=](QWidget* w) {
           EXPECT_EQ(static_cast<TBRExpertBaseForm*>(w)->PageIndex(), 1);
           Click(w, "NextButton");  // to the fields
           auto* available = Child<QListWidget>(w, "AvailableFields");
           for (const QString& f : fields) {
             const auto items = available->findItems(f, Qt::MatchExactly);
             QStringList all;
             for (int i = 0; i < available->count(); ++i) all << available->item(i)->text();
             ASSERT_EQ(items.size(), 1) << f.toStdString() << " in " << all.join(",").toStdString() << " on page "
                                        << static_cast<TBRExpertBaseForm*>(w)->PageIndex();
             available->clearSelection();
             items[0]->setSelected(true);
             Click(w, "AddField");
           }
           Click(w, "NextButton");  // the bands
           auto* footer = Child<QAbstractButton>(w, "PageFooterBand");
           if (!footer->isChecked()) QTest::mouseClick(footer, Qt::LeftButton);
           EXPECT_TRUE(Child<QAbstractButton>(w, "TitleBand")->isChecked());
           for (int i = 0; i < 6 && !w->findChild<QLineEdit*>("ReportTitle")->isVisible(); ++i) Click(w, "NextButton");
           auto* titleEdit = Child<QLineEdit>(w, "ReportTitle");
           titleEdit->setText(QString::fromStdString(title));
           for (int i = 0; i < 6 && !Child<QAbstractButton>(w, "FinishButton")->isVisible(); ++i) Click(w, "NextButton");
           Click(w, "FinishButton");
         }},
    };
  }

  // The window after the wizard: saved under a new name, closed.
  TScript::TStep SaveAndClose() {
    return {"ReportDesignerForm", [this](QWidget* w) {
              auto* window = static_cast<TReportDesignerForm*>(w);
              windowFields = window->BandReport()->ControlCount();
              modifiedAfterWizard = window->BRepDesigner1()->Modified();
              window->Action("FileSaveAs")->trigger();
              window->close();
            }};
  }

  // Prints the saved file and checks that the numbers stand in order.
  void PrintedInOrder(const std::string& title, const std::vector<std::string>& numbers) {
    TReportPrinterDialog printer(owner.get());
    // The job is named after the report's title; the wizard's title is a
    // label of the title band: the new file of the printer's folder.
    std::set<std::string> before;
    for (const auto& e : fs::directory_iterator(designeruitest::PdfDir())) before.insert(e.path().string());
    ASSERT_TRUE(printer.PrintReportFile(reportFile));
    std::string pdf;
    for (const auto& e : fs::directory_iterator(designeruitest::PdfDir()))
      if (e.path().extension() == ".pdf" && !before.contains(e.path().string())) pdf = e.path().string();
    ASSERT_FALSE(pdf.empty()) << "no PDF printed";
    const std::string text = PdfText(pdf);
    ASSERT_FALSE(text.empty()) << pdf;
    std::size_t at = text.find(title);
    ASSERT_NE(at, std::string::npos) << text.substr(0, 2000);
    for (const std::string& n : numbers) {
      const std::size_t found = text.find(n, at);
      ASSERT_NE(found, std::string::npos) << n << " after " << at;
      at = found;
    }
    // The preview shows them as well.
    printer.UseModalPreview = true;
    QTimer closer;
    bool shown = false;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      shown = true;
      modal->close();
    });
    closer.start(20);
    EXPECT_TRUE(printer.PreviewReportFile(reportFile));
    EXPECT_TRUE(shown);
  }

  TDesignerDialogs saved_;
  component::Owned<TForm> owner;
  std::string reportFile;
  std::vector<std::string> fileDialogs, messages;
  int windowFields = 0;
  bool modifiedAfterWizard = false;
};

TEST_F(DesignerRoad, AListOfThePhoneLogFromTheObjectDatabaseToThePdf) {
  database_test::TSystemFolder env;
  const std::string gdf = env.File("road.gdf");
  gdatatest::ImportIntoNewDatabase(gdf, env.File("tlk") + "/", {"PhoneLog"});
  auto* trans = component::Create<TGTransaction>(owner.get());
  trans->SetName("RoadTrans");
  auto* db = component::Create<TGDataBase>(owner.get());
  db->SetName("RoadDb");
  db->SetDatabaseName("Report");
  db->SetLocalFileName(gdf);
  db->SetTransaction(trans);
  db->ConnectDatabase();
  auto* provider = component::Create<TBRDesignGDFTableInterface>(owner.get());
  provider->SetMenuTitle("Tabelle");
  provider->DatabaseName = "Report";
  TReportDesignerDialog host(owner.get());
  host.UserSettings.Include(TBRDUserSetting::AllowDatasetEdit);
  reportFile = designeruitest::TempDir() + "/Anrufliste.BR2";
  fs::remove(reportFile);
  ScopedShowMessageHook hook([this](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
    messages.push_back(text.Cp1252());
    return static_cast<int>(mrNo);
  });

  const auto chooseTable = [](QWidget* w) {
    Click(w, "NewDatasetButton");
    auto* menu = w->findChild<QMenu*>("DatasetMenu");
    ASSERT_NE(menu, nullptr);
    QAction* table = nullptr;
    for (QAction* a : menu->actions())
      if (a->text() == "Tabelle") table = a;
    ASSERT_NE(table, nullptr);
    menu->hide();
    table->trigger();  // the table dialog opens modally
  };
  std::vector<TScript::TStep> steps = WizardSteps(chooseTable, "Anrufliste", {"CallFrom", "CalledTo", "CallUser"});
  // The table dialog comes between the wizard's two steps.
  steps.insert(steps.begin() + 1, {"GDFTableEditForm", [](QWidget* d) {
                                     auto* database = Child<QComboBox>(d, "DatabaseComboBox");
                                     database->setCurrentText("Report");
                                     auto* tableName = Child<QComboBox>(d, "TableNameComboBox");
                                     QApplication::setActiveWindow(d);
                                     tableName->lineEdit()->setFocus();
                                     tableName->lineEdit()->clear();
                                     QTest::keyClicks(tableName->lineEdit(), "PhoneLog");
                                     QTest::keyClick(tableName->lineEdit(), Qt::Key_Tab);
                                     Click(d, "OKButton");
                                   }});
  steps.push_back(SaveAndClose());
  TScript script(steps);
  EXPECT_TRUE(host.DesignNewReport("", true));
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(modifiedAfterWizard);
  EXPECT_GE(windowFields, 3);
  EXPECT_EQ(fileDialogs, (std::vector<std::string>{"save"}));
  EXPECT_TRUE(messages.empty()) << messages.front();  // saved: closing asked nothing
  ASSERT_TRUE(fs::exists(reportFile));

  std::vector<std::string> numbers;
  for (int row = 0; row < 40; ++row)
    numbers.push_back(gdatatest::CellValue("PhoneLog", row, gdatatest::kPhoneLog[0]).AsString());
  PrintedInOrder("Anrufliste", numbers);
}

TEST_F(DesignerRoad, AListOfATextTableInAnApplicationDataModule) {
  // The application's data module with a text table of calls.
  const std::string dir = designeruitest::TempDir() + "/roadtables/";
  fs::create_directories(dir);
  {
    std::ofstream out(dir + "Calls.tlk", std::ios::binary);
    out << "Caller:C:20::\r\nNumber:C:15::\r\nMinutes:C:4::\r\n~\r\n";
    for (int i = 0; i < 30; ++i) out << "Anna" << i << ",0301" << 1000 + i << "," << i % 9 << "\r\n";
  }
  auto module = component::MakeOwned<TDataModule>();
  module->SetName("RoadModule");
  auto* calls = component::Create<TtxtDataset>(module.get());
  calls->SetName("Calls");
  calls->SetDatabaseName(dir);
  calls->SetTableName("Calls.tlk");
  calls->Open();
  auto* source = component::Create<TDataSource>(module.get());
  source->SetName("CallsSource");
  source->SetDataSet(calls);
  TReportDesignerDialog host(owner.get());
  host.UseDataModules = true;
  reportFile = designeruitest::TempDir() + "/Anrufe.BR2";
  fs::remove(reportFile);
  ScopedShowMessageHook hook([this](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
    messages.push_back(text.Cp1252());
    return static_cast<int>(mrNo);
  });
  const auto chooseCalls = [](QWidget* w) {
    auto* list = Child<QListWidget>(w, "DatasourceList");
    const auto items = list->findItems("Calls", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    list->setCurrentItem(items[0]);
  };
  std::vector<TScript::TStep> steps = WizardSteps(chooseCalls, "Anrufe", {"Caller", "Number", "Minutes"});
  steps.push_back(SaveAndClose());
  TScript script(steps);
  EXPECT_TRUE(host.DesignNewReport("", true));
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(messages.empty()) << messages.front();
  ASSERT_TRUE(fs::exists(reportFile));
  std::vector<std::string> numbers;
  for (int i = 0; i < 30; ++i) numbers.push_back("0301" + std::to_string(1000 + i));
  PrintedInOrder("Anrufe", numbers);
}

}  // namespace
