/*
 * Keeps the list of added element kinds and does the designer's work for them. Registration checks
 * an entry and takes ownership; creating, recognising and editing an element then start with a
 * linear search of the list by key or by class. The pointers the searches return stay good while
 * the list grows, because each entry is a heap object of its own, but they dangle once that entry
 * is unregistered.
 */
#include "designer/ui/extra_element_types.h"

#include <algorithm>

#include "designer/engine/rep_designer.h"
#include "platform/component/component.h"
#include "platform/component/control.h"

namespace {

std::vector<std::unique_ptr<TExtraElementType>>& Entries() {
  // Built on the first call, so a registration that runs during static initialisation already
  // finds a list.
  static std::vector<std::unique_ptr<TExtraElementType>> entries;
  return entries;
}

// The add modes the design engine places itself.
constexpr int kLastEngineMode = amChildBand;

}  // namespace

const std::vector<std::unique_ptr<TExtraElementType>>& ExtraElementTypes() { return Entries(); }

void RegisterExtraElementType(std::unique_ptr<TExtraElementType> entry) {
  if (!entry || !entry->ElementClass) throw EComponentError("Elementart ohne Klasse");
  if (entry->Key >= 0 && entry->Key <= kLastEngineMode)
    throw EComponentError("Elementart " + std::to_string(entry->Key) + " ist eingebaut");
  // Keys must be unique because a search by key returns the first match and would hide a later
  // entry.
  if (FindExtraElementTypeByKey(entry->Key))
    throw EComponentError("Elementart " + std::to_string(entry->Key) + " ist schon registriert");
  Entries().push_back(std::move(entry));
}

void UnregisterExtraElementType(int key) {
  auto& entries = Entries();
  const auto it = std::find_if(entries.begin(), entries.end(), [key](const auto& e) { return e->Key == key; });
  if (it != entries.end()) entries.erase(it);
}

const TExtraElementType* FindExtraElementTypeByKey(int key) {
  for (const auto& e : Entries())
    if (e->Key == key) return e.get();
  return nullptr;
}

const TExtraElementType* FindExtraElementTypeByClass(const TClassInfo& cls) {
  for (const auto& e : Entries())
    if (e->ElementClass == &cls) return e.get();
  return nullptr;
}

TComponent* CreateExtraElement(int key, TComponent* owner) {
  const TExtraElementType* entry = FindExtraElementTypeByKey(key);
  if (!entry) return nullptr;
  TPersistent* made = entry->ElementClass->CreateInstance(owner);
  // The class may turn out not to be a component; such an object is deleted here, since the caller
  // gets null and could not free it.
  if (auto* c = component::DynamicCast<TComponent>(made)) return c;
  delete made;
  return nullptr;
}

bool IsExtraElement(const TControl* element) {
  return element && FindExtraElementTypeByClass(element->ClassType()) != nullptr;
}

bool EditExtraElement(TBRepDesigner& designer, TControl* element) {
  bool changed = false;
  const TExtraElementType* entry = element ? FindExtraElementTypeByClass(element->ClassType()) : nullptr;
  if (entry && entry->EditRoutine) entry->EditRoutine(designer, element, changed);
  return changed;
}

void ExtraElementButtonClick(const TExtraElementType& entry, TComponent* sender) {
  (void)entry;
  TComponent* owner = sender ? sender->Owner() : nullptr;
  if (!owner) return;
  for (int i = 0; i < owner->ComponentCount(); ++i)
    if (auto* designer = component::DynamicCast<TBRepDesigner>(owner->Components(i))) {
      // The first designer among the owner's components wins; without one the click has no effect.
      designer->SetAddMode(static_cast<int>(sender->Tag()));
      return;
    }
}
