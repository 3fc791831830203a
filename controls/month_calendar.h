#pragma once
// TdcMonthCalendar: a custom-painted month calendar with date limits that
// hold on every path (clicks, keys, title buttons, code), bold days decided
// by an event, and its own month and year menus in the title.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/component/component.h"
#include "platform/component/graphics.h"
#include "platform/datetime.h"

class QMenu;
class QAction;
class TdcMonthCalendar;
class TdcYearMenuPopup;

// Colours of the calendar by index: 0 background, 1 text, 2 title
// background, 3 title text, 4 month background, 5 trailing text.
class TdcDateTimeColors : public TPersistent {
  TV_CLASS(TdcDateTimeColors)
public:
  explicit TdcDateTimeColors(TdcMonthCalendar* owner = nullptr);

  TColor Color(int index) const { return colors_[index]; }
  void SetColor(int index, TColor value);
  TColor BackColor() const { return colors_[0]; }
  void SetBackColor(TColor v) { SetColor(0, v); }
  TColor TextColor() const { return colors_[1]; }
  void SetTextColor(TColor v) { SetColor(1, v); }
  TColor TitleBackColor() const { return colors_[2]; }
  void SetTitleBackColor(TColor v) { SetColor(2, v); }
  TColor TitleTextColor() const { return colors_[3]; }
  void SetTitleTextColor(TColor v) { SetColor(3, v); }
  TColor MonthBackColor() const { return colors_[4]; }
  void SetMonthBackColor(TColor v) { SetColor(4, v); }
  TColor TrailingTextColor() const { return colors_[5]; }
  void SetTrailingTextColor(TColor v) { SetColor(5, v); }

  void Assign(const TPersistent* source) override;
  TdcMonthCalendar* Owner() const { return owner_; }
  void SetOwner(TdcMonthCalendar* owner) { owner_ = owner; }

private:
  TdcMonthCalendar* owner_;
  TColor colors_[6];
};

class TdcPopupYearOptions : public TPersistent {
  TV_CLASS(TdcPopupYearOptions)
public:
  int YearsPerColumn = 10;
  int NumberColumns = 2;
  int StartYear = 1990;
  bool ShowEditYear = false;
  void Assign(const TPersistent* source) override;
};

enum class TdcMonthOption { mdoDayState, mdoWeekNumbers, mdoNoToday, mdoNoTodayCircle, mdoMultiSelect };
using enum TdcMonthOption;
using TdcMonthOptions = TEnumSet<TdcMonthOption>;

enum TdcCalDayOfWeek {
  dcdowMonday, dcdowTuesday, dcdowWednesday, dcdowThursday, dcdowFriday, dcdowSaturday, dcdowSunday,
  dcdowLocaleDefault
};

enum class TdcCalBorderStyle { bsNone, bsSingle };

// What a point of the calendar shows.
enum class TdcCalHitPart {
  Nowhere,
  TitleBackground,
  TitleMonth,
  TitleYear,
  TitleBtnPrev,
  TitleBtnNext,
  DayHeading,     // weekday names
  WeekNumber,
  CalendarBackground,
  CalendarDate,       // a day of the displayed month
  CalendarDatePrev,   // a trailing day of the month before
  CalendarDateNext,   // a trailing day of the month after
  TodayLink,
};

struct TdcCalHitInfo {
  TdcCalHitPart Part = TdcCalHitPart::Nowhere;
  TDateTime Date = 0;  // the day under the point, 0 when not on a day
  // The calendar's own area: a day of any shown month or the background.
  bool InCalendarArea() const;
};

// One item of the year menu.
struct TdcYearMenuItem {
  enum Kind { Year, EditYear, Separator };
  Kind ItemKind = Year;
  std::string Text;
  int YearValue = 0;
  bool Enabled = true;
  bool Checked = false;
  bool BarBreak = false;  // starts a new column
};

// The "comctl32.dll" version test for the no-today style: true without
// version information, else only when major >= 4 and minor > 70.
bool ComCtlVersionAllowsNoToday(bool hasVersionInfo, int major, int minor);
// The test as this system answers it: Linux has no such file.
bool SystemComCtlAllowsNoToday();

class TdcMonthCalendar : public QWidget {
  Q_OBJECT
public:
  using TCalcBoldDayEvent =
      std::function<void(TdcMonthCalendar* sender, TDateTime date, int month, int day, int year, bool& accept)>;
  using TNotifyEvent = std::function<void(TdcMonthCalendar* sender)>;
  using TMouseUpDownEvent = std::function<void(TdcMonthCalendar* sender, Qt::MouseButton button,
                                               Qt::KeyboardModifiers shift, int x, int y, int month,
                                               int day, int year)>;
  using TMouseMoveEvent = std::function<void(TdcMonthCalendar* sender, Qt::KeyboardModifiers shift, int x,
                                             int y, int month, int day, int year)>;

  explicit TdcMonthCalendar(QWidget* parent = nullptr);
  ~TdcMonthCalendar() override;

  // Value: date with time of day.
  TDateTime Date() const { return value_; }
  void SetDate(TDateTime value);
  TDateTime Time() const;
  void SetTime(TDateTime value);
  TDateTime DateTime() const { return value_; }
  // Sets date and time together, checked against the limits like Date.
  void SetDateTime(TDateTime value);

  TDateTime MinDate() const { return minDate_; }
  TDateTime MaxDate() const { return maxDate_; }
  void SetMinDate(TDateTime value);
  void SetMaxDate(TDateTime value);

  TdcMonthOptions Options() const { return options_; }
  virtual void ApplyOptions(TdcMonthOptions value);
  void SetOptions(TdcMonthOptions value) { ApplyOptions(value); }
  // The options the control is created with (no-today only when the version
  // test passes).
  TdcMonthOptions EffectiveOptions() const;

  TdcCalDayOfWeek FirstDayOfWeek() const { return firstDayOfWeek_; }
  void SetFirstDayOfWeek(TdcCalDayOfWeek value);
  // 0 = Monday ... 6 = Sunday, the locale's digit for dcdowLocaleDefault.
  int WeekStart() const;

  TdcCalBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TdcCalBorderStyle value);
  int MaxSelectCount() const { return maxSelectCount_; }
  void SetMaxSelectCount(int value) { maxSelectCount_ = value < 1 ? 1 : value; }

  TdcDateTimeColors& CalColors() { return colors_; }
  const TdcDateTimeColors& CalColors() const { return colors_; }
  TdcPopupYearOptions& PopupYearOptions() { return yearOptions_; }
  const TdcPopupYearOptions& PopupYearOptions() const { return yearOptions_; }

  // Multi-select range.
  TDateTime SelectionStart() const { return selStart_; }
  TDateTime SelectionEnd() const { return selEnd_; }
  void SetSelectionStart(TDateTime value);
  void SetSelectionEnd(TDateTime value);

  // Displayed month.
  int DisplayYear() const { return dispYear_; }
  int DisplayMonth() const { return dispMonth_; }
  // The first day shown in the grid (a trailing day of the month before).
  TDateTime FirstShownDay() const;

  // Size the calendar needs for its font.
  QSize MinimumRequiredSize() const;
  QSize sizeHint() const override { return MinimumRequiredSize(); }
  QSize minimumSizeHint() const override { return MinimumRequiredSize(); }

  TdcCalHitInfo HitTest(QPoint point) const;
  // Rectangles of the title parts and of a shown day (for tests and menus).
  QRect TitleMonthRect() const;
  QRect TitleYearRect() const;
  QRect PrevButtonRect() const;
  QRect NextButtonRect() const;
  QRect DayRect(TDateTime day) const;  // empty when the day is not shown

  // Day states: asks OnCalcBoldDay for every day of count months from the
  // given one (nothing when count is above 14) and keeps the bit sets.
  void RequestDayStates(int firstYear, int firstMonth, int count);
  std::uint32_t DayStateOf(int year, int month) const;

  // Menus.
  QMenu* MonthMenu() const { return monthMenu_; }
  // Checks the displayed month and disables months outside the limits.
  void PrepareMonthMenu();
  std::vector<TdcYearMenuItem> BuildYearMenu() const;
  // Chooses from the menus as a click on the item does.
  void ChooseMonth(int month);
  void ChooseYear(int year);
  // The edit-year input box: caption, prompt and default text it would show.
  struct EditYearQuery {
    std::string Caption, Prompt, Value;
    int MinYear = 1, MaxYear = 9999;
  };
  EditYearQuery BuildEditYearQuery() const;
  void EditYear();
  bool IsMenuShowing() const { return monthMenuShowing_ || yearMenuShowing_; }
  TdcYearMenuPopup* YearMenuPopup() const { return yearPopup_; }

  void FireChange();
  virtual void FocusIfVisible();

  TCalcBoldDayEvent OnCalcBoldDay;
  TNotifyEvent OnChange;
  TMouseUpDownEvent OnMouseDown;
  TMouseUpDownEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;

  // Handlers the events run in (the event guard wraps them); public so
  // scripted tests can drive the paths exactly.
  void HandleKey(int key, Qt::KeyboardModifiers modifiers);
  void HandleMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

protected:
  virtual void DoCalcBoldDay(TDateTime date, int month, int day, int year, bool& accept);
  virtual void DoChange();
  // A selection change reported by the calendar's own day handling.
  virtual void SelectionChanged(TDateTime start, TDateTime end);
  // True when the calendar belongs to a date-time picker (no focus taking).
  virtual bool OwnedByPicker() const { return false; }

  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

  // Shows a value: clamps it, moves display and selection; the value
  // changes only when accepted.
  void ShowValue(TDateTime value);
  void Recreate();  // re-applies size and layout after a style change

private:
  friend class TdcDateTimeColors;
  struct Layout {
    int cw = 0, ch = 0, margin = 0, titleH = 0, weekW = 0, gridX = 0, headerY = 0, daysY = 0,
        todayY = 0, todayH = 0, width = 0, height = 0;
  };
  Layout ComputeLayout() const;
  void ColorChanged(int index);
  void SetDisplay(int year, int month);
  void SetSelectionBound(TDateTime& bound, TDateTime value);
  void SetValueInternal(TDateTime value);
  void ReportMouse(const TMouseUpDownEvent& ev, Qt::MouseButton button, Qt::KeyboardModifiers mods,
                   QPoint pos);
  void ToggleMonthMenu();
  void ToggleYearMenu();
  void StepTitle(int direction);
  void ClickDay(TDateTime day, Qt::KeyboardModifiers mods);
  bool IsBoldDay(TDateTime day) const;

  TDateTime value_ = 0;
  TDateTime minDate_ = 0;
  TDateTime maxDate_ = 0;
  TDateTime selStart_ = 0;
  TDateTime selEnd_ = 0;
  bool selectionStored_ = false;
  bool rangeChanged_ = false;
  TdcMonthOptions options_{mdoDayState};
  TdcCalDayOfWeek firstDayOfWeek_ = dcdowLocaleDefault;
  TdcCalBorderStyle borderStyle_ = TdcCalBorderStyle::bsNone;
  int maxSelectCount_ = 31;
  TdcDateTimeColors colors_;
  TdcPopupYearOptions yearOptions_;
  int dispYear_ = 0;
  int dispMonth_ = 0;
  std::map<int, std::uint32_t> dayStates_;
  QMenu* monthMenu_ = nullptr;
  TdcYearMenuPopup* yearPopup_ = nullptr;
  bool monthMenuShowing_ = false;
  bool yearMenuShowing_ = false;
  bool monthMenuWasShowing_ = false;
  bool yearMenuWasShowing_ = false;
  bool dragging_ = false;
};

// The year menu as a popup that lays its items out in columns.
class TdcYearMenuPopup : public QWidget {
  Q_OBJECT
public:
  explicit TdcYearMenuPopup(QWidget* parent = nullptr);
  void SetItems(std::vector<TdcYearMenuItem> items);
  const std::vector<TdcYearMenuItem>& Items() const { return items_; }
  // Rectangle of item i in the popup's coordinates.
  QRect ItemRect(int index) const;
  int ItemAt(QPoint pos) const;
  QSize sizeHint() const override;

  std::function<void(const TdcYearMenuItem&)> OnChoose;
  std::function<void()> OnClose;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  void Relayout();
  std::vector<TdcYearMenuItem> items_;
  std::vector<QRect> rects_;
  QSize size_;
  int hot_ = -1;
};
