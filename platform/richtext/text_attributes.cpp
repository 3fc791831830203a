/*
 * Reads and changes character and paragraph formatting through a shared selection, and provides
 * search, replacement and expression expansion on the document. Getters report the format at the
 * start of the selection. Character setters build a format holding just the properties to change
 * and merge it; paragraph setters fill one field and pass the mask bit for it. Paragraph distances
 * are kept in twips and exposed in whole points. Expansion relies on the replacement function to
 * keep the formatting of the text it replaces.
 */
#include "platform/richtext/text_attributes.h"

#include <QTextBlock>
#include <QTextDocument>
#include <cmath>

#include "platform/text.h"

namespace richtext {

DocumentSelection::DocumentSelection(QTextDocument& doc) : doc_(doc), cursor_(&doc) {}

namespace {

// The attributes of a selection without a cursor: its document's default
// font, plain, automatic colour.
CharFormat DefaultCharFormat(const QTextDocument* doc) {
  // An empty format carries no properties of its own, so the result comes from the document's
  // defaults.
  if (doc) return GetCharFormat(QTextCharFormat(), *doc);
  CharFormat cf;
  cf.size = 12;
  return cf;
}

}  // namespace

QTextCharFormat TTextAttributes::Current() const {
  QTextCursor c = sel_.Cursor();
  if (c.hasSelection()) {
    // The format of the selection's first character.
    QTextCursor first(c.document());
    // A cursor reports the format of the character before it, hence the + 1: for a selection from
    // 5 to 9, position 6 gives the format of character 5.
    first.setPosition(std::min(c.selectionStart(), c.selectionEnd()) + 1);
    return first.charFormat();
  }
  return c.charFormat();
}

// Properties missing from f keep their value in each part of the selection. Without a selection,
// Qt holds the merged format in the cursor itself for text inserted next, so the changed copy has
// to be stored back.
void TTextAttributes::Merge(const QTextCharFormat& f) {
  QTextCursor c = sel_.Cursor();
  if (c.isNull()) return;
  c.mergeCharFormat(f);
  sel_.SetCursor(c);
}

CharFormat TTextAttributes::Get() const {
  const QTextCursor c = sel_.Cursor();
  if (c.isNull()) return DefaultCharFormat(sel_.Document());
  return GetCharFormat(Current(), *c.document());
}

std::string TTextAttributes::Name() const { return text::QStringToCp1252(Get().name); }
void TTextAttributes::SetName(const std::string& name) {
  QTextCharFormat f;
  f.setFontFamilies(QStringList{text::Cp1252ToQString(name)});
  Merge(f);
}
// Rounds halves up, so a 10.5 point font reads as 11.
int TTextAttributes::Size() const { return static_cast<int>(std::lround(Get().size)); }
void TTextAttributes::SetSize(int points) {
  if (points <= 0) return;
  QTextCharFormat f;
  f.setFontPointSize(points);
  Merge(f);
}
unsigned TTextAttributes::Style() const {
  const CharFormat cf = Get();
  return (cf.bold ? fsBold : 0u) | (cf.italic ? fsItalic : 0u) | (cf.underline ? fsUnderline : 0u) |
         (cf.strikeOut ? fsStrikeOut : 0u);
}
// Writes all four properties, so a flag that is absent switches its style off: passing fsBold
// alone also clears italic, underline and strike-out.
void TTextAttributes::SetStyle(unsigned style) {
  QTextCharFormat f;
  f.setFontWeight(style & fsBold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(style & fsItalic);
  f.setFontUnderline(style & fsUnderline);
  f.setFontStrikeOut(style & fsStrikeOut);
  Merge(f);
}
QColor TTextAttributes::Color() const { return Get().color; }
void TTextAttributes::SetColor(const QColor& c) {
  QTextCursor cur = sel_.Cursor();
  if (cur.isNull()) return;
  // Merging can add or change a property but not remove one, so the colour is cleared on a copy of
  // each existing format, which then replaces the old one.
  if (!c.isValid()) {
    // Automatic: drop the explicit colour.
    if (cur.hasSelection()) {
      const int a = cur.selectionStart(), b = cur.selectionEnd();
      QTextCursor walk(cur.document());
      for (int p = a; p < b;) {
        walk.setPosition(p);
        QTextBlock blk = walk.block();
        // The position of the block's separator; one further is the next block. A block at 0 with
        // five characters has length 6, so this is 5 and the walk goes on at 6.
        const int blockEnd = blk.position() + blk.length() - 1;
        for (auto it = blk.begin(); !it.atEnd(); ++it) {
          const QTextFragment fr = it.fragment();
          // Limits the change to the part of the fragment inside the selection.
          const int fs = std::max(a, fr.position()), fe = std::min(b, fr.position() + fr.length());
          if (fe <= fs) continue;
          QTextCharFormat f = fr.charFormat();
          f.clearForeground();
          QTextCursor part(cur.document());
          part.setPosition(fs);
          part.setPosition(fe, QTextCursor::KeepAnchor);
          // Replaces the whole format, so f must be the fragment's own format minus the colour;
          // the fragments' other differences survive that way.
          part.setCharFormat(f);
        }
        p = blockEnd + 1;
      }
    } else {
      QTextCharFormat f = cur.charFormat();
      f.clearForeground();
      cur.setCharFormat(f);
      sel_.SetCursor(cur);
    }
    return;
  }
  QTextCharFormat f;
  f.setForeground(c);
  Merge(f);
}
// An empty name or a size of zero or less leaves that property unchanged, while the four style
// flags are always applied. An invalid colour means automatic and needs the separate clearing step
// after the merge.
void TTextAttributes::Set(const CharFormat& cf) {
  QTextCharFormat f;
  if (!cf.name.isEmpty()) f.setFontFamilies(QStringList{cf.name});
  if (cf.size > 0) f.setFontPointSize(cf.size);
  f.setFontWeight(cf.bold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(cf.italic);
  f.setFontUnderline(cf.underline);
  f.setFontStrikeOut(cf.strikeOut);
  if (cf.color.isValid()) f.setForeground(cf.color);
  Merge(f);
  if (!cf.color.isValid()) SetColor(QColor());
}

ParagraphFormat TParaAttributes::Get() const {
  const QTextCursor c = sel_.Cursor();
  if (c.isNull()) return ParagraphFormat();
  // A selection over several paragraphs reports the first one.
  return GetParagraphFormat(c.document()->findBlock(std::min(c.selectionStart(), c.selectionEnd())));
}
void TParaAttributes::Set(const ParagraphFormat& pf, unsigned mask) {
  QTextCursor c = sel_.Cursor();
  SetParagraphFormat(c, pf, mask);
}
namespace {
// A point is 20 twips. Values set here come back exact, 18 points being 360 twips, but others are
// rounded: 710 twips read as 36.
int ToPoints(int twips) { return static_cast<int>(std::lround(twips / 20.0)); }
}  // namespace
int TParaAttributes::FirstIndent() const { return ToPoints(Get().startIndent); }
void TParaAttributes::SetFirstIndent(int v) {
  ParagraphFormat pf;
  pf.startIndent = v * 20;
  Set(pf, pfmStartIndent);
}
// This is the indent of later lines relative to the first line, not to the margin; the RTF writer
// adds startIndent and offset to get \li.
int TParaAttributes::LeftIndent() const { return ToPoints(Get().offset); }
void TParaAttributes::SetLeftIndent(int v) {
  ParagraphFormat pf;
  pf.offset = v * 20;
  Set(pf, pfmOffset);
}
int TParaAttributes::RightIndent() const { return ToPoints(Get().rightIndent); }
void TParaAttributes::SetRightIndent(int v) {
  ParagraphFormat pf;
  pf.rightIndent = v * 20;
  Set(pf, pfmRightIndent);
}
Alignment TParaAttributes::GetAlignment() const { return Get().alignment; }
void TParaAttributes::SetAlignment(Alignment a) {
  ParagraphFormat pf;
  pf.alignment = a;
  Set(pf, pfmAlignment);
}
TNumberingStyle TParaAttributes::Numbering() const {
  return Get().bullet ? TNumberingStyle::nsBullet : TNumberingStyle::nsNone;
}
void TParaAttributes::SetNumbering(TNumberingStyle n) {
  QTextCursor c = sel_.Cursor();
  ParagraphFormat pf;
  // Any style other than nsBullet removes the bullet.
  pf.bullet = n == TNumberingStyle::nsBullet;
  SetParagraphFormat(c, pf, pfmNumbering);
}
int TParaAttributes::TabCount() const { return static_cast<int>(Get().tabs.size()); }
int TParaAttributes::Tab(int index) const {
  const auto tabs = Get().tabs;
  if (index < 0 || index >= static_cast<int>(tabs.size())) return 0;
  return ToPoints(tabs[static_cast<size_t>(index)]);
}

// Returns the document position of the first match, or -1 for empty text or no match within the
// range. A negative length searches to the end of the document.
int FindText(const QTextDocument& doc, const QString& text, int start, int length, unsigned options) {
  if (text.isEmpty()) return -1;
  const int docLen = doc.characterCount() - 1;
  start = std::clamp(start, 0, docLen);
  const int end = length < 0 ? docLen : std::min(docLen, start + length);
  QTextDocument::FindFlags flags;
  if (options & stMatchCase) flags |= QTextDocument::FindCaseSensitively;
  if (options & stWholeWord) flags |= QTextDocument::FindWholeWords;
  // The cursor constructor wants a non-const document; the cursor is used only to mark where the
  // search starts.
  QTextCursor from(const_cast<QTextDocument*>(&doc));
  from.setPosition(start);
  const QTextCursor found = doc.find(text, from, flags);
  // Only the first match needs testing, since later ones end further on. In "abcabc" with start 1
  // and length 3 the range ends at 4, so the match from 3 to 6 is refused.
  if (found.isNull() || found.selectionEnd() > end) return -1;
  return found.selectionStart();
}

// Replaces [from, to) as one undo step and returns the position after the new text. Out-of-range
// positions are clamped, and an empty range is a plain insertion.
int ReplaceRange(QTextDocument& doc, int from, int to, const QString& text) {
  const int docLen = doc.characterCount() - 1;
  from = std::clamp(from, 0, docLen);
  to = std::clamp(to, from, docLen);
  // The format of the range's first character (a cursor reports the format
  // of the character before it).
  QTextCursor probe(&doc);
  probe.setPosition(to > from ? from + 1 : from);
  // Has to be read before the insertion, which removes the character it comes from.
  const QTextCharFormat keep = probe.charFormat();
  QTextCursor c(&doc);
  c.beginEditBlock();
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  c.insertText(text, keep);
  c.endEditBlock();
  return c.position();
}

// Replaces each %%expression%% with its evaluated text, then handles the %DEL marks. The outer
// edit block covers the edits made through other cursors too, so everything is undone in one step.
void ExpandInlineExpressions(QTextDocument& doc, const std::function<QString(const QString&)>& evaluate) {
  const QString mark = QStringLiteral("%%");
  QTextCursor c(&doc);
  c.beginEditBlock();
  for (;;) {
    // Searches from the top each time because earlier edits shift positions. A result that itself
    // contains marks is therefore expanded in turn.
    const QTextCursor open = doc.find(mark, 0, QTextDocument::FindCaseSensitively);
    if (open.isNull()) break;
    const int a = open.selectionStart();
    QTextCursor del(open);
    // With the opening mark gone, the next search finds the closing one. In "x%%1+2%%y", a is 1
    // and the text becomes "x1+2%%y", so b is 4 and [1, 4) is "1+2".
    del.removeSelectedText();
    const QTextCursor close = doc.find(mark, 0, QTextDocument::FindCaseSensitively);
    if (close.isNull()) break;  // an opening mark alone is just deleted
    const int b = close.selectionStart();
    QTextCursor del2(close);
    del2.removeSelectedText();
    if (b < a) continue;
    QTextCursor sel(&doc);
    sel.setPosition(a);
    sel.setPosition(b, QTextCursor::KeepAnchor);
    // Only the first 255 characters reach the evaluator, though the whole range is replaced. Line
    // breaks are widened after the cut, so the string passed on can be longer than 255.
    QString expr = sel.selectedText().left(255);
    expr.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    ReplaceRange(doc, a, b, evaluate(expr));
  }
  // Paragraphs reading "%DEL", last to first.
  QTextBlock b = doc.lastBlock();
  while (b.isValid()) {
    // Fetched first, because removing b's text and break below can remove the block itself.
    QTextBlock prev = b.previous();
    if (b.text().trimmed() == QLatin1String("%DEL")) {
      QTextCursor bc(b);
      if (prev.isValid()) {
        // Starts at the break before the paragraph so that it disappears with the text. With "ab"
        // at 0 and "%DEL" at 3, this selects 2 to 7.
        bc.setPosition(prev.position() + prev.length() - 1);
        bc.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
      } else {
        bc.setPosition(b.position());
        // The first paragraph has no break before it, so the one after it goes instead; a sole
        // paragraph is just emptied.
        bc.setPosition(b.next().isValid() ? b.next().position() : b.position() + b.length() - 1,
                       QTextCursor::KeepAnchor);
      }
      bc.removeSelectedText();
    }
    b = prev;
  }
  // Removes marks that share a paragraph with other text. Restarting from the top also catches a
  // mark formed by a removal, as in "%D%DELEL".
  for (;;) {
    QTextCursor f = doc.find(QStringLiteral("%DEL"), 0, QTextDocument::FindCaseSensitively);
    if (f.isNull()) break;
    f.removeSelectedText();
  }
  c.endEditBlock();
}

}  // namespace richtext
