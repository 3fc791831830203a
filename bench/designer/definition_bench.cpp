// Loading a report definition of 40 bands and 2,000 data-field texts (each
// with bounds, caption, font and a link to a data set of the definition's
// data module) against QUiLoader loading a .ui form with the same objects
// (a QFrame per band, a QLabel per text, each label's buddy naming its
// frame). Both check what they built: the object counts and every link.
// Saving the definition is measured too.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QFrame>
#include <QLabel>
#include <QUiLoader>

#include <memory>
#include <string>

#include "bench/support/qt_bench.h"
#include "designer/surface/runtime_editor.h"
#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/data/list_dataset.h"
#include "report/band_rep.h"
#include "report/br_bands.h"
#include "report/br_text_controls.h"

namespace {

constexpr int kBands = 40;
constexpr int kTextsPerBand = 50;

// The definition's data set.
class TBenchQuery : public TListDataSet {
  TV_CLASS(TBenchQuery)
public:
  using TListDataSet::TListDataSet;
};

}  // namespace

const TClassInfo& TBenchQuery::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBenchQuery>("TBenchQuery", &TListDataSet::StaticClass()).Creatable().Build();
  return info;
}

namespace {

QApplication& App() { return benchsupport::QtApp("bench_designer"); }

struct THost {
  component::Owned<TForm> form = component::MakeOwned<TForm>();
  TBandRep* report = nullptr;
  TRuntimeComponentEditor* editor = nullptr;
  THost() {
    RegisterReportClasses();
    RegisterClass(TBenchQuery::StaticClass());
    form->SetName("BenchForm");
    report = component::Create<TBandRep>(form.get());
    report->SetName("DesignReport");
    report->SetParent(form.get());
    editor = component::Create<TRuntimeComponentEditor>(form.get());
    editor->SetParentControl(report);
  }
};

std::string Definition() {
  THost h;
  auto* query = component::Create<TBenchQuery>(h.editor->DatamoduleAt(0));
  query->SetName("Query1");
  for (int b = 0; b < kBands; ++b) {
    auto* band = component::Create<TBRBand>(h.form.get());
    band->SetName("Band" + std::to_string(b + 1));
    band->SetParent(h.report);
    band->SetBandHeight(250);
    band->SetBandWidth(1900);
    for (int t = 0; t < kTextsPerBand; ++t) {
      auto* text = component::Create<TBRDBText>(h.form.get());
      text->SetName("Text" + std::to_string(b * kTextsPerBand + t + 1));
      text->SetParent(band);
      text->SetSize(10 + (t % 10) * 180, 10 + (t / 10) * 45, 170, 40);
      text->SetCaption("Feld " + std::to_string(t + 1));
      text->Font()->SetName("Arial");
      text->Font()->SetSize(9 + t % 3);
      text->SetDataSet(query);
      text->SetDataField("Field" + std::to_string(t % 7));
    }
  }
  TMemoryStream s;
  h.editor->SaveHeaderStream(s);
  h.editor->SaveDatamoduleStream(s);
  h.editor->SaveFormStream(s);
  return s.DataString();
}

const std::string& SavedDefinition() {
  static const std::string text = Definition();
  return text;
}

// The same objects as a Qt Designer form.
QByteArray UiForm() {
  QByteArray ui = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n"
                  " <class>BenchForm</class>\n <widget class=\"QWidget\" name=\"BenchForm\">\n";
  for (int b = 0; b < kBands; ++b) {
    const QByteArray band = "Band" + QByteArray::number(b + 1);
    ui += "  <widget class=\"QFrame\" name=\"" + band + "\">\n"
          "   <property name=\"geometry\"><rect><x>0</x><y>" + QByteArray::number(b * 95) +
          "</y><width>718</width><height>94</height></rect></property>\n";
    for (int t = 0; t < kTextsPerBand; ++t) {
      ui += "   <widget class=\"QLabel\" name=\"Text" + QByteArray::number(b * kTextsPerBand + t + 1) + "\">\n"
            "    <property name=\"geometry\"><rect><x>" + QByteArray::number(4 + (t % 10) * 68) + "</x><y>" +
            QByteArray::number(4 + (t / 10) * 17) + "</y><width>64</width><height>15</height></rect></property>\n"
            "    <property name=\"font\"><font><family>Arial</family><pointsize>" + QByteArray::number(9 + t % 3) +
            "</pointsize></font></property>\n"
            "    <property name=\"text\"><string>Feld " + QByteArray::number(t + 1) + "</string></property>\n"
            "    <property name=\"buddy\"><cstring>" + band + "</cstring></property>\n"
            "   </widget>\n";
    }
    ui += "  </widget>\n";
  }
  ui += " </widget>\n <resources/>\n <connections/>\n</ui>\n";
  return ui;
}

// Counts the report's bands and texts and checks every text's data set.
bool CheckReport(THost& h, std::string& error) {
  TComponent* query = h.editor->DatamoduleAt(0)->FindComponent("Query1");
  if (!query) return error = "no Query1", false;
  int bands = 0, texts = 0;
  for (TControl* c : h.report->ControlList()) {
    auto* band = dynamic_cast<TBRBand*>(c);
    if (!band) continue;
    ++bands;
    for (TControl* e : band->ControlList()) {
      auto* text = dynamic_cast<TBRDBText*>(e);
      if (!text) continue;
      ++texts;
      if (text->DataSet() != query || text->DataField().empty() || text->Font()->Name() != "Arial")
        return error = "text " + text->Name() + " not linked", false;
    }
  }
  if (bands != kBands || texts != kBands * kTextsPerBand)
    return error = std::to_string(bands) + " bands, " + std::to_string(texts) + " texts", false;
  return true;
}

// Each round loads into a fresh host, as the peer loads into a fresh
// widget tree; making and freeing the hosts is not timed.
void BM_LoadReportStream(benchmark::State& state) {
  const std::string& definition = SavedDefinition();
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    auto h = std::make_unique<THost>();
    TMemoryStream s(definition);
    state.ResumeTiming();
    h->editor->LoadReportStream(s);
    state.PauseTiming();
    if (error.empty() && !CheckReport(*h, error)) state.SkipWithError(error.c_str());
    h.reset();
    state.ResumeTiming();
  }
  state.counters["objects"] = kBands * (kTextsPerBand + 1);
}

void BM_QUiLoaderLoad(benchmark::State& state) {
  App();
  const QByteArray ui = UiForm();
  int frames = 0, labels = 0;
  bool linked = true;
  for (auto _ : state) {
    QBuffer buffer;
    buffer.setData(ui);
    buffer.open(QIODevice::ReadOnly);
    QUiLoader loader;
    std::unique_ptr<QWidget> form(loader.load(&buffer));
    state.PauseTiming();  // counting and freeing the tree is not timed
    frames = labels = 0;
    linked = form != nullptr;
    if (form)
      for (QFrame* frame : form->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
        ++frames;
        for (QLabel* label : frame->findChildren<QLabel*>()) {
          ++labels;
          linked = linked && label->buddy() == frame && !label->text().isEmpty();
        }
      }
    form.reset();
    state.ResumeTiming();
  }
  if (frames != kBands || labels != kBands * kTextsPerBand || !linked)
    state.SkipWithError("the .ui form did not load as built");
  state.counters["objects"] = kBands * (kTextsPerBand + 1);
}

void BM_SaveDefinition(benchmark::State& state) {
  THost h;
  TMemoryStream in(SavedDefinition());
  h.editor->LoadReportStream(in);
  std::string saved;
  for (auto _ : state) {
    TMemoryStream s;
    h.editor->SaveHeaderStream(s);
    h.editor->SaveDatamoduleStream(s);
    h.editor->SaveFormStream(s);
    saved = s.DataString();
  }
  if (saved != SavedDefinition()) state.SkipWithError("the saved definition differs");
  state.counters["bytes"] = static_cast<double>(saved.size());
}

}  // namespace

BENCHMARK(BM_LoadReportStream)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_QUiLoaderLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveDefinition)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) { return benchsupport::RunQtBenchmarks(argc, argv); }
