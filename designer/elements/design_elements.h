#pragma once
// The printable elements of a designed report: the engine's printables
// with two layout switches that tie an element to its band's bottom or
// height while printing, the lock flags of older definitions read into the
// property add-ons, and the element frame of the design surface. The text
// and expression elements can be rotated, the data-field text maps and
// suppresses values, memo and rich text expand in-line "%%" expressions, and
// the data-field picture can load its picture from a file named by the field.

#include <memory>
#include <string>

#include "platform/component/picture.h"
#include "platform/component/strings.h"
#include "report/br_graphic_controls.h"
#include "report/br_rich_text.h"
#include "report/br_text_controls.h"

class QRect;
class TFiler;

// What the ten design elements share; each is also one of these.
class TBRDesignElementParts {
public:
  explicit TBRDesignElementParts(TBRPrintable& element);
  virtual ~TBRDesignElementParts() = default;
  // While printing: moves down by the band's stretch (keeps the distance to
  // the band's bottom edge); grows by it.
  bool FixBottomPosition = false;
  bool StretchHeightWithBand = false;

protected:
  // The layout switches for one print: OfsY and the height follow the band's
  // stretch; the height comes back when the scope ends, on every path.
  class TLayoutScope {
  public:
    TLayoutScope(TBRDesignElementParts& parts, double& ofsY);
    ~TLayoutScope();
    TLayoutScope(const TLayoutScope&) = delete;
    TLayoutScope& operator=(const TLayoutScope&) = delete;

  private:
    TBRPrintable& element_;
    double height_;
  };
  // The extra height (0.1 mm) the element's band has gained in this print.
  double BandStretch() const;
  // "GroupID", the "Block..." flags and "BRDesigner" of older definitions.
  void DefineLegacyProperties(TFiler& filer);
  // The design report's element frame around the client area.
  void PaintElementFrame(printing::TCanvas& canvas) const;
  // The frame on the client rectangle (less one pixel when inset) at zoom.
  void PaintZoomedFrame(printing::TCanvas& canvas, bool inset) const;

  TBRPrintable& element_;
};

// Rotation of labels and expressions (tenths of a degree, counter-clockwise).
class TBRRotatedText {
public:
  int Degree() const { return degree_; }

protected:
  // An equal value changes nothing; any other switches AutoSize off when
  // not 0 and is brought into 0..3600 (3600 stays 3600).
  void StoreDegree(TBRCustomLabel& label, int value);
  // Prints caption turned by Degree at the band offsets.
  void PrintRotated(TBRCustomLabel& label, const std::string& caption, double ofsX, double ofsY);
  // The turned caption on the design surface.
  void PaintRotated(TBRCustomLabel& label, printing::TCanvas& canvas, const std::string& caption);

private:
  int degree_ = 0;
};

// A design element over the engine printable Base: the layout switches
// around the engine's printing, the element frame over its drawing, the
// legacy properties before its own.
template <class Base>
class TBRDesignElementOf : public Base, public TBRDesignElementParts {
public:
  explicit TBRDesignElementOf(TComponent* owner) : Base(owner), TBRDesignElementParts(static_cast<TBRPrintable&>(*this)) {}
  void PrintAt(double ofsX, double ofsY) override {
    TLayoutScope scope(*this, ofsY);
    Base::PrintAt(ofsX, ofsY);
  }
  void Paint(printing::TCanvas& canvas) override {
    if (this->Printing()) return;
    Base::Paint(canvas);
    PaintElementFrame(canvas);
  }
  void DefineProperties(TFiler& filer) override {
    DefineLegacyProperties(filer);
    Base::DefineProperties(filer);
  }
};

class TBRDesignLabel : public TBRDesignElementOf<TBRLabel>, public TBRRotatedText {
  TV_CLASS(TBRDesignLabel)
public:
  using TBRDesignElementOf::TBRDesignElementOf;
  void WriteDegree(int value);
  void FormatLines() override;
  void PrintAt(double ofsX, double ofsY) override;
  void Paint(printing::TCanvas& canvas) override;
};

class TBRDesignDBText : public TBRDesignElementOf<TBRDBText> {
  TV_CLASS(TBRDesignDBText)
public:
  using TBRDesignElementOf::TBRDesignElementOf;
  bool SuppressRepeatedValues = false;
  bool ReprintOnNewPage = false;
  bool ReprintOnNewGroup = false;
  bool BlankIfZero = false;
  // Shown text, a TAB, stored text: a field text equal to the stored text
  // prints as the shown text.
  TStringList& MapList() { return mapList_; }
  // Forgets the value printed last (a new run, a group break).
  void ForgetLastValue();
  const std::string& LastValue() const { return lastValue_; }
  void TransformPrintText(TObject* sender, std::string& value);
  void PrintAt(double ofsX, double ofsY) override;

private:
  TStringList mapList_;
  std::string lastValue_;
  int lastPage_ = 0;
  // The user's OnPrint while the transformation is installed in its place.
  TBRLabelOnPrintEvent userOnPrint_;
};

class TBRDesignExpr : public TBRDesignElementOf<TBRExpr>, public TBRRotatedText {
  TV_CLASS(TBRDesignExpr)
public:
  using TBRDesignElementOf::TBRDesignElementOf;
  void WriteDegree(int value);
  // With AutoSize: the first 50 characters of the expression (and "...")
  // as caption.
  void ShowExpressionAsCaption();
  void PrintAt(double ofsX, double ofsY) override;
  void Paint(printing::TCanvas& canvas) override;

protected:
  void Notification(TComponent* component, TOperation operation) override;
};

class TBRDesignSysdata : public TBRDesignElementOf<TBRSysData> {
  TV_CLASS(TBRDesignSysdata)
public:
  using TBRDesignElementOf::TBRDesignElementOf;
};

class TBRDesignMemo : public TBRDesignElementOf<TBRMemo> {
  TV_CLASS(TBRDesignMemo)
public:
  using TBRDesignElementOf::TBRDesignElementOf;
  void PrintAt(double ofsX, double ofsY) override;
};

class TBRDesignRichtext : public TBRDesignElementOf<TBRRichText> {
  TV_CLASS(TBRDesignRichtext)
public:
  explicit TBRDesignRichtext(TComponent* owner);
  // The print switch; the element's own Enabled stays off on the design
  // surface and the design report copies this into it for a run.
  bool EditorEnabled = true;
  void Paint(printing::TCanvas& canvas) override;
  void DefineProperties(TFiler& filer) override;

protected:
  // Every print of a new text expands its in-line expressions in a copy: the
  // designed text never changes.
  std::unique_ptr<QTextDocument> StartPrintDocument(const QTextDocument& text) override;
};

class TBRDesignDBRichtext : public TBRDesignElementOf<TBRDBRichText> {
  TV_CLASS(TBRDesignDBRichtext)
public:
  explicit TBRDesignDBRichtext(TComponent* owner);
  bool EditorEnabled = true;
};

class TBRDesignShape : public TBRDesignElementOf<TBRShape> {
  TV_CLASS(TBRDesignShape)
public:
  using TBRDesignElementOf::TBRDesignElementOf;
  void PrintAt(double ofsX, double ofsY) override;
  void Paint(printing::TCanvas& canvas) override;
};

class TBRDesignImage : public TBRDesignElementOf<TBRImage> {
  TV_CLASS(TBRDesignImage)
public:
  using TBRDesignElementOf::TBRDesignElementOf;
  // The file the picture came from (shown in element lists), as the
  // definition keeps a path: text::Utf8PathToStored of the system's name.
  std::string Filename;
  void Paint(printing::TCanvas& canvas) override;
};

class TBRDesignDBImage;
using TBRDDBImageBeforePrintEvent = TEvent<void(TBRDesignDBImage* sender, TPicture* picture)>;

class TBRDesignDBImage : public TBRDesignElementOf<TBRDBImage> {
  TV_CLASS(TBRDesignDBImage)
public:
  using TBRDesignElementOf::TBRDesignElementOf;
  // The user's hook on the picture just before it is drawn.
  TBRDDBImageBeforePrintEvent BeforePrint;
  // The picture for the current record: a blob field's, or the file a text
  // field names (".BMP" added to a name without extension).
  void LoadRecordPicture(TPicture& picture);
  void PrintAt(double ofsX, double ofsY) override;
  void Paint(printing::TCanvas& canvas) override;
};
