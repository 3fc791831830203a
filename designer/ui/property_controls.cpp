/*
 * Builds the small controls the property dialogs are put together from and carries values between
 * them and the report's elements. A dialog loads a value into a control, has the number edits
 * checked, and only then stores, because storing does not test ranges. Texts come from the
 * designer's own messages first and from a table of defaults after that. That table and the
 * installed expression builder are the state shared by the dialogs. List items hold plain
 * pointers, so the objects behind them must outlive the list's use.
 */
#include "designer/ui/property_controls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "controls/mask_edit.h"
#include "designer/elements/design_report.h"
#include "designer/stream/designer_texts.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/property_addons.h"
#include "designer/ui/brd_color_combo.h"
#include "designer/ui/host_controls.h"
#include "designer/ui/number_range.h"
#include "designer/ui/up_down.h"
#include "platform/component/strings.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/format.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/printing/canvas.h"
#include "platform/text.h"
#include "report/br_bands.h"
#include "report/br_frame.h"

namespace {

// Red goes into the lowest byte and alpha is dropped: red 255, green 128, blue 0 gives 0x0080FF.
TColor FromQColor(const QColor& c) { return static_cast<TColor>(c.red() | (c.green() << 8) | (c.blue() << 16)); }

// The position in this list is the number of the TPenStyle, since LoadFrom and StoreTo cast
// between the two. Reordering the keys would store a different style than the one shown.
constexpr const char* kPenStyleKeys[] = {"PenStyleSolid",      "PenStyleDashed",     "PenStyleDot",
                                         "PenStyleDashDot",    "PenStyleDashDotDot", "PenStyleHiddenMark",
                                         "PenStyleInsideFrame"};

// The largest angle the rotation arrows reach.
constexpr double kMaxDegree = 360;

// Being local to the function, the runner is made at the first call, so it can be set or read
// during start-up whatever the order of static initialisation. It stays empty until
// SetExpressionBuilderRunner fills it.
TExpressionBuilderRunner& BuilderRunner() {
  static TExpressionBuilderRunner runner;
  return runner;
}

}  // namespace

namespace {

// Both forms of one default text, so that a lookup for a Qt string needs no conversion.
struct TDefaultMessage {
  std::string text;
  QString shown;
};

// Folds only A to Z and no other byte, independent of the locale. Storing and looking up must both
// go through here, or a key would not be found.
std::string FoldedKey(std::string_view key) {
  std::string folded(key);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return folded;
}

// The default texts by key (ASCII case folded, the first line of a key
// wins), made once: the dialogs look up every list entry here.
const std::unordered_map<std::string, TDefaultMessage>& DefaultMessages() {
  static const std::unordered_map<std::string, TDefaultMessage> table = [] {
    std::unordered_map<std::string, TDefaultMessage> out;
    for (const std::string& line : DesignerRuntimeTexts()) {
      // Splits at the first "=", so the text may hold more of them: "A=b=c" gives key "a" and text
      // "b=c". A line without one is skipped.
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      // Converted before value is moved into the table entry; afterwards value no longer holds the
      // text.
      QString shown = text::Cp1252ToQString(value);
      out.try_emplace(FoldedKey(std::string_view(line).substr(0, eq)), TDefaultMessage{std::move(value), shown});
    }
    return out;
  }();
  return table;
}

// The designer's own text of key, if it has one.
bool RuntimeMessage(const TBRepDesigner* designer, const std::string& key, std::string& text) {
  // On false, text is left as it was, and the callers go on to the defaults.
  if (!designer) return false;
  const TStrings& messages = *designer->RuntimeMessages();
  const int i = messages.IndexOfName(key);
  if (i < 0) return false;
  text = messages.ValueFromIndex(i);
  return true;
}

}  // namespace

// A key found nowhere comes back as its own text, so a missing message shows up under its key.
std::string DesignerMessage(const TBRepDesigner* designer, const std::string& key) {
  std::string text;
  if (RuntimeMessage(designer, key, text)) return text;
  const auto& defaults = DefaultMessages();
  const auto found = defaults.find(FoldedKey(key));
  return found != defaults.end() ? found->second.text : key;
}

// Searches in the same order as DesignerMessage; the two must stay in step, or a list and a
// message would show different texts for one key.
QString DesignerMessageQ(const TBRepDesigner* designer, const std::string& key) {
  std::string text;
  if (RuntimeMessage(designer, key, text)) return text::Cp1252ToQString(text);
  const auto& defaults = DefaultMessages();
  const auto found = defaults.find(FoldedKey(key));
  return found != defaults.end() ? found->second.shown : text::Cp1252ToQString(key);
}

// Entries are added in the order of keys, so in a list that was empty an entry's index is its
// position in keys.
void AddMessageItems(QComboBox* combo, const TBRepDesigner* designer, std::span<const char* const> keys) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(keys.size()));
  for (const char* key : keys) texts << DesignerMessageQ(designer, key);
  combo->addItems(texts);
}

TdcCustomMaskEdit* MakeDigitEdit(QWidget* parent, const char* name, int maxTyped) {
  auto* edit = new TdcCustomMaskEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->SetMaxLength(maxTyped);
  edit->OnKeyPress = [](TdcCustomMaskEdit*, char& key) {
    if (key < '0' || key > '9') key = 0;
  };
  return edit;
}

// With "125", the 2 selected and ch ",", the text becomes "1,5" and the caret stands behind the
// comma, at 2.
void TypeInto(TdcCustomMaskEdit* edit, char ch) {
  std::string text = edit->Text();
  // Start and length are cut to the text, since replace throws when the start lies past the end.
  const auto start = static_cast<std::size_t>(std::clamp(edit->SelStart(), 0, static_cast<int>(text.size())));
  const auto length = std::min(static_cast<std::size_t>(std::max(0, edit->SelLength())), text.size() - start);
  text.replace(start, length, 1, ch);
  // The length is tested after the replacement, so a character typed over a selection still fits
  // into a full edit. A maximum of 0 sets no limit.
  if (edit->MaxLength() > 0 && static_cast<int>(text.size()) > edit->MaxLength()) return;
  edit->SetText(text);
  edit->SetSelStart(static_cast<int>(start) + 1);
}

// The edit and its up-down are children of row, so the caller only places row and Qt deletes all
// three with parent. The up-down is named after the edit: "FrameWidth" gets "FrameWidthUpDown".
TNumberEdit MakeNumberEdit(QWidget* parent, const char* name, int maxTyped, int min, int max) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  TdcCustomMaskEdit* edit = MakeDigitEdit(row, name, maxTyped);
  auto* upDown = new TUpDown(row);
  upDown->setObjectName(QString::fromLatin1(name) + "UpDown");
  upDown->SetRange(min, max);
  upDown->SetAssociate(edit);
  layout->addWidget(edit);
  layout->addWidget(upDown);
  return {row, edit, upDown};
}

TColorButton::TColorButton(const QString& text, const char* name, QWidget* parent) : QPushButton(text, parent) {
  setObjectName(QString::fromLatin1(name));
  connect(this, &QPushButton::clicked, this, [this] { Choose(); });
}

// Cancelling, or a colour that is not valid, changes nothing and calls nobody. The new colour is
// held before OnChosen runs, so a handler that reads Color() already gets it. SetColor does not
// touch chosen_, which therefore speaks only of the user's choices.
bool TColorButton::Choose() {
  const gui::ColorDialogResult result = gui::ExecuteColorDialog({printing::ToQColor(color_), this});
  if (!result.ok || !result.color.isValid()) return false;
  color_ = FromQColor(result.color);
  chosen_ = true;
  if (OnChosen) OnChosen(color_);
  return true;
}

TFontButton::TFontButton(const QString& text, const char* name, QWidget* parent) : QPushButton(text, parent) {
  setObjectName(QString::fromLatin1(name));
  connect(this, &QPushButton::clicked, this, [this] { Choose(); });
}

// The dialog works directly on font_, which changes only on confirmation. OnChosen follows each
// confirmation, even when the font came back the same.
bool TFontButton::Choose() {
  if (!ExecuteFontDialogOn(font_, this)) return false;
  if (OnChosen) OnChosen(font_);
  return true;
}

// The dialog works on a copy of the font's values; font itself is written only after the user
// confirms.
bool ExecuteFontDialogOn(TFont& font, QWidget* parent) {
  gui::FontDialogRequest request;
  request.font.name = font.Name();
  request.font.size = font.Size();
  const TFontStyles style = font.Style();
  request.font.bold = style.Contains(TFontStyle::fsBold);
  request.font.italic = style.Contains(TFontStyle::fsItalic);
  request.font.underline = style.Contains(TFontStyle::fsUnderline);
  request.font.strikeOut = style.Contains(TFontStyle::fsStrikeOut);
  request.font.color = printing::ToQColor(font.Color());
  request.parent = parent;
  const gui::FontDialogResult result = gui::ExecuteFontDialog(request);
  if (!result.ok) return false;
  font.SetName(result.font.name);
  // The same size keeps the exact height (a pixel height need not be a
  // whole number of points).
  if (result.font.size != font.Size()) font.SetSize(result.font.size);
  // Starts empty, so that a style the user switched off is removed and not merged with the old
  // ones.
  TFontStyles chosen;
  if (result.font.bold) chosen.Include(TFontStyle::fsBold);
  if (result.font.italic) chosen.Include(TFontStyle::fsItalic);
  if (result.font.underline) chosen.Include(TFontStyle::fsUnderline);
  if (result.font.strikeOut) chosen.Include(TFontStyle::fsStrikeOut);
  font.SetStyle(chosen);
  // Without a valid colour from the dialog the font keeps its own.
  if (result.font.color.isValid()) font.SetColor(FromQColor(result.font.color));
  return true;
}

TFrameSection::TFrameSection(const TBRepDesigner* designer, QWidget* parent)
    : QGroupBox(QStringLiteral("Rahmen"), parent) {
  setObjectName(QStringLiteral("FrameBox"));
  auto* grid = new QGridLayout(this);
  Top = new QCheckBox(QStringLiteral("Oben"), this);
  Top->setObjectName(QStringLiteral("FrameTop"));
  Bottom = new QCheckBox(QStringLiteral("Unten"), this);
  Bottom->setObjectName(QStringLiteral("FrameBottom"));
  Left = new QCheckBox(QStringLiteral("Links"), this);
  Left->setObjectName(QStringLiteral("FrameLeft"));
  Right = new QCheckBox(QStringLiteral("Rechts"), this);
  Right->setObjectName(QStringLiteral("FrameRight"));
  Style = new QComboBox(this);
  Style->setObjectName(QStringLiteral("FrameStyle"));
  AddMessageItems(Style, designer, kPenStyleKeys);
  auto* widthLabel = new QLabel(QStringLiteral("Dicke"), this);
  widthLabel->setObjectName(QStringLiteral("FrameWidthLabel"));
  // At most two digits can be typed. The range 1 to 32000 belongs to the up-down, from which
  // CheckWidth reads it again.
  const TNumberEdit width = MakeNumberEdit(this, "FrameWidth", 2, 1, 32000);
  Width = width.edit;
  WidthUpDown = width.upDown;
  Color = new TColorButton(QStringLiteral("Farbe..."), "FrameColor", this);
  grid->addWidget(Top, 0, 0);
  grid->addWidget(Bottom, 0, 1);
  grid->addWidget(Left, 1, 0);
  grid->addWidget(Right, 1, 1);
  grid->addWidget(Style, 2, 0, 1, 2);
  grid->addWidget(widthLabel, 3, 0);
  grid->addWidget(width.row, 3, 1);
  grid->addWidget(Color, 4, 0, 1, 2);
}

void TFrameSection::LoadFrom(const TBRFrame& frame) {
  Top->setChecked(frame.DrawTop());
  Bottom->setChecked(frame.DrawBottom());
  Left->setChecked(frame.DrawLeft());
  Right->setChecked(frame.DrawRight());
  const int style = static_cast<int>(frame.Style());
  // A style beyond the list selects nothing: with seven entries 6 is the last one shown and 7
  // gives -1. StoreTo then leaves the frame's style alone.
  Style->setCurrentIndex(style >= 0 && style < Style->count() ? style : -1);
  // The edit is not set directly; its text comes from the up-down it is associated with.
  WidthUpDown->SetPosition(frame.Width());
  Color->SetColor(frame.Color());
}

bool TFrameSection::CheckWidth() const {
  // The label is found by the object name the constructor gave it and used without a null test, so
  // both names must change together.
  const auto* caption = findChild<QLabel*>(QStringLiteral("FrameWidthLabel"));
  return CheckNumberEdit(Width, FieldCaption(caption->text()), UpDownRange(*WidthUpDown));
}

// Call CheckWidth first: a width that is a number is stored here without a range test.
void TFrameSection::StoreTo(TBRFrame& frame) const {
  frame.SetDrawTop(Top->isChecked());
  frame.SetDrawBottom(Bottom->isChecked());
  frame.SetDrawLeft(Left->isChecked());
  frame.SetDrawRight(Right->isChecked());
  frame.SetColor(Color->Color());
  int width = 0;
  // A text that is no number, an empty one included, keeps the frame's width.
  if (TryStrToInt(Width->Text(), width)) frame.SetWidth(width);
  // No selection (-1) must not be cast to a style; the frame keeps the one it has.
  if (Style->currentIndex() >= 0) frame.SetStyle(static_cast<TPenStyle>(Style->currentIndex()));
}

void LoadBandColor(TbrdColorCombo* combo, const TBRCustomBand& band) {
  combo->WriteSelectedColor(band.Color());
  combo->SelectTransparent(band.TransparentBand);
}

void StoreBandColor(const TbrdColorCombo* combo, TBRCustomBand& band) {
  band.SetColor(combo->ReadSelectedColor());
  band.TransparentBand = combo->IsTransparentSelected();
}

// The pointer is stored as an integer of type TComponent*, and SelectedObject casts back to
// exactly that type. A caller that needs a derived class has to go on with DynamicCast. The item
// does not own the object.
void AddObjectItem(QComboBox* combo, const QString& text, TComponent* object) {
  combo->addItem(text, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

// The entry for none comes first, so the band at position 2 of bands is item 3. If selected is
// null or not among the bands, the current item stays 0.
void FillBandList(QComboBox* combo, const TBRepDesigner* designer, const std::vector<TComponent*>& bands,
                  const TComponent* selected) {
  combo->clear();
  AddObjectItem(combo, DesignerMessageQ(designer, "None"), nullptr);
  int current = 0;
  for (TComponent* band : bands) {
    AddObjectItem(combo, band->Name().empty() ? QStringLiteral("-?-") : text::Cp1252ToQString(band->Name()), band);
    if (band == selected && selected) current = combo->count() - 1;
  }
  combo->setCurrentIndex(current);
}

// An empty list has index -1 and gives null, as does the entry for none, whose stored value is 0.
TComponent* SelectedObject(const QComboBox* combo) {
  if (combo->currentIndex() < 0) return nullptr;
  return reinterpret_cast<TComponent*>(combo->currentData().value<quintptr>());
}

// Without a designer or a report the answer is an empty list. keep is asked only about controls
// that are bands, so it may rely on that type, but it must not be an empty function.
std::vector<TComponent*> ReportBands(const TBRepDesigner* designer, const std::function<bool(TControl*)>& keep) {
  std::vector<TComponent*> bands;
  TDesignBandReport* report = designer ? designer->BReport() : nullptr;
  if (!report) return bands;
  for (TControl* c : report->ControlList())
    if (component::DynamicCast<TBRCustomBand>(c) && keep(c)) bands.push_back(c);
  return bands;
}

// The index is the stored alignment, which is why centred comes last and not between left and
// right.
QComboBox* MakeAlignmentList(QWidget* parent, const char* name) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->addItems({QStringLiteral("Links"), QStringLiteral("Rechts"), QStringLiteral("Zentriert")});
  return combo;
}

// Only the list stretches, so the label keeps its natural width. layout takes over the row, and
// the list is returned for the caller to load and read.
QComboBox* AddAlignmentRow(QBoxLayout* layout, QWidget* parent) {
  auto* row = new QHBoxLayout;
  row->addWidget(MakeLabel("Ausrichtung", "AlignmentLabel", parent));
  QComboBox* combo = MakeAlignmentList(parent);
  row->addWidget(combo, 1);
  layout->addLayout(row);
  return combo;
}

// The up-down's handler captures this, so the object must stay at its address for as long as the
// arrows can be clicked. The widgets themselves belong to parent through row_.
TRotationEdit::TRotationEdit(QWidget* parent, bool controlCharsPass, int maxTyped) : row_(new QWidget(parent)) {
  row_->setObjectName(QStringLiteral("RotationRow"));
  auto* layout = new QHBoxLayout(row_);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("Rotation"), row_);
  caption->setObjectName(QStringLiteral("RotationLabel"));
  edit_ = new TdcCustomMaskEdit(row_);
  edit_->setObjectName(QStringLiteral("RotationEdit"));
  // A maxTyped of 0 or less leaves the edit's own length limit in place.
  if (maxTyped > 0) edit_->SetMaxLength(maxTyped);
  edit_->OnKeyPress = [controlCharsPass](TdcCustomMaskEdit* edit, char& key) {
    DecimalKeyFilter(edit, key, controlCharsPass);
  };
  upDown_ = new TUpDown(row_);
  upDown_->setObjectName(QStringLiteral("RotationUpDown"));
  // Steps from the typed text, keeping its fraction: 45.5 goes to 46.5. Down stops at 0, so 0.5
  // becomes 0. Up does nothing when the step would pass 360, so 359.5 stays. A text that is no
  // number is left alone.
  upDown_->OnClick = [this](TUpDown*, TUDBtnType button) {
    double value = 0;
    if (!TryStrToFloat(edit_->Text(), value)) return;
    if (button == TUDBtnType::btPrev)
      value = value - 1 < 0 ? 0 : value - 1;
    else if (value + 1 <= kMaxDegree)
      value += 1;
    edit_->SetText(FloatToStr(value));
  };
  auto* unit = new QLabel(QStringLiteral("Grad"), row_);
  unit->setObjectName(QStringLiteral("RotationUnit"));
  layout->addWidget(caption);
  layout->addWidget(edit_);
  layout->addWidget(upDown_);
  layout->addWidget(unit);
}

// The element counts in tenths of a degree: 455 is shown as 45.5, with the decimal separator in
// use.
void TRotationEdit::SetDegree(int tenths) { edit_->SetText(FloatToStr(tenths / 10.0)); }

// On false tenths is untouched, so the caller's old angle survives. The range is not tested here;
// that is CheckDegree's part.
bool TRotationEdit::ReadDegree(int& tenths) const {
  double value = 0;
  if (!TryStrToFloat(edit_->Text(), value)) return false;
  // 12.25 degrees make 122.5 and give 122, while 12.75 make 127.5 and give 128.
  tenths = static_cast<int>(std::nearbyint(value * 10));  // the default rounding mode: halves to even
  return true;
}

// The bounds are in degrees, as typed, not in the tenths that ReadDegree returns. The label is
// found by name, as in CheckWidth.
bool TRotationEdit::CheckDegree() const {
  const auto* caption = row_->findChild<QLabel*>(QStringLiteral("RotationLabel"));
  return CheckNumberEdit(edit_, FieldCaption(caption->text()), {0, kMaxDegree, false});
}

// The builder gets a copy, so whatever it did to the text before a cancel never reaches expr. With
// no builder installed the answer is false.
bool RunExpressionBuilder(TBRepDesigner* designer, std::string& expr) {
  const TExpressionBuilderRunner& runner = BuilderRunner();
  if (!runner) return false;
  std::string edited = expr;
  if (!runner(designer, edited)) return false;
  expr = edited;
  return true;
}

// Returns the runner that was installed, so that a caller can put it back later.
TExpressionBuilderRunner SetExpressionBuilderRunner(TExpressionBuilderRunner runner) {
  TExpressionBuilderRunner old = std::move(BuilderRunner());
  BuilderRunner() = std::move(runner);
  return old;
}

QFont DialogFont(const TFont& font) {
  QFont f = StyledQFont(font);
  // A font height can be negative (it then measures the characters without their leading), so -13
  // becomes 13 pixels. The minimum of 1 is needed because Qt refuses a pixel size of 0.
  f.setPixelSize(std::max(1, std::abs(font.Height())));
  return f;
}

QFont StyledQFont(const TFont& font) {
  QFont f(text::Cp1252ToQString(font.Name()));
  const TFontStyles style = font.Style();
  f.setBold(style.Contains(TFontStyle::fsBold));
  f.setItalic(style.Contains(TFontStyle::fsItalic));
  f.setUnderline(style.Contains(TFontStyle::fsUnderline));
  f.setStrikeOut(style.Contains(TFontStyle::fsStrikeOut));
  return f;
}

// The caption is decoded as UTF-8 for its umlauts. The object name is what findChild searches for,
// so it has to match any lookup by name.
QCheckBox* MakeCheck(const char* utf8, const char* name, QWidget* parent) {
  auto* box = new QCheckBox(QString::fromUtf8(utf8), parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

QLabel* MakeLabel(const char* utf8, const char* name, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(utf8), parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

QComboBox* MakeList(const char* name, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  return combo;
}

QLineEdit* MakeLineEdit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

bool IsAddonSet(const TBRepDesigner& designer, const TComponent* element, const char* flag) {
  return designer.Addons() && designer.Addons()->GetBoolValue(element, flag);
}

// The adapter is created with owner as its owner and goes when owner does, at the end of this
// call. f must not keep the pointer.
void WithComboComponent(QComboBox* combo, const std::function<void(TComponent*)>& f) {
  const auto owner = component::MakeOwned<TComponent>();
  f(new TBRComboControl(owner.get(), combo));
}

void FillSourceCombo(QComboBox* combo, const TBRepDesigner& designer, const std::vector<TDataSource*>& sources,
                     const TDataSet* current) {
  combo->clear();
  const TStrings& labels = *designer.DatasetDisplayLabels();
  for (TDataSource* s : sources) {
    // A source without a data set has the empty name.
    const std::string name = s->DataSet() ? s->DataSet()->Name() : std::string{};
    const int i = labels.IndexOfName(name);
    // A label that is missing or empty falls back to the data set's name.
    const std::string shown = i >= 0 ? labels.ValueFromIndex(i) : std::string{};
    AddObjectItem(combo, text::Cp1252ToQString(shown.empty() ? name : shown), s);
    // A null current selects a source without a data set. If several sources match, the last one
    // wins; if none does, Qt keeps the first item it made current.
    if (s->DataSet() == current) combo->setCurrentIndex(combo->count() - 1);
  }
}

// The items hold the sources, not the data sets, so the data set is asked for at the time of the
// call.
TDataSet* ChosenDataSet(const QComboBox* combo) {
  auto* source = component::DynamicCast<TDataSource>(SelectedObject(combo));
  return source ? source->DataSet() : nullptr;
}

void DecimalKeyFilter(TdcCustomMaskEdit* edit, char& key, bool controlCharsPass) {
  const char separator = DefaultFormatSettings().DecimalSeparator;
  // With "," as separator a typed "." is entered as "," by TypeInto. The key is then cleared, or
  // the edit would insert the "." as well.
  if ((key == '.' || key == ',') && key != separator) {
    TypeInto(edit, separator);
    key = 0;
    return;
  }
  const bool digit = key >= '0' && key <= '9';
  // Without the cast a cp1252 umlaut would be negative where char is signed, and would pass as a
  // control character.
  const bool control = static_cast<unsigned char>(key) < 32;
  if (!digit && key != separator && !(control && controlCharsPass)) key = 0;
}
