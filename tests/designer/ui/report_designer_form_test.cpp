// The designer's main window on the real widgets, offscreen: its menus,
// hints and texts, the palette's placement, the bars, element tools, the
// file history, the close query, BRDESIGN.INI on close, the start wizard,
// the host dialog's design operations through the registered factory, and
// a grab of the maximised window with a three-band report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <dirent.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/engine/designer_settings_file.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/language_ini_file.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/designer_ui.h"
#include "designer/ui/brd_ruler_panel.h"
#include "designer/ui/brd_scroll_box.h"
#include "designer/ui/datafield_list_form.h"
#include "designer/ui/design_surface.h"
#include "designer/ui/designer_ui.h"
#include "designer/ui/extra_element_types.h"
#include "designer/ui/palette_placement.h"
#include "designer/ui/property_dialogs.h"
#include "designer/ui/report_designer_form.h"
#include "platform/component/converters.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/help_file.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/text.h"
#include "report/ui/br_standard_preview.h"
#include "texttable/txt_dataset.h"
#include "dialog_print_support.h"
#include "ui_environment.h"
#include "tests/support/error_boxes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/print_watchdog.h"

namespace {

namespace fs = std::filesystem;
TEST(PalettePlacement, TheWindowOrScreenHeightDecides) {
  struct Row {
    int buttons, windowHeight;
    bool maximised;
    int screenHeight;
    TPalettePlace place;
  };
  // Fifteen buttons need 20 + 29 * 15 + 120 = 575 pixels for a column.
  const Row rows[] = {
      {15, 0, true, 768, TPalettePlace::Left},    {15, 0, true, 480, TPalettePlace::Top},
      {15, 2000, true, 574, TPalettePlace::Top},  {15, 0, true, 575, TPalettePlace::Left},
      {15, 574, false, 2000, TPalettePlace::Top}, {15, 575, false, 100, TPalettePlace::Left},
      {20, 700, false, 0, TPalettePlace::Top},    {20, 720, false, 0, TPalettePlace::Left},
      {0, 140, false, 0, TPalettePlace::Left},    {0, 139, false, 0, TPalettePlace::Top},
  };
  for (const Row& r : rows)
    EXPECT_EQ(PalettePlacement(r.buttons, r.windowHeight, r.maximised, r.screenHeight), r.place)
        << r.buttons << " " << r.windowHeight << " " << r.maximised << " " << r.screenHeight;
  EXPECT_EQ(PaletteButtonPosition(TPalettePlace::Top, 0), QPoint(8, 6));
  EXPECT_EQ(PaletteButtonPosition(TPalettePlace::Top, 14), QPoint(8 + 29 * 14, 6));
  EXPECT_EQ(PaletteButtonPosition(TPalettePlace::Left, 0), QPoint(6, 8));
  EXPECT_EQ(PaletteButtonPosition(TPalettePlace::Left, 3), QPoint(6, 8 + 28 * 3));
  EXPECT_EQ(PaletteDepth(TPalettePlace::Top), 38);
  EXPECT_EQ(PaletteDepth(TPalettePlace::Left), 39);
}

class DesignerWindow : public ::testing::Test {
protected:
  void SetUp() override {
    dir = designeruitest::TempDir() + "/window_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    ini = dir + "/BRDESIGN.INI";
    SetDesignerSettingsFileName(ini);
    oldDialogs = SetDesignerDialogs({});
    // Inserted elements are accepted by the property dialog.
    DesignerDialogs().PropertyDialog = [this](TBRepDesigner&, TControl*& element, bool& changed) {
      propertyRequests.push_back(element ? element->Name() : "");
      changed = true;
    };
    DesignerDialogs().FileDialog = [this](TDesignerFileDialog& d) {
      fileDialogs.push_back(d.Save ? "save" : "open");
      if (fileAnswer.empty()) return false;
      d.FileName = fileAnswer;
      return true;
    };
    owner = component::MakeOwned<TForm>();
    owner->SetName("HostForm");
  }
  void TearDown() override {
    window.reset();
    owner.reset();
    SetDesignerDialogs(oldDialogs);
  }

  TReportDesignerForm& Make() {
    window = std::make_unique<TReportDesignerForm>(owner.get());
    return *window;
  }
  TReportDesignerForm& Shown() {
    Make();
    window->resize(1000, 700);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return *window;
  }
  TBRepDesigner& Engine() { return *window->BRepDesigner1(); }
  QToolButton* Button(const char* name) const { return window->findChild<QToolButton*>(name); }
  QWidget* Widget(const char* name) const { return window->findChild<QWidget*>(name); }
  std::vector<QString> Texts(const QMenu* menu) const {
    std::vector<QString> texts;
    for (QAction* a : menu->actions()) texts.push_back(a->isSeparator() ? "-" : a->text());
    // The history's own separator (collapsed by the menu while it is empty).
    if (!texts.empty() && texts.back() == "-") texts.pop_back();
    return texts;
  }
  static std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The engine's messages: recorded, answered with answer.
  ScopedShowMessageHook Answer(int& answer) {
    return ScopedShowMessageHook([this, &answer](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
      messages.push_back(text.Cp1252());
      return answer;
    });
  }

  // A definition of three bands with labels, saved by an engine of its own.
  std::string ThreeBandReport(const std::string& name) {
    const std::string path = dir + "/" + name;
    TReportDesignerForm maker(owner.get());
    TBRepDesigner& d = *maker.BRepDesigner1();
    const std::pair<const char*, TBRBandType> bands[] = {
        {"Titel", TBRBandType::rbTitle}, {"Detail", TBRBandType::rbDetail}, {"Fuss", TBRBandType::rbPageFooter}};
    int n = 0;
    for (const auto& [bandName, type] : bands) {
      auto* band = component::Create<TBRDesignBand>(maker.Form());
      band->SetName(std::string(bandName) + "Band");
      band->SetParent(maker.BandReport());
      band->SetBandType(type);
      band->SetHeight(80);
      auto* label = component::Create<TBRDesignLabel>(maker.Form());
      label->SetName("Label" + std::to_string(++n));
      label->SetParent(band);
      label->SetBounds(40 + 60 * n, 20, 200, 30);
      label->SetCaption(std::string("Text ") + bandName);
    }
    EXPECT_TRUE(d.SaveReport(path));
    return path;
  }

  std::string dir, ini;
  TDesignerDialogs oldDialogs;
  component::Owned<TForm> owner;
  std::unique_ptr<TReportDesignerForm> window;
  std::vector<std::string> propertyRequests, fileDialogs, messages;
  std::string fileAnswer;
};

TEST_F(DesignerWindow, MenusHintsAndTextsAsTheUserSeesThem) {
  Make();
  EXPECT_EQ(window->windowTitle(), "Report");
  EXPECT_EQ(window->Form()->Name(), "ReportDesignerForm");
  std::vector<QString> menus;
  for (QAction* a : window->menuBar()->actions()) menus.push_back(a->text());
  EXPECT_EQ(menus, (std::vector<QString>{"&Datei", "&Bearbeiten", "&Ansicht", "&Report", "&Hilfe"}));
  const QMenu* file = window->findChild<QMenu*>("FileMenu");
  EXPECT_EQ(Texts(file), (std::vector<QString>{"&Neu", "&Laden", "&Speichern", "Speichern &unter...", "-", "&Vorschau",
                                                "-", "&Drucken", "Druckereinrichtung", "-", "&Ende"}));
  EXPECT_EQ(Texts(window->findChild<QMenu*>("EditMenu")),
            (std::vector<QString>{QString::fromUtf8("Rückgängig machen"), "-", "Ausschneiden", "Kopieren", QString::fromUtf8("Einfügen"), QString::fromUtf8("Löschen"), "-",
                                  "&Ausrichten", "&Zentrieren", "Zen&trieren auf Band", "&Gleicher Abstand", "-",
                                  "nach &hinten schicken", "nach &vorne bringen"}));
  EXPECT_EQ(Texts(window->findChild<QMenu*>("ViewMenu")),
            (std::vector<QString>{"Werkzeugleiste", "Schrift-Werkzeugleiste", "Element-Werkzeugleiste", "Statuszeile",
                                  "Datenfelder", "-", "Zoomfaktor", "-", QString::fromUtf8("Bänder rotieren"), QString::fromUtf8("Bänder verstecken"),
                                  QString::fromUtf8("Bänder zurücksetzen"), "-", "&Optionen"}));
  EXPECT_EQ(Texts(window->findChild<QMenu*>("ReportMenu")), (std::vector<QString>{"&Optionen", "-", "&Datenbanken..."}));
  EXPECT_EQ(Texts(window->findChild<QMenu*>("HelpMenu")), (std::vector<QString>{"&Hilfe", "-", "Information"}));
  EXPECT_EQ(window->Action("HelpContents")->shortcut(), QKeySequence(Qt::Key_F1));
  for (const char* item : {"ViewToolbar", "ViewFontBar", "ViewElementBar", "ViewStatusLine", "ViewDatafields"})
    EXPECT_TRUE(window->Action(item)->isChecked()) << item;

  // Tool bar hints, left to right.
  QList<QToolButton*> tools = Widget("ToolbarPanel")->findChildren<QToolButton*>();
  std::sort(tools.begin(), tools.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  std::vector<QString> hints;
  for (auto* b : tools) hints.push_back(b->toolTip());
  EXPECT_EQ(hints, (std::vector<QString>{
                       "Neuen Report erstellen", "Report laden", "Report speichern", "Report drucken", "Vorschau anzeigen",
                       "Ausschneiden", "in die Zwischenablage kopieren", QString::fromUtf8("aus der Zwischenablage einfügen"),
                       "Element nach hinten schicken", "Element nach vorne bringen", "linke Kanten ausrichten",
                       "horizontale Mittelpunkte ausrichten", "rechte Kanten ausrichten", "gleicher Abstand, horizontal",
                       "horizontal zentrieren", "obere Kanten ausrichten", "vertikale Mittelpunkte ausrichten",
                       "untere Kanten ausrichten", "gleicher Abstand, vertikal", "vertikal zentriert ausrichten",
                       "Reportdesigner verlassen"}));

  // The palette: fifteen of twenty shown, the first pressed, one group.
  std::vector<QString> shown, hidden;
  for (auto* b : Widget("ElementPanel")->findChildren<QToolButton*>()) (b->isHidden() ? hidden : shown).push_back(b->toolTip());
  EXPECT_EQ(shown.size(), 15u);
  EXPECT_EQ(shown.front(), "Element verschieben/editieren");
  EXPECT_EQ(shown[5], "add new label");
  std::sort(hidden.begin(), hidden.end());
  EXPECT_EQ(hidden, (std::vector<QString>{QString::fromUtf8("Neue Checkbox einfügen"), QString::fromUtf8("Neuen Barcode einfügen"),
                                          QString::fromUtf8("Neues Barode-Datenfeld einfügen"), QString::fromUtf8("Neues Chart einfügen"),
                                          QString::fromUtf8("Neues Grid einfügen")}));
  EXPECT_TRUE(Button("NormalDesignButton")->isChecked());
  EXPECT_FALSE(Button("NewLabelButton")->isChecked());

  // The font and element bar.
  std::vector<QString> barHints;
  for (const char* name : {"TypeLabel", "AllEdit", "AllComboBox", "FontComboBox", "FontSizeComboBox"})
    barHints.push_back(Widget(name)->toolTip());
  EXPECT_EQ(barHints, (std::vector<QString>{"Elementart", "Elementtext", "Elementtyp", "Schriftart", QString::fromUtf8("Schriftgröße")}));
  EXPECT_EQ(window->findChild<QLabel*>("TypeLabel")->text(), "");
  for (const char* name : {"FontBoldButton", "FontItalicButton", "FontUnderlineButton"}) EXPECT_TRUE(Button(name)->isEnabled());
  EXPECT_EQ(Button("FontBoldButton")->text(), "F");
  EXPECT_EQ(Button("FontItalicButton")->text(), "K");
  EXPECT_EQ(Button("FontUnderlineButton")->text(), "U");
  for (const char* name : {"TextLeftAlignButton", "TextCenterButton", "TextRightAlignButton"})
    EXPECT_FALSE(Button(name)->isEnabled()) << name;
  EXPECT_EQ(Button("TextCenterButton")->toolTip(), "Text zentriert");
  EXPECT_EQ(Button("FrameButton")->toolTip(), "Rahmen setzen");
  EXPECT_EQ(Button("FontColorButton")->toolTip(), "Schriftfarbe");
  EXPECT_EQ(Widget("ElementsComboBox")->width(), 199);
  EXPECT_TRUE(Widget("PosDividerLabel")->isHidden());

  // The engine as stored.
  TBRepDesigner& d = Engine();
  EXPECT_EQ(d.RuntimeMessages()->Count(), 138);
  EXPECT_EQ(RuntimeMessageText(*d.RuntimeMessages(), "Save report", "x.BR2"), "Report x.BR2 speichern?");
  EXPECT_TRUE(d.EditingEnabled());
  EXPECT_EQ(d.GridSizeX(), 4);
  EXPECT_EQ(d.KeyboardMoveY(), 1);
  EXPECT_TRUE(d.UndoEnabled());
  EXPECT_TRUE(d.UseDatamodules);
  EXPECT_EQ(d.ReportFileExtension, ".BR2");
  EXPECT_EQ(d.BandNameFontValue()->Color(), clSilver);
  EXPECT_EQ(window->BandReport()->Font()->Name(), "Arial");
  EXPECT_EQ(window->BandReport()->Units, TBRUnit::MM);
}

// Pixels of a picture that are drawn (not transparent).
int Inked(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
  return n;
}

QImage Picture(const QIcon& icon) { return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); }

TEST_F(DesignerWindow, EveryBarAndPaletteButtonShowsAPictureAndKeepsItsText) {
  Make();
  int buttons = 0;
  for (const char* panel : {"ToolbarPanel", "ElementPanel", "PropertyPanel"})
    for (QToolButton* b : Widget(panel)->findChildren<QToolButton*>()) {
      ++buttons;
      const QString name = b->objectName();
      EXPECT_FALSE(b->icon().isNull()) << name.toStdString();
      EXPECT_FALSE(b->icon().pixmap(16, 16).isNull()) << name.toStdString();
      EXPECT_GT(Inked(Picture(b->icon())), 10) << name.toStdString();
      EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << name.toStdString();
      EXPECT_FALSE(b->text().isEmpty()) << name.toStdString();
    }
  EXPECT_EQ(buttons, 21 + 20 + 8);
  // The standard commands show the desktop theme's pictures.
  const std::pair<const char*, const char*> standard[] = {
      {"NewButton", "document-new"},
      {"OpenButton", "document-open"},
      {"SaveButton", "document-save"},
      {"PrintButton", "document-print"},
      {"PreviewButton", "document-print-preview"},
      {"CutToClipboardButton", "edit-cut"},
      {"CopyToClipboardButton", "edit-copy"},
      {"PasteFromClipboardButton", "edit-paste"},
      {"SendToBackButton", "object-order-back"},
      {"BringToFrontButton", "object-order-front"},
      {"AlignLeftButton", "align-horizontal-left"},
      {"AlignCenterHorizontalButton", "align-horizontal-center"},
      {"AlignRightButton", "align-horizontal-right"},
      {"AlignEqualSpaceHorizontalButton", "distribute-horizontal-equal"},
      {"AlignParentCenterHorizontalButton", "distribute-horizontal-page"},
      {"AlignTopButton", "align-vertical-top"},
      {"AlignCenterVerticalButton", "align-vertical-center"},
      {"AlignBottomButton", "align-vertical-bottom"},
      {"AlignEqualSpaceVerticalButton", "distribute-vertical-equal"},
      {"AlignParentCenterVerticalButton", "distribute-vertical-page"},
      {"ExitButton", "application-exit"},
      {"FontBoldButton", "format-text-bold"},
      {"FontItalicButton", "format-text-italic"},
      {"FontUnderlineButton", "format-text-underline"},
      {"TextLeftAlignButton", "format-justify-left"},
      {"TextCenterButton", "format-justify-center"},
      {"TextRightAlignButton", "format-justify-right"},
      {"FrameButton", "format-border-set-external"},
      {"FontColorButton", "format-text-color"},
  };
  for (const auto& [button, icon] : standard) EXPECT_EQ(Button(button)->icon().name(), icon) << button;
  // The palette shows the designer's own pictures, each a different one.
  const std::pair<const char*, const char*> own[] = {
      {"NormalDesignButton", "normal_design"}, {"NewBandButton", "band"},          {"NewChildBandButton", "child_band"},
      {"NewSubdetailButton", "subdetail_band"}, {"NewGroupButton", "group_band"},  {"NewLabelButton", "label"},
      {"NewMemoButton", "memo"},               {"NewImageButton", "image"},        {"NewShapeButton", "shape"},
      {"NewSysDataButton", "system_data"},     {"NewDBTextButton", "db_text"},     {"NewDBImageButton", "db_image"},
      {"NewExpressionButton", "expression"},   {"NewRichtextButton", "rich_text"}, {"NewDBRichtextButton", "db_rich_text"},
      {"NewChartButton", "chart"},             {"NewDBBarcodeButton", "db_barcode"}, {"NewBarcodeButton", "barcode"},
      {"NewCheckboxButton", "checkbox"},       {"NewGridButton", "grid"},
  };
  std::vector<QImage> seen;
  for (const auto& [button, file] : own) {
    const QImage expected = Picture(QIcon(QString(":/designer/icons/%1.svg").arg(file)));
    ASSERT_FALSE(expected.isNull()) << file;
    const QImage shown = Picture(Button(button)->icon());
    EXPECT_EQ(shown, expected) << button;
    for (const QImage& other : seen) EXPECT_NE(shown, other) << button;
    seen.push_back(shown);
  }
}

TEST_F(DesignerWindow, MenusShowTheirKeysAndTheFileKeysWork) {
  Shown();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  struct Key {
    const char* item;
    QKeySequence key;
    Qt::ShortcutContext context;
  };
  // The edit keys belong to the design area; the menu only shows them.
  const Key keys[] = {
      {"FileNew", QKeySequence(Qt::CTRL | Qt::Key_N), Qt::WindowShortcut},
      {"FileOpen", QKeySequence(Qt::CTRL | Qt::Key_O), Qt::WindowShortcut},
      {"FileSave", QKeySequence(Qt::CTRL | Qt::Key_S), Qt::WindowShortcut},
      {"FilePrint", QKeySequence(Qt::CTRL | Qt::Key_P), Qt::WindowShortcut},
      {"EditCut", QKeySequence(Qt::CTRL | Qt::Key_X), Qt::WidgetShortcut},
      {"EditCopy", QKeySequence(Qt::CTRL | Qt::Key_C), Qt::WidgetShortcut},
      {"EditPaste", QKeySequence(Qt::CTRL | Qt::Key_V), Qt::WidgetShortcut},
      {"EditDelete", QKeySequence(Qt::Key_Delete), Qt::WidgetShortcut},
  };
  for (const Key& k : keys) {
    EXPECT_EQ(window->Action(k.item)->shortcut(), k.key) << k.item;
    EXPECT_EQ(window->Action(k.item)->shortcutContext(), k.context) << k.item;
  }
  EXPECT_EQ(window->Action("FileNew")->shortcut().toString(), "Ctrl+N");
  // The file keys run their commands from the window.
  int wizards = 0;
  DesignerDialogs().NewReportWithWizard = [&](TBRepDesigner&) { return ++wizards > 0; };
  QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
  QTest::keyClick(focus, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(wizards, 1);
  QTest::keyClick(focus, Qt::Key_O, Qt::ControlModifier);
  QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(fileDialogs, (std::vector<std::string>{"open", "save"}));
  // Ctrl+X reaches the design area, not the menu item.
  int cuts = 0;
  QObject::connect(window->Action("EditCut"), &QAction::triggered, window.get(), [&] { ++cuts; });
  QTest::keyClick(focus, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(cuts, 0);
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) {
    for (const char* menu : {"FileMenu", "EditMenu"}) {
      auto* m = window->findChild<QMenu*>(menu);
      m->popup(window->mapToGlobal(QPoint(10, 30)));
      QApplication::processEvents();
      m->grab().save(QString(keep) + "/designer-" + menu + ".png");
      m->hide();
    }
  }
}

TEST_F(DesignerWindow, TheLanguageFilesSectionRepFormDBTranslatesTheWindow) {
  LanguageFileName = dir + "/english.lng";
  std::ofstream(LanguageFileName, std::ios::binary) << "[RepFormDB]\r\n"
                                                       "RepFormDB.Caption=Report designer\r\n"
                                                       "FileNew.Caption=&New\r\n"
                                                       "NewLabelButton.Hint=Insert a label\r\n";
  Make();
  LanguageFileName.clear();
  FreeLanguageIniCache();
  EXPECT_EQ(window->Action("FileNew")->text(), "&New");
  EXPECT_EQ(Button("NewLabelButton")->toolTip(), "Insert a label");
  EXPECT_EQ(window->Action("FileOpen")->text(), "&Laden");  // untranslated texts stay
}

TEST_F(DesignerWindow, HelpAndInformation) {
  gui::SetApplicationHelpFile("app.hlp");
  Shown();
  std::vector<int> contexts;
  auto old = gui::SetHelpRequestHook([&](const std::string&, int context) {
    contexts.push_back(context);
    return true;
  });
  window->Action("HelpContents")->trigger();
  QTest::keyClick(Widget("AllEdit"), Qt::Key_F1);  // the window sees the key first
  EXPECT_EQ(contexts, (std::vector<int>{90001, 90001}));
  gui::SetHelpRequestHook(old);
  gui::SetApplicationHelpFile("");
  std::vector<gui::MessageBoxRequest> boxes;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    boxes.push_back(r);
    return gui::IDOK;
  });
  window->Action("HelpInformation")->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Information");
  EXPECT_TRUE(boxes[0].text.Cp1252().ends_with("\nBRDesign 1.59.0 / BandReport 4.06")) << boxes[0].text.Cp1252();
  EXPECT_EQ(boxes[0].flags & 0xF, static_cast<unsigned>(gui::MB_OK));
  // No help to show: "Hilfe" and F1 say so instead of doing nothing.
  boxes.clear();
  window->Action("HelpContents")->trigger();
  QTest::keyClick(Widget("AllEdit"), Qt::Key_F1);
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, "Information");
    EXPECT_EQ(box.text.Cp1252(), gui::kNoHelpText);
  }
}

TEST_F(DesignerWindow, ElementToolsInsertOnABandAndTheSelectorFollows) {
  Shown();
  auto* band = component::Create<TBRDesignBand>(window->Form());
  band->SetName("Detail");
  band->SetParent(window->BandReport());
  band->SetHeight(120);
  QApplication::processEvents();
  QTest::mouseClick(Button("NewLabelButton"), Qt::LeftButton);
  EXPECT_TRUE(Button("NewLabelButton")->isChecked());
  EXPECT_FALSE(Button("NormalDesignButton")->isChecked());
  EXPECT_EQ(Engine().AddMode(), amLabel);
  TDesignSurface* surface = window->Surface();
  const QPoint at = surface->ControlRect(band).topLeft() + QPoint(60, 30);
  QTest::mouseClick(surface, Qt::LeftButton, {}, at);
  ASSERT_EQ(propertyRequests.size(), 1u);
  TComponent* label = window->Form()->FindComponent(propertyRequests[0]);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->Is<TBRDesignLabel>());
  EXPECT_EQ(static_cast<TControl*>(label)->Parent(), band);
  EXPECT_EQ(Engine().AddMode(), amNormal);
  EXPECT_TRUE(Button("NormalDesignButton")->isChecked());
  EXPECT_TRUE(Engine().Modified());
  // The engine's info names just the selected element in the selector.
  auto* selector = window->findChild<QComboBox*>("ElementsComboBox");
  EXPECT_EQ(selector->count(), 1);
  EXPECT_EQ(selector->itemText(0).toStdString(), label->Name());
  EXPECT_FALSE(Widget("PosDividerLabel")->isHidden());
  // The position reads whole: each label is as wide as its text and the
  // divider stands after the X label, not over it.
  QApplication::processEvents();
  auto* xPos = window->findChild<QLabel*>("XPosLabel");
  auto* divider = window->findChild<QLabel*>("PosDividerLabel");
  auto* yPos = window->findChild<QLabel*>("YPosLabel");
  ASSERT_TRUE(xPos && divider && yPos);
  EXPECT_THAT(xPos->text().toStdString(), ::testing::EndsWith(" mm)"));
  for (QLabel* l : {xPos, yPos}) {
    l->setText("2980 (788,85 mm)");
    QApplication::processEvents();
    EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->objectName().toStdString();
  }
  EXPECT_GE(divider->geometry().left(), xPos->geometry().right());
  EXPECT_GE(yPos->geometry().left(), divider->geometry().right());
  // Opened, it lists every element; a choice is the only selection.
  selector->showPopup();
  QStringList names;
  for (int i = 0; i < selector->count(); ++i) names << selector->itemText(i);
  selector->hidePopup();
  EXPECT_TRUE(names.contains("Detail"));
  EXPECT_TRUE(names.contains(QString::fromStdString(label->Name())));
  const int detail = names.indexOf("Detail");
  selector->setCurrentIndex(detail);
  QMetaObject::invokeMethod(selector, "activated", Q_ARG(int, detail));
  ASSERT_EQ(Engine().SelectedCount(), 1);
  EXPECT_EQ(Engine().SelectedItem(0), band);

  // The element text edits the selected label; a double click on the
  // status line's free panel asks for its properties.
  Engine().ChangeSelection(true, label);
  auto* text = window->findChild<QLineEdit*>("AllEdit");
  ASSERT_FALSE(text->isHidden());
  text->selectAll();
  QTest::keyClicks(text, "Hallo");
  EXPECT_EQ(static_cast<TBRDesignLabel*>(label)->Caption(), "Hallo");
  propertyRequests.clear();
  QTest::mouseDClick(Widget("StatusFreePanel"), Qt::LeftButton);
  EXPECT_EQ(propertyRequests, (std::vector<std::string>{label->Name()}));

  // Shift on the press keeps the add mode for several insertions.
  QTest::mousePress(Button("NewShapeButton"), Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_TRUE(Engine().KeepAddMode);
  QTest::mouseRelease(Button("NewShapeButton"), Qt::LeftButton, Qt::ShiftModifier);
  QTest::mousePress(Button("NewMemoButton"), Qt::LeftButton);
  EXPECT_FALSE(Engine().KeepAddMode);
  QTest::mouseRelease(Button("NewMemoButton"), Qt::LeftButton);
}

TEST_F(DesignerWindow, ARichTextClickedIntoTheTitleBandStaysInsideIt) {
  Shown();
  std::vector<TBRDesignBand*> bands;
  for (auto [name, type] : {std::pair{"Title", TBRBandType::rbTitle}, std::pair{"Columnheader", TBRBandType::rbColumnHeader},
                            std::pair{"Detail", TBRBandType::rbDetail}}) {
    auto* band = component::Create<TBRDesignBand>(window->Form());
    band->SetName(name);
    band->SetParent(window->BandReport());
    band->SetBandType(type);
    band->SetHeight(40);
    bands.push_back(band);
  }
  QApplication::processEvents();
  TDesignSurface* surface = window->Surface();
  const QRect title = surface->ControlRect(bands[0]);
  QTest::mouseClick(Button("NewRichtextButton"), Qt::LeftButton);
  ASSERT_EQ(Engine().AddMode(), amRichText);
  QTest::mouseClick(surface, Qt::LeftButton, {}, title.topLeft() + QPoint(50, 12));
  ASSERT_EQ(propertyRequests.size(), 1u);
  auto* element = dynamic_cast<TBRDesignRichtext*>(window->Form()->FindComponent(propertyRequests[0]));
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->Parent(), bands[0]);
  const QRect placed = surface->ControlRect(element);
  EXPECT_EQ(placed.topLeft(), title.topLeft() + QPoint(50, 12));
  // The class's 100 pixels would reach over both bands below: it ends on
  // the title band's bottom edge instead.
  EXPECT_EQ(placed.bottom(), title.bottom());
  EXPECT_EQ(placed.width(), 100);
  for (TBRDesignBand* below : {bands[1], bands[2]})
    EXPECT_FALSE(placed.intersects(surface->ControlRect(below))) << below->Name();
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) window->grab().save(QString(keep) + "/richtext-in-title-band.png");
}

TEST_F(DesignerWindow, TheColumnHeadersCaptionShowsBesideItsHeadingLabels) {
  Shown();
  // A column header as the report wizard makes it for a 10 point heading.
  auto* header = component::Create<TBRDesignBand>(window->Form());
  header->SetName("Columnheader");
  header->SetParent(window->BandReport());
  header->SetBandType(TBRBandType::rbColumnHeader);
  header->SetHeight(54);
  QApplication::processEvents();
  TDesignSurface* surface = window->Surface();
  const QRect band = surface->ControlRect(header);
  std::vector<QRect> headings;
  int left = 0;
  for (const char* text : {"Kundennummer", "Name"}) {
    auto* label = component::Create<TBRDesignLabel>(window->Form());
    label->SetName(std::string("Heading") + text);
    label->SetParent(header);
    label->SetAutoSize(false);
    label->SetCaption(text);
    label->SetLeft(left);
    label->SetTop(29);
    label->SetWidth(150);
    label->SetHeight(19);
    left += 160;
    headings.push_back(surface->ControlRect(label));
  }
  QApplication::processEvents();
  const QImage header1 = surface->grab().toImage();
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) window->grab().save(QString(keep) + "/column-header-caption.png");
  // The same band as a page header: only the caption's text changes, so
  // the pixels that differ are the two captions'.
  header->SetBandType(TBRBandType::rbPageHeader);
  header->Invalidate();  // as the band dialog does after a change of type
  QApplication::processEvents();
  ASSERT_EQ(surface->ControlRect(header), band);
  const QImage header2 = surface->grab().toImage();
  QRect captions;
  int differing = 0;
  for (int y = 0; y < header1.height(); ++y)
    for (int x = 0; x < header1.width(); ++x)
      if (header1.pixel(x, y) != header2.pixel(x, y)) {
        captions |= QRect(x, y, 1, 1);
        ++differing;
      }
  // A caption to read, within the band and clear of the headings ...
  EXPECT_GT(differing, 30);
  EXPECT_GT(captions.width(), 20);
  EXPECT_TRUE(band.contains(captions));
  for (const QRect& heading : headings) EXPECT_FALSE(heading.intersects(captions));
  // ... and the first heading's text whole.
  int ink = 0;
  for (int y = headings[0].top(); y <= headings[0].bottom(); ++y)
    for (int x = headings[0].left(); x <= headings[0].right(); ++x)
      if (qGray(header1.pixel(x, y)) < 100) ++ink;
  EXPECT_GT(ink, 10);
}

TEST_F(DesignerWindow, ARegisteredExtraElementGetsAPaletteButton) {
  auto entry = std::make_unique<TExtraElementType>();
  entry->Key = 41;
  entry->ElementClass = &TBRDesignShape::StaticClass();
  entry->Hint = text::Utf8ToCp1252("Stempel einfügen");  // engine strings are cp1252
  RegisterExtraElementType(std::move(entry));
  Shown();
  UnregisterExtraElementType(41);
  QToolButton* b = Button("ExtraElement41Button");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->toolTip(), QString::fromUtf8("Stempel einfügen"));
  EXPECT_FALSE(b->isHidden());
  // Placed as the sixteenth visible button of the palette.
  EXPECT_EQ(b->pos(), PaletteButtonPosition(window->PalettePlace(), 15));
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(Engine().AddMode(), 41);
  EXPECT_TRUE(b->isChecked());
  EXPECT_FALSE(Button("NormalDesignButton")->isChecked());
}

TEST_F(DesignerWindow, DatenfelderTogglesTheEnginesList) {
  Make();
  std::vector<bool> shown;
  DesignerDialogs().DatafieldWindow = [&](TBRepDesigner&, bool visible) { shown.push_back(visible); };
  ASSERT_TRUE(Engine().ShowDatafieldListbox());
  window->Action("ViewDatafields")->trigger();
  EXPECT_FALSE(Engine().ShowDatafieldListbox());
  EXPECT_FALSE(window->Action("ViewDatafields")->isChecked());
  window->Action("ViewDatafields")->trigger();
  EXPECT_TRUE(Engine().ShowDatafieldListbox());
  EXPECT_TRUE(window->Action("ViewDatafields")->isChecked());
  ASSERT_FALSE(shown.empty());
  EXPECT_FALSE(shown.front());
}

TEST_F(DesignerWindow, BarsHideShowAndMove) {
  Shown();
  QWidget* tool = Widget("ToolbarPanel");
  QWidget* palette = Widget("ElementPanel");
  QWidget* font = Widget("PropertyPanel");
  QWidget* status = Widget("StatusPanel");
  QWidget* area = Widget("BRDPanel");
  const int clientHeight = Widget("ClientArea")->height();
  window->ArrangePalette(TPalettePlace::Left);
  EXPECT_EQ(tool->geometry(), QRect(0, 0, tool->width(), 40));
  EXPECT_EQ(font->y(), 40);
  EXPECT_EQ(font->height(), 36);
  EXPECT_EQ(palette->geometry(), QRect(0, 76, 39, clientHeight - 76 - 24));
  EXPECT_EQ(status->geometry().bottom(), clientHeight - 1);
  EXPECT_EQ(area->geometry(), QRect(39, 76, tool->width() - 39, clientHeight - 76 - 24));
  EXPECT_EQ(Button("NewBandButton")->pos(), QPoint(6, 8 + 28));
  EXPECT_TRUE(window->Action("PaletteLeft")->isChecked());

  // "Oben": across the top, just above the font bar.
  window->Action("PaletteTop")->trigger();
  EXPECT_EQ(window->PalettePlace(), TPalettePlace::Top);
  EXPECT_EQ(palette->geometry(), QRect(0, 40, tool->width(), 38));
  EXPECT_EQ(font->y(), 78);
  EXPECT_EQ(area->geometry().topLeft(), QPoint(0, 114));
  // Hidden buttons take no place: the sixteenth visible one is the last.
  EXPECT_EQ(Button("NewBandButton")->pos(), QPoint(8 + 29, 6));
  EXPECT_EQ(Button("NewDBRichtextButton")->pos(), QPoint(8 + 29 * 14, 6));
  EXPECT_TRUE(window->Action("PaletteTop")->isChecked());
  EXPECT_FALSE(window->Action("PaletteLeft")->isChecked());

  // The font bar at the bottom edge, below the status line.
  window->Action("FontBarBottom")->trigger();
  EXPECT_EQ(font->geometry().bottom(), clientHeight - 1);
  EXPECT_EQ(status->geometry().bottom(), clientHeight - 36 - 1);
  EXPECT_EQ(area->geometry().top(), 78);
  window->Action("FontBarTop")->trigger();
  EXPECT_EQ(font->y(), 78);

  // Hiding and showing through the menu and the bars' own items.
  window->Action("ViewToolbar")->trigger();
  EXPECT_TRUE(tool->isHidden());
  EXPECT_FALSE(window->Action("ViewToolbar")->isChecked());
  EXPECT_EQ(palette->y(), 0);
  window->Action("ViewToolbar")->trigger();
  EXPECT_FALSE(tool->isHidden());
  EXPECT_EQ(palette->y(), 40);
  window->Action("FontBarVisible")->trigger();
  EXPECT_TRUE(font->isHidden());
  EXPECT_FALSE(window->Action("ViewFontBar")->isChecked());
  EXPECT_EQ(area->y(), 78);
  window->Action("ViewFontBar")->trigger();
  EXPECT_FALSE(font->isHidden());
  window->Action("PaletteVisible")->trigger();
  EXPECT_TRUE(palette->isHidden());
  EXPECT_FALSE(window->Action("ViewElementBar")->isChecked());
  window->Action("ViewElementBar")->trigger();
  EXPECT_FALSE(palette->isHidden());
  EXPECT_TRUE(window->Action("PaletteVisible")->isChecked());
  window->Action("ViewStatusLine")->trigger();
  EXPECT_TRUE(status->isHidden());
  EXPECT_EQ(area->geometry().bottom(), clientHeight - 1);
}

TEST_F(DesignerWindow, TheRulerFollowsTheDesignAreasHorizontalScrolling) {
  Shown();
  window->BandReport()->SetBounds(0, 0, 2000, 1500);
  QApplication::processEvents();
  TbrdScrollbox* box = window->Scrollbox1();
  ASSERT_GT(box->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(window->Ruler()->size(), QSize(2400, 15));
  box->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  const int value = box->horizontalScrollBar()->value();
  ASSERT_GT(value, 0);
  EXPECT_EQ(window->Ruler()->x(), -value);
  box->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(window->Ruler()->x(), -value);  // only horizontally
  box->horizontalScrollBar()->setValue(0);
  EXPECT_EQ(window->Ruler()->x(), 0);
}

TEST_F(DesignerWindow, HistoryOpenUpdateAndSave) {
  const std::string a = ThreeBandReport("A.BR2"), b = ThreeBandReport("B.BR2");
  {
    std::ofstream out(ini);
    out << "[History]\nHistory1=" << a << "\nHistory2=" << dir << "/gone.BR2\n";
  }
  Make();
  EXPECT_EQ(window->History().Files(), (std::vector<std::string>{a, dir + "/gone.BR2"}));
  const QMenu* file = window->findChild<QMenu*>("FileMenu");
  EXPECT_TRUE(Texts(file).back().startsWith("&2 "));
  int answer = mrOk;
  auto hook = Answer(answer);
  // Opening a file of the history takes it out of the list until closing.
  window->OpenHistoryFile(a);
  EXPECT_EQ(window->windowTitle().toStdString(), a);
  EXPECT_EQ(Engine().FileName(), a);
  EXPECT_EQ(window->BandReport()->ControlCount(), 3);
  EXPECT_EQ(window->History().Files(), (std::vector<std::string>{dir + "/gone.BR2"}));
  // A file that is gone: its message, out of the list, a new report's
  // caption; the file it replaced back at the top.
  window->OpenHistoryFile(dir + "/gone.BR2");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("gone.BR2"), std::string::npos);
  EXPECT_EQ(window->History().Files(), (std::vector<std::string>{a}));
  EXPECT_EQ(window->windowTitle(), "Report");
  // "Laden" through the open dialog.
  fileAnswer = b;
  window->LoadReport();
  EXPECT_EQ(window->windowTitle().toStdString(), b);
  // "&Neu" without the start-wizard mark: the current file to the top.
  window->NewReport();
  EXPECT_EQ(window->History().Files(), (std::vector<std::string>{b, a}));
  EXPECT_EQ(window->windowTitle(), "Report");
  EXPECT_EQ(Engine().FileName(), "");
  EXPECT_EQ(window->BandReport()->ControlCount(), 0);  // no wizard: an empty report
  EXPECT_FALSE(Engine().Modified());
  // Closing puts the current file at the top and writes the history.
  window->OpenHistoryFile(b);
  window->show();
  ASSERT_TRUE(window->close());
  TBRDDesignerSettings back;
  ASSERT_TRUE(ReadDesignerSettingsFile(ini, back));
  EXPECT_EQ(back.History, (std::vector<std::string>{b, a}));
}

// Five files in the history, four of them opened one after another from the
// file menu: the chosen file is out of the menu while it is open, the file
// it replaced goes to the top, and closing puts the last one there; all
// five stay, the latest first, in the menu and in the settings file. A file
// loaded through "Laden" leaves the one open before it at the top too.
TEST_F(DesignerWindow, FourHistoryEntriesOpenedInARowFromTheMenuKeepAllFive) {
  std::map<char, std::string> file;
  for (char n : std::string("ABCDEF")) file[n] = ThreeBandReport(std::string(1, n) + ".BR2");
  {
    std::ofstream out(ini, std::ios::binary);
    out << "[History]\r\n";
    for (char n : std::string("ABCDE")) out << "History" << n - 'A' + 1 << "=" << file[n] << "\r\n";
  }
  Shown();
  int answer = mrOk;
  auto hook = Answer(answer);
  QMenu* menu = window->findChild<QMenu*>("FileMenu");
  ASSERT_NE(menu, nullptr);
  // The history's items: what follows "&Ende" in the file menu.
  const auto historyItems = [&] {
    std::vector<QAction*> items;
    bool after = false;
    for (QAction* a : menu->actions()) {
      if (after && !a->isSeparator()) items.push_back(a);
      after = after || a == window->Action("FileExit");
    }
    return items;
  };
  const auto captions = [&](const std::string& files) {
    std::vector<std::string> shown;
    for (char n : files) shown.push_back(HistoryCaption(int(shown.size()) + 1, file[n]));
    return shown;
  };
  const auto listed = [&] {
    std::vector<std::string> shown;
    for (QAction* a : historyItems()) shown.push_back(text::QStringToUtf8(a->text()));
    return shown;
  };
  ASSERT_EQ(listed(), captions("ABCDE"));
  struct Step {
    char open;
    const char* menuAfter;  // the history's items after it, in order
  };
  const Step steps[] = {{'A', "BCDE"}, {'B', "ACDE"}, {'C', "BADE"}, {'D', "CBAE"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("open ") + step.open);
    // Clicked in the menu as the user does.
    QAction* item = nullptr;
    for (QAction* a : historyItems())
      if (a->text().endsWith(QString(QChar(step.open)) + ".BR2")) item = a;
    ASSERT_NE(item, nullptr);
    menu->popup(window->mapToGlobal(QPoint(10, 30)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
      menu->grab().save(QString(keep) + "/designer-history-before-" + QChar(step.open) + ".png");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QTRY_VERIFY(!menu->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), file[step.open]);
    EXPECT_EQ(Engine().FileName(), file[step.open]);
    EXPECT_EQ(window->BandReport()->ControlCount(), 3);
    EXPECT_EQ(listed(), captions(step.menuAfter));
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
  window->close();
  ASSERT_FALSE(window->isVisible());
  TBRDDesignerSettings back;
  ASSERT_TRUE(ReadDesignerSettingsFile(ini, back));
  EXPECT_EQ(back.History, (std::vector<std::string>{file['D'], file['C'], file['B'], file['A'], file['E']}));
  // The file as written: the five keys in that order, no sixth.
  std::ifstream in(ini, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string keys = "[History]\r\n";
  int key = 0;
  for (char n : std::string("DCBAE")) keys += "History" + std::to_string(++key) + "=" + file[n] + "\r\n";
  EXPECT_NE(bytes.find(keys), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("History6="), std::string::npos) << bytes;
  // "Laden" over a file from the history: the file it replaces goes to the
  // top, and a cancelled dialog changes nothing.
  window.reset();
  Shown();
  menu = window->findChild<QMenu*>("FileMenu");
  window->OpenHistoryFile(file['D']);
  EXPECT_EQ(listed(), captions("CBAE"));
  fileAnswer.clear();
  window->Action("FileOpen")->trigger();
  EXPECT_EQ(listed(), captions("CBAE"));
  fileAnswer = file['F'];
  window->Action("FileOpen")->trigger();
  EXPECT_EQ(Engine().FileName(), file['F']);
  EXPECT_EQ(listed(), captions("DCBAE"));
}

// A report file whose data module holds data sets of classes this program
// does not know (a misspelt class, or classes of a newer version) beside
// known ones, opened with "Laden": the known data sets load and open; the
// designer says once which file and which data sets of which class it
// could not read; "Speichern" asks first, "Nein" leaves the file as it
// was, "Ja" writes it and then nothing more is said. A property the reader
// does not know is passed over and named: the data set loads and opens.
TEST_F(DesignerWindow, DataSetsOfUnknownClassesAreNamedWithTheirFileAndASaveAsksFirst) {
  RegisterClasses({&TtxtDataset::StaticClass()});
  const std::string file = dir + "/Neuer.BR2";
  std::ofstream(dir + "/Archiv.tlk", std::ios::binary) << "Nummer:C:20::\r\n~\r\n0891\r\n";
  Make();
  for (const char* name : {"Anrufe", "PhoneLog", "Archiv"}) {
    auto* table = component::Create<TtxtDataset>(Engine().DatamoduleAt(0));
    table->SetName(name);
    table->SetDatabaseName(dir + "/");
    table->SetTableName("Archiv.tlk");
    table->Open();
  }
  ASSERT_TRUE(Engine().SaveReport(file));
  window.reset();
  const auto readFile = [&] { return FileBytes(file); };
  const std::string good = readFile();
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> edits;
    std::vector<std::string> lost;  // the data sets passed over
    const char* missing;            // the lines that name them
    const char* asked;              // as the save question names them
  };
  const Case cases[] = {
      {"misspelt class",
       {{"object PhoneLog: TtxtDataset", "object PhoneLog: TGTablx"}},
       {"PhoneLog"},
       "Es fehlt:\nPhoneLog (Klasse TGTablx, die dieses Programm nicht kennt)\n\n",
       "Die Datenmenge PhoneLog (Klasse TGTablx) des Reports "},
      {"classes of a newer version",
       {{"object PhoneLog: TtxtDataset", "object PhoneLog: TtxtDataset2"},
        {"object Anrufe: TtxtDataset", "object Anrufe: TtxtCloudSet"}},
       {"PhoneLog", "Anrufe"},
       "Es fehlen:\nAnrufe (Klasse TtxtCloudSet, die dieses Programm nicht kennt)\n"
       "PhoneLog (Klasse TtxtDataset2, die dieses Programm nicht kennt)\n\n",
       "Die Datenmengen Anrufe (Klasse TtxtCloudSet), PhoneLog (Klasse TtxtDataset2) des Reports "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = good;
    for (const auto& [from, to] : c.edits) {
      const auto at = damaged.find(from);
      ASSERT_NE(at, std::string::npos) << good;
      damaged.replace(at, from.size(), to);
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    Make();
    int answer = mrOk;
    auto hook = Answer(answer);
    fileAnswer = file;
    window->Action("FileOpen")->trigger();
    EXPECT_EQ(Engine().FileName(), file);
    // The known data sets are there and open; the others are not.
    for (const char* name : {"Anrufe", "PhoneLog", "Archiv"}) {
      auto* set = component::DynamicCast<TDataSet>(Engine().DatamoduleAt(0)->FindComponent(name));
      const bool lost = std::find(c.lost.begin(), c.lost.end(), name) != c.lost.end();
      EXPECT_EQ(set == nullptr, lost) << name;
      if (set) {
        EXPECT_TRUE(set->Active()) << name;
      }
    }
    ASSERT_EQ(messages.size(), 1u);
    const std::string said = text::Cp1252ToUtf8(messages[0]);
    EXPECT_TRUE(said.starts_with("Report " + file + ": Die Datenmengen der Reportdatei können nur zum Teil gelesen "
                                 "werden. " + c.missing))
        << said;
    EXPECT_NE(said.find("neueren Programmversion"), std::string::npos) << said;
    // "Nein": the file stays as it was.
    answer = mrNo;
    messages.clear();
    window->Action("FileSave")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    const std::string asked = text::Cp1252ToUtf8(messages[0]);
    EXPECT_TRUE(asked.starts_with(std::string(c.asked) + file + " konnte")) << asked;
    EXPECT_TRUE(asked.ends_with("Trotzdem speichern?")) << asked;
    EXPECT_EQ(readFile(), damaged);
    // "Ja": written without them; opened again, nothing is said.
    answer = mrYes;
    messages.clear();
    window->Action("FileSave")->trigger();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_NE(readFile(), damaged);
    messages.clear();
    window->Action("FileOpen")->trigger();
    EXPECT_TRUE(messages.empty()) << messages.front();
    window.reset();
  }
  // A property the reader does not know: passed over and named, the data
  // set loads.
  std::string newer = good;
  const std::string tableName = "TableName = 'Archiv.tlk'\r\n";
  newer.insert(newer.find(tableName) + tableName.size(), "    CloudSync = True\r\n");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << newer;
  Make();
  int answer = mrOk;
  auto hook = Answer(answer);
  fileAnswer = file;
  window->Action("FileOpen")->trigger();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(text::Cp1252ToUtf8(messages[0])
                .find("Es fehlt:\nEigenschaft CloudSync von Anrufe (Klasse TtxtDataset), die dieses Programm nicht "
                      "kennt\n\n"),
            std::string::npos)
      << messages[0];
  for (const char* name : {"Anrufe", "PhoneLog", "Archiv"}) {
    auto* set = component::DynamicCast<TDataSet>(Engine().DatamoduleAt(0)->FindComponent(name));
    ASSERT_NE(set, nullptr) << name;
    EXPECT_TRUE(set->Active()) << name;
  }
}

// A report file of another version whose report form holds elements of
// classes this program does not know, or properties it does not know or
// whose values it cannot take, stored as text or as a binary root, opened
// with "Laden" under a name cp1252 cannot spell: the rest loads; the
// designer says once, naming the file as it is on the disk, which elements
// and properties it could not read; "Speichern" asks first, "Nein" leaves
// the file as it was, "Ja" writes the report without them, and opened again
// nothing more is said.
TEST_F(DesignerWindow, ElementsAndPropertiesOfAnotherVersionAreNamedAndASaveAsksFirst) {
  const std::string file = ThreeBandReport("Bericht \u5831\u544A \u0141\u00F3d\u017A.BR2");
  const auto readFile = [&] { return FileBytes(file); };
  const std::string good = readFile();
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    std::vector<std::string> lost;  // the elements not there after opening
    const char* line;               // the line that names what is missing
  };
  const Case cases[] = {
      {"unknown class at the top level", "object TitelBand: TBRDesignBand\r\n",
       "object TitelBand: TBRDesignBandPlus\r\n", {"TitelBand", "Label1"},
       "TitelBand (Klasse TBRDesignBandPlus, die dieses Programm nicht kennt)"},
      {"unknown class nested in a band", "object Label2: TBRDesignLabel\r\n",
       "object Label2: TBRDesignStamp\r\n", {"Label2"},
       "Label2 (Klasse TBRDesignStamp, die dieses Programm nicht kennt)"},
      {"unknown property on a known element", "object Label3: TBRDesignLabel\r\n",
       "object Label3: TBRDesignLabel\r\n      Glow = True\r\n", {},
       "Eigenschaft Glow von Label3 (Klasse TBRDesignLabel), die dieses Programm nicht kennt"},
      {"unknown property value", "BandType = rbTitle\r\n", "BandType = rbWatermark\r\n", {},
       "Eigenschaft BandType von TitelBand (Klasse TBRDesignBand): Ungültiger Eigenschaftswert: rbWatermark"},
      {"value of a type the property does not take", "Caption = 'Text Detail'\r\n", "Caption = 12.5\r\n", {},
       "Eigenschaft Caption von Label2 (Klasse TBRDesignLabel): Ungültiger Eigenschaftswert"},
  };
  const std::vector<std::string> elements{"TitelBand", "DetailBand", "FussBand", "Label1", "Label2", "Label3"};
  for (const Case& c : cases) {
    for (const bool binary : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (binary ? ", binary root" : ", text"));
      std::string changed = good;
      const auto at = changed.find(c.from);
      ASSERT_NE(at, std::string::npos) << good;
      changed.replace(at, std::string(c.from).size(), c.to);
      if (binary) {
        // The report form, third of the four roots, as a component resource.
        TMemoryStream in(changed), out;
        for (int root = 0; root < 4; ++root) {
          const std::int64_t start = in.Position();
          TMemoryStream parsed;
          ObjectTextToBinary(in, parsed);
          TMemoryStream text;
          text.WriteString(changed.substr(start, in.Position() - start));
          text.SetPosition(0);
          if (root == 2)
            ObjectTextToResource(text, out);
          else
            out.WriteString(text.DataString());
        }
        changed = out.DataString();
        ASSERT_NE(changed.find("TPF0"), std::string::npos);
      }
      std::ofstream(file, std::ios::binary | std::ios::trunc) << changed;
      Make();
      std::vector<std::string> said;
      int answer = mrOk;
      ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
        said.push_back(text.Utf8());
        return answer;
      });
      fileAnswer = file;
      window->Action("FileOpen")->trigger();
      EXPECT_EQ(Engine().FileName(), file);
      for (const std::string& name : elements) {
        const bool lost = std::find(c.lost.begin(), c.lost.end(), name) != c.lost.end();
        EXPECT_EQ(window->Form()->FindComponent(name) == nullptr, lost) << name;
      }
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0], "Report " + file +
                             ": Elemente und Eigenschaften der Reportdatei können nur zum Teil gelesen werden. Es "
                             "fehlt:\n" + c.line +
                             "\n\nDer Report ist ohne diese Teile geöffnet und wird ohne sie gedruckt. Stammt die "
                             "Reportdatei aus einer neueren Programmversion, bearbeiten Sie sie bitte dort. Sonst "
                             "stellen Sie die Reportdatei aus einer Sicherung wieder her; speichern Sie den Report "
                             "hier, fehlen diese Teile auch in der Datei.");
      // "Nein": the file stays as it was.
      answer = mrNo;
      said.clear();
      window->Action("FileSave")->trigger();
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0], "Vom Report " + file + " konnte beim Öffnen nicht alles gelesen werden. Es fehlt:\n" + c.line +
                             "\nWird der Report jetzt gespeichert, enthält die Datei " + file +
                             " diese Teile nicht mehr.\n\nTrotzdem speichern?");
      EXPECT_EQ(readFile(), changed);
      // "Ja": written without them; opened again, nothing is said and the
      // report is what the designer showed.
      answer = mrYes;
      said.clear();
      window->Action("FileSave")->trigger();
      EXPECT_EQ(said.size(), 1u);
      const std::string saved = readFile();
      EXPECT_NE(saved, changed);
      for (const char* gone : {"TBRDesignBandPlus", "TBRDesignStamp", "Glow", "rbWatermark", "12.5"})
        EXPECT_EQ(saved.find(gone), std::string::npos) << gone;
      said.clear();
      window->Action("FileOpen")->trigger();
      EXPECT_TRUE(said.empty()) << said.front();
      for (const std::string& name : elements) {
        const bool lost = std::find(c.lost.begin(), c.lost.end(), name) != c.lost.end();
        EXPECT_EQ(window->Form()->FindComponent(name) == nullptr, lost) << name;
      }
      window.reset();
    }
  }
}

// The data module's data sources and the persistent fields of its data
// sets are the platform's classes, written by every designer: a designer
// reads them back without a data-set provider or the program's start-up
// having made them known (a test in a process of its own, as ctest runs it).
TEST_F(DesignerWindow, DataSourcesAndFieldsReadBackWithoutAProviderMakingThemKnown) {
  RegisterClasses({&TtxtDataset::StaticClass()});  // the data set's class is its provider's to make known
  const std::string file = dir + "/Quellen.BR2";
  std::ofstream(dir + "/Archiv.tlk", std::ios::binary) << "Nummer:C:20::\r\n~\r\n0891\r\n";
  Make();
  TRuntimeDatamodule* module = Engine().DatamoduleAt(0);
  auto* table = component::Create<TtxtDataset>(module);
  table->SetName("Anrufe");
  table->SetDatabaseName(dir + "/");
  table->SetTableName("Archiv.tlk");
  // A calculated field: the loader keeps it when it opens the table.
  auto* field = component::Create<TStringField>(module);
  field->SetName("AnrufeVorwahl");
  field->SetFieldName("Vorwahl");
  field->SetFieldKind(fkCalculated);
  field->SetSize(20);
  field->SetDataSet(table);
  auto* source = component::Create<TDataSource>(module);
  source->SetName("AnrufeQuelle");
  source->SetDataSet(table);
  ASSERT_TRUE(Engine().SaveReport(file));
  window.reset();
  Make();
  int answer = mrOk;
  auto hook = Answer(answer);
  fileAnswer = file;
  window->Action("FileOpen")->trigger();
  EXPECT_TRUE(messages.empty()) << messages.front();
  module = Engine().DatamoduleAt(0);
  auto* readTable = component::DynamicCast<TDataSet>(module->FindComponent("Anrufe"));
  ASSERT_NE(readTable, nullptr);
  EXPECT_TRUE(readTable->Active());
  auto* readSource = component::DynamicCast<TDataSource>(module->FindComponent("AnrufeQuelle"));
  ASSERT_NE(readSource, nullptr);
  EXPECT_EQ(readSource->DataSet(), readTable);
  auto* readField = component::DynamicCast<TStringField>(module->FindComponent("AnrufeVorwahl"));
  ASSERT_NE(readField, nullptr);
  EXPECT_EQ(readField->DataSet(), readTable);
  EXPECT_EQ(readField->FieldKind(), fkCalculated);
}

// "Speichern unter" names a report in full; the report window then opens
// it by its bare name from the current folder. The history keeps the one
// file once, by its absolute path, and a designer started from another
// folder opens it from there.
TEST_F(DesignerWindow, AReportSavedUnderItsPathAndOpenedByItsBareNameIsOneHistoryEntry) {
  const std::string source = ThreeBandReport("Quelle.BR2");
  const std::string name = "B\xC3\xBCroliste.BR2";
  const std::string path = dir + "/" + name;
  struct InFolder {
    explicit InFolder(const std::string& to) { fs::current_path(to); }
    ~InFolder() { fs::current_path(old); }
    fs::path old = fs::current_path();
  };
  {
    InFolder here(dir);
    Make();
    ASSERT_TRUE(Engine().OpenReport(source));
    fileAnswer = path;
    window->SaveReportAs();
    ASSERT_EQ(Engine().FileName(), path);
    window->show();
    ASSERT_TRUE(window->close());
    window.reset();
    Make();
    ASSERT_TRUE(Engine().OpenReport(name));
    window->show();
    ASSERT_TRUE(window->close());
    window.reset();
  }
  TBRDDesignerSettings back;
  ASSERT_TRUE(ReadDesignerSettingsFile(ini, back));
  EXPECT_EQ(back.History, (std::vector<std::string>{path, source}));
  const std::string elsewhere = dir + "/sonstwo";
  fs::create_directories(elsewhere);
  InFolder there(elsewhere);
  Make();
  ASSERT_FALSE(window->History().Files().empty());
  window->OpenHistoryFile(window->History().Files().front());
  EXPECT_EQ(Engine().FileName(), path);
  EXPECT_EQ(window->BandReport()->ControlCount(), 3);
}

// The names of a folder's entries as the system holds them (bytes).
std::set<std::string> EntryNames(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

// Report files named beyond ASCII, and beyond cp1252: saved under their own
// name (the folder entry holds the name's UTF-8 bytes), shown in the
// caption, put into the history (BRDESIGN.INI, a cp1252 file, holds the
// name in cp1252 where it fits, else as its UTF-8 bytes), listed in the
// file menu and reopened from it, and printed to a PDF named after the file.
TEST_F(DesignerWindow, NamesBeyondAsciiAreSavedKeptInTheHistoryReopenedAndPrinted) {
  struct Case {
    const char* name;    // UTF-8
    const char* stored;  // in BRDESIGN.INI
    const char* shot;
  };
  const Case cases[] = {
      {"B\xC3\xBCroliste.BR2", "B\xFCroliste.BR2", "designer-bueroliste"},
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA.BR2", "\xC5\x81\xC3\xB3\x64\xC5\xBA.BR2", "designer-lodz"},  // Łódź
      {"\xE5\xA0\xB1\xE5\x91\x8A.BR2", "\xE5\xA0\xB1\xE5\x91\x8A.BR2", "designer-report-ja"},        // 報告
  };
  const std::string source = ThreeBandReport("Quelle.BR2");
  // As the program: the designer's messages are message boxes, its file
  // dialog the platform's (answered here with the path chosen).
  InstallDesignerUi();
  std::string chosen;
  std::vector<std::string> asked;
  auto oldDialog = gui::SetFileDialogHook([&](const gui::FileDialogRequest& r) {
    asked.push_back(r.initialDir);
    gui::FileDialogResult result;
    result.ok = true;
    result.fileName = chosen;
    return result;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    const std::string stem = std::string(c.name).substr(0, std::string(c.name).size() - 4);
    std::ofstream(ini, std::ios::trunc).flush();
    Make();
    ASSERT_TRUE(Engine().OpenReport(source));
    chosen = path;
    asked.clear();
    window->SaveReportAs();
    EXPECT_EQ(asked, std::vector<std::string>{dir});
    EXPECT_EQ(EntryNames(dir).count(c.name), 1u);
    EXPECT_EQ(Engine().FileName(), path);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(path.c_str()));
    // A second save keeps the first as the backup, under the file's name.
    Engine().SaveBackupFiles = true;
    ASSERT_TRUE(Engine().SaveReport(path));
    EXPECT_EQ(EntryNames(dir).count(stem + ".BAK"), 1u);
    window->show();
    ASSERT_TRUE(window->close());
    std::ifstream in(ini, std::ios::binary);
    const std::string settings((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(settings.find("History1=" + dir + "/" + c.stored + "\r\n"), std::string::npos) << settings;
    window.reset();

    // A new window lists it in the file menu and opens it from there.
    Make();
    ASSERT_FALSE(window->History().Files().empty());
    EXPECT_EQ(window->History().Files().front(), path);
    QMenu* file = window->findChild<QMenu*>("FileMenu");
    QAction* entry = nullptr;
    for (QAction* a : file->actions())
      if (a->text().startsWith("&1 ")) entry = a;
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->text().endsWith(QString::fromUtf8(c.name))) << entry->text().toStdString();
    // What the user sees: the entry in the file menu.
    window->showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    file->popup(window->mapToGlobal(QPoint(0, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    const QImage menuShot = file->grab().toImage();
    ASSERT_TRUE(menuShot.save(QString::fromStdString(dir + "/" + c.shot + "-menu.png")));
    if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
      menuShot.save(text::Utf8ToQString(keep) + "/" + c.shot + "-menu.png");
    file->hide();
    entry->trigger();
    EXPECT_EQ(Engine().FileName(), path);
    EXPECT_EQ(window->BandReport()->ControlCount(), 3);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(path.c_str()));

    // An untitled report's PDF takes the file's name.
    const std::string pdf = designeruitest::PdfDir() + "/" + stem + ".pdf";
    fs::remove(pdf);
    fs::remove(designeruitest::PdfDir() + "/" + stem + ".json");
    window->BandReport()->ShowProgressWindow = false;
    window->BandReport()->WritePrintIfEmpty(true);
    std::vector<gui::MessageBoxRequest> told;
    gui::ScopedMessageBoxHook box([&](const gui::MessageBoxRequest& r) {
      told.push_back(r);
      return gui::IDOK;
    });
    window->Action("FilePrint")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, 10000));
    EXPECT_EQ(EntryNames(designeruitest::PdfDir()).count(stem + ".pdf"), 1u);
    // The box names the file as the folder does, beyond cp1252 as well.
    EXPECT_EQ(told[0].ShownText(), text::Utf8ToQString("Als PDF gespeichert: " + pdf));
    window->close();
    window.reset();
  }
  gui::SetFileDialogHook(oldDialog);
}

// Opens a pipe's writing end whenever a reader waits at the other one and
// counts those readers: a reader of a settings file must never wait for a
// writer, and a test of one must not wait with it.
class PipeReaderCatcher {
public:
  explicit PipeReaderCatcher(std::string path) : path_(std::move(path)), thread_([this] { Run(); }) {}
  ~PipeReaderCatcher() {
    stop_ = true;
    thread_.join();
  }
  int Caught() const { return caught_; }

private:
  void Run() {
    while (!stop_) {
      // Without a reader waiting this fails (ENXIO) and leaves nothing open.
      if (const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
        ++caught_;
        ::close(fd);  // the waiting reader reads the end of the file
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<int> caught_{0};
  std::thread thread_;
};

TEST_F(DesignerWindow, ASettingsOrLanguageFileThatIsAPipeOpensTheWindowWithoutWaiting) {
  int answer = mrOk;
  auto hook = Answer(answer);
  // The language file a pipe: the settings are read, the language file is
  // said with its reason.
  const std::string pipe = dir + "/language.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  PipeReaderCatcher languageReaders(pipe);
  {
    std::ofstream out(ini);
    out << "[Editor]\nGridSizeX=8\n[General]\nLanguagefile=" << pipe << "\n[History]\nHistory1=/r/a.BR2\n";
  }
  Make();
  EXPECT_EQ(Engine().GridSizeX(), 8);
  EXPECT_EQ(window->History().Files(), (std::vector<std::string>{"/r/a.BR2"}));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("Die Sprachdatei " + pipe + " kann nicht gelesen werden: ")) << messages[0];
  EXPECT_NE(messages[0].find("eine Pipe"), std::string::npos) << messages[0];
  window.reset();
  LanguageFileName.clear();
  FreeLanguageIniCache();

  // The settings file itself a pipe: the defaults and no history, said once
  // for the window's three reads; closing leaves the pipe as it is.
  fs::remove(ini);
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  PipeReaderCatcher settingsReaders(ini);
  messages.clear();
  Make();
  EXPECT_EQ(Engine().GridSizeX(), 4);
  EXPECT_TRUE(window->History().Files().empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("Die Designer-Einstellungen in " + ini + " werden nicht gelesen: ")) << messages[0];
  window->show();
  ASSERT_TRUE(window->close());
  EXPECT_TRUE(fs::is_fifo(ini));
  EXPECT_EQ(languageReaders.Caught(), 0);
  EXPECT_EQ(settingsReaders.Caught(), 0);
}

// A hang guard, not a speed target (bench/designer/settings_bench.cpp
// measures): a window over 100,000 history entries took minutes to open,
// and as long to write them back on closing.
TEST_F(DesignerWindow, AHundredThousandEntryHistoryOpensAndIsWrittenBackWithinAGuard) {
  constexpr std::size_t kEntries = 100000;
  {
    std::ofstream out(ini, std::ios::binary);
    out << "[Editor]\r\nGridSizeX=8\r\n[History]\r\n";
    for (std::size_t n = 1; n <= kEntries; ++n) out << "History" << n << "=/r/report" << n << ".BR2\r\n";
  }
  QElapsedTimer timer;
  timer.start();
  Make();
  ASSERT_EQ(window->History().Files().size(), kEntries);
  EXPECT_EQ(Engine().GridSizeX(), 8);
  const QMenu* file = window->findChild<QMenu*>("FileMenu");
  EXPECT_EQ(Texts(file).back(), QStringLiteral("&5 /r/report5.BR2"));  // five of them shown
  window->show();
  ASSERT_TRUE(window->close());
  EXPECT_LT(timer.elapsed(), 30000);
  TBRDDesignerSettings back;
  ASSERT_TRUE(ReadDesignerSettingsFile(ini, back));
  ASSERT_EQ(back.History.size(), kEntries);
  EXPECT_EQ(back.History.back(), "/r/report100000.BR2");
}

TEST_F(DesignerWindow, AFailedLoadLeavesTheCaptionOfANewReport) {
  const std::string good = ThreeBandReport("Good.BR2");
  const std::string bad = dir + "/Bad.BR2";
  std::ofstream(bad) << "no definition at all";
  Make();
  int answer = mrOk;
  auto hook = Answer(answer);
  window->SetReportFileName(good);
  ASSERT_TRUE(Engine().OpenReport(good));
  fileAnswer = bad;
  window->LoadReport();
  EXPECT_FALSE(messages.empty());
  EXPECT_EQ(Engine().FileName(), "");
  EXPECT_EQ(window->windowTitle(), "Report");
  // A cancelled open dialog changes nothing.
  ASSERT_TRUE(Engine().OpenReport(good));
  window->SetReportFileName(good);
  fileAnswer.clear();
  window->LoadReport();
  EXPECT_EQ(window->windowTitle().toStdString(), good);
}

TEST_F(DesignerWindow, CloseQueryYesNoCancelAndAFailingSave) {
  Shown();
  int answer = mrCancel;
  auto hook = Answer(answer);
  // Not modified: no question.
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(messages.empty());
  window->show();
  Engine().MarkModified(true);
  EXPECT_FALSE(window->close());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Report  speichern?");  // no file name yet
  EXPECT_TRUE(window->isVisible());
  // Yes, but the save dialog is cancelled: the save failed, the window stays.
  answer = mrYes;
  EXPECT_FALSE(window->close());
  EXPECT_EQ(fileDialogs, (std::vector<std::string>{"save"}));
  EXPECT_TRUE(Engine().Modified());
  // Yes with a file name: saved, closed.
  fileAnswer = dir + "/Saved.BR2";
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(fs::exists(fileAnswer));
  EXPECT_FALSE(Engine().Modified());
  EXPECT_EQ(window->windowTitle().toStdString(), fileAnswer);
  // No: closed without saving.
  window->show();
  Engine().MarkModified(true);
  answer = mrNo;
  messages.clear();
  fs::remove(fileAnswer);
  EXPECT_TRUE(window->close());
  EXPECT_EQ(messages, (std::vector<std::string>{"Report " + fileAnswer + " speichern?"}));
  EXPECT_FALSE(fs::exists(fileAnswer));
}

TEST_F(DesignerWindow, TheSettingsFileIsReadAtCreationAndWrittenOnClose) {
  {
    std::ofstream out(ini);
    out << "[Editor]\nGridSizeX=8\nKeyboardMoveY=3\n[Display]\nShowBandNames=0\nUnits=1\n"
           "[Datafieldlist]\nTop=11\nLeft=22\nHeight=33\nWidth=44\n[General]\nUndoEnabled=0\nHelpfile=own.hlp\n"
           "[Printer]\nPrinterCopies=2\n";
  }
  Make();
  EXPECT_EQ(Engine().GridSizeX(), 8);
  EXPECT_EQ(Engine().GridSizeY(), 4);
  EXPECT_EQ(Engine().KeyboardMoveY(), 3);
  EXPECT_FALSE(Engine().ShowBandNamesValue());
  EXPECT_EQ(window->BandReport()->Units, TBRUnit::Inches);
  EXPECT_FALSE(Engine().UndoEnabled());
  EXPECT_EQ(window->BandReport()->PrinterSettings.Copies, 2);
  EXPECT_NE(window->HelpFile().find("own.hlp"), std::string::npos);
  // The window's help file is the application's while it is shown.
  gui::SetApplicationHelpFile("app.hlp");
  window->show();
  EXPECT_EQ(gui::ApplicationHelpFile(), window->HelpFile());
  Engine().SetGridSizeY(12);
  Engine().SetShowBandNames(true);
  ASSERT_TRUE(window->close());
  EXPECT_EQ(gui::ApplicationHelpFile(), "app.hlp");
  TBRDDesignerSettings back;
  ASSERT_TRUE(ReadDesignerSettingsFile(ini, back));
  EXPECT_EQ(back.GridSizeX, 8);
  EXPECT_EQ(back.GridSizeY, 12);
  EXPECT_TRUE(back.ShowBandNames);
  EXPECT_EQ(back.Units, 1);
  EXPECT_EQ(back.DatafieldlistLeft, 22);
  EXPECT_EQ(back.DatafieldlistWidth, 44);
  std::ifstream in(ini);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(all.find("PrinterCopies=2"), std::string::npos);  // [Printer] is never written, but kept
  gui::SetApplicationHelpFile("");
}

TEST_F(DesignerWindow, TheDataFieldListStaysInViewAndItsPlaceIsWrittenOnClose) {
  Shown();
  int asked = 0;
  DesignerDialogs().DatafieldWindowGeometry = [&](TBRepDesigner&, TDatafieldWindowGeometry& g) {
    ++asked;
    g.Window = TRect{5000, 70, 5200, 370};
    g.ClientWidth = window->width();
    g.ClientHeight = window->height();
    return true;
  };
  std::vector<std::pair<int, int>> moves;
  DesignerDialogs().MoveDatafieldWindow = [&](TBRepDesigner&, int left, int top) { moves.emplace_back(left, top); };
  window->resize(900, 650);
  QApplication::processEvents();
  ASSERT_GE(asked, 1);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().first, window->width() - 15);  // pulled back into the window
  ASSERT_TRUE(window->close());
  TBRDDesignerSettings back;
  ASSERT_TRUE(ReadDesignerSettingsFile(ini, back));
  EXPECT_EQ(back.DatafieldlistLeft, 5000);
  EXPECT_EQ(back.DatafieldlistTop, 70);
  EXPECT_EQ(back.DatafieldlistWidth, 200);
  EXPECT_EQ(back.DatafieldlistHeight, 300);
}

TEST_F(DesignerWindow, TheDataFieldListOpensWhereTheSettingsFileHasIt) {
  // With the designer's own slots; without the section the engine places it.
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored);
    std::ofstream(ini, std::ios::trunc) << (stored ? "[Datafieldlist]\nTop=120\nLeft=340\nHeight=250\nWidth=190\n" : "");
    InstallDesignerUi();
    Shown();
    propdlgtest::OpenTextTable(Engine(), "Kunden", "Name:C:20::\r\n~\r\nAnn\r\n");
    Engine().RefreshDatafieldTree();
    TDatafieldListform* list = DatafieldListformOf(Engine());
    ASSERT_TRUE(list->isVisible());
    const QRect placed = list->frameGeometry();
    if (stored) {
      EXPECT_EQ(placed, QRect(340, 120, 190, 250));
    } else {
      // The list is placed before it shows: its frame may add a few pixels.
      EXPECT_NEAR(placed.left(), window->frameGeometry().width() - placed.width() - 20, 4);
      EXPECT_EQ(placed.top(), window->frameGeometry().top() + 60);
    }
    ASSERT_TRUE(window->close());
    TBRDDesignerSettings back;
    ASSERT_TRUE(ReadDesignerSettingsFile(ini, back));
    EXPECT_EQ(QRect(back.DatafieldlistLeft, back.DatafieldlistTop, back.DatafieldlistWidth, back.DatafieldlistHeight),
              placed);
    window.reset();
  }
}

TEST_F(DesignerWindow, ModalShowingRunsTheStartWizardOnceAndKeepsTheHistory) {
  {
    std::ofstream out(ini);
    out << "[History]\nHistory1=" << dir << "/old.BR2\n";
  }
  Make();
  int wizards = 0;
  DesignerDialogs().NewReportWithWizard = [&](TBRepDesigner& d) {
    ++wizards;
    EXPECT_EQ(&d, window->BRepDesigner1());
    // The wizard is modal: a loop of its own, in which the window's other
    // start request (activation or first show) comes due.
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    loop.exec();
    d.MarkModified(true);
    QTimer::singleShot(0, window.get(), [&] { window->close(); });
    return true;
  };
  window->SetReportFileName(dir + "/new.BR2");
  window->SetStartWizard(true);
  int answer = mrNo;
  auto hook = Answer(answer);
  window->ShowModal();
  EXPECT_EQ(wizards, 1);
  EXPECT_FALSE(window->StartWizard());
  EXPECT_FALSE(window->isVisible());
  // The new report's name and the history stay; closing asked about the
  // modified report and added its name.
  EXPECT_EQ(Engine().FileName(), dir + "/new.BR2");
  EXPECT_EQ(messages, (std::vector<std::string>{"Report " + dir + "/new.BR2 speichern?"}));
  TBRDDesignerSettings back;
  ASSERT_TRUE(ReadDesignerSettingsFile(ini, back));
  EXPECT_EQ(back.History, (std::vector<std::string>{dir + "/new.BR2", dir + "/old.BR2"}));
}

// Runs action from the event loop (the designer's modal one) as soon as
// ready() holds; after a generous bound it runs anyway, so that a condition
// that never comes fails the test instead of hanging it.
class WhenReady {
public:
  WhenReady(std::function<bool()> ready, std::function<void()> action, int boundMs = 20000) {
    started_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this, ready = std::move(ready), action = std::move(action), boundMs] {
      if (!ready() && started_.elapsed() < boundMs) return;
      timer_.stop();
      action();
    });
    timer_.start(5);
  }

private:
  QTimer timer_;
  QElapsedTimer started_;
};

TEST_F(DesignerWindow, TheHostDialogDesignsThroughTheRegisteredWindow) {
  const std::string path = ThreeBandReport("Host.BR2");
  auto old = SetReportDesignerFormFactory(
      [](TComponent* o) -> std::unique_ptr<IReportDesignerForm> { return std::make_unique<TReportDesignerForm>(o); });
  TReportDesignerDialog host(owner.get());
  host.UserSettings = TBRDUserSettings{TBRDUserSetting::AllowSQLEdit};
  host.EditorSettings = TBRDEditorSettings{TBRDEditorSetting::UndoEnabled};
  const auto shown = [&] {
    auto* w = dynamic_cast<TReportDesignerForm*>(host.DesignerForm());
    return w && w->isVisible();
  };
  std::vector<std::string> seen;
  {
    WhenReady look(shown, [&] {
      auto* w = dynamic_cast<TReportDesignerForm*>(host.DesignerForm());
      ASSERT_NE(w, nullptr);
      seen.push_back(w->windowTitle().toStdString());
      seen.push_back(std::to_string(w->BandReport()->ControlCount()));
      seen.push_back(w->Action("ReportDatabases")->isVisible() ? "databases" : "no databases");
      seen.push_back(w->Action("EditUndo")->isVisible() ? "undo" : "no undo");
      seen.push_back(w->isMaximized() ? "maximised" : "normal");
      w->close();
    });
    EXPECT_TRUE(host.DesignReportFile(path));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{path, "3", "no databases", "undo", "maximised"}));
  EXPECT_EQ(host.DesignerForm(), nullptr);

  // A file that does not exist: a new report under its name, saved there.
  seen.clear();
  const std::string fresh = dir + "/Fresh.BR2";
  {
    WhenReady save(shown, [&] {
      auto* w = dynamic_cast<TReportDesignerForm*>(host.DesignerForm());
      ASSERT_NE(w, nullptr);
      seen.push_back(w->windowTitle().toStdString());
      w->SaveCurrentReport();
      w->close();
    });
    EXPECT_TRUE(host.DesignReportFile(fresh));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{fresh}));
  EXPECT_TRUE(fs::exists(fresh));

  // DesignNewReport with the wizard: the start mark runs it once, after
  // the window is up.
  int wizards = 0;
  DesignerDialogs().NewReportWithWizard = [&](TBRepDesigner&) {
    ++wizards;
    return false;
  };
  {
    WhenReady close([&] { return wizards > 0; }, [&] {
      if (auto* w = dynamic_cast<TReportDesignerForm*>(host.DesignerForm())) w->close();
    });
    EXPECT_TRUE(host.DesignNewReport("", true));
  }
  EXPECT_EQ(wizards, 1);
  SetReportDesignerFormFactory(old);
}

TEST_F(DesignerWindow, ToolButtonsRunTheFileCommandsAndNoExceptionCrossesTheLoop) {
  Shown();
  int wizards = 0;
  DesignerDialogs().NewReportWithWizard = [&](TBRepDesigner&) { return ++wizards > 0; };
  QTest::mouseClick(Button("NewButton"), Qt::LeftButton);
  EXPECT_EQ(wizards, 1);
  QTest::mouseClick(Button("OpenButton"), Qt::LeftButton);
  EXPECT_EQ(fileDialogs, (std::vector<std::string>{"open"}));
  QTest::mouseClick(Button("SaveButton"), Qt::LeftButton);
  EXPECT_EQ(fileDialogs, (std::vector<std::string>{"open", "save"}));
  // A command that fails shows its error through the application's hook.
  std::vector<std::string> errors;
  auto oldHook = SetApplicationExceptionHook([&](const std::exception& e) { errors.emplace_back(e.what()); });
  Engine().OnDesignStateChanged = [](TRuntimeComponentLoader*, int) { throw Exception("kaputt"); };
  QTest::mouseClick(Button("NewMemoButton"), Qt::LeftButton);
  DesignerDialogs().NewReportWithWizard = [](TBRepDesigner&) -> bool { throw Exception("Assistent kaputt"); };
  window->Action("FileNew")->trigger();
  SetApplicationExceptionHook(oldHook);
  EXPECT_EQ(errors, (std::vector<std::string>{"kaputt", "Assistent kaputt"}));
  Engine().OnDesignStateChanged = nullptr;
  QTest::mouseClick(Button("ExitButton"), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
}

// What the designer says of a print names the file by its name on the disk,
// whatever characters it holds: the file it wrote (one of the folder's new
// entries), and the one it could not write under a file-size limit (the
// next free name, not an earlier print's whole file).
TEST_F(DesignerWindow, APrintsMessageNamesItsFileAsTheFolderListsIt) {
  const char* stems[] = {"Anrufliste", "B\xC3\xBCroliste", "\xC5\x81\xC3\xB3" "d\xC5\xBA"};  // Büroliste, Łódź
  const std::string pdfDir = designeruitest::PdfDir();
  // As the program: the designer's messages and a command's error are message boxes.
  InstallDesignerUi();
  testsupport::ErrorBoxes boxes;
  // What a print added to the folder, and the file a box names (its text
  // between head and tail, the way the user reads it).
  const auto added = [&](const std::set<std::string>& before) {
    std::set<std::string> now = EntryNames(pdfDir);
    for (const std::string& name : before) now.erase(name);
    return now;
  };
  const auto named = [](const gui::MessageBoxRequest& r, const std::string& head, const std::string& tail) {
    const std::string shown = text::QStringToUtf8(r.ShownText());
    if (shown.rfind(head, 0) != 0) return "(not a message of a file) " + shown;
    const std::size_t end = tail.empty() ? shown.size() : shown.find(tail);
    return end == std::string::npos ? "(not a message of a file) " + shown : shown.substr(head.size(), end - head.size());
  };
  for (const std::string stem : stems) {
    SCOPED_TRACE(stem);
    for (const std::string n : {"", " (2)", " (3)"})
      for (const char* ext : {".pdf", ".json"}) fs::remove(pdfDir + "/" + stem + n + ext);
    std::ofstream(pdfDir + "/" + stem + ".pdf") << "%PDF an earlier print";
    const std::string path = ThreeBandReport(stem + ".BR2");
    Make();
    ASSERT_TRUE(Engine().OpenReport(path));
    window->BandReport()->ShowProgressWindow = false;
    window->BandReport()->WritePrintIfEmpty(true);

    std::set<std::string> before = EntryNames(pdfDir);
    boxes.Told.clear();
    window->Action("FilePrint")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Told.empty(); }, 10000));
    const std::string written = named(boxes.Told[0], "Als PDF gespeichert: ", "");
    EXPECT_EQ(platform::ExtractFilePath(written), pdfDir + "/");
    const std::set<std::string> news = added(before);
    EXPECT_EQ(news, (std::set<std::string>{stem + " (2).pdf", stem + " (2).json"}));
    EXPECT_EQ(news.count(platform::ExtractFileName(written)), 1u) << written;

    before = EntryNames(pdfDir);
    boxes.Told.clear();
    {
      const testsupport::FileSizeLimit limit(3000);
      window->Action("FilePrint")->trigger();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Told.empty(); }, 10000));
    }
    const std::string failed = named(boxes.Told[0], "PDF-Datei ", " kann nicht erstellt werden. ");
    EXPECT_EQ(platform::ExtractFilePath(failed), pdfDir + "/");
    EXPECT_TRUE(added(before).empty());
    EXPECT_EQ(before.count(platform::ExtractFileName(failed)), 0u) << failed;
    EXPECT_EQ(platform::ExtractFileName(failed), stem + " (3).pdf");
    window.reset();
  }
}

TEST_F(DesignerWindow, PreviewIsModalToTheWindowAndPrintMakesThePdf) {
  const std::string path = ThreeBandReport("Druck.BR2");
  Shown();
  ASSERT_TRUE(Engine().OpenReport(path));
  window->BandReport()->ReportTitle = "Fensterdruck";
  window->BandReport()->ShowProgressWindow = false;
  window->BandReport()->WritePrintIfEmpty(true);  // no data set: printed once
  const std::string pdf = designeruitest::PdfDir() + "/Fensterdruck.pdf";
  std::remove(pdf.c_str());
  std::vector<std::string> errors;
  InstallDesignerUi();  // as the program: the designer's messages are message boxes
  std::vector<gui::MessageBoxRequest> told;
  gui::ScopedMessageBoxHook box([&](const gui::MessageBoxRequest& r) {
    told.push_back(r);
    return gui::IDOK;
  });
  auto oldHook = SetApplicationExceptionHook([&](const std::exception& e) { errors.emplace_back(e.what()); });
  window->Action("FilePrint")->trigger();
  SetApplicationExceptionHook(oldHook);
  EXPECT_TRUE(errors.empty()) << errors.front();
  // The run prints on a worker of its own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(pdf) && fs::file_size(pdf) > 0; }, 10000));
  // The user is told where the file went, by its full path; the print
  // button does the same and never replaces the first file.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].caption, "Information");
  EXPECT_EQ(told[0].text.Cp1252(), "Als PDF gespeichert: " + pdf);
  EXPECT_EQ(told[0].flags, gui::MB_OK | gui::MB_ICONINFORMATION);
  // Over the window, as every box of the designer.
  EXPECT_EQ(told[0].parent, window.get());
  const std::string second = designeruitest::PdfDir() + "/Fensterdruck (2).pdf";
  std::remove(second.c_str());
  QTest::mouseClick(Button("PrintButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, 10000));
  EXPECT_EQ(told[1].text.Cp1252(), "Als PDF gespeichert: " + second);
  EXPECT_TRUE(fs::exists(second));
  const std::string txt = pdf + ".txt";
  ASSERT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + txt + "'").c_str()), 0);
  std::ifstream in(txt);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::size_t title = text.find("Text Titel"), detail = text.find("Text Detail");
  EXPECT_NE(title, std::string::npos) << text;
  EXPECT_NE(detail, std::string::npos) << text;
  EXPECT_LT(title, detail);
  bool modalSeen = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == window.get()) return;
    modalSeen = true;
    modal->close();
  });
  closer.start(20);
  QTest::mouseClick(Button("PreviewButton"), Qt::LeftButton);
  closer.stop();
  EXPECT_TRUE(modalSeen);
  EXPECT_EQ(window->BandReport()->ControlCount(), 3);  // no temporary band stays
}

// "Vorschau" in the designer goes the report's own way: pages the
// temporary folder cannot take are told once, in a box over the open
// preview whose count says the report was cut off, and not again when the
// preview has closed.
TEST_F(DesignerWindow, APreviewThatCannotStoreItsPagesSaysSoOnceWhileItIsOpen) {
  const std::string path = ThreeBandReport("Platzmangel.BR2");
  Shown();
  ASSERT_TRUE(Engine().OpenReport(path));
  window->BandReport()->WritePrintIfEmpty(true);  // no data set: one page
  window->BandReport()->PrinterSettings.MemoryLimit = 1;  // its page goes to a temporary file
  InstallDesignerUi();  // as the program: the designer's messages are message boxes
  struct Told {
    std::string text;
    bool previewOpen;
  };
  std::vector<Told> told;
  gui::ScopedMessageBoxHook box([&](const gui::MessageBoxRequest& r) {
    TBRStandardPreview* preview = TBRStandardPreviewInterface::LastWindow();
    told.push_back({text::QStringToUtf8(r.ShownText()), preview && preview->isVisible()});
    return gui::IDOK;
  });
  QString pages, status;
  QTimer closer;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&closer, &QTimer::timeout, [&] {
    TBRStandardPreview* preview = TBRStandardPreviewInterface::LastWindow();
    // A run that never ends would hold the test: its preview is closed.
    const bool hung = clock.elapsed() > 20000;
    if (!hung && (!preview || !preview->isVisible() || !preview->Printer() ||
                  preview->Printer()->State() != TBRPrinterState::PrinterFinished || !window->BandReport()->Idle()))
      return;
    closer.stop();
    if (hung) ADD_FAILURE() << "the preview's run did not end";
    if (!preview) return;
    // What the run posted before it ended reaches the window first.
    QCoreApplication::sendPostedEvents();
    pages = preview->StatusPanel(1)->text();
    status = preview->StatusPanel(2)->text();
    preview->close();
  });
  closer.start(20);
  {
    const testsupport::FileSizeLimit limit(64);
    QTest::mouseClick(Button("PreviewButton"), Qt::LeftButton);
  }
  closer.stop();
  const std::string folder = platform::TempFolder();
  EXPECT_EQ(pages, QString::fromUtf8("Page 1 of 0 (unvollst\u00E4ndig)"));
  EXPECT_EQ(text::QStringToUtf8(status), "Report abgebrochen: keine Seite lie\u00DF sich in " + folder + " speichern.");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].previewOpen);
  EXPECT_EQ(told[0].text.rfind("Die Seiten des Reports k\u00F6nnen im tempor\u00E4ren Ordner " + folder +
                                   " nicht gespeichert werden.\nStream-Schreibfehler: " + folder + "BRP",
                               0),
            0u)
      << told[0].text;
  EXPECT_EQ(window->BandReport()->ControlCount(), 3);  // no temporary band stays
}

// The print's message goes through the designer's message hook like its
// other messages, with the file named as the disk has it; no box is shown
// around the hook.
TEST_F(DesignerWindow, APrintsMessageGoesThroughTheMessageHookWithTheFilesWholeName) {
  const std::string stem = "\xC5\x81\xC3\xB3" "d\xC5\xBA Meldung";  // Łódź
  const std::string pdfDir = designeruitest::PdfDir();
  for (const char* ext : {".pdf", ".json"}) fs::remove(pdfDir + "/" + stem + ext);
  const std::string path = ThreeBandReport(stem + ".BR2");
  Make();
  ASSERT_TRUE(Engine().OpenReport(path));
  window->BandReport()->ShowProgressWindow = false;
  window->BandReport()->WritePrintIfEmpty(true);
  std::vector<gui::MessageBoxRequest> boxes;
  gui::ScopedMessageBoxHook box([&](const gui::MessageBoxRequest& r) {
    boxes.push_back(r);
    return gui::IDOK;
  });
  struct Told {
    std::string text, utf8;
    TMsgDlgType type;
  };
  std::vector<Told> told;
  ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType type, TMsgDlgButtons, int) {
    told.push_back({text.Cp1252(), text.Utf8(), type});
    return static_cast<int>(mrOk);
  });
  window->Action("FilePrint")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, 10000));
  ASSERT_EQ(told.size(), 1u);
  const std::string pdf = pdfDir + "/" + stem + ".pdf";
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_EQ(told[0].utf8, "Als PDF gespeichert: " + pdf);
  EXPECT_EQ(told[0].text, text::Utf8ToCp1252(told[0].utf8));
  EXPECT_EQ(told[0].type, TMsgDlgType::mtInformation);
  EXPECT_TRUE(boxes.empty());
}

// Closing the window during a print whose script never ends: the print is
// cancelled (no PDF), the window stays until the print has wound up, its
// report not asked about meanwhile, and closes after it. A watchdog cancels
// after 15 s, so that a print nobody stops fails the test instead of
// hanging it.
TEST_F(DesignerWindow, ClosingTheWindowDuringAnEndlessPrintCancelsItAndClosesAfterIt) {
  const std::string path = ThreeBandReport("Endlos.BR2");
  Shown();
  ASSERT_TRUE(Engine().OpenReport(path));
  TDesignBandReport* report = window->BandReport();
  report->ReportTitle = "Endlosdruck im Designer";
  report->ShowProgressWindow = false;
  report->WritePrintIfEmpty(true);
  report->Script().SetText("[TitelBand.BeforePrint]\r\nSETVAR('ROUNDS', 0)\r\nLOOP\r\n"
                           "SETVAR('ROUNDS', GETVAR('ROUNDS') + 1)\r\nENDLOOP\r\n");
  const std::string pdf = designeruitest::PdfDir() + "/Endlosdruck im Designer.pdf";
  fs::remove(pdf);
  int answer = mrNo;
  auto hook = Answer(answer);
  struct Seen {
    int ticks = 0;
    bool closed = false, stillShown = false, askedMeanwhile = false;
  } seen;
  QTimer act;
  QObject::connect(&act, &QTimer::timeout, [&] {
    // A few turns into the print, then the window is closed.
    if (seen.closed || !window->Printing() || ++seen.ticks < 5) return;
    seen.closed = true;
    window->close();
    seen.stillShown = window->isVisible();
    seen.askedMeanwhile = !messages.empty();
  });
  act.start(20);
  testsupport::PrintWatchdog watchdog(std::chrono::seconds(15), [report] { report->CancelRun(); });
  window->Action("FilePrint")->trigger();
  watchdog.Over();
  act.stop();
  EXPECT_FALSE(watchdog.Fired()) << "the print ran on until the watchdog stopped it";
  ASSERT_TRUE(seen.closed);
  EXPECT_TRUE(seen.stillShown);
  EXPECT_FALSE(seen.askedMeanwhile);
  EXPECT_FALSE(window->Printing());
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
}

TEST_F(DesignerWindow, TheEnginesDialogsOpenOverTheWindowAlsoWhenAnotherIsActive) {
  InstallPropertyDialogs();
  Shown();
  auto* band = component::Create<TBRDesignBand>(window->Form());
  band->SetName("Detail");
  band->SetParent(window->BandReport());
  auto* label = component::Create<TBRDesignLabel>(window->Form());
  label->SetName("Label1");
  label->SetParent(band);
  QWidget other;
  other.setWindowTitle("Anderes Fenster");
  other.show();
  QApplication::setActiveWindow(&other);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  ASSERT_EQ(QApplication::activeWindow(), &other);

  // Each dialog the engine opens: the window it belongs to, then closed.
  std::vector<QWidget*> parents;
  std::function<void()> closeNext = [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return QTimer::singleShot(0, closeNext);
    parents.push_back(dialog->parentWidget());
    QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->reject(); });
  };
  TControl* element = label;
  bool changed = true;
  QTimer::singleShot(0, closeNext);
  DesignerDialogs().PropertyDialog(Engine(), element, changed);
  EXPECT_FALSE(changed);
  QTimer::singleShot(0, closeNext);
  element = band;
  DesignerDialogs().PropertyDialog(Engine(), element, changed);
  Engine().ChangeSelection(true, label);
  QTimer::singleShot(0, closeNext);
  DesignerDialogs().FrameDialog(Engine());
  EXPECT_EQ(parents, (std::vector<QWidget*>{window.get(), window.get(), window.get()}));
}

TEST_F(DesignerWindow, TheOwnerMayFreeTheFormRootFirst) {
  Make();
  owner.reset();  // frees the root, its engine, report and adapters
  EXPECT_EQ(window->Form(), nullptr);
  EXPECT_EQ(window->Report(), nullptr);
  window.reset();
}

TEST_F(DesignerWindow, GrabOfTheMaximisedWindowWithAThreeBandReport) {
  const std::string path = ThreeBandReport("Grab.BR2");
  Make();
  ASSERT_TRUE(Engine().OpenReport(path));
  window->SetReportFileName(path);
  window->showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QApplication::processEvents();
  const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QString shot = QString::fromStdString(dir + "/designer-window.png");
  ASSERT_TRUE(image.save(shot));
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR")) image.save(QString(keep) + "/designer-window.png");

  const auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); };
  // The palette where the placement function puts it on this screen.
  const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
  EXPECT_EQ(window->PalettePlace(), PalettePlacement(15, window->height(), true, screenHeight));
  const QRect newBand = inWindow(Button("NewBandButton"));
  EXPECT_EQ(Button("NewBandButton")->pos(), PaletteButtonPosition(window->PalettePlace(), 1));
  EXPECT_FALSE(newBand.isEmpty());
  // The design area is white around the report's bands.
  TDesignSurface* surface = window->Surface();
  const QRect area = inWindow(window->Scrollbox1()->viewport());
  const auto* titleBand = static_cast<TControl*>(window->Form()->FindComponent("TitelBand"));
  const auto* label = static_cast<TControl*>(window->Form()->FindComponent("Label1"));
  ASSERT_NE(titleBand, nullptr);
  ASSERT_NE(label, nullptr);
  const QRect bandRect = surface->ControlRect(titleBand).translated(inWindow(surface).topLeft());
  const QRect labelRect = surface->ControlRect(label).translated(inWindow(surface).topLeft());
  ASSERT_TRUE(area.contains(labelRect.center()));
  int white = 0, dark = 0, outline = 0;
  for (int y = bandRect.top() + 2; y < bandRect.bottom() - 2; ++y)
    for (int x = bandRect.left() + 2; x < std::min(bandRect.right() - 2, area.right()); ++x)
      white += image.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
  for (int y = labelRect.top(); y <= labelRect.bottom(); ++y)
    for (int x = labelRect.left(); x <= labelRect.right(); ++x) dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
  for (int x = bandRect.left(); x < std::min(bandRect.right(), area.right()); ++x)
    outline += image.pixel(x, bandRect.bottom()) != qRgb(255, 255, 255) ? 1 : 0;
  EXPECT_GT(white, bandRect.width() * bandRect.height() / 2);
  EXPECT_GT(dark, 20);  // the label's text
  EXPECT_GT(outline, bandRect.width() / 4);  // the band's outline
  // Ruler marks: dark ticks in the strip above the design area.
  const QRect strip = inWindow(Widget("RulerStrip"));
  int ticks = 0;
  for (int x = strip.left(); x < strip.right(); ++x) ticks += qGray(image.pixel(x, strip.bottom())) < 100 ? 1 : 0;
  EXPECT_GT(ticks, 10);
  window->close();
}

}  // namespace
