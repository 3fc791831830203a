/*
 * Lets a user compose a report expression in a text edit and insert field names, function calls,
 * variables and operators through extra pages of one dialog. A command on the main page shows a
 * page and waits in a nested event loop until a button stores a result code: 0 is pending, 1
 * accepted, 2 cancelled. The command then reads the page's lists and inserts text at the cursor. A
 * function argument can open another builder as a child of this one. RunExpressionBuilder prepares
 * the codes and lists before waiting, and returns the text when the main code ends as 1.
 */
#include "report/ui/br_expression_builder.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/event_guard.h"
#include "platform/text.h"
#include "report/function_library.h"
#include "report/ui/br_builder_logic.h"
#include "report/ui/br_environment_editor.h"

namespace {
// The object name is the key for Button(), and keyPressEvent finds a page's cancel button by the
// end of that name. Auto-default is turned off because Qt gives it to push buttons in a dialog,
// where Enter could then press one of them instead of OK.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}
// List() finds the widget again by this name, so a renamed list must be renamed at its lookups
// too.
QListWidget* MakeList(QWidget* parent, const char* name) {
  auto* l = new QListWidget(parent);
  l->setObjectName(name);
  return l;
}
}  // namespace

TWordWrapEdit::TWordWrapEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName("WordWrapEdit");
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

TBRExpressionBuilder::TBRExpressionBuilder(TComponent* datasetForm, TBREvEnvironment* localEnvironment, QWidget* parent)
    : QDialog(parent), datasetForm_(datasetForm), local_(localEnvironment) {
  setObjectName("BRExpressionBuilder");
  setWindowTitle("Expression Builder");
  auto* layout = new QVBoxLayout(this);
  auto* banner = new QLabel("Expression Builder", this);
  banner->setObjectName("Banner");
  QFont f = banner->font();
  f.setBold(true);
  f.setPointSize(f.pointSize() + 4);
  banner->setFont(f);
  layout->addWidget(banner);
  pages_ = new QStackedWidget(this);
  pages_->setObjectName("Pages");
  layout->addWidget(pages_);
  mainPage_ = MakeMainPage();
  fieldPage_ = MakeFieldPage();
  functionPage_ = MakeFunctionPage();
  paramPage_ = MakeParamPage();
  variablePage_ = MakeVariablePage();
  // The main page must be added first: RunExpressionBuilder goes back to it by index 0.
  for (QWidget* p : {mainPage_, fieldPage_, functionPage_, paramPage_, variablePage_}) pages_->addWidget(p);
  pages_->setCurrentWidget(mainPage_);
  resize(420, 380);
}

TBRExpressionBuilder::~TBRExpressionBuilder() { CancelAll(); }

QPushButton* TBRExpressionBuilder::Button(const char* name) const { return findChild<QPushButton*>(name); }
QListWidget* TBRExpressionBuilder::List(const char* name) const { return findChild<QListWidget*>(name); }

QWidget* TBRExpressionBuilder::MakeMainPage() {
  auto* page = new QWidget(pages_);
  page->setObjectName("MainPage");
  heading_ = new QLabel("Enter expression:", page);
  heading_->setObjectName("HeadingLabel");
  heading_->setGeometry(20, 10, 341, 20);
  edit_ = new TWordWrapEdit(page);
  edit_->setGeometry(20, 36, 341, 91);
  auto* group = new QGroupBox("Insert at cursor position", page);
  group->setObjectName("InsertGroup");
  group->setGeometry(20, 135, 341, 120);
  auto* grid = new QGridLayout(group);
  auto* field = MakeButton(group, "DatabaseFieldButton", "&Database field");
  auto* func = MakeButton(group, "FunctionButton", "&Function");
  auto* var = MakeButton(group, "VariableButton", "&Variable");
  grid->addWidget(field, 0, 0, 1, 3);
  grid->addWidget(func, 0, 3, 1, 2);
  grid->addWidget(var, 0, 5, 1, 2);
  connect(field, &QPushButton::clicked, this, [this] { gui::GuardedCall([this] { DatabaseFieldCommand(); }); });
  connect(func, &QPushButton::clicked, this, [this] { gui::GuardedCall([this] { FunctionCommand(); }); });
  connect(var, &QPushButton::clicked, this, [this] { gui::GuardedCall([this] { VariableCommand(); }); });
  const char* ops[] = {"+", "-", "*", "/", "=", "<", ">", "<>", "<=", ">=", "Not", "And", "Or"};
  int i = 0;
  for (const char* op : ops) {
    auto* b = MakeButton(group, "", op);
    b->setObjectName(QString("Op") + op);
    // Seven operators fit in a row below the three command buttons: index 6 (">") lands in row 1,
    // column 6, and index 7 ("<>") starts row 2 at column 0.
    grid->addWidget(b, 1 + i / 7, i % 7);
    ++i;
    // The caption is read back from the button on the click, and OperatorText puts a space on both
    // sides, so "<=" is inserted as " <= ".
    connect(b, &QPushButton::clicked, this, [this, b] { InsertText(OperatorText(text::QStringToCp1252(b->text()))); });
  }
  auto* clear = MakeButton(page, "ClearButton", "&Clear");
  auto* validate = MakeButton(page, "ValidateButton", "Valida&te");
  auto* ok = MakeButton(page, "OKButton", "OK");
  ok->setDefault(true);
  auto* cancel = MakeButton(page, "CancelButton", "Cancel");
  clear->setGeometry(20, 265, 80, 26);
  validate->setGeometry(105, 265, 80, 26);
  ok->setGeometry(196, 265, 80, 26);
  cancel->setGeometry(281, 265, 80, 26);
  connect(clear, &QPushButton::clicked, this, [this] { edit_->clear(); });
  connect(validate, &QPushButton::clicked, this, [this] { gui::GuardedCall([this] { ValidateCommand(); }); });
  connect(ok, &QPushButton::clicked, this, [this] { SetResult(ExprResult, 1); });
  connect(cancel, &QPushButton::clicked, this, [this] { SetResult(ExprResult, 2); });
  return page;
}

QWidget* TBRExpressionBuilder::MakeFieldPage() {
  auto* page = new QWidget(pages_);
  page->setObjectName("FieldPage");
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox("Insert database field in expression", page);
  auto* g = new QGridLayout(group);
  g->addWidget(new QLabel("Select dataset", group), 0, 0);
  g->addWidget(new QLabel("Available fields", group), 0, 1);
  auto* sets = MakeList(group, "DataSetList");
  auto* fields = MakeList(group, "FieldList");
  g->addWidget(sets, 1, 0);
  g->addWidget(fields, 1, 1);
  layout->addWidget(group);
  auto* buttons = new QHBoxLayout;
  auto* ok = MakeButton(page, "FieldOKButton", "OK");
  auto* cancel = MakeButton(page, "FieldCancelButton", "Cancel");
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(sets, &QListWidget::currentRowChanged, this, [this](int) { ShowFields(); });
  connect(ok, &QPushButton::clicked, this, [this] { SetResult(DatafieldResult, 1); });
  connect(cancel, &QPushButton::clicked, this, [this] { SetResult(DatafieldResult, 2); });
  return page;
}

QWidget* TBRExpressionBuilder::MakeFunctionPage() {
  auto* page = new QWidget(pages_);
  page->setObjectName("FunctionPage");
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox("Select function", page);
  auto* g = new QGridLayout(group);
  g->addWidget(new QLabel("Category", group), 0, 0);
  g->addWidget(new QLabel("Available functions", group), 0, 1);
  auto* categories = MakeList(group, "CategoryList");
  // The row of a category in this list is the category number later given to ListFunction, so the
  // order of the names matters.
  for (const std::string& c : BRFunctionCategories()) categories->addItem(text::Cp1252ToQString(c));
  auto* functions = MakeList(group, "FunctionList");
  g->addWidget(categories, 1, 0);
  g->addWidget(functions, 1, 1);
  usageLabel_ = new QLabel(group);
  usageLabel_->setObjectName("UsageLabel");
  QFont bold = usageLabel_->font();
  bold.setBold(true);
  usageLabel_->setFont(bold);
  helpLabel_ = new QLabel(group);
  helpLabel_->setObjectName("HelpLabel");
  helpLabel_->setWordWrap(true);
  g->addWidget(usageLabel_, 2, 0, 1, 2);
  g->addWidget(helpLabel_, 3, 0, 1, 2);
  layout->addWidget(group);
  auto* buttons = new QHBoxLayout;
  auto* cont = MakeButton(page, "ContinueButton", "Continue");
  auto* cancel = MakeButton(page, "FunctionCancelButton", "Cancel");
  buttons->addStretch();
  buttons->addWidget(cont);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // "All" is the category shown from the start; with it current, keyboard
  // focus entering the list does not pick a row and refill the functions.
  categories->setCurrentRow(0);
  // Row -1 (nothing current) counts as category 0. A category already shown is not filled again,
  // since that would drop the function the user has picked.
  connect(categories, &QListWidget::currentRowChanged, this, [this](int row) {
    if (std::max(0, row) != shownCategory_) ShowFunctions(std::max(0, row));
  });
  // The list may be filtered and sorted, so its row says nothing about the library position; that
  // index travels in the item's user data. With no current row both labels become empty.
  connect(functions, &QListWidget::currentRowChanged, this, [this, functions](int row) {
    const TBRLibraryEntry* e =
        row >= 0 ? ReportFunctionLibrary().GetEntry(functions->item(row)->data(Qt::UserRole).toInt()) : nullptr;
    const auto [usage, help] = e ? BRSplitDescription(e->Description) : std::pair<std::string, std::string>{};
    usageLabel_->setText(text::Cp1252ToQString(usage));
    helpLabel_->setText(text::Cp1252ToQString(help));
  });
  connect(cont, &QPushButton::clicked, this, [this] { SetResult(FuncResult, 1); });
  connect(cancel, &QPushButton::clicked, this, [this] { SetResult(FuncResult, 2); });
  ShowFunctions(0);
  return page;
}

QWidget* TBRExpressionBuilder::MakeParamPage() {
  auto* page = new QWidget(pages_);
  page->setObjectName("ParamPage");
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox("Enter parameters for function", page);
  auto* g = new QVBoxLayout(group);
  paramUsage_ = new QLabel(group);
  paramUsage_->setObjectName("ParamUsageLabel");
  paramHelp_ = new QLabel(group);
  paramHelp_->setObjectName("ParamHelpLabel");
  paramHelp_->setWordWrap(true);
  paramBox_ = new QScrollArea(group);
  paramBox_->setObjectName("ParamBox");
  // One step scrolls by one argument, as AskParameters places the arguments 40 pixels apart.
  paramBox_->verticalScrollBar()->setSingleStep(40);
  g->addWidget(paramUsage_);
  g->addWidget(paramHelp_);
  g->addWidget(paramBox_, 1);
  layout->addWidget(group);
  auto* buttons = new QHBoxLayout;
  auto* ok = MakeButton(page, "ParamOKButton", "OK");
  auto* cancel = MakeButton(page, "ParamCancelButton", "Cancel");
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { SetResult(FuncParamsResult, 1); });
  connect(cancel, &QPushButton::clicked, this, [this] { SetResult(FuncParamsResult, 2); });
  return page;
}

QWidget* TBRExpressionBuilder::MakeVariablePage() {
  auto* page = new QWidget(pages_);
  page->setObjectName("VariablePage");
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox("Select variable", page);
  auto* g = new QVBoxLayout(group);
  auto* list = MakeList(group, "VariableList");
  valueLabel_ = new QLabel("Value :", group);
  valueLabel_->setObjectName("ValueLabel");
  valueLabel_->setWordWrap(true);
  g->addWidget(list);
  g->addWidget(valueLabel_);
  layout->addWidget(group);
  auto* buttons = new QHBoxLayout;
  auto* modify = MakeButton(page, "ModifyButton", "&Modify variables");
  auto* ok = MakeButton(page, "VariableOKButton", "OK");
  auto* cancel = MakeButton(page, "VariableCancelButton", "Cancel");
  buttons->addWidget(modify);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(list, &QListWidget::currentRowChanged, this, [this](int) { ShowVariable(); });
  // The editor may add, rename or change entries, so the lists are filled again once it closes.
  // This also puts the selection back on the first row.
  connect(modify, &QPushButton::clicked, this, [this] {
    gui::GuardedCall([this] {
      ShowEnvironmentEditor(local_, true, this);
      FillLists();
    });
  });
  connect(ok, &QPushButton::clicked, this, [this] { SetResult(VariableResult, 1); });
  connect(cancel, &QPushButton::clicked, this, [this] { SetResult(VariableResult, 2); });
  return page;
}

// The edit's plain text separates lines with LF alone, so a CR is put before each one: "a", LF,
// "b" comes back as "a", CR, LF, "b".
std::string TBRExpressionBuilder::Expression() const {
  std::string out;
  for (char c : text::QStringToCp1252(edit_->toPlainText())) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Counterpart of Expression(): a CR goes only when an LF follows it, while a lone CR is kept.
// Everything is selected at the end, so the first text typed or inserted replaces the old
// expression unless the user moves the cursor.
void TBRExpressionBuilder::SetExpression(const std::string& expr) {
  std::string plain;
  for (std::size_t i = 0; i < expr.size(); ++i)
    if (!(expr[i] == '\r' && i + 1 < expr.size() && expr[i + 1] == '\n')) plain += expr[i];
  edit_->setPlainText(text::Cp1252ToQString(plain));
  edit_->selectAll();
}

void TBRExpressionBuilder::InsertText(const std::string& text) {
  // Replaces the selection; the caret ends behind the inserted text.
  edit_->textCursor().insertText(text::Cp1252ToQString(text));
  edit_->ensureCursorVisible();
}

std::vector<std::pair<std::string, TDataSet*>> TBRExpressionBuilder::BuilderDataSets() {
  return CollectDataSets(datasetForm_, true);
}

bool TBRExpressionBuilder::ListField(TField* field, std::string& caption) {
  caption = field->FieldName();
  return true;
}

bool TBRExpressionBuilder::ListFunction(const TBRLibraryEntry& entry, int category) {
  return BRFunctionInCategory(entry, category);
}

std::string TBRExpressionBuilder::JoinArguments(const std::string& name, const std::vector<std::string>& arguments) {
  return BRFunctionCall(name, arguments);
}

std::string TBRExpressionBuilder::OperatorText(const std::string& caption) { return " " + caption + " "; }

// Passing this builder as the panel makes the nested one its child, which is how CancelAll finds
// and ends it.
bool TBRExpressionBuilder::RunNestedBuilder(const std::string& heading, std::string& expr) {
  return ExecuteExpressionBuilder(heading, expr, datasetForm_, local_, this);
}

void TBRExpressionBuilder::ShowValidation(const std::string& message) { gui::ShowMessage(message, this); }

void TBRExpressionBuilder::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // Only on the main page: a selection page keeps the row the user picked.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && RefillOnActivation() &&
      pages_->currentWidget() == mainPage_) {
    FillLists();
    edit_->setFocus();
  }
}

// dataSets_ and the data-set list must be filled together and in the same order, because
// ShowFields uses the list row as an index into dataSets_. The pointers are borrowed and stay in
// use until the next fill.
void TBRExpressionBuilder::FillLists() {
  dataSets_ = BuilderDataSets();
  QListWidget* sets = List("DataSetList");
  sets->clear();
  for (const auto& [name, ds] : dataSets_) sets->addItem(text::Cp1252ToQString(name));
  if (sets->count() > 0) sets->setCurrentRow(0);
  // Called directly as well, since an empty data-set list never reaches setCurrentRow and the old
  // fields would otherwise stay visible. ShowVariable below is called for the same reason.
  ShowFields();
  QListWidget* vars = List("VariableList");
  vars->clear();
  // Local entries come before global ones. A name defined in both is listed twice, and
  // ShowVariable resolves either row to the local entry.
  if (local_)
    for (int i = 0; i < local_->Count(); ++i) vars->addItem(text::Cp1252ToQString(local_->Strings(i)));
  TBREvEnvironment& global = GlobalExpressionEnvironment();
  for (int i = 0; i < global.Count(); ++i) vars->addItem(text::Cp1252ToQString(global.Strings(i)));
  if (vars->count() > 0) vars->setCurrentRow(0);
  ShowVariable();
}

void TBRExpressionBuilder::ShowFields() {
  QListWidget* fields = List("FieldList");
  fields->clear();
  const int row = List("DataSetList")->currentRow();
  // With no data set selected the field list simply stays empty.
  if (row < 0 || row >= static_cast<int>(dataSets_.size())) return;
  TDataSet* ds = dataSets_[row].second;
  for (int i = 0; i < ds->FieldCount(); ++i) {
    TField* field = ds->Fields().Fields(i);
    std::string caption;
    if (!ListField(field, caption)) continue;
    // The caption may carry the display label: insertion takes the name.
    auto* item = new QListWidgetItem(text::Cp1252ToQString(caption), fields);
    item->setData(Qt::UserRole, text::Cp1252ToQString(field->FieldName()));
  }
  // The first field is preselected, so OK has something to insert without a further click.
  if (fields->count() > 0) fields->setCurrentRow(0);
}

// Recording the category first lets the category list's handler recognise a repeated selection. No
// function is selected here, and FunctionCommand inserts nothing if none is picked.
void TBRExpressionBuilder::ShowFunctions(int category) {
  shownCategory_ = category;
  QListWidget* functions = List("FunctionList");
  functions->clear();
  const TBRLibrary& library = ReportFunctionLibrary();
  for (int i = 0; i < library.Count(); ++i) {
    const TBRLibraryEntry* entry = library.GetEntry(i);
    if (!entry || !ListFunction(*entry, category)) continue;
    auto* item = new QListWidgetItem(text::Cp1252ToQString(entry->Name), functions);
    // Keeps the library index, because skipped entries and sorting break the match between row and
    // index.
    item->setData(Qt::UserRole, i);
  }
  if (SortFunctions()) functions->sortItems();
}

// Looks the name up in the local environment first and in the global one only when that fails.
// Without an item or an entry, ValueText gets an empty expression.
void TBRExpressionBuilder::ShowVariable() {
  QListWidgetItem* item = List("VariableList")->currentItem();
  std::string expr;
  if (item) {
    const std::string name = text::QStringToCp1252(item->text());
    TBREvEmbeddedFunction* entry = local_ ? local_->Entry(name) : nullptr;
    if (!entry) entry = GlobalExpressionEnvironment().Entry(name);
    if (entry) expr = entry->Expression;
  }
  valueLabel_->setText(text::Cp1252ToQString(ValueText(expr)));
}

// Quits only the innermost loop of this builder. Loops of an embedded builder are in that
// builder's own loops_.
void TBRExpressionBuilder::Wake() {
  if (!loops_.empty()) loops_.back()->quit();
}

// Takes the code by reference and compares its address with ExprResult to tell the builder's own
// end from that of a page. A modal builder ends through accept or reject, which makes exec return;
// an embedded one or a page only needs its waiting loop woken.
void TBRExpressionBuilder::SetResult(int& result, int value) {
  result = value;
  if (&result == &ExprResult && !loops_.empty() && !isModal()) Wake();
  if (&result == &ExprResult && isModal()) {
    if (value == 1)
      accept();
    else
      reject();
    return;
  }
  Wake();
}

// The condition is tested before each exec, so a code that is already set returns at once, and a
// wake-up that does not satisfy it goes back to waiting. For example, Done alone does not end a
// wait with endOnDone false.
void TBRExpressionBuilder::WaitFor(const int& result, bool endOnDone) {
  QEventLoop loop;
  loops_.push_back(&loop);
  while (result == 0 && !(endOnDone && Done) && !cancelled_) loop.exec();
  // The loop lives on this stack frame, so its pointer must leave loops_ before the function
  // returns.
  loops_.erase(std::find(loops_.begin(), loops_.end(), &loop));
}

// Shows one page and blocks until its code is set. The code is zeroed first, or a 1 left from the
// last use would end the wait immediately. The main page is disabled meanwhile, so its buttons
// cannot start a second command inside this one.
void TBRExpressionBuilder::RunSubPage(QWidget* page, int& result, bool endOnDone) {
  result = 0;
  mainPage_->setEnabled(false);
  pages_->setCurrentWidget(page);
  WaitFor(result, endOnDone);
  // Covers a builder cancelled before the wait began: the code was just zeroed and WaitFor
  // returned at once, so the caller would otherwise see it as pending.
  if (cancelled_ && result == 0) result = 2;
  mainPage_->setEnabled(true);
  pages_->setCurrentWidget(mainPage_);
}

// May be reached several times, from a key, a close, an outer builder and the destructor, so later
// calls do nothing. Nothing resets cancelled_, and each later WaitFor therefore returns at once.
void TBRExpressionBuilder::CancelAll() {
  if (cancelled_) return;
  cancelled_ = true;
  // Embedded builders first: their loops run inside ours.
  for (TBRExpressionBuilder* inner : findChildren<TBRExpressionBuilder*>())
    if (inner != this) inner->CancelAll();
  // An expression already accepted stays accepted, as the destructor and closing also pass through
  // here. The page codes become 2 regardless, so a command still waiting inserts nothing.
  if (ExprResult != 1) ExprResult = 2;
  FuncResult = FuncParamsResult = DatafieldResult = VariableResult = 2;
  // Quitting an outer loop takes effect only when the loops running inside it have returned, so
  // all of them are told to quit.
  for (QEventLoop* loop : loops_) loop->quit();
}

// Hiding the dialog would not end the nested loops, so they are cancelled before the base class
// handles the close.
void TBRExpressionBuilder::closeEvent(QCloseEvent* e) {
  CancelAll();
  QDialog::closeEvent(e);
}

void TBRExpressionBuilder::keyPressEvent(QKeyEvent* e) {
  // On a selection page Escape is that page's "Abbrechen": back to the main
  // page with the expression kept, the builder open.
  if (e->key() == Qt::Key_Escape && pages_->currentWidget() != mainPage_) {
    // Only the page's direct children are searched, such as "FieldCancelButton". Clicking it takes
    // the same path as the mouse and sets that page's code to 2.
    for (QPushButton* b : pages_->currentWidget()->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
      if (b->objectName().endsWith(QLatin1String("CancelButton"))) {
        b->click();
        return;
      }
  }
  // Space closes the builder only when no child widget holds the focus, so it keeps its usual
  // meaning in edits, lists and buttons.
  const bool formHasFocus = focusWidget() == nullptr || focusWidget() == this;
  if (e->key() == Qt::Key_Escape || (e->key() == Qt::Key_Space && formHasFocus)) {
    Done = true;
    if (isModal()) {
      CancelAll();
      reject();
    } else {
      // ExprResult remains 0 here. The wait ends because Done is set, and RunExpressionBuilder
      // treats any code other than 1 as not accepted.
      Wake();
    }
    // The event stays accepted, so Qt does not hand it on to the parent, which for a nested
    // builder is the outer builder.
    return;
  }
  QDialog::keyPressEvent(e);
}

// Inserts data set and field joined by a dot, for example "Orders.Total". The field part comes
// from the item's user data, not from its caption.
void TBRExpressionBuilder::DatabaseFieldCommand() {
  RunSubPage(fieldPage_, DatafieldResult, true);
  if (DatafieldResult != 1 || cancelled_) return;
  QListWidgetItem* set = List("DataSetList")->currentItem();
  QListWidgetItem* field = List("FieldList")->currentItem();
  if (!set || !field) return;
  InsertText(text::QStringToCp1252(set->text()) + "." + text::QStringToCp1252(field->data(Qt::UserRole).toString()));
}

// Builds one label, edit and "..." button per letter, runs the parameter page and appends the
// edited texts to args in letter order. On cancel args is left untouched and false is returned.
bool TBRExpressionBuilder::AskParameters(const std::string& name, const std::string& usage,
                                         const std::string& letters, std::vector<std::string>& args) {
  (void)name;
  auto* box = new QWidget;
  // The page is not laid out before it shows; the stack's width less the group's margins.
  const int width = std::max(200, pages_->width() - 70);
  // Each argument takes 40 pixels plus 10 at the end: three letters give a height of 130, with
  // tops at 0, 40 and 80. A stack 400 wide gives a box of 330, edits of 270 and buttons at x 290.
  box->resize(width, static_cast<int>(letters.size()) * 40 + 10);
  paramEdits_.clear();
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const int top = static_cast<int>(i) * 40;
    const int number = static_cast<int>(i) + 1;
    auto* label = new QLabel(text::Cp1252ToQString(BRArgumentLabel(letters[i], number)), box);
    label->setObjectName(QString("ArgLabel%1").arg(number));
    label->move(10, top);
    auto* edit = new QLineEdit(box);
    edit->setObjectName(QString("ArgEdit%1").arg(number));
    edit->setGeometry(10, top + 15, width - 60, 20);
    auto* more = MakeButton(box, "", "...");
    more->setObjectName(QString("ArgButton%1").arg(number));
    more->setGeometry(width - 40, top + 15, 20, 20);
    paramEdits_.push_back(edit);
    connect(more, &QPushButton::clicked, this, [this, edit, number, usage] {
      gui::GuardedCall([&] {
        std::string expr = text::QStringToCp1252(edit->text());
        const std::string heading = "Enter " + std::to_string(number) + ". parameter for " + usage;
        // A cancelled nested builder hands back an empty expr, so the edit is written only on
        // success and otherwise keeps its text.
        if (RunNestedBuilder(heading, expr)) edit->setText(text::Cp1252ToQString(expr));
        pages_->setCurrentWidget(paramPage_);
        edit->setFocus();
        edit->selectAll();
      });
    });
  }
  paramBox_->setWidget(box);
  RunSubPage(paramPage_, FuncParamsResult, false);
  const bool ok = FuncParamsResult == 1 && !cancelled_;
  if (ok)
    for (QLineEdit* e : paramEdits_) args.push_back(text::QStringToCp1252(e->text()));
  // The edits die with the box, so the list that ParamEdits() hands out is emptied first.
  paramEdits_.clear();
  // The scroll area owned the box since setWidget; takeWidget gives it back, which makes deleting
  // it this function's task.
  paramBox_->takeWidget();
  box->deleteLater();
  return ok;
}

void TBRExpressionBuilder::FunctionCommand() {
  RunSubPage(functionPage_, FuncResult, false);
  if (FuncResult != 1 || cancelled_) return;
  QListWidgetItem* item = List("FunctionList")->currentItem();
  if (!item) return;
  const TBRLibraryEntry* entry = ReportFunctionLibrary().GetEntry(item->data(Qt::UserRole).toInt());
  if (!entry) return;
  // The first character of ArgTypes is not an argument; each later one stands for one. "XYZ" gives
  // "YZ" and two edits, while a string of one character or none means no parameter page and the
  // bare name is inserted.
  const std::string letters = entry->ArgTypes.size() > 1 ? entry->ArgTypes.substr(1) : std::string();
  if (letters.empty()) {
    InsertText(entry->Name);
    return;
  }
  const auto [usage, help] = BRSplitDescription(entry->Description);
  paramUsage_->setText(text::Cp1252ToQString(usage));
  paramHelp_->setText(text::Cp1252ToQString(help));
  std::vector<std::string> args;
  if (AskParameters(entry->Name, usage, letters, args)) InsertText(JoinArguments(entry->Name, args));
}

void TBRExpressionBuilder::VariableCommand() {
  RunSubPage(variablePage_, VariableResult, true);
  if (VariableResult != 1 || cancelled_) return;
  if (QListWidgetItem* item = List("VariableList")->currentItem()) InsertText(text::QStringToCp1252(item->text()));
}

// Checks against the data sets collected by the last FillLists, with line breaks as CR LF. It only
// shows a message: OK does not depend on it.
void TBRExpressionBuilder::ValidateCommand() {
  TBRDataSetList list;
  for (const auto& [name, ds] : dataSets_) list.push_back(ds);
  ShowValidation(BRValidateExpression(Expression(), local_, list));
}

bool ExecuteExpressionBuilder(const std::string& heading, std::string& expr, TComponent* datasetForm,
                              TBREvEnvironment* localEnvironment, QWidget* parentPanel) {
  // Lives on the stack although it may have a parent; its destructor detaches it, so the panel
  // never deletes it a second time.
  TBRExpressionBuilder builder(datasetForm, localEnvironment, parentPanel);
  return RunExpressionBuilder(builder, heading, expr, parentPanel);
}

bool RunExpressionBuilder(TBRExpressionBuilder& builder, const std::string& heading, std::string& expr,
                          QWidget* parentPanel) {
  if (parentPanel) {
    // Set separately from the parent, because setParent does nothing if the panel is already the
    // parent. Without these flags the dialog would be a window of its own instead of a child area
    // in the panel.
    builder.setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    builder.setParent(parentPanel);
    // Covers what the panel shows beneath it.
    builder.setAutoFillBackground(true);
    builder.move(0, 0);
    // Takes the larger value in each direction: a 600 by 300 panel and a 420 by 380 builder give
    // 600 by 380, so the controls keep their room even if the panel is smaller.
    builder.resize(parentPanel->size().expandedTo(builder.size()));
    builder.FillLists();
  }
  if (!heading.empty()) builder.Heading()->setText(text::Cp1252ToQString(heading));
  builder.SetExpression(expr);
  // This code and Done must be cleared before the wait below, or values left from an earlier run
  // would end it immediately.
  builder.ExprResult = 0;
  builder.Pages()->setCurrentIndex(0);
  builder.Done = false;
  if (parentPanel) {
    builder.show();
    builder.raise();
    builder.Edit()->setFocus();
    builder.WaitFor(builder.ExprResult, true);
  } else {
    builder.FillLists();
    // The return value of exec is not needed, since ExprResult already tells OK from every other
    // way out.
    builder.exec();
  }
  if (builder.ExprResult == 1) {
    expr = StripLineBreaks(builder.Expression());
    return true;
  }
  // The caller's text is lost on cancel, so a caller that wants to keep it must pass a copy, as
  // the "..." handler in AskParameters does.
  expr.clear();
  return false;
}
