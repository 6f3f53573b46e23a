// Function calls: the function-name list in identity entry 8, the native table, the argument
// stack in string slot 35 with the fetchers that handlers use, and the dispatcher.
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/fn.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"

namespace rt {
namespace {

std::array<FnNativeFn, kFnNativeSlots> gFnNatives{};

bool _isMarker(StrPair v) { return v.len == 1 && v.ptr[0] == kFnEmptyMarker; }

// The function-name list (NUL-separated), created from the built-in names when it is missing.
// The pair is valid until the next change of a string slot.
StrPair _fnList() {
  StrPair list = DynStrGet(kSlotIdentity, kIdentFunctionNames);
  if (list.len != 0) return list;
  char names[sizeof kFnBuiltinNames];
  std::memcpy(names, kFnBuiltinNames, sizeof names);
  for (char& c : names) {
    if (c == ',') c = '\0';
  }
  StrPair built{names, static_cast<uint16_t>(sizeof names - 1)};
  if (DynStrSet(kSlotIdentity, kIdentFunctionNames, built) != kStatusOk) return kStrEmpty;
  return DynStrGet(kSlotIdentity, kIdentFunctionNames);
}

// The list's names by code, for lookups in one step. Trusted while string slot 0 has the
// generation the index was built at; any change of the slot (a native registered, the list
// made anew) builds it again on the next lookup.
struct FnNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct FnIndex {
  std::unordered_map<std::string, uint16_t, FnNameHash, std::equal_to<>> code;  // first one wins
  uint32_t generation = 0;  // 0: not built
};
FnIndex gFnIndex;

const FnIndex& _fnIndex() {
  if (gFnIndex.generation != 0 && gFnIndex.generation == DynStrGeneration(kSlotIdentity)) return gFnIndex;
  StrPair list = _fnList();
  gFnIndex.code.clear();
  uint16_t n = 1;
  uint16_t start = 0;
  for (uint16_t i = 0; i <= list.len; ++i) {
    if (i == list.len || list.ptr[i] == '\0') {
      gFnIndex.code.emplace(std::string(list.ptr + start, static_cast<size_t>(i - start)), n);
      ++n;
      start = static_cast<uint16_t>(i + 1);
    }
  }
  // A list that could not be made is tried again by the next lookup, as the list search did.
  gFnIndex.generation = list.len != 0 ? DynStrGeneration(kSlotIdentity) : 0;
  return gFnIndex;
}

uint16_t _fnItems(StrPair list) {
  if (list.len == 0) return 0;
  uint16_t n = 1;
  for (uint16_t i = 0; i < list.len; ++i) n = static_cast<uint16_t>(n + (list.ptr[i] == '\0'));
  return n;
}

uint16_t _fnMaxArgs(uint16_t code) {
  switch (code) {
    case kFnAcumLoop:
    case kFnFlds: return 0;
    case kFnChkNum:
    case kFnChkStr:
    case kFnExpText: return 1;
    case kFnFileRel: return kFnFileRelMaxArgs;
    default: return kFnMaxArgs;
  }
}

// SQLCHILD: its arguments are evaluated one SQL connection level deeper, with _CURROW at 0;
// the level, _CURROW and _IER are as before afterwards, and the value is 0.
Status _fnSqlChild(StrPair args, FnArgKinds* kinds) {
  int16_t level = VarSysGet(kSysSqlStk);
  if (level + 1 > kFnSqlLevels) return ErrIncidentNote(kStatusStrOutBound, StrPair{"SQLCHILD()", 10}, true);
  int16_t row = VarSysGet(kSysCurRow);
  int16_t ier = VarSysGet(kSysIer);
  VarSysSet(kSysCurRow, 0);
  VarSysSet(kSysSqlStk, static_cast<int16_t>(level + 1));
  Status status = FnArgsEval(args, kFnMaxArgs, kinds);
  VarSysSet(kSysSqlStk, level);
  VarSysSet(kSysCurRow, row);
  VarSysSet(kSysIer, ier);
  if (status != kStatusOk) return status;
  return ExpPushInt(0);
}

}  // namespace

// Until the built-ins are installed a call of one is answered plainly, naming the function.
Status FnBuiltinMissing(const ExpLexState& call, const FnArgKinds& /*kinds*/) {
  uint16_t mark = TmpMark(kTmpCurrent);
  StrPair note = StrConcat(ExpTokenText(call), StrPair{"()", 2});
  ErrIncidentNote(kStatusFeatureRemoved, note, true);
  TmpMark(mark);
  return kStatusFeatureRemoved;
}

bool FnBuiltinsStandard() {
  return gCoreDoors.fnBuiltinCall != nullptr && gCoreDoors.fnBuiltinCall == gCoreDoors.fnBuiltinStandard;
}

// Function codes -----------------------------------------------------------------------------

uint16_t FnCode(StrPair name) {
  if (StrIsStatus(name) || name.len == 0) return 0;
  const FnIndex& index = _fnIndex();
  auto hit = index.code.find(StrView(name));
  if (hit != index.code.end()) return hit->second;
  // Then upper-cased: only a-z change.
  std::string upper(StrView(name));
  if (!StrAsciiUpper(upper)) return 0;
  hit = index.code.find(upper);
  return hit == index.code.end() ? 0 : hit->second;
}

StrPair FnName(uint16_t code) {
  if (code == 0) return kStrEmpty;
  StrPair list = _fnList();
  uint16_t n = 1;
  uint16_t start = 0;
  for (uint16_t i = 0; i <= list.len; ++i) {
    if (i == list.len || list.ptr[i] == '\0') {
      if (n == code) return StrPair{list.ptr + start, static_cast<uint16_t>(i - start)};
      ++n;
      start = static_cast<uint16_t>(i + 1);
    }
  }
  return kStrEmpty;
}

// Natives -----------------------------------------------------------------------------------------

Status FnRegister(StrPair name, FnNativeFn fn) {
  if (StrIsStatus(name)) return StrStatus(name);
  if (name.len == 0 || std::memchr(name.ptr, '\0', name.len) != nullptr || fn == nullptr) {
    return kStatusDataError;
  }
  // A second function of the same name could never be called: the first one is found first.
  if (FnCode(name) != 0) return kStatusDataError;
  StrPair list = _fnList();
  if (list.len == 0) return kStatusStrOutBound;
  uint16_t items = _fnItems(list);
  if (items < kFnBuiltinCount) return kStatusInternal;
  uint16_t slot = static_cast<uint16_t>(items - kFnBuiltinCount);
  if (slot >= kFnNativeSlots) return kStatusDataOutBound;
  uint16_t mark = TmpMark(kTmpCurrent);
  StrPair grown = StrConcat(StrConcat(list, StrPair{"\0", 1}), name);
  Status status = StrIsStatus(grown) ? StrStatus(grown) : DynStrSet(kSlotIdentity, kIdentFunctionNames, grown);
  TmpMark(mark);
  if (status != kStatusOk) return status;
  gFnNatives[slot] = fn;
  return kStatusOk;
}

Status FnNativeCall(uint16_t code, const FnArgKinds& kinds) {
  if (code < kFnNativeFirst || code >= kFnNativeFirst + kFnNativeSlots) return kStatusSyntaxError;
  // A slot counts only while the name list holds its name (a list made anew has no natives).
  FnNativeFn fn = gFnNatives[code - kFnNativeFirst];
  if (fn == nullptr || code > _fnItems(DynStrGet(kSlotIdentity, kIdentFunctionNames))) return kStatusSyntaxError;
  return fn(kinds);
}

// Arguments -------------------------------------------------------------------------------------

Status FnArgsEval(StrPair args, uint16_t max, FnArgKinds* kinds) {
  kinds->bytes = 0;
  kinds->base = DynStrCount(kSlotArgs);
  if (StrIsStatus(args)) return StrStatus(args);
  if (max > kFnMaxArgs) max = kFnMaxArgs;
  const char* p = args.ptr;
  const uint16_t len = args.len;
  uint16_t n = 0;
  uint16_t pos = 0;
  bool more = len > 0;
  while (more && n < max) {
    uint16_t mark = TmpMark(kTmpCurrent);
    uint16_t kind = 0;
    StrPair value;
    bool separator = pos < len && (p[pos] == ';' || p[pos] == ',');
    if (pos >= len || separator) {
      // An empty argument (a trailing separator leaves one at the end).
      value = StrPair{&kFnEmptyMarker, 1};
      more = separator;
      ++pos;
    } else {
      Status st = ExpEvalArg(args, &pos, &kind);
      if (st >= kStatusFatal || st == kStatusCancelled) return st;
      value = TmpTop();
      more = pos < len || (pos > 0 && (p[pos - 1] == ';' || p[pos - 1] == ','));
    }
    Status pushed = DynStrPush(kSlotArgs, value);
    TmpMark(mark);
    if (pushed != kStatusOk) return pushed;
    kinds->kind[n++] = kind;
    kinds->bytes = static_cast<uint16_t>(n * 2);
  }
  return kStatusOk;
}

Status FnArgCheck(uint16_t min, uint16_t max, const FnArgKinds& kinds) {
  uint16_t n = kinds.Count();
  return n >= min && n <= max ? kStatusOk : kStatusSyntaxError;
}

uint16_t FnArgFetch(uint16_t n, const FnArgKinds& kinds, StrPair def, uint16_t wanted) {
  uint16_t mark = TmpMark(kTmpCurrent);
  uint32_t at = static_cast<uint32_t>(kinds.base) + n - 1;
  if (n == 0 || n > kinds.Count() || at >= DynStrCount(kSlotArgs)) {
    // A missing argument, or one taken already.
    StrPair pushed = TmpPush(def);
    return StrIsStatus(pushed) ? StrStatus(pushed) : wanted;
  }
  StrPair value = TmpPush(DynStrGet(kSlotArgs, static_cast<uint16_t>(at)));
  if (StrIsStatus(value)) return StrStatus(value);
  // Arguments above n that the handler did not take go with it.
  if (Status st = DynStrPopTo(kSlotArgs, static_cast<uint16_t>(at)); st != kStatusOk) {
    TmpMark(mark);
    return st;
  }
  if (_isMarker(value)) {
    StrPair pushed = TmpReturn(mark, def);
    return StrIsStatus(pushed) ? StrStatus(pushed) : wanted;
  }
  return kinds.kind[n - 1];
}

Status FnArgInt(uint16_t n, const FnArgKinds& kinds, int16_t def, int16_t* out) {
  // A missing argument is its default, as the fetch below would answer it (a call such as
  // KEY$() runs once a printed line with four of them): only a stack without room for the
  // default keeps the fetch's own failure.
  if ((n == 0 || n > kinds.Count() || static_cast<uint32_t>(kinds.base) + n - 1 >= DynStrCount(kSlotArgs)) &&
      TmpHasRoom(1, kNumBinSize)) {
    *out = def;
    return kStatusOk;
  }
  uint16_t mark = TmpMark(kTmpCurrent);
  int64_t scaled = NumFromInt(def);
  char bytes[kNumBinSize];
  std::memcpy(bytes, &scaled, sizeof bytes);
  uint16_t kind = FnArgFetch(n, kinds, StrPair{bytes, kNumBinSize}, kExpKindNumber);
  int64_t value = TmpTopNumber();
  TmpMark(mark);
  if (kind >= kStatusFatal) return kind;
  if (kind != kExpKindNumber) return kStatusIncompatibleTypes;
  int64_t whole = NumScaleDown(value, NumPrecis());
  if (whole < -32768 || whole > 65535) return kStatusDataOutBound;
  *out = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(whole) & 0xFFFF));
  return kStatusOk;
}

Status FnArgStr(uint16_t n, const FnArgKinds& kinds, StrPair def, StrPair* out) {
  uint16_t mark = TmpMark(kTmpCurrent);
  uint16_t kind = FnArgFetch(n, kinds, def, kExpKindString);
  if (kind >= kStatusFatal) return kind;
  if (kind != kExpKindString) {
    TmpMark(mark);
    return kStatusIncompatibleTypes;
  }
  *out = TmpTop();
  return kStatusOk;
}

Status FnArgsGet(const FnArgKinds& kinds, int16_t* ints, StrPair* texts, uint16_t max) {
  uint16_t count = kinds.Count();
  if (count > max) return kStatusSyntaxError;
  for (uint16_t n = count; n >= 1; --n) {
    uint16_t at = static_cast<uint16_t>(kinds.base + n - 1);
    StrPair raw = at < DynStrCount(kSlotArgs) ? DynStrGet(kSlotArgs, at) : StrPair{&kFnEmptyMarker, 1};
    bool empty = _isMarker(raw);
    // An empty argument goes to whichever array the caller keeps at its place.
    bool asText = empty ? ints == nullptr : kinds.kind[n - 1] == kExpKindString;
    if (asText) {
      if (texts == nullptr) return kStatusSyntaxError;
      Status st = FnArgStr(n, kinds, kStrEmpty, &texts[n - 1]);
      if (st != kStatusOk) return st;
    } else {
      if (ints == nullptr) return kStatusSyntaxError;
      Status st = FnArgInt(n, kinds, 0, &ints[n - 1]);
      if (st != kStatusOk) return st;
    }
  }
  return kStatusOk;
}

StrPair FnArgPop() {
  uint16_t mark = TmpMark(kTmpCurrent);
  StrPair value = DynStrPopValue(kSlotArgs);
  if (!StrIsStatus(value) && _isMarker(value)) return TmpReturn(mark, kStrEmpty);
  return value;
}

// Calls ----------------------------------------------------------------------------------------------

Status FnDispatch(const ExpLexState& call) {
  uint16_t mark = TmpMark(kTmpCurrent);
  FnArgKinds kinds{};
  kinds.base = DynStrCount(kSlotArgs);
  const uint16_t code = call.fnCode;
  StrPair args = ExpArgsText(call);
  Status status;
  if (code == kFnSqlChild) {
    status = _fnSqlChild(args, &kinds);
  } else {
    status = FnArgsEval(args, _fnMaxArgs(code), &kinds);
    if (status == kStatusOk) {
      if (code >= 1 && code < kFnSqlChild) {
        status = gCoreDoors.fnBuiltinCall != nullptr ? gCoreDoors.fnBuiltinCall(call, kinds) : FnBuiltinMissing(call, kinds);
      } else {
        status = FnNativeCall(code, kinds);
      }
    }
  }
  // Keep exactly the result: nothing after a failure, the empty value of the call's kind when a
  // handler pushed none.
  if (status >= kStatusFatal || status == kStatusCancelled) {
    TmpMark(mark);
  } else if (TmpMark(kTmpCurrent) == mark) {
    StrPair empty = (call.kind & kExpKindString) ? TmpPush(kStrEmpty) : NumToBin(0);
    if (StrIsStatus(empty)) status = StrStatus(empty);
  } else {
    TmpReturn(mark, TmpTop());
  }
  Status cut = DynStrPopTo(kSlotArgs, kinds.base);
  if (cut != kStatusOk && (status == kStatusOk || status < kStatusFatal)) status = cut;
  return status;
}

}  // namespace rt
