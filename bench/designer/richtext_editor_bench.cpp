// The rich-text element's editor on a 200 KB document of 1,000 paragraphs:
// the element's text is opened in the dialog, the caret is put into every
// paragraph in turn (each move sets the ruler markers and the tool buttons
// from the paragraph and its characters), then OK writes the text back into
// the element. The peer is a QTextEdit given the same document with setHtml,
// walking the same paragraphs reading their block and character formats,
// then toHtml. Paragraphs per second are the items per second. Both check
// the result: the text read back is the document's, and a bold paragraph
// stays bold.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include <memory>
#include <string>

#include "bench/support/qt_bench.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/ui/richtext_property_form.h"
#include "platform/component/control.h"
#include "platform/gui/rich_edit.h"
#include "bench/support/short_mode.h"
#include "database/transaction/system_hooks.h"
#include "designer/functions/function_hooks.h"
#include "report/ui/br_standard_preview.h"

namespace {

constexpr int kParagraphs = 1000;

QApplication& App() { return benchsupport::QtApp("bench_designer_richtext"); }

// Every third paragraph bold, every fifth centred; about 200 bytes each.
const std::string& Document() {
  static const std::string rtf = [] {
    std::string out = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}}\\f0\\fs20 ";
    for (int i = 0; i < kParagraphs; ++i) {
      out += i % 5 == 0 ? "\\qc " : "\\ql ";
      if (i % 3 == 0) out += "\\b ";
      out += "Absatz " + std::to_string(i) + ": Der Bericht zeigt die Anrufe des Monats mit Dauer, Kosten und ";
      out += "{\\i Gebuehren} je Nebenstelle; die Summen stehen am Ende jeder Gruppe und auf der letzten Seite.";
      if (i % 3 == 0) out += "\\b0 ";
      out += "\\par ";
    }
    return out + "}";
  }();
  return rtf;
}

std::string PlainOf(const std::string& rtf) {
  TCustomRichEdit e;
  e.LoadFromString(rtf);
  return e.Text();
}

void BM_RichtextEditorWalk(benchmark::State& state) {
  App();
  RegisterDesignClasses();
  auto owner = component::MakeOwned<TForm>();
  auto* element = new TBRDesignRichtext(owner.get());
  const std::string expected = PlainOf(Document());
  // The element holds the document before the dialog opens, as the peer
  // holds its HTML; OK writes it back, so every pass opens the text the
  // last one stored.
  element->SetLines(Document());
  for (auto _ : state) {
    TRichtextPropertyForm form(nullptr, nullptr, element);
    form.LoadFrom();
    form.show();
    TCustomRichEdit* e = form.Editor();
    QTextBlock block = e->document()->begin();
    int bold = 0;
    for (; block.isValid(); block = block.next()) {
      QTextCursor c(block);
      c.movePosition(QTextCursor::NextCharacter);
      e->setTextCursor(c);  // selection change: ruler and buttons
      bold += form.Tool("BoldButton")->isChecked() ? 1 : 0;
    }
    form.StoreTo();
    benchmark::DoNotOptimize(bold);
    if (bold != (kParagraphs + 2) / 3) state.SkipWithError("the bold button does not follow the caret");
  }
  state.SetItemsProcessed(state.iterations() * kParagraphs);
  TCustomRichEdit back;
  back.LoadFromString(element->Lines());
  if (back.Text() != expected) state.SkipWithError("the element's text did not come back");
  back.Select(3, 0);
  if (!(back.SelAttributes().Style() & richtext::fsBold)) state.SkipWithError("the first paragraph lost its bold face");
}

void BM_QTextEditWalk(benchmark::State& state) {
  App();
  QTextDocument source;
  {
    TCustomRichEdit e;
    e.LoadFromString(Document());
    source.setHtml(e.toHtml());
  }
  const QString html = source.toHtml();
  const std::string expected = PlainOf(Document());
  QString out;
  for (auto _ : state) {
    QTextEdit edit;
    edit.resize(620, 300);
    edit.setHtml(html);
    edit.show();
    int bold = 0;
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
      QTextCursor c(block);
      c.movePosition(QTextCursor::NextCharacter);
      edit.setTextCursor(c);
      const QTextBlockFormat bf = edit.textCursor().blockFormat();
      const QTextCharFormat cf = edit.textCursor().charFormat();
      bold += cf.fontWeight() >= QFont::Bold ? 1 : 0;
      benchmark::DoNotOptimize(bf.leftMargin() + bf.textIndent() + cf.fontPointSize());
    }
    out = edit.toHtml();
    if (bold != (kParagraphs + 2) / 3) state.SkipWithError("the peer lost the bold paragraphs");
  }
  state.SetItemsProcessed(state.iterations() * kParagraphs);
  QTextDocument back;
  back.setHtml(out);
  QString plain = back.toPlainText();
  plain.replace('\n', "\r\n");
  if (plain.toStdString() != expected) state.SkipWithError("the peer's text did not come back");
}

BENCHMARK(BM_RichtextEditorWalk)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(1.0));
BENCHMARK(BM_QTextEditWalk)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(1.0));

}  // namespace

int main(int argc, char** argv) {
  database::RegisterTransactionLayer();
  RegisterDesignerFunctionsLayer();
  RegisterReportWindows();
  return benchsupport::RunQtBenchmarks(argc, argv);
}
