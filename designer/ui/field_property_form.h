#pragma once
// The field dialog of one data set: the fields reports may show, in the
// data set's order; hiding, adding back, reordering (arrows and drag),
// display properties, new calculated and lookup fields. OK gives the
// fields the list's order.

#include <QDialog>
#include <string>
#include <vector>

class QPushButton;
class TBRepDesigner;
class Exception;
class TDataSet;
class TField;
class TbrdListbox;

class TFieldPropertyForm : public QDialog {
  Q_OBJECT
public:
  // otherSets: the other data sets of the data-set list (lookup targets).
  TFieldPropertyForm(TBRepDesigner* designer, TDataSet* dataSet, std::vector<TDataSet*> otherSets,
                     QWidget* parent = nullptr);
  // Disables the buttons that change fields.
  void SetFieldsReadOnly();
  TbrdListbox* List() const { return list_; }
  TField* FieldAt(int index) const;

public Q_SLOTS:
  void AddClicked();
  void DeleteClicked();
  void UpClicked();
  void DownClicked();
  void ChangeClicked();
  void NewCalcFieldClicked();
  void NewLookupFieldClicked();
  void OkClicked();
  void RelinkListedFields();
  void UpdateButtons();

private:
  void PrepareFields();
  void FillList();
  std::string Message(const char* key, const std::string& arg = {}) const;

  TBRepDesigner* designer_;
  TDataSet* dataSet_;
  std::vector<TDataSet*> otherSets_;
  TbrdListbox* list_;
  QPushButton *up_, *down_, *ok_, *delete_, *add_, *change_, *newLookup_, *newCalc_;
  bool readOnly_ = false;
};

// Runs the field dialog for the data set of the data-set list.
void RunFieldPropertyForm(TBRepDesigner* designer, TDataSet* dataSet, std::vector<TDataSet*> otherSets,
                          bool readOnly, QWidget* parent);

// Says that a data set the field dialog works on did not open: its list
// then shows only the fields it already has.
void ReportDataSetNotOpened(const TDataSet& dataSet, const Exception& e);
