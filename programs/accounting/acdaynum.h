// The numbering of one day's entries in a renumbering: which entry numbers of the day's lines
// become which, so that the day's first entry receives the running number and the entries that
// follow receive the numbers after it in key order. Pure: the caller reads the day's lines and
// applies the replacements to every file that carries the numbers. Owns no state.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/core/status.h"

namespace ac {

using rt::Status;

// The answer of a day that had to move its later entries out of the way first: the day is to be
// numbered again from the same running number.
inline constexpr Status kAcDayAgain = 124;

struct AcDayRenumbered {
  Status status = 0;  // 0, or kAcDayAgain
  int64_t n = 0;      // the running number after the day (the last number given)
  // Each replacement of an old number by a new one over every line of the day, in order.
  std::vector<std::pair<int64_t, int64_t>> replaced;
};

// numbers: the entry number of each line of the day, in key order; n: the running number, which
// the day's first entry receives. A line that already carries the number it is to receive keeps
// it; when a later line carries the number that an earlier entry is to receive, the entries
// from that line on are first moved above the day's highest number and the answer is
// kAcDayAgain (numbers stays as the moves left it).
AcDayRenumbered AcDayRenumber(std::vector<int64_t>& numbers, int64_t n);

}  // namespace ac
