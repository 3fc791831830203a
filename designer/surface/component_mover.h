#pragma once
// The selection frame of the design surface as model: a windowed control
// laid over the selected elements (a sibling of them, 2 pixels bigger to the
// left and top and 3 to the right and bottom), that keeps the selection and
// moves and resizes the selected elements when its bounds are set, under the
// minimum sizes and the elements' lock flags. It takes the mouse and the
// keys (drags with a rubber rectangle, handles, arrow keys, Tab); the
// surface (a view) draws its handles and rubber rectangle and feeds it the
// input. Ticks come from Clock::Current().

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/component/control.h"

class TRuntimeComponentLoader;

// What the frame asks of the surface: take the mouse, let it go, take the
// keyboard focus.
enum class TMoverInput { CaptureMouse, ReleaseCapture, TakeFocus };

// A frame's place and size as a drag computes them.
struct TDragGeometry {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  friend bool operator==(const TDragGeometry&, const TDragGeometry&) = default;
};

// What a drag obeys: the grid, the smallest element and the proportions of
// the first selected element (width / height; 0 when it has none, as an
// element without height).
struct TDragRules {
  int GridSizeX = 5, GridSizeY = 5;
  int MinElementWidth = 10, MinElementHeight = 10;
  double Ratio = 0;
};

// A handle of the frame: its code (0 = none, the frame moves; 1 top left,
// 2 top right, 3 bottom left, 4 bottom right, 5 top middle, 6 left middle,
// 7 bottom middle, 8 right middle) and its cursor.
struct TMoverHandle {
  int Code = 0;
  TCursor Cursor = crDefault;
  friend bool operator==(const TMoverHandle&, const TMoverHandle&) = default;
};

namespace designer {
// The handle under (x, y) of a frame width x height (frame client
// coordinates): less than 6 pixels from it in both directions; the first of
// the table order wins. Code 0 and crDefault when none is hit.
TMoverHandle HandleAt(int x, int y, int width, int height);
// The cursor of a handle code (crDefault for 0).
TCursor HandleCursor(int code);
// The new frame bounds of a drag from the drag start by (dX, dY) on handle:
// moves and edges snap to the grid (NoGrid: a grid of 1), symmetric resizing
// moves the opposite edge by as much and does not snap; handle 4 with NoGrid
// keeps rules.Ratio when there is one; at least the smallest element size.
TDragGeometry ComputeDragBounds(const TDragGeometry& frame, int handle, int dX, int dY, bool symmetric, bool noGrid,
                                const TDragRules& rules);
// The 5 x 5 handle squares of a frame (frame client coordinates, right and
// bottom excluded) over the selected elements' bounds (frame client
// coordinates): the four corners of each, with one element also the four edge
// middles.
std::vector<TRect> HandleSquares(const std::vector<TRect>& elements);
bool IsSizingCursor(TCursor cursor);
// The system's double-click time in milliseconds (500 until the desktop sets it).
unsigned DoubleClickTime();
void SetDoubleClickTime(unsigned milliseconds);
// The topmost control of container under point (container client
// coordinates) whose bounds grown by 2 hold it, searched into containers (a
// deeper hit wins); controls of another owner than owner and skip are
// passed over. Null when none.
TControl* FindControlAt(const TWinControl* container, TPoint point, const TComponent* owner, const TControl* skip);
}  // namespace designer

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
  // Mouse and keys in frame client coordinates. Mouse-down selects what
  // lies under the point or starts a drag (in forward mode it only reports
  // the element under the point, or ParentControl, through OnMouseDown);
  // mouse-move shows the handle cursors and the rubber rectangle of a drag;
  // mouse-up sets the frame's bounds when the drag lasted DragMinTime.
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  // After OnKeyDown (where the editor takes its own keys): Tab, Return,
  // Escape and the arrows.
  void KeyDown(int& key, TShiftState shift) override;

  // The bounds a drag to (x, y) gives (frame client coordinates).
  TDragGeometry ComputeDragBounds(int x, int y, bool symmetric, bool noGrid) const;
  // Erases the rubber rectangle drawn last and, with draw, remembers the one
  // for a drag to (x, y): the elements' extent within the new bounds.
  void DrawDragFrame(int x, int y, bool symmetric, bool noGrid, bool draw);
  // The rubber rectangle shown, in the frame's parent's client coordinates;
  // empty when none.
  TRect RubberRect() const { return lastRubber_; }
  bool Dragging() const { return dragging_; }
  int ActiveHandle() const { return activeHandle_; }
  // The handle squares to draw (frame client coordinates) and their colour.
  std::vector<TRect> Handles() const;
  TColor HandleColor() const { return selection_.size() == 1 ? Color() : secondaryColor_; }

  // The one way to the surface's mouse capture and keyboard focus: through
  // the view that shows the frame (or its parent).
  virtual void InputRequest(TMoverInput request);

protected:
  void Notification(TComponent* component, TOperation operation) override;
  void BeforeDestruction() override;

private:
  TRuntimeComponentLoader* Loader() const;
  // The frame's own bounds, leaving the elements where they are.
  void SetFrameBounds(int left, int top, int width, int height);
  void AddOne(TControl* control);
  // Candidates of SelectNext/SelectPrevious in screen order, ties in
  // parent order.
  std::vector<TControl*> TabOrder() const;
  void SelectByTab(bool forward);
  void Watch(TComponent* component);
  void Unwatch(TComponent* component);
  // A double click: the flag, or a second left click on the same first
  // selected element within the double-click time (asked only when the
  // event is set).
  bool DoubleClicked(TMouseButton button, TShiftState shift);
  TPoint ClampToParent(int x, int y) const;
  void Arrow(int key, TShiftState shift);

  TWinControl* parentControl_ = nullptr;
  TColor secondaryColor_ = 0x808080;
  std::vector<TControl*> selection_;
  int activeHandle_ = 0;
  TRect lastRubber_{};
  bool destroying_ = false;
  bool dragging_ = false;
  TPoint dragStart_{};
  std::uint64_t mouseDownTick_ = 0;
  bool clickRecorded_ = false;
  std::uint64_t lastClickTick_ = 0;
  const TControl* lastClickControl_ = nullptr;
};
