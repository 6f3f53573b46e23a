// Dates of the language, kept as YYYYMMDD: 32-bit integers (year × 10000 + month × 100 + day)
// or 8-digit texts. Parts of a date, validity, adding days, months or years, differences,
// and today's local date. Owns no state.
#pragma once
#include <cstdint>

#include "runtime/core/strpair.h"

namespace rt {

// Parts of a date, as flags (DateTextPart, DateSetParts) and as units (DateAdd).
inline constexpr uint16_t kDateDay = 1;
inline constexpr uint16_t kDateMonth = 2;
inline constexpr uint16_t kDateYear = 4;
inline constexpr uint16_t kDateWhole = 15;
// DateAdd: an amount of this or more is itself a date, and the difference is measured.
inline constexpr int32_t kDateMeasureFrom = 10001;
inline constexpr uint16_t kDateTextLength = 8;

// Days of a month: 30 for April, June, September and November, 28 or 29 for February (29 in
// every year divisible by 4: there is no century rule), and 31 for every other month number.
int DateMonthLength(int month, int year);
// True for a year of 0 to 9999, a month of 1 to 12 and a day within that month.
bool DateValid(int32_t date);

// Parts of a date text: flag 1 the day (its last two characters), 2 the month (the two before
// them), 4 the year (its first four), each read by StrToInt. Any other flags give the
// selected parts scaled into place, so 15 gives the whole date as the integer.
int32_t DateTextPart(StrPair text, uint16_t flags);
int32_t DateFromParts(int32_t day, int32_t month, int32_t year);
// Temporary 8-digit text of a date; "" when the date is not valid.
StrPair DateText(int32_t date);
// Days of the month of a date text.
int32_t DateMonthDays(StrPair dateText);
// With an amount below kDateMeasureFrom, the date plus amount days (unit 1), months (2) or
// years (4); with an amount of kDateMeasureFrom or more, the difference date - amount in that
// unit. A unit with several of those bits uses the smallest one.
int32_t DateAdd(StrPair date, int32_t amount, uint16_t unit);
// The date text with its day (1), month (2) and/or year (4) replaced by value; "" when the
// result is not a valid date.
StrPair DateSetParts(StrPair date, int32_t value, uint16_t flags);
// Today's local date.
int32_t DateToday();
// The local date of a time value (seconds since the epoch); 0 for a negative value.
int32_t DateOfTime(int64_t time);

}  // namespace rt
