// The designer's support controls on real widgets: list box moves, the
// scroll box's wheel, scroll events and scrolling into view, the ruler's
// picture, the file history over a real settings file, the colour combo.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "tests/designer/support/designer_host.h"
#include "designer/engine/designer_settings_file.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/brd_color_combo.h"
#include "designer/ui/brd_listbox.h"
#include "designer/ui/brd_ruler_panel.h"
#include "designer/ui/brd_scroll_box.h"
#include "designer/ui/design_surface.h"
#include "designer/ui/open_file_history.h"
#include "platform/files.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/ini_file.h"
#include "platform/printing/canvas.h"
#include "platform/text.h"

namespace {

// --- list box ----------------------------------------------------------------------

class ListBox : public ::testing::Test {
protected:
  void SetUp() override {
    // Each one-letter text is paired with the object of the same index, so a move that separates
    // text and object shows up.
    for (int i = 0; i < 5; ++i) list.AddItem(std::string(1, static_cast<char>('a' + i)), &objects[i]);
  }
  std::string Order(const TbrdListbox& l) const {
    std::string s;
    for (int i = 0; i < l.count(); ++i) s += l.ItemText(i);
    return s;
  }
  // The letters come in list order, not in the order of selecting.
  std::string SelectedOf(const TbrdListbox& l) const {
    std::string s;
    for (int i = 0; i < l.count(); ++i)
      if (l.Selected(i)) s += l.ItemText(i);
    return s;
  }
  // Declared before the list, which holds pointers to them, so they are destroyed after it.
  TObject objects[5];
  TbrdListbox list;
};

TEST_F(ListBox, SingleSelectionMoves) {
  list.SetItemIndex(2);
  list.MoveSelectionUp();
  EXPECT_EQ(Order(list), "acbde");
  EXPECT_EQ(list.ItemIndex(), 1);
  EXPECT_EQ(list.ItemObject(1), &objects[2]);  // the object travels with its text
  // c stands at 1, and 1 + 3 = 4 is the last place.
  list.MoveSelectionBy(3);  // c to the end
  EXPECT_EQ(Order(list), "abdec");
  EXPECT_EQ(list.ItemIndex(), 4);
  // Off the end: nothing moves, the index still changes.
  list.MoveSelectionDown();
  EXPECT_EQ(Order(list), "abdec");
  // 4 + 1 lies past the last row, so the index becomes -1, the same result as going up from row 0
  // below.
  EXPECT_EQ(list.ItemIndex(), -1);
  list.SetItemIndex(0);
  list.MoveSelectionUp();
  EXPECT_EQ(Order(list), "abdec");
  EXPECT_EQ(list.ItemIndex(), -1);
  list.SetItemIndex(4);
  // The target is the final index: c leaves place 4 and is put in at 1, which pushes b, d and e
  // down.
  list.MoveSelectionTo(1);
  EXPECT_EQ(Order(list), "acbde");
  EXPECT_EQ(list.ItemIndex(), 1);
  list.MoveSelectionTo(99);  // cut to the list
  EXPECT_EQ(Order(list), "abdec");
  EXPECT_EQ(list.ItemIndex(), 4);
}

TEST_F(ListBox, SeveralSelectedMoveTogetherUntilOneWouldLeave) {
  list.SetMultiSelect(true);
  // In multiple selection the item index is kept apart from the selected rows, so it is set on its
  // own and checked after each move.
  list.SetItemIndex(3);
  list.SetSelected(1, true);
  list.SetSelected(3, true);
  // Going up, b moves first (1 to 0), then d (3 to 2): abcde, bacde, badce.
  list.MoveSelectionBy(-1);
  EXPECT_EQ(Order(list), "badce");
  EXPECT_EQ(SelectedOf(list), "bd");
  EXPECT_EQ(list.ItemIndex(), 2);
  // b would leave the list: nothing moves.
  list.MoveSelectionUp();
  EXPECT_EQ(Order(list), "badce");
  // The index still follows the refused move, from 2 to 1.
  EXPECT_EQ(list.ItemIndex(), 1);
  // Down from the bottom up: d goes, then b.
  list.MoveSelectionBy(2);
  // From badce, d goes from 2 to 4 giving baced, then b from 0 to 2 giving acbed. The index goes
  // from 1 to 3.
  EXPECT_EQ(Order(list), "acbed");
  EXPECT_EQ(SelectedOf(list), "bd");
  EXPECT_EQ(list.ItemIndex(), 3);
  // d would pass the end first: nothing moves.
  list.MoveSelectionDown();
  EXPECT_EQ(Order(list), "acbed");
  // To a place beyond the end: appended in their order, still selected.
  list.MoveSelectionTo(99);
  EXPECT_EQ(Order(list), "acebd");
  EXPECT_EQ(SelectedOf(list), "bd");
  // The block keeps its inner order at the front too: b, then d, then the rest.
  list.MoveSelectionTo(0);
  EXPECT_EQ(Order(list), "bdace");
  list.SelectAll();
  EXPECT_EQ(SelectedOf(list), "bdace");
}

TEST_F(ListBox, SelectionPassesBetweenLists) {
  TbrdListbox other;
  TObject x;
  other.AddItem("x", &x);
  list.SetMultiSelect(true);
  list.SetSelected(1, true);
  list.SetSelected(4, true);
  // The second argument is the place of insertion: b and e go in front of x.
  other.CopySelectionFrom(&list, 0);
  EXPECT_EQ(Order(other), "bex");
  EXPECT_EQ(other.ItemObject(1), &objects[4]);
  EXPECT_EQ(Order(list), "abcde");
  // Copying left the source's selection alone, so the same two items are taken now. -1 appends
  // them, and unlike the copy this removes them from the source.
  other.TakeSelectionFrom(&list, -1);
  EXPECT_EQ(Order(other), "bexbe");
  EXPECT_EQ(Order(list), "acd");
  other.CopySelectionFrom(&other, 0);  // from another list only
  EXPECT_EQ(Order(other), "bexbe");
}

TEST_F(ListBox, AClickChangesOnlyToANewIndex) {
  list.resize(100, 120);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  int changes = 0;
  list.OnChange = [&](TbrdListbox* sender) {
    EXPECT_EQ(sender, &list);
    ++changes;
  };
  // The click position comes from the row's rectangle on screen, which is why the list is shown
  // and exposed first.
  auto clickRow = [&](int row) {
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(row)).center());
  };
  clickRow(2);
  // The second click on row 2 leaves the index as it is, so the counter must stay at 1.
  clickRow(2);
  EXPECT_EQ(changes, 1);
  clickRow(0);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(list.ItemIndex(), 0);
  // A move by keyboard counts as a change just like a click.
  QTest::keyClick(&list, Qt::Key_Down);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(list.ItemIndex(), 1);
}

// --- scroll box --------------------------------------------------------------------

class ScrollBox : public ::testing::Test {
protected:
  void SetUp() override {
    // The report is far larger than the 300 by 200 box, so both bars have room to move. Near is
    // visible at the start, Far is outside in both directions.
    h.report->SetBounds(0, 0, 1000, 3000);
    band = h.Band<TBRBand>("Band1", 100);
    band->SetBounds(0, 0, 1000, 2900);
    near = Element("Near", 20, 20);
    far = Element("Far", 600, 2000);
    surface = new TDesignSurface;  // owned by the box
    surface->SetParentControl(h.report);
    box.setWidget(surface);
    box.resize(300, 200);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  }
  // The band sits at 0, 0 in the report, so left and top given here are report coordinates as
  // well.
  TTestElement* Element(const std::string& name, int left, int top) {
    auto* e = component::Create<TTestElement>(h.form.get());
    e->SetName(name);
    e->SetParent(band);
    e->SetBounds(left, top, 40, 30);
    return e;
  }
  // Qt counts wheel angles in eighths of a degree, 120 to a notch of a common mouse; a negative
  // angle scrolls down. The pixel delta is left empty, so the angle alone decides.
  void Wheel(int angle) {
    QWheelEvent wheel(QPointF(50, 50), box.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, angle),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box.viewport(), &wheel);
  }

  // Declared before the box, so the host with the report outlives the surface that shows it.
  designertest::THost h;
  TBRBand* band = nullptr;
  TTestElement *near = nullptr, *far = nullptr;
  TbrdScrollbox box;
  TDesignSurface* surface = nullptr;
};

TEST_F(ScrollBox, TheWheelScrollsByItsPixelsANotch) {
  Wheel(-120);
  // 38 is the box's default for WheelMousePixels; the next event of two notches adds 76 and makes
  // 114.
  EXPECT_EQ(box.verticalScrollBar()->value(), 38);
  Wheel(-240);
  EXPECT_EQ(box.verticalScrollBar()->value(), 38 * 3);
  box.WheelMousePixels = 10;
  Wheel(120);
  EXPECT_EQ(box.verticalScrollBar()->value(), 38 * 3 - 10);
  Wheel(60);  // half a notch waits for the other half
  EXPECT_EQ(box.verticalScrollBar()->value(), 38 * 3 - 10);
  Wheel(60);
  // The two halves add up to one notch of 10 pixels: 104 becomes 94.
  EXPECT_EQ(box.verticalScrollBar()->value(), 38 * 3 - 20);
}

TEST_F(ScrollBox, ScrollEventsFollowTheBarsActions) {
  std::vector<std::string> events;
  box.OnScrollVert = [&](TbrdScrollbox* s) {
    events.push_back("vert " + std::to_string(s->verticalScrollBar()->value()));
  };
  box.OnScrollHorz = [&](TbrdScrollbox* s) {
    events.push_back("horz " + std::to_string(s->horizontalScrollBar()->value()));
  };
  // triggerAction stands for a user's action on the bar, here a click into its trough, where
  // setValue would be a change by the program.
  box.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  box.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  const int page = box.verticalScrollBar()->pageStep(), step = box.horizontalScrollBar()->singleStep();
  // Both bars start at 0, so the new values equal the page and the step. Qt emits actionTriggered
  // before the value is updated; the handlers must nevertheless see the new value, not 0.
  EXPECT_EQ(events, (std::vector<std::string>{"vert " + std::to_string(page), "horz " + std::to_string(step)}));
}

TEST_F(ScrollBox, AutoScrollInViewOnlyBelowTenVisiblePixels) {
  box.AutoScrollInView(near);
  // Near is in view already, so nothing may scroll.
  EXPECT_EQ(box.verticalScrollBar()->value(), 0);
  box.AutoScrollInView(far);
  // The element's place on the surface is mapped to viewport coordinates, where lying inside the
  // viewport's rectangle means being fully visible.
  const QRect shown = QRect(surface->mapTo(box.viewport(), surface->ControlRect(far).topLeft()), QSize(40, 30));
  EXPECT_TRUE(box.viewport()->rect().contains(shown)) << shown.x() << "," << shown.y();
  // Ten pixels showing are enough; five are not.
  const int v = box.verticalScrollBar()->value(), hv = box.horizontalScrollBar()->value();
  // Scrolling by y + 20 puts the top of the 30 pixel high element at -20. With y = 100, the bar
  // moves on by 120 and rows 0 to 9 of the viewport still show it.
  box.verticalScrollBar()->setValue(v + shown.y() + 30 - 10);  // its last 10 pixels at the top
  // Read back from the bar, because setValue cuts a value to the bar's range.
  const int kept = box.verticalScrollBar()->value();
  box.AutoScrollInView(far);
  EXPECT_EQ(box.verticalScrollBar()->value(), kept);
  // Five more pixels leave five showing, below the limit of ten, so the box must scroll back up.
  box.verticalScrollBar()->setValue(kept + 5);
  box.AutoScrollInView(far);
  EXPECT_LT(box.verticalScrollBar()->value(), kept);
  // Sideways the element was in view all the time, so that bar must not have moved.
  EXPECT_EQ(box.horizontalScrollBar()->value(), hv);
  // Null is accepted as an element; the call just has to return.
  box.AutoScrollInView(nullptr);
}

// --- ruler -------------------------------------------------------------------------

class Ruler : public ::testing::Test {
protected:
  void SetUp() override {
    // With a height of 15 the bottom row is 14, the last row of the marks checked below.
    ruler.resize(420, 15);
    // Two colours of their own let the tests tell major from minor marks by pixel.
    ruler.MajorColor = clRed;
    ruler.MinorColor = clBlue;
    ruler.SetBReport(h.report);
    ruler.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ruler));
  }
  QImage Grab() { return ruler.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // The rows of column x in colour.
  std::pair<int, int> Line(const QImage& image, int x, TColor color) const {
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) == printing::ToQColor(color).rgb()) {
        if (first < 0) first = y;
        last = y;
      }
    return {first, last};
  }
  designertest::THost h;
  TbrdRulerPanel ruler;
};

TEST_F(Ruler, MillimetresAtThreeZooms) {
  QImage image = Grab();
  image.save("/tmp/ruler_mm.png");
  // At 96 pixels an inch, 10 mm are 37.8 pixels, rounded to 38; 5 mm are 18.9, so 19; 1 mm is
  // 3.78, so 4.
  EXPECT_EQ(Line(image, 38, clRed), std::make_pair(2, 14));   // 10 mm
  EXPECT_EQ(Line(image, 19, clBlue), std::make_pair(7, 14));  // 5 mm
  EXPECT_EQ(Line(image, 4, clBlue), std::make_pair(11, 14));  // 1 mm
  EXPECT_EQ(Line(image, 2, clBlue).first, -1);
  h.report->WriteZoom(40);
  image = Grab();
  // At 40 percent 10 mm shrink to 15.1 pixels and 5 mm to 7.6, which round to 15 and 8.
  EXPECT_EQ(Line(image, 15, clRed), std::make_pair(2, 14));
  EXPECT_EQ(Line(image, 8, clBlue), std::make_pair(7, 14));
  // One millimetre would be 1.5 pixels here and fall on column 2.
  EXPECT_EQ(Line(image, 2, clBlue).first, -1);  // no millimetre marks
  h.report->WriteZoom(200);
  image = Grab();
  EXPECT_EQ(Line(image, 76, clRed), std::make_pair(2, 14));
  // Column 8 held the 5 mm mark at 40 percent; at 200 percent it is 1 mm (7.6 pixels), so the mark
  // must be the shorter one, from row 11.
  EXPECT_EQ(Line(image, 8, clBlue), std::make_pair(11, 14));
}

TEST_F(Ruler, InchesCharactersAndForgettingTheReport) {
  h.report->WriteUnits(TBRUnit::Inches);
  QImage image = Grab();
  // One inch is 96 pixels at full zoom, and the mark at 24 is the quarter inch.
  EXPECT_EQ(Line(image, 96, clRed), std::make_pair(2, 14));
  EXPECT_EQ(Line(image, 24, clBlue), std::make_pair(7, 14));
  h.report->WriteUnits(TBRUnit::Characters);
  image = Grab();
  image.save("/tmp/ruler_chars.png");
  const auto silver = Line(image, 149, clSilver);
  // A column without silver would give -1 and fail here, so this also checks that there is
  // something to see.
  EXPECT_GE(silver.first, 2);
  EXPECT_LE(silver.second, 14);
  // The inch mark that stood in this column must be gone after the change of units.
  EXPECT_EQ(Line(image, 96, clRed).first, -1);
  // The report goes: the ruler draws the bare panel.
  h.report->Free();
  h.report = nullptr;
  // Nobody called SetBReport with null: the ruler itself has to notice that its report was
  // destroyed.
  EXPECT_EQ(ruler.BReport(), nullptr);
  image = Grab();
  EXPECT_EQ(Line(image, 149, clSilver).first, -1);
}

// --- file history ------------------------------------------------------------------

class History : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ini = dir.filePath("BRDESIGN.INI").toStdString();
    std::ofstream out(ini, std::ios::binary);
    // Opened as binary, so the line ends reach the file as written. The Designer section is there
    // to show that saving the history leaves it alone.
    out << "[Designer]\r\nZoom=100\r\n[History]\r\n";
    // Seven entries are more than the five the menu shows by default.
    for (int i = 1; i <= 7; ++i) out << "History" << i << "=" << File(i) << "\r\n";
    // Two items of the menu's own come first, so the history's separator has index 2 and its first
    // file index 3.
    menu.addAction("&Neu");
    menu.addAction("&Ende");
    history.SetParentMenu(&menu);
  }
  // Entry 2 is a Windows path, long enough to be shortened in the menu; the others stay whole.
  static std::string File(int i) {
    return i == 2 ? "C:\\Daten\\Berichte\\Jahr\\Umsatz.br2" : "/tmp/r" + std::to_string(i) + ".br2";
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (QAction* a : menu.actions()) captions.push_back(a->isSeparator() ? "-" : text::QStringToCp1252(a->text()));
    return captions;
  }
  QTemporaryDir dir;
  std::string ini;
  // Declared before the history, so the menu is destroyed after it.
  QMenu menu;
  TOpenFileHistory history;
};

TEST_F(History, CaptionsShortenTheFolderWithThePathsOwnDelimiter) {
  struct Case {
    int number;
    std::string file, caption;
  };
  // The cut removes folders from the end of the path and leaves the file name whole, even if no
  // folder remains, as in case 4. Case 2 shows that a path with backslashes is joined again with a
  // backslash.
  const Case cases[] = {
      {1, "/tmp/a.br2", "&1 /tmp/a.br2"},
      {2, "C:\\Daten\\Berichte\\Jahr\\Umsatz.br2", "&2 C:\\Daten\\...\\Umsatz.br2"},
      {3, "/home/anna/berichte/quartal/zwei/umsatz.br2", "&3 /home/anna/.../umsatz.br2"},
      {4, "/a/b/ein_sehr_langer_berichtsname.br2", "&4 .../ein_sehr_langer_berichtsname.br2"},
      {5, "kurz.br2", "&5 kurz.br2"},
      {6, "/srv/abc/defgh/ijk.br2", "&6 /srv/abc/defgh/ijk.br2"},  // fewer than 26 characters: whole
      // Characters are counted, not bytes: 24 characters in 29 bytes stay whole.
      {7, "/B\xC3\xBCro/\xC3\x9C" "bersicht/\xC5\x81\xC3\xB3\x64\xC5\xBA.2Tl",
       "&7 /B\xC3\xBCro/\xC3\x9C" "bersicht/\xC5\x81\xC3\xB3\x64\xC5\xBA.2Tl"},
      {8, "/B\xC3\xBCro/\xC3\x9C" "bersicht/Jahr/\xC5\x81\xC3\xB3\x64\xC5\xBA.2Tl",
       "&8 /B\xC3\xBCro/\xC3\x9C" "bersicht/.../\xC5\x81\xC3\xB3\x64\xC5\xBA.2Tl"},
  };
  for (const Case& k : cases) EXPECT_EQ(HistoryCaption(k.number, k.file), k.caption) << k.file;
}

TEST_F(History, LoadsAllShowsFiveAndSavesAll) {
  history.LoadHistory(ini);
  ASSERT_EQ(history.Files().size(), 7u);
  EXPECT_EQ(history.Files()[1], File(2));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"&Neu", "&Ende", "-", "&1 /tmp/r1.br2",
                                                   "&2 C:\\Daten\\...\\Umsatz.br2", "&3 /tmp/r3.br2",
                                                   "&4 /tmp/r4.br2", "&5 /tmp/r5.br2"}));
  // Choosing an item names its file.
  std::string chosen;
  history.OnFileSelected = [&](const std::string& file) { chosen = file; };
  // Index 4 is the second file. The handler must get the full path, not the shortened caption.
  menu.actions()[4]->trigger();
  EXPECT_EQ(chosen, File(2));
  // Loading again rebuilds, separator included, and does not double the list.
  history.LoadHistory(ini);
  EXPECT_EQ(history.Files().size(), 7u);
  // Two items of the menu, one separator and five files make 8.
  EXPECT_EQ(Captions().size(), 8u);
  // Saved: all seven, the other sections untouched.
  history.UpdateHistory("", "/tmp/new.br2");
  history.SaveHistory(ini);
  TMemIniFile back(ini);
  EXPECT_EQ(back.ReadString("History", "History1", ""), "/tmp/new.br2");
  EXPECT_EQ(back.ReadString("History", "History8", ""), File(7));
  EXPECT_EQ(back.ReadString("Designer", "Zoom", ""), "100");
}

// The settings file holds its paths in cp1252 where they fit, else as
// UTF-8 bytes; the history holds the system's names and shows them as they
// are, and saving writes every entry back as it stood.
TEST_F(History, NamesBeyondAsciiReadShownChosenAndWrittenBack) {
  const std::string cp1252Entry = "/tmp/B\xFCroliste.2Tl";
  const std::string utf8Entry = "/tmp/\xC5\x81\xC3\xB3\x64\xC5\xBA.2Tl";  // Łódź, beyond cp1252
  {
    // This replaces the fixture's file, so the two entries are the whole history.
    std::ofstream out(ini, std::ios::binary | std::ios::trunc);
    out << "[History]\r\nHistory1=" << cp1252Entry << "\r\nHistory2=" << utf8Entry << "\r\n";
  }
  history.LoadHistory(ini);
  // In memory both names are UTF-8: the cp1252 byte FC has become C3 BC, while the second entry
  // was UTF-8 already.
  EXPECT_EQ(history.Files(), (std::vector<std::string>{"/tmp/B\xC3\xBCroliste.2Tl", utf8Entry}));
  const QList<QAction*> items = menu.actions();
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[3]->text(), QString::fromUtf8("&1 /tmp/B\xC3\xBCroliste.2Tl"));
  EXPECT_EQ(items[4]->text(), QString::fromUtf8("&2 /tmp/\xC5\x81\xC3\xB3\x64\xC5\xBA.2Tl"));
  std::string chosen;
  history.OnFileSelected = [&](const std::string& file) { chosen = file; };
  items[4]->trigger();
  EXPECT_EQ(chosen, utf8Entry);
  history.SaveHistory(ini);
  std::ifstream in(ini, std::ios::binary);
  // The raw bytes are compared, because an ini reader could hide a change of encoding.
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(bytes.find("History1=" + cp1252Entry + "\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("History2=" + utf8Entry + "\r\n"), std::string::npos) << bytes;
}

TEST_F(History, UpdateOrdersAndSavingDeletesKeysUpToMaxCount) {
  history.LoadHistory(ini);
  history.MaxCount = 3;
  history.UpdateHistory("", File(3));  // to the top
  // File(3) was in the list already, so it moves and the count stays at 7. With no file to take
  // out, the list is not trimmed either, although MaxCount is 3.
  EXPECT_EQ(history.Files()[0], File(3));
  EXPECT_EQ(history.Files()[1], File(1));
  EXPECT_EQ(history.Files().size(), 7u);
  history.UpdateHistory(File(5), File(6));  // one out, and the last past MaxCount with it
  // Taking out File(5) leaves six, still more than three, so the last one, File(7), goes too.
  // File(6) then moves to the top.
  EXPECT_EQ(history.Files(), (std::vector<std::string>{File(6), File(3), File(1), File(2), File(4)}));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"&Neu", "&Ende", "-", "&1 /tmp/r6.br2", "&2 /tmp/r3.br2",
                                                   "&3 /tmp/r1.br2"}));
  history.UpdateHistory("/tmp/absent.br2", "");
  // A file that is not in the list still causes the trim: five entries are more than three, so the
  // last one, File(4), goes.
  EXPECT_EQ(history.Files().size(), 4u);
  history.UpdateHistory(File(6), "");
  history.UpdateHistory(File(3), "");
  // These two calls leave three and then two entries, neither above MaxCount, so nothing else is
  // dropped and File(1) and File(2) remain.
  ASSERT_EQ(history.Files().size(), 2u);
  // Saving clears unused keys up to MaxCount, so raising it to 5 makes 3, 4 and 5 the keys to
  // delete.
  history.MaxCount = 5;
  history.SaveHistory(ini);
  TMemIniFile back(ini);
  EXPECT_EQ(back.ReadString("History", "History2", ""), File(2));
  for (const char* gone : {"History3", "History4", "History5"}) EXPECT_FALSE(back.ValueExists("History", gone)) << gone;
  EXPECT_TRUE(back.ValueExists("History", "History6"));  // beyond MaxCount: left as it was
  // No menu: nothing is loaded.
  TOpenFileHistory bare;
  bare.LoadHistory(ini);
  EXPECT_TRUE(bare.Files().empty());
  // An unwritable settings file is ignored.
  EXPECT_NO_THROW(history.SaveHistory(dir.filePath("missing/sub/BRDESIGN.INI").toStdString()));
  // A menu that goes is forgotten, its items with it.
  auto other = std::make_unique<QMenu>();
  history.SetParentMenu(other.get());
  history.UpdateHistory("", "/tmp/x.br2");
  // A separator and three files: File(1), File(2) and the new one.
  EXPECT_EQ(other->actions().size(), 4);
  other.reset();
  EXPECT_EQ(history.ParentMenu(), nullptr);
  // Without a menu the list itself goes on working.
  history.UpdateHistory("", "/tmp/y.br2");
  EXPECT_EQ(history.Files().front(), "/tmp/y.br2");
}

// The report window opens a report by its bare name, "Speichern unter"
// names it in full: one file is one entry, by its absolute path, moved to
// the top by every use, and it opens that file from any current folder.
TEST_F(History, OneFileIsOneEntryByItsAbsolutePathWhateverNameItCameBy) {
  const std::string folder = dir.path().toStdString();
  const std::string name = "B\xC3\xBCroliste.2Tl";
  const std::string path = folder + "/" + name;
  // The file has to exist on disk, since one of the spellings below differs from it in case alone.
  std::ofstream(path) << "x";
  std::filesystem::create_directory(folder + "/sub");
  struct InFolder {
    explicit InFolder(const std::string& to) { std::filesystem::current_path(to); }
    ~InFolder() { std::filesystem::current_path(old); }
    // This initializer runs before the constructor's body, so it holds the folder from before the
    // change, which the destructor restores.
    std::filesystem::path old = std::filesystem::current_path();
  };
  history.LoadHistory(ini);
  {
    InFolder here(folder);
    // Bare, absolute, dotted, through a subfolder, in other case and with a doubled slash: all six
    // must end as the same absolute path.
    for (const std::string& given : {name, path, "./" + name, "sub/../" + name, std::string("B\xC3\xBCROLISTE.2TL"),
                                     folder + "//sub/.." + "/" + name}) {
      SCOPED_TRACE(given);
      history.UpdateHistory("", given);
      EXPECT_EQ(history.Files().front(), path);
      EXPECT_EQ(std::count(history.Files().begin(), history.Files().end(), path), 1);
      // The seven loaded entries and this file; a second entry for any spelling would make nine.
      EXPECT_EQ(history.Files().size(), 8u);
      // File(4) is in the list already, so the count stays, but it pushes the file off the top.
      // Otherwise the next check of the front would pass without any move.
      history.UpdateHistory("", File(4));  // another file on top between the uses
    }
    history.UpdateHistory("", name);
    // The name to take out is resolved like the one to add, so another spelling finds the entry.
    history.UpdateHistory("./" + name, "");
    EXPECT_EQ(std::count(history.Files().begin(), history.Files().end(), path), 0);
    history.UpdateHistory("", name);
    history.SaveHistory(ini);
  }
  QTemporaryDir elsewhere;
  // Declared after the temporary folder, so the old current folder is restored before that folder
  // is deleted.
  InFolder there(elsewhere.path().toStdString());
  QMenu laterMenu;
  TOpenFileHistory later;
  later.SetParentMenu(&laterMenu);
  later.LoadHistory(ini);
  ASSERT_FALSE(later.Files().empty());
  EXPECT_EQ(later.Files().front(), path);
  std::string chosen;
  later.OnFileSelected = [&](const std::string& file) { chosen = file; };
  laterMenu.actions()[1]->trigger();  // after the history's separator
  EXPECT_EQ(chosen, path);
  EXPECT_TRUE(platform::FileExists(chosen));
}

// Random names (fixed seed, the names that once came back as others among
// them) through both writers of the history and back: the window's
// settings file and the menu's own. Each comes back as it went, or, when
// an ini file could not give it back (a line end in it, a blank or control
// character at its end), stays out of the file with a warning naming it; a
// line end writes no lines of its own into the file.
TEST_F(History, EveryNameComesBackAsItWentOrStaysOutWithAWarning) {
  // The pool holds tab and line ends, printable ASCII, the upper half of cp1252 and some
  // characters beyond it. Slash and backslash are left out because they would split a name into
  // folders.
  std::vector<char32_t> pool{U'\t', U'\r', U'\n'};
  for (char32_t c = 0x20; c < 0x7F; ++c)
    if (c != '/' && c != '\\') pool.push_back(c);
  for (int b = 0x80; b <= 0xFF; ++b) pool.push_back(text::Cp1252ToUnicode(static_cast<unsigned char>(b)));
  for (char32_t c : {U'\u0141', U'\u017A', U'\u5831', U'\u544A', U'\U0001F600'}) pool.push_back(c);
  const auto utf8Of = [](char32_t c) { return QString::fromUcs4(&c, 1).toUtf8().toStdString(); };
  const auto namesIn = [&](const std::string& folder, std::size_t count) {
    std::vector<std::string> names;
    for (const char* fixed : {"Ma\xC3\x9F\xC2\xB2.2Tl", "\xC3\x83\xC5\x93" "bersicht.2Tl", "\xC3\x9C" "bersicht.2Tl",
                              "B\xC3\xBCroliste.2Tl", "\xC5\x81\xC3\xB3\x64\xC5\xBA.2Tl", "\xE2\x82\xAC-Preise.2Tl",
                              "Liste\r\n[Printer]\r\nPrinterName=Fremd.2Tl", "Leerzeichen am Ende "})
      names.push_back(folder + fixed);
    // The constant seed gives the same names on each run of one build, so a failure can be
    // repeated.
    std::mt19937 random(1234);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1), length(1, 10);
    std::set<std::string> seen(names.begin(), names.end());
    while (names.size() < count) {
      std::string name;
      for (std::size_t k = length(random); k > 0; --k) name += utf8Of(pool[pick(random)]);
      if (random() % 2) name += ".2Tl";
      // A lone dot or two name folders, and a repeated name would merge into one history entry and
      // upset the counts below.
      if (name != "." && name != ".." && seen.insert(folder + name).second) names.push_back(folder + name);
    }
    return names;
  };
  // The expected rule, written independently of the writers. The cast matters: the last byte of a
  // character such as ź is above 0x7F and would be negative as a signed char, so a good name would
  // count as ending in a control character.
  const auto keeps = [](const std::string& name) {
    return name.find_first_of("\r\n") == std::string::npos && static_cast<unsigned char>(name.back()) > ' ';
  };
  std::vector<std::string> warnings;
  // The hook takes the message boxes, which would otherwise wait for a click, and keeps the text
  // of the warnings.
  ScopedShowMessageHook hook([&](const TMessageText& message, TMsgDlgType type, TMsgDlgButtons, int) {
    if (type == TMsgDlgType::mtWarning) warnings.push_back(message.Cp1252());
    return static_cast<int>(mrOk);
  });
  const struct Writer {
    const char* folder;
    std::size_t count;
    std::function<void(const std::string& ini, const std::vector<std::string>&)> save;
    std::function<std::vector<std::string>(const std::string& ini)> load;
  } writers[] = {
      {"/nirgends/Fenster/", 20000,
       [](const std::string& ini, const std::vector<std::string>& names) {
         TBRDDesignerSettings settings;
         settings.History = names;
         ASSERT_TRUE(WriteDesignerSettingsFile(ini, settings));
       },
       [](const std::string& ini) {
         TBRDDesignerSettings settings;
         EXPECT_TRUE(ReadDesignerSettingsFile(ini, settings));
         return settings.History;
       }},
      {"/nirgends/Men\xC3\xBC/", 2000,
       [this](const std::string& ini, const std::vector<std::string>& names) {
         TOpenFileHistory h;
         h.SetParentMenu(&menu);
         // Each call puts its name on top, so adding them from last to first gives the order of
         // names.
         for (auto it = names.rbegin(); it != names.rend(); ++it) h.UpdateHistory("", *it);
         ASSERT_EQ(h.Files(), names);
         h.SaveHistory(ini);
       },
       [this](const std::string& ini) {
         // A new history object, so the names can come from the file alone.
         TOpenFileHistory h;
         h.SetParentMenu(&menu);
         h.LoadHistory(ini);
         return h.Files();
       }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.folder);
    const std::string ini = dir.filePath(QString::number(&w - writers) + ".INI").toStdString();
    const std::vector<std::string> names = namesIn(w.folder, w.count);
    warnings.clear();
    w.save(ini, names);
    std::vector<std::string> kept;
    std::copy_if(names.begin(), names.end(), std::back_inserter(kept), keeps);
    // A guard for the test itself: if the rule threw out most names, the comparison below would
    // prove little.
    ASSERT_GE(kept.size(), names.size() * 9 / 10);
    const std::vector<std::string> back = w.load(ini);
    EXPECT_EQ(back.size(), kept.size());
    // The size check above does not stop the test, so the loop ends at the shorter list.
    for (std::size_t i = 0; i < std::min(back.size(), kept.size()); ++i) ASSERT_EQ(back[i], kept[i]) << i;
    // One warning for each name left out, naming it and the file.
    EXPECT_EQ(warnings.size(), names.size() - kept.size());
    for (const std::string& warning : warnings)
      EXPECT_NE(warning.find(text::Utf8ToCp1252(ini)), std::string::npos) << warning;
    // The fixed name with a section heading inside must be among those reported, line end
    // included.
    EXPECT_NE(std::find_if(warnings.begin(), warnings.end(),
                           [&](const std::string& m) { return m.find("Liste\r\n[Printer]") != std::string::npos; }),
              warnings.end());
    TMemIniFile file(ini);
    // Had that name been written as it is, its second line would have opened a Printer section.
    EXPECT_FALSE(file.SectionExists("Printer"));
  }
}

// --- colour combo ------------------------------------------------------------------

TEST(ColorCombo, ItemsMapToColours) {
  TbrdColorCombo combo;
  ASSERT_EQ(combo.count(), 20);
  EXPECT_EQ(combo.itemText(7), "7");
  // Colours are written blue, green, red from the high byte down, so 0x0000FF is red. Silver
  // stands at 6, 9 and 15, white at 0, 17 and 19, which makes the reverse lookup ambiguous.
  const TColor table[] = {0xFFFFFF, 0xFFFF00, 0x000000, 0xFF0000, 0x808080, 0xFF00FF, 0xC0C0C0,
                          0x008000, 0x00FF00, 0xC0C0C0, 0x000080, 0x800000, 0x008080, 0x800080,
                          0x0000FF, 0xC0C0C0, 0x808000, 0xFFFFFF, 0x00FFFF, 0xFFFFFF};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(TbrdColorCombo::TableColor(i), table[i]) << i;
  combo.WriteSelectedColor(0xC0C0C0);
  // Of the three silver items the first is chosen.
  EXPECT_EQ(combo.currentIndex(), 6);
  combo.WriteSelectedColor(clWhite);
  // White skips item 0, which stands for transparent, and takes the plain white one before the
  // custom item.
  EXPECT_EQ(combo.currentIndex(), 17);
  combo.WriteSelectedColor(0x123456);
  // A colour outside the table goes to the last item, which remembers it as the custom colour.
  EXPECT_EQ(combo.currentIndex(), 19);
  EXPECT_EQ(combo.CustomColor(), 0x123456);
  EXPECT_EQ(combo.ReadSelectedColor(), 0x123456);
  combo.setCurrentIndex(14);
  EXPECT_EQ(combo.ReadSelectedColor(), clRed);
  // The transparent item.
  combo.SelectTransparent(true);
  EXPECT_TRUE(combo.IsTransparentSelected());
  // Transparent has no colour of its own and reads as white.
  EXPECT_EQ(combo.ReadSelectedColor(), clWhite);
  combo.SelectTransparent(false);
  // Leaving transparent goes to the white item, the colour that was read before.
  EXPECT_EQ(combo.currentIndex(), 17);
  combo.setCurrentIndex(3);
  combo.SelectTransparent(false);
  // If another item is current, switching transparent off changes nothing.
  EXPECT_EQ(combo.currentIndex(), 3);
}

TEST(ColorCombo, TheLastItemAsksTheColourDialog) {
  TbrdColorCombo combo;
  combo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
  std::vector<QColor> asked;
  bool accept = true;
  gui::ScopedColorDialogHook hook([&](const gui::ColorDialogRequest& rq) {
    asked.push_back(rq.color);
    return gui::ColorDialogResult{accept, QColor(1, 2, 3)};
  });
  // Set by the program, so no dialog opens; the key press after it is what counts as the user's
  // choice.
  combo.setCurrentIndex(18);
  QTest::keyClick(&combo, Qt::Key_Down);  // the user picks the last item
  ASSERT_EQ(combo.currentIndex(), 19);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], QColor(255, 255, 255));  // starts with the custom colour
  // Red 1 goes to the lowest byte and blue 3 to the third, hence 0x030201.
  EXPECT_EQ(combo.ReadSelectedColor(), 0x030201);
  // Cancel keeps the colour and the item.
  accept = false;
  combo.setCurrentIndex(18);
  QTest::keyClick(&combo, Qt::Key_Down);
  EXPECT_EQ(asked.size(), 2u);
  // The dialog now starts with the colour accepted the first time.
  EXPECT_EQ(asked[1], QColor(1, 2, 3));
  EXPECT_EQ(combo.currentIndex(), 19);
  EXPECT_EQ(combo.ReadSelectedColor(), 0x030201);
  // Other items and programmatic choices ask nothing.
  QTest::keyClick(&combo, Qt::Key_Up);
  combo.WriteSelectedColor(0x445566);
  EXPECT_EQ(asked.size(), 2u);
}

TEST(ColorCombo, PaintsItsItems) {
  TbrdColorCombo combo;
  combo.resize(120, 24);
  combo.WriteSelectedColor(clBlue);
  combo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
  QImage closed = combo.grab().toImage().convertToFormat(QImage::Format_RGB32);
  closed.save("/tmp/color_combo.png");
  int blue = 0;
  for (int x = 0; x < closed.width(); ++x)
    if (closed.pixel(x, closed.height() / 2) == qRgb(0, 0, 255)) ++blue;
  // A lower limit instead of an exact width, since frame and arrow depend on the widget style.
  EXPECT_GT(blue, 20);
  // The list's items: a box of the colour in a black border, captions for the first and last.
  QImage items(120, 16 * 20, QImage::Format_RGB32);
  // Grey is neither the border's black nor the margin's white, so a pixel that DrawItem left out
  // would be noticed.
  items.fill(Qt::gray);
  {
    // The block ends the painter before the image is saved and read.
    QPainter painter(&items);
    for (int i = 0; i < 20; ++i) combo.DrawItem(painter, i, QRect(0, 16 * i, 120, 16), false);
  }
  items.save("/tmp/color_combo_items.png");
  EXPECT_EQ(items.pixel(60, 16 * 5 + 8), qRgb(255, 0, 255));  // fuchsia
  EXPECT_EQ(items.pixel(2, 16 * 5 + 8), qRgb(0, 0, 0));       // the border
  EXPECT_EQ(items.pixel(0, 16 * 5), qRgb(255, 255, 255));     // the white around it
  // Text is checked by counting dark pixels in the left half of a row, as the exact shapes depend
  // on the font.
  auto darkIn = [&](int item) {
    int dark = 0;
    for (int y = 16 * item; y < 16 * item + 16; ++y)
      for (int x = 0; x < 60; ++x)
        if (qGray(items.pixel(x, y)) < 128) ++dark;
    return dark;
  };
  EXPECT_GT(darkIn(0), 10);   // "(transparent)"
  EXPECT_GT(darkIn(19), 2);   // "..."
  EXPECT_EQ(items.pixel(60, 16 * 19 + 8), qRgb(255, 255, 255));  // no box in the list
  // The opened list draws them so, at their height.
  combo.showPopup();
  ASSERT_TRUE(combo.view()->isVisible());
  // The row height must match the 16 pixels assumed in the next pixel check, where row 5 is
  // centred at 16 * 5 + 8 = 88.
  EXPECT_EQ(combo.view()->sizeHintForRow(0), 16);
  const QImage list = combo.view()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(list.pixel(list.width() / 2, 16 * 5 + 8), qRgb(255, 0, 255));  // fuchsia
  combo.hidePopup();
  // In the closed combo the custom item shows its colour.
  combo.WriteSelectedColor(0x00AA00);
  QImage custom(120, 16, QImage::Format_RGB32);
  {
    QPainter painter(&custom);
    // The last argument is true for drawing in the closed combo, where item 19 fills its box with
    // the custom colour instead of showing dots.
    combo.DrawItem(painter, 19, QRect(0, 0, 120, 16), true);
  }
  EXPECT_EQ(custom.pixel(60, 8), qRgb(0, 0xAA, 0));
}

}  // namespace
