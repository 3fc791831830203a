// The design engine inserting 1,000 elements by add-mode clicks over 20
// bands (labels, data-field texts, memos and shapes in turn: the factory,
// unique names, the announcement, the selection and its controls, the info
// line), then selecting all and deleting them, against a QGraphicsScene
// adding the same rectangle-and-text items, selecting and removing them.
// Both check their answers: the engine the names and an empty report
// afterwards, the scene its item counts.

#include <benchmark/benchmark.h>

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>

#include <string>
#include <vector>

#include "bench/support/qt_bench.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_report.h"
#include "designer/engine/rep_designer.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/list_dataset.h"
#include "bench/support/short_mode.h"
#include "database/transaction/system_hooks.h"
#include "designer/functions/function_hooks.h"

namespace {

constexpr int kBands = 20;
constexpr int kElements = 1000;
// Runs parallel to kBases: entry k is the add mode whose elements get the name base k. With 1,000
// clicks in turn each kind comes to 250.
constexpr int kModes[] = {amLabel, amDBText, amMemo, amShape};
const char* const kBases[] = {"Reportlabel", "DBText", "Memo", "Shape"};

QApplication& App() { return benchsupport::QtApp("bench_designer_engine"); }

// Where click n goes: band n % 20, in a grid on it.
int ClickX(int n) { return 5 + ((n / kBands) % 5) * 150; }
// Click 999 goes to band 19 at x 605, y 24. The grid has 20 places per band, so clicks 400 apart
// land on the same spot of the same band.
int ClickY(int n) { return 2 + ((n / kBands / 5) % 4) * 22; }

// A complete designer on a form with 20 empty bands. Everything it creates is owned by the form or
// its data module, and the callback captures this, so the model must not be moved once it is
// built.
struct TEngineModel {
  component::Owned<TForm> form = component::MakeOwned<TForm>();
  TDesignBandReport* report = nullptr;
  TBRepDesigner* designer = nullptr;
  std::vector<TBRDesignBand*> bands;
  int announced = 0;

  TEngineModel() {
    RegisterDesignClasses();
    report = new TDesignBandReport(form.get());
    report->ShowProgressWindow = false;
    designer = new TBRepDesigner(form.get());
    designer->SetParentControl(report);
    designer->SetDatabaseOwner(form.get());
    designer->SetEditingEnabled(true);
    designer->AutoEditAfterInsert = false;
    designer->AfterReportComponentCreated = [this](TControl*) { ++announced; };
    // An inactive data set of the definition's data module counts as usable.
    TComponent* module = designer->DatamoduleAt(0);
    auto* data = new TListDataSet(module);
    data->SetName("Data");
    auto* source = new TDataSource(module);
    source->SetName("DataSource");
    source->SetDataSet(data);
    for (int b = 0; b < kBands; ++b) {
      auto* band = new TBRDesignBand(form.get());
      band->SetName("Band" + std::to_string(b));
      band->SetParent(report);
      band->SetHeight(100);
      bands.push_back(band);
    }
  }
};

// Building the model and checking the answers happen with the timer paused. The timer is running
// again when the round's scope closes, so destroying the emptied model is part of the measured
// time.
void BM_EngineInsertSelectDelete(benchmark::State& state) {
  App();
  for (auto _ : state) {
    state.PauseTiming();
    TEngineModel m;
    state.ResumeTiming();
    for (int n = 0; n < kElements; ++n) {
      // The mode is set before every click, since the kind changes each time. As 20 is a multiple
      // of 4, a band receives one kind only: 50 labels on band 0, 50 data-field texts on band 1
      // and so on.
      m.designer->SetAddMode(kModes[n % 4]);
      bool handled = false;
      m.designer->HandleCatcherClick(m.bands[static_cast<std::size_t>(n % kBands)], mbLeft, {}, ClickX(n), ClickY(n),
                                     handled);
    }
    state.PauseTiming();
    // Finding number 250 and no number 251 for each base shows that the unique names were counted
    // separately per kind.
    for (int k = 0; k < 4; ++k) {
      const std::string base = kBases[k];
      if (!m.form->FindComponent(base + "250") || m.form->FindComponent(base + "251")) {
        state.SkipWithError(("the elements are not named 1 to 250 per kind: " + base).c_str());
        return;
      }
    }
    state.ResumeTiming();
    int selected = 0;
    for (TBRDesignBand* band : m.bands) {
      m.designer->ClearSelection();
      // The loop walks a copy, so a change to the band's own list during selection cannot upset
      // it.
      for (TControl* c : std::vector<TControl*>(band->ControlList()))
        if (c->Is<TBRPrintable>()) m.designer->Frame()->AddWithGroup(c);
      // Has to be read before the deletion, which empties the selection.
      selected += m.designer->SelectedCount();
      m.designer->DeleteSelection();
    }
    state.PauseTiming();
    // Every element announced, selected and gone.
    int left = 0;
    for (TBRDesignBand* band : m.bands)
      for (TControl* c : band->ControlList()) left += c->Is<TBRPrintable>() ? 1 : 0;
    if (m.announced != kElements || selected != kElements || left != 0) {
      state.SkipWithError("the engine did not insert, select and delete every element");
      return;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

// Does the same steps with plain graphics items: insert and select each one, then select and
// delete band by band. The scene is built while the timer is paused, but destroyed while it runs,
// like the designer model.
void BM_SceneInsertSelectDelete(benchmark::State& state) {
  App();
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  for (auto _ : state) {
    state.PauseTiming();
    QGraphicsScene scene(0, 0, 800, kBands * 100);
    std::vector<QGraphicsRectItem*> bands;
    for (int b = 0; b < kBands; ++b) bands.push_back(scene.addRect(0, b * 100, 800, 100));
    state.ResumeTiming();
    // Numbers the items per kind, so their names match those the designer gives out.
    int counts[4] = {0, 0, 0, 0};
    for (int n = 0; n < kElements; ++n) {
      const int kind = n % 4;
      auto* item = new QGraphicsRectItem(ClickX(n), ClickY(n), kind == 2 ? 150 : 60, kind == 2 ? 40 : 20,
                                         bands[static_cast<std::size_t>(n % kBands)]);
      // Only the rectangle is selectable. Its text is a child item, so it is left out of
      // selectedItems() and is deleted together with the rectangle.
      item->setFlag(QGraphicsItem::ItemIsSelectable);
      const QString name = QString::fromLatin1(kBases[kind]) + QString::number(++counts[kind]);
      auto* text = new QGraphicsSimpleTextItem(name, item);
      text->setFont(font);
      text->setPos(ClickX(n) + 2, ClickY(n) + 1);
      scene.clearSelection();
      item->setSelected(true);
    }
    int selected = 0;
    for (QGraphicsRectItem* band : bands) {
      scene.clearSelection();
      for (QGraphicsItem* child : band->childItems()) child->setSelected(true);
      // This list is a copy of the selection, so the items can be deleted while walking it; a
      // deleted item takes itself out of the scene.
      const QList<QGraphicsItem*> chosen = scene.selectedItems();
      selected += static_cast<int>(chosen.size());
      for (QGraphicsItem* item : chosen) delete item;
    }
    state.PauseTiming();
    // The band rectangles belong to the scene as well, so 20 items must be left rather than none.
    if (selected != kElements || scene.items().size() != kBands) {
      state.SkipWithError("the scene did not add, select and remove every item");
      return;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

}  // namespace

BENCHMARK(BM_EngineInsertSelectDelete)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(0.5));
BENCHMARK(BM_SceneInsertSelectDelete)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(0.5));

int main(int argc, char** argv) {
  // Both layers are registered before a benchmark constructs its first designer.
  database::RegisterTransactionLayer();
  RegisterDesignerFunctionsLayer();
  return benchsupport::RunQtBenchmarks(argc, argv);
}
