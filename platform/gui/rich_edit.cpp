/*
 * Keeps formatted text in a QTextEdit's document and offers it as lines, selections, strings,
 * files and printed pages. The document holds the text: the line list, the selection adapter and
 * the edit itself read and change it there, converting between the callers' cp1252 strings and
 * Qt's Unicode. Loading sends RTF data through the RTF reader unless plain-text mode is on, and
 * takes anything else as plain text with its line ends turned into LF. Printing hands the same
 * document to the format-range engine, one page per round.
 */
#include "platform/gui/rich_edit.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cerrno>

#include "platform/files.h"
#include "platform/printing/print_job.h"
#include "platform/read_whole_file.h"
#include "platform/richtext/format_range.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"
#include "platform/text.h"

namespace {

// Gives the attribute objects access to the editor's cursor. Qt hands the cursor out as a copy, so
// a moved position or selection shows in the editor only after SetCursor.
class EditSelection : public richtext::RichSelection {
public:
  explicit EditSelection(QTextEdit& edit) : edit_(edit) {}
  QTextCursor Cursor() const override { return edit_.textCursor(); }
  void SetCursor(const QTextCursor& c) override { edit_.setTextCursor(c); }

private:
  QTextEdit& edit_;
};

// Lines ended by CR LF, CR or LF, as the editor keeps them (LF).
QString WithLineFeeds(QString s) {
  // The pair has to go first: with lone CRs replaced before it, "a\r\nb" would become two line
  // breaks instead of one.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace('\r', '\n');
  return s;
}

QString FromCp1252Lines(std::string_view text) { return WithLineFeeds(text::Cp1252ToQString(text)); }

// Beyond this a "text" file is not one the editor is meant for.
constexpr std::int64_t kMaxFileBytes = 64 * 1024 * 1024;

}  // namespace

// --- Lines ---------------------------------------------------------------

int TRichEditStrings::Count() const {
  const QTextDocument* doc = edit_.document();
  // A block's length includes its separator, so an empty block has length 1. "a\nb\n" makes three
  // blocks but counts as 2 lines, and an empty document counts as 0.
  int n = doc->blockCount();
  if (n > 0 && doc->lastBlock().length() <= 1) --n;  // an empty last line does not count
  return n;
}

// Converts the paragraph anew on each call and keeps the result in the line's cache_ slot, so that
// the returned reference has something to point to. A later call may rewrite or move that slot:
// copy the string if it has to last.
const std::string& TRichEditStrings::Strings(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError("Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(index) + ")");
  QString t = edit_.document()->findBlockByNumber(index).text();
  // U+2028 is a line break inside a paragraph. It comes out as a lone CR, so the paragraph stays
  // one line of the list.
  t.replace(QChar(0x2028), QChar('\r'));
  if (MaxLineLength() > 0 && t.size() > MaxLineLength()) t.truncate(MaxLineLength());
  if (cache_.size() < static_cast<size_t>(index) + 1) cache_.resize(static_cast<size_t>(index) + 1);
  cache_[static_cast<size_t>(index)] = text::QStringToCp1252(t);
  return cache_[static_cast<size_t>(index)];
}

void TRichEditStrings::SetStrings(int index, const std::string& s) {
  if (index < 0 || index >= Count()) throw EStringListError("Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(index) + ")");
  const QTextBlock b = edit_.document()->findBlockByNumber(index);
  QTextCursor c(b);
  // Stops before the paragraph's separator, or the next line would be joined to this one. For
  // "abc" at position 10 the length is 4 and the selection runs from 10 to 13.
  c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
  c.insertText(text::Cp1252ToQString(s));
}

int TRichEditStrings::Add(const std::string& s) {
  const int n = Count();
  Insert(n, s);
  return n;
}

// A negative index is ignored without an exception, while an index at or past Count() appends.
void TRichEditStrings::Insert(int index, const std::string& s) {
  if (index < 0) return;
  QTextDocument* doc = edit_.document();
  const int n = Count();
  QTextCursor c(doc);
  if (index < n) {
    c.setPosition(doc->findBlockByNumber(index).position());
    // The new text and its break push the old paragraph down; the edit block makes both one undo
    // step.
    c.beginEditBlock();
    c.insertText(text::Cp1252ToQString(s));
    c.insertBlock();
    c.endEditBlock();
    return;
  }
  // Past the last line: the text becomes a new last line.
  c.movePosition(QTextCursor::End);
  c.beginEditBlock();
  // An empty last paragraph is not counted as a line, so it takes the text itself: adding "b" to
  // "a\n" gives "a\nb", with no blank line between.
  if (n > 0 && doc->lastBlock().length() > 1) c.insertBlock();
  c.insertText(text::Cp1252ToQString(s));
  c.endEditBlock();
}

void TRichEditStrings::Delete(int index) {
  if (index < 0 || index >= Count()) throw EStringListError("Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(index) + ")");
  QTextDocument* doc = edit_.document();
  const QTextBlock b = doc->findBlockByNumber(index);
  QTextCursor c(doc);
  // One separator has to go along with the text, or an empty paragraph stays behind. A line with a
  // successor takes its own separator with it.
  if (b.next().isValid()) {
    c.setPosition(b.position());
    c.setPosition(b.next().position(), QTextCursor::KeepAnchor);
  } else if (b.previous().isValid()) {
    // The last line takes the separator before it instead. With "ab" and "cd" the selection runs
    // from 2 to 5: the break and "cd".
    c.setPosition(b.previous().position() + b.previous().length() - 1);
    c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
  } else {
    // The only paragraph can just be emptied, since a document keeps at least one block.
    c.setPosition(b.position());
    c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
  }
  c.removeSelectedText();
}

void TRichEditStrings::Clear() { edit_.clear(); }

std::string TRichEditStrings::Text() const { return TStrings::Text(); }

// Goes through the loader, so assigning the lines also drops the undo history and puts the cursor
// at the start.
void TRichEditStrings::SetText(std::string_view text) { edit_.LoadFromString(text); }

// --- The edit ------------------------------------------------------------

TCustomRichEdit::TCustomRichEdit(QWidget* parent)
    : QTextEdit(parent),
      lines_(std::make_unique<TRichEditStrings>(*this)),
      selection_(std::make_unique<EditSelection>(*this)),
      selAttributes_(std::make_unique<richtext::TTextAttributes>(*selection_)),
      paragraph_(std::make_unique<richtext::TParaAttributes>(*selection_)) {
  // The attribute objects are built from *selection_, so selection_ must stay declared before them
  // in the class: members are initialised in declaration order.
  setAcceptRichText(true);
  document()->setDocumentMargin(3);
  document()->setDefaultStyleSheet(QString());
  QTextOption opt = document()->defaultTextOption();
  opt.setTabStopDistance(richtext::TwipsToPixels(richtext::kDefaultTabTwips));
  document()->setDefaultTextOption(opt);
  richtext::RegisterObjectHandler(*document());
  // The signals are passed on through virtual methods, so a derived class can step in before the
  // callbacks run.
  connect(this, &QTextEdit::textChanged, this, [this] { Change(); });
  connect(this, &QTextEdit::cursorPositionChanged, this, [this] { SelectionChange(); });
  // One action can raise both this signal and the cursor one, so SelectionChange may run twice for
  // it and has to bear repetition.
  connect(this, &QTextEdit::selectionChanged, this, [this] { SelectionChange(); });
}

TCustomRichEdit::~TCustomRichEdit() = default;

void TCustomRichEdit::Change() {
  if (OnChange) OnChange();
}

void TCustomRichEdit::SelectionChange() {
  if (OnSelectionChange) OnSelectionChange();
}

void TCustomRichEdit::LoadFromString(std::string_view data) {
  if (!plainText_ && richtext::IsRtf(data)) {
    richtext::LoadRtf(*document(), data);
    richtext::RegisterObjectHandler(*document());
  } else {
    setPlainText(FromCp1252Lines(data));
  }
  // Loading replaces the text; its undo history starts here.
  ClearUndo();
  moveCursor(QTextCursor::Start);
}

std::string TCustomRichEdit::SaveToString() const {
  if (plainText_) return Text();
  return richtext::SaveRtf(*document());
}

void TCustomRichEdit::LoadSelectionFromString(std::string_view data) {
  QTextCursor c = textCursor();
  if (!plainText_ && richtext::IsRtf(data)) richtext::InsertRtf(c, data);
  else c.insertText(FromCp1252Lines(data));
  // Sets the edited copy back, so the caret stands where the insertion left it.
  setTextCursor(c);
}

void TCustomRichEdit::LoadFromFile(const std::string& path) {
  // A folder, a pipe or a device is no text to load (and a pipe would block).
  const std::optional<std::string> read = platform::ReadWholeFile(path, kMaxFileBytes);
  if (!read)
    throw EFOpenError("Datei " + text::Utf8ToCp1252(path) + " kann nicht ge\xF6" "ffnet werden. " +
                      platform::SystemErrorReason(ENOENT));
  const std::string& data = *read;
  // Plain text from a file must not go through LoadFromString, which reads the bytes as cp1252: a
  // UTF-8 "ü" (C3 BC) would become two characters.
  if (!plainText_ && richtext::IsRtf(data)) {
    LoadFromString(data);  // RTF names its own code page
    return;
  }
  // A plain text file from the system: UTF-8, or else the stored code page.
  setPlainText(WithLineFeeds(text::TextFileToQString(data)));
  ClearUndo();
  moveCursor(QTextCursor::Start);
}

void TCustomRichEdit::SaveToFile(const std::string& path) const {
  // Written beside the old file and renamed over it: a failed save keeps it.
  // Rich text keeps its own code page rules; plain text goes to the system
  // as UTF-8.
  platform::AtomicSave(path, plainText_ ? text::QStringToUtf8(richtext::PlainText(*document())) : SaveToString());
}

std::string TCustomRichEdit::Text() const {
  return text::QStringToCp1252(richtext::PlainText(*document()));
}

void TCustomRichEdit::SetText(const std::string& text) { setPlainText(FromCp1252Lines(text)); }

// Qt's count includes the final paragraph separator: an empty document has 1 character and so
// length 0, "ab\ncd" has 6 and so length 5.
int TCustomRichEdit::TextLength() const { return document()->characterCount() - 1; }

int TCustomRichEdit::SelStart() const { return textCursor().selectionStart(); }

void TCustomRichEdit::SetSelStart(int pos) {
  QTextCursor c = textCursor();
  // Setting the position without KeepAnchor also drops the selection.
  c.setPosition(std::clamp(pos, 0, TextLength()));
  setTextCursor(c);
}

int TCustomRichEdit::SelLength() const {
  const QTextCursor c = textCursor();
  return c.selectionEnd() - c.selectionStart();
}

void TCustomRichEdit::SetSelLength(int length) { Select(SelStart(), length); }

// Clamps both ends to the text: with 10 characters, start 8 and length 5 select 8 to 10. A
// negative length selects backwards, so start 8 and length -3 make SelStart() 5.
void TCustomRichEdit::Select(int start, int length) {
  QTextCursor c = textCursor();
  start = std::clamp(start, 0, TextLength());
  c.setPosition(start);
  c.setPosition(std::clamp(start + length, 0, TextLength()), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

std::string TCustomRichEdit::SelText() const {
  QString s = textCursor().selectedText();
  // Each paragraph break becomes two characters here but counts as one in SelLength(), so the
  // returned string can be longer than that.
  s.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  s.replace(QChar(0x2028), QChar('\r'));
  return text::QStringToCp1252(s);
}

// Inserts the text literally, even if it is RTF; LoadSelectionFromString is the call that
// interprets it.
void TCustomRichEdit::SetSelText(const std::string& text) {
  QTextCursor c = textCursor();
  c.insertText(FromCp1252Lines(text));
  setTextCursor(c);
}

void TCustomRichEdit::ClearSelection() {
  QTextCursor c = textCursor();
  c.removeSelectedText();
  setTextCursor(c);
}

int TCustomRichEdit::FindText(const std::string& text, int start, int length, unsigned options) const {
  return richtext::FindText(*document(), text::Cp1252ToQString(text), start, length, options);
}

bool TCustomRichEdit::Modified() const { return document()->isModified(); }
void TCustomRichEdit::SetModified(bool value) { document()->setModified(value); }
bool TCustomRichEdit::CanUndo() const { return document()->isUndoAvailable(); }
bool TCustomRichEdit::CanRedo() const { return document()->isRedoAvailable(); }

void TCustomRichEdit::ClearUndo() {
  // Dropping the history must not change whether the text counts as modified, so the flag is read
  // first and set back afterwards.
  const bool modified = document()->isModified();
  document()->clearUndoRedoStacks();
  document()->setModified(modified);
}

QRect TCustomRichEdit::PrintRectTwips(const printing::TPrintJob& job) const {
  if (!pageRect_.isEmpty()) return pageRect_;
  // Device pixels to twips, 1440 to the inch: 4800 pixels at 600 dpi give 11520 twips, or 8
  // inches. Multiplying first keeps the fraction of an inch that integer division would lose.
  return QRect(0, 0, job.PageWidth() * 1440 / job.XResolution(), job.PageHeight() * 1440 / job.YResolution());
}

int TCustomRichEdit::Print(const std::string& caption) {
  printing::TPrintJob job(printerIndex_);
  job.SetTitle(caption);
  job.Begin();
  const QRect rect = PrintRectTwips(job);
  const QRect page(0, 0, job.PhysicalWidth() * 1440 / job.XResolution(), job.PhysicalHeight() * 1440 / job.YResolution());
  richtext::FormatRange fr;
  const int length = TextLength();
  int pos = 0;
  int pages = 0;
  try {
    // The test stands at the end so that an empty text still prints one page. A new page is begun
    // only when a further round needs it, which leaves no blank sheet at the end.
    do {
      if (pages > 0) job.NewPage();
      richtext::FormatRequest rq;
      rq.from = pos;
      rq.rectTwips = rect;
      rq.pageTwips = page;
      rq.dpiX = job.XResolution();
      rq.dpiY = job.YResolution();
      rq.painter = &job.Painter();
      // A line taller than the rectangle is printed alone, clipped, instead
      // of ending the job with the rest of the text unprinted.
      rq.forceLine = true;
      const int next = fr.Format(*document(), rq);
      ++pages;
      // Without progress the same page would be printed again and again.
      if (next <= pos) break;
      pos = next;
    } while (pos < length);
    fr.Release();
    job.End();
  } catch (...) {
    // A failure on any page drops the job and goes on to the caller; lastPrintFile_ then still
    // names the previous print.
    job.Abort();
    throw;
  }
  lastPrintFile_ = job.OutputFile();
  return pages;
}
