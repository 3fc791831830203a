/*
 * Lays out, times and runs a modal message box. CreateMessageBox builds the dialog and has Layout
 * set texts, buttons and sizes; ShowTimedMessageBox then arms the timer and runs the dialog, whose
 * result comes from a button or from the time-out through done(). The design widths are taken once
 * in the constructor, so that a repeated Layout starts from the same measures. Message and caption
 * parameters are in code page 1252, the standard button captions in UTF-8.
 */
#include "callserver/message_box.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "callserver/ui_services.h"
#include "platform/text.h"
#include "texttable/helper.h"

namespace {

// The result is handed to done(), so a click closes the box for each kind, those with mrNone
// included.
struct KindInfo {
  const char* caption;
  int result;
};
// Captions and modal results of the standard button kinds.
KindInfo Kind(int kind) {
  switch (kind) {
    case callserver::bkOK: return {"OK", callserver::mrOk};
    case callserver::bkCancel: return {"Abbrechen", callserver::mrCancel};
    case callserver::bkHelp: return {"&Hilfe", callserver::mrNone};
    case callserver::bkYes: return {"&Ja", callserver::mrYes};
    case callserver::bkNo: return {"&Nein", callserver::mrNo};
    case callserver::bkClose: return {"&Schließen", callserver::mrNone};
    case callserver::bkAbort: return {"Abbrechen", callserver::mrAbort};
    case callserver::bkRetry: return {"&Wiederholen", callserver::mrRetry};
    case callserver::bkIgnore: return {"&Ignorieren", callserver::mrIgnore};
    case callserver::bkAll: return {"&Alle", callserver::mrAll};
    default: return {"", callserver::mrNone};
  }
}

}  // namespace

TfMessageBox::TfMessageBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fMessageBox"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(13);
  setFont(font);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  panelProgress_ = new QWidget(this);
  panelProgress_->setObjectName(QStringLiteral("PanelProgress"));
  auto* progress = new QProgressBar(panelProgress_);
  progress->setObjectName(QStringLiteral("Progress"));
  (new QVBoxLayout(panelProgress_))->addWidget(progress);
  panelProgress_->hide();
  outer->addWidget(panelProgress_);
  panelMessage_ = new QWidget(this);
  panelMessage_->setObjectName(QStringLiteral("PanelMessage"));
  auto* inner = new QVBoxLayout(panelMessage_);
  memo_ = new QPlainTextEdit(panelMessage_);
  memo_->setObjectName(QStringLiteral("MemoMessage"));
  memo_->setReadOnly(true);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont memoFont(QStringLiteral("Lucida Console"));
  memoFont.setPixelSize(13);
  memo_->setFont(memoFont);
  memo_->setMinimumWidth(300);
  inner->addWidget(memo_);
  auto* buttons = new QHBoxLayout();
  btn1_ = new QPushButton(panelMessage_);
  btn1_->setObjectName(QStringLiteral("Btn1"));
  btn2_ = new QPushButton(panelMessage_);
  btn2_->setObjectName(QStringLiteral("Btn2"));
  for (auto* b : {btn1_, btn2_}) {
    b->setFixedSize(137, 25);
    buttons->addWidget(b);
  }
  inner->addLayout(buttons);
  outer->addWidget(panelMessage_);
  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("Timer1"));
  timer_->setSingleShot(true);
  // An expired box answers Cancel whichever buttons it shows, so callers must expect mrCancel even
  // without such a button.
  connect(timer_, &QTimer::timeout, this, [this] { done(callserver::mrCancel); });
  SetKind(btn1_, callserver::bkOK);
  SetKind(btn2_, callserver::bkAbort);
  resize(420, 160);
  designWidth_ = width();
  memoDesignWidth_ = 380;
}

void TfMessageBox::SetKind(QPushButton* button, int kind) {
  const KindInfo info = Kind(kind);
  button->setText(QString::fromUtf8(info.caption));
  // Drops the handler of the earlier kind: the constructor and Layout both come here, and a
  // leftover connection would call done() with the old result first.
  button->disconnect(this);
  const int result = info.result;
  connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
}

void TfMessageBox::Layout(const std::string& text, const std::string& captions, int button1Kind, int defaultButton,
                          int button2Kind) {
  panelProgress_->hide();
  panelMessage_->show();
  resize(designWidth_, height());
  const QFontMetrics fm(memo_->font());
  int lines = 1;
  int maxWidth = memoDesignWidth_;
  // Fields count from 0, so this asks for a second line. Without one the memo keeps its design
  // width and the height rests on blockCount below.
  if (!NthFieldByString(text, 1, "\r\n").empty()) {
    for (int i = 0;; ++i) {
      const std::string line = NthFieldByString(text, i, "\r\n");
      const std::string next = NthFieldByString(text, i + 1, "\r\n");
      const int w = fm.horizontalAdvance(text::Cp1252ToQString(line));
      if (w > maxWidth) maxWidth = std::min(memoDesignWidth_ * 140 / 100, w);
      ++lines;
      // One blank line does not end the loop, two in a row do. For "A" and "B" the count is 1 + 3
      // = 4, the closing empty field included.
      if (line.empty() && next.empty()) break;
    }
  }
  const int lineHeight = fm.height() * 15 / 10;
  memo_->setPlainText(text::Cp1252ToQString(text));
  memo_->setFixedWidth(maxWidth);
  // blockCount makes up for lines the loop did not reach; rows made by word wrap are not in it and
  // are reached by scrolling. Four lines at a line height of 24 give 4 * 24 + 8 = 104.
  const int wrapped = std::max(lines, memo_->document()->blockCount());
  memo_->setFixedHeight(wrapped * lineHeight + 8);
  setWindowTitle(text::Cp1252ToQString(NthFieldByString(captions, 0, ";")));
  SetKind(btn1_, button1Kind);
  // SetKind has just written the standard caption, so the override must come after it; an empty
  // field keeps the standard one.
  if (const std::string c = NthFieldByString(captions, 1, ";"); !c.empty()) btn1_->setText(text::Cp1252ToQString(c));
  SetKind(btn2_, button2Kind);
  if (const std::string c = NthFieldByString(captions, 2, ";"); !c.empty()) btn2_->setText(text::Cp1252ToQString(c));
  // bkCustom as the second kind means a box with one button.
  btn2_->setVisible(button2Kind != callserver::bkCustom);
  (defaultButton == 2 ? btn2_ : btn1_)->setDefault(true);
  adjustSize();
}

void TfMessageBox::SetTimeout(int ms) {
  // The time runs from this call, not from the moment the box appears; zero or less means no
  // limit.
  if (ms > 0) {
    timer_->setInterval(ms);
    timer_->start();
  } else {
    timer_->stop();
  }
}

int TfMessageBox::ShowMessageModal() {
  panelProgress_->hide();
  panelMessage_->show();
  return exec();
}

std::unique_ptr<TfMessageBox> CreateMessageBox(const std::string& text, const std::string& captions,
                                               int button1Kind, int defaultButton, int button2Kind) {
  auto box = std::make_unique<TfMessageBox>();
  box->Layout(text, captions, button1Kind, defaultButton, button2Kind);
  return box;
}

int ShowTimedMessageBox(const std::string& text, const std::string& captions, int button1Kind, int timeoutMs,
                        int defaultButton, int button2Kind) {
  auto box = CreateMessageBox(text, captions, button1Kind, defaultButton, button2Kind);
  box->SetTimeout(timeoutMs);
  return box->ShowMessageModal();
}
