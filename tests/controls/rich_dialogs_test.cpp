// Paragraph and tab dialogs by keys and buttons; ruler markers by mouse.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "controls/combo_box.h"
#include "controls/db_rich_edit.h"
#include "controls/rich_paragraph_dialog.h"
#include "controls/rich_ruler.h"
#include "rich_test_support.h"

namespace {

// Each test gets a control with a hanging paragraph in twips, 1440 to the inch: left edge at 1
// inch, first line half an inch before it, 120 twips of space above. The members already exist
// when SetUp runs, and edit_ is destroyed before env_.
class RichDialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    richtest::SetUpRichEnvironment();
    edit_.LoadFromString("{\\rtf1\\pard\\fi-720\\li1440\\sb120 first paragraph\\par\\pard second}");
    edit_.SetSelStart(0);
  }
  // Selecting everything first makes the typed keys replace the old entry.
  void Type(QLineEdit* e, const QString& s) {
    e->selectAll();
    QTest::keyClicks(e, s);
  }
  richtest::Env env_;
  TdcDBRichEdit edit_;
};

TEST_F(RichDialogsTest, ParagraphShowsLeftAndFirstLineAndKeepsThemUnchanged) {
  // First line at 0.5 inch, other lines at 1 inch.
  TdcRichParagraphDialog d(&edit_);
  if (const char* out = std::getenv("RICHTEXT_GRAB")) d.grab().save(out);
  EXPECT_EQ(d.windowTitle(), "Paragraph");
  EXPECT_EQ(d.LeftEdit()->text(), "1''");
  // The first line is shown relative to the left edge: -720 / 1440 = -0.5. The space above is 120
  // / 1440 = 0.083, shown as 0,08.
  EXPECT_EQ(d.FirstLineEdit()->text(), "-0,5''");
  EXPECT_EQ(d.AlignmentCombo()->Text(), "Left");
  EXPECT_EQ(d.BeforeParagraphEdit()->text(), "0,08''");
  d.accept();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  const auto pf = edit_.GetParagraphFormat();
  // The format stores it the other way round: startIndent is the first line's position and offset
  // the distance from there to the other lines, 720 + 720 = 1440.
  EXPECT_EQ(pf.startIndent, 720);
  EXPECT_EQ(pf.offset, 720);
  EXPECT_EQ(pf.alignment, richtext::Alignment::Left);
}

TEST_F(RichDialogsTest, ValuesBeyond22InchesAreRefusedWithTheFocusOnTheField) {
  TdcRichParagraphDialog d(&edit_);
  // The dialog must be shown, or the visibility checks could not tell a refused OK from an
  // accepted one.
  d.show();
  Type(d.RightEdit(), "23");
  QTest::mouseClick(d.OKBtn(), Qt::LeftButton);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.focusWidget(), d.RightEdit());
  Type(d.RightEdit(), "abc");
  QTest::mouseClick(d.OKBtn(), Qt::LeftButton);
  EXPECT_TRUE(d.isVisible());
  Type(d.RightEdit(), "0,25''");
  QTest::mouseClick(d.OKBtn(), Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  // 0.25 inch is 360 twips.
  EXPECT_EQ(edit_.GetParagraphFormat().rightIndent, 360);
}

TEST_F(RichDialogsTest, EmptyFieldsCountAsZeroAndEmptyMultipleAsOneLine) {
  TdcRichParagraphDialog d(&edit_);
  d.LeftEdit()->clear();
  d.FirstLineEdit()->clear();
  d.BeforeParagraphEdit()->clear();
  d.LineSpacingComboBox()->setCurrentIndex(5);
  d.WithinParagraphEdit()->clear();
  d.accept();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  const auto pf = edit_.GetParagraphFormat();
  EXPECT_EQ(pf.startIndent, 0);
  EXPECT_EQ(pf.offset, 0);
  EXPECT_EQ(pf.spaceBefore, 0);
  EXPECT_EQ(pf.lineSpacingRule, 5);
  // Multiple counts in twentieths of a line, so 20 is single spacing.
  EXPECT_EQ(pf.lineSpacing, 20);
}

TEST_F(RichDialogsTest, ExactlyInCentimetresShowsTheSixthOfAnInch) {
  edit_.SetMeasurementUnits(muCentimeters);
  TdcRichParagraphDialog d(&edit_);
  d.show();
  d.LineSpacingComboBox()->setFocus();
  d.LineSpacingComboBox()->setCurrentIndex(4);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the test
  // sends it. A sixth of an inch is 2.54 / 6 = 0.423 cm.
  Q_EMIT d.LineSpacingComboBox()->activated(4);
  EXPECT_EQ(d.WithinParagraphEdit()->text(), "0,42 cm");
  Q_EMIT d.LineSpacingComboBox()->activated(5);
  EXPECT_EQ(d.WithinParagraphEdit()->text(), "1");
  Q_EMIT d.LineSpacingComboBox()->activated(0);
  EXPECT_EQ(d.WithinParagraphEdit()->text(), "");
  // Typing into At with a fixed kind switches to Multiple.
  d.LineSpacingComboBox()->setCurrentIndex(0);
  d.WithinParagraphEdit()->setFocus();
  QTest::keyClicks(d.WithinParagraphEdit(), "2");
  EXPECT_EQ(d.LineSpacingComboBox()->currentIndex(), 5);
  // 1.5 lines are stored as Multiple with 30 twentieths.
  d.LineSpacingComboBox()->setCurrentIndex(1);
  d.accept();
  EXPECT_EQ(edit_.GetParagraphFormat().lineSpacingRule, 5);
  EXPECT_EQ(edit_.GetParagraphFormat().lineSpacing, 30);
}

TEST_F(RichDialogsTest, OlderEngineDisablesSpacingButSetsIndents) {
  edit_.SetRichEditVersion(1);
  TdcRichParagraphDialog d(&edit_);
  EXPECT_FALSE(d.BeforeParagraphEdit()->isEnabled());
  EXPECT_FALSE(d.LineSpacingComboBox()->isEnabled());
  // The field shows 0 although the paragraph has 120 twips; accepting must not write that 0 back.
  EXPECT_EQ(d.BeforeParagraphEdit()->text(), "0");
  d.LeftEdit()->setText("2");
  d.AlignmentCombo()->SetItemIndex(2);
  d.accept();
  const auto pf = edit_.GetParagraphFormat();
  // The left edge is the sum of both values: 2 inches are 2880 twips.
  EXPECT_EQ(pf.startIndent + pf.offset, 2880);
  EXPECT_EQ(pf.alignment, richtext::Alignment::Right);
  EXPECT_EQ(pf.spaceBefore, 120);  // unchanged
}

TEST_F(RichDialogsTest, TabsSetTwiceOnceInOrderAndRefuseOutOfRange) {
  TdcRichTabDialog d(&edit_);
  d.show();
  EXPECT_EQ(d.windowTitle(), "Tab");
  d.Edit1()->setFocus();
  QTest::keyClicks(d.Edit1(), "2");
  QTest::keyClick(d.Edit1(), Qt::Key_Return);
  // The second 2 is a duplicate and must not add a row; the later 1 has to be sorted in front of
  // it.
  QTest::keyClicks(d.Edit1(), "2");
  d.SetButton()->click();
  EXPECT_EQ(d.ListBox1()->count(), 1);
  d.Edit1()->clear();
  QTest::keyClicks(d.Edit1(), "1");
  d.SetButton()->click();
  ASSERT_EQ(d.ListBox1()->count(), 2);
  EXPECT_EQ(d.ListBox1()->item(0)->text(), "1''");
  EXPECT_EQ(d.ListBox1()->item(1)->text(), "2''");
  QTest::keyClicks(d.Edit1(), "23");
  EXPECT_FALSE(d.SetTab());
  d.Edit1()->clear();
  QTest::keyClicks(d.Edit1(), "-1");
  EXPECT_FALSE(d.SetTab());
  // OK with a negative entry left in the edit: dropped, the dialog closes.
  QTest::mouseClick(d.OKButton(), Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(edit_.GetParagraphFormat().tabs, (std::vector<int>{1440, 2880}));
}

TEST_F(RichDialogsTest, TabDialogEnterInEmptyEditConfirms) {
  TdcRichTabDialog d(&edit_);
  d.show();
  d.Edit1()->setFocus();
  QTest::keyClick(d.Edit1(), Qt::Key_Return);
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

// --- Ruler ---------------------------------------------------------------

TEST_F(RichDialogsTest, MarkerDragRespectsLimitsAndOnlyAMoveFiresTheDrop) {
  QWidget host;
  host.resize(400, 40);
  TdcTrackIcon icon(&host);
  icon.SetBitmapName("dcRulerUp");
  icon.move(100, 5);
  icon.SetMinValue(50);
  icon.SetMaxValue(150);
  host.show();
  int drops = 0;
  icon.OnEndDrag = [&](TdcTrackIcon*) { ++drops; };
  QTest::mousePress(&icon, Qt::LeftButton, {}, QPoint(4, 4));
  QTest::mouseRelease(&icon, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(drops, 0);
  QTest::mousePress(&icon, Qt::LeftButton, {}, QPoint(4, 4));
  // Positions are relative to the marker, which was gripped at 4: 100 + 200 - 4 = 296 is cut to
  // the maximum of 150. The next drag aims at 150 - 300 - 4 = -154 and stops at 50.
  QTest::mouseMove(&icon, QPoint(200, 4));
  QTest::mouseRelease(&icon, Qt::LeftButton, {}, QPoint(200, 4));
  EXPECT_EQ(icon.x(), 150);
  EXPECT_EQ(drops, 1);
  QTest::mousePress(&icon, Qt::LeftButton, {}, QPoint(4, 4));
  QTest::mouseMove(&icon, QPoint(-300, 4));
  QTest::mouseRelease(&icon, Qt::LeftButton, {}, QPoint(-300, 4));
  EXPECT_EQ(icon.x(), 50);
  icon.SetMinValue(0);
  icon.SetMaxValue(0);
  QTest::mousePress(&icon, Qt::LeftButton, {}, QPoint(4, 4));
  // 50 - 30 - 4 = 16 lies below the earlier minimum; setting both limits to 0 has switched them
  // off.
  QTest::mouseMove(&icon, QPoint(-30, 4));
  QTest::mouseRelease(&icon, Qt::LeftButton, {}, QPoint(-30, 4));
  EXPECT_EQ(icon.x(), 16);  // no limits
}

TEST_F(RichDialogsTest, LeftMarkerStopsShortOfTheRightMarkerAndWritesIndents) {
  QWidget host;
  edit_.setParent(&host);
  edit_.resize(500, 200);
  TdcRulerPanel ruler(&host, &edit_);
  ruler.setFixedWidth(500);
  host.show();
  ruler.LayoutMarkers();
  ruler.PositionMarkers();
  TdcTrackIcon* left = ruler.LeftIndent();
  TdcTrackIcon* right = ruler.RightIndent();
  const int rightX = right->x();
  // Dropped 10 pixels before the right marker, the left one is pushed back to 48 pixels from it.
  left->move(rightX - 10, left->y());
  ruler.MarkerDropped(left);
  EXPECT_EQ(left->x(), rightX - 48);
  // The indents follow the markers: left in twips from the inner edge.
  const auto pf = edit_.GetParagraphFormat();
  EXPECT_EQ(pf.startIndent + pf.offset, ruler.ScreenToTwips(left->x() - left->MinValue()));
  // A widget deletes its children, and host is destroyed before the fixture; without this line it
  // would delete edit_, which is a member and not from the heap.
  edit_.setParent(nullptr);
}

TEST_F(RichDialogsTest, CentimetreRulerLengthAndLabels) {
  edit_.SetMeasurementUnits(muCentimeters);
  edit_.PrintMargins() = {2.54, 2.54, 2.54, 2.54};
  edit_.SetPaperSize(9);  // A4: 21.0 cm
  edit_.SetEditWidth(rewPrinterSize);
  TdcRulerPanel ruler(nullptr, &edit_);
  // 21.0 - 2 x 2.54 = 15.92 cm remain between the margins.
  EXPECT_NEAR(ruler.LengthInUnits(), 15.9, 0.05);
  // The text wraps at the printable width: 21.0 / 2.54 - 2 x 2.54 / 2.537 inches.
  EXPECT_EQ(edit_.lineWrapMode(), QTextEdit::FixedPixelWidth);
  // In numbers: 8.268 - 2.002 = 6.265 inches, about 601 pixels at 96 dpi. The margins convert with
  // 2.537 cm to the inch, the paper with 2.54.
  EXPECT_NEAR(edit_.lineWrapColumnOrWidth(), (210.0 / 25.4 - 2 * 2.54 / 2.537) * edit_.logicalDpiX(), 1.0);
  edit_.SetEditWidth(rewWindowSize);
  EXPECT_EQ(edit_.lineWrapMode(), QTextEdit::WidgetWidth);
  // The scale is in pixels per centimetre, about 37.8 at 96 dpi.
  EXPECT_NEAR(ruler.Scale(), edit_.logicalDpiX() / 2.537, 1e-9);
}

}  // namespace
