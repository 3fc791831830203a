#include "report/br_page_rule.h"

#include <cmath>

#include "platform/format.h"
#include "platform/printing/page_image.h"
#include "report/band_rep.h"
#include "report/br_bands.h"
#include "report/br_error.h"

// The longest paper must also fit a page image, or its preview fails.
static_assert(TBRPageRule::kMaxPaperSide / 254.0 * printing::TPageImage::kDpi <= printing::TPageImage::kMaxPixels);

bool TBRPageRule::PaperSideFits(double side) { return side >= kMinPaperSide && side <= kMaxPaperSide; }

bool TBRPageRule::MarginFits(double margin, double side) { return margin >= 0 && margin <= side; }

bool TBRPageRule::MarginPairFits(double first, double second, double side) {
  return MarginFits(first, side) && MarginFits(second, side) && first + second < side;
}

bool TBRPageRule::BandHeightFits(double height, double length) { return height >= 0 && height <= length; }

std::string BRMillimetres(double tenths) { return FloatToStr(std::nearbyint(tenths) / 10) + " mm"; }

namespace {

// "<name>.<property> = <mm>"
std::string Entry(const std::string& name, const std::string& property, double tenths) {
  return name + "." + property + " = " + BRMillimetres(tenths);
}

std::string PaperLimits() { return BRMillimetres(TBRPageRule::kMinPaperSide) + " bis " + BRMillimetres(TBRPageRule::kMaxPaperSide); }

// The margins of one side: each negative one, else the pair when it leaves
// no printable area.
void MarginFaults(const std::string& name, const char* first, double a, const char* second, double b, double side,
                  const char* sideName, std::vector<std::string>& faults) {
  if (a < 0) faults.push_back(Entry(name, first, a) + " (negativ)");
  if (b < 0) faults.push_back(Entry(name, second, b) + " (negativ)");
  if (a >= 0 && b >= 0 && !TBRPageRule::MarginPairFits(a, b, side))
    faults.push_back(Entry(name, first, a) + " und " + Entry(name, second, b) +
                     " (zusammen nicht kleiner als die " + sideName + " " + BRMillimetres(side) +
                     ": kein Druckbereich)");
}

}  // namespace

std::vector<std::string> TBRPageRule::Faults(const TCustomBandRep& report) {
  std::vector<std::string> faults;
  const TBRPage& page = report.Page;
  const std::string name = report.Name();
  if (page.PaperSize() == TBRPaperSize::Custom) {
    if (!PaperSideFits(page.Width()))
      faults.push_back(Entry(name, "Page.Width", page.Width()) + " (ein Papier ist " + PaperLimits() + " breit)");
    if (!PaperSideFits(page.Length()))
      faults.push_back(Entry(name, "Page.Length", page.Length()) + " (ein Papier ist " + PaperLimits() + " lang)");
  }
  MarginFaults(name, "Page.TopMargin", page.TopMargin, "Page.BottomMargin", page.BottomMargin, page.Length(),
               "Papierl\xE4nge", faults);
  MarginFaults(name, "Page.LeftMargin", page.LeftMargin, "Page.RightMargin", page.RightMargin, page.Width(),
               "Papierbreite", faults);
  for (const TBRCustomBand* band : report.Bands()) {
    const double height = band->BandSize().Height;
    if (BandHeightFits(height, page.Length())) continue;
    faults.push_back(Entry(band->Name(), "Size.Height", height) +
                     (height < 0 ? std::string(" (negativ)")
                                 : " (h\xF6her als das Papier lang ist, " + BRMillimetres(page.Length()) + ")"));
  }
  return faults;
}

void TBRPageRule::RequirePrintablePaper(const TCustomBandRep& report) {
  const TBRPage& page = report.Page;
  if (page.PaperSize() != TBRPaperSize::Custom || (PaperSideFits(page.Width()) && PaperSideFits(page.Length())))
    return;
  const std::string name = !report.ReportTitle.empty() ? report.ReportTitle : report.Name();
  throw EBRError("Report " + name + ": Das Papier " + BRMillimetres(page.Width()) + " x " +
                 BRMillimetres(page.Length()) + " kann kein Drucker nehmen; jede Seite eines Papiers muss " +
                 PaperLimits() + " lang sein. W\xE4hlen Sie in den Reporteinstellungen ein Papier in diesen Grenzen.");
}
