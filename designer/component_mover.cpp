/*
 * Draws a frame around the selected elements of a form and applies moves and resizes of that frame
 * to the elements themselves. Selecting parents the frame to the elements' own container, so frame
 * and elements share one coordinate system. Keyboard input ends in SetBounds, which turns the
 * change of the frame into deltas, checks them against the loader's block flags, applies them to
 * the elements and then fits the frame again. SetFrameBounds is the way to place the frame without
 * touching any element. Free notifications keep selection_ and parentControl_ from pointing at
 * destroyed components.
 */
#include "designer/component_mover.h"

#include <algorithm>

#include "designer/property_access.h"
#include "designer/runtime_loader.h"
#include "platform/gui/keys.h"
#include "platform/component/class_builder.h"

// Enabled is read from TControl but written through the mover's own SetEnabled, so setting it by
// name also obeys the ParentControl rule and drops the selection when switched off.
const TClassInfo& TRuntimeComponentMover::StaticClass() {
  using M = TRuntimeComponentMover;
  static const TClassInfo info =
      component::ClassBuilder<M>("TRuntimeComponentMover", &TWinControl::StaticClass())
          .Object<TWinControl>("ParentControl", &M::ParentControl, &M::SetParentControl)
          .Int("DragCursor", &M::DragCursor, &M::DragCursor, crDrag, &component::CursorIdents())
          .Int("DragMinTime", &M::DragMinTime, &M::DragMinTime, 150)
          .Int("Color", &TControl::Color, &TControl::SetColor, clBlack, &component::ColorIdents())
          .Int("SecondaryColor", &M::SecondaryColor, &M::SetSecondaryColor, 0x808080, &component::ColorIdents())
          .Bool("Locked", &M::Locked, &M::Locked, false)
          .Bool("ForwardMouseEvents", &M::ForwardMouseEvents, &M::ForwardMouseEvents, false)
          .Int("GridSizeX", &M::GridSizeX, &M::GridSizeX, 5)
          .Int("GridSizeY", &M::GridSizeY, &M::GridSizeY, 5)
          .Int("KeyboardMoveX", &M::KeyboardMoveX, &M::KeyboardMoveX, 5)
          .Int("KeyboardMoveY", &M::KeyboardMoveY, &M::KeyboardMoveY, 5)
          .Int("MinElementWidth", &M::MinElementWidth, &M::MinElementWidth, 10)
          .Int("MinElementHeight", &M::MinElementHeight, &M::MinElementHeight, 10)
          .Bool("Enabled", &TControl::Enabled, &M::SetEnabled, false)
          .Bool("Visible", &TControl::Visible, &TControl::SetVisible)
          .Event("OnSelectionChanged", &M::OnSelectionChanged)
          .Event("OnControlDoubleClicked", &M::OnControlDoubleClicked)
          .Event("OnControlRightClicked", &M::OnControlRightClicked)
          .Event("BeforeResize", &M::BeforeResize)
          .Event("OnResize", &M::OnResize)
          .Build();
  return info;
}

TRuntimeComponentMover::TRuntimeComponentMover(TComponent* owner) : TWinControl(owner) {
  SetColor(clBlack);
  SetFrameBounds(0, 0, 1, 1);
  // The qualified call skips the override, which would run ClearSelection on a frame that has
  // never been shown.
  TWinControl::SetEnabled(false);
  SetVisible(false);
}

TRuntimeComponentMover::~TRuntimeComponentMover() { destroying_ = true; }

// destroying_ is set first so that Deselect raises no event from here on. Clearing the parent
// control afterwards also disables the mover.
void TRuntimeComponentMover::BeforeDestruction() {
  destroying_ = true;
  ClearSelection();
  SetParentControl(nullptr);
  TWinControl::BeforeDestruction();
}

TRuntimeComponentLoader* TRuntimeComponentMover::Loader() const {
  return component::DynamicCast<TRuntimeComponentLoader>(Owner());
}

void TRuntimeComponentMover::Watch(TComponent* component) {
  if (component) FreeNotification(component);
}

void TRuntimeComponentMover::SetParentControl(TWinControl* value) {
  if (parentControl_ == value) return;
  if (parentControl_) RemoveFreeNotification(parentControl_);
  parentControl_ = value;
  Watch(value);
  if (!value) SetEnabled(false);
}

void TRuntimeComponentMover::SetSecondaryColor(TColor value) {
  secondaryColor_ = value;
  Invalidate();
}

// Switching on without a parent control is ignored. Switching off drops the selection first, so a
// disabled mover leaves no frame behind.
void TRuntimeComponentMover::SetEnabled(bool value) {
  if (value && !parentControl_) return;
  if (!value) ClearSelection();
  TWinControl::SetEnabled(value);
}

// Calls the base version on purpose: the overridden SetBounds would shift and resize the selected
// elements along with the frame.
void TRuntimeComponentMover::SetFrameBounds(int left, int top, int width, int height) {
  TWinControl::SetBounds(left, top, width, height);
}

bool TRuntimeComponentMover::IsSelected(const TControl* control) const {
  return std::find(selection_.begin(), selection_.end(), control) != selection_.end();
}

TControl* TRuntimeComponentMover::SelectedItem(int index) const {
  if (index < 0 || index >= SelectedCount()) return nullptr;
  return selection_[static_cast<std::size_t>(index)];
}

// Null, the frame itself and elements already selected are ignored. No selection event is raised
// here; SelectControl does that once, after the whole group is in.
void TRuntimeComponentMover::AddOne(TControl* control) {
  if (!control || control == this || IsSelected(control)) return;
  // A selection never spans two containers.
  if (!selection_.empty() && selection_.front()->Parent() != control->Parent()) ClearSelection();
  if (!selection_.empty()) {
    const int left = std::min(Left(), control->Left() - 2);
    const int top = std::min(Top(), control->Top() - 2);
    // The frame starts 2 pixels before the elements and is 5 wider, so Left + Width - 3 gives back
    // their right edge. An element at 10 with width 20 has a frame at 8 with width 25, and 8 + 25
    // - 3 = 30. Adding one that spans 40 to 50 makes the width 50 - 8 + 3 = 45.
    const int right = std::max(Left() + Width() - 3, control->Left() + control->Width());
    const int bottom = std::max(Top() + Height() - 3, control->Top() + control->Height());
    SetFrameBounds(left, top, right - left + 3, bottom - top + 3);
  } else {
    SetParent(control->Parent());
    lastRubber_ = {};
    SetFrameBounds(control->Left() - 2, control->Top() - 2, control->Width() + 5, control->Height() + 5);
    SetEnabled(true);
    SetVisible(true);
  }
  selection_.push_back(control);
  Watch(control);
  SetHint(selection_.size() == 1 ? control->Hint() : std::string());
  activeHandle_ = 0;
  BringToFront();
  InputRequest(TMoverInput::CaptureMouse);
  InputRequest(TMoverInput::TakeFocus);
}

void TRuntimeComponentMover::AddWithGroup(TControl* control) {
  AddOne(control);
  TRuntimeComponentLoader* loader = Loader();
  if (!loader || !control || !control->Parent()) return;
  // Group 0 means ungrouped. Only children of the same container are searched, in line with the
  // rule that a selection stays within one container.
  const int group = loader->Addons()->GetIntValue(control, "GroupID");
  if (group == 0) return;
  // Iterates over a copy because AddOne parents the frame to this container and brings it to the
  // front, which can change the child list during the loop.
  for (TControl* member : std::vector<TControl*>(control->Parent()->ControlList()))
    if (member != this && loader->Addons()->GetIntValue(member, "GroupID") == group) AddOne(member);
}

// Adds to the current selection instead of replacing it; callers wanting a single element run
// ClearSelection first. The event carries the element asked for, not the group members that came
// with it.
void TRuntimeComponentMover::SelectControl(TControl* control) {
  if (!control || IsSelected(control)) return;
  AddWithGroup(control);
  if (OnSelectionChanged) OnSelectionChanged(control);
}

// The free notification is left in place; Notification ignores components that are neither
// selected nor the parent control.
void TRuntimeComponentMover::RemoveFromSelection(TComponent* component) {
  auto it = std::find(selection_.begin(), selection_.end(), component);
  if (it == selection_.end()) return;
  selection_.erase(it);
  if (selection_.empty())
    ClearSelection();
  else
    FitToSelection();
  if (OnSelectionChanged) OnSelectionChanged(component);
}

// Raises no event, so it can serve as a silent step inside other operations. Deselect is the
// variant that reports the change.
void TRuntimeComponentMover::ClearSelection() {
  SetVisible(false);
  selection_.clear();
  Locked = false;
  SetFrameBounds(Left(), Top(), 1, 1);
  SetParent(nullptr);
  lastRubber_ = {};
  SetCursor(crDefault);
}

void TRuntimeComponentMover::Deselect() {
  // Without a parent the frame is not shown around anything, so there is nothing to report.
  if (!Parent()) return;
  ClearSelection();
  if (!destroying_ && !IsDestroying() && OnSelectionChanged) OnSelectionChanged(nullptr);
}

// Computes the frame afresh from the elements, using the same margins as AddOne. Unlike the
// growing union there, it can also shrink, which is needed after a removal or a refused resize.
void TRuntimeComponentMover::FitToSelection() {
  if (selection_.empty()) return;
  int left = selection_.front()->Left(), top = selection_.front()->Top();
  int right = left + selection_.front()->Width(), bottom = top + selection_.front()->Height();
  for (TControl* c : selection_) {
    left = std::min(left, c->Left());
    top = std::min(top, c->Top());
    right = std::max(right, c->Left() + c->Width());
    bottom = std::max(bottom, c->Top() + c->Height());
  }
  SetFrameBounds(left - 2, top - 2, right - (left - 2) + 3, bottom - (top - 2) + 3);
}

void TRuntimeComponentMover::BringSelectionToFront() {
  if (selection_.empty() || Locked) return;
  for (TControl* c : selection_) c->BringToFront();
  // The frame is raised after the elements, otherwise they would cover it.
  BringToFront();
  InputRequest(TMoverInput::TakeFocus);
}

void TRuntimeComponentMover::SendSelectionToBack() {
  if (selection_.empty() || Locked) return;
  for (TControl* c : selection_) c->SendToBack();
  BringToFront();
  InputRequest(TMoverInput::TakeFocus);
}

void TRuntimeComponentMover::BringFrameToFront() { BringToFront(); }

void TRuntimeComponentMover::SelectParent() {
  if (!parentControl_ || selection_.empty()) return;
  // Read before ClearSelection empties the list. At the top level there is no further element to
  // climb to, so the selection is dropped instead.
  TWinControl* parent = selection_.front()->Parent();
  if (parent == parentControl_ || !parent) {
    Deselect();
    return;
  }
  ClearSelection();
  SelectControl(parent);
}

std::vector<TControl*> TRuntimeComponentMover::TabOrder() const {
  std::vector<TControl*> list;
  if (!parentControl_) return list;
  const TComponent* owner = parentControl_->Owner();
  auto walk = [&](auto& self, const TWinControl* container) -> void {
    for (TControl* c : container->ControlList()) {
      if (c == this) continue;
      // Only controls with the same owner as the parent control are listed, but the walk still
      // descends into the others, since listed controls may sit inside them.
      if (c->Owner() == owner) list.push_back(c);
      if (auto* inner = component::DynamicCast<TWinControl>(c)) self(self, inner);
    }
  };
  walk(walk, parentControl_);
  std::stable_sort(list.begin(), list.end(), [](const TControl* a, const TControl* b) {
    // Client origins make positions comparable across nested containers. Rows come first, then
    // columns; equal positions keep the order of the walk.
    const TPoint pa = a->ClientOrigin(), pb = b->ClientOrigin();
    return pa.Y != pb.Y ? pa.Y < pb.Y : pa.X < pb.X;
  });
  return list;
}

void TRuntimeComponentMover::SelectInTabOrder(bool forward) {
  std::vector<TControl*> order = TabOrder();
  if (order.empty()) return;
  if (!forward) std::reverse(order.begin(), order.end());
  // Next: the first one after the first selected element, else the first
  // of all; previous: the same walking backwards.
  TControl* found = order.front();
  if (!selection_.empty()) {
    const TPoint at = selection_.front()->ClientOrigin();
    for (TControl* c : order) {
      const TPoint p = c->ClientOrigin();
      // With origins (0,0), (50,0) and (0,20) and the second selected, forward finds (0,20)
      // because 20 > 0, and backward finds (0,0) because 0 < 50 in the same row. Forward from
      // (0,20) finds nothing and keeps the first of all.
      const bool after = p.Y != at.Y ? p.Y > at.Y : p.X > at.X;
      const bool before = p.Y != at.Y ? p.Y < at.Y : p.X < at.X;
      if (forward ? after : before) {
        found = c;
        break;
      }
    }
  }
  ClearSelection();
  SelectControl(found);
}

void TRuntimeComponentMover::SelectNext() { SelectInTabOrder(true); }

void TRuntimeComponentMover::SelectPrevious() { SelectInTabOrder(false); }

TControl* TRuntimeComponentMover::FindControlAt(const TWinControl* container, TPoint point) const {
  if (!container) return nullptr;
  const TComponent* owner = container->Owner();
  const std::vector<TControl*>& controls = container->ControlList();
  // Walks backwards because later children lie on top of earlier ones, so the uppermost hit wins.
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    TControl* c = *it;
    if (c == this || c->Owner() != owner) continue;
    // Elements are hit with a margin of 2 pixels: one at Left 10 with width 20 accepts X from 8 to
    // 31.
    if (point.X < c->Left() - 2 || point.X >= c->Left() + c->Width() + 2 || point.Y < c->Top() - 2 ||
        point.Y >= c->Top() + c->Height() + 2)
      continue;
    // The innermost hit wins. The point is made relative to the child before descending: X 15
    // becomes 5 inside a container at Left 10.
    if (auto* inner = component::DynamicCast<TWinControl>(c))
      if (TControl* deeper = FindControlAt(inner, {point.X - c->Left(), point.Y - c->Top()})) return deeper;
    return c;
  }
  return nullptr;
}

void TRuntimeComponentMover::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  InputRequest(TMoverInput::TakeFocus);
  if (!ForwardMouseEvents) return;
  SetCursor(crDefault);
  // x and y are relative to the frame; adding its position gives coordinates in the container. The
  // handler still receives the original pair.
  TControl* control = Parent() ? FindControlAt(Parent(), {x + Left(), y + Top()}) : nullptr;
  if (!control) control = parentControl_;
  if (OnMouseDown) OnMouseDown(control, button, shift, x, y);
}

void TRuntimeComponentMover::KeyDown(int& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  switch (key) {
    case gui::VK_TAB:
      if (shift.Contains(ssShift))
        SelectPrevious();
      else
        SelectNext();
      return;
    case gui::VK_RETURN:
      if (SelectedCount() == 1 && !Dragging && OnControlDoubleClicked) OnControlDoubleClicked(selection_.front());
      return;
    case gui::VK_ESCAPE: SelectParent(); return;
    case gui::VK_LEFT:
    case gui::VK_RIGHT:
    case gui::VK_UP:
    case gui::VK_DOWN: break;
    default: return;
  }
  if (selection_.empty()) return;
  Invalidate();
  const bool withShift = shift.Contains(ssShift), withCtrl = shift.Contains(ssCtrl);
  // Shift with Ctrl moves by the grid step, Shift alone resizes by the keyboard step, and other
  // combinations move by the keyboard step.
  const bool grid = withShift && withCtrl;
  const int dx = grid ? GridSizeX : KeyboardMoveX, dy = grid ? GridSizeY : KeyboardMoveY;
  const int signX = key == gui::VK_LEFT ? -1 : key == gui::VK_RIGHT ? 1 : 0;
  const int signY = key == gui::VK_UP ? -1 : key == gui::VK_DOWN ? 1 : 0;
  if (withShift && !withCtrl)
    SetBounds(Left(), Top(), Width() + signX * dx, Height() + signY * dy);  // the top left corner stays
  else
    SetBounds(Left() + signX * dx, Top() + signY * dy, Width(), Height());
}

void TRuntimeComponentMover::SetBounds(int left, int top, int width, int height) {
  if (selection_.empty()) {
    SetFrameBounds(left, top, width, height);
    return;
  }
  if (BeforeResize) BeforeResize(this);
  // The BeforeResize handler may have changed the selection. The deltas are taken only after it,
  // from the frame as it then stands.
  if (selection_.empty()) return;
  const int dL = left - Left(), dT = top - Top(), dW = width - Width(), dH = height - Height();
  // Each element gets the frame's change, not its size. With MinElementWidth 10 and dW -5, a width
  // of 20 becomes 15, while 12 stops at 10.
  auto newWidth = [&](const TControl* c) { return std::max(MinElementWidth, c->Width() + dW); };
  auto newHeight = [&](const TControl* c) { return std::max(MinElementHeight, c->Height() + dH); };
  Locked = false;
  if (TRuntimeComponentLoader* loader = Loader()) {
    for (TControl* c : selection_) {
      const bool moves = dL != 0 || dT != 0;
      // Compares the clamped size, so shrinking an element already at its minimum does not count
      // as a resize and BlockResize does not refuse it.
      const bool resizes = newWidth(c) != c->Width() || newHeight(c) != c->Height();
      if ((moves && loader->IsAddonFlagSet(c, "BlockMove")) || (resizes && loader->IsAddonFlagSet(c, "BlockResize"))) {
        // One blocked element refuses the change for the whole selection, before anything has
        // moved. Locked then stays set until the next SetBounds or ClearSelection resets it.
        Locked = true;
        break;
      }
    }
  }
  if (Locked) {
    // Refused: nothing moves, the frame snaps back to the elements.
    FitToSelection();
    Invalidate();
    return;
  }
  const bool wasVisible = Visible();
  for (TControl* c : std::vector<TControl*>(selection_)) {
    const int w = newWidth(c), h = newHeight(c);
    const int oldHeight = c->Height();
    // AutoSize is switched off only when the size really changes; a plain move leaves it alone.
    if (w != c->Width() || h != c->Height()) SetBoolPropByName(c, "AutoSize", false);
    SetBoolPropByName(c, "CompMoverMoving", true);
    // The destructor resets the flag however the iteration ends, including the continue below, so
    // it stays on while the children are adjusted.
    struct Moved {
      TControl* c;
      ~Moved() { SetBoolPropByName(c, "CompMoverMoving", false); }
    } moved{c};
    c->SetBounds(c->Left() + dL, c->Top() + dT, w, h);
    // Uses the height the element really took, which may differ from the one requested. Growing
    // from 100 to 120 gives 20: a FixBottomPosition child at Top 70 goes to 90, and a
    // StretchHeightWithBand child of height 40 becomes 60.
    const int change = c->Height() - oldHeight;
    auto* container = component::DynamicCast<TWinControl>(c);
    if (change == 0 || !container) continue;
    for (TControl* child : std::vector<TControl*>(container->ControlList())) {
      if (child == this) continue;
      if (GetBoolPropByName(child, "FixBottomPosition")) child->SetTop(std::max(0, child->Top() + change));
      if (GetBoolPropByName(child, "StretchHeightWithBand"))
        child->SetHeight(std::max(MinElementHeight, child->Height() + change));
    }
  }
  Locked = false;
  SetVisible(wasVisible);
  // Clamping can leave the elements at other sizes than the requested frame implies, so the frame
  // follows their actual bounds.
  FitToSelection();
  Invalidate();
  if (OnResize) OnResize(this);
}

void TRuntimeComponentMover::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation != opRemove || !component) return;
  const auto at = std::find(selection_.begin(), selection_.end(), component);
  const bool selected = at != selection_.end();
  if (component != parentControl_ && !selected) return;
  if (!component->IsDestroying()) {
    Watch(component);  // only re-owned: keep hearing of it
    return;
  }
  if (selected) {
    // Erased before the frame is fitted, so the dying element no longer counts in its bounds.
    selection_.erase(at);
    if (selection_.empty())
      ClearSelection();
    else
      FitToSelection();
  }
  if (component == parentControl_) SetParentControl(nullptr);
}
