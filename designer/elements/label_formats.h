#pragma once
// Label sheets for the report wizard: the label-format files (".BLF", one
// maker's sheets each), their parsing, applying a format to the wizard's
// page values, the wizard's unit conversion and the preview picture of a
// sheet. No widgets: the wizard binds its pages to these values.

#include <cstdint>
#include <string>
#include <vector>

#include "report/printer_settings.h"

class QImage;
class TCustomBandRep;

// One parsed label format; measures in the report's units.
struct LabelFormatRec {
  std::string Name;
  double TopMargin = 0, LeftMargin = 0, LabelWidth = 0, LabelHeight = 0;
  std::int32_t Columns = 0, Rows = 0;
  // Top of one label to the top of the next below; left edge to the next on the right.
  double RowPitch = 0, ColumnPitch = 0;
  TBRPaperSize PaperSize = TBRPaperSize::Default;
  bool Landscape = false;
  // With the custom size only.
  double PaperWidth = 0, PaperLength = 0;
};

// Report units as the wizard numbers them.
enum TWizardUnit : int { wuMillimetres = 0, wuInches = 1, wuPixels = 2, wuCharacters = 3, wuNative = 4 };
int WizardUnitOf(const TCustomBandRep& report);

// Converts a length between report units by way of 0.1 mm. Characters use
// the report font's size; flag picks the character width over its height.
double ConvertWizardUnits(const TCustomBandRep& report, int fromUnit, int toUnit, bool flag, double value);

// Parses one format line ("name;top;left;width;height;columns;rows;row
// pitch;column pitch;paper;", centimetres with ","); false when a field does
// not convert (format is then partly filled).
bool ParseLabelFormat(const TCustomBandRep& report, std::string line, LabelFormatRec& format);

// The label-format folder: the folder of the designer settings file, else
// the program's folder. Ends with "/".
std::string LabelFormatFolder(const std::string& settingsFile);

// One entry of the wizard's combo box: the file's title and its name.
struct TLabelFormatFile {
  std::string Text;
  std::string File;  // empty for the first entry, "Benutzerdefiniert"
};
inline constexpr const char* kCustomLabelFormat = "Benutzerdefiniert";
// A label-format file describes the sheets of one maker; anything larger
// is not one.
inline constexpr std::int64_t kMaxLabelFormatFileSize = std::int64_t{4} << 20;
// "Benutzerdefiniert", then one entry per readable "*.BLF" file of the folder
// (any case), sorted by title as the platform's sorted combo box sorts.
// Files that cannot be read are left out; one beyond kMaxLabelFormatFileSize
// is said to be left out (ShowMessageHook), with the reason.
std::vector<TLabelFormatFile> ReadLabelFormatFiles(const std::string& folder);

// The formats of one file: the list entries ("name (w x h)") and, for each,
// the line of the file it came from.
struct TLabelFormatEntry {
  std::string Text;
  int Line = 0;  // index into Lines
};
struct TLabelFormatList {
  std::vector<std::string> Lines;  // the file's lines after its title
  std::vector<TLabelFormatEntry> Entries;
};
// Empty for the custom entry. Raises EFOpenError when the file cannot be read
// (EFileRefusedError beyond kMaxLabelFormatFileSize or for anything but a
// regular file).
TLabelFormatList ReadLabelFormats(const TCustomBandRep& report, const std::string& folder,
                                  const TLabelFormatFile& file);

// What the wizard's pages "Paper size" and "Label format" hold: the chosen
// paper size, the orientation and the texts of the measure and count edits.
struct TLabelPageValues {
  TBRPaperSize PaperSize = TBRPaperSize::A4;
  bool Landscape = false;                 // "Querformat" on page "Paper size"
  std::string PaperWidth, PaperLength;    // "Breite", "Länge" of the custom size
  std::string TopMargin, BottomMargin, LeftMargin, RightMargin;
  std::string LabelWidth, LabelHeight;    // "Breite", "Höhe" of the label
  std::string Columns, Rows;              // "Spaltenanzahl", "Zeilenanzahl"
  std::string ColumnSpace, RowSpace;      // "Spaltenabstand", "Zeilenabstand"
};
// Applies list entry `entry`: false (values unchanged) when it does not exist
// or its line no longer parses.
bool ApplyLabelFormat(const TCustomBandRep& report, const TLabelFormatList& list, int entry,
                      TLabelPageValues& values);

// A measure edit read leniently: empty, ".", "-" or no number read as 0.
double ReadWizardNumber(const std::string& text);
// A measure shown in a list entry: cut (not rounded) to two decimals.
std::string CutToTwoDecimals(double value);

// Draws the label sheet of the page values into image (its size stays).
void PreviewLabel(const TCustomBandRep& report, const TLabelPageValues& values, QImage& image);
