// The design surface with 500 elements on 20 bands against a QGraphicsScene
// holding the same rectangles and captions: a full repaint into an image of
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

#include "designer/component_mover.h"
#include "designer/ui/design_surface.h"
#include "platform/printing/canvas.h"
#include "report/band_rep.h"
#include "report/br_bands.h"
#include "report/br_printable.h"

namespace {

constexpr int kBands = 20;
constexpr int kElementsPerBand = 25;
constexpr int kBandHeight = 110, kBandGap = 10, kWidth = 800;
constexpr int kHeight = kBands * (kBandHeight + kBandGap);
constexpr int kHits = 20000;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_designer_surface";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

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

struct TElementPlace {
  QRect rect;  // in report coordinates
  std::string caption;
};

// The same layout for both: five columns of five elements on each band.
std::vector<TElementPlace> Places() {
  std::vector<TElementPlace> places;
  for (int b = 0; b < kBands; ++b)
    for (int i = 0; i < kElementsPerBand; ++i)
      places.push_back({QRect(10 + (i % 5) * 155, b * (kBandHeight + kBandGap) + 5 + (i / 5) * 21, 140, 18),
                        "Feld " + std::to_string(b * kElementsPerBand + i)});
  return places;
}

QRect BandRect(int b) { return QRect(0, b * (kBandHeight + kBandGap), kWidth, kBandHeight); }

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
    report->SetParent(form.get());
    report->SetBounds(0, 0, kWidth, kHeight);
    for (int b = 0; b < kBands; ++b) {
      auto* band = component::Create<TBRBand>(form.get());
      band->SetParent(report);
      const QRect r = BandRect(b);
      band->SetBounds(r.x(), r.y(), r.width(), r.height());
      bands.push_back(band);
    }
    int n = 0;
    for (const TElementPlace& p : Places()) {
      auto* e = component::Create<TBenchElement>(form.get());
      TBRCustomBand* band = bands[static_cast<std::size_t>(n++ / kElementsPerBand)];
      e->SetParent(band);
      e->SetBounds(p.rect.x() - band->Left(), p.rect.y() - band->Top(), p.rect.width(), p.rect.height());
      e->Caption = p.caption;
      elements.push_back(e);
    }
    surface = std::make_unique<TDesignSurface>();
    surface->SetParentControl(report);
  }
  ~TModel() { surface.reset(); }
};

struct TScene {
  QGraphicsScene scene{0, 0, kWidth, kHeight};
  std::vector<QGraphicsRectItem*> items;
  TScene() {
    scene.setBackgroundBrush(Qt::white);
    for (const TElementPlace& p : Places()) {
      auto* item = scene.addRect(QRectF(p.rect), QPen(QColor(0, 0, 128), 0), Qt::white);
      auto* text = new QGraphicsSimpleTextItem(QString::fromStdString(p.caption), item);  // owned by its rectangle
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setPixelSize(11);
      text->setFont(font);
      text->setPos(p.rect.x() + 2, p.rect.y() + 1);
      items.push_back(item);
    }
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

// Brute force over every rectangle: the last element (topmost) whose bounds
// grown by grow hold the point, else the band; -1 none, -2 - b for band b.
int BruteForce(QPoint p, int grow) {
  const std::vector<TElementPlace> places = Places();
  int band = -1;
  for (int b = 0; b < kBands; ++b)
    if (BandRect(b).adjusted(-grow, -grow, grow, grow).contains(p)) band = b;
  if (band < 0) return -1;
  int found = -2 - band;
  for (int i = band * kElementsPerBand; i < (band + 1) * kElementsPerBand; ++i)
    if (places[static_cast<std::size_t>(i)].rect.adjusted(-grow, -grow, grow, grow).contains(p)) found = i;
  return found;
}

// Every element's rectangle holds ink (a pixel that is not white).
bool InkInEveryElement(const QImage& image) {
  for (const TElementPlace& p : Places()) {
    bool ink = false;
    for (int y = p.rect.top(); y <= p.rect.bottom() && !ink; ++y)
      for (int x = p.rect.left(); x <= p.rect.right() && !ink; ++x)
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
  if (!InkInEveryElement(image)) state.SkipWithError("an element left no ink");
}

void BM_SceneRender(benchmark::State& state) {
  App();
  TScene scene;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    scene.scene.render(&painter, QRectF(image.rect()), QRectF(0, 0, kWidth, kHeight));
  }
  if (!InkInEveryElement(image)) state.SkipWithError("an element left no ink");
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
  for (std::size_t i = 0; i < points.size(); ++i) {
    const int expected = BruteForce(points[i], 2);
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
  TScene scene;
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
    const int expected = BruteForce(points[i], 0);
    const QGraphicsItem* want = expected >= 0 ? scene.items[static_cast<std::size_t>(expected)] : nullptr;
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

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  App();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
