#pragma once
// The design-time dialogs of the text and expression controls: text (or
// expression), Width and Height, Autosize, Stretch, Transparent and, for
// expressions, the format mask.

#include <QDialog>
#include <string>

#include "report/br_printable_editor.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TComponent;
class TBRCustomLabel;
class TBRExpr;

struct TBRTextControlSettings {
  std::string Text;  // the label's caption or the control's expression
  int Width = 0;
  int Height = 0;
  bool AutoSize = false;
  bool Stretch = false;
  bool Transparent = false;
  std::string Mask;  // expression controls only
};

class TBRLabelEditorForm : public QDialog {
  Q_OBJECT
public:
  // expression: the "Expression settings" form with the builder button and the mask.
  explicit TBRLabelEditorForm(bool expression, QWidget* parent = nullptr);
  void Load(const TBRTextControlSettings& s);
  // Converts the fields; a width or height that is not a number raises and
  // leaves settings untouched.
  void Store(TBRTextControlSettings& s) const;
  QLineEdit* TextEdit() const { return text_; }
  QLineEdit* WidthEdit() const { return width_; }
  QLineEdit* HeightEdit() const { return height_; }
  QCheckBox* AutoSizeBox() const { return autoSize_; }
  QCheckBox* StretchBox() const { return stretch_; }
  QCheckBox* TransparentBox() const { return transparent_; }
  QComboBox* MaskBox() const { return mask_; }
  QPushButton* OKButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  QPushButton* BuilderButton() const { return builder_; }
  TComponent* DatasetForm = nullptr;
  TBRTextControlSettings Result;

private:
  void Accept();
  QLineEdit* text_;
  QLineEdit* width_;
  QLineEdit* height_;
  QCheckBox* autoSize_;
  QCheckBox* stretch_;
  QCheckBox* transparent_;
  QComboBox* mask_ = nullptr;
  QPushButton* builder_ = nullptr;
  QPushButton* ok_;
  QPushButton* cancel_;
};

class TBRExprEditorForm : public TBRLabelEditorForm {
  Q_OBJECT
public:
  explicit TBRExprEditorForm(QWidget* parent = nullptr) : TBRLabelEditorForm(true, parent) {}
};

// The editor of a text control (TBRLabel): its colour, font, caption and
// alignment, and the "Text Settings" dialog over caption, size and options.
class TBRLabelEditor : public TBRPrintableEditor {
public:
  // Raises EBRError when the control is not a text control.
  explicit TBRLabelEditor(TBRPrintable& control);
  TColor ControlColor() const override;
  void WriteControlColor(TColor value) override;
  TFont* ControlFont() const override;
  void WriteControlFont(TFont* font) override;
  const TClassInfo& ControlClass() const override;
  std::string ControlText() const override;
  void WriteControlText(const std::string& text) override;
  std::string EditorKey() const override { return "BRLABEL"; }
  std::string EditorDescription() const override { return "Text Control"; }
  TAlignment ControlAlignment() const override;
  void WriteControlAlignment(TAlignment value) override;
  bool EditInDialog() override;
  // The dialog's parent window.
  QWidget* Parent = nullptr;

protected:
  TBRCustomLabel& Label() const { return label_; }
  // The dialog's fields from the control; Width and Height in the report's
  // units, as whole numbers.
  TBRTextControlSettings ReadSettings() const;
  // Writes the accepted fields back; a size left as shown keeps its exact value.
  void WriteSettings(const TBRTextControlSettings& shown, const TBRTextControlSettings& accepted);
  bool RunDialog(TBRLabelEditorForm& form);

private:
  TBRCustomLabel& label_;
};

// The editor of an expression control (TBRExpr): the expression instead of
// the caption, and the format mask in its "Expression settings" dialog,
// whose "..." button runs the expression builder over the control's form.
class TBRExprEditor : public TBRLabelEditor {
public:
  // Raises EBRError when the control is not an expression control.
  explicit TBRExprEditor(TBRPrintable& control);
  const TClassInfo& ControlClass() const override;
  std::string ControlText() const override;
  void WriteControlText(const std::string& text) override;
  std::string EditorKey() const override { return "BREXPR"; }
  std::string EditorDescription() const override { return "Expression Control"; }
  bool EditInDialog() override;

private:
  TBRExpr& expr_;
};

// Registers the two editor classes; RegisterReportWindows does it with the
// report's other windows.
void RegisterTextControlEditors();

// Runs the dialog; true when accepted, settings then hold the choices.
bool EditTextControl(TBRTextControlSettings& settings, QWidget* parent = nullptr);
bool EditExprControl(TBRTextControlSettings& settings, TComponent* datasetForm, QWidget* parent = nullptr);
