#pragma once
// The report wizard: a modal dialog of ten pages that asks for the kind of
// report, its data set, fields, bands, sheet and label geometry, fonts and
// rule lines, and lays the report out through the report creator. Page
// navigation is a pure function of the choices; the dialog only shows it.

#include <QDialog>
#include <QPoint>
#include <memory>
#include <string>
#include <vector>

#include "designer/elements/label_formats.h"
#include "platform/component/graphics.h"
#include "platform/component/strings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QWidget;
class TBandRep;
class TBandreportCreator;
class TbrdListbox;
class TBRepDesigner;
class TComponent;
class TDataSet;
class TDataSource;

// The wizard's report kinds, in the order of page 0's radio buttons.
enum class TExpertReportKind { Empty, List, Tabular, Forms, SingleForm, Labels };

// The page indexes.
enum TExpertPage : int {
  epReportType = 0, epDatasetSelection, epDatafields, epBands, epLabelSelect, epPaperSize, epLabelFormat,
  epSpecialOptions, epFontsAndLines, epFinish
};
inline constexpr int kExpertPageCount = 10;

// Whether page is left out for these choices.
bool ExpertPageSkipped(int page, TExpertReportKind kind, bool noneChosen);
// The page after page going forward (direction 1) or back (-1); from page 0
// with a preset data set forward goes one page further, and back onto page
// 1 with it returns to page 0. Page 0 forward with an empty report is not a
// move (the wizard ends there).
int NextExpertPage(int page, int direction, TExpertReportKind kind, bool noneChosen, bool presetDataset);

// Data sources made on the data-set page carry this tag.
inline constexpr int kWizardDatasourceTag = 13773;

class TBRExpertBaseForm : public QDialog {
public:
  explicit TBRExpertBaseForm(QWidget* parent = nullptr);
  ~TBRExpertBaseForm() override;

  // Remembers both; fills the pages from the report (units, sheet, data
  // sources, fonts).
  void SetupForReport(TBandRep* report, TBandreportCreator* creator);
  TBandRep* Report() const { return report_; }
  TBandreportCreator* Creator() const { return creator_; }
  // Owns the data sets and data sources made on the data-set page.
  TComponent* NewDatasetOwner = nullptr;
  TStringList DatasetDisplayLabels;
  bool AllowNewDatasets = true;
  bool DatasetPreset() const { return datasetPreset_; }
  // Selects the data source in the list and skips the data-set page.
  void PresetDataSource(TDataSource* source);
  TDataSource* CurrentDataSource() const { return current_; }

  // Virtual operations.
  virtual void BuildReport();
  virtual void ReadLabelFormatFiles() {}
  virtual void ReadLabelFormats() {}
  virtual void GatherDataSources(std::vector<TDataSource*>& list);
  // Item index of the data-set menu (0-based: the interface's position).
  virtual void NewDataset(int item);

  int PageIndex() const;
  TExpertReportKind ReportKind() const;
  void SetReportKind(TExpertReportKind kind);
  // "Weiter >>", "<< Zurück", "Beenden", "Abbrechen".
  void Next();
  void Back();
  // The chosen field labels, in order.
  std::vector<std::string> ChosenFields() const;
  // Both list boxes from the current data source, keeping chosen fields
  // that still exist.
  void RefillFieldLists();
  const TFont& HeadFont() const { return headFont_; }
  const TFont& DataFont() const { return dataFont_; }
  // Entries of source dropped on target at pos (a point of its viewport):
  // inserted there, or at the end below the last entry; within the chosen
  // fields they move there.
  void DropFields(TbrdListbox* target, TbrdListbox* source, QPoint pos);
  // Steps the measure edit of an up-down button named edit + "UpDown".
  void UpDownClicked(QWidget* upDown, bool up);
  // "Keine" is the chosen data source.
  bool NoneChosen() const;
  // The sheet and label values of pages 5 and 6, and back.
  TLabelPageValues PageValues() const;
  void SetPageValues(const TLabelPageValues& values);

  QStackedWidget* Pages() const { return pages_; }
  TbrdListbox* LabelFormatList() const { return labelFormats_; }
  TbrdListbox* AvailableFields() const { return available_; }
  TbrdListbox* ReportFields() const { return chosen_; }
  QListWidget* DatasourceList() const { return sources_; }
  QMenu* DatasetMenu() const { return datasetMenu_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A measure edit read leniently.
  double Number(const char* edit) const;
  // A count edit read the same way as a whole number; past the int range it
  // stays there, for the creator to refuse.
  int Count(const char* edit) const;
  QLineEdit* Edit(const char* name) const;
  // The paper the combo box names; A4 when it names none.
  TBRPaperSize ChosenPaperSize() const;
  void RedrawLabelPreview(QLabel* picture);
  // A format of the list was chosen.
  virtual void ApplyLabelFormat() {}
  QComboBox* labelFiles_ = nullptr;

private:
  void BuildPages();
  QWidget* NewPage(const char* name);
  void BuildReportTypePage();
  void BuildDatasetPage();
  void BuildFieldsPage();
  void BuildBandsPage();
  void BuildLabelSelectPage();
  void BuildPaperSizePage();
  void BuildLabelFormatPage();
  void BuildSpecialOptionsPage();
  void BuildFontsPage();
  void BuildFinishPage();
  QLineEdit* MeasureEdit(QWidget* page, const char* name, const char* caption, int x, int y, bool upDown = true);
  void GoTo(int page);
  // The number edits of page hold what their up-downs allow; otherwise the
  // first that does not is named in a message and gets the focus.
  bool PageInputAccepted(int page);
  void UpdateButtons();
  void DatasourceChosen();
  void EditDataset();
  void DeleteDataset();
  void AddDataSourceItem(const std::string& text, TDataSource* source);
  void ChooseFont(bool heading);
  // The sample takes the font; withName: it shows the font's name too.
  void ShowFontSample(bool heading, bool withName = false);
  void UpdateLinesPicture();
  void UpdateBandsPicture();
  void PaperSizeChanged();
  void ShowKindPicture();
  std::string DatasourceCaption(TDataSource* source) const;

  TBandRep* report_ = nullptr;
  TBandreportCreator* creator_ = nullptr;
  TDataSource* current_ = nullptr;
  bool datasetPreset_ = false;
  TFont headFont_, dataFont_;
  QStackedWidget* pages_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* finish_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::vector<QRadioButton*> kinds_;
  QLabel* kindPicture_ = nullptr;
  QListWidget* sources_ = nullptr;
  QPushButton* newDataset_ = nullptr;
  QPushButton* editDataset_ = nullptr;
  QPushButton* deleteDataset_ = nullptr;
  QMenu* datasetMenu_ = nullptr;
  TbrdListbox* labelFormats_ = nullptr;
  TbrdListbox* available_ = nullptr;
  TbrdListbox* chosen_ = nullptr;
  QComboBox* paperSize_ = nullptr;
  QWidget* customPaper_ = nullptr;
  QLabel* labelSelectPreview_ = nullptr;
  QLabel* labelFormatPreview_ = nullptr;
  QLabel* bandsStrips_[4] = {};
  QLabel* linesPicture_ = nullptr;
  std::vector<QLabel*> unitLabels_;
};

// The designer's wizard: data sources of the report's loader and the
// label-format files of the designer's folder.
class TBRDesignReportExpert : public TBRExpertBaseForm {
public:
  explicit TBRDesignReportExpert(TBRepDesigner* designer, QWidget* parent = nullptr);
  TBRepDesigner* Designer() const { return designer_; }
  std::string LabelFormatFolder;

  void ReadLabelFormatFiles() override;
  void ReadLabelFormats() override;
  void GatherDataSources(std::vector<TDataSource*>& list) override;

protected:
  void ApplyLabelFormat() override;

private:
  TBRepDesigner* designer_;
  std::vector<TLabelFormatFile> files_;
  TLabelFormatList formats_;
};

// Data sets may be made and edited: the engine has no host dialog, or its
// host is a designer dialog whose user settings allow editing data sets.
bool NewDatasetsAllowed(const TBRepDesigner& designer);
// The designer's new-report command; true when the wizard ended with OK.
bool NewReportWithWizard(TBRepDesigner& designer);
