/*
 * Moves everything worth keeping from one band of the designed report to an already created band
 * of another class, then frees the first. All reads from the old band come before that release.
 * The caller supplies newBand and afterwards finds it in its own pointer, since band is passed by
 * reference.
 */
#include "designer/engine/replace_band_class.h"

#include <algorithm>
#include <string>
#include <vector>

#include "designer/elements/design_bands.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/property_addons.h"
#include "designer/surface/component_mover.h"
#include "report/br_frame.h"

namespace {

constexpr const char* kLockFlags[] = {"BlockDelete", "BlockMove", "BlockResize", "BlockEdit", "BlockChange",
                                      "BlockSelection"};

}  // namespace

void ReplaceBandClass(TBRepDesigner& designer, TBRCustomBand*& band, TBRCustomBand* newBand) {
  TBRCustomBand* old = band;
  TWinControl* report = old->Parent();
  newBand->SetParent(report);
  newBand->SetBandHeight(old->BandSize().Height);
  if (old->ParentFont())
    newBand->SetParentFont(true);
  else
    newBand->SetFont(old->Font());
  if (TPropertyAddons* addons = designer.Addons())
    for (const char* flag : kLockFlags) addons->SetBoolValue(newBand, flag, addons->GetBoolValue(old, flag));
  const TBRFrame& from = *old->Frame();
  TBRFrame& to = *newBand->Frame();
  to.SetColor(from.Color());
  to.SetDrawBottom(from.DrawBottom());
  to.SetDrawLeft(from.DrawLeft());
  to.SetDrawRight(from.DrawRight());
  to.SetDrawTop(from.DrawTop());
  to.SetStyle(from.Style());
  to.SetWidth(from.Width());
  // First to last, so the new band keeps their print and paint order.
  const std::vector<TControl*> elements = old->ControlList();
  // Loops over a copy, because each SetParent takes an element out of the old band's own list.
  for (TControl* element : elements) element->SetParent(newBand);
  // Copied here, as the old band is gone by the time newBand receives the name.
  const std::string name = old->Name();
  if (report)
    for (TControl* c : report->ControlList())
      if (auto* child = component::DynamicCast<TBRDesignChildBand>(c); child && child->ParentBand() == old)
        child->SetParentBand(newBand);
  if (const std::vector<TControl*>* selection = designer.SelectionList();
      selection && std::find(selection->begin(), selection->end(), old) != selection->end()) {
    // The list is copied first, since ClearSelection empties the one selection points to;
    // std::replace keeps the order of selecting.
    std::vector<TControl*> kept = *selection;
    std::replace(kept.begin(), kept.end(), static_cast<TControl*>(old), static_cast<TControl*>(newBand));
    designer.Frame()->ClearSelection();
    for (TControl* c : kept) designer.Frame()->SelectControl(c);
  }
  old->Free();
  band = newBand;
  newBand->SetName(name);
}
