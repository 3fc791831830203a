#pragma once
// TfPrintTelvanto: the report window. Each time it is shown it rebuilds the
// private report database from the text tables of the data folder, lists
// the report files there and hands the chosen one to the designer's host
// dialog to design, preview or print. A print runs inside the window: the
// status line says so and a button beside it stops it, as does hiding the
// window. The status line then names the PDF files written (by the print,
// or by the designer or preview opened from here). Its operations run one
// at a time through its print session, which also holds the letting go of
// the database on a hide until the running one has wound up.

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component/control.h"
#include "report/ui/br_print_session.h"

class QLabel;
class QLayout;
class QPushButton;
class QTreeWidget;
class TBRDesignGDFTableInterface;
class TBRExprHandler;
class TGDataBase;
class TGTransaction;
class TReportDesignerDialog;
class TReportImport;
class TtxtDataset;

class TfPrintTelvanto : public QDialog {
  Q_OBJECT
public:
  // dataFolder: absolute, with a trailing "/".
  explicit TfPrintTelvanto(const std::string& dataFolder, QWidget* parent = nullptr);
  ~TfPrintTelvanto() override;

  const std::string& DataFolder() const { return dataFolder_; }

  // The show step: enters the data folder, lists the reports and rebuilds
  // the report database. Runs while the window is hidden; raises on
  // failure (the window is not shown by it).
  void ShowStep();
  // The close step: lets go of the report database (runs on every hide).
  void CloseStep();
  // A show step failed: the next Execute rebuilds even while visible.
  bool RebuildPending() const { return rebuildPending_; }
  // A designer, preview, printer setup or print of this window runs (its
  // preview's worker reads the database): no rebuild now.
  bool Busy() const { return session_.Busy(); }

  // Keeps the first two characters of word as the report word; the report
  // files are those with the extension ".2" + word.
  void SetReportExtension(const std::string& word);
  const std::string& ReportWord() const { return reportWord_; }
  // "-NEU-" and then every report file of the data folder (the last one
  // selected).
  void ListReports();
  void ImportTextTable(const std::string& path);

  // The buttons, as the user presses them.
  void PrintClick();
  void PreviewClick();
  void EditClick();
  void SetupClick();
  void DoneClick();
  // "Abbrechen" beside the status line: cancels the running print (nothing without one).
  void CancelPrint();

  // A print of this window runs (the window stays usable meanwhile).
  bool Printing() const { return session_.Running(); }

  // The status line under the list: a print running or stopped, else where
  // the last print to the PDF printer went (hidden while empty). The text
  // in full; the label may show a report's long name shortened.
  QString StatusText() const;
  void SetStatusText(const QString& text);

  QTreeWidget* RepAuswahl() const { return list_; }
  TComponent* Root() const { return root_.get(); }
  TReportDesignerDialog& ReportDesigner() const { return *designer_; }
  TGDataBase& DBReport() const { return *database_; }
  TGTransaction& TAReport() const { return *transaction_; }
  TtxtDataset& Import() const { return *import_; }
  TReportImport& Importer() const { return *importer_; }

protected:
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  // The constructor's steps: the window itself, the components the
  // designer reaches by name, the designer dialog's settings, the report
  // database's rebuild and what a report hears of it, then the widgets
  // (each step's layout, its signals connected).
  void SetUpWindow();
  void CreateComponents();
  void SetUpReportDesigner();
  void ConnectDesignerToImport();
  QLayout* CreateReportList();
  QLayout* CreateButtons();
  QLayout* CreateStatusLine();

  // The selected report's file name as the folder listing gave it (the
  // item keeps those bytes; its text only shows them); empty for "-NEU-"
  // or no selection.
  std::string SelectedReport() const;
  // Runs one of the host dialog's modal operations (the designer, a
  // preview, the printer setup) as the session's; what it printed to PDF
  // becomes the status line. False when another operation runs.
  bool RunOperation(const std::function<void()>& operation);
  // The window while a print runs: the status line says which report, the
  // stop button shows, the other operations wait.
  void ShowPrinting(const std::string& reportName);
  void ShowPrintingOver();
  // One line about a report beside the stop button: prefix, the report's
  // name, suffix; a name too long for the line is shortened in its middle,
  // the whole text stays the label's tool tip.
  void SetStatusLine(const QString& prefix, const QString& name, const QString& suffix);
  void FitStatusLine();
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::string dataFolder_;
  std::string reportWord_;
  bool rebuildPending_ = false;
  // The window's operations, one at a time: a print is stopped by the user
  // or by the window going; the database is let go once none runs.
  TBRPrintSession session_{*this};
  // The status line's parts while it is one line about a report (empty
  // name: the text wraps as it is).
  QString statusPrefix_, statusName_, statusSuffix_;
  component::Owned<TForm> root_;
  TReportDesignerDialog* designer_ = nullptr;
  TBRExprHandler* exprHandler_ = nullptr;
  TtxtDataset* import_ = nullptr;
  TGDataBase* database_ = nullptr;
  TGTransaction* transaction_ = nullptr;
  TBRDesignGDFTableInterface* tableInterface_ = nullptr;
  std::unique_ptr<TReportImport> importer_;
  QTreeWidget* list_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* stop_ = nullptr;
  std::vector<QPushButton*> operations_;  // Drucken, Vorschau, Bearbeiten, Setup
};
