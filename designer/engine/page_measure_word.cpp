/*
 * Composes the German message for a report whose measures break the page rule. PageMeasureWord
 * collects two groups of lines: the measures the read refused, each located by PlaceOf and worded
 * by RefusedLine, and the measures of page and bands that Faults finds too large, too small or
 * negative for the paper. Captions come from the two field tables, so a line names the field as
 * the settings dialogs do. The report is only read here, and an empty result means that there is
 * nothing to tell.
 */
#include "designer/engine/page_measure_word.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <span>

#include "report/band_rep.h"
#include "report/br_bands.h"
#include "report/br_page_rule.h"
#include "report/br_printable.h"

namespace {

// A measure as a settings dialog shows it: the box it stands in (none for
// a band's or an element's size) and the field's caption.
struct TField {
  const char* property;
  const char* box;
  const char* caption;
};

// The page's measures as the report settings show them.
constexpr TField kPageFields[] = {
    {"Page.Width", "Papiergr\xF6\xDF" "e", "Breite"},   {"Page.Length", "Papiergr\xF6\xDF" "e", "L\xE4nge"},
    {"Page.TopMargin", "Seitenr\xE4nder", "Oben"},      {"Page.BottomMargin", "Seitenr\xE4nder", "Unten"},
    {"Page.LeftMargin", "Seitenr\xE4nder", "Links"},    {"Page.RightMargin", "Seitenr\xE4nder", "Rechts"},
    {"Page.ColumnSpace", "Spalten", "Spaltenabstand"},
};
// A band's or an element's size as its settings show it.
constexpr TField kSizeFields[] = {
    {"Size.Left", "", "Links"}, {"Size.Top", "", "Oben"}, {"Size.Width", "", "Breite"}, {"Size.Height", "", "H\xF6he"}};

// Looks in the page's table or in the size table, never in both; null for a property the chosen
// table lacks.
const TField* FindField(const std::string& property, bool page) {
  for (const TField& f : page ? std::span<const TField>(kPageFields) : std::span<const TField>(kSizeFields))
    if (property == f.property) return &f;
  return nullptr;
}

// The result is dereferenced unchecked, so property must be one of the names in kPageFields.
const TField& PageField(const char* property) { return *FindField(property, true); }

std::string PageLine(const char* box) { return std::string("Reporteinstellungen, ") + box + ": "; }

// A refused measure's field, named as the designer shows it, and the
// value that stands in its place now.
struct TPlace {
  std::string name;
  std::optional<double> value;
};

TPlace PlaceOf(const TCustomBandRep& report, const TBRRefusedMeasure& m) {
  // A refused measure that bears the report's own name belongs to the page; any other name is
  // looked up among the components of the report's owner.
  if (m.Component == report.Name()) {
    const TField* f = FindField(m.Property, true);
    // A page property without a table entry is still reported, under its stored name and without a
    // value in its place.
    if (!f) return {m.Property, std::nullopt};
    double values[TBRPage::kValueCount];
    report.Page.StoredValues(values);
    std::optional<double> value;
    for (int i = 0; i < TBRPage::kValueCount; ++i)
      if (m.Property == std::string("Page.") + TBRPage::kValueNames[i]) value = values[i];
    return {PageLine(f->box) + f->caption, value};
  }
  const TField* f = FindField(m.Property, false);
  const std::string caption = f ? f->caption : m.Property;
  // Without an owner, or when the name is not found, c is null: the line then speaks of an element
  // and gives no printed value.
  TComponent* c = report.Owner() ? report.Owner()->FindComponent(m.Component) : nullptr;
  if (const auto* band = dynamic_cast<const TBRCustomBand*>(c)) {
    // Of a band only height and width are told apart: anything but "Size.Height" gives the width.
    const TBRBandSize& s = band->BandSize();
    return {"Band " + m.Component + ": " + caption,
            m.Property == "Size.Height" ? std::optional(s.Height) : std::optional(s.Width)};
  }
  std::optional<double> value;
  if (const auto* printable = dynamic_cast<const TBRPrintable*>(c)) {
    const TBRPrintableSize& s = printable->Size();
    value = m.Property == "Size.Left" ? s.Left : m.Property == "Size.Top" ? s.Top
          : m.Property == "Size.Width" ? s.Width : s.Height;
  }
  return {"Element " + m.Component + ": " + caption, value};
}

// The file's text as the user reads it: a number (0.1 mm) in millimetres,
// a word (INF, NAN) as it stands.
std::string StoredText(const std::string& stored) {
  // The number must fill the whole text and be finite. "2100" is 2100 tenths and is shown as 210
  // mm; "INF" is parsed by from_chars as well, but fails isfinite and is returned as it stands.
  double tenths = 0;
  const auto [end, ec] = std::from_chars(stored.data(), stored.data() + stored.size(), tenths);
  if (ec == std::errc() && end == stored.data() + stored.size() && std::isfinite(tenths))
    return BRMillimetresAsRead(tenths);
  return stored;
}

std::string RefusedLine(const TCustomBandRep& report, const TBRRefusedMeasure& m) {
  const TPlace place = PlaceOf(report, m);
  std::string line = place.name + " " + StoredText(m.Stored);
  // The value that now stands in the report is named only where PlaceOf found one.
  if (place.value) line += "; gedruckt wird " + BRMillimetres(*place.value);
  return line;
}

// The margins of one side: each below 0, and the pair when it leaves no
// printable area, with what a print makes of them.
void MarginFaults(const TBRPage& page, bool horizontal, std::vector<std::string>& faults) {
  const TField& first = PageField(horizontal ? "Page.LeftMargin" : "Page.TopMargin");
  const TField& second = PageField(horizontal ? "Page.RightMargin" : "Page.BottomMargin");
  const double a = horizontal ? page.LeftMargin : page.TopMargin;
  const double b = horizontal ? page.RightMargin : page.BottomMargin;
  const double side = horizontal ? page.Width() : page.Length();
  std::vector<std::string> reasons;
  for (const auto& [field, value] : {std::pair(&first, a), std::pair(&second, b)})
    if (value < 0) reasons.push_back(std::string(field->caption) + " " + BRMillimetresAsRead(value) + " ist negativ");
  // A negative margin counts as 0 in this test, so it cannot make up for its neighbour: -50 and
  // 2120 on a side of 2100 are tested as 0 and 2120, though their plain sum would be 2070.
  if (!TBRPageRule::MarginPairFits(std::max(a, 0.0), std::max(b, 0.0), side))
    reasons.push_back(std::string(first.caption) + " " + BRMillimetresAsRead(a) + " und " + second.caption + " " +
                      BRMillimetresAsRead(b) + " lassen zusammen keinen Druckbereich auf dem Papier von " +
                      BRMillimetresAsRead(side) + (horizontal ? " Breite" : " L\xE4nge"));
  if (reasons.empty()) return;
  std::string line = PageLine(first.box);
  for (std::size_t i = 0; i < reasons.size(); ++i) line += (i ? ", " : "") + reasons[i];
  // The closing words follow from comparing the entered pair with what PrintedMargins returns: a
  // margin it changed is named as printed with 0 mm, and a pair it left alone is printed as
  // entered.
  const TBRPageRule::TMarginPair printed = TBRPageRule::PrintedMargins(a, b, side);
  std::vector<const char*> zeroed;
  if (printed.First != a) zeroed.push_back(first.caption);
  if (printed.Second != b) zeroed.push_back(second.caption);
  if (zeroed.empty())
    line += "; gedruckt werden sie so";
  else if (zeroed.size() == 1)
    line += std::string("; gedruckt wird ") + zeroed[0] + " als 0 mm";
  else
    line += std::string("; gedruckt werden ") + zeroed[0] + " und " + zeroed[1] + " als 0 mm";
  faults.push_back(line);
}

// The measures of report's page and bands that its paper cannot hold, one
// line each; whether the paper prints at all.
std::vector<std::string> Faults(const TCustomBandRep& report, bool& paperPrints) {
  std::vector<std::string> faults;
  const TBRPage& page = report.Page;
  paperPrints = true;
  // A named paper's sides come from the paper table and always fit.
  if (page.PaperSize() == TBRPaperSize::Custom)
    for (const auto& [property, side] : {std::pair("Page.Width", page.Width()), std::pair("Page.Length", page.Length())}) {
      // A custom paper with a side out of range is the one fault that stops the print; margins and
      // band heights leave paperPrints as it is.
      if (TBRPageRule::PaperSideFits(side)) continue;
      paperPrints = false;
      const TField& f = PageField(property);
      faults.push_back(PageLine(f.box) + f.caption + " " + BRMillimetresAsRead(side) + ": ein Papier ist " +
                       BRPaperSideLimits() + (property == std::string("Page.Width") ? " breit" : " lang") +
                       "; der Report wird nicht gedruckt");
    }
  MarginFaults(page, false, faults);
  MarginFaults(page, true, faults);
  for (const TBRCustomBand* band : report.Bands()) {
    const double height = band->BandSize().Height;
    // The height is measured against the full paper length, without taking off the margins.
    if (TBRPageRule::BandHeightFits(height, page.Length())) continue;
    // A run prints a band as high as it is.
    faults.push_back("Band " + band->Name() + ": H\xF6he " + BRMillimetresAsRead(height) +
                     (height < 0 ? std::string(" ist negativ")
                                 : " ist h\xF6her als das Papier lang ist (" + BRMillimetresAsRead(page.Length()) + ")") +
                     "; gedruckt wird es mit dieser H\xF6he");
  }
  return faults;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

}  // namespace

std::string PageMeasureWord(const TCustomBandRep& report, const std::vector<TBRRefusedMeasure>& refused,
                            const std::string& name, TMeasureWordUse use) {
  bool paperPrints = true;
  const std::vector<std::string> faults = Faults(report, paperPrints);
  // Nothing refused and nothing faulty gives the empty text, which tells the caller to show no
  // message.
  if (refused.empty() && faults.empty()) return {};
  std::string text = "Report " + name + ":";
  if (!refused.empty()) {
    std::vector<std::string> lines;
    for (const TBRRefusedMeasure& m : refused) lines.push_back(RefusedLine(report, m));
    // The literals are split after \xDF, \xF6 and \xFC where the next letter is a hex digit:
    // written in one piece, "\xDFe" would be read as a single, too large escape.
    text += " Diese Ma\xDF" "e sind unendlich, keine Zahl oder gr\xF6\xDF" "er als jedes Papier und wurden nicht "
            "\xFC" "bernommen:\n" + Lines(lines) + "\n\nAn ihrer Stelle gelten die Vorgabewerte.";
  }
  if (!faults.empty()) {
    text += refused.empty() ? " " : "\n\n";
    text += "Diese Ma\xDF" "e passen nicht zu seinem Papier:\n" + Lines(faults);
  }
  // For a report opened for editing the closing sentence does not depend on the paper; for a
  // printed one paperPrints decides between the other two.
  text += use == TMeasureWordUse::Opened ? "\n\nDer Report ist so ge\xF6" "ffnet."
          : paperPrints                  ? "\n\nDer Report wird so gedruckt."
                                         : "\n\nDer Report wird nicht gedruckt.";
  return text + " Pr\xFC" "fen Sie die Ma\xDF" "e im Report und speichern Sie ihn neu.";
}
