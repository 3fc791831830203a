/*
 * Translates the platform's job settings to and from QPrinter and writes them out as JSON. Writing
 * to a printer goes field by field under the mask, so a field whose bit is clear leaves the
 * printer's setting alone; reading back fills the settings and lists them in the mask, so the
 * result can be applied to another printer. Paper and bins pass through two constant tables
 * indexed by platform code, with Qt's own page sizes tried before the paper table. The functions
 * share no other state, so they may be called in any order.
 */
#include "platform/printing/dev_mode.h"

#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <array>

#include "platform/text.h"

namespace printing {
namespace {

// Width is not always the shorter side: code 4 is 431.8 by 279.4, so callers must not sort or swap
// the two.
struct PaperDims {
  double width, length;
};

// Paper codes 1..68 of the platform, portrait, in millimetres.
constexpr std::array<PaperDims, 68> kPapers = {{
    {215.9, 279.4}, {215.9, 279.4}, {279.4, 431.8}, {431.8, 279.4}, {215.9, 355.6},  // 1-5
    {139.7, 215.9}, {190.5, 254},   {297, 420},     {210, 297},     {210, 297},      // 6-10
    {148, 210},     {250, 354},     {182, 257},     {215.9, 330.2}, {215, 275},      // 11-15
    {254, 355.6},   {279.4, 431.8}, {215.9, 279.4}, {98.43, 225.4}, {104.8, 241.3},  // 16-20
    {114.3, 263.5}, {120.7, 279.4}, {127, 292.1},   {431.8, 558.8}, {558.8, 863.6},  // 21-25
    {863.6, 1117.6}, {110, 220},    {162, 229},     {324, 458},     {229, 324},      // 26-30
    {114, 162},     {114, 229},     {250, 353},     {176, 250},     {176, 125},      // 31-35
    {110, 230},     {98.43, 190.5}, {92.01, 165.1}, {377.8, 279.4}, {215.9, 304.8},  // 36-40
    {215.9, 330.2}, {250, 353},     {100, 148},     {228.6, 279.4}, {254, 279.4},    // 41-45
    {381, 279.4},   {220, 220},     {100, 100},     {100, 100},     {241.3, 304.8},  // 46-50
    {241.3, 381},   {296.9, 457.2}, {236, 322},     {279.4, 215.9}, {297, 210},      // 51-55
    {304.8, 241.3}, {227, 356},     {305, 487},     {215.9, 322.3}, {210, 330},      // 56-60
    {210, 148},     {257, 182},     {322, 445},     {174, 235},     {201, 276},      // 61-65
    {420, 594},     {420, 297},     {445, 322},                                      // 66-68
}};

// QPrinter::PaperSource by bin code 1..15 (-1: none).
constexpr std::array<int, 16> kSourceByBin = {
    -1,
    QPrinter::Upper,        // 1
    QPrinter::Lower,        // 2
    QPrinter::Middle,       // 3
    QPrinter::Manual,       // 4
    QPrinter::Envelope,     // 5
    QPrinter::EnvelopeManual,  // 6
    QPrinter::Auto,         // 7
    QPrinter::Tractor,      // 8
    QPrinter::SmallFormat,  // 9
    QPrinter::LargeFormat,  // 10
    QPrinter::LargeCapacity,  // 11
    -1, -1,
    QPrinter::Cassette,     // 14
    QPrinter::FormSource,   // 15
};

}  // namespace

// Codes start at 1 and the table at 0, so code 9 reads entry 8, 210 by 297. On false both outputs
// keep what the caller put in them.
bool PaperCodeDimensions(int code, double& widthMm, double& lengthMm) {
  if (code < 1 || code > static_cast<int>(kPapers.size())) return false;
  widthMm = kPapers[code - 1].width;
  lengthMm = kPapers[code - 1].length;
  return true;
}

QPageSize PageSizeOf(const DevMode& mode) {
  // Without its mask bit the paper code counts as 0, which skips both lookups and goes straight to
  // the mode's own width and length.
  const int code = mode.Has(DM_PAPERSIZE) ? mode.PaperSize : 0;
  if (code > 0 && code != DMPAPER_USER) {
    const QPageSize::PageSizeId id = QPageSize::id(code);
    // Qt maps unknown codes to Custom; those take the platform's table.
    if (id != QPageSize::Custom) return QPageSize(id);
    // When the table has no such code either, control falls through to the measurements below
    // instead of failing.
    double w = 0, l = 0;
    if (PaperCodeDimensions(code, w, l))
      return QPageSize(QSizeF(w, l), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
  }
  // Tenths of a millimetre: 2159 becomes 215.9. If either side is zero or negative both are
  // replaced by A4, so a half-filled pair never gives a mixed size.
  double w = mode.PaperWidth / 10.0, l = mode.PaperLength / 10.0;
  if (w <= 0 || l <= 0) {
    w = 210;
    l = 297;
  }
  // The exact match keeps a size close to a standard one from being rounded to it.
  return QPageSize(QSizeF(w, l), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}

// Invalid and custom sizes are sorted out first; a standard size without a platform code yields 0
// and also ends as DMPAPER_USER.
int PaperCodeOf(const QPageSize& size) {
  if (!size.isValid() || size.id() == QPageSize::Custom) return DMPAPER_USER;
  const int code = size.windowsId();
  return code > 0 ? code : DMPAPER_USER;
}

std::optional<int> PaperSourceOfBin(int binCode) {
  // Empty slots hold -1 because 0 is a real source in Qt (Upper). Bins 0, 12 and 13 therefore give
  // no value, as does anything outside 0..15.
  if (binCode < 0 || binCode >= static_cast<int>(kSourceByBin.size()) || kSourceByBin[binCode] < 0)
    return std::nullopt;
  return kSourceByBin[binCode];
}

// Searches the table backwards, so Qt's Cassette (11) comes back as bin 14. A source the table
// lacks is reported as automatic.
int BinOfPaperSource(int paperSource) {
  for (int bin = 1; bin < static_cast<int>(kSourceByBin.size()); ++bin)
    if (kSourceByBin[bin] == paperSource) return bin;
  return DMBIN_AUTO;
}

void ApplyDevMode(QPrinter& printer, const DevMode& mode) {
  // Any one of the three paper bits is enough; PageSizeOf then decides whether the code or the
  // measurements count.
  if (mode.Has(DM_PAPERSIZE) || mode.Has(DM_PAPERWIDTH) || mode.Has(DM_PAPERLENGTH))
    printer.setPageSize(PageSizeOf(mode));
  if (mode.Has(DM_ORIENTATION))
    printer.setPageOrientation(mode.Orientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                      : QPageLayout::Portrait);
  // Zero or negative copies become one.
  if (mode.Has(DM_COPIES)) printer.setCopyCount(mode.Copies > 0 ? mode.Copies : 1);
  // A bin without a Qt source leaves the printer's present source in place.
  if (mode.Has(DM_DEFAULTSOURCE))
    if (auto source = PaperSourceOfBin(mode.DefaultSource))
      printer.setPaperSource(static_cast<QPrinter::PaperSource>(*source));
  // Vertical means bound along the long side, horizontal along the short one; any other value
  // turns duplex off.
  if (mode.Has(DM_DUPLEX))
    printer.setDuplex(mode.Duplex == DMDUP_VERTICAL     ? QPrinter::DuplexLongSide
                      : mode.Duplex == DMDUP_HORIZONTAL ? QPrinter::DuplexShortSide
                                                        : QPrinter::DuplexNone);
  if (mode.Has(DM_COLOR))
    printer.setColorMode(mode.Color == DMCOLOR_MONOCHROME ? QPrinter::GrayScale : QPrinter::Color);
  if (mode.Has(DM_COLLATE)) printer.setCollateCopies(mode.Collate == DMCOLLATE_TRUE);
}

DevMode DevModeOf(const QPrinter& printer) {
  DevMode mode;
  mode.DeviceName = text::QStringToCp1252(printer.printerName());
  mode.Fields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX | DM_YRESOLUTION | DM_COLLATE;
  const QPageLayout layout = printer.pageLayout();
  mode.Orientation = layout.orientation() == QPageLayout::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  mode.PaperSize = static_cast<std::int16_t>(PaperCodeOf(layout.pageSize()));
  // Orientation is kept apart from the size, so these are the sides of the unturned page. They are
  // stored even beside a known code, since for DMPAPER_USER they are all that PageSizeOf has to go
  // by.
  const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
  // Rounded, not cut: 215.9 mm gives 2159. Sixteen bits reach 3276.7 mm.
  mode.PaperWidth = static_cast<std::int16_t>(qRound(mm.width() * 10));
  mode.PaperLength = static_cast<std::int16_t>(qRound(mm.height() * 10));
  mode.Copies = static_cast<std::int16_t>(printer.copyCount());
  mode.DefaultSource = static_cast<std::int16_t>(BinOfPaperSource(printer.paperSource()));
  // QPrinter has a single resolution, so it fills both quality and vertical resolution.
  mode.PrintQuality = static_cast<std::int16_t>(printer.resolution());
  mode.YResolution = static_cast<std::int16_t>(printer.resolution());
  mode.Color = printer.colorMode() == QPrinter::GrayScale ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
  switch (printer.duplex()) {
    case QPrinter::DuplexLongSide: mode.Duplex = DMDUP_VERTICAL; break;
    case QPrinter::DuplexShortSide: mode.Duplex = DMDUP_HORIZONTAL; break;
    // Automatic duplex has no platform code and reads as simplex.
    default: mode.Duplex = DMDUP_SIMPLEX; break;
  }
  mode.Collate = printer.collateCopies() ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  return mode;
}

QJsonObject DevModeToJson(const DevMode& mode) {
  QJsonObject o;
  o["deviceName"] = text::Cp1252ToQString(mode.DeviceName);
  // JSON values have no unsigned 32-bit form; the wider signed type keeps the mask from turning
  // negative.
  o["fields"] = static_cast<qint64>(mode.Fields);
  o["orientation"] = mode.Orientation;
  o["paperSize"] = mode.PaperSize;
  o["paperLength"] = mode.PaperLength;
  o["paperWidth"] = mode.PaperWidth;
  o["copies"] = mode.Copies;
  o["defaultSource"] = mode.DefaultSource;
  o["printQuality"] = mode.PrintQuality;
  o["color"] = mode.Color;
  o["duplex"] = mode.Duplex;
  o["yResolution"] = mode.YResolution;
  o["collate"] = mode.Collate;
  return o;
}

}  // namespace printing
