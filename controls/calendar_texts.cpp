/*
 * Reads the texts and the epoch year from Intl() on each call; nothing is cached here.
 */
#include "controls/calendar_texts.h"

#include "controls/intl.h"

namespace dc {

std::string PopupYearLabel() { return Intl().MonthCalendar().PopupYearLabel; }
std::string EnterYearPrompt() { return Intl().MonthCalendar().EnterYearPrompt; }
int DefaultEpochYear() { return Intl().DefaultEpochYear(); }

}  // namespace dc
