// The design surface with 500 elements on 20 bands against a QGraphicsScene
// holding the same rectangles and captions (bands and elements): a full repaint into an image of
// the same size (TDesignSurface::RenderTree against QGraphicsScene::render)
// and 20,000 hit tests (the selection frame's FindControlAt against
// QGraphicsScene::items at the point). Both check their answers: every hit
// against a brute-force search over all rectangles, and ink inside every
// element's rectangle in both pictures.
//
// Rubber-band selection with 1,000 elements on the 20 bands: 200 bands drawn
// inside one report band each (none wholly inside one element, which the
// catcher leaves out as a container), through the click catcher's Ctrl+drag
// (press, release, the controls handed to OnMultiSelect) against
// QGraphicsScene::setSelectionArea and the selected items in place order.
// Both check every selection against a brute-force search; the paired run
// times both sides in each iteration and reports the ratio.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/qt_bench.h"
#include "designer/surface/click_catcher.h"
#include "designer/surface/component_mover.h"
#include "designer/ui/design_surface.h"
#include "platform/printing/canvas.h"
#include "report/band_rep.h"
#include "report/br_bands.h"
#include "report/br_printable.h"
#include "bench/support/short_mode.h"
#include "database/transaction/system_hooks.h"
#include "designer/functions/function_hooks.h"
#include "report/ui/br_standard_preview.h"

namespace {

constexpr int kBands = 20;
constexpr int kElementsPerBand = 25;
constexpr int kBandHeight = 110, kWidth = 800, kHeight = 2400;
constexpr int kHits = 20000;
// The rubber band's report: ten columns of five rows on each band.
constexpr int kRubberPerBand = 50;
constexpr int kRubberBands = 200;

QApplication& App() { return benchsupport::QtApp("bench_designer_surface"); }

// An element whose design view is its frame and its caption.
class TBenchElement : public TBRPrintable {
public:
  using TBRPrintable::TBRPrintable;
  std::string Caption;
  void Paint(printing::TCanvas& canvas) override {
    canvas.Brush().SetColor(clWhite);
    canvas.Pen().SetColor(clNavy);
    canvas.Rectangle(0, 0, Width(), Height());
    canvas.Font().SetName("DejaVu Sans");
    canvas.Font().SetSize(8);
    canvas.Font().SetColor(clBlack);
    canvas.TextOut(2, 1, Caption);
  }
};

// What both hold, in report coordinates: the bands (laid out by the report)
// and five columns of five elements on each.
struct TLayout {
  std::vector<QRect> bands;
  std::vector<QRect> elements;
  std::vector<std::string> captions;
};

struct TModel {
  component::Owned<TForm> form = component::MakeOwned<TForm>();
  TBandRep* report = nullptr;
  std::vector<TBRCustomBand*> bands;
  std::vector<TBenchElement*> elements;
  component::Owned<TRuntimeComponentMover> mover = component::MakeOwned<TRuntimeComponentMover>();
  std::unique_ptr<TDesignSurface> surface;

  explicit TModel(int perBand = kElementsPerBand) {
    report = component::Create<TBandRep>(form.get());
    report->ShowProgressWindow = false;
    report->Page.Ruler = false;  // the scene has no ruler either
    report->SetParent(form.get());
    report->SetBounds(0, 0, kWidth, kHeight);
    for (int b = 0; b < kBands; ++b) {
      auto* band = component::Create<TBRBand>(form.get());
      band->SetParent(report);
      band->SetBounds(0, 0, kWidth, kBandHeight);  // the report places it
      bands.push_back(band);
    }
    const bool wide = perBand > kElementsPerBand;
    for (int n = 0; n < kBands * perBand; ++n) {
      auto* e = component::Create<TBenchElement>(form.get());
      const int i = n % perBand;
      e->SetParent(bands[static_cast<std::size_t>(n / perBand)]);
      if (wide)
        e->SetBounds(10 + (i % 10) * 68, 5 + (i / 10) * 21, 62, 18);
      else
        e->SetBounds(10 + (i % 5) * 140, 5 + (i / 5) * 21, 130, 18);
      e->Caption = "Feld " + std::to_string(n);
      elements.push_back(e);
    }
    surface = std::make_unique<TDesignSurface>();
    surface->SetParentControl(report);
  }
  ~TModel() { surface.reset(); }

  TLayout Layout() const {
    TLayout layout;
    for (const TBRCustomBand* band : bands) layout.bands.push_back(Rect(band));
    for (const TBenchElement* e : elements) {
      layout.elements.push_back(Rect(e));
      layout.captions.push_back(e->Caption);
    }
    return layout;
  }
  QRect Rect(const TControl* control) const {
    QPoint origin(0, 0);
    for (const TControl* c = control; c && c != report; c = c->Parent()) origin += QPoint(c->Left(), c->Top());
    return QRect(origin, QSize(control->Width(), control->Height()));
  }
};

struct TScene {
  QGraphicsScene scene{0, 0, kWidth, kHeight};
  std::vector<QGraphicsRectItem*> bands, elements;
  explicit TScene(const TLayout& layout) {
    scene.setBackgroundBrush(Qt::white);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    auto add = [&](const QRect& r, const QString& caption, QPoint at, const QPen& pen) {
      auto* item = scene.addRect(QRectF(r), pen, Qt::white);
      auto* text = new QGraphicsSimpleTextItem(caption, item);  // owned by its rectangle
      text->setFont(font);
      text->setPos(at);
      return item;
    };
    for (const QRect& r : layout.bands)
      bands.push_back(add(r, QStringLiteral("Detail"), r.bottomLeft() + QPoint(2, -16), QPen(Qt::gray, 0, Qt::DotLine)));
    for (std::size_t i = 0; i < layout.elements.size(); ++i)
      elements.push_back(add(layout.elements[i], QString::fromStdString(layout.captions[i]),
                             layout.elements[i].topLeft() + QPoint(2, 1), QPen(QColor(0, 0, 128), 0)));
  }
};

// Points spread over the report (a fixed sequence).
std::vector<QPoint> HitPoints() {
  std::vector<QPoint> points;
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFFFF;
  };
  for (int i = 0; i < kHits; ++i)
    points.emplace_back(static_cast<int>(next() % kWidth), static_cast<int>(next() % kHeight));
  return points;
}

// Brute force over every rectangle: the last element whose bounds grown by
// grow hold the point within the last band that does; the element's index,
// else -2 - the band's index, else -1.
int BruteForce(const TLayout& layout, QPoint p, int grow) {
  int band = -1;
  for (std::size_t b = 0; b < layout.bands.size(); ++b)
    if (layout.bands[b].adjusted(-grow, -grow, grow, grow).contains(p)) band = static_cast<int>(b);
  if (band < 0) return -1;
  int found = -2 - band;
  for (int i = band * kElementsPerBand; i < (band + 1) * kElementsPerBand; ++i)
    if (layout.elements[static_cast<std::size_t>(i)].adjusted(-grow, -grow, grow, grow).contains(p)) found = i;
  return found;
}

// Every element's rectangle holds ink (a pixel that is not white).
bool InkInEveryElement(const TLayout& layout, const QImage& image) {
  for (const QRect& r : layout.elements) {
    bool ink = false;
    for (int y = r.top(); y <= r.bottom() && !ink; ++y)
      for (int x = r.left(); x <= r.right() && !ink; ++x)
        if (image.pixel(x, y) != qRgb(255, 255, 255)) ink = true;
    if (!ink) return false;
  }
  return true;
}

void BM_SurfaceRepaint(benchmark::State& state) {
  App();
  TModel model;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    model.surface->RenderTree(painter, image.rect());
  }
  if (!InkInEveryElement(model.Layout(), image)) state.SkipWithError("an element left no ink");
}

void BM_SceneRender(benchmark::State& state) {
  App();
  TScene scene(TModel().Layout());
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    scene.scene.render(&painter, QRectF(image.rect()), QRectF(0, 0, kWidth, kHeight));
  }
  if (!InkInEveryElement(TModel().Layout(), image)) state.SkipWithError("an element left no ink");
}

void BM_SurfaceHitTest(benchmark::State& state) {
  App();
  TModel model;
  const std::vector<QPoint> points = HitPoints();
  std::vector<const TControl*> hits(points.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < points.size(); ++i)
      hits[i] = model.mover->FindControlAt(model.report, {points[i].x(), points[i].y()});
    benchmark::DoNotOptimize(hits.data());
  }
  const TLayout layout = model.Layout();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const int expected = BruteForce(layout, points[i], 2);
    const TControl* want = expected == -1  ? nullptr
                           : expected <= -2 ? static_cast<const TControl*>(model.bands[static_cast<std::size_t>(-2 - expected)])
                                            : model.elements[static_cast<std::size_t>(expected)];
    if (hits[i] != want) {
      state.SkipWithError("a hit differs from the brute-force search");
      return;
    }
  }
}

void BM_SceneHitTest(benchmark::State& state) {
  App();
  const TLayout layout = TModel().Layout();
  TScene scene(layout);
  const std::vector<QPoint> points = HitPoints();
  std::vector<const QGraphicsItem*> hits(points.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      // The centre of the pixel: no point lies on an edge.
      const QList<QGraphicsItem*> found = scene.scene.items(QPointF(points[i]) + QPointF(0.5, 0.5),
                                                            Qt::IntersectsItemShape, Qt::DescendingOrder);
      const QGraphicsItem* top = found.isEmpty() ? nullptr : found.first();
      hits[i] = top && top->parentItem() ? top->parentItem() : top;
    }
    benchmark::DoNotOptimize(hits.data());
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    const int expected = BruteForce(layout, points[i], 0);
    const QGraphicsItem* want = expected >= 0    ? scene.elements[static_cast<std::size_t>(expected)]
                                : expected <= -2 ? scene.bands[static_cast<std::size_t>(-2 - expected)]
                                                 : nullptr;
    if (hits[i] != want) {
      state.SkipWithError("a scene hit differs from the brute-force search");
      return;
    }
  }
}

// --- rubber band ----------------------------------------------------------------------

// Bands drawn inside one report band each (a fixed sequence), in report
// coordinates: the report band's index and the normalised rectangle, its
// right and bottom edges included.
struct TRubber {
  int band;
  QRect rect;
};

std::vector<TRubber> RubberBands(const TLayout& layout, int reportHeight) {
  std::vector<TRubber> rubbers;
  std::uint32_t seed = 777;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>(((seed >> 8) & 0xFFFFFF) % static_cast<std::uint32_t>(range));
  };
  // Only bands the report shows whole (it keeps its page's height).
  int shown = 0;
  while (shown < kBands && layout.bands[static_cast<std::size_t>(shown)].bottom() < reportHeight) ++shown;
  while (rubbers.size() < static_cast<std::size_t>(kRubberBands)) {
    const int b = next(std::max(shown, 1));
    const QRect inside = layout.bands[static_cast<std::size_t>(b)].adjusted(2, 2, -3, -3);
    const int left = inside.left() + next(inside.width() - 1);
    const int top = inside.top() + next(inside.height() - 1);
    const int right = std::min(inside.right(), left + 1 + next(260));
    const int bottom = std::min(inside.bottom(), top + 1 + next(60));
    const QRect rect(QPoint(left, top), QPoint(right, bottom));
    // An element is a container: one that holds the whole band is not
    // selected by the catcher, yet the scene selects its item. Such a band
    // is drawn again elsewhere, so both sides mean the same selection.
    const bool inOne = std::any_of(layout.elements.begin(), layout.elements.end(), [&rect](const QRect& e) {
      return e.left() <= rect.left() && rect.right() <= e.left() + e.width() && e.top() <= rect.top() &&
             rect.bottom() <= e.top() + e.height();
    });
    if (!inOne) rubbers.push_back({b, rect});
  }
  return rubbers;
}

// The elements of the rubber's report band that it touches (edges
// included), by place: what both sides must select.
std::vector<int> ExpectedSelection(const TLayout& layout, const TRubber& rubber) {
  std::vector<int> found;
  for (int i = rubber.band * kRubberPerBand; i < (rubber.band + 1) * kRubberPerBand; ++i) {
    const QRect& e = layout.elements[static_cast<std::size_t>(i)];
    if (e.left() <= rubber.rect.right() && rubber.rect.left() <= e.left() + e.width() &&
        e.top() <= rubber.rect.bottom() && rubber.rect.top() <= e.top() + e.height())
      found.push_back(i);
  }
  std::stable_sort(found.begin(), found.end(), [&layout](int a, int b) {
    const QRect &ra = layout.elements[static_cast<std::size_t>(a)], &rb = layout.elements[static_cast<std::size_t>(b)];
    return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
  });
  return found;
}

// How many elements all rubbers select together; none would make every
// check pass on a side that selects nothing.
std::size_t ExpectedCount(const TLayout& layout, const std::vector<TRubber>& rubbers) {
  std::size_t count = 0;
  for (const TRubber& r : rubbers) count += ExpectedSelection(layout, r).size();
  return count;
}

// The designer's side: the report on a painted surface (every control
// knows its view), the click catcher over it, the rubbers in screen
// coordinates.
struct TRubberModel {
  TModel model{kRubberPerBand};
  component::Owned<TMouseClickCatcher> catcher = component::MakeOwned<TMouseClickCatcher>();
  TLayout layout;
  std::vector<TRubber> rubbers;
  // Where the mouse goes down and up: the rubbers' corners on the screen.
  std::vector<std::pair<TPoint, TPoint>> drags;
  std::vector<std::vector<TControl*>> chosen;
  std::size_t current = 0;

  TRubberModel() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    model.surface->RenderTree(painter, image.rect());
    layout = model.Layout();  // as painted
    rubbers = RubberBands(layout, model.report->Height());
    for (const TRubber& r : rubbers) drags.emplace_back(Screen(r.rect.topLeft()), Screen(r.rect.bottomRight()));
    chosen.resize(rubbers.size());
    catcher->SetParentControl(model.report);
    catcher->OnMultiSelect = [this](const std::vector<TControl*>& controls) { chosen[current] = controls; };
    catcher->SetEnabled(true);
  }
  TPoint Screen(QPoint report) const {
    const QPoint p = model.surface->mapToGlobal(report);
    return {p.x(), p.y()};
  }
  // Ctrl+drag from corner to corner.
  void SelectAll() {
    for (current = 0; current < drags.size(); ++current) {
      bool handled = false;
      catcher->ApplicationMessage({TCatcherMessageKind::LeftButtonDown, drags[current].first, TShiftState{ssCtrl, ssLeft}},
                                  handled);
      handled = false;
      catcher->ApplicationMessage({TCatcherMessageKind::LeftButtonUp, drags[current].second, TShiftState{ssCtrl}},
                                  handled);
    }
  }
  bool Right() const {
    for (std::size_t n = 0; n < rubbers.size(); ++n) {
      const std::vector<int> want = ExpectedSelection(layout, rubbers[n]);
      if (want.size() != chosen[n].size()) return false;
      for (std::size_t k = 0; k < want.size(); ++k)
        if (chosen[n][k] != model.elements[static_cast<std::size_t>(want[k])]) return false;
    }
    return true;
  }
};

// The peer: the same bands and elements as items (only the elements
// selectable), rubbers as selection areas.
struct TRubberScene {
  QGraphicsScene scene{0, 0, kWidth, kHeight};
  std::vector<QGraphicsRectItem*> elements;
  TLayout layout;
  std::vector<TRubber> rubbers;
  std::vector<std::vector<QGraphicsItem*>> chosen;

  TRubberScene(const TLayout& from, const std::vector<TRubber>& drawn)
      : layout(from), rubbers(drawn), chosen(rubbers.size()) {
    std::vector<QGraphicsRectItem*> bands;
    for (const QRect& r : layout.bands) bands.push_back(scene.addRect(QRectF(r), QPen(Qt::NoPen)));
    for (std::size_t i = 0; i < layout.elements.size(); ++i) {
      auto* item = new QGraphicsRectItem(QRectF(layout.elements[i]), bands[i / kRubberPerBand]);  // owned by its band
      item->setPen(QPen(Qt::NoPen));
      item->setFlag(QGraphicsItem::ItemIsSelectable);
      elements.push_back(item);
    }
  }
  void SelectAll() {
    for (std::size_t n = 0; n < rubbers.size(); ++n) {
      // Through the centres of the band's edge pixels: an item is selected
      // when its edge lies on the band's edge pixels, as the catcher does.
      QPainterPath area;
      area.addRect(QRectF(rubbers[n].rect).adjusted(-0.5, -0.5, -0.5, -0.5));
      scene.setSelectionArea(area, Qt::ReplaceSelection, Qt::IntersectsItemShape);
      QList<QGraphicsItem*> items = scene.selectedItems();
      std::sort(items.begin(), items.end(), [](const QGraphicsItem* a, const QGraphicsItem* b) {
        const QRectF ra = a->sceneBoundingRect(), rb = b->sceneBoundingRect();
        return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
      });
      chosen[n].assign(items.begin(), items.end());
    }
  }
  bool Right() const {
    for (std::size_t n = 0; n < rubbers.size(); ++n) {
      const std::vector<int> want = ExpectedSelection(layout, rubbers[n]);
      if (want.size() != chosen[n].size()) return false;
      for (std::size_t k = 0; k < want.size(); ++k)
        if (chosen[n][k] != elements[static_cast<std::size_t>(want[k])]) return false;
    }
    return true;
  }
};

void BM_SurfaceRubberBand(benchmark::State& state) {
  App();
  TRubberModel ours;
  for (auto _ : state) ours.SelectAll();
  if (!ours.Right()) state.SkipWithError("a rubber band selected other elements than the brute-force search");
  state.SetItemsProcessed(state.iterations() * kRubberBands);
}

void BM_SceneRubberBand(benchmark::State& state) {
  App();
  TRubberModel model;
  TRubberScene peer(model.layout, model.rubbers);
  for (auto _ : state) peer.SelectAll();
  if (!peer.Right()) state.SkipWithError("a scene selection differs from the brute-force search");
  state.SetItemsProcessed(state.iterations() * kRubberBands);
}

// Both in one run, in turns: the time is ours, the counters hold both
// sides' mean and the ratio (scene time / our time: above 1 we are faster).
void BM_RubberBandVsScene(benchmark::State& state) {
  App();
  TRubberModel ours;
  TRubberScene peer(ours.layout, ours.rubbers);
  using Clock = std::chrono::steady_clock;
  double oursSeconds = 0, sceneSeconds = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    auto timed = [](auto& side) {
      const auto start = Clock::now();
      side.SelectAll();
      return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double mine = 0;
    if (runs % 2 == 0) {
      sceneSeconds += timed(peer);
      mine = timed(ours);
    } else {
      mine = timed(ours);
      sceneSeconds += timed(peer);
    }
    oursSeconds += mine;
    state.SetIterationTime(mine);
    ++runs;
  }
  if (!ours.Right()) {
    state.SkipWithError("a rubber band selected other elements than the brute-force search");
    return;
  }
  if (!peer.Right()) {
    state.SkipWithError("a scene selection differs from the brute-force search");
    return;
  }
  const std::size_t selected = ExpectedCount(ours.layout, ours.rubbers);
  if (selected == 0) {
    state.SkipWithError("no rubber band touches an element");
    return;
  }
  if (runs == 0) return;
  state.counters["selected"] = static_cast<double>(selected);
  state.counters["ours_us"] = oursSeconds / static_cast<double>(runs) * 1e6;
  state.counters["scene_us"] = sceneSeconds / static_cast<double>(runs) * 1e6;
  state.counters["scene_over_ours"] = sceneSeconds / oursSeconds;
  state.SetItemsProcessed(runs * kRubberBands);
}

}  // namespace

BENCHMARK(BM_SurfaceRepaint)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(0.5));
BENCHMARK(BM_SceneRender)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(0.5));
BENCHMARK(BM_SurfaceHitTest)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(0.5));
BENCHMARK(BM_SceneHitTest)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(0.5));
BENCHMARK(BM_SurfaceRubberBand)->Unit(benchmark::kMicrosecond)->MinTime(bench_short::MinTime(0.5));
BENCHMARK(BM_SceneRubberBand)->Unit(benchmark::kMicrosecond)->MinTime(bench_short::MinTime(0.5));
BENCHMARK(BM_RubberBandVsScene)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(bench_short::MinTime(1.0));

int main(int argc, char** argv) {
  database::RegisterTransactionLayer();
  RegisterDesignerFunctionsLayer();
  RegisterReportWindows();
  return benchsupport::RunQtBenchmarks(argc, argv);
}
