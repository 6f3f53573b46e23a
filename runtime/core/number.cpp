// Numbers of the language: integer and number texts, the 8-byte form on the temporary-string
// stack, rounding halves away from zero, and arithmetic that answers a status on overflow.
// Products and roundings go through 128-bit intermediates, so no step can wrap or trap.
#include "runtime/core/number.h"

#include <array>
#include <climits>
#include <cstring>

#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"

namespace rt {

namespace {

using Wide = __int128;

constexpr int kPow10Max = 38;        // 10^38 still fits a signed 128-bit integer
constexpr int kScaleUpMax = 18;      // 10^19 alone passes INT64_MAX: no non-zero value scales further
constexpr int kSigDigitsKept = 24;   // a value needs at most 19 digits plus one to round by
constexpr int64_t kExponentCap = 100000;  // far beyond any exponent that can be held
constexpr uint64_t kMagnitudeMax = static_cast<uint64_t>(INT64_MAX);
constexpr int kTextWork = 48;        // room for the digits of any 64-bit value and its decimals

int64_t _fail(Status* status, Status code) {
  if (status != nullptr) *status = code;
  return 0;
}

Wide _pow10(int k) {
  Wide p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  return p;
}

uint64_t _magnitude(int64_t v) {
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

Wide _abs(Wide v) { return v < 0 ? -v : v; }

int64_t _narrow(Wide v, Status* status) {
  if (v > INT64_MAX || v < INT64_MIN) return _fail(status, kStatusNumOverflow);
  return static_cast<int64_t>(v);
}

// a / b with b not 0, rounded half away from zero. |b| stays below 2^127, so the remainder
// test is written without doubling it.
Wide _divRound(Wide a, Wide b) {
  Wide q = a / b;
  Wide r = _abs(a % b);
  if (r >= _abs(b) - r) q += ((a < 0) != (b < 0)) ? -1 : 1;
  return q;
}

// Decimal digits of a magnitude into the end of buffer; answers the first digit's index.
int _digits(uint64_t mag, char* buffer, int end) {
  int at = end;
  do {
    buffer[--at] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  return at;
}

StrPair _pushInt(int64_t value) {
  std::array<char, kTextWork> buffer{};
  int at = _digits(_magnitude(value), buffer.data(), kTextWork);
  if (value < 0) buffer[--at] = '-';
  return TmpPush(StrPair{buffer.data() + at, static_cast<uint16_t>(kTextWork - at)});
}

bool _isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int NumPrecis() {
  int precis = VarSysGet(kSysPrecis);
  if (precis < 0) return 0;
  return precis > kVarMaxPrecis ? kVarMaxPrecis : precis;
}

// Integer texts -------------------------------------------------------------------

StrPair NumIntText(int32_t value, char* buffer, uint16_t capacity, uint16_t base) {
  if (base < 2 || base > 36) return StrPair{nullptr, kStatusDataError};
  // The widest text is 32 binary digits and a sign.
  std::array<char, 40> work{};
  int at = static_cast<int>(work.size());
  uint64_t mag = _magnitude(value);
  do {
    auto digit = static_cast<int>(mag % base);
    work[--at] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    mag /= base;
  } while (mag != 0);
  if (value < 0) work[--at] = '-';
  auto length = static_cast<uint16_t>(work.size() - at);
  if (buffer == nullptr || length > capacity) return StrPair{nullptr, kStatusDataOutBound};
  std::memcpy(buffer, work.data() + at, length);
  return StrPair{buffer, length};
}

StrPair NumInt16Text(int16_t value) { return _pushInt(value); }

Status NumIntPadded(int64_t value, uint16_t width, char fill, char* destination) {
  std::array<char, kTextWork> buffer{};
  int at = _digits(_magnitude(value), buffer.data(), kTextWork);
  if (value < 0) buffer[--at] = '-';
  int length = kTextWork - at;
  if (destination == nullptr || length > width) return kStatusDataOutBound;
  std::memset(destination, fill, width - length);
  std::memcpy(destination + (width - length), buffer.data() + at, length);
  return kStatusOk;
}

int64_t NumInt64FromText(StrPair text, Status* status) {
  if (StrIsStatus(text)) return _fail(status, StrStatus(text));
  StrPair t = StrTrim(text, kTrimBoth);
  uint16_t i = 0;
  bool negative = false;
  if (i < t.len && (t.ptr[i] == '-' || t.ptr[i] == '+')) negative = t.ptr[i++] == '-';
  // Like StrToInt, the leading integer counts and whatever follows it (decimals) is ignored.
  Wide mag = 0;
  for (; i < t.len && _isDigit(t.ptr[i]); ++i) {
    mag = mag * 10 + (t.ptr[i] - '0');
    if (mag > static_cast<Wide>(kMagnitudeMax) + 1) return _fail(status, kStatusNumOverflow);
  }
  Wide value = negative ? -mag : mag;
  if (value > INT64_MAX) return _fail(status, kStatusNumOverflow);
  return static_cast<int64_t>(value);
}

StrPair NumIntToText(int64_t value) { return _pushInt(value); }

// Number texts --------------------------------------------------------------------

StrPair NumToText(int64_t n) {
  const int precis = NumPrecis();
  std::array<char, kTextWork> buffer{};
  int at = _digits(_magnitude(n), buffer.data(), kTextWork);
  // At least P digits, so that the decimals are all there to split off.
  while (kTextWork - at < precis) buffer[--at] = '0';
  int pointAt = kTextWork - precis;  // first decimal digit
  int end = kTextWork;
  while (end > pointAt && buffer[end - 1] == '0') --end;
  // Assemble sign, integer digits (none when they are all in the decimals), point, decimals.
  std::array<char, kTextWork + 2> out{};
  int length = 0;
  if (n < 0) out[length++] = '-';
  for (int i = at; i < pointAt; ++i) out[length++] = buffer[i];
  if (end > pointAt) {
    out[length++] = '.';
    for (int i = pointAt; i < end; ++i) out[length++] = buffer[i];
  }
  return TmpPush(StrPair{out.data(), static_cast<uint16_t>(length)});
}

int64_t NumFromText(StrPair text, Status* status) {
  if (StrIsStatus(text)) return _fail(status, StrStatus(text));
  StrPair t = StrTrim(text, kTrimBoth);
  if (t.len == 0) return 0;
  uint16_t i = 0;
  bool negative = false;
  if (t.ptr[i] == '-' || t.ptr[i] == '+') negative = t.ptr[i++] == '-';

  // The value is 0.D1D2D3... × 10^exponent, D1 being the first significant digit; only the
  // first digits are kept, which is all that a 64-bit value and its rounding can use.
  std::array<char, kSigDigitsKept> sig{};
  int sigCount = 0;
  int64_t exponent = 0;
  bool anyDigit = false;
  for (; i < t.len && _isDigit(t.ptr[i]); ++i) {
    anyDigit = true;
    if (sigCount == 0 && t.ptr[i] == '0') continue;
    if (sigCount < kSigDigitsKept) sig[sigCount] = t.ptr[i];
    ++sigCount;
    ++exponent;
  }
  if (i < t.len && t.ptr[i] == '.') {
    for (++i; i < t.len && _isDigit(t.ptr[i]); ++i) {
      anyDigit = true;
      if (sigCount == 0 && t.ptr[i] == '0') {
        --exponent;
        continue;
      }
      if (sigCount < kSigDigitsKept) sig[sigCount] = t.ptr[i];
      ++sigCount;
    }
  }
  if (!anyDigit) return _fail(status, kStatusNumInvalid);
  // The 'D' exponent moves the point, so "12D2" is 1200 and "1.5D2" is 150.
  if (i < t.len && (t.ptr[i] == 'D' || t.ptr[i] == 'd')) {
    ++i;
    bool negativeK = false;
    if (i < t.len && (t.ptr[i] == '-' || t.ptr[i] == '+')) negativeK = t.ptr[i++] == '-';
    if (i >= t.len || !_isDigit(t.ptr[i])) return _fail(status, kStatusNumInvalid);
    int64_t k = 0;
    for (; i < t.len && _isDigit(t.ptr[i]); ++i) {
      if (k < kExponentCap) k = k * 10 + (t.ptr[i] - '0');
    }
    exponent += negativeK ? -k : k;
  }
  if (i != t.len) return _fail(status, kStatusNumInvalid);
  if (sigCount == 0) return 0;

  exponent += NumPrecis();  // digits left of the point once scaled
  if (exponent > 19) return _fail(status, kStatusNumOverflow);
  int kept = sigCount < kSigDigitsKept ? sigCount : kSigDigitsKept;
  Wide mag = 0;
  for (int64_t d = 0; d < exponent; ++d) mag = mag * 10 + (d < kept ? sig[d] - '0' : 0);
  // Rounding the further digits away, halves away from zero, depends on the first of them.
  int64_t roundAt = exponent < 0 ? -1 : exponent;
  if (roundAt >= 0 && roundAt < kept && sig[roundAt] >= '5') ++mag;
  Wide value = negative ? -mag : mag;
  if (value > INT64_MAX || value < INT64_MIN) return _fail(status, kStatusNumOverflow);
  return static_cast<int64_t>(value);
}

int64_t NumFromInt(int32_t i, Status* status) { return NumFromInt64(i, status); }

int64_t NumFromInt64(int64_t i, Status* status) { return NumScaleUp(i, NumPrecis(), status); }

int64_t NumFromIntText(StrPair text, Status* status) {
  if (StrIsStatus(text)) return _fail(status, StrStatus(text));
  return NumFromInt64(StrToInt(text), status);
}

// Numbers on the temporary-string stack ----------------------------------------------

StrPair NumToBin(int64_t n) {
  std::array<char, kNumBinSize> bytes{};
  auto bits = static_cast<uint64_t>(n);
  for (int k = 0; k < kNumBinSize; ++k) bytes[k] = static_cast<char>((bits >> (8 * k)) & 0xFF);
  return TmpPush(StrPair{bytes.data(), kNumBinSize});
}

StrPair NumIntToBin(int64_t i) {
  Status status = kStatusOk;
  int64_t n = NumFromInt64(i, &status);
  if (status != kStatusOk) return StrPair{nullptr, status};
  return NumToBin(n);
}

StrPair NumTextToBin(StrPair text) {
  if (StrIsStatus(text)) return text;
  Status status = kStatusOk;
  int64_t n = NumFromText(text, &status);
  // A text that is no number reads as 0, as everywhere in the language; a number whose value
  // cannot be held must not turn silently into 0.
  if (status == kStatusNumOverflow) return StrPair{nullptr, status};
  return NumToBin(n);
}

int64_t NumOfBin(StrPair value) {
  if (value.ptr == nullptr || value.len == 0) return 0;
  if (value.len != kNumBinSize) return -1;
  uint64_t bits = 0;
  for (int k = 0; k < kNumBinSize; ++k) bits |= static_cast<uint64_t>(static_cast<uint8_t>(value.ptr[k])) << (8 * k);
  return static_cast<int64_t>(bits);
}

int64_t TmpTopNumber() { return NumOfBin(TmpTop()); }

int64_t NumTopInt() { return NumScaleDown(TmpTopNumber(), NumPrecis()); }

StrPair NumTopText() { return NumToText(TmpTopNumber()); }

// Rounding and arithmetic ------------------------------------------------------------

int64_t NumScaleUp(int64_t n, int k, Status* status) {
  if (k < 0) return NumScaleDown(n, -k);
  if (n == 0) return 0;
  // Checked before multiplying: beyond it the 128-bit product itself could overflow.
  if (k > kScaleUpMax) return _fail(status, kStatusNumOverflow);
  return _narrow(static_cast<Wide>(n) * _pow10(k), status);
}

int64_t NumScaleDown(int64_t n, int k) {
  if (k <= 0) return NumScaleUp(n, -k, nullptr);
  if (k > kPow10Max) return 0;  // |n| < 10^19 is far below half of 10^k
  return static_cast<int64_t>(_divRound(n, _pow10(k)));
}

int64_t NumRound(int64_t n, int from, int to, Status* status) {
  if (to >= from) return NumScaleUp(n, to - from, status);
  int k = from - to;
  if (k > kPow10Max) return 0;
  Wide unit = _pow10(k);
  return _narrow(_divRound(n, unit) * unit, status);
}

int64_t NumDivRound(int64_t a, int64_t b, Status* status) {
  if (b == 0) return 0;
  return _narrow(_divRound(a, b), status);
}

int64_t NumDivMod64(int64_t a, int64_t b, uint64_t* remainder, Status* status) {
  if (remainder != nullptr) *remainder = 0;
  if (b == 0) return _fail(status, kStatusNumOverflow);
  Wide q = static_cast<Wide>(a) / b;
  if (q > INT64_MAX) return _fail(status, kStatusNumOverflow);
  if (remainder != nullptr) *remainder = static_cast<uint64_t>(_abs(static_cast<Wide>(a) % b));
  return static_cast<int64_t>(q);
}

int64_t NumMulDiv(int64_t a, int64_t b, int64_t c, Status* status) {
  if (c == 0) return 0;
  // Most products fit in 64 bits: the same rounding, without the wide division.
  if (int64_t p = 0; c > 0 && !__builtin_mul_overflow(a, b, &p)) {
    int64_t q = p / c;
    int64_t r = p % c;
    if (r < 0) r = -r;
    if (r >= c - r) q += p < 0 ? -1 : 1;
    return q;
  }
  return _narrow(_divRound(static_cast<Wide>(a) * b, c), status);
}

int64_t NumMulDivDiv(int64_t a, int64_t b, int64_t c, int64_t d, Status* status) {
  if (c == 0 || d == 0) return 0;
  return _narrow(_divRound(_divRound(static_cast<Wide>(a) * b, c), d), status);
}

int64_t NumAdd(int64_t a, int64_t b, Status* status) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return _fail(status, kStatusNumOverflow);
  return sum;
}

int64_t NumSub(int64_t a, int64_t b, Status* status) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return _fail(status, kStatusNumOverflow);
  return difference;
}

}  // namespace rt
