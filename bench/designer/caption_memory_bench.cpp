// Loading a report definition whose one label has a 20 MB caption (words,
// one paragraph) through the editor's loading path: the peak memory the load
// adds, in MB and as a multiple of the caption's size. The peer is
// QUiLoader loading a .ui form whose one QLabel has the same text.
// The peak is read from VmHWM after resetting it (/proc/self/clear_refs).

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QLabel>
#include <QUiLoader>

#include <memory>
#include <string>

#include "bench/designer/definition_fixture.h"
#include "bench/support/qt_bench.h"
#include "designer/surface/runtime_editor.h"
#include "platform/component/class_registry.h"
#include "report/band_rep.h"
#include "report/br_bands.h"
#include "report/br_text_controls.h"
#include "tests/support/peak_memory.h"
#include "bench/support/short_mode.h"
#include "database/transaction/system_hooks.h"
#include "designer/functions/function_hooks.h"

namespace {

using definitionbench::SaveDefinition;
using definitionbench::THost;

const std::size_t kCaptionBytes = bench_short::Size(20u << 20, 1u << 20);  // 1 MB in the short run

// Repeats Wort0 to Wort999, each followed by a space. The last word may run past the limit by a
// few bytes, which the 16 spare bytes take up without a reallocation, and the final resize cuts
// the text to exactly kCaptionBytes.
std::string BigCaption() {
  std::string text;
  text.reserve(kCaptionBytes + 16);
  for (unsigned n = 0; text.size() < kCaptionBytes; ++n) text += "Wort" + std::to_string(n % 1000) + ' ';
  text.resize(kCaptionBytes);
  return text;
}

// Builds the report in a host of its own that is gone on return, so only the saved string remains
// when the measuring starts.
std::string Definition(const std::string& caption) {
  THost h;
  auto* band = component::Create<TBRBand>(h.form.get());
  band->SetName("Band1");
  band->SetParent(h.report);
  auto* label = component::Create<TBRLabel>(h.form.get());
  label->SetName("Label1");
  label->SetParent(band);
  label->SetCaption(caption);
  return SaveDefinition(h);
}

// The host and the stream are made before the peak is reset, so the growth covers the load alone.
// The caption is compared after the peak has been read, which keeps the comparison out of the
// figure.
void BM_LoadBigCaption(benchmark::State& state) {
  std::string caption = BigCaption();
  const std::string definition = Definition(caption);
  double peakMb = 0;
  for (auto _ : state) {
    auto h = std::make_unique<THost>();
    TMemoryStream s(definition);
    if (!testsupport::ResetPeakResident()) {
      state.SkipWithError("the peak memory cannot be measured here");
      break;
    }
    const testsupport::PeakGrowth peak;
    h->editor->LoadReportStream(s);
    // Each round overwrites the value, so the counters show the last round.
    peakMb = static_cast<double>(peak.KiB()) / 1024;
    auto* label = dynamic_cast<TBRLabel*>(h->form->FindComponent("Label1"));
    if (!label || label->Caption() != caption) state.SkipWithError("the caption did not load whole");
  }
  state.counters["caption_MB"] = static_cast<double>(kCaptionBytes) / (1 << 20);
  state.counters["peak_MB"] = peakMb;
  // Turns MB back into bytes before dividing: a peak of 60 MB for a 20 MB caption gives 3.
  state.counters["peak_x_caption"] = peakMb * (1 << 20) / static_cast<double>(kCaptionBytes);
}

// The caption holds only letters, digits and spaces, so it can go into the XML without escaping.
void BM_QUiLoaderBigCaption(benchmark::State& state) {
  const std::string caption = BigCaption();
  QByteArray ui = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n <class>BenchForm</class>\n"
                  " <widget class=\"QWidget\" name=\"BenchForm\">\n  <widget class=\"QLabel\" name=\"Label1\">\n"
                  "   <property name=\"text\"><string>";
  ui += QByteArray::fromStdString(caption);
  ui += "</string></property>\n  </widget>\n </widget>\n <resources/>\n <connections/>\n</ui>\n";
  double peakMb = 0;
  for (auto _ : state) {
    QBuffer buffer;
    buffer.setData(ui);
    buffer.open(QIODevice::ReadOnly);
    if (!testsupport::ResetPeakResident()) {
      state.SkipWithError("the peak memory cannot be measured here");
      break;
    }
    const testsupport::PeakGrowth peak;
    // The loader is constructed after the peak is reset, so its own memory counts as part of the
    // load.
    QUiLoader loader;
    std::unique_ptr<QWidget> form(loader.load(&buffer));
    peakMb = static_cast<double>(peak.KiB()) / 1024;
    auto* label = form ? form->findChild<QLabel*>("Label1") : nullptr;
    // Only the length is compared. The text is ASCII, so each byte becomes one QString character
    // and the two sizes agree; a form that failed to load gives a null label and ends here too.
    if (!label || label->text().size() != static_cast<qsizetype>(caption.size()))
      state.SkipWithError("the .ui form did not load whole");
  }
  state.counters["caption_MB"] = static_cast<double>(kCaptionBytes) / (1 << 20);
  state.counters["peak_MB"] = peakMb;
  state.counters["peak_x_caption"] = peakMb * (1 << 20) / static_cast<double>(kCaptionBytes);
}

}  // namespace

BENCHMARK(BM_LoadBigCaption)->Unit(benchmark::kMillisecond)->Iterations(bench_short::Iterations(2));
BENCHMARK(BM_QUiLoaderBigCaption)->Unit(benchmark::kMillisecond)->Iterations(bench_short::Iterations(2));

int main(int argc, char** argv) {
  database::RegisterTransactionLayer();
  RegisterDesignerFunctionsLayer();
  return benchsupport::RunQtBenchmarks(argc, argv);
}
