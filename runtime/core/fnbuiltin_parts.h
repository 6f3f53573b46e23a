// Inside the built-in functions: the argument helpers the families share and the handlers of
// each family (numbers and control, texts and dates, files and records, sorted lists). Only the
// built-in modules include this header.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {
namespace fnbuiltin {

constexpr StrPair Lit(const char* text) {
  return StrPair{text, static_cast<uint16_t>(std::char_traits<char>::length(text))};
}

// One built-in: takes its arguments (last first) and leaves its value on top.
using Handler = Status (*)(const ExpLexState& call, const FnArgKinds& kinds);

// Arguments -----------------------------------------------------------------------------------
// Every fetch takes argument n off the argument stack together with every argument above it, so
// a handler fetches from its last argument to its first.

// True when argument n was not given or given empty.
bool ArgEmpty(uint16_t n, const FnArgKinds& kinds);
// Argument n on top of the temporary-string stack (def when missing or empty, with the kind
// defKind); *out gets it. Answers the kind (0 number, 1 string) or a status of 128 or more.
uint16_t ArgValue(uint16_t n, const FnArgKinds& kinds, StrPair def, uint16_t defKind, StrPair* out);
// Argument n as a whole number (rounded half away from zero); 128 for a string.
Status ArgWhole(uint16_t n, const FnArgKinds& kinds, int64_t def, int64_t* out);
// Argument n as a 16-bit whole number; 128 for a string, 168 beyond -32768 to 65535.
Status ArgInt(uint16_t n, const FnArgKinds& kinds, int16_t def, int16_t* out);
// Argument n as a text; 128 for a number.
Status ArgText(uint16_t n, const FnArgKinds& kinds, StrPair def, StrPair* out);
// Argument n as a text, a number written with _PRECIS decimals ("0" for zero when zeroDigit).
Status ArgTextOf(uint16_t n, const FnArgKinds& kinds, StrPair def, bool zeroDigit, StrPair* out);

// A number with _PRECIS decimals as text; zeroDigit writes "0" for zero instead of "".
StrPair NumberText(int64_t scaled, bool zeroDigit);

// The raw arguments of a call text: items separated by ";" or "," outside quotes and
// parentheses (a trailing separator leaves an empty last item). Answers the count, at most max
// filled in parts (counting goes on past max).
uint16_t RawArgs(StrPair text, StrPair* parts, uint16_t max);
// An argument enclosed in one pair of parentheses, without them.
StrPair RawUnwrap(StrPair arg);

// Results -------------------------------------------------------------------------------------

Status PushWhole(int64_t whole);  // a whole number
Status PushScaled(int64_t scaled);
Status PushText(StrPair text);    // a copy; a status pair's status
// A status pushed as the value when below 128, returned as the error otherwise.
Status PushStatus(Status status);
// The answer of a call whose door or hook is empty: 148, with "NAME()" noted.
Status NoteMissing(const ExpLexState& call);
// The current data file (_CURFIL) for an omitted file argument.
uint16_t CurrentFile();

// Handlers ------------------------------------------------------------------------------------

// Numbers, choices and the runtime's texts (fnbuiltin.cpp).
Status Accum(const ExpLexState& call, const FnArgKinds& kinds);      // _#
Status StrLen(const ExpLexState& call, const FnArgKinds& kinds);     // FN#SLEN
Status ParmNum(const ExpLexState& call, const FnArgKinds& kinds);    // FN#PARM
Status ValN(const ExpLexState& call, const FnArgKinds& kinds);       // FN#VALN
Status AcumLoop(const ExpLexState& call, const FnArgKinds& kinds);   // FN#ACUM
void AcumLimitSet(uint32_t rounds);                                   // FnAcumLimitSet
Status Chk(const ExpLexState& call, const FnArgKinds& kinds);        // CHK# and CHK$
Status Exec(const ExpLexState& call, const FnArgKinds& kinds);       // EXEC$
Status Macro(const ExpLexState& call, const FnArgKinds& kinds);      // MACRO$
Status Envron(const ExpLexState& call, const FnArgKinds& kinds);     // ENVRON$
Status Slot(const ExpLexState& call, const FnArgKinds& kinds);       // _$
Status ExpText(const ExpLexState& call, const FnArgKinds& kinds);    // EXP$

// Texts, dates and times (fnbuiltin_text.cpp).
Status Chng(const ExpLexState& call, const FnArgKinds& kinds);       // FN$CHNG
Status Chrs(const ExpLexState& call, const FnArgKinds& kinds);       // FN$CHRS
Status Date(const ExpLexState& call, const FnArgKinds& kinds);       // FN$DATE
Status Mask(const ExpLexState& call, const FnArgKinds& kinds);       // FN$MASK
Status Mids(const ExpLexState& call, const FnArgKinds& kinds);       // FN$MIDS
Status ParmStr(const ExpLexState& call, const FnArgKinds& kinds);    // FN$PARM
Status Trim(const ExpLexState& call, const FnArgKinds& kinds);       // FN$TRIM
Status Envelop(const ExpLexState& call, const FnArgKinds& kinds);    // ENVELOP$
Status Time(const ExpLexState& call, const FnArgKinds& kinds);       // TIME$

// Files, streams and records (fnbuiltin_file.cpp).
Status FileLen(const ExpLexState& call, const FnArgKinds& kinds);    // FN#FLEN
Status FileFind(const ExpLexState& call, const FnArgKinds& kinds);   // FILEFIND
Status FileRel(const ExpLexState& call, const FnArgKinds& kinds);    // FILEREL
Status FileLocate(const ExpLexState& call, const FnArgKinds& kinds); // FILELOCATE
Status FileSel(const ExpLexState& call, const FnArgKinds& kinds);    // FILESEL
Status Flds(const ExpLexState& call, const FnArgKinds& kinds);       // FN$FLDS
Status Read(const ExpLexState& call, const FnArgKinds& kinds);       // READ$
Status Write(const ExpLexState& call, const FnArgKinds& kinds);      // WRITE
Status Key(const ExpLexState& call, const FnArgKinds& kinds);        // KEY$
Status Ier(const ExpLexState& call, const FnArgKinds& kinds);        // IER

// Sorted lists (fnbuiltin_sort.cpp).
Status Sort(const ExpLexState& call, const FnArgKinds& kinds);       // SORT$

}  // namespace fnbuiltin
}  // namespace rt
