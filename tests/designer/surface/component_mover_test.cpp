// The selection frame's geometry without a screen: drag bounds, handle hit
// test and layout, the mouse-up that belongs to another control, and the
// click catcher's messages, hit search and rubber band.
#include <gtest/gtest.h>

#include "designer/surface/click_catcher.h"
#include "designer/surface/component_mover.h"
#include "platform/clock.h"
#include "tests/designer/support/designer_host.h"

namespace {

using designertest::THost;
using G = TDragGeometry;

TEST(DragBounds, EveryHandlePlainShiftAndAlt) {
  // Frame 55 x 45 at (20, 30) over a 50 x 40 element; a drag by (9, -7) on a grid of 5.
  const G frame{20, 30, 55, 45};
  const TDragRules rules{5, 5, 10, 10, 50.0 / 40.0};
  struct Case {
    int handle;
    G plain, shift, alt;
  };
  const Case cases[] = {
      {0, {27, 22, 55, 45}, {29, 23, 55, 45}, {27, 22, 55, 45}},
      {1, {27, 22, 48, 53}, {29, 23, 46, 52}, {27, 22, 41, 61}},
      {2, {20, 22, 62, 53}, {20, 23, 64, 52}, {11, 22, 73, 61}},
      {3, {27, 30, 48, 37}, {29, 30, 46, 38}, {27, 37, 41, 31}},
      // Shift on the bottom right keeps 5:4: GX = max(9, Round(-8.75)), GY = max(-7, Round(7.2)).
      {4, {20, 30, 62, 37}, {20, 30, 64, 52}, {11, 37, 73, 31}},
      {5, {20, 22, 55, 53}, {20, 23, 55, 52}, {20, 23, 55, 59}},
      {6, {27, 30, 48, 45}, {29, 30, 46, 45}, {29, 30, 37, 45}},
      {7, {20, 30, 55, 37}, {20, 30, 55, 38}, {20, 37, 55, 31}},
      {8, {20, 30, 62, 45}, {20, 30, 64, 45}, {11, 30, 73, 45}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.handle);
    EXPECT_EQ(designer::ComputeDragBounds(frame, k.handle, 9, -7, false, false, rules), k.plain);
    EXPECT_EQ(designer::ComputeDragBounds(frame, k.handle, 9, -7, false, true, rules), k.shift);
    EXPECT_EQ(designer::ComputeDragBounds(frame, k.handle, 9, -7, true, false, rules), k.alt);
  }
}

TEST(DragBounds, TruncationRoundingAndLimits) {
  const TDragRules rules{5, 5, 10, 10, 2.0};
  const G frame{20, 30, 55, 45};
  // Negative values snap toward zero: 20 - 24 - 2 = -6 -> -5, then + 2.
  EXPECT_EQ(designer::ComputeDragBounds(frame, 0, -24, -34, false, false, rules), (G{-3, -3, 55, 45}));
  EXPECT_EQ(designer::ComputeDragBounds(frame, 0, -23, -33, false, false, rules), (G{-3, -3, 55, 45}));
  // Proportional steps round halves to the even neighbour: 5 / 2 = 2.5 -> 2, 7 / 2 = 3.5 -> 4.
  EXPECT_EQ(designer::ComputeDragBounds(frame, 4, 5, 1, false, true, rules), (G{20, 30, 60, 47}));
  EXPECT_EQ(designer::ComputeDragBounds(frame, 4, 7, 1, false, true, rules), (G{20, 30, 62, 49}));
  EXPECT_EQ(designer::ComputeDragBounds(frame, 4, 5, 1, true, true, rules), (G{15, 28, 65, 49}));
  // An element without height has no ratio: the plain single-pixel step.
  TDragRules flat = rules;
  flat.Ratio = 0;
  EXPECT_EQ(designer::ComputeDragBounds(frame, 4, 5, 1, false, true, flat), (G{20, 30, 60, 46}));
  // Never below the smallest size.
  EXPECT_EQ(designer::ComputeDragBounds(frame, 4, -100, -100, false, false, rules), (G{20, 30, 10, 10}));
  EXPECT_EQ(designer::ComputeDragBounds(frame, 6, 80, 0, true, false, rules), (G{100, 30, 10, 45}));
  // A grid of 0 is a grid of 1, not a division by zero.
  const TDragRules noGrid{0, 0, 10, 10, 0};
  EXPECT_EQ(designer::ComputeDragBounds(frame, 0, 3, 4, false, false, noGrid), (G{23, 34, 55, 45}));
}

TEST(Handles, HitTestInTableOrderAndLayout) {
  struct Case {
    int x, y, code;
    TCursor cursor;
  };
  // Frame 20 x 14: the middles are at 10 and 7; near a corner the corner wins.
  const Case cases[] = {
      {0, 0, 1, crSizeNWSE},  {5, 5, 1, crSizeNWSE},   {6, 0, 5, crSizeNS},     {20, 14, 4, crSizeNWSE},
      {19, 0, 2, crSizeNESW}, {0, 13, 3, crSizeNESW},  {10, 0, 5, crSizeNS},    {10, 14, 7, crSizeNS},
      {0, 7, 6, crSizeWE},    {20, 8, 8, crSizeWE},  {10, 7, 0, crDefault},   {-6, 0, 0, crDefault},
  };
  for (const Case& k : cases) {
    const TMoverHandle hit = designer::HandleAt(k.x, k.y, 20, 14);
    EXPECT_EQ(hit.Code, k.code) << k.x << "," << k.y;
    EXPECT_EQ(hit.Cursor, k.cursor) << k.x << "," << k.y;
  }
  // A frame large enough for the middles to stand apart.
  EXPECT_EQ(designer::HandleAt(0, 30, 100, 60).Code, 6);
  EXPECT_EQ(designer::HandleAt(100, 30, 100, 60).Code, 8);
  EXPECT_EQ(designer::HandleAt(50, 0, 100, 60).Code, 5);
  // One element 50 x 40 at (2, 2): corners inside its bounds grown by 2, and the edge middles.
  const std::vector<TRect> one = designer::HandleSquares({{2, 2, 52, 42}});
  EXPECT_EQ(one, (std::vector<TRect>{{0, 0, 5, 5},
                                      {49, 0, 54, 5},
                                      {0, 39, 5, 44},
                                      {49, 39, 54, 44},
                                      {25, 0, 30, 5},
                                      {0, 20, 5, 25},
                                      {25, 39, 30, 44},
                                      {49, 20, 54, 25}}));
  EXPECT_EQ(designer::HandleSquares({{2, 2, 52, 42}, {60, 2, 70, 12}}).size(), 8u);
}

class Catcher : public ::testing::Test {
protected:
  void SetUp() override {
    band = h.Band<TBRBand>("Band1", 600);  // the report lays it out: 227 pixels high at its top margin
    ASSERT_GE(band->Height(), 200);
    ASSERT_GE(band->Width(), 500);
  }
  // A point of the band in screen (without a view: report) coordinates.
  TPoint At(int x, int y) const {
    const TPoint o = band->ClientOrigin();
    return {o.X + x, o.Y + y};
  }
  TRect Rect(int left, int top, int right, int bottom) const {
    return {At(left, top).X, At(left, top).Y, At(right, bottom).X, At(right, bottom).Y};
  }
  TTestElement* Element(const std::string& name, int left, int top, int width = 40, int height = 20) {
    auto* e = component::Create<TTestElement>(h.form.get());
    e->SetName(name);
    e->SetParent(band);
    e->SetBounds(left, top, width, height);
    return e;
  }
  TMouseClickCatcher& catcher() { return *h.editor->Catcher(); }
  // A message at a report point (without a view, screen and report coordinates agree).
  bool Send(TCatcherMessageKind kind, TPoint p, TShiftState keys = {}) {
    bool handled = false;
    catcher().ApplicationMessage({kind, p, keys}, handled);
    return handled;
  }
  std::vector<std::string> Names(const std::vector<TControl*>& controls) const {
    std::vector<std::string> names;
    for (TControl* c : controls) names.push_back(c->Name());
    return names;
  }
  std::vector<std::string> Selected() const {
    std::vector<std::string> names;
    for (int i = 0; i < h.editor->SelectedCount(); ++i) names.push_back(h.editor->SelectedItem(i)->Name());
    return names;
  }

  THost h;
  TBRBand* band = nullptr;
};

TEST_F(Catcher, RubberBandOrdersByPlaceAndKeepsStackedElements) {
  // Two at one place, and left edges whose texts would sort against their numbers.
  Element("Late", 100, 90);
  Element("Twin1", 100, 10);
  Element("Twin2", 100, 10);
  Element("Right", 5, 40);
  Element("Left", -5, 40);
  const std::vector<TControl*> found = catcher().CollectBandControls(Rect(0, 5, 200, 150));
  EXPECT_EQ(Names(found), (std::vector<std::string>{"Twin1", "Twin2", "Left", "Right", "Late"}));
  // Through the messages: Ctrl+left down starts it, moves are clamped to the surface, left up selects.
  EXPECT_TRUE(Send(TCatcherMessageKind::LeftButtonDown, At(1, 5), {ssCtrl, ssLeft}));
  EXPECT_TRUE(catcher().RubberBandActive());
  EXPECT_TRUE(Send(TCatcherMessageKind::MouseMove, {5000, 5000}, {ssCtrl, ssLeft}));
  EXPECT_EQ(catcher().RubberBand(), (TRect{At(1, 5).X, At(1, 5).Y, h.report->Width() - 1, h.report->Height() - 1}));
  EXPECT_TRUE(Send(TCatcherMessageKind::LeftButtonUp, At(200, 150)));
  EXPECT_FALSE(catcher().RubberBandActive());
  EXPECT_EQ(Selected(), (std::vector<std::string>{"Twin1", "Twin2", "Left", "Right", "Late"}));
  // A band drawn inside the band's empty part touches nothing: the band encloses it.
  EXPECT_TRUE(catcher().CollectBandControls(Rect(300, 150, 320, 160)).empty());
  // Over the band's edge: the band itself.
  EXPECT_EQ(Names(catcher().CollectBandControls(Rect(300, -10, 320, 10))), (std::vector<std::string>{"Band1"}));
}

TEST_F(Catcher, RubberBandFindsNestedElementsByTheirParentsPlaces) {
  // The report away from its form's corner, elements two levels deep in the band.
  h.report->SetLeft(37);
  auto* box = Element("Box", 100, 40, 300, 150);
  auto* nest = Element("Nest", 20, 60, 200, 80);
  nest->SetParent(box);
  Element("In", 10, 10, 60, 30)->SetParent(box);
  Element("Deep", 10, 10, 40, 20)->SetParent(nest);
  auto* hidden = Element("Hidden", 100, 10, 40, 20);
  hidden->SetParent(nest);
  hidden->Hide();
  auto stranger = component::MakeOwned<TTestElement>();  // another owner's
  stranger->SetParent(nest);
  stranger->SetBounds(150, 10, 40, 20);
  struct Case {
    TRect band;  // in the band's coordinates
    std::vector<std::string> names;
  };
  const Case cases[] = {
      // Box, Nest and the band enclose it: Deep, three levels down.
      {{135, 105, 160, 115}, {"Deep"}},
      // Over Deep's bottom right corner only.
      {{170, 130, 175, 135}, {"Deep"}},
      {{171, 131, 175, 135}, {}},
      // Box encloses it: Nest and In, by their own places, not Nest's elements.
      {{105, 45, 300, 155}, {"In", "Nest"}},
      // Inside Box above Nest, over In's left edge.
      {{105, 55, 160, 65}, {"In"}},
      // Wholly inside In, itself a container: nothing.
      {{115, 55, 160, 65}, {}},
      // The hidden and the stranger's element are passed over.
      {{225, 115, 295, 125}, {}},
      // Across Box's edge.
      {{90, 30, 120, 60}, {"Box"}},
  };
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    const TRect& b = cases[n].band;
    EXPECT_EQ(Names(catcher().CollectBandControls(Rect(b.Left, b.Top, b.Right, b.Bottom))), cases[n].names);
  }
}

TEST_F(Catcher, ClicksTheirTargetsAndLimits) {
  auto* e = Element("E", 100, 10);
  std::vector<std::string> clicks;
  catcher().OnClick = [&](TControl* c, TMouseButton b, TShiftState s, int x, int y, bool& handled) {
    clicks.push_back(c->Name() + (b == mbRight ? " right " : " left ") + std::to_string(x) + "," +
                     std::to_string(y) + (s.Contains(ssDouble) ? " double" : ""));
    handled = true;
  };
  const TPoint below{At(10, band->Height() + 20)};  // the report itself
  EXPECT_TRUE(Send(TCatcherMessageKind::LeftButtonDown, At(105, 12)));
  EXPECT_TRUE(Send(TCatcherMessageKind::RightButtonDown, At(99, 9)));  // within 2 pixels of E
  EXPECT_TRUE(Send(TCatcherMessageKind::LeftButtonDoubleClick, At(300, 50)));
  EXPECT_TRUE(Send(TCatcherMessageKind::LeftButtonDown, below));
  EXPECT_FALSE(Send(TCatcherMessageKind::LeftButtonDown, {h.report->Width() + 50, 30}));  // outside
  EXPECT_FALSE(Send(TCatcherMessageKind::LeftButtonUp, At(105, 12)));                      // no band
  EXPECT_EQ(clicks, (std::vector<std::string>{"E left 5,2", "E right -1,-1", "Band1 left 300,50 double",
                                               "DesignReport left " + std::to_string(below.X) + "," +
                                                   std::to_string(below.Y)}));
  // Only inside the bounds control.
  clicks.clear();
  catcher().SetBoundsRectControl(e);
  EXPECT_FALSE(Send(TCatcherMessageKind::LeftButtonDown, At(300, 50)));
  EXPECT_TRUE(Send(TCatcherMessageKind::LeftButtonDown, At(105, 12)));
  EXPECT_EQ(clicks.size(), 1u);
  // A control of another owner is no target; the frame never is.
  catcher().SetBoundsRectControl(nullptr);
  auto stranger = component::MakeOwned<TTestElement>();
  stranger->SetParent(band);
  stranger->SetBounds(400, 100, 30, 30);
  clicks.clear();
  EXPECT_TRUE(Send(TCatcherMessageKind::LeftButtonDown, At(410, 110)));
  EXPECT_EQ(clicks, (std::vector<std::string>{"Band1 left 410,110"}));
  EXPECT_FALSE(catcher().IsSelectable(stranger.get()));
  EXPECT_FALSE(catcher().IsSelectable(h.editor->Frame()));
  EXPECT_FALSE(catcher().IsSelectable(h.form.get()));
  EXPECT_TRUE(catcher().IsSelectable(e));
  stranger.reset();
  // Disabled, or without a surface control, it stays off.
  catcher().SetParentControl(nullptr);
  EXPECT_FALSE(catcher().Enabled());
  catcher().SetEnabled(true);
  EXPECT_FALSE(catcher().Enabled());
}

TEST_F(Catcher, TheFramesMouseUpBelongsToTheControlUnderIt) {
  auto* e = Element("E", 100, 10);
  auto* other = Element("Other", 300, 10);
  h.editor->SelectComponent(e);
  std::vector<std::string> ups;
  other->OnMouseUp = [&](TObject* s, TMouseButton b, TShiftState shift, int x, int y) {
    ups.push_back(static_cast<TComponent*>(s)->Name() + (b == mbRight ? " right " : " left ") + std::to_string(x) +
                  "," + std::to_string(y) + (shift == TShiftState{ssShift} ? " shift" : ""));
  };
  band->OnMouseUp = other->OnMouseUp;
  TRuntimeComponentMover* frame = h.editor->Frame();
  // Not dragging: the button-up goes to the windowed control under the point.
  const int x = 305 - frame->Left(), y = 15 - frame->Top();
  frame->MouseUp(mbRight, {ssShift, ssCtrl}, x, y);
  frame->MouseUp(mbLeft, {}, 450 - frame->Left(), 100 - frame->Top());
  EXPECT_EQ(ups, (std::vector<std::string>{"Other right 5,5 shift", "Band1 left 450,100"}));
}

TEST_F(Catcher, ADoubleClickIsCountedOnceAndOnlyInTime) {
  auto clock = std::make_shared<ManualClock>();
  const auto old = Clock::Install(clock);
  auto* e = Element("E", 100, 10);
  int doubles = 0;
  h.editor->OnControlDoubleClicked = [&](TObject*) { ++doubles; };
  h.editor->SelectComponent(e);
  TRuntimeComponentMover* frame = h.editor->Frame();
  auto press = [&] {
    frame->MouseDown(mbLeft, {}, 10, 10);
    frame->MouseUp(mbLeft, {}, 10, 10);
  };
  designer::SetDoubleClickTime(400);
  press();
  clock->Advance(399);
  press();
  EXPECT_EQ(doubles, 1);
  clock->Advance(399);
  press();  // the double click was forgotten: a first click again
  EXPECT_EQ(doubles, 1);
  clock->Advance(400);
  press();
  EXPECT_EQ(doubles, 1);
  // The platform's flag counts at once.
  frame->MouseDown(mbLeft, {ssDouble}, 10, 10);
  EXPECT_EQ(doubles, 2);
  designer::SetDoubleClickTime(500);
  Clock::Install(old);
}

}  // namespace
