#pragma once
// The click catcher as model: its properties and the rules that tie it to
// its surface. The surface installs the message handler that turns clicks
// on the elements into OnClick and a Ctrl+drag into OnMultiSelect.

#include <functional>
#include <vector>

#include "platform/component/control.h"

using TMouseCatcherOnClickEvent =
    std::function<void(TControl* control, TMouseButton button, TShiftState shift, int x, int y, bool& handled)>;
using TMouseCatcherOnMultiSelect = std::function<void(const std::vector<TControl*>& controls)>;

class TMouseClickCatcher : public TComponent {
  TV_CLASS(TMouseClickCatcher)
public:
  explicit TMouseClickCatcher(TComponent* owner);
  ~TMouseClickCatcher() override;

  // Enabling needs ParentControl; without one it stays off.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  TWinControl* ParentControl() const { return parentControl_; }
  // Losing the control disables the catcher.
  void SetParentControl(TWinControl* value);
  // Clicks outside this control are ignored.
  TWinControl* BoundsRectControl() const { return boundsRectControl_; }
  void SetBoundsRectControl(TWinControl* value);
  bool ForwardMouseEvents = false;
  TMouseCatcherOnClickEvent OnClick;
  TMouseCatcherOnMultiSelect OnMultiSelect;

  // Told when the catcher starts or stops watching the application's input;
  // the surface installs its handler here.
  std::function<void(bool watching)> OnWatchingChanged;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  void Link(TWinControl*& field, TWinControl* value);
  bool enabled_ = false;
  TWinControl* parentControl_ = nullptr;
  TWinControl* boundsRectControl_ = nullptr;
};
