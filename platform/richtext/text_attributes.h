#pragma once
// Attribute objects over a selection, find and range replacement, and the
// in-line expression expansion of rich text. They act through a
// RichSelection: a document with a cursor (widget-free, see DocumentSelection)
// or a rich-edit control's own selection. A control may have no cursor for a
// moment (while it replaces its whole text, its selection-change signal comes
// with none): the attributes then read as the defaults and changes are
// dropped.

#include <QColor>
#include <QTextCursor>
#include <functional>
#include <string>

#include "platform/richtext/rich_format.h"

class QTextDocument;

namespace richtext {

class RichSelection {
public:
  virtual ~RichSelection() = default;
  virtual QTextCursor Cursor() const = 0;
  virtual void SetCursor(const QTextCursor& cursor) = 0;
  // The document whose defaults answer while there is no cursor.
  virtual const QTextDocument* Document() const {
    const QTextCursor c = Cursor();
    return c.isNull() ? nullptr : c.document();
  }
};

// A cursor on a document of its own.
class DocumentSelection : public RichSelection {
public:
  explicit DocumentSelection(QTextDocument& doc);
  QTextCursor Cursor() const override { return cursor_; }
  void SetCursor(const QTextCursor& cursor) override { cursor_ = cursor; }
  const QTextDocument* Document() const override { return &doc_; }

private:
  QTextDocument& doc_;
  QTextCursor cursor_;
};

// Font styles as a set.
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// Character attributes of the selection, or without one of what is typed next.
class TTextAttributes {
public:
  explicit TTextAttributes(RichSelection& sel) : sel_(sel) {}
  std::string Name() const;  // cp1252
  void SetName(const std::string& name);
  int Size() const;          // points
  void SetSize(int points);
  unsigned Style() const;
  void SetStyle(unsigned style);
  QColor Color() const;      // invalid: automatic
  void SetColor(const QColor& c);
  CharFormat Get() const;
  void Set(const CharFormat& cf);

private:
  QTextCharFormat Current() const;
  void Merge(const QTextCharFormat& f);
  RichSelection& sel_;
};

enum class TNumberingStyle { nsNone, nsBullet };

// Paragraph attributes of the selection's (first) paragraph; changes go to
// every paragraph of the selection. Indents are in twips / 20:
// FirstIndent = first line from the left edge, LeftIndent = the other lines
// relative to the first line.
class TParaAttributes {
public:
  explicit TParaAttributes(RichSelection& sel) : sel_(sel) {}
  int FirstIndent() const;
  void SetFirstIndent(int v);
  int LeftIndent() const;
  void SetLeftIndent(int v);
  int RightIndent() const;
  void SetRightIndent(int v);
  Alignment GetAlignment() const;
  void SetAlignment(Alignment a);
  TNumberingStyle Numbering() const;
  void SetNumbering(TNumberingStyle n);
  int TabCount() const;
  int Tab(int index) const;  // twips / 20
  ParagraphFormat Get() const;
  void Set(const ParagraphFormat& pf, unsigned mask);

private:
  RichSelection& sel_;
};

enum TSearchType : unsigned { stWholeWord = 1, stMatchCase = 2 };

// Position of the first match of text in [start, start + length) (length -1:
// to the end), or -1.
int FindText(const QTextDocument& doc, const QString& text, int start, int length, unsigned options);

// Replaces [from, to) by text in the format of the range's first character,
// as one undo step. Returns the position after the replacement.
int ReplaceRange(QTextDocument& doc, int from, int to, const QString& text);

// Expands in-line expressions: every text between two "%%" marks is replaced
// by evaluate(text) (at most 255 characters are passed) in the formatting of
// the marked text; an opening "%%" without a closing one is deleted. Then
// every paragraph whose trimmed text is "%DEL" is deleted (last to first) and
// every remaining "%DEL" is removed.
void ExpandInlineExpressions(QTextDocument& doc, const std::function<QString(const QString&)>& evaluate);

}  // namespace richtext
