#pragma once
// Controls as model data: a parent, bounds, z-order, visibility, font,
// colour and hint. They are not widgets; a view (for example a QWidget)
// attaches through component::TControlView and is told what to repaint. The report
// model keeps working without any view, also on worker threads.

#include <memory>
#include <string>
#include <vector>

#include "platform/component/component.h"
#include "platform/component/graphics.h"

class TWinControl;
class TControl;

struct TPoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

enum class TBiDiMode : int { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
enum class TDragState : int { dsDragEnter, dsDragLeave, dsDragMove };

// Modifier keys and mouse buttons held during a mouse or key event; ssDouble
// marks the second click of a double click.
enum class TShiftStateFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TEnumSet<TShiftStateFlag>;
using enum TShiftStateFlag;
enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using enum TMouseButton;

// Mouse coordinates are in the control's client pixels; keys are virtual-key
// codes (gui::VK_*), and a handler may set the key to 0 to swallow it.
using TMouseEvent = TEvent<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = TEvent<void(TObject* sender, TShiftState shift, int x, int y)>;
using TKeyEvent = TEvent<void(TObject* sender, int& key, TShiftState shift)>;

namespace component {
// What a view hears from its control.
class TControlView {
public:
  virtual ~TControlView() = default;
  virtual void Invalidate(TControl* control) = 0;
  virtual void BoundsChanged(TControl* control) { Invalidate(control); }
  virtual void ControlDestroyed(TControl* control) = 0;
  // Screen position of the control's client origin when the view knows it.
  virtual bool ClientOrigin(const TControl*, TPoint&) const { return false; }
  // Input a control asks of its view: all mouse input goes to the control
  // until released (null releases whoever holds it), keys go to it.
  virtual void SetCapture(TControl*) {}
  virtual void ReleaseCapture(TControl*) {}
  virtual TControl* CaptureControl() const { return nullptr; }
  virtual void SetFocus(TControl*) {}
};
}  // namespace component

class TControl : public TComponent {
  TV_CLASS(TControl)
public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  // All geometry changes pass through here; descendants may adjust.
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  virtual TRect ClientRect() const { return {0, 0, width_, height_}; }
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }
  TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;

  // z-order within the parent.
  void BringToFront();
  void SendToBack();

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool v);

  TColor Color() const { return color_; }
  void SetColor(TColor v);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool v);
  TFont* Font() const { return &font_; }
  void SetFont(TFont* f);  // copies
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool v);

  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& v) { hint_ = v; }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool v);
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool v);
  // Reading order; with ParentBiDiMode the parent's.
  TBiDiMode BiDiMode() const;
  void SetBiDiMode(TBiDiMode v) {
    biDiMode_ = v;
    parentBiDiMode_ = false;
    Invalidate();
  }
  bool ParentBiDiMode() const { return parentBiDiMode_; }
  void SetParentBiDiMode(bool v) {
    parentBiDiMode_ = v;
    Invalidate();
  }
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor v) { cursor_ = v; }

  // Stored rules for descendants that publish these properties.
  bool IsFontStored() const { return !parentFont_; }
  bool IsColorStored() const { return !parentColor_; }
  bool IsShowHintStored() const { return !parentShowHint_; }

  virtual void Invalidate();
  void Repaint() { Invalidate(); }
  void Update() {}

  component::TControlView* View() const { return view_; }
  void SetView(component::TControlView* view) { view_ = view; }
  // The view of the control, else the nearest parent's (a control not yet
  // shown is shown by its parent's view).
  component::TControlView* FindView() const;
  // The mouse capture through the view: while set, all mouse input goes to
  // this control. Without a view there is nothing to capture.
  bool MouseCapture() const;
  void SetMouseCapture(bool value);
  // Walks up the parents to the top control (a form or the report root).
  TWinControl* TopParent() const;

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* parent) override;

  TEvent<void(TObject*)> OnClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TKeyEvent OnKeyDown;

  // Input from a view: each fires its event; descendants add their own
  // handling around it.
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void KeyDown(int& key, TShiftState shift);

  // Drag and drop inside the program: the dragged object and the point in
  // this control's client coordinates. A drag manager asks DoDragOver while
  // the object moves over the control and calls DoDragDrop on the drop.
  TEvent<void(TObject* sender, TObject* source, int x, int y, TDragState state, bool& accept)> OnDragOver;
  TEvent<void(TObject* sender, TObject* source, int x, int y)> OnDragDrop;
  // False without an OnDragOver handler.
  bool DoDragOver(TObject* source, int x, int y, TDragState state);
  void DoDragDrop(TObject* source, int x, int y);

protected:
  void BeforeDestruction() override;
  virtual void ChangeBounds(int left, int top, int width, int height);
  // The parent's font or colour changed (when following the parent).
  virtual void ParentFontChanged();
  virtual void ParentColorChanged();
  // The control's own font changed (not while it follows its parent's).
  virtual void FontChanged(TObject*);

private:
  friend class TWinControl;
  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true, enabled_ = true;
  TColor color_ = clWindow;
  bool parentColor_ = false;
  // Part of the control, not a block of its own: a report holds thousands.
  mutable TFont font_;
  bool parentFont_ = true;
  std::string hint_;
  bool showHint_ = false, parentShowHint_ = true;
  TCursor cursor_ = crDefault;
  TBiDiMode biDiMode_ = TBiDiMode::bdLeftToRight;
  bool parentBiDiMode_ = true;
  component::TControlView* view_ = nullptr;
};

class TWinControl : public TControl {
  TV_CLASS(TWinControl)
public:
  explicit TWinControl(TComponent* owner);
  // Frees the controls inside it too (also those another component owns).
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const;  // in z-order, back to front
  const std::vector<TControl*>& ControlList() const { return controls_; }
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  bool ContainsControl(const TControl* control) const;  // at any depth
  virtual bool IsWindowed() const { return true; }
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool v) { tabStop_ = v; }
  bool CanFocus() const;
  // Asks the view for the keyboard focus; nothing without a view.
  void SetFocus();

  void GetChildren(const TGetChildProc& proc, TComponent* root) override;
  void SetChildOrder(TComponent* child, int order) override;

protected:
  void BeforeDestruction() override;
  void ParentFontChanged() override;
  void ParentColorChanged() override;

private:
  friend class TControl;
  void DestroyControls();
  std::vector<TControl*> controls_;
  bool tabStop_ = false;
};

// A root for data-set components: registered as a global component so that
// other roots can refer to its components ("RuntimeDatamodule.Table1").
class TDataModule : public TComponent {
  TV_CLASS(TDataModule)
public:
  explicit TDataModule(TComponent* owner);
  ~TDataModule() override;
  void GetChildren(const TGetChildProc& proc, TComponent* root) override;
};

// A form as model: the root control of a window's components, registered as
// a global component so that other roots can refer to its components
// ("ReportDesignerForm.Label1"). A form embedded in another (csInline) is not
// a root of its own.
class TForm : public TWinControl {
  TV_CLASS(TForm)
public:
  explicit TForm(TComponent* owner);
  ~TForm() override;
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; }

private:
  std::string caption_;
};

namespace component {
// The form, else the data module, whose name is name (without regard to
// case); embedded forms are passed over. Null when there is none.
TComponent* FindFormOrDatamodule(std::string_view name);
}  // namespace component
