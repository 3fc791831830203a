/*
 * Lays out and prints the text elements of a report: fixed text, several lines, a field's value, a
 * computed expression or a system value. The shared base class splits the text into
 * formattedLines_ and draws them from nextLine_ on, so that a text cut off by the end of a page
 * can go on with the next line. The descendants mainly supply the text: at each print they fetch
 * their value, hand it over as print text, caption or lines, and then call the base class's
 * PrintAt. BeginPrinting has to run before that, since it resets the line counters and binds
 * fields and expressions; where a descendant has an EndPrinting, it lets go of them and brings the
 * design caption back.
 */
#include "report/br_text_controls.h"

#include <QPainter>
#include <QRect>
#include <algorithm>

#include "platform/clock.h"
#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/printing/canvas.h"
#include "platform/text.h"
#include "report/band_rep.h"
#include "report/br_font_metrics.h"
#include "report/br_bands.h"
#include "report/br_printer.h"
#include "report/function_library.h"

namespace {
// The numbers are the TBRSysDataType values that the Data property casts to and from, so this
// table and the enumeration have to change together.
const TIdentMap& SysDataIdents() {
  static const TIdentMap map{{0, "brsTime"},        {1, "brsDate"},        {2, "brsDateTime"}, {3, "brsPageNumber"},
                             {4, "brsReportTitle"}, {5, "brsDetailCount"}, {6, "brsDetailNo"}};
  return map;
}
}  // namespace

const TClassInfo& TBRCustomLabel::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRCustomLabel>("TBRCustomLabel", &TBRPrintable::StaticClass())
          .Bool("AutoSize", &TBRCustomLabel::AutoSize, &TBRCustomLabel::SetAutoSize, true)
          .Bool("AutoStretch", &TBRCustomLabel::AutoStretch, &TBRCustomLabel::AutoStretch, false)
          .Str("Caption", &TBRCustomLabel::Caption, &TBRCustomLabel::SetCaption)
          .Int("Color", &TControl::Color, &TControl::SetColor, clWindow, &component::ColorIdents())
          .Stored(&TControl::IsColorStored)
          .Object<TFont>("Font", &TControl::Font, &TControl::SetFont)
          .Stored(&TControl::IsFontStored)
          .Bool("ParentFont", &TControl::ParentFont, &TControl::SetParentFont, true)
          .Bool("WordWrap", &TBRCustomLabel::WordWrap, &TBRCustomLabel::SetWordWrap, true)
          .Bool("Transparent", &TBRPrintable::Transparent, &TBRPrintable::SetTransparent, false)
          .Build();
  return info;
}
const TClassInfo& TBRLabel::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRLabel>("TBRLabel", &TBRCustomLabel::StaticClass()).Creatable().Build();
  return info;
}
// Lines has no setter here, so the getter hands out the memo's own list. The const_cast is needed
// because Lines() is not a const method.
const TClassInfo& TBRMemo::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRMemo>("TBRMemo", &TBRCustomLabel::StaticClass())
          .Creatable()
          .Object<TStrings>("Lines", [](const TBRMemo& m) { return &const_cast<TBRMemo&>(m).Lines(); }, nullptr)
          .Build();
  return info;
}
const TClassInfo& TBRDBText::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TBRDBText>("TBRDBText", &TBRCustomLabel::StaticClass())
                                     .Creatable()
                                     .Object<TDataSet>("DataSet", &TBRDBText::DataSet, &TBRDBText::SetDataSet)
                                     .Str("DataField", &TBRDBText::DataField, &TBRDBText::SetDataField)
                                     .Str("Mask", &TBRDBText::Mask, &TBRDBText::Mask)
                                     .Build();
  return info;
}
// Master takes any component; BeginPrinting sorts out by type whether the expression can be
// registered with it.
const TClassInfo& TBRExpr::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRExpr>("TBRExpr", &TBRCustomLabel::StaticClass())
          .Creatable()
          .Str("Expression", &TBRExpr::Expression, &TBRExpr::SetExpression)
          .Str("Mask", &TBRExpr::Mask, &TBRExpr::SetMask)
          .Object<TComponent>("Master", [](const TBRExpr& e) { return e.Master; },
                              [](TBRExpr& e, TComponent* m) { e.Master = m; })
          .Bool("ResetAfterPrint", &TBRExpr::ResetAfterPrint, &TBRExpr::ResetAfterPrint, false)
          .Build();
  return info;
}
const TClassInfo& TBRSysData::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRSysData>("TBRSysData", &TBRCustomLabel::StaticClass())
          .Creatable()
          // Written by name; our earlier files wrote the number, still read.
          .Int("Data", [](const TBRSysData& d) { return static_cast<int>(d.Data()); },
               [](TBRSysData& d, int v) {
                 // RebuildCaption uses the value as an index into kSysDataNames, so a number
                 // outside 0 to 6 has to be refused before SetData sees it.
                 if (v < 0 || v > static_cast<int>(TBRSysDataType::brsDetailNo))
                   throw EReadError("Ung\xFCltiger Eigenschaftswert: " + std::to_string(v));
                 d.SetData(static_cast<TBRSysDataType>(v));
               },
               std::nullopt, &SysDataIdents())
          .Str("Text", &TBRSysData::Text, &TBRSysData::SetText)
          .Build();
  return info;
}

// The size read is only parked in fontSize_ and applied in Loaded, so it does not depend on
// whether Font is read before or after it. Writing takes the font's current size instead.
void TBRCustomLabel::DefineProperties(TFiler& filer) {
  TBRPrintable::DefineProperties(filer);
  if (!filer.Wants("FontSize")) return;
  filer.DefineProperty(
      "FontSize", [this](TReader& r) { fontSize_ = r.ReadInteger(); },
      [this](TWriter& w) { w.WriteInteger(Font()->Size()); }, true);
}

void TBRCustomLabel::Loaded() {
  TBRPrintable::Loaded();
  // Zero or less leaves the font's own size alone. Lines split before this point may have been
  // measured with another size, so they are marked stale.
  if (fontSize_ > 0) Font()->SetSize(fontSize_);
  formatted_ = false;
}

// --- TBRCustomLabel ---------------------------------------------------------------------

TBRCustomLabel::TBRCustomLabel(TComponent* owner) : TBRPrintable(owner) {}
TBRCustomLabel::~TBRCustomLabel() = default;

// Sets the design caption and the print text together and splits anew at once. A descendant that
// prints something else has to replace the print text after this call, or it is overwritten.
void TBRCustomLabel::SetCaption(const std::string& v) {
  caption_ = v;
  printText_ = v;
  formatted_ = false;
  FormatLines();
  Invalidate();
}

void TBRCustomLabel::ChangeName(const std::string& newName) {
  // Decided before the base class renames the element, while Name() still gives the old name. A
  // caption "Label1" on an element of that name follows the renaming; a caption "Total" stays.
  const bool follow = caption_.empty() || caption_ == Name();
  TBRPrintable::ChangeName(newName);
  if (follow) SetCaption(newName);
}

// While an element is loaded or destroyed, its font and parent are only partly in place, so the
// hooks below skip the layout. SetCaption does not ask this and relies on the parent check in
// FormatLines.
bool TBRCustomLabel::Relayouts() const {
  return !IsLoading() && !IsDestroying();
}

void TBRCustomLabel::SetParent(TWinControl* parent) {
  TBRPrintable::SetParent(parent);
  if (Relayouts()) FormatLines();
}

void TBRCustomLabel::FontChanged(TObject* sender) {
  TBRPrintable::FontChanged(sender);
  if (Relayouts()) FormatLines();
}

void TBRCustomLabel::ParentFontChanged() {
  // Read before the base call, so that the decision rests on the state in which the change
  // arrived.
  const bool follows = ParentFont() && Parent();
  TBRPrintable::ParentFontChanged();
  if (follows && Relayouts()) FormatLines();
}

// Inside a report the report measures the text; without one the design metrics stand in. Line
// breaks can therefore differ between the two, which is one reason why printing formats again.
int TBRCustomLabel::MeasureWidth(const std::string& text) const {
  if (TCustomBandRep* r = ParentReport()) return r->TextWidth(*Font(), text);
  return TCustomBandRep::DesignTextWidth(*Font(), text);
}

// One more than the text height. MeasureLines works with the height without this extra unit.
int TBRCustomLabel::LayoutLineHeight() const {
  if (TCustomBandRep* r = ParentReport()) return r->TextHeight(*Font(), "W") + 1;
  return TCustomBandRep::DesignTextHeight(*Font()) + 1;
}

// Adds one word, which still carries its closing space or hyphen, and that counts towards the
// width. With a box of 50 and letters of 10, the line "AB " and the word "CDEF " make 80: "AB " is
// stored and "CDEF ", exactly 50 wide, becomes the new line. stopped tells the caller to take no
// more words.
void TBRCustomLabel::AddWord(std::string& line, std::string word, bool& stopped) {
  const int width = LayoutWidth();
  if (MeasureWidth(line + word) <= width) {
    line += word;
    return;
  }
  // The only path that keeps all letters of a word too wide for the box; the code below cuts such
  // a word instead.
  if (breakLongWords_ && wordWrap_ && width > 0) {
    BreakWord(line, std::move(word));
    return;
  }
  if (line.empty()) {
    // The comparison is strict, so the cut piece stays narrower than the box: with a width of 50
    // and letters of 10, "ABCDEFG" leaves "ABCD". What remains of the word is dropped.
    std::size_t n = 0;
    while (n < word.size() && MeasureWidth(line + word[n]) < width) line += word[n++];
    word.clear();
  }
  formattedLines_.push_back(line);
  line.clear();
  // Reached with a word only if the line held text before. A word too wide on its own is shortened
  // from its end and stored as a line by itself.
  if (!word.empty() && MeasureWidth(word) > width) {
    while (!word.empty() && MeasureWidth(word) > width) word.pop_back();
    if (width == 0) word.clear();
    formattedLines_.push_back(word);
    word.clear();
  }
  // Without wrapping, the first overflow ends the paragraph: SplitParagraph then takes no further
  // word and does not store the open line again.
  if (!wordWrap_) {
    stopped = true;
    return;
  }
  line = word;
}

// The word starts a new line; when it is wider than the box, it fills
// lines of its own piece by piece (after a point where one fits), so that
// no letter is lost.
void TBRCustomLabel::BreakWord(std::string& line, std::string word) {
  const int width = LayoutWidth();
  if (!line.empty()) formattedLines_.push_back(line);
  line.clear();
  while (MeasureWidth(word) > width) {
    std::size_t n = 1;  // a letter wider than the box still takes a line
    while (n < word.size() && MeasureWidth(word.substr(0, n + 1)) <= width) ++n;
    // A table's name ends the piece where it can: "CALLS." and the field.
    if (const std::size_t dot = word.rfind('.', n - 1); dot != std::string::npos && dot + 1 < n) n = dot + 1;
    // With room for eight letters, "CALLS.DURATION" first gives n = 8. The dot at index 5 pulls n
    // back to 6, so "CALLS." is stored and "DURATION" remains. n never falls below 1, so each
    // round shortens the word.
    formattedLines_.push_back(word.substr(0, n));
    word.erase(0, n);
  }
  // The rest is not stored yet, since the words that follow may still fit behind it.
  line = std::move(word);
}

// Cuts the lines down to those the box has room for, the last one taking up the text of the lines
// removed. A height of 100 and a line height of 40 give room for two, since 80 fits into 101 and
// 120 does not; of four lines, the second to fourth are joined and cut to the width. Returns true
// only if lines were changed, and a box too low for a single line is left alone.
bool TBRCustomLabel::FoldIntoBox(double height, double lineHeight) {
  if (lineHeight <= 0) return false;
  // Counted the way printing places the lines, so that exactly these fit.
  std::size_t room = 0;
  for (double top = 0; room <= formattedLines_.size() && top + lineHeight <= height + 1; top += lineHeight) ++room;
  if (room == 0 || formattedLines_.size() <= room) return false;
  std::string last;
  // Wrapped lines kept their closing spaces and hyphens, so they can be joined without a
  // separator.
  for (std::size_t i = room - 1; i < formattedLines_.size(); ++i) last += formattedLines_[i];
  const int width = LayoutWidth();
  while (!last.empty() && MeasureWidth(last) > width) last.pop_back();
  formattedLines_.resize(room);
  formattedLines_.back() = std::move(last);
  return true;
}

void TBRCustomLabel::SplitParagraph(const std::string& paragraph) {
  // An element that sizes itself to its text has no width to wrap at: the paragraph stays whole
  // and FormatLines fits the width to it.
  if (autoSize_) {
    formattedLines_.push_back(paragraph);
    return;
  }
  std::string line, word;
  bool stopped = false;
  for (char c : paragraph) {
    if (stopped) break;
    word += c;
    // A break may follow a space or a hyphen, and the character stays with the word before it:
    // "A-B C" is offered as "A-", "B " and "C".
    if (c == ' ' || c == '-') {
      AddWord(line, word, stopped);
      word.clear();
    }
  }
  if (!stopped && !word.empty()) AddWord(line, word, stopped);
  // Also stores an empty line for an empty paragraph, so blank lines keep their height in print.
  if (!stopped) formattedLines_.push_back(line);
}

void TBRCustomLabel::SplitText(const std::string& raw) {
  // Most texts are one line: no copy to take line feeds out or to cut at
  // carriage returns.
  if (raw.find('\r') == std::string::npos && raw.find('\n') == std::string::npos) {
    SplitParagraph(raw);
    return;
  }
  // Only a carriage return separates paragraphs. Line feeds are taken out first, so that "A\r\nB"
  // gives two lines and no empty one between them; a carriage return at the very end adds an empty
  // last line.
  std::string text;
  text.reserve(raw.size());
  for (char c : raw)
    if (c != '\n') text += c;
  std::size_t start = 0;
  for (;;) {
    const std::size_t cr = text.find('\r', start);
    SplitParagraph(text.substr(start, cr == std::string::npos ? std::string::npos : cr - start));
    if (cr == std::string::npos) break;
    start = cr + 1;
  }
}

// Rebuilds formattedLines_ from the print text or from lines_ and, inside a report, may change the
// element's size to suit. Callers therefore have to read Size() again afterwards.
void TBRCustomLabel::FormatLines() {
  // Set even without a parent, in which case the old lines stay; SetParent lays the element out
  // once it has one.
  formatted_ = true;
  if (!Parent()) return;
  formattedLines_.clear();
  const bool inReport = ParentReport() != nullptr;
  if (UsesCaptionText()) {
    SplitText(printText_);
    // resizing_ marks size changes made by this method, so that a layout set off by them does not
    // resize again.
    if (inReport && !resizing_) {
      const int lh = LayoutLineHeight();
      // A box lower than one line is raised to a full line. The division turns layout units into
      // the units of Size().
      if (LayoutHeight() < lh) {
        resizing_ = true;
        SetSizeHeight(lh / kBRScreenFactor);
        resizing_ = false;
      }
    }
  } else if (lines_.Count() > 0) {
    if (autoSize_) {
      for (int i = 0; i < lines_.Count(); ++i) formattedLines_.push_back(lines_.Strings(i));
    } else {
      for (int i = 0; i < lines_.Count(); ++i) SplitText(lines_.Strings(i));
    }
  }
  if (autoSize_ && inReport && !resizing_) {
    int w = 0;
    // The widest line decides, plus the frame on each side where it is drawn.
    for (const std::string& line : formattedLines_) w = std::max(w, MeasureWidth(line));
    if (Frame()->DrawLeft()) w += Frame()->Width();
    if (Frame()->DrawRight()) w += Frame()->Width();
    resizing_ = true;
    TAlignment a = Alignment();
    if (UseRightToLeftAlignment() && a != TAlignment::taCenter)
      a = a == TAlignment::taLeftJustify ? TAlignment::taRightJustify : TAlignment::taLeftJustify;
    const double wNative = w / kBRScreenFactor;
    // The edge the text is aligned to must stay in place when the width changes. Right aligned,
    // with left 100 and width 80, a new width of 50 moves left to 130, so the right edge stays at
    // 180. Centred text moves by half the spare width in whole units: 101 against 60 gives 20.
    double left = Size().Left;
    if (a == TAlignment::taRightJustify)
      left += Size().Width - wNative;
    else if (a == TAlignment::taCenter)
      left += static_cast<double>(static_cast<std::int64_t>((LayoutWidth() - w) / 2)) / kBRScreenFactor;
    SetSize(left, Size().Top, wNative, Size().Height);
    // Checked here as well, because the check above covers only elements that show their caption
    // text.
    const int lh = LayoutLineHeight();
    if (LayoutHeight() < lh) SetSizeHeight(lh / kBRScreenFactor);
    resizing_ = false;
  }
}

// Splits first, then multiplies: three lines of height 16 give 48. Empty lines count too.
void TBRCustomLabel::MeasureLines(double& height) {
  FormatLines();
  const int lh = ParentReport() ? ParentReport()->TextHeight(*Font(), "W") : LayoutLineHeight() - 1;
  height = static_cast<double>(lh) * static_cast<double>(formattedLines_.size());
}

void TBRCustomLabel::BeginPrinting() {
  TBRPrintable::BeginPrinting();
  nextLine_ = 0;
  linesPrinted_ = 0;
  // Drops whatever print text an earlier run left and splits the caption again before the first
  // print.
  SetCaption(caption_);
}

// Prints as many lines as the box, and a band that can grow, have room for. SetFinished tells the
// caller whether the element is done; if not, the next call goes on at nextLine_. The text is
// split again on each call, so a continuation needs the same text and width to meet the same
// lines.
void TBRCustomLabel::PrintAt(double ofsX, double ofsY) {
  if (!IsPrintable() || !Printer()) return;
  TBRPrinter& sink = *Printer();
  printing::TCanvas& canvas = sink.PageCanvas();
  const TBRFontMetrics* fm = &BRFontMetrics(*Font(), canvas.DpiY());
  double x = ofsX + Size().Left, y = ofsY + Size().Top;
  double h = Size().Height;
  double lineHeight = fm->Height / sink.YFactor();
  std::string savedText;
  bool textChanged = false;
  // The handler may change font and size as well as the text, so metrics, height and line height
  // are read again after it. An empty print text raises no event.
  if (!printText_.empty() && OnPrint) {
    std::string value = printText_;
    OnPrint(this, value);
    fm = &BRFontMetrics(*Font(), canvas.DpiY());
    h = Size().Height;
    lineHeight = fm->Height / sink.YFactor();
    // The handler's text holds for this print only; the original is kept and put back at the end,
    // so the next call hands the handler the unchanged text.
    if (value != printText_) {
      savedText = printText_;
      printText_ = value;
      textChanged = true;
      formatted_ = false;
    }
  }
  const double widthBefore = Size().Width;
  FormatLines();
  // Formatting may have moved and resized an element that sizes itself, so left and width are
  // taken only now.
  x = ofsX + Size().Left;
  const double w = Size().Width;
  const bool folded = keepInBox_ && FoldIntoBox(h, lineHeight);
  if (!Transparent()) {
    canvas.Brush().SetStyle(TBrushStyle::bsSolid);
    canvas.Brush().SetColor(Color());
    canvas.Pen().SetWidth(0);
    // Both edges are converted and then subtracted, so elements that share an edge also share its
    // device position despite rounding.
    canvas.FillRect(QRect(sink.ToDeviceX(x), sink.ToDeviceY(y), sink.ToDeviceX(x + w) - sink.ToDeviceX(x),
                          sink.ToDeviceY(y + h) - sink.ToDeviceY(y)));
  }
  double inset = 0;
  if (Frame()->AnySideDrawn()) {
    // Turns points into tenths of a millimetre, 72 points being 254 of them: a frame width of 2
    // gives 7.06, rounded to 7. The text starts inside the frame.
    inset = BRRound(Frame()->Width() / 72.0 * 254.0);
    if (Frame()->DrawTop()) y += inset;
    if (Frame()->DrawLeft()) x += inset;
  }
  // With right-to-left alignment, left and right change places; centred text is not affected.
  TAlignment a = Alignment();
  if (UseRightToLeftAlignment() && a != TAlignment::taCenter)
    a = a == TAlignment::taLeftJustify ? TAlignment::taRightJustify : TAlignment::taLeftJustify;
  double xs = x;
  // The control was already placed by formatting; keep the line start where the text ends up.
  (void)widthBefore;
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  QPainter& painter = canvas.Painter();
  // Unchanged state is not set again: every change costs the PDF engine.
  if (painter.font() != fm->Font) painter.setFont(fm->Font);
  const QColor penColor = printing::ToQColor(Font()->Color());
  if (painter.pen().color() != penColor || painter.pen().style() != Qt::SolidLine) painter.setPen(penColor);
  // Finished() still holds the answer of the previous call. If that call ended the text, this one
  // starts at the first line; if six of ten lines were placed, it goes on with the seventh.
  if (Finished()) nextLine_ = 0;
  // The extra unit lets a line through that misses the box by a rounding error. FoldIntoBox counts
  // with the same allowance.
  double bottom = y + h + 1;
  double top = y;
  double expansion = 0;
  bool expanded = false;
  TBRCustomBand* band = ParentBand();
  const int count = static_cast<int>(formattedLines_.size());
  bool clipped = false;
  while (nextLine_ < count) {
    if (top + lineHeight > bottom) {
      bool grown = false;
      if (AutoStretch && !keepInBox_ && band && band->CanExpand(lineHeight)) {
        double newExtra = 0;
        const double old = expansion;
        band->ExpandBand(lineHeight, newExtra, expanded);
        // newExtra is taken as the whole growth so far, not as the last step, so bottom is worked
        // out afresh from the box height.
        expansion = newExtra;
        bottom = y + h + 1 + expansion;
        if (!Transparent()) {
          canvas.Brush().SetStyle(TBrushStyle::bsSolid);
          canvas.Brush().SetColor(Color());
          // Only the newly gained strip is filled; filling the whole box again would cover the
          // lines already drawn.
          canvas.FillRect(QRect(sink.ToDeviceX(x), sink.ToDeviceY(y + h + old), sink.ToDeviceX(x + w) - sink.ToDeviceX(x),
                                sink.ToDeviceY(y + h + expansion) - sink.ToDeviceY(y + h + old)));
          canvas.Brush().SetStyle(TBrushStyle::bsClear);
        }
        // The band may have grown by less than was asked for, so the line is checked again.
        grown = top + lineHeight <= bottom;
      }
      if (!grown) {
        // On a fresh page a line that can never fit prints clipped, so
        // that the control always moves on.
        if (!(AutoStretch && !keepInBox_ && MustProgress && linesPrintedThisCall_ == 0)) break;
        clipped = true;
      }
    }
    const std::string& line = formattedLines_[static_cast<std::size_t>(nextLine_)];
    if (!line.empty()) {
      // Empty lines draw nothing but still move top down and count as printed.
      const int dy = sink.ToDeviceY(top);
      int dx = sink.ToDeviceX(xs);
      const QString qline = text::Cp1252ToQString(line);
      if (a == TAlignment::taRightJustify)
        dx = sink.ToDeviceX(xs + w) - BRTextWidth(*fm, line);
      else if (a == TAlignment::taCenter)
        dx = sink.ToDeviceX(xs + w / 2) - BRTextWidth(*fm, line) / 2;
      // The line is cut at the box, so that its overhang does not run into what is printed below.
      if (clipped) {
        painter.save();
        painter.setClipRect(QRect(sink.ToDeviceX(x), sink.ToDeviceY(y), sink.ToDeviceX(x + w) - sink.ToDeviceX(x),
                                  sink.ToDeviceY(bottom) - sink.ToDeviceY(y)));
      }
      // The string is placed by its baseline, which lies the font's ascent below the top of the
      // line.
      canvas.DrawString(QPointF(dx, dy + fm->Ascent), qline);
      if (clipped) painter.restore();
    }
    top += lineHeight;
    ++nextLine_;
    ++linesPrinted_;
    ++linesPrintedThisCall_;
    if (clipped) break;
  }
  linesPrintedThisCall_ = 0;
  // Only a stretching element that is not held in its box is continued later. For the others the
  // lines left over are not printed.
  SetFinished(nextLine_ >= count || !AutoStretch || keepInBox_);
  // formattedLines_ now holds the handler's text or a shortened last line, so it must not be
  // reused as the layout of the caption.
  if (textChanged || folded) formatted_ = false;
  if (textChanged) printText_ = savedText;
  if (Frame()->AnySideDrawn())
    Frame()->PaintFrame(canvas, sink.ToDeviceX(x - inset), sink.ToDeviceY(y - inset), sink.ToDeviceX(x + w),
                        sink.ToDeviceY(y + h + expansion), sink.XFactor(), sink.YFactor());
}

// --- design view ------------------------------------------------------------------------

void TBRCustomLabel::DesignLines(TStringList& lines) {
  // Reuses the last layout while it is valid, unlike printing, which splits on each call.
  if (!formatted_) FormatLines();
  lines.BeginUpdate();
  lines.Clear();
  for (const std::string& line : formattedLines_) lines.Add(line);
  lines.EndUpdate();
  // An empty memo shows its caption (its name) while designed.
  if (!UsesCaptionText() && lines_.Count() == 0 && !caption_.empty()) lines.SetText(caption_);
}

void TBRCustomLabel::Paint(printing::TCanvas& canvas) {
  if (Printing()) return;
  const int zoom = DesignZoom();
  TStringList lines;
  DesignLines(lines);
  if (!Transparent()) {
    canvas.Brush().SetStyle(TBrushStyle::bsSolid);
    canvas.Brush().SetColor(Color());
    canvas.FillRect(QRect(0, 0, Width(), Height()));
  }
  PaintDesignFrame(canvas, true);
  canvas.Font().Assign(Font());
  // At least 1, since a size of 1 at a zoom of 25 % would otherwise round to 0.
  canvas.Font().SetSize(std::max(1, BRRound(Font()->Size() * zoom / 100.0)));
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  // Points become pixels at 96 per inch and are then zoomed: a width of 3 is 4 pixels, and 8 at
  // 200 %.
  const int inset = Frame()->AnySideDrawn() ? BRRound(zoom * (Frame()->Width() / 72.0 * 96) / 100) : 0;
  const int x0 = Frame()->DrawLeft() ? inset : 0;
  int y = Frame()->DrawTop() ? inset : 0;
  TAlignment a = Alignment();
  if (UseRightToLeftAlignment() && a != TAlignment::taCenter)
    a = a == TAlignment::taLeftJustify ? TAlignment::taRightJustify : TAlignment::taLeftJustify;
  const int lineHeight = canvas.TextHeight("W");
  // The line breaks come from DesignLines and not from the zoomed font, so zooming does not wrap
  // the text differently here.
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines.Strings(i);
    int x = x0;
    if (a == TAlignment::taRightJustify)
      x = Width() - canvas.TextWidth(line);
    else if (a == TAlignment::taCenter)
      x = (Width() - canvas.TextWidth(line)) / 2;
    if (!line.empty()) canvas.TextOut(x, y, line);
    y += lineHeight;
  }
  PaintCornerMarks(canvas);
}

// --- TBRMemo -----------------------------------------------------------------------------

TBRMemo::TBRMemo(TComponent* owner) : TBRCustomLabel(owner) {}

void TBRMemo::PrintAt(double ofsX, double ofsY) {
  const std::string caption = Caption();
  // A memo prints its lines, not its caption, so the print text is emptied for the call and filled
  // again afterwards. With it empty, OnPrint is not raised.
  SetPrintText("");
  TBRCustomLabel::PrintAt(ofsX, ofsY);
  SetPrintText(caption);
}

// --- TBRDBText ---------------------------------------------------------------------------

TBRDBText::TBRDBText(TComponent* owner) : TBRCustomLabel(owner) {}

void TBRDBText::SetDataSet(TDataSet* ds) {
  // Leaves the old data set before joining the new one, so setting the same one again ends with a
  // single registration. Null just unlinks.
  if (dataSet_) dataSet_->RemoveFreeNotification(this);
  dataSet_ = ds;
  if (ds) ds->FreeNotification(this);
}

void TBRDBText::SetDataField(const std::string& v) {
  dataField_ = v;
  // Shows the field's name in the design view; EndPrinting goes back to it after a run.
  SetCaption(v);
}

void TBRDBText::Notification(TComponent* component, TOperation operation) {
  TBRCustomLabel::Notification(component, operation);
  // The data set is going away, so both pointers are dropped; with fieldFound_ false, CurrentField
  // returns null from then on.
  if (operation == TOperation::opRemove && component == dataSet_) {
    dataSet_ = nullptr;
    field_ = nullptr;
    fieldFound_ = false;
  }
}

void TBRDBText::BeginPrinting() {
  // Has to come first: it sets the print text to the caption, which would undo the emptying for
  // memo fields below.
  TBRCustomLabel::BeginPrinting();
  field_ = nullptr;
  fieldFound_ = false;
  isMemoField_ = false;
  if (!dataSet_) return;
  field_ = dataSet_->FindField(dataField_);
  if (field_) {
    fieldIndex_ = field_->Index();
    fieldFound_ = true;
    const TFieldType t = field_->DataType();
    if (field_->IsBlob() || t == ftMemo || t == ftBlob || t == ftFmtMemo) {
      SetPrintText("");
      isMemoField_ = true;
    }
  }
}

// With default fields, the field is fetched again by its position on each call, so a field object
// replaced since BeginPrinting is not used. If the index no longer fits, the pointer found last
// remains.
TField* TBRDBText::CurrentField() {
  if (fieldFound_ && dataSet_ && dataSet_->DefaultFields() && fieldIndex_ >= 0 && fieldIndex_ < dataSet_->FieldCount())
    field_ = dataSet_->Fields().Fields(fieldIndex_);
  return fieldFound_ ? field_ : nullptr;
}

// Returns the value for the current record. A memo field goes into Lines() instead and leaves text
// empty, so callers check isMemoField_ before they use the result. Without a field the text is
// empty.
void TBRDBText::CurrentFieldText(std::string& text) {
  TField* f = CurrentField();
  if (!f) {
    text.clear();
    return;
  }
  try {
    const TFieldType t = f->DataType();
    if (isMemoField_) {
      Lines().SetText(f->AsString());
      text.clear();
    } else if (Mask.empty() || t == ftString || t == ftFixedChar || t == ftWideString) {
      // Text fields take this path even with a mask, which is applied only to numbers and dates.
      text = f->DisplayText();
    } else if (t == ftInteger || t == ftSmallint || t == ftWord || t == ftAutoInc || t == ftLargeint) {
      text = FormatFloat(Mask, f->AsFloat());
    } else if (t == ftFloat || t == ftCurrency || t == ftBCD) {
      text = FormatFloat(Mask, f->AsFloat());
    } else if (t == ftDateTime || t == ftDate || t == ftTime) {
      text = FormatDateTime(Mask, f->AsDateTime());
    } else {
      // A mask has no meaning for other types (boolean): the display text.
      text = f->DisplayText();
    }
  } catch (const std::exception&) {
    // A value that cannot be read or formatted prints as nothing instead of ending the run.
    text.clear();
  }
}

void TBRDBText::PrintAt(double ofsX, double ofsY) {
  std::string text;
  CurrentFieldText(text);
  if (!isMemoField_) SetPrintText(text);
  TBRCustomLabel::PrintAt(ofsX, ofsY);
}

// Fetches the value as PrintAt does, so that the height is worked out from the current record's
// text and not from the previous one's.
void TBRDBText::MeasureStretchedHeight(double& height) {
  std::string text;
  CurrentFieldText(text);
  if (!isMemoField_) SetPrintText(text);
  MeasureLines(height);
}

void TBRDBText::EndPrinting() {
  field_ = nullptr;
  fieldFound_ = false;
  TBRCustomLabel::EndPrinting();
  // Replaces the last record's text by the field's name, or by the element's own name where no
  // field is set.
  SetCaption(dataField_.empty() ? Name() : dataField_);
}

// --- TBRExpr -----------------------------------------------------------------------------

TBRExpr::TBRExpr(TComponent* owner) : TBRCustomLabel(owner), evaluator_(std::make_unique<TBREvaluator>()) {}
TBRExpr::~TBRExpr() = default;

void TBRExpr::RebuildCaption() { SetCaption(expression_.empty() ? "(none)" : expression_); }
void TBRExpr::SetExpression(const std::string& v) {
  expression_ = v;
  RebuildCaption();
}
void TBRExpr::SetMask(const std::string& v) {
  mask_ = v;
  RebuildCaption();
}

// An expression that is not prepared yields an error value, which PrintAt handles like any other
// fault.
void TBRExpr::ExpressionValue(TBREvValue& value) {
  if (evaluator_->Prepared())
    evaluator_->Value(value);
  else
    value.SetError();
}

void TBRExpr::ResetExpression() { evaluator_->ResetAggregates(); }

void TBRExpr::BeginPrinting() {
  TBRCustomLabel::BeginPrinting();
  if (TCustomBandRep* r = ParentReport()) {
    // Data sets and functions are handed over before Prepare, so that they are in place when the
    // expression is prepared.
    evaluator_->AssignDataSets(&r->RunDataSets());
    evaluator_->SetEnvironment(&r->Functions());
  }
  evaluator_->Prepare(expression_);
  // Registers the expression with whoever drives its aggregates. A report or sub-detail set as
  // Master takes it without asking whether it is an aggregate; without a Master, only an aggregate
  // goes to the parent report. Any other kind of Master registers nothing.
  if (auto* rep = dynamic_cast<TBandRep*>(Master))
    rep->AddAggregateExpression(this);
  else if (auto* sub = dynamic_cast<TBRSubDetail*>(Master))
    sub->AddAggregate(this);
  else if (!Master && evaluator_->IsAggregate() && ParentReport())
    ParentReport()->AddAggregateExpression(this);
  // The run starts with empty totals, whatever an earlier one left.
  evaluator_->ResetAggregates();
}

void TBRExpr::HandleBandEvent(TObject* sender, int code) {
  TBRCustomLabel::HandleBandEvent(sender, code);
  // Only code 0 feeds the aggregates; other events stop at the base class.
  if (code == 0 && evaluator_->Prepared()) evaluator_->DoAggregate();
}

void TBRExpr::PrintAt(double ofsX, double ofsY) {
  TBREvValue v;
  ExpressionValue(v);
  std::string text;
  try {
    switch (v.Kind) {
      case evkInteger: text = FormatFloat(mask_, v.AsInteger()); break;
      case evkFloat:
        // A mask with "%m" is meant for the argument formatter; the others go to the plain number
        // formatter.
        text = mask_.find("%m") != std::string::npos ? FormatFloatArg(mask_, v.AsFloat()) : FormatFloat(mask_, v.AsFloat());
        break;
      case evkBoolean: text = v.AsBoolean() ? "True" : "False"; break;
      // Strings and errors both end here, an error giving its message as the text.
      default: text = std::string(v.AsString()); break;
    }
  } catch (const Exception&) {
    // A mask the formatter refuses prints nothing instead of ending the run.
    text.clear();
  }
  SetPrintText(text);
  if (v.Kind == evkError && !text.empty()) {
    // A fault's message is longer than the value it stands for: it stays in
    // the element's own box, wrapped to its width and cut at its bottom,
    // instead of widening the element over its neighbours' text or growing
    // the band, which would move every band after it and the page breaks.
    struct Restore {
      TBRExpr& e;
      bool autoSize, wordWrap, breakWords, inBox;
      // As a destructor this also runs if printing throws, so the next good value prints with the
      // element's own settings.
      ~Restore() {
        e.SetAutoSize(autoSize);
        e.SetWordWrap(wordWrap);
        e.SetBreakLongWords(breakWords);
        e.SetKeepInBox(inBox);
      }
    } restore{*this, AutoSize(), WordWrap(), BreakLongWords(), KeepsInBox()};
    // With AutoSize on, SplitParagraph would not wrap the message and FormatLines would widen the
    // element to its full length.
    SetAutoSize(false);
    SetWordWrap(true);
    // The message names the field in capitals, wider than the expression
    // the element was sized to: a box high enough shows the whole name.
    SetBreakLongWords(true);
    // This also makes PrintAt report the element as finished, so a fault's message is not
    // continued on the next page.
    SetKeepInBox(true);
    TBRCustomLabel::PrintAt(ofsX, ofsY);
  } else {
    TBRCustomLabel::PrintAt(ofsX, ofsY);
  }
  // Done after the value has been printed: 10 and 20 print as 30, and a following 5 then prints as
  // 5.
  if (ResetAfterPrint) evaluator_->ResetAggregates();
}

void TBRExpr::EndPrinting() {
  // Lets go of the run's data sets before the expression is unprepared; the caption then shows the
  // expression again instead of the last value.
  evaluator_->AssignDataSets(nullptr);
  evaluator_->Unprepare();
  TBRCustomLabel::EndPrinting();
  RebuildCaption();
}

// --- TBRSysData --------------------------------------------------------------------------

namespace {
// Indexed by the value of TBRSysDataType, so the order has to match SysDataIdents.
const char* const kSysDataNames[] = {"Time", "Date", "Date/Time", "Page#", "Report title", "Detail count", "Detail no"};
}

TBRSysData::TBRSysData(TComponent* owner) : TBRCustomLabel(owner) { RebuildCaption(); }

void TBRSysData::RebuildCaption() {
  // Shows the fixed text and the kind of value: "Page " with the page number gives "Page (Page#)".
  SetCaption(text_ + "(" + kSysDataNames[static_cast<int>(data_)] + ")");
}
void TBRSysData::SetData(TBRSysDataType v) {
  data_ = v;
  RebuildCaption();
}
void TBRSysData::SetText(const std::string& v) {
  text_ = v;
  RebuildCaption();
}

void TBRSysData::PrintAt(double ofsX, double ofsY) {
  TCustomBandRep* r = ParentReport();
  const TDateTime now = Clock::Current().Now();
  std::string value;
  bool set = true;
  switch (data_) {
    case TBRSysDataType::brsTime: value = FormatDateTime("t", now); break;
    // The whole part of a date value counts days and the fraction is the time of day, so 45000.75
    // becomes 45000 and the time is dropped.
    case TBRSysDataType::brsDate: value = FormatDateTime("c", static_cast<double>(static_cast<long long>(now))); break;
    case TBRSysDataType::brsDateTime: value = FormatDateTime("c", now); break;
    case TBRSysDataType::brsPageNumber: value = std::to_string(r ? r->PageNumber() : 0); break;
    case TBRSysDataType::brsReportTitle: value = r ? r->ReportTitle : ""; break;
    case TBRSysDataType::brsDetailCount:
      // The record count is taken only from a TBandRep. The cast gives null for a null pointer
      // too, so r is not used without a report, and the caption then stays as it was.
      if (dynamic_cast<TBandRep*>(r))
        value = std::to_string(r->RecordCount());
      else
        set = false;
      break;
    case TBRSysDataType::brsDetailNo:
      if (dynamic_cast<TBandRep*>(r))
        value = std::to_string(r->RecordNumber());
      else
        set = false;
      break;
  }
  // Goes through SetCaption, which also sets the print text that the base class prints next.
  if (set) SetCaption(text_ + value);
  TBRCustomLabel::PrintAt(ofsX, ofsY);
}
