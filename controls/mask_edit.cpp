/*
 * Implements an edit control that checks each typed character against a picture mask. The native
 * widget sits behind EditSurface, as a QLineEdit or a QPlainTextEdit, and RecreateSurface swaps
 * one for the other when an option asks for it. Key and input-method events are caught in
 * eventFilter before the native widget sees them, go through KeyDown and KeyPress, and reach the
 * widget only if the rules leave them over. Leaving the control runs RunExitCheck once, whether by
 * Tab, by a mouse press elsewhere or by code; exitChecked_, lastExitRefused_ and inExit_ carry its
 * outcome between those paths.
 */
#include "controls/mask_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "controls/data_routines.h"
#include "controls/grid_host.h"
#include "controls/picture_validator.h"
#include "platform/gui/beep.h"
#include "platform/gui/event_guard.h"
#include "platform/gui/keys.h"
#include "platform/text.h"

namespace dc::detail {

// The editing surface: what the key rules need of a native edit.
class EditSurface {
public:
  // Surfaces are held and deleted through an EditSurface pointer, so the destructor has to be
  // virtual for the derived one to delete its widget.
  virtual ~EditSurface() = default;
  virtual QWidget* Widget() = 0;
  virtual QString Text() const = 0;
  virtual void SetText(const QString& t) = 0;
  virtual int SelStart() const = 0;
  virtual int SelLength() const = 0;
  virtual int Cursor() const = 0;
  virtual void SetSelection(int start, int length) = 0;
  virtual void SetReadOnly(bool v) = 0;
  virtual void SetMaxLength(int n) = 0;
  virtual void SetAlignment(Qt::Alignment a) = 0;
  virtual void SetMargins(const QMargins& m) = 0;
  virtual void SetPassword(bool on) = 0;
  virtual void SetFrame(bool on) = 0;
  virtual void Paste() = 0;
  virtual void Cut() = 0;
  virtual void Undo() = 0;
  virtual void EnsureCaretVisible() {}
};

namespace {

class LineSurface final : public EditSurface {
public:
  explicit LineSurface(QWidget* parent) : edit_(new QLineEdit(parent)) {}
  // The widget is also a Qt child of the mask edit. Deleting it here takes it off the parent's
  // list of children, so Qt does not delete it a second time.
  ~LineSurface() override { delete edit_; }
  QWidget* Widget() override { return edit_; }
  QString Text() const override { return edit_->text(); }
  void SetText(const QString& t) override { edit_->setText(t); }
  // QLineEdit reports -1 as the selection start when nothing is selected. The caret position is
  // used instead, so SelStart with SelLength 0 names the insertion point, as TextSurface does.
  int SelStart() const override { return edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition(); }
  int SelLength() const override { return edit_->hasSelectedText() ? edit_->selectionLength() : 0; }
  int Cursor() const override { return edit_->cursorPosition(); }
  void SetSelection(int start, int length) override {
    if (length > 0)
      edit_->setSelection(start, length);
    else {
      // Without a length there is nothing to select: the old selection is dropped and only the
      // caret moves.
      edit_->deselect();
      edit_->setCursorPosition(start);
    }
  }
  void SetReadOnly(bool v) override { edit_->setReadOnly(v); }
  // A limit of 0 or less means none; 32767 is QLineEdit's own default length.
  void SetMaxLength(int n) override { edit_->setMaxLength(n > 0 ? n : 32767); }
  void SetAlignment(Qt::Alignment a) override { edit_->setAlignment(a | Qt::AlignVCenter); }
  void SetMargins(const QMargins& m) override { edit_->setTextMargins(m); }
  void SetPassword(bool on) override { edit_->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal); }
  void SetFrame(bool on) override { edit_->setFrame(on); }
  void Paste() override { edit_->paste(); }
  void Cut() override { edit_->cut(); }
  void Undo() override { edit_->undo(); }

private:
  QLineEdit* edit_;
};

class TextSurface final : public EditSurface {
public:
  TextSurface(QWidget* parent, bool wrap, bool scrollBar) : edit_(new QPlainTextEdit(parent)) {
    // With WidgetWidth the text wraps at the edge of the widget. Without wrapping, long lines run
    // out of view and the caret scrolls them, as the horizontal bar is switched off in both cases.
    edit_->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    edit_->setVerticalScrollBarPolicy(scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Otherwise QPlainTextEdit would put a tab character into the text instead of moving the focus
    // on.
    edit_->setTabChangesFocus(true);
  }
  ~TextSurface() override { delete edit_; }
  QWidget* Widget() override { return edit_; }
  QString Text() const override { return edit_->toPlainText(); }
  void SetText(const QString& t) override { edit_->setPlainText(t); }
  int SelStart() const override { return edit_->textCursor().selectionStart(); }
  int SelLength() const override {
    const QTextCursor c = edit_->textCursor();
    return c.selectionEnd() - c.selectionStart();
  }
  int Cursor() const override { return edit_->textCursor().position(); }
  void SetSelection(int start, int length) override {
    QTextCursor c = edit_->textCursor();
    const int n = static_cast<int>(Text().size());
    // QTextCursor refuses a position outside the document, so both ends are clamped. With 5
    // characters, start 3 and length 10 select from 3 to 5. The first call sets the anchor and the
    // second moves only the caret, which ends up at the end of the selection.
    c.setPosition(std::clamp(start, 0, n));
    if (length > 0) c.setPosition(std::clamp(start + length, 0, n), QTextCursor::KeepAnchor);
    edit_->setTextCursor(c);
  }
  void SetReadOnly(bool v) override { edit_->setReadOnly(v); }
  // QPlainTextEdit has no length limit of its own. HandleKeyPress holds typed characters to
  // maxLength_ for this surface.
  void SetMaxLength(int) override {}
  void SetAlignment(Qt::Alignment a) override {
    QTextOption o = edit_->document()->defaultTextOption();
    o.setAlignment(a);
    edit_->document()->setDefaultTextOption(o);
  }
  // A document has one margin for all four sides, so only the left value is used, and never less
  // than 2.
  void SetMargins(const QMargins& m) override { edit_->document()->setDocumentMargin(std::max(2, m.left())); }
  void SetPassword(bool) override {}
  void SetFrame(bool on) override { edit_->setFrameShape(on ? QFrame::StyledPanel : QFrame::NoFrame); }
  void Paste() override { edit_->paste(); }
  void Cut() override { edit_->cut(); }
  void Undo() override { edit_->undo(); }
  void EnsureCaretVisible() override { edit_->ensureCursorVisible(); }

private:
  QPlainTextEdit* edit_;
};

}  // namespace
}  // namespace dc::detail

using dc::detail::EditSurface;

// --- TdcDBPicture ----------------------------------------------------------

TPersistent* TdcDBPicture::ListSource(std::string* fieldName) const {
  // Answers who owns the picture. A source counts only if fromDataSet_ is on, the edit names one
  // and it publishes "PictureMasks"; otherwise the result is null and the control's own fields
  // apply. The field name is written only on success.
  if (!fromDataSet_ || !edit_) return nullptr;
  std::string name;
  TPersistent* source = edit_->PictureListSource(name);
  if (!source || !dc::PublishedStrings(source, "PictureMasks")) return nullptr;
  if (fieldName) *fieldName = name;
  return source;
}

// The picture the list source holds for the field; false when the control
// keeps its own.
bool TdcDBPicture::ReadSourcePicture(std::string& mask, bool& autoFill) const {
  std::string field;
  TPersistent* source = ListSource(&field);
  if (!source) return false;
  bool useMask = true;
  // Given a value before the read, so the caller never sees an unset flag.
  autoFill = true;
  dc::ReadFieldPicture(source, field, true, mask, autoFill, useMask);
  return true;
}

std::string TdcDBPicture::PictureMask() const {
  std::string mask;
  // The source is asked on every call and nothing is cached, so a mask changed there applies from
  // the next key on.
  bool autoFill = true;
  return ReadSourcePicture(mask, autoFill) ? mask : mask_;
}

void TdcDBPicture::SetPictureMask(const std::string& mask) {
  std::string field;
  if (TPersistent* source = ListSource(&field)) {
    // Goes to the source alone. mask_ keeps its old value, which shows again if the source later
    // drops out.
    dc::WriteFieldPicture(source, field, mask, false, true, true, true, true);
    return;
  }
  mask_ = mask;
}

bool TdcDBPicture::AutoFill() const {
  std::string mask;
  bool autoFill = true;
  return ReadSourcePicture(mask, autoFill) ? autoFill : autoFill_;
}

void TdcDBPicture::SetAutoFill(bool v) {
  std::string field;
  if (TPersistent* source = ListSource(&field)) {
    dc::WriteFieldPicture(source, field, {}, true, false, true, v, true);
    return;
  }
  autoFill_ = v;
}

// The permission to leave with invalid text belongs to the control's own picture. While a list
// source supplies the mask the answer is false, whatever allowInvalidExit_ holds.
bool TdcDBPicture::AllowInvalidExit() const { return ListSource(nullptr) ? false : allowInvalidExit_; }

void TdcDBPicture::Assign(const TdcDBPicture& source) {
  // Reads the effective values of the other picture and writes them through the setters, so they
  // land in this edit's list source if it has one.
  SetPictureMask(source.PictureMask());
  SetAutoFill(source.AutoFill());
}

// --- TdcCustomMaskEdit -------------------------------------------------------

TdcCustomMaskEdit::TdcCustomMaskEdit(QWidget* parent) : QWidget(parent), picture_(this), frame_(this) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  frame_.OnChange = [this] {
    updateGeometry();
    if (surface_) surface_->SetFrame(borderStyle_ == bsSingle && !frame_.IsActive());
    LayoutSurface();
    SetEditRect();
    update();
  };
  // Has to run in the constructor: Text(), SelStart() and most other methods use surface_ without
  // testing it.
  RecreateSurface();
  resize(121, QFontMetrics(font()).height() + 8);
}

// The watcher hangs on the whole application and points back at this edit, so it is taken off
// before the edit goes.
TdcCustomMaskEdit::~TdcCustomMaskEdit() { InstallMouseFilter(false); }

// Builds the native widget again and carries over the text, the focus and the settings kept in
// members. Selection and undo history belong to the old widget and are lost, while modified_ stays
// as it was.
void TdcCustomMaskEdit::RecreateSurface() {
  QString oldText;
  if (surface_) oldText = surface_->Text();
  const bool hadFocus = surface_ && surface_->Widget()->hasFocus();
  surface_.reset();
  // Any one of the three options needs the multi-line widget; only without all of them is a
  // QLineEdit enough.
  if (wordWrap_ || wantReturns_ || showVertScrollBar_)
    surface_ = std::make_unique<dc::detail::TextSurface>(this, wordWrap_, showVertScrollBar_);
  else
    surface_ = std::make_unique<dc::detail::LineSurface>(this);
  QWidget* w = surface_->Widget();
  setFocusProxy(w);
  w->installEventFilter(this);
  surface_->SetFrame(borderStyle_ == bsSingle && !frame_.IsActive());
  surface_->SetMaxLength(maxLength_);
  surface_->SetAlignment(alignment_);
  surface_->SetPassword(passwordChar_ != 0);
  surface_->SetReadOnly(surfaceReadOnly_);
  pictureSetsText_ = true;
  surface_->SetText(oldText);
  pictureSetsText_ = false;
  if (auto* line = qobject_cast<QLineEdit*>(w)) {
    // QLineEdit sends textEdited only for the user's edits, but QPlainTextEdit sends textChanged
    // for setPlainText too. The pictureSetsText_ flag tells the two apart there. Connecting after
    // the old text is back keeps that step from counting as an edit.
    connect(line, &QLineEdit::textEdited, this, [this] { UserChanged(); });
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    connect(plain, &QPlainTextEdit::textChanged, this, [this] {
      if (!pictureSetsText_) UserChanged();
    });
  }
  w->show();
  LayoutSurface();
  SetEditRect();
  if (hadFocus) w->setFocus();
}

QWidget* TdcCustomMaskEdit::Surface() const { return surface_->Widget(); }
bool TdcCustomMaskEdit::IsMultiLine() const { return qobject_cast<QPlainTextEdit*>(surface_->Widget()) != nullptr; }

// The key rules index this string with positions taken from the surface, so the conversion has to
// give one byte per character.
std::string TdcCustomMaskEdit::Text() const { return text::QStringToCp1252(surface_->Text()); }

void TdcCustomMaskEdit::SetText(const std::string& t) {
  SetTextInternal(t);
  // Text set from outside counts as unmodified, and DoExit does not check unmodified text.
  // ApplyPictureToText uses SetTextInternal instead, which leaves the flag alone.
  modified_ = false;
}

void TdcCustomMaskEdit::SetTextInternal(const std::string& t) {
  // KeyPress calls this with the flag already on, so the old value is put back rather than a plain
  // false.
  const bool old = pictureSetsText_;
  pictureSetsText_ = true;
  surface_->SetText(text::Cp1252ToQString(t));
  pictureSetsText_ = old;
  // Shown from its start while the control is not being edited.
  if (!Focused()) surface_->SetSelection(0, 0);
  update();
}

int TdcCustomMaskEdit::SelStart() const { return surface_->SelStart(); }
int TdcCustomMaskEdit::SelLength() const { return surface_->SelLength(); }
int TdcCustomMaskEdit::CaretPos() const { return surface_->Cursor(); }
// Drops any selection, so SetSelStart has to come before SetSelLength, which keeps the start.
void TdcCustomMaskEdit::SetSelStart(int start) { surface_->SetSelection(start, 0); }
void TdcCustomMaskEdit::SetSelLength(int length) { surface_->SetSelection(SelStart(), length); }
void TdcCustomMaskEdit::SetSelection(int start, int length) { surface_->SetSelection(start, length); }
void TdcCustomMaskEdit::SelectAll() { surface_->SetSelection(0, static_cast<int>(surface_->Text().size())); }

void TdcCustomMaskEdit::SetModified(bool value) { modified_ = value; }

void TdcCustomMaskEdit::SetMaxLength(int value) {
  maxLength_ = value;
  surface_->SetMaxLength(value);
}

void TdcCustomMaskEdit::SetReadOnly(bool value) {
  readOnly_ = value;
  // readOnly_ is the setting, surfaceReadOnly_ the state of the native widget. SetSurfaceReadOnly
  // can change the second alone, and that is the one RecreateSurface applies again.
  SetSurfaceReadOnly(value);
}

void TdcCustomMaskEdit::SetSurfaceReadOnly(bool v) {
  surfaceReadOnly_ = v;
  surface_->SetReadOnly(v);
}

bool TdcCustomMaskEdit::SurfaceReadOnly() const { return surfaceReadOnly_; }

void TdcCustomMaskEdit::SetPasswordChar(char c) {
  passwordChar_ = c;
  surface_->SetPassword(c != 0);
}

void TdcCustomMaskEdit::SetBorderStyle(TdcBorderStyle v) {
  borderStyle_ = v;
  surface_->SetFrame(v == bsSingle && !frame_.IsActive());
  LayoutSurface();
  SetEditRect();
}

void TdcCustomMaskEdit::SetTextAlignment(Qt::Alignment a) {
  alignment_ = a;
  surface_->SetAlignment(a);
}

void TdcCustomMaskEdit::SetWordWrap(bool v) {
  wordWrap_ = v;
  RecreateSurface();
}

void TdcCustomMaskEdit::SetWantReturns(bool v) {
  if (v == wantReturns_) return;
  wantReturns_ = v;
  RecreateSurface();
}

void TdcCustomMaskEdit::SetShowVertScrollBar(bool v) {
  if (v == showVertScrollBar_) return;
  showVertScrollBar_ = v;
  RecreateSurface();
}

bool TdcCustomMaskEdit::MaskInUse() const { return usePictureMask_ && !picture_.PictureMask().empty(); }

bool TdcCustomMaskEdit::Focused() const { return surface_->Widget()->hasFocus(); }

void TdcCustomMaskEdit::DoCheckValue(bool passes) {
  if (OnCheckValue) OnCheckValue(this, passes);
}

// Empty text passes, and so does any text when no mask is in use. CheckPicture takes its text by
// reference, so it works on a copy with filling off. Only pcComplete counts: a half-typed value is
// accepted while typing but fails here. The result is reported through DoCheckValue in every case.
bool TdcCustomMaskEdit::IsValidText(const std::string& t) {
  bool valid = true;
  if (!t.empty() && MaskInUse()) {
    TdcPictureValidator v(picture_.PictureMask(), picture_.AutoFill());
    std::string copy = t;
    valid = v.CheckPicture(copy, false) == pcComplete;
  }
  DoCheckValue(valid);
  return valid;
}

void TdcCustomMaskEdit::ApplyPictureToText() {
  if (!MaskInUse()) return;
  TdcPictureValidator v(picture_.PictureMask(), picture_.AutoFill());
  std::string t = Text();
  // The text is taken as CheckPicture leaves it, whatever it returns; PasteFromClipboard judges
  // the outcome afterwards with IsValidText.
  v.CheckPicture(t, picture_.AutoFill());
  SetTextInternal(t);
}

void TdcCustomMaskEdit::SetEditRect() {
  QMargins m;
  // The order of the cases matters: a borderless edit in a grid gets 2, 2 even if its frame is
  // active. An active frame uses one left offset without the focus and another with it, so this
  // has to run again at each focus change.
  if (borderStyle_ == bsNone && ParentIsGrid(this))
    m = QMargins(2, 2, 0, 0);
  else if (frame_.IsActive() && !Focused())
    m = QMargins(frame_.NonFocusTextOffset().x(), 0, frame_.FrameMargins().right(), 0);
  else if (frame_.IsActive())
    m = QMargins(frame_.FrameMargins().left(), 0, frame_.FrameMargins().right(), 0);
  else if (borderStyle_ == bsNone)
    m = QMargins(1, 1, 0, 0);
  // Added in every case, so text keeps clear of the space ButtonSpace() reports at the right.
  m.setRight(m.right() + ButtonSpace());
  surface_->SetMargins(m);
  UpdateTransparentMode();
}

void TdcCustomMaskEdit::UpdateTransparentMode() {
  // An active transparent frame lets the parent show through while the
  // control has no focus, in its own text colour when one is set.
  const bool transparent = frame_.IsActive() && frame_.Transparent() && !Focused();
  frame_.SetTransparentMode(transparent);
  QWidget* w = surface_->Widget();
  // Starts from the control's own palette each time, which undoes the transparent colours of an
  // earlier call once the focus arrives.
  QPalette pal = palette();
  if (transparent) {
    pal.setColor(QPalette::Base, Qt::transparent);
    if (frame_.NonFocusTransparentFontColor() != clNone) {
      const TColor c = frame_.NonFocusTransparentFontColor();
      // A TColor keeps red in its lowest byte: 0x0000FF gives QColor(255, 0, 0).
      pal.setColor(QPalette::Text, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
  }
  w->setPalette(pal);
  w->setAutoFillBackground(!transparent);
  // QPlainTextEdit paints its text on a separate viewport, which needs the same setting as the
  // widget itself.
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) plain->viewport()->setAutoFillBackground(!transparent);
}

void TdcCustomMaskEdit::LayoutSurface() {
  if (!surface_) return;
  QRect r = rect();
  // Leaves one pixel free on each side for the frame that paintEvent draws; a 121 x 21 control
  // gets a surface of 119 x 19.
  if (frame_.IsActive()) r.adjust(1, 1, -1, -1);
  surface_->Widget()->setGeometry(r);
}

QSize TdcCustomMaskEdit::sizeHint() const {
  if (!surface_) return QWidget::sizeHint();
  if (IsMultiLine()) return QSize(121, 3 * fontMetrics().height() + 8);
  QSize size = surface_->Widget()->sizeHint();
  // The automatic height with the frame: the font plus six pixels and the adjustment.
  if (frame_.IsActive()) size.setHeight(frame_.AutoHeight(fontMetrics().height()));
  return size;
}

QSize TdcCustomMaskEdit::minimumSizeHint() const {
  return surface_ ? surface_->Widget()->minimumSizeHint() : QWidget::minimumSizeHint();
}

void TdcCustomMaskEdit::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutSurface();
  SetEditRect();
}

void TdcCustomMaskEdit::paintEvent(QPaintEvent*) {
  if (!frame_.IsActive()) return;
  QPainter painter(this);
  if (!frame_.TransparentMode()) painter.fillRect(rect(), palette().color(QPalette::Base));
  frame_.Paint(painter, rect(), Focused());
}

void TdcCustomMaskEdit::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) SetEditRect();
}

bool TdcCustomMaskEdit::focusNextPrevChild(bool next) {
  // Focus moving on from this control (Tab handled by the surface's parent).
  if (Focused() && !exitChecked_) {
    RunExitCheck();
    // Returning true tells Qt that the move is dealt with, so the focus stays here.
    if (lastExitRefused_) return true;
  }
  return QWidget::focusNextPrevChild(next);
}

void TdcCustomMaskEdit::RunExitCheck() {
  // inExit_ stops a second check when OnExit itself moves the focus, for instance by showing a
  // message box. exitChecked_ stops a repeat by another path: Tab checks in HandleKeyPress, and
  // focusNextPrevChild and FocusOut then skip it, so OnExit fires once.
  if (exitChecked_ || inExit_) return;
  inExit_ = true;
  const bool ok = DoExit();
  inExit_ = false;
  lastExitRefused_ = !ok;
  // Only a passed check is remembered. After a refusal the next attempt to leave checks again.
  exitChecked_ = ok;
}

void TdcCustomMaskEdit::PassKeyToParent(int qtKey, Qt::KeyboardModifiers mods) {
  QWidget* target = parentWidget();
  if (!target) return;
  QKeyEvent forwarded(QEvent::KeyPress, qtKey, mods);
  QCoreApplication::sendEvent(target, &forwarded);
}

bool TdcCustomMaskEdit::OwnsWidget(const QWidget* w) const { return w == this || isAncestorOf(w); }

// The application-wide filter of presses while the edit has the focus (a
// separate object, so the edit's own filter sees each surface event once).
class TdcCustomMaskEdit::MouseWatcher : public QObject {
public:
  explicit MouseWatcher(TdcCustomMaskEdit* edit) : edit_(edit) {}
  bool eventFilter(QObject* watched, QEvent* event) override { return edit_->PressElsewhere(watched, event); }

private:
  TdcCustomMaskEdit* edit_;
};

void TdcCustomMaskEdit::InstallMouseFilter(bool on) {
  if (on == mouseFilter_) return;
  mouseFilter_ = on;
  // Made at the first use and kept, since the filter goes on and off with every visit to the
  // control.
  if (!mouseWatcher_) mouseWatcher_ = std::make_unique<MouseWatcher>(this);
  if (on)
    qApp->installEventFilter(mouseWatcher_.get());
  else if (qApp)
    qApp->removeEventFilter(mouseWatcher_.get());
}

void TdcCustomMaskEdit::DoEnter() {
  if (OnEnter) OnEnter(this);
}

bool TdcCustomMaskEdit::DoExit() {
  // Runs before the check, so a handler can still correct the text.
  if (OnExit) OnExit(this);
  // Text the user has not touched is not checked, so an old value that breaks the mask does not
  // hold anyone in the control.
  if (MaskInUse() && modified_ && !picture_.AllowInvalidExit()) {
    const std::string t = Text();
    if (!IsValidText(t)) {
      SelectAll();
      gui::KeepFocus(surface_->Widget());
      gui::MessageBeep(0);
      return false;
    }
  }
  return true;
}

void TdcCustomMaskEdit::Reset() {}

void TdcCustomMaskEdit::UserChanged() {
  SetModified(true);
  if (OnChange) OnChange(this);
}

void TdcCustomMaskEdit::KeyDown(int& key, Qt::KeyboardModifiers shift) {
  // The key is passed by reference. A handler that sets it to 0 swallows it, and HandleKeyPress
  // then stops.
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TdcCustomMaskEdit::KeyUp(int&, Qt::KeyboardModifiers) {}

// Applies the mask to one character. A key of 0 on return means it is dealt with or refused; any
// other value is left to the native widget. OnKeyPress comes first and may change the character or
// clear it.
void TdcCustomMaskEdit::KeyPress(char& key, Qt::KeyboardModifiers) {
  if (OnKeyPress) OnKeyPress(this, key);
  pictureConsumedKey_ = false;
  if (key == 0) return;
  if (MaskInUse()) {
    const std::string old = Text();
    const int selStart = SelStart();
    const int selLen = SelLength();
    // char may be signed, so a byte such as 0xE4 would be negative and fail the test against 32.
    const auto uc = static_cast<unsigned char>(key);
    if (key == '\b') {
      // Works out the text without the character before the caret only to report whether it
      // passes. The key stays set, so the native widget does the deleting.
      if (OnCheckValue && !readOnly_) {
        std::string t = old;
        const int caret = CaretPos();
        if (caret > 0 && static_cast<std::size_t>(caret) <= t.size()) t.erase(static_cast<std::size_t>(caret) - 1, 1);
        IsValidText(t);
      }
    } else if (uc >= 32) {
      // Builds the text as it would stand after the key: "1234" with "23" selected and x typed
      // gives "1x4". The min keeps substr from throwing when the selection reaches past the end.
      std::string newText = old.substr(0, static_cast<std::size_t>(selStart)) + key +
                            old.substr(std::min(old.size(), static_cast<std::size_t>(selStart + selLen)));
      // Tested before the picture check. Replacing a selection does not make the text longer, so
      // it is still possible at the limit.
      if (maxLength_ >= 1 && static_cast<int>(newText.size()) > maxLength_ && newText.size() > old.size())
        return;  // the native edit refuses it at its limit
      TdcPictureValidator v(picture_.PictureMask(), picture_.AutoFill());
      const TPicResult r = v.CheckPicture(newText, picture_.AutoFill());
      bool passing = true;
      bool refused = false;
      const bool wholeSelected = selLen > 0 && selLen == static_cast<int>(old.size());
      switch (r) {
        case pcComplete:
        case pcIncomplete: {
          passing = r == pcComplete;
          // If the change is not granted the text stays as it is, but the key is cleared below all
          // the same, so the native widget cannot insert it.
          if (PrepareTextChange()) {
            const std::string current = Text();  // edit mode may have reloaded it
            (void)current;
            pictureSetsText_ = true;
            SetTextInternal(newText);
            pictureSetsText_ = false;
            const int newLen = static_cast<int>(newText.size());
            const int oldLen = static_cast<int>(old.size());
            // After a complete match that made the text longer, the caret keeps its distance from
            // the end: "12" filled to "123-" puts it at 4, and an insert at 1 in "1234" puts it at
            // 5 - (4 - 1) = 2. An incomplete match without a selection moves it by the growth in
            // length.
            int caret = 0;
            if (wholeSelected)
              caret = newLen;
            else if (r == pcComplete)
              caret = newLen > oldLen ? newLen - (oldLen - selStart) : selStart + 1;
            else
              caret = selLen > 0 ? selStart + 1 : selStart + (newLen - oldLen);
            surface_->SetSelection(std::clamp(caret, 0, newLen), 0);
            surface_->EnsureCaretVisible();
          }
          key = 0;
          pictureConsumedKey_ = true;
          break;
        }
        case pcError:
          passing = false;
          // A bad character is refused only where typing appends. In the middle of the text the
          // key stays set and goes in, because later characters may still make the value fit;
          // OnCheckValue hears false, and the exit check decides in the end.
          if (selStart + selLen >= static_cast<int>(old.size())) {
            key = 0;
            refused = true;
            gui::MessageBeep(0);
          }
          break;
        default:
          break;
      }
      if (!refused && !readOnly_) DoCheckValue(passing);
    }
  }
  // Clears Enter even without a mask. HandleKeyPress remembers the typed character and still
  // passes Enter on to the dialog.
  if (key == '\r' && !wantReturns_) key = 0;
}

void TdcCustomMaskEdit::PasteFromClipboard() {
  surface_->Paste();
  SetModified(true);
  // The picture is applied to the whole text after the native paste, so the report that follows
  // judges the filled text.
  ApplyPictureToText();
  IsValidText(Text());
}

void TdcCustomMaskEdit::CutToClipboard() {
  surface_->Cut();
  SetModified(true);
}

void TdcCustomMaskEdit::UndoEdit() {
  surface_->Undo();
  SetModified(true);
}

// Turns one key event into KeyDown and KeyPress calls. True means the native widget does not get
// the event, false lets it handle the key in its own way.
bool TdcCustomMaskEdit::HandleKeyPress(QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = e->modifiers();
  int key = gui::VirtualKeyOf(*e);
  // Clipboard keys run the edit's own rules.
  if (e->matches(QKeySequence::Paste)) {
    // The control character that Ctrl+V stands for. OnKeyPress can clear it to stop the paste;
    // being below 32 it skips the mask check. The event is consumed either way, so the widget does
    // not paste a second time.
    char c = 22;
    KeyPress(c, mods);
    if (c) PasteFromClipboard();
    return true;
  }
  if (e->matches(QKeySequence::Cut)) {
    char c = 24;
    KeyPress(c, mods);
    if (c) CutToClipboard();
    return true;
  }
  if (e->matches(QKeySequence::Undo)) {
    char c = 26;
    KeyPress(c, mods);
    if (c) UndoEdit();
    return true;
  }
  if (key == gui::VK_TAB && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
    KeyDown(key, mods);
    if (key == 0) return true;
    char c = '\t';
    KeyPress(c, mods);
    // Focus moves on: the exit check decides.
    RunExitCheck();
    return lastExitRefused_;
  }
  if (key != 0) {
    KeyDown(key, mods);
    if (key == 0) return true;
  }
  char ch = 0;
  const QString t = e->text();
  if (key == gui::VK_BACK)
    ch = '\b';
  else if (key == gui::VK_RETURN)
    ch = '\r';
  else if (key == gui::VK_ESCAPE)
    ch = 27;
  else if (!t.isEmpty() && t[0].unicode() >= 32 && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
    const char32_t u = t[0].unicode();
    const unsigned char b = text::UnicodeToCp1252(u);
    // The converter answers '?' for a character cp1252 lacks, so only a '?' that was not typed as
    // one is turned away. The euro sign has a byte (0x80) and passes.
    if (b == '?' && u != U'?') {
      gui::MessageBeep(0);  // no cp1252 byte for it
      return true;
    }
    ch = static_cast<char>(b);
  }
  // Arrows and other keys without a character go to the native widget, which moves the caret
  // itself.
  if (ch == 0) return false;
  const char typed = ch;
  // Taken before KeyPress, which may change the text and with it the flag.
  const bool wasModified = modified_;
  KeyPress(ch, mods);
  if (ch == 0) {
    // Enter without WantReturns still reaches the dialog's default button.
    if (typed == '\r' && !wantReturns_) {
      if (IsMultiLine()) {
        PassKeyToParent(e->key(), mods);
        return true;
      }
      return false;
    }
    return true;
  }
  // A multi-line widget would keep these keys. Escape goes to the parent, and so does Enter while
  // the text is still unmodified, so a dialog can be confirmed from an untouched memo. After a
  // change Enter makes a new line.
  if ((typed == '\r' || typed == 27) && IsMultiLine() && (!wasModified || typed == 27)) {
    PassKeyToParent(e->key(), mods);
    return true;
  }
  if (typed == 27) return false;
  if (static_cast<unsigned char>(ch) >= 32 && IsMultiLine() && maxLength_ > 0 &&
      static_cast<int>(surface_->Text().size()) >= maxLength_ && SelLength() == 0)
    return true;
  return false;
}

// Text committed by an input method (a compose sequence, an IME) is typed
// characters too: each one goes through the key rules like a key press, and
// only the ones they let through reach the surface.
bool TdcCustomMaskEdit::HandleInputMethod(QInputMethodEvent* e) {
  // Without a mask the widget handles composed text itself. passingInputMethod_ lets the events
  // sent from here through, which would otherwise come back into this method without end.
  if (passingInputMethod_ || e->commitString().isEmpty() || !MaskInUse()) return false;
  const QString commit = e->commitString();
  const QString preedit = e->preeditString();
  const QList<QInputMethodEvent::Attribute> attributes = e->attributes();
  for (const QChar qc : commit) {
    const char32_t u = qc.unicode();
    if (u < 32) continue;
    const unsigned char b = text::UnicodeToCp1252(u);
    if (b == '?' && u != U'?') {
      gui::MessageBeep(0);  // no cp1252 byte for it
      continue;
    }
    char ch = static_cast<char>(b);
    KeyPress(ch, Qt::NoModifier);
    // KeyPress has already placed or refused the character. What is left over goes on as an event
    // of its own.
    if (ch == 0) continue;
    QInputMethodEvent through;
    through.setCommitString(text::Cp1252ToQString(std::string(1, ch)));
    passingInputMethod_ = true;
    QCoreApplication::sendEvent(surface_->Widget(), &through);
    passingInputMethod_ = false;
  }
  if (!preedit.isEmpty()) {
    // What is still being composed stays on show.
    QInputMethodEvent rest(preedit, attributes);
    passingInputMethod_ = true;
    QCoreApplication::sendEvent(surface_->Widget(), &rest);
    passingInputMethod_ = false;
  }
  return true;
}

bool TdcCustomMaskEdit::eventFilter(QObject* watched, QEvent* event) {
  // Null while RecreateSurface deletes the old widget, as reset() clears the pointer first. Events
  // from the dying widget then fall through to the end.
  QWidget* surfaceWidget = surface_ ? surface_->Widget() : nullptr;
  if (watched == surfaceWidget) {
    switch (event->type()) {
      case QEvent::KeyPress: {
        bool consumed = false;
        gui::GuardedCall([&] { consumed = HandleKeyPress(static_cast<QKeyEvent*>(event)); });
        return consumed;
      }
      case QEvent::InputMethod: {
        bool consumed = false;
        gui::GuardedCall([&] { consumed = HandleInputMethod(static_cast<QInputMethodEvent*>(event)); });
        return consumed;
      }
      case QEvent::KeyRelease: {
        int key = gui::VirtualKeyOf(*static_cast<QKeyEvent*>(event));
        gui::GuardedCall([&] { KeyUp(key, static_cast<QKeyEvent*>(event)->modifiers()); });
        // KeyUp may set the key to 0, which keeps the release from the native widget.
        return key == 0;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        bool consumed = false;
        gui::GuardedCall([&] { consumed = SurfaceMousePress(static_cast<QMouseEvent*>(event)); });
        if (consumed) return true;
        break;
      }
      case QEvent::FocusIn: {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Watches the whole application only while the edit is in use; the FocusOut case takes the
        // watcher off again.
        InstallMouseFilter(true);
        // The window coming back (after a message box, say) or an exit check
        // still running: the control never left, nothing is reloaded.
        if (inExit_ || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) break;
        exitChecked_ = false;
        swallowPress_ = false;
        // Back after a refused exit: the control never left either.
        // (Qt deselected the text when the focus went away for a moment.)
        if (!lastExitRefused_)
          gui::GuardedCall([&] { DoEnter(); });
        else
          SelectAll();
        // Cleared only now, because the choice between DoEnter and SelectAll above depends on it.
        lastExitRefused_ = false;
        SetEditRect();
        update();
        break;
      }
      case QEvent::FocusOut: {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (inExit_ || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) break;
        // Focus moved by code, or by a press that Qt turned into a focus
        // change before any filter saw it: check now; a refused exit keeps
        // the focus (posted) and swallows that press.
        if (!exitChecked_) {
          RunExitCheck();
          if (lastExitRefused_ && reason == Qt::MouseFocusReason) swallowPress_ = true;
        }
        // After a refusal the watcher stays on, since the focus is about to come back.
        if (exitChecked_) InstallMouseFilter(false);
        exitChecked_ = false;
        SetEditRect();
        update();
        break;
      }
      default:
        break;
    }
    return false;
  }
  return false;
}

bool TdcCustomMaskEdit::PressElsewhere(QObject* watched, QEvent* event) {
  if (mouseFilter_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
                       event->type() == QEvent::NonClientAreaMouseButtonPress)) {
    // Qt sends a press to the window object as well as to the widget; the cast leaves only the
    // widget's event to act on.
    auto* target = qobject_cast<QWidget*>(watched);
    if (target && swallowPress_ && event->type() != QEvent::NonClientAreaMouseButtonPress) {
      // The exit check for this press has already run in FocusOut, so it is eaten once and the
      // flag cleared.
      swallowPress_ = false;
      return true;
    }
    // A press on the control's own children is not an exit. For any other widget the check runs
    // before the press is delivered, so a refusal can still stop it.
    if (target && Focused() && !OwnsWidget(target) && !exitChecked_) {
      RunExitCheck();
      if (lastExitRefused_) return true;  // the press goes nowhere
    }
  }
  return false;
}
