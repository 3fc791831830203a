/*
 * Builds the designer's main window around a component tree of form root, report and design
 * engine, which holds the edited state. The constructor makes this model first, then the menus,
 * bars and design area, whose controls are wrapped in adapters and given to the engine, and
 * finally binds the engine and reads the settings file; the host's settings arrive later and
 * override it. A command runs either through a guarded call into a method here or through an
 * adapter in the engine itself. ShowModal waits in a nested event loop that closeEvent ends once
 * changes are dealt with. The root can be freed by its owner before the window, so later code
 * tests the model pointers for null.
 */
#include "designer/ui/report_designer_form.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include "designer/engine/combo_routines.h"
#include "designer/elements/design_report.h"
#include "designer/engine/designer_bindings.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/stream/designer_routines.h"
#include "designer/stream/property_access.h"
#include "designer/stream/designer_texts.h"
#include "designer/engine/report_print_form.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/runtime_messages.h"
#include "designer/elements/shared_routines.h"
#include "designer/ui/brd_property_form.h"
#include "designer/ui/brd_ruler_panel.h"
#include "designer/ui/brd_scroll_box.h"
#include "designer/ui/designer_icons.h"
#include "designer/ui/design_surface.h"
#include "designer/ui/extra_element_types.h"
#include "designer/ui/host_controls.h"
#include "designer/ui/widget_language_target.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/event_guard.h"
#include "platform/gui/help_file.h"
#include "platform/gui/icons.h"
#include "platform/text.h"
#include "platform/thread_handover.h"
#include "report/br_print_output.h"

namespace {

// Kept in the form root's Tag while a wizard start is pending. SetStartWizard writes it and
// StartWizard tests for it.
constexpr int kStartWizardTag = 99;
constexpr int kHelpContext = 90001;
constexpr int kElementGroup = 1;  // the palette's exclusive group
// The element selector: its list is filled when it opens.
class TElementSelector : public QComboBox {
public:
  using QComboBox::QComboBox;
  // Called before the popup opens, so the list is shown with what the callback has just filled in.
  std::function<void()> OnDropDown;
  void showPopup() override {
    if (OnDropDown) gui::GuardedCall(OnDropDown);
    QComboBox::showPopup();
  }
};

// The palette buttons with the add mode each sets, in palette order.
struct TPaletteEntry {
  // The name does three jobs: it is the key of the engine's SpeedButtons slot, the key into
  // Glyphs() and, with "Button" appended, the object name that findChild looks for. Renaming an
  // entry means changing all of these.
  const char* Property;
  const char* Hint;
};
// The order is the order on screen, and positions are counted over the buttons that are not
// hidden.
constexpr TPaletteEntry kPalette[] = {
    {"NormalDesign", "Element verschieben/editieren"},
    {"NewBand", "Band einfügen"},
    {"NewChildBand", "Childband einfügen"},
    {"NewSubdetail", "Subdetailband einfügen"},
    {"NewGroup", "Groupband einfügen"},
    {"NewLabel", "add new label"},
    {"NewMemo", "Memo einfügen"},
    {"NewImage", "Grafik einfügen"},
    {"NewShape", "Form einfügen"},
    {"NewSysData", "Systemfeld einfügen"},
    {"NewDBText", "Datenfeld einfügen"},
    {"NewDBImage", "Grafik aus Datenbank einfügen"},
    {"NewExpression", "berechnetes Feld einfügen"},
    {"NewRichtext", "Richtext einfügen"},
    {"NewDBRichtext", "Richtext-Datenfeld einfügen"},
    {"NewChart", "Neues Chart einfügen"},
    {"NewDBBarcode", "Neues Barode-Datenfeld einfügen"},
    {"NewBarcode", "Neuen Barcode einfügen"},
    {"NewCheckbox", "Neue Checkbox einfügen"},
    {"NewGrid", "Neues Grid einfügen"},
};

// Short texts of the buttons: behind their pictures, they stay the buttons'
// texts and the last-resort pictures.
const std::map<std::string, const char*>& Glyphs() {
  // Keyed by the button's name without "Button". A name missing here is no error: AddButton then
  // uses the name itself as the text.
  static const std::map<std::string, const char*> glyphs = {
      {"NormalDesign", "↖"}, {"NewBand", "B"},       {"NewChildBand", "Ch"}, {"NewSubdetail", "Sd"},
      {"NewGroup", "Gr"},    {"NewLabel", "A"},      {"NewMemo", "M"},       {"NewImage", "Img"},
      {"NewShape", "□"},     {"NewSysData", "Sys"},  {"NewDBText", "DB"},    {"NewDBImage", "DBI"},
      {"NewExpression", "ƒ"}, {"NewRichtext", "RT"}, {"NewDBRichtext", "DRT"}, {"NewChart", "Ct"},
      {"NewDBBarcode", "DBC"}, {"NewBarcode", "BC"}, {"NewCheckbox", "☑"},   {"NewGrid", "#"},
      {"New", "Neu"},        {"Open", "Öff"},        {"Save", "Sp"},         {"Print", "Dr"},
      {"Preview", "Vs"},     {"CutToClipboard", "✂"}, {"CopyToClipboard", "Ko"}, {"PasteFromClipboard", "Ei"},
      {"SendToBack", "▽"},   {"BringToFront", "△"},  {"AlignLeft", "|◧"},    {"AlignCenterHorizontal", "◫"},
      {"AlignRight", "◨|"},  {"AlignEqualSpaceHorizontal", "↔"}, {"AlignParentCenterHorizontal", "⇹"},
      {"AlignTop", "⊤"},     {"AlignCenterVertical", "⊟"}, {"AlignBottom", "⊥"},
      {"AlignEqualSpaceVertical", "↕"}, {"AlignParentCenterVertical", "⇳"}, {"Exit", "×"},
      {"FontBold", "F"},     {"FontItalic", "K"},    {"FontUnderline", "U"}, {"TextLeftAlign", "≡◂"},
      {"TextCenter", "≡"},   {"TextRightAlign", "▸≡"}, {"Frame", "▭"},      {"FontColor", "A▾"},
  };
  return glyphs;
}

}  // namespace

// Tells the window when the owner frees the form root before the window.
class TReportDesignerForm::TRootWatch : public TComponent {
public:
  TRootWatch(TComponent* owner, TReportDesignerForm* window) : TComponent(owner), window_(window) {}
  // The root owns this component, so it is destroyed together with the root whoever frees it. The
  // window sets window_ to null first when it frees the root itself, which suppresses the call
  // back into a window being destroyed.
  ~TRootWatch() override {
    if (window_) window_->RootGone();
  }
  TReportDesignerForm* window_;
};

// Keys reach the window before its controls: help wherever the focus is.
class TReportDesignerForm::TKeyPreview : public QObject {
public:
  explicit TKeyPreview(TReportDesignerForm* window) : QObject(window), window_(window) {}
  // Installed on the application, so it sees the events of other windows as well and has to return
  // false for whatever is not F1 inside this window.
  bool eventFilter(QObject* watched, QEvent* event) override {
    platform::TakeOver(event);  // a worker's post passes here before its receiver takes it over
    // The event type is tested first, because the cast to QKeyEvent is valid only for key events.
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A dialog above this window is a window of its own, so its F1 passes through untouched.
    if (!widget || widget->window() != window_ || !window_->isVisible()) return false;
    gui::GuardedCall([] { gui::ShowHelp(kHelpContext); });
    // Consumed here, so the focused control does not get the key as well.
    return true;
  }

private:
  TReportDesignerForm* window_;
};

// --- creation ----------------------------------------------------------------------------

TReportDesignerForm::TReportDesignerForm(TComponent* owner) {
  setObjectName("ReportDesignerForm");
  // Closing must not delete the window: the host still holds it through a unique_ptr and frees it
  // after ShowModal has returned.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle("Report");
  resize(715, 529);
  QFont font("MS Sans Serif");
  font.setPointSize(8);
  setFont(font);
  // Has to come first: the menus and bars below create adapters owned by root_ and store them in
  // slots of designer_.
  CreateModel(owner);
  // Dialogs and the data-field list of the engine place themselves over
  // this window.
  BindComponentWindow(this, root_);
  CreateMenus();
  CreateBars();
  CreateDesignArea();
  BindEngine();
  // The window sees the keys before its controls.
  keyPreview_ = new TKeyPreview(this);
  // An application-wide filter outlives any single focus change, but it must be taken off again in
  // the destructor, which does that first.
  qApp->installEventFilter(keyPreview_);

  // Creation, in this order.
  designer_->SetEditingEnabled(true);
  // The menu item and the engine's flag are separate states; this brings the check mark in line
  // with the engine's starting value.
  SetBoolPropByName(designer_->MenuItems()->Control("ShowDatafieldsBox"), "Checked", designer_->ShowDatafieldListbox());
  // Runs after BindEngine, so values from the file reach an engine that already has its controls.
  ReadSettingsFile();
  // The menu and the handler are in place before the stored entries are loaded.
  history_.SetParentMenu(fileMenu_);
  history_.OnFileSelected = [this](const std::string& file) { gui::GuardedCall([&] { OpenHistoryFile(file); }); };
  history_.LoadHistory(DesignerSettingsFileName());
  LoadFormLanguage(this, "RepFormDB");
  // Cleared after the language was loaded, because that step may have given the label a text,
  // while no element is selected yet.
  findChild<QLabel*>("TypeLabel")->clear();
  // With the two barcode buttons hidden in CreateBars, 5 of the 20 entries of kPalette take no
  // place. They must be hidden before VisiblePaletteButtons counts for the placement below.
  for (const char* hidden : {"NewChartButton", "NewGridButton", "NewCheckboxButton"})
    findChild<QToolButton*>(hidden)->hide();
  AddExtraElementButtons();
  // Without a primary screen the rectangle is empty and its height is 0, which PalettePlacement
  // then receives.
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  ArrangePalette(PalettePlacement(VisiblePaletteButtons(), height(), true, screen.height()));
}

void TReportDesignerForm::AddExtraElementButtons() {
  // One button per element kind a host registered (this program registers
  // none): in the palette's group, as large as its last button.
  for (const auto& entry : ExtraElementTypes()) {
    // A type with key 7 gets "ExtraElement7Button", used for both the widget and its adapter, so
    // distinct keys give distinct names.
    const std::string name = "ExtraElement" + std::to_string(entry->Key) + "Button";
    auto* b = new QToolButton(elementPanel_);
    b->setObjectName(QString::fromStdString(name));
    b->setToolTip(text::Cp1252ToQString(entry->Hint));
    b->setIcon(QPixmap::fromImage(entry->Glyph));
    b->setAutoRaise(true);
    // back() needs a filled palette, so this method has to run after CreateBars. Each new button
    // is appended below and so becomes the model for the next one; ArrangePalette sets the final
    // positions.
    b->resize(paletteButtons_.back()->size());
    b->move(paletteButtons_.back()->geometry().right() + 2, paletteButtons_.back()->y());
    auto* adapter = component::Create<TBRButtonControl>(root_, b);
    adapter->SetName(name);
    adapter->SetGroupIndex(kElementGroup);
    adapter->SetTag(entry->Key);
    // The click handler keeps this raw pointer for the life of the button, so a registered type
    // must not be removed while a designer window exists.
    const TExtraElementType* type = entry.get();
    adapter->OnClick = [type](TObject* sender) { ExtraElementButtonClick(*type, static_cast<TComponent*>(sender)); };
    paletteGroup_->addButton(b);
    // Gives these buttons the Shift handling of the built-in ones in eventFilter.
    b->installEventFilter(this);
    paletteButtons_.push_back(b);
  }
}

// Called while the root is being destroyed. The report, the engine and the adapters belong to it,
// so their pointers are dropped without being used, and the surface and ruler stop showing the
// report. From then on the null tests in this class turn its events into no-ops for the engine.
void TReportDesignerForm::RootGone() {
  BindComponentWindow(this, nullptr);
  root_ = nullptr;
  bandReport_ = nullptr;
  designer_ = nullptr;
  elementsCombo_ = nullptr;
  if (surface_) surface_->SetParentControl(nullptr);
  if (ruler_) ruler_->SetBReport(nullptr);
}

TReportDesignerForm::~TReportDesignerForm() {
  qApp->removeEventFilter(keyPreview_);
  if (modalLoop_) modalLoop_->quit();
  // The owner has already freed the root and RootGone has detached the views, so nothing is left
  // to release.
  if (!root_) return;
  // The views let go of the model before it goes.
  surface_->SetParentControl(nullptr);
  ruler_->SetBReport(nullptr);
  // Silences the watch, which is destroyed by root->Free() below and would otherwise call RootGone
  // on this window.
  watch_->window_ = nullptr;
  // root_ is cleared before the free, so code that runs during the teardown finds no root instead
  // of a half-destroyed one.
  TForm* root = root_;
  root_ = nullptr;
  root->Free();
}

void TReportDesignerForm::CreateModel(TComponent* owner) {
  // The design classes are registered before the first of them is created.
  RegisterDesignClasses();
  root_ = component::Create<TForm>(owner);
  // An owner can hold several designer windows, so the name is made unique among its components.
  root_->SetName(UniqueComponentName(owner, "ReportDesignerForm", true));
  root_->SetCaption("Report");
  // The engine's dialogs open over this window, not over whichever is active.
  BindComponentWindow(this, root_);
  // Created right after the root, so even a root freed during the rest of the set-up is noticed.
  watch_ = component::Create<TRootWatch>(root_, this);

  bandReport_ = component::Create<TDesignBandReport>(root_);
  bandReport_->SetName("BandReport");
  bandReport_->SetParent(root_);
  SetStoredReportSettings(*bandReport_);
  bandReport_->WritePrintIfEmpty(false);
  bandReport_->DesignBackgroundDX = 0;
  bandReport_->DesignBackgroundDY = 0;

  designer_ = component::Create<TBRepDesigner>(root_);
  designer_->SetName("BRepDesigner1");
  // The engine gets its report before the settings below, some of which act on that report.
  designer_->SetBReport(bandReport_);
  designer_->SetDatabaseOwner(root_);
  designer_->ScriptsEnabled = true;
  AssignDesignerRuntimeTexts(*designer_->RuntimeMessages());
  designer_->UseDatamodules = true;
  designer_->SetUndoEnabled(true);
  designer_->UndoLevels = 3;
  designer_->SetBoundsRectControl(bandReport_);
  // Starting values. ReadSettingsFile replaces those the file covers, and ApplyHostSettings then
  // has the last word on its own. DatafieldsSorted, for instance, starts as false, is not touched
  // by ApplySettings and is turned on by the host component's default set.
  designer_->SetGridSizeX(4);
  designer_->SetGridSizeY(4);
  designer_->SetKeyboardMoveX(1);
  designer_->SetKeyboardMoveY(1);
  designer_->SetMinElementWidth(5);
  designer_->SetMinElementHeight(5);
  designer_->AddCursor = crCross;
  designer_->AllowBlockEdit = true;
  designer_->AllowNewCalcFields = true;
  designer_->AllowSQLEdit = true;
  designer_->AutoEditAfterInsert = true;
  designer_->SaveBackupFiles = true;
  designer_->BackupFileExtension = ".BAK";
  designer_->ScriptEditByUser = true;
  designer_->SetShowBandNames(true);
  designer_->SetShowDatafieldListbox(true);
  designer_->ShowComponentFramesValue = false;
  designer_->ComponentFrameColorValue = clGray;
  designer_->ComponentFrameStyleValue = TPenStyle::psDot;
  designer_->DatafieldsSorted = false;
  designer_->SaveLoadPrinterSetup = false;
  designer_->ReportFileExtension = ".BR2";
}

// There are two kinds of menu item. With boundTo the action is wrapped in an adapter and put into
// that engine slot, so the engine carries out the command and the caller connects nothing. Without
// it the caller has to attach a command. Both kinds are entered in actions_ under their name.
QAction* TReportDesignerForm::AddAction(QMenu* menu, const char* name, const char* text, const char* boundTo) {
  QAction* action = menu->addAction(QString::fromUtf8(text));
  action->setObjectName(name);
  actions_[name] = action;
  if (boundTo) {
    auto* adapter = component::Create<TBRActionControl>(root_, action);
    adapter->SetName(name);
    designer_->MenuItems()->SetControl(boundTo, adapter);
  }
  return action;
}

// Returns null for an unknown name. Indexing actions_ directly would insert an empty entry
// instead, so the code that does so relies on the name having been added.
QAction* TReportDesignerForm::Action(const std::string& name) const {
  const auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

void TReportDesignerForm::CreateMenus() {
  // Attaches a command to an item the engine does not handle. The command is moved into the
  // connection and reads the window's members when it runs, not when the menu is built.
  const auto run = [this](QAction* action, std::function<void()> command) {
    connect(action, &QAction::triggered, this, [command = std::move(command)] { gui::GuardedCall(command); });
  };
  fileMenu_ = menuBar()->addMenu("&Datei");
  fileMenu_->setObjectName("FileMenu");
  run(AddAction(fileMenu_, "FileNew", "&Neu"), [this] { NewReport(); });
  run(AddAction(fileMenu_, "FileOpen", "&Laden"), [this] { LoadReport(); });
  run(AddAction(fileMenu_, "FileSave", "&Speichern"), [this] { SaveCurrentReport(); });
  run(AddAction(fileMenu_, "FileSaveAs", "Speichern &unter..."), [this] { SaveReportAs(); });
  fileMenu_->addSeparator();
  run(AddAction(fileMenu_, "FilePreview", "&Vorschau"), [this] { PreviewReport(); });
  fileMenu_->addSeparator();
  run(AddAction(fileMenu_, "FilePrint", "&Drucken"), [this] { PrintReport(); });
  run(AddAction(fileMenu_, "FilePrinterSetup", "Druckereinrichtung"), [this] { designer_->PrinterSetup(); });
  fileMenu_->addSeparator();
  run(AddAction(fileMenu_, "FileExit", "&Ende"), [this] { close(); });
  actions_["FileNew"]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  actions_["FileOpen"]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  actions_["FileSave"]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  actions_["FilePrint"]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));

  QMenu* edit = menuBar()->addMenu("&Bearbeiten");
  edit->setObjectName("EditMenu");
  AddAction(edit, "EditUndo", "Rückgängig machen", "Undo");
  // The separator is kept by name because ApplyHostSettings hides it together with the undo item.
  actions_["EditUndoSeparator"] = edit->addSeparator();
  AddAction(edit, "EditCut", "Ausschneiden", "CutToClipboard");
  AddAction(edit, "EditCopy", "Kopieren", "CopyToClipboard");
  AddAction(edit, "EditPaste", "Einfügen", "PasteFromClipboard");
  AddAction(edit, "EditDelete", "Löschen", "Delete");
  // The design area handles these keys itself (with Ctrl+Ins and
  // Shift+Ins): the menu only shows them, so a key never runs twice.
  for (const auto& [item, key] : {std::pair{"EditCut", QKeySequence(Qt::CTRL | Qt::Key_X)},
                                  std::pair{"EditCopy", QKeySequence(Qt::CTRL | Qt::Key_C)},
                                  std::pair{"EditPaste", QKeySequence(Qt::CTRL | Qt::Key_V)},
                                  std::pair{"EditDelete", QKeySequence(Qt::Key_Delete)}}) {
    actions_[item]->setShortcut(key);
    // WidgetShortcut limits the key to the case where a widget carrying the action has the focus,
    // which leaves the key press to the design area.
    actions_[item]->setShortcutContext(Qt::WidgetShortcut);
  }
  edit->addSeparator();
  QMenu* align = edit->addMenu("&Ausrichten");
  AddAction(align, "AlignLeftItem", "&Links", "AlignLeft");
  AddAction(align, "AlignRightItem", "&Rechts", "AlignRight");
  AddAction(align, "AlignTopItem", "&Oben", "AlignTop");
  AddAction(align, "AlignBottomItem", "&Unten", "AlignBottom");
  QMenu* center = edit->addMenu("&Zentrieren");
  AddAction(center, "CenterHorizontalItem", "&Horizontal", "CenterHorizontal");
  AddAction(center, "CenterVerticalItem", "&Vertikal", "CenterVertical");
  QMenu* onBand = edit->addMenu("Zen&trieren auf Band");
  AddAction(onBand, "ParentCenterHorizontalItem", "&Horizontal", "ParentCenterHorizontal");
  AddAction(onBand, "ParentCenterVerticalItem", "&Vertikal", "ParentCenterVertical");
  QMenu* space = edit->addMenu("&Gleicher Abstand");
  AddAction(space, "EqualSpaceHorizontalItem", "&Horizontal", "EqualSpaceHorizontal");
  AddAction(space, "EqualSpaceVerticalItem", "&Vertikal", "EqualSpaceVertical");
  edit->addSeparator();
  AddAction(edit, "SendToBackItem", "nach &hinten schicken", "SendToBack");
  AddAction(edit, "BringToFrontItem", "nach &vorne bringen", "BringToFront");

  QMenu* view = menuBar()->addMenu("&Ansicht");
  view->setObjectName("ViewMenu");
  // The list window may have been closed on its own: the item shows the
  // engine's flag as it is now.
  connect(view, &QMenu::aboutToShow, this, [this] {
    // The engine may be gone while the window still exists, hence the test.
    if (designer_) actions_["ViewDatafields"]->setChecked(designer_->ShowDatafieldListbox());
  });
  for (const auto& [name, text] : {std::pair{"ViewToolbar", "Werkzeugleiste"}, std::pair{"ViewFontBar", "Schrift-Werkzeugleiste"},
                                   std::pair{"ViewElementBar", "Element-Werkzeugleiste"}, std::pair{"ViewStatusLine", "Statuszeile"}}) {
    QAction* a = AddAction(view, name, text);
    a->setCheckable(true);
    a->setChecked(true);
  }
  // Checkable and bound at once: the engine runs the item, while its mark is set through the
  // adapter's "Checked" property.
  AddAction(view, "ViewDatafields", "Datenfelder", "ShowDatafieldsBox")->setCheckable(true);
  view->addSeparator();
  QMenu* zoom = view->addMenu("Zoomfaktor");
  run(AddAction(zoom, "ZoomNormal", "Normalgröße"), [this] { designer_->SetZoom(100); });
  AddAction(zoom, "ZoomInItem", "Vergrößern", "ZoomIn");
  AddAction(zoom, "ZoomOutItem", "Verkleinern", "ZoomOut");
  view->addSeparator();
  AddAction(view, "RotateBandsItem", "Bänder rotieren", "RotateBands");
  AddAction(view, "HideBandsItem", "Bänder verstecken", "HideBands")->setCheckable(true);
  AddAction(view, "ResetBandsItem", "Bänder zurücksetzen", "ResetBands");
  view->addSeparator();
  run(AddAction(view, "ViewOptions", "&Optionen"), [this] {
    // The dialogs sit in replaceable slots. With an empty slot the item does nothing.
    if (DesignerDialogs().OptionsDialog) DesignerDialogs().OptionsDialog(*designer_);
  });

  QMenu* report = menuBar()->addMenu("&Report");
  report->setObjectName("ReportMenu");
  run(AddAction(report, "ReportOptions", "&Optionen"), [this] { designer_->EditReportOptions(); });
  // Stored like the undo separator, for a host that does not allow the databases to be edited.
  actions_["ReportDatabasesSeparator"] = report->addSeparator();
  run(AddAction(report, "ReportDatabases", "&Datenbanken..."), [this] { designer_->EditDatabases(); });

  QMenu* help = menuBar()->addMenu("&Hilfe");
  help->setObjectName("HelpMenu");
  QAction* helpItem = AddAction(help, "HelpContents", "&Hilfe");
  helpItem->setShortcut(Qt::Key_F1);
  run(helpItem, [] { gui::ShowHelp(kHelpContext); });
  help->addSeparator();
  run(AddAction(help, "HelpInformation", "Information"), [this] { ShowInformation(); });

  // The bars' check items show or hide their bar.
  run(actions_["ViewToolbar"], [this] { ToggleBar("ViewToolbar", toolbarPanel_); });
  run(actions_["ViewFontBar"], [this] { ToggleBar("ViewFontBar", propertyPanel_); });
  run(actions_["ViewElementBar"], [this] { ToggleBar("ViewElementBar", elementPanel_); });
  run(actions_["ViewStatusLine"], [this] { ToggleBar("ViewStatusLine", statusPanel_); });
}

// The counterpart of AddAction for buttons: with boundTo the engine handles the click through an
// adapter, without it the caller connects the button. The object name is the given name plus
// "Button", so "Save" is found as "SaveButton".
QToolButton* TReportDesignerForm::AddButton(QWidget* bar, const char* name, const char* hint, const char* boundTo,
                                            int groupIndex) {
  auto* button = new QToolButton(bar);
  const std::string objectName = std::string(name) + "Button";
  button->setObjectName(QString::fromStdString(objectName));
  button->setToolTip(QString::fromUtf8(hint));
  button->setAutoRaise(true);
  const auto glyph = Glyphs().find(name);
  button->setText(QString::fromUtf8(glyph == Glyphs().end() ? name : glyph->second));
  gui::SetButtonIcon(button, DesignerButtonIcon(QString::fromLatin1(name), button->text()));
  button->resize(25, 25);
  if (boundTo) {
    auto* adapter = component::Create<TBRButtonControl>(root_, button);
    adapter->SetName(objectName);
    // 0 means no group of its own is asked for, and the adapter's group is left as it is.
    if (groupIndex) adapter->SetGroupIndex(groupIndex);
    designer_->SpeedButtons()->SetControl(boundTo, adapter);
  }
  return button;
}

void TReportDesignerForm::CreateBars() {
  client_ = new QWidget(this);
  client_->setObjectName("ClientArea");
  // The filter turns a resize of the client area into a new arrangement of the bars, which have no
  // Qt layout.
  client_->installEventFilter(this);
  setCentralWidget(client_);
  const auto panel = [this](const char* name) {
    auto* w = new QWidget(client_);
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    return w;
  };
  const auto run = [this](QToolButton* button, std::function<void()> command) {
    connect(button, &QToolButton::clicked, this, [command = std::move(command)] { gui::GuardedCall(command); });
  };

  // Tool bar: file commands, clipboard, order, alignment, exit.
  toolbarPanel_ = panel("ToolbarPanel");
  // A null Bound marks a button the engine does not serve; it is connected by hand after the loop.
  struct TTool {
    const char* Name;
    const char* Hint;
    const char* Bound;
  };
  const TTool tools[] = {
      {"New", "Neuen Report erstellen", nullptr},
      {"Open", "Report laden", nullptr},
      {"Save", "Report speichern", nullptr},
      {"Print", "Report drucken", nullptr},
      {"Preview", "Vorschau anzeigen", nullptr},
      {"CutToClipboard", "Ausschneiden", "CutToClipboard"},
      {"CopyToClipboard", "in die Zwischenablage kopieren", "CopyToClipboard"},
      {"PasteFromClipboard", "aus der Zwischenablage einfügen", "PasteFromClipboard"},
      {"SendToBack", "Element nach hinten schicken", "SendToBack"},
      {"BringToFront", "Element nach vorne bringen", "BringToFront"},
      {"AlignLeft", "linke Kanten ausrichten", "AlignLeft"},
      {"AlignCenterHorizontal", "horizontale Mittelpunkte ausrichten", "AlignCenterHorizontal"},
      {"AlignRight", "rechte Kanten ausrichten", "AlignRight"},
      {"AlignEqualSpaceHorizontal", "gleicher Abstand, horizontal", "AlignEqualSpaceHorizontal"},
      {"AlignParentCenterHorizontal", "horizontal zentrieren", "AlignParentCenterHorizontal"},
      {"AlignTop", "obere Kanten ausrichten", "AlignTop"},
      {"AlignCenterVertical", "vertikale Mittelpunkte ausrichten", "AlignCenterVertical"},
      {"AlignBottom", "untere Kanten ausrichten", "AlignBottom"},
      {"AlignEqualSpaceVertical", "gleicher Abstand, vertikal", "AlignEqualSpaceVertical"},
      {"AlignParentCenterVertical", "vertikal zentriert ausrichten", "AlignParentCenterVertical"},
      {"Exit", "Reportdesigner verlassen", nullptr},
  };
  // Each button takes 26 pixels and a gap adds 8 before its group. The first five stand at 6, 32,
  // 58, 84 and 110; "CutToClipboard" would follow at 136 and moves to 144.
  int x = 6;
  for (const TTool& t : tools) {
    QToolButton* b = AddButton(toolbarPanel_, t.Name, t.Hint, t.Bound);
    const std::string name = t.Name;
    // Gaps between the groups of the bar.
    if (name == "CutToClipboard" || name == "SendToBack" || name == "AlignLeft" || name == "AlignTop" || name == "Exit")
      x += 8;
    b->move(x, 8);
    x += 26;
  }
  run(findChild<QToolButton*>("NewButton"), [this] { NewReport(); });
  run(findChild<QToolButton*>("OpenButton"), [this] { LoadReport(); });
  run(findChild<QToolButton*>("SaveButton"), [this] { SaveCurrentReport(); });
  run(findChild<QToolButton*>("PrintButton"), [this] { PrintReport(); });
  run(findChild<QToolButton*>("PreviewButton"), [this] { PreviewReport(); });
  run(findChild<QToolButton*>("ExitButton"), [this] { close(); });

  // Element palette: one exclusive group, the first button pressed.
  elementPanel_ = panel("ElementPanel");
  paletteGroup_ = new QButtonGroup(elementPanel_);
  paletteGroup_->setExclusive(true);
  for (const TPaletteEntry& e : kPalette) {
    // The engine's group index and the Qt button group below both make the palette exclusive: the
    // first for the adapters, the second for the widgets.
    QToolButton* b = AddButton(elementPanel_, e.Property, e.Hint, e.Property, kElementGroup);
    b->resize(28, 27);
    paletteGroup_->addButton(b);
    b->installEventFilter(this);  // Shift on the press keeps the add mode
    paletteButtons_.push_back(b);
  }
  for (const char* hidden : {"NewBarcodeButton", "NewDBBarcodeButton"}) findChild<QToolButton*>(hidden)->hide();
  // Pressed through the adapter in the engine's slot, so widget and engine start out in the same
  // mode.
  SetControlDown(designer_->SpeedButtons()->Control("NormalDesign"), true);
  // The marks given here are provisional. The constructor's ArrangePalette call sets both from the
  // place actually chosen.
  BarMenu(elementPanel_, {"PaletteTop", "Oben", false, [this] { ArrangePalette(TPalettePlace::Top); }},
          {"PaletteLeft", "Links", true, [this] { ArrangePalette(TPalettePlace::Left); }}, "PaletteVisible",
          [this] { ToggleBar("ViewElementBar", elementPanel_); });

  // Font and element bar.
  propertyPanel_ = panel("PropertyPanel");
  auto* typeLabel = new QLabel(propertyPanel_);
  typeLabel->setObjectName("TypeLabel");
  typeLabel->setToolTip("Elementart");
  typeLabel->setGeometry(8, 10, 86, 16);
  auto* allEdit = new QLineEdit(propertyPanel_);
  allEdit->setObjectName("AllEdit");
  allEdit->setToolTip("Elementtext");
  allEdit->setGeometry(96, 7, 150, 22);
  auto* allCombo = new QComboBox(propertyPanel_);
  allCombo->setObjectName("AllComboBox");
  allCombo->setToolTip("Elementtyp");
  allCombo->setGeometry(250, 7, 130, 22);
  auto* fontCombo = new QComboBox(propertyPanel_);
  fontCombo->setObjectName("FontComboBox");
  fontCombo->setToolTip("Schriftart");
  fontCombo->setEditable(true);
  fontCombo->setGeometry(386, 7, 150, 22);
  auto* sizeCombo = new QComboBox(propertyPanel_);
  sizeCombo->setObjectName("FontSizeComboBox");
  sizeCombo->setToolTip(QString::fromUtf8("Schriftgröße"));
  sizeCombo->setEditable(true);
  for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72}) sizeCombo->addItem(QString::number(size));
  sizeCombo->setGeometry(540, 7, 50, 22);
  // Steps of 26 with 6 extra before two groups: the style buttons stand at 596, 622 and 648, the
  // alignment buttons at 680, 706 and 732, the frame button at 764 and the colour button at 790.
  int bx = 596;
  const TTool fontTools[] = {
      {"FontBold", "Fettdruck", "FontBold"},
      {"FontItalic", "Kursivdruck", "FontItalic"},
      {"FontUnderline", "Unterstrichen", "FontUnderline"},
      {"TextLeftAlign", "Text linksbündig", "TextLeftAlign"},
      {"TextCenter", "Text zentriert", "TextCenter"},
      {"TextRightAlign", "Text rechtsbündig", "TextRightAlign"},
      {"Frame", "Rahmen setzen", nullptr},
      {"FontColor", "Schriftfarbe", "FontColor"},
  };
  // Each style and text-alignment button toggles alone: a group of its own
  // that may be all up.
  int ownGroup = 29990;
  for (const TTool& t : fontTools) {
    const std::string name = t.Name;
    const bool toggles = name.starts_with("Font") && name != "FontColor";
    const bool textAlign = name.starts_with("Text");
    // The three alignment buttons receive the group indices 29990, 29991 and 29992; the others
    // pass 0.
    QToolButton* b = AddButton(propertyPanel_, t.Name, t.Hint, t.Bound, textAlign ? ownGroup++ : 0);
    if (textAlign) {
      // AddButton returns only the widget, so the adapter is fetched back from the slot it was
      // stored in. That needs a non-null Bound, which the three alignment entries have.
      auto* adapter = component::DynamicCast<TBRButtonControl>(designer_->SpeedButtons()->Control(t.Bound));
      adapter->AllowAllUp = true;
      b->setEnabled(false);
    }
    (void)toggles;  // the engine puts the style buttons into their own groups
    if (name == "TextLeftAlign" || name == "Frame") bx += 6;
    b->move(bx, 6);
    bx += 26;
  }
  run(findChild<QToolButton*>("FrameButton"), [this] {
    if (DesignerDialogs().FrameDialog) DesignerDialogs().FrameDialog(*designer_);
  });
  // Names an adapter and returns it with its own type, so creating, naming and handing it to the
  // engine fit into one expression.
  const auto adapt = [this](auto* adapter, const char* name) {
    adapter->SetName(name);
    return adapter;
  };
  designer_->SetEditorTypeLabel(adapt(component::Create<TBRLabelControl>(root_, typeLabel), "TypeLabel"));
  auto* textAdapter = adapt(component::Create<TBREditControl>(root_, allEdit), "AllEdit");
  textAdapter->OnChange = [this](TObject* sender) { designer_->ElementTextChanged(sender); };
  designer_->SetEditorEditControl(textAdapter);
  auto* typeAdapter = adapt(component::Create<TBRComboControl>(root_, allCombo), "AllComboBox");
  typeAdapter->OnChange = [this](TObject* sender) { designer_->ElementTypeChanged(sender); };
  designer_->SetEditorCombobox(typeAdapter);
  designer_->SetFontComboBox(adapt(component::Create<TBRComboControl>(root_, fontCombo), "FontComboBox"));
  designer_->SetFontSizeComboBox(adapt(component::Create<TBRComboControl>(root_, sizeCombo), "FontSizeComboBox"));
  // The "Sichtbar" item belongs to the bar's own context menu and can be reached only while the
  // bar is shown, so its command just hides. The bar comes back through the view menu, whose mark
  // is therefore updated as well.
  BarMenu(propertyPanel_, {"FontBarTop", "Oben", true, [this] { SetFontBarAtTop(true); }},
          {"FontBarBottom", "Unten", false, [this] { SetFontBarAtTop(false); }}, "FontBarVisible", [this] {
            propertyPanel_->hide();
            actions_["ViewFontBar"]->setChecked(false);
            actions_["FontBarVisible"]->setChecked(false);
            ArrangeBars();
          });

  // Status line: a free panel, the element selector and the position.
  statusPanel_ = panel("StatusPanel");
  freePanel_ = new QLabel(statusPanel_);
  freePanel_->setObjectName("StatusFreePanel");
  freePanel_->setFrameShape(QFrame::StyledPanel);
  // Watched for the double click that opens the properties of the selection.
  freePanel_->installEventFilter(this);
  auto* selector = new TElementSelector(statusPanel_);
  selector->setObjectName("ElementsComboBox");
  selector->setFixedWidth(199);
  selector->installEventFilter(this);
  auto* xLabel = new QLabel(statusPanel_);
  xLabel->setObjectName("XPosLabel");
  auto* divider = new QLabel("/", statusPanel_);
  divider->setObjectName("PosDividerLabel");
  divider->hide();
  auto* yLabel = new QLabel(statusPanel_);
  yLabel->setObjectName("YPosLabel");
  freePanel_->setGeometry(2, 2, 120, 20);
  selector->setGeometry(126, 1, 199, 22);
  // The position labels take the width of their text ("298 (78,85 mm)"),
  // so the divider and the Y label follow the X label instead of cutting it.
  auto* position = new QWidget(statusPanel_);
  position->setObjectName("PositionBox");
  auto* positionRow = new QHBoxLayout(position);
  positionRow->setContentsMargins(0, 0, 0, 0);
  positionRow->setSpacing(4);
  for (QLabel* l : {xLabel, divider, yLabel}) positionRow->addWidget(l);
  positionRow->addStretch(1);
  position->setGeometry(334, 3, 420, 18);
  auto* comboAdapter = adapt(component::Create<TBRComboControl>(root_, selector), "ElementsComboBox");
  comboAdapter->SetSorted(true);
  // Kept as a member because OnShowInfo and the drop-down both refill this list.
  elementsCombo_ = comboAdapter;
  selector->OnDropDown = [this] { ElementSelectorOpened(); };
  // activated is emitted for a choice by the user and not when the program changes the list, so
  // refilling the selector cannot select an element.
  connect(selector, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { gui::GuardedCall([&] { ElementChosen(index); }); });
  designer_->SetInfoXPosLabel(adapt(component::Create<TBRLabelControl>(root_, xLabel), "XPosLabel"));
  designer_->SetInfoYPosLabel(adapt(component::Create<TBRLabelControl>(root_, yLabel), "YPosLabel"));
  designer_->SetInfoPosLabelDivider(adapt(component::Create<TBRLabelControl>(root_, divider), "PosDividerLabel"));
}

// Gives a bar a context menu of two alternative places and a visibility item. Qt does not make the
// two exclusive; their marks are corrected by the method each command calls, ArrangePalette or
// SetFontBarAtTop.
void TReportDesignerForm::BarMenu(QWidget* bar, const TBarMenuItem& first, const TBarMenuItem& second,
                                  const char* visibleName, std::function<void()> hide) {
  auto* menu = new QMenu(bar);
  menu->setObjectName(bar->objectName() + "Menu");
  bar->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(bar, &QWidget::customContextMenuRequested, this, [bar, menu](const QPoint& p) { menu->popup(bar->mapToGlobal(p)); });
  const auto add = [&](const char* name, const char* text, bool checked, std::function<void()> command) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    a->setCheckable(true);
    a->setChecked(checked);
    // Entered in actions_ so that the arranging methods can reach the marks by name. The names
    // share one map with the main menu and must differ from those there.
    actions_[name] = a;
    connect(a, &QAction::triggered, this, [command = std::move(command)] { gui::GuardedCall(command); });
  };
  add(first.Name, first.Text, first.Checked, first.Command);
  add(second.Name, second.Text, second.Checked, second.Command);
  menu->addSeparator();
  add(visibleName, "Sichtbar", true, std::move(hide));
}

void TReportDesignerForm::CreateDesignArea() {
  brdPanel_ = new QWidget(client_);
  brdPanel_->setObjectName("BRDPanel");
  brdPanel_->installEventFilter(this);
  // The ruler scrolls only horizontally, with the design area.
  rulerStrip_ = new QWidget(brdPanel_);
  // The strip stays in place and clips the ruler, which is 2400 pixels wide and is shifted to the
  // left inside it.
  rulerStrip_->setObjectName("RulerStrip");
  ruler_ = new TbrdRulerPanel(rulerStrip_);
  ruler_->setObjectName("RulerPanel");
  ruler_->setGeometry(0, 0, 2400, 15);
  ruler_->SetBReport(bandReport_);
  scrollbox_ = new TbrdScrollbox(brdPanel_);
  scrollbox_->setObjectName("Scrollbox1");
  scrollbox_->setFrameShape(QFrame::NoFrame);
  QPalette white = scrollbox_->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::Base, Qt::white);
  scrollbox_->setPalette(white);
  scrollbox_->viewport()->setPalette(white);
  scrollbox_->viewport()->setAutoFillBackground(true);
  scrollbox_->setBackgroundRole(QPalette::Window);
  surface_ = new TDesignSurface;
  surface_->setObjectName("DesignSurface");
  surface_->SetParentControl(bandReport_);
  scrollbox_->setWidget(surface_);
  // Both routes lead to SyncRuler: the scroll box's own callback and the scroll bar's value, which
  // also changes when the program scrolls. A second call for the same position does no harm, as it
  // sets an absolute place.
  scrollbox_->OnScrollHorz = [this](TbrdScrollbox*) { SyncRuler(); };
  connect(scrollbox_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { SyncRuler(); });
}

// Connects the engine's events to the window and then lets it take over the controls. It has to
// run after CreateMenus, CreateBars and CreateDesignArea, since the slots have to be filled and
// the ruler made by then.
void TReportDesignerForm::BindEngine() {
  designer_->OnShowInfo = [this](TComponent* component, std::string&) {
    // Without a component the name is empty. The combo pointer is null once the root has gone.
    if (elementsCombo_) FillElementNameCombo(elementsCombo_, component ? component->Name() : std::string());
  };
  designer_->OnEditProperties = [](TRuntimeComponentLoader* brd, TComponent*& component, bool& result) {
    auto* designer = component::DynamicCast<TBRepDesigner>(brd);
    auto* control = component::DynamicCast<TControl>(component);
    // Leaving here keeps result and component as the engine passed them, so a missing dialog
    // counts as no change.
    if (!designer || !control || !DesignerDialogs().PropertyDialog) return;
    DesignerDialogs().PropertyDialog(*designer, control, result);
    // The dialog takes control by reference and may put another element in its place; the engine
    // learns of it through this assignment.
    component = control;
  };
  designer_->OnSelectionChanged = [this](TObject*) { SyncRuler(); };
  designer_->BindHostControls();
  designer_->UpdateSelectionControls();
}

// --- settings ----------------------------------------------------------------------------

void TReportDesignerForm::ReadSettingsFile() {
  // Starts from the engine's present values, so a field that the file reader leaves alone is
  // applied back unchanged.
  settings_ = CurrentSettings();
  // The loader's two switches make the same round trip: taken from the engine, offered to the
  // reader and written back.
  TBRDLoaderSettings loader;
  loader.SaveLoadPrinterSetup = designer_->SaveLoadPrinterSetup;
  loader.UseDatamodules = designer_->UseDatamodules;
  ReadLoaderSettingsFile(DesignerSettingsFileName(), loader, bandReport_);
  designer_->SaveLoadPrinterSetup = loader.SaveLoadPrinterSetup;
  designer_->UseDatamodules = loader.UseDatamodules;
  if (ReadDesignerSettingsFile(DesignerSettingsFileName(), settings_)) ApplySettings(settings_);
  // If the file could not be read, this still holds the value CurrentSettings copied from
  // helpFile_.
  helpFile_ = settings_.HelpFile;
}

// Moves the settings into the engine and the report; CurrentSettings is the way back. A setting
// added to one has to be added to the other, or it is lost between two sessions.
void TReportDesignerForm::ApplySettings(const TBRDDesignerSettings& s) {
  designer_->AllowBlockEdit = s.AllowBlockEdit;
  designer_->AllowNewCalcFields = s.AllowNewCalcFields;
  designer_->AllowSQLEdit = s.AllowSQLEdit;
  designer_->SetGridSizeX(s.GridSizeX);
  designer_->SetGridSizeY(s.GridSizeY);
  designer_->SetKeyboardMoveX(s.KeyboardMoveX);
  designer_->SetKeyboardMoveY(s.KeyboardMoveY);
  designer_->ComponentFrameColorValue = s.ComponentFrameColor;
  designer_->ComponentFrameStyleValue = static_cast<TPenStyle>(s.ComponentFrameStyle);
  designer_->ShowComponentFramesValue = s.ShowComponentFrames;
  // Only the colour is a setting. The font is copied first so that its other attributes survive
  // the change.
  TFont bandNames;
  bandNames.Assign(designer_->BandNameFontValue());
  bandNames.SetColor(s.BandNameFontColor);
  designer_->SetBandNameFont(&bandNames);
  designer_->SetShowBandNames(s.ShowBandNames);
  bandReport_->Page.Ruler = s.PageRuler;
  bandReport_->WriteUnits(static_cast<TBRUnit>(s.Units));
  designer_->SetUndoEnabled(s.UndoEnabled);
  designer_->SaveBackupFiles = s.SaveBackupFiles;
  designer_->BackupFileExtension = s.BackupFileExtension;
  designer_->ReportFileExtension = s.ReportFileExtension;
  // The list keeps its place unless one was read. The file stores a size while the engine wants
  // edges: left 100 and width 200 give a right edge of 300.
  if (s.DatafieldlistRead)
    designer_->SetDatafieldListBounds({s.DatafieldlistLeft, s.DatafieldlistTop, s.DatafieldlistLeft + s.DatafieldlistWidth,
                                       s.DatafieldlistTop + s.DatafieldlistHeight});
}

TBRDDesignerSettings TReportDesignerForm::CurrentSettings() const {
  // Copying settings_ first preserves fields that have no counterpart in the engine, so they are
  // written back as read.
  TBRDDesignerSettings s = settings_;
  // The data-field list's place as it is now; without the list as read.
  TDatafieldWindowGeometry list;
  // Two conditions keep the stored place: no dialog slot installed, or a slot that reports no
  // window. The width and height are computed back from the edges.
  if (DesignerDialogs().DatafieldWindowGeometry && DesignerDialogs().DatafieldWindowGeometry(*designer_, list)) {
    s.DatafieldlistLeft = list.Window.Left;
    s.DatafieldlistTop = list.Window.Top;
    s.DatafieldlistWidth = list.Window.Right - list.Window.Left;
    s.DatafieldlistHeight = list.Window.Bottom - list.Window.Top;
  }
  // Taken from the engine, so values that ApplyHostSettings put there are written to the settings
  // file on closing too.
  s.AllowBlockEdit = designer_->AllowBlockEdit;
  s.AllowNewCalcFields = designer_->AllowNewCalcFields;
  s.AllowSQLEdit = designer_->AllowSQLEdit;
  s.GridSizeX = designer_->GridSizeX();
  s.GridSizeY = designer_->GridSizeY();
  s.KeyboardMoveX = designer_->KeyboardMoveX();
  s.KeyboardMoveY = designer_->KeyboardMoveY();
  s.ComponentFrameColor = designer_->ComponentFrameColorValue;
  s.ComponentFrameStyle = static_cast<int>(designer_->ComponentFrameStyleValue);
  s.ShowComponentFrames = designer_->ShowComponentFramesValue;
  s.ShowBandNames = designer_->ShowBandNamesValue();
  s.BandNameFontColor = designer_->BandNameFontValue()->Color();
  s.PageRuler = bandReport_->Page.Ruler;
  s.Units = static_cast<int>(bandReport_->Units);
  s.UndoEnabled = designer_->UndoEnabled();
  s.SaveBackupFiles = designer_->SaveBackupFiles;
  s.BackupFileExtension = designer_->BackupFileExtension;
  s.ReportFileExtension = designer_->ReportFileExtension;
  s.HelpFile = helpFile_;
  // A snapshot, so a caller that wants the open file in it has to update the history before
  // calling this.
  s.History = history_.Files();
  return s;
}

// --- the host dialog's interface ---------------------------------------------------------------

TComponent* TReportDesignerForm::Form() const { return root_; }
// Null once the root has been freed, like Form().
TRuntimeComponentLoader* TReportDesignerForm::Engine() const { return designer_; }

// Comes after the constructor has read the settings file, and so overrides it. The component may
// call it again for the same window; apart from the guarded assignments below, each call replaces
// the earlier values.
void TReportDesignerForm::ApplyHostSettings(const TReportDesignerHostSettings& s) {
  const bool undo = s.EditorSettings.Contains(TBRDEditorSetting::UndoEnabled);
  actions_["EditUndo"]->setVisible(undo);
  actions_["EditUndoSeparator"]->setVisible(undo);
  const bool datafields = s.EditorSettings.Contains(TBRDEditorSetting::ShowDatafieldListbox);
  // The menu's mark is set here and the engine's flag further down, both from the same value, so
  // they agree.
  SetBoolPropByName(designer_->MenuItems()->Control("ShowDatafieldsBox"), "Checked", datafields);
  designer_->ShowScriptIndicatorValue = s.EditorSettings.Contains(TBRDEditorSetting::ShowScriptIndicator);
  designer_->ScriptEditByUser = s.UserSettings.Contains(TBRDUserSetting::AllowScriptEdit);
  designer_->AllowSQLEdit = s.UserSettings.Contains(TBRDUserSetting::AllowSQLEdit);
  designer_->AllowNewCalcFields = s.UserSettings.Contains(TBRDUserSetting::AllowNewCalcFields);
  designer_->AllowBlockEdit = s.UserSettings.Contains(TBRDUserSetting::AllowBlockEdit);
  designer_->SaveBackupFiles = s.EditorSettings.Contains(TBRDEditorSetting::SaveBackupFiles);
  designer_->AutoEditAfterInsert = s.EditorSettings.Contains(TBRDEditorSetting::AutoEditAfterInsert);
  designer_->DatafieldsSorted = s.EditorSettings.Contains(TBRDEditorSetting::DatafieldsSorted);
  designer_->SetUndoEnabled(undo);
  designer_->SetShowDatafieldListbox(datafields);
  designer_->DefaultSaveDir = s.DefaultSaveDir;
  designer_->DefaultOpenDir = s.DefaultOpenDir;
  // An empty callback leaves the engine's handler alone here and in the next line, whereas
  // OnSaveUserData below is assigned in any case and an empty one clears it.
  if (s.AfterReportComponentCreated) designer_->AfterReportComponentCreated = s.AfterReportComponentCreated;
  if (s.OnShowDatafield) designer_->OnShowDatafield = s.OnShowDatafield;
  // These are pointers to the host component's own lists.
  designer_->SetFieldDisplayLabels(s.FieldDisplayLabels);
  designer_->SetIndexDisplayLabels(s.IndexDisplayLabels);
  designer_->SetDatasetDisplayLabels(s.DatasetDisplayLabels);
  designer_->SetAvailableDatasetNames(s.AvailableDatasetNames);
  designer_->SetAvailableDatabaseNames(s.AvailableDatabaseNames);
  designer_->SetAvailableTableNames(s.AvailableTableNames);
  designer_->OnSaveUserData = s.OnSaveReport;
  // An empty extension or help file means the host has no wish, and the value from the settings
  // file stays.
  if (!s.ReportFileExtension.empty()) designer_->ReportFileExtension = s.ReportFileExtension;
  designer_->DefaultFileFilter = s.DefaultFileFilter;
  if (!s.HelpFile.empty()) helpFile_ = s.HelpFile;
  const bool databases = s.UserSettings.Contains(TBRDUserSetting::AllowDatasetEdit);
  actions_["ReportDatabases"]->setVisible(databases);
  actions_["ReportDatabasesSeparator"]->setVisible(databases);
}

void TReportDesignerForm::RefreshDataFieldList() { designer_->RefreshDatafieldTree(); }

void TReportDesignerForm::SetReportFileName(const std::string& fileName) {
  designer_->SetFileName(fileName);
  SetCaption(fileName);
}

// Called after ApplyHostSettings, whose directories it replaces with ones the host component has
// completed from the file's folder.
void TReportDesignerForm::SetDefaultDirs(const std::string& saveDir, const std::string& openDir) {
  designer_->DefaultSaveDir = saveDir;
  designer_->DefaultOpenDir = openDir;
}

void TReportDesignerForm::SetStartWizard(bool value) {
  if (root_) root_->SetTag(value ? kStartWizardTag : 0);
}

// False once the root has gone, which also ends a pending wizard start.
bool TReportDesignerForm::StartWizard() const { return root_ && root_->Tag() == kStartWizardTag; }

void TReportDesignerForm::ShowModal() {
  closed_ = false;
  // What saves of an earlier run that were killed left in the folders the
  // designer saves to.
  if (!designer_->DefaultSaveDir.empty()) designer_->RemoveSaveLeftovers(designer_->DefaultSaveDir);
  // In the folder of the open file the clean-up is limited to leftovers of that file's name.
  if (!designer_->FileName().empty())
    designer_->RemoveSaveLeftovers(platform::ExtractFilePath(designer_->FileName()), platform::ExtractFileName(designer_->FileName()));
  // Set before the window is shown, because Qt applies a change of modality only at the next show.
  setWindowModality(Qt::ApplicationModal);
  showMaximized();
  QEventLoop loop;
  modalLoop_ = &loop;
  // The window can be closed while it is being shown, before the loop runs. A quit sent then would
  // have no effect and exec would wait without end, so closed_ is tested first.
  if (!closed_) loop.exec();
  // The loop lives on this stack frame, so the pointer is cleared before it goes out of scope.
  modalLoop_ = nullptr;
  hide();
}

// --- commands ----------------------------------------------------------------------------

void TReportDesignerForm::SetCaption(const std::string& fileName) {
  // The title shows the name as the system spells it ("Łódź.2Tl" too); the
  // form root's caption is engine text.
  const std::string caption = fileName.empty() ? std::string("Report") : fileName;
  setWindowTitle(text::Utf8ToQString(caption));
  // The window title keeps every character, while the root's caption is limited to code page 1252.
  if (root_) root_->SetCaption(text::Utf8ToCp1252(caption));
}

void TReportDesignerForm::NewReport() {
  if (!designer_->ConfirmDiscardChanges()) return;
  // With the start wizard pending, the name the host passed belongs to the report about to be
  // made, so it is kept. DesignNewReport("a.BR2", true) therefore still saves under "a.BR2", while
  // a later "Neu" puts the old file into the history and drops the name.
  if (!StartWizard()) {
    history_.UpdateHistory("", designer_->FileName());
    designer_->SetFileName("");
    // A report held in a blob field or a stream has no file behind it, and its caption stays.
    if (!BlobField && !Stream) SetCaption({});
  }
  if (DesignerDialogs().NewReportWithWizard) {
    DesignerDialogs().NewReportWithWizard(*designer_);
    return;
  }
  // No wizard: what a cancelled one leaves, an empty report.
  designer_->ClearAll();
  // The empty report counts as unchanged, so closing right away asks nothing.
  designer_->MarkModified(false);
}

// The source is fixed by the host: a blob field comes first, then a stream, then files.
// SaveCurrentReport tests in the same order, so a report goes back to where it came from.
void TReportDesignerForm::LoadReport() {
  if (!designer_->ConfirmDiscardChanges()) return;
  if (BlobField) {
    designer_->TryLoadBlob(BlobField);
  } else if (Stream) {
    // The stream may stand at its end after an earlier read or write, so it is rewound before
    // loading.
    Stream->SetPosition(0);
    designer_->TryLoadStream(*Stream);
  } else {
    // Remembered before the call, as OpenReport changes the engine's file name.
    const std::string previous = designer_->FileName();
    designer_->OpenReport("");
    // A failed load leaves a new report without a name: the caption follows,
    // so that "Speichern" does not seem to save under the old name.
    SetCaption(designer_->FileName());
    KeepLeftFileInHistory(previous, {});
  }
}

void TReportDesignerForm::SaveCurrentReport() {
  if (BlobField) {
    designer_->SaveReportBlob(BlobField);
  } else if (Stream) {
    designer_->WriteReportStream(*Stream);
  } else {
    designer_->SaveReport(designer_->FileName());
    // Saving can settle the name of a report that had none. If it is still empty, the caption is
    // left alone.
    if (!designer_->FileName().empty()) SetCaption(designer_->FileName());
  }
}

void TReportDesignerForm::SaveReportAs() {
  // Taken before the save, which replaces the engine's name; the old file then goes into the
  // history. A save that was not carried out changes neither caption nor history.
  const std::string previous = designer_->FileName();
  if (!designer_->SaveReportAs(previous)) return;
  // Only a file goes into the history (a new report's caption names none).
  history_.UpdateHistory("", previous);
  SetCaption(designer_->FileName());
}

void TReportDesignerForm::OpenHistoryFile(const std::string& fileName) {
  if (!designer_->ConfirmDiscardChanges()) return;
  const std::string previous = designer_->FileName();
  designer_->OpenReport(fileName);
  // The chosen file is out of the list while it is open (it returns on
  // closing); the file it replaced takes the top.
  KeepLeftFileInHistory(previous, fileName);
  SetCaption(designer_->FileName());
}

// With a.BR2 open and b.BR2 chosen, a successful load gives UpdateHistory("b.BR2", "a.BR2"), and
// so does a failed one, as the engine's name is then empty. Choosing a.BR2 again gives
// UpdateHistory("a.BR2", ""). LoadReport passes no chosen name, so there a cancelled dialog
// changes nothing.
void TReportDesignerForm::KeepLeftFileInHistory(const std::string& previous, const std::string& chosen) {
  // Left: another file came, or a failed load left a new report. A file
  // opened again over itself, or a cancelled dialog, left nothing.
  const bool left = !previous.empty() && designer_->FileName() != previous;
  if (left || !chosen.empty()) history_.UpdateHistory(chosen, left ? previous : std::string());
}

void TReportDesignerForm::PreviewReport() {
  // Modal to this window: the report carries the run's temporary bands
  // meanwhile, which must not be edited or saved.
  bandReport_->RunPreviewModal();
}

void TReportDesignerForm::PrintReport() {
  // The virtual printer names its file after the report; the user learns
  // where it went, as the report window tells it.
  QString written;
  // The session gets the work and a way to stop it. closeEvent asks the same session whether a run
  // is still going on, so a print has to start through here to be protected from closing.
  printSession_.Run(
      [&] { written = BRPrintedFilesText(BRPrintNamed(designer_->FileName(), [this] { bandReport_->RunPrint(true); })); },
      [this] {
        if (bandReport_) bandReport_->CancelRun();
      });
  // No text means there is no printed file to announce.
  if (written.isEmpty()) return;
  // The file by its name on the disk, whatever characters it holds.
  ShowDesignerMessage(TMessageText::FromUtf8(text::QStringToUtf8(written)), TMsgDlgType::mtInformation,
                      {TMsgDlgBtn::mbOK});
}

void TReportDesignerForm::ShowInformation() {
  gui::MessageBox(text::Utf8ToCp1252("TlkReport Reportdesigner\n\nBRDesign 1.59.0 / BandReport 4.06"),
                  gui::MB_OK | gui::MB_ICONINFORMATION, this);
}

// --- bars ---------------------------------------------------------------------------------

int TReportDesignerForm::VisiblePaletteButtons() const {
  int n = 0;
  // isHidden() tells whether the button itself was hidden. isVisible() would be false for all of
  // them while the window is not shown, and the constructor counts before that.
  for (QToolButton* b : paletteButtons_) n += b->isHidden() ? 0 : 1;
  return n;
}

// Only buttons that are not hidden use up a place, so no gaps appear: "NewDBRichtext" has place
// 14, the five hidden ones after it have none, and the first registered extra button gets place
// 15.
void TReportDesignerForm::ArrangePalette(TPalettePlace place) {
  palettePlace_ = place;
  int n = 0;
  for (QToolButton* b : paletteButtons_) {
    if (b->isHidden()) continue;
    b->move(PaletteButtonPosition(place, n++));
  }
  // setChecked does not emit triggered, so correcting the marks cannot run the menu command again.
  actions_["PaletteTop"]->setChecked(place == TPalettePlace::Top);
  actions_["PaletteLeft"]->setChecked(place == TPalettePlace::Left);
  ArrangeBars();
}

void TReportDesignerForm::SetFontBarAtTop(bool top) {
  fontBarTop_ = top;
  actions_["FontBarTop"]->setChecked(top);
  actions_["FontBarBottom"]->setChecked(!top);
  ArrangeBars();
}

// The new state is derived from the bar and not from the action. A click has already flipped the
// mark of a checkable item, and the same bar can be switched from two menus, so the marks are set
// from the result.
void TReportDesignerForm::ToggleBar(const char* item, QWidget* bar) {
  const bool visible = bar->isHidden();
  bar->setVisible(visible);
  actions_[item]->setChecked(visible);
  if (bar == elementPanel_) actions_["PaletteVisible"]->setChecked(visible);
  if (bar == propertyPanel_) actions_["FontBarVisible"]->setChecked(visible);
  ArrangeBars();
}

void TReportDesignerForm::ArrangeBars() {
  // Resize events can call this before the client area exists.
  if (!client_) return;
  const int width = client_->width();
  int top = 0, bottom = client_->height(), left = 0;
  if (!toolbarPanel_->isHidden()) {
    toolbarPanel_->setGeometry(0, 0, width, 40);
    top = 40;
  }
  // Placed before the status line, so a font bar at the bottom is the lowest strip and the status
  // line sits above it.
  if (!propertyPanel_->isHidden() && !fontBarTop_) {
    propertyPanel_->setGeometry(0, bottom - 36, width, 36);
    bottom -= 36;
  }
  if (!statusPanel_->isHidden()) {
    statusPanel_->setGeometry(0, bottom - 24, width, 24);
    bottom -= 24;
  }
  const int depth = PaletteDepth(palettePlace_);
  if (!elementPanel_->isHidden() && palettePlace_ == TPalettePlace::Top) {
    elementPanel_->setGeometry(0, top, width, depth);
    top += depth;
  }
  if (!propertyPanel_->isHidden() && fontBarTop_) {
    propertyPanel_->setGeometry(0, top, width, 36);
    top += 36;
  }
  // Comes after the horizontal bars, because a palette on the left fills the height they leave.
  if (!elementPanel_->isHidden() && palettePlace_ == TPalettePlace::Left) {
    elementPanel_->setGeometry(0, top, depth, std::max(0, bottom - top));
    left = depth;
  }
  // In a very small window the bars can need more than there is; the sizes are then held at 0. The
  // resulting resize of this panel leads to ArrangeDesignArea through the event filter.
  brdPanel_->setGeometry(left, top, std::max(0, width - left), std::max(0, bottom - top));
}

void TReportDesignerForm::ArrangeDesignArea() {
  rulerStrip_->setGeometry(0, 0, brdPanel_->width(), 15);
  scrollbox_->setGeometry(0, 15, brdPanel_->width(), std::max(0, brdPanel_->height() - 15));
  // A new size can change the scroll position, so the ruler is aligned again.
  SyncRuler();
}

// Scrolled 120 pixels to the right, the ruler stands at -120 within its strip and so stays above
// the matching part of the report.
void TReportDesignerForm::SyncRuler() {
  if (ruler_ && scrollbox_) ruler_->move(-scrollbox_->horizontalScrollBar()->value(), 0);
}

// --- element selector ------------------------------------------------------------------------

void TReportDesignerForm::ElementSelectorOpened() {
  // Refilled at each opening, so elements added or removed since the last one are taken into
  // account.
  if (elementsCombo_) FillElementNameCombo(elementsCombo_, "");
}

void TReportDesignerForm::ElementChosen(int index) {
  auto* selector = findChild<QComboBox*>("ElementsComboBox");
  if (!root_ || index < 0 || !selector) return;
  // The visible text is converted back to code page 1252, in which component names are kept. The
  // search covers what the root owns, and a name that is no longer found leaves the selection as
  // it is.
  TComponent* element = root_->FindComponent(text::QStringToCp1252(selector->itemText(index)));
  if (!element) return;
  designer_->ChangeSelection(true, element);
}

// --- window events -----------------------------------------------------------------------------

bool TReportDesignerForm::CloseQuery() {
  // True means the window may close. Without an engine or without changes there is nothing to ask.
  if (!designer_ || !designer_->Modified()) return true;
  // Formatted even without a file name: "Report  speichern?".
  std::string text = RuntimeMessageText(*designer_->RuntimeMessages(), "Save report");
  try {
    text = FormatMessage(text, {text::Utf8ToCp1252(designer_->FileName())});
  } catch (const std::exception&) {
    // A text of the user's that takes no name is shown as written.
  }
  const TMsgDlgButtons buttons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel};
  const int answer = ShowDesignerMessage(text, TMsgDlgType::mtConfirmation, buttons);
  // Cancel keeps the window, while No falls through to the end and lets it close without saving.
  if (answer == mrCancel) return false;
  if (answer == mrYes) {
    SaveCurrentReport();
    // A save that failed keeps the mark: the window stays.
    return !designer_->Modified();
  }
  return true;
}

// Ends the modal run in stages: a running print holds the close back, then CloseQuery may refuse
// it, then the settings are stored, and only after that is the loop told to quit. Each refusal
// must call ignore(), or Qt would close the window.
void TReportDesignerForm::closeEvent(QCloseEvent* event) {
  // During a print its report is not asked about or saved while the run
  // still holds it: the print is cancelled and the window closes after it.
  if (printSession_.HoldClose()) {
    event->ignore();
    return;
  }
  bool close = true;
  gui::GuardedCall([&] { close = CloseQuery(); });
  if (!close) {
    event->ignore();
    return;
  }
  gui::GuardedCall([&] {
    // Gives back the help file that showEvent replaced.
    RestoreHelpFile();
    if (designer_) {
      // The open file enters the history first, because CurrentSettings copies the list that is
      // written in the next line.
      history_.UpdateHistory("", designer_->FileName());
      WriteDesignerSettingsFile(DesignerSettingsFileName(), CurrentSettings());
    }
  });
  // Set outside the guarded block above, so ending the loop does not hinge on the settings having
  // been written.
  closed_ = true;
  event->accept();
  if (modalLoop_) modalLoop_->quit();
}

void TReportDesignerForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A window gets a show event each time it is shown, and these steps belong to the first.
  if (!shownOnce_) {
    shownOnce_ = true;
    // Checked here and not in the constructor, since the host can set these members only after the
    // window has been built. The same holds for helpFile_, which ApplyHostSettings may have
    // changed.
    if (BlobField || Stream) actions_["FileSaveAs"]->setVisible(false);
    SetDesignerHelpFile(helpFile_);
    // A platform that never activates the window (offscreen) still gets the
    // wizard, once, after the window is up.
    QTimer::singleShot(0, this, [this] { RunStartWizard(); });
  }
  ArrangeBars();
}

void TReportDesignerForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The wizard is put off to the event loop, so its own modal loop does not run inside this
  // handler.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && StartWizard())
    QTimer::singleShot(0, this, [this] { RunStartWizard(); });
}

void TReportDesignerForm::RunStartWizard() {
  // Both the first show and the activation ask; the wizard runs a nested
  // loop in which the other request comes due: it runs once.
  if (!StartWizard() || closed_ || startingWizard_) return;
  startingWizard_ = true;
  // Lets the window paint itself before the wizard covers it. The user may close it during this
  // call, so both conditions are tested again afterwards.
  QCoreApplication::processEvents();
  if (StartWizard() && !closed_) gui::GuardedCall([&] { NewReport(); });
  // Cleared after NewReport and not before, because NewReport reads the mark to decide whether to
  // keep the file name.
  SetStartWizard(false);
  startingWizard_ = false;
}

void TReportDesignerForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ArrangeBars();
  // The guard covers resizes after the root has gone.
  if (designer_) gui::GuardedCall([&] { designer_->KeepDatafieldListVisible(); });
}

bool TReportDesignerForm::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
      // The two cases form a chain: a resize of the client area arranges the bars, which resizes
      // the panel, whose own event then places the ruler and the scroll box.
      if (watched == client_) ArrangeBars();
      if (watched == brdPanel_) ArrangeDesignArea();
      break;
    case QEvent::MouseButtonPress:
      // Read at the press, before the click is delivered, so the engine already knows whether to
      // stay in add mode. A press without Shift resets the flag.
      if (designer_ && std::find(paletteButtons_.begin(), paletteButtons_.end(), watched) != paletteButtons_.end())
        designer_->KeepAddMode = static_cast<QMouseEvent*>(event)->modifiers() & Qt::ShiftModifier;
      break;
    case QEvent::MouseButtonDblClick:
      if (designer_ && watched == freePanel_) gui::GuardedCall([&] { designer_->EditSelectedProperties(); });
      break;
    default:
      break;
  }
  // The cases above only observe; the event goes on to its control.
  return QMainWindow::eventFilter(watched, event);
}
