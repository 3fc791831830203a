#pragma once
// Rich text on a band: a widget-free document laid out by the format-range
// engine (twips), printed page by page from the first character that did
// not fit. A growing band is measured first and rendered once, so no line
// is drawn twice.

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

private:
  QTextDocument& RunDocument() const;
  std::unique_ptr<QTextDocument> document_;
  std::unique_ptr<QTextDocument> runDocument_;
  richtext::FormatRange range_;
  int nextPosition_ = 0;
  int placed_ = 0;
};

class TBRRichText : public TBRCustomRichText {
  TV_CLASS(TBRRichText)
public:
  using TBRCustomRichText::TBRCustomRichText;
};

class TBRDBRichText : public TBRCustomRichText {
  TV_CLASS(TBRDBRichText)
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
