/*
 * Draws a month as a grid of six weeks and lets the user pick days, months and years by mouse,
 * keyboard and popup menus. ComputeLayout derives the geometry from the font, and painting and hit
 * testing share it. Mouse presses go through HitTest to HandleMouseDown, and most changes then
 * pass through ShowValue or SelectionChanged to SetValueInternal, which stores the value and moves
 * the displayed month along. The state is value_ with date and time, the displayed year and month,
 * and in multi-select mode selStart_ and selEnd_. User actions report through FireChange; the
 * property setters do not.
 */
#include "controls/month_calendar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "controls/calendar_dates.h"
#include "controls/calendar_texts.h"
#include "platform/component/class_builder.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/gui/beep.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/event_guard.h"
#include "platform/text.h"

namespace {

// The colour value has red in its lowest byte and blue in the third, so 0xFF8000 becomes red 0,
// green 128, blue 255.
QColor ToQColor(TColor c) {
  const std::uint32_t rgb = ColorToRGB(c);
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>((rgb >> 16) & 0xFF));
}
// The absolute value covers dates before day 0, where the fraction is negative: with day part -1,
// the value -1.25 has the time 0.25, that is 06:00.
double TimeOfDay(TDateTime v) { return std::fabs(v - DateOf(v)); }

int YearOf(TDateTime d) {
  int y, m, dd;
  DecodeDate(d, y, m, dd);
  return y;
}

}  // namespace

// --- TdcDateTimeColors --------------------------------------------------------

TdcDateTimeColors::TdcDateTimeColors(TdcMonthCalendar* owner)
    : owner_(owner),
      colors_{clWindow, clWindowText, clActiveCaption, static_cast<TColor>(0xFFFFFF), clWhite,
              clInactiveCaptionText} {}

void TdcDateTimeColors::SetColor(int index, TColor value) {
  // An index outside 0 to 5 is ignored without an error.
  if (index < 0 || index > 5) return;
  colors_[index] = value;
  if (owner_) owner_->ColorChanged(index);
}

void TdcDateTimeColors::Assign(const TPersistent* source) {
  if (auto other = dynamic_cast<const TdcDateTimeColors*>(source)) {
    // Going through SetColor repaints the owner as the entries change. The loop starts at 1, so
    // entry 0 keeps its own colour.
    for (int i = 1; i <= 5; ++i) SetColor(i, other->colors_[i]);
    return;
  }
  TPersistent::Assign(source);
}

const TClassInfo& TdcDateTimeColors::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TdcDateTimeColors>("TdcDateTimeColors", &TPersistent::StaticClass()).Build();
  return info;
}

// --- TdcPopupYearOptions ------------------------------------------------------

void TdcPopupYearOptions::Assign(const TPersistent* source) {
  if (auto other = dynamic_cast<const TdcPopupYearOptions*>(source)) {
    // No repaint is needed, since the year menu is built afresh from these values each time it
    // opens.
    YearsPerColumn = other->YearsPerColumn;
    NumberColumns = other->NumberColumns;
    StartYear = other->StartYear;
    ShowEditYear = other->ShowEditYear;
    return;
  }
  TPersistent::Assign(source);
}

const TClassInfo& TdcPopupYearOptions::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TdcPopupYearOptions>("TdcPopupYearOptions", &TPersistent::StaticClass()).Build();
  return info;
}

// --- free functions -----------------------------------------------------------

bool TdcCalHitInfo::InCalendarArea() const {
  return Part == TdcCalHitPart::CalendarDate || Part == TdcCalHitPart::CalendarDatePrev ||
         Part == TdcCalHitPart::CalendarDateNext || Part == TdcCalHitPart::CalendarBackground;
}

bool ComCtlVersionAllowsNoToday(bool hasVersionInfo, int major, int minor) {
  if (!hasVersionInfo) return true;
  return major >= 4 && minor > 70;
}

// Passing no version information makes the answer true, so EffectiveOptions leaves mdoNoToday in
// place.
bool SystemComCtlAllowsNoToday() { return ComCtlVersionAllowsNoToday(false, 0, 0); }

// --- TdcMonthCalendar ---------------------------------------------------------

TdcMonthCalendar::TdcMonthCalendar(QWidget* parent) : QWidget(parent), colors_(this) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  // Qt does not clear the background with this attribute, so paintEvent has to fill the whole
  // widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  value_ = Now();
  monthMenu_ = new QMenu(this);
  const auto& fs = DefaultFormatSettings();
  // Automatic hot keys: each name gets the first of its letters not taken yet.
  QString taken;
  for (int m = 1; m <= 12; ++m) {
    QString name = text::Cp1252ToQString(fs.LongMonthNames[m - 1]);
    // With English names, March takes M and April takes A, so May gets its y and June, whose J is
    // used up, gets its u. The loop has to stop after the insertion, which shifts the rest of the
    // name. A name with no free letter stays without a hot key.
    for (int i = 0; i < name.size(); ++i) {
      const QChar c = name[i].toLower();
      if (c.isLetter() && !taken.contains(c)) {
        taken += c;
        name.insert(i, QLatin1Char('&'));
        break;
      }
    }
    QAction* a = monthMenu_->addAction(name);
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, m] { gui::GuardedCall([&] { ChooseMonth(m); }); });
  }
  // The WasShowing flag set here is used up by the next left click: ToggleMonthMenu reads it, and
  // HandleMouseDown clears it at its end.
  connect(monthMenu_, &QMenu::aboutToHide, this, [this] {
    monthMenuShowing_ = false;
    // A click on the month title that closes the menu must not reopen it.
    if ((QApplication::mouseButtons() & Qt::LeftButton) &&
        TitleMonthRect().contains(mapFromGlobal(QCursor::pos())))
      monthMenuWasShowing_ = true;
  });
  int y, m, d;
  DecodeDate(value_, y, m, d);
  // This has to happen before the first painting or hit test, because the title uses the displayed
  // month as an index into the month names.
  SetDisplay(y, m);
  const QSize min = MinimumRequiredSize();
  setMinimumSize(min);
  resize(std::max(155, min.width()), min.height());
}

TdcMonthCalendar::~TdcMonthCalendar() = default;

TDateTime TdcMonthCalendar::Time() const { return TimeOfDay(value_); }

void TdcMonthCalendar::SetDate(TDateTime value) {
  if (value == value_) return;
  // A date of 0 is not stored; the control is only repainted.
  if (value == 0) {
    update();
    return;
  }
  // The time of day is kept. Before day 0 the fraction counts away from zero, so day -2 at 06:00
  // is -2.25 and the time has to be subtracted.
  const TDateTime nv = DateOf(value) + (value < 0 ? -TimeOfDay(value_) : TimeOfDay(value_));
  // On a value outside the limits, the old one is shown again before the error goes on to the
  // caller.
  try {
    dc::CheckLimits(nv, minDate_, maxDate_);
  } catch (...) {
    ShowValue(value_);
    throw;
  }
  ShowValue(nv);
}

void TdcMonthCalendar::SetDateTime(TDateTime value) {
  // Unlike SetDate, this takes over the time of day too and gives 0 no special treatment.
  if (value == value_) return;
  try {
    dc::CheckLimits(value, minDate_, maxDate_);
  } catch (...) {
    ShowValue(value_);
    throw;
  }
  ShowValue(value);
}

void TdcMonthCalendar::SetTime(TDateTime value) {
  const double t = TimeOfDay(value);
  if (t == TimeOfDay(value_)) return;
  // The day stays the same, so neither the displayed month nor the selection has to be touched. A
  // result of exactly 0 is not stored.
  const TDateTime nv = DateOf(value_) + t;
  if (nv == 0) {
    update();
    return;
  }
  value_ = nv;
  update();
}

void TdcMonthCalendar::SetMinDate(TDateTime value) {
  // 0 stands for no limit. Whole days are compared, so both limits may fall on the same day. The
  // error comes before the assignment, which leaves the old limit in force.
  if (value != 0 && maxDate_ != 0 && dc::WholeDays(value) > dc::WholeDays(maxDate_)) dc::RaiseAboveMax(maxDate_);
  minDate_ = value;
  ShowValue(value_);
}

void TdcMonthCalendar::SetMaxDate(TDateTime value) {
  if (value != 0 && minDate_ != 0 && dc::WholeDays(value) < dc::WholeDays(minDate_)) dc::RaiseBelowMin(minDate_);
  maxDate_ = value;
  // Showing the current value again pulls it inside the new limit.
  ShowValue(value_);
}

void TdcMonthCalendar::ShowValue(TDateTime value) {
  // Clamps without raising an error and keeps the time: with a maximum of 45000, 45010.5 becomes
  // 45000.5. The minimum is applied after the maximum.
  TDateTime v = value;
  if (dc::AboveMax(v, maxDate_)) v = DateOf(maxDate_) + TimeOfDay(v);
  if (dc::BelowMin(v, minDate_)) v = DateOf(minDate_) + TimeOfDay(v);
  if (minDate_ == 0 && v < 0) v = 1 + TimeOfDay(v);  // 31 December 1899
  if (options_.Contains(mdoMultiSelect)) {
    // In multi-select mode this reduces the selection to a single day. Code that has to keep a
    // range calls SetValueInternal instead.
    selStart_ = selEnd_ = DateOf(v);
    selectionStored_ = true;
  }
  SetValueInternal(v);
}

// Neither checks the limits nor touches the selection; callers have to see to both beforehand.
void TdcMonthCalendar::SetValueInternal(TDateTime v) {
  value_ = v;
  int y, m, d;
  DecodeDate(v, y, m, d);
  SetDisplay(y, m);
  update();
}

void TdcMonthCalendar::ApplyOptions(TdcMonthOptions value) {
  if (value == options_) return;
  options_ = value;
  Recreate();
}

TdcMonthOptions TdcMonthCalendar::EffectiveOptions() const {
  // options_ keeps what was asked for, while layout and painting work with this adjusted copy.
  TdcMonthOptions o = options_;
  if (o.Contains(mdoNoToday) && !SystemComCtlAllowsNoToday()) o.Exclude(mdoNoToday);
  return o;
}

void TdcMonthCalendar::Recreate() {
  // The first time multi-select is on, the selection starts as the current day. Later calls find
  // selectionStored_ set and leave the range alone.
  if (options_.Contains(mdoMultiSelect) && !selectionStored_) {
    selStart_ = selEnd_ = DateOf(value_);
    selectionStored_ = true;
  }
  dayStates_.clear();
  const int y = dispYear_, m = dispMonth_;
  // Year 0 does not match the year passed on, so SetDisplay cannot return early and asks for the
  // day states again, which were just cleared.
  dispYear_ = 0;
  SetDisplay(y, m);
  const QSize min = MinimumRequiredSize();
  setMinimumSize(min);
  // The widget grows when the new minimum demands it but does not shrink back by itself.
  if (width() < min.width() || height() < min.height())
    resize(std::max(width(), min.width()), std::max(height(), min.height()));
  updateGeometry();
  update();
}

void TdcMonthCalendar::SetFirstDayOfWeek(TdcCalDayOfWeek value) {
  if (value == firstDayOfWeek_) return;
  firstDayOfWeek_ = value;
  update();
}

int TdcMonthCalendar::WeekStart() const { return dc::EffectiveFirstDayOfWeek(firstDayOfWeek_); }

void TdcMonthCalendar::SetBorderStyle(TdcCalBorderStyle value) {
  if (value == borderStyle_) return;
  borderStyle_ = value;
  Recreate();
}

void TdcMonthCalendar::SetSelectionStart(TDateTime value) { SetSelectionBound(selStart_, value); }

void TdcMonthCalendar::SetSelectionEnd(TDateTime value) { SetSelectionBound(selEnd_, value); }

// A value out of range is clamped and stored before the error is raised, so
// the selection stays valid for a caller that catches it.
void TdcMonthCalendar::SetSelectionBound(TDateTime& bound, TDateTime value) {
  TDateTime v = DateOf(value);
  // Works on whichever of the two bounds was passed in by reference. The swap keeps start before
  // end: setting the start to 10 while the end is 5 leaves 5 to 10. value_ does not move.
  auto apply = [&] {
    bound = v;
    selectionStored_ = true;
    if (selStart_ > selEnd_) std::swap(selStart_, selEnd_);
    update();
  };
  if (dc::AboveMax(v, maxDate_)) {
    v = DateOf(maxDate_);
    apply();
    dc::RaiseAboveMax(maxDate_);
  }
  if (dc::BelowMin(v, minDate_)) {
    v = DateOf(minDate_);
    apply();
    dc::RaiseBelowMin(minDate_);
  }
  apply();
}

void TdcMonthCalendar::SetDisplay(int year, int month) {
  // Staying in the same month returns here, which spares the OnCalcBoldDay handler a call for each
  // day.
  if (year == dispYear_ && month == dispMonth_) return;
  dispYear_ = year;
  dispMonth_ = month;
  if (options_.Contains(mdoDayState)) {
    // The grid shows days of the month before and after as well.
    int y = year, m = month - 1;
    if (m < 1) {
      m = 12;
      --y;
    }
    // Three months starting with the previous one cover the whole grid: for January 2024 these are
    // December 2023, January and February. The request is skipped when the previous month would
    // fall in year 0.
    if (y >= 1) RequestDayStates(y, m, 3);
  }
}

TDateTime TdcMonthCalendar::FirstShownDay() const {
  const TDateTime first = EncodeDate(dispYear_, dispMonth_, 1);
  // Adding 7 keeps the left side of % from going negative: a first that is a Monday (0) in a week
  // starting on Sunday (6) gives (0 - 6 + 7) % 7 = 1.
  int offset = (dc::DayIndexMondayFirst(first) - WeekStart() + 7) % 7;
  // At least one day of the previous month is shown. With weeks starting on Monday, May 2024
  // begins on a Wednesday and the grid on 29 April; July 2024 begins on a Monday, so the grid
  // starts a full week earlier, on 24 June. Even then 7 + 31 = 38 days fit into the 42 cells.
  if (offset == 0) offset = 7;
  return first - offset;
}

void TdcMonthCalendar::RequestDayStates(int firstYear, int firstMonth, int count) {
  if (count > 14) return;
  int y = firstYear, m = firstMonth;
  for (int i = 0; i < count; ++i) {
    // Each month is one word with bit d - 1 for day d, so accepting the 1st and the 15th gives
    // 0x4001.
    std::uint32_t bits = 0;
    // A month outside years 1 to 9999 is passed over, but the loop still moves on to the one after
    // it.
    if (y >= 1 && y <= 9999) {
      const int dim = DaysInAMonth(y, m);
      for (int d = 1; d <= dim; ++d) {
        bool accept = false;
        DoCalcBoldDay(EncodeDate(y, m, d), m, d, y, accept);
        if (accept) bits |= 1u << (d - 1);
      }
      // The key counts months, which makes it unique per year and month: May 2024 is 2024 * 12 + 4
      // = 24292. DayStateOf has to use the same formula.
      dayStates_[y * 12 + m - 1] = bits;
    }
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
  update();
}

std::uint32_t TdcMonthCalendar::DayStateOf(int year, int month) const {
  auto it = dayStates_.find(year * 12 + month - 1);
  // A month that was not requested counts as having no bold days.
  return it == dayStates_.end() ? 0 : it->second;
}

bool TdcMonthCalendar::IsBoldDay(TDateTime day) const {
  if (!options_.Contains(mdoDayState)) return false;
  int y, m, d;
  DecodeDate(day, y, m, d);
  return (DayStateOf(y, m) >> (d - 1)) & 1u;
}

void TdcMonthCalendar::DoCalcBoldDay(TDateTime date, int month, int day, int year, bool& accept) {
  if (OnCalcBoldDay) OnCalcBoldDay(this, date, month, day, year, accept);
}

void TdcMonthCalendar::DoChange() {
  if (OnChange) OnChange(this);
}

void TdcMonthCalendar::FireChange() { DoChange(); }

void TdcMonthCalendar::FocusIfVisible() {
  if (isVisible()) setFocus(Qt::OtherFocusReason);
}

// --- layout and hit test ------------------------------------------------------

TdcMonthCalendar::Layout TdcMonthCalendar::ComputeLayout() const {
  const QFontMetrics fm(font());
  const auto& fs = DefaultFormatSettings();
  Layout l;
  // A column is as wide as the widest of two digits and the short day names, plus 10 pixels.
  int dayW = fm.horizontalAdvance(QStringLiteral("00"));
  for (const auto& n : fs.ShortDayNames) dayW = std::max(dayW, fm.horizontalAdvance(text::Cp1252ToQString(n)));
  l.cw = dayW + 10;
  // With a font height of 13 and the margin of 4, ch is 17 and titleH 28. The headings then start
  // at 36, the days at 55 and the today line at 159; with its 19 pixels and the margin, the total
  // height is 182.
  l.ch = fm.height() + 4;
  l.margin = borderStyle_ == TdcCalBorderStyle::bsSingle ? 5 : 4;
  l.titleH = fm.height() * 2 + 2;
  const TdcMonthOptions o = EffectiveOptions();
  l.weekW = o.Contains(mdoWeekNumbers) ? l.cw : 0;
  int gridW = 7 * l.cw;
  int titleW = 0;
  for (const auto& n : fs.LongMonthNames) titleW = std::max(titleW, fm.horizontalAdvance(text::Cp1252ToQString(n + " 0000")));
  // Leaves room for a square button of side ch on either side of the widest month name and a
  // four-digit year.
  titleW += 2 * (l.ch + 8) + 8;
  const int contentW = std::max(l.weekW + gridW, titleW);
  // gridX is the left edge of the first day column, behind the week numbers. When the title needs
  // more room than the grid, the grid is centred: with contentW 200, gridW 140, weekW 20 and
  // margin 4 it is 4 + 20 + 20 = 44.
  l.gridX = l.margin + (contentW - gridW - l.weekW) / 2 + l.weekW;
  l.headerY = l.margin + l.titleH + 4;
  l.daysY = l.headerY + l.ch + 2;
  l.todayY = l.daysY + 6 * l.ch + 2;
  l.todayH = o.Contains(mdoNoToday) ? 0 : l.ch + 2;
  l.width = contentW + 2 * l.margin;
  l.height = l.todayY + l.todayH + l.margin;
  return l;
}

QSize TdcMonthCalendar::MinimumRequiredSize() const {
  const Layout l = ComputeLayout();
  return {l.width, l.height};
}

QRect TdcMonthCalendar::PrevButtonRect() const {
  const Layout l = ComputeLayout();
  const int s = l.ch;
  return {l.margin + 6, l.margin + (l.titleH - s) / 2, s, s};
}

QRect TdcMonthCalendar::NextButtonRect() const {
  const Layout l = ComputeLayout();
  const int s = l.ch;
  // Measured from the actual width, so the button stays at the right edge when the widget is wider
  // than its minimum.
  return {width() - l.margin - 6 - s, l.margin + (l.titleH - s) / 2, s, s};
}

QRect TdcMonthCalendar::TitleMonthRect() const {
  const Layout l = ComputeLayout();
  const QFontMetrics fm(font());
  const auto& fs = DefaultFormatSettings();
  const QString month = text::Cp1252ToQString(fs.LongMonthNames[dispMonth_ - 1]);
  const QString year = QString::number(dispYear_);
  // Month and year are centred as one text, and then only the month's part is returned. This
  // rectangle is also the anchor of the month menu.
  const int total = fm.horizontalAdvance(month + QLatin1Char(' ') + year);
  const int x = (width() - total) / 2;
  const int y = l.margin + (l.titleH - fm.height()) / 2;
  return {x, y, fm.horizontalAdvance(month), fm.height()};
}

QRect TdcMonthCalendar::TitleYearRect() const {
  const QRect mr = TitleMonthRect();
  const QFontMetrics fm(font());
  // QRect::right() is the last pixel inside the rectangle, hence the extra 1 before the space.
  const int x = mr.right() + 1 + fm.horizontalAdvance(QLatin1Char(' '));
  return {x, mr.top(), fm.horizontalAdvance(QString::number(dispYear_)), mr.height()};
}

QRect TdcMonthCalendar::DayRect(TDateTime day) const {
  const Layout l = ComputeLayout();
  // Cells are counted row by row, so index 9 is the third column of the second row. A day outside
  // the 42 cells gives an empty rectangle.
  const int index = static_cast<int>(DateOf(day) - FirstShownDay());
  if (index < 0 || index >= 42) return {};
  return {l.gridX + (index % 7) * l.cw, l.daysY + (index / 7) * l.ch, l.cw, l.ch};
}

TdcCalHitInfo TdcMonthCalendar::HitTest(QPoint p) const {
  // Tests the bands from top to bottom: title, headings, day rows, today line. A point outside the
  // widget returns the untouched default. Date is filled in only for a day cell, and callers take
  // a Date other than 0 as the sign of one.
  TdcCalHitInfo info;
  if (!rect().contains(p)) return info;
  const Layout l = ComputeLayout();
  if (p.y() >= l.margin && p.y() < l.margin + l.titleH) {
    if (PrevButtonRect().contains(p))
      info.Part = TdcCalHitPart::TitleBtnPrev;
    else if (NextButtonRect().contains(p))
      info.Part = TdcCalHitPart::TitleBtnNext;
    else if (TitleMonthRect().contains(p))
      info.Part = TdcCalHitPart::TitleMonth;
    else if (TitleYearRect().contains(p))
      info.Part = TdcCalHitPart::TitleYear;
    else
      info.Part = TdcCalHitPart::TitleBackground;
    return info;
  }
  const int gridRight = l.gridX + 7 * l.cw;
  if (p.y() >= l.headerY && p.y() < l.daysY) {
    info.Part = p.x() >= l.gridX - l.weekW && p.x() < gridRight ? TdcCalHitPart::DayHeading
                                                                 : TdcCalHitPart::CalendarBackground;
    return info;
  }
  if (p.y() >= l.daysY && p.y() < l.daysY + 6 * l.ch) {
    if (l.weekW > 0 && p.x() >= l.gridX - l.weekW && p.x() < l.gridX) {
      info.Part = TdcCalHitPart::WeekNumber;
      return info;
    }
    if (p.x() >= l.gridX && p.x() < gridRight) {
      const int col = (p.x() - l.gridX) / l.cw;
      const int row = (p.y() - l.daysY) / l.ch;
      // The inverse of DayRect: row 1, column 2 is FirstShownDay() + 9.
      const TDateTime day = FirstShownDay() + row * 7 + col;
      int y, m, d;
      DecodeDate(day, y, m, d);
      info.Date = day;
      if (m == dispMonth_ && y == dispYear_)
        info.Part = TdcCalHitPart::CalendarDate;
      else if (day < EncodeDate(dispYear_, dispMonth_, 1))
        info.Part = TdcCalHitPart::CalendarDatePrev;
      else
        info.Part = TdcCalHitPart::CalendarDateNext;
      return info;
    }
  }
  if (l.todayH > 0 && p.y() >= l.todayY && p.y() < l.todayY + l.todayH && p.x() >= l.gridX &&
      p.x() < gridRight) {
    info.Part = TdcCalHitPart::TodayLink;
    return info;
  }
  info.Part = TdcCalHitPart::CalendarBackground;
  return info;
}

// --- painting -----------------------------------------------------------------

void TdcMonthCalendar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const Layout l = ComputeLayout();
  const auto& fs = DefaultFormatSettings();
  const TdcMonthOptions o = EffectiveOptions();
  p.fillRect(rect(), ToQColor(colors_.MonthBackColor()));
  if (borderStyle_ == TdcCalBorderStyle::bsSingle) {
    p.setPen(QColor(100, 100, 100));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  // Title.
  const QRect title(l.margin, l.margin, width() - 2 * l.margin, l.titleH);
  p.fillRect(title, ToQColor(colors_.TitleBackColor()));
  const QColor titleText = ToQColor(colors_.TitleTextColor());
  p.setPen(titleText);
  QFont bold = font();
  bold.setBold(true);
  p.setFont(font());
  p.drawText(TitleMonthRect(), Qt::AlignLeft | Qt::AlignVCenter, text::Cp1252ToQString(fs.LongMonthNames[dispMonth_ - 1]));
  p.drawText(TitleYearRect(), Qt::AlignLeft | Qt::AlignVCenter, QString::number(dispYear_));
  // Draws a triangle pointing left or right. Antialiasing and brush are reset afterwards, because
  // the lines and frames drawn later need neither.
  auto arrow = [&](QRect r, bool left) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(titleText);
    p.setPen(Qt::NoPen);
    const int cx = r.center().x(), cy = r.center().y(), s = r.height() / 4;
    QPolygon poly;
    if (left)
      poly << QPoint(cx - s, cy) << QPoint(cx + s, cy - s - 1) << QPoint(cx + s, cy + s + 1);
    else
      poly << QPoint(cx + s, cy) << QPoint(cx - s, cy - s - 1) << QPoint(cx - s, cy + s + 1);
    p.drawPolygon(poly);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
  };
  arrow(PrevButtonRect(), true);
  arrow(NextButtonRect(), false);
  // Weekday headings.
  const int ws = WeekStart();
  p.setPen(ToQColor(colors_.TitleBackColor()));
  for (int c = 0; c < 7; ++c) {
    // For a week starting on Sunday, ws is 6: column 0 gives dayIndex 6 and (6 + 1) % 7 = 0, the
    // Sunday entry of the name table.
    const int dayIndex = (ws + c) % 7;              // 0 = Monday
    const std::string& name = fs.ShortDayNames[(dayIndex + 1) % 7];  // the table starts on Sunday
    p.drawText(QRect(l.gridX + c * l.cw, l.headerY, l.cw, l.ch), Qt::AlignCenter, text::Cp1252ToQString(name));
  }
  p.setPen(ToQColor(colors_.TextColor()));
  p.drawLine(l.gridX - l.weekW, l.daysY - 2, l.gridX + 7 * l.cw - 1, l.daysY - 2);
  // Days.
  const TDateTime first = FirstShownDay();
  const TDateTime today = ::Date();
  const QColor text = ToQColor(colors_.TextColor());
  const QColor trailing = ToQColor(colors_.TrailingTextColor());
  const QColor selBack = ToQColor(colors_.TitleBackColor());
  const bool multi = options_.Contains(mdoMultiSelect);
  // In single mode both ends are the day of value_, so the same range test serves both modes.
  const TDateTime selA = multi ? selStart_ : DateOf(value_);
  const TDateTime selB = multi ? selEnd_ : DateOf(value_);
  for (int i = 0; i < 42; ++i) {
    const TDateTime day = first + i;
    int y, m, d;
    DecodeDate(day, y, m, d);
    const QRect r(l.gridX + (i % 7) * l.cw, l.daysY + (i / 7) * l.ch, l.cw, l.ch);
    // Days of the neighbouring months are not highlighted, even when the selection reaches into
    // them.
    const bool inMonth = m == dispMonth_;
    const bool selected = inMonth && day >= selA && day <= selB;
    if (selected) p.fillRect(r.adjusted(1, 0, -1, 0), selBack);
    p.setFont(IsBoldDay(day) ? bold : font());
    const bool outside = dc::OutsideLimits(day, minDate_, maxDate_);
    QColor c = selected ? titleText : (inMonth ? text : trailing);
    // Grey for days outside the limits overrides the month colours but not the selection, whose
    // background needs the title text colour.
    if (outside && !selected) c = QColor(160, 160, 160);
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, QString::number(d));
    if (day == today && !o.Contains(mdoNoTodayCircle)) {
      p.setPen(QPen(QColor(0xC0, 0, 0), 1));
      p.drawRoundedRect(r.adjusted(1, 0, -2, -1), 4, 4);
    }
  }
  p.setFont(font());
  if (l.weekW > 0) {
    p.setPen(text);
    for (int row = 0; row < 6; ++row) {
      const QRect r(l.gridX - l.weekW, l.daysY + row * l.ch, l.weekW - 4, l.ch);
      p.drawText(r, Qt::AlignCenter, QString::number(dc::IsoWeekNumber(first + row * 7)));
    }
    p.drawLine(l.gridX - 3, l.daysY, l.gridX - 3, l.daysY + 6 * l.ch);
  }
  if (l.todayH > 0) {
    QFont tf = font();
    tf.setBold(true);
    p.setFont(tf);
    p.setPen(text);
    const QString label = QStringLiteral("Heute: ") + text::Cp1252ToQString(FormatDateTime(fs.ShortDateFormat, today, fs));
    int x = l.gridX + 4;
    // A small sample of the today marker is drawn first, and the label then moves one cell to the
    // right.
    if (!o.Contains(mdoNoTodayCircle)) {
      p.setPen(QPen(QColor(0xC0, 0, 0), 1));
      p.drawRoundedRect(QRect(x, l.todayY + 3, l.cw - 8, l.ch - 4), 4, 4);
      x += l.cw;
      p.setPen(text);
    }
    p.drawText(QRect(x, l.todayY, l.gridX + 7 * l.cw - x, l.todayH), Qt::AlignLeft | Qt::AlignVCenter, label);
  }
  if (hasFocus() && !options_.Contains(mdoMultiSelect)) {
    const QRect r = DayRect(value_);
    if (!r.isEmpty()) {
      p.setPen(QPen(text, 1, Qt::DotLine));
      p.drawRect(r.adjusted(1, 0, -2, -1));
    }
  }
}

void TdcMonthCalendar::changeEvent(QEvent* event) {
  // Sizes and positions come from the font, so a new one calls for a new minimum size.
  if (event->type() == QEvent::FontChange) Recreate();
  QWidget::changeEvent(event);
}

void TdcMonthCalendar::ColorChanged(int) { update(); }

// --- mouse --------------------------------------------------------------------

void TdcMonthCalendar::ReportMouse(const TMouseUpDownEvent& ev, Qt::MouseButton button,
                                   Qt::KeyboardModifiers mods, QPoint pos) {
  if (!ev) return;
  const TdcCalHitInfo hit = HitTest(pos);
  // Away from a day cell, the handler gets 0 for month, day and year.
  int y = 0, m = 0, d = 0;
  if (hit.Date != 0) DecodeDate(hit.Date, y, m, d);
  ev(this, button, mods, pos.x(), pos.y(), m, d, y);
}

void TdcMonthCalendar::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // Handlers and limit checks can throw, and exceptions must not pass through Qt's event delivery;
  // GuardedCall stands between them.
  gui::GuardedCall([&] { HandleMouseDown(event->button(), event->modifiers(), pos); });
  event->accept();
}

// Qt sends the second press of a double click as this event. Treating it as a press makes every
// one of several quick clicks on a month arrow count.
void TdcMonthCalendar::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void TdcMonthCalendar::HandleMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint pos) {
  // The right button is only reported to the handler; it selects nothing and opens no menu.
  if (button == Qt::RightButton) {
    ReportMouse(OnMouseDown, button, mods, pos);
    return;
  }
  if (!OwnedByPicker() && focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  try {
    ReportMouse(OnMouseDown, button, mods, pos);
  } catch (...) {
    // If the handler throws, the end of this method is not reached, so the flags are cleared here.
    // Otherwise a later click on the title would be taken for the one that closed the menu.
    monthMenuWasShowing_ = yearMenuWasShowing_ = false;
    throw;
  }
  // The hit is worked out after the handler has run, as the handler may have moved the calendar to
  // another month.
  const TdcCalHitInfo hit = HitTest(pos);
  switch (hit.Part) {
    case TdcCalHitPart::CalendarDate:
    case TdcCalHitPart::CalendarDatePrev:
    case TdcCalHitPart::CalendarDateNext:
      if (dc::OutsideLimits(hit.Date, minDate_, maxDate_)) {
        // A click on a day outside the limits goes to the limit it lies beyond, with the time
        // kept, and starts no drag.
        ShowValue(dc::AboveMax(hit.Date, maxDate_) ? DateOf(maxDate_) + Time() : DateOf(minDate_) + Time());
        FireChange();
      } else {
        dragging_ = true;
        ClickDay(hit.Date, mods);
      }
      break;
    case TdcCalHitPart::TodayLink: {
      const TDateTime today = ::Date();
      // Passing no modifiers means that Shift does not extend a selection to today. When today is
      // outside the limits, the click does nothing.
      if (!dc::OutsideLimits(today, minDate_, maxDate_)) ClickDay(today, {});
      break;
    }
    case TdcCalHitPart::TitleBtnPrev: StepTitle(-1); break;
    case TdcCalHitPart::TitleBtnNext: StepTitle(+1); break;
    case TdcCalHitPart::TitleMonth: ToggleMonthMenu(); break;
    case TdcCalHitPart::TitleYear: ToggleYearMenu(); break;
    default: break;
  }
  // The flags apply to one click only.
  monthMenuWasShowing_ = yearMenuWasShowing_ = false;
}

void TdcMonthCalendar::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  dragging_ = false;
  gui::GuardedCall([&] { ReportMouse(OnMouseUp, event->button(), event->modifiers(), pos); });
  event->accept();
}

void TdcMonthCalendar::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const TdcCalHitInfo hit = HitTest(pos);
  gui::GuardedCall([&] {
    if (OnMouseMove) {
      int y = 0, m = 0, d = 0;
      if (hit.Date != 0) DecodeDate(hit.Date, y, m, d);
      OnMouseMove(this, event->modifiers(), pos.x(), pos.y(), m, d, y);
    }
    // Dragging extends a multi-selection; days outside the limits are not taken.
    if (dragging_ && (event->buttons() & Qt::LeftButton) && options_.Contains(mdoMultiSelect) && hit.Date != 0 &&
        !dc::OutsideLimits(hit.Date, minDate_, maxDate_)) {
      TDateTime anchor = selStart_;
      TDateTime end = DateOf(hit.Date);
      // The limit counts both end days, so a maximum of 7 allows a difference of 6: from anchor
      // 10, a drag to 20 ends at 16.
      const int maxSpan = maxSelectCount_ - 1;
      if (end - anchor > maxSpan) end = anchor + maxSpan;
      if (anchor - end > maxSpan) end = anchor - maxSpan;
      SelectionChanged(std::min(anchor, end), std::max(anchor, end));
    }
  });
}

void TdcMonthCalendar::ClickDay(TDateTime day, Qt::KeyboardModifiers mods) {
  const TDateTime d = DateOf(day);
  if (options_.Contains(mdoMultiSelect) && (mods & Qt::ShiftModifier)) {
    // A Shift click extends from the day of value_, not from an edge of the selection. A range
    // that is too long is cut at the clicked side: with a maximum of 7 and anchor 10, a click on
    // 20 selects 10 to 16 and a click on 1 selects 4 to 10.
    const TDateTime anchor = DateOf(value_);
    TDateTime a = std::min(anchor, d), b = std::max(anchor, d);
    if (b - a > maxSelectCount_ - 1) {
      if (d > anchor)
        b = a + maxSelectCount_ - 1;
      else
        a = b - (maxSelectCount_ - 1);
    }
    SelectionChanged(a, b);
    return;
  }
  SelectionChanged(d, d);
}

void TdcMonthCalendar::SelectionChanged(TDateTime start, TDateTime end) {
  TDateTime s = DateOf(start);
  // In single mode only this start counts and the end argument is ignored.
  if (dc::BelowMin(s, minDate_)) s = DateOf(minDate_);
  TDateTime e = s;
  if (options_.Contains(mdoMultiSelect)) {
    e = DateOf(end);
    if (dc::AboveMax(e, maxDate_)) e = DateOf(maxDate_);
    if (dc::BelowMin(e, minDate_)) e = DateOf(minDate_);
    // The comparison has to come before the new bounds overwrite the old ones.
    rangeChanged_ = s != selStart_ || e != selEnd_;
    selStart_ = s;
    selEnd_ = e;
    selectionStored_ = true;
  }
  // The value moves and OnChange fires only when the result is a single day other than the current
  // one. A range of several days, or a click on the current day, just repaints.
  if (s == e && s != DateOf(value_)) {
    SetValueInternal(s + Time());
    FireChange();
  } else {
    update();
  }
}

void TdcMonthCalendar::StepTitle(int direction) {
  // Steps from the displayed month and moves the value itself, not just the view. A step past a
  // limit lands on the limit with a beep, and OnChange is fired in that case too.
  TDateTime target = dc::WithYearMonth(value_, dispYear_, dispMonth_);
  target = dc::IncMonthClamped(target, direction);
  if (direction < 0 && dc::BelowMin(target, minDate_)) {
    target = DateOf(minDate_) + Time();
    gui::MessageBeep(0);
  } else if (direction > 0 && dc::AboveMax(target, maxDate_)) {
    target = DateOf(maxDate_) + Time();
    gui::MessageBeep(0);
  }
  ShowValue(target);
  FireChange();
}

// --- menus --------------------------------------------------------------------

void TdcMonthCalendar::PrepareMonthMenu() {
  const auto actions = monthMenu_->actions();
  for (int m = 1; m <= 12 && m <= actions.size(); ++m) {
    QAction* a = actions[m - 1];
    a->setChecked(m == dispMonth_);
    // Uses the same target as ChooseMonth, so an item is enabled exactly when choosing it would be
    // accepted. The displayed month and the limits can change between openings, hence the refresh
    // each time.
    const TDateTime d = dc::WithYearMonth(value_, dispYear_, m);
    a->setEnabled(!dc::OutsideLimits(d, minDate_, maxDate_));
  }
}

void TdcMonthCalendar::ToggleMonthMenu() {
  // A second click on the month title closes the menu. By then the menu may have hidden itself,
  // which the WasShowing flag records.
  if (monthMenuWasShowing_ || monthMenuShowing_) {
    monthMenuWasShowing_ = false;
    monthMenu_->hide();
    return;
  }
  PrepareMonthMenu();
  // popup() returns at once, so the flag stays set until the aboutToHide handler clears it.
  monthMenuShowing_ = true;
  monthMenu_->popup(mapToGlobal(TitleMonthRect().bottomLeft() + QPoint(0, 1)));
}

void TdcMonthCalendar::ChooseMonth(int month) {
  const TDateTime target = dc::WithYearMonth(value_, dispYear_, month);
  if (dc::OutsideLimits(target, minDate_, maxDate_)) return;
  ShowValue(target);
  FireChange();
}

std::vector<TdcYearMenuItem> TdcMonthCalendar::BuildYearMenu() const {
  std::vector<TdcYearMenuItem> items;
  const TdcPopupYearOptions& o = yearOptions_;
  if (o.ShowEditYear) {
    TdcYearMenuItem edit;
    edit.ItemKind = TdcYearMenuItem::EditYear;
    edit.Text = dc::PopupYearLabel();
    items.push_back(edit);
    TdcYearMenuItem sep;
    sep.ItemKind = TdcYearMenuItem::Separator;
    items.push_back(sep);
  }
  // Negative settings count as 0 and give no years. StartYear 2000 with 10 years per column and 2
  // columns gives 2000 to 2019.
  const int perColumn = std::max(o.YearsPerColumn, 0);
  const int count = perColumn * std::max(o.NumberColumns, 0);
  for (int i = 0; i < count; ++i) {
    TdcYearMenuItem it;
    it.YearValue = o.StartYear + i;
    it.Text = std::to_string(it.YearValue);
    it.Checked = it.YearValue == dispYear_;
    // The range check has to come first, so that no date is built for a year outside 1 to 9999.
    it.Enabled = it.YearValue >= 1 && it.YearValue <= 9999 &&
                 !dc::OutsideLimits(dc::WithYearMonth(value_, it.YearValue, dispMonth_), minDate_, maxDate_);
    // With 10 per column, item 10 starts the second column. The first year also starts a new
    // column when the edit entry stands before it, except with one year per column, where it goes
    // below that entry.
    it.BarBreak = (i > 0 && perColumn > 0 && i % perColumn == 0) || (i == 0 && o.ShowEditYear && perColumn != 1);
    items.push_back(it);
  }
  return items;
}

void TdcMonthCalendar::ToggleYearMenu() {
  if (yearMenuWasShowing_ || yearMenuShowing_) {
    yearMenuWasShowing_ = false;
    if (yearPopup_) yearPopup_->hide();
    return;
  }
  if (!yearPopup_) {
    // Created on first use and kept. As a child of the calendar it is deleted together with it.
    yearPopup_ = new TdcYearMenuPopup(this);
    yearPopup_->OnChoose = [this](const TdcYearMenuItem& item) {
      gui::GuardedCall([&] {
        if (item.ItemKind == TdcYearMenuItem::EditYear)
          EditYear();
        else if (item.ItemKind == TdcYearMenuItem::Year)
          ChooseYear(item.YearValue);
      });
    };
    // Choosing an item hides the popup first, so this has already run and cleared the flag when
    // OnChoose is called.
    yearPopup_->OnClose = [this] {
      yearMenuShowing_ = false;
      if ((QApplication::mouseButtons() & Qt::LeftButton) &&
          TitleYearRect().contains(mapFromGlobal(QCursor::pos())))
        yearMenuWasShowing_ = true;
    };
  }
  yearPopup_->SetItems(BuildYearMenu());
  QPoint at = TitleYearRect().bottomLeft() + QPoint(0, 1);
  // Moves the popup left by the width of the edit column, so that the years appear under the year
  // title. The 45 matches Relayout: 2 for the left edge, 40 beside the text and 3 between columns.
  if (yearOptions_.ShowEditYear && yearOptions_.YearsPerColumn != 1)
    at.rx() -= QFontMetrics(font()).horizontalAdvance(text::Cp1252ToQString(dc::PopupYearLabel())) + 45;
  yearMenuShowing_ = true;
  yearPopup_->move(mapToGlobal(at));
  yearPopup_->show();
}

void TdcMonthCalendar::ChooseYear(int year) {
  // Both the year menu and the input box end up here; a year that cannot be used is ignored
  // without a message.
  if (year < 1 || year > 9999) return;
  const TDateTime target = dc::WithYearMonth(value_, year, dispMonth_);
  if (dc::OutsideLimits(target, minDate_, maxDate_)) return;
  ShowValue(target);
  FireChange();
}

TdcMonthCalendar::EditYearQuery TdcMonthCalendar::BuildEditYearQuery() const {
  EditYearQuery q;
  int vy, vm, vd;
  DecodeDate(value_, vy, vm, vd);
  auto monthDayIn = [&](int year) {
    return year >= 1 && year <= 9999 && !dc::OutsideLimits(dc::WithYearMonth(value_, year, vm), minDate_, maxDate_);
  };
  if (minDate_ != 0) {
    q.MinYear = YearOf(minDate_);
    // The limit's own year counts only if the value's month and day fit into it. For a value of 3
    // March 2020 and a minimum of 15 June 2000, 3 March 2000 is too early, so the first year is
    // 2001. The maximum works the same way downwards.
    if (!monthDayIn(q.MinYear)) ++q.MinYear;
  }
  if (maxDate_ != 0) {
    q.MaxYear = YearOf(maxDate_);
    if (!monthDayIn(q.MaxYear)) --q.MaxYear;
  }
  const std::string prompt = dc::EnterYearPrompt();
  if (minDate_ != 0 && maxDate_ != 0) {
    q.Caption = prompt + " (" + std::to_string(q.MinYear) + "-" + std::to_string(q.MaxYear) + ")";
    q.Prompt = "";
  } else if (minDate_ != 0) {
    q.Caption = prompt + " (>=" + std::to_string(q.MinYear) + ")";
    q.Prompt = "Enter New Year:";
  } else if (maxDate_ != 0) {
    q.Caption = prompt + " (<=" + std::to_string(q.MaxYear) + ")";
    q.Prompt = "Enter New Year:";
  } else {
    q.Caption = prompt;
    q.Prompt = " ";
  }
  // std::clamp requires a lower bound not above the upper one, which the inner std::max
  // guarantees.
  q.Value = std::to_string(std::clamp(dispYear_, q.MinYear, std::max(q.MinYear, q.MaxYear)));
  return q;
}

void TdcMonthCalendar::EditYear() {
  EditYearQuery q = BuildEditYearQuery();
  std::string value = q.Value;
  // Asks again until the year is valid or the user cancels. Entering the displayed year closes the
  // box without firing OnChange.
  for (;;) {
    if (!gui::InputQuery(q.Caption, q.Prompt, value, this)) return;
    int year = 0;
    if (TryStrToInt(text::Trim(value), year) && year >= q.MinYear && year <= q.MaxYear) {
      if (year != dispYear_) ChooseYear(year);
      return;
    }
  }
}

// --- keys ---------------------------------------------------------------------

void TdcMonthCalendar::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      // With Ctrl held, the key goes on to the base class.
      if (!(event->modifiers() & Qt::ControlModifier)) {
        gui::GuardedCall([&] { HandleKey(event->key(), event->modifiers()); });
        event->accept();
        return;
      }
      break;
    default: break;
  }
  QWidget::keyPressEvent(event);
}

void TdcMonthCalendar::HandleKey(int key, Qt::KeyboardModifiers mods) {
  const bool multi = options_.Contains(mdoMultiSelect);
  const bool several = multi && selEnd_ > selStart_;
  int days = 0;
  switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      // The page keys do nothing while more than one day is selected.
      if (several) return;
      const TDateTime target = dc::IncMonthClamped(value_, key == Qt::Key_PageUp ? -1 : 1);
      // Raises an error before anything has changed, so the calendar stays as it was.
      dc::CheckLimits(target, minDate_, maxDate_);
      ShowValue(target);
      FireChange();
      return;
    }
    case Qt::Key_Left: days = -1; break;
    case Qt::Key_Right: days = 1; break;
    case Qt::Key_Up: days = -7; break;
    case Qt::Key_Down: days = 7; break;
    default: return;
  }
  if (multi && (mods & Qt::ShiftModifier)) {
    // Extends the selection from its first or last day.
    const bool fromStart = DateOf(value_) < selStart_ || (DateOf(value_) == selStart_ && selEnd_ > selStart_ && days < 0);
    // Works on copies, so a limit error or a range that is too long leaves the selection
    // untouched. From 10 to 12 with the value on 12, Right gives 10 to 13; with the value on 10,
    // Left gives 9 to 12.
    TDateTime s = selStart_, e = selEnd_;
    if (fromStart)
      s += days;
    else
      e += days;
    if (s > e) std::swap(s, e);
    dc::CheckLimits(s, minDate_, maxDate_);
    dc::CheckLimits(e, minDate_, maxDate_);
    if (e - s > maxSelectCount_ - 1) return;
    selStart_ = s;
    selEnd_ = e;
    selectionStored_ = true;
    // ShowValue would reduce the selection just stored to a single day. The value follows the edge
    // that was moved, so the next key continues from there.
    SetValueInternal((fromStart ? s : e) + Time());
    FireChange();
    return;
  }
  const TDateTime target = value_ + days;
  dc::CheckLimits(target, minDate_, maxDate_);
  ShowValue(target);
  FireChange();
}

// --- year menu popup ----------------------------------------------------------

TdcYearMenuPopup::TdcYearMenuPopup(QWidget* parent) : QWidget(parent, Qt::Popup) {
  setMouseTracking(true);
  // The calendar keeps its pointer and shows the same popup again, so closing must not delete it.
  setAttribute(Qt::WA_DeleteOnClose, false);
}

void TdcYearMenuPopup::SetItems(std::vector<TdcYearMenuItem> items) {
  items_ = std::move(items);
  // The highlighted index belongs to the old items.
  hot_ = -1;
  Relayout();
  update();
}

void TdcYearMenuPopup::Relayout() {
  const QFontMetrics fm(font());
  const int itemH = fm.height() + 6;
  const int sepH = 7;
  rects_.assign(items_.size(), QRect());
  // Columns: an item with a bar break starts a new one.
  std::vector<std::vector<int>> columns(1);
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    // A break on the very first item is ignored, as it would leave an empty column in front.
    if (items_[i].BarBreak && !columns.back().empty()) columns.emplace_back();
    columns.back().push_back(i);
  }
  int x = 2, maxH = 0;
  for (const auto& col : columns) {
    int w = 0;
    for (int i : col) w = std::max(w, fm.horizontalAdvance(text::Cp1252ToQString(items_[i].Text)));
    // A text 30 pixels wide gives a column of 70, so the second column starts at 2 + 70 + 3 = 75.
    w += 40;  // room for the check mark
    int y = 2;
    for (int i : col) {
      const int h = items_[i].ItemKind == TdcYearMenuItem::Separator ? sepH : itemH;
      rects_[i] = QRect(x, y, w, h);
      y += h;
    }
    maxH = std::max(maxH, y);
    x += w + 3;  // a bar between columns
  }
  size_ = QSize(x, maxH + 2);
  resize(size_);
}

QRect TdcYearMenuPopup::ItemRect(int index) const {
  return index >= 0 && index < static_cast<int>(rects_.size()) ? rects_[index] : QRect();
}

int TdcYearMenuPopup::ItemAt(QPoint pos) const {
  for (int i = 0; i < static_cast<int>(rects_.size()); ++i)
    if (rects_[i].contains(pos)) return i;
  // Gaps between the columns and the border belong to no item.
  return -1;
}

QSize TdcYearMenuPopup::sizeHint() const { return size_; }

void TdcYearMenuPopup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette pal = palette();
  p.fillRect(rect(), pal.color(QPalette::Window));
  p.setPen(pal.color(QPalette::Mid));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    const TdcYearMenuItem& it = items_[i];
    const QRect r = rects_[i];
    // The first column starts at 2 and gets no bar on its left; the other bars fall into the
    // 3-pixel gap.
    if (it.BarBreak && r.left() > 2) {
      p.setPen(pal.color(QPalette::Mid));
      p.drawLine(r.left() - 2, 2, r.left() - 2, height() - 3);
    }
    if (it.ItemKind == TdcYearMenuItem::Separator) {
      p.setPen(pal.color(QPalette::Mid));
      p.drawLine(r.left() + 2, r.center().y(), r.right() - 2, r.center().y());
      continue;
    }
    // A disabled item is not highlighted even with the mouse over it.
    const bool hot = i == hot_ && it.Enabled;
    if (hot) p.fillRect(r, pal.color(QPalette::Highlight));
    p.setPen(!it.Enabled ? pal.color(QPalette::Disabled, QPalette::Text)
                         : hot ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    if (it.Checked) p.drawText(QRect(r.left(), r.top(), 20, r.height()), Qt::AlignCenter, QStringLiteral("\u2713"));
    p.drawText(r.adjusted(22, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, text::Cp1252ToQString(it.Text));
  }
}

void TdcYearMenuPopup::mouseMoveEvent(QMouseEvent* event) {
  const int i = ItemAt(event->position().toPoint());
  // Repaints only when the mouse has reached another item.
  if (i != hot_) {
    hot_ = i;
    update();
  }
}

void TdcYearMenuPopup::mouseReleaseEvent(QMouseEvent* event) {
  const int i = ItemAt(event->position().toPoint());
  // Releasing over a gap, a separator or a disabled item leaves the popup open.
  if (i < 0 || !items_[i].Enabled || items_[i].ItemKind == TdcYearMenuItem::Separator) return;
  // The copy stays valid even if the callbacks replace items_. hide() runs OnClose before the
  // choice is handed over.
  const TdcYearMenuItem item = items_[i];
  hide();
  if (OnChoose) OnChoose(item);
}

void TdcYearMenuPopup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TdcYearMenuPopup::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Escape, a choice or a click outside all end in hiding, so this is the one place that tells the
  // owner the menu is gone.
  if (OnClose) OnClose();
}
