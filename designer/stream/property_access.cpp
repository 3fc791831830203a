/*
 * Reads and writes a component's published properties by name alone. The typed routines hand the
 * name and a test of kind and accessor to PropOfKind, then call the accessor only on the entry
 * that comes back. A null component, an unknown name, another kind or a missing accessor therefore
 * ends in the neutral result or in no write. Booleans travel through the integer pair as 0 and 1.
 * Nothing is kept between calls; the name is looked up again each time.
 */
#include "designer/stream/property_access.h"

#include "platform/component/graphics.h"
#include "platform/component/typinfo.h"

namespace {

bool IsOrdinal(TTypeKind kind) {
  return kind == TTypeKind::tkInteger || kind == TTypeKind::tkInt64 || kind == TTypeKind::tkEnumeration ||
         kind == TTypeKind::tkSet;
}

// The property when the component publishes it with that kind.
const TPropInfo* PropOfKind(const TPersistent* component, std::string_view name, bool (*fits)(const TPropInfo&)) {
  // The lookup needs an object, so null ends here; this is why the callers can pass a component on
  // untested.
  if (!component) return nullptr;
  const TPropInfo* prop = GetPropInfo(component, name);
  return prop && fits(*prop) ? prop : nullptr;
}

// Kind and accessor are tested together, so the caller may invoke GetOrd without a check of its
// own; a property without a getter reads as 0.
bool OrdinalReadable(const TPropInfo& p) { return IsOrdinal(p.Kind) && static_cast<bool>(p.GetOrd); }
bool OrdinalWritable(const TPropInfo& p) { return IsOrdinal(p.Kind) && static_cast<bool>(p.SetOrd); }
bool FloatReadable(const TPropInfo& p) { return p.Kind == TTypeKind::tkFloat && static_cast<bool>(p.GetFloat); }
bool FloatWritable(const TPropInfo& p) { return p.Kind == TTypeKind::tkFloat && static_cast<bool>(p.SetFloat); }
bool StrReadable(const TPropInfo& p) { return p.Kind == TTypeKind::tkString && static_cast<bool>(p.GetStr); }
bool StrWritable(const TPropInfo& p) { return p.Kind == TTypeKind::tkString && static_cast<bool>(p.SetStr); }
bool ObjectReadable(const TPropInfo& p) { return p.Kind == TTypeKind::tkClass && static_cast<bool>(p.GetObject); }
// Asks for no accessor, since SetObjectPropByName can work with a setter or a getter and picks
// between them itself.
bool ObjectProp(const TPropInfo& p) { return p.Kind == TTypeKind::tkClass; }
bool MethodWritable(const TPropInfo& p) { return p.Kind == TTypeKind::tkMethod && static_cast<bool>(p.SetMethod); }

}  // namespace

bool HasPublishedProp(const TPersistent* component, std::string_view propName) {
  // Kind and accessors are not looked at: True here does not promise that a typed read or write
  // will take effect.
  return component && GetPropInfo(component, propName) != nullptr;
}

TPersistent* GetObjectPropByName(const TPersistent* component, std::string_view propName) {
  const TPropInfo* prop = PropOfKind(component, propName, ObjectReadable);
  return prop ? prop->GetObject(component) : nullptr;
}

void SetObjectPropByName(TPersistent* component, std::string_view propName, TPersistent* value) {
  const TPropInfo* prop = PropOfKind(component, propName, ObjectProp);
  if (!prop) return;
  const TClassInfo* cls = prop->ClassType();
  // Null passes this test so that a reference can be cleared; a property that names no class takes
  // an object of any class.
  if (value && cls && !value->InheritsFrom(*cls)) return;
  if (prop->SetObject) {
    // The setter receives null as well. Without a setter null changes nothing, as there is no
    // object to copy from.
    prop->SetObject(component, value);
  } else if (value && !prop->IsComponentReference() && prop->GetObject) {
    // A sub-object without setter is written by assignment to the one it has.
    if (TPersistent* target = prop->GetObject(component)) target->Assign(value);
  }
}

bool GetBoolPropByName(const TPersistent* component, std::string_view propName) {
  // An exact comparison: an ordinal of 2 or -1 reads as False although it is not zero.
  return GetIntPropByName(component, propName) == 1;
}

void SetBoolPropByName(TPersistent* component, std::string_view propName, bool value) {
  SetIntPropByName(component, propName, value ? 1 : 0);
}

void SetBoolPropIfAssigned(TPersistent* component, std::string_view propName, bool value) {
  if (component) SetBoolPropByName(component, propName, value);
}

std::int64_t GetIntPropByName(const TPersistent* component, std::string_view propName) {
  const TPropInfo* prop = PropOfKind(component, propName, OrdinalReadable);
  // 0 is also the answer for a property that cannot be read, so the result alone does not tell the
  // two apart.
  return prop ? prop->GetOrd(component) : 0;
}

void SetIntPropByName(TPersistent* component, std::string_view propName, std::int64_t value) {
  if (const TPropInfo* prop = PropOfKind(component, propName, OrdinalWritable)) prop->SetOrd(component, value);
}

double GetFloatPropByName(const TPersistent* component, std::string_view propName) {
  const TPropInfo* prop = PropOfKind(component, propName, FloatReadable);
  return prop ? prop->GetFloat(component) : 0.0;
}

void SetFloatPropByName(TPersistent* component, std::string_view propName, double value) {
  if (const TPropInfo* prop = PropOfKind(component, propName, FloatWritable)) prop->SetFloat(component, value);
}

std::string GetStrPropByName(const TPersistent* component, std::string_view propName) {
  const TPropInfo* prop = PropOfKind(component, propName, StrReadable);
  return prop ? prop->GetStr(component) : std::string();
}

void SetStrPropByName(TPersistent* component, std::string_view propName, const std::string& value) {
  if (const TPropInfo* prop = PropOfKind(component, propName, StrWritable)) prop->SetStr(component, value);
}

void SetMethodPropByName(TPersistent* component, std::string_view propName, const TMethod& method) {
  if (const TPropInfo* prop = PropOfKind(component, propName, MethodWritable)) prop->SetMethod(component, method);
}

void SetMethodPropIfAssigned(TPersistent* component, std::string_view propName, const TMethod& method) {
  if (component) SetMethodPropByName(component, propName, method);
}

TFont* GetFontProp(const TPersistent* component) {
  return component::DynamicCast<TFont>(GetObjectPropByName(component, "Font"));
}
