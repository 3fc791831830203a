// The designer's shared routines: unit conversion, the rotated-text box,
// conditions, expression texts and in-line expressions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/designer/support/designer_environment.h"

#include "designer/elements/design_elements.h"
#include "designer/elements/shared_routines.h"
#include "designer/functions/report_functions.h"
#include "platform/gui/help_file.h"
#include "report/band_rep.h"
#include "report/br_font_metrics.h"

namespace {

TEST(SharedRoutines, ConvertUnitValue) {
  auto report = component::MakeOwned<TBandRep>();
  report->Font()->SetSize(10);
  struct Case {
    TBRUnit from, to;
    bool horizontal;
    double value, expected;
  };
  const double cw = 80.0 / 10 / 2.54, ch = 145.3 / 10 / 2.54;  // mm per character and per line at 10 pt
  const std::vector<Case> cases = {
      {TBRUnit::MM, TBRUnit::Inches, true, 10, 10 * 10 / 254.0},
      {TBRUnit::Inches, TBRUnit::MM, false, 1, 25.4},
      {TBRUnit::MM, TBRUnit::Pixels, true, 25.4, 96},
      {TBRUnit::Pixels, TBRUnit::MM, true, 96, 25.4},
      {TBRUnit::MM, TBRUnit::Native, true, 2, 20},
      {TBRUnit::Native, TBRUnit::MM, true, 20, 2},
      {TBRUnit::Characters, TBRUnit::MM, true, 2, 2 * cw},
      {TBRUnit::Characters, TBRUnit::MM, false, 3, 3 * ch},
      {TBRUnit::MM, TBRUnit::Characters, false, ch, 1},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ConvertUnitValue(report.get(), c.from, c.to, c.horizontal, c.value), c.expected, 1e-9)
        << static_cast<int>(c.from) << "->" << static_cast<int>(c.to);
  // A round trip is exact in every unit.
  for (TBRUnit u : {TBRUnit::MM, TBRUnit::Inches, TBRUnit::Pixels, TBRUnit::Characters})
    EXPECT_NEAR(ConvertUnitValue(report.get(), u, TBRUnit::MM, true,
                                 ConvertUnitValue(report.get(), TBRUnit::MM, u, true, 12.5)),
                12.5, 1e-9);
  // The character size follows the report font.
  report->Font()->SetSize(20);
  EXPECT_NEAR(ConvertUnitValue(report.get(), TBRUnit::Characters, TBRUnit::MM, true, 1), 80.0 / 20 / 2.54, 1e-9);
}

TEST(SharedRoutines, RotatedTextBounds) {
  auto owner = component::MakeOwned<TComponent>();
  auto* label = new TBRDesignLabel(owner.get());
  label->SetAutoSize(false);
  label->SetBounds(0, 0, 200, 100);
  const TFont& font = *label->Font();
  const TBRFontMetrics& m = BRFontMetrics(font, 96);
  const int w = BRTextWidth(m, "Text"), h = m.Height;
  // Degree 0, left: down by the element height less the text height.
  QRect r(0, 0, 200, 100);
  CalcRotatedTextBounds(label, font, 0, "Text", 0, 0, false, 100, r);
  EXPECT_EQ(r.topLeft(), QPoint(0, 100 - h));
  // Degree 900, left: the text starts at the bottom (its width up), box width = text height.
  label->WriteDegree(900);
  r = QRect(0, 0, 200, 100);
  CalcRotatedTextBounds(label, font, 0, "Text", 0, 0, false, 100, r);
  EXPECT_EQ(r.top(), w + (100 - (w + 0)));  // dy = w, then F - H with H = w
  EXPECT_EQ(r.left(), 0);
  // Right alignment at 900 moves right by E - W, W being the text height.
  r = QRect(0, 0, 200, 100);
  CalcRotatedTextBounds(label, font, 1, "Text", 0, 0, false, 100, r);
  EXPECT_EQ(r.left(), 0);  // 900: neither a < 900 nor a >= 2700
  // Centre at 900: no horizontal move; vertical (F - H) div 2.
  r = QRect(0, 0, 200, 100);
  CalcRotatedTextBounds(label, font, 2, "Text", 0, 0, false, 100, r);
  EXPECT_EQ(r.left(), 0);
  EXPECT_EQ(r.top(), w + (100 - w) / 2);
  // Autosize takes the rotated box's size.
  label->WriteDegree(0);
  label->SetAutoSize(true);
  label->WriteDegree(900);
  EXPECT_FALSE(label->AutoSize());  // a non-zero Degree switches it off
  // Degree 1800: the text starts at the right, above the baseline.
  label->WriteDegree(1800);
  r = QRect(0, 0, 200, 100);
  CalcRotatedTextBounds(label, font, 0, "Text", 0, 0, false, 100, r);
  EXPECT_EQ(r.left(), w + (200 - w));
  EXPECT_EQ(r.top(), h + (100 - h));
  // An empty text has no box.
  r = QRect(0, 0, 200, 100);
  CalcRotatedTextBounds(label, font, 0, "", 0, 0, false, 100, r);
  EXPECT_EQ(r.topLeft(), QPoint(200, 100));
}

TEST(SharedRoutines, DegreeIsBroughtIntoOneTurn) {
  auto owner = component::MakeOwned<TComponent>();
  auto* label = new TBRDesignLabel(owner.get());
  label->WriteDegree(3600);
  EXPECT_EQ(label->Degree(), 3600);
  label->WriteDegree(3700);
  EXPECT_EQ(label->Degree(), 100);
  label->WriteDegree(7300);
  EXPECT_EQ(label->Degree(), 100);
  auto* expr = new TBRDesignExpr(owner.get());
  expr->SetAutoSize(true);
  expr->WriteDegree(0);
  EXPECT_TRUE(expr->AutoSize());
  expr->WriteDegree(450);
  EXPECT_FALSE(expr->AutoSize());
}

TEST(SharedRoutines, ExpressionsAndInlineTexts) {
  RegisterDesignerFunctions();
  EXPECT_EQ(EvaluateExpressionText("'abc'", nullptr), "abc");
  EXPECT_EQ(EvaluateExpressionText("1+2", nullptr), "3");
  EXPECT_EQ(EvaluateExpressionText("1.5", nullptr), "");
  EXPECT_EQ(EvaluateExpressionText("1=1", nullptr), "");
  EXPECT_TRUE(EvaluateCondition("", nullptr));
  EXPECT_TRUE(EvaluateCondition("1", nullptr));
  EXPECT_TRUE(EvaluateCondition("NOFUNCTION(1)", nullptr));
  EXPECT_FALSE(EvaluateCondition("1=2", nullptr));
  EXPECT_TRUE(IsNonStringExpression("1", nullptr));
  EXPECT_FALSE(IsNonStringExpression("'a'", nullptr));
  TBREvValue v;
  EvaluateReportExpression("", nullptr, v);
  EXPECT_EQ(v.Kind, evkError);

  TStringList lines;
  lines.SetText("Total %%1+2%%\r\n  %DEL  \r\na%DELb\r\nopen %%'x'\r\na%%CHR(37)+CHR(37)+'x'%%b\r\nnone");
  ExpandInlineExpressions(nullptr, lines);
  // A value holding "%%" is text: it is not taken for a new expression.
  EXPECT_EQ(lines.Text(), "Total 3\r\nab\r\nopen x\r\na%%xb\r\nnone\r\n");
  EXPECT_EQ(ExpandInlineText(nullptr, "%%'a'%%%%'b'%%"), "ab");
}

TEST(SharedRoutines, DesignerHelpFile) {
  std::vector<std::pair<std::string, int>> asked;
  auto old = gui::SetHelpRequestHook([&](const std::string& file, int context) {
    asked.emplace_back(file, context);
    return true;
  });
  gui::SetApplicationHelpFile("host.hlp");
  SetDesignerHelpFile("own.hlp");
  EXPECT_TRUE(gui::HelpContext(90001));
  RestoreHelpFile();
  EXPECT_EQ(gui::ApplicationHelpFile(), "host.hlp");
  // Without a name: the program folder's BRDUSER.HLP, when it is there.
  const std::string folder = designertest::TempDir() + "/program/";
  std::system(("mkdir -p '" + folder + "'").c_str());
  setenv("TELVANTO_PROGRAM_DIR", folder.c_str(), 1);
  SetDesignerHelpFile("");
  EXPECT_EQ(gui::ApplicationHelpFile(), "host.hlp");
  std::ofstream(folder + "BRDUSER.HLP") << "help";
  SetDesignerHelpFile("");
  EXPECT_EQ(gui::ApplicationHelpFile(), folder + "BRDUSER.HLP");
  RestoreHelpFile();
  unsetenv("TELVANTO_PROGRAM_DIR");
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{{"own.hlp", 90001}}));
  gui::SetApplicationHelpFile("");
  EXPECT_FALSE(gui::HelpContext(1));
  gui::SetHelpRequestHook(old);
}

}  // namespace
