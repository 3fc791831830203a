/*
 * Lets the user edit the text of one rich edit control in a separate dialog, on a copy held by an
 * editor that the control itself creates. The constructor copies settings and text, builds menus
 * and bars, and has ApplyOptions hide what the editor options leave out. Menu items, buttons and
 * keys act on that editor, and UpdateStates then sets check marks and enabled states from the
 * selection. Accepting, cancelling and closing the window meet in done, which asks about changes
 * where needed and gives borrowed buttons back.
 */
#include "controls/rich_edit_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusTipEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/combo_box.h"
#include "controls/db_rich_edit.h"
#include "controls/intl.h"
#include "controls/rich_ruler.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/event_guard.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/text.h"

namespace {
// Holds the function that tells whether a lock key is on. Until one is set the answer is false, so
// both lock panels stay blank.
std::function<bool(int)>& LockState() {
  static std::function<bool(int)> f = [](int) { return false; };
  return f;
}

// "Short | long" hints: the short part as tool tip, the long part for the status bar.
void SetHint(QWidget* w, const std::string& hint) {
  const QString h = text::Cp1252ToQString(hint);
  // "Print | Prints the text" gives the tool tip "Print" and the status text "Prints the text"; a
  // hint without a bar serves as both.
  const int bar = static_cast<int>(h.indexOf('|'));
  w->setToolTip(bar < 0 ? h.trimmed() : h.left(bar).trimmed());
  w->setStatusTip(bar < 0 ? h.trimmed() : h.mid(bar + 1).trimmed());
}

struct ColorItem {
  const char* name;
  unsigned rgb;  // the platform's colour value: 0x00BBGGRR
};
constexpr ColorItem kColors[] = {
    {"Black", 0},           {"Maroon", 128},        {"Green", 32768},     {"Olive", 32896},
    {"Navy", 8388608},      {"Purple", 8388736},    {"Teal", 8421376},    {"Gray", 8421504},
    {"Silver", 12632256},   {"Red", 255},           {"Lime", 65280},      {"Yellow", 65535},
    {"Blue", 16711680},     {"Fuchsia", 16711935},  {"Aqua", 16776960},   {"White", 16777215},
};

// The lowest byte is red, so 128 gives a dark red, while 16711680, which is 255 shifted left by
// 16, gives pure blue.
QColor FromColorRef(unsigned v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }

}  // namespace

void TdcRichEditForm::SetLockStateFunction(std::function<bool(int)> f) {
  // An empty function is replaced by the default, because UpdateLockPanels calls the stored one
  // without testing it and calling an empty std::function throws.
  LockState() = f ? std::move(f) : [](int) { return false; };
}

TdcRichEditForm::TdcRichEditForm(TdcCustomRichEdit* caller) : QDialog(caller ? caller->window() : nullptr), caller_(caller) {
  setObjectName("dcRichEditForm");
  setWindowTitle(text::Cp1252ToQString(caller_->EditorCaption()));
  // The sizes are meant for 96 dpi. At 120 dpi the scale is 1.25 and the form starts at 762 by
  // 568.
  const double dpiScale = logicalDpiY() / 96.0;
  resize(static_cast<int>(610 * dpiScale), static_cast<int>(455 * dpiScale));

  // The editing control: a control of the caller's own class.
  editor_ = caller_->CreateEditorControl(this);
  editor_->setObjectName("RichEdit1");
  editor_->SetOleOptions(caller_->OleOptions());
  editor_->SetWordWrap(caller_->WordWrap());
  editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  editor_->SetWantTabs(true);
  editor_->SetPopupOptions(910);
  editor_->SetEditorCaption("Edit Rich Text");
  editor_->SetMeasurementUnits(caller_->MeasurementUnits());
  // PrintMargins() hands out a reference, so this assignment sets the editor's own margins; page
  // setup later changes those and not the caller's.
  editor_->PrintMargins() = caller_->PrintMargins();
  editor_->SetPaperSize(caller_->PaperSize());
  editor_->SetEditWidth(caller_->EditWidth());
  editor_->SetHighlightColor(caller_->HighlightColor());
  editor_->SetEditorOptions(caller_->EditorOptions());
  editor_->SetRichEditVersion(caller_->RichEditVersion());
  editor_->SetMaxLength(caller_->MaxLength());
  editor_->SetPrinterIndex(caller_->PrinterIndex());
  editor_->setFont(caller_->font());
  editor_->document()->setDefaultFont(caller_->font());
  editor_->OnInitDialog = caller_->OnInitDialog;
  editor_->OnURLOpen = caller_->OnURLOpen;
  editor_->SetAutoURLDetect(caller_->AutoURLDetect());
  editor_->SetPlainText(caller_->PlainText());
  editor_->LoadFromString(caller_->SaveToString());
  editor_->SetSelStart(caller_->SelStart());
  editor_->SetReadOnly(caller_->GetReadOnly());
  editor_->SetTextInset(6);
  // Loading the caller's text must not count as an edit, since AskClose decides by this flag
  // whether to ask.
  editor_->SetModified(false);

  ruler_ = new TdcRulerPanel(this, editor_);
  BuildMenus();
  BuildBars();
  statusBar_ = new QFrame(this);
  statusBar_->setObjectName("StatusBar");
  auto* sl = new QHBoxLayout(statusBar_);
  sl->setContentsMargins(2, 1, 2, 1);
  const int widths[4] = {300, 32, 32, 18};
  for (int i = 0; i < 4; ++i) {
    panels_[i] = new QLabel(statusBar_);
    panels_[i]->setFrameShape(QFrame::Panel);
    panels_[i]->setFrameShadow(QFrame::Sunken);
    if (i > 0) panels_[i]->setFixedWidth(static_cast<int>(widths[i] * dpiScale));
    // The hint panel takes what the others leave (the form width less 90).
    sl->addWidget(panels_[i], i == 0 ? 1 : 0);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->setMenuBar(menuBar_);
  layout->addWidget(toolBar_);
  layout->addWidget(formatBar_);
  layout->addWidget(ruler_);
  layout->addWidget(editor_, 1);
  layout->addWidget(statusBar_);

  // Needs the menus, both bars, the status bar and the ruler in place, because it uses them
  // without testing for null.
  ApplyOptions();
  // The form watches the editor and also itself, so shortcuts work while a combo box or button has
  // the focus. eventFilter sorts out keys that would arrive twice.
  editor_->installEventFilter(this);
  installEventFilter(this);
  // Changes made while the editor is not visible skip the refresh; the first showEvent makes up
  // for them.
  editor_->OnSelectionChange = [this] {
    if (editor_->isVisible()) UpdateStates();
  };
  UpdateLockPanels();
  UpdateStates();
  // Cleared again after the setup steps, so that what AskClose finds later comes from work done in
  // the dialog.
  editor_->SetModified(false);
  editor_->setFocus();
}

TdcRichEditForm::~TdcRichEditForm() {
  // The callback captures this form, so it is removed before the form's members go away.
  if (editor_) editor_->OnSelectionChange = nullptr;
  // Borrowed buttons are children of the tool bar and Qt would delete them with it, so they must
  // leave first. If done has already returned them, the list is empty and nothing happens.
  ReturnUserButtons();
}

void TdcRichEditForm::ReturnUserButtons() {
  // Back to their own parents, hidden.
  for (Borrowed& b : borrowed_) {
    if (!b.button) continue;
    b.button->hide();
    b.button->setParent(b.oldParent);
    b.button->setGeometry(b.oldGeometry);
    b.button->hide();
  }
  borrowed_.clear();
}

// An unknown key gives null, and most callers use the result directly. A key renamed in BuildMenus
// therefore has to be renamed in ApplyOptions, UpdateStates and HandleKey as well.
QAction* TdcRichEditForm::Item(const std::string& key) const {
  auto it = items_.find(key);
  return it == items_.end() ? nullptr : it->second;
}

QToolButton* TdcRichEditForm::Button(const std::string& name) const {
  auto it = buttons_.find(name);
  return it == buttons_.end() ? nullptr : it->second;
}

// Creates the menus and enters each item, menu and separator that is changed later in items_ under
// a fixed key. Those keys do not depend on the captions, which come from the language tables.
void TdcRichEditForm::BuildMenus() {
  const auto& M = Intl().RichEdit().MenuLabels;
  menuBar_ = new QMenuBar(this);
  menuBar_->setObjectName("MainMenu1");
  const auto menu = [this](const std::string& key, const std::string& caption) {
    QMenu* m = menuBar_->addMenu(text::Cp1252ToQString(caption));
    m->setObjectName(text::Cp1252ToQString(key));
    // The menu's own action is stored, so hiding the entry "Format" or "Tools" hides the whole
    // menu.
    items_[key] = m->menuAction();
    return m;
  };
  const auto item = [this](QMenu* m, const std::string& key, const std::string& caption, const QKeySequence& shortcut,
                           std::function<void()> fn) {
    QAction* a = m->addAction(text::Cp1252ToQString(caption));
    a->setObjectName(text::Cp1252ToQString(key));
    if (!shortcut.isEmpty()) {
      a->setShortcut(shortcut);
      // The form runs the shortcuts itself (key preview), see HandleKey.
      a->setShortcutContext(Qt::WidgetShortcut);
    }
    // The refresh after each command lets buttons and check marks follow whatever the command
    // changed in the text.
    connect(a, &QAction::triggered, this, [this, fn = std::move(fn)] {
      gui::GuardedCall(fn);
      UpdateStates();
    });
    items_[key] = a;
    return a;
  };
  // Used for captions that a language table may leave empty, which would otherwise show as a blank
  // menu entry.
  const auto orDefault = [](const std::string& s, const char* d) { return s.empty() ? std::string(d) : s; };

  QMenu* file = menu("File", M.FileCaption);
  item(file, "Load", M.LoadCaption, {}, [this] { LoadFile(); });
  item(file, "SaveAs", M.SaveAsCaption, {}, [this] { SaveAs(); });
  item(file, "SaveExit", M.SaveExitCaption, QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveAndExit(); });
  items_["FileSep1"] = file->addSeparator();
  item(file, "Print", M.PrintCaption, QKeySequence(Qt::CTRL | Qt::Key_P), [this] { PrintText(); });
  item(file, "PageSetup", M.PageSetupCaption, {}, [this] { PageSetup(); });
  items_["FileSep2"] = file->addSeparator();
  item(file, "Exit", M.ExitCaption, {}, [this] { Exit(); });

  editMenu_ = menu("Edit", M.EditCaption);
  // Brings Paste, Undo and the others up to date just before they are seen, because the clipboard
  // can change without any selection change here.
  connect(editMenu_, &QMenu::aboutToShow, this, [this] { UpdateStates(); });
  item(editMenu_, "Undo", M.UndoCaption, QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { editor_->Undo(); });
  item(editMenu_, "Redo", orDefault(M.RedoCaption, "&Redo"), QKeySequence(Qt::CTRL | Qt::Key_Y), [this] { editor_->Redo(); });
  items_["EditSep1"] = editMenu_->addSeparator();
  item(editMenu_, "Cut", M.CutCaption, QKeySequence(Qt::CTRL | Qt::Key_X), [this] { editor_->cut(); });
  item(editMenu_, "Copy", M.CopyCaption, QKeySequence(Qt::CTRL | Qt::Key_C), [this] { editor_->copy(); });
  item(editMenu_, "Paste", M.PasteCaption, QKeySequence(Qt::CTRL | Qt::Key_V), [this] { editor_->paste(); });
  item(editMenu_, "Clear", M.ClearCaption, {}, [this] { editor_->ClearSelection(); });
  item(editMenu_, "SelectAll", M.SelectallCaption, QKeySequence(Qt::CTRL | Qt::Key_A), [this] { editor_->SelectAll(); });
  items_["EditSep2"] = editMenu_->addSeparator();
  item(editMenu_, "Find", M.FindCaption, QKeySequence(Qt::CTRL | Qt::Key_F), [this] { editor_->ExecuteFindDialog(); });
  item(editMenu_, "FindNext", M.FindNextCaption, QKeySequence(Qt::Key_F3), [this] { editor_->FindNext(); });
  item(editMenu_, "Replace", M.ReplaceCaption, QKeySequence(Qt::CTRL | Qt::Key_H), [this] { editor_->ExecuteReplaceDialog(); });

  QMenu* view = menu("View", M.ViewCaption);
  // Takes a function instead of a widget pointer because the menus are built before the bars:
  // toolBar_, formatBar_ and statusBar_ are not created yet and are looked up at the click.
  const auto toggle = [&](const std::string& key, const std::string& caption, std::function<QWidget*()> bar) {
    QAction* a = item(view, key, caption, {}, [this, key, bar] {
      QWidget* w = bar();
      w->setVisible(!w->isVisible());
      // The click has already flipped the check mark, so it is set from the bar itself and the two
      // cannot drift apart.
      items_[key]->setChecked(w->isVisible());
    });
    a->setCheckable(true);
    a->setChecked(true);
  };
  toggle("Toolbar", M.ToolbarCaption, [this] { return toolBar_; });
  toggle("FormatBar", M.FormatBarCaption, [this] { return formatBar_; });
  toggle("StatusBar", M.ViewStatusBarCaption, [this] { return statusBar_; });
  toggle("Ruler", orDefault(M.RulerCaption, "&Ruler"), [this] { return static_cast<QWidget*>(ruler_); });
  items_["OptionsSep"] = view->addSeparator();
  items_["OptionsSep"]->setVisible(false);
  item(view, "Options", M.OptionsCaption, {}, [] {})->setVisible(false);

  QMenu* insert = menu("Insert", orDefault(M.InsertCaption, "&Insert"));
  item(insert, "DateTime", "Date and Time", {}, [] {})->setVisible(false);
  item(insert, "Object", M.InsertObjectCaption, {}, [this] { editor_->InsertObject(); });

  QMenu* format = menu("Format", M.FormatCaption);
  item(format, "Font", M.FontCaption, {}, [this] { editor_->ExecuteFontDialog(); });
  // Reads the paragraph's present format and inverts it. The check mark would be the wrong source,
  // having been flipped by the click already.
  QAction* bullets = item(format, "BulletStyle", M.BulletStyleCaption, {}, [this] {
    editor_->SetBullets(!editor_->GetParagraphFormat().bullet);
  });
  bullets->setCheckable(true);
  item(format, "Paragraph", M.ParagraphCaption, {}, [this] {
    if (editor_->ExecuteParagraphDialog()) ruler_->PositionMarkers();
  });
  item(format, "Tabs", M.TabsCaption, {}, [this] { editor_->ExecuteTabsDialog(); });

  menu("Help", M.HelpCaption)->menuAction()->setVisible(false);
  QMenu* tools = menu("Tools", M.ToolCaption);
  item(tools, "Spelling", M.SpellCheckCaption, {}, [this] { editor_->SpellCheck(); });

  colorMenu_ = new QMenu(this);
  colorMenu_->setObjectName("PopupMenu1");
  for (const ColorItem& c : kColors) {
    QAction* a = colorMenu_->addAction(QString::fromLatin1(c.name));
    a->setData(c.rgb);
    const QColor col = FromColorRef(c.rgb);
    QPixmap swatch(40, 12);
    swatch.fill(col);
    // An outline drawn with a one-pixel pen reaches one pixel beyond the given width and height,
    // so 39 by 11 just fits the 40 by 12 swatch. The temporary painter ends with this statement,
    // before the icon takes the pixmap.
    QPainter(&swatch).drawRect(0, 0, 39, 11);
    a->setIcon(QIcon(swatch));
    connect(a, &QAction::triggered, this, [this, col] {
      gui::GuardedCall([&] {
        editor_->BeginEdit();
        editor_->SelAttributes().SetColor(col);
      });
      UpdateStates();
    });
  }
  QAction* automatic = colorMenu_->addAction(QStringLiteral("Automatic"));
  connect(automatic, &QAction::triggered, this, [this] {
    // The editing control's own font colour.
    editor_->SelAttributes().SetColor(editor_->palette().color(QPalette::Text));
    UpdateStates();
  });
}

void TdcRichEditForm::BuildBars() {
  const auto& H = Intl().RichEdit();
  toolBar_ = new QFrame(this);
  toolBar_->setObjectName("Toolbar");
  toolBar_->setFixedHeight(24);
  auto* tl = new QHBoxLayout(toolBar_);
  tl->setContentsMargins(2, 0, 2, 0);
  tl->setSpacing(0);
  // Creates a button, files it in buttons_ under its object name and returns it for further
  // settings. For a checkable button Qt changes the state before clicked is sent, so the commands
  // below see the new state.
  const auto button = [this](QWidget* bar, QHBoxLayout* l, const char* name, const QString& text, const std::string& hint,
                             std::function<void()> fn, bool checkable = false) -> QToolButton* {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(text);
    b->setAutoRaise(true);
    b->setCheckable(checkable);
    b->setFixedSize(23, 22);
    if (!hint.empty()) SetHint(b, hint);
    connect(b, &QToolButton::clicked, this, [this, fn = std::move(fn)] {
      gui::GuardedCall(fn);
      UpdateStates();
    });
    l->addWidget(b);
    buttons_[name] = b;
    return b;
  };
  const auto bevel = [](QWidget* bar, QHBoxLayout* l, const char* name) {
    auto* f = new QFrame(bar);
    f->setObjectName(name);
    f->setFrameShape(QFrame::VLine);
    f->setFrameShadow(QFrame::Sunken);
    l->addSpacing(3);
    l->addWidget(f);
    l->addSpacing(5);
  };
  button(toolBar_, tl, "NewButton", "N", H.NewButtonHint, [this] { NewText(); });
  // Load and Save As start hidden; ApplyOptions shows them when the editor options ask for them.
  button(toolBar_, tl, "LoadButton1", "O", H.LoadButtonHint, [this] { LoadFile(); })->hide();
  button(toolBar_, tl, "SaveAsButton", "S", H.SaveAsButtonHint, [this] { SaveAs(); })->hide();
  button(toolBar_, tl, "PrintButton", "P", H.PrintButtonHint, [this] { PrintText(); });
  bevel(toolBar_, tl, "Bevel1");
  button(toolBar_, tl, "FindButton", "F", H.FindButtonHint, [this] { editor_->ExecuteFindDialog(); });
  button(toolBar_, tl, "SpellButton", "Sp", H.SpellCheckHint, [this] { editor_->SpellCheck(); });
  bevel(toolBar_, tl, "ToolbarBevel1");
  button(toolBar_, tl, "CutButton", "X", H.CutButtonHint, [this] { editor_->BeginEdit(); editor_->cut(); });
  button(toolBar_, tl, "CopyButton", "C", H.CopyButtonHint, [this] { editor_->copy(); });
  button(toolBar_, tl, "PasteButton", "V", H.PasteButtonHint, [this] { editor_->BeginEdit(); editor_->paste(); });
  bevel(toolBar_, tl, "Bevel2");
  button(toolBar_, tl, "UndoButton", "U", H.UndoButtonHint, [this] { editor_->Undo(); });
  button(toolBar_, tl, "RedoButton", "R", H.RedoButtonHint.empty() ? "Redo | Reverses the last undo action" : H.RedoButtonHint,
         [this] { editor_->Redo(); });
  // The separator stays hidden unless at least one user button is moved in behind it.
  auto* userBevel = new QFrame(toolBar_);
  userBevel->setObjectName("UserButtonBevel");
  userBevel->setFrameShape(QFrame::VLine);
  userBevel->setFrameShadow(QFrame::Sunken);
  userBevel->hide();
  tl->addSpacing(3);
  tl->addWidget(userBevel);
  // The caller's user speed buttons move onto the tool bar while the form is open.
  for (QAbstractButton* b : {caller_->UserSpeedButton1(), caller_->UserSpeedButton2()}) {
    if (!b) continue;
    // Parent and geometry are noted before setParent and the layout change them; ReturnUserButtons
    // needs the old values.
    borrowed_.push_back({b, b->parentWidget(), b->geometry()});
    b->setParent(toolBar_);
    b->setFixedHeight(22);
    tl->addWidget(b);
    b->show();
    userBevel->show();
  }
  tl->addStretch();

  formatBar_ = new QFrame(this);
  formatBar_->setObjectName("FormatBar");
  formatBar_->setFixedHeight(26);
  auto* fl = new QHBoxLayout(formatBar_);
  fl->setContentsMargins(2, 0, 2, 0);
  fl->setSpacing(1);
  fontName_ = new TdcDBComboBox(formatBar_);
  fontName_->setObjectName("FontNameCombo");
  fontName_->SetStyle(csDropDown);
  fontName_->SetSorted(true);
  fontName_->SetDropDownCount(20);
  QStringList families = QFontDatabase::families();
  families.sort(Qt::CaseInsensitive);
  std::vector<std::string> names;
  // The combo box works with cp1252 strings, so the family names are converted here, and
  // UpdateStates converts the current face the same way before comparing.
  for (const QString& f : families) names.push_back(text::QStringToCp1252(f));
  fontName_->SetItems(names);
  fontName_->setFixedWidth(150);
  SetHint(fontName_, H.FontNameComboHint);
  fl->addWidget(fontName_);
  fontSize_ = new QComboBox(formatBar_);
  fontSize_->setObjectName("FontSizeCombo");
  fontSize_->setEditable(true);
  fontSize_->setMaxVisibleItems(8);
  fontSize_->setMinimumContentsLength(3);
  fontSize_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  fontSize_->addItems({"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "72"});
  SetHint(fontSize_, H.FontSizeComboHint);
  fl->addWidget(fontSize_);
  // The font is applied when the list closes with a choice, so moving through the open list leaves
  // the text alone.
  fontName_->OnCloseUp = [this](TdcDBCustomComboBox*, bool select) {
    if (!select) {
      // Dropping the list shows the name in the normal colour.
      return;
    }
    ChooseFontName();
  };
  // Qt sends activated for choices the user makes, not for text set by the program; updating_
  // guards the refresh as well.
  connect(fontSize_, &QComboBox::activated, this, [this](int) {
    if (updating_) return;
    const std::string t = text::QStringToCp1252(fontSize_->currentText());
    if (!t.empty()) {
      gui::GuardedCall([&] {
        // Converted before BeginEdit, so an entry that is not a number ends the step with the text
        // untouched.
        const int size = StrToInt(t);  // not a whole number: EConvertError, the size stays
        editor_->BeginEdit();
        editor_->SelAttributes().SetSize(size);
      });
    }
    editor_->setFocus();
    UpdateStates();
  });
  bevel(formatBar_, fl, "Bevel3");
  button(formatBar_, fl, "BoldButton", "B", H.BoldButtonHint, [this] { ToggleEffect(richtext::fsBold, Button("BoldButton")); }, true);
  button(formatBar_, fl, "ItalicButton", "I", H.ItalicButtonHint, [this] { ToggleEffect(richtext::fsItalic, Button("ItalicButton")); }, true);
  button(formatBar_, fl, "UnderlineButton", "U", H.UnderlineButtonHint,
         [this] { ToggleEffect(richtext::fsUnderline, Button("UnderlineButton")); }, true);
  button(formatBar_, fl, "ColorButton", "A", H.ColorButtonHint, [this] {
    QToolButton* color = Button("ColorButton");
    // Opens the colour menu at the button's lower left corner; popup takes screen coordinates,
    // hence the mapping.
    colorMenu_->popup(color->mapToGlobal(QPoint(0, color->height())));
  });
  bevel(formatBar_, fl, "Bevel4");
  // Shared by the three alignment buttons, which copy it into their commands because this local
  // variable is gone when they run.
  const auto align = [this](richtext::Alignment a) {
    editor_->BeginEdit();
    richtext::ParagraphFormat pf;
    pf.alignment = a;
    // This is a copy of the editor's cursor: it works on the same document and selection, and the
    // visible cursor stays where it is.
    QTextCursor c = editor_->textCursor();
    richtext::SetParagraphFormat(c, pf, richtext::pfmAlignment);
  };
  button(formatBar_, fl, "LeftButton", "L", H.LeftButtonHint, [align] { align(richtext::Alignment::Left); }, true);
  button(formatBar_, fl, "CenterButton", "Z", H.CenterButtonHint, [align] { align(richtext::Alignment::Center); }, true);
  button(formatBar_, fl, "RightButton", "R", H.RightButtonHint, [align] { align(richtext::Alignment::Right); }, true);
  // Bullets on when the button was up before the click.
  button(formatBar_, fl, "BulletButton", "*", H.BulletButtonHint,
         [this] { editor_->SetBullets(Button("BulletButton")->isChecked()); }, true);
  button(formatBar_, fl, "HighlightButton", "H", H.HighlightButtonHint, [this] {
    // Switching off passes an invalid colour, which UpdateStates in turn reads as no highlight.
    editor_->SetSelectionBackColor(Button("HighlightButton")->isChecked() ? caller_->HighlightColor() : QColor());
  }, true);
  fl->addStretch();
}

void TdcRichEditForm::ChooseFontName() {
  // UpdateStates writes the current face into this combo box, and that must not come back as a
  // choice by the user.
  if (updating_) return;
  gui::GuardedCall([this] {
    const std::string name = fontName_->Text().substr(0, 32);
    // Choosing the face that is already set starts no edit, and an empty field is ignored. The
    // name is cut to 32 bytes before the comparison.
    if (!name.empty() && name != editor_->SelAttributes().Name()) {
      editor_->BeginEdit();
      editor_->SelAttributes().SetName(name);
    }
  });
  editor_->setFocus();
  UpdateStates();
}

void TdcRichEditForm::ToggleEffect(unsigned effect, QToolButton* button) {
  // The button's state after the click is the opposite of before it.
  editor_->SetSelectionEffect(effect, button->isChecked());
}

// Turns the option bits into visible or hidden commands. Read-only and unsupported features are
// taken out of the bits first, so most of the lines below can test a single bit.
void TdcRichEditForm::ApplyOptions() {
  unsigned o = editor_->EditorOptions();
  const bool ro = editor_->GetReadOnly();
  // Read-only keeps just the listed bits. Those for the tool bar, format bar, status bar and ruler
  // are not among them, so all four disappear, as do loading and saving.
  if (ro)
    o &= reoShowPrint | reoShowPageSetup | reoShowHints | reoShowInsertObject | reoCloseOnEscape | reoFlatButtons |
         reoShowMainMenuIcons;
  o &= ~reoShowSpellCheck;  // only a word-processor spell checker offers it
  // The reduced set is stored back, so HandleKey later decides about Escape by the same options.
  editor_->SetEditorOptions(o);
  const bool oleOk = !(editor_->OleOptions() & reoDisableOLE) && false;  // no OLE on this platform
  Item("Load")->setVisible(o & reoShowLoad);
  Button("LoadButton1")->setVisible(o & reoShowLoad);
  Item("SaveAs")->setVisible(o & reoShowSaveAs);
  Button("SaveAsButton")->setVisible(o & reoShowSaveAs);
  Item("Print")->setVisible(o & reoShowPrint);
  Button("PrintButton")->setVisible(o & reoShowPrint);
  const bool spell = (o & reoShowSpellCheck) && !ro;
  Item("Tools")->setVisible(spell);
  Item("Spelling")->setVisible(spell);
  Button("SpellButton")->setVisible(spell);
  const bool insert = (o & reoShowInsertObject) && oleOk && !ro;
  Item("Insert")->setVisible(insert);
  Item("Object")->setVisible(insert);
  // This separator is needed when at least one of the two entries above it shows.
  Item("FileSep2")->setVisible(o & (reoShowPrint | reoShowPageSetup));
  Item("PageSetup")->setVisible(o & reoShowPageSetup);
  Item("SaveExit")->setVisible(o & reoShowSaveExit);
  Item("FileSep1")->setVisible(o & (reoShowLoad | reoShowSaveExit));
  statusBar_->setVisible(o & reoShowStatusBar);
  formatBar_->setVisible(o & reoShowFormatBar);
  toolBar_->setVisible(o & reoShowToolBar);
  ruler_->setVisible(o & reoShowRuler);
  // These entries have no option bit of their own, so read-only hides them by name.
  if (ro) {
    Item("Format")->setVisible(false);
    Item("View")->setVisible(false);
    Button("NewButton")->setVisible(false);
  }
  // The marks are set from the options rather than from isVisible, which is false for every child
  // while the form has not been shown.
  Item("Toolbar")->setChecked(o & reoShowToolBar);
  Item("FormatBar")->setChecked(o & reoShowFormatBar);
  Item("StatusBar")->setChecked(o & reoShowStatusBar);
  Item("Ruler")->setChecked(o & reoShowRuler);
  // Hints were attached when the bars were built, so switching them off means clearing them again.
  if (!(o & reoShowHints)) {
    for (auto& [name, b] : buttons_) {
      b->setToolTip({});
      b->setStatusTip({});
    }
    fontName_->setToolTip({});
    fontSize_->setToolTip({});
  }
  for (auto& [name, b] : buttons_) b->setAutoRaise(o & reoFlatButtons);
}

// Brings menus, buttons, combo boxes and ruler in line with the selection. It runs after commands
// and selection changes, so it must not itself change the text.
void TdcRichEditForm::UpdateStates() {
  if (!editor_) return;
  // While this is set, the font handlers ignore changes, which here come from the code below and
  // not from the user.
  updating_ = true;
  const richtext::CharFormat cf = editor_->SelAttributes().Get();
  const richtext::ParagraphFormat pf = editor_->GetParagraphFormat();
  const bool ro = editor_->GetReadOnly();
  Button("BoldButton")->setChecked(cf.bold);
  Button("ItalicButton")->setChecked(cf.italic);
  Button("UnderlineButton")->setChecked(cf.underline);
  const std::string faceName = text::QStringToCp1252(cf.name);
  const auto& names = fontName_->Items();
  // Compared without regard to case, so a document that writes a face name in other capitals still
  // finds it in the list.
  const auto found = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return text::AnsiSameText(n, faceName); });
  if (found != names.end()) fontName_->SetItemIndex(static_cast<int>(found - names.begin()));
  else fontName_->SetText(faceName);
  // A face the list lacks shows in red.
  QPalette pal = fontName_->palette();
  pal.setColor(QPalette::Text, found != names.end() ? palette().color(QPalette::Text) : QColor(Qt::red));
  fontName_->setPalette(pal);
  // The field shows whole numbers: a size of 10.5 appears as 11, because lround rounds halves away
  // from zero.
  fontSize_->setEditText(QString::number(static_cast<int>(std::lround(cf.size))));
  Button("BulletButton")->setChecked(pf.bullet);
  Item("BulletStyle")->setChecked(pf.bullet);
  const QColor bg = editor_->GetSelectionBackColor();
  // A background that is unset, white or the editor's own base colour looks like none, so the
  // button stays up for all three.
  Button("HighlightButton")->setChecked(bg.isValid() && bg != editor_->palette().color(QPalette::Base) &&
                                        bg != QColor(Qt::white));
  // There is no button for justified text, so it shows as left aligned.
  Button("LeftButton")->setChecked(pf.alignment == richtext::Alignment::Left || pf.alignment == richtext::Alignment::Justify);
  Button("CenterButton")->setChecked(pf.alignment == richtext::Alignment::Center);
  Button("RightButton")->setChecked(pf.alignment == richtext::Alignment::Right);
  // Read-only is tested here as well as in CanPaste, and the button follows the menu entry.
  const bool canPaste = !ro && editor_->CanPaste();
  Item("Paste")->setEnabled(canPaste);
  Button("PasteButton")->setEnabled(canPaste && Item("Paste")->isEnabled());
  Item("Undo")->setEnabled(editor_->CanUndo());
  Button("UndoButton")->setEnabled(editor_->CanUndo());
  Item("Redo")->setEnabled(editor_->CanRedo());
  Button("RedoButton")->setEnabled(editor_->CanRedo());
  const bool sel = editor_->HasSelection();
  Item("Cut")->setEnabled(sel && !ro);
  Button("CutButton")->setEnabled(sel && !ro);
  Item("Clear")->setEnabled(sel && !ro);
  Item("Copy")->setEnabled(sel);
  Button("CopyButton")->setEnabled(sel);
  const bool hasText = editor_->TextLength() > 0;
  Item("SelectAll")->setEnabled(hasText);
  Item("Find")->setEnabled(hasText);
  Button("FindButton")->setEnabled(hasText);
  // Find Next needs an earlier search, whose text the editor remembers.
  Item("FindNext")->setEnabled(!editor_->LastFindText().empty());
  Item("Replace")->setEnabled(hasText && !ro);
  ruler_->PositionMarkers();
  updating_ = false;
}

void TdcRichEditForm::UpdateLockPanels() {
  const auto& H = Intl().RichEdit();
  // The lock function is asked with Qt key codes, and an empty text blanks the panel while the key
  // is off.
  panels_[1]->setText(LockState()(Qt::Key_CapsLock) ? text::Cp1252ToQString(H.CAPLockCaption) : QString());
  panels_[2]->setText(LockState()(Qt::Key_NumLock) ? text::Cp1252ToQString(H.NUMLockCaption) : QString());
}

// Runs the form's keyboard commands and returns true when the key is used up, which keeps it from
// the focused control. Order matters: the fixed keys come first, then the shortcuts stored in the
// menu items.
bool TdcRichEditForm::HandleKey(QKeyEvent* k, bool release) {
  const int key = k->key();
  // Other modifier bits, such as the one Qt sets for the numeric keypad, are dropped so that the
  // exact comparisons below still hold.
  const Qt::KeyboardModifiers mods = k->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  const bool ro = editor_->GetReadOnly();
  if (release) {
    bool consumed = false;
    // Holding the keys down also produces repeated releases; those are skipped, so one long press
    // undoes one step.
    if (key == Qt::Key_Z && mods == Qt::ControlModifier && !k->isAutoRepeat()) {
      // The press only refreshed (it found the Edit menu); the release undoes once.
      editor_->Undo();
      UpdateStates();
      consumed = true;
    }
    // Done at each key release handled here, when a lock key has taken effect.
    UpdateLockPanels();
    return consumed;
  }
  if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
    // reject leads to done, so changes are still asked about. Without the close option Escape
    // takes back the last edit and the form stays open.
    if (ro || (editor_->EditorOptions() & reoCloseOnEscape)) reject();
    else editor_->Undo();
    return true;
  }
  if (mods == Qt::ControlModifier && (key == Qt::Key_B || key == Qt::Key_I || key == Qt::Key_U)) {
    if (!ro) {
      const unsigned effect = key == Qt::Key_B ? richtext::fsBold : key == Qt::Key_I ? richtext::fsItalic : richtext::fsUnderline;
      // No button was clicked here, so the new state comes from the style at the cursor: bold text
      // loses bold, other text gains it.
      gui::GuardedCall([&] { editor_->SetSelectionEffect(effect, !(editor_->SelAttributes().Style() & effect)); });
      UpdateStates();
    }
    // Used up in read-only mode too, so the editor's own handling of these keys does not get them.
    return true;
  }
  if (key == Qt::Key_Z && mods == Qt::ControlModifier) {
    UpdateStates();
    return true;
  }
  // The menu shortcuts (the Edit menu refreshes before its items run).
  const QKeySequence pressed(QKeyCombination(mods, static_cast<Qt::Key>(key)));
  for (auto& [name, a] : items_) {
    // Undo is left out because Ctrl+Z has its own path above and on release.
    if (a->shortcut().isEmpty() || a->shortcut() != pressed || name == "Undo") continue;
    const bool inEdit = a->parent() == editMenu_ || editMenu_->actions().contains(a);
    if (inEdit) UpdateStates();
    // A hidden or disabled command still uses up its key. With printing switched off, Ctrl+P does
    // nothing instead of reaching the editor.
    if (!a->isVisible() || !a->isEnabled()) return true;
    a->trigger();
    return true;
  }
  return false;
}

bool TdcRichEditForm::eventFilter(QObject* o, QEvent* e) {
  if ((o == editor_ || o == this) && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
    auto* k = static_cast<QKeyEvent*>(e);
    // A key the editor ignores is passed on by Qt to its parent, this form. Without this test it
    // would be handled a second time.
    if (o == this && editor_->hasFocus()) return false;  // seen on the editor already
    if (HandleKey(k, e->type() == QEvent::KeyRelease)) return true;
  }
  // Qt sends status tips up through the parents. The form takes them for its hint panel and stops
  // them there; an empty tip clears the panel.
  if (o == this && e->type() == QEvent::StatusTip) {
    panels_[0]->setText(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  return QDialog::eventFilter(o, e);
}

// Tells whether the form may close. Yes also sets closingOk_, so done can tell keeping the changes
// from dropping them; Cancel returns false. An unmodified or read-only text closes without a
// question.
bool TdcRichEditForm::AskClose() {
  if (!editor_->Modified() || editor_->GetReadOnly()) return true;
  const int answer = gui::MessageBox(Intl().UserMessages().RichEditExitWarning,
                                     gui::MB_YESNOCANCEL | gui::MB_ICONQUESTION, this);
  if (answer == gui::IDYES) {
    closingOk_ = true;
    return true;
  }
  return answer == gui::IDNO;
}

// Accepting skips the question. Any other result asks first: Yes turns Rejected into Accepted, No
// stays Rejected, and Cancel returns early with the form still open and the borrowed buttons in
// place.
void TdcRichEditForm::done(int r) {
  if (r != QDialog::Accepted) {
    closingOk_ = false;
    if (!AskClose()) return;
    r = closingOk_ ? QDialog::Accepted : QDialog::Rejected;
  }
  // The buttons go back before the dialog reports its end, so the caller finds them under their
  // old parents.
  ReturnUserButtons();
  QDialog::done(r);
}

// QDialog answers a close by calling reject, which reaches done. A question asked here would
// appear twice.
void TdcRichEditForm::closeEvent(QCloseEvent* e) { QDialog::closeEvent(e); }

// Qt holds back the resize event of a hidden widget until it is shown, so the resize in the
// constructor does not get here before the ruler exists.
void TdcRichEditForm::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  LayoutForm();
}

void TdcRichEditForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Size and place are set at the first showing; hiding and showing the form again keeps what the
  // user has made of it.
  if (shown_) return;
  shown_ = true;
  // Size and place: EditorPosition when set, else centred.
  const TdcEditorPosition& p = caller_->EditorPosition();
  // Sizing comes before placing, because centring uses the final width and height. Both values
  // must be positive, otherwise the constructor's size stays.
  if (p.Width > 0 && p.Height > 0) resize(p.Width, p.Height);
  if (p.Left >= 1 && p.Top >= 1) {
    move(p.Left, p.Top);
  } else if (QScreen* screen = this->screen()) {
    // Centred in the work area.
    const QRect work = screen->availableGeometry();
    // In a work area of 1920 by 1040 at the origin the centre is (959, 519), so a form of 610 by
    // 455 goes to (654, 292).
    move(work.center() - QPoint(width() / 2, height() / 2));
  }
  editor_->DoInitDialog(this, TdcDialogKind::Editor);
  // Markers and states come last, so they take in whatever DoInitDialog changed.
  ruler_->LayoutMarkers();
  UpdateStates();
}

void TdcRichEditForm::LayoutForm() {
  // This runs inside event handlers, and Qt does not support exceptions passing through them, so
  // standard exceptions end here in a message.
  try {
    if (editor_->EditWidth() == rewPrinterSize) ruler_->SetWidthForPage();
    ruler_->LayoutMarkers();
    ruler_->PositionMarkers();
  } catch (const std::exception&) {
    gui::ShowMessage("Error in resize", this);
  }
}

// --- Commands ------------------------------------------------------------

void TdcRichEditForm::NewText() {
  // Any answer other than OK leaves the text as it was.
  if (gui::MessageBox(Intl().UserMessages().RichEditClearWarning, gui::MB_OKCANCEL | gui::MB_ICONQUESTION, this) != gui::IDOK)
    return;
  editor_->BeginEdit();
  editor_->clear();
  // Set after clearing, so that closing the form still asks whether to keep the emptied text.
  editor_->SetModified(true);
}

void TdcRichEditForm::LoadFile() {
  bool doDefault = true;
  // A handler can replace the built-in action by setting doDefault to false; without a handler it
  // stays true. Saving, printing and leaving with Save and Exit work the same way.
  if (caller_->OnMenuLoadClick) caller_->OnMenuLoadClick(this, editor_, doDefault);
  if (!doDefault) return;
  gui::FileDialogRequest rq;
  rq.filter = "Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT";
  rq.parent = this;
  const gui::FileDialogResult r = gui::ExecuteFileDialog(rq);
  if (!r.ok) return;
  editor_->BeginEdit();
  editor_->LoadFromFile(r.fileName);
  // The loaded text is new to the caller, so it counts as a change and closing asks about it.
  editor_->SetModified(true);
  editor_->setFocus();
}

void TdcRichEditForm::SaveAs() {
  bool doDefault = true;
  if (caller_->OnMenuSaveAsClick) caller_->OnMenuSaveAsClick(this, editor_, doDefault);
  if (!doDefault) return;
  gui::FileDialogRequest rq;
  rq.save = true;
  rq.filter = "Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT";
  rq.defaultExt = "rtf";
  rq.parent = this;
  const gui::FileDialogResult r = gui::ExecuteFileDialog(rq);
  if (!r.ok) return;
  // An existing file is replaced on Yes alone; No and Cancel both give up the save.
  if (platform::FileExists(r.fileName)) {
    if (gui::MessageBox("OK to overwrite " + text::Utf8ToCp1252(r.fileName), gui::MB_YESNOCANCEL | gui::MB_ICONQUESTION,
                        this) != gui::IDYES)
      return;
  }
  // "Text Files" saves plain text (UTF-8), else rich text; the editor keeps
  // its own mode afterwards.
  const bool plain = editor_->PlainText();
  // The filters count from 1, so 2 is the text entry. The former mode was read just before,
  // because this call overwrites it.
  editor_->SetPlainText(r.filterIndex == 2);
  struct RestoreMode {
    TdcCustomRichEdit* editor;
    bool plain;
    // Restoring in a destructor puts the editor's mode back even if SaveToFile throws.
    ~RestoreMode() { editor->SetPlainText(plain); }
  } restore{editor_, plain};
  editor_->SaveToFile(r.fileName);
}

void TdcRichEditForm::PrintText() {
  bool doDefault = true;
  if (caller_->OnMenuPrintClick) caller_->OnMenuPrintClick(this, editor_, doDefault);
  if (!doDefault) return;
  gui::PrintDialogRequest rq;
  rq.printerIndex = editor_->PrinterIndex();
  rq.collate = true;
  rq.parent = this;
  const gui::PrintDialogResult r = gui::ExecutePrintDialog(rq);
  if (!r.ok) return;
  // Keeps the chosen printer in the editor, so the next print dialog starts with it.
  editor_->SetPrinterIndex(r.printerIndex);
  editor_->Print(caller_->PrintJobName());
}

void TdcRichEditForm::PageSetup() {
  TdcPageSetupDialog dlg(editor_);
  if (!dlg.Execute()) return;
  // Reached after OK, when the editor already holds the new margins and paper. The ruler depends
  // on the paper only if the editing width follows the printer page.
  editor_->AdjustFormatRect();
  if (editor_->EditWidth() == rewPrinterSize) {
    ruler_->SetWidthForPage();
    ruler_->update();
  }
}

void TdcRichEditForm::SaveAndExit() {
  bool doDefault = true;
  if (caller_->OnMenuSaveAndExitClick) caller_->OnMenuSaveAndExitClick(this, editor_, doDefault);
  if (!doDefault) return;
  // Accepting passes done without the question. A handler that sets doDefault to false keeps the
  // form open.
  accept();
}

// Leaves through reject, so it asks about changes just as closing the window does.
void TdcRichEditForm::Exit() { reject(); }

// --- Page setup --------------------------------------------------------------

bool TdcPageSetupDialog::Execute() {
  gui::PageSetupRequest rq;
  const bool inches = edit_->MeasurementUnits() == muInches;
  const auto& m = edit_->PrintMargins();
  // Thousandths of an inch or hundredths of a millimetre: the margin x 1000.
  rq.inches = inches;
  // A margin of 0.75 goes out as 750 and comes back as 750 / 1000.0. Rounding keeps a product that
  // falls just short of a whole number from losing a unit.
  rq.left = static_cast<int>(std::lround(m.Left * 1000));
  rq.top = static_cast<int>(std::lround(m.Top * 1000));
  rq.right = static_cast<int>(std::lround(m.Right * 1000));
  rq.bottom = static_cast<int>(std::lround(m.Bottom * 1000));
  rq.paperSize = edit_->PaperSize();
  // When the text is fitted to the window the paper has no effect on its width, so the choice is
  // disabled.
  rq.paperDisabled = edit_->EditWidth() == rewWindowSize;
  rq.parent = edit_;
  const gui::PageSetupResult r = gui::ExecutePageSetupDialog(rq);
  // Nothing has been written yet, so cancelling leaves margins and paper as they were, and the
  // caller skips its layout update.
  if (!r.ok) return false;
  // A reference, so the four assignments below change the editor's own margins.
  auto& mm = edit_->PrintMargins();
  mm.Left = r.left / 1000.0;
  mm.Top = r.top / 1000.0;
  mm.Right = r.right / 1000.0;
  mm.Bottom = r.bottom / 1000.0;
  edit_->SetPaperSize(r.paperSize);
  return true;
}
