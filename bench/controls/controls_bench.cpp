// The data-aware grid over a 100,000-row router table against QTableView
// over a QAbstractTableModel with the same rows: same window size, font,
// columns and fixed row height. Walks by PageDown and by Down (a key click
// and a synchronous viewport repaint per step) and single repaints near the
// top and near the end of the table; a walk of the table with a hidden grid
// linked against the walk alone.

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/db_grid.h"
#include "controls/grid_data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/text.h"
#include "texttable/txt_dataset.h"
#include "bench/support/short_mode.h"

namespace {

// 1,000 in the short run.
const int kRows = bench_short::Size(100000, 1000);

// One record for both sides: it is written as a line of text to the table file and kept as it is
// in the Qt model, so the two widgets show the same data and each can be checked against the
// other.
struct RouterRow {
  std::string nummer, information, callByCall;
  int sperren = 0;
  double preis = 0;
  int einheit = 0;
};

// The row depends on i alone. Numbers start at 100000, so they have six digits for all rows here
// and sort the same as text and as numbers; record n of the table ordered by Nummer is therefore
// row n - 1, which the checks after each walk rely on. Row 95 gets "100095", "01015" (95 % 90 =
// 5), sperren 0 and 0.95.
RouterRow MakeRow(int i) {
  RouterRow r;
  r.nummer = std::to_string(100000 + i);
  r.information = "Eintrag " + std::to_string(i);
  r.callByCall = "010" + std::to_string(10 + i % 90);
  r.sperren = i % 11 == 0 ? 1 : 0;
  r.preis = (i % 300) / 100.0;
  r.einheit = 60;
  return r;
}

// Two decimals with a comma, so 2.5 becomes "2,50". If the C locale already prints a comma, the
// loop finds no point and changes nothing.
std::string PriceText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

class RouterModel : public QAbstractTableModel {
public:
  explicit RouterModel(std::vector<RouterRow> rows) : rows_(std::move(rows)) {}
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 6; }
  // The view calls this per cell and per role while painting, so the text conversion and price
  // formatting below are part of its measured cost. The index must be a valid one; the row is not
  // range checked.
  QVariant data(const QModelIndex& index, int role) const override {
    const RouterRow& r = rows_[static_cast<std::size_t>(index.row())];
    // Column 3 is drawn as a check box only; its display text falls to the default branch of the
    // switch and stays empty.
    if (role == Qt::CheckStateRole && index.column() == 3) return r.sperren == 1 ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::TextAlignmentRole && index.column() >= 4) return int(Qt::AlignRight | Qt::AlignTop);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
      case 0: return text::Cp1252ToQString(r.nummer);
      case 1: return text::Cp1252ToQString(r.information);
      case 2: return text::Cp1252ToQString(r.callByCall);
      case 4: return text::Cp1252ToQString(PriceText(r.preis));
      case 5: return QString::number(r.einheit);
      default: return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    static const char* titles[] = {"Nummer", "Information", "Call-by-Call", "Sperren ?", "Preis/Min.",
                                   "Einheiten in sec."};
    // The section indexes the array directly, so titles must keep as many entries as columnCount
    // returns.
    if (o == Qt::Horizontal && role == Qt::DisplayRole) return QString::fromLatin1(titles[section]);
    return {};
  }
  // Counts from 0, while RecNo counts from 1: callers pass RecNo() - 1.
  const RouterRow& Row(int i) const { return rows_[static_cast<std::size_t>(i)]; }

private:
  std::vector<RouterRow> rows_;
};

struct Scene {
  std::string folder;
  std::unique_ptr<TtxtDataset> table;
  std::unique_ptr<TDataSource> source;
  std::unique_ptr<QWidget> gridForm;
  // Owned by gridForm as its Qt parent; it goes when the form is reset and must not be deleted
  // separately.
  TdcDBGrid* grid = nullptr;
  std::unique_ptr<RouterModel> model;
  std::unique_ptr<QTableView> view;

  // Users go before what they use: the view before its model (a member, destroyed after this
  // body), the form with the grid before the data source, the source before the table. The folder
  // is removed last, when the table object that read from it is gone. The error_code overload
  // keeps a failed removal from throwing out of a destructor.
  ~Scene() {
    view.reset();
    gridForm.reset();
    source.reset();
    table.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

// A plain global and not a function static, so that main can destroy the widgets while the
// QApplication still exists.
std::unique_ptr<Scene> g_scene;

// Built on the first call, which needs a live QApplication. The benchmarks call it before their
// timed loop, so writing the file and opening the table are not measured.
Scene& TheScene() {
  if (g_scene) return *g_scene;
  g_scene = std::make_unique<Scene>();
  {
    Scene& sc = *g_scene;
    std::string pattern = (std::filesystem::temp_directory_path() / "tv-grid-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name from here
    // on.
    if (!mkdtemp(pattern.data())) std::abort();
    sc.folder = pattern + "/";
    std::vector<RouterRow> rows;
    rows.reserve(kRows);
    {
      // The enclosing block closes and flushes the stream before the table is opened. Binary mode
      // keeps the \r\n line ends exactly as written.
      std::ofstream out(sc.folder + "SimpleRouter.tlk", std::ios::binary);
      out << "Nummer:C:20:Sort:\r\nInformation:C:40::\r\nCallByCall:C:20::\r\nSperren:I:0::\r\n"
             "PreisProMin:N:0::\r\nEinheitInSec:I:0::\r\n~\r\n";
      for (int i = 0; i < kRows; ++i) {
        rows.push_back(MakeRow(i));
        const RouterRow& r = rows.back();
        // The price goes out with a decimal point; a comma would split it into two fields.
        out << r.nummer << ',' << r.information << ',' << r.callByCall << ',' << r.sperren << ','
            << (r.preis) << ',' << r.einheit << ",\r\n";
      }
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    // Pixels and not points, so that the row height does not depend on the screen resolution.
    font.setPixelSize(12);

    sc.table = std::make_unique<TtxtDataset>(nullptr);
    sc.table->SetDatabaseName(sc.folder);
    sc.table->SetTableName("SimpleRouter.tlk");
    sc.table->SetIndexName("Nummer");
    sc.table->Open();
    sc.table->First();
    if (auto* f = dynamic_cast<TFloatField*>(sc.table->FindField("PreisProMin"))) f->SetDisplayFormat("#,##0.00");
    sc.source = std::make_unique<TDataSource>(nullptr);
    sc.source->SetDataSet(sc.table.get());
    sc.gridForm = std::make_unique<QWidget>();
    sc.gridForm->setFont(font);
    sc.gridForm->resize(1024, 768);
    sc.grid = new TdcDBGrid(sc.gridForm.get());
    sc.grid->setGeometry(0, 0, 1024, 768);
    sc.grid->SetUseTFields(false);
    sc.grid->SetSelected({"Nummer\t10\tNummer", "Information\t27\tInformation", "CallByCall\t11\tCall-by-Call",
                          "Sperren\t7\tSperren ?", "PreisProMin\t10\tPreis/Min.",
                          "EinheitInSec\t15\tEinheiten in sec."});
    sc.grid->SetControlType({"Sperren;CheckBox;1;0"});
    sc.grid->SetDataSource(sc.source.get());
    // The form has to be visible: repaint() does nothing on a hidden widget, and the grid
    // benchmarks would then time nothing.
    sc.gridForm->show();
    (void)QTest::qWaitForWindowExposed(sc.gridForm.get());

    // rows is empty after this move; later checks read the expected values through model->Row().
    sc.model = std::make_unique<RouterModel>(std::move(rows));
    sc.view = std::make_unique<QTableView>();
    sc.view->setFont(font);
    sc.view->resize(1024, 768);
    sc.view->setModel(sc.model.get());
    // Without this the style's minimum section size could override the small row height set below.
    sc.view->verticalHeader()->setMinimumSectionSize(1);
    sc.view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // From here the view copies the grid's measured sizes, so both paint about the same number of
    // rows. QTableView draws its grid line inside the section, hence the + 1 on each size.
    sc.view->verticalHeader()->setDefaultSectionSize(sc.grid->DefaultRowHeight() + 1);
    sc.view->verticalHeader()->setFixedWidth(sc.grid->IndicatorWidth());
    sc.view->horizontalHeader()->setFixedHeight(sc.grid->RowHeights(0) + 1);
    // Column 0 of the grid is the indicator, so model column c matches grid column c + 1.
    for (int c = 0; c < 6; ++c) sc.view->setColumnWidth(c, sc.grid->ColWidths(c + 1) + 1);
    sc.view->setCurrentIndex(sc.model->index(0, 0));
    sc.view->show();
    (void)QTest::qWaitForWindowExposed(sc.view.get());
    QApplication::processEvents();
  }
  return *g_scene;
}

int GridRecNo() { return TheScene().table->RecNo(); }

// Back to record 1, with the repaint done here so that it is not charged to the first step of the
// next walk.
void ResetGrid() {
  Scene& s = TheScene();
  s.table->First();
  s.grid->viewport()->repaint();
}

void ResetView() {
  Scene& s = TheScene();
  s.view->setCurrentIndex(s.model->index(0, 0));
  s.view->scrollToTop();
  s.view->viewport()->repaint();
}

// A walk: each step a key click and a synchronous repaint.
void GridWalk(benchmark::State& state, Qt::Key key) {
  Scene& s = TheScene();
  ResetGrid();
  // A page is taken to move the record by the number of visible rows; the RecNo checks below fail
  // the run if it does not.
  const int step = key == Qt::Key_PageDown ? s.grid->VisibleRowCount() : 1;
  std::int64_t moved = 0;
  int expected = 1;
  for (auto _ : state) {
    QTest::keyClick(s.grid, key);
    s.grid->viewport()->repaint();
    expected += step;
    moved += step;
    // Turns back before a step could run past the last record. With 1,000 rows and a step of 40, a
    // step starts at 960 at the latest and ends at 1,000 at most, so each step moves its full
    // distance and moved stays exact.
    if (expected > kRows - step) {
      state.PauseTiming();
      // Check and reset run with the clock paused. The record is compared only here and after the
      // loop, which keeps the steps free of checking cost.
      if (GridRecNo() != expected) {
        state.SkipWithError("the grid is not on the record the walk reached");
        return;
      }
      ResetGrid();
      expected = 1;
      state.ResumeTiming();
    }
  }
  if (GridRecNo() != expected) state.SkipWithError("the grid is not on the record the walk reached");
  std::string shown;
  s.grid->GetFieldText(0, shown);
  // Compares the text of the first column with the source row, so a grid that moved the record but
  // kept old text is caught too.
  if (shown != s.model->Row(GridRecNo() - 1).nummer) state.SkipWithError("the grid shows another record");
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(moved), benchmark::Counter::kIsRate);
  state.counters["rows_per_step"] = step;
}

void ViewWalk(benchmark::State& state, Qt::Key key) {
  Scene& s = TheScene();
  ResetView();
  // The view has no call here that gives its page step, so one trial key press from row 0 measures
  // it: the row it lands on is the step. The reset afterwards undoes the trial.
  QTest::keyClick(s.view.get(), key);
  const int step = key == Qt::Key_PageDown ? s.view->currentIndex().row() : 1;
  ResetView();
  std::int64_t moved = 0;
  int expected = 0;
  for (auto _ : state) {
    QTest::keyClick(s.view.get(), key);
    s.view->viewport()->repaint();
    expected += step;
    moved += step;
    // Rows count from 0 here, so the last one is kRows - 1 and the limit is one lower than in the
    // grid's walk.
    if (expected > kRows - 1 - step) {
      state.PauseTiming();
      if (s.view->currentIndex().row() != expected) {
        state.SkipWithError("the view is not on the row the walk reached");
        return;
      }
      ResetView();
      expected = 0;
      state.ResumeTiming();
    }
  }
  if (s.view->currentIndex().row() != expected) state.SkipWithError("the view is not on the row the walk reached");
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(moved), benchmark::Counter::kIsRate);
  state.counters["rows_per_step"] = step;
}

void BM_GridPageDownWalk(benchmark::State& state) { GridWalk(state, Qt::Key_PageDown); }
void BM_TableViewPageDownWalk(benchmark::State& state) { ViewWalk(state, Qt::Key_PageDown); }
void BM_GridDownWalk(benchmark::State& state) { GridWalk(state, Qt::Key_Down); }
void BM_TableViewDownWalk(benchmark::State& state) { ViewWalk(state, Qt::Key_Down); }

// One full repaint with the current record near a row number.
void BM_GridRepaintAt(benchmark::State& state) {
  Scene& s = TheScene();
  const int row = static_cast<int>(state.range(0));
  s.table->SetRecNo(row);
  // repaint() paints before it returns; update() would only queue a request, and several would be
  // merged into one.
  for (auto _ : state) s.grid->viewport()->repaint();
  std::string shown;
  s.grid->GetFieldText(0, shown);
  // Record numbers start at 1: record 100 is Row(99), with the number "100099".
  if (shown != s.model->Row(row - 1).nummer) state.SkipWithError("the grid shows another record");
}

void BM_TableViewRepaintAt(benchmark::State& state) {
  Scene& s = TheScene();
  const int row = static_cast<int>(state.range(0));
  s.view->setCurrentIndex(s.model->index(row - 1, 0));
  s.view->scrollTo(s.model->index(row - 1, 0), QAbstractItemView::PositionAtTop);
  for (auto _ : state) s.view->viewport()->repaint();
  if (s.view->currentIndex().row() != row - 1) state.SkipWithError("the view is on another row");
}

// First/Next over the whole table with a grid linked that nobody sees (a
// window not shown, as the router's is while it serves calls), next to the
// same walk with no control linked.
void BM_TableWalk(benchmark::State& state) {
  Scene& s = TheScene();
  const bool gridLinked = state.range(0) != 0;
  std::unique_ptr<QWidget> hiddenForm;
  if (gridLinked) {
    // This form is never shown, and it owns the grid made on it.
    hiddenForm = std::make_unique<QWidget>();
    auto* hidden = new TdcDBGrid(hiddenForm.get());
    hidden->setGeometry(0, 0, 1024, 768);
    hidden->SetDataSource(s.source.get());
  }
  // The visible grid is unlinked in both variants, so argument 0 walks with no control and
  // argument 1 with the hidden grid only.
  s.grid->SetDataSource(nullptr);
  for (auto _ : state) {
    int records = 0;
    for (s.table->First(); !s.table->Eof(); s.table->Next()) ++records;
    if (records != kRows) {
      state.SkipWithError("the walk did not reach every record");
      // A break and not a return: the visible grid has to be linked again below, or the later grid
      // benchmarks would run without data.
      break;
    }
  }
  // Events posted during the walk are delivered while the hidden grid still exists.
  QApplication::processEvents();
  hiddenForm.reset();
  s.grid->SetDataSource(s.source.get());
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TableWalk)->ArgName("hidden_grid")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);

BENCHMARK(BM_GridPageDownWalk)->UseRealTime()->Apply(bench_short::Once);
BENCHMARK(BM_TableViewPageDownWalk)->UseRealTime()->Apply(bench_short::Once);
BENCHMARK(BM_GridDownWalk)->UseRealTime()->Apply(bench_short::Once);
BENCHMARK(BM_TableViewDownWalk)->UseRealTime()->Apply(bench_short::Once);
BENCHMARK(BM_GridRepaintAt)->Apply(bench_short::Args<100, 99000>)->UseRealTime()->Apply(bench_short::Once);
BENCHMARK(BM_TableViewRepaintAt)->Apply(bench_short::Args<100, 99000>)->UseRealTime()->Apply(bench_short::Once);

}  // namespace

int main(int argc, char** argv) {
  // Has to happen before the QApplication is constructed, which picks its platform plugin then. A
  // value set by the user is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The widgets must be destroyed before app leaves scope.
  g_scene.reset();
  return 0;
}
