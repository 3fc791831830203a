/*
 * Describes the report's page and its printer choices to the streaming system and keeps the page's
 * measures in 0.1 mm. The published measures pass through Shown and Native, which convert between
 * 0.1 mm and the report's units; their setters then call Changed so that the report follows.
 * Storing takes another path: the seven measures travel as one list through StoredValues and
 * SetStoredValues, past the units and past the paper checks of SetWidth and SetLength. The printer
 * settings are plain fields that are streamed and copied one by one.
 */
#include "report/br_page.h"

#include <cmath>
#include <utility>

#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "report/band_rep.h"
#include "report/br_unit_values.h"

// The names carry no numbers, so each one stands for the enum value at its position. The list must
// keep the order of TBRPaperSize, and a name put in the middle would shift the meaning of those
// after it.
const TEnumInfo& BRPaperSizeInfo() {
  static const TEnumInfo info{
      "TBRPaperSize",
      {"Default", "Letter", "LetterSmall", "Tabloid", "Ledger", "Legal", "Statement", "Executive", "A3", "A4",
       "A4Small", "A5", "B4", "B5", "Folio", "Quarto", "br10X14", "br11X17", "Note", "Env9", "Env10", "Env11",
       "Env12", "Env14", "CSheet", "DSheet", "ESheet", "EnvDL", "EnvC5", "EnvC3", "EnvC4", "EnvC6", "EnvC65",
       "EnvB4", "EnvB5", "EnvB6", "EnvItaly", "EnvMonarch", "EnvPersonal", "FanfoldUSStd", "FanfoldGerStd",
       "FanfoldGerLegal", "B4ISO", "PostcardJap", "br9X11", "br10X11", "br15X11", "EnvInvite", "Reserved1",
       "Reserved2", "LetterExtra", "LegalExtra", "TabloidExtra", "A4Extra", "LetterTrans", "A4Trans",
       "LetterExtraTrans", "SuperASuperAA4", "SuperBSuperBA3", "LetterPlus", "A4Plus", "A5Trans", "B5Trans",
       "A3Extra", "A5Extra", "B5Extra", "A2", "A3Trans", "A3ExtraTrans", "Custom"}};
  return info;
}

const TEnumInfo& BRBinInfo() {
  static const TEnumInfo info{"TBRBin",
                              {"First", "Upper", "Lower", "Middle", "Manual", "Envelope", "EnvManual", "Auto",
                               "Tractor", "SmallFormat", "LargeFormat", "LargeCapacity", "Cassette", "Last"}};
  return info;
}

const TEnumInfo& BROrientationInfo() {
  static const TEnumInfo info{"TPrinterOrientation", {"poPortrait", "poLandscape"}};
  return info;
}

const TEnumInfo& BRUnitInfo() {
  static const TEnumInfo info{"TBRUnit", {"MM", "Inches", "Pixels", "Characters", "Native"}};
  return info;
}

// --- TBRPage ---------------------------------------------------------------------------

const TClassInfo& TBRPage::StaticClass() {
  // The measures are published but never stored as properties: all seven
  // travel in "Values". Columns, Orientation and PaperSize have no default
  // and are always written.
  static const TClassInfo info =
      component::ClassBuilder<TBRPage>("TBRPage", &TPersistent::StaticClass())
          .Float("BottomMargin", [](const TBRPage& p) { return p.Shown(p.BottomMargin, false); },
                 [](TBRPage& p, double v) {
                   // The value comes in the report's units and is turned into 0.1 mm before it is
                   // kept; false marks a vertical measure. The field is written directly, so
                   // Changed has to follow.
                   p.BottomMargin = p.Native(v, false);
                   p.Changed();
                 })
          .Stored(false)
          .Float("ColumnSpace", [](const TBRPage& p) { return p.Shown(p.ColumnSpace, true); },
                 [](TBRPage& p, double v) {
                   // The gap lies between columns side by side, so it converts as a horizontal
                   // measure.
                   p.ColumnSpace = p.Native(v, true);
                   p.Changed();
                 })
          .Stored(false)
          .Int("Columns", &TBRPage::Columns, &TBRPage::SetColumns)
          .Float("LeftMargin", [](const TBRPage& p) { return p.Shown(p.LeftMargin, true); },
                 [](TBRPage& p, double v) {
                   p.LeftMargin = p.Native(v, true);
                   p.Changed();
                 })
          .Stored(false)
          .Float("Length", [](const TBRPage& p) { return p.Shown(p.Length(), false); },
                 [](TBRPage& p, double v) { p.SetLength(p.Native(v, false)); })
          .Stored(false)
          .Enum("Orientation", &TBRPage::Orientation, &TBRPage::SetOrientation, BROrientationInfo())
          .Enum("PaperSize", &TBRPage::PaperSize, &TBRPage::SetPaperSize, BRPaperSizeInfo())
          .Float("RightMargin", [](const TBRPage& p) { return p.Shown(p.RightMargin, true); },
                 [](TBRPage& p, double v) {
                   p.RightMargin = p.Native(v, true);
                   p.Changed();
                 })
          .Stored(false)
          .Bool("Ruler", [](const TBRPage& p) { return p.Ruler; },
                [](TBRPage& p, bool v) {
                  p.Ruler = v;
                  p.Changed();
                },
                true)
          .Float("TopMargin", [](const TBRPage& p) { return p.Shown(p.TopMargin, false); },
                 [](TBRPage& p, double v) {
                   p.TopMargin = p.Native(v, false);
                   p.Changed();
                 })
          .Stored(false)
          .Float("Width", [](const TBRPage& p) { return p.Shown(p.Width(), true); },
                 [](TBRPage& p, double v) { p.SetWidth(p.Native(v, true)); })
          .Stored(false)
          .Build();
  return info;
}

// Character units depend on the font, so the report's font size goes into the conversion, without
// its sign. A page without a report counts with size 10.
double TBRPage::Shown(double native, bool horizontal) const {
  const double fontSize = Report ? std::fabs(static_cast<double>(Report->Font()->Size())) : 10;
  return FromNativeUnits(Units, horizontal, native, fontSize);
}

// Must use the same font size as Shown, or a measure that is read and written back unchanged would
// move.
double TBRPage::Native(double shown, bool horizontal) const {
  const double fontSize = Report ? std::fabs(static_cast<double>(Report->Font()->Size())) : 10;
  return ToNativeUnits(Units, horizontal, shown, fontSize);
}

// A page without a report, such as the temporary one in DefineProperties, changes silently.
void TBRPage::Changed() {
  if (Report) Report->PageChanged();
}

// On a table paper the call has no effect: with A4 a width of 1000 is dropped and 2100 stays. An
// equal value returns early as well, which spares the report a new layout.
void TBRPage::SetWidth(double v) {
  if (paperSize_ != TBRPaperSize::Custom || v == width_) return;
  width_ = v;
  Changed();
}
void TBRPage::SetLength(double v) {
  if (paperSize_ != TBRPaperSize::Custom || v == length_) return;
  length_ = v;
  Changed();
}
// Takes the sides of a table paper and turns millimetres into 0.1 mm: A4 with 210 by 297 becomes
// 2100 by 2970. Default, Custom and a size without known dimensions keep the present sides. An
// unchanged size is not skipped, because SetOrientation calls this to fetch the sides again.
void TBRPage::SetPaperSize(TBRPaperSize size) {
  double w = 0, l = 0;
  if (size != TBRPaperSize::Default && size != TBRPaperSize::Custom && PaperSizeDimensions(size, w, l)) {
    // Landscape exchanges the sides before they are kept, so A4 becomes 2970 wide and 2100 long.
    if (orientation_ == TBROrientation::poLandscape) std::swap(w, l);
    width_ = w * 10;
    length_ = l * 10;
  }
  paperSize_ = size;
  Changed();
}
void TBRPage::SetOrientation(TBROrientation o) {
  // Only a custom paper is turned here, as it has no table entry to fetch again. The test needs
  // the old orientation and so comes before the assignment; setting the same orientation twice
  // does not turn the paper back.
  if (o != orientation_ && paperSize_ == TBRPaperSize::Custom) std::swap(width_, length_);
  orientation_ = o;
  // For a table paper this sets the sides from the table again. It reads orientation_, which must
  // already hold the new value, and it also tells the report.
  SetPaperSize(paperSize_);
}

// The positions are the stored format and must agree with kValueNames and SetStoredValues. Length
// comes before Width here, so v[1] is 2970 and v[3] is 2100 on a new page.
void TBRPage::StoredValues(double (&v)[kValueCount]) const {
  v[0] = BottomMargin;
  v[1] = length_;
  v[2] = TopMargin;
  v[3] = width_;
  v[4] = LeftMargin;
  v[5] = RightMargin;
  v[6] = ColumnSpace;
}

// The stored measures are taken as they are, whatever the paper: they were
// the page's when it was written (a table size read in another orientation
// already carries its swapped measures).
void TBRPage::SetStoredValues(const double (&v)[kValueCount]) {
  BottomMargin = v[0];
  length_ = v[1];
  TopMargin = v[2];
  width_ = v[3];
  LeftMargin = v[4];
  RightMargin = v[5];
  ColumnSpace = v[6];
  // One call after all seven measures, so the report never lays out its bands with half of them
  // replaced.
  Changed();
}

void TBRPage::DefineProperties(TFiler& filer) {
  TPersistent::DefineProperties(filer);
  filer.DefineProperty(
      "Values",
      [this](TReader& r) {
        // The array starts with the present measures, so an entry that the reading leaves alone
        // keeps its value.
        double v[kValueCount];
        StoredValues(v);
        // A refused measure takes a new page's value, whatever page the
        // report showed before.
        TBRUnitValues::TRefusedValue refused = [this, &v](TReader& reader, std::size_t i, const std::string& stored) {
          // The replacement comes from a newly built page: entry 0 becomes a bottom margin of 100,
          // entry 3 a width of 2100.
          double fresh[kValueCount];
          TBRPage().StoredValues(fresh);
          v[i] = fresh[i];
          // The refusal is reported under the measure's full name, such as "Page.Width" for entry
          // 3.
          if (Report) RefuseStoredMeasure(reader, *Report, std::string("Page.") + kValueNames[i], stored);
        };
        // The handler reports to the report, so a page without one passes an empty handler
        // instead.
        TBRUnitValues::ReadList(r, v, Report ? refused : TBRUnitValues::TRefusedValue());
        SetStoredValues(v);
      },
      [this](TWriter& w) {
        double v[kValueCount];
        StoredValues(v);
        TBRUnitValues::WriteList(w, v);
      },
      true);
}

// Copies the fields directly instead of using the setters: SetPaperSize would replace the copied
// sides with those of the table, and SetOrientation could swap them. Units and Report stay those
// of the target, because they belong to the report that holds the page.
void TBRPage::Assign(const TPersistent* source) {
  if (auto* p = dynamic_cast<const TBRPage*>(source)) {
    double v[kValueCount];
    p->StoredValues(v);
    SetStoredValues(v);
    columns_ = p->columns_;
    orientation_ = p->orientation_;
    paperSize_ = p->paperSize_;
    Ruler = p->Ruler;
    // SetStoredValues has already told the report once, but at that point columns, orientation and
    // paper were still the old ones. This second call lets it see the complete page.
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

// --- TBandRepPrinterSettings -----------------------------------------------------------

const TClassInfo& TBandRepPrinterSettings::StaticClass() {
  using S = TBandRepPrinterSettings;
  static const TClassInfo info =
      component::ClassBuilder<S>("TBandRepPrinterSettings", &TPersistent::StaticClass())
          .Int("Copies", &S::Copies, &S::Copies)
          .Enum("OutputBin", &S::OutputBin, &S::OutputBin, BRBinInfo())
          .Bool("Duplex", &S::Duplex, &S::Duplex)
          .Int("FirstPage", &S::FirstPage, &S::FirstPage)
          .Int("LastPage", &S::LastPage, &S::LastPage)
          .Bool("UseStandardprinter", &S::UseStandardprinter, &S::UseStandardprinter)
          .Bool("UseCustomBinCode", &S::UseCustomBinCode, &S::UseCustomBinCode)
          .Int("CustomBinCode", &S::CustomBinCode, &S::CustomBinCode)
          .Int("ExtendedDuplex", &S::ExtendedDuplex, &S::ExtendedDuplex)
          .Bool("UseCustomPaperCode", &S::UseCustomPaperCode, &S::UseCustomPaperCode)
          .Int("CustomPaperCode", &S::CustomPaperCode, &S::CustomPaperCode)
          .Bool("PrintMetaFile", &S::PrintMetaFile, &S::PrintMetaFile)
          .Int("MemoryLimit", &S::MemoryLimit, &S::MemoryLimit, 250000)
          .Int("PrintQuality", &S::PrintQuality, &S::PrintQuality, 600)
          .Int("Collate", &S::Collate, &S::Collate)
          .Int("ColorOption", &S::ColorOption, &S::ColorOption)
          .Build();
  return info;
}

// Each field is copied by hand, so a new setting needs a line here as well as in the class table.
void TBandRepPrinterSettings::Assign(const TPersistent* source) {
  if (auto* s = dynamic_cast<const TBandRepPrinterSettings*>(source)) {
    Copies = s->Copies;
    OutputBin = s->OutputBin;
    Duplex = s->Duplex;
    FirstPage = s->FirstPage;
    LastPage = s->LastPage;
    UseStandardprinter = s->UseStandardprinter;
    UseCustomBinCode = s->UseCustomBinCode;
    CustomBinCode = s->CustomBinCode;
    ExtendedDuplex = s->ExtendedDuplex;
    UseCustomPaperCode = s->UseCustomPaperCode;
    CustomPaperCode = s->CustomPaperCode;
    PrintMetaFile = s->PrintMetaFile;
    MemoryLimit = s->MemoryLimit;
    PrintQuality = s->PrintQuality;
    Collate = s->Collate;
    ColorOption = s->ColorOption;
    // The class table does not list the printer, so a streamed copy loses it while an assigned one
    // keeps it.
    PrinterIndex = s->PrinterIndex;
    return;
  }
  TPersistent::Assign(source);
}
