#pragma once
// The input dialog of the INPUTBOX report function: a prompt, one edit
// with the offered text (all of it selected), OK and "Abbrechen", laid out
// in dialog units of its font and centred on the screen, above all windows.

#include <QDialog>
#include <QSize>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TDesignerInputBox : public QDialog {
public:
  TDesignerInputBox(const QString& caption, const QString& prompt, const QString& value, QWidget* parent = nullptr);

  QString Value() const;
  QLabel* Prompt() const { return prompt_; }
  QLineEdit* Edit() const { return edit_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  // The font's average character size: the width of the 52 letters A to Z
  // and a to z divided by 52, and the height of that text.
  static QSize AverageCharSize(const QFont& font);
  // Lays the dialog out again for its current font.
  void LayOut();

protected:
  void changeEvent(QEvent* event) override;

private:
  QLabel* prompt_;
  QLineEdit* edit_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

// Shows the dialog modally; true with the entered text in value on OK,
// value unchanged on Cancel. Texts are cp1252.
bool RunDesignerInputBox(const std::string& caption, const std::string& prompt, std::string& value);
