/*
 * Shows the functions of a local or the global expression environment in a grid and writes edits
 * back to it. The grid is only a view: a change goes to the environment first, then FillGrid
 * rebuilds the rows. Adding an entry and showing the editor modally both wait in nested event
 * loops, which end through CloseFlag, NewEntryResult and Wake. Those flags must therefore be set
 * before a loop is woken, because the loops test them again.
 */
#include "report/ui/br_environment_editor.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

#include "platform/gui/event_guard.h"
#include "platform/text.h"
#include "report/function_library.h"
#include "report/ui/br_expression_builder.h"

namespace {
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  // Otherwise Enter in a line edit of the dialog could press one of these buttons.
  b->setAutoDefault(false);
  return b;
}
}  // namespace

TBREnvironmentEditor::TBREnvironmentEditor(TBREvEnvironment* localEnvironment, bool allowGlobal, QWidget* parent)
    : QDialog(parent), LocalEnvironment(localEnvironment) {
  setObjectName("BREnvironmentEditor");
  setWindowTitle("User Defined Functions Edtor");
  auto* layout = new QVBoxLayout(this);
  auto* available = new QGroupBox("Available User Defined Functions", this);
  auto* a = new QVBoxLayout(available);
  auto* radios = new QHBoxLayout;
  local_ = new QRadioButton("&Local defines", available);
  local_->setObjectName("LocalDefines");
  global_ = new QRadioButton("&Global defines", available);
  global_->setObjectName("GlobalDefines");
  radios->addWidget(local_);
  radios->addWidget(global_);
  a->addLayout(radios);
  grid_ = new QTableWidget(0, 2, available);
  grid_->setObjectName("Grid");
  grid_->setHorizontalHeaderLabels({"Name", "Expression"});
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->verticalHeader()->hide();
  a->addWidget(grid_);
  layout->addWidget(available);
  newEntry_ = new QGroupBox("New entry", this);
  newEntry_->setObjectName("NewEntryPanel");
  auto* n = new QGridLayout(newEntry_);
  nameEdit_ = new QLineEdit(newEntry_);
  nameEdit_->setObjectName("NameEdit");
  exprEdit_ = new QLineEdit(newEntry_);
  exprEdit_->setObjectName("ExpressionEdit");
  n->addWidget(new QLabel("Name :", newEntry_), 0, 0);
  n->addWidget(nameEdit_, 0, 1, 1, 2);
  n->addWidget(new QLabel("Expression :", newEntry_), 1, 0);
  n->addWidget(exprEdit_, 1, 1);
  auto* more = MakeButton(newEntry_, "NewEntryBuilderButton", "...");
  n->addWidget(more, 1, 2);
  auto* ok = MakeButton(newEntry_, "NewEntryOKButton", "&OK");
  auto* cancel = MakeButton(newEntry_, "NewEntryCancelButton", "&Cancel");
  n->addWidget(ok, 2, 1);
  n->addWidget(cancel, 2, 2);
  newEntry_->hide();
  layout->addWidget(newEntry_);
  auto* buttons = new QHBoxLayout;
  auto* add = MakeButton(this, "AddButton", "&Add");
  auto* edit = MakeButton(this, "EditButton", "&Edit");
  auto* del = MakeButton(this, "DeleteButton", "&Delete");
  auto* close = MakeButton(this, "CloseButton", "Close");
  for (QPushButton* b : {add, edit, del}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);
  resize(480, 360);

  if (!allowGlobal) global_->setEnabled(false);
  // The initial choice is made before the signals are connected, so it does not trigger a refill;
  // the FillGrid at the end of the constructor loads the rows.
  if (LocalEnvironment) {
    local_->setChecked(true);
  } else {
    local_->setEnabled(false);
    global_->setChecked(true);
  }
  // Radio buttons with the same parent exclude each other, so listening to one of them catches a
  // change in either direction.
  connect(local_, &QRadioButton::toggled, this, [this] { FillGrid(); });
  connect(grid_, &QTableWidget::cellChanged, this, [this](int row, int column) {
    // FillGrid sets items too, and each one raises this signal; without the check a refill would
    // be taken for user edits.
    if (filling_) return;
    const std::string text = text::QStringToCp1252(grid_->item(row, column)->text());
    gui::GuardedCall([&] { CellEdited(row, column, text); });
  });
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int, int) { gui::GuardedCall([this] { EditCommand(); }); });
  connect(add, &QPushButton::clicked, this, [this] { gui::GuardedCall([this] { AddCommand(); }); });
  connect(edit, &QPushButton::clicked, this, [this] { gui::GuardedCall([this] { EditCommand(); }); });
  connect(close, &QPushButton::clicked, this, [this] {
    CloseFlag = true;
    Wake();
    Q_EMIT CloseRequested();
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    // 1 accepts the new entry and 2 discards it; 0 means AddCommand is still waiting.
    NewEntryResult = 1;
    Wake();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    NewEntryResult = 2;
    Wake();
  });
  connect(more, &QPushButton::clicked, this, [this] {
    gui::GuardedCall([this] {
      std::string expr = text::QStringToCp1252(exprEdit_->text());
      // The builder works on a local string, so the edit field changes only when the call returns
      // true.
      if (ExecuteExpressionBuilder(text::QStringToCp1252(nameEdit_->text()), expr, nullptr, LocalEnvironment, this))
        exprEdit_->setText(text::Cp1252ToQString(expr));
    });
  });
  FillGrid();
}

QPushButton* TBREnvironmentEditor::Button(const char* name) const { return findChild<QPushButton*>(name); }

TBREvEnvironment& TBREnvironmentEditor::Environment() const {
  // Looked up on each use, so commands act on whichever environment is selected at that moment.
  // Without a local one the global one is used.
  return local_->isChecked() && LocalEnvironment ? *LocalEnvironment : GlobalExpressionEnvironment();
}

void TBREnvironmentEditor::FillGrid() {
  filling_ = true;
  TBREvEnvironment& env = Environment();
  grid_->setRowCount(env.Count());
  for (int i = 0; i < env.Count(); ++i) {
    grid_->setItem(i, 0, new QTableWidgetItem(text::Cp1252ToQString(env.Strings(i))));
    TBREvEmbeddedFunction* entry = env.Entry(env.Strings(i));
    // A name without an entry still gets an item with empty text, because the edit code reads both
    // cells without a null check.
    grid_->setItem(i, 1, new QTableWidgetItem(text::Cp1252ToQString(entry ? entry->Expression : std::string())));
  }
  filling_ = false;
}

void TBREnvironmentEditor::CellEdited(int row, int column, const std::string& text) {
  TBREvEnvironment& env = Environment();
  // The grid row is used directly as the index in the environment, so both must keep the same
  // order.
  if (row < 0 || row >= env.Count()) return;
  if (column == 0) {
    // Names are stored in upper case; the refill below then shows the stored form instead of what
    // was typed.
    env.SetStrings(row, text::AnsiUpper(text));
  } else if (!env.IsPrepared()) {
    // A new entry object: evaluators of the old one stay untouched.
    std::unique_ptr<TObject> old(env.Objects(row));
    // The old object is deleted at the end of this branch, after the slot points to the new one,
    // so SetObjects must not delete it too. While the environment is prepared this branch is
    // skipped, and the refill puts the old expression back in the cell.
    env.SetObjects(row, new TBREvEmbeddedFunction(text));
  }
  FillGrid();
}

void TBREnvironmentEditor::Wake() {
  if (loop_) loop_->quit();
}

// Runs like a modal step inside the dialog: it swaps the buttons for the entry panel and returns
// only after OK, Cancel or a close.
void TBREnvironmentEditor::AddCommand() {
  for (const char* name : {"AddButton", "EditButton", "DeleteButton", "CloseButton"}) Button(name)->hide();
  nameEdit_->clear();
  exprEdit_->clear();
  newEntry_->show();
  nameEdit_->setFocus();
  NewEntryResult = 0;
  QPointer<TBREnvironmentEditor> self(this);
  QEventLoop loop;
  // The previous loop pointer is kept so that Wake reaches the innermost loop while this one runs.
  // It has to be restored before the local loop goes out of scope, or Wake would use a dangling
  // pointer.
  QEventLoop* outer = loop_;
  loop_ = &loop;
  while (NewEntryResult == 0 && !CloseFlag) loop.exec();
  loop_ = outer;
  newEntry_->hide();
  for (const char* name : {"AddButton", "EditButton", "DeleteButton", "CloseButton"}) Button(name)->show();
  // A close wins over an OK that was already pressed, so nothing is added then.
  if (NewEntryResult == 1 && !CloseFlag) {
    // The target is the environment selected now, which may differ from the one shown when Add was
    // pressed.
    Environment().AddFunction(text::QStringToCp1252(nameEdit_->text()), text::QStringToCp1252(exprEdit_->text()));
    FillGrid();
  }
  // With loop_ restored, this passes the close on to an enclosing wait, if there is one.
  if (CloseFlag) Wake();
}

void TBREnvironmentEditor::EditCommand() {
  const int row = grid_->currentRow();
  // The current row is -1 when no cell is selected.
  if (row < 0 || row >= grid_->rowCount()) return;
  std::string expr = text::QStringToCp1252(grid_->item(row, 1)->text());
  // Setting the cell text raises cellChanged, and that path stores the expression through
  // CellEdited; nothing is written to the environment here.
  if (ExecuteExpressionBuilder(text::QStringToCp1252(grid_->item(row, 0)->text()), expr, nullptr, LocalEnvironment, this))
    grid_->item(row, 1)->setText(text::Cp1252ToQString(expr));  // as if typed
}

void TBREnvironmentEditor::closeEvent(QCloseEvent* e) {
  // Set before anything is woken, so that a waiting AddCommand leaves its loop instead of entering
  // it again.
  CloseFlag = true;
  // Builders embedded in the editor end too.
  for (TBRExpressionBuilder* b : findChildren<TBRExpressionBuilder*>()) b->CancelAll();
  Wake();
  Q_EMIT CloseRequested();
  QDialog::closeEvent(e);
}

// Blocks until the editor is closed. The editor lives on this stack frame, so it must not be used
// after the return.
void ShowEnvironmentEditor(TBREvEnvironment* environment, bool allowGlobal, QWidget* parentForm) {
  TBREnvironmentEditor editor(environment, allowGlobal, parentForm);
  editor.setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  // CloseRequested comes from both the Close button and the window's close event. CloseFlag is set
  // before it is emitted, so the loop below ends either way, and a quit from elsewhere only starts
  // another round.
  QObject::connect(&editor, &TBREnvironmentEditor::CloseRequested, &loop, &QEventLoop::quit);
  editor.show();
  while (!editor.CloseFlag) loop.exec();
}
