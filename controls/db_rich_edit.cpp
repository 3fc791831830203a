/*
 * Extends the rich text control with URL clicks, page-width wrapping, unit conversion, formatting
 * commands, search and replace, a context menu and an editor window, then binds it to a field.
 * TdcCustomRichEdit changes text only after calling BeginEdit, which TdcDBRichEdit overrides to
 * put the data set into edit mode. In the bound control, field text comes in through DataChange
 * and LoadMemo and goes back through UpdateFieldData. The flag loaded_ links the two: while it is
 * false the control shows no real field content, so nothing may be typed or written back. Program
 * changes run inside InternalChangeScope, so Change does not take them for typing.
 */
#include "controls/db_rich_edit.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QDesktopServices>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QUrl>
#include <QTextBlock>
#include <QTextDocument>
#include <cmath>
#include <regex>

#include "controls/intl.h"
#include "controls/rich_edit_form.h"
#include "controls/rich_paragraph_dialog.h"
#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/component/stream.h"
#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/format.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/event_guard.h"
#include "platform/gui/keys.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/printing/dev_mode.h"
#include "platform/printing/print_job.h"
#include "platform/printing/printer_list.h"
#include "platform/richtext/format_range.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"
#include "platform/text.h"

namespace {

// Lines of the control: a line longer than 4096 characters reads cut.
class TdcRichEditStrings : public TRichEditStrings {
public:
  using TRichEditStrings::TRichEditStrings;

protected:
  int MaxLineLength() const override { return 4096; }
};

// SelAttributes is not const, so the const is cast away here; only Get is called on the result.
richtext::CharFormat CurrentFormat(const TCustomRichEdit& e) {
  return const_cast<TCustomRichEdit&>(e).SelAttributes().Get();
}

}  // namespace

// URLs in the text: "scheme://..." or "www." up to the next blank.
const QRegularExpression& UrlPattern() {
  // The "//" is optional so that "mailto:" addresses match too. Besides blanks, the characters <,
  // > and " end a match, so a URL written in angle brackets leaves out the closing one. The
  // highlighter and UrlAt share this pattern, which makes what is shown in blue the same as what a
  // click opens.
  static const QRegularExpression re(QStringLiteral(R"((?:(?:https?|ftp|file|mailto|news):(?://)?|www\.)[^\s<>"]+)"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

// Shows URLs underlined and blue without changing the text's formatting.
class UrlHighlighter : public QSyntaxHighlighter {
public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
  // Works on one block at a time, and both the matches and setFormat count from the start of that
  // block. The format goes to the layout only, so saved RTF does not contain the blue underline.
  void highlightBlock(const QString& text) override {
    QTextCharFormat f;
    f.setFontUnderline(true);
    f.setForeground(QColor(0, 0, 255));
    auto it = UrlPattern().globalMatch(text);
    while (it.hasNext()) {
      const auto m = it.next();
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), f);
    }
  }
};

// =========================================================================
// TdcCustomRichEdit

TdcCustomRichEdit::TdcCustomRichEdit(QWidget* parent) : TCustomRichEdit(parent) {
  // Replaces the line list of the base class by the one with the 4096 character limit.
  SetLines(std::make_unique<TdcRichEditStrings>(*this));
  printJobName_ = text::QStringToCp1252(QApplication::applicationName());
  SetTextInset(3);
  // Tab moves to the next control and does not go into the text.
  setTabChangesFocus(true);
}

TdcCustomRichEdit::~TdcCustomRichEdit() = default;

// Only the left side gets a margin here, while PaintCopy takes the inset off on both sides of the
// cell.
void TdcCustomRichEdit::SetTextInset(int v) {
  textInset_ = v;
  setViewportMargins(v, 0, 0, 0);
}

void TdcCustomRichEdit::SetUserSpeedButton1(QAbstractButton* b) {
  userButtons_[0] = b;
  if (b) b->hide();  // it shows on the editor's tool bar only
}

void TdcCustomRichEdit::SetUserSpeedButton2(QAbstractButton* b) {
  userButtons_[1] = b;
  if (b) b->hide();
}

// --- URLs -------------------------------------------------------------------

void TdcCustomRichEdit::SetAutoURLDetect(bool v) {
  // Past this test the setting really changes: the first branch never adds a second highlighter,
  // and the second relies on one being there.
  if (v == AutoURLDetect()) return;
  if (v) {
    urlHighlighter_ = new UrlHighlighter(document());
  } else {
    // Owned by the document: detach it at once, Qt frees it.
    urlHighlighter_->setDocument(nullptr);
    urlHighlighter_->deleteLater();
    urlHighlighter_ = nullptr;
  }
}

// Finds the URL under a point by its place in the block. If the block starts at document position
// 100 and the click lands at 107, at is 7, which lies in a match from 5 to 20. The end is
// exclusive, so 20 itself no longer counts. Without a match the result is empty, which
// mousePressEvent takes as "nothing armed".
std::string TdcCustomRichEdit::UrlAt(const QPoint& viewportPos) const {
  const QTextCursor c = cursorForPosition(viewportPos);
  const QTextBlock b = c.block();
  const int at = c.position() - b.position();
  auto it = UrlPattern().globalMatch(b.text());
  while (it.hasNext()) {
    const auto m = it.next();
    if (at >= m.capturedStart() && at < m.capturedEnd()) return text::QStringToCp1252(m.captured());
  }
  return {};
}

void TdcCustomRichEdit::DoURLOpen(const std::string& url, bool& useDefault) {
  // The handler may set useDefault to false to open the URL itself; without a handler it keeps the
  // value the caller gave it.
  if (OnURLOpen) OnURLOpen(this, url, useDefault);
}

void TdcCustomRichEdit::mousePressEvent(QMouseEvent* e) {
  // A left press on a URL arms the click; the release opens it.
  armedUrl_ = AutoURLDetect() && e->button() == Qt::LeftButton ? UrlAt(e->position().toPoint()) : std::string();
  TCustomRichEdit::mousePressEvent(e);
}

void TdcCustomRichEdit::mouseReleaseEvent(QMouseEvent* e) {
  TCustomRichEdit::mouseReleaseEvent(e);
  if (armedUrl_.empty() || e->button() != Qt::LeftButton) return;
  // The URL is copied and disarmed before any handler runs, so a handler that throws or opens a
  // window leaves nothing armed for the next release.
  const std::string url = armedUrl_;
  armedUrl_.clear();
  gui::GuardedCall([&] {
    bool useDefault = true;
    DoURLOpen(url, useDefault);
    if (useDefault) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      QDesktopServices::openUrl(QUrl::fromUserInput(text::Cp1252ToQString(url)));
      QApplication::restoreOverrideCursor();
    }
  });
}

// --- Page width ----------------------------------------------------------------

double TdcCustomRichEdit::PageWidthInches() const {
  // Known paper codes give millimetres, the printer's default width is in tenths of a millimetre,
  // hence the two divisors. A width of 210 mm gives 210 / 25.4 = 8.27 inches, and 2100 / 254 gives
  // the same.
  double w = 0, l = 0;
  if (printing::PaperCodeDimensions(paperSize_, w, l)) return w / 25.4;
  return printing::PrinterList::Printer(PrinterIndex()).Default.PaperWidth / 254.0;
}

// Sets where lines break. With rewPrinterSize they break at the printable width whatever the size
// of the widget: 8.27 inches of paper less two margins of 1 inch at 96 dpi makes 602 pixels.
// Otherwise the widget's width or no wrapping applies. The result depends on the margins, units,
// paper and printer, so a change to one of them shows only after another call.
void TdcCustomRichEdit::AdjustFormatRect() {
  if (editWidth_ == rewPrinterSize) {
    double left = margins_.Left, right = margins_.Right;
    if (units_ == muCentimeters) {
      left /= kCmPerInch;
      right /= kCmPerInch;
    }
    const int px = static_cast<int>(std::lround((PageWidthInches() - left - right) * logicalDpiX()));
    setLineWrapMode(FixedPixelWidth);
    // Margins wider than the paper would give zero or a negative width, so at least one pixel is
    // kept.
    setLineWrapColumnOrWidth(std::max(1, px));
  } else {
    setLineWrapMode(wordWrap_ ? WidgetWidth : NoWrap);
  }
}

// --- Units -----------------------------------------------------------------

bool TdcCustomRichEdit::UnitsTextToTwips(const std::string& textIn, int& twips) const {
  // A number followed by optional spaces, apostrophes and the letters c and m.
  std::string t = textIn;
  // Strips the unit from the end one character at a time, in whatever order the characters come.
  while (!t.empty() && (t.back() == ' ' || t.back() == '\'' || t.back() == 'c' || t.back() == 'C' ||
                        t.back() == 'm' || t.back() == 'M' || t.back() == '"'))
    t.pop_back();
  t = text::Trim(t);
  if (t.empty()) return false;
  // Point and comma are both accepted as decimal sign, since the text is brought to the comma
  // before it is parsed. With inches as the unit, 1.5" becomes "1,5" and then 2160 twips. On empty
  // or unreadable text the function returns false and leaves twips untouched.
  std::replace(t.begin(), t.end(), '.', ',');
  double v = 0;
  if (!TryStrToFloat(t, v)) return false;
  twips = UnitsToTwips(v);
  return true;
}

// An inch has 1440 twips; centimetres are turned into inches first.
int TdcCustomRichEdit::UnitsToTwips(double units) const {
  const double inches = units_ == muCentimeters ? units / kCmPerInch : units;
  return static_cast<int>(std::lround(inches * 1440.0));
}

// Rounds to two decimals for display, so going there and back is not exact: 1000 twips read as
// 0.69 inches, and 0.69 inches become 994 twips.
double TdcCustomRichEdit::TwipsToUnits(int twips) const {
  double v = twips / 1440.0;
  if (units_ == muCentimeters) v *= kCmPerInch;
  return std::round(v * 100.0) / 100.0;
}

std::string TdcCustomRichEdit::FormatUnits(double units) const { return FloatToStr(units) + UnitsSuffix(units_); }

std::string TdcCustomRichEdit::FormatUnitsRounded(double units) const {
  return FormatUnits(std::round(units * 100.0) / 100.0);
}

// --- Formatting ---------------------------------------------------------------

void TdcCustomRichEdit::SetSelectionFont(const std::string& name, int size, const QColor& color, unsigned style) {
  // Edit mode must come before the change, as in the other formatting methods; for a bound control
  // this is where the data set starts to edit.
  BeginEdit();
  richtext::CharFormat cf;
  cf.name = text::Cp1252ToQString(name.substr(0, 32));
  cf.size = size;
  cf.bold = style & richtext::fsBold;
  cf.italic = style & richtext::fsItalic;
  cf.underline = style & richtext::fsUnderline;
  cf.strikeOut = style & richtext::fsStrikeOut;
  cf.color = color;
  SelAttributes().Set(cf);
}

void TdcCustomRichEdit::SetSelectionEffect(unsigned effect, bool on) {
  BeginEdit();
  // Reads the whole style and changes one bit, so the other effects stay: with bold and italic
  // set, switching italic off leaves bold.
  unsigned style = SelAttributes().Style();
  style = on ? (style | effect) : (style & ~effect);
  SelAttributes().SetStyle(style);
}

// An invalid colour stands for "no highlight" and is handled before the version test, so a
// highlight can be removed with every engine version, while setting one needs version 2.
void TdcCustomRichEdit::SetSelectionBackColor(const QColor& color) {
  BeginEdit();
  if (!color.isValid()) {
    RemoveHighlight();
    return;
  }
  if (richEditVersion_ < 2) return;
  QTextCharFormat f;
  f.setBackground(color);
  QTextCursor c = textCursor();
  c.mergeCharFormat(f);
  // textCursor returns a copy, so the changed cursor has to be set again. Without a selection this
  // makes the colour apply to the text typed next.
  setTextCursor(c);
}

QColor TdcCustomRichEdit::GetSelectionBackColor() const {
  if (richEditVersion_ < 2) return QColor(Qt::white);
  const QColor bg = CurrentFormat(*this).background;
  // Text without a background of its own reports the colour of the control's base, so the caller
  // gets a colour it can show.
  return bg.isValid() ? bg : palette().color(QPalette::Base);
}

void TdcCustomRichEdit::RemoveHighlight() {
  // The selection goes out as RTF without its \highlight words and back in.
  QTextCursor c = textCursor();
  // Without a selection there is no text to convert; only the format for the text typed next loses
  // its background.
  if (!c.hasSelection()) {
    QTextCharFormat f = c.charFormat();
    f.clearBackground();
    c.setCharFormat(f);
    setTextCursor(c);
    return;
  }
  const int a = c.selectionStart(), b = c.selectionEnd();
  std::string rtf = richtext::SaveRtf(*document(), a, b);
  // The first group holds the character before the backslash and is put back by "$1". It must not
  // be a backslash itself, because a doubled backslash in RTF is a literal one in the text, and
  // the word after it belongs to the user.
  static const std::regex kHighlight(R"((^|[^\\])\\highlight-?\d* ?)");
  std::string cleaned;
  std::string prev;
  // One pass can miss a word that directly follows another, because the character before it was
  // used up by the first match. From a\highlight1\highlight2 b the first pass leaves a\highlight2
  // b and the second leaves ab. Each replacement shortens the string, so the loop ends.
  do {
    prev = rtf;
    rtf = std::regex_replace(rtf, kHighlight, "$1");
  } while (rtf != prev);
  // Only format words were removed, so the text keeps its length, and a + length selects the same
  // characters again after the insertion has moved the cursor.
  const int length = b - a;
  richtext::InsertRtf(c, rtf);
  c.setPosition(a);
  c.setPosition(a + length, QTextCursor::KeepAnchor);
  setTextCursor(c);
}

// Switching on sets the bullet and a hanging offset of 720 twips, half an inch. Switching off
// names only the numbering in the mask, so the offset is not part of that change.
void TdcCustomRichEdit::SetBullets(bool on) {
  BeginEdit();
  richtext::ParagraphFormat pf;
  pf.bullet = on;
  pf.offset = 720;
  QTextCursor c = textCursor();
  richtext::SetParagraphFormat(c, pf, on ? (richtext::pfmNumbering | richtext::pfmOffset) : richtext::pfmNumbering);
}

// Applies the parts of the paragraph format named in mask. The alignment comes as a caption and is
// compared with the current language's labels, so the caller must pass a text from the same label
// set; whatever is neither left nor right counts as centred. Tab stops beyond kMaxTabStops are
// dropped, and engine version 1 gets no paragraph or line spacing.
void TdcCustomRichEdit::SetParagraphFormat(unsigned mask, const std::string& alignCaption,
                                           const richtext::ParagraphFormat& in) {
  BeginEdit();
  richtext::ParagraphFormat pf = in;
  const auto& labels = Intl().RichEdit().ParagraphDialog;
  if (alignCaption == labels.AlignLeft) pf.alignment = richtext::Alignment::Left;
  else if (alignCaption == labels.AlignRight) pf.alignment = richtext::Alignment::Right;
  else pf.alignment = richtext::Alignment::Center;
  if (pf.tabs.size() > richtext::kMaxTabStops) pf.tabs.resize(richtext::kMaxTabStops);
  if (richEditVersion_ < 2) mask &= ~(richtext::pfmSpaceBefore | richtext::pfmSpaceAfter | richtext::pfmLineSpacing);
  QTextCursor c = textCursor();
  richtext::SetParagraphFormat(c, pf, mask);
}

void TdcCustomRichEdit::GetIndents(int& firstIndent, int& rightIndent, int& offset) const {
  const richtext::ParagraphFormat pf = GetParagraphFormat();
  firstIndent = pf.startIndent;
  rightIndent = pf.rightIndent;
  offset = pf.offset;
}

richtext::ParagraphFormat TdcCustomRichEdit::GetParagraphFormat() const {
  return const_cast<TdcCustomRichEdit*>(this)->Paragraph().Get();
}

bool TdcCustomRichEdit::CanPaste() const {
  const QMimeData* md = QApplication::clipboard()->mimeData();
  if (!md) return false;
  // A bare bitmap cannot be pasted as text.
  if (md->hasImage() && !md->hasText() && !md->hasHtml()) return false;
  return md->hasText() || md->hasHtml() || md->hasFormat("text/rtf") || md->hasImage();
}

// --- Find and replace -------------------------------------------------------

int TdcCustomRichEdit::FindTextRange(const std::string& textToFind, int start, unsigned options, int length) {
  return FindText(textToFind, start, length, options);
}

namespace {
// Keeps only the two flags that affect matching; others, such as frReplaceAll, control the loop in
// FindStep.
unsigned SearchOptions(unsigned frOptions) {
  return (frOptions & gui::frMatchCase ? richtext::stMatchCase : 0u) |
         (frOptions & gui::frWholeWord ? richtext::stWholeWord : 0u);
}
}  // namespace

// Does one find or replace step, or repeats it for Replace All until no match is left. The search
// runs once round the text: from the caret to the end, then from 0 up to wrapLimit_. Say the limit
// is 30 and matches lie at 5 and 40: the first step selects 40, the second finds nothing behind
// it, wraps and selects 5, the third meets 40 again, which is past the limit, and reports the end.
void TdcCustomRichEdit::FindStep(bool replace, unsigned options, const std::string& replaceText) {
  if (findText_.empty()) return;
  const unsigned so = SearchOptions(options);
  const QString needle = text::Cp1252ToQString(findText_);
  do {
    // Replace the selection when it is exactly a match at the selection start.
    if (replace) {
      const int at = SelStart();
      // The text is checked again because the user may have selected something else since the last
      // step. So a first Replace without a matching selection only finds, and the next one
      // replaces.
      if (SelLength() == needle.size() && FindText(findText_, at, SelLength(), so) == at) {
        BeginEdit();
        const int delta = static_cast<int>(text::Cp1252ToQString(replaceText).size()) - SelLength();
        SetSelText(replaceText);
        // After the wrap, replacements happen before the limit and move the text behind it. If 3
        // characters become 5, a limit of 50 must become 52, or the search would end too early or,
        // with shorter text, run into matches it has already handled.
        if (wrapped_) wrapLimit_ += delta;
      }
    }
    // Search from the caret when nothing is selected, else one past the
    // selection start: a match at the caret (also at position 0) is found,
    // and Replace All does not skip a match right after a replacement.
    const int from = SelLength() > 0 ? SelStart() + 1 : SelStart();
    int found = FindText(findText_, from, -1, so);
    // Once wrapped, the search ends where it began.
    if (found >= 0 && wrapped_ && found >= wrapLimit_) found = -1;
    // Wrapping makes sense only once, and only if some text lies before the selection.
    if (found < 0 && !wrapped_ && SelStart() > 0) {
      wrapped_ = true;
      found = FindText(findText_, 0, -1, so);
      if (found >= wrapLimit_) found = -1;
    }
    if (found < 0) {
      gui::MessageBox(Intl().UserMessages().LocateNoMoreMatches, gui::MB_OK | gui::MB_ICONINFORMATION, this);
      // The next search counts as a new round that starts at the present position.
      wrapLimit_ = SelStart();
      wrapped_ = false;
      return;
    }
    // The length is counted in QString characters, the unit used by the selection.
    Select(found, static_cast<int>(needle.size()));
  } while (options & gui::frReplaceAll);
}

void TdcCustomRichEdit::ShowFindDialog(bool replace) {
  // A selection within one line becomes the proposed search text, cut to 255 characters. With
  // several lines or no selection the last search text stays.
  const std::string sel = SelText();
  if (!sel.empty() && sel.find('\r') == std::string::npos && sel.find('\n') == std::string::npos)
    findText_ = sel.substr(0, 255);
  wrapped_ = false;
  wrapLimit_ = SelStart();
  gui::FindDialogRequest rq;
  rq.replace = replace;
  rq.findText = findText_;
  rq.replaceText = replaceText_;
  rq.options = findOptions_;
  rq.parent = this;
  gui::FindDialogActions actions;
  actions.findNext = [this](const std::string& t, unsigned o) {
    // Another search text starts a new round; the same text goes on with the old one.
    if (t != findText_) wrapped_ = false;
    findText_ = t;
    findOptions_ = o;
    FindStep(false, o, {});
  };
  actions.replace = [this](const std::string& t, const std::string& r, unsigned o) {
    findText_ = t;
    replaceText_ = r;
    // Only case and whole word are remembered. ReplaceNext uses these options again, and a kept
    // frReplaceAll would turn its single step into a loop.
    findOptions_ = o & (gui::frMatchCase | gui::frWholeWord);
    if (GetReadOnly()) return;
    FindStep(true, o, r);
  };
  gui::ExecuteFindDialog(rq, actions);
}

void TdcCustomRichEdit::ExecuteFindDialog() { ShowFindDialog(false); }
void TdcCustomRichEdit::ExecuteReplaceDialog() { ShowFindDialog(true); }
void TdcCustomRichEdit::FindNext() { FindStep(false, findOptions_, {}); }
void TdcCustomRichEdit::ReplaceNext() { FindStep(true, findOptions_, replaceText_); }

// A single replacement from the selection start onwards, for use by program code. Unlike FindStep
// it does not wrap, shows no message, and leaves the remembered search text alone. False means
// that nothing was found, and then no edit is started.
bool TdcCustomRichEdit::FindAndReplace(const std::string& findText, const std::string& replaceText, unsigned options) {
  const int found = FindText(findText, SelStart(), -1, SearchOptions(options));
  if (found < 0) return false;
  BeginEdit();
  Select(found, static_cast<int>(text::Cp1252ToQString(findText).size()));
  SetSelText(replaceText);
  return true;
}

// --- Dialogs ------------------------------------------------------------------

void TdcCustomRichEdit::ExecuteFontDialog() {
  const richtext::CharFormat cf = CurrentFormat(*this);
  gui::FontDialogRequest rq;
  rq.font.name = text::QStringToCp1252(cf.name);
  // The dialog works with whole points, so a size of 10.5 is offered as 11 and, on OK, applied as
  // 11.
  rq.font.size = static_cast<int>(std::lround(cf.size));
  rq.font.bold = cf.bold;
  rq.font.italic = cf.italic;
  rq.font.underline = cf.underline;
  rq.font.strikeOut = cf.strikeOut;
  rq.font.color = cf.color;
  // When lines break at the printer's width, only fonts the printer has are offered.
  rq.printerFontsOnly = editWidth_ == rewPrinterSize;
  rq.parent = this;
  const gui::FontDialogResult r = gui::ExecuteFontDialog(rq);
  if (!r.ok) return;
  SetSelectionFont(r.font.name, r.font.size, r.font.color,
                   (r.font.bold ? richtext::fsBold : 0u) | (r.font.italic ? richtext::fsItalic : 0u) |
                       (r.font.underline ? richtext::fsUnderline : 0u) | (r.font.strikeOut ? richtext::fsStrikeOut : 0u));
}

bool TdcCustomRichEdit::ExecuteParagraphDialog() {
  TdcRichParagraphDialog dlg(this);
  return dlg.exec() == QDialog::Accepted;
}

bool TdcCustomRichEdit::ExecuteTabsDialog() {
  TdcRichTabDialog dlg(this);
  return dlg.exec() == QDialog::Accepted;
}

bool TdcCustomRichEdit::PrintWithWord(const std::string&) {
  gui::MessageBox(Intl().UserMessages().RichEditMSWordNotFound, gui::MB_OK | gui::MB_ICONINFORMATION, this);
  return false;
}

// --- Editor -------------------------------------------------------------------

TdcCustomRichEdit* TdcCustomRichEdit::CreateEditorControl(QWidget* parent) const {
  return new TdcCustomRichEdit(parent);
}

// Edits the text in a separate window and takes it back on OK if it was modified. The edit starts
// only after OK, so cancelling leaves the data set as it was.
bool TdcCustomRichEdit::ExecuteEditor() {
  // Loads a blob that is still pending, so that the form does not start from the placeholder text.
  LoadMemo();
  TdcRichEditForm form(this);
  form_ = &form;
  // form_ points to a local object, so it is reset on each way out, also when an exception leaves
  // the function.
  struct Clear {
    TdcCustomRichEdit* self;
    ~Clear() { self->form_ = nullptr; }
  } clear{this};
  DoCreateDialog(&form, TdcDialogKind::Editor);
  const bool ok = form.exec() == QDialog::Accepted;
  TdcCustomRichEdit* editor = form.Editor();
  if (ok) {
    if (editor->Modified()) {
      BeginEdit();
      TakeEditorText(*editor);
      DoCloseDialog(&form, TdcDialogKind::Editor);
      // Must come after TakeEditorText: for a blob field that ends in LoadMemo, which sets the
      // flag to false.
      SetModified(true);
    } else {
      DoCloseDialog(&form, TdcDialogKind::Editor);
    }
    // Page settings are taken over on OK even if the text was not modified.
    margins_ = editor->PrintMargins();
    paperSize_ = editor->PaperSize();
  } else {
    DoCloseDialog(&form, TdcDialogKind::Editor);
  }
  editor->clear();
  return ok;
}

void TdcCustomRichEdit::TakeEditorText(TdcCustomRichEdit& editor) {
  // The load must not look like typing, or Change would act on it.
  InternalChangeScope scope(*this);
  LoadFromString(editor.SaveToString());
}

// --- Printing -----------------------------------------------------------------

QRect TdcCustomRichEdit::GetPrintRect(const printing::TPrintJob& job) const {
  const auto twips = [&](double units) {
    const double inches = units_ == muCentimeters ? units / kCmPerInch : units;
    return inches * 1440.0;
  };
  const double xres = job.XResolution(), yres = job.YResolution();
  const double offX = job.Printer().OffsetX * 1440.0 / xres, offY = job.Printer().OffsetY * 1440.0 / yres;
  const double pageW = job.PageWidth() * 1440.0 / xres, pageH = job.PageHeight() * 1440.0 / yres;
  double left = twips(margins_.Left) - offX;
  double top = twips(margins_.Top) - offY;
  double right = pageW + offX - twips(margins_.Right);
  double bottom = pageH + offY - twips(margins_.Bottom);
  // Left and top are limited first because they are the lower bounds for right and bottom. Margins
  // that are too large thus give an empty area and never a reversed one.
  left = std::clamp(left, 0.0, pageW);
  top = std::clamp(top, 0.0, pageH);
  right = std::clamp(right, left, pageW);
  bottom = std::clamp(bottom, top, pageH);
  // QRect's corner points are inclusive, hence the -1 at right and bottom.
  return QRect(QPoint(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top))),
               QPoint(static_cast<int>(std::lround(right)) - 1, static_cast<int>(std::lround(bottom)) - 1));
}

QRect TdcCustomRichEdit::PrintRectTwips(const printing::TPrintJob& job) const {
  // A page rectangle that has been set takes precedence over the margins.
  if (!PageRect().isEmpty()) return PageRect();
  return GetPrintRect(job);
}

int TdcCustomRichEdit::Print(const std::string& caption) { return TCustomRichEdit::Print(caption); }

// --- Grid support ---------------------------------------------------------------

void TdcCustomRichEdit::PaintCopy(QPainter& painter, const QRect& rect) {
  // From the first visible character to the end, clipped to the cell.
  const int first = cursorForPosition(QPoint(1, 1)).position();
  richtext::FormatRange fr;
  richtext::FormatRequest rq;
  const double dpi = painter.device() ? painter.device()->logicalDpiX() : 96.0;
  rq.from = first;
  rq.dpiX = rq.dpiY = dpi;
  // Converts pixels to twips with 1440 / dpi, which is 15 twips per pixel at 96 dpi: a cell
  // starting at 10 with an inset of 3 begins at 195. Very narrow or flat cells keep at least one
  // pixel, so the rectangle does not turn negative.
  rq.rectTwips = QRect(static_cast<int>((rect.left() + textInset_) * 1440 / dpi), static_cast<int>((rect.top() + 1) * 1440 / dpi),
                       static_cast<int>(std::max(1, rect.width() - 2 * textInset_) * 1440 / dpi),
                       static_cast<int>(std::max(1, rect.height() - 1) * 1440 / dpi));
  rq.painter = &painter;
  fr.Format(*document(), rq);
  fr.Release();
}

// Shows a field's content without touching the data set or loaded_. A missing field gives an empty
// text, and a chunkLimit of 0 or less means no limit.
void TdcCustomRichEdit::LoadFieldLimited(TField* field, int chunkLimit) {
  InternalChangeScope scope(*this);
  std::string data = field ? field->AsString() : std::string();
  // The grid reads only the first piece of a blob: half the transfer buffer.
  constexpr size_t kPiece = 2048;
  // The limit is halved in whole numbers: a chunkLimit of 4 keeps 2 pieces, or 4096 bytes, and 5
  // keeps the same.
  if (chunkLimit > 0 && data.size() > kPiece * static_cast<size_t>(chunkLimit / 2)) {
    data.resize(kPiece * static_cast<size_t>(chunkLimit / 2));
  }
  if (!PlainText() && richtext::IsRtf(data)) {
    // A cut RTF is closed by the reader (the end closes open groups).
    richtext::LoadRtf(*document(), data);
  } else {
    SetText(data);
  }
}

// --- Context menu ----------------------------------------------------------------

namespace {
struct MenuItem {
  unsigned option;
  const char* name;
};
}  // namespace

// Builds the menu on first use and then keeps it. Each action carries its option bit as data, by
// which ContextAction finds it and UpdateContextMenu shows or hides it. The captions are read here
// once; later only the first entry is renamed between edit and view.
QMenu* TdcCustomRichEdit::ContextMenu() {
  if (menu_) return menu_;
  menu_ = new QMenu(this);
  const auto& L = Intl().RichEdit().PopupMenuLabels;
  const auto add = [&](unsigned opt, const std::string& caption, std::function<void()> fn) {
    QAction* a = menu_->addAction(text::Cp1252ToQString(caption));
    a->setData(opt);
    // Commands run guarded, so that an exception from a data set does not travel through Qt's
    // event loop.
    connect(a, &QAction::triggered, this, [fn = std::move(fn)] { gui::GuardedCall(fn); });
    return a;
  };
  add(rpoPopupEdit, L.EditCaption, [this] { ExecuteEditor(); });
  menu_->addSeparator();
  // cut and paste are Qt's own slots, so edit mode has to be started before them.
  add(rpoPopupCut, L.CutCaption, [this] { BeginEdit(); cut(); });
  add(rpoPopupCopy, L.CopyCaption, [this] { copy(); });
  add(rpoPopupPaste, L.PasteCaption, [this] { BeginEdit(); paste(); });
  menu_->addSeparator();
  // The new state comes from the text's style and not from the check mark, which Qt has already
  // flipped by the time the command runs.
  add(rpoPopupBold, L.BoldCaption, [this] { SetSelectionEffect(richtext::fsBold, !(SelAttributes().Style() & richtext::fsBold)); })->setCheckable(true);
  add(rpoPopupItalic, L.ItalicCaption, [this] { SetSelectionEffect(richtext::fsItalic, !(SelAttributes().Style() & richtext::fsItalic)); })->setCheckable(true);
  add(rpoPopupUnderline, L.UnderlineCaption, [this] { SetSelectionEffect(richtext::fsUnderline, !(SelAttributes().Style() & richtext::fsUnderline)); })->setCheckable(true);
  menu_->addSeparator();
  add(rpoPopupFont, L.FontCaption, [this] { ExecuteFontDialog(); });
  add(rpoPopupBullet, L.BulletStyleCaption, [this] { SetBullets(!GetParagraphFormat().bullet); })->setCheckable(true);
  add(rpoPopupParagraph, L.ParagraphCaption, [this] { ExecuteParagraphDialog(); });
  add(rpoPopupTabs, L.TabsCaption, [this] { ExecuteTabsDialog(); });
  menu_->addSeparator();
  add(rpoPopupFind, L.FindCaption, [this] { ExecuteFindDialog(); });
  add(rpoPopupReplace, L.ReplaceCaption, [this] { ExecuteReplaceDialog(); });
  menu_->addSeparator();
  add(rpoPopupInsertObject, L.InsertObjectCaption, [this] { InsertObject(); });
  add(rpoPopupMSWordSpellCheck, L.SpellCheckCaption, [this] { SpellCheck(); });
  return menu_;
}

QAction* TdcCustomRichEdit::ContextAction(unsigned option) const {
  if (!menu_) return nullptr;
  for (QAction* a : menu_->actions())
    if (!a->isSeparator() && a->data().toUInt() == option) return a;
  return nullptr;
}

// Brings the menu up to date just before it opens. Visibility comes from popupOptions_ and the
// read-only state, enabling from the selection and the clipboard, check marks from the format at
// the caret.
void TdcCustomRichEdit::UpdateContextMenu() {
  QMenu* m = ContextMenu();
  const auto& L = Intl().RichEdit().PopupMenuLabels;
  const bool ro = GetReadOnly();
  for (QAction* a : m->actions()) {
    if (a->isSeparator()) continue;
    const unsigned opt = a->data().toUInt();
    bool visible = popupOptions_ & opt;
    // For read-only text popupOptions_ is ignored and a fixed set is shown; cut and paste are in
    // it but are greyed further down.
    if (ro) visible = opt == rpoPopupEdit || opt == rpoPopupCut || opt == rpoPopupCopy || opt == rpoPopupPaste || opt == rpoPopupFind;
    // No spell checker and no OLE on this platform.
    if (opt == rpoPopupMSWordSpellCheck) visible = false;
    if (opt == rpoPopupInsertObject) visible = false;
    a->setVisible(visible);
  }
  if (QAction* e = ContextAction(rpoPopupEdit)) e->setText(text::Cp1252ToQString(ro ? L.ViewCaption : L.EditCaption));
  if (QAction* a = ContextAction(rpoPopupCut)) a->setEnabled(HasSelection() && !ro);
  if (QAction* a = ContextAction(rpoPopupCopy)) a->setEnabled(HasSelection());
  if (QAction* a = ContextAction(rpoPopupPaste)) a->setEnabled(CanPaste() && !ro);
  const unsigned style = SelAttributes().Style();
  if (QAction* a = ContextAction(rpoPopupBold)) a->setChecked(style & richtext::fsBold);
  if (QAction* a = ContextAction(rpoPopupItalic)) a->setChecked(style & richtext::fsItalic);
  if (QAction* a = ContextAction(rpoPopupUnderline)) a->setChecked(style & richtext::fsUnderline);
  if (QAction* a = ContextAction(rpoPopupBullet)) a->setChecked(GetParagraphFormat().bullet);
  // A separator shows only between visible groups.
  QAction* pendingSep = nullptr;
  // A separator is held back until a visible entry follows it. If the edit entry is hidden, the
  // first separator has nothing before it and stays hidden; several in a row come down to the last
  // one, and one at the end is never shown.
  bool anyBefore = false;
  for (QAction* a : m->actions()) {
    if (a->isSeparator()) {
      a->setVisible(false);
      if (anyBefore) pendingSep = a;
      continue;
    }
    if (a->isVisible()) {
      if (pendingSep) pendingSep->setVisible(true);
      pendingSep = nullptr;
      anyBefore = true;
    }
  }
}

void TdcCustomRichEdit::contextMenuEvent(QContextMenuEvent* e) {
  UpdateContextMenu();
  ContextMenu()->exec(e->globalPos());
}

// =========================================================================
// TdcDBRichEdit

TdcDBRichEdit::TdcDBRichEdit(QWidget* parent) : TdcCustomRichEdit(parent), link_(std::make_unique<TFieldDataLink>()) {
  // Notifications that only refresh the display are guarded here. OnUpdateData is not, so an error
  // while writing the field reaches whoever asked for the update, such as focusOutEvent, which
  // then keeps the focus.
  link_->OnDataChange = [this](TFieldDataLink*) { gui::GuardedCall([this] { DataChange(); }); };
  link_->OnEditingChange = [this](TFieldDataLink*) { gui::GuardedCall([this] { EditingChange(); }); };
  link_->OnUpdateData = [this](TFieldDataLink*) { UpdateFieldData(); };
  // DataChange comes first because it settles loaded_, from which EditingChange derives the
  // read-only state.
  link_->OnActiveChange = [this](TFieldDataLink*) { gui::GuardedCall([this] { DataChange(); EditingChange(); }); };
  link_->SetVisualControl(true);
}

TdcDBRichEdit::~TdcDBRichEdit() {
  // The link is still alive here and may report something while it is destroyed; without handlers
  // it cannot call into a control that is being taken apart.
  link_->OnDataChange = nullptr;
  link_->OnEditingChange = nullptr;
  link_->OnUpdateData = nullptr;
  link_->OnActiveChange = nullptr;
}

TDataSource* TdcDBRichEdit::DataSource() const { return link_->DataSource(); }
void TdcDBRichEdit::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  DataChange();
  EditingChange();
}
std::string TdcDBRichEdit::DataField() const { return link_->FieldName(); }
void TdcDBRichEdit::SetDataField(const std::string& name) {
  if (name != link_->FieldName()) setReadOnly(true);  // until the field is loaded
  link_->SetFieldName(name);
  DataChange();
  EditingChange();
}
TField* TdcDBRichEdit::Field() const { return link_->Field(); }

void TdcDBRichEdit::SetAutoDisplay(bool v) {
  if (autoDisplay_ == v) return;
  autoDisplay_ = v;
  // A blob that was shown as a placeholder is loaded now; LoadMemo does nothing if the text is
  // already there.
  if (v && Field() && Field()->IsBlob()) LoadMemo();
}

bool TdcDBRichEdit::IsReadOnly() const {
  // With neither source nor field name the control is unbound and the widget's own flag counts.
  // Otherwise the property lives in the link, because EditingChange keeps changing the widget's
  // flag.
  if (!link_->DataSource() && link_->FieldName().empty()) return ReadOnly();
  return link_->ReadOnly();
}

void TdcDBRichEdit::SetReadOnlyProperty(bool v) {
  // For an unbound control EditingChange returns at once, so the widget's flag has to be set here.
  // The link gets the value in both cases and so has it when the control is bound later.
  if (!link_->DataSource() && link_->FieldName().empty()) setReadOnly(v);
  link_->SetReadOnly(v);
  EditingChange();
}

// Tells whether the user may change the text at all, from the link, the data set and the field
// together. It does not look at loaded_ or at edit mode; EditingChange adds these.
bool TdcDBRichEdit::GetReadOnly() const {
  if (!link_->DataSource() && link_->FieldName().empty()) return ReadOnly();
  if (link_->ReadOnly()) return true;
  TField* f = Field();
  TDataSet* ds = link_->DataSet();
  if (f && ds) return !ds->CanModify() || f->ReadOnly();
  return false;
}

void TdcDBRichEdit::ShowFieldText() {
  InternalChangeScope scope(*this);
  TField* f = Field();
  // The focused control shows the editable form of the value, otherwise the formatted one. Field()
  // must not be null here, which both callers check.
  SetText(focused_ && link_->CanModify() ? f->Text() : f->DisplayText());
  SetModified(false);
}

// Brings the display in line with the field. Without a field it is empty, a plain field shows its
// text at once, and a blob is loaded, left for paintEvent, or shown as a placeholder, depending on
// autoDisplay_ and visibility.
void TdcDBRichEdit::DataChange() {
  TField* f = Field();
  if (!f) {
    InternalChangeScope scope(*this);
    clear();
    loaded_ = false;
    return;
  }
  if (!f->IsBlob()) {
    ShowFieldText();
    loaded_ = true;
    return;
  }
  if (autoDisplay_ || (link_->Editing() && loaded_)) {
    // A record change reloads, unless the blob still holds what editing began with.
    if (link_->Editing() && loaded_ && f->AsString() == editBeganWith_) return;
    loaded_ = false;
    // A hidden control puts off the costly load; with autoDisplay_ on, paintEvent makes up for it
    // when the control is first drawn.
    if (isVisible() || !parentWidget()) LoadMemo();
    return;
  }
  InternalChangeScope scope(*this);
  // Shows the field's label in brackets until the user asks for the content. As loaded_ is false,
  // UpdateFieldData cannot write this label into the blob.
  SetText("(" + f->DisplayLabel() + ")");
  loaded_ = false;
  SetModified(false);
}

void TdcDBRichEdit::LoadMemo() {
  TField* f = Field();
  // Returns at once when loaded_ is set, so a caller that wants a reload must clear the flag
  // first.
  if (!f || !f->IsBlob() || loaded_) return;
  {
    InternalChangeScope scope(*this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
      const std::string data = f->AsString();
      // An empty blob brings no formatting of its own, so alignment, bullets and colour left over
      // from the previous record are reset.
      if (data.empty()) {
        clear();
        richtext::ParagraphFormat pf;
        QTextCursor c = textCursor();
        richtext::SetParagraphFormat(c, pf, richtext::pfmAlignment | richtext::pfmNumbering);
        SelAttributes().SetColor(QColor());
      } else {
        LoadFromString(data);
      }
      loaded_ = true;
    } catch (const EOutOfResources& e) {
      // The message takes the place of the text and loaded_ stays false, which keeps it from being
      // edited or stored as content.
      SetText("(" + e.Message() + ")");
    } catch (...) {
      // The wait cursor is on a stack in Qt, so it has to come off before the exception goes on.
      QApplication::restoreOverrideCursor();
      throw;
    }
    QApplication::restoreOverrideCursor();
  }
  // Only now is loaded_ settled, so the read-only state is worked out again.
  EditingChange();
  SetModified(false);
}

void TdcDBRichEdit::EditingChange() {
  if (!link_->DataSource() && link_->FieldName().empty()) return;
  // Both ways to an editable control need loaded_. One is a running edit; the other is a field
  // that could be edited, so that the user can start typing while browsing and the first change
  // then calls BeginEdit.
  setReadOnly(!(link_->Editing() && loaded_) && !(Field() && !GetReadOnly() && loaded_ && link_->CanModify()));
}

void TdcDBRichEdit::BeginEdit() {
  TField* f = Field();
  if (!f) return;
  if (!link_->Editing()) {
    // The copy is taken before Edit, so notifications sent by it already find the right value.
    // DataChange compares the blob with it and keeps the typed text as long as they are equal.
    if (f->IsBlob()) editBeganWith_ = f->AsString();
    link_->Edit();
  }
  // Inside a grid the link is marked as modified at once, not only when the text changes.
  if (ParentIsGrid(this) && link_->Editing() && !GetReadOnly()) link_->Modified();
}

void TdcDBRichEdit::UpdateFieldData() {
  TField* f = Field();
  // A placeholder or an error message is on display while loaded_ is false, and must not reach the
  // field.
  if (!f || !loaded_) return;
  if (f->IsBlob()) f->SetAsString(SaveToString());
  else f->SetAsString(Text());
}

void TdcDBRichEdit::Change() {
  // Reacts only to changes made by the user: loading runs as an internal change, and a placeholder
  // is not loaded. Formatting or typing thus starts the edit even where no key handler did so.
  if (Field() && loaded_ && !InternalChange() && !GetReadOnly()) {
    BeginEdit();
    link_->Modified();
  }
  TdcCustomRichEdit::Change();
}

void TdcDBRichEdit::TakeEditorText(TdcCustomRichEdit& editor) {
  TField* f = Field();
  if (!f) {
    TdcCustomRichEdit::TakeEditorText(editor);
    return;
  }
  if (f->IsBlob()) {
    // The blob is written directly and then read back, with loaded_ cleared to force it, so the
    // control shows what the field holds. The data set must already be editing, which
    // ExecuteEditor sees to through BeginEdit.
    f->SetAsString(editor.SaveToString());
    loaded_ = false;
    LoadMemo();
    link_->Modified();
    return;
  }
  // Any other field gets the editor's plain text (written on UpdateData).
  {
    InternalChangeScope scope(*this);
    SetText(editor.Text());
  }
  link_->Modified();
}

TdcCustomRichEdit* TdcDBRichEdit::CreateEditorControl(QWidget* parent) const { return new TdcDBRichEdit(parent); }

// Sorts the keys in a fixed order: those of the grid, the editor key, a paste that cannot work,
// keys for a blob not yet loaded, Escape and Enter. Only what is left over reaches the text
// control, after the edit has been started if the key would change the text.
void TdcDBRichEdit::keyPressEvent(QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = e->modifiers();
  const int key = e->key();
  const bool bound = Field() != nullptr;
  // Keys that belong to a grid parent.
  if (IdcGridHost* host = GridHostOf(this)) {
    // Escape goes to the grid only when nothing was modified; otherwise it first undoes the text
    // here. Arrow and page keys with Alt stay in the text, and Ctrl+Enter goes to the grid even if
    // wantReturns_ is set.
    const bool toGrid = (key == Qt::Key_Escape && !Modified()) ||
                        ((key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down) &&
                         !(mods & Qt::AltModifier)) ||
                        ((key == Qt::Key_Home || key == Qt::Key_End) && (mods & Qt::ControlModifier)) ||
                        (key == Qt::Key_Tab && host->TabOption()) ||
                        ((key == Qt::Key_Return || key == Qt::Key_Enter) && (!wantReturns_ || (mods & Qt::ControlModifier)));
    if (toGrid) {
      host->GridKeyDown(gui::VirtualKeyOf(*e), mods);
      e->accept();
      return;
    }
  }
  if (key == Qt::Key_F2 && (popupOptions_ & rpoPopupEdit)) {
    e->accept();
    gui::GuardedCall([this] { ExecuteEditor(); });
    return;
  }
  const bool paste = (key == Qt::Key_Insert && (mods & Qt::ShiftModifier)) || (key == Qt::Key_V && (mods & Qt::ControlModifier));
  // Stops the key before an edit is started for a paste that would bring nothing.
  if (paste && !CanPaste()) {
    e->accept();
    return;
  }
  if (bound && !loaded_) {
    // Not loaded: Enter loads, everything else is dropped.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) gui::GuardedCall([this] { LoadMemo(); });
    e->accept();
    return;
  }
  if (key == Qt::Key_Escape && bound) {
    link_->Reset();
    // The reset keeps typed text while the blob still holds what editing began with: reload it.
    if (Field() && Field()->IsBlob() && Modified()) {
      loaded_ = false;
      gui::GuardedCall([this] { LoadMemo(); });
    }
    e->accept();
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (!wantReturns_) {
      // Enter without wantReturns_ adds no line; it puts the caret at the start.
      SetSelStart(0);
      e->accept();
      return;
    }
  }
  // Picks out the keys that change text, so that moving the caret or copying does not put the
  // record into edit mode.
  const bool editing = key == Qt::Key_Delete || key == Qt::Key_Backspace || paste ||
                       (key == Qt::Key_X && (mods & Qt::ControlModifier)) || key == Qt::Key_Return || key == Qt::Key_Enter ||
                       (!e->text().isEmpty() && e->text()[0].isPrint() && !(mods & Qt::ControlModifier));
  if (bound && editing && !GetReadOnly()) {
    // If the edit cannot be started, the guard returns false and the key is dropped, so the text
    // does not drift away from the field.
    if (!gui::GuardedCall([this] { BeginEdit(); })) {
      e->accept();
      return;
    }
  }
  TdcCustomRichEdit::keyPressEvent(e);
}

void TdcDBRichEdit::focusInEvent(QFocusEvent* e) {
  // Set before the reset, so that a refresh caused by it shows the editable form of the value.
  focused_ = true;
  if (Field() && !Field()->IsBlob()) {
    link_->Reset();
  }
  TdcCustomRichEdit::focusInEvent(e);
}

void TdcDBRichEdit::focusOutEvent(QFocusEvent* e) {
  TdcCustomRichEdit::focusOutEvent(e);
  // A menu or another window taking the focus is no exit from the control.
  if (!focused_ || e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason) return;
  // Leaving posts the record; on failure the control keeps the focus.
  const bool ok = gui::GuardedCallFocusStays(this, [this] {
    // Moves the typed text into the field first; posting before that would store the old value.
    link_->UpdateRecord();
    TDataSet* ds = link_->DataSet();
    if (ds && (ds->State() == dsEdit || ds->State() == dsInsert)) ds->Post();
  });
  if (!ok) return;
  // Cleared only after success, so a failed post is tried again on the next exit. It must precede
  // ShowFieldText, which then picks the formatted value.
  focused_ = false;
  if (Field() && !Field()->IsBlob()) ShowFieldText();
}

void TdcDBRichEdit::mouseDoubleClickEvent(QMouseEvent* e) {
  // A double click on a placeholder loads the content and does not go on to select a word of it.
  if (Field() && !loaded_) {
    gui::GuardedCall([this] { LoadMemo(); });
    return;
  }
  TdcCustomRichEdit::mouseDoubleClickEvent(e);
}

void TdcDBRichEdit::paintEvent(QPaintEvent* e) {
  // Makes up for a load that DataChange put off while the control was hidden.
  if (Field() && Field()->IsBlob() && !loaded_ && autoDisplay_) gui::GuardedCall([this] { LoadMemo(); });
  TdcCustomRichEdit::paintEvent(e);
}

// --- Stored form ---------------------------------------------------------------

void TdcDBRichEdit::DefineProperties(TFiler& filer) {
  filer.DefineProperty(
      "RichEditVersion",
      [this](TReader& r) {
        const int v = r.ReadInteger();
        SetRichEditVersion(v);
      },
      [](TWriter& w) { w.WriteInteger(2); }, true);
  const bool unbound = !link_->DataSource() && link_->FieldName().empty();
  filer.DefineBinaryProperty(
      "Data",
      [this](TStream& s) {
        // The layout is a four-byte length followed by that many bytes of RTF, so a text of 300
        // bytes takes 304. Reader and writer must stay in step.
        std::uint32_t n = 0;
        s.ReadBuffer(&n, 4);
        std::string rtf(n, '\0');
        if (n) s.ReadBuffer(rtf.data(), n);
        dataRead_ = true;
        const bool plain = PlainText();
        // Plain text mode is switched off for the load, and in the same way for the save, so that
        // the stored data is RTF in both modes; then the old mode comes back.
        SetPlainText(false);
        LoadFromString(rtf);
        SetPlainText(plain);
      },
      [this](TStream& s) {
        const bool plain = PlainText();
        SetPlainText(false);
        const std::string rtf = SaveToString();
        SetPlainText(plain);
        const auto n = static_cast<std::uint32_t>(rtf.size());
        s.WriteBuffer(&n, 4);
        s.WriteBuffer(rtf.data(), n);
      },
      unbound);
}

void TdcDBRichEdit::BeginReadState() {
  // A stored form without "RichEditVersion" is of the older engine.
  readingState_ = true;
  dataRead_ = false;
  SetRichEditVersion(1);
}

void TdcDBRichEdit::EndReadState() {
  readingState_ = false;
  // Tested only at the end of loading, because the binding may itself be among the properties just
  // read.
  const bool unbound = !link_->DataSource() && link_->FieldName().empty();
  if (unbound && !dataRead_) {
    // Text read without "Data" is taken as RTF when it is RTF.
    const std::string text = Text();
    if (richtext::IsRtf(text)) LoadFromString(text);
  }
}

const TClassInfo& TdcRichEditComponent::StaticClass() {
  // Registers the component under the name of the control it stands for, which is the name a
  // stored form uses. The static makes sure it is built once.
  static const TClassInfo info =
      component::ClassBuilder<TdcRichEditComponent>("TdcDBRichEdit", &TComponent::StaticClass()).Creatable().Build();
  return info;
}

void TdcRichEditComponent::DefineProperties(TFiler& filer) {
  TComponent::DefineProperties(filer);
  if (control_) control_->DefineProperties(filer);
}

void TdcRichEditComponent::ReadState(TReader& reader) {
  // Has to run before the properties are read: it sets version 1 as the default, and a stored
  // "RichEditVersion" then replaces it. In the other order the stored value would be lost.
  if (control_) control_->BeginReadState();
  TComponent::ReadState(reader);
}

void TdcRichEditComponent::Loaded() {
  TComponent::Loaded();
  if (control_) control_->EndReadState();
}
