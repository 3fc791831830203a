// The design surface as a user meets it: a report with two bands of
// elements, the run-time editor attached, real mouse and key events through
// QTest, virtual time from a ManualClock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <memory>

#include "tests/designer/support/designer_host.h"
#include "designer/surface/component_mover.h"
#include "designer/data/datafield_tree.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_report.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/stream/property_access.h"
#include "designer/engine/rep_designer.h"
#include "platform/data/data_source.h"
#include "texttable/txt_dataset.h"
#include "ui_environment.h"
#include "designer/ui/design_surface.h"
#include "designer/ui/object_drag.h"
#include "platform/clock.h"
#include "platform/gui/keys.h"
#include "platform/printing/canvas.h"
#include "report/br_text_controls.h"

namespace {

using designertest::THost;

class Surface : public ::testing::Test {
protected:
  void SetUp() override {
    oldClock_ = Clock::Install(clock);
    h = std::make_unique<THost>();
    h->report->SetBounds(0, 0, 700, 420);
    top = Band("Top", 20);
    bottom = Band("Bottom", 220);
    a = Element(top, "A", 30, 20, 60, 30);
    b = Element(top, "B", 130, 60, 50, 40);
    c = Element(bottom, "C", 40, 30, 80, 20);
    d = Element(bottom, "D", 200, 30, 40, 40);
    h->editor->OnControlRightClicked = [this](TObject* o, TMouseButton, TShiftState, int, int) {
      events.push_back("right " + NameOf(o));
    };
    h->editor->OnControlDoubleClicked = [this](TObject* o) { events.push_back("double " + NameOf(o)); };
    h->editor->OnControlLeftClicked = [this](TObject* o, TMouseButton, TShiftState, int, int) {
      events.push_back("left " + NameOf(o));
    };
    surface = std::make_unique<TDesignSurface>();
    surface->SetParentControl(h->report);
    surface->show();
    QApplication::setActiveWindow(surface.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(surface.get()));
  }
  void TearDown() override {
    surface.reset();
    h.reset();
    Clock::Install(oldClock_);
  }

  static std::string NameOf(TObject* o) { return o ? static_cast<TComponent*>(o)->Name() : std::string("nil"); }

  TBRBand* Band(const std::string& name, int topPx) {
    auto* band = h->Band<TBRBand>(name, 400);
    band->SetBounds(10, topPx, 660, 150);
    return band;
  }
  TTestElement* Element(TWinControl* parent, const std::string& name, int left, int top, int width, int height) {
    auto* e = component::Create<TTestElement>(h->form.get());
    e->SetName(name);
    e->SetParent(parent);
    e->SetBounds(left, top, width, height);
    return e;
  }

  QPoint At(const TControl* control, int x, int y) const { return surface->ControlRect(control).topLeft() + QPoint(x, y); }
  QPoint Center(const TControl* control) const { return surface->ControlRect(control).center(); }
  TRuntimeComponentMover* Frame() const { return h->editor->Frame(); }
  // A point of the frame's client area in surface coordinates.
  QPoint OnFrame(int x, int y) const { return At(Frame(), x, y); }

  // Far from the last click in time, so that no double click arises.
  void Press(QPoint p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers keys = {}) {
    QTest::mousePress(surface.get(), button, keys, p);
  }
  void Release(QPoint p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers keys = {}) {
    QTest::mouseRelease(surface.get(), button, keys, p);
  }
  void Click(QPoint p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers keys = {}) {
    clock->Advance(5000);
    Press(p, button, keys);
    Release(p, button, keys);
  }
  void Move(QPoint p, Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers keys = {}) {
    QMouseEvent event(QEvent::MouseMove, p, surface->mapToGlobal(p), Qt::NoButton, held, keys);
    QApplication::sendEvent(surface.get(), &event);
  }
  // A drag from p by (dx, dy) that lasts ms virtual milliseconds; keys are
  // held after the press (Shift on the press would take a selected element
  // out of the selection).
  void Drag(QPoint p, int dx, int dy, std::uint64_t ms, Qt::KeyboardModifiers keys = {}) {
    clock->Advance(5000);
    Press(p, Qt::LeftButton);
    clock->Advance(ms);
    Move(p + QPoint(dx / 2, dy / 2), Qt::LeftButton, keys);
    Move(p + QPoint(dx, dy), Qt::LeftButton, keys);
    Release(p + QPoint(dx, dy), Qt::LeftButton, keys);
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers keys = {}) { QTest::keyClick(surface.get(), key, keys); }
  std::vector<std::string> Selected() const {
    std::vector<std::string> names;
    for (int i = 0; i < h->editor->SelectedCount(); ++i) names.push_back(h->editor->SelectedItem(i)->Name());
    return names;
  }
  QImage Grab() const { return surface->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  TRect Bounds(const TControl* control) const { return control->BoundsRect(); }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<Clock> oldClock_;
  std::unique_ptr<THost> h;
  std::unique_ptr<TDesignSurface> surface;
  TBRBand *top = nullptr, *bottom = nullptr;
  TTestElement *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  std::vector<std::string> events;
};

QRgb Rgb(TColor color) { return printing::ToQColor(color).rgb(); }

// Every pixel of the handle squares in the colour, in surface coordinates.
void ExpectHandles(const QImage& image, const std::vector<TRect>& squares, QPoint origin, TColor color) {
  for (const TRect& s : squares)
    for (int y = s.Top; y < s.Bottom; ++y)
      for (int x = s.Left; x < s.Right; ++x)
        ASSERT_EQ(image.pixel(origin + QPoint(x, y)), Rgb(color)) << "at " << x << "," << y;
}

// A drag as Qt delivers it to the surface; true when the surface took it.
bool SendDrag(QWidget& surface, QEvent::Type type, QPoint p, const QMimeData& data) {
  std::unique_ptr<QEvent> event;
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  if (type == QEvent::DragEnter)
    event = std::make_unique<QDragEnterEvent>(p, actions, &data, Qt::LeftButton, Qt::NoModifier);
  else if (type == QEvent::DragMove)
    event = std::make_unique<QDragMoveEvent>(p, actions, &data, Qt::LeftButton, Qt::NoModifier);
  else if (type == QEvent::Drop)
    event = std::make_unique<QDropEvent>(p, actions, &data, Qt::LeftButton, Qt::NoModifier);
  else
    event = std::make_unique<QDragLeaveEvent>();
  event->setAccepted(false);
  QApplication::sendEvent(&surface, event.get());
  return event->isAccepted();
}

TEST_F(Surface, PaintsTheModelAndAttachesToNewControls) {
  const QImage image = Grab();
  image.save("/tmp/design_surface_paint.png");
  EXPECT_EQ(surface->size(), QSize(700, 420));
  // Each element's frame in its colour, where its band puts it.
  for (const TControl* e : {static_cast<TControl*>(a), static_cast<TControl*>(b), static_cast<TControl*>(c),
                            static_cast<TControl*>(d)}) {
    const QRect r = surface->ControlRect(e);
    EXPECT_EQ(image.pixel(r.topLeft()), Rgb(clNavy)) << e->Name();
    EXPECT_EQ(image.pixel(r.bottomRight()), Rgb(clNavy)) << e->Name();
    EXPECT_EQ(image.pixel(r.center() + QPoint(0, r.height() / 4)), qRgb(255, 255, 255)) << e->Name();
  }
  // A control made later shows once the surface repaints its parent.
  auto* e = Element(bottom, "E", 300, 50, 30, 30);
  EXPECT_EQ(Grab().pixel(At(e, 0, 0)), Rgb(clNavy));
  // Moving it repaints both places.
  e->SetBounds(400, 50, 30, 30);
  const QImage moved = Grab();
  EXPECT_EQ(moved.pixel(At(e, 0, 0)), Rgb(clNavy));
  EXPECT_EQ(moved.pixel(At(bottom, 300, 50)), qRgb(255, 255, 255));
  e->Free();
  EXPECT_EQ(Grab().pixel(At(bottom, 400, 50)), qRgb(255, 255, 255));
}

TEST_F(Surface, EngineLabelsPaintTheirCaption) {
  auto* label = component::Create<TBRLabel>(h->form.get());
  label->SetName("L");
  label->SetParent(bottom);
  label->SetBounds(300, 40, 120, 24);
  label->SetCaption("Umsatz");
  const QImage image = Grab();
  image.save("/tmp/design_surface_label.png");
  int dark = 0;
  const QRect r = surface->ControlRect(label);
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(image.pixel(x, y)) < 100) ++dark;
  EXPECT_GT(dark, 20);
  Click(r.center());
  EXPECT_EQ(Selected(), (std::vector<std::string>{"L"}));
}

TEST_F(Surface, ClicksSelectAndShowHandles) {
  Click(Center(a));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"A"}));
  // The frame: 2 pixels to the left and top, 3 to the right and bottom.
  EXPECT_EQ(Frame()->Parent(), top);
  EXPECT_EQ(Bounds(Frame()), (TRect{28, 18, 93, 53}));
  QImage image = Grab();
  image.save("/tmp/design_surface_one.png");
  ASSERT_EQ(Frame()->Handles().size(), 8u);
  ExpectHandles(image, Frame()->Handles(), OnFrame(0, 0), clBlack);

  Click(Center(b), Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"A", "B"}));
  image = Grab();
  image.save("/tmp/design_surface_two.png");
  ASSERT_EQ(Frame()->Handles().size(), 8u);  // four corners each
  ExpectHandles(image, Frame()->Handles(), OnFrame(0, 0), 0x808080);
  // No edge middles with several elements.
  EXPECT_EQ(image.pixel(At(a, 30, -1)), qRgb(255, 255, 255));

  // Shift+click on a selected element takes it out.
  Click(Center(a), Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"B"}));
  // The empty surface (no band there) deselects.
  Click(QPoint(5, 5));
  EXPECT_TRUE(Selected().empty());
  EXPECT_FALSE(Frame()->Visible());
  // A click in the other band replaces the selection.
  Click(Center(a));
  Click(Center(d));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"D"}));
  EXPECT_EQ(Frame()->Parent(), bottom);
  // The right button reaches the editor's event, with the element.
  events.clear();
  Click(Center(c), Qt::RightButton);
  EXPECT_EQ(events, (std::vector<std::string>{"right C"}));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"C"}));
  events.clear();
  Click(QPoint(5, 5), Qt::RightButton);
  EXPECT_EQ(events, (std::vector<std::string>{"right DesignReport"}));
}

TEST_F(Surface, DragsMoveOnTheGridOnlyAfterTheMinimumTime) {
  Click(Center(a));
  // Released before DragMinTime: nothing moves, though the mouse did.
  Drag(Center(a), 23, 12, 100);
  EXPECT_EQ(Bounds(a), (TRect{30, 20, 90, 50}));
  // After it: the frame snaps to the grid of 5 (frame left 28 + 23 - 2 = 49 -> 45 + 2).
  Drag(Center(a), 23, 12, 200);
  EXPECT_EQ(Bounds(a), (TRect{49, 29, 109, 59}));
  EXPECT_EQ(Bounds(Frame()), (TRect{47, 27, 112, 62}));
  // With Shift by single pixels.
  Drag(Center(a), 3, -4, 200, Qt::ShiftModifier);
  EXPECT_EQ(Bounds(a), (TRect{52, 25, 112, 55}));
  // A drag starting on an element that is not selected selects and moves it.
  Drag(Center(b), 10, 0, 200);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"B"}));
  EXPECT_EQ(b->Left(), 139);
}

TEST_F(Surface, HandlesResizeSymmetricProportionalAndNotBelowTheMinimum) {
  Click(Center(a));  // 60 x 30 at 30, 20; frame 65 x 35
  // The right middle handle with Alt: both edges move.
  const QPoint right = OnFrame(63, 17);
  Move(right);
  EXPECT_EQ(Frame()->ActiveHandle(), 8);
  EXPECT_EQ(surface->cursor().shape(), Qt::SizeHorCursor);
  Drag(right, 10, 0, 200, Qt::AltModifier);
  EXPECT_EQ(Bounds(a), (TRect{20, 20, 100, 50}));
  // The bottom right handle with Shift keeps the proportions (80 x 30).
  const QPoint corner = OnFrame(Frame()->Width() - 2, Frame()->Height() - 2);
  Move(corner);
  EXPECT_EQ(Frame()->ActiveHandle(), 4);
  EXPECT_EQ(surface->cursor().shape(), Qt::SizeFDiagCursor);
  // GX = max(16, round(1 * 80 / 30)) = 16, GY = max(1, round(16 * 30 / 80)) = 6.
  Drag(corner, 16, 1, 200, Qt::ShiftModifier);
  EXPECT_EQ(Bounds(a), (TRect{20, 20, 116, 56}));
  // Far smaller than allowed: the smallest element.
  const QPoint corner2 = OnFrame(Frame()->Width() - 2, Frame()->Height() - 2);
  Move(corner2);
  Drag(corner2, -150, -150, 200);
  EXPECT_EQ(a->Width(), 10);
  EXPECT_EQ(a->Height(), 10);
}

TEST_F(Surface, CursorShapesOverTheHandles) {
  Click(Center(a));
  struct Case {
    int x, y;
    Qt::CursorShape shape;
  };
  const int w = Frame()->Width(), hgt = Frame()->Height();
  const Case cases[] = {
      {1, 1, Qt::SizeFDiagCursor},          {w - 2, hgt - 2, Qt::SizeFDiagCursor}, {w - 2, 1, Qt::SizeBDiagCursor},
      {1, hgt - 2, Qt::SizeBDiagCursor},    {w / 2, 1, Qt::SizeVerCursor},        {w / 2, hgt - 2, Qt::SizeVerCursor},
      {1, hgt / 2, Qt::SizeHorCursor},      {w - 2, hgt / 2, Qt::SizeHorCursor},  {w / 4, hgt / 2, Qt::ArrowCursor},
  };
  for (const Case& k : cases) {
    Move(OnFrame(k.x, k.y));
    EXPECT_EQ(surface->cursor().shape(), k.shape) << k.x << "," << k.y;
  }
  // Several elements: no handles to hit.
  Click(Center(b), Qt::LeftButton, Qt::ShiftModifier);
  Move(OnFrame(1, 1));
  EXPECT_EQ(surface->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Surface, BlockMoveRefusesMovesButAHandleResizes) {
  h->editor->Addons()->SetBoolValue(a, "BlockMove", true);
  Click(Center(a));
  Drag(Center(a), 20, 20, 200);
  EXPECT_EQ(Bounds(a), (TRect{30, 20, 90, 50}));
  EXPECT_TRUE(Frame()->Locked);
  Move(Center(a));
  EXPECT_EQ(surface->cursor().shape(), Qt::ForbiddenCursor);
  Key(Qt::Key_Right);
  EXPECT_EQ(a->Left(), 30);
  const QPoint right = OnFrame(Frame()->Width() - 2, Frame()->Height() / 2);
  Move(right);
  Drag(right, 10, 0, 200);
  EXPECT_EQ(Bounds(a), (TRect{30, 20, 97, 50}));  // frame width 65 + 10 + 3 = 78 -> 75 - 3
  EXPECT_FALSE(Frame()->Locked);
}

TEST_F(Surface, ResizingABandKeepsAFixedBottomElementAtItsDistance) {
  auto* fixed = Element(top, "F", 300, 110, 40, 20);  // 20 pixels above the band's bottom (150)
  fixed->FixBottomPosition = true;
  Click(At(top, 500, 100));  // the empty band
  EXPECT_EQ(Selected(), (std::vector<std::string>{"Top"}));
  const QPoint bottomHandle = OnFrame(Frame()->Width() / 2, Frame()->Height() - 2);
  Move(bottomHandle);
  EXPECT_EQ(Frame()->ActiveHandle(), 7);
  Drag(bottomHandle, 0, 30, 200);
  EXPECT_EQ(top->Height(), 177);  // frame height 155 + 30 + 3 = 188 -> 185 - 3
  EXPECT_EQ(top->Height() - fixed->Top() - fixed->Height(), 20);
  EXPECT_EQ(a->Top(), 20);
}

TEST_F(Surface, KeysMoveResizeTabAndEscape) {
  h->editor->SetKeyboardMoveX(1);
  h->editor->SetKeyboardMoveY(1);
  Click(Center(a));
  Key(Qt::Key_Right);
  EXPECT_EQ(Bounds(a), (TRect{31, 20, 91, 50}));
  Key(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(Bounds(a), (TRect{31, 21, 91, 51}));
  Key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(Bounds(a), (TRect{31, 21, 92, 51}));
  Key(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(Bounds(a), (TRect{31, 21, 92, 50}));
  Key(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(Bounds(a), (TRect{26, 21, 87, 50}));
  // Tab in screen order: A, B, the lower band, C, D, then round again.
  std::vector<std::string> order;
  for (int i = 0; i < 6; ++i) {
    Key(Qt::Key_Tab);
    order.push_back(Selected().at(0));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"B", "Bottom", "C", "D", "Top", "A"}));
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"Top"}));
  // Escape: to the parent, and from a band on the report to nothing.
  Key(Qt::Key_Tab);
  Key(Qt::Key_Escape);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"Top"}));
  Key(Qt::Key_Escape);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(Surface, TabReachesBothOfTwoStackedElements) {
  auto* twin = Element(top, "A2", 30, 20, 60, 30);
  (void)twin;
  Click(Center(a));  // the topmost of the two
  EXPECT_EQ(Selected(), (std::vector<std::string>{"A2"}));
  Key(Qt::Key_Tab);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"B"}));
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"A2"}));
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"A"}));
  Key(Qt::Key_Tab);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"A2"}));
}

TEST_F(Surface, DoubleClicksWithinTheTimeAndReturn) {
  Click(Center(a));
  events.clear();
  // A second press soon after is a double click, once.
  clock->Advance(designer::DoubleClickTime() - 50);
  Press(Center(a));
  Release(Center(a));
  EXPECT_EQ(events, (std::vector<std::string>{"double A"}));
  // Beyond the double-click time it is a click.
  events.clear();
  clock->Advance(designer::DoubleClickTime() + 50);
  Press(Center(a));
  Release(Center(a));
  EXPECT_TRUE(events.empty());
  // The frame's own count: two clicks on the element within the time.
  clock->Advance(designer::DoubleClickTime() - 50);
  Press(Center(a) + QPoint(20, 0));  // beyond Qt's double-click distance
  Release(Center(a) + QPoint(20, 0));
  EXPECT_EQ(events, (std::vector<std::string>{"double A"}));
  // Return with one element selected.
  events.clear();
  Key(Qt::Key_Return);
  EXPECT_EQ(events, (std::vector<std::string>{"double A"}));
  // Double click on the empty surface.
  events.clear();
  Click(QPoint(5, 5));
  clock->Advance(100);
  Press(QPoint(5, 5));
  Release(QPoint(5, 5));
  EXPECT_EQ(events, (std::vector<std::string>{"double DesignReport"}));
}

// Qt's own double-click event is the second press of a double click (on X11
// the only one); where the press came as well, that press counted and the
// event does not count again.
TEST_F(Surface, QtsDoubleClickEventIsTheSecondPressOnce) {
  struct Row {
    const char* name;
    bool pressToo;
  };
  const Row rows[] = {{"A", false}, {"A", true}, {"DesignReport", false}, {"DesignReport", true}};
  ulong timestamp = 1000000;
  for (const Row& r : rows) {
    const QPoint p = std::string(r.name) == "A" ? Center(a) : QPoint(5, 5);
    auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
      QMouseEvent event(type, p, surface->mapToGlobal(p), Qt::LeftButton, held, Qt::NoModifier);
      event.setTimestamp(timestamp);
      QApplication::sendEvent(surface.get(), &event);
    };
    Click(p);
    events.clear();
    clock->Advance(100);
    timestamp += 100;
    if (r.pressToo) send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(events, (std::vector<std::string>{std::string("double ") + r.name})) << r.name << " " << r.pressToo;
    timestamp += 10000;
  }
  // As the test library sends it after a click.
  Click(Center(b));
  events.clear();
  clock->Advance(100);
  QTest::mouseDClick(surface.get(), Qt::LeftButton, {}, Center(b));
  EXPECT_EQ(events, (std::vector<std::string>{"double B"}));
}

TEST_F(Surface, RubberBandSelectsTheElementsOfABand) {
  auto* twin = Element(top, "A2", 30, 20, 60, 30);  // stacked on A
  (void)twin;
  const QPoint from = At(top, 20, 10), to = At(top, 150, 65);
  clock->Advance(5000);
  Press(from, Qt::LeftButton, Qt::ControlModifier);
  Move(to, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_TRUE(h->editor->Catcher()->RubberBandActive());
  const QImage band = Grab();
  band.save("/tmp/design_surface_band.png");
  // The dotted rectangle shows along its top edge.
  int dark = 0;
  for (int x = from.x(); x <= to.x(); ++x)
    if (qGray(band.pixel(x, from.y())) < 100) ++dark;
  EXPECT_GT(dark, (to.x() - from.x()) / 3);
  Release(to, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_FALSE(h->editor->Catcher()->RubberBandActive());
  // Both stacked elements and B, not the band; ordered by place.
  EXPECT_EQ(Selected(), (std::vector<std::string>{"A", "A2", "B"}));
  EXPECT_EQ(Frame()->Parent(), top);
}

TEST_F(Surface, ARubberBandEndsWhenTheGrabIsLost) {
  Press(At(top, 20, 10), Qt::LeftButton, Qt::ControlModifier);
  Move(At(top, 150, 55), Qt::LeftButton, Qt::ControlModifier);
  ASSERT_TRUE(h->editor->Catcher()->RubberBandActive());
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  QApplication::processEvents();
  EXPECT_FALSE(h->editor->Catcher()->RubberBandActive());
  EXPECT_TRUE(Selected().empty());
}

TEST_F(Surface, BoundsControlAndForwardMode) {
  h->editor->SetBoundsRectControl(bottom);
  Click(Center(a));
  EXPECT_TRUE(Selected().empty());
  Click(Center(c));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"C"}));
  h->editor->SetBoundsRectControl(nullptr);
  // Forward mode: left clicks are told, not used for selecting.
  h->editor->DeselectAll();
  h->editor->SetForwardMouseEvents(true);
  events.clear();
  Click(Center(a));
  Click(QPoint(5, 5));
  EXPECT_EQ(events, (std::vector<std::string>{"left A", "left DesignReport"}));
  EXPECT_TRUE(Selected().empty());
}

TEST_F(Surface, TakesNoInputAndKeepsItsPictureWhileTheReportRuns) {
  const QImage before = Grab();
  bool ran = false;
  h->report->BeforePrint = [&](TCustomBandRep*, bool& print) {
    ran = true;
    EXPECT_TRUE(surface->Busy());
    a->SetBounds(300, 100, 60, 30);  // a run may move what it prints
    Click(Center(b));
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(Grab(), before);
    const TObjectDragData drag(b);
    EXPECT_FALSE(SendDrag(*surface, QEvent::DragEnter, Center(b), drag));
    print = false;
  };
  h->report->PrepareReport();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(surface->Busy());
  EXPECT_EQ(Grab().pixel(At(a, 0, 0)), Rgb(clNavy));
}

TEST_F(Surface, CaptureEndsWhenItsControlLeavesAndTheSurfaceDetachesOnDestruction) {
  Click(Center(a));
  Frame()->SetMouseCapture(true);
  EXPECT_EQ(surface->CaptureControl(), Frame());
  h->editor->DeselectAll();  // the frame leaves the report
  Move(Center(b));
  EXPECT_EQ(surface->CaptureControl(), nullptr);
  surface.reset();
  EXPECT_EQ(h->report->View(), nullptr);
  EXPECT_EQ(a->View(), nullptr);
  // The model works on without a view.
  h->editor->SelectComponent(a);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"A"}));
}

TEST_F(Surface, DraggedObjectsReachTheControlUnderThePointer) {
  auto source = component::MakeOwned<TTestElement>();
  source->SetName("DatafieldListbox");
  auto stranger = component::MakeOwned<TTestElement>();
  stranger->SetName("Other");
  // Bands and the frame take the data-field list only, as the designer binds them.
  auto listen = [this](TControl* control) {
    control->OnDragOver = [this](TObject* sender, TObject* from, int x, int y, TDragState state, bool& accept) {
      static const char* const states[] = {"enter", "leave", "move"};
      events.push_back((sender == Frame() ? std::string("frame") : NameOf(sender)) + " " +
                       states[static_cast<int>(state)] + " " + std::to_string(x) + "," + std::to_string(y));
      accept = from && NameOf(from) == "DatafieldListbox";
    };
    control->OnDragDrop = [this](TObject* sender, TObject* from, int x, int y) {
      events.push_back((sender == Frame() ? std::string("frame") : NameOf(sender)) + " drop " + NameOf(from) + " " +
                       std::to_string(x) + "," + std::to_string(y));
    };
  };
  listen(top);
  listen(bottom);
  listen(Frame());
  const TObjectDragData field(source.get());
  EXPECT_TRUE(SendDrag(*surface, QEvent::DragEnter, At(top, 300, 100), field));
  EXPECT_TRUE(SendDrag(*surface, QEvent::DragMove, At(top, 310, 100), field));
  // An element without a drop handler takes nothing.
  EXPECT_FALSE(SendDrag(*surface, QEvent::DragMove, Center(a), field));
  EXPECT_TRUE(SendDrag(*surface, QEvent::DragMove, At(bottom, 400, 50), field));
  EXPECT_TRUE(SendDrag(*surface, QEvent::Drop, At(bottom, 405, 55), field));
  EXPECT_EQ(events, (std::vector<std::string>{"Top enter 300,100", "Top move 310,100", "Top leave 310,100",
                                               "Bottom enter 400,50", "Bottom drop DatafieldListbox 405,55"}));
  // Over the selection the frame lies on top: it gets the drop, in its own coordinates.
  Click(Center(a));
  events.clear();
  const QPoint onA = Center(a), inFrame = onA - OnFrame(0, 0);
  EXPECT_TRUE(SendDrag(*surface, QEvent::DragEnter, onA, field));
  EXPECT_TRUE(SendDrag(*surface, QEvent::Drop, onA, field));
  const std::string xy = std::to_string(inFrame.x()) + "," + std::to_string(inFrame.y());
  EXPECT_EQ(events, (std::vector<std::string>{"frame enter " + xy, "frame drop DatafieldListbox " + xy}));
  // A source the control refuses is not dropped; leaving tells the control.
  events.clear();
  const TObjectDragData other(stranger.get());
  EXPECT_TRUE(SendDrag(*surface, QEvent::DragEnter, At(top, 300, 100), other));  // the moves must follow
  EXPECT_FALSE(SendDrag(*surface, QEvent::Drop, At(top, 300, 100), other));
  EXPECT_TRUE(SendDrag(*surface, QEvent::DragEnter, At(bottom, 20, 20), field));
  SendDrag(*surface, QEvent::DragLeave, {}, field);
  EXPECT_EQ(events, (std::vector<std::string>{"Top enter 300,100", "Bottom enter 20,20", "Bottom leave 20,20"}));
  // A drag of anything else (text from another program) is not taken at all.
  events.clear();
  QMimeData text;
  text.setText("Umsatz");
  EXPECT_FALSE(SendDrag(*surface, QEvent::DragEnter, At(top, 300, 100), text));
  EXPECT_FALSE(SendDrag(*surface, QEvent::Drop, At(top, 300, 100), text));
  EXPECT_TRUE(events.empty());
}

TEST_F(Surface, CursorShapesOfThePlatformCursors) {
  struct Case {
    TCursor cursor;
    Qt::CursorShape shape;
  };
  const Case cases[] = {{crDefault, Qt::ArrowCursor},         {crSizeNWSE, Qt::SizeFDiagCursor},
                        {crSizeNESW, Qt::SizeBDiagCursor},    {crSizeNS, Qt::SizeVerCursor},
                        {crSizeWE, Qt::SizeHorCursor},        {crNo, Qt::ForbiddenCursor},
                        {crDrag, Qt::DragMoveCursor},         {crCross, Qt::CrossCursor},
                        {crHourGlass, Qt::WaitCursor},        {crHandPoint, Qt::PointingHandCursor}};
  for (const Case& k : cases) EXPECT_EQ(CursorShapeOf(k.cursor), k.shape) << k.cursor;
  // An element's own cursor (the engine's add cursor) shows over it.
  a->SetCursor(crCross);
  Move(Center(a));
  EXPECT_EQ(surface->cursor().shape(), Qt::CrossCursor);
}

// The design engine's data-field list dragged onto its design report, the
// whole road: the surface finds the band (or the selection frame over an
// element), the band or frame accepts the engine's list, and the drop makes
// a data-field text where the pointer is.
class EngineDrop : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterDesignClasses();
    oldDialogs_ = SetDesignerDialogs({});
    root = component::MakeOwned<TForm>();
    root->SetName("ReportDesignerForm");
    report = component::Create<TDesignBandReport>(root.get());
    report->SetName("BandReport");
    report->SetBounds(0, 0, 700, 420);
    designer = component::Create<TBRepDesigner>(root.get());
    designer->SetName("BRepDesigner1");
    designer->SetParentControl(report);
    designer->SetDatabaseOwner(root.get());
    designer->SetEditingEnabled(true);
    designer->AutoEditAfterInsert = false;
    const std::string dir = designeruitest::TempDir() + "/";
    std::ofstream(dir + "Kunden.tlk", std::ios::binary) << "Name:C:20::\r\nCity:C:20::\r\n~\r\nAnn,Bonn\r\n";
    table = component::Create<TtxtDataset>(root.get());
    table->SetName("Kunden");
    table->SetDatabaseName(dir);
    table->SetTableName("Kunden.tlk");
    table->Open();
    table->FindField("Name")->SetDisplayLabel("Kundenname");
    auto* source = component::Create<TDataSource>(root.get());
    source->SetName("KundenSource");
    source->SetDataSet(table);
    detail = component::Create<TBRDesignBand>(root.get());
    detail->SetName("Detail");
    detail->SetParent(report);
    detail->SetBandType(TBRBandType::rbDetail);
    detail->SetHeight(150);
    designer->RefreshDatafieldTree();
    surface = std::make_unique<TDesignSurface>();
    surface->SetParentControl(report);
    surface->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(surface.get()));
  }
  void TearDown() override {
    surface.reset();
    root.reset();
    SetDesignerDialogs(oldDialogs_);
  }
  QPoint At(const TControl* control, int x, int y) const { return surface->ControlRect(control).topLeft() + QPoint(x, y); }
  bool DropAt(QPoint p, const QMimeData& data) {
    return SendDrag(*surface, QEvent::DragEnter, p, data) && SendDrag(*surface, QEvent::Drop, p, data);
  }

  component::Owned<TForm> root;
  TDesignBandReport* report = nullptr;
  TBRepDesigner* designer = nullptr;
  TtxtDataset* table = nullptr;
  TBRDesignBand* detail = nullptr;
  std::unique_ptr<TDesignSurface> surface;
  TDesignerDialogs oldDialogs_;
};

TEST_F(EngineDrop, AFieldDraggedFromTheListBecomesADataFieldText) {
  TDatafieldTree* list = designer->DatafieldTree();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->SelectFieldByCaption("KUNDEN", "Kundenname"));
  const TObjectDragData drag(list);
  ASSERT_TRUE(DropAt(At(detail, 30, 10), drag));
  ASSERT_EQ(designer->SelectedCount(), 1);
  TControl* first = designer->SelectedItem(0);
  EXPECT_EQ(first->ClassName(), "TBRDesignDBText");
  EXPECT_EQ(first->Parent(), detail);
  EXPECT_EQ(first->BoundsRect(), (TRect{30, 10, 90, 30}));
  EXPECT_EQ(GetStrPropByName(first, "Caption"), "Kundenname");
  EXPECT_EQ(GetObjectPropByName(first, "Dataset"), table);
  EXPECT_EQ(GetStrPropByName(first, "Datafield"), "Name");
  // Over the new, selected element the selection frame takes the drop; the
  // element lands on the band where the pointer is.
  ASSERT_TRUE(list->SelectFieldByCaption("KUNDEN", "City"));
  ASSERT_TRUE(DropAt(At(detail, 40, 15), drag));
  ASSERT_EQ(designer->SelectedCount(), 1);
  TControl* second = designer->SelectedItem(0);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->Parent(), detail);
  EXPECT_EQ(second->Left(), 40);
  EXPECT_EQ(second->Top(), 15);
  EXPECT_EQ(GetStrPropByName(second, "Datafield"), "City");
  // Any other source is refused and makes nothing.
  auto stranger = component::MakeOwned<TTestElement>();
  stranger->SetName("Other");
  const TObjectDragData other(stranger.get());
  const auto texts = [this] {
    return std::count_if(detail->ControlList().begin(), detail->ControlList().end(),
                         [](const TControl* c) { return c->Is<TBRDesignDBText>(); });
  };
  EXPECT_FALSE(DropAt(At(detail, 200, 100), other));
  EXPECT_EQ(texts(), 2);
  // Without a chosen field nothing is made.
  list->SelectField(nullptr);
  DropAt(At(detail, 300, 100), drag);
  EXPECT_EQ(texts(), 2);
}

}  // namespace
