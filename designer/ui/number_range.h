#pragma once
// What a number edit of the wizard and of the property dialogs may hold (the
// range of its up-down), and the refusal that keeps the dialog open on OK or
// "Weiter >>" when the typed value lies outside it. The refusal names the
// field and the allowed range in the words the data fields use for the same
// fault.

#include <limits>
#include <string>

class QLineEdit;
class QString;
class QWidget;
class TBRPage;
class TdcCustomMaskEdit;
class TUpDown;
enum class TBRUnit;

struct TNumberRange {
  double Min = 0;
  double Max = std::numeric_limits<double>::infinity();
  // Only whole numbers.
  bool Whole = true;
  // A text that is no number at all (empty, letters) passes: the edit is
  // then read leniently or keeps the old value, as its dialog says.
  bool TextPasses = true;
  // The unit of the bounds, said after them (cp1252); none for counts.
  std::string Unit;
};

// Whole numbers from the up-down's Min to its Max; no number passes.
TNumberRange UpDownRange(const TUpDown& upDown);

// The unit shown beside the measure edits; blank for the engine's own.
const char* UnitCaption(TBRUnit units);
// The unit a page's measures are shown in, as a refusal says it (cp1252).
std::string MeasureUnit(const TBRPage& page);
// A measure as the dialogs show it: to two decimals (cp1252).
std::string TwoDecimals(double value);
// A length of page in the units it shows: a finite number from 0 up to
// most, taken to the two decimals the dialogs show, with the page's unit.
TNumberRange LengthRange(const TBRPage& page, double most);
// The largest length a page holds at all (no paper is larger), in the
// units page shows.
double LargestLength(const TBRPage& page, bool horizontal);

// Empty when text (cp1252) is acceptable for range; otherwise the refusal
// (cp1252) that names the field caption.
std::string NumberRangeRefusal(const std::string& caption, const std::string& text, const TNumberRange& range);

// The field name in a label's caption: without "&" marks and a trailing ":".
std::string FieldCaption(const QString& labelText);

// True when edit's text is acceptable; otherwise the refusal is shown, the
// tab page holding edit comes to the front, edit gets the focus with its
// text selected, and the answer is false.
bool CheckNumberEdit(TdcCustomMaskEdit* edit, const std::string& caption, const TNumberRange& range);
bool CheckNumberEdit(QLineEdit* edit, const std::string& caption, const TNumberRange& range);
// True when refusal is empty; otherwise it is shown and edit is brought
// forward, focused and selected as above.
bool AcceptOrRefuse(TdcCustomMaskEdit* edit, const std::string& refusal);
bool AcceptOrRefuse(QLineEdit* edit, const std::string& refusal);
