#pragma once
// TdcDBDateTimePicker: a single-line, data-aware edit of a date, a time or a
// date-time. The text is always a rendering of the value by the edit format;
// one part (day, month, year, hour, ...) is selected at a time and the keys
// step or type it. The button drops down a TdcPopupCalendar. Inside a grid
// the picker is the cell editor of date-time columns.

#include <QAbstractButton>
#include <QEvent>
#include <QFont>
#include <QLineEdit>
#include <QPixmap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/combo_box.h"
#include "controls/edit_frame.h"
#include "controls/grid_host.h"
#include "controls/mask_edit.h"
#include "controls/month_calendar.h"
#include "controls/picker_parts.h"
#include "platform/component/component.h"
#include "platform/data/data_link.h"
#include "platform/data/db.h"

class TDataSource;
class TField;
class TdcDBCustomDateTimePicker;

class TdcDTInterval : public TPersistent {
  TV_CLASS(TdcDTInterval)
public:
  int MinutesInterval() const { return minutesInterval_; }
  void SetMinutesInterval(int v) { minutesInterval_ = v < 1 ? 1 : (v > 59 ? 59 : v); }
  bool RoundMinutes = false;
  void Assign(const TPersistent* source) override;

private:
  int minutesInterval_ = 1;
};

enum TdcDTAlignment { dcdtaLeft, dcdtaRight, dcdtaCenter };

class TdcCalendarOptions : public TPersistent {
  TV_CLASS(TdcCalendarOptions)
public:
  TdcCalendarOptions();
  TdcDTAlignment Alignment = dcdtaLeft;
  TdcDateTimeColors& Colors() { return colors_; }
  QFont Font;
  bool FontSet = false;  // false: the calendar takes the picker's font
  TdcMonthOptions Options{mdoDayState};
  TdcPopupYearOptions& PopupYearOptions() { return yearOptions_; }
  TdcCalDayOfWeek FirstDayOfWeek = dcdowLocaleDefault;
  void Assign(const TPersistent* source) override;

private:
  TdcDateTimeColors colors_;
  TdcPopupYearOptions yearOptions_;
};

// The drop-down calendar: a top-level tool window that never takes the focus.
class TdcPopupCalendar : public TdcMonthCalendar {
  Q_OBJECT
public:
  explicit TdcPopupCalendar(TdcDBCustomDateTimePicker* picker);
  TdcDBCustomDateTimePicker* Picker() const { return picker_; }
  // Shows the picker's value (clamped to the limits, never raising).
  void ShowPickerValue(TDateTime v);

protected:
  bool event(QEvent* e) override;
  void DoChange() override;
  bool OwnedByPicker() const override { return true; }
  void mouseReleaseEvent(QMouseEvent* event) override;
  void FocusIfVisible() override {}

private:
  TdcDBCustomDateTimePicker* picker_;
};

// The button styles are the combo box's (one set of names for both).
using TdcButtonStyle = TdcComboButtonStyle;
enum TdcDTEditType { dcDTEdtDateTime, dcDTEdtDate, dcDTEdtTime };
enum TdcDateFormat { dfShort, dfLong };

// The drop-down button.
class TdcDateComboButton : public QAbstractButton {
  Q_OBJECT
public:
  explicit TdcDateComboButton(TdcDBCustomDateTimePicker* picker, QWidget* parent);
  QSize sizeHint() const override { return {17, 17}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  TdcDBCustomDateTimePicker* picker_;
};

// The container holding the button at the picker's right edge.
class TBtnWinControl : public QWidget {
  Q_OBJECT
public:
  explicit TBtnWinControl(TdcDBCustomDateTimePicker* picker);
  TdcDBCustomDateTimePicker* Picker() const { return picker_; }

private:
  TdcDBCustomDateTimePicker* picker_;
};

class TdcDBCustomDateTimePicker : public QLineEdit, public IdcCellControl {
  Q_OBJECT
public:
  using TNotifyEvent = std::function<void(TdcDBCustomDateTimePicker* sender)>;

  explicit TdcDBCustomDateTimePicker(QWidget* parent = nullptr);
  ~TdcDBCustomDateTimePicker() override;

  // Binding.
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  const std::string& DataField() const;
  void SetDataField(const std::string& name);
  TField* Field() const { return link_.Field(); }
  TFieldDataLink& DataLink() { return link_; }

  TdcDTEditType UnboundDataType() const { return unboundType_; }
  void SetUnboundDataType(TdcDTEditType v);
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const std::string& v);
  TdcDateFormat DateFormat() const { return dateFormat_; }
  void SetDateFormat(TdcDateFormat v);

  TDateTime Date();
  void SetDate(TDateTime v);
  TDateTime Time();
  void SetTime(TDateTime v);
  TDateTime Value() const { return value_; }
  // The common setter; raises EDateTimeError outside the limits (the
  // previous value and text stay).
  void SetPickerValue(TDateTime v);

  TDateTime MinDate() const { return minDate_; }
  TDateTime MaxDate() const { return maxDate_; }
  void SetMinDate(TDateTime v);
  void SetMaxDate(TDateTime v);
  TDateTime EffectiveMinDate() const;
  TDateTime EffectiveMaxDate() const;
  int Epoch() const { return epoch_; }
  void SetEpoch(int v) { epoch_ = v; }
  TdcDTInterval& Interval() { return interval_; }
  TdcCalendarOptions& CalendarAttributes() { return calendarAttributes_; }

  bool ShowButton() const { return showButton_; }
  virtual void SetShowButton(bool v);
  TdcButtonStyle ButtonStyle() const { return buttonStyle_; }
  void SetButtonStyle(TdcButtonStyle v);
  // The glyph of a cbsCustom button.
  const QPixmap& ButtonGlyph() const { return buttonGlyph_; }
  void SetButtonGlyph(const QPixmap& glyph);
  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int v);
  // The edit frame and the button's flat or transparent look.
  TdcEditFrame& Frame() { return *frame_; }
  TdcButtonEffects& ButtonEffects() { return *effects_; }
  TdcBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TdcBorderStyle v);
  bool IsReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);

  bool Modified() const { return modified_; }
  void SetModified(bool v);

  // State queries.
  int CurrentPart() const { return curPart_; }
  bool IsTyping() const { return typing_; }
  bool IsCleared() const { return cleared_; }
  bool IsTimeOnly() const;
  bool ShowsDateOnly() const;
  bool IsShortDateTimeFormat() const;
  std::string GetDisplayFormat() const;
  std::string GetEditFormat() const;
  int CountParts() const;
  int ShownPartCount() const;
  std::optional<dc::TdcPartLocation> LocatePart(int n, TDateTime value) const;
  bool CanModify() const;
  virtual bool CanEditField() const;

  // Drop-down.
  virtual void DropDown();
  virtual void CloseUp(bool accept);
  virtual bool IsDroppedDown() const;
  TdcPopupCalendar* Calendar() const { return calendar_; }
  TBtnWinControl* ButtonContainer() const { return buttonContainer_; }
  TdcDateComboButton* Button() const { return button_; }
  void ButtonClick();
  // The rectangle the calendar takes on the screen for a given work area.
  QRect CalendarPlacement(const QRect& workArea) const;

  // Clipboard, as the edit's cut and paste messages.
  void CutToClipboard();
  void PasteFromClipboard();

  // The grid draws the cell with the control's display text.
  void PaintCopy(QPainter& painter, const QRect& rect) override;

  // Escape: bound pickers reload the field, unbound ones return to the
  // value at entry.
  void ResetValue();
  // Ends a partly typed part.
  void CommitTypedPart();

  TNotifyEvent OnChange;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;
  TdcMonthCalendar::TCalcBoldDayEvent OnCalcBoldDay;

  // The registered event type "IPDATEPICKERDESTROYCALENDAR".
  static QEvent::Type DestroyCalendarEventType();
  // The posted cancel mode; source tells who sent it (calendar or button).
  static QEvent::Type CancelModeEventType();

protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

  virtual void DoChange();
  virtual void DoExit();
  virtual void DoEnter(Qt::FocusReason reason);
  virtual void UpdateData();
  virtual void DataChange();

private:
  friend class TdcPopupCalendar;
  friend class TdcDateComboButton;
  enum class Key { None };
  dc::TdcPickerKind PickerKind() const;
  TdcDTEditType ValueType() const;
  bool Bound() const { return link_.Field() != nullptr; }
  bool NamesSourceOrField() const;
  std::vector<dc::TdcFormatToken> Tokens() const;
  std::string DisplayTextFor(TDateTime v) const;
  void RenderText();
  void SetTextQuiet(const std::string& s);
  void SelectCurrentPart();
  void SelectAllText();
  bool AllSelected() const;
  bool LinkEdit();
  void Beep();

  // Key handling (virtual-key codes).
  bool KeyDown(int vk, Qt::KeyboardModifiers mods, const std::string& ch);
  void KeyPress(char ch, bool& consumed);
  bool DropDownKeys(int vk, Qt::KeyboardModifiers mods);
  bool GridKeys(int& vk, Qt::KeyboardModifiers mods);
  void FirstKeystroke(int vk, bool isDigit);
  bool TypeDigit(const dc::TdcPartLocation& loc, int digit, dc::TdcDecoded& p, bool wasTyping);
  void StepDatePart(const dc::TdcFormatToken& t, int n, dc::TdcDecoded& p);
  void KeyEnd(const dc::TdcFormatToken& t, dc::TdcDecoded& p);
  void KeyHome(const dc::TdcFormatToken& t, dc::TdcDecoded& p);
  void StepToMonthByLetter(const dc::TdcFormatToken& t, char letter, dc::TdcDecoded& p);
  void StepToWeekdayByLetter(const dc::TdcFormatToken& t, char letter, dc::TdcDecoded& p);
  void AmPmByLetter(const dc::TdcFormatToken& t, char letter, dc::TdcDecoded& p);
  void ApplyParts(const dc::TdcDecoded& p);
  void NextPart();
  void PrevPart();
  void ClearByKey();
  bool PartIsTime(int part) const;
  bool TimeShown() const;

  // Drop-down helpers.
  void CalendarChanged();
  void InstallMouseHook();
  void RemoveMouseHook();
  void DestroyCalendar();
  void Layout();

  TFieldDataLink link_;
  TdcDTEditType unboundType_ = dcDTEdtDateTime;
  std::string displayFormat_;
  TdcDateFormat dateFormat_ = dfShort;
  TDateTime value_ = 0;
  TDateTime minDate_ = 0;
  TDateTime maxDate_ = 0;
  int epoch_;
  TdcDTInterval interval_;
  TdcCalendarOptions calendarAttributes_;
  bool showButton_ = true;
  TdcButtonStyle buttonStyle_ = cbsDownArrow;
  QPixmap buttonGlyph_;
  int buttonWidth_ = 0;
  TdcBorderStyle borderStyle_ = TdcBorderStyle::bsSingle;
  bool readOnly_ = false;
  bool modified_ = false;

  bool cleared_ = true;
  int curPart_ = 1;
  bool typing_ = false;
  std::string typedDigits_;  // digits of a partly typed four-digit year
  TDateTime pending_ = 0;
  TDateTime entryValue_ = 0;
  TDateTime beforeDropValue_ = 0;
  bool focused_ = false;
  TAlignment alignment_ = taLeftJustify;
  bool closeUpGuard_ = false;
  bool escClosed_ = false;
  bool buttonClick_ = false;
  bool calendarChanging_ = false;
  bool settingText_ = false;
  bool mouseHookInstalled_ = false;
  bool inGridKeyPress_ = false;

  std::unique_ptr<TdcEditFrame> frame_;
  std::unique_ptr<TdcButtonEffects> effects_;
  TdcPopupCalendar* calendar_ = nullptr;
  TBtnWinControl* buttonContainer_ = nullptr;
  TdcDateComboButton* button_ = nullptr;
};

class TdcDBDateTimePicker : public TdcDBCustomDateTimePicker {
  Q_OBJECT
public:
  using TdcDBCustomDateTimePicker::TdcDBCustomDateTimePicker;
};
