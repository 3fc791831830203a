/*
 * Works out and paints the border of an edit control, with one border set and style for the
 * focused state and another for the unfocused one, and gives an attached button a matching flat
 * look. Property changes on the frame end in Changed, which calls OnChange when one is set.
 * FrameMargins, NonFocusTextOffset and Paint do not consult IsActive, so a caller that depends on
 * that condition has to test it itself. The button effects keep two flags of their own and push
 * them to the button through Apply.
 */
#include "controls/edit_frame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QToolButton>
#include <QWidget>

#include "controls/grid_host.h"

TdcEditFrame::TdcEditFrame(QWidget* control) : control_(control) {}

void TdcEditFrame::Changed() {
  if (OnChange) OnChange();
}

// The equality test comes first, so setting the value already held does not fire OnChange, and a
// handler that writes the same value back cannot loop.
#define TDC_FRAME_SETTER(Name, member) \
  void TdcEditFrame::Set##Name(decltype(member) v) { \
    if (member == v) return;                          \
    member = v;                                       \
    Changed();                                        \
  }
TDC_FRAME_SETTER(Enabled, enabled_)
TDC_FRAME_SETTER(Transparent, transparent_)
TDC_FRAME_SETTER(AutoSizeHeightAdjust, autoSizeHeightAdjust_)
TDC_FRAME_SETTER(FocusBorders, focusBorders_)
TDC_FRAME_SETTER(NonFocusBorders, nonFocusBorders_)
TDC_FRAME_SETTER(FocusStyle, focusStyle_)
TDC_FRAME_SETTER(NonFocusStyle, nonFocusStyle_)
TDC_FRAME_SETTER(NonFocusTextOffsetX, nonFocusTextOffsetX_)
TDC_FRAME_SETTER(NonFocusTextOffsetY, nonFocusTextOffsetY_)
TDC_FRAME_SETTER(NonFocusTransparentFontColor, nonFocusTransparentFontColor_)
#undef TDC_FRAME_SETTER

bool TdcEditFrame::IsActive() const { return enabled_ && !ParentIsGrid(control_); }

// Depends on the focused style and borders only, so the margins stay the same when focus moves.
// Sunken with a left border gives 3, 3, 2, 0 and without it 1, 3, 2, 0; a box with a right border
// gives 2, 2, 1, 0.
QMargins TdcEditFrame::FrameMargins() const {
  int left = 0, top = 0, right = 0;
  switch (focusStyle_) {
    case efsFrameBox:
    case efsFrameSingle:
      left = top = 2;
      if (focusStyle_ == efsFrameBox && focusBorders_.Contains(efRightBorder)) right = 1;
      break;
    default:
      top = 3;
      left = (focusStyle_ == efsFrameSunken || focusStyle_ == efsFrameBump) ? 3 : 2;
      if (!focusBorders_.Contains(efLeftBorder)) left = 1;
      right = 2;
      break;
  }
  return QMargins(left, top, right, 0);
}

// With left and top borders a sunken style starts the text at (3, 3) and a box at (2, 2), before
// the user offsets are added; with no borders it is (1, 2).
QPoint TdcEditFrame::NonFocusTextOffset() const {
  const bool oneLine = nonFocusStyle_ == efsFrameBox || nonFocusStyle_ == efsFrameSingle;
  int x = 1, y = 2;
  if (nonFocusBorders_.Contains(efLeftBorder)) x = oneLine ? 2 : 3;
  if (nonFocusBorders_.Contains(efTopBorder) && !oneLine) y = 3;
  return QPoint(x + nonFocusTextOffsetX_, y + nonFocusTextOffsetY_);
}

// A font height of 16 with an adjustment of 2 gives 24 while enabled and 22 while disabled.
int TdcEditFrame::AutoHeight(int fontHeight) const {
  // New-style controls without a native border: 6 pixels around the text.
  return 6 + (enabled_ ? autoSizeHeightAdjust_ : 0) + fontHeight;
}

void DrawFrameEdges(QPainter& painter, const QRect& rect, TdcEditFocusStyle style, TdcEditBorders sides) {
  const QPalette pal = QApplication::palette();
  const QColor shadow = pal.color(QPalette::Dark), light = pal.color(QPalette::Light),
               dark = pal.color(QPalette::Shadow), face = pal.color(QPalette::Button),
               frame = pal.color(QPalette::WindowText);
  // Outer and inner colours of the top-left and bottom-right lines.
  QColor outerTL, outerBR, innerTL, innerBR;
  // One-line styles clear this and leave the inner colours unset, so the second ring must not be
  // drawn for them.
  bool inner = true;
  switch (style) {
    case efsFrameBox: outerTL = outerBR = frame; inner = false; break;
    case efsFrameSingle: outerTL = shadow; outerBR = light; inner = false; break;
    case efsFrameSunken: outerTL = shadow; outerBR = light; innerTL = dark; innerBR = face; break;
    case efsFrameRaised: outerTL = face; outerBR = dark; innerTL = light; innerBR = shadow; break;
    case efsFrameEtched: outerTL = shadow; outerBR = light; innerTL = light; innerBR = shadow; break;
    case efsFrameBump: outerTL = light; outerBR = shadow; innerTL = shadow; innerBR = light; break;
  }
  // Right and bottom come last, so where they meet the top or left line the shared corner pixel
  // takes the bottom-right colour.
  auto lines = [&](const QRect& r, const QColor& tl, const QColor& br) {
    if (sides.Contains(efLeftBorder)) { painter.setPen(tl); painter.drawLine(r.topLeft(), r.bottomLeft()); }
    if (sides.Contains(efTopBorder)) { painter.setPen(tl); painter.drawLine(r.topLeft(), r.topRight()); }
    if (sides.Contains(efRightBorder)) { painter.setPen(br); painter.drawLine(r.topRight(), r.bottomRight()); }
    if (sides.Contains(efBottomBorder)) { painter.setPen(br); painter.drawLine(r.bottomLeft(), r.bottomRight()); }
  };
  lines(rect, outerTL, outerBR);
  if (inner) lines(rect.adjusted(1, 1, -1, -1), innerTL, innerBR);
}

void TdcEditFrame::Paint(QPainter& painter, const QRect& client, bool focused) const {
  const TdcEditBorders sides = focused ? focusBorders_ : nonFocusBorders_;
  QRect r = client;
  // Without a right border a transparent frame ends its top and bottom lines two pixels short of
  // the client edge.
  if (!sides.Contains(efRightBorder) && transparent_) r.adjust(0, 0, -2, 0);
  DrawFrameEdges(painter, r, focused ? focusStyle_ : nonFocusStyle_, sides);
}

void TdcEditFrame::Assign(const TdcEditFrame& source) {
  enabled_ = source.enabled_;
  transparent_ = source.transparent_;
  // Tests the value just copied: a disabled source passes on only its enabled and transparent
  // flags, and the target keeps its other settings.
  if (enabled_) {
    autoSizeHeightAdjust_ = source.autoSizeHeightAdjust_;
    focusBorders_ = source.focusBorders_;
    nonFocusBorders_ = source.nonFocusBorders_;
    focusStyle_ = source.focusStyle_;
    nonFocusStyle_ = source.nonFocusStyle_;
    nonFocusTextOffsetX_ = source.nonFocusTextOffsetX_;
    nonFocusTextOffsetY_ = source.nonFocusTextOffsetY_;
    nonFocusTransparentFontColor_ = source.nonFocusTransparentFontColor_;
  }
  Changed();
}

TdcButtonEffects::TdcButtonEffects(QWidget* edit, QAbstractButton* button) : edit_(edit), button_(button) {}

// The previous button is not touched and keeps the look it last had.
void TdcButtonEffects::SetButton(QAbstractButton* button) {
  button_ = button;
  Apply(true);
}

void TdcButtonEffects::SetTransparent(bool v) {
  transparent_ = v;
  Apply(true);
}

void TdcButtonEffects::SetFlat(bool v) {
  flat_ = v;
  Apply(false);
}

// Either flag alone turns the look on, so clearing flat while transparent is set changes nothing.
// OnChange fires even when there is no button.
void TdcButtonEffects::Apply(bool alsoTransparent) {
  if (button_) {
    const bool look = flat_ || transparent_;
    if (auto* tool = qobject_cast<QToolButton*>(button_)) tool->setAutoRaise(look);
    button_->setProperty("Flat", look);
    if (alsoTransparent) button_->setProperty("Transparent", look);
    button_->update();
  }
  if (OnChange) OnChange();
}
