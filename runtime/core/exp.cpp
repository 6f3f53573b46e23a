// Evaluation of expressions: operands, precedence climbing over the value stack (the
// temporary-string stack), the numeric and string operators, assignments, and the evaluation
// entry points built on them. Owns the doors to the data dictionary.
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/fn.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"

namespace rt {

namespace {

// Notes the text of a failing operand or statement. After a statement the server refused, the
// user has been told what failed in the user's terms; the expression that sent it (a relation
// update's FILEREL text, which holds SQL) is for the administrator: it goes to the details.
void _noteWhere(Status status, StrPair text) {
  if (status == kStatusSqlError || status == kStatusDataExists) {
    ErrIncidentDetail(text);
  } else {
    ErrIncidentNote(status, text, true);
  }
}

// Symbolic constants: ".name" stands for the integer at the same place.
constexpr char kExpConstNames[] =
    "envron,lang,cmdline,apname,apdesc,langmodule,docpath,docroot,helppath,funclist,butlabels,"
    "maskparms,datem,datey,envvar,maincond,pdfhead,dialog,aux,scrbuf,fsel,wret,fnparm,usrfil,"
    "fileln,usrfif,top,next,previous,bottom,noprint,iscgi";
constexpr int16_t kExpConstValues[] = {0,  0,  1,  2,  3,  4,  5,  5,  7,  8,  9,    10,    100,   10000, 9,  1,
                                       3,  7,  31, 32, 33, 34, 35, 36, 37, 38, 36,   16,    20,    32,    8192, 16384};
static_assert(sizeof kExpConstValues / sizeof kExpConstValues[0] == 32);

// Type letters of fields whose display text is read as a number.
constexpr char kExpNumericTypes[] = "NL123456789";


// Nesting of operands (groups, calls, arguments) and of climbing steps (runs of empty operands,
// as in "1-----2"). Each level costs machine stack, so a text cannot nest without end.
inline constexpr uint16_t kExpMaxDepth = 256;
uint16_t gExpDepth = 0;

struct DepthGuard {
  bool ok;
  DepthGuard() : ok(gExpDepth < kExpMaxDepth) { ++gExpDepth; }
  ~DepthGuard() { --gExpDepth; }
};

Status _pushNum(int64_t n) { return StrStatus(NumToBin(n)); }

// The value's number: its 8 bytes (0 for an empty entry, -1 for any other length).
int64_t _num(StrPair v) { return NumOfBin(v); }

// A scaled number rounded half away from zero to a 16-bit whole number; -32768 to 65535 wrap
// into 16 bits like the variable store does, anything beyond is 168.
Status _whole16At(int64_t scaled, int64_t scale, int precis, int16_t* out) {
  // A whole number needs no rounding: subscripts mostly are.
  int64_t whole = VarDivScale(scaled, scale);
  if (whole * scale != scaled) whole = NumScaleDown(scaled, precis);
  if (whole < -32768 || whole > 65535) return kStatusDataOutBound;
  *out = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(whole) & 0xFFFF));
  return kStatusOk;
}

Status _whole16(int64_t scaled, int16_t* out) { return _whole16At(scaled, VarPrecisScale(), NumPrecis(), out); }

// Pushes the empty value of a kind: the number 0 or the empty text.
Status _pushEmpty(uint16_t kind) {
  return (kind & kExpKindString) ? StrStatus(TmpPush(kStrEmpty)) : _pushNum(0);
}


bool _upperEq(char a, char b) {
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  return up(a) == up(b);
}

// "*" patterns of "==": "ABC*" compares the first three characters, "*ABC*" looks for ABC
// anywhere; both without regard to letter case.
bool _expStrMatch(StrPair left, StrPair pattern) {
  const void* star = std::memchr(pattern.ptr, '*', pattern.len);
  uint16_t k = static_cast<uint16_t>(static_cast<const char*>(star) - pattern.ptr);
  if (k > 0) {
    if (left.len < k) return false;
    for (uint16_t i = 0; i < k; ++i) {
      if (!_upperEq(left.ptr[i], pattern.ptr[i])) return false;
    }
    return true;
  }
  uint16_t end = 1;
  while (end < pattern.len && pattern.ptr[end] != '*') ++end;
  uint16_t subLen = static_cast<uint16_t>(end - 1);
  const char* sub = pattern.ptr + 1;
  if (subLen == 0) return true;
  for (uint32_t at = 0; at + subLen <= left.len; ++at) {
    uint16_t i = 0;
    while (i < subLen && _upperEq(left.ptr[at + i], sub[i])) ++i;
    if (i == subLen) return true;
  }
  return false;
}

// Operators ------------------------------------------------------------------------------

// A numeric operator at the scale in force: scale is VarPrecisScale's answer, precis NumPrecis's.
Status _expNumOpAt(uint16_t op, int64_t a, int64_t b, int64_t scale, int precis, int64_t* out) {
  Status st = kStatusOk;
  int64_t r = 0;
  auto truth = [scale](bool t) { return t ? scale : int64_t{0}; };
  switch (op) {
    case kExpOpMul: r = NumMulDiv(a, b, scale, &st); break;
    case kExpOpDiv: r = b == 0 ? 0 : NumMulDiv(a, scale, b, &st); break;
    case kExpOpRound: {
      int64_t n = (b / scale);
      if (n < precis) {
        // Far below the scale everything rounds to 0; keep the shift within what NumRound takes.
        r = n < precis - 40 ? 0 : NumRound(a, precis, static_cast<int>(n), &st);
      } else if (n == precis) {
        r = a;
      } else {
        r = n - precis > 40 ? (a == 0 ? 0 : NumScaleUp(a, 41, &st)) : NumScaleUp(a, static_cast<int>(n - precis), &st);
      }
      break;
    }
    // a × b / 100 / S as two divisions, each rounded half away from zero: the per cent at the
    // scale first, then brought back to it (1.3 % 1.15 is .02, where one rounding gives .01).
    case kExpOpPercent: r = NumMulDivDiv(a, b, 100, scale, &st); break;
    case kExpOpLessPercent: r = NumSub(a, NumMulDivDiv(a, b, 100, scale, &st), &st); break;
    case kExpOpAdd: r = NumAdd(a, b, &st); break;
    case kExpOpSub: r = NumSub(a, b, &st); break;
    case kExpOpGt: r = truth(a > b); break;
    case kExpOpLt: r = truth(a < b); break;
    case kExpOpEq: r = truth(a == b); break;
    case kExpOpGe: r = truth(a >= b); break;
    case kExpOpLe: r = truth(a <= b); break;
    case kExpOpNe: r = truth(a != b); break;
    case kExpOpBitAnd: r = NumFromInt64((a / scale) & (b / scale), &st); break;
    case kExpOpBitOr:
    case kExpOpBitOrAt: {
      int64_t ia = (a / scale);
      int64_t ib = (b / scale);
      r = (ia & ib) != 0 ? 0 : NumFromInt64(ia | ib, &st);
      break;
    }
    case kExpOpAnd: r = truth(a != 0 && b != 0); break;
    case kExpOpOr: r = truth(a != 0 || b != 0); break;
    case kExpOpDisjoint: {
      int64_t ia = (a / scale);
      int64_t ib = (b / scale);
      r = truth(!(ia == 0 && ib == 0) && (ia & ib) == 0);
      break;
    }
    default: return kStatusSyntaxError;
  }
  if (st != kStatusOk) return st;
  *out = r;
  return kStatusOk;
}

Status _expNumOp(uint16_t op, int64_t a, int64_t b, int64_t* out) {
  return _expNumOpAt(op, a, b, VarPrecisScale(), NumPrecis(), out);
}

// A string operator: "+" leaves the joined text on top (kind 1); comparisons a number (kind 0).
Status _expStrOp(uint16_t op, StrPair a, StrPair b, uint16_t* kind) {
  if (op == kExpOpAdd) {
    *kind = kExpKindString;
    return StrStatus(TmpConcat(a, b));
  }
  int16_t c = StrCompare(a, b);
  bool t = false;
  switch (op) {
    case kExpOpGt: t = c > 0; break;
    case kExpOpLt: t = c < 0; break;
    case kExpOpGe: t = c >= 0; break;
    case kExpOpLe: t = c <= 0; break;
    case kExpOpNe: t = c != 0; break;
    case kExpOpEq:
      t = c == 0;
      if (!t && !VarSysTest(kSysAuxStat, kAuxStatNoStarPatterns) && std::memchr(b.ptr, '*', b.len) != nullptr) {
        t = _expStrMatch(a, b);
      }
      break;
    default: return kStatusSyntaxError;
  }
  *kind = kExpKindNumber;
  return _pushNum(t ? VarPrecisScale() : 0);
}

// Operands ---------------------------------------------------------------------------------

void _expClimb(ExpLexState& cur, uint16_t minPrec);

// The subscripts (or arguments) of a call text as whole numbers; at most 4 for an array.
Status _expSubscripts(StrPair args, int16_t* subs, uint16_t* count) {
  *count = 0;
  uint16_t pos = 0;
  while (pos < args.len) {
    if (*count == kVarArrayMaxDims) return kStatusDimStructError;
    uint16_t mark = TmpMark(kTmpCurrent);
    uint16_t kind = 0;
    Status st = ExpEvalArg(args, &pos, &kind);
    int64_t v = _num(TmpTop());
    TmpMark(mark);
    if (st >= kStatusFatal || st == kStatusCancelled) return st;
    if (kind & kExpKindString) return kStatusIncompatibleTypes;
    if (Status w = _whole16(v, &subs[*count]); w != kStatusOk) return w;
    ++*count;
  }
  return kStatusOk;
}

// A name with "(" appended, as arrays are named in the store.
StrPair _arrayName(StrPair token) { return TmpConcat(token, _lit("(")); }

Status _expUserCall(const ExpLexState& s) {
  StrPair name = ExpTokenText(s);
  StrPair args = ExpArgsText(s);
  if (name.ptr[0] != '_') {
    int16_t subs[kVarArrayMaxDims] = {};
    uint16_t count = 0;
    if (Status st = _expSubscripts(args, subs, &count); st != kStatusOk) return st;
    StrPair array = _arrayName(name);
    if (StrIsStatus(array)) return StrStatus(array);
    if (s.memo == nullptr) return VarArrayGet(array, count, subs);
    // A kept token remembers where its array's name stands.
    Status st = VarArrayGetKept(array, count, subs, &s.memo->name);
    return st;
  }
  // A "_" user function: the hook answers a text for the name and its first argument.
  uint16_t kind = VarKindOf(name);
  int16_t first = 0;
  if (args.len != 0) {
    uint16_t mark = TmpMark(kTmpCurrent);
    uint16_t pos = 0;
    uint16_t argKind = 0;
    Status st = ExpEvalArg(ExpSkipArgs(args, 1), &pos, &argKind);
    int64_t v = _num(TmpTop());
    TmpMark(mark);
    if (st >= kStatusFatal || st == kStatusCancelled) return st;
    if (argKind & kExpKindString) return kStatusIncompatibleTypes;
    if (Status w = _whole16(v, &first); w != kStatusOk) return w;
  }
  HookUserFn hook = HookGet<kHookUserFunc>();
  // Without a hook the function has no value; it gives the empty value of its kind rather than
  // nothing, so the value stack stays balanced.
  if (hook == nullptr) return _pushEmpty(kind == kVarKindStr ? kExpKindString : kExpKindNumber);
  StrPair answer = hook(name, first);
  if (StrIsStatus(answer)) return StrStatus(answer);
  return ExpPushKind(kind, answer);
}

Status _expFieldValue(const ExpLexState& s) {
  StrPair ref = ExpTokenText(s);
  if (gCoreDoors.expFieldRead == nullptr) return kStatusFeatureRemoved;
  char type = 0;
  StrPair text = kStrEmpty;
  if (Status st = gCoreDoors.expFieldRead(ref, &type, &text); st != kStatusOk) return st;
  if (StrIsStatus(text)) return StrStatus(text);
  // A file reference without a field stands for the file's number.
  if (type == 0) return ExpPushIntText(text);
  if (s.kind & kExpKindString) return StrStatus(TmpPush(text));
  if (std::strchr(kExpNumericTypes, type) != nullptr) text = FmtNumberInput(text);
  return _pushNum(NumFromText(StrTrim(text, kTrimBoth)));
}

// The 1-based place of a symbolic constant's name in kExpConstNames, 0 for none, in one step.
uint16_t _expConstIndex(StrPair name) {
  static const std::unordered_map<std::string_view, uint16_t> kPlaces = [] {
    std::unordered_map<std::string_view, uint16_t> places;
    std::string_view list(kExpConstNames);
    for (uint16_t n = 1; !list.empty(); ++n) {
      size_t comma = list.find(',');
      places.emplace(list.substr(0, comma), n);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return places;
  }();
  auto hit = kPlaces.find(StrView(name));
  return hit == kPlaces.end() ? 0 : hit->second;
}

Status _expConstant(StrPair token) {
  if (token.len >= 2 && token.ptr[0] == '.') {
    char c = token.ptr[1];
    StrPair name{token.ptr + 1, static_cast<uint16_t>(token.len - 1)};
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      uint16_t n = _expConstIndex(name);
      if (n != 0) return ExpPushInt(kExpConstValues[n - 1]);
      token = name;
    }
  }
  Status st = kStatusOk;
  int64_t v = NumFromText(token, &st);
  // A token that is no number would silently read as 0; it is a syntax error instead.
  if (st == kStatusNumInvalid) return kStatusSyntaxError;
  if (st != kStatusOk) return st;
  return _pushNum(v);
}

// Lexes the operand after prev's operator and pushes its value, unless it is the target of an
// "=" (never evaluated). The state answers its status: 123 for an empty operand (value 0).
ExpLexState _expOperand(const ExpLexState& prev) {
  ExpLexState s = ExpLexNext(prev);
  if (s.status >= kStatusFatal) return s;
  s.valued = false;
  if (s.op == kExpOpAssign) return s;
  uint16_t mark = TmpMark(kTmpCurrent);
  StrPair token = ExpTokenText(s);
  Status st;
  DepthGuard depth;
  if (!depth.ok) {
    st = kStatusBadExpression;
  } else if (s.kind & kExpKindGroup) {
    st = ExpEvaluate(ExpArgsText(s));
    if (st == kExpNumber || st == kExpString) {
      s.kind = st;
      st = kStatusOk;
    }
  } else if (s.tokLen == 0) {
    st = _pushNum(0);
    if (st == kStatusOk) st = kExpEmpty;
  } else if (s.kind & kExpKindUserCall) {
    st = _expUserCall(s);
  } else if (s.kind & kExpKindFunction) {
    st = FnDispatch(s);
    // Outcomes of a handler are its business; its value is what counts here.
    if (st != kStatusOk && st <= kStatusLastOutcome) st = kStatusOk;
  } else if (s.kind & kExpKindField) {
    st = _expFieldValue(s);
  } else if (s.kind & kExpKindVariable) {
    if (s.memo != nullptr) {
      st = VarPushKept(token, &s.memo->name);
    } else {
      st = VarPush(token);
    }
  } else if (s.kind & kExpKindString) {
    st = StrStatus(StrNormalize(token));
  } else if (s.kind == kExpKindNumber) {
    // A literal's value follows from its text and the scale alone.
    const int precis = NumPrecis();
    if (s.memo != nullptr && s.memo->precis == precis) {
      st = _pushNum(s.memo->number);
    } else {
      st = _expConstant(token);
      if (st == kStatusOk && s.memo != nullptr) {
        s.memo->precis = static_cast<int16_t>(precis);
        s.memo->number = _num(TmpTop());
      }
    }
  } else {
    st = kStatusSyntaxError;
  }
  if (st == kStatusAtypicalType && prev.op == kExpOpAssign) st = kStatusIncompatibleTypes;
  if (st >= kStatusFatal || st == kStatusCancelled) {
    TmpMark(mark);
    if (st >= kStatusFatal && !(s.kind & kExpKindGroup)) {
      _noteWhere(st, StrPair{s.text + s.tokStart, static_cast<uint16_t>(s.opStart - s.tokStart)});
    }
    s.status = st;
    return s;
  }
  // Exactly one value above the mark, whatever the operand did.
  if (TmpMark(kTmpCurrent) == mark) {
    if (Status e = _pushEmpty(s.kind); e != kStatusOk) st = e;
  } else if (TmpMark(kTmpCurrent) != mark + 1) {
    TmpReturn(mark, TmpTop());
  }
  s.valued = st < kStatusFatal;
  s.status = st;
  return s;
}

// Assignment ---------------------------------------------------------------------------------

ExpLexState _expAssign(const ExpLexState& target, ExpLexState right, uint16_t base) {
  // a = b = c: the rest is evaluated and assigned first.
  if (right.op == kExpOpAssign && !right.valued) {
    _expClimb(right, 0);
    if (right.status >= kStatusFatal) return right;
  }
  if (target.valued || !right.valued) {
    right.status = kStatusSyntaxError;
    return right;
  }
  StrPair value = TmpTop();
  uint16_t valueKind = right.kind & kExpKindString;
  StrPair name = ExpTokenText(target);
  Status st = kStatusOk;
  if (target.kind & (kExpKindUserCall | kExpKindFunction)) {
    if ((target.kind & kExpKindFunction) && !(target.fnCode == kFnAccum && VarAccumEnsure(_lit("_#(")))) {
      st = kStatusSyntaxError;
    } else {
      int16_t subs[kVarArrayMaxDims] = {};
      uint16_t count = 0;
      st = _expSubscripts(ExpArgsText(target), subs, &count);
      StrPair array = st == kStatusOk ? _arrayName(name) : kStrEmpty;
      if (st == kStatusOk && StrIsStatus(array)) {
        st = StrStatus(array);
      } else if (st == kStatusOk && target.memo != nullptr) {
        st = VarArrayPutKept(array, value, count, subs, &target.memo->name);
      } else if (st == kStatusOk) {
        st = VarArrayPut(array, value, count, subs);
      }
    }
  } else if (target.kind & kExpKindField) {
    StrPair text = value;
    if (!valueKind) {
      int64_t n = _num(value);
      text = n == 0 ? _lit("0") : NumToText(n);
    }
    st = gCoreDoors.expFieldAssign == nullptr ? kStatusFeatureRemoved : gCoreDoors.expFieldAssign(name, text);
  } else if (target.kind & kExpKindVariable) {
    if ((target.kind & kExpKindString) != valueKind) {
      st = kStatusIncompatibleTypes;
    } else if (target.memo != nullptr) {
      st = VarAssignKept(name, value, &target.memo->name);
    } else {
      st = VarAssign(name, value);
    }
  } else {
    st = kStatusSyntaxError;
  }
  if (st >= kStatusFatal) {
    _noteWhere(st, StrPair{target.text + target.tokStart, static_cast<uint16_t>(target.opStart - target.tokStart)});
    right.status = st;
    return right;
  }
  TmpReturn(base, value);
  right.kind = valueKind;
  right.valued = true;
  right.status = kStatusOk;
  return right;
}

// Applies cur's operator to the left value (cur) and the right one (on top). base is the stack
// mark below the left value. Answers the new current state.
ExpLexState _expApply(const ExpLexState& cur, ExpLexState right, StrPair leftValue, uint16_t base) {
  if (cur.op == kExpOpAssign) return _expAssign(cur, right, base);
  if (!cur.valued || !right.valued) {
    right.status = kStatusSyntaxError;
    return right;
  }
  StrPair rightValue = TmpTop();
  bool leftStr = cur.kind & kExpKindString;
  bool rightStr = right.kind & kExpKindString;
  Status st;
  uint16_t kind = kExpKindNumber;
  // A number result replaces both operands at once; a string operator leaves its result on top.
  bool onTop = false;
  if (!leftStr && !rightStr) {
    int64_t r = 0;
    st = _expNumOp(cur.op, _num(leftValue), _num(rightValue), &r);
    if (st == kStatusOk) {
      TmpMark(base);
      st = _pushNum(r);
    }
  } else if (leftStr && rightStr) {
    st = _expStrOp(cur.op, leftValue, rightValue, &kind);
    onTop = true;
  } else if ((cur.kind & kExpKindField) && !leftStr) {
    // A number field against a string: the string is read as a number text.
    int64_t r = 0;
    st = _expNumOp(cur.op, _num(leftValue), NumFromText(rightValue), &r);
    if (st == kStatusOk) {
      TmpMark(base);
      st = _pushNum(r);
    }
  } else {
    st = kStatusIncompatibleTypes;
  }
  if (st == kStatusOk && onTop) TmpReturn(base, TmpTop());
  right.status = st;
  right.kind = kind;
  right.valued = st == kStatusOk;
  return right;
}

// Precedence climbing: cur describes the left operand (its value on top of the stack when it
// has one) and the operator after it; it is left describing the result. The state is worked on
// in place: it would be copied at every operand of every evaluation otherwise.
void _expClimb(ExpLexState& cur, uint16_t minPrec) {
  DepthGuard depth;
  if (!depth.ok && cur.status < kStatusFatal) {
    cur.status = ErrIncidentNote(kStatusBadExpression, StrPair{cur.text + cur.tokStart, static_cast<uint16_t>(cur.length - cur.tokStart)}, true);
    cur.valued = false;
    return;
  }
  while (cur.status < kStatusFatal && cur.status != kStatusCancelled && cur.op != kExpOpNone &&
         cur.prec >= minPrec) {
    uint16_t leftTop = TmpMark(kTmpCurrent);
    StrPair leftValue = TmpTop();
    uint16_t base = cur.valued ? static_cast<uint16_t>(leftTop - 1) : leftTop;
    ExpLexState right = _expOperand(cur);
    if (right.status == kExpEmpty && ((cur.kind & kExpKindString) || right.op == kExpOpNone)) {
      right.status = kStatusSyntaxError;
      TmpMark(base);
      cur = right;
      break;
    }
    // Tighter operators after the right operand, and any operator after an empty operand
    // (2*-3 is 2 × (0 − 3)), apply first.
    while (right.status < kStatusFatal && right.status != kStatusCancelled && right.op != kExpOpNone &&
           (right.prec > cur.prec || right.status == kExpEmpty)) {
      _expClimb(right, right.prec);
    }
    if (right.status >= kStatusFatal || right.status == kStatusCancelled) {
      TmpMark(base);
      cur = right;
      break;
    }
    if (right.status == kStatusOk) {
      cur = _expApply(cur, right, leftValue, base);
    } else {
      // A status below 128 (such as 125) applies nothing; the right value stands for both.
      if (right.valued) TmpReturn(base, TmpTop());
      cur = right;
    }
  }
  cur.kind &= kExpKindString;
}

// The doors this module fills in the modules below it.
void _expDoors() {
  FmtSetEvaluator(&ExpEvaluate);
  gCoreDoors.varFnCode = &FnCode;
  gCoreDoors.varArgPop = &FnArgPop;
}

}  // namespace

void ExpInit() { _expDoors(); }

// Evaluation ---------------------------------------------------------------------------------

Status ExpEvalArg(StrPair prepared, uint16_t* pos, uint16_t* kind) {
  ExpLexState s{};
  s.text = prepared.ptr;
  s.length = prepared.len;
  s.next = *pos;
  uint16_t base = TmpMark(kTmpCurrent);
  s = _expOperand(s);
  _expClimb(s, 0);
  *pos = s.next;
  *kind = s.kind & kExpKindString;
  if (s.status >= kStatusFatal || s.status == kStatusCancelled || !s.valued) {
    TmpMark(base);
    return s.status == kStatusOk ? kStatusSyntaxError : s.status;
  }
  TmpReturn(base, TmpTop());
  if (*kind == kExpKindString && s.status == kStatusAtypicalType) {
    TmpReturn(base, kStrEmpty);
    return kStatusOk;
  }
  return s.status;
}

namespace {

// Lets go of the kept forms an evaluation held, however it ends.
struct KeptHold {
  uint16_t depth = ExpKeptDepth();
  ~KeptHold() { ExpKeptRelease(depth); }
};

Status _expEvaluate(StrPair text, const ExpKeptRef* kept);
bool _expFormTry(const ExpLexState& s, uint16_t mark, Status* kind);

Status _expEvalCond(StrPair text, const ExpKeptRef* kept) {
  if (!StrIsStatus(text) && text.len == 0) return kStatusTrue;
  uint16_t mark = TmpMark(kTmpCurrent);
  Status st = _expEvaluate(text, kept);
  Status result = st;
  if (st == kExpNumber) result = _num(TmpTop()) != 0 ? kStatusTrue : kStatusOk;
  else if (st == kExpString) result = kStatusOk;
  TmpMark(mark);
  return result;
}

}  // namespace

Status ExpEvaluate(StrPair text) { return _expEvaluate(text, nullptr); }
Status ExpEvaluateKept(StrPair text, const ExpKeptRef& kept) { return _expEvaluate(text, &kept); }
Status ExpEvalCondKept(StrPair text, const ExpKeptRef& kept) { return _expEvalCond(text, &kept); }

namespace {

Status _expEvaluate(StrPair text, const ExpKeptRef* kept) {
  _expDoors();
  uint16_t mark = TmpMark(kTmpCurrent);
  KeptHold hold;
  ExpLexState s = kept != nullptr && *kept != nullptr ? ExpLexFrom(*kept) : ExpLexKept(text);
  if (s.status != kStatusOk) {
    TmpMark(mark);
    return ErrSet(1, kModExpExec, s.status, s.status);
  }
  if (Status kind = 0; _expFormTry(s, mark, &kind)) return kind;
  uint16_t base = TmpMark(kTmpCurrent);
  uint16_t stmtStart = 0;
  do {
    stmtStart = s.next;
    s.op = kExpOpNone;
    s = _expOperand(s);
    _expClimb(s, 0);
    if (s.status >= kStatusFatal || s.status == kStatusCancelled) {
      TmpMark(base);
    } else if (s.valued) {
      TmpReturn(base, TmpTop());
    } else {
      TmpMark(base);
      s.status = kStatusSyntaxError;
    }
  } while (s.next < s.length && s.status != kStatusCancelled && s.status < kStatusFatal);

  Status status = s.status;
  uint16_t kind = s.kind & kExpKindString;
  if (kind == kExpKindString && status == kStatusAtypicalType) {
    TmpReturn(base, kStrEmpty);
    status = kStatusOk;
  }
  if (status >= kStatusFatal) {
    ErrSet(1, kModExpExec, status, status);
    _noteWhere(status, StrPair{s.text + stmtStart, static_cast<uint16_t>(s.length - stmtStart)});
    TmpMark(mark);
    return status;
  }
  if (status == kStatusOk || status == kExpEmpty) {
    TmpReturn(mark, TmpTop());
    return kind;
  }
  TmpMark(mark);
  return status;
}

}  // namespace

Status ExpEvalCond(StrPair text) { return _expEvalCond(text, nullptr); }

// Numeric forms -------------------------------------------------------------------------------

struct ExpNumForm {
  struct Name {
    std::string text;  // an array's with its "(", as the store names arrays
    uint16_t kind;     // kVarKindInt or kVarKindNum; kVarKindArray for an array
    VarFound found;
    // Where the variable's value (an array's descriptor) lay when the names had layout
    // placeLayout and the tables shape placeShape: good while both still answer the same.
    uint8_t* place = nullptr;
    uint32_t placeLayout = 0;
    uint32_t placeShape = 0;
  };
  enum What : uint8_t { kLoadName, kLoadLiteral, kLoadElement, kApply };
  struct Step {
    What what;
    uint8_t op;    // kApply: the operator; kLoadElement: the number of subscripts
    uint16_t arg;  // kLoadName, kLoadElement: the name; kLoadLiteral: the literal
  };
  static constexpr uint16_t kMaxDepth = 32;

  std::vector<Name> names;
  std::vector<std::string> literalTexts;
  std::vector<int64_t> literals;  // read at precis
  int precis = -1;
  std::vector<Step> steps;
  int target = -1;          // the name assigned to; -1: none
  uint8_t targetSubs = 0;   // an element's subscripts, the last values the steps leave
  bool elements = false;    // an element's name might have become a function's
  uint32_t fnGeneration = 0;
  // The steps are two plain operands (names or literals) and one operator, and the target, if
  // any, is a plain variable.
  bool pair = false;
  // A pair that adds or subtracts an integer variable and an integer variable or literal into
  // an integer variable (a loop's counter): worked out in whole numbers while the literal is
  // whole at the scale in force (wholes[n]: literal n in whole numbers, or kNotWhole).
  bool wholePair = false;
  static constexpr int64_t kNotWhole = INT64_MIN;
  std::vector<int64_t> wholes;
};

namespace {

// An integer or number variable (or array) named with letters and digits only: what it reads
// and takes follows from its kind and its place in the list alone.
bool _expPlainName(StrPair token) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (token.len == 0 || !letter(token.ptr[0])) return false;
  uint16_t end = token.len;
  if (token.ptr[end - 1] == '#') --end;
  for (uint16_t i = 1; i < end; ++i) {
    if (!letter(token.ptr[i]) && !digit(token.ptr[i])) return false;
  }
  return true;
}

bool _expNumLiterals(ExpNumForm& form) {
  const int precis = NumPrecis();
  const int64_t scale = VarScaleOf(precis);
  form.wholes.resize(form.literalTexts.size());
  for (size_t n = 0; n < form.literalTexts.size(); ++n) {
    Status st = kStatusOk;
    const std::string& text = form.literalTexts[n];
    form.literals[n] = NumFromText(StrPair{text.data(), static_cast<uint16_t>(text.size())}, &st);
    if (st != kStatusOk) return false;
    const int64_t whole = form.literals[n] / scale;
    form.wholes[n] = whole * scale == form.literals[n] ? whole : ExpNumForm::kNotWhole;
  }
  form.precis = precis;
  return true;
}

// The name's place now: the kept one while the lists have not changed, else looked up.
uint16_t _expNumPlace(ExpNumForm::Name& name, uint32_t generation) {
  if (name.found.generation == 0 || name.found.generation != generation) {
    VarFindKept(StrPair{name.text.data(), static_cast<uint16_t>(name.text.size())}, &name.found);
  }
  return name.found.index;
}

// Compiles the expression from the token after s's operator up to the first operator-less
// token, as ExpEvalArg takes it; answers that token's state, or a failing one.
struct NumCompiler {
  ExpNumForm& form;
  uint16_t depth = 0;

  bool fail(ExpLexState* s) {
    s->status = kStatusSyntaxError;
    return false;
  }

  void apply(uint8_t op) {
    form.steps.push_back(ExpNumForm::Step{ExpNumForm::kApply, op, 0});
    --depth;
  }

  uint16_t name(StrPair text, uint16_t kind) {
    form.names.push_back(ExpNumForm::Name{std::string(StrView(text)), kind, VarFound{0, kVarNoIndex, 0, 0}});
    return static_cast<uint16_t>(form.names.size() - 1);
  }

  // The subscripts of an element token: each compiled into steps leaving its value.
  bool subscripts(const ExpLexState& token, uint8_t* count) {
    ExpLexState inner = token;
    inner.text = token.text + token.tokStart + token.tokLen + 1;
    inner.length = token.argSpan;
    inner.next = 0;
    inner.kept = token.kept;
    *count = 0;
    while (inner.next < inner.length) {
      if (*count == kVarArrayMaxDims) return false;
      inner = expression(inner);
      if (inner.status != kStatusOk) return false;
      ++*count;
    }
    return *count != 0;
  }

  // One operand: its load steps. *target is set for the first token of the text when it is
  // assigned to.
  bool operand(ExpLexState* s, bool first) {
    StrPair token = ExpTokenText(*s);
    const uint16_t kind = s->kind;
    ExpNumForm::Step load{};
    uint8_t subs = 0;
    if (kind == kExpKindNumber && token.ptr[0] >= '0' && token.ptr[0] <= '9') {
      load = ExpNumForm::Step{ExpNumForm::kLoadLiteral, 0, static_cast<uint16_t>(form.literalTexts.size())};
      form.literalTexts.emplace_back(StrView(token));
      form.literals.push_back(0);
    } else if ((kind & kExpKindVariable) && !(kind & ~(kExpKindVariable | kExpKindNumVar)) && _expPlainName(token)) {
      load = ExpNumForm::Step{ExpNumForm::kLoadName, 0, name(token, VarKindOf(token))};
    } else if ((kind & kExpKindUserCall) && !(kind & ~(kExpKindVariable | kExpKindNumVar | kExpKindUserCall)) &&
               _expPlainName(token)) {
      if (!subscripts(*s, &subs)) return fail(s);
      form.elements = true;
      std::string array(StrView(token));
      array.push_back('(');
      load = ExpNumForm::Step{ExpNumForm::kLoadElement, subs,
                              name(StrPair{array.data(), static_cast<uint16_t>(array.size())}, kVarKindArray)};
    } else {
      return fail(s);
    }
    if (first && s->op == kExpOpAssign) {
      if (load.what == ExpNumForm::kLoadLiteral) return fail(s);
      form.target = load.arg;
      form.targetSubs = subs;
      // The subscripts' values wait below the value assigned.
      return true;
    }
    depth = static_cast<uint16_t>(depth - subs + 1);
    form.steps.push_back(load);
    return true;
  }

  ExpLexState expression(ExpLexState s, bool whole = false) {
    std::vector<uint8_t> pending;  // operators waiting for their right operand
    for (bool first = whole;; first = false) {
      s = ExpLexNext(s);
      if (s.status != kStatusOk || s.tokLen == 0) {
        fail(&s);
        return s;
      }
      const uint16_t before = depth;
      if (!operand(&s, first)) return s;
      if (depth > ExpNumForm::kMaxDepth) {
        fail(&s);
        return s;
      }
      if (first && s.op == kExpOpAssign && depth >= before) continue;
      if (s.op == kExpOpNone) break;
      if (s.op == kExpOpAssign || s.op > kExpOpCount) {
        fail(&s);
        return s;
      }
      // Operators of the same precedence apply from the left, tighter ones first.
      while (!pending.empty() && kExpOpPrec[pending.back()] >= kExpOpPrec[s.op]) {
        apply(pending.back());
        pending.pop_back();
      }
      pending.push_back(static_cast<uint8_t>(s.op));
    }
    while (!pending.empty()) {
      apply(pending.back());
      pending.pop_back();
    }
    return s;
  }
};

}  // namespace

ExpNumFormRef ExpNumCompile(const ExpKeptRef& kept) {
  if (kept == nullptr || !ExpFormsEnabled()) return nullptr;
  auto form = std::make_shared<ExpNumForm>();
  form->fnGeneration = DynStrGeneration(kSlotIdentity);
  KeptHold hold;
  NumCompiler compiler{*form};
  ExpLexState s = compiler.expression(ExpLexFrom(kept), true);
  // One expression taking the whole text: a ";" or "," would start another.
  if (s.status != kStatusOk || s.opStart != s.length || form->steps.empty()) return nullptr;
  if (!_expNumLiterals(*form)) return nullptr;
  auto plain = [](const ExpNumForm::Step& step) {
    return step.what == ExpNumForm::kLoadName || step.what == ExpNumForm::kLoadLiteral;
  };
  const std::vector<ExpNumForm::Step>& steps = form->steps;
  form->pair = steps.size() == 3 && plain(steps[0]) && plain(steps[1]) && steps[2].what == ExpNumForm::kApply &&
               (form->target < 0 || form->names[static_cast<size_t>(form->target)].kind != kVarKindArray);
  auto integer = [&form](const ExpNumForm::Step& step) {
    return step.what == ExpNumForm::kLoadLiteral ||
           (step.what == ExpNumForm::kLoadName && form->names[step.arg].kind == kVarKindInt);
  };
  form->wholePair = form->pair && form->target >= 0 && form->names[static_cast<size_t>(form->target)].kind == kVarKindInt &&
                    steps[0].what == ExpNumForm::kLoadName && integer(steps[0]) && integer(steps[1]) &&
                    (steps[2].op == kExpOpAdd || steps[2].op == kExpOpSub);
  return form;
}

bool ExpNumStale(const ExpNumForm& form) {
  return form.elements && form.fnGeneration != DynStrGeneration(kSlotIdentity);
}

namespace {

// The element at the subscripts on top of the stack (taken off it); null when anything is out
// of the ordinary: an array not yet made, a subscript beyond 16 bits, a position outside.
bool _expNumElement(ExpNumForm::Name& name, uint32_t generation, uint32_t shape, const int64_t* values,
                    uint8_t count, int64_t scale, int precis, uint16_t* kind, VarElem* elem) {
  const ArrayDesc* desc = nullptr;
  if (name.placeShape == shape && name.placeLayout == generation) {
    desc = reinterpret_cast<const ArrayDesc*>(name.place);
    // A DIM again writes the descriptor where it lies; an array freed leaves no block.
    if (desc->block == nullptr) desc = nullptr;
  } else {
    const uint16_t index = _expNumPlace(name, generation);
    if (index == kVarNoIndex) return false;
    desc = VarArrayDescOf(index);
    if (desc != nullptr && generation != 0) {
      name.place = reinterpret_cast<uint8_t*>(const_cast<ArrayDesc*>(desc));
      name.placeLayout = generation;
      name.placeShape = shape;
    }
  }
  if (desc == nullptr || (desc->kind != kVarKindInt && desc->kind != kVarKindNum)) return false;
  int16_t subs[kVarArrayMaxDims] = {};
  for (uint8_t i = 0; i < count; ++i) {
    if (_whole16At(values[i], scale, precis, &subs[i]) != kStatusOk) return false;
  }
  *kind = desc->kind;
  return VarArrayAtDesc(*desc, count, subs, elem) == kStatusOk;
}

// Where a plain variable's value lies: the kept place while the names and the tables stand as
// they did, else looked up and kept; null when it is undefined or has no element yet (those
// are read and written the usual way, which makes an element appear without moving the shape).
uint8_t* _expNumPlaceOf(ExpNumForm::Name& name, uint32_t generation, uint32_t shape) {
  if (name.placeShape == shape && name.placeLayout == generation) return name.place;
  const uint16_t index = _expNumPlace(name, generation);
  if (index == kVarNoIndex || generation == 0) return nullptr;
  uint8_t* place = VarNumberPlace(name.kind, index);
  if (place != nullptr) {
    name.place = place;
    name.placeLayout = generation;
    name.placeShape = shape;
  }
  return place;
}

int64_t _expNumRead(uint16_t kind, const uint8_t* place, int64_t scale) {
  if (kind == kVarKindInt) {
    int16_t v;
    std::memcpy(&v, place, sizeof v);
    return static_cast<int64_t>(v) * scale;
  }
  int64_t v;
  std::memcpy(&v, place, sizeof v);
  return v;
}

}  // namespace

ExpNumScope ExpNumScopeNow() {
  const int precis = NumPrecis();
  return ExpNumScope{precis, VarScaleOf(precis), VarNamesLayout(), DynStrGeneration(kSlotIdentity)};
}

bool ExpNumRun(ExpNumForm& form, int64_t* value) { return ExpNumRunIn(form, ExpNumScopeNow(), value); }

namespace {

// _expNumLoad of a name whose kept place does not hold.
int64_t _expNumLoadAgain(ExpNumForm::Name& name, uint32_t generation, uint32_t shape, int64_t scale) {
  if (const uint8_t* place = _expNumPlaceOf(name, generation, shape); place != nullptr) {
    return _expNumRead(name.kind, place, scale);
  }
  const uint16_t index = _expNumPlace(name, generation);
  return index == kVarNoIndex ? 0 : VarNumberAt(name.kind, index, scale);
}

// A plain variable's value at scale: 0 for an undefined one, which is not made. A place is
// kept only where there is one.
inline int64_t _expNumLoad(ExpNumForm::Name& name, uint32_t generation, uint32_t shape, int64_t scale) {
  if (name.placeShape == shape && name.placeLayout == generation) return _expNumRead(name.kind, name.place, scale);
  return _expNumLoadAgain(name, generation, shape, scale);
}

// An operator on two values at scale, as _expNumOpAt works it out; false where it fails.
inline bool _expNumApply(uint8_t op, int64_t* a, int64_t b, int64_t scale, int precis) {
  // The operators loops are made of here; the others through _expNumOpAt.
  switch (op) {
    case kExpOpAdd: return !__builtin_add_overflow(*a, b, a);
    case kExpOpSub: return !__builtin_sub_overflow(*a, b, a);
    case kExpOpMul: {
      // NumMulDiv's own way while the product fits in 64 bits, dividing by the constant.
      int64_t p = 0;
      if (__builtin_mul_overflow(*a, b, &p)) return _expNumOpAt(op, *a, b, scale, precis, a) == kStatusOk;
      int64_t q = VarDivScale(p, scale);
      int64_t r = p - q * scale;
      if (r < 0) r = -r;
      if (r >= scale - r) q += p < 0 ? -1 : 1;
      *a = q;
      return true;
    }
    case kExpOpLt: *a = *a < b ? scale : 0; return true;
    case kExpOpGt: *a = *a > b ? scale : 0; return true;
    case kExpOpLe: *a = *a <= b ? scale : 0; return true;
    case kExpOpGe: *a = *a >= b ? scale : 0; return true;
    case kExpOpEq: *a = *a == b ? scale : 0; return true;
    case kExpOpNe: *a = *a != b ? scale : 0; return true;
    default: return _expNumOpAt(op, *a, b, scale, precis, a) == kStatusOk;
  }
}

// _expNumStore of a name whose kept place does not hold.
bool _expNumStoreAgain(ExpNumForm::Name& name, uint32_t generation, uint32_t shape, int64_t scale, int64_t result) {
  uint8_t* place = _expNumPlaceOf(name, generation, shape);
  if (place != nullptr) return VarNumberPut(name.kind, place, result, scale) == kStatusOk;
  const uint16_t index = _expNumPlace(name, generation);
  // A new name is added by the usual assignment.
  return index != kVarNoIndex && VarNumberSetAt(name.kind, index, result, scale) == kStatusOk;
}

// Stores the result into the plain variable assigned to; false where the usual way is needed.
inline bool _expNumStore(ExpNumForm::Name& name, uint32_t generation, uint32_t shape, int64_t scale, int64_t result) {
  if (name.placeShape != shape || name.placeLayout != generation) {
    return _expNumStoreAgain(name, generation, shape, scale, result);
  }
  if (name.kind == kVarKindNum) {
    std::memcpy(name.place, &result, sizeof result);
    return true;
  }
  return VarNumberPut(name.kind, name.place, result, scale) == kStatusOk;
}

// A whole pair (see ExpNumForm::wholePair) whose places all hold and whose literal is whole:
// the integers' sum or difference stored as the usual way stores it (the scaled values add up
// exactly, and round to the same whole number); false leaves it to the usual steps, which
// also refuse a result past 16 bits.
inline bool _expNumWholePair(ExpNumForm& form, const ExpNumForm::Step* steps, uint32_t generation, uint32_t shape,
                             int64_t scale, int64_t* value) {
  ExpNumForm::Name& target = form.names[static_cast<size_t>(form.target)];
  const ExpNumForm::Name& first = form.names[steps[0].arg];
  if (target.placeShape != shape || target.placeLayout != generation || first.placeShape != shape ||
      first.placeLayout != generation) {
    return false;
  }
  int64_t second = 0;
  if (steps[1].what == ExpNumForm::kLoadLiteral) {
    second = form.wholes[steps[1].arg];
    // (A literal past what 16 bits hold gives a result the usual steps refuse.)
    if (second == ExpNumForm::kNotWhole || second < -0x20000 || second > 0x20000) return false;
  } else {
    const ExpNumForm::Name& name = form.names[steps[1].arg];
    if (name.placeShape != shape || name.placeLayout != generation) return false;
    int16_t v;
    std::memcpy(&v, name.place, sizeof v);
    second = v;
  }
  int16_t v;
  std::memcpy(&v, first.place, sizeof v);
  const int64_t whole = steps[2].op == kExpOpAdd ? v + second : v - second;
  if (whole < -32768 || whole > 65535) return false;
  const auto stored = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(whole) & 0xFFFF));
  std::memcpy(target.place, &stored, sizeof stored);
  *value = whole * scale;
  return true;
}

}  // namespace

bool ExpNumRunIn(ExpNumForm& form, const ExpNumScope& scope, int64_t* value) {
  const int precis = scope.precis;
  if (form.precis != precis && !_expNumLiterals(form)) return false;
  // A name it reads as an array's may have become a function's (ExpNumStale).
  if (form.elements && form.fnGeneration != scope.identity) return false;
  const int64_t scale = scope.scale;
  const uint32_t generation = scope.layout;
  const uint32_t shape = VarStoreShape();
  if (form.pair) {
    // Two plain operands and one operator, assigned to a plain variable or not: most of the
    // statements of a loop, worked out without the stack.
    const ExpNumForm::Step* steps = form.steps.data();
    if (form.wholePair && _expNumWholePair(form, steps, generation, shape, scale, value)) return true;
    auto operand = [&](const ExpNumForm::Step& step) {
      return step.what == ExpNumForm::kLoadLiteral ? form.literals[step.arg]
                                                   : _expNumLoad(form.names[step.arg], generation, shape, scale);
    };
    int64_t a = operand(steps[0]);
    if (!_expNumApply(steps[2].op, &a, operand(steps[1]), scale, precis)) return false;
    if (form.target >= 0 &&
        !_expNumStore(form.names[static_cast<size_t>(form.target)], generation, shape, scale, a)) {
      return false;
    }
    *value = a;
    return true;
  }
  int64_t stack[ExpNumForm::kMaxDepth + kVarArrayMaxDims];
  uint16_t top = 0;
  for (const ExpNumForm::Step& step : form.steps) {
    switch (step.what) {
      case ExpNumForm::kLoadName:
        stack[top++] = _expNumLoad(form.names[step.arg], generation, shape, scale);
        break;
      case ExpNumForm::kLoadLiteral:
        stack[top++] = form.literals[step.arg];
        break;
      case ExpNumForm::kLoadElement: {
        uint16_t kind = 0;
        VarElem elem{};
        top = static_cast<uint16_t>(top - step.op);
        if (!_expNumElement(form.names[step.arg], generation, shape, stack + top, step.op, scale, precis, &kind, &elem)) {
          return false;
        }
        stack[top++] = VarElemNumber(kind, elem);
        break;
      }
      case ExpNumForm::kApply: {
        --top;
        if (!_expNumApply(step.op, &stack[top - 1], stack[top], scale, precis)) return false;
        break;
      }
    }
  }
  const int64_t result = stack[top - 1];
  if (form.target >= 0) {
    ExpNumForm::Name& name = form.names[static_cast<size_t>(form.target)];
    if (name.kind == kVarKindArray) {
      uint16_t kind = 0;
      VarElem elem{};
      if (!_expNumElement(name, generation, shape, stack, form.targetSubs, scale, precis, &kind, &elem) ||
          VarElemNumberSetAt(kind, elem, result, scale) != kStatusOk) {
        return false;
      }
    } else if (!_expNumStore(name, generation, shape, scale, result)) {
      return false;
    }
  }
  *value = result;
  return true;
}

// Compiled forms ------------------------------------------------------------------------------

namespace {

bool gExpFormsOn = true;
uint64_t gExpFormRuns = 0;

}  // namespace

struct ExpForm {
  enum What : uint8_t { kNumber, kText, kName, kField, kEmptyArg, kCall, kApply };
  struct Step {
    What what;
    uint8_t op;    // kApply: the operator; kCall: the number of arguments
    uint16_t arg;  // the literal, text, name, field or call
  };
  struct Call {
    uint16_t code;
    bool text;            // the call gives a string (its name holds "$")
    ExpLexState state;    // the call as the lexer gave it, for its handler
  };
  static constexpr uint16_t kMaxDepth = 48;
  static constexpr uint16_t kMaxPieces = 16;

  std::vector<Step> steps;
  std::vector<ExpNumForm::Name> names;
  std::vector<std::string> literalTexts;
  std::vector<int64_t> literals;  // read at precis
  int precis = -1;
  std::vector<std::string> texts;   // string literals as they evaluate
  std::vector<std::string> fields;  // field references
  std::vector<Call> calls;
  int target = -1;      // the name assigned to; -1: none
  bool append = false;  // the target is extended: its own load is left out of the steps
  uint32_t fnGeneration = 0;
};

namespace {

// A plain variable name: a letter, then letters and digits, with "$" or "#" at most at the end.
bool _expFormName(StrPair token) {
  if (token.len == 0) return false;
  const char last = token.ptr[token.len - 1];
  StrPair stem = token;
  if (last == '$') stem.len = static_cast<uint16_t>(token.len - 1);
  return _expPlainName(stem) && (last == '$' || _expPlainName(token));
}

// The built-ins a form calls: those that only work out a value from their arguments, so that a
// call that fails has changed nothing and can be made again the usual way.
bool _expFormCallable(uint16_t code) {
  switch (code) {
    case kFnStrLen:
    case kFnParmNum:
    case kFnValN:
    case kFnChng:
    case kFnChrs:
    case kFnDate:
    case kFnMask:
    case kFnMids:
    case kFnParmStr:
    case kFnTrim:
    case kFnEnvelop:
    case kFnTime:
    // Reads the current record's key: a report's break condition asks for it every line.
    case kFnKey:
      return true;
    default:
      return false;
  }
}

struct FormCompiler {
  ExpForm& form;
  uint16_t depth = 0;
  uint16_t nest = 0;

  bool fail(ExpLexState* s) {
    s->status = kStatusSyntaxError;
    return false;
  }

  void push(ExpForm::What what, uint8_t op, size_t arg) {
    form.steps.push_back(ExpForm::Step{what, op, static_cast<uint16_t>(arg)});
  }

  // The state of the text inside a call's or group's parentheses.
  static ExpLexState inside(const ExpLexState& token) {
    ExpLexState inner = token;
    inner.text = token.text + token.tokStart + token.tokLen + 1;
    inner.length = token.argSpan;
    inner.next = 0;
    inner.op = kExpOpNone;
    inner.kept = token.kept;
    return inner;
  }

  // A call's arguments, cut as FnArgsEval cuts them: an empty one between separators or after a
  // trailing one.
  bool arguments(const ExpLexState& token, uint8_t* count) {
    ExpLexState inner = inside(token);
    const char* p = inner.text;
    const uint16_t len = inner.length;
    uint16_t pos = 0;
    bool more = len > 0;
    *count = 0;
    while (more) {
      if (*count == kFnMaxArgs) return false;
      const bool separator = pos < len && (p[pos] == ';' || p[pos] == ',');
      if (pos >= len || separator) {
        push(ExpForm::kEmptyArg, 0, 0);
        ++depth;
        more = separator;
        ++pos;
      } else {
        inner.next = pos;
        inner.op = kExpOpNone;
        inner = expression(inner, false);
        if (inner.status != kStatusOk) return false;
        pos = inner.next;
        more = pos < len || (pos > 0 && (p[pos - 1] == ';' || p[pos - 1] == ','));
      }
      ++*count;
    }
    return true;
  }

  // One operand: its steps. The first token of the text, assigned to, gives the target instead.
  bool operand(ExpLexState* s, bool first) {
    const uint16_t kind = s->kind;
    const StrPair token = ExpTokenText(*s);
    if (first && s->op == kExpOpAssign) {
      if ((kind & ~(kExpKindVariable | kExpKindNumVar | kExpKindString)) != 0 || !(kind & kExpKindVariable) ||
          !_expFormName(token)) {
        return fail(s);
      }
      const uint16_t varKind = VarKindOf(token);
      if (varKind != kVarKindInt && varKind != kVarKindNum && varKind != kVarKindStr) return fail(s);
      form.target = static_cast<int>(form.names.size());
      form.names.push_back(ExpNumForm::Name{std::string(StrView(token)), varKind, VarFound{0, kVarNoIndex, 0, 0}});
      return true;
    }
    if (kind == kExpKindGroup) {
      if (++nest > ExpForm::kMaxDepth) return fail(s);
      ExpLexState inner = expression(inside(*s), false);
      --nest;
      // One expression filling the parentheses: "(a;b)" evaluates both.
      if (inner.status != kStatusOk || inner.opStart != inner.length) return fail(s);
      return true;
    }
    if (s->tokLen == 0) return fail(s);
    if (kind == kExpKindField || kind == (kExpKindField | kExpKindString)) {
      push(ExpForm::kField, 0, form.fields.size());
      form.fields.emplace_back(StrView(token));
      ++depth;
      return true;
    }
    if (kind == kExpKindNumber && token.ptr[0] >= '0' && token.ptr[0] <= '9') {
      push(ExpForm::kNumber, 0, form.literalTexts.size());
      form.literalTexts.emplace_back(StrView(token));
      form.literals.push_back(0);
      ++depth;
      return true;
    }
    if (kind == kExpKindString) {
      const uint16_t mark = TmpMark(kTmpCurrent);
      StrPair text = StrNormalize(token);
      const bool ok = !StrIsStatus(text);
      if (ok) form.texts.emplace_back(StrView(text));
      TmpMark(mark);
      if (!ok) return fail(s);
      push(ExpForm::kText, 0, form.texts.size() - 1);
      ++depth;
      return true;
    }
    if ((kind & kExpKindVariable) && !(kind & ~(kExpKindVariable | kExpKindNumVar | kExpKindString)) &&
        _expFormName(token)) {
      const uint16_t varKind = VarKindOf(token);
      if (varKind != kVarKindInt && varKind != kVarKindNum && varKind != kVarKindStr) return fail(s);
      if ((varKind == kVarKindStr) != ((kind & kExpKindString) != 0)) return fail(s);
      push(ExpForm::kName, 0, form.names.size());
      form.names.push_back(ExpNumForm::Name{std::string(StrView(token)), varKind, VarFound{0, kVarNoIndex, 0, 0}});
      ++depth;
      return true;
    }
    if ((kind & kExpKindFunction) && !(kind & kExpKindUserCall) && _expFormCallable(s->fnCode)) {
      if (++nest > ExpForm::kMaxDepth) return fail(s);
      uint8_t count = 0;
      const uint16_t before = depth;
      if (!arguments(*s, &count)) return fail(s);
      --nest;
      if (depth != before + count) return fail(s);
      ExpForm::Call call{s->fnCode, (kind & kExpKindString) != 0, *s};
      call.state.memo = nullptr;
      call.state.kept = nullptr;
      call.state.valued = false;
      push(ExpForm::kCall, count, form.calls.size());
      form.calls.push_back(call);
      depth = static_cast<uint16_t>(before + 1);
      return true;
    }
    return fail(s);
  }

  // From the token after s's operator up to the first token without an operator, as
  // ExpEvalArg takes it; answers that token's state, or a failing one.
  ExpLexState expression(ExpLexState s, bool whole) {
    std::vector<uint8_t> pending;  // operators waiting for their right operand
    for (bool first = whole;; first = false) {
      s = ExpLexNext(s);
      if (s.status != kStatusOk) {
        fail(&s);
        return s;
      }
      if (!operand(&s, first)) return s;
      if (depth > ExpForm::kMaxDepth) {
        fail(&s);
        return s;
      }
      if (first && s.op == kExpOpAssign) continue;
      if (s.op == kExpOpNone) break;
      if (s.op == kExpOpAssign || s.op > kExpOpCount) {
        fail(&s);
        return s;
      }
      while (!pending.empty() && kExpOpPrec[pending.back()] >= kExpOpPrec[s.op]) {
        push(ExpForm::kApply, pending.back(), 0);
        --depth;
        pending.pop_back();
      }
      pending.push_back(static_cast<uint8_t>(s.op));
    }
    while (!pending.empty()) {
      push(ExpForm::kApply, pending.back(), 0);
      --depth;
      pending.pop_back();
    }
    return s;
  }
};

// "T$=T$+a+b": the target's own load first, and every operator that joins something to it a
// "+". Its load is then left out, and what is joined to it is appended to it in place.
void _expFormAppendFind(ExpForm& form) {
  if (form.target < 0 || form.steps.empty()) return;
  const ExpNumForm::Name& target = form.names[static_cast<size_t>(form.target)];
  const ExpForm::Step& load = form.steps.front();
  if (target.kind != kVarKindStr || load.what != ExpForm::kName || form.names[load.arg].text != target.text) return;
  int depth = 0;
  uint16_t pieces = 0;
  for (const ExpForm::Step& step : form.steps) {
    switch (step.what) {
      case ExpForm::kApply:
        --depth;
        if (depth == 1) {
          if (step.op != kExpOpAdd) return;
          ++pieces;
        }
        break;
      case ExpForm::kCall: depth = depth - step.op + 1; break;
      default: ++depth; break;
    }
  }
  if (pieces == 0 || pieces > ExpForm::kMaxPieces) return;
  form.steps.erase(form.steps.begin());
  form.append = true;
}

ExpFormRef _expFormCompile(const ExpLexState& start) {
  auto form = std::make_shared<ExpForm>();
  form->fnGeneration = DynStrGeneration(kSlotIdentity);
  FormCompiler compiler{*form};
  ExpLexState s = start;
  s.next = 0;
  s.op = kExpOpNone;
  s = compiler.expression(s, true);
  // One expression taking the whole text: a ";" or "," would start another.
  if (s.status != kStatusOk || s.opStart != s.length || form->steps.empty() || compiler.depth != 1) return nullptr;
  for (size_t n = 0; n < form->literalTexts.size(); ++n) {
    const std::string& text = form->literalTexts[n];
    Status st = kStatusOk;
    NumFromText(StrPair{text.data(), static_cast<uint16_t>(text.size())}, &st);
    if (st != kStatusOk) return nullptr;
  }
  _expFormAppendFind(*form);
  return form;
}

bool _expFormLiterals(ExpForm& form) {
  const int precis = NumPrecis();
  for (size_t n = 0; n < form.literalTexts.size(); ++n) {
    Status st = kStatusOk;
    const std::string& text = form.literalTexts[n];
    form.literals[n] = NumFromText(StrPair{text.data(), static_cast<uint16_t>(text.size())}, &st);
    if (st != kStatusOk) return false;
  }
  form.precis = precis;
  return true;
}

// A value of the form's stack: a number or a text, with the stack mark below what it holds on
// the temporary-string stack. A text may also lie in the form itself (a literal).
struct FormValue {
  int64_t number;
  StrPair text;
  uint16_t base;
  bool isText;
  bool empty;  // an empty argument
};

// A call's arguments as FnArgFetch hands them to a handler: an empty or missing one is the
// default, a number where a number is wanted, a text where a text is wanted.
bool _formArgWhole(const FormValue* args, uint8_t count, uint8_t n, int64_t def, int precis, int64_t* out) {
  if (n > count || args[n - 1].empty) {
    *out = def;
    return true;
  }
  if (args[n - 1].isText) return false;
  *out = NumScaleDown(args[n - 1].number, precis);
  return true;
}

bool _formArgText(const FormValue* args, uint8_t count, uint8_t n, StrPair* out) {
  if (n > count || args[n - 1].empty) {
    *out = kStrEmpty;
    return true;
  }
  if (!args[n - 1].isText) return false;
  *out = args[n - 1].text;
  return true;
}

// FN$MIDS and FN#SLEN worked out where they stand; the other built-ins through their handler,
// their arguments on the argument stack. False for any status.
bool _formCall(const ExpForm::Call& call, FormValue* args, uint8_t count, int precis, FormValue* out) {
  if (call.code == kFnMids || call.code == kFnStrLen) {
    // Worked out here, the arguments are never pushed: where their pushes or the copies a
    // handler takes of them would not fit, the usual way is left to fail as it does.
    uint32_t bytes = 0;
    for (uint8_t i = 0; i < count; ++i) bytes += args[i].empty ? 1u : args[i].isText ? args[i].text.len : kNumBinSize;
    if (!DynStrArgsRoom(count, bytes) || !TmpHasRoom(static_cast<uint16_t>(count + 1), 2 * bytes)) return false;
  }
  if (call.code == kFnMids) {
    if (count < 2 || count > 3) return false;
    int64_t length = -1;
    int64_t start = 0;
    StrPair text;
    if (!_formArgWhole(args, count, 3, -1, precis, &length) || !_formArgWhole(args, count, 2, 0, precis, &start) ||
        !_formArgText(args, count, 1, &text)) {
      return false;
    }
    const int64_t n = text.len;
    int64_t from = start < 0 ? n + start : (start == 0 ? 0 : start - 1);
    if (from < 0) from = 0;
    out->isText = true;
    if (from >= n) {
      out->text = kStrEmpty;
      return true;
    }
    int64_t take = n - from;
    if (length >= 0 && length < take) take = length;
    out->text = StrPair{text.ptr + from, static_cast<uint16_t>(take)};
    return true;
  }
  if (call.code == kFnStrLen) {
    StrPair text;
    if (count != 1 || !_formArgText(args, count, 1, &text)) return false;
    Status st = kStatusOk;
    out->isText = false;
    out->number = NumFromInt64(text.len, &st);
    return st == kStatusOk;
  }
  // Without the record layer the usual way notes the missing function, once.
  if (call.code == kFnKey && gCoreDoors.fnRecord.keyText == nullptr) return false;
  FnArgKinds kinds{};
  kinds.base = DynStrCount(kSlotArgs);
  auto cut = [&kinds] { return DynStrPopTo(kSlotArgs, kinds.base) == kStatusOk; };
  for (uint8_t i = 0; i < count; ++i) {
    char bytes[kNumBinSize];
    StrPair value = args[i].text;
    if (args[i].empty) {
      value = StrPair{&kFnEmptyMarker, 1};
    } else if (!args[i].isText) {
      std::memcpy(bytes, &args[i].number, sizeof bytes);
      value = StrPair{bytes, kNumBinSize};
    }
    if (DynStrPush(kSlotArgs, value) != kStatusOk) {
      cut();
      return false;
    }
    kinds.kind[i] = args[i].isText && !args[i].empty ? kExpKindString : kExpKindNumber;
    kinds.bytes = static_cast<uint16_t>((i + 1) * 2);
  }
  const uint16_t mark = TmpMark(kTmpCurrent);
  const Status st = gCoreDoors.fnBuiltinCall(call.state, kinds);
  if (!cut() || st != kStatusOk) {
    TmpMark(mark);
    return false;
  }
  out->isText = call.text;
  if (TmpMark(kTmpCurrent) == mark) {
    out->text = kStrEmpty;
    out->number = 0;
  } else if (call.text) {
    out->text = TmpTop();
  } else {
    out->number = NumOfBin(TmpTop());
  }
  return true;
}

// A field's value: its display text, or for a number field the number it reads as, as
// _expFieldValue gives them.
bool _formField(const std::string& ref, FormValue* out) {
  if (gCoreDoors.expFieldRead == nullptr) return false;
  char type = 0;
  StrPair text = kStrEmpty;
  if (gCoreDoors.expFieldRead(StrPair{ref.data(), static_cast<uint16_t>(ref.size())}, &type, &text) != kStatusOk ||
      StrIsStatus(text)) {
    return false;
  }
  if (type == 0) {
    if (ExpPushIntText(text) != kStatusOk) return false;
    out->isText = false;
    out->number = TmpTopNumber();
    return true;
  }
  if (std::strchr("ABCDF", type) != nullptr) {
    out->isText = true;
    out->text = text;
    return true;
  }
  if (std::strchr(kExpNumericTypes, type) != nullptr) text = FmtNumberInput(text);
  out->isText = false;
  out->number = NumFromText(StrTrim(text, kTrimBoth));
  return true;
}

// Leaves a computed value as the one entry above base: a text on the stack copied down to it,
// a literal's text and a number holding nothing there.
bool _formSettle(FormValue* v, uint16_t base, bool literal) {
  v->base = base;
  v->empty = false;
  if (!v->isText || literal) {
    TmpMark(base);
    return true;
  }
  v->text = TmpReturn(base, v->text);
  return !StrIsStatus(v->text);
}

// True when the text pointed at lies in one of the form's literals.
bool _formIsLiteral(const ExpForm& form, StrPair text) {
  for (const std::string& t : form.texts) {
    if (text.ptr >= t.data() && text.ptr + text.len <= t.data() + t.size()) return true;
  }
  return false;
}

// Runs the form: true with the value above mark and its kind in *kind; false with nothing
// changed and the stack at mark.
bool _expFormRun(ExpForm& form, uint16_t mark, Status* kind) {
  const int precis = NumPrecis();
  if (form.precis != precis && !_expFormLiterals(form)) return false;
  if (!form.calls.empty() && !FnBuiltinsStandard()) return false;
  const int64_t scale = VarScaleOf(precis);
  const uint32_t generation = VarNamesLayout();
  FormValue stack[ExpForm::kMaxDepth + 1];
  StrPair pieces[ExpForm::kMaxPieces];
  uint16_t pieceCount = 0;
  uint32_t pieceBytes = 0;
  uint16_t top = 0;
  if (form.append) stack[top++] = FormValue{0, kStrEmpty, mark, true, false};
  auto fail = [mark] {
    TmpMark(mark);
    return false;
  };
  for (const ExpForm::Step& step : form.steps) {
    const uint16_t here = TmpMark(kTmpCurrent);
    switch (step.what) {
      case ExpForm::kNumber:
        stack[top++] = FormValue{form.literals[step.arg], kStrEmpty, here, false, false};
        break;
      case ExpForm::kText: {
        const std::string& t = form.texts[step.arg];
        stack[top++] = FormValue{0, StrPair{t.data(), static_cast<uint16_t>(t.size())}, here, true, false};
        break;
      }
      case ExpForm::kEmptyArg:
        stack[top++] = FormValue{0, kStrEmpty, here, false, true};
        break;
      case ExpForm::kName: {
        ExpNumForm::Name& name = form.names[step.arg];
        const uint16_t index = _expNumPlace(name, generation);
        if (name.kind != kVarKindStr) {
          stack[top++] = FormValue{index == kVarNoIndex ? 0 : VarNumberAt(name.kind, index, scale), kStrEmpty, here,
                                   false, false};
          break;
        }
        // A copy: the value lies in the string slots, which a call's arguments move.
        StrPair copy = TmpPush(index == kVarNoIndex ? kStrEmpty : VarStrGet(index));
        if (StrIsStatus(copy)) return fail();
        stack[top++] = FormValue{0, copy, here, true, false};
        break;
      }
      case ExpForm::kField: {
        FormValue v{};
        if (!_formField(form.fields[step.arg], &v) || !_formSettle(&v, here, false)) return fail();
        stack[top++] = v;
        break;
      }
      case ExpForm::kCall: {
        const uint8_t count = step.op;
        top = static_cast<uint16_t>(top - count);
        const uint16_t base = count != 0 ? stack[top].base : here;
        FormValue v{};
        if (!_formCall(form.calls[step.arg], stack + top, count, precis, &v)) return fail();
        if (!_formSettle(&v, base, v.isText && _formIsLiteral(form, v.text))) return fail();
        stack[top++] = v;
        break;
      }
      case ExpForm::kApply: {
        const FormValue b = stack[--top];
        FormValue& a = stack[top - 1];
        if (form.append && top == 1) {
          // What is joined to the target waits, as it is, until the whole value is known.
          if (!b.isText) return fail();
          pieces[pieceCount++] = b.text;
          pieceBytes += b.text.len;
          break;
        }
        if (!a.isText && !b.isText) {
          int64_t r = 0;
          if (_expNumOpAt(step.op, a.number, b.number, scale, precis, &r) != kStatusOk) return fail();
          TmpMark(a.base);
          a.number = r;
        } else if (a.isText && b.isText) {
          uint16_t resultKind = 0;
          if (_expStrOp(step.op, a.text, b.text, &resultKind) != kStatusOk) return fail();
          if (resultKind == kExpKindString) {
            a.text = TmpReturn(a.base, TmpTop());
            if (StrIsStatus(a.text)) return fail();
          } else {
            a.number = TmpTopNumber();
            a.isText = false;
            TmpMark(a.base);
          }
        } else {
          return fail();
        }
        break;
      }
    }
  }
  FormValue result = stack[0];
  if (form.target < 0) {
    StrPair value = result.isText ? TmpReturn(mark, result.text) : (TmpMark(mark), NumToBin(result.number));
    if (StrIsStatus(value)) return fail();
    *kind = result.isText ? kExpString : kExpNumber;
    return true;
  }
  ExpNumForm::Name& name = form.names[static_cast<size_t>(form.target)];
  const uint16_t index = _expNumPlace(name, generation);
  // A new name is added by the usual assignment.
  if (index == kVarNoIndex) return fail();
  if (form.append) {
    const uint16_t now = DynStrLength(kVarValueSlot, index);
    const uint32_t total = now + pieceBytes;
    // The joined value, and its copies the usual way makes, must fit where they would go.
    if (total > 0xFFFF || !TmpHasRoom(4, 2 * total + now + pieceBytes)) return fail();
    StrPair joined = pieces[0];
    for (uint16_t i = 1; i < pieceCount && !StrIsStatus(joined); ++i) joined = TmpConcat(joined, pieces[i]);
    if (StrIsStatus(joined) || DynStrAppend(kVarValueSlot, index, kStrEmpty, joined) != kStatusOk) return fail();
    if (StrIsStatus(TmpReturn(mark, VarStrGet(index)))) return fail();
    *kind = kExpString;
    return true;
  }
  if (name.kind == kVarKindStr) {
    if (!result.isText) return fail();
    if (VarAssignKept(StrPair{name.text.data(), static_cast<uint16_t>(name.text.size())}, result.text, &name.found) !=
            kStatusOk ||
        StrIsStatus(TmpReturn(mark, TmpTop()))) {
      return fail();
    }
    *kind = kExpString;
    return true;
  }
  if (result.isText || !TmpHasRoom(2, 2 * kNumBinSize)) return fail();
  TmpMark(mark);
  if (VarNumberSetAt(name.kind, index, result.number, scale) != kStatusOk) return fail();
  if (StrIsStatus(NumToBin(result.number))) return fail();
  *kind = kExpNumber;
  return true;
}

// The compiled form of the text s starts, made on its second evaluation; null when it has none.
ExpForm* _expFormOf(const ExpLexState& s) {
  ExpKeptForm& slot = ExpKeptFormOf(*s.kept);
  if (slot.form != nullptr && !slot.form->calls.empty() && slot.form->fnGeneration != DynStrGeneration(kSlotIdentity)) {
    // The function list changed: a name may now stand for another function.
    slot.form = nullptr;
    slot.tried = false;
  }
  if (!slot.tried) {
    if (++slot.uses < 2) return nullptr;
    slot.tried = true;
    const uint16_t mark = TmpMark(kTmpCurrent);
    slot.form = _expFormCompile(s);
    TmpMark(mark);
  }
  return slot.form.get();
}

}  // namespace

void ExpFormsEnable(bool on) { gExpFormsOn = on; }
bool ExpFormsEnabled() { return gExpFormsOn; }
uint64_t ExpFormRuns() { return gExpFormRuns; }

namespace {

// Kept out of line: the evaluation it is tried from is inlined into the interpreter's loop.
[[gnu::noinline]] bool _expFormTry(const ExpLexState& s, uint16_t mark, Status* kind) {
  if (!gExpFormsOn || s.kept == nullptr) return false;
  ExpForm* form = _expFormOf(s);
  if (form == nullptr || !_expFormRun(*form, mark, kind)) return false;
  ++gExpFormRuns;
  return true;
}

}  // namespace

int16_t ExpEvalInt(StrPair text) {
  uint16_t mark = TmpMark(kTmpCurrent);
  int16_t v = 0;
  if (ExpEvaluate(text) == kExpNumber && _whole16(_num(TmpTop()), &v) != kStatusOk) v = 0;
  TmpMark(mark);
  return v;
}

int64_t ExpEvalNum(StrPair text) {
  uint16_t mark = TmpMark(kTmpCurrent);
  int64_t v = ExpEvaluate(text) == kExpNumber ? _num(TmpTop()) : 0;
  TmpMark(mark);
  return v;
}

StrPair ExpEvalStr(StrPair text) {
  uint16_t mark = TmpMark(kTmpCurrent);
  Status st = ExpEvaluate(text);
  if (st == kExpString) return TmpReturn(mark, TmpTop());
  if (st == kExpNumber) {
    int64_t n = _num(TmpTop());
    return TmpReturn(mark, NumToText(n));
  }
  TmpMark(mark);
  return _statusPair(st);
}

Status ExpExecStmt(StrPair text) {
  uint16_t mark = TmpMark(kTmpCurrent);
  Status st = ExpEvaluate(text);
  TmpMark(mark);
  return st >= kStatusFatal ? st : kStatusOk;
}

Status ExpProgEval(StrPair rest) { return ExpExecStmt(rest); }

Status ExpIsString(StrPair text) {
  uint16_t mark = TmpMark(kTmpCurrent);
  ExpLexState s{};
  {
    KeptHold hold;
    s = ExpLexNext(ExpLexKept(text));
  }
  TmpMark(mark);
  if (s.status != kStatusOk) return s.status;
  bool str = (s.kind & kExpKindString) && !(s.kind & kExpKindGroup);
  return str && (s.op == kExpOpNone || s.op == kExpOpAdd || s.op == kExpOpAssign) ? 1 : 0;
}

StrPair ExpEvalIfStr(StrPair text) {
  // A plain name (an entry or file name as CALL writes them) is never a string expression, and
  // it is taken as it stands without being lexed.
  bool plain = !StrIsStatus(text);
  for (uint16_t i = 0; plain && i < text.len; ++i) {
    const char c = text.ptr[i];
    plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  }
  if (plain) return text;
  if (ExpIsString(text) == 1) return ExpEvalStr(text);
  return text;
}

// Pushing values -------------------------------------------------------------------------------

Status ExpPushInt(int16_t value) { return StrStatus(NumIntToBin(value)); }
Status ExpPushInt64(int64_t value) { return StrStatus(NumIntToBin(value)); }
Status ExpPushNum(int64_t scaled) { return _pushNum(scaled); }
Status ExpPushNumText(StrPair text) { return StrStatus(NumTextToBin(text)); }
Status ExpPushIntText(StrPair text) {
  if (StrIsStatus(text)) return StrStatus(text);
  return ExpPushInt(StrToInt(text));
}

Status ExpPushKind(uint16_t kind, StrPair text) {
  if (StrIsStatus(text)) return StrStatus(text);
  switch (kind) {
    case kVarKindInt: return ExpPushIntText(text);
    case kVarKindStr: return StrStatus(TmpPush(text));
    case kVarKindNum: return ExpPushNumText(text);
    default: return kStatusSyntaxError;
  }
}

// Assignments by text ----------------------------------------------------------------------------

StrPair ExpAssignText(StrPair name, StrPair value) {
  if (StrIsStatus(name)) return name;
  if (StrIsStatus(value)) return value;
  if (name.len == 0) return _statusPair(kStatusDataError);
  uint16_t mark = TmpMark(kTmpCurrent);
  ExpLexState s = ExpLexFirst(name);
  bool str = s.status == kStatusOk && (s.kind & kExpKindString);
  TmpMark(mark);
  if (str) {
    value = StrQuote(value, '\'');
  } else if (value.len == 0) {
    value = _lit("0");
  }
  if (StrIsStatus(value)) {
    TmpMark(mark);
    return value;
  }
  StrPair out = StrKeyValue(name, value);
  if (StrIsStatus(out)) {
    TmpMark(mark);
    return out;
  }
  return TmpReturn(mark, out);
}

Status VarAssignText(StrPair target, StrPair value, uint16_t flag) {
  if (StrIsStatus(target)) return StrStatus(target);
  if (StrIsStatus(value)) return StrStatus(value);
  uint16_t mark = TmpMark(kTmpCurrent);
  // Only a variable or an array element can be set this way.
  ExpLexState first = ExpLexFirst(target);
  TmpMark(mark);
  bool accumulator = (first.kind & kExpKindFunction) && first.fnCode == kFnAccum && VarAccumEnsure(_lit("_#("));
  if (first.status != kStatusOk || (first.kind & kExpKindField) ||
      ((first.kind & kExpKindFunction) ? !accumulator : !(first.kind & (kExpKindVariable | kExpKindUserCall)))) {
    return kStatusIncompatibleTypes;
  }
  StrPair name = target;
  uint16_t count = 0;
  int16_t subs[kVarArrayMaxDims] = {};
  bool element = false;
  uint16_t open = StrFindChar(target, '(', kQuoteSkip);
  if (open != kNotFound && target.len > 0 && target.ptr[target.len - 1] == ')') {
    element = true;
    name = StrPair{target.ptr, static_cast<uint16_t>(open + 1)};
    StrPair inside{target.ptr + open + 1, static_cast<uint16_t>(target.len - open - 2)};
    ExpLexState prepared = ExpLexStart(inside);
    Status st = prepared.status;
    if (st == kStatusOk) st = _expSubscripts(StrPair{prepared.text, prepared.length}, subs, &count);
    if (st != kStatusOk) {
      TmpMark(mark);
      return st;
    }
  }
  uint16_t kind = element ? VarArrayKindOf(name) : VarKindOf(name);
  if (kind != kVarKindInt && kind != kVarKindNum && kind != kVarKindStr) {
    TmpMark(mark);
    return kStatusIncompatibleTypes;
  }
  StrPair stored = value;
  if (kind != kVarKindStr) {
    StrPair text = value;
    if (flag == 0) {
      // The user's input in the locale's notation: at most 20 characters are read.
      text = FmtNumberInput(StrMid(value, 0, 20));
      if (StrIsStatus(text)) {
        TmpMark(mark);
        return StrStatus(text);
      }
    }
    Status st = kStatusOk;
    int64_t n = NumFromText(text, &st);
    if (st == kStatusNumOverflow) {
      TmpMark(mark);
      return st;
    }
    stored = NumToBin(n);
  }
  Status st = element ? VarArrayPut(name, stored, count, subs) : VarAssign(name, stored);
  TmpMark(mark);
  return st;
}

}  // namespace rt
