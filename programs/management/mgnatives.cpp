// Registration of the business-administration natives in their fixed order, and the argument
// and result helpers every native of the program uses.
#include "programs/management/mgnatives.h"

#include <cstring>

#include "programs/management/mgparts.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"

namespace mg {

using namespace rt;

namespace {

// Stands for "PayDate$" until the payment schedules are linked into the program, so that the
// natives registered after it keep their codes.
Status _payDateMissing(const FnArgKinds&) { return kStatusDataError; }

Status _register(const char* name, FnNativeFn fn) { return FnRegister(StrFromText(name), fn); }

}  // namespace

// Arguments and results ------------------------------------------------------------------------

Status MgArgText(uint16_t n, const FnArgKinds& kinds, std::string* out) {
  uint16_t mark = TmpMark(kTmpCurrent);
  uint16_t kind = FnArgFetch(n, kinds, kStrEmpty, kExpKindString);
  if (kind >= kStatusFatal) {
    TmpMark(mark);
    return kind;
  }
  if (kind != kExpKindString) {
    TmpMark(mark);
    return kStatusSyntaxError;
  }
  *out = MgOwned(TmpTop());
  TmpMark(mark);
  return kStatusOk;
}

Status MgArgNum(uint16_t n, const FnArgKinds& kinds, int64_t def, int64_t* out) {
  uint16_t mark = TmpMark(kTmpCurrent);
  char bytes[kNumBinSize];
  std::memcpy(bytes, &def, kNumBinSize);
  uint16_t kind = FnArgFetch(n, kinds, StrPair{bytes, kNumBinSize}, kExpKindNumber);
  if (kind >= kStatusFatal) {
    TmpMark(mark);
    return kind;
  }
  int64_t value = TmpTopNumber();
  TmpMark(mark);
  if (kind != kExpKindNumber) return kStatusSyntaxError;
  *out = value;
  return kStatusOk;
}

StrPair MgTmpText(std::string_view text) { return TmpPush(StrPairOf(text)); }

Status MgPushText(std::string_view text) {
  StrPair pushed = MgTmpText(text);
  return StrIsStatus(pushed) ? StrStatus(pushed) : kStatusOk;
}

// Registration --------------------------------------------------------------------------------

Status MgNativesRegister(MgRegisterFn payDateRegister) {
  static constexpr FnNativeFn kFirst[kMgFirstGroup] = {MgVatGet, MgVatAdd, MgAutoNum, MgDocSer};
  Status first = kStatusOk;
  for (uint16_t i = 0; i < kMgFirstGroup; ++i) {
    first = _register(kMgNativeNames[i], kFirst[i]);
    if (first != kStatusOk) break;
  }
  // The later natives do not depend on one another: each is tried whatever came before.
  Status later[] = {
      _register(kMgNativeNames[4], MgTxtn),
      payDateRegister != nullptr ? payDateRegister() : _register(kMgNativeNames[5], _payDateMissing),
      _register(kMgNativeNames[6], MgIban),
      _register(kMgNativeNames[7], MgMod),
  };
  if (first != kStatusOk) return first;
  for (Status s : later) {
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

}  // namespace mg
