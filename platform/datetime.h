#pragma once
// TDateTime: days since 1899-12-30 as a double; the fraction is the time of
// day. Negative values count back with a positive fraction (-1.25 is
// 1899-12-29 06:00), as the original platform defines them.

#include <cstdint>

using TDateTime = double;

constexpr TDateTime UnixDateDelta = 25569.0;  // 1970-01-01
constexpr double MSecsPerDay = 86400000.0;

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);

// Raise EConvertError with the platform's German message for an invalid
// date ("Ungültiges Argument für Datumskodierung") or time ("Ungültiges
// Argument für Zeitkodierung").
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);
// 1 = Sunday ... 7 = Saturday (the platform's DayOfWeek).
int DayOfWeek(TDateTime dt);

// Whole days (truncated toward zero) and time of day.
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

// From the process clock (platform/clock.h), local time.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Unix seconds (UTC) <-> TDateTime (no time-zone shift).
TDateTime UnixToDateTime(std::int64_t seconds);
std::int64_t DateTimeToUnix(TDateTime dt);
