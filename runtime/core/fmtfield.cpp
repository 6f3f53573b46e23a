// Field values and edit masks: conversions between the stored, display and input forms of the
// type letters, and the filling of masks. A number is never cut to fit a field: where its
// integer digits do not fit, the callers that store it get 168 instead of a shortened value.
#include "runtime/core/fmtfield.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/core/date.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/fmt.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"

namespace rt {

namespace {

enum class FieldKind { kText, kDigits, kCode, kDate, kDateBlank, kLogical, kInteger, kDecimal, kNone };

constexpr uint16_t kInputMax = 20;  // characters of a number typed by the user

FieldKind _kindOf(char type) {
  char t = (type >= 'a' && type <= 'z') ? static_cast<char>(type - 'a' + 'A') : type;
  if (t >= '1' && t <= '9') return FieldKind::kDecimal;
  if (static_cast<uint8_t>(t) < 'A') return FieldKind::kInteger;  // '0' too: no decimals
  switch (t) {
    case 'A':
    case 'P':
      return FieldKind::kText;
    case 'B':
      return FieldKind::kDigits;
    case 'C':
      return FieldKind::kCode;
    case 'D':
      return FieldKind::kDate;
    case 'F':
      return FieldKind::kDateBlank;
    case 'L':
      return FieldKind::kLogical;
    case 'N':
      return FieldKind::kInteger;
    default:
      return FieldKind::kNone;
  }
}

bool _isNumeric(FieldKind kind) { return kind == FieldKind::kInteger || kind == FieldKind::kDecimal; }

bool _isDigit(char c) { return c >= '0' && c <= '9'; }


// value in width bytes: left-aligned (blanks after) or right-aligned (blanks before), cut to
// the width from the right end.
StrPair _pad(StrPair value, uint16_t width, bool right) {
  if (StrIsStatus(value)) return value;
  StrPair out = TmpAlloc(width, ' ');
  if (StrIsStatus(out)) return out;
  uint16_t n = std::min(value.len, width);
  char* at = const_cast<char*>(out.ptr);  // a fresh entry of the stack, ours to fill
  if (n != 0) std::memcpy(right ? at + (width - n) : at, value.ptr, n);
  return out;
}

StrPair _blanks(uint16_t width) { return TmpAlloc(width, ' '); }

// Number masks ----------------------------------------------------------------------

struct NumberFill {
  StrPair text;
  bool overflow;  // digits or the sign did not fit and were dropped
};

// Rounds the decimal digits intPart.fracPart to decimals places, halves away from zero (the
// sign is kept apart). A carry past the first digit adds one.
void _roundDecimals(std::string& intPart, std::string& fracPart, size_t decimals) {
  if (fracPart.size() <= decimals) return;
  bool up = fracPart[decimals] >= '5' && fracPart[decimals] <= '9';
  fracPart.resize(decimals);
  if (!up) return;
  std::string all = intPart + fracPart;
  size_t i = all.size();
  while (i > 0) {
    --i;
    if (!_isDigit(all[i])) return;  // no digit to carry into: leave the value as it is
    if (all[i] != '9') {
      ++all[i];
      break;
    }
    all[i] = '0';
    if (i == 0) all.insert(all.begin(), '1');
  }
  if (all.empty()) all.push_back('1');  // nothing before the rounded-up digit: ".5" becomes "1"
  size_t intLength = all.size() - fracPart.size();
  intPart = all.substr(0, intLength);
  fracPart = all.substr(intLength);
}

// A mask position left of the value's digits: a value without integer digits shows "0." where
// there is room, and the sign goes next; on the number's last position a pending sign goes first
// ("-.50", never "0.50"). Answers whether the position was filled.
bool _fillPending(char c, bool last, bool* zeroPending, bool* signPending, char* out) {
  if (*zeroPending) {
    *zeroPending = false;
    if ((c == '#' || c == '0') && !(*signPending && last)) {
      *out = '0';
      return true;
    }
  }
  if (*signPending) {
    *out = '-';
    *signPending = false;
    return true;
  }
  return false;
}

// A plain number (blanks around, an optional '-', digits, an optional point followed by digits)
// in a mask of '#' and ',' with at most one point, only '#' after it, and '#' at both ends, when
// it fits without giving up a group or a decimal and holds no more decimals than the mask: the
// columns of most reports. Such a value needs none of the general fill's rounding and reshaping,
// so _maskNumber lays it out directly with the same walk; anything else goes the general way.
struct GroupedNumber {
  bool negative = false;
  uint16_t intBegin = 0, intEnd = 0, fracBegin = 0, fracEnd = 0;
  size_t decimals = 0;
};
constexpr uint16_t kGroupedMaskMax = 64;

bool _groupedNumber(StrPair mask, StrPair value, GroupedNumber* g) {
  if (mask.len == 0 || mask.len > kGroupedMaskMax || mask.ptr[0] != '#' || mask.ptr[mask.len - 1] != '#') return false;
  int point = -1;
  size_t intPositions = 0;
  for (int i = 0; i < mask.len; ++i) {
    const char c = mask.ptr[i];
    if (c == '#') {
      if (point < 0) ++intPositions;
    } else if (c == '.') {
      if (point >= 0) return false;
      point = i;
    } else if (c != ',' || point >= 0) {
      return false;
    }
  }
  g->decimals = point < 0 ? 0 : static_cast<size_t>(mask.len - point - 1);
  uint16_t b = 0, e = value.len;
  while (b < e && value.ptr[b] == ' ') ++b;
  while (e > b && value.ptr[e - 1] == ' ') --e;
  g->negative = b < e && value.ptr[b] == '-';
  if (g->negative) ++b;
  const uint16_t digitsBegin = b;
  while (b < e && _isDigit(value.ptr[b])) ++b;
  g->intEnd = b;
  g->fracBegin = g->fracEnd = b;
  if (b < e && value.ptr[b] == '.') {
    g->fracBegin = ++b;
    while (b < e && _isDigit(value.ptr[b])) ++b;
    g->fracEnd = b;
    if (g->fracEnd == g->fracBegin) return false;
  }
  if (b != e || g->intEnd == digitsBegin) return false;
  g->intBegin = digitsBegin;
  while (g->intBegin < g->intEnd && value.ptr[g->intBegin] == '0') ++g->intBegin;
  const size_t intDigits = g->intEnd - g->intBegin;
  return static_cast<size_t>(g->fracEnd - g->fracBegin) <= g->decimals &&
         intDigits + (g->negative ? 1 : 0) <= intPositions;
}

// The fill of _maskNumber for a value _groupedNumber accepted: number gets mask.len bytes.
bool _fillGroupedNumber(StrPair mask, StrPair value, const GroupedNumber& g, char decimal, char thousands,
                        char* number) {
  char digits[kGroupedMaskMax + 1];
  size_t count = g.intEnd - g.intBegin;
  std::memcpy(digits, value.ptr + g.intBegin, count);
  if (g.decimals > 0) {
    const size_t fracDigits = g.fracEnd - g.fracBegin;
    digits[count++] = '.';
    std::memcpy(digits + count, value.ptr + g.fracBegin, fracDigits);
    count += fracDigits;
    for (size_t i = fracDigits; i < g.decimals; ++i) digits[count++] = '0';
  }
  bool zeroPending = g.intEnd == g.intBegin;
  bool signPending = g.negative;
  long next = static_cast<long>(count) - 1;
  for (long i = mask.len - 1; i >= 0; --i) {
    const char c = mask.ptr[i];
    const char left = i > 0 ? mask.ptr[i - 1] : '\0';
    if (next >= 0) {
      if (c == ',') {
        number[i] = thousands;
        continue;
      }
      const char d = digits[next--];
      number[i] = d == '.' ? decimal : d;
      continue;
    }
    if (_fillPending(c, i == 0, &zeroPending, &signPending, &number[i])) continue;
    if (c == '#') {
      number[i] = ' ';
    } else if (c == ',') {
      number[i] = left == '#' ? ' ' : thousands;
    } else {
      number[i] = decimal;
    }
  }
  return next >= 0 || signPending;
}

NumberFill _maskNumber(StrPair mask, StrPair value, char decimal, char thousands) {
  if (StrIsStatus(mask)) return {mask, false};
  if (StrIsStatus(value)) return {value, false};
  if (GroupedNumber g; _groupedNumber(mask, value, &g)) {
    StrPair out = TmpAlloc(mask.len, 255);
    if (StrIsStatus(out)) return {out, false};
    // A fresh entry of the stack, ours to fill.
    const bool overflow = _fillGroupedNumber(mask, value, g, decimal, thousands, const_cast<char*>(out.ptr));
    return {out, overflow};
  }
  // The mask's number part runs from its first digit position to its last; a point right
  // before the first one (a mask without integer positions, ".##") belongs to it.
  int first = -1;
  int last = -1;
  for (int i = 0; i < mask.len; ++i) {
    if (mask.ptr[i] == '#' || mask.ptr[i] == '0') {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return {mask, false};
  if (first > 0 && mask.ptr[first - 1] == '.') --first;
  std::string work(mask.ptr + first, static_cast<size_t>(last - first + 1));

  // The value: trimmed, trailing non-digits dropped, the sign kept apart, no leading zeros.
  StrPair trimmed = StrTrim(value, kTrimBoth);
  std::string v(trimmed.ptr, trimmed.len);
  while (!v.empty() && !_isDigit(v.back())) v.pop_back();
  bool negative = !v.empty() && v[0] == '-';
  if (negative) v.erase(0, 1);
  const bool empty = v.empty();
  size_t pointInValue = v.find('.');
  std::string intPart = v.substr(0, pointInValue);
  std::string fracPart = pointInValue == std::string::npos ? std::string() : v.substr(pointInValue + 1);
  while (!intPart.empty() && intPart[0] == '0') intPart.erase(0, 1);

  size_t point = work.find('.');
  size_t decimals = point == std::string::npos ? 0 : work.size() - point - 1;
  size_t intEnd = point == std::string::npos ? work.size() : point;
  size_t commas = static_cast<size_t>(std::count(work.begin(), work.begin() + static_cast<long>(intEnd), ','));
  size_t intPositions = intEnd - commas;
  bool keptCommas = true;

  // The sign needs a position as much as a digit does: a negative amount never loses it while
  // decimals can still be given up.
  std::string roundedInt;
  std::string roundedFrac;
  size_t needed = intPart.size() + (negative ? 1 : 0);
  for (;;) {
    if (needed > intPositions && commas > 0 && keptCommas) {
      for (size_t i = 0; i < intEnd && i < work.size(); ++i) {
        if (work[i] == ',') work[i] = '#';
      }
      intPositions += commas;
      keptCommas = false;
    }
    while (needed > intPositions && decimals > 0) {
      // The point moves one place right, giving up a decimal; the last one takes it along.
      work[point] = work[point + 1];
      work[point + 1] = '.';
      ++point;
      --decimals;
      ++intPositions;
      if (decimals == 0) {
        work[point] = '#';
        point = std::string::npos;
        ++intPositions;
      }
    }
    roundedInt = intPart;
    roundedFrac = fracPart;
    _roundDecimals(roundedInt, roundedFrac, decimals);
    size_t neededNow = roundedInt.size() + (negative ? 1 : 0);
    if (neededNow <= needed) break;
    needed = neededNow;  // rounding carried into a new digit: fit that one too
  }
  roundedFrac.resize(decimals, '0');

  std::string digits;
  if (!empty) digits = decimals > 0 ? roundedInt + "." + roundedFrac : roundedInt;
  bool zeroPending = !empty && roundedInt.empty();
  bool signPending = negative && !empty;

  StrPair out = TmpAlloc(mask.len, 255);
  if (StrIsStatus(out)) return {out, false};
  char* at = const_cast<char*>(out.ptr);
  std::memcpy(at, mask.ptr, mask.len);  // the parts around the number stay as they are
  char* number = at + first;
  long next = static_cast<long>(digits.size()) - 1;
  for (long i = static_cast<long>(work.size()) - 1; i >= 0; --i) {
    char c = work[static_cast<size_t>(i)];
    char left = i > 0 ? work[static_cast<size_t>(i - 1)] : '\0';
    if (next >= 0) {
      if (c == ',' && keptCommas) {
        number[i] = thousands;
        continue;
      }
      char d = digits[static_cast<size_t>(next--)];
      number[i] = d == '.' ? decimal : d;
      continue;
    }
    if (_fillPending(c, i == 0, &zeroPending, &signPending, &number[i])) continue;
    switch (c) {
      case '#':
        number[i] = ' ';
        break;
      case ',':
        number[i] = left == '#' ? ' ' : thousands;
        break;
      case '.':
        number[i] = (empty && left == '#') ? ' ' : decimal;
        break;
      default:
        number[i] = c;
        break;
    }
  }
  return {out, next >= 0 || signPending};
}

NumberFill _maskNumberLocale(StrPair mask, StrPair value, bool defaultFormats) {
  if (defaultFormats) return _maskNumber(mask, value, '.', ',');
  FmtLocale locale = FmtLocaleGet();
  return _maskNumber(mask, value, locale.decimal, locale.thousands);
}

// A stored number written straight into its mask, for the form rows bring: an optional '-',
// digits, and an optional point with no more decimals than the mask holds, in a mask of '#' with
// at most one point and a digit position at each end. Anything else (rounding, a value too wide,
// blanks inside, a bare point) answers false and goes through _maskNumber, whose result this is
// for those values.
// number gets mask.len bytes; false leaves it in any state.
bool _fillPlainNumber(StrPair mask, StrPair value, char* number) {
  if (mask.len == 0 || mask.ptr[0] != '#' || mask.ptr[mask.len - 1] != '#') return false;
  int maskPoint = -1;
  for (int i = 0; i < mask.len; ++i) {
    if (mask.ptr[i] == '.') {
      if (maskPoint >= 0) return false;
      maskPoint = i;
    } else if (mask.ptr[i] != '#') {
      return false;
    }
  }
  const size_t decimals = maskPoint < 0 ? 0 : mask.len - maskPoint - 1;
  const size_t intPositions = maskPoint < 0 ? mask.len : static_cast<size_t>(maskPoint);

  uint16_t b = 0, e = value.len;
  while (b < e && value.ptr[b] == ' ') ++b;
  while (e > b && value.ptr[e - 1] == ' ') --e;
  const bool negative = b < e && value.ptr[b] == '-';
  if (negative) ++b;
  uint16_t intBegin = b;
  while (b < e && _isDigit(value.ptr[b])) ++b;
  const uint16_t intEnd = b;
  uint16_t fracBegin = b, fracEnd = b;
  if (b < e && value.ptr[b] == '.') {
    fracBegin = ++b;
    while (b < e && _isDigit(value.ptr[b])) ++b;
    fracEnd = b;
    if (fracEnd == fracBegin) return false;
  }
  if (b != e || intEnd == intBegin) return false;
  while (intBegin < intEnd && value.ptr[intBegin] == '0') ++intBegin;
  const size_t intDigits = intEnd - intBegin;
  const size_t fracDigits = fracEnd - fracBegin;
  if (fracDigits > decimals || intDigits + (negative ? 1 : 0) > intPositions) return false;

  // The digits as _maskNumber lays them: integer digits, then the point and the decimals
  // filled with zeros.
  char digits[64];
  if (mask.len > sizeof digits - 1) return false;
  size_t count = 0;
  std::memcpy(digits, value.ptr + intBegin, intDigits);
  count = intDigits;
  if (decimals > 0) {
    digits[count++] = '.';
    std::memcpy(digits + count, value.ptr + fracBegin, fracDigits);
    count += fracDigits;
    for (size_t i = fracDigits; i < decimals; ++i) digits[count++] = '0';
  }
  bool zeroPending = intDigits == 0;
  bool signPending = negative;

  long next = static_cast<long>(count) - 1;
  for (long i = mask.len - 1; i >= 0; --i) {
    const char c = mask.ptr[i];
    if (next >= 0) {
      number[i] = digits[next--];
      continue;
    }
    if (_fillPending(c, i == 0, &zeroPending, &signPending, &number[i])) continue;
    number[i] = c == '#' ? ' ' : '.';
  }
  return next < 0 && !signPending;
}

bool _storePlainNumber(StrPair mask, StrPair value, StrPair* out) {
  StrPair text = TmpAlloc(mask.len, 255);
  if (StrIsStatus(text)) return false;
  // A fresh entry of the stack, ours to fill.
  if (!_fillPlainNumber(mask, value, const_cast<char*>(text.ptr))) return false;
  *out = text;
  return true;
}

// A stored number: through the type's mask with '.', refused with 168 when it does not fit.
StrPair _storeNumber(char type, StrPair value, uint16_t width) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair mask = FmtTypeMask(type, width, 1);
  if (StrPair plain{}; !StrIsStatus(mask) && !StrIsStatus(value) && _storePlainNumber(mask, value, &plain)) {
    return TmpReturn(m, plain);
  }
  NumberFill fill = _maskNumber(mask, value, '.', ',');
  if (StrIsStatus(fill.text)) return TmpReturn(m, fill.text);
  if (fill.overflow) {
    TmpMark(m);
    return _statusPair(kStatusDataOutBound);
  }
  return TmpReturn(m, fill.text);
}


// The display mask of an amount: the type's mask of the same width with a thousands position
// before every third integer digit ("###,###.##" for a width of 10 and two decimals). A value
// with more integer digits than the grouped mask holds takes the separators' positions, so
// nothing that the ungrouped mask shows is lost.
StrPair _groupedTypeMask(char type, uint16_t width) {
  StrPair mask = FmtTypeMask(type, width, 1);
  if (StrIsStatus(mask) || mask.len == 0) return mask;
  char* text = const_cast<char*>(mask.ptr);  // a fresh entry of the stack, ours to fill
  int point = -1;
  for (int i = mask.len - 1; i >= 0; --i) {
    if (text[i] == '.') {
      point = i;
      break;
    }
  }
  const int intEnd = point < 0 ? mask.len : point;
  for (int p = intEnd - 1, count = 1; p > 0; --p, ++count) {
    if (count % 4 == 0) text[p] = ',';
  }
  return mask;
}

// Typed numbers --------------------------------------------------------------------------

constexpr size_t kTypedIntegerMax = 18;  // integer digits a scaled 64-bit number can hold
constexpr size_t kTypedExponentMax = 2;  // digits of a 'D' exponent

bool _allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return _isDigit(c); });
}

// Digits written in groups of three: a first group of one to three digits (not a lone zero
// or a zero-led group, which reads as a decimal point: "0.500"), then groups of exactly three.
bool _grouped(const std::string& s, char separator) {
  size_t at = s.find(separator);
  if (at == std::string::npos || at == 0 || at > 3 || s[0] == '0') return false;
  if (!_allDigits(s.substr(0, at))) return false;
  while (at != std::string::npos) {
    size_t next = s.find(separator, at + 1);
    size_t end = next == std::string::npos ? s.size() : next;
    if (end - at - 1 != 3 || !_allDigits(s.substr(at + 1, 3))) return false;
    at = next;
  }
  return true;
}

std::string _withoutChar(std::string s, char c) {
  s.erase(std::remove(s.begin(), s.end(), c), s.end());
  return s;
}

}  // namespace

// Edit masks ------------------------------------------------------------------------------

StrPair FmtTypeMask(char type, uint16_t width, uint16_t pointDot) {
  FieldKind kind = _kindOf(type);
  char letter = (type >= 'a' && type <= 'z') ? static_cast<char>(type - 'a' + 'A') : type;
  char fill;
  if (letter == 'A' || letter == 'B' || letter == 'D' || letter == 'L') {
    fill = '\\';
  } else if (_isNumeric(kind)) {
    fill = '#';
  } else {
    return kStrEmpty;
  }
  StrPair mask = TmpAlloc(width, static_cast<uint8_t>(fill));
  if (StrIsStatus(mask) || kind != FieldKind::kDecimal) return mask;
  int pointAt = static_cast<int>(width) - (letter - '0') - 1;
  if (pointAt >= 0) const_cast<char*>(mask.ptr)[pointAt] = pointDot == 1 ? '.' : FmtLocaleGet().decimal;
  return mask;
}

StrPair FmtMaskLocalise(StrPair mask) {
  if (StrIsStatus(mask)) return mask;
  uint16_t at = StrFind(mask, _lit(",."), kQuoteSkip);
  if (at == kNotFound || at == 0) return mask;
  uint16_t m = TmpMark(kTmpCurrent);
  int decimals = StrToInt(StrMid(mask, at + 2, 0xFFFF));
  StrPair counts = DynStrGet(kSlotIdentity, kIdentMaskDecimals);
  if (counts.len != 0) decimals = StrListItemInt(counts, ',', static_cast<uint16_t>(decimals + 1));
  if (decimals < 0) decimals = 0;
  int end = at + 2;
  while (end < mask.len && _isDigit(mask.ptr[end])) ++end;
  int first = -1;
  for (int i = 0; i < mask.len; ++i) {
    if (mask.ptr[i] == '#' || mask.ptr[i] == '0') {
      first = i;
      break;
    }
  }
  if (first < 0 || first >= at) {
    TmpMark(m);
    return mask;
  }
  const char unit = mask.ptr[at - 1];    // the character right before ",.": decimals and units
  const char digit = mask.ptr[first];    // the mask's first digit position
  StrPair out = TmpPush(mask);
  if (StrIsStatus(out)) return TmpReturn(m, out);
  char* text = const_cast<char*>(out.ptr);
  int p = end - 1;
  for (int k = 0; k < decimals && p >= first; ++k) text[p--] = unit;
  if (decimals > 0 && p >= first) text[p--] = '.';
  for (int count = 1; p >= first; ++count, --p) {
    char c = count == 1 ? unit : (count % 4 == 0 ? ',' : digit);
    if (p == first && c == ',') c = digit;  // never a separator in front of the number
    text[p] = c;
  }
  return TmpReturn(m, out);
}

StrPair FmtMaskOf(StrPair maskOrType) {
  if (StrIsStatus(maskOrType) || maskOrType.len == 0) return maskOrType;
  char c = maskOrType.ptr[0];
  if (c == '\\' || c == '#' || c == '0') return FmtMaskLocalise(maskOrType);
  int width = StrToInt(StrMid(maskOrType, 1, 0xFFFF));
  if (width <= 0) return kStrEmpty;
  return FmtTypeMask(c, static_cast<uint16_t>(width), 1);
}

StrPair FmtMaskNumber(StrPair mask, StrPair value, bool defaultFormats) {
  return _maskNumberLocale(mask, value, defaultFormats).text;
}

StrPair FmtMaskText(StrPair mask, StrPair value, char kind) {
  if (StrIsStatus(mask)) return mask;
  if (StrIsStatus(value)) return value;
  if (kind == '\0') {
    uint16_t at = StrFindAny(mask, _lit("\\?#0"), kQuotePlain);
    kind = at == kNotFound ? '\0' : mask.ptr[at];
  }
  const bool samePosition = kind == '?' || kind == '0';
  StrPair out = TmpPush(mask);
  if (StrIsStatus(out)) return out;
  char* text = const_cast<char*>(out.ptr);
  uint16_t next = 0;
  for (uint16_t i = 0; i < mask.len; ++i) {
    char c = mask.ptr[i];
    if (c == '\\' || (c == '?' && !samePosition)) {
      text[i] = next < value.len ? value.ptr[next] : ' ';
      ++next;
    } else if (c == '?') {
      text[i] = i < value.len ? value.ptr[i] : ' ';
    }
  }
  return out;
}

StrPair FmtApplyMask(StrPair mask, StrPair value) {
  if (StrIsStatus(mask)) return mask;
  if (StrIsStatus(value)) return value;
  // A mask of '\\' alone, the text columns of reports: the value's first characters, blanks
  // where it runs out, as the placeholder walk below gives them.
  if (mask.len != 0 && std::all_of(mask.ptr, mask.ptr + mask.len, [](char c) { return c == '\\'; })) {
    StrPair out = TmpAlloc(mask.len, ' ');
    if (StrIsStatus(out)) return out;
    if (value.len != 0) std::memcpy(const_cast<char*>(out.ptr), value.ptr, std::min(value.len, mask.len));
    return out;
  }
  uint16_t at = StrFindAny(mask, _lit("\\?#0"), kQuotePlain);
  if (at == kNotFound) return mask;
  char kind = mask.ptr[at];
  if (kind == '#' || kind == '0') {
    if (StrOnlyChars(value, _lit(kFmtNumberChars))) return FmtMaskNumber(mask, value, false);
    if (StrFindAny(mask, _lit("\\?"), kQuotePlain) == kNotFound) return mask;
  }
  // A '\' followed by blanks up to the next '\' makes those blanks placeholders too.
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair prepared = TmpPush(mask);
  if (StrIsStatus(prepared)) return prepared;
  char* text = const_cast<char*>(prepared.ptr);
  for (uint16_t i = 0; i < prepared.len; ++i) {
    if (text[i] != '\\') continue;
    uint16_t j = static_cast<uint16_t>(i + 1);
    while (j < prepared.len && text[j] == ' ') ++j;
    if (j < prepared.len && text[j] == '\\') std::memset(text + i + 1, '\\', j - i - 1);
  }
  return TmpReturn(m, FmtMaskText(prepared, value, kind));
}

// Field values ------------------------------------------------------------------------

StrPair FmtPadField(char type, StrPair value, uint16_t width) {
  if (StrIsStatus(value)) return value;
  switch (_kindOf(type)) {
    case FieldKind::kText:
    case FieldKind::kDigits:
    case FieldKind::kCode:
      return _pad(value, width, false);
    case FieldKind::kDate:
    case FieldKind::kDateBlank:
      // A stored date in a field of 6 keeps YYMMDD.
      if (value.len == kDateTextLength && width == 6) value = StrMid(value, 2, 0xFFFF);
      return _pad(value, width, false);
    case FieldKind::kLogical:
    case FieldKind::kInteger:
    case FieldKind::kDecimal: {
      StrPair trimmed = StrTrim(value, kTrimBoth);
      if (trimmed.len <= width) return _pad(trimmed, width, true);
      uint16_t point = StrFindChar(trimmed, '.', kQuotePlain);
      uint16_t intLength = point == kNotFound ? trimmed.len : point;
      if (intLength > width) return _statusPair(kStatusDataOutBound);
      // As many decimals as fit: the point right after the integer part, when a decimal
      // digit still has room after it.
      uint16_t m = TmpMark(kTmpCurrent);
      StrPair mask = TmpAlloc(width, '#');
      if (StrIsStatus(mask)) return mask;
      if (width - intLength >= 2) const_cast<char*>(mask.ptr)[intLength] = '.';
      NumberFill fill = _maskNumber(mask, trimmed, '.', ',');
      if (!StrIsStatus(fill.text) && fill.overflow) {
        TmpMark(m);
        return _statusPair(kStatusDataOutBound);
      }
      return TmpReturn(m, fill.text);
    }
    case FieldKind::kNone:
    default:
      return _blanks(width);
  }
}

StrPair FmtFieldStore(char type, StrPair value, uint16_t width) {
  if (StrIsStatus(value)) return value;
  if (_isNumeric(_kindOf(type))) return _storeNumber(type, value, width);
  return FmtPadField(type, value, width);
}

bool FmtFieldStoreInto(char type, std::string_view value, uint16_t width, char* out, uint16_t room) {
  if (room > width || value.size() > 0xFFFF) return false;
  const FieldKind kind = _kindOf(type);
  switch (kind) {
    case FieldKind::kDate:
    case FieldKind::kDateBlank:
      if (value.size() == kDateTextLength && width == 6) value.remove_prefix(2);
      [[fallthrough]];
    case FieldKind::kText:
    case FieldKind::kDigits:
    case FieldKind::kCode: {
      const size_t n = std::min<size_t>(value.size(), room);
      if (n != 0) std::memcpy(out, value.data(), n);
      std::memset(out + n, ' ', room - n);
      return true;
    }
    case FieldKind::kInteger:
    case FieldKind::kDecimal: {
      // The type's mask with '.', as FmtTypeMask lays it, kept off the stack.
      char mask[64];
      char number[64];
      if (width == 0 || width > sizeof mask) return false;
      std::memset(mask, '#', width);
      if (kind == FieldKind::kDecimal) {
        const char letter = (type >= 'a' && type <= 'z') ? static_cast<char>(type - 'a' + 'A') : type;
        const int pointAt = static_cast<int>(width) - (letter - '0') - 1;
        if (pointAt >= 0) mask[pointAt] = '.';
      }
      const StrPair text{value.data(), static_cast<uint16_t>(value.size())};
      if (!_fillPlainNumber(StrPair{mask, width}, text, number)) return false;
      std::memcpy(out, number, room);
      return true;
    }
    default:
      return false;
  }
}

StrPair FmtFieldText(char type, StrPair value, uint16_t width) {
  if (StrIsStatus(value)) return value;
  FieldKind kind = _kindOf(type);
  switch (kind) {
    case FieldKind::kText:
    case FieldKind::kDigits:
    case FieldKind::kCode:
      return _pad(value, width, false);
    case FieldKind::kDate:
    case FieldKind::kDateBlank: {
      uint16_t m = TmpMark(kTmpCurrent);
      StrPair date = StrTrim(value, kTrimBoth);
      if (date.len == 0 && kind == FieldKind::kDateBlank) return TmpReturn(m, _blanks(width));
      if (date.len == 6 && StrOnlyChars(date, _lit("0123456789"))) {
        // YYMMDD of a short date field.
        int32_t whole = DateFromParts(StrToInt(StrMid(date, 4, 2)), StrToInt(StrMid(date, 2, 2)),
                                      FmtYear2to4(StrToInt(StrMid(date, 0, 2))));
        date = DateText(whole);
        if (date.len == 0) return TmpReturn(m, _blanks(width));
      }
      if (width == 8) return TmpReturn(m, FmtDate(date, kFmtDateShort));
      if (width == 10) return TmpReturn(m, FmtDate(date, kFmtDateFull));
      return TmpReturn(m, _blanks(width));
    }
    case FieldKind::kLogical: {
      uint16_t m = TmpMark(kTmpCurrent);
      FmtLocale locale = FmtLocaleGet();
      StrPair stored = StrTrim(value, kTrimBoth);
      uint16_t item = 1;
      if (stored.len != 0 && stored.ptr[0] == '0') item = 2;
      if (stored.len != 0 && stored.ptr[0] == '1') item = 3;
      StrPair word = StrListItem(FmtLocaleItem(locale, kLocaleLogicalWords), ',', item);
      return TmpReturn(m, _pad(word, width, false));
    }
    case FieldKind::kInteger:
    case FieldKind::kDecimal: {
      uint16_t m = TmpMark(kTmpCurrent);
      // Amounts show their thousands grouped, as the reports print them; integers (numbers of
      // entries, codes, counts) are shown as they are.
      StrPair mask = kind == FieldKind::kDecimal ? _groupedTypeMask(type, width) : FmtTypeMask(type, width, 1);
      return TmpReturn(m, FmtMaskNumber(mask, value, false));
    }
    case FieldKind::kNone:
    default:
      return _blanks(width);
  }
}

StrPair FmtNumberInput(StrPair text) {
  if (StrIsStatus(text)) return text;
  FmtLocale locale = FmtLocaleGet();
  StrPair accepted = FmtLocaleItem(locale, kLocaleNumericChars);
  if (StrIsStatus(accepted)) accepted = kStrEmpty;
  StrPair trimmed = StrTrim(text, kTrimBoth);
  // Every number field a report line reads passes here: worked out in place, without a string
  // of its own.
  char out[kInputMax];
  uint16_t size = 0;
  for (uint16_t i = 0; i < trimmed.len && size < kInputMax; ++i) {
    char c = trimmed.ptr[i];
    if (c == '-' && size != 0) break;
    if (c != '.' && (accepted.len == 0 || std::memchr(accepted.ptr, c, accepted.len) == nullptr)) break;
    out[size++] = c;
  }
  // The sign stays; the leading zeros after it go, but for the one before the decimal point.
  const bool sign = size != 0 && out[0] == '-';
  uint16_t start = sign ? 1 : 0;
  while (start < size && out[start] == '0' && !(start + 1 < size && out[start + 1] == locale.decimal)) ++start;
  if (sign) out[--start] = '-';
  for (uint16_t i = start; i < size; ++i) {
    if (out[i] == locale.decimal) out[i] = '.';
  }
  return TmpPush(StrPair{out + start, static_cast<uint16_t>(size - start)});
}

StrPair FmtNumberTyped(StrPair text) {
  if (StrIsStatus(text)) return text;
  FmtLocale locale = FmtLocaleGet();
  const char decimal = locale.decimal;
  const char thousands = locale.thousands != decimal && !_isDigit(locale.thousands) ? locale.thousands : '\0';
  StrPair trimmed = StrTrim(text, kTrimBoth);
  std::string t(trimmed.ptr, trimmed.len);
  if (t.empty()) return kStrEmpty;
  const StrPair bad = _statusPair(kStatusBadData);
  const bool negative = t[0] == '-';
  if (negative) t.erase(0, 1);

  // A 'D' exponent, where the language takes one, moves the point to the right.
  size_t shift = 0;
  size_t exponentAt = StrFindChar(FmtLocaleItem(locale, kLocaleNumericChars), 'D', kQuotePlain) != kNotFound
                          ? t.find('D')
                          : std::string::npos;
  if (exponentAt != std::string::npos) {
    std::string exponent = t.substr(exponentAt + 1);
    if (!_allDigits(exponent) || exponent.size() > kTypedExponentMax) return bad;
    shift = static_cast<size_t>(std::stoi(exponent));
    t.resize(exponentAt);
  }

  // The decimal separator; a point is one too (the stored form's), unless the digits before
  // the end group in thousands with it as the language's thousands separator.
  std::string intPart = t;
  std::string fracPart;
  size_t pointAt = t.find(decimal);
  if (pointAt == std::string::npos && decimal != '.' && t.find('.') != std::string::npos &&
      !(thousands == '.' && _grouped(t, '.'))) {
    pointAt = t.find('.');
    if (t.find('.', pointAt + 1) != std::string::npos) return bad;
  }
  if (pointAt != std::string::npos) {
    intPart = t.substr(0, pointAt);
    fracPart = t.substr(pointAt + 1);
    if (fracPart.find_first_not_of("0123456789") != std::string::npos) return bad;
  }
  if (thousands != '\0' && intPart.find(thousands) != std::string::npos) {
    if (!_grouped(intPart, thousands)) return bad;
    intPart = _withoutChar(intPart, thousands);
  }
  if (intPart.find_first_not_of("0123456789") != std::string::npos) return bad;
  if (intPart.empty() && fracPart.empty()) return bad;

  std::string moved = fracPart.substr(0, std::min(shift, fracPart.size()));
  intPart += moved + std::string(shift - moved.size(), '0');
  fracPart.erase(0, moved.size());
  // As the input form has it: leading zeros go, so that a lone "0" is the empty amount while
  // "0,00" is a written zero.
  while (!intPart.empty() && intPart[0] == '0') intPart.erase(0, 1);
  if (intPart.size() > kTypedIntegerMax) return _statusPair(kStatusDataOutBound);
  const bool written = pointAt != std::string::npos;
  if (intPart.empty() && !written) return kStrEmpty;
  if (intPart.empty()) intPart = "0";
  std::string number = (negative ? "-" : "") + intPart;
  if (!fracPart.empty()) number += "." + fracPart;
  return TmpPush(StrPairOf(number));
}

StrPair FmtParseField(char type, StrPair input, uint16_t width) {
  if (StrIsStatus(input)) return input;
  const bool padded = width != kFmtUnpadded;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair result = kStrEmpty;
  switch (_kindOf(type)) {
    case FieldKind::kDigits:
    case FieldKind::kCode: {
      result = StrKeepChars(input, _lit("0123456789 "));
      if (padded) result = _pad(result, width, false);
      if (_kindOf(type) == FieldKind::kCode && StrFindAny(result, _lit("0123456789"), kQuotePlain) != kNotFound) {
        result = StrTranslate(result, _lit(" "), _lit("0"));
      }
      break;
    }
    case FieldKind::kDate:
    case FieldKind::kDateBlank:
      // A text that is no date is refused, never taken for the empty one (which means today).
      result = FmtDateParse(input);
      if (!StrIsStatus(result) && result.len == 0 && StrTrim(input, kTrimBoth).len != 0) {
        result = _statusPair(kStatusBadData);
      }
      break;
    case FieldKind::kLogical: {
      FmtLocale locale = FmtLocaleGet();
      StrPair letters = FmtLocaleItem(locale, kLocaleLogicalLetters);
      StrPair trimmed = StrTrim(input, kTrimBoth);
      uint16_t at = kNotFound;
      if (trimmed.len != 0) {
        char letter = trimmed.ptr[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        at = StrFindChar(letters, letter, kQuotePlain);
      }
      result = _lit(at == 1 ? "0" : (at == 2 ? "1" : " "));
      break;
    }
    case FieldKind::kInteger:
    case FieldKind::kDecimal: {
      StrPair number = FmtNumberTyped(input);
      result = _storeNumber(type, number, padded ? width : kFmtNumberWidthMax);
      if (!padded) result = StrTrim(result, kTrimBoth);
      break;
    }
    case FieldKind::kText:
    case FieldKind::kNone:
    default:
      result = input;
      break;
  }
  if (StrIsStatus(result)) {
    TmpMark(m);
    return result;
  }
  if (padded) result = FmtPadField(type, result, width);
  return TmpReturn(m, result);
}

}  // namespace rt
