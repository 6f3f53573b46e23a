// The numbering of one day's entries: the rules applied line by line in key order, every
// replacement applied at once to all the day's lines that carry the old number, as the update
// of the files does.
#include "programs/accounting/acdaynum.h"

namespace ac {

namespace {

void _replace(std::vector<int64_t>& numbers, int64_t old, int64_t now, AcDayRenumbered* out) {
  for (int64_t& v : numbers) {
    if (v == old) v = now;
  }
  out->replaced.emplace_back(old, now);
}

// Whether a line after line i carries n: the lines are scanned until one carries n or one
// carries more than n.
bool _numberTaken(const std::vector<int64_t>& numbers, size_t i, int64_t n) {
  for (size_t k = i + 1; k < numbers.size(); ++k) {
    if (numbers[k] == n) return true;
    if (numbers[k] > n) return false;
  }
  return false;
}

// From line i on, each line whose old number differs from the line before's (the first
// compared against 1) goes above the day's highest number, read from its last line.
void _moveRest(std::vector<int64_t>& numbers, size_t i, AcDayRenumbered* out) {
  int64_t next = numbers.back();
  int64_t previous = 1;
  const std::vector<int64_t> old = numbers;
  for (size_t k = i; k < old.size(); ++k) {
    if (old[k] != previous) _replace(numbers, old[k], ++next, out);
    previous = old[k];
  }
}

}  // namespace

AcDayRenumbered AcDayRenumber(std::vector<int64_t>& numbers, int64_t n) {
  AcDayRenumbered out;
  for (size_t i = 0; i < numbers.size(); ++i) {
    const int64_t v = numbers[i];
    if (v == n) continue;
    if (i != 0 && v == n + 1) {
      ++n;
      continue;
    }
    if (v <= n + 1 && _numberTaken(numbers, i, n)) {
      _moveRest(numbers, i, &out);
      out.status = kAcDayAgain;
      out.n = n;
      return out;
    }
    if (i != 0) ++n;
    _replace(numbers, v, n, &out);
    // The other lines of that entry carry the new number now and are passed over.
    while (i + 1 < numbers.size() && numbers[i + 1] == n) ++i;
  }
  out.n = n;
  return out;
}

}  // namespace ac
