/*
 * Notes which components a container's controls refer to by property name and later writes those
 * references back. Both halves go through the property access by name, so no band class has to be
 * known here. The list holds bare pointers: controls and targets must still exist when it is
 * restored.
 */
#include "designer/stream/band_links.h"

#include <exception>

#include "designer/stream/property_access.h"
#include "platform/component/control.h"

namespace {

// An unset property, or one whose value is not a component, leaves no entry, so restoring never
// writes a null link.
void Note(TBandLinks& links, TControl* control, const char* propName) {
  TPersistent* value = GetObjectPropByName(control, propName);
  if (auto* component = component::DynamicCast<TComponent>(value)) links.push_back({control, propName, component});
}

}  // namespace

TBandLinks RecordBandLinks(const TWinControl* container) {
  TBandLinks links;
  if (!container) return links;
  for (TControl* child : container->ControlList()) {
    for (const char* name : {"HeaderBand", "FooterBand", "ParentBand", "Master", "Linkband"}) Note(links, child, name);
    if (auto* inner = component::DynamicCast<TWinControl>(child))
      for (TControl* grandChild : inner->ControlList()) Note(links, grandChild, "Master");
  }
  return links;
}

void RestoreBandLinks(const TBandLinks& links) {
  std::exception_ptr first;
  for (const TBandLink& link : links) {
    try {
      SetObjectPropByName(link.Control, link.PropName, link.Value);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}
