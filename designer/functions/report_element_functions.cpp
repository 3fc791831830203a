// The designer's functions on the running report and on the elements of a
// designed report: page control and position, counters, groups, properties,
// colours and fonts. Each answers an error without a message where it
// cannot do its work; nothing raises into the evaluator.

#include <cmath>

#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/elements/label_report.h"
#include "designer/elements/shared_routines.h"
#include "designer/functions/report_functions.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_loader.h"
#include "platform/component/control.h"
#include "platform/component/filer.h"
#include "platform/component/graphics.h"
#include "platform/component/strings.h"
#include "platform/text.h"
#include "report/band_rep.h"
#include "report/br_graphic_controls.h"
#include "report/br_printable.h"
#include "report/br_text_controls.h"

namespace {

using Fn = TBREvElementFunction;

// Reads the argument without a bounds check. Callers test ArgumentCount() earlier in the same
// condition, and short-circuit evaluation then keeps i in range, so the count has to stay in
// front.
bool IsKind(const Fn& f, int i, TBREvValueKind kind) { return f.Argument(i).Kind == kind; }
std::string Text(const Fn& f, int i) { return std::string(f.Argument(i).AsString()); }

// The running report, as the class the function needs.
template <class T>
T* RunningReport() {
  // The cast is unchecked: it relies on the lookup having been given T's own class to match. A
  // null result stays null through the cast, and the functions below turn it into the error value.
  return static_cast<T*>(FindReportComponent("BandReport", T::StaticClass()));
}

// The forms of the application, first to last.
std::vector<TComponent*> Forms() {
  std::vector<TComponent*> forms;
  // Built anew on each call from the global component list, whose order it keeps. Components that
  // are not forms are left out, so searches through this list never reach a data module.
  for (TComponent* c : component::GlobalComponents())
    if (dynamic_cast<TForm*>(c)) forms.push_back(c);
  return forms;
}

// The first form, first to last, holding a T named name.
template <class T>
T* FindOnForms(std::string_view name) {
  // A component of the right name but the wrong class does not end the search. With a label
  // "Total" on the first form and an expression "Total" on the second, a search for TBRDesignExpr
  // returns the second form's.
  for (TComponent* form : Forms())
    if (auto* found = dynamic_cast<T*>(form->FindComponent(name))) return found;
  return nullptr;
}

// --- the running report -----------------------------------------------------------------

void ComputeNewPage(const Fn& f, TBREvValue& v) {
  auto* report = RunningReport<TCustomBandRep>();
  if (f.ArgumentCount() != 0 || !report) return v.SetError();
  // Only a run has pages to break.
  if (!report->Idle()) {
    try {
      report->StartNewPage();
    } catch (...) {
      // By contract a page feed asked for from an expression never stops
      // the run: when it fails, the run goes on where it is.
    }
  }
  // The answer is the empty string whether a page was fed, the report was idle or the feed failed.
  // Only a wrong argument count or the lack of a report gives the error value.
  v.SetString("");
}

void ComputeVertPrintPos(const Fn& f, TBREvValue& v) {
  auto* report = RunningReport<TCustomBandRep>();
  if (f.ArgumentCount() != 0 || !report) return v.SetError();
  v.SetInteger(BRRound(report->CurrentY));
}

void ComputePageNumber(const Fn& f, TBREvValue& v) {
  // Asks for a TBandRep, not the TCustomBandRep that suffices for NEWPAGE and VERTPRINTPOS,
  // because PageNumber() is called through that class.
  auto* report = RunningReport<TBandRep>();
  if (f.ArgumentCount() != 0 || !report) return v.SetError();
  v.SetInteger(report->PageNumber());
}

void ComputePixels(const Fn& f, TBREvValue& v) {
  auto* report = RunningReport<TCustomBandRep>();
  // IsNumber and NumberValue let both integers and floats through, unlike the SET...PROP
  // functions, which insist on one exact kind.
  if (f.ArgumentCount() != 1 || !f.Argument(0).IsNumber() || !report) return v.SetError();
  // Characters count in the font's height.
  const double pixels = ConvertUnitValue(report, report->Units, TBRUnit::Pixels, false, f.Argument(0).NumberValue());
  // nearbyint follows the current rounding mode. In the default mode halves go to the even
  // neighbour, so 2.5 pixels give 2 and 3.5 give 4.
  v.SetInteger(static_cast<std::int32_t>(std::nearbyint(pixels)));
}

void ComputeResetExpr(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 1 || !IsKind(f, 0, evkString)) return v.SetError();
  // An unknown name is not an error: nothing is reset and the answer is the same empty string as
  // after a reset.
  if (auto* expr = FindOnForms<TBRDesignExpr>(f.Argument(0).AsString())) expr->ResetExpression();
  v.SetString("");
}

void ComputeGroupPrinted(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 1 || !IsKind(f, 0, evkString)) return v.SetError();
  auto* group = FindOnForms<TBRDesignGroup>(f.Argument(0).AsString());
  // Unlike RESETEXPR, a missing group has to be an error, since there is no decision to answer
  // with. The value returned below is the one the group stored last; nothing is evaluated again
  // here.
  if (!group) return v.SetError();
  v.SetBoolean(group->LastPrintDecision);
}

// A printable, a band or panel, or the design report.
bool IsElement(const TComponent* c) {
  // Accepts null and answers false for it, as dynamic_cast of a null pointer gives null. Callers
  // can therefore pass a lookup's result straight in, and one test covers both "not found" and
  // "not an element".
  return dynamic_cast<const TBRPrintable*>(c) || dynamic_cast<const TBRBasePanel*>(c) ||
         dynamic_cast<const TDesignBandReport*>(c);
}

void ComputePagePrints(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 1 || !IsKind(f, 0, evkString)) return v.SetError();
  // The argument true keeps the search to forms; SetTarget passes false to reach data modules as
  // well.
  TComponent* element = FindRunningReportComponent(f.Argument(0).AsString(), true);
  if (!IsElement(element)) return v.SetError();
  // Read by property name, so that one line serves the unrelated classes IsElement lets through.
  v.SetInteger(static_cast<std::int32_t>(GetIntPropByName(element, "PagePrints")));
}

// --- elements -----------------------------------------------------------------------------

void ComputeElementExists(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 1 || !IsKind(f, 0, evkString)) return v.SetError();
  // Whatever component is found under the name counts here; IsElement is not asked.
  v.SetBoolean(FindRunningReportComponent(f.Argument(0).AsString(), true) != nullptr);
}

void ComputePropExists(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 2 || !IsKind(f, 0, evkString) || !IsKind(f, 1, evkString)) return v.SetError();
  TComponent* element = FindRunningReportComponent(f.Argument(0).AsString(), true);
  // A missing element answers FALSE rather than an error, and the && keeps the null pointer away
  // from HasPublishedProp.
  v.SetBoolean(element && HasPublishedProp(element, f.Argument(1).AsString()));
}

void ComputeSetColor(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 2 || !IsKind(f, 0, evkString) || !IsKind(f, 1, evkInteger)) return v.SetError();
  TComponent* element = FindRunningReportComponent(f.Argument(0).AsString(), true);
  if (!IsElement(element)) return v.SetError();
  const TColor color = f.Argument(1).AsInteger();
  // A shape is coloured through its brush, the fill; its outline belongs to SETFONTCOLOR, which
  // sets the pen. Other elements take the colour through their "Color" property.
  if (auto* shape = dynamic_cast<TBRShape*>(element))
    shape->Brush().SetColor(color);
  else
    SetIntPropByName(element, "Color", color);
  v.SetBoolean(true);
}

// The element (forms only) and the property name of a GET...PROP call.
TComponent* GetTarget(const Fn& f) {
  // Wrong arguments and an unknown element both come back as null, so a caller needs a single
  // test. A non-null result also guarantees that argument 1 is there and is a string, which the
  // callers rely on when they read it.
  if (f.ArgumentCount() != 2 || !IsKind(f, 0, evkString) || !IsKind(f, 1, evkString)) return nullptr;
  return FindRunningReportComponent(f.Argument(0).AsString(), true);
}

void ComputeGetBoolProp(const Fn& f, TBREvValue& v) {
  TComponent* element = GetTarget(f);
  if (!element) return v.SetError();
  v.SetBoolean(GetBoolPropByName(element, f.Argument(1).AsString()));
}
void ComputeGetIntProp(const Fn& f, TBREvValue& v) {
  TComponent* element = GetTarget(f);
  if (!element) return v.SetError();
  // The cast brings the property's value to the 32 bits handed to SetInteger.
  v.SetInteger(static_cast<std::int32_t>(GetIntPropByName(element, f.Argument(1).AsString())));
}
void ComputeGetFloatProp(const Fn& f, TBREvValue& v) {
  TComponent* element = GetTarget(f);
  if (!element) return v.SetError();
  v.SetFloat(GetFloatPropByName(element, f.Argument(1).AsString()));
}
void ComputeGetStrProp(const Fn& f, TBREvValue& v) {
  TComponent* element = GetTarget(f);
  if (!element) return v.SetError();
  v.SetString(GetStrPropByName(element, f.Argument(1).AsString()));
}

// The element of a SET...PROP call (forms and data modules) when its value
// has the kind asked for and its "BlockEdit" flag does not lock it.
TComponent* SetTarget(const Fn& f, TBREvValueKind valueKind) {
  // The value's kind must match exactly, with no conversion between numbers: SETFLOATPROP given
  // the integer 5 fails here, because evkInteger is not evkFloat.
  if (f.ArgumentCount() != 3 || !IsKind(f, 0, evkString) || !IsKind(f, 1, evkString) || !IsKind(f, 2, valueKind))
    return nullptr;
  TComponent* element = FindRunningReportComponent(f.Argument(0).AsString(), false);
  // A locked element looks the same to the caller as a missing one: both end in the error value
  // and leave the property untouched.
  if (!element || IsElementLocked(element, "BlockEdit")) return nullptr;
  return element;
}

void ComputeSetBoolProp(const Fn& f, TBREvValue& v) {
  // The lock flags themselves are not the report's to change.
  if (f.ArgumentCount() == 3 && IsKind(f, 1, evkString)) {
    // Compared in upper case, so "BlockEdit" and "blockedit" are caught alike. The test stands
    // apart from SetTarget because it must also refuse these names on an element that is not
    // locked.
    const std::string prop = text::AnsiUpper(f.Argument(1).AsString());
    if (prop == "BLOCKEDIT" || prop == "BLOCKCHANGE" || prop == "BLOCKDELETE" || prop == "BLOCKMOVE")
      return v.SetError();
  }
  TComponent* element = SetTarget(f, evkBoolean);
  if (!element) return v.SetError();
  SetBoolPropByName(element, f.Argument(1).AsString(), f.Argument(2).AsBoolean());
  // The answer is the argument itself, not the property read back. The integer, float and string
  // setters below answer in the same way.
  v.SetBoolean(f.Argument(2).AsBoolean());
}

void ComputeSetIntProp(const Fn& f, TBREvValue& v) {
  TComponent* element = SetTarget(f, evkInteger);
  if (!element) return v.SetError();
  SetIntPropByName(element, f.Argument(1).AsString(), f.Argument(2).AsInteger());
  v.SetInteger(f.Argument(2).AsInteger());
}

void ComputeSetFloatProp(const Fn& f, TBREvValue& v) {
  TComponent* element = SetTarget(f, evkFloat);
  if (!element) return v.SetError();
  SetFloatPropByName(element, f.Argument(1).AsString(), f.Argument(2).AsFloat());
  v.SetFloat(f.Argument(2).AsFloat());
}

void ComputeSetStrProp(const Fn& f, TBREvValue& v) {
  TComponent* element = SetTarget(f, evkString);
  if (!element) return v.SetError();
  // The upper-case name serves only the comparisons below; the property accessors get the name as
  // the caller wrote it.
  const std::string prop = text::AnsiUpper(f.Argument(1).AsString());
  // The data field has a second lock on top of "BlockEdit", which SetTarget has already tested. An
  // element with only "BlockChange" set refuses a new DATAFIELD but still takes its other string
  // properties.
  if (prop == "DATAFIELD" && IsElementLocked(element, "BlockChange")) return v.SetError();
  const std::string value = Text(f, 2);
  // These names usually stand for a list object, not a string, so the text has to go in through
  // the list. The dynamic_cast gives null when the property holds no TStrings, and the value is
  // then set as a plain string property.
  auto* list = prop == "LINES" || prop == "STRINGS" || prop == "ITEMS"
                   ? dynamic_cast<TStrings*>(GetObjectPropByName(element, f.Argument(1).AsString()))
                   : nullptr;
  // SetText replaces the list's whole content; nothing is appended.
  if (list)
    list->SetText(value);
  else
    SetStrPropByName(element, f.Argument(1).AsString(), value);
  v.SetString(value);
}

void ComputeSetFontColor(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 2 || !IsKind(f, 0, evkString) || !IsKind(f, 1, evkInteger)) return v.SetError();
  TComponent* element = FindRunningReportComponent(f.Argument(0).AsString(), true);
  if (!element) return v.SetError();
  const TColor color = f.Argument(1).AsInteger();
  // A shape is handled before the font is looked for: its pen, which draws the outline, takes the
  // colour instead.
  if (auto* shape = dynamic_cast<TBRShape*>(element)) {
    shape->Pen().SetColor(color);
    return v.SetBoolean(true);
  }
  // Only printables are asked for a font. A band, for example, leaves font null and the answer is
  // FALSE, while an unknown name was already an error above.
  TFont* font = dynamic_cast<TBRPrintable*>(element) ? GetFontProp(element) : nullptr;
  if (font) font->SetColor(color);
  v.SetBoolean(font != nullptr);
}

// The font of the element named by argument 0 (forms only), or null.
TFont* ElementFont(const Fn& f) {
  // Argument 0 must have been checked by the caller. An unknown name, an element that is not a
  // printable and one without a font all give null, which SETFONTSIZE, SETFONT and SETFONTSTYLE
  // answer with FALSE, not with an error. Callers change the font in place and do not free it.
  TComponent* element = FindRunningReportComponent(f.Argument(0).AsString(), true);
  return dynamic_cast<TBRPrintable*>(element) ? GetFontProp(element) : nullptr;
}

void ComputeSetFontSize(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 2 || !IsKind(f, 0, evkString) || !IsKind(f, 1, evkInteger)) return v.SetError();
  TFont* font = ElementFont(f);
  if (font) font->SetSize(f.Argument(1).AsInteger());
  v.SetBoolean(font != nullptr);
}

void ComputeSetFont(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 2 || !IsKind(f, 0, evkString) || !IsKind(f, 1, evkString)) return v.SetError();
  TFont* font = ElementFont(f);
  if (font) font->SetName(Text(f, 1));
  v.SetBoolean(font != nullptr);
}

void ComputeSetFontStyle(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 5 || !IsKind(f, 0, evkString)) return v.SetError();
  // All four flags are checked before the font is touched, so a bad argument cannot leave a
  // half-applied style.
  for (int i = 1; i < 5; ++i)
    if (!IsKind(f, i, evkBoolean)) return v.SetError();
  TFont* font = ElementFont(f);
  if (font) {
    // Starts empty, so the call replaces the whole style. TRUE, FALSE, TRUE, FALSE gives bold and
    // underline, and an italic set earlier is lost.
    TFontStyles style;
    // The order is that of the script's arguments: entry i belongs to argument i + 1. Reordering
    // it would switch the styles without any compile error.
    const TFontStyle order[] = {TFontStyle::fsBold, TFontStyle::fsItalic, TFontStyle::fsUnderline,
                                TFontStyle::fsStrikeOut};
    for (int i = 0; i < 4; ++i)
      if (f.Argument(i + 1).AsBoolean()) style.Include(order[i]);
    font->SetStyle(style);
  }
  v.SetBoolean(font != nullptr);
}

// The colour is a template parameter because DesignerSpec takes the function itself as a template
// argument, which leaves no place for a value passed at run time. Each constant thus gets a
// function of its own.
template <std::int32_t Color>
void ComputeColor(const Fn&, TBREvValue& v) {
  v.SetInteger(Color);
}

void ComputeRgbColor(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 3) return v.SetError();
  std::int32_t parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    // The kind is tested first, so AsInteger is reached only for an integer. A float such as 128.0
    // is refused, as is a value outside the range, rather than being clipped.
    if (!IsKind(f, i, evkInteger) || f.Argument(i).AsInteger() < 0 || f.Argument(i).AsInteger() > 255)
      return v.SetError();
    parts[i] = f.Argument(i).AsInteger();
  }
  // Red lies in the lowest byte, then green, then blue: 255, 128, 0 gives 255 + 32768 + 0 = 33023.
  // The largest result, 16777215, fits the 32-bit value.
  v.SetInteger(parts[0] + parts[1] * 256 + parts[2] * 65536);
}

void ComputeGetCaption(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 1 || !IsKind(f, 0, evkString)) return v.SetError();
  const std::vector<TComponent*> forms = Forms();
  // Runs from the last form to the first, the reverse of FindOnForms: when two forms hold the same
  // name, the later one's caption is returned.
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    TComponent* c = (*it)->FindComponent(f.Argument(0).AsString());
    // Expressions are asked directly, before the test for a published "Caption" that other
    // components must pass. A component without a caption does not end the search; the next form
    // is tried.
    if (auto* expr = dynamic_cast<TBRExpr*>(c)) return v.SetString(expr->Caption());
    if (c && HasPublishedProp(c, "Caption")) return v.SetString(GetStrPropByName(c, "Caption"));
  }
  v.SetError();
}

template <std::int32_t Color>
void AddColor(TDesignerFunctionTable& t, const char* name) {
  // The name serves both as the table's key and as the start of the help text, so the two cannot
  // differ.
  t[name] = DesignerSpec<ComputeColor<Color>>("8", std::string(name) + "|Color constant for SETCOLOR and SETFONTCOLOR");
}

}  // namespace

// Defined outside the unnamed namespace, so code in other source files can call it. The table
// below enters PAGECOUNT as a function class, not through this function.
void ComputePageCount(const TBREvElementFunction& f, TBREvValue& v) {
  auto* report = RunningReport<TEBandRep>();
  if (f.ArgumentCount() != 0 || !report) return v.SetError();
  v.SetInteger(report->PreparedPageCount());
}

// Counts before it answers: from 4 it gives 5 and keeps 5. There is no condition, so each
// evaluation advances the count, whether or not its result is used.
void TBREvCounterFunction::Compute(TBREvValue& value) { value.SetInteger(++count_); }

// In the signature strings one letter follows the digit for each argument, and their number must
// agree with the count the Compute function tests. The help text puts the call before the bar and
// its explanation after it.
void AddElementFunctions(TDesignerFunctionTable& t) {
  t["NEWPAGE"] = DesignerSpec<ComputeNewPage>("7", "NEWPAGE|Forces a page feed");
  t["VERTPRINTPOS"] = DesignerSpec<ComputeVertPrintPos>("7", "VERPRINTPOS|Returns current vertical printing position");
  t["PAGENUMBER"] = DesignerSpec<ComputePageNumber>("7", "PAGENUMBER|Returns the current page number");
  t["PAGECOUNT"] = {FunctionClassOf<TBREvPageCountFunction>(), "7", "PAGECOUNT|Returns the total number of pages"};
  // Entered as a class because the count has to be kept between calls, which a plain Compute
  // function has no place for.
  t["COUNTER"] = {FunctionClassOf<TBREvCounterFunction>(), "7", "COUNTER|Counter; will be incremented on each print"};
  t["RESETEXPR"] =
      DesignerSpec<ComputeResetExpr>("7S", "RESETEXPR(<exprname>)|Resets aggregated function values for expressions");
  t["GROUPPRINTED"] =
      DesignerSpec<ComputeGroupPrinted>("7S", "GROUPPRINTED(<band>)|Returns if group \"band\" has been printed");
  t["GETCAPTION"] = DesignerSpec<ComputeGetCaption>("7S", "GETCAPTION(<S>)|Returns a component's caption");
  t["ELEMENTEXISTS"] = DesignerSpec<ComputeElementExists>(
      "7S", "ELEMENTEXISTS(<Name>)|Checks if a report element exists on the current report");
  t["PROPEXISTS"] = DesignerSpec<ComputePropExists>(
      "7SS", "PROPEXISTS(<Element>,<Property>)|Checks if property exists for a given report element");
  t["SETCOLOR"] =
      DesignerSpec<ComputeSetColor>("7SN", "SETCOLOR(<Element>,<Color>)|Sets an report element's background color");
  t["PAGEPRINTS"] = DesignerSpec<ComputePagePrints>(
      "7S", "PAGEPRINTS(<Bandname>)|Returns how many times the band has been printed on the current page");
  t["SETBOOLPROP"] = DesignerSpec<ComputeSetBoolProp>(
      "7SSB", "SETBOOLPROP(<Element>,<Property>,<Value>)|Sets a report element's boolean property");
  t["SETINTPROP"] = DesignerSpec<ComputeSetIntProp>(
      "7SSN", "SETINTPROP(<Element>,<Property>,<Value>)|Sets a report element's numerical property");
  // Has the same signature as SETINTPROP; only the kind check in SetTarget tells an integer from a
  // float.
  t["SETFLOATPROP"] = DesignerSpec<ComputeSetFloatProp>(
      "7SSN", "SETFLOATPROP(<Element>,<Property>,<Value>)|Sets a report element's floating point number property");
  t["SETSTRPROP"] = DesignerSpec<ComputeSetStrProp>(
      "7SSS", "SETSTRPROP(<Element>,<Property>,<Value>)|Sets a report element's string property");
  t["GETBOOLPROP"] =
      DesignerSpec<ComputeGetBoolProp>("7SS", "GETBOOLPROP(<Element>,<Property>)|Gets a report element's boolean property");
  t["GETINTPROP"] =
      DesignerSpec<ComputeGetIntProp>("7SS", "GETINTPROP(<Element>,<Property>)|Gets a report element's numerical property");
  t["GETFLOATPROP"] = DesignerSpec<ComputeGetFloatProp>(
      "7SS", "GETFLOATPROP(<Element>,<Property>)|Gets a report element's floating point number property");
  t["GETSTRPROP"] =
      DesignerSpec<ComputeGetStrProp>("7SS", "GETSTRPROP(<Element>,<Property>)|Gets a report element's string property");
  t["SETFONTCOLOR"] =
      DesignerSpec<ComputeSetFontColor>("7SN", "SETFONTCOLOR(<Element>,<Color>)|Sets an report element's font color");
  t["SETFONTSIZE"] = DesignerSpec<ComputeSetFontSize>("7SN", "SETFONTSIZE(<Element>,<Size>)|Sets an report element's font size");
  t["SETFONT"] = DesignerSpec<ComputeSetFont>("7SS", "SETFONT(<Element>,<Fontname>)|Sets an report element's font");
  t["SETFONTSTYLE"] = DesignerSpec<ComputeSetFontStyle>(
      "7SBBBB",
      "SETFONTSTYLE(<Element>,<Bold>,<Italic>,<Underl>,<Strikeout>)|Sets an report element's font style according to "
      "boolean parameters <Bold> etc.");
  // The constants use RGBCOLOR's packing, red + green * 256 + blue * 65536: OLIVE is 128 + 128 *
  // 256 = 32896, and NAVY is 128 * 65536 = 8388608, the same as RGBCOLOR(0,0,128).
  AddColor<0>(t, "BLACK");
  AddColor<128>(t, "MAROON");
  AddColor<32768>(t, "GREEN");
  AddColor<32896>(t, "OLIVE");
  AddColor<8388608>(t, "NAVY");
  AddColor<8388736>(t, "PURPLE");
  AddColor<8421376>(t, "TEAL");
  AddColor<8421504>(t, "GRAY");
  AddColor<12632256>(t, "SILVER");
  AddColor<255>(t, "RED");
  AddColor<65280>(t, "LIME");
  AddColor<16711680>(t, "BLUE");
  AddColor<16711935>(t, "FUCHSIA");
  AddColor<16776960>(t, "AQUA");
  AddColor<16777215>(t, "WHITE");
  AddColor<65535>(t, "YELLOW");
  t["RGBCOLOR"] = DesignerSpec<ComputeRgbColor>(
      "7NNN",
      "RGBCOLOR(<RED>,<GREEN>,<BLUE>)|Converts RGB color values to a color for SETCOLOR and SETFONTCOLOR. Valid range "
      "for each color is 0..255.");
  t["PIXELS"] = DesignerSpec<ComputePixels>(
      "7N", "PIXELS|Converts a given value in the current unit to its equivalent number of pixels");
}
