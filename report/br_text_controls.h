#pragma once
// The text controls of a band: label, memo, data-field text, expression
// and system data. Text is cut into print lines (words wrapped to the width,
// never broken but in an expression's error) and printed line by line;
// with AutoStretch the band grows and the remaining lines continue on the
// next page. An expression's error stays inside the element's own box.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component/strings.h"
#include "report/br_printable.h"
#include "report/evaluator.h"

class TDataSet;
class TField;

using TBRLabelOnPrintEvent = std::function<void(TObject* sender, std::string& value)>;

class TBRCustomLabel : public TBRPrintable {
  TV_CLASS(TBRCustomLabel)
public:
  explicit TBRCustomLabel(TComponent* owner);
  ~TBRCustomLabel() override;

  virtual bool UsesCaptionText() const { return true; }
  virtual void FormatLines();
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v);
  const std::string& PrintText() const { return printText_; }
  void SetPrintText(const std::string& v) {
    printText_ = v;
    formatted_ = false;
  }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v) { autoSize_ = v; formatted_ = false; }
  bool AutoStretch = false;
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v) { wordWrap_ = v; formatted_ = false; }
  TStringList& Lines() { return lines_; }
  const std::vector<std::string>& FormattedLines() const { return formattedLines_; }
  int NextLine() const { return nextLine_; }
  TBRLabelOnPrintEvent OnPrint;

  void BeginPrinting() override;
  void PrintAt(double ofsX, double ofsY) override;
  int ProgressMark() const override { return linesPrinted_; }
  void DefineProperties(TFiler& filer) override;
  void Loaded() override;
  // Design view: Color, the frame, the lines in the font scaled by the
  // zoom, aligned as printed, and the corner marks.
  void Paint(printing::TCanvas& canvas) override;
  // The lines the design view shows.
  void DesignLines(TStringList& lines);
  // The lines are laid out again in the new parent.
  void SetParent(TWinControl* parent) override;

protected:
  // Pixel width of a text (96 dpi, design zoom 100).
  int MeasureWidth(const std::string& text) const;
  int LayoutLineHeight() const;
  void SplitText(const std::string& text);
  void MeasureLines(double& height);
  void ChangeName(const std::string& newName) override;
  // A new font changes the measures: the lines are laid out again.
  void FontChanged(TObject* sender) override;
  void ParentFontChanged() override;
  // Words wider than the box go on in the next lines instead of being cut:
  // for a text that must be read whole, such as an expression's error.
  bool BreakLongWords() const { return breakLongWords_; }
  void SetBreakLongWords(bool v) {
    breakLongWords_ = v;
    formatted_ = false;
  }
  // The printed lines stay inside the control's box: as many as its height
  // holds, the last of them carrying the rest of the text cut at the box's
  // edge. The band never grows for them and they never go on to a next page.
  bool KeepsInBox() const { return keepInBox_; }
  void SetKeepInBox(bool v) {
    keepInBox_ = v;
    formatted_ = false;
  }

private:
  // Not while the reader builds the label: its caption, font and bounds
  // arrive one by one, and the label is laid out again once it is loaded.
  bool Relayouts() const;
  void AddWord(std::string& line, std::string word, bool& stopped);
  void BreakWord(std::string& line, std::string word);
  void SplitParagraph(const std::string& paragraph);
  // Folds the lines beyond what a box of height holds into its last line,
  // cut to the width; false when they all fit (nothing changed).
  bool FoldIntoBox(double height, double lineHeight);
  std::string caption_, printText_;
  bool autoSize_ = true, wordWrap_ = true, breakLongWords_ = false, keepInBox_ = false;
  bool formatted_ = false, resizing_ = false;
  TStringList lines_;
  // The print lines: a plain list, rebuilt by every formatting.
  std::vector<std::string> formattedLines_;
  int nextLine_ = 0;
  int linesPrinted_ = 0;
  int linesPrintedThisCall_ = 0;
  int fontSize_ = 0;
};

class TBRLabel : public TBRCustomLabel {
  TV_CLASS(TBRLabel)
public:
  using TBRCustomLabel::TBRCustomLabel;
  std::string EditorClass() const override { return "TBRLabelEditor"; }
};

class TBRMemo : public TBRCustomLabel {
  TV_CLASS(TBRMemo)
public:
  explicit TBRMemo(TComponent* owner);
  bool UsesCaptionText() const override { return false; }
  void MeasureStretchedHeight(double& height) override { MeasureLines(height); }
  bool StretchesWithBand() const override { return true; }
  void PrintAt(double ofsX, double ofsY) override;
};

class TBRDBText : public TBRCustomLabel {
  TV_CLASS(TBRDBText)
  TV_NOTIFIED_BY_LINKS(TBRDBText)
public:
  explicit TBRDBText(TComponent* owner);
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* ds);
  const std::string& DataField() const { return dataField_; }
  void SetDataField(const std::string& v);
  std::string Mask;
  bool UsesCaptionText() const override { return !isMemoField_; }
  bool StretchesWithBand() const override { return true; }
  void BeginPrinting() override;
  void PrintAt(double ofsX, double ofsY) override;
  void EndPrinting() override;
  void CurrentFieldText(std::string& text) override;
  void MeasureStretchedHeight(double& height) override;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  TField* CurrentField();
  TDataSet* dataSet_ = nullptr;
  std::string dataField_;
  TField* field_ = nullptr;
  int fieldIndex_ = -1;
  bool fieldFound_ = false;
  bool isMemoField_ = false;
};

class TBRExpr : public TBRCustomLabel {
  TV_CLASS(TBRExpr)
public:
  explicit TBRExpr(TComponent* owner);
  ~TBRExpr() override;
  const std::string& Expression() const { return expression_; }
  void SetExpression(const std::string& v);
  const std::string& Mask() const { return mask_; }
  void SetMask(const std::string& v);
  std::string EditorClass() const override { return "TBRExprEditor"; }
  TComponent* Master = nullptr;
  bool ResetAfterPrint = false;
  void ExpressionValue(TBREvValue& value);
  void ResetExpression();
  void BeginPrinting() override;
  void HandleBandEvent(TObject* sender, int code) override;
  void PrintAt(double ofsX, double ofsY) override;
  void EndPrinting() override;

private:
  void RebuildCaption();
  std::string expression_, mask_;
  std::unique_ptr<TBREvaluator> evaluator_;
};

enum class TBRSysDataType : int { brsTime, brsDate, brsDateTime, brsPageNumber, brsReportTitle, brsDetailCount, brsDetailNo };

class TBRSysData : public TBRCustomLabel {
  TV_CLASS(TBRSysData)
public:
  explicit TBRSysData(TComponent* owner);
  TBRSysDataType Data() const { return data_; }
  void SetData(TBRSysDataType v);
  const std::string& Text() const { return text_; }
  void SetText(const std::string& v);
  void PrintAt(double ofsX, double ofsY) override;

private:
  void RebuildCaption();
  TBRSysDataType data_ = TBRSysDataType::brsTime;
  std::string text_;
};
