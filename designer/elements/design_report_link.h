#pragma once
// What the design bands and elements ask of the designed report they sit
// on: its print rules, its scripts, the element frame and the component
// that edits or loads it. The design report implements it; a band or an
// element on any other report prints with its own events only.

class IBRDesignReportHost;
class TBRCustomBand;
class TBRDesignDBImage;
class TBRPrintable;
class TPicture;
class TRuntimeComponentLoader;
class TStrings;
namespace printing {
class TCanvas;
}

class IBRDesignReport {
public:
  virtual ~IBRDesignReport() = default;
  // The band print rules (script, print switch, condition, page filters).
  virtual void BandBeforePrint(TBRCustomBand* band, bool& printBand) = 0;
  // The band's "AfterPrint" script; notes a printed Summary band.
  virtual void BandAfterPrint(TBRCustomBand* band) = 0;
  // The host's picture hook.
  virtual void DBImageBeforePrint(TBRDesignDBImage* element, TPicture& picture) = 0;
  virtual const TStrings& ScriptLines() const = 0;
  // The bound loader, and the host behind it when that is the design engine.
  virtual TRuntimeComponentLoader* BoundLoader() const = 0;
  virtual IBRDesignReportHost* DesignEngine() const = 0;
  // The one-pixel element frame of the design surface (with the design
  // engine's ShowComponentFrames).
  virtual void PaintElementFrame(const TBRPrintable& element, printing::TCanvas& canvas) = 0;
};

// The design report a band or element sits on, or null.
IBRDesignReport* DesignReportOf(const TBRCustomBand* band);
IBRDesignReport* DesignReportOf(const TBRPrintable* element);
