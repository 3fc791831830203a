#pragma once
// What a designed report reads of the component that edits or loads it:
// the design engine, or a loader that only reads and prints. The design
// engine and the print window's loader implement it; the report finds it on
// the first run-time loader of its owner.

#include "platform/component/graphics.h"

class TBRCustomBand;
class TBRDesignDBImage;
class TComponent;
class TPicture;
class TWinControl;

class IBRDesignReportHost {
public:
  virtual ~IBRDesignReportHost() = default;
  // True for the design engine; a loader that only prints answers false,
  // and the design-only parts (names, marks, frames, drops, keys) stay off.
  virtual bool IsDesignEngine() const = 0;

  // The design surface.
  virtual bool ShowBandNames() const = 0;
  virtual const TFont& BandNameFont() const = 0;
  virtual bool ShowScriptIndicator() const = 0;
  virtual bool ShowComponentFrames() const = 0;
  virtual TColor ComponentFrameColor() const = 0;
  virtual TPenStyle ComponentFrameStyle() const = 0;

  // The host's events on the loaded report; each does nothing without a handler.
  virtual void BandBeforePrint(TBRCustomBand* band, bool& printBand) = 0;
  virtual void DBImageBeforePrint(TBRDesignDBImage* element, TPicture& picture) = 0;

  // The printer offsets (millimetres) of the host dialog the component
  // belongs to; false when it belongs to none.
  virtual bool PrintOffsetsMM(double& vertical, double& horizontal) const = 0;

  // Editing: the drop of the data field selected in the data-field list at
  // (x, y) on band (a band or the report), owned by owner; the selection
  // frame back in front of re-parented bands; the clipboard commands.
  virtual void DropDataFieldElement(TComponent* owner, TWinControl* band, int x, int y) = 0;
  virtual void BringSelectionFrameToFront() = 0;
  virtual void CopySelection() = 0;
  virtual void CutSelection() = 0;
  virtual void PasteComponents() = 0;
};
