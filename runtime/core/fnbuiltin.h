// The built-in functions of expressions (codes 1 to 32; SQLCHILD is run by the dispatcher):
// texts, numbers, dates, the accumulator, lazy choices, string slots, files and streams, and the
// sorted lists of SORT$. Owns the table of SORT$ lists.
#pragma once
#include <cstdint>

#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Installs FnBuiltinCall as the dispatcher's handler of the built-in functions, with the
// FN#ACUM limit at its default. Run once at start-up, before the first expression that calls one.
void FnBuiltinsInstall();

// FN#ACUM rounds allowed to one evaluation, counted over every FN#ACUM nested in the outermost
// one; past them the call gives 129 as a loop that never ends. A run that must stay short (a
// fuzzing harness) lowers it; 0 restores the default.
inline constexpr uint32_t kFnAcumMaxRounds = 1000000;
void FnAcumLimitSet(uint32_t rounds);

// Runs built-in function call.fnCode with the arguments the dispatcher evaluated; leaves the
// result on top of the temporary-string stack and answers a status.
Status FnBuiltinCall(const ExpLexState& call, const FnArgKinds& kinds);

// Sorted lists of SORT$ ------------------------------------------------------------------------
// A handle is a fixed-length text naming a slot of the list table and the generation of the
// list in it; every use checks both, so a forged, altered, stale or killed handle is refused
// (147) instead of reaching memory, and every copy of a handle stays good while its list grows.

inline constexpr uint16_t kFnSortLists = 32;      // lists alive at once
inline constexpr uint16_t kFnSortHandleLen = 14;  // "SL" + 4 hex digits of slot + 8 of generation
// Lists alive now (for leak checks).
uint16_t FnSortLiveCount();
// Frees every list (at runtime end).
void FnSortFreeAll();

// Doors to the record layer -----------------------------------------------------------------
// The functions that read and write records answer through these until the data-file layer
// installs them; a call that needs a door still null answers 148 with "NAME()" noted in the
// incidents. File numbers come resolved: an omitted file is the current one (_CURFIL).

// FILEFIND: the record of file whose key (kFnKeyCurrent: the file's current key) equals value,
// or with flags bit 8 the first record meeting the condition value; flags bit 4 creates a
// missing record with a non-empty key value. Record status (0 found, 1 another, 2 end) or error.
inline constexpr int16_t kFnKeyCurrent = -1;
using FnFileFindFn = Status (*)(StrPair value, uint16_t file, int16_t key, uint16_t flags);
// FILEREL: the relation read of source file, relation and target file with the adjusted flags
// and the update text written after the fourth argument.
using FnFileRelFn = Status (*)(uint16_t file, uint16_t target, uint16_t relation, uint16_t flags, StrPair text);
// FILELOCATE: moves by a toolbar verb (upper-cased, aliases NEXT, PREVIOUS, BOTTOM) or deletes
// with DEL. Record status or error.
using FnFileLocateFn = Status (*)(StrPair verb, uint16_t file);
// FILESEL with one text: opens exactly the data files of the list ("RESTORE" goes back).
using FnOpenSetFn = Status (*)(StrPair list);
// KEY$: the key value of the current (part 1) or old (2) record, cut to the first segments (0:
// all); key kFnKeyCurrent is the file's current key, and a file whose current key is 0 answers
// the empty text. Temporary text or a status pair.
using FnKeyTextFn = StrPair (*)(uint16_t file, int16_t key, uint16_t part, uint16_t segments);
// IER: the last status kept for the file.
using FnLastStatusFn = Status (*)(uint16_t file, int16_t* last);
// FN#FLEN: the number of the data file a text names (0 when it names none), and its row count.
using FnDictFileFn = uint16_t (*)(StrPair name);
using FnFileRowsFn = Status (*)(uint16_t file, int64_t* rows);
// FN$FLDS: the raw stored text of the field NAME{file} in the current (1) or old (2) record.
using FnFieldRawFn = StrPair (*)(StrPair ref, uint16_t part);

// The doors of these types are gCoreDoors.fnRecord (coredoors.h).

// The flags FILEREL hands on: bit 1 always; bit 2 only with bit 16 or after the exit keys 29
// and 23 (_LASTKEY).
uint16_t FnRelFlags(uint16_t flags);

}  // namespace rt
