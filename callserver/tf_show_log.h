#pragma once
// TfShowLog: one log table of the call server (phone log or error log),
// read-only in a grid. Opening reloads the table from its file so that
// records appended meanwhile, also by other instances, show.

#include <QDialog>

#include <memory>
#include <string>

class TDataSource;
class TDBGrid;
class TtxtDataset;
struct TColumn;

class TfShowLog : public QDialog {
  Q_OBJECT
public:
  explicit TfShowLog(QWidget* parent = nullptr);
  ~TfShowLog() override;

  void SetDataSet(TtxtDataset* dataSet);
  TtxtDataset* DataSet() const { return dataSet_; }
  TDBGrid* DBGrid1() const { return grid_; }
  TDataSource& DataSource1() const { return *dataSource_; }

  void FormShow();
  void DBGrid1TitleClick(TColumn& column);
  // The width the window takes for the table on a screen this wide.
  static int WindowWidth(int sumOfDisplayWidths, int fontSize, int screenWidth);

protected:
  void showEvent(QShowEvent* e) override;

private:
  std::unique_ptr<TDataSource> dataSource_;
  TDBGrid* grid_;
  TtxtDataset* dataSet_ = nullptr;
  bool wasActive_ = false;
  bool shown_ = false;
};

// The sort order after a click on a field's title: the field followed by
// the first field of the current order, or the field alone.
std::string TitleClickSortOrder(const std::string& fieldName, const std::string& currentOrder);
