#pragma once
// The click catcher: watches the application's input while enabled, so that
// a click on any element of the surface (which knows nothing of the
// designer) reaches the editor through OnClick, and a Ctrl+drag draws a
// rubber band that selects several elements at once (OnMultiSelect). The
// desktop turns its mouse events into messages for ApplicationMessage.

#include <functional>
#include <memory>
#include <vector>

#include "platform/component/control.h"

using TMouseCatcherOnClickEvent =
    std::function<void(TControl* control, TMouseButton button, TShiftState shift, int x, int y, bool& handled)>;
using TMouseCatcherOnMultiSelect = std::function<void(const std::vector<TControl*>& controls)>;

// One input message as the catcher reads it: what happened, where on the
// screen, and the modifier keys and buttons held (ssShift, ssCtrl, ssAlt,
// ssLeft ...).
enum class TCatcherMessageKind { LeftButtonDown, LeftButtonDoubleClick, RightButtonDown, LeftButtonUp, MouseMove, Other };
struct TCatcherMessage {
  TCatcherMessageKind Kind = TCatcherMessageKind::Other;
  TPoint Screen;
  TShiftState Keys;
};

class TMouseClickCatcher;

// What watches the application's input for an enabled catcher; the
// desktop makes one per enabled catcher (and drops it on disabling).
class TCatcherWatch {
public:
  virtual ~TCatcherWatch() = default;
  // The rubber band changed: show it anew.
  virtual void BandChanged() {}
};
using TCatcherWatchMaker = std::function<std::unique_ptr<TCatcherWatch>(TMouseClickCatcher& catcher)>;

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

  // One message of the application's input; handled when the catcher used
  // it (the message then goes no further).
  void ApplicationMessage(const TCatcherMessage& message, bool& handled);
  // The clicked control at a screen point: topmost first, controls of
  // another owner than ParentControl's passed over (the selection frame
  // among them), bounds grown by 2, a deeper hit wins.
  TControl* FindClickedControl(TPoint screen) const;
  // Not a form, not the selection frame, inside ParentControl and owned by
  // its owner.
  bool IsSelectable(const TControl* control) const;
  // IsSelectable for a control already known to lie inside ParentControl.
  bool IsSelectableInside(const TControl* control) const;
  // The selectable controls a band (screen rectangle) touches, ordered by
  // (Top, Left), ties in parent order.
  std::vector<TControl*> CollectBandControls(const TRect& band) const;

  // The rubber band (normalised, screen coordinates) while one is drawn.
  bool RubberBandActive() const { return bandActive_; }
  TRect RubberBand() const;
  // Ends a rubber band without selecting (the mouse grab was lost).
  void CancelRubberBand();

  // Installs the maker of watches; catchers enabled before get theirs now.
  static void SetWatchMaker(TCatcherWatchMaker maker);

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  void Link(TWinControl*& field, TWinControl* value);
  bool InsideParent(TPoint screen) const;
  TPoint ClampToParent(TPoint screen) const;
  void EndBand();
  void BandChanged();
  bool enabled_ = false;
  TWinControl* parentControl_ = nullptr;
  TWinControl* boundsRectControl_ = nullptr;
  bool bandActive_ = false;
  TPoint bandStart_{}, bandEnd_{};
  std::unique_ptr<TCatcherWatch> watch_;
};
