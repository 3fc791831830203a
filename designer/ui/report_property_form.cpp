/*
 * Edits a report's page setup, label settings, title and description in a dialog of two tabs. The
 * constructor builds the widgets and wires them; LoadFrom fills them from the report, CheckInput
 * tests the values, and StoreTo writes them back after taking an undo snapshot. One index ties a
 * length's unit label to its published page property, and object names tie an up-down to its edit
 * and an edit to its caption. Showing a width selects the custom paper, so loading must set the
 * paper after the lengths.
 */
#include "designer/ui/report_property_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "controls/mask_edit.h"
#include "designer/elements/design_report.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/property_access.h"
#include "designer/ui/form_routines.h"
#include "designer/ui/number_range.h"
#include "designer/ui/page_edits.h"
#include "designer/ui/property_controls.h"
#include "designer/ui/up_down.h"
#include "platform/format.h"
#include "platform/printing/canvas.h"
#include "platform/text.h"
#include "report/br_bands.h"

namespace {

constexpr int kCustomPaper = static_cast<int>(TBRPaperSize::Custom);
constexpr int kCustomPaperListWidth = 110;
constexpr int kPaperListWidth = 417;

// The page's published measures in the order of the unit labels.
enum LengthIndex { kWidth, kLength, kTop, kBottom, kLeft, kRight, kColumnSpace };
// Indexed by LengthIndex, so both lists must keep the same order. The loops over the margins also
// need kTop to kColumnSpace to be consecutive: index 2 is TopMargin, and 2 - kTop picks the first
// edit of their arrays.
constexpr const char* kMeasure[] = {"Width", "Length", "TopMargin", "BottomMargin", "LeftMargin", "RightMargin",
                                    "ColumnSpace"};

// The name is also the key of the paper list: the list is sorted, so a position in it is not a
// paper number and entries are found by this text.
QString PaperName(int index) { return text::Cp1252ToQString(PaperSizeName(static_cast<TBRPaperSize>(index))); }

// The edit's number; false when its text is none.
bool EditValue(const TdcCustomMaskEdit* edit, double& value) { return TryStrToFloat(edit->Text(), value); }
bool EditValue(const TdcCustomMaskEdit* edit, int& value) { return TryStrToInt(edit->Text(), value); }

void SetTextColor(QWidget* w, QPalette::ColorRole role, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(role, color);
  w->setPalette(p);
}

// Null when there is no designer, the designer has no owner, or no loop band is found under that
// name. Loading then greys the label count, checking passes it and storing leaves it out.
TBRLoopBand* LabelBand(const TBRepDesigner* designer) {
  TComponent* owner = designer ? designer->Owner() : nullptr;
  return owner ? component::DynamicCast<TBRLoopBand>(owner->FindComponent("LabelBand")) : nullptr;
}

}  // namespace

// Makes an edit, its up-down and its unit label in a new widget, which comes back through row for
// the caller to place. The names are a contract: "TopEdit" gives "TopEditUpDown", from which
// StepLength finds the edit again. unit is the slot of UnitLabels that LoadFrom later fills with
// the unit's caption.
TdcCustomMaskEdit* TReportPropertyForm::LengthRow(QWidget* parent, const char* name, int unit, QWidget*& row) {
  row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* edit = new TdcCustomMaskEdit(row);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setFixedWidth(70);
  edit->OnKeyPress = [](TdcCustomMaskEdit* e, char& key) { DecimalKeyFilter(e, key, true); };
  // Not bound to the edit: the step rule finds the edit by name.
  auto* upDown = new TUpDown(row);
  upDown->setObjectName(QString::fromLatin1(name) + "UpDown");
  upDown->OnClick = [this](TUpDown* sender, TUDBtnType button) { StepLength(sender, button == TUDBtnType::btNext); };
  UnitLabels[unit] = new QLabel(row);
  UnitLabels[unit]->setObjectName(QString::fromLatin1(name) + "Unit");
  UnitLabels[unit]->setMinimumWidth(40);
  layout->addWidget(edit);
  layout->addWidget(upDown);
  layout->addWidget(UnitLabels[unit]);
  return edit;
}

// Unlike in a length row, the up-down here is associated with its edit and has a range. The
// caption is named by adding "Label" to name, so "FirstLabel" gives "FirstLabelLabel", the name
// CheckInput looks up.
void TReportPropertyForm::LabelRow(QWidget* parent, const char* caption, const char* name, QLabel*& label,
                                   TdcCustomMaskEdit*& edit, TUpDown*& upDown, QCheckBox*& ask, QWidget*& row) {
  label = MakeLabel(caption, (std::string(name) + "Label").c_str(), parent);
  row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  edit = new TdcCustomMaskEdit(row);
  edit->setObjectName(QString::fromLatin1(name) + "Edit");
  edit->setFixedWidth(70);
  edit->OnKeyPress = [](TdcCustomMaskEdit* e, char& key) { DecimalKeyFilter(e, key, true); };
  upDown = new TUpDown(row);
  upDown->setObjectName(QString::fromLatin1(name) + "EditUpDown");
  // CheckInput takes its limits from this up-down. 0 is allowed here and becomes 1 in StoreTo, as
  // a stored 0 has a meaning of its own.
  upDown->SetRange(0, 32000);
  upDown->SetAssociate(edit);
  // Carries the ask state through the dialog; the user cannot change it.
  ask = MakeCheck("Abfrage vor Druck", (std::string(name) + "Ask").c_str(), row);
  ask->setEnabled(false);
  ask->hide();
  // toggled is also sent when code ticks the box, which is how LoadFrom gets the edit greyed
  // although the box is hidden and disabled.
  connect(ask, &QCheckBox::toggled, this, [this, ask] { AskChanged(ask); });
  layout->addWidget(edit);
  layout->addWidget(upDown);
  layout->addWidget(ask);
}

TReportPropertyForm::TReportPropertyForm(QWidget* owner, TBRepDesigner* designer, TDesignBandReport* report)
    : TBRDPropertyForm(owner), designer_(designer), report_(report) {
  setWindowTitle(QStringLiteral("Reporteinstellungen"));
  setProperty("HelpContext", 90044);
  auto* layout = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  Pages->setObjectName(QStringLiteral("PageControl"));
  layout->addWidget(Pages, 1);

  auto* page = new QWidget(Pages);
  page->setObjectName(QStringLiteral("PageSheet"));
  auto* pageLayout = new QVBoxLayout(page);

  auto* paperBox = new QGroupBox(QStringLiteral("Papiergröße"), page);
  paperBox->setObjectName(QStringLiteral("PaperBox"));
  auto* paperRow = new QHBoxLayout(paperBox);
  PaperList = MakeList("PaperList", paperBox);
  PaperList->setFixedWidth(kPaperListWidth);
  CustomPanel = new QWidget(paperBox);
  CustomPanel->setObjectName(QStringLiteral("CustomSizePanel"));
  auto* custom = new QGridLayout(CustomPanel);
  custom->setContentsMargins(0, 0, 0, 0);
  // Every LengthRow and LabelRow call overwrites this pointer, so a row must be placed in its
  // layout before the next one is made.
  QWidget* row = nullptr;
  WidthEdit = LengthRow(CustomPanel, "WidthEdit", kWidth, row);
  custom->addWidget(MakeLabel("Breite", "WidthLabel", CustomPanel), 0, 0);
  custom->addWidget(row, 0, 1);
  LengthEdit = LengthRow(CustomPanel, "LengthEdit", kLength, row);
  custom->addWidget(MakeLabel("Länge", "LengthLabel", CustomPanel), 0, 2);
  custom->addWidget(row, 0, 3);
  custom->setColumnStretch(4, 1);
  paperRow->addWidget(PaperList, 0, Qt::AlignTop);
  paperRow->addWidget(CustomPanel, 1);
  paperRow->addStretch(0);
  pageLayout->addWidget(paperBox);

  auto* middle = new QHBoxLayout;
  auto* orientation = new QGroupBox(QStringLiteral("Ausrichtung"), page);
  orientation->setObjectName(QStringLiteral("OrientationGroup"));
  auto* orientationLayout = new QVBoxLayout(orientation);
  Portrait = new QRadioButton(QStringLiteral("Hochformat"), orientation);
  Portrait->setObjectName(QStringLiteral("PortraitButton"));
  Landscape = new QRadioButton(QStringLiteral("Querformat"), orientation);
  Landscape->setObjectName(QStringLiteral("LandscapeButton"));
  orientationLayout->addWidget(Portrait);
  orientationLayout->addWidget(Landscape);
  orientationLayout->addStretch(1);
  middle->addWidget(orientation);

  auto* margins = new QGroupBox(QStringLiteral("Seitenränder"), page);
  margins->setObjectName(QStringLiteral("MarginBox"));
  auto* marginGrid = new QGridLayout(margins);
  struct Margin {
    const char* caption;
    const char* label;
    const char* name;
    int unit;
    TdcCustomMaskEdit** edit;
  };
  const Margin marginRows[] = {{"Oben", "TopLabel", "TopEdit", kTop, &TopEdit},
                               {"Unten", "BottomLabel", "BottomEdit", kBottom, &BottomEdit},
                               {"Links", "LeftLabel", "LeftEdit", kLeft, &LeftEdit},
                               {"Rechts", "RightLabel", "RightEdit", kRight, &RightEdit}};
  int r = 0;
  for (const Margin& m : marginRows) {
    *m.edit = LengthRow(margins, m.name, m.unit, row);
    marginGrid->addWidget(MakeLabel(m.caption, m.label, margins), r, 0);
    marginGrid->addWidget(row, r, 1);
    ++r;
  }
  marginGrid->setColumnStretch(2, 1);
  middle->addWidget(margins, 1);
  pageLayout->addLayout(middle);

  auto* bottom = new QHBoxLayout;
  auto* columns = new QGroupBox(QStringLiteral("Spalten"), page);
  columns->setObjectName(QStringLiteral("ColumnBox"));
  auto* columnGrid = new QGridLayout(columns);
  ColumnSpaceEdit = LengthRow(columns, "ColumnSpaceEdit", kColumnSpace, row);
  columnGrid->addWidget(MakeLabel("Spaltenabstand", "ColumnSpaceLabel", columns), 0, 0);
  columnGrid->addWidget(row, 0, 1);
  auto* countRow = new QWidget(columns);
  auto* countLayout = new QHBoxLayout(countRow);
  countLayout->setContentsMargins(0, 0, 0, 0);
  countLayout->setSpacing(2);
  ColumnsEdit = new TdcCustomMaskEdit(countRow);
  ColumnsEdit->setObjectName(QStringLiteral("ColumnsEdit"));
  ColumnsEdit->setFixedWidth(70);
  // Digits 1 to 9 only, at most two typed (the up-down goes further).
  ColumnsEdit->OnKeyPress = [](TdcCustomMaskEdit* edit, char& key) {
    // Counts the characters that stay once the key replaces the selection: with "12" in the edit
    // and nothing selected 2 stay and the key is dropped, with one digit selected 1 stays and it
    // is taken.
    const int kept = static_cast<int>(edit->Text().size()) - edit->SelLength();
    if (key < '1' || key > '9' || kept >= 2) key = 0;
  };
  ColumnsUpDown = new TUpDown(countRow);
  ColumnsUpDown->setObjectName(QStringLiteral("ColumnsEditUpDown"));
  ColumnsUpDown->SetRange(1, 1000);
  ColumnsUpDown->SetAssociate(ColumnsEdit);
  countLayout->addWidget(ColumnsEdit);
  countLayout->addWidget(ColumnsUpDown);
  countLayout->addStretch(1);
  columnGrid->addWidget(MakeLabel("Spaltenanzahl", "ColumnsLabel", columns), 1, 0);
  columnGrid->addWidget(countRow, 1, 1);
  columnGrid->setColumnStretch(2, 1);
  bottom->addWidget(columns, 1);

  LabelBox = new QGroupBox(QStringLiteral("Etiketten"), page);
  LabelBox->setObjectName(QStringLiteral("LabelBox"));
  auto* labelGrid = new QGridLayout(LabelBox);
  LabelRow(LabelBox, "Erstes Etikett", "FirstLabel", FirstLabelCaption, FirstLabelEdit, FirstLabelUpDown,
           FirstLabelAsk, row);
  labelGrid->addWidget(FirstLabelCaption, 0, 0);
  labelGrid->addWidget(row, 0, 1);
  LabelRow(LabelBox, "Etikettenanzahl", "LabelCount", LabelCountCaption, LabelCountEdit, LabelCountUpDown,
           LabelCountAsk, row);
  labelGrid->addWidget(LabelCountCaption, 1, 0);
  labelGrid->addWidget(row, 1, 1);
  labelGrid->setColumnStretch(2, 1);
  bottom->addWidget(LabelBox, 1);
  pageLayout->addLayout(bottom);
  pageLayout->addStretch(1);
  Pages->addTab(page, QStringLiteral("Seite"));

  auto* reportPage = new QWidget(Pages);
  reportPage->setObjectName(QStringLiteral("ReportSheet"));
  auto* reportLayout = new QVBoxLayout(reportPage);
  reportLayout->addWidget(MakeLabel("Report-Titel", "TitleLabel", reportPage));
  TitleEdit = MakeLineEdit("TitleEdit", reportPage);
  reportLayout->addWidget(TitleEdit);
  reportLayout->addWidget(MakeLabel("Reportbeschreibung", "DescriptionLabel", reportPage));
  DescriptionMemo = new QPlainTextEdit(reportPage);
  DescriptionMemo->setObjectName(QStringLiteral("DescriptionMemo"));
  reportLayout->addWidget(DescriptionMemo, 1);
  Pages->addTab(reportPage, QStringLiteral("&Report"));

  layout->addLayout(MakeOkCancelButtons(this).row);

  connect(PaperList, &QComboBox::currentIndexChanged, this, [this] { PaperChanged(); });
  WidthEdit->OnChange = [this](TdcCustomMaskEdit*) { SelectCustomPaper(); };
}

// Selecting the entry that is already current sends no signal, so repeated calls while a width is
// typed do not lay the panel out again.
void TReportPropertyForm::SelectCustomPaper() { PaperList->setCurrentIndex(PaperList->findText(PaperName(kCustomPaper))); }

void TReportPropertyForm::ShowLength(TdcCustomMaskEdit* edit, double value) {
  edit->SetText(TwoDecimals(value));
  if (edit == WidthEdit) SelectCustomPaper();
}

// When ChosenPaper gives no value, the comparison with Custom is false, so the panel is hidden and
// the list takes its full width.
void TReportPropertyForm::PaperChanged() {
  const bool custom = ChosenPaper(*PaperList) == TBRPaperSize::Custom;
  CustomPanel->setVisible(custom);
  PaperList->setFixedWidth(custom ? kCustomPaperListWidth : kPaperListWidth);
}

void TReportPropertyForm::StepLength(TUpDown* upDown, bool up) {
  QString name = upDown->objectName();
  // Removes "UpDown", six characters: "WidthEditUpDown" becomes "WidthEdit".
  name.chop(6);
  auto* edit = findChild<TdcCustomMaskEdit*>(name);
  double value = 0;
  if (!edit || !EditValue(edit, value)) return;
  // A step down that would pass below 0 is not taken at all: 1.25 goes to 0.25, and a further
  // click leaves 0.25 rather than cutting it to 0.
  if (up)
    value += 1;
  else if (value - 1 >= 0)
    value -= 1;
  edit->SetText(FloatToStr(value));
  if (edit == WidthEdit) SelectCustomPaper();
}

void TReportPropertyForm::AskChanged(QCheckBox* box) {
  const bool first = box == FirstLabelAsk;
  TdcCustomMaskEdit* edit = first ? FirstLabelEdit : LabelCountEdit;
  TUpDown* upDown = first ? FirstLabelUpDown : LabelCountUpDown;
  QLabel* caption = first ? FirstLabelCaption : LabelCountCaption;
  const bool asked = box->isChecked();
  if (asked) {
    upDown->SetPosition(1);
    edit->setEnabled(false);
    upDown->setEnabled(false);
  }
  const QColor field = printing::ToQColor(asked ? clBtnFace : clWindow);
  // The edit is disabled while asked, so the disabled group must be coloured as well as the other
  // two. Base and Window get the same colour, so the whole field shows one state.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    QPalette p = edit->palette();
    p.setColor(group, QPalette::Base, field);
    p.setColor(group, QPalette::Window, field);
    edit->setPalette(p);
  }
  SetTextColor(caption, QPalette::WindowText, printing::ToQColor(asked ? clInactiveCaption : clWindowText));
}

// The order matters in the middle part: fill the list, show the lengths, then select the page's
// paper. The label settings come last because a report without labels returns early.
void TReportPropertyForm::LoadFrom() {
  const TBRPage& page = report_->Page;
  for (QLabel* unit : UnitLabels) unit->setText(QString::fromLatin1(UnitCaption(report_->Units)));
  TitleEdit->setText(text::Cp1252ToQString(report_->ReportTitle));
  QStringList lines;
  for (int i = 0; i < report_->Description.Count(); ++i) lines << text::Cp1252ToQString(report_->Description.Strings(i));
  DescriptionMemo->setPlainText(lines.join('\n'));
  (page.Orientation() == TBROrientation::poLandscape ? Landscape : Portrait)->setChecked(true);

  QStringList names;
  for (int i = 0; i < kPaperSizeCount; ++i) names << PaperName(i);
  std::stable_sort(names.begin(), names.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  {
    // clear and addItems move the current entry, which would run PaperChanged on a half-filled
    // list.
    const QSignalBlocker quiet(PaperList);
    PaperList->clear();
    PaperList->addItems(names);
  }
  // ShowLength selects the custom paper for the width whatever the page has, so the page's real
  // paper must be selected after it. The other way round, a page with a named size would open as
  // custom and be stored as such.
  ShowLength(WidthEdit, GetFloatPropByName(&page, kMeasure[kWidth]));
  ShowLength(LengthEdit, GetFloatPropByName(&page, kMeasure[kLength]));
  PaperList->setCurrentIndex(PaperList->findText(PaperName(static_cast<int>(page.PaperSize()))));
  TdcCustomMaskEdit* const margins[] = {TopEdit, BottomEdit, LeftEdit, RightEdit, ColumnSpaceEdit};
  for (int i = kTop; i <= kColumnSpace; ++i) ShowLength(margins[i - kTop], GetFloatPropByName(&page, kMeasure[i]));
  ColumnsEdit->SetText(IntToStr(page.Columns()));
  // Called directly because the selection above sends no signal when the entry was already
  // current.
  PaperChanged();

  const TLabelSettings& labels = report_->LabelSettings();
  // FirstLabel has three meanings: 0 is no label report, -1 is asked before printing, anything
  // else is the number of the first label.
  if (labels.FirstLabel == 0) {
    // No label report: the whole box is greyed and nothing of it is written.
    for (QWidget* w : LabelBox->findChildren<QWidget*>()) w->setEnabled(false);
    FirstLabelEdit->SetText("1");
    LabelCountEdit->SetText("1");
    return;
  }
  if (labels.FirstLabel == -1)
    FirstLabelAsk->setChecked(true);
  else
    FirstLabelEdit->SetText(IntToStr(labels.FirstLabel));
  if (TBRLoopBand* band = LabelBand(designer_)) {
    // A print count of 0 in the band stands for asked before printing, and ticking the box makes
    // AskChanged show 1.
    if (band->PrintCount() != 0)
      LabelCountEdit->SetText(IntToStr(band->PrintCount()));
    else
      LabelCountAsk->setChecked(true);
  } else {
    LabelCountEdit->SetText("1");
    for (QWidget* w : {static_cast<QWidget*>(LabelCountEdit), static_cast<QWidget*>(LabelCountUpDown),
                       static_cast<QWidget*>(LabelCountAsk)})
      w->setEnabled(false);
  }
}

bool TReportPropertyForm::CheckInput() {
  // What StoreTo writes, in the order the page shows it: finite lengths
  // from 0 (the step rule of the lengths never goes below it) up to what
  // the paper holds, in the report's units to two decimals; a paper of its
  // own that prints, and margins that leave a printable area on it.
  const TBRPage& page = report_->Page;
  // The label found is used without a null test, so the names passed in must be those the
  // constructor gave to MakeLabel and LabelRow.
  const auto caption = [this](const char* label) {
    return FieldCaption(findChild<QLabel*>(QLatin1String(label))->text());
  };
  const auto check = [&](TdcCustomMaskEdit* edit, const char* label, const TNumberRange& range) {
    return CheckNumberEdit(edit, caption(label), range);
  };
  // A length as StoreTo leaves it: the typed one, or the page's for a
  // text that is no number.
  const auto edit = [&](TdcCustomMaskEdit* e, const char* label, double current) {
    double value = 0;
    return TPageEdit{e, caption(label), EditValue(e, value) ? value : current};
  };
  // The second argument of Shown is true for the horizontal measures (width, left, right) and
  // false for the vertical ones. Without a chosen paper the page's own is tested, since StoreTo
  // would keep it.
  const std::optional<TPaperSides> sides =
      CheckPageEdits(page, {ChosenPaper(*PaperList).value_or(page.PaperSize()), Landscape->isChecked(),
                            edit(WidthEdit, "WidthLabel", page.Shown(page.Width(), true)),
                            edit(LengthEdit, "LengthLabel", page.Shown(page.Length(), false)),
                            edit(TopEdit, "TopLabel", page.Shown(page.TopMargin, false)),
                            edit(BottomEdit, "BottomLabel", page.Shown(page.BottomMargin, false)),
                            edit(LeftEdit, "LeftLabel", page.Shown(page.LeftMargin, true)),
                            edit(RightEdit, "RightLabel", page.Shown(page.RightMargin, true))});
  if (!sides) return false;
  const TNumberRange across = LengthRange(page, page.Shown(sides->Width, true));
  if (!(check(ColumnSpaceEdit, "ColumnSpaceLabel", across) &&
        check(ColumnsEdit, "ColumnsLabel", UpDownRange(*ColumnsUpDown))))
    return false;
  // The label edits are greyed and just show 1 in this case; StoreTo skips them too.
  if (report_->LabelSettings().FirstLabel == 0) return true;
  if (!FirstLabelAsk->isChecked() && !check(FirstLabelEdit, "FirstLabelLabel", UpDownRange(*FirstLabelUpDown)))
    return false;
  return !LabelBand(designer_) || LabelCountAsk->isChecked() ||
         check(LabelCountEdit, "LabelCountLabel", UpDownRange(*LabelCountUpDown));
}

void TReportPropertyForm::StoreTo() {
  // The undo snapshot comes first, so that Undo takes back the label
  // settings with everything else.
  designer_->MarkModified(true);
  TLabelSettings& labels = report_->LabelSettings();
  // Without this test the 1 shown in the greyed edit would be stored and turn an ordinary report
  // into a label report.
  if (labels.FirstLabel != 0) {
    int value = 0;
    // A typed 0 is stored as 1, since 0 would mark the report as having no labels. A text that is
    // no number keeps the old setting.
    if (FirstLabelAsk->isChecked())
      labels.FirstLabel = -1;
    else if (EditValue(FirstLabelEdit, value))
      labels.FirstLabel = value == 0 ? 1 : value;
    if (TBRLoopBand* band = LabelBand(designer_)) {
      if (LabelCountAsk->isChecked()) {
        // 0 marks the count as asked for; LabelCount keeps its value in this case.
        band->SetPrintCount(0);
      } else if (EditValue(LabelCountEdit, value)) {
        // 0 becomes 1 so that it is not read as asked before printing at the next load.
        band->SetPrintCount(value == 0 ? 1 : value);
        labels.LabelCount = band->PrintCount();
      }
    }
  }

  report_->ReportTitle = text::QStringToCp1252(TitleEdit->text());
  report_->Description.Clear();
  const QString description = DescriptionMemo->toPlainText();
  // Splitting an empty text would give one empty line; the test leaves the description without
  // lines.
  if (!description.isEmpty())
    for (const QString& line : description.split('\n')) report_->Description.Add(text::QStringToCp1252(line));
  TBRPage& page = report_->Page;
  page.SetOrientation(Landscape->isChecked() ? TBROrientation::poLandscape : TBROrientation::poPortrait);
  // Set before the custom test below, which asks the page and not the list: if nothing is chosen
  // the page keeps its paper, and a custom one still takes the edited sides.
  if (const std::optional<TBRPaperSize> paper = ChosenPaper(*PaperList)) page.SetPaperSize(*paper);
  double value = 0;
  // For a named size the hidden edits may hold sides that do not belong to it, so they are
  // ignored.
  if (page.PaperSize() == TBRPaperSize::Custom) {
    if (EditValue(WidthEdit, value)) SetFloatPropByName(&page, kMeasure[kWidth], value);
    if (EditValue(LengthEdit, value)) SetFloatPropByName(&page, kMeasure[kLength], value);
  }
  TdcCustomMaskEdit* const margins[] = {TopEdit, BottomEdit, LeftEdit, RightEdit, ColumnSpaceEdit};
  for (int i = kTop; i <= kColumnSpace; ++i)
    if (EditValue(margins[i - kTop], value)) SetFloatPropByName(&page, kMeasure[i], value);
  int columns = 0;
  if (EditValue(ColumnsEdit, columns)) page.SetColumns(columns);
  report_->Invalidate();
}

// Without a report no dialog is opened. The pointers are passed on to the form, which keeps them,
// so the report must outlive the dialog.
bool EditReportProperties(TBRepDesigner& designer, TDesignBandReport* report) {
  if (!report) return false;
  return ExecutePropertyForm<TReportPropertyForm>(ComponentWindow(report->Owner()), "ReportPropertyForm",
                                                  &designer, report);
}
