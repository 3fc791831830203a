#pragma once
// A design band whose band-type caption can be switched off, so that a
// picture of the band with its caption can be held against one without.

#include <string>

#include "designer/elements/design_bands.h"

namespace designertest {

class TCaptionSwitchBand : public TBRDesignBand {
public:
  using TBRDesignBand::TBRDesignBand;
  bool ShowCaption = true;
  void BandCaption(std::string& text) const override {
    if (ShowCaption)
      TBRDesignBand::BandCaption(text);
    else
      text.clear();
  }
};

}  // namespace designertest
