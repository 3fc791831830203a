#include "designer/ui/number_range.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <cmath>
#include <cstdint>
#include <utility>

#include "controls/mask_edit.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/up_down.h"
#include "platform/data/db.h"
#include "platform/format.h"
#include "platform/text.h"
#include "report/br_page.h"
#include "report/br_unit_values.h"
#include "report/printer_settings.h"

namespace {

std::string Bound(double value, bool whole) {
  return whole ? IntToStr(static_cast<std::int64_t>(value)) : FloatToStr(value);
}

// The second sentence of the data fields' range error.
std::string RangeSentence(const TNumberRange& range) {
  if (std::isinf(range.Max)) return "Erlaubt sind Werte ab " + Bound(range.Min, range.Whole);
  return "Der erlaubte Bereich ist " + Bound(range.Min, range.Whole) + " bis " + Bound(range.Max, range.Whole);
}

// Brings the tab page that holds w to the front, in every tab widget around it.
void ShowPageOf(QWidget* w) {
  for (QWidget* child = w; child && child->parentWidget(); child = child->parentWidget()) {
    auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs && tabs->indexOf(child) >= 0) tabs->setCurrentWidget(child);
  }
}

}  // namespace

TNumberRange UpDownRange(const TUpDown& upDown) {
  return {static_cast<double>(upDown.Min()), static_cast<double>(upDown.Max())};
}

TNumberRange LengthRange(double most) { return {0, std::floor(most * 100) / 100, false}; }

double LargestLength(const TBRPage& page, bool horizontal) { return page.Shown(kBRMaxMeasure, horizontal); }

bool NamedPaperSides(const TBRPage& page, TBRPaperSize paper, bool landscape, double& width, double& length) {
  double w = 0, l = 0;
  if (paper == TBRPaperSize::Default || paper == TBRPaperSize::Custom || !PaperSizeDimensions(paper, w, l)) return false;
  if (landscape) std::swap(w, l);
  // The table is in millimetres, the page in tenths.
  width = page.Shown(w * 10, true);
  length = page.Shown(l * 10, false);
  return true;
}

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
    const std::string first = typed.empty()
                                  ? FormatMessage(data::msg::FieldRequired, {caption})
                                  : FormatMessage(range.Whole ? data::msg::InvalidIntegerValue
                                                              : data::msg::InvalidFloatValue,
                                                  {typed, caption});
    return first + ". " + RangeSentence(range);
  }
  if (range.Whole && std::isfinite(value) && value != std::trunc(value))
    return FormatMessage(data::msg::InvalidIntegerValue, {typed, caption}) + ". " + RangeSentence(range);
  if (std::isfinite(value) && value >= range.Min && value <= range.Max) return {};
  // Without an upper end the first sentence of the range error stands alone.
  if (std::isinf(range.Max))
    return FormatMessage("%s ist kein g\xFCltiger Wert f\xFCr Feld '%s'", {typed, caption}) + ". " +
           RangeSentence(range);
  return FormatMessage(data::msg::FieldRangeError,
                       {typed, caption, Bound(range.Min, range.Whole), Bound(range.Max, range.Whole)});
}

std::string FieldCaption(const QString& labelText) {
  QString shown;
  for (qsizetype i = 0; i < labelText.size(); ++i) {
    // "&" marks the shortcut letter; "&&" stands for one "&".
    if (labelText[i] == QLatin1Char('&') && i + 1 < labelText.size()) ++i;
    shown += labelText[i];
  }
  shown = shown.trimmed();
  if (shown.endsWith(QLatin1Char(':'))) shown.chop(1);
  return text::QStringToCp1252(shown.trimmed());
}

bool CheckNumberEdit(TdcCustomMaskEdit* edit, const std::string& caption, const TNumberRange& range) {
  const std::string refusal = NumberRangeRefusal(caption, edit->Text(), range);
  if (refusal.empty()) return true;
  ShowRuntimeError(refusal);
  ShowPageOf(edit);
  edit->setFocus(Qt::OtherFocusReason);
  edit->SelectAll();
  return false;
}

bool CheckNumberEdit(QLineEdit* edit, const std::string& caption, const TNumberRange& range) {
  const std::string refusal = NumberRangeRefusal(caption, text::QStringToCp1252(edit->text()), range);
  if (refusal.empty()) return true;
  ShowRuntimeError(refusal);
  ShowPageOf(edit);
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
  return false;
}
