#pragma once
// The device mode of a printer: the job settings the report engine reads and
// writes by field (paper, orientation, copies, bin, duplex, quality, colour,
// collate), with the platform's codes, and the tables that map them onto
// QPrinter. Paper lengths and widths are tenths of a millimetre.

#include <cstdint>
#include <optional>
#include <string>

class QPrinter;
class QPageSize;
class QJsonObject;

namespace printing {

// Field mask bits: a setter fills a field and sets its bit; a reader takes a
// field only when its bit is set.
constexpr std::uint32_t DM_ORIENTATION = 0x00000001;
constexpr std::uint32_t DM_PAPERSIZE = 0x00000002;
constexpr std::uint32_t DM_PAPERLENGTH = 0x00000004;
constexpr std::uint32_t DM_PAPERWIDTH = 0x00000008;
constexpr std::uint32_t DM_COPIES = 0x00000100;
constexpr std::uint32_t DM_DEFAULTSOURCE = 0x00000200;
constexpr std::uint32_t DM_PRINTQUALITY = 0x00000400;
constexpr std::uint32_t DM_COLOR = 0x00000800;
constexpr std::uint32_t DM_DUPLEX = 0x00001000;
constexpr std::uint32_t DM_YRESOLUTION = 0x00002000;
constexpr std::uint32_t DM_COLLATE = 0x00008000;

constexpr std::int16_t DMORIENT_PORTRAIT = 1;
constexpr std::int16_t DMORIENT_LANDSCAPE = 2;
constexpr std::int16_t DMPAPER_USER = 256;
constexpr std::int16_t DMDUP_SIMPLEX = 1;
constexpr std::int16_t DMDUP_VERTICAL = 2;
constexpr std::int16_t DMDUP_HORIZONTAL = 3;
constexpr std::int16_t DMCOLOR_MONOCHROME = 1;
constexpr std::int16_t DMCOLOR_COLOR = 2;
constexpr std::int16_t DMCOLLATE_FALSE = 0;
constexpr std::int16_t DMCOLLATE_TRUE = 1;
// Bins (default source).
constexpr std::int16_t DMBIN_UPPER = 1, DMBIN_LOWER = 2, DMBIN_MIDDLE = 3, DMBIN_MANUAL = 4,
                       DMBIN_ENVELOPE = 5, DMBIN_ENVMANUAL = 6, DMBIN_AUTO = 7, DMBIN_TRACTOR = 8,
                       DMBIN_SMALLFMT = 9, DMBIN_LARGEFMT = 10, DMBIN_LARGECAPACITY = 11,
                       DMBIN_CASSETTE = 14, DMBIN_FORMSOURCE = 15;

struct DevMode {
  std::string DeviceName;  // cp1252
  std::uint32_t Fields = 0;
  std::int16_t Orientation = DMORIENT_PORTRAIT;
  std::int16_t PaperSize = 9;  // A4
  std::int16_t PaperLength = 2970;
  std::int16_t PaperWidth = 2100;
  std::int16_t Copies = 1;
  std::int16_t DefaultSource = DMBIN_AUTO;
  std::int16_t PrintQuality = 600;
  std::int16_t Color = DMCOLOR_COLOR;
  std::int16_t Duplex = DMDUP_SIMPLEX;
  std::int16_t YResolution = 600;
  std::int16_t Collate = DMCOLLATE_FALSE;

  bool Has(std::uint32_t field) const { return (Fields & field) != 0; }
  friend bool operator==(const DevMode&, const DevMode&) = default;
};

// Portrait width and length in millimetres of the paper codes 1..68; false
// for any other code.
bool PaperCodeDimensions(int code, double& widthMm, double& lengthMm);

// The page size a device mode asks for: a known paper code through
// QPageSize::windowsId, the table above for codes Qt does not know, and the
// mode's PaperWidth x PaperLength for DMPAPER_USER (or a code without size).
QPageSize PageSizeOf(const DevMode& mode);
// The paper code of a Qt page size (DMPAPER_USER when it has none).
int PaperCodeOf(const QPageSize& size);

// Bins: the QPrinter paper source of a bin code and back. Qt numbers its
// sources differently (its Cassette is 11, the device code 14).
std::optional<int> PaperSourceOfBin(int binCode);  // a QPrinter::PaperSource
int BinOfPaperSource(int paperSource);

// Writes the fields that the mask lists into a QPrinter.
void ApplyDevMode(QPrinter& printer, const DevMode& mode);
// Reads a device mode (every field listed) from a QPrinter's settings.
DevMode DevModeOf(const QPrinter& printer);

// The mode as JSON (field names as in the struct, lower camel case, and the
// field mask), for job sidecars.
QJsonObject DevModeToJson(const DevMode& mode);

}  // namespace printing
