/*
 * Paints a horizontal ruler: first the background, then, for an attached report, the marks that
 * RulerMarks works out from its unit, its zoom, the screen resolution and the widget's size. The
 * shared state is report_: SetBReport sets it, the link clears it when the report is destroyed,
 * and paintEvent stops after the background while it is null. Both writers call update(), so the
 * next paint follows the change.
 */
#include "designer/ui/brd_ruler_panel.h"

#include <QPainter>
#include <QScreen>

#include "designer/stream/property_access.h"
#include "designer/surface/ruler_marks.h"
#include "platform/printing/canvas.h"

// Hears of the report's destruction for the ruler.
class TbrdRulerPanel::TReportLink : public TComponent {
public:
  TReportLink(TComponent* owner, TbrdRulerPanel& ruler) : TComponent(owner), ruler_(ruler) {}

protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation != opRemove || component != ruler_.report_) return;
    if (component->IsDestroying()) {
      ruler_.report_ = nullptr;
      ruler_.update();
    } else {
      FreeNotification(component);  // only handed to another owner
    }
  }

private:
  TbrdRulerPanel& ruler_;
};

TbrdRulerPanel::TbrdRulerPanel(QWidget* parent) : QWidget(parent) {
  resize(width(), 15);
  QFont f(QStringLiteral("Small Fonts"));
  f.setPointSize(6);
  setFont(f);
}

TbrdRulerPanel::~TbrdRulerPanel() = default;

void TbrdRulerPanel::SetBReport(TComponent* report) {
  if (report_ == report) return;
  if (!link_) link_ = component::MakeOwned<TReportLink>(*this);
  // The link signs off while report_ still points to the old report; it signs on to the new one
  // after the assignment.
  if (report_) link_->RemoveFreeNotification(report_);
  report_ = report;
  if (report_) link_->FreeNotification(report_);
  update();
}

void TbrdRulerPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int ppi = screen() ? static_cast<int>(screen()->logicalDotsPerInchX()) : 96;
  printing::TCanvas canvas(painter, ppi, ppi);
  canvas.Brush().SetColor(Color);
  canvas.FillRect(rect());
  if (!report_) return;
  // A report that does not publish a property is measured with the default: zoom 100 here, unit 0
  // below.
  const int zoom = HasPublishedProp(report_, "Zoom") ? static_cast<int>(GetIntPropByName(report_, "Zoom")) : 100;
  const int units = HasPublishedProp(report_, "Units") ? static_cast<int>(GetIntPropByName(report_, "Units")) : 0;
  canvas.Font().SetName("Small Fonts");
  canvas.Font().SetSize(6);
  canvas.Font().SetColor(clBlack);
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  TPen& pen = canvas.Pen();
  pen.SetWidth(1);
  pen.SetColor(clSilver);
  for (const TRulerMark& mark : RulerMarks(units, zoom, ppi, width(), height())) {
    // The pen keeps its settings from mark to mark, so each kind sets both colour and style.
    // Without the style, a Major mark after a Character mark would come out dotted.
    switch (mark.Pen) {
      case TRulerMark::Major:
        pen.SetColor(MajorColor);
        pen.SetStyle(MajorStyle);
        break;
      case TRulerMark::Minor:
        pen.SetColor(MinorColor);
        pen.SetStyle(MinorStyle);
        break;
      case TRulerMark::Character:
        pen.SetColor(clSilver);
        pen.SetStyle(TPenStyle::psDot);
        break;
    }
    canvas.MoveTo(mark.X, mark.Y1);
    canvas.LineTo(mark.X, mark.Y2);
    if (!mark.Text.empty()) canvas.TextOut(mark.TextX, mark.TextY, mark.Text);
  }
  pen.SetStyle(TPenStyle::psSolid);
}
