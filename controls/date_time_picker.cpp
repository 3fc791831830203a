/*
 * Implements a line edit for a date or time that is edited part by part (day, month, hour and so
 * on), with a drop-down calendar and an optional link to a dataset field. value_ holds the current
 * value and the text is normally rendered from it; while typing_ is set, the text also shows
 * digits that are not yet in value_, and CommitTypedPart folds them in. Keys pass from
 * keyPressEvent through the grid host and KeyDown to the part handlers, which change a decoded
 * copy that ApplyParts checks against the limits and stores. DataChange loads the field into
 * value_, and UpdateData writes it back if modified_ is set. The calendar is created on the first
 * drop-down, reports its changes through CalendarChanged, and is destroyed by a posted event after
 * focus is lost.
 */
#include "controls/date_time_picker.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "controls/calendar_dates.h"
#include "controls/calendar_texts.h"
#include "controls/picker_paste.h"
#include "platform/component/class_builder.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/gui/beep.h"
#include "platform/gui/event_guard.h"
#include "platform/gui/keys.h"
#include "platform/text.h"

using namespace gui;
using dc::TdcDecoded;
using dc::TdcFormatToken;
using dc::TdcTokenKind;

namespace {

const TFormatSettings& FS() { return DefaultFormatSettings(); }

// The result is never negative, because dates before day zero carry their time as a subtraction:
// day -2 at 06:00 is -2.25, and its time is still 0.25.
double TimeFrac(TDateTime v) { return std::fabs(v - DateOf(v)); }

// The day is cut to the length of the month, so that changing another part cannot leave an
// impossible date: day 31 with month 4 encodes as 30 April. Year and month must already be in
// range; ApplyParts checks the year before it calls this.
TDateTime Encode(const TdcDecoded& p) {
  TdcDecoded q = p;
  const int dim = DaysInAMonth(q.Year, q.Month);
  if (q.Day > dim) q.Day = dim;
  const TDateTime d = EncodeDate(q.Year, q.Month, q.Day);
  const TDateTime t = EncodeTime(q.Hour, q.Minute, q.Second, q.MSec);
  // For days below zero the time moves away from zero, which is the form TimeFrac reads back.
  return d >= 0 ? d + t : d - t;
}

// Works on single Windows-1252 bytes. From 0xC0 upwards everything but the multiplication and
// division signs (0xD7, 0xF7) is a letter; the separate values are the letters that lie between
// 0x80 and 0x9F. An empty or longer string is no letter.
bool IsLetterChar(const std::string& ch) {
  if (ch.size() != 1) return false;
  const unsigned char c = static_cast<unsigned char>(ch[0]);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7) || c == 0x8A ||
         c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F;
}

// Goes through the string conversion so that accented letters are raised too; the character itself
// comes back if the conversion yields nothing.
char UpperCp(char c) {
  const std::string s = text::AnsiUpper(std::string(1, c));
  return s.empty() ? c : s[0];
}

// The month/day/year order of the format's date tokens.
int TokenIndex(const std::vector<TdcFormatToken>& tokens, std::initializer_list<TdcTokenKind> kinds) {
  // The first token of any wanted kind wins, and -1 means the format has none. TypeDigit compares
  // two such positions to learn which part the user has still to reach.
  for (int i = 0; i < static_cast<int>(tokens.size()); ++i)
    for (auto k : kinds)
      if (tokens[i].Kind == k) return i;
  return -1;
}

// Holds a flag at true for one scope and clears it on every way out, exceptions included. It
// clears the flag and does not restore an earlier value, so scopes on the same flag must not be
// nested.
struct ScopedFlag {
  bool& flag;
  explicit ScopedFlag(bool& f) : flag(f) { flag = true; }
  ~ScopedFlag() { flag = false; }
};

// Asks the picker to end its drop-down. event() compares Source with the calendar and the button
// to choose between committing the typed digits and closing the calendar.
class CancelModeEvent : public QEvent {
public:
  CancelModeEvent(QObject* source) : QEvent(TdcDBCustomDateTimePicker::CancelModeEventType()), Source(source) {}
  QObject* Source;
};

}  // namespace

// --- small persistent classes -------------------------------------------------

void TdcDTInterval::Assign(const TPersistent* source) {
  if (auto o = dynamic_cast<const TdcDTInterval*>(source)) {
    minutesInterval_ = o->minutesInterval_;
    RoundMinutes = o->RoundMinutes;
    return;
  }
  // A source that is not an interval object is left to the base class.
  TPersistent::Assign(source);
}

// The class info is built on the first call and shared afterwards.
const TClassInfo& TdcDTInterval::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TdcDTInterval>("TdcDTInterval", &TPersistent::StaticClass()).Build();
  return info;
}

TdcCalendarOptions::TdcCalendarOptions() = default;

void TdcCalendarOptions::Assign(const TPersistent* source) {
  if (auto o = dynamic_cast<const TdcCalendarOptions*>(source)) {
    Alignment = o->Alignment;
    // Colors and year options are copied into the existing member objects through their own
    // Assign.
    colors_.Assign(&o->colors_);
    Font = o->Font;
    // The flag must travel with the font: DropDown uses the font of these options only when
    // FontSet is true and the picker's own font otherwise.
    FontSet = o->FontSet;
    Options = o->Options;
    yearOptions_.Assign(&o->yearOptions_);
    FirstDayOfWeek = o->FirstDayOfWeek;
    return;
  }
  TPersistent::Assign(source);
}

const TClassInfo& TdcCalendarOptions::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TdcCalendarOptions>("TdcCalendarOptions", &TPersistent::StaticClass()).Build();
  return info;
}

// --- popup calendar -----------------------------------------------------------

TdcPopupCalendar::TdcPopupCalendar(TdcDBCustomDateTimePicker* picker)
    : TdcMonthCalendar(picker), picker_(picker) {
  // The popup must not take the keyboard focus, since the picker keeps receiving the keys while
  // the calendar is open and a real loss of focus closes the calendar.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  SetBorderStyle(TdcCalBorderStyle::bsSingle);
  hide();
}

bool TdcPopupCalendar::event(QEvent* e) {
  // A window system that activates the calendar anyway gets the picker's
  // window back at once: the focus stays in the picker.
  if (e->type() == QEvent::WindowActivate && picker_->isVisible()) picker_->window()->activateWindow();
  return TdcMonthCalendar::event(e);
}

// The base class goes first, so the calendar has finished its own change before the picker reads
// the date in CalendarChanged.
void TdcPopupCalendar::DoChange() {
  TdcMonthCalendar::DoChange();
  picker_->CalendarChanged();
}

void TdcPopupCalendar::ShowPickerValue(TDateTime v) { ShowValue(v); }

void TdcPopupCalendar::mouseReleaseEvent(QMouseEvent* event) {
  // The base class handles the release before the hit test, so a day chosen by this click is
  // already the calendar's value when CloseUp reads it.
  TdcMonthCalendar::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const TdcCalHitInfo hit = HitTest(event->position().toPoint());
  // A release outside the date area, or while one of the calendar's menus is open, leaves the
  // calendar dropped down.
  if (hit.InCalendarArea() && !IsMenuShowing()) gui::GuardedCall([&] { picker_->CloseUp(true); });
}

// --- button and container -----------------------------------------------------

TdcDateComboButton::TdcDateComboButton(TdcDBCustomDateTimePicker* picker, QWidget* parent)
    : QAbstractButton(parent), picker_(picker) {
  // A button that took the focus on a click would trigger the picker's focusOutEvent, which closes
  // the calendar and writes the record.
  setFocusPolicy(Qt::NoFocus);
}

void TdcDateComboButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionButton opt;
  opt.initFrom(this);
  opt.rect = rect();
  opt.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
  // A flat button shows its panel only while pressed or under the mouse.
  const bool flat = property("Flat").toBool();
  if (!flat || isDown() || underMouse()) style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &opt, &p, this);
  const QColor fg = isEnabled() ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Disabled, QPalette::ButtonText);
  // While pressed, the symbol moves one pixel right and down together with the sunken panel.
  const QPoint c = rect().center() + (isDown() ? QPoint(1, 1) : QPoint());
  if (picker_->ButtonStyle() == cbsEllipsis) {
    p.setPen(Qt::NoPen);
    p.setBrush(fg);
    // Three squares of 2 by 2 pixels at a distance of 4: their left edges lie at -5, -1 and +3
    // from the center.
    for (int i = -1; i <= 1; ++i) p.drawRect(c.x() + i * 4 - 1, c.y() + 2, 2, 2);
  } else if (picker_->ButtonStyle() == cbsDownArrow) {
    p.setPen(Qt::NoPen);
    p.setBrush(fg);
    QPolygon tri;
    // The arrow's top edge runs from -3 to +4 around the center, and its tip lies 4 pixels below
    // that edge.
    tri << QPoint(c.x() - 3, c.y() - 1) << QPoint(c.x() + 4, c.y() - 1) << QPoint(c.x(), c.y() + 3);
    p.drawPolygon(tri);
  } else if (!picker_->ButtonGlyph().isNull()) {
    const QPixmap& g = picker_->ButtonGlyph();
    p.drawPixmap(c.x() - g.width() / 2, c.y() - g.height() / 2, g);
  }
}

TBtnWinControl::TBtnWinControl(TdcDBCustomDateTimePicker* picker) : QWidget(picker), picker_(picker) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
}

// --- picker -------------------------------------------------------------------

QEvent::Type TdcDBCustomDateTimePicker::DestroyCalendarEventType() {
  // "IPDATEPICKERDESTROYCALENDAR": registered once for the process.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// Registered separately from the calendar's destroy event, because event() tells the two apart by
// type alone.
QEvent::Type TdcDBCustomDateTimePicker::CancelModeEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

TdcDBCustomDateTimePicker::TdcDBCustomDateTimePicker(QWidget* parent)
    : QLineEdit(parent), epoch_(dc::DefaultEpochYear()) {
  link_.SetVisualControl(true);
  // Both link callbacks capture this, so the destructor has to clear them again.
  link_.OnDataChange = [this](TFieldDataLink*) { DataChange(); };
  link_.OnUpdateData = [this](TFieldDataLink*) { UpdateData(); };
  // The container belongs to the picker and the button to the container, so Qt's parent ownership
  // deletes both.
  buttonContainer_ = new TBtnWinControl(this);
  button_ = new TdcDateComboButton(this, buttonContainer_);
  connect(button_, &QAbstractButton::clicked, this, [this] { gui::GuardedCall([&] { ButtonClick(); }); });
  frame_ = std::make_unique<TdcEditFrame>(this);
  // A change of the frame can alter the border and the text margins, so a repaint alone would not
  // be enough.
  frame_->OnChange = [this] {
    Layout();
    update();
  };
  effects_ = std::make_unique<TdcButtonEffects>(this, button_);
  effects_->OnChange = [this] { button_->update(); };
  connect(this, &QLineEdit::textChanged, this, [this] { DoChange(); });
  // The built-in menu of QLineEdit would cut and paste in the text directly and leave value_
  // behind.
  setContextMenuPolicy(Qt::NoContextMenu);
  Layout();
}

TdcDBCustomDateTimePicker::~TdcDBCustomDateTimePicker() {
  // The filter comes off the application first, then the callbacks are cleared, so that nothing
  // the link does during its own destruction reaches a partly destroyed picker.
  RemoveMouseHook();
  link_.OnDataChange = nullptr;
  link_.OnUpdateData = nullptr;
}

// Binding ----------------------------------------------------------------------

TDataSource* TdcDBCustomDateTimePicker::DataSource() const { return link_.DataSource(); }

void TdcDBCustomDateTimePicker::SetDataSource(TDataSource* source) {
  link_.SetDataSource(source);
  // Removing the source also puts the unbound kind back to date and time; a kind set earlier with
  // SetUnboundDataType does not survive this.
  if (!source) unboundType_ = dcDTEdtDateTime;
  DataChange();
}

const std::string& TdcDBCustomDateTimePicker::DataField() const { return link_.FieldName(); }

void TdcDBCustomDateTimePicker::SetDataField(const std::string& name) {
  link_.SetFieldName(name);
  if (name.empty()) unboundType_ = dcDTEdtDateTime;
  DataChange();
}

// Together with Bound() this separates three states: bound to a field, free of any binding, and
// naming a source or field that yields no field. In the last state the picker shows nothing and
// refuses edits.
bool TdcDBCustomDateTimePicker::NamesSourceOrField() const {
  return link_.DataSource() != nullptr || !link_.FieldName().empty();
}

void TdcDBCustomDateTimePicker::SetUnboundDataType(TdcDTEditType v) {
  unboundType_ = v;
  RenderText();
}

void TdcDBCustomDateTimePicker::SetDisplayFormat(const std::string& v) {
  displayFormat_ = v;
  RenderText();
}

void TdcDBCustomDateTimePicker::SetDateFormat(TdcDateFormat v) {
  dateFormat_ = v;
  RenderText();
}

// Kinds and formats --------------------------------------------------------------

TdcDTEditType TdcDBCustomDateTimePicker::ValueType() const {
  // An existing field decides the kind, and any field type other than date or time counts as date
  // and time. unboundType_ matters only without a field.
  if (TField* f = Field()) {
    if (f->DataType() == ftDate) return dcDTEdtDate;
    if (f->DataType() == ftTime) return dcDTEdtTime;
    return dcDTEdtDateTime;
  }
  return unboundType_;
}

std::string TdcDBCustomDateTimePicker::GetDisplayFormat() const {
  // The picker's own format wins over the field's, and the locale formats come last, chosen by
  // kind and by dateFormat_.
  if (!displayFormat_.empty()) return displayFormat_;
  if (auto f = dynamic_cast<const TDateTimeField*>(Field()); f && !f->DisplayFormat().empty())
    return f->DisplayFormat();
  const auto& fs = FS();
  switch (ValueType()) {
    case dcDTEdtTime: return dateFormat_ == dfLong ? fs.LongTimeFormat : fs.ShortTimeFormat;
    case dcDTEdtDate: return dateFormat_ == dfLong ? fs.LongDateFormat : fs.ShortDateFormat;
    // "c" is the general format of FormatDateTime, which leaves out the time at midnight.
    // IsShortDateTimeFormat tests for it because the number of visible parts then depends on the
    // value.
    default: return dateFormat_ == dfLong ? fs.LongDateFormat + " " + fs.LongTimeFormat : "c";
  }
}

std::string TdcDBCustomDateTimePicker::GetEditFormat() const { return dc::EditFormatOf(GetDisplayFormat(), FS()); }

std::vector<TdcFormatToken> TdcDBCustomDateTimePicker::Tokens() const {
  return dc::TokenizeFormat(GetEditFormat(), FS());
}

// A date-time field whose format has no date part is treated like a time: the user edits the time,
// and UpdateData keeps the date stored in the field.
bool TdcDBCustomDateTimePicker::IsTimeOnly() const {
  const TdcDTEditType t = ValueType();
  if (t == dcDTEdtTime) return true;
  return Bound() && t == dcDTEdtDateTime && !dc::FormatHasDatePart(Tokens());
}

// The counterpart of IsTimeOnly: a date-time field shown without time letters is edited as a date,
// and the stored time is kept when writing.
bool TdcDBCustomDateTimePicker::ShowsDateOnly() const {
  const TdcDTEditType t = ValueType();
  if (t == dcDTEdtDate) return true;
  return Bound() && t == dcDTEdtDateTime && !dc::FormatHasTimeLetters(GetEditFormat());
}

bool TdcDBCustomDateTimePicker::IsShortDateTimeFormat() const {
  return ValueType() == dcDTEdtDateTime && GetDisplayFormat() == "c";
}

dc::TdcPickerKind TdcDBCustomDateTimePicker::PickerKind() const {
  if (IsTimeOnly()) return dc::TdcPickerKind::TimeOnly;
  return ValueType() == dcDTEdtDate ? dc::TdcPickerKind::Date : dc::TdcPickerKind::DateTime;
}

int TdcDBCustomDateTimePicker::CountParts() const { return dc::CountParts(Tokens(), PickerKind()); }

// Parts are numbered from 1. The location holds for the text as rendered from the given value, so
// callers pass the value whose text they mean; the result is empty when there is no such part.
std::optional<dc::TdcPartLocation> TdcDBCustomDateTimePicker::LocatePart(int n, TDateTime value) const {
  return dc::LocatePart(Tokens(), PickerKind(), n, dc::DecodeValue(value), FS());
}

int TdcDBCustomDateTimePicker::ShownPartCount() const {
  const int count = CountParts();
  if (!IsShortDateTimeFormat()) return count;
  // In the general format the time parts exist but are hidden at midnight. The part that reaches
  // the end of the text is the last one shown: in "5/14/2024", 9 characters long, the year starts
  // at 5 with length 4, so 3 is returned although the format has time parts too.
  const int len = static_cast<int>(text::QStringToCp1252(text()).size());
  const auto tokens = Tokens();
  const auto v = dc::DecodeValue(value_);
  for (int n = 1; n <= count; ++n) {
    auto loc = dc::LocatePart(tokens, PickerKind(), n, v, FS());
    if (loc && loc->Start + loc->Length >= len) return n;
  }
  return count;
}

// A part that cannot be located counts as no time part. ClearByKey and the rule for required
// fields use this to tell clearing the time from clearing the whole value.
bool TdcDBCustomDateTimePicker::PartIsTime(int part) const {
  auto loc = LocatePart(part, value_);
  if (!loc) return false;
  const auto k = loc->Token.Kind;
  return k == TdcTokenKind::Hour || k == TdcTokenKind::Minute || k == TdcTokenKind::Second || k == TdcTokenKind::AmPm;
}

bool TdcDBCustomDateTimePicker::TimeShown() const { return value_ != 0 && TimeFrac(value_) != 0; }

// Text --------------------------------------------------------------------------

std::string TdcDBCustomDateTimePicker::DisplayTextFor(TDateTime v) const {
  if (!Bound() && NamesSourceOrField()) return {};
  // A null field shows as empty until the user acts; with the calendar open or modified_ set,
  // value_ holds something that the field has not received yet.
  if (Bound() && Field()->IsNull() && !IsDroppedDown() && !modified_) return {};
  // Zero may mean midnight or nothing at all in a time-only picker; cleared_ tells the two apart.
  if (!Bound() && cleared_ && v == 0) return {};
  // Outside time-only pickers a value of zero stands for "no value" and not for day zero.
  if (v == 0 && !IsTimeOnly()) return {};
  // Only a format set on the picker or on its date-time field counts as explicit; the defaults
  // that GetDisplayFormat falls back on do not.
  const bool explicitFormat = !GetDisplayFormat().empty() && (!displayFormat_.empty() || [&] {
    auto f = dynamic_cast<const TDateTimeField*>(Field());
    return f && !f->DisplayFormat().empty();
  }());
  if (dateFormat_ == dfLong && !explicitFormat && TimeFrac(v) == 0) return FormatDateTime(FS().LongDateFormat, v, FS());
  return FormatDateTime(GetDisplayFormat(), v, FS());
}

void TdcDBCustomDateTimePicker::SetTextQuiet(const std::string& s) {
  const QString q = text::Cp1252ToQString(s);
  // Setting an equal text again would drop the selection and move the cursor to the end.
  if (q == text()) return;
  ScopedFlag f(settingText_);
  setText(q);
}

// Makes the text follow value_, which also discards digits that were shown but not committed.
void TdcDBCustomDateTimePicker::RenderText() { SetTextQuiet(DisplayTextFor(value_)); }

bool TdcDBCustomDateTimePicker::AllSelected() const {
  const int len = text().size();
  // An empty text never counts as selected; callers that want to treat both alike test the length
  // as well.
  return len > 0 && selectionStart() == 0 && selectedText().size() == len;
}

void TdcDBCustomDateTimePicker::SelectAllText() { selectAll(); }

void TdcDBCustomDateTimePicker::SelectCurrentPart() {
  // Parts are selected only where they can be edited; otherwise the whole text is selected, ready
  // for copying.
  if (!CanModify()) {
    selectAll();
    return;
  }
  if (IsDroppedDown()) {
    setCursorPosition(0);
    return;
  }
  auto loc = LocatePart(curPart_, value_);
  const int len = text().size();
  // The location comes from the full format, while the text may be shorter, as with hidden time
  // parts or an empty text. Without this check the selection would reach past the end.
  if (loc && loc->Start + loc->Length <= len)
    setSelection(loc->Start, loc->Length);
  else
    setCursorPosition(0);
}

void TdcDBCustomDateTimePicker::SetModified(bool v) {
  modified_ = v;
  // Only a change to true is passed on, and only if neither the link nor the field is read-only;
  // setting false affects the picker alone.
  if (v && Bound() && !link_.ReadOnly() && !Field()->ReadOnly()) link_.Modified();
}

bool TdcDBCustomDateTimePicker::LinkEdit() {
  // Without a field there is no edit state to enter, so the answer is yes.
  if (!Bound()) return true;
  return link_.Edit();
}

void TdcDBCustomDateTimePicker::Beep() { gui::MessageBeep(0); }

void TdcDBCustomDateTimePicker::DoChange() {
  if (OnChange) OnChange(this);
}

// Value access ---------------------------------------------------------------------

TDateTime TdcDBCustomDateTimePicker::EffectiveMaxDate() const {
  // Zero means that no maximum is set. The fallback is the last day with a four-digit year, which
  // is also the highest year ApplyParts takes.
  return maxDate_ != 0 ? maxDate_ : EncodeDate(9999, 12, 31);
}

TDateTime TdcDBCustomDateTimePicker::EffectiveMinDate() const {
  // Without a minimum the range starts at 31 December 1899, which is day 1, just after the zero
  // that stands for an empty value.
  return minDate_ != 0 ? minDate_ : EncodeDate(1899, 12, 31);
}

TDateTime TdcDBCustomDateTimePicker::Date() {
  // Reading the date is not free of side effects: digits still being typed are committed first,
  // which can change value_, the text and modified_.
  CommitTypedPart();
  return IsTimeOnly() ? 0 : value_;
}

TDateTime TdcDBCustomDateTimePicker::Time() {
  CommitTypedPart();
  return ValueType() == dcDTEdtDate ? 0 : value_;
}

void TdcDBCustomDateTimePicker::SetDate(TDateTime v) {
  if (IsTimeOnly()) return;
  if (Bound() || v != 0) {
    if (DateOf(v) != DateOf(value_) || value_ == 0) {
      // Only the day is replaced and the time of day stays, subtracted for days before zero:
      // setting day -3 with a time of 0.25 gives -3.25.
      const TDateTime nv = DateOf(v) + (v < 0 ? -TimeFrac(value_) : TimeFrac(value_));
      SetPickerValue(nv);
      if (nv != 0) cleared_ = false;
    }
    return;
  }
  // Without a field, zero empties the picker, the time included.
  cleared_ = false;
  SetPickerValue(0);
}

void TdcDBCustomDateTimePicker::SetTime(TDateTime v) {
  if (ValueType() == dcDTEdtDate) return;
  // An unbound date-time picker ignores a zero time; in a time-only picker zero is midnight and is
  // accepted.
  if (!Bound() && v == 0 && !IsTimeOnly()) return;
  // After clearing, midnight has the same fraction as the empty value, so cleared_ must be tested
  // as well or setting 00:00 would have no effect.
  if (TimeFrac(v) != TimeFrac(value_) || (cleared_ && IsTimeOnly())) {
    value_ = DateOf(value_) + TimeFrac(v);
    cleared_ = false;
    const bool mod = modified_;
    RenderText();
    SelectCurrentPart();
    modified_ = mod;
  }
}

void TdcDBCustomDateTimePicker::SetPickerValue(TDateTime v) {
  // An unchanged value returns before anything is rendered, so callers that replaced the text with
  // typed digits must call RenderText themselves. Zero goes on, since the text may still have to
  // be emptied.
  if (v == value_ && v != 0) return;
  // Checked before anything changes, so that a refused value never reaches
  // the text or, on exit, the field.
  if (v != 0) dc::CheckLimits(v, minDate_, maxDate_);
  // Except in a time-only picker, zero empties the text. cleared_ is left to the caller here.
  if (v == 0 && !IsTimeOnly()) {
    value_ = 0;
    SetTextQuiet("");
    return;
  }
  // Changing the text runs OnChange, so modified_ is saved and put back; whether the new value
  // counts as an edit is up to the caller.
  const bool mod = modified_;
  value_ = v;
  cleared_ = false;
  RenderText();
  SelectCurrentPart();
  modified_ = mod;
}

void TdcDBCustomDateTimePicker::SetMinDate(TDateTime v) {
  // Limits are compared by whole days, and the error is raised before the assignment, so a refused
  // limit leaves the old one in place. Zero removes the limit, and the current value is not
  // checked again.
  if (v != 0 && maxDate_ != 0 && dc::WholeDays(v) > dc::WholeDays(maxDate_)) dc::RaiseAboveMax(maxDate_);
  minDate_ = v;
}

void TdcDBCustomDateTimePicker::SetMaxDate(TDateTime v) {
  if (v != 0 && minDate_ != 0 && dc::WholeDays(v) < dc::WholeDays(minDate_)) dc::RaiseBelowMin(minDate_);
  maxDate_ = v;
}

bool TdcDBCustomDateTimePicker::CanModify() const {
  if (readOnly_) return false;
  // An unbound picker can be edited, unless it names a source or field that it does not have.
  if (!Bound()) return !NamesSourceOrField();
  TField* f = Field();
  if (link_.ReadOnly() || f->ReadOnly()) return false;
  TDataSet* ds = link_.DataSet();
  if (!ds || !ds->CanModify()) return false;
  const TDataSetState st = ds->State();
  // Without AutoEdit the picker may not start an edit by itself, so the dataset must already be in
  // edit or insert state.
  if (!link_.DataSource()->AutoEdit() && st != dsEdit && st != dsInsert) return false;
  return true;
}

// Asks whether the field can take a value right now, so a dataset that is merely browsing says no.
// Calculated and lookup fields are the exception: they may be set outside the edit state.
bool TdcDBCustomDateTimePicker::CanEditField() const {
  if (!Bound()) return true;
  TDataSet* ds = link_.DataSet();
  if (!ds) return false;
  if (ds->State() == dsEdit || ds->State() == dsInsert) return true;
  TField* f = Field();
  return (f->Calculated() || f->Lookup()) && !f->ReadOnly() && ds->CanModify();
}

void TdcDBCustomDateTimePicker::SetReadOnly(bool v) {
  // The setting is kept apart from QLineEdit's own flag, because KeyDown switches that flag with
  // CanModify() on each keystroke.
  readOnly_ = v;
  link_.SetReadOnly(v);
  QLineEdit::setReadOnly(v);
}

// Layout --------------------------------------------------------------------------

void TdcDBCustomDateTimePicker::SetShowButton(bool v) {
  showButton_ = v;
  Layout();
}

void TdcDBCustomDateTimePicker::SetButtonStyle(TdcButtonStyle v) {
  buttonStyle_ = v;
  button_->update();
}

void TdcDBCustomDateTimePicker::SetButtonGlyph(const QPixmap& glyph) {
  buttonGlyph_ = glyph;
  button_->update();
}

void TdcDBCustomDateTimePicker::SetButtonWidth(int v) {
  buttonWidth_ = v;
  Layout();
}

void TdcDBCustomDateTimePicker::SetBorderStyle(TdcBorderStyle v) {
  borderStyle_ = v;
  Layout();
}

void TdcDBCustomDateTimePicker::Layout() {
  const int sb = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // A width of 0 picks the scroll bar width of the style, but at least 15. With a scroll bar of 17
  // the container becomes 19 wide; a set width of 10 still gives a container of 17.
  const int bw = buttonWidth_ > 0 ? buttonWidth_ : std::max(sb, 15);
  const int cw = std::max(bw, 15) + 2;
  const bool frameActive = frame_ && frame_->IsActive();
  // An active frame replaces the native border.
  setFrame(borderStyle_ == TdcBorderStyle::bsSingle && !frameActive);
  const int inset = frameActive ? 2 : (borderStyle_ == TdcBorderStyle::bsSingle ? 2 : 0);
  const QMargins fm = frameActive ? frame_->FrameMargins() : QMargins();
  buttonContainer_->setVisible(showButton_);
  if (showButton_) {
    // The container sits inside the border at the right edge: with a width of 200, a container of
    // 19 and an inset of 2 it starts at 179. The height is held at zero or more for very low
    // controls.
    buttonContainer_->setGeometry(width() - cw - inset, inset, cw, std::max(0, height() - 2 * inset));
    button_->setGeometry(buttonContainer_->rect());
    // Keeps the text clear of the button: in the same example 19 + 1 + 2 = 22 pixels stay free on
    // the right.
    setTextMargins(fm.left(), fm.top(), cw + 1 + inset, 0);
  } else {
    setTextMargins(fm.left(), fm.top(), 2 + fm.right(), 0);
  }
}

void TdcDBCustomDateTimePicker::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  Layout();
}

void TdcDBCustomDateTimePicker::changeEvent(QEvent* e) {
  QLineEdit::changeEvent(e);
  if (e->type() == QEvent::FontChange) Layout();
  if (e->type() == QEvent::EnabledChange) button_->setEnabled(isEnabled());
}

// Parts: moving, typing, stepping --------------------------------------------------------

void TdcDBCustomDateTimePicker::NextPart() {
  // Applies to the general format when the cursor leaves the last visible part while time parts
  // are hidden. A date then receives the current time, which makes those parts visible; an empty
  // value receives today's date.
  if (curPart_ >= ShownPartCount() && IsShortDateTimeFormat() && CountParts() > ShownPartCount() &&
      curPart_ < CountParts()) {
    // The hidden time parts are filled before moving into them.
    const TDateTime v = value_ == 0 ? ::Date() : DateOf(value_) + (value_ < 0 ? -1 : 1) * TimeFrac(Now());
    LinkEdit();
    SetPickerValue(v);
    SetModified(true);
  }
  // The count is taken again, because filling in the time may just have added visible parts.
  if (curPart_ < ShownPartCount()) ++curPart_;
  SelectCurrentPart();
}

void TdcDBCustomDateTimePicker::PrevPart() {
  if (curPart_ > 1) --curPart_;
  SelectCurrentPart();
}

void TdcDBCustomDateTimePicker::ApplyParts(const TdcDecoded& p) {
  // In a time-only picker only the fraction is replaced, so the date underneath survives, and the
  // date limits do not apply.
  if (IsTimeOnly()) {
    value_ = DateOf(value_) + EncodeTime(p.Hour, p.Minute, p.Second, p.MSec);
    cleared_ = false;
    const bool mod = modified_;
    RenderText();
    modified_ = mod;
    return;
  }
  // The year is checked before Encode is called, since no date can be built outside 1 to 9999. The
  // old value is drawn again instead.
  if (p.Year < 1 || p.Year > 9999) {
    RenderText();
    return;
  }
  const TDateTime v = Encode(p);
  // SetPickerValue raises for a value outside the limits; testing first means that a keystroke
  // simply gets the old text back. Comparing whole days lets any time on the last allowed day
  // pass.
  if (DateOf(v) >= DateOf(EffectiveMinDate()) && DateOf(v) <= DateOf(EffectiveMaxDate()))
    SetPickerValue(v);
  else
    RenderText();
}

void TdcDBCustomDateTimePicker::CommitTypedPart() {
  // With the calendar open, or with no digits pending, there is nothing to fold in, so callers may
  // call this at any time.
  if (!typing_ || IsDroppedDown()) return;
  // Cleared before anything is applied, so that a nested call made by a change handler returns at
  // once.
  typing_ = false;
  auto loc = LocatePart(curPart_, value_);
  if (!loc) {
    typedDigits_.clear();
    RenderText();
    return;
  }
  // Typing into an empty value completes the missing parts from today's date.
  TdcDecoded p = dc::DecodeValue(value_ == 0 ? ::Date() : value_);
  // The digits that stand in the part now (the text differs from the
  // rendering only inside the current part).
  const std::string t = text::QStringToCp1252(text());
  std::string digits;
  for (int i = loc->Start; i < static_cast<int>(t.size()) && std::isdigit(static_cast<unsigned char>(t[i])); ++i)
    digits += t[i];
  const auto& tok = loc->Token;
  if (tok.Kind == TdcTokenKind::Year && tok.Count == 4) {
    const std::string d = typedDigits_;
    typedDigits_.clear();
    // Up to two digits are expanded around the epoch, and none counts as 0. Three digits are taken
    // as they are: 202 becomes the year 202, which ApplyParts refuses when no minimum date is set.
    if (d.size() <= 2)
      p.Year = dc::ExpandTwoDigitYear(d.empty() ? 0 : std::stoi(d), epoch_);
    else
      p.Year = std::stoi(d);
  } else if (!digits.empty()) {
    const int n = std::stoi(digits.substr(0, 2));
    switch (tok.Kind) {
      case TdcTokenKind::Day:
        // A zero day is ignored and the old day stays. Values above 31 become 31, and Encode then
        // cuts them to the month.
        if (n != 0) p.Day = std::min(n, 31);
        break;
      case TdcTokenKind::Month:
        if (n != 0 && n <= 12) p.Month = n;
        break;
      case TdcTokenKind::Year: p.Year = dc::ExpandTwoDigitYear(n, epoch_); break;
      case TdcTokenKind::Hour:
        if (tok.TwelveHour) {
          const bool pm = p.Hour >= 12;
          // The half of the day is kept from the old hour: with a PM value, 3 becomes 15 and 12
          // becomes 0 + 12 = 12. Numbers above 12 are ignored.
          if (n <= 12) p.Hour = (n % 12) + (pm ? 12 : 0);
        } else if (n <= 23) {
          p.Hour = n;
        }
        break;
      case TdcTokenKind::Minute:
        if (n <= 59) p.Minute = n;
        break;
      case TdcTokenKind::Second:
        if (n <= 59) p.Second = n;
        break;
      default: break;
    }
  }
  pending_ = 0;
  ApplyParts(p);
  // Still needed after ApplyParts: when the value has not changed, SetPickerValue leaves the text
  // alone, and a lone "5" would stay where "05" belongs.
  RenderText();
  SelectCurrentPart();
  SetModified(true);
}

void TdcDBCustomDateTimePicker::StepDatePart(const TdcFormatToken& t, int n, TdcDecoded& p) {
  const TDateTime v = Encode(p);
  const TDateTime lo = DateOf(EffectiveMinDate()), hi = DateOf(EffectiveMaxDate());
  // A result beyond a limit lands on the limit's day but keeps its own time of day.
  auto clampToLimits = [&](TDateTime x) {
    if (DateOf(x) > hi) return hi + TimeFrac(x);
    if (DateOf(x) < lo) return lo + TimeFrac(x);
    return x;
  };
  TDateTime nv = v;
  switch (t.Kind) {
    case TdcTokenKind::Day: {
      if (DateOf(v + n) > hi) return;  // a step past the maximum changes nothing
      const int dim = DaysInAMonth(p.Year, p.Month);
      // The day wraps inside its month and does not carry over: 31 January goes up to 1 January,
      // and 1 January goes down to 31 January.
      int d = p.Day + n;
      if (d > dim) d = 1;
      if (d < 1) d = dim;
      TdcDecoded q = p;
      q.Day = d;
      nv = clampToLimits(Encode(q));
      break;
    }
    case TdcTokenKind::DayName: {
      const int ws = dc::EffectiveFirstDayOfWeek(calendarAttributes_.FirstDayOfWeek);
      // The position inside the week as the calendar shows it: day index 2 with a week start of 6
      // gives (2 - 6 + 7) % 7 = 3. Stepping changes this position modulo 7, so the date stays in
      // the same week.
      const int idx = (dc::DayIndexMondayFirst(v) - ws + 7) % 7;
      const int ni = ((idx + n) % 7 + 7) % 7;
      nv = clampToLimits(v - idx + ni);
      break;
    }
    case TdcTokenKind::Month:
    case TdcTokenKind::MonthName: {
      // Months wrap without touching the year: 12 plus 1 gives 1, and 1 minus 1 gives 12. The
      // inner + 12 is needed because % keeps the sign of a negative number.
      const int m = ((p.Month - 1 + n) % 12 + 12) % 12 + 1;
      nv = clampToLimits(dc::WithYearMonth(v, p.Year, m));
      break;
    }
    case TdcTokenKind::Year: nv = clampToLimits(dc::IncMonthClamped(v, 12 * n)); break;
    default: return;
  }
  // Reached only for a handled date part; the early returns above leave p as it was.
  p = dc::DecodeValue(nv);
}

// End moves the current part to the highest value that the maximum date permits, with the other
// parts unchanged. The result is only put into p; KeyDown passes it to ApplyParts.
void TdcDBCustomDateTimePicker::KeyEnd(const TdcFormatToken& t, TdcDecoded& p) {
  const TdcDecoded mx = dc::DecodeValue(EffectiveMaxDate());
  switch (t.Kind) {
    case TdcTokenKind::AmPm:
      if (p.Hour < 12) p.Hour += 12;
      break;
    case TdcTokenKind::Day:
      // In the month of the maximum date the last day is the maximum's own day, not the end of the
      // month.
      p.Day = (p.Year == mx.Year && p.Month == mx.Month) ? mx.Day : DaysInAMonth(p.Year, p.Month);
      break;
    case TdcTokenKind::DayName: {
      const int ws = dc::EffectiveFirstDayOfWeek(calendarAttributes_.FirstDayOfWeek);
      const TDateTime v = Encode(p);
      // Adds the days left in the displayed week: position 2 moves 4 days on to position 6. A
      // result past the maximum becomes the maximum day with the old time.
      TDateTime nv = v + (6 - (dc::DayIndexMondayFirst(v) - ws + 7) % 7);
      if (DateOf(nv) > DateOf(EffectiveMaxDate())) nv = DateOf(EffectiveMaxDate()) + TimeFrac(v);
      p = dc::DecodeValue(nv);
      break;
    }
    case TdcTokenKind::Hour: p.Hour = 23; break;
    case TdcTokenKind::Minute: p.Minute = 59; break;
    case TdcTokenKind::Second: p.Second = 59; break;
    case TdcTokenKind::Month:
    case TdcTokenKind::MonthName:
      // In the year of the maximum the day decides whether its month can be used: with a maximum
      // of 15 June, day 20 goes to May and day 10 to June.
      if (p.Year == mx.Year)
        p.Month = p.Day > mx.Day ? mx.Month - 1 : mx.Month;
      else
        p.Month = 12;
      // A maximum early in January can yield month 0. Month 1 is a valid date again, though past
      // the maximum, so ApplyParts refuses it and shows the old value.
      if (p.Month < 1) p.Month = 1;
      break;
    case TdcTokenKind::Year:
      // The same test one level up: with a maximum of 15 June 2025, 20 June goes to 2024 and 10
      // June to 2025.
      p.Year = (p.Month > mx.Month || (p.Month == mx.Month && p.Day > mx.Day)) ? mx.Year - 1 : mx.Year;
      break;
    default: break;
  }
}

// Home mirrors KeyEnd with the minimum date.
void TdcDBCustomDateTimePicker::KeyHome(const TdcFormatToken& t, TdcDecoded& p) {
  const TdcDecoded mn = dc::DecodeValue(EffectiveMinDate());
  switch (t.Kind) {
    case TdcTokenKind::AmPm:
      if (p.Hour >= 12) p.Hour -= 12;
      break;
    case TdcTokenKind::Day: p.Day = (p.Year == mn.Year && p.Month == mn.Month) ? mn.Day : 1; break;
    case TdcTokenKind::DayName: {
      const int ws = dc::EffectiveFirstDayOfWeek(calendarAttributes_.FirstDayOfWeek);
      const TDateTime v = Encode(p);
      TDateTime nv = v - (dc::DayIndexMondayFirst(v) - ws + 7) % 7;
      if (DateOf(nv) < DateOf(EffectiveMinDate())) nv = DateOf(EffectiveMinDate()) + TimeFrac(v);
      p = dc::DecodeValue(nv);
      break;
    }
    case TdcTokenKind::Hour: p.Hour = 0; break;
    case TdcTokenKind::Minute: p.Minute = 0; break;
    case TdcTokenKind::Second: p.Second = 0; break;
    case TdcTokenKind::Month:
    case TdcTokenKind::MonthName:
      // With a minimum of 10 March, day 5 in that year goes to April and day 12 to March, since 5
      // March would lie below the limit.
      if (p.Year == mn.Year)
        p.Month = p.Day < mn.Day ? mn.Month + 1 : mn.Month;
      else
        p.Month = 1;
      if (p.Month > 12) p.Month = 12;
      break;
    case TdcTokenKind::Year:
      // The year moves one above the minimum's year if the present month and day fall before those
      // of the minimum.
      p.Year = (p.Month < mn.Month || (p.Month == mn.Month && p.Day < mn.Day)) ? mn.Year + 1 : mn.Year;
      break;
    default: break;
  }
}

void TdcDBCustomDateTimePicker::StepToMonthByLetter(const TdcFormatToken& t, char letter, TdcDecoded& p) {
  const auto& names = t.Count == 3 ? FS().ShortMonthNames : FS().LongMonthNames;
  const char u = UpperCp(letter);
  auto match = [&](int m) { return !names[m - 1].empty() && UpperCp(names[m - 1][0]) == u; };
  // The search starts after the current month and wraps, so repeating a letter cycles: with
  // English names, J leads from January to June, July and back to January. Without another match
  // nothing changes.
  for (int k = 1; k <= 11; ++k) {
    const int m = (p.Month - 1 + k) % 12 + 1;
    if (match(m)) {
      p.Month = m;
      // The day must fit the new month before p goes on, for example 31 March followed by A for
      // April gives 30 April.
      const int dim = DaysInAMonth(p.Year, p.Month);
      if (p.Day > dim) p.Day = dim;
      return;
    }
  }
}

void TdcDBCustomDateTimePicker::StepToWeekdayByLetter(const TdcFormatToken& t, char letter, TdcDecoded& p) {
  const auto& names = t.Count == 3 ? FS().ShortDayNames : FS().LongDayNames;
  const char u = UpperCp(letter);
  const int ws = dc::EffectiveFirstDayOfWeek(calendarAttributes_.FirstDayOfWeek);
  const TDateTime v = Encode(p);
  const int idx = (dc::DayIndexMondayFirst(v) - ws + 7) % 7;
  // Looks through the other six days of the same displayed week, nearest following day first, and
  // skips days outside the limits.
  for (int k = 1; k <= 6; ++k) {
    const int ni = (idx + k) % 7;
    const TDateTime nv = v - idx + ni;
    // The loop counts positions from the configured week start, while the name table has a fixed
    // order, so the name is looked up through the date itself.
    const std::string& name = names[DayOfWeek(nv) - 1];
    if (!name.empty() && UpperCp(name[0]) == u && !dc::OutsideLimits(nv, minDate_, maxDate_)) {
      p = dc::DecodeValue(nv);
      return;
    }
  }
}

void TdcDBCustomDateTimePicker::AmPmByLetter(const TdcFormatToken& t, char letter, TdcDecoded& p) {
  const char u = UpperCp(letter);
  char pmLetter = 'P', amLetter = 'A';
  if (t.Count == 4) {
    const auto& fs = FS();
    // This token takes its letters from the locale. Without both strings there is nothing to
    // compare with.
    if (fs.TimePMString.empty() || fs.TimeAMString.empty()) return;
    pmLetter = UpperCp(fs.TimePMString[0]);
    amLetter = UpperCp(fs.TimeAMString[0]);
    // When both strings start with the same letter, that letter cannot name a half of the day, so
    // any letter switches between the halves.
    if (pmLetter == amLetter) {
      p.Hour = p.Hour >= 12 ? p.Hour - 12 : p.Hour + 12;
      return;
    }
  }
  if (u == pmLetter && p.Hour < 12) p.Hour += 12;
  else if (u == amLetter && p.Hour >= 12) p.Hour -= 12;
}

// TypeDigit: true when the digit was taken.
bool TdcDBCustomDateTimePicker::TypeDigit(const dc::TdcPartLocation& loc, int digit, TdcDecoded& p, bool wasTyping) {
  // A two-digit part shows its first digit and waits, unless that digit already decides the part;
  // the second digit completes it. A four-digit year collects its digits in typedDigits_. Until a
  // part is complete, value_ keeps its old content.
  const TdcFormatToken& tok = loc.Token;
  const auto tokens = Tokens();
  const int dayIdx = TokenIndex(tokens, {TdcTokenKind::Day});
  const int monthIdx = TokenIndex(tokens, {TdcTokenKind::Month, TdcTokenKind::MonthName});
  const int yearIdx = TokenIndex(tokens, {TdcTokenKind::Year});
  const TDateTime lo = DateOf(EffectiveMinDate()), hi = DateOf(EffectiveMaxDate());
  auto withinLimits = [&](const TdcDecoded& q) {
    TDateTime d;
    if (!TryEncodeDate(q.Year, q.Month, q.Day, d)) return false;
    return d >= lo && d <= hi;
  };
  auto nextLeapYear = [](int year) {
    // From 2023 this gives (505 + 1) * 4 = 2024. From 2097 it gives 2100, which is no leap year,
    // so another 4 years lead to 2104.
    int y = (year / 4 + 1) * 4;
    if (!IsLeapYear(y)) y += 4;
    return y;
  };
  auto showTyping = [&](const std::string& s) {
    std::string t = text::QStringToCp1252(text());
    // The replaced length is limited to what the text still holds, since it can be shorter than
    // the part's rendered length after a digit was deleted.
    t.replace(loc.Start, std::min<int>(loc.Length, static_cast<int>(t.size()) - loc.Start), s);
    SetTextQuiet(t);
    setCursorPosition(loc.Start + static_cast<int>(s.size()));
    typing_ = true;
  };
  // Applies a complete value to the part; false when it is invalid.
  auto accept = [&](int v) -> bool {
    // Works on a copy, so returning false leaves p, value_ and the text as they were.
    TdcDecoded q = p;
    switch (tok.Kind) {
      case TdcTokenKind::Day: {
        // Typing 00 is accepted but keeps the old day, which is then shown again.
        if (v == 0) break;
        if (v > 31) return false;
        q.Day = v;
        if (v > DaysInAMonth(q.Year, q.Month)) {
          // With the day ahead of the year in the format, 29 typed in a February without that day
          // moves the year to the next leap year; the user has yet to reach the year.
          if (v == 29 && q.Month == 2 && dayIdx >= 0 && yearIdx >= 0 && dayIdx < yearIdx)
            q.Year = nextLeapYear(q.Year);
          else if (dayIdx >= 0 && monthIdx >= 0 && dayIdx < monthIdx) {
            // With the day ahead of the month, the month gives way instead: 31 typed while April
            // is shown switches to January, the first month long enough.
            for (int m = 1; m <= 12; ++m)
              if (DaysInAMonth(q.Year, m) >= v) {
                q.Month = m;
                break;
              }
          }
        }
        if (v > DaysInAMonth(q.Year, q.Month) || !withinLimits(q)) return false;
        break;
      }
      case TdcTokenKind::Month: {
        if (v == 0) break;
        if (v > 12) return false;
        q.Month = v;
        // Keeps a 29 already entered when February is chosen, provided the year comes later in the
        // format. Otherwise the day is cut to the month's length below.
        if (v == 2 && q.Day == 29 && !IsLeapYear(q.Year) && monthIdx >= 0 && yearIdx >= 0 && monthIdx < yearIdx)
          q.Year = nextLeapYear(q.Year);
        q.Day = std::min(q.Day, DaysInAMonth(q.Year, q.Month));
        if (!withinLimits(q)) return false;
        break;
      }
      case TdcTokenKind::Hour:
        if (tok.TwelveHour) {
          if (v > 12) return false;
          const bool pm = q.Hour >= 12;
          // On a 12-hour clock 12 counts as 0 before the half of the day is added: 12 gives 0 in
          // the AM half and 12 in the PM half.
          q.Hour = (v == 12 ? 0 : v) + (pm ? 12 : 0);
        } else {
          if (v > 23) return false;
          q.Hour = v;
        }
        break;
      case TdcTokenKind::Minute:
        if (v > 59) return false;
        q.Minute = v;
        break;
      case TdcTokenKind::Second:
        if (v > 59) return false;
        q.Second = v;
        break;
      case TdcTokenKind::Year:
        q.Year = dc::ExpandTwoDigitYear(v, epoch_);
        q.Day = std::min(q.Day, DaysInAMonth(q.Year, q.Month));
        if (!withinLimits(q)) return false;
        break;
      default: return false;
    }
    p = q;
    typing_ = false;
    ApplyParts(p);
    RenderText();
    SelectCurrentPart();
    pending_ = 0;
    SetModified(true);
    return true;
  };

  if (tok.Kind == TdcTokenKind::Year && tok.Count == 4) {
    if (!wasTyping) typedDigits_.clear();
    typedDigits_ += static_cast<char>('0' + digit);
    // Digits enter from the right behind zeros: 2, 0 and 2 show as 0002, 0020 and 0202, and the
    // fourth digit completes the year.
    if (typedDigits_.size() < 4) {
      showTyping(std::string(4 - typedDigits_.size(), '0') + typedDigits_);
      return true;
    }
    int year = std::stoi(typedDigits_);
    typedDigits_.clear();
    // 0000 is no year; it brings back the year the picker had on entry, or the current one if it
    // was empty then.
    if (year == 0) year = dc::DecodeValue(entryValue_ != 0 ? entryValue_ : value_).Year;
    TdcDecoded q = p;
    q.Year = year;
    if (year < 1 || !withinLimits(q)) {
      typing_ = false;
      RenderText();
      SelectCurrentPart();
      return false;
    }
    p = q;
    typing_ = false;
    ApplyParts(p);
    RenderText();
    SelectCurrentPart();
    SetModified(true);
    return true;
  }

  const bool twoDigit = tok.Kind == TdcTokenKind::Day || tok.Kind == TdcTokenKind::Month ||
                        tok.Kind == TdcTokenKind::Hour || tok.Kind == TdcTokenKind::Minute ||
                        tok.Kind == TdcTokenKind::Second || tok.Kind == TdcTokenKind::Year;
  if (!twoDigit) return false;
  const std::string t = text::QStringToCp1252(text());
  // Counts as the second digit only if the cursor stands right behind a first one; after backspace
  // or at the start of the part, the digit begins afresh.
  if (wasTyping && cursorPosition() == loc.Start + 1 && loc.Start < static_cast<int>(t.size()) &&
      std::isdigit(static_cast<unsigned char>(t[loc.Start]))) {
    const int v = (t[loc.Start] - '0') * 10 + digit;
    if (!accept(v)) {
      // A refused second digit leaves the first one standing for another try: after 3 in a day
      // part, 5 is rejected but 0 can still follow.
      typing_ = true;
      return false;
    }
    return true;
  }
  // A first digit is final when no two-digit value can begin with it: a day from 4 on, a month
  // from 2, a 24-hour hour from 3, a minute from 6. A two-digit year always waits for its second
  // digit.
  bool complete = false;
  switch (tok.Kind) {
    case TdcTokenKind::Day: complete = digit > 3; break;
    case TdcTokenKind::Month: complete = digit > 1; break;
    case TdcTokenKind::Hour: complete = tok.TwelveHour ? digit > 1 : digit > 2; break;
    case TdcTokenKind::Minute:
    case TdcTokenKind::Second: complete = digit > 5; break;
    default: break;
  }
  if (complete) {
    if (!accept(digit)) return false;
    // A digit that decides the part alone moves on to the next part.
    if (curPart_ < ShownPartCount()) {
      ++curPart_;
      SelectCurrentPart();
    }
    return true;
  }
  if (tok.Kind == TdcTokenKind::Year && minDate_ != 0) {
    // Takes the last year the first digit can still lead to, so digit 1 is tested with 19. If even
    // the end of that year lies before the minimum, the digit is refused at once.
    const int lastYear = dc::ExpandTwoDigitYear(digit * 10 + 9, epoch_);
    if (EncodeDate(lastYear, 12, 31) < DateOf(minDate_)) return false;
  }
  showTyping(std::string(1, static_cast<char>('0' + digit)));
  return true;
}

void TdcDBCustomDateTimePicker::ClearByKey() {
  // Here only the time is emptied: the date stays in value_, and cleared_ marks that the zero
  // fraction means "nothing" and not midnight.
  if (IsTimeOnly() && Bound() && ValueType() == dcDTEdtDateTime) {
    value_ = DateOf(value_);
    cleared_ = true;
    SetTextQuiet("");
  } else if (ShowsDateOnly()) {
    value_ = 0;
    cleared_ = true;
    curPart_ = 1;
    SetTextQuiet("");
  } else if (IsShortDateTimeFormat() && TimeShown() && PartIsTime(curPart_)) {
    // With the cursor in a visible time part of the general format only the time is dropped. The
    // time parts then disappear, so the cursor moves to the last part that is left.
    value_ = DateOf(value_);
    RenderText();
    curPart_ = ShownPartCount();
    SelectCurrentPart();
  } else {
    value_ = 0;
    cleared_ = true;
    curPart_ = 1;
    SetTextQuiet("");
  }
  // Clearing is an edit like any other; without this, UpdateData would not write it to the field.
  SetModified(true);
}

// Keys -----------------------------------------------------------------------------

bool TdcDBCustomDateTimePicker::DropDownKeys(int vk, Qt::KeyboardModifiers mods) {
  const bool alt = mods & Qt::AltModifier;
  if (IsDroppedDown() && !alt && (vk == VK_RETURN || vk == VK_ESCAPE)) {
    // The same keystroke still arrives in KeyPress as a character. The flag tells it that Esc has
    // been used, so closing the calendar does not also reset the value.
    if (vk == VK_ESCAPE) escClosed_ = true;
    CloseUp(vk == VK_RETURN);
    return true;
  }
  // Alt with Up or Down toggles the calendar, and closing it this way accepts the date.
  if (alt && (vk == VK_UP || vk == VK_DOWN)) {
    if (IsDroppedDown())
      CloseUp(true);
    else
      DropDown();
    return true;
  }
  return false;
}

bool TdcDBCustomDateTimePicker::GridKeys(int& vk, Qt::KeyboardModifiers mods) {
  // The key code is passed by reference: the grid may change it, and 0 means that the grid has
  // used the key up. True ends the picker's handling.
  IdcGridHost* host = GridHostOf(this);
  if (!host) return false;
  const bool alt = mods & Qt::AltModifier, ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier;
  const bool dropped = IsDroppedDown();
  // Home, End and the side arrows leave the cell only in a library grid that always shows its
  // editor, and only with the calendar closed.
  const bool option = host->IsLibraryGrid() && host->AlwaysShowEditor() && !dropped;
  const int len = text().size();
  const bool caretAtEnd = cursorPosition() == len;
  const bool caretAtStart = (hasSelectedText() ? selectionStart() : cursorPosition()) == 0;
  const bool all = AllSelected() || len == 0;
  bool toGrid = false;
  switch (vk) {
    // With changes pending, Esc first belongs to the picker, which resets its value; an unmodified
    // picker passes it on.
    case VK_ESCAPE: toGrid = !modified_; break;
    case VK_PRIOR:
    case VK_NEXT: toGrid = !dropped && !alt; break;
    case VK_END: toGrid = option && (ctrl || (caretAtEnd && all)); break;
    case VK_HOME: toGrid = option && (ctrl || (caretAtStart && all)); break;
    case VK_LEFT: toGrid = option && (ctrl || caretAtStart); break;
    case VK_RIGHT: toGrid = option && (ctrl || caretAtEnd); break;
    case VK_UP:
    // With the whole text selected, or none present, Up and Down move through the records; with a
    // single part selected they step that part.
    case VK_DOWN: toGrid = !alt && (ctrl || all); break;
    case VK_INSERT: toGrid = !shift; break;
    case VK_DELETE: toGrid = ctrl; break;
    default: break;
  }
  // A picker that cannot be edited has no parts to move through, so these keys go to the grid.
  if ((vk == VK_END || vk == VK_HOME || vk == VK_LEFT || vk == VK_RIGHT) && !CanModify()) toGrid = true;
  if (toGrid) {
    host->GridWidget()->setFocus(Qt::OtherFocusReason);
    host->GridKeyDown(vk, mods);
    return true;
  }
  if (vk == VK_F2) {
    host->GridKeyEvent(vk, mods);
    // If the grid leaves F2 untouched, the picker switches from the full selection to editing its
    // first part.
    if (vk == VK_F2) {
      deselect();
      curPart_ = 1;
      SelectCurrentPart();
    }
    return true;
  }
  const bool active = hasFocus();
  // Enter and Tab are not offered to the grid when the picker does not have the focus.
  if (!((vk == VK_RETURN || vk == VK_TAB) && !active)) host->GridKeyEvent(vk, mods);
  return vk == 0;
}

void TdcDBCustomDateTimePicker::FirstKeystroke(int, bool isDigit) {
  // Comes before value_ and modified_ are set, because a DataChange run on entering the edit state
  // would overwrite both.
  LinkEdit();
  if (IsTimeOnly()) {
    // A digit starts from 00:00, so the parts not yet typed are zero; any other key starts from
    // the current time.
    value_ = DateOf(value_) + (isDigit ? 0.0 : TimeFrac(Now()));
  } else {
    TDateTime d = ::Date();
    // Today is moved to the nearest limit if it lies outside the range, so that the first value
    // shown is an allowed one.
    if (minDate_ != 0 && d < DateOf(minDate_))
      d = DateOf(minDate_);
    else if (maxDate_ != 0 && d > DateOf(maxDate_))
      d = DateOf(maxDate_);
    value_ = d + TimeFrac(value_);
  }
  cleared_ = false;
  // Must precede RenderText: for a null field DisplayTextFor returns an empty text as long as
  // modified_ is false.
  SetModified(true);
  RenderText();
  curPart_ = 1;
  SelectCurrentPart();
}

// Returns true when the key is finished with. The order matters: the drop-down keys and the grid
// come first, then the tests for permission to edit, and only then the mapping of characters to
// keys and the part handlers.
bool TdcDBCustomDateTimePicker::KeyDown(int vk, Qt::KeyboardModifiers mods, const std::string& ch) {
  const bool alt = mods & Qt::AltModifier;
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  if (DropDownKeys(vk, mods)) return true;
  if (GridKeys(vk, mods)) return true;
  // Backspace deletes only digits being typed or a fully selected text; in all other cases it
  // moves to the previous part.
  if (vk == VK_BACK && !AllSelected() && !typing_) vk = VK_LEFT;
  if (Bound() || !NamesSourceOrField()) {
    // A required field must not be emptied, so both delete keys end here. Removing just the time
    // in the general format is still allowed, since a date remains.
    if (Field() && Field()->Required() && (vk == VK_BACK || vk == VK_DELETE) &&
        !(IsShortDateTimeFormat() && TimeShown() && PartIsTime(curPart_) && !AllSelected()))
      return true;
    if (shift && vk == VK_RIGHT && curPart_ == 1) {
      selectAll();
      return true;
    }
    if (!CanModify()) {
      QLineEdit::setReadOnly(true);
      return true;
    }
    // Undoes the read-only flag set by an earlier keystroke, as the dataset's state may have
    // changed since.
    QLineEdit::setReadOnly(false);
  } else {
    return true;  // names a source or field it does not have: nothing to edit
  }
  if (ctrl) return false;
  if (vk == VK_TAB && GridHostOf(this)) return false;
  // With the calendar open, the keys left over belong to it; keyPressEvent forwards them when this
  // returns false.
  if (IsDroppedDown()) return false;

  const bool numpadDigit = vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9;
  // The character is tested along with the key, because a shifted number key has the same code but
  // produces another character.
  const bool digit = (vk >= '0' && vk <= '9' && ch.size() == 1 && std::isdigit(static_cast<unsigned char>(ch[0]))) ||
                     numpadDigit;
  const bool letter = !digit && IsLetterChar(ch);
  const bool punct = (vk >= 0xBA && vk <= 0xE2) || (vk >= VK_MULTIPLY && vk <= VK_DIVIDE);
  const bool editKey = vk == VK_BACK || vk == VK_SPACE || vk == VK_DELETE || vk == VK_RIGHT || digit || letter || punct;
  // The first editing key in an empty picker puts a starting value in place, so there are parts to
  // work on. A key on a fully selected text starts again at the first part.
  if (editKey && !alt) {
    const bool empty = text().isEmpty();
    if (empty && (IsTimeOnly() || DateOf(value_) == 0))
      FirstKeystroke(vk, digit);
    else if (!empty && AllSelected()) {
      curPart_ = 1;
      SelectCurrentPart();
    }
  }
  // Key mapping.
  if (!alt && ch.size() == 1) {
    const char c = ch[0];
    const auto& fs = FS();
    // Plus and minus step the part like the arrow keys. A date or time separator ends a part, but
    // only while digits are being typed.
    if (c == '+' || c == '=')
      vk = VK_UP;
    else if (c == '-')
      vk = VK_DOWN;
    else if (typing_ && (c == fs.DateSeparator || c == fs.TimeSeparator || (c == '/' && fs.DateSeparator == '/')))
      vk = VK_RIGHT;
  }
  int digitValue = -1;
  if (digit) digitValue = numpadDigit ? vk - VK_NUMPAD0 : ch[0] - '0';

  switch (vk) {
    case VK_SPACE:
    case VK_RIGHT:
      // The digits belong to the part the cursor is in, so they must be committed before curPart_
      // changes.
      CommitTypedPart();
      NextPart();
      return true;
    case VK_LEFT:
      CommitTypedPart();
      PrevPart();
      return true;
    default: break;
  }
  const bool action =
      vk == VK_BACK || vk == VK_DELETE || vk == VK_END || vk == VK_HOME || vk == VK_UP || vk == VK_DOWN || letter ||
      digit;
  if (!action) return false;
  // Delete does nothing while digits are being typed; Backspace is the key that takes them back.
  if (vk == VK_DELETE && typing_) return true;
  // These keys calculate from value_, so pending digits have to be in it first.
  if (vk == VK_END || vk == VK_HOME || vk == VK_UP || vk == VK_DOWN) CommitTypedPart();
  const TDateTime before = value_;
  // Stepping an empty date starts from today.
  const TDateTime v = (value_ == 0 && !IsTimeOnly() && (vk == VK_END || vk == VK_HOME || vk == VK_UP || vk == VK_DOWN))
                          ? ::Date()
                          : value_;
  TdcDecoded p = dc::DecodeValue(v);
  auto loc = LocatePart(curPart_, v);
  LinkEdit();
  cleared_ = false;
  if (!loc) return true;
  const bool wasTyping = typing_;
  // Cleared in advance, so that a completed part ends the typing state. wasTyping keeps the old
  // state for TypeDigit and for refused keys.
  if (letter || digit) typing_ = false;

  if (vk == VK_BACK || vk == VK_DELETE) {
    if (wasTyping && vk == VK_BACK) {
      const int pos = cursorPosition();
      if (pos > loc->Start) {
        std::string t = text::QStringToCp1252(text());
        t.erase(pos - 1, 1);
        // Only the text and the collected digits shrink; value_ stays as it is until the part is
        // committed.
        SetTextQuiet(t);
        setCursorPosition(pos - 1);
        if (!typedDigits_.empty()) typedDigits_.pop_back();
      }
      return true;
    }
    ClearByKey();
    return true;
  }
  const TdcFormatToken& tok = loc->Token;
  switch (vk) {
    case VK_END: KeyEnd(tok, p); break;
    case VK_HOME: KeyHome(tok, p); break;
    case VK_UP:
    case VK_DOWN: {
      const int n = vk == VK_UP ? 1 : -1;
      switch (tok.Kind) {
        case TdcTokenKind::AmPm: p.Hour = p.Hour >= 12 ? p.Hour - 12 : p.Hour + 12; break;
        // Hours, minutes and seconds wrap without carrying into the next larger part: 23 goes up
        // to 0, and the date stays.
        case TdcTokenKind::Hour: p.Hour = (p.Hour + n + 24) % 24; break;
        case TdcTokenKind::Second: p.Second = (p.Second + n + 60) % 60; break;
        case TdcTokenKind::Minute: {
          const int step = interval_.MinutesInterval();
          // With a step of 15 and rounding, minute 7 goes up to 22 and is cut to 15. Downwards 7
          // first goes to 0, and from 0 the next step wraps to 45.
          if (n > 0) {
            p.Minute = (p.Minute + step) % 60;
            if (interval_.RoundMinutes) p.Minute -= p.Minute % step;
          } else if (interval_.RoundMinutes && p.Minute % step != 0) {
            p.Minute -= p.Minute % step;
          } else {
            p.Minute = ((p.Minute - step) % 60 + 60) % 60;
          }
          break;
        }
        default: StepDatePart(tok, n, p); break;
      }
      break;
    }
    default:
      if (digit) {
        if (!TypeDigit(*loc, digitValue, p, wasTyping)) {
          // A refused digit must not end the typing state, so a first digit already shown can
          // still be completed.
          typing_ = wasTyping;
          Beep();
        }
        return true;
      }
      if (letter) {
        if (tok.Kind == TdcTokenKind::MonthName)
          StepToMonthByLetter(tok, ch[0], p);
        else if (tok.Kind == TdcTokenKind::DayName)
          StepToWeekdayByLetter(tok, ch[0], p);
        else if (tok.Kind == TdcTokenKind::AmPm)
          AmPmByLetter(tok, ch[0], p);
        else {
          typing_ = wasTyping;  // refused: a partly typed part stays as it is
          return true;
        }
      }
      break;
  }
  ApplyParts(p);
  // Stepping the time to midnight hides the time parts of the general format, so the cursor moves
  // to the last part still visible.
  if (IsShortDateTimeFormat() && TimeFrac(before) != 0 && TimeFrac(value_) == 0) curPart_ = ShownPartCount();
  pending_ = 0;
  SetModified(true);
  SelectCurrentPart();
  return true;
}

void TdcDBCustomDateTimePicker::KeyPress(char ch, bool& consumed) {
  IdcGridHost* host = GridHostOf(this);
  if (host) {
    {
      // Marks the time the grid spends on this character; keyPressEvent ignores a character handed
      // back meanwhile.
      ScopedFlag inGrid(inGridKeyPress_);
      host->GridKeyPress(ch);
    }
    // The grid sets the character to 0 to say that it has used it.
    if (ch == 0) {
      consumed = true;
      return;
    }
  }
  const unsigned char u = static_cast<unsigned char>(ch);
  const bool control = u < 32;
  if (!control && !CanModify()) {
    consumed = true;
    return;
  }
  if (!control && Bound() && !Field()->IsValidChar(ch)) {
    Beep();
    consumed = true;
    return;
  }
  // Printable characters and Backspace were dealt with in KeyDown, so they count as consumed here
  // and are not inserted into the text.
  if (ch == '\b' || !control) {
    consumed = true;
    return;
  }
  if (ch == '\t' || ch == '\r') {
    // Inside a grid, Tab and Enter go no further. Elsewhere Enter commits the pending digits and
    // stays unconsumed, so that a dialog can react to it.
    if (host) {
      consumed = true;
      return;
    }
    if (ch == '\r') CommitTypedPart();
    return;
  }
  if (ch == 27) {
    // This Esc has already closed the calendar; the next one resets the value.
    if (escClosed_) {
      escClosed_ = false;
      consumed = true;
      return;
    }
    ResetValue();
    consumed = true;
    if (host && host->IsLibraryGrid()) host->GridWidget()->setFocus(Qt::OtherFocusReason);
  }
}

void TdcDBCustomDateTimePicker::ResetValue() {
  typing_ = false;
  typedDigits_.clear();
  if (Bound()) {
    // A bound picker reloads from its field, while an unbound one returns to the value that
    // DoEnter stored.
    link_.Reset();
  } else {
    value_ = entryValue_;
    cleared_ = entryValue_ == 0;
  }
  modified_ = false;
  curPart_ = 1;
  RenderText();
  selectAll();
}

void TdcDBCustomDateTimePicker::keyPressEvent(QKeyEvent* e) {
  // The grid's key-press handler may hand a character back to its cell
  // control; the picker is in that handler already and takes it only once.
  if (inGridKeyPress_) {
    e->accept();
    return;
  }
  int vk = VirtualKeyOf(*e);
  const Qt::KeyboardModifiers mods = e->modifiers();
  const std::string ch = text::QStringToCp1252(e->text());
  if (vk == 0 && ch.size() == 1) {
    // A character sent without its key (a grid passing typed text on).
    const unsigned char c = static_cast<unsigned char>(ch[0]);
    // For digits and letters the key code equals the ASCII code of the digit or the capital
    // letter.
    if (c >= '0' && c <= '9')
      vk = c;
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      vk = std::toupper(c);
    else if (c == ' ')
      vk = VK_SPACE;
    else if (c == '\b')
      vk = VK_BACK;
  }
  IdcGridHost* host = GridHostOf(this);
  bool consumed = false;
  bool propagate = false;
  gui::GuardedCall([&] {
    // Keys the grid takes before the picker looks at them.
    if (host) {
      // The calendar is closed with its date accepted before the focus moves on, so the chosen
      // date is in value_ when the record is written.
      if (vk == VK_TAB && IsDroppedDown()) CloseUp(true);
      if ((vk == VK_TAB && host->TabOption()) || (vk == VK_RETURN && !IsDroppedDown())) {
        // Typed digits must be committed before the grid gets the key, as it may move to another
        // cell or record.
        CommitTypedPart();
        host->GridWidget()->setFocus(Qt::OtherFocusReason);
        host->GridKeyDown(vk, mods);
        consumed = true;
        return;
      }
    }
    consumed = KeyDown(vk, mods, ch);
    if (!consumed && IsDroppedDown() && calendar_ && calendar_->isVisible()) {
      // Keys the picker leaves go to the calendar; the picker follows it.
      QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text());
      QCoreApplication::sendEvent(calendar_, &copy);
      consumed = true;
      return;
    }
    if (!hasFocus() && host) return;  // the key moved the focus to the grid
    if (ch.size() == 1 && !(mods & Qt::ControlModifier)) {
      bool pressConsumed = false;
      KeyPress(ch[0], pressConsumed);
      // Enter and Esc travel on to the parent only if neither KeyDown nor KeyPress had a use for
      // them.
      if (ch[0] == '\r' || ch[0] == 27) propagate = !pressConsumed && !consumed;
      consumed = consumed || pressConsumed;
    }
  });
  if (consumed) {
    e->accept();
    return;
  }
  // KeyDown leaves Ctrl combinations alone, so the clipboard keys are handled here and pass
  // through the picker's own cut and paste, which keep value_ in step.
  if (mods & Qt::ControlModifier) {
    if (vk == 'X') {
      gui::GuardedCall([&] { CutToClipboard(); });
    } else if (vk == 'V') {
      gui::GuardedCall([&] { PasteFromClipboard(); });
    } else if (vk == 'C' || vk == VK_INSERT) {
      copy();
    } else if (vk == 'A') {
      selectAll();
    }
    e->accept();
    return;
  }
  if ((mods & Qt::ShiftModifier) && vk == VK_INSERT) {
    gui::GuardedCall([&] { PasteFromClipboard(); });
    e->accept();
    return;
  }
  if ((mods & Qt::ShiftModifier) && vk == VK_DELETE) {
    gui::GuardedCall([&] { CutToClipboard(); });
    e->accept();
    return;
  }
  if (propagate) {
    e->ignore();  // Enter and Esc reach a dialog's default and cancel buttons
    return;
  }
  // Everything else ends here. The key handler of QLineEdit is not called, since it would edit the
  // text without changing value_.
  e->accept();
}

void TdcDBCustomDateTimePicker::keyReleaseEvent(QKeyEvent* e) { QLineEdit::keyReleaseEvent(e); }

bool TdcDBCustomDateTimePicker::event(QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* ke = static_cast<QKeyEvent*>(e);
    // Inside a grid Tab belongs to the picker's key rules, not to the focus chain.
    const bool tab = ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab;
    // Has to be caught here, because the base class uses Tab to move the focus before
    // keyPressEvent would see it.
    if (tab && GridHostOf(this)) {
      keyPressEvent(ke);
      return true;
    }
    // Tab closes a dropped calendar, accepting, and then moves on as usual.
    if (tab && IsDroppedDown()) gui::GuardedCall([&] { CloseUp(true); });
  }
  if (e->type() == DestroyCalendarEventType()) {
    DestroyCalendar();
    return true;
  }
  if (e->type() == CancelModeEventType()) {
    auto* cm = static_cast<CancelModeEvent*>(e);
    gui::GuardedCall([&] {
      // A request that comes from the calendar or the button keeps the calendar open and only
      // commits typed digits; one from elsewhere closes it and accepts the date.
      if (cm->Source == calendar_ || cm->Source == button_)
        CommitTypedPart();
      else
        CloseUp(true);
    });
    return true;
  }
  return QLineEdit::event(e);
}

// Clipboard --------------------------------------------------------------------------

void TdcDBCustomDateTimePicker::CutToClipboard() {
  LinkEdit();
  // Copying comes before the permission test, so cutting from a picker that cannot be edited still
  // copies.
  copy();
  if (!CanModify()) return;
  value_ = 0;
  SetTextQuiet("");
  curPart_ = 1;
  cleared_ = true;
  typing_ = false;
  SetModified(true);
}

void TdcDBCustomDateTimePicker::PasteFromClipboard() {
  if (!CanModify()) return;
  LinkEdit();
  const std::string previous = text::QStringToCp1252(text());
  const std::string pasted = text::QStringToCp1252(QGuiApplication::clipboard()->text());
  // Digits being typed are dropped, so that a later commit cannot mix them into the pasted value.
  typing_ = false;
  TDateTime v = 0;
  try {
    v = dc::ParsePickerText(pasted, IsTimeOnly(), epoch_);
  } catch (...) {
    // The text from before is put back before the error goes on to the caller; value_ has not been
    // touched yet.
    SetTextQuiet(previous);
    throw;
  }
  if (v != 0) {
    // A pasted time replaces only the fraction and keeps the date underneath.
    if (IsTimeOnly()) v = DateOf(value_) + TimeFrac(v);
    SetPickerValue(v);  // raises outside the limits; value and text stay
  }
  RenderText();
  SelectCurrentPart();
  SetModified(true);
}

// Mouse and focus ------------------------------------------------------------------------

void TdcDBCustomDateTimePicker::mousePressEvent(QMouseEvent* e) {
  // Without text there are no parts to hit, and other buttons are left to the base class.
  if (e->button() != Qt::LeftButton || text().isEmpty()) {
    QLineEdit::mousePressEvent(e);
    return;
  }
  gui::GuardedCall([&] {
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    // Committing renders the text again, so it must happen before the click is turned into a
    // character position.
    CommitTypedPart();
    const int index = cursorPositionAt(e->position().toPoint());
    const int shown = ShownPartCount();
    int part = shown;
    // Takes the first part that ends behind the click, so a click on a separator selects the part
    // after it: in "05/14", position 2 is not below the first part's end at 2 but is below the
    // second's at 5. A click past the end selects the last part.
    for (int n = 1; n <= shown; ++n) {
      auto loc = LocatePart(n, value_);
      if (loc && loc->Start + loc->Length > index) {
        part = n;
        break;
      }
    }
    curPart_ = std::max(1, part);
    SelectCurrentPart();
  });
  e->accept();
}

void TdcDBCustomDateTimePicker::mouseDoubleClickEvent(QMouseEvent* e) {
  selectAll();
  e->accept();
}

void TdcDBCustomDateTimePicker::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  // Returning from a popup menu is no new entry, so the selection and the stored entry value stay.
  if (e->reason() == Qt::PopupFocusReason && focused_) return;
  gui::GuardedCall([&] { DoEnter(e->reason()); });
}

void TdcDBCustomDateTimePicker::DoEnter(Qt::FocusReason) {
  // focused_ stays true when another window is activated, so coming back continues the edit and
  // does not reload the field.
  if (focused_) return;
  focused_ = true;
  if (Bound()) link_.Reset();
  if (GridHostOf(this)) curPart_ = 1;
  RenderText();
  // Taken after the field has been reloaded; ResetValue returns an unbound picker to this value.
  entryValue_ = value_;
  SelectCurrentPart();
  // A click on the button opens the calendar next, so the full selection is left out in that case.
  if (!text().isEmpty() && !buttonClick_) selectAll();
  if (!Bound()) modified_ = false;
}

void TdcDBCustomDateTimePicker::focusOutEvent(QFocusEvent* e) {
  // The calendar's own menus take the focus for a moment: no loss of focus.
  if (e->reason() == Qt::PopupFocusReason) {
    QLineEdit::focusOutEvent(e);
    return;
  }
  // The calendar's window being activated is no loss of focus either.
  if (e->reason() == Qt::ActiveWindowFocusReason && calendar_ && QApplication::activeWindow() == calendar_) {
    QLineEdit::focusOutEvent(e);
    return;
  }
  QLineEdit::focusOutEvent(e);
  gui::GuardedCall([&] { CloseUp(true); });
  // Switching to another window closes the calendar but does not write the record; the edit goes
  // on when the window returns.
  if (e->reason() == Qt::ActiveWindowFocusReason) return;
  if (!focused_) return;
  // Remembered before DoExit, because a DataChange during the update clears modified_, and the
  // last callback needs the old state to continue the edit.
  const bool wasModified = modified_;
  gui::GuardedCallFocusStays(this, [&] { DoExit(); }, [this, wasModified] {
    SetModified(wasModified);
    SelectCurrentPart();
  });
}

void TdcDBCustomDateTimePicker::DoExit() {
  // The typed digits must be in value_ before the record is updated.
  CommitTypedPart();
  if (modified_ && Bound()) link_.UpdateRecord();
  // Posted rather than done directly, so the calendar is not deleted while one of its own handlers
  // may still be running. DestroyCalendar does nothing if the focus has come back by then.
  QCoreApplication::postEvent(this, new QEvent(DestroyCalendarEventType()));
  // Stands after the update: if that raises, focused_ stays true and the picker still counts as
  // being edited.
  focused_ = false;
  update();
}

// Data link ---------------------------------------------------------------------------

void TdcDBCustomDateTimePicker::DataChange() {
  TField* f = Field();
  // Without a field there is no new value to load. value_ is kept, and the text is rendered again
  // only when a source or field is named, which then shows as empty.
  if (!f) {
    alignment_ = taLeftJustify;
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (NamesSourceOrField()) RenderText();
    return;
  }
  if (f->Alignment() != alignment_) {
    SetTextQuiet("");
    alignment_ = f->Alignment();
    setAlignment((alignment_ == taRightJustify ? Qt::AlignRight : alignment_ == taCenter ? Qt::AlignHCenter : Qt::AlignLeft) |
                 Qt::AlignVCenter);
  }
  // The field's value replaces any edit in progress, so pending digits and the modified state are
  // dropped with it.
  modified_ = false;
  typing_ = false;
  typedDigits_.clear();
  TDataSet* ds = link_.DataSet();
  const TDataSetState st = ds ? ds->State() : dsInactive;
  if (f->IsNull()) {
    value_ = 0;
    SetTextQuiet("");
    if (st == dsBrowse || st == dsInsert) {
      curPart_ = 1;
      selectAll();
    }
    return;
  }
  value_ = f->AsDateTime();
  cleared_ = false;
  RenderText();
  // A field that holds zero without being null would render as empty, because zero stands for "no
  // value" in DisplayTextFor; it is therefore formatted directly.
  if (text().isEmpty()) SetTextQuiet(FormatDateTime(GetDisplayFormat(), f->AsDateTime(), FS()));
  if (st == dsBrowse) {
    curPart_ = 1;
    if (hasFocus()) selectAll();
  }
}

void TdcDBCustomDateTimePicker::UpdateData() {
  if (readOnly_) return;
  TField* f = Field();
  // Without an edit the field is left alone, so merely passing through the picker does not rewrite
  // the record.
  if (!f || !modified_) return;
  if (!link_.Editing() && !f->Calculated() && !f->Lookup()) return;
  CommitTypedPart();
  if (ShowsDateOnly()) {
    if (value_ == 0) {
      f->Clear();
      return;
    }
    // The picker shows only a date here, so the field's time is kept: 14 May 08:30 changed to 20
    // May is stored as 20 May 08:30.
    const double keep = f->IsNull() ? 0.0 : TimeFrac(f->AsDateTime());
    f->SetAsDateTime(DateOf(value_) + (value_ < 0 ? -keep : keep));
    return;
  }
  if (IsTimeOnly()) {
    // The date comes from the field and not from value_, so editing the time cannot shift it.
    const TDateTime date = f->IsNull() ? 0 : DateOf(f->AsDateTime());
    // A cleared time makes the field null only if there is no date to keep; otherwise the date is
    // stored with a time of 00:00.
    if (date == 0 && cleared_) {
      f->Clear();
      return;
    }
    f->SetAsDateTime(date + (cleared_ ? 0.0 : TimeFrac(value_)));
    return;
  }
  if (value_ != 0)
    f->SetAsDateTime(value_);
  else
    f->Clear();
}

// Drop-down -------------------------------------------------------------------------------

bool TdcDBCustomDateTimePicker::IsDroppedDown() const { return calendar_ && calendar_->isVisible(); }

QRect TdcDBCustomDateTimePicker::CalendarPlacement(const QRect& work) const {
  const QSize size = calendar_ ? calendar_->MinimumRequiredSize() : QSize(180, 160);
  const QPoint tl = mapToGlobal(QPoint(0, 0));
  const int w = width(), h = height(), cw = size.width(), ch = size.height();
  const int bw = showButton_ ? buttonContainer_->width() : 0;
  int y = tl.y() + h - 1;
  // The calendar opens below and moves above the picker only if it does not fit below but does fit
  // above. With a work area from 0 to 767, a picker at 700 with height 24 and a calendar of 160,
  // 723 + 160 exceeds 768, so y becomes 540. The + 1 is needed because QRect::bottom() is the last
  // row inside.
  if (y + ch > work.bottom() + 1 && tl.y() - ch >= work.top()) y = tl.y() - ch;
  int x = tl.x();
  switch (calendarAttributes_.Alignment) {
    case dcdtaLeft: x = tl.x(); break;
    // Right and centered placement leave out the button's width, so the calendar lines up with the
    // text area.
    case dcdtaRight: x = tl.x() + w - bw - cw - 1; break;
    case dcdtaCenter: x = tl.x() + static_cast<int>(std::lround((w - cw - bw - 1) / 2.0)); break;
  }
  // A calendar that would cross the right edge of the work area is lined up with the picker's
  // right edge instead.
  if (x + cw > work.right() + 1) x = tl.x() + w - cw - 1;
  if (calendarAttributes_.Alignment != dcdtaLeft && x < 0) x = 0;
  return {x + 1, y, cw, ch};
}

void TdcDBCustomDateTimePicker::DropDown() {
  if (IsDroppedDown()) return;
  if (!Bound() && NamesSourceOrField()) return;
  if (IsTimeOnly()) return;
  if (!CanModify()) {
    QLineEdit::setReadOnly(true);
    return;
  }
  // Saved before the typed digits are committed, so cancelling the calendar takes those digits
  // back as well.
  beforeDropValue_ = value_;
  CommitTypedPart();
  // One calendar is reused while the picker keeps the focus; its settings are copied again on each
  // opening, so changed options take effect.
  if (!calendar_) calendar_ = new TdcPopupCalendar(this);
  TdcPopupCalendar* cal = calendar_;
  cal->SetBorderStyle(TdcCalBorderStyle::bsSingle);
  cal->CalColors().Assign(&calendarAttributes_.Colors());
  cal->OnCalcBoldDay = OnCalcBoldDay;
  cal->SetOptions(calendarAttributes_.Options);
  // The calendar's old range must not refuse the new one: clear it first.
  cal->SetMinDate(0);
  cal->SetMaxDate(0);
  // An unlimited picker still limits its calendar to the dates it can show.
  cal->SetMaxDate(EffectiveMaxDate());
  cal->SetMinDate(EffectiveMinDate());
  cal->setFont(calendarAttributes_.FontSet ? calendarAttributes_.Font : font());
  cal->PopupYearOptions().Assign(&calendarAttributes_.PopupYearOptions());
  cal->SetFirstDayOfWeek(calendarAttributes_.FirstDayOfWeek);
  if (text().isEmpty() || value_ == 0) {
    LinkEdit();
    // Marked as modified first, so that the starting date chosen below is rendered even for a null
    // field.
    SetModified(true);
    if (text().isEmpty()) {
      TDateTime d = ::Date();
      // An empty picker opens on today, moved to the nearest limit if today lies outside the
      // range.
      if (minDate_ != 0 && d < DateOf(minDate_)) d = DateOf(minDate_);
      if (maxDate_ != 0 && d > DateOf(maxDate_)) d = DateOf(maxDate_);
      value_ = d + TimeFrac(value_);
      cleared_ = false;
    }
  }
  RenderText();
  cal->ShowPickerValue(value_);
  deselect();
  if (OnDropDown) OnDropDown(this);
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  cal->setGeometry(CalendarPlacement(work));
  cal->show();
  cal->raise();
  setCursorPosition(0);
  // Clicks elsewhere are watched only while the calendar is open; CloseUp ends the watch.
  InstallMouseHook();
}

void TdcDBCustomDateTimePicker::CloseUp(bool accept) {
  // Hiding the calendar, setting the date and the event handlers can all lead back here. This
  // return stands before the Done object, so a nested call does not clear the outer call's guard.
  if (closeUpGuard_) return;
  // Clears the guard and removes the mouse filter on every way out, including an exception from
  // SetDate or from a handler.
  struct Done {
    TdcDBCustomDateTimePicker* self;
    ~Done() {
      self->closeUpGuard_ = false;
      self->RemoveMouseHook();
    }
  } done{this};
  closeUpGuard_ = true;
  if (!calendar_ || !calendar_->isVisible()) return;
  if (QWidget* grabber = QWidget::mouseGrabber(); grabber == calendar_) grabber->releaseMouse();
  const TDateTime calValue = calendar_->DateTime();
  calendar_->hide();
  if (accept) {
    const std::string rendered = DisplayTextFor(calValue);
    // Texts are compared rather than values, so closing the calendar on an unchanged date neither
    // starts an edit nor marks the value as modified.
    if (rendered != text::QStringToCp1252(text()) && CanEditField()) {
      LinkEdit();
      if (rendered.empty())
        SetTextQuiet("");
      else
        SetDate(calValue);
      SetModified(true);
    }
  } else {
    // Cancelling also undoes the dates that CalendarChanged took over while the calendar was open.
    value_ = beforeDropValue_;
    RenderText();
  }
  if (OnCloseUp) OnCloseUp(this);
  update();
  SelectCurrentPart();
  selectAll();
}

void TdcDBCustomDateTimePicker::CalendarChanged() {
  // The flag stops a change that the picker itself causes in the calendar from being reported back
  // without end.
  if (!calendar_ || calendarChanging_) return;
  ScopedFlag f(calendarChanging_);
  if (!CanModify()) return;
  LinkEdit();
  SetModified(true);
  // SetDate replaces only the day, so the picker's time of day survives a choice in the calendar.
  SetDate(calendar_->Date());
  SetModified(true);
}

void TdcDBCustomDateTimePicker::ButtonClick() {
  button_->update();
  if (IsDroppedDown()) {
    CloseUp(true);
    return;
  }
  // Tells DoEnter not to select the whole text when the next lines bring the focus here. The Reset
  // object clears the flag even if DropDown raises.
  buttonClick_ = true;
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{buttonClick_};
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  // The focus can be refused, for example if the control that had it keeps it; the calendar is
  // then not opened.
  if (hasFocus() || focused_) DropDown();
}

void TdcDBCustomDateTimePicker::InstallMouseHook() {
  // The flag keeps installing and removing in pairs, since DropDown and several closing paths use
  // them.
  if (mouseHookInstalled_) return;
  qApp->installEventFilter(this);
  mouseHookInstalled_ = true;
}

void TdcDBCustomDateTimePicker::RemoveMouseHook() {
  // Only the picker that installed its filter removes it.
  if (!mouseHookInstalled_) return;
  if (qApp) qApp->removeEventFilter(this);
  mouseHookInstalled_ = false;
}

bool TdcDBCustomDateTimePicker::eventFilter(QObject* watched, QEvent* e) {
  if (mouseHookInstalled_ && e->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    auto* me = static_cast<QMouseEvent*>(e);
    if (me->button() == Qt::LeftButton && IsDroppedDown() && !calendar_->IsMenuShowing()) {
      const QPoint g = me->globalPosition().toPoint();
      const QRect pickerRect(mapToGlobal(QPoint(0, 0)), size());
      // A press on the picker itself is left to its own handlers, so a click on the button is not
      // closed here and opened again there. The request is posted, so the press reaches its target
      // first.
      if (!calendar_->geometry().contains(g) && !pickerRect.contains(g))
        QCoreApplication::postEvent(this, new CancelModeEvent(nullptr));
    }
  }
  return QLineEdit::eventFilter(watched, e);
}

void TdcDBCustomDateTimePicker::DestroyCalendar() {
  // If the focus has returned since the event was posted, the calendar is kept for further use.
  if (!calendar_ || hasFocus()) return;
  RemoveMouseHook();
  delete calendar_;
  // Must be reset, because IsDroppedDown and CalendarPlacement decide by this pointer whether a
  // calendar exists.
  calendar_ = nullptr;
}

// Painting --------------------------------------------------------------------------------

void TdcDBCustomDateTimePicker::paintEvent(QPaintEvent* e) {
  IdcGridHost* host = GridHostOf(this);
  // Applies when the focus is in the grid and the picker merely sits on its current cell, so it
  // has to look like a highlighted cell and not like an editor.
  if (!hasFocus() && host && Bound() && host->GridHasFocus()) {
    // Drawn as the grid's highlighted current cell.
    QPainter p(this);
    QColor back = palette().color(QPalette::Highlight), fore = palette().color(QPalette::HighlightedText);
    // The grid receives the highlight colors as a starting point and may replace them for this
    // field.
    host->CalcCellColors(Field(), true, back, fore);
    p.fillRect(rect(), back);
    p.setPen(fore);
    // The text ends before the button, or near the right edge when no button is shown.
    const int right = showButton_ ? buttonContainer_->x() - 1 : width() - 2;
    const QRect r(2, 0, right - 2, height());
    const Qt::Alignment a = alignment_ == taRightJustify ? Qt::AlignRight : alignment_ == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    p.drawText(r, a | Qt::AlignVCenter, text());
    QStyleOptionFocusRect fr;
    fr.initFrom(this);
    fr.rect = rect().adjusted(0, 0, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
    return;
  }
  QLineEdit::paintEvent(e);
  // The frame is drawn after the base class, so the line edit does not paint over it.
  if (frame_->IsActive()) {
    QPainter p(this);
    frame_->Paint(p, rect(), hasFocus());
  }
}

void TdcDBCustomDateTimePicker::PaintCopy(QPainter& painter, const QRect& rect) {
  // A bound copy takes its text from the field and not from value_, which may belong to another
  // record or to an unfinished edit.
  const std::string shown = Bound() ? Field()->DisplayText() : DisplayTextFor(value_);
  const Qt::Alignment a = alignment_ == taRightJustify ? Qt::AlignRight : alignment_ == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
  painter.save();
  painter.setFont(font());
  painter.drawText(rect.adjusted(2, 0, -2, 0), a | Qt::AlignVCenter, text::Cp1252ToQString(shown));
  painter.restore();
}
