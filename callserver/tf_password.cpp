/*
 * Asks for the PIN and closes the dialog as accepted when it matches the one TDMCallCenter
 * returns, or as rejected otherwise. A new PIN can be set in the same dialog: an event filter
 * watches focus and keys, unlocks the repeat field and the change button once the current PIN is
 * right, and locks them again when focus returns to the first field. The PIN itself stays with
 * TDMCallCenter; the dialog compares and stores it as CP1252 text.
 */
#include "callserver/tf_password.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "callserver/dialog_exception_scope.h"
#include "callserver/dm_call_center.h"
#include "callserver/ui_services.h"
#include "platform/gui/dialogs.h"
#include "platform/text.h"

namespace {
void SystemMessage(QWidget* parent, const char* textUtf8, const char* captionUtf8) {
  gui::MessageBox(text::Utf8ToCp1252(textUtf8), text::Utf8ToCp1252(captionUtf8), gui::MB_OK, parent);
}

QLineEdit* PinEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setEchoMode(QLineEdit::Password);
  return e;
}
}  // namespace

TfPassword::TfPassword(TDMCallCenter& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("fPassword"));
  setWindowTitle(QStringLiteral("Passwort"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* v = new QVBoxLayout(this);
  auto* top = new QGridLayout();
  auto* label = new QLabel(QStringLiteral("Passwort"), this);
  editPW_ = PinEdit(this, "EditPW");
  label->setBuddy(editPW_);
  top->addWidget(label, 0, 0);
  top->addWidget(editPW_, 0, 1);
  v->addLayout(top);
  auto* group = new QGroupBox(QStringLiteral("neues Passwort vergeben"), this);
  group->setObjectName(QStringLiteral("GroupBox1"));
  auto* g = new QGridLayout(group);
  editNewPW1_ = PinEdit(group, "EditNewPW1");
  editNewPW2_ = PinEdit(group, "EditNewPW2");
  // The repeat field and the change button stay locked until EditNewPW1Enter has checked the
  // current PIN.
  editNewPW2_->setEnabled(false);
  btChange_ = new QPushButton(QString::fromUtf8("Ändern"), group);
  btChange_->setObjectName(QStringLiteral("btChange"));
  btChange_->setEnabled(false);
  // With auto-default on, the button would take over the Enter key just by getting focus;
  // EditNewPW1Enter hands it over explicitly instead.
  btChange_->setAutoDefault(false);
  g->addWidget(editNewPW1_, 0, 0);
  g->addWidget(editNewPW2_, 1, 0);
  g->addWidget(btChange_, 1, 1);
  v->addWidget(group);
  btOk_ = new QPushButton(QStringLiteral("OK"), this);
  btOk_->setObjectName(QStringLiteral("btOk"));
  btOk_->setDefault(true);
  v->addWidget(btOk_, 0, Qt::AlignRight);

  editPW_->installEventFilter(this);
  editNewPW1_->installEventFilter(this);
  connect(btOk_, &QPushButton::clicked, this, [this] { callserver::RunDialogHandler(editPW_, [this] { btOkClick(); }); });
  connect(btChange_, &QPushButton::clicked, this,
          [this] { callserver::RunDialogHandler(editNewPW1_, [this] { btChangeClick(); }); });
}

void TfPassword::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Qt sends a show event whenever the dialog becomes visible again, so shown_ limits the
  // first-start message to one appearance.
  if (shown_) return;
  shown_ = true;
  callserver::RunDialogHandler(nullptr, [this] { FormShow(); });
}

bool TfPassword::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::FocusIn) {
    if (watched == editPW_) callserver::RunDialogHandler(nullptr, [this] { EditPWEnter(); });
    if (watched == editNewPW1_) callserver::RunDialogHandler(nullptr, [this] { EditNewPW1Enter(); });
  } else if (e->type() == QEvent::KeyPress && watched == editNewPW1_) {
    const auto* key = static_cast<QKeyEvent*>(e);
    // Returning true swallows the key, so a refused character does not reach the line edit.
    if (!EditNewPWKeyPress(key->text())) return true;
  }
  return QDialog::eventFilter(watched, e);
}

void TfPassword::FormShow() {
  const std::string factory = dm_.GetFirstStartPassword();
  // An empty result means there is no factory PIN to tell, and the plain tooltip is enough.
  if (factory.empty()) {
    editPW_->setToolTip(QStringLiteral("Hier geben Sie Ihr Passwort ein."));
    return;
  }
  const std::string line = text::Utf8ToCp1252("Beim ersten Aufruf von Telvanto lautet Ihr Passwort: ") + factory;
  editPW_->setToolTip(text::Cp1252ToQString(line));
  ::ShowTimedMessage(line + "\r\n" + text::Utf8ToCp1252("Bitte ändern Sie zu Ihrer eigen Sicherheit das Passwort"),
                     text::Utf8ToCp1252("Voreingestelltes Passwort"), callserver::bkOK, -1);
}

void TfPassword::btOkClick() {
  if (text::QStringToCp1252(editPW_->text()) == dm_.GetPassword()) {
    // While a factory PIN is still reported, a correct entry also stores the current PIN through
    // SetPassword.
    if (!dm_.GetFirstStartPassword().empty()) dm_.SetPassword(dm_.GetPassword());
    accept();
  } else {
    reject();
  }
}

// Going back to the current PIN voids the earlier check: the entry has to pass EditNewPW1Enter
// again before a new PIN can be set.
void TfPassword::EditPWEnter() {
  editNewPW2_->setEnabled(false);
  btChange_->setEnabled(false);
  editNewPW1_->clear();
  editNewPW2_->clear();
}

void TfPassword::EditNewPW1Enter() {
  if (text::QStringToCp1252(editPW_->text()) != dm_.GetPassword()) {
    SystemMessage(this, "Falsches Passwort eingegeben", "Falsches Passwort");
    editPW_->clear();
    // This focus change sends FocusIn to editPW_, so the filter runs EditPWEnter, which locks the
    // repeat field and the button.
    editPW_->setFocus();
    editNewPW1_->clear();
    return;
  }
  editNewPW2_->setEnabled(true);
  btChange_->setEnabled(true);
  btOk_->setDefault(false);
  btChange_->setDefault(true);
}

bool TfPassword::EditNewPWKeyPress(const QString& key) {
  if (key.isEmpty()) return true;  // navigation keys carry no character
  const QChar c = key.at(0);
  // Codes 1 to 31 are control characters such as Backspace (8) and Enter (13), which must get
  // through for editing and for the default button.
  if ((c.unicode() >= 1 && c.unicode() <= 31) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) return true;
  SystemMessage(this, "Ein Passwort darf nur aus den Zahlen 0 bis 9 bestehen!", "Falsche Taste");
  editNewPW1_->clear();
  return false;
}

void TfPassword::btChangeClick() {
  const std::string pin1 = text::QStringToCp1252(editNewPW1_->text());
  const std::string pin2 = text::QStringToCp1252(editNewPW2_->text());
  // An empty PIN would read back as the factory PIN and a first start.
  if (pin1 == pin2 && pin1.empty()) {
    SystemMessage(this, "Das neue Passwort darf nicht leer sein", "Falsches Passwort");
  } else if (pin1 == pin2) {
    dm_.SetPassword(pin1);
    accept();
    return;
  } else {
    SystemMessage(this, "Passwörter stimmen nicht überein", "Falsches Passwort");
  }
  // Both refusals end here with the dialog still open, so the user types the new PIN twice again
  // from empty fields.
  editNewPW1_->clear();
  editNewPW2_->clear();
  editNewPW1_->setFocus();
}
