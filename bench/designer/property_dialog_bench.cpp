// Property dialog cycles (create, load, accept, write back, free) of the
// text, data-field and band dialogs, against Qt's own form loader building
// a .ui of the same dialog and setting and reading the same values. The .ui
// is written at start-up from a live dialog: the same widgets with their
// texts, list entries, tab pages and layouts, as a Qt Designer user would
// save the dialog. A second, bare peer loads only the flat widget list
// (classes and names, nothing else). All check their answers: the written
// properties on the element, the values read back from the loaded form,
// equal widget counts, and the same texts, entries and tab titles in the
// loaded form as in the dialog. BENCH_UI_DIR names a folder to write the
// generated .ui files to, to look at them.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QUiLoader>
#include <QWidget>

#include <memory>
#include <string>

#include "bench/designer/widget_ui_writer.h"
#include "bench/support/qt_bench.h"
#include "controls/mask_edit.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/engine/rep_designer.h"
#include "designer/ui/band_property_forms.h"
#include "designer/ui/element_property_forms.h"
#include "designer/ui/property_controls.h"
#include "platform/component/control.h"
#include "bench/support/short_mode.h"
#include "database/transaction/system_hooks.h"
#include "designer/functions/function_hooks.h"
#include "report/ui/br_standard_preview.h"

namespace {

QApplication& App() { return benchsupport::QtApp("bench_designer_dialogs"); }

// A designer on a report with a detail band, a text element and a
// data-field text.
struct TModel {
  TModel() {
    RegisterDesignClasses();
    root = component::MakeOwned<TForm>();
    root->SetName("BenchForm");
    report = new TDesignBandReport(root.get());
    report->SetName("BandReport");
    designer = new TBRepDesigner(root.get());
    designer->SetName("BRepDesigner1");
    designer->SetParentControl(report);
    designer->SetEditingEnabled(true);
    band = new TBRDesignBand(root.get());
    band->SetName("Detail");
    band->SetParent(report);
    label = new TBRDesignLabel(root.get());
    label->SetName("Label1");
    label->SetParent(band);
    text = new TBRDesignDBText(root.get());
    text->SetName("DBText1");
    text->SetParent(band);
  }
  component::Owned<TForm> root;
  TDesignBandReport* report;
  TBRepDesigner* designer;
  TBRDesignBand* band;
  TBRDesignLabel* label;
  TBRDesignDBText* text;
};

// The bare .ui: the dialog's widgets flat under one QDialog, each with its
// class and objectName (unnamed ones numbered), no texts, entries, pages or
// layouts.
QByteArray UiOf(const QWidget& dialog, const QStringList& known, int& count) {
  QString xml = QStringLiteral("<ui version=\"4.0\"><class>Form</class><widget class=\"QDialog\" name=\"Form\">");
  count = 0;
  for (const QWidget* w : dialog.findChildren<QWidget*>()) {
    const QString name = w->objectName().isEmpty() ? QStringLiteral("w%1").arg(count) : w->objectName();
    xml += QStringLiteral("<widget class=\"%1\" name=\"%2\"/>").arg(UiClassOf(*w, known), name);
    ++count;
  }
  xml += QStringLiteral("</widget></ui>");
  return xml.toUtf8();
}

int WidgetCount(const QWidget& w) { return static_cast<int>(w.findChildren<QWidget*>().size()); }

std::unique_ptr<QWidget> Load(QUiLoader& loader, const QByteArray& ui) {
  QBuffer buffer;
  buffer.setData(ui);
  buffer.open(QIODevice::ReadOnly);
  return std::unique_ptr<QWidget>(loader.load(&buffer));
}

// The peer: load the .ui, set and read the dialog's values by name.
// widgets: the loaded form's widget count (at least that many for the bare
// .ui, whose composites make their inner parts once more).
[[gnu::noinline]] bool PeerDialogCycle(QUiLoader& loader, const QByteArray& ui, int widgets, bool exact,
                                       const QString& editName, const QString& boxName) {
  std::unique_ptr<QWidget> form = Load(loader, ui);
  if (!form) return false;
  const int count = WidgetCount(*form);
  if (exact ? count != widgets : count < widgets) return false;
  auto* edit = form->findChild<QLineEdit*>(editName);
  auto* box = form->findChild<QCheckBox*>(boxName);
  if (!edit || !box) return false;
  edit->setText(QStringLiteral("Wert"));
  box->setChecked(true);
  return edit->text() == QStringLiteral("Wert") && box->isChecked();
}

// One cycle per function, kept out of line so that an instruction profile
// can count exactly the cycles (valgrind --toggle-collect=*DialogCycle*).
[[gnu::noinline]] void TextDialogCycle(TModel& model, int n) {
  TLabelPropertyForm form(nullptr, *model.designer, model.label);
  form.LoadFrom();
  form.CaptionEdit->setText(QString::number(n));
  form.WordWrap->setChecked(n % 2 == 0);
  form.accept();
  form.StoreTo();
}

[[gnu::noinline]] void DataFieldDialogCycle(TModel& model, int n) {
  TDBTextPropertyForm form(nullptr, *model.designer, model.text);
  form.LoadFrom();
  form.MaskEdit->setText(QString::number(n));
  form.BlankIfZero->setChecked(n % 2 == 0);
  form.accept();
  form.StoreTo();
}

[[gnu::noinline]] void BandDialogCycle(TModel& model, int n) {
  TBRCustomBand* band = model.band;
  TBandPropertyForm form(nullptr, *model.designer, band);
  form.LoadFrom();
  form.ConditionEdit->setText(QString::number(n));
  form.ForceNewPage->setChecked(n % 2 == 0);
  form.accept();
  form.StoreTo();
}

void BM_TextDialog(benchmark::State& state) {
  App();
  TModel model;
  int n = 0;
  for (auto _ : state) TextDialogCycle(model, ++n);
  if (model.label->Caption() != std::to_string(n) || model.label->WordWrap() != (n % 2 == 0))
    state.SkipWithError("the text element did not take the dialog's values");
  state.SetItemsProcessed(state.iterations());
}

void BM_DataFieldDialog(benchmark::State& state) {
  App();
  TModel model;
  int n = 0;
  for (auto _ : state) DataFieldDialogCycle(model, ++n);
  if (model.text->Mask != std::to_string(n) || model.text->BlankIfZero != (n % 2 == 0))
    state.SkipWithError("the data-field text did not take the dialog's values");
  state.SetItemsProcessed(state.iterations());
}

void BM_BandDialog(benchmark::State& state) {
  App();
  TModel model;
  int n = 0;
  for (auto _ : state) BandDialogCycle(model, ++n);
  if (model.band->Expression != std::to_string(n) || model.band->ForceNewPage != (n % 2 == 0))
    state.SkipWithError("the band did not take the dialog's values");
  state.SetItemsProcessed(state.iterations());
}

// With BENCH_UI_DIR set: the .ui, and pictures of the dialog and of the
// form loaded from the .ui side by side, to look at.
void KeepUi(const QString& base, const QByteArray& ui, QWidget* dialog, QWidget* loaded) {
  const QString dir = qEnvironmentVariable("BENCH_UI_DIR");
  if (dir.isEmpty()) return;
  QFile out(QDir(dir).filePath(base + QStringLiteral(".ui")));
  if (out.open(QIODevice::WriteOnly)) out.write(ui);
  if (dialog && loaded) {
    dialog->adjustSize();
    dialog->grab().save(QDir(dir).filePath(base + QStringLiteral("_dialog.png")));
    loaded->adjustSize();
    loaded->grab().save(QDir(dir).filePath(base + QStringLiteral("_loaded.png")));
  }
}

enum class TPeer { Faithful, Bare };

// The peer of one dialog: its .ui written from a fresh instance of the
// dialog, the faithful one checked against that instance once.
template <class MakeForm>
void PeerBenchmark(benchmark::State& state, TPeer kind, MakeForm makeForm, const QString& editName,
                   const QString& boxName) {
  App();
  TModel model;
  QUiLoader loader;
  const QStringList known = loader.availableWidgets();
  QByteArray ui;
  int widgets = 0;
  QString fault;
  {
    std::unique_ptr<QWidget> form = makeForm(model);
    const int ours = WidgetCount(*form);
    if (kind == TPeer::Bare) {
      ui = UiOf(*form, known, widgets);
      if (widgets != ours) fault = QStringLiteral("the bare .ui misses widgets of the dialog");
    } else {
      const TWidgetUi mirror = WriteWidgetUi(*form, loader);
      ui = mirror.ui;
      widgets = ours;
      std::unique_ptr<QWidget> loaded = Load(loader, ui);
      if (!loaded) {
        fault = QStringLiteral("the form loader refused the .ui");
      } else {
        fault = CompareWithLoaded(mirror, *loaded, known);
        if (fault.isEmpty() && WidgetCount(*loaded) != ours)
          fault = QStringLiteral("the loaded form has %1 widgets, the dialog %2").arg(WidgetCount(*loaded)).arg(ours);
      }
      KeepUi(QString::fromLatin1(form->metaObject()->className()), ui, form.get(), loaded.get());
    }
    if (kind == TPeer::Bare)
      KeepUi(QString::fromLatin1(form->metaObject()->className()) + QStringLiteral("_bare"), ui, nullptr, nullptr);
  }
  if (!fault.isEmpty()) {
    state.SkipWithError(fault.toStdString().c_str());
    return;
  }
  bool ok = true;
  for (auto _ : state) ok = PeerDialogCycle(loader, ui, widgets, kind == TPeer::Faithful, editName, boxName) && ok;
  if (!ok) state.SkipWithError("the loaded form differs from the dialog or lost a value");
  state.SetItemsProcessed(state.iterations());
}

auto MakeTextForm = [](TModel& m) { return std::make_unique<TLabelPropertyForm>(nullptr, *m.designer, m.label); };
auto MakeDataFieldForm = [](TModel& m) { return std::make_unique<TDBTextPropertyForm>(nullptr, *m.designer, m.text); };
auto MakeBandForm = [](TModel& m) {
  static TBRCustomBand* band = nullptr;
  band = m.band;
  return std::make_unique<TBandPropertyForm>(nullptr, *m.designer, band);
};

void BM_QUiLoaderTextDialog(benchmark::State& state) {
  PeerBenchmark(state, TPeer::Faithful, MakeTextForm, QStringLiteral("CaptionEdit"), QStringLiteral("WordWrap"));
}
void BM_QUiLoaderTextDialogBare(benchmark::State& state) {
  PeerBenchmark(state, TPeer::Bare, MakeTextForm, QStringLiteral("CaptionEdit"), QStringLiteral("WordWrap"));
}

void BM_QUiLoaderDataFieldDialog(benchmark::State& state) {
  PeerBenchmark(state, TPeer::Faithful, MakeDataFieldForm, QStringLiteral("MaskEdit"), QStringLiteral("BlankIfZero"));
}
void BM_QUiLoaderDataFieldDialogBare(benchmark::State& state) {
  PeerBenchmark(state, TPeer::Bare, MakeDataFieldForm, QStringLiteral("MaskEdit"), QStringLiteral("BlankIfZero"));
}

void BM_QUiLoaderBandDialog(benchmark::State& state) {
  PeerBenchmark(state, TPeer::Faithful, MakeBandForm, QStringLiteral("ConditionEdit"), QStringLiteral("ForceNewPage"));
}
void BM_QUiLoaderBandDialogBare(benchmark::State& state) {
  PeerBenchmark(state, TPeer::Bare, MakeBandForm, QStringLiteral("ConditionEdit"), QStringLiteral("ForceNewPage"));
}

BENCHMARK(BM_TextDialog)->Unit(benchmark::kMicrosecond)->Apply(bench_short::Once);
BENCHMARK(BM_QUiLoaderTextDialog)->Unit(benchmark::kMicrosecond)->Apply(bench_short::Once);
BENCHMARK(BM_QUiLoaderTextDialogBare)->Unit(benchmark::kMicrosecond)->Apply(bench_short::Once);
BENCHMARK(BM_DataFieldDialog)->Unit(benchmark::kMicrosecond)->Apply(bench_short::Once);
BENCHMARK(BM_QUiLoaderDataFieldDialog)->Unit(benchmark::kMicrosecond)->Apply(bench_short::Once);
BENCHMARK(BM_QUiLoaderDataFieldDialogBare)->Unit(benchmark::kMicrosecond)->Apply(bench_short::Once);
BENCHMARK(BM_BandDialog)->Unit(benchmark::kMicrosecond)->Apply(bench_short::Once);
BENCHMARK(BM_QUiLoaderBandDialog)->Unit(benchmark::kMicrosecond)->Apply(bench_short::Once);
BENCHMARK(BM_QUiLoaderBandDialogBare)->Unit(benchmark::kMicrosecond)->Apply(bench_short::Once);

}  // namespace

int main(int argc, char** argv) {
  database::RegisterTransactionLayer();
  RegisterDesignerFunctionsLayer();
  RegisterReportWindows();
  return benchsupport::RunQtBenchmarks(argc, argv);
}
