/*
 * Edits the settings of one element or, when the designer has more than one selected, of the whole
 * selection. LoadFrom merges the elements' flags into check boxes and fills name and size for a
 * single element only; StoreTo writes the decided boxes and the filled-in numbers back to the same
 * set of targets. An empty size edit and a grayed or disabled box both mean "leave the elements as
 * they are", and storing relies on loading having set them up that way. Sizes are shown in the
 * report page's display unit and converted back to native values on the way out.
 */
#include "designer/ui/block_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <functional>

#include "controls/mask_edit.h"
#include "designer/elements/design_report.h"
#include "designer/elements/script_interpreter.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/property_access.h"
#include "designer/stream/property_addons.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/form_routines.h"
#include "designer/ui/property_controls.h"
#include "platform/component/control.h"
#include "platform/format.h"
#include "platform/text.h"
#include "report/br_bands.h"
#include "report/br_printable.h"

namespace {

// The order matters: LoadFrom and StoreTo pair these names by index with their arrays of lock
// boxes, so a new flag needs a box at the same position in both.
constexpr const char* kLockFlags[] = {"BlockChange", "BlockEdit", "BlockMove", "BlockResize", "BlockDelete"};

bool IsBand(const TControl* element) { return component::DynamicCast<TBRCustomBand>(element) != nullptr; }

// Elements the dialog must never rename: the label report looks its bands up
// by these names.
bool KeepsItsName(const TControl* element) {
  return component::SameText(element->Name(), "RowSpace") || component::SameText(element->Name(), "LabelBand");
}

// Typed characters other than control characters, the blank, the digits and
// the decimal separator are discarded.
TdcCustomMaskEdit* MakePositionEdit(QWidget* parent, const char* name) {
  auto* edit = new TdcCustomMaskEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  // The separator is read once and captured by value, so each edit keeps the one that was valid
  // when it was made.
  const char separator = DefaultFormatSettings().DecimalSeparator;
  edit->OnKeyPress = [separator](TdcCustomMaskEdit*, char& key) {
    // Control characters must pass so that keys such as Backspace (8) still work. The cast keeps
    // characters above 127 from turning negative where char is signed and passing as control
    // characters. A minus sign is discarded like a letter.
    const bool control = static_cast<unsigned char>(key) < 32;
    if (!control && key != ' ' && key != separator && (key < '0' || key > '9')) key = 0;
  };
  return edit;
}

// What several elements share: checked or unchecked when all agree, grayed
// (partially checked) when they differ. Only elements for which counts
// answers true take part.
Qt::CheckState CommonState(const std::vector<TControl*>& elements, const std::function<bool(TControl*)>& counts,
                           const std::function<bool(TControl*)>& value) {
  // With three counted elements of which two answer true, checked is 2 and seen is 3, which gives
  // the grayed state. If no element counts, both stay 0 and the result is unchecked.
  int checked = 0, seen = 0;
  for (TControl* e : elements) {
    if (!counts(e)) continue;
    ++seen;
    if (value(e)) ++checked;
  }
  if (checked == 0) return Qt::Unchecked;
  return checked == seen ? Qt::Checked : Qt::PartiallyChecked;
}

// The third state is offered only when the elements differ: the user can then click back to gray
// and leave them untouched, while a box with a common value toggles between on and off.
void ShowState(QCheckBox* box, Qt::CheckState state) {
  box->setTristate(state == Qt::PartiallyChecked);
  box->setCheckState(state);
}

// A box decides only when it can be used and is not grayed.
bool Decided(const QCheckBox* box) { return box->isEnabled() && box->checkState() != Qt::PartiallyChecked; }

// Formats with two fixed decimals, so 12.5 shows two digits after the separator. Without a report
// there is no page unit, and the native value is shown unconverted.
std::string ShownNumber(const TDesignBandReport* report, double native, bool horizontal) {
  const double shown = report ? report->Page.Shown(native, horizontal) : native;
  return FloatToStrF(shown, TFloatFormat::ffFixed, 15, 2);
}

}  // namespace

TBlockForm::TBlockForm(QWidget* owner, TBRepDesigner& designer, TControl* element)
    : TBRDPropertyForm(owner), designer_(designer), element_(element) {
  setWindowTitle(QStringLiteral("Einstellungen"));
  setProperty("HelpContext", 90001);
  auto* layout = new QVBoxLayout(this);

  auto* names = new QGridLayout;
  names->addWidget(MakeLabel("Name:", "NameLabel", this), 0, 0);
  NameEdit = MakeLineEdit("NameEdit", this);
  names->addWidget(NameEdit, 0, 1);
  HintLabel = MakeLabel("Hinweis:", "HintLabel", this);
  names->addWidget(HintLabel, 1, 0);
  HintEdit = MakeLineEdit("HintEdit", this);
  names->addWidget(HintEdit, 1, 1);
  layout->addLayout(names);

  auto* boxes = new QHBoxLayout;
  auto* position = new QGroupBox(QStringLiteral("Position"), this);
  position->setObjectName(QStringLiteral("PositionBox"));
  auto* grid = new QGridLayout(position);
  // Each row carries the address of a form field, so the loop below both creates the edit and
  // assigns it to LeftEdit, TopEdit, WidthEdit or HeightEdit.
  struct Row {
    const char* caption;
    const char* label;
    const char* edit;
    TdcCustomMaskEdit** target;
  };
  const Row rows[] = {{"Links", "LeftLabel", "LeftEdit", &LeftEdit},
                      {"Oben", "TopLabel", "TopEdit", &TopEdit},
                      {"Breite", "WidthLabel", "WidthEdit", &WidthEdit},
                      {"Höhe", "HeightLabel", "HeightEdit", &HeightEdit}};
  int r = 0;
  for (const Row& row : rows) {
    grid->addWidget(MakeLabel(row.caption, row.label, position), r, 0);
    *row.target = MakePositionEdit(position, row.edit);
    grid->addWidget(*row.target, r++, 1);
  }
  // After the loop r is 4, the first row without a widget; it takes the spare height so that the
  // edits stay together at the top.
  grid->setRowStretch(r, 1);
  boxes->addWidget(position);

  auto* actions = new QGroupBox(QStringLiteral("Aktionen"), this);
  actions->setObjectName(QStringLiteral("ActionsBox"));
  auto* column = new QVBoxLayout(actions);
  BlockChangeBox = MakeCheck("&Ändern verhindern", "BlockChangeBox", actions);
  BlockEditBox = MakeCheck("&Editieren verhindern", "BlockEditBox", actions);
  BlockMoveBox = MakeCheck("&Verschieben verhindern", "BlockMoveBox", actions);
  BlockResizeBox = MakeCheck("&Größenänderung verhindern", "BlockResizeBox", actions);
  BlockDeleteBox = MakeCheck("&Löschen verhindern", "BlockDeleteBox", actions);
  for (QCheckBox* box : {BlockChangeBox, BlockEditBox, BlockMoveBox, BlockResizeBox, BlockDeleteBox})
    column->addWidget(box);
  column->addStretch(1);
  boxes->addWidget(actions);
  layout->addLayout(boxes);

  // The layout box has no caption: the dialog removes "Im Entwurfsmodus:".
  auto* layoutBox = new QGroupBox(this);
  layoutBox->setObjectName(QStringLiteral("LayoutBox"));
  auto* switches = new QVBoxLayout(layoutBox);
  FixBottomBox = MakeCheck("Position relativ zum unteren Bandrand beibeihalten", "FixBottomBox", layoutBox);
  StretchHeightBox =
      MakeCheck("Größe bei Größenänderung von Band automatisch anpassen", "StretchHeightBox", layoutBox);
  switches->addWidget(FixBottomBox);
  switches->addWidget(StretchHeightBox);
  layout->addWidget(layoutBox);
  layout->addLayout(MakeOkCancelButtons(this).row);

  // The two switches exclude each other; a grayed box counts as checked
  // for Qt, so only a real check excludes.
  connect(FixBottomBox, &QCheckBox::stateChanged, this, [this](int state) {
    // This cannot loop: unchecking the other box makes it report Unchecked, which its own handler
    // ignores.
    if (state == Qt::Checked) StretchHeightBox->setCheckState(Qt::Unchecked);
  });
  connect(StretchHeightBox, &QCheckBox::stateChanged, this, [this](int state) {
    if (state == Qt::Checked) FixBottomBox->setCheckState(Qt::Unchecked);
  });
  connect(BlockMoveBox, &QCheckBox::stateChanged, this, [this] { FollowLocks(); });
  connect(BlockResizeBox, &QCheckBox::stateChanged, this, [this] { FollowLocks(); });
}

bool TBlockForm::Several() const { return designer_.SelectedCount() > 1; }

// The selection decides, not the element the form was opened for: with more than one element
// selected the result is a copy of the selection list, otherwise just element_.
std::vector<TControl*> TBlockForm::Targets() const {
  if (!Several()) return {element_};
  return *designer_.SelectionList();
}

// Runs on each change of the move or resize box and at the end of loading. Left and top follow the
// move lock, width and height the resize lock.
void TBlockForm::FollowLocks() {
  // A lock that holds for any of the elements keeps its edits closed.
  const bool oneBand = !Several() && IsBand(element_);
  const bool move = BlockMoveBox->checkState() != Qt::Unchecked;
  const bool resize = BlockResizeBox->checkState() != Qt::Unchecked;
  LeftEdit->setEnabled(!move && !oneBand);
  TopEdit->setEnabled(!move && !oneBand);
  WidthEdit->setEnabled(!resize && !oneBand);
  // No band test here, because height is the one measure StoreSize can write to a band. For a
  // single band the other three edits stay closed.
  HeightEdit->setEnabled(!resize);
}

// Fills the form in two parts: what applies to one or several elements comes first, then, after
// the early return, the name and numbers of a single element. The hint is taken from element_ even
// when several are selected.
void TBlockForm::LoadFrom() {
  if (HasPublishedProp(element_, "Hint")) {
    HintEdit->setText(text::Cp1252ToQString(GetStrPropByName(element_, "Hint")));
  } else {
    HintEdit->setEnabled(false);
    HintLabel->setEnabled(false);
  }
  const bool band = IsBand(element_);
  const bool lockable = designer_.AllowBlockEdit;
  QCheckBox* locks[] = {BlockChangeBox, BlockEditBox, BlockMoveBox, BlockResizeBox, BlockDeleteBox};
  // Where block editing is not allowed the boxes still show the flags, but being disabled they
  // never count as decided, so StoreTo does not write them.
  for (QCheckBox* box : locks) box->setEnabled(lockable);
  NameEdit->setEnabled(lockable && !Several());
  // Empty text is the marker StoreSize skips. With several elements the edits stay empty until the
  // user types a value meant for all of them.
  for (TdcCustomMaskEdit* edit : {LeftEdit, TopEdit, WidthEdit, HeightEdit}) edit->SetText("");

  const std::vector<TControl*> elements = Targets();
  const auto all = [](TControl*) { return true; };
  for (std::size_t i = 0; i < std::size(kLockFlags); ++i) {
    const char* flag = kLockFlags[i];
    ShowState(locks[i], CommonState(elements, all, [&](TControl* e) { return IsAddonSet(designer_, e, flag); }));
  }
  // Each switch counts for the elements that have it; loading the second
  // unchecks the first, as the user's click would.
  const std::pair<QCheckBox*, const char*> layoutBoxes[] = {{FixBottomBox, "FixBottomPosition"},
                                                            {StretchHeightBox, "StretchHeightWithBand"}};
  for (const auto& [box, prop] : layoutBoxes) {
    const auto has = [prop](TControl* e) { return HasPublishedProp(e, prop); };
    // A property no target publishes leaves its box disabled and unchecked. If only some have it,
    // the box shows the state of those alone.
    bool any = false;
    for (TControl* e : elements) any = any || has(e);
    box->setEnabled(!band && any);
    ShowState(box, any ? CommonState(elements, has, [prop](TControl* e) { return GetBoolPropByName(e, prop); })
                       : Qt::Unchecked);
  }
  // Called explicitly because Qt reports only changes of state: a lock box that was unchecked and
  // stays so sends no signal.
  FollowLocks();
  if (Several()) return;

  NameEdit->setText(text::Cp1252ToQString(element_->Name()));
  const TDesignBandReport* report = designer_.BReport();
  if (auto* printable = component::DynamicCast<TBRPrintable>(element_)) {
    const TBRPrintableSize& size = printable->Size();
    LeftEdit->SetText(ShownNumber(report, size.Left, true));
    TopEdit->SetText(ShownNumber(report, size.Top, false));
    WidthEdit->SetText(ShownNumber(report, size.Width, true));
    HeightEdit->SetText(ShownNumber(report, size.Height, false));
  } else if (auto* b = component::DynamicCast<TBRCustomBand>(element_)) {
    HeightEdit->SetText(ShownNumber(report, b->BandSize().Height, false));
  }
}

// Gives a single element its new name and then carries the change into the report's script.
// Returns early for several elements, for the protected names and for unchanged text, which also
// covers a name edit that was disabled.
void TBlockForm::Rename() {
  if (Several() || KeepsItsName(element_)) return;
  const std::string wanted = text::QStringToCp1252(NameEdit->text());
  const std::string old = element_->Name();
  if (wanted == old) return;
  // The name first: the scripts follow only a name the element really took,
  // so a refused name leaves them with the element. An emptied name is
  // refused too (add-ons and scripts find their element by name).
  bool taken = !wanted.empty();
  if (taken) {
    try {
      // An exception from SetName counts as a refusal; the user then gets a message and the rest
      // of StoreTo still runs.
      element_->SetName(wanted);
    } catch (const std::exception&) {
      taken = false;
    }
  }
  if (!taken) {
    ShowRuntimeError(DesignerMessage(&designer_, "Invalid componentname"));
    return;
  }
  TDesignBandReport* report = designer_.BReport();
  if (report && !old.empty()) RenameScriptElement(report->Script(), old, wanted);
}

// Writes the filled-in edits to one element in the order left, top, width, height. It stops at the
// first text that is not a number: with a valid left and a top holding two separators, left is
// already written and the other three are not.
bool TBlockForm::StoreSize(TControl* element) {
  TDesignBandReport* report = designer_.BReport();
  auto* printable = component::DynamicCast<TBRPrintable>(element);
  auto* band = component::DynamicCast<TBRCustomBand>(element);
  struct Value {
    TdcCustomMaskEdit* edit;
    bool horizontal;
    bool onBand;
    std::function<void(double)> set;
  };
  const Value values[] = {
      {LeftEdit, true, false, [&](double v) { printable->SetSizeLeft(v); }},
      {TopEdit, false, false, [&](double v) { printable->SetSize(printable->Size().Left, v, printable->Size().Width,
                                                                 printable->Size().Height); }},
      {WidthEdit, true, false, [&](double v) { printable->SetSizeWidth(v); }},
      {HeightEdit, false, true, [&](double v) {
         if (printable)
           printable->SetSizeHeight(v);
         else
           band->SetBandHeight(v);
       }}};
  for (const Value& value : values) {
    const std::string shown = value.edit->Text();
    // This test also guards the setters above: they use printable or band without checking, so an
    // element that is neither, or a band for anything but height, must be skipped here.
    if (shown.empty() || !(printable || (band && value.onBand))) continue;
    double number = 0;
    if (!TryStrToFloat(shown, number)) return false;
    value.set(report ? report->Page.Native(number, value.horizontal) : number);
  }
  return true;
}

// Applies the form to the targets. The hint goes to element_ only; switches, locks and sizes go to
// each target. Renaming comes before the loop so that the lock flags are stored when the element
// already has its final name.
void TBlockForm::StoreTo() {
  designer_.MarkModified(true);
  if (HasPublishedProp(element_, "Hint")) SetStrPropByName(element_, "Hint", text::QStringToCp1252(HintEdit->text()));
  Rename();
  const std::vector<TControl*> elements = Targets();
  const bool several = elements.size() > 1;
  const std::pair<QCheckBox*, const char*> layoutBoxes[] = {{FixBottomBox, "FixBottomPosition"},
                                                            {StretchHeightBox, "StretchHeightWithBand"}};
  QCheckBox* locks[] = {BlockChangeBox, BlockEditBox, BlockMoveBox, BlockResizeBox, BlockDeleteBox};
  for (TControl* element : elements) {
    for (const auto& [box, prop] : layoutBoxes)
      if (Decided(box) && HasPublishedProp(element, prop)) SetBoolPropByName(element, prop, box->isChecked());
    for (std::size_t i = 0; i < std::size(kLockFlags); ++i)
      if (Decided(locks[i]) && designer_.Addons()) designer_.Addons()->SetBoolValue(element, kLockFlags[i], locks[i]->isChecked());
    // With several elements a value that does not convert is skipped.
    if (!StoreSize(element) && !several) ShowRuntimeError("Invalid top, left, width or height value!");
  }
  if (IsBand(element_)) element_->Invalidate();
  if (several) {
    designer_.SelectionChanged(&designer_);
  } else {
    // Selecting anew leaves element_ as the only selected element, even if nothing was selected
    // before.
    designer_.ClearSelection();
    designer_.SelectComponent(element_);
  }
}

// The outcome of the form is not passed on, so a caller cannot tell OK from Cancel by the result.
bool EditElementSettings(TBRepDesigner& designer, TControl* element) {
  ExecutePropertyForm<TBlockForm>(ComponentWindow(&designer), "BlockForm", designer, element);
  return true;
}
