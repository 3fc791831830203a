// The designer's functions on a running design report and its elements:
// a table of all of them over a report whose print preparation is in force,
// the variables and the input box's kind rules, and a print to the virtual
// printer in which the functions change fonts and memo lines, locked
// elements refuse, and PAGECOUNT knows the total in advance.
#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/printing/pdf_tools.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/stream/property_addons.h"
#include "designer/functions/report_functions.h"
#include "designer/elements/running_reports.h"
#include "designer/stream/runtime_loader.h"
#include "designer/elements/script_interpreter.h"
#include "tests/designer/support/designer_environment.h"
#include "tests/designer/functions/function_rows.h"
#include "platform/component/control.h"
#include "platform/gui/dialogs.h"
#include "platform/text.h"
#include "report/br_graphic_controls.h"

namespace {

using designertest::Evaluate;
// Rows run in order, each with a fresh evaluator. What one row changes in an element or a script
// variable is therefore seen by the rows after it, and reordering a table can break it.
void Check(const std::vector<designertest::FunctionRow>& rows) { designertest::CheckRows(rows); }

// A designed report on a form: a loader bound to it, a title band, a detail
// band with a label, a memo, a locked label and a shape, a group, and a row
// gap band.
class DesignedReport : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterDesignerFunctions(); }

  // Everything is created with form_ as owner, so freeing the form is the only cleanup the
  // elements need. The vertical positions in the detail band leave 280 to 300 free, which a later
  // test uses for one more field.
  DesignedReport() {
    form_ = new TForm(nullptr);
    form_->SetName("LabelForm");
    report_ = new TDesignBandReport(form_);
    report_->SetName("BandReport");
    report_->SetParent(form_);
    report_->ShowProgressWindow = false;
    report_->Font()->SetName("Liberation Sans");
    loader_ = new TRuntimeComponentLoader(form_);
    loader_->SetName("Loader");
    title_ = Band("TitleBand1", TBRBandType::rbTitle, 250);
    detail_ = Band("DetailBand1", TBRBandType::rbDetail, 300);
    label_ = Element<TBRDesignLabel>(detail_, "Label1", 0);
    label_->SetCaption("Hallo");
    memo_ = Element<TBRDesignMemo>(detail_, "Memo1", 60, 100);
    memo_->Lines().SetText("alt");
    locked_ = Element<TBRDesignLabel>(detail_, "Locked", 170);
    locked_->SetCaption("gesperrt");
    // The lock is an add-on value kept by the loader, not a property of the label. It makes the
    // property setters refuse this element, while the code here can still set its caption
    // directly.
    loader_->Addons()->SetBoolValue(locked_, "BlockEdit", true);
    shape_ = Element<TBRDesignShape>(detail_, "Shape1", 230);
    group_ = new TBRDesignGroup(form_);
    group_->SetName("Group1");
    group_->SetParent(report_);
    gap_ = new TBRDesignChildBand(form_);
    gap_->SetName("RowSpace");
    gap_->SetParent(report_);
    gap_->SetParentBand(detail_);
  }
  // Several tests end with the label layout still applied, so it is taken back while the report
  // still exists, before the form goes. This needs form_ and report_ to be valid at the end of
  // every test.
  ~DesignedReport() override {
    if (report_->LabelLayoutApplied()) report_->RemoveLabelLayout();
    form_->Free();
  }

  TBRDesignBand* Band(const std::string& name, TBRBandType type, double height) {
    auto* band = new TBRDesignBand(form_);
    band->SetName(name);
    band->SetBandType(type);
    band->SetParent(report_);
    band->SetBandHeight(height);
    band->SetBandWidth(1900);
    return band;
  }
  // Creates an element owned by the form but placed in the given band. The name is what the
  // expressions use to find it.
  template <class T>
  T* Element(TWinControl* band, const std::string& name, double top, double height = 50) {
    auto* e = new T(form_);
    e->SetName(name);
    e->SetParent(band);
    e->SetSize(0, top, 900, height);
    return e;
  }

  // All these pointers depend on form_. A test that frees the form must replace form_ and report_
  // for the destructor and must not touch the others again.
  TForm* form_;
  TDesignBandReport* report_;
  TRuntimeComponentLoader* loader_;
  TBRDesignBand *title_, *detail_;
  TBRDesignLabel *label_, *locked_;
  TBRDesignMemo* memo_;
  TBRDesignShape* shape_;
  TBRDesignGroup* group_;
  TBRDesignChildBand* gap_;
};

TEST_F(DesignedReport, RunningReportFunctions) {
  // Without the print preparation the report still stands on its form.
  Check({{"PAGENUMBER", evkInteger, "0"}, {"PAGECOUNT", evkInteger, "0"}});
  // Applying the layout enters the report in RunningReports(), and RemoveLabelLayout takes it out
  // again, which is checked below.
  ASSERT_TRUE(report_->ApplyLabelLayout());
  ASSERT_EQ(RunningReports().size(), 1u);
  // Error rows expect an empty text, so only the kind of the value is tested and not the message.
  // PIXELS converts millimetres to whole pixels: 10 / 25.4 * 96 = 37.8, rounded to 38. PAGEPRINTS
  // accepts bands and labels but not the loader, and GROUPPRINTED accepts only the group of the
  // two names tried.
  Check({
      {"NEWPAGE", evkString, ""},  // nothing to break outside a run
      {"NEWPAGE(1)", evkError, ""},
      {"VERTPRINTPOS", evkInteger, "-1"},
      {"PAGENUMBER", evkInteger, "0"},
      {"PAGENUMBER(1)", evkError, ""},
      {"PAGECOUNT", evkInteger, "0"},
      {"PIXELS(10)", evkInteger, "38"},  // 10 mm at 96 dpi
      {"PIXELS(25.4)", evkInteger, "96"},
      {"PIXELS('x')", evkError, ""},
      {"RESETEXPR('Nichts')", evkString, ""},
      {"RESETEXPR(1)", evkError, ""},
      {"GROUPPRINTED('Group1')", evkBoolean, "False"},
      {"GROUPPRINTED('Label1')", evkError, ""},
      {"PAGEPRINTS('RowSpace')", evkInteger, "0"},
      {"PAGEPRINTS('Label1')", evkInteger, "0"},
      {"PAGEPRINTS('Loader')", evkError, ""},
      {"GETCAPTION('Label1')", evkString, "Hallo"},
      {"GETCAPTION('Nichts')", evkError, ""},
  });
  // At 200 percent the same length gives half the pixels: 37.8 / 2 = 18.9, rounded to 19.
  report_->WriteZoom(200);
  Check({{"PIXELS(10)", evkInteger, "19"}});
  report_->RemoveLabelLayout();
  EXPECT_TRUE(RunningReports().empty());
  // No report anywhere: an error.
  form_->Free();
  // The new report gets no parent, unlike the one in the fixture, so the functions do not find it
  // and return errors where the first check of this test got 0. Both pointers are set again
  // because the destructor uses them.
  form_ = new TForm(nullptr);
  report_ = new TDesignBandReport(form_);
  Check({{"PAGENUMBER", evkError, ""}, {"PAGECOUNT", evkError, ""}, {"NEWPAGE", evkError, ""}});
}

TEST_F(DesignedReport, CounterCountsItsOwnEvaluations) {
  // One evaluator is kept for the whole test, because the count lives in it; the Evaluate helper
  // makes a new one for each call and would give 1 every time.
  TBREvaluator evaluator;
  evaluator.Prepare("COUNTER");
  EXPECT_FALSE(evaluator.IsAggregate());
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) seen.push_back(ValueToText(evaluator.Value()));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
  evaluator.ResetAggregates();
  EXPECT_EQ(ValueToText(evaluator.Value()), "1");
  // After the reset the value was 1; this step silently takes the count to 2, so the next Value()
  // gives 3.
  evaluator.DoAggregate();  // an aggregate step is one more evaluation, nothing else
  EXPECT_EQ(ValueToText(evaluator.Value()), "3");
}

TEST_F(DesignedReport, ElementFunctions) {
  ASSERT_TRUE(report_->ApplyLabelLayout());
  // The order matters: SETCOLOR comes before the row reading 255, and the caption is read as
  // "Hallo" before it becomes "Neu". A missing property reads as False, 0 or an empty string,
  // while GETSTRPROP on a missing element is an error. The setters are strict about kinds: 100.0
  // is refused for an integer and 5 for a float. Setting the unknown property 'Nope' still returns
  // the value given. Floats appear as text with a decimal comma, so 5.5 reads "5,5".
  Check({
      {"ELEMENTEXISTS('Label1')", evkBoolean, "True"},
      {"ELEMENTEXISTS('Nothing')", evkBoolean, "False"},
      {"ELEMENTEXISTS('Loader')", evkBoolean, "False"},  // not an element
      {"PROPEXISTS('Label1','Caption')", evkBoolean, "True"},
      {"PROPEXISTS('Label1','Nope')", evkBoolean, "False"},
      {"PROPEXISTS('Nothing','Caption')", evkBoolean, "False"},
      {"SETCOLOR('Label1',RED)", evkBoolean, "True"},
      {"SETCOLOR('Shape1',BLUE)", evkBoolean, "True"},
      {"SETCOLOR('Nothing',BLUE)", evkError, ""},
      {"GETINTPROP('Label1','Color')", evkInteger, "255"},
      {"GETBOOLPROP('Label1','AutoSize')", evkBoolean, "True"},
      {"GETBOOLPROP('Label1','Nope')", evkBoolean, "False"},
      {"GETINTPROP('Label1','Nope')", evkInteger, "0"},
      {"GETFLOATPROP('Label1','Nope')", evkFloat, "0"},
      {"GETSTRPROP('Label1','Caption')", evkString, "Hallo"},
      {"GETSTRPROP('Label1','Nope')", evkString, ""},
      {"GETSTRPROP('Nothing','Caption')", evkError, ""},
      {"SETBOOLPROP('Label1','BlockMove',TRUE)", evkError, ""},
      {"SETBOOLPROP('Label1','blockedit',FALSE)", evkError, ""},
      {"SETBOOLPROP('Label1','AutoSize',FALSE)", evkBoolean, "False"},
      {"GETBOOLPROP('Label1','AutoSize')", evkBoolean, "False"},
      {"SETINTPROP('Label1','Width',100.0)", evkError, ""},
      {"SETINTPROP('Label1','Width',100)", evkInteger, "100"},
      {"GETINTPROP('Label1','Width')", evkInteger, "100"},
      {"SETFLOATPROP('Label1','Left',5)", evkError, ""},
      {"SETFLOATPROP('Label1','Nope',5.5)", evkFloat, "5,5"},
      {"SETSTRPROP('Label1','Caption','Neu')", evkString, "Neu"},
      {"GETCAPTION('Label1')", evkString, "Neu"},
      {"SETSTRPROP('Locked','Caption','Neu')", evkError, ""},
      {"SETINTPROP('Locked','Width',5)", evkError, ""},
      {"SETSTRPROP('Memo1','lines','a'+CHR(13)+CHR(10)+'b')", evkString, "a\r\nb"},
      {"SETFONTCOLOR('Label1',GREEN)", evkBoolean, "True"},
      {"SETFONTCOLOR('Shape1',RED)", evkBoolean, "True"},
      {"SETFONTCOLOR('DetailBand1',RED)", evkBoolean, "False"},
      {"SETFONTCOLOR('Nothing',RED)", evkError, ""},
      {"SETFONTSIZE('Label1',14)", evkBoolean, "True"},
      {"SETFONTSIZE('Nothing',14)", evkBoolean, "False"},
      {"SETFONT('Label1','Liberation Serif')", evkBoolean, "True"},
      {"SETFONT('Nothing','Liberation Serif')", evkBoolean, "False"},
      {"SETFONTSTYLE('Label1',TRUE,FALSE,TRUE,FALSE)", evkBoolean, "True"},
      {"SETFONTSTYLE('Label1',TRUE,FALSE,TRUE)", evkError, ""},
      {"SETFONTSTYLE('Nothing',TRUE,FALSE,TRUE,FALSE)", evkBoolean, "False"},
  });
  EXPECT_EQ(label_->Color(), 255);
  // Colours are stored as red + 256 * green + 65536 * blue, so BLUE is 255 * 65536 = 16711680.
  EXPECT_EQ(shape_->Brush().Color(), 16711680);
  // A shape has separate colours for its area and its outline: SETCOLOR went to the brush and
  // SETFONTCOLOR to the pen.
  EXPECT_EQ(shape_->Pen().Color(), 255);
  EXPECT_EQ(label_->Font()->Color(), 32768);
  EXPECT_EQ(label_->Font()->Size(), 14);
  EXPECT_EQ(label_->Font()->Name(), "Liberation Serif");
  // The call passed TRUE, FALSE, TRUE, FALSE, so the first flag is bold and the third underline.
  // The refused call with three flags left nothing behind.
  EXPECT_EQ(label_->Font()->Style(), (TFontStyles{TFontStyle::fsBold, TFontStyle::fsUnderline}));
  // The carriage return and line feed in the string split it into two lines, which replace the old
  // "alt". Strings() counts from 0.
  EXPECT_EQ(memo_->Lines().Count(), 2);
  EXPECT_EQ(memo_->Lines().Strings(1), "b");
  EXPECT_EQ(locked_->Caption(), "gesperrt");
  // DataField is refused only when "BlockChange" is set.
  auto* field = Element<TBRDesignDBText>(detail_, "Field1", 290, 10);
  Check({{"SETSTRPROP('Field1','DataField','Name')", evkString, "Name"}});
  // From here on DataField is refused, also when written in capitals, while Mask on the same field
  // can still be set.
  loader_->Addons()->SetBoolValue(field, "BlockChange", true);
  Check({{"SETSTRPROP('Field1','DATAFIELD','Ort')", evkError, ""},
         {"SETSTRPROP('Field1','Mask','0')", evkString, "0"}});
  EXPECT_EQ(field->DataField(), "Name");
}

TEST_F(DesignedReport, ColoursAndRgb) {
  // RGBCOLOR(1,2,3) is 1 + 2 * 256 + 3 * 65536 = 197121. Each part must be an integer from 0 to
  // 255: 256, -1 and the float 1.0 are errors. A colour name ignores an argument, as RED(1) shows.
  Check({
      {"BLACK", evkInteger, "0"},          {"MAROON", evkInteger, "128"},
      {"GREEN", evkInteger, "32768"},      {"OLIVE", evkInteger, "32896"},
      {"NAVY", evkInteger, "8388608"},     {"PURPLE", evkInteger, "8388736"},
      {"TEAL", evkInteger, "8421376"},     {"GRAY", evkInteger, "8421504"},
      {"SILVER", evkInteger, "12632256"},  {"RED", evkInteger, "255"},
      {"LIME", evkInteger, "65280"},       {"BLUE", evkInteger, "16711680"},
      {"FUCHSIA", evkInteger, "16711935"}, {"AQUA", evkInteger, "16776960"},
      {"WHITE", evkInteger, "16777215"},   {"YELLOW", evkInteger, "65535"},
      {"RED(1)", evkInteger, "255"},       {"RGBCOLOR(255,0,0) = RED", evkBoolean, "True"},
      {"RGBCOLOR(1,2,3)", evkInteger, "197121"},
      {"RGBCOLOR(256,0,0)", evkError, ""}, {"RGBCOLOR(-1,0,0)", evkError, ""},
      {"RGBCOLOR(1,2)", evkError, ""},     {"RGBCOLOR(1.0,2,3)", evkError, ""},
  });
}

TEST_F(DesignedReport, Variables) {
  // Script variables do not belong to the fixture and can survive from another test, but the first
  // row needs this one to be absent.
  DeleteScriptVariable("ZAHL");
  // Names ignore case, and setting a variable again may change its kind, here from integer to
  // string. \xF6 is a single byte; the escape ends there only because the letter l is no hex
  // digit.
  Check({
      {"VAREXISTS('Zahl')", evkBoolean, "False"},
      {"GETVAR('Zahl')", evkError, ""},
      {"SETVAR('Zahl', 12)", evkInteger, "12"},
      {"GETVAR('zahl')", evkInteger, "12"},
      {"VAREXISTS('ZAHL')", evkBoolean, "True"},
      {"SETVAR('Zahl', 'zw\xF6lf')", evkString, "zw\xF6lf"},
      {"GETVAR('Zahl')", evkString, "zw\xF6lf"},
      {"SETVAR(1, 2)", evkError, ""},
      {"DELETEVAR('Zahl')", evkBoolean, "True"},
      {"DELETEVAR('Zahl')", evkBoolean, "False"},
      {"VAREXISTS('Zahl')", evkBoolean, "False"},
  });
}

TEST_F(DesignedReport, CalculatedVariablesAskTheActiveHandler) {
  Check({{"VAR(5)", evkError, ""}});  // no handler
  // Creating a handler is enough to make it active, and a later one takes over from an earlier
  // one, as the check on second below shows.
  auto first = component::MakeOwned<TBRExprHandler>();
  Check({{"VAR(5)", evkString, ""}});  // a handler without OnCalcVar
  auto second = component::MakeOwned<TBRExprHandler>();
  std::vector<std::pair<int, std::string>> calls;
  // An integer argument arrives as the index with an empty text; a string arrives as the text with
  // the index 9999. The float in VAR(1.5) is refused before the handler is called, so only two
  // calls are recorded.
  second->OnCalcVar = [&](int index, const std::string& text, std::string& value) {
    calls.emplace_back(index, text);
    value = "Wert " + std::to_string(index) + text;
  };
  EXPECT_EQ(ActiveExprHandler(), second.get());
  Check({{"VAR(5)", evkString, "Wert 5"}, {"VAR('X')", evkString, "Wert 9999X"}, {"VAR(1.5)", evkError, ""}});
  EXPECT_EQ(calls, (std::vector<std::pair<int, std::string>>{{5, ""}, {9999, "X"}}));
  // Destroying any handler leaves none active.
  first.reset();
  // It was the older handler that was destroyed; second still exists, but it is no longer active
  // and VAR fails again.
  EXPECT_EQ(ActiveExprHandler(), nullptr);
  Check({{"VAR(5)", evkError, ""}});
}

TEST_F(DesignedReport, InputBoxStoresTheEntryByTheVariablesKind) {
  std::string offered, entry;
  bool ok = true;
  // On entry value holds the text offered to the user, and on return the text typed. The result
  // stands for OK or Cancel.
  gui::ScopedInputQueryHook hook([&](const gui::InputQueryRequest& r, std::string& value) {
    offered = value;
    EXPECT_EQ(r.caption, "Titel");
    EXPECT_EQ(r.prompt, "Wert:");
    value = entry;
    return ok;
  });
  // before is the variable's value ahead of the box, offered the text the box must start with;
  // kind and after describe the variable once the entry is stored.
  struct Case {
    TBREvValue before;
    std::string entry;
    std::string offered;
    TBREvValueKind kind;
    std::string after;
  };
  // The entry keeps the variable's kind if it can be read as that kind; otherwise the variable
  // becomes a string. With a float before, "2.25" is stored as a number and shown as "2,25", while
  // "x" turns it into a string. A boolean takes "true" and "0" but not "ja". An error value offers
  // an empty text.
  const std::vector<Case> cases = {
      {TBREvValue::Integer(7), "12", "7", evkInteger, "12"},
      {TBREvValue::Integer(7), "abc", "7", evkString, "abc"},
      {TBREvValue::Float(1.5), "1,5", "1,5", evkFloat, "1,5"},  // unchanged entry stays a number
      {TBREvValue::Float(1.5), "2.25", "1,5", evkFloat, "2,25"},
      {TBREvValue::Float(1.5), "x", "1,5", evkString, "x"},
      {TBREvValue::Boolean(false), "true", "False", evkBoolean, "True"},
      {TBREvValue::Boolean(true), "0", "True", evkBoolean, "False"},
      {TBREvValue::Boolean(true), "ja", "True", evkString, "ja"},
      {TBREvValue::String("alt"), "neu", "alt", evkString, "neu"},
      {TBREvValue::Error("x"), "neu", "", evkString, "neu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // Set again for each case, since the case before may have changed both value and kind.
    SetScriptVariable("EINGABE", c.before);
    entry = c.entry;
    EXPECT_EQ(ValueToText(Evaluate("INPUTBOX('Titel','Wert:','Eingabe')")), "True");
    EXPECT_EQ(offered, c.offered);
    TBREvValue now;
    ASSERT_TRUE(FindScriptVariable("Eingabe", &now));
    EXPECT_EQ(now.Kind, c.kind);
    EXPECT_EQ(ValueToText(now), c.after);
  }
  // A missing variable is created as a string.
  DeleteScriptVariable("NEU");
  // Looks like a number on purpose: without an earlier value there is no kind to follow, so it
  // stays a string.
  entry = "42";
  EXPECT_EQ(ValueToText(Evaluate("INPUTBOX('Titel','Wert:','Neu')")), "True");
  TBREvValue created;
  ASSERT_TRUE(FindScriptVariable("NEU", &created));
  EXPECT_EQ(created.Kind, evkString);
  // Cancel changes nothing.
  ok = false;
  // Differs from the stored "42", so a cancelled entry that was stored all the same would be
  // noticed.
  entry = "99";
  EXPECT_EQ(ValueToText(Evaluate("INPUTBOX('Titel','Wert:','Neu')")), "False");
  ASSERT_TRUE(FindScriptVariable("NEU", &created));
  EXPECT_EQ(ValueToText(created), "42");
  EXPECT_EQ(Evaluate("INPUTBOX('Titel','Wert:')").Kind, evkError);
}

TEST_F(DesignedReport, ThePrintShowsWhatTheFunctionsChanged) {
  // The title also names the PDF that is opened below.
  report_->ReportTitle = "element functions";
  // The title band's expressions run before the detail band prints.
  const char* calls[] = {"SETFONT('Label1','Liberation Serif')",
                         "SETFONTSTYLE('Label1',TRUE,TRUE,FALSE,FALSE)",
                         "STRLEN(SETSTRPROP('Memo1','Lines','Erste Zeile'+CHR(13)+CHR(10)+'Zweite Zeile'))",
                         "SETSTRPROP('Locked','Caption','freigegeben')",
                         "'Seiten: '+STR(PAGECOUNT)"};
  // Each call's own result is printed in the title band too. STRLEN turns the returned memo text
  // into a number, so "Erste Zeile" in the PDF can only come from the memo itself.
  double top = 0;
  for (const char* call : calls) {
    // top / 50 numbers the names from Call0 to Call4. The last element ends at 200 + 45 = 245,
    // inside the title band's height of 250.
    auto* e = Element<TBRDesignExpr>(title_, "Call" + std::to_string(static_cast<int>(top / 50)), top, 45);
    e->SetExpression(call);
    top += 50;
  }
  // A second page: enough labels after the detail band.
  auto* labels = new TBRDesignLoopband(form_);
  labels->SetName("LabelBand");
  labels->SetParent(report_);
  labels->SetMaster(report_);
  labels->SetBandHeight(200);
  // Twenty labels of height 200 need 4000, more than the first page holds below the title and
  // detail bands.
  report_->LabelSettings().LabelCount = 20;
  // The title prints PAGECOUNT on the first page, before the second exists, so the total has to
  // come from a preparation ahead of the print.
  report_->PrepareAutomatically = true;
  report_->RunPrint(false);
  // The prepared total is gone after the print, so PAGECOUNT outside the run is 0 again.
  EXPECT_EQ(report_->PreparedPageCount(), 0);
  EXPECT_EQ(ValueToText(Evaluate("PAGECOUNT")), "0");
  const std::string pdf = designertest::PdfDir() + "/element functions.pdf";
  EXPECT_EQ(pdftools::PdfInfo(pdf).pages, 2);
  const QString text = pdftools::PdfText(pdf);
  EXPECT_TRUE(text.contains("Seiten: 2")) << text.toStdString();
  EXPECT_TRUE(text.contains("Erste Zeile")) << text.toStdString();
  EXPECT_TRUE(text.contains("Zweite Zeile")) << text.toStdString();
  // Searches the whole document, so no other printed text in this test may contain these three
  // letters.
  EXPECT_FALSE(text.contains("alt"));
  // The setter was refused during the print as well, so the locked label keeps its caption.
  EXPECT_TRUE(text.contains("gesperrt"));
  EXPECT_FALSE(text.contains("freigegeben"));
  const QString fonts = pdftools::Run("pdffonts", {QString::fromStdString(pdf)});
  // Only Label1 was given this font and style, so the entry proves that both calls took effect
  // before the label was printed. The elements left alone still use the report's Liberation Sans.
  EXPECT_TRUE(fonts.contains("LiberationSerif-BoldItalic")) << fonts.toStdString();
  EXPECT_TRUE(fonts.contains("LiberationSans")) << fonts.toStdString();
}

}  // namespace
