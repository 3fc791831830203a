/*
 * Keeps one process-wide list of class descriptions, for code that has only a class name in hand.
 * Registration, removal and lookup share that list behind one mutex, and the first lookup adds the
 * platform's classes before it searches. The list stores bare pointers, so a registered
 * description must stay alive until it is unregistered.
 */
#include "platform/component/class_registry.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/component/component.h"
#include "platform/component/control.h"
#include "platform/component/graphics.h"
#include "platform/component/strings.h"

namespace {

// Built on first use, so registration also works from static initializers of other source files,
// whatever their order.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

std::vector<const TClassInfo*>& ClassList() {
  static std::vector<const TClassInfo*> list;
  return list;
}

// The platform's own streamable classes (fonts, lists, data modules), known
// before the first lookup; pictures register theirs from their own library.
void RegisterPlatformClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterClasses({&TComponent::StaticClass(), &TFont::StaticClass(), &TPen::StaticClass(), &TBrush::StaticClass(),
                     &TStringList::StaticClass(), &TDataModule::StaticClass(), &TWinControl::StaticClass()});
  });
}

}  // namespace

void RegisterClass(const TClassInfo& cls) {
  std::lock_guard lock(RegistryMutex());
  auto& list = ClassList();
  for (auto& e : list)
    if (component::SameText(e->Name(), cls.Name())) {
      e = &cls;  // the latest registration of a name wins
      return;
    }
  list.push_back(&cls);
}

void RegisterClasses(std::initializer_list<const TClassInfo*> classes) {
  for (auto* c : classes) RegisterClass(*c);
}

void UnRegisterClass(const TClassInfo& cls) {
  std::lock_guard lock(RegistryMutex());
  auto& list = ClassList();
  // Matched by address: a class whose entry was taken over by a namesake removes nothing here.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const TClassInfo* e) { return e == &cls; }), list.end());
}

const TClassInfo* GetClass(std::string_view name) {
  // Before the lock, because this call ends in RegisterClass, which takes the same non-recursive
  // mutex.
  RegisterPlatformClasses();
  std::lock_guard lock(RegistryMutex());
  for (const TClassInfo* e : ClassList())
    if (e->Name().size() == name.size() && component::SameText(e->Name(), name)) return e;
  return nullptr;
}

const TClassInfo& FindClass(std::string_view name) {
  const TClassInfo* c = GetClass(name);
  if (!c) throw EClassNotFound("Klasse " + std::string(name) + " nicht gefunden");
  return *c;
}

