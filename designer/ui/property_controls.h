#pragma once
// Controls and routines the designer's property dialogs share: the runtime
// text of a list entry, digit-only edits, the held colour and font of the
// colour and font buttons, the frame section, the band colour list, lists
// of bands with "(KEINE)", the alignment list, the rotation edit and the
// expression button.

#include <QCheckBox>
#include <QFont>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/component/graphics.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class TBRepDesigner;
class TDataSet;
class TDataSource;
class TBRCustomBand;
class TBRFrame;
class TbrdColorCombo;
class TComponent;
class TControl;
class TdcCustomMaskEdit;
class TUpDown;
class TWinControl;

// The designer's text of key (its RuntimeMessages, else the default text).
std::string DesignerMessage(const TBRepDesigner* designer, const std::string& key);
// The same as a Qt string (the texts are cp1252).
QString DesignerMessageQ(const TBRepDesigner* designer, const std::string& key);
// Appends the messages of keys to a list box in one step.
void AddMessageItems(QComboBox* combo, const TBRepDesigner* designer, std::span<const char* const> keys);

// A mask edit without mask named name; typed characters other than "0" to
// "9" are discarded (Backspace too), at most maxTyped characters.
TdcCustomMaskEdit* MakeDigitEdit(QWidget* parent, const char* name, int maxTyped);
// Types ch into edit over its selection (a key filter that turns one
// character into another), within the edit's length.
void TypeInto(TdcCustomMaskEdit* edit, char ch);
// A digit-only edit with its up-down (range min..max) beside it in one row.
struct TNumberEdit {
  QWidget* row;
  TdcCustomMaskEdit* edit;
  TUpDown* upDown;
};
TNumberEdit MakeNumberEdit(QWidget* parent, const char* name, int maxTyped, int min, int max);

// A push button with the held colour: a click runs the colour dialog preset
// with it and keeps the colour the user confirms. Chosen() tells whether a
// colour was picked since construction.
class TColorButton : public QPushButton {
public:
  TColorButton(const QString& text, const char* name, QWidget* parent);
  TColor Color() const { return color_; }
  void SetColor(TColor color) { color_ = color; }
  bool Chosen() const { return chosen_; }
  // Runs the colour dialog (what a click does); true when confirmed.
  bool Choose();
  std::function<void(TColor)> OnChosen;

private:
  TColor color_ = clBlack;
  bool chosen_ = false;
};

// A push button with the held font: a copy of the element's font, changed by
// the font dialog the button opens.
class TFontButton : public QPushButton {
public:
  TFontButton(const QString& text, const char* name, QWidget* parent);
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font) { font_.Assign(&font); }
  // Runs the font dialog (what a click does); true when confirmed.
  bool Choose();
  std::function<void(const TFont&)> OnChosen;

private:
  TFont font_;
};

// Presets the platform's font dialog with font and copies the choice back
// (name, size, styles and colour; height, pitch and charset stay when the
// size is the same). True when confirmed.
bool ExecuteFontDialogOn(TFont& font, QWidget* parent);

// The frame section: "Oben", "Unten", "Links", "Rechts", the pen-style
// list, "Dicke" with its up-down and the frame's colour button.
class TFrameSection : public QGroupBox {
public:
  TFrameSection(const TBRepDesigner* designer, QWidget* parent);
  void LoadFrom(const TBRFrame& frame);
  void StoreTo(TBRFrame& frame) const;
  // "Dicke" holds a width its up-down allows (or no number, which keeps the
  // width); otherwise the refusal is shown and the answer is false.
  bool CheckWidth() const;

  QCheckBox* Top;
  QCheckBox* Bottom;
  QCheckBox* Left;
  QCheckBox* Right;
  QComboBox* Style;
  TdcCustomMaskEdit* Width;
  TUpDown* WidthUpDown;
  TColorButton* Color;
};

// The band colour list: Color, then the transparent entry for
// TransparentBand; back on OK.
void LoadBandColor(TbrdColorCombo* combo, const TBRCustomBand& band);
void StoreBandColor(const TbrdColorCombo* combo, TBRCustomBand& band);

// A list of bands: "(KEINE)" for none, then each band by Name ("-?-"
// without), each item holding its band; selected chosen, else the first.
void FillBandList(QComboBox* combo, const TBRepDesigner* designer, const std::vector<TComponent*>& bands,
                  const TComponent* selected);
// The object of the current item (null for "(KEINE)" or no selection).
TComponent* SelectedObject(const QComboBox* combo);
// Adds an item that holds object.
void AddObjectItem(QComboBox* combo, const QString& text, TComponent* object);
// The bands of the report (the controls of the designer's report) in their
// order for which keep answers true.
std::vector<TComponent*> ReportBands(const TBRepDesigner* designer, const std::function<bool(TControl*)>& keep);

// "Links", "Rechts", "Zentriert" (Alignment 0, 1, 2).
QComboBox* MakeAlignmentList(QWidget* parent, const char* name = "AlignmentCombo");

// A row "Ausrichtung" with the alignment list, added to layout.
QComboBox* AddAlignmentRow(QBoxLayout* layout, QWidget* parent);

// The rotation edit: Degree / 10 shown in general format, "." and ","
// typed as the decimal separator, arrows that step by one degree within 0
// and 360. ReadDegree: the tenths for OK (halves to even); false when the
// text is no number.
class TRotationEdit {
public:
  TRotationEdit(QWidget* parent, bool controlCharsPass, int maxTyped);
  QWidget* Row() const { return row_; }
  TdcCustomMaskEdit* Edit() const { return edit_; }
  TUpDown* UpDown() const { return upDown_; }
  void SetDegree(int tenths);
  bool ReadDegree(int& tenths) const;
  // The edit holds an angle the arrows allow (or no number, which keeps the
  // angle); otherwise the refusal is shown and the answer is false.
  bool CheckDegree() const;

private:
  QWidget* row_;
  TdcCustomMaskEdit* edit_;
  TUpDown* upDown_;
};

// The expression button ("..."): the designer's builder on expr; true on OK.
bool RunExpressionBuilder(TBRepDesigner* designer, std::string& expr);
// The builder the dialogs call (the settings-and-builder dialogs install
// it); empty: the button does nothing.
using TExpressionBuilderRunner = std::function<bool(TBRepDesigner* designer, std::string& expr)>;
TExpressionBuilderRunner SetExpressionBuilderRunner(TExpressionBuilderRunner runner);

// The font as the dialog's own editing controls show it.
QFont DialogFont(const TFont& font);
// The font's name and style as a QFont; the caller sets the size in its own unit.
QFont StyledQFont(const TFont& font);

// Named controls with the dialogs' texts (UTF-8 in the source).
QCheckBox* MakeCheck(const char* utf8, const char* name, QWidget* parent);
QLabel* MakeLabel(const char* utf8, const char* name, QWidget* parent);
QComboBox* MakeList(const char* name, QWidget* parent);
QLineEdit* MakeLineEdit(const char* name, QWidget* parent);
// The element's property add-on flag (false without add-ons).
bool IsAddonSet(const TBRepDesigner& designer, const TComponent* element, const char* flag);
// The designer's combo routines work on components: f gets a temporary
// adapter in front of the Qt list.
void WithComboComponent(QComboBox* combo, const std::function<void(TComponent*)>& f);
// The data-set lists of the data-field dialogs: each source's data set by
// its display label (the designer's DatasetDisplayLabels, else its name),
// current selected; the data set of the chosen source.
void FillSourceCombo(QComboBox* combo, const TBRepDesigner& designer, const std::vector<TDataSource*>& sources,
                     const TDataSet* current);
TDataSet* ChosenDataSet(const QComboBox* combo);
// The key filter of decimal edits: digits and the decimal separator pass,
// "." and "," are typed as the separator, control characters pass only
// with controlCharsPass; every other key is discarded.
void DecimalKeyFilter(TdcCustomMaskEdit* edit, char& key, bool controlCharsPass);
