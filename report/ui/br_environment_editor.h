#pragma once
// The editor of named expressions (a report's local environment or the
// global one): a grid of names and expressions, a panel for new entries.

#include <QDialog>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class TBREvEnvironment;

class TBREnvironmentEditor : public QDialog {
  Q_OBJECT
public:
  TBREnvironmentEditor(TBREvEnvironment* localEnvironment, bool allowGlobal, QWidget* parent = nullptr);

  TBREvEnvironment* LocalEnvironment = nullptr;
  bool CloseFlag = false;
  int NewEntryResult = 0;

  // The environment shown: the local one while "&Local defines" is selected.
  TBREvEnvironment& Environment() const;
  void FillGrid();
  void AddCommand();
  void EditCommand();
  QTableWidget* Grid() const { return grid_; }
  QRadioButton* LocalButton() const { return local_; }
  QRadioButton* GlobalButton() const { return global_; }
  QGroupBox* NewEntryPanel() const { return newEntry_; }
  QLineEdit* NameEdit() const { return nameEdit_; }
  QLineEdit* ExpressionEdit() const { return exprEdit_; }
  QPushButton* Button(const char* name) const;
  // A cell typed into: col 0 renames the row's entry, col 1 replaces its expression.
  void CellEdited(int row, int column, const std::string& text);

Q_SIGNALS:
  void CloseRequested();

protected:
  void closeEvent(QCloseEvent* e) override;

private:
  void Wake();
  QRadioButton* local_;
  QRadioButton* global_;
  QTableWidget* grid_;
  QGroupBox* newEntry_;
  QLineEdit* nameEdit_;
  QLineEdit* exprEdit_;
  bool filling_ = false;
  class QEventLoop* loop_ = nullptr;
};

// Edits the environment (local; null: only the global one) until the editor closes.
void ShowEnvironmentEditor(TBREvEnvironment* environment, bool allowGlobal, QWidget* parentForm);
