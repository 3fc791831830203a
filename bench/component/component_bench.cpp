// A 5,000-component text stream: text -> binary, binary -> text, and loading
// the binary into live components. Peers measured in the same run: Qt's JSON
// document reading and writing the same tree as JSON text (a general object
// tree format of the same stack), and a plain pass that splits the text into
// lines (the least any text reader has to do).
#include <benchmark/benchmark.h>

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

#include "platform/component/class_builder.h"
#include "platform/component/control.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "platform/component/strings.h"
#include "bench/support/short_mode.h"

using namespace component;

namespace {

// The labels the test text consists of. Its properties cover different kinds of value (string,
// integer with named constants, font object, float, reference to another component, string list),
// so a conversion or load of the form runs through each of them for every label.
class TBenchLabel : public TControl {
  // The macro must declare StaticClass(), since the class body does not and the definition stands
  // further down. A new bench class needs both the macro and such a definition.
  TV_CLASS(TBenchLabel)
public:
  // The list is made here because Lines() and SetLines() use lines_ without a null check.
  explicit TBenchLabel(TComponent* owner) : TControl(owner), lines_(std::make_unique<TStringList>()) {}
  std::string Caption;
  double Ratio = 0;
  TComponent* Link = nullptr;
  TStrings* Lines() const { return lines_.get(); }
  // Passes the content on to the label's own list instead of taking the pointer, so lines_ stays
  // the same object and the caller keeps ownership of s.
  void SetLines(TStrings* s) { lines_->Assign(s); }
  TComponent* GetLink() const { return Link; }
  // Stores a plain pointer: the label does not own its link target and never deletes it.
  void SetLink(TComponent* c) { Link = c; }

private:
  std::unique_ptr<TStringList> lines_;
};

class TBenchForm : public TWinControl {
  TV_CLASS(TBenchForm)
public:
  explicit TBenchForm(TComponent* owner) : TWinControl(owner) {}
};

const TClassInfo& TBenchLabel::StaticClass() {
  // Built on the first call and then shared. The parent's StaticClass() is called while this one
  // is initialised, so the parent's description exists first. The property names must match those
  // in Text5000().
  static const TClassInfo info =
      component::ClassBuilder<TBenchLabel>("TBenchLabel", &TControl::StaticClass())
          .Creatable()
          .Str("Caption", &TBenchLabel::Caption, &TBenchLabel::Caption)
          .Int("Color", &TControl::Color, &TControl::SetColor, clWindow, &ColorIdents())
          .Object<TFont>("Font", &TControl::Font, &TControl::SetFont)
          .Stored(&TControl::IsFontStored)
          .Float("Ratio", &TBenchLabel::Ratio, &TBenchLabel::Ratio)
          .Object<TComponent>("Link", &TBenchLabel::GetLink, &TBenchLabel::SetLink)
          .Object<TStrings>("Lines", &TBenchLabel::Lines, &TBenchLabel::SetLines)
          .Build();
  return info;
}

const TClassInfo& TBenchForm::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBenchForm>("TBenchForm", &TWinControl::StaticClass()).Creatable().Build();
  return info;
}

const std::string& Text5000() {
  // Built once on the first call; later calls return a reference to the same string, so the
  // benchmarks share one input.
  static const std::string text = [] {
    std::string t = "object Form1: TBenchForm\r\n  Left = 0\r\n  Top = 0\r\n  Width = 800\r\n  Height = 600\r\n";
    for (int i = 0; i < 5000; ++i) {
      std::string n = std::to_string(i);
      t += "  object Label" + n + ": TBenchLabel\r\n";
      // Gives positions that vary from label to label: number 4999 gets Left = 4999 % 700 = 99 and
      // Top = 4999 / 7 = 714.
      t += "    Left = " + std::to_string(i % 700) + "\r\n    Top = " + std::to_string(i / 7) +
           "\r\n    Width = 120\r\n    Height = 17\r\n";
      // #39 is the apostrophe, so label 7 reads Feld 7 'Größe', with ö and ß as single Latin-1
      // bytes. The literal is split before the e because e is a hex digit and would otherwise be
      // taken into the \xDF escape.
      t += "    Caption = 'Feld " + n + " '#39'Gr\xF6\xDF" "e'#39\r\n";
      t += "    Color = clBtnFace\r\n";
      t += "    Font.Charset = DEFAULT_CHARSET\r\n    Font.Color = clNavy\r\n    Font.Height = -11\r\n"
           "    Font.Name = 'Arial'\r\n    Font.Style = [fsBold]\r\n";
      t += "    Ratio = 1.5\r\n";
      // Each link points back to the label just before it, which a reader going from top to bottom
      // has already met. Label 0 has none, which makes 4,999 links.
      if (i > 0) t += "    Link = Label" + std::to_string(i - 1) + "\r\n";
      t += "    Lines.Strings = (\r\n      'eins'\r\n      'zwei')\r\n";
      t += "  end\r\n";
    }
    t += "end\r\n";
    return t;
  }();
  return text;
}

// The benchmarks that read components call this before their first read; the two pure converters
// do without it. The library may call a benchmark function several times, so the same classes are
// registered repeatedly within one process.
void Register() { RegisterClasses({&TBenchLabel::StaticClass(), &TBenchForm::StaticClass()}); }

// Converting text to binary and back again gives the same binary, and the
// text holds every component.
bool Faithful(const std::string& binary, const std::string& text) {
  std::size_t objects = 0;
  // The two leading spaces leave out the root, whose "object" starts at the very beginning of the
  // text, so the expected count is 5,000 and not 5,001.
  for (std::size_t at = text.find("  object "); at != std::string::npos; at = text.find("  object ", at + 1)) ++objects;
  // Compares binaries, not texts: the text may be laid out differently from Text5000() as long as
  // it converts to the same bytes.
  return component::TextToBinary(text) == binary && objects == 5000 &&
         text.find("object Label4999: TBenchLabel") != std::string::npos;
}

void BM_TextToBinary(benchmark::State& state) {
  const std::string& text = Text5000();
  std::string binary;
  for (auto _ : state) {
    binary = component::TextToBinary(text);
    benchmark::DoNotOptimize(binary.data());
  }
  if (!Faithful(binary, component::BinaryToText(binary))) state.SkipWithError("the binary does not convert back");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_BinaryToText(benchmark::State& state) {
  const std::string binary = component::TextToBinary(Text5000());
  std::string text;
  for (auto _ : state) {
    text = component::BinaryToText(binary);
    benchmark::DoNotOptimize(text.data());
  }
  if (!Faithful(binary, text)) state.SkipWithError("the text does not convert back");
  // Counts bytes of text, not of the binary being read, so the rate can be set beside that of
  // BM_TextToBinary.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text5000().size()));
}

// Loading only: the empty root is made and the loaded one freed outside the timing.
void BM_LoadBinary(benchmark::State& state) {
  Register();
  const std::string binary = component::TextToBinary(Text5000());
  for (auto _ : state) {
    state.PauseTiming();
    auto form = component::MakeOwned<TBenchForm>();
    TMemoryStream in(binary);
    state.ResumeTiming();
    ReadComponentFromStream(in, form.get());
    state.PauseTiming();
    if (form->ComponentCount() != 5000) state.SkipWithError("not all components loaded");
    // Freed explicitly while the clock is stopped; left to the end of the scope, the form would be
    // destroyed after ResumeTiming() and be counted. The clock must run again before the next
    // pass, because PauseTiming() expects a running timer.
    form.reset();
    state.ResumeTiming();
  }
}

void BM_LoadBinaryAndFree(benchmark::State& state) {
  Register();
  const std::string binary = component::TextToBinary(Text5000());
  for (auto _ : state) {
    // Form and stream live for one pass, so making and destroying both is part of the time, unlike
    // in BM_LoadBinary.
    auto form = component::MakeOwned<TBenchForm>();
    TMemoryStream in(binary);
    ReadComponentFromStream(in, form.get());
    if (form->ComponentCount() != 5000) state.SkipWithError("not all components loaded");
  }
}

void BM_LoadText(benchmark::State& state) {
  Register();
  for (auto _ : state) {
    auto form = component::MakeOwned<TBenchForm>();
    // The conversion sits inside the loop on purpose: this is the whole way from text to live
    // components, the counterpart of BM_PeerQJsonRead.
    TMemoryStream in(component::TextToBinary(Text5000()));
    ReadComponentFromStream(in, form.get());
    if (form->ComponentCount() != 5000) {
      state.SkipWithError("not all components loaded");
      break;
    }
  }
}

void BM_WriteText(benchmark::State& state) {
  Register();
  auto form = component::MakeOwned<TBenchForm>();
  TMemoryStream in(component::TextToBinary(Text5000()));
  // The form is loaded once before the loop; the passes only write it, each into a fresh stream.
  ReadComponentFromStream(in, form.get());
  std::string binary, text;
  for (auto _ : state) {
    TMemoryStream out;
    WriteComponentToStream(out, form.get());
    binary = out.DataString();
    text = component::BinaryToText(binary);
    benchmark::DoNotOptimize(text.data());
  }
  // Checks the last pass only, outside the timing. Comparing binary and text with each other shows
  // that they agree; the reload below shows that the binary is also usable.
  if (!Faithful(binary, text)) {
    state.SkipWithError("the written form does not hold every component");
    return;
  }
  // What was written loads again into the same number of components.
  auto again = component::MakeOwned<TBenchForm>();
  TMemoryStream back(binary);
  ReadComponentFromStream(back, again.get());
  if (again->ComponentCount() != 5000) state.SkipWithError("the written form does not load again");
}

// The same tree as JSON: one object per component, sub-objects nested.
const QByteArray& Json5000() {
  static const QByteArray json = [] {
    QJsonArray children;
    for (int i = 0; i < 5000; ++i) {
      QJsonObject font{{"Charset", "DEFAULT_CHARSET"}, {"Color", "clNavy"}, {"Height", -11},
                       {"Name", "Arial"}, {"Style", QJsonArray{"fsBold"}}};
      QJsonObject label{{"class", "TBenchLabel"},
                        {"name", QString("Label%1").arg(i)},
                        {"Left", i % 700},
                        {"Top", i / 7},
                        {"Width", 120},
                        {"Height", 17},
                        {"Caption", QString::fromLatin1("Feld %1 'Gr\xF6\xDF" "e'").arg(i)},
                        {"Color", "clBtnFace"},
                        {"Font", font},
                        {"Ratio", 1.5},
                        {"Lines", QJsonArray{"eins", "zwei"}}};
      // The link is just a string with the label's name; reading the JSON does not turn it into a
      // reference.
      if (i > 0) label.insert("Link", QString("Label%1").arg(i - 1));
      children.append(label);
    }
    QJsonObject root{{"class", "TBenchForm"}, {"name", "Form1"}, {"Left", 0}, {"Top", 0},
                     {"Width", 800}, {"Height", 600}, {"children", children}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
  }();
  return json;
}

// Peer: JSON text -> document tree (compare with text -> binary -> components).
void BM_PeerQJsonRead(benchmark::State& state) {
  const QByteArray& json = Json5000();
  for (auto _ : state) {
    QJsonDocument doc = QJsonDocument::fromJson(json);
    // A failed parse gives a null document, whose "children" is an empty array, so this check
    // catches that too.
    if (doc.object().value("children").toArray().size() != 5000) state.SkipWithError("bad JSON");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}

// Peer: document tree -> JSON text (compare with components -> binary -> text).
void BM_PeerQJsonWrite(benchmark::State& state) {
  const QJsonDocument doc = QJsonDocument::fromJson(Json5000());
  QByteArray json;
  for (auto _ : state) {
    json = doc.toJson(QJsonDocument::Indented);
    benchmark::DoNotOptimize(json.data());
  }
  // An exact comparison works because QJsonObject keeps its keys sorted and both sides use the
  // indented format.
  if (json != Json5000()) state.SkipWithError("the JSON written differs from the JSON read");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Json5000().size()));
}

// Peer: split the text into lines.
void BM_PeerSplitLines(benchmark::State& state) {
  const std::string& text = Text5000();
  for (auto _ : state) {
    std::size_t lines = 0, start = 0;
    std::string line;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      // Takes in a last line without a line feed; this text ends with one, so the branch is not
      // needed for it.
      if (end == std::string::npos) end = text.size();
      // Reuses the buffer of line from one line to the next. The carriage return stays at its end,
      // as only the line feed is cut off.
      line.assign(text, start, end - start);
      benchmark::DoNotOptimize(line);
      ++lines;
      start = end + 1;
    }
    benchmark::DoNotOptimize(lines);
    // Lines and line feeds are equal in number only because the text ends with a line feed. With
    // 18 lines per label, one less for label 0, and 6 for the form, that is 90,005.
    if (lines != static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'))) {
      state.SkipWithError("wrong line count");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_TextToBinary)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK(BM_BinaryToText)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK(BM_LoadBinary)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK(BM_LoadBinaryAndFree)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK(BM_LoadText)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK(BM_PeerQJsonRead)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK(BM_PeerQJsonWrite)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK(BM_PeerSplitLines)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);

}  // namespace

// Supplies main(), which runs the benchmarks registered above during static initialisation.
BENCHMARK_MAIN();
