// The design surface with 500 elements on 20 bands against a QGraphicsScene
// holding the same rectangles and captions (bands and elements): a full repaint into an image of
// the same size (TDesignSurface::RenderTree against QGraphicsScene::render)
// and 20,000 hit tests (the selection frame's FindControlAt against
// QGraphicsScene::items at the point). Both check their answers: every hit
// against a brute-force search over all rectangles, and ink inside every
// element's rectangle in both pictures.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/qt_bench.h"
#include "designer/surface/component_mover.h"
#include "designer/ui/design_surface.h"
#include "platform/printing/canvas.h"
#include "report/band_rep.h"
#include "report/br_bands.h"
#include "report/br_printable.h"

namespace {

constexpr int kBands = 20;
constexpr int kElementsPerBand = 25;
constexpr int kBandHeight = 110, kWidth = 800, kHeight = 2400;
constexpr int kHits = 20000;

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

  TModel() {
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
    for (int n = 0; n < kBands * kElementsPerBand; ++n) {
      auto* e = component::Create<TBenchElement>(form.get());
      const int i = n % kElementsPerBand;
      e->SetParent(bands[static_cast<std::size_t>(n / kElementsPerBand)]);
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

}  // namespace

BENCHMARK(BM_SurfaceRepaint)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SceneRender)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SurfaceHitTest)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SceneHitTest)->Unit(benchmark::kMillisecond)->MinTime(0.5);

int main(int argc, char** argv) { return benchsupport::RunQtBenchmarks(argc, argv); }
