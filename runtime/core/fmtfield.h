// Field values and edit masks: the field type letters with their stored, display and input
// forms, the default masks of the types, and the filling of text and number masks with the
// language's separators. Owns no state (the locale comes from fmt.h).
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Type letters: A text, P hidden text, B digits, C code, D date (empty shows today), F date
// (empty shows blanks), L logical, N integer, 1 to 9 number with that many decimals, V and T
// no value. Any other byte below 'A' counts as N.
inline constexpr uint16_t kFmtUnpadded = 0xFFFF;  // FmtParseField: leave the value unpadded
// Widest mask used for a number read without a field width.
inline constexpr uint16_t kFmtNumberWidthMax = 30;
// The characters that FmtApplyMask takes for a number.
inline constexpr char kFmtNumberChars[] = ".-1234567890,D ";

// Field values ------------------------------------------------------------------------

// Display form of a stored value.
StrPair FmtFieldText(char type, StrPair value, uint16_t width);
// Stored form: numbers (N, 1 to 9) through the type's mask with '.', other types padded
// (FmtPadField). The status pair 168 when a number's integer digits do not fit the width.
StrPair FmtFieldStore(char type, StrPair value, uint16_t width);
// The first room bytes (room <= width) of FmtFieldStore(type, value, width) written to out,
// without the temporary stack, for the forms a stored row brings: text, date and code types,
// and numbers that go into their mask as they are. False, with out in any state, for anything
// else (a number to round, too wide or no number, other types): FmtFieldStore answers those.
bool FmtFieldStoreInto(char type, std::string_view value, uint16_t width, char* out, uint16_t room);
// Pads or aligns a value to a width by type; the status pair 168 when a number's integer part
// does not fit.
StrPair FmtPadField(char type, StrPair value, uint16_t width);
// Stored form of user input; width kFmtUnpadded leaves it unpadded. Nothing typed is cut or
// replaced: the status pair 126 when the input is no date of a date type or no number of a
// number type (FmtNumberTyped), 168 when a number's integer digits do not fit the width.
// Decimals beyond those the field holds (its type's, or fewer where the integer digits take
// their room) are rounded, halves away from zero. An empty date is today unless _AUXSTAT says
// otherwise.
StrPair FmtParseField(char type, StrPair input, uint16_t width);
// The number a user typed, as a number text with '.' ("" for blanks): an optional leading '-',
// digits with the language's decimal separator or '.', the integer digits optionally grouped
// by the language's thousands separator ("1.234,56" in Spanish), and a 'D' exponent where the
// language accepts one. Anything else is the status pair 126; more than 18 integer digits 168.
StrPair FmtNumberTyped(StrPair text);
// The number text of user input: accepted numeric characters only, leading zeros dropped, the
// language's decimal separator written as '.'.
StrPair FmtNumberInput(StrPair text);

// Edit masks ------------------------------------------------------------------------------

// The mask of a field spec: a mask ('\', '#' or '0' first, localised), or the default mask of
// a type letter followed by a width ("N10", "25").
StrPair FmtMaskOf(StrPair maskOrType);
// The type's character repeated width times ('\' for A, B, D and L, '#' for N and 1 to 9), a
// digit type n with its decimal point at width - n - 1: '.' with pointDot 1, otherwise the
// language's decimal separator. Other letters have no default mask ("").
StrPair FmtTypeMask(char type, uint16_t width, uint16_t pointDot);
// Rewrites a mask written with ",." and a decimal count ('#,###,.2' becomes '#,###.##').
StrPair FmtMaskLocalise(StrPair mask);
// Applies a mask: numbers through FmtMaskNumber, texts through FmtMaskText; a mask without
// placeholders comes back unchanged.
StrPair FmtApplyMask(StrPair mask, StrPair value);
// A number text through a numeric mask ('#', '0', '.', ','), with the default separators or
// the language's.
StrPair FmtMaskNumber(StrPair mask, StrPair value, bool defaultFormats);
// Fills the '\' and '?' placeholders of a mask; kind is the mask's first placeholder ('?' and
// '0' make '?' take the value's character at the same position), 0 to look it up.
StrPair FmtMaskText(StrPair mask, StrPair value, char kind);

}  // namespace rt
