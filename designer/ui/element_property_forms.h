#pragma once
// The property dialogs of the designed report's printable elements: text,
// expression, memo, system data, shape, picture, picture and rich text from
// a data field, the data-field text (one element, or every selected one)
// with its value map, and the frame dialog for the selection.

#include <string>
#include <vector>

#include "designer/ui/brd_property_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class TBRDesignDBImage;
class TBRDesignDBRichtext;
class TBRDesignDBText;
class TBRDesignExpr;
class TBRDesignImage;
class TBRDesignLabel;
class TBRDesignMemo;
class TBRDesignShape;
class TBRDesignSysdata;
class TBRepDesigner;
class TColorButton;
class TDataSource;
class TdcCustomMaskEdit;
class TdcDBComboBox;
class TFontButton;
class TFrameSection;
class TRotationEdit;
class TUpDown;

// Entry routines: true when the user chose OK.
bool EditLabelProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignLabel* element);
bool EditExpressionProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignExpr* element);
bool EditMemoProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignMemo* element);
bool EditSysDataProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignSysdata* element);
bool EditShapeProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignShape* element);
bool EditImageProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignImage* element);
bool EditDBImageProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignDBImage* element);
// Without element: the several-elements mode over the selection.
bool EditDBTextProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignDBText* element);
// False without opening when the element has no data set.
bool EditDBRichTextProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignDBRichtext* element);
// The frame of the first selected element (the report's without a
// selection); OK writes it to every selected element.
void EditFrameProperties(TBRepDesigner& designer, QWidget* owner);

class TLabelPropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TLabelPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignLabel* element);
  void LoadFrom() override;
  void StoreTo() override;
  bool CheckInput() override;
  QLineEdit* CaptionEdit;
  TRotationEdit* Rotation;
  TFontButton* FontButton;
  TColorButton* ColorButton;
  QComboBox* AlignmentCombo;
  QCheckBox* WordWrap;
  QCheckBox* Transparent;
  QCheckBox* AutoSize;
  QCheckBox* AutoStretch;

private:
  TBRDesignLabel* element_;
};

class TExpressionPropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TExpressionPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignExpr* element);
  void LoadFrom() override;
  void StoreTo() override;
  bool CheckInput() override;
  // OK tests the expression as "Prüfen" does; one that fails is kept only
  // when the user says so, else the dialog stays open on it.
  void accept() override;
  QLineEdit* ExpressionEdit;
  QToolButton* ExpressionButton;
  QLineEdit* MaskEdit;
  QComboBox* MasterCombo;
  QCheckBox* ResetAfterPrint;
  TRotationEdit* Rotation;
  TFontButton* FontButton;
  TColorButton* ColorButton;
  QComboBox* AlignmentCombo;
  QCheckBox* WordWrap;
  QCheckBox* Transparent;
  QCheckBox* AutoSize;
  QCheckBox* AutoStretch;

private:
  TBRepDesigner& designer_;
  TBRDesignExpr* element_;
};

class TMemoPropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TMemoPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignMemo* element);
  void LoadFrom() override;
  void StoreTo() override;
  // "Leere Zeile unterdrücken": "%DEL" off or on at the caret's line.
  void ToggleEmptyLineMarker();
  QPlainTextEdit* MemoEdit;
  QPushButton* ExpressionButton;
  QPushButton* EmptyLineButton;
  TFontButton* FontButton;
  TColorButton* ColorButton;
  QComboBox* AlignmentCombo;
  QCheckBox* WordWrap;
  QCheckBox* AutoSize;
  QCheckBox* AutoStretch;

private:
  TBRepDesigner& designer_;
  TBRDesignMemo* element_;
};

class TSysDataPropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TSysDataPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignSysdata* element);
  void LoadFrom() override;
  void StoreTo() override;
  QLineEdit* TextEdit;
  QComboBox* TypeCombo;
  TFontButton* FontButton;
  TColorButton* ColorButton;
  QComboBox* AlignmentCombo;
  QCheckBox* AutoSize;
  QCheckBox* Transparent;

private:
  TBRepDesigner& designer_;
  TBRDesignSysdata* element_;
};

class TShapePropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TShapePropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignShape* element);
  void LoadFrom() override;
  void StoreTo() override;
  bool CheckInput() override;
  // The factor follows the "Rechteck" entry.
  void ShapeChanged();
  QComboBox* BrushStyleCombo;
  TColorButton* BrushColorButton;
  QComboBox* PenModeCombo;
  QComboBox* PenStyleCombo;
  TdcCustomMaskEdit* PenWidthEdit;
  TUpDown* PenWidthUpDown;
  TColorButton* PenColorButton;
  QComboBox* ShapeCombo;
  TdcDBComboBox* FactorCombo;

private:
  TBRepDesigner& designer_;
  TBRDesignShape* element_;
};

class TImagePropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TImagePropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignImage* element);
  void LoadFrom() override;
  void StoreTo() override;
  // "...": the open dialog in the folder of the edit's file.
  void BrowseFile();
  QLineEdit* FileEdit;
  QToolButton* FileButton;
  QCheckBox* Stretch;
  QCheckBox* Center;
  QCheckBox* AutoSize;

private:
  TBRepDesigner& designer_;
  TBRDesignImage* element_;
};

class TDBImagePropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TDBImagePropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignDBImage* element);
  void LoadFrom() override;
  void StoreTo() override;
  QComboBox* DataSetCombo;
  QComboBox* FieldCombo;
  QComboBox* AlignCombo;
  QCheckBox* Stretch;
  QCheckBox* Center;

private:
  TBRepDesigner& designer_;
  TBRDesignDBImage* element_;
  std::vector<TDataSource*> sources_;
};

class TDBTextPropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  // element null: the several-elements mode.
  TDBTextPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignDBText* element);
  void LoadFrom() override;
  void StoreTo() override;
  // "Feldwerte umsetzen...".
  void EditValueMap();
  QWidget* DataPanel;
  QComboBox* DataSetCombo;
  QComboBox* FieldCombo;
  QLineEdit* MaskEdit;
  QCheckBox* SuppressRepeated;
  QCheckBox* ReprintOnNewPage;
  QCheckBox* ReprintOnNewGroup;
  QCheckBox* BlankIfZero;
  QCheckBox* WordWrap;
  QCheckBox* Transparent;
  QCheckBox* AutoSize;
  QCheckBox* AutoStretch;
  QComboBox* AlignmentCombo;
  TFontButton* FontButton;
  TColorButton* ColorButton;
  QPushButton* MapButton;

private:
  // The shared write-back on one element (by published name).
  void StoreShared(TComponent* element) const;
  TBRepDesigner& designer_;
  TBRDesignDBText* element_;
  std::vector<TDataSource*> sources_;
};

// The value map: shown text and stored text per row.
class TDBTextMapForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TDBTextMapForm(QWidget* owner, TBRepDesigner& designer, TBRDesignDBText* element);
  void LoadFrom() override;
  void StoreTo() override;
  // "...": the builder on the current row's shown text.
  void EditShownExpression();
  QTableWidget* Grid;
  QToolButton* ExpressionButton;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool RowEmpty(int row) const;
  TBRepDesigner& designer_;
  TBRDesignDBText* element_;
};

class TDBRichtextPropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TDBRichtextPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignDBRichtext* element);
  void LoadFrom() override;
  void StoreTo() override;
  QComboBox* DataSetCombo;
  QComboBox* FieldCombo;
  QCheckBox* AutoStretch;
  QComboBox* AlignmentCombo;
  TFontButton* FontButton;
  TColorButton* ColorButton;

private:
  TBRepDesigner& designer_;
  TBRDesignDBRichtext* element_;
  std::vector<TDataSource*> sources_;
};

class TFramePropertyForm : public TBRDPropertyForm {
  Q_OBJECT
public:
  TFramePropertyForm(QWidget* owner, TBRepDesigner& designer);
  void LoadFrom() override;
  void StoreTo() override;
  bool CheckInput() override;
  TFrameSection* Frame;

private:
  TBRepDesigner& designer_;
};
