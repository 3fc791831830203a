#pragma once
// A printable element for the designer's tests, and the registration of the
// classes a definition's data module holds (the designer's query class is
// stored under the platform's query class "TQuery").

#include "designer/data/legacy_datasets.h"
#include "designer/elements/design_elements.h"
#include "platform/data/list_dataset.h"
#include "report/br_printable.h"
#include "report/br_text_controls.h"


// A printable with the published properties the selection frame sets and
// reads by name; its design view is its frame and its name.
class TTestElement : public TBRPrintable {
  TV_CLASS(TTestElement)
public:
  using TBRPrintable::TBRPrintable;
  bool AutoSize = true;
  bool FixBottomPosition = false;
  bool StretchHeightWithBand = false;
  bool CompMoverMoving() const { return moving_; }
  void SetCompMoverMoving(bool v) { moving_ = v; }
  // The bounds set while CompMoverMoving was on.
  int MovesWhileMoving = 0;
  void SetBounds(int left, int top, int width, int height) override {
    if (moving_) ++MovesWhileMoving;
    TBRPrintable::SetBounds(left, top, width, height);
  }
  void Paint(printing::TCanvas& canvas) override;

private:
  bool moving_ = false;
};

namespace designertest {
// Registers the doubles, the data source and the field classes a
// definition's data module holds (once).
void RegisterDesignDoubles();
}  // namespace designertest
