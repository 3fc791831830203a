// Scrolling the designer window's design area through a report of 1,000
// labels on ten bands, at zoom 100 and 200: per step the scroll box moves
// down by a fixed amount and its viewport is repainted whole into a QImage.
// The peer is a QGraphicsView over a QGraphicsScene holding the same
// rectangles and captions, scrolled by the same steps and grabbed the same
// way. Frames per second are the items per second. Both check a frame: the
// pixels of one element that the last step shows carry its ink.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/qt_bench.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/engine/designer_settings_file.h"
#include "designer/engine/rep_designer.h"
#include "designer/ui/brd_scroll_box.h"
#include "designer/ui/design_surface.h"
#include "designer/ui/report_designer_form.h"
#include "bench/support/short_mode.h"
#include "database/transaction/system_hooks.h"
#include "designer/functions/function_hooks.h"
#include "report/ui/br_standard_preview.h"

namespace {

constexpr int kBands = 10;
constexpr int kPerBand = 100;  // ten rows of ten labels
constexpr int kBandHeight = 260;
constexpr int kStep = 60;  // pixels per scroll step

QApplication& App() { return benchsupport::QtApp("bench_designer_window"); }

// The window with the report, sized as a desktop window.
struct TWindowModel {
  component::Owned<TForm> owner = component::MakeOwned<TForm>();
  std::unique_ptr<TReportDesignerForm> window;
  std::vector<TControl*> elements;

  explicit TWindowModel(int zoom) {
    SetDesignerSettingsFileName("/nonexistent/BRDESIGN.INI");
    window = std::make_unique<TReportDesignerForm>(owner.get());
    TDesignBandReport* report = window->BandReport();
    // A custom page long enough for the ten bands (the report is one page).
    report->Page.SetPaperSize(TBRPaperSize::Custom);
    report->Page.SetLength(8000);  // in 0.1 mm
    for (int b = 0; b < kBands; ++b) {
      auto* band = component::Create<TBRDesignBand>(window->Form());
      band->SetName("Band" + std::to_string(b + 1));
      band->SetParent(report);
      band->SetHeight(kBandHeight);
      for (int i = 0; i < kPerBand; ++i) {
        auto* label = component::Create<TBRDesignLabel>(window->Form());
        label->SetName("Label" + std::to_string(b * kPerBand + i + 1));
        label->SetParent(band);
        label->SetBounds(10 + (i % 10) * 76, 6 + (i / 10) * 25, 70, 20);
        label->SetCaption("Feld " + std::to_string(b * kPerBand + i + 1));
        elements.push_back(label);
      }
    }
    window->BRepDesigner1()->SetZoom(zoom);
    window->resize(1200, 800);
    window->show();
    QApplication::processEvents();
  }
  ~TWindowModel() {
    window->hide();
    window.reset();
  }
  TbrdScrollbox& Box() const { return *window->Scrollbox1(); }
  // An element's rectangle in viewport coordinates at the current scroll.
  QRect InViewport(const TControl* element) const {
    TDesignSurface* s = window->Surface();
    return s->ControlRect(element).translated(s->mapTo(Box().viewport(), QPoint(0, 0)));
  }
};

// The same rectangles and captions in a scene, in surface coordinates.
struct TSceneModel {
  QGraphicsScene scene;
  QGraphicsView view{&scene};
  std::vector<QRect> rects;

  TSceneModel(const TWindowModel& m, int zoom) {
    TDesignSurface* s = m.window->Surface();
    scene.setSceneRect(0, 0, s->width(), s->height());
    scene.setBackgroundBrush(Qt::white);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13 * zoom / 100);
    for (const TControl* band : m.window->BandReport()->ControlList()) {
      const QRect r = s->ControlRect(band);
      if (r.isEmpty()) continue;
      scene.addRect(QRectF(r), QPen(Qt::gray, 0, Qt::DotLine), Qt::NoBrush);
    }
    for (const TControl* e : m.elements) {
      const QRect r = s->ControlRect(e);
      rects.push_back(r);
      auto* item = scene.addRect(QRectF(r), QPen(Qt::NoPen), Qt::white);
      auto* text = new QGraphicsSimpleTextItem(QString::fromStdString(static_cast<const TBRDesignLabel*>(e)->Caption()),
                                               item);  // owned by its rectangle
      text->setFont(font);
      text->setPos(r.topLeft());
    }
    view.setFrameShape(QFrame::NoFrame);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.resize(m.Box().viewport()->size() + QSize(view.verticalScrollBar()->sizeHint().width(),
                                                   view.horizontalScrollBar()->sizeHint().height()));
    view.show();
    QApplication::processEvents();
  }
};

// Ink (a dark pixel) inside rect of image.
bool Ink(const QImage& image, const QRect& rect) {
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) return true;
  return false;
}

// The element nearest the viewport's middle.
const TControl* Middle(const TWindowModel& m) {
  const QPoint centre = m.Box().viewport()->rect().center();
  const TControl* best = nullptr;
  int distance = 1 << 30;
  for (const TControl* e : m.elements) {
    const int d = (m.InViewport(e).center() - centre).manhattanLength();
    if (d < distance) distance = d, best = e;
  }
  return best;
}

// Steps bar down by kStep per frame (back to the top at the end) and
// makes each frame; counts the frames as items. False when bar does not
// scroll far enough to measure.
template <class F>
bool ScrollFrames(benchmark::State& state, QScrollBar* bar, F frame) {
  if (bar->maximum() < 10 * kStep) {
    state.SkipWithError("the design area does not scroll");
    return false;
  }
  std::int64_t frames = 0;
  for (auto _ : state) {
    bar->setValue(bar->value() + kStep > bar->maximum() ? 0 : bar->value() + kStep);
    frame();
    ++frames;
  }
  state.SetItemsProcessed(frames);
  return true;
}

void BM_WindowScroll(benchmark::State& state) {
  App();
  const int zoom = static_cast<int>(state.range(0));
  TWindowModel m(zoom);
  QImage frame;
  if (!ScrollFrames(state, m.Box().verticalScrollBar(), [&] { frame = m.Box().viewport()->grab().toImage(); })) return;
  const TControl* element = Middle(m);
  if (!element || !Ink(frame.convertToFormat(QImage::Format_RGB32), m.InViewport(element)))
    state.SkipWithError("the element in view left no ink");
}

// The same steps, each frame painted from the model (the surface's own
// picture is not reused): the visible part of the tree rendered into the
// frame.
void BM_WindowScrollFromModel(benchmark::State& state) {
  App();
  const int zoom = static_cast<int>(state.range(0));
  TWindowModel m(zoom);
  TDesignSurface* surface = m.window->Surface();
  QImage frame(m.Box().viewport()->size(), QImage::Format_RGB32);
  const auto render = [&] {
    const QPoint origin = surface->mapFrom(m.Box().viewport(), QPoint(0, 0));
    frame.fill(Qt::white);
    QPainter painter(&frame);
    painter.translate(-origin);
    surface->RenderTree(painter, QRect(origin, frame.size()));
  };
  if (!ScrollFrames(state, m.Box().verticalScrollBar(), render)) return;
  const TControl* element = Middle(m);
  if (!element || !Ink(frame, m.InViewport(element))) state.SkipWithError("the element in view left no ink");
}

void BM_GraphicsViewScroll(benchmark::State& state) {
  App();
  const int zoom = static_cast<int>(state.range(0));
  TWindowModel m(zoom);  // the geometry the scene copies
  TSceneModel peer(m, zoom);
  m.window->hide();
  QScrollBar* bar = peer.view.verticalScrollBar();
  QImage frame;
  if (!ScrollFrames(state, bar, [&] { frame = peer.view.viewport()->grab().toImage(); })) return;
  // The element nearest the middle of the view, in viewport coordinates.
  const QPoint offset(peer.view.horizontalScrollBar()->value(), bar->value());
  const QPoint centre = peer.view.viewport()->rect().center() + offset;
  QRect best;
  int distance = 1 << 30;
  for (const QRect& r : peer.rects)
    if (const int d = (r.center() - centre).manhattanLength(); d < distance) distance = d, best = r;
  if (!Ink(frame.convertToFormat(QImage::Format_RGB32), best.translated(-offset)))
    state.SkipWithError("the element in view left no ink");
}

BENCHMARK(BM_WindowScroll)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(0.5));
BENCHMARK(BM_WindowScrollFromModel)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(0.5));
BENCHMARK(BM_GraphicsViewScroll)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(0.5));

}  // namespace

int main(int argc, char** argv) {
  database::RegisterTransactionLayer();
  RegisterDesignerFunctionsLayer();
  RegisterReportWindows();
  return benchsupport::RunQtBenchmarks(argc, argv);
}
