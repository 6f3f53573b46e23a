// The business-administration program's native functions: amounts in Spanish words and line
// splitting (FN$TXTN), tax accumulators kept in a binary text (VAT$, VATv), document counters
// in the counter file (AUTONUM), document series codes (DocSer$), and bank-account control
// digits (Iban$, Mod). Owns no state beyond the counter file on disk.
#pragma once
#include <cstdint>

#include "runtime/core/fn.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace mg {

using rt::FnArgKinds;
using rt::Status;
using rt::StrPair;

// Registration --------------------------------------------------------------------------------

// The natives of hook phase 2 in registration order, with "PayDate$" of the payment schedules
// in its place; after "StatMove" and "IntegrityReport" of phase 1 they get codes 36 to 43.
inline constexpr const char* kMgNativeNames[] = {"VATv",    "VAT$",     "AUTONUM", "DocSer$",
                                                 "FN$TXTN", "PayDate$", "Iban$",   "Mod"};
inline constexpr uint16_t kMgNativeCount = 8;
inline constexpr uint16_t kMgFirstGroup = 4;  // VATv to DocSer$: one failure stops the rest

// How the shell registers a native that lives in another module (PayDate$).
using MgRegisterFn = Status (*)();

// Registers the natives in the order above. "VATv", "VAT$", "AUTONUM" and "DocSer$" stop at
// the first failure; each of the later ones is tried on its own. payDateRegister registers
// "PayDate$" in its place; while the payment schedules are not linked (null) a stand-in that
// answers 163 takes the name, so that "Iban$" and "Mod" keep their codes.
// Answers the first failure, or 0.
Status MgNativesRegister(MgRegisterFn payDateRegister);

// The natives, as FnRegister takes them ----------------------------------------------------------

Status MgTxtn(const FnArgKinds& kinds);     // FN$TXTN (amount) | (text [, width])
Status MgVatAdd(const FnArgKinds& kinds);   // VAT$ (list, key or key list, amount)
Status MgVatGet(const FnArgKinds& kinds);   // VATv (list [, n [, part]])
Status MgAutoNum(const FnArgKinds& kinds);  // AUTONUM (name [, value])
Status MgDocSer(const FnArgKinds& kinds);   // DocSer$ (series, date)
Status MgIban(const FnArgKinds& kinds);     // Iban$ (country or head, bank, branch, dc, account)
Status MgMod(const FnArgKinds& kinds);      // Mod (text [, divisor])

// Amounts in words ------------------------------------------------------------------------------

// The amount (scaled by 10^_PRECIS) in words: "" for 0; the decimals, padded on the right to
// _DX digits, after " con "; " negativas " after a negative amount. Sets _USER03 to 0.
// Temporary.
StrPair TxtnAmount(int64_t amount);
// A run of decimal digits in words, read from the left with the scale words of up to 12
// digits. Temporary; "" for an empty text or only zeros.
StrPair TxtnInteger(StrPair digits);
// The next line of text from position _USER03 (see FN$TXTN); width 0 takes the rest and puts
// the position back to 0. Temporary.
StrPair TxtnLine(StrPair text, uint16_t width);

// VAT accumulator lists ---------------------------------------------------------------------------

// A list is a binary text of records of two little-endian 64-bit numbers: key, total.
inline constexpr uint16_t kMgVatRecordSize = 16;

// Bank accounts ------------------------------------------------------------------------------------

// The control digit of ten digits with the weights 2^i mod 11 (1, 2, 4, 8, 5, 10, 9, 7, 3, 6):
// r = the weighted sum mod 11, giving r when r < 2, else 11 - r. -1 unless ten digits.
int MgCccDigit(StrPair tenDigits);
// The remainder by divisor (1 to kMgModMaxDivisor) of a text of digits and letters (A = 10 to
// Z = 35, either case), taken eight digits at a time with the previous remainder in front.
// -1 for any other character or a divisor out of range.
inline constexpr int64_t kMgModMaxDivisor = 999999999;
int64_t MgMod97(StrPair text, int64_t divisor);

}  // namespace mg
