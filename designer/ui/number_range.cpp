/*
 * Checks typed numbers against a range and words the refusal in German. CheckNumberEdit hands the
 * edit's text to NumberRangeRefusal and the answer to AcceptOrRefuse, for which an empty string
 * means accepted. Any other answer is shown to the user before the edit is brought forward. The
 * texts are built in cp1252, which is why umlauts stand as byte escapes.
 */
#include "designer/ui/number_range.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <cmath>
#include <cstdint>

#include "controls/mask_edit.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/up_down.h"
#include "platform/data/db.h"
#include "platform/format.h"
#include "platform/text.h"
#include "report/br_page.h"
#include "report/br_unit_values.h"

namespace {

std::string Bound(double value, bool whole) {
  // The cast needs a finite value, so callers test Max for infinity before they pass it here.
  return whole ? IntToStr(static_cast<std::int64_t>(value)) : FloatToStr(value);
}

// The upper bound with the range's unit after it.
std::string Upper(const TNumberRange& range, double value) {
  return Bound(value, range.Whole) + (range.Unit.empty() ? std::string() : " " + range.Unit);
}

// The second sentence of the data fields' range error.
std::string RangeSentence(const TNumberRange& range) {
  // The unit is said once, after the last number: "ab 1 mm", or "0 bis 210 mm".
  if (std::isinf(range.Max)) return "Erlaubt sind Werte ab " + Upper(range, range.Min);
  return "Der erlaubte Bereich ist " + Bound(range.Min, range.Whole) + " bis " + Upper(range, range.Max);
}

// Brings the tab page that holds w to the front, in every tab widget around it.
void ShowPageOf(QWidget* w) {
  // QTabWidget keeps its pages in an inner QStackedWidget, so a page is recognised by its parent
  // and grandparent. The walk goes on after a match, so that nested tab widgets are all turned to
  // the right page.
  for (QWidget* child = w; child && child->parentWidget(); child = child->parentWidget()) {
    auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs && tabs->indexOf(child) >= 0) tabs->setCurrentWidget(child);
  }
}

}  // namespace

TNumberRange UpDownRange(const TUpDown& upDown) {
  // The members not given keep their defaults: whole numbers only, text passes, no unit.
  return {static_cast<double>(upDown.Min()), static_cast<double>(upDown.Max())};
}

const char* UnitCaption(TBRUnit units) {
  switch (units) {
    case TBRUnit::MM: return "mm";
    case TBRUnit::Inches: return "Inches";
    case TBRUnit::Pixels: return "Pixels";
    case TBRUnit::Characters: return "Chars";
    case TBRUnit::Native: break;
  }
  return "";
}

std::string MeasureUnit(const TBRPage& page) {
  // The engine's own unit, which the unit labels leave blank.
  const std::string caption = UnitCaption(page.Units);
  return caption.empty() ? "Zehntelmillimeter" : caption;
}

// In the default rounding mode nearbyint takes halves to the even neighbour: 0.125 becomes 12.5,
// then 12, and is shown as 0.12.
std::string TwoDecimals(double value) { return FloatToStr(std::nearbyint(value * 100) / 100); }

TNumberRange LengthRange(const TBRPage& page, double most) {
  // Rounded down, so that the bound named in a refusal never exceeds the real limit: 209.987 gives
  // 209.98, where rounding to nearest would give 209.99.
  return {0, std::floor(most * 100) / 100, false, true, MeasureUnit(page)};
}

double LargestLength(const TBRPage& page, bool horizontal) { return page.Shown(kBRMaxMeasure, horizontal); }

std::string NumberRangeRefusal(const std::string& caption, const std::string& text, const TNumberRange& range) {
  const std::string typed = text::Trim(text);
  double value = 0;
  bool number = TryStrToFloat(typed, value);
  // A whole number may also come in the platform's hex notation.
  if (std::int64_t whole = 0; !number && range.Whole && TryStrToInt64(typed, whole)) {
    number = true;
    value = static_cast<double>(whole);
  }
  if (!number) {
    if (range.TextPasses) return {};
    // Blank input gets the message for a required field; other text is quoted in the message for a
    // bad integer or float, as Whole decides.
    const std::string first = typed.empty()
                                  ? FormatMessage(data::msg::FieldRequired, {caption})
                                  : FormatMessage(range.Whole ? data::msg::InvalidIntegerValue
                                                              : data::msg::InvalidFloatValue,
                                                  {typed, caption});
    return first + ". " + RangeSentence(range);
  }
  // Tested before the range, so 2.5 in a range of 1 to 10 is refused as no integer. Values that
  // are not finite skip this and fail the next test.
  if (range.Whole && std::isfinite(value) && value != std::trunc(value))
    return FormatMessage(data::msg::InvalidIntegerValue, {typed, caption}) + ". " + RangeSentence(range);
  // Without isfinite, an infinite value would pass wherever Max is infinite.
  if (std::isfinite(value) && value >= range.Min && value <= range.Max) return {};
  // Without an upper end the first sentence of the range error stands alone.
  if (std::isinf(range.Max))
    return FormatMessage("%s ist kein g\xFCltiger Wert f\xFCr Feld '%s'", {typed, caption}) + ". " +
           RangeSentence(range);
  return FormatMessage(data::msg::FieldRangeError,
                       {typed, caption, Bound(range.Min, range.Whole), Upper(range, range.Max)});
}

std::string FieldCaption(const QString& labelText) {
  QString shown;
  // "&Breite:" gives "Breite:" here and "A && B" gives "A & B". A lone "&" at the very end has no
  // letter to mark and is kept.
  for (qsizetype i = 0; i < labelText.size(); ++i) {
    // "&" marks the shortcut letter; "&&" stands for one "&".
    if (labelText[i] == QLatin1Char('&') && i + 1 < labelText.size()) ++i;
    shown += labelText[i];
  }
  // Trimmed before the colon is looked for and again after it is cut: "Breite : " ends as
  // "Breite". Only one colon is removed.
  shown = shown.trimmed();
  if (shown.endsWith(QLatin1Char(':'))) shown.chop(1);
  return text::QStringToCp1252(shown.trimmed());
}

bool CheckNumberEdit(TdcCustomMaskEdit* edit, const std::string& caption, const TNumberRange& range) {
  return AcceptOrRefuse(edit, NumberRangeRefusal(caption, edit->Text(), range));
}

bool CheckNumberEdit(QLineEdit* edit, const std::string& caption, const TNumberRange& range) {
  return AcceptOrRefuse(edit, NumberRangeRefusal(caption, text::QStringToCp1252(edit->text()), range));
}

bool AcceptOrRefuse(TdcCustomMaskEdit* edit, const std::string& refusal) {
  if (refusal.empty()) return true;
  ShowRuntimeError(refusal);
  // The page is turned before the focus is set, since an edit on a hidden page cannot take the
  // keyboard yet.
  ShowPageOf(edit);
  edit->setFocus(Qt::OtherFocusReason);
  edit->SelectAll();
  return false;
}

// Same steps as for the mask edit; only the name of the select call differs, so a change to one
// belongs in both.
bool AcceptOrRefuse(QLineEdit* edit, const std::string& refusal) {
  if (refusal.empty()) return true;
  ShowRuntimeError(refusal);
  ShowPageOf(edit);
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
  return false;
}
