// Built-in functions: the table from function code to handler, the argument helpers every
// family shares, and the functions over numbers, lazy choices, the accumulator "_#(", string
// slots and the runtime's own texts. No state of its own.
#include "runtime/core/fnbuiltin.h"

#include <array>
#include <cstring>
#include <string>

#include "runtime/core/apppath.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/date.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/fnbuiltin_parts.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"

namespace rt {
namespace fnbuiltin {

// Arguments -------------------------------------------------------------------------------------

namespace {

bool _isMarker(StrPair v) { return v.len == 1 && v.ptr[0] == kFnEmptyMarker; }

// A number value as the 8 bytes a default argument is given as.
struct NumBytes {
  char bytes[kNumBinSize];
  explicit NumBytes(int64_t scaled) { std::memcpy(bytes, &scaled, sizeof bytes); }
  StrPair Pair() const { return StrPair{bytes, kNumBinSize}; }
};

}  // namespace

bool ArgEmpty(uint16_t n, const FnArgKinds& kinds) {
  if (n == 0 || n > kinds.Count()) return true;
  uint32_t at = static_cast<uint32_t>(kinds.base) + n - 1;
  if (at >= DynStrCount(kSlotArgs)) return true;
  return _isMarker(DynStrGet(kSlotArgs, static_cast<uint16_t>(at)));
}

uint16_t ArgValue(uint16_t n, const FnArgKinds& kinds, StrPair def, uint16_t defKind, StrPair* out) {
  uint16_t kind = FnArgFetch(n, kinds, def, defKind);
  if (kind >= kStatusFatal) return kind;
  *out = TmpTop();
  return kind;
}

Status ArgWhole(uint16_t n, const FnArgKinds& kinds, int64_t def, int64_t* out) {
  uint16_t mark = TmpMark(kTmpCurrent);
  Status st = kStatusOk;
  NumBytes defBytes(NumFromInt64(def, &st));
  if (st != kStatusOk) return st;
  StrPair v;
  uint16_t kind = ArgValue(n, kinds, defBytes.Pair(), kExpKindNumber, &v);
  int64_t scaled = kind == kExpKindNumber ? NumOfBin(v) : 0;
  TmpMark(mark);
  if (kind >= kStatusFatal) return kind;
  if (kind != kExpKindNumber) return kStatusIncompatibleTypes;
  *out = NumScaleDown(scaled, NumPrecis());
  return kStatusOk;
}

Status ArgInt(uint16_t n, const FnArgKinds& kinds, int16_t def, int16_t* out) {
  return FnArgInt(n, kinds, def, out);
}

Status ArgText(uint16_t n, const FnArgKinds& kinds, StrPair def, StrPair* out) {
  return FnArgStr(n, kinds, def, out);
}

Status ArgTextOf(uint16_t n, const FnArgKinds& kinds, StrPair def, bool zeroDigit, StrPair* out) {
  StrPair v;
  uint16_t kind = ArgValue(n, kinds, def, kExpKindString, &v);
  if (kind >= kStatusFatal) return kind;
  if (kind == kExpKindString) {
    *out = v;
    return kStatusOk;
  }
  StrPair text = NumberText(NumOfBin(v), zeroDigit);
  if (StrIsStatus(text)) return StrStatus(text);
  *out = text;
  return kStatusOk;
}

StrPair NumberText(int64_t scaled, bool zeroDigit) {
  if (scaled == 0 && zeroDigit) return TmpPush(Lit("0"));
  return NumToText(scaled);
}

namespace {

// The position just after the ")" that closes the "(" at open, quotes skipped; text.len when
// it is never closed.
uint16_t _closeOf(StrPair text, uint16_t open) {
  int depth = 0;
  char quote = 0;
  for (uint16_t i = open; i < text.len; ++i) {
    char c = text.ptr[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return static_cast<uint16_t>(i + 1);
    }
  }
  return text.len;
}

}  // namespace

uint16_t RawArgs(StrPair text, StrPair* parts, uint16_t max) {
  if (StrIsStatus(text) || text.len == 0) return 0;
  uint16_t count = 0;
  uint16_t start = 0;
  int depth = 0;
  char quote = 0;
  for (uint32_t i = 0; i <= text.len; ++i) {
    bool end = i == text.len;
    if (!end) {
      char c = text.ptr[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '\'' || c == '"') {
        quote = c;
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')' && depth > 0) --depth;
      if (depth != 0 || (c != ';' && c != ',')) continue;
    }
    if (count < max) parts[count] = StrPair{text.ptr + start, static_cast<uint16_t>(i - start)};
    ++count;
    start = static_cast<uint16_t>(i + 1);
  }
  return count;
}

StrPair RawUnwrap(StrPair arg) {
  if (arg.len >= 2 && arg.ptr[0] == '(' && _closeOf(arg, 0) == arg.len && arg.ptr[arg.len - 1] == ')') {
    return StrPair{arg.ptr + 1, static_cast<uint16_t>(arg.len - 2)};
  }
  return arg;
}

// Results ---------------------------------------------------------------------------------------

Status PushWhole(int64_t whole) { return ExpPushInt64(whole); }
Status PushScaled(int64_t scaled) { return ExpPushNum(scaled); }

Status PushText(StrPair text) {
  if (StrIsStatus(text)) return StrStatus(text);
  return StrStatus(TmpPush(text));
}

Status PushStatus(Status status) {
  if (status >= kStatusFatal) return status;
  return PushWhole(status);
}

Status NoteMissing(const ExpLexState& call) {
  TmpScope scope;
  StrPair note = StrConcat(ExpTokenText(call), Lit("()"));
  ErrIncidentNote(kStatusFeatureRemoved, note, true);
  return kStatusFeatureRemoved;
}

uint16_t CurrentFile() { return static_cast<uint16_t>(VarSysGet(kSysCurFil)); }

// The accumulator "_#(" ---------------------------------------------------------------------------

namespace {

constexpr StrPair kAccumName = Lit("_#(");

// Pushes element n + offset of the accumulator, dimensioning it on first use.
Status _accumRead(int64_t n, int64_t offset) {
  if (!VarAccumEnsure(kAccumName)) return kStatusDimStructError;
  // Both parts may be any whole number; their sum must not wrap before the range check.
  int64_t index = 0;
  if (__builtin_add_overflow(n, offset, &index) || index < 0 || index > UINT32_MAX) return kStatusDataOutBound;
  VarElem elem{};
  if (Status st = VarArrayElement(kAccumName, static_cast<uint32_t>(index), &elem); st != kStatusOk) return st;
  int64_t value = 0;
  std::memcpy(&value, elem.ptr, sizeof value);
  return PushScaled(value);
}

}  // namespace

Status Accum(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 3, kinds); st != kStatusOk) return st;
  const bool upperGiven = !ArgEmpty(2, kinds);
  int64_t lower = 0;
  int64_t second = 0;
  if (Status st = ArgWhole(3, kinds, 0, &lower); st != kStatusOk) return st;
  if (Status st = ArgWhole(2, kinds, 0, &second); st != kStatusOk) return st;
  StrPair first;
  uint16_t kind = ArgValue(1, kinds, NumBytes(0).Pair(), kExpKindNumber, &first);
  if (kind >= kStatusFatal) return kind;
  if (kind == kExpKindNumber) return _accumRead(NumScaleDown(NumOfBin(first), NumPrecis()), second);
  if (StrCompare(first, Lit("CLS")) == 0) {
    // Clearing a range that does not exist yet clears nothing; the value is 0 either way, so
    // that the call leaves one value like every other.
    uint32_t from = lower < 0 ? 0 : (lower > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(lower));
    uint32_t to = UINT32_MAX;
    if (upperGiven) to = second < 0 ? 0 : (second >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(second + 1));
    if (from < to) {
      Status st = VarArrayFill(kAccumName, NumBytes(0).Pair(), from, to);
      if (st != kStatusOk && st != kStatusDimStructError) return st;
    }
    return PushWhole(0);
  }
  if (StrCompare(first, Lit("DIM")) == 0) return _accumRead(second, 0);
  // A name: its place in the names of _ACUMX$, read like a number n with the same offset.
  uint16_t found = StrListFind(VarStrGet(kSysStrAcumX), first, ',');
  return _accumRead(found == 0 ? 0 : found - 1, second);
}

// Texts and lists as numbers ------------------------------------------------------------------------

Status StrLen(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 1, kinds); st != kStatusOk) return st;
  StrPair text;
  if (Status st = ArgText(1, kinds, kStrEmpty, &text); st != kStatusOk) return st;
  return PushWhole(text.len);
}

Status ParmNum(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 3, kinds); st != kStatusOk) return st;
  const uint16_t count = kinds.Count();
  const bool third = count == 3 && !ArgEmpty(3, kinds);
  if (third && kinds.kind[2] == kExpKindString) {
    // The item of list2 at the place of value in list, read as a number.
    StrPair list2, value, list;
    if (Status st = ArgText(3, kinds, kStrEmpty, &list2); st != kStatusOk) return st;
    if (Status st = ArgTextOf(2, kinds, kStrEmpty, true, &value); st != kStatusOk) return st;
    if (Status st = ArgText(1, kinds, kStrEmpty, &list); st != kStatusOk) return st;
    uint16_t at = StrListFind(list, value, ',');
    return PushScaled(NumFromText(StrTrim(StrListItem(list2, ',', at), kTrimBoth)));
  }
  if (third) {
    // The first item whose numeric value equals value; items that are no number never match.
    int64_t ignored = 0;
    if (Status st = ArgWhole(3, kinds, 0, &ignored); st != kStatusOk) return st;
    StrPair v, list;
    uint16_t kind = ArgValue(2, kinds, NumBytes(0).Pair(), kExpKindNumber, &v);
    if (kind >= kStatusFatal) return kind;
    int64_t value = kind == kExpKindString ? NumFromText(StrTrim(v, kTrimBoth)) : NumOfBin(v);
    if (Status st = ArgText(1, kinds, kStrEmpty, &list); st != kStatusOk) return st;
    uint16_t items = StrListCount(list, ',');
    for (uint16_t i = 1; i <= items; ++i) {
      StrPair item = StrTrim(StrListItem(list, ',', i), kTrimBoth);
      Status st = kStatusOk;
      int64_t n = NumFromText(item, &st);
      if (item.len != 0 && st == kStatusOk && n == value) return PushWhole(i);
    }
    return PushWhole(0);
  }
  if (count >= 2) {
    if (count == 3) {
      int64_t ignored = 0;
      if (Status st = ArgWhole(3, kinds, 0, &ignored); st != kStatusOk) return st;
    }
    StrPair value, list;
    if (Status st = ArgTextOf(2, kinds, kStrEmpty, true, &value); st != kStatusOk) return st;
    if (Status st = ArgText(1, kinds, kStrEmpty, &list); st != kStatusOk) return st;
    return PushWhole(StrListFind(list, value, ','));
  }
  StrPair list;
  if (Status st = ArgText(1, kinds, kStrEmpty, &list); st != kStatusOk) return st;
  return PushWhole(StrListCount(list, ','));
}

Status ValN(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 3, kinds); st != kStatusOk) return st;
  const bool third = kinds.Count() == 3 && !ArgEmpty(3, kinds);
  int64_t amount = 0;
  if (third) {
    StrPair v;
    uint16_t kind = ArgValue(3, kinds, kStrEmpty, kExpKindString, &v);
    if (kind >= kStatusFatal) return kind;
    // A date text as the third argument is the date to measure the difference to.
    amount = kind == kExpKindString ? DateTextPart(v, kDateWhole) : NumScaleDown(NumOfBin(v), NumPrecis());
  }
  StrPair type;
  if (Status st = ArgText(2, kinds, Lit("N"), &type); st != kStatusOk) return st;
  char letter = type.len == 0 ? 'N' : type.ptr[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  StrPair v;
  uint16_t kind = ArgValue(1, kinds, kStrEmpty, kExpKindString, &v);
  if (kind >= kStatusFatal) return kind;
  if (letter == 'N') {
    if (kind == kExpKindNumber) return PushScaled(NumOfBin(v));
    return PushScaled(NumFromText(FmtNumberInput(v)));
  }
  uint16_t unit = 0;
  switch (letter) {
    case 'D': unit = kDateDay; break;
    case 'M': unit = kDateMonth; break;
    case 'Y': unit = kDateYear; break;
    case 'V': unit = kDateWhole; break;
    default: return kStatusSyntaxError;
  }
  StrPair date = kind == kExpKindString ? v : NumIntToText(NumScaleDown(NumOfBin(v), NumPrecis()));
  if (!third) return PushWhole(DateTextPart(date, unit));
  if (amount > INT32_MAX) amount = INT32_MAX;
  if (amount < INT32_MIN) amount = INT32_MIN;
  return PushWhole(DateAdd(date, static_cast<int32_t>(amount), unit));
}

// Loops and choices over argument texts ------------------------------------------------------------

namespace {

// Evaluates one argument text and adds its value to *sum (a string read as a number text).
Status _accumAdd(StrPair text, int64_t* sum) {
  uint16_t mark = TmpMark(kTmpCurrent);
  Status st = ExpEvaluate(text);
  int64_t v = 0;
  if (st == kExpNumber) v = NumOfBin(TmpTop());
  else if (st == kExpString) v = NumFromText(StrTrim(TmpTop(), kTrimBoth));
  TmpMark(mark);
  if (st >= kStatusFatal || st == kStatusCancelled) return st;
  Status add = kStatusOk;
  *sum = NumAdd(*sum, v, &add);
  return add;
}

// The number value of an argument text (a string read as a number text).
Status _evalNumber(StrPair text, int64_t* out) {
  TmpScope scope;
  Status st = ExpEvaluate(text);
  *out = 0;
  if (st == kExpNumber) *out = NumOfBin(TmpTop());
  else if (st == kExpString) *out = NumFromText(StrTrim(TmpTop(), kTrimBoth));
  return st >= kStatusFatal || st == kStatusCancelled ? st : kStatusOk;
}

// Every loop of FN#ACUM ends. A variable walks at most the 65536 values of 16 bits; one that
// takes more steps is being set back by the expression. Rounds are counted from the outermost
// FN#ACUM of an evaluation on, over every loop nested in it, so that a loop inside a loop cannot
// multiply its rounds by the outer one's: past the limit (FnAcumLimitSet) the evaluation is
// taken for one that never ends. Both give 129.
constexpr uint32_t kAcumMaxVarSteps = 65536;
uint32_t gAcumLimit = kFnAcumMaxRounds;
uint32_t gAcumRounds = 0;  // since the outermost FN#ACUM began
uint16_t gAcumDepth = 0;   // FN#ACUM calls running, nested in one another

Status _acumRound() { return ++gAcumRounds > gAcumLimit ? kStatusLoopFailure : kStatusOk; }

// True when evaluating text again can never give another value: it calls nothing and assigns
// nothing (no "(" outside quotes, no "=" that is not part of a comparison), so only the other
// argument of the loop could move it on.
bool _acumFixed(StrPair text) {
  char quote = 0;
  for (uint16_t i = 0; i < text.len; ++i) {
    const char c = text.ptr[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      return false;
    } else if (c == '=') {
      const bool compared = (i > 0 && std::strchr("=<>", text.ptr[i - 1]) != nullptr) ||
                            (i + 1 < text.len && text.ptr[i + 1] == '=');
      if (!compared) return false;
    }
  }
  return true;
}

// The integer variable's value now.
Status _acumVar(uint16_t index, int16_t* value) {
  const void* at = VarTableAt(kTabInts, index);
  if (at == nullptr) return kStatusSyntaxError;
  std::memcpy(value, at, sizeof *value);
  return kStatusOk;
}

// FN#ACUM over an integer variable from start while it is at most end.
Status _acumFor(StrPair expr, StrPair var, StrPair start, StrPair end, int64_t* sum) {
  if (VarKindOf(var) != kVarKindInt) return kStatusSyntaxError;
  uint16_t mark = TmpMark(kTmpCurrent);
  StrPair init = StrConcat(StrConcat(var, Lit("=")), start);
  Status st = StrIsStatus(init) ? StrStatus(init) : ExpExecStmt(init);
  TmpMark(mark);
  if (st != kStatusOk) return st;
  VarRef ref = VarFind(var);
  if (ref.index == kVarNoIndex) return kStatusSyntaxError;
  const int64_t scale = VarPrecisScale();
  for (uint32_t steps = 0;; ++steps) {
    int16_t i = 0;
    if (Status v = _acumVar(ref.index, &i); v != kStatusOk) return v;
    int64_t limit = 0;
    if (Status e = _evalNumber(end, &limit); e != kStatusOk) return e;
    // Compared beyond 16 bits, so that an end of 32767 or more cannot wrap the variable.
    if (static_cast<int64_t>(i) * scale > limit) return kStatusOk;
    if (steps == kAcumMaxVarSteps) return kStatusLoopFailure;
    if (Status r = _acumRound(); r != kStatusOk) return r;
    if (Status a = _accumAdd(expr, sum); a != kStatusOk) return a;
    // The expression may have changed the variable; the step goes from its value now.
    if (Status v = _acumVar(ref.index, &i); v != kStatusOk) return v;
    if (i == INT16_MAX) {
      // The variable cannot hold the next value: a range that goes on is refused rather than
      // summed short.
      if (Status e = _evalNumber(end, &limit); e != kStatusOk) return e;
      return (static_cast<int64_t>(i) + 1) * scale > limit ? kStatusOk : kStatusDataOutBound;
    }
    int16_t next = static_cast<int16_t>(i + 1);
    VarTableSet(kTabInts, ref.index, &next, sizeof next);
  }
}

Status _acumLoop(const ExpLexState& call) {
  StrPair parts[4];
  uint16_t count = RawArgs(ExpArgsText(call), parts, 4);
  if (count < 2 || count > 4) return kStatusSyntaxError;
  for (uint16_t i = 0; i < count; ++i) parts[i] = RawUnwrap(parts[i]);
  int64_t sum = 0;
  if (count == 4) {
    if (Status st = _acumFor(parts[0], parts[1], parts[2], parts[3], &sum); st != kStatusOk) return st;
    return PushScaled(sum);
  }
  StrPair cond = parts[1];
  StrPair whileCond = count == 3 && parts[2].len != 0 ? parts[2] : cond;
  // A while-condition that is true once stays true for ever when neither it nor the expression
  // can change anything.
  const bool endless = _acumFixed(parts[0]) && _acumFixed(whileCond);
  Status st = ExpEvalCond(cond);
  if (st >= kStatusCancelled) return st;
  while (st == kStatusTrue) {
    if (Status r = _acumRound(); r != kStatusOk) return r;
    if (Status a = _accumAdd(parts[0], &sum); a != kStatusOk) return a;
    st = ExpEvalCond(whileCond);
    if (st >= kStatusCancelled) return st;
    if (st == kStatusTrue && endless) return kStatusLoopFailure;
  }
  return PushScaled(sum);
}

}  // namespace

Status AcumLoop(const ExpLexState& call, const FnArgKinds& /*kinds*/) {
  if (gAcumDepth++ == 0) gAcumRounds = 0;
  const Status st = _acumLoop(call);
  --gAcumDepth;
  return st;
}

void AcumLimitSet(uint32_t rounds) { gAcumLimit = rounds == 0 ? kFnAcumMaxRounds : rounds; }

Status Chk(const ExpLexState& call, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 1, kinds); st != kStatusOk) return st;
  const bool wantString = call.fnCode == kFnChkStr;
  StrPair parts[kFnMaxArgs];
  uint16_t count = RawArgs(ExpArgsText(call), parts, kFnMaxArgs);
  if (count > kFnMaxArgs) return kStatusSyntaxError;
  // Below the selector: a value of the wrong kind leaves nothing, so that the call's value is the
  // empty one of its kind rather than the selector's bytes.
  const uint16_t base = TmpMark(kTmpCurrent);
  StrPair sel;
  uint16_t kind = ArgValue(1, kinds, NumBytes(0).Pair(), kExpKindNumber, &sel);
  if (kind >= kStatusFatal) return kind;
  if (kind != kExpKindNumber) return kStatusIncompatibleTypes;
  // Only the chosen argument is evaluated: the other may be a call with effects.
  StrPair chosen = kStrEmpty;
  if (NumOfBin(sel) != 0) {
    if (count >= 2) chosen = parts[1];
  } else if (count >= 3) {
    chosen = parts[count - 1];
  }
  if (chosen.len == 0) return wantString ? PushText(kStrEmpty) : PushWhole(0);
  Status st = ExpEvaluate(chosen);
  if (st != kExpNumber && st != kExpString) {
    TmpMark(base);
    return st;
  }
  if ((st == kExpString) != wantString) {
    TmpMark(base);
    return kStatusAtypicalType;
  }
  return kStatusOk;
}

Status ExpText(const ExpLexState& call, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 1, kinds); st != kStatusOk) return st;
  StrPair names[kFnMaxArgs];
  uint16_t count = RawArgs(ExpArgsText(call), names, kFnMaxArgs);
  if (count > kFnMaxArgs) return kStatusSyntaxError;
  StrPair tpl;
  if (Status st = ArgText(1, kinds, kStrEmpty, &tpl); st != kStatusOk) return st;
  // One pass over the template: an inserted text is never searched for placeholders again.
  std::string out;
  out.reserve(tpl.len);
  uint16_t i = 0;
  while (i < tpl.len) {
    char c = tpl.ptr[i];
    if (c == '$') {
      uint16_t j = static_cast<uint16_t>(i + 1);
      uint32_t n = 0;
      while (j < tpl.len && j - i <= 3 && tpl.ptr[j] >= '0' && tpl.ptr[j] <= '9') n = n * 10 + static_cast<uint32_t>(tpl.ptr[j++] - '0');
      if (j > i + 1 && j < tpl.len && tpl.ptr[j] == '_' && n >= 1 && n < count) {
        out.append(names[n].ptr, names[n].len);
        i = static_cast<uint16_t>(j + 1);
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  if (out.size() > 0xFFFF) return kStatusStringTooLong;
  return PushText(StrPair{out.data(), static_cast<uint16_t>(out.size())});
}

// Procedures, expansion, options and string slots --------------------------------------------------------

Status Exec(const ExpLexState& call, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 2, kinds); st != kStatusOk) return st;
  const bool fileGiven = !ArgEmpty(2, kinds);
  StrPair file, name;
  if (Status st = ArgText(2, kinds, kStrEmpty, &file); st != kStatusOk) return st;
  if (Status st = ArgText(1, kinds, kStrEmpty, &name); st != kStatusOk) return st;
  if (!fileGiven && AppPathSplit(name, kPathExt).len != 0) {
    Status st = ExpRunFile(name, kExpRunMustExist);
    if (st >= kStatusFatal || st == kStatusCancelled) return st;
    return PushText(kStrEmpty);
  }
  HookProcRunFn run = HookGet<kHookProcRunner>();
  if (run == nullptr) return NoteMissing(call);
  // The procedure leaves its value on string stack 30 at its END; a run that ends otherwise
  // leaves none, and the value is then empty.
  const uint16_t before = DynStrCount(kSlotSaved);
  Status st = run(name, file, 2);
  if (st >= kStatusFatal || st == kStatusCancelled) return st;
  if (DynStrCount(kSlotSaved) <= before) return PushText(kStrEmpty);
  StrPair value = DynStrPopValue(kSlotSaved);
  return StrIsStatus(value) ? StrStatus(value) : kStatusOk;
}

Status Macro(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 3, kinds); st != kStatusOk) return st;
  StrPair context, text;
  int16_t flags = 0;
  if (Status st = ArgText(3, kinds, kStrEmpty, &context); st != kStatusOk) return st;
  if (Status st = ArgInt(2, kinds, 0, &flags); st != kStatusOk) return st;
  if (Status st = ArgText(1, kinds, kStrEmpty, &text); st != kStatusOk) return st;
  const uint16_t f = static_cast<uint16_t>(flags);
  StrPair result = (f & 4) ? FmtExpandWith(text, context) : FmtExpand(text, f & 0xFF);
  if (StrIsStatus(result)) return StrStatus(result) >= kStatusCancelled ? StrStatus(result) : PushText(kStrEmpty);
  if (f & 8) {
    result = ExpEvalStr(StrTrim(result, kTrimBoth));
    if (StrIsStatus(result)) return StrStatus(result);
  }
  return PushText(result);
}

Status Envron(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 2, kinds); st != kStatusOk) return st;
  int16_t item = 1;
  if (Status st = ArgInt(2, kinds, 1, &item); st != kStatusOk) return st;
  if (item == 1) {
    StrPair key;
    if (Status st = ArgText(1, kinds, kStrEmpty, &key); st != kStatusOk) return st;
    return PushText(CmdValue(key));
  }
  if (item <= 0) return PushText(kStrEmpty);
  return PushText(DynStrGet(kSlotIdentity, static_cast<uint16_t>(item)));
}

Status Slot(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(0, 3, kinds); st != kStatusOk) return st;
  const bool withValue = kinds.Count() == 3;
  StrPair value = kStrEmpty;
  int64_t index = 0;
  int16_t slot = kSlotSaved;
  if (withValue) {
    if (Status st = ArgTextOf(3, kinds, kStrEmpty, true, &value); st != kStatusOk) return st;
  }
  if (Status st = ArgWhole(2, kinds, 0, &index); st != kStatusOk) return st;
  if (Status st = ArgInt(1, kinds, kSlotSaved, &slot); st != kStatusOk) return st;
  if (slot < 0 || slot >= static_cast<int16_t>(kDynStrSlots) || index > 0xFFFF) return kStatusStrOutBound;
  // The argument stack belongs to the calls in progress: it can be read, never changed here.
  if (slot == kSlotArgs && (withValue || index < 0)) return kStatusSyntaxError;
  const uint16_t s = static_cast<uint16_t>(slot);
  const bool stack = s >= kSlotSaved;
  if (withValue) {
    if (!stack && index < 0) return kStatusSyntaxError;
    Status st = stack ? DynStrPush(s, value) : DynStrSet(s, static_cast<uint16_t>(index), value);
    if (st >= kStatusFatal) return st;
  }
  if (index >= 0) return PushText(stack ? DynStrTop(s) : DynStrGet(s, static_cast<uint16_t>(index)));
  if (!stack) return kStatusSyntaxError;
  // Counted up from the negative index: its negation may not fit.
  for (int64_t n = index; n < 0 && DynStrCount(s) > 0; ++n) {
    if (Status st = DynStrPop(s); st >= kStatusFatal) return st;
  }
  return PushText(kStrEmpty);
}

// The table of handlers ----------------------------------------------------------------------------------

namespace {

constexpr std::array<Handler, kFnBuiltinCount + 1> kHandlers = {
    nullptr,   Accum,   FileLen, StrLen,  ParmNum, ValN,    AcumLoop, Chk,     FileFind, FileRel,    FileLocate,
    FileSel,   Chng,    Chrs,    Date,    Flds,    Mask,    Mids,     ParmStr, Trim,     Envelop,    Chk,
    Sort,      Exec,    Read,    Write,   Macro,   Envron,  Slot,     Key,     Time,     Ier,        ExpText,
    nullptr,  // SQLCHILD: run by the dispatcher itself
};

}  // namespace
}  // namespace fnbuiltin


uint16_t FnRelFlags(uint16_t flags) {
  uint16_t out = static_cast<uint16_t>(flags | 1);
  const int16_t key = VarSysGet(kSysLastKey);
  if ((flags & 2) && !(flags & 16) && key != 29 && key != 23) out = static_cast<uint16_t>(out & ~2u);
  return out;
}

Status FnBuiltinCall(const ExpLexState& call, const FnArgKinds& kinds) {
  const uint16_t code = call.fnCode;
  if (code == 0 || code > kFnBuiltinCount || fnbuiltin::kHandlers[code] == nullptr) return kStatusSyntaxError;
  uint16_t mark = TmpMark(kTmpCurrent);
  Status st = fnbuiltin::kHandlers[code](call, kinds);
  if (st >= kStatusFatal || st == kStatusCancelled) {
    TmpMark(mark);
  } else if (TmpMark(kTmpCurrent) > mark) {
    // Only the value stays: whatever the handler kept on the way goes.
    TmpReturn(mark, TmpTop());
  }
  return st;
}

void FnBuiltinsInstall() {
  gCoreDoors.fnBuiltinCall = &FnBuiltinCall;
  gCoreDoors.fnBuiltinStandard = &FnBuiltinCall;
  fnbuiltin::AcumLimitSet(0);
}

void FnAcumLimitSet(uint32_t rounds) { fnbuiltin::AcumLimitSet(rounds); }

}  // namespace rt
