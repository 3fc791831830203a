// Property dialog cycles (create, load, accept, write back, free) of the
// text, data-field and band dialogs, against Qt's own form loader building
// a .ui of the same widgets (written from each dialog's own widget list)
// and setting and reading the same values. Both check their answers: the
// written properties on the element, the values read back from the loaded
// form, and equal widget counts.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QUiLoader>
#include <QWidget>

#include <memory>
#include <string>

#include "bench/support/qt_bench.h"
#include "controls/mask_edit.h"
#include "designer/design_bands.h"
#include "designer/design_elements.h"
#include "designer/design_report.h"
#include "designer/rep_designer.h"
#include "designer/ui/band_property_forms.h"
#include "designer/ui/element_property_forms.h"
#include "designer/ui/property_controls.h"
#include "platform/component/control.h"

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

// The Qt class a .ui names for one of the dialog's widgets: the first
// class in its chain that Qt's loader knows.
QString UiClass(const QWidget* w, const QStringList& known) {
  for (const QMetaObject* m = w->metaObject(); m; m = m->superClass())
    if (known.contains(QString::fromLatin1(m->className()))) return QString::fromLatin1(m->className());
  return QStringLiteral("QWidget");
}

// A .ui of the dialog's widgets, flat under one QDialog, each with its
// objectName (unnamed ones numbered).
QByteArray UiOf(const QWidget& dialog, const QStringList& known, int& count) {
  QString xml = QStringLiteral("<ui version=\"4.0\"><class>Form</class><widget class=\"QDialog\" name=\"Form\">");
  count = 0;
  for (const QWidget* w : dialog.findChildren<QWidget*>()) {
    const QString name = w->objectName().isEmpty() ? QStringLiteral("w%1").arg(count) : w->objectName();
    xml += QStringLiteral("<widget class=\"%1\" name=\"%2\"/>").arg(UiClass(w, known), name);
    ++count;
  }
  xml += QStringLiteral("</widget></ui>");
  return xml.toUtf8();
}

int WidgetCount(const QWidget& w) { return static_cast<int>(w.findChildren<QWidget*>().size()); }

// The peer: load the .ui, set and read the dialog's values by name.
bool PeerCycle(QUiLoader& loader, const QByteArray& ui, int widgets, const QString& editName, const QString& boxName) {
  QBuffer buffer;
  buffer.setData(ui);
  buffer.open(QIODevice::ReadOnly);
  std::unique_ptr<QWidget> form(loader.load(&buffer));
  // At least every widget of the dialog: a composite (a tab widget) loaded
  // from the flat list makes its own inner parts once more.
  if (!form || WidgetCount(*form) < widgets) return false;
  auto* edit = form->findChild<QLineEdit*>(editName);
  auto* box = form->findChild<QCheckBox*>(boxName);
  if (!edit || !box) return false;
  edit->setText(QStringLiteral("Wert"));
  box->setChecked(true);
  return edit->text() == QStringLiteral("Wert") && box->isChecked();
}

void BM_TextDialog(benchmark::State& state) {
  App();
  TModel model;
  int n = 0;
  for (auto _ : state) {
    TLabelPropertyForm form(nullptr, *model.designer, model.label);
    form.LoadFrom();
    form.CaptionEdit->setText(QString::number(++n));
    form.WordWrap->setChecked(n % 2 == 0);
    form.accept();
    form.StoreTo();
  }
  if (model.label->Caption() != std::to_string(n) || model.label->WordWrap() != (n % 2 == 0))
    state.SkipWithError("the text element did not take the dialog's values");
  state.SetItemsProcessed(state.iterations());
}

void BM_DataFieldDialog(benchmark::State& state) {
  App();
  TModel model;
  int n = 0;
  for (auto _ : state) {
    TDBTextPropertyForm form(nullptr, *model.designer, model.text);
    form.LoadFrom();
    form.MaskEdit->setText(QString::number(++n));
    form.BlankIfZero->setChecked(n % 2 == 0);
    form.accept();
    form.StoreTo();
  }
  if (model.text->Mask != std::to_string(n) || model.text->BlankIfZero != (n % 2 == 0))
    state.SkipWithError("the data-field text did not take the dialog's values");
  state.SetItemsProcessed(state.iterations());
}

void BM_BandDialog(benchmark::State& state) {
  App();
  TModel model;
  int n = 0;
  for (auto _ : state) {
    TBRCustomBand* band = model.band;
    TBandPropertyForm form(nullptr, *model.designer, band);
    form.LoadFrom();
    form.ConditionEdit->setText(QString::number(++n));
    form.ForceNewPage->setChecked(n % 2 == 0);
    form.accept();
    form.StoreTo();
  }
  if (model.band->Expression != std::to_string(n) || model.band->ForceNewPage != (n % 2 == 0))
    state.SkipWithError("the band did not take the dialog's values");
  state.SetItemsProcessed(state.iterations());
}

// The peer on the widget list of one dialog.
template <class MakeForm>
void PeerBenchmark(benchmark::State& state, MakeForm makeForm, const QString& editName, const QString& boxName) {
  App();
  TModel model;
  QUiLoader loader;
  const QStringList known = loader.availableWidgets();
  int widgets = 0;
  QByteArray ui;
  int ours = 0;
  {
    std::unique_ptr<QWidget> form = makeForm(model);
    ui = UiOf(*form, known, widgets);
    ours = WidgetCount(*form);
  }
  bool ok = ours == widgets;
  for (auto _ : state) ok = PeerCycle(loader, ui, widgets, editName, boxName) && ok;
  if (!ok) state.SkipWithError("the loaded form differs from the dialog or lost a value");
  state.SetItemsProcessed(state.iterations());
}

void BM_QUiLoaderTextDialog(benchmark::State& state) {
  PeerBenchmark(
      state,
      [](TModel& m) { return std::make_unique<TLabelPropertyForm>(nullptr, *m.designer, m.label); },
      QStringLiteral("CaptionEdit"), QStringLiteral("WordWrap"));
}

void BM_QUiLoaderDataFieldDialog(benchmark::State& state) {
  PeerBenchmark(
      state,
      [](TModel& m) { return std::make_unique<TDBTextPropertyForm>(nullptr, *m.designer, m.text); },
      QStringLiteral("MaskEdit"), QStringLiteral("BlankIfZero"));
}

void BM_QUiLoaderBandDialog(benchmark::State& state) {
  PeerBenchmark(
      state,
      [](TModel& m) {
        static TBRCustomBand* band = nullptr;
        band = m.band;
        return std::make_unique<TBandPropertyForm>(nullptr, *m.designer, band);
      },
      QStringLiteral("ConditionEdit"), QStringLiteral("ForceNewPage"));
}

BENCHMARK(BM_TextDialog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QUiLoaderTextDialog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataFieldDialog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QUiLoaderDataFieldDialog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BandDialog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QUiLoaderBandDialog)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunQtBenchmarks(argc, argv); }
