#pragma once
// The scroll box that carries the design surface: the wheel scrolls by
// WheelMousePixels a notch, OnScrollHorz/OnScrollVert follow every
// scroll-bar action (the designer keeps its ruler in step), and
// AutoScrollInView brings a model control of the surface into view unless
// at least 10 pixels of it show already.

#include <QScrollArea>
#include <functional>

class TControl;

class TbrdScrollbox : public QScrollArea {
public:
  explicit TbrdScrollbox(QWidget* parent = nullptr);

  int WheelMousePixels = 38;
  std::function<void(TbrdScrollbox* sender)> OnScrollHorz;
  std::function<void(TbrdScrollbox* sender)> OnScrollVert;

  // control: a model control shown by the design surface inside this box.
  void AutoScrollInView(const TControl* control);

protected:
  void wheelEvent(QWheelEvent* event) override;

private:
  int wheelRest_ = 0;  // angle not yet scrolled (high-resolution wheels)
};
