#pragma once
// Lays out a whole new report from the report wizard's choices: list,
// single-form, tabular and label reports with their bands, captions, data
// fields and rule lines. TBandreportCreator makes the report engine's own
// classes; TBRDReportCreator makes the design classes through the design
// engine's element factory and announces each new band and element.
//
// Positions and sizes are pixels of the design surface unless they are
// said to be in report units (the report's Units).

#include <string>
#include <vector>

#include "platform/component/component.h"
#include "report/br_bands.h"
#include "report/br_graphic_controls.h"
#include "report/printer_settings.h"

class TBandRep;
class TBRepDesigner;
class TBRPrintable;
class TControl;
class TDataSet;
class TFont;

// The most labels one sheet of a label report holds: the largest print
// count the loop band's dialog takes.
inline constexpr int kMaxLabelsPerSheet = 32000;

// Base followed by the first number from 1 that no component of owner uses
// (the bare base is never given).
std::string UniqueNumberedName(const TComponent* owner, const std::string& base);

// Every "_" of text as a blank.
std::string ReplaceUnderscores(std::string text);

class TBandreportCreator : public TComponent {
  TV_CLASS(TBandreportCreator)
public:
  explicit TBandreportCreator(TComponent* owner);

  // The report to fill; what the builders create is owned by its owner.
  TBandRep* Report = nullptr;

  // Frees the report's child controls, the last first.
  virtual void ClearReport();
  virtual void ElementCreated(TControl* control);
  virtual std::string FieldNameFromLabel(TDataSet* dataSet, const std::string& label);
  virtual TBRCustomBand* CreateLoopBand();
  virtual TBRCustomBand* CreateBandOfType(TBRBandType bandType);
  virtual TBRPrintable* CreateLabel(TBRCustomBand* band);
  virtual TBRPrintable* CreateDBText(TBRCustomBand* band);
  virtual TBRPrintable* CreateShape(TBRCustomBand* band);
  // Bands on the report; a height of -1 keeps the class's default.
  virtual TBRCustomBand* AddBand(TBRBandType bandType, int height);
  virtual TBRCustomBand* AddLoopBand(int height);
  // Elements; a null font keeps the element's own.
  virtual TBRPrintable* AddDBText(TBRCustomBand* band, TDataSet* dataSet, const std::string& fieldName, int left,
                                  int top, const TFont* font);
  virtual TBRPrintable* AddLabel(TBRCustomBand* band, const std::string& caption, int left, int top, const TFont* font);
  virtual TBRPrintable* AddShape(TBRCustomBand* band, TBRShapeType shapeType, int left, int top, int width, int height);

  // The builders. Fields are display labels in the chosen order; the label
  // geometry is in report units.
  void BuildListReport(TDataSet* dataSet, const std::vector<std::string>& fields, const std::string& title,
                       bool pageHeader, bool titleBand, bool pageFooter, bool summary, bool hLines, bool vLines,
                       bool box, const TFont& dataFont, const TFont& headFont);
  void BuildSingleFormReport(TDataSet* dataSet, const std::vector<std::string>& fields, const std::string& title,
                             bool hLines, bool vLines, bool box, const TFont& dataFont, const TFont& headFont);
  void BuildTabularReport(TDataSet* dataSet, const std::vector<std::string>& fields, const std::string& title,
                          bool pageHeader, bool titleBand, bool pageFooter, bool summary, bool hLines, bool vLines,
                          bool box, const TFont& dataFont, const TFont& headFont, bool onePerPage, double detailHeight);
  struct TLabelGeometry {
    double LabelWidth = 0, LabelHeight = 0;
    int Columns = 1;
    double ColumnSpace = 0;
    int Rows = 1;
    double RowSpace = 0;
    double LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;
    TBRPaperSize PaperSize = TBRPaperSize::A4;
    double PaperWidth = 0, PaperLength = 0;
    bool Landscape = false;
  };
  // Raises EBRError, before the report is touched, for a sheet without a
  // column or a row or with more than kMaxLabelsPerSheet labels.
  void BuildLabelReport(TDataSet* dataSet, const std::vector<std::string>& fields, const std::string& title,
                        bool hLines, bool vLines, bool box, const TFont& dataFont, const TFont& headFont,
                        const TLabelGeometry& geometry);

protected:
  TComponent* ElementOwner() const;

private:
  // The band's height given in report units.
  void SetBandHeightInUnits(TBRCustomBand* band, double height) const;
  TBRCustomBand* NamedBand(TBRBandType bandType, int height, const std::string& name);
};

class TBRDReportCreator : public TBandreportCreator {
  TV_CLASS(TBRDReportCreator)
public:
  explicit TBRDReportCreator(TComponent* owner);

  TBRepDesigner* Designer = nullptr;

  void ElementCreated(TControl* control) override;
  std::string FieldNameFromLabel(TDataSet* dataSet, const std::string& label) override;
  TBRCustomBand* CreateLoopBand() override;
  TBRCustomBand* CreateBandOfType(TBRBandType bandType) override;
  TBRPrintable* CreateLabel(TBRCustomBand* band) override;
  TBRPrintable* CreateDBText(TBRCustomBand* band) override;
  TBRPrintable* CreateShape(TBRCustomBand* band) override;
};
