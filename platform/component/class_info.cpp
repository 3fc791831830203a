/*
 * Answers questions about classes, properties and published methods from tables linked by parent
 * pointers. Member lookups start at the object's own class and climb to the root, so a
 * descendant's declaration hides an inherited one. Classes are identified by the address of their
 * TClassInfo, not by name, which is why each StaticClass hands out a single static instance.
 */
#include "platform/component/class_info.h"

#include <algorithm>

#include "platform/component/component.h"
#include "platform/component/class_builder.h"

const TClassInfo& TObject::StaticClass() {
  static const TClassInfo info("TObject", nullptr);
  return info;
}

const std::string& TObject::ClassName() const { return ClassType().Name(); }

bool TObject::InheritsFrom(const TClassInfo& cls) const { return ClassType().InheritsFrom(cls); }

// The view points into Names, so it is valid only as long as this TEnumInfo is.
std::string_view TEnumInfo::NameOf(std::int64_t value) const {
  if (value < 0 || value >= static_cast<std::int64_t>(Names.size())) return {};
  return Names[static_cast<std::size_t>(value)];
}

std::optional<std::int64_t> TEnumInfo::ValueOf(std::string_view name) const {
  for (std::size_t i = 0; i < Names.size(); ++i)
    if (Names[i].size() == name.size() && component::SameText(Names[i], name)) return static_cast<std::int64_t>(i);
  return std::nullopt;
}

namespace component {
const TEnumInfo& BooleanEnumInfo() {
  static const TEnumInfo info{"Boolean", {"False", "True"}};
  return info;
}
}  // namespace component

// On failure value stays untouched. The fold sets bit 0x20, so 'C' (0x43) and 'c' (0x63) agree; it
// only filters, and SameText decides. The test for an empty ident keeps ident[0] from being read.
bool IdentToInt(std::string_view ident, std::int64_t& value, const TIdentMap& map) {
  // Names that differ in their first letter (case aside) are passed over
  // without the full comparison: colour maps are long.
  const auto folded = [](char c) { return static_cast<unsigned char>(c) | 0x20u; };
  for (const auto& e : map)
    if (e.Name.size() == ident.size() && (ident.empty() || folded(e.Name[0]) == folded(ident[0])) &&
        component::SameText(e.Name, ident)) {
      value = e.Value;
      return true;
    }
  return false;
}

// When several names share a value, the first in the map is the one returned, so the order of
// entries matters.
bool IntToIdent(std::int64_t value, std::string& ident, const TIdentMap& map) {
  for (const auto& e : map)
    if (e.Value == value) {
      ident = e.Name;
      return true;
    }
  return false;
}

bool TPropInfo::IsComponentReference() const {
  return Kind == TTypeKind::tkClass && ClassOf && ClassOf().InheritsFrom(TComponent::StaticClass());
}

// Only the setter belonging to Kind counts. A property built by Object with nullptr as its setter
// has no SetObject and is read-only.
bool TPropInfo::Writable() const {
  switch (Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkSet: return static_cast<bool>(SetOrd);
    case TTypeKind::tkFloat: return static_cast<bool>(SetFloat);
    case TTypeKind::tkString: return static_cast<bool>(SetStr);
    case TTypeKind::tkClass: return static_cast<bool>(SetObject);
    case TTypeKind::tkMethod: return static_cast<bool>(SetMethod);
  }
  return false;
}

// A class counts as inheriting from itself.
bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    if (c == &other) return true;
  return false;
}

TPersistent* TClassInfo::CreateInstance(TComponent* owner) const {
  if (!factory_) throw EComponentError("Klasse " + name_ + " kann nicht erzeugt werden");
  return factory_(owner);
}

// The chain is gathered upwards and then read backwards to put the root first. With A and B in the
// base, and A and C in the descendant, the result is the descendant's A, then B, then C. The
// pointers refer to the classes' own tables.
std::vector<const TPropInfo*> TClassInfo::AllProps() const {
  std::vector<const TClassInfo*> chain;
  for (const TClassInfo* c = this; c; c = c->parent_) chain.push_back(c);
  std::vector<const TPropInfo*> result;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const auto& p : (*it)->props_) {
      auto same = std::find_if(result.begin(), result.end(),
                               [&](const TPropInfo* q) { return component::SameText(q->Name, p.Name); });
      if (same != result.end())
        *same = &p;  // redeclared: the descendant's version at the base's place
      else
        result.push_back(&p);
    }
  return result;
}

const TPropInfo* TClassInfo::FindProp(std::string_view name) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    for (const auto& p : c->props_)
      if (p.Name.size() == name.size() && component::SameText(p.Name, name)) return &p;
  return nullptr;
}

const TMethodEntry* TClassInfo::FindMethod(std::string_view name) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    for (const auto& m : c->methods_)
      if (m->Name.size() == name.size() && component::SameText(m->Name, name)) return m.get();
  return nullptr;
}

// Compares addresses without dereferencing code, so a pointer that belongs to no class in this
// chain simply yields null.
const TMethodEntry* TClassInfo::MethodAt(const TMethodEntry* code) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    for (const auto& m : c->methods_)
      if (m.get() == code) return code;
  return nullptr;
}
