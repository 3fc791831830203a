#pragma once
// The preview control: TBRPreviewImage draws one stored page of a page sink,
// TBRPreview is the scroll box around it that is bound to the sink, receives
// its posted progress and page counts, pages and zooms.

#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/printing/page_image.h"
#include "report/br_zoom_state.h"
#include "report/report_interfaces.h"

class TBRPrinter;
#include <QTreeWidget>

// Page width and length of a sink at zoom 100, in screen pixels.
QSize BRPageSizeAt100(const TBRPrinter* sink);

class TBRPreviewImage : public QWidget {
  Q_OBJECT
public:
  explicit TBRPreviewImage(QWidget* parent = nullptr);

  void SetPrinter(TBRPrinter* sink) { sink_ = sink; }
  TBRPrinter* Printer() const { return sink_; }
  // Shows another page: fetched from the sink, none while not available.
  void SetPage(int number);
  int PageNumber() const { return pageNumber_; }
  const printing::TPageImage* Page() const { return page_.get(); }
  bool HasPage() const { return page_ != nullptr; }
  int Zoom() const { return zoom_; }
  void SetZoom(int zoom) { zoom_ = zoom; }
  bool Designing = false;

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  TBRPrinter* sink_ = nullptr;
  int pageNumber_ = 1;
  int zoom_ = 100;
  std::unique_ptr<printing::TPageImage> page_;
};

class TBRPreview;

// The preview's side of the sink's messages (the sink posts to a QObject).
class TBRPreviewStatus : public TBRStatusWindow {
  Q_OBJECT
public:
  explicit TBRPreviewStatus(TBRPreview& preview);
  void SinkDestroyed(TBRPrinter& sink) override;

protected:
  void OnProgress(int percent) override;
  void OnPageAvailable(int count) override;

private:
  TBRPreview& preview_;
};

class TBRPreview : public QScrollArea {
  Q_OBJECT
public:
  explicit TBRPreview(QWidget* parent = nullptr);
  ~TBRPreview() override;

  void AttachPrinter(TBRPrinter* sink);
  TBRPrinter* Printer() const { return sink_; }
  TBRPreviewImage* Image() const { return image_; }
  TBRStatusWindow* StatusWindow() const { return status_; }

  int PageNumber() const { return pageNumber_; }
  void SetPageNumber(int number);
  int Zoom() const { return zoom_; }
  void SetZoom(int zoom);
  TBRZoomState ZoomState() const { return zoomState_; }
  void ZoomToFit();
  void ZoomToWidth();
  void UpdateImageSize();
  void SetOutline(QTreeWidget* outline);
  QTreeWidget* Outline() const { return outline_; }

  std::function<void(TBRPreview&, int pageNum)> OnPageAvailable;
  std::function<void(TBRPreview&, int progress)> OnProgressUpdate;

  // The sink's messages (called by the status object).
  void HandlePageAvailable(int count);
  void HandleProgress(int percent);
  void HandleSinkDestroyed(TBRPrinter& sink);

protected:
  void resizeEvent(QResizeEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

private:
  void ApplyZoomState();
  void FillOutline();
  QSize BoxSize() const;

  TBRPrinter* sink_ = nullptr;
  TBRPreviewImage* image_;
  TBRPreviewStatus* status_;
  QPointer<QTreeWidget> outline_;
  int pageNumber_ = 1;
  int zoom_ = 100;
  TBRZoomState zoomState_ = TBRZoomState::brZoomOther;
};
