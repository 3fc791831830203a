// The standard preview window driven as a user would: keys, buttons, the
// page prompt, search, save and load through the file dialog, the status bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QListView>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

#include "page_fixture.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/rich_dialogs.h"
#include "report/ui/br_search.h"
#include "report/ui/br_standard_preview.h"

using namespace reportuitest;

namespace {

// Counts a pixel as drawn when its gray value is in the darker half, so white paper and pale
// smoothing around letters are left out.
bool Ink(QRgb c) { return qGray(c) < 128; }

// Gives each test a finished three-page report and an open window over it. The window works on a
// plain pointer to the sink, so the sink has to stay alive until the window is gone.
class StandardPreviewTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The flag is shared by the whole program and a load sets it, so a value left by an earlier
    // test would make the check after a load meaningless.
    BRFileLoadedFlag() = false;
    sink = MakeSink(3, false, {{"Alpha line", "Euro 5 \x80 total"}, {"beta LINE"}, {"Gamma"}});
    window = new TBRStandardPreview(nullptr, sink.get());
    // A maximised state is cleared before the resize, so that 900 by 700 counts. Zoom to fit and
    // the scroll ranges depend on the size of the window.
    window->setWindowState(Qt::WindowNoState);
    window->resize(900, 700);
    window->show();
    Pump();
  }
  void TearDown() override {
    // The window may be gone already, as after Esc in KeysPageThrough. Closing only starts its
    // end: Pump lets the deletion happen while the sink still exists, and only then is the sink
    // released.
    if (window) window->close();
    Pump();
    sink.reset();
  }
  std::string Status() const { return window->StatusPanel(1)->text().toStdString(); }
  std::string Path(const std::string& name) const { return TempDir() + "/" + name; }

  std::unique_ptr<TBRPrinter> sink;
  // Turns null by itself when the window is deleted, which is how the tests see that a closed
  // window is really gone.
  QPointer<TBRStandardPreview> window;
};

TEST_F(StandardPreviewTest, OpensOnPageOneAtZoomToFitWithThumbnails) {
  EXPECT_EQ(window->windowTitle(), "Report Preview : Monthly calls");
  EXPECT_EQ(Status(), "Page 1 of 3");
  EXPECT_EQ(window->StatusPanel(2)->text(), "Monthly calls");
  EXPECT_EQ(window->ThumbGrid()->rowCount(), 3);
  EXPECT_EQ(window->ThumbGrid()->currentRow(), 0);
  EXPECT_TRUE(window->Button("ZoomFit")->isChecked());
  EXPECT_EQ(window->Preview()->ZoomState(), TBRZoomState::brZoomToFit);
  EXPECT_EQ(window->Tabs()->tabText(0), "ThumbNails");
  EXPECT_EQ(window->Tabs()->tabText(1), "Search Results");
  EXPECT_EQ(window->Button("ExitButton")->text(), "&Close");
  EXPECT_EQ(window->Button("GotoPageButton")->toolTip(), "Select a Page");
  EXPECT_TRUE(window->Button("Print")->isEnabled());
  EXPECT_FALSE(window->SearchResultBox()->isEnabled());
  // The whole page fits into the box.
  const QSize box = window->Preview()->contentsRect().size();
  EXPECT_LE(window->Preview()->Image()->height(), box.height());
  const QImage shot = window->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  const QString png = QString::fromStdString(TempDir()) + "/preview.png";
  shot.save(png);
  // With the variable set to a file name, a copy of the picture is kept for looking at. No check
  // depends on it.
  if (const char* keep = std::getenv("TELVANTO_PREVIEW_PNG")) shot.save(keep);
  // Ink inside the page rectangle of the preview image, in window coordinates.
  TBRPreviewImage* image = window->Preview()->Image();
  const QRect page(image->mapTo(window.data(), QPoint(0, 0)), image->size());
  int ink = 0;
  // The margin of 5 pixels keeps the border and the shadow out of the count. They are dark too and
  // would pass for text on an empty page.
  for (int y = page.top() + 5; y < page.bottom() - 5; ++y)
    for (int x = page.left() + 5; x < page.right() - 5; ++x) ink += Ink(shot.pixel(x, y));
  EXPECT_GT(ink, 50);
  // Border on the left edge, shadow at the right.
  EXPECT_TRUE(Ink(shot.pixel(page.left(), page.center().y())));
  // QRect::right() is left + width - 1, so this reads the last column of the image and not the one
  // beside it.
  EXPECT_TRUE(Ink(shot.pixel(page.right(), page.center().y())));
  // Thumbnails were rendered for visible rows only, each once.
  EXPECT_GE(window->ThumbDelegate()->CachedCount(), 1u);
  EXPECT_LE(window->ThumbDelegate()->CachedCount(), 3u);
}

// Pixels of the button's picture that are drawn (not transparent).
int Inked(const QIcon& icon) {
  // A pixmap may come back in another size than asked for, so the loops below use the size of the
  // image itself. ARGB32 makes sure that there is an alpha value to read.
  const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
  return n;
}

TEST_F(StandardPreviewTest, EveryToolButtonShowsAThemePictureAndKeepsTextAndHint) {
  struct Case {
    const char* name;
    const char* text;
    const char* hint;
    const char* icon;
  };
  const Case cases[] = {
      {"ZoomFit", "Fit", "Zoom to fit", "zoom-fit-best"},
      {"ZoomToWidth", "Width", "Zoom to width", "zoom-fit-width"},
      {"Zoom100", "100%", "100% Size", "zoom-original"},
      {"FirstPage", "|<", "First page", "go-first-view"},
      {"PreviousPage", "<", "Previous page", "go-previous-view"},
      {"nextPage", ">", "Next page", "go-next-view"},
      {"LastPage", ">|", "Last page", "go-last-view"},
      {"GotoPageButton", "Go to", "Select a Page", "go-jump"},
      {"FindButton", "Find", "Search for Text", "edit-find"},
      {"PrintSetup", "Setup", "Printer setup", "document-properties"},
      {"Print", "Print", "Print", "document-print"},
      {"SaveReport", "Save", "Save report", "document-save"},
      {"LoadReport", "Load", "Load report", "document-open"},
      {"ExitButton", "&Close", "Close Preview", "window-close"},
  };
  // Every button of the bar is in the table (Qt's own extension arrow aside).
  int toolBarButtons = 0;
  // The search goes by object name, so the bar has to keep the name "ToolBar". Comparing the count
  // with the table means that a new button without a row fails here, as 15 against 14.
  for (QToolButton* b : window->findChild<QWidget*>("ToolBar")->findChildren<QToolButton*>())
    toolBarButtons += !b->objectName().startsWith("qt_");
  EXPECT_EQ(toolBarButtons, int(std::size(cases)));
  for (const Case& c : cases) {
    QToolButton* b = window->Button(c.name);
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_FALSE(b->icon().isNull()) << c.name;
    EXPECT_FALSE(b->icon().pixmap(16, 16).isNull()) << c.name;
    // A picture can exist and still be fully transparent, which the null checks above let through.
    // More than 10 drawn pixels out of about 256 shows that something is visible.
    EXPECT_GT(Inked(b->icon()), 10) << c.name;
    EXPECT_EQ(b->icon().name(), c.icon) << c.name;
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << c.name;
    EXPECT_EQ(b->text(), c.text) << c.name;
    EXPECT_EQ(b->toolTip(), c.hint) << c.name;
  }
  // The variable names a folder, which must exist already, since saving a picture does not create
  // one.
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) window->grab().save(QString(keep) + "/standard_preview.png");
}

TEST_F(StandardPreviewTest, CloseButtonKeepsItsAltKeyWithoutShowingText) {
  QToolButton* close = window->Button("ExitButton");
  EXPECT_EQ(close->toolButtonStyle(), Qt::ToolButtonIconOnly);
  // Qt takes the shortcut from the "&" in the button's text, "&Close", even though the icon-only
  // style does not draw that text. Changing the text therefore changes the key as well.
  EXPECT_EQ(close->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
}

TEST_F(StandardPreviewTest, KeysPageThrough) {
  struct Step {
    int key;
    Qt::KeyboardModifiers mods;
    int page;
  };
  // The steps build on each other, each starting from the page the last one left. The third
  // PageDown is pressed on page 3 and must stay there. Ctrl+PageDown from page 1 lands on 3 and
  // not on 2, so it is a jump to the end.
  const Step steps[] = {
      {Qt::Key_PageDown, Qt::NoModifier, 2}, {Qt::Key_PageDown, Qt::NoModifier, 3},
      {Qt::Key_PageDown, Qt::NoModifier, 3}, {Qt::Key_PageUp, Qt::NoModifier, 2},
      {Qt::Key_Home, Qt::NoModifier, 1},     {Qt::Key_PageDown, Qt::ControlModifier, 3},
      {Qt::Key_PageUp, Qt::ControlModifier, 1}, {Qt::Key_End, Qt::NoModifier, 3},
      {Qt::Key_PageUp, Qt::NoModifier, 2},
  };
  for (const Step& s : steps) {
    QTest::keyClick(window->Preview(), static_cast<Qt::Key>(s.key), s.mods);
    EXPECT_EQ(window->Preview()->PageNumber(), s.page) << s.key;
    EXPECT_EQ(Status(), "Page " + std::to_string(s.page) + " of 3");
    // Rows count from 0 and pages from 1, so page 3 is row 2.
    EXPECT_EQ(window->ThumbGrid()->currentRow(), s.page - 1);
  }
  // Down scrolls through a page taller than the box, then moves on.
  window->Preview()->SetZoom(200);
  QScrollBar* bar = window->Preview()->verticalScrollBar();
  // Without a scroll range Down would turn the page at once, and the checks below would say
  // nothing about scrolling. The steps above ended on page 2, which is the page expected after the
  // first Down.
  ASSERT_GT(bar->maximum(), 0);
  QTest::keyClick(window->Preview(), Qt::Key_Down);
  EXPECT_EQ(window->Preview()->PageNumber(), 2);
  EXPECT_GT(bar->value(), 0);
  // Limits the loop to 10000 key presses, so that a Down that gets stuck fails the next check
  // instead of hanging the test.
  int guard = 0;
  while (window->Preview()->PageNumber() == 2 && guard++ < 10000) QTest::keyClick(window->Preview(), Qt::Key_Down);
  EXPECT_EQ(window->Preview()->PageNumber(), 3);
  // A page reached by scrolling down starts at its top. The way back, further down, ends at the
  // bottom of the previous page, so reading goes on without a gap in either direction.
  EXPECT_EQ(bar->value(), 0);
  // At the bottom of the last page Down stays there.
  bar->setValue(bar->maximum());
  QTest::keyClick(window->Preview(), Qt::Key_Down);
  EXPECT_EQ(window->Preview()->PageNumber(), 3);
  // Up at the top goes to the previous page's bottom.
  bar->setValue(0);
  QTest::keyClick(window->Preview(), Qt::Key_Up);
  EXPECT_EQ(window->Preview()->PageNumber(), 2);
  EXPECT_GT(bar->value(), 0);
  // Esc closes the window.
  QTest::keyClick(window->Preview(), Qt::Key_Escape);
  // The window is deleted from the event loop and not within the key press, so the pointer turns
  // null only after Pump.
  Pump();
  EXPECT_TRUE(window.isNull());
}

TEST_F(StandardPreviewTest, ButtonsAndThumbnailsShowPages) {
  window->Button("LastPage")->click();
  EXPECT_EQ(window->Preview()->PageNumber(), 3);
  window->Button("PreviousPage")->click();
  EXPECT_EQ(window->Preview()->PageNumber(), 2);
  window->Button("FirstPage")->click();
  // Pressed on page 1, where there is no previous page, so the number must stay 1.
  window->Button("PreviousPage")->click();
  EXPECT_EQ(window->Preview()->PageNumber(), 1);
  window->Button("nextPage")->click();
  EXPECT_EQ(window->Preview()->PageNumber(), 2);
  // Moving the current row turns the page too. KeysPageThrough checks the other direction, from
  // page to row, so the two have to follow each other without going round in circles.
  window->ThumbGrid()->setCurrentCell(2, 0);
  EXPECT_EQ(window->Preview()->PageNumber(), 3);
  EXPECT_EQ(Status(), "Page 3 of 3");
}

TEST_F(StandardPreviewTest, ZoomButtons) {
  window->Button("Zoom100")->click();
  EXPECT_EQ(window->Preview()->Zoom(), 100);
  EXPECT_TRUE(window->Button("Zoom100")->isChecked());
  window->Button("ZoomToWidth")->click();
  EXPECT_EQ(window->Preview()->ZoomState(), TBRZoomState::brZoomToWidth);
  // The checked button follows the zoom state, so choosing the width must release the 100% button.
  EXPECT_FALSE(window->Button("Zoom100")->isChecked());
  window->Button("ZoomFit")->click();
  EXPECT_EQ(window->Preview()->ZoomState(), TBRZoomState::brZoomToFit);
}

TEST_F(StandardPreviewTest, GotoPageAsksAndFallsBackToPageOne) {
  struct Case {
    const char* answer;
    bool ok;
    int page;
  };
  // The cases run in order on one window. Valid answers in between move it away from page 1, so
  // that a fall back to 1 can be told from no move at all. "4" is beyond the three pages, and "2x"
  // is not read as 2. The last answer is cancelled, so its 3 is ignored and page 1 stays.
  const Case cases[] = {{"3", true, 3}, {"0", true, 1}, {"2", true, 2}, {"abc", true, 1}, {"3", true, 3},
                        {"4", true, 1}, {"2", true, 2}, {"2x", true, 1}, {"3", false, 1}};
  std::vector<gui::InputQueryRequest> asked;
  for (const Case& c : cases) {
    // Answers in place of the input box while it is in scope. The value is passed by reference and
    // takes the answer; the result stands for OK or Cancel. The request is copied because it is
    // checked after the loop.
    gui::ScopedInputQueryHook hook([&](const gui::InputQueryRequest& rq, std::string& value) {
      asked.push_back(rq);
      value = c.answer;
      return c.ok;
    });
    window->Button("GotoPageButton")->click();
    EXPECT_EQ(window->Preview()->PageNumber(), c.page) << c.answer;
  }
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].caption, "Select a page from 1 to 3");
  EXPECT_EQ(asked[0].prompt, "Enter page number");
  EXPECT_EQ(asked[0].value, "1");
  // The box is filled in with the current page. The first question came on page 1, the second
  // after the jump to page 3.
  EXPECT_EQ(asked[1].value, "3");
}

TEST_F(StandardPreviewTest, SearchListsPagesOrNoMatchingText) {
  struct Case {
    const char* text;
    bool matchCase;
    std::vector<std::string> entries;
  };
  // "line" without case finds both "Alpha line" and "beta LINE"; with case only the first. "Page
  // text" is in none of the lines given in SetUp and is still expected on all three pages, so the
  // pages carry text besides those lines.
  const Case cases[] = {
      {"line", false, {"Page 1", "Page 2"}},
      {"line", true, {"Page 1"}},
      {"LINE", true, {"Page 2"}},
      {"Page text", false, {"Page 1", "Page 2", "Page 3"}},
      {"\x80", true, {"Page 1"}},
      {"nowhere", false, {"No matching text"}},
      // Drawn in two pieces: each is found, the joined text is not.
      {"Alpha lineEuro", false, {"No matching text"}},
  };
  for (const Case& c : cases) {
    window->SearchText(c.text, c.matchCase);
    std::vector<std::string> got;
    for (int i = 0; i < window->SearchResultBox()->count(); ++i)
      got.push_back(window->SearchResultBox()->item(i)->text().toStdString());
    EXPECT_EQ(got, c.entries) << c.text;
    // The message for no match is an entry in the same box as the results. The box is disabled
    // then, so the message cannot be clicked as if it were a page.
    EXPECT_EQ(window->SearchResultBox()->isEnabled(), c.entries[0] != "No matching text");
    EXPECT_EQ(window->SearchTextLabel()->text(), text::Cp1252ToQString(c.text));
  }
  // Clicking a result shows its page.
  window->SearchText("beta", false);
  QListWidget* box = window->SearchResultBox();
  // Item rectangles are in the coordinates of the viewport, so the click has to go to the viewport
  // and not to the box. Only "beta LINE" matches, which makes item 0 the entry for page 2.
  const QRect r = box->visualItemRect(box->item(0));
  QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(window->Preview()->PageNumber(), 2);
}

TEST_F(StandardPreviewTest, FindButtonRunsTheSearchDialog) {
  bool seen = false;
  // The click on FindButton does not return until the dialog closes, so the user's part is queued
  // before it and runs inside the dialog's own event loop. The flag shows that the dialog was
  // really met.
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<TSearchDlg*>(QApplication::activeModalWidget());
    if (!dlg) return;
    seen = true;
    EXPECT_EQ(dlg->windowTitle(), "Search for Text");
    EXPECT_EQ(dlg->MatchCase()->text(), "Match case");
    // Typed in small letters with the check box untouched, "gamma" has to find "Gamma" on page 3.
    // The dialog therefore ignores case unless told otherwise.
    QTest::keyClicks(dlg->SearchEdit(), "gamma");
    dlg->SearchButton()->click();
  });
  window->Button("FindButton")->click();
  EXPECT_TRUE(seen);
  ASSERT_EQ(window->SearchResultBox()->count(), 1);
  EXPECT_EQ(window->SearchResultBox()->item(0)->text(), "Page 3");
  // Cancel leaves the list as it was.
  QTimer::singleShot(0, [&] {
    if (auto* dlg = qobject_cast<TSearchDlg*>(QApplication::activeModalWidget())) dlg->CancelButton()->click();
  });
  window->Button("FindButton")->click();
  EXPECT_EQ(window->SearchResultBox()->item(0)->text(), "Page 3");
}

TEST_F(StandardPreviewTest, ProgressPanelFollowsTheFivePercentRule) {
  // Progress comes from a run going on.
  TBRPrinter running;
  running.BeginDocument();
  running.NewPage();
  QPointer<TBRStandardPreview> w = new TBRStandardPreview(nullptr, &running);
  w->show();
  Pump(5);
  EXPECT_EQ(w->StatusPanel(0)->text().toStdString(), "0%");
  struct Step {
    int percent;
    const char* shown;
  };
  // A new value is shown once it is at least 5 ahead of the one on display: 7 leaves 5%, 14 leaves
  // 10%, and 16 is 6 ahead of 10 and appears as it is, not rounded to 15. At 100 the panel is
  // emptied. It stays empty at 0 and 4, and counting begins again with 5%.
  const Step steps[] = {{3, "0%"}, {5, "5%"}, {7, "5%"}, {10, "10%"}, {14, "10%"}, {16, "16%"},
                        {100, ""}, {0, ""},   {4, ""},   {5, "5%"}};
  for (const Step& s : steps) {
    running.SetProgress(s.percent);
    Pump(5);
    EXPECT_EQ(w->StatusPanel(0)->text().toStdString(), s.shown) << s.percent;
  }
  // The window refers to the local printer, so it has to be closed and deleted before the printer
  // goes out of scope.
  w->close();
  Pump(5);
}

// The pages of a run that has ended show no progress, however the window met them.
TEST_F(StandardPreviewTest, ProgressPanelIsClearOverAnEndedRun) {
  // The fixture's run ended before its window was made, so the panel is empty and does not show
  // the "0%" a running one starts with.
  EXPECT_EQ(window->StatusPanel(0)->text().toStdString(), "");
}

TEST_F(StandardPreviewTest, SaveAndLoadRenderIdenticalPages) {
  // Rendered before anything is loaded, since each load below replaces the pages of this same
  // sink. Both the plain and the packed file are compared with these pictures.
  const std::vector<QImage> original = RenderPages(*sink);
  ASSERT_EQ(original.size(), 3u);
  for (bool compressed : {false, true}) {
    auto source = MakeSink(3, compressed, {{"Alpha line", "Euro 5 \x80 total"}, {"beta LINE"}, {"Gamma"}});
    QPointer<TBRStandardPreview> saver = new TBRStandardPreview(nullptr, source.get());
    const std::string file = Path(compressed ? "packed.BRP" : "plain.brp");
    std::vector<gui::FileDialogRequest> requests;
    {
      // Answers the save dialog with the chosen path. The inner block ends the hook before the
      // load installs its own, which checks for a different request.
      gui::ScopedFileDialogHook hook([&](const gui::FileDialogRequest& rq) {
        requests.push_back(rq);
        return gui::FileDialogResult{true, file, 1, false};
      });
      saver->Button("SaveReport")->click();
    }
    saver->close();
    Pump();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].title, "Save report");
    EXPECT_EQ(requests[0].filter, "BandReport file (*.BRP)|*.BRP");
    EXPECT_EQ(requests[0].defaultExt, "BRP");
    ASSERT_TRUE(QFile::exists(QString::fromStdString(file)));
    // Byte 18 of the file tells the two forms apart: zero for a plain file, not zero for a
    // compressed one. This shows that the setting of the source reached the disk.
    EXPECT_EQ(ReadFile(file)[18] != 0, compressed);

    // Load into the open preview of another report.
    {
      gui::ScopedFileDialogHook hook([&](const gui::FileDialogRequest& rq) {
        EXPECT_FALSE(rq.save);
        EXPECT_EQ(rq.title, "Load report");
        return gui::FileDialogResult{true, file, 1, false};
      });
      // Leaves page 1 first, so that page 1 after the load proves that the window went back to the
      // start.
      window->Button("nextPage")->click();
      window->Button("LoadReport")->click();
    }
    EXPECT_TRUE(BRFileLoadedFlag());
    EXPECT_EQ(window->Preview()->PageNumber(), 1);
    EXPECT_EQ(window->StatusPanel(2)->text().toStdString(), file);
    EXPECT_EQ(window->ThumbGrid()->rowCount(), 3);
    EXPECT_EQ(window->ThumbGrid()->currentRow(), 0);
    EXPECT_TRUE(window->Button("Print")->isEnabled());
    EXPECT_TRUE(window->Preview()->Image()->HasPage());
    EXPECT_EQ(Status(), "Page 1 of 3");
    {
      // The loaded page is drawn in the window.
      const QImage shot = window->grab().toImage();
      TBRPreviewImage* image = window->Preview()->Image();
      const QRect page(image->mapTo(window.data(), QPoint(0, 0)), image->size());
      int ink = 0;
      for (int y = page.top() + 5; y < page.bottom() - 5; ++y)
        for (int x = page.left() + 5; x < page.right() - 5; ++x) ink += Ink(shot.pixel(x, y));
      EXPECT_GT(ink, 50);
    }
    // The load goes into the sink the window was built on, so rendering that sink shows what came
    // out of the file. Equal pictures mean that text, fonts and positions survived the round trip.
    std::vector<QImage> loaded = RenderPages(*sink);
    ASSERT_EQ(loaded.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(loaded[i], original[i]) << i;

    // Saving the loaded file onto itself keeps it whole.
    {
      // The pages on show came from this very file. A save that emptied its target before it had
      // read them all would lose pages.
      gui::ScopedFileDialogHook hook([&](const gui::FileDialogRequest&) {
        return gui::FileDialogResult{true, file, 1, false};
      });
      window->Button("SaveReport")->click();
    }
    // A fresh printer reads the file again, so the check covers what is on the disk and not pages
    // still held by the window's sink.
    TBRPrinter reread;
    reread.Load(file);
    loaded = RenderPages(reread);
    ASSERT_EQ(loaded.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(loaded[i], original[i]) << i;
  }
}

TEST_F(StandardPreviewTest, LoadReportsMissingAndDamagedFiles) {
  std::vector<std::string> messages;
  // Takes the place of real message boxes, which would wait for a user. Each text is recorded, and
  // the answer is OK.
  gui::ScopedMessageBoxHook boxes([&](const gui::MessageBoxRequest& rq) {
    messages.push_back(rq.text.Cp1252());
    return gui::IDOK;
  });
  gui::InstallMessageBoxExceptionHook();
  std::string file = Path("missing.BRP");
  // The path is captured by reference, so giving the variable a new value before the next click
  // changes what the dialog answers.
  gui::ScopedFileDialogHook hook([&](const gui::FileDialogRequest&) { return gui::FileDialogResult{true, file, 1, false}; });
  window->Button("LoadReport")->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "File does not exist");
  // A load that fails this early leaves the report that was open in place.
  EXPECT_EQ(Status(), "Page 1 of 3");

  // A damaged file: its error is shown, nothing crashes.
  file = Path("damaged.BRP");
  {
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray junk(400, '\x07');
    junk[0] = 3;
    f.write(junk);
  }
  window->Button("LoadReport")->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].find("damaged.BRP"), std::string::npos) << messages[1];
  // Paging and drawing have to work after the failed load. repaint() draws at once rather than
  // from the event loop, so trouble in drawing shows up here.
  window->Button("nextPage")->click();
  window->ThumbGrid()->viewport()->repaint();
}

// A stored file whose name goes beyond cp1252 is saved under that very
// name (the system's UTF-8 on the disk), loaded from it, and the status bar
// shows the name as it is; a damaged one is named right in its message, and
// a folder is no file to load.
TEST_F(StandardPreviewTest, AFileNamedBeyondCp1252IsSavedLoadedAndShown) {
  // Ł and ź have no place in cp1252, so a name that passed through it would be damaged. The
  // literal is split before "d" because that letter is a hex digit and would be taken into the
  // escape.
  const std::string name = "\xC5\x81\xC3\xB3" "d\xC5\xBA.BRP";  // "Łódź.BRP"
  const std::string file = Path(name);
  const std::vector<QImage> original = RenderPages(*sink);
  {
    gui::ScopedFileDialogHook hook([&](const gui::FileDialogRequest&) { return gui::FileDialogResult{true, file, 1, false}; });
    window->Button("SaveReport")->click();
  }
  // The pattern uses only ASCII, so finding the file does not depend on how its other letters are
  // handled. The name is then compared byte for byte.
  const std::vector<std::string> listed = platform::FindFiles(TempDir(), "*d*.BRP");
  EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
  {
    auto other = MakeSink(1, false, {{"Other"}});
    QPointer<TBRStandardPreview> loader = new TBRStandardPreview(nullptr, other.get());
    gui::ScopedFileDialogHook hook([&](const gui::FileDialogRequest&) { return gui::FileDialogResult{true, file, 1, false}; });
    loader->Button("LoadReport")->click();
    EXPECT_EQ(loader->StatusPanel(2)->text(), QString::fromUtf8(file.c_str()));
    // This sink had one page of its own, so "of 3" can only come from the loaded file.
    EXPECT_EQ(loader->StatusPanel(1)->text(), "Page 1 of 3");
    EXPECT_EQ(RenderPages(*other), original);
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
      loader->grab().save(QString::fromLocal8Bit(keep) + "/preview_loaded_lodz.png");
    // The window must be deleted before this block ends, because the sink under it goes away with
    // the block.
    loader->close();
    Pump();
  }

  // What the box shows: the text in the system's UTF-8 where it was made so.
  std::vector<std::string> messages;
  gui::ScopedMessageBoxHook boxes([&](const gui::MessageBoxRequest& rq) {
    // Read as UTF-8, unlike in the test before, since cp1252 could not hold the file name in the
    // message.
    messages.push_back(rq.text.Utf8());
    return gui::IDOK;
  });
  gui::InstallMessageBoxExceptionHook();
  std::string chosen = Path("\xC5\x81\xC3\xB3" "d\xC5\xBA kaputt.BRP");
  {
    QFile f(text::Utf8ToQString(chosen));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray junk(400, '\x07');
    // The file starts with the bytes 03 07. Read with the low byte first they give 0x0703, or 7 *
    // 256 + 3 = 1795, the version number the message below has to name.
    junk[0] = 3;
    f.write(junk);
  }
  gui::ScopedFileDialogHook hook([&](const gui::FileDialogRequest&) { return gui::FileDialogResult{true, chosen, 1, false}; });
  window->Button("LoadReport")->click();
  ASSERT_EQ(messages.size(), 1u);
  // The file as the system names it, why, and what to do, in German.
  EXPECT_EQ(messages[0], "Die Seitendatei \u201E" + chosen +
                             "\u201C ist besch\u00E4digt: ihre Formatversion 1795 ist unbekannt. \u00D6ffnen Sie eine "
                             "unbesch\u00E4digte Kopie der Datei, oder erstellen Sie den Report neu und speichern Sie "
                             "ihn noch einmal.");
  // The hook reads this variable at each call, so the next click chooses the folder itself. It
  // exists, but has to be refused with the same message as a missing file.
  chosen = TempDir();
  window->Button("LoadReport")->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "File does not exist");
}

TEST(StandardPreviewInterface, RegisteredAsTheSinksPreview) {
  // Nothing in this test sets the two factories, so they have to be in place before it starts.
  ASSERT_TRUE(PreviewInterfaceFactory());
  ASSERT_TRUE(ProgressWindowFactory());
  auto sink = MakeSink(2);
  sink->Preview();
  QPointer<TBRStandardPreview> window = TBRStandardPreviewInterface::LastWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(sink->StandardPreviewWindow(), window->Preview()->StatusWindow());
  EXPECT_EQ(window->StatusPanel(1)->text(), "Page 1 of 2");
  window->close();
  Pump();
  EXPECT_TRUE(window.isNull());
  // The modal form returns once the window closes.
  bool closed = false;
  // PreviewModal() blocks until its window closes, so the click that closes it has to be queued
  // first. The flag is set only if a visible window was found; that the call returns at all proves
  // the rest.
  QTimer::singleShot(50, [&] {
    if (auto* w = TBRStandardPreviewInterface::LastWindow()) {
      closed = w->isVisible();
      w->Button("ExitButton")->click();
    }
  });
  sink->PreviewModal();
  EXPECT_TRUE(closed);
}

TEST(StandardPreviewSink, LoadWaitsForTheRunningRun) {
  // Loading while a run still writes into the store waits for the run's end
  // instead of replacing the store under it.
  auto source = MakeSink(2);
  const std::string file = TempDir() + "/waited.BRP";
  source->Save(file);
  TBRPrinter sink;
  sink.BeginDocument();
  sink.NewPage();
  DrawPage(sink, {"running"});
  QPointer<TBRStandardPreview> window = new TBRStandardPreview(nullptr, &sink);
  window->show();
  Pump();
  bool endedFirst = false;
  // Ends the run while LoadCommand() is waiting. This can only fire if the wait keeps handling
  // events, and the flag checked afterwards shows that the load did not return before it.
  QTimer::singleShot(50, [&] {
    sink.NewPage();
    DrawPage(sink, {"second"});
    sink.NewPage();
    DrawPage(sink, {"third"});
    sink.EndDocument();
    endedFirst = true;
  });
  gui::ScopedFileDialogHook hook([&](const gui::FileDialogRequest&) { return gui::FileDialogResult{true, file, 1, false}; });
  // Called directly because LoadReport is disabled while a run is going on, and a click on a
  // disabled button does nothing.
  window->LoadCommand();
  EXPECT_TRUE(endedFirst);
  // The run wrote three pages and the file holds two, so 2 shows that the file replaced the
  // finished run.
  EXPECT_EQ(sink.PageCount(), 2);
  EXPECT_EQ(window->StatusPanel(1)->text(), "Page 1 of 2");
  window->close();
  Pump();
}

TEST(StandardPreviewSink, ThumbnailsGrowAsPagesArrive) {
  TBRPrinter sink;
  sink.BeginDocument();
  sink.NewPage();
  DrawPage(sink, {"one"});
  QPointer<TBRStandardPreview> window = new TBRStandardPreview(nullptr, &sink);
  window->show();
  Pump();
  // The only page is still being drawn, so there is nothing to show yet. Printing, loading and
  // saving stay disabled while the run goes on, and the checks after EndDocument() see printing
  // and loading come back.
  EXPECT_FALSE(window->Preview()->Image()->HasPage());
  EXPECT_FALSE(window->Button("Print")->isEnabled());
  EXPECT_FALSE(window->Button("LoadReport")->isEnabled());
  EXPECT_FALSE(window->Button("SaveReport")->isEnabled());
  for (int n = 2; n <= 4; ++n) {
    sink.NewPage();
    DrawPage(sink, {"page " + std::to_string(n)});
    Pump();
    // The grid counts the page just begun, not only those that are complete: after the second
    // NewPage() there are two rows.
    EXPECT_EQ(window->ThumbGrid()->rowCount(), n);
  }
  EXPECT_TRUE(window->Preview()->Image()->HasPage());
  sink.EndDocument();
  Pump();
  EXPECT_TRUE(window->Button("Print")->isEnabled());
  EXPECT_TRUE(window->Button("PrintSetup")->isEnabled());
  EXPECT_TRUE(window->Button("LoadReport")->isEnabled());
  EXPECT_EQ(window->StatusPanel(1)->text(), "Page 1 of 4");
  window->close();
  Pump();
  EXPECT_TRUE(window.isNull());
}

}  // namespace

namespace {

TEST(PreviewFileDialog, FilterMatchesLowerCaseExtension) {
  // The real dialog behind the hook: "BandReport file (*.BRP)" lists ".brp" too.
  const std::string dir = TempDir() + "/filter";
  QDir().mkpath(QString::fromStdString(dir));
  // The files stay empty, since only their names matter to the filter. The text file is there to
  // be left out.
  for (const char* name : {"/upper.BRP", "/lower.brp", "/other.txt"}) {
    QFile f(QString::fromStdString(dir + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QStringList shown;
  // The dialog blocks its caller, so the part that looks into it is queued first and runs in the
  // dialog's event loop.
  QTimer::singleShot(50, [&] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dlg) return;
    // This is the name Qt gives the file list inside its own dialog. Without such a view the loop
    // is skipped and the list stays empty, which fails the last check.
    auto* view = dlg->findChild<QListView*>("listView");
    QElapsedTimer t;
    t.start();
    // Qt reads the folder in the background, so the rows appear only after some events have been
    // handled. The wait ends as soon as two are there, or after 3 seconds.
    while (view && t.elapsed() < 3000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      const QModelIndex root = view->rootIndex();
      if (view->model()->rowCount(root) >= 2) {
        for (int r = 0; r < view->model()->rowCount(root); ++r)
          shown << view->model()->index(r, 0, root).data().toString();
        break;
      }
    }
    // Runs after a timeout as well, so that the blocked call returns and the test can fail instead
    // of hanging. It is also why the result below is not ok.
    dlg->reject();
  });
  gui::FileDialogRequest rq;
  rq.title = "Load report";
  rq.filter = BRPageFileFilter();
  rq.initialDir = dir;
  EXPECT_FALSE(gui::ExecuteFileDialog(rq).ok);
  // Sorted because the order of the names in the view is not what is being tested.
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"lower.brp", "upper.BRP"}));
}

}  // namespace
