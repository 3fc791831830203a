/*
 * Builds matching report definitions and .ui forms of a chosen size, then loads, checks and frees
 * them in timed rounds. A definition is made by filling a host with components and saving it, and
 * is kept per size; a round loads that string into a fresh host and walks the result. The Qt side
 * writes its form as XML text and follows the same path through QUiLoader. Text counts have to be
 * multiples of kTextsPerBand, because the builders make whole bands only: 120 would give 2 bands
 * with 100 texts, and the checks would reject it.
 */
#include "bench/designer/definition_fixture.h"

#include <QBuffer>
#include <QFrame>
#include <QLabel>
#include <QUiLoader>

#include <map>
#include <memory>

#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/data/list_dataset.h"
#include "report/br_bands.h"
#include "report/br_text_controls.h"

namespace {

// The definition's data set.
class TBenchQuery : public TListDataSet {
  TV_CLASS(TBenchQuery)
public:
  using TListDataSet::TListDataSet;
};

}  // namespace

// The class info is built on the first call. THost registers it, so that a loaded definition can
// create its Query1 from the class name.
const TClassInfo& TBenchQuery::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBenchQuery>("TBenchQuery", &TListDataSet::StaticClass()).Creatable().Build();
  return info;
}

namespace definitionbench {

// The classes are registered before anything is created or loaded. The report and the editor are
// created with the form as their owner, so both raw pointers are good only as long as the form
// lives.
THost::THost() {
  RegisterReportClasses();
  RegisterClass(TBenchQuery::StaticClass());
  form->SetName("BenchForm");
  report = component::Create<TBandRep>(form.get());
  report->SetName("DesignReport");
  report->SetParent(form.get());
  editor = component::Create<TRuntimeComponentEditor>(form.get());
  editor->SetParentControl(report);
}

namespace {

std::string MakeDefinition(int texts) {
  THost h;
  auto* query = component::Create<TBenchQuery>(h.editor->DatamoduleAt(0));
  query->SetName("Query1");
  for (int b = 0; b < texts / kTextsPerBand; ++b) {
    auto* band = component::Create<TBRBand>(h.form.get());
    band->SetName("Band" + std::to_string(b + 1));
    band->SetParent(h.report);
    band->SetBandHeight(250);
    band->SetBandWidth(1900);
    for (int t = 0; t < kTextsPerBand; ++t) {
      auto* text = component::Create<TBRDBText>(h.form.get());
      // Names run on across the bands: the first text of the second band is Text51.
      text->SetName("Text" + std::to_string(b * kTextsPerBand + t + 1));
      text->SetParent(band);
      // Ten columns by five rows. The last text (t = 49) lies at 1630, 190 and ends at 1800, 230,
      // inside the band's 1900 by 250.
      text->SetSize(10 + (t % 10) * 180, 10 + (t / 10) * 45, 170, 40);
      text->SetCaption("Feld " + std::to_string(t + 1));
      text->Font()->SetName("Arial");
      text->Font()->SetSize(9 + t % 3);
      text->SetDataSet(query);
      text->SetDataField("Field" + std::to_string(t % 7));
    }
  }
  return SaveDefinition(h);
}

}  // namespace

// References into a std::map stay valid when other sizes are added, so callers may keep the
// result. The map has no lock, so calls must come from one thread at a time.
const std::string& Definition(int texts) {
  static std::map<int, std::string> made;
  auto it = made.find(texts);
  if (it == made.end()) it = made.emplace(texts, MakeDefinition(texts)).first;
  return it->second;
}

QByteArray UiForm(int texts) {
  QByteArray ui = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n"
                  " <class>BenchForm</class>\n <widget class=\"QWidget\" name=\"BenchForm\">\n";
  for (int b = 0; b < texts / kTextsPerBand; ++b) {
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

// The form is loaded without a parent, so the returned pointer is its only owner.
std::unique_ptr<QWidget> LoadUi(const QByteArray& ui) {
  QBuffer buffer;
  buffer.setData(ui);
  buffer.open(QIODevice::ReadOnly);
  QUiLoader loader;
  return std::unique_ptr<QWidget>(loader.load(&buffer));
}

// Stops at the first mismatch, with the reason in error; the comma expressions set the text and
// then return false. Children of other types are passed over.
bool CheckReport(THost& h, int expectedTexts, std::string& error) {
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
      // Comparing pointers shows that the text is linked to this host's own Query1, not merely to
      // a data set of that name.
      if (text->DataSet() != query || text->DataField().empty() || text->Font()->Name() != "Arial")
        return error = "text " + text->Name() + " not linked", false;
    }
  }
  if (bands != expectedTexts / kTextsPerBand || texts != expectedTexts)
    return error = std::to_string(bands) + " bands, " + std::to_string(texts) + " texts", false;
  return true;
}

bool CheckUi(QWidget* form, int expectedTexts) {
  if (!form) return false;
  int frames = 0, labels = 0;
  bool linked = true;
  // QLabel derives from QFrame, so a search through all levels would count the labels as frames
  // too.
  for (QFrame* frame : form->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
    ++frames;
    for (QLabel* label : frame->findChildren<QLabel*>()) {
      ++labels;
      linked = linked && label->buddy() == frame && !label->text().isEmpty();
    }
  }
  return linked && frames == expectedTexts / kTextsPerBand && labels == expectedTexts;
}

double Objects(int texts) { return texts + texts / kTextsPerBand; }

// The timer runs when a round begins and must run again when it ends. For Load it is on only
// around LoadReportStream; for Free it stays paused until the host is reset. After a first error
// the later rounds skip the check.
void ReportRounds(benchmark::State& state, int texts, TTimed timed) {
  const std::string& definition = Definition(texts);
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    auto h = std::make_unique<THost>();
    TMemoryStream s(definition);
    if (timed == TTimed::Load) state.ResumeTiming();
    h->editor->LoadReportStream(s);
    if (timed == TTimed::Load) state.PauseTiming();
    if (error.empty() && !CheckReport(*h, texts, error)) state.SkipWithError(error.c_str());
    if (timed == TTimed::Free) state.ResumeTiming();
    h.reset();
    if (timed == TTimed::Load) state.ResumeTiming();
  }
  state.counters["objects"] = Objects(texts);
}

// The XML is made once, outside the rounds. A failed check is remembered in right and reported
// after the loop.
void QUiLoaderRounds(benchmark::State& state, int texts, TTimed timed) {
  const QByteArray ui = UiForm(texts);
  bool right = true;
  for (auto _ : state) {
    if (timed == TTimed::Free) state.PauseTiming();
    std::unique_ptr<QWidget> form = LoadUi(ui);
    if (timed == TTimed::Load) state.PauseTiming();
    right = right && CheckUi(form.get(), texts);
    if (timed == TTimed::Free) state.ResumeTiming();
    form.reset();
    if (timed == TTimed::Load) state.ResumeTiming();
  }
  if (!right) state.SkipWithError("the .ui form did not load as built");
  state.counters["objects"] = Objects(texts);
}

// The three parts go into one stream in this order, and LoadReportStream is later given them as
// one string.
std::string SaveDefinition(THost& h) {
  TMemoryStream s;
  h.editor->SaveHeaderStream(s);
  h.editor->SaveDatamoduleStream(s);
  h.editor->SaveFormStream(s);
  return s.DataString();
}

}  // namespace definitionbench
