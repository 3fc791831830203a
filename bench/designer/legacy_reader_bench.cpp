// Reading an older-format report file of one band and 500 text elements into
// a design report, against the peer: QJsonDocument::fromJson of the same
// definition as JSON, then building the same components through the class
// registry and setting their properties by name. Both trees are compared
// (classes, names, properties); a difference is an error.

#include <benchmark/benchmark.h>

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <vector>

#include "bench/support/qt_bench.h"
#include "designer/files/legacy_report_reader.h"
#include "designer/stream/property_access.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/runtime_messages.h"
#include "platform/component/class_registry.h"
#include "tests/designer/files/legacy_file_builder.h"
#include "bench/support/short_mode.h"
#include "database/transaction/system_hooks.h"
#include "designer/functions/function_hooks.h"

namespace {

// With the band's own line this makes the 501 entries that BM_ReadOlderFile demands of the
// expected tree.
constexpr int kElements = 500;

// The definition built once in a scratch form: the older file and the JSON.
struct TDefinition {
  std::string older;
  QByteArray json;
  // Builds one scratch form and derives both inputs from it, so the two formats describe the same
  // components. The form and what it owns are gone when the constructor ends; only the two byte
  // buffers stay.
  TDefinition() {
    RegisterLegacyReportClasses();
    auto scratch = component::MakeOwned<TForm>();
    scratch->SetName("Scratch");
    auto* report = new TDesignBandReport(scratch.get());
    auto* band = new TBRDesignBand(scratch.get());
    band->SetName("Detail");
    band->SetParent(report);
    QJsonArray children;
    for (int i = 0; i < kElements; ++i) {
      auto* label = new TBRDesignLabel(scratch.get());
      label->SetName("Text" + std::to_string(i));
      label->SetParent(band);
      label->SetCaption("Zeile " + std::to_string(i));
      // Lays the elements out in 25 rows of 20: i = 21 gives left 10 + 1 * 30 = 40 and top 5 + 1 *
      // 12 = 17, and the last, i = 499, gives 580 and 293. Different positions let the tree
      // comparison notice swapped elements.
      label->SetLeft(10 + i % 20 * 30);
      label->SetTop(5 + i / 20 * 12);
      // Position and caption are read back from the label instead of being computed again, so the
      // JSON holds what the setters really stored.
      children.append(QJsonObject{{"class", "TBRDesignLabel"},
                                  {"name", QString::fromStdString(label->Name())},
                                  {"Caption", QString::fromStdString(label->Caption())},
                                  {"Left", label->Left()},
                                  {"Top", label->Top()}});
    }
    QJsonObject bandJson{{"class", "TBRDesignBand"}, {"name", "Detail"}, {"children", children}};
    json = QJsonDocument(QJsonObject{{"zoom", 150}, {"components", QJsonArray{bandJson}}})
               .toJson(QJsonDocument::Compact);
    using namespace legacytest;
    // Only the band is handed over as a root component. The scratch report stays out, since each
    // THost brings the report that is read into.
    older = TBytes().U16(1030).Raw(SettingsBlock(InchRecord(0), SettingsTail())).U16(256).Data +
            ComponentList(scratch.get(), {band});
  }
};

// Built on the first call and then kept. The benchmarks call it before their loops so that this
// work is not measured.
const TDefinition& Definition() {
  static const TDefinition d;
  return d;
}

// A fresh target for each run, so no components or names are left from the run before. The form is
// the owner passed to report and loader, so both raw pointers are valid only as long as the THost
// lives.
struct THost {
  component::Owned<TForm> form = component::MakeOwned<TForm>();
  TDesignBandReport* report;
  TBRDLoader* loader;
  THost() {
    form->SetName("BenchForm");
    report = new TDesignBandReport(form.get());
    report->SetName("BandReport");
    loader = new TBRDLoader(form.get());
    loader->SetBReport(report);
  }
};

// Class, name, caption and position of every element in child order.
std::vector<std::string> Tree(const TWinControl* report) {
  // Goes two levels deep, bands and their direct children, and gives one flat list: a band line
  // such as "TBRDesignBand Detail", then a line for each child. The order counts when two lists
  // are compared.
  std::vector<std::string> out;
  for (TControl* band : report->ControlList()) {
    out.push_back(band->ClassName() + " " + band->Name());
    if (auto* w = component::DynamicCast<TWinControl>(band))
      for (TControl* c : w->ControlList())
        out.push_back(c->ClassName() + " " + c->Name() + " " + GetStrPropByName(c, "Caption") + " " +
                      std::to_string(c->Left()) + "," + std::to_string(c->Top()));
  }
  return out;
}

void ReadOlder(THost& h) {
  // The file in memory, read from its start each time, as the peer parses
  // its JSON bytes where they are.
  static TMemoryStream s(Definition().older);
  // The static stream keeps its position between calls, so without the rewind a second read would
  // begin where the first one stopped.
  s.SetPosition(0);
  if (!ReadLegacyReport(s, h.loader, h.report, h.form.get(), h.report, "")) throw Exception("not read");
}

void BuildFromJson(THost& h) {
  const QJsonDocument doc = QJsonDocument::fromJson(Definition().json);
  for (const QJsonValue bandValue : doc.object()["components"].toArray()) {
    const QJsonObject bandJson = bandValue.toObject();
    // The cast is unchecked: a band's class in the JSON must be a TWinControl, as it becomes the
    // parent of the elements below.
    auto* band = static_cast<TWinControl*>(
        FindClass(bandJson["class"].toString().toStdString()).CreateInstance(h.form.get()));
    band->SetName(bandJson["name"].toString().toStdString());
    band->SetParent(h.report);
    for (const QJsonValue childValue : bandJson["children"].toArray()) {
      const QJsonObject c = childValue.toObject();
      auto* element =
          static_cast<TControl*>(FindClass(c["class"].toString().toStdString()).CreateInstance(h.form.get()));
      element->SetName(c["name"].toString().toStdString());
      SetStrPropByName(element, "Caption", c["Caption"].toString().toStdString());
      SetIntPropByName(element, "Left", c["Left"].toInt());
      SetIntPropByName(element, "Top", c["Top"].toInt());
      element->SetParent(band);
    }
  }
  // The older file's settings record shows the report at 150 %, so does the
  // JSON: the elements' pixel positions follow the zoom.
  h.report->WriteZoom(doc.object()["zoom"].toInt());
}

// The reference comes from the JSON path. The older file is therefore compared across formats,
// while the peer is checked for repeating its first result.
const std::vector<std::string>& ExpectedTree() {
  static const std::vector<std::string> tree = [] {
    THost h;
    BuildFromJson(h);
    // The list holds copies of the strings, so it outlives the host.
    return Tree(h.report);
  }();
  return tree;
}

void BM_ReadOlderFile(benchmark::State& state) {
  // Messages that reach this hook are answered with OK at once, so a run does not wait for a user.
  ShowMessageHook = [](const TMessageText&, TMsgDlgType, TMsgDlgButtons, int) { return static_cast<int>(mrOk); };
  Definition();
  const auto& expected = ExpectedTree();
  for (auto _ : state) {
    THost h;
    try {
      ReadOlder(h);
    } catch (const std::exception& e) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError(e.what());
      break;
    }
    // Walking the finished tree is a check, not part of reading, and stays out of the measured
    // time.
    state.PauseTiming();
    const std::vector<std::string> tree = Tree(h.report);
    state.ResumeTiming();
    // The size test catches the case where both ways agree on a tree that is too short, such as
    // two empty ones.
    if (tree != expected || expected.size() != kElements + 1) {
      std::string why = "the older file gave another tree: " + std::to_string(tree.size()) + " of " +
                        std::to_string(expected.size()) + " entries";
      // Stops at the shorter list. If one list is just the beginning of the other, no differing
      // entry is named and only the two counts tell them apart.
      for (std::size_t i = 0; i < std::min(tree.size(), expected.size()); ++i)
        if (tree[i] != expected[i]) {
          why += "; first difference '" + tree[i] + "' where '" + expected[i] + "' was expected";
          break;
        }
      state.SkipWithError(why.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["reports/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadOlderFile)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(1.0));

void BM_JsonPeer(benchmark::State& state) {
  Definition();
  const auto& expected = ExpectedTree();
  for (auto _ : state) {
    THost h;
    BuildFromJson(h);
    // As in BM_ReadOlderFile, the clock stands still while the tree is collected.
    state.PauseTiming();
    const bool same = Tree(h.report) == expected;
    state.ResumeTiming();
    if (!same) {
      state.SkipWithError("the JSON gave another tree");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["reports/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JsonPeer)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(1.0));

}  // namespace

// Both registrations come before the first report object exists, since the definition and the
// hosts are created only once a benchmark runs.
int main(int argc, char** argv) {
  database::RegisterTransactionLayer();
  RegisterDesignerFunctionsLayer();
  return benchsupport::RunQtBenchmarks(argc, argv);
}
