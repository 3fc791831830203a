/*
 * Reads and writes an object's published properties by name and turns enumerations and sets into
 * text and back. An accessor fetches a TPropInfo from the object's class information, compares its
 * kind and calls the function stored in it. Readers look up through GetPropInfo and handle a
 * missing entry themselves, while writers use Need, which throws. A kind that does not fit ends in
 * WrongKind for both.
 */
#include "platform/component/typinfo.h"

#include "platform/component/collection.h"

namespace {

// A null instance ends in the same exception as an unknown name, because GetPropInfo answers
// nullptr for both.
const TPropInfo& Need(const TObject* instance, std::string_view name) {
  const TPropInfo* p = GetPropInfo(instance, name);
  if (!p) throw EPropertyError("Eigenschaft " + std::string(name) + " existiert nicht");
  return *p;
}

// Being noreturn, it can stand as the last statement of a getter that has no value left to return.
[[noreturn]] void WrongKind(const TPropInfo& p) {
  throw EPropertyError("Ung\xFCltiger Eigenschaftstyp: " + p.Name);
}

bool IsOrdinal(const TPropInfo& p) {
  return p.Kind == TTypeKind::tkInteger || p.Kind == TTypeKind::tkInt64 || p.Kind == TTypeKind::tkEnumeration ||
         p.Kind == TTypeKind::tkSet;
}

}  // namespace

const TPropInfo* GetPropInfo(const TObject* instance, std::string_view name) {
  return instance ? instance->ClassType().FindProp(name) : nullptr;
}

bool IsPublishedProp(const TObject* instance, std::string_view name) { return GetPropInfo(instance, name) != nullptr; }

// A property without a Stored predicate counts as stored.
bool IsStoredProp(const TPersistent* instance, const TPropInfo& prop) { return !prop.Stored || prop.Stored(instance); }

std::int64_t GetOrdProp(const TPersistent* instance, std::string_view name) {
  const TPropInfo* p = GetPropInfo(instance, name);
  if (!p) return 0;
  if (IsOrdinal(*p)) return p->GetOrd(instance);
  // An object property yields its address as a number. SetOrdProp refuses this kind, so the number
  // cannot be written back that way.
  if (p->Kind == TTypeKind::tkClass) return reinterpret_cast<std::intptr_t>(p->GetObject(instance));
  WrongKind(*p);
}

void SetOrdProp(TPersistent* instance, std::string_view name, std::int64_t value) {
  const TPropInfo& p = Need(instance, name);
  // A property without a setter is read-only and is reported like a wrong kind.
  if (!IsOrdinal(p) || !p.SetOrd) WrongKind(p);
  p.SetOrd(instance, value);
}

double GetFloatProp(const TPersistent* instance, std::string_view name) {
  const TPropInfo* p = GetPropInfo(instance, name);
  if (!p) return 0;
  if (p->Kind == TTypeKind::tkFloat) return p->GetFloat(instance);
  // Ordinals are widened to double, which is exact up to 2^53 in magnitude. SetFloatProp does not
  // accept them in return.
  if (IsOrdinal(*p)) return static_cast<double>(p->GetOrd(instance));
  WrongKind(*p);
}

void SetFloatProp(TPersistent* instance, std::string_view name, double value) {
  const TPropInfo& p = Need(instance, name);
  if (p.Kind != TTypeKind::tkFloat || !p.SetFloat) WrongKind(p);
  p.SetFloat(instance, value);
}

std::string GetStrProp(const TPersistent* instance, std::string_view name) {
  const TPropInfo* p = GetPropInfo(instance, name);
  if (!p) return {};
  if (p->Kind != TTypeKind::tkString) WrongKind(*p);
  return p->GetStr(instance);
}

void SetStrProp(TPersistent* instance, std::string_view name, const std::string& value) {
  const TPropInfo& p = Need(instance, name);
  if (p.Kind != TTypeKind::tkString || !p.SetStr) WrongKind(p);
  p.SetStr(instance, value);
}

TPersistent* GetObjectProp(const TPersistent* instance, std::string_view name) {
  const TPropInfo* p = GetPropInfo(instance, name);
  if (!p) return nullptr;
  if (p->Kind != TTypeKind::tkClass) WrongKind(*p);
  return p->GetObject(instance);
}

void SetObjectProp(TPersistent* instance, std::string_view name, TPersistent* value) {
  const TPropInfo& p = Need(instance, name);
  if (p.Kind != TTypeKind::tkClass) WrongKind(p);
  if (p.SetObject) {
    p.SetObject(instance, value);
    return;
  }
  // A read-only sub-object: assign the value into it.
  TPersistent* target = p.GetObject(instance);
  if (!target) WrongKind(p);
  target->Assign(value);
}

TMethod GetMethodProp(const TPersistent* instance, std::string_view name) {
  const TPropInfo* p = GetPropInfo(instance, name);
  if (!p) return {};
  if (p->Kind != TTypeKind::tkMethod) WrongKind(*p);
  return p->GetMethod(instance);
}

void SetMethodProp(TPersistent* instance, std::string_view name, const TMethod& method) {
  const TPropInfo& p = Need(instance, name);
  if (p.Kind != TTypeKind::tkMethod || !p.SetMethod) WrongKind(p);
  // The setter answers false for a method that does not fit. The method may be empty, hence the
  // test of Code before its name is used.
  if (!p.SetMethod(instance, method))
    throw EPropertyError("Methode " + (method.Code ? method.Code->Name : std::string{}) + " passt nicht zu " + p.Name);
}

void component::SetMethodPropByMethodName(TPersistent* instance, std::string_view name, TPersistent* data,
                               std::string_view methodName) {
  // Missing data or an empty name clears the event instead of failing.
  if (!data || methodName.empty()) {
    SetMethodProp(instance, name, TMethod{});
    return;
  }
  const TMethodEntry* m = data->ClassType().FindMethod(methodName);
  if (!m) throw EPropertyError("Methode " + std::string(methodName) + " nicht gefunden");
  SetMethodProp(instance, name, TMethod{m, data});
}

std::string GetEnumName(const TEnumInfo& type, std::int64_t value) { return std::string(type.NameOf(value)); }

int GetEnumValue(const TEnumInfo& type, std::string_view name) {
  auto v = type.ValueOf(name);
  return v ? static_cast<int>(*v) : -1;
}

std::string GetEnumProp(const TPersistent* instance, std::string_view name) {
  const TPropInfo* p = GetPropInfo(instance, name);
  if (!p) return {};
  if (p->Kind != TTypeKind::tkEnumeration) WrongKind(*p);
  return GetEnumName(*p->EnumInfo, p->GetOrd(instance));
}

void SetEnumProp(TPersistent* instance, std::string_view name, std::string_view value) {
  const TPropInfo& p = Need(instance, name);
  if (p.Kind != TTypeKind::tkEnumeration || !p.SetOrd) WrongKind(p);
  int v = GetEnumValue(*p.EnumInfo, value);
  if (v < 0) throw EPropertyError("Ung\xFCltiger Eigenschaftswert: " + std::string(value));
  p.SetOrd(instance, v);
}

std::string SetToString(const TEnumInfo& element, std::uint64_t bits, bool brackets) {
  std::string out;
  // Bit i stands for Names[i], so bits = 5 gives the first and third names. The limit of 64 keeps
  // the shift within the width of the type.
  for (std::size_t i = 0; i < element.Names.size() && i < 64; ++i)
    if (bits & (std::uint64_t{1} << i)) {
      if (!out.empty()) out += ',';
      out += element.Names[i];
    }
  return brackets ? "[" + out + "]" : out;
}

std::uint64_t StringToSet(const TEnumInfo& element, std::string_view text) {
  // The cast matters for cp1252 letters above 127: as negative chars they would compare below a
  // space and be cut off.
  auto trim = [](std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
  };
  text = trim(text);
  if (!text.empty() && text.front() == '[') text.remove_prefix(1);
  if (!text.empty() && text.back() == ']') text.remove_suffix(1);
  std::uint64_t bits = 0;
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view part = trim(text.substr(0, comma));
    // Without the npos case, comma + 1 would wrap to 0 and the loop would read the last name
    // forever.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    // Empty parts are skipped, so "[]" gives 0 and a trailing comma does no harm.
    if (part.empty()) continue;
    auto v = element.ValueOf(part);
    // An ordinal of 64 or more has no bit in the result and is refused like an unknown name.
    if (!v || *v >= 64) throw EPropertyError("Ung\xFCltiger Eigenschaftswert: " + std::string(part));
    bits |= std::uint64_t{1} << *v;
  }
  return bits;
}
