#pragma once
// Small helpers for the rich-text tests.

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <string>

#include "platform/richtext/rich_format.h"

namespace richtest {

// The format of the character at pos (the format a cursor after it reports).
inline QTextCharFormat CharAt(const QTextDocument& doc, int pos) {
  QTextCursor c(const_cast<QTextDocument*>(&doc));
  c.setPosition(pos + 1);
  return c.charFormat();
}

inline richtext::CharFormat AttrAt(const QTextDocument& doc, int pos) {
  return richtext::GetCharFormat(CharAt(doc, pos), doc);
}

// Position of the first occurrence of s in the document's text, -1 if none.
inline int Find(const QTextDocument& doc, const QString& s) {
  const QTextCursor c = doc.find(s, 0, QTextDocument::FindCaseSensitively);
  return c.isNull() ? -1 : c.selectionStart();
}

inline richtext::ParagraphFormat ParaAt(const QTextDocument& doc, int pos) {
  return richtext::GetParagraphFormat(doc.findBlock(pos));
}

// Paragraph texts.
inline QStringList Paragraphs(const QTextDocument& doc) {
  QStringList out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) out << b.text();
  return out;
}

}  // namespace richtest
