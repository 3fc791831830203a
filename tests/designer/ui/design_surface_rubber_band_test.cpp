// Rubber-band selection on a design surface scrolled inside the designer's
// scroll box, over elements nested in elements: the band is drawn with the
// real mouse (Ctrl+drag) and what it selects depends on where every nested
// control lies on the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "designer/surface/click_catcher.h"
#include "designer/ui/brd_scroll_box.h"
#include "designer/ui/design_surface.h"
#include "platform/clock.h"
#include "tests/designer/support/designer_host.h"

namespace {

using designertest::THost;

class ScrolledRubberBand : public ::testing::Test {
protected:
  void SetUp() override {
    oldClock_ = Clock::Install(clock);
    h = std::make_unique<THost>();
    h->report->SetBounds(0, 0, 1000, 900);
    top = Band("Top", 20, 300);
    bottom = Band("Bottom", 360, 150);
    // Box holds two elements, the container Nest (two more inside) and Out,
    // which lies right of Box's own rectangle.
    box = Element(top, "Box", 100, 40, 300, 200);
    Element(box, "In1", 10, 10, 60, 30);
    Element(box, "In2", 120, 10, 60, 30);
    nest = Element(box, "Nest", 20, 80, 200, 100);
    Element(nest, "Deep1", 10, 10, 40, 20);
    Element(nest, "Deep2", 100, 50, 40, 20);
    Element(box, "Out", 310, 10, 30, 20);
    Element(top, "Side", 500, 40, 60, 30);
    Element(bottom, "C", 40, 30, 80, 20);
    scroll = std::make_unique<TbrdScrollbox>();
    scroll->resize(700, 400);
    auto surfaceWidget = std::make_unique<TDesignSurface>();
    surface = surfaceWidget.get();
    surface->SetParentControl(h->report);
    scroll->setWidget(surfaceWidget.release());  // the scroll box owns it
    scroll->show();
    QApplication::setActiveWindow(scroll.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scroll.get()));
    scroll->horizontalScrollBar()->setValue(70);
    scroll->verticalScrollBar()->setValue(40);
    QApplication::processEvents();
    // Scrolled: the surface lies left of and above the viewport's corner.
    ASSERT_EQ(surface->pos(), QPoint(-70, -40));
  }
  void TearDown() override {
    scroll.reset();
    h.reset();
    Clock::Install(oldClock_);
  }

  TBRBand* Band(const std::string& name, int topPx, int height) {
    auto* band = h->Band<TBRBand>(name, 400);
    band->SetBounds(10, topPx, 900, height);
    return band;
  }
  TTestElement* Element(TWinControl* parent, const std::string& name, int left, int top, int width, int height) {
    auto* e = component::Create<TTestElement>(h->form.get());
    e->SetName(name);
    e->SetParent(parent);
    e->SetBounds(left, top, width, height);
    return e;
  }
  // A point of a control in surface coordinates.
  QPoint At(const TControl* control, int x, int y) const {
    return surface->ControlRect(control).topLeft() + QPoint(x, y);
  }
  // A Ctrl+drag on the surface from one surface point to another.
  void CtrlDrag(QPoint from, QPoint to) {
    clock->Advance(5000);
    QTest::mousePress(surface, Qt::LeftButton, Qt::ControlModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, surface->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::ControlModifier);
    QApplication::sendEvent(surface, &move);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::ControlModifier, to);
  }
  static std::vector<std::string> Names(const std::vector<TControl*>& controls) {
    std::vector<std::string> names;
    for (const TControl* c : controls) names.push_back(c->Name());
    return names;
  }
  std::vector<std::string> Selected() const {
    std::vector<std::string> names;
    for (int i = 0; i < h->editor->SelectedCount(); ++i) names.push_back(h->editor->SelectedItem(i)->Name());
    return names;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<Clock> oldClock_;
  std::unique_ptr<THost> h;
  std::unique_ptr<TbrdScrollbox> scroll;
  TDesignSurface* surface = nullptr;
  TBRBand *top = nullptr, *bottom = nullptr;
  TTestElement *box = nullptr, *nest = nullptr;
};

TEST_F(ScrolledRubberBand, SelectsNestedElementsWhereTheyLieOnTheScreen) {
  struct Case {
    const char* what;
    const TControl* corner;  // the band's corners in this control's coordinates
    QPoint from, to;
    std::vector<std::string> selected;
  };
  const Case cases[] = {
      // Top and Box enclose the band: Box's own elements, not Nest below them.
      {"inside Box", box, {15, 15}, {145, 25}, {"In1", "In2"}},
      // Drawn from the bottom right: the same band.
      {"inside Box, backwards", box, {145, 25}, {15, 15}, {"In1", "In2"}},
      // Only the right and bottom edges of In1 (60 x 30 at 10, 10) are touched.
      {"on In1's corner", box, {70, 40}, {80, 50}, {"In1"}},
      {"next to In1's corner", box, {71, 41}, {80, 50}, {}},
      // Three levels down: Nest encloses it as well.
      {"inside Nest", nest, {30, 20}, {110, 55}, {"Deep1", "Deep2"}},
      {"inside Nest, one", nest, {95, 55}, {130, 65}, {"Deep2"}},
      // Wholly inside Deep2 (an element is a container): nothing.
      {"inside Deep2", nest, {105, 55}, {130, 65}, {}},
      // Outside Box's rectangle, yet Box's element.
      {"on Out", top, {405, 45}, {420, 60}, {"Out"}},
      // Across Box's right edge: Box and Side, by place.
      {"across Box's edge", top, {380, 30}, {520, 45}, {"Box", "Side"}},
      // Between the bands: both bands.
      {"between the bands", top, {300, 290}, {320, 350}, {"Top", "Bottom"}},
      {"on the empty band", bottom, {300, 60}, {400, 100}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const QPoint from = At(k.corner, k.from.x(), k.from.y()), to = At(k.corner, k.to.x(), k.to.y());
    // The band itself, in screen coordinates.
    const QPoint a = surface->mapToGlobal(from), b = surface->mapToGlobal(to);
    const TRect band{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
    EXPECT_EQ(Names(h->editor->Catcher()->CollectBandControls(band)), k.selected);
    // And drawn with the mouse.
    CtrlDrag(from, to);
    EXPECT_FALSE(h->editor->Catcher()->RubberBandActive());
    EXPECT_EQ(Selected(), k.selected);
  }
}

TEST_F(ScrolledRubberBand, SelectsOnABandLowOnTheReportScrolledToTheBottom) {
  // The report stacks its bands: an empty one between pushes Low down.
  Band("Spacer", 0, 250);
  TBRBand* low = Band("Low", 0, 150);
  Element(low, "L1", 30, 20, 80, 20);
  auto* lowBox = Element(low, "LowBox", 200, 40, 200, 90);
  Element(lowBox, "L2", 20, 30, 60, 20);
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  QApplication::processEvents();
  // The band lies wholly on the report, far below the viewport's first page.
  const QRect lowRect = surface->ControlRect(low);
  ASSERT_GE(lowRect.top(), 700) << surface->height();
  ASSERT_LE(lowRect.bottom(), surface->height());
  ASSERT_LE(surface->pos().y(), -400);
  struct Case {
    const char* what;
    const TControl* corner;
    QPoint from, to;
    std::vector<std::string> selected;
  };
  const Case cases[] = {
      {"over L1", low, {20, 10}, {120, 50}, {"L1"}},
      {"inside LowBox, over L2", lowBox, {10, 20}, {90, 60}, {"L2"}},
      {"across L1 and LowBox", low, {100, 30}, {220, 60}, {"L1", "LowBox"}},
      {"on the band's empty part", low, {500, 20}, {600, 60}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const QPoint from = At(k.corner, k.from.x(), k.from.y()), to = At(k.corner, k.to.x(), k.to.y());
    const QPoint a = surface->mapToGlobal(from), b = surface->mapToGlobal(to);
    EXPECT_EQ(Names(h->editor->Catcher()->CollectBandControls(TRect{a.x(), a.y(), b.x(), b.y()})), k.selected);
    CtrlDrag(from, to);
    EXPECT_EQ(Selected(), k.selected);
  }
}

// What a band selects when every control is placed where the surface shows
// it on the screen: the rule walked over the tree with each rectangle taken
// from the surface's own placement.
std::vector<TControl*> ByScreenPlaces(const TDesignSurface& surface, const TMouseClickCatcher& catcher, const TRect& band) {
  std::vector<TControl*> found;
  auto walk = [&](auto& self, const TWinControl* container) -> void {
    for (TControl* c : container->ControlList()) {
      if (catcher.IsSelectable(c) && c->Visible()) {
        const QPoint o = surface.mapToGlobal(surface.ControlRect(c).topLeft());
        const TRect r{o.x(), o.y(), o.x() + c->Width(), o.y() + c->Height()};
        const bool touches = r.Left <= band.Right && band.Left <= r.Right && r.Top <= band.Bottom && band.Top <= r.Bottom;
        const bool encloses = dynamic_cast<TWinControl*>(c) && r.Left <= band.Left && band.Right <= r.Right &&
                              r.Top <= band.Top && band.Bottom <= r.Bottom;
        if (touches && !encloses) found.push_back(c);
      }
      if (found.empty())
        if (auto* inner = dynamic_cast<TWinControl*>(c)) self(self, inner);
    }
  };
  walk(walk, catcher.ParentControl());
  std::stable_sort(found.begin(), found.end(), [](const TControl* a, const TControl* b) {
    return a->Top() != b->Top() ? a->Top() < b->Top() : a->Left() < b->Left();
  });
  return found;
}

TEST_F(ScrolledRubberBand, SelectsWhatTheControlsScreenPlacesSay) {
  // Many more controls at every depth: elements (containers themselves),
  // plain controls, forms, hidden ones and another owner's, some reaching
  // out of their parents.
  std::uint32_t seed = 2024;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>(((seed >> 8) & 0xFFFFFF) % static_cast<std::uint32_t>(range));
  };
  std::vector<TWinControl*> containers{top, bottom, box, nest};
  std::vector<component::Owned<TTestElement>> strangers;
  for (int n = 0; n < 150; ++n) {
    TWinControl* parent = containers[static_cast<std::size_t>(next(static_cast<int>(containers.size())))];
    TControl* c = nullptr;
    switch (next(10)) {
      case 0: c = component::Create<TControl>(h->form.get()); break;
      case 1: c = component::Create<TForm>(h->form.get()); break;
      case 2:
        strangers.push_back(component::MakeOwned<TTestElement>());
        c = strangers.back().get();
        break;
      default: {
        auto* e = component::Create<TTestElement>(h->form.get());
        if (containers.size() < 16) containers.push_back(e);
        c = e;
      }
    }
    c->SetName("X" + std::to_string(n));
    c->SetParent(parent);
    c->SetBounds(next(parent->Width() + 40) - 20, next(parent->Height() + 40) - 20, 5 + next(120), 5 + next(60));
    if (next(12) == 0) c->SetVisible(false);
  }
  // Some containers lie three and more levels below the report.
  int deep = 0;
  for (const TWinControl* c : containers) deep += c->Parent() && c->Parent()->Parent() && c->Parent()->Parent()->Parent() != h->report;
  ASSERT_GE(deep, 3);
  QApplication::processEvents();
  const TMouseClickCatcher& catcher = *h->editor->Catcher();
  int selecting = 0;
  for (int n = 0; n < 400; ++n) {
    SCOPED_TRACE(n);
    // From a point in one of the containers, to the right and down.
    const QRect inside = surface->ControlRect(containers[static_cast<std::size_t>(next(static_cast<int>(containers.size())))]);
    const QPoint a = surface->mapToGlobal(inside.topLeft() + QPoint(next(inside.width()), next(inside.height())));
    const TRect band{a.x(), a.y(), a.x() + next(200), a.y() + next(120)};
    const std::vector<TControl*> found = catcher.CollectBandControls(band);
    EXPECT_EQ(Names(found), Names(ByScreenPlaces(*surface, catcher, band)));
    selecting += !found.empty();
  }
  // Most bands select something: the comparison is not between two empty lists.
  EXPECT_GE(selecting, 250);
}

TEST_F(ScrolledRubberBand, ScrollingMovesWhatABandSelects) {
  // One band on the screen, over In1 and In2 first.
  const QPoint from = At(box, 30, 15), to = At(box, 145, 25);
  const QPoint a = surface->mapToGlobal(from), b = surface->mapToGlobal(to);
  const TRect band{a.x(), a.y(), b.x(), b.y()};
  EXPECT_EQ(Names(h->editor->Catcher()->CollectBandControls(band)), (std::vector<std::string>{"In1", "In2"}));
  // Scrolled 80 pixels further down, the same screen rectangle lies 80
  // pixels lower on the report: inside Nest, over its first element.
  scroll->verticalScrollBar()->setValue(120);
  QApplication::processEvents();
  ASSERT_EQ(surface->pos(), QPoint(-70, -120));
  EXPECT_EQ(Names(h->editor->Catcher()->CollectBandControls(band)), (std::vector<std::string>{"Deep1"}));
}

}  // namespace
