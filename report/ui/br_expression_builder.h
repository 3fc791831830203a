#pragma once
// The expression builder: a dialog of five stacked pages (main, data field,
// function, parameters, variable). Sub-pages and embedded builders run
// nested event loops; closing a builder ends every loop nested in it.

#include <QDialog>
#include <QPlainTextEdit>
#include <string>
#include <vector>

#include "report/evaluator.h"

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QLineEdit;
class QEventLoop;
class TComponent;
class TDataSet;
class TField;
class TBREvEnvironment;
struct TBRLibraryEntry;

// A word-wrapping multi-line edit without horizontal scrolling.
class TWordWrapEdit : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TWordWrapEdit(QWidget* parent = nullptr);
};

class TBRExpressionBuilder : public QDialog {
  Q_OBJECT
public:
  TBRExpressionBuilder(TComponent* datasetForm, TBREvEnvironment* localEnvironment, QWidget* parent = nullptr);
  ~TBRExpressionBuilder() override;

  int ExprResult = 0, FuncResult = 0, FuncParamsResult = 0, DatafieldResult = 0, VariableResult = 0;
  bool Done = false;

  QStackedWidget* Pages() const { return pages_; }
  TWordWrapEdit* Edit() const { return edit_; }
  QLabel* Heading() const { return heading_; }
  QPushButton* Button(const char* name) const;
  QListWidget* List(const char* name) const;
  QScrollArea* ParamBox() const { return paramBox_; }
  std::vector<QLineEdit*> ParamEdits() const { return paramEdits_; }
  QLabel* ValueLabel() const { return valueLabel_; }
  QLabel* UsageLabel() const { return usageLabel_; }
  // The expression with line breaks as CR LF.
  std::string Expression() const;
  void SetExpression(const std::string& expr);
  void InsertText(const std::string& text);
  void FillLists();
  // Ends this builder and every loop and builder nested in it (results cancelled).
  void CancelAll();
  // Runs until a result code is set (or Done with endOnDone).
  void WaitFor(const int& result, bool endOnDone);

protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void changeEvent(QEvent* e) override;

  // What a builder of another application changes. The defaults are the
  // engine's own rules; none is called before the constructor has ended.
  // The data sets of the data-set list, by name.
  virtual std::vector<std::pair<std::string, TDataSet*>> BuilderDataSets();
  // A field of the list: its caption and the name inserted; false leaves it out.
  virtual bool ListField(TField* field, std::string& caption);
  // Whether an entry is listed under a category position.
  virtual bool ListFunction(const TBRLibraryEntry& entry, int category);
  // Whether the function list is sorted by name (else library order).
  virtual bool SortFunctions() const { return false; }
  // The call inserted for a function with its arguments.
  virtual std::string JoinArguments(const std::string& name, const std::vector<std::string>& arguments);
  // The text an operator button inserts, from its caption.
  virtual std::string OperatorText(const std::string& caption);
  // The builder that edits one argument, embedded in this one.
  virtual bool RunNestedBuilder(const std::string& heading, std::string& expr);
  // Refills the data-set and variable lists whenever the window becomes active.
  virtual bool RefillOnActivation() const { return false; }
  // The line under the variable list for the selected entry's expression.
  virtual std::string ValueText(const std::string& expression) { return "Value : " + expression; }
  // Shows the validation message.
  virtual void ShowValidation(const std::string& message);
  // Refills the function list for a category position.
  void ShowFunctions(int category);
  TBREvEnvironment* LocalEnvironment() const { return local_; }

private:
  QWidget* MakeMainPage();
  QWidget* MakeFieldPage();
  QWidget* MakeFunctionPage();
  QWidget* MakeParamPage();
  QWidget* MakeVariablePage();
  void RunSubPage(QWidget* page, int& result, bool endOnDone);
  void SetResult(int& result, int value);
  void DatabaseFieldCommand();
  void FunctionCommand();
  void VariableCommand();
  void ValidateCommand();
  void ShowFields();
  void ShowVariable();
  bool AskParameters(const std::string& name, const std::string& usage, const std::string& letters,
                     std::vector<std::string>& args);
  void Wake();

  TComponent* datasetForm_;
  TBREvEnvironment* local_;
  QStackedWidget* pages_;
  QWidget* mainPage_;
  QWidget* fieldPage_;
  QWidget* functionPage_;
  QWidget* paramPage_;
  QWidget* variablePage_;
  TWordWrapEdit* edit_;
  QLabel* heading_;
  QLabel* usageLabel_;
  QLabel* helpLabel_;
  QLabel* paramUsage_;
  QLabel* paramHelp_;
  QLabel* valueLabel_;
  QScrollArea* paramBox_;
  std::vector<QLineEdit*> paramEdits_;
  std::vector<std::pair<std::string, TDataSet*>> dataSets_;
  std::vector<QEventLoop*> loops_;
  bool cancelled_ = false;
  int shownCategory_ = -1;
};

// Runs the builder on expr: true when accepted (expr then without CR LF
// pairs), false with an empty expr otherwise. With parentPanel the builder
// is embedded in it without a border.
bool ExecuteExpressionBuilder(const std::string& heading, std::string& expr, TComponent* datasetForm,
                              TBREvEnvironment* localEnvironment, QWidget* parentPanel = nullptr);
// Runs a builder made for parentPanel (or without a parent) the same way;
// builders of other applications use it.
bool RunExpressionBuilder(TBRExpressionBuilder& builder, const std::string& heading, std::string& expr,
                          QWidget* parentPanel);
