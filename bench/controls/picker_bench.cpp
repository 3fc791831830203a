// Keystrokes per second into TdcDBDateTimePicker against QDateTimeEdit, and
// offscreen repaints per second of TdcMonthCalendar against QCalendarWidget
// at the same size. Each benchmark checks its widget's result.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <memory>
#include <vector>

#include "controls/date_time_picker.h"
#include "controls/month_calendar.h"
#include "platform/format.h"
#include "platform/gui/beep.h"
#include "bench/support/short_mode.h"

namespace {

// Digits carry their text as well as the key code, because a key event delivers typed characters
// through its text; movement keys leave it empty.
struct Key {
  int key;
  QString text;
};

// The caller supplies the keys for moving between parts, since the two widgets use different ones.
// "5>" becomes Key_5 with the text "5" and then nextKey without text. A character outside the
// script's alphabet is dropped silently.
std::vector<Key> Keys(const char* script, int nextKey, int backKey) {
  // Digits type themselves; '>' moves to the next part, 'u'/'d' step up and
  // down, '<' moves back.
  std::vector<Key> keys;
  for (const char* p = script; *p; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9')
      keys.push_back({Qt::Key_0 + (c - '0'), QString(QChar(c))});
    else if (c == '>')
      keys.push_back({nextKey, {}});
    else if (c == '<')
      keys.push_back({backKey, {}});
    else if (c == 'u')
      keys.push_back({Qt::Key_Up, {}});
    else if (c == 'd')
      keys.push_back({Qt::Key_Down, {}});
  }
  return keys;
}

// sendEvent delivers straight to the widget and returns when it has been handled, so the whole
// reaction falls into the timed loop and the events can live on the stack.
void Send(QWidget* w, const Key& k) {
  QKeyEvent press(QEvent::KeyPress, k.key, Qt::NoModifier, k.text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, k.key, Qt::NoModifier, k.text);
  QApplication::sendEvent(w, &release);
}

// Type 15.03.2005 10:30:45, then step every part up and down.
const char* const kPickerScript = "15>03>2005>10>30>45<<<<<ud>ud>ud>ud>ud>ud";

void BM_PickerKeystrokes(benchmark::State& state) {
  QWidget window;
  auto* picker = new TdcDBDateTimePicker(&window);
  picker->SetDisplayFormat("dd.mm.yyyy hh:nn:ss");
  picker->setGeometry(10, 10, 200, 24);
  window.show();
  picker->setFocus();
  QApplication::processEvents();
  // The script makes 41 keys: 14 digits, 5 moves on, 5 moves back, then 12 steps with 5 moves
  // between them. Each up is followed by a down on the same part, so the typed value is also the
  // expected end value.
  const auto keys = Keys(kPickerScript, Qt::Key_Right, Qt::Key_Left);
  const TDateTime expected = EncodeDateTime(2005, 3, 15, 10, 30, 45, 0);
  std::int64_t count = 0;
  for (auto _ : state) {
    // Starting from another date in each pass means that a picker which ignored its keys could not
    // end on the expected value.
    picker->SetPickerValue(EncodeDate(2000, 1, 1));
    picker->selectAll();
    for (const Key& k : keys) Send(picker, k);
    count += static_cast<std::int64_t>(keys.size());
  }
  // Value and shown text are both compared, after the loop, so only the last pass is checked and
  // the check is not timed.
  if (picker->Value() != expected || picker->text() != QStringLiteral("15.03.2005 10:30:45"))
    state.SkipWithError("the picker did not end on 15.03.2005 10:30:45");
  state.SetItemsProcessed(count);
}
BENCHMARK(BM_PickerKeystrokes)->Unit(benchmark::kMicrosecond)->Apply(bench_short::Once);

void BM_QDateTimeEditKeystrokes(benchmark::State& state) {
  QWidget window;
  auto* edit = new QDateTimeEdit(&window);
  // Qt writes months as MM and minutes as mm, where the picker's format above uses mm and nn.
  edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  edit->setGeometry(10, 10, 200, 24);
  window.show();
  edit->setFocus();
  QApplication::processEvents();
  // QDateTimeEdit moves on by itself after a full section; Tab and
  // Shift+Tab step sections.
  const auto keys = Keys("15032005103045<<<<<ud>ud>ud>ud>ud>ud", Qt::Key_Tab, Qt::Key_Backtab);
  const QDateTime expected(QDate(2005, 3, 15), QTime(10, 30, 45));
  std::int64_t count = 0;
  for (auto _ : state) {
    edit->setDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    // The previous pass ended on the seconds, so the day has to be made current again; selecting
    // it lets the first digit replace the old day.
    edit->setCurrentSection(QDateTimeEdit::DaySection);
    edit->setSelectedSection(QDateTimeEdit::DaySection);
    for (const Key& k : keys) Send(edit, k);
    count += static_cast<std::int64_t>(keys.size());
  }
  if (edit->dateTime() != expected) state.SkipWithError("QDateTimeEdit did not end on 15.03.2005 10:30:45");
  state.SetItemsProcessed(count);
}
BENCHMARK(BM_QDateTimeEditKeystrokes)->Unit(benchmark::kMicrosecond)->Apply(bench_short::Once);

// Samples every third pixel in both directions against the top left one and stops at the first
// difference. The image must not be empty.
bool NotBlank(const QImage& img) {
  const QRgb first = img.pixel(0, 0);
  for (int y = 0; y < img.height(); y += 3)
    for (int x = 0; x < img.width(); x += 3)
      if (img.pixel(x, y) != first) return true;
  return false;
}

// Repaints a calendar widget into an image, the same way for ours and the
// peer; an image of one colour means nothing was painted.
void MeasureRepaint(benchmark::State& state, QWidget& cal, const char* blankError) {
  // Takes the widget's current size, so the caller has to resize the calendar first.
  QImage img(cal.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // render paints the widget into the image without it being shown, so neither calendar needs a
    // window.
    cal.render(&img);
    benchmark::ClobberMemory();
  }
  if (!NotBlank(img)) state.SkipWithError(blankError);
  state.SetItemsProcessed(state.iterations());
}

// Both calendars are given the minimum size of TdcMonthCalendar, so they fill the same number of
// pixels.
QSize CalendarSize() {
  TdcMonthCalendar probe;
  return probe.MinimumRequiredSize();
}

void BM_MonthCalendarRepaint(benchmark::State& state) {
  TdcMonthCalendar cal;
  cal.SetDate(EncodeDate(2005, 3, 15));
  // Accepts days 5, 10, 15, 20, 25 and 30.
  cal.OnCalcBoldDay = [](TdcMonthCalendar*, TDateTime, int, int day, int, bool& accept) { accept = day % 5 == 0; };
  cal.RequestDayStates(2005, 2, 3);
  cal.resize(CalendarSize());
  MeasureRepaint(state, cal, "the month calendar painted nothing");
}
BENCHMARK(BM_MonthCalendarRepaint)->Unit(benchmark::kMicrosecond)->Apply(bench_short::Once);

void BM_QCalendarWidgetRepaint(benchmark::State& state) {
  QCalendarWidget cal;
  cal.setSelectedDate(QDate(2005, 3, 15));
  cal.resize(CalendarSize());
  MeasureRepaint(state, cal, "QCalendarWidget painted nothing");
}
BENCHMARK(BM_QCalendarWidgetRepaint)->Unit(benchmark::kMicrosecond)->Apply(bench_short::Once);

}  // namespace

int main(int argc, char** argv) {
  // Set before the QApplication is constructed, which reads it. An empty value counts as not set
  // and also becomes offscreen.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  // An empty hook, so that a message beep raised by a key has no effect during the run.
  gui::SetMessageBeepHook([](unsigned) {});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
