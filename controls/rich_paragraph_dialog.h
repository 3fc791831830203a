#pragma once
// The paragraph dialog (indents, alignment, spacing, line spacing) and the tab
// dialog (tab stops) of a rich-text edit. Values are shown and entered in the
// control's MeasurementUnits; a value more than 31680 twips (22 inches) from
// zero is refused. An empty Left, First line, Right, Before or After counts
// as 0, an empty At with "Multiple" as one line (20).

#include <QDialog>

class QComboBox;
class TdcDBComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TdcCustomRichEdit;

class TdcRichParagraphDialog : public QDialog {
  Q_OBJECT
public:
  explicit TdcRichParagraphDialog(TdcCustomRichEdit* edit);
  QLineEdit* LeftEdit() const { return left_; }
  QLineEdit* RightEdit() const { return right_; }
  QLineEdit* FirstLineEdit() const { return first_; }
  QLineEdit* BeforeParagraphEdit() const { return before_; }
  QLineEdit* AfterParagraphEdit() const { return after_; }
  QLineEdit* WithinParagraphEdit() const { return at_; }
  TdcDBComboBox* AlignmentCombo() const { return align_; }
  QComboBox* LineSpacingComboBox() const { return spacing_; }
  QPushButton* OKBtn() const { return ok_; }
  void accept() override;

private:
  void SpacingKindChosen(int index);
  bool Check(QLineEdit* e, bool emptyOk);
  TdcCustomRichEdit* edit_;
  QLineEdit *left_, *right_, *first_, *before_, *after_, *at_;
  TdcDBComboBox* align_;
  QComboBox* spacing_;
  QPushButton* ok_;
  bool settingAt_ = false;
};

class TdcRichTabDialog : public QDialog {
  Q_OBJECT
public:
  explicit TdcRichTabDialog(TdcCustomRichEdit* edit);
  QLineEdit* Edit1() const { return edit1_; }
  QListWidget* ListBox1() const { return list_; }
  QPushButton* SetButton() const { return set_; }
  QPushButton* ClearButton() const { return clear_; }
  QPushButton* ClearAllButton() const { return clearAll_; }
  QPushButton* OKButton() const { return ok_; }
  // "&Set": adds the edit's value when it is a position of 0 to 31680 twips.
  bool SetTab();
  void accept() override;

protected:
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  TdcCustomRichEdit* edit_;
  QLineEdit* edit1_;
  QListWidget* list_;
  QPushButton *set_, *clear_, *clearAll_, *ok_, *cancel_;
};
