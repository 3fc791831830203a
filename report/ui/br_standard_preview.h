#pragma once
// The standard preview window: tool bar, thumbnails, search results, the
// preview control and a three-panel status bar; and the preview interface
// that the page sink opens it through.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/component/form_types.h"
#include "report/printer_settings.h"
#include "report/report_interfaces.h"
#include "report/ui/br_preview.h"
#include "report/ui/br_print_session.h"

class QLabel;
class QListWidget;
class QGroupBox;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TBRStandardPreview;
namespace printing {
class TPrintOutput;
}

// What a sink's report tells its preview window.
struct TBRReportPreviewSettings {
  bool ShowThumbs = true;
  bool ShowSearch = true;
  TBRZoomState InitialZoom = TBRZoomState::brZoomToFit;
  int Zoom = 100;
  std::string ReportTitle;
  TBROrientation Orientation = TBROrientation::poPortrait;
  TFormStyle FormStyle = TFormStyle::fsNormal;
  TWindowState InitialState = TWindowState::wsNormal;
  int PreviewWidth = 500, PreviewHeight = 500;
};

// The report side of the preview, for sinks that belong to a report: its
// preview settings, and its printer setup (true when the report ran it).
struct TBRReportPreviewHooks {
  std::function<std::optional<TBRReportPreviewSettings>(TBRPrinter&)> Settings;
  std::function<std::optional<bool>(TBRPrinter&, QWidget* parent)> PrinterSetup;
};
void SetReportPreviewHooks(TBRReportPreviewHooks hooks);

// Draws the thumbnails of the visible rows; each page is rendered once per
// thumbnail size and kept.
class TBRThumbDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit TBRThumbDelegate(TBRStandardPreview& preview);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void Clear() { cache_.clear(); }
  std::size_t CachedCount() const { return cache_.size(); }

private:
  TBRStandardPreview& preview_;
  mutable std::map<int, QImage> cache_;
  mutable QSize cacheSize_;
};

class TBRStandardPreview : public QMainWindow {
  Q_OBJECT
public:
  TBRStandardPreview(QWidget* owner, TBRPrinter* sink);
  ~TBRStandardPreview() override;

  TBRPreview* Preview() const { return preview_; }
  TBRPrinter* Printer() const { return preview_->Printer(); }
  QToolButton* Button(const char* name) const;
  QTabWidget* Tabs() const { return tabs_; }
  QTableWidget* ThumbGrid() const { return thumbGrid_; }
  QListWidget* SearchResultBox() const { return searchResultBox_; }
  QLabel* SearchTextLabel() const { return searchTextLabel_; }
  QLabel* StatusPanel(int index) const { return panels_[index]; }
  TBRThumbDelegate* ThumbDelegate() const { return thumbDelegate_; }
  // The title shown (the report title or the loaded file's name), kept as
  // shown: a file name beyond cp1252 keeps its characters.
  static QString& Title();

  // Commands of the tool bar.
  void ShowPage(int number);
  void GotoPageCommand();
  void FindCommand();
  void SearchText(const std::string& text, bool matchCase);
  void PrintSetupCommand();
  void PrintCommand();
  void SaveCommand();
  void LoadCommand();
  void UpdateStatus();
  void UpdateThumbGeometry();
  QRect ThumbPageRect(const QRect& cell) const;

protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  // A tool button with its picture: the first of `icons` the theme has.
  QToolButton* AddButton(const char* name, const QString& text, const QString& hint, const QStringList& icons,
                         bool checkable = false);
  bool HandleKey(QKeyEvent& key);
  void PagesAvailable(int count);
  // The sink's store could not take a page: said once, in a box over the
  // window, as soon as the window learns of it.
  void TellStoreFailure();
  void ProgressUpdate(int percent);
  // A run that has ended, finished or stopped, or a sink that is gone shows
  // no progress: the end clears the panel as the run's 100 would, and no
  // late percentage of that run shows again.
  void ClearProgressOfEndedRun();
  void UpdateButtons();
  void ResetThumbs();
  // Watches the print just asked for: it may run later, when the report
  // prints itself again, and the status line then names its file.
  void WatchPrint();
  void PrintWritten(const std::string& file);

  TBRPreview* preview_;
  QTabWidget* tabs_;
  QWidget* tabThumbs_;
  QWidget* tabSearchResult_;
  QTableWidget* thumbGrid_;
  TBRThumbDelegate* thumbDelegate_;
  QGroupBox* searchGroup_;
  QLabel* searchTextLabel_;
  QListWidget* searchResultBox_;
  QLabel* panels_[3];
  bool showThumbs_ = true;
  bool showSearch_ = true;
  TBRZoomState initialZoom_ = TBRZoomState::brZoomToFit;
  int lastProgress_ = 0;
  bool selectingThumb_ = false;
  bool closing_ = false;
  // Stored pages printing from here; a close meanwhile cancels the print
  // and closes the window once it has ended (the sink lives until then).
  TBRPrintSession printSession_{*this};
  std::unique_ptr<printing::TPrintOutput> printWatch_;
  QString printedText_;
};

class TBRStandardPreviewInterface : public IBRPreviewInterface {
public:
  TBRStatusWindow* ShowPreview(TBRPrinter& sink) override;
  void ShowPreviewModal(TBRPrinter& sink) override;
  void PrepareSink(TBRPrinter& sink) override;
  // The window the last call opened (null once it closed).
  static TBRStandardPreview* LastWindow();
};

// Makes the standard preview the sink's preview and TBRProgressForm its
// printing progress window, and registers the text control editors. A
// program that shows reports calls it at its start; a preview asked for
// before that fails with a message naming this call. Calling it again puts
// the windows back (a test may have replaced them).
void RegisterReportWindows();
