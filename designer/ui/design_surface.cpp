/*
 * Shows a tree of model controls under root_ in a Qt widget and passes mouse, key and drag input
 * on to them. Changes in the model arrive through Invalidate or BoundsChanged and gather in
 * dirty_; paintEvent renders that region into buffer_, copies the picture to the screen and draws
 * handles and rubber bands on top. Input goes to the capturing control or to the one under the
 * pointer, in that control's own coordinates, inside gui::GuardedCall. While the report is busy
 * the old picture stays and input is not passed on. Controls are held as plain pointers, so
 * ControlDestroyed and SetParentControl have to clear them.
 */
#include "designer/ui/design_surface.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleHints>
#include <QThread>
#include <cstdlib>

#include "designer/elements/design_paint.h"
#include "designer/surface/component_mover.h"
#include "designer/ui/object_drag.h"
#include "platform/clock.h"
#include "platform/gui/event_guard.h"
#include "platform/gui/keys.h"
#include "platform/printing/canvas.h"
#include "report/band_rep.h"

// Cursors without a case of their own, crDefault among them, become the arrow.
Qt::CursorShape CursorShapeOf(TCursor cursor) {
  switch (cursor) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait: return Qt::WaitCursor;
    case crDrag: return Qt::DragMoveCursor;
    case crMultiDrag: return Qt::DragCopyCursor;
    case crNoDrop:
    case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

namespace {

// The buttons are optional because key events carry modifiers alone.
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton) {
  TShiftState shift;
  if (modifiers & Qt::ShiftModifier) shift.Include(ssShift);
  if (modifiers & Qt::ControlModifier) shift.Include(ssCtrl);
  if (modifiers & Qt::AltModifier) shift.Include(ssAlt);
  if (buttons & Qt::LeftButton) shift.Include(ssLeft);
  if (buttons & Qt::RightButton) shift.Include(ssRight);
  if (buttons & Qt::MiddleButton) shift.Include(ssMiddle);
  return shift;
}

// Returns false for extra buttons, such as back and forward, and leaves out untouched; the caller
// then sends no mouse call.
bool ButtonOf(Qt::MouseButton button, TMouseButton& out) {
  switch (button) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
  }
}

// TRect excludes its right and bottom edge, while a QRect made of two points includes both. Left
// 10 and Right 20 become columns 10 to 19, still 10 wide.
QRect ToQRect(const TRect& r) { return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)); }

// A dotted rectangle as the platform draws a focus rectangle.
void DrawFocusRect(QPainter& painter, const QRect& r) {
  if (r.isEmpty()) return;
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
  // A one-pixel outline from drawRect reaches one pixel beyond the rectangle's width and height,
  // so it is shrunk by one to stay inside.
  painter.drawRect(r.adjusted(0, 0, -1, -1));
  painter.restore();
}

}  // namespace

TDesignSurface::TDesignSurface(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  // Tells Qt not to clear the background; paintEvent must therefore cover the whole exposed area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAcceptDrops(true);
  // Hands the platform's double-click interval to the designer; Classify reads it back through
  // DoubleClickTime.
  designer::SetDoubleClickTime(static_cast<unsigned>(QGuiApplication::styleHints()->mouseDoubleClickInterval()));
  InstallCatcherWatch();
}

// Detaches the control tree, so that no control or mover goes on pointing to a destroyed view.
TDesignSurface::~TDesignSurface() { SetParentControl(nullptr); }

// Exchanges the control tree shown here. The old one is released first, then the state that points
// into it is dropped, and only then is the new root attached. Setting the same root again does
// nothing; null leaves the surface empty.
void TDesignSurface::SetParentControl(TWinControl* control) {
  if (root_ == control) return;
  if (root_) {
    // Detach from everything that knows this view.
    auto detach = [this](auto& self, TControl* c) -> void {
      // A control that has meanwhile been given another view keeps it.
      if (c->View() == this) c->SetView(nullptr);
      if (auto* w = component::DynamicCast<TWinControl>(c))
        for (TControl* child : w->ControlList()) self(self, child);
    };
    // The lambda gets itself as an argument so that it can recurse. The loop after it covers
    // movers that are registered here but no longer in the tree.
    detach(detach, root_);
    for (TRuntimeComponentMover* m : movers_)
      if (m->View() == this) m->SetView(nullptr);
  }
  root_ = control;
  painted_.clear();
  movers_.clear();
  capture_ = focus_ = dragTarget_ = nullptr;
  // Only the root is attached at once; RenderTree attaches the controls below it as they are
  // painted.
  if (root_) Attach(*root_);
  FitToControl();
  DirtyAll();
}

TDesignSurface* TDesignSurface::Of(const TControl* control) {
  return control ? dynamic_cast<TDesignSurface*>(control->FindView()) : nullptr;
}

// Only a band report can be busy; with another kind of root, or none, this is false.
bool TDesignSurface::Busy() const {
  const auto* report = dynamic_cast<const TCustomBandRep*>(root_);
  return report && !report->Idle();
}

void TDesignSurface::Attach(TControl& control) {
  if (control.View() != this) control.SetView(this);
  if (auto* mover = dynamic_cast<TRuntimeComponentMover*>(&control)) movers_.insert(mover);
}

// Adds up the positions from the control to the root. The root's own position is left out, since
// the surface shows the root at (0, 0): a control at (10, 5) in a band at (0, 40) gives (10, 45).
// For a control outside the tree the result is false and origin keeps its value.
bool TDesignSurface::Origin(const TControl* control, QPoint& origin) const {
  if (!root_ || !control) return false;
  QPoint p(0, 0);
  for (const TControl* c = control; c; c = c->Parent()) {
    if (c == root_) {
      origin = p;
      return true;
    }
    p += QPoint(c->Left(), c->Top());
  }
  return false;
}

bool TDesignSurface::Shown(const TControl* control) const {
  return control && root_ && (control == root_ || root_->ContainsControl(control));
}

// Empty for a control outside the tree, and Dirty ignores an empty rectangle.
QRect TDesignSurface::ControlRect(const TControl* control) const {
  QPoint origin;
  if (!Origin(control, origin)) return {};
  return QRect(origin, QSize(control->Width(), control->Height()));
}

// Goes down from the root, at each level into the visible child under the point, until none is
// hit. Children are searched from the last to the first, so the later one of two overlapping
// children wins.
TControl* TDesignSurface::ControlAt(QPoint point) const {
  if (!root_ || !root_->Visible() || !QRect(0, 0, root_->Width(), root_->Height()).contains(point)) return nullptr;
  TControl* hit = root_;
  QPoint local = point;
  for (;;) {
    auto* container = component::DynamicCast<TWinControl>(hit);
    if (!container) return hit;
    TControl* inner = nullptr;
    const std::vector<TControl*>& controls = container->ControlList();
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
      TControl* c = *it;
      if (c->Visible() && QRect(c->Left(), c->Top(), c->Width(), c->Height()).contains(local)) {
        inner = c;
        break;
      }
    }
    if (!inner) return hit;
    // The next level's children are placed relative to inner: the point (30, 50) over a child at
    // (20, 40) continues as (10, 10).
    local -= QPoint(inner->Left(), inner->Top());
    hit = inner;
  }
}

// --- painting ------------------------------------------------------------------------

void TDesignSurface::FitToControl() {
  // Negative sizes count as 0; an empty size leaves the buffer a null image, which the painting
  // code skips.
  const QSize size = root_ ? QSize(std::max(0, root_->Width()), std::max(0, root_->Height())) : QSize(0, 0);
  if (this->size() != size) resize(size);
  if (buffer_.size() != size) {
    // A new buffer has lost the old picture, so the whole surface is marked for rendering again.
    buffer_ = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
    if (!buffer_.isNull()) buffer_.fill(Qt::white);
    DirtyAll();
  }
}

// Two notes are needed: dirty_ says what to render into the buffer again, update makes Qt send the
// paint event in which that happens.
void TDesignSurface::Dirty(const QRect& rect) {
  if (rect.isEmpty()) return;
  dirty_ += rect;
  update(rect);
}

void TDesignSurface::DirtyAll() {
  dirty_ = QRegion(buffer_.rect());
  update();
}

// Clears the area to white and paints the controls over it. The clip covers the filling alone;
// PaintDesignTree is given the area itself.
void TDesignSurface::RenderTree(QPainter& painter, const QRect& area) {
  if (!root_ || area.isEmpty()) return;
  painter.save();
  painter.setClipRect(area);
  painter.fillRect(area, Qt::white);
  painter.restore();
  PaintDesignTree(*root_, painter, area, [this](TControl& control, const QRect& rect) {
    // Called back for a painted control. It makes this surface the control's view and remembers
    // where it was drawn, which Invalidate needs once the control has moved.
    Attach(control);
    painted_[&control] = rect;
  });
}

void TDesignSurface::FlushDirty() {
  if (!root_ || buffer_.isNull() || dirty_.isEmpty()) return;
  const QRegion region = dirty_ & QRegion(buffer_.rect());
  // Emptied before rendering, so that what is invalidated during the painting stays noted for the
  // next paint event.
  dirty_ = QRegion();
  QPainter painter(&buffer_);
  // Each rectangle costs a walk through the tree. Beyond 8 of them one walk over their bounding
  // rectangle is made instead, even though it renders more area.
  if (region.rectCount() > 8) {
    RenderTree(painter, region.boundingRect());
  } else {
    for (const QRect& r : region) RenderTree(painter, r);
  }
}

// Draws on the widget and not into the buffer, so a moving handle or rubber band needs an update
// but no new rendering of the controls.
void TDesignSurface::PaintOverlays(QPainter& painter) {
  for (TRuntimeComponentMover* mover : movers_) {
    if (!Shown(mover) || !mover->Visible() || mover->SelectedCount() == 0) continue;
    QPoint origin;
    if (!Origin(mover, origin)) continue;
    const QColor color = printing::ToQColor(mover->HandleColor());
    for (const TRect& square : mover->Handles()) painter.fillRect(ToQRect(square).translated(origin), color);
    // The handles are relative to the mover, its rubber rectangle to the mover's parent; hence the
    // two origins.
    const TRect rubber = mover->RubberRect();
    QPoint parentOrigin;
    if (rubber != TRect{} && Origin(mover->Parent(), parentOrigin))
      DrawFocusRect(painter, ToQRect(rubber).translated(parentOrigin));
  }
  if (catcher_ && catcher_->RubberBandActive() && catcher_->ParentControl() == root_) {
    const TRect band = catcher_->RubberBand();
    // The catcher's band is in screen coordinates. One pixel is added to its size so that the far
    // edges are drawn as well: a width of 10 covers 11 columns.
    const QPoint topLeft = mapFromGlobal(QPoint(band.Left, band.Top));
    DrawFocusRect(painter, QRect(topLeft, QSize(band.Width() + 1, band.Height() + 1)));
  }
}

void TDesignSurface::paintEvent(QPaintEvent* event) {
  const bool busy = Busy();
  // While the report is busy dirty_ is left as it is, and the last picture is shown without
  // overlays. The noted region is rendered by the first paint event after that.
  if (!busy) gui::GuardedCall([this] { FlushDirty(); });
  QPainter painter(this);
  const QRect area = event->rect();
  painter.fillRect(area, Qt::white);
  if (!buffer_.isNull()) painter.drawImage(area.topLeft(), buffer_, area);
  if (!busy) PaintOverlays(painter);
}

// --- what the model tells its view -----------------------------------------------------

void TDesignSurface::Invalidate(TControl* control) {
  if (!control) return;
  if (QThread::currentThread() != thread()) {
    // A view lives on its own thread: a worker's change is shown later, whole.
    QMetaObject::invokeMethod(this, [this] { DirtyAll(); }, Qt::QueuedConnection);
    return;
  }
  // A mover is not part of the buffered picture: registering it and updating the widget is enough.
  if (auto* mover = dynamic_cast<TRuntimeComponentMover*>(control)) {
    movers_.insert(mover);
    update();  // handles and rubber rectangles are drawn over the picture
    return;
  }
  if (control == root_) {
    FitToControl();
    DirtyAll();
    return;
  }
  // Both places are renewed, the one it was last painted in and the one it has now. A control
  // moved from x = 10 to x = 50 would otherwise leave its old image behind.
  const auto was = painted_.find(control);
  if (was != painted_.end()) Dirty(was->second);
  Dirty(ControlRect(control));
}

void TDesignSurface::BoundsChanged(TControl* control) {
  // Resizing touches the widget and is kept to its own thread; from another one Invalidate queues
  // the repaint.
  if (control == root_ && QThread::currentThread() == thread()) FitToControl();
  Invalidate(control);
}

// Drops what is held about a dying control: its painted rectangle, its entry among the movers,
// capture, focus and drag target. Pointers are compared here and the control is not called.
void TDesignSurface::ControlDestroyed(TControl* control) {
  const auto was = painted_.find(control);
  if (was != painted_.end()) {
    Dirty(was->second);
    painted_.erase(was);
  }
  // Called from the control's destructor: its own class is gone already.
  for (auto it = movers_.begin(); it != movers_.end();)
    it = static_cast<const TControl*>(*it) == control ? movers_.erase(it) : std::next(it);
  if (capture_ == control) ReleaseCapture(control);
  if (focus_ == control) focus_ = nullptr;
  if (dragTarget_ == control) dragTarget_ = nullptr;
  if (control == root_) {
    root_ = nullptr;
    movers_.clear();
    painted_.clear();
    // With the root gone this shrinks the surface and its buffer to nothing.
    FitToControl();
  }
}

// Gives the control's top left corner in screen coordinates. From another thread it fails, because
// the mapping asks the widget.
bool TDesignSurface::ClientOrigin(const TControl* control, TPoint& point) const {
  if (QThread::currentThread() != thread()) return false;
  QPoint origin;
  if (!Origin(control, origin)) return false;
  const QPoint screen = mapToGlobal(origin);
  point = {screen.x(), screen.y()};
  return true;
}

void TDesignSurface::SetCapture(TControl* control) {
  // Within the surface the model capture routes the mouse; Qt's own grab
  // keeps the events coming to the surface while a button is held.
  capture_ = control;
  // Marks the capture as one the model asked for: unlike the capture Deliver sets at a press, it
  // outlasts the release of the buttons.
  implicitCapture_ = false;
}

// A control can release its own capture but not another's; null releases it whoever holds it.
void TDesignSurface::ReleaseCapture(TControl* control) {
  if (control && control != capture_) return;
  capture_ = nullptr;
  implicitCapture_ = false;
}

void TDesignSurface::SetFocus(TControl* control) {
  focus_ = control;
  if (!hasFocus() && isVisible()) QWidget::setFocus(Qt::OtherFocusReason);
}

void TDesignSurface::SetCatcherOverlay(const TMouseClickCatcher* catcher) {
  if (catcher_ == catcher) return;
  catcher_ = catcher;
  update();
}

// --- input -----------------------------------------------------------------------------

void TDesignSurface::DropLostCapture() {
  // A control that left the surface (the frame after the selection was
  // cleared) holds the mouse no longer.
  if (capture_ && !Shown(capture_)) ReleaseCapture(capture_);
}

// Called when the surface is hidden or loses the mouse to a popup or another window. The button
// release may then not arrive here, so rubber band and capture are given up at once.
void TDesignSurface::GrabLost() {
  if (catcher_ && catcher_->RubberBandActive()) const_cast<TMouseClickCatcher*>(catcher_)->CancelRubberBand();
  ReleaseCapture(nullptr);
  update();
}

// Decides whether a press is single, double or a repeat of one already counted. MessageOf and
// Deliver may both ask about the same event, so the last answer is kept. Without that the second
// question would compare the press with itself and call it a double click. Type, time and position
// are compared too, since a later event can have the same address.
TDesignSurface::TPressKind TDesignSurface::Classify(const QMouseEvent& event) {
  const std::uint64_t timestamp = event.timestamp();
  if (classified_.event == &event && classified_.type == event.type() && classified_.timestamp == timestamp &&
      classified_.position == event.position())
    return classified_.kind;
  TPressKind kind;
  if (event.type() == QEvent::MouseButtonDblClick) {
    // On X11 Qt delivers the second press of a double click only as this
    // event; where it delivered that press as well, it counted already.
    if (lastPress_.valid && lastPress_.timestamp == timestamp && lastPress_.button == event.button())
      kind = TPressKind::Repeat;
    else
      kind = TPressKind::Double;
  } else {
    const std::uint64_t now = Clock::Current().TickMs();
    const QPoint position = event.globalPosition().toPoint();
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    // A double click needs the same button, soon enough and near enough to the press before. That
    // press must not have ended a double click itself, so four quick presses count as single,
    // double, single, double.
    const bool isDouble = lastPress_.valid && !lastPress_.wasDouble && lastPress_.button == event.button() &&
                          now - lastPress_.tick < designer::DoubleClickTime() &&
                          std::abs(position.x() - lastPress_.position.x()) <= distance &&
                          std::abs(position.y() - lastPress_.position.y()) <= distance;
    kind = isDouble ? TPressKind::Double : TPressKind::Single;
  }
  // A repeat leaves the record alone, because the press it stands for is already in it.
  if (kind != TPressKind::Repeat)
    lastPress_ = {true, Clock::Current().TickMs(), timestamp, event.button(), event.globalPosition().toPoint(),
                  kind == TPressKind::Double};
  classified_.event = &event;
  classified_.type = event.type();
  classified_.timestamp = timestamp;
  classified_.position = event.position();
  classified_.kind = kind;
  return kind;
}

// Translates a Qt event into the catcher's form, with the position in screen coordinates. Events
// without a counterpart, such as a middle button press or a repeated press, leave Kind at its
// initial value.
TCatcherMessage TDesignSurface::MessageOf(const QMouseEvent& event) {
  TCatcherMessage message;
  const QPoint global = event.globalPosition().toPoint();
  message.Screen = {global.x(), global.y()};
  message.Keys = ShiftOf(event.modifiers(), event.buttons());
  using K = TCatcherMessageKind;
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const TPressKind kind = Classify(event);
      if (kind == TPressKind::Repeat) break;
      if (event.button() == Qt::LeftButton)
        message.Kind = kind == TPressKind::Double ? K::LeftButtonDoubleClick : K::LeftButtonDown;
      else if (event.button() == Qt::RightButton)
        message.Kind = K::RightButtonDown;
      break;
    }
    case QEvent::MouseButtonRelease:
      if (event.button() == Qt::LeftButton) message.Kind = K::LeftButtonUp;
      break;
    case QEvent::MouseMove: message.Kind = K::MouseMove; break;
    default: break;
  }
  return message;
}

// Sends a mouse event to one control of the model. The event is accepted even when nothing takes
// it, so it does not travel on to the parent widget.
void TDesignSurface::Deliver(QMouseEvent& event) {
  event.accept();
  if (!root_ || Busy()) return;
  const bool press = event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick;
  const TPressKind kind = press ? Classify(event) : TPressKind::Single;
  if (kind == TPressKind::Repeat) return;
  const QPoint point = event.position().toPoint();
  gui::GuardedCall([&] {
    DropLostCapture();
    // A capturing control also gets events from outside its bounds; its local coordinates can then
    // be negative or beyond its size.
    TControl* target = capture_ ? capture_ : ControlAt(point);
    QPoint origin;
    if (!target || !Origin(target, origin)) return;
    const QPoint local = point - origin;
    TShiftState shift = ShiftOf(event.modifiers(), event.buttons());
    TMouseButton button = mbLeft;
    switch (event.type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (kind == TPressKind::Double) shift.Include(ssDouble);
        // The pressed control keeps the mouse until the release. This is set before MouseDown
        // runs, so that a SetCapture made in there replaces it and is not overwritten.
        if (!capture_) {
          capture_ = target;
          implicitCapture_ = true;
        }
        if (ButtonOf(event.button(), button)) target->MouseDown(button, shift, local.x(), local.y());
        break;
      case QEvent::MouseButtonRelease:
        if (ButtonOf(event.button(), button)) target->MouseUp(button, shift, local.x(), local.y());
        // buttons() no longer contains the button just released. With left and right held, letting
        // go of one keeps the capture; the last one ends it, after MouseUp has run.
        if (implicitCapture_ && event.buttons() == Qt::NoButton) {
          implicitCapture_ = false;
          capture_ = nullptr;
        }
        break;
      default: target->MouseMove(shift, local.x(), local.y()); break;
    }
  });
  // Follows the handlers, which may have moved controls or changed the capture.
  UpdateCursor(point);
}

void TDesignSurface::UpdateCursor(QPoint point) {
  if (!root_) return;
  const TControl* control = capture_ && Shown(capture_) ? capture_ : ControlAt(point);
  setCursor(CursorShapeOf(control ? control->Cursor() : crDefault));
}

void TDesignSurface::mousePressEvent(QMouseEvent* event) { Deliver(*event); }
void TDesignSurface::mouseMoveEvent(QMouseEvent* event) { Deliver(*event); }
void TDesignSurface::mouseReleaseEvent(QMouseEvent* event) { Deliver(*event); }
void TDesignSurface::mouseDoubleClickEvent(QMouseEvent* event) { Deliver(*event); }

// Without a focused control the keys go to a mover that works on the root, so the selection can be
// handled by keyboard straight away.
TControl* TDesignSurface::KeyTarget() const {
  if (focus_) return focus_;
  for (TRuntimeComponentMover* mover : movers_)
    if (mover->ParentControl() == root_) return mover;
  return nullptr;
}

void TDesignSurface::keyPressEvent(QKeyEvent* event) {
  TControl* target = KeyTarget();
  int key = gui::VirtualKeyOf(*event);
  // A key without a virtual key code, or without a target, is left to QWidget, which can pass it
  // on to the parent.
  if (!root_ || Busy() || !target || key == 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  gui::GuardedCall([&] { target->KeyDown(key, ShiftOf(event->modifiers())); });
  // The key may have moved a control under a resting pointer, and no mouse event would follow to
  // correct the cursor.
  UpdateCursor(mapFromGlobal(QCursor::pos()));
}

bool TDesignSurface::event(QEvent* event) {
  // Tab and the arrows are the frame's keys, not focus moves.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      // QWidget::event would use Tab to move the focus, so the key is handed over before it gets
      // there.
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::event(event);
}

bool TDesignSurface::focusNextPrevChild(bool) { return false; }

void TDesignSurface::focusOutEvent(QFocusEvent* event) {
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) GrabLost();
  QWidget::focusOutEvent(event);
}

void TDesignSurface::hideEvent(QHideEvent* event) {
  GrabLost();
  QWidget::hideEvent(event);
}

void TDesignSurface::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) GrabLost();
  QWidget::changeEvent(event);
}

// --- drag and drop ---------------------------------------------------------------------

void TDesignSurface::DragOver(QDropEvent& event) {
  TObject* source = DraggedObject(event.mimeData());
  if (!source || !root_ || Busy()) {
    LeaveDragTarget();
    event.ignore();
    return;
  }
  const QPoint point = event.position().toPoint();
  gui::GuardedCall([&] {
    TControl* target = ControlAt(point);
    QPoint origin;
    if (target && !Origin(target, origin)) target = nullptr;
    // The old target is told of the leave before the new one hears of the enter. Leaving also
    // clears dragTarget_, so the comparison below gives dsDragMove only for a control that was
    // already the target.
    if (target != dragTarget_) LeaveDragTarget();
    if (!target) return;
    dragSource_ = source;
    const TDragState state = target == dragTarget_ ? TDragState::dsDragMove : TDragState::dsDragEnter;
    dragTarget_ = target;
    dragPoint_ = point - origin;
    dragAccepted_ = target->DoDragOver(source, dragPoint_.x(), dragPoint_.y(), state);
  });
  if (dragTarget_ && dragAccepted_)
    event.acceptProposedAction();
  else
    event.ignore();
}

void TDesignSurface::LeaveDragTarget() {
  TControl* old = dragTarget_;
  // Cleared before the call into the model, which may come back here. A target no longer in the
  // tree gets no leave message; the last source and point are used for the others.
  dragTarget_ = nullptr;
  dragAccepted_ = false;
  if (!old || !Shown(old)) return;
  gui::GuardedCall([&] { old->DoDragOver(dragSource_, dragPoint_.x(), dragPoint_.y(), TDragState::dsDragLeave); });
}

void TDesignSurface::dragEnterEvent(QDragEnterEvent* event) {
  // Only a model object is taken; the enter must be accepted for the moves
  // over the controls to follow, whichever takes it.
  if (!DraggedObject(event->mimeData()) || !root_ || Busy()) {
    event->ignore();
    return;
  }
  DragOver(*event);
  // Overrides a refusal by DragOver: the control at the point of entry may decline while another
  // one further on accepts.
  event->acceptProposedAction();
}

void TDesignSurface::dragMoveEvent(QDragMoveEvent* event) { DragOver(*event); }

void TDesignSurface::dragLeaveEvent(QDragLeaveEvent* event) {
  LeaveDragTarget();
  event->accept();
}

void TDesignSurface::dropEvent(QDropEvent* event) {
  // The drop point decides; Qt's last move was usually there already.
  const QPoint point = event->position().toPoint();
  // Asks again when the drop lies on another control than the last move, so that a control is not
  // given an object it was never offered.
  if (!dragTarget_ || ControlAt(point) != dragTarget_) DragOver(*event);
  QPoint origin;
  TControl* target = dragAccepted_ && dragTarget_ && Origin(dragTarget_, origin) ? dragTarget_ : nullptr;
  TObject* source = DraggedObject(event->mimeData());
  // The state is reset without a leave message, since the drop itself ends the drag for the
  // target. Target and origin were taken just before.
  dragTarget_ = nullptr;
  dragAccepted_ = false;
  if (!target || !source || Busy()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Computed from the drop event and not from dragPoint_, which may still hold the position of the
  // last move.
  const QPoint at = point - origin;
  gui::GuardedCall([&] { target->DoDragDrop(source, at.x(), at.y()); });
}
