/*
 * Prints and paints the design versions of labels, data texts, expressions, memos, rich text,
 * shapes and pictures on top of the engine's own elements. Each PrintAt here opens a TLayoutScope,
 * which shifts or stretches the element with its band for that one call, and then uses the
 * engine's print path or a path of its own. Turned labels and expressions share TBRRotatedText for
 * paper and screen, while a zero Degree leaves them to the engine. Handlers, lines and heights
 * swapped for a print are put back by destructors, so an exception does not leave them changed.
 * The StaticClass functions publish the properties, and DefineLegacyProperties takes in the flags
 * of older definitions.
 */
#include "designer/elements/design_elements.h"

#include <QPainter>
#include <QRect>
#include <QTextDocument>
#include <cmath>

#include "designer/elements/design_bands.h"
#include "designer/elements/design_report_link.h"
#include "designer/elements/shared_routines.h"
#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/component/stream.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/printing/canvas.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"
#include "platform/richtext/rich_format.h"
#include "platform/richtext/text_attributes.h"
#include "platform/text.h"
#include "report/band_rep.h"
#include "report/br_bands.h"
#include "report/br_design_view.h"
#include "report/br_printer.h"

namespace {

// T must have both switches as public members. TLayoutScope reads them at print time, so
// publishing them has an effect only where PrintAt opens such a scope.
template <class T>
void AddLayoutSwitches(component::ClassBuilder<T>& b) {
  b.Bool("FixBottomPosition", [](const T& x) { return x.FixBottomPosition; },
         [](T& x, bool v) { x.FixBottomPosition = v; })
      .Bool("StretchHeightWithBand", [](const T& x) { return x.StretchHeightWithBand; },
            [](T& x, bool v) { x.StretchHeightWithBand = v; });
}

template <class T>
void AddDegree(component::ClassBuilder<T>& b) {
  // Writing goes through WriteDegree, not straight to the field, so a loaded value is also brought
  // into range and turns AutoSize off.
  b.Int("Degree", [](const T& x) { return x.Degree(); }, [](T& x, int v) { x.WriteDegree(v); }, 0);
}

template <class T>
void AddEditorEnabled(component::ClassBuilder<T>& b) {
  b.Bool("EditorEnabled", [](const T& x) { return x.EditorEnabled; }, [](T& x, bool v) { x.EditorEnabled = v; });
}

// Under right-to-left alignment left and right change places and centre stays as it is. The
// rotated text paths pass this result on, so the element's own Alignment is not touched.
TAlignment Mirrored(const TBRPrintable& p) {
  TAlignment a = p.Alignment();
  if (p.UseRightToLeftAlignment() && a != TAlignment::taCenter)
    a = a == TAlignment::taLeftJustify ? TAlignment::taRightJustify : TAlignment::taLeftJustify;
  return a;
}

// Accepts null and answers false for it. The listed types are tested besides IsBlob, so a memo
// counts as a blob here too; callers that need pictures must rule memos out with IsMemoField.
bool IsBlobField(const TField* f) {
  if (!f) return false;
  const TFieldType t = f->DataType();
  return f->IsBlob() || t == ftMemo || t == ftBlob || t == ftFmtMemo || t == ftGraphic;
}

// The field must not be null here, unlike in IsBlobField. LoadRecordPicture keeps to this by
// returning early without a field and by asking IsBlobField first.
bool IsMemoField(const TField* f) {
  const TFieldType t = f->DataType();
  return t == ftMemo || t == ftFmtMemo;
}

}  // namespace

// --- shared parts ----------------------------------------------------------------------------

TBRDesignElementParts::TBRDesignElementParts(TBRPrintable& element) : element_(element) {}

// Only a direct parent band counts: an element placed on anything else gets 0 and so never
// stretches.
double TBRDesignElementParts::BandStretch() const {
  auto* band = dynamic_cast<TBRCustomBand*>(element_.Parent());
  return band ? band->ExtraHeight : 0;
}

// Takes ofsY by reference to the caller's own parameter, so the shift ends with that PrintAt call,
// while the height is changed on the element and has to be restored. With a height of 50 and a
// band stretch of 30, the element prints 80 high and is 50 again afterwards.
TBRDesignElementParts::TLayoutScope::TLayoutScope(TBRDesignElementParts& parts, double& ofsY)
    : element_(parts.element_), height_(parts.element_.Size().Height) {
  const double stretch = parts.BandStretch();
  // Moving down by the whole stretch keeps the element's distance to the band's bottom edge: in a
  // band that grew by 30 it prints 30 lower.
  if (parts.FixBottomPosition && dynamic_cast<TBRCustomBand*>(element_.Parent())) ofsY += BRRound(stretch);
  // The band's own stretch (0.1 mm), whatever the device's resolution.
  if (parts.StretchHeightWithBand && stretch != 0) element_.SetSizeHeight(height_ + stretch);
}

// Puts back the height remembered at the start. Without this a stretched element would start its
// next print from the grown height and grow again with each record.
TBRDesignElementParts::TLayoutScope::~TLayoutScope() {
  if (element_.Size().Height != height_) element_.SetSizeHeight(height_);
}

void TBRDesignElementParts::DefineLegacyProperties(TFiler& filer) {
  // Read only, and asked for by name while every property of an element is
  // read: the names are checked before anything is built.
  if (filer.Wants("GroupID"))
    filer.DefineProperty(
        "GroupID", [this](TReader& r) { SetLegacyIntAddon(&element_, "GroupID", r.ReadInteger()); }, nullptr, false);
  // The lambda keeps only the pointer in name. That holds after the loop because it points to a
  // string literal, which lives as long as the program.
  for (const char* name : {"BlockDelete", "BlockMove", "BlockResize", "BlockEdit", "BlockChange"}) {
    if (!filer.Wants(name)) continue;
    filer.DefineProperty(
        name,
        [this, name](TReader& r) {
          // The value is read even when it is False, since the reader has to move past it; only
          // True leaves an add-on behind.
          if (r.ReadBoolean()) SetLegacyBoolAddon(&element_, name);
        },
        nullptr, false);
  }
  // ReadIdent is called for its effect on the reader's position; the identifier itself is not
  // kept.
  if (filer.Wants("BRDesigner")) filer.DefineProperty("BRDesigner", [](TReader& r) { r.ReadIdent(); }, nullptr, false);
}

// An element without a design report gets no frame from here.
void TBRDesignElementParts::PaintElementFrame(printing::TCanvas& canvas) const {
  if (IBRDesignReport* report = DesignReportOf(&element_)) report->PaintElementFrame(element_, canvas);
}

void TBRDesignElementParts::PaintZoomedFrame(printing::TCanvas& canvas, bool inset) const {
  // Converts 0.1 mm to screen pixels at the design zoom: an inch has 254 such units, so zoom 100
  // gives kBRScreenPixelsPerInch / 254 pixels per unit and zoom 200 twice that.
  const double f = element_.DesignZoom() * (kBRScreenPixelsPerInch / 254.0) / 100;
  // With inset the frame's right and bottom edges move in by one pixel.
  const int d = inset ? 1 : 0;
  element_.Frame()->PaintFrame(canvas, 0, 0, element_.Width() - d, element_.Height() - d, f, f);
}

// --- rotated text ----------------------------------------------------------------------------

void TBRRotatedText::StoreDegree(TBRCustomLabel& label, int value) {
  // An unchanged value returns before AutoSize is touched and before a repaint is asked for.
  if (value == degree_) return;
  // A turned caption keeps the size it was given. Going back to 0 does not switch AutoSize on
  // again.
  if (value != 0) label.SetAutoSize(false);
  value &= 0xFFFF;  // a Word
  while (value > 3600) value -= 3600;
  // The value has been wrapped by now: 4500 is stored as 900.
  degree_ = value;
  label.Invalidate();
}

// Draws in a fixed order: background, text, then frame, so that the frame lies over the text.
// Without a printer or a report nothing is drawn, as both the device coordinates and the zoom come
// from them.
void TBRRotatedText::PrintRotated(TBRCustomLabel& label, const std::string& caption, double ofsX, double ofsY) {
  TBRPrinter* sink = label.Printer();
  TCustomBandRep* report = label.ParentReport();
  if (!sink || !report) return;
  printing::TCanvas& canvas = sink->PageCanvas();
  const TBRPrintableSize& z = label.Size();
  // A QRect made from two points includes both corners, hence the -1: edges at 100 and 200 give
  // 100 to 199, which is 100 wide. The frame call below adds the 1 back.
  const QRect device(QPoint(sink->ToDeviceX(z.Left + ofsX), sink->ToDeviceY(z.Top + ofsY)),
                     QPoint(sink->ToDeviceX(z.Left + ofsX + z.Width) - 1, sink->ToDeviceY(z.Top + ofsY + z.Height) - 1));
  if (!label.Transparent()) {
    canvas.Brush().SetStyle(TBrushStyle::bsSolid);
    canvas.Brush().SetColor(label.Color());
    canvas.FillRect(device);
  }
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.Font().Assign(label.Font());
  QRect placement = device;
  // For a real printer the placement starts at 0,0 and uses the label's size with the report zoom
  // taken out: a width of 150 at zoom 150 becomes 100. For other destinations the device rectangle
  // itself is the starting point.
  if (sink->Destination() == TBRPrinterDestination::DestinationPrinter) {
    const int zoom = report->Zoom();
    const auto unzoom = [zoom](int v) { return BRRound(v * 100.0 / zoom); };
    placement = QRect(QPoint(0, 0), QPoint(unzoom(label.Width()) - 1, unzoom(label.Height()) - 1));
  }
  CalcRotatedTextBounds(&label, *label.Font(), static_cast<int>(Mirrored(label)), caption, ofsX, ofsY, true,
                        report->Zoom(), placement);
  // The clip keeps turned text inside the element's rectangle. It is removed before the frame is
  // drawn, so the frame's lines are not cut and later elements are not clipped.
  canvas.SetClipRect(device);
  canvas.RotatedTextOut(placement.left(), placement.top(), caption, degree_);
  canvas.RemoveClipRect();
  if (label.Frame()->AnySideDrawn())
    label.Frame()->PaintFrame(canvas, device.left(), device.top(), device.right() + 1, device.bottom() + 1,
                              sink->XFactor(), sink->YFactor());
}

// The screen counterpart of PrintRotated: it works in the control's own pixels from 0,0, and the
// callers add the corner marks and the frame.
void TBRRotatedText::PaintRotated(TBRCustomLabel& label, printing::TCanvas& canvas, const std::string& caption) {
  const int zoom = label.DesignZoom();
  if (!label.Transparent()) {
    canvas.Brush().SetStyle(TBrushStyle::bsSolid);
    canvas.Brush().SetColor(label.Color());
    canvas.FillRect(QRect(0, 0, label.Width(), label.Height()));
  }
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.Font().Assign(label.Font());
  // Only the canvas font is scaled, not the label's. Size 10 at zoom 50 gives 5, and a size that
  // would round to 0 is held at 1.
  canvas.Font().SetSize(std::max(1, BRRound(label.Font()->Size() * zoom / 100.0)));
  QRect r(0, 0, label.Width(), label.Height());
  CalcRotatedTextBounds(&label, *label.Font(), static_cast<int>(Mirrored(label)), caption, 0, 0, false, zoom, r);
  canvas.RotatedTextOut(r.left(), r.top(), caption, degree_);
}

// --- label -----------------------------------------------------------------------------------

const TClassInfo& TBRDesignLabel::StaticClass() {
  // Built on the first call and kept from then on. Asking for the parent's StaticClass inside
  // makes sure the parent's class info exists first, whatever the order of use.
  static const TClassInfo info = [] {
    component::ClassBuilder<TBRDesignLabel> b("TBRDesignLabel", &TBRLabel::StaticClass());
    b.Creatable();
    AddDegree(b);
    AddLayoutSwitches(b);
    return b.Build();
  }();
  return info;
}

void TBRDesignLabel::WriteDegree(int value) { StoreDegree(*this, value); }

void TBRDesignLabel::FormatLines() {
  // A turned caption prints as one line: no line formatting.
  if (Degree() == 0) TBRLabel::FormatLines();
}

void TBRDesignLabel::PrintAt(double ofsX, double ofsY) {
  // Has to come before either path, because it changes the ofsY and the height that both of them
  // print with.
  TLayoutScope scope(*this, ofsY);
  if (Degree() == 0) {
    TBRLabel::PrintAt(ofsX, ofsY);
    return;
  }
  // The turned path does not go through TBRLabel::PrintAt, so it makes these checks and calls
  // OnPrint itself.
  if (!IsPrintable() || !Printer()) return;
  std::string caption = Caption();
  if (OnPrint) {
    OnPrint(this, caption);
    // The handler's text is stored in the label, so it is still the caption after the print and is
    // what the handler receives the next time.
    SetCaption(caption);
  }
  PrintRotated(*this, caption, ofsX, ofsY);
}

void TBRDesignLabel::Paint(printing::TCanvas& canvas) {
  if (Printing()) return;
  if (Degree() == 0) {
    TBRLabel::Paint(canvas);
  } else {
    PaintRotated(*this, canvas, Caption());
    PaintCornerMarks(canvas);
    PaintZoomedFrame(canvas, true);
  }
  PaintElementFrame(canvas);
}

// --- data-field text -------------------------------------------------------------------------

const TClassInfo& TBRDesignDBText::StaticClass() {
  using T = TBRDesignDBText;
  static const TClassInfo info = [] {
    component::ClassBuilder<T> b("TBRDesignDBText", &TBRDBText::StaticClass());
    b.Creatable()
        .Bool("BlankIfZero", [](const T& x) { return x.BlankIfZero; }, [](T& x, bool v) { x.BlankIfZero = v; }, false)
        .Object<TStrings>("MapList", [](const T& x) { return &const_cast<T&>(x).MapList(); },
                          [](T& x, TStrings* v) {
                            // Assigning null empties the list; the element keeps its own list
                            // object and copies the contents into it.
                            if (v)
                              x.MapList().Assign(v);
                            else
                              x.MapList().Clear();
                          })
        .Bool("ReprintOnNewGroup", [](const T& x) { return x.ReprintOnNewGroup; },
              [](T& x, bool v) { x.ReprintOnNewGroup = v; }, false)
        .Bool("ReprintOnNewPage", [](const T& x) { return x.ReprintOnNewPage; },
              [](T& x, bool v) { x.ReprintOnNewPage = v; }, false)
        .Bool("SuppressRepeatedValues", [](const T& x) { return x.SuppressRepeatedValues; },
              [](T& x, bool v) { x.SuppressRepeatedValues = v; }, false);
    AddLayoutSwitches(b);
    return b.Build();
  }();
  return info;
}

// After this the next non-empty value counts as new and prints even when it equals the one printed
// before.
void TBRDesignDBText::ForgetLastValue() {
  lastValue_.clear();
  lastPage_ = 0;
}

// Runs as the element's OnPrint while PrintAt is active. The order matters: mapping first, then
// suppression of repeats, then blanking of zeros, and last the user's handler, which sees the
// result and may replace it, even when it was blanked.
void TBRDesignDBText::TransformPrintText(TObject* sender, std::string& value) {
  TCustomBandRep* report = ParentReport();
  // A line holds the shown text, a tab and the stored value: with "Yes", tab, "1" the value 1
  // prints as Yes. A line without a tab blanks the value it names. The loop goes on after a match,
  // so later lines are compared with the text already replaced.
  for (int i = 0; i < mapList_.Count(); ++i) {
    const std::string& line = mapList_.Strings(i);
    const std::size_t tab = line.find('\t');
    const std::string shown = tab == std::string::npos ? std::string() : line.substr(0, tab);
    const std::string stored = tab == std::string::npos ? line : line.substr(tab + 1);
    if (stored == value) value = shown;
    // Five characters is the shortest text with something between the marks: "%%A%%" evaluates A,
    // cut out by substr(2, 1).
    if (value.size() >= 5 && value.starts_with("%%") && value.ends_with("%%"))
      value = EvaluateExpressionText(std::string_view(value).substr(2, value.size() - 4), report);
  }
  // Compares the mapped text, before zeros are blanked. For A, A on page 1 and A on page 2, the
  // second is cleared and the third prints only with ReprintOnNewPage.
  if (SuppressRepeatedValues) {
    const int page = report ? report->PageNumber() : 0;
    if (value != lastValue_)
      lastValue_ = value;
    else if (!(ReprintOnNewPage && page != lastPage_))
      value.clear();
    // Updated for repeats as well, so that only the first repeat on a new page is printed again.
    lastPage_ = page;
  }
  // Tests the field and not the text, so a zero formatted as "0.00" is blanked too. A null field
  // is left alone, because null is not the same as zero.
  if (BlankIfZero && DataSet()) {
    try {
      if (TField* f = DataSet()->FindField(DataField())) {
        const TFieldType t = f->DataType();
        const bool numeric = t == ftInteger || t == ftSmallint || t == ftWord || t == ftAutoInc || t == ftLargeint ||
                             t == ftFloat || t == ftCurrency || t == ftBCD;
        if (numeric && !f->IsNull() && f->AsFloat() == 0) value.clear();
      }
    } catch (const std::exception&) {
      // A field that cannot be read leaves the text alone.
    }
  }
  if (userOnPrint_) userOnPrint_(sender, value);
  // The caption is changed only when the text differs, and the lines are then formatted again so
  // that they match the new caption.
  if (value != Caption()) {
    SetCaption(value);
    FormatLines();
  }
}

void TBRDesignDBText::PrintAt(double ofsX, double ofsY) {
  TLayoutScope scope(*this, ofsY);
  // Stretching depends on a band. Outside one the switch is turned off for good, not just for this
  // print.
  if (!dynamic_cast<TBRCustomBand*>(Parent())) AutoStretch = false;
  // The user's handler is set aside so that TransformPrintText can take its slot and call it at
  // the end.
  userOnPrint_ = OnPrint;
  OnPrint = [this](TObject* sender, std::string& value) { TransformPrintText(sender, value); };
  // Restores the slot even when printing throws. If it were left, the next PrintAt would save the
  // transform as the user's handler, and the transform would then call itself without end.
  struct Restore {
    TBRDesignDBText& t;
    ~Restore() {
      t.OnPrint = t.userOnPrint_;
      t.userOnPrint_ = nullptr;
    }
  } restore{*this};
  TBRDBText::PrintAt(ofsX, ofsY);
}

// --- expression ------------------------------------------------------------------------------

const TClassInfo& TBRDesignExpr::StaticClass() {
  static const TClassInfo info = [] {
    component::ClassBuilder<TBRDesignExpr> b("TBRDesignExpr", &TBRExpr::StaticClass());
    b.Creatable();
    AddDegree(b);
    AddLayoutSwitches(b);
    return b.Build();
  }();
  return info;
}

void TBRDesignExpr::WriteDegree(int value) { StoreDegree(*this, value); }

void TBRDesignExpr::ShowExpressionAsCaption() {
  // Applies only while AutoSize is on. An expression of 60 characters shows as its first 50
  // followed by "...", and one of exactly 50 is shown whole.
  if (!AutoSize()) return;
  const std::string& e = Expression();
  SetCaption(e.size() > 50 ? e.substr(0, 50) + "..." : e);
}

void TBRDesignExpr::Notification(TComponent* component, TOperation operation) {
  TBRExpr::Notification(component, operation);
  // Drops the link when the master is being removed, so that Master does not point to a destroyed
  // component.
  if (operation == TOperation::opRemove && component == Master) Master = nullptr;
}

void TBRDesignExpr::PrintAt(double ofsX, double ofsY) {
  TLayoutScope scope(*this, ofsY);
  if (Degree() == 0) {
    TBRExpr::PrintAt(ofsX, ofsY);
    return;
  }
  // From here on the turned path does the engine's work itself: evaluate, format, call OnPrint,
  // print, and reset if asked.
  if (!IsPrintable() || !Printer()) return;
  TBREvValue v;
  ExpressionValue(v);
  std::string caption;
  try {
    // Numbers go through the mask, while strings and booleans ignore it. An expression that fails
    // to evaluate prints its own source text, which shows on the page where the error is.
    switch (v.Kind) {
      case evkInteger: caption = FormatFloat(Mask(), v.AsInteger()); break;
      case evkFloat: caption = FormatFloat(Mask(), v.AsFloat()); break;
      case evkString: caption = std::string(v.AsString()); break;
      case evkBoolean: caption = v.AsBoolean() ? "True" : "False"; break;
      case evkError: caption = Expression(); break;
    }
  } catch (const Exception&) {
    // A value that cannot be formatted prints as blank and does not stop the report.
    caption.clear();
  }
  if (OnPrint) OnPrint(this, caption);
  SetCaption(caption);
  PrintRotated(*this, caption, ofsX, ofsY);
  // The reset comes last, when the value has already been turned into text and printed.
  if (ResetAfterPrint) ResetExpression();
}

void TBRDesignExpr::Paint(printing::TCanvas& canvas) {
  if (Printing()) return;
  if (Degree() == 0) {
    TBRExpr::Paint(canvas);
  } else {
    PaintRotated(*this, canvas, Caption());
    PaintCornerMarks(canvas);
    PaintZoomedFrame(canvas, true);
  }
  PaintElementFrame(canvas);
}

// --- system data, memo -----------------------------------------------------------------------

const TClassInfo& TBRDesignSysdata::StaticClass() {
  static const TClassInfo info = [] {
    component::ClassBuilder<TBRDesignSysdata> b("TBRDesignSysdata", &TBRSysData::StaticClass());
    b.Creatable();
    AddLayoutSwitches(b);
    return b.Build();
  }();
  return info;
}

const TClassInfo& TBRDesignMemo::StaticClass() {
  static const TClassInfo info = [] {
    component::ClassBuilder<TBRDesignMemo> b("TBRDesignMemo", &TBRMemo::StaticClass());
    b.Creatable();
    AddLayoutSwitches(b);
    return b.Build();
  }();
  return info;
}

void TBRDesignMemo::PrintAt(double ofsX, double ofsY) {
  TLayoutScope scope(*this, ofsY);
  TStringList saved;
  // The expansion is written into Lines() itself, so the original text is copied out first.
  // Without the restore, the expressions would be gone after the first print and later records
  // would repeat its values.
  saved.Assign(&Lines());
  // Declared after saved and therefore destroyed before it, so the copy still exists when the
  // lines are put back.
  struct Restore {
    TBRDesignMemo& m;
    TStringList& saved;
    ~Restore() {
      m.Lines().Assign(&saved);
      m.SetPrintText("");
    }
  } restore{*this, saved};
  // Must come before the engine's PrintAt, which then prints the expanded lines.
  ExpandInlineExpressions(ParentReport(), Lines());
  SetPrintText("");
  TBRMemo::PrintAt(ofsX, ofsY);
}

// --- rich text -------------------------------------------------------------------------------

const TClassInfo& TBRDesignRichtext::StaticClass() {
  static const TClassInfo info = [] {
    component::ClassBuilder<TBRDesignRichtext> b("TBRDesignRichtext", &TBRRichText::StaticClass());
    b.Creatable();
    AddEditorEnabled(b);
    AddLayoutSwitches(b);
    return b.Build();
  }();
  return info;
}

TBRDesignRichtext::TBRDesignRichtext(TComponent* owner) : TBRDesignElementOf(owner) {
  SetEnabled(false);
}

std::unique_ptr<QTextDocument> TBRDesignRichtext::StartPrintDocument(const QTextDocument& text) {
  // Works on a clone, so the element's own document keeps its expressions for the next print.
  std::unique_ptr<QTextDocument> copy = richtext::CloneDocument(text);
  TCustomBandRep* report = ParentReport();
  try {
    richtext::ExpandInlineExpressions(*copy, [report](const QString& expression) {
      // The evaluator is given and returns code page 1252 text, while the document holds QString,
      // so each expression is converted on the way in and its result on the way out.
      return text::Cp1252ToQString(EvaluateExpressionText(text::QStringToCp1252(expression), report));
    });
  } catch (const std::exception&) {
    // The text prints as far as it was expanded.
  }
  return copy;
}

void TBRDesignRichtext::Paint(printing::TCanvas& canvas) {
  if (Printing()) return;
  TBRRichText::Paint(canvas);
  PaintZoomedFrame(canvas, false);
  PaintElementFrame(canvas);
}

void TBRDesignRichtext::DefineProperties(TFiler& filer) {
  TBRDesignElementOf::DefineProperties(filer);
  filer.DefineBinaryProperty(
      "RichtextLines",
      [this](TStream& s) {
        // Takes everything from the current position to the end of the stream. Empty data skips
        // the read but still reaches SetLines, which replaces the earlier text.
        std::string data(static_cast<std::size_t>(s.Size() - s.Position()), '\0');
        if (!data.empty()) s.ReadBuffer(data.data(), static_cast<std::int64_t>(data.size()));
        SetLines(data);
      },
      [this](TStream& s) {
        const std::string data = Lines();
        if (!data.empty()) s.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
      },
      true);
}

const TClassInfo& TBRDesignDBRichtext::StaticClass() {
  static const TClassInfo info = [] {
    component::ClassBuilder<TBRDesignDBRichtext> b("TBRDesignDBRichtext", &TBRDBRichText::StaticClass());
    b.Creatable();
    AddEditorEnabled(b);
    AddLayoutSwitches(b);
    return b.Build();
  }();
  return info;
}

TBRDesignDBRichtext::TBRDesignDBRichtext(TComponent* owner) : TBRDesignElementOf(owner) {
  SetEnabled(false);
}

// --- shape, pictures -------------------------------------------------------------------------

const TClassInfo& TBRDesignShape::StaticClass() {
  static const TClassInfo info = [] {
    component::ClassBuilder<TBRDesignShape> b("TBRDesignShape", &TBRShape::StaticClass());
    b.Creatable();
    AddLayoutSwitches(b);
    return b.Build();
  }();
  return info;
}

void TBRDesignShape::PrintAt(double ofsX, double ofsY) {
  TLayoutScope scope(*this, ofsY);
  TBRShape::PrintAt(ofsX, ofsY);
  // A stretched shape goes on with its band onto the next page while any
  // control of the band still has content left.
  if (auto* band = dynamic_cast<TBRCustomBand*>(Parent()); band && StretchHeightWithBand) {
    // Disabled elements are skipped, as is the shape itself. One enabled memo with lines left is
    // enough to keep the shape unfinished.
    bool all = true;
    for (TControl* c : band->ControlList())
      if (auto* p = dynamic_cast<TBRPrintable*>(c); p && p != this && p->Enabled() && !p->Finished()) all = false;
    // Overrides the finished state that the engine's PrintAt left.
    SetFinished(all);
  }
}

void TBRDesignShape::Paint(printing::TCanvas& canvas) {
  if (Printing()) return;
  TBRShape::Paint(canvas);
  PaintZoomedFrame(canvas, false);
  PaintElementFrame(canvas);
}

const TClassInfo& TBRDesignImage::StaticClass() {
  static const TClassInfo info = [] {
    component::ClassBuilder<TBRDesignImage> b("TBRDesignImage", &TBRImage::StaticClass());
    b.Creatable();
    b.Str("Filename", [](const TBRDesignImage& x) { return x.Filename; },
          [](TBRDesignImage& x, const std::string& v) { x.Filename = v; });
    AddLayoutSwitches(b);
    return b.Build();
  }();
  return info;
}

void TBRDesignImage::Paint(printing::TCanvas& canvas) {
  if (Printing()) return;
  // The picture only, scaled by the zoom.
  PaintPicture(canvas);
}

const TClassInfo& TBRDesignDBImage::StaticClass() {
  static const TClassInfo info = [] {
    component::ClassBuilder<TBRDesignDBImage> b("TBRDesignDBImage", &TBRDBImage::StaticClass());
    b.Creatable();
    b.Event<void(TBRDesignDBImage*, TPicture*)>("BeforePrint", &TBRDesignDBImage::BeforePrint);
    AddLayoutSwitches(b);
    return b.Build();
  }();
  return info;
}

// Fills picture from the current record, either from the field's bytes or from a file the field
// names. Without a field, a name or an existing file, picture stays as it came in.
void TBRDesignDBImage::LoadRecordPicture(TPicture& picture) {
  try {
    TField* field = Field();
    if (!field && DataSet()) field = DataSet()->FindField(DataField);
    if (!field) return;
    // A memo is a blob by type but holds text, so it is treated as a file name and not as picture
    // data.
    if (IsBlobField(field) && !IsMemoField(field)) {
      LoadPictureFromBytes(picture, field->AsString());
      return;
    }
    // A file name kept in the table, stored code page: the system's UTF-8.
    std::string name = text::StoredPathToUtf8(field->AsString());
    if (name.empty()) return;
    // A name without an extension gets .BMP, and a relative one is looked for in the current
    // folder: LOGO becomes LOGO.BMP there.
    if (platform::ExtractFileExt(name).empty()) name += ".BMP";
    std::string path = platform::ResolvePath(name);
    if (!path.starts_with("/")) path = platform::IncludeTrailingPathDelimiter(platform::CurrentFolder()) + path;
    if (platform::FileExists(path)) picture.LoadFromFile(path);
  } catch (const std::exception&) {
    // A failed load may have left something behind; clearing it makes the element print as if it
    // had no picture.
    picture.SetGraphic(nullptr);
  }
}

void TBRDesignDBImage::PrintAt(double ofsX, double ofsY) {
  if (!IsPrintable() || !Printer()) return;
  TLayoutScope scope(*this, ofsY);
  TBRPrinter& s = *Printer();
  printing::TCanvas& canvas = s.PageCanvas();
  // A fresh picture for each print, so an image from the previous record cannot show up in one
  // that has none.
  TPicture picture;
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  canvas.Brush().SetColor(Color());
  LoadRecordPicture(picture);
  // The report's hook runs before the user's handler, and both run before the picture is tested
  // for being empty, so either can supply, change or remove it.
  if (IBRDesignReport* report = DesignReportOf(this)) report->DBImageBeforePrint(this, picture);
  if (BeforePrint) BeforePrint(this, &picture);
  const TBRPrintableSize& z = Size();
  // Both edges are converted from page positions instead of adding a converted width, so rounding
  // leaves no gap between elements that touch. The size already includes the stretch made by the
  // scope above.
  const int x0 = s.ToDeviceX(ofsX + z.Left), y0 = s.ToDeviceY(ofsY + z.Top);
  const int x1 = s.ToDeviceX(ofsX + z.Left + z.Width), y1 = s.ToDeviceY(ofsY + z.Top + z.Height);
  const TGraphic* graphic = picture.Graphic();
  const bool empty = !graphic || graphic->Empty() || graphic->Width() <= 0;
  // With Stretch on, a missing picture leaves a filled rectangle in the element's colour; with it
  // off, nothing is drawn.
  if (Stretch() && empty) {
    canvas.Brush().SetStyle(TBrushStyle::bsSolid);
    canvas.Brush().SetColor(Color());
    canvas.FillRect(QRect(x0, y0, x1 - x0, y1 - y0));
  } else if (!empty) {
    DrawReportPicture(canvas, graphic, x0, y0, x1, y1, Stretch(), Center(), s.XFactor(), s.YFactor());
  }
}

void TBRDesignDBImage::Paint(printing::TCanvas& canvas) {
  if (Printing()) return;
  TBRDBImage::Paint(canvas);
  PaintZoomedFrame(canvas, true);
}
