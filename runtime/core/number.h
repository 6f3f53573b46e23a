// Numbers of the language: signed 64-bit integers scaled by 10 to the power _PRECIS, passed
// between expression steps as 8-byte little-endian texts on the temporary-string stack.
// Integer and number texts, rounding, and checked arithmetic. Owns no state.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr uint16_t kNumBinSize = 8;  // bytes of a number on the temporary-string stack
// A number that cannot be held in 64 bits: the result of an operation, or the value of a text
// (its digits and 'D' exponent).
inline constexpr Status kStatusNumOverflow = kStatusExpCalcError;
// A text that is no number.
inline constexpr Status kStatusNumInvalid = kStatusBadData;

// Every function that can overflow takes an optional status: it is left alone on success and
// set on failure, and the answer is then 0. Nothing ever traps or wraps.

// The decimals of numbers: _PRECIS, kept within the same limits as VarPrecisScale.
int NumPrecis();

// Integer texts -------------------------------------------------------------------

// Digits of value in base 2 to 36 (0-9 then A-Z), '-' for a negative value, "0" for zero,
// written into buffer and answered as a pair of it; the status pair 168 when capacity is too
// small, 163 for another base.
StrPair NumIntText(int32_t value, char* buffer, uint16_t capacity, uint16_t base);
// Temporary decimal text of a 16-bit value.
StrPair NumInt16Text(int16_t value);
// Writes width bytes to destination: the decimal text right-aligned, padded on the left with
// fill. 168 and nothing written when the text is wider than width.
Status NumIntPadded(int64_t value, uint16_t width, char fill, char* destination);
// The signed decimal integer of a text (blanks around it, an optional sign, digits only).
int64_t NumInt64FromText(StrPair text, Status* status = nullptr);
// Temporary decimal text of a 64-bit integer.
StrPair NumIntToText(int64_t value);

// Number texts --------------------------------------------------------------------

// Temporary text of a number with _PRECIS decimals: no zero before the point, no trailing
// decimal zeros, and the empty text for 0 (callers that need a digit supply "0").
StrPair NumToText(int64_t n);
// The number of a text: blanks around it, an optional sign, digits with an optional '.', and an
// optional exponent 'D' followed by an integer k (the value times 10^k). Digits beyond
// _PRECIS decimals are rounded half away from zero. An empty text is 0; any other text that
// is no number answers 0 with kStatusNumInvalid, and one whose value cannot be held 0 with
// kStatusNumOverflow (the program goes on either way).
int64_t NumFromText(StrPair text, Status* status = nullptr);
// i × 10^_PRECIS; for a text, StrToInt first.
int64_t NumFromInt(int32_t i, Status* status = nullptr);
int64_t NumFromInt64(int64_t i, Status* status = nullptr);
int64_t NumFromIntText(StrPair text, Status* status = nullptr);

// Numbers on the temporary-string stack ----------------------------------------------

// Pushes the 8-byte text of n.
StrPair NumToBin(int64_t n);
// Pushes i × 10^_PRECIS; the status pair kStatusNumOverflow when that cannot be held.
StrPair NumIntToBin(int64_t i);
// Pushes NumFromText(text): 0 for a text that is no number; the status pair
// kStatusNumOverflow when its value cannot be held.
StrPair NumTextToBin(StrPair text);
// A value read as a number: its 8 bytes; 0 for the empty text; -1 for any other length.
int64_t NumOfBin(StrPair value);
// The top entry of the temporary-string stack read by NumOfBin (0 when the stack is empty).
int64_t TmpTopNumber();
// The top number as an integer (divided by 10^_PRECIS, halves away from zero) or as text.
int64_t NumTopInt();
StrPair NumTopText();

// Rounding and arithmetic ------------------------------------------------------------

// n × 10^k (a negative k scales down).
int64_t NumScaleUp(int64_t n, int k, Status* status = nullptr);
// NumDivRound(n, 10^k); 0 once 10^k is beyond 64 bits.
int64_t NumScaleDown(int64_t n, int k);
// With to above from: n × 10^(to - from); with to below from: n rounded half away from zero
// to a multiple of 10^(from - to), keeping its scale.
int64_t NumRound(int64_t n, int from, int to, Status* status = nullptr);
// a / b rounded to the nearest integer, halves away from zero; 0 when b is 0.
int64_t NumDivRound(int64_t a, int64_t b, Status* status = nullptr);
// The truncated quotient, and the remainder's magnitude in remainder (may be null). Division by
// 0, and the one quotient that does not fit (INT64_MIN / -1), answer 0 with kStatusNumOverflow.
int64_t NumDivMod64(int64_t a, int64_t b, uint64_t* remainder, Status* status = nullptr);
// a × b / c through a 128-bit product, rounded half away from zero; 0 when c is 0. The
// expression operators are this with c = 10^_PRECIS ('*'), a = x, b = 10^_PRECIS ('/').
int64_t NumMulDiv(int64_t a, int64_t b, int64_t c, Status* status = nullptr);
// a × b / c rounded, then that / d rounded (halves away from zero each time), all in 128 bits:
// the two divisions of the per cent operators. 0 when c or d is 0.
int64_t NumMulDivDiv(int64_t a, int64_t b, int64_t c, int64_t d, Status* status = nullptr);
int64_t NumAdd(int64_t a, int64_t b, Status* status = nullptr);
int64_t NumSub(int64_t a, int64_t b, Status* status = nullptr);

}  // namespace rt
