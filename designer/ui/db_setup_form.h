#pragma once
// "Tabellen": the data sets of a report. The main data set, the list of
// data sets with their descriptions, new data sets through the registered
// providers, their properties, their fields, deleting and a look at their
// data. EditReportDatasets is the designer's command behind it.

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QMenu;
class QPushButton;
class TBRepDesigner;
class TDataSet;
class TDataSource;
class TDesignBandReport;
class TbrdListbox;

class TDBSetupForm : public QDialog {
  Q_OBJECT
public:
  TDBSetupForm(TBRepDesigner* designer, TDesignBandReport* report, QWidget* parent = nullptr);

  // Hides the buttons that change data sets (a host that does not allow it).
  void HideEditButtons();
  QComboBox* MainCombo() const { return main_; }
  TbrdListbox* List() const { return list_; }
  QMenu* NewMenu() const { return newMenu_; }
  const std::vector<TDataSource*>& DataSources() const { return sources_; }
  // The data set the main combo box names (none for its first entry).
  TDataSet* ChosenMainDataSet() const;

public Q_SLOTS:
  void ListChanged();
  void NewDataset(int provider);
  void PropertiesClicked();
  void DeleteClicked();
  void FieldsClicked();
  void ShowDataClicked();
  void MainChanged();

protected:
  void done(int result) override;

private:
  TDataSource* Current() const;
  bool IsOwnDataSet(const TDataSet* dataSet) const;
  void AddSource(TDataSource* source);

  TBRepDesigner* designer_;
  TDesignBandReport* report_;
  std::vector<TDataSource*> sources_;
  QComboBox* main_;
  TbrdListbox* list_;
  QPushButton *properties_, *fields_, *delete_, *new_, *showData_, *ok_;
  QMenu* newMenu_;
  bool filling_ = false;
};

// The data set's rows in a read-only grid, two thirds of the screen, centred;
// the data set is back on its record afterwards.
void ShowDatasetData(TDataSource* source, QWidget* parent);

// The designer's command for the report's tables.
void EditReportDatasets(TBRepDesigner& designer, TDesignBandReport* report);
