#pragma once
// TfMessageBox: the call server's own modal message box. It sizes itself to
// the text, takes caption and button texts from one ";"-separated string and
// can close itself after a time-out with the result Cancel, so a message at
// an unattended start never waits for a user for ever.

#include <QDialog>

#include <string>

class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;

class TfMessageBox : public QDialog {
  Q_OBJECT
public:
  explicit TfMessageBox(QWidget* parent = nullptr);
  void Layout(const std::string& text, const std::string& captions, int button1Kind, int defaultButton,
              int button2Kind);
  void SetTimeout(int ms);
  int ShowMessageModal();

  QPushButton* Btn1() const { return btn1_; }
  QPushButton* Btn2() const { return btn2_; }
  QPlainTextEdit* MemoMessage() const { return memo_; }
  QTimer* Timer1() const { return timer_; }
  int DesignWidth() const { return designWidth_; }
  int MemoDesignWidth() const { return memoDesignWidth_; }

private:
  void SetKind(QPushButton* button, int kind);
  QWidget* panelProgress_;
  QWidget* panelMessage_;
  QPlainTextEdit* memo_;
  QPushButton* btn1_;
  QPushButton* btn2_;
  QTimer* timer_;
  int designWidth_ = 0;
  int memoDesignWidth_ = 0;
};

// The laid-out box, not shown.
std::unique_ptr<TfMessageBox> CreateMessageBox(const std::string& text, const std::string& captions,
                                               int button1Kind, int defaultButton, int button2Kind);
// The modal run of a box (the GUI's ShowTimedMessage).
int ShowTimedMessageBox(const std::string& text, const std::string& captions, int button1Kind, int timeoutMs,
                        int defaultButton, int button2Kind);
