#pragma once
// The ruler above the design area: marks in the units of the report it
// measures (BReport, any panel that publishes "Zoom" and "Units", read by
// name), at the report's zoom and the screen's resolution.

#include <QWidget>

#include "platform/component/component.h"
#include "platform/component/graphics.h"

class TbrdRulerPanel : public QWidget {
public:
  explicit TbrdRulerPanel(QWidget* parent = nullptr);
  ~TbrdRulerPanel() override;

  TColor MajorColor = clBlack;
  TColor MinorColor = clBlack;
  TPenStyle MajorStyle = TPenStyle::psSolid;
  TPenStyle MinorStyle = TPenStyle::psSolid;
  TComponent* BReport() const { return report_; }
  // The ruler forgets the report when it is destroyed.
  void SetBReport(TComponent* report);
  // The panel's colour behind the marks.
  TColor Color = clBtnFace;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  class TReportLink;
  TComponent* report_ = nullptr;
  component::Owned<TReportLink> link_;
};
