// The shape, picture, picture-from-field and frame dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/combo_box.h"
#include "controls/mask_edit.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/elements/shared_routines.h"
#include "designer/engine/combo_routines.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/dataset_fields.h"
#include "designer/stream/designer_routines.h"
#include "designer/stream/property_access.h"
#include "designer/stream/property_addons.h"
#include "designer/ui/element_property_forms.h"
#include "designer/ui/form_routines.h"
#include "designer/ui/host_controls.h"
#include "designer/ui/number_range.h"
#include "designer/ui/property_controls.h"
#include "designer/ui/up_down.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/format.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/text.h"
#include "report/br_frame.h"

namespace {

// The combo routines of the designer work on components: a temporary
// adapter in front of the Qt list.
constexpr const char* kShapeKeys[] = {"ShapeCircle",         "ShapeHorizontalLine", "ShapeRectangle",
                                      "ShapeLeftRightLines", "ShapeTopBottomLines", "ShapeVerticalLine"};
// Parallel to kShapeKeys: the combo index picks the shape in StoreTo, so both tables must keep the
// same order. Index 3, for instance, is the entry ShapeLeftRightLines and gives brsRightAndLeft.
constexpr TBRShapeType kShapeOfPosition[] = {TBRShapeType::brsCircle,       TBRShapeType::brsHorLine,
                                             TBRShapeType::brsRoundRect,    TBRShapeType::brsRightAndLeft,
                                             TBRShapeType::brsTopAndBottom, TBRShapeType::brsVertLine};
// Index of the rectangle entry in both tables above and in ShapePosition; if the tables are
// reordered, this must move with them.
constexpr int kRectanglePosition = 2;

// Inverse of kShapeOfPosition, used when loading. Both rectangle kinds share position 2, and that
// position maps back to brsRoundRect, so an element loaded as brsRectangle is stored as
// brsRoundRect. A value not listed gives -1, which leaves the combo without a selection and makes
// StoreTo keep the element's shape.
int ShapePosition(TBRShapeType shape) {
  switch (shape) {
    case TBRShapeType::brsCircle: return 0;
    case TBRShapeType::brsVertLine: return 5;
    case TBRShapeType::brsHorLine: return 1;
    case TBRShapeType::brsTopAndBottom: return 4;
    case TBRShapeType::brsRightAndLeft: return 3;
    case TBRShapeType::brsRectangle:
    case TBRShapeType::brsRoundRect: return 2;
  }
  return -1;
}

}  // namespace

// --- shape ---------------------------------------------------------------------------------

TShapePropertyForm::TShapePropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignShape* element)
    : TBRDPropertyForm(owner), designer_(designer), element_(element) {
  // The constructor only builds the controls. The brush and pen lists stay empty until LoadFrom,
  // because their fill routines take the element's brush or pen as well as the combo.
  setWindowTitle(QStringLiteral("Form"));
  auto* layout = new QVBoxLayout(this);
  auto* brushBox = new QGroupBox(QStringLiteral("Pinsel"), this);
  brushBox->setObjectName(QStringLiteral("BrushBox"));
  auto* brushGrid = new QGridLayout(brushBox);
  brushGrid->addWidget(MakeLabel("Stil", "BrushStyleLabel", brushBox), 0, 0);
  BrushStyleCombo = MakeList("BrushStyleCombo", brushBox);
  brushGrid->addWidget(BrushStyleCombo, 0, 1);
  BrushColorButton = new TColorButton(QStringLiteral("Farbe..."), "BrushColorButton", brushBox);
  brushGrid->addWidget(BrushColorButton, 1, 1);
  layout->addWidget(brushBox);
  auto* penBox = new QGroupBox(QStringLiteral("Stift"), this);
  penBox->setObjectName(QStringLiteral("PenBox"));
  auto* penGrid = new QGridLayout(penBox);
  penGrid->addWidget(MakeLabel("Modus", "PenModeLabel", penBox), 0, 0);
  PenModeCombo = MakeList("PenModeCombo", penBox);
  penGrid->addWidget(PenModeCombo, 0, 1);
  penGrid->addWidget(MakeLabel("Stil", "PenStyleLabel", penBox), 1, 0);
  PenStyleCombo = MakeList("PenStyleCombo", penBox);
  penGrid->addWidget(PenStyleCombo, 1, 1);
  penGrid->addWidget(MakeLabel("Dicke", "PenWidthLabel", penBox), 2, 0);
  const TNumberEdit width = MakeNumberEdit(penBox, "PenWidthEdit", 2, 1, 32000);
  PenWidthEdit = width.edit;
  PenWidthUpDown = width.upDown;
  penGrid->addWidget(width.row, 2, 1);
  PenColorButton = new TColorButton(QStringLiteral("Farbe..."), "PenColorButton", penBox);
  penGrid->addWidget(PenColorButton, 3, 1);
  layout->addWidget(penBox);
  auto* shapeRow = new QHBoxLayout;
  shapeRow->addWidget(MakeLabel("Typ", "ShapeLabel", this));
  ShapeCombo = MakeList("ShapeCombo", this);
  // The entries come from kShapeKeys, so the combo index can be used directly with
  // kShapeOfPosition.
  AddMessageItems(ShapeCombo, &designer, kShapeKeys);
  shapeRow->addWidget(ShapeCombo);
  shapeRow->addWidget(MakeLabel("Eckenrundungsfaktor", "FactorLabel", this));
  FactorCombo = new TdcDBComboBox(this);
  FactorCombo->setObjectName(QStringLiteral("FactorCombo"));
  // The factor list in the system's decimal separator.
  const std::string separator(1, DefaultFormatSettings().DecimalSeparator);
  // Offers 0 and the tenths up to 0.9; with a comma as separator the list reads 0, 0,1, 0,2 and so
  // on to 0,9.
  std::vector<std::string> factors{"0"};
  for (int i = 1; i <= 9; ++i) factors.push_back("0" + separator + std::to_string(i));
  FactorCombo->SetItems(factors);
  const char sep = DefaultFormatSettings().DecimalSeparator;
  // Restricts typing to digits, the system separator and control characters. The separator is
  // captured by value, so the handler keeps the one that was valid when the form was built.
  FactorCombo->OnKeyPress = [sep](TdcCustomMaskEdit* edit, char& key) {
    // The other decimal sign is turned into the system's: with a comma as separator, typing "."
    // inserts "," through TypeInto, and the zeroed key keeps the "." itself from being entered
    // too.
    if ((key == '.' || key == ',') && key != sep) {
      TypeInto(edit, sep);
      key = 0;
      return;
    }
    // Characters below 32, such as backspace, must pass or the field could not be edited. The cast
    // matters where char is signed: an umlaut like 0xE4 would be negative there and count as a
    // control character.
    const bool control = static_cast<unsigned char>(key) < 32;
    if (!(key >= '0' && key <= '9') && key != sep && !control) key = 0;
  };
  shapeRow->addWidget(FactorCombo);
  layout->addLayout(shapeRow);
  layout->addLayout(MakeOkCancelButtons(this).row);
  // currentIndexChanged also fires when code sets the index, not just on a user's choice, which is
  // why LoadFrom blocks it while it selects the shape.
  connect(ShapeCombo, &QComboBox::currentIndexChanged, this, [this] { ShapeChanged(); });
}

// The rounding factor belongs to the rectangle alone, so its combo is disabled for the other
// shapes and the shape combo takes the larger width. Disabling does not clear the factor; StoreTo
// still writes it back.
void TShapePropertyForm::ShapeChanged() {
  const bool rectangle = ShapeCombo->currentIndex() == kRectanglePosition;
  FactorCombo->setEnabled(rectangle);
  ShapeCombo->setFixedWidth(rectangle ? 153 : 353);
}

void TShapePropertyForm::LoadFrom() {
  TBRDesignShape* e = element_;
  {
    // Holds back currentIndexChanged while the shape is set. ShapeChanged is called once at the
    // end instead, which also covers the case where the index does not change and Qt would send no
    // signal.
    const QSignalBlocker block(ShapeCombo);
    ShapeCombo->setCurrentIndex(ShapePosition(e->Shape()));
  }
  // An element with the BlockChange addon keeps its shape type; the brush, pen and factor controls
  // stay open to editing.
  ShapeCombo->setEnabled(!IsAddonSet(designer_, e, "BlockChange"));
  WithComboComponent(BrushStyleCombo, [&](TComponent* c) { FillBrushStyleCombo(e->Brush(), c, &designer_); });
  WithComboComponent(PenModeCombo, [&](TComponent* c) { FillPenModeCombo(e->Pen(), c, &designer_); });
  WithComboComponent(PenStyleCombo, [&](TComponent* c) { FillPenStyleCombo(e->Pen(), c, &designer_); });
  BrushColorButton->SetColor(e->Brush().Color());
  PenColorButton->SetColor(e->Pen().Color());
  PenWidthUpDown->SetPosition(e->Pen().Width());
  // At most two decimals are shown, and StoreTo reads this text back. A factor of 0.256 appears as
  // 0.26 and is stored as 0.26 on OK, even if the user did not touch it.
  FactorCombo->SetText(FormatFloat("0.##", e->RoundFactor));
  ShapeChanged();
}

// The field's name for the check comes from its label and the limits from the up-down, so neither
// is repeated here. The label is looked up by object name and used without a null test: if
// PenWidthLabel is renamed in the constructor, it must be renamed here too.
bool TShapePropertyForm::CheckInput() {
  return CheckNumberEdit(PenWidthEdit, FieldCaption(findChild<QLabel*>(QStringLiteral("PenWidthLabel"))->text()),
                         UpDownRange(*PenWidthUpDown));
}

void TShapePropertyForm::StoreTo() {
  TBRDesignShape* e = element_;
  // The factor with its first decimal separator as "."; only a whole number
  // text sets it.
  std::string factor = FactorCombo->Text();
  // Brings the text into the form NeutralFormatSettings expects: "0,5" becomes "0.5" under a comma
  // system. Just the first separator is replaced, so "1,2,3" becomes "1.2,3".
  if (const auto at = factor.find(DefaultFormatSettings().DecimalSeparator); at != std::string::npos) factor[at] = '.';
  double value = 0;
  // Text that does not parse leaves the element's old factor in place.
  if (TryStrToFloat(factor, value, NeutralFormatSettings())) e->RoundFactor = static_cast<float>(value);
  e->Brush().SetColor(BrushColorButton->Color());
  e->Pen().SetColor(PenColorButton->Color());
  int width = 0;
  // As with the factor, a text that is no integer keeps the old pen width instead of setting 0.
  if (TryStrToInt(PenWidthEdit->Text(), width)) e->Pen().SetWidth(width);
  // Index -1 means LoadFrom met a shape without an entry; the test protects the array access and
  // keeps that shape.
  if (ShapeCombo->currentIndex() >= 0) e->SetShape(kShapeOfPosition[ShapeCombo->currentIndex()]);
  WithComboComponent(BrushStyleCombo, [&](TComponent* c) { e->Brush().SetStyle(BrushStyleFromCombo(c)); });
  WithComboComponent(PenModeCombo, [&](TComponent* c) { e->Pen().SetMode(PenModeFromCombo(c)); });
  WithComboComponent(PenStyleCombo, [&](TComponent* c) { e->Pen().SetStyle(PenStyleFromCombo(c)); });
  e->Invalidate();
}

// The bool from ExecutePropertyForm goes straight back to the caller; EditFrameProperties below
// drops it.
bool EditShapeProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignShape* element) {
  return ExecutePropertyForm<TShapePropertyForm>(owner, "ShapePropertyForm", designer, element);
}

// --- picture -------------------------------------------------------------------------------

TImagePropertyForm::TImagePropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignImage* element)
    : TBRDPropertyForm(owner), designer_(designer), element_(element) {
  setWindowTitle(QStringLiteral("&Grafik"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  QLabel* fileLabel = MakeLabel("&Datei:", "FileLabel", this);
  row->addWidget(fileLabel);
  FileEdit = new QLineEdit(this);
  FileEdit->setObjectName(QStringLiteral("FileEdit"));
  // The buddy makes the label's mnemonic work: Alt+D moves the focus to the file field.
  fileLabel->setBuddy(FileEdit);
  FileButton = new QToolButton(this);
  FileButton->setObjectName(QStringLiteral("FileButton"));
  FileButton->setText(QStringLiteral("..."));
  row->addWidget(FileEdit, 1);
  row->addWidget(FileButton);
  layout->addLayout(row);
  Stretch = MakeCheck("Bildgröße automatisch", "Stretch", this);
  Center = MakeCheck("Bild zentrieren", "Center", this);
  AutoSize = MakeCheck("Elementgröße automatisch wie Bild", "AutoSize", this);
  for (QCheckBox* b : {Stretch, Center, AutoSize}) layout->addWidget(b);
  layout->addLayout(MakeOkCancelButtons(this).row);
  connect(FileButton, &QToolButton::clicked, this, [this] { BrowseFile(); });
}

// Changes just the text of the file field. The picture is loaded later, in StoreTo, so cancelling
// the form after browsing leaves the element untouched.
void TImagePropertyForm::BrowseFile() {
  gui::FileDialogRequest request;
  request.fileName = "*.BMP;*.WMF;*.EMF;*.ICO";
  request.filter =
      "All (*.bmp, *.wmf, *.emf, *.ico)|*.BMP;*.WMF;*.EMF;*.ICO|Bitmaps (*.BMP)|*.BMP|Metafiles (*.WMF)|*.WMF|"
      "Enhanced metafiles (*.EMF)|*.EMF|Icons (*.ICO)|*.ICO";
  request.defaultExt = "BMP";
  request.mustExist = true;
  // The dialog starts in the folder of the current entry. For a bare name such as logo.bmp, Qt
  // reports the path as ".".
  request.initialDir = text::QStringToUtf8(QFileInfo(FileEdit->text()).path());
  request.parent = this;
  const gui::FileDialogResult result = gui::ExecuteFileDialog(request);
  // A cancelled file dialog keeps the text that was there.
  if (result.ok) FileEdit->setText(text::Utf8ToQString(result.fileName));
}

void TImagePropertyForm::LoadFrom() {
  TBRDesignImage* e = element_;
  // A name with "*" is a search pattern such as *.BMP and not a file, so the field is shown empty.
  // OK then stores an empty name unless a file is entered.
  const bool mask = e->Filename.find('*') != std::string::npos;
  FileEdit->setText(mask ? QString() : text::Utf8ToQString(text::StoredPathToUtf8(e->Filename)));
  AutoSize->setChecked(e->AutoSize());
  Center->setChecked(e->Center());
  Stretch->setChecked(e->Stretch());
}

void TImagePropertyForm::StoreTo() {
  TBRDesignImage* e = element_;
  // Whatever the load does, the element is repainted and the frame refitted.
  struct TRefresh {
    TBRepDesigner& designer;
    TBRDesignImage* element;
    // As a destructor this runs on all three ways out: the early return for an empty name, a
    // successful load, and the exception of a failed load passing through.
    ~TRefresh() {
      element->Invalidate();
      designer.RefreshFrame();
    }
  } refresh{designer_, e};
  const std::string path = text::QStringToUtf8(FileEdit->text());
  e->Filename = text::Utf8PathToStored(path);
  // Sizing the element to its picture needs a picture file, so the flag is forced off when the
  // name is empty, whatever the check box says.
  e->SetAutoSize(!e->Filename.empty() && AutoSize->isChecked());
  e->SetCenter(Center->isChecked());
  e->SetStretch(Stretch->isChecked());
  // With no name there is nothing to load; centring and stretching have already been stored.
  if (e->Filename.empty()) return;
  try {
    // Loads with the UTF-8 path from the edit field; the converted form in Filename is what the
    // element keeps, and LoadFrom converts it back for display.
    e->Picture().LoadFromFile(path);
  } catch (...) {
    // A file that cannot be loaded must not stay recorded in the element, so the name and the
    // automatic size are taken back. Centre and stretch keep their new values, and the exception
    // goes on to the caller.
    e->Filename.clear();
    e->SetAutoSize(false);
    throw;
  }
}

bool EditImageProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignImage* element) {
  return ExecutePropertyForm<TImagePropertyForm>(owner, "ImagePropertyForm", designer, element);
}

// --- picture from a data field -------------------------------------------------------------

namespace {

// The order follows the numeric values of TAlign from 0 to 4, because LoadFrom and StoreTo cast
// between the combo index and TAlign without a table.
constexpr const char* kImgAlignKeys[] = {"ImgAlign None", "ImgAlign Top", "ImgAlign Bottom", "ImgAlign Left",
                                         "ImgAlign Right"};

// The data set's display label: the designer's DatasetDisplayLabels value
// for its name, else the name.
}  // namespace

TDBImagePropertyForm::TDBImagePropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignDBImage* element)
    : TBRDPropertyForm(owner), designer_(designer), element_(element) {
  setWindowTitle(QStringLiteral("Bild aus Datenbank"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  DataSetCombo = MakeList("DataSetCombo", this);
  FieldCombo = MakeList("FieldCombo", this);
  FieldCombo->setFixedWidth(193);
  row->addWidget(DataSetCombo, 1);
  row->addWidget(FieldCombo);
  layout->addWidget(MakeLabel("Datenfeld", "FieldLabel", this));
  layout->addLayout(row);
  auto* alignRow = new QHBoxLayout;
  alignRow->addWidget(MakeLabel("Ausrichtung", "AlignLabel", this));
  AlignCombo = MakeList("AlignCombo", this);
  AddMessageItems(AlignCombo, &designer, kImgAlignKeys);
  alignRow->addWidget(AlignCombo, 1);
  layout->addLayout(alignRow);
  Stretch = MakeCheck("Bildgröße automatisch anpassen", "Stretch", this);
  Center = MakeCheck("Bild zentrieren", "Center", this);
  layout->addWidget(Stretch);
  layout->addWidget(Center);
  layout->addLayout(MakeOkCancelButtons(this).row);
  // activated reports a user's choice and not an index set by code, so filling the source combo in
  // LoadFrom does not set off a refill of the field list.
  connect(DataSetCombo, &QComboBox::activated, this, [this] {
    WithComboComponent(FieldCombo, [&](TComponent* c) { RefillDataFieldList(&designer_, nullptr, c, ChosenDataSet(DataSetCombo)); });
  });
}

// Collects the report's data sources first, because their number decides the layout here and also
// whether StoreTo reads the data set combo.
void TDBImagePropertyForm::LoadFrom() {
  TBRDesignDBImage* e = element_;
  CollectReportDataSources(designer_.BReport(), sources_);
  // With no source or a single one there is nothing to choose: the data set combo disappears and
  // the field combo widens from 193 to 345 to use its place.
  if (sources_.size() < 2) {
    DataSetCombo->hide();
    FieldCombo->setFixedWidth(345);
  } else {
    FillSourceCombo(DataSetCombo, designer_, sources_, e->DataSet());
  }
  // Client alignment has no entry of its own: it shows as none.
  const auto align = static_cast<int>(e->Align());
  // Values 0 to 4 are combo indexes as they stand; anything above falls back to entry 0.
  AlignCombo->setCurrentIndex(align <= 4 ? align : 0);
  std::string caption = DesignerMessage(&designer_, "GraphicFrom");
  // Puts the data set's name in place of the first "%s" of the message, or an empty text if the
  // element has no data set. A message without the placeholder is used unchanged.
  if (const auto at = caption.find("%s"); at != std::string::npos)
    caption.replace(at, 2, e->DataSet() ? e->DataSet()->Name() : std::string{});
  setWindowTitle(text::Cp1252ToQString(caption));
  // Without a data set the field list stays empty, and StoreTo then leaves DataField alone unless
  // a data set has been chosen.
  if (e->DataSet())
    WithComboComponent(FieldCombo, [&](TComponent* c) { FillDataFieldList(&designer_, c, e->DataSet(), e->DataField); });
  FieldCombo->setEnabled(!IsAddonSet(designer_, e, "BlockChange"));
  Stretch->setChecked(e->Stretch());
  Center->setChecked(e->Center());
}

void TDBImagePropertyForm::StoreTo() {
  TBRDesignDBImage* e = element_;
  // Must come before the field is stored, since the next step resolves the label against the
  // element's new data set. With fewer than two sources the combo was hidden and not filled, so
  // the element keeps the data set it has.
  if (sources_.size() >= 2) e->SetDataSet(ChosenDataSet(DataSetCombo));
  // The combo shows labels, while the element needs the field's name, so the text is translated
  // back through the data set.
  if (e->DataSet()) e->DataField = FieldNameOfLabel(e->DataSet(), text::QStringToCp1252(FieldCombo->currentText()));
  e->SetStretch(Stretch->isChecked());
  e->SetCenter(Center->isChecked());
  if (AlignCombo->currentIndex() >= 0) e->SetAlign(static_cast<TAlign>(AlignCombo->currentIndex()));
  e->Invalidate();
}

bool EditDBImageProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignDBImage* element) {
  return ExecutePropertyForm<TDBImagePropertyForm>(owner, "DBImagePropertyForm", designer, element);
}

// --- frame ---------------------------------------------------------------------------------

TFramePropertyForm::TFramePropertyForm(QWidget* owner, TBRepDesigner& designer)
    : TBRDPropertyForm(owner), designer_(designer) {
  setWindowTitle(QStringLiteral("Rahmen"));
  auto* layout = new QVBoxLayout(this);
  Frame = new TFrameSection(&designer, this);
  layout->addWidget(Frame);
  layout->addLayout(MakeOkCancelButtons(this).row);
}

namespace {

// Bands and printable elements both have a frame but are reached through different base classes,
// so each is tried in turn. Anything else, a null from the casts included, gives nullptr, and the
// callers test for it.
TBRFrame* FrameOf(TComponent* element) {
  if (auto* band = component::DynamicCast<TBRBasePanel>(element)) return band->Frame();
  if (auto* printable = component::DynamicCast<TBRPrintable>(element)) return printable->Frame();
  return nullptr;
}

}  // namespace

void TFramePropertyForm::LoadFrom() {
  // Several selected elements may have different frames; the form shows that of the first one.
  // With nothing selected it shows the report's own.
  TComponent* shown = designer_.SelectedCount() > 0 ? designer_.SelectedItem(0) : designer_.BReport();
  if (TBRFrame* frame = FrameOf(shown)) Frame->LoadFrom(*frame);
}

// The frame section checks its own width field, so the form just passes its verdict on.
bool TFramePropertyForm::CheckInput() { return Frame->CheckWidth(); }

void TFramePropertyForm::StoreTo() {
  // Set before the elements are looked at, so the report counts as modified even if nothing
  // selected has a frame.
  designer_.MarkModified(true);
  // Covers one selected element and none, where the report itself is the target, matching what
  // LoadFrom showed.
  if (designer_.SelectedCount() <= 1) {
    TComponent* shown = designer_.SelectedCount() == 1 ? designer_.SelectedItem(0) : designer_.BReport();
    if (TBRFrame* frame = FrameOf(shown)) Frame->StoreTo(*frame);
    if (auto* c = component::DynamicCast<TControl>(shown)) c->Invalidate();
    return;
  }
  // Works on a copy of the selection, so the loop stays valid if storing or repainting should
  // change the designer's list.
  const std::vector<TControl*> selected = *designer_.SelectionList();
  // Each selected element with a frame receives the section's values, although the form was loaded
  // from the first one alone; elements without a frame are skipped.
  for (TControl* c : selected)
    if (TBRFrame* frame = FrameOf(c)) {
      Frame->StoreTo(*frame);
      c->Invalidate();
    }
}

void EditFrameProperties(TBRepDesigner& designer, QWidget* owner) {
  ExecutePropertyForm<TFramePropertyForm>(owner, "FramePropertyForm", designer);
}
