// The edit frame: margins, offsets, copying, painting over a frameless
// surface; the button effects; a cell copy painted for the grid.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QToolButton>

#include "controls/edit_frame.h"
#include "edit_fixture.h"

namespace {

using namespace controlstest;

// The frame starts disabled, and IsActive turns true as soon as SetEnabled is called, without the
// widget being shown or focused.
TEST(TdcEditFrame, DefaultsMarginsAndOffsets) {
  App();
  QWidget w;
  TdcEditFrame f(&w);
  EXPECT_FALSE(f.Enabled());
  EXPECT_FALSE(f.IsActive());
  EXPECT_EQ(f.NonFocusBorders(), TdcEditBorders{efBottomBorder});
  EXPECT_EQ(f.FocusBorders(), (TdcEditBorders{efLeftBorder, efTopBorder, efRightBorder, efBottomBorder}));
  EXPECT_EQ(f.NonFocusTransparentFontColor(), clNone);
  f.SetEnabled(true);
  EXPECT_TRUE(f.IsActive());
  struct Case {
    TdcEditFocusStyle style;
    TdcEditBorders borders;
    QMargins margins;
  };
  const TdcEditBorders all{efLeftBorder, efTopBorder, efRightBorder, efBottomBorder};
  // QMargins takes left, top, right, bottom. The bottom is 0 in each case, even with the bottom
  // border on. The last case sets only the top border and still expects 1 at the left and 2 at the
  // right, so a side without a border can keep a margin.
  const Case cases[] = {
      {efsFrameBox, all, QMargins(2, 2, 1, 0)},
      {efsFrameSingle, all, QMargins(2, 2, 0, 0)},
      {efsFrameSunken, all, QMargins(3, 3, 2, 0)},
      {efsFrameBump, all, QMargins(3, 3, 2, 0)},
      {efsFrameRaised, all, QMargins(2, 3, 2, 0)},
      {efsFrameEtched, TdcEditBorders{efTopBorder}, QMargins(1, 3, 2, 0)},
  };
  // One frame serves all cases, so both the style and the borders are set each time and nothing
  // carries over from the case before.
  for (const auto& c : cases) {
    f.SetFocusStyle(c.style);
    f.SetFocusBorders(c.borders);
    EXPECT_EQ(f.FrameMargins(), c.margins) << c.style;
  }
  // The loop changed only the focus settings, so this is still the offset of the default unfocused
  // frame.
  EXPECT_EQ(f.NonFocusTextOffset(), QPoint(1, 2));
  f.SetNonFocusBorders({efLeftBorder, efTopBorder});
  f.SetNonFocusStyle(efsFrameSunken);
  // The X offset of 4 comes back as 7, and Y becomes 3 though no Y offset is set: the result also
  // depends on the unfocused style and borders.
  f.SetNonFocusTextOffsetX(4);
  EXPECT_EQ(f.NonFocusTextOffset(), QPoint(7, 3));
}

TEST(TdcEditFrame, AssignCopiesTheRestOnlyWhenEnabled) {
  App();
  QWidget w;
  TdcEditFrame source(&w), target(&w);
  source.SetTransparent(true);
  source.SetFocusStyle(efsFrameRaised);
  // With the source disabled only Transparent comes across, and the target keeps its own focus
  // style. The same call after SetEnabled(true) brings the style as well.
  target.Assign(source);
  EXPECT_TRUE(target.Transparent());
  EXPECT_EQ(target.FocusStyle(), efsFrameBox);
  source.SetEnabled(true);
  target.Assign(source);
  EXPECT_EQ(target.FocusStyle(), efsFrameRaised);
}

TEST(TdcEditFrame, EnabledFrameIsDrawnInsteadOfTheBorder) {
  TestDialog dialog;
  auto* edit = dialog.Add(new TdcDBEdit(&dialog));
  edit->SetText("Hallo");
  dialog.ShowAndActivate();
  // The frame is enabled after the dialog is shown, so the surface of a live edit has to shrink;
  // the events are processed before its width is read.
  edit->Frame().SetEnabled(true);
  QApplication::processEvents();
  EXPECT_LT(edit->Surface()->width(), edit->width());  // inset by the frame
  // The focus has to leave the edit first: the focused frame has all four sides by default, and
  // the check for a bare top row would fail.
  dialog.ok->setFocus();
  QApplication::processEvents();
  const QImage image = edit->grab().toImage();
  const QColor line = QApplication::palette().color(QPalette::WindowText);
  // Unfocused: only the bottom side (the default NonFocusBorders).
  EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 1), line);
  EXPECT_NE(image.pixelColor(image.width() / 2, 0), line);
}

TEST(TdcButtonEffects, FlatOrTransparentMakesTheButtonFlat) {
  App();
  QWidget w;
  QToolButton button(&w);
  TdcButtonEffects effects(&w, &button);
  int changes = 0;
  effects.OnChange = [&] { ++changes; };
  effects.SetFlat(true);
  EXPECT_TRUE(button.autoRaise());
  EXPECT_TRUE(button.property("Flat").toBool());
  EXPECT_FALSE(button.property("Transparent").toBool());
  // Flat goes off again first, so the autoRaise seen below can come only from Transparent. The
  // three setter calls give the three changes counted at the end.
  effects.SetFlat(false);
  effects.SetTransparent(true);
  EXPECT_TRUE(button.autoRaise());
  EXPECT_TRUE(button.property("Transparent").toBool());
  EXPECT_EQ(changes, 3);
}

TEST(TdcDBEdit, PaintCopyDrawsTheDisplayText) {
  App();
  TdcDBEdit edit;
  edit.SetText("XXXX");
  QImage image(80, 20, QImage::Format_RGB32);
  // A new QImage has undefined pixels, so it is filled with white before dark ones are counted.
  image.fill(Qt::white);
  {
    // The painter lives in its own block so that it has finished before the pixels are read.
    QPainter p(&image);
    edit.PaintCopy(p, image.rect());
  }
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
  // The limit is low on purpose: 10 of 80 * 20 = 1600 pixels show that text was drawn without
  // depending on the glyph shapes of a font.
  EXPECT_GT(dark, 10);
  edit.SetPasswordChar('*');
  EXPECT_EQ(edit.Text(), "XXXX");
}

}  // namespace

namespace {

using namespace controlstest;

TEST(TdcEditFrame, AutomaticHeightFollowsTheFont) {
  App();
  TdcDBEdit edit;
  const int fontHeight = QFontMetrics(edit.font()).height();
  edit.Frame().SetEnabled(true);
  // The height is measured from the edit's own font, so only the extra is fixed: 6 for the enabled
  // frame, then 6 + 3 = 9 with the adjustment.
  EXPECT_EQ(edit.sizeHint().height(), fontHeight + 6);
  edit.Frame().SetAutoSizeHeightAdjust(3);
  EXPECT_EQ(edit.sizeHint().height(), fontHeight + 9);
}

TEST(TdcEditFrame, TransparentFrameShowsTheParentWhileUnfocused) {
  TestDialog dialog;
  // The dialog must fill its own background, or there would be no red to see through the edit.
  dialog.setAutoFillBackground(true);
  QPalette pal = dialog.palette();
  pal.setColor(QPalette::Window, QColor(200, 0, 0));
  dialog.setPalette(pal);
  auto* edit = dialog.Add(new TdcDBEdit(&dialog));
  auto* other = dialog.Add(new TdcDBEdit(&dialog));
  edit->Frame().SetEnabled(true);
  edit->Frame().SetTransparent(true);
  dialog.ShowAndActivate();
  // Transparency holds only while the edit is unfocused, so the second edit takes the focus here.
  other->Surface()->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(edit->Frame().TransparentMode());
  // geometry() is in the dialog's coordinates, so the point can be used directly on a grab of the
  // dialog. The edit has no text that could cover it.
  const QPoint inside = edit->geometry().center();
  EXPECT_EQ(dialog.grab().toImage().pixelColor(inside), QColor(200, 0, 0));
  edit->Surface()->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(edit->Frame().TransparentMode());
  EXPECT_NE(dialog.grab().toImage().pixelColor(inside), QColor(200, 0, 0));
}

}  // namespace
