/*
 * Runs a modal plain-text editor for a data field or for a component's own list of lines.
 * ShowMemoEditor picks the source, builds the form on the stack, fills the memo and copies font,
 * caption and bounds into the Show members before exec. The form applies those values in its first
 * showEvent, so they have to be set by then. Confirm and reject end the dialog, and the text is
 * written back only after a confirmed, editable session. Text is held as LF-separated QString in
 * the memo and as Windows-1252 strings outside it.
 */
#include "controls/memo_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "controls/intl.h"
#include "platform/component/class_builder.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/gui/dialogs.h"
#include "platform/text.h"

namespace {

// Puts LF between the lines and none after the last, so {"a", "", "b"} becomes "a\n\nb" and an
// empty list gives an empty text.
QString LinesText(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += "\n";
    joined += lines[i];
  }
  return text::Cp1252ToQString(joined);
}

std::vector<std::string> TextLines(const QString& t) {
  std::vector<std::string> lines;
  for (const QString& line : t.split(QLatin1Char('\n'))) lines.push_back(text::QStringToCp1252(line));
  // Splitting an empty string still yields one empty element; clearing it makes an empty memo come
  // back as no lines instead of one blank line.
  if (t.isEmpty()) lines.clear();
  return lines;
}

// The field's text as memo lines (CR LF, CR or LF end a line).
QString FieldText(TField* f) {
  std::string joined;
  const std::vector<std::string> lines = text::SplitLines(f->AsString());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += "\n";
    joined += lines[i];
  }
  return text::Cp1252ToQString(joined);
}

bool IsBlob(TField* f) { return f && f->IsBlob(); }

}  // namespace

// --- form ---------------------------------------------------------------------

TdcMemoDlg::TdcMemoDlg(TdcMemoDialog* component, bool editable, QWidget* parent)
    : QDialog(parent), component_(component), editable_(editable) {
  setObjectName(QStringLiteral("TdcMemoDlg"));
  setWindowTitle(QStringLiteral("Dialog"));
  resize(561, 395);
  setBackgroundRole(QPalette::Button);
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(11);
  f.setBold(true);
  setFont(f);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName(QStringLiteral("Memo"));
  memo_->setGeometry(0, 0, 545, 321);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setTabChangesFocus(false);
  // The memo has the focus while the user types, so its key presses have to be caught before the
  // text control consumes them.
  memo_->installEventFilter(this);
  userButtonPanel_ = new QFrame(this);
  userButtonPanel_->setObjectName(QStringLiteral("UserButtonPanel"));
  userButtonPanel_->setGeometry(0, 322, 237, 41);
  userButtonPanel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  // The panel stays hidden until showEvent finds at least one button caption to show.
  userButtonPanel_->hide();
  userButton1_ = new QPushButton(userButtonPanel_);
  userButton1_->setObjectName(QStringLiteral("UserButton1"));
  userButton1_->setGeometry(16, 8, 89, 26);
  userButton1_->hide();
  userButton2_ = new QPushButton(userButtonPanel_);
  userButton2_->setObjectName(QStringLiteral("UserButton2"));
  userButton2_->setGeometry(128, 8, 89, 26);
  userButton2_->hide();
  ok_ = CreateDialogButton(this, dbkOK);
  cancel_ = CreateDialogButton(this, dbkCancel);
  // OK confirms through Confirm (the flag tells Close not to ask).
  QObject::disconnect(ok_, nullptr, this, nullptr);
  connect(ok_, &QAbstractButton::clicked, this, [this] { Confirm(); });
  setTabOrder(memo_, ok_);
  setTabOrder(ok_, cancel_);
  // The handlers are looked up at the time of the click, so they may be assigned after the form is
  // built.
  connect(userButton1_, &QPushButton::clicked, this, [this] {
    if (component_ && component_->OnUserButton1Click) component_->OnUserButton1Click(component_, this, memo_);
  });
  connect(userButton2_, &QPushButton::clicked, this, [this] {
    if (component_ && component_->OnUserButton2Click) component_->OnUserButton2Click(component_, this, memo_);
  });
}

void TdcMemoDlg::Confirm() {
  // The flag has to be set before the dialog closes, because reject() reads it to decide whether
  // to ask about changes. The OK button, Ctrl+Enter and F2 all come through here.
  okPressed_ = true;
  confirmed_ = true;
  accept();
}

void TdcMemoDlg::reject() {
  if (memo_->document()->isModified() && !okPressed_) {
    const int answer = gui::MessageBox(Intl().UserMessages().MemoChangesWarning, gui::MB_YESNO | gui::MB_ICONQUESTION, this);
    if (answer != gui::IDYES) return;  // No keeps the editor open
  }
  QDialog::reject();
}

void TdcMemoDlg::showEvent(QShowEvent* event) {
  // The set-up runs once; a later show of the same form keeps the size and text it already has.
  if (!shown_) {
    shown_ = true;
    memo_->setFont(ShowFont);
    setWindowTitle(text::Cp1252ToQString(ShowCaption));
    // Position 0,0 means the given size, centred. One positive coordinate is enough to take the
    // bounds literally, as with 0,50. What remains, such as -1,-1, keeps the size set in the
    // constructor. This must come before setFixedSize, which freezes the current size.
    if (ShowLeft == 0 && ShowTop == 0) {
      resize(ShowWidth, ShowHeight);
      if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    } else if (ShowLeft > 0 || ShowTop > 0) {
      setGeometry(ShowLeft, ShowTop, ShowWidth, ShowHeight);
    } else if (QScreen* s = screen()) {
      move(s->availableGeometry().center() - rect().center());  // designed size, centred
    }
    // Without mSizeable: a dialog border (fixed size).
    if (component_ && !component_->MemoAttributes().Contains(mSizeable)) setFixedSize(size());
    if (component_) {
      // Buttons without a caption take no room. With both captions set, the first spans 10 to 99,
      // the second starts at 114 and ends at 203, and the panel becomes 213 wide.
      int x = 10;
      int right = 0;
      for (auto [button, caption] : {std::pair{userButton1_, component_->UserButton1Caption},
                                     std::pair{userButton2_, component_->UserButton2Caption}}) {
        if (caption.empty()) continue;
        button->setText(text::Cp1252ToQString(caption));
        button->move(x, button->y());
        button->show();
        right = button->geometry().right() + 1;
        x = right + 15;
      }
      if (right > 0) {
        userButtonPanel_->resize(right + 10, userButtonPanel_->height());
        userButtonPanel_->show();
      }
    }
    QFont f = font();
    const TFontStyles style = Intl().DialogFontStyle();
    f.setBold(style.Contains(TFontStyle::fsBold));
    f.setItalic(style.Contains(TFontStyle::fsItalic));
    f.setUnderline(style.Contains(TFontStyle::fsUnderline));
    f.setStrikeOut(style.Contains(TFontStyle::fsStrikeOut));
    setFont(f);
    memo_->setFont(ShowFont);
    // The order matters: text that the OnInitDialog handler puts into the memo must not count as a
    // user edit. Hence the modified flag is cleared after the handler, and the connection that
    // enables OK is made last.
    if (component_) component_->DoInitDialog(this);
    memo_->document()->setModified(false);
    connect(memo_, &QPlainTextEdit::textChanged, this, [this] { ok_->setEnabled(true); });
    LayoutControls();
  }
  QDialog::showEvent(event);
}

void TdcMemoDlg::resizeEvent(QResizeEvent* event) {
  // No layout manager is in use, so the controls have to be placed again after each change of
  // size.
  QDialog::resizeEvent(event);
  LayoutControls();
}

void TdcMemoDlg::LayoutControls() {
  const int memoW = width() - 20 + 8;  // the form's outer width less 20
  const int memoH = height() - 53;
  memo_->setGeometry(6, 6, std::max(0, memoW), std::max(0, memoH));
  const int top = memoH + 17;
  const int bw = ok_->width();
  // isHidden() tells whether the panel itself was hidden, which also works while the dialog is not
  // on screen yet and isVisible() is still false.
  if (userButtonPanel_->isVisible() || !userButtonPanel_->isHidden())
    userButtonPanel_->move(userButtonPanel_->x(), 6 + memoH);
  // Cancel ends 20 pixels before memoW and OK ends 20 pixels before Cancel, whatever the button
  // width is. At a form width of 561, memoW is 549 and Cancel ends at 529.
  if (editable_) {
    ok_->move(memoW - 2 * bw - 40, top);
    cancel_->move(memoW - bw - 20, top);
    cancel_->show();
  } else if (!userButtonPanel_->isHidden()) {
    ok_->move(6 + memoW - bw - 25, top);
  } else {
    ok_->move(6 + (memoW - bw) / 2, top);
  }
  ok_->show();
  if (!editable_) cancel_->hide();
}

bool TdcMemoDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == memo_ && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    // Plain Enter is left to the memo as a line break; only with Ctrl does it confirm. Returning
    // true keeps the memo from seeing the key as well.
    if ((enter && (k->modifiers() & Qt::ControlModifier)) || k->key() == Qt::Key_F2) {
      Confirm();
      return true;
    }
    if (k->key() == Qt::Key_Escape) {
      reject();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TdcMemoDlg::keyPressEvent(QKeyEvent* event) {
  // QDialog would call reject() for Escape. Stopping it here means Escape cancels through the
  // memo's event filter, not while a button has the focus.
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // swallowed as a form key press
    return;
  }
  QDialog::keyPressEvent(event);
}

// --- component ------------------------------------------------------------------

const TClassInfo& TdcMemoDialog::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TdcMemoDialog>("TdcMemoDialog", &TComponent::StaticClass()).Build();
  return info;
}

TdcMemoDialog::TdcMemoDialog(TComponent* owner) : TComponent(owner) {}
TdcMemoDialog::~TdcMemoDialog() = default;

void TdcMemoDialog::DoInitDialog(TdcMemoDlg* dialog) {
  if (OnInitDialog) OnInitDialog(this, dialog);
}

void TdcMemoDialog::DoCloseDialog(TdcMemoDlg* dialog) {
  if (OnCloseDialog) OnCloseDialog(this, dialog);
}

bool TdcMemoDialog::Execute() {
  return ShowMemoEditor(QApplication::activeWindow(), *this, !memoAttributes_.Contains(mViewOnly));
}

bool ShowMemoEditor(QWidget* ownerForm, TdcMemoDialog& md, bool editable) {
  // Without a data source, a data set or a field, the pointer is null and the component's Lines
  // are edited instead.
  TField* field = md.DataSource() && md.DataSource()->DataSet() ? md.Field() : nullptr;
  // The caller's editable flag can be lowered here but not raised.
  if (field && IsBlob(field) && field->ReadOnly()) editable = false;
  TdcMemoDlg form(&md, editable);
  if (ownerForm && ownerForm->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
    form.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  form.Memo()->setPlainText(field ? FieldText(field) : LinesText(md.Lines()));
  form.Memo()->setLineWrapMode(md.MemoAttributes().Contains(mWordWrap) ? QPlainTextEdit::WidgetWidth
                                                                      : QPlainTextEdit::NoWrap);
  form.ShowFont = md.Font();
  form.ShowCaption = md.Caption();
  form.ShowLeft = md.DlgLeft;
  form.ShowTop = md.DlgTop;
  form.ShowWidth = md.DlgWidth;
  form.ShowHeight = md.DlgHeight;
  if (!editable) {
    form.CancelButton()->hide();
    form.Memo()->setReadOnly(true);
  } else {
    // OK stays disabled until the first textChanged after the form has been set up in showEvent.
    form.OKButton()->setEnabled(false);
  }
  const bool confirmed = form.exec() == QDialog::Accepted;
  // The close handler runs after Cancel too. It runs before the memo is read, so changes it makes
  // to the text are still stored after OK.
  md.DoCloseDialog(&form);
  // F2 can also confirm a view-only form; the result is then true, but nothing is written.
  if (editable && confirmed) {
    const QString t = form.Memo()->toPlainText();
    if (field) {
      // The data set is put into edit mode before the field is assigned.
      field->DataSet()->Edit();
      std::string value;
      const std::vector<std::string> lines = TextLines(t);
      // The field gets CR LF between lines and none at the end, so lines "a" and "b" are stored as
      // "a\r\nb", whichever line ends the field had before.
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) value += "\r\n";
        value += lines[i];
      }
      field->SetAsString(value);
    } else {
      md.SetLines(TextLines(t));
    }
  }
  return confirmed;
}
