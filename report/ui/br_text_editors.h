#pragma once
// The design-time dialogs of the text and expression controls: text (or
// expression), Width and Height, Autosize, Stretch, Transparent and, for
// expressions, the format mask.

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TComponent;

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

// Runs the dialog; true when accepted, settings then hold the choices.
bool EditTextControl(TBRTextControlSettings& settings, QWidget* parent = nullptr);
bool EditExprControl(TBRTextControlSettings& settings, TComponent* datasetForm, QWidget* parent = nullptr);
