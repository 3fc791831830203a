/*
 * Asks the user for one line of text in a modal dialog. RunDesignerInputBox converts the texts,
 * runs the box and writes the answer back only after acceptance. The constructor creates all
 * widgets before it calls LayOut, which sizes them by the font, and a later font change calls
 * LayOut again.
 */
#include "designer/ui/input_box.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <cmath>

#include "platform/text.h"

namespace {

// The platform's MulDiv: value x numerator / denominator, rounded.
int MulDiv(int value, int numerator, int denominator) {
  // The product is formed in double, so it cannot overflow int before the division. 14 x 13 / 8 =
  // 22.75 gives 23.
  return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

}  // namespace

QSize TDesignerInputBox::AverageCharSize(const QFont& font) {
  const QFontMetrics metrics(font);
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Integer division drops the rest: a text 350 pixels wide gives 6, not 6.73.
  return QSize(metrics.horizontalAdvance(letters) / 52, metrics.height());
}

TDesignerInputBox::TDesignerInputBox(const QString& caption, const QString& prompt, const QString& value,
                                     QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("InputQueryDialog");
  setWindowTitle(caption);
  prompt_ = new QLabel(prompt, this);
  prompt_->setObjectName("Prompt");
  edit_ = new QLineEdit(this);
  edit_->setObjectName("Edit");
  // A longer offered value is cut to 255 characters too, so accepting it untouched returns the
  // shortened text.
  edit_->setMaxLength(255);
  edit_->setText(value);
  edit_->selectAll();
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName("OKButton");
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Abbrechen"), this);
  cancel_->setObjectName("CancelButton");
  // Keeps OK the default even while this button has the focus, so Enter there still accepts.
  cancel_->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  LayOut();
  edit_->setFocus();
}

void TDesignerInputBox::LayOut() {
  const QSize unit = AverageCharSize(font());
  // A horizontal unit is a quarter of the character width, a vertical one an eighth of its height.
  // With characters of 6 x 13 pixels the dialog becomes 270 x 102.
  auto h = [&](int v) { return MulDiv(v, unit.width(), 4); };
  auto v = [&](int n) { return MulDiv(n, unit.height(), 8); };
  setFixedSize(h(180), v(63));
  prompt_->adjustSize();
  prompt_->move(h(8), v(8));
  edit_->setGeometry(h(8), v(19), h(164), edit_->sizeHint().height());
  // Two buttons of 50 units with a gap of 4 leave 38 units on either side of the 180.
  ok_->setGeometry(h(38), v(41), h(50), v(14));
  cancel_->setGeometry(h(92), v(41), h(50), v(14));
  // Runs on every layout, so a font change also centres a dialog that the user had moved.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

void TDesignerInputBox::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::FontChange) LayOut();
}

QString TDesignerInputBox::Value() const { return edit_->text(); }

bool RunDesignerInputBox(const std::string& caption, const std::string& prompt, std::string& value) {
  TDesignerInputBox box(text::Cp1252ToQString(caption), text::Cp1252ToQString(prompt), text::Cp1252ToQString(value));
  if (box.exec() != QDialog::Accepted) return false;
  value = text::QStringToCp1252(box.Value());
  return true;
}
