// The text, expression, memo and system-data dialogs.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/mask_edit.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/stream/designer_routines.h"
#include "designer/stream/property_addons.h"
#include "designer/stream/runtime_messages.h"
#include "designer/engine/rep_designer.h"
#include "designer/elements/shared_routines.h"
#include "designer/ui/brd_expression_builder.h"
#include "designer/ui/element_property_forms.h"
#include "designer/ui/form_routines.h"
#include "designer/ui/inline_expression.h"
#include "designer/ui/property_controls.h"
#include "platform/component/strings.h"
#include "platform/data/dataset.h"
#include "platform/text.h"
#include "platform/printing/canvas.h"
#include "report/band_rep.h"

namespace {

// The combo index is the numeric value of the alignment, so the rows of the alignment combo must
// stay in the order of the TAlignment values.
int AlignmentIndex(const TBRPrintable& element) { return static_cast<int>(element.Alignment()); }

// With nothing selected the index is -1 and the element keeps its alignment, instead of -1 being
// cast to an alignment that does not exist.
void StoreAlignment(const QComboBox* combo, TBRPrintable& element) {
  if (combo->currentIndex() >= 0) element.WriteAlignment(static_cast<TAlignment>(combo->currentIndex()));
}

// The controls label and expression dialogs share, filled from the element.
template <class Form, class Element>
void LoadTextControls(Form& form, const Element& e) {
  // Form is bound by member names only: a dialog that uses this helper needs controls with exactly
  // these names, already created by its constructor.
  form.Rotation->SetDegree(e.Degree());
  form.FontButton->SetFont(*e.Font());
  form.ColorButton->SetColor(e.Color());
  form.AlignmentCombo->setCurrentIndex(AlignmentIndex(e));
  form.WordWrap->setChecked(e.WordWrap());
  form.Transparent->setChecked(e.Transparent());
  form.AutoSize->setChecked(e.AutoSize());
  form.AutoStretch->setChecked(e.AutoStretch);
}

// What label and expression dialogs write last, in this order: the look,
// then the rotation, then a repaint.
template <class Form, class Element>
void StoreTextLook(const Form& form, Element& e) {
  e.SetTransparent(form.Transparent->isChecked());
  StoreAlignment(form.AlignmentCombo, e);
  // The cast only fits the button's font to the parameter type of SetFont.
  e.SetFont(const_cast<TFont*>(&form.FontButton->Font()));
  e.SetColor(form.ColorButton->Color());
  int degree = 0;
  // When no angle can be read, the element keeps its old rotation; the 0 preset above is not
  // written.
  if (form.Rotation->ReadDegree(degree)) e.WriteDegree(degree);
  e.Invalidate();
}

// Font and colour buttons side by side.
void AddFontAndColor(QBoxLayout* layout, TFontButton*& font, TColorButton*& color, QWidget* parent,
                     const char* fontText = "&Schriftart...", const char* colorText = "&Farbe...") {
  // The two buttons come back through the reference parameters. A form's FontButton and
  // ColorButton can be used only after this call, for example to attach an OnChosen handler.
  auto* row = new QHBoxLayout;
  font = new TFontButton(QString::fromUtf8(fontText), "FontButton", parent);
  color = new TColorButton(QString::fromUtf8(colorText), "ColorButton", parent);
  row->addWidget(font);
  row->addWidget(color);
  row->addStretch();
  layout->addLayout(row);
}

}  // namespace

// --- text element --------------------------------------------------------------------------

TLabelPropertyForm::TLabelPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignLabel* element)
    : TBRDPropertyForm(owner), element_(element) {
  (void)designer;
  setWindowTitle(QStringLiteral("Textfeld"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeLabel("Text", "CaptionLabel", this));
  CaptionEdit = MakeLineEdit("CaptionEdit", this);
  layout->addWidget(CaptionEdit);
  Rotation = new TRotationEdit(this, true, 0);
  layout->addWidget(Rotation->Row());
  AddFontAndColor(layout, FontButton, ColorButton, this);
  AlignmentCombo = AddAlignmentRow(layout, this);
  WordWrap = MakeCheck("automatischer Zeilenumbruch", "WordWrap", this);
  Transparent = MakeCheck("transparent", "Transparent", this);
  AutoSize = MakeCheck("Größe automatisch anpassen", "AutoSize", this);
  AutoStretch = MakeCheck("Höhe automatisch anpassen", "AutoStretch", this);
  for (QCheckBox* b : {WordWrap, Transparent, AutoSize, AutoStretch}) layout->addWidget(b);
  layout->addLayout(MakeOkCancelButtons(this).row);
}

void TLabelPropertyForm::LoadFrom() {
  CaptionEdit->setText(text::Cp1252ToQString(element_->Caption()));
  // The text is what a user comes to change (a new label's "Label1" above
  // all): it opens selected, so typing replaces it.
  CaptionEdit->selectAll();
  CaptionEdit->setFocus(Qt::OtherFocusReason);
  LoadTextControls(*this, *element_);
}

// The rotation is the one input of this dialog that can be refused; the remaining controls are
// taken as they stand.
bool TLabelPropertyForm::CheckInput() { return Rotation->CheckDegree(); }

void TLabelPropertyForm::StoreTo() {
  TBRDesignLabel* e = element_;
  e->SetAutoSize(AutoSize->isChecked());
  e->AutoStretch = AutoStretch->isChecked();
  e->SetWordWrap(WordWrap->isChecked());
  // The element holds Windows-1252 text while the line edit holds Unicode, so characters outside
  // that code page, Greek letters for example, cannot be kept as typed.
  e->SetCaption(text::QStringToCp1252(CaptionEdit->text()));
  // The shared part comes last because it ends with the repaint, which then covers the caption and
  // the size flags set above as well.
  StoreTextLook(*this, *e);
}

bool EditLabelProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignLabel* element) {
  return ExecutePropertyForm<TLabelPropertyForm>(owner, "LabelPropertyForm", designer, element);
}

// --- expression element --------------------------------------------------------------------

TExpressionPropertyForm::TExpressionPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignExpr* element)
    : TBRDPropertyForm(owner), designer_(designer), element_(element) {
  setWindowTitle(QStringLiteral("Berechneter Ausdruck"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeLabel("Ausdruck", "ExpressionLabel", this));
  auto* row = new QHBoxLayout;
  ExpressionEdit = MakeLineEdit("ExpressionEdit", this);
  ExpressionButton = new QToolButton(this);
  ExpressionButton->setObjectName(QStringLiteral("ExpressionButton"));
  ExpressionButton->setText(QStringLiteral("..."));
  row->addWidget(ExpressionEdit);
  row->addWidget(ExpressionButton);
  layout->addLayout(row);
  auto* grid = new QGridLayout;
  grid->addWidget(MakeLabel("Formatierung", "MaskLabel", this), 0, 0);
  MaskEdit = MakeLineEdit("MaskEdit", this);
  grid->addWidget(MaskEdit, 0, 1);
  grid->addWidget(MakeLabel("Master", "MasterLabel", this), 1, 0);
  MasterCombo = new QComboBox(this);
  MasterCombo->setObjectName(QStringLiteral("MasterCombo"));
  grid->addWidget(MasterCombo, 1, 1);
  layout->addLayout(grid);
  ResetAfterPrint = MakeCheck("nach Ausdruck zurücksetzen", "ResetAfterPrint", this);
  layout->addWidget(ResetAfterPrint);
  Rotation = new TRotationEdit(this, false, 4);
  layout->addWidget(Rotation->Row());
  AddFontAndColor(layout, FontButton, ColorButton, this);
  AlignmentCombo = AddAlignmentRow(layout, this);
  WordWrap = MakeCheck("automatischer Zeilenumbruch", "WordWrap", this);
  Transparent = MakeCheck("transparent", "Transparent", this);
  AutoSize = MakeCheck("Größe automatisch anpassen", "AutoSize", this);
  AutoStretch = MakeCheck("Höhe automatisch anpassen", "AutoStretch", this);
  for (QCheckBox* b : {WordWrap, Transparent, AutoSize, AutoStretch}) layout->addWidget(b);
  layout->addLayout(MakeOkCancelButtons(this).row);
  // The builder starts from the text in the line edit, not from the element's stored expression,
  // so unsaved typing is carried along. expr is both input and output, and a false result leaves
  // the line edit as it was.
  connect(ExpressionButton, &QToolButton::clicked, this, [this] {
    std::string expr = text::QStringToCp1252(ExpressionEdit->text());
    if (RunExpressionBuilder(&designer_, expr)) ExpressionEdit->setText(text::Cp1252ToQString(expr));
  });
}

void TExpressionPropertyForm::LoadFrom() {
  TBRDesignExpr* e = element_;
  ExpressionEdit->setText(text::Cp1252ToQString(e->Expression()));
  MaskEdit->setText(text::Cp1252ToQString(e->Mask()));
  // Emptied first so that loading again does not double the entries.
  MasterCombo->clear();
  // Each entry carries its object besides the text: null for the first one, the report for the
  // second, then one subdetail band each. StoreTo reads the object back, so names that look alike
  // or are translated do not matter.
  AddObjectItem(MasterCombo, DesignerMessageQ(&designer_, "None"), nullptr);
  TDesignBandReport* report = designer_.BReport();
  TDataSet* dataSet = report ? report->DataSet() : nullptr;
  // The second entry shows the name of the report's dataset when there is one and the word
  // "Report" otherwise; the object behind it is the report in either case.
  AddObjectItem(MasterCombo, dataSet ? text::Cp1252ToQString(dataSet->Name()) : QStringLiteral("Report"), report);
  for (TComponent* c : ReportBands(&designer_, [](TControl* c) { return c->Is<TBRDesignSubdetail>(); }))
    AddObjectItem(MasterCombo, text::Cp1252ToQString(c->Name()), c);
  // Entry 0 is the one without an object, so the search starts at 1. With two subdetail bands the
  // entries run from 0 to 3, and a Master that is the second band selects 3. A null Master, or one
  // that is not listed, stays at 0. The pointers are compared as integers because that is how the
  // item data holds them.
  int current = 0;
  for (int i = 1; i < MasterCombo->count(); ++i)
    if (e->Master && MasterCombo->itemData(i).value<quintptr>() == reinterpret_cast<quintptr>(e->Master)) current = i;
  MasterCombo->setCurrentIndex(current);
  ResetAfterPrint->setChecked(e->ResetAfterPrint);
  LoadTextControls(*this, *e);
}

bool TExpressionPropertyForm::CheckInput() { return Rotation->CheckDegree(); }

void TExpressionPropertyForm::StoreTo() {
  TBRDesignExpr* e = element_;
  e->SetMask(text::QStringToCp1252(MaskEdit->text()));
  e->Master = SelectedObject(MasterCombo);
  e->SetExpression(text::QStringToCp1252(ExpressionEdit->text()));
  // Has to follow SetExpression, so that it works with the new expression and not the previous
  // one.
  e->ShowExpressionAsCaption();
  e->AutoStretch = AutoStretch->isChecked();
  e->ResetAfterPrint = ResetAfterPrint->isChecked();
  e->SetWordWrap(WordWrap->isChecked());
  e->SetAutoSize(AutoSize->isChecked());
  StoreTextLook(*this, *e);
}

// Closing with OK passes two gates before the base class takes over: the rotation must be valid,
// and a faulty expression needs the user's consent. Both look at the controls only, so a return
// from here leaves the element untouched.
void TExpressionPropertyForm::accept() {
  // The numbers first: a refused one is no reason to ask about the expression.
  if (!CheckInput()) return;
  const std::string expression = text::QStringToCp1252(ExpressionEdit->text());
  // An empty result means that there is nothing to complain about, and the question is skipped.
  const std::string error = DesignerExpressionError(&designer_, expression);
  if (!error.empty()) {
    // The error text is already Windows-1252, while the literal is UTF-8 in the source; it is
    // converted before the two are joined, otherwise the umlaut in the question would be garbled.
    const std::string question =
        error + text::Utf8ToCp1252("\n\nDen Ausdruck trotzdem übernehmen? Das Element druckt dann statt des "
                                   "Werts die Fehlermeldung; mit \"Nein\" können Sie den Ausdruck berichtigen.");
    const TMsgDlgButtons buttons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
    const int answer = ShowDesignerMessage(question, TMsgDlgType::mtConfirmation, buttons);
    // Anything but Yes keeps the dialog open, with the focus back in the expression for
    // correction.
    if (answer != mrYes) {
      ExpressionEdit->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  TBRDPropertyForm::accept();
}

bool EditExpressionProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignExpr* element) {
  return ExecutePropertyForm<TExpressionPropertyForm>(owner, "ExpressionPropertyForm", designer, element);
}

// --- memo ----------------------------------------------------------------------------------


TMemoPropertyForm::TMemoPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignMemo* element)
    : TBRDPropertyForm(owner), designer_(designer), element_(element) {
  setWindowTitle(QStringLiteral("Memo"));
  auto* layout = new QVBoxLayout(this);
  MemoEdit = new QPlainTextEdit(this);
  MemoEdit->setObjectName(QStringLiteral("MemoEdit"));
  layout->addWidget(MemoEdit, 1);
  auto* row = new QHBoxLayout;
  ExpressionButton = new QPushButton(QStringLiteral("Berechnetes Feld..."), this);
  ExpressionButton->setObjectName(QStringLiteral("ExpressionButton"));
  EmptyLineButton = new QPushButton(QString::fromUtf8("Leere Zeile unterdrücken"), this);
  EmptyLineButton->setObjectName(QStringLiteral("EmptyLineButton"));
  row->addWidget(ExpressionButton);
  row->addWidget(EmptyLineButton);
  row->addStretch();
  layout->addLayout(row);
  AddFontAndColor(layout, FontButton, ColorButton, this);
  AlignmentCombo = AddAlignmentRow(layout, this);
  WordWrap = MakeCheck("Automatischer Zeilenumbruch", "WordWrap", this);
  AutoSize = MakeCheck("Breite automatisch anpassen", "AutoSize", this);
  AutoStretch = MakeCheck("Höhe automatisch anpassen", "AutoStretch", this);
  for (QCheckBox* b : {WordWrap, AutoSize, AutoStretch}) layout->addWidget(b);
  layout->addLayout(MakeOkCancelButtons(this).row);
  resize(420, 380);
  // The helper reaches the editor through these two callbacks alone. They go through the
  // clipboard: copy takes the selected text, and paste replaces the selection or inserts at the
  // cursor.
  connect(ExpressionButton, &QPushButton::clicked, this, [this] {
    InsertInlineExpression(&designer_, [this] { MemoEdit->copy(); }, [this] { MemoEdit->paste(); });
  });
  connect(EmptyLineButton, &QPushButton::clicked, this, [this] { ToggleEmptyLineMarker(); });
  // The two OnChosen handlers only preview a choice in the editor, the colour as its background
  // and the font as its text font. The element gets both in StoreTo.
  ColorButton->OnChosen = [this](TColor color) {
    QPalette palette = MemoEdit->palette();
    palette.setColor(QPalette::Base, printing::ToQColor(color));
    MemoEdit->setPalette(palette);
  };
  FontButton->OnChosen = [this](const TFont& font) { MemoEdit->setFont(DialogFont(font)); };
}

void TMemoPropertyForm::LoadFrom() {
  TBRDesignMemo* e = element_;
  if (!component::DynamicCast<TBRCustomBand>(e->Parent())) {
    // Off a band the memo cannot stretch one: switched off at once.
    if (e->AutoStretch) {
      // The flag is changed on the element itself while loading, not left to StoreTo, so the
      // design has to be marked as modified here.
      designer_.MarkModified(true);
      e->AutoStretch = false;
    }
    // The disabled box is still set from the element further down and read by StoreTo; since the
    // flag was cleared above, it shows and stores false.
    AutoStretch->setEnabled(false);
  }
  QStringList lines;
  for (int i = 0; i < e->Lines().Count(); ++i) lines << text::Cp1252ToQString(e->Lines().Strings(i));
  MemoEdit->setPlainText(lines.join('\n'));
  WordWrap->setChecked(e->WordWrap());
  AlignmentCombo->setCurrentIndex(AlignmentIndex(*e));
  FontButton->SetFont(*e->Font());
  ColorButton->SetColor(e->Color());
  // Runs the preview by hand so that the editor opens with the element's background colour. This
  // needs the handler from the constructor; calling an empty one would fail.
  ColorButton->OnChosen(e->Color());
  MemoEdit->setFont(DialogFont(*e->Font()));
  AutoSize->setChecked(e->AutoSize());
  AutoStretch->setChecked(e->AutoStretch);
}

// Adds or removes the marker at the start of the cursor's line: "Name" becomes "%DELName", and a
// second call turns it back into "Name". The marker counts only in the first column, so a line
// with a blank before it gets another one in front.
void TMemoPropertyForm::ToggleEmptyLineMarker() {
  QTextCursor cursor = MemoEdit->textCursor();
  // With several lines selected, only the line that holds the moving end of the selection is
  // changed. textCursor returns a copy, so the moves here do not shift the cursor the user sees.
  cursor.clearSelection();
  // A block is a whole line of the text, however often it is wrapped on screen, so the marker
  // never lands at a mere wrap position.
  cursor.movePosition(QTextCursor::StartOfBlock);
  const QString line = cursor.block().text();
  if (line.startsWith(QStringLiteral("%DEL"))) {
    // Selects exactly the four characters of the marker; the number has to change together with
    // the string.
    cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 4);
    cursor.removeSelectedText();
  } else {
    cursor.insertText(QStringLiteral("%DEL"));
  }
  // The click moved the focus to the button; handing it back lets the user go on typing.
  MemoEdit->setFocus();
}

void TMemoPropertyForm::StoreTo() {
  TBRDesignMemo* e = element_;
  e->SetCaption("");
  // Automatic sizing is off while the lines, the wrapping and the font change, and takes the
  // checkbox value only after them. Setting it earlier would let it act on a half-stored memo.
  e->SetAutoSize(false);
  // The editor separates lines with a single line feed, and the list is given carriage return plus
  // line feed: "a" and "b" on two lines arrive as "a\r\nb".
  e->Lines().SetText(text::QStringToCp1252(MemoEdit->toPlainText().replace('\n', QStringLiteral("\r\n"))));
  e->SetWordWrap(WordWrap->isChecked());
  StoreAlignment(AlignmentCombo, *e);
  e->SetFont(const_cast<TFont*>(&FontButton->Font()));
  e->SetColor(ColorButton->Color());
  e->SetAutoSize(AutoSize->isChecked());
  e->AutoStretch = AutoStretch->isChecked();
  // Repeated after the other setters, so the caption ends up empty even if one of them has filled
  // it; the memo's text belongs in its lines.
  e->SetCaption("");
  e->Invalidate();
}

bool EditMemoProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignMemo* element) {
  return ExecutePropertyForm<TMemoPropertyForm>(owner, "MemoPropertyForm", designer, element);
}

// --- system data ---------------------------------------------------------------------------

namespace {

// The message keys of the type combo, in display order. The table below must keep the same order
// and length, since only the position links the two: position 3 is "SysdataDetailcounter" here and
// brsDetailCount there.
constexpr const char* kSysDataKeys[] = {"SysdataDate",          "SysdataTime",         "SysdataDateTime",
                                        "SysdataDetailcounter", "SysdataDetailnumber", "SysdataPagenumber",
                                        "SysdataReporttitle"};
// Translates a combo position into the stored type and, searched the other way round, a type into
// its position. A new type needs an entry in both tables and a higher bound in the loop of
// LoadFrom, which is fixed at 7.
constexpr TBRSysDataType kSysDataOfPosition[] = {TBRSysDataType::brsDate,        TBRSysDataType::brsTime,
                                                 TBRSysDataType::brsDateTime,    TBRSysDataType::brsDetailCount,
                                                 TBRSysDataType::brsDetailNo,    TBRSysDataType::brsPageNumber,
                                                 TBRSysDataType::brsReportTitle};

}  // namespace

TSysDataPropertyForm::TSysDataPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignSysdata* element)
    : TBRDPropertyForm(owner), designer_(designer), element_(element) {
  setWindowTitle(QStringLiteral("Systemdaten"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(MakeLabel("Text", "TextLabel", this), 0, 0);
  TextEdit = MakeLineEdit("TextEdit", this);
  grid->addWidget(TextEdit, 0, 1);
  grid->addWidget(MakeLabel("Typ", "TypeLabel", this), 1, 0);
  TypeCombo = new QComboBox(this);
  TypeCombo->setObjectName(QStringLiteral("TypeCombo"));
  AddMessageItems(TypeCombo, &designer, kSysDataKeys);
  grid->addWidget(TypeCombo, 1, 1);
  layout->addLayout(grid);
  AddFontAndColor(layout, FontButton, ColorButton, this);
  AlignmentCombo = AddAlignmentRow(layout, this);
  AutoSize = MakeCheck("Größe automatisch anpassen", "AutoSize", this);
  Transparent = MakeCheck("transparent", "Transparent", this);
  layout->addWidget(AutoSize);
  layout->addWidget(Transparent);
  layout->addLayout(MakeOkCancelButtons(this).row);
}

void TSysDataPropertyForm::LoadFrom() {
  TBRDesignSysdata* e = element_;
  TextEdit->setText(text::Cp1252ToQString(e->Text()));
  // Stays -1 for a type the table does not list; the combo then shows no selection, and StoreTo
  // leaves the type alone.
  int position = -1;
  for (int i = 0; i < 7; ++i)
    if (kSysDataOfPosition[i] == e->Data()) position = i;
  TypeCombo->setCurrentIndex(position);
  // With the BlockChange addon set, the type can be seen but not changed. StoreTo still runs for a
  // disabled combo and writes back the type that was loaded.
  TypeCombo->setEnabled(!IsAddonSet(designer_, e, "BlockChange"));
  AutoSize->setChecked(e->AutoSize());
  Transparent->setChecked(e->Transparent());
  AlignmentCombo->setCurrentIndex(AlignmentIndex(*e));
  FontButton->SetFont(*e->Font());
  ColorButton->SetColor(e->Color());
}

void TSysDataPropertyForm::StoreTo() {
  TBRDesignSysdata* e = element_;
  e->SetText(text::QStringToCp1252(TextEdit->text()));
  // The check keeps -1 from being used as an index into the table.
  if (TypeCombo->currentIndex() >= 0) e->SetData(kSysDataOfPosition[TypeCombo->currentIndex()]);
  e->SetAutoSize(AutoSize->isChecked());
  e->SetTransparent(Transparent->isChecked());
  StoreAlignment(AlignmentCombo, *e);
  e->SetFont(const_cast<TFont*>(&FontButton->Font()));
  e->SetColor(ColorButton->Color());
  e->Invalidate();
}

bool EditSysDataProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignSysdata* element) {
  return ExecutePropertyForm<TSysDataPropertyForm>(owner, "SysDataPropertyForm", designer, element);
}

#include "moc_element_property_forms.cpp"  // the forms of this family share one header
