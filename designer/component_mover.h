#pragma once
// The selection frame of the design surface as model: a windowed control
// laid over the selected elements (a sibling of them, 2 pixels bigger to the
// left and top and 3 to the right and bottom), that keeps the selection and
// moves and resizes the selected elements when its bounds are set, under the
// minimum sizes and the elements' lock flags. The surface (a view) draws its
// handles and feeds it the mouse and the keys.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/component/control.h"

class TRuntimeComponentLoader;

// What the frame asks of the surface: take the mouse, let it go, take the
// keyboard focus.
enum class TMoverInput { CaptureMouse, ReleaseCapture, TakeFocus };

class TRuntimeComponentMover : public TWinControl {
  TV_CLASS(TRuntimeComponentMover)
public:
  explicit TRuntimeComponentMover(TComponent* owner);
  ~TRuntimeComponentMover() override;

  // Published. Color (black at creation) is the handle colour with one
  // element selected.
  TWinControl* ParentControl() const { return parentControl_; }
  void SetParentControl(TWinControl* value);
  TCursor DragCursor = crDrag;
  std::uint16_t DragMinTime = 150;
  TColor SecondaryColor() const { return secondaryColor_; }
  void SetSecondaryColor(TColor value);
  bool Locked = false;
  bool ForwardMouseEvents = false;
  int GridSizeX = 5, GridSizeY = 5;
  int KeyboardMoveX = 5, KeyboardMoveY = 5;
  int MinElementWidth = 10, MinElementHeight = 10;
  TEvent<void(TObject*)> OnSelectionChanged;     // the control added or removed; nil when cleared
  TEvent<void(TObject*)> OnControlDoubleClicked;
  TMouseEvent OnControlRightClicked;
  TEvent<void(TObject*)> BeforeResize;           // Sender = the frame
  TEvent<void(TObject*)> OnResize;               // Sender = the frame

  // Selection, first selected first.
  void SelectControl(TControl* control);
  // Adds control and, when the frame belongs to a loader, every control of
  // its parent (in parent order) with the same non-zero "GroupID".
  void AddWithGroup(TControl* control);
  void RemoveFromSelection(TComponent* component);
  void ClearSelection();
  void Deselect();
  void FitToSelection();
  int SelectedCount() const { return static_cast<int>(selection_.size()); }
  TControl* SelectedItem(int index) const;
  const std::vector<TControl*>& SelectionList() const { return selection_; }
  bool IsSelected(const TControl* control) const;

  void BringSelectionToFront();
  void SendSelectionToBack();
  void BringFrameToFront();
  void SelectParent();
  void SelectNext();
  void SelectPrevious();

  // Setting the frame's bounds moves and resizes the selected elements
  // (refused, with Locked set, when an element is locked against it).
  void SetBounds(int left, int top, int width, int height) override;
  // Cannot become True without ParentControl; False clears the selection.
  void SetEnabled(bool value) override;
  // The element under a point of container (container's client
  // coordinates): the topmost control whose bounds grown by 2 hold it, the
  // frame and controls of another owner passed over; within a container
  // its own hit wins. Null when none.
  TControl* FindControlAt(const TWinControl* container, TPoint point) const;
  // Takes the focus; in forward mode reports the element under the point
  // (or ParentControl) through OnMouseDown instead of selecting.
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  // After OnKeyDown (where the editor takes its keys): Tab and Shift+Tab
  // walk the elements, Return double-clicks the one element, Escape selects
  // the parent, the arrows move (Shift: resize; Shift+Ctrl: by the grid)
  // through the bounds setter.
  void KeyDown(int& key, TShiftState shift) override;

  // Set by the surface while the mouse drags the selection.
  bool Dragging = false;

  // The one way to the surface's mouse capture and keyboard focus; the
  // surface overrides it or sets OnInputRequest.
  virtual void InputRequest(TMoverInput request) {
    if (OnInputRequest) OnInputRequest(request);
  }
  std::function<void(TMoverInput)> OnInputRequest;

protected:
  void Notification(TComponent* component, TOperation operation) override;
  void BeforeDestruction() override;

private:
  TRuntimeComponentLoader* Loader() const;
  // The frame's own bounds, leaving the elements where they are.
  void SetFrameBounds(int left, int top, int width, int height);
  void AddOne(TControl* control);
  // Candidates of SelectNext/SelectPrevious in screen order.
  std::vector<TControl*> TabOrder() const;
  void SelectInTabOrder(bool forward);
  void Watch(TComponent* component);

  TWinControl* parentControl_ = nullptr;
  TColor secondaryColor_ = 0x808080;
  std::vector<TControl*> selection_;
  int activeHandle_ = 0;
  TRect lastRubber_{};
  bool destroying_ = false;
};
