/*
 * Builds the modal property dialogs for report bands: one for general, loop and strings bands, one
 * each for group, sub-detail and child bands, plus a small line editor for a strings band. In each
 * band dialog the constructor creates the widgets, LoadFrom copies the band into them, CheckInput
 * tests the frame width and StoreTo writes the widgets back, so LoadFrom has to run before
 * StoreTo. Helpers shared by the dialogs fill band lists, make expression rows and handle the page
 * filter. Band text is Cp1252 and widget text is Unicode, so strings are converted on the way in
 * and out.
 */
#include "designer/ui/band_property_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/mask_edit.h"
#include "designer/engine/combo_routines.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_report.h"
#include "designer/stream/designer_routines.h"
#include "designer/stream/property_access.h"
#include "designer/stream/property_addons.h"
#include "designer/engine/rep_designer.h"
#include "designer/engine/replace_band_class.h"
#include "designer/engine/ctrl_factory.h"
#include "designer/elements/shared_routines.h"
#include "designer/ui/brd_color_combo.h"
#include "designer/ui/form_routines.h"
#include "designer/ui/number_range.h"
#include "designer/ui/property_controls.h"
#include "designer/ui/up_down.h"
#include "platform/component/strings.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"
#include "report/br_frame.h"

namespace {

// The order fixes the positions in TypeCombo, and the first eight keys must stay in step with
// kTypeOfPosition: position 3 is BandDetail here and rbDetail there. The last two keys stand for
// bands with a class of their own, not for a band type.
constexpr const char* kTypeKeys[] = {"BandTitle",       "BandPageheader", "BandColumnheader", "BandDetail",
                                     "BandGroupheader", "BandGroupfooter", "BandSummary",     "BandPagefooter",
                                     "BandLoopband",    "BandStringsband"};
// Indexed by the position in TypeCombo. LoadFrom searches it with a fixed bound of 8 and StoreTo
// indexes it only for positions 0 to 7, so a new entry needs both bounds raised and moves the loop
// and strings positions.
constexpr TBRBandType kTypeOfPosition[] = {TBRBandType::rbTitle,       TBRBandType::rbPageHeader,
                                           TBRBandType::rbColumnHeader, TBRBandType::rbDetail,
                                           TBRBandType::rbGroupHeader, TBRBandType::rbGroupFooter,
                                           TBRBandType::rbSummary,     TBRBandType::rbPageFooter};

// An expression edit with its "..." button.
QLineEdit* ExpressionRow(TBRepDesigner& designer, QWidget* parent, QBoxLayout* layout, const char* caption,
                         const char* name) {
  // The object names derive from name: "ConditionEdit" gives the label "ConditionEditLabel" and
  // the button "ConditionEditButton".
  QLabel* label = MakeLabel(caption, (std::string(name) + "Label").c_str(), parent);
  layout->addWidget(label);
  auto* row = new QHBoxLayout;
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  // As the label's buddy, the edit gets the focus when the caption's "&" shortcut is pressed.
  label->setBuddy(edit);
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name) + "Button");
  button->setText(QStringLiteral("..."));
  // The edit is the connection's context, so the handler goes away with it. The designer is held
  // by reference and must outlive the dialog. The edit's text changes only when the expression
  // builder returns true; otherwise the typed text stays.
  QObject::connect(button, &QToolButton::clicked, edit, [&designer, edit] {
    std::string expr = text::QStringToCp1252(edit->text());
    if (RunExpressionBuilder(&designer, expr)) edit->setText(text::Cp1252ToQString(expr));
  });
  row->addWidget(edit);
  row->addWidget(button);
  layout->addLayout(row);
  return edit;
}

// A flat button that makes a new band.
QToolButton* NewBandButton(const char* name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoRaise(true);
  button->setText(QStringLiteral("+"));
  return button;
}

// The report, shown by its data set's name or "Report".
QString ReportEntry(const TBRepDesigner& designer) {
  TDesignBandReport* report = designer.BReport();
  // A missing report and a report without a data set both end in the plain "Report" entry.
  TDataSet* dataSet = report ? report->DataSet() : nullptr;
  return dataSet ? text::Cp1252ToQString(dataSet->Name()) : QStringLiteral("Report");
}

// The masters a controller band may take: the report, then every other
// controller band of the report; the band's master selected, else the report.
void FillMasterCombo(QComboBox* combo, TBRepDesigner& designer, TComponent* band) {
  // TypeChanged fills the same combo again at each switch to its page, so old entries must go
  // first or they would appear twice.
  combo->clear();
  AddObjectItem(combo, ReportEntry(designer), designer.BReport());
  // Master is read by property name because the band can still be of another class here: a plain
  // band whose type was just switched to loop in the dialog has not been replaced yet.
  const TComponent* master = component::DynamicCast<TComponent>(GetObjectPropByName(band, "Master"));
  int current = 0;
  for (TComponent* c : ReportBands(&designer, [band](TControl* c) {
         return c != band && component::DynamicCast<TBRControllerBand>(c) != nullptr;
       })) {
    AddObjectItem(combo, text::Cp1252ToQString(c->Name()), c);
    // The entry just added is the last one, so its index is the count minus one. With the report
    // at 0 and two bands after it, a master that is the second band gives 2. A master that is not
    // among the bands leaves 0, the report.
    if (c == master) current = combo->count() - 1;
  }
  combo->setCurrentIndex(current);
}

// Runs a setter whose refusal the dialogs ignore: the band keeps its value.
template <class F>
void IgnoringErrors(F&& f) {
  // Only the platform's Exception is swallowed; exceptions of other types still reach the caller.
  // Wrap one setter per call, because whatever follows a throwing setter inside f is skipped.
  try {
    f();
  } catch (const Exception&) {
    // The band keeps its value, as it does when it refuses a choice (a
    // circular chain, a foreign master) without raising; the dialog shows
    // that value when it is opened again.
  }
}

// The page filter: odd pages for StartPageNum 0 or 1 with step 2, even for 2.
void LoadPageFilter(const TComponent* band, QCheckBox* odd, QCheckBox* even) {
  // The properties are read by name, so one function serves the general dialog and the child band
  // dialog.
  const auto step = GetIntPropByName(band, "PageStep");
  const auto start = GetIntPropByName(band, "StartPageNum");
  // Step 2 with start 1 checks odd, step 2 with start 2 checks even. Other combinations, such as
  // step 0, leave both boxes clear.
  odd->setChecked(step == 2 && (start == 0 || start == 1));
  even->setChecked(step == 2 && start == 2);
}

// Odd wins when both are checked.
void StorePageFilter(TPersistent* band, const QCheckBox* odd, const QCheckBox* even) {
  // Both properties go back to 0 first, which is the state for no filter when neither box is
  // checked. A band loaded with start 0 and step 2 shows as odd and is stored as start 1 and step
  // 2.
  SetIntPropByName(band, "StartPageNum", 0);
  SetIntPropByName(band, "PageStep", 0);
  if (odd->isChecked()) {
    SetIntPropByName(band, "StartPageNum", 1);
    SetIntPropByName(band, "PageStep", 2);
  } else if (even->isChecked()) {
    SetIntPropByName(band, "StartPageNum", 2);
    SetIntPropByName(band, "PageStep", 2);
  }
}

// A band made by a header or footer button: named from base by the first
// free number, part of the report at once (also when the dialog is then
// cancelled), so the definition counts as modified. It is added to the
// list and chosen there.
void AppendNewBand(QComboBox* list, TBRepDesigner& designer, TBRBandType type, const char* base) {
  TDesignBandReport* report = designer.BReport();
  // Without a report or a factory the click does nothing, and the modified mark below is not set.
  if (!report || !designer.Factory()) return;
  designer.MarkModified(true);
  TBRCustomBand* band = designer.Factory()->AddBand(report, type, -1);
  std::string name;
  MakeUniqueComponentName(designer.Owner(), base, false, name);
  band->SetName("");
  band->SetName(name);
  AddObjectItem(list, text::Cp1252ToQString(band->Name()), band);
  // Selecting the entry does not yet connect the band to the edited one; the dialog's StoreTo does
  // that from the selected entry.
  list->setCurrentIndex(list->count() - 1);
}

// Compares the exact class name, so loop, strings, group, sub-detail and child bands are left out,
// as is a class derived from TBRDesignBand. The header and footer lists offer only bands that pass
// this test.
bool IsPlainDesignBand(TControl* c) { return c->ClassType().Name() == "TBRDesignBand"; }

void Invalidate(TBRCustomBand* band) {
  band->Invalidate();
}

}  // namespace

// --- strings editor ------------------------------------------------------------------------

TStringbandItemsForm::TStringbandItemsForm(QWidget* owner, QStringList& items)
    : TBRDPropertyForm(owner), items_(items), memo_(new QPlainTextEdit(this)) {
  setWindowTitle(QStringLiteral("Strings"));
  memo_->setObjectName(QStringLiteral("ItemsMemo"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(memo_);
  layout->addLayout(MakeOkCancelButtons(this).row);
  resize(320, 260);
}

// One line per item; StoreTo splits at the same character.
void TStringbandItemsForm::LoadFrom() { memo_->setPlainText(items_.join('\n')); }

// An empty memo must be handled apart, because splitting an empty string gives a list with one
// empty item instead of no items. Empty lines count as items: "a", "b" and a final line break give
// three, the last one empty.
void TStringbandItemsForm::StoreTo() {
  QString text = memo_->toPlainText();
  items_ = text.isEmpty() ? QStringList{} : text.split('\n');
}

// --- general band dialog -------------------------------------------------------------------

TBandPropertyForm::TBandPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRCustomBand*& band)
    : TBRDPropertyForm(owner), designer_(designer), band_(band) {
  setWindowTitle(QStringLiteral("Band"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  QLabel* typeLabel = MakeLabel("&Typ", "TypeLabel", this);
  top->addWidget(typeLabel);
  TypeCombo = MakeList("TypeCombo", this);
  typeLabel->setBuddy(TypeCombo);
  // Filling the list makes its first entry current. The change signal is connected only at the end
  // of the constructor, so TypeChanged does not run while the controls it uses are still missing.
  AddMessageItems(TypeCombo, &designer, kTypeKeys);
  top->addWidget(TypeCombo, 1);
  top->addWidget(MakeLabel("Zusammenhalten mit", "LinkLabel", this));
  LinkCombo = MakeList("LinkCombo", this);
  top->addWidget(LinkCombo, 1);
  layout->addLayout(top);

  Pages = new QTabWidget(this);
  Pages->setObjectName(QStringLiteral("Pages"));
  // The pages go in empty and get their captions afterwards: the tab widget
  // shows its first page and lays out all tab texts at each insertion, which
  // for filled, captioned pages means size hints and text layouts the hidden
  // dialog never uses.
  auto* bandPage = new QWidget(Pages);
  auto* loopPage = new QWidget(Pages);
  auto* stringsPage = new QWidget(Pages);
  for (QWidget* page : {bandPage, loopPage, stringsPage}) Pages->addTab(page, QString());
  // TypeChanged addresses the pages by these positions: 0 general, 1 loop, 2 strings.
  Pages->setTabText(0, QStringLiteral("Band"));
  Pages->setTabText(1, QStringLiteral("Loopband"));
  Pages->setTabText(2, QStringLiteral("Stringsband"));
  bandPage->setObjectName(QStringLiteral("BandPage"));
  auto* printBox = new QGroupBox(QStringLiteral("Drucken"), bandPage);
  printBox->setObjectName(QStringLiteral("PrintBox"));
  auto* printGrid = new QGridLayout(printBox);
  NotOnLastPage = MakeCheck("nicht auf letzter Seite", "NotOnLastPage", printBox);
  NotOnFirstPage = MakeCheck("nicht auf erster Seite", "NotOnFirstPage", printBox);
  OddPages = MakeCheck("nur ungerade Seitennummern", "OddPages", printBox);
  EvenPages = MakeCheck("nur gerade Seitennummern", "EvenPages", printBox);
  ForceNewPage = MakeCheck("Seitenvorschub erzwingen", "ForceNewPage", printBox);
  ForceNewColumn = MakeCheck("Spaltenwechsel erzwingen", "ForceNewColumn", printBox);
  AlignToBottom = MakeCheck("an Seitenende", "AlignToBottom", printBox);
  printGrid->addWidget(NotOnFirstPage, 0, 0);
  printGrid->addWidget(NotOnLastPage, 1, 0);
  printGrid->addWidget(OddPages, 2, 0);
  printGrid->addWidget(EvenPages, 3, 0);
  printGrid->addWidget(ForceNewPage, 0, 1);
  printGrid->addWidget(ForceNewColumn, 1, 1);
  printGrid->addWidget(AlignToBottom, 2, 1);
  (new QVBoxLayout(bandPage))->addWidget(printBox);

  loopPage->setObjectName(QStringLiteral("LoopPage"));
  auto* loopGrid = new QGridLayout(loopPage);
  loopGrid->addWidget(MakeLabel("Master", "LoopMasterLabel", loopPage), 0, 0);
  LoopMasterCombo = MakeList("LoopMasterCombo", loopPage);
  loopGrid->addWidget(LoopMasterCombo, 0, 1);
  loopGrid->addWidget(MakeLabel("Druckanzahl", "PrintCountLabel", loopPage), 1, 0);
  // The range 0 to 32000 set here is the one CheckInput tests the typed text against, by way of
  // the up-down control.
  const TNumberEdit count = MakeNumberEdit(loopPage, "PrintCountEdit", 4, 0, 32000);
  PrintCountEdit = count.edit;
  PrintCountUpDown = count.upDown;
  loopGrid->addWidget(count.row, 1, 1);
  // The loop and strings pages carry their own boxes for settings that the general page has too.
  // LoadFrom and StoreTo pick the set that fits the band's class, so the two sets are not kept
  // equal while the dialog is open.
  LoopPrintBefore = MakeCheck("Vor Master", "LoopPrintBefore", loopPage);
  LoopAlignToBottom = MakeCheck("an Seitenende", "LoopAlignToBottom", loopPage);
  LoopForceNewPage = MakeCheck("Seitenvorschub erzwingen", "LoopForceNewPage", loopPage);
  LoopForceNewColumn = MakeCheck("Spaltenwechsel erzwingen", "LoopForceNewColumn", loopPage);
  loopGrid->addWidget(LoopPrintBefore, 2, 0);
  loopGrid->addWidget(LoopAlignToBottom, 2, 1);
  loopGrid->addWidget(LoopForceNewPage, 3, 0);
  loopGrid->addWidget(LoopForceNewColumn, 3, 1);

  stringsPage->setObjectName(QStringLiteral("StringsPage"));
  auto* stringsGrid = new QGridLayout(stringsPage);
  stringsGrid->addWidget(MakeLabel("Master", "StringsMasterLabel", stringsPage), 0, 0);
  StringsMasterCombo = MakeList("StringsMasterCombo", stringsPage);
  stringsGrid->addWidget(StringsMasterCombo, 0, 1);
  StringsButton = new QPushButton(QStringLiteral("Strings bearbeiten ..."), stringsPage);
  StringsButton->setObjectName(QStringLiteral("StringsButton"));
  stringsGrid->addWidget(StringsButton, 1, 1);
  StringsPrintBefore = MakeCheck("vor Master-Detailband", "StringsPrintBefore", stringsPage);
  StringsAlignToBottom = MakeCheck("an Seitenende", "StringsAlignToBottom", stringsPage);
  StringsForceNewPage = MakeCheck("Seitenvorschub erzwingen", "StringsForceNewPage", stringsPage);
  StringsForceNewColumn = MakeCheck("Spaltenwechsel erzwingen", "StringsForceNewColumn", stringsPage);
  stringsGrid->addWidget(StringsPrintBefore, 2, 0);
  stringsGrid->addWidget(StringsAlignToBottom, 2, 1);
  stringsGrid->addWidget(StringsForceNewPage, 3, 0);
  stringsGrid->addWidget(StringsForceNewColumn, 3, 1);
  layout->addWidget(Pages);

  auto* middle = new QHBoxLayout;
  Frame = new TFrameSection(&designer, this);
  middle->addWidget(Frame);
  auto* colorColumn = new QVBoxLayout;
  colorColumn->addWidget(MakeLabel("Farbe", "ColorLabel", this));
  ColorCombo = new TbrdColorCombo(this);
  ColorCombo->setObjectName(QStringLiteral("ColorCombo"));
  colorColumn->addWidget(ColorCombo);
  colorColumn->addStretch();
  middle->addLayout(colorColumn);
  layout->addLayout(middle);
  ConditionEdit = ExpressionRow(designer, this, layout, "B&and nur drucken wenn Bedingung zutrifft:", "ConditionEdit");
  layout->addLayout(MakeOkCancelButtons(this).row);

  connect(TypeCombo, &QComboBox::currentIndexChanged, this, [this] { TypeChanged(); });
  connect(StringsButton, &QPushButton::clicked, this, [this] { EditStrings(); });
}

// Fills the widgets from the band, for whichever class it has. The order matters at the end:
// TypeChanged runs after the boxes are set, as it clears and disables those that do not fit the
// type.
void TBandPropertyForm::LoadFrom() {
  TBRCustomBand* band = band_;
  setWindowTitle(text::Cp1252ToQString(band->Name()));
  // The band itself is left out of the list, so it cannot be linked to itself.
  FillBandList(LinkCombo, &designer_, ReportBands(&designer_, [band](TControl* c) { return c != band; }),
               band->LinkBand());
  Frame->LoadFrom(*band->Frame());
  LoadBandColor(ColorCombo, *band);
  // A band type missing from the table leaves -1: the combo then shows no entry, the general page
  // appears, and StoreTo leaves the band type as it is unless the user picks one.
  int position = -1;
  if (band->Is<TBRDesignLoopband>()) {
    position = kLoop;
  } else if (band->Is<TBRDesignStringsband>()) {
    position = kStrings;
  } else {
    // Only the eight positions with a band type are searched; loop and strings bands are told
    // apart by class above.
    for (int i = 0; i < 8; ++i)
      if (kTypeOfPosition[i] == band->BandType()) position = i;
  }
  {
    // Blocked so that TypeChanged does not run before the boxes below are loaded; it is called
    // explicitly later, which also covers the case where the index does not change.
    const QSignalBlocker block(TypeCombo);
    TypeCombo->setCurrentIndex(position);
  }
  // A band with the BlockChange addon keeps its type, because the list cannot be opened; the other
  // settings stay editable.
  TypeCombo->setEnabled(!IsAddonSet(designer_, band, "BlockChange"));
  // The master lists are filled by TypeChanged when their page shows.
  if (auto* loop = component::DynamicCast<TBRLoopBand>(band)) {
    LoopPrintBefore->setChecked(loop->PrintBefore());
    LoopAlignToBottom->setChecked(loop->AlignToBottom);
    LoopForceNewPage->setChecked(loop->ForceNewPage);
    LoopForceNewColumn->setChecked(loop->ForceNewColumn);
    PrintCountUpDown->SetPosition(loop->PrintCount());
  } else if (auto* strings = component::DynamicCast<TBRStringsBand>(band)) {
    StringsPrintBefore->setChecked(strings->PrintBefore());
    StringsAlignToBottom->setChecked(strings->AlignToBottom);
    StringsForceNewPage->setChecked(strings->ForceNewPage);
    StringsForceNewColumn->setChecked(strings->ForceNewColumn);
    // Items is the dialog's working copy of the strings. It is cleared first so that loading again
    // does not append the lines a second time.
    Items.clear();
    for (int i = 0; i < strings->Items().Count(); ++i) Items << text::Cp1252ToQString(strings->Items().Strings(i));
  }
  // The general page's boxes are loaded for loop and strings bands too, so they hold the band's
  // values if the user switches to a plain type.
  NotOnLastPage->setChecked(GetBoolPropByName(band, "NotOnLastPage"));
  NotOnFirstPage->setChecked(GetBoolPropByName(band, "NotOnFirstPage"));
  LoadPageFilter(band, OddPages, EvenPages);
  ForceNewPage->setChecked(GetBoolPropByName(band, "ForceNewPage"));
  ForceNewColumn->setChecked(GetBoolPropByName(band, "ForceNewColumn"));
  AlignToBottom->setChecked(GetBoolPropByName(band, "AlignToBottom"));
  // Fills the master list for the shown page and applies the type's restrictions to the values
  // just loaded. A detail band with an even page filter, for example, shows that box cleared and
  // disabled.
  TypeChanged();
  ConditionEdit->setText(text::Cp1252ToQString(GetStrPropByName(band, "Expression")));
}

// Brings the dialog in line with the chosen type: it shows one page, fills that page's master list
// and switches off the boxes the type does not allow. It changes only widgets; the band stays as
// it is until StoreTo.
void TBandPropertyForm::TypeChanged() {
  const int p = TypeCombo->currentIndex();
  const int page = p == kLoop ? 1 : p == kStrings ? 2 : 0;
  // The list is rebuilt from the band's stored master at each switch, so a master picked before
  // switching away and back has to be picked again.
  if (p == kLoop) FillMasterCombo(LoopMasterCombo, designer_, band_);
  if (p == kStrings) FillMasterCombo(StringsMasterCombo, designer_, band_);
  // Only the page of the chosen type stays visible, then it is made current.
  for (int i = 0; i < Pages->count(); ++i) Pages->setTabVisible(i, i == page);
  Pages->setCurrentIndex(page);
  // The box is cleared as well as disabled because StoreTo reads disabled boxes too. Enabling it
  // again does not bring back the old check mark, so trying another type and returning can lose a
  // setting.
  const auto offAndDisabled = [](QCheckBox* box, bool off) {
    if (off) box->setChecked(false);
    box->setEnabled(!off);
  };
  // These four types take no forced page or column break.
  const bool pageBound = p == kTitle || p == kPageHeader || p == kColumnHeader || p == kPageFooter;
  offAndDisabled(ForceNewPage, pageBound);
  offAndDisabled(ForceNewColumn, pageBound);
  // Title and detail bands have no page filter and no first page exception. For a title, which
  // also falls under the rule above, only the align box stays enabled on the general page.
  const bool firstPageOnly = p == kTitle || p == kDetail;
  offAndDisabled(NotOnFirstPage, firstPageOnly);
  offAndDisabled(EvenPages, firstPageOnly);
  offAndDisabled(OddPages, firstPageOnly);
  // The reverse rule: this box is available for a page footer alone and cleared for the other
  // types, including when no type is selected.
  if (p != kPageFooter) NotOnLastPage->setChecked(false);
  NotOnLastPage->setEnabled(p == kPageFooter);
  offAndDisabled(AlignToBottom, p == kPageFooter);
}

// The editor works on Items, not on the band. Lines confirmed there reach the band only when this
// dialog is stored, so cancelling it leaves the band's strings unchanged.
void TBandPropertyForm::EditStrings() { ExecutePropertyForm<TStringbandItemsForm>(this, "StringbandItemsForm", Items); }

// Replaces the band by one of another class if the chosen type needs that, then writes the widgets
// to the resulting band. The replacement has to come first, or the settings would go to the old
// object.
void TBandPropertyForm::StoreTo() {
  const int p = TypeCombo->currentIndex();
  TBRCustomBand* band = band_;
  // Stays null when the class already fits. A change among the eight plain types, say from title
  // to summary, needs no new object, only another band type further down.
  TBRCustomBand* newBand = nullptr;
  if (band->Is<TBRDesignLoopband>()) {
    // The cast gives both branches of the conditional a common pointer type; the two band classes
    // do not convert to each other.
    if (p != kLoop)
      newBand = p == kStrings ? static_cast<TBRCustomBand*>(component::Create<TBRDesignStringsband>(band->Owner()))
                              : component::Create<TBRDesignBand>(band->Owner());
  } else if (band->Is<TBRDesignStringsband>()) {
    if (p != kStrings)
      newBand = p == kLoop ? static_cast<TBRCustomBand*>(component::Create<TBRDesignLoopband>(band->Owner()))
                           : component::Create<TBRDesignBand>(band->Owner());
  } else if (p == kLoop) {
    newBand = component::Create<TBRDesignLoopband>(band->Owner());
  } else if (p == kStrings) {
    newBand = component::Create<TBRDesignStringsband>(band->Owner());
  }
  if (newBand) {
    ReplaceBandClass(designer_, band_, newBand);
    // The local pointer still names the replaced band, so it is read again from band_ before
    // anything is written.
    band = band_;
  }
  // The class after a possible replacement decides which page is written, so a plain band just
  // turned into a loop band takes its values from the loop page.
  if (auto* loop = component::DynamicCast<TBRLoopBand>(band)) {
    loop->SetPrintBefore(LoopPrintBefore->isChecked());
    loop->AlignToBottom = LoopAlignToBottom->isChecked();
    loop->ForceNewPage = LoopForceNewPage->isChecked();
    loop->ForceNewColumn = LoopForceNewColumn->isChecked();
    int count = 0;
    // Text that is not a number leaves the band's print count as it was.
    if (TryStrToInt(PrintCountEdit->Text(), count)) loop->SetPrintCount(count);
    loop->SetMaster(SelectedObject(LoopMasterCombo));
  } else if (auto* strings = component::DynamicCast<TBRStringsBand>(band)) {
    strings->SetPrintBefore(StringsPrintBefore->isChecked());
    strings->AlignToBottom = StringsAlignToBottom->isChecked();
    strings->ForceNewPage = StringsForceNewPage->isChecked();
    strings->ForceNewColumn = StringsForceNewColumn->isChecked();
    strings->SetMaster(SelectedObject(StringsMasterCombo));
    // The band's list is rebuilt from Items, so lines removed in the editor disappear here as
    // well.
    strings->Items().Clear();
    for (const QString& line : Items) strings->Items().Add(text::QStringToCp1252(line));
  }
  // Loop and strings positions have no entry in the table, and -1 means that no type was chosen;
  // in these cases the band type is not touched.
  if (p >= 0 && p < 8)
    if (auto* plain = component::DynamicCast<TBRBand>(band)) plain->SetBandType(kTypeOfPosition[p]);
  SetStrPropByName(band, "Expression", text::QStringToCp1252(ConditionEdit->text()));
  IgnoringErrors([&] { band->SetLinkBand(component::DynamicCast<TBRCustomBand>(SelectedObject(LinkCombo))); });
  SetBoolPropByName(band, "NotOnFirstPage", NotOnFirstPage->isChecked());
  SetBoolPropByName(band, "NotOnLastPage", NotOnLastPage->isChecked());
  // Runs for all band classes and reads the boxes as TypeChanged left them, so a type without a
  // page filter is stored with both filter properties at 0.
  StorePageFilter(band, OddPages, EvenPages);
  Frame->StoreTo(*band->Frame());
  StoreBandColor(ColorCombo, *band);
  // Controller bands are skipped so that the values written above from the loop or strings page
  // are not overwritten by the general page's boxes of the same meaning.
  if (!component::DynamicCast<TBRControllerBand>(band)) {
    band->ForceNewPage = ForceNewPage->isChecked();
    band->ForceNewColumn = ForceNewColumn->isChecked();
    band->AlignToBottom = AlignToBottom->isChecked();
  }
  Invalidate(band);
}

// Stops at the first field that fails. The label is looked up by the object name given in the
// constructor, and the two names must stay equal: findChild returns null when nothing matches, and
// its result is used at once.
bool TBandPropertyForm::CheckInput() {
  // The print count is written only for a loop band.
  if (TypeCombo->currentIndex() == kLoop &&
      !CheckNumberEdit(PrintCountEdit, FieldCaption(findChild<QLabel*>(QStringLiteral("PrintCountLabel"))->text()),
                       UpDownRange(*PrintCountUpDown)))
    return false;
  return Frame->CheckWidth();
}

// The band is passed by reference because a change of type can replace the object. After the call
// the caller should go on with this pointer and drop copies made before it.
bool EditBandProperties(TBRepDesigner& designer, QWidget* owner, TBRCustomBand*& band) {
  return ExecutePropertyForm<TBandPropertyForm>(owner, "BandPropertyForm", designer, band);
}

// --- group band dialog ---------------------------------------------------------------------

namespace {

// Frame section, colour list and the three print switches in one row.
struct TBandCommon {
  // The pointers are not owned; the widgets belong to their Qt parent and live as long as the
  // dialog.
  TFrameSection* frame;
  TbrdColorCombo* color;
  QCheckBox* alignToBottom;
  QCheckBox* forceNewPage;
  QCheckBox* forceNewColumn;
};

// Creates the row and returns its widgets for KeepCommon to put into the form. The captions of the
// two break boxes are parameters because the group dialog words them more briefly than the others.
TBandCommon MakeBandCommon(TBRepDesigner& designer, QWidget* parent, QBoxLayout* layout, const char* newPageText,
                           const char* newColumnText) {
  auto* row = new QHBoxLayout;
  TBandCommon common{};
  common.frame = new TFrameSection(&designer, parent);
  row->addWidget(common.frame);
  auto* column = new QVBoxLayout;
  column->addWidget(MakeLabel("Farbe", "ColorLabel", parent));
  common.color = new TbrdColorCombo(parent);
  common.color->setObjectName(QStringLiteral("ColorCombo"));
  column->addWidget(common.color);
  common.alignToBottom = MakeCheck("an Seitenende", "AlignToBottom", parent);
  common.forceNewPage = MakeCheck(newPageText, "ForceNewPage", parent);
  common.forceNewColumn = MakeCheck(newColumnText, "ForceNewColumn", parent);
  column->addWidget(common.alignToBottom);
  column->addWidget(common.forceNewPage);
  column->addWidget(common.forceNewColumn);
  column->addStretch();
  row->addLayout(column);
  layout->addLayout(row);
  return common;
}

// The shared controls of a group, sub-detail or child dialog.
template <class Form>
TBandCommon CommonOf(const Form& form) {
  // The order must follow the fields of TBandCommon. The last three are all check boxes, so a swap
  // would still compile and would mix up the settings without notice.
  return {form.Frame, form.ColorCombo, form.AlignToBottom, form.ForceNewPage, form.ForceNewColumn};
}
// The counterpart of CommonOf: it puts the created widgets into the form's members. It must run in
// the constructor, since CheckInput, LoadFrom and StoreTo use those members without a null test.
template <class Form>
void KeepCommon(Form& form, const TBandCommon& common) {
  form.Frame = common.frame;
  form.ColorCombo = common.color;
  form.AlignToBottom = common.alignToBottom;
  form.ForceNewPage = common.forceNewPage;
  form.ForceNewColumn = common.forceNewColumn;
}

// Reads the same settings that StoreBandCommon writes; a control added to the struct needs a line
// in both.
void LoadBandCommon(const TBandCommon& common, const TBRCustomBand& band) {
  common.frame->LoadFrom(*band.Frame());
  common.alignToBottom->setChecked(band.AlignToBottom);
  LoadBandColor(common.color, band);
  common.forceNewPage->setChecked(band.ForceNewPage);
  common.forceNewColumn->setChecked(band.ForceNewColumn);
}

// Writes the shared settings in the dialogs' order, the colour between
// frame and page switches unless the dialog wrote it earlier; then the
// band is drawn again.
void StoreBandCommon(const TBandCommon& common, TBRCustomBand& band, bool withColor) {
  band.AlignToBottom = common.alignToBottom->isChecked();
  common.frame->StoreTo(*band.Frame());
  // The group dialog passes true. The sub-detail dialog passes false, having stored the colour
  // before it sets its footer and header bands.
  if (withColor) StoreBandColor(common.color, band);
  band.ForceNewPage = common.forceNewPage->isChecked();
  band.ForceNewColumn = common.forceNewColumn->isChecked();
  Invalidate(&band);
}

}  // namespace

TGroupPropertyForm::TGroupPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignGroup* band)
    : TBRDPropertyForm(owner), designer_(designer), band_(band) {
  setWindowTitle(QStringLiteral("Groupband"));
  auto* layout = new QVBoxLayout(this);
  GroupEdit = ExpressionRow(designer, this, layout, "Gruppieren nach:", "GroupEdit");
  auto* lists = new QGridLayout;
  lists->addWidget(MakeLabel("Master:", "MasterLabel", this), 0, 0);
  MasterCombo = MakeList("MasterCombo", this);
  lists->addWidget(MasterCombo, 0, 1);
  lists->addWidget(MakeLabel("Zusammenhalten mit", "LinkLabel", this), 1, 0);
  LinkCombo = MakeList("LinkCombo", this);
  lists->addWidget(LinkCombo, 1, 1);
  auto* footerBox = new QGroupBox(QStringLiteral("Footerband"), this);
  footerBox->setObjectName(QStringLiteral("FooterBox"));
  auto* footerRow = new QHBoxLayout(footerBox);
  FooterCombo = MakeList("FooterCombo", footerBox);
  NewFooterButton = NewBandButton("NewFooterButton", footerBox);
  footerRow->addWidget(FooterCombo, 1);
  footerRow->addWidget(NewFooterButton);
  lists->addWidget(footerBox, 2, 0, 1, 2);
  layout->addLayout(lists);
  // The form's Frame, colour list and three boxes are null or unset until this call.
  KeepCommon(*this, MakeBandCommon(designer, this, layout, "Seitenvorschub", "Spaltenwechsel"));
  ReprintOnNewPage = MakeCheck("Auf neuer Seite erneut drucken", "ReprintOnNewPage", this);
  layout->addWidget(ReprintOnNewPage);
  ConditionEdit = ExpressionRow(designer, this, layout, "B&and nur drucken wenn Bedingung zutrifft:", "ConditionEdit");
  layout->addLayout(MakeOkCancelButtons(this).row);
  connect(NewFooterButton, &QToolButton::clicked, this, [this] { NewFooter(); });
}

void TGroupPropertyForm::LoadFrom() {
  TBRDesignGroup* band = band_;
  setWindowTitle(text::Cp1252ToQString(band->Name()));
  // In a group, Expression is what the band groups by and the print condition sits in
  // PrintExpression. The other dialogs keep their print condition in Expression, so the two must
  // not be mixed up when code is shared.
  GroupEdit->setText(text::Cp1252ToQString(band->Expression));
  ConditionEdit->setText(text::Cp1252ToQString(band->PrintExpression));
  MasterCombo->clear();
  // The null entry comes first, so index 0 means no master. Unlike loop, strings and sub-detail
  // bands, a group can be stored without one.
  AddObjectItem(MasterCombo, DesignerMessageQ(&designer_, "None"), nullptr);
  AddObjectItem(MasterCombo, ReportEntry(designer_), designer_.BReport());
  // Besides the report, only sub-detail bands are offered as masters of a group.
  for (TComponent* c : ReportBands(&designer_, [](TControl* c) { return c->Is<TBRDesignSubdetail>(); }))
    AddObjectItem(MasterCombo, text::Cp1252ToQString(c->Name()), c);
  // Entries are found by the object's address kept as item data. findData returns -1 for a master
  // that is not in the list, and max turns that into 0, the entry for none.
  MasterCombo->setCurrentIndex(std::max(0, MasterCombo->findData(QVariant::fromValue(
                                               reinterpret_cast<quintptr>(band->Master())))));
  if (!band->Master()) MasterCombo->setCurrentIndex(0);
  FillBandList(LinkCombo, &designer_, ReportBands(&designer_, [band](TControl* c) { return c != band; }),
               band->LinkBand());
  // Any plain band other than this one is offered, whatever its band type, not only group footers.
  FillBandList(FooterCombo, &designer_,
               ReportBands(&designer_, [band](TControl* c) { return c != band && IsPlainDesignBand(c); }),
               band->FooterBand());
  LoadBandCommon(CommonOf(*this), *band);
  // With the BlockChange addon it is the master that is locked here; the footer and link lists
  // stay open.
  MasterCombo->setEnabled(!IsAddonSet(designer_, band, "BlockChange"));
  ReprintOnNewPage->setChecked(band->ReprintOnNewPage);
}

void TGroupPropertyForm::NewFooter() { AppendNewBand(FooterCombo, designer_, TBRBandType::rbGroupFooter, "Footer"); }

// The frame width is the only input tested; the two expressions are stored as typed.
bool TGroupPropertyForm::CheckInput() { return Frame->CheckWidth(); }

void TGroupPropertyForm::StoreTo() {
  TBRDesignGroup* band = band_;
  band->Expression = text::QStringToCp1252(GroupEdit->text());
  band->PrintExpression = text::QStringToCp1252(ConditionEdit->text());
  band->ReprintOnNewPage = ReprintOnNewPage->isChecked();
  // Each setter has its own wrapper, so a refused master does not keep the footer or the link from
  // being set.
  IgnoringErrors([&] { band->SetMaster(SelectedObject(MasterCombo)); });
  IgnoringErrors([&] { band->SetFooterBand(component::DynamicCast<TBRCustomBand>(SelectedObject(FooterCombo))); });
  IgnoringErrors([&] { band->SetLinkBand(component::DynamicCast<TBRCustomBand>(SelectedObject(LinkCombo))); });
  StoreBandCommon(CommonOf(*this), *band, true);
}

// The band is passed as a plain pointer because this dialog never replaces the object, unlike the
// general one.
bool EditGroupProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignGroup* band) {
  return ExecutePropertyForm<TGroupPropertyForm>(owner, "GroupPropertyForm", designer, band);
}

// --- sub-detail band dialog ----------------------------------------------------------------

TSubdetailPropertyForm::TSubdetailPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignSubdetail* band)
    : TBRDPropertyForm(owner), designer_(designer), band_(band) {
  setWindowTitle(QStringLiteral("Subdetailband"));
  auto* layout = new QVBoxLayout(this);
  auto* lists = new QGridLayout;
  lists->addWidget(MakeLabel("Tabelle:", "DataSetLabel", this), 0, 0);
  DataSetCombo = MakeList("DataSetCombo", this);
  lists->addWidget(DataSetCombo, 0, 1);
  lists->addWidget(MakeLabel("Master:", "MasterLabel", this), 1, 0);
  MasterCombo = MakeList("MasterCombo", this);
  lists->addWidget(MasterCombo, 1, 1);
  PrintBefore = MakeCheck("vor Master-Detailband", "PrintBefore", this);
  lists->addWidget(PrintBefore, 2, 1);
  auto* headerBox = new QGroupBox(QStringLiteral("Headerband"), this);
  headerBox->setObjectName(QStringLiteral("HeaderBox"));
  auto* headerRow = new QHBoxLayout(headerBox);
  HeaderCombo = MakeList("HeaderCombo", headerBox);
  NewHeaderButton = NewBandButton("NewHeaderButton", headerBox);
  NewHeaderButton->setToolTip(QStringLiteral("Erzeuge neues Headerband"));
  headerRow->addWidget(HeaderCombo, 1);
  headerRow->addWidget(NewHeaderButton);
  auto* footerBox = new QGroupBox(QStringLiteral("Footerband"), this);
  footerBox->setObjectName(QStringLiteral("FooterBox"));
  auto* footerRow = new QHBoxLayout(footerBox);
  FooterCombo = MakeList("FooterCombo", footerBox);
  NewFooterButton = NewBandButton("NewFooterButton", footerBox);
  footerRow->addWidget(FooterCombo, 1);
  footerRow->addWidget(NewFooterButton);
  lists->addWidget(headerBox, 3, 0, 1, 2);
  lists->addWidget(footerBox, 4, 0, 1, 2);
  layout->addLayout(lists);
  // The members used by CommonOf and CheckInput get their widgets here.
  KeepCommon(*this, MakeBandCommon(designer, this, layout, "Seitenvorschub erzwingen", "Spaltenwechsel erzwingen"));
  PrintIfEmpty = MakeCheck("Header/Footer bei leerer Datenmenge drucken", "PrintIfEmpty", this);
  layout->addWidget(PrintIfEmpty);
  ConditionEdit = ExpressionRow(designer, this, layout, "B&and nur drucken wenn Bedingung zutrifft:", "ConditionEdit");
  layout->addLayout(MakeOkCancelButtons(this).row);
  connect(NewHeaderButton, &QToolButton::clicked, this, [this] { NewHeader(); });
  connect(NewFooterButton, &QToolButton::clicked, this, [this] { NewFooter(); });
}

void TSubdetailPropertyForm::LoadFrom() {
  TBRDesignSubdetail* band = band_;
  setWindowTitle(text::Cp1252ToQString(band->Name()));
  PrintBefore->setChecked(band->PrintBefore());
  // The sources are gathered anew at each load, since the band stores a data set while the list
  // offers data sources.
  CollectReportDataSources(designer_.BReport(), sources_);
  // Finds the source that leads to the band's data set. The null test keeps a band without a data
  // set from matching a source without one. The loop does not stop at a hit, so of two sources on
  // the same data set the later one is selected.
  const TDataSource* current = nullptr;
  for (TDataSource* s : sources_)
    if (s->DataSet() && s->DataSet() == band->DataSet()) current = s;
  FillDatasetCombo(DataSetCombo, sources_, DesignerMessage(&designer_, "None"), current, nullptr);
  FillMasterCombo(MasterCombo, designer_, band);
  // Header and footer lists draw on the same plain bands, so a band can appear in both.
  const auto others = [band](TControl* c) { return c != band && IsPlainDesignBand(c); };
  FillBandList(FooterCombo, &designer_, ReportBands(&designer_, others), band->FooterBand());
  FillBandList(HeaderCombo, &designer_, ReportBands(&designer_, others), band->HeaderBand());
  LoadBandCommon(CommonOf(*this), *band);
  // Here the BlockChange addon locks the choice of table, while the master stays open.
  DataSetCombo->setEnabled(!IsAddonSet(designer_, band, "BlockChange"));
  ConditionEdit->setText(text::Cp1252ToQString(band->Expression));
  PrintIfEmpty->setChecked(band->PrintIfEmpty());
}

// The new band is added to the header list alone; the footer list, though filled by the same rule,
// shows it only after the dialog is loaded again.
void TSubdetailPropertyForm::NewHeader() { AppendNewBand(HeaderCombo, designer_, TBRBandType::rbGroupHeader, "Header"); }

void TSubdetailPropertyForm::NewFooter() { AppendNewBand(FooterCombo, designer_, TBRBandType::rbGroupFooter, "Footer"); }

bool TSubdetailPropertyForm::CheckInput() { return Frame->CheckWidth(); }

// Writes the settings one by one; master, footer and header may each be refused without stopping
// the rest.
void TSubdetailPropertyForm::StoreTo() {
  TBRDesignSubdetail* band = band_;
  band->SetPrintIfEmpty(PrintIfEmpty->isChecked());
  band->Expression = text::QStringToCp1252(ConditionEdit->text());
  IgnoringErrors([&] { band->SetMaster(SelectedObject(MasterCombo)); });
  band->SetPrintBefore(PrintBefore->isChecked());
  TDataSource* source = SelectedDataSource(DataSetCombo);
  // When no source is selected the band loses its data set.
  band->SetDataSet(source ? source->DataSet() : nullptr);
  StoreBandColor(ColorCombo, *band);
  IgnoringErrors([&] { band->SetFooterBand(component::DynamicCast<TBRCustomBand>(SelectedObject(FooterCombo))); });
  IgnoringErrors([&] { band->SetHeaderBand(component::DynamicCast<TBRCustomBand>(SelectedObject(HeaderCombo))); });
  // False, because the colour was written a few steps above.
  StoreBandCommon(CommonOf(*this), *band, false);
}

bool EditSubDetailProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignSubdetail* band) {
  return ExecutePropertyForm<TSubdetailPropertyForm>(owner, "SubdetailPropertyForm", designer, band);
}

// --- child band dialog ---------------------------------------------------------------------

TChildPropertyForm::TChildPropertyForm(QWidget* owner, TBRepDesigner& designer, TBRDesignChildBand* band)
    : TBRDPropertyForm(owner), designer_(designer), band_(band) {
  setWindowTitle(QStringLiteral("Childband"));
  auto* layout = new QVBoxLayout(this);
  auto* lists = new QGridLayout;
  lists->addWidget(MakeLabel("Übergeordnetes Band:", "ParentLabel", this), 0, 0);
  ParentCombo = MakeList("ParentCombo", this);
  lists->addWidget(ParentCombo, 0, 1);
  lists->addWidget(MakeLabel("Zusammenhalten mit", "LinkLabel", this), 1, 0);
  LinkCombo = MakeList("LinkCombo", this);
  lists->addWidget(LinkCombo, 1, 1);
  layout->addLayout(lists);
  // Sets the shared members that LoadFrom, CheckInput and StoreTo rely on.
  KeepCommon(*this, MakeBandCommon(designer, this, layout, "Seitenvorschub erzwingen", "Spaltenwechsel erzwingen"));
  auto* pages = new QHBoxLayout;
  NotOnFirstPage = MakeCheck("nicht auf erster Seite", "NotOnFirstPage", this);
  OddPages = MakeCheck("nur ungerade Seitennummern", "OddPages", this);
  EvenPages = MakeCheck("nur gerade Seitennummern", "EvenPages", this);
  pages->addWidget(NotOnFirstPage);
  pages->addWidget(OddPages);
  pages->addWidget(EvenPages);
  layout->addLayout(pages);
  ConditionEdit = ExpressionRow(designer, this, layout, "Band nur drucken wenn Bedingung zutrifft:", "ConditionEdit");
  layout->addLayout(MakeOkCancelButtons(this).row);
}

void TChildPropertyForm::LoadFrom() {
  TBRDesignChildBand* band = band_;
  setWindowTitle(text::Cp1252ToQString(band->Name()));
  // One list of all bands but this one serves both combos, so the band can be neither its own
  // parent nor its own link.
  const auto others = ReportBands(&designer_, [band](TControl* c) { return c != band; });
  FillBandList(LinkCombo, &designer_, others, band->LinkBand());
  FillBandList(ParentCombo, &designer_, others, band->ParentBand());
  LoadBandCommon(CommonOf(*this), *band);
  // The BlockChange addon fixes the parent band; the link can still be changed.
  ParentCombo->setEnabled(!IsAddonSet(designer_, band, "BlockChange"));
  NotOnFirstPage->setChecked(band->NotOnFirstPage);
  LoadPageFilter(band, OddPages, EvenPages);
  ConditionEdit->setText(text::Cp1252ToQString(band->Expression));
}

bool TChildPropertyForm::CheckInput() { return Frame->CheckWidth(); }

// Writes the shared settings itself instead of calling StoreBandCommon, with the first page switch
// and the page filter placed between the alignment and the frame. A setting added to
// StoreBandCommon must therefore be added here too.
void TChildPropertyForm::StoreTo() {
  TBRDesignChildBand* band = band_;
  band->Expression = text::QStringToCp1252(ConditionEdit->text());
  // Link and parent are wrapped separately, so if one is refused the other is still tried and the
  // remaining settings are written.
  IgnoringErrors([&] { band->SetLinkBand(component::DynamicCast<TBRCustomBand>(SelectedObject(LinkCombo))); });
  IgnoringErrors([&] { band->SetParentBand(component::DynamicCast<TBRCustomBand>(SelectedObject(ParentCombo))); });
  band->AlignToBottom = AlignToBottom->isChecked();
  band->NotOnFirstPage = NotOnFirstPage->isChecked();
  StorePageFilter(band, OddPages, EvenPages);
  Frame->StoreTo(*band->Frame());
  StoreBandColor(ColorCombo, *band);
  band->ForceNewPage = ForceNewPage->isChecked();
  band->ForceNewColumn = ForceNewColumn->isChecked();
  Invalidate(band);
}

bool EditChildBandProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignChildBand* band) {
  return ExecutePropertyForm<TChildPropertyForm>(owner, "ChildPropertyForm", designer, band);
}
