#pragma once
// Routines of the designer's data-set dialogs on their Qt widgets.

#include <string>
#include <vector>

class QComboBox;
class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;
class TDataSource;

// Disables every control of the dialog but its panels (plain containers and
// button boxes) and its Cancel buttons (a button box's reject button, or a
// button whose "modalResult" property is 2).
void DisableFormControls(QWidget* dialog);

// Items: firstCaption (selected), then the data-set name of each listed data
// source but exclude; the item of selected becomes the selected one. Each
// item holds its data source (item data, as quintptr; none for the first).
void FillDatasetCombo(QComboBox* combo, const std::vector<TDataSource*>& dataSources, const std::string& firstCaption,
                      const TDataSource* selected, const TDataSource* exclude);
// The data source of the combo's current item (null for the first).
TDataSource* SelectedDataSource(const QComboBox* combo);

// The dialog's "OK" (default, modal result 1, accepts) and "Abbrechen" (modal
// result 2, rejects) buttons, named OKButton and CancelButton, right-aligned in
// a row the caller adds to its layout.
struct TOkCancelButtons {
  QPushButton* ok;
  QPushButton* cancel;
  QHBoxLayout* row;
};
TOkCancelButtons MakeOkCancelButtons(QDialog* dialog);
