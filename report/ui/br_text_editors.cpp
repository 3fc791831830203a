/*
 * Lets the user change the text or expression, size and display flags of a report text control in
 * a modal dialog. Values travel as a TBRTextControlSettings record: Load fills the fields from it,
 * Accept checks the numbers and stores the fields in Result, and the caller copies Result back
 * only after OK. There are two ways in: EditTextControl and EditExprControl work on a plain
 * settings record, while the editor classes read the record from a live control and write it back,
 * converting between native units and the report's units. Load has to run before the dialog is
 * executed, because Result also serves as the record of what was shown.
 */
#include "report/ui/br_text_editors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "platform/format.h"
#include "platform/gui/event_guard.h"
#include "platform/text.h"
#include "report/band_rep.h"
#include "report/br_error.h"
#include "report/br_text_controls.h"
#include "report/ui/br_expression_builder.h"

// One constructor builds both variants. The builder button and the mask box are created only when
// expression is true, so code shared by the two variants has to test mask_ before using it.
TBRLabelEditorForm::TBRLabelEditorForm(bool expression, QWidget* parent) : QDialog(parent) {
  setObjectName(expression ? "BRExprEditorForm" : "BRLabelEditorForm");
  setWindowTitle(expression ? "Expression settings" : "Text Settings");
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox("Properties", this);
  auto* form = new QFormLayout(group);
  text_ = new QLineEdit(group);
  text_->setObjectName(expression ? "ExpressionEdit" : "TextEdit");
  if (expression) {
    auto* row = new QHBoxLayout;
    row->addWidget(text_);
    builder_ = new QPushButton("...", group);
    builder_->setObjectName("BuilderButton");
    // Keeps Enter with the OK button even while this button has the focus; a push button in a
    // dialog is otherwise auto-default.
    builder_->setAutoDefault(false);
    row->addWidget(builder_);
    form->addRow("Expression", row);
    connect(builder_, &QPushButton::clicked, this, [this] {
      gui::GuardedCall([this] {
        std::string expr = text::QStringToCp1252(text_->text());
        // DatasetForm is read when the button is clicked, not when the dialog is built, so callers
        // can set it after construction. The field changes only if the builder returns true.
        if (ExecuteExpressionBuilder("", expr, DatasetForm, nullptr)) text_->setText(text::Cp1252ToQString(expr));
      });
    });
  } else {
    form->addRow("Text", text_);
  }
  // Whole numbers of up to four digits.
  auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,4}"), this);
  // The pattern also matches an empty field, so the validator alone does not guarantee a number
  // and Accept still converts both texts.
  width_ = new QLineEdit(group);
  width_->setObjectName("WidthEdit");
  width_->setValidator(digits);
  height_ = new QLineEdit(group);
  height_->setObjectName("HeightEdit");
  height_->setValidator(digits);
  form->addRow("Width", width_);
  form->addRow("Height", height_);
  autoSize_ = new QCheckBox("Autosize", group);
  autoSize_->setObjectName("AutosizeBox");
  stretch_ = new QCheckBox("Stretch", group);
  stretch_->setObjectName("StretchBox");
  transparent_ = new QCheckBox("Transparent", group);
  transparent_->setObjectName("TransparentBox");
  form->addRow(autoSize_);
  form->addRow(stretch_);
  form->addRow(transparent_);
  if (expression) {
    mask_ = new QComboBox(group);
    mask_->setObjectName("MaskBox");
    // Editable, so a mask can be typed in freely; Load and Store work on the edit text, not on a
    // list index.
    mask_->setEditable(true);
    form->addRow("Format mask", mask_);
  }
  layout->addWidget(group);
  auto* buttons = new QHBoxLayout;
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("OKButton");
  ok_->setDefault(true);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("CancelButton");
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  // OK goes through Accept rather than straight to QDialog::accept, so the dialog cannot close by
  // this button before both numbers have been converted.
  connect(ok_, &QPushButton::clicked, this, [this] { Accept(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TBRLabelEditorForm::Load(const TBRTextControlSettings& s) {
  text_->setText(text::Cp1252ToQString(s.Text));
  width_->setText(QString::number(s.Width));
  height_->setText(QString::number(s.Height));
  autoSize_->setChecked(s.AutoSize);
  stretch_->setChecked(s.Stretch);
  transparent_->setChecked(s.Transparent);
  if (mask_) mask_->setEditText(text::Cp1252ToQString(s.Mask));
  // Keeps the whole record, including values this variant has no field for, and gives RunDialog
  // its copy of what was shown.
  Result = s;
}

void TBRLabelEditorForm::Store(TBRTextControlSettings& s) const {
  // Works on a copy that starts from s: a failing number conversion leaves s untouched, and a
  // value without a field, such as Mask in the text variant, passes through unchanged.
  TBRTextControlSettings out = s;
  out.Text = text::QStringToCp1252(text_->text());
  out.Width = StrToInt(text::QStringToCp1252(width_->text()));
  out.Height = StrToInt(text::QStringToCp1252(height_->text()));
  out.AutoSize = autoSize_->isChecked();
  out.Stretch = stretch_->isChecked();
  out.Transparent = transparent_->isChecked();
  if (mask_) out.Mask = text::QStringToCp1252(mask_->currentText());
  s = out;
}

// Width is tested before height, so when both are bad only the width is reported. Store converts
// the same texts again, which by then are known to convert.
void TBRLabelEditorForm::Accept() {
  // A bad number keeps the dialog open with its field focused; nothing is written.
  try {
    (void)StrToInt(text::QStringToCp1252(width_->text()));
  } catch (const std::exception& e) {
    gui::FocusStays(width_, [this] { width_->selectAll(); }, e);
    return;
  }
  try {
    (void)StrToInt(text::QStringToCp1252(height_->text()));
  } catch (const std::exception& e) {
    gui::FocusStays(height_, [this] { height_->selectAll(); }, e);
    return;
  }
  Store(Result);
  accept();
}

namespace {
// Writes to settings only after OK; on cancel the caller's record stays as it was and the result
// is false.
bool Run(TBRTextControlSettings& settings, bool expression, TComponent* datasetForm, QWidget* parent) {
  TBRLabelEditorForm form(expression, parent);
  form.DatasetForm = datasetForm;
  form.Load(settings);
  if (form.exec() != QDialog::Accepted) return false;
  settings = form.Result;
  return true;
}
}  // namespace

bool EditTextControl(TBRTextControlSettings& settings, QWidget* parent) { return Run(settings, false, nullptr, parent); }

bool EditExprControl(TBRTextControlSettings& settings, TComponent* datasetForm, QWidget* parent) {
  return Run(settings, true, datasetForm, parent);
}

// --- the editors bound to a control -----------------------------------------------------------

namespace {

// Units and character size the control's measures are shown in.
TBRUnit UnitsOf(const TBRPrintable& control) {
  // A control outside any report is measured in millimetres.
  if (TCustomBandRep* report = control.ParentReport()) return report->Units;
  return TBRUnit::MM;
}
// Both directions of the conversion, ShownMeasure and WriteSettings, must pass the same font size,
// or a measure would not convert back to the value shown.
constexpr double kRulerFontSize = 12;

// Rounds to a whole number for display, so the fraction is lost here; WriteSettings makes up for
// that when the field is left alone.
int ShownMeasure(const TBRPrintable& control, bool horizontal, double native) {
  return BRRound(FromNativeUnits(UnitsOf(control), horizontal, native, kRulerFontSize));
}

TBRCustomLabel& AsLabel(TBRPrintable& control) {
  auto* label = dynamic_cast<TBRCustomLabel*>(&control);
  if (!label) throw EBRError(control.ClassName() + " ist kein Textelement");
  return *label;
}

TBRExpr& AsExpr(TBRPrintable& control) {
  auto* expr = dynamic_cast<TBRExpr*>(&control);
  if (!expr) throw EBRError(control.ClassName() + " ist kein Ausdruckselement");
  return *expr;
}

// The first form among the control's parents: its top window; a report that
// is not placed on a window stands for the form that owns it, and so does a
// control that stands alone.
TComponent* FormOf(TBRPrintable& control) {
  TWinControl* top = control.TopParent();
  // With no parent above it, the control has no window to offer, so its owner is used.
  if (!top || top == &control) return control.Owner();
  // A report that is itself the topmost parent gives way to its owner; without an owner the report
  // itself is returned.
  if (dynamic_cast<TCustomBandRep*>(top) && top->Owner()) return top->Owner();
  return top;
}

}  // namespace

// Keeps a reference to the control, which must outlive the editor. For a control that is not a
// TBRCustomLabel, AsLabel throws and no editor comes into being.
TBRLabelEditor::TBRLabelEditor(TBRPrintable& control) : TBRPrintableEditor(control), label_(AsLabel(control)) {}

TColor TBRLabelEditor::ControlColor() const { return label_.Color(); }
void TBRLabelEditor::WriteControlColor(TColor value) { label_.SetColor(value); }
TFont* TBRLabelEditor::ControlFont() const { return label_.Font(); }
void TBRLabelEditor::WriteControlFont(TFont* font) {
  // A null font is ignored and the label keeps the one it has.
  if (font) label_.SetFont(font);
}
const TClassInfo& TBRLabelEditor::ControlClass() const { return TBRLabel::StaticClass(); }
std::string TBRLabelEditor::ControlText() const { return label_.Caption(); }
void TBRLabelEditor::WriteControlText(const std::string& text) { label_.SetCaption(text); }
TAlignment TBRLabelEditor::ControlAlignment() const { return label_.Alignment(); }
void TBRLabelEditor::WriteControlAlignment(TAlignment value) { label_.WriteAlignment(value); }

// Takes the text through ControlText, so for an expression editor it is the expression. Mask is
// not filled here; TBRExprEditor::EditInDialog adds it.
TBRTextControlSettings TBRLabelEditor::ReadSettings() const {
  TBRTextControlSettings s;
  s.Text = ControlText();
  s.Width = ShownMeasure(label_, true, label_.Size().Width);
  s.Height = ShownMeasure(label_, false, label_.Size().Height);
  s.AutoSize = label_.AutoSize();
  s.Stretch = label_.AutoStretch;
  s.Transparent = label_.Transparent();
  return s;
}

// A measure is converted back only if its number was changed. For example, a width of 37.4 mm is
// shown as 37: if the field still says 37, the exact native width is kept, and if it says 38, 38
// mm is converted. Without the comparison, merely pressing OK would round the control's size.
void TBRLabelEditor::WriteSettings(const TBRTextControlSettings& shown, const TBRTextControlSettings& accepted) {
  const TBRPrintableSize size = label_.Size();  // as shown, before the text resizes it
  WriteControlText(accepted.Text);
  const TBRUnit units = UnitsOf(label_);
  const double width =
      accepted.Width == shown.Width ? size.Width : ToNativeUnits(units, true, accepted.Width, kRulerFontSize);
  const double height =
      accepted.Height == shown.Height ? size.Height : ToNativeUnits(units, false, accepted.Height, kRulerFontSize);
  // Left and Top come from the saved size, so the dialog changes the extent but passes the old
  // position on.
  label_.SetSize(size.Left, size.Top, width, height);
  label_.SetAutoSize(accepted.AutoSize);
  label_.AutoStretch = accepted.Stretch;
  label_.SetTransparent(accepted.Transparent);
}

bool TBRLabelEditor::RunDialog(TBRLabelEditorForm& form) {
  // Must be copied before exec, since Accept overwrites form.Result with the new values and
  // WriteSettings needs both sets to compare.
  const TBRTextControlSettings shown = form.Result;
  if (form.exec() != QDialog::Accepted) return false;
  WriteSettings(shown, form.Result);
  return true;
}

bool TBRLabelEditor::EditInDialog() {
  TBRLabelEditorForm form(false, Parent);
  form.Load(ReadSettings());
  return RunDialog(form);
}

// The base constructor runs first, so the control has to pass AsLabel before AsExpr checks that it
// is a TBRExpr.
TBRExprEditor::TBRExprEditor(TBRPrintable& control) : TBRLabelEditor(control), expr_(AsExpr(control)) {}

const TClassInfo& TBRExprEditor::ControlClass() const { return TBRExpr::StaticClass(); }
std::string TBRExprEditor::ControlText() const { return expr_.Expression(); }
void TBRExprEditor::WriteControlText(const std::string& text) { expr_.SetExpression(text); }

bool TBRExprEditor::EditInDialog() {
  TBRExprEditorForm form(Parent);
  form.DatasetForm = FormOf(expr_);
  TBRTextControlSettings s = ReadSettings();
  s.Mask = expr_.Mask();
  form.Load(s);
  if (!RunDialog(form)) return false;
  // WriteSettings covers only what labels and expressions share, so the mask is written
  // separately, and only after OK.
  expr_.SetMask(form.Result.Mask);
  return true;
}

// Each entry pairs an editor name with a factory that builds the editor for a given control; a
// control of the wrong type makes the factory throw EBRError from the editor's constructor.
void RegisterTextControlEditors() {
  RegisterPrintableEditorClass(
      {"TBRLabelEditor", [](TBRPrintable& c) -> std::unique_ptr<TBRPrintableEditor> {
         return std::make_unique<TBRLabelEditor>(c);
       }});
  RegisterPrintableEditorClass(
      {"TBRExprEditor", [](TBRPrintable& c) -> std::unique_ptr<TBRPrintableEditor> {
         return std::make_unique<TBRExprEditor>(c);
       }});
}
