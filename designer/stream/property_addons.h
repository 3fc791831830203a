#pragma once
// Values the designer attaches to report elements that their classes do not
// have ("GroupID", the lock flags "BlockMove", "BlockResize", "BlockEdit",
// "BlockDelete", "BlockChange", "BlockSelection"). They live in one store per
// loader, one add-on per element, and are saved as a component stream of
// their own (the store is the root, each add-on a child).
//
// Values are text; a CR LF inside a value is stored as the three characters
// "\~n".

#include <string>
#include <string_view>

#include "platform/component/component.h"
#include "platform/component/strings.h"

// The values of one element: Name=Value lines. An add-on names its element
// through the owning form's name and the element's name when streamed.
class TPropertyAddon : public TComponent {
  TV_CLASS(TPropertyAddon)
public:
  explicit TPropertyAddon(TComponent* owner);
  ~TPropertyAddon() override;

  TComponent* Component() const { return component_; }
  void SetComponent(TComponent* value);
  TStrings* Properties() { return &properties_; }
  const TStrings* Properties() const { return &properties_; }
  void SetProperties(TStrings* value);  // copies the lines

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  TComponent* component_ = nullptr;
  TStringList properties_;
};

class TPropertyAddons : public TComponent {
  TV_CLASS(TPropertyAddons)
public:
  explicit TPropertyAddons(TComponent* owner);

  // While on, an element's removal frees its add-on. Off while elements are
  // re-owned for writing, so that they keep their values.
  bool TrackRemovals() const { return trackRemovals_; }
  void SetTrackRemovals(bool value) { trackRemovals_ = value; }

  // Frees every add-on, the last first.
  void Clear();
  TPropertyAddon* FindAddon(const TComponent* component) const;
  // The value of name ('' without add-on or line); an empty value gives def.
  std::string GetValue(const TComponent* component, std::string_view name, const std::string& def = {}) const;
  // Names an unnamed component first (add-ons find their elements by name).
  void SetValue(TComponent* component, std::string_view name, const std::string& value);
  // True when the value, trimmed, is "True" in any case.
  bool GetBoolValue(const TComponent* component, std::string_view name) const;
  // The value as an integer; a value that is no number reads as 0 (a
  // hand-edited definition must not break every click on the element).
  int GetIntValue(const TComponent* component, std::string_view name) const;
  // True sets "True"; False removes the line (and an add-on left empty).
  void SetBoolValue(TComponent* component, std::string_view name, bool value);
  // Non-zero sets the number; 0 removes the line as SetBoolValue False.
  void SetIntValue(TComponent* component, std::string_view name, int value);
  // Frees every add-on without element (after reading), the last first.
  void RemoveOrphans();

  void GetChildren(const TGetChildProc& proc, TComponent* root) override;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  void RemoveValue(TComponent* component, std::string_view name);
  bool trackRemovals_ = true;
};

// Registers TPropertyAddons and TPropertyAddon for streaming (once).
void RegisterPropertyAddonClasses();
