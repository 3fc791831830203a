/*
 * Two modal-style dialogs that edit the paragraph format of a rich-text edit: one for indents,
 * alignment and spacing, one for tab stops. Each constructor reads the current format and shows
 * the lengths as text in the edit's measurement units. From then on the text in the controls is
 * the working state, and the rich-text edit stays unchanged while the user works. On OK, accept
 * checks the text, converts it back to twips and hands over one format with a mask naming the
 * fields to apply. Input that fails a check leaves the dialog open with the focus on the field at
 * fault.
 */
#include "controls/rich_paragraph_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cmath>

#include "controls/combo_box.h"
#include "controls/db_rich_edit.h"
#include "controls/intl.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

// The largest length accepted, 22 inches at 1440 twips to the inch.
constexpr int kLimitTwips = 31680;
// The text without its unit characters (spaces, apostrophes, c, m).
std::string StripUnits(std::string t) {
  while (!t.empty() && std::string(" '\"cCmM").find(t.back()) != std::string::npos) t.pop_back();
  // The loop takes characters off the end only, so "1.5 cm" becomes "1.5", while a unit letter in
  // front of the number stays and makes the later conversion decide. Trim then removes what blanks
  // are left at the front.
  return text::Trim(t);
}

}  // namespace

// --- Paragraph -----------------------------------------------------------

TdcRichParagraphDialog::TdcRichParagraphDialog(TdcCustomRichEdit* edit) : QDialog(edit ? edit->window() : nullptr), edit_(edit) {
  const auto& L = Intl().RichEdit().ParagraphDialog;
  setObjectName("dcRichParagraphDialog");
  setWindowTitle(text::Cp1252ToQString(L.ParagraphDlgCaption));
  resize(331, 229);
  auto* grid = new QGridLayout(this);
  const auto line = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    return e;
  };
  left_ = line("LeftEdit");
  right_ = line("RightEdit");
  first_ = line("FirstLineEdit");
  before_ = line("BeforeParagraphEdit");
  after_ = line("AfterParagraphEdit");
  at_ = line("WithinParagraphEdit");
  align_ = new TdcDBComboBox(this);
  align_->setObjectName("AlignmentCombo");
  align_->SetStyle(csDropDownList);
  align_->SetItems({L.AlignLeft, L.AlignCenter, L.AlignRight});
  spacing_ = new QComboBox(this);
  spacing_->setObjectName("LineSpacingComboBox");
  const auto item = [](const std::string& s, const char* def) { return s.empty() ? QString(def) : text::Cp1252ToQString(s); };
  // The order matters: the combo index is used directly as the line spacing rule, 0 to 5, here and
  // in accept. Each empty caption falls back to its English text.
  spacing_->addItems({item(L.SpacingSingle, "Single"), item(L.Spacing1_5, "1.5 Lines"), item(L.SpacingDouble, "Double"),
                      item(L.SpacingAtLeast, "At least"), item(L.SpacingExactly, "Exactly"), item(L.SpacingMultiple, "Multiple")});
  // Labels with their buddies, so that "&" marks the access key.
  const auto label = [this](const std::string& caption, QWidget* buddy) {
    auto* l = new QLabel(text::Cp1252ToQString(caption), this);
    l->setBuddy(buddy);
    return l;
  };
  auto* indent = new QGroupBox(text::Cp1252ToQString(L.IndentationGroupBoxCaption), this);
  indent->setObjectName("GroupBox1");
  auto* ig = new QGridLayout(indent);
  ig->addWidget(label(L.LeftEditCaption, left_), 0, 0);
  ig->addWidget(left_, 0, 1);
  ig->addWidget(label(L.RightEditCaption, right_), 1, 0);
  ig->addWidget(right_, 1, 1);
  ig->addWidget(label(L.FirstLineEditCaption, first_), 2, 0);
  ig->addWidget(first_, 2, 1);
  auto* spacing = new QGroupBox(text::Cp1252ToQString(L.SpacingGroupCaption), this);
  spacing->setObjectName("SpacingGroup");
  auto* sg = new QGridLayout(spacing);
  sg->addWidget(label(L.BeforeParagraphCaption, before_), 0, 0);
  sg->addWidget(before_, 0, 1);
  sg->addWidget(label(L.AfterParagraphCaption, after_), 1, 0);
  sg->addWidget(after_, 1, 1);
  sg->addWidget(label(L.WithinParagraphCaption, spacing_), 2, 0);
  sg->addWidget(spacing_, 2, 1);
  sg->addWidget(label(L.WithinParagraphAtCaption, at_), 3, 0);
  sg->addWidget(at_, 3, 1);
  grid->addWidget(label(L.AlignmentCaption, align_), 0, 0);
  grid->addWidget(align_, 0, 1);
  grid->addWidget(indent, 1, 0, 1, 2);
  grid->addWidget(spacing, 2, 0, 1, 2);
  ok_ = new QPushButton(text::Cp1252ToQString(Intl().BtnOKCaption()), this);
  ok_->setObjectName("OKBtn");
  ok_->setDefault(true);
  auto* cancel = new QPushButton(text::Cp1252ToQString(Intl().BtnCancelCaption()), this);
  cancel->setObjectName("CancelBtn");
  grid->addWidget(ok_, 3, 0);
  grid->addWidget(cancel, 3, 1);
  // accept is virtual, so the click runs this class's own accept, which can return without closing
  // the dialog.
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  if (edit_->EditorOptions() & reoShowHints) {
    left_->setToolTip(text::Cp1252ToQString(L.LeftEditHint));
    right_->setToolTip(text::Cp1252ToQString(L.RightEditHint));
    first_->setToolTip(text::Cp1252ToQString(L.FirstLineEditHint));
    align_->setToolTip(text::Cp1252ToQString(L.AlignmentHint));
  }

  // Current values.
  const richtext::ParagraphFormat pf = edit_->GetParagraphFormat();
  // Twips to display text. accept reads this rounded text back, not the original twips, so a value
  // can shift slightly even when the user leaves it alone.
  const auto show = [&](int twips) { return text::Cp1252ToQString(edit_->FormatUnitsRounded(edit_->TwipsToUnits(twips))); };
  // The format keeps the first line's indent in startIndent and the distance from there to the
  // following lines in offset. The dialog shows it the other way round: Left is where the
  // following lines start, and First line is relative to Left. With startIndent 720 and offset
  // 360, Left is 1080 twips and First line is -360, a hanging indent.
  left_->setText(show(pf.startIndent + pf.offset));
  first_->setText(show(-pf.offset));
  right_->setText(show(pf.rightIndent));
  if (edit_->RichEditVersion() >= 2) {
    before_->setText(show(pf.spaceBefore));
    after_->setText(show(pf.spaceAfter));
    settingAt_ = true;
    // The clamp keeps a rule outside 0 to 5 from selecting a row that doesn't exist.
    spacing_->setCurrentIndex(std::clamp(pf.lineSpacingRule, 0, 5));
    // Under rule 5 the value is in twentieths of a line, so 30 shows as 1.5. Rules 3 and 4 hold a
    // length in twips, and for the rest At stays empty.
    if (pf.lineSpacingRule == 5) at_->setText(text::Cp1252ToQString(FloatToStr(pf.lineSpacing / 20.0)));
    else if (pf.lineSpacingRule >= 3) at_->setText(show(pf.lineSpacing));
    settingAt_ = false;
  } else {
    // The older engine has no spacing.
    before_->setText("0");
    after_->setText("0");
    spacing_->setCurrentIndex(0);
    for (QWidget* w : {static_cast<QWidget*>(before_), static_cast<QWidget*>(after_), static_cast<QWidget*>(spacing_),
                       static_cast<QWidget*>(at_)})
      w->setEnabled(false);
  }
  // Alignments other than Right and Center show as the first item, left.
  align_->SetItemIndex(pf.alignment == richtext::Alignment::Right ? 2 : pf.alignment == richtext::Alignment::Center ? 1 : 0);
  // activated comes only from a choice by the user. The setCurrentIndex calls here therefore don't
  // run SpacingKindChosen, which would wipe the At text.
  connect(spacing_, &QComboBox::activated, this, [this](int i) { SpacingKindChosen(i); });
  connect(at_, &QLineEdit::textEdited, this, [this] {
    // Typing a value in At makes no sense with Single, 1.5 Lines or Double, so the kind switches
    // to Multiple and the typed text stays.
    if (!settingAt_ && spacing_->currentIndex() <= 2) spacing_->setCurrentIndex(5);
  });
  align_->setFocus();
}

// Replaces At with a starting value that suits the chosen kind. For the first three kinds it stays
// empty, which accept turns into a line spacing of 0 for Single.
void TdcRichParagraphDialog::SpacingKindChosen(int index) {
  settingAt_ = true;
  at_->clear();
  if (index == 3 || index == 4) {
    // One sixth of an inch.
    const double units = edit_->MeasurementUnits() == muCentimeters ? std::round(kCmPerInch / 6.0 * 100.0) / 100.0
                                                                     : std::round(100.0 / 6.0) / 100.0;
    at_->setText(text::Cp1252ToQString(edit_->FormatUnits(units)));
  } else if (index == 5) {
    at_->setText("1");
  }
  settingAt_ = false;
}

// Tests that a field holds a length within the limit in either direction. On failure it selects
// the whole text so that the user can type over it. With emptyOk, blank text passes without being
// converted.
bool TdcRichParagraphDialog::Check(QLineEdit* e, bool emptyOk) {
  const std::string t = text::QStringToCp1252(e->text());
  if (emptyOk && text::Trim(t).empty()) return true;
  int tw = 0;
  if (!edit_->UnitsTextToTwips(t, tw) || tw < -kLimitTwips || tw > kLimitTwips) {
    e->setFocus();
    e->selectAll();
    return false;
  }
  return true;
}

// All checks come before the first change to the rich-text edit, so a refused value leaves its
// format as it was.
void TdcRichParagraphDialog::accept() {
  // An empty Left, First line, Right, Before or After counts as 0.
  for (QLineEdit* e : {left_, first_, right_, before_, after_})
    if (!Check(e, true)) return;
  const int kind = spacing_->currentIndex();
  // At is a length for every kind except Multiple, where it is a number of lines and is checked
  // below. A blank At passes in both cases.
  if (!at_->text().trimmed().isEmpty() && kind != 5 && !Check(at_, false)) return;
  if (kind == 5 && !at_->text().trimmed().isEmpty()) {
    double v = 0;
    // The factor 240 puts the bound at 132 lines, since 132 * 240 = 31680; 133 is refused.
    if (!TryStrToFloat(StripUnits(text::QStringToCp1252(at_->text())), v) || std::abs(v) * 240 > kLimitTwips) {
      at_->setFocus();
      return;
    }
  }
  // Blank text gives 0 here. The checks above have already refused unreadable lengths.
  const auto twips = [&](QLineEdit* e) {
    int tw = 0;
    if (text::Trim(text::QStringToCp1252(e->text())).empty() || !edit_->UnitsTextToTwips(text::QStringToCp1252(e->text()), tw)) return 0;
    return tw;
  };
  const int left = twips(left_), first = twips(first_), right = twips(right_);
  richtext::ParagraphFormat pf;
  // Reverses the conversion made in the constructor: Left 1080 and First line -360 give offset 360
  // and startIndent 720. The offset can't exceed Left.
  pf.offset = std::min(-first, left);
  pf.startIndent = first + left;
  pf.rightIndent = right;
  pf.spaceBefore = twips(before_);
  pf.spaceAfter = twips(after_);
  if (kind == 5) {
    double v = 0;
    // An empty or unreadable At counts as one line.
    pf.lineSpacing = TryStrToFloat(StripUnits(text::QStringToCp1252(at_->text())), v) ? static_cast<int>(std::lround(v * 20)) : 20;
  } else {
    pf.lineSpacing = at_->text().trimmed().isEmpty() ? 0 : twips(at_);
  }
  pf.lineSpacingRule = kind;
  // 1.5 Lines and Double are stored as multiples, in twentieths of a line: 30 and 40. A format
  // that comes back with these values opens as Multiple with 1.5 or 2 in At.
  if (kind == 1 || kind == 2) {
    pf.lineSpacingRule = 5;
    pf.lineSpacing = kind == 1 ? 30 : 40;
  }
  // The alignment goes in as the combo's text, not through pf. pf.tabs is empty here, so the mask
  // must not include pfmTabStops.
  edit_->SetParagraphFormat(richtext::pfmAlignment | richtext::pfmStartIndent | richtext::pfmRightIndent |
                                richtext::pfmOffset | richtext::pfmSpaceBefore | richtext::pfmSpaceAfter |
                                richtext::pfmLineSpacing,
                            align_->Text(), pf);
  QDialog::accept();
}

// --- Tabs ----------------------------------------------------------------

TdcRichTabDialog::TdcRichTabDialog(TdcCustomRichEdit* edit) : QDialog(edit ? edit->window() : nullptr), edit_(edit) {
  const auto& L = Intl().RichEdit().TabDialog;
  setObjectName("dcRichTabDialog");
  setWindowTitle(text::Cp1252ToQString(L.TabDlgCaption));
  resize(257, 192);
  auto* grid = new QGridLayout(this);
  auto* group = new QGroupBox(text::Cp1252ToQString(L.TabGroupBoxCaption), this);
  group->setObjectName("GroupBox1");
  auto* gg = new QGridLayout(group);
  edit1_ = new QLineEdit(group);
  edit1_->setObjectName("Edit1");
  list_ = new QListWidget(group);
  list_->setObjectName("ListBox1");
  // Several tabs can be marked at once and removed with a single click on the clear button.
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  gg->addWidget(edit1_, 0, 0);
  gg->addWidget(list_, 1, 0);
  set_ = new QPushButton(text::Cp1252ToQString(L.SetTabButtonCaption), this);
  set_->setObjectName("Button1");
  clear_ = new QPushButton(text::Cp1252ToQString(L.ClearTabButtonCaption), this);
  clear_->setObjectName("Button2");
  clearAll_ = new QPushButton(text::Cp1252ToQString(L.ClearAllButtonCaption), this);
  clearAll_->setObjectName("Button4");
  ok_ = new QPushButton(text::Cp1252ToQString(Intl().BtnOKCaption()), this);
  ok_->setObjectName("OKButton");
  ok_->setDefault(true);
  cancel_ = new QPushButton(text::Cp1252ToQString(Intl().BtnCancelCaption()), this);
  cancel_->setObjectName("Button3");
  grid->addWidget(group, 0, 0, 4, 1);
  grid->addWidget(ok_, 0, 1);
  grid->addWidget(cancel_, 1, 1);
  grid->addWidget(set_, 2, 1);
  grid->addWidget(clear_, 3, 1);
  grid->addWidget(clearAll_, 4, 1);
  if (edit_->EditorOptions() & reoShowHints) {
    edit1_->setToolTip(text::Cp1252ToQString(L.TabPositionEditHint));
    list_->setToolTip(text::Cp1252ToQString(L.ListBoxHint));
    set_->setToolTip(text::Cp1252ToQString(L.SetButtonHint));
    clear_->setToolTip(text::Cp1252ToQString(L.ClearButtonHint));
    clearAll_->setToolTip(text::Cp1252ToQString(L.ClearAllButtonHint));
  }
  connect(set_, &QPushButton::clicked, this, [this] { SetTab(); });
  // Deleting a QListWidgetItem also takes it out of its list. selectedItems returns a separate
  // list of pointers, so the deletions don't disturb the loop.
  connect(clear_, &QPushButton::clicked, this, [this] { qDeleteAll(list_->selectedItems()); });
  connect(clearAll_, &QPushButton::clicked, list_, &QListWidget::clear);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  edit1_->installEventFilter(this);
  // SetTab inserts before the first larger position, so the list stays sorted only if it starts
  // out ascending.
  for (int t : edit_->GetParagraphFormat().tabs)
    list_->addItem(text::Cp1252ToQString(edit_->FormatUnitsRounded(edit_->TwipsToUnits(t))));
}

bool TdcRichTabDialog::eventFilter(QObject* o, QEvent* e) {
  if (o == edit1_) {
    // While the edit has the focus, OK is not the default button.
    if (e->type() == QEvent::FocusIn) ok_->setDefault(false);
    if (e->type() == QEvent::FocusOut) ok_->setDefault(true);
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      // Enter adds the typed tab, or closes with OK when the edit is empty. Returning true stops
      // the key here, so that QDialog doesn't also act on it.
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        if (edit1_->text().isEmpty()) accept();
        else SetTab();
        return true;
      }
    }
  }
  return QDialog::eventFilter(o, e);
}

// Adds the typed position to the list. Unreadable, negative, too large or duplicate input returns
// false and leaves the typed text in place.
bool TdcRichTabDialog::SetTab() {
  int tw = 0;
  if (!edit_->UnitsTextToTwips(text::QStringToCp1252(edit1_->text()), tw) || tw < 0 || tw > kLimitTwips) return false;
  const QString shown = text::Cp1252ToQString(edit_->FormatUnitsRounded(edit_->TwipsToUnits(tw)));
  // Duplicates are compared as shown text, so two positions that round to the same text count as
  // one tab.
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->text() == shown) return false;
  // Starts as the end of the list, which holds if no entry is larger. With 0.5 and 1.5 listed, 1
  // goes in at index 1.
  int at = list_->count();
  for (int i = 0; i < list_->count(); ++i) {
    int other = 0;
    edit_->UnitsTextToTwips(text::QStringToCp1252(list_->item(i)->text()), other);
    if (other > tw) {
      at = i;
      break;
    }
  }
  list_->insertItem(at, shown);
  edit1_->clear();
  return true;
}

// Text still in the edit is treated as one more tab to add, so the user needn't press the set
// button before OK.
void TdcRichTabDialog::accept() {
  if (!edit1_->text().isEmpty()) {
    int tw = 0;
    if (!edit_->UnitsTextToTwips(text::QStringToCp1252(edit1_->text()), tw) || tw < -kLimitTwips || tw > kLimitTwips) {
      edit1_->setFocus();
      return;
    }
    SetTab();  // a negative position is dropped
  }
  richtext::ParagraphFormat pf;
  // The list is converted in order and stops at kMaxTabStops, so the entries at the end are the
  // ones left out.
  for (int i = 0; i < list_->count() && static_cast<int>(pf.tabs.size()) < richtext::kMaxTabStops; ++i) {
    int tw = 0;
    if (edit_->UnitsTextToTwips(StripUnits(text::QStringToCp1252(list_->item(i)->text())), tw)) pf.tabs.push_back(tw);
  }
  // Only the tab stops are named in the mask, because the other fields of pf still have their
  // defaults.
  edit_->SetParagraphFormat(richtext::pfmTabStops, "", pf);
  QDialog::accept();
}
