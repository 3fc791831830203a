#pragma once
// The ruler of the rich-text editor: a white strip with unit labels and ticks
// (inches or centimetres) and three draggable markers for the current
// paragraph's first-line, left and right indents. Dropping a marker writes
// the indents into the editor.

#include <QWidget>
#include <functional>
#include <string>

class TdcCustomRichEdit;

// A small bitmap control with its own drag loop; MinValue/MaxValue limit its
// Left while dragging (0: no limit on that side).
class TdcTrackIcon : public QWidget {
  Q_OBJECT
public:
  explicit TdcTrackIcon(QWidget* parent = nullptr);
  const std::string& BitmapName() const { return bitmapName_; }
  // "dcRulerUp" (left and right indent) or "dcRulerDown" (first line).
  void SetBitmapName(const std::string& name);
  int MinValue() const { return minValue_; }
  void SetMinValue(int v) { minValue_ = v; }
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int v) { maxValue_ = v; }
  std::function<void(TdcTrackIcon*)> OnEndDrag;
  const QImage& Bitmap() const { return bitmap_; }

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

private:
  std::string bitmapName_;
  QImage bitmap_;
  int minValue_ = 0, maxValue_ = 0;
  bool dragging_ = false, moved_ = false, leftPress_ = false;
  int pressX_ = 0;
};

class TdcRulerPanel : public QWidget {
  Q_OBJECT
public:
  TdcRulerPanel(QWidget* parent, TdcCustomRichEdit* editor);
  TdcTrackIcon* LeftIndent() const { return left_; }
  TdcTrackIcon* RightIndent() const { return right_; }
  TdcTrackIcon* FirstIndent() const { return first_; }
  QRect InnerRect() const;
  // Places the markers from the current paragraph's indents.
  void PositionMarkers();
  // Printer-size editing: the ruler is as wide as the printable width.
  void SetWidthForPage();
  // The drop of any marker: snaps, keeps distances, writes the indents.
  void MarkerDropped(TdcTrackIcon* marker);
  // Lays the markers out as at creation (limits and places).
  void LayoutMarkers();
  double Scale() const;         // pixels per unit
  double LengthInUnits() const; // how far the scale runs
  int ScreenToTwips(int px) const;
  int TwipsToScreen(int twips) const;

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

private:
  TdcCustomRichEdit* editor_;
  TdcTrackIcon* left_;
  TdcTrackIcon* right_;
  TdcTrackIcon* first_;
};
