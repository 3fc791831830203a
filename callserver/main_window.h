#pragma once
// TfMainWindow: the call-engine window. It shows the engine (labels,
// pictures, the activation button) and offers its commands through the
// menus and actions; it holds no state of the call itself.

#include <QMainWindow>

class QAction;
class QLabel;
class QToolButton;
class TfMain;
class TfIconMain;

class TfMainWindow : public QMainWindow {
  Q_OBJECT
public:
  TfMainWindow(TfMain& engine, TfIconMain* iconMain);

  void SetPluginMenus(bool report, bool lcr);
  void ShowNormal();
  // Follows the engine (labels, pictures, activation).
  void UpdateFromEngine();

  QLabel* LabelCaller() const { return labelCaller_; }
  QLabel* LabelMSN() const { return labelMsn_; }
  QLabel* LabelRemote() const { return labelRemote_; }
  QLabel* LabelDTMF() const { return labelDtmf_; }
  QToolButton* BtnEnable() const { return btnEnable_; }

protected:
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

private:
  QAction* AddAction(const char* name, const QString& caption, const QString& hint = {});
  void HideToTray();

  TfMain& engine_;
  TfIconMain* iconMain_;
  QLabel *labelCaller_, *labelMsn_, *labelRemote_, *labelDtmf_;
  QLabel *imageHandy_, *imageConnect_, *imageRemote_;
  QToolButton* btnEnable_;
  QAction *enableCallCenter_, *menReport_, *menLcr_;
  QAction *acRecord_, *acRecStart_, *acRecStop_, *acRecPlay_;
};
