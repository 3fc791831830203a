/*
 * Builds the options dialog in code and moves values between its controls and two targets: the
 * report takes the units and the ruler, the designer takes the band names, frames, grid and
 * keyboard steps. LoadFrom fills the controls, CheckInput tests the four number edits, and StoreTo
 * writes everything back and repaints the designer's form. Radio buttons and unit rows are tied to
 * their values by position in two constant tables. A pen style or unit outside those tables shows
 * as no choice and is left unchanged on OK.
 */
#include "designer/ui/brd_options_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/mask_edit.h"
#include "designer/elements/design_report.h"
#include "designer/engine/rep_designer.h"
#include "designer/ui/form_routines.h"
#include "designer/ui/number_range.h"
#include "designer/ui/up_down.h"
#include "platform/component/control.h"
#include "platform/format.h"

namespace {

// Indexed by the radio button's id in LineGroup; the order must match lineTexts and lineNames in
// the constructor.
constexpr TPenStyle kLineStyles[] = {TPenStyle::psSolid, TPenStyle::psDash, TPenStyle::psDot};
// Indexed by the row in UnitsList; the order must match the texts added there.
constexpr TBRUnit kListedUnits[] = {TBRUnit::MM, TBRUnit::Inches, TBRUnit::Characters};

// What the up-down stands for: the edit's number within its range; a text
// that is no number gives the last position, as a click would.
int UpDownValue(const TNumberEdit& n) {
  // With a range of 1 to 100, the text "250" gives 100, and "abc" gives the up-down's last
  // position.
  int value = 0;
  if (TryStrToInt(n.edit->Text(), value)) return std::clamp(value, n.upDown->Min(), n.upDown->Max());
  return n.upDown->Position();
}

}  // namespace

TBRDOptionsForm::TBRDOptionsForm(QWidget* owner, TDesignBandReport* report, TBRepDesigner* designer)
    : TBRDPropertyForm(owner), report_(report), designer_(designer) {
  setWindowTitle(QStringLiteral("Optionen"));
  setProperty("HelpContext", 90043);
  auto* layout = new QVBoxLayout(this);

  auto* bands = new QHBoxLayout;
  ShowBandNamesBox = MakeCheck("Bändernamen zeigen", "ShowBandNamesBox", this);
  FontButton = new TFontButton(QStringLiteral("&Schrift..."), "FontButton", this);
  // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then open the
  // font dialog instead of confirming the form.
  FontButton->setAutoDefault(false);
  bands->addWidget(ShowBandNamesBox);
  bands->addStretch(1);
  bands->addWidget(FontButton);
  layout->addLayout(bands);

  ShowFramesBox = MakeCheck("Rahmen um Reportelemente zur Entwurfszeit", "ShowFramesBox", this);
  layout->addWidget(ShowFramesBox);
  auto* frames = new QHBoxLayout;
  auto* lineBox = new QGroupBox(QStringLiteral("Linie"), this);
  lineBox->setObjectName(QStringLiteral("LineRadioGroup"));
  auto* lines = new QHBoxLayout(lineBox);
  LineGroup = new QButtonGroup(this);
  const char* lineTexts[] = {"durchgehend", "gestrichelt", "gepunkted"};
  const char* lineNames[] = {"LineSolid", "LineDashed", "LineDotted"};
  for (int i = 0; i < 3; ++i) {
    LineButtons[i] = new QRadioButton(QString::fromUtf8(lineTexts[i]), lineBox);
    LineButtons[i]->setObjectName(QString::fromLatin1(lineNames[i]));
    // The id is what checkedId returns in StoreTo, where it selects the entry of kLineStyles.
    LineGroup->addButton(LineButtons[i], i);
    lines->addWidget(LineButtons[i]);
  }
  ColorButton = new TColorButton(QStringLiteral("Far&be..."), "ColorButton", this);
  ColorButton->setAutoDefault(false);
  frames->addWidget(lineBox, 1);
  frames->addWidget(ColorButton, 0, Qt::AlignBottom);
  layout->addLayout(frames);

  auto* middle = new QHBoxLayout;
  UnitsList = new QListWidget(this);
  UnitsList->setObjectName(QStringLiteral("UnitsList"));
  UnitsList->addItems({QStringLiteral("Millimeter"), QStringLiteral("Inch"), QStringLiteral("Zeichen")});
  UnitsList->setSelectionMode(QAbstractItemView::SingleSelection);
  // Room for exactly the three rows: three times the height of row 0, the frame above and below,
  // and 2 pixels to spare. The items must be added before this, as sizeHintForRow needs a row to
  // measure.
  UnitsList->setFixedHeight(UnitsList->sizeHintForRow(0) * 3 + 2 * UnitsList->frameWidth() + 2);
  UnitsList->setFixedWidth(120);
  ShowGridBox = MakeCheck("Gitter anzeigen", "ShowGridBox", this);
  middle->addWidget(UnitsList);
  middle->addWidget(ShowGridBox, 0, Qt::AlignTop);
  middle->addStretch(1);
  layout->addLayout(middle);

  auto* gridBox = new QGroupBox(QStringLiteral("Elemente automatisch an Gitter ausrichten:"), this);
  gridBox->setObjectName(QStringLiteral("GridBox"));
  auto* grid = new QGridLayout(gridBox);
  struct Row {
    const char* caption;
    const char* name;
    TNumberEdit* edit;
  };
  // Each row points to the member that the loop fills, so the four edits are created, labelled and
  // placed by the same code.
  const Row rows[] = {{"Gittergröße &X:", "GridSizeXEdit", &GridX},
                      {"Gittergröße &Y:", "GridSizeYEdit", &GridY},
                      {"Gittergröße X für Tastatur:", "KeyboardMoveXEdit", &KeyboardX},
                      {"Gittergröße Y für Tastatur:", "KeyboardMoveYEdit", &KeyboardY}};
  int r = 0;
  for (const Row& row : rows) {
    *row.edit = MakeNumberEdit(gridBox, row.name, 5, 1, 32000);
    // CheckInput finds this label by the edit's name plus "Label", for instance
    // "GridSizeXEditLabel"; both places must use the same rule.
    QLabel* label = MakeLabel(row.caption, (std::string(row.name) + "Label").c_str(), gridBox);
    // The buddy lets the caption's Alt shortcut move the focus to the edit.
    label->setBuddy(row.edit->edit);
    grid->addWidget(label, r, 0);
    grid->addWidget(row.edit->row, r, 1);
    ++r;
  }
  layout->addWidget(gridBox);
  layout->addStretch(1);
  layout->addLayout(MakeOkCancelButtons(this).row);
}

void TBRDOptionsForm::LoadFrom() {
  ShowBandNamesBox->setChecked(designer_->ShowBandNamesValue());
  FontButton->SetFont(*designer_->BandNameFontValue());
  ShowFramesBox->setChecked(designer_->ShowComponentFramesValue);
  GridX.upDown->SetPosition(designer_->GridSizeX());
  GridY.upDown->SetPosition(designer_->GridSizeY());
  KeyboardX.upDown->SetPosition(designer_->KeyboardMoveX());
  KeyboardY.upDown->SetPosition(designer_->KeyboardMoveY());
  // Another pen style checks none of the three.
  LineGroup->setExclusive(false);
  // The group is not exclusive during this loop, because an exclusive group does not let its
  // checked button be unchecked. With psDash only button 1 ends up checked, with a style outside
  // the table none.
  for (int i = 0; i < 3; ++i) LineButtons[i]->setChecked(designer_->ComponentFrameStyleValue == kLineStyles[i]);
  LineGroup->setExclusive(true);
  ShowGridBox->setChecked(report_->Page.Ruler);
  const auto unit = std::find(std::begin(kListedUnits), std::end(kListedUnits), report_->Units);
  UnitsList->clearSelection();
  // A unit outside the table gives row -1, which means no current row.
  UnitsList->setCurrentRow(unit == std::end(kListedUnits) ? -1 : static_cast<int>(unit - std::begin(kListedUnits)));
  if (UnitsList->currentRow() < 0) UnitsList->clearSelection();
  ColorButton->SetColor(designer_->ComponentFrameColorValue);
}

bool TBRDOptionsForm::CheckInput() {
  for (const TNumberEdit* n : {&GridX, &GridY, &KeyboardX, &KeyboardY}) {
    // The label supplies the name of the number for CheckNumberEdit. It is used without a null
    // test, so every edit in this loop needs its label.
    const auto* caption = findChild<QLabel*>(n->edit->objectName() + QStringLiteral("Label"));
    // The limits are taken from the up-down itself, so the check and the arrows agree. The first
    // refused edit ends the check, and accept then keeps the dialog open.
    if (!CheckNumberEdit(n->edit, FieldCaption(caption->text()), UpDownRange(*n->upDown))) return false;
  }
  return true;
}

void TBRDOptionsForm::StoreTo() {
  report_->Page.Ruler = ShowGridBox->isChecked();
  report_->Page.Changed();
  const QList<QListWidgetItem*> chosen = UnitsList->selectedItems();
  // Without a selected row the report keeps its units, so a unit the list cannot show survives an
  // OK.
  if (!chosen.isEmpty()) report_->WriteUnits(kListedUnits[UnitsList->row(chosen.first())]);
  designer_->SetBandNameFont(&FontButton->Font());
  designer_->SetGridSizeX(UpDownValue(GridX));
  designer_->SetGridSizeY(UpDownValue(GridY));
  designer_->SetKeyboardMoveX(UpDownValue(KeyboardX));
  designer_->SetKeyboardMoveY(UpDownValue(KeyboardY));
  // The frame colour, visibility and style are assigned directly to the designer; the loop at the
  // end invalidates the form's controls so that they are drawn with the new values.
  designer_->ComponentFrameColorValue = ColorButton->Color();
  designer_->SetShowBandNames(ShowBandNamesBox->isChecked());
  designer_->ShowComponentFramesValue = ShowFramesBox->isChecked();
  // checkedId is -1 when no button is checked; the pen style then stays as it was.
  if (LineGroup->checkedId() >= 0) designer_->ComponentFrameStyleValue = kLineStyles[LineGroup->checkedId()];
  // The frames and band names are drawn by the controls of the designer's form.
  if (auto* form = component::DynamicCast<TForm>(designer_->Owner()))
    for (int i = 0; i < form->ComponentCount(); ++i)
      if (auto* control = component::DynamicCast<TControl>(form->Components(i))) control->Invalidate();
}

void EditDesignerOptions(TDesignBandReport* report, TBRepDesigner& designer) {
  if (!report) return;
  // The dialog opens over the window bound to the report's owner or to the nearest owner above it.
  // The constructor sets no objectName, so the form also takes "OptionsForm" as its name.
  ExecutePropertyForm<TBRDOptionsForm>(ComponentWindow(report->Owner()), "OptionsForm", report, &designer);
}
