#pragma once
// TfPassword: the PIN dialog in front of the settings. It checks the PIN of
// the dial-in service, lets the user set a new one and tells the factory PIN
// on the first start.

#include <QDialog>

class QLineEdit;
class QPushButton;
class TDMCallCenter;

class TfPassword : public QDialog {
  Q_OBJECT
public:
  explicit TfPassword(TDMCallCenter& dm, QWidget* parent = nullptr);

  QLineEdit* EditPW() const { return editPW_; }
  QLineEdit* EditNewPW1() const { return editNewPW1_; }
  QLineEdit* EditNewPW2() const { return editNewPW2_; }
  QPushButton* BtChange() const { return btChange_; }
  QPushButton* BtOk() const { return btOk_; }

  void FormShow();
  void btOkClick();
  void btChangeClick();
  void EditPWEnter();
  void EditNewPW1Enter();
  // False when the key is discarded.
  bool EditNewPWKeyPress(const QString& key);

protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  TDMCallCenter& dm_;
  QLineEdit *editPW_, *editNewPW1_, *editNewPW2_;
  QPushButton *btChange_, *btOk_;
  bool shown_ = false;
};
