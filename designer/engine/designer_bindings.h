#pragma once
// The design engine's menu items and tool buttons: the host names its
// controls (any component publishing "OnClick", "Enabled" and "Down" or
// "Checked"), the bindings wire each one's click to their command on the
// engine and enable them by the size of the selection. A control left
// unnamed has no command.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/component.h"

class TBRepDesigner;

// What the two bindings share: the references by property index and the
// wiring of their clicks.
class TBRControlBinding : public TPersistent {
  TV_CLASS(TBRControlBinding)
public:
  // One published reference and the command its click runs.
  struct TCommand {
    const char* Property;
    const char* Handler;     // null: held, not bound
    int MinSelected;         // enabled from this many selected; 0: not switched
    void (*Run)(TBRControlBinding& binding, TObject* sender);
  };
  // Wires every named control's "OnClick" to its handler; the paste
  // controls are enabled when the clipboard holds text or a picture.
  void BindControls();
  // "Enabled" by the number of selected elements.
  void EnableBySelection(int selectedCount);
  // A freed control leaves the property that named it.
  void ForgetComponent(const TComponent* component);
  TComponent* Control(std::string_view propName) const;
  void SetControl(std::string_view propName, TComponent* control);
  TBRepDesigner& Designer() const { return designer_; }

protected:
  TBRControlBinding(TBRepDesigner& designer, const std::vector<TCommand>& commands);
  const std::vector<TCommand>& commands_;
  std::vector<TComponent*> controls_;

private:
  TBRepDesigner& designer_;
};

class TBRMenuItems : public TBRControlBinding {
  TV_CLASS(TBRMenuItems)
public:
  explicit TBRMenuItems(TBRepDesigner& designer);
  static const std::vector<TCommand>& Commands();
};

class TBRSpeedButtons : public TBRControlBinding {
  TV_CLASS(TBRSpeedButtons)
public:
  explicit TBRSpeedButtons(TBRepDesigner& designer);
  static const std::vector<TCommand>& Commands();
  // The style buttons toggle on their own (group and all-up), then as above.
  void BindControls();
  // The three text-alignment buttons released.
  void ReleaseTextAlignButtons();
};

// A control pressed or released through "Down" when it publishes it, else
// "Checked"; read the same way. Null controls are skipped.
void SetControlDown(TPersistent* control, bool down);
bool ControlDown(const TPersistent* control);
