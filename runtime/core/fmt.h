// Format strings: the locale formats (separators, numeric input characters, logical letters
// and words, month names), the expansion of [..] groups in application texts, date texts and
// the builders of condition texts. Owns the choice of locale source and the expression seam.
#pragma once
#include <array>
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Locale formats -------------------------------------------------------------------

// Byte 0 the decimal separator, byte 1 the thousands separator, then three quoted comma items:
// the characters accepted in numeric input, the input letters of a logical field for blank,
// false and true, and the display words of a logical field for the same three values.
inline constexpr char kFmtDefaultLocale[] = ".,'0123456789.-D',' NY','  ,NO,YES'";
inline constexpr uint16_t kFmtLocaleMax = 160;  // longer locale texts are cut
enum FmtLocalePart : uint16_t {
  kLocaleNumericChars = 1,
  kLocaleLogicalLetters = 2,
  kLocaleLogicalWords = 3,
};

// A copy of the locale formats taken for one operation, so that no pair into the string slots
// is held while they may move.
struct FmtLocale {
  std::array<char, kFmtLocaleMax> text;
  uint16_t length;
  char decimal;
  char thousands;
  bool dayFirst;  // dates written day-month-year (languages ES, FR, IT), else month-day-year
};

// From now on the locale formats are the first item of identity entry 0 (the text of message
// "0019"); the default formats while that item is empty.
void FmtLocaleSet();
// Back to the default formats.
void FmtLocaleUseDefault();
FmtLocale FmtLocaleGet();
// Item 1 to 3 of a locale copy, unquoted; a sub-pair of locale.text.
StrPair FmtLocaleItem(const FmtLocale& locale, uint16_t part);

// Bracket expansion ------------------------------------------------------------------

inline constexpr uint16_t kFmtExpandPlain = 0x01;       // groups also inside quotes
inline constexpr uint16_t kFmtExpandNoTrim = 0x02;
inline constexpr uint16_t kFmtExpandNames = 0x04;       // context, option, environment first
inline constexpr uint16_t kFmtExpandEmptyNumber = 0x10; // an empty numeric result stays empty
inline constexpr uint16_t kFmtExpandQuote = 0x20;       // values quoted (StrQuote)
inline constexpr uint16_t kFmtExpandDoubleQuote = 0x40; // ... with '"' instead of '\''
inline constexpr uint16_t kFmtExpandRestart = 0x80;     // inserted values are expanded again
inline constexpr uint16_t kFmtExpandMaxPasses = 16;     // ... in at most this many passes (146 beyond)
inline constexpr uint16_t kFmtExpandEscapes = 0x100;    // "\{" and "\}" written as brackets
inline constexpr uint16_t kFmtExpandWithFlags = 0x15;
// Values inserted as literals of the language, for a text that is then run: a number bare (a
// negative one in parentheses), any other value quoted. A value holding both quote characters
// ends the expansion with 163, the incidents text naming the group after kFmtLiteralRefused.
inline constexpr uint16_t kFmtExpandLiteral = 0x200;
inline constexpr char kFmtLiteralRefused[] = "Valor con comillas simples y dobles en [";

// The expression evaluator that values [..] groups: it evaluates the text, leaves the value on
// top of the temporary-string stack and answers 0 for a number (8 bytes), 1 for a string, or
// an error status (122 and above). The expressions module installs it; until then a group that
// needs evaluating ends the expansion with status 141.
using FmtEvalFn = Status (*)(StrPair expression);
void FmtSetEvaluator(FmtEvalFn evaluator);
FmtEvalFn FmtEvaluator();

// Replaces the [..] groups of text, innermost first, left to right. A group's value: with flag
// 4 the context's value of that name, else the command-line option, else the environment
// variable; when that gave nothing (or without flag 4) the group is evaluated as an expression,
// unless it ends with '%', which keeps its text. Values are inserted as data: without flag 0x80
// nothing inserted is expanded again, so a value holding brackets can neither loop nor become an
// expression. Flag 0x80 asks for exactly that: the whole text is expanded again while a group is
// left, at most kFmtExpandMaxPasses times (146 when one is still left, or when the text passes
// 65535 bytes). An evaluation error ends the expansion with its status pair.
StrPair FmtExpand(StrPair text, uint16_t flags, StrPair context = kStrEmpty);
// FmtExpand with flags 0x15 and a context list of NAME=value items.
StrPair FmtExpandWith(StrPair text, StrPair context);
// text with its "[$]" replaced by value; text unchanged when it has none.
StrPair FmtFillMark(StrPair text, StrPair value);

// Dates ---------------------------------------------------------------------------

enum FmtDateForm : uint16_t {
  kFmtDateStored = 0,     // YYYYMMDD
  kFmtDateShort = 1,      // day, month and 2-digit year in the language's order
  kFmtDateFull = 2,       // the same with a 4-digit year
  kFmtDateMonthYear = 3,  // "[M] [Y]" with a 3-letter month name
  kFmtDateWords = 4,      // the long form of message "0117" ("[D] de [M] de [Y]")
};
inline constexpr uint16_t kAuxStatNoToday = 64;  // _AUXSTAT: an empty date stays empty

// A date text in a form; the date is the text given or today (FmtDateOrToday). A text that is
// not a valid 8-digit date gives blanks: 8 for form 1, 10 for form 2, none otherwise.
StrPair FmtDate(StrPair date, uint16_t form);
// The stored YYYYMMDD of a user's date input; "" when it is no valid date.
StrPair FmtDateParse(StrPair input);
// text, or today's date when text is blank and _AUXSTAT lacks bit 64.
StrPair FmtDateOrToday(StrPair text);
// "%s-%s-%s" with day, month, year (ES, FR, IT) or month, day, year.
StrPair FmtDateOrder(StrPair year, StrPair month, StrPair day);
// A 2-digit year with 4 digits: yy + _BYEAR below _BKYEAR, else yy + _BYEAR - 100.
int32_t FmtYear2to4(int32_t yy);

// Condition texts -------------------------------------------------------------------

inline constexpr char kFmtCondOperators[] = "==,>,>=,<,<=,<>";
inline constexpr char kFmtCondFormat[] = "%s%s'%s'";

// One comparison: format (default "%s%s'%s'") filled with field, operator opIndex of operators
// (kept within 1 and their count) and value. The value always enters as one literal: quoted by
// StrQuote with the format's quote (a plain number may stand bare where the format has no
// quotes), so that a typed quote cannot change the condition; a value holding both quote
// characters is refused with the status pair 163. "" for an empty value.
StrPair FmtCondTerm(StrPair field, uint16_t opIndex, StrPair value, StrPair format, StrPair operators);
// condition joined by joiner (default "&&") with FmtCondTerm over kFmtCondOperators.
StrPair FmtCondAppend(StrPair field, uint16_t opIndex, StrPair value, StrPair condition, StrPair joiner,
                      StrPair format);
// Each condition without a leading "1&&"; both left: "(" first ")" joiner "(" second ")";
// else the one that is not empty. joiner defaults to "&&".
StrPair FmtCondJoin(StrPair first, StrPair second, StrPair joiner);

}  // namespace rt
