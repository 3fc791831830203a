/*
 * Helpers shared by reports and their designer: unit conversion, placement of rotated text,
 * expression evaluation, and lookup of the components around a report. The expression functions
 * all go through EvaluateReportExpression, which takes its fields from ReportDataSets; that in
 * turn finds the loader beside the report and asks it for the data sources. Each caller then reads
 * the result kind in its own way, so a failed expression becomes true, an empty text or "not a
 * string" depending on who asked. The help file functions share one saved name and are meant to be
 * called as a pair.
 */
#include "designer/elements/shared_routines.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "designer/elements/design_report_host.h"
#include "designer/stream/language_ini_file.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_loader.h"
#include "platform/component/strings.h"
#include "platform/data/data_source.h"
#include "platform/files.h"
#include "platform/gui/help_file.h"
#include "platform/text.h"
#include "report/band_rep.h"
#include "report/br_design_view.h"
#include "report/br_font_metrics.h"
#include "report/br_printer.h"
#include "report/function_library.h"

namespace {

// The size is taken without its sign, and a missing report or a size of 0 counts as 10, so the
// character measures start from a positive number.
double ReportFontSize(const TCustomBandRep* report) {
  const double s = report ? std::fabs(static_cast<double>(report->Font()->Size())) : 0;
  return s > 0 ? s : 10;
}

// Millimetres per character across (horizontal) or per text line.
double CharacterMM(const TCustomBandRep* report, bool horizontal) {
  const double s = ReportFontSize(report);
  return horizontal ? CharacterWidthMM(s) : CharacterHeightMM(s);
}

}  // namespace

// Converts in two steps through tenths of a millimetre: the first switch brings value into that
// unit, the second takes it out. One inch becomes 254 and leaves as 25.4 MM. A unit without a case
// of its own passes through as tenths. The direction matters for characters only, whose width and
// height differ.
double ConvertUnitValue(const TCustomBandRep* report, TBRUnit from, TBRUnit to, bool horizontal, double value) {
  constexpr double ppi = kBRScreenPixelsPerInch;
  const double zoom = report ? report->Zoom() : 100;
  double t = value;
  switch (from) {
    case TBRUnit::MM: t = value * 10; break;
    case TBRUnit::Inches: t = value * 254; break;
    case TBRUnit::Pixels: t = value * (254 / ppi) * zoom / 100; break;
    // Characters as the report's own measures count them: a character is
    // CharacterMM millimetres, ten times as many tenths.
    case TBRUnit::Characters: t = value * CharacterMM(report, horizontal) * 10; break;
    default: break;
  }
  switch (to) {
    case TBRUnit::MM: return t / 10;
    case TBRUnit::Inches: return t / 254;
    case TBRUnit::Pixels: return t / (254 / ppi) / zoom * 100;
    case TBRUnit::Characters: return t / CharacterMM(report, horizontal) / 10;
    default: return t;
  }
}

// Moves rect to where the rotated text has to start, or with Autosize fits the control to the text
// instead. The angle is in tenths of a degree, so 900 is a quarter turn. When printing, sizes are
// unzoomed; otherwise the text's measures are scaled by zoom to match the element's.
void CalcRotatedTextBounds(TPersistent* element, const TFont& font, int alignment, const std::string& text,
                           double xOffset, double yOffset, bool printing, int zoom, QRect& rect) {
  if (zoom <= 0) zoom = 100;
  int w = 0, h = 0;
  if (!text.empty()) {
    const TBRFontMetrics& m = BRFontMetrics(font, kBRScreenPixelsPerInch);
    w = BRTextWidth(m, text);
    h = m.Height;
  }
  const int a = static_cast<int>(GetIntPropByName(element, "Degree"));
  constexpr double pi = std::numbers::pi;
  const double r = a * pi / 1800;
  const auto trunc = [](double v) { return static_cast<int>(std::trunc(v)); };
  // dx and dy shift the starting point so that the turned text box stays right of and below the
  // original corner. One formula serves each quarter turn: at 900 the text runs upwards and dy is
  // the full width w; at 1800 it is upside down, with dx = w and dy = h; at 2700 dx = h and dy =
  // 0.
  int dx = 0, dy = 0;
  if (a <= 900) {
    dy = trunc(std::sin(r) * w);
  } else if (a <= 1800) {
    dx = trunc(-std::cos(r) * w);
    dy = trunc(std::cos((1800 - a) * pi / 1800) * h + std::sin(r) * w);
  } else if (a <= 2700) {
    dx = trunc(std::sin((a - 1800) * pi / 1800) * h - std::cos(r) * w);
    dy = trunc(std::sin((2700 - a) * pi / 1800) * h);
  } else {
    dx = trunc(std::sin((3600 - a) * pi / 1800) * h);
  }
  auto* printable = dynamic_cast<TBRPrintable*>(element);
  const int elementWidth = printable ? printable->Width() : rect.width();
  const int elementHeight = printable ? printable->Height() : rect.height();
  // W and H are the extent of the box around the turned text, E and F that of the element, both in
  // the same scale so that their differences give the free space.
  int W = 0, H = 0, E = 0, F = 0;
  if (printing) {
    rect.translate(dx, dy);
    W = BRRound(std::fabs(std::trunc(std::cos(r) * w)) + std::fabs(std::trunc(std::sin(r) * h)));
    H = BRRound(std::fabs(std::trunc(std::sin(r) * w)) + std::fabs(std::trunc(std::cos(r) * h)));
    E = BRRound(elementWidth * 100.0 / zoom);
    F = BRRound(elementHeight * 100.0 / zoom);
  } else {
    rect.translate(BRRound(dx * zoom / 100.0), BRRound(dy * zoom / 100.0));
    W = BRRound((std::abs(trunc(std::cos(r) * w)) + std::abs(trunc(std::sin(r) * h))) * zoom / 100.0);
    H = BRRound((std::abs(trunc(std::sin(r) * w)) + std::abs(trunc(std::cos(r) * h))) * zoom / 100.0);
    E = elementWidth;
    F = elementHeight;
  }
  // The element's size was read above, before this changes it. Here rect keeps only the shift by
  // dx and dy, since no free space is left to distribute.
  if (GetBoolPropByName(element, "Autosize")) {
    if (auto* control = dynamic_cast<TControl*>(element)) {
      control->SetWidth(W);
      control->SetHeight(H);
    }
  } else {
    // Alignment follows the direction of the text, so the angle decides which edge receives the
    // free space. With alignment 0, angle 900, zoom 100, a text of 80 by 16 and an element 120
    // high, dy is 80, H is 80 and F - H is 40: a top of 0 ends at 120, the lower edge, from where
    // the text climbs.
    int left = rect.left(), top = rect.top();
    switch (alignment) {
      case 0:
        if (a <= 1800) top += F - H;
        if (a > 900 && a <= 2700) left += E - W;
        break;
      case 1:
        if (a < 900 || a >= 2700) left += E - W;
        if (a >= 1800) top += F - H;
        break;
      default:
        if (a == 2700)
          left += E - W;
        else if (a != 900)
          left += (E - W) / 2;
        if (a == 1800)
          top += F - H;
        else
          top += (F - H) / 2;
        break;
    }
    rect.moveTo(left, top);
  }
  // Straight to a printer: the unzoomed screen placement becomes the same
  // share of the element's extent in printer pixels.
  if (!printing || !printable || !printable->ParentReport()) return;
  TBRPrinter* sink = printable->ParentReport()->PageSink();
  if (!sink || sink->Destination() != TBRPrinterDestination::DestinationPrinter) return;
  const TBRPrintableSize& z = printable->Size();
  // QRect's right() is left + width - 1, hence the + 1 here and the - 1 on the final corner. A
  // zero divisor gives a share of 0.
  const double px = rect.right() + 1 != 0 ? static_cast<double>(rect.left()) / (rect.right() + 1) : 0;
  const double py = rect.bottom() + 1 != 0 ? static_cast<double>(rect.top()) / (rect.bottom() + 1) : 0;
  // Both edges are converted separately and the extent is their difference in device pixels.
  const int l = sink->ToDeviceX(z.Left + xOffset), rgt = sink->ToDeviceX(z.Left + xOffset + z.Width);
  const int t = sink->ToDeviceY(z.Top + yOffset), btm = sink->ToDeviceY(z.Top + yOffset + z.Height);
  const int left = l + BRRound((rgt - l) * px), top = t + BRRound((btm - t) * py);
  rect = QRect(QPoint(left, top), QPoint(rgt - 1, btm - 1));
}

// --- expressions ------------------------------------------------------------------------

void EvaluateReportExpression(std::string_view expression, TCustomBandRep* report, TBREvValue& result) {
  // Set first, so an empty expression leaves an error value and not what the caller had in result.
  result.SetError();
  if (expression.empty()) return;
  // The evaluator is given the address of this list, so the list is declared before it and
  // outlives it.
  TBRDataSetList dataSets = report ? ReportDataSets(report) : TBRDataSetList{};
  const TBRPreparedEnvironment prepared(GlobalExpressionEnvironment());
  TBREvaluator evaluator;
  evaluator.AssignDataSets(&dataSets);
  evaluator.EvaluateOnce(expression, result);
}

// Only a Boolean false counts as false. An empty or failing expression, or one of another kind,
// lets the condition hold.
bool EvaluateCondition(std::string_view expression, TCustomBandRep* report) {
  TBREvValue v;
  EvaluateReportExpression(expression, report, v);
  return !(v.Kind == evkBoolean && !v.AsBoolean());
}

// Only strings and integers give text; every other kind, errors included, gives an empty string.
std::string EvaluateExpressionText(std::string_view expression, TCustomBandRep* report) {
  TBREvValue v;
  EvaluateReportExpression(expression, report, v);
  if (v.Kind == evkString) return std::string(v.AsString());
  if (v.Kind == evkInteger) return std::to_string(v.AsInteger());
  return {};
}

// An empty or failing expression also answers true, as an error value is not a string.
bool IsNonStringExpression(std::string_view expression, TCustomBandRep* report) {
  TBREvValue v;
  EvaluateReportExpression(expression, report, v);
  return v.Kind != evkString;
}

// Replaces each %%expression%% by its text. "A%%1+2%%B" loses the opening mark, "1+2" is cut out
// with the closing one, and 3 goes in at the same place, giving "A3B". Without a closing mark the
// rest of the line is the expression.
std::string ExpandInlineText(TCustomBandRep* report, std::string_view text) {
  std::string line(text);
  // The search goes on behind each inserted value: a value holding "%%"
  // is text, not a new expression.
  std::size_t from = 0;
  for (std::size_t open; (open = line.find("%%", from)) != std::string::npos;) {
    line.erase(open, 2);
    std::size_t close = line.find("%%", open);
    std::string expression;
    if (close == std::string::npos) {
      expression = line.substr(open);
      line.erase(open);
    } else {
      expression = line.substr(open, close - open);
      line.erase(open, close - open + 2);
    }
    const std::string value = EvaluateExpressionText(expression, report);
    line.insert(open, value);
    from = open + value.size();
  }
  return line;
}

// Expansion comes first because a value may itself produce the %DEL mark. A line holding nothing
// else is then removed, while a mark within other text is only cut out.
void ExpandInlineExpressions(TCustomBandRep* report, TStrings& lines) {
  lines.BeginUpdate();
  for (int i = 0; i < lines.Count(); ++i)
    if (lines.Strings(i).find("%%") != std::string::npos) lines.SetStrings(i, ExpandInlineText(report, lines.Strings(i)));
  // Runs backwards so that a deletion does not shift the lines still to be visited.
  for (int i = lines.Count() - 1; i >= 0; --i)
    if (text::Trim(lines.Strings(i)) == "%DEL") lines.Delete(i);
  for (int i = 0; i < lines.Count(); ++i) {
    std::string line = lines.Strings(i);
    bool changed = false;
    // Each search starts at the front again, so a mark formed by a cut goes too: "%D%DELEL"
    // becomes "%DEL" and then empty. Such a line stays as an empty one.
    for (std::size_t p; (p = line.find("%DEL")) != std::string::npos; changed = true) line.erase(p, 4);
    if (changed) lines.SetStrings(i, line);
  }
  lines.EndUpdate();
}

// --- loader, designer, data sources ------------------------------------------------------

namespace {
// A report is searched for among its siblings, through its owner; any other component is taken as
// the owner itself. A report without an owner yields null, and the lookups then find nothing.
const TComponent* SearchedOwner(const TComponent* component) {
  if (!component) return nullptr;
  if (dynamic_cast<const TCustomBandRep*>(component)) return component->Owner();
  return component;
}
}  // namespace

TRuntimeComponentLoader* FindLoaderOf(const TComponent* component) {
  const TComponent* owner = SearchedOwner(component);
  if (!owner) return nullptr;
  for (TComponent* c : owner->ComponentList())
    if (auto* loader = dynamic_cast<TRuntimeComponentLoader*>(c); loader && !loader->IsDestroying()) return loader;
  return nullptr;
}

// The destroying state is asked of the component c, the design engine state of its host interface.
// The first match in the owner's list wins.
IBRDesignReportHost* FindDesignerOf(const TComponent* component) {
  const TComponent* owner = SearchedOwner(component);
  if (!owner) return nullptr;
  for (TComponent* c : owner->ComponentList())
    if (auto* host = dynamic_cast<IBRDesignReportHost*>(c); host && !c->IsDestroying() && host->IsDesignEngine())
      return host;
  return nullptr;
}

// Without a loader the list stays as it was and the answer is null.
TRuntimeComponentLoader* CollectReportDataSources(const TComponent* reportOrOwner, std::vector<TDataSource*>& list) {
  TRuntimeComponentLoader* loader = FindLoaderOf(reportOrOwner);
  if (loader) loader->ListDataSources(list);
  return loader;
}

// Several sources may share one data set; it is listed once, at its first place. Null sources and
// those without a data set are skipped.
TBRDataSetList ReportDataSets(const TComponent* reportOrOwner) {
  std::vector<TDataSource*> sources;
  CollectReportDataSources(reportOrOwner, sources);
  TBRDataSetList sets;
  for (TDataSource* s : sources)
    if (TDataSet* ds = s ? s->DataSet() : nullptr; ds && std::find(sets.begin(), sets.end(), ds) == sets.end())
      sets.push_back(ds);
  return sets;
}

namespace {
std::string& SavedHelpFile() {
  static std::string saved;
  return saved;
}
}  // namespace

// Saves the current help file before changing it, even if no new one is set afterwards. There is a
// single place for it, so a second call before RestoreHelpFile replaces the name saved by the
// first. With no name given, the help file in the program folder is used if it exists.
void SetDesignerHelpFile(const std::string& helpFile) {
  SavedHelpFile() = gui::ApplicationHelpFile();
  if (!helpFile.empty()) {
    gui::SetApplicationHelpFile(helpFile);
    return;
  }
  const std::string own = platform::ProgramFolder() + "BRDUSER.HLP";
  if (platform::FileExists(own)) gui::SetApplicationHelpFile(own);
}

void RestoreHelpFile() { gui::SetApplicationHelpFile(SavedHelpFile()); }

void TranslateForm(TComponent* form, const std::string& section) { LoadFormLanguage(form, section); }
