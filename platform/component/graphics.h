/*
 * Defines the numbers for colours, cursors and charsets, the functions that turn colours into text
 * and back, and the font, pen and brush classes. A colour is a signed 32-bit number whose top bit
 * separates system colours from literal ones, and ColorToRGB resolves both kinds. The three
 * classes share one base whose event their setters and Assign fire after storing. The enum
 * declarations and the name tables in graphics.cpp depend on each other's order.
 */
#pragma once
// Persistent graphics objects held by streamed components: colours (with
// their identifier names), cursors, charsets, TFont, TPen, TBrush. They are
// data only; painting maps them onto Qt elsewhere.

#include <cstdint>
#include <string>

#include "platform/component/component.h"

using TColor = std::int32_t;

// Only the top bit is set, which makes every system colour negative as a TColor; ColorToRGB tests
// just the sign to recognise one.
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
// Red sits in the lowest byte and blue in the third: clRed is 0x0000FF and clBlue 0xFF0000.
// clLtGray and clDkGray are second names for clSilver and clGray.
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clLtGray = 0xC0C0C0, clDkGray = 0x808080, clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6,
                 clCream = 0xF0FBFF, clMedGray = 0xA4A0A0;
// The low byte is the index into the table of ColorToRGB: clWindow is 0x80000005 and reads entry
// 5. Index 25 has no constant. A constant above 30 would need a further table entry, as it would
// otherwise resolve to black.
constexpr TColor clScrollBar = clSystemColor | 0, clBackground = clSystemColor | 1,
                 clActiveCaption = clSystemColor | 2, clInactiveCaption = clSystemColor | 3,
                 clMenu = clSystemColor | 4, clWindow = clSystemColor | 5, clWindowFrame = clSystemColor | 6,
                 clMenuText = clSystemColor | 7, clWindowText = clSystemColor | 8,
                 clCaptionText = clSystemColor | 9, clActiveBorder = clSystemColor | 10,
                 clInactiveBorder = clSystemColor | 11, clAppWorkSpace = clSystemColor | 12,
                 clHighlight = clSystemColor | 13, clHighlightText = clSystemColor | 14,
                 clBtnFace = clSystemColor | 15, clBtnShadow = clSystemColor | 16, clGrayText = clSystemColor | 17,
                 clBtnText = clSystemColor | 18, clInactiveCaptionText = clSystemColor | 19,
                 clBtnHighlight = clSystemColor | 20, cl3DDkShadow = clSystemColor | 21,
                 cl3DLight = clSystemColor | 22, clInfoText = clSystemColor | 23, clInfoBk = clSystemColor | 24,
                 clHotLight = clSystemColor | 26, clGradientActiveCaption = clSystemColor | 27,
                 clGradientInactiveCaption = clSystemColor | 28, clMenuHighlight = clSystemColor | 29,
                 clMenuBar = clSystemColor | 30;
// Both have the top bit clear, so ColorToRGB treats them as literal colours. Code that gives them
// a special meaning has to test for them before converting.
constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;

// A colour as RGB (0x00BBGGRR); system colours map to the classic defaults.
std::uint32_t ColorToRGB(TColor color);

using TCursor = std::int32_t;
// crSize is a second name for crSizeAll, and -5 is not assigned.
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                  crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                  crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                  crSizeAll = -22, crSize = -22;

using TFontCharset = std::int32_t;
// These are the charset codes of the Windows font API, so the numbers must not be changed.
constexpr TFontCharset ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, MAC_CHARSET = 77,
                       SHIFTJIS_CHARSET = 128, HANGEUL_CHARSET = 129, JOHAB_CHARSET = 130, GB2312_CHARSET = 134,
                       CHINESEBIG5_CHARSET = 136, GREEK_CHARSET = 161, TURKISH_CHARSET = 162,
                       VIETNAMESE_CHARSET = 163, HEBREW_CHARSET = 177, ARABIC_CHARSET = 178,
                       BALTIC_CHARSET = 186, RUSSIAN_CHARSET = 204, THAI_CHARSET = 222,
                       EASTEUROPE_CHARSET = 238, OEM_CHARSET = 255;

namespace component {
// The returned tables are static objects built on first use; callers may keep the reference and
// must not expect a copy.
const TIdentMap& ColorIdents();
const TIdentMap& CursorIdents();
const TIdentMap& CharsetIdents();
}  // namespace component
// Returns false for a colour without a name, the case in which ColorToString writes the number.
bool ColorToIdent(TColor color, std::string& ident);
// Returns false for an unknown name and leaves color unchanged.
bool IdentToColor(std::string_view ident, TColor& color);
// "clRed", else the number as "$00BBGGRR".
std::string ColorToString(TColor color);
// Takes a name, a decimal number or "$" with hex digits. Blanks around a number are not skipped
// and lead to the exception.
TColor StringToColor(std::string_view s);  // EConvertError when neither

// The order of the enumerators here and in the enums below must match the name lists in
// graphics.cpp.
enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TEnumSet<TFontStyle>;
enum class TFontPitch { fpDefault, fpVariable, fpFixed };
enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum class TPenMode {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, pmMergeNotPen,
  pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum class TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

namespace component {
const TEnumInfo& FontStyleInfo();
const TEnumInfo& FontPitchInfo();
const TEnumInfo& PenStyleInfo();
const TEnumInfo& PenModeInfo();
const TEnumInfo& BrushStyleInfo();
}  // namespace component

// Base of the graphics objects: OnChange after every change.
class TGraphicsObject : public TPersistent {
  TV_CLASS(TGraphicsObject)
public:
  // Receives the changed object itself. Assign does not copy the handler, so a copy does not
  // report to the listener of its source.
  TEvent<void(TObject*)> OnChange;

protected:
  // To be called after the new value is stored, since the handler runs at once and may read the
  // object.
  void Changed();
};

// Height is the stored measure and Size only a view of it in points, so setting one changes the
// other.
class TFont : public TGraphicsObject {
  TV_CLASS(TFont)
public:
  TFont() = default;
  static constexpr int kPixelsPerInch = 96;

  TFontCharset Charset() const { return charset_; }
  void SetCharset(TFontCharset v);
  TColor Color() const { return color_; }
  void SetColor(TColor v);
  // Negative: character height in pixels at 96 dpi; Size is the same in points.
  int Height() const { return height_; }
  void SetHeight(int v);
  int Size() const;
  void SetSize(int points);
  const std::string& Name() const { return name_; }
  // An empty name leaves the font as it is.
  void SetName(const std::string& v);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch v);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles v);

  void Assign(const TPersistent* source) override;
  bool Equals(const TFont& other) const;

private:
  TFontCharset charset_ = DEFAULT_CHARSET;
  TColor color_ = clWindowText;
  // Equals 8 points at 96 dpi.
  int height_ = -11;
  std::string name_ = "MS Sans Serif";
  TFontPitch pitch_ = TFontPitch::fpDefault;
  TFontStyles style_;
};

// The initialisers below are repeated as property defaults in TPen::StaticClass.
class TPen : public TGraphicsObject {
  TV_CLASS(TPen)
public:
  TPen() = default;
  TColor Color() const { return color_; }
  void SetColor(TColor v);
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode v);
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle v);
  int Width() const { return width_; }
  // Negative widths are ignored.
  void SetWidth(int v);
  void Assign(const TPersistent* source) override;

private:
  TColor color_ = clBlack;
  TPenMode mode_ = TPenMode::pmCopy;
  TPenStyle style_ = TPenStyle::psSolid;
  int width_ = 1;
};

// Its initialisers, too, are repeated in StaticClass and must agree with the defaults there.
class TBrush : public TGraphicsObject {
  TV_CLASS(TBrush)
public:
  TBrush() = default;
  TColor Color() const { return color_; }
  void SetColor(TColor v);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle v);
  void Assign(const TPersistent* source) override;

private:
  TColor color_ = clWhite;
  TBrushStyle style_ = TBrushStyle::bsSolid;
};
