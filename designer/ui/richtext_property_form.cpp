/*
 * Edits the formatted text of a rich text element in a dialog with menus, a tool bar, a ruler and
 * an editor. LoadFrom copies text, background colour and stretch setting into the form, and
 * StoreTo copies them back. Format commands write to the editor's selection or paragraph
 * attributes, and SelectionChange carries the state at the caret back to the buttons, font boxes
 * and ruler markers. While it does so Updating is set, which keeps those controls' handlers from
 * writing the state into the text again. The file commands work on the editor's text and FileName
 * and do not touch the element.
 */
#include "designer/ui/richtext_property_form.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <map>

#include "controls/mask_edit.h"
#include "designer/elements/design_elements.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/designer_icons.h"
#include "designer/ui/form_routines.h"
#include "designer/ui/inline_expression.h"
#include "designer/ui/number_range.h"
#include "designer/ui/property_controls.h"
#include "designer/ui/up_down.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/gui/event_guard.h"
#include "platform/gui/icons.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/gui/rich_edit.h"
#include "platform/printing/canvas.h"
#include "platform/text.h"

namespace {
int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

const char* const kFileFilter = "Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT";

// The editor lays its text out 6 pixels in from either side.
class TFormattedRichEdit : public TCustomRichEdit {
public:
  explicit TFormattedRichEdit(QWidget* parent) : TCustomRichEdit(parent) {
    // The ruler uses the same Gutter for its line and markers, so a margin set differently here
    // would put them out of line with the text.
    setViewportMargins(TRichtextPropertyForm::Gutter, 0, TRichtextPropertyForm::Gutter, 0);
  }
};

// The ruler: tick marks at every tab stop of its font, a line, the markers.
class TRichRuler : public QWidget {
public:
  TRichRuler(QWidget* parent, std::function<void()> resized) : QWidget(parent), resized_(std::move(resized)) {
    setObjectName("Ruler");
    setFont(QFont("Arial", 8));
    setFixedHeight(26);
    setAutoFillBackground(true);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // A panel's tab stops are eight average characters apart.
    const int step = std::max(8, 8 * fontMetrics().averageCharWidth());
    // The step is at least 8, so the loop moves on even if the font reports no width. With an
    // average character of 6 pixels the ticks stand at 48, 96 and so on; none is drawn at 0.
    for (int x = step; x < width(); x += step) p.drawLine(x, 9, x, 16);
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (resized_) resized_();
  }

private:
  std::function<void()> resized_;
};

// The tags are those of the alignment buttons: 1 is right and 2 is centre, which is not their
// order on the bar. Any other tag gives left.
richtext::Alignment AlignmentOfTag(int tag) {
  switch (tag) {
    case 1: return richtext::Alignment::Right;
    case 2: return richtext::Alignment::Center;
    default: return richtext::Alignment::Left;
  }
}

int AskYesNoCancel(const std::string& text) {
  const TMsgDlgButtons buttons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel};
  return ShowDesignerMessage(text, TMsgDlgType::mtConfirmation, buttons);
}

bool Ask(const std::string& text) { return AskYesNoCancel(text) == mrYes; }

// A font in points, as the size edit and the saved rich text count them.
QFont EditorFont(const TFont& font) {
  QFont f = StyledQFont(font);
  // Qt accepts point sizes above 0 only, hence the lower limit of 1.
  f.setPointSize(std::max(1, font.Size()));
  return f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Markers

TRulerMarker::TRulerMarker(Kind kind, TRichtextPropertyForm* form, QWidget* ruler)
    : QWidget(ruler), kind_(kind), form_(form) {
  // Indexed by kind, so the names must follow the order of the Kind values.
  static const char* const names[] = {"FirstInd", "LeftInd", "RightInd"};
  setObjectName(names[kind]);
  // First-line marker in the upper row, the others in the lower one.
  setGeometry(0, kind == FirstIndent ? 2 : 14, 10, 10);
  setCursor(Qt::SizeHorCursor);
}

void TRulerMarker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(palette().color(QPalette::WindowText));
  p.setBrush(palette().color(QPalette::Dark));
  // One less than the size keeps the outline inside the widget: a marker of 10 pixels is drawn
  // from 0 to 9, with its tip at 4.
  const int w = width() - 1, h = height() - 1;
  QPolygon triangle;
  if (kind_ == FirstIndent)
    triangle << QPoint(0, 0) << QPoint(w, 0) << QPoint(w / 2, h);  // points down at the text
  else
    triangle << QPoint(0, h) << QPoint(w, h) << QPoint(w / 2, 0);
  p.drawPolygon(triangle);
}

// The position passed on is relative to the marker, not to the ruler; the form adds the marker's
// own x.
void TRulerMarker::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) form_->MarkerDown(this, qRound(e->position().x()));
}
// Sent on whatever button is held; MarkerMove ignores it unless a left press has started a drag.
void TRulerMarker::mouseMoveEvent(QMouseEvent* e) { form_->MarkerMove(this, qRound(e->position().x())); }
void TRulerMarker::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) form_->MarkerUp(this);
}

// ---------------------------------------------------------------------------
// Form

TRichtextPropertyForm::TRichtextPropertyForm(QWidget* owner, TBRepDesigner* designer, TBRDesignRichtext* element)
    : TBRDPropertyForm(owner), designer_(designer), element_(element) {
  setWindowTitle("Richtext");
  setSizeGripEnabled(true);
  resize(620, 440);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  // Needs the layout made above, because BuildMenus hangs the menu bar into it.
  BuildMenus();
  auto* bar = new QWidget(this);
  bar->setObjectName("ToolBar");
  BuildToolBar(bar);
  layout->addWidget(bar);
  // The right marker depends on the ruler's width, so a resize must place the markers again. The
  // callback can run while the form is still being built; LayoutRuler and SelectionChange return
  // early as long as a widget they test is null.
  ruler_ = new TRichRuler(this, [this] {
    LayoutRuler();
    SelectionChange();
  });
  rulerLine_ = new QWidget(ruler_);
  rulerLine_->setObjectName("RulerLine");
  rulerLine_->setStyleSheet("background: palette(mid)");
  rulerLine_->setGeometry(Gutter, 12, 10, 1);
  for (auto kind : {TRulerMarker::FirstIndent, TRulerMarker::LeftIndent, TRulerMarker::RightIndent})
    markers_[kind] = new TRulerMarker(kind, this, ruler_);
  layout->addWidget(ruler_);
  editor_ = new TFormattedRichEdit(this);
  editor_->setObjectName("Editor");
  layout->addWidget(editor_, 1);
  editor_->OnSelectionChange = [this] { SelectionChange(); };

  auto* bottom = new QWidget(this);
  bottom->setObjectName("BottomPanel");
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(0, 4, 0, 0);
  autoStretch_ = new QCheckBox(QString::fromUtf8("Höhe automatisch anpassen"), bottom);
  autoStretch_->setObjectName("AutoStretchBox");
  auto* colour = new QPushButton("Far&be...", bottom);
  colour->setObjectName("ColorButton");
  // Otherwise Enter could press this button instead of the dialog's default one.
  colour->setAutoDefault(false);
  connect(colour, &QPushButton::clicked, this, [this] { gui::GuardedCall([this] { ChooseColour(); }); });
  row->addWidget(autoStretch_);
  row->addWidget(colour);
  const TOkCancelButtons buttons = MakeOkCancelButtons(this);
  row->addLayout(buttons.row, 1);
  layout->addWidget(bottom);

  // Font faces of the screen, sorted.
  QStringList families = QFontDatabase::families();
  families.sort(Qt::CaseInsensitive);
  fontName_->addItems(families);
  SelectionChange();
}

TRichtextPropertyForm::~TRichtextPropertyForm() = default;

QToolButton* TRichtextPropertyForm::Tool(const char* name) const { return findChild<QToolButton*>(name); }
namespace {

// The tool bar's buttons as the designer's commands of the same picture.
QIcon RichTextToolIcon(const char* button, const QString& caption) {
  static const std::map<std::string, const char*> commands = {
      {"OpenButton", "Open"},          {"SaveButton", "Save"},           {"PrintButton", "Print"},
      {"UndoButton", "Undo"},          {"CutButton", "CutToClipboard"},  {"CopyButton", "CopyToClipboard"},
      {"PasteButton", "PasteFromClipboard"}, {"ExpressionButton", "NewExpression"}, {"EmptyLineButton", "EmptyLine"},
      {"BoldButton", "FontBold"},      {"ItalicButton", "FontItalic"},   {"UnderlineButton", "FontUnderline"},
      {"LeftAlign", "TextLeftAlign"},  {"CenterAlign", "TextCenter"},    {"RightAlign", "TextRightAlign"},
      {"BulletsButton", "Bullets"},
  };
  // A button without an entry is looked up under its own name, so a new button needs a line in the
  // table only if its picture is called differently.
  const auto it = commands.find(button);
  return DesignerButtonIcon(QString::fromLatin1(it == commands.end() ? button : it->second), caption);
}

}  // namespace

QAction* TRichtextPropertyForm::MenuAction(const char* name) const { return findChild<QAction*>(name); }

void TRichtextPropertyForm::BuildMenus() {
  auto* bar = new QMenuBar(this);
  bar->setObjectName("MainMenu");
  layout()->setMenuBar(bar);
  // handler is copied into the connection, so the lambdas passed in may be temporaries. The object
  // name is what MenuAction searches for.
  auto add = [this](QMenu* menu, const char* name, const QString& caption, auto handler) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [handler] { gui::GuardedCall(handler); });
    return a;
  };
  QMenu* file = bar->addMenu("&Datei");
  file->setObjectName("FileMenu");
  add(file, "FileNewItem", "&Neu", [this] { FileNew(); });
  add(file, "FileOpenItem", "&Laden", [this] { FileOpen(); });
  add(file, "FileSaveItem", "&Speichern", [this] { FileSave(); });
  add(file, "FileSaveAsItem", "Speichern &unter...", [this] { FileSaveAs(); });
  add(file, "FilePrintItem", "Drucken", [this] { FilePrint(); });
  file->addSeparator();
  add(file, "FileExitItem", "&Ende", [this] { accept(); });
  QMenu* edit = bar->addMenu(QString::fromUtf8("Ändern"));
  edit->setObjectName("EditMenu");
  add(edit, "EditUndoItem", QString::fromUtf8("Rückgängig machen"), [this] { editor_->Undo(); });
  edit->addSeparator();
  add(edit, "EditCutItem", "Ausschneiden", [this] { editor_->cut(); });
  add(edit, "EditCopyItem", "Kopieren", [this] { editor_->copy(); });
  add(edit, "EditPasteItem", QString::fromUtf8("Einfügen"), [this] { editor_->paste(); });
  edit->addSeparator();
  add(edit, "InsertExpressionItem", "Berechnetes Feld...", [this] { InsertExpression(); });
  add(edit, "EmptyLineItem", QString::fromUtf8("Leere Zeile unterdrücken"), [this] { InsertEmptyLineMarker(); });
  add(edit, "FontItem", "Schriftart...", [this] { ChooseFont(); });
  // MenuAction's result is used without a null test: an item must have been added before its key
  // is set.
  const auto key = [this](const char* item, QKeySequence sequence, Qt::ShortcutContext context) {
    MenuAction(item)->setShortcut(sequence);
    MenuAction(item)->setShortcutContext(context);
  };
  key("FileNewItem", QKeySequence(Qt::CTRL | Qt::Key_N), Qt::WindowShortcut);
  key("FileOpenItem", QKeySequence(Qt::CTRL | Qt::Key_O), Qt::WindowShortcut);
  key("FileSaveItem", QKeySequence(Qt::CTRL | Qt::Key_S), Qt::WindowShortcut);
  key("FilePrintItem", QKeySequence(Qt::CTRL | Qt::Key_P), Qt::WindowShortcut);
  // The editor handles these keys itself: the menu only shows them.
  key("EditUndoItem", QKeySequence(Qt::CTRL | Qt::Key_Z), Qt::WidgetShortcut);
  key("EditCutItem", QKeySequence(Qt::CTRL | Qt::Key_X), Qt::WidgetShortcut);
  key("EditCopyItem", QKeySequence(Qt::CTRL | Qt::Key_C), Qt::WidgetShortcut);
  key("EditPasteItem", QKeySequence(Qt::CTRL | Qt::Key_V), Qt::WidgetShortcut);
}

QToolButton* TRichtextPropertyForm::AddTool(const char* name, const QString& caption, const QString& hint,
                                            bool checkable) {
  auto* b = new QToolButton(this);
  b->setObjectName(name);
  b->setText(caption);
  b->setToolTip(hint);
  b->setCheckable(checkable);
  b->setAutoRaise(true);
  // A click leaves the focus, and so the caret and the selection being formatted, in the editor.
  b->setFocusPolicy(Qt::NoFocus);
  b->setMinimumWidth(24);
  gui::SetButtonIcon(b, RichTextToolIcon(name, caption));
  return b;
}

void TRichtextPropertyForm::BuildToolBar(QWidget* bar) {
  // Two rows: commands, then the character and paragraph formats.
  auto* rows = new QVBoxLayout(bar);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(1);
  auto* row = new QHBoxLayout;
  row->setSpacing(1);
  rows->addLayout(row);
  // row is captured by value: these buttons stay in the first row although row later points to the
  // second, which the style lambda below captures.
  auto command = [this, row](const char* name, const QString& caption, const QString& hint, auto handler) {
    QToolButton* b = AddTool(name, caption, hint, false);
    connect(b, &QToolButton::clicked, this, [handler] { gui::GuardedCall(handler); });
    row->addWidget(b);
    return b;
  };
  command("OpenButton", QString::fromUtf8("Öffnen"), QString::fromUtf8("Öffnen"), [this] { FileOpen(); });
  command("SaveButton", "Speichern", "&Speichern", [this] { FileSave(); });
  command("PrintButton", "Drucken", "Drucken", [this] { FilePrint(); });
  row->addSpacing(6);
  command("UndoButton", QString::fromUtf8("↶"), QString::fromUtf8("Rückgängig machen"), [this] { editor_->Undo(); });
  command("CutButton", QString::fromUtf8("✂"), "Ausschneiden", [this] { editor_->cut(); });
  command("CopyButton", "Kop.", "Kopieren", [this] { editor_->copy(); });
  command("PasteButton", "Einf.", QString::fromUtf8("Einfügen"), [this] { editor_->paste(); });
  row->addSpacing(6);
  command("ExpressionButton", "%%", QString::fromUtf8("berechnetes Feld einfügen"), [this] { InsertExpression(); });
  command("EmptyLineButton", "%DEL", QString::fromUtf8("Leere Zeile unterdrücken"),
          [this] { InsertEmptyLineMarker(); });
  row->addStretch(1);
  row = new QHBoxLayout;
  row->setSpacing(1);
  rows->addLayout(row);
  fontName_ = new QComboBox(bar);
  fontName_->setObjectName("FontName");
  fontName_->setEditable(true);
  fontName_->setInsertPolicy(QComboBox::NoInsert);
  fontName_->setMinimumWidth(140);
  // textActivated comes from the user's choice, not from code. A typed name that the list lacks is
  // ignored. The focus goes back to the editor so that typing goes on in the new font.
  connect(fontName_, &QComboBox::textActivated, this, [this](const QString& name) {
    if (Updating || fontName_->findText(name) < 0) return;
    editor_->SelAttributes().SetName(text::QStringToCp1252(name));
    editor_->setFocus();
  });
  row->addWidget(fontName_);
  fontSize_ = new TdcCustomMaskEdit(bar);
  fontSize_->setObjectName("FontSize");
  fontSize_->setFixedWidth(40);
  fontSize_->OnChange = [this](TdcCustomMaskEdit*) { SizeEdited(); };
  row->addWidget(fontSize_);
  sizeUpDown_ = new TUpDown(bar);
  sizeUpDown_->setObjectName("SizeUpDown");
  sizeUpDown_->SetRange(0, 100);
  sizeUpDown_->SetAssociate(fontSize_);
  sizeUpDown_->OnClick = [this](TUpDown*, TUDBtnType) { SizeEdited(); };
  row->addWidget(sizeUpDown_);
  row->addSpacing(6);
  // toggled also fires when SelectionChange sets a button, hence the Updating test in the handler.
  // The keyboard shortcut toggles the button instead of formatting directly, so both ways run
  // through ApplyStyle.
  auto style = [this, row](const char* name, const QString& caption, const QString& hint, unsigned fs, Qt::Key key) {
    QToolButton* b = AddTool(name, caption, hint, true);
    QFont f = b->font();
    f.setBold(fs == richtext::fsBold);
    f.setItalic(fs == richtext::fsItalic);
    f.setUnderline(fs == richtext::fsUnderline);
    b->setFont(f);
    connect(b, &QToolButton::toggled, this, [this, fs](bool on) {
      if (!Updating) ApplyStyle(fs, on);
    });
    row->addWidget(b);
    // The key works as the button, anywhere in the window, on a writable text.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
    connect(shortcut, &QShortcut::activated, this, [this, b] {
      if (!editor_->ReadOnly()) b->toggle();
    });
  };
  style("BoldButton", "F", "Fettdruck", richtext::fsBold, Qt::Key_B);
  style("ItalicButton", "K", "Kursivdruck", richtext::fsItalic, Qt::Key_I);
  style("UnderlineButton", "U", "Unterstrichen", richtext::fsUnderline, Qt::Key_U);
  row->addSpacing(6);
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  const struct {
    const char* name;
    const char* caption;
    const char* hint;
    int tag;
  } aligns[] = {{"LeftAlign", "\xE2\x87\xA4", "Text linksbündig", 0},
                {"CenterAlign", "\xE2\x86\x94", "Zentriert", 2},
                {"RightAlign", "\xE2\x87\xA5", "Text rechtsbündig", 1}};
  for (const auto& a : aligns) {
    QToolButton* b = AddTool(a.name, QString::fromUtf8(a.caption), QString::fromUtf8(a.hint), true);
    b->setProperty("tag", a.tag);
    group->addButton(b);
    // clicked is used because a change in an exclusive group toggles two buttons, and toggled
    // would run for both. tag is copied, as the table is gone when the button is pressed.
    connect(b, &QToolButton::clicked, this, [this, tag = a.tag] {
      if (Updating) return;
      editor_->Paragraph().SetAlignment(AlignmentOfTag(tag));
      editor_->setFocus();
    });
    row->addWidget(b);
  }
  QToolButton* bullets = AddTool("BulletsButton", QString::fromUtf8("•"), "Bullets", true);
  connect(bullets, &QToolButton::toggled, this, [this](bool on) {
    if (Updating) return;
    editor_->Paragraph().SetNumbering(on ? richtext::TNumberingStyle::nsBullet : richtext::TNumberingStyle::nsNone);
    editor_->setFocus();
  });
  row->addWidget(bullets);
  row->addStretch(1);
}

void TRichtextPropertyForm::LoadFrom() {
  // What has no font of its own (a new text, what is typed into it) takes
  // the element's font, which is the report's unless the element has its own.
  editor_->setFont(EditorFont(*element_->Font()));
  editor_->LoadFromString(element_->Lines());
  // Loading is not an edit: without this CheckFileSave could ask to save a text the user never
  // changed.
  editor_->SetModified(false);
  autoStretch_->setChecked(element_->AutoStretch);
  // A working copy, so a colour that is picked before the dialog is cancelled does not reach the
  // element.
  Colour = element_->Color();
  PaintBackground();
  SelectionChange();
}

void TRichtextPropertyForm::StoreTo() {
  element_->SetLines(editor_->SaveToString());
  element_->AutoStretch = autoStretch_->isChecked();
  element_->SetColor(Colour);
  element_->Invalidate();
}

void TRichtextPropertyForm::resizeEvent(QResizeEvent* e) {
  TBRDPropertyForm::resizeEvent(e);
  LayoutRuler();
}

void TRichtextPropertyForm::LayoutRuler() {
  if (!ruler_ || !rulerLine_) return;
  // Leaves the same margin at both ends: with x at 6 and a ruler of 600 the line is 588 long. The
  // lower limit of 0 covers a ruler narrower than both margins.
  rulerLine_->resize(std::max(0, ruler_->width() - 2 * rulerLine_->x()), 1);
}

void TRichtextPropertyForm::SelectionChange() {
  if (!editor_ || !ruler_ || !fontSize_) return;
  // Setting the buttons and boxes fires their handlers. Without this flag a selection of mixed
  // formats would be overwritten with the single format read here. The guard object clears the
  // flag on every way out, exceptions included.
  Updating = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{Updating};
  richtext::TParaAttributes& para = editor_->Paragraph();
  const int first = para.FirstIndent(), left = para.LeftIndent(), right = para.RightIndent();
  // The offset of 2 is the counterpart of the arithmetic in MarkerUp: an indent at 30.6 pixels
  // puts the marker at 32, and a release there reads 32 + 5 - 6 = 31, which is just past 30.6 and
  // cuts back to the same indent when a unit spans more than one pixel.
  markers_[TRulerMarker::FirstIndent]->move(Trunc(first * RulerFactor) + 2, markers_[0]->y());
  // The left indent counts from the first line's indent: first 20 and left 10 put the other lines
  // at 30.
  markers_[TRulerMarker::LeftIndent]->move(Trunc((left + first) * RulerFactor) + 2, markers_[1]->y());
  markers_[TRulerMarker::RightIndent]->move(ruler_->width() - Trunc((right + Gutter) * RulerFactor) - Gutter,
                                            markers_[2]->y());
  // Every caret move comes here: the buttons are looked up once, and the
  // font controls are written only when what they show changes.
  if (!tools_.bold) {
    tools_ = {Tool("BoldButton"), Tool("ItalicButton"), Tool("UnderlineButton"), Tool("BulletsButton"),
              Tool("LeftAlign"),  Tool("CenterAlign"),  Tool("RightAlign")};
  }
  richtext::TTextAttributes& attributes = editor_->SelAttributes();
  const unsigned style = attributes.Style();
  tools_.bold->setChecked(style & richtext::fsBold);
  tools_.italic->setChecked(style & richtext::fsItalic);
  tools_.underline->setChecked(style & richtext::fsUnderline);
  tools_.bullets->setChecked(para.Numbering() == richtext::TNumberingStyle::nsBullet);
  const int size = attributes.Size();
  const std::string sizeText = std::to_string(size);
  // The text is compared as well as the position, so an edit that was emptied gets its number back
  // at the next selection change.
  if (fontSize_->Text() != sizeText || sizeUpDown_->Position() != size) {
    fontSize_->SetText(sizeText);
    sizeUpDown_->SetPosition(size);
  }
  const QString name = text::Cp1252ToQString(attributes.Name());
  if (fontName_->currentText() != name) {
    // A font that is not in the list gives index -1, which empties the box; the name must
    // therefore be written after it.
    fontName_->setCurrentIndex(fontName_->findText(name));
    fontName_->setEditText(name);
  }
  switch (para.GetAlignment()) {
    case richtext::Alignment::Center: tools_.center->setChecked(true); break;
    case richtext::Alignment::Right: tools_.right->setChecked(true); break;
    default: tools_.left->setChecked(true); break;
  }
}

void TRichtextPropertyForm::ApplyStyle(unsigned style, bool on) {
  richtext::TTextAttributes& attributes = editor_->SelAttributes();
  const unsigned old = attributes.Style();
  // Changes one flag and keeps the others: taking bold from bold italic leaves italic.
  attributes.SetStyle(on ? (old | style) : (old & ~style));
  editor_->setFocus();
}

void TRichtextPropertyForm::SizeEdited() {
  if (Updating) return;
  // 0 is within the up-down's range, so it has to be sorted out here with the empty text, before
  // the range test.
  const std::string text = fontSize_->Text();
  // An emptied edit waits for the new number.
  if (text.empty() || text == "0") return;
  // A number the up-down does not reach is refused as the dialogs refuse it.
  const std::string refusal =
      NumberRangeRefusal(text::Utf8ToCp1252("Schriftgröße"), text, UpDownRange(*sizeUpDown_));
  if (!refusal.empty()) {
    ShowError(refusal);
    return;
  }
  int size = 0;
  try {
    size = StrToInt(text);
  } catch (const Exception& e) {
    ShowError(ExceptionText(e));
    return;
  }
  editor_->SelAttributes().SetSize(size);
}

void TRichtextPropertyForm::ShowError(const TMessageText& text) {
  ShowDesignerMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

void TRichtextPropertyForm::ChooseFont() {
  gui::FontDialogRequest request;
  richtext::TTextAttributes& attributes = editor_->SelAttributes();
  request.font.name = attributes.Name();
  request.font.size = attributes.Size();
  const unsigned style = attributes.Style();
  request.font.bold = style & richtext::fsBold;
  request.font.italic = style & richtext::fsItalic;
  request.font.underline = style & richtext::fsUnderline;
  request.font.strikeOut = style & richtext::fsStrikeOut;
  request.font.color = attributes.Color();
  request.parent = this;
  const gui::FontDialogResult result = gui::ExecuteFontDialog(request);
  // A cancelled dialog changes no attribute, but the editor gets the focus back either way.
  if (result.ok) {
    attributes.SetName(result.font.name);
    attributes.SetSize(result.font.size);
    // The style is built anew from the four flags the dialog returns. Strike-out has no button on
    // the tool bar, so it must be passed in and out here to survive a font change.
    attributes.SetStyle((result.font.bold ? richtext::fsBold : 0u) | (result.font.italic ? richtext::fsItalic : 0u) |
                        (result.font.underline ? richtext::fsUnderline : 0u) |
                        (result.font.strikeOut ? richtext::fsStrikeOut : 0u));
    attributes.SetColor(result.font.color);
    SelectionChange();
  }
  editor_->setFocus();
}

void TRichtextPropertyForm::ChooseColour() {
  TColor colour = Colour;
  // The dialog is an optional hook: if none is installed the colour stays. The local copy keeps
  // Colour unchanged until the dialog confirms.
  if (DesignerDialogs().ColorDialog && DesignerDialogs().ColorDialog(colour)) Colour = colour;
  PaintBackground();
}

void TRichtextPropertyForm::PaintBackground() {
  QPalette p = editor_->palette();
  p.setColor(QPalette::Base, printing::ToQColor(Colour));
  editor_->setPalette(p);
}

// ---------------------------------------------------------------------------
// Markers

void TRichtextPropertyForm::MarkerDown(TRulerMarker* marker, int x) {
  // The drag holds the marker at its middle. The marker's x plus the mouse x gives the ruler
  // position: a marker at 40 pressed at 8 moves to 40 + 8 - 5 = 43.
  DragOffset = marker->width() / 2;
  marker->move(marker->x() + x - DragOffset, marker->y());
  Dragging = true;
}

// x is relative to the marker's present place, which each move changes, so the sum must start from
// marker->x() every time. The paragraph is not touched before the release.
void TRichtextPropertyForm::MarkerMove(TRulerMarker* marker, int x) {
  if (Dragging) marker->move(marker->x() + x - DragOffset, marker->y());
}

void TRichtextPropertyForm::MarkerUp(TRulerMarker* marker) {
  if (!Dragging) return;
  Dragging = false;
  richtext::TParaAttributes& para = editor_->Paragraph();
  TRulerMarker* left = markers_[TRulerMarker::LeftIndent];
  switch (marker->MarkerKind()) {
    case TRulerMarker::FirstIndent:
      // The first indent must be set first, since the left indent is counted from it. With the
      // left marker at indent 30, moving the first line from 20 to 25 changes the left indent from
      // 10 to 5.
      para.SetFirstIndent(Trunc((marker->x() + DragOffset - Gutter) / RulerFactor));
      // The other lines stay where the left marker stands.
      para.SetLeftIndent(Trunc((left->x() + DragOffset - Gutter) / RulerFactor) - para.FirstIndent());
      break;
    case TRulerMarker::LeftIndent:
      para.SetLeftIndent(Trunc((left->x() + DragOffset - Gutter) / RulerFactor) - para.FirstIndent());
      break;
    case TRulerMarker::RightIndent:
      para.SetRightIndent(Trunc((ruler_->width() - marker->x() + DragOffset - 2) / RulerFactor) - 12);
      break;
  }
  // Puts the markers where the stored values say, so a marker can settle a little beside the place
  // it was dropped.
  SelectionChange();
}

// ---------------------------------------------------------------------------
// Files

void TRichtextPropertyForm::FileNew() {
  // This name marks a text without a file: FileSave then asks for one and FileSaveAs suggests
  // none.
  FileName = "Untitled";
  editor_->clear();
  editor_->SetModified(false);
}

// True means the caller may replace the text: nothing was changed, it was saved, or the user gave
// up the changes.
bool TRichtextPropertyForm::CheckFileSave() {
  if (!editor_->Modified()) return true;
  const int answer = AskYesNoCancel(FormatMessage("Save changes to %s?", {text::Utf8ToCp1252(FileName)}));
  if (answer == mrCancel) return false;
  // A save that did not happen must not let the open replace the text.
  if (answer == mrYes) return FileSave();
  return true;
}

bool TRichtextPropertyForm::FileOpen() {
  if (!CheckFileSave()) return false;
  gui::FileDialogRequest request;
  request.filter = kFileFilter;
  request.initialDir = platform::ProgramFolder();
  request.parent = this;
  const gui::FileDialogResult result = gui::ExecuteFileDialog(request);
  if (!result.ok) return false;
  try {
    // On failure FileName keeps its old value, so a later save does not go to the file that could
    // not be read.
    editor_->LoadFromFile(result.fileName);
  } catch (const Exception& e) {
    ShowError(ExceptionText(e));
    return false;
  }
  FileName = result.fileName;
  editor_->setFocus();
  editor_->SetModified(false);
  // Set at every successful open, so a file opened for writing lifts the lock of a read-only one
  // before it.
  editor_->SetReadOnly(result.readOnly);
  return true;
}

// The result matters to CheckFileSave: false covers both an error and a cancelled Save As. After
// an error the modified flag is not cleared here.
bool TRichtextPropertyForm::FileSave() {
  if (FileName == "Untitled") return FileSaveAs();
  try {
    editor_->SaveToFile(FileName);
  } catch (const Exception& e) {
    ShowError(ExceptionText(e));
    return false;
  }
  editor_->SetModified(false);
  return true;
}

bool TRichtextPropertyForm::FileSaveAs() {
  gui::FileDialogRequest request;
  request.save = true;
  request.filter = kFileFilter;
  request.initialDir = platform::ProgramFolder();
  request.fileName = FileName == "Untitled" ? std::string() : FileName;
  request.overwritePrompt = false;  // asked below
  request.parent = this;
  const gui::FileDialogResult result = gui::ExecuteFileDialog(request);
  if (!result.ok) return false;
  if (platform::FileExists(result.fileName) &&
      !Ask(FormatMessage("OK to overwrite %s", {text::Utf8ToCp1252(result.fileName)})))
    return false;
  try {
    editor_->SaveToFile(result.fileName);
  } catch (const Exception& e) {
    ShowError(ExceptionText(e));
    return false;
  }
  // Taken over after the write succeeded, so a failed Save As leaves the text tied to its former
  // file.
  FileName = result.fileName;
  editor_->SetModified(false);
  return true;
}

void TRichtextPropertyForm::FilePrint() {
  gui::PrintDialogRequest request;
  request.printerIndex = editor_->PrinterIndex();
  request.parent = this;
  const gui::PrintDialogResult result = gui::ExecutePrintDialog(request);
  if (!result.ok) return;
  // Kept in the editor, so the next print dialog starts with this printer.
  editor_->SetPrinterIndex(result.printerIndex);
  try {
    editor_->Print(text::Utf8ToCp1252(FileName));
  } catch (const Exception& e) {
    ShowError(ExceptionText(e));
  }
}

// ---------------------------------------------------------------------------
// Insertions

void TRichtextPropertyForm::InsertExpression() {
  InsertInlineExpression(designer_, [this] { editor_->copy(); }, [this] { editor_->paste(); });
  editor_->setFocus();
}

void TRichtextPropertyForm::InsertEmptyLineMarker() {
  QTextCursor c = editor_->textCursor();
  // Moves to the start of the paragraph, not of the wrapped line, and drops the selection, so the
  // paste replaces nothing: "Name" becomes "%DELName".
  c.movePosition(QTextCursor::StartOfBlock);
  editor_->setTextCursor(c);
  // The marker goes in through the clipboard, which holds it afterwards in place of its former
  // content.
  QGuiApplication::clipboard()->setText("%DEL");
  editor_->paste();
  editor_->setFocus();
}

// element must not be null: LoadFrom uses it without a test.
bool EditRichTextProperties(TBRepDesigner& designer, QWidget* owner, TBRDesignRichtext* element) {
  return ExecutePropertyForm<TRichtextPropertyForm>(owner, "RichtextPropertyForm", &designer, element);
}
