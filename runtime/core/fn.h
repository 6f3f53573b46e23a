// Function calls of expressions: the function-name list (identity entry 8), the 16 slots of
// registered native functions, the argument stack (string slot 35) and the API through which a
// handler takes its arguments, and the dispatcher that evaluates a call's arguments and runs it.
// Owns the native table and the door to the built-in functions.
#pragma once
#include <cstdint>

#include "runtime/core/exp.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Function codes -------------------------------------------------------------------------

inline constexpr char kFnBuiltinNames[] =
    "_#,FN#FLEN,FN#SLEN,FN#PARM,FN#VALN,FN#ACUM,CHK#,FILEFIND,FILEREL,FILELOCATE,FILESEL,"
    "FN$CHNG,FN$CHRS,FN$DATE,FN$FLDS,FN$MASK,FN$MIDS,FN$PARM,FN$TRIM,ENVELOP$,CHK$,SORT$,EXEC$,"
    "READ$,WRITE,MACRO$,ENVRON$,_$,KEY$,TIME$,IER,EXP$,SQLCHILD";
enum FnBuiltin : uint16_t {
  kFnAccum = 1,        // _#
  kFnFileLen = 2,
  kFnStrLen = 3,
  kFnParmNum = 4,
  kFnValN = 5,
  kFnAcumLoop = 6,     // FN#ACUM: reads its argument text itself
  kFnChkNum = 7,       // CHK#: only the selector is evaluated beforehand
  kFnFileFind = 8,
  kFnFileRel = 9,      // at most 4 arguments evaluated
  kFnFileLocate = 10,
  kFnFileSel = 11,
  kFnChng = 12,
  kFnChrs = 13,
  kFnDate = 14,
  kFnFlds = 15,        // FN$FLDS: reads its argument text itself
  kFnMask = 16,
  kFnMids = 17,
  kFnParmStr = 18,
  kFnTrim = 19,
  kFnEnvelop = 20,
  kFnChkStr = 21,      // CHK$: only the selector is evaluated beforehand
  kFnSort = 22,
  kFnExec = 23,
  kFnRead = 24,
  kFnWrite = 25,
  kFnMacro = 26,
  kFnEnvron = 27,
  kFnSlot = 28,        // _$
  kFnKey = 29,
  kFnTime = 30,
  kFnIer = 31,
  kFnExpText = 32,     // EXP$: only the template is evaluated beforehand
  kFnSqlChild = 33,
};
inline constexpr uint16_t kFnBuiltinCount = 33;
inline constexpr uint16_t kFnNativeFirst = 34;
inline constexpr uint16_t kFnNativeSlots = 16;  // codes 34 to 49
inline constexpr uint16_t kFnMaxArgs = 16;      // arguments evaluated for one call
inline constexpr uint16_t kFnFileRelMaxArgs = 4;
inline constexpr int16_t kFnSqlLevels = 7;      // SQLCHILD: deepest _SQLSTK
// An empty argument on the argument stack; read back as the empty text.
inline constexpr char kFnEmptyMarker = '\x1B';

// The code of a function name (as written, then upper-cased); 0 when it is no function. The
// list is created from the built-in names on first use.
uint16_t FnCode(StrPair name);
// The name of function code (a sub-pair of the list, valid until a string slot changes); "" for
// no such code.
StrPair FnName(uint16_t code);

// Arguments ---------------------------------------------------------------------------------

// The evaluated arguments of one call: a kind per argument in order (0 number, 1 string; an
// empty argument counts as an empty number), and where the call's arguments begin on the
// argument stack. Argument n (1-based) is entry base + n - 1 of string slot 35.
struct FnArgKinds {
  uint16_t bytes;               // twice the argument count
  uint16_t base;                // depth of the argument stack before the call
  uint16_t kind[kFnMaxArgs];
  uint16_t Count() const { return static_cast<uint16_t>(bytes / 2); }
};

// Evaluates the arguments of a prepared argument text, at most max of them, left to right onto
// the argument stack (a number as its 8 bytes, a string as its text, an empty argument as
// kFnEmptyMarker), and sets kinds (base: the depth before them). Stops at the first status of
// 128 or more (or 122), which it answers; otherwise 0.
Status FnArgsEval(StrPair args, uint16_t max, FnArgKinds* kinds);

// 0 when the argument count lies between min and max, else 147.
Status FnArgCheck(uint16_t min, uint16_t max, const FnArgKinds& kinds);
// Takes argument n off the argument stack (with every argument above it, which is dropped) and
// pushes its value on the temporary-string stack; an empty or missing argument pushes def (a
// value of the wanted kind: 8 bytes for a number). Answers the pushed value's kind (0 number,
// 1 string), or a status of 128 or more.
uint16_t FnArgFetch(uint16_t n, const FnArgKinds& kinds, StrPair def, uint16_t wanted);
// Argument n rounded half away from zero to a 16-bit whole number (-32768 to 65535 wrap into
// 16 bits; beyond, 168); 128 when it is a string.
Status FnArgInt(uint16_t n, const FnArgKinds& kinds, int16_t def, int16_t* out);
// Argument n as a text (temporary, left on the stack); 128 when it is a number.
Status FnArgStr(uint16_t n, const FnArgKinds& kinds, StrPair def, StrPair* out);
// All arguments from the last to the first: numbers (and empty arguments, where ints is given)
// into ints, strings into texts (temporary), at their 0-based positions. 147 for more than max
// arguments or an argument whose array is null.
Status FnArgsGet(const FnArgKinds& kinds, int16_t* ints, StrPair* texts, uint16_t max);
// Pops the top of the argument stack onto the temporary-string stack (the empty marker becomes
// the empty text); the empty text when the stack is empty.
StrPair FnArgPop();

// Natives ------------------------------------------------------------------------------------

// A registered function: it takes its arguments with the API above (last first) and pushes its
// result on the temporary-string stack (a number for a name without "$", a string with one).
using FnNativeFn = Status (*)(const FnArgKinds& kinds);
// Appends name to the function-name list and stores fn in the slot of its new code. 168 when 16
// natives are registered already, 163 for an empty name, one holding a NUL or a name that is a
// function already; the list is then unchanged.
Status FnRegister(StrPair name, FnNativeFn fn);
// Runs native code (34 to 49); 147 for an empty slot.
Status FnNativeCall(uint16_t code, const FnArgKinds& kinds);

// Calls --------------------------------------------------------------------------------------

// The built-in functions 1 to 32 (SQLCHILD is run by the dispatcher itself): the door
// gCoreDoors.fnBuiltinCall (coredoors.h). Until the module of the built-ins installs its
// handler, a call answers 148 with "NAME()" noted in the incidents (FnBuiltinMissing).
using FnBuiltinCallFn = Status (*)(const ExpLexState& call, const FnArgKinds& kinds);
Status FnBuiltinMissing(const ExpLexState& call, const FnArgKinds& kinds);
// gCoreDoors.fnBuiltinStandard is the handler the built-ins' module installs (null until then).
// While it is the one in fnBuiltinCall, a call of a built-in that only works out a value may be
// worked out by its caller as that handler does, or made again after a failure without anything
// having changed.
bool FnBuiltinsStandard();

// Runs the call of a kind-32 token: evaluates its arguments (none for FN#ACUM and FN$FLDS, the
// first only for CHK#, CHK$ and EXP$, at most 4 for FILEREL, at most 16 otherwise), runs the
// built-in or native, leaves its result on top, and cuts the argument stack back to its depth
// before the call whatever happened. A handler that answers below 128 without pushing a result
// gives the empty value of the call's kind.
Status FnDispatch(const ExpLexState& call);

}  // namespace rt
