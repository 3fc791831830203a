/*
 * Reads report definitions of an older binary format into a report, an owner and, through the
 * loader, a data module. The bytes start with a version word, then come tagged blocks, then a
 * component stream. TLegacyReader drives the read: a bounded cursor decodes the blocks, and
 * settings are parsed completely before they are applied. Rich texts and query parameters wait in
 * lists until the components they name have been read. TCompRead sees the components in stream
 * order and repairs fields, folders and SQL on the way. Data components are moved to the loader's
 * data module at the end, on failure too.
 */
#include "designer/files/legacy_report_reader.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "designer/data/relink_data_components.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/stream/designer_routines.h"
#include "designer/engine/hosted_engine.h"
#include "designer/elements/label_report.h"
#include "designer/data/legacy_datasets.h"
#include "designer/stream/property_access.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/runtime_loader.h"
#include "designer/stream/runtime_messages.h"
#include "designer/elements/shared_routines.h"
#include "designer/stream/dataset_fields.h"
#include "designer/engine/designer_dialogs.h"
#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/component/extended.h"
#include "platform/component/filer.h"
#include "platform/component/typinfo.h"
#include "platform/data/data_classes.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/files.h"
#include "platform/text.h"
#include "report/br_rich_text.h"

namespace {

// The first 16-bit word must equal this; another value is reported as a damaged file.
constexpr std::uint16_t kFormatVersion = 1030;
// Marks a component that refers to one of the database owner. In such a name the prefix takes
// characters 0 to 4, the referenced name 5 to 44, filled up with underscores, and the component's
// own name starts at 45.
constexpr std::string_view kOwnerPrefix = "_X_X_";
// One byte for the bin, four for the copies, 256 for the printer name and one for duplex make 262.
constexpr std::size_t kPrinterRecordSize = 262;
// The last field, LabelCount, starts at 360 and takes four bytes.
constexpr std::size_t kSettingsRecordSize = 364;

// The file does not hold what its lengths, counts or values claim.
struct TDamagedFile {};

// A bounded cursor over the definition's bytes: every read checks the bytes
// left first.
class TLegacyCursor {
public:
  explicit TLegacyCursor(std::string_view data) : data_(data) {}
  std::size_t Left() const { return data_.size() - pos_; }
  std::size_t Position() const { return pos_; }
  // The count is 64 bits wide so that a product such as entries times 4 cannot wrap before it is
  // compared.
  void Need(std::uint64_t count) const {
    if (count > Left()) throw TDamagedFile{};
  }
  // The result is a view into the definition's bytes, not a copy; callers copy what must outlive
  // the buffer.
  std::string_view Bytes(std::uint64_t count) {
    Need(count);
    std::string_view result = data_.substr(pos_, count);
    pos_ += count;
    return result;
  }
  void Skip(std::uint64_t count) { Bytes(count); }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Bytes(1)[0]); }
  // Low byte first: the bytes 06 04 give 0x0406, which is 1030.
  std::uint16_t U16() {
    const std::string_view b = Bytes(2);
    return static_cast<std::uint16_t>(Byte(b, 0) | Byte(b, 1) << 8);
  }
  std::uint32_t U32() {
    const std::string_view b = Bytes(4);
    return Byte(b, 0) | Byte(b, 1) << 8 | Byte(b, 2) << 16 | static_cast<std::uint32_t>(Byte(b, 3)) << 24;
  }
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  // A 32-bit length that must fit the bytes left.
  std::size_t Length() {
    const std::int32_t n = I32();
    if (n < 0) throw TDamagedFile{};
    Need(static_cast<std::uint32_t>(n));
    return static_cast<std::size_t>(n);
  }
  // One length byte comes first, so the text has at most 255 bytes and a zero gives an empty
  // string.
  std::string Short() {
    const std::uint8_t n = U8();
    return std::string(Bytes(n));
  }

private:
  static std::uint32_t Byte(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }
  std::string_view data_;
  std::size_t pos_ = 0;
};

// A fixed record: the first L bytes of a block, zero beyond L; the excess of
// a longer block is skipped.
template <std::size_t N>
class TFixedRecord {
public:
  // The cursor moves by the full block length whatever N is, so it stands on the data after the
  // record. A settings length of 352, for example, leaves Zoom, FirstLabel and LabelCount zero.
  TFixedRecord(TLegacyCursor& cursor, std::size_t length) {
    const std::string_view body = cursor.Bytes(length);
    std::copy_n(body.begin(), std::min(N, body.size()), bytes_.begin());
  }
  // Offsets are not checked here or in the other accessors. Callers pass constants whose whole
  // width must lie within N: a 32-bit value at 360 just fits a record of 364.
  std::uint8_t U8(std::size_t at) const { return bytes_[at]; }
  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8); }
  std::int16_t I16(std::size_t at) const { return static_cast<std::int16_t>(U16(at)); }
  std::int32_t I32(std::size_t at) const {
    return static_cast<std::int32_t>(bytes_[at] | bytes_[at + 1] << 8 | bytes_[at + 2] << 16 |
                                     static_cast<std::uint32_t>(bytes_[at + 3]) << 24);
  }
  // The value is an extended float of ten bytes, which is why BottomMargin at 14 is followed by
  // Columns at 24.
  double Measure(std::size_t at) const { return component::ExtendedToDouble(&bytes_[at]); }
  // A short string stored in a field of 256 bytes.
  std::string Short(std::size_t at) const {
    // The length byte stands at the offset itself and the text behind it, so even 255 characters
    // end inside the 256-byte field.
    return std::string(reinterpret_cast<const char*>(&bytes_[at + 1]), bytes_[at]);
  }

private:
  std::array<std::uint8_t, N> bytes_{};
};

// The value is unsigned, so the upper bound is the only test needed; last is the highest ordinal
// still accepted. Without the test a damaged byte would become an enumerator that does not exist.
template <class E>
E CheckedEnum(std::uint8_t value, int last) {
  if (value > last) throw TDamagedFile{};
  return static_cast<E>(value);
}

// What the settings block holds, read whole before anything is applied.
struct TSettingsBlock {
  // Zero keeps the report's data set and 0xFFFF means that DatasetName is used. Otherwise the top
  // two bits choose where to search and the low 14 bits give a position counted from 1.
  std::uint16_t DatasetIndex = 0;
  // Filled only when DatasetIndex is 0xFFFF.
  std::string DatasetName;
  TColor FrameColor = 0;
  bool FrameBottom = false, FrameLeft = false, FrameRight = false, FrameTop = false;
  TPenStyle FrameStyle = TPenStyle::psSolid;
  int FrameWidth = 0;
  // A bit set, of which ApplySettingsBlock evaluates only the value 4, compression.
  std::uint8_t Options = 0;
  // These are in the units named by Units and are converted only when they are applied.
  double BottomMargin = 0, ColumnSpace = 0, LeftMargin = 0, PageLength = 0, RightMargin = 0, TopMargin = 0,
         PageWidth = 0;
  int Columns = 0;
  TBROrientation Orientation = TBROrientation::poPortrait;
  TBRPaperSize PaperSize = TBRPaperSize::A4;
  bool Ruler = false;
  int Copies = 0;
  bool Duplex = false;
  TBRBin Bin = TBRBin::First;
  std::string Title;
  bool SnapToGrid = false;
  TBRUnit Units = TBRUnit::MM;
  int Zoom = 0;
  int FirstLabel = 0, LabelCount = 0;
  std::vector<std::string> Description;
  struct {
    // Empty when the file gives no character set; the report's font then keeps its own.
    std::optional<TFontCharset> Charset;
    TColor Color = 0;
    int Height = 0;
    TFontPitch Pitch = TFontPitch::fpDefault;
    int Size = 0;
    // Bits: 1 bold, 2 italic, 4 underline, 8 strikeout.
    std::uint8_t Style = 0;
    std::string Name;
  } Font;
  std::string Hint;
};

// Throws TDamagedFile without having touched the report. The leading length covers only the fixed
// record; the data set name, description, font and hint follow it without a common length, so they
// must be read in exactly this order.
TSettingsBlock ReadSettingsBlock(TLegacyCursor& cursor) {
  const std::uint16_t length = cursor.U16();
  const TFixedRecord<kSettingsRecordSize> r(cursor, length);
  TSettingsBlock s;
  s.DatasetIndex = r.U16(0);
  s.FrameColor = r.I32(2);
  s.FrameBottom = r.U8(6) != 0;
  s.FrameLeft = r.U8(7) != 0;
  s.FrameRight = r.U8(8) != 0;
  s.FrameTop = r.U8(9) != 0;
  s.FrameStyle = CheckedEnum<TPenStyle>(r.U8(10), static_cast<int>(TPenStyle::psInsideFrame));
  s.FrameWidth = r.I16(11);
  s.Options = r.U8(13);
  s.BottomMargin = r.Measure(14);
  s.Columns = r.U16(24);
  s.ColumnSpace = r.Measure(26);
  s.LeftMargin = r.Measure(36);
  s.PageLength = r.Measure(46);
  s.Orientation = CheckedEnum<TBROrientation>(r.U8(56), static_cast<int>(TBROrientation::poLandscape));
  // The constant is a count, so the highest ordinal is one less; the other enumerations are
  // bounded by their last member.
  s.PaperSize = CheckedEnum<TBRPaperSize>(r.U8(57), kPaperSizeCount - 1);
  s.RightMargin = r.Measure(58);
  s.Ruler = r.U8(68) != 0;
  s.TopMargin = r.Measure(69);
  s.PageWidth = r.Measure(79);
  s.Copies = r.U16(89);
  s.Duplex = r.U8(91) != 0;
  s.Bin = CheckedEnum<TBRBin>(r.U8(92), static_cast<int>(TBRBin::Last));
  // Length byte and text take the offsets 93 to 348; byte 349 is not read.
  s.Title = r.Short(93);
  s.SnapToGrid = r.U8(350) != 0;
  s.Units = CheckedEnum<TBRUnit>(r.U8(351), static_cast<int>(TBRUnit::Native));
  s.Zoom = r.I32(352);
  s.FirstLabel = r.I32(356);
  s.LabelCount = r.I32(360);
  // The data that follows the record in the same block.
  if (s.DatasetIndex == 0xFFFF) s.DatasetName = cursor.Short();
  const std::uint16_t lines = cursor.U16();
  cursor.Need(lines);  // each line takes at least its length byte
  for (int i = 0; i < lines; ++i) s.Description.push_back(cursor.Short());
  s.Font.Color = cursor.I32();
  // Read as signed, so a negative height keeps its sign.
  s.Font.Height = cursor.I16();
  s.Font.Pitch = CheckedEnum<TFontPitch>(cursor.U8(), static_cast<int>(TFontPitch::fpFixed));
  s.Font.Size = cursor.I16();
  s.Font.Style = cursor.U8();
  // One byte between style and name length has no use here but must be passed, or the name would
  // be read one byte too early.
  cursor.Skip(1);
  const std::uint8_t n = cursor.U8();
  s.Font.Name = std::string(cursor.Bytes(n));
  // A zero byte at the end of the counted name announces one more byte, the character set. A
  // length of 6 with "Arial" and a zero gives the name "Arial" and then reads the character set; a
  // length of 5 gives the name alone, and the hint follows directly.
  if (n > 0 && s.Font.Name.back() == '\0') {
    s.Font.Name.pop_back();
    s.Font.Charset = cursor.U8();
  }
  s.Hint = cursor.Short();
  // One more short string that is not used; older writers left it out at
  // the end of the data.
  if (cursor.Left() > 0) cursor.Short();
  return s;
}

struct TPrinterBlock {
  TBRBin Bin = TBRBin::First;
  std::int32_t Copies = 0;
  std::string PrinterName;
  bool Duplex = false;
};

// A record shorter than 262 bytes is accepted: with 5 bytes the printer name is empty and Duplex
// is false.
TPrinterBlock ReadPrinterBlock(TLegacyCursor& cursor) {
  const std::uint16_t length = cursor.U16();
  const TFixedRecord<kPrinterRecordSize> r(cursor, length);
  TPrinterBlock p;
  p.Bin = CheckedEnum<TBRBin>(r.U8(0), static_cast<int>(TBRBin::Last));
  p.Copies = r.I32(1);
  p.PrinterName = r.Short(5);
  p.Duplex = r.U8(261) != 0;
  return p;
}

// A measure of the record in 0.1 mm: finite and within 32 bits, since the
// page rounds it to whole tenths later.
double NativeMeasure(const TBRPage& page, double value, bool horizontal) {
  // Tested before and after the conversion, because a finite value can still leave the range when
  // it is scaled. The exception ends the whole read as damaged.
  if (!std::isfinite(value)) throw TDamagedFile{};
  const double native = page.Native(value, horizontal);
  if (!std::isfinite(native) || std::fabs(native) > std::numeric_limits<std::int32_t>::max()) throw TDamagedFile{};
  return native;
}

// The n-th data source (from 1) of owner, skipping "__" names.
TDataSource* NthDataSource(const TComponent* owner, int n, int& counted) {
  if (!owner) return nullptr;
  for (TComponent* c : owner->ComponentList()) {
    auto* source = component::DynamicCast<TDataSource>(c);
    if (!source || source->Name().starts_with("__")) continue;
    // The caller's counter runs on from one owner to the next. With n = 3 and two sources in the
    // first data module, the first source of the second module is returned.
    if (++counted == n) return source;
  }
  return nullptr;
}

// The order of the global components is kept, since positions in the settings block are counted
// along it.
std::vector<TComponent*> ApplicationDatamodules() {
  std::vector<TComponent*> modules;
  for (TComponent* c : component::GlobalComponents())
    if (c->Is<TDataModule>()) modules.push_back(c);
  return modules;
}

// Null when there is no owner, no component of that name, or one that is not a data set.
TDataSet* DataSetNamed(const TComponent* owner, std::string_view name) {
  return owner ? component::DynamicCast<TDataSet>(owner->FindComponent(name)) : nullptr;
}

// Step 1 of the settings block: the report's data set.
void ApplyDatasetIndex(const TSettingsBlock& s, TRuntimeComponentLoader* loader, TDesignBandReport* report,
                       TComponent* owner) {
  // Zero leaves the report's data set alone, whereas a search that finds nothing further down sets
  // it to null.
  if (s.DatasetIndex == 0) return;
  TComponent* databaseOwner = loader ? loader->DatabaseOwner() : nullptr;
  if (s.DatasetIndex == 0xFFFF) {
    // The database owner takes precedence; the data modules are searched only if the loader allows
    // it, and the first match wins.
    TDataSet* found = DataSetNamed(databaseOwner, s.DatasetName);
    if (!found && loader && loader->UseDatamodules)
      for (TComponent* module : ApplicationDatamodules())
        if ((found = DataSetNamed(module, s.DatasetName))) break;
    report->SetDataSet(found);
    return;
  }
  // For 0x8003 the top bits are 2 and n is 3: the third source of the database owner. 0x4003
  // counts through the data modules, and 0x0003 as well as 0xC003 through the owner. With n = 0
  // nothing matches, as counting starts at 1.
  const int n = s.DatasetIndex & 0x3FFF;
  TDataSource* source = nullptr;
  int counted = 0;
  switch (s.DatasetIndex >> 14) {
    case 2:
      if (!databaseOwner) {
        ShowRuntimeError("DatabaseOwner not assigned!!");
        report->SetDataSet(nullptr);
        return;
      }
      source = NthDataSource(databaseOwner, n, counted);
      break;
    case 1:
      for (TComponent* module : ApplicationDatamodules())
        if ((source = NthDataSource(module, n, counted))) break;
      break;
    default:
      source = NthDataSource(owner, n, counted);
      break;
  }
  report->SetDataSet(source ? source->DataSet() : nullptr);
}

// The label settings of the dialog hosting the engine or the print-only
// loader, if it has any.
const TLabelSettings* HostLabelSettings(const TRuntimeComponentLoader* loader) {
  // The cast gives null for a null loader as well as for one without these hooks, so both end in a
  // null result.
  const auto* hosted = dynamic_cast<const TBRDHostedEngineHooks*>(loader);
  TComponent* host = hosted ? hosted->HostDialog() : nullptr;
  if (!host || !HasPublishedProp(host, "LabelSettings")) return nullptr;
  return component::DynamicCast<TLabelSettings>(GetObjectPropByName(host, "LabelSettings"));
}

void ApplySettingsBlock(const TSettingsBlock& s, TRuntimeComponentLoader* loader, TDesignBandReport* report,
                        TComponent* owner) {
  try {
    ApplyDatasetIndex(s, loader, report, owner);
  } catch (const Exception&) {
    // The report keeps the data set it had.
  }
  report->SnapToGrid = s.SnapToGrid;
  // Must come before the measures, which are converted by these units. The change lasts only for
  // the read, as TUnitsGuard puts the former units back.
  report->WriteUnits(s.Units);
  report->WriteZoom(s.Zoom);
  TBRFrame* frame = report->Frame();
  frame->SetColor(s.FrameColor);
  frame->SetDrawBottom(s.FrameBottom);
  frame->SetDrawLeft(s.FrameLeft);
  frame->SetDrawRight(s.FrameRight);
  frame->SetDrawTop(s.FrameTop);
  frame->SetStyle(s.FrameStyle);
  frame->SetWidth(s.FrameWidth);
  // Both band options are set whatever the file holds; only compression follows the file.
  TBRReportOptions options{TBRReportOption::FirstPageHeader, TBRReportOption::LastPageFooter};
  if (s.Options & 4) options.Include(TBRReportOption::Compression);
  report->Options = options;
  // The measures are in the record's units, which the page now shows.
  TBRPage& page = report->Page;
  // All seven measures are converted before the first is assigned, so one bad value leaves none of
  // them half applied.
  const double bottom = NativeMeasure(page, s.BottomMargin, false);
  const double columnSpace = NativeMeasure(page, s.ColumnSpace, true);
  const double left = NativeMeasure(page, s.LeftMargin, true);
  const double width = NativeMeasure(page, s.PageWidth, true);
  const double length = NativeMeasure(page, s.PageLength, false);
  const double right = NativeMeasure(page, s.RightMargin, true);
  const double top = NativeMeasure(page, s.TopMargin, false);
  page.BottomMargin = bottom;
  page.SetColumns(s.Columns);
  page.ColumnSpace = columnSpace;
  page.LeftMargin = left;
  page.SetOrientation(s.Orientation);
  page.SetPaperSize(s.PaperSize);
  // Width and length come after orientation and paper size, so that the file's own values have the
  // last word.
  page.SetWidth(width);
  page.SetLength(length);
  page.RightMargin = right;
  page.Ruler = s.Ruler;
  page.TopMargin = top;
  page.Changed();
  // A printer block may set copies, duplex and bin too; if it is applied, the block that comes
  // later in the file wins.
  report->PrinterSettings.Copies = s.Copies;
  report->PrinterSettings.Duplex = s.Duplex;
  report->PrinterSettings.OutputBin = s.Bin;
  report->ReportTitle = s.Title;
  report->LabelSettings().FirstLabel = s.FirstLabel;
  report->LabelSettings().LabelCount = s.LabelCount;
  // The host dialog's label values count where it sets them.
  if (const TLabelSettings* host = HostLabelSettings(loader)) {
    // Zero means that the host gives no value, and the one from the file stays.
    if (host->FirstLabel != 0) report->LabelSettings().FirstLabel = host->FirstLabel;
    if (host->LabelCount != 0) report->LabelSettings().LabelCount = host->LabelCount;
  }
  report->Description.Clear();
  for (const std::string& line : s.Description) report->Description.Add(line);
  TFont* font = report->Font();
  if (s.Font.Charset) font->SetCharset(*s.Font.Charset);
  font->SetColor(s.Font.Color);
  font->SetHeight(s.Font.Height);
  font->SetName(s.Font.Name);
  font->SetPitch(s.Font.Pitch);
  font->SetSize(s.Font.Size);
  TFontStyles style;
  if (s.Font.Style & 1) style.Include(TFontStyle::fsBold);
  if (s.Font.Style & 2) style.Include(TFontStyle::fsItalic);
  if (s.Font.Style & 4) style.Include(TFontStyle::fsUnderline);
  if (s.Font.Style & 8) style.Include(TFontStyle::fsStrikeOut);
  font->SetStyle(style);
  report->SetHint(s.Hint);
}

// False for a null loader and for one without the hosted hooks, so the printer block has no effect
// there.
bool SaveLoadPrinterSetupOf(const TRuntimeComponentLoader* loader) {
  const auto* hosted = dynamic_cast<const TBRDHostedEngineHooks*>(loader);
  return hosted && hosted->SaveLoadPrinterSetup;
}

void ApplyPrinterBlock(const TPrinterBlock& p, TRuntimeComponentLoader* loader, TDesignBandReport* report) {
  // The block has already been read by now, so the cursor is right for the next tag even when its
  // values are not wanted.
  if (!SaveLoadPrinterSetupOf(loader)) return;
  // An empty name keeps the report's printer, but bin, copies and duplex are still taken over.
  if (!p.PrinterName.empty()) {
    try {
      report->SetPrinterName(p.PrinterName);
    } catch (const std::exception&) {
      // The printer list could not be read: the printer stays.
    }
  }
  report->PrinterSettings.OutputBin = p.Bin;
  report->PrinterSettings.Copies = p.Copies;
  report->PrinterSettings.Duplex = p.Duplex;
}

// Puts the report's units back however the reader ends.
class TUnitsGuard {
public:
  // Remembers the units at construction, so it has to exist before a settings block is applied.
  explicit TUnitsGuard(TDesignBandReport* report) : report_(report), units_(report->Units) {}
  ~TUnitsGuard() { report_->WriteUnits(units_); }
  // A copy would write the units back a second time.
  TUnitsGuard(const TUnitsGuard&) = delete;
  TUnitsGuard& operator=(const TUnitsGuard&) = delete;

private:
  TDesignBandReport* report_;
  TBRUnit units_;
};

// Text waiting for its element, which is found by name once the component list has been read.
struct TRichTextEntry {
  std::string Element;
  std::string Rtf;
};

// Names a query and one of its parameters, kept until ApplyParams can look both up.
struct TParamEntry {
  std::string Component;
  std::string Param;
};

// Serves a single read and collects what the blocks leave for later. The loader may be null;
// report and owner must not be, which ReadLegacyReport checks.
class TLegacyReader {
public:
  TLegacyReader(TRuntimeComponentLoader* loader, TDesignBandReport* report, TComponent* owner,
                TWinControl* parentControl, const std::string& fileName)
      : loader_(loader), report_(report), owner_(owner), parent_(parentControl ? parentControl : report),
        fileName_(fileName) {
    // Without an owner component the helper belongs to helper_ alone and goes with the reader.
    helper_.reset(new TCompRead(nullptr));
    helper_->Loader = loader;
    helper_->Report = report;
    helper_->SetFileName(fileName);
  }

  // Returns false after a message when version or blocks are damaged; errors of the final
  // component list are thrown on to the caller.
  bool Read(TStream& stream);
  // Moves the data components read into the definition's data module; the
  // host's own components stay.
  void RelinkReadDataComponents();

private:
  // Rich texts gathered before the damage are still given to elements that exist. The fixed false
  // lets callers return the result directly.
  bool Damaged() {
    ShowRuntimeMessage(Messages(), "Error in reportfile");
    LoadRichTexts();
    return false;
  }
  const TStrings& Messages() const {
    // Stands in for the loader's messages when there is no loader; static, because a reference to
    // it is returned.
    static const TStringList none;
    if (loader_) return *loader_->RuntimeMessages();
    return none;
  }
  // Returns false for an unknown tag. The blocks share no common length field, so an unknown one
  // cannot be skipped and the read has to stop.
  bool ReadBlock(TLegacyCursor& cursor, std::uint16_t tag);
  // The data-set block's list (datasets; it may be empty) or the report's
  // own, which a definition must have.
  void ReadComponentList(TStream& stream, bool datasets);
  void ReadDatasetBlock(std::string_view bytes);
  void PrepareReadDatasets();
  void LinkOwnerReferences(bool datasetsOnly);
  void ApplyParams();
  void LoadRichTexts();
  void HandUserData(std::string_view bytes);

  TRuntimeComponentLoader* loader_;
  TDesignBandReport* report_;
  TComponent* owner_;
  TWinControl* parent_;
  std::string fileName_;  // UTF-8, for messages
  std::unique_ptr<TCompRead, component::ComponentDeleter> helper_;
  std::vector<TRichTextEntry> richTexts_;
  std::vector<TParamEntry> params_;
  // The owner's components before the read, which the relinking needs to tell the host's
  // components from those read.
  std::vector<TComponent*> before_;
};

// Does nothing unless the loader is a TBRDLoader with a handler. The stream lives only during the
// call, so the handler must take what it needs before it returns.
void TLegacyReader::HandUserData(std::string_view bytes) {
  auto* printLoader = component::DynamicCast<TBRDLoader>(loader_);
  if (!printLoader || !printLoader->OnLoadReport) return;
  TMemoryStream data{std::string(bytes)};
  data.SetPosition(0);
  printLoader->OnLoadReport(data);
}

bool TLegacyReader::ReadBlock(TLegacyCursor& cursor, std::uint16_t tag) {
  // A case must use up exactly its own bytes, since the next tag is read right behind them.
  switch (tag) {
    case 58:
      HandUserData(cursor.Bytes(cursor.U16()));
      return true;
    case 102: {
      const TPrinterBlock printer = ReadPrinterBlock(cursor);
      ApplyPrinterBlock(printer, loader_, report_);
      return true;
    }
    case 103: {
      TRichTextEntry entry;
      entry.Element = cursor.Short();
      entry.Rtf = std::string(cursor.Bytes(cursor.Length()));
      richTexts_.push_back(std::move(entry));
      return true;
    }
    case 104:
      // The list has no count; an entry of a single backslash ends it. If the bytes run out first,
      // the cursor throws.
      for (;;) {
        const std::string entry = cursor.Short();
        if (entry == "\\") return true;
        // "Query1\Id" becomes the component "Query1" and the parameter "Id"; an entry without a
        // backslash has an empty parameter name.
        const std::size_t slash = entry.find('\\');
        params_.push_back(slash == std::string::npos ? TParamEntry{entry, {}}
                                                     : TParamEntry{entry.substr(0, slash), entry.substr(slash + 1)});
      }
    case 252: {
      const std::int32_t count = cursor.I32();
      // Every entry takes at least its 4-byte length.
      if (count < 0) throw TDamagedFile{};
      // Widened before multiplying: a count of 0x40000000 times 4 would be zero in 32 bits and
      // pass the check.
      cursor.Need(static_cast<std::uint64_t>(count) * 4);
      for (std::int32_t i = 0; i < count; ++i) cursor.Skip(cursor.Length());
      return true;
    }
    case 253: {
      const std::int32_t n = cursor.I32();
      if (n < 0) throw TDamagedFile{};
      std::string script(cursor.Bytes(static_cast<std::uint32_t>(n)));
      report_->Script().SetText(script);
      return true;
    }
    case 254:
      cursor.Skip(cursor.U16());
      return true;
    case 255: {
      // Reading and applying are separate steps, so a block that breaks off changes nothing in the
      // report.
      const TSettingsBlock settings = ReadSettingsBlock(cursor);
      ApplySettingsBlock(settings, loader_, report_, owner_);
      return true;
    }
    case 257:
      // The block holds a complete component stream of its own, which is read at once and so ahead
      // of the report's component list.
      ReadDatasetBlock(cursor.Bytes(cursor.Length()));
      return true;
    default:
      return false;
  }
}

void TLegacyReader::ReadDatasetBlock(std::string_view bytes) {
  TMemoryStream data{std::string(bytes)};
  data.SetPosition(0);
  // Opens the global loading phase that EndGlobalLoading must close. The steps between have their
  // own handlers so that an Exception in one does not skip the closing call.
  BeginGlobalLoading();
  try {
    ReadComponentList(data, true);
  } catch (const Exception& e) {
    // A damaged list stops here; what it gave so far stays, and the user
    // learns that the report's data sets are incomplete.
    ShowRuntimeError(text::Utf8ToCp1252("Die Datenmengen der Reportdatei ") +
                     (fileName_.empty() ? std::string() : text::Utf8ToCp1252(fileName_) + " ") +
                     text::Utf8ToCp1252("sind beschädigt und wurden nur bis zur Fehlerstelle gelesen (") + e.what() +
                     text::Utf8ToCp1252("). Prüfen Sie die Datenmengen des Berichts, bevor Sie ihn speichern."));
  }
  try {
    NotifyGlobalLoading();
  } catch (const Exception&) {
    // The loading notifications only finish what was read; it stays as read.
  }
  try {
    EndGlobalLoading();
  } catch (const Exception&) {
    // As above: the components read stay as they are.
  }
  // Called once the components are loaded and before PrepareReadDatasets opens them, with null
  // because no single data set is meant.
  if (loader_ && loader_->BeforeOpenDatasets) loader_->BeforeOpenDatasets(nullptr);
  PrepareReadDatasets();
  LinkOwnerReferences(true);
}

void TLegacyReader::ReadComponentList(TStream& stream, bool datasets) {
  // Reached when the definition ends behind its blocks. The exception leaves Read, after the rich
  // texts have been loaded.
  if (!datasets && stream.Remaining() <= 0) throw EReadError("Stream-Lesefehler");
  TReader reader(stream);
  if (loader_) {
    // What the reader passes over is noted, as for a definition of today.
    reader.OnError = [this, datasets](TReader& r, const std::string& message, bool& handled) {
      loader_->ReaderErrorNoted(r, message, handled, datasets);
    };
    reader.OnSetName = [this](TReader& r, TComponent* c, std::string& name) { loader_->ReaderSetName(r, c, name); };
  }
  // The helper gets the components one by one in stream order, on which it relies to match fields
  // with data sets.
  reader.ReadComponents(owner_, parent_, [this](TComponent* c) { helper_->Process(c); });
}

// Rebuilds the data fields of closed data sets and opens them. Only data sets reached through a
// data source of the owner are handled; the field labels come from the loader if it is a designer.
void TLegacyReader::PrepareReadDatasets() {
  const TStrings* labels = nullptr;
  if (auto* engine = component::DynamicCast<TBRepDesigner>(loader_)) labels = engine->FieldDisplayLabels();
  const std::vector<TComponent*> components = owner_->ComponentList();
  for (auto it = components.rbegin(); it != components.rend(); ++it) {
    try {
      auto* source = component::DynamicCast<TDataSource>(*it);
      TDataSet* dataSet = source ? source->DataSet() : nullptr;
      // A data set shared by two sources is already open at the second one and is not rebuilt
      // again.
      if (!dataSet || dataSet->Active()) continue;
      // Calculated and lookup fields stay; the data fields follow the
      // definitions the data set has now.
      for (int i = dataSet->Fields().Count(); i-- > 0;)
        if (dataSet->Fields()[i]->FieldKind() == fkData) dataSet->Fields()[i]->Free();
      CreateFieldsWithLabels(dataSet, labels);
      try {
        dataSet->Open();
      } catch (const Exception&) {
        while (dataSet->Fields().Count() > 0) dataSet->Fields()[dataSet->Fields().Count() - 1]->Free();
        // After a failed opening every field is dropped, calculated and lookup fields included,
        // and the fields are built anew without labels. The data set is not opened a second time.
        CreateFieldsWithLabels(dataSet, nullptr);
      }
    } catch (const Exception&) {
      // One data set that cannot be prepared leaves the others alone.
    }
  }
}

void ApplyOwnName(TComponent* component, TComponent* owner) {
  // Takes the part from character 45 on. If that part starts with the prefix again, the name is
  // cleared; otherwise it is made unique within the owner.
  const std::string own = OwnComponentName(component->Name());
  if (own.starts_with(kOwnerPrefix))
    component->SetName({});
  else
    component->SetName(UniqueComponentName(owner, own, true));
}

// Connects components whose names carry the prefix with the database owner's components. It runs
// with true after a data set block, for data sets only, and with false after the component list,
// for the "Dataset" property. Only empty properties are filled.
void TLegacyReader::LinkOwnerReferences(bool datasetsOnly) {
  TComponent* databaseOwner = loader_ ? loader_->DatabaseOwner() : nullptr;
  if (!databaseOwner) return;
  for (TComponent* c : std::vector<TComponent*>(owner_->ComponentList())) {
    try {
      if (!IsDatabaseOwnerReference(c->Name())) continue;
      TComponent* target = databaseOwner->FindComponent(ReferencedComponentName(c->Name()));
      if (datasetsOnly) {
        if (!c->Is<TDataSet>()) continue;
        // MasterSource goes first; Datasource is tried only where MasterSource is absent or
        // already set.
        if (HasPublishedProp(c, "MasterSource") && !GetObjectPropByName(c, "MasterSource"))
          SetObjectPropByName(c, "MasterSource", target);
        else if (HasPublishedProp(c, "Datasource") && !GetObjectPropByName(c, "Datasource"))
          SetObjectPropByName(c, "Datasource", target);
      } else if (HasPublishedProp(c, "Dataset") && !GetObjectPropByName(c, "Dataset")) {
        SetObjectPropByName(c, "Dataset", target);
      }
      // Renaming comes after linking, because the name holds the reference. If linking throws, the
      // component keeps its long name.
      ApplyOwnName(c, owner_);
    } catch (const Exception&) {
      // A reference of the wrong class or a name that is taken: the
      // component stays as read.
    }
  }
}

// Marks the listed parameters as bound and opens their queries. Entries that name no query or no
// parameter of it are passed over.
void TLegacyReader::ApplyParams() {
  for (const TParamEntry& entry : params_) {
    try {
      auto* query = component::DynamicCast<TQuery>(owner_->FindComponent(entry.Component));
      if (!query) continue;
      TParam* param = query->FindParam(entry.Param);
      if (!param) continue;
      param->Bound = true;
      query->Open();
    } catch (const Exception&) {
      // The next entry still counts.
    }
  }
  params_.clear();
}

void TLegacyReader::LoadRichTexts() {
  for (const TRichTextEntry& entry : richTexts_) {
    try {
      auto* element = component::DynamicCast<TBRRichText>(owner_->FindComponent(entry.Element));
      if (!element) continue;
      element->SetLines(entry.Rtf);
      // A name starting with three underscores served only to find the element here and is removed
      // once the text is loaded.
      if (element->Name().starts_with("___")) element->SetName({});
    } catch (const Exception&) {
      // The element keeps its text.
    }
  }
  // Emptied because Read calls this on success as well as on failure; no text is loaded twice.
  richTexts_.clear();
}

bool TLegacyReader::Read(TStream& stream) {
  report_->Script().Clear();
  TUnitsGuard units(report_);
  // The definition may begin in the middle of a stream, so cursor positions count from here.
  const std::int64_t start = stream.Position();
  const auto left = static_cast<std::size_t>(std::max<std::int64_t>(stream.Remaining(), 0));
  // A memory stream's bytes are read where they are; any other stream's are
  // read into memory once.
  std::string copy;
  std::string_view data;
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream); memory && left > 0) {
    // The view points into the stream's own memory, which must not change while the blocks are
    // read.
    data = std::string_view(reinterpret_cast<const char*>(memory->Memory()) + start, left);
  } else if (left > 0) {
    copy.resize(left);
    stream.ReadBuffer(copy.data(), static_cast<std::int64_t>(left));
    data = copy;
  }
  TLegacyCursor cursor(data);
  // The data components read go to the definition's data module however
  // the read ends: the next clearing frees them there, while in the host's
  // form they would pile up with every damaged file.
  struct TRelinkAtEnd {
    TLegacyReader& reader;
    // Set only after before_ is filled. Relinking with an empty list would take the host's own
    // components for ones just read.
    bool armed = false;
    ~TRelinkAtEnd() {
      if (armed) reader.RelinkReadDataComponents();
    }
  } relink{*this};
  // A damaged file is used up, as a whole read would have left it.
  const auto damaged = [&] {
    stream.SetPosition(start + static_cast<std::int64_t>(left));
    return Damaged();
  };
  try {
    // Checked before ClearAll, so a file too short or of another version does not get that far.
    if (cursor.Left() < 2 || cursor.U16() != kFormatVersion) return damaged();
    if (loader_) loader_->ClearAll();
    // The host's own components (the database owner may be the owner too)
    // stay where they are when the data components read move on.
    before_ = owner_->ComponentList();
    relink.armed = true;
    while (cursor.Left() > 0) {
      const std::uint16_t tag = cursor.U16();
      // The tag that closes the blocks. It is already consumed, so the component list starts at
      // the cursor. Blocks that simply end without it leave nothing for that list, and
      // ReadComponentList throws.
      if (tag == 256) break;
      if (!ReadBlock(cursor, tag)) return damaged();
    }
  } catch (const TDamagedFile&) {
    return damaged();
  }
  // The component list follows in the same stream.
  stream.SetPosition(start + static_cast<std::int64_t>(cursor.Position()));
  try {
    ReadComponentList(stream, false);
  } catch (...) {
    // The elements read before the error still get their texts; then the caller receives the
    // exception.
    LoadRichTexts();
    throw;
  }
  for (TComponent* c : std::vector<TComponent*>(owner_->ComponentList())) {
    try {
      if (HasPublishedProp(c, "BRDesigner")) SetObjectPropByName(c, "BRDesigner", loader_);
    } catch (const Exception&) {
      // Per component: one that refuses the link stays as read.
    }
  }
  // Renames components, so it comes before the two calls below, which find theirs by name.
  LinkOwnerReferences(false);
  ApplyParams();
  LoadRichTexts();
  return true;
}

void TLegacyReader::RelinkReadDataComponents() {
  // Without a loader there is no data module to move to, and the components stay with the owner.
  if (!loader_) return;
  try {
    RelinkDataComponents(owner_, loader_->DatamoduleAt(0), true, before_);
  } catch (const std::exception&) {
    // What could not move stays where it was read.
  }
}

}  // namespace

// ---------------------------------------------------------------- TCompRead

TCompRead::TCompRead(TComponent* owner) : TComponent(owner) {}

const TClassInfo& TCompRead::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TCompRead>("TCompRead", &TComponent::StaticClass()).Creatable().Build();
  return info;
}

// Both pointers are only borrowed. Clearing them when their component is freed keeps Process from
// attaching a field to a data set that is gone.
void TCompRead::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == dataSet_) dataSet_ = nullptr;
  if (component == dataSource_) dataSource_ = nullptr;
}

namespace {

// Tells a folder such as "C:\Data" from an alias name. The first character is not examined, and
// network paths do not count.
bool HasDriveLetter(std::string_view path) { return path.size() >= 3 && path[1] == ':' && path[2] == '\\'; }

std::string WithoutTrailingDelimiter(std::string path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

}  // namespace

void TCompRead::SetFileName(const std::string& name) {
  // 255 characters, not bytes: a name is not cut inside a character.
  std::size_t end = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. A name of 300
  // two-byte characters is therefore cut after 510 bytes.
  for (int characters = 0; end < name.size(); ++end)
    if ((static_cast<unsigned char>(name[end]) & 0xC0) != 0x80 && ++characters > 255) break;
  fileName_ = name.substr(0, end);
}

// Finds a replacement for a database folder that no longer fits: the report's folder first, then
// the program's. With a file name the file must exist there; with an empty one the folder is
// enough. The result is in the stored encoding, as DatabaseName needs it, or empty when neither
// fits.
std::string TCompRead::MovedDatabaseFolder(const std::string& fileInFolder) const {
  const std::string reportFolder = fileName_.empty() ? std::string() : platform::ExtractFilePath(fileName_);
  const std::string file = text::StoredPathToUtf8(fileInFolder);
  for (const std::string& folder : {reportFolder, platform::ProgramFolder()}) {
    if (folder.empty()) continue;
    const std::string candidate = platform::IncludeTrailingPathDelimiter(folder) + file;
    if (file.empty() ? platform::DirectoryExists(folder) : platform::FileExists(candidate))
      return text::Utf8PathToStored(platform::ResolvePath(folder));
  }
  return {};
}

// Called for the components in stream order and keeps the last data set seen, to which later
// fields are attached.
void TCompRead::Process(TComponent* component) {
  if (auto* field = component::DynamicCast<TField>(component)) {
    // A field that already has a data set keeps it; one read before the first data set stays
    // without.
    if (dataSet_ && !field->DataSet()) field->SetDataSet(dataSet_);
    return;
  }
  if (auto* source = component::DynamicCast<TDataSource>(component)) {
    // The notification moves along with the pointer, so the helper is told only about the
    // component it holds now.
    if (dataSource_) dataSource_->RemoveFreeNotification(this);
    dataSource_ = source;
    source->FreeNotification(this);
    return;
  }
  auto* dataSet = component::DynamicCast<TDataSet>(component);
  if (!dataSet) return;
  if (dataSet_) dataSet_->RemoveFreeNotification(this);
  dataSet_ = dataSet;
  dataSet->FreeNotification(this);
  if (auto* table = component::DynamicCast<TTable>(dataSet); table && HasDriveLetter(table->DatabaseName)) {
    // The table's file decides, not its folder: if "C:\Old\orders.dbf" is missing but the report's
    // folder holds orders.dbf, DatabaseName becomes that folder.
    const std::string stored =
        text::StoredPathToUtf8(platform::IncludeTrailingPathDelimiter(table->DatabaseName) + table->TableName);
    if (!platform::FileExists(stored)) {
      const std::string moved = MovedDatabaseFolder(table->TableName);
      if (!moved.empty()) table->DatabaseName = moved;
    }
    // Only one of the two index settings is left: a cursor location other than zero keeps
    // IndexFieldNames, zero keeps IndexName.
    if (HasPublishedProp(table, "CursorLocation")) {
      if (GetIntPropByName(table, "CursorLocation") != 0)
        table->IndexName.clear();
      else
        table->IndexFieldNames.clear();
    }
  }
  if (auto* designerQuery = component::DynamicCast<TBRDWQuery>(dataSet);
      designerQuery && designerQuery->OriginalSQL().Count() > 0) {
    // Expressions are expanded in the working SQL only; OriginalSQL keeps the text with the
    // expressions in it.
    designerQuery->SQL().Assign(&designerQuery->OriginalSQL());
    if (Report) ExpandInlineExpressions(Report, designerQuery->SQL());
  }
  if (auto* query = component::DynamicCast<TQuery>(dataSet); query && HasDriveLetter(query->DatabaseName)) {
    if (!platform::DirectoryExists(text::StoredPathToUtf8(WithoutTrailingDelimiter(query->DatabaseName)))) {
      // A query has no single file to look for, so the first existing folder of the two is taken.
      const std::string moved = MovedDatabaseFolder({});
      if (!moved.empty()) query->DatabaseName = moved;
    }
  }
  // Comes last so that the handler sees the corrected folder and the expanded SQL.
  if (Loader) {
    dataSet->OnCalcFields = Loader->OnCalcFields;
    if (Loader->BeforeOpenDataset) Loader->BeforeOpenDataset(dataSet);
  }
}

// ---------------------------------------------------------------- names

bool IsDatabaseOwnerReference(std::string_view name) { return name.starts_with(kOwnerPrefix); }

// "_X_X_Orders", filled with underscores up to 45 characters and followed by "Table1", gives
// "Orders" here and "Table1" from OwnComponentName. A name no longer than the prefix gives an
// empty result.
std::string ReferencedComponentName(std::string_view name) {
  if (name.size() <= kOwnerPrefix.size()) return {};
  std::string referenced(name.substr(kOwnerPrefix.size(), 40));
  while (!referenced.empty() && referenced.back() == '_') referenced.pop_back();
  return referenced;
}

std::string OwnComponentName(std::string_view name) {
  // Five characters of prefix and 40 of referenced name; a name of 45 characters or fewer has no
  // part of its own.
  constexpr std::size_t kOwnStart = 45;
  return name.size() <= kOwnStart ? std::string() : std::string(name.substr(kOwnStart));
}

// ---------------------------------------------------------------- entry points

bool ReadLegacyReport(TStream& stream, TRuntimeComponentLoader* loader, TDesignBandReport* report, TComponent* owner,
                      TWinControl* parentControl, const std::string& fileName) {
  // The classes must be registered before the component streams are read, since the reader creates
  // components by class name.
  RegisterLegacyReportClasses();
  // Returns without a message and without moving the stream; a null loader, by contrast, is
  // accepted.
  if (!report || !owner) return false;
  TLegacyReader reader(loader, report, owner, parentControl, fileName);
  return reader.Read(stream);
}

void RegisterLegacyReportClasses() {
  // Both entry points register, in whatever order they are called; the flag lets it happen once.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterDesignClasses();
    RegisterDataClasses();
    RegisterClasses({&TBRDWQuery::StaticClass(), &TWizQuery::StaticClass(), &TCompRead::StaticClass(),
                     &TQuery::StaticClass(), &TTable::StaticClass(), &TDataSource::StaticClass(),
                     &TStrings::StaticClass(), &TBRRichEdit::StaticClass(), &TForm::StaticClass()});
  });
}

void InstallLegacyReportReader() {
  RegisterLegacyReportClasses();
  // The loader is taken from the report at the time of the call, so the hook holds no pointers of
  // its own.
  DesignerDialogs().ReadOlderFormat = [](TStream& stream, TDesignBandReport& report, TComponent* owner,
                                         const std::string& fileName) {
    TRuntimeComponentLoader* loader = report.BoundLoader();
    // Without a parent control from the loader, the report itself becomes the parent of the
    // controls read.
    TWinControl* parent = loader && loader->ParentControl() ? loader->ParentControl() : &report;
    return ReadLegacyReport(stream, loader, &report, owner, parent, fileName);
  };
}
