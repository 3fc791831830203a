#pragma once
// A stand-in for the design engine (or, with Engine off, for the print
// window's loader) behind a design report: the surface settings, the host's
// events and offsets it answers are the test's, the editing calls are
// logged, and the data sources it lists are the test's.

#include <functional>
#include <string>
#include <vector>

#include "designer/elements/design_report_host.h"
#include "designer/stream/runtime_loader.h"
#include "platform/component/graphics.h"

class TDataSource;

class TDesignHostDouble : public TRuntimeComponentLoader, public IBRDesignReportHost {
  TV_CLASS(TDesignHostDouble)
public:
  explicit TDesignHostDouble(TComponent* owner);

  bool Engine = true;
  bool BandNames = true;
  TFont NameFont;
  bool ScriptIndicator = false;
  bool ComponentFrames = false;
  TColor FrameColor = clGray;
  TPenStyle FrameStyle = TPenStyle::psDot;
  std::function<void(TBRCustomBand*, bool&)> OnBandBeforePrint;
  std::function<void(TBRDesignDBImage*, TPicture&)> OnDBImageBeforePrint;
  bool HasOffsets = false;
  double OffsetVertical = 0, OffsetHorizontal = 0;
  std::vector<TDataSource*> Sources;
  // "drop <owner> <band> x,y", "front", "copy", "cut", "paste".
  std::vector<std::string> Log;

  bool IsDesignEngine() const override { return Engine; }
  bool ShowBandNames() const override { return BandNames; }
  const TFont& BandNameFont() const override { return NameFont; }
  bool ShowScriptIndicator() const override { return ScriptIndicator; }
  bool ShowComponentFrames() const override { return ComponentFrames; }
  TColor ComponentFrameColor() const override { return FrameColor; }
  TPenStyle ComponentFrameStyle() const override { return FrameStyle; }
  void BandBeforePrint(TBRCustomBand* band, bool& printBand) override {
    if (OnBandBeforePrint) OnBandBeforePrint(band, printBand);
  }
  void DBImageBeforePrint(TBRDesignDBImage* element, TPicture& picture) override {
    if (OnDBImageBeforePrint) OnDBImageBeforePrint(element, picture);
  }
  bool PrintOffsetsMM(double& vertical, double& horizontal) const override {
    vertical = OffsetVertical;
    horizontal = OffsetHorizontal;
    return HasOffsets;
  }
  void DropDataFieldElement(TComponent* owner, TWinControl* band, int x, int y) override;
  void BringSelectionFrameToFront() override { Log.push_back("front"); }
  void CopySelection() override { Log.push_back("copy"); }
  void CutSelection() override { Log.push_back("cut"); }
  void PasteComponents() override { Log.push_back("paste"); }
  void ListDataSources(std::vector<TDataSource*>& list) override;
};
