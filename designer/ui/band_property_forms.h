#pragma once
// The band dialogs of the designer: the general band dialog (type, page
// filter, loop and strings pages, class change), the group, sub-detail and
// child band dialogs, and the list editor of a strings band.

#include <QStringList>
#include <string>
#include <vector>

#include "designer/ui/brd_property_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TBRCustomBand;
class TBRDesignChildBand;
class TBRDesignGroup;
class TBRDesignSubdetail;
class TBRepDesigner;
class TbrdColorCombo;
class TDataSource;
class TdcCustomMaskEdit;
class TFrameSection;
class TUpDown;

// Entry routines: true when the user chose OK. The general band dialog may
// hand back a band of another class in band.
bool EditBandProperties(TBRepDesigner& designer, QWidget* owner, TBRCustomBand*& band);
bool EditGroupProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignGroup* band);
bool EditSubDetailProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignSubdetail* band);
bool EditChildBandProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignChildBand* band);

// The lines of a strings band, edited in a memo.
class TStringbandItemsForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TStringbandItemsForm(QWidget* owner, QStringList& items);
  void LoadFrom() override;
  void StoreTo() override;
  QPlainTextEdit* Memo() const { return memo_; }

private:
  QStringList& items_;
  QPlainTextEdit* memo_;
};

// The condition edit with its "..." button, and the print-page boxes the
// band and child dialogs share.
struct TBandConditionRow {
  QWidget* row;
  QLineEdit* edit;
  QToolButton* button;
};

class TBandPropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  // Positions of the type list.
  enum { kTitle, kPageHeader, kColumnHeader, kDetail, kGroupHeader, kGroupFooter, kSummary, kPageFooter, kLoop,
         kStrings };
  TBandPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRCustomBand*& band);
  void LoadFrom() override;
  void StoreTo() override;
  bool CheckInput() override;
  // The rules that follow the type list.
  void TypeChanged();
  // "Strings bearbeiten ...".
  void EditStrings();

  QComboBox* TypeCombo;
  QTabWidget* Pages;
  QComboBox* LinkCombo;
  TFrameSection* Frame;
  TbrdColorCombo* ColorCombo;
  QLineEdit* ConditionEdit;
  QCheckBox* NotOnLastPage;
  QCheckBox* NotOnFirstPage;
  QCheckBox* OddPages;
  QCheckBox* EvenPages;
  QCheckBox* ForceNewPage;
  QCheckBox* ForceNewColumn;
  QCheckBox* AlignToBottom;
  QComboBox* LoopMasterCombo;
  QCheckBox* LoopPrintBefore;
  QCheckBox* LoopAlignToBottom;
  QCheckBox* LoopForceNewPage;
  QCheckBox* LoopForceNewColumn;
  TdcCustomMaskEdit* PrintCountEdit;
  TUpDown* PrintCountUpDown;
  QComboBox* StringsMasterCombo;
  QCheckBox* StringsPrintBefore;
  QCheckBox* StringsAlignToBottom;
  QCheckBox* StringsForceNewPage;
  QCheckBox* StringsForceNewColumn;
  QPushButton* StringsButton;
  QStringList Items;  // the working copy of a strings band's lines

private:
  TBRepDesigner& designer_;
  TBRCustomBand*& band_;
};

class TGroupPropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TGroupPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignGroup* band);
  void LoadFrom() override;
  void StoreTo() override;
  bool CheckInput() override;
  // The footer box's button: a new group footer band, kept even on Cancel.
  void NewFooter();

  QLineEdit* GroupEdit;
  QLineEdit* ConditionEdit;
  QComboBox* MasterCombo;
  QComboBox* LinkCombo;
  QComboBox* FooterCombo;
  QToolButton* NewFooterButton;
  TFrameSection* Frame;
  TbrdColorCombo* ColorCombo;
  QCheckBox* AlignToBottom;
  QCheckBox* ForceNewPage;
  QCheckBox* ForceNewColumn;
  QCheckBox* ReprintOnNewPage;

private:
  TBRepDesigner& designer_;
  TBRDesignGroup* band_;
};

class TSubdetailPropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TSubdetailPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignSubdetail* band);
  void LoadFrom() override;
  void StoreTo() override;
  bool CheckInput() override;
  void NewHeader();
  void NewFooter();

  QCheckBox* PrintBefore;
  QComboBox* DataSetCombo;
  QComboBox* MasterCombo;
  QComboBox* HeaderCombo;
  QComboBox* FooterCombo;
  QToolButton* NewHeaderButton;
  QToolButton* NewFooterButton;
  TFrameSection* Frame;
  TbrdColorCombo* ColorCombo;
  QCheckBox* AlignToBottom;
  QCheckBox* ForceNewPage;
  QCheckBox* ForceNewColumn;
  QLineEdit* ConditionEdit;
  QCheckBox* PrintIfEmpty;

private:
  TBRepDesigner& designer_;
  TBRDesignSubdetail* band_;
  std::vector<TDataSource*> sources_;
};

class TChildPropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TChildPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignChildBand* band);
  void LoadFrom() override;
  void StoreTo() override;
  bool CheckInput() override;

  QComboBox* LinkCombo;
  QComboBox* ParentCombo;
  TFrameSection* Frame;
  TbrdColorCombo* ColorCombo;
  QCheckBox* AlignToBottom;
  QCheckBox* ForceNewPage;
  QCheckBox* ForceNewColumn;
  QCheckBox* NotOnFirstPage;
  QCheckBox* OddPages;
  QCheckBox* EvenPages;
  QLineEdit* ConditionEdit;

private:
  TBRepDesigner& designer_;
  TBRDesignChildBand* band_;
};
