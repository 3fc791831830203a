/*
 * Implements the control tree: parents hold their children in z-order, and painting, focus and
 * capture go out through an attached view, if there is one. SetParent leads to RemoveControl on
 * the old parent and InsertControl on the new one, which keep parent_ and controls_ in step. Font
 * and colour are copied down the tree to children that follow their parent, while reading order
 * and screen position are worked out on request by walking up. Teardown runs in BeforeDestruction
 * while the object is whole, and the destructors repeat it for objects deleted directly. Forms and
 * data modules also register globally, so they can be found by name.
 */
#include "platform/component/control.h"

#include <algorithm>

#include "platform/component/class_builder.h"
#include "platform/component/filer.h"

using component::DynamicCast;

// --- TControl --------------------------------------------------------------

const TClassInfo& TControl::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TControl>("TControl", &TComponent::StaticClass())
                                     .Int("Left", &TControl::Left, &TControl::SetLeft)
                                     .Int("Top", &TControl::Top, &TControl::SetTop)
                                     .Int("Width", &TControl::Width, &TControl::SetWidth)
                                     .Int("Height", &TControl::Height, &TControl::SetHeight)
                                     .Int("Cursor", &TControl::Cursor, &TControl::SetCursor, crDefault, &component::CursorIdents())
                                     .Str("Hint", &TControl::Hint, &TControl::SetHint)
                                     .Build();
  return info;
}

TControl::TControl(TComponent* owner) : TComponent(owner) {
  // Changes made directly through Font() also reach FontChanged this way. Capturing this is sound
  // because font_ is a member and lives no longer than the control.
  font_.OnChange = [this](TObject* sender) { FontChanged(sender); };
}

// Leaves the parent while virtual calls still reach the descendant's overrides, since
// RemoveControl calls Invalidate.
void TControl::BeforeDestruction() {
  if (parent_) parent_->RemoveControl(this);
  TComponent::BeforeDestruction();
}

// view_ is cleared before the view is told, so anything that calls back into Invalidate finds no
// view. After Free, parent_ is already null and the last step does nothing.
TControl::~TControl() {
  if (view_) {
    component::TControlView* v = view_;
    view_ = nullptr;
    v->ControlDestroyed(this);
  }
  if (parent_) parent_->RemoveControl(this);
}

// The ancestor check keeps the tree free of loops; the walks up parent_ in FindView, ClientOrigin
// and TopParent would otherwise never end. A null parent just detaches the control.
void TControl::SetParent(TWinControl* parent) {
  if (parent_ == parent) return;
  if (parent == this || (parent && DynamicCast<TWinControl>(this) &&
                         static_cast<TWinControl*>(this)->ContainsControl(parent)))
    throw EInvalidOperation("Ein Steuerelement kann nicht sein eigener Vorfahr sein");
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

// Compares the requested values with the stored ones, which ChangeBounds has clamped. Asking for
// width -5 on a control of width 0 therefore counts as a change and reaches the view.
void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  ChangeBounds(left, top, width, height);
}

void TControl::ChangeBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width < 0 ? 0 : width;
  height_ = height < 0 ? 0 : height;
  if (view_) view_->BoundsChanged(this);
}

// The nearest view that knows its position wins; below it the offsets add up. A control at Left 10
// in a panel at Left 30, on a form whose view reports X 200, gives 240. With no view and the form
// at Left 100 it gives 140.
TPoint TControl::ClientOrigin() const {
  TPoint p;
  if (view_ && view_->ClientOrigin(this, p)) return p;
  if (parent_) {
    TPoint o = parent_->ClientOrigin();
    return {o.X + left_, o.Y + top_};
  }
  return {left_, top_};
}

TPoint TControl::ClientToScreen(TPoint p) const {
  TPoint o = ClientOrigin();
  return {p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint p) const {
  TPoint o = ClientOrigin();
  return {p.X - o.X, p.Y - o.Y};
}

// The end of controls_ is the front, so the control is taken out and appended. Don't call this
// while iterating over the parent's controls_.
void TControl::BringToFront() {
  if (!parent_) return;
  auto& list = parent_->controls_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.push_back(this);
  Invalidate();
}

void TControl::SendToBack() {
  if (!parent_) return;
  auto& list = parent_->controls_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.insert(list.begin(), this);
  Invalidate();
}

void TControl::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  Invalidate();
}

void TControl::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  Invalidate();
}

// Setting the colour the control already has returns early and leaves parentColor_ as it was. A
// real change ends the following and is handed to the children, where those with parentColor_ copy
// it.
void TControl::SetColor(TColor v) {
  if (color_ == v) return;
  color_ = v;
  parentColor_ = false;
  Invalidate();
  if (auto* w = DynamicCast<TWinControl>(this))
    for (TControl* c : w->controls_) c->ParentColorChanged();
}

// Without a parent only the flag is set; InsertControl fetches the colour later. Switching it off
// keeps the current colour.
void TControl::SetParentColor(bool v) {
  if (parentColor_ == v) return;
  parentColor_ = v;
  if (v && parent_) ParentColorChanged();
}

void TControl::SetFont(TFont* f) {
  if (f) font_.Assign(f);
}

// Reached for the control's own font changes only, because ParentFontChanged detaches the handler
// while it copies.
void TControl::FontChanged(TObject*) {
  parentFont_ = false;
  Invalidate();
  if (auto* w = DynamicCast<TWinControl>(this))
    for (TControl* c : w->controls_) c->ParentFontChanged();
}

void TControl::SetParentFont(bool v) {
  if (parentFont_ == v) return;
  parentFont_ = v;
  if (v && parent_) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!parentFont_ || !parent_) return;
  // With the handler attached, the copy could run FontChanged, which clears parentFont_, and the
  // control would stop following after the first update.
  font_.OnChange = nullptr;
  font_.Assign(parent_->Font());
  font_.OnChange = [this](TObject* sender) { FontChanged(sender); };
  Invalidate();
}

void TControl::ParentColorChanged() {
  if (!parentColor_ || !parent_) return;
  color_ = parent_->Color();
  Invalidate();
}

// Unlike SetColor, this ends the following of the parent even when the value stays the same.
void TControl::SetShowHint(bool v) {
  showHint_ = v;
  parentShowHint_ = false;
}

void TControl::SetParentShowHint(bool v) {
  parentShowHint_ = v;
  if (v && parent_) showHint_ = parent_->ShowHint();
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::KeyDown(int& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

// Tells only the control's own view, not the one FindView would find, so a control without a view
// repaints nothing here.
void TControl::Invalidate() {
  if (view_) view_->Invalidate(this);
}

component::TControlView* TControl::FindView() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (c->view_) return c->view_;
  return nullptr;
}

bool TControl::MouseCapture() const {
  const component::TControlView* view = FindView();
  return view && view->CaptureControl() == this;
}

void TControl::SetMouseCapture(bool value) {
  component::TControlView* view = FindView();
  if (!view) return;
  if (value)
    view->SetCapture(this);
  else
    view->ReleaseCapture(this);
}

// Null for a control without a parent, so a top-level form gets null and not itself.
TWinControl* TControl::TopParent() const {
  TWinControl* p = parent_;
  while (p && p->parent_) p = p->parent_;
  return p;
}

TComponent* TControl::GetParentComponent() const { return parent_; }

// A parent that is null or not a TWinControl is ignored and the present parent stays.
void TControl::SetParentComponent(TComponent* parent) {
  if (auto* w = DynamicCast<TWinControl>(parent)) SetParent(w);
}

// --- TWinControl -----------------------------------------------------------

const TClassInfo& TWinControl::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TWinControl>("TWinControl", &TControl::StaticClass()).Creatable().Build();
  return info;
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

// The children must go here: controls_ no longer exists when ~TControl runs, and a child still
// attached would reach into it through RemoveControl.
TWinControl::~TWinControl() {
  Destroying();
  DestroyControls();
}

void TWinControl::BeforeDestruction() {
  DestroyControls();
  TControl::BeforeDestruction();
}

// Detaching before Free makes the list shrink on each pass, and the child then finds no parent to
// leave. Taking back() afresh, not iterating, tolerates changes to the list made during Free.
void TWinControl::DestroyControls() {
  while (!controls_.empty()) {
    TControl* c = controls_.back();
    RemoveControl(c);
    c->Free();
  }
}

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount())
    throw EListError("Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(index) + ")");
  return controls_[static_cast<std::size_t>(index)];
}

// The newcomer goes to the front. parent_ must be set before the font and colour calls, which copy
// from it. A control already here keeps its place in the z-order.
void TWinControl::InsertControl(TControl* control) {
  if (!control || control->parent_ == this) return;
  if (control->parent_) control->parent_->RemoveControl(control);
  controls_.push_back(control);
  control->parent_ = this;
  control->ParentFontChanged();
  control->ParentColorChanged();
  control->Invalidate();
  // A view attaches to new controls as it paints them: repainting the
  // parent shows the newcomer.
  Invalidate();
}

void TWinControl::RemoveControl(TControl* control) {
  if (!control || control->parent_ != this) return;
  // Comes before parent_ is cleared, so an override of Invalidate can still reach the parent.
  control->Invalidate();
  // Searched from the end: a parent freeing its controls takes the last first.
  const auto at = std::find(controls_.rbegin(), controls_.rend(), control);
  // A reverse iterator's base() is one element further on. Removing B from A, B, C: at.base() is
  // C, std::next(at).base() is B.
  if (at != controls_.rend()) controls_.erase(std::next(at).base());
  control->parent_ = nullptr;
}

// A control does not contain itself, which is why SetParent tests for that case separately.
bool TWinControl::ContainsControl(const TControl* control) const {
  for (const TControl* p = control; p; p = p->parent_)
    if (p->parent_ == this) return true;
  return false;
}

bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

void TWinControl::SetFocus() {
  if (component::TControlView* view = FindView()) view->SetFocus(this);
}

// Reports the controls inside this one that root owns; controls with another owner are skipped.
// When this is the root, owned components without HasParent() follow. Controls return true there,
// so none is reported twice. Both loops run over copies, so proc may change the lists.
void TWinControl::GetChildren(const TGetChildProc& proc, TComponent* root) {
  std::vector<TControl*> list = controls_;
  for (TControl* c : list)
    if (c->Owner() == root) proc(c);
  if (root == this) {
    // Non-visual components of a root control are written after its controls.
    std::vector<TComponent*> owned = ComponentList();
    for (TComponent* c : owned)
      if (!c->HasParent()) proc(c);
  }
}

void TWinControl::SetChildOrder(TComponent* child, int order) {
  auto* c = DynamicCast<TControl>(child);
  if (!c || c->parent_ != this) return;
  controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
  // The range is taken after the removal, so order is the final index. Moving A in A, B, C to 2
  // leaves B, C and gives B, C, A; an order of 9 is clamped to 2 as well.
  order = std::clamp(order, 0, static_cast<int>(controls_.size()));
  controls_.insert(controls_.begin() + order, c);
}

// The base runs first so that the children copy the updated font. The call goes on even when this
// control keeps its own font, and following children then copy that unchanged one.
void TWinControl::ParentFontChanged() {
  TControl::ParentFontChanged();
  for (TControl* c : controls_) c->ParentFontChanged();
}

void TWinControl::ParentColorChanged() {
  TControl::ParentColorChanged();
  for (TControl* c : controls_) c->ParentColorChanged();
}

// --- TDataModule -----------------------------------------------------------

const TClassInfo& TDataModule::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TDataModule>("TDataModule", &TComponent::StaticClass())
                                     .Creatable()
                                     .Build();
  return info;
}

TDataModule::TDataModule(TComponent* owner) : TComponent(owner) { component::RegisterGlobalComponent(this); }

TDataModule::~TDataModule() { component::UnregisterGlobalComponent(this); }

void TDataModule::GetChildren(const TGetChildProc& proc, TComponent*) {
  std::vector<TComponent*> owned = ComponentList();
  for (TComponent* c : owned)
    if (!c->HasParent()) proc(c);
}

// --- TForm -----------------------------------------------------------------

const TClassInfo& TForm::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TForm>("TForm", &TWinControl::StaticClass())
                                     .Creatable()
                                     .Str("Caption", &TForm::Caption, &TForm::SetCaption)
                                     .Build();
  return info;
}

TForm::TForm(TComponent* owner) : TWinControl(owner) { component::RegisterGlobalComponent(this); }

TForm::~TForm() { component::UnregisterGlobalComponent(this); }

// Two passes let a form win over a data module of the same name, whatever their order in the list.
// The early return keeps an empty name from matching components not yet named.
TComponent* component::FindFormOrDatamodule(std::string_view name) {
  if (name.empty()) return nullptr;
  const std::vector<TComponent*> globals = GlobalComponents();
  for (TComponent* c : globals)
    if (c->Is<TForm>() && !c->ComponentState().Contains(csInline) && SameText(c->Name(), name)) return c;
  for (TComponent* c : globals)
    if (c->Is<TDataModule>() && SameText(c->Name(), name)) return c;
  return nullptr;
}

// Resolved on each call, not copied like the colour, so children need no notice of a change. The
// control's own mode is kept and counts again once it stops following or has no parent.
TBiDiMode TControl::BiDiMode() const {
  return parentBiDiMode_ && parent_ ? parent_->BiDiMode() : biDiMode_;
}

bool TControl::DoDragOver(TObject* source, int x, int y, TDragState state) {
  bool accept = false;
  if (OnDragOver) OnDragOver(this, source, x, y, state, accept);
  return accept;
}

void TControl::DoDragDrop(TObject* source, int x, int y) {
  if (OnDragDrop) OnDragDrop(this, source, x, y);
}
