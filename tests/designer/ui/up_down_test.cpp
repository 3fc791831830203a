// The up-down buttons of the property dialogs' number edits.
#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>
#include <string>
#include <vector>

#include "controls/mask_edit.h"
#include "designer/ui/up_down.h"

namespace {

// One click on an up-down tied to an edit: start is the text typed before the click, shown the
// text expected after it. Position() must then equal shown as well.
struct StepCase {
  const char* start;
  int min, max, increment;
  bool wrap;
  TUDBtnType button;
  const char* shown;
};

TEST(UpDown, StepsTheEditsNumberWithinItsRange) {
  const std::vector<StepCase> cases{
      {"5", 1, 32000, 1, false, TUDBtnType::btNext, "6"},
      {"5", 1, 32000, 1, false, TUDBtnType::btPrev, "4"},
      {"1", 1, 32000, 1, false, TUDBtnType::btPrev, "1"},       // stops at Min
      {"32000", 1, 32000, 1, false, TUDBtnType::btNext, "32000"},
      {"10", 0, 10, 1, true, TUDBtnType::btNext, "0"},          // wraps to Min
      {"0", 0, 10, 1, true, TUDBtnType::btPrev, "10"},          // wraps to Max
      {"90", 0, 100, 5, false, TUDBtnType::btNext, "95"},
      {"99999", 0, 100, 1, false, TUDBtnType::btPrev, "99"},    // read clamped, then stepped
      {"abc", 0, 100, 1, false, TUDBtnType::btNext, "8"},       // no number: last position (7)
      {"", 0, 100, 1, false, TUDBtnType::btPrev, "6"},
  };
  // Each case builds a fresh edit and up-down, so no position carries over from the case before.
  for (const StepCase& c : cases) {
    SCOPED_TRACE(std::string(c.start) + (c.button == TUDBtnType::btNext ? " up" : " down"));
    TdcCustomMaskEdit edit;
    TUpDown upDown;
    upDown.SetRange(c.min, c.max);
    upDown.SetIncrement(c.increment);
    upDown.SetWrap(c.wrap);
    // 7 lies inside all the ranges above, so it is stored unclamped and serves as the fallback:
    // "abc" then up gives 8, an empty text then down gives 6.
    upDown.SetPosition(7);
    upDown.SetAssociate(&edit);
    EXPECT_EQ(edit.Text(), "7");
    // This replaces the text without going through the up-down, so the click has to read the edit
    // again. With 99999 in 0 to 100, that reading becomes 100 and the down step gives 99.
    edit.SetText(c.start);
    QTest::mouseClick(c.button == TUDBtnType::btNext ? upDown.UpButton() : upDown.DownButton(), Qt::LeftButton);
    EXPECT_EQ(edit.Text(), c.shown);
    EXPECT_EQ(std::to_string(upDown.Position()), c.shown);
  }
}

TEST(UpDown, ClampsPositionsAndReportsEveryClick) {
  TUpDown upDown;
  upDown.SetRange(1, 32000);
  EXPECT_EQ(upDown.Position(), 1);  // pulled into the new range
  upDown.SetPosition(0);
  EXPECT_EQ(upDown.Position(), 1);
  upDown.SetPosition(40000);
  EXPECT_EQ(upDown.Position(), 32000);
  std::vector<TUDBtnType> clicks;
  // The handler holds clicks by reference, so the vector must outlive every Click call below.
  upDown.OnClick = [&](TUpDown*, TUDBtnType b) { clicks.push_back(b); };
  upDown.Click(TUDBtnType::btPrev);
  upDown.Click(TUDBtnType::btNext);
  EXPECT_EQ(clicks, (std::vector<TUDBtnType>{TUDBtnType::btPrev, TUDBtnType::btNext}));
  // The step down to 31999 and the step up cancel out.
  EXPECT_EQ(upDown.Position(), 32000);
  upDown.setEnabled(false);
  upDown.Click(TUDBtnType::btPrev);
  EXPECT_EQ(clicks.size(), 2u);  // a disabled up-down does nothing
}

}  // namespace
