/*
 * Builds complete reports from a data set, a list of fields and two fonts: a column list, a single
 * form, a record-per-block table or a label sheet. Each builder returns at once without a Report;
 * otherwise it clears the report, creates named bands, fills them and finally draws lines from the
 * finished positions. The builders use the Add methods, which place and name what the virtual
 * Create methods make. The derived creator overrides those to produce design classes, through the
 * designer's factory where there is one, and passes each announced element to the designer's
 * event.
 */
#include "designer/engine/report_creator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "designer/elements/design_bands.h"
#include "designer/elements/label_report.h"
#include "designer/engine/ctrl_factory.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/designer_routines.h"
#include "designer/stream/property_access.h"
#include "platform/component/class_builder.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/format.h"
#include "platform/text.h"
#include "report/band_rep.h"
#include "report/br_error.h"
#include "report/br_frame.h"
#include "report/br_text_controls.h"

namespace {

// Drops the sign, because column widths and row heights are computed from the result: a size of
// -10 counts as 10.
int PointSize(const TFont& font) { return std::abs(font.Size()); }

void SetAutoSize(TBRPrintable* element, bool value) { SetBoolPropByName(element, "AutoSize", value); }

void SetCaption(TBRPrintable* element, const std::string& caption) { SetStrPropByName(element, "Caption", caption); }

// The report's fixed bottom-margin reduction of a label sheet, by unit.
double LabelBottomReduction(TBRUnit units) {
  // The result is in the report's own unit, like the margin it is taken from. In millimetres a
  // bottom margin of 10 becomes 7 in BuildLabelReport, and one of 2 becomes 0.
  switch (units) {
    case TBRUnit::MM: return 3;
    case TBRUnit::Inches: return 0.03;
    case TBRUnit::Pixels: return 12;
    case TBRUnit::Characters: return 0.3;
    case TBRUnit::Native: return 30;
  }
  return 0;
}

// A sheet of columns x rows labels: one of each at least, and no more in
// all than a loop band prints (the product taken in 64 bits).
void CheckLabelSheet(int columns, int rows) {
  if (columns < 1 || rows < 1)
    throw EBRError(FormatMessage(text::Utf8ToCp1252("Ein Etikettenblatt braucht mindestens eine Spalte und eine "
                                                    "Zeile (Spaltenanzahl %s, Zeilenanzahl %s)."),
                                 {IntToStr(columns), IntToStr(rows)}));
  // Widened before multiplying, as two large int values can overflow: 100000 x 100000 is
  // 10000000000, which would not fit in 32 bits and could slip past the limit below.
  const std::int64_t count = std::int64_t{columns} * rows;
  if (count > kMaxLabelsPerSheet)
    throw EBRError(FormatMessage(text::Utf8ToCp1252("%s Spalten x %s Zeilen ergeben %s Etiketten je Blatt; erlaubt "
                                                    "sind höchstens %s. Bitte Spalten- oder Zeilenanzahl verringern."),
                                 {IntToStr(columns), IntToStr(rows), IntToStr(count), IntToStr(kMaxLabelsPerSheet)}));
}

}  // namespace

// Counts up from 1 to the first free number, so gaps are filled: with BRLabel1 and BRLabel3 taken,
// the answer is BRLabel2. Without an owner there is nothing to collide with and the number is 1.
std::string UniqueNumberedName(const TComponent* owner, const std::string& base) {
  for (int n = 1;; ++n) {
    std::string name = base + std::to_string(n);
    if (!owner || !owner->FindComponent(name)) return name;
  }
}

std::string ReplaceUnderscores(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

const TClassInfo& TBandreportCreator::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBandreportCreator>("TBandreportCreator", &TComponent::StaticClass()).Build();
  return info;
}

const TClassInfo& TBRDReportCreator::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRDReportCreator>("TBRDReportCreator", &TBandreportCreator::StaticClass()).Build();
  return info;
}

TBandreportCreator::TBandreportCreator(TComponent* owner) : TComponent(owner) {}
TBRDReportCreator::TBRDReportCreator(TComponent* owner) : TBandreportCreator(owner) {}

// The report's owner, not the report, owns all new components. Names are therefore searched for
// and kept unique there, while the visual parent is set separately.
TComponent* TBandreportCreator::ElementOwner() const { return Report ? Report->Owner() : nullptr; }

// --- virtual operations -------------------------------------------------------------------

void TBandreportCreator::ClearReport() {
  // The list is read afresh on each round because every Free shortens it. Only controls go; the
  // data set and page settings stay until a builder sets them.
  if (!Report) return;
  // A band frees its elements with it.
  while (Report->ControlCount() > 0) Report->ControlList().back()->Free();
}

// Hook called for each finished band or element; it does nothing here and raises the designer's
// event in the derived class.
void TBandreportCreator::ElementCreated(TControl*) {}

// Takes the label as the field name itself; the derived class searches the display labels instead.
std::string TBandreportCreator::FieldNameFromLabel(TDataSet*, const std::string& label) { return label; }

// The new components belong to the report's owner, which frees them.
TBRCustomBand* TBandreportCreator::CreateLoopBand() { return component::Create<TBRLoopBand>(ElementOwner()); }

// Three band types have a class of their own; the others share TBRBand and differ only by the type
// set on it. The band comes back without a parent, which PlaceBand sets.
TBRCustomBand* TBandreportCreator::CreateBandOfType(TBRBandType bandType) {
  switch (bandType) {
    case TBRBandType::rbGroupHeader: return component::Create<TBRGroup>(ElementOwner());
    case TBRBandType::rbSubDetail: return component::Create<TBRSubDetail>(ElementOwner());
    case TBRBandType::rbChild: return component::Create<TBRChildBand>(ElementOwner());
    default: {
      auto* band = component::Create<TBRBand>(ElementOwner());
      band->SetBandType(bandType);
      return band;
    }
  }
}

namespace {

template <class TElement>
TBRPrintable* CreateOnBand(TComponent* owner, TBRCustomBand* band) {
  auto* e = component::Create<TElement>(owner);
  e->SetParent(band);
  return e;
}

// A height of -1 keeps the band's own.
TBRCustomBand* PlaceBand(TBRCustomBand* band, TWinControl* report, int height) {
  band->SetParent(report);
  if (height != -1) band->SetHeight(height);
  return band;
}

}  // namespace

TBRPrintable* TBandreportCreator::CreateLabel(TBRCustomBand* band) {
  return CreateOnBand<TBRLabel>(ElementOwner(), band);
}

TBRPrintable* TBandreportCreator::CreateDBText(TBRCustomBand* band) {
  return CreateOnBand<TBRDBText>(ElementOwner(), band);
}

TBRPrintable* TBandreportCreator::CreateShape(TBRCustomBand* band) {
  return CreateOnBand<TBRShape>(ElementOwner(), band);
}

// Creates and places the band, but neither names nor announces it; the caller does both, so that
// it can finish the height first.
TBRCustomBand* TBandreportCreator::AddBand(TBRBandType bandType, int height) {
  return PlaceBand(CreateBandOfType(bandType), Report, height);
}

TBRCustomBand* TBandreportCreator::AddLoopBand(int height) { return PlaceBand(CreateLoopBand(), Report, height); }

// Creates a data text on the band, bound to one field, with its name, position and an optional
// font. A null font leaves the element's own. The element is announced last, so the event handler
// already sees it named, bound and placed; callers that need a fixed size change it after that.
TBRPrintable* TBandreportCreator::AddDBText(TBRCustomBand* band, TDataSet* dataSet, const std::string& fieldName,
                                            int left, int top, const TFont* font) {
  TBRPrintable* e = CreateDBText(band);
  e->SetName(UniqueNumberedName(ElementOwner(), "BRDBText"));
  SetObjectPropByName(e, "DataSet", dataSet);
  SetStrPropByName(e, "DataField", fieldName);
  e->SetTop(top);
  e->SetLeft(left);
  e->SetWidth(60);
  e->SetHeight(20);
  if (font) e->Font()->Assign(font);
  try {
    // Shows the field's display label instead of a bare element. A field that cannot be found ends
    // in the handler below, and the element is kept with its binding.
    if (dataSet) {
      const std::string label = dataSet->FieldByName(fieldName)->DisplayLabel();
      if (!label.empty()) SetCaption(e, label);
    }
  } catch (const std::exception&) {
    // The caption only helps the eye at design time.
  }
  SetAutoSize(e, true);
  ElementCreated(e);
  return e;
}

// Adds a label that sizes itself to its caption, so callers can read its width right away; the
// form builders use this to find the widest label.
TBRPrintable* TBandreportCreator::AddLabel(TBRCustomBand* band, const std::string& caption, int left, int top,
                                           const TFont* font) {
  TBRPrintable* e = CreateLabel(band);
  e->SetName(UniqueNumberedName(ElementOwner(), "BRLabel"));
  SetAutoSize(e, true);
  SetCaption(e, caption);
  e->SetTop(top);
  e->SetLeft(left);
  if (font) e->Font()->Assign(font);
  // Measured again in its own font.
  SetCaption(e, caption);
  ElementCreated(e);
  return e;
}

TBRPrintable* TBandreportCreator::AddShape(TBRCustomBand* band, TBRShapeType shapeType, int left, int top, int width,
                                           int height) {
  TBRPrintable* e = CreateShape(band);
  e->SetName(UniqueNumberedName(ElementOwner(), "BRShape"));
  // The property is set by its name, so the enumeration value travels as its ordinal number.
  SetIntPropByName(e, "Shape", static_cast<int>(shapeType));
  e->SetTop(top);
  e->SetLeft(left);
  e->SetWidth(width);
  e->SetHeight(height);
  ElementCreated(e);
  return e;
}

void TBandreportCreator::SetBandHeightInUnits(TBRCustomBand* band, double height) const {
  // Converts from the report's unit, with false choosing the vertical direction. This differs from
  // the height given to AddBand, which goes to SetHeight unconverted. Report must be set.
  band->SetBandHeight(Report->Page.Native(height, false));
}

// The fixed names can be used again because every builder clears the report before it creates
// bands.
TBRCustomBand* TBandreportCreator::NamedBand(TBRBandType bandType, int height, const std::string& name) {
  TBRCustomBand* band = AddBand(bandType, height);
  band->SetName(name);
  return band;
}

// --- builders ------------------------------------------------------------------------------

namespace {

// Plan of one list column. Width includes a gap of 5 after the element, and Element stays null
// until all widths are settled.
struct TListColumn {
  std::string FieldName;
  // Computed in 32 bits: a wide field must not wrap to a narrow column.
  std::int32_t Width = 0;
  // A reference only; the component belongs to the report's owner.
  TBRPrintable* Element = nullptr;
};

// Uses the typeface and style of the head font but a size of its own. The size is set on the
// label's font, so headFont stays as it was for the labels that follow.
TBRPrintable* AddTitleLabel(TBandreportCreator& creator, TBRCustomBand* band, const std::string& title,
                            const TFont& headFont, int size) {
  TBRPrintable* label = creator.AddLabel(band, title, 5, 5, &headFont);
  label->Font()->SetSize(size);
  return label;
}

}  // namespace

// Lays the fields out side by side in a detail band, with their captions above them in a column
// header. Widths are planned and shrunk before any element is created, because each element's
// position depends on the widths before it. The column header is made in any case; the page
// header, title, footer and summary are optional. Without a data set the bands are built with no
// columns.
void TBandreportCreator::BuildListReport(TDataSet* dataSet, const std::vector<std::string>& fields,
                                         const std::string& title, bool pageHeader, bool titleBand, bool pageFooter,
                                         bool summary, bool hLines, bool vLines, bool box, const TFont& dataFont,
                                         const TFont& headFont) {
  if (!Report) return;
  ClearReport();
  Report->SetDataSet(dataSet);
  const int dataPt = PointSize(dataFont);
  const int headPt = PointSize(headFont);

  TBRCustomBand* detail = NamedBand(TBRBandType::rbDetail, -1, "Detailband");
  // Ten per cent of air around the row: 10-point data gives 17 * 1.1 = 18.7, so a height of 19, in
  // which the row of 17 below starts at 1.
  detail->SetHeight(BRRound((dataPt + 7) * 1.1));
  ElementCreated(detail);

  std::vector<TListColumn> columns;
  std::int64_t sum = 0;
  if (dataSet) {
    // Fields beyond the first 200 are left out.
    const std::size_t count = std::min<std::size_t>(fields.size(), 200);
    for (std::size_t i = 0; i < count; ++i) {
      TListColumn c;
      c.FieldName = FieldNameFromLabel(dataSet, fields[i]);
      // Display width in characters times the point size, plus the gap: 20 characters at 10 points
      // plan 205. The name must exist in the data set, as this lookup is not guarded.
      c.Width = dataSet->FieldByName(c.FieldName)->DisplayWidth() * dataPt + 5;
      sum += c.Width;
      columns.push_back(c);
    }
  }

  // Shrink every field above the minimum by a tenth, pass after pass, until
  // the row fits or a pass changes nothing.
  const std::int32_t minimum = dataPt + 5;
  while (sum > detail->Width()) {
    const std::int64_t before = sum;
    for (TListColumn& c : columns) {
      // Stops in the middle of a pass as soon as the row fits, so columns further left can end up
      // one step narrower than those further right.
      if (sum <= detail->Width()) break;
      if (c.Width > minimum) {
        sum -= c.Width;
        c.Width = BRRound(c.Width * 0.9);
        sum += c.Width;
      }
    }
    if (sum == before) break;
  }

  const int rowHeight = dataPt + 7;
  int x = 3;
  // Positions add up the planned widths, while each element leaves out the gap. Widths of 105 and
  // 55 give elements at 3 and 108 that are 100 and 50 wide.
  for (TListColumn& c : columns) {
    c.Element = AddDBText(detail, dataSet, c.FieldName, x, (detail->Height() - rowHeight) / 2, &dataFont);
    // Must come before the size is set, or the element would go on fitting itself to its caption.
    SetAutoSize(c.Element, false);
    c.Element->SetHeight(rowHeight);
    c.Element->SetWidth(c.Width - 5);
    x += c.Width;
  }

  // Two text rows plus 20 free at the top: an 11-point head font gives 56, and the captions start
  // at 9 + 20 = 29.
  const int headerHeight = (headPt + 7) * 2 + 20;
  if (pageHeader) ElementCreated(NamedBand(TBRBandType::rbPageHeader, headerHeight, "Pageheader"));
  TBRCustomBand* columnHeader = NamedBand(TBRBandType::rbColumnHeader, headerHeight, "Columnheader");
  ElementCreated(columnHeader);
  // Each caption takes the left edge and width of its data element, so heading and column line up.
  // The field name stands in wherever the display label is empty or cannot be read.
  for (const TListColumn& c : columns) {
    TBRPrintable* label =
        AddLabel(columnHeader, c.FieldName, c.Element->Left(), BRRound((headPt + 7) * 0.5) + 20, &headFont);
    SetAutoSize(label, false);
    label->SetWidth(c.Element->Width());
    std::string caption;
    try {
      caption = ReplaceUnderscores(dataSet->FieldByName(c.FieldName)->DisplayLabel());
    } catch (const std::exception&) {
      caption.clear();
    }
    SetCaption(label, caption.empty() ? c.FieldName : caption);
  }

  if (titleBand) {
    TBRCustomBand* band = NamedBand(TBRBandType::rbTitle, 50, "Titleband");
    ElementCreated(band);
    AddTitleLabel(*this, band, title, headFont, 18);
  }
  if (pageFooter) ElementCreated(NamedBand(TBRBandType::rbPageFooter, 50, "Pagefooter"));
  if (summary) ElementCreated(NamedBand(TBRBandType::rbSummary, 50, "Summary"));

  const int detailH = detail->Height(), detailW = detail->Width();
  const int headerH = columnHeader->Height(), headerW = columnHeader->Width();
  if (hLines) {
    AddShape(detail, TBRShapeType::brsHorLine, 3, detailH - 3, detailW - 6, 5);
    AddShape(columnHeader, TBRShapeType::brsHorLine, 3, headerH - 3, headerW - 6, 5);
  }
  // The vertical strokes start 1 above the detail band and end at its lower edge, so that those of
  // successive rows join. In the column header they leave the upper 20 free, where the top line
  // closes the frame.
  if (box) {
    AddShape(detail, TBRShapeType::brsVertLine, 0, -1, 5, detailH + 1);
    AddShape(detail, TBRShapeType::brsVertLine, detailW - 5, -1, 5, detailH + 1);
    AddShape(columnHeader, TBRShapeType::brsVertLine, 0, 20, 5, headerH - 20);
    AddShape(columnHeader, TBRShapeType::brsVertLine, headerW - 5, 20, 5, headerH - 20);
    AddShape(columnHeader, TBRShapeType::brsHorLine, 3, 18, headerW - 6, 5);
  }
  if (vLines) {
    // Starts at the second column, since lines stand only between columns. The offset of 5 is the
    // gap kept in the widths: a column at 108 gets its line at 103, just where an element of width
    // 100 starting at 3 ends.
    for (std::size_t i = 1; i < columns.size(); ++i) {
      const int left = columns[i].Element->Left() - 5;
      AddShape(detail, TBRShapeType::brsVertLine, left, -1, 5, detailH + 1);
      AddShape(columnHeader, TBRShapeType::brsVertLine, left, 20, 5, headerH - 20);
    }
  }
}

// Puts one caption and one data text per field on a single title band as high as the report. The
// report itself gets no data set; only the elements refer to it. Rows are 2 * r apart and start
// below 50 kept for the title.
void TBandreportCreator::BuildSingleFormReport(TDataSet* dataSet, const std::vector<std::string>& fields,
                                               const std::string& title, bool hLines, bool vLines, bool box,
                                               const TFont& dataFont, const TFont& headFont) {
  if (!Report) return;
  ClearReport();
  Report->SetDataSet(nullptr);

  // The usable width, from a band that is not kept (and so not announced).
  int usable = 0;
  {
    TBRCustomBand* probe = CreateBandOfType(TBRBandType::rbTitle);
    probe->SetParent(Report);
    probe->SetHeight(2);
    usable = probe->Width();
    probe->Free();
  }

  TBRCustomBand* band = NamedBand(TBRBandType::rbTitle, Report->Height(), "Titleband");
  ElementCreated(band);
  const int r = std::max(PointSize(dataFont), PointSize(headFont)) + 7;
  const int count = static_cast<int>(fields.size());

  // The captions come first in a pass of their own, because the data column can only be placed
  // once the widest caption is known.
  int widest = 0;
  for (int i = 1; i <= count; ++i) {
    TBRPrintable* label =
        AddLabel(band, ReplaceUnderscores(fields[i - 1]), r, (i - 1) * 2 * r + r + 50, &headFont);
    widest = std::max(widest, label->Width());
  }
  TBRPrintable* firstData = nullptr;
  for (int i = 1; i <= count; ++i) {
    // Moves the data text down by the difference in font size, so it sits level with its caption:
    // a head font of 12 and a data font of 10 shift it by 2.
    TBRPrintable* e = AddDBText(band, dataSet, FieldNameFromLabel(dataSet, fields[i - 1]), 2 * r + widest,
                                (i - 1) * 2 * r + r + 50 + (headFont.Size() - dataFont.Size()), &dataFont);
    if (!firstData) firstData = e;
  }
  AddTitleLabel(*this, band, title, headFont, 18);

  // Lines between rows only; the outer ones belong to the box. With r = 18 the rows start at 68
  // and 104, and the first line lies at 9 + 36 + 50 = 95.
  if (hLines && count >= 2)
    for (int i = 1; i < count; ++i)
      AddShape(band, TBRShapeType::brsHorLine, 3, BRRound(r * 0.5 + 2.0 * i * r) + 50, usable - 6, 5);
  // Starts 3 below the top line's position, so the vertical strokes begin and end inside the outer
  // horizontal ones. With r = 18 and three fields they run from 62 to 170, between lines placed at
  // 59 and 167.
  const int frameTop = BRRound(r * 0.5) + 53;
  const int frameHeight = BRRound(2.0 * count * r);
  if (box) {
    AddShape(band, TBRShapeType::brsHorLine, 3, BRRound(r * 0.5) + 50, usable - 6, 5);
    AddShape(band, TBRShapeType::brsHorLine, 3, BRRound(r * 0.5 + 2.0 * count * r) + 50, usable - 6, 5);
    AddShape(band, TBRShapeType::brsVertLine, 1, frameTop, 5, frameHeight);
    AddShape(band, TBRShapeType::brsVertLine, usable - 6, frameTop, 5, frameHeight);
  }
  // Going back r from the data column lands on the right edge of the widest caption. Without
  // fields there is no first element and no divider.
  if (vLines && firstData)
    AddShape(band, TBRShapeType::brsVertLine, firstData->Left() - r, frameTop, 5, frameHeight);
}

// Stacks caption and data pairs in a detail band bound to the data set, so each record prints as a
// block. BuildLabelReport uses it as well, with a given height and all the other bands switched
// off.
void TBandreportCreator::BuildTabularReport(TDataSet* dataSet, const std::vector<std::string>& fields,
                                            const std::string& title, bool pageHeader, bool titleBand,
                                            bool pageFooter, bool summary, bool hLines, bool vLines, bool box,
                                            const TFont& dataFont, const TFont& headFont, bool onePerPage,
                                            double detailHeight) {
  if (!Report) return;
  ClearReport();
  Report->SetDataSet(dataSet);
  const int headPt = PointSize(headFont);
  const int dataPt = PointSize(dataFont);
  const int r = std::max(dataPt, headPt) + 7;
  const int count = static_cast<int>(fields.size());

  TBRCustomBand* detail = NamedBand(TBRBandType::rbDetail, -1, "Detailband");
  // A given height is in the report's unit; otherwise each field gets 2 * r, plus r above and
  // below. Three fields with r = 18 give 144.
  if (detailHeight > 0)
    SetBandHeightInUnits(detail, detailHeight);
  else
    detail->SetHeight((count + 1) * 2 * r);
  ElementCreated(detail);
  // Divides what remains between the two edges of r evenly among the fields: (144 - 36) / 3 = 36.
  // Taking at least 1 avoids a division by zero when there are no fields.
  const double pitch = static_cast<double>(detail->Height() - 2 * r) / std::max(count, 1);
  detail->ForceNewPage = onePerPage;

  int widest = 0;
  for (int i = 1; i <= count; ++i) {
    TBRPrintable* label = AddLabel(detail, ReplaceUnderscores(fields[i - 1]), r,
                                   BRRound((pitch - headPt) / 2 + r + (i - 1) * pitch), &headFont);
    widest = std::max(widest, label->Width());
  }
  TBRPrintable* firstData = nullptr;
  // Centres each text in its slot by its own point size, so caption and data share a middle line
  // even when their fonts differ. With r = 18, a pitch of 36 and 10-point data the tops are 31 and
  // 67.
  for (int i = 1; i <= count; ++i) {
    TBRPrintable* e = AddDBText(detail, dataSet, FieldNameFromLabel(dataSet, fields[i - 1]), 2 * r + widest,
                                BRRound((pitch - dataPt) / 2 + r + (i - 1) * pitch), &dataFont);
    if (!firstData) firstData = e;
  }

  if (pageHeader) {
    TBRCustomBand* band = NamedBand(TBRBandType::rbPageHeader, 30, "Pageheader");
    // The title band stands on the first page instead.
    if (titleBand) SetBoolPropByName(band, "NotOnFirstPage", true);
    ElementCreated(band);
    AddTitleLabel(*this, band, title, headFont, 12);
  }
  if (titleBand) {
    TBRCustomBand* band = NamedBand(TBRBandType::rbTitle, 50, "Titleband");
    ElementCreated(band);
    AddTitleLabel(*this, band, title, headFont, 18);
  }
  if (pageFooter) ElementCreated(NamedBand(TBRBandType::rbPageFooter, 50, "Pagefooter"));
  if (summary) ElementCreated(NamedBand(TBRBandType::rbSummary, 50, "Summary"));

  const int detailH = detail->Height(), detailW = detail->Width();
  if (hLines && count >= 2)
    for (int i = 1; i < count; ++i)
      AddShape(detail, TBRShapeType::brsHorLine, 3, BRRound(i * pitch + r), detailW - 6, 5);
  // The strokes start just inside the top line at r and end inside the bottom one: for a band of
  // 144 with r = 18 they run from 20 to 125, and the bottom line is placed at 123.
  const int frameTop = r + 2;
  const int frameHeight = BRRound(static_cast<double>(detailH - 2 * r)) - 3;
  if (box) {
    AddShape(detail, TBRShapeType::brsHorLine, 3, r, detailW - 6, 5);
    AddShape(detail, TBRShapeType::brsHorLine, 3, detailH - r - 3, detailW - 6, 5);
    AddShape(detail, TBRShapeType::brsVertLine, 1, frameTop, 5, frameHeight);
    AddShape(detail, TBRShapeType::brsVertLine, detailW - 6, frameTop, 5, frameHeight);
  }
  if (vLines && firstData)
    AddShape(detail, TBRShapeType::brsVertLine, firstData->Left() - r, frameTop, 5, frameHeight);
}

// Sets up the page from the label geometry, then builds one label that the report repeats. Without
// a data set that is an empty loop band, and fields, title and line options are not used; with one
// it is a tabular block per record.
void TBandreportCreator::BuildLabelReport(TDataSet* dataSet, const std::vector<std::string>& fields,
                                          const std::string& title, bool hLines, bool vLines, bool box,
                                          const TFont& dataFont, const TFont& headFont, const TLabelGeometry& g) {
  if (!Report) return;
  // Checked before anything is cleared, so a refused sheet leaves the current report as it was.
  CheckLabelSheet(g.Columns, g.Rows);
  ClearReport();
  // Null when the report is of another class; the label settings are then skipped and the rest is
  // built all the same.
  auto* labels = dynamic_cast<TEBandRep*>(Report);
  if (labels) labels->LabelSettings().FirstLabel = 1;

  TBRPage& page = Report->Page;
  page.LeftMargin = page.Native(g.LeftMargin, true);
  page.RightMargin = page.Native(g.RightMargin, true);
  page.TopMargin = page.Native(g.TopMargin, false);
  // The sheet's lower edge keeps a little room the printer cannot reach;
  // a margin smaller than that room becomes none rather than negative.
  page.BottomMargin = page.Native(std::max(0.0, g.BottomMargin - LabelBottomReduction(Report->Units)), false);
  page.SetColumns(g.Columns);
  page.ColumnSpace = page.Native(g.ColumnSpace, true);
  Report->SetDataSet(dataSet);
  page.SetPaperSize(g.PaperSize);
  page.SetOrientation(g.Landscape ? TBROrientation::poLandscape : TBROrientation::poPortrait);
  if (g.PaperSize == TBRPaperSize::Custom) {
    page.SetWidth(page.Native(g.PaperWidth, true));
    page.SetLength(page.Native(g.PaperLength, false));
  }
  // Called once after all page values are set and before the bands are created, whose widths the
  // builders read.
  page.Changed();

  TBRCustomBand* labelBand = nullptr;
  if (!dataSet) {
    labelBand = AddLoopBand(-1);
    labelBand->SetName("LabelBand");
    SetBandHeightInUnits(labelBand, g.LabelHeight);
    // A sheet of 8 rows and 3 columns prints the empty band 24 times; the label settings get the
    // same count.
    const int printCount = g.Rows * g.Columns;  // checked above: at most kMaxLabelsPerSheet
    SetIntPropByName(labelBand, "PrintCount", printCount);
    if (labels) labels->LabelSettings().LabelCount = printCount;
    ElementCreated(labelBand);
  } else {
    BuildTabularReport(dataSet, fields, title, false, false, false, false, hLines, vLines, box, dataFont, headFont,
                       false, g.LabelHeight);
    // The tabular builder returns nothing, so its detail band is looked up by the fixed name it
    // was given.
    if (auto* detail = dynamic_cast<TBRCustomBand*>(ElementOwner()->FindComponent("Detailband"))) {
      SetBandHeightInUnits(detail, g.LabelHeight);
      labelBand = detail;
    }
  }

  // The space between label rows is an empty child band tied to the label band, whichever of the
  // two branches made it.
  if (g.RowSpace > 0) {
    TBRCustomBand* gap = AddBand(TBRBandType::rbChild, -1);
    SetObjectPropByName(gap, "ParentBand", labelBand);
    gap->SetName("RowSpace");
    SetBandHeightInUnits(gap, g.RowSpace);
    ElementCreated(gap);
  }
}

// --- TBRDReportCreator ------------------------------------------------------------------------

void TBRDReportCreator::ElementCreated(TControl* control) {
  if (Designer && Designer->AfterReportComponentCreated) Designer->AfterReportComponentCreated(control);
}

// The first field with this display label wins. Text that matches none, or comes without a data
// set, is returned unchanged, so real field names can be passed too.
std::string TBRDReportCreator::FieldNameFromLabel(TDataSet* dataSet, const std::string& label) {
  if (dataSet)
    for (int i = 0; i < dataSet->Fields().Count(); ++i) {
      TField* field = dataSet->Fields()[i];
      if (field->DisplayLabel() == label) return field->FieldName();
    }
  return label;
}

TBRCustomBand* TBRDReportCreator::CreateLoopBand() { return component::Create<TBRDesignLoopband>(ElementOwner()); }

// Only the default case goes through the factory, which receives the report directly; PlaceBand
// then sets the parent again together with the wanted height. Without a designer or factory the
// plain band class is used.
TBRCustomBand* TBRDReportCreator::CreateBandOfType(TBRBandType bandType) {
  switch (bandType) {
    case TBRBandType::rbGroupHeader: return component::Create<TBRDesignGroup>(ElementOwner());
    case TBRBandType::rbSubDetail: return component::Create<TBRDesignSubdetail>(ElementOwner());
    case TBRBandType::rbChild: return component::Create<TBRDesignChildBand>(ElementOwner());
    default:
      if (Designer && Designer->Factory()) return Designer->Factory()->AddBand(Report, bandType, -1);
      return TBandreportCreator::CreateBandOfType(bandType);
  }
}

// The factory places the label at 0, 0 for now; AddLabel then sets its name, caption and final
// position. The two methods below work the same way for data texts and shapes.
TBRPrintable* TBRDReportCreator::CreateLabel(TBRCustomBand* band) {
  if (Designer && Designer->Factory()) return Designer->Factory()->AddLabel(band, 0, 0);
  return TBandreportCreator::CreateLabel(band);
}

TBRPrintable* TBRDReportCreator::CreateDBText(TBRCustomBand* band) {
  if (Designer && Designer->Factory()) return Designer->Factory()->AddDBText(band, 0, 0);
  return TBandreportCreator::CreateDBText(band);
}

TBRPrintable* TBRDReportCreator::CreateShape(TBRCustomBand* band) {
  if (Designer && Designer->Factory()) return Designer->Factory()->AddShape(band, 0, 0);
  return TBandreportCreator::CreateShape(band);
}
