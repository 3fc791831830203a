/*
 * Builds the preview window for a sink's stored pages: tool bar, thumbnails, search results, the
 * page view and a status bar. Commands, keys and thumbnail clicks that change the page meet in
 * ShowPage, which moves the view and keeps the thumbnail selection in step. While a run generates,
 * the page view's callbacks bring news of pages and percentages to PagesAvailable and
 * ProgressUpdate. Settings and printer setup come through hooks when the sink has a report.
 * Closing passes through closeEvent, which waits for a running print and then lets go of the sink
 * before the window deletes itself.
 */
#include "report/ui/br_standard_preview.h"

#include "report/ui/br_report_preview_link.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/files.h"
#include "platform/format.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/event_guard.h"
#include "platform/gui/icons.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/printing/print_output.h"
#include "platform/text.h"
#include "report/br_print_output.h"
#include "report/br_printer.h"
#include "report/page_list.h"
#include "report/ui/br_page_drawing.h"
#include "report/ui/br_printer_setup.h"
#include "report/ui/br_progress_form.h"
#include "report/ui/br_search.h"
#include "report/ui/br_text_editors.h"

namespace {

std::mutex hooksMutex;
TBRReportPreviewHooks& Hooks() {
  static TBRReportPreviewHooks hooks;
  return hooks;
}
// Gives back a copy, so a hook runs without the mutex held and may take long or open a dialog.
TBRReportPreviewHooks CurrentHooks() {
  std::lock_guard lock(hooksMutex);
  return Hooks();
}

// The window deletes itself when closed, and the guarded pointer then turns null by itself.
QPointer<TBRStandardPreview>& LastPreview() {
  static QPointer<TBRStandardPreview> last;
  return last;
}

// What the preview's settings give the sink; not while a threaded run
// holds the sink's settings (they were given before it started).
void ApplyToSink(TBRPrinter& sink, const TBRReportPreviewSettings& settings) {
  if (sink.SettingsFrozen()) return;
  sink.Title = settings.ReportTitle;
  sink.SetOrientation(settings.Orientation);
}

}  // namespace

void SetReportPreviewHooks(TBRReportPreviewHooks hooks) {
  std::lock_guard lock(hooksMutex);
  Hooks() = std::move(hooks);
}

// One title for the whole program, not one per window: UpdateStatus of an older preview shows the
// title set last.
QString& TBRStandardPreview::Title() {
  static QString title;
  return title;
}

// --- thumbnails ---------------------------------------------------------------------

TBRThumbDelegate::TBRThumbDelegate(TBRStandardPreview& preview) : QStyledItemDelegate(&preview), preview_(preview) {}

// Draws a page's thumbnail, its number and the selection frame. The page number is the row plus
// one, and images are kept by that number, so scrolling back does not draw the page again.
void TBRThumbDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect cell = option.rect;
  painter->fillRect(cell, option.palette.base());
  const int page = index.row() + 1;
  const QRect target = preview_.ThumbPageRect(cell);
  // Cached images fit one size, so a changed target size throws them away.
  if (target.size() != cacheSize_) {
    cache_.clear();
    cacheSize_ = target.size();
  }
  if (TBRPrinter* sink = preview_.Printer(); sink && target.width() > 0 && target.height() > 0) {
    auto it = cache_.find(page);
    if (it == cache_.end()) {
      // image stays null when the page cannot be fetched; nothing is cached then, and the next
      // paint asks the sink again.
      std::unique_ptr<printing::TPageImage> image;
      gui::GuardedCall([&] { image = sink->GetPage(page); });
      if (image) {
        QImage thumb(target.size(), QImage::Format_ARGB32_Premultiplied);
        thumb.fill(Qt::transparent);
        QPainter p(&thumb);
        BRDrawPage(p, QRect(QPoint(0, 0), target.size()), image.get());
        p.end();
        it = cache_.emplace(page, std::move(thumb)).first;
      }
    }
    if (it != cache_.end()) painter->drawImage(target.topLeft(), it->second);
  }
  // The page number at the cell's top left on the button face.
  const QString number = QString::number(page);
  const QFontMetrics fm(painter->font());
  const QRect textRect(cell.topLeft(), QSize(fm.horizontalAdvance(number) + 4, fm.height()));
  painter->fillRect(textRect, option.palette.button());
  painter->setPen(option.palette.buttonText().color());
  painter->drawText(textRect, Qt::AlignCenter, number);
  if (option.state & QStyle::State_Selected) {
    painter->setPen(QPen(option.palette.highlight().color(), 2));
    painter->drawRect(cell.adjusted(1, 1, -1, -1));
  }
}

// --- the window ------------------------------------------------------------------------

QToolButton* TBRStandardPreview::AddButton(const char* name, const QString& text, const QString& hint,
                                           const QStringList& icons, bool checkable) {
  auto* b = new QToolButton(this);
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(hint);
  gui::SetButtonIcon(b, gui::ThemeIcon(icons, QString(text).remove('&')));
  b->setCheckable(checkable);
  b->setFocusPolicy(Qt::NoFocus);
  // The tool bar is found by its object name, so it has to be created and named before the first
  // button.
  findChild<QToolBar*>("ToolBar")->addWidget(b);
  return b;
}

QToolButton* TBRStandardPreview::Button(const char* name) const { return findChild<QToolButton*>(name); }

TBRStandardPreview::TBRStandardPreview(QWidget* owner, TBRPrinter* sink) : QMainWindow(owner) {
  setObjectName("BRStandardPreview");
  // close() frees the window, so its creators use new and do not delete it; ShowPreviewModal also
  // waits for this deletion.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* toolBar = new QToolBar(this);
  toolBar->setObjectName("ToolBar");
  toolBar->setMovable(false);
  addToolBar(toolBar);
  auto* zoomGroup = new QButtonGroup(this);
  zoomGroup->addButton(AddButton("ZoomFit", "Fit", "Zoom to fit", {"zoom-fit-best", "zoom-fit-page"}, true));
  zoomGroup->addButton(AddButton("ZoomToWidth", "Width", "Zoom to width", {"zoom-fit-width"}, true));
  zoomGroup->addButton(AddButton("Zoom100", "100%", "100% Size", {"zoom-original"}, true));
  toolBar->addSeparator();
  AddButton("FirstPage", "|<", "First page", {"go-first-view", "go-first"});
  AddButton("PreviousPage", "<", "Previous page", {"go-previous-view", "go-previous"});
  AddButton("nextPage", ">", "Next page", {"go-next-view", "go-next"});
  AddButton("LastPage", ">|", "Last page", {"go-last-view", "go-last"});
  AddButton("GotoPageButton", "Go to", "Select a Page", {"go-jump"});
  AddButton("FindButton", "Find", "Search for Text", {"edit-find"});
  toolBar->addSeparator();
  AddButton("PrintSetup", "Setup", "Printer setup", {"document-page-setup", "document-properties"})->setEnabled(false);
  AddButton("Print", "Print", "Print", {"document-print"})->setEnabled(false);
  AddButton("SaveReport", "Save", "Save report", {"document-save"});
  AddButton("LoadReport", "Load", "Load report", {"document-open"});
  toolBar->addSeparator();
  AddButton("ExitButton", "&Close", "Close Preview", {"window-close", "application-exit"});

  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabWidget(central);
  tabs_->setObjectName("Tabs");
  tabs_->setFixedWidth(230);
  tabThumbs_ = new QWidget;
  tabThumbs_->setObjectName("TabThumbs");
  thumbGrid_ = new QTableWidget(0, 1, tabThumbs_);
  thumbGrid_->setObjectName("ThumbGrid");
  thumbGrid_->horizontalHeader()->hide();
  thumbGrid_->verticalHeader()->hide();
  thumbGrid_->setShowGrid(false);
  thumbGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  thumbGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
  thumbGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  thumbGrid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  thumbGrid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  thumbDelegate_ = new TBRThumbDelegate(*this);
  thumbGrid_->setItemDelegate(thumbDelegate_);
  thumbGrid_->viewport()->installEventFilter(this);
  (new QVBoxLayout(tabThumbs_))->addWidget(thumbGrid_);
  tabThumbs_->layout()->setContentsMargins(0, 0, 0, 0);
  tabSearchResult_ = new QWidget;
  tabSearchResult_->setObjectName("TabSearchResult");
  searchGroup_ = new QGroupBox("Search Text", tabSearchResult_);
  searchGroup_->setObjectName("SearchGroup");
  searchTextLabel_ = new QLabel(searchGroup_);
  searchTextLabel_->setObjectName("SearchTextLabel");
  (new QVBoxLayout(searchGroup_))->addWidget(searchTextLabel_);
  searchResultBox_ = new QListWidget(tabSearchResult_);
  searchResultBox_->setObjectName("SearchResultBox");
  searchResultBox_->setEnabled(false);
  auto* searchLayout = new QVBoxLayout(tabSearchResult_);
  searchLayout->setContentsMargins(0, 0, 0, 0);
  searchLayout->addWidget(searchGroup_);
  searchLayout->addWidget(searchResultBox_, 1);
  tabs_->addTab(tabThumbs_, "ThumbNails");
  tabs_->addTab(tabSearchResult_, "Search Results");
  preview_ = new TBRPreview(central);
  layout->addWidget(tabs_);
  layout->addWidget(preview_, 1);
  setCentralWidget(central);

  auto* status = new QStatusBar(this);
  status->setObjectName("StatusBar");
  setStatusBar(status);
  const int widths[3] = {40, 120, 50};
  const char* texts[3] = {"0%", "Page", ""};
  for (int i = 0; i < 3; ++i) {
    panels_[i] = new QLabel(texts[i], status);
    panels_[i]->setObjectName(QString("Panel%1").arg(i));
    panels_[i]->setMinimumWidth(widths[i]);
    panels_[i]->setFrameShape(QFrame::StyledPanel);
    if (i == 0) panels_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (i < 2) panels_[i]->setFixedWidth(widths[i]);
    status->addWidget(panels_[i], i == 2 ? 1 : 0);
  }

  // The report's preview settings, else maximised with everything shown.
  setWindowTitle("Report Preview : ");
  std::optional<TBRReportPreviewSettings> settings;
  if (sink)
    if (auto hook = CurrentHooks().Settings) settings = hook(*sink);
  int zoom = 100;
  if (settings) {
    showThumbs_ = settings->ShowThumbs;
    showSearch_ = settings->ShowSearch;
    initialZoom_ = settings->InitialZoom;
    zoom = settings->Zoom;
    Title() = text::Cp1252ToQString(settings->ReportTitle);
    ApplyToSink(*sink, *settings);
    // No MDI here: MDI styles open as normal windows.
    if (settings->FormStyle == TFormStyle::fsStayOnTop) setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(std::max(1, settings->PreviewWidth), std::max(1, settings->PreviewHeight));
    switch (settings->InitialState) {
      case TWindowState::wsMaximized: setWindowState(Qt::WindowMaximized); break;
      case TWindowState::wsMinimized: setWindowState(Qt::WindowMinimized); break;
      case TWindowState::wsNormal: setWindowState(Qt::WindowNoState); break;
    }
  } else {
    if (sink && !sink->Title.empty()) Title() = text::Cp1252ToQString(sink->Title);
    setWindowState(Qt::WindowMaximized);
    resize(1024, 768);
  }
  preview_->AttachPrinter(sink);
  if (!Title().isEmpty()) setWindowTitle(QStringLiteral("Report Preview : ") + Title());
  tabs_->setVisible(showThumbs_ || showSearch_);
  // removeTab does not delete the page, so thumbGrid_ and searchResultBox_ stay usable without
  // their tabs.
  if (!showThumbs_) tabs_->removeTab(tabs_->indexOf(tabThumbs_));
  if (!showSearch_) {
    // A tool bar shows its widgets through actions: hide the action.
    auto* toolBar = findChild<QToolBar*>("ToolBar");
    for (QAction* a : toolBar->actions())
      if (toolBar->widgetForAction(a) == Button("FindButton")) a->setVisible(false);
    tabs_->removeTab(tabs_->indexOf(tabSearchResult_));
  }
  ResetThumbs();
  switch (initialZoom_) {
    case TBRZoomState::brZoomToFit:
      preview_->ZoomToFit();
      Button("ZoomFit")->setChecked(true);
      break;
    case TBRZoomState::brZoomToWidth:
      preview_->ZoomToWidth();
      Button("ZoomToWidth")->setChecked(true);
      break;
    case TBRZoomState::brZoomOther:
      preview_->SetZoom(zoom);
      preview_->UpdateImageSize();
      Button("Zoom100")->setChecked(true);
      break;
  }

  preview_->OnPageAvailable = [this](TBRPreview&, int count) { PagesAvailable(count); };
  preview_->OnProgressUpdate = [this](TBRPreview&, int percent) { ProgressUpdate(percent); };
  auto command = [this](const char* name, std::function<void()> f) {
    connect(Button(name), &QToolButton::clicked, this, [f = std::move(f)] { gui::GuardedCall(f); });
  };
  command("ZoomFit", [this] {
    // Handles pending events first, so a waiting resize is applied before the zoom is worked out.
    QCoreApplication::processEvents();
    preview_->ZoomToFit();
  });
  command("ZoomToWidth", [this] {
    QCoreApplication::processEvents();
    preview_->ZoomToWidth();
  });
  command("Zoom100", [this] {
    QCoreApplication::processEvents();
    preview_->SetZoom(100);
  });
  command("FirstPage", [this] { ShowPage(1); });
  command("PreviousPage", [this] { ShowPage(preview_->PageNumber() - 1); });
  command("nextPage", [this] { ShowPage(preview_->PageNumber() + 1); });
  command("LastPage", [this] {
    if (Printer()) ShowPage(Printer()->PageCount());
  });
  command("GotoPageButton", [this] { GotoPageCommand(); });
  command("FindButton", [this] { FindCommand(); });
  command("PrintSetup", [this] { PrintSetupCommand(); });
  command("Print", [this] { PrintCommand(); });
  command("SaveReport", [this] { SaveCommand(); });
  command("LoadReport", [this] { LoadCommand(); });
  command("ExitButton", [this] { close(); });
  // A change the code makes itself sets selectingThumb_ first, as ShowPage would otherwise be
  // entered again from its own setCurrentCell. Row -1 means that there is no current cell.
  connect(thumbGrid_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    if (!selectingThumb_ && row >= 0) gui::GuardedCall([&] { ShowPage(row + 1); });
  });
  connect(searchResultBox_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    gui::GuardedCall([&] {
      // The "No matching text" row carries no number and gives 0, which leads to page 1. So does a
      // number beyond the end, such as 9 when a file with 5 pages has been loaded since the
      // search.
      const int page = item ? item->data(Qt::UserRole).toInt() : 0;
      ShowPage(Printer() && page >= 1 && page <= Printer()->PageCount() ? page : 1);
    });
  });
  // Installed on the application, so keys are seen whichever child of the window has the focus;
  // the destructor takes it off again.
  qApp->installEventFilter(this);
  if (thumbGrid_->rowCount() > 0) {
    selectingThumb_ = true;
    thumbGrid_->setCurrentCell(0, 0);
    selectingThumb_ = false;
  }
  UpdateButtons();
  UpdateStatus();
  ClearProgressOfEndedRun();
  // A store that failed before the window came up is told once it shows.
  QTimer::singleShot(0, this, [this] { gui::GuardedCall([this] { TellStoreFailure(); }); });
}

TBRStandardPreview::~TBRStandardPreview() { qApp->removeEventFilter(this); }

// For a new set of pages: the image cache is keyed by page number and would go on showing the old
// ones. PagesAvailable, which serves a growing set, keeps the cache.
void TBRStandardPreview::ResetThumbs() {
  thumbDelegate_->Clear();
  thumbGrid_->setRowCount(Printer() ? Printer()->PageCount() : 0);
  UpdateThumbGeometry();
  thumbGrid_->viewport()->update();
}

void TBRStandardPreview::UpdateThumbGeometry() {
  const int column = std::max(1, thumbGrid_->viewport()->width() - 4);
  thumbGrid_->setColumnWidth(0, column);
  const int thumbWidth = column - 20;
  double ratio = 11.0 / 8.5;
  if (TBRPrinter* sink = Printer(); sink && sink->PageWidth() > 0)
    ratio = static_cast<double>(sink->PageLength()) / sink->PageWidth();
  const int thumbHeight = static_cast<int>(std::lround(thumbWidth * ratio));
  const int rowHeight = std::max(24, thumbHeight - QFontMetrics(thumbGrid_->font()).height());
  thumbGrid_->verticalHeader()->setMinimumSectionSize(1);
  thumbGrid_->verticalHeader()->setDefaultSectionSize(rowHeight);
  for (int r = 0; r < thumbGrid_->rowCount(); ++r) thumbGrid_->setRowHeight(r, rowHeight);
}

QRect TBRStandardPreview::ThumbPageRect(const QRect& cell) const {
  // (left + 10, top + 10) to (right - 30, bottom - 10), right and bottom excluded.
  const int l = cell.x(), t = cell.y(), r = cell.x() + cell.width(), b = cell.y() + cell.height();
  // A cell of 196 x 212 at 0,0 gives 10,10 with 156 x 192. A cell 40 wide or less gives no
  // positive width, which paint checks before it draws.
  return QRect(l + 10, t + 10, (r - 30) - (l + 10), (b - 10) - (t + 10));
}

// The number goes to the page view unchecked, for instance 0 from the Previous button on page 1;
// the thumbnail selection moves for 1..PageCount alone. selectingThumb_ keeps that selection from
// calling back here.
void TBRStandardPreview::ShowPage(int number) {
  preview_->SetPageNumber(number);
  UpdateStatus();
  TBRPrinter* sink = Printer();
  if (sink && number >= 1 && number <= sink->PageCount()) {
    selectingThumb_ = true;
    thumbGrid_->setCurrentCell(number - 1, 0);
    selectingThumb_ = false;
  }
}

// Shows page and count, and in the last panel the first of these that exists: the printed file's
// text, the store failure, the title. It ends with UpdateButtons, so callers that refresh the
// status refresh the buttons too.
void TBRStandardPreview::UpdateStatus() {
  const int count = Printer() ? Printer()->PageCount() : 0;
  const std::optional<TBRStoreFailure> failure = Printer() ? Printer()->StoreFailure() : std::nullopt;
  QString pages = QString("Page") + " " + QString::number(preview_->PageNumber()) + " " + "of" + " " +
                  QString::number(count);
  // The count of a run whose pages could not all be stored is not the
  // report's end: the panel says so and grows to show it.
  if (failure) pages += QString::fromUtf8(" (unvollständig)");
  panels_[1]->setText(pages);
  panels_[1]->setFixedWidth(failure ? std::max(120, panels_[1]->sizeHint().width()) : 120);
  const QString failureText = failure ? text::Utf8ToQString(failure->StatusUtf8()) : QString();
  panels_[2]->setText(!printedText_.isEmpty() ? printedText_ : failure ? failureText : Title());
  panels_[2]->setToolTip(failureText);
  UpdateButtons();
}

// Tells of a store failure once per sink: the told mark is kept by the sink, not by the window, so
// a second preview of it stays quiet.
void TBRStandardPreview::TellStoreFailure() {
  TBRPrinter* sink = Printer();
  if (!sink || sink->StoreFailureTold()) return;
  const std::optional<TBRStoreFailure> failure = sink->StoreFailure();
  if (!failure) return;
  // Marked before the box: pages posted while it is open do not ask again,
  // nor does the report when its run has ended.
  sink->SetStoreFailureTold();
  gui::MessageBox(TMessageText::FromUtf8(failure->MessageUtf8()), gui::MB_OK | gui::MB_ICONERROR, this);
}

// Print and PrintSetup are switched on here and not off again, whereas SaveReport and LoadReport
// follow the busy state both ways.
void TBRStandardPreview::UpdateButtons() {
  TBRPrinter* sink = Printer();
  const bool finished = sink && sink->State() == TBRPrinterState::PrinterFinished;
  const bool busy = sink && sink->State() == TBRPrinterState::PrinterBusy;
  if (finished) {
    Button("PrintSetup")->setEnabled(true);
    Button("Print")->setEnabled(true);
  }
  // The store must not change under a generating run.
  Button("SaveReport")->setEnabled(sink && !busy);
  Button("LoadReport")->setEnabled(sink && !busy);
}

// The count passed in is not used. TellStoreFailure may open a message box, during which more
// pages can arrive, so PageCount is read after it.
void TBRStandardPreview::PagesAvailable(int) {
  UpdateStatus();
  TellStoreFailure();
  const int count = Printer() ? Printer()->PageCount() : 0;
  if (thumbGrid_->rowCount() != count) {
    thumbGrid_->setRowCount(count);
    UpdateThumbGeometry();
  }
  thumbGrid_->viewport()->update();
  UpdateButtons();
  ClearProgressOfEndedRun();
}

// Without a sink or with a finished one the percentage is cleared, so a window opened after the
// run does not keep its starting 0%.
void TBRStandardPreview::ClearProgressOfEndedRun() {
  TBRPrinter* sink = Printer();
  if (!sink || sink->State() == TBRPrinterState::PrinterFinished) ProgressUpdate(100);
}

// Clears the panel at 0 and 100 and otherwise shows steps of at least 5: after 0, 3 is skipped, 7
// is shown, 11 is skipped and 12 is shown. A new run has to report 0 first, since after 100 no
// percentage reaches 105.
void TBRStandardPreview::ProgressUpdate(int percent) {
  if (percent == 0 || percent == 100) {
    panels_[0]->setText("");
    lastProgress_ = percent;
    return;
  }
  if (percent >= lastProgress_ + 5) {
    panels_[0]->setText(QString::number(percent) + "%");
    lastProgress_ = percent;
  }
}

void TBRStandardPreview::GotoPageCommand() {
  TBRPrinter* sink = Printer();
  if (!sink) return;
  const int count = sink->PageCount();
  std::string value = std::to_string(preview_->PageNumber());
  const std::string caption = "Select a page from 1 to " + std::to_string(count);
  if (!gui::InputQuery(caption, "Enter page number", value, this)) return;
  int page = 1;
  try {
    std::size_t used = 0;
    const std::string trimmed = text::Trim(value);
    const int n = std::stoi(trimmed, &used);
    // The number has to fill the whole input: "12a" uses 2 of 3 characters and gives page 1, as
    // does 9 when there are 5 pages.
    if (used == trimmed.size() && n >= 1 && n <= count) page = n;
  } catch (const std::exception&) {
    // stoi throws on empty input, on text without a leading number and on overflow.
    page = 1;
  }
  ShowPage(page);
}

void TBRStandardPreview::FindCommand() {
  TSearchDlg dialog(this);
  if (dialog.exec() != QDialog::Accepted || dialog.Cancelled) return;
  SearchText(dialog.SearchText(), dialog.MatchCase()->isChecked());
}

// Asks the sink for its pages one by one and lists those that match, with the page number as item
// data for the click handler. A page the sink does not return is passed over. Without a hit the
// box holds one message row and is disabled.
void TBRStandardPreview::SearchText(const std::string& text, bool matchCase) {
  TBRPrinter* sink = Printer();
  searchResultBox_->setEnabled(true);
  searchResultBox_->clear();
  searchTextLabel_->setText(text::Cp1252ToQString(text));
  if (showSearch_) tabs_->setCurrentWidget(tabSearchResult_);
  const int count = sink ? sink->PageCount() : 0;
  for (int n = 1; n <= count; ++n) {
    std::unique_ptr<printing::TPageImage> page = sink->GetPage(n);
    if (page && BRSearchPageText(text, *page, matchCase)) {
      auto* item = new QListWidgetItem(QString("Page") + " " + QString::number(n), searchResultBox_);
      item->setData(Qt::UserRole, n);
    }
  }
  if (searchResultBox_->count() == 0) {
    searchResultBox_->addItem("No matching text");
    searchResultBox_->setEnabled(false);
  }
}

void TBRStandardPreview::PrintSetupCommand() {
  TBRPrinter* sink = Printer();
  if (!sink) return;
  // The test is whether the hook gave an answer, not what it was: false for a cancelled dialog
  // also returns here, and nullopt goes on to the sink's own dialog.
  if (auto hook = CurrentHooks().PrinterSetup)
    if (hook(*sink, this)) return;
  RunSinkPrinterSetup(*sink, this);
}

// Waits for the file of the print about to start. A new watch replaces an earlier one that has had
// no file yet.
void TBRStandardPreview::WatchPrint() {
  printWatch_ = std::make_unique<printing::TPrintOutput>();
  // The call is posted to qApp, which outlives the window, and the guarded pointer is tested when
  // the call runs in the application's thread.
  QPointer<TBRStandardPreview> self(this);
  printWatch_->SetOnFile([self](const std::string& file) {
    // The virtual printer may finish on a worker thread.
    QMetaObject::invokeMethod(
        qApp,
        [self, file] {
          if (self) self->PrintWritten(file);
        },
        Qt::QueuedConnection);
  });
}

void TBRStandardPreview::PrintWritten(const std::string& file) {
  // One print, one file: later prints elsewhere are not this window's news.
  printWatch_.reset();
  printedText_ = BRPrintedFilesText({file});
  UpdateStatus();
}

// Takes one of two ways. When the sink has a report and the pages were not loaded from a file, the
// report is asked to print again, and nothing happens unless the sink has finished. Otherwise the
// stored pages are printed through the session, which can stop them.
void TBRStandardPreview::PrintCommand() {
  TBRPrinter* sink = Printer();
  if (!sink) return;
  if (!BRFileLoadedFlag() && sink->NotifyReport()) {
    // The report prints itself again; not while it is still generating.
    if (sink->State() == TBRPrinterState::PrinterFinished) {
      WatchPrint();
      sink->NotifyReport()->PostPrintRequest(*sink);
    }
    return;
  }
  // Has to come before the loaded mark is changed: a refused Run returns Busy without calling
  // ended, and the mark would not be put back.
  if (printSession_.Running()) return;
  // Stored pages of a run that could not store them all: refused, not
  // printed as the whole report.
  sink->RequireWholeStore(TBRStoredPagesUse::Print);
  WatchPrint();
  // The old mark is put back by ended, which also runs when Print throws.
  const bool loaded = sink->LoadedFromFile();
  sink->SetLoadedFromFile(true);  // stored pages, not a new run
  printSession_.Run([sink] { sink->Print(); }, [sink] { sink->Cancel(); },
                    [sink, loaded] { sink->SetLoadedFromFile(loaded); });
}

void TBRStandardPreview::SaveCommand() {
  TBRPrinter* sink = Printer();
  if (!sink || sink->State() == TBRPrinterState::PrinterBusy) return;
  sink->RequireWholeStore(TBRStoredPagesUse::Save);  // before a file name is asked for
  gui::FileDialogRequest rq;
  rq.save = true;
  rq.title = "Save report";
  rq.filter = BRPageFileFilter();
  rq.filterIndex = 1;
  rq.defaultExt = kBRPageFileExtension;
  rq.parent = this;
  const gui::FileDialogResult r = gui::ExecuteFileDialog(rq);
  if (!r.ok || r.filterIndex != 1) return;
  sink->Save(r.fileName);
}

// Replaces the sink's pages by those of a file. The sink object stays the same, so the view is
// attached to it anew after Load and the thumbnails are rebuilt.
void TBRStandardPreview::LoadCommand() {
  TBRPrinter* sink = Printer();
  if (!sink) return;
  gui::FileDialogRequest rq;
  rq.title = "Load report";
  rq.filter = BRPageFileFilter();
  rq.filterIndex = 1;
  rq.defaultExt = kBRPageFileExtension;
  rq.parent = this;
  const gui::FileDialogResult r = gui::ExecuteFileDialog(rq);
  if (!r.ok) return;
  if (!platform::FileExists(r.fileName)) {
    gui::ShowMessage("File does not exist", this);
    return;
  }
  // A generating run still writes into the store: wait for its end.
  QPointer<TBRStandardPreview> self(this);
  // The loop handles events while it waits, so the window may be closed or get another sink
  // meanwhile; hence the checks here and after it. The guarded pointer is tested before Printer()
  // touches the window.
  while (self && Printer() == sink && sink->State() == TBRPrinterState::PrinterBusy)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  if (!self || Printer() != sink) return;
  // Runs at the end of the inner block even when Load throws, so the window shows what the sink
  // then holds. ShowPage(1) needs it done and therefore stands outside the block.
  struct Refresh {
    TBRStandardPreview& w;
    ~Refresh() {
      w.preview_->AttachPrinter(w.Printer());
      w.preview_->UpdateImageSize();
      w.ResetThumbs();
      w.UpdateStatus();
    }
  };
  {
    Refresh refresh{*this};
    preview_->Image()->SetPage(0);
    sink->Load(r.fileName);
    Title() = text::Utf8ToQString(r.fileName);
    // The loaded file is the window's latest news, not an earlier print.
    printedText_.clear();
  }
  ShowPage(1);
  if (thumbGrid_->rowCount() > 0) {
    selectingThumb_ = true;
    thumbGrid_->setCurrentCell(0, 0);
    selectingThumb_ = false;
  }
  Button("Print")->setEnabled(true);
  Button("PrintSetup")->setEnabled(true);
}

// A close during a print is ignored; the session closes the window when the print has ended.
// closing_ makes the sink hear of the close once, also when processEvents below brings another
// close.
void TBRStandardPreview::closeEvent(QCloseEvent* e) {
  if (printSession_.HoldClose()) {
    e->ignore();
    return;
  }
  if (!closing_) {
    closing_ = true;
    if (TBRPrinter* sink = Printer()) {
      // Detached first, because the view would otherwise hold a pointer to a sink that may be
      // gone; sink is not used after the notice.
      preview_->AttachPrinter(nullptr);
      sink->NotifyPreviewClosed();  // may free the sink
    }
    QCoreApplication::processEvents();
  }
  e->accept();
}

// Returning true swallows a key, false lets the event go on to its receiver.
bool TBRStandardPreview::eventFilter(QObject* watched, QEvent* e) {
  if (watched == thumbGrid_->viewport() && e->type() == QEvent::Resize) {
    UpdateThumbGeometry();
    return false;
  }
  // The receiver first: the events of other objects are none of ours, and a
  // message a generating worker posts to the status window is only read by
  // that window, once it has taken it over from the worker.
  auto* w = qobject_cast<QWidget*>(watched);
  // window() of a dialog opened over the preview is that dialog, so its keys stay its own.
  if (!w || e->type() != QEvent::KeyPress || w->window() != this) return false;
  auto* key = static_cast<QKeyEvent*>(e);
  bool handled = false;
  gui::GuardedCall([&] { handled = HandleKey(*key); });
  return handled;
}

bool TBRStandardPreview::HandleKey(QKeyEvent& key) {
  const bool ctrlAlone = key.modifiers() == Qt::ControlModifier;
  const int page = preview_->PageNumber();
  const int count = Printer() ? Printer()->PageCount() : 0;
  QScrollBar* bar = preview_->verticalScrollBar();
  switch (key.key()) {
    case Qt::Key_Escape: close(); return true;
    case Qt::Key_PageUp: ShowPage(ctrlAlone ? 1 : page - 1); return true;
    case Qt::Key_Home: ShowPage(1); return true;
    case Qt::Key_PageDown: ShowPage(ctrlAlone ? count : page + 1); return true;
    case Qt::Key_End: ShowPage(count); return true;
    // Up scrolls first and turns the page at the top. The previous page then opens one step above
    // its bottom: with a maximum of 600 and a step of 20 at 580. At the top of page 1 the key is
    // used up without effect.
    case Qt::Key_Up:
      if (bar->value() > 0) {
        bar->setValue(bar->value() - bar->singleStep());
      } else if (page > 1) {
        ShowPage(page - 1);
        bar->setValue(std::max(0, bar->maximum() - bar->singleStep()));
      }
      return true;
    case Qt::Key_Down:
      // Down turns the page when the bar is at its end, also when the page fits and both values
      // are 0.
      if (bar->value() < bar->maximum())
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->singleStep()));
      else if (page < count)
        ShowPage(page + 1);
      return true;
    default: return false;
  }
}

// --- the interface ----------------------------------------------------------------------------

TBRStandardPreview* TBRStandardPreviewInterface::LastWindow() { return LastPreview().data(); }

// Opens a window that lives on after the call until it is closed, and returns the status window of
// its page view.
TBRStatusWindow* TBRStandardPreviewInterface::ShowPreview(TBRPrinter& sink) {
  auto* window = new TBRStandardPreview(nullptr, &sink);
  LastPreview() = window;
  window->show();
  window->UpdateStatus();
  return window->Preview()->StatusWindow();
}

// Gives the sink the report's title and orientation without a window; it has to come before a
// threaded run freezes the settings, as ApplyToSink does nothing from then on.
void TBRStandardPreviewInterface::PrepareSink(TBRPrinter& sink) {
  if (auto hook = CurrentHooks().Settings)
    if (const auto settings = hook(sink)) ApplyToSink(sink, *settings);
}

void TBRStandardPreviewInterface::ShowPreviewModal(TBRPrinter& sink) {
  auto* window = new TBRStandardPreview(nullptr, &sink);
  LastPreview() = window;
  window->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  // The loop ends with the window's destruction, not with hiding, so a close held back by a
  // running print keeps the call waiting.
  QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
  window->show();
  window->UpdateStatus();
  loop.exec();
}

// Nothing is opened here: the factories make a new object at each call, and LinkReportPreview sets
// the hooks that later previews copy.
void RegisterReportWindows() {
  SetPreviewInterfaceFactory([] { return std::make_unique<TBRStandardPreviewInterface>(); });
  SetProgressWindowFactory([](TBRPrinter& sink) { return CreateProgressWindow(sink); });
  LinkReportPreview();
  RegisterTextControlEditors();
}
