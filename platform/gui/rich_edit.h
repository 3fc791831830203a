#pragma once
// TCustomRichEdit: the platform's rich edit, a QTextEdit that keeps its text
// as rich text (RTF through platform/richtext) unless PlainText is set.
// Lines are paragraphs (not display lines); positions count a paragraph
// break as one character. Print lays the text out page by page through the
// format-range engine on a printer of platform/printing.

#include <QTextEdit>
#include <functional>
#include <memory>
#include <string>

#include "platform/component/strings.h"
#include "platform/richtext/text_attributes.h"

namespace printing {
class TPrintJob;
}

class TCustomRichEdit;

// The lines of a rich edit: every call reads or changes the editor's text.
class TRichEditStrings : public TStrings {
public:
  explicit TRichEditStrings(TCustomRichEdit& edit) : edit_(edit) {}
  int Count() const override;
  const std::string& Strings(int index) const override;
  void SetStrings(int index, const std::string& s) override;
  int Add(const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;
  std::string Text() const override;
  // RTF unless the editor is in plain-text mode or the text is not RTF.
  void SetText(std::string_view text) override;

protected:
  // The longest line Strings returns (longer lines are cut).
  virtual int MaxLineLength() const { return 0; }
  TCustomRichEdit& edit_;

private:
  mutable std::vector<std::string> cache_;
};

class TCustomRichEdit : public QTextEdit {
  Q_OBJECT
public:
  explicit TCustomRichEdit(QWidget* parent = nullptr);
  ~TCustomRichEdit() override;

  TStrings& Lines() { return *lines_; }
  bool PlainText() const { return plainText_; }
  void SetPlainText(bool value) { plainText_ = value; }

  // The whole content as bytes: RTF, or cp1252 text with CR LF in plain-text
  // mode. Loading data that is not RTF loads it as plain text.
  void LoadFromString(std::string_view data);
  std::string SaveToString() const;
  // Over the selection (RTF unless plain-text mode).
  void LoadSelectionFromString(std::string_view data);
  // A file (path in UTF-8): RTF unless plain-text mode; any other text is
  // read as UTF-8 (with or without byte order mark) when it is valid UTF-8,
  // else as cp1252. EFOpenError for a file that cannot be read, is not a
  // regular file or is larger than 64 MB.
  void LoadFromFile(const std::string& path);
  // Replaces the file whole (EFCreateError, EFileInUseError while another
  // writer holds it): a failed save leaves the old file as it was. RTF, or
  // in plain-text mode the text in UTF-8 with CR LF line ends.
  void SaveToFile(const std::string& path) const;
  // Plain text, paragraphs joined by CR LF (cp1252).
  std::string Text() const;
  void SetText(const std::string& text);
  int TextLength() const;  // a paragraph break counts one

  int SelStart() const;
  void SetSelStart(int pos);
  int SelLength() const;
  void SetSelLength(int length);
  void Select(int start, int length);
  std::string SelText() const;
  void SetSelText(const std::string& text);
  void SelectAll() { selectAll(); }
  void ClearSelection();

  richtext::TTextAttributes& SelAttributes() { return *selAttributes_; }
  richtext::TParaAttributes& Paragraph() { return *paragraph_; }
  richtext::RichSelection& Selection() { return *selection_; }

  // Position of text in [start, start + length), or -1 (richtext::stMatchCase, stWholeWord).
  int FindText(const std::string& text, int start, int length, unsigned options) const;

  bool Modified() const;
  void SetModified(bool value);
  bool ReadOnly() const { return isReadOnly(); }
  void SetReadOnly(bool value) { setReadOnly(value); }
  bool CanUndo() const;
  bool CanRedo() const;
  void Undo() { undo(); }
  void Redo() { redo(); }
  void ClearUndo();
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value) { maxLength_ = value; }

  // Printing: the printer (index into printing::PrinterList, -1 the default)
  // and the page rectangle in twips (empty: the printable area).
  int PrinterIndex() const { return printerIndex_; }
  void SetPrinterIndex(int index) { printerIndex_ = index; }
  QRect PageRect() const { return pageRect_; }
  void SetPageRect(const QRect& twips) { pageRect_ = twips; }
  // Prints the text with caption as job title; returns the pages printed.
  // A line taller than the print rectangle gets a page of its own, clipped.
  virtual int Print(const std::string& caption);
  // The output file of the last print on the virtual "PDF" printer.
  const std::string& LastPrintFile() const { return lastPrintFile_; }

  std::function<void()> OnChange;
  std::function<void()> OnSelectionChange;

protected:
  // The rectangle to print into, twips from the printable area's corner.
  virtual QRect PrintRectTwips(const printing::TPrintJob& job) const;
  // Text changes made by the control itself do not count as user changes.
  virtual void Change();
  virtual void SelectionChange();
  bool InternalChange() const { return internalChange_ > 0; }
  class InternalChangeScope {
  public:
    explicit InternalChangeScope(TCustomRichEdit& e) : e_(e) { ++e_.internalChange_; }
    ~InternalChangeScope() { --e_.internalChange_; }

  private:
    TCustomRichEdit& e_;
  };
  void SetLines(std::unique_ptr<TRichEditStrings> lines) { lines_ = std::move(lines); }

private:
  std::unique_ptr<TRichEditStrings> lines_;
  std::unique_ptr<richtext::RichSelection> selection_;
  std::unique_ptr<richtext::TTextAttributes> selAttributes_;
  std::unique_ptr<richtext::TParaAttributes> paragraph_;
  bool plainText_ = false;
  int maxLength_ = 0;
  int printerIndex_ = -1;
  QRect pageRect_;
  int internalChange_ = 0;
  std::string lastPrintFile_;
};
