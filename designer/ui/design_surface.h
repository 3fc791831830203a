#pragma once
// The design surface: one widget that shows the editor's ParentControl (the
// report) and every control in it, and is their view. It paints the model
// tree back to front through the engine's design-view hooks on a 96 dpi
// canvas, then the selection frame's handles and the rubber rectangles on
// top; there is no widget per element, so hundreds of elements stay cheap
// and the model stays usable on a worker thread. Mouse input goes to the
// captured model control or the topmost one under the point, keys to the
// control that asked for the focus (the selection frame), a dragged model
// object (designer/ui/object_drag.h) to the control under the pointer. While
// the shown report runs (not Idle) the surface shows its last picture and
// takes no input.

#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <set>
#include <unordered_map>

#include "designer/surface/click_catcher.h"
#include "platform/component/control.h"

class QDropEvent;
class QMouseEvent;
class TRuntimeComponentMover;

// The Qt cursor of a platform cursor.
Qt::CursorShape CursorShapeOf(TCursor cursor);

class TDesignSurface : public QWidget, public component::TControlView {
public:
  explicit TDesignSurface(QWidget* parent = nullptr);
  ~TDesignSurface() override;

  // The control shown (the editor's ParentControl); the surface takes its
  // size. Null shows nothing.
  TWinControl* ParentControl() const { return root_; }
  void SetParentControl(TWinControl* control);
  // The surface that shows control (as its view or its parent's), or null.
  static TDesignSurface* Of(const TControl* control);

  // Paints the model tree (without handles and rubber rectangles) into
  // painter, the shown control's top left at the origin, clipped to area.
  void RenderTree(QPainter& painter, const QRect& area);
  // The control's rectangle in surface coordinates; empty when it is not
  // inside the shown control.
  QRect ControlRect(const TControl* control) const;
  // The topmost visible model control under a surface point (the shown
  // control itself when no other); null outside.
  TControl* ControlAt(QPoint point) const;
  TControl* FocusControl() const { return focus_; }
  // The running report: no painting of the model, no input.
  bool Busy() const;

  // The catcher whose rubber band this surface shows.
  void SetCatcherOverlay(const TMouseClickCatcher* catcher);
  // A mouse event as the catcher reads it: a press that follows the last one
  // of the same button within the double-click time and distance is a
  // double click, and so is Qt's double-click event unless the press it
  // doubles came as well (then that press counted and the event is Other).
  TCatcherMessage MessageOf(const QMouseEvent& event);
  // The mouse grab was lost: a rubber band ends, the capture goes.
  void GrabLost();

  // component::TControlView
  void Invalidate(TControl* control) override;
  void BoundsChanged(TControl* control) override;
  void ControlDestroyed(TControl* control) override;
  bool ClientOrigin(const TControl* control, TPoint& point) const override;
  void SetCapture(TControl* control) override;
  void ReleaseCapture(TControl* control) override;
  TControl* CaptureControl() const override { return capture_; }
  void SetFocus(TControl* control) override;

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  enum class TPressKind { Single, Double, Repeat };
  struct TPress {
    bool valid = false;
    std::uint64_t tick = 0;
    std::uint64_t timestamp = 0;  // Qt's, to know a double-click event's press
    Qt::MouseButton button = Qt::NoButton;
    QPoint position;
    bool wasDouble = false;
  };
  // Where control's client origin lies in surface coordinates; false when
  // it is not inside the shown control.
  bool Origin(const TControl* control, QPoint& origin) const;
  void Attach(TControl& control);
  void PaintOverlays(QPainter& painter);
  void FlushDirty();
  void Dirty(const QRect& rect);
  void DirtyAll();
  void FitToControl();
  bool Shown(const TControl* control) const;
  void DropLostCapture();
  // A press or double-click event: a single press, a double click, or the
  // double-click event of a press delivered already.
  TPressKind Classify(const QMouseEvent& event);
  void Deliver(QMouseEvent& event);
  void UpdateCursor(QPoint point);
  TControl* KeyTarget() const;
  // The control under a dragged object is asked whether it takes it: a new
  // one after the old one is told the object left. The event is accepted
  // while it does.
  void DragOver(QDropEvent& event);
  void LeaveDragTarget();

  TWinControl* root_ = nullptr;
  QImage buffer_;
  QRegion dirty_;
  std::unordered_map<const TControl*, QRect> painted_;
  std::set<TRuntimeComponentMover*> movers_;
  TControl* capture_ = nullptr;
  TControl* focus_ = nullptr;
  // The control a press went to holds the mouse until the buttons are up.
  bool implicitCapture_ = false;
  const TMouseClickCatcher* catcher_ = nullptr;
  TPress lastPress_;
  // The control a dragged object is over, where (its client coordinates),
  // and whether it takes the object.
  TControl* dragTarget_ = nullptr;
  TObject* dragSource_ = nullptr;
  QPoint dragPoint_;
  bool dragAccepted_ = false;
  // The press last classified, so that the catcher's filter and the
  // surface see one physical press alike.
  struct {
    const QMouseEvent* event = nullptr;
    QEvent::Type type = QEvent::None;
    std::uint64_t timestamp = 0;
    QPointF position;
    TPressKind kind = TPressKind::Single;
  } classified_;
};

// Installs the application event filter through which enabled click
// catchers see the mouse input of their surfaces (once per program).
void InstallCatcherWatch();
