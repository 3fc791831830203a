#pragma once
// Links between bands (and a group's or expression's master) survive moving
// their controls to another owner: the move makes the platform announce the
// removal, and the controls clear their references to a removed component.
// RecordBandLinks notes them before such a move, RestoreBandLinks sets them
// again afterwards.

#include <string>
#include <vector>

class TComponent;
class TControl;
class TWinControl;

struct TBandLink {
  TControl* Control = nullptr;
  std::string PropName;
  TComponent* Value = nullptr;
};
using TBandLinks = std::vector<TBandLink>;

// For every direct child control of container its set "HeaderBand",
// "FooterBand", "ParentBand", "Master" and "Linkband", and for every control
// one level deeper its "Master", in this order.
TBandLinks RecordBandLinks(const TWinControl* container);

// Sets each noted property back, in the order noted. A step that fails does
// not stop the others; the first failure is raised at the end.
void RestoreBandLinks(const TBandLinks& links);
