/*
 * Keeps named text values for components whose classes have no such property. The store owns one
 * add-on per component, found by comparing pointers, and the add-on holds Name=Value lines. The
 * Boolean and integer routines are built on GetValue, SetValue and RemoveValue. Line breaks are
 * escaped on the way in and unescaped on the way out, so a value fits one line. Free notifications
 * keep the pointers valid: an add-on lets go of a destroyed component and, while the store tracks
 * removals, is freed with it.
 */
#include "designer/stream/property_addons.h"

#include <mutex>

#include "designer/stream/designer_routines.h"
#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

// Base of a generated element name: the class name from its tenth character
// on ("TBRDesignLabel" -> "Label"); a shorter class name without its "T".
std::string NameBase(const TComponent& component) {
  const std::string& cls = component.ClassName();
  // The cut goes by length alone: "TLabel" has six characters, so it loses just its "T" and gives
  // "Label".
  std::string base = cls.size() > 9 ? cls.substr(9) : (cls.size() > 1 && cls[0] == 'T' ? cls.substr(1) : cls);
  // The base becomes part of a component name, so a remainder that is no identifier, such as one
  // beginning with a digit, is replaced.
  if (!component::IsValidIdent(base)) base = "Component";
  return base;
}

}  // namespace

// --- TPropertyAddon ----------------------------------------------------------

const TClassInfo& TPropertyAddon::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TPropertyAddon>("TPropertyAddon", &TComponent::StaticClass())
          .Creatable()
          .Object<TComponent>("Component", &TPropertyAddon::Component, &TPropertyAddon::SetComponent)
          .Object<TStrings>("Properties", [](const TPropertyAddon& a) { return a.Properties(); },
                            &TPropertyAddon::SetProperties)
          .Build();
  return info;
}

TPropertyAddon::TPropertyAddon(TComponent* owner) : TComponent(owner) {}

TPropertyAddon::~TPropertyAddon() = default;

void TPropertyAddon::SetComponent(TComponent* value) {
  if (component_ == value) return;
  // The link to the old component is dropped first, so that its later removal no longer concerns
  // this add-on.
  if (component_) RemoveFreeNotification(component_);
  component_ = value;
  if (value) FreeNotification(value);
}

void TPropertyAddon::SetProperties(TStrings* value) {
  if (value) properties_.Assign(value);
}

void TPropertyAddon::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || component != component_) return;
  // A removal while the element is re-owned keeps the reference; only an
  // element that goes away is forgotten, and with it its values unless the
  // store keeps them (while it writes).
  if (!component->IsDestroying()) {
    FreeNotification(component);  // the removal dropped the link
    return;
  }
  // Cleared before the store is asked: an add-on that survives keeps its lines but has no element,
  // which is what RemoveOrphans looks for.
  component_ = nullptr;
  // Free destroys this very object, so no member may be touched after it.
  if (auto* store = component::DynamicCast<TPropertyAddons>(Owner()); store && store->TrackRemovals()) Free();
}

// --- TPropertyAddons ---------------------------------------------------------

const TClassInfo& TPropertyAddons::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TPropertyAddons>("TPropertyAddons", &TComponent::StaticClass()).Creatable().Build();
  return info;
}

void RegisterPropertyAddonClasses() {
  static std::once_flag once;
  // Each new store comes through here; call_once limits the registration to the first.
  std::call_once(once, [] { RegisterClasses({&TPropertyAddons::StaticClass(), &TPropertyAddon::StaticClass()}); });
}

TPropertyAddons::TPropertyAddons(TComponent* owner) : TComponent(owner) { RegisterPropertyAddonClasses(); }

void TPropertyAddons::Clear() { DestroyComponents(); }

TPropertyAddon* TPropertyAddons::FindAddon(const TComponent* component) const {
  if (!component) return nullptr;
  for (TComponent* c : ComponentList())
    if (auto* addon = component::DynamicCast<TPropertyAddon>(c); addon && addon->Component() == component) return addon;
  return nullptr;
}

std::string TPropertyAddons::GetValue(const TComponent* component, std::string_view name, const std::string& def) const {
  const TPropertyAddon* addon = FindAddon(component);
  std::string value = addon ? addon->Properties()->Values(name) : std::string();
  // A line "Name=" and a missing line look alike here: both give def, so an empty text cannot be
  // told from an unset one.
  if (value.empty()) return def;
  return UnescapeLineBreaks(value);
}

void TPropertyAddons::SetValue(TComponent* component, std::string_view name, const std::string& value) {
  if (!component) return;
  if (component->Name().empty()) component->SetName(UniqueComponentName(component->Owner(), NameBase(*component), false));
  const std::string line = std::string(name) + "=" + EscapeLineBreaks(value);
  TPropertyAddon* addon = FindAddon(component);
  if (!addon) {
    // Created with the store as owner, which puts it into the ComponentList that FindAddon
    // searches.
    addon = component::Create<TPropertyAddon>(this);
    addon->SetComponent(component);
  }
  TStrings* lines = addon->Properties();
  const int index = lines->IndexOfName(name);
  // An existing line is overwritten in place, so repeated calls leave one line for the name.
  if (index >= 0)
    lines->SetStrings(index, line);
  else
    lines->Add(line);
}

bool TPropertyAddons::GetBoolValue(const TComponent* component, std::string_view name) const {
  // " true " counts as True; "1" or "yes" does not.
  return text::AsciiUpper(text::Trim(GetValue(component, name, "False"))) == "TRUE";
}

int TPropertyAddons::GetIntValue(const TComponent* component, std::string_view name) const {
  int value = 0;
  return TryStrToInt(text::Trim(GetValue(component, name, "0")), value) ? value : 0;
}

void TPropertyAddons::RemoveValue(TComponent* component, std::string_view name) {
  TPropertyAddon* addon = FindAddon(component);
  if (!addon) return;
  TStrings* lines = addon->Properties();
  const int index = lines->IndexOfName(name);
  if (index >= 0) lines->Delete(index);
  // Tested even when no line matched, so an add-on that was already empty goes too. False and 0
  // are thus stored by absence, and the getters' defaults read them back.
  if (lines->Count() == 0) addon->Free();
}

void TPropertyAddons::SetBoolValue(TComponent* component, std::string_view name, bool value) {
  if (value)
    SetValue(component, name, "True");
  else
    RemoveValue(component, name);
}

void TPropertyAddons::SetIntValue(TComponent* component, std::string_view name, int value) {
  if (value != 0)
    SetValue(component, name, std::to_string(value));
  else
    RemoveValue(component, name);
}

void TPropertyAddons::RemoveOrphans() {
  // Counting down matters because Free takes the add-on out of the list: once index 2 is gone, 1
  // and 0 still mean the same components. The bounds test covers a Free that shrinks the list by
  // more than one.
  for (int i = ComponentCount(); i-- > 0;) {
    if (i >= ComponentCount()) continue;
    auto* addon = component::DynamicCast<TPropertyAddon>(Components(i));
    if (addon && !addon->Component()) addon->Free();
  }
}

void TPropertyAddons::GetChildren(const TGetChildProc& proc, TComponent*) {
  // Iterates over a copy, so that proc may change the store's own list during the loop.
  const std::vector<TComponent*> owned = ComponentList();
  for (TComponent* c : owned)
    if (!c->HasParent()) proc(c);
}

void TPropertyAddons::Notification(TComponent* component, TOperation operation) {
  // IsDestroying is not asked here, unlike in TPropertyAddon: with tracking on, a removal notice
  // that reaches the store frees the add-on even if the element is only changing owner. Code that
  // re-owns elements has to switch tracking off first.
  if (operation == opRemove && trackRemovals_ && component && !component->Is<TPropertyAddon>()) {
    for (int i = ComponentCount(); i-- > 0;) {
      if (i >= ComponentCount()) continue;
      auto* addon = component::DynamicCast<TPropertyAddon>(Components(i));
      if (addon && addon->Component() == component) addon->Free();
    }
  }
  TComponent::Notification(component, operation);
}
