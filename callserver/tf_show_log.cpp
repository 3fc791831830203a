/*
 * Shows a table in a read-only grid and re-sorts it when a column title is clicked. The first show
 * that finds a table runs FormShow, which reopens the table, builds the columns and sizes the
 * window, so SetDataSet belongs before showing. The destructor uses the table once more, so the
 * table must outlive the dialog.
 */
#include "callserver/tf_show_log.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "callserver/dialog_exception_scope.h"
#include "controls/std_db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "texttable/helper.h"
#include "texttable/txt_dataset.h"

// Keeps at most one earlier key, as only the text before the first ';' survives: "Date" clicked on
// "Name;Number" gives "Date;Name".
std::string TitleClickSortOrder(const std::string& fieldName, const std::string& currentOrder) {
  const std::string first = currentOrder.substr(0, currentOrder.find(';'));
  return first.empty() ? fieldName : fieldName + ";" + first;
}

TfShowLog::TfShowLog(QWidget* parent) : QDialog(parent), dataSource_(std::make_unique<TDataSource>(nullptr)) {
  setObjectName(QStringLiteral("fShowLog"));
  setWindowTitle(QStringLiteral("Log Anzeige"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  grid_ = new TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetReadOnly(true);
  grid_->SetOptions(TdcDBGridOptions{dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs});
  grid_->SetDataSource(dataSource_.get());
  grid_->OnTitleClick = [this](TDBGrid*, TColumn& c) {
    callserver::RunDialogHandler(grid_, [&] { DBGrid1TitleClick(c); });
  };
  v->addWidget(grid_);
  resize(600, 400);
}

TfShowLog::~TfShowLog() {
  // Back to the state the table had before the viewer opened.
  if (dataSet_ && shown_) {
    // An exception leaving a destructor would end the program, so it is reported here instead.
    try {
      dataSet_->SetActive(wasActive_);
    } catch (const std::exception& e) {
      callserver::ShowDialogError(e);
    }
  }
  // The member dataSource_ is destroyed before QWidget deletes the child grid, so the grid must
  // let go of it first.
  grid_->SetDataSource(nullptr);
}

void TfShowLog::SetDataSet(TtxtDataset* dataSet) {
  dataSet_ = dataSet;
  dataSource_->SetDataSet(dataSet);
}

void TfShowLog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (shown_) return;
  callserver::RunDialogHandler(nullptr, [this] { FormShow(); });
}

int TfShowLog::WindowWidth(int sumOfDisplayWidths, int fontSize, int screenWidth) {
  // A sum of 80 at font size 8 needs 672 pixels and fits a 1920 pixel screen; a sum of 300 would
  // need 2432 and is cut to 1536.
  return MinOfIntegers({sumOfDisplayWidths * fontSize + 32, screenWidth * 4 / 5});
}

void TfShowLog::FormShow() {
  if (!dataSet_) return;
  shown_ = true;
  // Must be read before Close, or the destructor could not tell whether the table had been open.
  wasActive_ = dataSet_->Active();
  dataSet_->Close();
  dataSet_->Open();
  // One column per visible field, given explicitly: the grid reports title
  // clicks only for columns of its collection.
  std::vector<TColumn> columns;
  for (int i = 0; i < dataSet_->FieldCount(); ++i) {
    TField* f = dataSet_->Fields()[i];
    if (!f->Visible()) continue;
    TColumn c;
    c.FieldName = f->FieldName();
    columns.push_back(c);
  }
  grid_->SetColumns(std::move(columns));
  int sum = 0;
  for (int i = 0; i < dataSet_->FieldCount(); ++i) sum += dataSet_->Fields()[i]->DisplayWidth();
  const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->geometry();
  // pointSize() is -1 for a font set in pixels; QFontInfo then supplies the size really used.
  const int fontSize = font().pointSize() > 0 ? font().pointSize() : QFontInfo(font()).pointSize();
  const int width = WindowWidth(sum, fontSize, screen.width());
  resize(width, height());
  move(screen.width() - width, y());
  dataSet_->Last();
}

void TfShowLog::DBGrid1TitleClick(TColumn& column) {
  if (!dataSet_) return;
  dataSet_->SetIndexFieldNames(TitleClickSortOrder(column.FieldName, dataSet_->IndexFieldNames()));
}
