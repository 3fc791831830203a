#pragma once
// TfEditVerzeichnis: the phone-book editor (shared directory and each
// user's private entries, with a spoken name per entry recorded over the
// telephone). While it is open the call server does not listen: the caller
// line calls the administrator's telephone for the name recordings.

#include <QDialog>

#include <functional>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/dataset.h"

class QAction;
class QComboBox;
class QLineEdit;
class QToolButton;
class TDataSet;
class TDataSource;
class TDBGrid;
class TDBNavigator;
class TfMain;
class TtxtDataset;
struct TColumn;

class TfEditVerzeichnis : public QDialog {
  Q_OBJECT
public:
  TfEditVerzeichnis(TfMain& engine, QAction* recStart, QAction* recStop, QAction* recPlay, QWidget* parent = nullptr);
  ~TfEditVerzeichnis() override;

  TDBGrid* DBGrid1() const { return grid_; }
  TDBNavigator* Navigator() const { return navigator_; }
  QComboBox* CBUser() const { return cbUser_; }
  QLineEdit* EditCallNr() const { return editCallNr_; }
  QAction* AcCallRec() const { return acCallRec_; }
  QToolButton* SpeedButton1() const { return speedButton1_; }
  int SelectedUser() const { return selectedUser_; }

  void FormShow();
  void CBUserChange();
  void CheckDirectDial(TDataSet* ds);
  void DBGrid1TitleClick(TColumn& column);
  void acCallRecExecute();
  void acCallRecUpdate();
  void PlayEntryName(std::vector<std::uint8_t>& stream);
  void StoreEntryName(const std::vector<std::uint8_t>& stream);

  void done(int r) override;

protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  // Steps of the close that always run, each reported on failure.
  void CloseDown();

  TfMain& engine_;
  TtxtDataset& phone_;
  std::unique_ptr<TDataSource> dsPhone_;
  TDBGrid* grid_;
  TDBNavigator* navigator_;
  QToolButton* speedButton1_;
  QAction* acCallRec_;
  QLineEdit* editCallNr_;
  QComboBox* cbUser_;
  TDataSetNotifyEvent savedBeforePost_;
  int selectedUser_ = 0;
  bool wasActive_ = false;
  bool shown_ = false;
  bool inUserChange_ = false;
  bool closedDown_ = false;
};
