/*
 * Reads label-format files, turns a chosen format into the page values of a label report and draws
 * a small picture of the resulting sheet. ReadLabelFormatFiles offers the files of a folder,
 * ReadLabelFormats loads one of them, and ApplyLabelFormat writes the values that PreviewLabel
 * then reads back as text. The two middle steps share ParseLabelFormat, which converts the file's
 * centimetres to the units the report has at that moment. The TLabelFormatList carries the lines
 * from one step to the next, so an entry is valid only with the list it came from.
 */
#include "designer/elements/label_formats.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <utility>

#include "designer/stream/runtime_messages.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/read_whole_file.h"
#include "platform/text.h"
#include "report/band_rep.h"

namespace {

// Pixels are converted at this fixed resolution, not at that of the monitor: at zoom 100 one pixel
// is 254 / 96, about 2.65 tenths of a millimetre.
constexpr double kScreenPixelsPerInch = 96;

// Label-format files write centimetres with "," whatever the locale, and
// nothing else: "1.5" is no number there.
const TFormatSettings& CommaSettings() {
  static const TFormatSettings fs = [] {
    TFormatSettings s;
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '\0';
    return s;
  }();
  return fs;
}

// The result is a divisor in ConvertWizardUnits, so it must not be 0: a missing font or a size of
// 0 counts as 10 points, and a negative size counts by its amount.
double FontPoints(const TCustomBandRep& report) {
  const int size = report.Font() ? report.Font()->Size() : 10;
  return size != 0 ? std::abs(size) : 10;
}

}  // namespace

// The plain cast requires the report's Units values and the wu constants to keep the same numbers;
// renumbering one side alone would convert every measure wrongly.
int WizardUnitOf(const TCustomBandRep& report) { return static_cast<int>(report.Units); }

double ConvertWizardUnits(const TCustomBandRep& report, int fromUnit, int toUnit, bool flag, double value) {
  // Tenths of a millimetre per unit; a character is as wide (flag) or as high
  // as the report font makes it, the same measure the report's own
  // character unit uses.
  auto tenthsPer = [&](int unit) {
    switch (unit) {
      case wuMillimetres: return 10.0;
      case wuInches: return 254.0;
      case wuPixels: return 254.0 / kScreenPixelsPerInch * report.Zoom() / 100.0;
      case wuCharacters: return (flag ? 80.0 : 145.3) / (FontPoints(report) * 2.54) * 10.0;
      default: return 1.0;
    }
  };
  // Goes through tenths of a millimetre, so a new unit needs one factor and no pairwise table: 2
  // inches to millimetres is 2 * 254 / 10 = 50.8. An unknown unit has factor 1 and so counts as
  // tenths of a millimetre itself.
  return value * tenthsPer(fromUnit) / tenthsPer(toUnit);
}

// --- format lines -----------------------------------------------------------------------

namespace {

// Takes the next field off the line: the text up to ";" (trimmed; "0" when
// empty). A field without ";" reads "0" and the line loses its first
// character, as stored files have always been read.
std::string NextField(std::string& line) {
  // The last field of a line needs its ";" as well: "A5;" yields "A5", but a closing "A5" without
  // it yields "0". On a line that is used up the erase does nothing, so further calls keep
  // returning "0".
  const std::size_t p = line.find(';');
  std::string field;
  if (p == std::string::npos) {
    line.erase(0, 1);
  } else {
    field = text::Trim(std::string_view(line).substr(0, p));
    line.erase(0, p + 1);
  }
  return field.empty() ? "0" : field;
}

struct TPaperCode {
  const char* Code;
  TBRPaperSize Size;
  bool Landscape;
  double WidthMm, LengthMm;  // custom sizes only
};
// A trailing "Q" marks the landscape form. Custom sizes stand here in portrait in both forms; the
// sides are swapped later, by the Landscape flag. "0" must stay in the table because NextField
// returns it for an empty or missing code, which thus means A4.
constexpr TPaperCode kPaperCodes[] = {
    {"0", TBRPaperSize::A4, false, 0, 0},          {"A4", TBRPaperSize::A4, false, 0, 0},
    {"A4Q", TBRPaperSize::A4, true, 0, 0},         {"L", TBRPaperSize::Letter, false, 0, 0},
    {"LQ", TBRPaperSize::Letter, true, 0, 0},      {"P", TBRPaperSize::Custom, false, 100, 148},
    {"PQ", TBRPaperSize::Custom, true, 100, 148},  {"B5", TBRPaperSize::B5, false, 0, 0},
    {"B5Q", TBRPaperSize::B5, true, 0, 0},         {"A5", TBRPaperSize::A5, false, 0, 0},
    {"A5Q", TBRPaperSize::A5, true, 0, 0},         {"M", TBRPaperSize::Custom, false, 104.8, 127},
    {"MQ", TBRPaperSize::Custom, true, 104.8, 127}, {"B4 JIS", TBRPaperSize::B4, false, 0, 0},
    {"B4 JISQ", TBRPaperSize::B4, true, 0, 0},
};

}  // namespace

// The order of the NextField calls is the file layout: name, top, left, width, height, columns,
// rows, row pitch, column pitch, paper code. A field that is no number refuses the line and leaves
// format half filled, so it may be used only after true. A line that ends early is not refused, as
// its missing fields read 0.
bool ParseLabelFormat(const TCustomBandRep& report, std::string line, LabelFormatRec& format) {
  format = LabelFormatRec{};
  const int units = WizardUnitOf(report);
  auto measure = [&](const std::string& field, double& out) {
    double cm = 0;
    if (!TryStrToFloat(field, cm, CommaSettings())) return false;
    // The file's centimetres become millimetres first: "6,35" is 63.5 mm, or 2.5 in a report that
    // measures in inches.
    out = ConvertWizardUnits(report, wuMillimetres, units, false, cm * 10);
    return true;
  };
  std::string name = NextField(line);
  std::replace(name.begin(), name.end(), '_', ' ');
  format.Name = name;
  if (!measure(NextField(line), format.TopMargin) || !measure(NextField(line), format.LeftMargin) ||
      !measure(NextField(line), format.LabelWidth) || !measure(NextField(line), format.LabelHeight))
    return false;
  if (!TryStrToInt(NextField(line), format.Columns) || !TryStrToInt(NextField(line), format.Rows)) return false;
  if (!measure(NextField(line), format.RowPitch) || !measure(NextField(line), format.ColumnPitch)) return false;
  // A pitch runs from the start of one label to the start of the next, so 0 or a missing field
  // means labels that touch. This must follow the reading of the label size.
  if (format.RowPitch == 0) format.RowPitch = format.LabelHeight;
  if (format.ColumnPitch == 0) format.ColumnPitch = format.LabelWidth;
  // Upper case lets "a4q" match "A4Q". A code that is not in the table does not refuse the line;
  // the paper fields then keep what LabelFormatRec starts with.
  const std::string code = text::AnsiUpper(NextField(line)).substr(0, 20);
  for (const TPaperCode& c : kPaperCodes) {
    if (code != c.Code) continue;
    format.PaperSize = c.Size;
    format.Landscape = c.Landscape;
    if (c.Size == TBRPaperSize::Custom) {
      format.PaperWidth = ConvertWizardUnits(report, wuMillimetres, units, false, c.WidthMm);
      format.PaperLength = ConvertWizardUnits(report, wuMillimetres, units, false, c.LengthMm);
    }
    break;
  }
  return true;
}

std::string LabelFormatFolder(const std::string& settingsFile) {
  // Both branches end in a delimiter, since the readers below join folder and file name without
  // adding one.
  if (settingsFile.empty()) return platform::IncludeTrailingPathDelimiter(platform::ProgramFolder());
  return platform::IncludeTrailingPathDelimiter(platform::ExtractFilePath(settingsFile));
}

// --- files ------------------------------------------------------------------------------

namespace {

std::string ReadLabelFormatFile(const std::string& path) {
  std::optional<std::string> bytes = platform::ReadWholeFile(path, kMaxLabelFormatFileSize);
  // The message is built in code page 1252, hence the converted path. The literal is split after
  // \xF6 because the escape would otherwise take the following "ff" as more hex digits.
  if (!bytes)
    throw EFOpenError("Datei " + text::Utf8ToCp1252(path) + " kann nicht ge\xF6" "ffnet werden. " +
                      platform::SystemErrorReason(ENOENT));
  return std::move(*bytes);
}

}  // namespace

std::vector<TLabelFormatFile> ReadLabelFormatFiles(const std::string& folder) {
  std::vector<TLabelFormatFile> files;
  for (const std::string& name : platform::FindFiles(folder, "*.BLF")) {
    try {
      const std::vector<std::string> lines = text::SplitLines(ReadLabelFormatFile(platform::ResolvePath(folder + name)));
      // The first line of a file is its title in the list; an empty file is still offered, with an
      // empty title.
      files.push_back({lines.empty() ? std::string() : lines.front(), name});
    } catch (const Exception& e) {
      // One unreadable file must not keep the others (and a new report)
      // away; it is said, as no one would guess why it is missing.
      ShowRuntimeError("Die Etikettenformat-Datei " + text::Utf8ToCp1252(folder + name) +
                       " wird nicht angeboten: " + platform::FileErrorReason(e) +
                       " Ersetzen Sie sie durch eine Etikettenformat-Datei oder entfernen Sie sie aus dem Ordner.");
    }
  }
  // Equal titles are ordered by file name, so the list does not depend on the order in which the
  // folder is searched.
  std::stable_sort(files.begin(), files.end(), [](const TLabelFormatFile& a, const TLabelFormatFile& b) {
    const int c = text::AnsiCompareText(a.Text, b.Text);
    return c != 0 ? c < 0 : text::AnsiCompareText(a.File, b.File) < 0;
  });
  // Inserted after the sort so that the custom choice stays on top. Its empty file name is what
  // ReadLabelFormats recognises it by.
  files.insert(files.begin(), TLabelFormatFile{kCustomLabelFormat, {}});
  return files;
}

std::string CutToTwoDecimals(double value) {
  // Measures come out of unit conversions: 2.4999999999 inches is 2.5.
  const double nudged = value + (value < 0 ? -1e-9 : 1e-9);
  // Cuts instead of rounding, so 63.509 reads 63.5. The nudge goes away from zero because trunc
  // goes towards it.
  return FloatToStr(std::trunc(nudged * 100) / 100);
}

TLabelFormatList ReadLabelFormats(const TCustomBandRep& report, const std::string& folder,
                                  const TLabelFormatFile& file) {
  TLabelFormatList list;
  if (file.File.empty()) return list;
  // A file that cannot be read throws from here to the caller, unlike in ReadLabelFormatFiles,
  // where it is reported and left out.
  std::vector<std::string> lines = text::SplitLines(ReadLabelFormatFile(platform::ResolvePath(folder + file.File)));
  if (!lines.empty()) lines.erase(lines.begin());
  list.Lines = std::move(lines);
  for (std::size_t i = 0; i < list.Lines.size(); ++i) {
    LabelFormatRec f;
    if (!ParseLabelFormat(report, list.Lines[i], f)) continue;
    list.Entries.push_back(
        {f.Name + " (" + CutToTwoDecimals(f.LabelWidth) + " x " + CutToTwoDecimals(f.LabelHeight) + ")",
         static_cast<int>(i)});
  }
  return list;
}

// --- applying a format ------------------------------------------------------------------

double ReadWizardNumber(const std::string& textValue) {
  const std::string t = text::Trim(textValue);
  // Half-typed input counts as 0, as does other text that is no number. The separator is that of
  // the default settings here, not the fixed comma of the format files.
  if (t.empty() || t == "." || t == "-") return 0;
  double v = 0;
  return TryStrToFloat(t, v, DefaultFormatSettings()) ? v : 0;
}

bool ApplyLabelFormat(const TCustomBandRep& report, const TLabelFormatList& list, int entry,
                      TLabelPageValues& values) {
  if (entry < 0 || entry >= static_cast<int>(list.Entries.size())) return false;
  const int line = list.Entries[static_cast<std::size_t>(entry)].Line;
  if (line < 0 || line >= static_cast<int>(list.Lines.size())) return false;
  LabelFormatRec f;
  // Parsed afresh, so the values follow the report's present units even if these changed after the
  // list was read. All refusals come before the first assignment, so false leaves values
  // untouched.
  if (!ParseLabelFormat(report, list.Lines[static_cast<std::size_t>(line)], f)) return false;
  const int units = WizardUnitOf(report);
  auto number = [](double v) { return FloatToStr(v); };
  values.PaperSize = f.PaperSize;
  // For a standard size the paper width and length keep their former text.
  if (f.PaperSize == TBRPaperSize::Custom) {
    values.PaperWidth = number(f.PaperWidth);
    values.PaperLength = number(f.PaperLength);
  }
  values.TopMargin = number(f.TopMargin);
  values.LeftMargin = number(f.LeftMargin);
  values.Landscape = f.Landscape;
  double w = 0, h = 0;
  if (f.PaperSize == TBRPaperSize::Custom) {
    w = f.PaperWidth;
    h = f.PaperLength;
  } else if (double wm = 0, lm = 0; PaperSizeDimensions(f.PaperSize, wm, lm)) {
    w = ConvertWizardUnits(report, wuMillimetres, units, false, wm);
    h = ConvertWizardUnits(report, wuMillimetres, units, false, lm);
  }
  // Only the sides used for the margins are turned; the paper width and length written above stay
  // in portrait.
  if (f.Landscape) std::swap(w, h);
  // Sums in extended precision: the margin left of 210 - 7.2 - 3 x 63.5 - 2 x
  // 2.5 reads 7,3, not 7,30000000000001.
  using Wide = long double;
  const Wide rows = f.Rows, columns = f.Columns;
  auto wide = [&](Wide v) { return number(static_cast<double>(v)); };
  // What the labels leave over becomes the margin, with one gap fewer than rows: 297 high, top 15,
  // 7 rows of 36 at pitch 38 leave 297 - 15 - 252 - 6 * 2 = 18. A format larger than its sheet
  // gives a negative margin.
  values.BottomMargin = wide(Wide(h) - f.TopMargin - rows * f.LabelHeight - (Wide(f.RowPitch) - f.LabelHeight) * (rows - 1));
  values.RightMargin =
      wide(Wide(w) - f.LeftMargin - columns * f.LabelWidth - (Wide(f.ColumnPitch) - f.LabelWidth) * (columns - 1));
  values.LabelWidth = number(f.LabelWidth);
  values.LabelHeight = number(f.LabelHeight);
  values.Columns = IntToStr(f.Columns);
  values.Rows = IntToStr(f.Rows);
  // The wizard holds the gap, not the pitch: pitch 66 with width 63.5 gives 2.5. After parsing, a
  // pitch is 0 only if the label size is 0 too.
  values.ColumnSpace = f.ColumnPitch == 0 ? "0" : wide(Wide(f.ColumnPitch) - f.LabelWidth);
  values.RowSpace = f.RowPitch == 0 ? "0" : wide(Wide(f.RowPitch) - f.LabelHeight);
  return true;
}

// --- preview ----------------------------------------------------------------------------

namespace {

// Rounds into the range a painter can take.
int Pixel(double v) {
  // Written as a negation so that NaN is caught here as well; converting NaN or a value beyond int
  // would be undefined.
  if (!(v > -1e6)) return -1000000;
  if (!(v < 1e6)) return 1000000;
  return static_cast<int>(std::nearbyint(v));
}

// A white rectangle with a black outline from (x1, y1) to (x2, y2), the
// right and bottom edge outside as the platform draws rectangles.
void OutlinedRect(QPainter& p, int x1, int y1, int x2, int y2) {
  if (x2 <= x1 || y2 <= y1) return;
  const QRect r(x1, y1, x2 - x1, y2 - y1);
  p.fillRect(r, Qt::white);
  p.setPen(Qt::black);
  // With a one-pixel pen drawRect reaches one pixel past the rectangle's size, so it is shrunk:
  // from 0 to 10 the outline covers pixels 0 to 9.
  p.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace

void PreviewLabel(const TCustomBandRep& report, const TLabelPageValues& values, QImage& image) {
  if (image.isNull()) return;
  // The three pixels held back on each axis are the width of the shadow drawn right of and below
  // the sheet.
  const int areaWidth = image.width() - 3, areaHeight = image.height() - 3;
  const int units = WizardUnitOf(report);
  const bool flag = values.Landscape;
  auto toPixels = [&](double v) { return ConvertWizardUnits(report, units, wuPixels, flag, v); };
  TBRPaperSize size = values.PaperSize == TBRPaperSize::Default ? TBRPaperSize::A4 : values.PaperSize;
  double sheetWidth = 0, sheetLength = 0;
  if (size == TBRPaperSize::Custom) {
    sheetWidth = toPixels(ReadWizardNumber(values.PaperWidth));
    sheetLength = toPixels(ReadWizardNumber(values.PaperLength));
  } else if (double wm = 0, lm = 0; PaperSizeDimensions(size, wm, lm)) {
    sheetWidth = ConvertWizardUnits(report, wuMillimetres, wuPixels, flag, wm);
    sheetLength = ConvertWizardUnits(report, wuMillimetres, wuPixels, flag, lm);
  }
  sheetWidth = std::nearbyint(sheetWidth);
  sheetLength = std::nearbyint(sheetLength);
  if (values.Landscape) std::swap(sheetWidth, sheetLength);
  // A sheet without length or width scales by the other side alone.
  double scale = 0;
  if (sheetLength > 0) scale = areaHeight / sheetLength;
  // The tighter side decides, so the whole sheet fits: 794 x 1123 pixels in an area of 200 x 300
  // gives min(0.267, 0.252), and 0.239 after the 5 percent border.
  if (sheetWidth > 0) scale = scale > 0 ? std::min(scale, areaWidth / sheetWidth) : areaWidth / sheetWidth;
  scale = std::max(scale, 0.0) * 0.95;
  // Each measure is rounded to whole pixels before anything is summed, so labels, gaps and sheet
  // edges are built from the same numbers and meet exactly.
  auto measure = [&](const std::string& textValue) { return Pixel(toPixels(ReadWizardNumber(textValue)) * scale); };
  const int top = measure(values.TopMargin), bottom = measure(values.BottomMargin);
  const int left = measure(values.LeftMargin), right = measure(values.RightMargin);
  const int width = measure(values.LabelWidth), height = measure(values.LabelHeight);
  const int columnSpace = measure(values.ColumnSpace), rowSpace = measure(values.RowSpace);
  // Counts stay floating point, as a typed number may exceed int; a fraction is dropped.
  const double columns = std::trunc(ReadWizardNumber(values.Columns));
  const double rows = std::trunc(ReadWizardNumber(values.Rows));

  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(image.rect(), QColor(192, 192, 192));
  // The sheet is drawn as large as margins, labels and gaps add up to; the paper size only sets
  // the scale. Values that do not fill the paper therefore show as a smaller sheet.
  const int sheetRight = Pixel(left + double(width) * columns + double(columnSpace) * (columns - 1) + right);
  const int sheetBottom = Pixel(top + double(height) * rows + double(rowSpace) * (rows - 1) + bottom);
  OutlinedRect(p, 0, 0, sheetRight, sheetBottom);
  p.setPen(QColor(128, 128, 128));
  for (int i = 0; i < 3; ++i) {
    p.drawLine(sheetRight + i, 3, sheetRight + i, sheetBottom + i);
    p.drawLine(3, sheetBottom + i, sheetRight + i, sheetBottom + i);
  }
  // Only the labels that meet the picture: a sheet of a million rows must
  // not take a million steps.
  const double columnStep = double(width) + columnSpace, rowStep = double(height) + rowSpace;
  // The indices k < count whose span [first + step k, first + step k + size]
  // meets [0, limit].
  auto visibleRange = [](double first, double step, double size, double count, int limit) {
    double from = 0, to = std::min(count, 1.0);  // step 0: all labels on one spot
    if (step != 0) {
      // With first 5, step 30, size 28 and limit 100, lo is -1.1 and hi 3.17, giving indices 0 to
      // 3: label 3 starts at 95, label 4 would start at 125. A gap more negative than the label is
      // wide makes the step negative, and the bounds change places.
      double lo = (-first - std::max(size, 0.0)) / step, hi = (limit - first) / step;
      if (step < 0) std::swap(lo, hi);
      from = std::max(0.0, std::ceil(lo));
      to = std::min(count, std::floor(hi) + 1);
    }
    // A count of 0 or less, or labels wholly outside the picture, would put the end before the
    // start; this makes the range empty.
    return std::pair<double, double>(from, std::max(from, to));
  };
  const auto [c0, c1] = visibleRange(left, columnStep, width, columns, image.width());
  const auto [r0, r1] = visibleRange(top, rowStep, height, rows, image.height());
  for (double c = c0; c < c1; ++c)
    for (double r = r0; r < r1; ++r) {
      const int x = Pixel(left + columnStep * c), y = Pixel(top + rowStep * r);
      // The far edges are measured from the rounded corner, so all labels come out equally large.
      OutlinedRect(p, x, y, Pixel(double(x) + width), Pixel(double(y) + height));
    }
}
