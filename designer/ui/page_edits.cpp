#include "designer/ui/page_edits.h"

#include <QComboBox>
#include <cmath>
#include <utility>

#include "designer/ui/number_range.h"
#include "platform/text.h"
#include "report/br_page.h"
#include "report/br_page_rule.h"
#include "report/printer_settings.h"

namespace {

bool Check(const TPageEdit& e, const TNumberRange& range) {
  return std::visit([&](auto* edit) { return CheckNumberEdit(edit, e.Caption, range); }, e.Edit);
}

bool Accept(const TPageEdit& e, const std::string& refusal) {
  return std::visit([&](auto* edit) { return AcceptOrRefuse(edit, refusal); }, e.Edit);
}

// A side of a paper of its own, in the units page shows: what prints on
// that paper and previews, inside the two decimals shown; a text that is
// no number is refused.
TNumberRange PaperSideRange(const TBRPage& page, bool horizontal) {
  TNumberRange range = LengthRange(page, page.Shown(TBRPageRule::kMaxPaperSide, horizontal));
  // Up to the next hundredth, so that the smallest side shown still prints.
  range.Min = std::ceil(page.Shown(TBRPageRule::kMinPaperSide, horizontal) * 100 - 1e-9) / 100;
  // No number is no paper.
  range.TextPasses = false;
  return range;
}

// Two opposite margins on a paper side of side (0.1 mm; horizontal for
// left and right): empty when together they leave a printable area;
// otherwise the refusal (cp1252) that names both fields and the limit with
// its unit.
std::string MarginPairRefusal(const TBRPage& page, bool horizontal, double side, const TPageEdit& first,
                              const TPageEdit& second) {
  if (TBRPageRule::MarginPairFits(page.Native(first.Value, horizontal), page.Native(second.Value, horizontal), side))
    return {};
  const std::string unit = " " + MeasureUnit(page);
  const std::string shownSide = TwoDecimals(page.Shown(side, horizontal)) + unit;
  return "Die R\xE4nder '" + first.Caption + "' (" + TwoDecimals(first.Value) + unit + ") und '" + second.Caption +
         "' (" + TwoDecimals(second.Value) + unit + ") lassen zusammen keinen Druckbereich: Auf dem Papier von " +
         shownSide + (horizontal ? " Breite" : " L\xE4nge") + " m\xFCssen sie zusammen kleiner als " + shownSide +
         " sein. Verkleinern Sie einen der beiden R\xE4nder.";
}

// The sides of a named paper in 0.1 mm, turned for landscape; none for the
// default and the custom paper, whose sides the dialog has itself.
std::optional<TPaperSides> NamedPaperSides(TBRPaperSize paper, bool landscape) {
  double w = 0, l = 0;
  if (paper == TBRPaperSize::Default || paper == TBRPaperSize::Custom || !PaperSizeDimensions(paper, w, l))
    return std::nullopt;
  if (landscape) std::swap(w, l);
  // The table is in millimetres.
  return TPaperSides{w * 10, l * 10};
}

}  // namespace

std::optional<TBRPaperSize> ChosenPaper(const QComboBox& list) {
  const std::string name = text::QStringToCp1252(list.currentText());
  for (int i = 0; i < kPaperSizeCount; ++i)
    if (PaperSizeName(static_cast<TBRPaperSize>(i)) == name) return static_cast<TBRPaperSize>(i);
  return std::nullopt;
}

std::optional<TPaperSides> CheckPageEdits(const TBRPage& page, const TPageEdits& edits) {
  // A named paper from the table in the chosen orientation; a paper of its
  // own as its edits say; the default keeps the page's.
  TPaperSides sides{page.Width(), page.Length()};
  if (edits.Paper == TBRPaperSize::Custom) {
    if (!(Check(edits.Width, PaperSideRange(page, true)) && Check(edits.Length, PaperSideRange(page, false))))
      return std::nullopt;
    sides = {page.Native(edits.Width.Value, true), page.Native(edits.Length.Value, false)};
  } else if (const std::optional<TPaperSides> named = NamedPaperSides(edits.Paper, edits.Landscape)) {
    sides = *named;
  }
  const TNumberRange across = LengthRange(page, page.Shown(sides.Width, true));
  const TNumberRange down = LengthRange(page, page.Shown(sides.Length, false));
  if (!(Check(edits.Top, down) && Check(edits.Bottom, down) && Check(edits.Left, across) &&
        Check(edits.Right, across) &&
        Accept(edits.Top, MarginPairRefusal(page, false, sides.Length, edits.Top, edits.Bottom)) &&
        Accept(edits.Left, MarginPairRefusal(page, true, sides.Width, edits.Left, edits.Right))))
    return std::nullopt;
  return sides;
}
