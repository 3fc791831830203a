#pragma once
// Stand-ins for designer classes other parts of the designer bring: the
// designer's query class, stored under the platform's query class "TQuery".
// The design label (its class name gives generated names their base) is the
// designer's own.

#include "designer/design_elements.h"
#include "platform/data/list_dataset.h"
#include "report/br_printable.h"
#include "report/br_text_controls.h"

// The platform's query class as a definition names it.
class TQuery : public TListDataSet {
  TV_CLASS(TQuery)
public:
  using TListDataSet::TListDataSet;
};

class TBRDWQuery : public TQuery {
  TV_CLASS(TBRDWQuery)
public:
  using TQuery::TQuery;
};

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
