#include "plugin/print_telvanto.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unistd.h>

#include <cerrno>
#include <functional>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_data_set.h"
#include "database/dataset/g_transaction.h"
#include "designer/data/gdf_table_interface.h"
#include "designer/elements/design_report.h"
#include "designer/functions/report_functions.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/report_designer_dialog.h"
#include "platform/component/control.h"
#include "platform/component/filer.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/gui/help_file.h"
#include "platform/gui/icons.h"
#include "platform/printing/print_output.h"
#include "platform/text.h"
#include "plugin/report_import.h"
#include "report/br_print_output.h"
#include "texttable/txt_dataset.h"

namespace {

constexpr const char* kNewItem = "-NEU-";
// The window names no help topic of its own: F1 asks for the help's contents.
constexpr int kHelpContext = 0;
// A report item keeps its file's name as the system holds it (the bytes,
// whatever they are): the text shows it, the bytes open it.
constexpr int kFileNameRole = Qt::UserRole;

QByteArray FileNameBytes(const std::string& name) {
  return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
}

// The list's two pictures: a report file (0) and a new report (1).
QIcon ListIcon(bool isNew) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QColor(60, 60, 60));
  p.setBrush(isNew ? QColor(255, 250, 205) : QColor(Qt::white));
  p.drawRect(2, 1, 11, 13);
  if (isNew) {
    p.setPen(QPen(QColor(0, 128, 0), 2));
    p.drawLine(8, 4, 8, 11);
    p.drawLine(5, 7, 11, 7);
  } else {
    for (int y = 4; y <= 11; y += 3) p.drawLine(4, y, 11, y);
  }
  return QIcon(pm);
}

}  // namespace

TfPrintTelvanto::TfPrintTelvanto(const std::string& dataFolder, QWidget* parent)
    : QDialog(parent), dataFolder_(platform::IncludeTrailingPathDelimiter(dataFolder)) {
  SetUpWindow();
  CreateComponents();
  SetUpReportDesigner();
  ConnectDesignerToImport();
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  layout->addLayout(top, 1);
  top->addLayout(CreateReportList(), 1);
  top->addLayout(CreateButtons());
  layout->addLayout(CreateStatusLine());
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
}

void TfPrintTelvanto::SetUpWindow() {
  setObjectName(QStringLiteral("fPrintTelvanto"));
  setWindowTitle(QStringLiteral("Telvanto Report"));
  setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(QFont(QStringLiteral("Verdana"), 8));
  resize(362, 207);
  // F1 as in the designer: its help, or the word that none is installed.
  setProperty("HelpContext", kHelpContext);
  gui::InstallHelpKey();
}

void TfPrintTelvanto::CreateComponents() {
  // The components the designer reaches by name ("fPrintTelvanto.DBReport").
  root_ = component::MakeOwned<TForm>();
  root_->SetName("fPrintTelvanto");
  component::RegisterGlobalComponent(root_.get());

  transaction_ = component::Create<TGTransaction>(root_.get());
  transaction_->SetName("TAReport");
  transaction_->SetAutoCommit(false);
  transaction_->SetHeartBeatTime(0);
  database_ = component::Create<TGDataBase>(root_.get());
  database_->SetName("DBReport");
  database_->SetDatabaseName("PrivateTlkReport");
  database_->SetReadOnly(false);
  database_->SetVersionDDLText("0.0.0.0");
  database_->SetCreateAutoInterfaces(false);
  database_->SetTransaction(transaction_);
  database_->SetLocalFileName(dataFolder_ + kReportDatabaseFile);

  import_ = component::Create<TtxtDataset>(root_.get());
  import_->SetName("Import");

  exprHandler_ = component::Create<TBRExprHandler>(root_.get());
  exprHandler_->SetName("BRExprHandler1");
  // Report variables have no values in this program.
  exprHandler_->OnCalcVar = [](int, const std::string&, std::string& value) { value.clear(); };

  tableInterface_ = component::Create<TBRDesignGDFTableInterface>(root_.get());
  tableInterface_->SetName("BRDesignGDFTableInterface1");
  tableInterface_->SetMenuTitle("Tabelle");
  tableInterface_->ReadOnly = false;
  tableInterface_->DefaultDatabaseOnly = false;

  designer_ = component::Create<TReportDesignerDialog>(root_.get());
  designer_->SetName("ReportDesigner");
}

void TfPrintTelvanto::SetUpReportDesigner() {
  designer_->UserSettings = TBRDUserSettings{TBRDUserSetting::AllowDatasetEdit, TBRDUserSetting::AllowNewCalcFields,
                                             TBRDUserSetting::AllowBlockEdit, TBRDUserSetting::AllowScriptEdit};
  designer_->EditorSettings = TBRDEditorSettings{TBRDEditorSetting::AutoEditAfterInsert};
  designer_->ShowFilterBeforePrint = true;
  designer_->UseDataModules = false;
  designer_->UseCurrentDatasets = false;
  designer_->SaveLoadPrinterSetup = false;
  designer_->PrepareAutomatically = false;
  designer_->ScriptsEnabled = true;
  designer_->PrintIfEmpty = true;
  designer_->LabelSettings()->FirstLabel = 0;
  designer_->LabelSettings()->LabelCount = 0;
  designer_->UsePrinterSettings = false;
  designer_->UseModalPreview = true;
  designer_->PrevFormStyle = TFormStyle::fsNormal;
  designer_->PreviewInitialState = TWindowState::wsMaximized;
  designer_->AvailableDatabaseNames()->Add("PrivateTlkReport");
  // Every new report starts in the report wizard.
  designer_->OnNewReport = [](TComponent*, TRuntimeComponentLoader*, bool& showExpert, TDataSet*&) {
    showExpert = true;
  };
}

void TfPrintTelvanto::ConnectDesignerToImport() {
  importer_ = std::make_unique<TReportImport>(*database_, *transaction_, *import_);
  // A report over a table that is not in the report database says why,
  // naming the table's file, instead of the database's bare refusal.
  designer_->DatasetOpenFailureReason = [this](TDataSet* dataSet, const std::string& message) {
    auto* table = dynamic_cast<TGDataSet*>(dataSet);
    if (!table || table->Database() != database_) return message;
    const std::string reason = importer_->MissingTableReason(table->TableName());
    return reason.empty() ? message : reason;
  };
  // A report the designer runs (its print, its preview) over tables that
  // did not open after a failed rebuild says why instead of printing them
  // empty.
  designer_->BeforePrint = [this](TCustomBandRep*, bool&) { importer_->RequireRebuilt(); };
}

QLayout* TfPrintTelvanto::CreateReportList() {
  auto* left = new QVBoxLayout;
  auto* label = new QLabel(QStringLiteral("&Reportauswahl"), this);
  left->addWidget(label);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("RepAuswahl"));
  list_->setColumnCount(1);
  list_->setHeaderHidden(true);
  list_->setRootIsDecorated(false);
  list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  list_->viewport()->setCursor(Qt::PointingHandCursor);
  // The selection stays visible when the list has no focus.
  QPalette p = list_->palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
  list_->setPalette(p);
  label->setBuddy(list_);
  left->addWidget(list_, 1);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { GuardedCall([this] { PreviewClick(); }); });
  return left;
}

QLayout* TfPrintTelvanto::CreateButtons() {
  auto* buttons = new QVBoxLayout;
  // Picture and text: the Alt keys stay on the captions.
  const auto button = [&](const char* name, const QString& text, const QStringList& icons, void (TfPrintTelvanto::*click)()) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(gui::ThemeIcon(icons, QString(text).remove('&').left(2)));
    b->setAutoDefault(false);
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, click] { GuardedCall([this, click] { (this->*click)(); }); });
    return b;
  };
  operations_ = {
      button("btnPrint", QStringLiteral("&Drucken"), {"document-print"}, &TfPrintTelvanto::PrintClick),
      button("btnPreview", QStringLiteral("&Vorschau"), {"document-print-preview", "document-preview"},
             &TfPrintTelvanto::PreviewClick),
      button("btnEdit", QStringLiteral("&Bearbeiten"), {"document-edit"}, &TfPrintTelvanto::EditClick),
      button("btnSetup", QStringLiteral("&Setup"), {"document-page-setup", "document-properties"},
             &TfPrintTelvanto::SetupClick),
  };
  buttons->addStretch();
  button("BitBtn1", QStringLiteral("&Fertig"), {"dialog-ok", "window-close"}, &TfPrintTelvanto::DoneClick);
  return buttons;
}

QLayout* TfPrintTelvanto::CreateStatusLine() {
  // A print running or stopped, or where the last one went; paths wrap
  // after their separators. The stop button shows while a print runs.
  // The line takes the width left beside the button, whatever its text.
  auto* bottom = new QHBoxLayout;
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("StatusLine"));
  status_->setWordWrap(true);
  status_->setSizePolicy(QSizePolicy::Ignored, status_->sizePolicy().verticalPolicy());
  status_->installEventFilter(this);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->setFrameShape(QFrame::StyledPanel);
  status_->setFrameShadow(QFrame::Sunken);
  status_->hide();
  bottom->addWidget(status_, 1);
  // A short caption leaves the line beside it room for a report's name.
  stop_ = new QPushButton(QStringLiteral("&Abbrechen"), this);
  stop_->setObjectName(QStringLiteral("btnStop"));
  stop_->setToolTip(QStringLiteral("Druck abbrechen"));
  stop_->setIcon(gui::ThemeIcon({"process-stop", "dialog-cancel"}, QStringLiteral("Ab")));
  stop_->setAutoDefault(false);
  stop_->hide();
  bottom->addWidget(stop_, 0, Qt::AlignTop);
  connect(stop_, &QPushButton::clicked, this, [this] { GuardedCall([this] { CancelPrint(); }); });
  return bottom;
}

TfPrintTelvanto::~TfPrintTelvanto() {
  GuardedCall([this] {
    import_->Close();
    database_->SetConnected(false);
  });
  component::UnregisterGlobalComponent(root_.get());
}

void TfPrintTelvanto::ShowStep() {
  database_->SetConnected(false);
  reportWord_.clear();
  // The list's bare file names are found in the data folder.
  if (::chdir(dataFolder_.c_str()) != 0) {
    const std::string reason = platform::SystemErrorReason(errno);
    throw EInOutError("Der Datenordner " + text::Utf8ToCp1252(dataFolder_) + " kann nicht ge\xF6" "ffnet werden: " +
                      reason + " Bitte pr\xFC" "fen Sie, ob der Ordner besteht und lesbar ist.");
  }
  designer_->DefaultOpenDir = dataFolder_;
  designer_->DefaultSaveDir = dataFolder_;
  SetReportExtension("Tl");
  rebuildPending_ = true;
  importer_->Rebuild(dataFolder_);
  rebuildPending_ = false;
}

void TfPrintTelvanto::CloseStep() { database_->SetConnected(false); }

void TfPrintTelvanto::SetReportExtension(const std::string& word) {
  reportWord_ = word.substr(0, 2);
  designer_->SetDefaultFileExtension(".2" + reportWord_);
  designer_->DefaultFileFilter = "Report|*" + designer_->DefaultFileExtension();
  ListReports();
}

void TfPrintTelvanto::ListReports() {
  list_->clear();
  auto* first = new QTreeWidgetItem(list_, {QString::fromLatin1(kNewItem)});
  first->setIcon(0, ListIcon(true));
  list_->setCurrentItem(first);
  const std::string folder = platform::IncludeTrailingPathDelimiter(designer_->DefaultOpenDir);
  for (const std::string& name : platform::FindFiles(folder, "*" + designer_->DefaultFileExtension())) {
    auto* item = new QTreeWidgetItem(list_, {text::Utf8ToQString(name)});
    item->setData(0, kFileNameRole, FileNameBytes(name));
    item->setIcon(0, ListIcon(false));
    list_->setCurrentItem(item);
  }
}

void TfPrintTelvanto::ImportTextTable(const std::string& path) { importer_->ImportTextTable(path); }

std::string TfPrintTelvanto::SelectedReport() const {
  QTreeWidgetItem* item = list_->currentItem();
  if (!item || list_->indexOfTopLevelItem(item) <= 0) return {};
  return item->data(0, kFileNameRole).toByteArray().toStdString();
}

bool TfPrintTelvanto::RunOperation(const std::function<void()>& operation) {
  // The designer and the preview keep their own record of what they print;
  // the window hears of it too, as its latest news.
  printing::TPrintOutput printed;
  printed.SetSeesInnerScopes(true);
  if (!session_.RunOperation(operation)) return false;
  if (const std::vector<std::string> files = printed.Files(); !files.empty())
    SetStatusText(BRPrintedFilesText(files));
  return true;
}

void TfPrintTelvanto::EditClick() {
  const std::string name = SelectedReport();
  const bool newChosen = list_->currentItem() && list_->indexOfTopLevelItem(list_->currentItem()) == 0;
  // An error the designer showed (a damaged report, a failed save) keeps
  // the user's choice in the list.
  bool failed = false;
  const bool ran = RunOperation([&] {
    ScopedShowMessageHook watch([&failed, outer = ShowMessageHook](const TMessageText& text, TMsgDlgType type,
                                                                   TMsgDlgButtons buttons, int help) {
      if (type == TMsgDlgType::mtError) failed = true;
      return ShowMessageThrough(outer, text, type, buttons, help);
    });
    const bool ok = name.empty() ? designer_->DesignNewReport({}, true) : designer_->DesignReportFile(name);
    if (!ok) failed = true;
  });
  if (!ran) return;
  // A report saved in the designer is listed.
  ListReports();
  if (!failed) return;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    if (i == 0 ? newChosen : !name.empty() && item->data(0, kFileNameRole).toByteArray() == FileNameBytes(name)) {
      list_->setCurrentItem(item);
      return;
    }
  }
}

void TfPrintTelvanto::PrintClick() {
  const std::string name = SelectedReport();
  if (name.empty()) return EditClick();
  std::vector<std::string> files;
  // The print form's report is the designer dialog's current one while the
  // print runs; a stop ends its run at its next record or script step.
  const TBRPrintEnd end = session_.Run(
      [&] {
        ShowPrinting(name);
        files = BRPrintNamed(name, [&] { designer_->PrintReportFile(name); });
      },
      [this] {
        if (TDesignBandReport* report = designer_->Report()) report->CancelRun();
      },
      [this] { ShowPrintingOver(); });
  if (end == TBRPrintEnd::Busy) return;
  // A stopped print wrote nothing: the line says that it was stopped.
  if (files.empty() && end == TBRPrintEnd::Stopped)
    SetStatusLine(QStringLiteral("Der Druck des Reports "), text::Utf8ToQString(name),
                  QStringLiteral(" wurde abgebrochen."));
  else
    SetStatusText(BRPrintedFilesText(files));
}

void TfPrintTelvanto::ShowPrinting(const std::string& reportName) {
  for (QPushButton* b : operations_) b->setEnabled(false);
  stop_->show();
  SetStatusLine(QStringLiteral("Der Report "), text::Utf8ToQString(reportName), QStringLiteral(" wird gedruckt \u2026"));
}

void TfPrintTelvanto::ShowPrintingOver() {
  stop_->hide();
  for (QPushButton* b : operations_) b->setEnabled(true);
  SetStatusText({});
}

void TfPrintTelvanto::CancelPrint() { session_.Cancel(); }

void TfPrintTelvanto::SetStatusText(const QString& text) {
  statusPrefix_.clear();
  statusName_.clear();
  statusSuffix_.clear();
  status_->setWordWrap(true);
  status_->setToolTip({});
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

QString TfPrintTelvanto::StatusText() const {
  return statusName_.isEmpty() ? status_->text() : statusPrefix_ + statusName_ + statusSuffix_;
}

void TfPrintTelvanto::SetStatusLine(const QString& prefix, const QString& name, const QString& suffix) {
  statusPrefix_ = prefix;
  statusName_ = name;
  statusSuffix_ = suffix;
  status_->setWordWrap(false);
  status_->show();
  FitStatusLine();
}

void TfPrintTelvanto::FitStatusLine() {
  if (statusName_.isEmpty()) return;
  const QFontMetrics fm(status_->font());
  // What the label leaves for its text: its frame, margins and indent.
  const int indent = status_->indent() >= 0 ? status_->indent()
                     : status_->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2
                                                 : 0;
  const int room = status_->contentsRect().width() - 2 * status_->margin() - indent;
  const QString whole = statusPrefix_ + statusName_ + statusSuffix_;
  QString shown = whole;
  if (fm.horizontalAdvance(whole) > room) {
    const int nameRoom = room - fm.horizontalAdvance(statusPrefix_) - fm.horizontalAdvance(statusSuffix_);
    const QString name = fm.elidedText(statusName_, Qt::ElideMiddle, nameRoom);
    // A window too narrow even for the words around the name: they are
    // shortened too, at the end.
    shown = name.isEmpty() ? fm.elidedText(whole, Qt::ElideRight, room) : statusPrefix_ + name + statusSuffix_;
  }
  status_->setText(shown);
  status_->setToolTip(shown == whole ? QString() : whole);
}

bool TfPrintTelvanto::eventFilter(QObject* watched, QEvent* event) {
  if (watched == status_ && event->type() == QEvent::Resize) FitStatusLine();
  return QDialog::eventFilter(watched, event);
}

void TfPrintTelvanto::PreviewClick() {
  const std::string name = SelectedReport();
  if (name.empty()) return EditClick();
  RunOperation([&] { designer_->PreviewReportFile(name); });
}

void TfPrintTelvanto::SetupClick() {
  RunOperation([&] { designer_->RunPrinterSetup(); });
}

void TfPrintTelvanto::DoneClick() { done(QDialog::Accepted); }

void TfPrintTelvanto::hideEvent(QHideEvent* event) {
  // Minimised by the window system: still open, nothing ends.
  if (event->spontaneous()) return QDialog::hideEvent(event);
  // "Fertig", Escape or closing during a print end the print too: hidden,
  // nobody could see or stop it any more. A running operation still reads
  // the database until it has wound up; it is let go then (unless the
  // window is back meanwhile).
  CancelPrint();
  session_.AfterOperation([this] {
    if (!isVisible()) GuardedCall([this] { CloseStep(); });
  });
  QDialog::hideEvent(event);
}

void TfPrintTelvanto::closeEvent(QCloseEvent* event) {
  hide();
  event->accept();
}
