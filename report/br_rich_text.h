#pragma once
// Rich text on a band: a widget-free document laid out by the format-range
// engine (twips), printed page by page from the first character that did
// not fit. A growing band is measured first and rendered once, so no line
// is drawn twice.

#include <QPointer>
#include <QTextDocument>
#include <memory>
#include <string>

#include "platform/richtext/format_range.h"
#include "report/br_printable.h"

class QTextDocument;
class TDataSet;
class TField;

class TBRCustomRichText : public TBRPrintable {
  TV_CLASS(TBRCustomRichText)
public:
  explicit TBRCustomRichText(TComponent* owner);
  ~TBRCustomRichText() override;
  QTextDocument& Document() const { return *document_; }
  bool AutoStretch = false;
  int NextPosition() const { return nextPosition_; }
  // The text as RTF, or plain text when it is not RTF.
  void SetRichText(const std::string& text);
  std::string RichText() const;

  void BeginPrinting() override;
  void PrintAt(double ofsX, double ofsY) override;
  void EndPrinting() override;
  void MeasureStretchedHeight(double& height) override;
  bool StretchesWithBand() const override { return true; }
  int ProgressMark() const override { return placed_; }
  // Design view: the text in the control, scaled by the zoom.
  void Paint(printing::TCanvas& canvas) override;

protected:
  // A print of the text from its start (not a continuation on a new page)
  // begins: a descendant may print a changed copy of text for it, kept for
  // the continuations; null prints the text itself.
  virtual std::unique_ptr<QTextDocument> StartPrintDocument(const QTextDocument& text) {
    (void)text;
    return nullptr;
  }

private:
  QTextDocument& RunDocument() const;
  std::unique_ptr<QTextDocument> document_;
  std::unique_ptr<QTextDocument> runDocument_;
  std::unique_ptr<QTextDocument> printDocument_;
  richtext::FormatRange range_;
  int nextPosition_ = 0;
  int placed_ = 0;
};

class TBRRichText : public TBRCustomRichText {
  TV_CLASS(TBRRichText)
public:
  using TBRCustomRichText::TBRCustomRichText;
  // The document of a rich edit on the application's form (the edit owns
  // it; a destroyed edit reads as none). Setting it copies its text in;
  // every run prints the edit's text as it is when the run starts.
  QTextDocument* ParentRichEdit() const { return parentRichEdit_; }
  void SetParentRichEdit(QTextDocument* edit);
  // The text as RTF (or plain text); writing also writes the parent rich
  // edit when one is set.
  std::string Lines() const { return RichText(); }
  void SetLines(const std::string& text);
  // Copies the parent rich edit's text, on the edit's thread, before a run
  // on a worker.
  void PrepareThreadedRun() override;
  void BeginPrinting() override;
  void DefineProperties(TFiler& filer) override;

private:
  void TakeParentText();
  QPointer<QTextDocument> parentRichEdit_;
};

class TBRDBRichText : public TBRCustomRichText {
  TV_CLASS(TBRDBRichText)
  TV_NOTIFIED_BY_LINKS(TBRDBRichText)
public:
  using TBRCustomRichText::TBRCustomRichText;
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* ds);
  std::string DataField;
  void BeginPrinting() override;
  void PrintAt(double ofsX, double ofsY) override;
  void EndPrinting() override;
  void CurrentFieldText(std::string& text) override;
  void MeasureStretchedHeight(double& height) override;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  TDataSet* dataSet_ = nullptr;
  TField* field_ = nullptr;
};
