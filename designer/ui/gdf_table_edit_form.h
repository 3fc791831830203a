#pragma once
// The table dialog of the object database's provider: database (name or
// file), table, item class, index, master table with linked fields,
// filter, table query and sort order of one report table. Leaving a field
// (focus out or Enter) refreshes the lists that depend on it; each reaction
// is a public slot. The dialog probes tables through a temporary table of
// its own ("_BRDesign_Temp_Table_") while database or table differ from the
// edited table's.

#include <QDialog>
#include <string>
#include <vector>

#include "designer/data/gdf_table_interface.h"
#include "platform/component/component.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TGTable;

class TGDFTableEditForm : public QDialog {
  Q_OBJECT
public:
  // Fills the dialog from the request's table (which PrepareGdfTable has
  // made ready).
  explicit TGDFTableEditForm(const TGdfTableEditRequest& request, QWidget* parent = nullptr);
  ~TGDFTableEditForm() override;

  // What OK applies.
  TGdfTableEditValues Values() const;
  // The table the index and class lists come from: the edited table, or the
  // dialog's temporary one.
  TGTable* ProbeTable() const { return probe_; }
  // The root that owns the temporary table.
  TComponent* ProbeRoot() const { return root_.get(); }

public Q_SLOTS:
  // Leaving the database field: the table list is listed anew.
  void DatabaseLeft();
  // Leaving the table or the class field: probe, index and class lists.
  void TableLeft();
  // "..." of the database field: a database file.
  void SearchTableClicked();
  // "..." of the linked fields: the pairing dialog.
  void LinkedFieldsClicked();

private:
  void BuildControls();
  void FillIndexList();
  void FreeTemporaryProbe();

  TGdfTableEditRequest request_;
  TGTable* table_;
  TBRDesignGDFTableInterface* provider_;
  component::Owned<TComponent> root_;
  TGTable* probe_ = nullptr;

  QLineEdit* nameEdit_ = nullptr;
  QComboBox* indexCombo_ = nullptr;
  QComboBox* databaseCombo_ = nullptr;
  QPushButton* searchTable_ = nullptr;
  QComboBox* tableCombo_ = nullptr;
  QComboBox* classCombo_ = nullptr;
  QComboBox* masterCombo_ = nullptr;
  QLineEdit* linkEdit_ = nullptr;
  QPushButton* linkedFields_ = nullptr;
  QLineEdit* filterEdit_ = nullptr;
  QLineEdit* queryEdit_ = nullptr;
  QLineEdit* orderByEdit_ = nullptr;
  QCheckBox* sortUseLocale_ = nullptr;
};

// The dialog behind EditGdfTable: prepares the table, shows the dialog and
// applies its values on OK.
bool RunGdfTableEditForm(const TGdfTableEditRequest& request);
