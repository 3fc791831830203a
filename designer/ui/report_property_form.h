#pragma once
// The report settings: paper (a named size or width and length of its
// own), orientation, margins, columns, the label settings and the report's
// title and description. Lengths are edited in the report's units.

#include "designer/ui/brd_property_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;
class TBRepDesigner;
class TDesignBandReport;
class TdcCustomMaskEdit;
class TUpDown;

class TReportPropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TReportPropertyForm(QWidget* owner, TBRepDesigner* designer, TDesignBandReport* report);

  void LoadFrom() override;
  void StoreTo() override;
  bool CheckInput() override;

  // Shows or hides the custom size panel for the chosen paper.
  void PaperChanged();
  // The up-down of a length edit: steps the edit named as the up-down
  // without its last six characters by one (not below 0).
  void StepLength(TUpDown* upDown, bool up);
  // A checked ask box stands for "asked before printing": its edit shows
  // 1 and is disabled with its up-down, in the colours of a disabled field.
  void AskChanged(QCheckBox* box);

  QTabWidget* Pages;
  QComboBox* PaperList;
  QWidget* CustomPanel;
  TdcCustomMaskEdit* WidthEdit;
  TdcCustomMaskEdit* LengthEdit;
  QRadioButton* Portrait;
  QRadioButton* Landscape;
  TdcCustomMaskEdit* TopEdit;
  TdcCustomMaskEdit* BottomEdit;
  TdcCustomMaskEdit* LeftEdit;
  TdcCustomMaskEdit* RightEdit;
  TdcCustomMaskEdit* ColumnSpaceEdit;
  TdcCustomMaskEdit* ColumnsEdit;
  TUpDown* ColumnsUpDown;
  // The seven unit labels: width, length, top, bottom, left, right, column space.
  QLabel* UnitLabels[7];
  QGroupBox* LabelBox;
  QLabel* FirstLabelCaption;
  TdcCustomMaskEdit* FirstLabelEdit;
  TUpDown* FirstLabelUpDown;
  QCheckBox* FirstLabelAsk;
  QLabel* LabelCountCaption;
  TdcCustomMaskEdit* LabelCountEdit;
  TUpDown* LabelCountUpDown;
  QCheckBox* LabelCountAsk;
  QLineEdit* TitleEdit;
  QPlainTextEdit* DescriptionMemo;

private:
  // A length as the edits show it (rounded to two decimals); setting the
  // width chooses the custom paper.
  void ShowLength(TdcCustomMaskEdit* edit, double value);
  void SelectCustomPaper();
  TdcCustomMaskEdit* LengthRow(QWidget* parent, const char* name, int unit, QWidget*& row);
  void LabelRow(QWidget* parent, const char* caption, const char* name, QLabel*& label, TdcCustomMaskEdit*& edit,
                TUpDown*& upDown, QCheckBox*& ask, QWidget*& row);

  TBRepDesigner* designer_;
  TDesignBandReport* report_;
};

// The settings dialog of report; true when the user chose OK.
bool EditReportProperties(TBRepDesigner& designer, TDesignBandReport* report);
