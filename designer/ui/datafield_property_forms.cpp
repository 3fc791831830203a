// The data-field text dialog (one element or the selection), its value map
// and the rich-text-from-field dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/elements/shared_routines.h"
#include "designer/engine/combo_routines.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/dataset_fields.h"
#include "designer/stream/designer_routines.h"
#include "designer/stream/property_access.h"
#include "designer/stream/property_addons.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/element_property_forms.h"
#include "designer/ui/form_routines.h"
#include "designer/ui/host_controls.h"
#include "designer/ui/property_controls.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/text.h"
#include "report/br_bands.h"

namespace {

// A box of the several-elements mode starts grayed: leave unchanged.
QCheckBox* Grayable(QCheckBox* box, bool grayed) {
  box->setTristate(grayed);
  if (grayed) box->setCheckState(Qt::PartiallyChecked);
  return box;
}

// A box that is not grayed sets the property by name.
void StoreBox(const QCheckBox* box, TComponent* element, const char* prop) {
  // With one element the boxes have two states, so each one is written. With several, a box the
  // user left grayed keeps the value of each element.
  if (box->checkState() != Qt::PartiallyChecked) SetBoolPropByName(element, prop, box->isChecked());
}

}  // namespace

// --- data-field text -----------------------------------------------------------------------

TDBTextPropertyForm::TDBTextPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignDBText* element)
    : TBRDPropertyForm(owner), designer_(designer), element_(element) {
  setWindowTitle(QStringLiteral("Datenfeld"));
  // A null element means the dialog edits the whole selection; LoadFrom, StoreShared and StoreTo
  // make the same distinction through element_.
  const bool several = element == nullptr;
  auto* layout = new QVBoxLayout(this);
  DataPanel = new QWidget(this);
  DataPanel->setObjectName(QStringLiteral("DataPanel"));
  auto* dataRow = new QHBoxLayout(DataPanel);
  dataRow->setContentsMargins(0, 0, 0, 0);
  DataSetCombo = MakeList("DataSetCombo", DataPanel);
  FieldCombo = MakeList("FieldCombo", DataPanel);
  dataRow->addWidget(DataSetCombo, 1);
  dataRow->addWidget(FieldCombo, 1);
  layout->addWidget(DataPanel);
  auto* maskRow = new QHBoxLayout;
  maskRow->addWidget(MakeLabel("Formatierung", "MaskLabel", this));
  MaskEdit = new QLineEdit(this);
  MaskEdit->setObjectName(QStringLiteral("MaskEdit"));
  maskRow->addWidget(MaskEdit, 1);
  layout->addLayout(maskRow);
  auto* grid = new QGridLayout;
  SuppressRepeated = Grayable(MakeCheck("wiederholte Werte unterdrücken", "SuppressRepeated", this), several);
  ReprintOnNewPage = Grayable(MakeCheck("nach Seitenumbruch erneut drucken", "ReprintOnNewPage", this), several);
  ReprintOnNewGroup = Grayable(MakeCheck("nach Gruppenwechsel erneut drucken", "ReprintOnNewGroup", this), several);
  BlankIfZero = Grayable(MakeCheck("nicht drucken wenn Wert gleich 0 ist", "BlankIfZero", this), several);
  WordWrap = Grayable(MakeCheck("automatischer Zeilenumbruch", "WordWrap", this), several);
  Transparent = Grayable(MakeCheck("transparent", "Transparent", this), several);
  AutoSize = Grayable(MakeCheck("Größe automatisch", "AutoSize", this), several);
  AutoStretch = Grayable(MakeCheck("Höhe automatisch", "AutoStretch", this), several);
  grid->addWidget(SuppressRepeated, 0, 0);
  grid->addWidget(ReprintOnNewPage, 1, 0);
  grid->addWidget(ReprintOnNewGroup, 2, 0);
  grid->addWidget(BlankIfZero, 3, 0);
  grid->addWidget(WordWrap, 0, 1);
  grid->addWidget(Transparent, 1, 1);
  grid->addWidget(AutoSize, 2, 1);
  grid->addWidget(AutoStretch, 3, 1);
  layout->addLayout(grid);
  AlignmentCombo = AddAlignmentRow(layout, this);
  auto* buttons = new QHBoxLayout;
  FontButton = new TFontButton(QStringLiteral("&Schriftart..."), "FontButton", this);
  ColorButton = new TColorButton(QStringLiteral("&Farbe..."), "ColorButton", this);
  MapButton = new QPushButton(QStringLiteral("Feldwerte umsetzen..."), this);
  MapButton->setObjectName(QStringLiteral("MapButton"));
  buttons->addWidget(FontButton);
  buttons->addWidget(ColorButton);
  buttons->addWidget(MapButton);
  layout->addLayout(buttons);
  layout->addLayout(MakeOkCancelButtons(this).row);
  // activated comes only from a choice by the user, so filling the combo in LoadFrom does not
  // trigger this refill and the element's current field stays chosen.
  connect(DataSetCombo, &QComboBox::activated, this, [this] {
    WithComboComponent(FieldCombo,
                       [&](TComponent* c) { RefillDataFieldList(&designer_, nullptr, c, ChosenDataSet(DataSetCombo)); });
  });
  // The two reprint boxes are usable only while suppression is checked; a grayed box counts as not
  // checked. clicked is not emitted by setChecked, so LoadFrom has to set the enabled state
  // itself.
  connect(SuppressRepeated, &QCheckBox::clicked, this, [this] {
    const bool on = SuppressRepeated->checkState() == Qt::Checked;
    ReprintOnNewPage->setEnabled(on);
    ReprintOnNewGroup->setEnabled(on);
  });
  connect(MapButton, &QPushButton::clicked, this, [this] { EditValueMap(); });
}

// Without an element there are no values to show: controls that concern a single element are
// disabled or hidden and the grayed boxes stay as the constructor made them. With one, the data
// source is settled first, because the title, the field list and the mask all depend on it.
void TDBTextPropertyForm::LoadFrom() {
  TBRDesignDBText* e = element_;
  if (!e) {
    setWindowTitle(QString());
    FontButton->setEnabled(false);
    MapButton->setEnabled(false);
    DataSetCombo->setEnabled(false);
    FieldCombo->setEnabled(false);
    DataPanel->hide();
    // Index -1 stands for no choice, and StoreShared then leaves the alignment of each element
    // alone.
    AlignmentCombo->setCurrentIndex(-1);
    ReprintOnNewPage->setEnabled(false);
    ReprintOnNewGroup->setEnabled(false);
    adjustSize();
    return;
  }
  // sources_ is kept for StoreTo, which reads the data set from the combo only if there were at
  // least two sources to choose from.
  CollectReportDataSources(designer_.BReport(), sources_);
  if (sources_.size() < 2) {
    // Binding needs an element without a data set, at most one selected element and a source that
    // has a data set. It comes before the title and the field list are built, so both already show
    // the new binding.
    if (!e->DataSet() && designer_.SelectedCount() <= 1 && !sources_.empty() && sources_.front()->DataSet()) {
      // Bound at once to the one data source (kept also on Cancel).
      designer_.MarkModified(true);
      e->SetDataSet(sources_.front()->DataSet());
    }
    DataSetCombo->hide();
    FieldCombo->setFixedWidth(433);
  } else {
    FillSourceCombo(DataSetCombo, designer_, sources_, e->DataSet());
  }
  const std::string datafield = DesignerMessage(&designer_, "Datafield");
  setWindowTitle(text::Cp1252ToQString(e->DataSet() ? datafield + " " + e->DataSet()->Name() : datafield));
  TField* field = nullptr;
  if (e->DataSet()) {
    field = e->DataSet()->FindField(e->DataField());
    AutoStretch->setChecked(e->AutoStretch);
    WithComboComponent(FieldCombo,
                       [&](TComponent* c) { FillDataFieldList(&designer_, c, e->DataSet(), e->DataField()); });
  } else {
    AutoStretch->setChecked(false);
  }
  const bool locked = IsAddonSet(designer_, e, "BlockChange");
  FieldCombo->setEnabled(!locked);
  DataSetCombo->setEnabled(!locked);
  AutoStretch->setEnabled(component::DynamicCast<TBRCustomBand>(e->Parent()) != nullptr);
  AutoSize->setChecked(e->AutoSize());
  WordWrap->setChecked(e->WordWrap());
  MaskEdit->setText(text::Cp1252ToQString(e->Mask));
  // Only a field known to be a string locks the mask. With no data set, or a field name that is
  // not found, field is null and the mask can be edited.
  MaskEdit->setEnabled(!(field && field->DataType() == ftString));
  Transparent->setChecked(e->Transparent());
  AlignmentCombo->setCurrentIndex(static_cast<int>(e->Alignment()));
  FontButton->SetFont(*e->Font());
  ColorButton->SetColor(e->Color());
  SuppressRepeated->setChecked(e->SuppressRepeatedValues);
  // Shown as checked only together with suppression. An element with suppression off and
  // ReprintOnNewPage on therefore loads with the box unchecked, and confirming the dialog
  // untouched stores it as off.
  ReprintOnNewPage->setChecked(e->SuppressRepeatedValues && e->ReprintOnNewPage);
  ReprintOnNewGroup->setChecked(e->SuppressRepeatedValues && e->ReprintOnNewGroup);
  ReprintOnNewPage->setEnabled(e->SuppressRepeatedValues);
  ReprintOnNewGroup->setEnabled(e->SuppressRepeatedValues);
  BlankIfZero->setChecked(e->BlankIfZero);
}

void TDBTextPropertyForm::EditValueMap() {
  // The map belongs to one element, so nothing opens for a selection. The map dialog writes to the
  // element itself, and this dialog has nothing to store for it.
  if (element_) ExecutePropertyForm<TDBTextMapForm>(this, "DBTextMapForm", designer_, element_);
}

// Writes the settings that both modes share, by property name, so it works on whatever kinds of
// element the selection holds. Each value has its own sign for leave unchanged: a grayed box, an
// empty mask, alignment index -1, or a colour that was not chosen.
void TDBTextPropertyForm::StoreShared(TComponent* element) const {
  StoreBox(SuppressRepeated, element, "SuppressRepeatedValues");
  StoreBox(ReprintOnNewPage, element, "ReprintOnNewPage");
  StoreBox(ReprintOnNewGroup, element, "ReprintOnNewGroup");
  StoreBox(BlankIfZero, element, "BlankIfZero");
  StoreBox(WordWrap, element, "WordWrap");
  // An empty edit cannot clear the mask here, since for a selection it means unchanged. For a
  // single element StoreTo assigns Mask directly beforehand, so there an empty edit does clear it.
  if (!MaskEdit->text().isEmpty()) SetStrPropByName(element, "Mask", text::QStringToCp1252(MaskEdit->text()));
  StoreBox(AutoStretch, element, "AutoStretch");
  StoreBox(AutoSize, element, "AutoSize");
  StoreBox(Transparent, element, "Transparent");
  if (AlignmentCombo->currentIndex() >= 0) SetIntPropByName(element, "Alignment", AlignmentCombo->currentIndex());
  // The colour button has a colour even if the user never touched it. For a selection it counts
  // only when chosen, as it would otherwise overwrite the colours of all elements; for one element
  // it was loaded from that element.
  if (ColorButton->Chosen() || element_) SetIntPropByName(element, "Color", ColorButton->Color());
  if (auto* c = component::DynamicCast<TControl>(element)) c->Invalidate();
}

void TDBTextPropertyForm::StoreTo() {
  TBRDesignDBText* e = element_;
  if (!e) {
    // Many elements change: one undo step, and the definition is modified.
    designer_.MarkModified(true);
    // A copy of the list, so the loop does not depend on the designer's own list while elements
    // change. Elements with the BlockEdit addon are passed over.
    const std::vector<TControl*> selected = *designer_.SelectionList();
    for (TControl* c : selected)
      if (!IsAddonSet(designer_, c, "BlockEdit")) StoreShared(c);
    return;
  }
  // The data set goes first, because the field label below is looked up in e->DataSet(). With
  // fewer than two sources the combo is hidden and the element's data set stays as it is.
  if (sources_.size() >= 2) e->SetDataSet(ChosenDataSet(DataSetCombo));
  if (e->DataSet() && FieldCombo->currentIndex() >= 0) {
    const std::string chosen = text::QStringToCp1252(FieldCombo->currentText());
    // The combo shows labels, so the chosen text is turned back into a field name for DataField,
    // while the caption keeps the label as the user saw it.
    e->SetDataField(FieldNameOfLabel(e->DataSet(), chosen));
    e->SetCaption(chosen);
  }
  e->Mask = text::QStringToCp1252(MaskEdit->text());
  e->SetFont(const_cast<TFont*>(&FontButton->Font()));
  e->SetColor(ColorButton->Color());
  StoreShared(e);
}

// A null element is allowed and opens the dialog for the current selection.
bool EditDBTextProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignDBText* element) {
  return ExecutePropertyForm<TDBTextPropertyForm>(owner, "DBTextPropertyForm", designer, element);
}

// --- value map -----------------------------------------------------------------------------

TDBTextMapForm::TDBTextMapForm(QWidget* owner, TBRepDesigner& designer, TBRDesignDBText* element)
    : TBRDPropertyForm(owner), designer_(designer), element_(element) {
  setWindowTitle(QStringLiteral("Gespeicherte Werte ersetzen"));
  auto* layout = new QVBoxLayout(this);
  // The headings come from two hidden labels, so a language file translates them.
  auto* shown = MakeLabel("Angezeigter Wert", "ShownLabel", this);
  auto* stored = MakeLabel("Gespeicherter Wert", "StoredLabel", this);
  shown->hide();
  stored->hide();
  Grid = new QTableWidget(this);
  Grid->setObjectName(QStringLiteral("MapGrid"));
  Grid->setColumnCount(2);
  Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  Grid->verticalHeader()->hide();
  // The filter sees the arrow keys before the table moves its cursor, which lets eventFilter add
  // and remove rows.
  Grid->installEventFilter(this);
  auto* row = new QHBoxLayout;
  row->addWidget(Grid, 1);
  ExpressionButton = new QToolButton(this);
  ExpressionButton->setObjectName(QStringLiteral("ExpressionButton"));
  ExpressionButton->setText(QStringLiteral("..."));
  row->addWidget(ExpressionButton, 0, Qt::AlignTop);
  layout->addLayout(row);
  layout->addLayout(MakeOkCancelButtons(this).row);
  resize(460, 300);
  connect(ExpressionButton, &QToolButton::clicked, this, [this] { EditShownExpression(); });
}

void TDBTextMapForm::LoadFrom() {
  // The labels are found by the object names used in the constructor, so the names in both places
  // must agree.
  Grid->setHorizontalHeaderLabels({findChild<QLabel*>("ShownLabel")->text(), findChild<QLabel*>("StoredLabel")->text()});
  const TStringList& map = element_->MapList();
  // There is one blank row after the entries for a new pair, and never fewer than two rows: 3
  // entries give 4 rows, an empty map gives 2.
  Grid->setRowCount(std::max(2, map.Count() + 1));
  // A table cell without an item returns null, and EditShownExpression and StoreTo read the items
  // unchecked, so each cell gets one. eventFilter does the same for a row it inserts.
  for (int i = 0; i < Grid->rowCount(); ++i)
    for (int c = 0; c < 2; ++c) Grid->setItem(i, c, new QTableWidgetItem);
  for (int i = 0; i < map.Count(); ++i) {
    // Each line holds the shown text, a tab and the stored text, split at the first tab. "Yes\t1"
    // gives "Yes" and "1"; a line "1" without a tab gives an empty shown text and the stored text
    // "1". An empty line becomes a lone tab and fills neither cell.
    std::string line = map.Strings(i);
    if (line.empty()) line = "\t";
    const auto tab = line.find('\t');
    const std::string shownText = tab == std::string::npos ? std::string{} : line.substr(0, tab);
    const std::string storedText = tab == std::string::npos ? line : line.substr(tab + 1);
    Grid->item(i, 0)->setText(text::Cp1252ToQString(shownText));
    Grid->item(i, 1)->setText(text::Cp1252ToQString(storedText));
  }
  Grid->setCurrentCell(0, 0);
}

// A missing item counts as empty, but blanks count as text. The key handling and StoreTo share
// this test, so a row that the keys treat as empty is also one that is not saved.
bool TDBTextMapForm::RowEmpty(int row) const {
  for (int c = 0; c < 2; ++c)
    if (const QTableWidgetItem* item = Grid->item(row, c); item && !item->text().isEmpty()) return false;
  return true;
}

// Lets Up and Down manage the rows: Down on a filled last row appends a new one, and leaving an
// empty row removes it. Returning true consumes the key after the cursor was set here; false
// leaves the movement to the table.
bool TDBTextMapForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Grid || event->type() != QEvent::KeyPress) return TBRDPropertyForm::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
  const int row = Grid->currentRow();
  const int column = std::max(0, Grid->currentColumn());
  const bool last = row == Grid->rowCount() - 1;
  if (key == Qt::Key_Down && last) {
    // Consumed without effect, so repeated presses cannot pile up blank rows at the end.
    if (RowEmpty(row)) return true;
    Grid->insertRow(row + 1);
    for (int c = 0; c < 2; ++c) Grid->setItem(row + 1, c, new QTableWidgetItem);
    Grid->setCurrentCell(row + 1, column);
    return true;
  }
  // currentRow() is -1 when there is no current cell, and the last remaining row is kept so that
  // there is always one to type in.
  if (row >= 0 && RowEmpty(row) && Grid->rowCount() > 1) {
    Grid->removeRow(row);
    // After the removal, the row that followed has the removed row's index. With 5 rows and row 2
    // empty, Down goes to index 2, formerly row 3, and Up goes to 1. From row 0, Up stays at 0.
    const int next = key == Qt::Key_Up ? std::max(0, row - 1) : std::min(row, Grid->rowCount() - 1);
    Grid->setCurrentCell(next, column);
    return true;
  }
  return false;
}

void TDBTextMapForm::EditShownExpression() {
  const int row = Grid->currentRow();
  if (row < 0) return;
  QString shown = Grid->item(row, 0)->text();
  // The %% marks enclose an expression in the grid, while the builder gets the bare text:
  // "%%A+B%%" is edited as "A+B". On confirmation the marks are put back, so plain text that
  // passes through the builder becomes an expression. If the builder returns false, the cell stays
  // untouched.
  if (shown.startsWith(QStringLiteral("%%"))) shown.remove(0, 2);
  if (shown.endsWith(QStringLiteral("%%"))) shown.chop(2);
  std::string expr = text::QStringToCp1252(shown);
  if (RunExpressionBuilder(&designer_, expr)) Grid->item(row, 0)->setText(text::Cp1252ToQString("%%" + expr + "%%"));
}

void TDBTextMapForm::StoreTo() {
  // A confirmed map stays even when the data-field dialog is then cancelled.
  designer_.MarkModified(true);
  TStringList& map = element_->MapList();
  // The list is rebuilt from the grid in row order, in the tab format that LoadFrom reads. Empty
  // rows are dropped, and a row with only a stored value "1" is saved as "\t1".
  map.Clear();
  for (int i = 0; i < Grid->rowCount(); ++i)
    if (!RowEmpty(i))
      map.Add(text::QStringToCp1252(Grid->item(i, 0)->text()) + "\t" + text::QStringToCp1252(Grid->item(i, 1)->text()));
}

// --- rich text from a data field -----------------------------------------------------------

TDBRichtextPropertyForm::TDBRichtextPropertyForm(QWidget* owner, TBRepDesigner& designer,
                                                 TBRDesignDBRichtext* element)
    : TBRDPropertyForm(owner), designer_(designer), element_(element) {
  setWindowTitle(QStringLiteral("Richtext-Datenfeld"));
  auto* layout = new QVBoxLayout(this);
  auto* dataRow = new QHBoxLayout;
  DataSetCombo = MakeList("DataSetCombo", this);
  FieldCombo = MakeList("FieldCombo", this);
  dataRow->addWidget(DataSetCombo, 1);
  dataRow->addWidget(FieldCombo, 1);
  layout->addLayout(dataRow);
  AutoStretch = MakeCheck("Höhe automatisch", "AutoStretch", this);
  layout->addWidget(AutoStretch);
  AlignmentCombo = AddAlignmentRow(layout, this);
  auto* buttons = new QHBoxLayout;
  FontButton = new TFontButton(QStringLiteral("&Schriftart..."), "FontButton", this);
  ColorButton = new TColorButton(QStringLiteral("&Farbe..."), "ColorButton", this);
  buttons->addWidget(FontButton);
  buttons->addWidget(ColorButton);
  layout->addLayout(buttons);
  layout->addLayout(MakeOkCancelButtons(this).row);
  // As in the text dialog, only a choice by the user refills the field list, not the filling in
  // LoadFrom.
  connect(DataSetCombo, &QComboBox::activated, this, [this] {
    WithComboComponent(FieldCombo,
                       [&](TComponent* c) { RefillDataFieldList(&designer_, nullptr, c, ChosenDataSet(DataSetCombo)); });
  });
}

// The element is used unchecked, as EditDBRichTextProperties opens the dialog only for an element
// with a data set. There is no mode for several elements here, so all values come from this one.
void TDBRichtextPropertyForm::LoadFrom() {
  TBRDesignDBRichtext* e = element_;
  CollectReportDataSources(designer_.BReport(), sources_);
  if (sources_.size() < 2) {
    // With fewer than two sources there is nothing to choose, and StoreTo likewise skips the combo
    // by the size of sources_.
    DataSetCombo->hide();
    FieldCombo->setFixedWidth(433);
  } else {
    FillSourceCombo(DataSetCombo, designer_, sources_, e->DataSet());
  }
  setWindowTitle(text::Cp1252ToQString("Richtext " + DesignerMessage(&designer_, "Datafield") + " " +
                                 (e->DataSet() ? e->DataSet()->Name() : std::string{})));
  WithComboComponent(FieldCombo, [&](TComponent* c) { FillDataFieldList(&designer_, c, e->DataSet(), e->DataField); });
  FieldCombo->setEnabled(!IsAddonSet(designer_, e, "BlockChange"));
  AlignmentCombo->setCurrentIndex(static_cast<int>(GetIntPropByName(e, "Alignment")));
  FontButton->SetFont(*e->Font());
  ColorButton->SetColor(e->Color());
  AutoStretch->setChecked(e->AutoStretch);
}

void TDBRichtextPropertyForm::StoreTo() {
  TBRDesignDBRichtext* e = element_;
  // The data set is set before the field, because FieldNameOfLabel below resolves the label
  // against the element's new data set.
  if (sources_.size() >= 2) e->SetDataSet(ChosenDataSet(DataSetCombo));
  e->AutoStretch = AutoStretch->isChecked();
  if (e->DataSet()) e->DataField = FieldNameOfLabel(e->DataSet(), text::QStringToCp1252(FieldCombo->currentText()));
  if (AlignmentCombo->currentIndex() >= 0) SetIntPropByName(e, "Alignment", AlignmentCombo->currentIndex());
  e->SetFont(const_cast<TFont*>(&FontButton->Font()));
  e->SetColor(ColorButton->Color());
  e->Invalidate();
}

bool EditDBRichTextProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignDBRichtext* element) {
  // Refuses without showing a dialog, so a caller gets false here for a missing element or one
  // that is not bound to a data set.
  if (!element || !element->DataSet()) return false;
  return ExecutePropertyForm<TDBRichtextPropertyForm>(owner, "DBRichtextPropertyForm", designer, element);
}
