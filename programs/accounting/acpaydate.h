// Due dates of payment schedules: the date of instalment n from a first date, a first offset,
// a day or month step and an optional list of pay days, and the native "PayDate$" that gives
// it to procedures. Pure date arithmetic; owns no state.
#pragma once
#include <cstdint>

#include "runtime/core/fn.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace ac {

using rt::Status;
using rt::StrPair;

// Pay days are the day numbers 1 to 31 of a comma list; anything else in it is ignored.
inline constexpr int kPayDayMax = 31;
// A first offset that is a multiple of this many days counts whole months when there is no
// day step ("30 days" means "one month" in a schedule).
inline constexpr int kPayDaysPerMonth = 30;

// The date (YYYYMMDD) moved forward to the next pay day of the list: the nearest listed day at
// or after its day, a listed day beyond the month's length meaning the month's last day; when
// none is left in the month, the smallest listed day of the next month (clipped to that
// month). A list without a valid day leaves the date as it is. 0 when the result would pass
// the last valid date.
int32_t PayDayAdjust(int32_t date, StrPair payDays);

// The due date of instalment n: n 0 is the date itself; otherwise the date plus first (whole
// months for a non-zero multiple of 30 when d is 0, else days), then for n > 1 plus (n - 1)
// steps of d days (or, when d is 0, of m months; months clip the day to the month's length),
// then moved to a pay day of the list. date must be valid; 0 when the result is no valid date.
int32_t PayDateCompute(int32_t date, int32_t first, int32_t d, int32_t m, int32_t n, StrPair payDays);

// PayDate$ (date$, first#, days#, months#, n# [, paydays$]): the due date as an 8-digit text.
// 147 for a count other than 5 or 6, 128 for an argument of the wrong kind, 163 for a date
// that is not valid (with n 0 the date comes back as given, unchecked) or a result beyond the
// last valid date.
Status PayDateNative(const rt::FnArgKinds& kinds);
// Registers "PayDate$" with PayDateNative; the answer of FnRegister.
Status PayDateStrRegister();

}  // namespace ac
