/*
 * Converts colours, cursors and charsets between numbers and names, resolves system colours to
 * fixed RGB values, and implements the change handling of fonts, pens and brushes. Each
 * StaticClass ties a class's property names to its getters and setters, using the name tables
 * defined here. A setter compares, stores the new value and then calls Changed, which fires
 * OnChange, so a handler already sees the new state. Assign copies the fields directly and reports
 * the whole copy as a single change.
 */
#include "platform/component/graphics.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/component/class_builder.h"

using component::DynamicCast;

namespace component {

// clLtGray and clDkGray are not listed: they have the same values as clSilver (0xC0C0C0) and
// clGray (0x808080), so each colour number in the table has exactly one name.
const TIdentMap& ColorIdents() {
  static const TIdentMap map = {
      {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
      {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
      {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
      {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
      {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"}, {clCream, "clCream"}, {clMedGray, "clMedGray"},
      {clActiveBorder, "clActiveBorder"}, {clActiveCaption, "clActiveCaption"},
      {clAppWorkSpace, "clAppWorkSpace"}, {clBackground, "clBackground"}, {clBtnFace, "clBtnFace"},
      {clBtnHighlight, "clBtnHighlight"}, {clBtnShadow, "clBtnShadow"}, {clBtnText, "clBtnText"},
      {clCaptionText, "clCaptionText"}, {clDefault, "clDefault"},
      {clGradientActiveCaption, "clGradientActiveCaption"},
      {clGradientInactiveCaption, "clGradientInactiveCaption"}, {clGrayText, "clGrayText"},
      {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"}, {clHotLight, "clHotLight"},
      {clInactiveBorder, "clInactiveBorder"}, {clInactiveCaption, "clInactiveCaption"},
      {clInactiveCaptionText, "clInactiveCaptionText"}, {clInfoBk, "clInfoBk"}, {clInfoText, "clInfoText"},
      {clMenu, "clMenu"}, {clMenuBar, "clMenuBar"}, {clMenuHighlight, "clMenuHighlight"},
      {clMenuText, "clMenuText"}, {clNone, "clNone"}, {clScrollBar, "clScrollBar"},
      {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"}, {clWindow, "clWindow"},
      {clWindowFrame, "clWindowFrame"}, {clWindowText, "clWindowText"}};
  return map;
}

// crSizeAll and crSize are both -22, so two names lead to one number, and a lookup by number can
// return only one of them.
const TIdentMap& CursorIdents() {
  static const TIdentMap map = {
      {crDefault, "crDefault"}, {crNone, "crNone"}, {crArrow, "crArrow"}, {crCross, "crCross"},
      {crIBeam, "crIBeam"}, {crSizeNESW, "crSizeNESW"}, {crSizeNS, "crSizeNS"}, {crSizeNWSE, "crSizeNWSE"},
      {crSizeWE, "crSizeWE"}, {crUpArrow, "crUpArrow"}, {crHourGlass, "crHourGlass"}, {crDrag, "crDrag"},
      {crNoDrop, "crNoDrop"}, {crHSplit, "crHSplit"}, {crVSplit, "crVSplit"}, {crMultiDrag, "crMultiDrag"},
      {crSQLWait, "crSQLWait"}, {crNo, "crNo"}, {crAppStart, "crAppStart"}, {crHelp, "crHelp"},
      {crHandPoint, "crHandPoint"}, {crSizeAll, "crSizeAll"}, {crSize, "crSize"}};
  return map;
}

// Used by TFont's Charset property. A charset added to graphics.h needs an entry here as well to
// be known by name.
const TIdentMap& CharsetIdents() {
  static const TIdentMap map = {
      {ANSI_CHARSET, "ANSI_CHARSET"}, {DEFAULT_CHARSET, "DEFAULT_CHARSET"}, {SYMBOL_CHARSET, "SYMBOL_CHARSET"},
      {MAC_CHARSET, "MAC_CHARSET"}, {SHIFTJIS_CHARSET, "SHIFTJIS_CHARSET"}, {HANGEUL_CHARSET, "HANGEUL_CHARSET"},
      {JOHAB_CHARSET, "JOHAB_CHARSET"}, {GB2312_CHARSET, "GB2312_CHARSET"},
      {CHINESEBIG5_CHARSET, "CHINESEBIG5_CHARSET"}, {GREEK_CHARSET, "GREEK_CHARSET"},
      {TURKISH_CHARSET, "TURKISH_CHARSET"}, {VIETNAMESE_CHARSET, "VIETNAMESE_CHARSET"},
      {HEBREW_CHARSET, "HEBREW_CHARSET"}, {ARABIC_CHARSET, "ARABIC_CHARSET"}, {BALTIC_CHARSET, "BALTIC_CHARSET"},
      {RUSSIAN_CHARSET, "RUSSIAN_CHARSET"}, {THAI_CHARSET, "THAI_CHARSET"},
      {EASTEUROPE_CHARSET, "EASTEUROPE_CHARSET"}, {OEM_CHARSET, "OEM_CHARSET"}};
  return map;
}

}  // namespace component

using namespace component;

bool ColorToIdent(TColor color, std::string& ident) { return IntToIdent(color, ident, ColorIdents()); }

// On false, color keeps its former value, which lets StringToColor go on to try the text as a
// number.
bool IdentToColor(std::string_view ident, TColor& color) {
  std::int64_t v;
  if (!IdentToInt(ident, v, ColorIdents())) return false;
  color = static_cast<TColor>(v);
  return true;
}

// A named colour gives its name, so 0x0000FF becomes "clRed". An unnamed one such as 0x123456
// becomes "$00123456". The cast to unsigned prints a negative value as its bit pattern, for
// example "$80000019".
std::string ColorToString(TColor color) {
  std::string ident;
  if (ColorToIdent(color, ident)) return ident;
  // The number form needs 10 bytes: the "$", eight hex digits and the terminating zero.
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%.8X", static_cast<unsigned>(color));
  return buf;
}

// Tries the colour names first, then a number: an optional minus, followed by "$" and hex digits
// or by plain decimal digits. "$000000FF" and "255" both give clRed.
TColor StringToColor(std::string_view s) {
  TColor c;
  if (IdentToColor(s, c)) return c;
  std::string_view t = s;
  bool neg = false;
  if (!t.empty() && t[0] == '-') {
    neg = true;
    t.remove_prefix(1);
  }
  std::int64_t v = 0;
  std::from_chars_result r;
  if (!t.empty() && t[0] == '$') {
    std::uint64_t u = 0;
    r = std::from_chars(t.data() + 1, t.data() + t.size(), u, 16);
    v = static_cast<std::int64_t>(u);
  } else {
    r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  }
  // from_chars stops at the first character that is not a digit and still reports success, so the
  // end pointer has to be checked too; otherwise "12px" would be read as 12. Empty text and a lone
  // "-" or "$" end here as well.
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || v > 0xFFFFFFFFLL)
    throw EConvertError("'" + std::string(s) + "' ist kein g\xFCltiger Integerwert");
  // The cast keeps the low 32 bits, so "$80000005" becomes the negative number that is clWindow.
  return static_cast<TColor>(neg ? -v : v);
}

// The sign decides the case. A value of zero or above is a literal colour cut to 24 bits, so
// clNone comes out as 0xFFFFFF and clDefault as 0. A negative value is a system colour whose low
// byte selects an entry: clBtnFace has index 15 and gives 0xF0F0F0.
std::uint32_t ColorToRGB(TColor color) {
  if (color >= 0) return static_cast<std::uint32_t>(color) & 0xFFFFFF;
  // The order follows the numbers or'ed to clSystemColor in graphics.h, from clScrollBar at 0 to
  // clMenuBar at 30. Inserting or moving an entry would shift the colours behind it.
  static const std::uint32_t sys[31] = {
      0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000,
      0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000,
      0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933,
      0xF0F0F0};
  unsigned index = static_cast<unsigned>(color) & 0xFF;
  // An index past the table yields black instead of reading beyond its end.
  return index < 31 ? sys[index] : 0;
}

namespace component {

// In this and the following enum tables a name's position equals the numeric value of its
// enumerator, so both lists must be changed together and in the same order.
const TEnumInfo& FontStyleInfo() {
  static const TEnumInfo i{"TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}};
  return i;
}
const TEnumInfo& FontPitchInfo() {
  static const TEnumInfo i{"TFontPitch", {"fpDefault", "fpVariable", "fpFixed"}};
  return i;
}
const TEnumInfo& PenStyleInfo() {
  static const TEnumInfo i{"TPenStyle",
                           {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame"}};
  return i;
}
// pmCopy stands at position 4, the value TPen registers as the default of Mode.
const TEnumInfo& PenModeInfo() {
  static const TEnumInfo i{"TPenMode",
                           {"pmBlack", "pmWhite", "pmNop", "pmNot", "pmCopy", "pmNotCopy", "pmMergePenNot",
                            "pmMaskPenNot", "pmMergeNotPen", "pmMaskNotPen", "pmMerge", "pmNotMerge", "pmMask",
                            "pmNotMask", "pmXor", "pmNotXor"}};
  return i;
}
const TEnumInfo& BrushStyleInfo() {
  static const TEnumInfo i{"TBrushStyle",
                           {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal", "bsBDiagonal",
                            "bsCross", "bsDiagCross"}};
  return i;
}

}  // namespace component

// --- TGraphicsObject -------------------------------------------------------

const TClassInfo& TGraphicsObject::StaticClass() {
  // Built on the first call. Asking the parent for its StaticClass inside the initialiser makes
  // sure the parent's description exists before this one refers to it.
  static const TClassInfo info =
      component::ClassBuilder<TGraphicsObject>("TGraphicsObject", &TPersistent::StaticClass()).Build();
  return info;
}

void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

// --- TFont -----------------------------------------------------------------

const TClassInfo& TFont::StaticClass() {
  // Size is registered as not stored because it is computed from Height, which already carries the
  // value. Going through points can also change it: a Height of -14 gives Size 11, and setting
  // Size 11 gives Height -15.
  static const TClassInfo info =
      component::ClassBuilder<TFont>("TFont", &TGraphicsObject::StaticClass())
          .Creatable()
          .Int("Charset", &TFont::Charset, &TFont::SetCharset, std::nullopt, &CharsetIdents())
          .Int("Color", &TFont::Color, &TFont::SetColor, std::nullopt, &ColorIdents())
          .Int("Height", &TFont::Height, &TFont::SetHeight)
          .Str("Name", &TFont::Name, &TFont::SetName)
          .Enum("Pitch", &TFont::Pitch, &TFont::SetPitch, FontPitchInfo(), 0)
          .Int("Size", &TFont::Size, &TFont::SetSize)
          .Stored(false)
          .Set("Style", &TFont::Style, &TFont::SetStyle, FontStyleInfo())
          .Build();
  return info;
}

// As in the other setters, an equal value returns early, so OnChange does not fire for nothing and
// a handler that sets the same value again does not start an endless round.
void TFont::SetCharset(TFontCharset v) {
  if (charset_ == v) return;
  charset_ = v;
  Changed();
}
void TFont::SetColor(TColor v) {
  if (color_ == v) return;
  color_ = v;
  Changed();
}
void TFont::SetHeight(int v) {
  if (height_ == v) return;
  height_ = v;
  Changed();
}
// Converts pixels at 96 dpi to points and turns the sign: -11 * 72 / 96 is -8.25, rounded to -8,
// so Size is 8. A positive Height gives a negative Size.
int TFont::Size() const {
  return -static_cast<int>(std::lround(static_cast<double>(height_) * 72.0 / kPixelsPerInch));
}
// The reverse of Size: 8 points are 10.67 pixels, rounded to 11, so Height becomes -11. Storing
// through SetHeight leaves the comparison and the event to that one place.
void TFont::SetSize(int points) {
  SetHeight(-static_cast<int>(std::lround(static_cast<double>(points) * kPixelsPerInch / 72.0)));
}
// An empty name is ignored without an error, and the font keeps the name it had.
void TFont::SetName(const std::string& v) {
  if (name_ == v || v.empty()) return;
  name_ = v;
  Changed();
}
void TFont::SetPitch(TFontPitch v) {
  if (pitch_ == v) return;
  pitch_ = v;
  Changed();
}
void TFont::SetStyle(TFontStyles v) {
  if (style_ == v) return;
  style_ = v;
  Changed();
}

// Writing the fields instead of calling the setters gives one event rather than up to six. The
// event fires even when nothing differs, and the target keeps its own OnChange handler. A source
// that is no TFont is left to the base class.
void TFont::Assign(const TPersistent* source) {
  if (auto* f = DynamicCast<TFont>(source)) {
    charset_ = f->charset_;
    color_ = f->color_;
    height_ = f->height_;
    name_ = f->name_;
    pitch_ = f->pitch_;
    style_ = f->style_;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

// Compares the look of the font only; the OnChange handlers play no part. A new font field has to
// be added here and in Assign.
bool TFont::Equals(const TFont& o) const {
  return charset_ == o.charset_ && color_ == o.color_ && height_ == o.height_ && name_ == o.name_ &&
         pitch_ == o.pitch_ && style_ == o.style_;
}

// --- TPen ------------------------------------------------------------------

const TClassInfo& TPen::StaticClass() {
  // The defaults given here repeat the member initialisers of TPen in graphics.h. Change both
  // together, or the registered default no longer describes a newly created pen.
  static const TClassInfo info = component::ClassBuilder<TPen>("TPen", &TGraphicsObject::StaticClass())
                                     .Creatable()
                                     .Int("Color", &TPen::Color, &TPen::SetColor, clBlack, &ColorIdents())
                                     .Enum("Mode", &TPen::Mode, &TPen::SetMode, PenModeInfo(),
                                           static_cast<std::int64_t>(TPenMode::pmCopy))
                                     .Enum("Style", &TPen::Style, &TPen::SetStyle, PenStyleInfo(), 0)
                                     .Int("Width", &TPen::Width, &TPen::SetWidth, 1)
                                     .Build();
  return info;
}

void TPen::SetColor(TColor v) {
  if (color_ == v) return;
  color_ = v;
  Changed();
}
void TPen::SetMode(TPenMode v) {
  if (mode_ == v) return;
  mode_ = v;
  Changed();
}
void TPen::SetStyle(TPenStyle v) {
  if (style_ == v) return;
  style_ = v;
  Changed();
}
// A negative width is ignored without an error; 0 is accepted.
void TPen::SetWidth(int v) {
  if (v < 0 || width_ == v) return;
  width_ = v;
  Changed();
}
// As with TFont, the four fields are copied first and one event follows, so a handler never sees a
// half-copied pen.
void TPen::Assign(const TPersistent* source) {
  if (auto* p = DynamicCast<TPen>(source)) {
    color_ = p->color_;
    mode_ = p->mode_;
    style_ = p->style_;
    width_ = p->width_;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

// --- TBrush ----------------------------------------------------------------

const TClassInfo& TBrush::StaticClass() {
  // clWhite and position 0, bsSolid, repeat the initialisers of a new TBrush and must stay equal
  // to them.
  static const TClassInfo info = component::ClassBuilder<TBrush>("TBrush", &TGraphicsObject::StaticClass())
                                     .Creatable()
                                     .Int("Color", &TBrush::Color, &TBrush::SetColor, clWhite, &ColorIdents())
                                     .Enum("Style", &TBrush::Style, &TBrush::SetStyle, BrushStyleInfo(), 0)
                                     .Build();
  return info;
}

void TBrush::SetColor(TColor v) {
  if (color_ == v) return;
  color_ = v;
  Changed();
}
void TBrush::SetStyle(TBrushStyle v) {
  if (style_ == v) return;
  style_ = v;
  Changed();
}
// Fires once after both fields are copied, even if they were equal before.
void TBrush::Assign(const TPersistent* source) {
  if (auto* b = DynamicCast<TBrush>(source)) {
    color_ = b->color_;
    style_ = b->style_;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}
