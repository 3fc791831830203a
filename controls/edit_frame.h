#pragma once
// TdcEditFrame: the flat frame an edit control can draw instead of its
// native border (per side, focused and unfocused styles, a transparent
// unfocused look). TdcButtonEffects: the flat/transparent look of a
// control's speed button (the combo box's drop-down button, the picker's).

#include <QMargins>
#include <QPoint>
#include <QRect>

#include <functional>

#include "platform/component/component.h"
#include "platform/component/graphics.h"

class QPainter;
class QWidget;
class QAbstractButton;

enum TdcEditBorder { efLeftBorder, efTopBorder, efRightBorder, efBottomBorder };
using TdcEditBorders = TEnumSet<TdcEditBorder>;

enum TdcEditFocusStyle { efsFrameBox, efsFrameSunken, efsFrameRaised, efsFrameEtched, efsFrameBump, efsFrameSingle };

class TdcEditFrame {
public:
  // control: the edit that owns the frame (its parent decides "in a grid").
  explicit TdcEditFrame(QWidget* control);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  int AutoSizeHeightAdjust() const { return autoSizeHeightAdjust_; }
  void SetAutoSizeHeightAdjust(int v);
  TdcEditBorders FocusBorders() const { return focusBorders_; }
  void SetFocusBorders(TdcEditBorders v);
  TdcEditBorders NonFocusBorders() const { return nonFocusBorders_; }
  void SetNonFocusBorders(TdcEditBorders v);
  TdcEditFocusStyle FocusStyle() const { return focusStyle_; }
  void SetFocusStyle(TdcEditFocusStyle v);
  TdcEditFocusStyle NonFocusStyle() const { return nonFocusStyle_; }
  void SetNonFocusStyle(TdcEditFocusStyle v);
  int NonFocusTextOffsetX() const { return nonFocusTextOffsetX_; }
  void SetNonFocusTextOffsetX(int v);
  int NonFocusTextOffsetY() const { return nonFocusTextOffsetY_; }
  void SetNonFocusTextOffsetY(int v);
  // clNone (0x1FFFFFFF): none.
  TColor NonFocusTransparentFontColor() const { return nonFocusTransparentFontColor_; }
  void SetNonFocusTransparentFontColor(TColor v);
  // The window is in transparent mode now (unfocused and transparent).
  bool TransparentMode() const { return transparentMode_; }
  void SetTransparentMode(bool v) { transparentMode_ = v; }
  bool EraseParent() const { return eraseParent_; }
  void SetEraseParent(bool v) { eraseParent_ = v; }

  // Enabled and the control's parent is not a grid.
  bool IsActive() const;
  // Text margins while focused (FocusStyle decides): left, top, and the
  // right edge's inset.
  QMargins FrameMargins() const;
  // Text offset while not focused.
  QPoint NonFocusTextOffset() const;
  // Height of the control with the frame (AutoSize, no border, not in a grid).
  int AutoHeight(int fontHeight) const;
  // Draws the focused or unfocused sides into the client rectangle.
  void Paint(QPainter& painter, const QRect& client, bool focused) const;

  // Copies Enabled and Transparent; when the target is enabled, the rest.
  void Assign(const TdcEditFrame& source);

  // Called after every change (the control re-lays out and repaints).
  std::function<void()> OnChange;

private:
  void Changed();

  QWidget* control_;
  bool enabled_ = false;
  bool transparent_ = false;
  int autoSizeHeightAdjust_ = 0;
  TdcEditBorders focusBorders_{efLeftBorder, efTopBorder, efRightBorder, efBottomBorder};
  TdcEditBorders nonFocusBorders_{efBottomBorder};
  TdcEditFocusStyle focusStyle_ = efsFrameBox;
  TdcEditFocusStyle nonFocusStyle_ = efsFrameBox;
  int nonFocusTextOffsetX_ = 0;
  int nonFocusTextOffsetY_ = 0;
  TColor nonFocusTransparentFontColor_ = clNone;
  bool transparentMode_ = false;
  bool eraseParent_ = false;
};

// Draws one frame edge set the way the system's edge drawing does.
void DrawFrameEdges(QPainter& painter, const QRect& rect, TdcEditFocusStyle style, TdcEditBorders sides);

class TdcButtonEffects {
public:
  TdcButtonEffects(QWidget* edit, QAbstractButton* button);

  bool Transparent() const { return transparent_; }
  bool Flat() const { return flat_; }
  // Both set the button's flat look to Flat or Transparent and repaint it.
  void SetTransparent(bool v);
  void SetFlat(bool v);
  void SetButton(QAbstractButton* button);
  QAbstractButton* Button() const { return button_; }
  QWidget* Edit() const { return edit_; }
  // Called after a change (the combo reloads its glyph).
  std::function<void()> OnChange;

private:
  void Apply(bool alsoTransparent);
  QWidget* edit_;
  QAbstractButton* button_;
  bool transparent_ = false;
  bool flat_ = false;
};
