#pragma once
// TdcGridHintWindow: the tool-tip window that shows a cell's whole text when
// it does not fit its cell.

#include <QWidget>

#include <string>

#include "platform/data/db.h"

class TdcGridHintWindow : public QWidget {
public:
  explicit TdcGridHintWindow(QWidget* grid);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v) { wordWrap_ = v; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a) { alignment_ = a; }
  const std::string& Text() const { return text_; }
  // Shows the text over the screen rectangle.
  void ActivateHint(const QRect& screenRect, const std::string& text);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  bool wordWrap_ = false;
  TAlignment alignment_ = taLeftJustify;
  std::string text_;
};
